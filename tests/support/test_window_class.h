// The windows of a test's own on the windows part: their class, registered for each test, and a
// shown top-level window of it. Header-only and only where the windows part is on the include
// path.
#pragma once
#include "win_user.h"

// Registers the class of a test's windows. Each test registers it again: other tests may reset
// the windows part between them, and a second registration of a known class fails harmlessly.
inline ATOM Register_Test_Class(const char* name)
{
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = name;
  return RegisterClassExA(&wc);
}

// A shown top-level window of the class, width by height; the size of its client area in *w and
// *h. NULL when the window could not be made.
inline HWND Open_Test_Window(const char* class_name, const char* title, int width, int height,
                             int* w, int* h)
{
  HWND window = CreateWindowExA(0, class_name, title, WS_OVERLAPPED, 0, 0, width, height, nullptr,
                                nullptr, nullptr, nullptr);
  if (window == nullptr)
    return nullptr;
  ShowWindow(window, SW_SHOW);
  RECT client;
  GetClientRect(window, &client);
  *w = client.right;
  *h = client.bottom;
  return window;
}
