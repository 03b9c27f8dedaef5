// Siemens Somatom DR images: the tape header, the binary information block and the annotation
// block as field tables (the annotation printed as the box the scanner prints around the image),
// and the decoder of the compressed pixels.
#include "local_Siemens_Raw_F.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "local_Ge_Signa_5_image.h"
#include "local_Siemens_Raw.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Reads the headers of Somatom DR images from disk or tape and expands their compressed pixels.
// The header reader fetches the raw blocks in file order, then decodes them through row tables,
// whose rows either fill a field directly or call a function that prints or stores the value. The
// blocks are decoded as tape header, binary information, annotation, and some fields are set by
// more than one of them, so that order matters. The pixel reader runs separately and depends on
// the matrix size that the header left in the record.
constexpr Byte_Order_Mode Little_Endian = 0;
constexpr uint32_t Tape_Size = 64;
constexpr uint32_t Binary_Size = 512;
constexpr uint32_t Annotation_Size = 1024;
// On disk the two blocks start the file and take 512 + 1024 = 1536 bytes, with the pixels at 2048.
// On tape the same blocks start at 2048 and end at 3584, with the pixels at 4096. Both layouts
// thus leave 512 bytes between the annotation and the pixels.
constexpr uint32_t Tape_Blocks_Start = 2048;
constexpr uint32_t Disk_Pixels = 2048;
constexpr uint32_t Tape_Pixels = 4096;
// The lines use 12 * 40 = 480 of the annotation block's 1024 bytes, without separators: line n
// starts at byte 40 * n.
constexpr int Annotation_Lines = 12;
constexpr int Annotation_Width = 40;

// The label padded to 22 (tape) or 21 (binary block) characters, a blank and the value.
const Field_Dump Tape_Dump = {STYLE_BLACK, STYLE_BLUE " ", 22};
const Field_Dump Binary_Dump = {STYLE_BLACK, STYLE_BLUE " ", 21};

// A row's line with text as its value, in the row's form.
void Dump_Text(HWND ctx, const Field_Row& row, const Field_Value& value, const char* text)
{
  Siemens_Dump_Text(ctx, *value.dump, row.label, text);
}

// A code and its text, "%d (%s)".
void Dump_Code(HWND ctx, const Field_Row& row, const Field_Value& value, int64_t code,
               const char* text)
{
  // The codes come from 8-bit and 16-bit rows, so the cast to int loses nothing.
  char line[128];
  snprintf(line, sizeof line, "%d (%s)", static_cast<int>(code), text);
  Dump_Text(ctx, row, value, line);
}

// Without a table entry the raw number is shown, so that an unlisted model 999 is still printed as
// 999 beside its fallback text.
int64_t Code_Of(const Field_Value& value)
{
  return value.code != nullptr ? value.code->code : value.integer;
}

// ---- archive modes ---------------------------------------------------------------------------

struct Archive_Mode {
  const char* code;
  const char* text;
};
const Archive_Mode Archive_Modes[] = {
    {"A0", "256x256 uncompressed, 11 bits"}, {"A2", "256x256 compressed, 11 bits"},
    {"B0", "256x256 uncompressed, 12 bits"}, {"B2", "256x256 compressed, 12 bits"},
    {"C0", "512x512 uncompressed, 12 bits"}, {"C2", "512x512 compressed, 12 bits"},
};

// Compares two characters only, and an empty text matches no entry. The result points into the
// static table and must not be freed; null means the code is not listed.
const Archive_Mode* Archive_Mode_Of(const char* code)
{
  for (const Archive_Mode& mode : Archive_Modes)
    if (strncmp(code, mode.code, 2) == 0)
      return &mode;
  return nullptr;
}

// A code outside the table that starts with '0' is raw data, whatever follows; "D0", for example,
// is reported as invalid.
const char* Archive_Text(const char* code)
{
  if (const Archive_Mode* mode = Archive_Mode_Of(code))
    return mode->text;
  return code[0] == '0' ? "raw data" : "invalid code!";
}

void Dump_Archive_Mode(HWND ctx, const Field_Row& row, const Field_Value& value)
{
  char line[64];
  // The code is padded to two characters, so a shorter one does not shift the text in brackets.
  snprintf(line, sizeof line, "%-2.2s (%s)", value.text, Archive_Text(value.text));
  Dump_Text(ctx, row, value, line);
}

