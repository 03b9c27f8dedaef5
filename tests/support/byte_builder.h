// Byte fixtures for the readers' tests: a buffer that values are written into at offsets, in a
// chosen byte order, then handed over as a memory block or written to a file.
//
//   Byte_Builder b(Big_Endian);             // default order of the writes that follow
//   b.u32(0, 0x01020304)                    // 01 02 03 04 at offset 0
//    .u16(8, 0x0102, Little_Endian)         // one write in another order; 4..7 stay zero
//    .ibm(12, 100.0)                        // 42 64 00 00
//    .vax_f(16, 1.0, Little_Endian)         // 80 40 00 00 (the VAX's own order)
//    .text(20, "CT", 8, Pad_Blank)          // "CT      "
//    .u8(Byte_Builder::END, 7);             // appended after the last byte
//   Reader(b.data(), b.size());              // as a memory block
//   b.write_file(dir.file("x.img"));         // or as a file (see temp_dir.h)
//
// Writing past the end grows the buffer, zero-filled. The byte orders are the four modes of the
// library's byte-order readers (0 to 3), but the bytes are placed here from first principles,
// and the VAX F and IBM encoders do not call the library, so that a shared misreading of a
// format cannot pass unnoticed. A value that a format cannot hold is a test failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// The byte orders, numbered as the byte-order modes: bit 0 reverses all bytes, bit 1 swaps the
// two bytes of every 16-bit word (applied first).
enum Byte_Order : int {
  Little_Endian = 0,
  Big_Endian = 1,
  Word_Swapped = 2,   // bytes swapped inside each 16-bit word: 32-bit 0x04030201 as 02 01 04 03
  Word_Reversed = 3,  // 16-bit words in reverse order: 32-bit 0x04030201 as 03 04 01 02
};

enum Text_Pad { Pad_Nul, Pad_Blank };

class Byte_Builder {
 public:
  // Offset meaning "right after the last byte".
  static constexpr size_t END = SIZE_MAX;
  using Order = std::optional<Byte_Order>;

  explicit Byte_Builder(Byte_Order order = Little_Endian) : order_(order) {}

  // Sets the order of the writes that name none, and gives it.
  Byte_Builder& order(Byte_Order order);
  Byte_Order order() const { return order_; }

  Byte_Builder& u8(size_t offset, uint8_t value);
  Byte_Builder& u16(size_t offset, uint16_t value, Order order = {});
  Byte_Builder& u32(size_t offset, uint32_t value, Order order = {});
  Byte_Builder& u64(size_t offset, uint64_t value, Order order = {});
  Byte_Builder& i8(size_t offset, int8_t value) { return u8(offset, static_cast<uint8_t>(value)); }
  Byte_Builder& i16(size_t offset, int16_t value, Order order = {});
  Byte_Builder& i32(size_t offset, int32_t value, Order order = {});
  Byte_Builder& i64(size_t offset, int64_t value, Order order = {});
  Byte_Builder& f32(size_t offset, float value, Order order = {});
  Byte_Builder& f64(size_t offset, double value, Order order = {});
  // VAX F-floating: the 32-bit word whose low half is the VAX's first 16-bit word, so that
  // Little_Endian gives the bytes as a VAX stored them.
  Byte_Builder& vax_f(size_t offset, double value, Order order = {});
  // IBM hexadecimal single precision (IBM files are Big_Endian).
  Byte_Builder& ibm(size_t offset, double value, Order order = {});

  // text cut or padded to width bytes (width 0: the text's own length, no padding).
  Byte_Builder& text(size_t offset, const std::string& text, size_t width = 0,
                     Text_Pad pad = Pad_Nul);
  Byte_Builder& bytes(size_t offset, const void* data, size_t size);
  Byte_Builder& bytes(size_t offset, std::initializer_list<uint8_t> data);
  Byte_Builder& fill(size_t offset, size_t count, uint8_t value);
  // Grows (zero-filled) or cuts the buffer to size bytes.
  Byte_Builder& resize(size_t size);

  const unsigned char* data() const { return buffer_.data(); }
  size_t size() const { return buffer_.size(); }
  const std::vector<unsigned char>& vector() const { return buffer_; }

  // Writes the bytes to path (created or truncated); returns path. A failure fails the test.
  std::string write_file(const std::string& path) const;

 private:
  // Stores the low `width` bytes of value at offset in the given order.
  Byte_Builder& put(size_t offset, uint64_t value, size_t width, Order order);
  unsigned char* room(size_t offset, size_t count);

  std::vector<unsigned char> buffer_;
  Byte_Order order_;
};
