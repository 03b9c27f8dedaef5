// The keys of a Bruker scan's "imnd" file: the imaging method's timing and nucleus, and the
// series' geometry (slice normals, row and column directions turned by the slice angle, slice
// offsets, thickness, spacing, field of view and image plane). Arrays first resize the list to
// one record per number (the resize rule).
#include <cmath>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_matrix.h"
#include "conv_name_fct.h"
#include "conv_orientation.h"
#include "local_Bruker.h"
#include "utility_byte_order.h"
#include "utility_string.h"

// Applies one key and its text at a time to a null-terminated list of image records.
// Bruker_Parse_Imnd first offers the key to the text and ignored tables, then walks a chain of
// name comparisons. Keys holding arrays may change the list through list_ref before their numbers
// are stored record by record. Order matters for the row direction: Set_Read_Vectors needs the
// angle kept in this variable and the normals that Set_Normals left in dir_d, so those keys have
// to come before the read vector.
float Bruker_Slice_Angle = 0.0f;

namespace {

const Bruker_Text_Key Text_Keys[] = {
    {"imnd_method_display_name", BRUKER_TEXT_FIELD(g1.study_comment)},
    {"imnd_nucleus", BRUKER_TEXT_FIELD(g4.mr.imaging_nucleus)},
    {"imnd_nuc1", BRUKER_TEXT_FIELD(g4.mr.imaging_nucleus)},
};

const char* const Ignored_Keys[] = {"imnd_n_slices", "imnd_n_slicepacks"};

uint16_t Truncated(float v)
{
  // A plain cast of a float outside 0 to 65535 to 16 bits is undefined in C++, hence the
  // saturating conversion.
  return Util_Saturate_To<uint16_t>(v);
}

// Hours, "h", minutes, "m", seconds, "s": a letter that is missing leaves the rest at 0.
float Total_Time(const char* value)
{
  const std::string text(value);
  int parts[3] = {0, 0, 0};
  size_t at = 0;
  const char letters[] = {'h', 'm', 's'};
  for (int k = 0; k < 3; ++k) {
    // Text such as "1h2m" is used up after the minutes, so the seconds keep their 0 and the result
    // is 3720.
    if (at >= text.size())
      break;
    const size_t letter = text.find(letters[k], at);
    // Takes the characters between the last letter found and this one. "1h2m3s" is cut at
    // positions 1, 3 and 5 into 1, 2 and 3, giving 3600 + 120 + 3 = 3723 seconds.
    parts[k] = Bruker_Int(text.substr(at, letter == std::string::npos ? std::string::npos
                                                                     : letter - at).c_str());
    at = letter == std::string::npos ? text.size() : letter + 1;
  }
  // The sum is formed in double, so a large hour count cannot overflow an int.
  return static_cast<float>(static_cast<double>(parts[0]) * 3600.0 + parts[1] * 60.0 + parts[2]);
}

void Set_Matrix(Brin_Image*** list_ref, int count, char* value)
{
  const float* n = Parse_Float_List(count, value);
  const float third = count >= 3 ? n[2] : 0.0f;
  bool slices_unset = false;
  for (Brin_Image** p = *list_ref; *p != nullptr; ++p) {
    Brin_Image* ima = *p;
    // Only a zero size is filled in, so a width or height set by an earlier key stays.
    if (count >= 1 && ima->x == 0)
      ima->x = Truncated(n[0]);
    if (count >= 2 && ima->y == 0)
      ima->y = Truncated(n[1]);
    // One record without a slice count is enough to let the third number set the length of the
    // list.
    slices_unset = slices_unset || ima->z == 0;
  }
  // The limit as a float is 2147483648, one more than an int holds, so it must be caught before
  // the cast. The next float below it, 2147483520, still fits.
  if (count >= 3 && slices_unset)
    Bruker_Resize(list_ref, third >= 2147483647.0f ? 2147483647 : static_cast<int>(third));
}

// Record i's normal: numbers 3i to 3i + 2.
void Set_Normals(Brin_Image*** list_ref, int count, char* value)
{
  // Three numbers make one record, and integer division drops an incomplete triple: 7 numbers ask
  // for 2 records.
  if (!Bruker_Resize(list_ref, count / 3))
    return;
  // The result is not kept because Bruker_Float_At takes just an index and the count; the list
  // must therefore be parsed before the loop.
  Parse_Float_List(count, value);
  // Fetched after the resize, which receives the list by reference and may replace it.
  Brin_Image** list = *list_ref;
  for (int i = 0; list[i] != nullptr; ++i)
    list[i]->g1.dir_d = Vect4{Bruker_Float_At(3 * i, count), Bruker_Float_At(3 * i + 1, count),
                              Bruker_Float_At(3 * i + 2, count), 0.0f};
}

// Record i's row direction: the negated read vector (numbers 3i to 3i + 2) turned by minus the
// slice angle about the record's normal; the column direction is the normal times it.
void Set_Read_Vectors(Brin_Image*** list_ref, int count, char* value)
{
  if (!Bruker_Resize(list_ref, count / 3))
    return;
  Parse_Float_List(count, value);
  // Degrees to radians: a slice angle of 30 gives about -0.5236.
  const float angle = -Bruker_Slice_Angle * 0.017453292f;
  Brin_Image** list = *list_ref;
  for (int i = 0; list[i] != nullptr; ++i) {
    Brin_Image_G1& g1 = list[i]->g1;
    Matrix4 rotation;
    Matrix4_Init(rotation);
    // The axis is the normal already stored in the record, which this function does not set
    // itself.
    Matrix4_Rotate_Axis(rotation, angle, g1.dir_d, MATRIX4_SET);
    const Vect4 read = {-Bruker_Float_At(3 * i, count), -Bruker_Float_At(3 * i + 1, count),
                        -Bruker_Float_At(3 * i + 2, count), 1.0f};
    Vect4_Transform(g1.dir_h, read, rotation);
    g1.dir_h.w = 1.0f;
    // The order of the factors fixes the sign. With angle 0, normal (0, 0, 1) and read vector (1,
    // 0, 0), the row is (-1, 0, 0) and the column (0, -1, 0).
    Vect4_Cross(g1.dir_v, g1.dir_d, g1.dir_h);
  }
}

// The plane word before the first '_', the read direction's word after it.
void Set_Slice_Orient(Brin_Image** list, char* value)
{
  static const struct {
    const char* word;
    uint16_t scan_type;
    bool direction;  // the direction word sets orient_col (and is needed for the plane)
  } Planes[] = {{"Transverse", SCAN_AXIAL, true},
                {"Coronal", SCAN_CORONAL, true},
                {"Sagital", SCAN_SAGITTAL, true},
                {"Arbitrary", SCAN_OBLIQUE, false}};
  static const char* const Directions[] = {"Left", "Right", "Posterior", "Anterior", "Head", "Foot"};
  // The text is cut in place, so value must be writable. "Transverse_Left_Right" leaves the plane
  // "Transverse" and the direction "Left"; the third word is not used.
  char* cut = strchr(value, '_');
  const char* direction = "";
  if (cut != nullptr) {
    *cut = '\0';
    direction = cut + 1;
    char* second = strchr(cut + 1, '_');
    if (second != nullptr)
      *second = '\0';
  }
  for (const auto& plane : Planes) {
    if (strcmp(value, plane.word) != 0)
      continue;
    // Codes count from 1 in the order of Directions, which leaves 0 to mean that no word matched.
    uint8_t code = 0;
    for (uint8_t k = 0; k < 6; ++k)
      if (strcmp(direction, Directions[k]) == 0)
        code = static_cast<uint8_t>(k + 1);
    // Checked before the loop so that a plane with an unknown direction changes no record, not
    // even its scan type.
    if (plane.direction && code == 0)
      return;
    for (int i = 0; list[i] != nullptr; ++i) {
      list[i]->scan_type = plane.scan_type;
      if (plane.direction)
        list[i]->g1.orient_col = code;
    }
    return;
  }
}

void Set_Fov(Brin_Image** list, int count, char* value)
{
  // Each axis is filled only while it is 0, and its number is multiplied by ten in double before
  // narrowing: 20 becomes 200.
  const float* n = Parse_Float_List(count, value);
  for (int i = 0; list[i] != nullptr; ++i) {
    Vect4& dim = list[i]->g1.dim;
    if (count >= 1 && dim.x == 0.0f)
      dim.x = Util_Saturate_Float(n[0] * 10.0);
    if (count >= 2 && dim.y == 0.0f)
      dim.y = Util_Saturate_Float(n[1] * 10.0);
    if (count >= 3 && dim.z == 0.0f)
      dim.z = Util_Saturate_Float(n[2] * 10.0);
  }
}

}  // namespace

