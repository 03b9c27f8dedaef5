// The Fonar header file: records of a big-endian length and a six-character tag, walked from the
// file's start. Patient and series records write their fields into every record the list holds
// when they are read; image and pilot records split the images into series by their angle pair,
// one record per series, and place each series' pixels in the pixel file one after the other.
#include "local_Fonar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_directory.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

constexpr Byte_Order_Mode Little = 0;
constexpr Byte_Order_Mode Big = 1;  // record lengths, the index and the link words; layouts 02

// A record: its length in bytes counted from its start, then its tag; the fields follow.
constexpr uint64_t Length_At = 0;
constexpr uint64_t Tag_At = 2;
constexpr size_t Tag_Length = 6;
constexpr uint32_t Head_Length = 8;
// Every field of a record lies in its first 516 bytes (the study comment of PAT03 is the
// furthest); index entries are read up to 22 bytes past the record's length.
constexpr size_t Record_Reach = 516;
constexpr size_t Index_Tail = 22;
// The dump shows a field's place counted from the tag.
constexpr int Tag_Based = 2;
// The pixel file is addressed by 32-bit offsets; a series holds at most 65535 images (z).
constexpr uint64_t Largest_Offset = UINT32_MAX;
constexpr uint32_t Most_Images = UINT16_MAX;

enum Image_Kind : uint8_t { KIND_OTHER, KIND_IMAGE, KIND_PILOT };

// The walk of one header: the list (which may move), where the next series' pixels start, and
// whether a record ended it early.
struct Fonar_Walk {
  HWND ctx;
  Brin_Image*** list;
  uint64_t running;
  bool stopped;
};
Fonar_Walk Walk;

// The angle pair of the previous image or pilot record of the file being read.
int16_t Fonar_Last_Angles[2] = {-1, -1};

Brin_Image* First() { return (*Walk.list)[0]; }

// The index of the current series, kept in the first record (-1 before the first image).
int Series_Index() { return static_cast<int32_t>(First()->next_header_offset); }

int16_t I16(Byte_Order_Mode mode, const unsigned char* record, size_t at)
{
  return Util_Get_Short(mode, record + at);
}

uint32_t U32(Byte_Order_Mode mode, const unsigned char* record, size_t at)
{
  return static_cast<uint32_t>(Util_Get_Long(mode, record + at));
}

float F32(Byte_Order_Mode mode, const unsigned char* record, size_t at)
{
  return Util_Get_Float(mode, record + at);
}

// The characters of a field up to its first NUL, at most width of them.
std::string Field_Text(const unsigned char* record, size_t at, size_t width)
{
  const char* text = reinterpret_cast<const char*>(record + at);
  return std::string(text, strnlen(text, width));
}

// A field line of the image and pilot records: the normal colour, the label, the value colour,
// a blank and the value.
__attribute__((format(printf, 3, 4))) void Dump_Field(HWND ctx, const char* label,
                                                      const char* format, ...)
{
  if (Header_Dump_Level == 0)
    return;
  char value[256];
  va_list args;
  va_start(args, format);
  vsnprintf(value, sizeof value, format, args);
  va_end(args);
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "%s" STYLE_BLUE " %s", label, value);
}

// A float field shown with its raw bits first.
void Dump_Float(HWND ctx, const char* label, Byte_Order_Mode mode, const unsigned char* record,
                size_t at)
{
  Dump_Field(ctx, label, "%04X = [%08X] %12.4f", static_cast<int>(at) - Tag_Based,
             U32(mode, record, at), static_cast<double>(F32(mode, record, at)));
}

// The warning of a record the walk cannot go past; the records read so far are kept.
__attribute__((format(printf, 1, 2))) void Stop_Walk(const char* format, ...)
{
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Util_Message(Walk.ctx, Msg_Level_Warning,
               MSG_WARNING_STYLED "%s: Fonar header read up to there", text);
  Walk.stopped = true;
}

// ---- setters ---------------------------------------------------------------------------------

// "02:15 PM" is kept as "14:15" (and "12:00 PM" as "24:00"); any other text as it stands, an
// hour that is no number too.
std::string Afternoon_Time(const std::string& text)
{
  if (text.size() != 8 || text.compare(6, 2, "PM") != 0 ||
      !isdigit(static_cast<unsigned char>(text[0])) ||
      !isdigit(static_cast<unsigned char>(text[1])))
    return text;
  char hour[8];
  snprintf(hour, sizeof hour, "%02d", (text[0] - '0') * 10 + (text[1] - '0') + 12);
  return hour + text.substr(2, 3);
}

