// The NUMARIS 1 header block: a directory of record numbers places three sections and the
// pixels; each section is a field table read inside the block, and the image text section is
// also drawn as the screen the scanner showed.
#include "local_Siemens_Raw_B.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_orientation.h"
#include "local_Siemens_Raw.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Integers and reals are big-endian.
constexpr Byte_Order_Mode Block_Order = 1;

// ---- dump lines --------------------------------------------------------------------------------

const Field_Dump Directory_Dump = {STYLE_BLACK " ", STYLE_BLUE, 20};
const Field_Dump Info_Dump = {STYLE_BLACK " ", STYLE_BLUE, 32};
const Field_Dump Measurement_Dump = {STYLE_BLACK " ", STYLE_BLUE, 34};
// The two lines of the measurement that show their value without the value colour.
const Field_Dump Plain_Dump = {STYLE_BLACK " ", "", 34};

// A text printed from its offset up to its NUL or the block's end, whatever its field's width
// (the widths of the formats are minimum widths).
int Dump_Text_To_End(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  const std::string text = Siemens_Text_At(*value.block, row.offset, SIZE_MAX);
  Field_Value shown = value;
  shown.text = text.c_str();
  Field_Dump_Line(ctx, *value.dump, row.label, row.format, shown);
  return 1;
}

// ---- data information --------------------------------------------------------------------------

int Set_Bits_Stored(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Siemens_Set_Bits_Stored(ctx, ima, row, value);
  // No bits stored leave the high bit to the post-processing rather than wrap it.
  if (ima->g2.pix_size > 0)
    ima->g2.pix_high_bit = static_cast<uint8_t>(ima->g2.pix_size - 1);
  return 1;
}

int Set_Orientation(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g3.patient_orientation = value.integer == 1 ? 0x20 : 0x10;  // feet first, head first
  return 1;
}

// The scanner's right and left lateral are the record's left and right decubitus.
const Field_Code Rotation_Codes[] = {{1, "", 1}, {2, "", 2}, {3, "", 4}, {4, "", 3}};
const Field_Codes Rotations = Field_Codes_Of(Rotation_Codes);

const Field_Row Info_Rows[] = {
    FIELD_DUMP_AT(128, FIELD_I16, 0, "Code for data:", "%d"),
    FIELD_DUMP_AT(130, FIELD_I16, 0, "Version of image header:", "%d"),
    FIELD_OWN_AT(132, FIELD_TEXT, 6, "Number of CRT text (lines/col):", "%d x %d", Siemens_Dump_Three_Words),
    FIELD_OWN_AT(138, FIELD_TEXT, 6, "image matrix:", "x=%d y=%d", Siemens_Dump_Three_Words),
    FIELD_AT(138, FIELD_I16, nullptr, nullptr, FIELD_UNSET_ONLY, x),
    FIELD_AT(140, FIELD_I16, nullptr, nullptr, FIELD_UNSET_ONLY, y),
    FIELD_DUMP_AT(162, FIELD_I16, 0, "Window upper value:", "%d"),
    FIELD_DUMP_AT(164, FIELD_I16, 0, "Window lower value:", "%d"),
    FIELD_AT(166, FIELD_I16, "Window width:", "%d", FIELD_UNSET_ONLY, g2.window_width),
    FIELD_AT(168, FIELD_I16, "Window center:", "%d", FIELD_UNSET_ONLY, g2.window_center),
    FIELD_SET_AT(152, FIELD_I16, 0, "bit depth of image:", "%d", Set_Bits_Stored, nullptr),
    FIELD_DUMP_AT(182, FIELD_I16, 0, "Pixels per 10cm:", "%d"),
    FIELD_OWN_AT(188, FIELD_TEXT, 6, "coordinate mag:", "x=%d y=%d", Siemens_Dump_Three_Words),
    FIELD_OWN_AT(192, FIELD_TEXT, 6, "size mag:", "x=%d y=%d", Siemens_Dump_Three_Words),
    FIELD_OWN_AT(196, FIELD_TEXT, 6, "scrolling:", "x=%d y=%d", Siemens_Dump_Three_Words),
    FIELD_DUMP_AT(200, FIELD_VAX, 0, "norm fact:", "%f"),
    // The minimum at 204, the maximum at 206, the mean at 208: shown minimum, mean, maximum.
    FIELD_OWN_AT(204, FIELD_TEXT, 6, "pix: min mean max:", "%1$d %3$d %2$d", Siemens_Dump_Three_Words),
    FIELD_AT(204, FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, g2.pix_min_image),
    FIELD_AT(206, FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, g2.pix_max_image),
    FIELD_DUMP_AT(254, FIELD_I16, 0, "archiving info:", "%d"),
    FIELD_SET_AT(386, FIELD_I16, 0, nullptr, nullptr, Set_Orientation, nullptr),
    FIELD_CODE_AT(388, FIELD_I16, Rotations, nullptr, nullptr, FIELD_OVERWRITE,
                  g3.patient_rotation),
};

