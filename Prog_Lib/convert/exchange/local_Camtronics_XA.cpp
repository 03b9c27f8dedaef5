// Camtronics XA runs: the run attributes of the companion file, the study file, the series header
// and the frame records of a run file, and the lossless frames' pixels.
#include "local_Camtronics_XA.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NEMA_Read_Data.h"
#include "NEMA_Tag_Add.h"
#include "NEMA_Transfer_Syntax.h"
#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "local_JPEG.h"
#include "local_JPEG_Brin.h"
#include "local_NEMA.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

constexpr Byte_Order_Mode Big_Endian = 1;

// A frame record: its 24-byte head, then a 1,000-byte prefix and the payload.
constexpr uint32_t Record_Head = 24;
constexpr size_t Payload_At = 1000;
// The payloads' signatures, at data offsets.
constexpr size_t Run_Label_At = 1018;
constexpr size_t Exam_Label_At = 1053;
constexpr size_t Label_Length = 14;

// The companion's first record, its run attribute block and the ACR-NEMA data set in it.
constexpr size_t Companion_Record_Size_At = CAMTRONICS_SERIES_HEADER_SIZE + 16;
constexpr size_t Companion_Payload_At = CAMTRONICS_SERIES_HEADER_SIZE + Record_Head + Payload_At;
constexpr size_t Companion_Label_At = CAMTRONICS_SERIES_HEADER_SIZE + Record_Head + Run_Label_At;
constexpr size_t Data_Set_At = Companion_Label_At + 20;

// The study file's layout ends with its manufacturer text.
constexpr size_t Study_File_Size = 628;

uint32_t U32(const unsigned char* bytes)
{
  return static_cast<uint32_t>(Util_Get_Long(Big_Endian, bytes));
}

// Lowers Header_Dump_Level by `by` (not below 10) for the frames after the first, so that only
// the first frame is dumped, and restores it when it goes.
class Dump_Level_Lowered {
 public:
  Dump_Level_Lowered(int records, int by) : saved_(Header_Dump_Level)
  {
    if (records > 0 && Header_Dump_Level != 0)
      Header_Dump_Level = static_cast<int8_t>(Header_Dump_Level - by > 10 ? Header_Dump_Level - by : 10);
  }
  ~Dump_Level_Lowered() { Header_Dump_Level = saved_; }
  Dump_Level_Lowered(const Dump_Level_Lowered&) = delete;
  Dump_Level_Lowered& operator=(const Dump_Level_Lowered&) = delete;

 private:
  int8_t saved_;
};

const Field_Dump Dump = {STYLE_BLACK, "", 0};

// ---- series header -------------------------------------------------------------------------

int Store_Study_Number(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.study_num = static_cast<uint32_t>(value.integer);
  free(ima->g1.study_ID);
  ima->g1.study_ID = nullptr;
  return 1;
}

// The series number is shown and kept counted from 1.
int Store_Series_Number(HWND owner, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Field_Value shown = value;
  shown.integer = static_cast<uint32_t>(value.integer) + 1ull;
  Field_Dump_Line(owner, *value.dump, row.label, row.format, shown);
  if (ima->g1.series_num == 0)
    ima->g1.series_num = static_cast<uint32_t>(shown.integer);
  return 1;
}

const Field_Row Series_Rows[] = {
    FIELD_SET_AT(64, FIELD_U32, 0, " Study number:          ", "%d", Store_Study_Number, "ima->g1.study_ID"),
    FIELD_DUMP_AT(180, FIELD_U32, 0, " Group number:          ", "%d"),
    FIELD_ROW(188, nullptr, FIELD_U32, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, " Series number:         ", "%d",
              nullptr, nullptr, Store_Series_Number, "ima->g1.series_num"),
    FIELD_AT(212, FIELD_U32, " Number of images:      ", "%d", FIELD_OVERWRITE, g1.nb_temporal_pos),
    FIELD_AT(220, FIELD_U32, " Images height:         ", "%d", FIELD_OVERWRITE, y),
    FIELD_AT(224, FIELD_U32, " Images width:          ", "%d", FIELD_OVERWRITE, x),
    FIELD_DATE_AT(236, 8, "yyyymmdd", " Series Date:           ", "%8.8s", FIELD_OVERWRITE, g1.series_date),
    FIELD_DATE_AT(244, 6, "hhmmss", " Series Time:           ", "%6.6s", FIELD_OVERWRITE, g1.series_time),
    FIELD_DATE_AT(244, 6, "hhmmss", nullptr, nullptr, FIELD_OVERWRITE, g1.image_time),
};

