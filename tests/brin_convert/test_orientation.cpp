// Orientation of records: guessed directions by scan type, normal and patient position, axis
// codes, given vectors, the gantry tilt round trip, axis flips, origin moves, the
// pixel-to-patient matrix and the derived scan type. Expected directions come from the
// patient-position tables; positions and products are computed by the test itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_orientation.h"
#include "utility_message.h"

namespace {

// A new record as the header dispatcher starts from (spacing not set, origin 0).
struct Record {
  Brin_Image* ima;
  Record() : ima(Brin_Image_New(nullptr, "ima")) {}
  ~Record() { Brin_Image_Free_Header(nullptr, ima); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  Brin_Image* operator->() { return ima; }
};

struct V3 {
  float x, y, z;
};

void Expect_Xyz(const Vect4& v, V3 e, float tolerance = 1e-6f)
{
  EXPECT_NEAR(v.x, e.x, tolerance);
  EXPECT_NEAR(v.y, e.y, tolerance);
  EXPECT_NEAR(v.z, e.z, tolerance);
}

V3 Cross(V3 a, V3 b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

int Orient_Record(Record& r)
{
  return Image_Orientation(nullptr, r.ima, &r->g1.dir_h, &r->g1.dir_v, &r->g1.dir_d);
}

struct Guess_Case {
  const char* label;
  uint16_t scan_type;
  V3 normal;  // the record's g1.dir_d before the call (w 0)
  uint8_t rotation;
  uint8_t orientation;
  uint32_t flags;
  V3 h, v;
  bool sets_axis_syst;  // the guess by scan type or normal resets g1.axis_syst
};

constexpr uint8_t HF = 0x10, FF = 0x20;
constexpr uint8_t SUPINE = 1, PRONE = 2, LEFT = 3, RIGHT = 4;

TEST(ImageOrientation, GuessesByScanTypeNormalAndPatientPosition)
{
  const Guess_Case cases[] = {
      {"axial supine HF", SCAN_AXIAL, {0, 0, 0}, SUPINE, HF, 0, {1, 0, 0}, {0, 1, 0}, true},
      {"axial supine FF", SCAN_AXIAL, {0, 0, 0}, SUPINE, FF, 0, {-1, 0, 0}, {0, 1, 0}, true},
      {"axial prone HF", SCAN_AXIAL, {0, 0, 0}, PRONE, HF, 0, {-1, 0, 0}, {0, -1, 0}, true},
      {"axial prone FF", SCAN_AXIAL, {0, 0, 0}, PRONE, FF, 0, {1, 0, 0}, {0, -1, 0}, true},
      {"axial left HF", SCAN_AXIAL, {0, 0, 0}, LEFT, HF, 0, {0, 1, 0}, {-1, 0, 0}, true},
      {"axial right FF", SCAN_AXIAL, {0, 0, 0}, RIGHT, FF, 0, {0, 1, 0}, {1, 0, 0}, true},
      {"axial, feet first but flag 0x800", SCAN_AXIAL, {0, 0, 0}, SUPINE, FF, FLAG_ORIENT_0800,
       {1, 0, 0}, {0, 1, 0}, true},
      {"axial by the normal", 0, {0.1f, 0.1f, -0.9f}, 0, 0, 0, {-1, 0, 0}, {0, 1, 0}, true},
      {"coronal supine", SCAN_CORONAL, {0, 0, 0}, SUPINE, HF, 0, {-1, 0, 0}, {0, 0, -1}, true},
      {"coronal prone", SCAN_CORONAL, {0, 0, 0}, PRONE, FF, 0, {1, 0, 0}, {0, 0, -1}, true},
      {"coronal left HF", SCAN_CORONAL, {0, 0, 0}, LEFT, HF, 0, {0, -1, 0},
       {0, 0, -1}, true},
      {"coronal left FF", SCAN_CORONAL, {0, 0, 0}, LEFT, FF, 0, {0, 1, 0},
       {0, 0, -1}, true},
      {"coronal right HF", SCAN_CORONAL, {0, 0, 0}, RIGHT, HF, 0, {0, 1, 0},
       {0, 0, -1}, true},
      // Coronal wins over the axial bit.
      {"coronal by the normal", SCAN_AXIAL, {0, 0.95f, 0.31f}, SUPINE, HF, 0, {-1, 0, 0},
       {0, 0, -1}, true},
      {"sagittal head first", SCAN_SAGITTAL, {0, 0, 0}, SUPINE, HF, 0, {0, 0, 1}, {0, -1, 0}, true},
      {"sagittal feet first prone", SCAN_SAGITTAL, {0, 0, 0}, PRONE, FF, 0, {0, 0, -1}, {0, -1, 0},
       true},
      {"sagittal left", SCAN_SAGITTAL, {0, 0, 0}, LEFT, HF, 0, {0, 0, 1}, {1, 0, 0}, true},
      {"sagittal right", SCAN_SAGITTAL, {0, 0, 0}, RIGHT, HF, 0, {0, 0, 1}, {-1, 0, 0},
       true},
      {"scout alone", SCAN_SCOUT, {0, 0, 0}, SUPINE, HF, 0, {0, 0, 1}, {0, -1, 0}, true},
      {"sagittal by the normal", 0, {-0.85f, 0, 0.5f}, 0, HF, 0, {0, 0, 1}, {0, -1, 0}, true},
      // Scout with another bit is not the scout-alone case: the axial bit decides.
      {"scout and axial", SCAN_SCOUT | SCAN_AXIAL, {0, 0, 0}, SUPINE, HF, 0, {1, 0, 0}, {0, 1, 0},
       true},
      {"no threshold passed", 0, {0.6f, 0.6f, 0.53f}, PRONE, HF, 0, {1, 0, 0}, {0, 1, 0}, false},
      {"nothing known", SCAN_OBLIQUE, {0, 0, 0}, 0, 0, 0, {1, 0, 0}, {0, 1, 0}, false},
  };
  for (const Guess_Case& c : cases) {
    SCOPED_TRACE(c.label);
    Record r;
    r->scan_type = c.scan_type;
    r->g1.dir_d = Vect4{c.normal.x, c.normal.y, c.normal.z, 0};
    r->g3.patient_rotation = c.rotation;
    r->g3.patient_orientation = c.orientation;
    r->flags = c.flags;
    r->g1.axis_syst = 2;
    r->g1.dir_h.w = 0.25f;  // the assignments leave w alone

    EXPECT_EQ(Orient_Record(r), ORIENTATION_GUESSED);
    Expect_Xyz(r->g1.dir_h, c.h);
    Expect_Xyz(r->g1.dir_v, c.v);
    EXPECT_EQ(r->g1.dir_h.w, 0.25f);
    Expect_Xyz(r->g1.dir_d, Cross(c.h, c.v));  // the normal is recomputed (its w was 0)
    EXPECT_EQ(r->g1.axis_syst, c.sets_axis_syst ? 0 : 2);
  }
}

TEST(ImageOrientation, AxisCodesGiveTheDirections)
{
  const struct {
    const char* label;
    uint8_t row, col;
    V3 h, v;
  } cases[] = {
      {"row +x, column -z", 2, 5, {1, 0, 0}, {0, 0, -1}},
      {"row -y, column +z", 3, 6, {0, -1, 0}, {0, 0, 1}},
      {"row -x, column +y", 1, 4, {-1, 0, 0}, {0, 1, 0}},
      {"high bits are not part of the code", 0x32, 0xF4, {1, 0, 0}, {0, 1, 0}},
      // An unknown code leaves its vector as it was (here still zero).
      {"unknown row code", 7, 4, {0, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Record r;
    r->scan_type = SCAN_CORONAL;  // the codes win over any guess
    r->g1.orient_row = c.row;
    r->g1.orient_col = c.col;
    r->g1.axis_syst = 1;
    EXPECT_EQ(Orient_Record(r), ORIENTATION_GIVEN);
    Expect_Xyz(r->g1.dir_h, c.h);
    Expect_Xyz(r->g1.dir_v, c.v);
    Expect_Xyz(r->g1.dir_d, Cross(c.h, c.v));
    EXPECT_EQ(r->g1.axis_syst, 0);
  }

  // The spelled-out case: row 2, column 5 gives the normal (0, 1, 0).
  Record r;
  r->g1.orient_row = 2;
  r->g1.orient_col = 5;
  Orient_Record(r);
  Expect_Xyz(r->g1.dir_d, {0, 1, 0});
}

TEST(ImageOrientation, GivenVectorsOnlyCompleteTheNormal)
{
  struct {
    const char* label;
    Vect4 normal;
    V3 expected;
  } cases[] = {
      {"zero normal is computed", {0, 0, 0, 0}, {0, 0, 1}},
      {"zero normal marked by w 1 stays zero", {0, 0, 0, 1}, {0, 0, 0}},
      {"given normal stays", {0.1f, 0.2f, 0.3f, 0}, {0.1f, 0.2f, 0.3f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Record r;
    r->g1.dir_h = Vect4{1, 0, 0, 0};
    r->g1.dir_v = Vect4{0, 1, 0, 0};
    r->g1.dir_d = c.normal;
    r->g1.orient_row = 3;  // ignored: the vectors are there
    r->g1.orient_col = 5;
    r->g4.gantry_tilt = 30;  // not applied on this path
    r->g1.axis_syst = 1;
    EXPECT_EQ(Orient_Record(r), ORIENTATION_GIVEN);
    Expect_Xyz(r->g1.dir_h, {1, 0, 0});
    Expect_Xyz(r->g1.dir_v, {0, 1, 0});
    Expect_Xyz(r->g1.dir_d, c.expected);
    EXPECT_EQ(r->g1.axis_syst, 1);
  }
}

TEST(ImageOrientation, DecisionsReadTheRecordWhenCopiesArePassed)
{
  Record r;
  r->g1.dir_d = Vect4{0, 0.95f, 0.31f, 0};  // coronal by the record's normal
  r->g3.patient_rotation = PRONE;
  Vect4 h{0, 0, 0, 0}, v{0, 0, 0, 0}, d{0, 0, 1, 0};
  EXPECT_EQ(Image_Orientation(nullptr, r.ima, &h, &v, &d), ORIENTATION_GUESSED);
  Expect_Xyz(h, {1, 0, 0});
  Expect_Xyz(v, {0, 0, -1});
  Expect_Xyz(d, {0, 1, 0});
  Expect_Xyz(r->g1.dir_d, {0, 0.95f, 0.31f});  // the record's own vectors are left alone
  Expect_Xyz(r->g1.dir_h, {0, 0, 0});

  // A record normal with w 1 keeps the copy's normal as passed.
  r->g1.dir_d.w = 1;
  d = Vect4{0.5f, 0.5f, 0.5f, 0};
  h = v = Vect4{0, 0, 0, 0};
  Image_Orientation(nullptr, r.ima, &h, &v, &d);
  Expect_Xyz(d, {0.5f, 0.5f, 0.5f});
}

TEST(ImageOrientation, TiltRoundTripLeavesTheNormalAlongTheTable)
{
  const float c20 = 0.93969262f, s20 = 0.34202014f;  // cos and sin of 20 degrees
  Record r;
  r->scan_type = SCAN_AXIAL;
  r->g3.patient_rotation = SUPINE;
  r->g3.patient_orientation = HF;
  r->g4.gantry_tilt = 20;
  EXPECT_EQ(Orient_Record(r), ORIENTATION_GUESSED);
  Expect_Xyz(r->g1.dir_h, {1, 0, 0}, 1e-6f);
  Expect_Xyz(r->g1.dir_v, {0, c20, -s20}, 1e-6f);
  Expect_Xyz(r->g1.dir_d, {0, s20, c20}, 1e-6f);  // the normal turns with the plane

  EXPECT_EQ(Image_Header_Orient(nullptr, r.ima), 1);
  Expect_Xyz(r->g1.dir_d, {0, 0, 1}, 1e-6f);
  Expect_Xyz(r->g1.dir_v, {0, c20, -s20}, 1e-6f);  // the column stays tilted

  // A negative tilt turns the other way.
  Record n;
  n->g1.orient_row = 2;
  n->g1.orient_col = 4;
  n->g4.gantry_tilt = -20;
  EXPECT_EQ(Orient_Record(n), ORIENTATION_GIVEN);
  Expect_Xyz(n->g1.dir_v, {0, c20, s20}, 1e-6f);
  Image_Header_Orient(nullptr, n.ima);
  Expect_Xyz(n->g1.dir_d, {0, 0, 1}, 1e-6f);
}

// Unit directions and an origin ready for Image_Header_Orient.
void Set_Axial(Record& r, V3 org)
{
  r->g1.dir_h = Vect4{1, 0, 0, 0};
  r->g1.dir_v = Vect4{0, 1, 0, 0};
  r->g1.org = Vect4{org.x, org.y, org.z, 0};
}

TEST(ImageHeaderOrient, AxisSystemAndFlipsNegateOriginAndDirections)
{
  const struct {
    const char* label;
    uint8_t axis_syst;
    uint32_t flags;
    V3 org, h, v;
  } cases[] = {
      {"none", 0, 0, {1, 2, 3}, {1, 0, 0}, {0, 1, 0}},
      {"axis system 1", 1, 0, {-1, -2, 3}, {-1, 0, 0}, {0, -1, 0}},
      {"axis system 2", 2, 0, {1, -2, -3}, {1, 0, 0}, {0, -1, 0}},
      {"unknown axis system", 3, 0, {1, 2, 3}, {1, 0, 0}, {0, 1, 0}},
      {"flip x", 0, FLAG_NEGATE_X, {-1, 2, 3}, {-1, 0, 0}, {0, 1, 0}},
      {"flip y", 0, FLAG_NEGATE_Y, {1, -2, 3}, {1, 0, 0}, {0, -1, 0}},
      {"flip z", 0, FLAG_NEGATE_Z, {1, 2, -3}, {1, 0, 0}, {0, 1, 0}},
      {"axis system 1, then flip x back", 1, FLAG_NEGATE_X, {1, -2, 3}, {1, 0, 0}, {0, -1, 0}},
      {"all flips", 0, FLAG_NEGATE_X | FLAG_NEGATE_Y | FLAG_NEGATE_Z, {-1, -2, -3}, {-1, 0, 0},
       {0, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Record r;
    Set_Axial(r, {1, 2, 3});
    r->g1.axis_syst = c.axis_syst;
    r->flags = c.flags;
    Image_Header_Orient(nullptr, r.ima);
    Expect_Xyz(r->g1.org, c.org);
    Expect_Xyz(r->g1.dir_h, c.h);
    Expect_Xyz(r->g1.dir_v, c.v);
    Expect_Xyz(r->g1.dir_d, Cross(c.h, c.v));  // always recomputed from the flipped pair
    EXPECT_EQ(r->g1.axis_syst, c.axis_syst);   // left in place
    EXPECT_EQ(r->flags, c.flags);
  }
}

TEST(ImageHeaderOrient, FlipKeepsAnOriginNotSet)
{
  // Negating the marker would turn "not given" into a real position of -1e21.
  Record r;
  Set_Axial(r, {Not_Set_Value, 2, 3});
  r->g1.axis_syst = 1;
  Image_Header_Orient(nullptr, r.ima);
  EXPECT_EQ(r->g1.org.x, Not_Set_Value);
  EXPECT_EQ(r->g1.org.y, -2.0f);
  // An origin not set leaves the translation out of the matrix.
  EXPECT_EQ(r->g1.matrix.m[12], 0.0f);
  EXPECT_EQ(r->g1.matrix.m[13], 0.0f);
  EXPECT_EQ(r->g1.matrix.m[14], 0.0f);
}

struct Move_Case {
  const char* label;
  uint32_t flags;
  uint16_t x, y;
  float spacing_x, spacing_y;
  V3 h, v;
  V3 moved;  // origin after the moves, from (10, 20, 30)
};

TEST(ImageHeaderOrient, OriginMovesToTheFirstPixel)
{
  const float unset = Not_Set_Value;
  const Move_Case cases[] = {
      {"centre horizontal, even width", SLICE_ORG_CENTER_HORIZ, 512, 8, 0.5f, 1, {1, 0, 0},
       {0, 1, 0}, {10 - 127.75f, 20, 30}},
      // The half width is halved as an integer: 511 gives 254.5 spacings, not 255.
      {"centre horizontal, odd width", SLICE_ORG_CENTER_HORIZ, 511, 8, 0.5f, 1, {1, 0, 0},
       {0, 1, 0}, {10 - 127.25f, 20, 30}},
      {"centre horizontal, spacing not set", SLICE_ORG_CENTER_HORIZ, 512, 8, unset, 1, {1, 0, 0},
       {0, 1, 0}, {10, 20, 30}},
      {"centre vertical along a tilted column", SLICE_ORG_CENTER_VERT, 8, 256, 1, 2, {1, 0, 0},
       {0, 0.6f, 0.8f}, {10, 20 - 255 * 0.6f, 30 - 255 * 0.8f}},
      {"bottom", SLICE_ORG_BOT, 8, 100, 1, 1.5f, {1, 0, 0}, {0, -1, 0}, {10, 20 + 99 * 1.5f, 30}},
      {"right along a reversed row", SLICE_ORG_RIGHT, 10, 8, 2, 1, {-1, 0, 0}, {0, 1, 0},
       {10 + 18, 20, 30}},
      {"centre both ways", SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT, 4, 6, 1, 1, {1, 0, 0},
       {0, 1, 0}, {10 - 1.5f, 20 - 2.5f, 30}},
      {"bottom and right", SLICE_ORG_BOT | SLICE_ORG_RIGHT, 10, 20, 1, 1, {1, 0, 0}, {0, 1, 0},
       {10 - 9, 20 - 19, 30}},
      {"vertical spacing not set", SLICE_ORG_BOT, 8, 100, 1, unset, {1, 0, 0}, {0, 1, 0},
       {10, 20, 30}},
      {"no flag", 0, 512, 512, 1, 1, {1, 0, 0}, {0, 1, 0}, {10, 20, 30}},
  };
  for (const Move_Case& c : cases) {
    SCOPED_TRACE(c.label);
    Record r;
    r->flags = c.flags;
    r->x = c.x;
    r->y = c.y;
    r->g1.inc = Vect4{c.spacing_x, c.spacing_y, 1, Not_Set_Value};
    r->g1.dir_h = Vect4{c.h.x, c.h.y, c.h.z, 0};
    r->g1.dir_v = Vect4{c.v.x, c.v.y, c.v.z, 0};
    r->g1.org = Vect4{10, 20, 30, 0};
    // Three per-frame positions on a record of one frame: the vector's own count is walked.
    ASSERT_EQ(
        Brin_Image_Alloc_Vector(nullptr, &r->g1.org_vect, &r->g1.org_vect_len, 3, "org_vect"), 1);
    for (uint32_t i = 0; i < 3; ++i) r->g1.org_vect[i] = Vect4{10, 20, 30.0f + i, 0};

    Image_Header_Orient(nullptr, r.ima);
    Expect_Xyz(r->g1.org, c.moved, 1e-4f);
    for (uint32_t i = 0; i < 3; ++i) {
      Expect_Xyz(r->g1.org_vect[i], {c.moved.x, c.moved.y, c.moved.z + i}, 1e-4f);
    }
  }
}

// Keeps the trace lines (levels up to 15) from here on.
void Capture_Traces()
{
  Capture_Start();
  TRACE_MODE = 5;
}

TEST(ImageOrientation, TracesTheDirections)
{
  // A coronal or sagittal guess traces the pair once more before finishing; an axial one not.
  const struct {
    uint16_t scan_type;
    std::vector<std::string> expected;
  } cases[] = {
      {SCAN_CORONAL,
       {"in Image_Orientation()", "--> H: -1.00 0.00 0.00 ", "--> V: 0.00 0.00 -1.00 ",
        "--> H: -1.00 0.00 0.00 ", "--> V: 0.00 0.00 -1.00 "}},
      {SCAN_AXIAL, {"in Image_Orientation()", "--> H: 1.00 0.00 0.00 ", "--> V: 0.00 1.00 0.00 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scan_type);
    Record r;
    r->scan_type = c.scan_type;
    r->g3.patient_orientation = HF;
    Capture_Traces();
    Orient_Record(r);
    EXPECT_EQ(Captured_Texts(), c.expected);
  }
}

TEST(ImageHeaderOrient, OriginMoveTracesBeforeAndAfter)
{
  Record r;
  Set_Axial(r, {0, 0, 0});
  r->flags = SLICE_ORG_CENTER_HORIZ;
  r->x = 512;
  r->g1.inc = Vect4{0.5f, 0.5f, 1, 0};
  Capture_Traces();
  Image_Header_Orient(nullptr, r.ima);

  const std::vector<std::string> expected = {
      "in Image_Header_Orient()",
      "SLICE_ORG_CENTER_HORIZ from: 0.000000 0.000000 0.000000",
      "SLICE_ORG_CENTER_HORIZ to  : -127.750000 0.000000 0.000000",
  };
  EXPECT_EQ(Captured_Texts(), expected);
}

// The test's own pixel position: org + i·sx·H + j·sy·V + k·sz·N.
V3 Pixel_Position(const Brin_Image* ima, float i, float j, float k, float sx, float sy, float sz)
{
  const Brin_Image_G1& g = ima->g1;
  return {g.org.x + i * sx * g.dir_h.x + j * sy * g.dir_v.x + k * sz * g.dir_d.x,
          g.org.y + i * sx * g.dir_h.y + j * sy * g.dir_v.y + k * sz * g.dir_d.y,
          g.org.z + i * sx * g.dir_h.z + j * sy * g.dir_v.z + k * sz * g.dir_d.z};
}

// Applies m to (i, j, k, 1) with the test's own arithmetic.
V3 Apply(const Matrix4& m, float i, float j, float k)
{
  const float* e = m.m;
  return {i * e[0] + j * e[4] + k * e[8] + e[12], i * e[1] + j * e[5] + k * e[9] + e[13],
          i * e[2] + j * e[6] + k * e[10] + e[14]};
}

TEST(ImageHeaderOrient, MatrixMapsPixelsToPatientAndBack)
{
  const float unset = Not_Set_Value;
  const struct {
    const char* label;
    Vect4 inc;
    float sx, sy, sz;  // the scales the matrix must use
  } cases[] = {
      {"spacing set", {0.48828f, 0.5f, 5, unset}, 0.48828f, 0.5f, 5},
      {"one spacing not set: unscaled", {0.48828f, unset, 5, 0}, 1, 1, 1},
      // A zero spacing would make the matrix singular: it counts as not given.
      {"zero slice spacing: unscaled", {0.48828f, 0.5f, 0, 0}, 1, 1, 1},
      {"NaN spacing: unscaled", {std::nanf(""), 0.5f, 5, 0}, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Record r;
    // An oblique plane: row along (0.8, 0.6, 0), column along z.
    r->g1.dir_h = Vect4{0.8f, 0.6f, 0, 0};
    r->g1.dir_v = Vect4{0, 0, -1, 0};
    r->g1.org = Vect4{-125, 40.5f, 812.25f, 0};
    r->g1.inc = c.inc;
    Image_Header_Orient(nullptr, r.ima);
    const Matrix4& m = r->g1.matrix;

    EXPECT_EQ(m.m[3], 0.0f);
    EXPECT_EQ(m.m[7], 0.0f);
    EXPECT_EQ(m.m[11], 0.0f);
    EXPECT_EQ(m.m[15], 1.0f);
    const float pixels[][3] = {{0, 0, 0}, {511, 0, 0}, {0, 511, 0}, {17, 300, 4}};
    for (const auto& p : pixels) {
      const V3 got = Apply(m, p[0], p[1], p[2]);
      const V3 want = Pixel_Position(r.ima, p[0], p[1], p[2], c.sx, c.sy, c.sz);
      EXPECT_NEAR(got.x, want.x, 1e-3f);
      EXPECT_NEAR(got.y, want.y, 1e-3f);
      EXPECT_NEAR(got.z, want.z, 1e-3f);
      // And the inverse brings the position back to the pixel.
      const V3 back = Apply(r->g1.matrix_inv, got.x, got.y, got.z);
      EXPECT_NEAR(back.x, p[0], 2e-3f);
      EXPECT_NEAR(back.y, p[1], 2e-3f);
      EXPECT_NEAR(back.z, p[2], 2e-3f);
    }
  }
}

TEST(ImageHeaderOrient, PositionAlongTheNormal)
{
  Record r;
  r->g1.dir_h = Vect4{0, 1, 0, 0};
  r->g1.dir_v = Vect4{0, 0, -1, 0};  // normal (-1, 0, 0)
  r->g1.org = Vect4{12.5f, -3, 7, 0};
  Image_Header_Orient(nullptr, r.ima);
  EXPECT_FLOAT_EQ(r->g1.pos_d, -12.5f);

  // Zero directions give a zero normal and no finite position.
  Record z;
  z->g1.org = Vect4{1, 2, 3, 0};
  Image_Header_Orient(nullptr, z.ima);
  EXPECT_FALSE(std::isfinite(z->g1.pos_d));
}

TEST(ImageHeaderOrient, ScanTypeFromTheNormalForCtAndMr)
{
  const float r2 = 0.70710678f;
  const struct {
    const char* label;
    uint16_t modality;
    uint16_t scan_type;
    V3 h, v;  // the normal is h × v
    uint16_t expected;
  } cases[] = {
      {"CT axial", BRIN_MODALITY('C', 'T'), 0, {1, 0, 0}, {0, 1, 0}, SCAN_AXIAL},
      {"CT coronal", BRIN_MODALITY('C', 'T'), 0, {1, 0, 0}, {0, 0, -1}, SCAN_CORONAL | SCAN_SCOUT},
      {"CT sagittal", BRIN_MODALITY('C', 'T'), 0, {0, 1, 0}, {0, 0, 1}, SCAN_SAGITTAL | SCAN_SCOUT},
      {"CT oblique", BRIN_MODALITY('C', 'T'), 0, {1, 0, 0}, {0, r2, -r2}, SCAN_OBLIQUE},
      {"MR sagittal, normal (0.95, 0, 0.31)", BRIN_MODALITY('M', 'R'), 0, {0, 1, 0},
       {-0.31f, 0, 0.95f}, SCAN_SAGITTAL},
      {"MR coronal", BRIN_MODALITY('M', 'R'), 0, {1, 0, 0}, {0, 0, -1}, SCAN_CORONAL},
      {"MR axial", BRIN_MODALITY('M', 'R'), 0, {1, 0, 0}, {0, 1, 0}, SCAN_AXIAL},
      {"MR oblique", BRIN_MODALITY('M', 'R'), 0, {1, 0, 0}, {0, r2, -r2}, SCAN_OBLIQUE},
      {"US keeps 0", BRIN_MODALITY('U', 'S'), 0, {1, 0, 0}, {0, 1, 0}, 0},
      {"CT with a scan type keeps it", BRIN_MODALITY('C', 'T'), SCAN_CORONAL, {1, 0, 0}, {0, 1, 0},
       SCAN_CORONAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Record r;
    r->modality = c.modality;
    r->scan_type = c.scan_type;
    r->g1.dir_h = Vect4{c.h.x, c.h.y, c.h.z, 0};
    r->g1.dir_v = Vect4{c.v.x, c.v.y, c.v.z, 0};
    EXPECT_EQ(Image_Header_Orient(nullptr, r.ima), 1);
    EXPECT_EQ(r->scan_type, c.expected);
  }
}

}  // namespace
