// Drawing part: pixels read back from a pixmap after each primitive, in the y-up mapping the
// widgets use (one logical unit per pixel, (0, 0) the bottom-left pixel).
// GoogleTest before Xlib: Xlib's None and Bool macros would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/win_gdi_internal.h"
#include "win_gdi.h"

namespace {

constexpr int W = 64, H = 64;
constexpr COLORREF WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0x0000FF, YELLOW = 0x00FFFF;

class Gdi : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // One connection for the whole run, as the programs have: fonts keep their Xft side.
    static Display* shared = XOpenDisplay(NULL);
    display = shared;
    ASSERT_NE(display, nullptr) << "tests of the drawing part need a display";
    int screen = DefaultScreen(display);
    pixmap = XCreatePixmap(display, RootWindow(display, screen), W, H, (unsigned)DefaultDepth(display, screen));
    dc = Win_DC_Create(display, pixmap, W, H, NULL);
    ASSERT_NE(dc, nullptr);
    Fill_All(WHITE);
    Y_Up();
  }
  void TearDown() override
  {
    if (dc)
      DeleteObject(SelectObject(dc, GetStockObject(BLACK_PEN)));
    Win_DC_Free(dc);
    if (display)
      XFreePixmap(display, pixmap);
  }
  // The widgets' mapping: window extent (w, h), viewport extent (w, -h), origin (0, h - 1).
  void Y_Up()
  {
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, W, H, NULL);
    SetViewportExtEx(dc, W, -H, NULL);
    SetViewportOrgEx(dc, 0, H - 1, NULL);
  }
  void Fill_All(COLORREF colour)
  {
    XSetForeground(display, dc->gc, Win_DC_Pixel(dc, colour));
    XSetFunction(display, dc->gc, GXcopy);
    XFillRectangle(display, pixmap, dc->gc, 0, 0, W, H);
  }
  // Every pixel of the pixmap as 0x00BBGGRR, row by row from the device top.
  std::vector<COLORREF> Read_All()
  {
    XImage* image = XGetImage(display, pixmap, 0, 0, W, H, AllPlanes, ZPixmap);
    std::vector<COLORREF> out;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        unsigned long p = XGetPixel(image, x, y);
        out.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
    XDestroyImage(image);
    return out;
  }
  // Logical (x, y) of the y-up mapping.
  COLORREF At(int x, int y) { return Read_All()[(size_t)(H - 1 - y) * W + (size_t)x]; }
  int Count(COLORREF colour)
  {
    int n = 0;
    for (COLORREF c : Read_All())
      n += c == colour;
    return n;
  }
  // Device rows and columns holding any pixel other than white.
  RECT Ink_Box()
  {
    std::vector<COLORREF> all = Read_All();
    RECT r{W, H, -1, -1};
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if (all[(size_t)y * W + (size_t)x] != WHITE) {
          r.left = std::min<LONG>(r.left, x);
          r.right = std::max<LONG>(r.right, x);
          r.top = std::min<LONG>(r.top, y);
          r.bottom = std::max<LONG>(r.bottom, y);
        }
    return r;
  }
  void Pen(COLORREF colour, int width = 0)
  {
    HPEN pen = CreatePen(PS_SOLID, width, colour);
    DeleteObject(SelectObject(dc, pen));
  }

  Display* display = nullptr;
  Pixmap pixmap = 0;
  HDC dc = nullptr;
};

