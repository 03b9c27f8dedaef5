// The Signa 3 header blocks: the eight blocks read in turn, and the study, series and image
// headers each a table of rows that print their line and fill the record.
#include "local_Ge_Signa_3.h"

#include <cstdio>
#include <string>
#include <vector>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Numbers are big-endian, reals IBM singles.
constexpr Byte_Order_Mode Block_Order = 1;

// The style macros are string literals joined to the "%s" at compile time, so the title is passed
// as data and a percent sign in it would not be taken as a format.
void Dump_Title(HWND ctx, const char* title)
{
  Util_Message(ctx, Header_Dump_Level, STYLE_EMPH_ON STYLE_BLACK "%s" STYLE_EMPH_OFF STYLE_BLUE,
               title);
}

// The offset counts from the start of the block, not from the row, so a setter can read fields
// next to its own. Nothing here checks the range: offset + 2 must stay within the block.
int16_t Short_At(const Field_Value& value, uint32_t offset)
{
  return Util_Get_Short(value.block->mode, value.block->bytes + offset);
}

// Same addressing as Short_At, but four bytes are read, so offset + 4 must stay within the block.
float Ibm_At(const Field_Value& value, uint32_t offset)
{
  return Util_Get_IBM_Float(value.block->mode, value.block->bytes + offset);
}

// Shared by the three header readers, which differ only in title and table. count is the number of
// rows, not of bytes. The result of Field_Rows_Read goes back unchanged, and a 0 makes Read_Blocks
// give up.
int Read_Block(HWND ctx, Brin_Image* ima, const unsigned char* block, const Field_Row* rows,
               size_t count)
{
  // The block length is not passed in: the caller must supply GE_Signa_3_Block_Size readable
  // bytes.
  const Field_Block header = {block, GE_Signa_3_Block_Size, Block_Order,
                              Conv_Input_Record_Name(ima)};
  return Field_Rows_Read(ctx, ima, rows, count, header, FIELD_DUMP_BLACK_LABEL_BLUE);
}

// ---- study -------------------------------------------------------------------------------------

// The image date from the day, month and year - 1900 at the row's offset, the time from the
// hour, minute and seconds at its offset.
int Set_Date(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // The file order is day, month, year, while the call takes the year first. With the row at 88,
  // the shorts lie at 88, 90 and 92; a year short of 89 gives 1989.
  return Brin_Date_Set(&ima->g1.image_date, Short_At(value, row.offset + 4) + 1900,
                       Short_At(value, row.offset + 2), Short_At(value, row.offset));
}

// The row at 102 puts the hour at 102, the minute at 104 and the seconds at 106, just before the
// patient name at 108.
int Set_Time(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  return Brin_Time_Set_Int(&ima->g1.image_time, Short_At(value, row.offset),
                           Short_At(value, row.offset + 2), Short_At(value, row.offset + 4));
}

// The parser gets a local copy, so value.text stays as read whatever happens to the buffer. Its
// outcome is not looked at: the setter returns 1 even for a blank or odd age, so that the age
// alone does not stop the header.
int Set_Age(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  std::string age = value.text;
  Patient_Age_From_Str(ima, &age[0]);
  return 1;
}

