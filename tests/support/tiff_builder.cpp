/*
 * Collects directory entries and image data in memory and turns them into TIFF bytes when bytes()
 * is called. The file is the 8-byte header, the data blocks, then the directories with their
 * longer values. Data blocks come first and are only appended, so an offset returned by data()
 * stays valid, whereas directory offsets move as data or entries are added. For that reason link()
 * keeps a directory number, which bytes() resolves through layout(). data(), layout() and bytes()
 * walk the same sizes and must round them alike.
 */
#include "tiff_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

size_t Type_Size(uint16_t type)
{
  switch (type) {
    case 3: case 8:            // SHORT, SSHORT
      return 2;
    case 4: case 9: case 13:   // LONG, SLONG, IFD
      return 4;
    case 5: case 10:           // RATIONAL, SRATIONAL: 4 bytes per value given
      return 4;
    default:                   // BYTE, ASCII, SBYTE, UNDEFINED
      return 1;
  }
}

size_t Even(size_t n) { return n + (n & 1); }

}  // namespace

int Tiff_Builder::directory()
{
  dirs_.emplace_back();
  return static_cast<int>(dirs_.size() - 1);
}

Tiff_Builder& Tiff_Builder::entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values,
                                  int dir)
{
  Byte_Builder b(order_);
  size_t size = Type_Size(type);
  for (size_t i = 0; i < values.size(); ++i) {
    // Values are cut to the low bits of the type's width: 0xFFFFFFFF as SSHORT is stored as
    // 0xFFFF, which is -1.
    if (size == 2)
      b.u16(i * 2, static_cast<uint16_t>(values[i]));
    else if (size == 4)
      b.u32(i * 4, values[i]);
    else
      b.u8(i, static_cast<uint8_t>(values[i]));
  }
  bool rational = type == 5 || type == 10;
  EXPECT_TRUE(!rational || values.size() % 2 == 0) << "rationals come in pairs";
  // A rational counts once per pair: {1, 2, 3, 4} gives count 2 and 16 bytes.
  uint32_t count = static_cast<uint32_t>(rational ? values.size() / 2 : values.size());
  return raw(tag, type, count, b.vector(), dir);
}

Tiff_Builder& Tiff_Builder::text(uint16_t tag, const std::string& text, int dir)
{
  std::vector<uint8_t> data(text.begin(), text.end());
  // The NUL is part of the count: "study" gives 6.
  data.push_back(0);
  return raw(tag, 2, static_cast<uint32_t>(data.size()), data, dir);
}

Tiff_Builder& Tiff_Builder::raw(uint16_t tag, uint16_t type, uint32_t count,
                                const std::vector<uint8_t>& data, int dir)
{
  dirs_.at(dir).push_back(Entry{tag, type, count, data});
  return *this;
}

Tiff_Builder& Tiff_Builder::at(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset,
                               int dir)
{
  dirs_.at(dir).push_back(Entry{tag, type, count, {}, -1, true, offset});
  return *this;
}

Tiff_Builder& Tiff_Builder::link(uint16_t tag, int target, int dir)
{
  dirs_.at(dir).push_back(Entry{tag, 4, 1, {}, target});
  return *this;
}

Tiff_Builder& Tiff_Builder::remove(uint16_t tag, int dir)
{
  std::vector<Entry>& entries = dirs_.at(dir);
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [tag](const Entry& e) { return e.tag == tag; }),
                entries.end());
  return *this;
}

uint32_t Tiff_Builder::data(const std::vector<uint8_t>& bytes)
{
  // Starts after the header; a first block of 3 bytes goes to 8 and, padded to 4, puts the second
  // at 12.
  size_t offset = 8;
  for (const std::vector<uint8_t>& d : data_)
    offset += Even(d.size());
  data_.push_back(bytes);
  return static_cast<uint32_t>(offset);
}

