// The toolkit's drawing layer on a real window: what each primitive leaves in the window's
// backing pixmap (and on the screen after Draw_End), in the y-up logical units of the widgets.
#include <gtest/gtest.h>
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xutil.h>

#include <cstring>
#include <string>
#include <vector>

#include "draw.h"
#include "test_window_class.h"
#include "ui/win_x11.h"

namespace {

// Draws with each primitive between Draw_Begin and Draw_End, then reads the window back and
// compares single pixels, counts or whole pictures. Draw_Begin puts the window and its device
// context into the shared Draw_Context, the shapes take their colour from there, and Draw_End
// copies the result to the screen and clears both again. Every window test starts on a newly
// opened window filled with white. The readers turn logical y, counted from the bottom, into
// pixmap rows counted from the top. Colours are COLORREF values with red in the low byte, hence
// RED as 0x0000FF.
constexpr COLORREF WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0x0000FF, YELLOW = 0x00FFFF;

class Draw : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // A fatal failure in SetUp makes GoogleTest leave out the test body, so no test draws without
    // a display or window.
    ASSERT_NE(Win_X_Display(), nullptr) << "the drawing layer's tests need a display";
    // The class goes with the reset before every test: each test registers it.
    ASSERT_NE(Register_Test_Class("DRAWTEST"), 0);
    // The size comes back through w and h, and all later arithmetic uses these instead of the 640
    // and 120 asked for.
    window = Open_Test_Window("DRAWTEST", "draw", 640, 120, &w, &h);
    ASSERT_NE(window, nullptr);
    Clear();
  }
  void TearDown() override { DestroyWindow(window); }

  void Clear()
  {
    Draw_Begin(window, nullptr);
    Draw_Context.colour = WHITE;
    // A fill leaves out its lowest row and its right column, so the corners lie one unit outside:
    // with 0 instead of the last -1, logical row 0 would keep its old pixels.
    Draw_Fill_Rect(-1, h, w, -1);
    Draw_End();
  }
  // Every pixel of a drawable as 0x00BBGGRR, rows from the device top.
  std::vector<COLORREF> Read(Drawable drawable)
  {
    XImage* image = XGetImage(Win_X_Display(), drawable, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    std::vector<COLORREF> out;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        // The X pixel is read with red in bits 16 to 23 and blue in the low byte, the reverse of a
        // COLORREF: 0xFF0000 becomes 0x0000FF.
        unsigned long p = XGetPixel(image, x, y);
        out.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
    XDestroyImage(image);
    return out;
  }
  std::vector<COLORREF> Backing() { return Read(Win_X_Backing(window)); }
  // Logical row 0 is the last pixmap row: At(0, 0) reads index (h - 1) * w. Each call fetches the
  // whole window, so many probes are better made on one stored copy.
  COLORREF At(int x, int y) { return Backing()[(size_t)(h - 1 - y) * (size_t)w + (size_t)x]; }
  int Count(COLORREF colour)
  {
    int n = 0;
    for (COLORREF c : Backing())
      n += c == colour;
    return n;
  }
  // Logical rows (y up) holding any pixel that is not white: lowest and highest.
  std::pair<int, int> Ink_Rows()
  {
    std::vector<COLORREF> all = Backing();
    // Both start beyond the range, so an all-white window gives {h, -1}.
    int low = h, high = -1;
    for (int row = 0; row < h; row++)
      for (int x = 0; x < w; x++)
        if (all[(size_t)row * (size_t)w + (size_t)x] != WHITE) {
          low = std::min(low, h - 1 - row);
          high = std::max(high, h - 1 - row);
        }
    return {low, high};
  }

  HWND window = nullptr;
  int w = 0, h = 0;
};

TEST(Draw_Colour, ComponentsAreClampedAndPackedRedLow)
{
  // Components are clamped to 0..255 and opacity goes into the top byte: 300, -5, 128, 0 gives red
  // FF, green 00 and blue 80, packed as 0x008000FF.
  struct Case {
    Tools_Color colour;
    COLORREF packed;
  } cases[] = {{{300, -5, 128, 0}, 0x008000FF}, {{170, 170, 170, 0}, 0x00AAAAAA},
               {{0, 0, 0, 255}, 0xFF000000}, {{255, 256, 1, -1}, 0x0001FFFF}};
  for (const Case& c : cases)
    EXPECT_EQ(Draw_Color_Ref(c.colour), c.packed);
}

TEST_F(Draw, BracketLocksTheWindowAndReleasesIt)
{
  Draw_Begin(window, nullptr);
  EXPECT_EQ(Draw_Context.window, window);
  EXPECT_NE(Draw_Context.dc, nullptr);
  EXPECT_EQ(Draw_Context.lock_created, 1);
  POINT p{0, 0};  // logical bottom-left
  LPtoDP(Draw_Context.dc, &p, 1);
  // Logical 0 maps to the last device row, h - 1, and not to h; the readers rely on the same
  // offset.
  EXPECT_EQ(p.y, h - 1);
  Draw_End();
  EXPECT_EQ(Draw_Context.window, nullptr);
  EXPECT_EQ(Draw_Context.dc, nullptr);
}

