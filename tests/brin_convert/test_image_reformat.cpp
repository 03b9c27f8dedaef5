// Unpacking of 1, 2, 4 and 12-bit pixels, byte order, plane merge, colour order, opaque alpha.
#include <memory>

#include "conv_format.h"
#include "conv_image_reformat.h"
#include "test_image_read_support.h"

using namespace pixel_test;

namespace {

class Reformat_Test : public Pipeline_Test {
 protected:
  // Runs the reformat on a copy of bytes; the result's bytes, or nullopt for a NULL result.
  std::vector<unsigned char> Run(Brin_Image* ima, const std::vector<unsigned char>& bytes,
                                 bool* failed = nullptr)
  {
    size_t size = bytes.size();
    void* buffer = malloc(size > 0 ? size : 1);
    memcpy(buffer, bytes.data(), size);
    void* result = Image_Read_Process(nullptr, ima, buffer, &size);
    if (failed != nullptr)
      *failed = result == nullptr;
    if (result == nullptr)
      return {};
    std::vector<unsigned char> out(static_cast<unsigned char*>(result),
                                   static_cast<unsigned char*>(result) + size);
    free(result);
    return out;
  }
};

// The three bytes of a 12-bit pair in each layout, written from the nibble table independently
// of the reader: each layout names, for p and q, which nibble of which byte holds each of their
// three nibbles (most significant first). Nibble n is byte n / 2, high half when n is even.
struct Nibble_Map {
  int p[3], q[3];
};
const Nibble_Map Layouts[5] = {
    {},
    {{2, 1, 0}, {5, 4, 3}},  // 1: p = h1 l0 h0, q = l2 h2 l1
    {{3, 0, 1}, {4, 5, 2}},  // 2: p = l1 h0 l0, q = h2 l2 h1
    {{0, 1, 2}, {3, 4, 5}},  // 3: p = h0 l0 h1, q = l1 h2 l2
    {{1, 0, 3}, {2, 5, 4}},  // 4: p = l0 h0 l1, q = h1 l2 h2
};

void Put_Nibble(unsigned char* group, int nibble, unsigned value)
{
  unsigned char& byte = group[nibble / 2];
  if (nibble % 2 == 0)
    byte = static_cast<unsigned char>((byte & 0x0F) | (value << 4));
  else
    byte = static_cast<unsigned char>((byte & 0xF0) | value);
}

std::vector<unsigned char> Pack_12(int layout, const std::vector<uint16_t>& values)
{
  std::vector<unsigned char> out((values.size() * 3 + 1) / 2, 0);
  for (size_t i = 0; i < values.size(); ++i) {
    std::vector<unsigned char> group(3, 0);
    if (i % 2 == 1)
      memcpy(group.data(), &out[3 * (i / 2)], 3);
    const int* map = i % 2 == 0 ? Layouts[layout].p : Layouts[layout].q;
    for (int k = 0; k < 3; ++k)
      Put_Nibble(group.data(), map[k], (values[i] >> (8 - 4 * k)) & 0xF);
    for (size_t k = 0; k < 3 && 3 * (i / 2) + k < out.size(); ++k)
      out[3 * (i / 2) + k] = group[k];
  }
  return out;
}

// A smooth image, as real ones are: neighbouring values differ little.
std::vector<uint16_t> Smooth(size_t count)
{
  std::vector<uint16_t> values(count);
  for (size_t i = 0; i < count; ++i)
    values[i] = static_cast<uint16_t>(1000 + 3 * (i % 40) + (i / 40) % 7);
  return values;
}

TEST_F(Reformat_Test, TwelveBitLayoutsAreFoundBySampling)
{
  for (int layout = 1; layout <= 4; ++layout) {
    SCOPED_TRACE(layout);
    std::vector<uint16_t> values = Smooth(40 * 30);
    Record ima(New_Record({PIX_U16, 12, 12, 11, 40, 30}));
    std::vector<unsigned char> out = Run(ima.get(), Pack_12(layout, values));
    ASSERT_EQ(out.size(), values.size() * 2);
    std::vector<uint16_t> got(values.size());
    memcpy(got.data(), out.data(), out.size());
    EXPECT_EQ(got, values);
    EXPECT_EQ(ima->g2.pix_store, 16);
  }
}

TEST_F(Reformat_Test, TwelveBitSpecialCases)
{
  struct Case {
    const char* what;
    bool sign;
    std::vector<unsigned char> packed;
    uint16_t x;
    std::vector<uint16_t> expected;
  } cases[] = {
      // All four sums are equal on a uniform image: the last layout is taken.
      {"uniform picks layout 4", false, std::vector<unsigned char>(300, 0x11), 200,
       std::vector<uint16_t>(200, 0x111)},
      {"signed 0x800 becomes 0xF800", true, Pack_12(4, {0x800, 0x7FF}), 2, {0xF800, 0x7FF}},
      {"unsigned 0x800 stays", false, Pack_12(4, {0x800, 0x7FF}), 2, {0x800, 0x7FF}},
      // Three values fill four and a half bytes: the fifth byte ends the buffer exactly.
      {"odd count reads no byte past the data", false, {0x11, 0x11, 0x11, 0x11, 0x11}, 3,
       {0x111, 0x111, 0x111}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record ima(New_Record({PIX_U16, 12, 12, 11, c.x, 1}));
    ima->g2.pix_sign = c.sign;
    std::vector<unsigned char> out = Run(ima.get(), c.packed);
    std::vector<uint16_t> got(out.size() / 2);
    memcpy(got.data(), out.data(), got.size() * 2);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(Reformat_Test, SmallStoresUnpackMostSignificantFirst)
{
  struct Case {
    uint16_t store, x;
    std::vector<unsigned char> packed;
    std::vector<unsigned char> expected;
  } cases[] = {
      {1, 8, {0xA0}, {1, 0, 1, 0, 0, 0, 0, 0}},
      {1, 3, {0xA0}, {1, 0, 1}},  // a partial last byte
      {2, 4, {0xE4}, {3, 2, 1, 0}},
      {4, 3, {0x9C, 0x50}, {9, 12, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    Record ima(New_Record({PIX_U8, c.store, c.store, 0, c.x, 1}));
    EXPECT_EQ(Run(ima.get(), c.packed), c.expected);
    EXPECT_EQ(ima->g2.pix_store, 8);
  }
}

TEST_F(Reformat_Test, RefusalsReleaseTheBuffer)
{
  struct Case {
    const char* what;
    uint16_t store;
    size_t bytes;
    const char* message;
  } cases[] = {
      {"store 6", 6, 100, "unsupported \"pixel store\" value (=\x01" "6\x02) !"},
      {"store 20", 20, 100, "unsupported \"pixel store\" value"},
      {"12 bits, short buffer", 12, 5, "Pixel buffer too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    Record ima(New_Record({PIX_U16, c.store, c.store, 0, 4, 2}));
    ima->name = strdup("img.raw");
    bool failed = false;
    Run(ima.get(), std::vector<unsigned char>(c.bytes, 0), &failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(Said(c.message));
  }
}

TEST_F(Reformat_Test, ByteOrderOfOneAndTwoPlaneData)
{
  struct Case {
    const char* what;
    uint8_t pix_type;
    uint16_t store;
    uint8_t swap;
    std::vector<unsigned char> in, expected;
  } cases[] = {
      {"16 bits mode 1", PIX_U16, 16, 1, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {"16 bits mode 2 as mode 1", PIX_U16, 16, 2, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {"16 bits mode 0 untouched", PIX_U16, 16, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"32 bits mode 2 fully reversed", PIX_S32, 32, 2, {1, 2, 3, 4, 5, 6, 7, 8},
       {4, 3, 2, 1, 8, 7, 6, 5}},
      {"float kept in stored order", PIX_FLOAT_IEEE, 32, 1, {1, 2, 3, 4, 5, 6, 7, 8},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      // Once kept in stored order with the floats (the peer table's palette16_be).
      {"16-bit palette indices mode 1", PIX_HISTO_16, 16, 1, {1, 2, 3, 4}, {2, 1, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record ima(New_Record({c.pix_type, c.store, c.store, 0, 2, 1}));
    ima->g2.pix_swap = c.swap;
    EXPECT_EQ(Run(ima.get(), c.in), c.expected);
  }
}

TEST_F(Reformat_Test, UnpackedTwelveBitValuesAreNotSwappedAgain)
{
  std::vector<uint16_t> values = Smooth(64);
  Record ima(New_Record({PIX_U16, 12, 12, 11, 8, 8}));
  ima->g2.pix_swap = 1;
  std::vector<unsigned char> out = Run(ima.get(), Pack_12(3, values));
  std::vector<uint16_t> got(out.size() / 2);
  memcpy(got.data(), out.data(), out.size());
  EXPECT_EQ(got, values);
}

TEST_F(Reformat_Test, ColourPlanesAndOrder)
{
  struct Case {
    const char* what;
    uint8_t planes, config, swap;
    uint16_t store;
    std::vector<unsigned char> in, expected;
  } cases[] = {
      {"planes merged", 3, 1, 0, 8, {1, 2, 10, 20, 100, 200}, {1, 10, 100, 2, 20, 200}},
      {"planes merged then BGR reordered", 3, 1, 1, 8, {1, 2, 10, 20, 100, 200},
       {100, 10, 1, 200, 20, 2}},
      {"RGB mode 2 not reordered", 3, 0, 2, 8, {1, 2, 3}, {1, 2, 3}},
      {"RGB mode 3 exchanges R and B", 3, 0, 3, 8, {1, 2, 3}, {3, 2, 1}},
      {"16-bit RGB exchanges whole samples", 3, 0, 1, 16, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
      {"RGBA mode 1 reverses", 4, 0, 1, 8, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {"RGBA mode 3 exchanges R and B", 4, 0, 3, 8, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {"RGBA without alpha becomes opaque", 4, 0, 0, 8, {1, 2, 3, 0, 4, 5, 6, 0},
       {1, 2, 3, 255, 4, 5, 6, 255}},
      {"one alpha byte keeps them all", 4, 0, 0, 8, {1, 2, 3, 0, 4, 5, 6, 9},
       {1, 2, 3, 0, 4, 5, 6, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t pixels = static_cast<uint16_t>(c.in.size() / c.planes / (c.store / 8));
    Record ima(New_Record({PIX_RGB_8, c.store, c.store, 0, pixels, 1, 1, 1, c.planes}));
    ima->g2.pix_config = c.config;
    ima->g2.pix_swap = c.swap;
    EXPECT_EQ(Run(ima.get(), c.in), c.expected);
    EXPECT_EQ(ima->g2.pix_config, 0);
  }
}

// DICOM and ACR-NEMA records: the byte-order mode of a big-endian data set reverses the bytes of
// each colour sample and never exchanges R and B; 1-bit pixels start at the least significant
// bit. The other formats keep the orders above (format 0 in those cases).
TEST_F(Reformat_Test, NemaFamilyColourOrderAndBitOrder)
{
  struct Case {
    const char* what;
    uint8_t planes, config, swap;
    uint16_t store, x;
    std::vector<unsigned char> in, expected;
  } cases[] = {
      // One-byte samples have a byte order only in words (OW); a byte stream comes with mode 0.
      {"8-bit RGB of words", 3, 0, 1, 8, 2, {2, 1, 10, 3, 30, 20}, {1, 2, 3, 10, 20, 30}},
      {"8-bit planes of words", 3, 1, 1, 8, 2, {2, 1, 20, 10, 200, 100}, {1, 10, 100, 2, 20, 200}},
      {"16-bit RGB samples swapped", 3, 0, 1, 16, 1, {0, 1, 0, 2, 0, 3}, {1, 0, 2, 0, 3, 0}},
      {"16-bit planes swapped and merged", 3, 1, 1, 16, 2, {0, 1, 0, 2, 0, 10, 0, 20, 0, 100, 0, 200},
       {1, 0, 10, 0, 100, 0, 2, 0, 20, 0, 200, 0}},
      {"1 bit, low bit first", 1, 0, 0, 1, 8, {0xA0}, {0, 0, 0, 0, 0, 1, 0, 1}},
      {"1 bit, an odd width", 1, 0, 0, 1, 11, {0x05, 0x06}, {1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record ima(New_Record({c.planes == 3 ? PIX_RGB_8 : PIX_U8, c.store, c.store, 0, c.x, 1, 1, 1,
                           c.planes}));
    ima->format = FORMAT_DICOM_FILE;
    ima->g2.pix_config = c.config;
    ima->g2.pix_swap = c.swap;
    EXPECT_EQ(Run(ima.get(), c.in), c.expected);
  }
}

}  // namespace
