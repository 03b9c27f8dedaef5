// The ADAC reader: every header's directory entries, found in one table of ids (value form, dump
// label, setter), then the study's kind (gated or not, reconstructed or not) laid out as the
// record's nuclear-medicine vectors.
#include "local_ADAC.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// The magic is plain bytes; the directory size, entry ids, addresses and number values in a header
// are decoded with this order. The pixels are described separately, through g2.pix_swap.
constexpr Byte_Order_Mode Big_Endian = 1;
// The magic takes bytes 0 to 5 and the directory size bytes 6 and 7. The directory starts right
// after these ten bytes.
constexpr size_t Head_Size = 10;   // magic, directory size, two bytes not read
// Two bytes of id, one of type, one that is skipped, and two of address. The address counts from
// the start of the header, not from the directory.
constexpr size_t Entry_Size = 6;
constexpr size_t Text_Taken = 79;  // characters of a text value that are kept
constexpr float Default_Voxel = 6.4f;
constexpr int Window_Half_Width = 14;
constexpr int Window_Centre = 140;
constexpr uint8_t Head_First = 0x10;
constexpr uint8_t Feet_First = 0x20;

// The value types of a directory entry.
enum Entry_Type : int8_t { TYPE_STRING = 0, TYPE_SHORT = 1, TYPE_INT = 2, TYPE_FLOAT = 3 };

// What a file's headers leave for the study's layout; cleared at the start of each file.
struct ADAC_Study {
  // A radionuclide entry sets energy, a low R-R value gated, a start angle tomographic and a
  // convolution kernel reconstructed. Entries of any header can set them, and they stay set for
  // the rest of the file. Gated and reconstructed together pick the layout in Lay_Out_Study; the
  // other two switch on parts of Common_Part.
  bool energy, gated, tomographic, reconstructed;  // the four marks
  int64_t counts, counts_sum;      // the first header's counts and the later headers' sum
  int64_t duration, duration_sum;  // frame durations, likewise
  int64_t intervals;               // intervals acquired
  int64_t start_angle, scan_angle;
  int64_t centre;                  // energy-window centre
  int header_index;                // of the dump title
  // This pointer doubles as the test for which header is being read, so it has to be set before
  // the first entry of a header is applied.
  int32_t* header_count;           // the first header's "more headers", NULL in later headers
};
// Setters receive the record but no reader state, so what they must remember between entries goes
// through this one object. Two files therefore cannot be read at the same time.
ADAC_Study Study;

// Several ids mean something different, or are ignored, after the first header. Their setters ask
// this instead of receiving the header's number.
bool First_Header()
{
  return Study.header_count != nullptr;
}

// One entry's value as the file gives it.
struct Entry {
  // The id selects the row in ADAC_Ids, while the type says how the bytes are stored. The two are
  // independent in the file, and Value_For reconciles them.
  uint16_t id;
  int8_t type;
  char text[Text_Taken + 1];
  int64_t integer;
  float real;
};

// ---- setters ------------------------------------------------------------------------------

int Set_Text_Once(HWND ctx, char** field, const char* text, const char* var)
{
  // The first value wins and a repeat counts as success, so a later header that carries the same
  // id neither replaces the text nor refuses the file.
  if (*field != nullptr)
    return 1;
  return Brin_Image_Set_Text(ctx, field, text, var);
}

// One entry supplies three texts, and each is kept if already set. A failure to store one stops
// the chain and refuses the file.
int Set_Description(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  return Set_Text_Once(ctx, &ima->g1.study_ID, v.text, "ima->g1.study_ID") &&
         Set_Text_Once(ctx, &ima->g1.study_comment, v.text, "ima->g1.study_comment") &&
         Set_Text_Once(ctx, &ima->g1.series_comment, v.text, "ima->g1.series_comment");
}

// Any other text leaves the modality as it stands, which is 'OT' from ADAC_Read_Header unless an
// earlier entry changed it.
int Set_Modality(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  if (strcmp(v.text, "NM") == 0)
    ima->modality = BRIN_MODALITY('N', 'M');
  return 1;
}

// This writes the same field as Set_Modality, without a check for an earlier value. When a file
// has both "NM" and "SP", the entry that is applied last decides.
int Set_Image_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  if (strcmp(v.text, "SP") == 0)
    ima->modality = BRIN_MODALITY('S', 'C');
  return 1;
}

int Set_Image_ID(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  // This text marks a result file without an image. The 0 returned here travels through
  // Apply_Entry, ADAC_Read_Header_2 and Next_Header to Read_Study, and the whole file is refused.
  if (strcmp(v.text, "AutoQUANT Result") == 0) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Not an image file (%s)", v.text);
    return 0;
  }
  return Set_Text_Once(ctx, &ima->g1.image_comment, v.text, "ima->g1.image_comment") &&
         Set_Text_Once(ctx, &ima->g4.scan_protocol, v.text, "ima->g4.scan_protocol");
}

int Set_Radionuclide(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  // The mark makes Common_Part write the energy window, which takes its name from the text stored
  // here.
  Study.energy = true;
  return Set_Text_Once(ctx, &ima->g4.nm.radionuclide.original_name, v.text,
                       "ima->g4.nm.radionuclide.original_name");
}

