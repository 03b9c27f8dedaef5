// The JPEG-2000 decode against opj_compress and gdcmconv streams, its failures and its memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "bit_writer.h"
#include "conv_format.h"
#include "conv_image.h"
#include "conv_image_bounds.h"
#include "conv_image_read.h"
#include "local_JPEG.h"
#include "local_JPEG_Brin.h"
#include "local_JPG2K_OpenJPEG.h"
#include "local_JPG2K_Packets.h"
#include "largest_allocation.h"
#include "peer_pgm.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "test_lossless_support.h"
#include "utility_message.h"

using namespace lossless_test;

namespace {

struct J2K_Case {
  const char* name;
  int bits;
  bool is_signed;
  int components;
  bool subsampled;        // chroma components at half size in both directions
  const char* container;  // "j2k", "jp2" or "dcm" (gdcmconv)
};

const int W = 37, H = 23;

// Source samples per component plane (each at its own size), as the encoder takes them.
struct Source {
  std::vector<Samples> planes;
  std::vector<int> widths, heights;
};

Source Make_Source(const J2K_Case& c)
{
  Source s;
  Samples grey = Synthetic(W, H, c.components, c.bits, c.bits + c.components);
  for (int k = 0; k < c.components; ++k) {
    int step = c.subsampled && k > 0 ? 2 : 1;
    int w = (W + step - 1) / step, h = (H + step - 1) / step;
    Samples plane(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int32_t v = grey[(static_cast<size_t>(y * step) * W + x * step) * c.components + k];
        if (c.is_signed)
          v -= 1 << (c.bits - 1);
        plane[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(v);
      }
    s.planes.push_back(plane);
    s.widths.push_back(w);
    s.heights.push_back(h);
  }
  return s;
}

Bytes Encode(const J2K_Case& c, const Source& s, Temp_Dir& dir)
{
  if (std::string(c.container) == "dcm") {
    Dicom_Image image;
    image.width = W;
    image.height = H;
    image.bits_allocated = c.bits > 8 ? 16 : 8;
    image.bits_stored = c.bits;
    image.samples_per_pixel = c.components;
    image.is_signed = c.is_signed;
    Samples interleaved(static_cast<size_t>(W) * H * c.components);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i)
      for (int k = 0; k < c.components; ++k)
        interleaved[i * c.components + k] = s.planes[k][i];
    image.pixels = To_Bytes(interleaved, c.bits);
    Write_Test_File(dir.file("in.dcm"), Dicom_File(image));
    EXPECT_TRUE(Command_Succeeds("gdcmconv --j2k " + dir.file("in.dcm") + " " + dir.file("out.dcm")));
    return Dicom_Encapsulated_Stream(Read_Test_Bytes(dir.file("out.dcm")));
  }
  Bytes raw;
  for (const Samples& plane : s.planes) {
    Bytes b = To_Bytes(plane, c.bits);
    raw.insert(raw.end(), b.begin(), b.end());
  }
  Write_Test_File(dir.file("in.rawl"), raw);
  std::string format = std::to_string(W) + "," + std::to_string(H) + "," + std::to_string(c.components) + "," +
                       std::to_string(c.bits) + "," + (c.is_signed ? "s" : "u");
  if (c.subsampled)
    format += "@1x1:2x2:2x2";
  std::string out = dir.file(std::string("out.") + c.container);
  EXPECT_TRUE(Command_Succeeds("opj_compress -i " + dir.file("in.rawl") + " -o " + out + " -n 3 -F " + format));
  return Read_Test_Bytes(out);
}

// The decoded buffer against the source: one component by its stored bits, colour by the low
// 8 bits of each sample at the component's own (subsampled) position.
void Expect_Source(const unsigned char* decoded, const J2K_Case& c, const Source& s)
{
  const uint32_t mask = c.bits >= 16 ? 0xFFFFu : (1u << c.bits) - 1;
  int wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      size_t i = static_cast<size_t>(y) * W + x;
      for (int k = 0; k < c.components; ++k) {
        int step = c.subsampled && k > 0 ? 2 : 1;
        uint16_t expected = s.planes[k][static_cast<size_t>(y / step) * s.widths[k] + x / step];
        uint32_t got;
        if (c.components == 1 && c.bits > 8) {
          uint16_t v;
          memcpy(&v, decoded + 2 * i, 2);
          got = v & mask;
          expected = static_cast<uint16_t>(expected & mask);
        } else if (c.components == 1) {
          got = decoded[i];
          expected = static_cast<uint16_t>(expected & 0xFF);
        } else {
          // Colour samples of more than 8 bits keep their 8 most significant ones.
          got = decoded[i * c.components + k];
          expected = static_cast<uint16_t>((expected >> (c.bits > 8 ? c.bits - 8 : 0)) & 0xFF);
        }
        wrong += got != expected;
      }
    }
  EXPECT_EQ(wrong, 0);
}

class JPEG2000_Peer : public testing::TestWithParam<J2K_Case> {};

TEST_P(JPEG2000_Peer, Decodes_To_The_Source)
{
  const J2K_Case& c = GetParam();
  Temp_Dir dir;
  Source source = Make_Source(c);
  Bytes stream = Encode(c, source, dir);
  ASSERT_FALSE(stream.empty());
  int w = 0, h = 0, components = 0, bytes = 0;
  unsigned char* decoded = JPEG_JasPer_Decode(nullptr, stream.data(), stream.size(), &w, &h, &components, &bytes);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  EXPECT_EQ(components, c.components);
  EXPECT_EQ(bytes, c.components == 1 && c.bits > 8 ? 2 : 1);
  Expect_Source(decoded, c, source);
  free(decoded);
}

const J2K_Case Peer_Cases[] = {
    {"grey8_j2k", 8, false, 1, false, "j2k"},       {"grey8_jp2", 8, false, 1, false, "jp2"},
    {"grey12_j2k", 12, false, 1, false, "j2k"},     {"grey12_jp2", 12, false, 1, false, "jp2"},
    {"grey16_j2k", 16, false, 1, false, "j2k"},     {"grey16_jp2", 16, false, 1, false, "jp2"},
    {"signed12_j2k", 12, true, 1, false, "j2k"},    {"signed16_jp2", 16, true, 1, false, "jp2"},
    {"rgb8_j2k", 8, false, 3, false, "j2k"},        {"rgb8_jp2", 8, false, 3, false, "jp2"},
    {"rgb12_top_8_bits_j2k", 12, false, 3, false, "j2k"},
    {"grey8_dicom", 8, false, 1, false, "dcm"},     {"grey12_dicom", 12, false, 1, false, "dcm"},
    {"grey16_dicom", 16, false, 1, false, "dcm"},   {"signed16_dicom", 16, true, 1, false, "dcm"},
    {"rgb8_dicom", 8, false, 3, false, "dcm"},
};

