// Orientation: directions guessed or taken from axis codes, and the record's final geometry.
#include "conv_orientation.h"

#include <cmath>
#include <cstdint>

#include "conv_matrix.h"
#include "utility_message.h"

namespace {

// ---- axis codes ----------------------------------------------------------------------------
// The guess tables below are written in the codes of Axis_Code too.

// The codes a record without any orientation falls back to.
constexpr uint8_t Default_Row_Code = AXIS_PLUS_X;
constexpr uint8_t Default_Col_Code = AXIS_PLUS_Y;

// Sets x, y, z of v to the code's direction; w is kept, and any other code leaves v as it is.
void Set_Axis_Direction(Vect4* v, uint8_t code)
{
  static const float direction[6][3] = {
      {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1},
  };
  if (code < AXIS_MINUS_X || code > AXIS_PLUS_Z) return;
  const float* d = direction[code - 1];
  v->x = d[0];
  v->y = d[1];
  v->z = d[2];
}

// ---- guessed directions --------------------------------------------------------------------
// One row per patient rotation (prone, left decubitus, right decubitus, any other); pairs are
// [head first, otherwise].
struct Patient_Guess {
  uint8_t coronal_h[2];
  uint8_t sagittal_v;
  uint8_t axial_h[2];
  uint8_t axial_v[2];
};

const Patient_Guess Guess_Table[4] = {
    // prone
    {{AXIS_PLUS_X, AXIS_PLUS_X}, AXIS_MINUS_Y,
     {AXIS_MINUS_X, AXIS_PLUS_X}, {AXIS_MINUS_Y, AXIS_MINUS_Y}},
    // left decubitus
    {{AXIS_MINUS_Y, AXIS_PLUS_Y}, AXIS_PLUS_X,
     {AXIS_PLUS_Y, AXIS_MINUS_Y}, {AXIS_MINUS_X, AXIS_MINUS_X}},
    // right decubitus
    {{AXIS_PLUS_Y, AXIS_MINUS_Y}, AXIS_MINUS_X,
     {AXIS_MINUS_Y, AXIS_PLUS_Y}, {AXIS_PLUS_X, AXIS_PLUS_X}},
    // supine and any other
    {{AXIS_MINUS_X, AXIS_MINUS_X}, AXIS_MINUS_Y,
     {AXIS_PLUS_X, AXIS_MINUS_X}, {AXIS_PLUS_Y, AXIS_PLUS_Y}},
};

const Patient_Guess& Guess_For(const Brin_Image* ima)
{
  switch (ima->g3.patient_rotation) {
    case 2: return Guess_Table[0];  // prone
    case 3: return Guess_Table[1];  // left decubitus
    case 4: return Guess_Table[2];  // right decubitus
    default: return Guess_Table[3];
  }
}

constexpr uint8_t HEAD_FIRST = 0x10;

void Trace_Directions(HWND owner, const Vect4* h, const Vect4* v)
{
  Util_Message(owner, MSG_TRACE_3, "--> H: %.2f %.2f %.2f ", h->x, h->y, h->z);
  Util_Message(owner, MSG_TRACE_3, "--> V: %.2f %.2f %.2f ", v->x, v->y, v->z);
}

// Guesses h and v from the scan type, the record's normal and the patient's position.
void Guess_Directions(HWND owner, Brin_Image* ima, Vect4* h, Vect4* v)
{
  const Vect4& normal = ima->g1.dir_d;
  const Patient_Guess& guess = Guess_For(ima);
  const int first = (ima->g3.patient_orientation == HEAD_FIRST) ? 0 : 1;
  const uint16_t scan = ima->scan_type;

  if ((scan & SCAN_CORONAL) || std::fabs(normal.y) > 0.8f) {
    Set_Axis_Direction(v, AXIS_MINUS_Z);
    Set_Axis_Direction(h, guess.coronal_h[first]);
    ima->g1.axis_syst = 0;
    Trace_Directions(owner, h, v);
  } else if ((scan & SCAN_SAGITTAL) || scan == SCAN_SCOUT || std::fabs(normal.x) > 0.8f) {
    Set_Axis_Direction(h, first == 0 ? AXIS_PLUS_Z : AXIS_MINUS_Z);
    Set_Axis_Direction(v, guess.sagittal_v);
    ima->g1.axis_syst = 0;
    Trace_Directions(owner, h, v);
  } else if ((scan & SCAN_AXIAL) || std::fabs(normal.z) > 0.8f) {
    const int axial_first = (first == 0 || (ima->flags & FLAG_ORIENT_0800)) ? 0 : 1;
    Set_Axis_Direction(h, guess.axial_h[axial_first]);
    Set_Axis_Direction(v, guess.axial_v[axial_first]);
    ima->g1.axis_syst = 0;
  } else {
    Set_Axis_Direction(h, Default_Row_Code);
    Set_Axis_Direction(v, Default_Col_Code);
  }
}

bool Has_Direction(const Vect4* v)
{
  return v->x != 0.0f || v->y != 0.0f || v->z != 0.0f;
}

// Completes the normal and turns the three vectors by the gantry tilt about h.
void Finish_Orientation(HWND owner, Brin_Image* ima, Vect4* h, Vect4* v, Vect4* d)
{
  if (ima->g1.dir_d.w == 0.0f) Vect4_Cross(*d, *h, *v);
  const float tilt = ima->g4.gantry_tilt;
  if (tilt != 0.0f) {
    Matrix4 rotation;
    Matrix4_Init(rotation);
    Matrix4_Rotate_Axis(rotation, -tilt * BRIN_DEG_TO_RAD, Vect4{h->x, h->y, h->z, 0.0f},
                        MATRIX4_AFTER);
    Vect4_Times_Matrix(*h, *h, rotation);
    Vect4_Times_Matrix(*v, *v, rotation);
    Vect4_Times_Matrix(*d, *d, rotation);
  }
  Trace_Directions(owner, h, v);
}

// ---- the record's final geometry -----------------------------------------------------------

// A spacing that can scale the geometry. Besides the not-set marker, a spacing of 0 or one that
// is not a number would make the pixel-to-patient matrix singular (or NaN) and its inverse
// meaningless; such a spacing is treated as not given.
bool Spacing_Is_Set(float spacing)
{
  return spacing != Not_Set_Value && spacing != 0.0f && std::isfinite(spacing);
}

// A component holding the not-set marker stays not set when its axis is flipped.
void Negate(float& value)
{
  if (value != Not_Set_Value) value = -value;
}

// Negates the chosen components of the origin and of the row and column directions.
void Negate_Axes(Brin_Image* ima, bool x, bool y, bool z)
{
  Vect4* vectors[] = {&ima->g1.org, &ima->g1.dir_h, &ima->g1.dir_v};
  for (Vect4* vec : vectors) {
    if (x) Negate(vec->x);
    if (y) Negate(vec->y);
    if (z) Negate(vec->z);
  }
}

void Subtract_Scaled(Vect4& target, float d, const Vect4& direction)
{
  target.x -= d * direction.x;
  target.y -= d * direction.y;
  target.z -= d * direction.z;
  target.w -= d * direction.w;
}

// Moves of a stored origin that refers to the centre, bottom or right of the image onto the
// first pixel. A horizontal move uses the width, g1.inc.x and g1.dir_h, a vertical one the
// height, g1.inc.y and g1.dir_v; a centre move goes (half the size, halved as an integer, less
// 0.5) spacings, an edge move (size - 1) spacings.
struct Origin_Move {
  uint32_t flag;
  const char* word;
  bool horizontal;
  bool centre;
};

const Origin_Move Origin_Moves[] = {
    {SLICE_ORG_CENTER_HORIZ, "SLICE_ORG_CENTER_HORIZ", true, true},
    {SLICE_ORG_CENTER_VERT, "SLICE_ORG_CENTER_VERT", false, true},
    {SLICE_ORG_BOT, "SLICE_ORG_BOT", false, false},
    {SLICE_ORG_RIGHT, "SLICE_ORG_RIGHT", true, false},
};

void Move_Origin(HWND owner, Brin_Image* ima, const Origin_Move& move)
{
  Brin_Image_G1& g1 = ima->g1;
  const float spacing = move.horizontal ? g1.inc.x : g1.inc.y;
  if (!(ima->flags & move.flag) || !Spacing_Is_Set(spacing)) return;
  const unsigned size = move.horizontal ? ima->x : ima->y;
  const float count =
      move.centre ? static_cast<float>(size >> 1) - 0.5f : static_cast<float>(size) - 1.0f;
  const float d = count * spacing;
  const Vect4& direction = move.horizontal ? g1.dir_h : g1.dir_v;

  Util_Message(owner, MSG_TRACE_2, "%s from: %f %f %f", move.word, g1.org.x, g1.org.y, g1.org.z);
  Subtract_Scaled(g1.org, d, direction);
  // The per-frame positions are walked by their own stored count, which a reader may have sized
  // by another rule than z*t.
  if (g1.org_vect != nullptr) {
    for (uint32_t i = 0; i < g1.org_vect_len; ++i) Subtract_Scaled(g1.org_vect[i], d, direction);
  }
  Util_Message(owner, MSG_TRACE_2, "%s to  : %f %f %f", move.word, g1.org.x, g1.org.y, g1.org.z);
}

// The pixel-to-patient matrix: (column, row, slice, 1) · matrix is the pixel's position.
void Build_Matrix(Brin_Image* ima)
{
  Brin_Image_G1& g1 = ima->g1;
  const bool scaled =
      Spacing_Is_Set(g1.inc.x) && Spacing_Is_Set(g1.inc.y) && Spacing_Is_Set(g1.inc.z);
  Matrix4_Identity(g1.matrix);
  Matrix4_Set_Row(g1.matrix, 0, g1.dir_h, scaled ? g1.inc.x : 1.0f);
  Matrix4_Set_Row(g1.matrix, 1, g1.dir_v, scaled ? g1.inc.y : 1.0f);
  Matrix4_Set_Row(g1.matrix, 2, g1.dir_d, scaled ? g1.inc.z : 1.0f);
  if (g1.org.x != Not_Set_Value && g1.org.y != Not_Set_Value && g1.org.z != Not_Set_Value) {
    Matrix4_Translate(g1.matrix, g1.org.x, g1.org.y, g1.org.z, MATRIX4_AFTER);
  }
  Matrix4_Inverse(g1.matrix, g1.matrix_inv);
}

// The scan type of a CT or MR record that has none, from the axis its normal lies along.
void Derive_Scan_Type(Brin_Image* ima)
{
  static const uint16_t ct_types[4] = {SCAN_AXIAL, SCAN_CORONAL | SCAN_SCOUT,
                                       SCAN_SAGITTAL | SCAN_SCOUT, SCAN_OBLIQUE};
  static const uint16_t mr_types[4] = {SCAN_AXIAL, SCAN_CORONAL, SCAN_SAGITTAL, SCAN_OBLIQUE};
  if (ima->scan_type != 0) return;
  const uint16_t* types = nullptr;
  if (ima->modality == BRIN_MODALITY('C', 'T')) types = ct_types;
  if (ima->modality == BRIN_MODALITY('M', 'R')) types = mr_types;
  if (types == nullptr) return;
  const Vect4& n = ima->g1.dir_d;
  int axis = 3;
  if (std::fabs(n.z) > 0.9f) {
    axis = 0;
  } else if (std::fabs(n.y) > 0.9f) {
    axis = 1;
  } else if (std::fabs(n.x) > 0.9f) {
    axis = 2;
  }
  ima->scan_type = types[axis];
}

}  // namespace

