// Pixel access for every pixel kind, grey levels, physical values and the checksum.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_builder.h"
#include "conv_header_copy.h"
#include "conv_pixel.h"

namespace {

// A record of x by y pixels, one slice, whose buffer holds bytes.
Brin_Image* Record_With(uint8_t pix_type, uint16_t x, uint16_t y, const Byte_Builder& bytes)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ima->x = x;
  ima->y = y;
  ima->g2.pix_type = pix_type;
  void* buffer = malloc(bytes.size());
  memcpy(buffer, bytes.data(), bytes.size());
  Brin_Image_Set_Data(ima, buffer, bytes.size());
  return ima;
}

struct Pixel_Case {
  const char* what;
  uint8_t pix_type;
  uint8_t high_bit, size;  // pix_high_bit, pix_size
  Byte_Builder bytes;      // the element of pixel (1, 0); pixel (0, 0) is zero
  int32_t expected;
};

Byte_Builder Element(size_t size, std::initializer_list<uint8_t> bytes)
{
  Byte_Builder b;
  b.u8(2 * size - 1, 0);  // room for two elements
  size_t offset = size;
  for (uint8_t byte : bytes)
    b.u8(offset++, byte);
  return b;
}

Byte_Builder Float_Element(float value, Byte_Order order)
{
  Byte_Builder b(order);
  b.u32(4, 0).f32(4, value);
  return b;
}

TEST(PixelAccess, EveryKindDecodesItsElement)
{
  Byte_Builder ibm(Big_Endian);
  ibm.u32(4, 0).ibm(4, -12.5);
  Byte_Builder vax;
  vax.u32(4, 0).vax_f(4, 300.75, Little_Endian);
  Byte_Builder dbl(Big_Endian);
  dbl.u32(12, 0).f64(8, 1234.9);
  const Pixel_Case cases[] = {
      {"u8", 2, 0, 0, Element(1, {0xFE}), 254},
      {"s8", 3, 0, 0, Element(1, {0xFE}), -2},
      {"histo 8", 178, 0, 0, Element(1, {0x80}), 128},
      {"u16 12 of 16 bits", 4, 11, 12, Element(2, {0x34, 0xF2}), 0x234},
      {"u16 shifted down", 4, 15, 12, Element(2, {0x30, 0x12}), 0x123},
      {"s16 sign from bit 11", 5, 11, 12, Element(2, {0xFF, 0x0F}), -1},
      {"s16 lowest", 5, 15, 16, Element(2, {0x00, 0x80}), -32768},
      // Unsigned 32-bit samples are their values up to 2^31 - 1 and that value above (an earlier
      // form of this table had every sample halved: 0x40000001 here).
      {"u32", 8, 0, 0, Element(4, {0x02, 0, 0, 0x70}), 0x70000002},
      {"u32 from 2^31 on", 8, 0, 0, Element(4, {0x02, 0, 0, 0x80}), 0x7FFFFFFF},
      {"s32", 9, 0, 0, Element(4, {0xFF, 0xFF, 0xFF, 0xFF}), -1},
      {"histo 16 unmasked", 180, 3, 4, Element(2, {0xFF, 0xFF}), 65535},
      {"ieee", 25, 0, 0, Float_Element(-7.9f, Big_Endian), -7},
      {"ibm", 26, 0, 0, ibm, -12},
      {"vax", 28, 0, 0, vax, 300},
      {"double", 32, 0, 0, dbl, 1234},
      {"rgb 8", 130, 0, 0, Element(3, {1, 2, 3}), static_cast<int32_t>(0xFF030201u)},
      {"rgb 16", 132, 0, 0, Element(6, {9, 1, 9, 2, 9, 3}), static_cast<int32_t>(0xFF030201u)},
      {"rgb 32", 136, 0, 0, Element(12, {9, 9, 9, 1, 9, 9, 9, 2, 9, 9, 9, 3}),
       static_cast<int32_t>(0xFF030201u)},
      {"rgba 8", 194, 0, 0, Element(4, {1, 2, 3, 4}), 0x04030201},
      {"rgba 16", 196, 0, 0, Element(8, {0, 1, 0, 2, 0, 3, 0, 4}), 0x04030201},
      {"rgba 32", 200, 0, 0, Element(16, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}),
       0x04030201},
  };
  for (const Pixel_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Brin_Image* ima = Record_With(c.pix_type, 2, 1, c.bytes);
    ima->g2.pix_high_bit = c.high_bit;
    ima->g2.pix_size = c.size;
    ima->g2.pix_swap = (c.pix_type == 25 || c.pix_type == 26 || c.pix_type == 32) ? 1 : 0;
    ima->g2.float_scale = 1.0f;
    EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 1, 0, 0, 0), c.expected);
    // Outside the image: the fill value, for every kind.
    EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 2, 0, 0, 0), -32769);
    EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, -1, 0, 0, 0), -32769);
    EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 0, 0, 0, 1), -32769);
    Brin_Image_Free_Header(nullptr, ima);
  }
}