// Date and time occur twice in the block. The texts at 78 and 94 are only printed; the record
// takes the binary shorts at 88 and 102, whose rows have no label. Those two rows are declared as
// six bytes of text merely to span three shorts, and their setters ignore the text.
const Field_Row Study_Rows[] = {
    FIELD_TEXT_AT(64, 5, "Study number:", "   %-5.5s", FIELD_OVERWRITE, g1.study_num),
    FIELD_DUMP_AT(78, FIELD_TEXT, 9, "Date of study:", "  %-9.9s"),
    FIELD_DUMP_AT(94, FIELD_TEXT, 8, "Time of study:", "  %-8.8s"),
    FIELD_TEXT_AT(108, 32, "Patient Name:", "   %-32.32s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_ONCE_AT(140, 12, "Patient ID:", "     %-12.12s", g3.patient_ID),
    FIELD_SET_AT(156, FIELD_TEXT, 3, "Patient age:", "    %-3.3s", Set_Age, nullptr),
    FIELD_SET_AT(160, FIELD_TEXT, 1, "Patient sex:", "    %1.1s", Field_Set_Sex_Upper, nullptr),
    FIELD_SET_AT(88, FIELD_TEXT, 6, nullptr, nullptr, Set_Date, nullptr),
    FIELD_SET_AT(102, FIELD_TEXT, 6, nullptr, nullptr, Set_Time, nullptr),
    FIELD_TEXT_AT(262, 60, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g1.study_comment),
    FIELD_TEXT_AT(322, 120, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.comments[0]),
};

// ---- series ------------------------------------------------------------------------------------

// The coil's text: its type's word and its name padded to 16 characters, or the name alone,
// stored as formatted (the blanks too), replacing an earlier one.
constexpr uint32_t Coil_Type = 226;

// The row sits on the name at 228, and the type is fetched separately from Coil_Type. Type 0 with
// the name "COIL1" gives "head COIL1" and 11 blanks, 21 characters in all.
int Set_Coil(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  static const char* const Words[] = {"head", "body", "surface"};
  const int16_t type = Short_At(value, Coil_Type);
  char text[64];
  // The test guards the index into Words: a negative type or one above 2 stores the 16-character
  // name alone. The longest text, "surface", a blank and 16 characters, is 24 long and fits the
  // buffer.
  if (type >= 0 && type <= 2)
    snprintf(text, sizeof text, "%s %-16.16s", Words[type], value.text);
  else
    snprintf(text, sizeof text, "%-16.16s", value.text);
  // The row is marked FIELD_OWN_LINE, so the setter prints its line itself. The line shows the
  // name as read, without the type's word.
  Field_Dump_Line(ctx, *value.dump, row.label, row.format, value);
  return Field_Copy_Text(ctx, &ima->g4.mr.receiving_coil, text, row);
}

// 15000 in the file becomes 1.5, in tesla. Dividing by 10000.0 rather than 10000 keeps the
// fraction.
int Set_Field_Strength(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.mr.field_strength = static_cast<float>(value.integer / 10000.0);  // gauss
  return 1;
}

// The file has one diameter, so both sides of the field and the reconstruction diameter get the
// same value. IBM singles reach about 7e75, far beyond an IEEE float, hence the saturation.
int Set_Field_Of_View(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.dim.x = ima->g1.dim.y = ima->g4.recon_diameter = Util_Saturate_Float(value.real);
  return 1;
}

// The centre S+I- and the image location add to the slice position.
int Add_To_Position(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Used by one row of the series table and one of the image table, so the result depends on the
  // value already there: from 0, a centre of 20 and a location of 5.5 give 25.5. Each row must run
  // just once per record, and turning either into a plain store would lose the other's share.
  ima->g1.org.z = Util_Saturate_Float(ima->g1.org.z + value.real);
  return 1;
}

// Text for the dump only: with FIELD_NO_VALUE in each entry, the series type leaves the record
// alone.
const Field_Code Series_Type_Codes[] = {{0, "     normal", FIELD_NO_VALUE},
                                        {1, "     screen save", FIELD_NO_VALUE},
                                        {2, "     composite", FIELD_NO_VALUE}};
const Field_Codes Series_Types = Field_Codes_Of(Series_Type_Codes);
// A screen save keeps the axial type set at the start.
const Field_Code Plane_Codes[] = {{0, "     axial", SCAN_AXIAL},
                                  {1, "     sagittal", SCAN_SAGITTAL},
                                  {2, "     coronal", SCAN_CORONAL},
                                  {3, "     oblique", SCAN_OBLIQUE},
                                  {4, "     screen save", FIELD_NO_VALUE}};
const Field_Codes Planes = Field_Codes_Of(Plane_Codes);
// Like the series types, these codes are printed and not stored, so a cine or 3D series looks no
// different in the record.
const Field_Code Mode_Codes[] = {{0, "     2D single", FIELD_NO_VALUE},
                                 {1, "     2D multiple", FIELD_NO_VALUE},
                                 {2, "     3D volume", FIELD_NO_VALUE},
                                 {3, "     cine", FIELD_NO_VALUE},
                                 {4, "     spectroscopy", FIELD_NO_VALUE}};
const Field_Codes Modes = Field_Codes_Of(Mode_Codes);
// The patient orientation 0 to 3 gives the rotation 1 to 4.
const Field_Code Rotation_Codes[] = {
    {0, "    supine", 1}, {1, "    prone", 2}, {2, "    Lt", 3}, {3, "    Rt", 4}};
const Field_Codes Rotations = Field_Codes_Of(Rotation_Codes);
// The record gets 0x10 or 0x20, not the file's 0 or 1.
const Field_Code Position_Codes[] = {{0, "       head first", 0x10},
                                     {1, "       feet first", 0x20}};
const Field_Codes Positions = Field_Codes_Of(Position_Codes);

// The matrix at 402 is read twice, into x and into y, so images are taken as square: 256 gives 256
// by 256. Only the first of the two rows has a label. The scan matrix at 398 and 400 is printed
// but does not set the image size. The second description line goes to comments[1], because the
// study table uses comments[0].
const Field_Row Series_Rows[] = {
    FIELD_TEXT_AT(62, 3, "Serie number:  ", " %-3.3s", FIELD_OVERWRITE, g1.series_num),
    FIELD_TEXT_ONCE_AT(104, 60, "Serie desc.:   ", " %-60.60s", g1.series_comment),
    FIELD_TEXT_ONCE_AT(164, 60, "               ", " %-60.60s", g3.comments[1]),
    FIELD_CODE_DUMP_AT(224, FIELD_I16, Series_Types, "Serie type:"),
    FIELD_DUMP_AT(Coil_Type, FIELD_I16, 0, "Coil type:", "      %d"),
    FIELD_ROW(228, nullptr, FIELD_TEXT, 16, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, "Coil name:",
              "      %-16.16s", nullptr, nullptr, Set_Coil, "ima->g4.mr.receiving_coil"),
    FIELD_DUMP_AT(244, FIELD_I16, 0, "Contrast desc.:", " %d"),
    FIELD_CODE_AT(276, FIELD_I16, Planes, "Plane type:", "%s", FIELD_OVERWRITE, scan_type),
    FIELD_CODE_DUMP_AT(294, FIELD_I16, Modes, "Image mode:"),
    FIELD_SET_AT(296, FIELD_I16, 0, "Field strength:", " %d", Set_Field_Strength, nullptr),
    FIELD_DUMP_AT(298, FIELD_I16, 0, "Pulse sequence:", " %d"),
    FIELD_SET_AT(302, FIELD_IBM, 0, "Field Of View:", "  %f", Set_Field_Of_View, nullptr),
    FIELD_AT(306, FIELD_IBM, "Center:         R+L- =", " %f", FIELD_OVERWRITE, g1.org.x),
    FIELD_AT(310, FIELD_IBM, "                A+P- =", " %f", FIELD_OVERWRITE, g1.org.y),
    FIELD_SET_AT(314, FIELD_IBM, 0, "                S+I- =", " %f", Add_To_Position, nullptr),
    FIELD_CODE_AT(318, FIELD_I16, Rotations, "Orientation:", "%s", FIELD_OVERWRITE,
                  g3.patient_rotation),
    FIELD_CODE_AT(320, FIELD_I16, Positions, "Position:", "%s", FIELD_OVERWRITE,
                  g3.patient_orientation),
    FIELD_DUMP_AT(398, FIELD_I16, 0, "Scan matrix X:", "  %d"),
    FIELD_DUMP_AT(400, FIELD_I16, 0, "Scan matrix Y:", "  %d"),
    FIELD_AT(402, FIELD_U16, "Image matrix:", "   %d", FIELD_OVERWRITE, x),
    FIELD_AT(402, FIELD_U16, nullptr, nullptr, FIELD_OVERWRITE, y),
    FIELD_TEXT_AT(322, 32, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM,
                  g4.anatomical_reference),
};

// ---- image -------------------------------------------------------------------------------------

constexpr uint32_t Thickness = 154;

// The slice spacing is the gap and the thickness.
int Set_Spacing(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The thickness is read from the block again rather than from g1.thick.z, so the result does not
  // depend on the order of the rows. A gap of 2 and a thickness of 5 give a spacing of 7.
  ima->g1.inc.z = Util_Saturate_Float(value.real + Ibm_At(value, Thickness));
  return 1;
}

// TR, TE and TI are stored in seconds (the file and the dump give milliseconds).
#define MILLISECONDS(offset, label, member)                                                    \
  FIELD_SET_AT(offset, FIELD_IBM, 0, label, "              %f",                                \
               [](HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value) -> int { \
                 ima->member = Util_Saturate_Float(value.real / 1000.0);                       \
                 return 1;                                                                     \
               },                                                                              \
               nullptr)

// A file value of 0x0102 is stored as 2.
int Set_Compression(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g2.compression = static_cast<uint8_t>(value.integer);  // the low byte
  return 1;
}

// A TR of 500 is printed as 500 and stored as 0.5. The scan time at 168 lies between TR and TE but
// is copied undivided, so it must not be moved to the MILLISECONDS rows.
const Field_Row Image_Rows[] = {
    FIELD_TEXT_AT(88, 3, "Image number:", "    %-3.3s", FIELD_OVERWRITE, g1.image_num),
    FIELD_SET_AT(146, FIELD_IBM, 0, "Image location:", "  %f", Add_To_Position, nullptr),
    FIELD_AT(150, FIELD_IBM, "Table position:", "  %f", FIELD_OVERWRITE, g4.table_position),
    FIELD_AT(Thickness, FIELD_IBM, "Image thickness:", " %f", FIELD_OVERWRITE, g1.thick.z),
    FIELD_SET_AT(158, FIELD_IBM, 0, "Image spacing:", "   %f", Set_Spacing, nullptr),
    MILLISECONDS(164, "TR:", g4.mr.TR),
    MILLISECONDS(172, "TE:", g4.mr.TE),
    MILLISECONDS(176, "TI:", g4.mr.TI),
    FIELD_AT(196, FIELD_U16, "number of echos:", " %d", FIELD_OVERWRITE, g4.mr.echo_train),
    FIELD_AT(198, FIELD_U16, "Echo number:", "     %d", FIELD_OVERWRITE, g4.mr.echo_num),
    FIELD_AT(168, FIELD_IBM, nullptr, nullptr, FIELD_OVERWRITE, g4.scan_time),
    FIELD_AT(202, FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, g4.mr.nb_averages),
    FIELD_SET_AT(282, FIELD_U16, 0, nullptr, nullptr, Set_Compression, nullptr),
};

// ---- the file ----------------------------------------------------------------------------------

// The blocks in file order, and which of them is decoded by whom.
struct Block {
  uint32_t size;
  // Null for a block that is read only to get past it; a decoder returning 0 ends the whole read.
  int (*decode)(HWND ctx, Brin_Image* ima, const unsigned char* block);
};
// The sizes must add up to GE_Signa_3_Header_Size, since Read_Blocks allocates that many bytes and
// fills them by these sizes. The study block starts at 2048 + 1024 = 3072. An entry cannot be
// dropped for having no decoder, as the later blocks would shift.
const Block Blocks[] = {
    {2048, nullptr},
    {1024, nullptr},
    {GE_Signa_3_Block_Size, GE_SIGNA_3_Read_Header_Study},
    {GE_Signa_3_Block_Size, GE_SIGNA_3_Read_Header_Serie},
    {GE_Signa_3_Block_Size, GE_SIGNA_3_Read_Header_Image},
    {2048, nullptr},
    {5120, nullptr},
    {1024, nullptr},
};

// Works in two passes over the same table: first the blocks are read into one buffer, then decoded
// from it. A file too short for its headers thus fails before a decoder has touched the record.
int Read_Blocks(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  std::vector<unsigned char> bytes(GE_Signa_3_Header_Size);
  size_t at = 0;
  for (const Block& block : Blocks) {
    if (!Conv_Input_Read(ctx, in, bytes.data() + at, block.size))
      return 0;
    at += block.size;
  }
  // The first byte after the last block, counted from the start of the headers.
  ima->file_offset = GE_Signa_3_Header_Size;
  // Back to the start of the buffer; the second pass must advance by the same sizes, skipped
  // blocks included, to find each header.
  at = 0;
  for (const Block& block : Blocks) {
    if (block.decode != nullptr && !block.decode(ctx, ima, bytes.data() + at))
      return 0;
    at += block.size;
  }
  Util_Message(ctx, Header_Dump_Level, "------ ------ ------ ------ ------");
  return 1;
}

// Not part of a table that is read from a block, hence offset and length 0: it only gives
// Field_Copy_Text the row it needs for the manufacturer.
const Field_Row Manufacturer_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g4.manufacturer);

}  // namespace

