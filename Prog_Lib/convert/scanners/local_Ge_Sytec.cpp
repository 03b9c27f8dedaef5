// The Sytec header: one table of rows in dump order, each printing its line and filling the
// record, then the row and column directions from three corner points of the image.
#include "local_Ge_Sytec.h"

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_matrix.h"
#include "local_Ge_Signa_5_header.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Numbers are big-endian.
constexpr Byte_Order_Mode Block_Order = 1;

// The scan type and the scout orientation that only scouts print.
constexpr uint32_t Scan_Type = 1124;
// Together with Scan_Scout, this is compared with the 16-bit word at Scan_Type. Other values are
// accepted without failure.
constexpr uint16_t Scan_Axial = 1;
// Tested in two places: Set_Scan_Type sets the record's type from it, and Dump_Scout uses it to
// decide whether the orientation line appears.
constexpr uint16_t Scan_Scout = 3;
// The corner points P1, P2 and P3, three singles each.
constexpr uint32_t Corner_1 = 2344;
// Both image directions start at this corner, so a wrong offset here would turn the row and the
// column direction alike. Each corner takes 12 bytes: 2344 + 12 = 2356, and 2356 + 12 = 2368.
constexpr uint32_t Corner_2 = 2356;
constexpr uint32_t Corner_3 = 2368;

// ---- times -------------------------------------------------------------------------------------

// A time value's line ("%d %b %Y  %H:%M:%S" in local time, empty for 0) and the date and time it
// sets, also for 0.
int Set_Time_Value(HWND ctx, const Field_Row& row, const Field_Value& value, Brin_Date* date,
                   Brin_Time* time)
{
  char text[GE_DUMP_DATE_SIZE];
  GE_Dump_Date(value.integer, text);
  // The value arrives as a number, but TIME_ROW's format is " %s". A copy carries the text, as the
  // caller's value is const. Its text pointer refers to the local buffer, so the copy must not
  // outlive this call.
  Field_Value shown = value;
  shown.text = text;
  Field_Dump_Line(ctx, *value.dump, row.label, row.format, shown);
  // The date and time are set from the raw number, not from the printed text, so a change to the
  // dump format leaves the record's values alone.
  GE_Set_Date_Time(date, time, value.integer);
  return 1;
}

// The date and time arguments are member paths pasted after ima->, such as g1.study_date. Each use
// therefore gets its own lambda bound to its two members, while the shared work stays in
// Set_Time_Value. The lambda captures nothing, so it needs no state beyond its arguments.
#define TIME_ROW(offset, label, date, time)                                                     \
  FIELD_ROW(offset, nullptr, FIELD_U32, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, label, " %s",     \
            nullptr, nullptr,                                                                   \
            [](HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value) -> int { \
              return Set_Time_Value(ctx, row, value, &ima->date, &ima->time);                   \
            },                                                                                  \
            nullptr)

// ---- scan type ---------------------------------------------------------------------------------

// Axial images and scouts each have a line of their own; another type prints none and leaves the
// record's type.
int Set_Scan_Type(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // An empty value is enough for the dump call, since the two texts below hold no conversion that
  // would take an argument.
  Field_Value none{};
  if (value.integer == Scan_Axial) {
    Field_Dump_Line(ctx, *value.dump, "San type:         ", " Axial", none);
    ima->scan_type = SCAN_AXIAL;
  } else if (value.integer == Scan_Scout) {
    // This label is one space shorter than the axial one and its text has one more leading space,
    // which keeps both words in the same column.
    Field_Dump_Line(ctx, *value.dump, "San type:        ", "  Scout", none);
    ima->scan_type = SCAN_SCOUT;
  }
  return 1;
}

const Field_Code Scout_Codes[] = {{1, " ap", FIELD_NO_VALUE}, {2, " lateral", FIELD_NO_VALUE}};
const Field_Codes Scouts = Field_Codes_Of(Scout_Codes);

// The scout orientation, printed for scouts only.
int Dump_Scout(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // The type is read again from the block, not from ima->scan_type, which keeps its earlier value
  // for unknown types. The result thus doesn't depend on Set_Scan_Type having run first. The cast
  // makes the signed short comparable with the unsigned constant.
  const uint16_t type =
      static_cast<uint16_t>(Util_Get_Short(Block_Order, value.block->bytes + Scan_Type));
  // The null test guards orientations without a text in Scout_Codes; they pass silently and still
  // count as success.
  if (type == Scan_Scout && value.code != nullptr)
    Field_Dump_Line(ctx, *value.dump, row.label, "%s", value);
  return 1;
}

// ---- pixels ------------------------------------------------------------------------------------

