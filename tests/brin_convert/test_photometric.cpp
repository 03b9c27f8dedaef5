// The photometric conversion: palettes (plain and segmented, from a dump2dcm file and by hand),
// YCbCr of full range over every frame, and the models that are reported and left as read.
#include <gtest/gtest.h>

#include <cmath>

#include "NEMA_Image_photometric.h"
#include "NEMA_Read_Image.h"
#include "conv_image_read.h"
#include "test_nema_image_support.h"

namespace {

using namespace nema_image_test;
using Bytes = std::vector<unsigned char>;
using Words = std::vector<uint16_t>;


Record New_Record(const char* photometric, uint16_t x, uint16_t y, uint16_t frames, uint8_t planes,
                  uint16_t store, const void* pixels, size_t size)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = strdup(photometric);
  ima->x = x;
  ima->y = y;
  ima->z = frames;
  ima->g2.pix_plane = planes;
  ima->g2.pix_store = store;
  void* data = malloc(size);
  memcpy(data, pixels, size);
  Brin_Image_Set_Data(ima, data, size);
  return Record(ima);
}

// The table's entries as a vector (count entries).
Words Table(const uint16_t* table, size_t count)
{
  return table != nullptr ? Words(table, table + count) : Words();
}

class PhotometricTest : public NemaImageTest {
 protected:
  void SetUp() override
  {
    NemaImageTest::SetUp();
    Image_Set_Palette_Index_Mode(0);
  }
  void TearDown() override
  {
    Image_Set_Palette_Index_Mode(1);
    NemaImageTest::TearDown();
  }
};

// ---- the models --------------------------------------------------------------------------------

TEST_F(PhotometricTest, ModelsAreConvertedPassedOrReported)
{
  struct Case {
    const char* term;
    int result;
    const char* warning;  // "" when none is given
  };
  const Case cases[] = {
      {"MONOCHROME1", 1, ""},
      {"MONOCHROME2", 1, ""},
      {"RGB", 1, ""},
      {"ARGB", 1, ""},
      {"HSV", 0, "problem in Photometric_HSV conversion!"},
      {"CMYK", 0, "problem in Photometric_CMYK conversion!"},
      {"YBR_FULL_422", 0, "problem in Photometric_YBR_FULL_422 conversion!"},
      {"YBR_PARTIAL_422", 0, "problem in Photometric_YBR_PART_422 conversion!"},
      {"YBR_PARTIAL_420", 0, "problem in Photometric_YBR_PART_420 conversion!"},
      {"YBR_ICT", 0, "problem in Photometric_YBR_ICT conversion!"},
      {"YBR_RCT", 0, "problem in Photometric_YBR_RCT conversion!"},
      {"XYZ", 0, ""},
      {"RGB ", 0, ""},  // compared exactly
  };
  const Bytes pixels = {10, 20, 30, 40, 50, 60};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Captured_Clear();
    Record ima = New_Record(c.term, 2, 1, 1, 3, 8, pixels.data(), pixels.size());
    EXPECT_EQ(NEMA_Image_photometric(nullptr, ima.get()), c.result);
    EXPECT_EQ(Pixels_Of(ima.get()), pixels);
    EXPECT_STREQ(ima->g2.pix_photometric, c.term);
    if (*c.warning != '\0') {
      EXPECT_TRUE(Said(c.warning));
      EXPECT_TRUE(Said("Please contact Brindlecor"));
    } else {
      EXPECT_TRUE(Captured_Texts(MSG_WARNING).empty());
    }
  }
}

// ---- palettes ----------------------------------------------------------------------------------

TEST_F(PhotometricTest, SegmentedPalettesOfADump2dcmFileBecomeRGBA)
{
  Records records;
  records.list = Read_File_Header(Fixtures.Path("palette.dcm"));
  ASSERT_NE(records.first(), nullptr);
  Brin_Image* ima = records.first();
  ASSERT_EQ(NEMA_Read_Image(nullptr, ima), 1);
  // Red: 10 20 30 40 then the linear segment from 4000 toward 6400 in four steps; green one
  // discrete segment; blue two entries repeated by indirect segments. High bytes of 16 bits.
  const int red[8] = {0x10, 0x20, 0x30, 0x40, 0x40, 0x49, 0x52, 0x5B};
  const int blue[2] = {0xAA, 0xBB};
  Bytes want;
  for (int v = 0; v < 8; ++v)
    want.insert(want.end(), {static_cast<unsigned char>(red[v]), static_cast<unsigned char>(v + 1),
                             static_cast<unsigned char>(blue[v % 2]), 255});
  EXPECT_EQ(Pixels_Of(ima), want);
  EXPECT_STREQ(ima->g2.pix_photometric, "ARGB");
  EXPECT_EQ(ima->g2.pix_photometric_code, PHOTO_ARGB);
  EXPECT_EQ(ima->g2.pix_plane, 4);
  EXPECT_EQ(ima->g2.pix_type, PIX_RGBA_8);
  EXPECT_EQ(ima->g2.pix_high_bit, 7);
  EXPECT_NE(ima->g2.palette_red, nullptr);  // the tables stay with the record
}

