// The codec against the peers: cjpeg-made streams decoded by djpeg, dcmcjpeg-made DICOM
// streams decoded by dcmdjpeg.
//
// The codec's inverse DCT is its own 9-bit integer transform, its colour conversion truncates
// and its chroma is replicated, so lossy results differ from djpeg -dct int -nosmooth by a few
// levels; lossless results must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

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

// Two pictures of cjpeg one after the other in one stream, as two files joined: the decode
// ends with the first one's EOI and shows that picture, as djpeg does (the markers after the EOI
// were read on, and the second picture was shown in the first one's place).
TEST(CjpegStreams, ADecodeEndsWithTheEndOfItsImage)
{
  Temp_Dir dir;
  Bytes joined;
  Decoded first;
  for (int seed = 1; seed <= 2; ++seed) {
    const std::string name = dir.file("p" + std::to_string(seed));
    write_pnm(name + ".ppm", synthetic_image(48, 32, 3, seed), 48, 32, 3);
    ASSERT_TRUE(Command_Succeeds("cjpeg -quality 90 -outfile " + name + ".jpg " + name + ".ppm"));
    const Bytes picture = Read_Test_Bytes(name + ".jpg");
    if (seed == 1) first = decode(picture);
    joined.insert(joined.end(), picture.begin(), picture.end());
  }
  Write_Test_File(dir.file("joined.jpg"), joined);
  ASSERT_TRUE(Command_Succeeds("djpeg -nosmooth -dct int -pnm -outfile " + dir.file("peer.ppm") + " " +
                               dir.file("joined.jpg")));
  int w = 0, h = 0, channels = 0;
  const Bytes peer = read_pnm(dir.file("peer.ppm"), &w, &h, &channels);
  Messages messages;
  const Decoded d = decode(joined, &messages);
  ASSERT_TRUE(first.ok);
  ASSERT_TRUE(d.ok) << testing::PrintToString(messages.errors);
  EXPECT_EQ(d.pixels, first.pixels);
  ASSERT_EQ(d.pixels.size(), peer.size());
  EXPECT_LE(max_difference(d.pixels, peer), 4);
}

// ---- damaged restart intervals ----

// cjpeg -rgb -restart 1B of a 256 x 256 picture, one component a scan: each scan holds 1,024
// intervals of one block and 1,023 restart markers, RST0 to RST7 over and over.
const int Damaged_Side = 256, Damaged_Blocks_Per_Line = Damaged_Side / 8, Intervals = 1024, Last = Intervals - 1;

struct Damaged_Case {
  const char* name;
  int scan;              // 0 to 2, which is also the component
  int first, count;      // count markers removed from marker `first` on (marker k leads interval k + 1)
  int renumbered;        // the number the next marker left takes, or -1
  int cut;               // bytes taken off the end of the scan's data
  int lost_from, lost_to;  // the intervals damaged
  bool skipped;          // shown as the skip leaves them, 0, rather than decoded from other data
  const char* warning;
};

// A lost marker joins its interval to the next; the resynchronisation skips to the next marker
// left and resumes with the interval of its number. Eight or more lost misplace the rest of the
// scan, in djpeg as here: the numbers repeat after eight.
const Damaged_Case Damaged_Cases[] = {
    {"last_marker_of_the_first_scan", 0, Last - 1, 1, -1, 0, Last, Last, true, "Anticipated resync not found."},
    {"last_2_of_the_first_scan", 0, Last - 2, 2, -1, 0, Last - 1, Last, true, "Anticipated resync not found."},
    {"last_7_of_the_first_scan", 0, Last - 7, 7, -1, 0, Last - 6, Last, true, "Anticipated resync not found."},
    {"last_9_of_the_first_scan", 0, Last - 9, 9, -1, 0, Last - 8, Last, true, "Anticipated resync not found."},
    {"one_inside_the_first_scan", 0, 511, 1, -1, 0, 512, 512, true, "Anticipated resync not found."},
    {"2_inside_the_second_scan", 1, 300, 2, -1, 0, 301, 302, true, "Anticipated resync not found."},
    {"10_inside_the_first_scan", 0, 511, 10, -1, 0, 512, Last, false, "Anticipated resync not found."},
    {"200_inside_the_first_scan", 0, 511, 200, -1, 0, 512, Last, false, "Anticipated resync not found."},
    {"last_marker_of_the_last_scan", 2, Last - 1, 1, -1, 0, Last, Last, true, "Anticipated resync not found."},
    // The marker found carries a number no later boundary of the scan has: the skip lasts to the
    // scan's end, and no further.
    {"lost_and_renumbered_at_the_end", 0, Last - 2, 1, (Last + 3) % 8, 0, Last - 1, Last, true,
     "Anticipated resync not found."},
    // The last interval's decode runs into the next scan header, which ends the scan's data.
    {"last_interval_cut_short", 0, 0, 0, -1, 3, Last, Last, false, "Unanticipated marker detected. ff da"},
};

// The position of scan header `scan` (from 0) and of the end of its data.
std::pair<size_t, size_t> scan_extent(const Bytes& s, int scan)
{
  size_t sos = find_marker(s, 0xDA);
  for (int i = 0; i < scan; ++i) sos = find_marker(s, 0xDA, sos + 2);
  return {sos, std::min(find_marker(s, 0xDA, sos + 2), s.size() - 2)};
}

