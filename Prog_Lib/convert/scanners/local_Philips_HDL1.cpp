// The HDL1 header (one table of rows for CT, one for MR, each in its dump order), the record's
// geometry from the pixel sizes, the magnification centre and the MR angulations, and the three
// pixel unpackers.
#include "local_Philips_HDL1.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_image_bounds.h"
#include "conv_input.h"
#include "conv_matrix.h"
#include "conv_orientation.h"
#include "local_Ge_Signa_5_image.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// Turns one HDL1 image, CT or MR, into the record: the header through a table of rows, the
// position and directions computed from it, and the 16-bit pixels through one of three unpackers.
// The image code picks the table, whose setters run while the rows are read; what needs several
// fields together is worked out afterwards from the raw header bytes. Spacing, scan type and
// orientation codes must come before the directions, and these before the origin. The pixel read
// relies on the matrix size, compression code and pixel offset that the header read left in the
// record.
constexpr Byte_Order_Mode Big_Endian = 1;
constexpr uint32_t Offset_Small = 1024;
constexpr uint32_t Offset_Large = 8192;
// The image code, the compression code and the system type.
constexpr uint32_t Image_Code_At = 112;
constexpr uint32_t Compression_At = 120;
constexpr uint32_t System_Type_At = 122;
// Values outside this range are stored as its top.
constexpr int Value_Low = -5000;
constexpr int Value_High = 15000;

const Field_Dump HDL1_Dump = {STYLE_BLACK " ", STYLE_BLUE, 23};

// ---- values read from the header -------------------------------------------------------------

// The integer value of a text field: the decimal integer its own characters start with, as atoi
// reads a copy that ends after the field, held to 32 bits.
int32_t Text_Int(const unsigned char* header, uint32_t offset, uint32_t width)
{
  // The zeroed array ends the copy with a NUL whatever the width, so digits of the neighbouring
  // field are not read along. At most 15 characters are taken.
  char text[16] = "";
  memcpy(text, header + offset, width < sizeof text ? width : sizeof text - 1);
  const int64_t value = Field_Text_Integer(text);
  // Clamped before narrowing, since 15 characters can spell a number that does not fit in 32 bits.
  return value < INT32_MIN   ? INT32_MIN
         : value > INT32_MAX ? INT32_MAX
                             : static_cast<int32_t>(value);
}

// Undoes the sign of the 16-bit read: the bytes FF FE give 65534 here and -2 in I16_At. Sizes and
// the magnification use this one, the magnification centre the signed one.
uint16_t U16_At(const unsigned char* header, uint32_t offset)
{
  return static_cast<uint16_t>(Util_Get_Short(Big_Endian, header + offset));
}

int16_t I16_At(const unsigned char* header, uint32_t offset)
{
  return Util_Get_Short(Big_Endian, header + offset);
}

// These are the letters of the MR image type. In a CT header the same byte is the offline zoom
// mark, which is why it can tell the two kinds apart.
bool Is_MR_Code(unsigned char code)
{
  return code == 'A' || code == 'I' || code == 'P' || code == 'R';
}

// ---- setters ---------------------------------------------------------------------------------

