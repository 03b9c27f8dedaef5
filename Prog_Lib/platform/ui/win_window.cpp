// Window classes and windows: one X window and one backing pixmap per window handle, children
// as subwindows. The record of each window lives here; the message loop and input live in
// win_message.cpp and win_input.cpp.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "win_window.h"

namespace {

// Default size of a top-level window created with CW_USEDEFAULT as its width or height.
constexpr int Default_Width = 640;
constexpr int Default_Height = 480;
// X refuses windows and pixmaps wider than 16 bits; far-off sizes are clipped to this.
constexpr int Max_Extent = 16000;

constexpr long Window_Events = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                               PointerMotionMask | KeyPressMask | KeyReleaseMask;

Display* g_display = nullptr;
bool g_display_tried = false;

// Errors from requests on windows that went away meanwhile (a focus on an unmapped window, a
// copy to a destroyed one) must not end the process, as Xlib's default handler would.
int Ignore_X_Error(Display*, XErrorEvent*)
{
  return 0;
}

int Clamp_Extent(int v)
{
  return std::max(0, std::min(v, Max_Extent));
}

Win_Class* Find_Class(LPCSTR name)
{
  if (name == nullptr)
    return nullptr;
  for (auto& c : Win_UI().classes)
    if (strcasecmp(c->name.c_str(), name) == 0)
      return c.get();
  return nullptr;
}

void Fill_Backing(Win_Window* w)
{
  if (w->cls->background != nullptr)
    Win_Fill_Backing_With_Brush(w, w->cls->background);
}

// A new backing pixmap of the window's current size, erased, the old content kept at the top left.
void Replace_Backing(Win_Window* w)
{
  Display* d = Win_X_Display();
  Pixmap old = w->backing;
  unsigned old_w = 0, old_h = 0;
  if (old != 0) {
    Window root;
    int x, y;
    unsigned bw, depth;
    XGetGeometry(d, old, &root, &x, &y, &old_w, &old_h, &bw, &depth);
  }
  w->backing = XCreatePixmap(d, w->xwin, std::max(1, w->width), std::max(1, w->height),
                             DefaultDepth(d, DefaultScreen(d)));
  GC gc = XCreateGC(d, w->backing, 0, nullptr);
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  XFillRectangle(d, w->backing, gc, 0, 0, std::max(1, w->width), std::max(1, w->height));
  XFreeGC(d, gc);
  Fill_Backing(w);
  if (old != 0) {
    GC copy = XCreateGC(d, w->backing, 0, nullptr);
    XCopyArea(d, old, w->backing, copy, 0, 0, old_w, old_h, 0, 0);
    XFreeGC(d, copy);
    XFreePixmap(d, old);
  }
}

void Union_Rect(RECT* into, const RECT& r)
{
  if (r.left >= r.right || r.top >= r.bottom)
    return;
  if (into->left >= into->right || into->top >= into->bottom) {
    *into = r;
    return;
  }
  into->left = std::min(into->left, r.left);
  into->top = std::min(into->top, r.top);
  into->right = std::max(into->right, r.right);
  into->bottom = std::max(into->bottom, r.bottom);
}

// Marks a part of the window (client pixels) and of every descendant under it invalid: the
// programs' panes do not clip their children, so a repaint of the parent covers them too.
void Invalidate_Tree(Win_Window* w, RECT r, bool erase)
{
  RECT client{0, 0, w->width, w->height};
  RECT part{std::max(r.left, client.left), std::max(r.top, client.top),
            std::min(r.right, client.right), std::min(r.bottom, client.bottom)};
  if (part.left >= part.right || part.top >= part.bottom)
    return;
  Union_Rect(&w->update, part);
  w->invalid = true;
  w->erase = w->erase || erase;
  for (Win_Window* c : w->children)
    Invalidate_Tree(c, RECT{r.left - c->x, r.top - c->y, r.right - c->x, r.bottom - c->y},
                    erase);
}

void Invalidate_All(Win_Window* w, bool erase)
{
  Invalidate_Tree(w, RECT{0, 0, w->width, w->height}, erase);
}

// The WM_SIZE of a new size, after the backing has been replaced. The class's redraw styles
// decide whether the whole client area or only the uncovered strips wait for a repaint.
void Apply_New_Size(Win_Window* w, int old_width, int old_height, bool repaint)
{
  Replace_Backing(w);
  if (repaint) {
    bool whole = ((w->cls->style & CS_HREDRAW) && w->width != old_width) ||
                 ((w->cls->style & CS_VREDRAW) && w->height != old_height);
    if (whole) {
      Invalidate_All(w, true);
    } else {
      Invalidate_Tree(w, RECT{old_width, 0, w->width, w->height}, true);
      Invalidate_Tree(w, RECT{0, old_height, w->width, w->height}, true);
    }
  }
  Win_Call_Proc(w, WM_SIZE, 0, MAKELPARAM(w->width, w->height));
}

void Send_Destroy(Win_Window* w)
{
  w->destroying = true;
  std::vector<Win_Window*> children = w->children;
  Win_Call_Proc(w, WM_DESTROY, 0, 0);
  for (Win_Window* c : children)
    if (Win_Live(c))
      Send_Destroy(c);
}

void Free_Tree(Win_Window* w)
{
  for (Win_Window* c : w->children)
    Free_Tree(c);
  Win_Input_Forget_Window(w);
  if (w->backing != 0)
    XFreePixmap(Win_X_Display(), w->backing);
  auto& all = Win_UI().windows;
  all.erase(std::remove(all.begin(), all.end(), w), all.end());
  delete w;
}

bool Shown_With_Ancestors(const Win_Window* w)
{
  for (; w != nullptr; w = w->parent)
    if (!w->shown)
      return false;
  return true;
}

}  // namespace