int Set_Position(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  // Any text other than "SUPINE" is taken as prone. The rotation is overwritten by a later entry,
  // while the two texts keep their first value. A rotation of 1 also makes Common_Part turn the
  // start angle back by 90 degrees.
  const bool supine = strcmp(v.text, "SUPINE") == 0;
  ima->g3.patient_rotation = supine ? 1 : 2;
  Brin_Image_NM& nm = ima->g4.nm;
  return Set_Text_Once(ctx, &nm.patient_orientation.original_name, "recumbent",
                       "ima->g4.nm.patient_orientation.original_name") &&
         Set_Text_Once(ctx, &nm.patient_orientation_modif.original_name,
                       supine ? "supine" : "prone",
                       "ima->g4.nm.patient_orientation_modif.original_name");
}

// An unknown letter is accepted and changes nothing. The orientation stored here later decides the
// sign of dir_v in Set_Rotation and the rotation direction in Common_Part.
int Set_Entry(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  uint8_t orientation = 0;
  const char* text = nullptr;
  if (strcmp(v.text, "H") == 0) {
    orientation = Head_First;
    text = "head-first";
  } else if (strcmp(v.text, "F") == 0) {
    orientation = Feet_First;
    text = "feet-first";
  } else {
    return 1;
  }
  ima->g3.patient_orientation = orientation;
  return Set_Text_Once(ctx, &ima->g4.nm.patient_gantry_relationship.original_name, text,
                       "ima->g4.nm.patient_gantry_relationship.original_name");
}

// x, y, z and t are 16-bit fields: a value they cannot hold (a zero z would later divide the
// scan angle) refuses the file instead of wrapping.
int Take_Resolution(HWND ctx, uint16_t* field, const char* name, int64_t value)
{
  // A zero stored as an integer is skipped before any setter runs, but a text or float entry under
  // a resolution id arrives as 0 and is refused here.
  if (value < 1 || value > UINT16_MAX) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Invalid %s resolution (%" PRId64 ")",
                 name, value);
    return 0;
  }
  *field = static_cast<uint16_t>(value);
  return 1;
}

int Set_X(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  return Take_Resolution(ctx, &ima->x, "x", v.integer);
}

int Set_Y(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  return Take_Resolution(ctx, &ima->y, "y", v.integer);
}

int Set_Z_Or_T(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  // The same id, 0x29, gives z in the first header and t in the later ones. Settle_Dimensions
  // relies on this split when it works out a gated study, and Label_Of follows it for the dump.
  if (First_Header())
    return Take_Resolution(ctx, &ima->z, "z", v.integer);
  return Take_Resolution(ctx, &ima->t, "t", v.integer);
}

int Set_Counts(HWND, Brin_Image*, const Field_Row&, const Field_Value& v)
{
  // Saturating each value to 32 bits keeps the 64-bit sum far from overflow: 65535 headers of 88
  // entries at about 2^31 come to roughly 1.2 x 10^16.
  const int64_t counts = Util_Saturate_Int32(v.real);  // NaN as 0
  if (First_Header())
    Study.counts = counts;
  else
    Study.counts_sum += counts;
  return 1;
}

int Set_Duration(HWND, Brin_Image*, const Field_Row&, const Field_Value& v)
{
  if (First_Header())
    Study.duration = v.integer;
  else
    Study.duration_sum += v.integer;
  return 1;
}

// An R-R value: the intervals become at least one, and the vector as many entries, the first
// holding the value.
int Set_RR_Value(HWND ctx, Brin_Image* ima, int32_t** vector, uint32_t* length, int64_t value,
                 const char* var)
{
  Brin_Image_NM& nm = ima->g4.nm;
  // A count above zero is also what makes Common_Part write frame_time, so one R-R entry has that
  // effect even in a study that is not gated.
  nm.nb_RR_intervals = std::max<uint16_t>(nm.nb_RR_intervals, 1);
  if (!Brin_Image_Alloc_Vector(ctx, vector, length, nm.nb_RR_intervals, var))
    return 0;
  (*vector)[0] = static_cast<int32_t>(value);
  return 1;
}

int Set_Nominal(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& v)
{
  Brin_Image_NM& nm = ima->g4.nm;
  return Set_RR_Value(ctx, ima, &nm.nominal_interval, &nm.nominal_interval_len, v.integer,
                      row.var);
}

int Set_Low_RR(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& v)
{
  // Of the three R-R ids this one alone marks the study as gated. A low value stored as the number
  // 0 is skipped by Read_Entry_Value and leaves the mark unset.
  Study.gated = true;
  Brin_Image_NM& nm = ima->g4.nm;
  return Set_RR_Value(ctx, ima, &nm.low_RR_value, &nm.low_RR_value_len, v.integer, row.var);
}

int Set_High_RR(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& v)
{
  Brin_Image_NM& nm = ima->g4.nm;
  return Set_RR_Value(ctx, ima, &nm.high_RR_value, &nm.high_RR_value_len, v.integer, row.var);
}

int Set_Start_Angle(HWND, Brin_Image*, const Field_Row&, const Field_Value& v)
{
  // Any header can mark the study as tomographic, but the angle itself is taken from the first
  // header.
  Study.tomographic = true;
  if (First_Header())
    Study.start_angle = v.integer;
  return 1;
}

int Set_Kernel(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  Study.reconstructed = true;
  return Set_Text_Once(ctx, &ima->g4.convolution_kernel, v.text, "ima->g4.convolution_kernel");
}

// A series character: a digit, or 'a' for 10 and on.
int64_t Series_Digit(char c)
{
  // 0x57 is 'a' - 10, so 'a' gives 10 and 'b' gives 11.
  return c >= '0' && c <= '9' ? c - '0' : c - 0x57;
}