TEST_F(Gdi, MappingIsAGeneralTransformBothWays)
{
  struct Case {
    POINT logical, device;
  } cases[] = {{{0, 0}, {0, H - 1}}, {{0, H - 1}, {0, 0}}, {{10, 20}, {10, H - 21}}, {{-5, 70}, {-5, -7}}};
  for (const Case& c : cases) {
    POINT p = c.logical;
    LPtoDP(dc, &p, 1);
    EXPECT_EQ(p.x, c.device.x);
    EXPECT_EQ(p.y, c.device.y);
    DPtoLP(dc, &p, 1);
    EXPECT_EQ(p.x, c.logical.x);
    EXPECT_EQ(p.y, c.logical.y);
  }
  // Two logical units per pixel, with a window origin: (lx - 10) / 2 + 3, rounded half away.
  SetWindowExtEx(dc, 2 * W, 2 * H, NULL);
  SetViewportExtEx(dc, W, H, NULL);
  SetWindowOrgEx(dc, 10, 10, NULL);
  SetViewportOrgEx(dc, 3, 3, NULL);
  POINT p[2] = {{10, 10}, {15, 7}};
  LPtoDP(dc, p, 2);
  EXPECT_EQ(p[0].x, 3);
  EXPECT_EQ(p[1].x, 6);  // 2.5 rounds to 3
  EXPECT_EQ(p[1].y, 1);  // -1.5 rounds to -2
  // MM_TEXT is one unit per pixel whatever the extents were, and ignores new ones.
  SetMapMode(dc, MM_TEXT);
  SetWindowOrgEx(dc, 0, 0, NULL);
  SetViewportOrgEx(dc, 0, 0, NULL);
  EXPECT_TRUE(SetWindowExtEx(dc, 5, 5, NULL));
  POINT q{7, 9};
  LPtoDP(dc, &q, 1);
  EXPECT_EQ(q.x, 7);
  EXPECT_EQ(q.y, 9);
  EXPECT_FALSE(SetWindowExtEx(nullptr, 1, 1, NULL));
}

TEST_F(Gdi, FillRectCoversLeftToRightAndTopToBottomOfTheDeviceRectangle)
{
  HBRUSH brush = CreateSolidBrush(RED);
  RECT r{10, 40, 30, 20};  // left 10, top 40, right 30, bottom 20, in y-up units
  FillRect(dc, &r, brush);
  struct Probe {
    int x, y;
    bool filled;
  } probes[] = {{10, 21, true}, {29, 40, true}, {10, 40, true}, {29, 21, true}, {9, 30, false},
                {30, 30, false}, {20, 20, false}, {20, 41, false}};
  for (const Probe& p : probes)
    EXPECT_EQ(At(p.x, p.y) == RED, p.filled) << p.x << "," << p.y;
  EXPECT_EQ(Count(RED), 20 * 20);
  // The raster operation does not touch rectangle fills.
  SetROP2(dc, R2_XORPEN);
  FillRect(dc, &r, brush);
  EXPECT_EQ(Count(RED), 20 * 20);
  DeleteObject(brush);
}

TEST_F(Gdi, LineToLeavesOutItsEndPointAndMovesThePosition)
{
  Pen(RED);
  MoveToEx(dc, 5, 5, NULL);
  LineTo(dc, 15, 5);   // right
  LineTo(dc, 15, 25);  // up
  LineTo(dc, 5, 25);   // left
  LineTo(dc, 5, 5);    // down, back to the start: every corner drawn once
  EXPECT_EQ(Count(RED), 2 * 10 + 2 * 20);
  struct Probe {
    int x, y;
    bool drawn;
  } probes[] = {{5, 5, true}, {14, 5, true}, {15, 5, true}, {15, 24, true}, {15, 25, true},
                {6, 25, true}, {5, 6, true}, {10, 10, false}, {16, 5, false}, {5, 26, false}};
  for (const Probe& p : probes)
    EXPECT_EQ(At(p.x, p.y) == RED, p.drawn) << p.x << "," << p.y;
  // An open line leaves its end point white.
  Pen(BLACK);
  MoveToEx(dc, 30, 40, NULL);
  LineTo(dc, 40, 40);
  EXPECT_EQ(At(30, 40), BLACK);
  EXPECT_EQ(At(39, 40), BLACK);
  EXPECT_EQ(At(40, 40), WHITE);
  // Lines far outside the surface are cut before they reach X, not wrapped into it.
  MoveToEx(dc, -100000, 50, NULL);
  LineTo(dc, 100000, 50);
  EXPECT_EQ(At(0, 50), BLACK);
  EXPECT_EQ(At(W - 1, 50), BLACK);
  MoveToEx(dc, 70000, 10, NULL);
  LineTo(dc, 70000 + 64, 10);
  EXPECT_EQ(At(4, 10), WHITE);
}

