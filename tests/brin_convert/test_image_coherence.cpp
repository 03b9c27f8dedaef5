// Pixel range, float mapping, the fast checksum and range against the pixel accessor, and the
// byte-order and sign coherence.
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "conv_image_coherence.h"
#include "conv_pixel.h"
#include "test_image_read_support.h"
#include "utility_cpu.h"

using namespace pixel_test;

namespace {

using Coherence_Test = Pipeline_Test;

// The reference: what a walk through Brin_Image_Get_Pixel finds (and how many valid pixels, when
// count is given).
void Reference_Range(const Brin_Image* ima, int32_t* low, int32_t* high, bool* any,
                     uint64_t* count = nullptr)
{
  *any = false;
  for (int t = 0; t < ima->t; ++t)
    for (int z = 0; z < ima->z; ++z)
      for (int y = 0; y < ima->y; ++y)
        for (int x = 0; x < ima->x; ++x) {
          int32_t v = Brin_Image_Get_Pixel(nullptr, ima, x, y, z, t);
          if (v == ima->g2.pix_fill)
            continue;
          *low = *any ? std::min(*low, v) : v;
          *high = *any ? std::max(*high, v) : v;
          *any = true;
          if (count != nullptr)
            ++*count;
        }
}

// Every kind, with bit counts that mask and shift, fill values that occur in the data (the value
// the first pixel reads as, or its stored word, which the accessor reads as the fill value) or do
// not, and buffers shorter than the image: the one-pass checksum and range equal the accessor's,
// with the 16-bit passes on AVX2 (where the processor has it) and without.
TEST_F(Coherence_Test, FastPassesEqualThePixelAccessor)
{
  const uint8_t kinds[] = {PIX_U8,     PIX_S8,     PIX_U16,      PIX_S16,     PIX_U32,
                           PIX_S32,    PIX_HISTO_8, PIX_HISTO_16, PIX_FLOAT_IEEE, PIX_FLOAT_IBM,
                           PIX_FLOAT_VAX, PIX_DOUBLE, PIX_RGB_8,  PIX_RGB_16,  PIX_RGB_32,
                           PIX_RGBA_8, PIX_RGBA_16, PIX_RGBA_32, 0,           77};
  struct Bits {
    uint8_t high_bit, size;
  } bits[] = {{15, 16}, {11, 12}, {13, 12}, {3, 12} /* high bit below size - 1 */};
  enum Fill { READ_VALUE, STORED_WORD, NO_FILL };
  std::mt19937 random(7);
  for (bool avx2 : {true, false})
    for (uint8_t kind : kinds)
      for (const Bits& b : bits)
        for (Fill fill : {READ_VALUE, STORED_WORD, NO_FILL})
          for (int short_buffer = 0; short_buffer < 2; ++short_buffer) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " hb " << int(b.high_bit)
                                            << " fill " << int(fill) << " short " << short_buffer
                                            << " avx2 " << avx2);
            Util_Avx2_Allowed = avx2;
            Record ima(New_Record({kind, 16, b.size, b.high_bit, 7, 5, 3, 2}));
            size_t element = std::max<size_t>(Brin_Image_Pixel_Element_Size(kind), 1);
            std::vector<unsigned char> bytes(element * 7 * 5 * 3 * 2 - short_buffer * 9 * element);
            for (unsigned char& byte : bytes)
              byte = static_cast<unsigned char>(random() % 4 == 0 ? 0 : random());
            Give_Pixels(ima.get(), bytes.data(), bytes.size());
            ima->g2.float_scale = 1.0f;
            if (fill == READ_VALUE)
              ima->g2.pix_fill = Brin_Image_Get_Pixel(nullptr, ima.get(), 0, 0, 0, 0);
            else if (fill == STORED_WORD && element == 2)
              ima->g2.pix_fill = kind == PIX_S16 ? int16_t(bytes[0] | bytes[1] << 8)
                                                 : bytes[0] | bytes[1] << 8;
            else
              ima->g2.pix_fill = -32769;
            EXPECT_EQ(Image_Image_Checksum(ima.get()), Brin_Image_Checksum(ima.get()));
            if (kind >= 128 || (kind & 0x30) != 0)
              continue;  // colour and float ranges are not walked
            int32_t low = 0, high = 0;
            bool any = false;
            Reference_Range(ima.get(), &low, &high, &any);
            ima->g2.pix_store = 16;
            Image_Image_Range_Reset(nullptr, ima.get());
            if (any) {
              EXPECT_EQ(ima->g2.pix_min, low);
              EXPECT_EQ(ima->g2.pix_max, high);
            }
          }
}

