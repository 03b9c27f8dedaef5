// Group 0020 (relationship and geometry): study, series and image numbers, patient orientation,
// image position and orientation, temporal positions, and the functional-group sequences that
// hold per-frame positions.
#include <cstdlib>
#include <initializer_list>
#include "NEMA_Parse_Groups.h"
#include "NEMA_Read_Data.h"
#include "conv_format.h"
#include "utility_message.h"

namespace {

// Turns the attributes of group 0020 into the geometry and numbering fields of a Brin_Image.
// Elements that are a plain copy go through the Rows table, and the rest reach Parse_Other, which
// picks a parser by element. The geometry parsers share state in the record: the orientation
// letters are kept as codes in orient_row and orient_col, and the retired orientation is later
// checked against them, so the letters have to be parsed first, as ascending tag order gives.
// Slice origins go either to the single org or to the per-frame org_vect, depending on the
// sequence nesting.
const char Source_Name[] = "NEMA_Parse_Group_0020";

// Cleared as a block whenever either image position element supplies an origin.
constexpr uint32_t Slice_Origin_Bits = 0xF0;
// Set by Check_Direction for the retired orientation, and cleared together when (0020,0037) is
// parsed.
constexpr uint32_t Negation_Bits = FLAG_NEGATE_X | FLAG_NEGATE_Y | FLAG_NEGATE_Z;

// An element may have several rows, which then sit next to each other: 0x0110 fills both
// temporal_resolution and inc.w, and 0x1041 fills both table_position and slice_location. The
// inc.w copy matters beyond this group, because the frame count of group 0028 tests it to choose
// between time points and slices.
constexpr NEMA_Parse_Row Rows[] = {
    NEMA_ROW(0x0011, PARSE_INT32, g1.series_num),
    NEMA_ROW(0x0012, PARSE_INT32, g1.acquisition_num),
    NEMA_ROW_VR(0x0050, PARSE_FLOAT, VR_DS, DICOM_FLAG_USED, g4.table_position),
    NEMA_ROW(0x0100, PARSE_INT16, g1.temporal_pos),
    NEMA_ROW(0x0105, PARSE_INT16, g1.nb_temporal_pos),
    NEMA_ROW(0x0110, PARSE_FLOAT, g1.temporal_resolution),
    NEMA_ROW(0x0110, PARSE_FLOAT, g1.inc.w),
    NEMA_ROW(0x1000, PARSE_INT16, g1.nb_series),
    NEMA_ROW(0x1002, PARSE_INT16, g1.nb_images_acq),
    NEMA_ROW(0x1004, PARSE_INT16, g1.nb_acquisitions),
    NEMA_ROW(0x1040, PARSE_TEXT, g4.anatomical_reference),
    NEMA_ROW(0x1041, PARSE_FLOAT, g4.table_position),
    NEMA_ROW(0x1041, PARSE_FLOAT, g4.slice_location),
    NEMA_ROW(0x4000, PARSE_TEXT, g1.image_comment),
    NEMA_ROW(0x4000, PARSE_TEXT, g3.comments[3]),
};
static_assert(NEMA_Parse_Rows_Sorted(Rows), "the rows are searched by element");

int Parse_Study_ID(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  int stored = NEMA_Parse_Text(ctx, node, 0, &ima->g1.study_ID, "ima->g1.study_ID", Source_Name,
                               __LINE__);
  // A negative result becomes 0, the failure that stops the caller, while a result of 0 becomes 1,
  // so that an attribute without text is no error.
  if (stored <= 0)
    return stored == 0;
  const char* id = ima->g1.study_ID;
  // strtoul stops at the first character that is no digit: "12A" gives 12 and "A12" gives 0. The
  // full text stays in study_ID.
  ima->g1.study_num = id != nullptr ? static_cast<uint32_t>(strtoul(id, nullptr, 10)) : 0;
  NEMA_Parse_Mark(node, DICOM_FLAG_DELETED);
  return 1;
}

// ACR-NEMA 1 and SPI image numbers are texts with letters and separators.
void Parse_Old_Instance_Number(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const char* text = NEMA_Parse_First_Str(ctx, node, VR_SH);
  if (text == nullptr)
    return;
  uint32_t n = 0;  // unsigned: a long text wraps instead of overflowing
  // Each character other than a separator shifts the number by one decimal place, and letters
  // count from 'A' as 0. "B12" runs 1, 11, 112, and "A:12" runs 0, 1, 12 with the colon skipped.
  // Reading through unsigned char keeps bytes above 0x7F positive.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9')
      n = 10 * n + (*p - '0');
    else if (*p == ' ' || *p == ':' || *p == ';')
      continue;
    else if (*p >= 'A')
      n = 10 * n + (*p - 65u);
    else
      n = 10 * n + *p;
  }
  ima->g1.image_num = n;
  NEMA_Parse_Mark(node, DICOM_FLAG_DELETED);
}