int NUMARIS_1_Installation(HWND ctx, Brin_Image* ima, const Field_Block& section)
{
  return Siemens_Read_Titled_Rows(ctx, ima, section, "NUMARIS_1_Installation",
                                  "---- NUMARIS-1 data info ----", Info_Rows, Info_Dump);
}

// ---- measurement -------------------------------------------------------------------------------

// Where the slice distances follow the gap: the real at Echo_Times + 4 n is the time of echo n.
constexpr uint32_t Echo_Times = 776;
constexpr int Echoes_Max = 7;

int Set_Scan_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.scan_time = Util_Saturate_Float(value.real * 60.0);  // minutes
  return 1;
}

int Set_Slice_Spacing(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.inc.z = Util_Saturate_Float(value.real + ima->g1.thick.z);
  return 1;
}

int Dump_Slice_Distance(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  char text[64];
  snprintf(text, sizeof text, " %2d: %f", static_cast<int>((row.offset - Echo_Times) / 4),
           value.real);
  Siemens_Dump_Text(ctx, *value.dump, row.label, text);
  return 1;
}

// The echo time is the slice distance of the echo's number; a number outside the seven the table
// holds leaves the time as it was.
int Set_Echo_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const int echo = ima->g4.mr.echo_num;
  if (echo >= 1 && echo <= Echoes_Max)
    ima->g4.mr.TE =
        Util_Get_VAX_Float(value.block->mode, value.block->bytes + Echo_Times + 4 * echo);
  return 1;
}

// The table position, whose whole part is also the only weight the format gives: held in 16
// bits, and none from a value that is not a number.
int Set_Table_Position(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.org.z = Util_Saturate_Float(value.real);
  if (std::isnan(value.real))
    return 1;
  const double whole = std::trunc(value.real);
  ima->g3.patient_weight = static_cast<float>(whole < INT16_MIN   ? INT16_MIN
                                              : whole > INT16_MAX ? INT16_MAX
                                                                  : whole);
  return 1;
}

const Field_Code Slice_Orientation_Codes[] = {
    {1, "", SCAN_CORONAL}, {2, "", SCAN_SAGITTAL}, {3, "", SCAN_AXIAL}};
const Field_Codes Slice_Orientations = Field_Codes_Of(Slice_Orientation_Codes);

