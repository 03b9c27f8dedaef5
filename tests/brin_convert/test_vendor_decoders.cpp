// The vendor pixel decoders on their own: the byte examples of each code, round trips through
// the test encoders, and every prefix of an encoded image (a cut file must end cleanly).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NEMA_Compression_ISAC.h"
#include "NEMA_Compression_PMSCT_RLE1.h"
#include "NEMA_Compression_RICE_decode.h"
#include "NEMA_Compression_SIENET.h"
#include "capture_hook.h"
#include "local_NEMA_SPI.h"
#include "utility_message.h"
#include "vendor_encoders.h"

using namespace vendor_test;

namespace {

// Fixture shared by the plain and the parameterised tests. Capture of the utility messages starts
// before each test body, so a test can check both what a decoder returns and what it reports. The
// captured text is shared state: a test that decodes repeatedly must clear it between calls, or an
// earlier message can satisfy or spoil a later check.
class VendorDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
  }
};

// Builds the input for decoders that may hand the same buffer back as their result. It must come
// from malloc because the callers release that result with free. The extra byte keeps the request
// above zero for empty input.
unsigned char* Malloc_Copy(const Bytes& bytes)
{
  unsigned char* copy = static_cast<unsigned char*>(malloc(bytes.size() + 1));
  // An empty vector may return a null data pointer, which memcpy must not be given even for a
  // length of zero.
  if (!bytes.empty())
    memcpy(copy, bytes.data(), bytes.size());
  return copy;
}

// ---- one call of each decoder, as the tests use them: the pixels, or an empty vector ---------

Pixels Decode_RLE1(const Bytes& bytes, uint16_t x, uint16_t y)
{
  // The copy is not kept or freed here, so this call gives it up to the decoder. Only the returned
  // buffer is released below.
  uint16_t* out = PMSCT_RLE1_Decode(nullptr, Malloc_Copy(bytes), bytes.size(), x, y);
  if (out == nullptr)
    return {};
  // The cast makes the product a size_t; two 16-bit sides multiplied as int could overflow. The
  // length comes from the dimensions, so a non-null result always yields x * y pixels, whatever
  // the decoder wrote.
  Pixels pixels(out, out + static_cast<size_t>(x) * y);
  free(out);
  return pixels;
}

Bytes Decode_RGB1(const Bytes& bytes, uint16_t x, uint16_t y)
{
  unsigned char* out = PMSCT_RGB1_Decode(nullptr, Malloc_Copy(bytes), bytes.size(), x, y);
  if (out == nullptr)
    return {};
  // Three bytes per pixel, interleaved as red, green, blue, also for pixels coded as grey.
  Bytes rgb(out, out + 3 * static_cast<size_t>(x) * y);
  free(out);
  return rgb;
}

Pixels Decode_Rice(const Bytes& bytes, uint16_t x, uint16_t y)
{
  // A copy of exactly the coded bytes, so that the sanitizer sees any read past them.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() + 1]);
  if (!bytes.empty())
    memcpy(exact.get(), bytes.data(), bytes.size());
  // Unlike the RLE1 and RGB1 helpers, the input stays owned here and is released by the
  // unique_ptr; only the output is freed by hand.
  uint16_t* out = RICE_Decode(nullptr, exact.get(), bytes.size(), x, y);
  if (out == nullptr)
    return {};
  Pixels pixels(out, out + static_cast<size_t>(x) * y);
  free(out);
  return pixels;
}

Pixels Decode_SIENET(const Bytes& bytes, uint64_t n)
{
  // The decoder returns how many pixels it wrote and the vector is cut to that count, so a short
  // stream shows up as a short result. The 0xFFFF fill cannot match a round trip pixel, since
  // those stay below 4096, so a pixel counted but not written is noticed.
  Pixels out(n, 0xFFFF);
  out.resize(SIENET_Decode(bytes.data(), bytes.size(), out.data(), n));
  return out;
}