int Set_Series(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  if (v.text[0] == '\0')
    return 1;  // a number entry gives the text id no text: no characters to read
  // Two characters are read as a number in base 34, plus one: "12" gives 34 x 1 + 2 + 1 = 37, and
  // "1a" gives 34 + 10 + 1 = 45.
  const int64_t number = 34 * Series_Digit(v.text[0]) + Series_Digit(v.text[1]) + 1;
  ima->g1.series_num = static_cast<uint32_t>(number);
  return 1;
}

// The header count H, which the file describes at most 65535 of: it becomes z or t.
int Set_More_Headers(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& v)
{
  // In a later header there is no counter to write to, so the entry is passed over before its
  // value is even checked.
  if (!First_Header())
    return 1;
  // The upper limit lets Settle_Dimensions store the count in the 16-bit z or t without losing
  // bits.
  if (v.integer < 0 || v.integer > UINT16_MAX) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Invalid header count (%" PRId64 ")",
                 v.integer);
    return 0;
  }
  *Study.header_count = static_cast<int32_t>(v.integer);
  return 1;
}

// ---- the ids --------------------------------------------------------------------------------

// The rows are found by the entry's id; the type column is the form its value is taken in.
// An entry kept in the reader's own state by the statement given, over the value v.
#define ADAC_STATE(id, form, label, ...)                                     \
  FIELD_ID_SET(                                                              \
      id, form, label, nullptr,                                              \
      [](HWND, Brin_Image*, const Field_Row&, const Field_Value& v) -> int { \
        __VA_ARGS__;                                                         \
        return 1;                                                            \
      },                                                                     \
      nullptr)

constexpr uint8_t Text = FIELD_TEXT;
constexpr uint8_t Integer = FIELD_I32;
constexpr uint8_t Real = FIELD_IEEE;
constexpr uint8_t Once = FIELD_UNSET_ONLY;

// A row without a setter, such as 0x09 or 0x0C, still gives its entry a label in the dump. The
// energy centre and the intervals acquired are overwritten by whichever header gives them last,
// while the scan angle is taken from the first header.
const Field_Row ADAC_Ids[] = {
    FIELD_ID(0x01, Text, "patient name", nullptr, Once, g3.patient_name),
    FIELD_ID(0x02, Text, "patient ID", nullptr, Once, g3.patient_ID),
    FIELD_ID_SET(0x03, Text, "patient sex", nullptr, Field_Set_Sex, nullptr),
    FIELD_ID(0x04, Integer, "patient age", nullptr, FIELD_OVERWRITE, g3.age_years),
    FIELD_ID(0x06, Integer, "patient weight", nullptr, FIELD_OVERWRITE, g3.patient_weight),
    FIELD_ID_DATE(0x07, "yyyymmdd", "series date", nullptr, FIELD_OVERWRITE, g1.series_date),
    FIELD_ID_DATE(0x08, "hh:mm:ss", "series time", nullptr, FIELD_OVERWRITE, g1.series_time),
    FIELD_ID_SET(0x09, FIELD_NONE, "study name", nullptr, nullptr, nullptr),
    FIELD_ID_SET(0x0A, Text, "study/series desc", nullptr, Set_Description, nullptr),
    FIELD_ID(0x0B, Text, "ref. physician name", nullptr, Once, g3.referring_physician),
    FIELD_ID_SET(0x0C, FIELD_NONE, "physician of record", nullptr, nullptr, nullptr),
    FIELD_ID_SET(0x0D, Text, "modality ?", nullptr, Set_Modality, nullptr),
    FIELD_ID(0x0E, Text, "hosp. name", nullptr, Once, g3.hospital_name),
    FIELD_ID_DATE(0x10, "hh:mm:ss", "study time", nullptr, FIELD_OVERWRITE, g1.study_time),
    FIELD_ID_SET(0x11, Text, "image type", nullptr, Set_Image_Type, nullptr),
    FIELD_ID_SET(0x12, Text, "image ID", nullptr, Set_Image_ID, nullptr),
    FIELD_ID(0x13, Text, "model name", nullptr, Once, g4.model),
    FIELD_ID(0x15, Text, "colimator grid name", nullptr, Once, g4.collimator_name),
    FIELD_ID(0x16, Text, "software version", nullptr, Once, g4.software_version),
    FIELD_ID_SET(0x17, Text, "radionuclide", nullptr, Set_Radionuclide, nullptr),
    ADAC_STATE(0x1C, Integer, "energy window cent ?", Study.centre = v.integer),
    FIELD_ID_SET(0x24, Text, "patient pos", nullptr, Set_Position, nullptr),
    FIELD_ID_SET(0x27, Integer, "x resolution", nullptr, Set_X, nullptr),
    FIELD_ID_SET(0x28, Integer, "y resolution", nullptr, Set_Y, nullptr),
    FIELD_ID_SET(0x29, Integer, "z resolution", nullptr, Set_Z_Or_T, nullptr),
    FIELD_ID_SET(0x2D, Real, "counts accumulated", nullptr, Set_Counts, nullptr),
    FIELD_ID_SET(0x2E, Integer, "frame duration", nullptr, Set_Duration, nullptr),
    FIELD_ID_SET(0x32, Integer, "nominal interval *", nullptr, Set_Nominal,
                 "ima->g4.nm.nominal_interval"),
    ADAC_STATE(0x34, Integer, "interval acquired *", Study.intervals = v.integer),
    FIELD_ID_SET(0x39, Integer, "start angle", nullptr, Set_Start_Angle, nullptr),
    ADAC_STATE(0x3A, Integer, "scan angle", if (First_Header()) Study.scan_angle = v.integer),
    FIELD_ID_SET(0x46, Text, "convolution kernel", nullptr, Set_Kernel, nullptr),
    FIELD_ID_SET(0x53, Text, "series num", nullptr, Set_Series, nullptr),
    FIELD_ID_SET(0x56, Integer, "more headers", nullptr, Set_More_Headers, nullptr),
    FIELD_ID_DATE(0x6D, "yyyymmdd", "patient DoB", nullptr, FIELD_OVERWRITE, g3.patient_birth_date),
    FIELD_ID_SET(0x6E, Text, "patient pos", nullptr, Set_Entry, nullptr),
    FIELD_ID_SET(0x70, Integer, "Low  R-R Value", nullptr, Set_Low_RR, "ima->g4.nm.low_RR_value"),
    FIELD_ID_SET(0x71, Integer, "High  R-R Value", nullptr, Set_High_RR,
                 "ima->g4.nm.high_RR_value"),
};

