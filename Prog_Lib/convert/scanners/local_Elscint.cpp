// The Elscint header (one table of rows in dump order), its geometry, the line table of the
// compressed rows and their decoder.
#include "local_Elscint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_matrix.h"
#include "conv_orientation.h"
#include "local_Ge_Signa_5_header.h"
#include "local_Ge_Signa_5_image.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

constexpr Byte_Order_Mode Little_Endian = 0;
// Entries of the line block, and its size.
constexpr uint32_t Line_Block_Rows = 1024;
// Each entry is a signed 16-bit word count, so the block takes 2,048 bytes. Fill_Table also reads
// its last four bytes, at 2044, as one 32-bit value into block_tail.
constexpr uint32_t Line_Block_Size = 2 * Line_Block_Rows;
// A segment holds its 6-byte head, and at most the 10,240 bytes the scanners' decoder took.
constexpr int32_t Segment_Words_Least = 3;
// This limit also sizes the buffer in Elscint_Read_Image. Fill_Table refuses longer segments,
// which is what keeps each read inside that buffer, so the two must change together.
constexpr int32_t Segment_Words_Most = 5120;
// The head is three 16-bit words: the first column, the first pixel value, and the distance from
// the first column to the last one.
constexpr uint32_t Segment_Head_Size = 6;
// The highest value a decoded difference may lead to, itself included. Decode_Segment ignores a
// step that would leave 0 to 4096.
constexpr int Pixel_High = 4096;

const Field_Dump Elscint_Dump = {STYLE_BLACK, STYLE_BLUE, 22};

// There is no bounds check here: the caller must know that offset + 2 lies within the bytes. The
// header functions rely on the length test in Elscint_Read_Header_2 for this.
int16_t I16_At(const unsigned char* bytes, uint32_t offset)
{
  return Util_Get_Short(Little_Endian, bytes + offset);
}

uint16_t U16_At(const unsigned char* bytes, uint32_t offset)
{
  // The same 16 bits without the sign: FF FF gives 65,535 here and -1 from I16_At.
  return static_cast<uint16_t>(I16_At(bytes, offset));
}

// ---- setters ---------------------------------------------------------------------------------

// A scaled value's dump line: the row's format applied to the value times its scale.
void Dump_Scaled(HWND ctx, const char* label, const Field_Row& row, const Field_Value& value,
                 float scaled)
{
  // The caller's value is const and may be printed again, as Set_Pixel_Size does, so the scaled
  // number goes into a copy.
  Field_Value shown = value;
  shown.real = static_cast<double>(scaled);
  Field_Dump_Line(ctx, *value.dump, label, row.format, shown);
}

// A 16-bit value times scale: printed with the row's format, and stored into member (none:
// printed only).
#define ELSCINT_SCALED(offset, label_, format_, scale, member)                                 \
  FIELD_ROW(offset, nullptr, FIELD_I16, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, label_, format_, \
            nullptr, nullptr,                                                                \
            [](HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value) {  \
              const float scaled = static_cast<float>(value.integer) * (scale);             \
              ima->member = scaled;                                                          \
              Dump_Scaled(ctx, row.label, row, value, scaled);                               \
              return 1;                                                                      \
            },                                                                               \
            nullptr)
// The print-only form: the image parameter is unnamed because nothing is stored. A raw 150 in the
// zoom row, with scale 0.01, prints as 1.50.
#define ELSCINT_SCALED_DUMP(offset, label_, format_, scale)                                    \
  FIELD_ROW(offset, nullptr, FIELD_I16, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, label_, format_, \
            nullptr, nullptr,                                                                \
            [](HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value) {      \
              Dump_Scaled(ctx, row.label, row, value,                                        \
                          static_cast<float>(value.integer) * (scale));                 \
              return 1;                                                                      \
            },                                                                               \
            nullptr)