Pixels Decode_ISAC(const Bytes& bytes, uint16_t x, uint16_t y)
{
  // As with SIENET, the result shrinks to the returned count. In the example 7F BF FE, 7F is a
  // delta of -1 from 0 and gives FFFF, while BF FE carries the value FFFE itself; taken as a delta
  // of -2 it would give FFFD.
  Pixels out(static_cast<size_t>(x) * y, 0);
  out.resize(ISAC_Uncompress(nullptr, bytes.data(), out.data(), bytes.size(), x, y));
  return out;
}

// Each entry takes three words: the value to add, the code length in bits, and the code. The table
// only points into the vector, so the vector must outlive it and must not be resized meanwhile.
SPI_Storage Table_Of(std::vector<uint16_t>& words)
{
  SPI_Storage table = {};
  table.n = static_cast<uint16_t>(words.size() / 3);
  table.Huffman = words.data();
  return table;
}

// The words are taken by value to give the table writable storage that lasts for the call. An
// escape fills a 17-bit window whose low 14 bits are a sign bit and a 13-bit magnitude: 0x2003 is
// 0x2000 plus 3, so it means -3 and turns 5 into 2. A refused table gives an empty vector.
Pixels Decode_Huffman(const Bytes& bytes, std::vector<uint16_t> words, uint64_t n)
{
  SPI_Storage table = Table_Of(words);
  Pixels out(n, 0);
  if (!SPI_Huffman_Decode(nullptr, &table, bytes.data(), bytes.size(), out.data(), n))
    return {};
  return out;
}

// Residuals of the codes as 16-bit words, or an empty vector after a failure.
Pixels Decode_LZ(const std::vector<uint16_t>& codes, uint64_t n)
{
  std::vector<int16_t> out(n, 0);
  // A negative return means failure, otherwise it is the number of residuals written, which may be
  // below n. The conversion to unsigned words keeps the bit pattern, so -16384 appears as C000 in
  // the examples.
  const int64_t written = SPI_LZ_Decode(nullptr, codes.data(), codes.size(), out.data(), n);
  if (written < 0)
    return {};
  return Pixels(out.begin(), out.begin() + written);
}

// Reconstruction receives no residual count, so the caller must supply x * y of them. In the 2x2
// example the last pixel is left plus above minus upper left plus residual: 12 + 11 - 10 + 3 = 16.
Pixels Reconstruct_LZ(const std::vector<int16_t>& residuals, uint16_t x, uint16_t y)
{
  Pixels out(static_cast<size_t>(x) * y);
  SPI_LZ_Reconstruct(residuals.data(), out.data(), x, y);
  return out;
}

// Turns a string of binary digits into packed bytes. The spaces in the examples only separate the
// fields of a code.
Bytes Bits(const std::string& text)
{
  Bit_Writer w;
  w.bits(text);
  return w.bytes();
}

// ---- the byte examples of every code, in one table --------------------------------------------

struct Byte_Example {
  const char* name;
  // A callable rather than a finished result, so that decoding happens inside the loop, after
  // capture has started and under the trace that names the example.
  std::function<Pixels()> decode;
  // For the Lempel-Ziv failures this is empty, which is how the helper reports a refused code.
  Pixels expected;
};