// A text's integer value (as atoi gives it, held to 32 bits) for a float field, whose own store
// would read a fraction too.
float Int_Value(const Field_Value& value)
{
  const int64_t v = value.integer;
  return static_cast<float>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// Expands to a setter without captures, so that a table row can name its own float member of the
// record. The setter cannot fail.
#define HDL1_INT_INTO(member)                                                    \
  [](HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value) -> int { \
    ima->member = Int_Value(value);                                              \
    return 1;                                                                    \
  }

// The compression code: the character's code minus that of '0'; a blank, and the '_' the legend
// names normal, leave 0 (plain pixels).
int Set_Compression(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The character 5 gives 53 - 48 = 5, a code that later selects a pilot view in HDL1_Pilot_Size.
  // For a blank or an underscore the member is not written at all.
  if (value.integer != ' ' && value.integer != '_')
    ima->g2.compression = static_cast<uint8_t>(value.integer - '0');
  return 1;
}

// "Effective display FOV": both components of the image's size.
int Set_Display_FOV(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.dim.x = ima->g1.dim.y = Int_Value(value);
  return 1;
}

int Set_Field_Strength(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // The header counts hundredths of a tesla, so 150 is stored as 1.5. The dump line gets a changed
  // copy of the value because it prints the converted number, not the one read.
  ima->g4.mr.field_strength = static_cast<float>(value.integer) / 100.0f;
  Field_Value shown = value;
  shown.real = static_cast<double>(ima->g4.mr.field_strength);
  Field_Dump_Line(ctx, *value.dump, row.label, "\"%.f\" (Tesla)", shown);
  return 1;
}

// A text the record takes without its blanks, only while unset.
int Store_Trimmed(HWND ctx, char** field, const std::string& text, const Field_Row& row)
{
  if (*field != nullptr)
    return 1;
  std::string trimmed = text;
  // Only blanks are removed, those at the end first. A text of nothing but blanks is emptied here,
  // as npos + 1 is 0, and the second erase then finds nothing left.
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  trimmed.erase(0, trimmed.find_first_not_of(' '));
  return Field_Copy_Text(ctx, field, trimmed.c_str(), row);
}

// The two pulse-sequence characters, with "SR" taken as "SE".
int Set_Sequence(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  std::string sequence = value.text;
  // The replacement reaches the record only; the value behind the row's dump line is not changed.
  if (sequence == "SR")
    sequence = "SE";
  return Store_Trimmed(ctx, &ima->g4.scanning_sequence, sequence, row);
}

// The two halves of the system type, as the dump shows them.
int Dump_System_Type(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // Read from the block, because a NUL in the first half must not hide the second: M, NUL, 7, 0 is
  // shown as M, a blank and 70. Each half is padded to two characters.
  const char* type = reinterpret_cast<const char*>(value.block->bytes + System_Type_At);
  char text[16];
  snprintf(text, sizeof text, "%-2.2s%-2.2s", std::string(type, strnlen(type, 2)).c_str(),
           std::string(type + 2, strnlen(type + 2, 2)).c_str());
  Field_Value shown = value;
  shown.text = text;
  Field_Dump_Line(ctx, *value.dump, row.label, "%s", shown);
  return 1;
}

int Dump_Stopwatch(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // The six NULs keep the substr calls in range, which would throw for a start beyond the end of a
  // shorter text. A field of 0130 prints 01:30: with two blanks for the seconds.
  const std::string watch = std::string(value.text) + std::string(6, '\0');
  char text[32];
  snprintf(text, sizeof text, "%2.2s:%2.2s:%2.2s (HH:MM:SS)", watch.substr(0, 2).c_str(),
           watch.substr(2, 2).c_str(), watch.substr(4, 2).c_str());
  Field_Value shown = value;
  shown.text = text;
  Field_Dump_Line(ctx, *value.dump, row.label, "%s", shown);
  return 1;
}

// "Slice angulation k:": the axis letter at 241 + k, then the angle field of the row.
int Dump_Angulation(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // Offset 244 is angulation 1 with its letter at 242; the other row, at 248, is angulation 2 with
  // its letter at 243. Place_MR pairs letters and angles in the same way.
  const unsigned char letter = value.block->bytes[row.offset == 244 ? 242 : 243];
  char text[48];
  snprintf(text, sizeof text, "\"%c\" %-4.4s " STYLE_BLACK "(x0.1 deg)", letter, value.text);
  Field_Value shown = value;
  shown.text = text;
  Field_Dump_Line(ctx, *value.dump, row.label, "%s", shown);
  return 1;
}

// The protocol's two codes as words: "Protocol: 3=SE, 1=Head".
int Set_Protocol(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  static const char* const Kinds[] = {" 1=Scout,", " 2=SR,", " 3=SE,", " 4=IR,",
                                      " 5=GE,",    " 6=GR,", " 7=Resp Gated (SE),",
                                      " 8=ECG Gated (SE),"};
  static const char* const Regions[] = {" 1=Head", " 2=Head2", " 3=Neck (C-Spine)",
                                        " 4=Spine (L-Spine)"};
  // Both codes are judged one by one, so they are taken as bytes and not as text. A comment
  // already set, or a NUL as first code, leaves the record as it is without failing the read.
  const unsigned char* codes = value.block->bytes + row.offset;
  if (ima->g1.series_comment != nullptr || codes[0] == 0)
    return 1;
  char kind[16], region[16];
  snprintf(kind, sizeof kind, " %c=Invalid,", codes[0]);
  snprintf(region, sizeof region, " %c=Other", codes[1]);
  std::string text = "Protocol:";
  // The range tests keep the indexes inside the two arrays: code 3 reads entry 2, while a first
  // code of 9 falls back to 9=Invalid.
  text += codes[0] >= '1' && codes[0] <= '8' ? Kinds[codes[0] - '1'] : kind;
  text += codes[1] >= '1' && codes[1] <= '4' ? Regions[codes[1] - '1'] : region;
  return Field_Copy_Text(ctx, &ima->g1.series_comment, text.c_str(), row);
}

// Place_CT compares the stored orientation with the 0x20 given here, so the two must change
// together.
const Field_Code Entry_Codes[] = {{0, "HF", 0x10}, {0, "FF", 0x20}};
const Field_Codes Entries = Field_Codes_Of(Entry_Codes);
// The one-letter words include their blank, because the field is two characters wide.
const Field_Code Position_Codes[] = {{0, "S ", 1}, {0, "P ", 2}, {0, "LD", 3}, {0, "RD", 4}};
const Field_Codes Positions = Field_Codes_Of(Position_Codes);

// ---- rows ------------------------------------------------------------------------------------

// A character shown between double quotes, with its legend.
#define HDL1_QCHAR(offset, label, legend) \
  FIELD_DUMP_AT(offset, FIELD_U8, 0, label, "\"%c\" " STYLE_BLACK legend)
// A two-letter word of a code table into a number field.
#define HDL1_WORD(offset, codes, member)                                                     \
  FIELD_ROW(offset, nullptr, FIELD_TEXT, 2, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, nullptr,     \
            nullptr, &(codes), nullptr, FIELD_STORE(member), "ima->" #member)

// Rows both modalities print and store alike.
const Field_Row Controler = FIELD_TEXT_DUMP_AT(0, 4, "Controler label:", "%-4.4s");
const Field_Row Unit = FIELD_DUMP_AT(50, FIELD_U16, 0, "Unit num.:", "%-d");
// This size is used well beyond the dump: the geometry, the pixel offset and the choice of the
// unpacker all rest on it.
const Field_Row Columns = FIELD_AT(66, FIELD_U16, "X-dir matrix size:", "%-d", FIELD_OVERWRITE, x);
const Field_Row Rows = FIELD_AT(68, FIELD_U16, "Y-dir matrix size:", "%-d", FIELD_OVERWRITE, y);
const Field_Row System_ID = FIELD_TEXT_DUMP_AT(100, 4, "System ID:", "%-4.4s");
const Field_Row Version = FIELD_TEXT_DUMP_AT(104, 4, "version num.:", "%-4.4s");
const Field_Row Data_Kind = HDL1_QCHAR(108, "Data kind:", "(I=Image, R=raw)");
const Field_Row Subtraction = HDL1_QCHAR(114, "Subtraction image:", "(_=Normal, S=Subtraction)");
const Field_Row Compression = FIELD_SET_AT(Compression_At, FIELD_U8, 0, "Compression code:",
                                           "\"%c\" " STYLE_BLACK "(_=Normal, 1 to 6)",
                                           Set_Compression, nullptr);
const Field_Row MPR_Marker = HDL1_QCHAR(121, "MPR marker:", "(R,L,P,A)");
const Field_Row System_Type =
    FIELD_OWN_AT(System_Type_At, FIELD_TEXT, 4, "System type", nullptr, Dump_System_Type);
const Field_Row Hospital =
    FIELD_TEXT_ONCE_AT(128, 20, "Hospital name", "%-20.20s", g3.hospital_name);
const Field_Row Patient_Name =
    FIELD_TEXT_AT(148, 26, "Patient name", "%-26.26s", FIELD_OVERWRITE, g3.patient_name);
const Field_Row Patient_ID = FIELD_TEXT_ONCE_AT(174, 9, "Patient ID", "%-9.9s", g3.patient_ID);
const Field_Row Slice_Number =
    FIELD_TEXT_AT(184, 4, "Slice number", "%-4.4s", FIELD_OVERWRITE, g1.image_num);
const Field_Row Slice_Kind = FIELD_DUMP_AT(188, FIELD_U8, 0, "Slice kind:", "%c");
// A letter other than F and M leaves the sex unknown.
const Field_Row Sex =
    FIELD_SET_AT(189, FIELD_TEXT, 1, "Patient sex:", "%s", Field_Set_Sex_M_F, nullptr);
const Field_Row Birth = FIELD_DATE_AT(190, 6, "yymmdd", "Patient birth:", "%s (yymmdd)",
                                      FIELD_OVERWRITE, g3.patient_birth_date);
const Field_Row Exam_Date = FIELD_DATE_AT(196, 6, "yymmdd", "Examination date:", "%s (yymmdd)",
                                          FIELD_OVERWRITE, g1.image_date);
const Field_Row Exam_Time = FIELD_DATE_AT(202, 6, "hhmmss", "Examination time:", "%s (hhmmss)",
                                          FIELD_OVERWRITE, g1.image_time);
const Field_Row Stopwatch = FIELD_OWN_AT(208, FIELD_TEXT, 6, "Stopwatch:", nullptr, Dump_Stopwatch);
const Field_Row Thickness =
    FIELD_TEXT_AT(214, 4, "Slice thickness", "%-4.4s", FIELD_OVERWRITE, g1.thick.z);
const Field_Row Watch_Designation =
    HDL1_QCHAR(222, "Stopwatch designation:", "(_=No, S=Yes)");
const Field_Row Contrast = HDL1_QCHAR(223, "Use of contrast media:", "(_=No, C=Yes)");
const Field_Row Region = HDL1_QCHAR(255, "Region to be measured:", "(H=head, B=body)");
const Field_Row Recon_Matrix = FIELD_TEXT_DUMP_AT(264, 4, "Reconstruction matrix:", "%-4.4s");
const Field_Row Left_Right = FIELD_DUMP_AT(270, FIELD_U8, 0, "Left/Right indication:", "%c");
const Field_Row View = FIELD_DUMP_AT(271, FIELD_U8, 0, "View direction:", "%c");
const Field_Row Entry = FIELD_TEXT_DUMP_AT(272, 2, "Patient insretion dir:", "%-2.2s");
// A second row over the same two bytes, without a label: the row before prints the letters, this
// one stores the number that the code table gives for them.
const Field_Row Entry_Store = HDL1_WORD(272, Entries, g3.patient_orientation);
const Field_Row Position = FIELD_TEXT_DUMP_AT(274, 2, "Patient position:", "%-2.2s");
const Field_Row Position_Store = HDL1_WORD(274, Positions, g3.patient_rotation);
const Field_Row Comment_1 = FIELD_TEXT_ONCE_AT(276, 26, "Comment 1:", "%-26.26s", g3.comments[0]);
const Field_Row Comment_2 = FIELD_TEXT_ONCE_AT(302, 26, "Comment 2:", "%-26.26s", g3.comments[1]);
const Field_Row Comment_3 = FIELD_TEXT_ONCE_AT(328, 26, "Comment 3:", "%-26.26s", g3.comments[2]);
const Field_Row Comment_4 = FIELD_TEXT_ONCE_AT(354, 26, "Comment 4:", "%-26.26s", g3.comments[3]);
const Field_Row Comment_5 = FIELD_TEXT_ONCE_AT(380, 26, "Comment 5:", "%-26.26s", g3.comments[4]);
const Field_Row Protocol = FIELD_TEXT_DUMP_AT(406, 2, "Protocol:", "%-2.2s");
// The pixel sizes, the magnification and its centre are printed by their rows but not stored.
// Spacing_Of and the two placement functions read them from the header again, since the record
// takes only values computed from several of them.
const Field_Row Pixel_X =
    FIELD_DUMP_AT(416, FIELD_U16, 0, "Org. pix. size (X):", "%-d " STYLE_BLACK "(micro-m)");
const Field_Row Pixel_Y =
    FIELD_DUMP_AT(418, FIELD_U16, 0, "Org. pix. size (Y):", "%-d " STYLE_BLACK "(micro-m)");
const Field_Row Magnification =
    FIELD_DUMP_AT(420, FIELD_U16, 0, "Magnification factor:", "%-d " STYLE_BLACK "(x1000)");
const Field_Row Centre_X =
    FIELD_DUMP_AT(422, FIELD_I16, 0, "X mag. center:", "%-d " STYLE_BLACK "(org. image x16)");
const Field_Row Centre_Y =
    FIELD_DUMP_AT(424, FIELD_I16, 0, "Y mag. center:", "%-d " STYLE_BLACK "(org. image x16)");
const Field_Row Edge = FIELD_TEXT_DUMP_AT(
    426, 2, "Edge enhancement:", "%-2.2s " STYLE_BLACK "(+=enhance, -=smoothing)");
const Field_Row Display_FOV = FIELD_SET_AT(428, FIELD_TEXT, 4, "Effective display FOV:",
                                           "%-4.4s", Set_Display_FOV, nullptr);
// Printed for both modalities, but only Place_CT uses the field, and only for scout views.
const Field_Row Start_Slice =
    FIELD_TEXT_DUMP_AT(434, 6, "Start slice position:", "%-6.6s " STYLE_BLACK "(x0.1mm)");
const Field_Row Window_Level =
    FIELD_AT(1020, FIELD_U16, "Window level:", "%-d", FIELD_OVERWRITE, g2.window_center);
const Field_Row Window_Width =
    FIELD_AT(1022, FIELD_U16, "Window width:", "%-d", FIELD_OVERWRITE, g2.window_width);

// The order of the entries is the order of the dump lines. Several offsets mean something else in
// MR_Rows: 224 is the tube voltage here and TE there, 244 the gantry tilt here and the first
// angulation there. A row can therefore not be moved to the shared ones by its offset alone.
const Field_Row CT_Rows[] = {
    Controler, Unit, Columns, Rows, System_ID, Version, Data_Kind,
    HDL1_QCHAR(109, "CT/Scano:", "(C=CT, S=Scano)"),
    HDL1_QCHAR(110, "Dynamic scan:", "(_=Normal, D=Dynamic)"),
    HDL1_QCHAR(111, "Online zoom:", "(_=Normal, Z=Zoom)"),
    HDL1_QCHAR(Image_Code_At, "Offline zoom:", "(_=Normal, Z=Zoom)"),
    HDL1_QCHAR(113, "MPR image:", "(_=Normal, S,C,O)"),
    Subtraction, Compression, MPR_Marker, System_Type, Hospital, Patient_Name, Patient_ID,
    Slice_Number, Slice_Kind, Sex, Birth, Exam_Date, Exam_Time, Stopwatch, Thickness,
    FIELD_TEXT_AT(218, 4, "Scan time", "%-4.4s", FIELD_OVERWRITE, g4.scan_time),
    Watch_Designation, Contrast,
    FIELD_TEXT_AT(224, 3, "Tube voltage", "%-3.3s " STYLE_BLACK "(Kv)", FIELD_OVERWRITE, g4.kvp),
    FIELD_DUMP_AT(227, FIELD_U8, 0, "Scanogram filter num.:", "%c"),
    FIELD_TEXT_AT(228, 3, "Tube current:", "%-3.3s " STYLE_BLACK "(mA)", FIELD_OVERWRITE,
                  g4.tube_current),
    FIELD_TEXT_DUMP_AT(232, 6, "Slice position:", "%-6.6s " STYLE_BLACK "(x0.1mm)"),
    FIELD_TEXT_DUMP_AT(238, 6, "Table height:", "%-6.6s " STYLE_BLACK "(x0.1mm)"),
    FIELD_TEXT_DUMP_AT(244, 4, "Gantry tilt:", "%-4.4s " STYLE_BLACK "(x0.1deg)"),
    FIELD_TEXT_DUMP_AT(248, 4, "Scanographic angle:", "%-4.4s " STYLE_BLACK "(deg)"),
    FIELD_SET_AT(252, FIELD_TEXT, 3, "Effective FOV:", "%-3.3s " STYLE_BLACK "(mm)",
                 HDL1_INT_INTO(g4.scan_diameter), nullptr),
    Region, FIELD_TEXT_DUMP_AT(256, 3, "Scanogram mode:", "%-3.3s"),
    FIELD_DUMP_AT(259, FIELD_U8, 0, "Scanogram direction:", "%c"),
    FIELD_TEXT_DUMP_AT(260, 3, "Scanogram length:", "%-3.3s"),
    FIELD_DUMP_AT(263, FIELD_U8, 0, "Scan rotation dir:", "%c"), Recon_Matrix,
    Left_Right, View, Entry, Entry_Store, Position, Position_Store, Comment_1, Comment_2,
    Comment_3, Comment_4, Comment_5, Protocol, Pixel_X, Pixel_Y, Magnification, Centre_X,
    Centre_Y, Edge, Display_FOV,
    FIELD_DUMP_AT(432, FIELD_U8, 0, "num of scanning lines:", "%-d"), Start_Slice,
    FIELD_TEXT_DUMP_AT(824, 2, "Scanograph slice #:", "%-2.2s"),
    FIELD_DUMP_AT(826, FIELD_U8, 0, "Scanograph measur.:", "%c"),
    FIELD_DUMP_AT(827, FIELD_U8, 0, "# of images using MPR", "%-d"),
    FIELD_TEXT_DUMP_AT(828, 6, "MPR Starting table pos", "%-6.6s " STYLE_BLACK "(x0.1mm)"),
    FIELD_TEXT_DUMP_AT(834, 6, "MPR Ending table pos", "%-6.6s " STYLE_BLACK "(x0.1mm)"),
    FIELD_TEXT_DUMP_AT(840, 2, "MPR Starting slice #", "%-2.2s"),
    FIELD_TEXT_DUMP_AT(842, 2, "MPR Ending slice #", "%-2.2s"),
    FIELD_DUMP_AT(844, FIELD_U16, 0, "Slice line starting X", "%d " STYLE_BLACK "(x0.1mm)"),
    FIELD_DUMP_AT(846, FIELD_U16, 0, "Slice line starting Y", "%d"),
    FIELD_DUMP_AT(848, FIELD_U16, 0, "Slice line ending X", "%d"),
    FIELD_DUMP_AT(850, FIELD_U16, 0, "Slice line ending Y", "%d"),
    Window_Level, Window_Width,
};

// Rows without a label store and do not print. The bytes at 259, 263 and 406 have such a row next
// to a printing one: one puts the value into the record, the other shows the characters of the
// header.
const Field_Row MR_Rows[] = {
    Controler, Unit, Columns, Rows, System_ID, Version, Data_Kind,
    HDL1_QCHAR(109, "CT/Scano:", "(C=Normal, S=Scano)"),
    FIELD_SET_AT(110, FIELD_TEXT, 2, "Pulse sequence:", "\"%-2.2s\"", Set_Sequence,
                 "ima->g4.scanning_sequence"),
    HDL1_QCHAR(Image_Code_At, "Image Type:", "(A=Abs, R=Real, I=Imaginary, P=Phase)"),
    HDL1_QCHAR(113, "Calculation image:", "(0=Proton density, 1=T1 value, 2=T2 value)"),
    Subtraction, Compression, MPR_Marker, System_Type, Hospital, Patient_Name, Patient_ID,
    Slice_Number, Slice_Kind, Sex, Birth, Exam_Date, Exam_Time, Stopwatch, Thickness,
    Watch_Designation, Contrast,
    FIELD_SET_AT(218, FIELD_TEXT, 4, "TR:", "%-4.4s " STYLE_BLACK "(ms)", HDL1_INT_INTO(g4.mr.TR),
                 nullptr),
    FIELD_SET_AT(224, FIELD_TEXT, 3, "TE:", "%-3.3s " STYLE_BLACK "(ms)", HDL1_INT_INTO(g4.mr.TE),
                 nullptr),
    FIELD_SET_AT(228, FIELD_TEXT, 3, "TI:", "%-3.3s " STYLE_BLACK "(ms)", HDL1_INT_INTO(g4.mr.TI),
                 nullptr),
    FIELD_TEXT_DUMP_AT(232, 6, "Slice position:", "%-6.6s " STYLE_BLACK "(x0.1 mm)"),
    FIELD_DUMP_AT(269, FIELD_U8, 0, "Slice angulation code:", "\"%c\""),
    FIELD_OWN_AT(244, FIELD_TEXT, 4, "Slice angulation 1:", nullptr, Dump_Angulation),
    FIELD_OWN_AT(248, FIELD_TEXT, 4, "Slice angulation 2:", nullptr, Dump_Angulation),
    FIELD_TEXT_DUMP_AT(252, 3, "Effective FOV:", "%-3.3s " STYLE_BLACK "(mm)"),
    Region,
    FIELD_TEXT_AT(256, 3, "Number of sclices:", "%-3.3s", FIELD_OVERWRITE, g1.nb_images_acq),
    FIELD_SET_AT(259, FIELD_TEXT, 1, nullptr, nullptr, FIELD_STORE(g4.mr.echo_train), nullptr),
    FIELD_DUMP_AT(259, FIELD_U8, 0, "Number of echo:", "%c"),
    FIELD_TEXT_DUMP_AT(260, 3, "Sclice number:", "%-3.3s"),
    FIELD_SET_AT(263, FIELD_TEXT, 1, nullptr, nullptr, FIELD_STORE(g4.mr.echo_num), nullptr),
    FIELD_DUMP_AT(263, FIELD_U8, 0, "Echo number:", "%c"),
    Recon_Matrix, FIELD_DUMP_AT(268, FIELD_U8, 0, "Slice plane:", "%c"), Left_Right, View, Entry,
    Entry_Store, Position,
    Position_Store, Comment_1, Comment_2, Comment_3, Comment_4, Comment_5, Protocol,
    FIELD_SET_AT(406, FIELD_TEXT, 2, nullptr, nullptr, Set_Protocol, "ima->g1.series_comment"),
    Pixel_X, Pixel_Y, Magnification, Centre_X, Centre_Y, Edge, Display_FOV, Start_Slice,
    FIELD_OWN_AT(850, FIELD_I16, 0, "Field strenght:", nullptr, Set_Field_Strength),
    FIELD_AT(828, FIELD_I32, "Center freq.:", "\"%d\" " STYLE_BLACK "(Hz)", FIELD_OVERWRITE,
             g4.mr.frequency),
    FIELD_TEXT_DUMP_AT(448, 20, "Contrast agent name:", "%-20.20s"),
    FIELD_TEXT_DUMP_AT(468, 3, "Contrast agent volume:", "%-3.3s " STYLE_BLACK "(cc)"),
    FIELD_AT(827, FIELD_I8, nullptr, nullptr, FIELD_OVERWRITE, g4.mr.nb_averages),
    FIELD_AT(978, FIELD_I32, nullptr, nullptr, FIELD_OVERWRITE, g4.scan_time),
    FIELD_TEXT_AT(982, 16, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g4.mr.receiving_coil),
    Window_Level, Window_Width,
};

// ---- record fields beyond the rows -------------------------------------------------------------

// The pixel sizes in millimetres and the magnification (a factor of 0 is taken as 1).
struct Spacing {
  float px, py, m;
};

Spacing Spacing_Of(const unsigned char* header)
{
  // The header holds thousandths: 500 is 0.5 mm and a magnification of 2000 is 2.0. Taking 0 as
  // 1000 keeps Set_Spacing from dividing by zero.
  const uint16_t magnification = U16_At(header, 420);
  return {static_cast<float>(U16_At(header, 416)) / 1000.0f,
          static_cast<float>(U16_At(header, 418)) / 1000.0f,
          static_cast<float>(magnification != 0 ? magnification : 1000) / 1000.0f};
}

void Set_Spacing(Brin_Image* ima, const Spacing& s)
{
  // A pixel of 0.5 mm at a magnification of 2 covers 0.25 mm. The thickness components get the
  // same values because Centre_Correction takes its steps from them.
  ima->g1.inc.x = ima->g1.thick.x = s.px / s.m;
  ima->g1.inc.y = ima->g1.thick.y = s.py / s.m;
}

// The orientation codes of the row direction from the left/right indication.
void Set_Row_Side(Brin_Image* ima, unsigned char side)
{
  // Another letter leaves the code alone; if it is still 0 then, the header read does not set the
  // axis trust flags.
  if (side == 'R')
    ima->g1.orient_row = 1;
  else if (side == 'L')
    ima->g1.orient_row = 2;
}

// Gives the record its own strdup copy. A text already present is kept and counts as success; 0
// means the copy failed, which has been reported by then.
int Set_Text_Once(HWND ctx, char** field, const char* text, const char* var)
{
  if (*field != nullptr)
    return 1;
  *field = strdup(text);
  if (*field == nullptr) {
    BRIN_STRDUP_ERROR(ctx, var);
    return 0;
  }
  return 1;
}

int Set_CT_Fields(HWND ctx, Brin_Image* ima, const unsigned char* header)
{
  if (!Set_Text_Once(ctx, &ima->g4.manufacturer, "Philips", "ima->g4.manufacturer"))
    return 0;
  char model[32];
  // The type in the header need not be followed by a NUL, so strnlen bounds the read to its first
  // two characters. A blank type leaves blanks at the end of the text, hence the trim.
  snprintf(model, sizeof model, "TOMOSCAN %2.2s",
           std::string(reinterpret_cast<const char*>(header + System_Type_At),
                       strnlen(reinterpret_cast<const char*>(header + System_Type_At), 2))
               .c_str());
  Util_Trim(model);
  if (!Set_Text_Once(ctx, &ima->g4.model, model, "ima->g4.model"))
    return 0;
  // A letter other than C at 109 means a scanogram, and the mode text at 256 separates the lateral
  // view from the rest. The type is assigned here, whereas Set_MR_Fields adds its bits to those
  // already present.
  if (header[109] == 'C')
    ima->scan_type = SCAN_AXIAL;
  else if (memcmp(header + 256, "LAT", 3) == 0)
    ima->scan_type = SCAN_SCOUT | SCAN_SAGITTAL;
  else
    ima->scan_type = SCAN_SCOUT | SCAN_CORONAL;
  // A sagittal scout has both codes fixed. Otherwise the column code follows from the scan type
  // and the row code from the left/right letter.
  if (ima->scan_type & SCAN_SAGITTAL) {
    ima->g1.orient_col = 4;
    ima->g1.orient_row = 5;
  } else {
    ima->g1.orient_col = (ima->scan_type & SCAN_AXIAL) ? 4 : 5;
    Set_Row_Side(ima, header[270]);
  }
  // The table height is in tenths of a millimetre: 1250 gives 125.0. It has to be in place before
  // Place_CT, which adds its shifts to the origin.
  ima->g1.org.y = static_cast<float>(Text_Int(header, 238, 6)) / 10.0f;
  return 1;
}

const char* MR_Model(const unsigned char* header)
{
  // Compared by length, as the header need not end the type with a NUL; the last test looks at
  // three characters and accepts any fourth. For an unknown type the caller gets nullptr and
  // leaves the model as it was.
  const char* type = reinterpret_cast<const char*>(header + System_Type_At);
  if (memcmp(type, "MP70", 4) == 0)
    return "MRP7000";
  if (memcmp(type, "MP20", 4) == 0)
    return "MRP20";
  if (memcmp(type, "MP50", 4) == 0)
    return "MRP5000";
  if (memcmp(type, "ARS", 3) == 0)
    return "AIRIS";
  return nullptr;
}

int Set_MR_Fields(HWND ctx, Brin_Image* ima, const unsigned char* header)
{
  if (!Set_Text_Once(ctx, &ima->g4.manufacturer, "Hitachi", "ima->g4.manufacturer"))
    return 0;
  if (const char* model = MR_Model(header))
    if (!Set_Text_Once(ctx, &ima->g4.model, model, "ima->g4.model"))
      return 0;
  // The scout bit is combined with the plane bit set below; a plane letter other than S, C and T
  // adds none.
  if (header[109] != 'C')
    ima->scan_type |= SCAN_SCOUT;
  const unsigned char plane = header[268];
  if (plane == 'S')
    ima->scan_type |= SCAN_SAGITTAL;
  else if (plane == 'C')
    ima->scan_type |= SCAN_CORONAL;
  else if (plane == 'T')
    ima->scan_type |= SCAN_AXIAL;
  // Axial is tested first, then sagittal, then coronal, so a record with more than one of these
  // bits takes the codes of the first match. With none of them the codes stay untouched.
  if (ima->scan_type & SCAN_AXIAL) {
    ima->g1.orient_col = 4;
    Set_Row_Side(ima, header[270]);
  } else if (ima->scan_type & SCAN_SAGITTAL) {
    ima->g1.orient_col = 5;
    ima->g1.orient_row = 4;
  } else if (ima->scan_type & SCAN_CORONAL) {
    ima->g1.orient_col = 5;
    Set_Row_Side(ima, header[270]);
  }
  return 1;
}

// ---- geometry --------------------------------------------------------------------------------

// The origin moved from the image's centre to its first pixel, along the row and then the column
// direction, each only where `along` says.
void Centre_Correction(Brin_Image* ima, bool along_h, bool along_v)
{
  // The way to the middle of the first pixel is half the matrix less half a pixel: 512 columns of
  // 0.5 mm give -(256 - 0.5) * 0.5 = -127.75 mm along the row. The directions must be final by
  // now, as the shift follows them.
  Brin_Image_G1& g1 = ima->g1;
  if (along_h)
    Vect4_Add_Scaled(g1.org, -((ima->x / 2) - 0.5f) * g1.thick.x, g1.dir_h);
  if (along_v)
    Vect4_Add_Scaled(g1.org, -((ima->y / 2) - 0.5f) * g1.thick.y, g1.dir_v);
}

void Place_CT(HWND ctx, Brin_Image* ima, const unsigned char* header, const Spacing& s)
{
  Brin_Image_G1& g1 = ima->g1;
  const float table = ima->g4.table_position;
  const bool feet_first = ima->g3.patient_orientation == 0x20;
  // Uses the normal computed before the gantry tilt was set, so it must stay ahead of the lines
  // that clear and recompute the directions. Feet first reverses the sign of the table position.
  g1.org.z += (feet_first ? -table : table) * g1.dir_d.z;
  ima->g4.gantry_tilt = -static_cast<float>(Text_Int(header, 244, 4)) / 10.0f;
  // The directions are worked out a second time, now with the tilt in the record; a tilt field of
  // 150 is -15.0 degrees there.
  g1.dir_h = g1.dir_v = g1.dir_d = Vect4{0.0f, 0.0f, 0.0f, 0.0f};
  Image_Orientation(ctx, ima, &g1.dir_h, &g1.dir_v, &g1.dir_d);
  // The centre is given in sixteenths of a pixel of the unmagnified image, hence the undivided
  // pixel size: 160 is 10 pixels, which at 0.5 mm is a shift of 5 mm.
  Vect4_Add_Scaled(g1.org, s.px * static_cast<float>(I16_At(header, 422)) / 16.0f, g1.dir_h);
  Vect4_Add_Scaled(g1.org, static_cast<float>(I16_At(header, 424)) / 16.0f * s.py, g1.dir_v);
  if (ima->scan_type & SCAN_AXIAL)
    Centre_Correction(ima, true, true);
  else
    Centre_Correction(ima, std::fabs(g1.dir_h.z) < 0.9f, std::fabs(g1.dir_v.z) < 0.9f);
  if (ima->scan_type & SCAN_SCOUT) {
    // Tenths of a millimetre again: 5000 is 500.0, added for feet first and subtracted otherwise.
    const float start = static_cast<float>(Text_Int(header, 434, 6)) / 10.0f;
    g1.org.z += feet_first ? start : -start;
  }
}

// The angulations the header holds: the code's digit, at most the two it has fields for.
int Angulation_Count(const unsigned char* header)
{
  // The code is read as a digit: 1 gives one angulation, 3 is cut to 2, and a blank or a letter
  // gives 0, which leaves the directions unrotated.
  const int32_t count = Text_Int(header, 269, 1);
  return count < 0 ? 0 : count > 2 ? 2 : count;
}

void Place_MR(Brin_Image* ima, const unsigned char* header, const Spacing& s)
{
  Brin_Image_G1& g1 = ima->g1;
  Matrix4 m;
  Matrix4_Identity(m);
  // The rotations are gathered in one matrix, so the order of the two angulations matters. Pass 1
  // uses the letter at 242 and the angle at 244, pass 2 those at 243 and 248.
  for (int k = 1; k <= Angulation_Count(header); ++k) {
    const unsigned char letter = header[241 + k];
    // Tenths of a degree become radians: 150 is 15.0 degrees. The axis and the sign depend on the
    // letter, and a letter other than C, S and T adds no rotation.
    const float angle = static_cast<float>(Text_Int(header, k == 1 ? 244 : 248, 4)) / 10.0f *
                        BRIN_DEG_TO_RAD;
    if (letter == 'C')
      Matrix_Rotate_Y(m, -angle, MATRIX4_AFTER);
    else if (letter == 'S')
      Matrix_Rotate_X(m, angle, MATRIX4_AFTER);
    else if (letter == 'T')
      Matrix_Rotate_Z(m, -angle, MATRIX4_AFTER);
  }
  Vect4_Apply_Matrix(g1.dir_h, g1.dir_h, m);
  Vect4_Apply_Matrix(g1.dir_v, g1.dir_v, m);
  // The normal is derived from the two rotated directions, so it stays perpendicular to them. It
  // must be renewed before the table position is laid off along it.
  Vect4_Cross(g1.dir_d, g1.dir_h, g1.dir_v);
  const unsigned char plane = header[268];
  const float table = ima->g4.table_position;
  // Planes S and T count the table position against the normal, C and any other letter along it.
  Vect4_Add_Scaled(g1.org, plane == 'S' || plane == 'T' ? -table : table, g1.dir_d);
  // The centre counts sixteenths of a pixel of a 512-wide matrix, hence the factor columns / 512:
  // with 256 columns of 1 mm, 160 gives 0.5 * 10 = 5 mm. The size comes from the header because
  // ima->x can hold that of a pilot view at this point.
  Vect4_Add_Scaled(g1.org, s.px * U16_At(header, 66) / 512.0f * I16_At(header, 422) / 16.0f,
                   g1.dir_h);
  Vect4_Add_Scaled(g1.org, s.py * U16_At(header, 68) / 512.0f * I16_At(header, 424) / 16.0f,
                   g1.dir_v);
  Centre_Correction(ima, true, true);
}

void Set_Pixel_Description(Brin_Image* ima)
{
  Brin_Image_G2& g2 = ima->g2;
  // Signed 16-bit pixels for both modalities, since the unpackers deliver negative values too:
  // Held lets them go down to -5000.
  g2.pix_store = 16;
  g2.pix_size = 16;
  g2.pix_high_bit = 15;
  g2.pix_plane = 1;
  g2.pix_sign = 1;
}

// MR from the image code, CT otherwise (an unknown code is reported).
bool Is_MR(HWND ctx, const unsigned char* header)
{
  const unsigned char code = header[Image_Code_At];
  if (Is_MR_Code(code))
    return true;
  // Blank and Z are the codes accepted for CT without a message. Another code is reported but is
  // no failure; the header is then read as CT.
  if (code != ' ' && code != 'Z')
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Unrecognize image code: " STYLE_BLUE "%c",
                 code);
  return false;
}

// The start of the pixel data: after the second header block when the file holds one.
uint32_t Pixel_Offset(const Brin_Image* ima)
{
  const uint64_t size = ima->file_size;
  // For MR the plain image size decides: 256 x 256 needs 131072 + 1024 = 132096 bytes, and a
  // longer file has its pixels at 8192. The product is formed in 64 bits, so the matrix size
  // cannot overflow it.
  if (ima->modality == BRIN_MODALITY('M', 'R'))
    return static_cast<uint64_t>(ima->x) * ima->y * 2 + Offset_Small < size ? Offset_Large
                                                                              : Offset_Small;
  // CT goes by fixed file sizes for the widths 512 and 320; with another width the pixels start at
  // 1024.
  const bool large = (ima->x == 512 && size >= 425984) || (ima->x == 320 && size >= 171008);
  return large ? Offset_Large : Offset_Small;
}

int Decode_Header(HWND ctx, Brin_Image* ima, const unsigned char* header, uint32_t length)
{
  if (!Philips_HDL1_Read_Header_2(ctx, ima, header, length))
    return 0;
  // Set after the header read, which supplies the modality and the matrix size the offset depends
  // on.
  ima->file_offset = Pixel_Offset(ima);
  return 1;
}

// ---- pixels ----------------------------------------------------------------------------------

int16_t Held(int value)
{
  // Both sides go to the top: -5001 and 15001 are stored as 15000, while -5000 itself stays.
  return static_cast<int16_t>(value < Value_Low || value > Value_High ? Value_High : value);
}

int16_t* Pixels_Of(Brin_Image* ima)
{
  // The buffer is allocated as unsigned 16-bit values, but the decoders work on it as signed ones.
  return static_cast<int16_t*>(ima->data);
}

// One COMPACK row into its row of the image: the seed, then count - 1 codes. false when the
// stream ends inside the row, which ends the decoding.
bool Compack_Row(Brin_Image* ima, const unsigned char* stream, uint64_t length, uint64_t* at,
                 int16_t line, int16_t start, int16_t count, int16_t seed)
{
  // The line must lie inside the image; HDL1_Unpack_Compack sees to that by comparing it with its
  // own row counter.
  int16_t* row = Pixels_Of(ima) + static_cast<uint64_t>(line) * ima->x;
  // The seed is the base of the first difference and is not stored itself. With a seed of 100, the
  // codes 05 and FF give 95 and 96 in the first two columns from start on.
  int16_t value = seed;
  int32_t column = start;
  for (int32_t k = 1; k < count; ++k, ++column) {
    if (*at >= length)
      return false;
    int difference = static_cast<int8_t>(stream[*at]);
    // The byte 0x80 announces a 16-bit difference in the two bytes after it: 80 01 2C is 300. All
    // three must still be in the stream.
    if (stream[*at] == 0x80) {
      if (length - *at < 3)
        return false;
      difference = Util_Get_Short(Big_Endian, stream + *at + 1);
      *at += 2;
    }
    *at += 1;
    // The held value, not the raw one, is the base of the next difference.
    value = Held(static_cast<int16_t>(value - difference));
    // Codes for columns outside the image are decoded but not stored, which keeps the stream
    // position and the running value in step.
    if (column >= 0 && column < ima->x)
      row[column] = value;
  }
  // A row that ends on the value -1000 ends on the background (its last two pixels at most).
  for (int32_t last = column - 1; last >= column - 2; --last) {
    // Stops at the first pixel that is not -1000, so a row ending in 7, -1000 has one pixel
    // replaced, and a -1000 further inside the row stays.
    if (last < 0 || last >= ima->x || row[last] != -1000)
      break;
    row[last] = HDL1_Fill;
  }
  return true;
}

// The half-width of PACK row j: the chord of the inscribed circle at that row, held inside the
// image (rows beyond twice the width would take the root of a negative number).
int32_t Pack_Half_Width(const Brin_Image* ima, uint32_t j)
{
  const float r = static_cast<float>(ima->x / 2);
  // The rows are counted from the nearer edge, starting at 1. In a 512 x 512 image row 0 gives 256
  // * 256 - 255 * 255 = 511, whose root is 22.6, so 23 pixels on each side of the middle; row 255
  // gives the full 256.
  const float d = static_cast<float>(j < ima->y / 2u ? j + 1 : ima->y - j);
  const float square = r * r - (r - d) * (r - d);
  int32_t h = square > 0.0f ? static_cast<int32_t>(std::sqrt(square) + 0.5f) : 0;
  // Two mirrored rows are one pixel narrower on each side than the formula says: with 320 columns
  // 158 becomes 157. The stream has no row headers, so a wrong width would shift all pixels after
  // it.
  if (ima->y == 320 && (j == 131 || j == 188))
    h -= 1;
  const int32_t most = ima->x / 2;
  return h < 0 ? 0 : h > most ? most : h;
}

// The unpacker a stream of n bytes needs.
enum HDL1_Unpacker { UNPACK_PILOT, UNPACK_PACK, UNPACK_COMPACK };

HDL1_Unpacker Unpacker_Of(const Brin_Image* ima, uint64_t n)
{
  uint16_t x = 0, y = 0;
  // Only the answer is wanted here; the sizes are dropped. The test comes first because a pilot's
  // compression code decides whatever the stream length is.
  if (HDL1_Pilot_Size(ima->g2.compression, &x, &y))
    return UNPACK_PILOT;
  // The length counts from the pixel offset to the end of the file. At 320 columns 170000 bytes
  // are PACK and 150000 are COMPACK; widths other than 512 and 320 end up as COMPACK.
  if ((ima->x == 512 && n > 400000) || (ima->x == 320 && n > 160000))
    return UNPACK_PACK;
  return UNPACK_COMPACK;
}

// The stream from file_offset to the end; NULL after the refusal (no byte there) or a failed read.
unsigned char* Read_Stream(HWND ctx, Brin_Image* ima, uint64_t* length)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING))
    return nullptr;
  unsigned char* stream = nullptr;
  // Tested first, so that the subtractions below cannot wrap and leave at least one byte to read.
  if (ima->file_offset >= in.size)
    Conv_Input_Seek_Failed(ctx, &in, ima->file_offset);
  else if (Conv_Input_Seek(ctx, &in, ima->file_offset) &&
           Image_Size_Allowed(ctx, in.size - ima->file_offset)) {
    *length = in.size - ima->file_offset;
    stream = Conv_Input_Read_Buffer(ctx, &in, static_cast<size_t>(*length), "buf");
  }
  // Every path after a successful open comes through here. The buffer passes to the caller, who
  // frees it.
  Conv_Input_Close(&in);
  return stream;
}

}  // namespace

