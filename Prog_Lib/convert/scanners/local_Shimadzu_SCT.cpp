// Shimadzu SCT-5000 images: the header's texts and numbers as one field table, and the row
// records of the pixels decoded from the last row up.
#include "local_Shimadzu_SCT.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image_bounds.h"
#include "conv_input.h"
#include "conv_time_fct.h"
#include "local_Ge_Signa_5_image.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Reads a CT image in two separately registered steps. The header step runs one table over a
// fixed-size block, where small setters turn texts and codes into fields of the image record, and
// then describes the pixels as they will be after decoding. The image step relies on what the
// header step left in the record, above all the matrix and file_offset. It pulls big-endian words
// through a read-ahead buffer, gathers them up to a separator and has SCT_Uncompress expand each
// gathered record into one row, starting at row 511 and moving up.
constexpr Byte_Order_Mode Big_Endian = 1;
// The pixel data: rows of at most 512 columns, filled from row 511 up, between separators.
constexpr uint16_t Separator = 0x8080;
constexpr uint16_t Empty_Row = 0xFFFF;
constexpr int First_Row = 511;
constexpr int Row_Columns = 512;
constexpr int16_t Fill_Value = -2000;
constexpr int8_t Run_End = -128;

const Field_Dump Dump = {STYLE_BLACK, " " STYLE_BLUE, 20};

// Lets a setter read header numbers other than its own row's value. The offset counts from the
// start of the block and must lie inside it, as no bound is tested here. The cast makes the 16
// bits signed.
int16_t I16_At(const Field_Value& value, size_t offset)
{
  return static_cast<int16_t>(Util_Get_Short(Big_Endian, value.block->bytes + offset));
}

// The text at offset of the header, up to its NUL and at most width characters.
std::string Text_At(const Field_Value& value, size_t offset, size_t width)
{
  // A text that fills its whole field has no NUL, so the search for one stops at width and does
  // not run into the next field.
  const char* text = reinterpret_cast<const char*>(value.block->bytes + offset);
  return std::string(text, strnlen(text, width));
}

// A row's own dump line showing text.
void Dump_Own_Line(HWND ctx, const Field_Row& row, const Field_Value& value, const std::string& text)
{
  // Works on a copy so that the caller's value keeps its own text. The copy points into the string
  // passed in, which has to live only until the line is written.
  Field_Value shown = value;
  shown.text = text.c_str();
  Field_Dump_Line(ctx, *value.dump, row.label, "%s", shown);
}

void Warn_Bad(HWND ctx, const char* field, int64_t value)
{
  Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Bad \"%s\": (val=%d)", field,
               static_cast<int>(value));
}

// ---- texts -----------------------------------------------------------------------------------

// A letter and the age on either side of a slash: "M/045" or "45/F".
int Store_Sex_Age(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The place of the slash decides the form. "M/045" has it at index 1: the sex is 'M' and the age
  // is read from "045". "45/F" has it at index 2: the age is read from "45" and the sex is 'F'.
  // With "45/" the sex becomes 0, and text with the slash anywhere else, such as "100/M", changes
  // neither field.
  const std::string text(value.text);
  if (text.size() > 1 && text[1] == '/') {
    ima->g3.patient_sex = static_cast<uint8_t>(text[0]);
    ima->g3.age_years = static_cast<uint16_t>(Field_Text_Integer(text.c_str() + 2));
  } else if (text.size() > 2 && text[2] == '/') {
    ima->g3.patient_sex = static_cast<uint8_t>(text.size() > 3 ? text[3] : 0);
    ima->g3.age_years = static_cast<uint16_t>(Field_Text_Integer(text.substr(0, 2).c_str()));
  }
  return 1;
}

// Three texts of six bytes printed one after another (the scan date and time as typed).
int Dump_Three_Texts(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // The row has no value of its own, so the pieces are read from the block: for the row at 60 they
  // lie at 60, 66 and 72.
  std::string text;
  for (size_t k = 0; k < 3; ++k)
    text += (k > 0 ? " " : "") + Text_At(value, row.offset + 6 * k, 6);
  Dump_Own_Line(ctx, row, value, text);
  return 1;
}

