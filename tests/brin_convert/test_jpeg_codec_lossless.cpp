// Lossless prediction across the scan start and restart intervals, and the number of lines
// given by a DNL segment.
//
// The streams of the prediction tests come from a small encoder written here from T.81
// H.1.2.1: the first sample of the scan and of every restart interval is predicted from
// 2^(P - Pt - 1), the rest of that first line from the left, the first sample of each later
// line from above, the others by the selection value. These tests replace two edge cases of the
// codec's first description, under which the first sample was predicted from 0 and predictors
// 1 and 2 carried on across restarts (a decode that no standard encoder's stream survives).
#include <gtest/gtest.h>

#include "bit_writer.h"
#include "lossless_model.h"
#include "test_jpeg_codec_support.h"

using namespace jpeg_test;

namespace {

// One-component 8-bit lossless stream of `samples` (already shifted right by pt). Every size
// 0 to 16 has a five-bit code equal to the size.
Bytes encode_lossless(const std::vector<int>& samples, int w, int h, int selection, int interval, int pt)
{
  Bytes s = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 8};
  Put_Big_Endian_16(s, h);
  Put_Big_Endian_16(s, w);
  s.insert(s.end(), {1, 1, 0x11, 0});
  s.insert(s.end(), {0xFF, 0xC4, 0x00, 36, 0x00});
  for (int l = 1; l <= 16; ++l) s.push_back(l == 5 ? 17 : 0);
  for (int v = 0; v <= 16; ++v) s.push_back(static_cast<uint8_t>(v));
  if (interval) {
    s.insert(s.end(), {0xFF, 0xDD, 0x00, 0x04});
    Put_Big_Endian_16(s, interval);
  }
  s.insert(s.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, static_cast<uint8_t>(selection), 0, static_cast<uint8_t>(pt)});
  Bit_Writer bits(Bit_Writer::Jpeg_Stuffing);
  bool start = true;
  int first_line = 0, restarts = 0;
  for (int i = 0; i < w * h; ++i) {
    int x = i % w, y = i / w;
    if (interval && i && i % interval == 0) {
      bits.pad_with_ones().raw({0xFF, static_cast<uint8_t>(0xD0 + restarts++ % 8)});
      start = true;
    }
    int px;
    if (start) {
      px = 1 << (8 - pt - 1);
      start = false;
      first_line = y;
    } else if (y == first_line) {
      px = samples[static_cast<size_t>(i - 1)];
    } else if (x == 0) {
      px = samples[static_cast<size_t>(i - w)];
    } else {
      px = Lossless_Prediction(selection, samples[static_cast<size_t>(i - 1)],
                               samples[static_cast<size_t>(i - w)],
                               samples[static_cast<size_t>(i - w - 1)]);
    }
    int d = samples[static_cast<size_t>(i)] - px;
    int size = 0;
    while ((d < 0 ? -d : d) >> size) ++size;
    bits.put(static_cast<uint32_t>(size), 5);
    if (size) bits.put(static_cast<uint32_t>(d > 0 ? d : d + (1 << size) - 1), size);
  }
  bits.pad_with_ones();
  s.insert(s.end(), bits.bytes().begin(), bits.bytes().end());
  s.insert(s.end(), {0xFF, 0xD9});
  return s;
}

struct Prediction_Case {
  const char* name;
  int selection, interval, pt;
};

const Prediction_Case Prediction_Cases[] = {
  {"left_no_restart", 1, 0, 0},
  {"above_restart_each_line", 2, 23, 0},
  {"plane_restart_every_two_lines", 4, 46, 0},
  {"average_restart_inside_lines", 7, 28, 0},
  {"short_intervals", 5, 3, 0},
  {"point_transform_2", 6, 23, 2},
};

class LosslessPrediction : public ::testing::TestWithParam<Prediction_Case> {};

TEST_P(LosslessPrediction, GivesTheSamplesBack)
{
  const Prediction_Case& c = GetParam();
  const int w = 23, h = 9;
  Bytes picture = synthetic_image(w, h, 1, 5);
  std::vector<int> samples(picture.begin(), picture.end());
  for (int& v : samples) v >>= c.pt;
  Messages messages;
  Decoded d = decode(encode_lossless(samples, w, h, c.selection, c.interval, c.pt), &messages);
  ASSERT_TRUE(d.ok) << (messages.errors.empty() ? "" : messages.errors.back());
  ASSERT_EQ(d.pixels.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(d.pixels[i], samples[i] << c.pt) << "sample " << i;
  EXPECT_TRUE(messages.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Streams, LosslessPrediction, ::testing::ValuesIn(Prediction_Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame of 0 lines takes its height from the DNL segment after the scan.
TEST(JpegCodecDnl, TheNumberOfLinesComesFromTheDnlSegment)
{
  for (const Bytes& good : {cjpeg_stream("-quality 90", 1, 94, 62), cjpeg_stream("-sample 2x1", 3, 94, 62)}) {
    Decoded whole = decode(good);
    ASSERT_TRUE(whole.ok);
    Bytes s = good;
    size_t sof = find_marker(s, 0xC0);
    s[sof + 5] = 0;
    s[sof + 6] = 0;
    Bytes dnl = {0xFF, 0xDC, 0x00, 0x04, 0x00, 62};
    s.insert(s.end() - 2, dnl.begin(), dnl.end());
    Decoded d = decode(s);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.height, 62);
    EXPECT_EQ(d.pixels, whole.pixels);

    // Without the DNL the number of lines is never known: no image, and no runaway.
    s.erase(s.end() - 8, s.end() - 2);
    EXPECT_FALSE(decode(s).ok);
  }
}

}  // namespace