TEST_F(PhotometricTest, WhileIndicesAreKeptPalettesAreNotApplied)
{
  Image_Set_Palette_Index_Mode(1);
  Records records;
  records.list = Read_File_Header(Fixtures.Path("palette.dcm"));
  ASSERT_NE(records.first(), nullptr);
  ASSERT_EQ(NEMA_Read_Image(nullptr, records.first()), 1);
  EXPECT_EQ(Pixels_Of(records.first()), (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_STREQ(records.first()->g2.pix_photometric, "PALETTE COLOR");
}

TEST_F(PhotometricTest, LookupsClampToTheTableAndReadSignedIndices)
{
  Words table(256);
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint16_t>(i * 256 + 7);
  Record ima = New_Record("PALETTE COLOR", 1, 1, 1, 1, 16, "\0\0", 2);
  struct Case {
    const char* what;
    uint8_t sign;
    uint16_t store;
    int32_t v;
    uint16_t first, count;
    uint32_t table_len;
    uint16_t want;
  };
  const Case cases[] = {
      {"an index inside the table", 0, 8, 5, 0, 256, 256, 5 * 256 + 7},
      {"above the last entry: the last", 0, 16, 300, 0, 256, 256, 255 * 256 + 7},
      {"the first mapped value is entry 0", 0, 16, 110, 100, 256, 256, 10 * 256 + 7},
      {"below the first mapped value: entry 0", 0, 16, 50, 100, 256, 256, 7},
      {"signed 16-bit below first", 1, 16, 0xFFF0, 0xFFF8, 256, 256, 7},
      {"signed 16-bit above first", 1, 16, 0xFFFA, 0xFFF8, 256, 256, 2 * 256 + 7},
      {"signed 8-bit", 1, 8, 0xFE, 0xFC, 256, 256, 2 * 256 + 7},
      // Count 0 means 65536 entries; a table with fewer ends at its own last entry.
      {"count 0 over a table of 256", 0, 16, 40000, 0, 0, 256, 255 * 256 + 7},
      {"a table shorter than its count", 0, 16, 200, 0, 256, 100, 99 * 256 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ima->g2.pix_sign = c.sign;
    ima->g2.pix_store = c.store;
    EXPECT_EQ(Photometric_Palette_Lookup(ima.get(), c.v, c.first, 0, c.count, table.data(),
                                         c.table_len),
              c.want);
  }
  EXPECT_EQ(Photometric_Palette_Lookup(ima.get(), 1234, 0, 0, 256, nullptr, 0), 1234);
}

TEST_F(PhotometricTest, PlainTablesGiveTheirHighBytesForEveryFrame)
{
  // Two frames of 2 x 1 indices; red entries 16 bits (shift 8), green and blue absent.
  const Bytes indices = {0, 1, 2, 255};
  Record ima = New_Record("PALETTE COLOR", 2, 1, 2, 1, 8, indices.data(), indices.size());
  const uint16_t desc[9] = {3, 0, 16, 3, 0, 16, 3, 0, 16};
  memcpy(ima->g2.palette_desc, desc, sizeof desc);
  ima->g2.palette_red = static_cast<uint16_t*>(malloc(3 * 2));
  ima->g2.palette_red_len = 3;
  const uint16_t red[3] = {0x1100, 0x2200, 0x3300};
  memcpy(ima->g2.palette_red, red, sizeof red);
  ASSERT_EQ(Photometric_Palette_Color(nullptr, ima.get()), 1);
  // Without a table a colour is the index itself, shifted like red.
  EXPECT_EQ(Pixels_Of(ima.get()),
            (Bytes{0x11, 0, 0, 255, 0x22, 0, 0, 255, 0x33, 0, 0, 255, 0x33, 0, 0, 255}));
}

TEST_F(PhotometricTest, PalettesThatCannotBeAppliedKeepThePixels)
{
  struct Case {
    const char* what;
    uint8_t planes;
    uint16_t store;
    uint16_t red_bits;
    bool table;
    const char* warning;
  };
  const Case cases[] = {
      {"three planes", 3, 8, 16, true, "has more than 1 plane!"},
      {"no palette at all", 1, 8, 16, false, "no palette is present!"},
      // These two replace a success over an all-zero image, and an undefined shift.
      {"12 bits allocated", 1, 12, 16, true, "bits allocated!"},
      {"entries of 4 bits: a negative shift", 1, 8, 4, true, "palette entries have"},
      {"entries of 40 bits: a shift past the word", 1, 8, 40, true, "palette entries have"},
  };
  const Bytes pixels = {1, 2, 3, 4, 5, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    Record ima = New_Record("PALETTE COLOR", 2, 1, 1, c.planes, c.store, pixels.data(),
                            pixels.size());
    ima->g2.palette_desc[0] = 4;
    ima->g2.palette_desc[2] = c.red_bits;
    if (c.table) {
      ima->g2.palette_red = static_cast<uint16_t*>(calloc(4, 2));
      ima->g2.palette_red_len = 4;
    }
    EXPECT_EQ(NEMA_Image_photometric(nullptr, ima.get()), 0);
    EXPECT_EQ(Pixels_Of(ima.get()), pixels);
    EXPECT_STREQ(ima->g2.pix_photometric, "PALETTE COLOR");
    EXPECT_TRUE(Said(c.warning));
  }
}

TEST_F(PhotometricTest, SegmentListsExpandOrStopAtTheirDamage)
{
  struct Case {
    const char* what;
    Words segments;
    uint16_t count;
    Words table;  // the first entries of the result
    const char* warning;
  };
  const Case cases[] = {
      {"discrete then linear to 100: one step short of it",
       {0, 4, 10, 20, 30, 40, 1, 4, 100}, 8, {10, 20, 30, 40, 40, 55, 70, 85}, ""},
      {"indirect copies entries already written", {0, 2, 5, 6, 2, 4, 0, 0}, 6,
       {5, 6, 5, 6, 5, 6}, ""},
      {"an empty list: zeros", {}, 3, {0, 0, 0}, ""},
      {"a first linear segment", {1, 3, 90}, 4, {0, 0, 0, 0}, "first segment can not be linear!"},
      {"discrete data past the list", {0, 5, 1, 2}, 8, {0, 0, 0}, "segment palette overflow!"},
      {"discrete data past the table", {0, 3, 1, 2, 3}, 2, {0, 0}, "segment palette overflow!"},
      {"an opcode without its length", {0, 1, 9, 0}, 4, {9, 0}, "segment palette overflow!"},
      {"a linear segment without its end value", {0, 1, 9, 1, 2}, 4, {9, 0, 0},
       "segment palette overflow!"},
      {"a linear segment past the table", {0, 1, 9, 1, 9, 50}, 4, {9, 0, 0, 0},
       "segment palette overflow!"},
      {"an indirect offset past the table", {0, 1, 9, 2, 1, 0xFFFF, 0xFFFF}, 4, {9, 0, 0, 0},
       "segment palette overflow!"},
      {"an indirect segment cut short", {0, 1, 9, 2, 1, 0}, 4, {9, 0}, "segment palette overflow!"},
      {"an unknown opcode", {0, 1, 9, 7, 1}, 4, {9, 0}, "error reading segmented palette!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    // Each list in a buffer of its own length, so that a read past it is seen.
    std::unique_ptr<uint16_t[]> list(new uint16_t[c.segments.size() + 1]);
    std::copy(c.segments.begin(), c.segments.end(), list.get());
    uint16_t* table = Photometric_Segmented_Palette(
        nullptr, c.segments.empty() ? nullptr : list.get(),
        static_cast<uint32_t>(c.segments.size()), c.count);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Table(table, c.table.size()), c.table);
    if (*c.warning != '\0') {
      EXPECT_TRUE(Said(c.warning));
    } else {
      EXPECT_TRUE(Captured_Texts(MSG_WARNING).empty());
    }
    free(table);
  }
}

TEST_F(PhotometricTest, ACountOfZeroMeans65536Entries)
{
  const Words segments = {0, 1, 7, 1, 65535, 9};
  uint16_t* table = Photometric_Segmented_Palette(nullptr, segments.data(), 6, 0);
  ASSERT_NE(table, nullptr);
  // The linear segment fills entries 1 to 65535, from 7 toward 9 without reaching it.
  EXPECT_EQ(table[0], 7);
  EXPECT_EQ(table[1], 7);
  EXPECT_EQ(table[65535], 8);
  free(table);
}

// ---- YCbCr -------------------------------------------------------------------------------------

unsigned char Channel(double value)
{
  int v = static_cast<int>(value);
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The RGBA word of one pixel's Y, Cb, Cr.
Bytes RGBA_Of(int Y, int Cb, int Cr)
{
  double b = Cb - 128, r = Cr - 128;
  return {Channel(Y + 1.402 * r), Channel(Y - 0.34414 * b - 0.71414 * r), Channel(Y + 1.772 * b),
          255};
}

// The samples arrive interleaved, Y Cb Cr per pixel (planar data are merged when read). The
// conversion once read them where a second plane merge would have moved them, which gave a wrong
// image for every peer's file (peer table: ybr_full_planar0, ybr_full_planar1, rle_ybr_full).
TEST_F(PhotometricTest, FullRangeYCbCrIsReadPixelByPixelInEveryFrame)
{
  const uint16_t x = 3, y = 2;
  const size_t n = x * y;
  Bytes interleaved(2 * 3 * n);
  for (size_t i = 0; i < interleaved.size(); ++i)
    interleaved[i] = static_cast<unsigned char>(i * 37 + 11);
  Record ima = New_Record("YBR_FULL", x, y, 2, 3, 8, interleaved.data(), interleaved.size());
  ASSERT_EQ(NEMA_Image_photometric(nullptr, ima.get()), 1);
  Bytes want;
  for (size_t p = 0; p < 2 * n; ++p) {
    const unsigned char* s = &interleaved[3 * p];
    Bytes word = RGBA_Of(s[0], s[1], s[2]);
    want.insert(want.end(), word.begin(), word.end());
  }
  EXPECT_EQ(Pixels_Of(ima.get()), want);
  EXPECT_STREQ(ima->g2.pix_photometric, "ARGB");
  EXPECT_EQ(ima->g2.pix_photometric_code, PHOTO_ARGB);
  EXPECT_EQ(ima->g2.pix_plane, 4);
  EXPECT_EQ(ima->g2.pix_type, PIX_RGBA_8);
}

TEST_F(PhotometricTest, EveryFrameOfADcmtkFileIsConverted)
{
  // Both files hold two equal frames: the second must come out as the first, the 4 x 2 one (n
  // not a multiple of 3) too.
  for (const char* name : {"ybr9.dcm", "ybr8.dcm"}) {
    SCOPED_TRACE(name);
    Records records;
    records.list = Read_File_Header(Fixtures.Path(name));
    ASSERT_NE(records.first(), nullptr);
    Brin_Image* ima = records.first();
    ASSERT_EQ(NEMA_Read_Image(nullptr, ima), 1);
    Bytes got = Pixels_Of(ima);
    const size_t frame = static_cast<size_t>(ima->x) * ima->y * 4;
    ASSERT_EQ(got.size(), 2 * frame);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + frame), Bytes(got.begin() + frame, got.end()));
    EXPECT_EQ(got[3], 255);
    EXPECT_STREQ(ima->g2.pix_photometric, "ARGB");
  }
}

TEST_F(PhotometricTest, YCbCrOfOtherLayoutsIsNotConverted)
{
  const Bytes pixels(12, 100);
  struct Case {
    uint8_t planes;
    uint16_t store;
    const char* warning;
  };
  for (const Case& c : {Case{1, 8, "(pix_plane="}, Case{3, 16, "(pix_store="}}) {
    SCOPED_TRACE(c.warning);
    Captured_Clear();
    Record ima = New_Record("YBR_FULL", 2, 1, 1, c.planes, c.store, pixels.data(), pixels.size());
    EXPECT_EQ(NEMA_Image_photometric(nullptr, ima.get()), 0);
    EXPECT_EQ(Pixels_Of(ima.get()), pixels);
    EXPECT_TRUE(Said(c.warning));
  }
}

// An earlier form of this test had the read succeed with the samples as read, which the
// programs then showed as RGB: the read now fails after the model's warning.
TEST_F(PhotometricTest, UncompressedYBR422IsRefusedAfterTheWarning)
{
  Records records;
  records.list = Read_File_Header(Fixtures.Path("ybr422.dcm"));
  ASSERT_NE(records.first(), nullptr);
  Brin_Image* ima = records.first();
  NEMA_Image_Register();
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima), 0);
  EXPECT_TRUE(Said("problem in Photometric_YBR_FULL_422 conversion!"));
  EXPECT_STREQ(ima->g2.pix_photometric, "YBR_FULL_422");
  // The reader's samples are not left for a later call to take as an image.
  EXPECT_EQ(ima->data, nullptr);
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima), 0);
}

}  // namespace
