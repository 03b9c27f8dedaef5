// Vect4 and Matrix4: inverse with pivoting, products, rotations, combining modes and point
// transforms. Expected values are worked out by hand or by the test's own double-precision
// product, never by the code under test.
#include <gtest/gtest.h>

#include <cmath>

#include "conv_matrix.h"

namespace {

constexpr float kPi = 3.14159265358979f;

Matrix4 Rows(const float (&m)[16])
{
  Matrix4 out;
  for (int i = 0; i < 16; ++i) out.m[i] = m[i];
  return out;
}

Matrix4 Identity()
{
  Matrix4 m;
  Matrix4_Identity(m);
  return m;
}

// The test's own product, in double, to check A · A⁻¹ without the code under test.
void Expect_Product_Is_Identity(const Matrix4& a, const Matrix4& b, double tolerance)
{
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a.m[4 * r + k]) * b.m[4 * k + c];
      EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, tolerance) << "element " << r << "," << c;
    }
  }
}

void Expect_Matrix_Near(const Matrix4& actual, const Matrix4& expected, float tolerance)
{
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
  }
}

void Expect_Vect_Near(const Vect4& v, float x, float y, float z, float w, float tolerance = 1e-6f)
{
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
  EXPECT_NEAR(v.w, w, tolerance);
}

bool All_Finite(const Matrix4& m)
{
  for (float e : m.m) {
    if (!std::isfinite(e)) return false;
  }
  return true;
}

struct Inverse_Case {
  const char* label;
  float m[16];
  bool check_expected;
  float expected[16];
};

TEST(Matrix4Inverse, ProductWithTheMatrixIsTheIdentity)
{
  const Inverse_Case cases[] = {
      {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true,
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, true,
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}},
      // A zero on the diagonal: the first column's pivot must come from row 1.
      {"permutation", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true,
       {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      // A small leading pivot that is not zero: only a row swap keeps it accurate.
      {"small pivot", {1e-6f, 1, 0, 0, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, false, {}},
      // Scaled pixel-to-patient matrix with a far origin, as records carry it.
      {"pixel to patient",
       {0.48828f, 0, 0, 0, 0, 0.48828f, 0, 0, 0, 0, 5, 0, -125, -140.5f, 812.25f, 1}, false, {}},
      // Dense with mixed signs (determinant -142).
      {"dense", {2, -1, 0, 3, 1, 3, -2, 0, 0, 4, 1, -1, 5, 0, 2, 1}, false, {}},
      // Projective column set (determinant -1).
      {"projective", {1, 0, 0, 0.5f, 0, 2, 0, 0, 0, 0, 1, 0.25f, 3, 0, 0, 1}, false, {}},
  };
  for (const Inverse_Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Matrix4 m = Rows(c.m);
    Matrix4 inverse;
    Matrix4& returned = Matrix4_Inverse(m, inverse);
    EXPECT_EQ(&returned, &inverse);
    Expect_Matrix_Near(m, Rows(c.m), 0.0f);  // the source is left as it was
    Expect_Product_Is_Identity(m, inverse, 1e-4);
    Expect_Product_Is_Identity(inverse, m, 1e-4);
    if (c.check_expected) Expect_Matrix_Near(inverse, Rows(c.expected), 1e-6f);
  }
}

TEST(Matrix4Inverse, SingularMatrixIsNotDetected)
{
  // First column zero: the zero pivot divides, and the result is not finite.
  const Matrix4 m = Rows({0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 2, 3, 1});
  Matrix4 inverse;
  Matrix4_Inverse(m, inverse);
  EXPECT_FALSE(All_Finite(inverse));
}

TEST(Matrix4SetRow, ScaledVectorWithZeroLastColumnOtherRowsKept)
{
  Matrix4 m = Identity();
  m.m[7] = 5.0f;
  const Vect4 v = {1.0f, -2.0f, 0.5f, 9.0f};
  Matrix4_Set_Row(m, 1, v, 3.0f);
  const float expected[16] = {1, 0, 0, 0, 3, -6, 1.5f, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], expected[i]) << "element " << i;
}

TEST(Matrix4Multiply, RowTimesColumnAndOperandOrder)
{
  const Matrix4 a = Rows({1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 0, 0, 0, 1});
  const Matrix4 b = Rows({2, 0, 0, 0, 1, 1, 0, 0, 0, 5, 1, 0, 1, 2, 3, 1});
  // Worked by hand: row r of A times column c of B.
  const Matrix4 ab = Rows({4, 2, 0, 0, 1, 16, 3, 0, 8, 5, 1, 0, 1, 2, 3, 1});
  Matrix4 out;
  Expect_Matrix_Near(Matrix4_Multiply(out, a, b), ab, 0.0f);

  // The output may be one of the operands.
  Matrix4 in_place = a;
  Matrix4_Multiply(in_place, in_place, b);
  Expect_Matrix_Near(in_place, ab, 0.0f);

  // p · (A · B) applies A first: (1, 0, 0) · A = (1, 2, 0), then · B = (5, 4, 3).
  Vect4 p{1, 0, 0, 1};
  Vect4 q;
  Vect4_Transform(q, p, ab);
  Expect_Vect_Near(q, 5, 4, 3, 1);
}

struct Rotation_Case {
  const char* label;
  Matrix4& (*rotate)(Matrix4&, float, int);
  Vect4 point;
  Vect4 expected;
};

TEST(Matrix4Rotate, QuarterTurnsAreCounterClockwise)
{
  const Rotation_Case cases[] = {
      {"z: x to y", Matrix_Rotate_Z, {1, 0, 0, 1}, {0, 1, 0, 1}},
      {"z: y to -x", Matrix_Rotate_Z, {0, 1, 0, 1}, {-1, 0, 0, 1}},
      {"x: y to z", Matrix_Rotate_X, {0, 1, 0, 1}, {0, 0, 1, 1}},
      {"x: z to -y", Matrix_Rotate_X, {0, 0, 1, 1}, {0, -1, 0, 1}},
      {"y: z to x", Matrix_Rotate_Y, {0, 0, 1, 1}, {1, 0, 0, 1}},
      {"y: x to -z", Matrix_Rotate_Y, {1, 0, 0, 1}, {0, 0, -1, 1}},
  };
  for (const Rotation_Case& c : cases) {
    SCOPED_TRACE(c.label);
    Matrix4 m = Rows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});  // mode 0 replaces it all
    c.rotate(m, kPi / 2, MATRIX4_SET);
    Vect4 out;
    Vect4_Transform(out, c.point, m);
    Expect_Vect_Near(out, c.expected.x, c.expected.y, c.expected.z, c.expected.w);
  }
}