Win_UI_State& Win_UI(void)
{
  static Win_UI_State state;
  return state;
}

// With a display, message boxes are windows of this part and the active window is its focus.
static void Install_System_Hooks(void)
{
  Win_MessageBox_Windowed = Win_MsgBox_Modal;
  Win_Active_Window = Win_Focus_Top_Level;
}

Display* Win_X_Display(void)
{
  if (!g_display_tried) {
    g_display_tried = true;
    g_display = XOpenDisplay(nullptr);
    if (g_display != nullptr) {
      XSetErrorHandler(Ignore_X_Error);
      // Held keys then repeat as presses alone, so that a repeat is told by the key's state.
      Bool supported = False;
      XkbSetDetectableAutoRepeat(g_display, True, &supported);
      Install_System_Hooks();
    }
  }
  return g_display;
}

Win_Window* Win_Live(HWND hwnd)
{
  if (hwnd == nullptr)
    return nullptr;
  const auto& all = Win_UI().windows;
  return std::find(all.begin(), all.end(), hwnd) != all.end() ? hwnd : nullptr;
}

Win_Window* Win_From_X(Window xwin)
{
  for (Win_Window* w : Win_UI().windows)
    if (w->xwin == xwin)
      return w;
  return nullptr;
}

Win_Window* Win_Top_Level(Win_Window* w)
{
  while (w->parent != nullptr)
    w = w->parent;
  return w;
}

POINT Win_Screen_Origin(Win_Window* w)
{
  POINT p{0, 0};
  Display* d = Win_X_Display();
  Window child;
  int x = 0, y = 0;
  if (d != nullptr && XTranslateCoordinates(d, w->xwin, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
    p.x = x;
    p.y = y;
  }
  return p;
}

Win_Window* Win_Hit_Test(Win_Window* top, int x, int y)
{
  if (!top->shown || x < 0 || y < 0 || x >= top->width || y >= top->height)
    return nullptr;
  for (auto it = top->children.rbegin(); it != top->children.rend(); ++it) {
    Win_Window* hit = Win_Hit_Test(*it, x - (*it)->x, y - (*it)->y);
    if (hit != nullptr)
      return hit;
  }
  return top;
}

Window Win_X_Window(HWND hwnd)
{
  Win_Window* w = Win_Live(hwnd);
  return w != nullptr ? w->xwin : 0;
}

Pixmap Win_X_Backing(HWND hwnd)
{
  Win_Window* w = Win_Live(hwnd);
  return w != nullptr ? w->backing : 0;
}

void Win_X_Client_Size(HWND hwnd, int* width, int* height)
{
  Win_Window* w = Win_Live(hwnd);
  if (width != nullptr)
    *width = w != nullptr ? w->width : 0;
  if (height != nullptr)
    *height = w != nullptr ? w->height : 0;
}

void Win_X_Copy_To_Screen(Win_Window* w, int x, int y, int width, int height)
{
  Display* d = Win_X_Display();
  if (d == nullptr || w->width <= 0 || w->height <= 0)
    return;
  GC gc = XCreateGC(d, w->xwin, 0, nullptr);
  XCopyArea(d, w->backing, w->xwin, gc, x, y, width, height, x, y);
  XFreeGC(d, gc);
}

void Win_X_Present(HWND hwnd)
{
  Win_Window* w = Win_Live(hwnd);
  if (w == nullptr)
    return;
  Win_X_Copy_To_Screen(w, 0, 0, w->width, w->height);
  XFlush(Win_X_Display());
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr ||
      Find_Class(wc->lpszClassName) != nullptr)
    return 0;
  auto c = std::make_unique<Win_Class>();
  c->name = wc->lpszClassName;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->background = wc->hbrBackground;
  c->cursor = wc->hCursor;
  Win_UI().classes.push_back(std::move(c));
  return (ATOM)(0xC000 + Win_UI().classes.size());
}