// (0028,0034) Pixel Aspect Ratio of the frames.
void Add_Aspect_Ratio(HWND owner, Brin_Image* ima, int vertical, int horizontal)
{
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute_Add(owner, &root, &ima->dicom_list, 0x0028, 0x0034, VR_IS, 2, vertical, horizontal);
}

// ---- study file ----------------------------------------------------------------------------

bool Name_Empty(const Brin_Name& name)
{
  return name.family == nullptr && name.given == nullptr && name.middle == nullptr;
}

// The last name, and the first name while no last name was given: only into an empty name.
int Store_Last_Name(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (Name_Empty(ima->g3.patient_name))
    Brin_Name_Set(&ima->g3.patient_name, value.text, nullptr, nullptr, nullptr, nullptr);
  return 1;
}

int Store_First_Name(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (Name_Empty(ima->g3.patient_name))
    Brin_Name_Set(&ima->g3.patient_name, nullptr, value.text, nullptr, nullptr, nullptr);
  return 1;
}

int Store_Physician(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (Name_Empty(ima->g3.physician))
    Brin_Name_Set(&ima->g3.physician, value.text, nullptr, nullptr, nullptr, nullptr);
  return 1;
}

constexpr uint8_t Unset_Text = FIELD_UNSET_ONLY | FIELD_EMPTY_SKIPS;

// In the order the dump shows them.
const Field_Row Study_Rows[] = {
    FIELD_DUMP_AT(64, FIELD_U32, 0, " Study number:          ", "%d"),
    FIELD_SET_AT(244, FIELD_TEXT, 24, " Patient last name:     ", "%.24s", Store_Last_Name, "ima->g3.patient_name"),
    FIELD_SET_AT(268, FIELD_TEXT, 36, " Patient first name:    ", "%.36s", Store_First_Name, "ima->g3.patient_name"),
    FIELD_TEXT_AT(340, 40, " Patient ID:            ", "%.40s", Unset_Text, g3.patient_ID),
    FIELD_TEXT_AT(360, 20, " Hospital Name:         ", "%.20s", Unset_Text, g3.hospital_name),
    FIELD_TEXT_AT(380, 32, " Study comment:         ", "%.32s", Unset_Text, g1.study_comment),
    FIELD_AT(412, FIELD_U8, " Patient Sex:           ", "%c", FIELD_OVERWRITE, g3.patient_sex),
    FIELD_DATE_AT(428, 8, "yyyymmdd", " Patient DoB:           ", "%8.8s", FIELD_OVERWRITE, g3.patient_birth_date),
    FIELD_DATE_AT(320, 8, "yyyymmdd", " Study Date:            ", "%8.8s", FIELD_OVERWRITE, g1.study_date),
    FIELD_DATE_AT(328, 6, "hhmmss", " Study Time:            ", "%6.6s", FIELD_OVERWRITE, g1.study_time),
    FIELD_SET_AT(440, FIELD_TEXT, 36, " Performing physician:  ", "%.36s", Store_Physician, "ima->g3.physician"),
    FIELD_DUMP_AT(592, FIELD_U32, 0, " Total num. of series:  ", "%d"),
    FIELD_AT(596, FIELD_U32, " Number of org. series: ", "%d", FIELD_OVERWRITE, g1.nb_series),
    FIELD_DUMP_AT(588, FIELD_U32, 0, " Total frames in study: ", "%d"),
    FIELD_TEXT_AT(612, 16, " Manufacturer:          ", "%.16s", Unset_Text, g4.model),
};

// The study file: "header" beside the run file, else in the folder above, else "header.dat"
// beside it, each in any letter case. Its contents (to be freed with Conv_Free_File), or NULL.
char* Find_Study_File(HWND owner, const char* folder, size_t* size)
{
  char parent[2048];
  snprintf(parent, sizeof parent, "%s../", folder);
  const char* const folders[] = {folder, parent, folder};
  const char* const names[] = {"header", "header", "header.dat"};
  char found[2048];
  for (int i = 0; i < 3; ++i)
    if (Brin_Find_Companion(folders[i], names[i], found, sizeof found))
      return Conv_Get_File(owner, found, size);
  return nullptr;
}

