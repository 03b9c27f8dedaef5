// Writes seed inputs of the vendor and RLE fuzz targets into <folder>/vendor and <folder>/rle:
// each the harness's parameter bytes followed by a stream from the tests' own encoders.
#include <cstdio>
#include <string>
#include <vector>

#include "vendor_encoders.h"

using namespace vendor_test;

namespace {

void Write(const std::string& path, const Bytes& bytes)
{
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr)
    return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The harness's header: a selector, then the dimensions as stored (one less, little endian).
Bytes Head(uint8_t which, int x, int y)
{
  return {which, static_cast<unsigned char>(x - 1), static_cast<unsigned char>((x - 1) >> 8),
          static_cast<unsigned char>(y - 1), static_cast<unsigned char>((y - 1) >> 8)};
}

Bytes Join(Bytes head, const Bytes& tail)
{
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Bytes Words_LE(const std::vector<uint16_t>& words)
{
  Bytes out;
  for (uint16_t w : words) {
    out.push_back(static_cast<unsigned char>(w));
    out.push_back(static_cast<unsigned char>(w >> 8));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2)
    return 1;
  const std::string dir = argv[1];
  const int x = 12, y = 9;
  int k = 0;
  for (Image_Kind kind : {Flat, Gradient, Noise}) {
    const Pixels img = Test_Image(kind, x, y, kind == Noise ? 4096 : 1000, 3);
    const std::string v = dir + "/vendor/" + std::to_string(k++);
    Write(v + "_rice", Join(Head(0, x, y), Encode_Rice(img, x, y)));
    Write(v + "_rle1", Join(Head(1, x, y), Encode_PMSCT_RLE1(img)));
    Bytes rgb;
    for (uint16_t p : img)
      for (int c = 0; c < 3; ++c)
        rgb.push_back(static_cast<unsigned char>(p >> (2 * c)));
    Write(v + "_rgb1", Join(Head(2, x, y), Encode_PMSCT_RGB1(rgb)));
    Write(v + "_sienet", Join(Head(3, x, y), Encode_SIENET(img)));
    Write(v + "_isac", Join(Head(4, x, y), Encode_ISAC(img)));
    const std::vector<Huffman_Code> table = SPI_Test_Table();
    const std::vector<uint16_t> words = SPI_Table_Words(table);
    Bytes huff = Head(5, x, y);
    huff.push_back(static_cast<unsigned char>(table.size()));
    huff = Join(huff, Words_LE(words));
    Write(v + "_huffman", Join(huff, Swap_Pairs(Encode_SPI_Huffman(img, table))));
    Write(v + "_lz", Join(Head(6, x, y), Words_LE(Encode_SPI_LZ(SPI_Residuals(img, x, y), 40))));
  }
  // RLE: mode, x, y, segments - 1, then a frame of two literal-and-repeat segments.
  Bytes frame(64, 0);
  frame[0] = 2;
  frame[4] = 64;
  const Bytes seg1 = {0x03, 1, 2, 3, 4, 0xFD, 9};
  frame[8] = static_cast<unsigned char>(64 + seg1.size());
  frame.insert(frame.end(), seg1.begin(), seg1.end());
  const Bytes seg2 = {0xF9, 7, 0x00, 5};
  frame.insert(frame.end(), seg2.begin(), seg2.end());
  Write(dir + "/rle/0", Join({0, 7, 0, 0, 0, 1}, frame));
  return 0;
}