TEST_F(VendorDecoderTest, ByteExamplesDecodeAsGiven)
{
  // The Rice rows follow one mapping around a prediction p: odd u goes down by (u + 1) / 2 and
  // even u goes up by u / 2, until one side runs out of room. With p = 10, u = 1, 2, 4 give 9, 11,
  // 12. With p = 5, u = 11 exceeds 2p and stands for itself. With p = 65530 there is room for 5
  // above, so u = 20 exceeds 10 and becomes 65535 - 20 = 65515.
  const Byte_Example examples[] = {
      {"RLE1 A5 03 07: four deltas of +7", [] { return Decode_RLE1({0xA5, 0x03, 0x07}, 4, 1); },
       {7, 14, 21, 28}},
      {"RLE1 'Z' lo hi sets the value, then byte deltas",
       [] { return Decode_RLE1({0x5A, 0x34, 0x12, 0xFF, 0x02}, 3, 1); }, {0x1234, 0x1233, 0x1235}},
      {"RLE1 runs beyond three times the data still expand (A5 FF 01: 256 steps of +1)",
       [] {
         // Three samples stand for the whole ramp of 256 pixels: the first is 1, index 127 holds
         // 128 and the last is 256.
         Pixels p = Decode_RLE1({0xA5, 0xFF, 0x01}, 16, 16);
         return Pixels{p.front(), p[127], p.back()};
       },
       {1, 128, 256}},
      {"RGB1 grey 250, +5 gives 255, +5 again gives 4",
       [] {
         // Components are bytes and wrap: 255 + 5 = 260, which leaves 4.
         Bytes rgb = Decode_RGB1({0xFA, 0x05, 0x05}, 3, 1);
         return Pixels(rgb.begin(), rgb.end());
       },
       {250, 250, 250, 255, 255, 255, 4, 4, 4}},
      {"RGB1 81 toggles to colour with three values; inside a pixel 81 is a delta; 83 repeats",
       [] {
         // After the toggle, 10 20 30 are values. The next three bytes are deltas, so 81 is added
         // to 20 and gives A1 instead of switching back to grey. Then 83 01 repeats that pixel
         // once.
         Bytes rgb = Decode_RGB1({0x81, 0x10, 0x20, 0x30, 0x01, 0x81, 0x01, 0x83, 0x01}, 3, 1);
         return Pixels(rgb.begin(), rgb.end());
       },
       {0x10, 0x20, 0x30, 0x11, 0xA1, 0x31, 0x11, 0xA1, 0x31}},
      {"RGB1 82 escapes a code into a delta; 81 82 takes 82 as the value",
       [] {
         // 82 83 adds 83 to a grey pixel that starts at 0. After 81, the two 82 bytes yield a
         // single red value of 82, followed by 01 and 02. The final 03 FF 00 are deltas: 82 + 3 =
         // 85, 01 - 1 = 00, 02 + 0 = 02.
         Bytes rgb = Decode_RGB1({0x82, 0x83, 0x81, 0x82, 0x82, 0x01, 0x02, 0x03, 0xFF, 0x00}, 3, 1);
         return Pixels(rgb.begin(), rgb.end());
       },
       {0x83, 0x83, 0x83, 0x82, 0x01, 0x02, 0x85, 0x00, 0x02}},
      {"Rice 1x1: FFF escapes to 16 bits 0x1234",
       [] { return Decode_Rice(Bits("1111 1111 1111  0001 0010 0011 0100"), 1, 1); }, {0x1234}},
      {"Rice 2x2: parent 10, residue 2, differences 9 11 12: the fourth is 40-9-11-12+2",
       [] {
         // 12 bits of 10, residue 10, k = 0, unary 1 (u 1 -> 9), 2 (u 2 -> 11), 4 (u 4 -> 12)
         return Decode_Rice(Bits("0000 0000 1010  10  0000  01 001 00001"), 2, 2);
       },
       {9, 11, 12, 10}},
      {"Rice unmap: p 5 with u 3 gives 3, u 11 (beyond 2p) gives 11",
       [] { return Pixels{RICE_Unmap(3, 5), RICE_Unmap(11, 5)}; }, {3, 11}},
      {"Rice unmap above 32768: u beyond twice the room gives 65535 - u",
       [] { return Pixels{RICE_Unmap(20, 65530), RICE_Unmap(3, 65530)}; }, {65515, 65528}},
      {"SIENET B1 23 sets 0x123, then byte deltas",
       [] { return Decode_SIENET({0xB1, 0x23, 0x01, 0xFE}, 3); }, {0x123, 0x124, 0x122}},
      {"IS&C F1 23 sets 0x123 without writing, C3 writes it three times",
       [] { return Decode_ISAC({0xF1, 0x23, 0xC3}, 3, 1); }, {0x123, 0x123, 0x123}},
      {"IS&C 7-bit delta, 14-bit value, E0 run, F0 value",
       [] { return Decode_ISAC({0x7F, 0xBF, 0xFE, 0xE0, 0x02, 0xF0, 0x12, 0x34}, 5, 1); },
       {0xFFFF, 0xFFFE, 0xFFFE, 0xFFFE, 0x1234}},
      {"IS&C an update to 8000 writes 7FFF", [] { return Decode_ISAC({0xF0, 0x80, 0x00}, 1, 1); },
       {0x7FFF}},
      {"Huffman (5, L 1, code 0): bit 0 adds 5; a window beginning with 1 is an escape (+3)",
       [] { return Decode_Huffman(Bits("0 0 1 0000 0000 0000 0011"), {5, 1, 0}, 3); },
       {5, 10, 13}},
      {"Huffman escape with low 14 bits 0x2003 subtracts 3",
       [] { return Decode_Huffman(Bits("0  100  10 0000 0000 0011"), {5, 1, 0}, 2); }, {5, 2}},
      {"Huffman the pixel is v with bit 15 cleared",
       [] { return Decode_Huffman(Bits("100  10 0000 0000 0001"), {5, 1, 0}, 1); }, {0x7FFF}},
      {"Lempel-Ziv 0001 0002 8000 gives 1 2 1 2",
       [] { return Decode_LZ({0x0001, 0x0002, 0x8000}, 4); }, {1, 2, 1, 2}},
      {"Lempel-Ziv a literal 4000 is -16384", [] { return Decode_LZ({0x4000}, 1); }, {0xC000}},
      {"Lempel-Ziv a code naming the entry it defines takes the prior's first value",
       [] { return Decode_LZ({0x0001, 0x8000}, 3); }, {1, 1, 1}},
      {"Lempel-Ziv FFFF empties the dictionary: 8000 then names nothing and fails",
       [] { return Decode_LZ({0x0001, 0x0002, 0x8000, 0xFFFF, 0x8000}, 8); }, {}},
      {"Lempel-Ziv a code beyond the entries defined fails",
       [] { return Decode_LZ({0x0001, 0x0002, 0x8005}, 8); }, {}},
      {"Lempel-Ziv an entry is cut at the end of the residuals",
       [] { return Decode_LZ({0x0001, 0x0002, 0x8000}, 3); }, {1, 2, 1}},
      {"Lempel-Ziv residuals 10 1 2 3 rebuild 2x2 as 10 11 12 16",
       [] { return Reconstruct_LZ({10, 1, 2, 3}, 2, 2); }, {10, 11, 12, 16}},
  };
  for (const Byte_Example& example : examples) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(example.decode(), example.expected);
  }
}

