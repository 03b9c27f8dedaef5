// Toshiba Flexart VF files (format 67): the reader over the block scan, the walk of the header
// blocks with their entry tables, and the records of the images they link and of the raw data
// that no link names.
#include "local_Toshiba_VF.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "NEMA_Tag_Add.h"
#include "NEMA_Tag_Attribute.h"
#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_matrix.h"
#include "conv_name_fct.h"
#include "conv_register.h"
#include "conv_time_fct.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// ---- the reader's state ------------------------------------------------------------------------

// A walk goes no deeper than this: far above any real tree, and a bound on the stack.
constexpr int Walk_Depth_Limit = 256;
constexpr uint32_t Type_Image_Link = 34;
constexpr uint32_t Type_Children = 0xF002;
constexpr uint32_t Link_Image = 100;
constexpr uint32_t Link_Icon = 7107;
constexpr uint32_t Separate_Data_Offset = 0xC000;
constexpr uint32_t Parameter_Raw_Slices = 10;
constexpr uint64_t Entry_Bytes = 16;
constexpr size_t Holder_Values = 128;
constexpr size_t Text_Room = 1024;
constexpr uint8_t Type_Not_Walked = 8;
constexpr uint32_t Flag_Linked = 0x3;
constexpr uint32_t Flag_Raw = 0x8000;

// What one read carries from block to block, in file order.
struct VF_Reader {
  int image_count;
  int list_room;  // entries of the list's array, the NULL included
  int32_t series_number, image_number;
  int32_t rows, columns;
  int32_t data_file_number;
  bool separate;  // the image at 0xC000 is in the separate data file
  std::string data_file;
  uint64_t data_file_size;
  uint32_t raw_slices;
  Vect4 X, Y, Z, S;  // row, column and normal directions, slice position
  float thickness, fov[2], d;
  std::string series_description, image_comment;
  int32_t series_time;
  int links_103;   // rows-and-columns entries since the last banner
  bool too_deep;   // a walk reached the depth limit: every walk above it fails
};
VF_Reader Reader;

void Reset_Reader(void)
{
  Reader = VF_Reader{};
  Reader.series_number = 1;
  Reader.image_number = 1;
}

// One 16-byte entry of an entry table.
struct VF_Entry {
  uint32_t id, type, length, value;
  uint64_t at;  // its position in the file
};

VF_Entry Entry_At(Byte_Order_Mode mode, uint64_t at)
{
  VF_Entry e;
  e.at = at;
  e.id = Toshiba_VF_U32(mode, at);
  // The type code is the big-endian 16-bit value the word holds: its low half in a "VF" file,
  // its first two bytes in an "FV" file.
  const uint16_t low = static_cast<uint16_t>(Toshiba_VF_U32(mode, at + 4));
  e.type = mode == 1 ? low : static_cast<uint16_t>((low >> 8) | (low << 8));
  e.length = Toshiba_VF_U32(mode, at + 8);
  e.value = Toshiba_VF_U32(mode, at + 12);
  return e;
}

// The value holders of one walk of a block: an entry overwrites the holder of its kind, and an id
// takes its value from the holder its row names.
struct VF_Values {
  int32_t integer[Holder_Values];
  float real[Holder_Values];
  char text[Text_Room + 1];
};

// ---- reading a value by its type -----------------------------------------------------------------

// count integers or floats from the value offset, which must lie inside the file with the whole
// value.
bool Read_Numbers(Byte_Order_Mode mode, const VF_Entry& e, size_t count, bool reals,
                  VF_Values* v, size_t first = 0)
{
  if (!Toshiba_VF_Fits(e.value, e.length))
    return false;
  for (size_t k = 0; k < count && first + k < Holder_Values; ++k) {
    const unsigned char* at = Toshiba_VF.buffer + e.value + 4 * k;
    if (reals)
      v->real[first + k] = Util_Get_Float(mode, at);
    else
      v->integer[first + k] = Util_Get_Long(mode, at);
  }
  return true;
}

// Integers and floats: the entry's own word up to 4 bytes, else up to 128 values from the offset.
bool Read_Array(Byte_Order_Mode mode, const VF_Entry& e, bool reals, VF_Values* v)
{
  if (e.length <= 4) {
    const unsigned char* own = Toshiba_VF.buffer + e.at + 12;
    if (reals)
      v->real[0] = Util_Get_Float(mode, own);
    else
      v->integer[0] = Util_Get_Long(mode, own);
    return true;
  }
  return Read_Numbers(mode, e, std::min<uint32_t>(e.length, 4 * Holder_Values) / 4, reals, v);
}

bool Read_Text(HWND owner, const VF_Entry& e, bool iso, VF_Values* v)
{
  const size_t n = std::min<size_t>(e.length, Text_Room);
  const unsigned char* from = Toshiba_VF.buffer + e.at + 12;
  if (e.length > 4) {
    if (!Toshiba_VF_Fits(e.value, e.length))
      return false;
    from = Toshiba_VF.buffer + e.value;
  }
  if (iso && from[0] == 0xDF) {
    Util_Message(owner, MSG_TRACE_1, "ISO str");
    v->text[0] = '\0';
    return true;
  }
  memcpy(v->text, from, n);
  v->text[n] = '\0';
  return true;
}

// Reads the value of an entry into its holders; false when it lies outside the file.
bool Read_Value(HWND owner, Byte_Order_Mode mode, const VF_Entry& e, VF_Values* v)
{
  switch (e.type) {
    case 1: case 4: case 36: case 42: case 50: case 6000:
      return Read_Array(mode, e, false, v);
    case 5: case 8: case 40:
      return Read_Array(mode, e, true, v);
    case 3:
      return Read_Text(owner, e, true, v);
    case 44:
      return Read_Text(owner, e, false, v);
    case 6: case 7004:
      return e.length != 12 || Read_Numbers(mode, e, 3, true, v);
    case 7000:
      if (e.length != 8)
        return true;
      if (!Read_Numbers(mode, e, 1, false, v))
        return false;
      v->real[1] = Util_Get_Float(mode, Toshiba_VF.buffer + e.value + 4);
      return true;
    case 7001:
      return e.length != 28 || Read_Numbers(mode, e, 7, false, v);
    case 7002:
      return e.length != 24 || Read_Numbers(mode, e, 6, false, v);
    case 7005:
      return e.length != 8 || Read_Numbers(mode, e, 2, true, v);
    default:
      return true;  // links, and types that carry nothing the reader uses
  }
}

// ---- the entry ids ---------------------------------------------------------------------------

// The record study-level values go to: the first, which every later image record copies.
Brin_Image* Study_Record(Brin_Image*** list) { return (*list)[0]; }

