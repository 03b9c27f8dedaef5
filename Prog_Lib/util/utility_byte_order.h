// Readers and writers of multi-byte values in the byte order a file was written in, and the
// foreign float formats of older scanners (VAX F-floating, IBM hexadecimal) as IEEE single.
#pragma once
#include <cstdint>
#include <limits>

// Two bits name a stored byte order: bit 1 swaps the two bytes of every 16-bit word, bit 0
// reverses all bytes of the value (applied after bit 1). Other bits are ignored.
//   0 little-endian   1 big-endian   2 bytes swapped in each word   3 word order reversed
typedef uint8_t Byte_Order_Mode;

// Readers: (mode, first stored byte); the bytes need no alignment.
int16_t Util_Get_Short(Byte_Order_Mode mode, const void* bytes);
int32_t Util_Get_Long(Byte_Order_Mode mode, const void* bytes);
float Util_Get_Float(Byte_Order_Mode mode, const void* bytes);
double Util_Get_Double(Byte_Order_Mode mode, const void* bytes);
float Util_Get_VAX_Float(Byte_Order_Mode mode, const void* bytes);
float Util_Get_IBM_Float(Byte_Order_Mode mode, const void* bytes);

// A real value read from a file as a 32-bit integer: truncated toward zero, saturated at the
// type's limits (a value out of range would otherwise be undefined), NaN as 0.
int32_t Util_Saturate_Int32(double value);
// The same for any integer type: a number a file gives (read as a real or as a 64-bit integer)
// held inside the field's range, truncated toward zero, NaN as 0.
template <typename T>
T Util_Saturate_To(double value)
{
  if (!(value == value))
    return 0;
  const double low = static_cast<double>(std::numeric_limits<T>::min());
  const double high = static_cast<double>(std::numeric_limits<T>::max());
  return value <= low ? std::numeric_limits<T>::min()
                      : (value >= high ? std::numeric_limits<T>::max() : static_cast<T>(value));
}
// A real value stored as a 32-bit float: beyond the float range it becomes the infinity of its
// sign (the plain conversion would be undefined).
float Util_Saturate_Float(double value);

// Writers: only bit 0 counts (0 and 2 little-endian, 1 and 3 big-endian). Each writer returns
// its own static buffer, valid until the next call of the same writer.
unsigned char* Util_Put_Short(Byte_Order_Mode mode, int16_t value);
unsigned char* Util_Put_UShort(Byte_Order_Mode mode, uint16_t value);
unsigned char* Util_Put_Long(Byte_Order_Mode mode, int32_t value);
unsigned char* Util_Put_Float(Byte_Order_Mode mode, float value);
unsigned char* Util_Put_Double(Byte_Order_Mode mode, double value);