int Set_Series_Time(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const std::string text = Afternoon_Time(value.text != nullptr ? value.text : "");
  Brin_Time_Set_From_Str(&ima->g1.series_time, text.c_str(), row.pattern);
  return 1;
}

// A protocol names its sequence before its echo time ("SE 500 TE 20": "SE 500").
std::string Protocol_Text(const char* text)
{
  std::string protocol(text != nullptr ? text : "");
  const size_t echo = protocol.find("TE");
  if (echo != std::string::npos)
    protocol.erase(echo);
  Util_Trim(&protocol[0]);
  return protocol.c_str();
}

int Set_Variant_Once(HWND ctx, char** variant, const Field_Row& row, const Field_Value& value)
{
  if (*variant != nullptr)
    return 1;
  return Field_Copy_Text(ctx, variant, Protocol_Text(value.text).c_str(), row);
}

// A series protocol names the sequence of the list's second record only.
int Set_Second_Variant(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (ima != (*Walk.list)[1])  // NULL while the list holds one record
    return 1;
  return Set_Variant_Once(ctx, &ima->g4.mr.sequence_variant, row, value);
}

int Set_Pilot_Variant(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  return Set_Variant_Once(ctx, &ima->g4.mr.sequence_variant, row, value);
}

// A pilot's text replaces the series' own, also by none.
int Replace_Text(HWND ctx, char** field, const Field_Row& row, const Field_Value& value)
{
  std::string text(value.text != nullptr ? value.text : "");
  Util_Trim(&text[0]);
  free(*field);
  *field = nullptr;
  return Field_Copy_Text(ctx, field, text.c_str(), row);
}

int Set_Pilot_Sequence(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  return Replace_Text(ctx, &ima->g4.mr.pulse_seq, row, value);
}

int Set_Pilot_Coil(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  return Replace_Text(ctx, &ima->g4.mr.receiving_coil, row, value);
}

// ---- record tables ---------------------------------------------------------------------------

constexpr uint8_t Kept_Trimmed = FIELD_UNSET_ONLY | FIELD_TRIM_STORED;

#define FONAR_SETTER(offset, type, width, label, format, setter, var, pattern)                \
  FIELD_ROW(offset, nullptr, type, width, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, label, format,   \
            nullptr, pattern, setter, var)

// The sex line shows the text from the sex byte on, as far as the record's fields reach.
const Field_Row Patient_00_Rows[] = {
    FIELD_TEXT_AT(16, 40, "Patient name:           ", " %-40.40s", FIELD_OVERWRITE,
                  g3.patient_name),
    FIELD_TEXT_AT(56, 20, "Patient ID:             ", " %-20.20s", Kept_Trimmed, g3.patient_ID),
    FIELD_DATE_AT(76, 12, "dd-ccc-yy", "Patient DoB:            ", " %-12.12s", FIELD_UNSET_ONLY,
                  g3.patient_birth_date),
    FIELD_DUMP_AT(88, FIELD_TEXT, Record_Reach - 88, "Patient sex:            ", " %s"),
    FIELD_AT(88, FIELD_U8, nullptr, nullptr, FIELD_OVERWRITE, g3.patient_sex),
    FIELD_TEXT_AT(90, 30, "Study comment:        ", " %-30.30s", Kept_Trimmed, g1.study_comment),
    // Read over 40 characters, so that it runs into the examining physician without a NUL.
    FIELD_TEXT_AT(120, 40, "Referring Physician:    ", " %-40.40s", FIELD_OVERWRITE, g3.physician),
    FIELD_TEXT_AT(150, 40, "Examining Physician:    ", " %-40.40s", FIELD_OVERWRITE,
                  g3.radiologist),
    FIELD_TEXT_AT(180, 40, "Hospital:               ", " %-40.40s", Kept_Trimmed, g3.hospital_name),
    FIELD_TEXT_AT(220, 16, "Scanner Model:          ", " %-16.16s", Kept_Trimmed, g4.model),
};

const Field_Row Patient_03_Rows[] = {
    FIELD_TEXT_AT(16, 40, "Patient name:           ", " %-40.40s", FIELD_OVERWRITE,
                  g3.patient_name),
    FIELD_TEXT_AT(86, 20, "Patient ID:             ", " %-20.20s", Kept_Trimmed, g3.patient_ID),
    FIELD_DATE_AT(151, 12, "dd-ccc-yyyy", "Patient DoB:            ", " %-12.12s", FIELD_UNSET_ONLY,
                  g3.patient_birth_date),
    FIELD_DUMP_AT(163, FIELD_TEXT, Record_Reach - 163, "Patient sex:            ", " %s"),
    FIELD_AT(163, FIELD_U8, nullptr, nullptr, FIELD_OVERWRITE, g3.patient_sex),
    FIELD_TEXT_AT(265, 40, "Referring Physician:    ", " %-40.40s", FIELD_OVERWRITE, g3.physician),
    FIELD_TEXT_AT(180, 40, "Hospital:               ", " %-40.40s", Kept_Trimmed, g3.hospital_name),
    FIELD_TEXT_AT(375, 16, "Scanner Model:          ", " %-16.16s", Kept_Trimmed, g4.model),
    FIELD_TEXT_AT(486, 30, "Study comment:        ", " %-30.30s", Kept_Trimmed, g1.study_comment),
};