// ---- header ----------------------------------------------------------------------------------

int Philips_HDL1_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* header,
                               uint32_t length)
{
  Util_Message(ctx, MSG_TRACE_3, "in Philips_HDL1_Read_Header_2()");
  if (header == nullptr || length < HDL1_Header_Size) {
    // The rows refuse a short block with the end-of-file text before reading any of them.
    const Field_Block cut = {header, header != nullptr ? length : 0, Big_Endian,
                             Conv_Input_Record_Name(ima)};
    return Field_Rows_Read(ctx, ima, CT_Rows, cut, HDL1_Dump);
  }
  Header_Dump_Title(ctx, "HDL1 header");
  Set_Pixel_Description(ima);
  // Decided once from the image code; the table, the field setter and the placement below must all
  // follow the same answer.
  const bool mr = Is_MR(ctx, header);
  ima->modality = mr ? BRIN_MODALITY('M', 'R') : BRIN_MODALITY('C', 'T');
  const Field_Block block = {header, HDL1_Header_Size, Big_Endian, Conv_Input_Record_Name(ima)};
  if (!(mr ? Field_Rows_Read(ctx, ima, MR_Rows, block, HDL1_Dump)
           : Field_Rows_Read(ctx, ima, CT_Rows, block, HDL1_Dump)))
    return 0;
  const Spacing spacing = Spacing_Of(header);
  // Must precede the placement, whose centre correction uses the thickness set here.
  Set_Spacing(ima, spacing);
  if (!(mr ? Set_MR_Fields(ctx, ima, header) : Set_CT_Fields(ctx, ima, header)))
    return 0;
  // One code still at 0, as after an unexpected left/right letter, keeps both flags from being
  // set.
  if (ima->g1.orient_row != 0 && ima->g1.orient_col != 0)
    ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  // The geometry of a pilot view is that of its own matrix; the header's stays in the record
  // until the pixels are read.
  const uint16_t columns = ima->x, rows = ima->y;
  // Changes the size for compression codes 5 and 6 only; otherwise the header's size stays in
  // place.
  HDL1_Pilot_Size(ima->g2.compression, &ima->x, &ima->y);
  // Runs after the field setters have supplied the scan type and the orientation codes, and before
  // the placement, which moves the origin along these directions.
  Image_Orientation(ctx, ima, &ima->g1.dir_h, &ima->g1.dir_v, &ima->g1.dir_d);
  // Tenths of a millimetre: -1250 gives -125.0. Both placements take it from the record, so it is
  // stored before them.
  ima->g4.table_position = static_cast<float>(Text_Int(header, 232, 6)) / 10.0f;
  if (mr)
    Place_MR(ima, header, spacing);
  else
    Place_CT(ctx, ima, header, spacing);
  // The header's size is put back because Pixel_Offset tests it next; Philips_HDL1_Read_Image
  // switches to the pilot size again when it reads the pixels.
  ima->x = columns;
  ima->y = rows;
  Header_Dump_Close(ctx);
  return 1;
}

