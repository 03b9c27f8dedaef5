// The base widget's drawing operations on a real window: frames, faces, images, labels, arrows,
// lamps and fonts, read back from the pixels.
#include <cstdlib>
#include <cstring>

#include "test_tools_window.h"
#include "tools.h"

namespace {

// Calls a widget's drawing operations one at a time on a freshly opened window and checks the
// result by reading pixels back in logical coordinates, where y grows upwards. The tests repaint
// the window before most operations, because the probes and whole-window counts rely on a known
// background. The label tests build on the same window and add a font and a search for the extent
// of the ink. The font test stands apart: it needs no window and reads the metrics of the created
// fonts from a screen device context.
class Tools_Draw : public Widget_Window {
 protected:
  void SetUp() override
  {
    // The base must run first: it opens the window whose handle the widget is given next.
    Widget_Window::SetUp();
    widget.window = window;
    // The frame shades are derived from this grey: the first sunken ring is 170 + 26 = 196 at the
    // bottom right and 170 - 66 = 104 at the top left.
    widget.colour = {170, 170, 170, 0};
  }
  Tools widget;
};

TEST_F(Tools_Draw, FrameRingsAreShadedAsSunkenOrRaised)
{
  // Depth 3: sunken steps of 26 (light +26/+52/+78 bottom-right, dark -66/-92/-118 top-left);
  // raised -80/-54/-28 bottom-right and +80/+54/+28 top-left.
  struct Case {
    int16_t sunken;
    int bottom_right[3], top_left[3];
  } cases[] = {{1, {196, 222, 248}, {104, 78, 52}}, {0, {90, 116, 142}, {250, 224, 198}}};
  const int l = 20, r = 80, bo = 20, t = 60;
  for (const Case& c : cases) {
    Paint(WHITE);
    widget.Draw_Frame(1, c.sunken, 3, l, r, bo, t);
    // Ring k lies k pixels inside the black outline, so with the left edge at 20 the rings stand
    // in columns 21, 22 and 23.
    for (int k = 1; k <= 3; k++) {
      SCOPED_TRACE(testing::Message() << "sunken " << c.sunken << " ring " << k);
      EXPECT_EQ(At(50, bo + k), Grey(c.bottom_right[k - 1])) << "bottom";
      EXPECT_EQ(At(r - k, 40), Grey(c.bottom_right[k - 1])) << "right";
      EXPECT_EQ(At(l + k, 40), Grey(c.top_left[k - 1])) << "left";
      EXPECT_EQ(At(50, t - k), Grey(c.top_left[k - 1])) << "top";
      // The two corners where a light and a dark edge meet both take the top-left shade. This
      // fixes which edge owns the shared pixel.
      EXPECT_EQ(At(l + k, bo + k), Grey(c.top_left[k - 1])) << "the left edge starts on the bottom-left corner";
      EXPECT_EQ(At(r - k, t - k), Grey(c.top_left[k - 1])) << "the top edge reaches the top-right corner";
    }
    for (POINT p : {POINT{l, 40}, POINT{r, 40}, POINT{50, bo}, POINT{50, t}, POINT{l, t}, POINT{r, bo}})
      EXPECT_EQ(At(p.x, p.y), BLACK) << "outline " << p.x << "," << p.y;
    EXPECT_EQ(At(50, 40), WHITE) << "the inside is left alone";
  }
}

// The outline and the rings are independent. The no-outline bit wins over the other bits of the
// word, 0x200 gives an outline just as 1 does, and a depth of zero or less leaves out the rings
// but keeps the outline.
TEST_F(Tools_Draw, FrameOutlineWordAndDepth)
{
  struct Case {
    uint32_t outline;
    int16_t depth;
    bool black, rings;
  } cases[] = {{0, 3, false, true}, {TOOLS_NO_OUTLINE | 1, 3, false, true}, {0x200, 0, true, false},
               {1, -2, true, false}};
  for (const Case& c : cases) {
    Paint(WHITE);
    widget.Draw_Frame(c.outline, 1, c.depth, 20, 80, 20, 60);
    EXPECT_EQ(At(20, 40) == BLACK, c.black) << std::hex << c.outline;
    EXPECT_EQ(At(21, 40) != WHITE, c.rings) << std::hex << c.outline;
  }
  // Components leave the scale and are clamped when packed, without wrapping.
  Paint(WHITE);
  // Sums in 16 bits would wrap here: 32760 + 26 would turn negative and pack as 0 instead of 255,
  // and -32760 - 66 would turn positive and pack as 255 instead of 0. Blue stays close to the
  // scale: 250 + 26 is cut to 255, while 250 - 66 gives 184.
  widget.colour = {32760, -32760, 250, 0};
  widget.Draw_Frame(0, 1, 3, 20, 80, 20, 60);
  EXPECT_EQ(At(50, 21), RGB(255, 0, 255));
  EXPECT_EQ(At(50, 59), RGB(255, 0, 184));
}

TEST_F(Tools_Draw, FaceIsFilledOrBlittedInsideItsBorder)
{
  // A plain face fills [l + b, r - b] x [bo + b, t - b]; hover uses 230, 100, 100.
  const int l = 20, r = 60, bo = 20, t = 50, b = 4;
  widget.Draw_Face(0, nullptr, 0, b, l, r, bo, t);
  // Both ends of the range are filled, hence the + 1: 33 columns by 23 rows.
  EXPECT_EQ(Count(Grey(170)), (r - l - 2 * b + 1) * (t - bo - 2 * b + 1));
  EXPECT_EQ(At(l + b, bo + b), Grey(170));
  EXPECT_EQ(At(r - b, t - b), Grey(170));
  widget.Draw_Face(1, nullptr, 0, b, l, r, bo, t);
  EXPECT_EQ(At(l + b, t - b), RGB(230, 100, 100));
  Paint(WHITE);
  widget.Draw_Face(1, nullptr, TOOLS_FLAT, b, l, r, bo, t);
  EXPECT_EQ(Count(WHITE), w * h) << "a flat face draws nothing";

  // An image of the widget's size: its inner part from row and column b lands inside the
  // border, the image's pixel (row, column) carrying green = row * 20, blue = column * 10.
  widget.w = 12;
  widget.h = 10;
  std::vector<uint8_t> image((size_t)widget.w * widget.h * 4);
  for (int row = 0; row < widget.h; row++)
    for (int col = 0; col < widget.w; col++) {
      // Rows are stored from the top down, with blue first in each pixel. The fourth byte stays 0,
      // yet the full colours are expected below, so a face ignores the opacity.
      uint8_t* p = &image[((size_t)row * widget.w + col) * 4];
      p[0] = (uint8_t)(col * 10);
      p[1] = (uint8_t)(row * 20);
      p[2] = 7;
    }
  const int fb = 3, fl = 100, fbo = 20, fr = fl + widget.w, ft = fbo + widget.h;
  widget.Draw_Face(0, image.data(), 0, fb, fl, fr, fbo, ft);
  // Logical y runs against the image rows: the top-left probe (103, 27) shows row 3, column 3, and
  // the bottom-right probe (109, 23) shows row 7, column 9.
  EXPECT_EQ(At(fl + fb, ft - fb), RGB(7, fb * 20, fb * 10)) << "top-left: row b, column b";
  EXPECT_EQ(At(fr - fb, fbo + fb), RGB(7, (widget.h - fb) * 20, (widget.w - fb) * 10));
  // The flat face above left the window white, so these two pixels just outside the inner part
  // show whether the image spills into the border.
  EXPECT_EQ(At(fl + fb - 1, fbo + fb), WHITE);
  EXPECT_EQ(At(fl + fb, ft - fb + 1), WHITE);
}

TEST_F(Tools_Draw, ImageIsBlendedOverTheBackgroundByItsOpacity)
{
  // Pixels: opacity 0 over 170 gives 169; opacity 255 keeps 200 as 199; without a
  // background the stored colours are drawn whatever the opacity.
  const uint8_t image[3 * 4] = {50, 50, 50, 0, 200, 200, 200, 255, 10, 20, 30, 128};
  const COLORREF background = 0x00AAAAAA;
  Draw_Begin(window, nullptr);
  draw_image(image, 10, 10, 0, 0, 3, 1, 3, 1, background);
  // A background of 0 means no background, not black: blending over black would turn the first
  // pixel to 0 instead of keeping its 50.
  draw_image(image, 10, 20, 0, 0, 3, 1, 3, 1, 0);
  draw_image(image, 10, 30, 0, 0, 3, 1, 0, 1, background);  // no image: nothing
  Draw_End();
  EXPECT_EQ(At(10, 10), Grey(169));
  EXPECT_EQ(At(11, 10), Grey(199));
  // The weights add up to 255 but the sum is shifted by 8, so results come out slightly low: 170 *
  // 255 >> 8 is 169, and red here is (3840 + 21590) >> 8 = 99.
  EXPECT_EQ(At(12, 10), RGB((30 * 128 + 170 * 127) >> 8, (20 * 128 + 170 * 127) >> 8, (10 * 128 + 170 * 127) >> 8));
  EXPECT_EQ(At(10, 20), Grey(50));
  EXPECT_EQ(At(12, 20), RGB(30, 20, 10));
  EXPECT_EQ(At(10, 30), WHITE);
}

// Columns and rows of the pixels of one colour inside a rectangle: the ink's extent.
struct Extent {
  // Starts inside out, so the first matching pixel sets all four sides. If no ink is found, right
  // stays below left and the width checks fail.
  int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
};

class Tools_Label : public Tools_Draw {
 protected:
  Extent Ink(COLORREF colour)
  {
    Extent e;
    // One snapshot serves the whole scan, since each Backing call copies the entire window. The
    // colour must match exactly, so blended edge pixels do not count as ink.
    std::vector<COLORREF> all = Backing();
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (all[(size_t)(h - 1 - y) * (size_t)w + (size_t)x] == colour) {
          e.left = std::min(e.left, x);
          e.right = std::max(e.right, x);
          e.bottom = std::min(e.bottom, y);
          e.top = std::max(e.top, y);
        }
    return e;
  }
  void SetUp() override
  {
    Tools_Draw::SetUp();
    font = Y_Create_Font(window, "Arial", nullptr, nullptr, 10);
    ASSERT_NE(font, nullptr);
  }
  void TearDown() override
  {
    // The font goes before the base teardown, which destroys the window passed here.
    Y_Delete_Font(window, font);
    Tools_Draw::TearDown();
  }
  HFONT font = nullptr;
};

TEST_F(Tools_Label, ColourFollowsTheOutlinedAndWhiteBits)
{
  struct Case {
    uint32_t style;
    COLORREF ink;
  } cases[] = {{0, BLACK}, {TOOLS_WHITE_LABEL, WHITE}, {TOOLS_OUTLINED | TOOLS_WHITE_LABEL, 0xE64040}};
  for (const Case& c : cases) {
    // Grey rather than white, so that the white label can be told from its background. In the last
    // case the outlined colour wins over the white bit.
    Paint(Grey(170));
    widget.Draw_Label(font, "Read", c.style, 20, 20, 100, 30, 3);
    const Extent e = Ink(c.ink);
    EXPECT_GT(e.right, e.left) << std::hex << c.style;
    // The box spans 20..120 by 20..50. With a border of 3 the ink must keep 6 pixels from the
    // sides and 3 from the bottom and top.
    EXPECT_TRUE(e.left >= 26 && e.right <= 114 && e.bottom >= 23 && e.top <= 47) << std::hex << c.style;
  }
  Paint(WHITE);
  widget.Draw_Label(font, "", 0, 20, 20, 100, 30, 3);
  widget.Draw_Label(font, nullptr, 0, 20, 20, 100, 30, 3);
  EXPECT_EQ(Count(WHITE), w * h);
}

TEST_F(Tools_Label, PlacementInsideTheMarginsAndTheAmpersandShown)
{
  // Box 20..220 x 20..80, border 0 so b = 1 and the margin is 6.
  const int x = 20, y = 20, lw = 200, lh = 60;
  Draw_Begin(window, nullptr);
  // If the ampersand were taken as a prefix mark, the label would come out only as wide as AB; the
  // two widths tell the cases apart.
  const int32_t text_w = Draw_Text_Width(font, "A&B"), plain_w = Draw_Text_Width(font, "AB");
  Draw_End();
  struct Case {
    uint32_t style;
    bool left, right, top, bottom;
  } cases[] = {{TOOLS_LABEL_LEFT | TOOLS_LABEL_TOP, true, false, true, false},
               {TOOLS_LABEL_RIGHT | TOOLS_LABEL_BOTTOM, false, true, false, true},
               {0, false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.style);
    Paint(WHITE);
    widget.Draw_Label(font, "A&B", c.style, x, y, lw, lh, 0);
    const Extent e = Ink(BLACK);
    EXPECT_GE(e.right - e.left + 1, text_w - 3) << "A&B drawn with its ampersand, wider than AB";
    EXPECT_GT(e.right - e.left + 1, plain_w + 3);
    if (c.left) {
      EXPECT_TRUE(e.left >= x + 6 && e.left <= x + 8) << e.left;
    }
    if (c.right) {
      EXPECT_TRUE(e.right <= x + lw - 6 && e.right >= x + lw - 9) << e.right;
    }
    if (!c.left && !c.right) {
      // Compares the sum of both ends with twice the centre to avoid halving: 2 * 20 + 200 = 240,
      // so a difference of 3 is a shift of 1.5 pixels.
      EXPECT_LE(std::abs((e.left + e.right) - (2 * x + lw)), 3) << "centred";
    }
    if (c.top) {
      EXPECT_TRUE(e.top <= y + lh - 1 && e.top >= y + lh - 6) << e.top;
    }
    if (c.bottom) {
      EXPECT_TRUE(e.bottom >= y + 2 && e.bottom <= y + 7) << e.bottom;
    }
    if (!c.top && !c.bottom) {
      EXPECT_LE(std::abs((e.bottom + e.top) - (2 * y + lh)), 4) << "middle";
    }
  }
}

TEST_F(Tools_Label, VerticalLabelStandsOneCharacterPerLine)
{
  Paint(WHITE);
  widget.Draw_Label(font, "HHH", TOOLS_VERTICAL, 20, 10, 30, 140, 3);
  const Extent e = Ink(BLACK);
  Draw_Begin(window, nullptr);
  const int32_t line = Draw_Text_Height(font), one = Draw_Text_Width(font, "H");
  Draw_End();
  EXPECT_LE(e.right - e.left + 1, one + 1) << "one character wide";
  // From the first letter's foot to the third's is two line heights. The letter's own height comes
  // on top, so the bound holds without knowing it.
  EXPECT_GE(e.top - e.bottom + 1, 2 * line) << "three lines high";
  EXPECT_LE(std::abs((e.bottom + e.top) - (2 * 10 + 140)), line) << "centred on the middle";
}

// Kinds 0 to 3 point left, right, down and up. The base lies s from the end pointed at: 20 + 24 =
// 44 for kind 0 and 120 - 24 = 96 for kind 1. Only kind 0 has a dark base bevel.
TEST_F(Tools_Draw, ArrowsAreShadedTrianglesAtTheirEnd)
{
  // k = 4, s = 24: a grey inner triangle, three bevels of light grey (L) or black (D).
  const COLORREF G = 0x6E6E6E, L = 0xD8D8D8, D = BLACK;
  struct Probe {
    int x, y;
    COLORREF colour;
  };
  struct Case {
    int16_t kind, x, w, y, h;
    Probe probes[4];  // inner triangle, bevel of T-B1, base bevel, bevel of T-B0
  } cases[] = {
      {0, 20, 100, 20, 40, {{38, 40, G}, {35, 44, L}, {44, 40, D}, {35, 36, D}}},
      {1, 20, 100, 20, 40, {{102, 40, G}, {105, 44, L}, {96, 40, L}, {105, 36, D}}},
      {2, 20, 40, 20, 100, {{40, 38, G}, {44, 35, D}, {40, 44, L}, {36, 35, L}}},
      {3, 20, 40, 20, 100, {{40, 102, G}, {44, 105, D}, {40, 96, L}, {36, 105, L}}},
  };
  for (const Case& c : cases) {
    Paint(WHITE);
    widget.Draw_Arrow(c.kind, 4, 24, c.x, c.w, c.y, c.h);
    for (const Probe& p : c.probes)
      EXPECT_EQ(At(p.x, p.y), p.colour) << "kind " << c.kind << " at " << p.x << "," << p.y;
  }
  Paint(WHITE);
  widget.Draw_Arrow(0, 8, 8, 20, 100, 20, 40);
  widget.Draw_Arrow(4, 4, 24, 20, 100, 20, 40);
  EXPECT_EQ(Count(WHITE), w * h) << "s <= k or an unknown kind draws nothing";
}

TEST_F(Tools_Draw, LampsFillsAndOutlineInTheirColours)
{
  struct Case {
    void (Tools::*lamp)(int16_t, int16_t, int16_t, int16_t);
    COLORREF colour;
  } cases[] = {{&Tools::Lamp_Grey, Grey(170)}, {&Tools::Lamp_Yellow, YELLOW}, {&Tools::Lamp_Red, RED},
               {&Tools::Lamp_Green, GREEN},    {&Tools::Lamp_Blue, BLUE}};
  for (const Case& c : cases) {
    Paint(WHITE);
    (widget.*c.lamp)(10, 14, 20, 30);  // columns 10..13, rows 21..30
    EXPECT_EQ(Count(c.colour), 4 * 10);
    EXPECT_EQ(At(10, 21), c.colour);
    widget.style = TOOLS_HIDDEN;
    Paint(WHITE);
    (widget.*c.lamp)(10, 14, 20, 30);
    EXPECT_EQ(Count(WHITE), w * h) << "hidden";
    // The style must be cleared again, or the next lamp would be hidden too.
    widget.style = 0;
  }
  widget.colour = {10, 20, 30, 0};
  widget.Fill(0, 40, 50, 20, 30);
  EXPECT_EQ(Count(RGB(10, 20, 30)), 10 * 10);
  Paint(WHITE);
  widget.Fill(0x10, 40, 50, 20, 30);
  EXPECT_EQ(Count(WHITE), w * h) << "option 0x10 fills nothing";
  widget.Draw_Outline(20, 60, 20, 50);  // Draw_Rect(21, 49, 59, 21)
  // Columns 21..59 and rows 21..49 make sides of 39 and 29 pixels. Counting 38 and 28 per side
  // takes each corner once, 132 in all.
  EXPECT_EQ(Count(0xE64040), 2 * 38 + 2 * 28);
  EXPECT_EQ(At(21, 21), 0xE64040);
  EXPECT_EQ(At(20, 20), WHITE);
}

TEST_F(Tools_Draw, ClearAndClipRectangle)
{
  // Clear fills Draw_Fill_Rect(x, y + h + 1, x + w + 1, y - 1): columns x..x+w, rows y..y+h+1.
  widget.flags = TOOLS_FLAG_INITIALISED;
  widget.x = 20;
  widget.y = 20;
  widget.w = 30;
  widget.h = 10;
  widget.Clear();
  EXPECT_EQ(Count(Grey(170)), 31 * 12);
  EXPECT_EQ(At(20, 20), Grey(170));
  EXPECT_EQ(At(50, 31), Grey(170));
  EXPECT_EQ(At(51, 31), WHITE);
  // With a clip rectangle every operation stays inside it and the clip is undone after.
  Paint(WHITE);
  widget.clip_x = 20;
  widget.clip_y = 20;
  widget.clip_w = 10;
  widget.clip_h = 5;
  widget.Clear();
  EXPECT_EQ(Count(Grey(170)), 10 * 5);
  Draw_Begin(window, nullptr);
  Draw_Context.colour = RED;
  // Lies wholly outside the clip rectangle, so all 100 pixels appear only if Clear has lifted its
  // clip.
  Draw_Fill_Rect(100, 20, 110, 30);
  Draw_End();
  EXPECT_EQ(Count(RED), 100);
}

TEST(Tools_Font, SizesWeightsAndTheEmptyRequest)
{
  // Only a request with nothing set gives no font. In the cases below a missing face or a size of
  // 0 is accepted when something else is given.
  EXPECT_EQ(Y_Create_Font(nullptr, nullptr, nullptr, nullptr, 0), nullptr);
  // 10 points on the 96-dpi display: a character height of 13; 0 stands for 12 (16 pixels).
  struct Case {
    const char *face, *weight, *slant;
    int16_t size;
    // Points times 96 / 72, cut to a whole number: 10 gives 13.33 and so 13, and 8 gives 10.67 and
    // so 10, not 11.
    int em;
  } cases[] = {{"Arial", nullptr, nullptr, 10, 13},
               {nullptr, "bold", "i", 10, 13},
               {"Courier", nullptr, "o", 0, 16},
               {"A face name much longer than a font record holds, cut", nullptr, nullptr, 8, 10}};
  HDC dc = GetDC(NULL);
  for (const Case& c : cases) {
    HFONT font = Y_Create_Font(nullptr, c.face, c.weight, c.slant, c.size);
    ASSERT_NE(font, nullptr);
    SelectObject(dc, font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    // The cell height less its internal leading is the character height, which is what the point
    // size sets.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.em) << c.size;
    EXPECT_EQ(tm.tmWeight >= 700, c.weight != nullptr);
    EXPECT_EQ(tm.tmItalic != 0, c.slant != nullptr);
    // The font must leave the device context before it is deleted, since GDI does not free a font
    // that is still selected.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    Y_Delete_Font(nullptr, font);
  }
  ReleaseDC(NULL, dc);
  Y_Delete_Font(nullptr, nullptr);
  Y_Delete_Font(nullptr, (HFONT)GetStockObject(SYSTEM_FONT));  // the stock font stays
  EXPECT_NE(GetStockObject(SYSTEM_FONT), nullptr);
}

}  // namespace