int Instance_Number(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  // The format decides how the element is read, which is why 0x0013 has no entry in Rows.
  if (ima->format == FORMAT_NEMA_1 || ima->format == FORMAT_SPI) {
    Parse_Old_Instance_Number(ctx, node, ima);
    return 1;
  }
  // A table of one row lets the usual row parser do the conversion, storing and marking for the
  // other formats.
  static const NEMA_Parse_Row Number_Row[] = {NEMA_ROW(0x0013, PARSE_INT32, g1.image_num)};
  return NEMA_Parse_Rows(ctx, Number_Row, node, ima, Source_Name) != NEMA_PARSE_FAILED;
}

// One letter of a patient orientation: R 1, L 2, A 3, P 4, F 5, H 6; 0 for any other.
uint8_t Orientation_Code(char letter)
{
  // The order is a contract with Contradicts and Negation_Bit, which expect opposite letters in
  // pairs: 1 and 2 for x, 3 and 4 for y, 5 and 6 for z. The loop ends before the terminator, so a
  // '\0' gives 0 and not 7.
  static const char Letters[] = "RLAPFH";
  for (uint8_t i = 0; i < 6; ++i)
    if (letter == Letters[i])
      return static_cast<uint8_t>(i + 1);
  return 0;
}

void Set_Orientation_Code(uint8_t* field, const char* value)
{
  if (value == nullptr || value[0] == '\0')
    return;
  // The first letter takes the low four bits and the second the high four: "AL" gives 3, then
  // 0x23. A known first letter replaces the whole byte, so an old second letter does not survive
  // it. An unknown letter leaves its part as it was.
  uint8_t low = Orientation_Code(value[0]);
  if (low != 0)
    *field = low;
  // Reading value[1] is within the text because value[0] is known not to be the terminator; for a
  // single letter it is the terminator, whose code is 0.
  uint8_t high = Orientation_Code(value[1]);
  if (high != 0)
    *field = static_cast<uint8_t>((*field & 0x0F) | (high << 4));
}

void Parse_Patient_Orientation(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  char** values = DICOM_Attribute_Value_Str(ctx, node, 0);
  if (values == nullptr)
    return;
  NEMA_Parse_Mark(node, DICOM_FLAG_DELETED);
  // Both values are indexed below, so any other count has to leave here. The attribute is already
  // marked by then, even when it is rejected.
  if (node->vm != 2) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) Invalid Patient Orientation",
                 node->group, node->element);
    return;
  }
  Set_Orientation_Code(&ima->g1.orient_row, values[0]);
  Set_Orientation_Code(&ima->g1.orient_col, values[1]);
  if (ima->g1.orient_row != 0 && ima->g1.orient_col != 0)
    ima->flags |= FLAG_AXIS_TRUST_1;
}

// Sets the first `count` (at most 3) components of v from values, and its w to 0: a short
// value sets what it has and leaves the rest.
void Set_Components(Vect4* v, const float* values, uint32_t count)
{
  float* components[3] = {&v->x, &v->y, &v->z};
  for (uint32_t i = 0; i < count && i < 3; ++i)
    *components[i] = values[i];
  v->w = 0.0f;
}

