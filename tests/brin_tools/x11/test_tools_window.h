// A test window for the widgets: pixels read back from its backing pixmap in the widgets'
// y-up logical units, and the stored cursor put on a logical point of it.
#pragma once
#include <gtest/gtest.h>
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xutil.h>

#include <vector>

#include "draw.h"
#include "test_window_class.h"
#include "ui/win_x11.h"

constexpr COLORREF WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0x0000FF, BLUE = 0xFF0000, GREEN = 0x00FF00,
                   YELLOW = 0x00FFFF;

inline COLORREF Grey(int level)
{
  return RGB(level, level, level);
}

class Widget_Window : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_NE(Win_X_Display(), nullptr) << "the widget tests need a display";
    Register_Test_Class("TOOLSTEST");
    Open("tools", 320, 160);
  }
  void TearDown() override { DestroyWindow(window); }

  // The test's window, width by height and painted white, in place of the one it had.
  void Open(const char* title, int width, int height)
  {
    if (window != nullptr)
      DestroyWindow(window);
    window = Open_Test_Window("TOOLSTEST", title, width, height, &w, &h);
    ASSERT_NE(window, nullptr);
    Paint(WHITE);
  }

  // Fills the logical rectangle [x0, x1] x [y0, y1] (corners included), or the whole client.
  void Paint(COLORREF colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
  {
    if (x1 < 0) {
      x1 = w - 1;
      y1 = h - 1;
    }
    Draw_Begin(window, nullptr);
    Draw_Context.colour = colour;
    Draw_Fill_Rect(x0, y0 - 1, x1 + 1, y1);
    Draw_End();
  }
  std::vector<COLORREF> Backing()
  {
    XImage* image =
        XGetImage(Win_X_Display(), Win_X_Backing(window), 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    std::vector<COLORREF> out;
    out.reserve((size_t)w * (size_t)h);
    for (int row = 0; row < h; row++)
      for (int col = 0; col < w; col++) {
        unsigned long p = XGetPixel(image, col, row);
        out.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
    XDestroyImage(image);
    return out;
  }
  // One pixel of a snapshot taken with Backing, at a logical point.
  COLORREF Pixel(const std::vector<COLORREF>& shot, int x, int y) const
  {
    return shot[(size_t)(h - 1 - y) * (size_t)w + (size_t)x];
  }
  COLORREF At(int x, int y) { return Pixel(Backing(), x, y); }
  // Pixels of the colour inside [x0, x1] x [y0, y1] of a snapshot, or of the whole window.
  int Count_In(const std::vector<COLORREF>& shot, COLORREF colour, int x0, int y0, int x1, int y1) const
  {
    int n = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++)
        n += Pixel(shot, x, y) == colour;
    return n;
  }
  int Count(COLORREF colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
  {
    if (x1 < 0) {
      x1 = w - 1;
      y1 = h - 1;
    }
    return Count_In(Backing(), colour, x0, y0, x1, y1);
  }
  // The stored cursor on the logical point (x, y), as the window procedures would store it.
  void Cursor_At(int x, int y)
  {
    int sx = 0, sy = 0;
    Window child;
    XTranslateCoordinates(Win_X_Display(), Win_X_Window(window), DefaultRootWindow(Win_X_Display()), 0, 0, &sx,
                          &sy, &child);
    Draw_Context.cursor_x = sx + x;
    Draw_Context.cursor_y = sy + (h - 1 - y);
  }

  HWND window = nullptr;
  int w = 0, h = 0;
};
