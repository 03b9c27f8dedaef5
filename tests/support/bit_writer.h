// The one bit writer of the tests' encoders: bits most significant first into bytes, with the
// zero byte JPEG stuffs after every 0xFF of entropy-coded data when asked, or the zero bit a
// JPEG-2000 packet header stuffs at the top of the byte after a 0xFF.
//
//   Bit_Writer w(Bit_Writer::Jpeg_Stuffing);
//   w.put(0x5, 3).bits("0101 1").unary(2);   // 101 01011 001
//   w.pad_with_ones();                        // JPEG's fill of the last byte
//   out.insert(out.end(), w.bytes().begin(), w.bytes().end());
//
// A byte being filled is already in bytes(), its unwritten low bits zero.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class Bit_Writer {
 public:
  enum Stuffing { No_Stuffing, Jpeg_Stuffing, Jpeg2000_Stuffing };
  using Bytes = std::vector<unsigned char>;

  explicit Bit_Writer(Stuffing stuffing = No_Stuffing) : stuffing_(stuffing) {}

  Bit_Writer& bit(unsigned b)
  {
    if (used_ == 0) {
      const bool stuffed = stuffing_ == Jpeg2000_Stuffing && !bytes_.empty() && bytes_.back() == 0xFF;
      bytes_.push_back(0);
      used_ = stuffed ? 1 : 0;
    }
    if (b != 0)
      bytes_.back() = static_cast<unsigned char>(bytes_.back() | (0x80 >> used_));
    used_ = (used_ + 1) % 8;
    if (used_ == 0 && stuffing_ == Jpeg_Stuffing && bytes_.back() == 0xFF)
      bytes_.push_back(0x00);
    return *this;
  }
  // The low count bits of value, the highest first.
  Bit_Writer& put(uint32_t value, int count)
  {
    for (int b = count - 1; b >= 0; --b)
      bit((value >> b) & 1);
    return *this;
  }
  // "0101 1" style: every 0 or 1 is a bit, anything else is ignored.
  Bit_Writer& bits(const std::string& text)
  {
    for (char c : text)
      if (c == '0' || c == '1')
        bit(c == '1');
    return *this;
  }
  // zeros 0 bits and a 1.
  Bit_Writer& unary(uint32_t zeros)
  {
    for (uint32_t i = 0; i < zeros; ++i)
      bit(0);
    return bit(1);
  }
  // Completes the byte being filled with 1 bits.
  Bit_Writer& pad_with_ones()
  {
    while (used_ != 0)
      bit(1);
    return *this;
  }

  // Whole bytes appended as they are (a marker between two stretches of bits).
  Bit_Writer& raw(std::initializer_list<unsigned char> whole)
  {
    bytes_.insert(bytes_.end(), whole.begin(), whole.end());
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }
  // Bits written into the byte being filled (0 when the last byte is complete).
  int pending() const { return used_; }

 private:
  Stuffing stuffing_;
  Bytes bytes_;
  int used_ = 0;
};
