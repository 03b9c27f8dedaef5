// Halcyra's main window and its five panes: geometry, the pane procedures that turn window
// messages into the panes' handlers, and the input every window shares.
#include <cstdlib>

#include "NEMA_Read_IOD.h"
#include "browse_win_menu.h"
#include "conv_format.h"
#include "draw.h"
#include "my_error_fct.h"
#include "tools.h"
#include "tools_input.h"
#include "utility_message.h"
#include "utility_string.h"
#include "w_image.h"
#include "w_image_panes.h"

HWND Browser_Pane_Hwnd[PANE_COUNT] = {};

namespace {
const int Trace_Level_Max = 5;

// What a pane does with the messages it handles. A NULL handler leaves the message to the
// default procedure; a result handler runs on the button handler's result.
struct Pane_Handlers {
  void (*adjust)(HWND pane, int16_t width, int16_t height);
  void (*paint)();
  void (*hover)();
  int (*button_down)();
  int (*button_up)();
  void (*wheel)(int32_t steps);
  void (*on_result)(HWND pane, int result);
  int32_t wheel_accumulator;
};

void Store_Cursor()
{
  POINT p{0, 0};
  GetCursorPos(&p);
  Draw_Context.cursor_x = p.x;
  Draw_Context.cursor_y = p.y;
}

// The work after a folder was chosen in the tree: a new model, then every pane that shows it.
void Folder_Changed(HWND pane, int result)
{
  if (result != 2)
    return;
  Tools_Cursor_Wait(pane);
  Browse_File_Read_Dir();
  Browse_Win_List_Refresh();
  Browse_Win_List_Draw();
  Browse_Win_Ima_Read();
  Browse_Win_Info_Draw();
  Tools_Cursor_Normal(pane);
}

void Selection_Changed(HWND pane, int result)
{
  if (result != 2)
    return;
  Tools_Cursor_Wait(pane);
  Browse_Win_Ima_Read();
  Browse_Win_Info_Draw();
  Tools_Cursor_Normal(pane);
}

// Read sent the selection (2), or Close freed the model (0).
void Menu_Result(HWND pane, int result)
{
  if (result == 0) {
    PostQuitMessage(0);
    return;
  }
  if (result != 2)
    return;
  Tools_Cursor_Wait(pane);
  Browse_List_Clear_Selection();
  Browse_Win_List_Draw();
  Browse_Win_Ima_Read();
  Browse_Win_Info_Draw();
  Tools_Cursor_Normal(pane);
}

Pane_Handlers Image_Pane = {
    [](HWND p, int16_t w, int16_t h) { Browse_Win_Ima_Adjust(p, w, h); },
    Browse_Win_Ima_Paint,
    Browse_Win_Ima_Hover,
    [] { return Browse_Win_Ima_Button(1); },
    [] { return Browse_Win_Ima_Button(0); },
    nullptr,
    nullptr,
    0};

Pane_Handlers Info_Pane = {
    [](HWND p, int16_t w, int16_t h) { Browse_Win_Info_Adjust(p, w, h); },
    Browse_Win_Info_Paint,
    Browse_Win_Info_Hover,
    [] { return Browse_Win_Info_Button(1); },
    [] { return Browse_Win_Info_Button(0); },
    Browse_Win_Info_Wheel,
    nullptr,
    0};

// The tree takes its events from the mouse itself: a move with the button held drags, a press
// may choose a folder.
Pane_Handlers Tree_Pane = {
    Tree_Pane_Adjust,
    Tree_Pane_Draw,
    [] { Tree_Pane_Select(Tools_Mouse_Down(1) ? TOOLS_EVENT_DRAG : TOOLS_EVENT_UP); },
    [] { return Tree_Pane_Select(TOOLS_EVENT_DOWN); },
    [] {
      Tree_Pane_Select(TOOLS_EVENT_UP);
      return 1;  // a release never chooses a folder
    },
    Tree_Pane_Scroll,
    Folder_Changed,
    0};

Pane_Handlers List_Pane = {
    [](HWND p, int16_t w, int16_t h) { Browse_Win_List_Adjust(p, w, h); },
    Browse_Win_List_Paint,
    Browse_Win_List_Hover,
    [] { return Browse_Win_List_Button(1); },
    [] { return Browse_Win_List_Button(0); },
    Browse_Win_List_Wheel,
    Selection_Changed,
    0};

Pane_Handlers Menu_Pane = {
    [](HWND p, int16_t w, int16_t h) { Browse_Win_Menu_Adjust(p, w, h); },
    Browse_Win_Menu_Paint,
    Browse_Win_Menu_Hover,
    [] { return Browse_Win_Menu_Button(Browse_Channel); },
    nullptr,
    nullptr,
    Menu_Result,
    0};

// Esc ends the program from any window; Ctrl with a digit (and nothing else held) sets the
// trace level. TRUE when the message was a key message.
bool Common_Keys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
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

int16_t Low_Size(LPARAM lParam) { return (int16_t)LOWORD(lParam); }
int16_t High_Size(LPARAM lParam) { return (int16_t)HIWORD(lParam); }

LRESULT Pane_Proc(Pane_Handlers& pane, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (Common_Keys(hwnd, message, wParam, lParam))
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
      Store_Cursor();
      Win_Focus_Follow(hwnd);
      pane.hover();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      int (*button)() = message == WM_LBUTTONDOWN ? pane.button_down : pane.button_up;
      if (button == nullptr)
        break;
      Store_Cursor();
      int result = button();
      if (pane.on_result != nullptr)
        pane.on_result(hwnd, result);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      if (pane.wheel == nullptr)
        break;
      Store_Cursor();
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

struct Pane_Class {
  Browser_Pane pane;
  const char* name;
  int identifier;
  WNDPROC proc;
};

// In the order the panes are created and moved.
const Pane_Class Pane_Classes[PANE_COUNT] = {
    {PANE_IMAGE, "IMAGE", 5, Image_Win_Proc}, {PANE_INFO, "INFO", 1, Info_Win_Proc},
    {PANE_LIST, "LIST", 2, List_Win_Proc},    {PANE_MENU, "MENU", 4, Menu_Win_Proc},
    {PANE_TREE, "TREE", 3, Tree_Win_Proc},
};

void Register_Class(HINSTANCE instance, const char* name, WNDPROC proc, bool main_window)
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
}  // namespace

Browser_Pane_Rect Browser_Pane_Geometry(Browser_Pane pane, int w, int h)
{
  const int mh = Tools_Bar_Height;
  const int q = w / 4;  // side of the thumbnail
  switch (pane) {
    case PANE_TREE:
      return {1, 1, q - 2, h - mh - 2};
    case PANE_LIST:
      return {q, 1, (3 * w) / 4 - 1, h - q - mh - 2};
    case PANE_IMAGE:
      return {q, h - q - mh - 1, q, q};
    case PANE_INFO:
      return {w / 2, h - q - mh - 1, w / 2 - 1, q};
    case PANE_MENU:
    default:
      return {1, h - mh, w - 2, mh - 1};
  }
}

void Browser_Register_Classes(HINSTANCE instance)
{
  Register_Class(instance, "Halcyra 5.0", Browser_Win_Proc, true);
  // The table's order of creation is not the order of registration.
  static const Browser_Pane order[PANE_COUNT] = {PANE_IMAGE, PANE_INFO, PANE_TREE, PANE_LIST,
                                                 PANE_MENU};
  for (Browser_Pane pane : order)
    Register_Class(instance, Pane_Classes[pane].name, Pane_Classes[pane].proc, false);
}

LRESULT Browser_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (Common_Keys(hwnd, message, wParam, lParam))
    return 0;
  switch (message) {
    case WM_CREATE: {
      RECT r{0, 0, 0, 0};
      GetClientRect(hwnd, &r);
      const auto* cs = (const CREATESTRUCTA*)lParam;
      for (const Pane_Class& c : Pane_Classes) {
        Browser_Pane_Rect g = Browser_Pane_Geometry(c.pane, r.right - r.left, r.bottom - r.top);
        Browser_Pane_Hwnd[c.pane] =
            CreateWindowExA(0, c.name, nullptr, WS_CHILD | WS_VISIBLE, g.x, g.y, g.width, g.height, hwnd,
                            (HMENU)(intptr_t)c.identifier, cs != nullptr ? cs->hInstance : nullptr, nullptr);
      }
      return 0;
    }
    case WM_SIZE:
      for (const Pane_Class& c : Pane_Classes) {
        Browser_Pane_Rect g = Browser_Pane_Geometry(c.pane, LOWORD(lParam), HIWORD(lParam));
        MoveWindow(Browser_Pane_Hwnd[c.pane], g.x, g.y, g.width, g.height, TRUE);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_KILLFOCUS:
      Store_Cursor();
      Browse_Win_Ima_Hover();
      Browse_Win_Info_Hover();
      Browse_Win_List_Hover();
      Browse_Win_Menu_Hover();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_MOVE:
    case WM_COMMAND:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

LRESULT Image_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  return Pane_Proc(Image_Pane, hwnd, message, wParam, lParam);
}

LRESULT Info_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  return Pane_Proc(Info_Pane, hwnd, message, wParam, lParam);
}

LRESULT Tree_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  return Pane_Proc(Tree_Pane, hwnd, message, wParam, lParam);
}