TEST_F(Draw, FillRectExampleCoversColumns10To29AndRows21To40)
{
  Draw_Begin(window, nullptr);
  Draw_Context.colour = RED;
  // The device fill leaves out its bottom edge. With y pointing up that is the lower y, so row 20
  // stays white while row 40 is filled.
  Draw_Fill_Rect(10, 20, 30, 40);
  Draw_End();
  EXPECT_EQ(Count(RED), 20 * 20);
  struct Probe {
    int x, y;
    bool filled;
  } probes[] = {{10, 21, true}, {29, 40, true}, {9, 30, false}, {30, 30, false}, {20, 20, false}, {20, 41, false}};
  for (const Probe& p : probes)
    EXPECT_EQ(At(p.x, p.y) == RED, p.filled) << p.x << "," << p.y;
  // Draw_End copied the drawing to the screen.
  EXPECT_EQ(Read(Win_X_Window(window)), Backing());
}

TEST_F(Draw, RectOutlineAndLineEndPoints)
{
  Draw_Begin(window, nullptr);
  Draw_Context.colour = RED;
  Draw_Rect(5, 5, 25, 15);
  Draw_Context.colour = BLACK;
  MoveToEx(Draw_Context.dc, 40, 10, NULL);
  Draw_Line_To(50, 10, 0);
  Draw_End();
  // Unlike a fill, the outline includes both end columns and rows: two rows of 21 pixels and two
  // columns of 9 between them make 60.
  EXPECT_EQ(Count(RED), 2 * 20 + 2 * 10);
  for (POINT corner : {POINT{5, 5}, POINT{5, 15}, POINT{25, 15}, POINT{25, 5}})
    EXPECT_EQ(At(corner.x, corner.y), RED) << corner.x << "," << corner.y;
  EXPECT_EQ(At(15, 10), WHITE);
  EXPECT_EQ(At(40, 10), BLACK);
  EXPECT_EQ(At(49, 10), BLACK);
  EXPECT_EQ(At(50, 10), WHITE) << "the end point is left out";
}

TEST_F(Draw, PolygonIsFilledAndOutlinedInTheColour)
{
  // A left-pointing arrow head as the sliders draw them, and one of more than 64 points.
  const int16_t x[3] = {10, 30, 30}, y[3] = {20, 10, 30};
  Draw_Begin(window, nullptr);
  Draw_Context.colour = RED;
  Draw_Polygon(3, x, y);
  Draw_End();
  EXPECT_EQ(At(20, 20), RED);
  EXPECT_EQ(At(10, 20), RED) << "tip on the outline";
  EXPECT_EQ(At(30, 10), RED);
  EXPECT_EQ(At(12, 28), WHITE);
  EXPECT_EQ(At(31, 20), WHITE);

  std::vector<int16_t> px(100), py(100);
  // The first 50 points run right from 100 to 149 at y = 10, the rest back to 100 at y = 40. Cut
  // after 64 points, the upper edge ends at x = 136 and closes slantwise to 100, 10, which leaves
  // 105, 38 outside.
  for (int i = 0; i < 100; i++) {
    px[(size_t)i] = (int16_t)(100 + (i < 50 ? i : 99 - i));
    py[(size_t)i] = (int16_t)(i < 50 ? 10 : 40);
  }
  Clear();
  Draw_Begin(window, nullptr);
  Draw_Context.colour = RED;
  Draw_Polygon(100, px.data(), py.data());
  // A count of 0 must leave the picture alone; the checks below look at the polygon drawn before
  // it.
  Draw_Polygon(0, px.data(), py.data());
  Draw_End();
  EXPECT_EQ(At(120, 10), RED) << "the first 64 points are drawn";
  EXPECT_EQ(At(140, 20), RED);
  EXPECT_EQ(At(105, 38), WHITE) << "points past the 64th are left out";
}

TEST_F(Draw, ClipRectCoversLogicalRowsYPlus1ToYPlusH)
{
  const int x = 20, y = 30, cw = 15, ch = 10;
  Draw_Begin(window, nullptr);
  Draw_Clip_Rect(x, y, cw, ch);
  Draw_Context.colour = RED;
  // The fill is larger than the client, so only the clip limits it: columns 20 to 34 and rows 31
  // to 40, 150 pixels.
  Draw_Fill_Rect(-1, h, w, -1);
  Draw_Clip_Client();
  Draw_Context.colour = BLACK;
  Draw_Fill_Rect(0, 0, 2, 2);  // the whole client is open again
  Draw_End();
  EXPECT_EQ(Count(RED), cw * ch);
  struct Probe {
    int x, y;
    bool inside;
  } probes[] = {{x, y + 1, true},      {x + cw - 1, y + ch, true}, {x, y, false},
                {x, y + ch + 1, false}, {x - 1, y + 1, false},      {x + cw, y + 1, false}};
  for (const Probe& p : probes)
    EXPECT_EQ(At(p.x, p.y) == RED, p.inside) << p.x << "," << p.y;
  // The small fill covers rows 1 and 2, so the probe is at row 1 and not at row 0.
  EXPECT_EQ(At(0, 1), BLACK);
}