TEST(Matrix4Rotate, AxisRotationMatchesTheCoordinateRotations)
{
  const float angle = 0.7f;
  struct Axis_Case {
    Vect4 axis;
    Matrix4& (*rotate)(Matrix4&, float, int);
  } cases[] = {
      {{0, 0, 1, 0}, Matrix_Rotate_Z},
      {{0, 0, 4, 7}, Matrix_Rotate_Z},  // normalised, w ignored
      {{3, 0, 0, 0}, Matrix_Rotate_X},
      {{0, 0.5f, 0, 0}, Matrix_Rotate_Y},
  };
  for (const Axis_Case& c : cases) {
    Matrix4 by_axis = Identity();
    Matrix4_Rotate_Axis(by_axis, angle, c.axis, MATRIX4_SET);
    Matrix4 by_coordinate = Identity();
    c.rotate(by_coordinate, angle, MATRIX4_SET);
    Expect_Matrix_Near(by_axis, by_coordinate, 1e-6f);
  }

  // A third of a turn about (1, 1, 1) carries x to y, y to z and z to x.
  Matrix4 m = Identity();
  Matrix4_Rotate_Axis(m, 2 * kPi / 3, Vect4{1, 1, 1, 0}, MATRIX4_SET);
  Vect4 out;
  Vect4_Transform(out, Vect4{1, 0, 0, 1}, m);
  Expect_Vect_Near(out, 0, 1, 0, 1, 1e-5f);
  Vect4_Transform(out, Vect4{0, 0, 1, 1}, m);
  Expect_Vect_Near(out, 1, 0, 0, 1, 1e-5f);
}

TEST(Matrix4Combine, ModesChooseWhichActsFirst)
{
  // Rotation of a quarter turn about z, then a translation by (5, 0, 0) combined in each mode;
  // the point (1, 0, 0) shows the order.
  const struct {
    int mode;
    Vect4 expected;
  } cases[] = {
      {MATRIX4_SET, {6, 0, 0, 1}},     // the rotation is replaced
      {MATRIX4_BEFORE, {0, 6, 0, 1}},  // translate first, then rotate
      {MATRIX4_AFTER, {5, 1, 0, 1}},   // rotate first, then translate
      {7, {5, 1, 0, 1}},               // any other value acts as 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Matrix4 m = Identity();
    Matrix_Rotate_Z(m, kPi / 2, MATRIX4_SET);
    Matrix4_Translate(m, 5, 0, 0, c.mode);
    Vect4 out;
    Vect4_Transform(out, Vect4{1, 0, 0, 1}, m);
    Expect_Vect_Near(out, c.expected.x, c.expected.y, c.expected.z, c.expected.w, 1e-6f);
  }

  // Rotations combine the same way: a quarter turn about x after one about z carries x to z.
  Matrix4 m = Identity();
  Matrix_Rotate_Z(m, kPi / 2, MATRIX4_SET);
  Matrix_Rotate_X(m, kPi / 2, MATRIX4_AFTER);
  Vect4 out;
  Vect4_Transform(out, Vect4{1, 0, 0, 1}, m);
  Expect_Vect_Near(out, 0, 0, 1, 1);
}