// ---- the tape header -------------------------------------------------------------------------

int Dump_File_Code(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  char line[64];
  const char code = static_cast<char>(value.integer);
  snprintf(line, sizeof line, "%c (%s)", code, code == 'P' ? "image file" : "raw data file");
  Dump_Text(ctx, row, value, line);
  return 1;
}

// A code that is not in the table is printed but changes nothing in the record. The binary block
// is decoded later, and Set_Archiving_Mode then sets these fields again from its own copy of the
// code.
int Set_Tape_Archive_Mode(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Dump_Archive_Mode(ctx, row, value);
  if (Archive_Mode_Of(value.text) != nullptr) {
    ima->g2.pix_store = 16;
    ima->g2.pix_high_bit = value.text[0] == 'A' ? 11 : 12;
  }
  return 1;
}

// The rows cover the 64 bytes without a gap: each offset is the previous offset plus its length,
// up to 56 + 8 = 64. A changed width must therefore be matched by the offsets after it.
const Field_Row Tape_Rows[] = {
    FIELD_ROW(0, nullptr, FIELD_U8, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, "File code:", "%s",
              nullptr, nullptr, Dump_File_Code, nullptr),
    FIELD_DUMP_AT(1, FIELD_U8, 0, "Measurement mode:", "%c"),
    FIELD_ROW(2, nullptr, FIELD_TEXT, 2, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, "Archive mode:", "%s",
              nullptr, nullptr, Set_Tape_Archive_Mode, nullptr),
    FIELD_DUMP_AT(4, FIELD_TEXT, 3, "File number:", "%-3.3s"),
    FIELD_DUMP_AT(7, FIELD_TEXT, 37, "Patient ID:", "%-37.37s"),
    FIELD_TEXT_AT(44, 3, "Scan number:", "%-3.3s", FIELD_OVERWRITE, g1.image_num),
    FIELD_DATE_AT(47, 9, "dd-mmm-yyyy", "Exposure date:", "%-9.9s", FIELD_OVERWRITE,
                  g1.image_date),
    FIELD_DATE_AT(56, 8, "hh:mm:ss.ff", "Exposure time:", "%-8.8s", FIELD_OVERWRITE,
                  g1.image_time),
};

// Nothing is read from the input here; in only supplies the name that goes with the block.
int Read_Tape_Header(HWND ctx, const unsigned char* bytes, Brin_Image* ima, const Conv_Input* in)
{
  Siemens_Dump_Title(ctx, "------ SIEMENS SOMATOM DR Raw ------");
  Siemens_Dump_Title(ctx, "------ SOMATOM DR Tape Header ------");
  const Field_Block block = {bytes, Tape_Size, Little_Endian, in->name};
  return Field_Rows_Read(ctx, ima, Tape_Rows, block, Tape_Dump);
}

// ---- the binary information block ------------------------------------------------------------

const Field_Code Model_Codes[] = {
    {0, "foreing unit", FIELD_NO_VALUE},      {1, "EVALUSKOP A", FIELD_NO_VALUE},
    {2, "EVALUSKOP B", FIELD_NO_VALUE},       {9, "SIRETOM 1", FIELD_NO_VALUE},
    {10, "SIRETOM 2000", FIELD_NO_VALUE},     {20, "SIRETOM 2000 E", FIELD_NO_VALUE},
    {100, "SOMATOM 1", FIELD_NO_VALUE},       {110, "SOMATOM SD", FIELD_NO_VALUE},
    {120, "SOMATOM SF", FIELD_NO_VALUE},      {200, "SOMATOM 2", FIELD_NO_VALUE},
    {210, "SOMATOM 2N", FIELD_NO_VALUE},      {310, "SOMATOM DR1", FIELD_NO_VALUE},
    {312, "SOMATOM DR1-25", FIELD_NO_VALUE},  {314, "SOMATOM DR1-SG", FIELD_NO_VALUE},
    {320, "SOMATOM DR2", FIELD_NO_VALUE},     {322, "SOMATOM DR2-G", FIELD_NO_VALUE},
    {330, "SOMATOM DR3", FIELD_NO_VALUE},     {332, "SOMATOM DR3-G", FIELD_NO_VALUE},
    {500, "SOMATOM DR3-H", FIELD_NO_VALUE},   {600, "PROJECT 036", FIELD_NO_VALUE},
    {700, "PROJECT 023", FIELD_NO_VALUE},
};
const Field_Codes Models = Field_Codes_Of(Model_Codes, 0, false, "invalid value");
// The codes outside the tables of the patient position are shown as unknown.
const Field_Code Entry_Codes[] = {{0, "head first", 0x10}, {1, "feet first", 0x20}};
const Field_Codes Entries = Field_Codes_Of(Entry_Codes, 0, false, "unknown");
// The third number is what the record stores, and it does not follow the code's order: code 2 is
// stored as 4, code 3 as 3.
const Field_Code Position_Codes[] = {
    {0, "supine", 1}, {1, "prone", 2}, {2, "right lateral", 4}, {3, "left lateral", 3}};
