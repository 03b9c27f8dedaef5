// The TIFF family reader on files built here: DEFF and DSR frames through their strip tables,
// the field handling, failed frames, memory blocks and their temporary copies, the numbers taken
// from names, and the library's messages.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "command_runner.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_bounds.h"
#include "conv_image_read.h"
#include "conv_register.h"
#include "largest_allocation.h"
#include "local_TIFF.h"
#include "local_TIFF_image.h"
#include "local_TIFF_private.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "tiff_builder.h"
#include "utility_message.h"

namespace {

// A header read of a file with its pixels, the list freed with the holder.
struct Read_File {
  Brin_Image** list = nullptr;
  Brin_Image* ima = nullptr;
  int pixels = 0;
  Read_File(const std::string& path, uint16_t format, bool with_pixels = true)
  {
    list = Brin_Image_Header_Read(nullptr, 0, path.c_str(), format);
    ima = list != nullptr ? list[0] : nullptr;
    if (ima != nullptr && with_pixels)
      pixels = Brin_Image_Get_Image(nullptr, ima);
  }
  ~Read_File() { Brin_Image_Header_Free_List(nullptr, list); }
  const unsigned char* data() const { return static_cast<const unsigned char*>(ima->data); }
};

// ---- DEFF ------------------------------------------------------------------------------------

// The sample of frame f, field i, plane p at row j, column c of a DEFF fixture.
unsigned char Deff_Value(unsigned f, unsigned i, unsigned p, unsigned j, unsigned c)
{
  return static_cast<unsigned char>(f * 37 + i * 101 + p * 53 + j * 3 + c);
}

// A strip as stored: the samples themselves, or what a peer coded of them.
typedef std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> Strip_Coder;

// A DEFF file of width x and rows_per_field rows per field, its strips in the field table
// frame by frame, field by field, plane by plane; separate planes when samples is 3 and
// planar 2. With a coder, the strips are stored as it codes them, under compression.
Tiff_Builder Deff_File(uint32_t x, uint32_t rows_per_field, unsigned frames, bool interlaced,
                       uint16_t samples, uint16_t planar, Strip_Coder coder = nullptr,
                       uint16_t compression = 1)
{
  Tiff_Builder t(Big_Endian);
  unsigned fields = interlaced ? 2 : 1;
  unsigned planes = planar == 2 ? samples : 1;
  unsigned per_strip = planar == 2 ? 1 : samples;
  std::vector<uint32_t> table;
  for (unsigned f = 0; f < frames; ++f)
    for (unsigned i = 0; i < fields; ++i)
      for (unsigned p = 0; p < planes; ++p) {
        std::vector<uint8_t> strip;
        for (unsigned j = 0; j < rows_per_field; ++j)
          for (unsigned c = 0; c < x; ++c)
            for (unsigned s = 0; s < per_strip; ++s)
              strip.push_back(Deff_Value(f, i, p + s, j, c));
        if (coder)
          strip = coder(strip);
        table.push_back(t.data(strip));
        table.push_back(static_cast<uint32_t>(strip.size()));
      }
  std::vector<uint32_t> offsets, counts;
  for (unsigned p = 0; p < planes; ++p) {
    offsets.push_back(table[2 * p]);
    counts.push_back(table[2 * p + 1]);
  }
  t.entry(256, TIFF_SHORT, {x})
      .entry(257, TIFF_SHORT, {rows_per_field})
      .entry(258, TIFF_SHORT, std::vector<uint32_t>(samples, 8))
      .entry(259, TIFF_SHORT, {compression})
      .entry(262, TIFF_SHORT, {samples >= 3 ? 2u : 1u})
      .entry(273, TIFF_LONG, offsets)
      .entry(277, TIFF_SHORT, {samples})
      .entry(278, TIFF_SHORT, {rows_per_field})
      .entry(279, TIFF_LONG, counts)
      .entry(284, TIFF_SHORT, {planar});
  int d = t.directory();
  t.link(33858, d).entry(0x9000, TIFF_LONG, table, d).entry(0x9101, TIFF_SHORT, {interlaced ? 1u : 0u}, d);
  return t;
}

// The frames of an interlaced DEFF fixture read in place, each of rows rows (the first field on
// the even ones) of columns pixels of planes samples.
void Expect_Interlaced_Frames(const Read_File& read, unsigned frames, unsigned rows,
                              unsigned columns, unsigned planes = 1)
{
  ASSERT_EQ(read.ima->data_size, size_t{frames} * columns * rows * planes);
  for (unsigned f = 0; f < frames; ++f)
    for (unsigned row = 0; row < rows; ++row)
      for (unsigned c = 0; c < columns; ++c)
        for (unsigned p = 0; p < planes; ++p)
          ASSERT_EQ(read.data()[((f * rows + row) * columns + c) * planes + p],
                    Deff_Value(f, row % 2, p, row / 2, c))
              << "frame " << f << " row " << row << " column " << c << " plane " << p;
}

class TiffReaderTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Image_Set_Palette_Index_Mode(0);
    Capture_Start();
  }
  std::string Write(const Tiff_Builder& t, const std::string& name)
  {
    return t.write_file(dir_.file(name));
  }
  Temp_Dir dir_;
};