// 1 read, 0 missing (the read goes on), -1 refused.
int Read_Study_File(HWND owner, Brin_Image* ima)
{
  const char* folder = ima->path != nullptr ? ima->path : "";
  size_t size = 0;
  char* contents = Find_Study_File(owner, folder, &size);
  if (contents == nullptr) {
    Util_Message(owner, Msg_Level_Warning, MSG_WARNING_HEAD "Unable to locate file \"header\" in " STYLE_BLUE "%s",
                 folder);
    return 0;
  }
  const int read = Camtronics_XA_Read_Patient(owner, ima, reinterpret_cast<unsigned char*>(contents), size);
  Conv_Free_File(contents);
  if (!read) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "Error reading file \"header\"");
    return -1;
  }
  return 1;
}

// ---- companion with the run attributes -----------------------------------------------------

// The series number n of a name E....S followed by four hexadecimal digits, or 0.
unsigned Series_Of_Name(const char* name)
{
  const size_t n = name != nullptr ? strlen(name) : 0;
  if (n <= 5 || n > 79 || name[0] != 'E' || name[n - 5] != 'S')
    return 0;
  unsigned series = 0;
  for (size_t i = n - 4; i < n; ++i) {
    const char c = name[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0)
      return 0;
    series = series * 16 + static_cast<unsigned>(digit);
  }
  return series;
}

// The length of the companion's data set when the companion belongs to series n: its number
// words read n + 1 and n, its first record is a run attribute block, and the whole record is
// inside the file; else 0.
size_t Data_Set_Length(const unsigned char* companion, size_t size, unsigned series)
{
  if (size < Data_Set_At || U32(companion + 180) != series + 1 || U32(companion + 188) != series ||
      companion[Companion_Payload_At] != 0x05 || companion[Companion_Payload_At + 1] != 0x00 ||
      memcmp(companion + Companion_Label_At, "RUN ATTRIBUTES", Label_Length) != 0)
    return 0;
  // The data set ends with the first record.
  const uint64_t record_end = CAMTRONICS_SERIES_HEADER_SIZE + static_cast<uint64_t>(U32(companion + Companion_Record_Size_At));
  if (record_end > size || record_end <= Data_Set_At)
    return 0;
  return static_cast<size_t>(record_end - Data_Set_At);
}

// Reads the data set (length bytes of block) as an ACR-NEMA 2 big-endian memory input and
// copies the record it gives over ima, whose own input, format and size stay. False after a
// memory failure.
bool Read_Data_Set(HWND owner, Brin_Image* ima, char* block, size_t length)
{
  Brin_Image** list = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
  if (list == nullptr) {
    BRIN_CALLOC_ERROR(owner, "head_list", 2, sizeof(Brin_Image*));
    return false;
  }
  list[0] = Brin_Image_New(owner, "head_list[0]");
  if (list[0] == nullptr) {
    free(list);
    return false;
  }
  Brin_Image* head = list[0];
  head->input = block;
  head->file_size = static_cast<uint32_t>(length);
  head->input_type = INPUT_MEMORY;
  head->format = FORMAT_NEMA_2;
  head->NEMA_transfert = NEMA_TRANSFERT_BIG_ENDIAN;
  Brin_Image** read = NEMA_Read_Header(owner, list);
  bool copied = true;
  if (read != nullptr) {
    Brin_Image* first = read[0];
    // The block is the companion's, released below: the run record keeps its own input.
    first->input = nullptr;
    first->input_type = INPUT_FILE;
    const uint32_t size = ima->file_size;
    const uint16_t format = ima->format;
    copied = Brin_Image_Copy_Header(owner, ima, first) != 0;
    ima->input_type = INPUT_FILE;
    ima->format = format;
    ima->file_size = size;
    list = read;
  }
  Brin_Image_Header_Free_List(owner, list);
  // The attributes copied from the data set may have left long values in the block: with the
  // block gone, they must not be loaded from it.
  DICOM_Read_Source_Set(owner, 0, nullptr, 0);
  return copied;
}

// The run attributes of the run's companion file, when its name has the form that names one and
// the companion passes its checks. False after a memory failure.
bool Read_Companion(HWND owner, Brin_Image* ima)
{
  const unsigned series = Series_Of_Name(ima->name);
  if (series == 0)
    return true;
  char name[2048];
  snprintf(name, sizeof name, "%.*s%04X", static_cast<int>(strlen(ima->name) - 4), ima->name, series + 1);
  char found[2048];
  size_t size = 0;
  char* contents = nullptr;
  if (Brin_Find_Companion(ima->path != nullptr ? ima->path : "", name, found, sizeof found))
    contents = Conv_Get_File(owner, found, &size);
  if (contents == nullptr)
    return true;
  const size_t length = Data_Set_Length(reinterpret_cast<unsigned char*>(contents), size, series);
  const bool read = length == 0 || Read_Data_Set(owner, ima, contents + Data_Set_At, length);
  Conv_Free_File(contents);
  return read;
}

