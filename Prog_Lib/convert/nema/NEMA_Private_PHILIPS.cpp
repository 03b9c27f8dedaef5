// Philips private data: the 3-D ultrasound volume of the "DD" blocks (kept as a second record)
// and the MR geometry and acquisition values of "PHILIPS MR".
#include <cstring>

#include "NEMA_Private.h"
#include "NEMA_Read_Data.h"
#include "conv_header_copy.h"
#include "utility_message.h"

namespace {

// The three values of a (200D,xx01) to (xx04) vector; false, after the warning, for another
// count.
bool Three_Values(HWND ctx, DICOM_Attribute* node, uint16_t VR, float out[3])
{
  const float* values = nullptr;
  uint32_t count = NEMA_Private_Floats(ctx, node, VR, &values);
  // Exactly three are required, so callers may use all of out unchecked; on false, out is not
  // filled.
  if (count != 3) {
    Util_Message(ctx, Msg_Level_Warning, "WARNING: (%04X,%04X) Expecting 3 elements but got:%d",
                 node->group, node->element, count);
    return false;
  }
  memcpy(out, values, 3 * sizeof(float));
  return true;
}

// ---- PHILIPS MR: one row per element -----------------------------------------------------------
enum MR_Kind : uint8_t { MR_FLOAT, MR_INT, MR_DATE, MR_TIME };

// Ties one element to the record field it fills. The element is compared whole, block number
// included, so 100B and 110B are separate rows.
struct MR_Row {
  uint16_t group;
  uint16_t element;
  uint8_t kind;
  // NULL in the date and time rows, which Store_MR_Row copies itself without calling it.
  void (*store)(Brin_Image* ima, float value);  // numbers only
};

// The two flag sets exclude each other here: rows that set Centred clear Corner in the same step,
// so an origin is not marked as both.
constexpr uint32_t Centred = SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
constexpr uint32_t Corner = SLICE_ORG_BOT | SLICE_ORG_RIGHT;

// A new numeric element needs only a row with its store function. Private_Parse_PHILIPS_MR stops
// at the first matching row, so a second row for the same element would have no effect.
const MR_Row MR_Rows[] = {
    {0x0019, 0x1006, MR_FLOAT, [](Brin_Image* ima, float v) { ima->g4.gantry_slew = v; }},
    {0x0019, 0x1007, MR_FLOAT, [](Brin_Image* ima, float v) { ima->g4.gantry_tilt = v; }},
    {0x0019, 0x1008, MR_INT,
     [](Brin_Image* ima, float v) {
       // Other values leave the orientation as it was, yet the attribute still counts as stored
       // and is marked as taken.
       if (v == 1)
         ima->g3.patient_orientation = 0x10;
       else if (v == 2)
         ima->g3.patient_orientation = 0x20;
     }},
    {0x0019, 0x1009, MR_INT,
     [](Brin_Image* ima, float v) {
       // The range is checked before the cast to eight bits; 0 or 5 leaves the rotation unchanged.
       if (v >= 1 && v <= 4)
         ima->g3.patient_rotation = static_cast<uint8_t>(v);
     }},
    {0x0019, 0x100B, MR_FLOAT,
     [](Brin_Image* ima, float v) {
       // x and y change sign on the way into the record while z keeps it: 12.5 here becomes -12.5.
       ima->g1.org.x = -v;
       ima->flags = (ima->flags & ~Corner) | Centred;
     }},
    {0x0019, 0x100C, MR_FLOAT,
     [](Brin_Image* ima, float v) {
       // Besides marking the origin as centred, the z value is the one that sets
       // FLAG_AXIS_TRUST_2.
       ima->g1.org.z = v;
       ima->flags = (ima->flags & ~Corner) | Centred | FLAG_AXIS_TRUST_2;
     }},
    {0x0019, 0x100D, MR_FLOAT,
     [](Brin_Image* ima, float v) {
       ima->g1.org.y = -v;
       ima->flags = (ima->flags & ~Corner) | Centred;
     }},
    {0x0019, 0x100E, MR_FLOAT,
     [](Brin_Image* ima, float v) {
       // Fills a gap only: a z thickness the record already has is kept.
       if (ima->g1.thick.z == Not_Set_Value)
         ima->g1.thick.z = v;
     }},
    {0x0019, 0x100F, MR_INT,
     [](Brin_Image* ima, float v) { ima->g1.nb_images_acq = static_cast<uint16_t>(v); }},
    {0x0019, 0x101A, MR_FLOAT, [](Brin_Image* ima, float v) { ima->g4.mr.flip_angle = v; }},
    {0x0019, 0x101B, MR_INT,
     [](Brin_Image* ima, float v) { ima->g1.nb_temporal_pos = static_cast<uint16_t>(v); }},
    {0x0019, 0x10D7, MR_FLOAT,
     [](Brin_Image* ima, float v) { ima->g4.mr.percent_sampling = v; }},
    {0x0019, 0x110B, MR_FLOAT, [](Brin_Image* ima, float v) { ima->g1.org.x = -v; }},
    {0x0019, 0x110C, MR_FLOAT,
     [](Brin_Image* ima, float v) {
       // The 110B to 110D rows write the same origin as 100B to 100D, so the later one read wins,
       // but they leave the Centred and Corner flags alone.
       ima->g1.org.z = v;
       ima->flags |= FLAG_AXIS_TRUST_2;
     }},
    {0x0019, 0x110D, MR_FLOAT, [](Brin_Image* ima, float v) { ima->g1.org.y = -v; }},
    {0x0019, 0x1209, MR_FLOAT,
     [](Brin_Image* ima, float v) { ima->g4.mr.field_strength = v; }},
    {0x0021, 0x1020, MR_INT,
     [](Brin_Image* ima, float v) { ima->g1.image_num = static_cast<uint32_t>(v); }},
    {0x0021, 0x1100, MR_DATE, nullptr},
    {0x0021, 0x1110, MR_TIME, nullptr},
};

// Stores the row's value: false when the attribute has none.
bool Store_MR_Row(HWND ctx, const MR_Row& row, DICOM_Attribute* node, Brin_Image* ima)
{
  switch (row.kind) {
    case MR_DATE: {
      const Brin_Date* date = DICOM_Attribute_Value_Date(ctx, node, 0);
      return date != nullptr && Brin_Date_Copy(&ima->g1.series_date, date);
    }
    case MR_TIME: {
      const Brin_Time* time = DICOM_Attribute_Value_Time(ctx, node, 0);
      return time != nullptr && Brin_Time_Copy(&ima->g1.series_time, time);
    }
    case MR_INT: {
      int32_t value = 0;
      if (!NEMA_Private_Int(ctx, node, 0, &value))
        return false;
      // Both number kinds share one store signature, so integers travel as float, which is exact
      // up to 16777216.
      row.store(ima, static_cast<float>(value));
      return true;
    }
    default: {
      float value = 0.0f;
      if (!NEMA_Private_Float(ctx, node, 0, &value))
        return false;
      row.store(ima, value);
      return true;
    }
  }
}

}  // namespace