TEST_F(TiffReaderTest, InterlacedDeffFramesPutTheFirstFieldOnTheEvenRows)
{
  Read_File read(Write(Deff_File(4, 240, 2, true, 1, 1), "deff.tif"), FORMAT_DEFF);
  ASSERT_NE(read.ima, nullptr);
  EXPECT_EQ(read.ima->y, 480);
  EXPECT_EQ(read.ima->t, 2);
  EXPECT_EQ(read.ima->g2.compression, TIFF_KIND_INTERLACED);
  ASSERT_EQ(read.pixels, 1);
  Expect_Interlaced_Frames(read, 2, 480, 4);
}

TEST_F(TiffReaderTest, SeparatePlanesOfInterlacedDeffFramesEachGoInPlace)
{
  Read_File read(Write(Deff_File(5, 6, 2, true, 3, 2), "planes.tif"), FORMAT_DEFF);
  ASSERT_NE(read.ima, nullptr);
  EXPECT_EQ(read.ima->t, 2);
  EXPECT_EQ(read.ima->y, 12);
  ASSERT_EQ(read.pixels, 1);
  ASSERT_EQ(read.ima->g2.pix_plane, 3);
  Expect_Interlaced_Frames(read, 2, 12, 5, 3);
}

TEST_F(TiffReaderTest, DeffStripsCodedByAPeerDecodeWithTheFilesCompression)
{
  if (!Tools_Present("tiffcp"))
    GTEST_SKIP() << "tiffcp is not installed";
  int n = 0;
  // Each strip coded by tiffcp as the only strip of a file of its own.
  Strip_Coder lzw = [this, &n](const std::vector<uint8_t>& strip) {
    Tiff_Builder plain;
    plain.grey8(6, 5, 5, strip);
    const std::string source = plain.write_file(dir_.file("strip" + std::to_string(n) + ".tif"));
    const std::string coded = dir_.file("coded" + std::to_string(n++) + ".tif");
    std::vector<uint8_t> raw;
    if (!Command_Succeeds("tiffcp -c lzw " + Shell_Quote(source) + " " + Shell_Quote(coded)))
      return raw;
    TIFF* peer = TIFFOpen(coded.c_str(), "r");
    if (peer == nullptr)
      return raw;
    raw.resize(static_cast<size_t>(TIFFRawStripSize(peer, 0)));
    TIFFReadRawStrip(peer, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(peer);
    return raw;
  };
  Read_File read(Write(Deff_File(6, 5, 2, true, 1, 1, lzw, COMPRESSION_LZW), "lzw.tif"), FORMAT_DEFF);
  ASSERT_NE(read.ima, nullptr);
  ASSERT_EQ(read.pixels, 1);
  Expect_Interlaced_Frames(read, 2, 10, 6);
}

// ---- DSR -------------------------------------------------------------------------------------

struct Dsr_Frame {
  std::vector<uint8_t> even, odd;  // a field's strip, empty when absent
};

struct Dsr_Spec {
  uint32_t x, rows_per_field;
  bool two_samples;
  uint16_t map_type;
  uint8_t map_number;
  std::vector<Dsr_Frame> frames;
  uint32_t bad_offset_frame = UINT32_MAX;  // this frame's field lies beyond the file
};

// A DSR file whose first strip is the first frame's first field, its byte count running over
// every field (the fields lie one after the other, each of an even size).
Tiff_Builder Dsr_File(const Dsr_Spec& s)
{
  Tiff_Builder t(Little_Endian);
  std::vector<uint32_t> table;
  uint32_t first_offset = 0, first_count = 0;
  for (size_t f = 0; f < s.frames.size(); ++f) {
    uint32_t offsets[2] = {DSR_NO_FIELD, DSR_NO_FIELD};
    const std::vector<uint8_t>* fields[2] = {&s.frames[f].even, &s.frames[f].odd};
    for (int i = 0; i < 2; ++i) {
      if (fields[i]->empty())
        continue;
      offsets[i] = f == s.bad_offset_frame ? 0x7FFFFFF0u : t.data(*fields[i]);
      if (f == s.bad_offset_frame)
        continue;
      if (first_count == 0)
        first_offset = offsets[i];
      first_count += static_cast<uint32_t>(fields[i]->size());
    }
    table.insert(table.end(), {40, static_cast<uint32_t>(f * 40), offsets[0] & 0xFFFF,
                               offsets[0] >> 16, offsets[1] & 0xFFFF, offsets[1] >> 16});
  }
  uint16_t samples = s.two_samples ? 2 : 1;
  std::vector<uint32_t> colour_map = {s.map_number, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0};
  int nested = t.directory();
  t.entry(256, TIFF_SHORT, {s.x})
      .entry(257, TIFF_SHORT, {s.rows_per_field})
      .entry(258, TIFF_SHORT, std::vector<uint32_t>(samples, 8))
      .entry(259, TIFF_SHORT, {1})
      .entry(262, TIFF_SHORT, {1})
      .entry(273, TIFF_LONG, {first_offset})
      .entry(277, TIFF_SHORT, {samples})
      .entry(278, TIFF_SHORT, {s.rows_per_field})
      .entry(279, TIFF_LONG, {first_count})
      .entry(33781, TIFF_SHORT, {1})
      .entry(33782, TIFF_SHORT, {static_cast<uint32_t>(s.frames.size())})
      .entry(33783, TIFF_SHORT, table)
      .entry(33786, TIFF_SHORT, {s.map_type})
      .entry(33789, TIFF_BYTE, colour_map)
      .entry(33790, TIFF_SHORT, {16})
      .link(33799, nested);
  return t;
}

std::vector<uint8_t> Filled(size_t n, uint8_t value)
{
  return std::vector<uint8_t>(n, value);
}

TEST_F(TiffReaderTest, AnEvenFieldIsDoubledAndTheOddRowsAreItsMeansBelowTheOverlays)
{
  // One column of 4 rows: 10, 30, 210, 40; a second column of 100 throughout.
  Dsr_Spec spec = {2, 4, false, 3, 0, {{{10, 100, 30, 100, 210, 100, 40, 100}, {}}}};
  Read_File read(Write(Dsr_File(spec), "even.tif"), FORMAT_DSR);
  ASSERT_NE(read.ima, nullptr);
  EXPECT_EQ(read.ima->y, 8);
  EXPECT_EQ(read.ima->g2.compression, TIFF_KIND_EVEN_FIELD);
  ASSERT_EQ(read.pixels, 1);
  ASSERT_EQ(read.ima->data_size, 16u);
  // Rows 1, 3, 5: (10 + 30) / 2, 210 above or below keeps the copy, row 7 (the last) too.
  const unsigned char expected[16] = {10, 100, 20, 100, 30, 100, 30, 100,
                                      210, 100, 210, 100, 40, 100, 40, 100};
  EXPECT_EQ(std::vector<unsigned char>(read.data(), read.data() + 16),
            std::vector<unsigned char>(expected, expected + 16));
}

TEST_F(TiffReaderTest, TwoSampleFramesRenderTheirColourPlaneAndAFrameWithoutFieldsStaysZero)
{
  // Frame 0: both fields, each 2 rows of grey 100 and 2 rows of colour 1 (map 0: light cyan
  // over grey below 199); frame 1: no field.
  std::vector<uint8_t> field = {100, 100, 100, 100, 1, 1, 1, 1};
  Dsr_Spec spec = {2, 2, true, 5, 0, {{field, field}, {{}, {}}}};
  Read_File read(Write(Dsr_File(spec), "two.tif"), FORMAT_DSR);
  ASSERT_NE(read.ima, nullptr);
  EXPECT_EQ(read.ima->y, 4);
  EXPECT_EQ(read.ima->t, 2);
  ASSERT_EQ(read.pixels, 1);
  EXPECT_EQ(read.ima->g2.pix_plane, 4);
  ASSERT_EQ(read.ima->data_size, 2u * 2 * 4 * 4);
  for (unsigned p = 0; p < 8; ++p)
    EXPECT_EQ(std::vector<unsigned char>(read.data() + 4 * p, read.data() + 4 * p + 4),
              (std::vector<unsigned char>{0, 240, 251, 255}))
        << p;
  for (unsigned p = 8; p < 16; ++p)
    EXPECT_EQ(std::vector<unsigned char>(read.data() + 4 * p, read.data() + 4 * p + 4),
              (std::vector<unsigned char>{0, 0, 0, 0}))
        << p;
  EXPECT_EQ(read.ima->g2.compression, TIFF_KIND_INTERLACED + TIFF_KIND_TWO_SAMPLES);
  EXPECT_FALSE(Captured_Holds("Unable to read frame"));
}

TEST_F(TiffReaderTest, KeptIndicesGiveThePaletteKindsOfTheFrames)
{
  Image_Set_Palette_Index_Mode(1);
  std::vector<uint8_t> field = {100, 100, 100, 100, 1, 1, 1, 1};
  for (uint16_t map_type : {5, 6}) {
    Dsr_Spec spec = {2, 2, true, map_type, 0, {{field, field}}};
    Read_File read(Write(Dsr_File(spec), "kept.tif"), FORMAT_DSR);
    ASSERT_NE(read.ima, nullptr);
    ASSERT_EQ(read.pixels, 1);
    const Brin_Image_G2& g2 = read.ima->g2;
    EXPECT_STREQ(g2.pix_photometric, "PALETTE COLOR");
    if (map_type == 5) {
      EXPECT_EQ(g2.pix_type, PIX_HISTO_16);
      EXPECT_EQ(g2.palette_red_len, 65536u);
      uint16_t v;
      memcpy(&v, read.data(), 2);
      EXPECT_EQ(v, 100 + (1 << 8));
    } else {
      EXPECT_EQ(g2.pix_type, PIX_HISTO_8);
      EXPECT_EQ(g2.palette_red_len, 256u);
      EXPECT_EQ(read.data()[0], 100);
    }
  }
}

TEST_F(TiffReaderTest, AFailedFrameIsReportedOnceAndTheFramesFromItOnStayZero)
{
  Dsr_Spec spec = {2, 2, false, 3, 0, {}};
  for (uint8_t f = 0; f < 8; ++f)
    spec.frames.push_back({Filled(4, static_cast<uint8_t>(f + 1)), {}});
  spec.bad_offset_frame = 3;
  Read_File read(Write(Dsr_File(spec), "eight.tif"), FORMAT_DSR);
  ASSERT_NE(read.ima, nullptr);
  ASSERT_EQ(read.ima->t, 8);
  EXPECT_EQ(read.pixels, 1);
  EXPECT_EQ(Captured_Count(Msg_Level_Error, "Unable to read frame"), 1);
  EXPECT_TRUE(Captured_Said(Msg_Level_Error, MSG_ERROR_HEAD "Unable to read frame[3] (out of 8) !"));
  ASSERT_EQ(read.ima->data_size, 8u * 8);
  for (unsigned f = 0; f < 8; ++f)
    EXPECT_EQ(read.data()[f * 8], f < 3 ? f + 1 : 0) << f;
}

// ---- memory blocks ---------------------------------------------------------------------------

std::vector<std::string> Temporary_Copies()
{
  std::vector<std::string> names;
  DIR* d = opendir(Scratch_Dir);
  if (d == nullptr)
    return names;
  while (dirent* e = readdir(d))
    if (strncmp(e->d_name, "_mom_tiff_", 10) == 0)
      names.push_back(e->d_name);
  closedir(d);
  return names;
}

std::vector<unsigned char> Small_Tiff()
{
  Tiff_Builder t;
  t.grey8(4, 2, 2, {0, 1, 2, 3, 4, 5, 6, 7}).pad_to(1100);  // the detection's floor: 1,024
  return t.bytes();
}

TEST_F(TiffReaderTest, AMemoryBlockIsReadThroughAPrivateTemporaryCopyUntilTheRelease)
{
  std::vector<unsigned char> block = Small_Tiff();
  size_t before = Temporary_Copies().size();
  Brin_Image** list = Brin_Image_Header_Read(nullptr, static_cast<uint32_t>(block.size()), block.data(), 0);
  ASSERT_NE(list, nullptr);
  Brin_Image* ima = list[0];
  EXPECT_EQ(ima->format, FORMAT_TIFF);
  EXPECT_EQ(ima->input_type, INPUT_FILE);
  EXPECT_EQ(ima->temp_file, block.data());
  const std::string name = ima->input;
  ASSERT_EQ(name.compare(0, strlen(Scratch_Dir), Scratch_Dir), 0) << name;
  const std::string base = name.substr(strlen(Scratch_Dir));
  ASSERT_EQ(base.size(), 18u) << base;
  EXPECT_EQ(base.compare(0, 10, "_mom_tiff_"), 0);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef", 10), std::string::npos) << base;
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  EXPECT_EQ(static_cast<const unsigned char*>(ima->data)[7], 7);

  // A copy reads from the block again and has no handle: its pixel read refuses.
  Brin_Image* copy = Brin_Image_New(nullptr, "copy");
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, ima), 1);
  EXPECT_EQ(copy->input_type, INPUT_MEMORY);
  EXPECT_EQ(copy->input, reinterpret_cast<char*>(block.data()));
  EXPECT_EQ(copy->g2.storage, nullptr);
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, copy), 0);
  Brin_Image_Free_Header(nullptr, copy);
  EXPECT_TRUE(Test_File_Present(name)) << "the copy's free leaves the source's file";

  TIFF_Free_Header(nullptr, ima);
  EXPECT_EQ(ima->input_type, INPUT_MEMORY);
  EXPECT_EQ(ima->input, reinterpret_cast<char*>(block.data()));
  EXPECT_EQ(ima->temp_file, nullptr);
  EXPECT_FALSE(Test_File_Present(name));
  Brin_Image_Header_Free_List(nullptr, list);
  EXPECT_EQ(Temporary_Copies().size(), before);
}

