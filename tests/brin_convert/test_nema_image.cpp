// The NEMA pixel entry: JPEG, lossless JPEG and JPEG-2000 files made by dcmtk and gdcm decode to
// their source pixels, and hand-made elements show the frame-table walk, the chunk splitting,
// nested items, zero padding, the dispatch by compression code and the two-plane data.
#include <gtest/gtest.h>

#include "NEMA_Compression_JPG.h"
#include "NEMA_Parse_7FE0.h"
#include "NEMA_Read_Image.h"
#include "temp_dir.h"
#include "test_nema_image_support.h"

namespace {

using namespace nema_image_test;
using Bytes = std::vector<unsigned char>;

class NemaPixelTest : public NemaImageTest {};

Bytes Frame_Of(const Bytes& all, size_t k, size_t size)
{
  return Bytes(all.begin() + static_cast<long>(k * size), all.begin() + static_cast<long>((k + 1) * size));
}

// ---- files of the peers ------------------------------------------------------------------------

struct Peer_Case {
  const char* file;
  const char* source;  // the pixels the file was made from
};

class NemaPixelPeerTest : public NemaPixelTest, public ::testing::WithParamInterface<Peer_Case> {};

TEST_P(NemaPixelPeerTest, LosslessFilesDecodeToTheirSourcePixels)
{
  Records records;
  records.list = Read_File_Header(Fixtures.Path(GetParam().file));
  ASSERT_NE(records.first(), nullptr);
  ASSERT_EQ(NEMA_Read_Image(nullptr, records.first()), 1);
  Bytes want = Read_Test_Bytes(Fixtures.Path(GetParam().source));
  EXPECT_EQ(Pixels_Of(records.first()), want);
}

// Lossless JPEG of three frames: one chunk per frame; of one frame: the whole-image path;
// JPEG 2000 of three frames: one chunk, each frame found through its own entry.
INSTANTIATE_TEST_SUITE_P(Files, NemaPixelPeerTest,
                         ::testing::Values(Peer_Case{"frames.jls1.dcm", "frames.raw"},
                                           Peer_Case{"grey8.jls1.dcm", "grey8.raw"},
                                           Peer_Case{"frames.j2k.dcm", "frames.raw"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find(".dcm"));
                           for (char& ch : name)
                             if (ch == '.')
                               ch = '_';
                           return name;
                         });

// The three baseline frames of frames.base.dcm as dcmdjpeg decodes them. Two inverse transforms
// may round differently; a frame out of place differs by far more.
void Expect_Baseline_Frames(const Bytes& got)
{
  Bytes want = Read_Test_Bytes(Fixtures.Path("frames.djpeg.raw"));
  ASSERT_EQ(got.size(), want.size());
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i)
    worst = std::max(worst, std::abs(got[i] - want[i]));
  EXPECT_LE(worst, 2);
}

TEST_F(NemaPixelTest, BaselineFramesDecodeCloseToDcmdjpeg)
{
  Records records;
  records.list = Read_File_Header(Fixtures.Path("frames.base.dcm"));
  ASSERT_NE(records.first(), nullptr);
  ASSERT_EQ(NEMA_Read_Image(nullptr, records.first()), 1);
  Expect_Baseline_Frames(Pixels_Of(records.first()));
}

TEST_F(NemaPixelTest, FramesSmallerThanTheHeaderSaysFailTheReadNamingTheFirst)
{
  // The header of the three lossless frames made to say 17 columns: each decoded 16 x 16 frame
  // was laid out at the start of its 17 x 16 slot, its rows shown by 17 samples. A frame of
  // another size than the record's frames fails the read, naming it.
  Bytes file = Read_Test_Bytes(Fixtures.Path("frames.jls1.dcm"));
  const Bytes columns = {0x28, 0x00, 0x11, 0x00, 'U', 'S', 0x02, 0x00, 0x10, 0x00};
  auto at = std::search(file.begin(), file.end(), columns.begin(), columns.end());
  ASSERT_NE(at, file.end());
  at[8] = 17;
  Records records;
  records.list = Read_Header(FORMAT_DICOM_FILE, INPUT_MEMORY, file.data(),
                             static_cast<uint32_t>(file.size()));
  ASSERT_NE(records.first(), nullptr);
  Set_Pixel_Kind(records.first());
  ASSERT_EQ(records.first()->x, 17);
  Capture_Start();
  EXPECT_EQ(NEMA_Read_Image(nullptr, records.first()), 0);
  EXPECT_TRUE(Captured_Holds_Plain("Frame 1 of 3 is a JPEG image of 16x16x1 and 8 bits, the DICOM header's frames 17x16x1 and 8 bits!"))
      << Captured_Log();
}