// A time value as the dumps show it: "%d %b %Y  %H:%M:%S" in local time, "" for 0.
std::string Time_Text(int32_t seconds)
{
  if (seconds == 0)
    return "";
  const time_t t = seconds;
  struct tm local;
  char text[64] = "";
  if (localtime_r(&t, &local) != nullptr)
    strftime(text, sizeof text, "%d %b %Y  %H:%M:%S", &local);
  return text;
}

Vect4 Vector_Of(const VF_Values& v, float scale = 1.0f)
{
  return Vect4{v.real[0] * scale, v.real[1] * scale, v.real[2] * scale, 0.0f};
}

// The holders of the entry being applied, for the setters that read more than its first value.
const VF_Values* Held = nullptr;

// The ids' setters store into the study record, and into the reader's state.

int Start_Series(HWND, Brin_Image*, const Field_Row&, const Field_Value&)
{
  Reader.series_number += 100;
  Reader.image_number = 1;
  Reader.X = Reader.Y = Reader.Z = Vect4{};
  return 1;
}

int Set_Matrix(HWND, Brin_Image*, const Field_Row&, const Field_Value&)
{
  Reader.rows = Held->integer[0];
  Reader.columns = Held->integer[1];
  Reader.links_103++;
  return 1;
}

int Set_Data_File(HWND, Brin_Image*, const Field_Row&, const Field_Value&)
{
  Reader.data_file_number = Held->integer[1];
  return 1;
}

// The entry numbers the image in tenths.
int Set_Image_Number(HWND owner, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Util_Message(owner, Header_Dump_Level, "    Image Number:           %d",
               static_cast<int32_t>(value.integer) / 10);
  Reader.image_number = static_cast<int32_t>(value.integer) / 10;
  return 1;
}

int Add_Study_UID(HWND owner, Brin_Image* study, const Field_Row&, const Field_Value& value)
{
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute* head =
      DICOM_Attribute_Add(owner, &root, &study->dicom_list, 0x0020, 0x000D, VR_UI, 1, value.text);
  if (head != nullptr)
    study->dicom_list = head;
  return 1;
}

// The texts the VF files keep once (an empty text counts as none), each through its field.
typedef char** (*Text_Field)(Brin_Image* ima);
char** Software_Version(Brin_Image* ima)
{
  return &ima->g4.software_version;
}
char** Study_ID(Brin_Image* ima)
{
  return &ima->g1.study_ID;
}
char** Patient_ID(Brin_Image* ima)
{
  return &ima->g3.patient_ID;
}
char** Study_Comment(Brin_Image* ima)
{
  return &ima->g1.study_comment;
}

template <Text_Field field>
int Set_Text_Once(HWND owner, Brin_Image* study, const Field_Row& row, const Field_Value& value)
{
  return Toshiba_VF_Set_Text_Once(owner, field(study), value.text, row.var);
}

int Set_Family_Name(HWND, Brin_Image* study, const Field_Row&, const Field_Value& value)
{
  if (!value.empty)
    Brin_Name_Set(&study->g3.patient_name, value.text, nullptr, nullptr, nullptr, nullptr);
  return 1;
}

int Set_First_Name(HWND, Brin_Image* study, const Field_Row&, const Field_Value& value)
{
  if (!value.empty)
    Brin_Name_Set(&study->g3.patient_name, nullptr, value.text, nullptr, nullptr, nullptr);
  return 1;
}

int Set_Referring_Physician(HWND, Brin_Image* study, const Field_Row&, const Field_Value& value)
{
  if (value.empty)
    return 1;
  Brin_Name_Free(&study->g3.referring_physician);
  return Make_Brin_Name_From_Str(&study->g3.referring_physician, value.text, 0);
}

int Set_Study_Date(HWND owner, Brin_Image* study, const Field_Row&, const Field_Value& value)
{
  const int32_t seconds = static_cast<int32_t>(value.integer);
  Util_Message(owner, Header_Dump_Level, "    Study Date:             %s",
               Time_Text(seconds).c_str());
  if (seconds != -1) {
    Brin_Date_Set_From_Time(&study->g1.study_date, seconds);
    Brin_Time_Set_From_Time32(&study->g1.study_time, seconds);
  }
  return 1;
}

// The hospital's name is shown and kept without its blanks.
int Set_Hospital(HWND owner, Brin_Image* study, const Field_Row& row, const Field_Value& value)
{
  char* text = const_cast<char*>(value.text);  // the holders' own text
  Util_Trim(text);
  Util_Message(owner, Header_Dump_Level, "    Hospital Name:          %s", text);
  return Toshiba_VF_Set_Text_Once(owner, &study->g3.hospital_name, text, row.var);
}

// The texts and directions kept for the image records.
template <std::string VF_Reader::*text>
int Keep_Text(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Reader.*text = value.text;
  return 1;
}

template <Vect4 VF_Reader::*direction>
int Keep_Direction(HWND, Brin_Image*, const Field_Row&, const Field_Value&)
{
  Reader.*direction = Vector_Of(*Held);
  return 1;
}

int Set_Series_Date(HWND owner, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  const int32_t seconds = static_cast<int32_t>(value.integer);
  Util_Message(owner, Header_Dump_Level, "    Series date:            %s",
               Time_Text(seconds).c_str());
  if (seconds != -1)
    Reader.series_time = seconds;
  return 1;
}

int Set_Slice_Position(HWND owner, Brin_Image*, const Field_Row&, const Field_Value&)
{
  VF_Reader& r = Reader;
  r.S = Vector_Of(*Held, 1000.0f);
  Util_Message(owner, Header_Dump_Level, "    Slice pos:              %.2f %.2f %.2f",
               static_cast<double>(r.S.x), static_cast<double>(r.S.y), static_cast<double>(r.S.z));
  return 1;
}

int Set_Thickness(HWND owner, Brin_Image*, const Field_Row&, const Field_Value&)
{
  Reader.thickness = Held->real[0] * 1000.0f;
  Util_Message(owner, Header_Dump_Level, "    Thickness:              %.2f",
               static_cast<double>(Reader.thickness));
  return 1;
}

int Set_Field_Of_View(HWND owner, Brin_Image*, const Field_Row&, const Field_Value&)
{
  VF_Reader& r = Reader;
  r.fov[0] = Held->real[1] * 1000.0f;
  r.fov[1] = Held->real[0] * 1000.0f;
  Util_Message(owner, Header_Dump_Level, "    Filed Of View:          %.2f %.2f",
               static_cast<double>(r.fov[0]), static_cast<double>(r.fov[1]));
  return 1;
}