TEST_F(VendorDecoderTest, RLE1DataOfTwicePixelsArePlainAndReturnedUnchanged)
{
  // Four bytes for a 2x1 image are exactly two per pixel, the size that marks plain data. The same
  // pointer comes back, so the one free below releases both input and output.
  unsigned char* data = Malloc_Copy({0x01, 0x02, 0x03, 0x04});
  uint16_t* out = PMSCT_RLE1_Decode(nullptr, data, 4, 2, 1);
  EXPECT_EQ(static_cast<void*>(out), static_cast<void*>(data));
  free(out);
}

TEST_F(VendorDecoderTest, RiceDataEndingEarlyGiveTheImageWithTheDamageMessage)
{
  // 1x1 that wants 12 bits, given 8: a value, not a hang, and the message.
  EXPECT_EQ(Decode_Rice({0x12}, 1, 1).size(), 1u);
  EXPECT_TRUE(Captured_Holds("Image may be damaged"));
  // Without this the message from the first decode would satisfy the second check.
  Captured_Clear();
  // A stream of zero bytes is one endless unary count: it must stop at the end of the data.
  EXPECT_EQ(Decode_Rice(Bytes(64, 0), 301, 203).size(), 301u * 203u);
  EXPECT_TRUE(Captured_Holds("Image may be damaged"));
}