Bytes damaged_stream(const Bytes& good, const Damaged_Case& c)
{
  const auto [sos, end] = scan_extent(good, c.scan);
  std::vector<size_t> markers;
  for (size_t i = sos + 2; i + 1 < end; ++i)
    if (good[i] == 0xFF && (good[i + 1] & 0xF8) == 0xD0) markers.push_back(i);
  EXPECT_EQ(markers.size(), static_cast<size_t>(Last));
  Bytes s = good;
  size_t cut = static_cast<size_t>(c.cut);
  if (cut) {
    while (s[end - cut - 1] == 0xFF) ++cut;  // not inside a stuffed byte
    EXPECT_LT(markers.back() + 2, end - cut);  // the last interval keeps some of its data
    s.erase(s.begin() + static_cast<long>(end - cut), s.begin() + static_cast<long>(end));
  }
  if (c.renumbered >= 0)
    s[markers[static_cast<size_t>(c.first + c.count)] + 1] = static_cast<uint8_t>(0xD0 + c.renumbered);
  for (int k = c.first + c.count - 1; k >= c.first && c.count > 0; --k) {
    const long at = static_cast<long>(markers[static_cast<size_t>(k)]);
    s.erase(s.begin() + at, s.begin() + at + 2);
  }
  return s;
}

// The samples of component c in block `interval` of a picture of 3 samples a pixel.
Bytes interval_samples(const Bytes& pixels, int c, int interval)
{
  Bytes samples;
  const int x0 = 8 * (interval % Damaged_Blocks_Per_Line), y0 = 8 * (interval / Damaged_Blocks_Per_Line);
  for (int y = y0; y < y0 + 8; ++y)
    for (int x = x0; x < x0 + 8; ++x) samples.push_back(pixels[(static_cast<size_t>(y) * Damaged_Side + x) * 3 + c]);
  return samples;
}

// Decodes the damaged stream s of case c, and djpeg too, and compares their intervals with the
// undamaged decode.
void expect_only_damaged_intervals_differ(const Damaged_Case& c, const Bytes& s, const Decoded& whole,
                                          const Temp_Dir& dir)
{
  Write_Test_File(dir.file("damaged.jpg"), s);
  // djpeg exits with 2 after its warnings on the damaged data.
  ASSERT_EQ(Command_Status("djpeg -nosmooth -dct int -pnm -outfile " + dir.file("peer.ppm") + " " +
                           dir.file("damaged.jpg") + " 2>/dev/null"),
            2);
  int w = 0, h = 0, channels = 0;
  const Bytes peer = read_pnm(dir.file("peer.ppm"), &w, &h, &channels);
  Messages messages;
  const Decoded d = decode(s, &messages);
  ASSERT_TRUE(d.ok) << testing::PrintToString(messages.errors);
  EXPECT_TRUE(messages.has_warning(c.warning));
  ASSERT_EQ(d.pixels.size(), whole.pixels.size());
  ASSERT_EQ(peer.size(), whole.pixels.size());
  for (int component = 0; component < 3; ++component)
    for (int i = 0; i < Intervals; ++i) {
      const Bytes ours = interval_samples(d.pixels, component, i);
      if (component == c.scan && i >= c.lost_from && i <= c.lost_to) {
        // The end of the image met by the resynchronisation marks the plane's last sample, as
        // every early end does.
        Bytes skipped(64, 0);
        if (component == 2 && i == Last) skipped.back() = 0x80;
        if (c.skipped) {
          ASSERT_EQ(ours, skipped) << "interval " << i;
        }
        continue;
      }
      ASSERT_EQ(ours, interval_samples(whole.pixels, component, i)) << "component " << component << ", interval " << i;
      ASSERT_LE(max_difference(ours, interval_samples(peer, component, i)), 2)
          << "component " << component << ", interval " << i;
    }
}

// A lost restart marker or an interval cut short damages its intervals and no others: the
// resynchronisation stays within its scan (it took the next scan's first marker, or ran into the
// next scan header, and the image was refused) and its skip ends with the scan. Every other
// interval, of every component, is the undamaged stream's and within the peer tolerance of
// djpeg's decode of the damaged stream.
TEST(DamagedRestartIntervals, DamageOnlyThemselvesAsInDjpeg)
{
  Temp_Dir dir;
  write_pnm(dir.file("in.ppm"), synthetic_image(Damaged_Side, Damaged_Side, 3), Damaged_Side, Damaged_Side, 3);
  Write_Test_File(dir.file("scans.txt"), Bytes{'0', ';', '1', ';', '2', ';'});
  ASSERT_TRUE(Command_Succeeds("cjpeg -rgb -restart 1B -scans " + dir.file("scans.txt") + " -outfile " +
                               dir.file("a.jpg") + " " + dir.file("in.ppm")));
  const Bytes good = Read_Test_Bytes(dir.file("a.jpg"));
  const Decoded whole = decode(good);
  ASSERT_TRUE(whole.ok);
  ASSERT_EQ(whole.components, 3);
  for (const Damaged_Case& c : Damaged_Cases) {
    SCOPED_TRACE(c.name);
    expect_only_damaged_intervals_differ(c, damaged_stream(good, c), whole, dir);
  }
}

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