// The exposure: the number before the first "m" of the first eight characters ("250mAs").
int Store_Tube_Rating(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  std::string text = std::string(value.text).substr(0, 8);
  // "250mAs" has its first 'm' at index 3, which leaves "250". Without an 'm', find gives npos and
  // substr keeps all of the up to eight characters.
  text = text.substr(0, text.find('m'));
  ima->g4.exposure = Util_Saturate_Float(Field_Text_Real(text.c_str()));
  return 1;
}

// The axis code of a direction letter, as a row direction; a column runs the other way.
uint8_t Direction_Code(char letter, bool column)
{
  static const char Letters[] = "RLAPFH";
  // strchr also finds the terminating NUL of Letters, so an empty text has to be ruled out first
  // or it would give a code of 7.
  const char* at = letter != '\0' ? strchr(Letters, letter) : nullptr;
  if (at == nullptr)
    return 0;
  const int k = static_cast<int>(at - Letters);  // the row codes 1 to 6 in this order
  // The letters stand in opposite pairs, so flipping the lowest bit of k picks the partner. 'R'
  // has k = 0 and gives 1 for a row and 2 for a column; 'H' has k = 5 and gives 6 and 5.
  return static_cast<uint8_t>(column ? (k ^ 1) + 1 : k + 1);
}

int Store_Direction_Row(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const uint8_t code = Direction_Code(value.text[0], false);
  // A letter that is not in the list leaves the code already in the record; the same holds for
  // columns below.
  if (code != 0)
    ima->g1.orient_row = code;
  return 1;
}

int Store_Direction_Column(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const uint8_t code = Direction_Code(value.text[0], true);
  if (code != 0)
    ima->g1.orient_col = code;
  return 1;
}

// ---- numbers ---------------------------------------------------------------------------------

const Field_Code Posture_1_Codes[] = {{1, "Head first", 0x10}, {2, "Feet first", 0x20}};
const Field_Codes Posture_1 = Field_Codes_Of(Posture_1_Codes);
const Field_Code Posture_2_Codes[] = {
    {1, "Supine", 1}, {2, "Prone", 2}, {3, "Right lateral", 4}, {4, "Left lateral", 3}};
// The last two entries cross over: file code 3 is stored as 4 and file code 4 as 3.
const Field_Codes Posture_2 = Field_Codes_Of(Posture_2_Codes);
const Field_Code Scan_Position_Codes[] = {
    {1, "Head", FIELD_NO_VALUE}, {2, "Body", FIELD_NO_VALUE}, {3, "I.H.", FIELD_NO_VALUE}, {4, "Extr.", FIELD_NO_VALUE}};
// Decodes the same number at offset 282 as Posture_2, but its row has no setter, so it only adds a
// dump line.
const Field_Codes Scan_Position = Field_Codes_Of(Scan_Position_Codes);

// A coded field: the code's value, or a warning naming the field.
int Store_Coded(HWND ctx, uint8_t* field, const char* name, const Field_Value& value)
{
  // An unknown code leaves the field as it was and the header read goes on, as the result is 1
  // either way.
  if (value.code != nullptr)
    *field = static_cast<uint8_t>(value.code->value);
  else
    Warn_Bad(ctx, name, value.integer);
  return 1;
}

int Store_Posture_1(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return Store_Coded(ctx, &ima->g3.patient_orientation, "patient posture 1", value);
}

int Store_Posture_2(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return Store_Coded(ctx, &ima->g3.patient_rotation, "patient posture 2", value);
}

int Store_Scan_Date(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // The table row carries no value, so the three numbers are taken from the block. They lie there
  // as month, day, year, while Brin_Date_Set takes the year first.
  const int month = I16_At(value, 284), day = I16_At(value, 286), year = I16_At(value, 288);
  char text[48];
  snprintf(text, sizeof text, "%02d/%02d/%d", month, day, year);
  Dump_Own_Line(ctx, row, value, text);
  Brin_Date_Set(&ima->g1.image_date, year, month, day);
  return 1;
}

int Store_Scan_Time(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const int hour = I16_At(value, 290), minute = I16_At(value, 292), second = I16_At(value, 294);
  char text[48];
  snprintf(text, sizeof text, "%d:%d:%d", hour, minute, second);
  Dump_Own_Line(ctx, row, value, text);
  Brin_Time_Set_Int(&ima->g1.image_time, hour, minute, second);
  return 1;
}