const Field_Row Measurement_Rows[] = {
    Field_Row_With_Dump(FIELD_DUMP_AT(0, FIELD_I16, 0, "id of measurement:", "%d"), Plain_Dump),
    Field_Row_With_Dump(FIELD_DUMP_AT(2, FIELD_I16, 0, "gating mode:", "%d"), Plain_Dump),
    FIELD_OWN_AT(48, FIELD_TEXT, 60, "sequence filename:", "%60s", Dump_Text_To_End),
    FIELD_OWN_AT(108, FIELD_TEXT, 8, "sequence originator:", "%8s", Dump_Text_To_End),
    FIELD_OWN_AT(120, FIELD_TEXT, 8, "sequence mode:", "%8s", Dump_Text_To_End),
    FIELD_DUMP_AT(128, FIELD_I32, 0, "sequence availability:", "%x"),
    FIELD_DUMP_AT(132, FIELD_I16, 0, "measurement type:", "%d"),
    FIELD_AT(138, FIELD_I16, "no. of echos per slices:", "%d", FIELD_OVERWRITE,
             g4.mr.nb_phase_steps),
    FIELD_AT(140, FIELD_I16, "no. of averages:", "%d", FIELD_OVERWRITE, g4.mr.nb_averages),
    FIELD_DUMP_AT(144, FIELD_I16, 0, "no. of offset vectors:", "%d"),
    FIELD_DUMP_AT(150, FIELD_I16, 0, "no. of lines:", "%d"),
    FIELD_DUMP_AT(152, FIELD_I16, 0, "no. of columns:", "%d"),
    FIELD_DUMP_AT(158, FIELD_I16, 0, "calculation mode:", "%d"),
    FIELD_DUMP_AT(160, FIELD_I16, 0, "no. of freq samples:", "%d"),
    FIELD_DUMP_AT(164, FIELD_I16, 0, "no. of samples x:", "%d"),
    FIELD_DUMP_AT(168, FIELD_I32, 0, "no. of samples y:", "%d"),
    FIELD_DUMP_AT(172, FIELD_I32, 0, "no. of samples z:", "%d"),
    FIELD_OWN_AT(180, FIELD_TEXT, 16, "measured coil:", "%16s", Dump_Text_To_End),
    FIELD_TEXT_AT(180, 16, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g4.mr.receiving_coil),
    FIELD_OWN_AT(196, FIELD_TEXT, 10, "filter:", "%10s", Dump_Text_To_End),
    FIELD_AT(222, FIELD_I16, "no. of echos times:", "%d", FIELD_OVERWRITE, g4.mr.echo_num),
    FIELD_AT(224, FIELD_I16, "no. of actual slice:", "%d", FIELD_OVERWRITE, g1.image_num),
    FIELD_DUMP_AT(226, FIELD_I16, 0, "total no. of slices:", "%d"),
    FIELD_DUMP_AT(228, FIELD_I16, 0, "slices orienattion (1, 2 ou 3):", "%d"),
    FIELD_CODE_AT(228, FIELD_I16, Slice_Orientations, nullptr, nullptr, FIELD_OVERWRITE, scan_type),
    FIELD_DUMP_AT(236, FIELD_I16, 0, "3D resol factor:", "%d"),
    FIELD_DUMP_AT(378, FIELD_VAX, 0, "Phase encoding grad. ampl.(mT/m):", "%f"),
    FIELD_DUMP_AT(382, FIELD_VAX, 0, "readout grad. ampl.(mT/m):", "%f"),
    FIELD_DUMP_AT(386, FIELD_VAX, 0, "selection grad. ampl.(mT/m):", "%f"),
    FIELD_DUMP_AT(402, FIELD_VAX, 0, "3D partition thickness:", "%f"),
    FIELD_DUMP_AT(440, FIELD_VAX, 0, "NMR freq (Hz):", "%f"),
    FIELD_DUMP_AT(444, FIELD_VAX, 0, "freq range (Hz):", "%f"),
    FIELD_DUMP_AT(448, FIELD_I32, 0, "measurement data (binary):", "0x%x"),
    FIELD_DUMP_AT(452, FIELD_I32, 0, "measurement time (binary):", "0x%x"),
    FIELD_DUMP_AT(456, FIELD_I32, 0, "sample interval (u sec):", "%d"),
    FIELD_SET_AT(472, FIELD_VAX, 0, "total meas. time (min):", "%f", Set_Scan_Time, nullptr),
    FIELD_AT(476, FIELD_VAX, "repetition time (s):", "%f", FIELD_OVERWRITE, g4.mr.TR),
    FIELD_AT(480, FIELD_VAX, "inversion time (s):", "%f", FIELD_OVERWRITE, g4.mr.TI),
    FIELD_DUMP_AT(744, FIELD_VAX, 0, "gradient step (phasecoding) (mm):", "%f"),
    FIELD_DUMP_AT(748, FIELD_VAX, 0, "gradient step (selection) (mm):", "%f"),
    FIELD_DUMP_AT(752, FIELD_VAX, 0, "gradient step (readout) (mm):", "%f"),
    FIELD_AT(756, FIELD_VAX, "magnetic strenght (Tesla):", "%f", FIELD_OVERWRITE,
             g4.mr.field_strength),
    FIELD_AT(772, FIELD_VAX, "slice thickness:", "%f", FIELD_OVERWRITE, g1.thick.z),
    FIELD_SET_AT(776, FIELD_VAX, 0, "slice gap:", "%f", Set_Slice_Spacing, nullptr),
    FIELD_OWN_AT(780, FIELD_VAX, 0, "slice dist.", nullptr, Dump_Slice_Distance),
    FIELD_OWN_AT(784, FIELD_VAX, 0, "slice dist.", nullptr, Dump_Slice_Distance),
    FIELD_OWN_AT(788, FIELD_VAX, 0, "slice dist.", nullptr, Dump_Slice_Distance),
    FIELD_OWN_AT(792, FIELD_VAX, 0, "slice dist.", nullptr, Dump_Slice_Distance),
    FIELD_OWN_AT(796, FIELD_VAX, 0, "slice dist.", nullptr, Dump_Slice_Distance),
    FIELD_OWN_AT(800, FIELD_VAX, 0, "slice dist.", nullptr, Dump_Slice_Distance),
    FIELD_OWN_AT(804, FIELD_VAX, 0, "slice dist.", nullptr, Dump_Slice_Distance),
    FIELD_SET_AT(804, FIELD_VAX, 0, nullptr, nullptr, Set_Echo_Time, nullptr),
    FIELD_DUMP_AT(944, FIELD_I16, 0, "actual number of meas.:", "%d "),
    FIELD_OWN_AT(952, FIELD_TEXT, 8, "nucleus string:", "%8s", Dump_Text_To_End),
    FIELD_TEXT_AT(952, 8, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g4.mr.imaging_nucleus),
    FIELD_SET_AT(1020, FIELD_VAX, 0, "table pos:", "%f", Set_Table_Position, nullptr),
};