TEST_F(VendorDecoderTest, HuffmanCodeLengthsOutsideOneToSeventeenAreRefused)
{
  for (uint16_t length : {0, 18, 0xFFFF}) {
    SCOPED_TRACE(length);
    Captured_Clear();
    EXPECT_TRUE(Decode_Huffman(Bytes(4, 0), {1, 0, 0, 5, length, 0}, 2).empty());
    EXPECT_TRUE(Captured_Holds("Huffman code length"));
  }
  // 17 is the longest: a code filling the window
  EXPECT_EQ(Decode_Huffman(Bits("0 0000 0000 0000 0001"), {9, 17, 0x0001}, 1), Pixels{9});
}

// Pixels accumulate, so the expected 10 is 7 + 3. If the one-bit code won instead, the first two
// bits would give 3 and 6.
TEST_F(VendorDecoderTest, HuffmanTakesTheFirstEntryOfOverlappingCodes)
{
  // (7, L 2, 00) stands before (3, L 1, 0): the window 00... takes the first, 01... the second.
  EXPECT_EQ(Decode_Huffman(Bits("00 01"), {7, 2, 0, 3, 1, 0}, 2), (Pixels{7, 10}));
}

// ---- round trips ---------------------------------------------------------------------------

struct Scheme {
  // Also becomes the suffix of the generated test name, so it must be unique and hold only
  // letters, digits and underscores.
  const char* name;
  uint32_t limit;  // pixel values of the test images stay below it
  // true when the image comes back exactly
  std::function<bool(const Pixels&, int, int)> round_trip;
};

// Reports a mismatch without ending the test and also returns the outcome, so a scheme can go on
// with its further checks.
bool Same(const Pixels& a, const Pixels& b)
{
  EXPECT_EQ(a, b);
  return a == b;
}