HICON LoadIconA(HINSTANCE, LPCSTR name)
{
  // The system icon only names the program to the window manager; one record stands for it.
  static Win_Icon application;
  return name == IDI_APPLICATION ? &application : nullptr;
}

HWND CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param)
{
  Win_Class* cls = Find_Class(class_name);
  Display* d = Win_X_Display();
  Win_Window* owner = Win_Live(parent);
  if (cls == nullptr || d == nullptr || ((style & WS_CHILD) && owner == nullptr))
    return nullptr;
  bool child = (style & WS_CHILD) != 0;
  // Each coordinate defaults on its own, so that a program given only its left edge and width
  // (or only its top edge and height) on the command line gets the other pair by default.
  if (x == CW_USEDEFAULT)
    x = 0;
  if (y == CW_USEDEFAULT)
    y = 0;
  if (width == CW_USEDEFAULT)
    width = child ? 0 : Default_Width;
  if (height == CW_USEDEFAULT)
    height = child ? 0 : Default_Height;

  auto* w = new Win_Window;
  w->cls = cls;
  w->proc = cls->proc;
  w->title = title != nullptr ? title : "";
  w->style = style;
  w->menu = menu;
  w->parent = child ? owner : nullptr;
  w->x = std::max(-Max_Extent, std::min(x, Max_Extent));
  w->y = std::max(-Max_Extent, std::min(y, Max_Extent));
  w->width = Clamp_Extent(width);
  w->height = Clamp_Extent(height);

  Window xparent = child ? owner->xwin : DefaultRootWindow(d);
  XSetWindowAttributes attrs{};
  attrs.event_mask = Window_Events | (child ? 0 : StructureNotifyMask);
  attrs.background_pixmap = None;  // the backing pixmap paints it, without a flash of white
  attrs.bit_gravity = NorthWestGravity;
  w->xwin = XCreateWindow(d, xparent, w->x, w->y, std::max(1, w->width), std::max(1, w->height),
                          0, CopyFromParent, InputOutput, CopyFromParent,
                          CWEventMask | CWBackPixmap | CWBitGravity, &attrs);
  // Named also for children, so that tools that read the window tree can tell them apart.
  XStoreName(d, w->xwin, w->title.c_str());
  if (!child) {
    Atom protocols = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w->xwin, &protocols, 1);
  }
  if (cls->cursor != nullptr && cls->cursor->xcursor != 0)
    XDefineCursor(d, w->xwin, cls->cursor->xcursor);
  if (Win_UI().cursor == nullptr)
    Win_UI().cursor = cls->cursor;
  Win_UI().windows.push_back(w);
  if (owner != nullptr && child)
    owner->children.push_back(w);
  Replace_Backing(w);
  Invalidate_All(w, true);
  if (child && (style & WS_VISIBLE)) {
    XMapWindow(d, w->xwin);
    w->shown = true;
  }

  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  cs.style = (LONG)style;
  cs.lpszName = title;
  cs.lpszClass = class_name;
  if (Win_Call_Proc(w, WM_CREATE, 0, (LPARAM)&cs) == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  if (Win_Live(w) == nullptr)
    return nullptr;
  Win_Call_Proc(w, WM_SIZE, 0, MAKELPARAM(w->width, w->height));
  if (Win_Live(w) == nullptr)
    return nullptr;
  if (!child && (style & WS_VISIBLE))
    ShowWindow(w, SW_SHOW);
  return w;
}

BOOL IsWindow(HWND hwnd)
{
  return Win_Live(hwnd) != nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
  Win_Window* w = Win_Live(hwnd);
  if (w == nullptr)
    return FALSE;
  if (w->destroying)
    return TRUE;
  Send_Destroy(w);
  if (Win_Live(w) == nullptr)
    return TRUE;
  if (w->parent != nullptr) {
    auto& siblings = w->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
  }
  XDestroyWindow(Win_X_Display(), w->xwin);
  Free_Tree(w);
  XFlush(Win_X_Display());
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int show)
{
  Win_Window* w = Win_Live(hwnd);
  if (w == nullptr)
    return FALSE;
  BOOL was_shown = w->shown;
  Display* d = Win_X_Display();
  if (show == SW_HIDE) {
    XUnmapWindow(d, w->xwin);
    w->shown = false;
    XFlush(d);
    return was_shown;
  }
  XMapWindow(d, w->xwin);
  w->shown = true;
  if (w->parent == nullptr) {
    // The shown main window holds the keyboard focus, as an activated window would.
    XSync(d, False);
    HWND focus = GetFocus();
    if (focus == nullptr || Win_Top_Level(focus) != w)
      SetFocus(w);
    else
      Win_X_Focus(w);
  }
  XFlush(d);
  return was_shown;
}