const Field_Row Series_02_Rows[] = {
    FIELD_DATE_AT(26, 12, "dd-ccc-yy", "Series Date:            ", " %-12.12s", FIELD_OVERWRITE,
                  g1.series_date),
    FONAR_SETTER(36, FIELD_TEXT, 10, "Series Time:            ", " %-10.10s", Set_Series_Time,
                 "ima->g1.series_time", "hh:mm:ss"),
    FIELD_DUMP_AT(46, FIELD_TEXT, 6, "Series Duration:        ", " %-6.6s"),
    FIELD_TEXT_AT(56, 16, "Pulse sequence:         ", " %-16.16s", Kept_Trimmed,
                  g4.mr.pulse_seq),
    FONAR_SETTER(106, FIELD_TEXT, 79, "Protocol:               ", " %-40.40s",
                 Set_Second_Variant, "ima_list[1]->g4.mr.sequence_variant", nullptr),
    FIELD_TEXT_AT(196, 28, "Series comment:         ", " %-28.28s", Kept_Trimmed,
                  g1.series_comment),
    FIELD_TEXT_AT(258, 20, "Receiving Coil :      ", " [0100] = %-20.20s", Kept_Trimmed,
                  g4.mr.receiving_coil),
};

const Field_Row Series_03_Rows[] = {
    FIELD_DATE_AT(28, 12, "ccc-dd-yyyy", "Series Date:            ", " %-12.12s",
                  FIELD_OVERWRITE, g1.series_date),
    FONAR_SETTER(40, FIELD_TEXT, 10, "Series Time:            ", " %-10.10s", Set_Series_Time,
                 "ima->g1.series_time", "hh:mm:ss"),
    FIELD_DUMP_AT(50, FIELD_TEXT, 6, "Series Duration:        ", " %-6.6s"),
    FIELD_TEXT_AT(60, 16, "Pulse sequence:         ", " %-16.16s", Kept_Trimmed,
                  g4.mr.pulse_seq),
    FIELD_DUMP_AT(110, FIELD_TEXT, 79, "Protocol:               ", " %-40.40s"),
    FIELD_TEXT_AT(200, 28, "Series comment:         ", " %-28.28s", Kept_Trimmed,
                  g1.series_comment),
    FIELD_TEXT_AT(262, 20, "Receiving Coil :      ", "   %-20.20s", Kept_Trimmed,
                  g4.mr.receiving_coil),
};

// Read into the current series' record after the fields every pilot shares.
const Field_Row Pilot_02_Rows[] = {
    FIELD_DUMP_AT(118, FIELD_TEXT, 4, "String  :             ", " [0074] = %-4.4s"),
    FIELD_DUMP_AT(132, FIELD_TEXT, 14, "String  :             ", " [0082] = %-14.14s"),
    FIELD_DUMP_AT(156, FIELD_TEXT, 20, "String  :             ", " [009A] = %-20.20s"),
    FIELD_DUMP_AT(176, FIELD_TEXT, 30, "String  :             ", " [00AE] = %-30.30s"),
    FONAR_SETTER(157, FIELD_TEXT, 16, "Pulse sequence:       ", " %-16.16s", Set_Pilot_Sequence,
                 "ima->g4.mr.pulse_seq", nullptr),
    FONAR_SETTER(206, FIELD_TEXT, 79, "Protocol:             ", " [00CC] = %-40.40s",
                 Set_Pilot_Variant, "ima->g4.mr.sequence_variant", nullptr),
    FIELD_DUMP_AT(312, FIELD_TEXT, 22, "Smoothing :           ", " [0136] = %-22.22s"),
    FONAR_SETTER(334, FIELD_TEXT, 20, "Receiving Coil :      ", " [014C] = %-20.20s",
                 Set_Pilot_Coil, "ima->g4.mr.receiving_coil", nullptr),
};

const Field_Row Index_Rows[] = {
    FIELD_TEXT_AT(18, 5, "Software Version:       ", " %-5.5s", Kept_Trimmed,
                  g4.software_version),
};

// ---- orientation -----------------------------------------------------------------------------