LRESULT List_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  return Pane_Proc(List_Pane, hwnd, message, wParam, lParam);
}

LRESULT Menu_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  return Pane_Proc(Menu_Pane, hwnd, message, wParam, lParam);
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

void Trace_Level_Set(char key)
{
  int level = (int8_t)(key - '0');
  if (level < 0)
    level = 0;
  if (level > Trace_Level_Max)
    level = Trace_Level_Max;
  if (level != 0 && TRACE_MODE == 0 && Browser_Console_Open()) {
    TRACE_MODE = (int8_t)level;
    Error_Fct_Trace_Header(nullptr);
    Util_Message(Main_Hwnd, MSG_TRACE, "---- Brindlecor Libraries: ----");
    const char* banners[] = {Brin_Convert_Version(nullptr), DICOM_Version(nullptr),
                             Util_Version(nullptr), Tools_Version(nullptr)};
    for (const char* banner : banners)
      Util_Message(Main_Hwnd, MSG_TRACE, "%s", banner != nullptr ? banner : "");
    Util_Message(Main_Hwnd, MSG_TRACE, "%s", "");
    Util_Message(Main_Hwnd, MSG_TRACE, "%s", "");
  }
  TRACE_MODE = (int8_t)level;
  Util_Message(Main_Hwnd, MSG_REPORT, "Trace level: %d", level);
}