int Store_Scan_Speed(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  static const float Seconds[] = {1.4f, 2.0f, 3.0f, 4.0f, 6.0f};
  // Codes 1 to 5 index the table one lower, so code 4 gives 4.0 and code 5 gives 6.0. Code 0
  // leaves scan_time alone without a warning; any other value is warned about.
  if (value.integer >= 1 && value.integer <= 5)
    ima->g4.scan_time = Seconds[value.integer - 1];
  else if (value.integer != 0)
    Warn_Bad(ctx, "scan speed", value.integer);
  return 1;
}

int Store_Table_Position(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.table_position = static_cast<float>(value.integer);
  // The table position doubles as the slice's z origin; the x and y origins come from rows 338 and
  // 340 of the header table.
  ima->g1.org.z = static_cast<float>(value.integer);
  return 1;
}

// Contrast given: its start is the scan time less the minutes and seconds since, each field on
// its own (the time keeps a minute below 0 as its low byte and the seconds as they come).
int Store_Contrast(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Without contrast, neither the route nor the start time is touched.
  if (value.integer == 0)
    return 1;
  ima->g4.contrast_route = 1;
  // Offsets 290 to 294 hold the scan time that Store_Scan_Time also reads; 320 and 322 hold the
  // minutes and seconds since the contrast was given, which have dump rows of their own.
  Brin_Time_Set_Int(&ima->g4.contrast_start_time, I16_At(value, 290),
                    I16_At(value, 292) - I16_At(value, 320), I16_At(value, 294) - I16_At(value, 322));
  return 1;
}

int Store_Recon_Area(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The header gives one number for the area, so the field of view is square.
  ima->g1.dim.x = static_cast<float>(value.integer);
  ima->g1.dim.y = static_cast<float>(value.integer);
  return 1;
}

const Field_Code Image_Type_Codes[] = {
    {-32768, "no image data", 0},          {-2, "CR image without cursor", SCAN_SCOUT},
    {-1, "CR image with cursor", SCAN_SCOUT}, {0, "CT image", SCAN_AXIAL},
    {1, "oblique reference image", SCAN_SCOUT}, {2, "oblique image", SCAN_OBLIQUE},
    {3, "reformated reference image", SCAN_DERIVED}, {4, "reformated image", SCAN_DERIVED},
    {5, "3D image", SCAN_DERIVED},          {6, "other image", 0},
};
const Field_Codes Image_Types = Field_Codes_Of(Image_Type_Codes, 0, false, "UNKNOWN image type");

// The scan type and where the pixels start; the scouts of the CR types take the CR posture's
// plane, and a file of no image data has no slice.
int Store_Image_Type(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // For an unknown type scan_type, file_offset and z all keep their earlier values, and the header
  // is still accepted.
  if (value.code == nullptr) {
    Warn_Bad(ctx, "type of image", value.integer);
    return 1;
  }
  const int32_t type = value.code->code;  // value.integer holds the code's scan type
  ima->scan_type = static_cast<uint16_t>(value.code->value);
  // Shimadzu_Read_Image seeks to this offset, so it must be set before the pixels are read. Of the
  // known types only -1 has its pixels at 1536.
  ima->file_offset = type == -1 ? 1536 : Shimadzu_Header_Size;
  if (type == -32768)
    ima->z = 0;
  if (type == -1 || type == -2) {
    // The posture at 314 adds a plane to SCAN_SCOUT: 1 adds sagittal, 2 adds coronal, and any
    // other value leaves a plain scout.
    const int16_t posture = I16_At(value, 314);
    ima->scan_type = static_cast<uint16_t>(ima->scan_type | (posture == 1 ? SCAN_SAGITTAL : 0) |
                                           (posture == 2 ? SCAN_CORONAL : 0));
  }
  return 1;
}

int Store_Window(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The level and width count only when the header says a window was saved; their own rows dump
  // the raw numbers in either case.
  if (value.integer != 0) {
    ima->g2.window_center = I16_At(value, 366);
    ima->g2.window_width = I16_At(value, 368);
  }
  return 1;
}