const Field_Codes Positions = Field_Codes_Of(Position_Codes, 0, false, "unknown");

// A model code outside the table gives its text, "invalid value", to an unset model too.
int Set_Model(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // Printed before the test below, so the dump shows the header's model even when the record
  // already has one and keeps it.
  Dump_Code(ctx, row, value, Code_Of(value), value.text);
  if (ima->g4.model != nullptr)
    return 1;
  // The only place among the row functions where the result can be other than 1, since the text
  // has to be copied.
  return Field_Copy_Text(ctx, &ima->g4.model, value.text, row);
}

// The high bit is counted from 0, so it is one less than the number of bits: "B2" gives size 12,
// high bit 11 and compression 1. Other first letters set only the 16-bit storage.
int Set_Archiving_Mode(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Dump_Archive_Mode(ctx, row, value);
  ima->g2.pix_store = 16;
  if (value.text[0] == 'A') {
    ima->g2.pix_size = 11;
    ima->g2.pix_high_bit = 10;
  } else if (value.text[0] == 'B' || value.text[0] == 'C') {
    ima->g2.pix_size = 12;
    ima->g2.pix_high_bit = 11;
  }
  // The first character is tested so that an empty text is not read past its NUL. A second
  // character other than '2' leaves compression as it was.
  if (value.text[0] != '\0' && value.text[1] == '2')
    ima->g2.compression = 1;
  return 1;
}

// The header holds one number for both sides, so 512 gives a 512 x 512 image. The pixel reader
// sizes its line table and rows from these two fields.
int Set_Matrix(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->x = ima->y = static_cast<uint16_t>(value.integer);
  return 1;
}

int Set_Scan_Mode(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Only a 'T' as the second letter makes a scout view; everything else, an empty text included,
  // counts as axial.
  const bool scout = value.text[0] != '\0' && value.text[1] == 'T';
  ima->scan_type = scout ? SCAN_SCOUT : SCAN_AXIAL;
  return 1;
}

int Set_Diameter(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // One diameter in mm serves as both sides of a square field of view.
  ima->g1.dim.x = ima->g1.dim.y = static_cast<float>(value.integer);
  return 1;
}

int Set_Table_Position(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The table position doubles as the slice's z origin, so the two fields agree after this row.
  ima->g4.table_position = ima->g1.org.z = static_cast<float>(value.integer);
  return 1;
}

int Set_Table_Height(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.table_height = static_cast<float>(value.integer);
  // The y origin takes the opposite sign of the height: a table height of 120 mm gives -120.
  ima->g1.org.y = -ima->g4.table_height;
  return 1;
}

int Set_Rotation(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // Zero falls on the counterclockwise side, so the record receives 2 for it.
  const bool clockwise = value.integer > 0;
  Dump_Code(ctx, row, value, value.integer, clockwise ? "clockwise" : "counterclockwise");
  ima->g4.rotation_dir = clockwise ? 1 : 2;
  return 1;
}

int Set_Entry(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Dump_Code(ctx, row, value, Code_Of(value), value.text);
  // An unlisted code is printed as unknown but leaves the record's value alone; 0 stores 0x10 and
  // 1 stores 0x20.
  if (value.code != nullptr)
    ima->g3.patient_orientation = static_cast<uint8_t>(value.code->value);
  return 1;
}

