// Small encoders of the vendor pixel codes, written from the descriptions of the codes (not from
// the decoders), so that the round trips of the tests check one reading against another. Each
// produces what the matching decoder takes; none aims at good compression, only at using every
// construct of its code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bit_writer.h"

namespace vendor_test {

using Pixels = std::vector<uint16_t>;
using Bytes = std::vector<unsigned char>;

// ---- PMSCT RLE1: byte deltas ('Z' lo hi for absolute values), then runs A5 c v ----------------
inline Bytes Encode_PMSCT_RLE1(const Pixels& pixels)
{
  Bytes deltas;
  uint16_t current = 0;
  for (uint16_t v : pixels) {
    const int d = static_cast<int16_t>(static_cast<uint16_t>(v - current));
    const unsigned char b = static_cast<unsigned char>(d);
    if (d >= -128 && d <= 127 && b != 0x5A) {
      deltas.push_back(b);
    } else {
      deltas.push_back(0x5A);
      deltas.push_back(static_cast<unsigned char>(v & 0xFF));
      deltas.push_back(static_cast<unsigned char>(v >> 8));
    }
    current = v;
  }
  Bytes out;
  for (size_t i = 0; i < deltas.size();) {
    size_t run = 1;
    while (i + run < deltas.size() && deltas[i + run] == deltas[i] && run < 256)
      ++run;
    if (run >= 4 || deltas[i] == 0xA5) {  // a lone A5 must be a run too
      out.push_back(0xA5);
      out.push_back(static_cast<unsigned char>(run - 1));
      out.push_back(deltas[i]);
      i += run;
    } else {
      out.push_back(deltas[i++]);
    }
  }
  return out;
}

// ---- PMSCT RGB1: grey pixels in grey mode, colour pixels in colour mode ------------------------
inline Bytes Encode_PMSCT_RGB1(const Bytes& rgb)
{
  Bytes out;
  bool colour = false;
  unsigned char c[3] = {0, 0, 0};
  const auto is_code = [](unsigned char b) { return b >= 0x81 && b <= 0x83; };
  for (size_t p = 0; p + 2 < rgb.size(); p += 3) {
    const unsigned char* px = &rgb[p];
    const bool grey = px[0] == px[1] && px[1] == px[2];
    if (px[0] == c[0] && px[1] == c[1] && px[2] == c[2] && p > 0) {
      size_t run = 1;
      while (run < 255 && p + 3 * run + 2 < rgb.size() && rgb[p + 3 * run] == c[0] &&
             rgb[p + 3 * run + 1] == c[1] && rgb[p + 3 * run + 2] == c[2])
        ++run;
      out.push_back(0x83);
      out.push_back(static_cast<unsigned char>(run));
      p += 3 * (run - 1);
      continue;
    }
    if (grey != !colour) {  // toggle, with the new values
      colour = !colour;
      out.push_back(0x81);
      if (px[0] == 0x82)
        out.push_back(0x82);
      for (int j = 0; j < (colour ? 3 : 1); ++j)
        out.push_back(px[j]);
      c[0] = px[0];
      c[1] = colour ? px[1] : px[0];
      c[2] = colour ? px[2] : px[0];
      continue;
    }
    for (int j = 0; j < (colour ? 3 : 1); ++j) {
      const unsigned char delta = static_cast<unsigned char>(px[j] - c[j]);
      if (j == 0 && is_code(delta))
        out.push_back(0x82);
      out.push_back(delta);
    }
    c[0] = px[0];
    c[1] = colour ? px[1] : px[0];
    c[2] = colour ? px[2] : px[0];
  }
  return out;
}

// ---- Elscint Rice pyramid ----------------------------------------------------------------------
inline uint32_t Rice_Map(uint16_t v, uint16_t p)
{
  const int d = static_cast<int>(v) - p;
  const auto zigzag = [](int d) { return static_cast<uint32_t>(d >= 0 ? 2 * d : -2 * d - 1); };
  if (p < 32768)
    return d <= static_cast<int>(p) ? zigzag(d) : v;
  const int room = 65535 - p;
  return d >= -room ? zigzag(d) : static_cast<uint32_t>(65535 - v);
}

inline void Rice_Put_Block(Bit_Writer& w, const std::vector<uint32_t>& values)
{
  bool all_zero = true;
  for (uint32_t u : values)
    all_zero = all_zero && u == 0;
  if (all_zero) {
    w.put(15, 4);
    return;
  }
  int best_k = 0;
  uint64_t best = UINT64_MAX;
  for (int k = 0; k <= 14; ++k) {
    uint64_t bits = 0;
    for (uint32_t u : values)
      bits += static_cast<uint64_t>(k) + (u >> k) + 1;
    if (bits < best) {
      best = bits;
      best_k = k;
    }
  }
  w.put(static_cast<uint32_t>(best_k), 4);
  for (uint32_t u : values) {
    if (best_k > 0)
      w.put(u & ((1u << best_k) - 1), best_k);
    w.unary(u >> best_k);
  }
}

inline void Rice_Put_Level(Bit_Writer& w, const Pixels& img, int x, int y)
{
  if (x == 1 && y == 1) {
    if (img[0] < 0xFFF) {
      w.put(img[0], 12);
    } else {
      w.put(0xFFF, 12);
      w.put(img[0], 16);
    }
    return;
  }
  const int px = (x + 1) / 2, py = (y + 1) / 2;
  Pixels parent(static_cast<size_t>(px) * py);
  std::vector<uint32_t> residue(parent.size()), diffs;
  for (int by = 0; by < py; ++by)
    for (int bx = 0; bx < px; ++bx) {
      uint32_t sum = 0, count = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          if (2 * bx + dx < x && 2 * by + dy < y) {
            sum += img[static_cast<size_t>(2 * by + dy) * x + 2 * bx + dx];
            ++count;
          }
      const uint16_t p = static_cast<uint16_t>(sum / count);
      parent[static_cast<size_t>(by) * px + bx] = p;
      residue[static_cast<size_t>(by) * px + bx] = sum - count * p;
      // the coded pixels of the block: all but its last one
      const size_t top = static_cast<size_t>(2 * by) * x + 2 * bx;
      const bool cols = 2 * bx + 1 < x, rows = 2 * by + 1 < y;
      if (cols && rows) {
        diffs.push_back(Rice_Map(img[top], p));
        diffs.push_back(Rice_Map(img[top + 1], p));
        diffs.push_back(Rice_Map(img[top + x], p));
      } else if (cols || rows) {
        diffs.push_back(Rice_Map(img[top], p));
      }
    }
  Rice_Put_Level(w, parent, px, py);
  for (uint32_t r : residue)
    w.put(r, 2);
  for (size_t i = 0; i < diffs.size(); i += 16) {
    const size_t end = i + 16 < diffs.size() ? i + 16 : diffs.size();
    Rice_Put_Block(w, std::vector<uint32_t>(diffs.begin() + static_cast<long>(i),
                                            diffs.begin() + static_cast<long>(end)));
  }
}

inline Bytes Encode_Rice(const Pixels& img, int x, int y)
{
  Bit_Writer w;
  Rice_Put_Level(w, img, x, y);
  return w.bytes();
}

// ---- SIENET: byte deltas, Bh l for absolute 12-bit values -----------------------------------
inline Bytes Encode_SIENET(const Pixels& pixels)
{
  Bytes out;
  uint16_t current = 0;
  for (uint16_t v : pixels) {
    const int d = static_cast<int>(v) - current;
    const unsigned char b = static_cast<unsigned char>(d);
    if (d >= -128 && d <= 127 && (b & 0xF0) != 0xB0) {
      out.push_back(b);
    } else {
      out.push_back(static_cast<unsigned char>(0xB0 | (v >> 8)));
      out.push_back(static_cast<unsigned char>(v & 0xFF));
    }
    current = v;
  }
  return out;
}

// ---- IS&C ---------------------------------------------------------------------------------------
inline Bytes Encode_ISAC(const Pixels& pixels)
{
  Bytes out;
  int current = 0;
  for (size_t i = 0; i < pixels.size();) {
    const int v = static_cast<int16_t>(pixels[i]);
    size_t run = 0;
    while (i + run < pixels.size() && static_cast<int16_t>(pixels[i + run]) == current &&
           run < 4095)
      ++run;
    if (run > 0) {
      if (run < 32) {
        out.push_back(static_cast<unsigned char>(0xC0 + run));
      } else {
        out.push_back(static_cast<unsigned char>(0xE0 | (run >> 8)));
        out.push_back(static_cast<unsigned char>(run & 0xFF));
      }
      i += run;
      continue;
    }
    const int d = v - current;
    if (d >= -64 && d <= 63) {
      out.push_back(static_cast<unsigned char>(d & 0x7F));
    } else if (v >= 0x100 && v < 0x800 && (v & 1) != 0) {
      // absolute 12-bit value set without writing, then written by a run of one
      out.push_back(static_cast<unsigned char>(0xF0 | (v >> 8)));
      out.push_back(static_cast<unsigned char>(v & 0xFF));
      out.push_back(0xC1);
    } else if (v >= -8192 && v < 8192) {
      out.push_back(static_cast<unsigned char>(0x80 | ((v >> 8) & 0x3F)));
      out.push_back(static_cast<unsigned char>(v & 0xFF));
    } else {
      out.push_back(0xF0);
      out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
      out.push_back(static_cast<unsigned char>(v & 0xFF));
    }
    current = v;
    ++i;
  }
  return out;
}

// ---- SPI Huffman ------------------------------------------------------------------------------
struct Huffman_Code {
  int16_t value;
  uint16_t length;
  uint16_t code;
};
// Codes 0, 100, 101, 1100, 1101 for the steps 0, +1, -1, +2, -2; windows beginning 111 are the
// escape (3 bits, a sign bit and 13 bits of step).
inline std::vector<Huffman_Code> SPI_Test_Table()
{
  return {{0, 1, 0x0}, {1, 3, 0x4}, {-1, 3, 0x5}, {2, 4, 0xC}, {-2, 4, 0xD}};
}
inline std::vector<uint16_t> SPI_Table_Words(const std::vector<Huffman_Code>& table)
{
  std::vector<uint16_t> words;
  for (const Huffman_Code& c : table) {
    words.push_back(static_cast<uint16_t>(c.value));
    words.push_back(c.length);
    words.push_back(c.code);
  }
  return words;
}
// The bit stream, in the order the decoder reads it (before the stored pair swap).
inline Bytes Encode_SPI_Huffman(const Pixels& pixels, const std::vector<Huffman_Code>& table)
{
  Bit_Writer w;
  int current = 0;
  for (uint16_t v : pixels) {
    const int d = static_cast<int>(v) - current;
    bool coded = false;
    for (const Huffman_Code& c : table)
      if (c.value == d) {
        w.put(c.code, c.length);
        coded = true;
        break;
      }
    if (!coded) {
      w.put(0x7, 3);
      w.put(d < 0 ? 1 : 0, 1);
      w.put(static_cast<uint32_t>(d < 0 ? -d : d), 13);
    }
    current = v;
  }
  Bytes out = w.bytes();
  if (out.size() % 2 != 0)
    out.push_back(0);
  return out;
}
inline Bytes Swap_Pairs(Bytes bytes)
{
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// ---- SPI Lempel-Ziv ---------------------------------------------------------------------------
// Residuals of the predictor: the left pixel on the first row, the one above in the first
// column, left + above - above-left elsewhere.
inline std::vector<int16_t> SPI_Residuals(const Pixels& img, int x, int y)
{
  std::vector<int16_t> r(img.size());
  for (int row = 0; row < y; ++row)
    for (int col = 0; col < x; ++col) {
      const size_t at = static_cast<size_t>(row) * x + col;
      int prediction = 0;
      if (row == 0 && col > 0)
        prediction = img[at - 1];
      else if (row > 0 && col == 0)
        prediction = img[at - x];
      else if (row > 0)
        prediction = img[at - 1] + img[at - x] - img[at - x - 1];
      r[at] = static_cast<int16_t>(img[at] - prediction);
    }
  return r;
}

// Codes of the residuals (each within 15 bits signed): a sequence of one value is a literal,
// longer ones are dictionary entries; a reset FFFF after every reset_every codes (0: never).
inline std::vector<uint16_t> Encode_SPI_LZ(const std::vector<int16_t>& residuals,
                                           size_t reset_every = 0)
{
  std::vector<uint16_t> codes;
  std::map<std::vector<int16_t>, int> dict;
  const auto literal = [](int16_t r) { return static_cast<uint16_t>(r & 0x7FFF); };
  const auto emit = [&](const std::vector<int16_t>& w) {
    codes.push_back(w.size() == 1 ? literal(w[0]) : static_cast<uint16_t>(0x8000 | dict.at(w)));
  };
  std::vector<int16_t> w;
  size_t since_reset = 0;
  for (int16_t r : residuals) {
    if (w.empty()) {
      w.push_back(r);
      continue;
    }
    std::vector<int16_t> wr = w;
    wr.push_back(r);
    if (dict.count(wr) != 0) {
      w = wr;
      continue;
    }
    emit(w);
    if (dict.size() < 32767)
      dict.emplace(wr, static_cast<int>(dict.size()));
    w.assign(1, r);
    if (reset_every != 0 && ++since_reset == reset_every) {
      emit(w);
      codes.push_back(0xFFFF);
      dict.clear();
      w.clear();
      since_reset = 0;
    }
  }
  if (!w.empty())
    emit(w);
  return codes;
}

// ---- test images ------------------------------------------------------------------------------
enum Image_Kind { Flat, Gradient, Noise };

// x * y pixels of a kind, every value below limit.
inline Pixels Test_Image(Image_Kind kind, int x, int y, uint32_t limit, uint32_t seed = 1)
{
  Pixels img(static_cast<size_t>(x) * y);
  uint32_t state = seed * 2654435761u + 12345;
  for (int row = 0; row < y; ++row)
    for (int col = 0; col < x; ++col) {
      uint32_t v = 0;
      if (kind == Flat) {
        v = limit / 3;
      } else if (kind == Gradient) {
        v = static_cast<uint32_t>(col * 37 + row * 101);
      } else {
        state = state * 1103515245u + 12345u;
        v = state >> 8;
      }
      img[static_cast<size_t>(row) * x + col] = static_cast<uint16_t>(v % limit);
    }
  return img;
}

}  // namespace vendor_test