int Set_Image_Position(HWND owner, Brin_Image*, const Field_Row&, const Field_Value&)
{
  Reader.d = Held->real[0] * 1000.0f;
  Util_Message(owner, Header_Dump_Level, "    Image pos \"d\":          %.2f",
               static_cast<double>(Reader.d));
  return 1;
}

// The ids the reader interprets (7101 and the others are passed over). A row with a label prints
// its line before its setter: the label padded as the dump shows it, then the text, the first
// integer, or the three reals of a direction; the others print their own.
const Field_Row VF_Ids[] = {
    FIELD_ID_SET(9, FIELD_NONE, nullptr, nullptr, Start_Series, nullptr),
    FIELD_ID_SET(103, FIELD_I32, nullptr, nullptr, Set_Matrix, nullptr),
    FIELD_ID_SET(110, FIELD_I32, nullptr, nullptr, Set_Data_File, nullptr),
    FIELD_ID_SET(7113, FIELD_I32, nullptr, nullptr, Set_Image_Number, nullptr),
    FIELD_ID_SET(20002, FIELD_TEXT, "    Study UID:              ", nullptr, Add_Study_UID,
                 nullptr),
    FIELD_ID_SET(20003, FIELD_TEXT, "    Soft. Version:          ", nullptr,
                 Set_Text_Once<Software_Version>, "ima->g4.software_version"),
    FIELD_ID_SET(22001, FIELD_TEXT, "    Study ID:               ", nullptr,
                 Set_Text_Once<Study_ID>, "ima->g1.study_ID"),
    FIELD_ID_SET(22002, FIELD_TEXT, "    Patient family name:    ", nullptr, Set_Family_Name,
                 nullptr),
    FIELD_ID_SET(22028, FIELD_TEXT, "    Patient family name:    ", nullptr, Set_Family_Name,
                 nullptr),
    FIELD_ID_SET(22003, FIELD_TEXT, "    Patient first name:     ", nullptr, Set_First_Name,
                 nullptr),
    FIELD_ID_SET(22029, FIELD_TEXT, "    Patient first name:     ", nullptr, Set_First_Name,
                 nullptr),
    FIELD_ID_SET(22012, FIELD_TEXT, "    Refering Physician:     ", nullptr,
                 Set_Referring_Physician, nullptr),
    FIELD_ID_SET(22034, FIELD_TEXT, "    Refering Physician:     ", nullptr,
                 Set_Referring_Physician, nullptr),
    FIELD_ID_SET(22015, FIELD_I32, nullptr, nullptr, Set_Study_Date, nullptr),
    FIELD_ID_SET(22022, FIELD_TEXT, nullptr, nullptr, Set_Hospital, "ima->g3.hospital_name"),
    FIELD_ID_SET(22040, FIELD_TEXT, nullptr, nullptr, Set_Hospital, "ima->g3.hospital_name"),
    FIELD_ID_SET(22026, FIELD_I32, "    Nb Images in Study:     ", nullptr, nullptr, nullptr),
    FIELD_ID_SET(22027, FIELD_TEXT, "    Patient ID:              ", nullptr,
                 Set_Text_Once<Patient_ID>, "ima->g3.patient_ID"),
    FIELD_ID_SET(22032, FIELD_TEXT, "    Study Comment:          ", nullptr,
                 Set_Text_Once<Study_Comment>, "ima->g1.study_comment"),
    FIELD_ID_SET(43000, FIELD_TEXT, "    Series Comment:         ", nullptr,
                 Keep_Text<&VF_Reader::image_comment>, nullptr),
    FIELD_ID_SET(43201, FIELD_TEXT, "    Series Desc:            ", nullptr,
                 Keep_Text<&VF_Reader::series_description>, nullptr),
    FIELD_ID_SET(65000, FIELD_I32, nullptr, nullptr, Set_Series_Date, nullptr),
    FIELD_ID_SET(83000, FIELD_IEEE, "    dir \"z\":                ", nullptr,
                 Keep_Direction<&VF_Reader::Z>, nullptr),
    FIELD_ID_SET(83001, FIELD_IEEE, "    dir \"x\":                ", nullptr,
                 Keep_Direction<&VF_Reader::X>, nullptr),
    FIELD_ID_SET(166004, FIELD_IEEE, "    dir \"x\":                ", nullptr,
                 Keep_Direction<&VF_Reader::X>, nullptr),
    FIELD_ID_SET(166005, FIELD_IEEE, "    dir \"y\":                ", nullptr,
                 Keep_Direction<&VF_Reader::Y>, nullptr),
    FIELD_ID_SET(83002, FIELD_IEEE, nullptr, nullptr, Set_Slice_Position, nullptr),
    FIELD_ID_SET(166003, FIELD_IEEE, nullptr, nullptr, Set_Thickness, nullptr),
    FIELD_ID_SET(166007, FIELD_IEEE, nullptr, nullptr, Set_Field_Of_View, nullptr),
    FIELD_ID_SET(186001, FIELD_IEEE, nullptr, nullptr, Set_Image_Position, nullptr),
};

// Applies the value of entry id to the study record; 0 after a memory failure.
int Apply_Id(HWND owner, Brin_Image*** list, uint32_t id, VF_Values& v)
{
  const Field_Row* row = Field_Find_Id(VF_Ids, id);
  if (row == nullptr)
    return 1;
  if (row->label != nullptr && row->type == FIELD_TEXT)
    Util_Message(owner, Header_Dump_Level, "%s%s", row->label, v.text);
  else if (row->label != nullptr && row->type == FIELD_IEEE)
    Util_Message(owner, Header_Dump_Level, "%s%.2f %.2f %.2f", row->label,
                 static_cast<double>(v.real[0]), static_cast<double>(v.real[1]),
                 static_cast<double>(v.real[2]));
  else if (row->label != nullptr)
    Util_Message(owner, Header_Dump_Level, "%s%d", row->label, v.integer[0]);
  Field_Value value = {};
  value.integer = v.integer[0];
  value.real = v.real[0];
  value.text = v.text;
  value.empty = v.text[0] == '\0';
  Held = &v;
  return row->store == nullptr || row->store(owner, Study_Record(list), *row, value);
}

// ---- the walk ----------------------------------------------------------------------------------

// The head of a header block: the parameter table a..b, the entry table b..c (c = d when 0).
struct VF_Head {
  uint64_t a, b, c, d;
};

VF_Head Head_Of(Byte_Order_Mode mode, const VF_Block* block)
{
  const uint64_t o = block->offset;
  VF_Head h;
  h.a = o + Toshiba_VF_U16(mode, o + 8);
  h.b = o + Toshiba_VF_U16(mode, o + 10);
  const uint16_t c = Toshiba_VF_U16(mode, o + 12);
  h.d = o + Toshiba_VF_U16(mode, o + 14);
  h.c = c != 0 ? o + c : h.d;
  return h;
}