// Birth date: packed into two bytes, year 1900 + b1 / 2, month from b1's low bit and b0's top
// three bits, day b0's low five bits; a zero byte gives no date.
int Set_Birth(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // The two bytes are taken from the block itself, not from value.integer, because the month
  // straddles them. Bytes 4F 65 give year 1900 + 50, month 8 + 2 and day 15: 15 October 1950.
  const unsigned b0 = value.block->bytes[row.offset], b1 = value.block->bytes[row.offset + 1];
  char text[64];
  // With either byte zero the record's birth date is left as it was, and the dump line still shows
  // the raw bytes. Since b1 may not be 0, the earliest month that can be given is August 1900.
  if (b0 != 0 && b1 != 0) {
    Brin_Date_Set(&ima->g3.patient_birth_date, 1900 + static_cast<int>(b1 >> 1),
                  static_cast<int>(((b1 & 1) * 8) | (b0 >> 5)), static_cast<int>(b0 & 31));
    const char* shown = Brin_Date_Time_To_Str(&ima->g3.patient_birth_date, nullptr);
    snprintf(text, sizeof text, "%s (from %02X %02X)", shown != nullptr ? shown : "", b0, b1);
  } else {
    snprintf(text, sizeof text, "not present (from %02X %02X)", b0, b1);
  }
  Field_Value shown = value;
  shown.text = text;
  Field_Dump_Line(ctx, *value.dump, row.label, "%s", shown);
  return 1;
}

// Prints a ready text under a label of the caller's choice, so that one row can give several dump
// lines, as Set_View does.
void Dump_Label(HWND ctx, const Field_Value& value, const char* label, const char* text)
{
  Field_Value shown = value;
  shown.text = text;
  Field_Dump_Line(ctx, *value.dump, label, "%s", shown);
}

// The view-direction flag: head or feet first, supine or prone, and a coronal scan.
int Set_View(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // A flag of 0x83, for example, means head first, supine, not coronal and rotation_dir 1.
  // Place_Image later uses the orientation and rotation stored here for the signs of the origin.
  const int64_t flag = value.integer;
  const bool head_first = (flag & 1) != 0, supine = (flag & 2) != 0;
  Dump_Label(ctx, value, row.label, head_first ? " Head First" : " Feet First");
  ima->g3.patient_orientation = head_first ? 0x10 : 0x20;
  Dump_Label(ctx, value, row.label, supine ? " Supine" : " Prone");
  ima->g3.patient_rotation = supine ? 1 : 2;
  if ((flag & 4) != 0) {
    Dump_Label(ctx, value, "Scan is coronal", "");
    // This replaces the type that Scan_Type_Of set before the rows were read, scout bit included.
    // The increment and exposure rows, Set_Orientation and Place_Image then work with the new
    // type.
    ima->scan_type = SCAN_CORONAL;
  } else {
    Dump_Label(ctx, value, "Scan is not coronal", "");
  }
  ima->g4.rotation_dir = (flag & 0x80) != 0 ? 1 : 2;
  return 1;
}

// The scan date: a dump date, and the image's date and time, set also from 0.
int Set_Scan_Date(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  char text[GE_DUMP_DATE_SIZE];
  GE_Dump_Date(value.integer, text);
  Dump_Label(ctx, value, row.label, text);
  Brin_Date_Set_From_Time(&ima->g1.image_date, value.integer);
  // The row is read as an unsigned 32-bit count. The date setter gets it whole, while the time
  // setter gets the same 32 bits as a signed number.
  Brin_Time_Set_From_Time32(&ima->g1.image_time,
                            static_cast<int32_t>(static_cast<uint32_t>(value.integer)));
  return 1;
}

// The pixel size, 1/256 mm, in both spacings and both thicknesses.
int Set_Pixel_Size(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // A raw 128 gives 0.5 mm. The header has one size for both directions, so the pixels are square
  // and the second dump line repeats the value.
  const float size = static_cast<float>(value.integer) / 256.0f;
  ima->g1.inc.x = ima->g1.inc.y = ima->g1.thick.x = ima->g1.thick.y = size;
  Dump_Scaled(ctx, row.label, row, value, size);
  Dump_Scaled(ctx, "Image y pix size:", row, value, size);  // the same field
  return 1;
}

// Bed increment of axial images, pilot length of the others: the slice spacing.
int Set_Increment(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // Tenths of a millimetre: a raw 50 gives 5.0. The scan type changes only the label, and it is
  // final by now because the view row stands earlier in the table.
  ima->g1.inc.z = static_cast<float>(value.integer) * 0.1f;
  Dump_Scaled(ctx, ima->scan_type == SCAN_AXIAL ? row.label : "Pilot Lenght:", row, value,
              ima->g1.inc.z);
  return 1;
}

int Set_Window_Centre(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Moves the stored centre by the same 1000 that Set_Pixel_Description puts into pix_offset: a
  // raw 1040 becomes 40. The two must stay in step.
  ima->g2.window_center = static_cast<int32_t>(value.integer) - 1000;
  return 1;
}