const char* Label_Of(const Field_Row* row)
{
  // An id that is not in the table is still dumped, under this label.
  if (row == nullptr)
    return "?";
  // For this table the row's offset holds the entry id. A row has room for one label, so the
  // second meaning of 0x29 is supplied here, matching Set_Z_Or_T.
  if (row->offset == 0x29 && !First_Header())
    return "t resolution";
  return row->label;
}

// ---- one header -----------------------------------------------------------------------------

// The header's size from its directory size N, 0 for an N that no header has.
uint32_t Header_Size(uint16_t entries)
{
  // Each size has room for its directory: 88 entries end at 10 + 6 x 88 = 538, well inside 2048.
  // Apply_Entry reads directory entries without a bounds check on the strength of this. The
  // largest size also equals the buffer in ADAC_Read_Header_2, so a larger one here needs a larger
  // buffer there.
  switch (entries) {
    case 10:
      return 128;
    case 65:
      return 1664;
    case 88:
      return 2048;
    default:
      return 0;
  }
}

// Reads the value an entry points to. False when the entry is skipped: a value that is empty
// or zero, or one that does not lie wholly inside the header (an address past its end, a text
// without its NUL).
bool Read_Entry_Value(const unsigned char* header, size_t size, uint16_t address, Entry* e)
{
  e->text[0] = '\0';
  e->integer = 0;
  e->real = 0.0f;
  const size_t widths[] = {1, 2, 4, 4};  // a text needs at least its NUL
  // This test has to come before widths is indexed: the type is a raw byte of the file, and 0xFF,
  // for example, becomes -1.
  if (e->type < TYPE_STRING || e->type > TYPE_FLOAT)
    return true;  // handed over as 0 and an empty text
  // The sum is made in size_t, so a high address cannot wrap. In a 128-byte header a four-byte
  // value at 124 just fits, and one at 125 is skipped.
  if (address + widths[e->type] > size)
    return false;
  const unsigned char* at = header + address;
  switch (e->type) {
    case TYPE_STRING: {
      // The search stops at the end of the header, so a text that is not terminated cannot lead
      // the read beyond it. The check above leaves at least one byte to search.
      const void* end = memchr(at, 0, size - address);
      if (end == nullptr)
        return false;
      // A longer text is cut to 79 characters, which leaves the last byte of e->text for the NUL.
      size_t length = std::min<size_t>(static_cast<const unsigned char*>(end) - at, Text_Taken);
      memcpy(e->text, at, length);
      e->text[length] = '\0';
      return length > 0;
    }
    case TYPE_SHORT:
      e->integer = Util_Get_Short(Big_Endian, at);
      return e->integer != 0;
    case TYPE_INT:
      e->integer = Util_Get_Long(Big_Endian, at);
      return e->integer != 0;
    default:
      e->real = Util_Get_Float(Big_Endian, at);
      // A NaN differs from zero and is therefore passed on; Set_Counts is where it becomes 0.
      return e->real != 0.0f;
  }
}

// The value in the form the id's row takes: an integer id reading a float gets 0, a float id
// reading an integer 0.0, a text id reading a number an empty text.
Field_Value Value_For(const Field_Row& row, const Entry& e)
{
  // The value starts as zero with an empty text, and a part is filled in only where the row's form
  // and the stored type agree. A mismatch thus reaches the setter as a zero or an empty text, not
  // as an error.
  Field_Value v = {};
  v.text = "";
  if (row.type == FIELD_TEXT && e.type == TYPE_STRING)
    v.text = e.text;
  if (row.type == FIELD_I32 && (e.type == TYPE_SHORT || e.type == TYPE_INT))
    v.integer = e.integer;
  // An integer row offers its number as a double too, so both number members agree for it.
  if (row.type == FIELD_I32)
    v.real = static_cast<double>(v.integer);
  if (row.type == FIELD_IEEE && e.type == TYPE_FLOAT)
    v.real = e.real;
  // Emptiness is judged by the text alone, so it is also true for number values and says nothing
  // about them.
  v.empty = v.text[0] == '\0';
  return v;
}

