// Vect4 and Matrix4 operations: the patient-coordinate arithmetic of orientation and of the
// readers that rotate, translate and project.
#include "conv_matrix.h"

#include <cmath>
#include <utility>

// ---- Vect4 ---------------------------------------------------------------------------------

float Vect4_Length(const Vect4& v)
{
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vect4& Vect4_Normalize(const Vect4& v, Vect4& out)
{
  const float length = Vect4_Length(v);
  if (length == 0.0f) {
    out = Vect4{0.0f, 0.0f, 0.0f, 0.0f};
    return out;
  }
  return Vect4_Scale(out, v, 1.0f / length);
}

Vect4& Vect4_Assign(Vect4& v, const Vect4& source)
{
  v = source;
  return v;
}

Vect4& Vect4_Copy(Vect4& v, const Vect4& source)
{
  return Vect4_Assign(v, source);
}

Vect4& Vect4_Scale(Vect4& out, const Vect4& v, float s)
{
  out = Vect4{s * v.x, s * v.y, s * v.z, s * v.w};
  return out;
}

Vect4& Vect4_Scale(Vect4& out, float s, const Vect4& v)
{
  return Vect4_Scale(out, v, s);
}

Vect4& Vect4_Add_Store(Vect4& v, Vect4& out, const Vect4& b)
{
  v = Vect4{v.x + b.x, v.y + b.y, v.z + b.z, v.w + b.w};
  out = v;
  return out;
}

Vect4& Vect4_Add_Scaled(Vect4& v, float s, const Vect4& d)
{
  v = Vect4{v.x + s * d.x, v.y + s * d.y, v.z + s * d.z, v.w};
  return v;
}

Vect4& Vect4_Cross(Vect4& out, const Vect4& a, const Vect4& b)
{
  // Built whole before storing, so that out may be one of the operands.
  out = Vect4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1.0f};
  return out;
}

float Vect4_Project_Ratio(const Vect4& a, const Vect4& b)
{
  return (a.x * b.x + a.y * b.y + a.z * b.z) / (b.x * b.x + b.y * b.y + b.z * b.z);
}

namespace {

// (x, y, z, 1) · m, divided by w' unless w' is exactly 1. Returns whether it divided; the
// caller decides what w becomes.
bool Point_Transform(const Vect4& v, const Matrix4& m, Vect4& out)
{
  const float* e = m.m;
  const float x = v.x * e[0] + v.y * e[4] + v.z * e[8] + e[12];
  const float y = v.x * e[1] + v.y * e[5] + v.z * e[9] + e[13];
  const float z = v.x * e[2] + v.y * e[6] + v.z * e[10] + e[14];
  const float w = v.x * e[3] + v.y * e[7] + v.z * e[11] + e[15];
  if (w == 1.0f) {
    out.x = x;
    out.y = y;
    out.z = z;
    return false;
  }
  const float inv = 1.0f / w;
  out.x = x * inv;
  out.y = y * inv;
  out.z = z * inv;
  return true;
}

}  // namespace

Vect4& Vect4_Times_Matrix(const Vect4& v, Vect4& out, Matrix4 m)
{
  const float w = v.w;
  Point_Transform(v, m, out);
  out.w = w;
  return out;
}

Vect4& Vect4_Apply_Matrix(Vect4& v, Vect4& out, const Matrix4& m)
{
  Vect4_Times_Matrix(v, v, m);
  out = v;
  return out;
}

Vect4& Vect4_Transform(Vect4& out, const Vect4& v, const Matrix4& m)
{
  const float w = v.w;
  out.w = Point_Transform(v, m, out) ? w : 1.0f;
  return out;
}

// ---- Matrix4 -------------------------------------------------------------------------------

void Matrix4_Identity(Matrix4& m)
{
  for (int i = 0; i < 16; ++i) m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Matrix4_Init(Matrix4& m)
{
  Matrix4_Identity(m);
}

void Matrix4_Set_Row(Matrix4& m, int row, const Vect4& v, float scale)
{
  m.m[4 * row + 0] = scale * v.x;
  m.m[4 * row + 1] = scale * v.y;
  m.m[4 * row + 2] = scale * v.z;
  m.m[4 * row + 3] = 0.0f;
}

Matrix4& Matrix4_Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
  Matrix4 product;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a.m[4 * r + k]) * b.m[4 * k + c];
      product.m[4 * r + c] = static_cast<float>(sum);
    }
  }
  out = product;
  return out;
}

