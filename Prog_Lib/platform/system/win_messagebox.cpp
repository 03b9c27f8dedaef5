/*
 * Shows a message box through a hook that a windowed part of the program may install, or else
 * writes the message to stderr and answers by itself. BRINDLECOR_MESSAGEBOX set to "log" or "no"
 * bypasses the hook.
 */
#include "win_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int (*Win_MessageBox_Windowed)(HWND, LPCSTR, LPCSTR, UINT) = nullptr;

namespace {

bool Log_Mode_Forced()
{
  const char* mode = getenv("BRINDLECOR_MESSAGEBOX");
  return mode != nullptr && (strcmp(mode, "log") == 0 || strcmp(mode, "no") == 0);
}

// The answer a box gives at once in log mode.
int Logged_Answer(UINT type)
{
  const char* mode = getenv("BRINDLECOR_MESSAGEBOX");
  bool say_no = mode != nullptr && strcmp(mode, "no") == 0;
  // The low four bits hold the button set. A box with only an OK button gives IDOK even under
  // "no".
  switch (type & 0x0Fu) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return say_no ? IDNO : IDYES;
    case MB_OKCANCEL:
      return say_no ? IDCANCEL : IDOK;
    default:
      return IDOK;
  }
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
  if (!Log_Mode_Forced() && Win_MessageBox_Windowed != nullptr) {
    int answer = Win_MessageBox_Windowed(owner, text, caption, type);
    // A negative answer means the hook could not show the box, so the message still reaches
    // stderr.
    if (answer >= 0)
      return answer;
  }
  fprintf(stderr, "[%s] %s\n", caption != nullptr ? caption : "Error", text != nullptr ? text : "");
  fflush(stderr);
  return Logged_Answer(type);
}

HWND (*Win_Active_Window)(void) = nullptr;

HWND GetActiveWindow(void)
{
  return Win_Active_Window != nullptr ? Win_Active_Window() : nullptr;
}