TEST_F(Coherence_Test, MinMaxWithoutWalkingThePixels)
{
  struct Case {
    const char* what;
    Layout layout;
    uint8_t sign;
    int32_t min, max;
    uint8_t high_bit_after;
  } cases[] = {
      {"8-bit unsigned", {PIX_U8, 8, 8, 0, 2, 2}, 0, 0, 255, 7},
      {"8-bit signed", {PIX_S8, 8, 8, 0, 2, 2}, 1, -128, 127, 7},
      {"6 bits of 8", {PIX_U8, 8, 6, 0, 2, 2}, 0, 0, 63, 5},
      {"colour", {PIX_RGB_8, 8, 8, 7, 2, 2, 1, 1, 3}, 0, 0, 255, 7},
      {"16-bit colour", {PIX_RGB_16, 16, 16, 15, 2, 2, 1, 1, 3}, 0, 0, 255, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record ima(New_Record(c.layout));
    ima->g2.pix_sign = c.sign;
    Give_Pixels(ima.get(), std::vector<uint8_t>(12, 0x40));
    EXPECT_EQ(Image_Image_Min_Max(nullptr, ima.get()), 1);
    EXPECT_EQ(ima->g2.pix_min, c.min);
    EXPECT_EQ(ima->g2.pix_max, c.max);
    EXPECT_EQ(ima->g2.pix_high_bit, c.high_bit_after);
  }
}

TEST_F(Coherence_Test, MinMaxSkipsFillAndKeepsAComputedRange)
{
  Record ima(New_Record({PIX_S16, 16, 16, 15, 3, 2}));
  ima->g2.pix_fill = -2000;
  ima->g2.pix_scale = 2.0f;
  ima->g2.pix_offset = -10.0f;
  Give_Pixels(ima.get(), std::vector<int16_t>{-2000, 5, -7, 300, -2000, 12});
  Image_Image_Min_Max(nullptr, ima.get());
  EXPECT_EQ(ima->g2.pix_min, -7);
  EXPECT_EQ(ima->g2.pix_max, 300);
  EXPECT_FLOAT_EQ(ima->g2.float_min, -24.0f);
  EXPECT_FLOAT_EQ(ima->g2.float_max, 590.0f);
  EXPECT_TRUE(Said("--> min:-7 max:300 with 4 valid pixels"));

  // A second call on an unchanged record changes nothing, even after the pixels changed.
  static_cast<int16_t*>(ima->data)[1] = 9999;
  Image_Image_Min_Max(nullptr, ima.get());
  EXPECT_EQ(ima->g2.pix_max, 300);

  // Nothing but filler: an empty range.
  Give_Pixels(ima.get(), std::vector<int16_t>(6, -2000));
  Image_Image_Range_Reset(nullptr, ima.get());
  EXPECT_EQ(ima->g2.pix_min, 0);
  EXPECT_EQ(ima->g2.pix_max, 0);
}

TEST_F(Coherence_Test, FloatRangeMapsOntoTheSpan)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<float> values;
    float min, max, scale;
  } cases[] = {
      {"spread", {-1.0f, 3.0f, 1.0f, 0.5f}, -1.0f, 3.0f, 16000.0f},
      {"uniform maps to 0 without a division by 0", {2.5f, 2.5f, 2.5f, 2.5f}, 2.5f, 2.5f, 1.0f},
      {"NaN and infinity are left out", {nan, 1.0f, inf, 5.0f}, 1.0f, 5.0f, 16000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record ima(New_Record({PIX_FLOAT_IEEE, 32, 32, 31, 2, 2}));
    ima->g2.float_scale = 0.0f;
    Give_Pixels(ima.get(), c.values);
    Image_Image_Min_Max(nullptr, ima.get());
    EXPECT_EQ(ima->g2.pix_min, 0);
    EXPECT_EQ(ima->g2.pix_max, Float_Range_Span);
    EXPECT_FLOAT_EQ(ima->g2.float_min, c.min);
    EXPECT_FLOAT_EQ(ima->g2.float_max, c.max);
    EXPECT_FLOAT_EQ(ima->g2.float_scale, c.scale);
    EXPECT_FLOAT_EQ(ima->g2.pix_scale, 1.0f / c.scale);
    for (int i = 0; i < 4; ++i) {
      if (!std::isfinite(c.values[i]))
        continue;
      int32_t v = Brin_Image_Get_Pixel(nullptr, ima.get(), i % 2, i / 2, 0, 0);
      EXPECT_GE(v, 0);
      EXPECT_LE(v, Float_Range_Span);
    }
  }
}