void Win_X_Focus(Win_Window* top)
{
  Display* d = Win_X_Display();
  XWindowAttributes attrs;
  if (XGetWindowAttributes(d, top->xwin, &attrs) && attrs.map_state == IsViewable)
    XSetInputFocus(d, top->xwin, RevertToParent, CurrentTime);
}

BOOL UpdateWindow(HWND hwnd)
{
  Win_Window* w = Win_Live(hwnd);
  if (w == nullptr)
    return FALSE;
  if (w->invalid && Shown_With_Ancestors(w))
    Win_Call_Proc(w, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
  Win_Window* w = Win_Live(hwnd);
  if (w == nullptr)
    return FALSE;
  int old_width = w->width, old_height = w->height;
  w->x = std::max(-Max_Extent, std::min(x, Max_Extent));
  w->y = std::max(-Max_Extent, std::min(y, Max_Extent));
  w->width = Clamp_Extent(width);
  w->height = Clamp_Extent(height);
  XMoveResizeWindow(Win_X_Display(), w->xwin, w->x, w->y, std::max(1, w->width),
                    std::max(1, w->height));
  if (w->width != old_width || w->height != old_height)
    Apply_New_Size(w, old_width, old_height, repaint != FALSE);
  return TRUE;
}

void Win_X_Resized(Win_Window* w, int width, int height)
{
  int old_width = w->width, old_height = w->height;
  w->width = Clamp_Extent(width);
  w->height = Clamp_Extent(height);
  if (w->width != old_width || w->height != old_height)
    Apply_New_Size(w, old_width, old_height, true);
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
  Win_Window* w = Win_Live(hwnd);
  if (w == nullptr || rect == nullptr)
    return FALSE;
  *rect = RECT{0, 0, w->width, w->height};
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
  if (hwnd == nullptr) {
    for (Win_Window* w : Win_UI().windows)
      if (w->parent == nullptr)
        Invalidate_All(w, erase != FALSE);
    return TRUE;
  }
  Win_Window* w = Win_Live(hwnd);
  if (w == nullptr)
    return FALSE;
  if (rect == nullptr)
    Invalidate_All(w, erase != FALSE);
  else
    Invalidate_Tree(w, *rect, erase != FALSE);
  return TRUE;
}

Win_Window* Win_Paint_Pending(void)
{
  for (Win_Window* w : Win_UI().windows)
    if (w->invalid && Shown_With_Ancestors(w))
      return w;
  return nullptr;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
  if (paint == nullptr)
    return nullptr;
  *paint = PAINTSTRUCT{};  // a window gone away still leaves EndPaint a cleared record
  Win_Window* w = Win_Live(hwnd);
  if (w == nullptr)
    return nullptr;
  paint->rcPaint = w->invalid ? w->update : RECT{0, 0, w->width, w->height};
  paint->fErase = w->erase;
  if (w->erase)
    Fill_Backing(w);
  w->invalid = false;
  w->erase = false;
  w->update = RECT{};
  paint->hdc = Win_DC_For_Window(w);
  return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
  if (paint != nullptr && paint->hdc != nullptr)
    Win_DC_Release(paint->hdc);  // presents the window
  else
    Win_X_Present(hwnd);
  return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT point)
{
  return rect != nullptr && point.x >= rect->left && point.x < rect->right &&
         point.y >= rect->top && point.y < rect->bottom;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom)
{
  if (rect == nullptr)
    return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  Win_Window* w = Win_Live(hwnd);
  return w != nullptr ? Win_Call_Proc(w, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM)
{
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return 0;
  }
}

void Win_UI_Reset(void)
{
  Win_UI_State& s = Win_UI();
  std::vector<Win_Window*> tops;
  for (Win_Window* w : s.windows)
    if (w->parent == nullptr)
      tops.push_back(w);
  for (Win_Window* w : tops)
    DestroyWindow(w);
  s.classes.clear();
  s.focus = nullptr;
  s.cursor = nullptr;
  s.translated.clear();
  s.peeked.clear();
  Win_Input_Reset();
  Win_Posted_Message_Reset();
  Win_Log_Close();
  // The connection is never opened here: a reset must not reach for a display.
  if (g_display != nullptr) {
    XSync(g_display, True);  // events of the destroyed windows must not reach the next user
    Install_System_Hooks();
  }
}