// One row per coding; its position is the test parameter. Each limit keeps the test images within
// the values that the row's round trip is expected to preserve.
const Scheme Schemes[] = {
    {"PMSCT_RLE1", 65536,
     [](const Pixels& img, int x, int y) {
       // The coded size must differ from two bytes per pixel, or the decoder would take the stream
       // as plain data and return it undecoded. For 13x7 that size is 182 bytes.
       Bytes coded = Encode_PMSCT_RLE1(img);
       EXPECT_NE(coded.size(), 2 * img.size());
       return Same(Decode_RLE1(coded, static_cast<uint16_t>(x), static_cast<uint16_t>(y)), img);
     }},
    {"PMSCT_RGB1", 256,
     [](const Pixels& img, int x, int y) {
       // grey pixels where the value is even, colour ones (value, value ^ 0x55, 0x82) elsewhere
       Bytes rgb;
       // Mixing odd and even values makes the encoder switch between grey and colour. For example,
       // 0x11 becomes 11 44 82, where 82 is also one of the code bytes and so tests the escape.
       for (uint16_t v : img) {
         const unsigned char b = static_cast<unsigned char>(v);
         rgb.insert(rgb.end(), {b, static_cast<unsigned char>(v % 2 ? b ^ 0x55 : b),
                                static_cast<unsigned char>(v % 2 ? 0x82 : b)});
       }
       Bytes got = Decode_RGB1(Encode_PMSCT_RGB1(rgb), static_cast<uint16_t>(x),
                               static_cast<uint16_t>(y));
       EXPECT_EQ(got, rgb);
       return got == rgb;
     }},
    {"RICE", 65536,
     [](const Pixels& img, int x, int y) {
       const Bytes coded = Encode_Rice(img, x, y);
       const bool same = Same(Decode_Rice(coded, static_cast<uint16_t>(x), static_cast<uint16_t>(y)), img);
       // Matching pixels are not enough: a complete stream must also decode without a damage
       // report.
       EXPECT_FALSE(Captured_Holds("Image may be damaged"));
       return same;
     }},
    {"SIENET", 4096,
     [](const Pixels& img, int, int) { return Same(Decode_SIENET(Encode_SIENET(img), img.size()), img); }},
    {"ISAC", 65536,
     [](const Pixels& source, int x, int y) {
       Pixels img = source;
       // The decoder writes 7FFF for 8000, so that value cannot come back. It is replaced before
       // encoding, and the comparison uses the changed image.
       for (uint16_t& v : img)
         if (v == 0x8000)
           v = 0x8001;
       const bool same =
           Same(Decode_ISAC(Encode_ISAC(img), static_cast<uint16_t>(x), static_cast<uint16_t>(y)), img);
       EXPECT_FALSE(Captured_Holds("Reach end of data"));
       return same;
     }},
    {"SPI_HUFFMAN", 8192,
     [](const Pixels& img, int, int) {
       const std::vector<Huffman_Code> table = SPI_Test_Table();
       return Same(Decode_Huffman(Encode_SPI_Huffman(img, table), SPI_Table_Words(table), img.size()),
                   img);
     }},
    {"SPI_LEMPEL_ZIV", 8192,
     [](const Pixels& img, int x, int y) {
       bool all = true;
       // The same residuals are coded with two reset settings, and both code streams must rebuild
       // the same image.
       for (size_t reset_every : {size_t{0}, size_t{7}}) {
         const std::vector<uint16_t> codes = Encode_SPI_LZ(SPI_Residuals(img, x, y), reset_every);
         const Pixels residuals = Decode_LZ(codes, img.size());
         EXPECT_EQ(residuals.size(), img.size()) << "reset every " << reset_every;
         // Reconstruction reads x * y residuals without knowing the count, so a short result must
         // stop here.
         if (residuals.size() != img.size())
           return false;
         std::vector<int16_t> signed_residuals(residuals.begin(), residuals.end());
         // The comparison stands before the && so that it still runs, and reports, when an earlier
         // setting has already failed.
         all = Same(Reconstruct_LZ(signed_residuals, static_cast<uint16_t>(x),
                                   static_cast<uint16_t>(y)),
                    img) && all;
       }
       return all;
     }},
};

// The parameter is an index into Schemes rather than the row itself.
class VendorRoundTrip : public VendorDecoderTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(VendorRoundTrip, FlatGradientAndNoiseImagesOfOddSizesComeBackExactly)
{
  const Scheme& scheme = Schemes[GetParam()];
  struct Size {
    int x, y;
  };
  // The sizes include a single pixel, a single column and a single row, where neighbours to the
  // left or above are missing.
  for (Size size : {Size{1, 1}, Size{13, 7}, Size{1, 9}, Size{31, 1}, Size{67, 45}})
    for (Image_Kind kind : {Flat, Gradient, Noise}) {
      SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y) + " kind " +
                   std::to_string(kind));
      // The Rice and ISAC rows require that a message is absent, so one left by an earlier image
      // would fail this one.
      Captured_Clear();
      EXPECT_TRUE(scheme.round_trip(Test_Image(kind, size.x, size.y, scheme.limit), size.x, size.y));
    }
}

// The range excludes its end and follows the array size, so a new row in Schemes is tested without
// a change here.
INSTANTIATE_TEST_SUITE_P(Schemes, VendorRoundTrip, ::testing::Range<size_t>(0, std::size(Schemes)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Schemes[info.param].name);
                         });

// ---- every prefix of an encoded image --------------------------------------------------------

