// Behaviour of the JPEG codec: refusals, damaged streams, restart handling, clean state between
// decodes, the block transforms and lossless prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "conv_image_bounds.h"
#include "jpeg.h"
#include "jpeg_internal.h"
#include "largest_allocation.h"
#include "reader_runner.h"
#include "transform.h"
#include "utility_cpu.h"
#include "huffman.h"
#include "test_jpeg_codec_support.h"
#include "test_lossless_support.h"

using namespace jpeg_test;

namespace {

const int W = 94, H = 62;

Bytes grey_stream() { return cjpeg_stream("-quality 90", 1, W, H); }
Bytes grey_restart_stream() { return cjpeg_stream("-restart 3B", 1, W, H); }
Bytes colour_restart_stream() { return cjpeg_stream("-sample 2x2 -restart 1", 3, W, H); }
Bytes lossless_stream() { return Read_Test_Bytes(fixture("dicom_grey8_lossless_sv1.jpg")); }

size_t sof_at(const Bytes& s)
{
  for (int code : {0xC0, 0xC1, 0xC3})
    if (size_t at = find_marker(s, code); at != std::string::npos) return at;
  return std::string::npos;
}

Bytes erase(Bytes s, size_t at, size_t count)
{
  s.erase(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + count));
  return s;
}

// ---- refusals and damaged headers ----

struct Bad_Case {
  const char* name;
  std::function<Bytes()> make;
  bool decodes;
  const char* error;    // a text among the error messages, or null
  const char* warning;  // a text among the warnings, or null
};

const Bad_Case Bad_Cases[] = {
  {"no_initial_marker", [] { Bytes s = grey_stream(); s.insert(s.begin(), 0x00); return s; }, false,
   "No initial marker found!", nullptr},
  {"progressive", [] { return cjpeg_stream("-progressive", 1, W, H); }, false, nullptr, "Frame type 2 not supported."},
  {"arithmetic", [] { return cjpeg_stream("-arithmetic", 1, W, H); }, false, nullptr, "Arithmetic coding not supported."},
  {"huffman_counts_above_256",
   [] { Bytes s = grey_stream(); size_t d = find_marker(s, 0xC4); s[d + 19] = 255; s[d + 20] = 255; return s; }, false,
   "Bad Huffman table: ", nullptr},
  {"huffman_code_space_overfilled",
   [] { Bytes s = grey_stream(); size_t d = find_marker(s, 0xC4); s[d + 5] = 3; return s; }, false,
   "overfill the code space", nullptr},
  {"dc_size_above_16",
   [] {
     Bytes s = grey_stream();
     size_t d = find_marker(s, 0xC4);  // the first table is DC table 0
     int total = 0;
     for (int l = 0; l < 16; ++l) total += s[d + 5 + l];
     for (int v = 0; v < total; ++v) s[d + 21 + v] = 17;
     return s;
   },
   false, "Bad difference size 17.", nullptr},
  {"scan_components_200", [] { Bytes s = grey_stream(); s[find_marker(s, 0xDA) + 4] = 200; return s; }, false,
   "Invalid input detected.", nullptr},
  {"quantization_selector_200", [] { Bytes s = grey_stream(); s[sof_at(s) + 12] = 200; return s; }, false,
   "Invalid input detected.", nullptr},
  {"zero_width", [] { Bytes s = grey_stream(); s[sof_at(s) + 7] = 0; s[sof_at(s) + 8] = 0; return s; }, false,
   "Invalid input detected.", nullptr},
  {"frame_too_large_for_its_data",
   [] { Bytes s = grey_stream(); for (int i = 5; i <= 8; ++i) s[sof_at(s) + i] = 0xFF; return s; }, false,
   "Invalid input detected.", nullptr},
  {"lossless_precision_0", [] { Bytes s = lossless_stream(); s[sof_at(s) + 4] = 0; return s; }, false,
   "Invalid input detected.", nullptr},
  {"lossless_point_transform_at_precision",
   [] { Bytes s = lossless_stream(); size_t a = find_marker(s, 0xDA); s[a + 4 + 1 + 2 * s[a + 4] + 2] = 8; return s; }, false,
   "Invalid input detected.", nullptr},
  {"missing_dc_table",
   [] { Bytes s = grey_stream(); s[find_marker(s, 0xDA) + 6] = 0x30; return s; }, false,
   "Unreferenced decoder Huffman table.", "Reference to nonexistent table 3."},
  {"truncated_without_eoi", [] { Bytes s = grey_stream(); s.resize(s.size() * 3 / 5); return s; }, false,
   "Unexpected end of data", nullptr},
  {"header_cut_inside_dht", [] { Bytes s = grey_stream(); s.resize(find_marker(s, 0xC4) + 12); return s; }, false,
   "Unexpected end of data in a marker segment.", nullptr},
  {"table_inside_entropy_data",
   [] {
     Bytes s = grey_stream();
     size_t d = find_marker(s, 0xC4);
     Bytes dht(s.begin() + static_cast<long>(d), s.begin() + static_cast<long>(d + 2 + s[d + 2] * 256 + s[d + 3]));
     size_t at = (find_marker(s, 0xDA) + s.size()) / 2;
     while (s[at - 1] == 0xFF) ++at;
     s.insert(s.begin() + static_cast<long>(at), dht.begin(), dht.end());
     return s;
   },
   false, "Marker segment inside entropy-coded data.", "Unanticipated marker detected. ff c4"},
  // Sequential DCT has no other precision than 8 and 12: the level of 12 bits would be taken.
  {"dct_precision_10", [] { Bytes s = grey_stream(); s[sof_at(s) + 4] = 10; return s; }, false,
   "Unsupported DCT sample precision 10: a DCT frame holds 8 or 12 bits.", nullptr},
  {"dct_precision_16", [] { Bytes s = grey_stream(); s[sof_at(s) + 4] = 16; return s; }, false,
   "Unsupported DCT sample precision 16: a DCT frame holds 8 or 12 bits.", nullptr},
  {"colour_with_12_bit_samples", [] { Bytes s = cjpeg_stream("-sample 1x1", 3, W, H); s[sof_at(s) + 4] = 12; return s; },
   false, nullptr, nullptr},
  // Any number of fill bytes may lead a marker.
  {"fill_bytes_before_markers",
   [] {
     Bytes s = grey_stream();
     s.insert(s.begin() + static_cast<long>(find_marker(s, 0xDB)), 3, 0xFF);
     s.insert(s.end() - 2, 2, 0xFF);
     return s;
   },
   true, nullptr, nullptr},
  {"dht_length_larger_than_its_table",
   [] { Bytes s = grey_stream(); s[find_marker(s, 0xC4) + 3] += 2; return s; }, true, nullptr, "Bad DHT length."},
  {"ge_table_selection", [] { Bytes s = lossless_stream(); s[find_marker(s, 0xDA) + 6] = 0x10; return s; }, true, nullptr,
   "GE JPEG bug detected."},
};

