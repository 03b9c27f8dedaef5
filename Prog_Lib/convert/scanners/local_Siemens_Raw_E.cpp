// The Somatom Plus 4 header: one table of rows in dump order that also fill the record, the
// image type from the letters of the orientation texts, and the study number the file name
// carries.
#include "local_Siemens_Raw_E.h"

#include <cstdio>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_orientation.h"
#include "local_Siemens_Raw.h"
#include "utility_message.h"

namespace {

// Integers and doubles are big-endian.
constexpr Byte_Order_Mode Block_Order = 1;

// Each label is indented by one blank and padded to 18 characters; the longest in Header_Rows have
// 16, so the values line up.
const Field_Dump Plus_4_Dump = {STYLE_BLACK " ", STYLE_BLUE, 18};

// The six orientation texts of four bytes; the first letters of the first two name the axes of
// the columns and of the rows.
constexpr uint32_t Orientation_Texts = 5152;
constexpr uint32_t Orientation_Width = 4;
constexpr uint32_t Column_Text = 5152;
constexpr uint32_t Row_Text = 5156;

// Joins the six texts with single blanks into one line, the last starting at 5152 + 4 * 5 = 5172.
// It only prints: the axis codes are stored by Set_Image_Type after all rows are read. The result
// is 1 because nothing here can fail.
int Dump_Orientation(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  std::string line;
  for (uint32_t k = 0; k < 6; ++k) {
    if (k > 0)
      line += ' ';
    line += Siemens_Text_At(*value.block, Orientation_Texts + Orientation_Width * k,
                            Orientation_Width);
  }
  Siemens_Dump_Text(ctx, *value.dump, row.label, line.c_str());
  return 1;
}

// A text runs to its NUL, and never past the header.
#define PLUS_4_TEXT(offset, label, policy, member) \
  FIELD_TEXT_AT(offset, Somatom_Plus_4_Header_Size - (offset), label, "%-s", policy, member)

// The order is that of the printed lines, not of the offsets, so a moved row moves its line. The
// width of a PLUS_4_TEXT row follows from its offset: 157 allows 8192 - 157 = 8035 bytes. The
// model row has no label and so stands last without a line of its own.
const Field_Row Header_Rows[] = {
    PLUS_4_TEXT(157, "Hosital:", FIELD_UNSET_ONLY | FIELD_TRIM_STORED, g3.hospital_name),
    FIELD_DUMP_AT(238, FIELD_TEXT, Somatom_Plus_4_Header_Size - 238, "Contrast ?:", "%-s"),
    PLUS_4_TEXT(292, "Study Comment:", FIELD_UNSET_ONLY | FIELD_TRIM_STORED, g1.study_comment),
    FIELD_DATE_AT(426, 8, "yyyymmdd", "Date (YYYYMMDD):", "%8.8s", FIELD_OVERWRITE, g1.image_date),
    FIELD_DATE_AT(434, 6, "hhmmss", "Time (HHMMSS):", "%6.6s", FIELD_OVERWRITE, g1.image_time),
    PLUS_4_TEXT(1024, "Patient Name:", FIELD_OVERWRITE, g3.patient_name),
    PLUS_4_TEXT(1051, "Patient ID:", FIELD_UNSET_ONLY | FIELD_TRIM_STORED, g3.patient_ID),
    PLUS_4_TEXT(1280, "Series Comment:", FIELD_UNSET_ONLY | FIELD_TRIM_STORED, g1.series_comment),
    FIELD_AT(1800, FIELD_DOUBLE, "Slice Thickness:", "%f", FIELD_OVERWRITE, g1.thick.z),
    FIELD_AT(1864, FIELD_DOUBLE, "Gantry Tilt:", "%f", FIELD_OVERWRITE, g4.gantry_tilt),
    FIELD_AT(4100, FIELD_I32, "series number:", "%d", FIELD_OVERWRITE, g1.series_num),
    FIELD_AT(4108, FIELD_I32, "image number:", "%d", FIELD_OVERWRITE, g1.image_num),
    FIELD_AT(4112, FIELD_DOUBLE, "x pos:", "%f", FIELD_OVERWRITE, g1.org.x),
    FIELD_AT(4120, FIELD_DOUBLE, "y pos:", "%f", FIELD_OVERWRITE, g1.org.y),
    FIELD_AT(4128, FIELD_DOUBLE, "z pos:", "%f", FIELD_OVERWRITE, g1.org.z),
    FIELD_DUMP_AT(4136, FIELD_DOUBLE, 0, "inc?:", "%f"),
    FIELD_DUMP_AT(4160, FIELD_DOUBLE, 0, "vert. dir x:", "%f"),
    FIELD_DUMP_AT(4168, FIELD_DOUBLE, 0, "vert. dir y:", "%f"),
    FIELD_DUMP_AT(4176, FIELD_DOUBLE, 0, "vert. dir z:", "%f"),
    FIELD_AT(4184, FIELD_DOUBLE, "Table pos:", "%f", FIELD_OVERWRITE, g4.table_position),
    FIELD_AT(4992, FIELD_DOUBLE, "FOV Horiz:", "%f", FIELD_OVERWRITE, g1.dim.x),
    FIELD_AT(5000, FIELD_DOUBLE, "FOV Vert:", "%f", FIELD_OVERWRITE, g1.dim.y),
    FIELD_AT(5340, FIELD_I32, "Nb colums:", "%d", FIELD_OVERWRITE, x),
    FIELD_AT(5344, FIELD_I32, "Nb rows:", "%d", FIELD_OVERWRITE, y),
    FIELD_ROW(Orientation_Texts, nullptr, FIELD_TEXT, 6 * Orientation_Width, FIELD_BLOCK_ORDER,
              FIELD_OWN_LINE, "Orientation:", nullptr, nullptr, nullptr, Dump_Orientation, nullptr),
    PLUS_4_TEXT(5424, "Anatomical ref:", FIELD_UNSET_ONLY | FIELD_TRIM_STORED,
                g4.anatomical_location),
    PLUS_4_TEXT(333, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM_STORED, g4.model),
};

// Both texts take their codes from one table of letters.
const Siemens_Side Sides[] = {{'R', AXIS_PLUS_X},  {'L', AXIS_MINUS_X}, {'H', AXIS_MINUS_Z},
                              {'F', AXIS_PLUS_Z},  {'A', AXIS_PLUS_Y},  {'P', AXIS_MINUS_Y}};

// Either sign counts, because the image type depends on the axis alone and not on its direction.
bool On_Z(uint8_t code) { return code == AXIS_MINUS_Z || code == AXIS_PLUS_Z; }
bool On_Y(uint8_t code) { return code == AXIS_MINUS_Y || code == AXIS_PLUS_Y; }

// Axial unless a letter names the head or the feet: then a scout view, sagittal when the other
// letter lies front to back, else coronal.
void Set_Image_Type(Brin_Image* ima, const unsigned char* block)
{
  // Only the first letter of each text is looked at. A letter without a code leaves the record's
  // earlier axis code in place, and the tests below work on the record, so such an earlier code
  // still counts. Example: 'A' for the columns and 'H' for the rows give a sagittal scout; 'R' and
  // 'H' give a coronal one; 'R' and 'A' stay axial.
  Brin_Image_G1& g1 = ima->g1;
  if (uint8_t code = Siemens_Side_Code(Sides, block[Row_Text]))
    g1.orient_row = code;
  if (uint8_t code = Siemens_Side_Code(Sides, block[Column_Text]))
    g1.orient_col = code;
  ima->scan_type = SCAN_AXIAL;
  // With one axis unknown the image stays axial and the flag for trusted axes is not raised.
  if (g1.orient_row == 0 || g1.orient_col == 0)
    return;
  ima->flags |= FLAG_AXIS_TRUST_1;
  if (!On_Z(g1.orient_row) && !On_Z(g1.orient_col))
    return;
  // One axis is already known to lie along z here, so a y code can only come from the other.
  const bool sagittal = On_Y(g1.orient_row) || On_Y(g1.orient_col);
  ima->scan_type = SCAN_SCOUT | (sagittal ? SCAN_SAGITTAL : SCAN_CORONAL);
}

// Offset, length and label are empty because no block is read through this row: it only tells
// Siemens_Store_Text the target and the policy for a text that comes from the file name.
const Field_Row Study_ID_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g1.study_ID);

}  // namespace