INSTANTIATE_TEST_SUITE_P(Streams, JPEG2000_Peer, testing::ValuesIn(Peer_Cases),
                         [](const testing::TestParamInfo<J2K_Case>& info) { return info.param.name; });

// A subsampled colour JP2 is YCbCr: the decode gives the RGB that opj_decompress gives.
TEST(JPEG2000_Decode, Subsampled_YCbCr_Becomes_The_RGB_Of_The_Peer)
{
  Temp_Dir dir;
  J2K_Case c = {"ycc", 8, false, 3, true, "jp2"};
  Bytes stream = Encode(c, Make_Source(c), dir);
  ASSERT_TRUE(Command_Succeeds("opj_decompress -i " + dir.file("out.jp2") + " -o " + dir.file("peer.ppm")));
  Bytes ppm = Read_Test_Bytes(dir.file("peer.ppm"));
  ASSERT_GT(ppm.size(), static_cast<size_t>(W * H * 3));
  Bytes expected(ppm.end() - W * H * 3, ppm.end());
  int w = 0, h = 0, components = 0, bytes = 0;
  unsigned char* decoded = JPEG_JasPer_Decode(nullptr, stream.data(), stream.size(), &w, &h, &components, &bytes);
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(components, 3);
  int far = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    far += abs(decoded[i] - expected[i]) > 1;
  EXPECT_EQ(far, 0);
  free(decoded);
}

Bytes Small_Stream(const char* container)
{
  Temp_Dir dir;
  J2K_Case c = {"small", 12, false, 1, false, container};
  return Encode(c, Make_Source(c), dir);
}

// Writes v big-endian at b[at .. at + 4), as the code stream's words are.
void Put_U32(Bytes& b, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Stream s with its image header made to name a width x height image in one tile, and filled to
// `bytes` bytes by a comment segment after that header.
Bytes Declaring(const Bytes& s, uint32_t width, uint32_t height, size_t bytes)
{
  Bytes b = s;
  const size_t siz = Find_Marker(b, 0x51);
  Put_U32(b, siz + 6, width);
  Put_U32(b, siz + 10, height);
  Put_U32(b, siz + 22, width);
  Put_U32(b, siz + 26, height);
  // FF 64, its length, Rcom 1 (Latin text) and the text.
  const size_t text = bytes - b.size() - 6;
  Bytes comment = {0xFF, 0x64, static_cast<uint8_t>((text + 4) >> 8), static_cast<uint8_t>(text + 4), 0, 1};
  comment.resize(comment.size() + text, 'x');
  const size_t after = siz + 2 + (b[siz + 2] << 8 | b[siz + 3]);
  b.insert(b.begin() + static_cast<long>(after), comment.begin(), comment.end());
  return b;
}

struct Failure_Case {
  const char* name;
  size_t cut;       // keep this many bytes (0: all)
  size_t damage;    // offset whose byte is inverted (0: none)
  const char* call;
  const char* detail;
};

TEST(JPEG2000_Decode, Failures_Name_The_Failing_Call_And_A_Later_Decode_Works)
{
  Bytes good = Small_Stream("j2k");
  size_t siz = Find_Marker(good, 0x51);
  const Failure_Case cases[] = {
      {"no_signature", 0, 1, "opj_read_header()", "Unknown image format"},
      {"header_cut", siz + 10, 0, "opj_read_header()", "Unknown image format"},
      {"data_cut", good.size() / 2, 0, "opj_decode()", "Cannot load image"},
  };
  for (const Failure_Case& f : cases) {
    Bytes bad = good;
    if (f.cut != 0)
      bad.resize(f.cut);
    if (f.damage != 0)
      bad[f.damage] = static_cast<uint8_t>(~bad[f.damage]);
    Capture_Warnings_And_Notes();
    unsigned char* decoded = JPEG_JasPer_Image(nullptr, nullptr, bad.data(), bad.size());
    EXPECT_EQ(decoded, nullptr) << f.name;
    EXPECT_TRUE(Captured_Holds_Plain(std::string("ERROR: OpenJPEG Library: failed in \"") + f.call + "\"")) << f.name;
    EXPECT_TRUE(Captured_Holds_Plain(std::string("\t\t ") + f.detail)) << f.name;
    free(decoded);
    decoded = JPEG_JasPer_Image(nullptr, nullptr, good.data(), good.size());
    EXPECT_NE(decoded, nullptr) << "after " << f.name;
    free(decoded);
  }
}

// Before the library reads a header it makes a record for every tile: a SIZ naming more tiles
// than the data can hold (14 bytes a tile-part) is refused first, and a header of an image beyond
// the image limit before the library decodes.
TEST(JPEG2000_Decode, Headers_Beyond_The_Data_Or_The_Limit_Are_Refused_Before_Decoding)
{
  Bytes good = Small_Stream("j2k");
  const size_t siz = Find_Marker(good, 0x51);
  Bytes tiles = good;
  Put_U32(tiles, siz + 6, 4096);   // 4096 x 4096 in tiles of 1 x 1
  Put_U32(tiles, siz + 10, 4096);
  Put_U32(tiles, siz + 22, 1);
  Put_U32(tiles, siz + 26, 1);
  const Bytes huge = Declaring(good, 65535, 65535, good.size() + 6);
  struct Case {
    const Bytes* stream;
    const char* message;
  };
  for (const Case& c : {Case{&tiles, "JPEG-2000 header names more tiles and packets than its data can hold"},
                        Case{&huge, "Image too large to be read"}}) {
    SCOPED_TRACE(c.message);
    Capture_Warnings_And_Notes();
    unsigned char* decoded = JPEG_JasPer_Image(nullptr, nullptr, c.stream->data(), c.stream->size());
    EXPECT_EQ(decoded, nullptr);
    EXPECT_TRUE(Captured_Holds_Plain(c.message));
    free(decoded);
  }
}

// The stream is refused with the message, with no allocation (the library's included) beyond a
// few MB.
void Expect_Refused_Within_A_Few_MB(const Bytes& stream, const char* message)
{
  Capture_Warnings_And_Notes();
  unsigned char* decoded = nullptr;
  const uint64_t largest =
      Largest_Allocation_Of([&] { decoded = JPEG_JasPer_Image(nullptr, nullptr, stream.data(), stream.size()); });
  EXPECT_EQ(decoded, nullptr);
  EXPECT_TRUE(Captured_Holds_Plain(message));
  if (Largest_Allocation_Counted()) {
    EXPECT_LE(largest, uint64_t{4} << 20);
  }
  free(decoded);
}

// Small streams whose headers would have the library build far more than the input could ever
// hold, kept fuzz inputs and peer streams changed here, each refused with no allocation (the
// library's included) beyond a few MB. Kept: a main header of 2 x 2 precincts over 768 x 768
// samples (190 bytes that took 512 MB resident before), 1024 tiles of 2000 components each
// (2.3 GB), a 16 x 12 image of 63233 layers (12 s of decoding), 32769 tiles named by a header
// after an unknown marker, with a second code stream behind it (186 MB), an image and tile height
// of 2^31 and more, which the library divides as negative numbers into 41577 tiles (75 bytes that
// took 470 MB resident); and opj_compress streams of a small disc on black with a COD segment
// after their tile-part's SOT (a tile-part header), of 2 x 2 precincts, of 2 x 2 precincts and
// 4 x 4 code blocks, at 2048 x 2048 (2.1 KB that took 2.3 GB and over a minute), and of 4 x 4
// code blocks at 4096 x 4096 (3.7 KB: over 500 MB of working memory). Their precincts are counted
// as packets, a byte each, and their code blocks as the library's working memory. A main header
// of 4 x 4 code blocks over 768 x 768 samples is a valid peer's coding: its working memory (19 MB)
// is granted, and its data fail to decode. Built here: image headers naming 12000 x 12000 and
// 16000 x 16000 samples in streams of 35.5 and 63 KB, which a byte per code block let through
// (576 MB and 1 GB at once): their working memory is beyond the fixed size, and the padding of so
// small a stream does not cover it.
TEST(JPEG2000_Decode, Small_Streams_Naming_More_Than_Their_Data_Can_Fill_Are_Refused)
{
  const char* packets = "JPEG-2000 header names more tiles and packets than its data can hold";
  const char* too_large = "Image too large to be read";
  struct Case {
    std::string name;
    Bytes stream;
    const char* message;
  };
  std::vector<Case> cases;
  for (const auto& kept : {std::make_pair("header_precincts_of_2x2", packets),
                           std::make_pair("header_tiles_of_2000_components", packets),
                           std::make_pair("header_63233_layers", packets),
                           std::make_pair("header_tiles_after_an_unknown_marker", packets),
                           std::make_pair("header_tile_sizes_negative_to_the_library", packets),
                           std::make_pair("tile_part_precincts_of_2x2", packets),
                           std::make_pair("tile_part_precincts_of_2x2_code_blocks_of_4x4", packets),
                           std::make_pair("tile_part_code_blocks_of_4x4_at_4096", too_large),
                           std::make_pair("header_code_blocks_of_4x4", "Cannot load image")})
    cases.push_back(Case{kept.first,
                         Read_Test_Bytes(std::string(BRIN_TEST_DIR) +
                                         "/brin_convert/fuzz_decoder_regressions/fuzz_jpg2k/" + kept.first),
                         kept.second});
  const Bytes small = Small_Stream("j2k");
  cases.push_back(Case{"12000 x 12000 in 35.5 KB", Declaring(small, 12000, 12000, 35500), too_large});
  cases.push_back(Case{"16000 x 16000 in 63 KB", Declaring(small, 16000, 16000, 63000), too_large});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.stream.empty());
    Expect_Refused_Within_A_Few_MB(c.stream, c.message);
  }
}