int Set_Position(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Dump_Code(ctx, row, value, Code_Of(value), value.text);
  if (value.code != nullptr)
    ima->g3.patient_rotation = static_cast<uint8_t>(value.code->value);
  return 1;
}

// The functions behind FIELD_OWN_AT and FIELD_OWN_LINE rows print their line themselves, while
// those behind FIELD_SET_AT only store. A function moved from one kind to the other has to gain or
// lose its dump call.
const Field_Row Binary_Rows[] = {
    FIELD_ROW(2, nullptr, FIELD_I16, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE,
              "Model designation:", "%s", &Models, nullptr, Set_Model, "ima->g4.model"),
    FIELD_DUMP_AT(26, FIELD_I16, 0, "nb of detector elem:", "%d"),
    FIELD_DUMP_AT(34, FIELD_TEXT, 32, "Unit serial number:", "%-32.32s"),
    FIELD_OWN_AT(66, FIELD_TEXT, 2, "Archiving mode:", "%s", Set_Archiving_Mode),
    FIELD_DUMP_AT(68, FIELD_I16, 0, "nb of data blocks:", "%d"),
    FIELD_DUMP_AT(70, FIELD_I16, 0, "first data block:", "%d"),
    FIELD_SET_AT(72, FIELD_I16, 0, "Image matrix size:", "%d", Set_Matrix, nullptr),
    FIELD_SET_AT(130, FIELD_TEXT, 2, "Scan mode:", "%-2.2s", Set_Scan_Mode, nullptr),
    FIELD_SET_AT(132, FIELD_I16, 0, "Scan field diameter:", "%d mm", Set_Diameter, nullptr),
    FIELD_AT(134, FIELD_I16, "Scan time:", "%d sec", FIELD_OVERWRITE, g4.scan_time),
    FIELD_AT(136, FIELD_I16, "Generator Voltage:", "%d KV", FIELD_OVERWRITE, g4.kvp),
    FIELD_AT(138, FIELD_I16, "Dose:", "%d mAs", FIELD_OVERWRITE, g4.exposure),
    FIELD_AT(140, FIELD_I16, "Slice thickness:", "%d mm", FIELD_OVERWRITE, g1.thick.z),
    FIELD_AT(142, FIELD_I16, "Gantry angle:", "%d deg", FIELD_OVERWRITE, g4.gantry_tilt),
    FIELD_SET_AT(144, FIELD_I16, 0, "Table position:", "%d mm", Set_Table_Position, nullptr),
    FIELD_SET_AT(146, FIELD_I16, 0, "Table height:", "%d mm", Set_Table_Height, nullptr),
    FIELD_DUMP_AT(162, FIELD_I16, 0, "Number of proj.:", "%d"),
    FIELD_AT(170, FIELD_I16, "Generator power:", "%d KW", FIELD_OVERWRITE, g4.generator_power),
    FIELD_OWN_AT(190, FIELD_I16, 0, "Rotation direction:", "%s", Set_Rotation),
    FIELD_ROW(238, nullptr, FIELD_I8, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, "Patient pos. 1:", "%s",
              &Entries, nullptr, Set_Entry, nullptr),
    FIELD_ROW(239, nullptr, FIELD_I8, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, "Patient pos. 2:", "%s",
              &Positions, nullptr, Set_Position, nullptr),
    FIELD_AT(310, FIELD_I16, "Window width:", "%d", FIELD_OVERWRITE, g2.window_width),
    FIELD_AT(312, FIELD_I16, "Window center:", "%d", FIELD_OVERWRITE, g2.window_center),
};

int Read_Binary_Info(HWND ctx, const unsigned char* bytes, Brin_Image* ima, const Conv_Input* in)
{
  Siemens_Dump_Title(ctx, "------ SOMATOM DR Binary Information ------");
  const Field_Block block = {bytes, Binary_Size, Little_Endian, in->name};
  return Field_Rows_Read(ctx, ima, Binary_Rows, block, Binary_Dump);
}

// ---- the annotation block --------------------------------------------------------------------

// The axis codes of a direction label: at the top edge (orient_col) and at the right edge
// (orient_row); 0 for a label outside the table.
struct Direction {
  // Two letters and the NUL that strcmp needs.
  char label[3];
  uint8_t top, right;
};
// Each label's two codes are a pair of opposites (1 and 2, 3 and 4, 5 and 6), so the same label
// gives opposite codes at the top and at the right edge.
const Direction Directions[] = {{"LE", 1, 2}, {"RI", 2, 1}, {"BA", 3, 4},
                                {"FR", 4, 3}, {"HE", 5, 6}, {"FE", 6, 5}};