TEST(PixelAccess, FillAndBoundsAreHonoured)
{
  EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, nullptr, 0, 0, 0, 0), 0);
  Byte_Builder b;
  b.u16(0, 100).u16(2, 7);
  Brin_Image* ima = Record_With(4, 2, 1, b);
  ima->g2.pix_high_bit = 15;
  ima->g2.pix_size = 16;
  ima->g2.pix_fill = 100;
  EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 0, 0, 0, 0), 100);
  EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 1, 0, 0, 0), 7);
  // A header that claims more pixels than the buffer holds: the missing ones read as fill.
  ima->y = 2;
  EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 0, 1, 0, 0), 100);
  // Shift counts from a bad header stay inside the value.
  ima->g2.pix_high_bit = 200;
  ima->g2.pix_size = 0;
  EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 1, 0, 0, 0), 0);
  ima->g2.pix_type = 99;
  EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 1, 0, 0, 0), 100);
  Brin_Image_Free_Data(nullptr, ima);
  EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 0, 0, 0, 0), 0);
  Brin_Image_Free_Header(nullptr, ima);
}

TEST(PixelAccess, FloatPixelsAreMappedThenTruncated)
{
  Byte_Builder b;
  b.f32(0, 2.5f).f32(4, 1.0e30f);
  Brin_Image* ima = Record_With(25, 2, 1, b);
  ima->g2.float_offset = 0.5f;
  ima->g2.float_scale = -10.0f;
  EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 0, 0, 0, 0), -20);
  EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, 1, 0, 0, 0), INT32_MIN);  // saturated
  Brin_Image_Free_Header(nullptr, ima);
}

TEST(PixelAccess, GreyLevels)
{
  struct Grey_Case {
    int32_t value;
    uint8_t pix_type;
    int32_t high, low, expected;
  };
  const Grey_Case cases[] = {
      {0x1FF, 2, 0, 0, 0xFF},
      {-128, 3, 0, 0, 0},
      {0x12345, 4, 0, 0, 0x2345},
      {-32768, 5, 0, 0, 0},
      {0x7FFF, 5, 0, 0, 65535},
      {0x10000, 8, 0, 0, 32769},
      {-65536, 9, 0, 0, -1},
      {128000 + 100, 9, 128000 + 100, 100, 64000},  // (high - low) / 64000 = 2
      {-100, 8, 64000, -64000, 31950},  // unsigned outer division: 63900 / 2
      {150, 9, 200, 100, 32000},  // narrow range: spread instead of a zero divisor
      {150, 9, 100, 100, 0},  // high = low: an empty range
      {0x00FF0000, 130, 0, 0, 29},  // blue 255 only
      {0x000000FF, 194, 0, 0, 76},  // red 255 only
  };
  for (const Grey_Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " type " << int(c.pix_type));
    EXPECT_EQ(Brin_Image_Pixel_Grey(c.value, c.pix_type, c.high, c.low), c.expected);
  }
}

TEST(PixelAccess, PhysicalValues)
{
  EXPECT_FLOAT_EQ(Brin_Image_Pixel_Float(100, 4, -1024.0f, 2.0f), -824.0f);
  EXPECT_FLOAT_EQ(Brin_Image_Pixel_Float(0, 5, 0.0f, 1.0f), 0.000001f);
  // Colour values go through their grey level first.
  EXPECT_FLOAT_EQ(Brin_Image_Pixel_Float(0x000000FF, 130, 0.0f, 1.0f), 76.000001f);
}

TEST(PixelAccess, ChecksumWrapsOverEveryPixel)
{
  Byte_Builder b;
  for (size_t i = 0; i < 8; ++i)
    b.u32(4 * i, 0xFFFFFFFFu);
  Brin_Image* ima = Record_With(9, 2, 2, b);
  ima->z = 2;
  EXPECT_EQ(Brin_Image_Checksum(ima), static_cast<uint32_t>(-8));
  ima->t = 2;  // frames beyond the buffer read as fill
  EXPECT_EQ(Brin_Image_Checksum(ima), static_cast<uint32_t>(-8) + 8u * static_cast<uint32_t>(-32769));
  // A header announcing 2^64 pixels over a buffer of 8: the same sum, at once.
  ima->x = ima->y = ima->z = ima->t = 65535;
  uint64_t total = 65535ull * 65535 * 65535 * 65535;
  EXPECT_EQ(Brin_Image_Checksum(ima),
            static_cast<uint32_t>(-8) + static_cast<uint32_t>((total - 8) * 0xFFFF7FFFull));
  Brin_Image_Free_Data(nullptr, ima);
  EXPECT_EQ(Brin_Image_Checksum(ima), 0u);
  EXPECT_EQ(Brin_Image_Checksum(nullptr), 0u);
  Brin_Image_Free_Header(nullptr, ima);
}

}  // namespace
