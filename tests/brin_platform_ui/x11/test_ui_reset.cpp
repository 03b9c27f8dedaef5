// The windows part's reset entry: windows, classes, focus, cursor, key and pointer state and
// queued messages are gone, and with a display the part's message box and active window are
// put back into the system part.
#include <gtest/gtest.h>

#include "ui/win_window.h"
#include "win_system.h"
#include "win_user.h"

namespace {

LRESULT Plain_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

int Other_Box(HWND, LPCSTR, LPCSTR, UINT) { return IDOK; }

TEST(WinUIReset, EveryPieceOfStateIsBackAtItsStart)
{
  ASSERT_NE(Win_X_Display(), nullptr) << "no display";
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Plain_Proc;
  wc.lpszClassName = "RESET";
  ASSERT_TRUE(RegisterClassExA(&wc));
  HWND window = CreateWindowExA(0, "RESET", "reset", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  SetFocus(window);
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  PostMessageA(window, WM_USER, 0, 0);
  Win_UI_State& s = Win_UI();
  s.key_down[0x41] = 0x80;
  s.key_toggled[0x14] = 1;
  s.physical_down[38] = 1;
  s.cursor_pos = POINT{5, 6};
  s.last_key_char = 'a';
  Win_MessageBox_Windowed = Other_Box;
  Win_Active_Window = nullptr;

  Win_UI_Reset();

  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(s.windows.empty());
  EXPECT_TRUE(s.classes.empty());
  EXPECT_EQ(s.focus, nullptr);
  EXPECT_EQ(s.cursor, nullptr);
  EXPECT_TRUE(s.translated.empty());
  EXPECT_TRUE(s.peeked.empty());
  MSG msg;
  EXPECT_FALSE(Win_Posted_Message_Pop(&msg));
  EXPECT_EQ(s.key_down[0x41], 0);
  EXPECT_EQ(s.key_toggled[0x14], 0);
  EXPECT_EQ(s.physical_down[38], 0);
  EXPECT_EQ(s.cursor_pos.x, 0);
  EXPECT_EQ(s.cursor_pos.y, 0);
  EXPECT_EQ(s.last_key_char, -1);
  EXPECT_EQ(s.log, nullptr);
  EXPECT_EQ(Win_MessageBox_Windowed, &Win_MsgBox_Modal);
  EXPECT_EQ(Win_Active_Window, &Win_Focus_Top_Level);
}

}  // namespace