// Calls step for each entry of the table that lies inside the file.
template <typename Step>
bool For_Each_Entry(Byte_Order_Mode mode, const VF_Head& h, Step step)
{
  for (uint64_t p = h.b; p + Entry_Bytes <= h.c; p += Entry_Bytes)
    if (!step(Entry_At(mode, p)))
      return false;
  return true;
}

void Banner(HWND owner, Byte_Order_Mode mode, const VF_Block* block, const std::string& prefix)
{
  const std::string stars = prefix + std::string(70, '*');
  const uint8_t type = Toshiba_VF.buffer[block->offset + 2];
  if (type == Type_Not_Walked) {
    Util_Message(owner, MSG_TRACE_1, "%s", stars.c_str());
  } else {
    for (int k = 0; k < 3; ++k)
      Util_Message(owner, MSG_TRACE_1, "%s", stars.c_str());
  }
  Util_Message(owner, MSG_TRACE_1,
               "%s**************************** VF%02X ************[%08X]**************",
               prefix.c_str(), type, block->offset);
  if (type == Type_Not_Walked) {
    Util_Message(owner, MSG_TRACE_1, "%s", stars.c_str());
  } else {
    for (int k = 0; k < 3; ++k)
      Util_Message(owner, MSG_TRACE_1, "%s", stars.c_str());
    Util_Message(owner, MSG_TRACE_1, "%sold count = %d", prefix.c_str(), Reader.links_103);
    Reader.links_103 = 0;
  }
  if (TRACE_MODE > 0)
    Plumet_VF(owner, mode, block, prefix.c_str(), MSG_TRACE_1);
}

// Walks the child at offset when it is a header block; false only when the tree is too deep.
bool Walk_Child(HWND owner, Byte_Order_Mode mode, Brin_Image*** list, uint32_t offset, int depth,
                VF_Block** found)
{
  VF_Block* child = Toshiba_VF_Find_Block(owner, offset, *list);
  *found = child != nullptr && child->kind == VF_KIND_VF ? child : nullptr;
  if (*found != nullptr)
    Step_3_Analyse_VF(owner, mode, list, *found, depth + 1);
  return !Reader.too_deep;
}

// A list of child offsets: the skip traces between found children, then each child walked.
bool Walk_Children(HWND owner, Byte_Order_Mode mode, Brin_Image*** list, const VF_Entry& e,
                   int depth, const std::string& prefix)
{
  // The list must lie inside the file, not only its start.
  if (!Toshiba_VF_Fits(e.value, e.length))
    return true;
  Util_Message(owner, MSG_TRACE_1, "%s" STYLE_YELLOW "---- start ---- 00 to %02X ---------",
               prefix.c_str(), e.length);
  int skipped = 0;
  uint32_t last_found = 0;
  for (uint32_t k = 0; k < e.length / 4; ++k) {
    const uint32_t offset = Toshiba_VF_U32(mode, e.value + 4 * uint64_t{k});
    Util_Message(owner, MSG_TRACE_1, "%s" STYLE_GREEN "next: [%08X + %04X] -> [%08x]", prefix.c_str(),
                 e.value, 4 * k, offset);
    VF_Block* child = Toshiba_VF_Find_Block(owner, offset, *list);
    if (child == nullptr || child->kind != VF_KIND_VF) {
      ++skipped;
      continue;
    }
    if (skipped > 0 && last_found != 0) {
      Util_Message(owner, MSG_TRACE_1, STYLE_YELLOW "==> Skipping %d Blocks [%08X] to [%08X]",
                   skipped, last_found, offset);
      for (uint32_t b = 0; b < Toshiba_VF.count; ++b) {
        const VF_Block& between = Toshiba_VF.blocks[b];
        if (between.kind == VF_KIND_VF && between.use_count == 0 && between.offset > last_found &&
            between.offset < offset)
          Util_Message(owner, MSG_TRACE_1, STYLE_YELLOW "==> Block [%08x]", between.offset);
      }
    }
    skipped = 0;
    last_found = offset;
    Step_3_Analyse_VF(owner, mode, list, child, depth + 1);
    if (Reader.too_deep)
      return false;
  }
  Util_Message(owner, MSG_TRACE_1, "%s" STYLE_YELLOW "---- stop ---- 00 to %02X ---------",
               prefix.c_str(), e.length);
  return true;
}

// The link pass: image links, icons and child blocks; false only when the tree is too deep.
bool Link_Pass(HWND owner, Byte_Order_Mode mode, Brin_Image*** list, const VF_Head& h, int depth,
               const std::string& prefix)
{
  return For_Each_Entry(mode, h, [&](const VF_Entry& e) {
    if (e.type == Type_Image_Link && e.id == Link_Image) {
      Util_Message(owner, MSG_TRACE_1, "%s" STYLE_RED "Image: %08x bytes at [%08x]", prefix.c_str(),
                   e.length, e.value);
      VF_Block* data = Toshiba_VF_Find_Block(owner, e.value, *list);
      if (data != nullptr && data->use_count < 255)
        data->use_count++;
      Toshiba_VF_Add_Image(owner, mode, list, e.value, e.length);
    } else if (e.type == Type_Image_Link && e.id == Link_Icon) {
      Util_Message(owner, MSG_TRACE_1, "%s" STYLE_RED "Icon: %08x bytes at [%08x]", prefix.c_str(),
                   e.length, e.value);
    } else if (e.type == Type_Children && e.value <= Toshiba_VF.size) {
      VF_Block* child = nullptr;
      return e.length == 4 ? Walk_Child(owner, mode, list, e.value, depth, &child)
                           : Walk_Children(owner, mode, list, e, depth, prefix);
    }
    return true;
  });
}

// ---- geometry ----------------------------------------------------------------------------------