// The type indexes Type_Names directly, so the caller must have checked that it lies between
// TYPE_STRING and TYPE_FLOAT. The buffer holds the longest text with its two quotes and the NUL:
// 79 + 3 = 82 of 87 bytes.
void Dump_Entry(HWND ctx, const Field_Row* row, const Entry& e)
{
  static const char* const Type_Names[] = {"(string)", "(short) ", "(int)   ", "(float) "};
  char value[Text_Taken + 8];
  if (e.type == TYPE_STRING)
    snprintf(value, sizeof value, "\"%s\"", e.text);
  else if (e.type == TYPE_FLOAT)
    snprintf(value, sizeof value, "%.4f", static_cast<double>(e.real));
  else
    snprintf(value, sizeof value, "%" PRId64, e.integer);
  Util_Message(ctx, Header_Dump_Level, STYLE_BLUE "%20s" STYLE_BLACK " %04X " STYLE_GREEN
               "%s" STYLE_BLACK " = %s", Label_Of(row), e.id, Type_Names[e.type], value);
}

// Decodes, applies and dumps entry k of the directory. 1, or 0 when its setter refused.
int Apply_Entry(HWND ctx, Brin_Image* ima, const unsigned char* header, size_t size, int k)
{
  // Entry 2, for example, starts at 10 + 6 x 2 = 22. The byte at offset 3 of an entry is not used.
  const unsigned char* at = header + Head_Size + Entry_Size * static_cast<size_t>(k);
  Entry e;
  e.id = static_cast<uint16_t>(Util_Get_Short(Big_Endian, at));
  e.type = static_cast<int8_t>(at[2]);
  const uint16_t address = static_cast<uint16_t>(Util_Get_Short(Big_Endian, at + 4));
  Util_Message(ctx, MSG_TRACE_1, "[%2d] id:%04X type:%d add:%04X", k, e.id, e.type, address);
  // A skipped entry counts as success: its setter does not run, it is not dumped, and the reading
  // goes on with the next one.
  if (!Read_Entry_Value(header, size, address, &e))
    return 1;
  const Field_Row* row = Field_Find_Id(ADAC_Ids, e.id);
  // The setter runs before the dump, so an entry that refuses the file is not listed. Unknown ids
  // and rows without a setter fall through to the dump.
  if (row != nullptr && row->store != nullptr && !row->store(ctx, ima, *row, Value_For(*row, e)))
    return 0;
  // An entry of unknown type has already gone to its setter as zero or empty text, but there is no
  // type name to print it with.
  if (e.type >= TYPE_STRING && e.type <= TYPE_FLOAT)
    Dump_Entry(ctx, row, e);
  return 1;
}

// ---- the study ------------------------------------------------------------------------------

// z and t of the study's kind (gated studies count frames in their later headers); n = t x z.
void Settle_Dimensions(Brin_Image* ima, int32_t headers)
{
  if (!Study.gated)
    return;
  // z is still 1 when the first header gave no other value. The frames per header, read as t, then
  // become z, and the header count becomes t: t = 64 with 8 headers ends as z = 64, t = 8. z must
  // be taken from t before t is overwritten.
  if (ima->z == 1) {
    ima->z = ima->t;
    ima->t = static_cast<uint16_t>(headers);
  } else if (!Study.reconstructed && headers > 1) {
    // Here t keeps the later headers' value and the header count replaces z: 64 headers with t =
    // 16 give z = 64, t = 16. A reconstructed study whose z is above 1 keeps both values as read.
    ima->z = static_cast<uint16_t>(headers);
  }
}

// One vector of n 16-bit entries, each what value gives for its index.
template <typename Fill>
int Fill_U16(HWND ctx, uint16_t** vector, uint32_t* length, uint32_t n, const char* var,
             Fill value)
{
  if (!Brin_Image_Alloc_Vector(ctx, vector, length, n, var))
    return 0;
  for (uint32_t i = 0; i < n; ++i)
    (*vector)[i] = static_cast<uint16_t>(value(i));
  return 1;
}

// These texts are stored without the first-value rule, since they follow from the study's kind and
// not from an entry.
int Set_Kind_Texts(HWND ctx, Brin_Image* ima, const char* type_3)
{
  Brin_Image_NM& nm = ima->g4.nm;
  return Brin_Image_Set_Text(ctx, &nm.image_type_3, type_3, "ima->g4.nm.image_type_3") &&
         Brin_Image_Set_Text(ctx, &nm.image_type_4, "EMISSION", "ima->g4.nm.image_type_4");
}

// The gated studies' intervals: one entry of intervals acquired, and t frame times of the
// intervals times the first header's frame duration.
int Set_Intervals(HWND ctx, Brin_Image* ima)
{
  Brin_Image_NM& nm = ima->g4.nm;
  if (!Brin_Image_Alloc_Vector(ctx, &nm.interval_acquired, &nm.interval_acquired_len, 1,
                               "ima->g4.nm.interval_acquired"))
    return 0;
  // Without an "interval acquired" entry the count is 0, and the frame times below become 0 as
  // well.
  nm.interval_acquired[0] = Util_Saturate_To<int32_t>(static_cast<double>(Study.intervals));
  if (!Brin_Image_Alloc_Vector(ctx, &nm.time_slot_time, &nm.time_slot_time_len, ima->t,
                               "ima->g4.nm.time_slot_time"))
    return 0;
  // Both factors come from 32-bit entries: their product fits 64 bits.
  const float time = static_cast<float>(Study.intervals * Study.duration);
  std::fill_n(nm.time_slot_time, ima->t, time);
  return 1;
}

