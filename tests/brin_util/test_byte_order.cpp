#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "byte_builder.h"
#include "utility_byte_order.h"
#include "utility_string.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Stored(size_t count)
{
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
  return bytes;
}

// The stored bytes 01 02 03 ... read in each mode, and what the builder writes for the value.
struct Order_Case {
  int mode;
  uint16_t value16;
  uint32_t value32;
  uint64_t value64;
};
const Order_Case Order_Cases[] = {
    {0, 0x0201, 0x04030201u, 0x0807060504030201ull},
    {1, 0x0102, 0x01020304u, 0x0102030405060708ull},
    {2, 0x0102, 0x03040102u, 0x0708050603040102ull},
    {3, 0x0201, 0x02010403u, 0x0201040306050807ull},
};

TEST(ByteOrder, ReadersPlaceTheStoredBytesAsTheModeSays)
{
  const Bytes s = Stored(8);
  for (const Order_Case& c : Order_Cases) {
    SCOPED_TRACE(c.mode);
    Byte_Order_Mode mode = static_cast<Byte_Order_Mode>(c.mode);
    EXPECT_EQ(c.value16, static_cast<uint16_t>(Util_Get_Short(mode, s.data())));
    EXPECT_EQ(c.value32, static_cast<uint32_t>(Util_Get_Long(mode, s.data())));
    float f = Util_Get_Float(mode, s.data());
    double d = Util_Get_Double(mode, s.data());
    uint32_t f_bits;
    uint64_t d_bits;
    std::memcpy(&f_bits, &f, 4);
    std::memcpy(&d_bits, &d, 8);
    EXPECT_EQ(c.value32, f_bits);
    EXPECT_EQ(c.value64, d_bits);
    // Only the two low bits of the mode count.
    EXPECT_EQ(c.value32, static_cast<uint32_t>(Util_Get_Long(static_cast<Byte_Order_Mode>(mode | 0xFC), s.data())));
  }
}

TEST(ByteOrder, ReadersNeedNoAlignment)
{
  Byte_Builder b(Big_Endian);
  b.u8(0, 0xEE).f64(1, -2.5).i32(9, -123456).i16(13, -2);
  EXPECT_EQ(-2.5, Util_Get_Double(1, b.data() + 1));
  EXPECT_EQ(-123456, Util_Get_Long(1, b.data() + 9));
  EXPECT_EQ(-2, Util_Get_Short(1, b.data() + 13));
}

// The fixture builder and the readers are written apart: the builder must give the same
// stored bytes for each mode.
TEST(ByteOrder, BuilderWritesTheSameStoredBytes)
{
  const Bytes s = Stored(8);
  for (const Order_Case& c : Order_Cases) {
    SCOPED_TRACE(c.mode);
    Byte_Order order = static_cast<Byte_Order>(c.mode);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 2), Byte_Builder(order).u16(0, c.value16).vector());
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 4), Byte_Builder(order).u32(0, c.value32).vector());
    EXPECT_EQ(s, Byte_Builder(order).u64(0, c.value64).vector());
  }
}

TEST(ByteOrder, WritersLookAtBitZeroOnly)
{
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    Byte_Order_Mode m = static_cast<Byte_Order_Mode>(mode);
    bool big = mode & 1;
    EXPECT_EQ(big ? Bytes({1, 2}) : Bytes({2, 1}), Bytes(Util_Put_Short(m, 0x0102), Util_Put_Short(m, 0x0102) + 2));
    EXPECT_EQ(big ? Bytes({0xFF, 0xFE}) : Bytes({0xFE, 0xFF}), Bytes(Util_Put_UShort(m, 0xFFFE), Util_Put_UShort(m, 0xFFFE) + 2));
    const unsigned char* l = Util_Put_Long(m, 0x01020304);
    EXPECT_EQ(big ? Bytes({1, 2, 3, 4}) : Bytes({4, 3, 2, 1}), Bytes(l, l + 4));
    // What a writer gives, the reader of the same order gives back.
    Byte_Order_Mode read = big ? 1 : 0;
    EXPECT_EQ(-1.25e-7f, Util_Get_Float(read, Util_Put_Float(m, -1.25e-7f)));
    EXPECT_EQ(6.02214076e23, Util_Get_Double(read, Util_Put_Double(m, 6.02214076e23)));
  }
}

TEST(ByteOrder, EachWriterOwnsOneBuffer)
{
  unsigned char* first = Util_Put_Short(0, 0x1111);
  unsigned char* ushort = Util_Put_UShort(0, 0x2222);
  unsigned char* second = Util_Put_Short(0, 0x3333);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, ushort);
  EXPECT_EQ(0x33, first[0]);
  EXPECT_EQ(0x22, ushort[0]);
  Util_Reset();
  EXPECT_EQ(0, first[0]);
}

// Stored bytes (in the mode given) and the IEEE value they stand for.
struct Float_Case {
  Bytes bytes;
  int mode;
  float value;
};

void Expect_Same_Float(float expected, float actual)
{
  EXPECT_EQ(expected, actual);
  EXPECT_EQ(std::signbit(expected), std::signbit(actual));
}

