// What the window-part tests record of each message their window procedures are handed.
#pragma once
#include "win_user.h"

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