TEST_F(TiffReaderTest, AFailedReadOfAMemoryBlockLeavesNoCopyBehind)
{
  size_t before = Temporary_Copies().size();
  std::vector<unsigned char> block = Small_Tiff();
  for (size_t n : {8u, 16u, 40u, static_cast<unsigned>(block.size() - 1)}) {
    std::vector<unsigned char> cut(block.begin(), block.begin() + n);
    Brin_Image** list = Brin_Image_Header_Read(nullptr, static_cast<uint32_t>(n), cut.data(), FORMAT_TIFF);
    if (list != nullptr)
      Brin_Image_Get_Image(nullptr, list[0]);
    Brin_Image_Header_Free_List(nullptr, list);
    EXPECT_EQ(Temporary_Copies().size(), before) << n;
  }
}

TEST_F(TiffReaderTest, EveryCutOfTheFixturesIsReadAlikeAsAFileAndAsABlock)
{
  std::vector<uint8_t> field = {100, 100, 100, 100, 1, 1, 1, 1};
  Tiff_Builder plain;
  plain.grey8(4, 2, 2, {0, 1, 2, 3, 4, 5, 6, 7}).pad_to(1100);
  const std::vector<std::pair<Tiff_Builder, uint16_t>> fixtures = {
      {plain, FORMAT_TIFF},
      {Deff_File(4, 3, 2, true, 1, 1), FORMAT_DEFF},
      {Dsr_File({2, 2, true, 5, 0, {{field, field}}}), FORMAT_DSR},
  };
  size_t before = Temporary_Copies().size();
  for (const auto& fixture : fixtures) {
    std::vector<size_t> accepted = Truncation_Sweep(fixture.first.bytes(), fixture.second);
    EXPECT_EQ(Temporary_Copies().size(), before);
    // No cut that ends before the first directory's entries is taken for an image.
    for (size_t n : accepted)
      EXPECT_GT(n, fixture.first.directory_offset(0) + 2) << fixture.second;
  }
}