int Image_Orientation(HWND owner, Brin_Image* ima, Vect4* h, Vect4* v, Vect4* d)
{
  Util_Message(owner, MSG_TRACE_3, "in Image_Orientation()");

  if (Has_Direction(h) && Has_Direction(v)) {
    if (!Has_Direction(d) && ima->g1.dir_d.w == 0.0f) Vect4_Cross(*d, *h, *v);
    return ORIENTATION_GIVEN;
  }

  if (ima->g1.orient_row != 0 && ima->g1.orient_col != 0) {
    Set_Axis_Direction(h, ima->g1.orient_row & 0x0F);
    Set_Axis_Direction(v, ima->g1.orient_col & 0x0F);
    Finish_Orientation(owner, ima, h, v, d);
    ima->g1.axis_syst = 0;
    return ORIENTATION_GIVEN;
  }

  Guess_Directions(owner, ima, h, v);
  Finish_Orientation(owner, ima, h, v, d);
  return ORIENTATION_GUESSED;
}

int Image_Header_Orient(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Image_Header_Orient()");
  Brin_Image_G1& g1 = ima->g1;

  if (g1.axis_syst == 1) Negate_Axes(ima, true, true, false);
  if (g1.axis_syst == 2) Negate_Axes(ima, false, true, true);
  Negate_Axes(ima, (ima->flags & FLAG_NEGATE_X) != 0, (ima->flags & FLAG_NEGATE_Y) != 0,
              (ima->flags & FLAG_NEGATE_Z) != 0);

  const float normal_w = g1.dir_d.w;
  Vect4_Cross(g1.dir_d, g1.dir_h, g1.dir_v);
  g1.dir_d.w = normal_w;

  // Image_Orientation turned the column direction by -tilt; turning the normal back by +tilt
  // leaves it along the table.
  const float tilt = ima->g4.gantry_tilt;
  if (tilt != 0.0f) {
    Matrix4 rotation;
    Matrix4_Init(rotation);
    Matrix4_Rotate_Axis(rotation, tilt * BRIN_DEG_TO_RAD,
                        Vect4{g1.dir_h.x, g1.dir_h.y, g1.dir_h.z, 0.0f}, MATRIX4_AFTER);
    Vect4_Apply_Matrix(g1.dir_d, g1.dir_d, rotation);
  }

  for (const Origin_Move& move : Origin_Moves) Move_Origin(owner, ima, move);

  Build_Matrix(ima);
  g1.pos_d = Vect4_Project_Ratio(g1.org, g1.dir_d);
  Derive_Scan_Type(ima);
  return 1;
}