// ---- frames --------------------------------------------------------------------------------

enum Payload { PAYLOAD_JPEG, PAYLOAD_RUN_ATTRIBUTES, PAYLOAD_EXAM_ATTRIBUTES, PAYLOAD_PLAIN };

// What a frame record's data hold; a signature that does not fit inside them does not match.
Payload Payload_Of(const unsigned char* data, size_t length)
{
  const unsigned char* p = data + Payload_At;
  if (length >= Payload_At + 2 && p[0] == 0xFF && p[1] == 0xD8)
    return PAYLOAD_JPEG;
  if (length >= Run_Label_At + Label_Length && p[0] == 0x05 && p[1] == 0x00 &&
      memcmp(data + Run_Label_At, "RUN ATTRIBUTES", Label_Length) == 0)
    return PAYLOAD_RUN_ATTRIBUTES;
  if (length >= Exam_Label_At + Label_Length && p[0] == 0x00 && p[1] == 0x00 &&
      memcmp(data + Exam_Label_At, "EXAM ATTRIBUTES", Label_Length) == 0)
    return PAYLOAD_EXAM_ATTRIBUTES;
  return PAYLOAD_PLAIN;
}

struct Frame_Head {
  uint32_t word0;
  uint32_t study;
  uint32_t size;  // S, the head included
  uint32_t flag;
};

// The data size of a record for the traces' "size=%d": S less the head, as a 32-bit count shown
// signed. Taken in unsigned arithmetic, so that a size of 2 GiB or more (which the reading then
// refuses) cannot overflow.
int Size_Shown(const Frame_Head& head) { return static_cast<int>(head.size - Record_Head); }

bool Read_Head(HWND owner, Conv_Input* in, Frame_Head* head)
{
  unsigned char bytes[Record_Head];
  if (!Conv_Input_Read(owner, in, bytes, sizeof bytes))
    return false;
  *head = {U32(bytes), U32(bytes + 12), U32(bytes + 16), U32(bytes + 20)};
  return true;
}

// The lossless frame of data (length bytes) analysed into a copy of the first record and decoded
// once to test it: the copy, or NULL for a frame refused (after its message). *failed after a
// memory failure.
Brin_Image* Lossless_Frame(HWND owner, Brin_Image* first, const unsigned char* data, size_t length,
                           int k, int m, bool* failed)
{
  Brin_Image* frame = Brin_Image_New(owner, "ima_list[nb_ima]");
  if (frame == nullptr || !Brin_Image_Copy_Header(owner, frame, first)) {
    Brin_Image_Free_Header(owner, frame);
    *failed = true;
    return nullptr;
  }
  const unsigned char* stream = data + Payload_At;
  const size_t stream_length = length - Payload_At;
  uint8_t kind = 0;
  {
    Dump_Level_Lowered lowered(m, 1);
    kind = JPEG_Analyse_Header(stream, stream_length, frame);
  }
  Util_Message(owner, MSG_TRACE, "Camtronics_XA_Read_Header: JPEG_Analyse_Header=%02x", kind);
  if (kind != JPEG_KIND_LOSSLESS) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "Bad JPEG header for frame #%d", k + 1);
    Brin_Image_Free_Header(owner, frame);
    return nullptr;
  }
  frame->g2.compression = JPEG_KIND_LOSSLESS;
  unsigned char* pixels = nullptr;
  {
    Dump_Level_Lowered lowered(m, 2);
    size_t bytes = 0;
    pixels = Decode_Stream(owner, frame, stream, stream_length, &bytes);
  }
  if (pixels == nullptr) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "Bad JPEG data for frame #%d", k + 1);
    Brin_Image_Free_Header(owner, frame);
    return nullptr;
  }
  free(pixels);
  return frame;
}

