/*
 * Holds posted messages in one first-in, first-out queue until they are popped or the queue is
 * cleared.
 */
#include <deque>

#include "win_system.h"

namespace {
std::deque<MSG>& Posted_Queue()
{
  // Built on first use, so posting works even during static initialisation.
  static std::deque<MSG> queue;
  return queue;
}
}  // namespace

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  Posted_Queue().push_back(msg);
  return TRUE;
}

BOOL Win_Posted_Message_Pop(MSG* out)
{
  // When empty, *out is left untouched.
  if (Posted_Queue().empty())
    return FALSE;
  *out = Posted_Queue().front();
  Posted_Queue().pop_front();
  return TRUE;
}

void Win_Posted_Message_Reset(void)
{
  Posted_Queue().clear();
}