// Bits allocated and stored are the word's low 16 bits, the high bit its low byte less one.
int Set_Bits(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Image_G2& g2 = ima->g2;
  // The cast drops the upper half of the 32-bit word: 0x00010010 gives 16 for both fields.
  g2.pix_store = g2.pix_size = static_cast<uint16_t>(value.integer);
  // For 16 bits the high bit is 15, for 12 bits it is 11. A low byte of 0 wraps to 255.
  g2.pix_high_bit = static_cast<uint8_t>(static_cast<uint8_t>(value.integer) - 1);
  return 1;
}

// ---- the header --------------------------------------------------------------------------------

const Field_Row Header_Rows[] = {
    TIME_ROW(328, "Date of study:   ", g1.study_date, g1.study_time),
    FIELD_TEXT_ONCE_AT(402, 40, "study desc:      ", " %40.40s", g1.study_comment),
    FIELD_DUMP_AT(425, FIELD_TEXT, 4, "modality:        ", " %4.4s"),
    TIME_ROW(1172, "Date of serie:   ", g1.series_date, g1.series_time),
    FIELD_TEXT_ONCE_AT(1176, 40, "serie desc:      ", " %40.40s", g1.series_comment),
    TIME_ROW(2204, "Date of image:   ", g1.image_date, g1.image_time),
    FIELD_TEXT_AT(217, 24, "Patient Name:    ", " %24.24s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_ONCE_AT(204, 12, "Patient ID:      ", " %12.12s", g3.patient_ID),
    FIELD_AT(2192, FIELD_I16, "Exam  number:    ", "  %-d", FIELD_OVERWRITE, g1.study_num),
    FIELD_AT(2194, FIELD_I16, "Serie number:    ", "  %-d", FIELD_OVERWRITE, g1.series_num),
    FIELD_AT(2196, FIELD_I16, "Image number:    ", "  %-d", FIELD_OVERWRITE, g1.image_num),
    FIELD_ROW(Scan_Type, nullptr, FIELD_U16, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, nullptr, nullptr,
              nullptr, nullptr, Set_Scan_Type, nullptr),
    FIELD_ROW(2310, nullptr, FIELD_U16, 0, FIELD_BLOCK_ORDER, FIELD_OWN_LINE,
              "Orientation:      ", "%s", &Scouts, nullptr, Dump_Scout, nullptr),
    FIELD_DUMP_AT(1280, FIELD_IEEE, 0, "Serie start:      ", " %-.2f mm"),
    FIELD_DUMP_AT(1288, FIELD_IEEE, 0, "Serie end:        ", " %-.2f mm"),
    FIELD_AT(2316, FIELD_IEEE, "Table position:   ", " %-.2f mm", FIELD_OVERWRITE,
             g4.table_position),
    FIELD_AT(2212, FIELD_IEEE, "Image thickness:  ", " %-.2f mm", FIELD_OVERWRITE, g1.thick.z),
    FIELD_AT(2220, FIELD_IEEE, "Field of view:    ", " %-.2f mm", FIELD_OVERWRITE,
             g4.recon_diameter),
    FIELD_AT(2208, FIELD_IEEE, "scan duration:    ", " %-.2f sec", FIELD_OVERWRITE, g4.scan_time),
    FIELD_AT(2228, FIELD_IEEE, "Image dim x:      ", " %-.2f mm", FIELD_OVERWRITE, g1.dim.x),
    FIELD_AT(2232, FIELD_IEEE, "Image dim y:      ", " %-.2f mm", FIELD_OVERWRITE, g1.dim.y),
    FIELD_AT(2236, FIELD_IEEE, "Image x pix size: ", " %-.4f mm", FIELD_OVERWRITE, g1.inc.x),
    FIELD_AT(2240, FIELD_IEEE, "Image y pix size: ", " %-.4f mm", FIELD_OVERWRITE, g1.inc.y),
    FIELD_DUMP_AT(3264, FIELD_I32, 0, "window width:     ", " %-d"),
    FIELD_DUMP_AT(3268, FIELD_I32, 0, "window level:     ", " %-d"),
    FIELD_AT(2320, FIELD_IEEE, "Slice center X:  ", "  %-.2f mm", FIELD_OVERWRITE, g1.org.x),
    FIELD_AT(2324, FIELD_IEEE, "Slice center Y:  ", "  %-.2f mm", FIELD_OVERWRITE, g1.org.y),
    FIELD_AT(2328, FIELD_IEEE, "Slice center Z:  ", "  %-.2f mm", FIELD_OVERWRITE, g1.org.z),
    FIELD_AT(2416, FIELD_IEEE, "Gantry Tilt:     ", "  %-.2f deg", FIELD_OVERWRITE, g4.gantry_tilt),
    // Not printed.
    FIELD_TEXT_AT(126, 32, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.hospital_name),
    FIELD_TEXT_AT(1240, 40, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM,
                  g4.anatomical_reference),
    FIELD_AT(2216, FIELD_U16, nullptr, nullptr, FIELD_OVERWRITE, x),
    FIELD_AT(2218, FIELD_U16, nullptr, nullptr, FIELD_OVERWRITE, y),
    FIELD_AT(2408, FIELD_I32, nullptr, nullptr, FIELD_OVERWRITE, g4.kvp),
    FIELD_AT(2412, FIELD_I32, nullptr, nullptr, FIELD_OVERWRITE, g4.tube_current),
    FIELD_SET_AT(3256, FIELD_U32, 0, nullptr, nullptr, Set_Bits, nullptr),
};

// Reads 12 bytes from offset without a bounds check, so the caller must already know that the
// block reaches that far. The last corner ends at 2368 + 12 = 2380.
Vect4 Corner(const unsigned char* block, uint32_t offset)
{
  return Vect4{Util_Get_Float(Block_Order, block + offset),
               Util_Get_Float(Block_Order, block + offset + 4),
               Util_Get_Float(Block_Order, block + offset + 8), 0.0f};
}

// The unit vector from one corner to another (none between equal corners), its y negated.
Vect4 Direction(const Vect4& from, const Vect4& to)
{
  // From (-100, -100, 50) to (-100, 100, 50) the difference is (0, 200, 0), its unit vector (0, 1,
  // 0), and the result (0, -1, 0).
  Vect4 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
  Vect4 unit;
  Vect4_Normalize(d, unit);
  // Flipping the sign after normalizing keeps the length at 1.
  unit.y = -unit.y;
  unit.w = 0.0f;
  return unit;
}

// This row and Model_Row stand outside Header_Rows, so their zero offset and length read nothing
// from the header. They are passed to Field_Copy_Text along with the fixed texts.
const Field_Row Manufacturer_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g4.manufacturer);
const Field_Row Model_Row = FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g4.model);

}  // namespace