Tiff_Builder& Tiff_Builder::grey8(uint32_t width, uint32_t height, uint32_t rows_per_strip,
                                  const std::vector<uint8_t>& pixels, uint16_t samples)
{
  size_t row = static_cast<size_t>(width) * samples;
  EXPECT_EQ(pixels.size(), row * height);
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> counts;
  for (uint32_t y = 0; y < height; y += rows_per_strip) {
    // The last strip may be shorter: 5 rows in strips of 2 give 2, 2 and 1.
    uint32_t rows = std::min(rows_per_strip, height - y);
    std::vector<uint8_t> strip(pixels.begin() + y * row, pixels.begin() + (y + rows) * row);
    offsets.push_back(data(strip));
    counts.push_back(static_cast<uint32_t>(strip.size()));
  }
  // entry() appends, so a tag already present is doubled; to replace one of these afterwards,
  // remove() it first.
  return entry(256, 3, {width})
      .entry(257, 3, {height})
      .entry(258, 3, std::vector<uint32_t>(samples, 8))
      .entry(259, 3, {1})
      .entry(262, 3, {samples >= 3 ? 2u : 1u})
      .entry(273, 4, offsets)
      .entry(277, 3, {samples})
      .entry(278, 3, {rows_per_strip})
      .entry(279, 4, counts);
}

std::vector<Tiff_Builder::Entry> Tiff_Builder::ordered(int dir) const
{
  std::vector<Entry> entries = dirs_[dir];
  // The stable sort keeps entries with the same tag in the order added.
  if (dir == 0 && sorted_)
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  return entries;
}

Tiff_Builder::Laid_Out Tiff_Builder::layout() const
{
  Laid_Out l;
  size_t at = 8;
  for (const std::vector<uint8_t>& d : data_)
    at += Even(d.size());
  for (size_t dir = 0; dir < dirs_.size(); ++dir) {
    l.dir_offsets.push_back(static_cast<uint32_t>(at));
    // Two bytes of count, 12 per entry and 4 for the next-directory offset; entry order does not
    // change the sum, so dirs_ is used unsorted. One entry with 6 bytes of data and no image data:
    // directory at 8, value at 26, end 32.
    at += Even(2 + 12 * dirs_[dir].size() + 4);
    for (const Entry& e : dirs_[dir])
      if (!e.fixed && e.link < 0 && e.data.size() > 4)
        at += Even(e.data.size());
  }
  l.end = at;
  return l;
}

uint32_t Tiff_Builder::directory_offset(int dir) const { return layout().dir_offsets.at(dir); }

std::vector<unsigned char> Tiff_Builder::bytes() const
{
  Laid_Out l = layout();
  Byte_Builder b(order_);
  b.text(0, order_ == Big_Endian ? "MM" : "II").u16(2, 42).u32(4, l.dir_offsets[0]);
  size_t at = 8;
  for (const std::vector<uint8_t>& d : data_) {
    if (!d.empty())
      b.bytes(at, d.data(), d.size());
    at += Even(d.size());
  }
  for (size_t dir = 0; dir < dirs_.size(); ++dir) {
    std::vector<Entry> entries = ordered(static_cast<int>(dir));
    size_t start = l.dir_offsets[dir];
    b.u16(start, static_cast<uint16_t>(entries.size()));
    size_t values = Even(start + 2 + 12 * entries.size() + 4);
    // A next-directory offset of zero ends the chain, so the other directories are reached only
    // through entries that hold their offset.
    b.u32(start + 2 + 12 * entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      size_t field = start + 2 + 12 * i;
      b.u16(field, e.tag).u16(field + 2, e.type).u32(field + 4, e.count);
      if (e.fixed) {
        b.u32(field + 8, e.offset);
      } else if (e.link >= 0) {
        b.u32(field + 8, l.dir_offsets.at(e.link));
      } else if (e.data.size() <= 4) {
        // Short values sit at the start of the field and the rest stays zero: SHORT 3 in
        // big-endian order is 00 03 00 00.
        b.u32(field + 8, 0);
        if (!e.data.empty())
          b.bytes(field + 8, e.data.data(), e.data.size());
      } else {
        b.u32(field + 8, static_cast<uint32_t>(values));
        b.bytes(values, e.data.data(), e.data.size());
        // Must advance under the same condition and rounding as layout(), or values would run into
        // the next directory.
        values += Even(e.data.size());
      }
    }
  }
  // An odd-sized last value is written without its padding byte, which layout() has counted.
  if (b.size() < l.end)
    b.resize(l.end);
  if (b.size() < min_size_)
    b.resize(min_size_);
  return b.vector();
}

std::string Tiff_Builder::write_file(const std::string& path) const
{
  std::vector<unsigned char> b = bytes();
  Byte_Builder out;
  out.bytes(0, b.data(), b.size());
  return out.write_file(path);
}