// A direction's components: 0, then 1, B and S (the larger and the smaller of the angle's sine
// and cosine), negative for their opposites.
enum Component : int8_t { ZERO = 0, ONE = 1, BIG = 2, SMALL = 3 };

struct Label_Direction {
  const char* label;  // two characters compared, or one: its first only
  int8_t x, y, z;
};

const Label_Direction Top_Labels[] = {
    {"AS", ZERO, BIG, -SMALL}, {"AI", ZERO, BIG, SMALL},  {"PS", ZERO, -BIG, -SMALL},
    {"PI", ZERO, -BIG, SMALL}, {"SA", ZERO, SMALL, -BIG}, {"SP", ZERO, -SMALL, -BIG},
    {"IA", ZERO, SMALL, BIG},  {"IP", ZERO, -SMALL, BIG}, {"A", ZERO, ONE, ZERO},
    {"P", ZERO, -ONE, ZERO},   {"S", ZERO, ZERO, -ONE},   {"I", ZERO, ZERO, ONE},
};

const Label_Direction Left_Labels[] = {
    {"RA", BIG, SMALL, ZERO},  {"RP", BIG, -SMALL, ZERO}, {"LA", -BIG, SMALL, ZERO},
    {"LP", -BIG, -SMALL, ZERO}, {"AR", SMALL, BIG, ZERO}, {"AL", -SMALL, BIG, ZERO},
    {"PR", SMALL, -BIG, ZERO}, {"PL", -SMALL, -BIG, ZERO}, {"R", ONE, ZERO, ZERO},
    {"L", -ONE, ZERO, ZERO},   {"A", ZERO, ONE, ZERO},    {"P", ZERO, -ONE, ZERO},
};

float Component_Value(int8_t code, float big, float small)
{
  const float magnitudes[] = {0.0f, 1.0f, big, small};
  const float value = magnitudes[code < 0 ? -code : code];
  return code < 0 ? -value : value;
}

// The direction of a two-character label: the pairs first, then the first character alone.
template <size_t N>
bool Label_To_Direction(const Label_Direction (&table)[N], const char* label, float big,
                        float small, Vect4* direction)
{
  const Label_Direction* match = nullptr;
  for (const Label_Direction& entry : table)
    if (entry.label[1] != '\0' && entry.label[0] == label[0] && entry.label[1] == label[1]) {
      match = &entry;
      break;
    }
  for (size_t i = 0; match == nullptr && i < N; ++i)
    if (table[i].label[1] == '\0' && table[i].label[0] == label[0])
      match = &table[i];
  if (match == nullptr) {
    Util_Message(Walk.ctx, Msg_Level_Warning, MSG_WARNING_STYLED "Unrecognized orientation (%s)",
                 label);
    return false;
  }
  *direction = {Component_Value(match->x, big, small), Component_Value(match->y, big, small),
                Component_Value(match->z, big, small), 0.0f};
  return true;
}

// The angle of a record's pair that tilts its plane most, each taken modulo 90 degrees.
int Tilt_Degrees(Byte_Order_Mode mode, const unsigned char* record)
{
  const int a1 = std::abs(I16(mode, record, 48) % 90);
  const int a2 = std::abs(I16(mode, record, 50) % 90);
  return a1 > a2 ? a1 : a2;
}

int Fonar_Set_Orientation(HWND ctx, Byte_Order_Mode mode, const unsigned char* record,
                          Brin_Image* series)
{
  const float degree = 0.01745329238474369f;
  const float r = static_cast<float>(Tilt_Degrees(mode, record)) * degree;
  const float s = sinf(r), k = cosf(r);
  const float big = s > k ? s : k, small = s > k ? k : s;
  Util_Message(ctx, MSG_TRACE, STYLE_BLACK "angle: %d, -> %.4f %.4f", static_cast<int>(r / degree),
               static_cast<double>(big), static_cast<double>(small));
  const std::string top = Field_Text(record, 78, 2), left = Field_Text(record, 82, 2);
  if (!Label_To_Direction(Top_Labels, top.c_str(), big, small, &series->g1.dir_v) ||
      !Label_To_Direction(Left_Labels, left.c_str(), big, small, &series->g1.dir_h))
    return 0;
  series->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  return 1;
}

// ---- image and pilot records -----------------------------------------------------------------

