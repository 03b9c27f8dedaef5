// Mouse, wheel, keys, focus and key state from XTest input on a private X server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seen_message.h"
#include "xtest_driver.h"
// X after GoogleTest: Xlib's macros would break its templates.
#include <X11/keysym.h>

namespace {

// Drives a main window with two child panes, A and B, through synthetic pointer and key events and
// checks what their window procedure received. Record_Proc fills the shared g_seen; SetUp empties
// it once the windows are up, and tests empty it again before a step they want to see alone.
// Driver events reach it only when Win_Pump_Until_Idle runs, so a test acts, pumps, then reads.
// SetFocus differs: its messages arrive during the call.
std::vector<Seen> g_seen;

LRESULT Record_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  // Paints are left out as they are not part of the input under test; DefWindowProcA still gets
  // them.
  if (message != WM_PAINT)
    g_seen.push_back({hwnd, message, wParam, lParam});
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class Input_Test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(driver_.Ok());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Record_Proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "INPUT";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    main_ = CreateWindowExA(0, "INPUT", "input", WS_OVERLAPPEDWINDOW, 50, 60, 400, 200, nullptr,
                            nullptr, nullptr, nullptr);
    a_ = CreateWindowExA(0, "INPUT", "A", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, main_,
                         nullptr, nullptr, nullptr);
    b_ = CreateWindowExA(0, "INPUT", "B", WS_CHILD | WS_VISIBLE, 120, 10, 100, 100, main_,
                         nullptr, nullptr, nullptr);
    ShowWindow(main_, SW_SHOW);
    // Num Lock is state of the X server, not of a window, so it is put in a known position before
    // each test.
    driver_.Num_Lock(false);
    // Creation, showing and the lock change can leave messages behind; they are handled first so
    // that the clear gives a fresh start.
    Win_Pump_Until_Idle();
    g_seen.clear();
  }

  // Screen position of a client point of a window.
  POINT Screen(HWND hwnd, int x, int y)
  {
    // The screen origin in client terms is the negated client origin, hence the subtraction. A
    // sits at 10,10 in a main window at 50,60, so the origin becomes -60,-70 and client point
    // 50,50 becomes 110,120 on the screen.
    POINT origin{0, 0};
    ScreenToClient(hwnd, &origin);
    return POINT{x - origin.x, y - origin.y};
  }
  void Move_To(HWND hwnd, int x, int y)
  {
    POINT p = Screen(hwnd, x, y);
    driver_.Move(p.x, p.y);
  }
  // Keeps arrival order, so a comparison checks the sequence as well as the number of messages.
  std::vector<UINT> Messages_Of(HWND hwnd, std::initializer_list<UINT> wanted)
  {
    std::vector<UINT> out;
    for (const Seen& s : g_seen)
      for (UINT w : wanted)
        if (s.window == hwnd && s.message == w)
          out.push_back(s.message);
    return out;
  }
  // Gives the first match, or null. The pointer is into g_seen and is good only until that vector
  // grows or is cleared.
  const Seen* Find(HWND hwnd, UINT message)
  {
    for (const Seen& s : g_seen)
      if (s.window == hwnd && s.message == message)
        return &s;
    return nullptr;
  }

  Xtest_Driver driver_;
  HWND main_ = nullptr, a_ = nullptr, b_ = nullptr;
};

TEST_F(Input_Test, PressInOnePaneMoveAndReleaseInAnotherFollowThePointer)
{
  const std::initializer_list<UINT> mouse = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP};
  Move_To(a_, 50, 50);
  Win_Pump_Until_Idle();
  g_seen.clear();
  // No messages are handled in between: X holds its implicit grab on A meanwhile.
  driver_.Button(1, true);
  // B lies 110 to the right of A, so this point is 140,40 in A's terms. The move has to reach the
  // pane under the pointer, in that pane's own coordinates.
  Move_To(b_, 30, 40);
  driver_.Button(1, false);
  Win_Pump_Until_Idle();
  EXPECT_EQ(Messages_Of(a_, mouse), (std::vector<UINT>{WM_LBUTTONDOWN}));
  EXPECT_EQ(Messages_Of(b_, mouse), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONUP}));
  ASSERT_NE(Find(a_, WM_LBUTTONDOWN), nullptr);
  EXPECT_EQ(Find(a_, WM_LBUTTONDOWN)->lParam, MAKELPARAM(50, 50));
  EXPECT_EQ(Find(a_, WM_LBUTTONDOWN)->wParam, MK_LBUTTON);
  EXPECT_EQ(Find(b_, WM_MOUSEMOVE)->lParam, MAKELPARAM(30, 40));
  EXPECT_EQ(Find(b_, WM_MOUSEMOVE)->wParam, MK_LBUTTON);
  EXPECT_EQ(Find(b_, WM_LBUTTONUP)->lParam, MAKELPARAM(30, 40));
  // The flags give the buttons held after the event, so the release no longer carries MK_LBUTTON.
  EXPECT_EQ(Find(b_, WM_LBUTTONUP)->wParam, 0u);

  // The main window's own area between the panes is the main window's.
  g_seen.clear();
  // A covers x 10 to 109 and B 120 to 219, so 115 falls in the gap.
  Move_To(main_, 115, 50);
  Win_Pump_Until_Idle();
  EXPECT_EQ(Messages_Of(main_, mouse), (std::vector<UINT>{WM_MOUSEMOVE}));
}