// ---- numbers from names ----------------------------------------------------------------------

TEST_F(TiffReaderTest, SeriesAndImageNumbersComeFromTheNames)
{
  std::vector<uint8_t> field = Filled(4, 9);
  const struct {
    std::string path;
    uint16_t format;
    uint32_t series, image;
  } cases[] = {
      {"AB.tif", FORMAT_DEFF, 2, 0},
      {"run3/IMG07.tif", FORMAT_DSR, 307, 0},
      {"run/IMG0B.tif", FORMAT_DSR, 11, 0},
      {"run/X7.tif", FORMAT_DSR, 0, 7},
      {"scan_2_0045.tif", FORMAT_TIFF, 2, 45},
      {"IMG12_034.tif", FORMAT_TIFF, 12, 34},
      {"12345.tif", FORMAT_TIFF, 0, 12345},
      {"plain.tif", FORMAT_TIFF, 0, 0},
  };
  for (const auto& c : cases) {
    Tiff_Builder t = c.format == FORMAT_DEFF  ? Deff_File(2, 2, 1, false, 1, 1)
                     : c.format == FORMAT_DSR ? Dsr_File({2, 2, false, 3, 0, {{field, {}}}})
                                              : Tiff_Builder();
    if (c.format == FORMAT_TIFF)
      t.grey8(2, 2, 2, field);
    t.pad_to(1100);  // the detection's floor
    std::vector<unsigned char> bytes = t.bytes();
    Read_File read(dir_.write_file(c.path, bytes.data(), bytes.size()), 0, false);
    ASSERT_NE(read.ima, nullptr) << c.path;
    EXPECT_EQ(read.ima->format, c.format) << c.path;
    EXPECT_EQ(read.ima->g1.series_num, c.series) << c.path;
    EXPECT_EQ(read.ima->g1.image_num, c.image) << c.path;
  }
}