// Slices run fastest and time slots slowest. With z = 64, index 70 is time slot 70 / 64 + 1 = 2
// and slice 70 % 64 + 1 = 7. The division needs z to be at least 1, which Read_Study and
// Take_Resolution ensure.
int Gated_Reconstructed(HWND ctx, Brin_Image* ima, uint32_t n)
{
  Brin_Image_NM& nm = ima->g4.nm;
  const uint32_t z = ima->z;
  if (!Set_Kind_Texts(ctx, ima, "RECON GATED TOMO") ||
      !Fill_U16(ctx, &nm.RR_interval_vector, &nm.RR_interval_vector_len, n,
                "ima->g4.nm.RR_interval_vector", [](uint32_t) { return 1; }) ||
      !Fill_U16(ctx, &nm.time_slot_vector, &nm.time_slot_vector_len, n,
                "ima->g4.nm.time_slot_vector", [z](uint32_t i) { return i / z + 1; }) ||
      !Fill_U16(ctx, &nm.slice_vector, &nm.slice_vector_len, n, "ima->g4.nm.slice_vector",
                [z](uint32_t i) { return i % z + 1; }))
    return 0;
  ima->g1.thick.z = ima->g1.inc.z = Default_Voxel;
  nm.nb_time_slots = ima->t;
  nm.nb_RR_intervals = 1;
  nm.nb_slices = ima->z;
  return Set_Intervals(ctx, ima);
}

// The order is the reverse of the reconstructed case: time slots run fastest within each angular
// view. With t = 16, index 35 is time slot 35 % 16 + 1 = 4 of view 35 / 16 + 1 = 3. Both stay
// within 16 bits because they cannot exceed t and z.
int Gated(HWND ctx, Brin_Image* ima, uint32_t n)
{
  Brin_Image_NM& nm = ima->g4.nm;
  const uint32_t t = ima->t;
  auto one = [](uint32_t) { return 1; };
  if (!Set_Kind_Texts(ctx, ima, "GATED TOMO") ||
      !Fill_U16(ctx, &nm.energy_window_vector, &nm.energy_window_vector_len, n,
                "ima->g4.nm.energy_window_vector", one) ||
      !Fill_U16(ctx, &nm.detector_vector, &nm.detector_vector_len, n,
                "ima->g4.nm.detector_vector", one) ||
      !Fill_U16(ctx, &nm.rotation_vector, &nm.rotation_vector_len, n,
                "ima->g4.nm.rotation_vector", one) ||
      !Fill_U16(ctx, &nm.RR_interval_vector, &nm.RR_interval_vector_len, n,
                "ima->g4.nm.RR_interval_vector", one) ||
      !Fill_U16(ctx, &nm.time_slot_vector, &nm.time_slot_vector_len, n,
                "ima->g4.nm.time_slot_vector", [t](uint32_t i) { return i % t + 1; }) ||
      !Fill_U16(ctx, &nm.angular_view_vector, &nm.angular_view_vector_len, n,
                "ima->g4.nm.angular_view_vector", [t](uint32_t i) { return i / t + 1; }))
    return 0;
  nm.nb_detectors = nm.nb_energy_windows = nm.nb_rotations = nm.nb_RR_intervals = 1;
  nm.nb_time_slots = ima->t;
  return Set_Intervals(ctx, ima);
}

int Reconstructed(HWND ctx, Brin_Image* ima, uint32_t n)
{
  Brin_Image_NM& nm = ima->g4.nm;
  if (!Set_Kind_Texts(ctx, ima, "RECON TOMO") ||
      !Fill_U16(ctx, &nm.slice_vector, &nm.slice_vector_len, n, "ima->g4.nm.slice_vector",
                [](uint32_t i) { return i + 1; }))
    return 0;
  ima->g1.thick.z = ima->g1.inc.z = Default_Voxel;
  // n is t x z and can exceed what the 16-bit field holds, so the count stops at 65535.
  nm.nb_slices = static_cast<uint16_t>(std::min<uint32_t>(n, UINT16_MAX));
  return 1;
}

// This is the layout when neither the gated nor the reconstructed mark was set, whether or not a
// start angle was seen. Its vectors have z entries, one per angular view, where the other layouts
// use n.
int Plain_Tomo(HWND ctx, Brin_Image* ima)
{
  Brin_Image_NM& nm = ima->g4.nm;
  const uint32_t z = ima->z;
  auto one = [](uint32_t) { return 1; };
  return Set_Kind_Texts(ctx, ima, "TOMO") &&
         Fill_U16(ctx, &nm.energy_window_vector, &nm.energy_window_vector_len, z,
                  "ima->g4.nm.energy_window_vector", one) &&
         Fill_U16(ctx, &nm.detector_vector, &nm.detector_vector_len, z,
                  "ima->g4.nm.detector_vector", one) &&
         Fill_U16(ctx, &nm.rotation_vector, &nm.rotation_vector_len, z,
                  "ima->g4.nm.rotation_vector", one) &&
         Fill_U16(ctx, &nm.angular_view_vector, &nm.angular_view_vector_len, z,
                  "ima->g4.nm.angular_view_vector", [](uint32_t i) { return i + 1; });
}

// A one-entry vector holding value.
template <typename T, typename V>
int One_Entry(HWND ctx, T** vector, uint32_t* length, V value, const char* var)
{
  if (!Brin_Image_Alloc_Vector(ctx, vector, length, 1, var))
    return 0;
  (*vector)[0] = static_cast<T>(value);
  return 1;
}

