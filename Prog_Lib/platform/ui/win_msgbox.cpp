#include "win_window.h"

int Win_MsgBox_Modal(HWND, LPCSTR, LPCSTR, UINT)
{
  return -1;
}