void Set_Geometry(Brin_Image* ima)
{
  const VF_Reader& r = Reader;
  Brin_Image_G1& g1 = ima->g1;
  g1.dir_h = r.X;
  if (r.Y.x == 0.0f && r.Y.y == 0.0f && r.Y.z == 0.0f) {
    Vect4 z = {-r.Z.x, r.Z.y, r.Z.z, r.Z.w};
    if (std::fabs(z.y) <= 0.8f)
      z.y = -z.y;
    Vect4_Cross(g1.dir_v, z, r.X);
  } else {
    g1.dir_v = Vect4{-r.Y.x, -r.Y.y, -r.Y.z, -r.Y.w};
    ima->scan_type |= SCAN_DERIVED;
  }
  Vect4_Cross(g1.dir_d, g1.dir_h, g1.dir_v);
  // The slice position is projected onto the image plane through the matrix of the three
  // directions (columns), and taken back: the point of the plane through the origin.
  const Vect4& h = g1.dir_h;
  const Vect4& v = g1.dir_v;
  const Vect4& n = g1.dir_d;
  const Matrix4 m = {{h.x, v.x, n.x, 0, h.y, v.y, n.y, 0, h.z, v.z, n.z, 0, 0, 0, 0, 1}};
  const Vect4 a = {-r.S.x, -r.S.y, r.S.z, 0.0f};
  Vect4 b;
  Vect4_Transform(b, a, m);
  b.z = 0.0f;
  Matrix4 inverse;
  Matrix4_Inverse(m, inverse);
  Vect4 p;
  Vect4_Transform(p, b, inverse);
  g1.org = Vect4{p.x + r.d * n.x, p.y + r.d * n.y, p.z + r.d * n.z, p.w + r.d * n.w};
  g1.dim.x = r.fov[0];
  g1.dim.y = r.fov[1];
}

// ---- records -----------------------------------------------------------------------------------

// The record the next image takes: the first while there is none, else a new copy of it at the
// end of the list. Every image needs a link or a raw block of its own, each one at least an
// entry's bytes of the file: a file cannot describe more images than it holds entries, and a
// list that would pass that is not grown. NULL when the list cannot or may not grow.
Brin_Image* Next_Record(Brin_Image*** list)
{
  VF_Reader& r = Reader;
  if (r.image_count == 0)
    return (*list)[0];
  if (static_cast<uint64_t>(r.image_count) >= Toshiba_VF.size / Entry_Bytes)
    return nullptr;
  if (r.list_room == 0)
    r.list_room = r.image_count + 1;
  return Brin_Image_Header_Append_Copy(list, r.image_count, &r.list_room);
}

void Dump_Image(HWND owner, const Brin_Image* ima, int count)
{
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "----- ----- Toshiba VF Header ----- -----");
  Util_Message(owner, Header_Dump_Level, "    x:      %d", ima->x);
  Util_Message(owner, Header_Dump_Level, "    y:      %d", ima->y);
  Util_Message(owner, Header_Dump_Level, "    nb ima: %d", count);
}

// The separate data file of the image at 0xC000: "<input>.<n>", a regular file, its size.
void Open_Separate_Data(HWND owner, const Brin_Image* first)
{
  VF_Reader& r = Reader;
  r.separate = true;
  char name[4096];
  snprintf(name, sizeof name, "%s.%d", first->input, r.data_file_number);
  r.data_file = name;
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) {
    Util_Message(owner, Msg_Level_Warning, MSG_WARNING_STYLED "Unable to open: " STYLE_BLUE "%s",
                 name);
    r.data_file_size = 0;
    return;
  }
  r.data_file_size = static_cast<uint64_t>(st.st_size);
}

// Height of raw slices of width w in half bytes: 32, raised by 2 while it fits, below 514.
uint16_t Raw_Height(int w, uint64_t half_bytes)
{
  int h = 32;
  while (static_cast<uint64_t>(h + 2) * static_cast<uint64_t>(w) <= half_bytes && h < 514)
    h += 2;
  return static_cast<uint16_t>(h);
}

// The whole part of the square root of n in single precision, as the guesses take it.
uint64_t Root_Of(uint64_t n)
{
  return static_cast<uint64_t>(std::sqrt(static_cast<float>(n)));
}

void Trace_Add(HWND owner, const char* text)
{
  Util_Message(owner, MSG_TRACE_1, "        " STYLE_COLOUR3 " Add image: " STYLE_BLACK "%s", text);
}

// ---- the read ----------------------------------------------------------------------------------

Brin_Image** Refuse(HWND owner, Brin_Image** list)
{
  Toshiba_VF_Family_Reset();
  return Field_Refuse_List(owner, list);
}

// The extension number of a VF file name and the position p it starts after: the last '.' from
// the end down to index 4, else 3. A name of fewer than 4 characters has none (0).
int Extension_Number(const char* name, size_t* p)
{
  const size_t length = strlen(name);
  *p = 3;
  if (length < 4)
    return 0;
  for (size_t k = length - 1; k >= 4; --k) {
    if (name[k] == '.') {
      *p = k;
      break;
    }
  }
  return atoi(name + *p + 1);
}

// A name that is not that of a VF file: the note of a part of a multi-part file when its main
// file stands beside it.
void Multi_Part_Name(HWND owner, const Brin_Image* ima, size_t p)
{
  // A name too short to be cut names no other file.
  if (ima->name[0] != 'R' || p >= strlen(ima->name))
    return;
  const std::string main_name(ima->name, p);
  char found[4096];
  if (!Brin_Find_Companion(ima->path != nullptr ? ima->path : "", main_name.c_str(), found,
                           sizeof found))
    return;
  Util_Message(owner, Msg_Level_Warning, MSG_WARNING_HEAD "Multi-part file format!");
  Util_Message(owner, Msg_Level_Warning,
               "    " STYLE_EMPH_ON " This file (" STYLE_BLUE "%s" STYLE_BLACK "), shoul already",
               ima->name);
  Util_Message(owner, Msg_Level_Warning, "    " STYLE_EMPH_ON " be included in file: " STYLE_BLUE "%s",
               main_name.c_str());
}

// The start fields of the first record, which every image record copies.
int Start_Fields(HWND owner, Brin_Image* ima)
{
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT | FLAG_MIRROR | FLAG_FLIP;
  ima->z = 1;
  ima->t = 1;
  ima->g2.pix_size = 16;
  ima->scan_type = SCAN_AXIAL;
  ima->file_offset = 0;
  ima->g2.pix_sign = 1;
  ima->modality = BRIN_MODALITY('M', 'R');
  return Toshiba_VF_Set_Text_Once(owner, &ima->g4.manufacturer, "Toshiba", "ima->g4.manufacturer") &&
         Toshiba_VF_Set_Text_Once(owner, &ima->g4.model, "Art Series", "ima->g4.model");
}

// Reads each patient database of the parent folder that exists ("patient_database" first, so
// that its values win). 0 when one that exists cannot be opened.
int Read_Databases(HWND owner, Brin_Image* ima)
{
  const std::string parent = std::string(ima->path != nullptr ? ima->path : "") + "../";
  for (const char* name : {"patient_database", "patientDatabase"}) {
    char found[4096];
    if (!Brin_Find_Companion(parent.c_str(), name, found, sizeof found))
      continue;
    Util_Message(owner, Header_Dump_Level,
                 STYLE_BLACK STYLE_EMPH_ON "----- ----- Flexart \"patient database\" Header ----- -----");
    Conv_Input db;
    if (!Conv_Input_Open_File(owner, &db, found, Msg_Level_Error))
      return 0;
    if (ima->list_file != nullptr)
      fprintf(ima->list_file, "%s\n", found);
    const uint32_t file_size = ima->file_size;
    ima->file_size = static_cast<uint32_t>(std::min<uint64_t>(db.size, UINT32_MAX));
    Toshiba_VF_Read_db_A(owner, &db, ima);
    ima->file_size = file_size;
    Conv_Input_Close(&db);
  }
  return 1;
}