const Field_Row Header_Rows[] = {
    FIELD_TEXT_AT(0, 26, "Patient name:", "%s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_AT(26, 26, "Patient ID:", "%s", FIELD_UNSET_ONLY | FIELD_TRIM_STORED, g3.patient_ID),
    FIELD_SET_AT(52, FIELD_TEXT, 8, "Patient sex/age:", "%s", Store_Sex_Age, nullptr),
    FIELD_OWN_AT(60, FIELD_NONE, 0, "Scan date:", nullptr, Dump_Three_Texts),
    FIELD_OWN_AT(162, FIELD_NONE, 0, "Scan time:", nullptr, Dump_Three_Texts),
    FIELD_TEXT_AT(78, 18, "Hospital:", "%s", FIELD_UNSET_ONLY | FIELD_TRIM_STORED,
                  g3.hospital_name),
    FIELD_DUMP_AT(106, FIELD_TEXT, 10, "tube volt:", "%s"),
    FIELD_DUMP_AT(116, FIELD_TEXT, 10, "tube amp:", "%s"),
    FIELD_DUMP_AT(126, FIELD_TEXT, 10, "scan speed:", "%s"),
    FIELD_SET_AT(136, FIELD_TEXT, 10, "tube rating:", "%s", Store_Tube_Rating, nullptr),
    FIELD_DUMP_AT(96, FIELD_TEXT, 10, "file num:", "%s"),
    FIELD_DUMP_AT(156, FIELD_TEXT, 6, "image num:", "%s"),
    FIELD_DUMP_AT(180, FIELD_TEXT, 8, "slice num:", "%s"),
    FIELD_DUMP_AT(188, FIELD_TEXT, 8, "tilt angle:", "%s"),
    FIELD_DUMP_AT(196, FIELD_TEXT, 10, "table pos:", "%s"),
    FIELD_DUMP_AT(146, FIELD_TEXT, 10, "slice thick:", "%s"),
    FIELD_DUMP_AT(206, FIELD_TEXT, 20, "contrast:", "%s"),
    FIELD_DUMP_AT(226, FIELD_TEXT, 36, "recon_area:", "%s"),
    FIELD_SET_AT(262, FIELD_TEXT, 4, "image dir 1:", "%s", Store_Direction_Row, nullptr),
    FIELD_SET_AT(274, FIELD_TEXT, 6, "image dir 2:", "%s", Store_Direction_Column, nullptr),
    FIELD_DUMP_AT(266, FIELD_TEXT, 8, "P-filter:", "%s"),
    FIELD_CODE_SET_AT(280, FIELD_I16, Posture_1, "posture 1:", Store_Posture_1),
    FIELD_CODE_SET_AT(282, FIELD_I16, Posture_2, "posture 2:", Store_Posture_2),
    FIELD_OWN_AT(284, FIELD_NONE, 0, "Scan date:", nullptr, Store_Scan_Date),
    FIELD_OWN_AT(290, FIELD_NONE, 0, "Scan time:", nullptr, Store_Scan_Time),
    FIELD_CODE_SET_AT(282, FIELD_I16, Scan_Position, "Scan pos.:", nullptr),
    FIELD_DUMP_AT(298, FIELD_I16, 0, "area size:", "%-d"),
    FIELD_AT(300, FIELD_I16, "slice thick:", "%-d", FIELD_OVERWRITE, g1.thick.z),
    FIELD_SET_AT(302, FIELD_I16, 0, "scan speed:", "%-d", Store_Scan_Speed, nullptr),
    FIELD_SET_AT(304, FIELD_I16, 0, "table pos.:", "%-d", Store_Table_Position, nullptr),
    FIELD_AT(306, FIELD_I16, "tube volt:", "%-d", FIELD_OVERWRITE, g4.kvp),
    FIELD_AT(308, FIELD_I16, "tube amp:", "%-d", FIELD_OVERWRITE, g4.tube_current),
    FIELD_AT(310, FIELD_I16, "tilt_angle:", "%-d", FIELD_OVERWRITE, g4.gantry_tilt),
    FIELD_DUMP_AT(312, FIELD_I16, 0, "scan dir.:", "%-d"),
    FIELD_DUMP_AT(314, FIELD_I16, 0, "CR posture:", "%-d"),
    FIELD_SET_AT(318, FIELD_I16, 0, "CE use:", "%-d", Store_Contrast, nullptr),
    FIELD_DUMP_AT(320, FIELD_I16, 0, "CE time min:", "%-d"),
    FIELD_DUMP_AT(322, FIELD_I16, 0, "CE time sec:", "%-d"),
    FIELD_SET_AT(324, FIELD_I16, 0, "recon_area:", "%-d", Store_Recon_Area, nullptr),
    FIELD_DUMP_AT(326, FIELD_I16, 0, "slice num:", "%-d"),
    FIELD_DUMP_AT(328, FIELD_I16, 0, "segment num:", "%-d"),
    FIELD_DUMP_AT(330, FIELD_I16, 0, "kernel:", "%-d"),
    FIELD_DUMP_AT(332, FIELD_I16, 0, "recon cent x:", "%-d"),
    FIELD_DUMP_AT(334, FIELD_I16, 0, "recon cent y:", "%-d"),
    FIELD_AT(338, FIELD_I16, "recon from rot. x:", "%-d mm", FIELD_OVERWRITE, g1.org.x),
    FIELD_AT(340, FIELD_I16, "recon from rot. y:", "%-d mm", FIELD_OVERWRITE, g1.org.y),
    FIELD_SET_AT(342, FIELD_I16, 0, "recon matrix:", "%-d", Field_Store_Square_Matrix, nullptr),
    FIELD_DUMP_AT(344, FIELD_I16, 0, "point_filter:", "%-d"),
    FIELD_DUMP_AT(346, FIELD_I16, 0, "median filt.:", "%-d"),
    FIELD_AT(350, FIELD_I16, "file_num:", "%-d", FIELD_OVERWRITE, g1.study_num),
    FIELD_AT(354, FIELD_I16, "image_num:", "%-d", FIELD_OVERWRITE, g1.image_num),
    FIELD_CODE_SET_AT(356, FIELD_I16, Image_Types, "image_type:", Store_Image_Type),
    FIELD_DUMP_AT(358, FIELD_I16, 0, "mag_center_x:", "%-d"),
    FIELD_DUMP_AT(360, FIELD_I16, 0, "mag_center_y:", "%-d"),
    FIELD_DUMP_AT(362, FIELD_I16, 0, "mag_rate:", "%-d"),
    FIELD_SET_AT(364, FIELD_I16, 0, "window saved:", "%-d", Store_Window, nullptr),
    FIELD_DUMP_AT(366, FIELD_I16, 0, "window saved level:", "%-d"),
    FIELD_DUMP_AT(368, FIELD_I16, 0, "window saved width:", "%-d"),
};

// The pixel description and the equipment of every file.
int Set_Image_Fields(HWND ctx, Brin_Image* ima)
{
  ima->g2.compression = 1;
  ima->modality = BRIN_MODALITY('C', 'T');
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2 | FLAG_BYTE_ORDER_TRUSTED;
  // Describes the decoded pixels rather than the words in the file: SCT_Uncompress produces native
  // 16-bit signed values, so there is nothing left to swap.
  ima->g2.pix_store = 16;
  ima->g2.pix_size = 16;
  ima->g2.pix_sign = 1;
  ima->g2.pix_high_bit = 15;
  ima->g2.pix_swap = 0;
  // The same value that Shimadzu_Read_Image writes into the whole matrix first, so pixels no
  // record covers can be recognised by it.
  ima->g2.pix_fill = Fill_Value;
  // Names already in the record are kept, and only a failed store of a missing one gives 0.
  return (ima->g4.manufacturer != nullptr ||
          Brin_Image_Set_Text(ctx, &ima->g4.manufacturer, "Shimadzu", "ima->g4.manufacturer")) &&
         (ima->g4.model != nullptr ||
          Brin_Image_Set_Text(ctx, &ima->g4.model, "Shimadzu SCT-5000", "ima->g4.model"));
}

// ---- pixel words -----------------------------------------------------------------------------

// The big-endian words of the pixel data, taken from a read-ahead of the cursor. The end of the
// input is the cursor's end-of-file failure for the word asked.
struct Word_Reader {
  HWND ctx;
  Conv_Input* in;
  unsigned char ahead[8192];
  // The unread bytes are ahead[next] up to ahead[size - 1]. Both start at 0, so the first call of
  // Next fills the buffer.
  size_t size = 0, next = 0;

  bool Next(uint16_t* word)
  {
    // Both counts stay even, so a word is never split between two fills.
    if (next + 2 > size && !Refill())
      return false;
    *word = static_cast<uint16_t>(Util_Get_Short(Big_Endian, ahead + next));
    next += 2;
    return true;
  }

  bool Refill()
  {
    const uint64_t left = Conv_Input_Remaining(in);
    // Takes what is left, at most the buffer, rounded down to whole words: with 8193 bytes left it
    // takes 8192, and the odd last byte is never part of a word.
    const size_t take = static_cast<size_t>(left < sizeof ahead ? left : sizeof ahead) & ~size_t{1};
    // Emptied before the read, so a failed fill leaves no old words to be handed out again.
    next = 0;
    size = 0;
    if (take == 0)
      return Conv_Input_Read(ctx, in, ahead, 2) != 0;  // fails: fewer than 2 bytes are left
    if (!Conv_Input_Read(ctx, in, ahead, take))
      return false;
    size = take;
    return true;
  }
};

// Puts v at column pos of row, when the row is in the image and pos among its columns.
void Put(int16_t* row, uint32_t x, int pos, uint16_t v)
{
  // A pixel that fails the test is dropped while the caller still counts its column, so the rest
  // of the row keeps its place when the image is narrower than the record or the start column is
  // negative.
  if (row != nullptr && pos >= 0 && pos < Row_Columns && static_cast<uint32_t>(pos) < x)
    row[pos] = static_cast<int16_t>(v);
}

bool Past_Row(HWND ctx, int step, int pos, int row_number)
{
  // Callers pass the column after the last pixel, so 512 is what a full row leaves and 513 is the
  // first error. step tells in the trace which of the four tests in SCT_Uncompress failed.
  if (pos <= Row_Columns)
    return false;
  Util_Message(ctx, MSG_TRACE_3, "%d ERROR pos(=%d) > 512 (line %d)", step, pos, row_number);
  return true;
}

}  // namespace