TEST_F(Gdi, PolygonFillsWithTheAlternateRuleInsideItsPenOutline)
{
  HBRUSH brush = CreateSolidBrush(RED);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  Pen(BLACK);
  // A five-pointed star drawn in one stroke: its centre is crossed twice, so it stays empty.
  const POINT star[5] = {{32, 60}, {50, 4}, {4, 40}, {60, 40}, {14, 4}};
  Polygon(dc, star, 5);
  EXPECT_EQ(At(32, 30), WHITE) << "centre of the star";
  EXPECT_EQ(At(32, 50), RED) << "top point";
  EXPECT_EQ(At(32, 60), BLACK) << "vertex on the outline";
  EXPECT_EQ(At(2, 2), WHITE);
  // The outline closes on the first vertex: the last edge ends there, so the first vertex
  // is drawn by the first edge only, and XOR twice restores everything.
  std::vector<COLORREF> before = Read_All();
  SetROP2(dc, R2_XORPEN);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Polygon(dc, star, 5);
  Polygon(dc, star, 5);
  EXPECT_EQ(Read_All(), before);
  SelectObject(dc, old_brush);
  DeleteObject(brush);
}

TEST_F(Gdi, XorOutlineDrawnTwiceRestoresEveryPixel)
{
  // A background of many colours, so that a wrong operation cannot hide behind white.
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      XSetForeground(display, dc->gc, Win_DC_Pixel(dc, RGB(x * 4, y * 4, (x ^ y) * 4)));
      XDrawPoint(display, pixmap, dc->gc, x, y);
    }
  std::vector<COLORREF> before = Read_All();
  SetROP2(dc, R2_XORPEN);
  Pen(YELLOW);
  for (int pass = 0; pass < 2; pass++) {
    MoveToEx(dc, 8, 8, NULL);
    LineTo(dc, 8, 50);
    LineTo(dc, 40, 50);
    LineTo(dc, 40, 8);
    LineTo(dc, 8, 8);
    if (pass == 0) {
      std::vector<COLORREF> once = Read_All();
      COLORREF bg = before[(size_t)(H - 1 - 8) * W + 8];
      EXPECT_EQ(once[(size_t)(H - 1 - 8) * W + 8], bg ^ YELLOW) << "pen XOR destination";
      EXPECT_NE(once, before);
    }
  }
  EXPECT_EQ(Read_All(), before);
  SetROP2(dc, R2_COPYPEN);
}

TEST_F(Gdi, SelectClipRgnCopiesTheRegionAndLimitsEveryPrimitive)
{
  HRGN region = CreateRectRgn(20, 10, 10, 30);  // corners in any order, device pixels
  EXPECT_EQ(SelectClipRgn(dc, region), SIMPLEREGION);
  DeleteObject(region);  // the context keeps its own copy
  HBRUSH brush = CreateSolidBrush(RED);
  RECT all{0, H - 1, W, -1};  // logical rows 0 .. H - 1
  FillRect(dc, &all, brush);
  EXPECT_EQ(Count(RED), 10 * 20);
  EXPECT_EQ(Read_All()[(size_t)10 * W + 10], RED);
  EXPECT_EQ(Read_All()[(size_t)29 * W + 19], RED);
  EXPECT_EQ(Read_All()[(size_t)30 * W + 19], WHITE);
  SelectClipRgn(dc, NULL);
  FillRect(dc, &all, brush);
  EXPECT_EQ(Count(RED), W * H);
  DeleteObject(brush);
}

