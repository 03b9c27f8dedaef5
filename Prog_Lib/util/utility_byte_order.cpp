#include "utility_byte_order.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "utility_state.h"

namespace {

// The stored bytes taken as a little-endian value; the modes are then rearrangements of it.
template <typename T>
T Load_Little(const void* bytes)
{
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(in[i]) << (8 * i));
  return value;
}

// Swaps the two bytes of every 16-bit word of value.
template <typename T>
T Swap_In_Words(T value)
{
  const T low_bytes = static_cast<T>(~T{0} / 0xFFFF * 0x00FF);
  return static_cast<T>(((value & low_bytes) << 8) | ((value >> 8) & low_bytes));
}

uint16_t Arrange_16(Byte_Order_Mode mode, const void* bytes)
{
  uint16_t value = Load_Little<uint16_t>(bytes);
  // Word swap and full reversal are the same move on one word: they cancel each other.
  return ((mode ^ (mode >> 1)) & 1) ? __builtin_bswap16(value) : value;
}

uint32_t Arrange_32(Byte_Order_Mode mode, const void* bytes)
{
  uint32_t value = Load_Little<uint32_t>(bytes);
  switch (mode & 3) {
    case 1: return __builtin_bswap32(value);
    case 2: return Swap_In_Words(value);
    case 3: return (value << 16) | (value >> 16);
    default: return value;
  }
}

uint64_t Arrange_64(Byte_Order_Mode mode, const void* bytes)
{
  uint64_t value = Load_Little<uint64_t>(bytes);
  switch (mode & 3) {
    case 1: return __builtin_bswap64(value);
    case 2: return Swap_In_Words(value);
    case 3: return Swap_In_Words(__builtin_bswap64(value));
    default: return value;
  }
}

// Writes the low `size` bytes of value into out, little-endian for even modes, else big-endian.
unsigned char* Store(Byte_Order_Mode mode, uint64_t value, unsigned char* out, size_t size)
{
  for (size_t i = 0; i < size; ++i) {
    size_t position = (mode & 1) ? size - 1 - i : i;
    out[position] = static_cast<unsigned char>(value >> (8 * i));
  }
  return out;
}

template <typename To, typename From>
To Bits_As(From from)
{
  static_assert(sizeof(To) == sizeof(From), "same width");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace

int16_t Util_Get_Short(Byte_Order_Mode mode, const void* bytes)
{
  return static_cast<int16_t>(Arrange_16(mode, bytes));
}

int32_t Util_Get_Long(Byte_Order_Mode mode, const void* bytes)
{
  return static_cast<int32_t>(Arrange_32(mode, bytes));
}

float Util_Get_Float(Byte_Order_Mode mode, const void* bytes) { return Bits_As<float>(Arrange_32(mode, bytes)); }

double Util_Get_Double(Byte_Order_Mode mode, const void* bytes)
{
  return Bits_As<double>(Arrange_64(mode, bytes));
}

// VAX F: sign in bit 15, exponent (bias 128, hidden bit after the point) in bits 7 to 14, the
// fraction's top 7 bits in bits 0 to 6 and its low 16 bits in bits 16 to 31. Moving the hidden
// bit before the point and the bias to 127 is an exponent change of 2, exact for exponents 3
// and up.
float Util_Get_VAX_Float(Byte_Order_Mode mode, const void* bytes)
{
  uint32_t word = Arrange_32(mode, bytes);
  uint32_t sign = (word >> 15) & 1;
  uint32_t exponent = (word >> 7) & 0xFF;
  uint32_t fraction = ((word & 0x7F) << 16) | (word >> 16);
  if (exponent == 1 || exponent == 2) {
    // Below the normal IEEE range: the nearest IEEE subnormal, (1.fraction) x 2^(exponent-129).
    double magnitude = std::ldexp(1.0 + std::ldexp(static_cast<double>(fraction), -23),
                                  static_cast<int>(exponent) - 129);
    return static_cast<float>(sign ? -magnitude : magnitude);
  }
  if (exponent != 0) exponent -= 2;
  return Bits_As<float>((sign << 31) | (exponent << 23) | fraction);
}

// IBM: sign in bit 31, exponent of 16 (bias 64) in bits 24 to 30, fraction/2^24 in the low 24
// bits. A 24-bit fraction times 2^(4*exponent-24) is exact in a double (powers 2^-280 to 2^228),
// so the one rounding is to single.
float Util_Get_IBM_Float(Byte_Order_Mode mode, const void* bytes)
{
  uint32_t word = Arrange_32(mode, bytes);
  bool negative = (word >> 31) != 0;
  int exponent = static_cast<int>((word >> 24) & 0x7F) - 64;
  uint32_t fraction = word & 0xFFFFFF;
  if (fraction == 0) return negative ? -0.0f : 0.0f;
  double magnitude = std::ldexp(static_cast<double>(fraction), 4 * exponent - 24);
  // From half an ulp above FLT_MAX on, the rounding gives infinity; a double that large has no
  // defined conversion to float, so the infinity is given here.
  const double overflow = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  float result = magnitude >= overflow ? HUGE_VALF : static_cast<float>(magnitude);
  return negative ? -result : result;
}

int32_t Util_Saturate_Int32(double value)
{
  if (std::isnan(value))
    return 0;
  if (value >= 2147483647.0)
    return INT32_MAX;
  if (value <= -2147483648.0)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

float Util_Saturate_Float(double value)
{
  if (value > FLT_MAX)
    return HUGE_VALF;
  if (value < -FLT_MAX)
    return -HUGE_VALF;
  return static_cast<float>(value);
}

unsigned char* Util_Put_Short(Byte_Order_Mode mode, int16_t value)
{
  return Store(mode, static_cast<uint16_t>(value), Util_Shared.put_short, 2);
}

unsigned char* Util_Put_UShort(Byte_Order_Mode mode, uint16_t value)
{
  return Store(mode, value, Util_Shared.put_ushort, 2);
}

unsigned char* Util_Put_Long(Byte_Order_Mode mode, int32_t value)
{
  return Store(mode, static_cast<uint32_t>(value), Util_Shared.put_long, 4);
}

unsigned char* Util_Put_Float(Byte_Order_Mode mode, float value)
{
  return Store(mode, Bits_As<uint32_t>(value), Util_Shared.put_float, 4);
}

unsigned char* Util_Put_Double(Byte_Order_Mode mode, double value)
{
  return Store(mode, Bits_As<uint64_t>(value), Util_Shared.put_double, 8);
}