// Expands one record into a row. The first word is the start column; after it come runs, each a
// full 16-bit value followed by words holding two signed byte differences, the high byte first.
// The words 10, 100, 0x0102, 0xFF80 put 100 at column 10, 101 at 11, 103 at 12 and 102 at 13,
// where the low byte 0x80 ends the run. n must be at least 1, as words[0] is read untested. A null
// row is decoded and checked but not written.
int SCT_Uncompress(HWND ctx, const uint16_t* words, int16_t* row, uint32_t x, uint32_t n,
                   int row_number)
{
  // An empty row succeeds without writing, so it keeps the fill value; this has to be tested
  // before the word is taken as a start column, where it would read as -1.
  if (words[0] == Empty_Row) {
    if (TRACE_MODE > 4 && row_number % 16 == 0)
      Util_Message(ctx, MSG_TRACE_3, "%64s", "");
    return 1;
  }
  int pos = static_cast<int16_t>(words[0]);
  if (Past_Row(ctx, 1, pos, row_number))
    return 0;
  uint32_t i = 1;
  while (i < n) {
    // Each run starts again from a full value, which is how a jump too large for a byte difference
    // is stored.
    uint16_t v = words[i++];
    Put(row, x, pos++, v);
    if (Past_Row(ctx, 2, pos, row_number))
      return 0;
    while (i < n) {
      const uint16_t d = words[i++];
      const int8_t high = static_cast<int8_t>(d >> 8), low = static_cast<int8_t>(d & 0xFF);
      // An end mark in the high byte drops the low byte too; the next word is then the full value
      // of a new run at the current column.
      if (high == Run_End)
        break;
      // The sum is cut to 16 bits, and as -128 is taken by the end mark, a difference lies between
      // -127 and 127.
      v = static_cast<uint16_t>(v + high);
      Put(row, x, pos++, v);
      if (Past_Row(ctx, 3, pos, row_number))
        return 0;
      if (low == Run_End)
        break;
      v = static_cast<uint16_t>(v + low);
      Put(row, x, pos++, v);
      if (Past_Row(ctx, 4, pos, row_number))
        return 0;
    }
  }
  return 1;
}