TEST_F(Gdi, ObjectsStaySafeWhenDeletedWhileSelectedOrTwice)
{
  HPEN pen = CreatePen(PS_SOLID, 0, RED);
  HGDIOBJ old = SelectObject(dc, pen);
  EXPECT_EQ(old, GetStockObject(BLACK_PEN)) << "a fresh context has the black pen";
  EXPECT_TRUE(DeleteObject(pen));  // still selected: freed when let go
  MoveToEx(dc, 0, 0, NULL);
  LineTo(dc, 10, 0);
  EXPECT_EQ(At(3, 0), RED);
  SelectObject(dc, old);
  EXPECT_FALSE(DeleteObject(pen)) << "gone now: a stale handle is refused";
  EXPECT_EQ(SelectObject(dc, (HGDIOBJ)pen), nullptr);
  EXPECT_TRUE(DeleteObject(GetStockObject(SYSTEM_FONT)));
  EXPECT_NE(GetStockObject(SYSTEM_FONT), nullptr);
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_EQ(FillRect(dc, nullptr, brush), 0);
  DeleteObject(brush);
  EXPECT_EQ(FillRect(dc, nullptr, brush), 0) << "a deleted brush is refused";
}

// ---- images ---------------------------------------------------------------------------------

BITMAPINFO Top_Down_Header(int iw, int ih)
{
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = iw;
  info.bmiHeader.biHeight = -ih;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biXPelsPerMeter = 10000;
  info.bmiHeader.biYPelsPerMeter = 10000;
  return info;
}

