// The lossless JPEG decoder against dcmcjpeg/dcmdjpeg, the recoveries for defective encoders,
// and its refusals of damaged streams.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_bounds.h"
#include "largest_allocation.h"
#include "local_JPEG_work.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "test_jpeg_codec_support.h"
#include "test_lossless_support.h"
#include "utility_message.h"

using namespace lossless_test;

namespace {

struct Free_Deleter {
  void operator()(unsigned char* p) const { free(p); }
};
using Buffer = std::unique_ptr<unsigned char, Free_Deleter>;

Buffer Decode(const Bytes& stream)
{
  return Buffer(JPEG_Lossless_Image(stream.data(), stream.size()));
}

// The decoded buffer of a one-plane image as samples.
Samples Plane_Of(const unsigned char* buffer, size_t count, int bits)
{
  Samples s(count);
  for (size_t i = 0; i < count; ++i) {
    if (bits > 8) {
      uint16_t v;
      memcpy(&v, buffer + 2 * i, 2);
      s[i] = v;
    } else {
      s[i] = buffer[i];
    }
  }
  return s;
}

// ---- peers -----------------------------------------------------------------------------------

struct Peer_Case {
  int bits;
  int predictor;
  int components;
};

std::string Peer_Name(const testing::TestParamInfo<Peer_Case>& info)
{
  return "bits" + std::to_string(info.param.bits) + "_sv" + std::to_string(info.param.predictor) + "_c" +
         std::to_string(info.param.components);
}

class Lossless_Peer : public testing::TestWithParam<Peer_Case> {};

// dcmcjpeg compresses, dcmdjpeg decompresses: the decoder must give dcmdjpeg's pixels exactly.
TEST_P(Lossless_Peer, Decodes_Like_Dcmdjpeg)
{
  const Peer_Case& c = GetParam();
  const int w = 45, h = 31;
  Temp_Dir dir;
  Dicom_Image image;
  image.width = w;
  image.height = h;
  image.bits_allocated = c.bits > 8 ? 16 : 8;
  image.bits_stored = c.bits;
  image.samples_per_pixel = c.components;
  image.pixels = To_Bytes(Synthetic(w, h, c.components, c.bits, c.predictor), c.bits);
  Write_Test_File(dir.file("in.dcm"), Dicom_File(image));
  ASSERT_TRUE(Command_Succeeds("dcmcjpeg +el +sv " + std::to_string(c.predictor) + " " + dir.file("in.dcm") + " " +
                  dir.file("jpeg.dcm")));
  ASSERT_TRUE(Command_Succeeds("dcmdjpeg " + dir.file("jpeg.dcm") + " " + dir.file("out.dcm")));
  Bytes stream = Dicom_Encapsulated_Stream(Read_Test_Bytes(dir.file("jpeg.dcm")));
  Bytes expected = Dicom_Native_Pixels(Read_Test_Bytes(dir.file("out.dcm")));
  ASSERT_FALSE(stream.empty());
  expected.resize(static_cast<size_t>(w) * h * c.components * (c.bits > 8 ? 2 : 1));
  Buffer decoded = Decode(stream);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(0, memcmp(decoded.get(), expected.data(), expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Selections, Lossless_Peer,
                         testing::Values(Peer_Case{8, 1, 1}, Peer_Case{8, 2, 1}, Peer_Case{8, 3, 1},
                                         Peer_Case{8, 4, 1}, Peer_Case{8, 5, 1}, Peer_Case{8, 6, 1},
                                         Peer_Case{8, 7, 1}, Peer_Case{12, 1, 1}, Peer_Case{12, 2, 1},
                                         Peer_Case{12, 3, 1}, Peer_Case{12, 4, 1}, Peer_Case{12, 5, 1},
                                         Peer_Case{12, 6, 1}, Peer_Case{12, 7, 1}, Peer_Case{16, 1, 1},
                                         Peer_Case{16, 2, 1}, Peer_Case{16, 3, 1}, Peer_Case{16, 4, 1},
                                         Peer_Case{16, 5, 1}, Peer_Case{16, 6, 1}, Peer_Case{16, 7, 1},
                                         Peer_Case{8, 1, 3}, Peer_Case{8, 7, 3}),
                         Peer_Name);

// ---- full-range ramps of the peers ----------------------------------------------------------

// A valid stream reads as the standard codes it, however wide its range: ramps over the whole
// range of 16 or 14 bits (both peers code either at precision 16). Rising, the first sample, 0,
// is a difference of size 16 from the default prediction 32768, which has no additional bits;
// falling, it is the range's top. A diagonal ramp's neighbours straddle 32768 in both
// directions, where a signed reading of predictors 5 to 7 differs. Samples rounded to the nearest
// step or rounded down (as a linspace cast to integers gives them) code other bits after the
// first difference.
enum class Ramp_Shape { Rising, Falling, Diagonal, Diagonal_Falling };

struct Ramp_Case {
  std::string encoder;  // the peer's command, before the input and output files
  int w, h, bits;
  Ramp_Shape shape;
  bool floored;
};

const char* const Ramp_Shape_Names[] = {"rising", "falling", "diagonal", "diagonal_falling"};

void PrintTo(const Ramp_Case& c, std::ostream* os)
{
  *os << c.encoder << ", " << c.w << "x" << c.h << ", " << c.bits << " bits, "
      << Ramp_Shape_Names[static_cast<int>(c.shape)] << (c.floored ? ", floored" : "");
}

Samples Ramp(const Ramp_Case& c)
{
  const bool diagonal = c.shape == Ramp_Shape::Diagonal || c.shape == Ramp_Shape::Diagonal_Falling;
  const bool falling = c.shape == Ramp_Shape::Falling || c.shape == Ramp_Shape::Diagonal_Falling;
  return Full_Range_Ramp(c.w, c.h, c.bits, diagonal ? Ramp_Axis::Diagonal : Ramp_Axis::Rows, falling, c.floored);
}

std::vector<Ramp_Case> Ramp_Cases()
{
  std::vector<Ramp_Case> cases;
  auto dcmcjpeg = [](int sv) { return "dcmcjpeg +el +sv " + std::to_string(sv); };
  for (int bits : {16, 14})
    for (Ramp_Shape shape : {Ramp_Shape::Rising, Ramp_Shape::Falling})
      for (bool floored : {false, true}) {
        for (int sv = 1; sv <= 7; ++sv)
          cases.push_back({dcmcjpeg(sv), 1000, 8, bits, shape, floored});
        cases.push_back({"gdcmconv -J", 1000, 8, bits, shape, floored});
      }
  for (int sv = 5; sv <= 7; ++sv)
    for (Ramp_Shape shape : {Ramp_Shape::Diagonal, Ramp_Shape::Diagonal_Falling})
      cases.push_back({dcmcjpeg(sv), 1000, 8, 16, shape, false});
  // Taller: more rows to misread.
  for (int sv = 1; sv <= 7; ++sv)
    cases.push_back({dcmcjpeg(sv), 1000, 700, 16, Ramp_Shape::Rising, false});
  return cases;
}

std::string Ramp_Name(const testing::TestParamInfo<Ramp_Case>& info)
{
  const Ramp_Case& c = info.param;
  std::string name;
  for (char ch : c.encoder)
    if (isalnum(static_cast<unsigned char>(ch)))
      name += ch;
  return name + "_" + std::to_string(c.bits) + "_" + Ramp_Shape_Names[static_cast<int>(c.shape)] +
         (c.floored ? "_floored_" : "_") + std::to_string(c.w) + "x" + std::to_string(c.h);
}

class Lossless_Ramp : public testing::TestWithParam<Ramp_Case> {};

TEST_P(Lossless_Ramp, Reads_As_The_Source_Without_A_Recovery)
{
  const Ramp_Case& c = GetParam();
  const Samples source = Ramp(c);
  const Bytes stream = Peer_Lossless_Stream(source, c.w, c.h, c.bits, c.encoder);
  ASSERT_FALSE(stream.empty()) << c.encoder;
  Capture_Warnings_And_Notes();
  Buffer decoded = Decode(stream);
  ASSERT_NE(decoded, nullptr);
  const Samples read = Plane_Of(decoded.get(), source.size(), 16);
  size_t wrong = 0;
  for (size_t i = 0; i < source.size(); ++i)
    wrong += read[i] != source[i];
  EXPECT_EQ(wrong, 0u) << "of " << source.size() << " samples";
  EXPECT_FALSE(Captured_Holds_Plain("16bit")) << "a recovery for defective encoders";
}

INSTANTIATE_TEST_SUITE_P(Peers, Lossless_Ramp, testing::ValuesIn(Ramp_Cases()), Ramp_Name);

// ---- the test encoder: restarts and the defects --------------------------------------------

struct Encoded_Case {
  const char* name;
  int w, h;
  Encoder_Options options;
  bool peer_reads_it;  // a standard stream: dcmdjpeg must agree with the source too
  const char* note;    // a recovery note the decode must give, or ""
};

// A 16-bit image whose first sample is 0 (first difference of size 16) with jumps of 32768.
Samples Jumps(int w, int h)
{
  Samples s(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(((x + y / 4) % 2 == 0 ? 0 : 32768) + x * 3 + y);
  return s;
}

// Signed 16-bit blocks of -1000 and 3000 (as in CT) stored as two's complement: neighbours
// straddle 0 in both directions.
Samples Signed_Ramp(int w, int h)
{
  Samples s(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(static_cast<int16_t>(((x / 4 + y / 3) % 2 != 0 ? 3000 : -1000) + x * 7 - y * 5));
  return s;
}

Samples Source_Of(const Encoded_Case& c)
{
  if (c.options.bits == 16 && (c.options.diff16_extra || std::string(c.name).find("jumps") != std::string::npos))
    return Jumps(c.w, c.h);
  if (c.options.signed_predict)
    return Signed_Ramp(c.w, c.h);
  return Synthetic(c.w, c.h, c.options.components, c.options.bits, 3);
}

Encoder_Options Options(int bits, int predictor)
{
  Encoder_Options o;
  o.bits = bits;
  o.predictor = predictor;
  return o;
}

Encoder_Options With_Restart(Encoder_Options o, int restart)
{
  o.restart = restart;
  return o;
}

const Encoded_Case Encoded_Cases[] = {
    // Ri of one MCU row: the prediction restarts at every line with the default value.
    {"restart_every_row", 20, 9, With_Restart(Options(12, 4), 20), true, ""},
    // 3 rows per interval over 10 rows: the last interval holds one row.
    {"restart_last_partial", 16, 10, With_Restart(Options(8, 7), 48), true, ""},
    // 16-bit restarts cycle RST0..RST7 over 12 intervals.
    {"restart_cycle", 8, 12, With_Restart(Options(16, 6), 8), true, ""},
    // Standard size-16 differences (no extra bits), first difference of size 16.
    {"jumps_standard", 24, 8, Options(16, 1), true, ""},
    // The defective encoder's 16 extra bits after size 16.
    {"diff16_extra_bits", 24, 8, [] { Encoder_Options o = Options(16, 1); o.diff16_extra = true; return o; }(), false,
     "compensated for JPEG 16bit difference bug"},
    // GE: Td = 1 with only table 0, inverted differences, Ra for column 0.
    {"ge_table_selection", 19, 7, [] { Encoder_Options o = Options(12, 1); o.ge_tables = true; return o; }(), false, ""},
    {"signed_predictor_5", 21, 9, [] { Encoder_Options o = Options(16, 5); o.signed_predict = true; return o; }(), false,
     "compensated for JPEG predictor sign bug"},
    {"signed_predictor_6", 21, 9, [] { Encoder_Options o = Options(16, 6); o.signed_predict = true; return o; }(), false,
     "compensated for JPEG predictor sign bug"},
    {"signed_predictor_7", 21, 9, [] { Encoder_Options o = Options(16, 7); o.signed_predict = true; return o; }(), false,
     "compensated for JPEG predictor sign bug"},
    // A DHT segment with two tables defines only the first.
    {"second_table_ignored", 12, 6, [] { Encoder_Options o = Options(8, 2); o.two_tables = true; return o; }(), true, ""},
};

class Lossless_Encoded : public testing::TestWithParam<Encoded_Case> {};

TEST_P(Lossless_Encoded, Decodes_To_The_Source)
{
  const Encoded_Case& c = GetParam();
  Samples source = Source_Of(c);
  Bytes stream = Lossless_Encode(source, c.w, c.h, c.options);
  Capture_Warnings_And_Notes();
  Buffer decoded = Decode(stream);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(Plane_Of(decoded.get(), source.size(), c.options.bits), source);
  if (c.note[0] != '\0') {
    EXPECT_TRUE(Captured_Holds_Plain(c.note));
  }
  if (!c.peer_reads_it)
    return;
  // The encoder's standard streams are checked against the peer, so that the encoder and the
  // decoder cannot share a misreading.
  Temp_Dir dir;
  Dicom_Image image;
  image.width = c.w;
  image.height = c.h;
  image.bits_allocated = c.options.bits > 8 ? 16 : 8;
  image.bits_stored = c.options.bits;
  image.pixels = To_Bytes(source, c.options.bits);
  Bytes file = Dicom_File(image);
  // Re-encapsulate: dcmdjpeg reads the stream from a file whose transfer syntax says lossless.
  Write_Test_File(dir.file("in.dcm"), file);
  ASSERT_TRUE(Command_Succeeds("dcmcjpeg +el " + dir.file("in.dcm") + " " + dir.file("jpeg.dcm")));
  Bytes jpeg = Read_Test_Bytes(dir.file("jpeg.dcm"));
  Bytes original = Dicom_Encapsulated_Stream(jpeg);
  ASSERT_FALSE(original.empty());
  // Swap the peer's stream for ours (same item layout, new lengths).
  size_t at = std::string::npos;
  for (size_t i = 0; i + original.size() <= jpeg.size(); ++i)
    if (memcmp(&jpeg[i], original.data(), original.size()) == 0) {
      at = i;
      break;
    }
  ASSERT_NE(at, std::string::npos);
  Bytes ours = stream;
  if (ours.size() % 2 != 0)
    ours.push_back(0);
  Bytes patched(jpeg.begin(), jpeg.begin() + static_cast<long>(at - 8));
  patched.insert(patched.end(), {0xFE, 0xFF, 0x00, 0xE0});
  for (int k = 0; k < 4; ++k)
    patched.push_back(static_cast<uint8_t>(ours.size() >> (8 * k)));
  patched.insert(patched.end(), ours.begin(), ours.end());
  size_t rest = at + original.size();
  patched.insert(patched.end(), jpeg.begin() + static_cast<long>(rest), jpeg.end());
  Write_Test_File(dir.file("ours.dcm"), patched);
  ASSERT_TRUE(Command_Succeeds("dcmdjpeg " + dir.file("ours.dcm") + " " + dir.file("out.dcm")));
  Bytes expected = Dicom_Native_Pixels(Read_Test_Bytes(dir.file("out.dcm")));
  expected.resize(source.size() * (c.options.bits > 8 ? 2 : 1));
  EXPECT_EQ(expected, To_Bytes(source, c.options.bits));
}

INSTANTIATE_TEST_SUITE_P(Streams, Lossless_Encoded, testing::ValuesIn(Encoded_Cases),
                         [](const testing::TestParamInfo<Encoded_Case>& info) { return info.param.name; });

// The old encoders' full-range ramps (16 additional bits after the first difference, of size
// 16) keep their reading through the predictor sign check of predictors 5 to 7 too.
TEST(Lossless_Decoder, Old_Encoders_Size_16_Reading_Stays_For_Every_Predictor)
{
  for (int sv = 1; sv <= 7; ++sv) {
    SCOPED_TRACE("predictor " + std::to_string(sv));
    const Samples source = Ramp(Ramp_Case{"", 1000, 8, 16, Ramp_Shape::Rising, false});
    Encoder_Options o = Options(16, sv);
    o.diff16_extra = true;
    const Bytes stream = Lossless_Encode(source, 1000, 8, o);
    Capture_Warnings_And_Notes();
    Buffer decoded = Decode(stream);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Plane_Of(decoded.get(), source.size(), 16), source);
    EXPECT_TRUE(Captured_Holds_Plain("compensated for JPEG 16bit difference bug"));
  }
}

// ---- pictures over the whole range: the peers' streams and the old encoders' ------------------

// Odd, prime and power-of-two sizes; 100 x 100 and 127 x 128 among those where dcmcjpeg's +sv 5
// and 6 of a diagonal ramp were taken for signed neighbours; 1000 x 8 puts few rows under long ones.
struct Picture_Size {
  int w, h;
};

const Picture_Size Full_Range_Sizes[] = {{7, 64}, {37, 29}, {64, 64}, {100, 100}, {127, 128}, {1000, 8}};

std::string Size_Name(const Picture_Size& s)
{
  return std::to_string(s.w) + "x" + std::to_string(s.h);
}

void PrintTo(const Picture_Size& s, std::ostream* os)
{
  *os << Size_Name(s);
}

// A decode, with the number of times it read the scan's data (each reading traces its entry).
struct Reading {
  Buffer buffer;
  int decodes = 0;
};

// The capture starts afresh at the libraries' own message levels, so that what it keeps at
// MSG_WARNING is what the programs show.
Reading Read_Counting_Decodes(const Bytes& stream)
{
  Capture_Start();
  const int8_t saved = TRACE_MODE;
  TRACE_MODE = MSG_TRACE_3 - 10;
  Reading reading;
  reading.buffer = Decode(stream);
  TRACE_MODE = saved;
  reading.decodes = Captured_Count(MSG_TRACE_3, "In JPEG_Lossless_Brindlecor()");
  return reading;
}

size_t Wrong_Samples(const Buffer& decoded, const Samples& expected)
{
  const Samples read = Plane_Of(decoded.get(), expected.size(), 16);
  size_t wrong = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    wrong += read[i] != expected[i];
  return wrong;
}

struct Full_Range_Peer_Case {
  std::string encoder;  // the peer's command, before the input and output files
  Picture_Size size;
};

void PrintTo(const Full_Range_Peer_Case& c, std::ostream* os)
{
  *os << c.encoder << ", " << Size_Name(c.size);
}

std::vector<Full_Range_Peer_Case> Full_Range_Peer_Cases()
{
  std::vector<std::string> encoders = {"dcmcjpeg +e1", "gdcmconv -J", "dcmcjpeg +el +sv 6 +pt 1"};
  for (int sv = 1; sv <= 7; ++sv)
    encoders.push_back("dcmcjpeg +el +sv " + std::to_string(sv));
  std::vector<Full_Range_Peer_Case> cases;
  for (const std::string& encoder : encoders)
    for (const Picture_Size& size : Full_Range_Sizes)
      cases.push_back({encoder, size});
  return cases;
}

class Lossless_Full_Range_Peer : public testing::TestWithParam<Full_Range_Peer_Case> {};

// Every picture of a peer's stream reads as dcmdjpeg reads it, sample for sample, from one
// reading of its data, and no recovery is told: a valid stream is the standard's reading.
TEST_P(Lossless_Full_Range_Peer, Reads_As_Dcmdjpeg_From_One_Reading)
{
  const Full_Range_Peer_Case& c = GetParam();
  const std::vector<Named_Picture> pictures = Full_Range_Pictures(c.size.w, c.size.h);
  std::vector<Samples> frames;
  for (const Named_Picture& picture : pictures)
    frames.push_back(picture.samples);
  const Peer_Frames peer = Peer_Lossless_Frames(frames, c.size.w, c.size.h, c.encoder);
  ASSERT_FALSE(peer.streams.empty()) << c.encoder;
  const bool point_transform = c.encoder.find("+pt") != std::string::npos;
  for (size_t k = 0; k < pictures.size(); ++k) {
    SCOPED_TRACE(pictures[k].name);
    if (!point_transform) {
      EXPECT_EQ(peer.dcmdjpeg[k], pictures[k].samples) << "dcmdjpeg gives the source back";
    }
    const Reading reading = Read_Counting_Decodes(peer.streams[k]);
    ASSERT_NE(reading.buffer, nullptr);
    EXPECT_EQ(Wrong_Samples(reading.buffer, peer.dcmdjpeg[k]), 0u) << "of " << frames[k].size() << " samples";
    EXPECT_EQ(reading.decodes, 1);
    EXPECT_FALSE(Captured_Holds_Plain("compensated for JPEG")) << "a recovery told";
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, Lossless_Full_Range_Peer, testing::ValuesIn(Full_Range_Peer_Cases()),
                         [](const testing::TestParamInfo<Full_Range_Peer_Case>& info) {
                           std::string name;
                           for (char ch : info.param.encoder)
                             if (isalnum(static_cast<unsigned char>(ch)))
                               name += ch;
                           return name + "_" + Size_Name(info.param.size);
                         });

// The tests' own encoder: the standard's streams, and the old encoders' (16 additional bits after
// a difference of size 16; signed neighbours for predictors 5 to 7, with and without them).
struct Own_Encoding {
  const char* name;
  bool extra_bits, signed_neighbours;
};

const Own_Encoding Own_Encodings[] = {
    {"standard", false, false},
    {"extra_bits", true, false},
    {"signed", false, true},
    {"signed_extra_bits", true, true},
};

class Lossless_Full_Range_Own : public testing::TestWithParam<Picture_Size> {};

// Each picture reads as its source, and a recovery is told exactly where the defect changed the
// stream, which the standard encoder's stream of the same picture shows. A valid stream is read
// once; an old encoder's at most twice (the size-16 reading reads again, the sign recovery never).
// Noise over the whole range is the one picture that cannot be told apart: the stream of its
// signed neighbours is also the standard's stream of another picture of such noise, as likely as
// the source. It keeps that standard reading, which the standard encoder codes to the same stream.
TEST_P(Lossless_Full_Range_Own, Reads_As_Its_Source_And_Tells_A_Kept_Recovery)
{
  const Picture_Size size = GetParam();
  for (const Named_Picture& picture : Full_Range_Pictures(size.w, size.h))
    for (const Own_Encoding& encoding : Own_Encodings)
      for (int sv = encoding.signed_neighbours ? 5 : 1; sv <= 7; ++sv) {
        SCOPED_TRACE(picture.name + ", " + encoding.name + ", predictor " + std::to_string(sv));
        Encoder_Options o = Options(16, sv);
        o.diff16_extra = encoding.extra_bits;
        o.signed_predict = encoding.signed_neighbours;
        const Bytes stream = Lossless_Encode(picture.samples, size.w, size.h, o);
        Encoder_Options as_standard = o, without_extra_bits = o;
        as_standard.signed_predict = false;
        without_extra_bits.diff16_extra = false;
        const bool sign_changed =
            o.signed_predict && Lossless_Encode(picture.samples, size.w, size.h, as_standard) != stream;
        const bool size_16_met =
            o.diff16_extra && Lossless_Encode(picture.samples, size.w, size.h, without_extra_bits) != stream;
        const Reading reading = Read_Counting_Decodes(stream);
        ASSERT_NE(reading.buffer, nullptr);
        EXPECT_EQ(reading.decodes, size_16_met ? 2 : 1);
        EXPECT_EQ(Captured_Holds(MSG_WARNING, "compensated for JPEG 16bit difference bug"), size_16_met);
        if (picture.name == "noise" && sign_changed) {
          const Samples read = Plane_Of(reading.buffer.get(), picture.samples.size(), 16);
          EXPECT_EQ(Lossless_Encode(read, size.w, size.h, as_standard), stream) << "not the standard reading";
          EXPECT_FALSE(Captured_Holds_Plain("compensated for JPEG predictor sign bug"));
          continue;
        }
        EXPECT_EQ(Wrong_Samples(reading.buffer, picture.samples), 0u) << "of " << picture.samples.size() << " samples";
        EXPECT_EQ(Captured_Holds(MSG_WARNING, "compensated for JPEG predictor sign bug"), sign_changed);
      }
}

// The peers' sizes but the two largest squares, which would take twice as long as the others.
INSTANTIATE_TEST_SUITE_P(Sizes, Lossless_Full_Range_Own,
                         testing::Values(Picture_Size{7, 64}, Picture_Size{37, 29}, Picture_Size{64, 64},
                                         Picture_Size{1000, 8}),
                         [](const testing::TestParamInfo<Picture_Size>& info) { return Size_Name(info.param); });

// A valid picture can show the one sample that tells the two readings apart as the old encoders'
// pictures show it: a black dot at (1, 1) on a grey that straddles 32768, its neighbours all near
// 32768. The signed reading would then strand the grey on either side of 32768 and stray far more
// from the neighbours: the standard reading stays, untold, from one reading of the data.
TEST(Lossless_Decoder, A_Valid_Picture_Keeps_Its_Reading_Where_Its_Sample_Votes_For_The_Signed_One)
{
  const int w = 24, h = 16;
  Samples source(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<uint16_t>(32768 + static_cast<int>(i * 7 % 9) - 4);
  source[0 * w + 1] = 32769;  // above the dot
  source[1 * w + 0] = 32767;  // left of it, on the other side of 32768 for predictor 7
  source[1 * w + 1] = 0;
  const Bytes stream = Lossless_Encode(source, w, h, Options(16, 7));
  Bytes kept = {0x01};  // the harness's selector: the lossless decoder
  kept.insert(kept.end(), stream.begin(), stream.end());
  Expect_Kept_Seed("lossless_valid_dot_votes_for_signed_reading", kept, "fuzz_decoder_regressions/fuzz_jpeg");
  const Reading reading = Read_Counting_Decodes(stream);
  ASSERT_NE(reading.buffer, nullptr);
  EXPECT_EQ(Plane_Of(reading.buffer.get(), source.size(), 16), source);
  EXPECT_EQ(reading.decodes, 1);
  EXPECT_TRUE(Captured_Holds_Plain("JPEG_Lossless_Image: predictor sign votes: 1 signed, 0 standard"));
  EXPECT_TRUE(Captured_Holds_Plain("JPEG_Lossless_Image: back to first guess"));
  EXPECT_FALSE(Captured_Holds_Plain("compensated for JPEG predictor sign bug"));
}

// A recovery kept for a DICOM file's frame reaches the user: its note arrives where the programs
// show warnings, at the libraries' own message levels, and a valid frame of the same picture
// tells none.
TEST(Lossless_Decoder, A_Kept_Recovery_Of_A_Dicom_Frame_Is_Told)
{
  const int w = 100, h = 100;
  const Samples source = Full_Range_Ramp(w, h, 16, Ramp_Axis::Diagonal, false);
  Encoder_Options old = Options(16, 5);
  old.signed_predict = true;
  old.diff16_extra = true;
  for (const bool old_encoder : {true, false}) {
    SCOPED_TRACE(old_encoder ? "an old encoder's frame" : "a valid frame");
    Dicom_Image image;
    image.width = w;
    image.height = h;
    const Bytes stream = Lossless_Encode(source, w, h, old_encoder ? old : Options(16, 5));
    if (old_encoder) {
      Bytes kept = {0x01};  // the harness's selector: the lossless decoder
      kept.insert(kept.end(), stream.begin(), stream.end());
      Expect_Kept_Seed("lossless_old_encoder_signed_diagonal", kept, "fuzz_decoder_regressions/fuzz_jpeg");
    }
    const Bytes file = Dicom_Encapsulated_File(image, stream, "1.2.840.10008.1.2.4.70");
    Capture_Start();
    const uint32_t length = static_cast<uint32_t>(file.size());
    const uint16_t format = Brin_Image_Format_Get(nullptr, length, file.data());
    Brin_Image** list = Brin_Image_Header_Read(nullptr, length, file.data(), format);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(Read_Pixels<uint16_t>(list[0]), source);
    Brin_Image_Header_Free_List(nullptr, list);
    EXPECT_EQ(Captured_Holds(MSG_WARNING, "compensated for JPEG predictor sign bug"), old_encoder);
    EXPECT_EQ(Captured_Holds(MSG_WARNING, "compensated for JPEG 16bit difference bug"), old_encoder);
  }
}

// Where a scan ends: at the next marker the stream has that is no restart marker, fill bytes
// before it aside. A reading of the standard's streams and of the old encoders' that codes the
// scan up to there stays, with restart markers inside the scan, fill bytes or a comment after it.
TEST(Lossless_Decoder, A_Reading_Codes_The_Scan_Up_To_Its_End_Marker)
{
  struct Case {
    const char* name;
    bool old_encoders;  // 16 additional bits after a difference of size 16
    int restart;
    Bytes before_eoi;  // bytes put between the scan and EOI
  };
  const Case cases[] = {
      {"restarts", false, 24, {}},
      {"fill_bytes", false, 0, {0xFF, 0xFF, 0xFF}},
      {"comment", false, 0, {0xFF, 0xFE, 0x00, 0x04, 'o', 'k'}},
      {"old_restarts", true, 24, {}},
      {"old_fill_bytes", true, 0, {0xFF, 0xFF, 0xFF}},
      {"old_comment", true, 0, {0xFF, 0xFE, 0x00, 0x04, 'o', 'k'}},
  };
  const Samples source = Jumps(24, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoder_Options o = With_Restart(Options(16, 1), c.restart);
    o.diff16_extra = c.old_encoders;
    Bytes stream = Lossless_Encode(source, 24, 8, o);
    stream.insert(stream.end() - 2, c.before_eoi.begin(), c.before_eoi.end());
    Capture_Warnings_And_Notes();
    Buffer decoded = Decode(stream);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Plane_Of(decoded.get(), source.size(), 16), source);
    EXPECT_EQ(Captured_Holds_Plain("2nd Attempt to decompress JPEG stream"), c.old_encoders);
  }
}

TEST(Lossless_Decoder, First_Sample_Is_Predicted_From_Half_The_Range)
{
  // 12 bits, Ss 1, Pt 0: a first difference of 0 gives 2048.
  Samples source(6 * 2, 2048);
  Bytes stream = Lossless_Encode(source, 6, 2, Options(12, 1));
  Buffer decoded = Decode(stream);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(Plane_Of(decoded.get(), source.size(), 12), source);
}

TEST(Lossless_Decoder, Truncated_Data_Still_Gives_A_Buffer_With_Zeros_After_The_End)
{
  Samples source = Synthetic(32, 32, 1, 8, 5);
  for (uint16_t& v : source)
    v = static_cast<uint16_t>(v | 1);  // no sample is 0 in the source
  Bytes stream = Lossless_Encode(source, 32, 32, Options(8, 1));
  stream.resize(stream.size() / 2);
  Capture_Warnings_And_Notes();
  Buffer decoded = Decode(stream);
  ASSERT_NE(decoded, nullptr);
  EXPECT_TRUE(Captured_Holds_Plain("End of data while reading JPEG stream"));
  EXPECT_EQ(decoded.get()[0], source[0]);
  EXPECT_EQ(decoded.get()[32 * 32 - 1], 0) << "samples never decoded are cleared";
}

// ---- refusals --------------------------------------------------------------------------------

struct Damage_Case {
  const char* name;
  int components;
  uint8_t marker;  // the segment to damage
  size_t offset;   // from the segment's length field
  int value;       // the byte written there (-1: cut the stream just after offset)
  const char* message;
};

const Damage_Case Damage_Cases[] = {
    {"frame_width_0", 1, 0xC3, 6, 0, "value out of range in JPEG header (x,y=0"},
    {"frame_lines_0", 1, 0xC3, 4, 0, "value out of range in JPEG header (x,y="},
    {"sampling_H_0", 1, 0xC3, 9, 0x01, "value out of range in JPEG header (Frame_HV[0]=1)"},
    {"sampling_V_0", 1, 0xC3, 9, 0x10, "value out of range in JPEG header (Frame_HV[0]=16)"},
    {"precision_1", 1, 0xC3, 2, 1, "value out of range in JPEG header (P=1)"},
    {"five_components", 1, 0xC3, 7, 5, "value out of range in JPEG header (Nf=5)"},
    {"frame_cut", 1, 0xC3, 6, -1, "segment length"},
    {"scan_more_components_than_frame", 3, 0xC3, 7, 1, "(Scan_Ns=3)"},
    {"scan_table_4", 1, 0xDA, 4, 0x40, "(Scan_Td[0]=4)"},
    {"point_transform_above_precision", 1, 0xDA, 7, 0x08, "(Scan_Al=8)"},
    {"huffman_counts_past_256", 1, 0xC4, 3, 0xFF, "(Huffman values="},
    {"huffman_class_2", 1, 0xC4, 2, 0x20, "(Tc=2)"},
    {"restart_shorter_than_a_row", 1, 0xDD, 3, 5, "shorter than one MCU row"},
    {"frame_larger_than_its_data", 1, 0xC3, 3, 0xFF, "too short for its"},
};

class Lossless_Damaged : public testing::TestWithParam<Damage_Case> {};

TEST_P(Lossless_Damaged, Is_Refused_With_A_Message)
{
  const Damage_Case& c = GetParam();
  Encoder_Options o = With_Restart(Options(8, 1), 16);
  o.components = c.components;
  Bytes stream = Lossless_Encode(Synthetic(16, 8, c.components, 8, 2), 16, 8, o);
  size_t at = Find_Marker(stream, c.marker);
  ASSERT_NE(at, std::string::npos);
  size_t field = at + 2 + c.offset;
  if (c.value < 0)
    stream.resize(field);
  else
    stream[field] = static_cast<uint8_t>(c.value);
  Capture_Warnings_And_Notes();
  Buffer decoded = Decode(stream);
  EXPECT_EQ(decoded, nullptr);
  EXPECT_TRUE(Captured_Holds_Plain(c.message)) << c.message;
}

INSTANTIATE_TEST_SUITE_P(Streams, Lossless_Damaged, testing::ValuesIn(Damage_Cases),
                         [](const testing::TestParamInfo<Damage_Case>& info) { return info.param.name; });

// A frame header after the scan gives the image its size: one that claims far more pixels than
// the stream codes is refused, not laid out as a buffer of zeros (the fuzz target's kept input
// frame_header_after_scan_claims_huge_image claims 4160 x 23344 pixels in 221 bytes).
TEST(Lossless_Decoder, Frame_Header_After_The_Scan_Larger_Than_The_Stream_Is_Refused)
{
  Bytes stream = Lossless_Encode(Synthetic(16, 8, 1, 8, 2), 16, 8, Options(8, 1));
  const size_t sof = Find_Marker(stream, 0xC3);
  ASSERT_NE(sof, std::string::npos);
  ASSERT_EQ(stream[stream.size() - 1], 0xD9);
  // FF C3, length, precision, lines, samples per line, ...
  Bytes frame(stream.begin() + static_cast<long>(sof),
              stream.begin() + static_cast<long>(sof + 2 + (stream[sof + 2] << 8 | stream[sof + 3])));
  frame[5] = 0x5B, frame[6] = 0x30, frame[7] = 0x10, frame[8] = 0x40;
  stream.insert(stream.end() - 2, frame.begin(), frame.end());
  Capture_Warnings_And_Notes();
  EXPECT_EQ(Decode(stream), nullptr);
  EXPECT_TRUE(Captured_Holds_Plain("too short for its 4160x23344 image"));
}

// A lossless frame of two components of 1024 x 1024 at 8 bits whose first scan, of component 2,
// codes one byte, cut short by a restart marker, and whose second codes component 1 whole
// (least_dct_stream's tables: a difference of 0 in 1 bit), 130 KB in all; with a copy of the
// frame header before every scan too. Each scan's plane used to be granted alone by the data
// after it: both planes and the result, 6 MB, from the last scan's 128 KB. The planes the stream
// holds are granted together, by the data of every scan once, whatever frame headers name them:
// the second scan is refused.
TEST(Lossless_Decoder, The_Planes_Of_A_Stream_Are_Granted_By_Its_Data_Once)
{
  jpeg_test::Least_Dct_Frame frame{1024, 1024, {{1, 1, 1}, {2, 1, 1}}, 1, 1024 * 1024};
  frame.lossless = true;
  const Bytes whole = jpeg_test::least_dct_stream(frame);
  const size_t sof = Find_Marker(whole, 0xC3), sos = Find_Marker(whole, 0xDA);
  const Bytes header(whole.begin() + static_cast<long>(sof), whole.begin() + static_cast<long>(sos));
  for (bool frame_headers : {false, true}) {
    SCOPED_TRACE(frame_headers ? "a frame header before every scan" : "one frame header");
    Bytes s(whole.begin(), whole.begin() + static_cast<long>(sos));
    s.insert(s.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xD0});
    if (frame_headers)
      s.insert(s.end(), header.begin(), header.end());
    s.insert(s.end(), whole.begin() + static_cast<long>(sos), whole.end());
    if (!frame_headers) {
      Bytes kept = {0x01};  // the harness's selector: the lossless decoder
      kept.insert(kept.end(), s.begin(), s.end());
      Expect_Kept_Seed("lossless_scans_granted_once", kept, "fuzz_decoder_regressions/fuzz_jpeg");
    }
    Capture_Warnings_And_Notes();
    Buffer decoded;
    const uint64_t peak = Peak_Allocation_Of([&] { decoded = Decode(s); });
    EXPECT_EQ(decoded, nullptr);
    EXPECT_TRUE(Captured_Holds_Plain("Image too large to be read"));
    if (Largest_Allocation_Counted()) {
      const uint64_t plane = 1024 * 1024 * 2;
      EXPECT_LE(peak, plane + plane / 4) << peak << " bytes";
    }
  }
}

// The result is made beside the planes it is read from, and held to the image limit with them:
// an 8-bit image of 1000 x 1000 (its plane of 2 MB and the result of 1 MB) reads under a limit of
// 3.5 MB, not under 2.5 MB.
TEST(Lossless_Decoder, The_Result_Is_Held_To_The_Image_Limit_Beside_Its_Planes)
{
  jpeg_test::Least_Dct_Frame frame{1000, 1000, {{1, 1, 1}}, 1, 1000 * 1000};
  frame.lossless = true;
  const Bytes s = jpeg_test::least_dct_stream(frame);
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "3.5 MB" : "2.5 MB");
    Image_Set_Max_Bytes(fits ? 7 << 19 : 5 << 19);
    Capture_Warnings_And_Notes();
    EXPECT_EQ(Decode(s) != nullptr, fits);
    EXPECT_EQ(Captured_Holds_Plain("Image too large to be read"), !fits);
  }
}

TEST(Lossless_Decoder, Code_Longer_Than_16_Bits_Fails)
{
  // The scan selects DC table 1, defined without any code: no code ends within 16 bits.
  Bytes stream = Lossless_Encode(Synthetic(8, 4, 1, 8, 1), 8, 4, Options(8, 1));
  size_t sos = Find_Marker(stream, 0xDA);
  stream[sos + 2 + 4] = 0x10;
  Bytes empty_table = {0xFF, 0xC4, 0x00, 0x13, 0x01};
  empty_table.insert(empty_table.end(), 16, 0);
  stream.insert(stream.begin() + static_cast<long>(sos), empty_table.begin(), empty_table.end());
  Capture_Warnings_And_Notes();
  EXPECT_EQ(Decode(stream), nullptr);
  EXPECT_TRUE(Captured_Holds_Plain("Huffman code longer than 16 bits"));
}

TEST(Lossless_Decoder, Colour_Above_8_Bits_Is_Refused)
{
  Encoder_Options o = Options(12, 1);
  o.components = 3;
  Bytes stream = Lossless_Encode(Synthetic(8, 4, 3, 12, 1), 8, 4, o);
  Capture_Warnings_And_Notes();
  EXPECT_EQ(Decode(stream), nullptr);
  EXPECT_TRUE(Captured_Holds_Plain("no support for color images with pixels > 8bits per colors"));
}

}  // namespace

namespace {

TEST(Lossless_Decoder, Traces_Its_Steps_When_Asked)
{
  Bytes stream = Lossless_Encode(Synthetic(8, 4, 1, 12, 1), 8, 4, With_Restart(Options(12, 1), 8));
  Capture_Warnings_And_Notes();
  int8_t saved = TRACE_MODE;
  TRACE_MODE = 9;
  Buffer decoded = Decode(stream);
  TRACE_MODE = saved;
  ASSERT_NE(decoded, nullptr);
  for (const char* line : {"in JPEG_Lossless_Image()", "In JPEG_Brin_SOF()", "Huff_Size[0] = 3",
                           "JPEG_Lossless_Image: **** marker (0xffda) at offset", "Start Of Scan marker (SOS)",
                           "JPEG_Lossless_Decode_RI: Nb_MCU=8, y=4 restart=8", "JPEG_Lossless_Decode_RI: RSTn=ffd0"})
    EXPECT_TRUE(Captured_Holds_Plain(line)) << line;
  // The sign recovery's steps, on an old encoder's stream of predictor 7.
  Encoder_Options o = Options(16, 7);
  o.signed_predict = true;
  stream = Lossless_Encode(Full_Range_Ramp(16, 8, 16, Ramp_Axis::Rows, false), 16, 8, o);
  Captured_Clear();
  TRACE_MODE = 9;
  decoded = Decode(stream);
  TRACE_MODE = saved;
  ASSERT_NE(decoded, nullptr);
  for (const char* line : {"JPEG_Lossless_Image: predictor sign votes: 1 signed, 0 standard",
                           "JPEG_Lossless_Image: possible predictor sign bug, the dynamic range is:",
                           "JPEG_Lossless_Min_Max: US:", "JPEG_Lossless_Image: new dynamic range is:",
                           "JPEG_Lossless_Image: samples stray from their neighbours by"})
    EXPECT_TRUE(Captured_Holds_Plain(line)) << line;
}

}  // namespace
