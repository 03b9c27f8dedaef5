// Pixel access: the value of one pixel of any pixel kind, its grey level and physical value,
// and the checksum of a whole image. Pixels lie in data frame after frame, pixel (x, y, z, t) at
// element ((t * z_dim + z) * y_dim + y) * x_dim + x; colour kinds interleave their samples.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Bytes of one element of a pixel kind, 0 for a kind without a layout.
size_t Brin_Image_Pixel_Element_Size(uint8_t pix_type);

// The value of an unsigned 32-bit sample: the sample itself wherever a signed 32-bit value holds
// it, the largest such value from 2^31 on. (Halving every sample, to fit the top ones, showed
// dose grids and their rescaled values at half of what they hold.)
inline int32_t Brin_Image_U32_Value(uint32_t sample)
{
  return sample > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(sample);
}

// The value of a colour element: the most significant byte of each stored (little-endian) sample,
// R | G << 8 | B << 16 | A << 24, with A = 255 for the kinds without alpha.
inline int32_t Brin_Image_Colour_Value(uint8_t pix_type, const unsigned char* element)
{
  size_t sample = (pix_type == PIX_RGB_8 || pix_type == PIX_RGBA_8)
                      ? 1
                      : ((pix_type == PIX_RGB_16 || pix_type == PIX_RGBA_16) ? 2 : 4);
  bool has_alpha = pix_type >= PIX_RGBA_8;
  uint32_t red = element[sample - 1];
  uint32_t green = element[2 * sample - 1];
  uint32_t blue = element[3 * sample - 1];
  uint32_t alpha = has_alpha ? element[4 * sample - 1] : 255u;
  return static_cast<int32_t>(red | (green << 8) | (blue << 16) | (alpha << 24));
}

// The value of the element at element, which lies inside ima's buffer, for ima's pixel kind.
int32_t Brin_Image_Element_Value(const Brin_Image* ima, const unsigned char* element);

// The value at (x, y, z, t): 0 for a NULL record or no pixels, pix_fill outside the image, for
// an element beyond the buffer's size and for unknown kinds.
int32_t Brin_Image_Get_Pixel(HWND owner, const Brin_Image* ima, int32_t x, int32_t y, int32_t z,
                             int32_t t);

// Grey level of a pixel value; for 32-bit kinds with high and low both set it maps low..high
// onto 0..64000.
int32_t Brin_Image_Pixel_Grey(int32_t value, uint8_t pix_type, int32_t high, int32_t low);

// Physical value of a pixel value: (value + 0.000001) * scale + offset in single precision.
float Brin_Image_Pixel_Float(int32_t value, uint8_t pix_type, float offset, float scale);

// Wrapping sum of every pixel value, t outermost, then z, y, x.
uint32_t Brin_Image_Checksum(const Brin_Image* ima);