// Named in Blocks, and called by Read_Blocks with a pointer into its buffer.
int GE_SIGNA_3_Read_Header_Study(HWND ctx, Brin_Image* ima, const unsigned char* block)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_3_Read_Header_Study()");
  Dump_Title(ctx, "----- GE Signa_3 Study header -----");
  return Read_Block(ctx, ima, block, Study_Rows, sizeof Study_Rows / sizeof Study_Rows[0]);
}

// Must see the same record as the image reader, since the slice position is summed from both
// blocks.
int GE_SIGNA_3_Read_Header_Serie(HWND ctx, Brin_Image* ima, const unsigned char* block)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_3_Read_Header_Serie()");
  Dump_Title(ctx, "----- GE Signa_3 Serie header -----");
  return Read_Block(ctx, ima, block, Series_Rows, sizeof Series_Rows / sizeof Series_Rows[0]);
}

int GE_SIGNA_3_Read_Header_Image(HWND ctx, Brin_Image* ima, const unsigned char* block)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_3_Read_Header_Image()");
  Dump_Title(ctx, "----- GE Signa_3 Image header -----");
  return Read_Block(ctx, ima, block, Image_Rows, sizeof Image_Rows / sizeof Image_Rows[0]);
}

// Sets the defaults first and reads the blocks last, so that the tables can replace them. A 0 from
// any step is returned as failure, with the fields set so far left in the record.
int GE_SIGNA_3_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_SIGNA_3_Read_Header()");
  Field_One_Image(ima, 1, BRIN_MODALITY('M', 'R'));
  // Must precede the read: plane code 4 stores nothing and relies on this value, while codes 0 to
  // 3 replace it.
  ima->scan_type = SCAN_AXIAL;
  Field_Pixels_12_In_16(ima, 0);
  // A manufacturer already in the record is kept; "GE" is only filled in when there is none.
  if (ima->g4.manufacturer == nullptr &&
      !Field_Copy_Text(ctx, &ima->g4.manufacturer, "GE", Manufacturer_Row))
    return 0;
  // Read_Blocks is passed as a callback and gets its open input from this call.
  return Conv_Input_With_Record(ctx, ima, Read_Blocks);
}

// Until this has run, the format table has no header reader from here for FORMAT_GE_SIGNA_3.
void GE_SIGNA_3_Register(void)
{
  Brin_Format_Register_Header(FORMAT_GE_SIGNA_3, GE_SIGNA_3_Read_Header);
  Brin_Format_Register_PreProc_Policy(FORMAT_GE_SIGNA_3, PREPROC_REFUSE, "SIGNA_3");
}