int Philips_HDL1_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Philips_HDL1_Read_Header()");
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  Field_One_Image(ima, 1);
  ima->g1.axis_syst = 0;
  return Conv_Input_With_Header_Block(ctx, ima, HDL1_Header_Size, Decode_Header);
}

// ---- pixels ----------------------------------------------------------------------------------

bool HDL1_Pilot_Size(uint8_t compression, uint16_t* x, uint16_t* y)
{
  // The size is written only when the result is true. Callers rely on that when they pass the
  // record's own x and y.
  if (compression == 5) {
    *x = 478;
    *y = 431;
  } else if (compression == 6) {
    *x = 432;
    *y = 477;
  } else {
    return false;
  }
  return true;
}

int HDL1_Unpack_Compack(HWND ctx, Brin_Image* ima, const unsigned char* stream, uint64_t length)
{
  Util_Message(ctx, MSG_TRACE, "******** image: COMPACK **********");
  uint64_t at = 0;
  // Each row starts with 8 bytes: line, first column, count and seed. The position never passes
  // the length, so the difference cannot wrap; with fewer than 8 bytes left, the rows not reached
  // keep the fill value.
  for (int32_t r = 0; r < ima->y && length - at >= 8; ++r) {
    const int16_t line = Util_Get_Short(Big_Endian, stream + at);
    const int16_t start = Util_Get_Short(Big_Endian, stream + at + 2);
    const int16_t count = Util_Get_Short(Big_Endian, stream + at + 4);
    const int16_t seed = Util_Get_Short(Big_Endian, stream + at + 6);
    at += 8;
    // Lines must come as 0, 1, 2 and so on. This also keeps Compack_Row inside the pixel buffer,
    // as r is below ima->y.
    if (line != r) {
      Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "uncompressing HDL1 image (line:%d)", r);
      return 0;
    }
    // A stream that ends inside a row counts as a short image and not as an error; the pixels
    // decoded so far stay.
    if (!Compack_Row(ima, stream, length, &at, line, start, count, seed))
      return 1;
  }
  return 1;
}

