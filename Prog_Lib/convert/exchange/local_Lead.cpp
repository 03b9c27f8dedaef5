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

// A table field: its number in the line, its dump label and text after the value, the row that
// stores it (by the row's policy and pattern) or NULL.
struct Lead_Field {
  int number;
  const char* label;
  const char* after;
  Field_Row row;
};

#define LEAD_ROW(policy, pattern, store, var)                                                  \
  FIELD_ROW(0, nullptr, FIELD_TEXT, 0, FIELD_BLOCK_ORDER, policy, nullptr, nullptr, nullptr,  \
            pattern, store, var)
#define LEAD_TEXT(member) LEAD_ROW(FIELD_UNSET_ONLY, nullptr, FIELD_STORE(member), "ima->" #member)
#define LEAD_LATEST(pattern, member) LEAD_ROW(FIELD_OVERWRITE, pattern, FIELD_STORE(member), "ima->" #member)
#define LEAD_SET(setter, var) LEAD_ROW(FIELD_OVERWRITE, nullptr, setter, var)
#define LEAD_NOTHING LEAD_ROW(FIELD_OVERWRITE, nullptr, nullptr, nullptr)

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

int Store_Sex(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g3.patient_sex = static_cast<uint8_t>(value.text[0]);
  return 1;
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

const Lead_Field Patient_Fields[] = {
    {0, "Patient ID:", nullptr, LEAD_TEXT(g3.patient_ID)},
    {1, "Patient last name:", nullptr, LEAD_SET(Store_Last_Name, nullptr)},
    {2, "Patient first name:", nullptr, LEAD_SET(Store_First_Name, nullptr)},
    {3, "Patient mid. initials:", nullptr, LEAD_SET(Store_Middle_Name, nullptr)},
    {4, "priority:", "  (0=normal,1=stat)", LEAD_NOTHING},
    {5, "sex:", nullptr, LEAD_SET(Store_Sex, nullptr)},
    {6, "SSN:", nullptr, LEAD_TEXT(g3.patient_other_ID)},
    {7, "Doctor's name:", nullptr, LEAD_SET(Store_Doctor, nullptr)},
    {8, "Doctor's phone num.:", nullptr, LEAD_TEXT(g3.referring_physician_phone)},
    {9, "Patient's history:", nullptr, LEAD_SET(Store_History, "ima->g1.patient_comment")},
    {10, "Patient date of birth:", nullptr, LEAD_LATEST("mmddyyyy", g3.patient_birth_date)},
    {11, "Hospital's phone num.:", nullptr, LEAD_NOTHING},
    {12, "Hospital:", nullptr, LEAD_TEXT(g3.hospital_name)},
};

// The names of the exam table are parsed whole, and only into a name still empty.
const Lead_Field Exam_Fields[] = {
    {0, "Exam ID:", nullptr, LEAD_TEXT(g1.study_ID)},
    {1, "Exam type:", nullptr, LEAD_TEXT(g1.study_comment)},
    {2, "Exam date:", nullptr, LEAD_LATEST("mmddyy", g1.study_date)},
    {3, "Exam time:", nullptr, LEAD_LATEST("hhmmss", g1.study_time)},
    {4, "Technician's name:", nullptr, LEAD_TEXT(g3.operator_name)},
    {6, "Ordering doctor:", nullptr, LEAD_TEXT(g3.referring_physician)},
    {7, "Ordering doc's phone:", nullptr, LEAD_TEXT(g3.referring_physician_phone)},
    {8, "Disagnosis:", nullptr, LEAD_TEXT(g3.diagnostic)},
    {9, "Status:", nullptr, LEAD_NOTHING},
    {10, "Patient ID:", nullptr, LEAD_NOTHING},
    {11, "Image Path:", nullptr, LEAD_NOTHING},
};

const Lead_Field Image_Fields[] = {
    {0, "Patient ID:", nullptr, LEAD_NOTHING},
    {1, "Exam ID:", nullptr, LEAD_NOTHING},
    {2, "Image number:", nullptr, LEAD_SET(Store_Image_Number, nullptr)},
    {7, "Image file:", nullptr, LEAD_SET(Store_Image_File, "ima->file_data")},
};

struct Lead_Table {
  const char* title;
  const Lead_Field* fields;
  size_t count;
};

const Lead_Field* Find_Field(const Lead_Table& table, int number)
{
  for (size_t k = 0; k < table.count; ++k)
    if (table.fields[k].number == number)
      return &table.fields[k];
  return nullptr;
}

// Dumps and stores one stripped, non-empty field: 1, or 0 when its row refused it.
int Take_Field(HWND ctx, Brin_Image* ima, const Lead_Table& table, int number, char* text)
{
  const Lead_Field* field = Find_Field(table, number);
  if (Header_Dump_Level != 0) {
    char lead[32];
    snprintf(lead, sizeof lead, STYLE_BLACK "[" STYLE_BLUE "%02d" STYLE_BLACK "] ", number);
    Util_Message(ctx, Header_Dump_Level, "%s%-23s" STYLE_BLUE "%s%s", lead,
                 field != nullptr ? field->label : "?", text,
                 field != nullptr && field->after != nullptr ? field->after : "");
  }
  if (field == nullptr || field->row.store == nullptr)
    return 1;
  return Field_Key_Store(ctx, ima, field->row, text);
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

template <size_t N>
Lead_Table Table_Of(const char* title, const Lead_Field (&fields)[N])
{
  return {title, fields, N};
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
  return Read_Table(owner, ima, line, Table_Of("Patient Header", Patient_Fields));
}

int Lead_Read_Table_Exam(HWND owner, Brin_Image* ima, const char* line)
{
  return Read_Table(owner, ima, line, Table_Of("Exam Header", Exam_Fields));
}

int Lead_Read_Table_Image(HWND owner, Brin_Image* ima, const char* line)
{
  return Read_Table(owner, ima, line, Table_Of("Image Header", Image_Fields));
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
  ima->z = 1;
  ima->t = 1;
  ima->g2.pix_swap = 0;
  ima->modality = BRIN_MODALITY('S', 'C');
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
  size_t bytes = 0;
  unsigned char* pixels = nullptr;
  if (ima->g2.compression == JPEG_KIND_LOSSLESS || ima->g2.compression == JPEG_KIND_DCT)
    pixels = Decode_Stream(owner, ima, data, ima->file_size, &bytes);
  free(data);
  return JPEG_Take_Pixels(owner, ima, pixels, bytes, "Unable to read JPEG image");
}

void Lead_Register(void)
{
  Brin_Format_Register_Header(FORMAT_LEAD_OPTICAL, Lead_Read_Header);
  Brin_Format_Register_Image(FORMAT_LEAD_OPTICAL, Lead_Read_Image);
}
