// The windows of both browser programs: classes, the main window's panes, the pane procedure
// and the input every window shares.
#include "browser_window.h"

#include <cstdlib>

#include "browse_win_menu.h"
#include "browse_win_script.h"
#include "browser_tree.h"
#include "browser_shell.h"
#include "draw.h"
#include "tools_input.h"
#include "utility_message.h"

HBRUSH Browser_Background_Brush = nullptr;

namespace {
int16_t Low_Size(LPARAM lParam) { return (int16_t)LOWORD(lParam); }
int16_t High_Size(LPARAM lParam) { return (int16_t)HIWORD(lParam); }
// Whether the move being handled was made with the left button held, as its message says: the
// moves of a fast drag are handled after the release, when the button is up again.
bool Move_Left_Held = false;
}  // namespace

void Browser_Store_Cursor(void)
{
  POINT p{0, 0};
  GetCursorPos(&p);
  Draw_Context.cursor_x = p.x;
  Draw_Context.cursor_y = p.y;
}

void Browser_Store_Message_Cursor(HWND hwnd, LPARAM lParam)
{
  // The message's own point, not the pointer's place now: the press of a fast drag is handled
  // after the pointer has moved on, and the row under the press is the one the press meant.
  POINT origin{0, 0};
  ScreenToClient(hwnd, &origin);
  Draw_Context.cursor_x = (int16_t)LOWORD(lParam) - origin.x;
  Draw_Context.cursor_y = (int16_t)HIWORD(lParam) - origin.y;
}

bool Browser_Common_Keys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message != WM_KEYDOWN && message != WM_CHAR && message != WM_SYSKEYDOWN)
    return false;
  if (wParam == 27) {
    PostQuitMessage(0);
    return true;
  }
  Tools_Key code = Tools_Key_Code(hwnd, message, wParam, lParam);
  if (code >= (TOOLS_KEY_CTRL | '0') && code <= (TOOLS_KEY_CTRL | '9'))
    Trace_Level_Set((char)(code & 0xFF));
  return true;
}

LRESULT Browser_Pane_Proc(Browser_Pane_Handlers& pane, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (Browser_Common_Keys(hwnd, message, wParam, lParam))
    return 0;
  switch (message) {
    case WM_SIZE:
      pane.adjust(hwnd, Low_Size(lParam), High_Size(lParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      pane.paint();
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
      Browser_Store_Message_Cursor(hwnd, lParam);
      Move_Left_Held = (wParam & MK_LBUTTON) != 0;
      Win_Focus_Follow(hwnd);
      pane.hover();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      int (*button)() = message == WM_LBUTTONDOWN ? pane.button_down : pane.button_up;
      if (button == nullptr)
        break;
      Browser_Store_Message_Cursor(hwnd, lParam);
      const int result = button();
      if (result == 0 && pane.quits_on_zero) {
        PostQuitMessage(0);
      } else if (result == 2 && pane.step != nullptr) {
        Tools_Cursor_Wait(hwnd);
        pane.step();
        Tools_Cursor_Normal(hwnd);
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      if (pane.wheel == nullptr)
        break;
      Browser_Store_Cursor();
      int32_t steps = Browser_Wheel_Steps(&pane.wheel_accumulator, GET_WHEEL_DELTA_WPARAM(wParam));
      if (steps != 0)
        pane.wheel(steps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

Browser_Pane_Handlers Browser_Tree_Pane(void (*folder_step)())
{
  // The tree takes its events from the mouse messages: a move made with the button held drags,
  // a press may choose a folder, a release never does.
  return {Tree_Pane_Adjust,
          Tree_Pane_Draw,
          [] { Tree_Pane_Select(Move_Left_Held ? TOOLS_EVENT_DRAG : TOOLS_EVENT_UP); },
          [] { return Tree_Pane_Select(TOOLS_EVENT_DOWN); },
          [] {
            Tree_Pane_Select(TOOLS_EVENT_UP);
            return 1;
          },
          Tree_Pane_Scroll,
          folder_step,
          0,
          0};
}

Browser_Pane_Handlers Browser_Menu_Pane(void (*read_step)())
{
  return {[](HWND p, int16_t w, int16_t h) { Browse_Win_Menu_Adjust(p, w, h); },
          Browse_Win_Menu_Paint,
          Browse_Win_Menu_Hover,
          [] { return Browse_Win_Menu_Button(Browse_Channel); },
          nullptr,
          nullptr,
          read_step,
          1,
          0};
}

LRESULT Browser_Main_Proc(const Browser_Layout& layout, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (Browser_Common_Keys(hwnd, message, wParam, lParam))
    return 0;
  switch (message) {
    case WM_CREATE: {
      RECT r{0, 0, 0, 0};
      GetClientRect(hwnd, &r);
      const auto* cs = (const CREATESTRUCTA*)lParam;
      for (int i = 0; i < layout.count; i++) {
        const Browser_Pane_Class& c = layout.panes[i];
        Browser_Pane_Rect g = layout.geometry(c.pane, r.right - r.left, r.bottom - r.top);
        layout.windows[c.pane] =
            CreateWindowExA(0, c.name, nullptr, WS_CHILD | WS_VISIBLE, g.x, g.y, g.width, g.height, hwnd,
                            (HMENU)(intptr_t)c.identifier, cs != nullptr ? cs->hInstance : nullptr, nullptr);
      }
      return 0;
    }
    case WM_SIZE:
      for (int i = 0; i < layout.count; i++) {
        const Browser_Pane_Class& c = layout.panes[i];
        Browser_Pane_Rect g = layout.geometry(c.pane, LOWORD(lParam), HIWORD(lParam));
        MoveWindow(layout.windows[c.pane], g.x, g.y, g.width, g.height, TRUE);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_KILLFOCUS:
      Browser_Store_Cursor();
      layout.focus_lost();
      return 0;
    case WM_PAINT: {
      // The background brush shows between the panes.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

HWND Browser_Main_Window_Create(HINSTANCE instance, const char* class_name, void (*register_classes)(HINSTANCE),
                                const Browser_Options& options, int show)
{
  Browser_Background_Brush = CreateSolidBrush(RGB(170, 170, 170));
  register_classes(instance);
  HWND window = CreateWindowExA(0, class_name, class_name, WS_OVERLAPPEDWINDOW, options.x, options.y, options.width,
                                options.height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    // Without its window the program cannot start: say so, rather than end in silence.
    Util_Message(nullptr, MSG_ERROR, "Unable to create the main window");
    return nullptr;
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  return window;
}

int Browser_Message_Loop(void)
{
  InvalidateRect(Main_Hwnd, nullptr, TRUE);
  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return (int)msg.wParam;
}

void Browser_Register_Class(HINSTANCE instance, const char* name, WNDPROC proc, bool main_window)
{
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = main_window ? LoadIconA(nullptr, IDI_APPLICATION) : nullptr;
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = main_window ? Browser_Background_Brush : nullptr;
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

void Win_Focus_Follow(HWND pane)
{
  if (GetFocus() == pane)
    return;
  SetFocus(pane);
  Browse_Win_Content_Hover();
  Browse_Win_Script_Hover();
  Browse_Win_Menu_Hover();
}

int32_t Browser_Wheel_Steps(int32_t* accumulator, int16_t delta)
{
  *accumulator += delta;
  if (abs(*accumulator) < WHEEL_DELTA)
    return 0;
  int32_t steps = *accumulator / WHEEL_DELTA;
  *accumulator -= steps * WHEEL_DELTA;
  return steps;
}