// Only the text "3D" makes a second record, which the DD 033 and DD 036 parsers then fill as
// list[1]. Until it exists those two do nothing, so this element has to be parsed before theirs.
Brin_Image** Private_Parse_Philips_US_Imaging_DD_017(HWND ctx, DICOM_Sequence_Root*,
                                                     DICOM_Attribute* node, Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_Philips_US_Imaging_DD_017", node);
  if (node->group != 0x200D || (node->element & 0xFF) != 0x05)
    return list;
  if (NEMA_Private_Text(ctx, node, VR_LO) != "3D")
    return list;
  // Takes the address of list because growing it may move the array; the updated pointer has to be
  // returned.
  int k = Brin_Image_Header_Adjust_NbSlices(&list, 2);
  Util_Message(ctx, Msg_Level_Retired, "\t 3D dataset in Private Philips tags (k=%d)", k);
  NEMA_Private_Warn_3D(ctx, 3);
  return list;
}

Brin_Image** Private_Parse_Philips_US_Imaging_DD_033(HWND ctx, DICOM_Sequence_Root*,
                                                     DICOM_Attribute* node, Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_Philips_US_Imaging_DD_033", node);
  // list[1] may be read only when list[0] is not the closing NULL.
  Brin_Image* volume = list[0] != nullptr ? list[1] : nullptr;
  if (volume == nullptr || node->group != 0x200D || (node->element & 0xFF) != 0x0B)
    return list;
  volume->modality = BRIN_MODALITY('S', 'C');
  // The position of the element itself, not of its value, is stored here.
  volume->file_offset = static_cast<uint32_t>(node->element_pos);
  volume->g2.pix_size = 8;
  volume->g2.pix_sign = 0;
  volume->g2.pix_plane = 1;
  volume->g2.compression = 0;
  return list;
}

Brin_Image** Private_Parse_Philips_US_Imaging_DD_036(HWND ctx, DICOM_Sequence_Root*,
                                                     DICOM_Attribute* node, Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_Philips_US_Imaging_DD_036", node);
  Brin_Image* volume = list[0] != nullptr ? list[1] : nullptr;
  const unsigned vector = node->element & 0xFF;  // 01 the sizes, 03 the spacings, 04 the origin
  if (volume == nullptr || node->group != 0x200D ||
      (vector != 0x01 && vector != 0x03 && vector != 0x04))
    return list;
  float values[3];
  if (!Three_Values(ctx, node, VR_DS, values))
    return list;
  // 200, 150, 96 under 01 give a volume of x 200, y 150 and z 96, with fractions dropped; under 03
  // or 04 the floats are kept as they are.
  if (vector == 0x01) {
    volume->x = static_cast<uint16_t>(values[0]);
    volume->y = static_cast<uint16_t>(values[1]);
    volume->z = static_cast<uint16_t>(values[2]);
  } else {
    Vect4& target = vector == 0x03 ? volume->g1.thick : volume->g1.org;
    target.x = values[0];
    target.y = values[1];
    target.z = values[2];
    // Only the origin needs the flag, which marks it as the centre of the slice.
    if (vector == 0x04)
      volume->flags |= Centred;
  }
  NEMA_Private_Take(node);
  return list;
}

Brin_Image** Private_Parse_PHILIPS_MR(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                      Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_PHILIPS_MR", node);
  for (const MR_Row& row : MR_Rows)
    if (row.group == node->group && row.element == node->element) {
      // An attribute without a usable value stays unmarked.
      if (Store_MR_Row(ctx, row, node, list[0]))
        NEMA_Private_Take(node);
      break;
    }
  return list;
}