// Case is ignored, so "le" finds "LE". The letters come as unsigned char because toupper must not
// be given a negative value. Null means an unlisted label, on which both callers keep the record's
// code.
const Direction* Direction_Of(unsigned char first, unsigned char second)
{
  const char label[3] = {static_cast<char>(toupper(first)), static_cast<char>(toupper(second)), 0};
  for (const Direction& direction : Directions)
    if (strcmp(label, direction.label) == 0)
      return &direction;
  return nullptr;
}

int Set_Top_Label(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const unsigned char* at = value.block->bytes + row.offset;
  if (const Direction* direction = Direction_Of(at[0], at[1]))
    ima->g1.orient_col = direction->top;
  return 1;
}

// The right edge's label is written down the image: one letter at column 36 of lines 5 and 6.
int Set_Right_Label(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // The row points at the lower letter, 6 * 40 + 36 = 276, and the upper one lies a line earlier
  // at 236. The negative index stays inside the block only while the row's offset is at least 40.
  const unsigned char* at = value.block->bytes + row.offset;
  if (const Direction* direction = Direction_Of(at[-Annotation_Width], at[0]))
    ima->g1.orient_row = direction->right;
  return 1;
}

const Field_Row Annotation_Rows[] = {
    FIELD_TEXT_AT(15, 25, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.hospital_name),
    FIELD_TEXT_AT(40, 37, nullptr, nullptr, FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_AT(204, 3, nullptr, nullptr, FIELD_OVERWRITE, g1.image_num),
    FIELD_SET_AT(97, FIELD_TEXT, 2, nullptr, nullptr, Set_Top_Label, nullptr),
    FIELD_SET_AT(276, FIELD_U8, 0, nullptr, nullptr, Set_Right_Label, nullptr),
};

// The twelve 40-character lines in a box.
void Dump_Annotation(HWND ctx, const unsigned char* bytes)
{
  if (Header_Dump_Level == 0)
    return;
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK "+------------ " STYLE_EMPH_ON "Image Annotation" STYLE_EMPH_OFF
                           " ------------+");
  for (int i = 0; i < Annotation_Lines; ++i) {
    // The extra byte stays zero and ends the string after the 40 copied bytes. If the line holds
    // an earlier NUL, the format pads it to 40 again and the right border keeps its place.
    char line[Annotation_Width + 1] = {};
    memcpy(line, bytes + i * Annotation_Width, Annotation_Width);
    Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "| " STYLE_BLUE "%40.40s" STYLE_BLACK " |",
                 line);
  }
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK "+------------------------------------------+");
}

int Read_Strings(HWND ctx, const unsigned char* bytes, Brin_Image* ima, const Conv_Input* in)
{
  Dump_Annotation(ctx, bytes);
  const Field_Block block = {bytes, Annotation_Size, Little_Endian, in->name};
  if (!Field_Rows_Read(ctx, ima, Annotation_Rows, block, Binary_Dump))
    return 0;
  ima->flags |= FLAG_AXIS_TRUST_1;
  return 1;
}

// ---- the compressed pixels -------------------------------------------------------------------

// The stored part of a row: s pixels not stored at its start, e at its end (either may be
// negative: the pixels they add lie outside the row).
struct Row_Part {
  // Signed and 64 bits wide, since start can be negative and count can be negative or exceed the
  // row's width.
  int64_t start, count;
};

// Each row has four bytes in the table, two signed 16-bit numbers. With x = 512, the pair 100 and
// 90 gives 322 pixels for columns 100 to 421; the pair -3 and -2 gives 517 pixels starting at
// column -3. A pair adding up to x or more stores nothing.
Row_Part Part_Of(const unsigned char* table, uint32_t row, uint16_t x)
{
  const int16_t start = Util_Get_Short(Little_Endian, table + 4 * row);
  const int16_t trailing = Util_Get_Short(Little_Endian, table + 4 * row + 2);
  return {start, static_cast<int64_t>(x) - start - trailing};
}

