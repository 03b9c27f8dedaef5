/*
 * Turns values into bytes at chosen offsets of a growing buffer. Numbers wider than a byte first
 * become an unsigned bit pattern, which put() then lays out in the byte order in force, while
 * single bytes, text and raw blocks are copied in without one. Both routes get their space from
 * room(), which grows the buffer before handing out a pointer. The stored default order is the one
 * state besides the buffer that a write depends on.
 */
#include "byte_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "temp_dir.h"

namespace {

// Stored position of the value's byte `index` (0 = least significant) among `width` bytes.
size_t Stored_Position(Byte_Order order, size_t index, size_t width)
{
  size_t reversed = (order & 1) ? width - 1 - index : index;
  // Flipping the lowest bit swaps the neighbours of a 16-bit word, so the width must be even. In
  // mode 3 at width 4, byte 0 goes to 3 and then to 2.
  return (order & 2) ? reversed ^ 1 : reversed;
}

// frexp's split of a finite, non-zero magnitude: magnitude = mantissa * 2^exponent,
// mantissa in [0.5, 1).
struct Split {
  double mantissa;
  int exponent;
};
// Callers rule out zero first, as frexp gives it a mantissa of 0, outside the range above.
Split Split_Of(double magnitude)
{
  Split split{};
  split.mantissa = std::frexp(magnitude, &split.exponent);
  return split;
}

}  // namespace

Byte_Builder& Byte_Builder::order(Byte_Order order)
{
  // Bytes already written keep their order.
  order_ = order;
  return *this;
}

unsigned char* Byte_Builder::room(size_t offset, size_t count)
{
  // END must be resolved before the sum below, which would otherwise wrap round. The returned
  // pointer holds only until the buffer next grows.
  if (offset == END) offset = buffer_.size();
  if (buffer_.size() < offset + count) buffer_.resize(offset + count, 0);
  return buffer_.data() + offset;
}

Byte_Builder& Byte_Builder::put(size_t offset, uint64_t value, size_t width, Order order)
{
  Byte_Order in_force = order.value_or(order_);
  unsigned char* out = room(offset, width);
  for (size_t index = 0; index < width; ++index)
    out[Stored_Position(in_force, index, width)] = static_cast<unsigned char>(value >> (8 * index));
  return *this;
}

Byte_Builder& Byte_Builder::u8(size_t offset, uint8_t value)
{
  *room(offset, 1) = value;
  return *this;
}
Byte_Builder& Byte_Builder::u16(size_t offset, uint16_t value, Order order) { return put(offset, value, 2, order); }
Byte_Builder& Byte_Builder::u32(size_t offset, uint32_t value, Order order) { return put(offset, value, 4, order); }
Byte_Builder& Byte_Builder::u64(size_t offset, uint64_t value, Order order) { return put(offset, value, 8, order); }
Byte_Builder& Byte_Builder::i16(size_t offset, int16_t value, Order order)
{
  // The cast keeps the two's complement bits: -2 becomes 0xFFFE.
  return put(offset, static_cast<uint16_t>(value), 2, order);
}
Byte_Builder& Byte_Builder::i32(size_t offset, int32_t value, Order order)
{
  return put(offset, static_cast<uint32_t>(value), 4, order);
}
Byte_Builder& Byte_Builder::i64(size_t offset, int64_t value, Order order)
{
  return put(offset, static_cast<uint64_t>(value), 8, order);
}

Byte_Builder& Byte_Builder::f32(size_t offset, float value, Order order)
{
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return put(offset, bits, 4, order);
}

Byte_Builder& Byte_Builder::f64(size_t offset, double value, Order order)
{
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return put(offset, bits, 8, order);
}

