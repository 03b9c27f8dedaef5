// TIFF fixtures for the readers' tests, in either byte order: a first image directory, private
// directories reached through a tag's value, and the image data they point at.
//
//   Tiff_Builder t(Big_Endian);
//   t.grey8(4, 2, 2, {0, 1, 2, 3, 4, 5, 6, 7});        // ImageWidth .. StripByteCounts, 2 strips
//   int nested = t.directory();                        // a private directory
//   t.entry(33782, TIFF_SHORT, {3})                    // in the first directory
//    .link(33799, nested)                              // LONG: the offset of the private one
//    .text(263, "study", nested);                      // ASCII with its NUL
//   std::vector<unsigned char> bytes = t.bytes();
//
// Directories are laid out after the data, each with its values beyond four bytes right after
// it, every piece at an even offset. The first directory's entries are written in ascending
// tag order (as the library expects), a private directory's in the order added; keep_order
// writes the first directory's as added too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"

class Tiff_Builder {
 public:
  explicit Tiff_Builder(Byte_Order order = Little_Endian) : order_(order) { dirs_.resize(1); }

  // A new private directory; its number for the calls below (0 is the first directory).
  int directory();

  // Values of an integer type (BYTE, SBYTE, UNDEFINED, SHORT, SSHORT, LONG, SLONG, IFD) or,
  // as numerator and denominator pairs, of RATIONAL and SRATIONAL.
  Tiff_Builder& entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values,
                      int dir = 0);
  // ASCII: the text and a NUL.
  Tiff_Builder& text(uint16_t tag, const std::string& text, int dir = 0);
  // Data given as stored, with the count the entry states (which may disagree with it).
  Tiff_Builder& raw(uint16_t tag, uint16_t type, uint32_t count,
                    const std::vector<uint8_t>& data, int dir = 0);
  // An entry whose value field holds offset, whatever the type and count (data elsewhere).
  Tiff_Builder& at(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset, int dir = 0);
  // A LONG whose value is the offset of directory target.
  Tiff_Builder& link(uint16_t tag, int target, int dir = 0);
  // Drops the entries of tag from dir.
  Tiff_Builder& remove(uint16_t tag, int dir = 0);
  Tiff_Builder& keep_order() { sorted_ = false; return *this; }

  // Image data placed after the header in the order added; its offset.
  uint32_t data(const std::vector<uint8_t>& bytes);
  // An uncompressed image of width x height pixels of `samples` bytes in strips of
  // rows_per_strip rows: the pixels as data and the tags 256, 257, 258, 259, 262, 273, 277,
  // 278 and 279 (SHORT, LONG for the strip arrays).
  Tiff_Builder& grey8(uint32_t width, uint32_t height, uint32_t rows_per_strip,
                      const std::vector<uint8_t>& pixels, uint16_t samples = 1);
  // The file holds at least size bytes (zeros at the end).
  Tiff_Builder& pad_to(size_t size) { min_size_ = size; return *this; }

  // Offset at which directory dir is laid out.
  uint32_t directory_offset(int dir) const;
  std::vector<unsigned char> bytes() const;
  std::string write_file(const std::string& path) const;

 private:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> data;  // as stored
    int link = -1;              // directory whose offset is the value
    bool fixed = false;         // the value field is `offset`, no data
    uint32_t offset = 0;
  };
  struct Laid_Out {
    std::vector<uint32_t> dir_offsets;
    size_t end;
  };
  Laid_Out layout() const;
  std::vector<Entry> ordered(int dir) const;

  Byte_Order order_;
  std::vector<std::vector<Entry>> dirs_;
  std::vector<std::vector<uint8_t>> data_;
  bool sorted_ = true;
  size_t min_size_ = 0;
};