TEST_F(Input_Test, MovesAreCoalescedAndGiveTheLastPosition)
{
  for (int x = 10; x <= 60; x += 10)
    Move_To(b_, x, 20);
  Win_Pump_Until_Idle();
  std::vector<LPARAM> moves;
  for (const Seen& s : g_seen)
    if (s.message == WM_MOUSEMOVE)
      moves.push_back(s.lParam);
  ASSERT_FALSE(moves.empty());
  EXPECT_LT(moves.size(), 6u);
  EXPECT_EQ(moves.back(), MAKELPARAM(60, 20));
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(b_, &p);
  EXPECT_EQ(p.x, 60);
  EXPECT_EQ(p.y, 20);
}

TEST_F(Input_Test, WheelNotchGoesToTheFocusWindow)
{
  SetFocus(a_);
  // The pointer is over B on purpose: the wheel has to follow the focus. X reports the wheel as
  // buttons 4 (up) and 5 (down), which come out as 120 and -120.
  Move_To(b_, 50, 50);
  driver_.Click(4);
  driver_.Click(5);
  Win_Pump_Until_Idle();
  std::vector<SHORT> deltas;
  for (const Seen& s : g_seen)
    if (s.message == WM_MOUSEWHEEL) {
      EXPECT_EQ(s.window, a_);
      deltas.push_back(GET_WHEEL_DELTA_WPARAM(s.wParam));
    }
  EXPECT_EQ(deltas, (std::vector<SHORT>{120, -120}));
}

TEST_F(Input_Test, SetFocusSendsKillThenSetAndKeysFollowTheFocus)
{
  EXPECT_EQ(GetFocus(), main_);  // shown, so it holds the focus
  EXPECT_EQ(GetActiveWindow(), main_);
  g_seen.clear();
  EXPECT_EQ(SetFocus(a_), main_);
  ASSERT_EQ(g_seen.size(), 2u);  // sent at once, not queued
  EXPECT_EQ(g_seen[0].window, main_);
  EXPECT_EQ(g_seen[0].message, WM_KILLFOCUS);
  EXPECT_EQ(g_seen[0].wParam, (WPARAM)a_);
  EXPECT_EQ(g_seen[1].window, a_);
  EXPECT_EQ(g_seen[1].message, WM_SETFOCUS);
  EXPECT_EQ(g_seen[1].wParam, (WPARAM)main_);
  g_seen.clear();
  // Setting the focus where it already is returns that same window and sends nothing.
  EXPECT_EQ(SetFocus(a_), a_);
  EXPECT_TRUE(g_seen.empty());

  SetFocus(b_);
  Move_To(a_, 20, 20);  // the pointer elsewhere does not matter
  driver_.Tap(XK_q);
  Win_Pump_Until_Idle();
  const Seen* down = Find(b_, WM_KEYDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->wParam, (WPARAM)'Q');
  EXPECT_EQ((down->lParam >> 16) & 0xFF, 0x10);  // scan code of Q
  EXPECT_NE(Find(b_, WM_KEYUP), nullptr);
  EXPECT_EQ(Find(a_, WM_KEYDOWN), nullptr);

  EXPECT_EQ(GetActiveWindow(), main_);  // the top level of the focus pane

  // A destroyed focus window leaves no focus behind.
  DestroyWindow(b_);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(Input_Test, KeyStateReadsAsWindowsGivesIt)
{
  driver_.Key(XK_Shift_L, true);
  Win_Pump_Until_Idle();
  // A held key has the top bit of its byte set; widened to a SHORT, 0x80 becomes 0xFF80. The cast
  // keeps the comparison unsigned, as the SHORT itself is -128.
  EXPECT_EQ((uint16_t)GetKeyState(VK_SHIFT), 0xFF80);
  EXPECT_EQ((uint16_t)GetKeyState(VK_LSHIFT), 0xFF80);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState(VK_LSHIFT) & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_RSHIFT) & 0x8000, 0);
  driver_.Key(XK_Shift_L, false);
  Win_Pump_Until_Idle();
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);

  driver_.Num_Lock(true);
  Win_Pump_Until_Idle();
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
  driver_.Num_Lock(false);
  Win_Pump_Until_Idle();
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);

  // The asynchronous state is the state now, before any message is handled.
  driver_.Button(1, true);
  EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  driver_.Button(1, false);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(256), 0);
}

TEST_F(Input_Test, SetCursorReturnsTheCursorItReplaces)
{
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32650)), nullptr);
  // The arrow here and the one in the class come from separate LoadCursorA calls, so the same id
  // must give the same handle.
  EXPECT_EQ(SetCursor(wait), arrow);  // the class cursor was showing
  EXPECT_EQ(SetCursor(arrow), wait);
}

}  // namespace