Matrix4& Matrix4_Inverse(const Matrix4& m, Matrix4& out)
{
  // Working copy A and right-hand side B in double: a pixel-to-patient matrix mixes spacings
  // below 1 with translations of hundreds, and the inverse is stored rounded to float anyway.
  double a[4][4];
  double b[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m.m[4 * r + c];
      b[r][c] = (r == c) ? 1.0 : 0.0;
    }
  }
  int order[4] = {0, 1, 2, 3};

  for (int j = 0; j < 4; ++j) {
    // The largest |pivot| among the remaining rows; ties keep the earlier row.
    int best = j;
    for (int i = j + 1; i < 4; ++i) {
      if (std::fabs(a[order[i]][j]) > std::fabs(a[order[best]][j])) best = i;
    }
    std::swap(order[j], order[best]);
    const int p = order[j];
    const double pivot = a[p][j];
    for (int k = j + 1; k < 4; ++k) a[p][k] /= pivot;
    for (int k = 0; k < 4; ++k) b[p][k] /= pivot;
    for (int i = j + 1; i < 4; ++i) {
      const int r = order[i];
      const double factor = a[r][j];
      for (int k = j + 1; k < 4; ++k) a[r][k] -= a[p][k] * factor;
      for (int k = 0; k < 4; ++k) b[r][k] -= factor * b[p][k];
    }
  }

  for (int i = 3; i >= 0; --i) {
    const int r = order[i];
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = i + 1; k < 4; ++k) sum += a[r][k] * b[order[k]][c];
      b[r][c] -= sum;
    }
  }

  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 4; ++c) out.m[4 * i + c] = static_cast<float>(b[order[i]][c]);
  }
  return out;
}

namespace {

// Puts the elementary matrix n into m as the mode asks.
Matrix4& Combine(Matrix4& m, const Matrix4& n, int mode)
{
  if (mode == MATRIX4_SET) {
    m = n;
  } else if (mode == MATRIX4_BEFORE) {
    Matrix4_Multiply(m, n, m);
  } else {
    Matrix4_Multiply(m, m, n);
  }
  return m;
}

// The rotation about one coordinate axis: the two other axes' 2 by 2 block, at rows and
// columns i and j, becomes (c, s; -s, c).
Matrix4& Rotate_Coordinate_Axis(Matrix4& m, float angle, int i, int j, int mode)
{
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  Matrix4 n;
  Matrix4_Identity(n);
  n.m[4 * i + i] = c;
  n.m[4 * i + j] = s;
  n.m[4 * j + i] = -s;
  n.m[4 * j + j] = c;
  return Combine(m, n, mode);
}

}  // namespace

Matrix4& Matrix4_Translate(Matrix4& m, float tx, float ty, float tz, int mode)
{
  Matrix4 n;
  Matrix4_Identity(n);
  n.m[12] = tx;
  n.m[13] = ty;
  n.m[14] = tz;
  return Combine(m, n, mode);
}

Matrix4& Matrix4_Rotate_Axis(Matrix4& m, float angle, Vect4 axis, int mode)
{
  axis.w = 0.0f;
  Vect4 u;
  Vect4_Normalize(axis, u);
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  const float t = 1.0f - c;
  const float x = u.x, y = u.y, z = u.z;
  const Matrix4 n = {{
      t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0.0f,
      t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0.0f,
      t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0.0f,
      0.0f,              0.0f,              0.0f,              1.0f,
  }};
  return Combine(m, n, mode);
}

Matrix4& Matrix_Rotate_X(Matrix4& m, float angle, int mode)
{
  return Rotate_Coordinate_Axis(m, angle, 1, 2, mode);
}

Matrix4& Matrix_Rotate_Y(Matrix4& m, float angle, int mode)
{
  // About y the block runs from z to x: m[8] = s, m[2] = -s.
  return Rotate_Coordinate_Axis(m, angle, 2, 0, mode);
}

Matrix4& Matrix_Rotate_Z(Matrix4& m, float angle, int mode)
{
  return Rotate_Coordinate_Axis(m, angle, 0, 1, mode);
}