TEST_F(Coherence_Test, DoublesAreScannedEightBytesAValue)
{
  Record ima(New_Record({PIX_DOUBLE, 64, 64, 63, 3, 1}));
  Give_Pixels(ima.get(), std::vector<double>{4.0, -6.0, 10.0});
  Image_Image_Min_Max(nullptr, ima.get());
  EXPECT_FLOAT_EQ(ima->g2.float_min, -6.0f);
  EXPECT_FLOAT_EQ(ima->g2.float_max, 10.0f);
}

uint16_t Swapped(uint16_t v)
{
  return static_cast<uint16_t>(v << 8 | v >> 8);
}

// 12-bit values of a CT-like image.
std::vector<uint16_t> Twelve_Bit_Image(size_t count)
{
  std::vector<uint16_t> values(count);
  for (size_t i = 0; i < count; ++i)
    values[i] = static_cast<uint16_t>((i * 37) % 4096);
  return values;
}

TEST_F(Coherence_Test, SwappedTwelveInSixteenIsRepairedByItsEmptyBits)
{
  std::vector<uint16_t> values = Twelve_Bit_Image(64);
  std::vector<uint16_t> swapped(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    swapped[i] = Swapped(values[i]);

  Record ima(New_Record({PIX_U16, 16, 12, 11, 8, 8}));
  Give_Pixels(ima.get(), swapped);
  Image_Image_Min_Max(nullptr, ima.get());
  ASSERT_EQ(Image_Image_Coherence(nullptr, ima.get()), 1);
  EXPECT_EQ(Pixels_Of<uint16_t>(ima.get()), values);
  EXPECT_EQ(ima->g2.pix_swap, 1);
  EXPECT_EQ(ima->g2.pix_max, 63 * 37);  // the range of the repaired pixels
  EXPECT_TRUE(Said("--> Image data has been swapped"));

  // In the right order the same image is left alone.
  Captured_Clear();
  Record right(New_Record({PIX_U16, 16, 12, 11, 8, 8}));
  Give_Pixels(right.get(), values);
  Image_Image_Coherence(nullptr, right.get());
  EXPECT_EQ(Pixels_Of<uint16_t>(right.get()), values);
  EXPECT_TRUE(Said("--> NO pixel Swap "));
}

TEST_F(Coherence_Test, ThirtyTwoBitValuesAreReversedWhole)
{
  std::vector<uint32_t> values = {0x00012345, 0x000ABCDE, 0x00000001, 0x00FFFFF0};
  std::vector<uint32_t> reversed;
  for (uint32_t v : values)
    reversed.push_back(__builtin_bswap32(v));
  Record ima(New_Record({PIX_S32, 32, 24, 23, 2, 2}));
  Give_Pixels(ima.get(), reversed);
  Image_Image_Coherence(nullptr, ima.get());
  EXPECT_EQ(Pixels_Of<uint32_t>(ima.get()), values);
}

TEST_F(Coherence_Test, DynamicRangeDecisions)
{
  struct Case {
    const char* what;
    uint8_t pix_type;
    std::vector<uint16_t> stored;
    std::vector<uint16_t> expected;
    uint8_t pix_type_after;
    const char* trace;
  } cases[] = {
      {"uniform image left alone", PIX_U16, std::vector<uint16_t>(4, 0x1234),
       std::vector<uint16_t>(4, 0x1234), PIX_U16, nullptr},
      {"true range below the limit keeps its order", PIX_U16, {0x0100, 0x0200, 0x0300, 0x0400},
       {0x0100, 0x0200, 0x0300, 0x0400}, PIX_U16, "--> NO pixel Swap (range 768 < max 60000)"},
      {"wide range swapped back", PIX_U16, {Swapped(255), Swapped(256), Swapped(257), Swapped(258)},
       {255, 256, 257, 258}, PIX_U16, "--> Swap bytes (range 3 < max 60000)"},
      {"signed data stored unsigned", PIX_U16, {0xFFFE, 0x0003, 0xFFFF, 0x0001},
       {0xFFFE, 0x0003, 0xFFFF, 0x0001}, PIX_S16, "--> Change pixel sign (range 5 < max 60000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    Record ima(New_Record({c.pix_type, 16, 16, 15, 2, 2}));
    Give_Pixels(ima.get(), c.stored);
    Image_Image_Min_Max(nullptr, ima.get());
    ASSERT_EQ(Image_Image_Coherence(nullptr, ima.get()), 1);
    EXPECT_EQ(Pixels_Of<uint16_t>(ima.get()), c.expected);
    EXPECT_EQ(ima->g2.pix_type, c.pix_type_after);
    EXPECT_EQ(ima->g2.pix_sign, c.pix_type_after & 1);
    if (c.trace != nullptr) {
      EXPECT_TRUE(Said(c.trace));
    }
  }
}

// The range a reading of 16-bit words gives through the accessor: the words as stored or with
// their bytes reversed, read as kind; 0 to 0 when every pixel is filler.
struct Reading_Range {
  int32_t low = 0, high = 0;
  uint64_t count = 0;  // the valid pixels
  int64_t span() const { return static_cast<int64_t>(high) - low; }
};

Reading_Range Accessor_Reading(const Brin_Image* ima, bool reversed, uint8_t kind)
{
  Record copy(New_Record({kind, 16, 16, 15, static_cast<uint16_t>(ima->x), static_cast<uint16_t>(ima->y)}));
  copy->g2.pix_fill = ima->g2.pix_fill;
  std::vector<uint16_t> words = Pixels_Of<uint16_t>(ima);
  if (reversed)
    for (uint16_t& w : words)
      w = Swapped(w);
  Give_Pixels(copy.get(), words);
  Reading_Range range;
  bool any = false;
  Reference_Range(copy.get(), &range.low, &range.high, &any, &range.count);
  return any ? range : Reading_Range{};
}

// Images of plain 16-bit words, over several chunks of the passes and shorter than their buffer
// would hold or not, with fill values that no reading, one reading or every reading can give, and
// limits below and above their ranges: each trial traces the range and the count of valid pixels
// the accessor finds for its reading, and the narrowest reading is kept (its pixels, kind and range), the earlier on ties.
// Both forms of the pass: with AVX2 (where the processor has it) and the portable one.
TEST_F(Coherence_Test, EveryReadingOfSixteenBitWordsHasTheAccessorsRange)
{
  struct Data {
    const char* what;
    int low, high;  // the values drawn, before they are stored
    bool reversed;  // stored with their bytes reversed
  } data[] = {{"narrow unsigned", 100, 3000, false},  {"narrow signed", -700, 500, false},
              {"narrow, reversed", 20, 4000, true},    {"signed, reversed", -300, 300, true},
              {"every word", 0, 65535, false},        {"one value", 513, 513, false}};
  const int32_t fills[] = {-32769, -1, 0, 40000, 200, 0x0401};
  const int32_t limits[] = {0 /* 60000 */, 1000};
  std::mt19937 random(3);
  for (uint8_t kind : {uint8_t(PIX_U16), uint8_t(PIX_S16)})
    for (const Data& d : data)
      for (int32_t fill : fills)
        for (int32_t limit : limits)
          for (int short_buffer = 0; short_buffer < 2; ++short_buffer) {
            SCOPED_TRACE(testing::Message() << d.what << " kind " << int(kind) << " fill " << fill
                                            << " limit " << limit << " short " << short_buffer);
            const uint16_t x = 200, y = 180;  // more than one chunk of the passes
            std::vector<uint16_t> words(size_t{x} * y - (short_buffer ? 777u : 0u));
            for (uint16_t& w : words) {
              int v = d.low + static_cast<int>(random() % static_cast<unsigned>(d.high - d.low + 1));
              w = static_cast<uint16_t>(random() % 50 == 0 ? fill : v);  // some fill in the data
              if (d.reversed)
                w = Swapped(w);
            }
            auto new_image = [&] {
              Record ima(New_Record({kind, 16, 16, 15, x, y}));
              ima->g2.pix_fill = fill;
              ima->g2.pix_max_image = limit;
              Give_Pixels(ima.get(), words);
              return ima;
            };
            Record original = new_image();
            const Reading_Range r[4] = {Accessor_Reading(original.get(), false, kind),
                                        Accessor_Reading(original.get(), false, kind ^ 1),
                                        Accessor_Reading(original.get(), true, kind ^ 1),
                                        Accessor_Reading(original.get(), true, kind)};
            // The order of preference: as stored, reversed, the other sign, both.
            const int order[4] = {0, 3, 1, 2};
            int chosen = 0;
            if (r[0].span() >= (limit > 0 ? limit : 60000))
              for (int k : order)
                if (r[k].span() < r[chosen].span())
                  chosen = k;
            bool reversed = chosen >= 2;
            std::vector<uint16_t> expected = words;
            if (reversed)
              for (uint16_t& w : expected)
                w = Swapped(w);

            for (bool avx2 : {true, false}) {
              SCOPED_TRACE(testing::Message() << "avx2 " << avx2);
              Util_Avx2_Allowed = avx2;
              Record ima = new_image();
              Captured_Clear();
              Image_Image_Min_Max(nullptr, ima.get());
              ASSERT_EQ(Image_Image_Coherence(nullptr, ima.get()), 1);
              if (r[0].span() != 0)
                for (int k = 1; k < 4; ++k) {
                  std::string trace = "--> " + std::to_string(k) +
                                      " Pixel min:" + std::to_string(r[k].low) +
                                      " max:" + std::to_string(r[k].high) +
                                      " range:" + std::to_string(r[k].span());
                  EXPECT_TRUE(Said(trace)) << trace;
                }
              // The readings tried (only the first for a uniform image), with their counts.
              for (int k = 0; k < (r[0].span() != 0 ? 4 : 1); ++k) {
                std::string trace = "--> min:" + std::to_string(r[k].low) +
                                    " max:" + std::to_string(r[k].high) + " with " +
                                    std::to_string(r[k].count) + " valid pixels";
                EXPECT_TRUE(Said(trace)) << trace;
              }
              EXPECT_TRUE(Pixels_Of<uint16_t>(ima.get()) == expected);
              EXPECT_EQ(ima->g2.pix_swap, reversed ? 1 : 0);
              EXPECT_EQ(ima->g2.pix_type, chosen == 1 || chosen == 2 ? kind ^ 1 : kind);
              EXPECT_EQ(ima->g2.pix_min, r[chosen].low);
              EXPECT_EQ(ima->g2.pix_max, r[chosen].high);
            }
          }
}

TEST_F(Coherence_Test, ATrustedByteOrderIsNotTested)
{
  std::vector<uint16_t> swapped = {Swapped(255), Swapped(256), Swapped(257), Swapped(258)};
  Record ima(New_Record({PIX_U16, 16, 16, 15, 2, 2}));
  ima->flags = FLAG_BYTE_ORDER_TRUSTED;
  Give_Pixels(ima.get(), swapped);
  Image_Image_Coherence(nullptr, ima.get());
  EXPECT_EQ(Pixels_Of<uint16_t>(ima.get()), swapped);
}

}  // namespace