// Makes record m of the list: frame (a record of the frame's own) or, for a plain frame (NULL),
// a copy of the first record. False after a memory failure (frame is then freed).
bool Make_Record(HWND owner, Brin_Image*** list, int m, Brin_Image* frame, uint64_t offset,
                 uint8_t compression, int k)
{
  if (m > 0 && Brin_Image_Header_Resize_List(list, m + 1) != m + 1) {
    Brin_Image_Free_Header(owner, frame);
    return false;
  }
  if (frame != nullptr) {
    Brin_Image_Free_Header(owner, (*list)[m]);
    (*list)[m] = frame;
  }
  Brin_Image* ima = (*list)[m];
  ima->file_offset = static_cast<uint32_t>(offset);
  ima->g2.compression = compression;
  ima->g1.image_num = static_cast<uint32_t>(k + 1);
  ima->g1.temporal_pos = static_cast<uint16_t>(m + 1);
  return true;
}

void Report_Lost(HWND owner, int k)
{
  Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "I got lost during scan of file at image " STYLE_BLUE "%d",
               k + 1);
}

enum Loop_End { LOOP_DONE, LOOP_FAILED, LOOP_NOT_IMAGE };

// The frame records from the current position (472) on, read one after another.
Loop_End Read_Frames(HWND owner, Brin_Image*** list, Conv_Input* in)
{
  Brin_Image* first = (*list)[0];
  const uint16_t images = first->g1.nb_temporal_pos;
  const uint32_t study = first->g1.study_num;
  uint64_t offset = CAMTRONICS_SERIES_HEADER_SIZE;
  int m = 0;
  for (int k = 0; offset < in->size && k < images; ++k) {
    Util_Message(owner, MSG_TRACE, "offset:%d max:%d", static_cast<int>(offset), images);
    Frame_Head head;
    if (!Read_Head(owner, in, &head))
      return LOOP_FAILED;
    Util_Message(owner, MSG_TRACE, "%3d: offset:%d head: %08x %08x  size=%d flag=%08x", m,
                 static_cast<int>(offset), head.word0, head.study, Size_Shown(head), head.flag);
    // A record shorter than its own head leaves the scan lost as well.
    if (head.study != study || head.size < Record_Head) {
      Report_Lost(owner, k);
      return LOOP_DONE;
    }
    const size_t length = head.size - Record_Head;
    unsigned char* data = Conv_Input_Read_Buffer(owner, in, length, "buf");
    if (data == nullptr)
      return LOOP_FAILED;
    const Payload payload = Payload_Of(data, length);
    bool failed = false;
    bool made = true;
    if (payload == PAYLOAD_JPEG) {
      Brin_Image* frame = Lossless_Frame(owner, (*list)[0], data, length, k, m, &failed);
      made = frame != nullptr && Make_Record(owner, list, m, frame, offset, JPEG_KIND_LOSSLESS, k);
      failed = failed || (frame != nullptr && !made);
    } else if (payload == PAYLOAD_PLAIN) {
      (*list)[0]->scan_type = SCAN_SCRN_SAVE;
      // Plain records point at their payload.
      if (m == 0)
        offset += Record_Head + Payload_At;
      made = Make_Record(owner, list, m, nullptr, offset, 0, k);
      failed = !made;
    }
    free(data);
    if (payload == PAYLOAD_RUN_ATTRIBUTES || payload == PAYLOAD_EXAM_ATTRIBUTES) {
      Util_Message(owner, Msg_Level_Warning, MSG_WARNING_HEAD "This is not an image!");
      return LOOP_NOT_IMAGE;
    }
    if (failed)
      return LOOP_FAILED;
    if (made)
      ++m;
    offset += head.size;
  }
  return LOOP_DONE;
}

// The run file: its series header and frame records into the list. False after the reported
// failure.
bool Read_Run_File(HWND owner, Brin_Image*** list)
{
  // The cursor names the file in its messages: by a name of its own, as record 0 may be
  // replaced by its frame's record while the cursor reads.
  const std::string name = (*list)[0]->input;
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, (*list)[0], name.c_str(), MSG_WARNING))
    return false;
  unsigned char header[CAMTRONICS_SERIES_HEADER_SIZE] = {};
  bool read = Conv_Input_Fits_Record(owner, &in) && Conv_Input_Read(owner, &in, header, sizeof header);
  if (read) {
    (*list)[0]->file_offset = CAMTRONICS_SERIES_HEADER_SIZE;
    Camtronics_XA_Read_Date_Time(owner, (*list)[0], header);
    read = Read_Frames(owner, list, &in) == LOOP_DONE;
  }
  Conv_Input_Close(&in);
  return read;
}