int Siemens_SomatomPlus4_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                       uint32_t length)
{
  // The length is tested before anything else, since the rows and Set_Image_Type read at fixed
  // offsets up to the header's end.
  if (!Siemens_Block_Holds(ctx, ima, block, length, Somatom_Plus_4_Header_Size))
    return 0;
  Siemens_Dump_Title(ctx, "------ SIEMENS SOMATOM PLUS 4 raw ------");
  // The block is given the header's size and not length, so bytes after the first 8192 are never
  // taken for a text's continuation.
  const Field_Block header = {block, Somatom_Plus_4_Header_Size, Block_Order,
                              Conv_Input_Record_Name(ima)};
  const std::string study = Siemens_Study_Number(ima->name, DIGITS_AMONG_OTHERS);
  if (!Field_Rows_Read(ctx, ima, Header_Rows, header, Plus_4_Dump) ||
      !Siemens_Store_Text(ctx, ima, Study_ID_Row, study.c_str()))
    return 0;
  // This follows the rows and the study number, so a failure there leaves the image type and axis
  // codes untouched.
  Set_Image_Type(ima, block);

  Siemens_CT_Pixels(ima);
  return 1;
}

int Siemens_SomatomPlus4_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Siemens_SomatomPlus4_Read_Header()");
  Field_One_Image(ima, 1, BRIN_MODALITY('C', 'T'));
  if (!Siemens_Set_Manufacturer(ctx, ima))
    return 0;
  // The helper gets the number of bytes to read and the decoder to hand them to; the decoder's
  // result becomes the reader's own.
  return Conv_Input_With_Header_Block(ctx, ima, Somatom_Plus_4_Header_Size,
                                      Siemens_SomatomPlus4_Read_Header_2);
}

void Siemens_SomatomPlus4_Register(void)
{
  Siemens_Native_Register(FORMAT_SIEMENS_SOMATOM_PLUS_4, Siemens_SomatomPlus4_Read_Header);
}
