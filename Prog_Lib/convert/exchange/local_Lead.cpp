// LEAD scanner files: the three tables of the text header, field by field, and the data file.
#include "local_Lead.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_header_text.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "conv_input.h"
#include "conv_name_fct.h"
#include "local_JPEG.h"
#include "local_JPEG_Brin.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// The composed data file name holds at most this many characters.
constexpr size_t Data_Name_Max = 255;

// One component of a name, the others kept.
int Set_Family(Brin_Name* name, const char* text)
{
  Brin_Name_Set(name, text, nullptr, nullptr, nullptr, nullptr);
  return 1;
}

int Store_Last_Name(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return Set_Family(&ima->g3.patient_name, value.text);
}

int Store_First_Name(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Name_Set(&ima->g3.patient_name, nullptr, value.text, nullptr, nullptr, nullptr);
  return 1;
}

int Store_Middle_Name(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Name_Set(&ima->g3.patient_name, nullptr, nullptr, value.text, nullptr, nullptr);
  return 1;
}

int Store_Doctor(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return Set_Family(&ima->g3.referring_physician, value.text);
}

int Copy_Unset(HWND ctx, char** field, const char* text, const Field_Row& row)
{
  return *field != nullptr || Field_Copy_Text(ctx, field, text, row);
}

// The history is the patient's comment and history alike.
int Store_History(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Field_Row history = row;
  history.var = "ima->g3.patient_history";
  return Copy_Unset(ctx, &ima->g1.patient_comment, value.text, row) &&
         Copy_Unset(ctx, &ima->g3.patient_history, value.text, history);
}

// The value of the field's leading digits, 0 without any.
int Store_Image_Number(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  uint32_t number = 0;
  for (const char* p = value.text; *p >= '0' && *p <= '9'; ++p)
    number = number * 10 + static_cast<uint32_t>(*p - '0');
  ima->g1.image_num = number;
  return 1;
}

// The data file: a plain name in the header's folder (for a memory header, in the working
// folder), a regular file, the whole name within Data_Name_Max characters.
int Store_Image_File(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const char* folder = ima->input_type == INPUT_FILE ? (ima->path != nullptr ? ima->path : "") : nullptr;
  char found[Data_Name_Max + 1];
  if (!Brin_Find_Data_File(ctx, folder, value.text, found, sizeof found, Msg_Level_Error))
    return 0;
  if (!Field_Copy_Text(ctx, &ima->file_data, found, row))
    return 0;
  if (ima->list_file != nullptr)
    fprintf(ima->list_file, "%s\n", found);
  return 1;
}

// A table's fields are rows looked up by their number in the line (the id), each with its dump
// label and its value's format (the value, and a legend after it); a row without a store is only
// printed.
const Field_Row Patient_Fields[] = {
    FIELD_ID(0, FIELD_TEXT, "Patient ID:", "%s", FIELD_UNSET_ONLY, g3.patient_ID),
    FIELD_ID_SET(1, FIELD_TEXT, "Patient last name:", "%s", Store_Last_Name, nullptr),
    FIELD_ID_SET(2, FIELD_TEXT, "Patient first name:", "%s", Store_First_Name, nullptr),
    FIELD_ID_SET(3, FIELD_TEXT, "Patient mid. initials:", "%s", Store_Middle_Name, nullptr),
    FIELD_ID_SET(4, FIELD_TEXT, "priority:", "%s  (0=normal,1=stat)", nullptr, nullptr),
    FIELD_ID_SET(5, FIELD_TEXT, "sex:", "%s", Field_Set_Sex, nullptr),
    FIELD_ID(6, FIELD_TEXT, "SSN:", "%s", FIELD_UNSET_ONLY, g3.patient_other_ID),
    FIELD_ID_SET(7, FIELD_TEXT, "Doctor's name:", "%s", Store_Doctor, nullptr),
    FIELD_ID(8, FIELD_TEXT, "Doctor's phone num.:", "%s", FIELD_UNSET_ONLY,
             g3.referring_physician_phone),
    FIELD_ID_SET(9, FIELD_TEXT, "Patient's history:", "%s", Store_History,
                 "ima->g1.patient_comment"),
    FIELD_ID_DATE(10, "mmddyyyy", "Patient date of birth:", "%s", FIELD_OVERWRITE,
                  g3.patient_birth_date),
    FIELD_ID_SET(11, FIELD_TEXT, "Hospital's phone num.:", "%s", nullptr, nullptr),
    FIELD_ID(12, FIELD_TEXT, "Hospital:", "%s", FIELD_UNSET_ONLY, g3.hospital_name),
};

