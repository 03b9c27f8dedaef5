// Sliders on a real window: the value under the mouse, arrow clicks, drag state, the drawn
// thumb, and a drag with real mouse input that stops at both ends.
#include "test_tools_window.h"
#include "tools_sliders.h"
#include "xtest_driver.h"

namespace {

class Slider_Window : public Widget_Window {
 protected:
  // A vertical 20 x 140 slider at (10, 10): S = 20, L = 140, thumb half-length 16 and
  // (140 - 40) - 32 - 2 + 2 = 68 table entries from 0 to 100.
  void Make(Sliders& s, uint32_t style = TOOLS_VERTICAL)
  {
    s.style = style;
    s.x = 10;
    s.y = 10;
    s.w = 20;
    s.h = 140;
    s.border = 1;
    s.first_end = 0;
    s.last_end = 100;
    s.step = 5;
    s.Init(window);
  }
  // The cursor at a distance along the slider from its low edge.
  void Along(int p) { Cursor_At(20, 10 + p); }
};

TEST_F(Slider_Window, ReadGivesTheValueWhoseThumbIsUnderTheMouse)
{
  Sliders s;
  Make(s);
  ASSERT_EQ(68, s.table_count);
  s.value = 42;
  struct Case {
    int p;
    float expected;
  } cases[] = {
      {5, 42},                    // on the low arrow: the value itself, not an end
      {20, 42},                   // the arrow's edge
      {120, 42},                  // the high arrow's edge
      {21, 0},                    // d = 21 - 36 <= 0
      {66, 30.0f * 100 / 67},     // d = 30
      {102, 66.0f * 100 / 67},    // d = 66
      {119, 100},                 // d = 83: the last entry
  };
  for (const Case& c : cases) {
    Along(c.p);
    EXPECT_NEAR(c.expected, s.Read(), 1e-3) << "at " << c.p;
  }
  s.style |= TOOLS_INACTIVE;
  EXPECT_EQ(0.0f, s.Read());

  // A thumb that fills the track leaves no table: the value stays.
  Sliders full;
  full.thumb_half = 200;
  Make(full);
  ASSERT_EQ(0, full.table_count);
  full.value = 12;
  Along(70);
  EXPECT_EQ(12.0f, full.Read());
}

TEST_F(Slider_Window, SelectClicksArrowsAndKeepsTheDragState)
{
  Sliders s;
  Make(s, TOOLS_VERTICAL | TOOLS_DRAG);
  // The probe changes nothing.
  s.value = 0;
  Along(70);
  EXPECT_EQ(1, s.Select(TOOLS_EVENT_PROBE));
  Cursor_At(200, 70);
  EXPECT_EQ(0, s.Select(TOOLS_EVENT_PROBE | 0x10));  // only the low four bits count
  EXPECT_EQ(0, s.drag);
  EXPECT_EQ(0, s.hover_state);
  EXPECT_EQ(0.0f, s.value);

  // The low arrow at the first end leaves the value there; the high arrow steps once.
  Along(5);
  EXPECT_EQ(1, s.Select(TOOLS_EVENT_DOWN));
  EXPECT_EQ(0.0f, s.value);
  EXPECT_EQ(1, s.hover_state);
  EXPECT_EQ(0, s.Select(TOOLS_EVENT_UP));
  Along(138);
  EXPECT_EQ(1, s.Select(TOOLS_EVENT_DOWN));
  EXPECT_EQ(5.0f, s.value);
  s.value = 100;
  EXPECT_EQ(1, s.Select(TOOLS_EVENT_DOWN));
  EXPECT_EQ(100.0f, s.value);

  // A drag keeps acting outside the rectangle until the release.
  Cursor_At(200, 150);
  EXPECT_EQ(1, s.Select(TOOLS_EVENT_DRAG));
  EXPECT_EQ(1, s.hover_state);
  EXPECT_EQ(0, s.Select(TOOLS_EVENT_UP));
  EXPECT_EQ(0, s.drag);
  EXPECT_EQ(2, s.hover_state);
  EXPECT_EQ(0, s.Select(TOOLS_EVENT_DRAG));

  // Without drag mode a move outside never acts, and an inactive slider never does.
  Sliders plain;
  Make(plain);
  Along(70);
  EXPECT_EQ(1, plain.Select(TOOLS_EVENT_DRAG));
  Cursor_At(200, 150);
  EXPECT_EQ(0, plain.Select(TOOLS_EVENT_DRAG));
  plain.style |= TOOLS_INACTIVE;
  Along(70);
  EXPECT_EQ(0, plain.Select(TOOLS_EVENT_DOWN));
}

TEST_F(Slider_Window, ThumbIsDrawnWhereTheValueSaysAndMovesOnAdjust)
{
  Sliders s;
  Make(s);
  s.Draw();
  // Thumb along 22..54 (offset 20 + b + 1), across 3..17; its groove at 37 and 38.
  auto shot = Backing();
  EXPECT_EQ(Grey(110), Pixel(shot, 20, 10 + 30));
  EXPECT_EQ(Grey(216), Pixel(shot, 20, 10 + 37));
  EXPECT_EQ(BLACK, Pixel(shot, 20, 10 + 38));
  EXPECT_EQ(Grey(216), Pixel(shot, 10 + 3, 10 + 45));  // light left edge
  EXPECT_EQ(BLACK, Pixel(shot, 10 + 17, 10 + 45));     // dark right edge
  EXPECT_EQ(Grey(170), Pixel(shot, 20, 10 + 70));      // the track
  EXPECT_EQ(0, Count_In(shot, Grey(110), 10, 10 + 60, 30, 10 + 85));

  s.value = 100;  // offset (140 - 32 - 2 - 40) + 20 = 86: along 88..120
  s.Adjust();
  shot = Backing();
  EXPECT_EQ(Grey(110), Pixel(shot, 20, 10 + 95));
  EXPECT_EQ(Grey(170), Pixel(shot, 20, 10 + 30));

  // A horizontal thumb runs along x, with its groove upright: along 22..54 from x = 10.
  Sliders across;
  across.x = 10;
  across.y = 100;
  across.w = 140;
  across.h = 20;
  across.border = 1;
  across.last_end = 100;
  across.Init(window);
  across.Draw();
  shot = Backing();
  EXPECT_EQ(Grey(110), Pixel(shot, 10 + 30, 110));
  EXPECT_EQ(Grey(216), Pixel(shot, 10 + 37, 110));
  EXPECT_EQ(BLACK, Pixel(shot, 10 + 38, 110));
  EXPECT_EQ(Grey(170), Pixel(shot, 10 + 70, 110));

  // A hidden slider draws nothing.
  Paint(WHITE);
  s.style |= TOOLS_HIDDEN;
  s.Draw();
  EXPECT_EQ(w * h, Count(WHITE));
}

// One pixel of a window's backing pixmap at a logical point.
COLORREF Pixel_Of(HWND window, int lx, int ly)
{
  int cw = 0, ch = 0;
  Win_X_Client_Size(window, &cw, &ch);
  XImage* image = XGetImage(Win_X_Display(), Win_X_Backing(window), lx, ch - 1 - ly, 1, 1, AllPlanes, ZPixmap);
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// The window procedure of the drag test: what an owner does with each mouse message.
Sliders* g_slider = nullptr;

LRESULT Slider_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (g_slider && (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)) {
    POINT p;
    GetCursorPos(&p);
    Draw_Context.cursor_x = p.x;
    Draw_Context.cursor_y = p.y;
    const Tools_Event event = message == WM_LBUTTONDOWN                         ? TOOLS_EVENT_DOWN
                              : message == WM_MOUSEMOVE && (wParam & MK_LBUTTON) ? TOOLS_EVENT_DRAG
                                                                                : TOOLS_EVENT_UP;
    if (g_slider->Select(event)) {
      g_slider->value = g_slider->Read();
      g_slider->Adjust();
    }
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(Slider_Xtest, DragMovesTheThumbWithTheMouseAndStopsAtBothEnds)
{
  Xtest_Driver driver;
  ASSERT_TRUE(driver.Ok());
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Slider_Proc;
  wc.lpszClassName = "SLIDERDRAG";
  RegisterClassExA(&wc);
  HWND window = CreateWindowExA(0, "SLIDERDRAG", "slider", WS_OVERLAPPED, 40, 40, 120, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);
  Win_Pump_Until_Idle();
  int sx = 0, sy = 0, cw = 0, ch = 0;
  driver.Geometry(Win_X_Window(window), &sx, &sy, &cw, &ch);
  // The screen point of a logical point (y up from the client's bottom row).
  auto screen = [&](int lx, int ly, int* px, int* py) {
    *px = sx + lx;
    *py = sy + (ch - 1 - ly);
  };

  Sliders s;
  s.style = TOOLS_VERTICAL | TOOLS_DRAG | TOOLS_DESCENDING;  // as the browser's panes scroll
  s.x = 10;
  s.y = 10;
  s.w = 20;
  s.h = 140;
  s.border = 1;
  s.first_end = 500;
  s.last_end = 0;
  s.step = 25;
  s.value = 500;  // the thumb at the bottom
  s.Init(window);
  s.Draw();
  g_slider = &s;

  int px = 0, py = 0;
  screen(20, 10 + 40, &px, &py);  // the thumb at the first end: along 22..54
  driver.Move(px, py);
  driver.Sync();
  Win_Pump_Until_Idle();
  driver.Button(1, true);
  // Up the track in small moves: the value follows the table entry under the mouse.
  for (int p = 45; p <= 100; p += 5) {
    screen(20, 10 + p, &px, &py);
    driver.Move(px, py);
    driver.Sync();
    Win_Pump_Until_Idle();
  }
  EXPECT_NEAR(s.table[100 - 36], s.value, 1e-3);
  EXPECT_EQ(1, s.drag);
  auto move_to = [&](int lx, int ly) {
    screen(lx, ly, &px, &py);
    driver.Move(px, py);
    driver.Sync();
    Win_Pump_Until_Idle();
  };
  // Beyond the last table position, off to the side of the slider: the last end.
  move_to(100, 10 + 115);
  EXPECT_NEAR(0.0f, s.value, 1e-3);
  EXPECT_EQ(Grey(110), Pixel_Of(window, 20, 10 + 95));  // the thumb at the top
  // On the high arrow and beyond the top: no step further.
  move_to(100, 10 + 130);
  move_to(100, ch - 1);
  EXPECT_NEAR(0.0f, s.value, 1e-3);
  // Down past the first position and below the slider: the first end, and no further.
  move_to(100, 10 + 25);
  EXPECT_NEAR(500.0f, s.value, 1e-3);
  move_to(100, 2);
  EXPECT_NEAR(500.0f, s.value, 1e-3);
  EXPECT_EQ(Grey(110), Pixel_Of(window, 20, 10 + 30));  // the thumb at the bottom
  driver.Button(1, false);
  driver.Sync();
  Win_Pump_Until_Idle();
  EXPECT_EQ(0, s.drag);
  // Released: moves no longer act.
  move_to(20, 10 + 100);
  EXPECT_NEAR(500.0f, s.value, 1e-3);
  g_slider = nullptr;
  DestroyWindow(window);
}

}  // namespace