// VAX F: sign in bit 15, exponent (bias 128, hidden bit after the point) in bits 7 to 14, the
// fraction's top 7 bits in bits 0 to 6 and its low 16 bits in the second word.
Byte_Builder& Byte_Builder::vax_f(size_t offset, double value, Order order)
{
  uint32_t word = 0;
  if (value != 0.0) {
    if (!std::isfinite(value)) ADD_FAILURE() << "VAX F cannot hold " << value;
    Split split = Split_Of(std::fabs(value));
    // The leading mantissa bit is implied, so 0.5 is taken off and 23 bits remain. For 1.0 the
    // split is 0.5 and 1, giving fraction 0, exponent 129 and the word 0x4080.
    int64_t fraction = std::llround(std::ldexp(split.mantissa - 0.5, 24));
    int exponent = split.exponent + 128;
    // Rounding can carry out of the 23 bits; the value is then the next power of two.
    if (fraction == (int64_t{1} << 23)) {
      fraction = 0;
      ++exponent;
    }
    // The failure is recorded without stopping, so four bytes are still written, with the exponent
    // masked.
    if (exponent < 1 || exponent > 255) ADD_FAILURE() << "VAX F cannot hold " << value;
    uint32_t first = (std::signbit(value) ? 0x8000u : 0u) | (static_cast<uint32_t>(exponent & 0xFF) << 7) |
                     static_cast<uint32_t>(fraction >> 16);
    uint32_t second = static_cast<uint32_t>(fraction & 0xFFFF);
    word = first | (second << 16);
  }
  return put(offset, word, 4, order);
}

// IBM: sign in bit 31, exponent of 16 (bias 64) in bits 24 to 30, a 24-bit fraction in [1/16, 1).
Byte_Builder& Byte_Builder::ibm(size_t offset, double value, Order order)
{
  uint32_t word = std::signbit(value) ? 0x80000000u : 0u;
  if (value != 0.0) {
    if (!std::isfinite(value)) ADD_FAILURE() << "IBM float cannot hold " << value;
    Split split = Split_Of(std::fabs(value));
    // Both branches divide by 4 rounding up, since integer division truncates towards zero: 7
    // gives 2, -5 gives -1. This keeps the fraction below 1 and at least 1/16.
    int exponent = split.exponent >= 0 ? (split.exponent + 3) / 4 : -(-split.exponent / 4);
    // For 100.0, 0.78125 * 2^7 becomes 0x640000 with exponent 2, hence 0x42640000.
    int64_t fraction = std::llround(std::ldexp(split.mantissa, 24 + split.exponent - 4 * exponent));
    // A fraction rounded up to 1 moves down one hex digit, to 1/16.
    if (fraction == (int64_t{1} << 24)) {
      fraction >>= 4;
      ++exponent;
    }
    int biased = exponent + 64;
    if (biased < 0 || biased > 127) ADD_FAILURE() << "IBM float cannot hold " << value;
    word |= (static_cast<uint32_t>(biased & 0x7F) << 24) | static_cast<uint32_t>(fraction);
  }
  return put(offset, word, 4, order);
}

Byte_Builder& Byte_Builder::text(size_t offset, const std::string& text, size_t width, Text_Pad pad)
{
  if (width == 0) width = text.size();
  unsigned char* out = room(offset, width);
  // Text that fills the width gets no terminator.
  size_t kept = std::min(width, text.size());
  std::memcpy(out, text.data(), kept);
  std::memset(out + kept, pad == Pad_Blank ? ' ' : 0, width - kept);
  return *this;
}

Byte_Builder& Byte_Builder::bytes(size_t offset, const void* data, size_t size)
{
  unsigned char* out = room(offset, size);
  // An empty block may come with a null pointer, which memcpy must not be given. The data must not
  // lie in this buffer, as room() may have moved it.
  if (size) std::memcpy(out, data, size);
  return *this;
}

Byte_Builder& Byte_Builder::bytes(size_t offset, std::initializer_list<uint8_t> data)
{
  return bytes(offset, data.begin(), data.size());
}

Byte_Builder& Byte_Builder::fill(size_t offset, size_t count, uint8_t value)
{
  unsigned char* out = room(offset, count);
  std::memset(out, value, count);
  return *this;
}

Byte_Builder& Byte_Builder::resize(size_t size)
{
  // After a cut, END refers to the new, shorter end.
  buffer_.resize(size, 0);
  return *this;
}

std::string Byte_Builder::write_file(const std::string& path) const
{
  Write_Test_File(path, buffer_.data(), buffer_.size());
  return path;
}