int NUMARIS_1_Measurement(HWND ctx, Brin_Image* ima, const Field_Block& section)
{
  return Siemens_Read_Titled_Rows(ctx, ima, section, "NUMARIS_1_Measurement",
                                  "---- NUMARIS-1 measurement info ----",
                                  Measurement_Rows, Measurement_Dump);
}

// ---- image text --------------------------------------------------------------------------------

// 24 lines of 40 characters, as the scanner showed them.
constexpr uint32_t Text_Lines = 24;
constexpr uint32_t Text_Columns = 40;
// The orientation letters: at the top of the image (line 2, column 19) and at its right (line 5,
// column 36).
constexpr uint32_t Top_Letter = 99;
constexpr uint32_t Right_Letter = 236;

const Siemens_Side Top_Sides[] = {{'R', AXIS_PLUS_X},  {'L', AXIS_MINUS_X}, {'U', AXIS_MINUS_Z},
                                  {'F', AXIS_PLUS_Z},  {'B', AXIS_PLUS_Y},  {'D', AXIS_MINUS_Y}};
const Siemens_Side Right_Sides[] = {{'R', AXIS_MINUS_X}, {'L', AXIS_PLUS_X},  {'U', AXIS_PLUS_Z},
                                    {'F', AXIS_MINUS_Z}, {'B', AXIS_MINUS_Y}, {'D', AXIS_PLUS_Y}};