// The exposure, in tenths for scouts.
int Set_Exposure(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const float exposure = static_cast<float>(value.integer);
  // A raw 250 gives 25 for a scout and 250 otherwise. The test is on the scout bit, so a scan that
  // Set_View turned into a plain coronal one keeps the full value.
  ima->g4.exposure = (ima->scan_type & SCAN_SCOUT) != 0 ? exposure * 0.1f : exposure;
  return 1;
}

// Names for the byte at 43, used for the dump only. A later row prints the same byte in
// hexadecimal, so a code outside this list can still be read there.
const Field_Code Slice_Type_Codes[] = {
    {0, "rotational", 0},          {1, "surview", 0},
    {2, "surview planned", 0},     {3, "surview executed", 0},
    {4, "oblique", 0},             {5, "combine", 0},
    {6, "tlct", 0},                {7, "rtp", 0},
    {8, "multiformat", 0},         {9, "3D", 0},
    {10, "3D case", 0},            {11, "stereotaxis", 0},
    {51, "minisurview invisible", 0}, {52, "3D case tissue invisible", 0},
    {100, "raw rot", 0},           {101, "prep data rot", 0},
    {102, "filter data rot", 0},   {103, "back project. data rot", 0},
    {104, "raw surv.", 0},         {105, "surview prep data", 0},
};
const Field_Codes Slice_Types = Field_Codes_Of(Slice_Type_Codes);

// The order matters beyond the dump. The view row at 348 may replace scan_type, so it has to stay
// ahead of the increment row at 216 and the exposure row at 222, whose setters test that type.
// Offsets count from the start of the header, and some fields (43, 348) are listed twice, once
// decoded and once raw.
const Field_Row Header_Rows[] = {
    FIELD_ROW(43, nullptr, FIELD_I8, 0, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, "Slice type:", "%s",
              &Slice_Types, nullptr, nullptr, nullptr),
    FIELD_TEXT_AT(570, 20, "Hospital Name:", "%20.20s", FIELD_UNSET_ONLY | FIELD_TRIM_STORED,
                  g3.hospital_name),
    FIELD_TEXT_AT(4, 20, "Patient Name:", "%20.20s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_AT(24, 13, "Patient ID:", "%13.13s", FIELD_UNSET_ONLY | FIELD_TRIM_STORED,
                  g3.patient_ID),
    FIELD_OWN_AT(160, FIELD_U16, 0, "Date of Birth:", nullptr, Set_Birth),
    FIELD_SET_AT(162, FIELD_TEXT, 1, "Patient Sex:", "%1.1s", Field_Set_Sex, nullptr),
    FIELD_TEXT_AT(100, 20, "Doctor:", "%20.20s", FIELD_OVERWRITE, g3.physician),
    FIELD_TEXT_AT(120, 40, "Comments:", "%40.40s", FIELD_UNSET_ONLY | FIELD_TRIM_STORED,
                  g1.image_comment),
    FIELD_OWN_AT(348, FIELD_U8, 0, "Patient Position:", nullptr, Set_View),
    FIELD_AT(38, FIELD_U16, "Study number:", "%d", FIELD_OVERWRITE, g1.study_num),
    FIELD_AT(40, FIELD_U16, "Image number:", "%d", FIELD_OVERWRITE, g1.image_num),
    FIELD_OWN_AT(180, FIELD_U32, 0, "Date of scan:", nullptr, Set_Scan_Date),
    FIELD_DUMP_AT(370, FIELD_U16, 0, "Image resol x:", "%d"),
    FIELD_DUMP_AT(372, FIELD_U16, 0, "Image resol y:", "%d"),
    FIELD_ROW(374, nullptr, FIELD_I16, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE,
              "Image x pix size:", "%-.4g mm", nullptr, nullptr, Set_Pixel_Size, nullptr),
    ELSCINT_SCALED(200, "Image thickness:", "%-.2g mm", 0.1f, g1.thick.z),
    FIELD_ROW(216, nullptr, FIELD_I16, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE,
              "Bed Increment:", "%-.2f mm", nullptr, nullptr, Set_Increment, nullptr),
    ELSCINT_SCALED_DUMP(390, "Current Zoom:", "%-.2f", 0.01f),
    ELSCINT_SCALED_DUMP(392, "Current X center:", "%-.2f mm", 0.01f),
    ELSCINT_SCALED_DUMP(394, "Current y center:", "%-.2f mm", 0.01f),
    FIELD_DUMP_AT(396, FIELD_I16, 0, "Current rot. angle:", "%d deg"),
    ELSCINT_SCALED(192, "Table position:", "%-.2f mm", 0.1f, g4.table_position),
    ELSCINT_SCALED(194, "Table height:", "%-.2f mm", 0.1f, g4.table_height),
    FIELD_DUMP_AT(300, FIELD_U32, 0, "image flag:", "0x%08x"),
    FIELD_DUMP_AT(43, FIELD_U8, 0, "Slice type flag:", "0x%02x"),
    FIELD_DUMP_AT(348, FIELD_U8, 0, "view dir flag:", "0x%02x"),
    FIELD_DUMP_AT(378, FIELD_U16, 0, "left/right flag:", "0x%04x"),
    FIELD_DUMP_AT(340, FIELD_I16, 0, "start traverse angle:", "%d"),
    FIELD_DUMP_AT(188, FIELD_I16, 0, "Scan angle:", "%d deg"),
    FIELD_SET_AT(398, FIELD_I16, 0, "window Center:", "%d", Set_Window_Centre, nullptr),
    FIELD_AT(400, FIELD_I16, "window Width:", "%d", FIELD_OVERWRITE, g2.window_width),
    ELSCINT_SCALED(196, "Gantry Tilt:", "%-.2f deg", 0.01f, g4.gantry_tilt),
    ELSCINT_SCALED(198, "Gantry Swivel:", "%-.2f deg", 0.01f, g4.gantry_slew),
    FIELD_AT(184, FIELD_I16, "Scan Circle:", "%d mm", FIELD_OVERWRITE, g4.scan_diameter),
    FIELD_AT(218, FIELD_I16, "Tube Voltage:", "%d kv", FIELD_OVERWRITE, g4.kvp),
    FIELD_AT(220, FIELD_I16, "Tube Amp:", "%d mA", FIELD_OVERWRITE, g4.tube_current),
    FIELD_SET_AT(222, FIELD_I16, 0, "Exposure:", "%d mAs", Set_Exposure, nullptr),
    FIELD_TEXT_AT(332, 2, "Filter:", "%2.2s", FIELD_UNSET_ONLY | FIELD_TRIM_STORED, g4.filter),
    ELSCINT_SCALED(226, nullptr, nullptr, 0.1f, g4.scan_time),
};