int HDL1_Unpack_Pack(HWND ctx, Brin_Image* ima, const unsigned char* stream, uint64_t length)
{
  Util_Message(ctx, MSG_TRACE, "******** image: PACK **********");
  int16_t* pixels = Pixels_Of(ima);
  uint64_t at = 0;
  // The last row stays background, as the scanners' decoder left it.
  for (uint32_t j = 0; j + 1 < ima->y; ++j) {
    // The pixels of a row are centred: with 512 columns and a half-width of 23 they fill columns
    // 233 to 278, and the rest keeps the fill value.
    const int32_t h = Pack_Half_Width(ima, j);
    int16_t* row = pixels + static_cast<uint64_t>(j) * ima->x + (ima->x / 2 - h);
    for (int32_t i = 0; i < 2 * h; ++i, at += 2) {
      // The position carries over from row to row, as nothing separates the rows. A single byte
      // left at the end is ignored.
      if (length - at < 2)
        return 1;
      row[i] = Held(Util_Get_Short(Big_Endian, stream + at));
    }
  }
  return 1;
}

int HDL1_Read_Pilot(HWND ctx, Brin_Image* ima, const unsigned char* stream, uint64_t length)
{
  Util_Message(ctx, MSG_TRACE,
               ima->g2.compression == 5 ? "******** pilot: A-P **********"
                                        : "******** pilot: LAT **********");
  int16_t* pixels = Pixels_Of(ima);
  const uint64_t count = static_cast<uint64_t>(ima->x) * ima->y;
  // The size is already the pilot's here, set by Philips_HDL1_Read_Image. 478 * 431 pixels need
  // 412036 bytes; a shorter stream leaves the remaining pixels at the fill value. Unlike in the
  // other two unpackers, the values are not passed through Held.
  for (uint64_t i = 0; i < count && length / 2 > i; ++i)
    pixels[i] = Util_Get_Short(Big_Endian, stream + 2 * i);
  return 1;
}

