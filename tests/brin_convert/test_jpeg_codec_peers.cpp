// The codec against the peers: cjpeg-made streams decoded by djpeg, dcmcjpeg-made DICOM
// streams decoded by dcmdjpeg.
//
// The codec's inverse DCT is its own 9-bit integer transform, its colour conversion truncates
// and its chroma is replicated, so lossy results differ from djpeg -dct int -nosmooth by a few
// levels; lossless results must be identical.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "test_jpeg_codec_support.h"

using namespace jpeg_test;

namespace {

int max_difference(const Bytes& a, const Bytes& b)
{
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

struct Cjpeg_Case {
  const char* name;
  int channels;
  int width, height;
  const char* options;
  const char* scan_script;  // written to a file and passed with -scans when not null
  int tolerance;
};

// The largest differences seen were 1 (grey) and 4 (colour, where the chroma rounding adds in).
const Cjpeg_Case Cjpeg_Cases[] = {
  {"grey", 1, 94, 62, "-quality 90", nullptr, 2},
  {"grey_optimized_q100", 1, 40, 34, "-quality 100 -optimize", nullptr, 2},
  {"sampling_444", 3, 94, 62, "-sample 1x1", nullptr, 4},
  {"sampling_422", 3, 94, 62, "-sample 2x1", nullptr, 4},
  {"sampling_420", 3, 94, 62, "-sample 2x2", nullptr, 4},
  // Odd sizes and a last MCU line of a few lines: every chroma sample covers the pixels of its
  // factor, up to the frame's last line and column (positions found in proportion to the
  // planes' sizes drifted by a sample there, a whole block's colour on the lines of 11).
  {"sampling_420_odd_sizes", 3, 95, 11, "-sample 2x2", nullptr, 4},
  {"sampling_422_odd_width", 3, 301, 21, "-sample 2x1", nullptr, 4},
  {"sampling_411_odd_height", 3, 93, 27, "-sample 4x1,1x1,1x1", nullptr, 4},
  {"sampling_440_odd_height", 3, 64, 45, "-sample 1x2", nullptr, 4},
  {"restart_rows", 3, 94, 62, "-sample 2x2 -restart 1", nullptr, 4},
  {"restart_blocks", 1, 94, 62, "-restart 3B", nullptr, 2},
  // One scan per component: every scanned component is packed into RGB. This replaces the
  // codec's first description, which returned only the last scan's plane (Cr) as grey.
  {"non_interleaved", 3, 94, 62, "-sample 2x2", "0;\n1;\n2;\n", 4},
  {"non_interleaved_444", 3, 48, 32, "-sample 1x1", "0;\n2;\n1;\n", 4},
};

class CjpegPeer : public ::testing::TestWithParam<Cjpeg_Case> {};

TEST_P(CjpegPeer, DecodesWithinToleranceOfDjpeg)
{
  const Cjpeg_Case& c = GetParam();
  Temp_Dir dir;
  std::string in = dir.file(c.channels == 1 ? "in.pgm" : "in.ppm");
  write_pnm(in, synthetic_image(c.width, c.height, c.channels), c.width, c.height, c.channels);
  std::string scans;
  if (c.scan_script) {
    Write_Test_File(dir.file("scans.txt"), Bytes(c.scan_script, c.scan_script + strlen(c.scan_script)));
    scans = " -scans " + dir.file("scans.txt");
  }
  ASSERT_TRUE(Command_Succeeds(std::string("cjpeg ") + c.options + scans + " -outfile " + dir.file("a.jpg") + " " + in));
  ASSERT_TRUE(Command_Succeeds("djpeg -nosmooth -dct int -pnm -outfile " + dir.file("peer.pnm") + " " + dir.file("a.jpg")));
  int w = 0, h = 0, channels = 0;
  Bytes peer = read_pnm(dir.file("peer.pnm"), &w, &h, &channels);

  Messages messages;
  Decoded d = decode(Read_Test_Bytes(dir.file("a.jpg")), &messages);
  ASSERT_TRUE(d.ok) << (messages.errors.empty() ? "" : messages.errors.back());
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
  EXPECT_EQ(d.components, channels);
  EXPECT_EQ(d.bytes_per_sample, 1);
  ASSERT_EQ(d.pixels.size(), peer.size());
  int worst = max_difference(d.pixels, peer);
  std::cout << "[ largest difference to djpeg, " << c.name << ": " << worst << " ]\n";
  EXPECT_LE(worst, c.tolerance);
  EXPECT_TRUE(messages.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Streams, CjpegPeer, ::testing::ValuesIn(Cjpeg_Cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Dicom_Case {
  const char* name;
  int components;
  int bytes_per_sample;
  int tolerance;
};

// Made by tools/jpeg_codec_fixtures.py (dcmcjpeg, dcmdjpeg). Lossy grey 8-bit within 2 levels
// (seen: 1), colour within 4 (seen: 4), 12-bit within 4 of 4095 (seen: 1); lossless identical.
const Dicom_Case Dicom_Cases[] = {
  {"dicom_grey8_baseline", 1, 1, 2},
  {"dicom_rgb8_444", 3, 1, 4},
  {"dicom_grey12_extended", 1, 2, 4},
  {"dicom_grey8_lossless_sv1", 1, 1, 0},
  {"dicom_grey12_lossless_sv7", 1, 2, 0},
  {"dicom_grey16_lossless_sv4", 1, 2, 0},
  {"dicom_grey8_lossless_pt2", 1, 1, 0},
  {"dicom_rgb8_lossless_sv5", 3, 1, 0},
  // Differences of size 16 are 32768 without further bits (T.81 H.1.2.2), as dcmcjpeg writes
  // them; reading 16 more bits there would lose the rest of the image.
  {"dicom_grey16_lossless_jumps", 1, 2, 0},
};

class DicomPeer : public ::testing::TestWithParam<Dicom_Case> {};

TEST_P(DicomPeer, DecodesWithinToleranceOfDcmdjpeg)
{
  const Dicom_Case& c = GetParam();
  Bytes peer = Read_Test_Bytes(fixture(std::string(c.name) + ".raw"));
  ASSERT_FALSE(peer.empty());
  Messages messages;
  Decoded d = decode(Read_Test_Bytes(fixture(std::string(c.name) + ".jpg")), &messages);
  ASSERT_TRUE(d.ok) << (messages.errors.empty() ? "" : messages.errors.back());
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_EQ(d.components, c.components);
  EXPECT_EQ(d.bytes_per_sample, c.bytes_per_sample);
  ASSERT_EQ(d.pixels.size(), peer.size());
  int worst = 0;
  if (c.bytes_per_sample == 1) {
    worst = max_difference(d.pixels, peer);
  } else {
    // The codec gives the most significant byte first, the DICOM file little-endian words.
    for (size_t i = 0; i + 1 < peer.size(); i += 2) {
      int ours = d.pixels[i] * 256 + d.pixels[i + 1];
      int theirs = peer[i] + 256 * peer[i + 1];
      worst = std::max(worst, std::abs(ours - theirs));
    }
  }
  std::cout << "[ largest difference to dcmdjpeg, " << c.name << ": " << worst << " ]\n";
  EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DicomPeer, ::testing::ValuesIn(Dicom_Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
