// The base widget without a display: shaded faces, colour records, labels and the warning of a
// widget used before its Init.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "tools.h"
#include "utility_message.h"

namespace {

struct Pixel {
  int blue, green, red, opacity;
};

Pixel Face_At(const uint8_t* face, int w, int row, int col)
{
  const uint8_t* p = face + ((size_t)row * (size_t)w + (size_t)col) * 4;
  return Pixel{p[0], p[1], p[2], p[3]};
}

TEST(Tools_Face, ShadingRunsFromTheTopLeftToTheBottomRight)
{
  // A 22 x 22 face with border 3: ww = hh = 16, fx = fy = 6.25. The top-left inner pixel is
  // shifted by -100, the bottom-right one by trunc(93.75 - 50 + 93.75 - 50) = 87; components
  // are clamped to the scale before the shift and after it.
  struct Case {
    int16_t w, h, border;
    Tools_Color colour;
    int row, col;
    Pixel expected;
  } cases[] = {
      {22, 22, 3, {100, 150, 200, 7}, 3, 3, {100, 50, 0, 7}},
      {22, 22, 3, {100, 150, 200, 7}, 18, 18, {255, 237, 187, 7}},
      {22, 22, -3, {100, 150, 200, 7}, 18, 18, {255, 237, 187, 7}},
      {22, 22, 0, {100, 150, 200, 7}, 3, 10, {144, 94, 44, 7}},  // 7 x 6.25 - 100 = -56.25
      {22, 22, 3, {300, -20, 128, 300}, 3, 3, {28, 0, 155, 255}},
      {22, 22, 3, {300, -20, 128, 300}, 18, 18, {215, 87, 255, 255}},
      {22, 10, 3, {170, 170, 170, 0}, 6, 18, {238, 238, 238, 0}},  // fy = 25: 43.75 + 75 - 50 = 68.75
      {22, 10, 2, {170, 170, 170, 0}, 2, 2, {70, 70, 70, 0}},
  };
  for (const Case& c : cases) {
    Tools widget;
    widget.w = c.w;
    widget.h = c.h;
    widget.border = c.border;
    uint8_t* face = widget.Make_Face(c.colour);
    ASSERT_NE(face, nullptr);
    const Pixel p = Face_At(face, c.w, c.row, c.col);
    EXPECT_EQ(p.blue, c.expected.blue) << c.w << "x" << c.h << " b" << c.border << " at " << c.row << "," << c.col;
    EXPECT_EQ(p.green, c.expected.green);
    EXPECT_EQ(p.red, c.expected.red);
    EXPECT_EQ(p.opacity, c.expected.opacity);
    free(face);
  }
}

TEST(Tools_Face, WidgetsWithoutAnInnerPartGetAnUnwrittenImage)
{
  // 1 x 1 with border 3, and an empty widget taken as 1 x 1: the image is allocated and
  // nothing is written (the sanitizer sees any write outside it).
  for (int16_t size : {1, 6, 0, -4}) {
    Tools widget;
    widget.w = size;
    widget.h = size;
    widget.border = 3;
    uint8_t* face = widget.Make_Face(Tools_Color{170, 170, 170, 0});
    EXPECT_NE(face, nullptr) << size;
    free(face);
  }
}

TEST(Tools_Colour, CopyAndDifferenceWrapAt16Bits)
{
  const Tools_Color a{-32768, 10, 300, 0}, b{1, 20, 40, -1};
  const Tools_Color d = Tools_Color_Sub(a, b);
  EXPECT_EQ(d.R, 32767);
  EXPECT_EQ(d.G, -10);
  EXPECT_EQ(d.B, 260);
  EXPECT_EQ(d.A, 1);
  Tools_Color copy{0, 0, 0, 0};
  Tools_Color_Copy(&copy, &a);
  EXPECT_EQ(memcmp(&copy, &a, sizeof a), 0);
}

TEST(Tools_Name, FormattedReplacedCutAndDropped)
{
  Tools widget;
  EXPECT_EQ(widget.Set_Name("Read %s", "Files"), 1);
  EXPECT_STREQ(widget.name, "Read Files");
  EXPECT_EQ(widget.flags, TOOLS_FLAG_NAME_OWNED);
  EXPECT_EQ(widget.Set_Name("%d", 42), 1);  // the old name is freed (the sanitizer checks)
  EXPECT_STREQ(widget.name, "42");
  const std::string long_label(3000, 'x');
  EXPECT_EQ(widget.Set_Name("%s", long_label.c_str()), 1);
  EXPECT_EQ(strlen(widget.name), 1023u) << "cut to the formatting buffer";
  EXPECT_EQ(widget.Set_Name(nullptr), 0);
  EXPECT_EQ(widget.name, nullptr);
  EXPECT_EQ(widget.flags, 0);

  // On a zeroed widget NULL leaves the name alone: it is not the widget's.
  Tools plain;
  char label[] = "owner's";
  plain.name = label;
  EXPECT_EQ(plain.Set_Name(nullptr), 0);
  EXPECT_EQ(plain.name, label);
  plain.name = nullptr;
}

class Tools_Warning : public ::testing::Test {
 protected:
  void SetUp() override
  {
    TRACE_MODE = 1;
    Capture_Start();
  }
};

TEST_F(Tools_Warning, AWidgetUsedBeforeItsInitWarnsOnceAndCarriesOn)
{
  struct Case {
    const char* operation;
    std::function<void(Box&, Button&)> call;
  } cases[] = {
      {"Box::Draw", [](Box& b, Button&) { b.Draw(); }},
      {"Box::Select", [](Box& b, Button&) { EXPECT_EQ(b.Select(TOOLS_EVENT_PROBE), 0); }},
      {"Button::Draw", [](Box&, Button& b) { b.Draw(); }},
      {"Button::Select", [](Box&, Button& b) { EXPECT_EQ(b.Select(TOOLS_EVENT_UP), 0); }},
      {"Button::Adjust", [](Box&, Button& b) { b.Adjust(); }},
      {"Tools::Clear", [](Box& b, Button&) { b.Clear(); }},
  };
  for (const Case& c : cases) {
    Captured_Clear();
    Box box;
    Button button;
    box.name = const_cast<char*>("frame");
    button.name = const_cast<char*>("frame");
    c.call(box, button);
    c.call(box, button);
    const std::vector<std::string> expected = {"11:Tools: WARNING ! ", "11:   you must call *_Init() first",
                                               std::string("11:   type: ") + c.operation + "   name: frame\n"};
    EXPECT_EQ(Captured_Lines(), expected) << c.operation;
    EXPECT_EQ(box.flags | button.flags, TOOLS_FLAG_WARNED);
    box.name = nullptr;
    button.name = nullptr;
  }
}

TEST_F(Tools_Warning, ANameSetBeforeInitCountsAsBadData)
{
  Box box;
  ASSERT_EQ(box.Set_Name("Files"), 1);
  char* name = box.name;
  box.Draw();
  ASSERT_EQ(Captured_Lines().size(), 3u);
  EXPECT_EQ(Captured_Lines()[1], "11:   bad data in device's structure");
  EXPECT_EQ(Captured_Lines()[2], "11:   type: Box::Draw   name: Files\n");
  EXPECT_EQ(box.flags, TOOLS_FLAG_WARNED) << "the name-owned bit is lost";
  free(name);  // no longer the widget's to free
  box.name = nullptr;

  // An initialised widget, even an empty one, never warns; nor does Draw_Normal.
  Captured_Clear();
  Button button;
  button.Draw_Normal();
  button.Init(nullptr);
  button.Draw();
  button.Adjust();
  EXPECT_EQ(button.Select(TOOLS_EVENT_PROBE), 0) << "an empty button is never under the mouse";
  EXPECT_TRUE(Captured_Lines().empty());
  EXPECT_EQ(button.flags, TOOLS_FLAG_INITIALISED);
}

}  // namespace