int Philips_HDL1_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Philips_HDL1_Read_Image()");
  ima->g2.pix_fill = HDL1_Fill;
  uint64_t length = 0;
  unsigned char* stream = Read_Stream(ctx, ima, &length);
  if (stream == nullptr)
    return 0;
  // Chosen while the record still has the header's size, since the length limits belong to that
  // width.
  const HDL1_Unpacker unpacker = Unpacker_Of(ima, length);
  if (unpacker == UNPACK_PILOT)
    HDL1_Pilot_Size(ima->g2.compression, &ima->x, &ima->y);
  // Every pixel may come from a byte of the stream at the least.
  uint16_t* pixels =
      Scanner_Pixels_16(ctx, ima, static_cast<uint64_t>(ima->x) * ima->y, length);
  // The stream is still owned here, so it has to be released on this way out as well.
  if (pixels == nullptr) {
    free(stream);
    return 0;
  }
  const uint64_t count = static_cast<uint64_t>(ima->x) * ima->y;
  // Filled before unpacking, because the unpackers write only part of the image: PACK leaves the
  // corners and the last row, COMPACK the columns outside each row's span.
  for (uint64_t i = 0; i < count; ++i)
    Pixels_Of(ima)[i] = HDL1_Fill;
  // The results are not looked at, so a cut or broken stream still gives an image, with the fill
  // value where nothing was decoded.
  if (unpacker == UNPACK_PILOT)
    HDL1_Read_Pilot(ctx, ima, stream, length);
  else if (unpacker == UNPACK_PACK)
    HDL1_Unpack_Pack(ctx, ima, stream, length);
  else
    HDL1_Unpack_Compack(ctx, ima, stream, length);  // a line error keeps the rows before it
  free(stream);
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  return 1;
}

void Philips_HDL1_Register(void)
{
  // Both format codes share the same pair of readers; the header itself tells CT from MR.
  for (uint16_t format : {FORMAT_HITACHI_MPR, FORMAT_PHILIPS_HDL1}) {
    Brin_Format_Register_Header(format, Philips_HDL1_Read_Header);
    Brin_Format_Register_Image(format, Philips_HDL1_Read_Image);
  }
}
