// Pixel access for every pixel kind: one value, its grey level, its physical value, and the
// checksum of a whole image. Every element index is checked against the buffer's size.
#include "conv_pixel.h"

#include <cstring>

#include "utility_byte_order.h"

namespace {

// Turns the stored bytes of a pixel into a signed 32-bit value, and that value into a grey level
// or a physical value. Brin_Image_Get_Pixel checks the coordinates and the buffer size, then
// passes the element's address to Brin_Image_Element_Value, which picks the decoding by pix_type.
// The grey and physical conversions work on the decoded value, not on the stored bytes, so they
// need the pix_type it was decoded with. The checksum reads through Brin_Image_Get_Pixel and so
// sums decoded values. The record is only read.
bool Is_Colour(uint8_t pix_type)
{
  switch (pix_type) {
    case PIX_RGB_8:
    case PIX_RGB_16:
    case PIX_RGB_32:
    case PIX_RGBA_8:
    case PIX_RGBA_16:
    case PIX_RGBA_32:
      return true;
    default:
      return false;
  }
}

// Shift counts come from the header: keep them inside the width of the value.
int Clamp_Shift(int count)
{
  return count < 0 ? 0 : (count > 31 ? 31 : count);
}

// Bit 31 has its own case because a shift by 32 is undefined; high_bit 11 gives 0xFFF.
uint32_t Low_Bits_Mask(int high_bit)
{
  return high_bit >= 31 ? 0xFFFFFFFFu : (1u << (high_bit + 1)) - 1u;
}

// The offset is subtracted before scaling, the reverse order of Brin_Image_Pixel_Float: a stored
// 12.5 with offset 10 and scale 100 gives 250. Kinds not named in a case are read as an 8-byte
// double.
int32_t Float_Pixel(const Brin_Image* ima, const unsigned char* element)
{
  Byte_Order_Mode mode = ima->g2.pix_swap;
  float offset = ima->g2.float_offset;
  float scale = ima->g2.float_scale;
  switch (ima->g2.pix_type) {
    case PIX_FLOAT_IEEE:
      return Util_Saturate_Int32((Util_Get_Float(mode, element) - offset) * scale);
    case PIX_FLOAT_IBM:
      return Util_Saturate_Int32((Util_Get_IBM_Float(mode, element) - offset) * scale);
    case PIX_FLOAT_VAX:
      return Util_Saturate_Int32((Util_Get_VAX_Float(mode, element) - offset) * scale);
    default:
      return Util_Saturate_Int32((Util_Get_Double(mode, element) - offset) * scale);
  }
}

// The fill value is compared before masking, so it comes back whole even with bits above
// pix_high_bit. Otherwise the pix_size bits ending at pix_high_bit are moved down: high bit 15 and
// size 12 turn 0xABCD into 0xABC.
int32_t Unsigned_16_Pixel(const Brin_Image* ima, uint16_t value)
{
  if (static_cast<int32_t>(value) == ima->g2.pix_fill)
    return ima->g2.pix_fill;
  int high_bit = Clamp_Shift(ima->g2.pix_high_bit);
  uint32_t kept = value & Low_Bits_Mask(high_bit);
  return static_cast<int32_t>(kept >> Clamp_Shift(high_bit - ima->g2.pix_size + 1));
}

// Like the unsigned case, but pix_high_bit is the sign bit: with high bit 11 and size 12, 0x0FFF
// is moved up 20 bits and back, giving -1.
int32_t Signed_16_Pixel(const Brin_Image* ima, int16_t value)
{
  if (static_cast<int32_t>(value) == ima->g2.pix_fill)
    return ima->g2.pix_fill;
  int high_bit = Clamp_Shift(ima->g2.pix_high_bit);
  int up = 31 - high_bit;
  // Shift as unsigned so that no signed overflow occurs, then back arithmetically.
  int32_t extended = static_cast<int32_t>(static_cast<uint32_t>(value) << up) >> up;
  return extended >> Clamp_Shift(high_bit - ima->g2.pix_size + 1);
}

}  // namespace