// Opens series `next` (a copy of the first record) at the pixels placed so far. The copy takes
// none of the first series' positions, which it replaces by its own, nor its pilot mark.
bool Start_Series(HWND ctx, int next, int16_t a1, int16_t a2)
{
  if (Walk.running > Largest_Offset) {
    Stop_Walk("Series %d would start past 4 GiB of pixel data", next);
    return false;
  }
  Util_Message(ctx, Header_Dump_Level, "---- New series! (#%d) ----", next);
  Brin_Image* first = First();
  Vect4* positions = first->g1.org_vect;
  const uint32_t position_count = first->g1.org_vect_len;
  first->g1.org_vect = nullptr;
  first->g1.org_vect_len = 0;
  const int grown = Brin_Image_Header_Resize_List(Walk.list, next + 1);
  first = First();
  first->g1.org_vect = positions;
  first->g1.org_vect_len = position_count;
  if (grown != next + 1)
    return false;
  Fonar_Last_Angles[0] = a1;
  Fonar_Last_Angles[1] = a2;
  first->next_header_offset = static_cast<uint32_t>(next);
  Brin_Image* series = (*Walk.list)[next];
  series->series_image_count = 0;
  series->file_offset = static_cast<uint32_t>(Walk.running);
  if (next > 0) {
    series->g1.series_num = static_cast<uint32_t>(next) * 100u + first->g1.series_num;
    series->scan_type = static_cast<uint16_t>(series->scan_type & ~SCAN_SCOUT);
  }
  return true;
}

// The fields of a series' first image.
void Read_First_Image(HWND ctx, Byte_Order_Mode mode, const unsigned char* record,
                      Brin_Image* series)
{
  const int16_t x = I16(mode, record, 52), y = I16(mode, record, 54);
  // A width or height below 1 describes no image: the record is refused as one without pixels.
  series->x = static_cast<uint16_t>(x > 0 ? x : 0);
  series->y = static_cast<uint16_t>(y > 0 ? y : 0);
  const float field_of_view = F32(mode, record, 24);
  series->g1.dim.x = series->g1.dim.y = Util_Saturate_Float(field_of_view * 10.0);
  series->g1.thick.z = F32(mode, record, 40);
  series->g1.inc.z = F32(mode, record, 44);
  series->g4.mr.TE = static_cast<float>(I16(mode, record, 56));
  series->g4.mr.TR = static_cast<float>(I16(mode, record, 58));
  Dump_Field(ctx, "Resolution:       ", "%04X = %d x %d", 52 - Tag_Based, x, y);
  Dump_Float(ctx, "Pix Dim (1/x)     ", mode, record, 20);
  Dump_Float(ctx, "FoV: (in cm)      ", mode, record, 24);
  Dump_Float(ctx, "Slice Thickness:  ", mode, record, 40);
  Dump_Float(ctx, "Slice Spacing:    ", mode, record, 44);
  Dump_Field(ctx, "Angles:           ", "%04X = %d, %d", 48 - Tag_Based, I16(mode, record, 48),
             I16(mode, record, 50));
  Dump_Field(ctx, "TE:               ", "%04X = %d", 56 - Tag_Based, I16(mode, record, 56));
  Dump_Field(ctx, "TR:               ", "%04X = %d", 58 - Tag_Based, I16(mode, record, 58));
  Dump_Field(ctx, "Labels:           ", "%04X = Top:%2.2s, Left:%2.2s", 78 - Tag_Based,
             Field_Text(record, 78, 2).c_str(), Field_Text(record, 82, 2).c_str());
  Dump_Float(ctx, "?:                ", mode, record, 86);
  Dump_Float(ctx, "?:                ", mode, record, 90);
  for (size_t at : {94, 98})
    Dump_Field(ctx, "?:                ", "%04X = [%08X] %d %d", static_cast<int>(at) - Tag_Based,
               U32(mode, record, at), I16(mode, record, at), I16(mode, record, at + 2));
  Fonar_Set_Orientation(ctx, mode, record, series);
}