const Field_Row Image_Text_Rows[] = {
    FIELD_TEXT_AT(15, 25, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.hospital_name),
    FIELD_TEXT_AT(40, 25, nullptr, nullptr, FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_AT(80, 12, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.patient_ID),
    FIELD_DATE_AT(120, 11, "dd-mmm-yyyy", nullptr, nullptr, FIELD_OVERWRITE, g1.image_date),
    FIELD_DATE_AT(160, 11, "hh:mm:ss.ff", nullptr, nullptr, FIELD_OVERWRITE, g1.image_time),
};

void Dump_Screen(HWND ctx, const Field_Block& section)
{
  if (Header_Dump_Level == 0)
    return;
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK "+----------------" STYLE_EMPH_ON " NUMARIS-1 " STYLE_EMPH_OFF
                           "---------------+");
  for (uint32_t line = 0; line < Text_Lines; ++line) {
    std::string text;
    for (uint32_t column = 0; column < Text_Columns; ++column)
      if (char c = static_cast<char>(section.bytes[line * Text_Columns + column]))
        text += c;
    Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "| %s |", text.c_str());
  }
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK "+------------------------------------------+");
}

int NUMARIS_1_Image_Text(HWND ctx, Brin_Image* ima, const Field_Block& section)
{
  Util_Message(ctx, MSG_TRACE_3, "in NUMARIS_1_Image_Text()");
  Dump_Screen(ctx, section);
  if (!Field_Rows_Read(ctx, ima, Image_Text_Rows, section, Info_Dump))
    return 0;
  if (uint8_t code = Siemens_Side_Code(Top_Sides, section.bytes[Top_Letter]))
    ima->g1.orient_col = code;
  if (uint8_t code = Siemens_Side_Code(Right_Sides, section.bytes[Right_Letter]))
    ima->g1.orient_row = code;
  if (ima->g1.orient_row != 0 && ima->g1.orient_col != 0)
    ima->flags |= FLAG_AXIS_TRUST_1;
  return 1;
}

// ---- the block ---------------------------------------------------------------------------------

// nb_entry, sz_entry and sz_record, then bytes that are not read; entry i starts at
// 20 + 2 * sz_entry * i and holds two words, a record number and a word only printed.
constexpr uint32_t Entries_Start = 20;
constexpr uint32_t Entry_Size = 4;

enum Entry_Index : int {
  ENTRY_DATA_INFO = 0,
  ENTRY_MEASUREMENT = 1,
  ENTRY_IMAGE_TEXT = 2,
  ENTRY_PIXELS = 3,
  ENTRY_COUNT = 4,  // the entries used
};

struct Directory {
  int16_t entries, entry_words, record_size;
};

// Where entry i starts, or -1 when it does not lie inside the entry table of the block: past the
// block's end, or before the table when sz_entry is negative.
int64_t Entry_Start(const Directory& directory, int i, uint32_t size)
{
  const int64_t start = Entries_Start + 2 * static_cast<int64_t>(directory.entry_words) * i;
  return start >= Entries_Start && start + Entry_Size <= size ? start : -1;
}

// The byte offset of the part that entry i names (its record number times the record size), or
// -1 when the block does not hold the entry.
int64_t Part_Offset(const Directory& directory, const unsigned char* block, uint32_t size, int i)
{
  const int64_t start = Entry_Start(directory, i, size);
  if (start < 0)
    return -1;
  return static_cast<int64_t>(Util_Get_Short(Block_Order, block + start)) * directory.record_size;
}

const Siemens_Section Sections[] = {
    {"Data Info", ENTRY_DATA_INFO, 390, NUMARIS_1_Installation},
    {"Measurement", ENTRY_MEASUREMENT, 1024, NUMARIS_1_Measurement},
    {"Image Text", ENTRY_IMAGE_TEXT, Text_Lines * Text_Columns, NUMARIS_1_Image_Text},
};