// Walks every top-level header block not walked yet, then makes records of the raw data no
// link used.
void Walk_Blocks(HWND owner, Byte_Order_Mode mode, Brin_Image*** list)
{
  for (uint32_t k = 0; k < Toshiba_VF.count; ++k) {
    VF_Block* block = &Toshiba_VF.blocks[k];
    if (block->kind != VF_KIND_VF || block->use_count != 0 ||
        Toshiba_VF.buffer[block->offset + 2] == Type_Not_Walked)
      continue;
    Util_Message(owner, MSG_TRACE_1, STYLE_BLUE " VF [%08X]", block->offset);
    Reader.X = Reader.Y = Reader.Z = Vect4{};
    Reader.separate = false;
    Reader.too_deep = false;
    if (!Step_3_Analyse_VF(owner, mode, list, block, 0))
      Util_Message(owner, Msg_Level_Error, MSG_WARNING_STYLED "Problems with this file!");
  }
  for (uint32_t k = 0; k < Toshiba_VF.count; ++k) {
    const VF_Block block = Toshiba_VF.blocks[k];
    if (block.use_count != 0)
      continue;
    if (block.kind == VF_KIND_VF) {
      Util_Message(owner, MSG_TRACE, MSG_WARNING_STYLED "Unused [%08X] (mode:" STYLE_RED "VF" STYLE_BLACK
                   ") size:%08x", block.offset, block.size);
    } else if (block.kind == VF_KIND_II) {
      if (Toshiba_VF.embedded)
        Toshiba_VF_Add_Raw_Image(owner, mode, list, block.offset, block.size);
      Util_Message(owner, MSG_TRACE, MSG_WARNING_STYLED "Unused [%08X] (mode:" STYLE_RED "IM" STYLE_BLACK
                   ") size:%08x", block.offset, block.size);
    }
  }
}

Brin_Image** Read_File(HWND owner, Brin_Image** list, Conv_Input* in, int extension)
{
  Brin_Image* ima = list[0];
  unsigned char marker[2];
  if (!Conv_Input_Read(owner, in, marker, sizeof marker))
    return Refuse(owner, list);
  Byte_Order_Mode mode;
  if (memcmp(marker, "VF", 2) == 0) {
    mode = 1;
  } else if (memcmp(marker, "FV", 2) == 0) {
    mode = 0;
  } else {
    Util_Message(owner, Msg_Level_Warning, MSG_WARNING_HEAD "first 2 bytes should be \"VF\" or \"FV\"");
    return Refuse(owner, list);
  }
  ima->g2.pix_swap = mode;
  if (!Conv_Input_Fits_Record(owner, in))
    return Refuse(owner, list);
  ima->file_size = static_cast<uint32_t>(in->size);
  if (!Read_Databases(owner, ima) || !Conv_Input_Seek(owner, in, 0))
    return Refuse(owner, list);
  std::unique_ptr<unsigned char, decltype(&free)> buffer(
      Conv_Input_Read_Buffer(owner, in, static_cast<size_t>(in->size), "data"), &free);
  if (buffer == nullptr)
    return Refuse(owner, list);
  Toshiba_VF.buffer = buffer.get();
  Toshiba_VF.size = ima->file_size;

  if (Toshiba_VF_Fits(10, 4) && Toshiba_VF_U16(mode, 10) < Toshiba_VF_U16(mode, 12))
    Util_Message(owner, MSG_TRACE_1, "Not an image: *** Dir file ***");
  if (Toshiba_VF_Fits(60, 4) && Toshiba_VF_U32(mode, 60) == 0xFFFFFFFF) {
    Util_Message(owner, Msg_Level_Warning, MSG_WARNING_STYLED "Not an image: *** Raw Data *** ");
    return Refuse(owner, list);
  }

  Toshiba_VF_Trace_Title(owner, "======  Step 1: Analyse ==========================");
  const uint32_t count = Step_1_Analyse_VF(owner, mode, Toshiba_VF.size);
  Toshiba_VF_Trace_Title(owner, "======  Step 1: Plumet ============================");
  Util_Message(owner, MSG_TRACE_1, "We read %d blocks", static_cast<int>(count));
  Toshiba_VF_Print_Blocks(owner, "", MSG_TRACE_1);
  Toshiba_VF_Trace_Title(owner, "======  Step 2: Analyse ==========================");
  Util_Message(owner, MSG_TRACE_1, "We read %d blocks", static_cast<int>(count));
  Toshiba_VF_Trace_Title(owner, "======  Step 3: Analyse ==========================");
  Walk_Blocks(owner, mode, &list);

  Toshiba_VF_Family_Reset();
  for (Brin_Image** entry = list; *entry != nullptr; ++entry)
    (*entry)->g1.series_num += static_cast<uint32_t>(extension);
  return list;
}

}  // namespace

int Step_3_Analyse_VF(HWND owner, Byte_Order_Mode mode, Brin_Image*** list, VF_Block* block,
                      int depth)
{
  if (depth >= Walk_Depth_Limit) {
    Reader.too_deep = true;
    return 0;
  }
  if (block->use_count != 0) {
    Util_Message(owner, MSG_TRACE_1,
                 STYLE_EMPH_ON STYLE_RED "ERROR" STYLE_BLACK " In Step_3_Analyse_VF(), block already used!");
    return 0;
  }
  block->use_count = 1;
  const std::string prefix(4 * static_cast<size_t>(depth + 1), ' ');
  Banner(owner, mode, block, prefix);
  const VF_Head h = Head_Of(mode, block);
  // An entry table that passes the file fails the walk of its block, as a value outside it does.
  if (h.c > h.b && !Toshiba_VF_Fits(h.b, h.c - h.b))
    return 0;
  for (uint64_t p = h.a; p + Entry_Bytes <= h.b && Toshiba_VF_Fits(p, Entry_Bytes); p += Entry_Bytes)
    if ((Toshiba_VF_U32(mode, p) & 0xFF) == Parameter_Raw_Slices)
      Reader.raw_slices = Toshiba_VF_U32(mode, p + 12);

  std::unique_ptr<VF_Values> values(new VF_Values{});
  const bool read = For_Each_Entry(mode, h, [&](const VF_Entry& e) {
    if (e.length == 0 || e.value == 0)
      return true;
    return Read_Value(owner, mode, e, values.get()) && Apply_Id(owner, list, e.id, *values) != 0;
  });
  if (!read)
    return 0;
  return Link_Pass(owner, mode, list, h, depth, prefix) ? 1 : 0;
}