// ---- record fields beyond the rows -----------------------------------------------------------

int Set_Manufacturer(HWND ctx, Brin_Image* ima)
{
  // A name already in the record is kept. Otherwise the record gets a heap copy of its own, not a
  // pointer to the literal.
  if (ima->g4.manufacturer != nullptr)
    return 1;
  ima->g4.manufacturer = strdup("Elscint");
  if (ima->g4.manufacturer != nullptr)
    return 1;
  BRIN_STRDUP_ERROR(ctx, "ima->g4.manufacturer");
  return 0;
}

void Set_Pixel_Description(Brin_Image* ima, const unsigned char* header)
{
  // Needs the full header, since it reads up to byte 376 without a check. The height set here
  // becomes the row count of the line table, and Elscint_Read_Image refuses a table whose count
  // differs from it.
  ima->modality = BRIN_MODALITY('C', 'T');
  ima->x = U16_At(header, 370);
  ima->y = U16_At(header, 372);
  Field_Pixels_12_In_16(ima, 0);
  ima->g2.pix_offset = -1000.0f;
  ima->g2.compression = header[376];
}

// Axial from the image flag, else a scout by the scan angle.
uint16_t Scan_Type_Of(const unsigned char* header)
{
  // Bit 0 of the 32-bit flag at 300 decides for axial, and the scan angle then plays no part.
  if ((Util_Get_Long(Little_Endian, header + 300) & 1) != 0)
    return SCAN_AXIAL;
  const int16_t angle = I16_At(header, 188);
  if (angle == 0 || angle == 180)
    return SCAN_SCOUT | SCAN_CORONAL;
  if (angle == 90)
    return SCAN_SCOUT | SCAN_SAGITTAL;
  // Other angles, such as 270 or -90, give a scout without a plane, for which Set_Orientation
  // leaves orient_row and orient_col as they were.
  return SCAN_SCOUT;
}

