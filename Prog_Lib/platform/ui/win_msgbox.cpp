// The windowed message box: a modal top-level window of this layer with the text and a row of
// buttons, run by a message loop of its own until a button answers. While it runs, input and
// close requests for the program's other windows are dropped (the owner is disabled), and
// their painting goes on.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win_gdi.h"
#include "win_window.h"

namespace {

const char Box_Class[] = "#MessageBox";
const char Button_Class[] = "#MessageBoxButton";

constexpr int Margin = 16;
constexpr int Button_Width = 84;
constexpr int Button_Height = 26;
constexpr int Button_Gap = 8;
constexpr int Min_Width = 240;
constexpr int Max_Width = 1200;
constexpr int Max_Height = 900;
constexpr COLORREF Face = RGB(240, 240, 240);
constexpr COLORREF Button_Face = RGB(225, 225, 225);
constexpr COLORREF Frame = RGB(112, 112, 112);

struct Box_Button {
  const char* label;
  int answer;
};

// The buttons of each box type, the default first; `cancel` answers Esc and the close box
// (0: they do nothing, as a Yes/No question must be answered).
struct Box_Kind {
  std::vector<Box_Button> buttons;
  int cancel;
};

Box_Kind Kind_Of(UINT type)
{
  switch (type & 0x0Fu) {
    case MB_OKCANCEL:
      return {{{"OK", IDOK}, {"Cancel", IDCANCEL}}, IDCANCEL};
    case MB_YESNOCANCEL:
      return {{{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}}, IDCANCEL};
    case MB_YESNO:
      return {{{"Yes", IDYES}, {"No", IDNO}}, 0};
    default:
      return {{{"OK", IDOK}}, IDOK};
  }
}

// The box being shown: its text and its answer, once given (-1 until then).
struct Box_State {
  std::string text;
  Box_Kind kind;
  HWND pressed = nullptr;  // a button answers when pressed and released over it
  int answer = -1;
  // The answer of a box that goes without one (the program quit, the box was destroyed).
  int Fallback() const { return kind.cancel != 0 ? kind.cancel : kind.buttons.back().answer; }
};
Box_State* g_box = nullptr;

HFONT Box_Font()
{
  static HFONT font = nullptr;
  if (font == nullptr) {
    LOGFONTA lf{};
    lf.lfHeight = -13;
    lf.lfWeight = FW_NORMAL;
    strcpy(lf.lfFaceName, "Arial");
    font = CreateFontIndirectA(&lf);
  }
  return font;
}

HBRUSH Brush(COLORREF colour)
{
  return CreateSolidBrush(colour);
}

void Paint_With(HWND hwnd, COLORREF face, const char* text, UINT format, bool framed)
{
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc != nullptr) {
    RECT all;
    GetClientRect(hwnd, &all);
    HBRUSH frame = Brush(Frame), fill = Brush(face);
    RECT inner = all;
    if (framed) {
      FillRect(dc, &all, frame);
      inner = RECT{all.left + 1, all.top + 1, all.right - 1, all.bottom - 1};
    }
    FillRect(dc, &inner, fill);
    DeleteObject((HGDIOBJ)frame);
    DeleteObject((HGDIOBJ)fill);
    HGDIOBJ old = SelectObject(dc, (HGDIOBJ)Box_Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT text_rect = framed ? inner : RECT{Margin, Margin, all.right - Margin, all.bottom};
    DrawTextA(dc, text, -1, &text_rect, format);
    SelectObject(dc, old);
  }
  EndPaint(hwnd, &ps);
}

void Answer(int answer)
{
  if (g_box != nullptr && answer != 0 && g_box->answer < 0)
    g_box->answer = answer;
}

LRESULT Button_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  Win_Window* w = Win_Live(hwnd);
  switch (message) {
    case WM_PAINT:
      Paint_With(hwnd, Button_Face, w->title.c_str(), DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                 true);
      return 0;
    case WM_LBUTTONDOWN:
      if (g_box != nullptr)
        g_box->pressed = hwnd;
      return 0;
    case WM_LBUTTONUP:
      if (g_box != nullptr && g_box->pressed == hwnd)
        Answer((int)(intptr_t)w->menu);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

LRESULT Box_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
    case WM_PAINT:
      Paint_With(hwnd, Face, g_box != nullptr ? g_box->text.c_str() : "", DT_LEFT, false);
      return 0;
    case WM_KEYDOWN:
      if (g_box != nullptr && wParam == VK_RETURN)
        Answer(g_box->kind.buttons.front().answer);
      else if (g_box != nullptr && wParam == VK_ESCAPE)
        Answer(g_box->kind.cancel);
      return 0;
    case WM_CLOSE:
      if (g_box != nullptr)
        Answer(g_box->kind.cancel);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void Register_Classes()
{
  static const struct {
    const char* name;
    WNDPROC proc;
  } classes[] = {{Box_Class, Box_Proc}, {Button_Class, Button_Proc}};
  for (const auto& c : classes) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = c.proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = c.name;
    RegisterClassExA(&wc);  // fails harmlessly once registered
  }
}

// Size of the text block in pixels.
SIZE Text_Size(const std::string& text)
{
  SIZE total{0, 0};
  HDC dc = GetDC(nullptr);
  if (dc == nullptr)
    return total;
  HGDIOBJ old = SelectObject(dc, (HGDIOBJ)Box_Font());
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    SIZE size{0, 0};
    if (!line.empty())
      GetTextExtentPoint32A(dc, line.c_str(), (int)line.size(), &size);
    total.cx = std::max(total.cx, size.cx);
    total.cy += tm.tmHeight;
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return total;
}

bool Is_Input_Or_Close(UINT message)
{
  return (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) ||
         (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || message == WM_CLOSE;
}

HWND Make_Box(HWND owner, const char* caption, const Box_State& box)
{
  SIZE text = Text_Size(box.text);
  int buttons = (int)box.kind.buttons.size();
  int row = buttons * Button_Width + (buttons - 1) * Button_Gap;
  int width = std::min(Max_Width, std::max({Min_Width, (int)text.cx + 2 * Margin, row + 2 * Margin}));
  int height = std::min(Max_Height, (int)text.cy + 3 * Margin + Button_Height);

  // Centred on the owner's window, else on the screen.
  Display* d = Win_X_Display();
  int x = (DisplayWidth(d, DefaultScreen(d)) - width) / 2;
  int y = (DisplayHeight(d, DefaultScreen(d)) - height) / 2;
  if (Win_Window* o = Win_Live(owner)) {
    Win_Window* top = Win_Top_Level(o);
    POINT origin = Win_Screen_Origin(top);
    x = origin.x + (top->width - width) / 2;
    y = origin.y + (top->height - height) / 2;
  }
  HWND hwnd = CreateWindowExA(0, Box_Class, caption, WS_OVERLAPPED | WS_CAPTION, std::max(0, x),
                              std::max(0, y), width, height, nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr)
    return nullptr;
  if (Win_Window* o = Win_Live(owner))
    XSetTransientForHint(d, Win_X_Window(hwnd), Win_X_Window(Win_Top_Level(o)));
  int bx = width - Margin - row;
  for (const Box_Button& b : box.kind.buttons) {
    CreateWindowExA(0, Button_Class, b.label, WS_CHILD | WS_VISIBLE, bx,
                    height - Margin - Button_Height, Button_Width, Button_Height, hwnd,
                    (HMENU)(intptr_t)b.answer, nullptr, nullptr);
    bx += Button_Width + Button_Gap;
  }
  return hwnd;
}

}  // namespace

int Win_MsgBox_Modal(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
  if (Win_X_Display() == nullptr)
    return -1;
  Register_Classes();
  Box_State box;
  box.text = text != nullptr ? text : "";
  box.kind = Kind_Of(type);
  Box_State* outer = g_box;
  g_box = &box;

  HWND previous_focus = GetFocus();
  HWND hwnd = Make_Box(owner, caption != nullptr ? caption : "Error", box);
  if (hwnd == nullptr) {
    g_box = outer;
    return -1;
  }
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(hwnd);

  MSG msg;
  bool quit = false;
  while (box.answer < 0 && IsWindow(hwnd)) {
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      quit = true;
      break;
    }
    Win_Window* target = Win_Live(msg.hwnd);
    if (target != nullptr && Win_Top_Level(target) != hwnd && Is_Input_Or_Close(msg.message))
      continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  DestroyWindow(hwnd);
  g_box = outer;
  if (Win_Live(previous_focus) != nullptr)
    SetFocus(previous_focus);
  if (quit) {
    // The program asked to end while the box was up: the loop outside must see it too.
    PostQuitMessage((int)msg.wParam);
  }
  return box.answer >= 0 ? box.answer : box.Fallback();
}