// ---- sizes the file states --------------------------------------------------------------------

// A grey image of 16 x 64 pixels in four 16 x 16 tiles (sample value: the tile's number and the
// pixel's place in it), the tile tables as LONG arrays.
Tiff_Builder Tiled_File()
{
  Tiff_Builder t;
  std::vector<uint32_t> offsets, counts;
  for (uint32_t tile = 0; tile < 4; ++tile) {
    std::vector<uint8_t> pixels(256);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>(tile * 16 + i % 16);
    offsets.push_back(t.data(pixels));
    counts.push_back(static_cast<uint32_t>(pixels.size()));
  }
  t.entry(256, TIFF_SHORT, {16})
      .entry(257, TIFF_SHORT, {64})
      .entry(258, TIFF_SHORT, {8})
      .entry(259, TIFF_SHORT, {1})
      .entry(262, TIFF_SHORT, {1})
      .entry(277, TIFF_SHORT, {1})
      .entry(322, TIFF_SHORT, {16})
      .entry(323, TIFF_SHORT, {16})
      .entry(324, TIFF_LONG, offsets)
      .entry(325, TIFF_LONG, counts);
  return t.pad_to(1100);  // the detection's floor
}

// A grey image of 80 x 64 pixels of 16 bits in one strip, coded by tiffcp with Deflate: its
// tags, the strip as tiffcp coded it. Empty when the peer is missing.
Tiff_Builder Deflated_16_Bit_File(const Temp_Dir& dir)
{
  Tiff_Builder plain;
  std::vector<uint8_t> pixels;
  for (uint32_t i = 0; i < 80 * 64; ++i)
    pixels.insert(pixels.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
  plain.grey8(80, 64, 64, pixels, 2).remove(258).remove(277).entry(258, TIFF_SHORT, {16})
      .entry(277, TIFF_SHORT, {1});
  const std::string source = plain.write_file(dir.file("plain16.tif"));
  const std::string coded = dir.file("zip16.tif");
  Tiff_Builder t;
  if (!Command_Succeeds("tiffcp -c zip -r 64 " + Shell_Quote(source) + " " + Shell_Quote(coded)))
    return t;
  TIFF* peer = TIFFOpen(coded.c_str(), "r");
  if (peer == nullptr)
    return t;
  std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(peer, 0)));
  TIFFReadRawStrip(peer, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  TIFFClose(peer);
  return t.entry(256, TIFF_SHORT, {80})
      .entry(257, TIFF_SHORT, {64})
      .entry(258, TIFF_SHORT, {16})
      .entry(259, TIFF_SHORT, {COMPRESSION_ADOBE_DEFLATE})
      .entry(262, TIFF_SHORT, {1})
      .entry(273, TIFF_LONG, {t.data(strip)})
      .entry(277, TIFF_SHORT, {1})
      .entry(278, TIFF_SHORT, {64})
      .entry(279, TIFF_LONG, {static_cast<uint32_t>(strip.size())})
      .pad_to(1100);
}