const Field_Row Directory_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_I16, 0, "nb_entry:", "%d"),
    FIELD_DUMP_AT(2, FIELD_I16, 0, "sz_entry:", "%d"),
    FIELD_DUMP_AT(4, FIELD_I16, 0, "sz_record:", "%d"),
};

void Dump_Directory(HWND ctx, const Directory& directory, const unsigned char* block,
                    uint32_t size, uint32_t pixel_offset)
{
  static const struct {
    const char* label;
    int entry;
  } Offsets[] = {{"offset_installation:", ENTRY_DATA_INFO},
                 {"offset_measurement:", ENTRY_MEASUREMENT},
                 {"offset_image_text:", ENTRY_IMAGE_TEXT}};
  for (const auto& offset : Offsets)
    if (Entry_Start(directory, offset.entry, size) >= 0)
      Siemens_Dump_Number(ctx, Directory_Dump, offset.label,
                          Part_Offset(directory, block, size, offset.entry));
  Siemens_Dump_Number(ctx, Directory_Dump, "ima->ima_offset:", pixel_offset);
  for (int i = 0; i < directory.entries; ++i) {
    const int64_t start = Entry_Start(directory, i, size);
    if (start < 0)
      continue;
    Siemens_Dump_Entry(ctx, Directory_Dump, i,
                       static_cast<uint16_t>(Util_Get_Short(Block_Order, block + start)),
                       static_cast<uint16_t>(Util_Get_Short(Block_Order, block + start + 2)));
  }
}

const Field_Row Model_Row = FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g4.model);

}  // namespace

int Siemens_NUMARIS_1_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                    uint32_t length)
{
  Util_Message(ctx, MSG_TRACE_3, "in Siemens_NUMARIS_1_Read_Header_2()");
  if (!Siemens_Block_Holds(ctx, ima, block, length, NUMARIS_1_Block_Size))
    return 0;
  const uint32_t size = NUMARIS_1_Block_Size;
  const Field_Block whole = {block, size, Block_Order, Conv_Input_Record_Name(ima)};
  Directory directory;
  directory.entries = Util_Get_Short(Block_Order, block);
  directory.entry_words = Util_Get_Short(Block_Order, block + 2);
  directory.record_size = Util_Get_Short(Block_Order, block + 4);
  Siemens_Dump_Title(ctx, "------ SIEMENS NUMARIS-1 Raw ------");
  Field_Rows_Read(ctx, ima, Directory_Rows, whole, Directory_Dump);

  // The pixels start where entry 3 says; without a usable entry they stay after the block.
  const int64_t pixels = Part_Offset(directory, block, size, ENTRY_PIXELS);
  if (pixels >= 0)
    ima->file_offset = static_cast<uint32_t>(pixels);
  Dump_Directory(ctx, directory, block, size, ima->file_offset);

  // Each section is handed the rest of the block: the texts of the dump run on to their NUL.
  for (const Siemens_Section& section : Sections)
    if (!Siemens_Read_Section(ctx, ima, whole, section,
                              Part_Offset(directory, block, size, section.entry),
                              SECTION_TO_BLOCK_END))
      return 0;
  return 1;
}

int Siemens_NUMARIS_1_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Siemens_NUMARIS_1_Read_Header()");
  ima->z = 1;
  ima->t = 1;
  ima->modality = BRIN_MODALITY('M', 'R');
  ima->g2.pix_store = 16;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 0;
  if (!Siemens_Set_Manufacturer(ctx, ima) || !Siemens_Store_Text(ctx, ima, Model_Row, "MAGNETOM"))
    return 0;
  return Conv_Input_With_Header_Block(ctx, ima, NUMARIS_1_Block_Size,
                                      Siemens_NUMARIS_1_Read_Header_2);
}

void Siemens_NUMARIS_1_Register(void)
{
  Siemens_Native_Register(FORMAT_SIEMENS_NUMARIS_1, Siemens_NUMARIS_1_Read_Header);
}
