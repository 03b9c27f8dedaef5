// DICOM RLE: files made by dcmcrle decode to the samples dcmdrle gives, and hand-made frames
// show the header checks, the PackBits runs and the handling of truncated segments.
#include <gtest/gtest.h>

#include "NEMA_Compression_RLE.h"
#include "NEMA_Parse_7FE0.h"
#include "NEMA_Read_Image.h"
#include "conv_image_read.h"
#include "temp_dir.h"
#include "test_nema_image_support.h"

namespace {

using namespace nema_image_test;
using Bytes = std::vector<unsigned char>;

// A frame: the 64-byte header (little endian) and the given PackBits segments.
Bytes Rle_Frame(const std::vector<Bytes>& segments, uint32_t count_field)
{
  Bytes frame(64, 0);
  auto put = [&frame](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
      frame[at + k] = static_cast<unsigned char>(v >> (8 * k));
  };
  put(0, count_field);
  for (size_t s = 0; s < segments.size() && s < 15; ++s) {
    put(4 + 4 * s, static_cast<uint32_t>(frame.size()));
    frame.insert(frame.end(), segments[s].begin(), segments[s].end());
  }
  return frame;
}

class RleTest : public NemaImageTest {};

// ---- against dcmdrle ---------------------------------------------------------------------------

struct Peer_Case {
  const char* name;
  uint8_t planes;
  uint16_t frames;
};

class RlePeerTest : public RleTest, public ::testing::WithParamInterface<Peer_Case> {};

TEST_P(RlePeerTest, DecodesToTheSamplesOfDcmdrle)
{
  const Peer_Case& c = GetParam();
  NEMA_Image_Register();
  Records records;
  records.list = Read_File_Header(Fixtures.Path(std::string(c.name) + ".rle.dcm"));
  ASSERT_NE(records.first(), nullptr);
  Brin_Image* ima = records.first();
  EXPECT_EQ(ima->g2.compression & 0x7F, 1);
  EXPECT_EQ(ima->z * ima->t, c.frames);
  ASSERT_GT(Brin_Image_Get_Image(nullptr, ima), 0);
  Bytes want = Read_Test_Bytes(Fixtures.Path(std::string(c.name) + ".drle.raw"));
  Bytes got = Pixels_Of(ima);
  // dcmdrle pads an odd value with one byte; the samples are what counts.
  size_t samples = static_cast<size_t>(ima->x) * ima->y * ima->z * ima->t * c.planes *
                   (ima->g2.pix_store / 8);
  ASSERT_GE(want.size(), samples);
  ASSERT_GE(got.size(), samples);
  want.resize(samples);
  got.resize(samples);
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Files, RlePeerTest,
                         ::testing::Values(Peer_Case{"grey8", 1, 1}, Peer_Case{"grey16", 1, 1},
                                           Peer_Case{"rgb", 3, 1}, Peer_Case{"frames", 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- one frame ---------------------------------------------------------------------------------

struct Frame_Case {
  const char* what;
  Bytes frame;
  uint16_t x, y;
  uint32_t segments;
  bool decodes;
  Bytes pixels;         // the frame buffer afterwards (x * y * segments bytes)
  const char* message;  // a warning or error that must be given, or ""
};

// A frame with its first segment offsets replaced.
Bytes Offsets_Set(Bytes frame, const std::vector<uint32_t>& offsets)
{
  for (size_t s = 0; s < offsets.size(); ++s)
    for (int k = 0; k < 4; ++k)
      frame[4 + 4 * s + k] = static_cast<unsigned char>(offsets[s] >> (8 * k));
  return frame;
}

TEST_F(RleTest, FramesDecodeOrFailCleanly)
{
  const Bytes three = Rle_Frame({{0xFD, 0x55}}, 1);
  const Bytes two = Rle_Frame({{0x01, 0x12, 0x34}, {0x01, 0x56, 0x78}}, 2);
  const Frame_Case cases[] = {
      {"a repeat run of -3 gives four bytes", three, 4, 1, 1, true, {0x55, 0x55, 0x55, 0x55}, ""},
      {"literal and repeat runs, -128 ignored",
       Rle_Frame({{0x01, 0x0A, 0x0B, 0x80, 0xFF, 0x0C}}, 1), 4, 1, 1, true,
       {0x0A, 0x0B, 0x0C, 0x0C}, ""},
      {"two segments: the first gives the most significant bytes",
       Rle_Frame({{0x01, 0x12, 0x34}, {0x01, 0x56, 0x78}}, 2), 2, 1, 2, true,
       {0x12, 0x56, 0x34, 0x78}, ""},
      {"a segment count other than the depth fails",
       Rle_Frame({{0x01, 0x12, 0x34}, {0x01, 0x56, 0x78}}, 3), 2, 1, 2, false, {0, 0, 0, 0},
       "number of segment"},
      {"a header cut short fails", Bytes(three.begin(), three.begin() + 40), 4, 1, 1, false,
       {0, 0, 0, 0}, "shorter than its header"},
      {"sixteen segments are more than the header can place", Rle_Frame({}, 16), 1, 1, 16,
       false, Bytes(16, 0), "number of segment"},
      // The second segment's literal runs past the data: it keeps what it produced, and the
      // bytes of the first segment do not show through in the rest.
      {"a truncated second segment leaves zeros",
       Rle_Frame({{0x03, 1, 2, 3, 4}, {0x03, 9}}, 2), 4, 1, 2, true,
       {1, 0, 2, 0, 3, 0, 4, 0}, "read past end of buffer"},
      {"a repeat run without its byte", Rle_Frame({{0x00, 7, 0xFE}}, 1), 3, 1, 1, true,
       {7, 0, 0}, "read past end of buffer"},
      // The first segment ends before its four bytes: it runs into the second, whose runs would
      // become its samples. The header contradicts itself, and the frame fails.
      {"a first segment that runs into the second fails",
       Rle_Frame({{0xFF, 7}, {0x03, 1, 2, 3, 4}}, 2), 4, 1, 2, false,
       {0, 0, 0, 0, 0, 0, 0, 0}, "RLE segment 1 runs into the next"},
      // Segments lie in order after the header, inside the frame.
      {"two segments at one offset fail", Offsets_Set(two, {64, 64}), 2, 1, 2, false,
       {0, 0, 0, 0}, "RLE segment 2 at offset 64 of a frame of 70 bytes is out of order"},
      {"swapped offsets fail", Offsets_Set(two, {67, 64}), 2, 1, 2, false, {0, 0, 0, 0},
       "RLE segment 2 at offset 64"},
      {"an offset inside the header fails", Offsets_Set(two, {60, 67}), 2, 1, 2, false,
       {0, 0, 0, 0}, "RLE segment 1 at offset 60"},
      {"an offset past the frame fails", Offsets_Set(two, {64, 70}), 2, 1, 2, false,
       {0, 0, 0, 0}, "RLE segment 2 at offset 70"},
      // Offsets after the segments the header counts are no segment's.
      {"offsets after the count are not read", Offsets_Set(two, {64, 67, 9, 3}), 2, 1, 2, true,
       {0x12, 0x56, 0x34, 0x78}, ""},
  };
  for (const Frame_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    // The frame lies in a buffer of its own size, so that the sanitizer sees any read past it.
    std::vector<unsigned char> data(c.frame);
    Bytes out(c.pixels.size(), 0);
    uint32_t used = NEMA_Decompress_RLE_2(nullptr, 0, out.data(), data.data(), c.x, c.y,
                                          data.size(), c.segments);
    EXPECT_EQ(used != 0, c.decodes);
    EXPECT_EQ(out, c.pixels);
    if (*c.message != '\0') {
      EXPECT_TRUE(Captured_Holds_Plain(c.message)) << Captured_Log();
    }
  }
}

// dcmcrle's 16-bit grey and 8-bit RGB frames (peer_fixtures), cut short two ways. Their first
// segment cut to half its bytes and the later offsets moved to match: the first segment runs into
// the second, and the frame fails (dcmdrle refuses such frames). The frame cut inside its last
// segment, as a file cut short leaves it: the segments before give dcmdrle's bytes, the last gives
// them as far as its data go and 0 after, with the message.
TEST_F(RleTest, ASegmentRunningIntoTheNextFailsAndAFrameCutShortShowsWhatItHolds)
{
  NEMA_Image_Register();
  const Fixture_Folder peers{"brin_convert/peer_fixtures/"};
  for (const char* name : {"rle_grey16", "rle_rgb8"}) {
    SCOPED_TRACE(name);
    Records records;
    records.list = Read_File_Header(peers.Path(std::string(name) + ".dcm"));
    ASSERT_NE(records.first(), nullptr);
    const Brin_Image* ima = records.first();
    const Storage_NEMA* table = NEMA_Image_Frame_Table(ima);
    ASSERT_NE(table, nullptr);
    const Bytes file = Read_Test_Bytes(peers.Path(std::string(name) + ".dcm"));
    const Bytes whole(file.begin() + table->file_offset[0],
                      file.begin() + table->file_offset[0] + table->image_size[0]);
    auto word = [](const Bytes& b, size_t at) {
      return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    const uint32_t segments = word(whole, 0);
    const uint32_t bytes = ima->g2.pix_store / 8, planes = ima->g2.pix_plane;
    ASSERT_EQ(segments, bytes * planes);
    const size_t pixels = static_cast<size_t>(ima->x) * ima->y;

    const uint32_t first = word(whole, 4), second = word(whole, 8);
    const uint32_t cut = (second - first) / 2;
    Bytes frame(whole.begin(), whole.begin() + first + cut);
    frame.insert(frame.end(), whole.begin() + second, whole.end());
    for (uint32_t s = 1; s < segments; ++s) {
      const uint32_t moved = word(whole, 4 + 4 * s) - (second - first - cut);
      for (int k = 0; k < 4; ++k)
        frame[4 + 4 * s + k] = static_cast<unsigned char>(moved >> (8 * k));
    }
    Bytes out(pixels * segments, 0xEE);
    Captured_Clear();
    EXPECT_EQ(NEMA_Decompress_RLE_2(nullptr, 0, out.data(), frame.data(), ima->x, ima->y,
                                    frame.size(), segments), 0u);
    EXPECT_TRUE(Captured_Holds_Plain("RLE segment 1 runs into the next")) << Captured_Log();

    const uint32_t last = word(whole, 4 * segments);
    const Bytes held(whole.begin(), whole.begin() + last + (whole.size() - last) / 2);
    Captured_Clear();
    ASSERT_NE(NEMA_Decompress_RLE_2(nullptr, 0, out.data(), held.data(), ima->x, ima->y,
                                    held.size(), segments), 0u);
    EXPECT_TRUE(Said("Attempting to read past end of buffer!"));
    // Segment s holds byte s of each pixel: the most significant byte of its plane's sample
    // first, where the peer's samples are little endian.
    const Bytes peer = Read_Test_Bytes(peers.Path(std::string(name) + ".peer.raw"));
    ASSERT_EQ(peer.size(), out.size());
    auto peer_byte = [&](size_t i, uint32_t s) {
      return peer[(i * planes + s / bytes) * bytes + (bytes - 1 - s % bytes)];
    };
    const uint32_t end = segments - 1;
    size_t shown = 0;
    while (shown < pixels && out[shown * segments + end] == peer_byte(shown, end))
      ++shown;
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, pixels);
    for (size_t i = 0; i < pixels; ++i) {
      EXPECT_EQ(out[i * segments + end], i < shown ? peer_byte(i, end) : 0) << "pixel " << i;
      for (uint32_t s = 0; s < end; ++s)
        EXPECT_EQ(out[i * segments + s], peer_byte(i, s)) << "pixel " << i << ", segment " << s;
    }
  }
}

// ---- the frame loop ----------------------------------------------------------------------------

// A record of frames 2 x 1 of one byte each, with a frame table over the given entries.
std::unique_ptr<Brin_Image, void (*)(Brin_Image*)> Rle_Record(uint16_t frames, uint16_t store,
                                                              std::vector<std::pair<int, int>> entries)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ima->x = 2;
  ima->y = 1;
  ima->z = frames;
  ima->g2.pix_store = store;
  ima->g2.pix_plane = 1;
  ima->g2.compression = 1;
  ima->flags = FLAG_BYTE_ORDER_TRUSTED;
  Storage_NEMA* table = static_cast<Storage_NEMA*>(calloc(1, sizeof(Storage_NEMA)));
  table->count = table->capacity = static_cast<int32_t>(entries.size());
  table->file_offset = static_cast<int32_t*>(calloc(entries.size() + 1, 4));
  table->image_offset = static_cast<int32_t*>(calloc(entries.size() + 1, 4));
  table->image_size = static_cast<int32_t*>(calloc(entries.size() + 1, 4));
  for (size_t i = 0; i < entries.size(); ++i) {
    table->image_offset[i] = entries[i].first;
    table->image_size[i] = entries[i].second;
  }
  ima->g2.storage = table;
  ima->g2.storage_kind = STORAGE_NEMA;
  return {ima, [](Brin_Image* p) { Brin_Image_Free_Header(nullptr, p); }};
}

void* Decompress(Brin_Image* ima, const Bytes& bytes)
{
  void* data = malloc(bytes.size());
  memcpy(data, bytes.data(), bytes.size());
  return NEMA_Decompress_RLE(nullptr, ima, data, bytes.size());
}

TEST_F(RleTest, FramesComeFromTheirEntriesAndUnlistedOnesStayZero)
{
  NEMA_Register_Reader();  // the storage copy and free
  Bytes a = Rle_Frame({{0x01, 1, 2}}, 1), b = Rle_Frame({{0x01, 3, 4}}, 1);
  Bytes joined(a);
  joined.insert(joined.end(), b.begin(), b.end());
  int la = static_cast<int>(a.size()), lb = static_cast<int>(b.size());
  // Three frames announced, two listed: the third has no entry to read.
  auto ima = Rle_Record(3, 8, {{0, la}, {la, lb}});
  unsigned char* out = static_cast<unsigned char*>(Decompress(ima.get(), joined));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{1, 2, 3, 4, 0, 0}));
  // The samples come in the order the record states, so it stays trusted (an earlier form of
  // this test had the decoder drop it and leave the order to a guess).
  EXPECT_NE(ima->flags & FLAG_BYTE_ORDER_TRUSTED, 0u);
  free(out);
}

TEST_F(RleTest, AnEntryOutsideTheDataFailsAndOneRunningPastIsCut)
{
  NEMA_Register_Reader();
  Bytes a = Rle_Frame({{0x01, 1, 2}}, 1);
  auto outside = Rle_Record(1, 8, {{static_cast<int>(a.size()), 10}});
  EXPECT_EQ(Decompress(outside.get(), a), nullptr);
  EXPECT_TRUE(Said("RLE decompression failed!"));
  auto past = Rle_Record(1, 8, {{0, 100000}});
  unsigned char* out = static_cast<unsigned char*>(Decompress(past.get(), a));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{1, 2}));
  free(out);
}