// Common_Part must have set scan_time and corrected the start angle before this runs, since both
// are read here.
int Set_Rotation(HWND ctx, Brin_Image* ima)
{
  const float a = static_cast<float>(Study.start_angle);
  // The factor is pi / 180, from degrees to radians. A supine study starting at 90 arrives here as
  // 0, which gives the horizontal direction (0, 1, 0).
  const float r = a * 0.0174532924f;
  ima->g1.dir_h = {-std::sin(r), std::cos(r), 0.0f, 0.0f};
  // An orientation that was never given is treated like feet-first and points down the z axis.
  ima->g1.dir_v = {0.0f, 0.0f, ima->g3.patient_orientation == Head_First ? 1.0f : -1.0f, 0.0f};
  Brin_Image_NM& nm = ima->g4.nm;
  nm.nb_rotations = 1;
  return One_Entry(ctx, &nm.start_angle, &nm.start_angle_len, a, "ima->g4.nm.start_angle") &&
         One_Entry(ctx, &nm.scan_arc, &nm.scan_arc_len, static_cast<float>(Study.scan_angle),
                   "ima->g4.nm.scan_arc") &&
         One_Entry(ctx, &nm.frame_duration, &nm.frame_duration_len,
                   Util_Saturate_Int32(ima->g4.scan_time), "ima->g4.nm.frame_duration") &&
         One_Entry(ctx, &nm.angular_step, &nm.angular_step_len,
                   static_cast<float>(Study.scan_angle) / static_cast<float>(ima->z),
                   "ima->g4.nm.angular_step") &&
         One_Entry(ctx, &nm.nb_frame_in_rotation, &nm.nb_frame_in_rotation_len, ima->z,
                   "ima->g4.nm.nb_frame_in_rotation");
}

int Set_Energy_Window(HWND ctx, Brin_Image* ima)
{
  Brin_Image_NM& nm = ima->g4.nm;
  nm.nb_energy_windows = 1;
  const char* name = nm.radionuclide.original_name;
  // The mark alone does not guarantee a usable name, because a number stored under the
  // radionuclide id sets it with an empty text. The limits below are written either way.
  if (name != nullptr && name[0] != '\0') {
    if (!Brin_Image_Alloc_Text_Vector(ctx, &nm.energy_window_name, &nm.energy_window_name_len, 1,
                                      "ima->g4.nm.energy_window_name") ||
        !Brin_Image_Set_Text(ctx, &nm.energy_window_name[0], name,
                             "ima->g4.nm.energy_window_name[0]"))
      return 0;
  }
  // The half width is the same for any centre: the default of 140 gives 126 to 154, and a centre
  // of 75 gives 61 to 89.
  return One_Entry(ctx, &nm.energy_window_lower_limit, &nm.energy_window_lower_limit_len,
                   static_cast<float>(Study.centre - Window_Half_Width),
                   "ima->g4.nm.energy_window_lower_limit") &&
         One_Entry(ctx, &nm.energy_window_upper_limit, &nm.energy_window_upper_limit_len,
                   static_cast<float>(Study.centre + Window_Half_Width),
                   "ima->g4.nm.energy_window_upper_limit");
}

int Common_Part(HWND ctx, Brin_Image* ima)
{
  // This comes first because Set_Rotation derives the frame duration from scan_time.
  ima->g4.scan_time = static_cast<float>(Study.duration);
  if (ima->g3.patient_rotation == 1)
    Study.start_angle -= 90;
  if (Study.tomographic && !Set_Rotation(ctx, ima))
    return 0;
  if (Study.energy && !Set_Energy_Window(ctx, ima))
    return 0;
  Brin_Image_NM& nm = ima->g4.nm;
  // The count comes from an R-R entry or from one of the gated layouts, which is why the layout
  // has to run before this function.
  if (nm.nb_RR_intervals > 0 &&
      !One_Entry(ctx, &nm.frame_time, &nm.frame_time_len, static_cast<float>(Study.duration),
                 "ima->g4.nm.frame_time"))
    return 0;
  // The larger of the two is kept, not their sum, so a total in the first header is not added to
  // the parts in the later ones. A first value of 0 with eight later values of 1000 gives 8000.
  nm.counts = Util_Saturate_To<int32_t>(static_cast<double>(std::max(Study.counts,
                                                                      Study.counts_sum)));
  // The product is made in double because two 16-bit values near 65535 would overflow int when
  // multiplied; it is then limited to the field's range.
  ima->g1.nb_images_acq = Util_Saturate_To<uint16_t>(static_cast<double>(ima->t) * ima->z);
  ima->g4.rotation_dir = ima->g3.patient_orientation == Head_First ? 1 : 2;
  return 1;
}

int Lay_Out_Study(HWND ctx, Brin_Image* ima, uint32_t n)
{
  int laid;
  if (Study.gated && Study.reconstructed)
    laid = Gated_Reconstructed(ctx, ima, n);
  else if (Study.gated)
    laid = Gated(ctx, ima, n);
  else if (Study.reconstructed)
    laid = Reconstructed(ctx, ima, n);
  else
    laid = Plain_Tomo(ctx, ima);
  // A layout that failed skips the common part, and the 0 returned refuses the file.
  return laid && Common_Part(ctx, ima);
}

// Reads the next header at offset, and moves the cursor after it: the new offset, or 0.
uint64_t Next_Header(HWND ctx, Brin_Image* ima, Conv_Input* in, int32_t* count, uint64_t offset)
{
  // The count pointer tells the setters which header this is: non-null for the first, null for a
  // later one. Since a valid header has at least 128 bytes, a returned offset of 0 can stand for
  // failure.
  const uint32_t size = ADAC_Read_Header_2(count, in, ctx, ima);
  if (size == 0 || !Conv_Input_Seek(ctx, in, offset + size))
    return 0;
  return offset + size;
}

