// Windows of the test's own for panes drawn in the process: made and shown on the windows part,
// their pixels read back from the backing pixmap the drawing goes to, and the stored cursor put
// on one of their points as a window procedure would store it. Header-only and only where the
// windows part and the drawing layer are on the include path.
//
//   class My_Panes : public Pane_Windows { ... };
//   HWND w = Window(400, 300);
//   int blue = Count(w, 0xFF0000, x0, y0, x1, y1);   // logical, y up
#pragma once
#include <gtest/gtest.h>
// X after GoogleTest: Xlib's macros would break its templates.
#include <X11/Xutil.h>

#include <vector>

#include "draw.h"
#include "test_window_class.h"
#include "ui/win_x11.h"
#include "win_user.h"

class Pane_Windows : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_NE(Win_X_Display(), nullptr) << "the pane tests need a display";
    Register_Test_Class("PANESTEST");
  }
  void TearDown() override
  {
    for (HWND w : windows_)
      DestroyWindow(w);
    windows_.clear();
  }
  // A shown top-level window whose client area is w by h.
  HWND Window(int w, int h)
  {
    int client_w = 0, client_h = 0;
    HWND window = Open_Test_Window("PANESTEST", "panes", w, h, &client_w, &client_h);
    EXPECT_NE(window, nullptr);
    windows_.push_back(window);
    return window;
  }
  static RECT Client(HWND window)
  {
    RECT r{};
    GetClientRect(window, &r);
    return r;
  }
  // The client area's pixels, rows from the top, as COLORREF.
  static std::vector<COLORREF> Shot(HWND window)
  {
    RECT c = Client(window);
    XImage* image = XGetImage(Win_X_Display(), Win_X_Backing(window), 0, 0, unsigned(c.right), unsigned(c.bottom),
                              AllPlanes, ZPixmap);
    std::vector<COLORREF> out;
    if (image == nullptr)
      return out;
    for (int row = 0; row < c.bottom; row++)
      for (int col = 0; col < c.right; col++) {
        unsigned long p = XGetPixel(image, col, row);
        out.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
    XDestroyImage(image);
    return out;
  }
  // The pixel at a logical (y-up) point.
  static COLORREF At(HWND window, int x, int y)
  {
    RECT c = Client(window);
    return Shot(window)[size_t(c.bottom - 1 - y) * size_t(c.right) + size_t(x)];
  }
  // Pixels of the colour in the logical (y-up) rectangle [x0, x1] x [y0, y1].
  static int Count(HWND window, COLORREF colour, int x0, int y0, int x1, int y1)
  {
    RECT c = Client(window);
    std::vector<COLORREF> shot = Shot(window);
    int n = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++)
        n += shot[size_t(c.bottom - 1 - y) * size_t(c.right) + size_t(x)] == colour;
    return n;
  }
  // The stored cursor on a logical point of the window, as its procedure would store it.
  static void Cursor_At(HWND window, int x, int y)
  {
    int sx = 0, sy = 0;
    ::Window child;
    XTranslateCoordinates(Win_X_Display(), Win_X_Window(window), DefaultRootWindow(Win_X_Display()), 0, 0, &sx, &sy,
                          &child);
    Draw_Context.cursor_x = sx + x;
    Draw_Context.cursor_y = sy + (Client(window).bottom - 1 - y);
  }

 private:
  std::vector<HWND> windows_;
};