// ---- hand-made elements ------------------------------------------------------------------------

// A memory input holding one (7FE0,0010) element header (explicit VR little endian) and the
// given bytes, and a record that reads it through a frame table of (offset in the bytes, size)
// entries.
struct Element {
  Bytes block;
  Brin_Image* ima = nullptr;
  ~Element() { Brin_Image_Free_Header(nullptr, ima); }
};

constexpr int Value_Start = 12;

std::unique_ptr<Element> Make_Element(const Bytes& value, uint16_t x, uint16_t y, uint16_t frames,
                                      uint8_t compression,
                                      const std::vector<std::pair<int, int>>& entries,
                                      uint16_t group = 0x7FE0, uint16_t element = 0x0010)
{
  auto e = std::make_unique<Element>();
  uint32_t length = static_cast<uint32_t>(value.size());
  e->block = {static_cast<unsigned char>(group), static_cast<unsigned char>(group >> 8),
              static_cast<unsigned char>(element), static_cast<unsigned char>(element >> 8),
              'O', 'B', 0, 0,
              static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
              static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  e->block.insert(e->block.end(), value.begin(), value.end());
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  e->ima = ima;
  ima->input_type = INPUT_MEMORY;
  ima->input = reinterpret_cast<char*>(e->block.data());
  ima->file_size = static_cast<uint32_t>(e->block.size());
  ima->NEMA_transfert = 0x08;
  ima->x = x;
  ima->y = y;
  ima->z = frames;
  ima->g2.pix_store = ima->g2.pix_size = 8;
  ima->g2.pix_high_bit = 7;
  ima->g2.pix_type = PIX_U8;
  ima->g2.compression = compression;
  Storage_NEMA* table = static_cast<Storage_NEMA*>(calloc(1, sizeof(Storage_NEMA)));
  table->count = table->capacity = static_cast<int32_t>(entries.size());
  table->file_offset = static_cast<int32_t*>(calloc(entries.size() + 1, 4));
  table->image_offset = static_cast<int32_t*>(calloc(entries.size() + 1, 4));
  table->image_size = static_cast<int32_t*>(calloc(entries.size() + 1, 4));
  int joined = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    table->file_offset[i] = entries[i].first < 0 ? entries[i].first : Value_Start + entries[i].first;
    table->image_offset[i] = joined;
    table->image_size[i] = entries[i].second;
    joined += entries[i].second;
  }
  ima->g2.storage = table;
  ima->g2.storage_kind = STORAGE_NEMA;
  return e;
}

Bytes Ramp(size_t n, int start = 1)
{
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<unsigned char>(start + i);
  return b;
}