Tiff_Builder Replaced(Tiff_Builder t, uint16_t tag, uint16_t type, uint32_t value)
{
  return t.remove(tag).entry(tag, type, {value});
}

// Small files that differ from a valid fixture in one field at an extreme value. Each is listed
// with its dump as before, then read, or refused with its message; none makes the library
// allocate for sizes other than the record's (under the sanitizers, a read past a table or an
// outsized allocation ends the test).
TEST_F(TiffReaderTest, SizesTheFileStatesAreTheOnesTheReadUses)
{
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  const Tiff_Builder deflated = Deflated_16_Bit_File(dir_);
  ASSERT_FALSE(deflated.bytes().size() < 1100) << "tiffcp is missing";
  const struct {
    const char* name;
    Tiff_Builder file;
    uint16_t format;
    const char* refusal;  // the message of a refused image; NULL: the pixels read
    uint16_t x;
  } cases[] = {
      // The dump counted the strips of a tiled file from its RowsPerStrip, 64 here, and listed
      // entries past the four of the tile tables.
      {"tiled, RowsPerStrip 1", Tiled_File().entry(278, TIFF_SHORT, {1}), FORMAT_TIFF, nullptr, 16},
      {"tiled", Tiled_File(), FORMAT_TIFF, nullptr, 16},
      // The record clamped the width, the decode took the file's: gigabytes for a few pixels.
      {"plain, ImageWidth 2^32 - 1",
       Replaced(Tiff_Builder().grey8(4, 2, 2, Filled(8, 7)).pad_to(1100), 256, TIFF_LONG, 0xFFFFFFFFu),
       FORMAT_TIFF,
       "TIFF image of 4294967295 x 2 pixels, 1 samples of 8 bits, is not the 65535 x 2 image",
       65535},
      {"DEFF, ImageWidth 2^32 - 1",
       Replaced(Deff_File(4, 3, 2, true, 1, 1), 256, TIFF_LONG, 0xFFFFFFFFu), FORMAT_DEFF,
       "TIFF image of 4294967295 x 3 pixels, 1 samples of 8 bits, is not the 65535 x 6 image",
       65535},
      {"DSR, ImageWidth 2^32 - 1",
       Replaced(Dsr_File({4, 2, false, 3, 0, {{Filled(8, 9), {}}}}), 256, TIFF_LONG, 0xFFFFFFFFu),
       FORMAT_DSR,
       "TIFF image of 4294967295 x 2 pixels, 1 samples of 8 bits, is not the 65535 x 4 image",
       65535},
      // 65535 samples of 16 bits in the library's strip buffer: 671 MB for an 80 x 64 record.
      {"Deflate, SamplesPerPixel 65535", Replaced(deflated, 277, TIFF_SHORT, 65535), FORMAT_TIFF,
       "TIFF image of 80 x 64 pixels, 65535 samples of 16 bits, is not the 80 x 64 image", 80},
      {"Deflate", deflated, FORMAT_TIFF, nullptr, 80},
      // Frames the file holds no pixels for made a record of a gigabyte from 4 KB.
      {"DSR, 32767 frames",
       Replaced(Dsr_File({128, 32, false, 0, 0, {{Filled(128 * 32, 9), {}}}}), 33782, TIFF_SHORT, 32767),
       FORMAT_DSR, "Image too large to be read: (" STYLE_BLUE "1073709056" STYLE_BLACK " bytes)", 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Captured_Clear();
    Read_File read(Write(c.file, "stated.tif"), c.format);
    ASSERT_NE(read.ima, nullptr);
    EXPECT_EQ(read.ima->x, c.x);
    EXPECT_TRUE(Captured_Holds("------ TIFF header ------"));
    EXPECT_EQ(read.pixels, c.refusal == nullptr ? 1 : 0);
    if (c.refusal != nullptr)
      EXPECT_TRUE(Captured_Holds(Msg_Level_Error, c.refusal)) << Captured_Log();
    else
      EXPECT_EQ(Captured_Count(Msg_Level_Error), 0) << Captured_Log();
  }
}

// The four tiles are listed as the library counts them, whatever RowsPerStrip the file states,
// and read into place.
TEST_F(TiffReaderTest, ATiledFileListsAndReadsItsTilesWithOrWithoutRowsPerStrip)
{
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  for (bool rows_per_strip : {false, true}) {
    SCOPED_TRACE(rows_per_strip);
    Captured_Clear();
    Tiff_Builder t = Tiled_File();
    if (rows_per_strip)
      t.entry(278, TIFF_SHORT, {1});
    Read_File read(Write(t, "tiled.tif"), FORMAT_TIFF);
    ASSERT_NE(read.ima, nullptr);
    ASSERT_EQ(read.pixels, 1);
    EXPECT_EQ(Captured_Count("\t\t\t\t[3]: "), 2) << Captured_Log();  // offsets and byte counts
    EXPECT_FALSE(Captured_Holds("\t\t\t\t[4]: "));
    EXPECT_FALSE(Captured_Holds("[...]"));
    ASSERT_EQ(read.ima->data_size, 16u * 64);
    for (uint32_t row = 0; row < 64; ++row)
      ASSERT_EQ(read.data()[row * 16 + 5], (row / 16) * 16 + 5) << row;
  }
}

// The library's own allocations keep within the image limit: a directory of 2,048 strips needs
// tables of 16 KB, which a limit of 4 KB refuses at the open.
TEST_F(TiffReaderTest, TheLibrarysAllocationsKeepWithinTheImageLimit)
{
  Tiff_Builder t;
  t.grey8(4, 2048, 1, std::vector<uint8_t>(4 * 2048, 7));
  const std::string path = Write(t, "strips.tif");
  Image_Set_Max_Bytes(4096);
  Brin_TIFF* limited = Brin_TIFF_Open(path.c_str());
  Image_Set_Max_Bytes(0);
  EXPECT_EQ(limited, nullptr);
  Brin_TIFF_Close(limited);
  EXPECT_TRUE(Captured_Holds(Msg_Level_Error, "beyond the 4096 byte limit")) << Captured_Log();
  Brin_TIFF* opened = Brin_TIFF_Open(path.c_str());
  EXPECT_NE(opened, nullptr);
  Brin_TIFF_Close(opened);
}

// The working buffers of a frame are bounded by the input that fills them, as the frames are:
// 16-bit grey of 80 x 64 pixels in one Deflate tile of 16384 x 16384 (512 MB), which no stream
// of the file's 1,100 bytes fills, gets no buffer of the tile's size, and the frame fails.
TEST_F(TiffReaderTest, ATileTheFileCannotFillGetsNoBuffer)
{
  Tiff_Builder t;
  t.entry(256, TIFF_SHORT, {80})
      .entry(257, TIFF_SHORT, {64})
      .entry(258, TIFF_SHORT, {16})
      .entry(259, TIFF_SHORT, {COMPRESSION_ADOBE_DEFLATE})
      .entry(262, TIFF_SHORT, {1})
      .entry(277, TIFF_SHORT, {1})
      .entry(322, TIFF_SHORT, {16384})
      .entry(323, TIFF_SHORT, {16384})
      .entry(324, TIFF_LONG, {t.data(Filled(600, 0x55))})
      .entry(325, TIFF_LONG, {600})
      .pad_to(1100);
  Read_File read(Write(t, "huge_tile.tif"), FORMAT_TIFF, false);
  ASSERT_NE(read.ima, nullptr);
  const uint64_t largest =
      Largest_Allocation_Of([&] { read.pixels = Brin_Image_Get_Image(nullptr, read.ima); });
  EXPECT_TRUE(Captured_Holds(Msg_Level_Error, "Image too large to be read: (" STYLE_BLUE
                                              "536870912" STYLE_BLACK " bytes)"))
      << Captured_Log();
  EXPECT_TRUE(Captured_Holds(Msg_Level_Error, "Unable to read frame[0] (out of 1) !"));
  if (Largest_Allocation_Counted()) {
    EXPECT_LT(largest, uint64_t{1} << 20);
  }
}

// ---- the library's messages ------------------------------------------------------------------

TEST_F(TiffReaderTest, LibraryMessagesAreCutTo510CharactersAndErrorsAlsoAudited)
{
  Msg_Level_Warning = MSG_WARNING;
  TIFF_Register();
  const std::string long_text(600, 'x');
  TIFFError("module", "%s", long_text.c_str());
  const std::string kept = long_text.substr(0, 510) + ".";
  EXPECT_TRUE(Captured_Said(Msg_Level_Error, MSG_ERROR_HEAD + kept));
  EXPECT_TRUE(Captured_Said(MSG_AUDIT, "ERROR: " + kept));
  TIFFWarning("module", "short %d", 7);
  EXPECT_TRUE(Captured_Said(MSG_WARNING, MSG_WARNING_HEAD "short 7."));
}

}  // namespace
