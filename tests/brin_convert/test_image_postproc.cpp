// Fill settling, vendor repairs, dimension correction, mirror, flip and rotation.
#include <cmath>
#include <memory>

#include "conv_format.h"
#include "conv_image_coherence.h"
#include "conv_image_postproc.h"
#include "test_image_read_support.h"

using namespace pixel_test;

namespace {

using PostProc_Test = Pipeline_Test;

Record Ct_Record(uint8_t pix_type, const char* maker, const std::vector<int16_t>& values,
                 uint16_t x, uint16_t y)
{
  Record ima(New_Record({pix_type, 16, 16, 15, x, y}));
  ima->modality = BRIN_MODALITY('C', 'T');
  if (maker != nullptr)
    ima->g4.manufacturer = strdup(maker);
  Give_Pixels(ima.get(), values);
  return ima;
}

TEST_F(PostProc_Test, FillValuesSettle)
{
  struct Case {
    const char* what;
    uint8_t pix_type;
    int32_t fill;
    int16_t first;
    int32_t fill_after;
  } cases[] = {
      {"unsigned, default fill met", PIX_U16, -32769, static_cast<int16_t>(32769), 32769},
      {"unsigned, default fill not met", PIX_U16, -32769, 100, -32769},
      {"signed, 0x8000 met", PIX_S16, 0x8000, static_cast<int16_t>(0x8000), -32768},
      {"signed, 0x8000 not met", PIX_S16, 0x8000, 5, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    Record ima = Ct_Record(c.pix_type, nullptr, {c.first, 7, 9, 11}, 2, 2);
    ima->modality = 0;
    ima->g2.pix_fill = c.fill;
    EXPECT_EQ(Image_Image_PostProc(nullptr, ima.get()), 1);
    EXPECT_EQ(ima->g2.pix_fill, c.fill_after);
    EXPECT_TRUE(Said("--> change pix_fill to"));  // and the range is recomputed all the same
    EXPECT_GT(ima->g2.pix_max, ima->g2.pix_min);
  }
}

TEST_F(PostProc_Test, VendorRepairsOfCtFrames)
{
  struct Case {
    const char* what;
    const char* maker;
    const char* model;
    int32_t fill;
    std::vector<int16_t> in;
    std::vector<int16_t> out;
    int32_t fill_after;
  } cases[] = {
      {"GE fill from -1024", "GE MEDICAL", nullptr, 0, {-1024, 5, 6, 7}, {-1024, 5, 6, 7}, -1024},
      {"GE fill from -2000", "GE MEDICAL", nullptr, 0, {-2000, 5, 6, 7}, {-2000, 5, 6, 7}, -2000},
      {"GE fill otherwise", "GE MEDICAL", nullptr, 0, {17, 5, 6, 7}, {17, 5, 6, 7}, -32768},
      {"Toshiba fill", "TOSHIBA", nullptr, -32769, {-2048, 5, 6, 7}, {-2048, 5, 6, 7}, -2048},
      {"Yokogawa ProSpeed", "YOKOGAWA", "ProSpeed AI", -32769, {-1600, -1300, -1601, -1299},
       {-1500, -1500, -1601, -1299}, -32769},
      {"Yokogawa other model", "YOKOGAWA", "Other", -32769, {-1600, -1300, -1601, -1299},
       {-1600, -1300, -1601, -1299}, -32769},
      {"Elscint negatives to 0", "Elscint", nullptr, -32769, {-5, 3, -1, 4}, {0, 3, 0, 4},
       -32769},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record ima = Ct_Record(PIX_S16, c.maker, c.in, 2, 2);
    if (c.model != nullptr)
      ima->g4.model = strdup(c.model);
    ima->g2.pix_fill = c.fill;
    Image_Image_PostProc(nullptr, ima.get());
    EXPECT_EQ(Pixels_Of<int16_t>(ima.get()), c.out);
    EXPECT_EQ(ima->g2.pix_fill, c.fill_after);
  }
}

TEST_F(PostProc_Test, ToshibaRingAndGeMrFill)
{
  // 8 x 8, circle centre 3.5 and radius 3.5: bright values on the ring become fill, bright
  // values inside stay.
  std::vector<int16_t> values(64, 100);
  values[3 * 8 + 0] = 3000;  // (0, 3): distance 3.54 from the centre, on the ring
  values[3 * 8 + 3] = 3000;  // (3, 3): the middle
  values[3 * 8 + 1] = 2999;  // on the ring but not bright
  Record ima = Ct_Record(PIX_S16, "TOSHIBA", values, 8, 8);
  ima->format = FORMAT_DICOM_FILE;
  ima->g2.pix_fill = -1024;
  Image_Image_PostProc(nullptr, ima.get());
  std::vector<int16_t> out = Pixels_Of<int16_t>(ima.get());
  EXPECT_EQ(out[3 * 8 + 0], -1024);
  EXPECT_EQ(out[3 * 8 + 3], 3000);
  EXPECT_EQ(out[3 * 8 + 1], 2999);

  Record mr(New_Record({PIX_S16, 16, 16, 15, 2, 1}));
  mr->modality = BRIN_MODALITY('M', 'R');
  mr->g4.manufacturer = strdup("GE MEDICAL SYSTEMS");
  mr->g2.pix_fill = 0;
  Give_Pixels(mr.get(), std::vector<int16_t>{0, 40});
  Image_Image_PostProc(nullptr, mr.get());
  EXPECT_EQ(mr->g2.pix_fill, -32768);
  EXPECT_EQ(mr->g2.pix_min, 0);  // the zero is a pixel again
}

TEST_F(PostProc_Test, ElscintMinus1000ShiftsTheWindowOnly)
{
  Record ima = Ct_Record(PIX_S16, "Elscint", {-1000, -3, 5, 6}, 2, 2);
  ima->g2.window_center = 40;
  ima->g2.pix_offset = -1000.0f;
  Image_Image_PostProc(nullptr, ima.get());
  EXPECT_EQ(Pixels_Of<int16_t>(ima.get()), (std::vector<int16_t>{-1000, -3, 5, 6}));
  EXPECT_EQ(ima->g2.window_center, 1040);
  EXPECT_EQ(ima->g2.pix_offset, 0.0f);
}

TEST_F(PostProc_Test, GeOffsetVariantWithUniformCorners)
{
  // 6 x 6, corners 0: zeros outside the inscribed circle become -1024, zeros inside stay.
  std::vector<int16_t> values(36, 0);
  values[2 * 6 + 3] = 50;
  Record ima = Ct_Record(PIX_S16, "GE MEDICAL", values, 6, 6);
  ima->NEMA_transfert = 0x30;
  ima->g2.pix_fill = -32769;
  Image_Image_PostProc(nullptr, ima.get());
  std::vector<int16_t> out = Pixels_Of<int16_t>(ima.get());
  EXPECT_EQ(ima->g2.pix_fill, -1024);
  EXPECT_EQ(out[0], -1024);        // corner: outside
  EXPECT_EQ(out[2 * 6 + 2], 0);    // centre: inside
  EXPECT_EQ(out[2 * 6 + 3], 50);   // not zero: untouched
  EXPECT_EQ(out[0 * 6 + 2], -1024);  // (2, 0): 0.25 + 6.25 lies just outside 2.5^2
  EXPECT_EQ(out[1 * 6 + 2], 0);      // (2, 1): 0.25 + 2.25 lies inside
}

TEST_F(PostProc_Test, GeOffsetVariantWithoutUniformCornersLoses16384)
{
  Record ima = Ct_Record(PIX_S16, "GE MEDICAL", {16384, 16400, 16385, 17000}, 2, 2);
  ima->NEMA_transfert = 0x30;
  ima->g2.pix_fill = -32769;
  Image_Image_PostProc(nullptr, ima.get());
  EXPECT_EQ(Pixels_Of<int16_t>(ima.get()), (std::vector<int16_t>{0, 16, 1, 616}));
}

TEST_F(PostProc_Test, VendorRepairsLeaveOtherKindsAlone)
{
  // An 8-bit grey CT of one pixel: no 16-bit frame to repair, and nothing read past the buffer.
  Record ima(New_Record({PIX_U8, 8, 8, 7, 1, 1}));
  ima->modality = BRIN_MODALITY('C', 'T');
  ima->g4.manufacturer = strdup("YOKOGAWA");
  ima->g4.model = strdup("PROSPEED");
  ima->g2.pix_fill = 0;
  Give_Pixels(ima.get(), std::vector<uint8_t>{0xC0});
  EXPECT_EQ(Image_Image_PostProc(nullptr, ima.get()), 1);
  EXPECT_EQ(Pixels_Of<uint8_t>(ima.get()), std::vector<uint8_t>{0xC0});
}

TEST_F(PostProc_Test, MirrorFlipAndRotate)
{
  // 3 x 2:  1 2 3 / 4 5 6
  struct Case {
    const char* what;
    uint32_t flags;
    uint16_t x, y;
    std::vector<int16_t> out;
  } cases[] = {
      {"mirror", FLAG_MIRROR, 3, 2, {3, 2, 1, 6, 5, 4}},
      {"flip", FLAG_FLIP, 3, 2, {4, 5, 6, 1, 2, 3}},
      {"rotate", FLAG_ROTATE, 2, 3, {4, 1, 5, 2, 6, 3}},
      {"all three", FLAG_MIRROR | FLAG_FLIP | FLAG_ROTATE, 2, 3, {3, 6, 2, 5, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record ima(New_Record({PIX_S16, 16, 16, 15, 3, 2}));
    ima->flags = c.flags;
    Give_Pixels(ima.get(), std::vector<int16_t>{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Image_Image_PostProc(nullptr, ima.get()), 1);
    EXPECT_EQ(ima->x, c.x);
    EXPECT_EQ(ima->y, c.y);
    EXPECT_EQ(Pixels_Of<int16_t>(ima.get()), c.out);
    EXPECT_EQ(ima->flags, c.flags);  // kept for the next read
  }
}

TEST_F(PostProc_Test, FlipOfEveryFrameAndOfAKindWithoutLayout)
{
  Record ima(New_Record({PIX_U8, 8, 8, 7, 2, 1, 2, 1}));
  uint32_t flags = FLAG_MIRROR;
  size_t size = 4;
  void* buffer = malloc(4);
  memcpy(buffer, "\x01\x02\x03\x04", 4);
  buffer = Image_Image_Flip(ima.get(), buffer, &size, &flags);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(memcmp(buffer, "\x02\x01\x04\x03", 4), 0);

  ima->g2.pix_type = 0;  // no element size: the pixels stay as they are
  buffer = Image_Image_Flip(ima.get(), buffer, &size, &flags);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(memcmp(buffer, "\x02\x01\x04\x03", 4), 0);
  free(buffer);

  // A buffer shorter than the frames is refused, not read past.
  ima->g2.pix_type = PIX_U16;
  size = 6;
  buffer = malloc(6);
  EXPECT_EQ(Image_Image_Flip(ima.get(), buffer, &size, &flags), nullptr);
}

// Rows of 4 that repeat every 4 pixels: stated as 8 x 2 or 2 x 8 the rows disagree.
std::vector<int16_t> Striped(uint16_t x, uint16_t y)
{
  std::vector<int16_t> values(static_cast<size_t>(x) * y);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<int16_t>((i % 4) * 100);
  return values;
}

TEST_F(PostProc_Test, LineJumpRatios)
{
  Record ima(New_Record({PIX_S16, 16, 16, 15, 4, 9}));
  Give_Pixels(ima.get(), Striped(4, 9));
  EXPECT_FLOAT_EQ(Image_Image_Line_Jump_Ratio(nullptr, 1.0f, ima.get()), 0.0f);
  // Odd row count with factor 2 and odd column count with factor 0.5: only whole blocks.
  float doubled = Image_Image_Line_Jump_Ratio(nullptr, 2.0f, ima.get());
  EXPECT_FLOAT_EQ(doubled, 0.0f);
  Record odd(New_Record({PIX_S16, 16, 16, 15, 5, 3}));
  Give_Pixels(odd.get(), Striped(5, 3));
  EXPECT_TRUE(std::isnan(Image_Image_Line_Jump_Ratio(nullptr, 2.0f, odd.get())));  // no block
  EXPECT_FALSE(std::isnan(Image_Image_Line_Jump_Ratio(nullptr, 0.5f, odd.get())));
}

TEST_F(PostProc_Test, DimensionsOfThe0x20VariantAreCorrected)
{
  // Truly 4 columns whose rows change every second row, stated as 8 x 6: adjacent true rows
  // agree half the time, rows two or four apart never, so half the row length lines up best.
  Msg_Level_Warning = MSG_WARNING;  // silent unless asked for
  Record ima(New_Record({PIX_S16, 16, 16, 15, 8, 6}));
  ima->NEMA_transfert = 0x20;
  std::vector<int16_t> values(48);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<int16_t>((i % 4) * 100 + 20 * (i / 8));
  Give_Pixels(ima.get(), values);
  Image_Image_PostProc(nullptr, ima.get());
  EXPECT_EQ(ima->x, 4);
  EXPECT_EQ(ima->y, 12);
  EXPECT_TRUE(Said("Correcting dimensions for better coherence!"));

  // Fewer than three blocks of rows: no measure, no correction.
  Record small(New_Record({PIX_S16, 16, 16, 15, 4, 2}));
  small->NEMA_transfert = 0x20;
  Give_Pixels(small.get(), Striped(4, 2));
  Image_Image_PostProc(nullptr, small.get());
  EXPECT_EQ(small->x, 4);
  EXPECT_EQ(small->y, 2);
}

}  // namespace