// The names of the exam table are parsed whole, and only into a name still empty.
const Field_Row Exam_Fields[] = {
    FIELD_ID(0, FIELD_TEXT, "Exam ID:", "%s", FIELD_UNSET_ONLY, g1.study_ID),
    FIELD_ID(1, FIELD_TEXT, "Exam type:", "%s", FIELD_UNSET_ONLY, g1.study_comment),
    FIELD_ID_DATE(2, "mmddyy", "Exam date:", "%s", FIELD_OVERWRITE, g1.study_date),
    FIELD_ID_DATE(3, "hhmmss", "Exam time:", "%s", FIELD_OVERWRITE, g1.study_time),
    FIELD_ID(4, FIELD_TEXT, "Technician's name:", "%s", FIELD_UNSET_ONLY, g3.operator_name),
    FIELD_ID(6, FIELD_TEXT, "Ordering doctor:", "%s", FIELD_UNSET_ONLY, g3.referring_physician),
    FIELD_ID(7, FIELD_TEXT, "Ordering doc's phone:", "%s", FIELD_UNSET_ONLY,
             g3.referring_physician_phone),
    FIELD_ID(8, FIELD_TEXT, "Disagnosis:", "%s", FIELD_UNSET_ONLY, g3.diagnostic),
    FIELD_ID_SET(9, FIELD_TEXT, "Status:", "%s", nullptr, nullptr),
    FIELD_ID_SET(10, FIELD_TEXT, "Patient ID:", "%s", nullptr, nullptr),
    FIELD_ID_SET(11, FIELD_TEXT, "Image Path:", "%s", nullptr, nullptr),
};

const Field_Row Image_Fields[] = {
    FIELD_ID_SET(0, FIELD_TEXT, "Patient ID:", "%s", nullptr, nullptr),
    FIELD_ID_SET(1, FIELD_TEXT, "Exam ID:", "%s", nullptr, nullptr),
    FIELD_ID_SET(2, FIELD_TEXT, "Image number:", "%s", Store_Image_Number, nullptr),
    FIELD_ID_SET(7, FIELD_TEXT, "Image file:", "%s", Store_Image_File, "ima->file_data"),
};

struct Lead_Table {
  const char* title;
  Field_Table fields;
};

// Dumps and stores one stripped, non-empty field: 1, or 0 when its row refused it.
int Take_Field(HWND ctx, Brin_Image* ima, const Lead_Table& table, int number, char* text)
{
  const Field_Row* row = Field_Find_Id(table.fields.rows, table.fields.count, number);
  if (Header_Dump_Level != 0) {
    char lead[32];
    snprintf(lead, sizeof lead, STYLE_BLACK "[" STYLE_BLUE "%02d" STYLE_BLACK "] ", number);
    Field_Value value = {};
    value.text = text;
    Field_Dump_Line(ctx, {lead, STYLE_BLUE, 23}, row != nullptr ? row->label : "?",
                    row != nullptr ? row->format : "%s", value);
  }
  if (row == nullptr || row->store == nullptr)
    return 1;
  return Field_Key_Store(ctx, ima, *row, text);
}