size_t Brin_Image_Pixel_Element_Size(uint8_t pix_type)
{
  switch (pix_type) {
    case PIX_U8:
    case PIX_S8:
    case PIX_HISTO_8:
      return 1;
    case PIX_U16:
    case PIX_S16:
    case PIX_HISTO_16:
      return 2;
    case PIX_U32:
    case PIX_S32:
    case PIX_FLOAT_IEEE:
    case PIX_FLOAT_IBM:
    case PIX_FLOAT_VAX:
    case PIX_RGBA_8:
      return 4;
    case PIX_DOUBLE:
    case PIX_RGBA_16:
      return 8;
    case PIX_RGB_8:
      return 3;
    case PIX_RGB_16:
      return 6;
    case PIX_RGB_32:
      return 12;
    case PIX_RGBA_32:
      return 16;
    default:
      return 0;
  }
}

int32_t Brin_Image_Get_Pixel(HWND owner, const Brin_Image* ima, int32_t x, int32_t y, int32_t z,
                             int32_t t)
{
  (void)owner;
  if (ima == nullptr || ima->data == nullptr)
    return 0;
  if (x < 0 || y < 0 || z < 0 || t < 0 || x >= ima->x || y >= ima->y || z >= ima->z ||
      t >= ima->t)
    return ima->g2.pix_fill;
  size_t element_size = Brin_Image_Pixel_Element_Size(ima->g2.pix_type);
  size_t index = ((static_cast<size_t>(t) * ima->z + z) * ima->y + y) * ima->x + x;
  // Dividing the buffer size, rather than multiplying the index, cannot overflow and leaves out a
  // partial last element: 7 bytes of 2-byte pixels hold 3. The zero test must come first, as it
  // guards the division.
  if (element_size == 0 || index >= ima->data_size / element_size)
    return ima->g2.pix_fill;
  return Brin_Image_Element_Value(ima, static_cast<const unsigned char*>(ima->data) + index * element_size);
}

// Does no bounds check: the caller must supply a full element. Integer samples are taken in the
// host's byte order; pix_swap matters only to the floating-point kinds.
int32_t Brin_Image_Element_Value(const Brin_Image* ima, const unsigned char* element)
{
  switch (ima->g2.pix_type) {
    case PIX_U8:
    case PIX_HISTO_8:
      return element[0];
    case PIX_S8:
      return static_cast<int8_t>(element[0]);
    case PIX_U16: {
      uint16_t value;
      memcpy(&value, element, sizeof value);
      return Unsigned_16_Pixel(ima, value);
    }
    case PIX_S16: {
      int16_t value;
      memcpy(&value, element, sizeof value);
      return Signed_16_Pixel(ima, value);
    }
    case PIX_U32: {
      uint32_t value;
      memcpy(&value, element, sizeof value);
      return Brin_Image_U32_Value(value);
    }
    case PIX_S32: {
      int32_t value;
      memcpy(&value, element, sizeof value);
      return value;
    }
    case PIX_HISTO_16: {
      uint16_t value;
      memcpy(&value, element, sizeof value);
      return value;
    }
    case PIX_FLOAT_IEEE:
    case PIX_FLOAT_IBM:
    case PIX_FLOAT_VAX:
    case PIX_DOUBLE:
      return Float_Pixel(ima, element);
    default:
      // Unknown kinds would be decoded as colour here; Brin_Image_Get_Pixel stops them earlier by
      // their element size of 0.
      return Brin_Image_Colour_Value(ima->g2.pix_type, element);
  }
}

