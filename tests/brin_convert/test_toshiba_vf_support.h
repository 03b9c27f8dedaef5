// Toshiba VF files and Flexart patient databases built by their layouts, for the tests of the
// block scan, the database and the reader: header blocks with their parameter, entry and link
// tables, allocation tables, and databases of 512-byte records.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "byte_builder.h"

namespace toshiba_vf_test {

// One entry of an entry table: its value word, or, when own is not empty, those bytes in its
// place (a text of up to 4 bytes).
struct Entry {
  uint32_t id;
  uint16_t type;
  uint32_t length;
  uint32_t value;
  std::string own;
};

using Parameters = std::vector<std::pair<uint8_t, uint32_t>>;

inline const char* Marker_Of(const Byte_Builder& b) { return b.order() == Big_Endian ? "VF" : "FV"; }

// Where entry k of a block at pos with `parameters` parameter records stands.
inline size_t Entry_At(size_t pos, size_t parameters, size_t k)
{
  return pos + 32 + 16 * parameters + 16 * k;
}

// A header block at pos: its parameter table at 32 (codes and values), the entry table after it
// (c = 0, so it runs to d), and a link chain of `records` records at d; the end of the block.
// next_of gives the relative offset that record k names (0 for the last by default).
inline size_t Put_VF_Block(Byte_Builder& b, size_t pos, uint8_t type, const Parameters& parameters,
                           const std::vector<Entry>& entries, int records = 1,
                           std::function<uint32_t(int, uint32_t)> next_of = nullptr)
{
  const uint16_t a = 32;
  const uint16_t table_end = static_cast<uint16_t>(a + 16 * parameters.size());
  const uint16_t d = static_cast<uint16_t>(table_end + 16 * entries.size());
  b.text(pos, Marker_Of(b)).u8(pos + 2, type);
  b.u16(pos + 8, a).u16(pos + 10, table_end).u16(pos + 12, 0).u16(pos + 14, d);
  for (size_t k = 0; k < parameters.size(); ++k) {
    const size_t p = pos + a + 16 * k;
    b.u32(p, parameters[k].first).u32(p + 4, 0x00FF0024).u32(p + 12, parameters[k].second);
  }
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    const size_t p = Entry_At(pos, parameters.size(), k);
    b.u32(p, e.id).u32(p + 4, 0).u32(p + 8, e.length).u32(p + 12, e.value);
    // The type code is big-endian in the word's last two bytes ("VF") or its first two ("FV").
    b.u16(b.order() == Big_Endian ? p + 6 : p + 4, e.type, Big_Endian);
    if (!e.own.empty())
      b.text(p + 12, e.own, 4);
  }
  b.u32(pos + d, records > 0 ? 0xFFFFF002 : 0x12345678);
  for (int k = 0; k < records; ++k) {
    const uint32_t natural = k + 1 < records ? d + 16u * (k + 1) : 0;
    b.u32(pos + d + 16 * k + 12, next_of ? next_of(k, natural) : natural);
  }
  return pos + d + 16 * (records > 0 ? records : 0);
}

// An allocation table at pos of n records whose used chain runs through `chain` (indices) back
// to 1, record i naming the sub-block (offset_of(i), 0x100).
inline size_t Put_AA_Table(Byte_Builder& b, size_t pos, uint32_t n, uint32_t used,
                           uint32_t free_count, const std::vector<uint16_t>& chain,
                           std::function<uint32_t(uint16_t)> offset_of)
{
  const size_t records = pos + 32;
  b.u32(pos + 4, 0x01000719).u32(pos + 12, 0x4000);
  b.u32(records + 12, n).u32(records + 16 + 12, used).u32(records + 32 + 12, free_count);
  b.u16(records + 16 + 2, chain.empty() ? 1 : chain[0]);
  for (size_t k = 0; k < chain.size(); ++k) {
    const size_t r = records + 16 * size_t{chain[k]};
    b.u16(r + 2, k + 1 < chain.size() ? chain[k + 1] : 1)
        .u32(r + 4, offset_of(chain[k]))
        .u32(r + 12, 0x100);
  }
  b.resize(std::max(b.size(), records + 16 * size_t{n}));
  return records + 16 * size_t{n};
}

// ---- databases -------------------------------------------------------------------------------

struct Db_Item {
  uint16_t code;
  std::string data;
};
struct Db_Entry {
  std::string name;
  std::vector<Db_Item> items;  // code 0x17 is added after them
};

constexpr size_t Db_Start = 1536;

// A database of 512-byte records from 1536; the first holds the release marker at 16 (its
// entries start 20 bytes after it) unless marker is false.
inline std::vector<unsigned char> Database(Byte_Order order,
                                           const std::vector<std::vector<Db_Entry>>& records,
                                           bool marker = true)
{
  Byte_Builder b(order);
  b.resize(Db_Start);
  for (size_t r = 0; r < records.size(); ++r) {
    const size_t start = Db_Start + 512 * r;
    b.resize(start + 512);
    size_t at = start;
    if (r == 0) {
      if (marker)
        b.text(start + 16, "RELEASE_NUM_REC1.00");
      at = start + 16 + 20;
    }
    for (const Db_Entry& entry : records[r]) {
      b.text(at, entry.name);
      at += entry.name.size();
      std::vector<Db_Item> items = entry.items;
      items.push_back({0x17, std::string("\0\0\0\1", 4)});
      for (const Db_Item& item : items) {
        b.u16(at, item.code).u16(at + 2, static_cast<uint16_t>(item.data.size()));
        b.bytes(at + 4, item.data.data(), item.data.size());
        at += 4 + item.data.size();
      }
    }
  }
  return b.vector();
}

}  // namespace toshiba_vf_test