// The differences in decoding order: the two bytes of each stored pair exchanged (an odd last
// byte is not part of the stream).
struct Delta_Stream {
  // Borrowed, not owned: the buffer must outlive the stream.
  const unsigned char* bytes;
  uint64_t size;  // even
  uint64_t at = 0;
  uint16_t value = 0;  // the running value, wrapping at 16 bits, never reset between rows
  // k ^ 1 maps 0 to 1, 1 to 0, 2 to 3 and so on. Because size is even, the partner of an index
  // below size is below size too.
  unsigned char byte(uint64_t k) const { return bytes[k ^ 1]; }
};

// The next pixel; an escape byte (0xE0 to 0xEF) and the byte after it are skipped. False when the
// stream ends before or inside a code.
bool Next_Pixel(Delta_Stream* s, uint16_t* pixel)
{
  // One escape at most is skipped for a pixel, and the byte after it is taken as a difference
  // whatever its value. In decoding order E5 12 07 therefore skips two bytes and adds 7.
  if (s->at < s->size && (s->byte(s->at) & 0xF0) == 0xE0)
    s->at += 2;
  // An escape in the last byte moves the position one past size, hence >= and not ==.
  if (s->at >= s->size)
    return false;
  // The byte is a signed difference: FD is -3, so a value of 5 becomes 2, and the next FD wraps it
  // to 65535.
  s->value = static_cast<uint16_t>(s->value + static_cast<int8_t>(s->byte(s->at)));
  s->at += 1;
  *pixel = s->value;
  return true;
}

// Decodes every row's stored part; only the pixels inside the row are stored. A stream that ends
// early leaves the rest 0, after one message.
void Decompress(HWND ctx, const Brin_Image* ima, const unsigned char* table, Delta_Stream* stream,
                uint16_t* pixels)
{
  // The rows share one stream without marks between them, so each must consume exactly its count
  // of pixels for the next to begin at the right byte.
  for (uint32_t row = 0; row < ima->y; ++row) {
    const Row_Part part = Part_Of(table, row, ima->x);
    uint16_t* line = pixels + static_cast<uint64_t>(row) * ima->x;
    for (int64_t i = 0; i < part.count; ++i) {
      uint16_t pixel = 0;
      if (!Next_Pixel(stream, &pixel)) {
        Util_Message(ctx, Msg_Level_Error,
                     MSG_ERROR_HEAD "SOMATOM DR pixel data end at row " STYLE_BLUE "%u" STYLE_BLACK
                                    " of " STYLE_BLUE "%u",
                     row, static_cast<unsigned>(ima->y));
        return;
      }
      const int64_t column = part.start + i;
      // Pixels outside the row are dropped only after decoding, because their differences still
      // count towards the running value and the stream's position.
      if (column >= 0 && column < ima->x)
        line[column] = pixel;
    }
  }
}

// The pixels a valid stream stores inside the rows, one byte each at least.
uint64_t Stored_Pixels(const Brin_Image* ima, const unsigned char* table)
{
  // Gives a lower bound for the stream's length. A row counts for x pixels at most and never for
  // less than 0: with x = 512, a count of 517 adds 512 and a count of -10 adds nothing.
  uint64_t stored = 0;
  for (uint32_t row = 0; row < ima->y; ++row) {
    const Row_Part part = Part_Of(table, row, ima->x);
    if (part.count > 0)
      stored += static_cast<uint64_t>(part.count < ima->x ? part.count : ima->x);
  }
  return stored;
}

// Lets unique_ptr release a buffer with free instead of delete.
struct Freed {
  void operator()(unsigned char* bytes) const { free(bytes); }
};

}  // namespace

int Siemens_Somatom_DR_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  const bool tape = ima->format == FORMAT_SIEMENS_SOMATOM_DR_2;
  unsigned char tape_header[Tape_Size] = {};
  unsigned char binary[Binary_Size] = {};
  unsigned char annotation[Annotation_Size] = {};
  // For a disk file tape is false and the input is neither read nor moved here, so the binary
  // block is read from where the input stands.
  if (tape && (!Conv_Input_Read(ctx, in, tape_header, sizeof tape_header) ||
               !Conv_Input_Seek(ctx, in, Tape_Blocks_Start)))
    return 0;
  if (!Conv_Input_Read(ctx, in, binary, sizeof binary) ||
      !Conv_Input_Read(ctx, in, annotation, sizeof annotation))
    return 0;
  // The blocks are all in memory by now, so a file too short for them has failed before a field of
  // the record was changed here.
  ima->file_offset = tape ? Tape_Pixels : Disk_Pixels;
  if (tape && !Read_Tape_Header(ctx, tape_header, ima, in))
    return 0;
  // The annotation is decoded only if the binary block succeeded.
  return Read_Binary_Info(ctx, binary, ima, in) && Read_Strings(ctx, annotation, ima, in);
}

