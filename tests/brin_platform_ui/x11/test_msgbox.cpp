// The windowed message box, answered by clicks and keys from XTest, and its log mode.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "env_setting.h"
#include "xtest_driver.h"
// X after GoogleTest: Xlib's macros would break its templates.
#include <X11/keysym.h>

namespace {

int g_owner_clicks = 0;
int g_owner_keys = 0;
LRESULT Owner_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_LBUTTONDOWN)
    ++g_owner_clicks;
  if (message == WM_KEYDOWN)
    ++g_owner_keys;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct Box_Case {
  const char* name;
  UINT type;
  const char* button;  // clicked, or NULL to press `key`
  KeySym key;
  int answer;
};

const Box_Case Box_Cases[] = {
    {"question_no", MB_YESNO | MB_ICONQUESTION, "No", 0, IDNO},
    {"question_yes", MB_YESNO | MB_ICONQUESTION, "Yes", 0, IDYES},
    {"ok_cancel_cancel", MB_OKCANCEL, "Cancel", 0, IDCANCEL},
    {"ok", MB_OK | MB_ICONHAND, "OK", 0, IDOK},
    {"enter_is_the_first_button", MB_YESNO, nullptr, XK_Return, IDYES},
    {"escape_cancels", MB_YESNOCANCEL, nullptr, XK_Escape, IDCANCEL},
};

class Msgbox_Xtest : public ::testing::TestWithParam<Box_Case> {};

TEST_P(Msgbox_Xtest, AnswersByTheButtonOrKeyPressed)
{
  const Box_Case& c = GetParam();
  Env_Setting windowed("BRINDLECOR_MESSAGEBOX", nullptr);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Owner_Proc;
  wc.lpszClassName = "OWNER";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND owner = CreateWindowExA(0, "OWNER", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                               nullptr, nullptr, nullptr);
  ShowWindow(owner, SW_SHOW);
  Win_Pump_Until_Idle();
  g_owner_clicks = 0;
  std::string caption = std::string("Box ") + c.name;

  // The user: waits for the box, clicks the owner (disabled meanwhile), then answers.
  std::thread user([&] {
    Xtest_Driver driver;
    Window box = driver.Find(caption);
    if (box == 0)
      return;
    driver.Move(5, 5);
    driver.Click(1);
    if (c.button != nullptr) {
      Window button = driver.Find(c.button, box);
      if (button != 0)
        driver.Click_Window(button);
    } else {
      driver.Tap(c.key);
    }
  });
  int answer = MessageBoxA(owner, "Delete the files?\nThis cannot be undone.", caption.c_str(),
                           c.type);
  user.join();
  EXPECT_EQ(answer, c.answer);
  Win_Pump_Until_Idle();
  EXPECT_EQ(g_owner_clicks, 0);
  EXPECT_EQ(GetFocus(), owner);  // the focus comes back to where it was
  EXPECT_TRUE(IsWindow(owner));
  // And so do the keys, with the pointer outside every window of the program.
  Xtest_Driver driver;
  driver.Move(1500, 1100);
  g_owner_keys = 0;
  driver.Tap(XK_k);
  Win_Pump_Until_Idle();
  EXPECT_EQ(g_owner_keys, 1);
}

INSTANTIATE_TEST_SUITE_P(Boxes, Msgbox_Xtest, ::testing::ValuesIn(Box_Cases),
                         [](const ::testing::TestParamInfo<Box_Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(Msgbox_Log, LogModeAnswersAtOnceOnStandardError)
{
  const struct {
    const char* mode;
    UINT type;
    int answer;
  } cases[] = {{"log", MB_YESNO | MB_ICONQUESTION, IDYES},
               {"no", MB_YESNO | MB_ICONQUESTION, IDNO},
               {"log", MB_OK, IDOK}};
  for (const auto& c : cases) {
    Env_Setting mode("BRINDLECOR_MESSAGEBOX", c.mode);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Delete?", "Halcyra", c.type), c.answer) << c.mode;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Halcyra] Delete?\n");
  }
}

TEST(Msgbox_Log, WithoutADisplayTheBoxLogsAndAnswers)
{
  // A fresh process, so that no display has been opened yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Env_Setting windowed("BRINDLECOR_MESSAGEBOX", nullptr);
  Env_Setting no_display("DISPLAY", nullptr);
  EXPECT_EXIT(exit(MessageBoxA(nullptr, "Go on?", "Quillon", MB_YESNO | MB_ICONQUESTION)),
              ::testing::ExitedWithCode(IDYES), "\\[Quillon\\] Go on\\?");
}

}  // namespace