int Bruker_Parse_Imnd(Brin_Image*** list_ref, int count, const char* key, char* value)
{
  // This copy goes stale once a branch resizes the list, so branches that resize must work through
  // list_ref and not use it afterwards.
  Brin_Image** list = *list_ref;
  int result = 1;
  if (Bruker_Table_Key(list, Text_Keys, Ignored_Keys, key, value, &result))
    return result;

  if (strcmp(key, "owner") == 0) {
    for (int i = 0; list[i] != nullptr; ++i) {
      Util_Strip_Brackets(value);
      Make_Brin_Name_From_Str(&list[i]->g3.physician, value, 0);
    }
  } else if (strcmp(key, "imnd_matrix_eq") == 0) {
    const uint16_t n = Truncated(static_cast<float>(Bruker_Int(value)));
    // The test looks at x alone; a record whose x is 0 gets both sides replaced.
    for (int i = 0; list[i] != nullptr; ++i)
      if (list[i]->x == 0)
        list[i]->x = list[i]->y = n;
  } else if (strcmp(key, "imnd_matrix") == 0) {
    Set_Matrix(list_ref, count, value);
  } else if (strcmp(key, "imnd_total_time") == 0) {
    const float seconds = Total_Time(value);
    for (int i = 0; list[i] != nullptr; ++i)
      list[i]->g4.scan_time = seconds;
  } else if (strcmp(key, "imnd_echo_time") == 0) {
    Bruker_Resized(list_ref, count, value, [](Brin_Image* ima, float v) { ima->g4.mr.TE = v; });
  } else if (strcmp(key, "imnd_pulse_length") == 0) {
    Bruker_Resized(list_ref, count, value,
                   [](Brin_Image* ima, float v) { ima->g4.mr.echo_train = Truncated(v); });
  } else if (strcmp(key, "imndq_recov_time") == 0) {
    Bruker_Resized(list_ref, count, value, [](Brin_Image* ima, float v) { ima->g4.mr.TR = v; });
  } else if (strcmp(key, "acq_inversion_time") == 0) {
    Bruker_Resized(list_ref, count, value, [](Brin_Image* ima, float v) { ima->g4.mr.TI = v; });
  } else if (strcmp(key, "imnd_n_averages") == 0) {
    Bruker_Resized(list_ref, count, value,
                   [](Brin_Image* ima, float v) { ima->g4.mr.nb_averages = v; });
  } else if (strcmp(key, "imnd_n_echo_images") == 0) {
    Bruker_Resized(list_ref, count, value,
                   [](Brin_Image* ima, float v) { ima->g4.mr.nb_phase_steps = Truncated(v); });
  } else if (strcmp(key, "imnd_n_echoes") == 0) {
    Bruker_Resized(list_ref, count, value,
                   [](Brin_Image* ima, float v) { ima->g4.mr.echo_num = Truncated(v); });
  } else if (strcmp(key, "imnd_contrast_agent") == 0) {
    // The text test sits in the loop condition, so a value beginning with "No" marks no record.
    for (int i = 0; strncmp(value, "No", 2) != 0 && list[i] != nullptr; ++i)
      list[i]->g4.contrast_route = 1;
  } else if (strcmp(key, "imnd_bf1") == 0) {
    const float frequency = Util_Saturate_Float(Field_Text_Real(value));
    for (int i = 0; list[i] != nullptr; ++i)
      list[i]->g4.mr.frequency = frequency;
  } else if (strcmp(key, "imnd_slice_sepn") == 0 || strcmp(key, "imnd_slicepack_gap") == 0) {
    // Just the number of entries matters here: it sizes the list, and the values are not stored.
    Bruker_Resize(list_ref, count);
  } else if (strcmp(key, "imnd_slice_thick") == 0) {
    Bruker_Resized(list_ref, count, value,
                   [](Brin_Image* ima, float v) { Bruker_Per_Slice(ima, &ima->g1.thick.z, v); });
  } else if (strcmp(key, "imnd_slice_gap") == 0) {
    // The gap is a fallback for the spacing and leaves a nonzero inc.z alone.
    Bruker_Resized(list_ref, count, value, [](Brin_Image* ima, float v) {
      if (ima->g1.inc.z == 0.0f)
        Bruker_Per_Slice(ima, &ima->g1.inc.z, v);
    });
  } else if (strcmp(key, "imnd_slice_offset") == 0) {
    Bruker_Resized(list_ref, count, value, Bruker_Slice_Offset);
  } else if (strcmp(key, "imnd_fov_eq") == 0) {
    const float* n = Parse_Float_List(count, value);
    // The count test guards n[0] when the list of numbers is empty.
    for (int i = 0; count >= 1 && list[i] != nullptr; ++i)
      if (list[i]->g1.dim.x == 0.0f) {
        list[i]->g1.dim.y = Util_Saturate_Float(n[0] * 10.0);
        list[i]->g1.dim.x = list[i]->g1.dim.y;
      }
  } else if (strcmp(key, "imnd_fov") == 0) {
    Set_Fov(list, count, value);
  } else if (strcmp(key, "imnd_slice_angle_eq") == 0) {
    // Changes no record; the angle takes effect when a later imnd_read_vector is handled.
    Bruker_Slice_Angle = static_cast<float>(Bruker_Int(value));
  } else if (strcmp(key, "imnd_slicepack_vector") == 0) {
    Set_Normals(list_ref, count, value);
  } else if (strcmp(key, "imnd_read_vector") == 0) {
    Set_Read_Vectors(list_ref, count, value);
  } else if (strcmp(key, "imnd_slice_orient") == 0) {
    Set_Slice_Orient(list, value);
  }
  // Unknown keys also end here and count as success.
  return 1;
}