int32_t Brin_Image_Pixel_Grey(int32_t value, uint8_t pix_type, int32_t high, int32_t low)
{
  switch (pix_type) {
    case PIX_U8:
    case PIX_HISTO_8:
      return value & 0xFF;
    case PIX_S8:
      // Signed kinds are shifted so that their lowest value becomes grey 0: here -128 gives 0 and
      // 127 gives 255.
      return static_cast<int8_t>(value & 0xFF) + 128;
    case PIX_U16:
    case PIX_FLOAT_IEEE:
    case PIX_FLOAT_IBM:
    case PIX_FLOAT_VAX:
    case PIX_DOUBLE:
    case PIX_HISTO_16:
      return value & 0xFFFF;
    case PIX_S16:
      return static_cast<int16_t>(value & 0xFFFF) + 32768;
    case PIX_U32:
    case PIX_S32: {
      if (high == 0 || low == 0) {
        if (pix_type == PIX_U32)
          return static_cast<int32_t>((static_cast<uint32_t>(value) >> 16) + 32768u);
        return value >> 16;
      }
      int64_t range = static_cast<int64_t>(high) - low;
      int64_t step = range / 64000;
      // Subtracting as unsigned wraps instead of overflowing. With low 1000 and high 641000 the
      // step is 10, so 321000 gives 320000 / 10 = 32000.
      uint32_t offset = static_cast<uint32_t>(value) - static_cast<uint32_t>(low);
      if (step == 0) {
        // A range narrower than 64000 levels: spread it over them instead of dividing by 0.
        if (range == 0)
          return 0;
        // The product needs 64 bits. An offset of 50 in a range of 100 gives 32000.
        int64_t spread = static_cast<int64_t>(static_cast<int32_t>(offset)) * 64000 / range;
        return static_cast<int32_t>(spread);
      }
      if (pix_type == PIX_U32)
        return static_cast<int32_t>(offset / static_cast<uint32_t>(step));
      return static_cast<int32_t>(static_cast<int64_t>(static_cast<int32_t>(offset)) / step);
    }
    default:
      if (Is_Colour(pix_type)) {
        double red = value & 0xFF;
        double green = (value >> 8) & 0xFF;
        double blue = (value >> 16) & 0xFF;
        return static_cast<int32_t>(0.299 * red + 0.587 * green + 0.114 * blue);
      }
      return value;
  }
}

float Brin_Image_Pixel_Float(int32_t value, uint8_t pix_type, float offset, float scale)
{
  // For these kinds, scale and offset act on the grey level, not on the value passed in.
  if (pix_type >= 128)
    value = Brin_Image_Pixel_Grey(value, pix_type, 0, 0) & 0xFFFF;
  // The sum is made in double and rounded to float, so the small term survives at 0 but vanishes
  // at 100.
  float shifted = static_cast<float>(static_cast<float>(value) + 0.000001);
  float scaled = shifted * scale;
  return scaled + offset;
}

uint32_t Brin_Image_Checksum(const Brin_Image* ima)
{
  if (ima == nullptr || ima->data == nullptr)
    return 0;
  uint64_t total = static_cast<uint64_t>(ima->x) * ima->y * ima->z * ima->t;
  size_t element_size = Brin_Image_Pixel_Element_Size(ima->g2.pix_type);
  // An unknown kind holds 0 elements, so its whole image counts as fill.
  uint64_t held = element_size != 0 ? ima->data_size / element_size : 0;
  uint32_t sum = 0;
  uint64_t visited = 0;
  // The loops visit the elements in buffer order, so once the buffer is exhausted every further
  // pixel reads as the fill value: those are added at once, so that a header announcing far
  // more pixels than were read cannot hold the loop for hours.
  for (int32_t t = 0; t < ima->t; ++t)
    for (int32_t z = 0; z < ima->z; ++z)
      for (int32_t y = 0; y < ima->y; ++y)
        for (int32_t x = 0; x < ima->x; ++x) {
          if (visited == held)
            goto rest_is_fill;
          sum += static_cast<uint32_t>(Brin_Image_Get_Pixel(nullptr, ima, x, y, z, t));
          ++visited;
        }
rest_is_fill:
  // Keeping the low 32 bits equals adding the fill value once per remaining pixel, also when
  // negative: 3 pixels of -1 add 0xFFFFFFFD. After a complete walk the remainder is 0.
  sum += static_cast<uint32_t>((total - visited) * static_cast<uint32_t>(ima->g2.pix_fill));
  return sum;
}