// The slice origin, and every per-frame origin shifted by it.
void Set_Origin(Brin_Image* ima, const float* values, uint32_t count)
{
  // The shift below uses org after this call, so a component missing from a short value takes part
  // with what org already held.
  Set_Components(&ima->g1.org, values, count);
  if (ima->g1.org_vect == nullptr)
    return;
  for (uint32_t i = 0; i < ima->g1.org_vect_len; ++i) {
    ima->g1.org_vect[i].x += ima->g1.org.x;
    ima->g1.org_vect[i].y += ima->g1.org.y;
    ima->g1.org_vect[i].z += ima->g1.org.z;
  }
}

void Parse_Image_Position_Retired(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const float* values = DICOM_Attribute_Value_Float(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return;
  ima->flags &= ~Slice_Origin_Bits;
  Set_Origin(ima, values, node->vm);
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

// Entry k of the per-frame origins; the vector only grows, so that frames met out of order
// keep the entries already set.
int Set_Frame_Origin(HWND ctx, Brin_Image* ima, uint32_t k, const float* values, uint32_t count)
{
  // Growing to k + 1 makes k the last valid index: frame 4 on a vector of length 2 gives length 5.
  if (k >= ima->g1.org_vect_len &&
      !Brin_Image_Resize_Vector(ctx, &ima->g1.org_vect, &ima->g1.org_vect_len, k + 1,
                                "ima->g1.org_vect", Source_Name, __LINE__))
    return 0;
  // The address is taken after the resize, since growing may move the vector. The entry is zeroed
  // first, so that a short value leaves 0 in the components it lacks.
  Vect4* entry = &ima->g1.org_vect[k];
  *entry = Vect4{0.0f, 0.0f, 0.0f, 0.0f};
  Set_Components(entry, values, count);
  // The slice count follows the highest frame met and is not lowered here; it is held at 0xFFFF
  // because the field is stored as 16 bits.
  if (k + 1 > ima->z)
    ima->z = static_cast<uint16_t>(k + 1 > 0xFFFF ? 0xFFFF : k + 1);
  return 1;
}

int Parse_Image_Position(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                         Brin_Image* ima)
{
  const float* values = DICOM_Attribute_Value_Float(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return 1;
  uint32_t count = node->vm;
  ima->flags &= ~Slice_Origin_Bits;
  if (count < 3) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) Invalid image position",
                 node->group, node->element);
    // A lone value is taken as a table position, and the origin stays untouched. Two values go on
    // after the warning and set x and y.
    if (count == 1) {
      ima->g4.table_position = values[0];
      NEMA_Parse_Mark(node, DICOM_FLAG_USED | DICOM_FLAG_DELETED);
      return 1;
    }
  }
  // At the top level the position is the origin of the whole image. Inside sequence 0x9113 it
  // belongs to one frame, and the item index one level further out gives that frame. In any other
  // sequence nothing is stored, but the attribute is still marked as used.
  if (DICOM_Attribute_Sequence_Depth(ctx, root) == 0) {
    Set_Origin(ima, values, count);
  } else if (NEMA_Parse_Under(ctx, root, 1, 0x0020, 0x9113)) {
    int k = NEMA_Parse_Item_Index(ctx, root, 1);
    if (k < 0)
      return 1;
    if (!Set_Frame_Origin(ctx, ima, static_cast<uint32_t>(k), values, count))
      return 0;
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

// Whether a patient-orientation code contradicts a direction.
bool Contradicts(uint8_t code, const Vect4& d)
{
  // In DICOM patient coordinates x grows towards the left, y towards the back and z towards the
  // head. So R contradicts a positive x and L a negative one. A component of exactly 0 contradicts
  // neither letter, and code 0 (no letter) contradicts nothing.
  switch (code) {
    case 1: return d.x > 0;
    case 2: return d.x < 0;
    case 3: return d.y > 0;
    case 4: return d.y < 0;
    case 5: return d.z > 0;
    case 6: return d.z < 0;
    default: return false;
  }
}

uint32_t Negation_Bit(uint8_t code)
{
  return code <= 2 ? FLAG_NEGATE_X : code <= 4 ? FLAG_NEGATE_Y : FLAG_NEGATE_Z;
}

// The retired orientation is checked against the patient-orientation letters of the same row
// or column; each contradiction negates its axis.
void Check_Direction(HWND ctx, DICOM_Attribute* node, Brin_Image* ima, const Vect4& direction,
                     uint8_t orient, const char* label)
{
  bool contradiction = false;
  // Low half first, then high half, as Set_Orientation_Code packed them. With 0x23 (A and L) and a
  // direction of (-0.7, 0.7, 0), A contradicts the positive y and L the negative x, so both axes
  // are flagged.
  for (uint8_t code : {static_cast<uint8_t>(orient & 0x0F), static_cast<uint8_t>(orient >> 4)}) {
    if (!Contradicts(code, direction))
      continue;
    // The direction vector is left as read; the negation is recorded only in the flags.
    ima->flags |= Negation_Bit(code);
    contradiction = true;
  }
  if (!contradiction)
    return;
  Util_Message(ctx, Msg_Level_Retired, "    (\x01%04x\x02,\x01%04x\x02) \"%s\"", node->group,
               node->element, label);
  Util_Message(ctx, Msg_Level_Retired,
               "    \t\x02 Contradiction between tags (0020,0020) and (0020,0035).");
}

void Parse_Image_Orientation(HWND ctx, DICOM_Attribute* node, Brin_Image* ima, bool retired)
{
  const float* values = DICOM_Attribute_Value_Float(ctx, node, retired ? VR_DS : 0);
  if (values == nullptr || node->vm == 0)
    return;
  uint32_t count = node->vm;
  // A short orientation still stores the components it has, but the trust flags are kept for a
  // full set of six.
  if (count < 6)
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) Invalid image orientation",
                 node->group, node->element);
  else
    ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  Set_Components(&ima->g1.dir_h, values, count);
  // The guard also keeps count - 3 from wrapping, as the count is unsigned. Five values set x and
  // y of dir_v and leave its z.
  if (count > 3)
    Set_Components(&ima->g1.dir_v, values + 3, count - 3);
  // The current orientation stands by itself, so negations left by the retired element are
  // dropped. The retired one is compared with the letter codes.
  if (!retired) {
    ima->flags &= ~Negation_Bits;
  } else {
    Check_Direction(ctx, node, ima, ima->g1.dir_h, ima->g1.orient_row,
                    "Image Horizontal Direction");
    Check_Direction(ctx, node, ima, ima->g1.dir_v, ima->g1.orient_col,
                    "Image Vertical Direction");
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

void Parse_Laterality(HWND ctx, DICOM_Attribute* node)
{
  const char* value = NEMA_Parse_First_Str(ctx, node, 0);
  if (value == nullptr)
    return;
  // No side is stored in the record; the value only decides the mark.
  NEMA_Parse_Mark(node, value[0] == 'R' || value[0] == 'L' ? DICOM_FLAG_USED : DICOM_FLAG_DELETED);
}

// Sequences this parser walks itself.
const uint16_t Walked_Sequences[] = {0x9071, 0x9111, 0x9113, 0x9116};

// The elements with a rule of their own; 0 after an allocation failure.
int Parse_Other(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, Brin_Image* ima)
{
  // The cases that return a result can fail on an allocation. Those that break have no failure to
  // report, and an element not listed here counts as success.
  switch (node->element) {
    case 0x0010:
      return Parse_Study_ID(ctx, node, ima);
    case 0x0013:
      return Instance_Number(ctx, node, ima);
    case 0x0020:
      Parse_Patient_Orientation(ctx, node, ima);
      break;
    case 0x0030:
      Parse_Image_Position_Retired(ctx, node, ima);
      break;
    case 0x0032:
      return Parse_Image_Position(ctx, root, node, ima);
    case 0x0035:
      Parse_Image_Orientation(ctx, node, ima, true);
      break;
    case 0x0037:
      Parse_Image_Orientation(ctx, node, ima, false);
      break;
    case 0x0060:
      Parse_Laterality(ctx, node);
      break;
  }
  return 1;
}

}  // namespace

const NEMA_Group_Rules NEMA_Group_0020 =
    NEMA_Group(Rows, Walked_Sequences, Parse_Other, Source_Name);