void Set_Orientation(Brin_Image* ima, const unsigned char* header)
{
  // The flag word is used twice: bit 0x10 on a purely axial image withholds the two axis trust
  // flags, and bit 0x02 selects the row direction. An axial image with 0x12 therefore gets row 1,
  // column 4 and no trust flags from here.
  const int16_t side = I16_At(header, 378);
  Brin_Image_G1& g1 = ima->g1;
  if (!(ima->scan_type == SCAN_AXIAL && (side & 0x10) != 0))
    ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  const uint8_t row = (side & 0x02) != 0 ? 1 : 2;
  // Axial is tested first, then coronal, then sagittal. In a sagittal image the row direction is
  // fixed, so bit 0x02 has no effect there.
  if (ima->scan_type & SCAN_AXIAL) {
    g1.orient_row = row;
    g1.orient_col = 4;
  } else if (ima->scan_type & SCAN_CORONAL) {
    g1.orient_row = row;
    g1.orient_col = 5;
  } else if (ima->scan_type & SCAN_SAGITTAL) {
    g1.orient_row = 4;
    g1.orient_col = 5;
  }
}

// The origin from the table, the pilot length of a scout and the display centre.
void Place_Image(HWND ctx, Brin_Image* ima, const unsigned char* header)
{
  Brin_Image_G1& g1 = ima->g1;
  // The origin is built up from zero, with only w kept, so reading a header again does not add the
  // table offsets twice.
  g1.org = Vect4{0.0f, 0.0f, 0.0f, g1.org.w};
  if (ima->g3.patient_rotation == 1)
    g1.org.y += ima->g4.table_height;
  else if (ima->g3.patient_rotation == 2)
    g1.org.y -= ima->g4.table_height;
  // The table position and height come from the rows at 192 and 194, so this function must run
  // after Field_Rows_Read.
  g1.org.z += ima->g4.table_position;
  if (ima->scan_type != SCAN_AXIAL) {
    // The two halves below come to half the pilot length, apart from rounding. With 512 rows of 1
    // mm and a pilot of 400 mm, 256 - 56 = 200 mm is added to z.
    const float pilot = static_cast<float>(I16_At(header, 216)) * 0.1f;
    const float length = static_cast<float>(ima->y) * static_cast<float>(I16_At(header, 374)) /
                         256.0f;
    g1.org.z += length / 2.0f - (length - pilot) / 2.0f;
  }
  // Feet first mirrors z. This comes after the table position and the pilot shift, so both are
  // mirrored, and before the display centre is applied, which is not.
  if (ima->g3.patient_orientation == 0x20)
    g1.org.z = -g1.org.z;
  // The directions are worked out in local copies, and this function itself assigns only the
  // origin. Set_Orientation has to have run first, as Elscint_Read_Header_2 arranges.
  Vect4 h = g1.dir_h, v = g1.dir_v, d = g1.dir_d;
  Image_Orientation(ctx, ima, &h, &v, &d);
  // The display centre is in hundredths of a millimetre. A raw 1000 at both offsets moves the
  // origin 10 mm backwards along h and 10 mm forwards along v.
  Vect4_Add_Scaled(g1.org, -static_cast<float>(I16_At(header, 392)) * 0.01f, h);
  Vect4_Add_Scaled(g1.org, static_cast<float>(I16_At(header, 394)) * 0.01f, v);
}

int Decode_Header(HWND ctx, Brin_Image* ima, const unsigned char* header, uint32_t length)
{
  if (!Elscint_Read_Header_2(ctx, ima, header, length))
    return 0;
  // Set only after the header was accepted. Fill_Table counts the segment offsets from here, and
  // Elscint_Read_Image starts reading here.
  ima->file_offset = Elscint_Rows_At;
  return 1;
}

// ---- the line table --------------------------------------------------------------------------

Elscint_Line_Table* Table_Of(const Brin_Image* ima)
{
  // The storage pointer is untyped, so storage_kind must be checked before the cast. Storage of
  // another kind gives NULL, which the callers treat as no table.
  return ima->g2.storage_kind == STORAGE_ELSCINT
             ? static_cast<Elscint_Line_Table*>(ima->g2.storage)
             : nullptr;
}

// Also takes NULL and a half-built table: New_Table gets the struct from calloc, so arrays not yet
// allocated are null pointers, which free ignores.
void Free_Table(Elscint_Line_Table* table)
{
  if (table == nullptr)
    return;
  free(table->line_offset);
  free(table->line_length);
  free(table->line_start);
  free(table->line_stop);
  free(table);
}