class BadStream : public ::testing::TestWithParam<Bad_Case> {};

TEST_P(BadStream, IsRefusedOrRepairedWithItsMessage)
{
  const Bad_Case& c = GetParam();
  Bytes stream = c.make();
  ASSERT_FALSE(stream.empty());
  Messages messages;
  Decoded d = decode(stream, &messages);
  EXPECT_EQ(d.ok, c.decodes);
  if (c.error) {
    EXPECT_TRUE(messages.has_error(c.error)) << c.error;
  }
  if (c.warning) {
    EXPECT_TRUE(messages.has_warning(c.warning)) << c.warning;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, BadStream, ::testing::ValuesIn(Bad_Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- early ends ----

TEST(JpegCodecEarlyEnd, EoiInsideTheDataKeepsWhatWasDecodedAndMarksThePlane)
{
  Bytes good = grey_stream();
  Decoded whole = decode(good);
  ASSERT_TRUE(whole.ok);
  size_t sos = find_marker(good, 0xDA);
  size_t cut = sos + 4 + (good.size() - sos) / 3;
  while (good[cut - 1] == 0xFF) ++cut;
  Bytes s(good.begin(), good.begin() + static_cast<long>(cut));
  s.push_back(0xFF);
  s.push_back(0xD9);
  Messages messages;
  Decoded d = decode(s, &messages);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(messages.has_warning("Unanticipated \"End Of Image\" detected."));
  ASSERT_EQ(d.pixels.size(), whole.pixels.size());
  EXPECT_EQ(d.pixels.back(), 0x80);
  EXPECT_EQ(d.pixels[d.pixels.size() - 2], 0);
  EXPECT_EQ(d.pixels[static_cast<size_t>(W) * (H - 1)], 0);  // the last line was never decoded
  for (int i = 0; i < W * 8; ++i) ASSERT_EQ(d.pixels[static_cast<size_t>(i)], whole.pixels[static_cast<size_t>(i)]);
}

// Every cut of the entropy-coded data, with and without an EOI after it, ends cleanly. Without
// restart markers a cut without EOI gives nothing; with them, the search for the next marker
// running into the end keeps what was decoded.
TEST(JpegCodecEarlyEnd, EveryCutEndsCleanly)
{
  for (const Bytes& good : {grey_stream(), colour_restart_stream(), lossless_stream()}) {
    bool restarts = find_marker(good, 0xDD) != std::string::npos;
    size_t start = find_marker(good, 0xDA) + 4;
    for (size_t cut = start; cut + 2 < good.size(); cut += 5) {
      Bytes s(good.begin(), good.begin() + static_cast<long>(cut));
      Decoded d = decode(s);
      if (!restarts) {
        EXPECT_FALSE(d.ok) << "cut at " << cut;
      }
      s.push_back(0xFF);
      s.push_back(0xD9);
      decode(s);
    }
  }
}

TEST(JpegCodecEarlyEnd, AFailedDecodeLeavesNothingForTheNext)
{
  Bytes good = colour_restart_stream();
  Decoded first = decode(good);
  ASSERT_TRUE(first.ok);
  for (const Bad_Case& c : Bad_Cases) {
    decode(c.make());
    Decoded again = decode(good);
    ASSERT_TRUE(again.ok) << c.name;
    EXPECT_EQ(again.pixels, first.pixels) << c.name;
  }
}

// ---- restart markers ----

TEST(JpegCodecRestart, AMissingMarkerSkipsItsIntervalAndResumesAfterIt)
{
  Bytes good = grey_restart_stream();  // three blocks per interval, twelve blocks per line
  Decoded whole = decode(good);
  ASSERT_TRUE(whole.ok);
  size_t rst1 = find_marker(good, 0xD1);
  ASSERT_NE(rst1, std::string::npos);
  Messages messages;
  Decoded d = decode(erase(good, rst1, 2), &messages);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(messages.has_warning("Anticipated resync not found."));
  EXPECT_TRUE(messages.has_warning("Resync successful!"));
  // Interval 2 (blocks 6 to 8 of the first block line) is lost; every other sample is kept.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      size_t i = static_cast<size_t>(y) * W + x;
      bool lost = y < 8 && x >= 48 && x < 72;
      ASSERT_EQ(d.pixels[i], lost ? 0 : whole.pixels[i]) << x << "," << y;
    }
}

TEST(JpegCodecRestart, AWrongMarkerNumberIsReportedAndDecodingGoesOn)
{
  Bytes good = grey_restart_stream();
  Decoded whole = decode(good);
  Bytes s = good;
  s[find_marker(s, 0xD1) + 1] = 0xD5;
  Messages messages;
  Decoded d = decode(s, &messages);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(messages.has_warning("Bad resync counter. No search done."));
  EXPECT_EQ(d.pixels, whole.pixels);
}

// A frame of unknown height (0 lines until a DNL) grows its plane with the lines decoded. The lost
// intervals after a missing restart marker are decoded without input, up to seven of them for
// each marker met: 16 KB here made 512 lines of 65535 samples, a plane of 32 MB where a valid
// stream of its size fills 4 MB. The lines so far are held to the input as a stated height is.
TEST(JpegCodecRestart, LostIntervalsOfAFrameAwaitingItsDnlAreHeldToTheInput)
{
  // Not the first restart marker after the first interval but the last: intervals 1 to 7 are lost.
  const Bytes s = least_dct_stream(Least_Dct_Frame{0, 65535, {{1, 1, 1}}, 1, 65535, {0x00, 0xFF, 0xD7}, 65535});
  Messages messages;
  Decoded d;
  const uint64_t largest = Largest_Allocation_Of([&] { d = decode(s, &messages); });
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(messages.has_warning("Resync successful!"));
  EXPECT_TRUE(messages.has_error("Image too large to be read"));
  if (Largest_Allocation_Counted()) {
    // The plane of 8 bits a sample that a valid stream of this size fills, grown by doubling.
    EXPECT_LE(largest, 2 * 256 * s.size());
  }
}

// ---- scans of one component ----

// The frame with what least_dct_stream writes before every later scan header.
Least_Dct_Frame before_later_scans(Least_Dct_Frame f, bool image_start, bool frame_header, bool new_identifiers)
{
  f.image_start_before_scans = image_start;
  f.frame_before_scans = frame_header;
  f.new_identifiers = new_identifiers;
  return f;
}

// The bytes of the frame's first plane.
uint64_t plane_bytes(const Least_Dct_Frame& f)
{
  return uint64_t{f.samples} * f.lines * (f.precision > 8 ? 2 : 1);
}

// The decode of a stream kept as an input of the decoder fuzz target (after the harness's
// selector 0, the codec), and the most bytes the decode held at once.
struct Peak_Decode {
  Decoded d;
  Messages messages;
  uint64_t peak = 0;
};

Peak_Decode decode_kept_stream(const char* kept, const Bytes& s)
{
  Bytes input = {0x00};
  input.insert(input.end(), s.begin(), s.end());
  Expect_Kept_Seed(kept, input, "fuzz_decoder_regressions/fuzz_jpeg");
  Peak_Decode r;
  r.peak = Peak_Allocation_Of([&] { r.d = decode(s, &r.messages); });
  return r;
}

// One component of 4000 x 4000 (512 x 512 lossless) whose one coded scan is followed by scan
// headers of it without data, in under 64 KB; at 2000 x 2000 with an SOI (whose new image number
// names the planes anew) before every later scan header too. Each header used to make a plane of
// its own, each held alone to the frame's input bound, until the memory files ran out: 576 MB at
// 12 bits, 288 MB at 8. The later headers, each followed by the next marker, decode nothing: the
// coded scan's flat blocks (samples) show, at the level shift (the lossless default prediction),
// as djpeg writes the 8-bit image before it refuses the second scan header.
struct Scans_Case {
  const char* kept;  // the kept input of the decoder fuzz target
  Least_Dct_Frame frame;
  unsigned shown;    // the value of every sample
};

const Scans_Case Scans_Cases[] = {
    {"scans_of_one_component_12bit", {4000, 4000, {{1, 1, 1}}, 1, 500 * 500, {}, 0, 12, 60}, 2048},
    {"scans_of_one_component_8bit", {4000, 4000, {{1, 1, 1}}, 1, 500 * 500, {}, 0, 8, 20}, 128},
    {"scans_of_one_lossless_component", {512, 512, {{1, 1, 1}}, 1, 512 * 512, {}, 0, 16, 20, 1024, true}, 32768},
    {"image_start_before_every_scan",
     before_later_scans({2000, 2000, {{1, 1, 1}}, 1, 250 * 250, {}, 0, 8, 20}, true, false, false), 128},
};

TEST(JpegCodecScans, LaterScansOfAComponentWriteIntoItsOnePlane)
{
  for (const Scans_Case& c : Scans_Cases) {
    SCOPED_TRACE(c.kept);
    const Bytes s = least_dct_stream(c.frame);
    ASSERT_LT(s.size(), 64u * 1024);
    const Peak_Decode r = decode_kept_stream(c.kept, s);
    const Decoded& d = r.d;
    const size_t word = c.frame.precision > 8 ? 2 : 1;
    if (Largest_Allocation_Counted()) {
      // The one plane, taken over as the result, and its copy in the Decoded; the line buffers.
      const uint64_t plane = plane_bytes(c.frame);
      EXPECT_LE(r.peak, 2 * plane + plane / 4) << r.peak << " bytes";
    }
    EXPECT_TRUE(d.ok) << testing::PrintToString(r.messages.errors);
    if (!d.ok) continue;
    EXPECT_EQ(d.width, c.frame.samples);
    EXPECT_EQ(d.height, c.frame.lines);
    EXPECT_EQ(d.bytes_per_sample, static_cast<int>(word));
    long differing = 0;
    for (size_t i = 0; i + word <= d.pixels.size(); i += word)
      differing += (word == 2 ? d.pixels[i] << 8 | d.pixels[i + 1] : d.pixels[i]) != static_cast<int>(c.shown);
    EXPECT_EQ(differing, 0);
  }
}

// ---- frames of one stream ----

// One coded frame of one component, in under 72 KB, followed by frame headers (after an SOI
// where asked) each with a scan header of its component without data: of the next identifier
// (2, 3, ...) or of the same one. Each frame's plane used to be made beside the planes of the
// frames before, which nothing freed, and granted by the stream's data again: 19 frames of
// 4000 x 4000 at 12 bits held 576 MB of planes from the first frame's 63 KB, until the memory
// files ran out. A frame header now frees the planes of the frame before, and the stream's data
// grant its frames' planes once: the second frame, whose least input the data do not hold beside
// the first one's, is refused before it has a plane.
TEST(JpegCodecFrames, TheDataOfAStreamGrantItsFramesPlanesOnce)
{
  const struct {
    const char* kept;  // the kept input of the decoder fuzz target
    Least_Dct_Frame frame;
  } cases[] = {
      {"frames_of_new_identifiers_12bit",
       before_later_scans({4000, 4000, {{1, 1, 1}}, 1, 500 * 500, {}, 0, 12, 19}, false, true, true)},
      {"image_starts_and_frames_of_250_identifiers",
       before_later_scans({4000, 4000, {{1, 1, 1}}, 1, 500 * 500, {}, 0, 12, 250}, true, true, true)},
      {"frame_header_before_every_scan",
       before_later_scans({2000, 2000, {{1, 1, 1}}, 1, 250 * 250, {}, 0, 8, 20}, false, true, false)},
      {"lossless_frames_of_new_identifiers",
       before_later_scans({512, 512, {{1, 1, 1}}, 1, 512 * 512, {}, 0, 16, 19, 1024, true}, false, true, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    const Bytes s = least_dct_stream(c.frame);
    ASSERT_LT(s.size(), 72u * 1024);
    const Peak_Decode r = decode_kept_stream(c.kept, s);
    EXPECT_FALSE(r.d.ok);
    EXPECT_TRUE(r.messages.has_error("Image too large to be read")) << testing::PrintToString(r.messages.errors);
    if (Largest_Allocation_Counted()) {
      // The first frame's plane and its line buffers.
      EXPECT_LE(r.peak, plane_bytes(c.frame) + plane_bytes(c.frame) / 4) << r.peak << " bytes";
    }
  }
}

// Two frames of 4000 x 4000 of identifiers 1 and 2, at 12 and at 8 bits, each with the data of
// its one scan (the second after an SOI, without an EOI between): the data grant both frames'
// planes, and the second frame's image shows (its flat blocks, at the level shift). The first
// frame's plane goes at the second frame header, which no scan of it can show: one plane is held
// at a time, not both.
TEST(JpegCodecFrames, ALaterFrameWithDataOfItsOwnTakesThePlaceOfTheFirst)
{
  const Least_Dct_Frame first{4000, 4000, {{1, 1, 1}}, 1, 500 * 500, {}, 0, 12};
  Least_Dct_Frame second = first;
  second.components = {{2, 1, 1}};
  second.precision = 8;
  Bytes s = least_dct_stream(first);
  s.resize(s.size() - 2);  // the EOI, at which the decode would end
  const Bytes more = least_dct_stream(second);
  s.insert(s.end(), more.begin(), more.end());
  Messages messages;
  Decoded d;
  const uint64_t peak = Peak_Allocation_Of([&] { d = decode(s, &messages); });
  ASSERT_TRUE(d.ok) << testing::PrintToString(messages.errors);
  EXPECT_EQ(d.bytes_per_sample, 1);
  EXPECT_EQ(std::count(d.pixels.begin(), d.pixels.end(), 128), 4000 * 4000);
  if (Largest_Allocation_Counted()) {
    // The first frame's plane; then the second's and its copy in the Decoded, as large.
    EXPECT_LE(peak, plane_bytes(first) + plane_bytes(first) / 4) << peak << " bytes";
  }
}

// The planes of a frame are held to the image limit together, not each alone, and a result that
// does not take a plane over is made beside them: two components of 2000 x 2000 (a plane of 4 MB
// each) are refused under a limit of 6 MB, where one of them reads; three planes of 1000 x 1000
// stored as R, G and B (1 MB each) and their result (3 MB) under 5 MB, where 7 MB read them.
TEST(JpegCodecFrames, ThePlanesOfAFrameAndItsResultAreHeldToTheImageLimitTogether)
{
  const struct {
    const char* name;
    Least_Dct_Frame frame;
    uint64_t limit;
    bool read;
  } cases[] = {
      {"one plane", {2000, 2000, {{1, 1, 1}}, 1, 250 * 250}, 6 << 20, true},
      {"two planes", {2000, 2000, {{1, 1, 1}, {2, 1, 1}}, 2, 2 * 250 * 250}, 6 << 20, false},
      {"three planes and the result", {1000, 1000, {{'R', 1, 1}, {'G', 1, 1}, {'B', 1, 1}}, 3, 3 * 125 * 125}, 7 << 20, true},
      {"three planes and the result", {1000, 1000, {{'R', 1, 1}, {'G', 1, 1}, {'B', 1, 1}}, 3, 3 * 125 * 125}, 5 << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " under " + std::to_string(c.limit));
    Image_Set_Max_Bytes(c.limit);
    Messages messages;
    EXPECT_EQ(decode(least_dct_stream(c.frame), &messages).ok, c.read);
    EXPECT_EQ(messages.has_error("Image too large to be read"), !c.read) << testing::PrintToString(messages.errors);
  }
}

// A component scanned twice, of two peer streams of different pictures with the same tables (and
// of two of the lossless encoder's): the decode is that of the stream whose scan of the component
// is the later one, the other scans kept, as a decoder with one plane per component shows it. A
// later scan cut short by an EOI shows where it reached and the earlier scan beyond.
TEST(JpegCodecScans, ALaterScanOfAComponentShowsOverTheEarlierOne)
{
  Temp_Dir dir;
  Write_Test_File(dir.file("scans.txt"), Bytes{'0', ';', '1', ';', '2', ';'});
  const std::string separate = "-sample 1x1 -scans " + dir.file("scans.txt");
  auto lossless = [](int seed) {
    using namespace lossless_test;
    return Lossless_Encode(Synthetic(W, H, 1, 12, seed), W, H, Encoder_Options{});
  };
  const struct {
    const char* name;
    Bytes first, later;  // the same coding of two pictures
  } cases[] = {
      {"grey", cjpeg_stream("-quality 90", 1, W, H, 1), cjpeg_stream("-quality 90", 1, W, H, 2)},
      {"colour of a scan a component", cjpeg_stream(separate, 3, W, H, 1), cjpeg_stream(separate, 3, W, H, 2)},
      {"lossless", lossless(1), lossless(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.first.empty() || c.later.empty());
    const size_t sos = find_marker(c.first, 0xDA);
    ASSERT_EQ(find_marker(c.later, 0xDA), sos);
    ASSERT_TRUE(std::equal(c.first.begin(), c.first.begin() + static_cast<long>(sos), c.later.begin()));
    // The first scan of each: to the next scan header or the EOI.
    auto first_scan_end = [&](const Bytes& s) { return std::min(find_marker(s, 0xDA, sos + 2), s.size() - 2); };
    const long later_end = static_cast<long>(first_scan_end(c.later));
    const Bytes first_scans(c.first.begin(), c.first.end() - 2);
    Bytes expected(c.first.begin(), c.first.begin() + static_cast<long>(sos));
    expected.insert(expected.end(), c.later.begin() + static_cast<long>(sos), c.later.begin() + later_end);
    expected.insert(expected.end(), c.first.begin() + static_cast<long>(first_scan_end(c.first)), c.first.end());
    const Decoded alone = decode(expected), earlier = decode(c.first);
    ASSERT_TRUE(alone.ok && earlier.ok);
    ASSERT_TRUE(alone.pixels != earlier.pixels);
    for (bool cut : {false, true}) {
      SCOPED_TRACE(cut ? "cut" : "whole");
      Bytes s = first_scans;
      long end = cut ? static_cast<long>(sos) + (later_end - static_cast<long>(sos)) / 2 : later_end;
      while (c.later[static_cast<size_t>(end - 1)] == 0xFF) ++end;  // not inside a stuffed byte
      s.insert(s.end(), c.later.begin() + static_cast<long>(sos), c.later.begin() + end);
      s.insert(s.end(), {0xFF, 0xD9});
      const Decoded d = decode(s);
      ASSERT_TRUE(d.ok);
      ASSERT_EQ(d.pixels.size(), alone.pixels.size());
      if (!cut) {
        EXPECT_TRUE(d.pixels == alone.pixels);
        continue;
      }
      const long line = static_cast<long>(d.pixels.size()) / H, lines = 8;
      EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.begin() + lines * line, alone.pixels.begin()));
      EXPECT_TRUE(std::equal(d.pixels.end() - lines * line, d.pixels.end(), earlier.pixels.end() - lines * line));
    }
  }
}

// A frame of three components of which only two were scanned reports one component: the first
// plane, which for YCbCr is the luminance djpeg -grayscale gives.
TEST(JpegCodecPacking, TwoScannedComponentsGiveTheFirstPlane)
{
  Temp_Dir dir;
  write_pnm(dir.file("in.ppm"), synthetic_image(W, H, 3), W, H, 3);
  Write_Test_File(dir.file("scans.txt"), Bytes{'0', ';', '1', ';', '2', ';'});
  ASSERT_TRUE(Command_Succeeds("cjpeg -sample 1x1 -scans " + dir.file("scans.txt") + " -outfile " + dir.file("a.jpg") + " " + dir.file("in.ppm")));
  ASSERT_TRUE(Command_Succeeds("djpeg -grayscale -dct int -pnm -outfile " + dir.file("y.pgm") + " " + dir.file("a.jpg")));
  int w, h, channels;
  Bytes luma = read_pnm(dir.file("y.pgm"), &w, &h, &channels);
  Bytes s = Read_Test_Bytes(dir.file("a.jpg"));
  size_t third = find_marker(s, 0xDA, find_marker(s, 0xDA, find_marker(s, 0xDA) + 2) + 2);
  ASSERT_NE(third, std::string::npos);
  s.erase(s.begin() + static_cast<long>(third), s.end() - 2);  // keeps the EOI
  Decoded d = decode(s);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.components, 1);
  ASSERT_EQ(d.pixels.size(), luma.size());
  for (size_t i = 0; i < luma.size(); ++i) ASSERT_NEAR(d.pixels[i], luma[i], 2) << i;
}

// A colour result is its planes converted pixel by pixel, in whatever memory the conversion runs
// (a frame-sized luma plane is grown into the result and converted from the last line up, its
// first line taken aside). The same stream without its JFIF segment, said to store RGB, is packed
// as it stands: the planes themselves. Sizes of one line and one column included.
TEST(JpegCodecPacking, TheColourResultIsItsPlanesConvertedPixelByPixel)
{
  for (auto [w, h] : {std::pair{1, 1}, {1, 40}, {40, 1}, {7, 3}, {17, 9}, {W, H}}) {
    Bytes s = cjpeg_stream("-sample 1x1", 3, w, h);
    ASSERT_EQ(find_marker(s, 0xE0), 2u);
    Bytes bare(s);
    bare.erase(bare.begin() + 2, bare.begin() + 4 + (s[4] << 8 | s[5]));
    jpeg_set_stored_rgb(1);
    Decoded planes = decode(bare);
    Decoded rgb = decode(s);
    ASSERT_TRUE(planes.ok && rgb.ok);
    ASSERT_EQ(planes.pixels.size(), static_cast<size_t>(3 * w * h));
    ASSERT_EQ(rgb.pixels.size(), planes.pixels.size());
    Bytes expected(planes.pixels.size());
    for (size_t i = 0; i < expected.size(); i += 3)
      jpeg_ycbcr_to_rgb_line(&planes.pixels[i], &planes.pixels[i + 1], &planes.pixels[i + 2], 1, &expected[i]);
    EXPECT_EQ(rgb.pixels, expected) << w << "x" << h;
  }
}

// Chroma of half the columns converts as the same chroma repeated over both columns, in the
// portable and the AVX2 form: odd counts, counts around the sixteen pixels of an AVX2 step, and
// the two pairs whose G sum is whole (Cb = -Cr = +-100) included.
TEST(JpegCodecPacking, HalfColumnChromaGivesTheRepeatedChromasResult)
{
  std::mt19937 random(7);
  for (bool avx2 : {true, false})
    for (int count : {1, 2, 3, 15, 16, 17, 31, 33, 64, 301}) {
      Util_Avx2_Allowed = avx2;
      std::vector<unsigned char> luma(static_cast<size_t>(count)), cb((count + 1) / 2), cr((count + 1) / 2);
      for (auto& v : luma) v = static_cast<unsigned char>(random());
      for (size_t i = 0; i < cb.size(); ++i) {
        cb[i] = static_cast<unsigned char>(i % 11 == 0 ? 28 : i % 11 == 1 ? 228 : random());
        cr[i] = static_cast<unsigned char>(i % 11 == 0 ? 228 : i % 11 == 1 ? 28 : random());
      }
      std::vector<unsigned char> cb_full(luma.size()), cr_full(luma.size());
      for (size_t x = 0; x < luma.size(); ++x) {
        cb_full[x] = cb[x / 2];
        cr_full[x] = cr[x / 2];
      }
      std::vector<unsigned char> expected(3 * luma.size()), half(3 * luma.size());
      jpeg_ycbcr_to_rgb_line(luma.data(), cb_full.data(), cr_full.data(), count, expected.data());
      jpeg_ycbcr_to_rgb_line_half(luma.data(), cb.data(), cr.data(), count, half.data());
      EXPECT_EQ(half, expected) << count << (avx2 ? " AVX2" : " portable");
    }
  Util_Avx2_Allowed = true;
}

// Every luma sample at either column of every chroma pair: the AVX2 form gives the portable
// form's bytes. Lines of 256 pairs, pair i with Cr = i, its lumas i + s and 7 i + s + 128 for
// every shift s, one line set for each Cb.
TEST(JpegCodecPacking, HalfColumnFormsAgreeOnEveryTriple)
{
  std::vector<unsigned char> luma(512), cb(256), cr(256), portable(3 * 512), wide(3 * 512);
  for (int i = 0; i < 256; ++i) cr[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
  long long differ = 0;
  for (int b = 0; b < 256; ++b) {
    std::fill(cb.begin(), cb.end(), static_cast<unsigned char>(b));
    for (int shift = 0; shift < 256; ++shift) {
      for (int i = 0; i < 256; ++i) {
        luma[2 * static_cast<size_t>(i)] = static_cast<unsigned char>(i + shift);
        luma[2 * static_cast<size_t>(i) + 1] = static_cast<unsigned char>(7 * i + shift + 128);
      }
      Util_Avx2_Allowed = false;
      jpeg_ycbcr_to_rgb_line_half(luma.data(), cb.data(), cr.data(), 512, portable.data());
      Util_Avx2_Allowed = true;
      jpeg_ycbcr_to_rgb_line_half(luma.data(), cb.data(), cr.data(), 512, wide.data());
      differ += portable != wide;
    }
  }
  EXPECT_EQ(differ, 0);
}

// ---- Huffman look-up ----

// Every Y, Cb, Cr triple converts as the double formula does: R = trunc(Y + 1.402 Cr),
// G = trunc(Y - 0.34414 Cb - 0.71414 Cr), B = trunc(Y + 1.772 Cb), each bounded to 0..255.
TEST(JpegCodecPacking, TheColourConversionGivesTheFormulaForEveryTriple)
{
  auto level = [](double v) {
    long long t = static_cast<long long>(v);
    return static_cast<unsigned char>(t <= 0 ? 0 : t >= 255 ? 255 : t);
  };
  std::vector<unsigned char> luma(256), rgb(3 * 256);
  for (int y = 0; y < 256; ++y) luma[static_cast<size_t>(y)] = static_cast<unsigned char>(y);
  long long wrong = 0;
  for (int cb = 0; cb < 256; ++cb)
    for (int cr = 0; cr < 256; ++cr) {
      std::vector<unsigned char> cbs(256, static_cast<unsigned char>(cb)), crs(256, static_cast<unsigned char>(cr));
      jpeg_ycbcr_to_rgb_line(luma.data(), cbs.data(), crs.data(), 256, rgb.data());
      for (int y = 0; y < 256; ++y) {
        const unsigned char* p = &rgb[3 * static_cast<size_t>(y)];
        double Cb = cb - 128, Cr = cr - 128;
        wrong += p[0] != level(y + 1.402 * Cr);
        wrong += p[1] != level(y - 0.34414 * Cb - 0.71414 * Cr);
        wrong += p[2] != level(y + 1.772 * Cb);
      }
    }
  EXPECT_EQ(wrong, 0);
}

TEST(JpegCodecHuffman, TheLookUpGivesTheResultsOfTheBitByBitDecoding)
{
  for (const Bytes& s : {colour_restart_stream(), cjpeg_stream("-quality 100 -optimize", 1, 40, 34), lossless_stream()}) {
    Decoded fast = decode(s);
    Decoded traced = decode(s, nullptr, 2);  // tracing decodes every code bit by bit
    ASSERT_TRUE(fast.ok);
    EXPECT_GT(Trace_Count, 0);
    EXPECT_EQ(traced.pixels, fast.pixels);
  }
  // Every trace line of the most detailed level is formed without fault.
  EXPECT_TRUE(decode(cjpeg_stream("-sample 2x1 -restart 1", 3, 24, 16), nullptr, 5).ok);
  EXPECT_TRUE(decode(lossless_stream(), nullptr, 5).ok);
}

// Blocks are de-quantised into natural order as their coefficients are read, except at the trace
// level that shows the zig-zag coefficients, which keeps the separate steps: both give the same
// samples, coarse and fine tables, sub-sampled colour and restart intervals included.
TEST(JpegCodecHuffman, DequantisingAsReadGivesTheSeparateStepsSamples)
{
  for (const Bytes& s : {colour_restart_stream(), cjpeg_stream("-quality 1", 3, W, H),
                         cjpeg_stream("-quality 100 -sample 1x1", 3, W, H), grey_stream()}) {
    Decoded fast = decode(s);
    Decoded separate = decode(s, nullptr, 3);
    ASSERT_TRUE(fast.ok && separate.ok);
    EXPECT_EQ(separate.pixels, fast.pixels);
  }
}

TEST(JpegCodecHuffman, ExtendGivesTheSignedDifference)
{
  struct Case { int bits, size, value; };
  const Case cases[] = {{0, 11, -2047}, {2047, 11, 2047}, {1024, 11, 1024}, {1023, 11, -1024},
                        {0, 1, -1},     {1, 1, 1},        {0, 16, -65535},  {65535, 16, 65535}};
  for (const Case& c : cases) EXPECT_EQ(Extend(c.bits, c.size), c.value) << c.bits << "/" << c.size;
}

// A zero quantization value is replaced: the first by 16, any other by its zig-zag predecessor.
TEST(JpegCodecHuffman, ZeroQuantizationValuesAreReplaced)
{
  Bytes s = grey_stream();
  size_t q = find_marker(s, 0xDB) + 5;  // 64 values in zig-zag order
  Bytes zeroed = s, explicit_values = s;
  zeroed[q] = 0;
  zeroed[q + 5] = 0;
  explicit_values[q] = 16;
  explicit_values[q + 5] = s[q + 4];
  Messages messages;
  Decoded a = decode(zeroed, &messages);
  Decoded b = decode(explicit_values);
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(messages.has_warning("marker:ReadDqt: Changing to 16."));
  EXPECT_TRUE(messages.has_warning("marker:ReadDqt: Changing to i-1."));
  EXPECT_EQ(a.pixels, b.pixels);
}

// ---- block transforms ----

TEST(JpegCodecTransform, DcOnlyBlockComesOutFlat)
{
  Codec_Block in = {}, out;
  in[0] = 80;
  InverseDct8x8(in, out);
  AddLevelShift(out, 128);
  for (int v : out) EXPECT_EQ(v, 138);
}

TEST(JpegCodecTransform, TwelveBitSamplesAreBounded)
{
  Codec_Block b = {};
  b[0] = -5;
  b[1] = 4200;
  b[2] = 4000;
  ClampBlock(b, 4095);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 4095);
  EXPECT_EQ(b[2], 4000);
}

// Out-of-range coefficients of a damaged stream: products are computed wide and saturate.
TEST(JpegCodecTransform, HugeCoefficientsDoNotOverflow)
{
  Codec_Block b, out;
  int table[64];
  for (int n = 0; n < 64; ++n) {
    b[n] = (n % 2) ? INT32_MAX : INT32_MIN + 1;
    table[n] = 65535;
  }
  IQuantize(b, table);
  EXPECT_EQ(b[1], INT32_MAX);
  EXPECT_EQ(b[0], INT32_MIN);
  InverseDct8x8(b, out);
  ClampBlock(out, 255);
  for (int v : out) EXPECT_TRUE(v >= 0 && v <= 255);
}

// The transform's formulas in 64-bit arithmetic throughout, to hold the transform's 32-bit blocks
// against: equal results prove that no product of the narrow path overflowed.
void reference_idct(const Codec_Block in, Codec_Block out)
{
  auto pass = [](const long long* x, long long* o) {
    const long long c1 = 502, c2 = 473, c3 = 426, c4 = 362, c5 = 284, c6 = 196, c7 = 100;
    long long a = (c3 * x[5] - c5 * x[3]) >> 9, b = (c3 * x[3] + c5 * x[5]) >> 9;
    long long c = (c1 * x[1] + c7 * x[7]) >> 9, h = (c7 * x[1] - c1 * x[7]) >> 9;
    long long d = (c4 * (x[0] - x[4])) >> 9, f = (c4 * (x[0] + x[4])) >> 9;
    long long e = (c2 * x[2] + c6 * x[6]) >> 9, g = (c6 * x[2] - c2 * x[6]) >> 9;
    long long p = f + e, q = g + d, r = d - g, s = f - e, t = c + b, u = c - b, v = h - a, w = h + a;
    long long m = (c4 * (u + v)) >> 9, n = (c4 * (u - v)) >> 9;
    const long long results[8] = {t + p, m + q, r + n, s + w, s - w, r - n, q - m, p - t};
    for (int k = 0; k < 8; ++k) o[k] = results[k];
  };
  long long work[64], x[8], y[8];
  for (int j = 0; j < 8; ++j) {
    for (int k = 0; k < 8; ++k) x[k] = 4LL * in[8 * k + j];
    pass(x, y);
    for (int k = 0; k < 8; ++k) work[8 * k + j] = y[k];
  }
  for (int i = 0; i < 8; ++i) {
    pass(work + 8 * i, y);
    for (int k = 0; k < 8; ++k) out[8 * i + k] = static_cast<int32_t>(y[k] >= 0 ? (y[k] + 8) / 16 : (y[k] - 8) / 16);
  }
}

// Blocks up to the largest coefficients the 32-bit path takes, random and at the extremes of
// every sign pattern that drives one product to its largest, sparse ones whose columns and rows
// take the short cuts, and blocks just beyond the bound, give the 64-bit results: in the
// transform as it runs here (with the vector unit where the machine has it) and in the form
// without it.
TEST(JpegCodecTransform, TheNarrowPathGivesTheWideResults)
{
  std::mt19937 random(5);
  const int32_t bounds[] = {255, 2047, 32767, 45000, 45001};
  for (bool avx2 : {true, false})
    for (int32_t bound : bounds)
      for (int trial = 0; trial < 4000; ++trial) {
        Codec_Block in, ours, theirs;
        for (int n = 0; n < 64; ++n) {
          uint32_t r = random();
          int32_t any = static_cast<int32_t>(r % (2u * static_cast<uint32_t>(bound) + 1)) - bound;
          in[n] = trial < 256    ? ((trial >> (n % 8)) & 1 ? bound : -bound) * (((r >> 3) & 3) ? 1 : 0)
                  : trial < 1024 ? ((r >> 4) % 16 == 0 ? any : 0)
                                 : any;
        }
        Util_Avx2_Allowed = avx2;
        InverseDct8x8(in, ours);
        reference_idct(in, theirs);
        for (int n = 0; n < 64; ++n) ASSERT_EQ(ours[n], theirs[n]) << "bound " << bound << " trial " << trial << " at " << n;
      }
}

// The one-pass steps give what the separate steps give: de-quantisation in natural order on
// blocks whose coefficients end at every run of eight (and none at all, and saturating products),
// the level shift with its bound on samples at and beyond the ends of 32 bits.
TEST(JpegCodecTransform, TheOnePassStepsGiveTheSeparateStepsResults)
{
  std::mt19937 random(9);
  int table[64];
  for (int n = 0; n < 64; ++n) table[n] = 1 + static_cast<int>(random() % 255);
  table[5] = 65535;
  for (int last = -1; last < 64; ++last)
    for (int trial = 0; trial < 20; ++trial) {
      Codec_Block zigzag, theirs, ours;
      for (int k = 0; k < 64; ++k)
        zigzag[k] = k > last ? 0 : random() % 3 == 0 ? 0 : static_cast<int32_t>(random() % 4001) - 2000;
      if (last >= 0) zigzag[last] = trial % 2 ? INT32_MAX / 3 : -77;
      ZigzagToNatural(zigzag, theirs);
      IQuantize(theirs, table);
      ASSERT_TRUE(DequantizeNatural(zigzag, table, ours));
      for (int n = 0; n < 64; ++n) ASSERT_EQ(ours[n], theirs[n]) << "last " << last << " at " << n;
    }
  const int32_t samples[] = {INT32_MIN, INT32_MIN + 1, -2049, -2048, -129, -128, -1, 0, 127, 128,
                             2047, 2048, 4095, 1 << 30, INT32_MAX - 128, INT32_MAX};
  for (bool avx2 : {true, false})
    for (int wide = 0; wide < 2; ++wide) {
      int shift = wide ? 2048 : 128, max = wide ? 4095 : 255;
      Codec_Block theirs, ours;
      for (int n = 0; n < 64; ++n) theirs[n] = ours[n] = samples[n % 16];
      AddLevelShift(theirs, shift);
      ClampBlock(theirs, max);
      Util_Avx2_Allowed = avx2;
      ShiftAndClampBlock(ours, shift, max);
      for (int n = 0; n < 64; ++n) EXPECT_EQ(ours[n], theirs[n]) << samples[n % 16];
    }
}

TEST(JpegCodecTransform, ForwardThenInverseGivesTheBlockBack)
{
  Codec_Block pixels, coefficients, back;
  for (int n = 0; n < 64; ++n) pixels[n] = (n * 37) % 200 - 100;
  ForwardDct8x8(pixels, coefficients);
  InverseDct8x8(coefficients, back);
  for (int n = 0; n < 64; ++n) EXPECT_NEAR(back[n], pixels[n], 2) << n;
}

}  // namespace
