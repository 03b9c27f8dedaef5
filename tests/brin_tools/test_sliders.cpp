// The slider's arithmetic without a display: position table, thumb sizes, stepping and the
// thumb offset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools_sliders.h"

namespace {

struct Init_Case {
  const char* what;
  uint32_t style;
  int16_t w, h, border, thumb;
  int16_t thumb_after, count_after;
};

TEST(Sliders_Init, BuildsThePositionTableFromTheTrack)
{
  const Init_Case cases[] = {
      // (200 - 40) - 32 - 2 + 2 = 128 entries.
      {"vertical 20 x 200, border 1", TOOLS_VERTICAL, 20, 200, 1, 0, 16, 128},
      {"border 0 is raised to 1", TOOLS_VERTICAL, 20, 200, 0, 0, 16, 128},
      {"border 3", TOOLS_VERTICAL, 20, 200, 3, 0, 16, 124},
      {"horizontal reads its width", 0, 200, 20, 1, 0, 16, 128},
      // A thumb of 200 is cut to L/2 - S = 80, which leaves no track at all.
      {"thumb fills the track", TOOLS_VERTICAL, 20, 200, 1, 200, 80, 0},
      // L/2 - S = 10 < 16; (60 - 40) - 20 - 2 + 2 = 0: the table stays untouched.
      {"short slider", TOOLS_VERTICAL, 20, 60, 1, 0, 10, 0},
      // 4968 - 32 - 2 + 2 positions are more than the table holds.
      {"long slider", 0, 5000, 16, 1, 0, 16, SLIDERS_TABLE_SIZE},
  };
  for (const Init_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sliders s;
    s.style = c.style;
    s.w = c.w;
    s.h = c.h;
    s.border = c.border;
    s.thumb_half = c.thumb;
    s.first_end = 10;
    s.last_end = 137;
    s.Init(nullptr);
    EXPECT_EQ(c.thumb_after, s.thumb_half);
    EXPECT_EQ(c.count_after, s.table_count);
    EXPECT_GE(s.border, 1);
    if (c.count_after > 1) {
      EXPECT_FLOAT_EQ(10.0f, s.table[0]);
      // Accumulated in single precision, as the table always was: a long table drifts a little.
      EXPECT_NEAR(137.0f, s.table[c.count_after - 1], 1e-2);
      EXPECT_FLOAT_EQ(10.0f + 127.0f / (float)(c.count_after - 1), s.table[1]);
    } else {
      EXPECT_EQ(0.0f, s.table[0]);
    }
  }
}

TEST(Sliders_Init, DefaultsStepColourAndClampsTheValue)
{
  Sliders s;
  s.style = TOOLS_VERTICAL | TOOLS_DESCENDING;
  s.w = 20;
  s.h = 200;
  s.first_end = 40;
  s.last_end = 0;
  s.value = 55;
  s.Init(nullptr);
  EXPECT_EQ(1.0f, s.step);
  EXPECT_EQ(170, s.colour.R);
  EXPECT_EQ(170, s.colour.G);
  EXPECT_EQ(170, s.colour.B);
  EXPECT_EQ(40.0f, s.value);
  EXPECT_EQ(1, s.flags & TOOLS_FLAG_INITIALISED);
  // A descending table still runs from the first end at the low edge to the last end.
  EXPECT_EQ(40.0f, s.table[0]);
  EXPECT_NEAR(0.0f, s.table[s.table_count - 1], 1e-4);

  Sliders empty;
  empty.thumb_half = 3;
  empty.Init(nullptr);  // no rectangle: only the flag
  EXPECT_EQ(1, empty.flags);
  EXPECT_EQ(3, empty.thumb_half);
  EXPECT_EQ(0.0f, empty.step);
}

TEST(Sliders_Thumb, SizesTheThumbFromVisibleAndTotal)
{
  struct Case {
    int16_t w, h;
    float visible, total;
    int16_t expected;
  } cases[] = {
      {20, 200, 50, 100, 37},    // track 200 - 52 = 148, half of half of it
      {20, 200, 100, 100, 74},   // all visible: the whole track
      {20, 200, 500, 100, 74},
      {20, 200, -50, -100, 37},  // magnitudes
      {20, 200, 1, 100, 16},     // never below 16
      {20, 200, 0, 0, 74},       // an empty content fits
      {20, 52, 1, 100, 5},       // L = 2 x (S + 6): nothing changes
      {0, 200, 1, 100, 5},
  };
  for (const Case& c : cases) {
    Sliders s;
    s.style = TOOLS_VERTICAL;
    s.w = c.w;
    s.h = c.h;
    s.thumb_half = 5;
    s.Set_Thumb(c.visible, c.total);
    EXPECT_EQ(c.expected, s.thumb_half) << c.visible << " of " << c.total << " on " << c.h;
  }
}

TEST(Sliders_Scroll, StepsTowardAnEndAndStopsThere)
{
  struct Case {
    uint32_t style;
    float first, last, step, from;
    int32_t steps;
    float expected;
  } cases[] = {
      {TOOLS_DESCENDING, 40, 0, 1, 20, -1, 19},
      {TOOLS_DESCENDING, 40, 0, 1, 0, -1, 0},
      {TOOLS_DESCENDING, 40, 0, 1, 39, 1, 40},
      {TOOLS_DESCENDING, 40, 0, 1, 40, 1, 40},
      {TOOLS_DESCENDING, 40, 0, 1, 2, -3, 0},
      {0, 0, 100, 5, 50, 1, 45},
      {0, 0, 100, 5, 50, -2, 60},
      {0, 0, 100, 5, 3, 1, 0},
      {0, 0, 100, 5, 98, -1, 100},
      {TOOLS_INACTIVE, 0, 100, 5, 50, 1, 50},
  };
  for (const Case& c : cases) {
    Sliders s;
    s.style = TOOLS_VERTICAL | c.style;
    s.w = 20;
    s.h = 200;
    s.first_end = c.first;
    s.last_end = c.last;
    s.step = c.step;
    s.Init(nullptr);
    s.value = c.from;
    EXPECT_EQ(c.expected, s.Scroll(c.steps)) << c.from << " by " << c.steps;
    EXPECT_EQ(c.expected, s.value);
  }
  Sliders none;
  none.value = 7;
  EXPECT_EQ(0.0f, none.Scroll(1));  // no rectangle
}

TEST(Sliders_Thumb, OffsetRunsFromArrowToArrow)
{
  Sliders s;
  s.style = TOOLS_VERTICAL;
  s.w = 20;
  s.h = 200;
  s.border = 1;
  s.first_end = 0;
  s.last_end = 100;
  s.Init(nullptr);
  // f = 0: right after the low arrow; f = 1: right before the high one.
  EXPECT_EQ(20, s.Thumb_Offset());
  s.value = 100;
  EXPECT_EQ(200 - 32 - 2 - 20, s.Thumb_Offset());
  s.value = 50;
  EXPECT_EQ(83, s.Thumb_Offset());  // (200 - 32 - 2 - 40) x 0.5 + 20
  // Equal ends, as a content that just fits gives them, would divide 0 by 0: the thumb
  // stays after the low arrow (the original converted a NaN to an integer here).
  s.w = 3000;
  s.h = 16;
  s.style = 0;
  s.first_end = s.last_end = s.value = 0;
  s.Init(nullptr);
  EXPECT_EQ(16, s.Thumb_Offset());
  s.value = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(16, s.Thumb_Offset());
}

}  // namespace