int Toshiba_VF_Add_Image(HWND owner, Byte_Order_Mode mode, Brin_Image*** list, uint32_t offset,
                         uint32_t size)
{
  (void)mode;
  VF_Reader& r = Reader;
  if (!Toshiba_VF.embedded && offset == Separate_Data_Offset)
    Open_Separate_Data(owner, (*list)[0]);
  const uint64_t limit = r.separate ? r.data_file_size : Toshiba_VF.size;
  if (uint64_t{offset} + size > limit)
    return 0;
  Brin_Image* ima = Next_Record(list);
  if (ima == nullptr)
    return 0;
  r.image_count++;
  ima->x = static_cast<uint16_t>(r.columns);
  ima->y = static_cast<uint16_t>(r.rows);
  ima->file_offset = offset;
  if (r.separate && !r.data_file.empty()) {
    if (!Brin_Image_Set_Text(owner, &ima->file_data, r.data_file.c_str(), "ima->file_data"))
      return 1;
    if (ima->list_file != nullptr)
      fprintf(ima->list_file, "%s\n", ima->file_data);
  }
  ima->g1.image_num = static_cast<uint32_t>(r.image_number++);
  ima->g1.series_num = static_cast<uint32_t>(r.series_number);
  ima->scan_type = 0;
  if (r.series_description == "LOC")
    ima->scan_type = SCAN_SCOUT;
  if (r.series_description.find("SAG") != std::string::npos)
    ima->scan_type |= SCAN_SAGITTAL;
  if (!r.series_description.empty() &&
      !Brin_Image_Set_Text(owner, &ima->g1.series_comment, r.series_description.c_str(),
                           "ima->g1.series_comment"))
    return 1;
  if (!r.image_comment.empty() &&
      !Brin_Image_Set_Text(owner, &ima->g1.image_comment, r.image_comment.c_str(),
                           "ima->g1.image_comment"))
    return 1;
  ima->g4.table_position = r.d;
  ima->g1.thick.z = r.thickness;
  Set_Geometry(ima);
  if (r.series_time != 0) {
    if (ima->g1.image_date.state == 0)
      Brin_Date_Set_From_Time(&ima->g1.image_date, r.series_time);
    if (ima->g1.image_time.state == 0)
      Brin_Time_Set_From_Time32(&ima->g1.image_time, r.series_time);
  }
  ima->flags |= Flag_Linked;
  Dump_Image(owner, ima, r.image_count);
  char text[160];
  snprintf(text, sizeof text, "series:%d ima:%d start:%08x size:%08x (%d x %d)", r.series_number,
           r.image_number, offset, size, ima->x, ima->y);
  Trace_Add(owner, text);
  return 1;
}

int Toshiba_VF_Add_Raw_Image(HWND owner, Byte_Order_Mode mode, Brin_Image*** list,
                             uint32_t offset, uint32_t size)
{
  VF_Reader& r = Reader;
  if (uint64_t{offset} + size > Toshiba_VF.size)
    return 0;
  const uint32_t k = r.raw_slices;
  const unsigned char* data = Toshiba_VF.buffer + offset;
  char text[160];
  if (r.image_count == 0 && k != 0 && Root_Of((size / 2) / k) >= 200) {
    // One stack of k slices in the first record; a later raw block replaces it.
    const uint32_t q = size / k;
    const int w = Toshiba_VF_Guess_Width(owner, mode, data + uint64_t{k / 2} * q, q);
    Brin_Image* ima = (*list)[0];
    if (!Brin_Image_Alloc_Vector(owner, &ima->ima_offset_vect, &ima->ima_offset_vect_len, k,
                                 "ima->ima_offset_vect"))
      return 0;
    for (uint32_t i = 0; i < k; ++i)
      ima->ima_offset_vect[i] = offset + i * q;
    ima->g4.table_position = r.d;
    ima->flags |= Flag_Raw;
    ima->g1.series_num = static_cast<uint32_t>(r.series_number);
    ima->x = static_cast<uint16_t>(w);
    ima->y = Raw_Height(w, q / 2);
    ima->z = static_cast<uint16_t>(k);
    ima->g1.image_num = static_cast<uint32_t>(r.image_number++);
    Dump_Image(owner, ima, static_cast<int>(k));
    snprintf(text, sizeof text, "series:%d start:%08x size:%08x (%d x %d)", r.series_number,
             offset, size, ima->x, ima->y);
    Trace_Add(owner, text);
    return static_cast<int>(k);
  }
  const int w = Toshiba_VF_Guess_Width(owner, mode, data, size);
  Brin_Image* ima = Next_Record(list);
  if (ima == nullptr)
    return 0;
  r.image_count++;
  ima->g4.table_position = r.d;
  ima->flags |= Flag_Raw;
  ima->y = Raw_Height(w, size / 2);
  ima->x = static_cast<uint16_t>(w);
  ima->file_offset = offset;
  ima->g1.image_num = static_cast<uint32_t>(r.image_number++);
  ima->g1.series_num = static_cast<uint32_t>(r.series_number);
  Dump_Image(owner, ima, r.image_count);
  snprintf(text, sizeof text, "series:%d ima:%d start:%08x size:%08x (%d x %d)", r.series_number,
           r.image_number, offset, size, ima->x, ima->y);
  Trace_Add(owner, text);
  return 1;
}

// The most words a width is guessed over: the search costs about n^1.5 / 20 steps, so a stretch of
// 8 MB (a 2048 x 2048 image of 16 bits) takes a fraction of a second, while one of 64 MB would stall the
// read for tens of seconds. Larger stretches are left without a width, like those where none
// stands out.
constexpr uint64_t Guess_Words_Most = uint64_t{1} << 22;