int GE_Sytec_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                           uint32_t length)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_Sytec_Read_Header_2()");
  // A null block is given length 0, so it takes the same refusal as a header that is too short.
  const Field_Block header = {block, block != nullptr ? length : 0, Block_Order,
                              Conv_Input_Record_Name(ima)};
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK STYLE_EMPH_ON "------ ------ Header Sytec------ ------");
  ima->modality = BRIN_MODALITY('C', 'T');
  // This must succeed before the corners are read below: Corner uses block directly and relies on
  // the refusal of null or short headers here.
  if (!Field_Rows_Read(ctx, ima, Header_Rows, header, FIELD_DUMP_LABEL_BLACK))
    return 0;
  Brin_Image_G2& g2 = ima->g2;
  // These pixel settings are constants for the format, not header fields. They are set after the
  // rows, so they would override a row that filled the same members.
  g2.pix_plane = 1;
  g2.pix_sign = 1;
  g2.pix_offset = -1024.0f;
  g2.pix_fill = -1500;
  ima->g3.patient_orientation = 0x10;  // head first
  ima->g3.patient_rotation = 1;        // supine
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  const Vect4 p2 = Corner(block, Corner_2);
  // The horizontal direction runs from P2 to P1, the vertical one from P2 to P3. Swapping the
  // arguments of either call would reverse that axis.
  ima->g1.dir_h = Direction(p2, Corner(block, Corner_1));
  ima->g1.dir_v = Direction(p2, Corner(block, Corner_3));
  Header_Dump_Close(ctx);
  return 1;
}

int GE_Sytec_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_Sytec_Read_Header()");
  Field_One_Image(ima, 1);
  // A manufacturer or model already on the record is kept. The defaults are copied before the
  // input is read, so a failed copy ends the call without touching the header.
  if ((ima->g4.manufacturer == nullptr &&
       !Field_Copy_Text(ctx, &ima->g4.manufacturer, "GE", Manufacturer_Row)) ||
      (ima->g4.model == nullptr && !Field_Copy_Text(ctx, &ima->g4.model, "Sytec", Model_Row)))
    return 0;
  // GE_Sytec_Read_Header_2 is passed as the callback that decodes the header block, and the result
  // of this call is returned unchanged.
  return Conv_Input_With_Header_Block(ctx, ima, GE_Sytec_Header_Size, GE_Sytec_Read_Header_2);
}

void GE_Sytec_Register(void)
{
  // The reader is handed over as a function pointer, so its signature has to stay the one the
  // format table expects.
  Brin_Format_Register_Header(FORMAT_GE_SYTEC, GE_Sytec_Read_Header);
  // Compressed records go on to the pixel dispatcher, which has no decoder to give them.
  Brin_Format_Register_PreProc_Policy(FORMAT_GE_SYTEC, PREPROC_PASS, nullptr);
}