int Shimadzu_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* header, uint32_t length)
{
  Util_Message(ctx, MSG_TRACE_3, "in Shimadzu_Read_Header_2()");
  Header_Dump_Title(ctx, "Shimadzu header");
  const Field_Block block = {header, length, Big_Endian, Conv_Input_Record_Name(ima)};
  // The pixel description is set only once the table has been read without failure.
  return Field_Rows_Read(ctx, ima, Header_Rows, block, Dump) && Set_Image_Fields(ctx, ima);
}

int Shimadzu_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Shimadzu_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  // Comes before the header block is decoded, so the z of 0 that Store_Image_Type gives a file
  // without image data is set later and stands.
  Field_One_Image(ima, 1);
  return Conv_Input_With_Header_Block(ctx, ima, Shimadzu_Header_Size, Shimadzu_Read_Header_2);
}

int Shimadzu_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Shimadzu_Read_Image()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING))
    return 0;
  // Each row is a record of at least one word and its separator, so that a matrix the stream
  // cannot reach is refused before its pixels are allocated.
  const uint64_t least = Image_Least_Bytes(ima->y, 2 * 16);
  int16_t* pixels = Conv_Input_Seek(ctx, &in, ima->file_offset)
                        ? reinterpret_cast<int16_t*>(Scanner_Pixels_16(ctx, ima, least, Conv_Input_Remaining(&in)))
                        : nullptr;
  // Reached by a failed seek as well as by refused pixels; the input is open by now and has to be
  // closed on each way out.
  if (pixels == nullptr) {
    Conv_Input_Close(&in);
    return 0;
  }
  const uint32_t x = ima->x, y = ima->y;
  // Must come before the decoding, since empty rows, columns outside the runs and rows without a
  // record are never written later. The product is taken in 64 bits so that it cannot wrap.
  for (uint64_t i = 0; i < static_cast<uint64_t>(x) * y; ++i)
    pixels[i] = Fill_Value;
  // Holds the words of one record between separators and is used again for each row; k is the
  // number gathered so far.
  std::vector<uint16_t> raw_line(2 * static_cast<size_t>(x));
  Word_Reader words{ctx, &in, {}, 0, 0};
  size_t k = 0;
  int row = First_Row;
  int read = 1;
  uint16_t word = 0;
  // Ends on a refused row or when no further word can be read. Running out of input before the
  // closing separator therefore makes the whole read fail.
  while (read && (read = words.Next(&word)) != 0) {
    if (word != Separator) {
      raw_line[k++] = word;
      // Tested right after the store, so a record may have at most 2 * x - 1 words, 1023 for x =
      // 512. A longer one stops the decoding but leaves read at 1: the rows done so far are kept
      // and the others hold the fill value.
      if (k == raw_line.size()) {
        Util_Message(ctx, MSG_TRACE_2, "--> WARNING (line %d) too long !", row);
        break;
      }
      continue;
    }
    // A separator with nothing gathered either precedes the first record or is the second of two
    // in a row, which marks the end of the image. read is still 1 then, so this is the normal
    // successful end.
    if (k == 0) {
      if (row == First_Row)
        continue;  // separators before the first record
      Util_Message(ctx, MSG_TRACE_2, "--> EOF \n");
      break;
    }
    // Rows outside the image (a matrix below 512, more than 512 records) are only checked.
    int16_t* line = row >= 0 && static_cast<uint32_t>(row) < y ? pixels + static_cast<size_t>(row) * x : nullptr;
    // k is at least 1 here, as SCT_Uncompress requires. With y = 256 the records for rows 511 to
    // 256 get a null line, and those for 255 to 0 are written.
    read = SCT_Uncompress(ctx, raw_line.data(), line, x, static_cast<uint32_t>(k), row);
    if (!read)
      Util_Message(ctx, MSG_TRACE_2, "--> ERROR in SCT_Uncompress() (line %d)", row);
    // The buffer is emptied and the row moved up for the next record; an empty row counts as a
    // record too, so it also uses up a row number.
    k = 0;
    --row;
  }
  Conv_Input_Close(&in);
  return read;
}

void Shimadzu_Register(void)
{
  // The two steps are registered separately under the same format; the image reader depends on
  // fields that the header reader has filled.
  Brin_Format_Register_Header(FORMAT_SHIMADZU_SCT, Shimadzu_Read_Header);
  Brin_Format_Register_Image(FORMAT_SHIMADZU_SCT, Shimadzu_Read_Image);
}