// Segment 0 holds the most significant byte of each sample; the decoder writes the samples in
// the byte order the record states: little endian for pix_swap 0, palette indices or not.
TEST_F(RleTest, SamplesComeInTheRecordsByteOrder)
{
  NEMA_Register_Reader();
  const Bytes two = Rle_Frame({{0x01, 0x12, 0x34}, {0x01, 0x56, 0x78}}, 2);
  const Bytes four = Rle_Frame({{0x01, 0x12, 0x34}, {0x01, 0x56, 0x78}, {0x01, 0x9A, 0xBC},
                                {0x01, 0xDE, 0xF0}}, 4);
  const struct {
    uint16_t store;
    uint8_t pix_type, swap;
    const Bytes* frame;
    Bytes want;
  } cases[] = {
      {16, PIX_HISTO_16, 0, &two, {0x56, 0x12, 0x78, 0x34}},
      {16, PIX_HISTO_16, 1, &two, {0x12, 0x56, 0x34, 0x78}},
      {16, PIX_U16, 0, &two, {0x56, 0x12, 0x78, 0x34}},
      {32, PIX_U32, 0, &four, {0xDE, 0x9A, 0x56, 0x12, 0xF0, 0xBC, 0x78, 0x34}},
      {32, PIX_U32, 1, &four, {0x12, 0x56, 0x9A, 0xDE, 0x34, 0x78, 0xBC, 0xF0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.store) + " bits, type " + std::to_string(c.pix_type) +
                 ", swap " + std::to_string(c.swap));
    auto ima = Rle_Record(1, c.store, {{0, static_cast<int>(c.frame->size())}});
    ima->g2.pix_type = c.pix_type;
    ima->g2.pix_swap = c.swap;
    unsigned char* out = static_cast<unsigned char*>(Decompress(ima.get(), *c.frame));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, out + c.want.size()), c.want);
    free(out);
  }
}

}  // namespace