// Appends the marker and its segment (the length before the value) to b.
void Put_Segment(Bytes& b, uint8_t marker, const Bytes& value)
{
  const size_t length = value.size() + 2;
  b.insert(b.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  b.insert(b.end(), value.begin(), value.end());
}

// A code stream of `components` 8-bit components of one sample (at 1,1 of a 2 x 2 grid, so that
// only the highest resolution holds it), `levels` decomposition levels and a progression order
// change (POC) of `changes` entries, with a byte of data for each component's packet.
Bytes Many_Components(uint16_t components, uint8_t levels, int changes)
{
  Bytes b = {0xFF, 0x4F};
  Bytes siz = {0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1,  // Rsiz, Xsiz, Ysiz, XOsiz, YOsiz
               0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,        // XTsiz, YTsiz, XTOsiz, YTOsiz
               static_cast<uint8_t>(components >> 8), static_cast<uint8_t>(components)};
  for (int c = 0; c < components; ++c)
    siz.insert(siz.end(), {7, 1, 1});
  Put_Segment(b, 0x51, siz);
  Put_Segment(b, 0x52, {0, 0, 0, 1, 0, levels, 4, 4, 0, 1});  // COD: reversible, 64 x 64 blocks
  Bytes qcd = {0x40};                                          // no quantisation, 2 guard bits
  qcd.insert(qcd.end(), 1 + 3u * levels, 8 << 3);
  Put_Segment(b, 0x5C, qcd);
  // Each change: every resolution, component and layer, in one of the five orders; component
  // numbers take two bytes from 257 components on.
  Bytes poc;
  for (int k = 0; k < changes; ++k) {
    poc.insert(poc.end(), components < 257 ? 1 : 2, 0);
    poc.insert(poc.end(), {0, 0, 1, static_cast<uint8_t>(levels + 1)});
    if (components >= 257)
      poc.push_back(static_cast<uint8_t>(components >> 8));
    poc.insert(poc.end(), {static_cast<uint8_t>(components), static_cast<uint8_t>(k % 5)});
  }
  Put_Segment(b, 0x5F, poc);
  Bytes tile = {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0x93};
  tile.resize(tile.size() + components, 0);  // an empty packet a component
  Put_U32(tile, 6, static_cast<uint32_t>(tile.size()));
  b.insert(b.end(), tile.begin(), tile.end());
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// The library keeps records of every component at every resolution for each of its packet
// iterators (one for each progression order change): 15,000 components of one sample, 33
// resolutions and 31 order changes (60 KB) grew 433 MB beside 14.7 MB counted. No reader takes
// more than 3 components (the marker analysis refuses more), so the decode refuses them before
// the library reads the stream; 3 such components decode.
TEST(JPEG2000_Decode, More_Than_Three_Components_Are_Refused_Before_Decoding)
{
  const Bytes many = Many_Components(15000, 32, 31);
  EXPECT_GT(many.size(), size_t{60000});
  Expect_Refused_Within_A_Few_MB(many, "unsupported number of components in JPEG-2000 header (more than 3)");
  const Bytes three = Many_Components(3, 32, 31);
  unsigned char* decoded = JPEG_JasPer_Image(nullptr, nullptr, three.data(), three.size());
  EXPECT_NE(decoded, nullptr);
  free(decoded);
}

// The stream with a tile-part of tile 0 put before its end (part `part` of the tile) whose header
// states the main header's coding again.
Bytes With_Tile_Part_Coding(const Bytes& stream, uint8_t part)
{
  const size_t cod = Find_Marker(stream, 0x52);
  const size_t length = static_cast<size_t>(stream[cod + 2] << 8 | stream[cod + 3]);
  Bytes tile_part = {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, part, 0};
  tile_part.insert(tile_part.end(), stream.begin() + static_cast<long>(cod),
                   stream.begin() + static_cast<long>(cod + 2 + length));
  tile_part.insert(tile_part.end(), {0xFF, 0x93});
  Put_U32(tile_part, 6, static_cast<uint32_t>(tile_part.size()));
  Bytes b = stream;
  b.insert(b.end() - 2, tile_part.begin(), tile_part.end());
  return b;
}

// A tile's coding belongs in its first tile-part: the library decodes the tile by the coding it
// holds once the tile-parts its first one announces are read, whatever a later one states. A
// stream whose first tile-part of a tile states 2 x 2 precincts and 4 x 4 code blocks over
// 2048 x 2048 samples and whose later or repeated tile-part states the main header's plain coding
// again (2.2 KB) was costed by the plain one and took 2.35 GB in 29 s: a coding after a tile's
// first tile-part is refused before the library reads the stream, and the same streams without
// that tile-part stay refused by their first one.
TEST(JPEG2000_Decode, A_Coding_After_A_Tiles_First_Tile_Part_Is_Refused)
{
  const Bytes costly = Read_Test_Bytes(std::string(BRIN_TEST_DIR) +
                                       "/brin_convert/fuzz_decoder_regressions/fuzz_jpg2k/"
                                       "tile_part_precincts_of_2x2_code_blocks_of_4x4");
  ASSERT_FALSE(costly.empty());
  const char* restated = "JPEG-2000 tile-part header states a coding after its tile's first tile-part";
  struct Case {
    const char* name;
    Bytes stream;
    const char* message;
  };
  const Case cases[] = {
      {"plain coding in the tile's second tile-part", With_Tile_Part_Coding(costly, 1), restated},
      {"plain coding in a repeated first tile-part", With_Tile_Part_Coding(costly, 0), restated},
      {"the costly tile-part alone", costly, "JPEG-2000 header names more tiles and packets than its data can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expect_Refused_Within_A_Few_MB(c.stream, c.message);
  }
}

// Where a JP2 file's palette (pclr) and component mapping (cmap) boxes stand: in its header box
// (jp2h), at the top level after it (the library reads such boxes there once it has read a
// header box), the mapping alone at the top level, or in a second header box after the first.
enum Palette_Place { IN_HEADER, AFTER_HEADER, MAPPING_AFTER_HEADER, SECOND_HEADER };

// The 32-bit big-endian length at b[at].
size_t Box_Length(const Bytes& b, size_t at)
{
  return static_cast<size_t>(b[at]) << 24 | static_cast<size_t>(b[at + 1]) << 16 |
         static_cast<size_t>(b[at + 2]) << 8 | b[at + 3];
}

// The box of `type` with these contents.
Bytes Box(const char* type, const Bytes& contents)
{
  Bytes box = {0, 0, 0, 0};
  box.insert(box.end(), type, type + 4);
  box.insert(box.end(), contents.begin(), contents.end());
  Put_U32(box, 0, static_cast<uint32_t>(box.size()));
  return box;
}

// A JP2 file of opj_compress's 8-bit grey samples (width x height, each sample its index) with a
// palette of `channels` channels where `place` says: entry e of channel k is (e * (k + 1) * 37)
// mod 256, and the channels map component 0.
Bytes With_Palette(int width, int height, int channels, Temp_Dir& dir, Palette_Place place = IN_HEADER)
{
  Bytes grey(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < grey.size(); ++i)
    grey[i] = static_cast<uint8_t>(i % 7);
  Write_Test_File(dir.file("index.raw"), grey);
  const std::string format = std::to_string(width) + "," + std::to_string(height) + ",1,8,u";
  EXPECT_TRUE(Command_Succeeds("opj_compress -i " + dir.file("index.raw") + " -o " + dir.file("index.jp2") +
                               " -F " + format));
  Bytes file = Read_Test_Bytes(dir.file("index.jp2"));
  const int entries = 7;
  Bytes palette = {0, entries, static_cast<uint8_t>(channels)};
  palette.insert(palette.end(), static_cast<size_t>(channels), 7);  // 8-bit unsigned channels
  for (int e = 0; e < entries; ++e)
    for (int k = 0; k < channels; ++k)
      palette.push_back(static_cast<uint8_t>(e * (k + 1) * 37));
  Bytes mapping;
  for (int k = 0; k < channels; ++k)
    mapping.insert(mapping.end(), {0, 0, 1, static_cast<uint8_t>(k)});  // component 0, through the palette
  const Bytes pclr = Box("pclr", palette), cmap = Box("cmap", mapping);
  // The header box (jp2h) follows the signature and file type boxes.
  size_t header = 0;
  while (header + 8 <= file.size() && memcmp(file.data() + header + 4, "jp2h", 4) != 0)
    header += Box_Length(file, header);
  EXPECT_LT(header + 8, file.size());
  const size_t end = header + Box_Length(file, header);
  Bytes in_header, after;
  switch (place) {
    case IN_HEADER: in_header = pclr; in_header.insert(in_header.end(), cmap.begin(), cmap.end()); break;
    case AFTER_HEADER: after = pclr; after.insert(after.end(), cmap.begin(), cmap.end()); break;
    case MAPPING_AFTER_HEADER: in_header = pclr; after = cmap; break;
    case SECOND_HEADER: {
      // A header box needs an image header (ihdr): the first one's, which the library reads once.
      Bytes contents(file.begin() + static_cast<long>(header + 8), file.begin() + static_cast<long>(header + 30));
      contents.insert(contents.end(), pclr.begin(), pclr.end());
      contents.insert(contents.end(), cmap.begin(), cmap.end());
      after = Box("jp2h", contents);
      break;
    }
  }
  file.insert(file.begin() + static_cast<long>(end), after.begin(), after.end());
  file.insert(file.begin() + static_cast<long>(end), in_header.begin(), in_header.end());
  Put_U32(file, header, static_cast<uint32_t>(end - header + in_header.size()));
  return file;
}

// The library replaces a JP2 file's components by its palette's channels, each a new plane beside
// the image, wherever it reads the palette: in the header box, at the top level after it, in a
// second header box. A 4096 x 4096 file of 64 channels (1 KB) took 5.4 GB, and one of 255 channels
// in the top-level boxes 1.3 GB for 1024 x 1024. The channels are counted as planes of the decode
// wherever the library reads them, so that such a file is refused before the library decodes it,
// and a small palette image decodes to opj_decompress's colours.
TEST(JPEG2000_Decode, A_Palettes_Channels_Are_Counted_As_Planes_Of_The_Decode)
{
  for (Palette_Place place : {IN_HEADER, AFTER_HEADER, MAPPING_AFTER_HEADER, SECOND_HEADER}) {
    SCOPED_TRACE(place);
    Temp_Dir dir;
    Expect_Refused_Within_A_Few_MB(With_Palette(4096, 4096, 64, dir, place), "Image too large to be read");

    const Bytes small = With_Palette(61, 37, 3, dir, place);
    Write_Test_File(dir.file("palette.jp2"), small);
    ASSERT_TRUE(Command_Succeeds("opj_decompress -i " + dir.file("palette.jp2") + " -o " + dir.file("peer.ppm")));
    const Peer_Pgm peer = Read_Peer_Pgm(dir.file("peer.ppm"));
    unsigned char* decoded = JPEG_JasPer_Image(nullptr, nullptr, small.data(), small.size());
    ASSERT_NE(decoded, nullptr);
    const unsigned char* expected = reinterpret_cast<const unsigned char*>(peer.samples.data());
    ASSERT_EQ(peer.samples.size(), size_t(61) * 37 * 3);
    EXPECT_EQ(memcmp(decoded, expected, peer.samples.size()), 0);
    free(decoded);
  }
}

// A DICOM frame's JP2 file goes to the library whole, palette and all: a record of three samples
// shows the palette's colours as opj_decompress does. A record of one sample has no room for its
// channels: it showed a third of their bytes as grey, and is refused as larger than its header.
TEST(JPEG2000_Decode, A_DICOM_Frames_Palette_Needs_A_Sample_For_Each_Channel)
{
  Temp_Dir dir;
  const Bytes jp2 = With_Palette(61, 37, 3, dir);
  Write_Test_File(dir.file("palette.jp2"), jp2);
  ASSERT_TRUE(Command_Succeeds("opj_decompress -i " + dir.file("palette.jp2") + " -o " + dir.file("peer.ppm")));
  const Peer_Pgm peer = Read_Peer_Pgm(dir.file("peer.ppm"));
  for (int samples : {3, 1}) {
    SCOPED_TRACE(samples);
    Dicom_Image image;
    image.width = 61;
    image.height = 37;
    image.bits_allocated = image.bits_stored = 8;
    image.samples_per_pixel = samples;
    image.description = std::string(900, 'd');  // above the size below which no file is listed
    const std::string path = dir.file("palette.dcm");
    Write_Test_File(path, Dicom_Encapsulated_File(image, jp2, "1.2.840.10008.1.2.4.90"));
    Capture_Warnings_And_Notes();
    Browser_Read file(path);
    Brin_Image* ima = file.first();
    ASSERT_NE(ima, nullptr);
    const int read = Brin_Image_Get_Image(nullptr, ima);
    if (samples == 1) {
      EXPECT_EQ(read, 0);
      EXPECT_TRUE(Captured_Holds_Plain("JPEG-2000 image larger (61x37x3) than the DICOM header (61x37x1)"));
      continue;
    }
    ASSERT_EQ(read, 1);
    ASSERT_EQ(ima->data_size, peer.samples.size());
    EXPECT_EQ(memcmp(ima->data, peer.samples.data(), peer.samples.size()), 0);
  }
}

// opj_compress's blank grey image of side x side 16-bit samples.
Bytes Blank_Stream(int side, Temp_Dir& dir)
{
  Write_Test_File(dir.file("blank.rawl"), Bytes(static_cast<size_t>(side) * side * 2, 0));
  const std::string format = std::to_string(side) + "," + std::to_string(side) + ",1,16,u";
  EXPECT_TRUE(Command_Succeeds("opj_compress -i " + dir.file("blank.rawl") + " -o " + dir.file("blank.j2k") +
                               " -F " + format));
  return Read_Test_Bytes(dir.file("blank.j2k"));
}

// The frames of a DICOM record decode one at a time into its buffer of them all: the fixed working
// memory in which a code stream decodes whatever its size is granted once a record, and the buffer
// with the largest frame's decode beside it beyond that is held to the padding of the record's
// input, as a single larger frame's decode is. Two and fifteen blank 8192 x 8192 frames of 16 bits
// (357 bytes each) were granted a decode each and so the buffer of them all (256 MiB, and a
// 1,920 MiB calloc): they are refused before any buffer. Four blank 2048 x 2048 frames read.
TEST(JPEG2000_Decode, A_Records_Frames_Share_One_Fixed_Working_Size)
{
  Temp_Dir dir;
  const Bytes large = Blank_Stream(8192, dir), small = Blank_Stream(2048, dir);
  ASSERT_FALSE(large.empty());
  ASSERT_FALSE(small.empty());
  struct Case {
    int side, frames;
    bool read;
  };
  for (const Case& c : {Case{8192, 2, false}, Case{8192, 15, false}, Case{2048, 4, true}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames of " + std::to_string(c.side));
    Dicom_Image image;
    image.width = image.height = c.side;
    image.frames = c.frames;
    image.description = std::string(900, 'd');  // above the size below which no file is listed
    const std::string path = dir.file("frames.dcm");
    Write_Test_File(path, Dicom_Encapsulated_Frames(image, std::vector<Bytes>(c.frames, c.side == 8192 ? large : small),
                                                    "1.2.840.10008.1.2.4.90"));
    Capture_Warnings_And_Notes();
    Browser_Read file(path);
    Brin_Image* ima = file.first();
    ASSERT_NE(ima, nullptr);
    int read = 0;
    const uint64_t largest = Largest_Allocation_Of([&] { read = Brin_Image_Get_Image(nullptr, ima); });
    if (!c.read) {
      EXPECT_EQ(read, 0);
      EXPECT_TRUE(Captured_Holds_Plain("Image too large to be read"));
      if (Largest_Allocation_Counted()) {
        EXPECT_LE(largest, uint64_t{4} << 20);
      }
      continue;
    }
    ASSERT_EQ(read, 1);
    const size_t bytes = size_t(2) * c.side * c.side * c.frames;
    ASSERT_EQ(ima->data_size, bytes);
    const unsigned char* data = static_cast<const unsigned char*>(ima->data);
    EXPECT_EQ(std::count(data, data + bytes, 0), static_cast<long>(bytes));
  }
}

// A code stream of one 64 x 64 code block of 8-bit samples (no decomposition) whose passes are
// each terminated, a segment each, in `layers` layers: each layer's packet gives the block 164
// passes of no data in a header of 64 bytes.
Bytes Passes_Without_Data(uint16_t layers)
{
  Bytes b = {0xFF, 0x4F};
  Put_Segment(b, 0x51, {0, 0, 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0,  // Rsiz, Xsiz, Ysiz, XOsiz, YOsiz
                        0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0,        // XTsiz, YTsiz, XTOsiz, YTOsiz
                        0, 1, 7, 1, 1});
  // COD: in layers, no decomposition, 64 x 64 blocks of terminated passes, reversible.
  Put_Segment(b, 0x52, {0, 0, static_cast<uint8_t>(layers >> 8), static_cast<uint8_t>(layers), 0, 0, 4, 4, 0x04, 1});
  Put_Segment(b, 0x5C, {0x40, 8 << 3});  // no quantisation, 2 guard bits
  Bytes tile = {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0x93};
  for (int l = 0; l < layers; ++l) {
    Bit_Writer header(Bit_Writer::Jpeg2000_Stuffing);
    header.bits("1 1");  // a packet with data, the block included (by its inclusion tree at first)
    if (l == 0)
      header.bit(1);  // its zero bit-planes
    header.put(0xFFFF, 16).bit(0);  // 164 passes, no longer lengths
    for (int pass = 0; pass < 164; ++pass)
      header.put(0, 3);  // of 0 bytes each
    tile.insert(tile.end(), header.bytes().begin(), header.bytes().end());
  }
  Put_U32(tile, 6, static_cast<uint32_t>(tile.size()));
  b.insert(b.end(), tile.begin(), tile.end());
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// opj_compress's stream of a side x side grey image of `bits` with the options: the synthetic
// scene (which gives every code block data), or blank.
Bytes Grey_Peer_Stream(int side, int bits, bool scene, const std::string& options)
{
  Temp_Dir dir;
  const Samples samples = scene ? Synthetic(side, side, 1, bits) : Samples(size_t(side) * side, 0);
  Write_Test_File(dir.file("grey.rawl"), To_Bytes(samples, bits));
  const std::string format = std::to_string(side) + "," + std::to_string(side) + ",1," + std::to_string(bits) + ",u";
  EXPECT_TRUE(Command_Succeeds("opj_compress -i " + dir.file("grey.rawl") + " -o " + dir.file("grey.j2k") + " -F " +
                               format + " " + options));
  return Read_Test_Bytes(dir.file("grey.j2k"));
}

// The working memory a decode is held to is counted as the build spends it. The sanitizer's
// allocator, this build's, holds what is freed back: there the count holds every byte the decode
// allocates (with the library's buffers and jobs of the test build's threads), for images where
// the library's records are most of it. Code blocks of 4 x 4 over a blank 2048 x 2048 image;
// coding passes in segments of their own, every pass terminated (-M 4), the later passes raw
// (-M 1) or both with every other mode (-M 63), in code blocks of 8 x 8 or precincts of 32, with
// layers and with the irreversible transform, over 1024 x 1024 images with content; a block given
// 164 terminated passes in each of 30 layers (2 KB); and 1024 tiles of 32 x 32, whose buffers and
// jobs of each tile stay. The library keeps a record of every segment, in an array it grows by
// ten at a time, and of every piece of its data each packet gives, which the count left out (the
// -M 4 stream allocated 29.7 MB against 19.5 MB counted, the 30 layers 29.5 MB against 0.2 MB).
// The programs' figures, which take the largest of a decode's steps, fall below what such a build
// holds (the blank image allocated 147 MB against 126 MB). Every image reads as opj_decompress
// reads it.
TEST(JPEG2000_Decode, The_Count_Holds_Every_Byte_A_Decode_Allocates_Where_Freed_Blocks_Stay)
{
  struct Case {
    const char* name;
    Bytes stream;
  };
  const Case cases[] = {
      {"blocks of 4 x 4", Grey_Peer_Stream(2048, 16, false, "-b 4,4")},
      {"terminated passes", Grey_Peer_Stream(1024, 8, true, "-b 8,8 -M 4")},
      {"raw passes", Grey_Peer_Stream(1024, 16, true, "-b 8,8 -M 1")},
      {"every mode in 3 layers", Grey_Peer_Stream(1024, 12, true, "-b 8,8 -M 63 -r 20,10,1")},
      {"terminated passes in precincts of 32", Grey_Peer_Stream(1024, 16, true, "-c [32,32] -M 4")},
      {"terminated passes, irreversible", Grey_Peer_Stream(1024, 16, true, "-I -b 8,8 -M 4")},
      {"164 terminated passes in each of 30 layers", Passes_Without_Data(30)},
      {"1024 tiles", Grey_Peer_Stream(1024, 12, true, "-t 32,32 -n 2")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.stream.empty());
    Temp_Dir dir;
    Write_Test_File(dir.file("stream.j2k"), c.stream);
    ASSERT_TRUE(Command_Succeeds("opj_decompress -i " + dir.file("stream.j2k") + " -o " + dir.file("peer.pgm")));
    const Peer_Pgm peer = Read_Peer_Pgm(dir.file("peer.pgm"));
    JPG2K_Declared_Image declared;
    ASSERT_TRUE(JPG2K_Decode_Granted(c.stream.data(), c.stream.size(), &declared));
    unsigned char* decoded = nullptr;
    const uint64_t total =
        Total_Allocation_Of([&] { decoded = JPEG_JasPer_Image(nullptr, nullptr, c.stream.data(), c.stream.size()); });
    ASSERT_NE(decoded, nullptr);
    if (Largest_Allocation_Counted()) {
      EXPECT_LE(total, declared.working);
    }
    // The peer's samples of more than 8 bits are big-endian; the decode's are the machine's.
    const size_t samples = declared.width * declared.height, width = peer.maximum > 255 ? 2 : 1;
    ASSERT_EQ(peer.samples.size(), samples * width);
    size_t wrong = 0;
    for (size_t i = 0; i < samples; ++i) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(peer.samples.data()) + i * width;
      uint16_t got = decoded[i];
      if (width == 2)
        memcpy(&got, decoded + 2 * i, 2);
      wrong += got != (width == 2 ? (p[0] << 8 | p[1]) : p[0]);
    }
    EXPECT_EQ(wrong, 0u);
    free(decoded);
  }
}

// The kept fuzz_jpg2k input of that name.
Bytes Kept_Stream(const std::string& name)
{
  return Read_Test_Bytes(std::string(BRIN_TEST_DIR) + "/brin_convert/fuzz_decoder_regressions/fuzz_jpg2k/" + name);
}

// The steps of the packet walk that `run` takes in this thread.
uint64_t Walk_Steps_Of(const std::function<void()>& run)
{
  const uint64_t before = JPG2K_Walk_Steps();
  run();
  return JPG2K_Walk_Steps() - before;
}

// The packet walk reads a stream's packet headers in the library's order, over the positions
// where a precinct of each order change starts, its resolutions, components and layers held to
// the tile's, and stops where the tile's data end or every packet of the tile was read: a step for
// every packet of every order change and as many again. The walk's worst cases
// (tools/make_j2k_walk_streams.py, a byte an empty packet): 31 order changes each over resolutions
// 0 to 255 of 3 components in 33 resolutions with precincts of 8 samples, which the walk went
// through at every position of the tile's grid of 8 for every resolution up to 255 (for each
// change); 2000 layers of 3 components whose 31 order changes each go through every resolution up
// to 255; 33 resolutions of 2048 x 2048 under 31 changes; precincts of 1 and 2 samples. Each
// decodes. A tile whose data end after its first packet takes a few steps.
TEST(JPEG2000_Decode, The_Packet_Walk_Takes_A_Few_Steps_A_Packet)
{
  struct Case {
    const char* name;
    uint64_t changes;  // progression order changes
  };
  for (const Case& c : {Case{"walk_31_changes_over_every_resolution", 31}, Case{"walk_3_components_in_2000_layers", 31},
                        Case{"walk_33_resolutions", 31}, Case{"walk_precincts_of_1_and_2", 0},
                        Case{"walk_precincts_of_1_and_2_pcrl", 0}}) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Kept_Stream(c.name);
    ASSERT_FALSE(stream.empty());
    unsigned char* decoded = nullptr;
    const uint64_t steps =
        Walk_Steps_Of([&] { decoded = JPEG_JasPer_Image(nullptr, nullptr, stream.data(), stream.size()); });
    EXPECT_NE(decoded, nullptr);
    EXPECT_GT(steps, 0u);
    EXPECT_LE(steps, 2 * (c.changes + 1) * stream.size());
    free(decoded);
  }
  // The stream of 31 changes with a byte of its tile's data (an empty packet), the rest of its
  // bytes moved into a comment of its tile-part header: past that byte every packet is empty.
  Bytes cut = Kept_Stream("walk_31_changes_over_every_resolution");
  ASSERT_FALSE(cut.empty());
  const size_t sot = Find_Marker(cut, 0x90), data = sot + 14, moved = cut.size() - 2 - data - 1;
  cut.erase(cut.begin() + static_cast<long>(data + 1), cut.end() - 2);
  Bytes comment = {0xFF, 0x64, static_cast<uint8_t>((moved + 4) >> 8), static_cast<uint8_t>(moved + 4), 0, 1};
  comment.resize(comment.size() + moved, 'x');
  cut.insert(cut.begin() + static_cast<long>(sot + 12), comment.begin(), comment.end());
  Put_U32(cut, sot + 6, static_cast<uint32_t>(cut.size() - 2 - sot));
  unsigned char* decoded = nullptr;
  EXPECT_LE(Walk_Steps_Of([&] { decoded = JPEG_JasPer_Image(nullptr, nullptr, cut.data(), cut.size()); }), 8u);
  EXPECT_NE(decoded, nullptr);
  free(decoded);
}

// A coding or an order change that the library refuses fails its header read (the main header's)
// or its decode (a tile-part header's): the stream is refused as the library refuses it, before
// the walk reads a packet. Kept: 480 x 480 samples of 3 components in 33 resolutions with 31 order
// changes over resolutions 0 to 255, whose top resolution's precinct byte is 0 (58 KB that the
// walk read for 8.6 to 18.7 s, where opj_decompress refuses it at once). Built here from the
// valid stream of 31 changes: its coding with that precinct byte stated again in its tile-part
// header, a 32nd change, and its main header without the quantisation the library requires.
TEST(JPEG2000_Decode, Codings_The_Library_Refuses_Are_Refused_Before_The_Walk)
{
  const Bytes refused = Kept_Stream("walk_refused_precinct_byte_0_at_the_top");
  const Bytes valid = Kept_Stream("walk_31_changes_over_every_resolution");
  ASSERT_FALSE(refused.empty());
  ASSERT_FALSE(valid.empty());
  Bytes in_tile_part = valid;
  const size_t cod = Find_Marker(valid, 0x52), sot = Find_Marker(valid, 0x90);
  Bytes stated(valid.begin() + static_cast<long>(cod),
               valid.begin() + static_cast<long>(cod + 2 + (valid[cod + 2] << 8 | valid[cod + 3])));
  stated.back() = 0;
  in_tile_part.insert(in_tile_part.begin() + static_cast<long>(sot + 12), stated.begin(), stated.end());
  Put_U32(in_tile_part, sot + 6, static_cast<uint32_t>(in_tile_part.size() - 2 - sot));
  Bytes changes = valid;
  const size_t poc = Find_Marker(changes, 0x5F);
  const Bytes entry(changes.begin() + static_cast<long>(poc + 4), changes.begin() + static_cast<long>(poc + 11));
  changes.insert(changes.begin() + static_cast<long>(poc + 4), entry.begin(), entry.end());
  changes[poc + 3] = static_cast<uint8_t>(changes[poc + 3] + 7);  // 31 entries of 7 bytes: no carry
  // The library takes no main header without its quantisation (QCD), which the walk does not read.
  Bytes unquantised = valid;
  const size_t qcd = Find_Marker(unquantised, 0x5C);
  unquantised.erase(unquantised.begin() + static_cast<long>(qcd),
                    unquantised.begin() + static_cast<long>(qcd + 2 + (unquantised[qcd + 2] << 8 | unquantised[qcd + 3])));
  struct Case {
    const char* name;
    const Bytes* stream;
    const char* call;
  };
  for (const Case& c : {Case{"in the main header", &refused, "opj_read_header()"},
                        Case{"in the tile-part header", &in_tile_part, "opj_decode()"},
                        Case{"32 order changes", &changes, "opj_read_header()"},
                        Case{"no quantisation", &unquantised, "opj_read_header()"}}) {
    SCOPED_TRACE(c.name);
    Capture_Warnings_And_Notes();
    unsigned char* decoded = nullptr;
    const uint64_t steps =
        Walk_Steps_Of([&] { decoded = JPEG_JasPer_Image(nullptr, nullptr, c.stream->data(), c.stream->size()); });
    EXPECT_EQ(decoded, nullptr);
    EXPECT_TRUE(Captured_Holds_Plain(std::string("ERROR: OpenJPEG Library: failed in \"") + c.call + "\""));
    EXPECT_EQ(steps, 0u);
    free(decoded);
    Temp_Dir dir;
    Write_Test_File(dir.file("refused.j2k"), *c.stream);
    EXPECT_FALSE(Command_Succeeds("opj_decompress -i " + dir.file("refused.j2k") + " -o " + dir.file("peer.pgm")));
  }
}

// A DICOM record's frames are granted their decodes before the first decodes, each by a walk of
// its stream's packet headers, which its decode then takes: a frame's stream is walked once (it
// was walked for the grant and again for the decode). Three frames of opj_compress -M 4 streams
// of 8 x 8 code blocks, whose pixels read as opj_decompress reads them.
TEST(JPEG2000_Decode, A_DICOM_Frames_Stream_Is_Walked_Once)
{
  const Bytes stream = Grey_Peer_Stream(128, 8, true, "-b 8,8 -M 4");
  ASSERT_FALSE(stream.empty());
  JPG2K_Declared_Image declared;
  const uint64_t one = Walk_Steps_Of([&] { ASSERT_TRUE(JPG2K_Decode_Granted(stream.data(), stream.size(), &declared)); });
  ASSERT_GT(one, 0u);
  Temp_Dir dir;
  Write_Test_File(dir.file("stream.j2k"), stream);
  ASSERT_TRUE(Command_Succeeds("opj_decompress -i " + dir.file("stream.j2k") + " -o " + dir.file("peer.pgm")));
  const Peer_Pgm peer = Read_Peer_Pgm(dir.file("peer.pgm"));
  Dicom_Image image;
  image.width = image.height = 128;
  image.bits_allocated = image.bits_stored = 8;
  image.frames = 3;
  image.description = std::string(900, 'd');  // above the size below which no file is listed
  const std::string path = dir.file("frames.dcm");
  Write_Test_File(path, Dicom_Encapsulated_Frames(image, std::vector<Bytes>(3, stream), "1.2.840.10008.1.2.4.90"));
  Browser_Read file(path);
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr);
  int read = 0;
  EXPECT_EQ(Walk_Steps_Of([&] { read = Brin_Image_Get_Image(nullptr, ima); }), 3 * one);
  ASSERT_EQ(read, 1);
  ASSERT_EQ(ima->data_size, 3 * peer.samples.size());
  for (size_t f = 0; f < 3; ++f)
    EXPECT_EQ(memcmp(static_cast<const unsigned char*>(ima->data) + f * peer.samples.size(), peer.samples.data(),
                     peer.samples.size()),
              0)
        << "frame " << f;
}

// The library holds every tile's coding from the header on, and an index of its markers: about
// 10 KB a tile. opj_compress's blank 2048 x 2040 image in 65280 tiles of 8 x 8 (1.4 MB) grew
// 665 MB against 21 MB counted, past the fixed working size. Every tile's coding counts, and the
// stream is refused before the library reads it.
TEST(JPEG2000_Decode, Every_Tiles_Coding_Counts)
{
  Temp_Dir dir;
  Write_Test_File(dir.file("blank.rawl"), Bytes(size_t(2048) * 2040, 0));
  ASSERT_TRUE(Command_Succeeds("opj_compress -i " + dir.file("blank.rawl") + " -o " + dir.file("tiles.j2k") +
                               " -F 2048,2040,1,8,u -t 8,8 -n 1"));
  Expect_Refused_Within_A_Few_MB(Read_Test_Bytes(dir.file("tiles.j2k")), "Image too large to be read");
}

TEST(JPEG2000_Decode, A_Hundred_Decodes_Release_Everything)
{
  // Leaks would be reported by the leak checker at exit: good and failing decodes alternate.
  Bytes good = Small_Stream("jp2");
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() * 2 / 3));
  Capture_Warnings_And_Notes();
  for (int i = 0; i < 100; ++i) {
    const Bytes& stream = i % 2 == 0 ? good : cut;
    unsigned char* decoded = JPEG_JasPer_Image(nullptr, nullptr, stream.data(), stream.size());
    EXPECT_EQ(decoded != nullptr, i % 2 == 0);
    free(decoded);
  }
}