int Toshiba_VF_Guess_Width(HWND owner, Byte_Order_Mode mode, const unsigned char* data,
                           uint32_t bytes)
{
  uint64_t n = bytes / 2;
  n -= n % 2;
  if (n == 65536)
    return 256;
  if (n > Guess_Words_Most)
    return 0;
  const uint64_t w0 = Root_Of(n / 4) & ~uint64_t{1};
  auto word = [&](uint64_t index) {
    return static_cast<int>(Util_Get_Short(mode, data + 2 * index));
  };
  float smallest = 1e10f;
  float largest = -1.0f;
  uint64_t best = 0;
  for (uint64_t w = w0; w < 4 * w0; w += 2) {
    const uint64_t r0 = (n / w) / 4;
    float sum = 0.0f;
    for (uint64_t j = r0; j < 3 * r0 && (j + 2) * w <= n; j += 8) {
      for (uint64_t c = 0; c < w; ++c) {
        const int a = word(j * w + c);
        const int b = word((j + 1) * w + c);
        if (a != 254 && b != 254)
          sum += static_cast<float>(std::abs(a - b));
      }
    }
    if (sum < smallest) {
      smallest = sum;
      best = w;
    }
    largest = std::max(largest, sum);
  }
  Util_Message(owner, MSG_TRACE_1, "x:%d delta:%.4f", static_cast<int>(best),
               static_cast<double>(largest - smallest));
  if (largest - smallest > 3000.0f)
    return static_cast<int>(best);
  Util_Message(owner, MSG_TRACE_1, "min -> x:%d coher:%.4f", static_cast<int>(best),
               static_cast<double>(smallest));
  return 0;
}

void Plumet_VF(HWND owner, Byte_Order_Mode mode, const VF_Block* block, const char* prefix,
               int level)
{
  const uint64_t o = block->offset;
  const VF_Head h = Head_Of(mode, block);
  Util_Message(owner, level, "%s---------- Plumet_VF (start) ----------------", prefix);
  Util_Message(owner, level, "%sVF%02X  [" STYLE_BLUE "%08X" STYLE_BLACK "] --> (link=%08X) (%d child)",
               prefix, Toshiba_VF.buffer[o + 2], block->offset, block->link,
               static_cast<int>(block->child_count));
  Util_Message(owner, level, "%soffset: %04X %04X %04X %04X", prefix,
               static_cast<unsigned>(h.a - o), static_cast<unsigned>(h.b - o),
               static_cast<unsigned>(h.c - o), static_cast<unsigned>(h.d - o));
  for (uint64_t p = h.a; p + Entry_Bytes <= h.b && Toshiba_VF_Fits(p, Entry_Bytes); p += Entry_Bytes)
    if (Toshiba_VF_U32(mode, p + 12) != 0)
      Util_Message(owner, level, "%s--> id=%02X   val=%08X", prefix, Toshiba_VF_U32(mode, p) & 0xFF,
                   Toshiba_VF_U32(mode, p + 12));
  for (uint64_t p = h.b; p + Entry_Bytes <= h.c && Toshiba_VF_Fits(p, Entry_Bytes); p += Entry_Bytes) {
    const VF_Entry e = Entry_At(mode, p);
    std::string value;
    char text[160];
    const bool own = e.length <= 4;
    const bool inside = own || Toshiba_VF_Fits(e.value, e.length);
    const unsigned char* at = own ? Toshiba_VF.buffer + p + 12 : Toshiba_VF.buffer + e.value;
    auto expecting = [&](uint32_t bytes) {
      snprintf(text, sizeof text, STYLE_RED "ERROR:" STYLE_BLACK " Expecting %u bytes", bytes);
      value = text;
    };
    switch (e.type) {
      case 1: case 4: case 36: case 42: case 50: case 6000:
        if (e.type == 1 && e.length == 4) {
          value = Time_Text(static_cast<int32_t>(e.value));
        } else if (inside) {
          for (uint32_t k = 0; k < std::max<uint32_t>(1, std::min<uint32_t>(e.length / 4, 8)); ++k) {
            snprintf(text, sizeof text, "%-8d", Util_Get_Long(mode, at + 4 * k));
            value += text;
          }
        }
        break;
      case 5: case 8: case 40:
        if (inside)
          for (uint32_t k = 0; k < std::max<uint32_t>(1, std::min<uint32_t>(e.length / 4, 8)); ++k) {
            snprintf(text, sizeof text, "%-16.8g", static_cast<double>(Util_Get_Float(mode, at + 4 * k)));
            value += text;
          }
        break;
      case 3: case 44:
        if (inside)
          for (uint32_t k = 0; k < std::min<uint32_t>(e.length, 64); ++k)
            value += at[k] >= 0x20 && at[k] < 0x7F ? static_cast<char>(at[k]) : '.';
        break;
      case 6: case 7004:
        if (e.length != 12) {
          expecting(12);
        } else if (inside) {
          snprintf(text, sizeof text, "%-12.9f %-12.9f %-12.9f",
                   static_cast<double>(Util_Get_Float(mode, at)),
                   static_cast<double>(Util_Get_Float(mode, at + 4)),
                   static_cast<double>(Util_Get_Float(mode, at + 8)));
          value = text;
        }
        break;
      case 7000: case 7005:
        if (e.length != 8)
          expecting(8);
        break;
      case 7002:
        if (e.length != 24)
          expecting(24);
        break;
      case Type_Image_Link: case Type_Children:
        value = STYLE_RED "link image";
        break;
      default:
        continue;
    }
    Util_Message(owner, level, "%s" STYLE_YELLOW " %04X" STYLE_BLACK " %08X %08X %08X %08X %s",
                 prefix, static_cast<unsigned>(p - o), e.id, Toshiba_VF_U32(mode, p + 4), e.length,
                 e.value, value.c_str());
  }
  Util_Message(owner, level, "%s---------- Plumet_VF (stop) ----------------", prefix);
}

Brin_Image** Toshiba_VF_Read_Header(HWND owner, Brin_Image** list)
{
  Util_Message(owner, MSG_TRACE_2, "in Toshiba_VF_Read_Header()");
  Brin_Image* ima = list[0];
  Reset_Reader();
  Toshiba_VF_Family_Reset();
  if (!Start_Fields(owner, ima))
    return Refuse(owner, list);
  if (ima->input_type != INPUT_FILE || ima->name == nullptr) {
    Brin_Multi_Part_Note(owner, FORMAT_TOSHIBA_VF);
    return Refuse(owner, list);
  }
  size_t p = 0;
  const int extension = Extension_Number(ima->name, &p);
  if (ima->name[0] != 'R' || extension < 100) {
    Multi_Part_Name(owner, ima, p);
    return Refuse(owner, list);
  }
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, nullptr, Msg_Level_Error))
    return Refuse(owner, list);
  Brin_Image** result = Read_File(owner, list, &in, extension);
  Conv_Input_Close(&in);
  return result;
}

namespace {

// What the reader keeps from file to file starts again after the library's reset.
void Toshiba_VF_Reset(void)
{
  Toshiba_VF_Family_Reset();
}

}  // namespace

void Toshiba_VF_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_TOSHIBA_VF, Toshiba_VF_Read_Header);
  Brin_Convert_Register_Reset(Toshiba_VF_Reset);
}
