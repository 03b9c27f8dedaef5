// Group 0054 (nuclear medicine): the frame vectors, their counts, and the values of each phase,
// rotation, time slot and energy window taken from the items of their information sequences.
#include "NEMA_Parse_Groups.h"
#include "NEMA_Read_Data.h"
#include "utility_message.h"

namespace {

// Collects the nuclear medicine values of group 0054 in g4.nm of the image record. Counts are
// copied through Rows, and Parse_Other then tries two tables, one for whole frame vectors and one
// for values that occur once per sequence item, before it turns to the energy windows. Per-item
// values use the item index as their position and the matching count as its bound, so each count
// has to be parsed before its sequence, as tag order provides. Energy windows differ: an item
// beyond their count raises it, and the vectors are resized to follow.
const char Source_Name[] = "NEMA_Parse_Group_0054";

constexpr NEMA_Parse_Row Rows[] = {
    NEMA_ROW(0x0011, PARSE_INT16, g4.nm.nb_energy_windows),
    NEMA_ROW(0x0021, PARSE_INT16, g4.nm.nb_detectors),
    NEMA_ROW(0x0031, PARSE_INT16, g4.nm.nb_phases),
    NEMA_ROW(0x0051, PARSE_INT16, g4.nm.nb_rotations),
    NEMA_ROW(0x0061, PARSE_INT16, g4.nm.nb_RR_intervals),
    NEMA_ROW(0x0071, PARSE_INT16, g4.nm.nb_time_slots),
    NEMA_ROW(0x0081, PARSE_INT16, g4.nm.nb_slices),
    NEMA_ROW(0x0101, PARSE_INT16, g4.nm.nb_time_slices),
    NEMA_ROW(0x0202, PARSE_TEXT, g4.detector_motion),
};
static_assert(NEMA_Parse_Rows_Sorted(Rows), "the rows are searched by element");

// The frame vectors: every value as a u16 entry.
struct Frame_Vector {
  uint16_t element;
  uint16_t* Brin_Image_NM::*vector;
  uint32_t Brin_Image_NM::*length;
  // Whether a vector with at least one value marks its attribute as used; the values are stored in
  // either case.
  bool used;
  const char* var;
};

// The pointers to members let Parse_Frame_Vector serve all of these elements, so a further u16
// vector needs only a row here.
const Frame_Vector Frame_Vectors[] = {
    {0x0010, &Brin_Image_NM::energy_window_vector, &Brin_Image_NM::energy_window_vector_len, true,
     "ima->g4.nm.energy_window_vector"},
    {0x0020, &Brin_Image_NM::detector_vector, &Brin_Image_NM::detector_vector_len, false,
     "ima->g4.nm.detector_vector"},
    {0x0030, &Brin_Image_NM::phase_vector, &Brin_Image_NM::phase_vector_len, false,
     "ima->g4.nm.phase_vector"},
    {0x0050, &Brin_Image_NM::rotation_vector, &Brin_Image_NM::rotation_vector_len, false,
     "ima->g4.nm.rotation_vector"},
    {0x0060, &Brin_Image_NM::RR_interval_vector, &Brin_Image_NM::RR_interval_vector_len, false,
     "ima->g4.nm.RR_interval_vector"},
    {0x0070, &Brin_Image_NM::time_slot_vector, &Brin_Image_NM::time_slot_vector_len, false,
     "ima->g4.nm.time_slot_vector"},
    {0x0080, &Brin_Image_NM::slice_vector, &Brin_Image_NM::slice_vector_len, false,
     "ima->g4.nm.slice_vector"},
    {0x0090, &Brin_Image_NM::angular_view_vector, &Brin_Image_NM::angular_view_vector_len, false,
     "ima->g4.nm.angular_view_vector"},
    {0x0100, &Brin_Image_NM::time_slice_vector, &Brin_Image_NM::time_slice_vector_len, false,
     "ima->g4.nm.time_slice_vector"},
};

// What a per-item element stores: the kind of its value and entry.
enum Item_Kind : uint8_t { ITEM_U16, ITEM_I32, ITEM_FLOAT };

// The per-phase, per-rotation and per-time-slot elements: the information sequence that must
// enclose them, the count that bounds the item index, and the vector they fill.
struct Item_Value {
  uint16_t element;
  // A value found outside this sequence is skipped without an error.
  uint16_t sequence;  // element of group 0054
  // Read when the item value arrives, not when the table is built.
  uint16_t Brin_Image_NM::*count;
  const char* count_tag;
  Item_Kind kind;
  // Returns the address of the vector pointer as void* and sets *length to the address of its
  // length. The caller casts it back according to kind, and the compiler cannot check that cast,
  // so kind must agree with the element type of the member.
  void* (*vector)(Brin_Image_NM& nm, uint32_t** length);
  bool used;
  const char* var;
};

// Expands to the last three initializers of an Item_Value: the accessor, the used flag and the
// name for reports. The lambda captures nothing, so it converts to a plain function pointer. The
// member must have a companion with the same name and the suffix _len.
#define NM_VECTOR(member, used)                \
  [](Brin_Image_NM& nm, uint32_t** length) -> void* { \
    *length = &nm.member##_len;                    \
    return &nm.member;                             \
  },                                               \
      used, "ima->g4.nm." #member

// The sequence cannot be derived from the element number: the start angle 0x0200 belongs to the
// rotation sequence 0x0052, just like 0x0053.
const Item_Value Item_Values[] = {
    {0x0033, 0x0032, &Brin_Image_NM::nb_phases, "(0054,0031)", ITEM_U16,
     NM_VECTOR(nb_frame_in_phases, false)},
    {0x0036, 0x0032, &Brin_Image_NM::nb_phases, "(0054,0031)", ITEM_I32, NM_VECTOR(phase_delay, false)},
    {0x0038, 0x0032, &Brin_Image_NM::nb_phases, "(0054,0031)", ITEM_I32, NM_VECTOR(phase_pause, false)},
    {0x0053, 0x0052, &Brin_Image_NM::nb_rotations, "(0054,0051)", ITEM_U16,
     NM_VECTOR(nb_frame_in_rotation, true)},
    {0x0073, 0x0072, &Brin_Image_NM::nb_time_slots, "(0054,0071)", ITEM_FLOAT,
     NM_VECTOR(time_slot_time, true)},
    {0x0200, 0x0052, &Brin_Image_NM::nb_rotations, "(0054,0051)", ITEM_FLOAT,
     NM_VECTOR(start_angle, true)},
};

int Parse_Frame_Vector(HWND ctx, DICOM_Attribute* node, Brin_Image* ima, const Frame_Vector& row)
{
  Brin_Image_NM& nm = ima->g4.nm;
  const int32_t* values = DICOM_Attribute_Value_Int(ctx, node, 0);
  // Without values the count is 0, so the vector is resized to length 0 and the loop below does
  // not run.
  uint32_t count = values != nullptr ? node->vm : 0;
  // Resized before the copy, so that the vector has exactly one entry for each value.
  if (!Brin_Image_Resize_Vector(ctx, &(nm.*row.vector), &(nm.*row.length), count, row.var,
                                Source_Name, __LINE__))
    return 0;
  for (uint32_t i = 0; i < count; ++i)
    (nm.*row.vector)[i] = static_cast<uint16_t>(values[i]);
  if (row.used && count > 0)
    NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

int Parse_Item_Value(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                     Brin_Image* ima, const Item_Value& row)
{
  if (!NEMA_Parse_Under(ctx, root, 1, 0x0054, row.sequence))
    return 1;
  // Index 0 asks for the item of the directly enclosing sequence, the one just checked. The energy
  // windows pass 1 because their item lies one level further out.
  int k = NEMA_Parse_Item_Index(ctx, root, 0);
  if (k < 0)
    return 1;
  Brin_Image_NM& nm = ima->g4.nm;
  // Set by a row with a lower tag than the sequence, for instance (0054,0031) for the phases of
  // sequence 0x0032.
  uint32_t count = nm.*row.count;
  uint32_t* length = nullptr;
  void* vector = row.vector(nm, &length);
  int stored = 0;
  // The kind selects both how the attribute is read and the type the vector is cast to. Only the
  // first value is stored, since each item contributes one entry.
  if (row.kind == ITEM_FLOAT) {
    const float* values = DICOM_Attribute_Value_Float(ctx, node, 0);
    if (values == nullptr || node->vm == 0)
      return 1;
    stored = NEMA_Parse_Store_Item(ctx, node, k, count, static_cast<float**>(vector), length,
                                   values[0], row.var, row.count_tag, Source_Name, __LINE__);
  } else {
    const int32_t* values = DICOM_Attribute_Value_Int(ctx, node, 0);
    if (values == nullptr || node->vm == 0)
      return 1;
    if (row.kind == ITEM_U16)
      stored = NEMA_Parse_Store_Item(ctx, node, k, count, static_cast<uint16_t**>(vector),
                                     length, values[0], row.var, row.count_tag, Source_Name,
                                     __LINE__);
    else
      stored = NEMA_Parse_Store_Item(ctx, node, k, count, static_cast<int32_t**>(vector), length,
                                     values[0], row.var, row.count_tag, Source_Name, __LINE__);
  }
  // The result has three outcomes: negative is a failure and stops the parsing, 0 goes on without
  // a mark, and a positive one allows the mark if the row asks for it.
  if (stored < 0)
    return 0;
  if (row.used && stored > 0)
    NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

// Every energy-window vector follows the window count, so that one index fits them all.
int Size_Energy_Windows(HWND ctx, Brin_Image_NM& nm)
{
  // Only vectors that exist are grown; a missing one stays NULL until Make_Energy_Vector is called
  // for it. If a third window raises the count from 2 to 3 while the lower limits hold 2 entries,
  // they grow to 3 here, even when the value being parsed is a name.
  uint32_t count = nm.nb_energy_windows;
  if (nm.energy_window_lower_limit != nullptr && nm.energy_window_lower_limit_len < count &&
      !Brin_Image_Resize_Vector(ctx, &nm.energy_window_lower_limit,
                                &nm.energy_window_lower_limit_len, count,
                                "ima->g4.nm.energy_window_lower_limit", Source_Name, __LINE__))
    return 0;
  if (nm.energy_window_upper_limit != nullptr && nm.energy_window_upper_limit_len < count &&
      !Brin_Image_Resize_Vector(ctx, &nm.energy_window_upper_limit,
                                &nm.energy_window_upper_limit_len, count,
                                "ima->g4.nm.energy_window_upper_limit", Source_Name, __LINE__))
    return 0;
  if (nm.energy_window_name != nullptr && nm.energy_window_name_len < count &&
      !Brin_Image_Resize_Vector(ctx, &nm.energy_window_name, &nm.energy_window_name_len, count,
                                "ima->g4.nm.energy_window_name", Source_Name, __LINE__))
    return 0;
  return 1;
}

// Creates a missing energy-window vector with the window count.
template <typename T>
int Make_Energy_Vector(HWND ctx, T** vector, uint32_t* length, uint32_t count, const char* var)
{
  // An existing vector is taken as it is, which relies on Size_Energy_Windows having run first. A
  // new one comes zeroed from calloc, so windows without a value have a limit of 0 or a NULL name.
  if (*vector != nullptr)
    return 1;
  *vector = static_cast<T*>(calloc(count, sizeof(T)));
  if (*vector == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "calloc", var, count, sizeof(T));
    return 0;
  }
  *length = count;
  return 1;
}

// The limits and name of one energy window: the item of the information sequence that holds
// the range sequence gives the window.
int Parse_Energy_Window(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                        Brin_Image* ima)
{
  if (DICOM_Attribute_Sequence_Depth(ctx, root) <= 0)
    return 1;
  // In a sequence other than 0x0013 the element describes no window of this list: it is marked as
  // used and nothing is stored.
  if (!NEMA_Parse_Under(ctx, root, 1, 0x0054, 0x0013)) {
    NEMA_Parse_Mark(node, DICOM_FLAG_USED);
    return 1;
  }
  int k = NEMA_Parse_Item_Index(ctx, root, 1);
  if (k < 0)
    return 1;
  Brin_Image_NM& nm = ima->g4.nm;
  const float* values = nullptr;
  const char* name = nullptr;
  // The value is fetched before the count is touched, so that an empty attribute does not add a
  // window.
  if (node->element == 0x0018) {
    name = NEMA_Parse_First_Str(ctx, node, 0);
    if (name == nullptr)
      return 1;
  } else {
    values = DICOM_Attribute_Value_Float(ctx, node, 0);
    if (values == nullptr || node->vm == 0)
      return 1;
  }
  uint32_t index = static_cast<uint32_t>(k);
  // The window count is 16 bits: an item beyond what it can name is dropped.
  if (index >= 0xFFFF)
    return 1;
  // An item past the count raises it: index 2 with a count of 1 gives 3. The test above limits
  // index + 1 to 0xFFFF, so the cast loses nothing.
  if (index >= nm.nb_energy_windows)
    nm.nb_energy_windows = static_cast<uint16_t>(index + 1);
  // The order matters: the count is raised, the existing vectors grow to it, and a missing vector
  // is then created with it. After that, index lies inside whichever vector is written below.
  if (!Size_Energy_Windows(ctx, nm))
    return 0;
  uint32_t count = nm.nb_energy_windows;
  if (node->element == 0x0014) {
    if (!Make_Energy_Vector(ctx, &nm.energy_window_lower_limit, &nm.energy_window_lower_limit_len,
                            count, "ima->g4.nm.energy_window_lower_limit"))
      return 0;
    nm.energy_window_lower_limit[index] = values[0];
  } else if (node->element == 0x0015) {
    if (!Make_Energy_Vector(ctx, &nm.energy_window_upper_limit, &nm.energy_window_upper_limit_len,
                            count, "ima->g4.nm.energy_window_upper_limit"))
      return 0;
    nm.energy_window_upper_limit[index] = values[0];
  } else {
    // The || stops at the first failure, so the name is copied only once its vector exists. Names
    // are texts of their own, one per entry, unlike the limits.
    if (!Make_Energy_Vector(ctx, &nm.energy_window_name, &nm.energy_window_name_len, count,
                            "ima->g4.nm.energy_window_name") ||
        !NEMA_Parse_Copy_Text(ctx, &nm.energy_window_name[index], name,
                              "ima->g4.nm.energy_window_name[i]", Source_Name, __LINE__))
      return 0;
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

// Sequences this parser walks itself.
const uint16_t Walked_Sequences[] = {0x0013, 0x0022, 0x0032, 0x0052, 0x0072, 0x0300, 0x0304};

// The elements with a rule of their own; 0 after an allocation failure.
int Parse_Other(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, Brin_Image* ima)
{
  // No element occurs in both tables or in the switch below, so the order of the searches does not
  // affect the result.
  for (const Frame_Vector& row : Frame_Vectors)
    if (row.element == node->element)
      return Parse_Frame_Vector(ctx, node, ima, row);
  for (const Item_Value& row : Item_Values)
    if (row.element == node->element)
      return Parse_Item_Value(ctx, root, node, ima, row);
  switch (node->element) {
    // These three are the only elements passed on, so the last branch of Parse_Energy_Window can
    // take whatever is neither 0x0014 nor 0x0015 as the name, 0x0018.
    case 0x0014:
    case 0x0015:
    case 0x0018:
      return Parse_Energy_Window(ctx, root, node, ima);
    default:
      return 1;
  }
}

}  // namespace

const NEMA_Group_Rules NEMA_Group_0054 =
    NEMA_Group(Rows, Walked_Sequences, Parse_Other, Source_Name, "NEMA_Parse_0054");