// A run file is never the study file or a companion file.
bool Is_Run_File(HWND owner, const Brin_Image* ima)
{
  if (strcasecmp(ima->name, "header") == 0) {
    Util_Message(owner, Msg_Level_Warning, MSG_WARNING_HEAD "We do not need to process the header file");
    return false;
  }
  if (ima->file_size == CAMTRONICS_COMPANION_SIZE) {
    Util_Message(owner, Msg_Level_Warning, MSG_WARNING_HEAD "We do not need to process the companion files");
    return false;
  }
  return true;
}

void Set_Defaults(HWND owner, Brin_Image* ima)
{
  ima->flags |= SLICE_ORG_BOT;
  ima->t = 1;
  ima->g4.lossy_flag = 1;
  ima->z = 1;
  ima->modality = BRIN_MODALITY('X', 'A');
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "------ Camtronics XA ------");
}

bool Read_Run(HWND owner, Brin_Image*** list)
{
  Brin_Image* ima = (*list)[0];
  if (ima->name == nullptr) {
    Brin_Multi_Part_Note(owner, FORMAT_CAMTRONICS);
    return false;
  }
  if (!Is_Run_File(owner, ima))
    return false;
  Set_Defaults(owner, ima);
  return Read_Companion(owner, ima) && Read_Study_File(owner, ima) >= 0 && Read_Run_File(owner, list);
}

}  // namespace

int Camtronics_XA_Read_Date_Time(HWND owner, Brin_Image* ima, const unsigned char* header)
{
  ima->g2.pix_sign = 0;
  ima->g2.pix_size = 8;
  ima->g2.pix_store = 8;
  ima->g2.pix_swap = 0;
  ima->g2.compression = 1;
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "------ Series Header ------");
  const Field_Block block = {header, CAMTRONICS_SERIES_HEADER_SIZE, Big_Endian, ima->name};
  Field_Rows_Read(owner, ima, Series_Rows, block, Dump);
  if (ima->g1.nb_temporal_pos < 2) {
    Add_Aspect_Ratio(owner, ima, 1000, 1000);
    return 1;
  }
  // Cine runs: 15 frames a second.
  ima->g1.frame_time = 66.666664f;
  ima->g1.temporal_resolution = 0.06666667f;
  ima->g1.inc.w = 0.06666667f;
  if (ima->x > ima->y) {
    Add_Aspect_Ratio(owner, ima, 2000, 1000);
    ima->g1.inc.y = 2.0f;
  }
  return 1;
}

int Camtronics_XA_Read_Patient(HWND owner, Brin_Image* ima, const unsigned char* contents, size_t size)
{
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "------ \"header\" file ------");
  const Field_Block block = {contents, size, Big_Endian, "header"};
  // A short study file sets the fields it holds.
  for (const Field_Row& row : Study_Rows)
    if (Field_Row_Reach(row) <= size && !Field_Rows_Read(owner, ima, &row, 1, block, Dump))
      return 0;
  return 1;
}

Brin_Image** Camtronics_XA_Read_Header(HWND owner, Brin_Image** list)
{
  Util_Message(owner, MSG_TRACE_2, "in Camtronics_XA_Read_Header()");
  if (!Read_Run(owner, &list))
    return Field_Refuse_List(owner, list);
  return list;
}

int Camtronics_XA_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Camtronics_XA_Read_Image()");
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, nullptr, MSG_WARNING))
    return 0;
  Frame_Head head = {};
  bool read = Conv_Input_Seek(owner, &in, ima->file_offset) && Read_Head(owner, &in, &head);
  if (read)
    Util_Message(owner, MSG_TRACE, "[%d] head: %08x %08x  size=%d flag=%08x", ima->g1.image_num, head.word0,
                 head.study, Size_Shown(head), head.flag);
  // A record shorter than its head holds no data.
  const size_t length = read && head.size >= Record_Head ? head.size - Record_Head : 0;
  unsigned char* data = nullptr;
  if (length > 0) {
    data = Conv_Input_Read_Buffer(owner, &in, length, "buf");
    read = data != nullptr;
  }
  Conv_Input_Close(&in);
  if (!read)
    return 0;
  const bool decodable = ima->g2.compression == JPEG_KIND_LOSSLESS && length > Payload_At;
  return JPEG_Take_Stream(owner, ima, data, Payload_At, decodable ? length - Payload_At : 0,
                          decodable, "Unable to read JPEG image");
}

void Camtronics_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_CAMTRONICS, Camtronics_XA_Read_Header);
  Brin_Format_Register_Image(FORMAT_CAMTRONICS, Camtronics_XA_Read_Image);
}