TEST(ForeignFloats, VaxKnownBytes)
{
  const Float_Case cases[] = {
      {{0x80, 0x40, 0x00, 0x00}, 0, 1.0f},
      {{0x00, 0x00, 0x00, 0x00}, 0, 0.0f},
      {{0xC0, 0x40, 0x00, 0x00}, 0, 1.5f},
      {{0x80, 0xC0, 0x00, 0x00}, 0, -1.0f},           // sign: bit 7 of the second byte
      {{0x00, 0x00, 0x40, 0x80}, 1, 1.0f},            // the same 32-bit word stored big-endian
      {{0x00, 0x01, 0x00, 0x00}, 0, std::ldexp(1.0f, -127)},  // exponent 2: IEEE subnormal
      {{0x80, 0x00, 0x00, 0x00}, 0, std::ldexp(1.0f, -128)},  // exponent 1
      {{0xFF, 0x7F, 0xFF, 0xFF}, 0, std::ldexp(std::numeric_limits<float>::max(), -1)},  // VAX maximum
  };
  for (const Float_Case& c : cases) {
    SCOPED_TRACE(c.value);
    Expect_Same_Float(c.value, Util_Get_VAX_Float(static_cast<Byte_Order_Mode>(c.mode), c.bytes.data()));
  }
  // The fixture builder's own encoder agrees with the known bytes.
  EXPECT_EQ(Bytes({0x80, 0x40, 0x00, 0x00}), Byte_Builder().vax_f(0, 1.0).vector());
  EXPECT_EQ(Bytes({0xC0, 0x40, 0x00, 0x00}), Byte_Builder().vax_f(0, 1.5).vector());
}

TEST(ForeignFloats, IbmKnownBytes)
{
  const Float_Case cases[] = {
      {{0x41, 0x10, 0x00, 0x00}, 1, 1.0f},
      {{0x42, 0x64, 0x00, 0x00}, 1, 100.0f},
      {{0xC1, 0x10, 0x00, 0x00}, 1, -1.0f},
      {{0x00, 0x00, 0x00, 0x00}, 1, 0.0f},
      {{0xC2, 0x76, 0xA0, 0x00}, 1, -118.625f},
      {{0x00, 0x00, 0x64, 0x42}, 0, 100.0f},
      {{0xC5, 0x00, 0x00, 0x00}, 1, -0.0f},                        // fraction 0: zero whatever the exponent
      {{0x60, 0xFF, 0xFF, 0xFF}, 1, std::numeric_limits<float>::max()},  // exactly the largest single
      {{0x61, 0x10, 0x00, 0x00}, 1, HUGE_VALF},                    // 2^128: just beyond it
      {{0x7F, 0xFF, 0xFF, 0xFF}, 1, HUGE_VALF},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 1, -HUGE_VALF},
      {{0x00, 0x10, 0x00, 0x00}, 1, 0.0f},                         // 16^-65 underflows
      {{0x3F, 0x10, 0x00, 0x00}, 1, 1.0f / 256.0f},
  };
  for (const Float_Case& c : cases) {
    SCOPED_TRACE(c.value);
    Expect_Same_Float(c.value, Util_Get_IBM_Float(static_cast<Byte_Order_Mode>(c.mode), c.bytes.data()));
  }
  EXPECT_EQ(Bytes({0x42, 0x64, 0x00, 0x00}), Byte_Builder(Big_Endian).ibm(0, 100.0).vector());
  EXPECT_EQ(Bytes({0xC2, 0x76, 0xA0, 0x00}), Byte_Builder(Big_Endian).ibm(0, -118.625).vector());
}

// Values that both formats hold exactly come back unchanged through the builder in every order.
TEST(ForeignFloats, BuilderValuesReadBackInEveryMode)
{
  const double values[] = {1.0, -118.625, 3.14159274101257324, 1.0e-30, -6.5e30, 0.1f, 65535.0};
  for (int mode = 0; mode < 4; ++mode) {
    for (double value : values) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " value " << value);
      Byte_Builder b(static_cast<Byte_Order>(mode));
      b.vax_f(0, value).ibm(4, value);
      Byte_Order_Mode m = static_cast<Byte_Order_Mode>(mode);
      EXPECT_EQ(static_cast<float>(value), Util_Get_VAX_Float(m, b.data()));
      // IBM keeps 21 to 24 significant bits: compare with the value it holds.
      float ibm = Util_Get_IBM_Float(m, b.data() + 4);
      EXPECT_NEAR(value, ibm, std::fabs(value) * std::ldexp(1.0, -20));
    }
  }
}

// Reals beyond the 32-bit range saturate instead of being undefined; the rest truncate.
TEST(SaturateInt32, TruncatesInsideTheRangeAndSaturatesOutside)
{
  const struct {
    double value;
    int32_t expected;
  } cases[] = {
      {0.0, 0},
      {2.9, 2},
      {-2.9, -2},
      {2147483646.5, 2147483646},
      {2147483647.0, INT32_MAX},
      {1.0e300, INT32_MAX},
      {HUGE_VAL, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-1.0e300, INT32_MIN},
      {-HUGE_VAL, INT32_MIN},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.expected, Util_Saturate_Int32(c.value));
  }
}

}  // namespace
