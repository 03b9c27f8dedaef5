// The limits every pixel reader checks a header's sizes against: the size of an image, the zero
// padding that may stand in for missing pixels, and what a coded input can fill.
#include <gtest/gtest.h>

#include <cstdlib>

#include "capture_hook.h"
#include "conv_image_bounds.h"

namespace {

class ImageBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { Capture_Start(); }
};

TEST_F(ImageBoundsTest, AnImageBeyondTwoGibibytesIsRefused)
{
  EXPECT_EQ(Image_Size_Allowed(nullptr, IMAGE_MAX_BYTES), 1);
  EXPECT_TRUE(Captured_Messages().empty());
  EXPECT_EQ(Image_Size_Allowed(nullptr, IMAGE_MAX_BYTES + 1), 0);
  EXPECT_TRUE(Captured_Holds("Image too large to be read: (\x01" "2147483649\x02 bytes)"));
  EXPECT_EQ(Captured_Messages().back().level, Msg_Level_Error);
}

TEST_F(ImageBoundsTest, ALoweredLimitHoldsUntilItIsRestored)
{
  Image_Set_Max_Bytes(1000);
  EXPECT_EQ(Image_Max_Bytes(), 1000u);
  EXPECT_EQ(Image_Size_Allowed(nullptr, 1001), 0);
  EXPECT_EQ(Image_Output_Allowed(nullptr, 1001, 0, 1), 0);
  Image_Set_Max_Bytes(0);
  EXPECT_EQ(Image_Max_Bytes(), IMAGE_MAX_BYTES);
  Image_Set_Max_Bytes(IMAGE_MAX_BYTES * 4);
  EXPECT_EQ(Image_Max_Bytes(), IMAGE_MAX_BYTES);
}

TEST_F(ImageBoundsTest, PaddingIsBoundBySixteenTimesTheFile)
{
  const uint64_t limit = 16 * (1000 + 65536);
  EXPECT_EQ(Image_Padding_Allowed(nullptr, 1000, 10, 10 + limit), 1);
  EXPECT_EQ(Image_Padding_Allowed(nullptr, 1000, 20, 10), 1);
  EXPECT_TRUE(Captured_Messages().empty());
  EXPECT_EQ(Image_Padding_Allowed(nullptr, 1000, 10, 11 + limit), 0);
  EXPECT_TRUE(Captured_Holds("End of File while reading: (\x01" "10\x02 /vs/ \x01" "1064587\x02)"));
}

// An input that cannot fill the output is still decoded while the rest is no more than the
// padding a file of its size may have.
TEST_F(ImageBoundsTest, AnOutputItsInputCannotFillIsRefused)
{
  const uint64_t big = 64 << 20;
  EXPECT_EQ(Image_Output_Allowed(nullptr, big, 100, 100), 1);
  EXPECT_EQ(Image_Output_Allowed(nullptr, 16 * (100 + 65536), 101, 100), 1);
  EXPECT_TRUE(Captured_Messages().empty());
  EXPECT_EQ(Image_Output_Allowed(nullptr, big, 101, 100), 0);
  EXPECT_TRUE(Captured_Holds("Image too large to be read: (\x01" "67108864\x02 bytes)"));
}

// The allocation step of the decoders: the same bound, then a zeroed buffer of either kind.
TEST_F(ImageBoundsTest, AnOutputBufferIsGrantedOnlyWithinTheInputBound)
{
  for (Image_Buffer_Kind kind : {IMAGE_BUFFER_PLAIN, IMAGE_BUFFER_LARGE}) {
    SCOPED_TRACE(kind);
    Captured_Clear();
    unsigned char* granted =
        static_cast<unsigned char*>(Image_Output_Buffer(nullptr, 3, 1000, 100, 100, "out", kind));
    ASSERT_NE(granted, nullptr);
    EXPECT_EQ(granted[0] | granted[2999], 0);
    free(granted);
    EXPECT_TRUE(Captured_Messages().empty());
    EXPECT_EQ(Image_Output_Buffer(nullptr, 64, 1 << 20, 101, 100, "out", kind), nullptr);
    EXPECT_TRUE(Captured_Holds("Image too large to be read: (\x01" "67108864\x02 bytes)"));
    // Counts whose product passes 64 bits saturate, and are refused as too large.
    EXPECT_EQ(Image_Output_Buffer(nullptr, UINT64_MAX / 2, 4, 0, 0, "out", kind), nullptr);
  }
}

TEST_F(ImageBoundsTest, LeastBytesRoundUpAndSaturate)
{
  EXPECT_EQ(Image_Least_Bytes(0, 2), 0u);
  EXPECT_EQ(Image_Least_Bytes(4, 2), 1u);
  EXPECT_EQ(Image_Least_Bytes(5, 2), 2u);
  EXPECT_EQ(Image_Least_Bytes(3, 16), 6u);
  EXPECT_EQ(Image_Least_Bytes(UINT64_MAX / 2, 16), UINT64_MAX);
}

}  // namespace