// The study's pixels must lie in the file: n x x x y of them after the headers. This also
// bounds the vectors sized by n.
int Pixels_Fit(HWND ctx, const Brin_Image* ima, const Conv_Input* in, uint64_t n)
{
  const uint64_t wanted = n * ima->x * ima->y * (ima->g2.pix_size / 8);
  // If the headers reach beyond the file's size, the minimum makes the rest 0 instead of letting
  // the unsigned subtraction wrap.
  const uint64_t held = in->size - std::min<uint64_t>(in->size, ima->file_offset);
  if (wanted <= held)
    return 1;
  // The message prints int values, so larger sizes are shown as INT32_MAX. The comparison above
  // uses the full numbers.
  auto shown = [](uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, INT32_MAX)); };
  Util_Message(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)", shown(held),
               shown(wanted), in->name);
  return 0;
}

int Read_Study(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  // It stays 0 if the first header has no usable "more headers" entry, which is tested once the
  // headers are done.
  int32_t headers = 0;
  uint64_t offset = Next_Header(ctx, ima, in, &headers, 0);
  if (offset == 0)
    return 0;
  const uint32_t first_size = static_cast<uint32_t>(offset);
  ima->file_offset = first_size;
  const uint64_t voxels = uint64_t{ima->x} * ima->y * ima->z;
  // x and y have no default in this reader, so a first header without them can leave the product
  // at 0, and the division below must not be reached.
  if (voxels == 0)
    return 0;
  // One byte per voxel when the pixels after the first header fill x * y * z bytes once.
  if ((in->size - first_size) / voxels == 1) {
    ima->g2.pix_size = 8;
    ima->g2.pix_swap = 0;
  }
  // The count is of headers that follow the first, except that 1 means none follow: a count of 8
  // reads eight more.
  for (int32_t h = 0; headers > 1 && h < headers; ++h) {
    ++Study.header_index;
    offset = Next_Header(ctx, ima, in, nullptr, offset);
    if (offset == 0)
      return 0;
  }
  // The pixels start after the last header read, so the offset set for the first header is
  // replaced. Pixels_Fit depends on this value.
  ima->file_offset = static_cast<uint32_t>(offset);
  if (headers == 0)
    return 0;  // no "more headers": no record
  // The dimensions must be settled before n is formed, because t and z can both change here.
  Settle_Dimensions(ima, headers);
  const uint64_t n = uint64_t{ima->t} * ima->z;
  if (!Pixels_Fit(ctx, ima, in, n))
    return 0;
  // n fits 32 bits, as the largest product of two 16-bit values is 4294836225.
  return Lay_Out_Study(ctx, ima, static_cast<uint32_t>(n));
}

}  // namespace

uint32_t ADAC_Read_Header_2(int32_t* header_count, Conv_Input* in, HWND ctx, Brin_Image* ima)
{
  // Set before any entry is applied, because First_Header reads it. The input's cursor must stand
  // at the start of a header when this is called.
  Study.header_count = header_count;
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK STYLE_EMPH_ON "------ ------ ADAC header[%d] ------ ------" STYLE_BLUE,
               Study.header_index);
  unsigned char header[2048];
  // The size of the header is known only from its directory size, so the first ten bytes are read
  // alone and the remainder follows once the size has been accepted.
  if (!Conv_Input_Read(ctx, in, header, Head_Size))
    return 0;
  if (memcmp(header, "adac01", 6) != 0) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Reading header (str=%6.6s)", header);
    return 0;
  }
  const uint16_t entries = static_cast<uint16_t>(Util_Get_Short(Big_Endian, header + 6));
  const uint32_t size = Header_Size(entries);
  if (size == 0) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Unkown header type (0x%02X)", entries);
    return 0;
  }
  if (!Conv_Input_Read(ctx, in, header + Head_Size, size - Head_Size))
    return 0;
  // Entries are applied in directory order, which matters for ids whose later value overwrites an
  // earlier one. The first refusal ends the reading.
  for (int k = 0; k < entries; ++k)
    if (!Apply_Entry(ctx, ima, header, size, k))
      return 0;
  return size;
}

Brin_Image** ADAC_Read_Header(HWND ctx, Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_2, "in ADAC_Read_Header()");
  Brin_Image* ima = list[0];
  ima->g2.pix_size = 16;
  ima->g2.pix_swap = 1;
  // A dimension the file does not give counts as one. Settle_Dimensions also uses z == 1 to
  // recognise a gated study whose first header gave no z.
  ima->z = ima->t = 1;
  ima->modality = BRIN_MODALITY('O', 'T');
  ima->g1.thick.x = ima->g1.thick.y = Default_Voxel;
  ima->g4.nm.nb_energy_windows = 1;
  ima->g4.nm.nb_detectors = 1;
  // The marks and sums of the file read before must not reach this one. The window centre is set
  // afterwards, since the clearing would reset it to 0.
  Study = ADAC_Study{};
  Study.centre = Window_Centre;
  // Read_Study does the actual reading, on the input that Conv_Input_With_Record hands it. If it
  // or either text fails, the result is whatever Field_Refuse_List returns in place of the list.
  if (!Brin_Image_Set_Text(ctx, &ima->g4.manufacturer, "ADAC", "ima->g4.manufacturer") ||
      !Brin_Image_Set_Text(ctx, &ima->g4.detector_motion, "STEP AND SHOOT",
                           "ima->g4.detector_motion") ||
      !Conv_Input_With_Record(ctx, ima, Read_Study))
    return Field_Refuse_List(ctx, list);
  return list;
}

void ADAC_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_ADAC, ADAC_Read_Header);
}
