// The message loop: posted messages first, then X events turned into window messages, then
// WM_PAINT for windows waiting for it. Sent messages are calls of the window procedure.
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win_private_file.h"
#include "win_window.h"

namespace {

struct Message_Name {
  UINT message;
  const char* name;
};
constexpr Message_Name Message_Names[] = {
    {WM_CREATE, "WM_CREATE"},         {WM_DESTROY, "WM_DESTROY"},
    {WM_MOVE, "WM_MOVE"},             {WM_SIZE, "WM_SIZE"},
    {WM_SETFOCUS, "WM_SETFOCUS"},     {WM_KILLFOCUS, "WM_KILLFOCUS"},
    {WM_PAINT, "WM_PAINT"},           {WM_CLOSE, "WM_CLOSE"},
    {WM_QUIT, "WM_QUIT"},             {WM_KEYDOWN, "WM_KEYDOWN"},
    {WM_KEYUP, "WM_KEYUP"},           {WM_CHAR, "WM_CHAR"},
    {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"}, {WM_SYSKEYUP, "WM_SYSKEYUP"},
    {WM_COMMAND, "WM_COMMAND"},       {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"}, {WM_LBUTTONUP, "WM_LBUTTONUP"},
    {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"}, {WM_RBUTTONUP, "WM_RBUTTONUP"},
    {WM_MBUTTONDOWN, "WM_MBUTTONDOWN"}, {WM_MBUTTONUP, "WM_MBUTTONUP"},
    {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"},
};

// The message log often names a file in a shared folder: it is a log file like the others,
// created 0600 and never written through a link, and what stands in its place is shown once.
FILE* Log_File()
{
  Win_UI_State& s = Win_UI();
  if (!s.log_opened) {
    s.log_opened = true;
    const char* path = getenv("BRINDLECOR_MESSAGE_LOG");
    if (path != nullptr && strcmp(path, "-") == 0) {
      s.log = stderr;
    } else if (path != nullptr && *path != '\0') {
      const char* why = nullptr;
      s.log = File_Open_Private_Stream(path, &why);
      if (s.log == nullptr && why != nullptr)
        Log_File_Refusal_Box(path, why);
    }
  }
  return s.log;
}

// X button numbers 1 to 3 as window messages (press, release).
struct Button_Messages {
  UINT down;
  UINT up;
};
constexpr Button_Messages Buttons[] = {
    {WM_LBUTTONDOWN, WM_LBUTTONUP}, {WM_MBUTTONDOWN, WM_MBUTTONUP}, {WM_RBUTTONDOWN, WM_RBUTTONUP}};
constexpr unsigned int Button_Masks[] = {Button1Mask, Button2Mask, Button3Mask};
constexpr WPARAM Button_Mk[] = {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};

// The MK_ flags of a mouse message from the X state before the event and the button changed.
WPARAM Mouse_Keys(unsigned int state, int button, bool pressed)
{
  WPARAM mk = 0;
  for (int i = 0; i < 3; ++i) {
    bool held = (state & Button_Masks[i]) != 0;
    if (button == i + 1)
      held = pressed;
    if (held)
      mk |= Button_Mk[i];
  }
  if (state & ShiftMask)
    mk |= MK_SHIFT;
  if (state & ControlMask)
    mk |= MK_CONTROL;
  return mk;
}

POINT Offset_In_Top(Win_Window* w)
{
  POINT p{0, 0};
  for (; w->parent != nullptr; w = w->parent) {
    p.x += w->x;
    p.y += w->y;
  }
  return p;
}

// Mouse messages go to the window under the pointer, found from the event's screen position,
// so that moves and releases after a press in one pane reach the pane the pointer is over
// (no capture), whatever window X reported the event on.
void Mouse_Target(Window xwin, int ex, int ey, Win_Window** target, POINT* client)
{
  *target = nullptr;
  Win_Window* w = Win_From_X(xwin);
  if (w == nullptr)
    return;
  Win_Window* top = Win_Top_Level(w);
  POINT off = Offset_In_Top(w);
  int top_x = ex + off.x, top_y = ey + off.y;
  Win_Window* hit = Win_Hit_Test(top, top_x, top_y);
  if (hit == nullptr) {
    *target = w;
    *client = POINT{ex, ey};
    return;
  }
  POINT hoff = Offset_In_Top(hit);
  *target = hit;
  *client = POINT{top_x - hoff.x, top_y - hoff.y};
}

void Fill(MSG* msg, Win_Window* w, UINT message, WPARAM wParam, LPARAM lParam, Time time,
          int root_x, int root_y)
{
  msg->hwnd = w;
  msg->message = message;
  msg->wParam = wParam;
  msg->lParam = lParam;
  msg->time = (DWORD)time;
  msg->pt = POINT{root_x, root_y};
  Win_UI().cursor_pos = msg->pt;
}

BOOL Motion_Message(XEvent* event, MSG* msg)
{
  Display* d = Win_X_Display();
  // Moves are coalesced: only the last of a run of queued moves becomes a message.
  while (XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(d, &next);
    if (next.type != MotionNotify)
      break;
    XNextEvent(d, event);
  }
  XMotionEvent& m = event->xmotion;
  Win_Window* target;
  POINT client;
  Mouse_Target(m.window, m.x, m.y, &target, &client);
  if (target == nullptr)
    return FALSE;
  Win_Note_Mouse_State(m.state, 0, false);
  Win_Cursor_For_Window(target);
  Fill(msg, target, WM_MOUSEMOVE, Mouse_Keys(m.state, 0, false), MAKELPARAM(client.x, client.y),
       m.time, m.x_root, m.y_root);
  return TRUE;
}

BOOL Button_Message(XButtonEvent& b, bool pressed, MSG* msg)
{
  Display* d = Win_X_Display();
  if (pressed)
    XUngrabPointer(d, CurrentTime);  // no implicit grab: the next moves follow the pointer
  Win_Window* target;
  POINT client;
  Mouse_Target(b.window, b.x, b.y, &target, &client);
  if (target == nullptr)
    return FALSE;
  if (b.button == Button4 || b.button == Button5) {
    if (!pressed)
      return FALSE;
    // A notch is one WHEEL_DELTA, away from the user positive, sent to the focus window.
    Win_Window* focus = Win_Live(GetFocus());
    SHORT delta = b.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
    WPARAM wparam = ((WPARAM)(WORD)delta << 16) | Mouse_Keys(b.state, 0, false);
    Fill(msg, focus != nullptr ? focus : target, WM_MOUSEWHEEL, wparam,
         MAKELPARAM(b.x_root, b.y_root), b.time, b.x_root, b.y_root);
    return TRUE;
  }
  if (b.button < 1 || b.button > 3)
    return FALSE;
  Win_Note_Mouse_State(b.state, (int)b.button, pressed);
  const Button_Messages& m = Buttons[b.button - 1];
  Fill(msg, target, pressed ? m.down : m.up, Mouse_Keys(b.state, (int)b.button, pressed),
       MAKELPARAM(client.x, client.y), b.time, b.x_root, b.y_root);
  return TRUE;
}

BOOL Client_Message(XClientMessageEvent& c, MSG* msg)
{
  Display* d = Win_X_Display();
  Win_Window* w = Win_From_X(c.window);
  if (w == nullptr || c.message_type != XInternAtom(d, "WM_PROTOCOLS", False) ||
      c.format != 32 || (Atom)c.data.l[0] != XInternAtom(d, "WM_DELETE_WINDOW", False))
    return FALSE;
  Fill(msg, w, WM_CLOSE, 0, 0, CurrentTime, Win_UI().cursor_pos.x, Win_UI().cursor_pos.y);
  return TRUE;
}

// One X event as a window message; events without one are handled here and give FALSE.
BOOL Translate_Event(XEvent* event, MSG* msg)
{
  switch (event->type) {
    case MotionNotify:
      return Motion_Message(event, msg);
    case ButtonPress:
      return Button_Message(event->xbutton, true, msg);
    case ButtonRelease:
      return Button_Message(event->xbutton, false, msg);
    case KeyPress:
    case KeyRelease:
      return Win_Key_Message(&event->xkey, msg);
    case ClientMessage:
      return Client_Message(event->xclient, msg);
    default:
      Win_X_Handle_Plain_Event(event);
      return FALSE;
  }
}

}  // namespace

void Win_X_Handle_Plain_Event(XEvent* event)
{
  switch (event->type) {
    case Expose: {
      Win_Window* w = Win_From_X(event->xexpose.window);
      if (w != nullptr)
        Win_X_Copy_To_Screen(w, event->xexpose.x, event->xexpose.y, event->xexpose.width,
                             event->xexpose.height);
      break;
    }
    case ConfigureNotify: {
      Win_Window* w = Win_From_X(event->xconfigure.window);
      if (w != nullptr && w->parent == nullptr)
        Win_X_Resized(w, event->xconfigure.width, event->xconfigure.height);
      break;
    }
    case MapNotify: {
      // A window manager maps later than asked: the focus waits for the map.
      Win_Window* w = Win_From_X(event->xmap.window);
      Win_Window* focus = Win_Live(GetFocus());
      if (w != nullptr && w->parent == nullptr && focus != nullptr && Win_Top_Level(focus) == w)
        Win_X_Focus(w);
      break;
    }
    default:
      break;
  }
}

BOOL Win_X_Next_Message(MSG* msg, bool block)
{
  Display* d = Win_X_Display();
  if (d == nullptr)
    return FALSE;
  if (block) {
    XEvent event;
    XNextEvent(d, &event);
    if (Translate_Event(&event, msg))
      return TRUE;
  }
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (Translate_Event(&event, msg))
      return TRUE;
  }
  return FALSE;
}

void Win_Log_Message(Win_Window* w, UINT message, WPARAM wParam, LPARAM lParam)
{
  FILE* log = Log_File();
  if (log == nullptr)
    return;
  const char* name = nullptr;
  for (const Message_Name& n : Message_Names)
    if (n.message == message)
      name = n.name;
  if (name != nullptr)
    fprintf(log, "%s %s 0x%lx 0x%lx\n", w->cls->name.c_str(), name, (unsigned long)wParam,
            (unsigned long)lParam);
  else
    fprintf(log, "%s 0x%04x 0x%lx 0x%lx\n", w->cls->name.c_str(), message,
            (unsigned long)wParam, (unsigned long)lParam);
  fflush(log);
}

void Win_Log_Close(void)
{
  Win_UI_State& s = Win_UI();
  if (s.log != nullptr && s.log != stderr)
    fclose(s.log);
  s.log = nullptr;
  s.log_opened = false;
}

LRESULT Win_Call_Proc(Win_Window* w, UINT message, WPARAM wParam, LPARAM lParam)
{
  Win_Log_Message(w, message, wParam, lParam);
  return w->proc(w, message, wParam, lParam);
}

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT)
{
  Win_UI_State& s = Win_UI();
  for (;;) {
    if (!s.translated.empty()) {
      *msg = s.translated.front();
      s.translated.pop_front();
      return TRUE;
    }
    if (!s.peeked.empty()) {
      *msg = s.peeked.front();
      s.peeked.pop_front();
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    if (Win_Posted_Message_Pop(msg))
      return msg->message == WM_QUIT ? FALSE : TRUE;
    if (Win_X_Next_Message(msg, false))
      return TRUE;
    if (Win_Window* w = Win_Paint_Pending()) {
      *msg = MSG{};
      msg->hwnd = w;
      msg->message = WM_PAINT;
      msg->pt = s.cursor_pos;
      return TRUE;
    }
    if (Win_X_Display() == nullptr) {
      // Without a display no window exists and nothing can arrive: end the loop rather than
      // wait for ever.
      *msg = MSG{};
      msg->message = WM_QUIT;
      return FALSE;
    }
    if (Win_X_Next_Message(msg, true))
      return TRUE;
  }
}

BOOL Win_Message_Waiting(void)
{
  Win_UI_State& s = Win_UI();
  MSG msg;
  if (s.peeked.empty() && Win_Posted_Message_Pop(&msg))
    s.peeked.push_back(msg);
  if (!s.translated.empty() || !s.peeked.empty())
    return TRUE;
  // Events that carry no message are handled here, so that a TRUE never leaves GetMessageA
  // waiting; one that does is kept for it.
  if (Display* d = Win_X_Display()) {
    XSync(d, False);
    if (Win_X_Next_Message(&msg, false)) {
      s.peeked.push_back(msg);
      return TRUE;
    }
  }
  return Win_Paint_Pending() != nullptr ? TRUE : FALSE;
}

namespace {

// Input given against what the screen showed before: presses of the mouse buttons, wheel turns
// and presses of keys other than Esc and the modifiers. Releases and moves act on nothing of
// their own, and the modifiers and Esc keep their meaning whatever is shown.
bool Is_Stale_Input(const MSG& msg)
{
  switch (msg.message) {
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return msg.wParam != VK_ESCAPE && msg.wParam != VK_SHIFT && msg.wParam != VK_CONTROL &&
             msg.wParam != VK_MENU;
    case WM_CHAR:
      return msg.wParam != 0x1B;
    default:
      return false;
  }
}

void Drop_Stale_Input(std::deque<MSG>& queue)
{
  queue.erase(std::remove_if(queue.begin(), queue.end(), Is_Stale_Input), queue.end());
}

}  // namespace

void Win_Drop_Queued_Input(void)
{
  Win_UI_State& s = Win_UI();
  Drop_Stale_Input(s.translated);
  Drop_Stale_Input(s.peeked);
  Display* d = Win_X_Display();
  if (d == nullptr)
    return;
  // Every event the server holds for the program is read now; the rest wait in order.
  XSync(d, False);
  MSG msg;
  while (Win_X_Next_Message(&msg, false))
    if (!Is_Stale_Input(msg))
      s.peeked.push_back(msg);
}

LRESULT DispatchMessageA(const MSG* msg)
{
  if (msg == nullptr)
    return 0;
  Win_Window* w = Win_Live(msg->hwnd);
  return w != nullptr ? Win_Call_Proc(w, msg->message, msg->wParam, msg->lParam) : 0;
}

void PostQuitMessage(int exit_code)
{
  PostMessageA(nullptr, WM_QUIT, (WPARAM)(intptr_t)exit_code, 0);
}