// A table of rows entries, its arrays zeroed; NULL after the allocation pair naming var.
Elscint_Line_Table* New_Table(HWND ctx, uint32_t rows, const char* var)
{
  Elscint_Line_Table* table =
      static_cast<Elscint_Line_Table*>(calloc(1, sizeof(Elscint_Line_Table)));
  if (table == nullptr) {
    BRIN_CALLOC_ERROR(ctx, var, 1, sizeof(Elscint_Line_Table));
    return nullptr;
  }
  table->rows = rows;
  // calloc may return NULL for zero elements, which would look like a failure below. One spare
  // element avoids that, while table->rows keeps the true 0.
  const size_t n = rows > 0 ? rows : 1;
  table->line_offset = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
  table->line_length = static_cast<uint16_t*>(calloc(n, sizeof(uint16_t)));
  table->line_start = static_cast<uint16_t*>(calloc(n, sizeof(uint16_t)));
  table->line_stop = static_cast<uint16_t*>(calloc(n, sizeof(uint16_t)));
  if (table->line_offset == nullptr || table->line_length == nullptr ||
      table->line_start == nullptr || table->line_stop == nullptr) {
    // One message stands for all four arrays, whichever of them failed. The arrays that were
    // allocated are released with the struct.
    BRIN_CALLOC_ERROR(ctx, "elscint->line_offset", rows, sizeof(uint32_t));
    Free_Table(table);
    return nullptr;
  }
  return table;
}

// Hands the table over to the image, which from then on releases it through Elscint_Free. Storage
// already attached is not released here, so Elscint_PreProc does that first.
void Set_Table(Brin_Image* ima, Elscint_Line_Table* table)
{
  ima->g2.storage = table;
  ima->g2.storage_kind = STORAGE_ELSCINT;
}

int Bad_Line(HWND ctx, uint32_t row)
{
  // Returns 0 in every case, so that callers can report and fail in one statement. The row is
  // printed as counted from 0.
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "in Elscint Compression !");
  Util_Message(ctx, Msg_Level_Error, "    " STYLE_EMPH_ON "\t\t Bad line length, line " STYLE_BLUE
                                     "%d",
               static_cast<int>(row));
  return 0;
}

// The lengths, offsets and segment heads of the stored rows, each segment inside the input.
int Fill_Table(HWND ctx, const Brin_Image* ima, Conv_Input* in, Elscint_Line_Table* table)
{
  unsigned char block[Line_Block_Size];
  if (!Conv_Input_Seek(ctx, in, Elscint_Line_Block_At) ||
      !Conv_Input_Read(ctx, in, block, sizeof block))
    return 0;
  table->block_tail = static_cast<uint32_t>(Util_Get_Long(Little_Endian, block + 2044));
  // The file gives lengths but no offsets: the segments lie back to back, and each offset is the
  // sum of the lengths before it. Lengths of 100, 0 and 50 words put row 0 at the start, row 2 at
  // 200 bytes and the next segment at 300.
  uint64_t offset = ima->file_offset;
  // Rows from the 1,024th on have no entry in the block, so no segment.
  const uint32_t listed = std::min(table->rows, Line_Block_Rows);
  for (uint32_t r = 0; r < listed; ++r) {
    const int16_t words = I16_At(block, 2 * r);
    // A row without a segment takes no bytes in the file. Its entries keep the zeros from
    // New_Table, and Elscint_Read_Image recognises it by its zero length.
    if (words == 0)
      continue;
    const uint64_t bytes = 2 * static_cast<uint64_t>(words);
    // The count is signed, so an entry from 0x8000 up is negative and fails the first test. That
    // also covers the very large number the conversion to 64 bits makes of it above.
    if (words < Segment_Words_Least || words > Segment_Words_Most || offset + bytes > in->size)
      return Bad_Line(ctx, r);
    unsigned char head[Segment_Head_Size];
    // Only the head is read at this stage. The seek is needed for each row because the rest of the
    // previous segment was not read.
    if (!Conv_Input_Seek(ctx, in, offset) || !Conv_Input_Read(ctx, in, head, sizeof head))
      return 0;
    table->line_length[r] = static_cast<uint16_t>(words);
    table->line_offset[r] = static_cast<uint32_t>(offset);
    table->line_start[r] = U16_At(head, 0);
    // The column of the last pixel, start plus span, kept to 16 bits. With start 10 and span 3 the
    // segment runs from column 10 to column 13, both included.
    table->line_stop[r] = static_cast<uint16_t>(U16_At(head, 0) + U16_At(head, 4));
    offset += bytes;
  }
  return 1;
}

// ---- the segments ----------------------------------------------------------------------------

// One row's pixels: stores only inside the row.
struct Row_Writer {
  uint16_t* row;
  int32_t width;
  void put(int32_t column, uint16_t value) const
  {
    // Columns outside the row are dropped without an error. A segment may thus start before the
    // row or run past it, and decoding still goes through all its codes.
    if (column >= 0 && column < width)
      row[column] = value;
  }
};

