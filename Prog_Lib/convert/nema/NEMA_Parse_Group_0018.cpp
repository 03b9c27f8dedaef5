// Group 0018 (acquisition): equipment and acquisition values, the frame timing, the patient
// position, ultrasound regions and the per-rotation, per-interval and per-frame values of
// nuclear-medicine and enhanced multi-frame objects.
#include <cstddef>
#include <string>
#include <type_traits>

#include "NEMA_Parse_Groups.h"
#include "NEMA_Read_Data.h"
#include "conv_matrix.h"
#include "utility_message.h"

namespace {

// Fills an image record from the acquisition elements of a data set. Plain values follow the Rows
// table; the others reach Parse_Special, which picks a rule by element number and finally tries
// the table of ultrasound region fields. For many elements the nesting decides where the value
// goes: a top-level field, an entry for the enclosing rotation, phase, R-R interval or frame, or
// nowhere. Frame timing is built up in shared state, as the frame time sets the step that a later
// vector of element 0x1066 starts from. Parsers that can fail return 0 for that, and 1 when a
// value is merely absent.
const char Source_Name[] = "NEMA_Parse_Group_0018";

// Element 0x0030 fills two names, and 0x0031 targets the second of them again. The scan time from
// 0x9073 has a plain row, while 0x1150 is left to Parse_Special because it needs dividing by 1000.
constexpr NEMA_Parse_Row Rows[] = {
    NEMA_ROW(0x0015, PARSE_TEXT, g4.anatomical_location),
    NEMA_ROW(0x0021, PARSE_TEXT, g4.mr.sequence_variant),
    NEMA_ROW(0x0022, PARSE_TEXT, g4.scan_options),
    NEMA_ROW(0x0023, PARSE_TEXT, g4.mr.acquisition_type),
    NEMA_ROW(0x0024, PARSE_TEXT, g4.mr.pulse_seq),
    NEMA_ROW(0x0025, PARSE_TEXT, g4.mr.angio_flag),
    NEMA_ROW(0x0030, PARSE_TEXT, g4.nm.radionuclide.original_name),
    NEMA_ROW(0x0030, PARSE_TEXT, g4.nm.radiopharmaceutical.original_name),
    NEMA_ROW(0x0031, PARSE_TEXT, g4.nm.radiopharmaceutical.original_name),
    NEMA_ROW(0x0050, PARSE_FLOAT, g1.thick.z),
    NEMA_ROW(0x0060, PARSE_FLOAT, g4.kvp),
    NEMA_ROW(0x0070, PARSE_INT32, g4.nm.counts),
    NEMA_ROW(0x0080, PARSE_FLOAT, g4.mr.TR),
    NEMA_ROW(0x0081, PARSE_FLOAT, g4.mr.TE),
    NEMA_ROW(0x0082, PARSE_FLOAT, g4.mr.TI),
    NEMA_ROW(0x0083, PARSE_INT_FLOAT, g4.mr.nb_averages),
    NEMA_ROW(0x0084, PARSE_FLOAT, g4.mr.frequency),
    NEMA_ROW(0x0085, PARSE_TEXT, g4.mr.imaging_nucleus),
    NEMA_ROW(0x0086, PARSE_INT16, g4.mr.echo_num),
    NEMA_ROW(0x0088, PARSE_FLOAT, g1.inc.z),
    NEMA_ROW(0x0089, PARSE_INT16, g4.mr.nb_phase_steps),
    NEMA_ROW(0x0090, PARSE_FLOAT, g4.scan_diameter),
    NEMA_ROW(0x0091, PARSE_INT16, g4.mr.echo_train),
    NEMA_ROW(0x0093, PARSE_FLOAT, g4.mr.percent_sampling),
    NEMA_ROW(0x1000, PARSE_TEXT, g4.serial_number),
    NEMA_ROW(0x1004, PARSE_TEXT, g4.cr.plate_ID),
    NEMA_ROW(0x1012, PARSE_DATE, g4.sc.date),
    NEMA_ROW(0x1014, PARSE_TIME, g4.sc.time),
    NEMA_ROW(0x1016, PARSE_TEXT, g4.sc.manufacturer),
    NEMA_ROW(0x1018, PARSE_TEXT, g4.sc.model),
    NEMA_ROW(0x1019, PARSE_TEXT, g4.sc.software_version),
    NEMA_ROW(0x1020, PARSE_TEXT, g4.software_version),
    NEMA_ROW(0x1023, PARSE_TEXT, g4.sc.image_format_acquired),
    NEMA_ROW(0x1030, PARSE_TEXT, g4.scan_protocol),
    NEMA_ROW(0x1041, PARSE_FLOAT, g4.contrast_volume),
    NEMA_ROW(0x1042, PARSE_TIME, g4.contrast_start_time),
    NEMA_ROW(0x1043, PARSE_TIME, g4.contrast_stop_time),
    NEMA_ROW(0x1044, PARSE_FLOAT, g4.contrast_total_dose),
    NEMA_ROW(0x1071, PARSE_FLOAT, g4.nm.radiopharmaceutical_volume),
    NEMA_ROW(0x1072, PARSE_TIME, g4.nm.radiopharmaceutical_start_time),
    NEMA_ROW(0x1073, PARSE_TIME, g4.nm.radiopharmaceutical_stop_time),
    NEMA_ROW(0x1074, PARSE_FLOAT, g4.nm.total_dose),
    NEMA_ROW(0x1075, PARSE_FLOAT, g4.nm.half_life),
    NEMA_ROW(0x1076, PARSE_FLOAT, g4.nm.positron_fraction),
    NEMA_ROW(0x1077, PARSE_FLOAT, g4.nm.specific_activity),
    NEMA_ROW(0x1100, PARSE_FLOAT, g4.recon_diameter),
    NEMA_ROW(0x1110, PARSE_FLOAT, g4.dist_source_detector),
    NEMA_ROW(0x1111, PARSE_FLOAT, g4.dist_source_patient),
    NEMA_ROW(0x1120, PARSE_FLOAT, g4.gantry_tilt),
    NEMA_ROW(0x1121, PARSE_FLOAT, g4.gantry_slew),
    NEMA_ROW(0x1151, PARSE_FLOAT, g4.tube_current),
    NEMA_ROW(0x1152, PARSE_FLOAT, g4.exposure),
    NEMA_ROW(0x1155, PARSE_TEXT, g4.cr.radiation_setting),
    NEMA_ROW(0x1160, PARSE_TEXT, g4.filter),
    NEMA_ROW(0x1170, PARSE_FLOAT, g4.generator_power),
    NEMA_ROW(0x1180, PARSE_TEXT, g4.collimator_name),
    NEMA_ROW(0x1190, PARSE_FLOAT, g4.focal_spot),
    NEMA_ROW(0x1260, PARSE_TEXT, g4.cr.plate_type),
    NEMA_ROW(0x1261, PARSE_TEXT, g4.cr.phosphor_type),
    NEMA_ROW(0x1312, PARSE_TEXT, g4.mr.phase_encoding_dir),
    NEMA_ROW(0x1314, PARSE_FLOAT, g4.mr.flip_angle),
    NEMA_ROW(0x1400, PARSE_TEXT, g4.cr.processing_desc),
    NEMA_ROW(0x1401, PARSE_TEXT, g4.cr.processing_code),
    NEMA_ROW(0x1402, PARSE_TEXT, g4.cr.cassette_orient),
    NEMA_ROW(0x1403, PARSE_TEXT, g4.cr.cassette_size),
    NEMA_ROW(0x1404, PARSE_FLOAT, g4.cr.exposures),
    NEMA_ROW(0x1405, PARSE_FLOAT, g4.cr.relative_exposure),
    NEMA_ROW(0x4000, PARSE_TEXT, g1.image_comment),
    NEMA_ROW(0x4000, PARSE_TEXT, g3.comments[2]),
    NEMA_ROW(0x6000, PARSE_FLOAT, g4.cr.sensitivity),
    NEMA_ROW(0x9073, PARSE_FLOAT, g4.scan_time),
};
static_assert(NEMA_Parse_Rows_Sorted(Rows), "the rows are searched by element");

// Sequences this parser walks itself.
const uint16_t Walked_Sequences[] = {0x6011, 0x9042, 0x9049, 0x9112, 0x9114,
                                     0x9115, 0x9119, 0x9125, 0x9226};

// Rotation 1 is supine, 2 prone, 3 left side down and 4 right side down; orientation is 0x10 for
// head first and 0x20 for feet first.
struct Patient_Position {
  const char* code;
  uint8_t rotation;
  uint8_t orientation;
};

const Patient_Position Patient_Positions[] = {
    {"HFP", 2, 0x10},  {"HFS", 1, 0x10},  {"HFDR", 4, 0x10}, {"HFDL", 3, 0x10},
    {"FFDR", 4, 0x20}, {"FFDL", 3, 0x20}, {"FFP", 2, 0x20},  {"FFS", 1, 0x20},
};

// The fields of an ultrasound region and the element that fills each.
enum Region_Kind : uint8_t { REGION_U32, REGION_U16, REGION_I32, REGION_FLOAT };

struct Region_Field {
  uint16_t element;
  // Byte offset of the member in US_Region, used to write it without a case per field.
  size_t offset;
  // Must agree with the member's own type, since it alone decides how many bytes are written: two
  // for REGION_U16, four for the others.
  Region_Kind kind;
  bool outside_items;  // a value outside every item goes to region 0
};

// The order of the rows is free, as Parse_Special walks the whole table comparing elements. An
// element that has a case in its switch never gets this far, so it must not be listed here.
const Region_Field Region_Fields[] = {
    {0x6012, offsetof(US_Region, spatial_format), REGION_U16, false},
    {0x6014, offsetof(US_Region, data_type), REGION_U16, false},
    {0x6016, offsetof(US_Region, region_flags), REGION_U32, false},
    {0x6018, offsetof(US_Region, min_x0), REGION_U32, true},
    {0x601A, offsetof(US_Region, min_y0), REGION_U32, true},
    {0x601C, offsetof(US_Region, max_x1), REGION_U32, true},
    {0x601E, offsetof(US_Region, max_y1), REGION_U32, true},
    {0x6020, offsetof(US_Region, ref_x0), REGION_I32, true},
    {0x6022, offsetof(US_Region, ref_y0), REGION_I32, true},
    {0x6024, offsetof(US_Region, units_x), REGION_U16, true},
    {0x6026, offsetof(US_Region, units_y), REGION_U16, true},
    {0x6028, offsetof(US_Region, ref_phys_x), REGION_FLOAT, true},
    {0x602A, offsetof(US_Region, ref_phys_y), REGION_FLOAT, true},
    {0x602C, offsetof(US_Region, delta_x), REGION_FLOAT, true},
    {0x602E, offsetof(US_Region, delta_y), REGION_FLOAT, true},
    {0x6030, offsetof(US_Region, transducer_frequency), REGION_U32, false},
    {0x6032, offsetof(US_Region, pulse_repetition_frequency), REGION_U32, false},
};

constexpr uint16_t Rotation_Sequence = 0x0052;  // (0054,0052) Rotation Information
constexpr uint16_t Phase_Sequence = 0x0032;     // (0054,0032) Phase Information
constexpr uint16_t RR_Sequence = 0x0062;        // (0054,0062) Gated Information
const char Rotation_Count[] = "(0054,0051)";
const char Phase_Count[] = "(0054,0031)";
const char RR_Count[] = "(0054,0061)";

// The first value (float or int32_t) into *value: false when there is none.
template <typename T>
bool First_Value(HWND ctx, DICOM_Attribute* node, T* value)
{
  // Only the branch for T is compiled. Anything but float uses the integer reader, whose pointer
  // must fit const T*.
  const T* values;
  if constexpr (std::is_same_v<T, float>)
    values = DICOM_Attribute_Value_Float(ctx, node, 0);
  else
    values = DICOM_Attribute_Value_Int(ctx, node, 0);
  // On false *value is untouched, so callers test the result and not the number, as 0 may be a
  // real value.
  if (values == nullptr || node->vm == 0)
    return false;
  *value = values[0];
  return true;
}

int Parse_Contrast_Agent(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  int stored = NEMA_Parse_Text(ctx, node, 0, &ima->g4.contrast_str, "ima->g4.contrast_str",
                               Source_Name, __LINE__);
  // Below zero is a failure and returns 0; exactly zero means nothing was stored and returns 1.
  if (stored <= 0)
    return stored == 0;
  // The 1 is assigned, not added. Element 0x1040, which follows in ascending order, then adds its
  // own bits, IV giving 1 | 2 = 3. An agent beginning with NONE leaves the route alone.
  if (ima->g4.contrast_str != nullptr && strncmp(ima->g4.contrast_str, "NONE", 4) != 0)
    ima->g4.contrast_route = 1;
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

int Parse_Scanning_Sequence(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  int stored = NEMA_Parse_Text(ctx, node, 0, &ima->g4.scanning_sequence,
                               "ima->g4.scanning_sequence", Source_Name, __LINE__);
  if (stored <= 0)
    return stored == 0;
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  const char* text = ima->g4.scanning_sequence;
  if (text == nullptr)
    return 1;
  auto starts = [text](const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; };
  // SCANOSCOPE has to be tested before SCAN, which it also begins with; the other way round a
  // scout would be flagged as axial.
  if (starts("SCANOSCOPE"))
    ima->scan_type |= SCAN_SCOUT;
  else if (starts("SCAN"))
    ima->scan_type |= SCAN_AXIAL;
  else if (starts("TOPO"))
    ima->scan_type |= SCAN_SCOUT;
  else if (starts("TSE"))
    ima->scan_type |= SCAN_AXIAL;
  // These names match none of the prefixes above, so the scan type stays as it was and only the
  // fourth image type is set.
  if (starts("SPECT STEP") || starts("SPECT ECG"))
    return NEMA_Parse_Copy_Text(ctx, &ima->g4.nm.image_type_4, "EMISSION",
                                "ima->g4.nm.image_type_4", Source_Name, __LINE__);
  return 1;
}

void Parse_Contrast_Route(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const char* route = NEMA_Parse_First_Str(ctx, node, 0);
  if (route == nullptr)
    return;
  // The tests are independent and case-sensitive: a route naming both IV and oral adds 2 and 4.
  // Bits already set are kept, among them the 1 that Parse_Contrast_Agent sets.
  if (strstr(route, "IV") != nullptr)
    ima->g4.contrast_route |= 2;
  if (strstr(route, "oral") != nullptr)
    ima->g4.contrast_route |= 4;
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

// Creates the per-frame origins at the slice origin when there are none yet; entry i's time
// grows by i times `step`.
int Make_Frame_Origins(HWND ctx, Brin_Image* ima, uint32_t count, float step)
{
  // Existing origins are kept with their length and times, and step then has no effect.
  if (ima->g1.org_vect != nullptr)
    return 1;
  ima->g1.org_vect = static_cast<Vect4*>(malloc(static_cast<size_t>(count) * sizeof(Vect4)));
  if (ima->g1.org_vect == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "malloc", "ima->g1.org_vect", count,
                     sizeof(Vect4));
    return 0;
  }
  // The length is set only once the memory exists, as Add_Frame_Times relies on it as the bound.
  ima->g1.org_vect_len = count;
  for (uint32_t i = 0; i < count; ++i) {
    Vect4_Copy(ima->g1.org_vect[i], ima->g1.org);
    // With a step of 0.5 s the entries get 0, 0.5, 1.0 and so on above the time of the slice
    // origin.
    ima->g1.org_vect[i].w += static_cast<float>(i) * step;
  }
  return 1;
}

// The running sum of the frame times, in seconds, added to each frame's time. Only the entries
// the origins have are touched: a vector made for fewer frames is not overrun.
void Add_Frame_Times(Brin_Image* ima, const float* values, uint32_t count)
{
  float sum = 0.0f;
  for (uint32_t i = 0; i < count && i < ima->g1.org_vect_len; ++i) {
    // The frame's own value is added before the sum is used, so entry i gets the total up to and
    // including value i: 0, 100, 100 ms adds 0, 0.1 and 0.2 s.
    sum += values[i];
    ima->g1.org_vect[i].w += sum / 1000.0f;
  }
}

int Parse_Frame_Time_Vector(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const float* values = DICOM_Attribute_Value_Float(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return 1;
  uint32_t count = node->vm;
  // A lone value of 0x1066 goes into the time step itself, and no per-frame origins are made for
  // it.
  if (node->element == 0x1066 && count == 1) {
    ima->g1.inc.w += values[0] / 1000.0f;
  } else {
    // For 0x1065 the sums alone give the frame times, so a step would count the time twice. For
    // 0x1066 the values come on top of the regular step, which 0x1063 puts in inc.w.
    float step = node->element == 0x1066 ? ima->g1.inc.w : 0.0f;
    if (!Make_Frame_Origins(ctx, ima, count, step))
      return 0;
    Add_Frame_Times(ima, values, count);
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

// A value of one rotation or R-R interval: (enclosing sequence of group 0054, its count).
struct Item_Target {
  uint16_t sequence;
  // Copied from the image when the target is built, so the count element must have been parsed
  // before the sequence that uses it; its lower element number ensures that in an ascending data
  // set.
  uint16_t count;
  const char* count_tag;
};

Item_Target Rotation_Target(const Brin_Image* ima)
{
  return {Rotation_Sequence, ima->g4.nm.nb_rotations, Rotation_Count};
}

// Stores value at the item index of the enclosing sequence; `outside` marks taken for any other
// sequence. 0 after an allocation failure.
template <typename T, typename V>
int Store_Per_Item(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                   const Item_Target& target, T** vector, uint32_t* len, V value,
                   const char* var, uint16_t outside)
{
  // Level 1 here and index 0 below both mean the innermost enclosing sequence: this test counts
  // from 1, NEMA_Parse_Item_Index from 0.
  if (!NEMA_Parse_Under(ctx, root, 1, 0x0054, target.sequence)) {
    NEMA_Parse_Mark(node, outside);
    return 1;
  }
  int k = NEMA_Parse_Item_Index(ctx, root, 0);
  // A positive result means stored, zero not stored and negative failed. Only a stored value marks
  // the element, and one not stored does not stop the parse.
  int stored = NEMA_Parse_Store_Item(ctx, node, k, target.count, vector, len, value, var,
                                     target.count_tag, Source_Name, __LINE__);
  if (stored < 0)
    return 0;
  if (stored > 0)
    NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

int Parse_RR_Value(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, Brin_Image* ima)
{
  int32_t value = 0;
  // The limits belong to an interval and have no plain field, so one at the top level is skipped
  // without a mark.
  if (DICOM_Attribute_Sequence_Depth(ctx, root) == 0 || !First_Value(ctx, node, &value))
    return 1;
  Brin_Image_NM& nm = ima->g4.nm;
  Item_Target target = {RR_Sequence, nm.nb_RR_intervals, RR_Count};
  if (node->element == 0x1081)
    return Store_Per_Item(ctx, root, node, target, &nm.low_RR_value, &nm.low_RR_value_len, value,
                          "ima->g4.nm.low_RR_value", DICOM_FLAG_USED);
  return Store_Per_Item(ctx, root, node, target, &nm.high_RR_value, &nm.high_RR_value_len, value,
                        "ima->g4.nm.high_RR_value", DICOM_FLAG_USED);
}

// Table height and traverse: plain fields at the top level, per rotation inside rotations.
int Parse_Table(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, Brin_Image* ima)
{
  float value = 0.0f;
  if (!First_Value(ctx, node, &value))
    return 1;
  bool height = node->element == 0x1130;
  if (DICOM_Attribute_Sequence_Depth(ctx, root) == 0) {
    (height ? ima->g4.table_height : ima->g4.table_position) = value;
    NEMA_Parse_Mark(node, DICOM_FLAG_USED);
    return 1;
  }
  Brin_Image_NM& nm = ima->g4.nm;
  if (height)
    return Store_Per_Item(ctx, root, node, Rotation_Target(ima), &nm.table_height,
                          &nm.table_height_len, value, "ima->g4.nm.table_height",
                          DICOM_FLAG_USED);
  // Inside a sequence other than the rotations a traverse is not marked used, whereas a height
  // there is.
  return Store_Per_Item(ctx, root, node, Rotation_Target(ima), &nm.table_pos, &nm.table_pos_len,
                        value, "ima->g4.nm.table_pos", 0);
}

int Parse_Rotation_Angle(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                         Brin_Image* ima)
{
  float value = 0.0f;
  // Unlike the table values there is no plain field to fall back on, so a top-level arc or step is
  // ignored.
  if (DICOM_Attribute_Sequence_Depth(ctx, root) == 0 || !First_Value(ctx, node, &value))
    return 1;
  Brin_Image_NM& nm = ima->g4.nm;
  if (node->element == 0x1143)
    return Store_Per_Item(ctx, root, node, Rotation_Target(ima), &nm.scan_arc, &nm.scan_arc_len,
                          value, "ima->g4.nm.scan_arc", 0);
  return Store_Per_Item(ctx, root, node, Rotation_Target(ima), &nm.angular_step,
                        &nm.angular_step_len, value, "ima->g4.nm.angular_step", 0);
}

// Actual Frame Duration: the frame's duration at the top level, else per phase or rotation.
int Parse_Frame_Duration(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                         Brin_Image* ima)
{
  float value = 0.0f;
  if (!First_Value(ctx, node, &value))
    return 1;
  if (DICOM_Attribute_Sequence_Depth(ctx, root) == 0) {
    // Milliseconds become seconds here: 1500 gives 1.5.
    ima->g1.thick.w = value / 1000.0f;
    NEMA_Parse_Mark(node, DICOM_FLAG_USED);
    return 1;
  }
  Brin_Image_NM& nm = ima->g4.nm;
  // Phases are assumed first; in a rotation item the target is replaced, and any other enclosing
  // sequence is ignored. Both cases write to the same vector, nm.frame_duration.
  Item_Target target = {Phase_Sequence, nm.nb_phases, Phase_Count};
  if (!NEMA_Parse_Under(ctx, root, 1, 0x0054, Phase_Sequence)) {
    if (!NEMA_Parse_Under(ctx, root, 1, 0x0054, Rotation_Sequence))
      return 1;
    target = Rotation_Target(ima);
  }
  // The vector keeps the size it was made with for phases or rotations: the entry test of the
  // store bounds the index by it as well as by the count.
  int k = NEMA_Parse_Item_Index(ctx, root, 0);
  return NEMA_Parse_Store_Item(ctx, node, k, target.count, &nm.frame_duration,
                               &nm.frame_duration_len, NEMA_Parse_Cut(value),
                               "ima->g4.nm.frame_duration", target.count_tag, Source_Name,
                               __LINE__) >= 0;
}

void Parse_Acquisition_Matrix(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const int32_t* values = DICOM_Attribute_Value_Int(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return;
  // At most four values are taken; with fewer, the remaining entries keep what they held.
  for (uint32_t i = 0; i < node->vm && i < 4; ++i)
    ima->g4.mr.acquisition_matrix[i] = static_cast<uint32_t>(values[i]);
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

void Parse_Patient_Position(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  std::string code;
  if (!NEMA_Parse_First_Code(ctx, node, &code))
    return;
  for (const Patient_Position& position : Patient_Positions) {
    if (code != position.code)
      continue;
    ima->g3.patient_rotation = position.rotation;
    ima->g3.patient_orientation = position.orientation;
    break;
  }
  // These bare words say nothing about head or feet first, so they set the rotation only and leave
  // the orientation.
  if (code == "PRONE")
    ima->g3.patient_rotation = 2;
  else if (code == "SUPINE")
    ima->g3.patient_rotation = 1;
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

// The first calibrated region in centimetres gives the pixel size and the origin.
void Calibrate_Region(Brin_Image* ima, const US_Region& region)
{
  // The pixel size doubles as the done mark: once thick.x is set, later regions cannot change it.
  // Both axes must be in unit 3, the centimetre.
  if (ima->g1.thick.x != Not_Set_Value || region.spatial_format != 1 || region.data_type != 1 ||
      region.units_x != 3 || region.units_y != 3)
    return;
  // Centimetres to millimetres: a delta of 0.02 gives 0.2.
  ima->g1.thick.x = region.delta_x * 10.0f;
  ima->g1.thick.y = region.delta_y * 10.0f;
  // Needs the pixel size just computed. With ref_phys_x 0, min_x0 100 and 0.2 mm pixels the origin
  // is 0 - 100 * 0.2 = -20.
  ima->g1.org.x = region.ref_phys_x * 10.0f - static_cast<float>(region.min_x0) * ima->g1.thick.x;
  ima->g1.org.y = region.ref_phys_y * 10.0f - static_cast<float>(region.min_y0) * ima->g1.thick.y;
  ima->flags |= FLAG_AXIS_TRUST_1;
}

int Parse_Region_Field(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                       Brin_Image* ima, const Region_Field& field)
{
  float real = 0.0f;
  int32_t integer = 0;
  bool has_value = field.kind == REGION_FLOAT ? First_Value(ctx, node, &real)
                                              : First_Value(ctx, node, &integer);
  if (!has_value)
    return 1;
  int k = NEMA_Parse_Item_Index(ctx, root, 0);
  if (k < 0) {
    if (!field.outside_items)
      return 1;
    k = 0;
  }
  Brin_Image_US& us = ima->g4.us;
  uint32_t index = static_cast<uint32_t>(k);
  // The array only grows here, so item index 2 met first makes three regions. The address of the
  // region is taken after this step, as resizing may move the memory.
  if (index >= us.nb_region &&
      !Brin_Image_Resize_Vector(ctx, &us.region, &us.nb_region, index + 1, "ima->g4.us.region",
                                Source_Name, __LINE__))
    return 0;
  // The field's bytes are written with memcpy, so no pointer of a mismatched type is dereferenced.
  unsigned char* target = reinterpret_cast<unsigned char*>(&us.region[index]) + field.offset;
  // For REGION_U16 only the low 16 bits are kept. Copying from a two-byte variable, not from
  // integer, makes this independent of byte order.
  uint16_t low = static_cast<uint16_t>(integer);
  switch (field.kind) {
    case REGION_FLOAT: memcpy(target, &real, sizeof real); break;
    case REGION_U16: memcpy(target, &low, sizeof low); break;
    default: memcpy(target, &integer, sizeof integer); break;
  }
  // Delta y has the highest element number among the fields Calibrate_Region reads, so in
  // ascending order they have all been met by now.
  if (node->element == 0x602E)
    Calibrate_Region(ima, us.region[index]);
  return 1;
}

// Frame Acquisition DateTime and Duration count only in the functional groups, two levels down.
bool In_Shared_Groups(HWND ctx, DICOM_Sequence_Root* root)
{
  // The depth must be exactly 2: the shared groups sequence outside and one functional group
  // inside it. Deeper or shallower elements do not count.
  return DICOM_Attribute_Sequence_Depth(ctx, root) == 2 &&
         NEMA_Parse_Under(ctx, root, 2, 0x5200, 0x9229);
}

bool In_Per_Frame_Groups(HWND ctx, DICOM_Sequence_Root* root)
{
  return DICOM_Attribute_Sequence_Depth(ctx, root) == 2 &&
         NEMA_Parse_Under(ctx, root, 2, 0x5200, 0x9230);
}

int Parse_Frame_DateTime(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                         Brin_Image* ima)
{
  const Brin_Date* date = DICOM_Attribute_Value_Date(ctx, node, 0);
  const Brin_Time* time = DICOM_Attribute_Value_Time(ctx, node, 0);
  if (date == nullptr && time == nullptr)
    return 1;
  // Marked before the place is tested: a value of a later frame counts as used although it is not
  // kept.
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  // Index 1 is the outer of the two sequences, the per-frame one, so this asks for frame 0. Later
  // frames must not replace the image's date and time with their own.
  bool first_frame = In_Per_Frame_Groups(ctx, root) && NEMA_Parse_Item_Index(ctx, root, 1) == 0;
  if (!In_Shared_Groups(ctx, root) && !first_frame)
    return 1;
  if (date != nullptr && !Brin_Date_Copy(&ima->g1.image_date, date))
    return 0;
  if (time != nullptr && !Brin_Time_Copy(&ima->g1.image_time, time))
    return 0;
  return 1;
}

int Parse_Frame_Acquisition_Duration(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                                     Brin_Image* ima)
{
  float value = 0.0f;
  if (!First_Value(ctx, node, &value))
    return 1;
  if (In_Shared_Groups(ctx, root)) {
    // One duration for all frames; the per-frame case below fills a vector and leaves frame_time
    // alone.
    ima->g1.frame_time = value;
  } else if (In_Per_Frame_Groups(ctx, root)) {
    int k = NEMA_Parse_Item_Index(ctx, root, 1);
    if (k < 0)
      return 1;
    // The vector only grows: frames met out of order keep the durations already set.
    uint32_t index = static_cast<uint32_t>(k);
    if (index >= ima->g1.frame_time_vector_len &&
        !Brin_Image_Resize_Vector(ctx, &ima->g1.frame_time_vector, &ima->g1.frame_time_vector_len,
                                  index + 1, "ima->g1.frame_time_vector", Source_Name, __LINE__))
      return 0;
    ima->g1.frame_time_vector[index] = value;
  } else {
    return 1;
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

// The values with a rule of their own; 0 after an allocation failure.
int Parse_Special(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, Brin_Image* ima)
{
  float value = 0.0f;
  switch (node->element) {
    case 0x0010:
      return Parse_Contrast_Agent(ctx, node, ima);
    case 0x0020:
      return Parse_Scanning_Sequence(ctx, node, ima);
    case 0x0087:
      if (First_Value(ctx, node, &value)) {
        // Values above 100 are taken as gauss and turned into tesla, 10000 to one: 15000 becomes
        // 1.5, while 1.5 stays as it is.
        ima->g4.mr.field_strength = value > 100.0f ? value / 10000.0f : value;
        NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      }
      return 1;
    case 0x1040:
      Parse_Contrast_Route(ctx, node, ima);
      return 1;
    case 0x1063:
      if (First_Value(ctx, node, &value)) {
        // The same time is kept twice in different units: 40 ms gives frame_time 40 and inc.w 0.04
        // s.
        ima->g1.frame_time = value;
        ima->g1.inc.w = value / 1000.0f;
        NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      }
      return 1;
    case 0x1065:
    case 0x1066:
      return Parse_Frame_Time_Vector(ctx, node, ima);
    case 0x1081:
    case 0x1082:
      return Parse_RR_Value(ctx, root, node, ima);
    case 0x1130:
    case 0x1131:
      return Parse_Table(ctx, root, node, ima);
    case 0x1140: {
      const char* direction = NEMA_Parse_First_Str(ctx, node, 0);
      if (direction == nullptr)
        return 1;
      if (strcmp(direction, "CW") == 0)
        ima->g4.rotation_dir = 1;
      else if (strcmp(direction, "CC") == 0)
        ima->g4.rotation_dir = 2;
      NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      return 1;
    }
    case 0x1143:
    case 0x1144:
      return Parse_Rotation_Angle(ctx, root, node, ima);
    case 0x1150:
      if (First_Value(ctx, node, &value)) {
        // Milliseconds in the data set, seconds in the field: 2500 gives 2.5.
        ima->g4.scan_time = value / 1000.0f;
        NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      }
      return 1;
    case 0x1242:
      return Parse_Frame_Duration(ctx, root, node, ima);
    case 0x1310:
      Parse_Acquisition_Matrix(ctx, node, ima);
      return 1;
    case 0x5100:
      Parse_Patient_Position(ctx, node, ima);
      return 1;
    case 0x9074:
      return Parse_Frame_DateTime(ctx, root, node, ima);
    case 0x9220:
      return Parse_Frame_Acquisition_Duration(ctx, root, node, ima);
    default:
      break;
  }
  // Reached only by elements without a case above; one found in neither place is ignored and
  // returns 1.
  for (const Region_Field& field : Region_Fields)
    if (field.element == node->element)
      return Parse_Region_Field(ctx, root, node, ima, field);
  return 1;
}

}  // namespace

const NEMA_Group_Rules NEMA_Group_0018 =
    NEMA_Group(Rows, Walked_Sequences, Parse_Special, Source_Name, "NEMA_Parse_0018");