TEST_F(Draw, XorRubberBandDrawnTwiceRestoresEveryPixel)
{
  Draw_Begin(window, nullptr);
  // Eight stripes, each 10 wide, give the band different colours to cross; on one plain colour a
  // wrong mix could go unnoticed.
  for (int i = 0; i < 8; i++) {
    Draw_Context.colour = RGB(i * 30, 255 - i * 30, i * 17);
    Draw_Fill_Rect(i * 10, 0, i * 10 + 10, h);
  }
  Draw_End();
  const std::vector<COLORREF> before = Backing();
  for (int pass = 0; pass < 2; pass++) {
    Draw_Begin(window, nullptr);
    SetROP2(Draw_Context.dc, R2_XORPEN);
    Draw_Context.colour = YELLOW;
    Draw_Rect(3, 4, 60, 50);
    // The mode stays with the device context until changed, so normal drawing is restored before
    // the bracket closes.
    SetROP2(Draw_Context.dc, R2_COPYPEN);
    Draw_End();
    if (pass == 0) {
      // Stripe 0 is pure green, and green XOR yellow is red. The probe is a corner: if two sides
      // both drew it, it would be inverted twice and show no change.
      EXPECT_EQ(At(3, 4), before[(size_t)(h - 1 - 4) * (size_t)w + 3] ^ YELLOW);
    }
  }
  EXPECT_EQ(Backing(), before);
}

TEST_F(Draw, TextWidthAddsThreeAverageCharactersPerTab)
{
  Draw_Begin(window, nullptr);
  TEXTMETRICA tm;
  // The reference metrics must come from the font that NULL stands for in the Draw_Text calls.
  SelectObject(Draw_Context.dc, GetStockObject(SYSTEM_FONT));
  GetTextMetricsA(Draw_Context.dc, &tm);
  SIZE extent;
  GetTextExtentPoint32A(Draw_Context.dc, "ab\tcd\tef", 8, &extent);
  // Two tabs at three average widths each add six to the extent of the 8 bytes.
  EXPECT_EQ(Draw_Text_Width(NULL, "ab\tcd\tef"), extent.cx + 6 * tm.tmAveCharWidth);
  EXPECT_EQ(Draw_Text_Width(NULL, ""), 0);
  EXPECT_EQ(Draw_Text_Height(NULL), tm.tmHeight);
  EXPECT_GT(Draw_Text_Width(NULL, "ab\tcd\tef"), Draw_Text_Width(NULL, "abcdef"));
  Draw_End();
}

TEST_F(Draw, TextStandsOnItsBottomLeftCornerAndLongTextsAreCut)
{
  Draw_Begin(window, nullptr);
  const int32_t th = Draw_Text_Height(NULL);
  Draw_Text_Color(BLACK);
  Draw_Text(NULL, 10, 20, "Hg");
  Draw_End();
  std::pair<int, int> rows = Ink_Rows();
  EXPECT_GE(rows.first, 20 + 1);
  EXPECT_LE(rows.second, 20 + th);
  EXPECT_LE(rows.first, 20 + 4) << "the descender reaches near the bottom";

  // 300 letters of two bytes each: cut to the 127 whole ones that fit 255 bytes.
  std::string long_text, cut_text;
  // Each letter takes two bytes, so 127 letters fill 254 and the 255th byte would be half a
  // letter.
  for (int i = 0; i < 300; i++)
    long_text += "\xC3\xA9";
  for (int i = 0; i < 127; i++)
    cut_text += "\xC3\xA9";
  auto drawn = [&](const std::string& text) {
    // Each picture starts from white, so the comparison sees only the text just drawn.
    Clear();
    Draw_Begin(window, nullptr);
    Draw_Text_Color(BLACK);
    Draw_Text(NULL, 0, 20, text.c_str());
    Draw_End();
    return Backing();
  };
  EXPECT_EQ(drawn(long_text), drawn(cut_text));
  std::string latin(400, 'x');
  EXPECT_EQ(drawn(latin), drawn(std::string(255, 'x')));
}

TEST_F(Draw, MousePositionComesOutInLogicalUnits)
{
  int sx = 0, sy = 0;
  Window child;
  XTranslateCoordinates(Win_X_Display(), Win_X_Window(window), DefaultRootWindow(Win_X_Display()), 0, 0, &sx, &sy,
                        &child);
  // Screen positions are built from the window's own origin, wherever it was placed. Device row h
  // - 3 gives logical h - 1 - (h - 3) = 2.
  struct Case {
    int screen_x, screen_y, x, y;
  } cases[] = {{sx, sy + h - 1, 0, 0}, {sx, sy, 0, h - 1}, {sx + 7, sy + h - 3, 7, 2}};
  for (const Case& c : cases) {
    Draw_Context.cursor_x = c.screen_x;
    Draw_Context.cursor_y = c.screen_y;
    // No case expects -1, so a coordinate that was never written shows up as a failure.
    int32_t x = -1, y = -1;
    Draw_Begin(window, nullptr);
    Draw_Mouse_Pos(&x, &y);
    Draw_End();
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

}  // namespace