// A segment of `size` bytes (its codes with the bytes of each word exchanged) into its row.
// false when its codes run past its end.
bool Decode_Segment(std::vector<unsigned char>& segment, uint32_t size, const Row_Writer& out)
{
  // The codes' bytes: from the head to the last value, which stay as read.
  for (uint32_t i = Segment_Head_Size; i + 1 < size - 2; i += 2)
    std::swap(segment[i], segment[i + 1]);
  // The head was not exchanged above, nor was the last word. Fill_Table admits no segment under 6
  // bytes, so these reads and the size - 2 in the loop hold. Start 10, value 1000, span 3 and
  // codes 05 7E, for example, give 1000, 1005 and 1003 in columns 10 to 12, and the last word
  // fills column 13.
  const int32_t start = I16_At(segment.data(), 0);
  const int32_t span = I16_At(segment.data(), 4);
  uint16_t value = U16_At(segment.data(), 2);
  out.put(start, value);
  uint32_t at = Segment_Head_Size;
  for (int32_t k = 1; k < span; ++k) {
    // The buffer is longer than most segments can be, so going past size would decode bytes left
    // over from an earlier row instead of failing.
    if (at >= size)
      return false;
    const unsigned char code = segment[at++];
    // The low seven bits are a signed step from -64 to 63: 0x05 is +5 and 0x7E is -2.
    int difference = (code & 0x40) != 0 ? (code & 0x7F) - 0x80 : (code & 0x7F);
    if ((code & 0x80) != 0) {
      if (at >= size)
        return false;
      // With the top bit set, a second byte extends the step to 15 bits. 81 2C gives 1 * 256 + 44
      // = 300, and FF 38 gives -256 + 56 = -200.
      difference = difference * 256 + segment[at++];
    }
    const int16_t next = static_cast<int16_t>(value + difference);
    // A step out of range is dropped and the previous value is repeated: 4090 + 10 stays 4090, and
    // the next step counts from 4090. The first and last values of a segment do not pass through
    // this test.
    if (next >= 0 && next <= Pixel_High)
      value = static_cast<uint16_t>(next);
    out.put(start + k, value);
  }
  // The last pixel is stored in full in the segment's final two bytes, so a span of n covers n + 1
  // pixels. A span of 0 is the single pixel already written from the head.
  if (span != 0)
    out.put(start + span, U16_At(segment.data(), size - 2));
  return true;
}

}  // namespace

// ---- header ----------------------------------------------------------------------------------

int Elscint_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* header,
                          uint32_t length)
{
  Util_Message(ctx, MSG_TRACE_3, "in Elscint_Read_Header_2()");
  if (header == nullptr || length < Elscint_Header_Size) {
    // The rows refuse a short block with the end-of-file text before reading any of them.
    const Field_Block cut = {header, header != nullptr ? length : 0, Little_Endian,
                             Conv_Input_Record_Name(ima)};
    return Field_Rows_Read(ctx, ima, Header_Rows, cut, Elscint_Dump);
  }
  Header_Dump_Title(ctx, "Elscint header");
  if (!Set_Manufacturer(ctx, ima))
    return 0;
  // This and the scan type must be set before the rows are read, because row setters test
  // ima->scan_type and Set_View may replace it.
  Set_Pixel_Description(ima, header);
  ima->scan_type = Scan_Type_Of(header);
  ima->g1.series_num = 0;
  // The block is cut to the header size even if the caller passed more bytes, so the rows see the
  // same extent for every source.
  const Field_Block block = {header, Elscint_Header_Size, Little_Endian,
                             Conv_Input_Record_Name(ima)};
  if (!Field_Rows_Read(ctx, ima, Header_Rows, block, Elscint_Dump))
    return 0;
  // The orientation and then the origin come after the rows, since both depend on what the rows
  // stored: the scan type, the patient's position and the table values.
  Set_Orientation(ima, header);
  Place_Image(ctx, ima, header);
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  Header_Dump_Close(ctx);
  return 1;
}

int Elscint_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Elscint_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  Field_One_Image(ima, 0);
  return Conv_Input_With_Header_Block(ctx, ima, Elscint_Header_Size, Decode_Header);
}

// ---- line table and pixels -------------------------------------------------------------------