TEST(Vect4Transform, WeightOfTheResult)
{
  const Matrix4 identity = Identity();
  // w' = 1: no division; Transform sets w 1, Times_Matrix keeps v's w.
  Vect4 out{7, 7, 7, 7};
  Vect4_Transform(out, Vect4{1, 2, 3, 0}, identity);
  Expect_Vect_Near(out, 1, 2, 3, 1, 0.0f);
  Vect4_Times_Matrix(Vect4{1, 2, 3, 0}, out, identity);
  Expect_Vect_Near(out, 1, 2, 3, 0, 0.0f);

  // m15 = 2: w' = 2 divides x, y, z; Transform then keeps v's w.
  Matrix4 halve = identity;
  halve.m[15] = 2;
  Vect4_Transform(out, Vect4{2, 4, 6, 5}, halve);
  Expect_Vect_Near(out, 1, 2, 3, 5, 0.0f);

  // m15 = 0 and m3 = 1: (1, 0, 0) gives w' = 1 and no division, the origin w' = 0.
  Matrix4 projective = identity;
  projective.m[15] = 0;
  projective.m[3] = 1;
  Vect4_Transform(out, Vect4{1, 0, 0, 1}, projective);
  Expect_Vect_Near(out, 1, 0, 0, 1, 0.0f);
  Vect4_Transform(out, Vect4{0, 0, 0, 1}, projective);
  EXPECT_FALSE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));

  // Apply_Matrix changes the vector itself, keeps its w and copies it out.
  Matrix4 move = identity;
  Matrix4_Translate(move, 1, -1, 2, MATRIX4_SET);
  Vect4 v{1, 1, 1, 0.5f};
  Vect4 copy;
  Vect4_Apply_Matrix(v, copy, move);
  Expect_Vect_Near(v, 2, 0, 3, 0.5f, 0.0f);
  Expect_Vect_Near(copy, 2, 0, 3, 0.5f, 0.0f);
}

TEST(Vect4, LengthNormalizeProjectCrossScaleAdd)
{
  EXPECT_FLOAT_EQ(Vect4_Length(Vect4{3, 4, 12, 99}), 13.0f);  // w not counted

  Vect4 out;
  Expect_Vect_Near(Vect4_Normalize(Vect4{3, 4, 0, 1}, out), 0.6f, 0.8f, 0, 0.2f);
  Expect_Vect_Near(Vect4_Normalize(Vect4{0, 0, 0, 5}, out), 0, 0, 0, 0, 0.0f);

  EXPECT_FLOAT_EQ(Vect4_Project_Ratio(Vect4{2, 2, 0, 0}, Vect4{1, 0, 0, 0}), 2.0f);
  EXPECT_FLOAT_EQ(Vect4_Project_Ratio(Vect4{3, 0, 4, 0}, Vect4{0, 0, 2, 9}), 2.0f);
  EXPECT_FALSE(std::isfinite(Vect4_Project_Ratio(Vect4{2, 2, 0, 0}, Vect4{0, 0, 0, 1})));

  Expect_Vect_Near(Vect4_Cross(out, Vect4{1, 0, 0, 0}, Vect4{0, 1, 0, 0}), 0, 0, 1, 1, 0.0f);
  Vect4 a{1, 2, 3, 0};
  Vect4_Cross(a, a, Vect4{4, 5, 6, 0});  // result into an operand
  Expect_Vect_Near(a, -3, 6, -3, 1, 0.0f);

  Expect_Vect_Near(Vect4_Scale(out, Vect4{1, -2, 3, 4}, 2.0f), 2, -4, 6, 8, 0.0f);
  Expect_Vect_Near(Vect4_Scale(out, 0.5f, Vect4{1, -2, 3, 4}), 0.5f, -1, 1.5f, 2, 0.0f);

  Vect4 v{1, 2, 3, 4};
  Vect4_Add_Store(v, out, Vect4{10, 20, 30, 40});
  Expect_Vect_Near(v, 11, 22, 33, 44, 0.0f);
  Expect_Vect_Near(out, 11, 22, 33, 44, 0.0f);
  Vect4_Add_Scaled(v, 2.0f, Vect4{1, -1, 0.5f, 9});  // w stays
  Expect_Vect_Near(v, 13, 20, 34, 44, 0.0f);

  Vect4_Copy(out, Vect4{5, 6, 7, 8});
  Expect_Vect_Near(out, 5, 6, 7, 8, 0.0f);
}

}  // namespace