TEST(JPEG2000_Decode, Announces_The_Decoder_And_Traces_Its_Result)
{
  Bytes stream = Small_Stream("jp2");
  Capture_Warnings_And_Notes();
  int8_t saved = TRACE_MODE;
  TRACE_MODE = 1;
  unsigned char* decoded = JPEG_JasPer_Image(nullptr, nullptr, stream.data(), stream.size());
  TRACE_MODE = saved;
  EXPECT_NE(decoded, nullptr);
  free(decoded);
  EXPECT_TRUE(Captured_Holds_Plain("Using OpenJPEG JPEG-2000 Decoder"));
  EXPECT_TRUE(Captured_Holds_Plain("OpenJPEG: jp2 cmpts:1 x:37 y:23 bitd:12 image_size:1702 color_space:0003"));
}

// Only a signed component is sign-extended from its precision: the sample 0xFFF of 12 bits is
// 4095 unsigned and -1 signed. (The earlier form of this test had an unsigned stream give -1,
// which showed unsigned images with their top values as negative ones.)
TEST(JPEG2000_Decode, Twelve_Bit_Sample_Of_All_Ones_Is_Extended_Only_When_Signed)
{
  for (const char* sign : {"u", "s"}) {
    SCOPED_TRACE(sign);
    Temp_Dir dir;
    Bytes raw;
    for (int i = 0; i < 16; ++i) {
      raw.push_back(0xFF);
      raw.push_back(sign[0] == 's' ? 0xFF : 0x0F);
    }
    Write_Test_File(dir.file("in.rawl"), raw);
    ASSERT_TRUE(Command_Succeeds("opj_compress -i " + dir.file("in.rawl") + " -o " + dir.file("o.j2k") +
                         " -n 1 -F 4,4,1,12," + sign));
    Bytes stream = Read_Test_Bytes(dir.file("o.j2k"));
    unsigned char* decoded = JPEG_JasPer_Image(nullptr, nullptr, stream.data(), stream.size());
    ASSERT_NE(decoded, nullptr);
    int16_t first;
    memcpy(&first, decoded, 2);
    EXPECT_EQ(first, sign[0] == 's' ? -1 : 4095);
    free(decoded);
  }
}

}  // namespace