int Elscint_PreProc(HWND ctx, Brin_Image* ima)
{
  // Has to run after the header reader, which supplies the height and file_offset, and before
  // Elscint_Read_Image, which fails without the table built here.
  Util_Message(ctx, MSG_TRACE_4, "in Elscint_PreProc()");
  // Releases the table of an earlier call, so that running this step again does not leak it.
  Elscint_Free(ctx, ima);
  Elscint_Line_Table* table = New_Table(ctx, ima->y, "ima->g2.storage");
  if (table == nullptr)
    return 0;
  // Attached before it is filled, so the failure returns below need no clean-up: the image already
  // owns the table, and Elscint_Free will release it.
  Set_Table(ima, table);
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING))
    return 0;
  const int filled = Fill_Table(ctx, ima, &in, table);
  Conv_Input_Close(&in);
  return filled;
}

int Elscint_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Elscint_Read_Image()");
  const Elscint_Line_Table* table = Table_Of(ima);
  if (table == nullptr || table->rows != ima->y)
    return Bad_Line(ctx, 0);
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING))
    return 0;
  // Every stored pixel takes a byte of its segment at least.
  uint16_t* pixels = Scanner_Pixels_16(ctx, ima, static_cast<uint64_t>(ima->x) * ima->y,
                                       Conv_Input_Remaining(&in));
  // The segments are then read one after another from here without further seeks, which works
  // because Fill_Table found them back to back. If the pixels or the seek fail, the loop is
  // skipped but the input is still closed.
  int read = pixels != nullptr && Conv_Input_Seek(ctx, &in, ima->file_offset);
  std::vector<unsigned char> segment(2 * Segment_Words_Most);
  for (uint32_t r = 0; read && r < table->rows; ++r) {
    const uint32_t size = 2u * table->line_length[r];
    // Nothing is read or written for such a row: its pixels stay as Scanner_Pixels_16 delivered
    // them.
    if (size == 0)
      continue;
    // The row index is widened to 64 bits before the multiplication, so the offset cannot overflow
    // in 32 bits for a large image.
    const Row_Writer out = {pixels + static_cast<uint64_t>(r) * ima->x, ima->x};
    read = Conv_Input_Read(ctx, &in, segment.data(), size);
    if (read && !Decode_Segment(segment, size, out))
      read = Bad_Line(ctx, r);
  }
  Conv_Input_Close(&in);
  return read;
}

int Elscint_Copy_Header(HWND ctx, Brin_Image* target, Brin_Image* source)
{
  Util_Message(ctx, MSG_TRACE_4, "in Elscint_Copy_Header()");
  const Elscint_Line_Table* from = Table_Of(source);
  // Having no table is not an error: a source whose pre-processing has not run simply has nothing
  // to copy.
  if (from == nullptr)
    return 1;
  Elscint_Line_Table* table = New_Table(ctx, from->rows, "target->g2.storage");
  if (table == nullptr)
    return 0;
  table->block_tail = from->block_tail;
  table->spare = from->spare;
  // The arrays are copied element by element into new ones, not shared, because each image frees
  // its own table. Both tables have from->rows entries, so the sizes match.
  memcpy(table->line_offset, from->line_offset, from->rows * sizeof(uint32_t));
  memcpy(table->line_length, from->line_length, from->rows * sizeof(uint16_t));
  memcpy(table->line_start, from->line_start, from->rows * sizeof(uint16_t));
  memcpy(table->line_stop, from->line_stop, from->rows * sizeof(uint16_t));
  Set_Table(target, table);
  return 1;
}

void Elscint_Free(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_4, "in Elscint_Free()");
  Free_Table(Table_Of(ima));
  // The kind is tested again so that storage of another format stays attached. Clearing the
  // pointer and the kind makes a second call harmless.
  if (ima->g2.storage_kind == STORAGE_ELSCINT) {
    ima->g2.storage = nullptr;
    ima->g2.storage_kind = STORAGE_NONE;
  }
}

void Elscint_Register(void)
{
  Brin_Format_Register_Header(FORMAT_ELSCINT, Elscint_Read_Header);
  Brin_Format_Register_Image(FORMAT_ELSCINT, Elscint_Read_Image);
  Brin_Format_Register_PreProc(FORMAT_ELSCINT, Elscint_PreProc);
  // The storage hooks go by storage kind and the three readers by format. The copy and free hooks
  // belong together: the free hook releases exactly what the copy hook or Elscint_PreProc
  // allocated.
  Brin_Storage_Register(STORAGE_ELSCINT, Elscint_Copy_Header, Elscint_Free);
}