// The pixel bytes of the record (0 for a width or height below 1), or -1 when its handling was
// dropped (a memory failure, or a series the walk cannot hold).
int64_t Fonar_Read_Image_Record(HWND ctx, Byte_Order_Mode mode, const unsigned char* record,
                                Image_Kind kind)
{
  int c = Series_Index();
  uint32_t m = (*Walk.list)[c < 0 ? 0 : c]->series_image_count;
  if (kind == KIND_IMAGE)
    Util_Message(ctx, Header_Dump_Level, "------------ image: %d -------------",
                 I16(mode, record, 16));
  else
    Util_Message(ctx, Header_Dump_Level, "------------ pilot: ---------------");
  Util_Message(ctx, Header_Dump_Level, "ser:%d ima:%d", c, static_cast<int>(m));
  Dump_Field(ctx, "Link to Images:   ", "prev:%08X, next:%08X", U32(Big, record, 8),
             U32(Big, record, 12));
  Dump_Field(ctx, "Image Number:     ", "%04X = %d", 16 - Tag_Based, I16(mode, record, 16));
  const int16_t a1 = I16(mode, record, 48), a2 = I16(mode, record, 50);
  Dump_Field(ctx, "Angles:           ", "%04X = %d, %d", 48 - Tag_Based, a1, a2);

  // The file's first image or pilot record opens a series whatever its angles.
  if (c < 0 || a1 != Fonar_Last_Angles[0] || a2 != Fonar_Last_Angles[1]) {
    if (!Start_Series(ctx, c + 1, a1, a2))
      return -1;
    c += 1;
    m = 0;
  } else if (m >= Most_Images) {
    Stop_Walk("Series %d holds more than %u images", c, Most_Images);
    return -1;
  }
  Brin_Image* series = (*Walk.list)[c];

  const float x = F32(mode, record, 28), y = F32(mode, record, 32), z = F32(mode, record, 36);
  Dump_Field(ctx, "Pos:              ", "%04X = %12.4f  %12.4f  %12.4f ", 28 - Tag_Based,
             static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
  if (kind == KIND_IMAGE) {
    if (!Brin_Image_Resize_Vector(ctx, &series->g1.org_vect, &series->g1.org_vect_len, m + 1,
                                  "ima->g1.org_vect", __FILE__, __LINE__))
      return -1;
    series->g1.org_vect[m] = {x, -y, z, 0.0f};
  } else {
    series->g1.org.x = x;
    series->g1.org.y = -y;
    series->g1.org.z = z;
  }
  Dump_Field(ctx, "Labels:           ", "%04X = Top:%2.2s, Left:%2.2s", 78 - Tag_Based,
             Field_Text(record, 78, 2).c_str(), Field_Text(record, 82, 2).c_str());

  const int16_t width = I16(mode, record, 52), height = I16(mode, record, 54);
  const int64_t n = width < 1 || height < 1 ? 0 : int64_t{width} * height * 2;
  series->series_image_count = m + 1;
  series->z = static_cast<uint16_t>(m + 1);
  if (m == 0)
    Read_First_Image(ctx, mode, record, series);
  return n;
}

// ---- record handlers -------------------------------------------------------------------------

struct Record_Tag;
// Each handler is given the record's bytes (Record_Reach of them at least, and the record's
// length plus Index_Tail; those past the header's end read as zeros) in the record's byte order,
// and its length. Image and pilot handlers give the record's pixel bytes, or -1 when its
// handling was dropped; the others 1, or 0 after a memory failure.
typedef int64_t (*Record_Handler)(HWND ctx, const Record_Tag& tag, const Field_Block& record,
                                  uint32_t length);

struct Record_Tag {
  const char* tag;
  Record_Handler handler;
  Image_Kind kind;
  Byte_Order_Mode mode;
  Field_Table rows;  // the fields of a patient or series record, or a pilot's own
};

int64_t Fonar_Read_Index(HWND ctx, const Record_Tag&, const Field_Block& record, uint32_t length)
{
  if (!Field_Rows_Read(ctx, First(), Index_Rows, record, FIELD_DUMP_BLACK_LABEL_BLUE))
    return 0;
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "Available headers are:");
  for (uint64_t at = 52; at < uint64_t{length} + 2 && record.bytes[at] == '!'; at += 20) {
    const unsigned char* entry = record.bytes + at;
    Util_Message(ctx, Header_Dump_Level,
                 STYLE_BLACK " --> %s:  nb:%d  first:%04X last:%04X size:%04X",
                 Field_Text(entry, 0, 20).c_str(), I16(Big, entry, 6), I16(Big, entry, 10),
                 I16(Big, entry, 14), I16(Big, entry, 16));
  }
  return 1;
}

// A patient or series record: its fields reach every record of the list.
int64_t Fonar_Read_Fields(HWND ctx, const Record_Tag& tag, const Field_Block& record, uint32_t)
{
  return Field_Rows_Read_List(ctx, *Walk.list, tag.rows, record, FIELD_DUMP_BLACK_LABEL_BLUE);
}

int64_t Fonar_Read_Image(HWND ctx, const Record_Tag&, const Field_Block& record, uint32_t)
{
  return Fonar_Read_Image_Record(ctx, record.mode, record.bytes, KIND_IMAGE);
}