int Siemens_Somatom_DR_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Siemens_Somatom_DR_Read_Header()");
  // This offset belongs to the values as stored in the file; the pixel reader sets it to 0 once it
  // has expanded them.
  ima->g2.pix_offset = -1024.0f;
  Field_One_Image(ima, 0, BRIN_MODALITY('C', 'T'));
  ima->g2.pix_sign = 0;
  ima->g2.pix_plane = 1;
  if (!Siemens_Set_Manufacturer(ctx, ima))
    return 0;
  return Conv_Input_With_Record(ctx, ima, Siemens_Somatom_DR_Read_Header_2);
}

int Siemens_Somatom_DR_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Siemens_Somatom_DR_Read_Image()");
  // The line table, then at most three bytes (an escape and its difference) for each pixel of a
  // row's stored part, which the counts can widen by up to 65,536 pixels.
  const uint64_t table_bytes = 4 * static_cast<uint64_t>(ima->y);
  // An upper limit for the bytes to read, computed in 64 bits. For 512 x 512 it is 2048 + 3 * 512
  // * 66048 = 101,451,776.
  const uint64_t most = table_bytes + 3 * static_cast<uint64_t>(ima->y) * (ima->x + 65536u);
  uint64_t length = 0;
  // Owned here and freed on every return. The field for compression is not tested in this
  // function: the bytes are taken as a line table followed by differences.
  std::unique_ptr<unsigned char, Freed> bytes(Scanner_Read_Stream(ctx, ima, most, &length));
  if (bytes == nullptr)
    return 0;
  // Must come before Stored_Pixels and Decompress, which read the table without checking its
  // length.
  if (length < table_bytes) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "SOMATOM DR line table beyond the pixel data: (" STYLE_BLUE
                                "%llu" STYLE_BLACK " /vs/ " STYLE_BLUE "%llu" STYLE_BLACK " bytes)",
                 static_cast<unsigned long long>(length),
                 static_cast<unsigned long long>(table_bytes));
    return 0;
  }
  const unsigned char* table = bytes.get();
  // The smallest plausible length goes in beside the real one: for 512 x 512 with full rows it is
  // 2048 + 262,144 = 264,192 bytes.
  uint16_t* pixels =
      Scanner_Pixels_16(ctx, ima, table_bytes + Stored_Pixels(ima, table), length);
  if (pixels == nullptr)
    return 0;
  // An odd byte count is rounded down, 7 to 6, so that the exchange of pairs never reaches past
  // the buffer.
  Delta_Stream stream = {table + table_bytes, (length - table_bytes) & ~uint64_t{1}};
  Decompress(ctx, ima, table, &stream, pixels);
  // From here the record describes the expanded 16-bit values and no longer the file's. These
  // fields change only after the failure returns above; a stream that ended early still arrives
  // here and counts as success.
  ima->g2.pix_offset = 0.0f;
  ima->g2.pix_size = 16;
  ima->g2.pix_high_bit = 15;
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  return 1;
}

void Siemens_Somatom_DR_Register(void)
{
  // Disk and tape files share both readers; the header decoder tells them apart by the record's
  // format.
  Brin_Format_Register_Header(FORMAT_SIEMENS_SOMATOM_DR, Siemens_Somatom_DR_Read_Header);
  Brin_Format_Register_Header(FORMAT_SIEMENS_SOMATOM_DR_2, Siemens_Somatom_DR_Read_Header);
  Brin_Format_Register_Image(FORMAT_SIEMENS_SOMATOM_DR, Siemens_Somatom_DR_Read_Image);
  Brin_Format_Register_Image(FORMAT_SIEMENS_SOMATOM_DR_2, Siemens_Somatom_DR_Read_Image);
}