// The line cut at each '^': every field is cut to LEAD_FIELD_MAX characters and stripped, and
// an empty one keeps its number but sets nothing. The number of the last field, or 0 after a
// refused field.
int Read_Table(HWND ctx, Brin_Image* ima, const char* line, const Lead_Table& table)
{
  Header_Dump_Title(ctx, table.title);
  int number = 0;
  for (const char* start = line;; ++number) {
    const char* end = strchr(start, '^');
    size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
    char field[LEAD_FIELD_MAX + 1];
    const size_t kept = length < LEAD_FIELD_MAX ? length : LEAD_FIELD_MAX;
    memcpy(field, start, kept);
    field[kept] = '\0';
    char* text = Util_Trim(field);
    if (text[0] != '\0' && !Take_Field(ctx, ima, table, number, text))
      return 0;
    if (end == nullptr)
      return number;
    start = end + 1;
  }
}

// The next line of the text: 1, 0 when the text has ended (nothing more was in it), -1 after the
// reported failure.
int Next_Line(Header_Text* text)
{
  if (text->ended)
    return 0;
  if (!Header_Text_Next_Line(text))
    return -1;
  return text->ended && text->length == 0 ? 0 : 1;
}

enum Lead_Table_Kind { TABLE_PATIENT, TABLE_EXAM, TABLE_IMAGE };

// A marker line that matches names its table: the data line after it is read and parsed into
// counts. The current line stays the last one read. 1 to go on, 0 at the end, -1 on failure.
int Marker_Step(HWND ctx, Brin_Image* ima, Header_Text* text, Lead_Table_Kind kind, int* counts)
{
  static const char* const markers[] = {"TABLE:PATIENT", "TABLE:EXAM", "TABLE:IMAGE"};
  static const char* const counted[] = {"patient", "exam", "image"};
  if (strcmp(text->line, markers[kind]) != 0)
    return 1;
  int next = Next_Line(text);
  if (next <= 0)
    return next;
  const std::string line(text->line);
  if (kind == TABLE_PATIENT)
    counts[kind] = Lead_Read_Table_Patient(ctx, ima, line.c_str());
  else if (kind == TABLE_EXAM)
    counts[kind] = Lead_Read_Table_Exam(ctx, ima, line.c_str());
  else
    counts[kind] = Lead_Read_Table_Image(ctx, ima, line.c_str());
  Util_Message(ctx, MSG_TRACE_3, "nb_arg_%s = %d", counted[kind], counts[kind]);
  return 1;
}

// The data file's bytes, n of them from its start, in a new buffer; for a memory record its
// block, which holds them. NULL after the reported failure.
unsigned char* Read_Data(HWND owner, const Brin_Image* ima, size_t n)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, ima->file_data, MSG_WARNING))
    return nullptr;
  unsigned char* block = Conv_Input_Read_Buffer(owner, &in, n, "ima_in");
  Conv_Input_Close(&in);
  return block;
}

// The data file's size as the file system tells it; false after the reported failure.
bool Data_File_Size(HWND owner, const Brin_Image* ima, uint32_t* size)
{
  Conv_Input in;
  if (!Conv_Input_Open_File(owner, &in, ima->file_data, MSG_WARNING))
    return false;
  const bool fits = Conv_Input_Fits_Record(owner, &in);
  *size = static_cast<uint32_t>(in.size);
  Conv_Input_Close(&in);
  return fits;
}

int Set_Default_Texts(HWND owner, Brin_Image* ima)
{
  if (ima->g4.sc.manufacturer == nullptr) {
    ima->g4.sc.manufacturer = strdup("LEAD Technologies");
    if (ima->g4.sc.manufacturer == nullptr) {
      BRIN_STRDUP_ERROR(owner, "ima->g4.sc.manufacturer");
      return 0;
    }
  }
  return 1;
}