TEST_F(VendorDecoderTest, EveryPrefixOfEachEncodedImageEndsCleanly)
{
  // The 253 pixels are few enough to decode again for every cut length. The loops run from the
  // empty prefix to one element short of the full stream; the complete stream belongs to the round
  // trips.
  const int x = 23, y = 11;
  // The limit of 4096 is the smallest that the sample-based schemes accept, so one image serves
  // them all.
  const Pixels noise = Test_Image(Noise, x, y, 4096, 7);

  const Bytes rle1 = Encode_PMSCT_RLE1(noise);
  // Here the size check amounts to a non-null result, since the helper reads x * y pixels from any
  // buffer it gets. A prefix of exactly 506 bytes would count as plain data and still fill the
  // image.
  for (size_t n = 0; n < rle1.size(); ++n)
    EXPECT_EQ(Decode_RLE1(Bytes(rle1.begin(), rle1.begin() + static_cast<long>(n)), x, y).size(),
              noise.size());

  Bytes rgb;
  // Pixels whose value is a multiple of three get 83 as their third component, so that a byte
  // which is also a code keeps appearing and cuts can fall around its escape.
  for (uint16_t v : noise)
    rgb.insert(rgb.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 4),
                           static_cast<unsigned char>(v % 3 ? v : 0x83)});
  const Bytes rgb1 = Encode_PMSCT_RGB1(rgb);
  for (size_t n = 0; n < rgb1.size(); ++n)
    EXPECT_EQ(Decode_RGB1(Bytes(rgb1.begin(), rgb1.begin() + static_cast<long>(n)), x, y).size(),
              rgb.size());

  const Bytes rice = Encode_Rice(noise, x, y);
  for (size_t n = 0; n < rice.size(); ++n) {
    // Cleared for each length, because every cut must raise its own damage message, even one that
    // loses only the last byte.
    Captured_Clear();
    EXPECT_EQ(Decode_Rice(Bytes(rice.begin(), rice.begin() + static_cast<long>(n)), x, y).size(),
              noise.size());
    EXPECT_TRUE(Captured_Holds("Image may be damaged")) << n << " of " << rice.size() << " bytes";
  }

  const Bytes sienet = Encode_SIENET(noise);
  // SIENET returns the count it wrote, so a cut stream must give fewer pixels rather than a padded
  // image.
  for (size_t n = 0; n < sienet.size(); ++n)
    EXPECT_LT(Decode_SIENET(Bytes(sienet.begin(), sienet.begin() + static_cast<long>(n)),
                            noise.size()).size(),
              noise.size());

  const Bytes isac = Encode_ISAC(noise);
  for (size_t n = 0; n < isac.size(); ++n) {
    Captured_Clear();
    EXPECT_LT(Decode_ISAC(Bytes(isac.begin(), isac.begin() + static_cast<long>(n)), x, y).size(),
              noise.size());
    EXPECT_TRUE(Captured_Holds("Reach end of data while uncompressing ISAC"));
  }

  const std::vector<Huffman_Code> table = SPI_Test_Table();
  const Bytes huffman = Encode_SPI_Huffman(noise, table);
  // Cut Huffman data still give the full pixel count, even from no bytes at all; an empty result
  // is left for a failed decode.
  for (size_t n = 0; n < huffman.size(); ++n) {
    const Bytes cut(huffman.begin(), huffman.begin() + static_cast<long>(n));
    EXPECT_EQ(Decode_Huffman(cut, SPI_Table_Words(table), noise.size()).size(), noise.size());
  }

  const std::vector<uint16_t> lz = Encode_SPI_LZ(SPI_Residuals(noise, x, y), 5);
  // Both a short result and an outright failure pass, because the helper turns a failure into an
  // empty vector.
  for (size_t n = 0; n < lz.size(); ++n)
    EXPECT_LT(Decode_LZ(std::vector<uint16_t>(lz.begin(), lz.begin() + static_cast<long>(n)),
                        noise.size()).size(),
              noise.size());
}

}  // namespace