TEST_F(NemaPixelTest, PlainFramesAreJoinedInOrderAndShortOnesZeroPadded)
{
  NEMA_Register_Reader();
  struct Case {
    const char* what;
    Bytes value;
    uint16_t frames;
    std::vector<std::pair<int, int>> entries;
    Bytes pixels;
    const char* warning;
  };
  Bytes three = Ramp(12);
  // A later frame that begins with FF D8 is plain data all the same.
  Bytes marker = three;
  marker[4] = 0xFF;
  marker[5] = 0xD8;
  const Case cases[] = {
      {"three frames, one chunk", three, 3, {{8, 4}, {0, 4}, {4, 4}},
       {9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8}, ""},
      {"a start-of-image marker in plain data", marker, 3, {{0, 4}, {4, 4}, {8, 4}}, marker, ""},
      {"a short frame is padded", Ramp(3), 1, {{0, 3}}, {1, 2, 3, 0},
       "Image appears to be compressed!"},
      {"an entry past the file is skipped", three, 3, {{0, 4}, {100000, 4}, {8, 4}},
       {1, 2, 3, 4, 9, 10, 11, 12, 0, 0, 0, 0}, "Invalid image offset"},
      {"a negative offset is skipped", three, 2, {{-5, 4}, {4, 4}}, {5, 6, 7, 8, 0, 0, 0, 0},
       "Invalid image offset"},
      {"a read past the data ends the walk", three, 3, {{0, 4}, {8, 40}, {4, 4}},
       {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}, "Image appears to be compressed!"},
      {"Kodak's own data", {'E', 'K', 'M', 'M', 1}, 1, {{0, 5}},
       {'E', 'K', 'M', 'M', 1, 0, 0, 0}, "Kodak proprietary format!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    const uint16_t y = c.frames == 1 && c.pixels.size() == 8 ? 4 : 2;
    auto e = Make_Element(c.value, 2, y, c.frames, 0x80, c.entries);
    ASSERT_EQ(NEMA_Read_Image(nullptr, e->ima), 1);
    EXPECT_EQ(Pixels_Of(e->ima), c.pixels);
    if (*c.warning != '\0') {
      EXPECT_TRUE(Said(c.warning));
    } else {
      EXPECT_TRUE(Captured_Texts(MSG_WARNING).empty());
    }
  }
}

// A header of a few bytes that claims a huge image is refused at once instead of being padded
// to gigabytes of zeros; a short frame of a plausible image is still padded (above).
TEST_F(NemaPixelTest, AnImageFarLargerThanItsFileIsRefused)
{
  NEMA_Register_Reader();
  Captured_Clear();
  auto e = Make_Element(Ramp(12), 4096, 4096, 1, 0x80, {{0, 12}});
  EXPECT_EQ(NEMA_Read_Image(nullptr, e->ima), 0);
  EXPECT_EQ(e->ima->data, nullptr);
  EXPECT_TRUE(Said("End of File while reading"));
  EXPECT_FALSE(Said("Image appears to be compressed!"));
}

// Compressed pixels are not bounded by the file's size, so an image claiming more than the
// programs can address is refused before any decoder works for it.
TEST_F(NemaPixelTest, ACompressedImageBeyondTheAddressSpaceIsRefused)
{
  NEMA_Register_Reader();
  Captured_Clear();
  Bytes rle(64, 0);
  rle[0] = 1;   // one segment
  rle[4] = 64;  // starting right after the header
  rle.push_back(0x81);  // a run: 128 zeros
  rle.push_back(0);
  auto e = Make_Element(rle, 65535, 65535, 1, 0x81, {{0, static_cast<int>(rle.size())}});
  EXPECT_EQ(NEMA_Read_Image(nullptr, e->ima), 0);
  EXPECT_EQ(e->ima->data, nullptr);
  EXPECT_TRUE(Said("Image too large to be read"));
}

TEST_F(NemaPixelTest, NestedItemsGiveWayToTheirValues)
{
  NEMA_Register_Reader();
  auto item = [](uint32_t length) {
    return Bytes{0xFE, 0xFF, 0x00, 0xE0, static_cast<unsigned char>(length),
                 static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length >> 16),
                 static_cast<unsigned char>(length >> 24)};
  };
  struct Case {
    const char* what;
    Bytes value;
    Bytes pixels;
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
      all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes delimiter = {0xFE, 0xFF, 0x0D, 0xE0, 0, 0, 0, 0};
  const Case cases[] = {
      {"two items of defined length", join({item(3), {1, 2, 3}, item(2), {4, 5}}),
       {1, 2, 3, 4, 5, 0}},
      {"an undefined length ends at its delimiter",
       join({item(0xFFFFFFFF), {1, 2}, delimiter, item(1), {3}}), {1, 2, 3, 0, 0, 0}},
      {"an undefined length without a delimiter takes the rest",
       join({item(0xFFFFFFFF), {1, 2, 3}}), {1, 2, 3, 0, 0, 0}},
      // The length says more than was read: the value is cut to the bytes there are.
      {"a length past the bytes read", join({item(5000), {7, 8}}), {7, 8, 0, 0, 0, 0}},
      {"an item header cut short is data", {0xFE, 0xFF, 0x00, 0xE0, 9}, {0xFE, 0xFF, 0x00, 0xE0, 9, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = Make_Element(c.value, 3, 2, 1, 0x80, {{0, static_cast<int>(c.value.size())}});
    ASSERT_EQ(NEMA_Read_Image(nullptr, e->ima), 1);
    EXPECT_EQ(Pixels_Of(e->ima), c.pixels);
  }
}

TEST_F(NemaPixelTest, CompressionCodesPickTheirDecoder)
{
  NEMA_Register_Reader();
  // Two entries whose second begins with a start-of-image marker; neither is a decodable stream.
  // The JPEG codes decode them a frame each, and a frame that fails fails the read: its zeros are
  // never shown as decoded. The others read both entries as one chunk.
  const Bytes value = {0xFF, 0xD8, 1, 2, 0xFF, 0xD8, 3, 4};
  struct Case {
    const char* what;
    uint8_t code;
    int result;
    Bytes pixels;
    const char* message;
  };
  const Case cases[] = {
      {"a JPEG frame that fails fails the read", 2, 0, {}, "Failed to uncompress JPEG stream !"},
      {"a lossless one likewise", 19, 0, {}, "cannot be decoded!"},
      {"RLE reads one chunk, and this one is no RLE frame", 1, 0, {}, "RLE decompression failed!"},
      {"JPEG-LS has no decoder", 24, 0, {}, ""},
      {"code 21 is used as read", 21, 1, value, "Unknown compression (\x01" "15"},
      {"a code above 27 likewise", 30, 1, value, "Unknown compression (\x01" "1e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    auto e = Make_Element(value, 2, 2, 2, static_cast<uint8_t>(0x80 | c.code), {{0, 4}, {4, 4}});
    EXPECT_EQ(NEMA_Read_Image(nullptr, e->ima), c.result);
    EXPECT_EQ(Pixels_Of(e->ima), c.pixels);
    if (*c.message != '\0') {
      EXPECT_TRUE(Said(c.message));
    }
  }
}

TEST_F(NemaPixelTest, TwoPlanesEndAsOne)
{
  NEMA_Register_Reader();
  const Bytes value = Ramp(8);
  auto planar = Make_Element(value, 2, 2, 1, 0x80, {{0, 8}});
  planar->ima->g2.pix_plane = 2;
  planar->ima->g2.pix_config = 1;
  ASSERT_EQ(NEMA_Read_Image(nullptr, planar->ima), 1);
  EXPECT_EQ(Pixels_Of(planar->ima), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(planar->ima->g2.pix_plane, 1);
  auto interleaved = Make_Element(value, 2, 2, 1, 0x80, {{0, 8}});
  interleaved->ima->g2.pix_plane = 2;
  ASSERT_EQ(NEMA_Read_Image(nullptr, interleaved->ima), 1);
  EXPECT_EQ(interleaved->ima->g2.pix_plane, 1);
}

TEST_F(NemaPixelTest, PhilipsTwoWordPixelsAreMerged)
{
  NEMA_Register_Reader();
  // Pixel 0: 100 + 4096 * 1; pixel 1: 5 + 4096 * -1 (as 16 bits).
  const Bytes value = {100, 0, 1, 0, 5, 0, 0xFF, 0xFF};
  auto e = Make_Element(value, 2, 1, 1, 0x80, {{0, 8}});
  e->ima->format = FORMAT_NEMA_1;
  e->ima->g4.manufacturer = strdup("Philips Medical");
  e->ima->g2.pix_plane = 2;
  e->ima->g2.pix_store = 16;
  e->ima->g2.pix_type = PIX_U16;
  ASSERT_EQ(NEMA_Read_Image(nullptr, e->ima), 1);
  uint16_t got[2];
  ASSERT_EQ(e->ima->data_size, 4u);
  memcpy(got, e->ima->data, 4);
  EXPECT_EQ(got[0], 4196);
  EXPECT_EQ(got[1], static_cast<uint16_t>(5 - 4096));
}

TEST_F(NemaPixelTest, OnlyPixelDataIsRead)
{
  NEMA_Register_Reader();
  auto other = Make_Element(Ramp(4), 2, 2, 1, 0x80, {{0, 4}}, 0x0028, 0x0010);
  EXPECT_EQ(NEMA_Read_Image(nullptr, other->ima), 0);
  EXPECT_EQ(other->ima->data, nullptr);
  // The group length element has nothing to read.
  auto length = Make_Element(Ramp(4), 2, 2, 1, 0x80, {{0, 4}}, 0x7FE0, 0x0000);
  EXPECT_EQ(NEMA_Read_Image(nullptr, length->ima), 1);
  EXPECT_EQ(length->ima->data, nullptr);
}

TEST_F(NemaPixelTest, JP2FramesAreEachReadFromTheirOwnEntry)
{
  NEMA_Register_Reader();
  Bytes f0 = Read_Test_Bytes(Fixtures.Path("frame0.jp2")), f1 = Read_Test_Bytes(Fixtures.Path("frame1.jp2"));
  Bytes value(f0);
  value.insert(value.end(), f1.begin(), f1.end());
  int l0 = static_cast<int>(f0.size()), l1 = static_cast<int>(f1.size());
  auto e = Make_Element(value, 16, 16, 2, 0x80 | 26, {{0, l0}, {l0, l1}});
  ASSERT_EQ(NEMA_Read_Image(nullptr, e->ima), 1);
  Bytes source = Read_Test_Bytes(Fixtures.Path("frames.raw"));
  EXPECT_EQ(Pixels_Of(e->ima), Bytes(source.begin(), source.begin() + 512));
}

// The lossless streams of the three-frame file, as its frame table finds them.
std::vector<Bytes> Lossless_Streams()
{
  Records records;
  records.list = Read_File_Header(Fixtures.Path("frames.jls1.dcm"));
  Bytes file = Read_Test_Bytes(Fixtures.Path("frames.jls1.dcm"));
  std::vector<Bytes> streams;
  const Storage_NEMA* table =
      records.first() != nullptr ? static_cast<const Storage_NEMA*>(records.first()->g2.storage) : nullptr;
  for (int i = 0; table != nullptr && i < table->count; ++i)
    streams.emplace_back(file.begin() + table->file_offset[i],
                         file.begin() + table->file_offset[i] + table->image_size[i]);
  return streams;
}

Bytes Little_U32(uint32_t v)
{
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

TEST_F(NemaPixelTest, AnOffsetTableLeadsToEachFrameWithinTheData)
{
  NEMA_Register_Reader();
  std::vector<Bytes> streams = Lossless_Streams();
  ASSERT_EQ(streams.size(), 3u);
  const Bytes source = Read_Test_Bytes(Fixtures.Path("frames.raw"));
  struct Case {
    const char* what;
    uint32_t second_offset;  // the table's entry for frame 1 (8 + the length of frame 0: sound)
    uint16_t frames;
    bool decodes;
    size_t right;  // bytes of the result that are the source's
  };
  const uint32_t sound = 8 + static_cast<uint32_t>(streams[0].size());
  const Case cases[] = {
      {"a sound table", sound, 2, true, 512},
      // A damaged entry makes frame 0's length negative: it is given the rest of the data, and
      // frame 1 is decoded from wherever the entry points.
      {"an entry before its predecessor", 4, 2, true, 256},
      // More frames than the data have table bytes for.
      {"a table longer than the data", sound, 65535, false, 0},
      {"an entry past the data", 0x7FFFFFF0, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = Little_U32(0);
    Bytes second = Little_U32(c.second_offset);
    data.insert(data.end(), second.begin(), second.end());
    data.insert(data.end(), streams[0].begin(), streams[0].end());
    data.insert(data.end(), streams[1].begin(), streams[1].end());
    if (c.frames > 2)
      data.resize(64);
    auto e = Make_Element({}, 16, 16, c.frames, 0x80 | 19, {});
    void* taken = malloc(data.size());
    memcpy(taken, data.data(), data.size());
    unsigned char* out = static_cast<unsigned char*>(NEMA_Decompress_JPG(nullptr, e->ima, taken, data.size()));
    EXPECT_EQ(out != nullptr, c.decodes);
    if (out != nullptr) {
      EXPECT_EQ(Bytes(out, out + c.right), Bytes(source.begin(), source.begin() + static_cast<long>(c.right)));
    }
    free(out);
  }
}

// Frames of one chunk found through their entries, a fragment a frame: an empty fragment is its
// frame, which fails the read; read as "the rest of the data", the frame after it would show in
// its slot.
TEST_F(NemaPixelTest, AnEmptyEntryOfAJoinedChunkFailsItsFrame)
{
  NEMA_Register_Reader();
  std::vector<Bytes> streams = Lossless_Streams();
  ASSERT_EQ(streams.size(), 3u);
  Bytes data(streams[0]);
  data.insert(data.end(), streams[1].begin(), streams[1].end());
  const int l0 = static_cast<int>(streams[0].size()), l1 = static_cast<int>(streams[1].size());
  auto e = Make_Element({}, 16, 16, 3, 0x80 | 19, {{0, l0}, {l0, 0}, {l0, l1}});
  void* taken = malloc(data.size());
  memcpy(taken, data.data(), data.size());
  EXPECT_EQ(NEMA_Decompress_JPG(nullptr, e->ima, taken, data.size()), nullptr);
  EXPECT_TRUE(Captured_Holds_Plain("Frame 2 of 3 cannot be decoded!")) << Captured_Log();
}

TEST_F(NemaPixelTest, AFrameSplitOverFragmentsIsJoinedBeforeItsDecode)
{
  NEMA_Register_Reader();
  std::vector<Bytes> streams = Lossless_Streams();
  ASSERT_EQ(streams.size(), 3u);
  // Frame 0 in two fragments (the second does not begin with a start-of-image marker), frame 1
  // in one: two chunks, each decoded into its own frame.
  Bytes value(streams[0]);
  value.insert(value.end(), streams[1].begin(), streams[1].end());
  int half = static_cast<int>(streams[0].size() / 2);
  int l0 = static_cast<int>(streams[0].size()), l1 = static_cast<int>(streams[1].size());
  auto e = Make_Element(value, 16, 16, 2, 0x80 | 19, {{0, half}, {half, l0 - half}, {l0, l1}});
  ASSERT_EQ(NEMA_Read_Image(nullptr, e->ima), 1);
  Bytes source = Read_Test_Bytes(Fixtures.Path("frames.raw"));
  EXPECT_EQ(Pixels_Of(e->ima), Bytes(source.begin(), source.begin() + 512));
}

// The three-frame files of dcmcjpeg (baseline and lossless, with their offset table) and of
// gdcmconv (JPEG 2000, without: a fragment a frame), and dcmcjpeg's four lossless frames of
// several fragments each (with the table), one frame's first fragment zeroed as a damaged disk
// leaves it. Each frame is decoded from its own fragments, so the damaged one is the frame that
// fails, and the read with it: the frames after it never move into its slot (dcmdjpeg refuses
// such a file too).
TEST_F(NemaPixelTest, AFrameThatCannotBeDecodedFailsTheReadInItsPlace)
{
  NEMA_Register_Reader();
  const Fixture_Folder peers{"brin_convert/peer_fixtures/"};
  const struct {
    std::string path;
    int frames;
  } files[] = {{Fixtures.Path("frames.base.dcm"), 3}, {Fixtures.Path("frames.jls1.dcm"), 3},
               {Fixtures.Path("frames.j2k.dcm"), 3},
               {peers.Path("jpeg_lossless_multiframe_fragments.dcm"), 4}};
  for (const auto& f : files) {
    for (int frame = 0; frame < f.frames; ++frame) {
      SCOPED_TRACE(f.path + ", frame " + std::to_string(frame + 1) + " zeroed");
      Bytes file = Read_Test_Bytes(f.path);
      Records records;
      records.list = Read_Header(FORMAT_DICOM_FILE, INPUT_MEMORY, file.data(),
                                 static_cast<uint32_t>(file.size()));
      ASSERT_NE(records.first(), nullptr);
      Brin_Image* ima = records.first();
      Set_Pixel_Kind(ima);
      const Storage_NEMA* table = NEMA_Image_Frame_Table(ima);
      ASSERT_NE(table, nullptr);
      // The frame's first fragment: the entry that begins its code stream.
      std::vector<int> starts;
      for (int i = 0; i < table->count; ++i)
        if (file[table->file_offset[i]] == 0xFF && (file[table->file_offset[i] + 1] == 0xD8 ||
                                                    file[table->file_offset[i] + 1] == 0x4F))
          starts.push_back(i);
      ASSERT_EQ(starts.size(), static_cast<size_t>(f.frames));
      const int entry = starts[static_cast<size_t>(frame)];
      memset(file.data() + table->file_offset[entry], 0, static_cast<size_t>(table->image_size[entry]));
      Captured_Clear();
      EXPECT_EQ(NEMA_Read_Image(nullptr, ima), 0);
      EXPECT_EQ(ima->data, nullptr);
      EXPECT_TRUE(Captured_Holds_Plain("Frame " + std::to_string(frame + 1) + " of " +
                                       std::to_string(f.frames) + " cannot be decoded!"))
          << Captured_Log();
    }
  }
}

// Where the frames lie: a frame's entry the file cannot hold is skipped and leaves its own slot
// black, the frame after it staying in its place; an offset table that does not point at the
// fragments' starts is not taken (its frames would take the wrong fragments): the fragments, as
// many as the frames, are then a frame each.
TEST_F(NemaPixelTest, FramesKeepTheirSlots)
{
  NEMA_Register_Reader();
  std::vector<Bytes> streams = Lossless_Streams();
  ASSERT_EQ(streams.size(), 3u);
  const Bytes source = Read_Test_Bytes(Fixtures.Path("frames.raw"));
  Bytes value;
  std::vector<std::pair<int, int>> entries;
  for (const Bytes& s : streams) {
    entries.emplace_back(static_cast<int>(value.size()), static_cast<int>(s.size()));
    value.insert(value.end(), s.begin(), s.end());
  }
  entries[1].first = 1 << 24;
  auto e = Make_Element(value, 16, 16, 3, 0x80 | 19, entries);
  ASSERT_EQ(NEMA_Read_Image(nullptr, e->ima), 1);
  EXPECT_TRUE(Said("Invalid image offset"));
  Bytes got = Pixels_Of(e->ima);
  ASSERT_EQ(got.size(), 768u);
  EXPECT_EQ(Frame_Of(got, 0, 256), Frame_Of(source, 0, 256));
  EXPECT_EQ(Frame_Of(got, 1, 256), Bytes(256, 0));
  EXPECT_EQ(Frame_Of(got, 2, 256), Frame_Of(source, 2, 256));

  // The table's second offset made to point 4 bytes into the second fragment.
  Bytes file = Read_Test_Bytes(Fixtures.Path("frames.base.dcm"));
  const Bytes table = {0xFE, 0xFF, 0x00, 0xE0, 12, 0, 0, 0, 0, 0, 0, 0};
  auto at = std::search(file.begin(), file.end(), table.begin(), table.end());
  ASSERT_NE(at, file.end());
  at[12] = static_cast<unsigned char>(at[12] + 4);
  Records records;
  records.list = Read_Header(FORMAT_DICOM_FILE, INPUT_MEMORY, file.data(), static_cast<uint32_t>(file.size()));
  ASSERT_NE(records.first(), nullptr);
  Set_Pixel_Kind(records.first());
  ASSERT_EQ(NEMA_Read_Image(nullptr, records.first()), 1);
  Expect_Baseline_Frames(Pixels_Of(records.first()));
}

TEST_F(NemaPixelTest, AnInputThatCannotBeOpenedFails)
{
  auto e = Make_Element(Ramp(4), 2, 2, 1, 0x80, {{0, 4}});
  e->ima->input_type = INPUT_FILE;
  e->ima->input = strdup("/nonexistent/pixels.dcm");
  EXPECT_EQ(NEMA_Read_Image(nullptr, e->ima), 0);
  EXPECT_TRUE(Said("Unable to open file"));
  free(e->ima->input);
  e->ima->input = nullptr;
}

}  // namespace