// A pilot marks its series SCOUT, and reads its own fields into it.
int64_t Fonar_Read_Pilot(HWND ctx, const Record_Tag& tag, const Field_Block& record, uint32_t)
{
  const int64_t n = Fonar_Read_Image_Record(ctx, record.mode, record.bytes, KIND_PILOT);
  if (n < 0)
    return n;
  Brin_Image* series = (*Walk.list)[Series_Index()];
  series->scan_type = static_cast<uint16_t>(series->scan_type | SCAN_SCOUT);
  if (tag.rows.rows != nullptr &&
      !Field_Rows_Read(ctx, series, tag.rows, record, FIELD_DUMP_BLACK_LABEL_BLUE))
    return 0;
  return n;
}

const Record_Tag Record_Tags[] = {
    {"!IND00", Fonar_Read_Index, KIND_OTHER, Big, {}},
    {"!IND01", Fonar_Read_Index, KIND_OTHER, Big, {}},
    {"!PAT00", Fonar_Read_Fields, KIND_OTHER, Big, Patient_00_Rows},
    {"!PAT03", Fonar_Read_Fields, KIND_OTHER, Little, Patient_03_Rows},
    {"!SCN02", Fonar_Read_Fields, KIND_OTHER, Big, Series_02_Rows},
    {"!SCN03", Fonar_Read_Fields, KIND_OTHER, Little, Series_03_Rows},
    {"!SCT02", Fonar_Read_Pilot, KIND_PILOT, Big, Pilot_02_Rows},
    {"!SCT03", Fonar_Read_Pilot, KIND_PILOT, Little, {}},
    {"!IMG02", Fonar_Read_Image, KIND_IMAGE, Big, {}},
    {"!IMG03", Fonar_Read_Image, KIND_IMAGE, Little, {}},
};

// A pilot's pixels come first in the pixel file: its series starts at 0 and every series read
// before it moves behind it.
void Place_Pilot(int64_t n)
{
  const int c = Series_Index();
  if (c < 0)
    return;
  for (int i = 0; i < c; ++i)
    if (uint64_t{(*Walk.list)[i]->file_offset} + static_cast<uint64_t>(n) > Largest_Offset) {
      Stop_Walk("Series %d would start past 4 GiB of pixel data", i);
      return;
    }
  (*Walk.list)[c]->file_offset = 0;
  for (int i = 0; i < c; ++i)
    (*Walk.list)[i]->file_offset += static_cast<uint32_t>(n);
}

// Hands one record to its handler and places the pixels of an image or pilot record.
void Read_Record(HWND ctx, const Field_Block& record, uint32_t length)
{
  const Record_Tag* kind = nullptr;
  for (const Record_Tag& entry : Record_Tags)
    if (memcmp(record.bytes + Tag_At, entry.tag, Tag_Length) == 0)
      kind = &entry;
  if (kind == nullptr) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_STYLED "Unrecognized code: %7.7s\t\t Please contact Brindlecor",
                 Field_Text(record.bytes, Tag_At, 7).c_str());
    return;
  }
  const Field_Block block = {record.bytes, record.size, kind->mode, record.name};
  const int64_t result = kind->handler(ctx, *kind, block, length);
  if (kind->kind == KIND_OTHER)
    return;
  const int64_t n = result > 0 ? result : 0;
  if (kind->kind == KIND_PILOT && !Walk.stopped)
    Place_Pilot(n);
  // A pilot after other series grows the running offset too, so that no series overlaps another.
  Walk.running += static_cast<uint64_t>(n);
  First()->running_data_offset = static_cast<uint32_t>(std::min(Walk.running, Largest_Offset));
}

// The bytes of the record at offset as its handler reads them: reach bytes from the record's
// start in buffer, those past the header's end read as zeros, so that no field of a short record
// or of the header's last one is read outside the header.
const unsigned char* Record_Bytes(const unsigned char* header, uint64_t size, uint64_t offset,
                                  size_t reach, std::vector<unsigned char>* buffer)
{
  buffer->assign(reach, 0);
  if (offset < size)
    memcpy(buffer->data(), header + offset,
           static_cast<size_t>(std::min<uint64_t>(size - offset, reach)));
  return buffer->data();
}

// ---- the entry -------------------------------------------------------------------------------

int Set_Fixed_Values(HWND ctx, Brin_Image* ima)
{
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->modality = BRIN_MODALITY('M', 'R');
  ima->scan_type = SCAN_AXIAL;
  ima->x = ima->y = 256;
  ima->z = ima->t = 1;
  ima->file_offset = 0;
  ima->g2.pix_size = 16;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = Big;
  ima->next_header_offset = UINT32_MAX;  // no series yet
  if (ima->g4.manufacturer != nullptr && ima->g4.manufacturer[0] != '\0')
    return 1;
  return Brin_Image_Set_Text(ctx, &ima->g4.manufacturer, "Fonar", "ima->g4.manufacturer");
}

