// Operations of the geometry values Vect4 and Matrix4 (declared with the image record, which
// embeds them). Points are row vectors: p' = p · M, the translation sits in m[12..14], and the
// product A · B applies A first, then B. Nothing here allocates or reports.
#pragma once
#include "conv_image.h"

// Degrees to radians, pi/180 rounded to single precision as the readers use it.
constexpr float BRIN_DEG_TO_RAD = 0.017453292f;

// How a combining operation puts its new elementary matrix N into m.
enum Matrix4_Mode : int {
  MATRIX4_SET = 0,     // m := N
  MATRIX4_BEFORE = 1,  // m := N · m (N acts first)
  MATRIX4_AFTER = 2,   // m := m · N (any other value acts the same)
};

// ---- Vect4 ---------------------------------------------------------------------------------

// sqrt(x² + y² + z²).
float Vect4_Length(const Vect4& v);
// out := v / length on all four components; the zero vector when the length is 0.
Vect4& Vect4_Normalize(const Vect4& v, Vect4& out);
// v := source.
Vect4& Vect4_Assign(Vect4& v, const Vect4& source);
Vect4& Vect4_Copy(Vect4& v, const Vect4& source);
// out := s × v on all four components.
Vect4& Vect4_Scale(Vect4& out, const Vect4& v, float s);
Vect4& Vect4_Scale(Vect4& out, float s, const Vect4& v);
// v := v + b on all four components, then out := v.
Vect4& Vect4_Add_Store(Vect4& v, Vect4& out, const Vect4& b);
// v := v + s × d on x, y and z; v.w stays (a point moved along a direction).
Vect4& Vect4_Add_Scaled(Vect4& v, float s, const Vect4& d);
// out := a × b on x, y, z; out.w = 1. out may be a or b.
Vect4& Vect4_Cross(Vect4& out, const Vect4& a, const Vect4& b);
// (a · b) / (b · b) over x, y, z; not finite when b is the zero vector.
float Vect4_Project_Ratio(const Vect4& a, const Vect4& b);

// The point transform takes v as (x, y, z, 1) whatever its w, and divides x, y, z by the
// resulting w' unless w' is exactly 1 (w' = 0 gives infinities or NaN).
// out := point transform of v; out.w = v.w.
Vect4& Vect4_Times_Matrix(const Vect4& v, Vect4& out, Matrix4 m);
// v := point transform of v with its w kept, then out := v.
Vect4& Vect4_Apply_Matrix(Vect4& v, Vect4& out, const Matrix4& m);
// out := point transform of v; out.w = v.w when it divided, else 1.
Vect4& Vect4_Transform(Vect4& out, const Vect4& v, const Matrix4& m);

// ---- Matrix4 -------------------------------------------------------------------------------

// The identity (the value's initial state).
void Matrix4_Init(Matrix4& m);
void Matrix4_Identity(Matrix4& m);
// Row `row` (0 to 2) of m := scale · v, with 0 in its last column.
void Matrix4_Set_Row(Matrix4& m, int row, const Vect4& v, float scale);
// out := A · B. out may be A or B.
Matrix4& Matrix4_Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);
// out := inverse of m by elimination with partial pivoting; m is unchanged. A singular matrix
// is not detected: its zero pivot fills out with infinities or NaN.
Matrix4& Matrix4_Inverse(const Matrix4& m, Matrix4& out);
// Combine the translation by (tx, ty, tz) into m.
Matrix4& Matrix4_Translate(Matrix4& m, float tx, float ty, float tz, int mode);
// Combine the rotation by angle (radians) about axis (normalised; its w ignored) into m.
Matrix4& Matrix4_Rotate_Axis(Matrix4& m, float angle, Vect4 axis, int mode);
// Combine the rotation by angle (radians) about the x, y or z axis into m. Rotations turn
// counter-clockwise seen from the positive axis (x towards y for z).
Matrix4& Matrix_Rotate_X(Matrix4& m, float angle, int mode);
Matrix4& Matrix_Rotate_Y(Matrix4& m, float angle, int mode);
Matrix4& Matrix_Rotate_Z(Matrix4& m, float angle, int mode);