// The software version is the image comment from its first "V" on, when still unset.
int Set_Software_Version(HWND owner, Brin_Image* ima)
{
  const char* comment = ima->g1.image_comment;
  const char* version = comment != nullptr ? strchr(comment, 'V') : nullptr;
  if (version == nullptr || ima->g4.sc.software_version != nullptr)
    return 1;
  ima->g4.sc.software_version = strdup(version);
  if (ima->g4.sc.software_version == nullptr) {
    BRIN_STRDUP_ERROR(owner, "ima->g4.sc.software_version");
    return 0;
  }
  return 1;
}

}  // namespace

int Lead_Read_Table_Patient(HWND owner, Brin_Image* ima, const char* line)
{
  return Read_Table(owner, ima, line, {"Patient Header", Patient_Fields});
}

int Lead_Read_Table_Exam(HWND owner, Brin_Image* ima, const char* line)
{
  return Read_Table(owner, ima, line, {"Exam Header", Exam_Fields});
}

int Lead_Read_Table_Image(HWND owner, Brin_Image* ima, const char* line)
{
  return Read_Table(owner, ima, line, {"Image Header", Image_Fields});
}

int Lead_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in)
{
  Util_Message(owner, MSG_TRACE_3, "in Lead_Read_Header_2()");
  Header_Dump_Title(owner, "LEAD Technologies Header");
  Header_Text text;
  Header_Text_Start(&text, owner, in, Header_Text_Key_Words(LEAD_LINE_LIMIT));
  int counts[3] = {0, 0, 0};
  int step = Next_Line(&text);
  while (step > 0) {
    for (Lead_Table_Kind kind : {TABLE_PATIENT, TABLE_EXAM, TABLE_IMAGE})
      if (step > 0)
        step = Marker_Step(owner, ima, &text, kind, counts);
    if (step > 0)
      step = Next_Line(&text);
  }
  if (step < 0)
    return 0;
  if (counts[TABLE_PATIENT] != 12 || counts[TABLE_EXAM] != 11)
    return 0;
  if (counts[TABLE_IMAGE] != 7) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "No \"Image\" information in this file");
    return 0;
  }
  return 1;
}

int Lead_Read_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Lead_Read_Header()");
  Field_One_Image(ima, 0, BRIN_MODALITY('S', 'C'));
  if (!Set_Default_Texts(owner, ima))
    return 0;
  ima->g4.sc.conversion_type = 6;
  const uint32_t block_size = ima->file_size;
  if (!Conv_Input_With_Record(owner, ima, Lead_Read_Header_2))
    return 0;
  uint32_t size = 0;
  if (!Data_File_Size(owner, ima, &size))
    return 0;
  // A memory header's record reads its stream from its own block, which holds no more than
  // block_size bytes: only those are described and later decoded.
  ima->file_size = ima->input_type == INPUT_MEMORY && size > block_size ? block_size : size;
  unsigned char* data = Read_Data(owner, ima, ima->file_size);
  if (data == nullptr)
    return 0;
  ima->g2.compression = JPEG_Analyse_Header(data, ima->file_size, ima);
  free(data);
  return Set_Software_Version(owner, ima);
}

int Lead_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Lead_Read_Image()");
  if (!Image_Size_Allowed(owner, Image_Size_Product({Image_Sample_Count(ima), ima->g2.pix_store}) / 8))
    return 0;
  unsigned char* data = Read_Data(owner, ima, ima->file_size);
  if (data == nullptr)
    return 0;
  const bool decodable =
      ima->g2.compression == JPEG_KIND_LOSSLESS || ima->g2.compression == JPEG_KIND_DCT;
  return JPEG_Take_Stream(owner, ima, data, 0, ima->file_size, decodable,
                          "Unable to read JPEG image");
}

void Lead_Register(void)
{
  Brin_Format_Register_Header(FORMAT_LEAD_OPTICAL, Lead_Read_Header);
  Brin_Format_Register_Image(FORMAT_LEAD_OPTICAL, Lead_Read_Image);
}