uint32_t Name_Number(const std::string& text)
{
  return static_cast<uint32_t>(Util_Saturate_Int32(static_cast<double>(Field_Text_Integer(text.c_str()))));
}

// The study and series numbers of a name such as "000017.000005" (study 17, series 5); a name
// without a dot holds the study in its first five characters and the series in 7 to 11.
void Numbers_From_Name(Brin_Image* ima)
{
  const std::string name = ima->name;
  const size_t dot = name.find('.');
  std::string study, series;
  if (dot != std::string::npos) {
    study = name.substr(0, std::min<size_t>(dot, 39));
    series = name.substr(dot + 1, 39);
  } else {
    study = name.substr(0, 5);
    series = name.size() > 6 ? name.substr(6, 5) : "";
  }
  if (!study.empty())
    ima->g1.study_num = Name_Number(study);
  if (!series.empty())
    ima->g1.series_num = Name_Number(series);
  if (ima->g1.series_num == 0)
    ima->g1.series_num = 1;
}

int Read_Header_File(HWND ctx, Brin_Image*** list)
{
  Brin_Image* first = (*list)[0];
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK STYLE_EMPH_ON "----- ----- Fonar \".SI\" Header ----- -----");
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, first, nullptr, MSG_WARNING))
    return 0;
  unsigned char* header = nullptr;
  uint64_t size = in.size;
  if (Conv_Input_Fits_Record(ctx, &in))
    header = Conv_Input_Read_Buffer(ctx, &in, static_cast<size_t>(size), "buf");
  Conv_Input_Close(&in);
  if (header == nullptr)
    return 0;
  Fonar_Read_Header_2(list, ctx, header, size);
  free(header);
  return 1;
}

// Every record reads its pixels from the file named as the header without its extension.
int Point_At_Pixel_File(HWND ctx, Brin_Image** list)
{
  Brin_Image* first = list[0];
  const std::string pixels = std::string(first->path != nullptr ? first->path : "") + first->name;
  if (!File_Exists(pixels.c_str())) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "missing associated pixel data files \"%s\"", pixels.c_str());
    Util_Message(ctx, Msg_Level_Error,
                 "    " STYLE_EMPH_ON "\t\t All files must be in the same directory");
    return 0;
  }
  uint64_t size = 0;
  if (Conv_Input_File_Size(pixels.c_str(), &size))
    first->file_size = static_cast<uint32_t>(std::min(size, Largest_Offset));
  Util_Message(ctx, Header_Dump_Level, "Fonar: Matching Image is in " STYLE_BLUE "%s",
               pixels.c_str());
  for (Brin_Image** entry = list; *entry != nullptr; ++entry)
    if (!Brin_Image_Set_Text(ctx, &(*entry)->file_data, pixels.c_str(), "ima_list[i]->file_data"))
      return 0;
  return 1;
}

}  // namespace

int Fonar_Read_Header_2(Brin_Image*** list, HWND ctx, const unsigned char* header,
                        uint64_t size)
{
  Walk = Fonar_Walk{ctx, list, 0, false};
  Fonar_Last_Angles[0] = Fonar_Last_Angles[1] = -1;
  const char* name = Conv_Input_Record_Name((*list)[0]);
  std::vector<unsigned char> bytes;
  for (uint64_t offset = 0; offset < size && !Walk.stopped;) {
    // Taken unsigned, and refused below its head, so that the walk always moves on.
    const unsigned char* head = Record_Bytes(header, size, offset, Head_Length, &bytes);
    const uint32_t length = static_cast<uint16_t>(Util_Get_Short(Big, head + Length_At));
    if (length < Head_Length) {
      Stop_Walk("Record length %u at offset %llu is shorter than its head", length,
                static_cast<unsigned long long>(offset));
      break;
    }
    const size_t reach = std::max<size_t>(Record_Reach, length + Index_Tail);
    const Field_Block record = {Record_Bytes(header, size, offset, reach, &bytes), reach, Big,
                                name};
    Read_Record(ctx, record, length);
    offset += length;
  }
  return 1;
}

Brin_Image** Fonar_Read_Header(HWND ctx, Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_2, "in Fonar_Read_Header()");
  Brin_Image* first = list[0];
  if (!Set_Fixed_Values(ctx, first))
    return Field_Refuse_List(ctx, list);
  if (first->name == nullptr) {
    Brin_Multi_Part_Note(ctx, FORMAT_FONAR);
    return Field_Refuse_List(ctx, list);
  }
  Numbers_From_Name(first);
  if (!Read_Header_File(ctx, &list) || !Point_At_Pixel_File(ctx, list))
    return Field_Refuse_List(ctx, list);
  return list;
}

void Fonar_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_FONAR, Fonar_Read_Header);
}
