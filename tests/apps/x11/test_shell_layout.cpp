// Pane geometry, wheel steps and the trace level keys, in the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "NEMA_Read_IOD.h"
#include "conv_format.h"
#include "my_error_fct.h"
#include "tools_input.h"
#include "utility_string.h"
#include "env_setting.h"
#include "temp_dir.h"
#include "capture_hook.h"
#include "utility_message.h"
#include "../../../apps/halcyra/w_image.h"

namespace {

// Expected rectangles for one window of w by h, each as x, y, width, height. The three rows agree
// on one pattern with integer division: the image pane is a square of side w/4, the info pane
// starts at w/2, and the menu strip takes the bottom.
struct Geometry_Case {
  int w, h;
  Browser_Pane_Rect tree, list, image, info, menu;
};

// At 1000 x 700 the image side is 1000/4 = 250 and its top is 424, just where the list ends (1 +
// 423). Image and tree both stop at 674, which leaves one row free before the menu at 675.
const Geometry_Case Geometry_Cases[] = {
    {1000, 700, {1, 1, 248, 673}, {250, 1, 749, 423}, {250, 424, 250, 250}, {500, 424, 499, 250},
     {1, 675, 998, 24}},
    // (3*w)/4 is not 3*(w/4): 75 against 75, yet the list is one narrower than the rest.
    {101, 400, {1, 1, 23, 373}, {25, 1, 74, 348}, {25, 349, 25, 25}, {50, 349, 49, 25},
     {1, 375, 99, 24}},
    {102, 400, {1, 1, 23, 373}, {25, 1, 75, 348}, {25, 349, 25, 25}, {51, 349, 50, 25},
     {1, 375, 100, 24}},
};

// EXPECT rather than ASSERT, so a wrong pane reports all its sides and the panes after it are
// still compared.
void Expect_Rect(const Browser_Pane_Rect& got, const Browser_Pane_Rect& want, const char* pane)
{
  SCOPED_TRACE(pane);
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
}

TEST(Shell_Layout, PaneGeometry)
{
  for (const Geometry_Case& c : Geometry_Cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Expect_Rect(Browser_Pane_Geometry(PANE_TREE, c.w, c.h), c.tree, "TREE");
    Expect_Rect(Browser_Pane_Geometry(PANE_LIST, c.w, c.h), c.list, "LIST");
    Expect_Rect(Browser_Pane_Geometry(PANE_IMAGE, c.w, c.h), c.image, "IMAGE");
    Expect_Rect(Browser_Pane_Geometry(PANE_INFO, c.w, c.h), c.info, "INFO");
    Expect_Rect(Browser_Pane_Geometry(PANE_MENU, c.w, c.h), c.menu, "MENU");
  }
}

struct Wheel_Case {
  std::vector<int16_t> deltas;
  std::vector<int32_t> steps;  // per delta: 0 means no call
  int32_t left;                // what the accumulator keeps
};

// A step is 120 units and division truncates towards zero, so the remainder keeps the sign of the
// movement: 100 then 50 makes 150, one step with 30 left. The last row takes the lowest int16_t:
// -273 steps use -32760 and leave -8.
const Wheel_Case Wheel_Cases[] = {
    {{40, 40, 40}, {0, 0, 1}, 0},
    {{-240}, {-2}, 0},
    {{100, 50}, {0, 1}, 30},
    {{-100, -50}, {0, -1}, -30},
    {{119, -119}, {0, 0}, 0},
    {{120, 370}, {1, 3}, 10},
    {{-32768}, {-273}, -8},
};

TEST(Shell_Layout, WheelStepsKeepTheirRemainder)
{
  for (const Wheel_Case& c : Wheel_Cases) {
    // Starts at zero for each case but is carried across that case's deltas, since the steps
    // depend on what earlier deltas left behind.
    int32_t accumulator = 0;
    for (size_t i = 0; i < c.deltas.size(); i++) {
      SCOPED_TRACE("delta " + std::to_string(i));
      EXPECT_EQ(Browser_Wheel_Steps(&accumulator, c.deltas[i]), c.steps[i]);
    }
    EXPECT_EQ(accumulator, c.left);
  }
}


class Shell_Trace : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The trace header clears the trace file: keep it in this test's own scratch folder.
    snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", scratch.path().c_str());
    snprintf(Audit_Dir, sizeof Audit_Dir, "%s/", scratch.path().c_str());
    Capture_Start();
  }
  // Must stay declared before scratch_setting, whose initialiser reads its path: members are
  // constructed in order of declaration.
  Temp_Dir scratch;
  Env_Setting scratch_setting{"BRINDLECOR_SCRATCH", (scratch.path() + "/").c_str()};
};

TEST_F(Shell_Trace, DigitsSetLevelsClampedToFive)
{
  const struct {
    char key;
    int level;
  } cases[] = {{'7', 5}, {'3', 3}, {'5', 5}, {'9', 5}, {'0', 0}, {'1', 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.key));
    Captured_Clear();
    Trace_Level_Set(c.key);
    EXPECT_EQ(TRACE_MODE, c.level);
    // Guards Captured_Last. Only the last message is compared, because leaving level 0 writes the
    // banners as well.
    ASSERT_FALSE(Captured_Messages().empty());
    EXPECT_EQ(Captured_Last().level, MSG_REPORT);
    EXPECT_EQ(Captured_Last().text, "Trace level: " + std::to_string(c.level));
  }
}

TEST_F(Shell_Trace, FirstLevelWhileOffWritesTheBannersOnce)
{
  Trace_Level_Set('7');
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "---- Brindlecor Libraries: ----"));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, Tools_Version(nullptr)));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, DICOM_Version(nullptr)));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, Util_Version(nullptr)));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, Brin_Convert_Version(nullptr)));
  Captured_Clear();
  Trace_Level_Set('2');
  ASSERT_EQ(Captured_Messages().size(), 1u) << "a second level only reports itself";
  EXPECT_EQ(Captured_Texts()[0], "Trace level: 2");
}

}  // namespace
