// A built browser program's main window on the test's display, driven as a user would: the
// window and its panes found, their geometry read back from the X server, the pointer moved and
// the left button pressed through XTest, and the client area's pixels read back from the screen.
// Header-only.
//
//   class My_Program : public Program_Window { ... };
//   Halcyra_Process p(dir, args);
//   ASSERT_TRUE(Find_Windows("Halcyra 5.0", 5));
//   Point_At(600, 200);
#pragma once
#include <gtest/gtest.h>
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

#include "xtest_driver.h"

// A window's rectangle relative to its parent, as XGetGeometry reports it.
struct Screen_Rect {
  int x, y, width, height;
  bool operator==(const Screen_Rect& o) const
  {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Screen_Rect& r)
{
  return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

class Program_Window : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.Ok()) << "the program's tests need a display with XTest"; }

  // Waits for the top-level window of that name (main_window) and, when count is not 0, for it
  // to be shown with that many pane windows (panes, in the order of creation). False when they
  // do not appear.
  bool Find_Windows(const char* name, unsigned int count = 0)
  {
    main_window = x.Find(name, 0, 10000);
    if (main_window == 0)
      return false;
    if (count == 0)
      return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      Window root, parent, *children = nullptr;
      unsigned int n = 0;
      XWindowAttributes attrs{};
      XGetWindowAttributes(x.X(), main_window, &attrs);
      if (XQueryTree(x.X(), main_window, &root, &parent, &children, &n) && n == count &&
          attrs.map_state == IsViewable) {
        panes.assign(children, children + n);
        XFree(children);
        return true;
      }
      if (children != nullptr)
        XFree(children);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  Screen_Rect Geometry(Window w)
  {
    Window root;
    int gx = 0, gy = 0;
    unsigned int gw = 0, gh = 0, border = 0, depth = 0;
    XGetGeometry(x.X(), w, &root, &gx, &gy, &gw, &gh, &border, &depth);
    return {gx, gy, (int)gw, (int)gh};
  }
  // The client area's pixels of a rectangle (top-down), as 0xRRGGBB. Read from the screen: the
  // window may not be mapped yet, where reading it would fail. A window not painted yet reads
  // back black.
  std::vector<unsigned long> Pixels(int x0, int y0, int x1, int y1)
  {
    int sx = 0, sy = 0, w = 0, h = 0;
    x.Geometry(main_window, &sx, &sy, &w, &h);
    XImage* image = XGetImage(x.X(), DefaultRootWindow(x.X()), sx + x0, sy + y0, unsigned(x1 - x0 + 1),
                              unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (image == nullptr)
      return out;
    for (int yy = 0; yy <= y1 - y0; yy++)
      for (int xx = 0; xx <= x1 - x0; xx++)
        out.push_back(XGetPixel(image, xx, yy) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
  }
  // Pixels of exactly that colour (0xRRGGBB) in the rectangle.
  int Count(unsigned long colour, int x0, int y0, int x1, int y1)
  {
    int n = 0;
    for (unsigned long p : Pixels(x0, y0, x1, y1))
      n += p == colour;
    return n;
  }
  // Pixels dark enough to be text in the rectangle.
  int Dark_Pixels(int x0, int y0, int x1, int y1)
  {
    int n = 0;
    for (unsigned long p : Pixels(x0, y0, x1, y1))
      n += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 150;
    return n;
  }
  // Puts the pointer on a client point of the main window.
  void Point_At(int cx, int cy)
  {
    int sx, sy, w, h;
    x.Geometry(main_window, &sx, &sy, &w, &h);
    x.Move(sx + cx, sy + cy);
    x.Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  // The left button down or up where the pointer is.
  void Press(bool down)
  {
    x.Button(1, down);
    x.Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }

  // Waits for the condition, up to half a minute: a loaded machine (the sanitizer build beside
  // other builds) can take seconds to start a program and answer its first keys.
  template <class Condition>
  static bool Eventually(Condition condition)
  {
    for (int i = 0; i < 1500; i++) {
      if (condition())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  Xtest_Driver x;
  Window main_window = 0;
  std::vector<Window> panes;
};