TEST_F(Gdi, TopDownImageLandsWithItsFirstRowOnTop)
{
  // 3 x 2, every pixel its own colour: blue, green, red, unused.
  const unsigned char pixels[2 * 3 * 4] = {
      0, 0, 255, 0,   0, 255, 0, 0,   255, 0, 0, 0,      // top row: red, green, blue
      0, 255, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0};  // bottom row: yellow, magenta, cyan
  BITMAPINFO info = Top_Down_Header(3, 2);
  // As the image blitter places it: destination (x, y + height - 1), the image's bottom-left
  // pixel on the logical point (x, y).
  const int x = 10, y = 20;
  EXPECT_EQ(SetDIBitsToDevice(dc, x, y + 2 - 1, 3, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
  struct Probe {
    int x, y;
    COLORREF colour;
  } probes[] = {{10, 21, RED},      {11, 21, 0x00FF00}, {12, 21, 0xFF0000}, {10, 20, YELLOW},
                {11, 20, 0xFF00FF}, {12, 20, 0xFFFF00}, {13, 20, WHITE},    {10, 22, WHITE},
                {10, 19, WHITE},    {9, 20, WHITE}};
  for (const Probe& p : probes)
    EXPECT_EQ(At(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(Gdi, SourceRowCountsFromTheImageBottomAsTheFaceBlitterAsks)
{
  // A face of w x h with border b: the blitter asks for source (b, b - 1) and the inner size
  // w - 2b + 1 by h - 2b + 1; the first row drawn is then image row b.
  const int w = 12, h = 10, b = 3;
  std::vector<unsigned char> pixels((size_t)w * h * 4);
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      unsigned char* p = &pixels[((size_t)r * w + c) * 4];
      p[0] = (unsigned char)(c * 10);  // blue: column
      p[1] = (unsigned char)(r * 20);  // green: row
      p[2] = 7;
    }
  BITMAPINFO info = Top_Down_Header(w, h);
  const int l = 20, bo = 20, inner_w = w - 2 * b + 1, inner_h = h - 2 * b + 1;
  SetDIBitsToDevice(dc, l + b, bo + b + inner_h - 1, inner_w, inner_h, b, b - 1, 0, h, pixels.data(), &info,
                    DIB_RGB_COLORS);
  EXPECT_EQ(At(l + b, bo + b + inner_h - 1), RGB(7, b * 20, b * 10)) << "top-left: row b, column b";
  EXPECT_EQ(At(l + b + inner_w - 1, bo + b), RGB(7, (b + inner_h - 1) * 20, (b + inner_w - 1) * 10));
  EXPECT_EQ(At(l + b - 1, bo + b), WHITE);
  EXPECT_EQ(At(l + b, bo + b + inner_h), WHITE);
}

TEST_F(Gdi, ImagesAreCutToTheSourceAndRefusedOnBadHeaders)
{
  std::vector<unsigned char> pixels(4 * 4 * 4, 0);  // black 4 x 4
  BITMAPINFO info = Top_Down_Header(4, 4);
  // A source rectangle reaching past the image draws only what the image holds.
  SetDIBitsToDevice(dc, 5, 30, 40, 4, 2, 0, 0, 4, pixels.data(), &info, DIB_RGB_COLORS);
  EXPECT_EQ(Count(BLACK), 2 * 4);
  Fill_All(WHITE);
  struct Bad {
    const char* what;
    void (*spoil)(BITMAPINFO&);
    UINT first, count;
  } bad[] = {
      {"24 bits", [](BITMAPINFO& i) { i.bmiHeader.biBitCount = 24; }, 0, 4},
      {"compressed", [](BITMAPINFO& i) { i.bmiHeader.biCompression = 1; }, 0, 4},
      {"no width", [](BITMAPINFO& i) { i.bmiHeader.biWidth = 0; }, 0, 4},
      {"least height", [](BITMAPINFO& i) { i.bmiHeader.biHeight = INT32_MIN; }, 0, 4},
      {"too large", [](BITMAPINFO& i) { i.bmiHeader.biWidth = 1 << 20, i.bmiHeader.biHeight = -(1 << 20); }, 0,
       1u << 20},
      {"short header", [](BITMAPINFO& i) { i.bmiHeader.biSize = 12; }, 0, 4},
      {"banded", [](BITMAPINFO&) {}, 1, 3},
      {"few scans", [](BITMAPINFO&) {}, 0, 2},
  };
  for (const Bad& c : bad) {
    BITMAPINFO spoilt = info;
    c.spoil(spoilt);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 63, 4, 4, 0, 0, c.first, c.count, pixels.data(), &spoilt, DIB_RGB_COLORS), 0)
        << c.what;
  }
  EXPECT_EQ(Count(WHITE), W * H);
}

// ---- fonts and text -------------------------------------------------------------------------

HFONT Make_Font(const char* face, LONG height, LONG weight = FW_NORMAL)
{
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

// A font selected into a context while it lives; then the system font again and the font gone.
struct Selected_Font {
  Selected_Font(HDC dc, const char* face, LONG height) : dc(dc), font(Make_Font(face, height))
  {
    SelectObject(dc, font);
  }
  ~Selected_Font()
  {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
  Selected_Font(const Selected_Font&) = delete;
  Selected_Font& operator=(const Selected_Font&) = delete;
  HDC dc;
  HFONT font;
};

TEST_F(Gdi, FontHeightsAndFacesFollowTheLogicalFont)
{
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  // 10 points at 96 dots per inch: 13 pixels of character height.
  HFONT arial = Make_Font("Arial", -13);
  HGDIOBJ old = SelectObject(dc, arial);
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 13);
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GT(tm.tmAveCharWidth, 3);
  EXPECT_LT(tm.tmAveCharWidth, 10);
  SIZE narrow, wide;
  GetTextExtentPoint32A(dc, "iii", 3, &narrow);
  GetTextExtentPoint32A(dc, "WWW", 3, &wide);
  EXPECT_LT(narrow.cx, wide.cx) << "Arial is proportional";
  EXPECT_EQ(narrow.cy, tm.tmHeight);
  // Courier is monospaced, and a positive height asks for the cell.
  HFONT courier = Make_Font("Courier", 16);
  SelectObject(dc, courier);
  GetTextExtentPoint32A(dc, "iii", 3, &narrow);
  GetTextExtentPoint32A(dc, "WWW", 3, &wide);
  EXPECT_EQ(narrow.cx, wide.cx);
  GetTextMetricsA(dc, &tm);
  EXPECT_NEAR(tm.tmHeight, 16, 1);
  // The system font is bold: wider than the same sans in regular weight.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  GetTextExtentPoint32A(dc, "Halcyra Halcyra", 15, &wide);
  SelectObject(dc, arial);
  GetTextExtentPoint32A(dc, "Halcyra Halcyra", 15, &narrow);
  EXPECT_GT(wide.cx, narrow.cx);
  SIZE empty{-1, -1};
  EXPECT_TRUE(GetTextExtentPoint32A(dc, "", 0, &empty));
  EXPECT_EQ(empty.cx, 0);
  SelectObject(dc, old);
  DeleteObject(arial);
  DeleteObject(courier);
}

TEST(Gdi_Screen, TenPointsComeOutAsACharacterHeightOf13)
{
  // The font maker's steps on the screen context: advanced mode, identity, 96 dots per inch,
  // 10 x 96 / 72 pixels truncated, converted to logical units.
  HDC dc = GetDC(NULL);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
  EXPECT_TRUE(ModifyWorldTransform(dc, NULL, MWT_IDENTITY));
  SetViewportOrgEx(dc, 0, 0, NULL);
  SetWindowOrgEx(dc, 0, 0, NULL);
  const float scale = (float)GetDeviceCaps(dc, LOGPIXELSX) / 96.0f;
  POINT p{0, (LONG)(10 * GetDeviceCaps(dc, LOGPIXELSY) / (scale * 72))};
  DPtoLP(dc, &p, 1);
  EXPECT_EQ(-std::abs(p.y), -13);
  HFONT font = Make_Font("Arial", -std::abs(p.y));
  SelectObject(dc, font);
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 13);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  EXPECT_EQ(ReleaseDC(NULL, dc), 1);
  EXPECT_EQ(ReleaseDC(NULL, dc), 0) << "released already";
}

TEST_F(Gdi, TabbedTextStopsAtMultiplesOfTheTabDistanceFromTheOrigin)
{
  const Selected_Font font(dc, "Arial", -13);
  SetBkMode(dc, TRANSPARENT);
  SIZE b;
  GetTextExtentPoint32A(dc, "b", 1, &b);
  const int stop = 20;
  struct Case {
    const char* text;
    int x, expected_width;
  } cases[] = {{"a\tb", 3, 20 + (int)b.cx - 3}, {"\tb", 0, 20 + (int)b.cx}, {"\t\tb", 5, 40 + (int)b.cx - 5},
               {"b", 7, (int)b.cx}};
  for (const Case& c : cases) {
    LONG r = TabbedTextOutA(dc, c.x, 60, c.text, (int)strlen(c.text), 1, &stop, 0);
    EXPECT_EQ(r & 0xFFFF, c.expected_width) << c.text;
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    EXPECT_EQ((r >> 16) & 0xFFFF, tm.tmHeight);
  }
}

TEST_F(Gdi, TextCellHangsBelowItsReferencePointAndFillsInOpaqueMode)
{
  const Selected_Font font(dc, "Arial", -13);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  SetBkColor(dc, RED);  // the opaque cell shows where the text sits
  TabbedTextOutA(dc, 10, 40, "H", 1, 0, NULL, 0);
  RECT ink = Ink_Box();
  EXPECT_EQ(ink.top, H - 1 - 40) << "cell top on the reference point";
  EXPECT_EQ(ink.bottom, H - 1 - 40 + tm.tmHeight - 1);
  EXPECT_EQ(ink.left, 10);
  Fill_All(WHITE);
  SetBkMode(dc, TRANSPARENT);
  TabbedTextOutA(dc, 10, 40, "H", 1, 0, NULL, 0);
  EXPECT_EQ(Count(RED), 0);
  EXPECT_GT(Count(BLACK), 10) << "anti-aliasing off: the ink is pure text colour";
  EXPECT_EQ(Count(BLACK) + Count(WHITE), W * H);
}

TEST_F(Gdi, DrawTextPlacesTheLineWhereTheYUpRectangleSays)
{
  const Selected_Font font(dc, "Arial", -13);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  // Logical left 4, top 50, right 60, bottom 10: device rows 13 .. 52 (as a fill would cover).
  const int box_top = H - 1 - 50, box_bottom = H - 1 - 10;
  struct Case {
    UINT format;
    int cell_top;
  } cases[] = {{DT_TOP, box_top},
               {DT_VCENTER, box_top + (box_bottom - box_top - tm.tmHeight) / 2},
               {DT_BOTTOM, box_bottom - tm.tmHeight}};
  for (const Case& c : cases) {
    Fill_All(WHITE);
    RECT r{4, 50, 60, 10};
    EXPECT_EQ(DrawTextA(dc, "H", -1, &r, DT_SINGLELINE | DT_CENTER | c.format), tm.tmHeight);
    RECT ink = Ink_Box();
    // "H" stands on the baseline, ascent rows below the cell top.
    EXPECT_EQ(ink.bottom, c.cell_top + tm.tmAscent - 1) << c.format;
    EXPECT_GE(ink.top, c.cell_top) << c.format;
    EXPECT_NEAR((ink.left + ink.right) / 2, (4 + 60) / 2, 1) << c.format;
  }
}

TEST_F(Gdi, DrawTextShowsOneAmpersandForTwoAndUnderlinesAMnemonic)
{
  const Selected_Font font(dc, "Arial", -13);
  SetBkMode(dc, TRANSPARENT);
  auto draw_text = [&](const char* text) {
    Fill_All(WHITE);
    RECT r{4, 50, 60, 10};
    DrawTextA(dc, text, -1, &r, DT_SINGLELINE | DT_LEFT | DT_TOP);
    return Read_All();
  };
  auto tabbed = [&](const char* text) {
    Fill_All(WHITE);
    TabbedTextOutA(dc, 4, 50, text, (int)strlen(text), 0, NULL, 0);
    return Read_All();
  };
  EXPECT_EQ(draw_text("A&&B"), tabbed("A&B"));
  std::vector<COLORREF> plain = tabbed("AB");
  std::vector<COLORREF> mnemonic = draw_text("&AB");
  EXPECT_NE(mnemonic, plain) << "the A is underlined";
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  const int underline_row = (H - 1 - 50) + tm.tmAscent + 1;
  EXPECT_EQ(mnemonic[(size_t)underline_row * W + 5], BLACK);
  // Latin-1 bytes and the same letter in UTF-8 draw alike.
  EXPECT_EQ(tabbed("caf\xE9"), tabbed("caf\xC3\xA9"));
}

TEST_F(Gdi, DrawTextClipsToItsRectangleUnlessNoClip)
{
  SetBkMode(dc, TRANSPARENT);
  RECT r{10, 40, 14, 20};  // far narrower than the text
  DrawTextA(dc, "WWWW", -1, &r, DT_SINGLELINE | DT_LEFT | DT_TOP);
  RECT ink = Ink_Box();
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 13);
  Fill_All(WHITE);
  DrawTextA(dc, "WWWW", -1, &r, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOCLIP);
  EXPECT_GT(Ink_Box().right, 20);
  // Lines of a multi-line text stack downward from the top, one cell each.
  Fill_All(WHITE);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  RECT tall{0, 60, 64, 0};
  EXPECT_EQ(DrawTextA(dc, "A\nB\nC", -1, &tall, DT_CENTER | DT_NOCLIP), 3 * tm.tmHeight);
  EXPECT_LT(Ink_Box().bottom, H - 1 - 60 + 3 * tm.tmHeight);
  EXPECT_GT(Ink_Box().bottom, H - 1 - 60 + 2 * tm.tmHeight);
}

TEST(Gdi_Text, CutEndsOnACharacterBoundary)
{
  struct Case {
    const char* text;
    int limit, expected;
  } cases[] = {
      {"abcdef", 4, 4},
      {"abc", 10, 3},
      {"a\xC3\xA9", 2, 1},         // UTF-8: the 2-byte letter is not split
      {"a\xC3\xA9z", 3, 3},        // fits whole
      {"a\xE9\xE9", 2, 2},         // Latin-1: every byte is a letter
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3},
      {"", 5, 0},
      {"abc", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Win_Text_Cut(c.text, c.limit), c.expected) << c.text << " / " << c.limit;
  EXPECT_EQ(Win_Text_Cut(nullptr, 5), 0);
}

}  // namespace
