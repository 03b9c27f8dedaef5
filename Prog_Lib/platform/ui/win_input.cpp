// Keys, mouse state, focus and cursors. X key events become the key messages of a PC keyboard:
// virtual keys from the unshifted key symbol (the keypad by NumLock), set-1 scan codes in the
// lParam, and WM_CHAR characters made by the PC rules rather than by XLookupString's (which
// turns Ctrl+3 into Esc, for one).
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include "win_window.h"

namespace {

// ---- scan codes -----------------------------------------------------------------------------
// X servers on Linux number keys as the kernel does, plus 8; the kernel's codes 1 to 88 are the
// PC set-1 scan codes themselves. The keys of the E0 set keep their base code with bit 24.
struct Extended_Key {
  int linux_code;
  int scan;
};
constexpr Extended_Key Extended_Keys[] = {
    {96, 0x1C},   // keypad Enter
    {97, 0x1D},   // right Ctrl
    {98, 0x35},   // keypad /
    {99, 0x37},   // Print Screen
    {100, 0x38},  // right Alt
    {102, 0x47},  {103, 0x48}, {104, 0x49}, {105, 0x4B}, {106, 0x4D},  // Home Up PgUp Left Right
    {107, 0x4F},  {108, 0x50}, {109, 0x51}, {110, 0x52}, {111, 0x53},  // End Down PgDn Ins Del
    {125, 0x5B},  {126, 0x5C}, {127, 0x5D},                            // Windows keys, Menu
};
constexpr int Linux_Num_Lock = 69;
constexpr int Linux_Pause = 119;

// Scan code and extended bit (0x100) of an X key code; 0 for keys without one.
int Scan_Code(unsigned int keycode)
{
  int code = (int)keycode - 8;
  if (code == Linux_Num_Lock)
    return 0x145;
  if (code == Linux_Pause)
    return 0x45;
  if (code >= 1 && code <= 88)
    return code;
  for (const Extended_Key& k : Extended_Keys)
    if (k.linux_code == code)
      return 0x100 | k.scan;
  return 0;
}

// ---- virtual keys ---------------------------------------------------------------------------
struct Keysym_Vk {
  KeySym keysym;
  BYTE vk;
};
constexpr Keysym_Vk Keysym_Vks[] = {
    {XK_BackSpace, VK_BACK},     {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},      {XK_KP_Enter, VK_RETURN},   {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},      {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},         {XK_Alt_R, VK_MENU},        {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},        {XK_ISO_Level3_Shift, VK_MENU},
    {XK_Pause, VK_PAUSE},        {XK_Caps_Lock, VK_CAPITAL}, {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},        {XK_Prior, VK_PRIOR},       {XK_Next, VK_NEXT},
    {XK_End, VK_END},            {XK_Home, VK_HOME},         {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},              {XK_Right, VK_RIGHT},       {XK_Down, VK_DOWN},
    {XK_Print, VK_SNAPSHOT},     {XK_Insert, VK_INSERT},     {XK_Delete, VK_DELETE},
    {XK_KP_Prior, VK_PRIOR},     {XK_KP_Next, VK_NEXT},      {XK_KP_End, VK_END},
    {XK_KP_Home, VK_HOME},       {XK_KP_Left, VK_LEFT},      {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},     {XK_KP_Down, VK_DOWN},      {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE},   {XK_KP_Begin, VK_CLEAR},    {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},         {XK_KP_Separator, VK_SEPARATOR},
    {XK_KP_Subtract, VK_SUBTRACT}, {XK_KP_Decimal, VK_DECIMAL}, {XK_KP_Divide, VK_DIVIDE},
    {XK_Num_Lock, VK_NUMLOCK},   {XK_Scroll_Lock, VK_SCROLL}, {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},          {XK_Menu, 0x5D},            {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},            {XK_comma, 0xBC},           {XK_minus, 0xBD},
    {XK_period, 0xBE},           {XK_slash, 0xBF},           {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},      {XK_backslash, 0xDC},       {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},       {XK_less, 0xE2},
};

BYTE Vk_Of_Keysym(KeySym ks)
{
  if (ks >= XK_a && ks <= XK_z)
    return (BYTE)('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z)
    return (BYTE)ks;
  if (ks >= XK_0 && ks <= XK_9)
    return (BYTE)ks;
  if (ks >= XK_KP_0 && ks <= XK_KP_9)
    return (BYTE)(VK_NUMPAD0 + (ks - XK_KP_0));
  if (ks >= XK_F1 && ks <= XK_F24)
    return (BYTE)(VK_F1 + (ks - XK_F1));
  for (const Keysym_Vk& k : Keysym_Vks)
    if (k.keysym == ks)
      return k.vk;
  return 0;
}

// The left and right modifier keys also have virtual keys of their own.
constexpr Keysym_Vk Sided_Vks[] = {
    {XK_Shift_L, VK_LSHIFT},     {XK_Shift_R, VK_RSHIFT}, {XK_Control_L, VK_LCONTROL},
    {XK_Control_R, VK_RCONTROL}, {XK_Alt_L, VK_LMENU},    {XK_Alt_R, VK_RMENU},
};

BYTE Sided_Vk(KeySym ks)
{
  for (const Keysym_Vk& k : Sided_Vks)
    if (k.keysym == ks)
      return k.vk;
  return 0;
}

unsigned int Num_Lock_Mask(Display* d)
{
  unsigned int mask = XkbKeysymToModifiers(d, XK_Num_Lock);
  return mask != 0 ? mask : Mod2Mask;
}

bool Is_Keypad_Keysym(KeySym ks)
{
  return IsKeypadKey(ks) || (ks >= XK_KP_Home && ks <= XK_KP_Delete);
}

// The virtual key of an event: the unshifted symbol, except that the keypad reads its digit
// level while NumLock is on.
BYTE Virtual_Key(XKeyEvent* event)
{
  Display* d = Win_X_Display();
  KeySym base = XkbKeycodeToKeysym(d, (KeyCode)event->keycode, 0, 0);
  if (Is_Keypad_Keysym(base) && (event->state & Num_Lock_Mask(d))) {
    KeySym digit = XkbKeycodeToKeysym(d, (KeyCode)event->keycode, 0, 1);
    if (digit >= XK_KP_0 && digit <= XK_KP_9)
      base = digit;
    else if (digit == XK_KP_Decimal)
      base = digit;
  }
  return Vk_Of_Keysym(base);
}

// ---- characters -----------------------------------------------------------------------------
// The character a key-down makes, as a PC keyboard makes it: -1 for none.
int Key_Char(XKeyEvent* event, bool ctrl, bool alt)
{
  if (alt)
    return -1;
  XKeyEvent plain = *event;
  plain.state &= ~(ControlMask | Mod1Mask);
  char bytes[8];
  KeySym ks = NoSymbol;
  XLookupString(&plain, bytes, sizeof bytes, &ks, nullptr);
  switch (ks) {
    case XK_BackSpace:
      return ctrl ? 0x7F : 0x08;
    case XK_Tab:
      return ctrl ? -1 : 0x09;
    case XK_Return:
    case XK_KP_Enter:
      return ctrl ? 0x0A : 0x0D;
    case XK_Escape:
      return 0x1B;
    case XK_KP_Multiply:
      return ctrl ? -1 : '*';
    case XK_KP_Add:
      return ctrl ? -1 : '+';
    case XK_KP_Subtract:
      return ctrl ? -1 : '-';
    case XK_KP_Divide:
      return ctrl ? -1 : '/';
    case XK_KP_Decimal:
      return ctrl ? -1 : '.';
    case XK_KP_Separator:
      return ctrl ? -1 : ',';
    default:
      break;
  }
  if (ks >= XK_KP_0 && ks <= XK_KP_9)
    return ctrl ? -1 : (int)('0' + (ks - XK_KP_0));
  if (ks < 0x20 || ks > 0xFF)
    return -1;  // keypad navigation, function keys, symbols beyond Latin-1
  if (!ctrl)
    return (int)ks;
  // Ctrl makes control characters of the letters and of @ [ \ ] ^ _ only; digits make none.
  if ((ks >= 'a' && ks <= 'z') || (ks >= 'A' && ks <= 'Z'))
    return (int)(ks & 0x1F);
  switch (ks) {
    case '@':
      return 0x00;
    case '[':
      return 0x1B;
    case '\\':
      return 0x1C;
    case ']':
      return 0x1D;
    case '^':
      return 0x1E;
    case '_':
      return 0x1F;
    case ' ':
      return 0x20;
    default:
      return -1;
  }
}

// ---- key state ------------------------------------------------------------------------------
void Set_Key(BYTE vk, bool down)
{
  Win_UI().key_down[vk] = down ? 1 : 0;
}

// The modifiers as X reports them before the event, then the key of the event itself.
void Note_Key_State(XKeyEvent* event, BYTE vk, bool pressed)
{
  Win_UI_State& s = Win_UI();
  Display* d = Win_X_Display();
  Set_Key(VK_SHIFT, (event->state & ShiftMask) != 0);
  Set_Key(VK_CONTROL, (event->state & ControlMask) != 0);
  Set_Key(VK_MENU, (event->state & Mod1Mask) != 0);
  // A lock key toggles at its press, as on a PC; X changes its modifier only at the release
  // of the press that turns it off, so the lock key's own events do not read the modifier.
  static constexpr struct {
    BYTE vk;
    bool num;
  } Locks[] = {{VK_NUMLOCK, true}, {VK_CAPITAL, false}};
  for (const auto& lock : Locks) {
    bool on = (event->state & (lock.num ? Num_Lock_Mask(d) : (unsigned)LockMask)) != 0;
    if (vk != lock.vk)
      s.key_toggled[lock.vk] = on ? 1 : 0;
    else if (pressed && !s.physical_down[event->keycode & 0xFF])
      s.key_toggled[lock.vk] = on ? 0 : 1;
  }
  if (vk == 0)
    return;
  Set_Key(vk, pressed);
  BYTE side = Sided_Vk(XkbKeycodeToKeysym(d, (KeyCode)event->keycode, 0, 0));
  if (side != 0)
    Set_Key(side, pressed);
  if (pressed && vk == VK_SCROLL && !s.physical_down[event->keycode & 0xFF])
    s.key_toggled[vk] ^= 1;  // no X modifier follows Scroll Lock
}

// An auto-repeat that X reports as a release and a press of the same moment: the release is
// not a message.
bool Is_Repeat_Release(XKeyEvent* event)
{
  Display* d = Win_X_Display();
  if (XEventsQueued(d, QueuedAfterReading) == 0)
    return false;
  XEvent next;
  XPeekEvent(d, &next);
  return next.type == KeyPress && next.xkey.keycode == event->keycode &&
         next.xkey.time == event->time;
}

HWND Key_Target(XKeyEvent* event)
{
  Win_Window* focus = Win_Live(GetFocus());
  if (focus != nullptr)
    return focus;
  Win_Window* w = Win_From_X(event->window);
  return w != nullptr ? Win_Top_Level(w) : nullptr;
}

// Whether a key code stands for the virtual key: by its unshifted symbol, its keypad digit, or
// as the left or right one of a modifier pair.
bool Keycode_Has_Vk(Display* d, KeyCode code, BYTE vk)
{
  KeySym base = XkbKeycodeToKeysym(d, code, 0, 0);
  if (Vk_Of_Keysym(base) == vk || Sided_Vk(base) == vk)
    return true;
  return Is_Keypad_Keysym(base) && Vk_Of_Keysym(XkbKeycodeToKeysym(d, code, 0, 1)) == vk;
}

bool Query_Pointer(Display* d, POINT* where, unsigned int* mask)
{
  Window root, child;
  int rx, ry, wx, wy;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, mask))
    return false;
  *where = POINT{rx, ry};
  return true;
}

// ---- cursors --------------------------------------------------------------------------------
void Show_Cursor(HCURSOR cursor)
{
  Display* d = Win_X_Display();
  if (d == nullptr || cursor == nullptr || cursor->xcursor == 0)
    return;
  for (Win_Window* w : Win_UI().windows)
    XDefineCursor(d, w->xwin, cursor->xcursor);
  XFlush(d);
}

}  // namespace

BOOL Win_Key_Message(XKeyEvent* event, MSG* msg)
{
  Win_UI_State& s = Win_UI();
  bool pressed = event->type == KeyPress;
  unsigned int keycode = event->keycode & 0xFF;
  if (!pressed && Is_Repeat_Release(event))
    return FALSE;
  HWND target = Key_Target(event);
  if (target == nullptr)
    return FALSE;
  BYTE vk = Virtual_Key(event);
  bool previous = pressed ? s.physical_down[keycode] != 0 : true;
  bool alt_before = (event->state & Mod1Mask) != 0;
  Note_Key_State(event, vk, pressed);
  s.physical_down[keycode] = pressed ? 1 : 0;
  bool alt = s.key_down[VK_MENU] != 0 || (!pressed && alt_before);
  bool ctrl = s.key_down[VK_CONTROL] != 0;

  // F10 and every key while Alt is held (without Ctrl, which with Alt is AltGr) are system keys.
  bool system = vk == VK_F10 || (alt && !ctrl);
  UINT message = pressed ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN)
                         : (system ? WM_SYSKEYUP : WM_KEYUP);
  int scan = Scan_Code(keycode);
  DWORD lparam = 1u | ((DWORD)(scan & 0xFF) << 16);
  if (scan & 0x100)
    lparam |= 1u << 24;
  if (system && alt)
    lparam |= 1u << 29;
  if (previous)
    lparam |= 1u << 30;
  if (!pressed)
    lparam |= 1u << 31;

  msg->hwnd = target;
  msg->message = message;
  msg->wParam = vk;
  msg->lParam = (LPARAM)lparam;
  msg->time = (DWORD)event->time;
  msg->pt = POINT{event->x_root, event->y_root};
  s.last_key_message = message;
  s.last_key_lparam = msg->lParam;
  s.last_key_char = message == WM_KEYDOWN ? Key_Char(event, ctrl, alt) : -1;
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg)
{
  Win_UI_State& s = Win_UI();
  if (msg == nullptr || msg->message != WM_KEYDOWN || msg->message != s.last_key_message ||
      msg->lParam != s.last_key_lparam || s.last_key_char < 0)
    return FALSE;
  MSG ch = *msg;
  ch.message = WM_CHAR;
  ch.wParam = (WPARAM)s.last_key_char;
  s.last_key_char = -1;
  s.translated.push_back(ch);
  return TRUE;
}

void Win_Note_Mouse_State(unsigned int state, int button, bool pressed)
{
  static constexpr struct {
    unsigned int mask;
    BYTE vk;
  } Mouse_Buttons[] = {{Button1Mask, VK_LBUTTON}, {Button2Mask, VK_MBUTTON},
                       {Button3Mask, VK_RBUTTON}};
  for (int i = 0; i < 3; ++i) {
    bool held = (state & Mouse_Buttons[i].mask) != 0;
    if (button == i + 1)
      held = pressed;
    Set_Key(Mouse_Buttons[i].vk, held);
  }
  Set_Key(VK_SHIFT, (state & ShiftMask) != 0);
  Set_Key(VK_CONTROL, (state & ControlMask) != 0);
  Set_Key(VK_MENU, (state & Mod1Mask) != 0);
}

SHORT GetKeyState(int virtual_key)
{
  if (virtual_key < 0 || virtual_key > 255)
    return 0;
  const Win_UI_State& s = Win_UI();
  unsigned value = (s.key_down[virtual_key] ? 0xFF80u : 0u) | (s.key_toggled[virtual_key] ? 1u : 0u);
  return (SHORT)(uint16_t)value;
}

SHORT GetAsyncKeyState(int virtual_key)
{
  if (virtual_key < 0 || virtual_key > 255)
    return 0;
  Display* d = Win_X_Display();
  if (d == nullptr)
    return (SHORT)(Win_UI().key_down[virtual_key] ? 0x8000u : 0u);
  static constexpr struct {
    int vk;
    unsigned int mask;
  } Pointer_Keys[] = {{VK_LBUTTON, Button1Mask}, {VK_MBUTTON, Button2Mask}, {VK_RBUTTON, Button3Mask}};
  for (const auto& p : Pointer_Keys) {
    if (p.vk != virtual_key)
      continue;
    unsigned int mask = 0;
    POINT where;
    Query_Pointer(d, &where, &mask);
    return (SHORT)((mask & p.mask) ? 0x8000u : 0u);
  }
  char keys[32];
  XQueryKeymap(d, keys);
  for (int code = 8; code < 256; ++code)
    if ((keys[code / 8] & (1 << (code % 8))) && Keycode_Has_Vk(d, (KeyCode)code, (BYTE)virtual_key))
      return (SHORT)0x8000u;
  return 0;
}

BOOL GetCursorPos(POINT* point)
{
  if (point == nullptr)
    return FALSE;
  *point = Win_UI().cursor_pos;
  Display* d = Win_X_Display();
  if (d == nullptr)
    return TRUE;
  unsigned int mask;
  Query_Pointer(d, point, &mask);
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
  Win_Window* w = Win_Live(hwnd);
  if (w == nullptr || point == nullptr)
    return FALSE;
  POINT origin = Win_Screen_Origin(w);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

HWND GetFocus(void)
{
  return Win_UI().focus;
}

HWND Win_Focus_Top_Level(void)
{
  Win_Window* focus = Win_Live(Win_UI().focus);
  return focus != nullptr ? Win_Top_Level(focus) : nullptr;
}

HWND SetFocus(HWND hwnd)
{
  Win_UI_State& s = Win_UI();
  HWND previous = s.focus;
  if (hwnd != nullptr && Win_Live(hwnd) == nullptr)
    return nullptr;
  if (hwnd == previous)
    return previous;
  s.focus = hwnd;
  Win_Window* old_top = Win_Live(previous) != nullptr ? Win_Top_Level(previous) : nullptr;
  if (hwnd != nullptr && Win_Top_Level(hwnd) != old_top)
    Win_X_Focus(Win_Top_Level(hwnd));
  if (Win_Window* old = Win_Live(previous))
    Win_Call_Proc(old, WM_KILLFOCUS, (WPARAM)hwnd, 0);
  if (Win_Window* w = Win_Live(hwnd); w != nullptr && s.focus == hwnd)
    Win_Call_Proc(w, WM_SETFOCUS, (WPARAM)previous, 0);
  return previous;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
  Win_UI_State& s = Win_UI();
  Win_Cursor* cursor = name == IDC_ARROW ? &s.arrow : name == IDC_WAIT ? &s.wait : nullptr;
  if (cursor == nullptr)
    return nullptr;
  Display* d = Win_X_Display();
  if (cursor->xcursor == 0 && d != nullptr)
    cursor->xcursor = XCreateFontCursor(d, cursor == &s.arrow ? XC_left_ptr : XC_watch);
  return cursor;
}

HCURSOR SetCursor(HCURSOR cursor)
{
  Win_UI_State& s = Win_UI();
  HCURSOR previous = s.cursor;
  s.cursor = cursor;
  // Shown at once: the wait cursor must appear before the long work that follows, which
  // handles no events.
  Show_Cursor(cursor);
  return previous;
}

void Win_Cursor_For_Window(Win_Window* w)
{
  HCURSOR cursor = w->cls->cursor;
  if (cursor != nullptr && cursor != Win_UI().cursor)
    SetCursor(cursor);
}

void Win_Input_Reset(void)
{
  Win_UI_State& s = Win_UI();
  std::fill(std::begin(s.key_down), std::end(s.key_down), 0);
  std::fill(std::begin(s.key_toggled), std::end(s.key_toggled), 0);
  std::fill(std::begin(s.physical_down), std::end(s.physical_down), 0);
  s.last_key_message = 0;
  s.last_key_lparam = 0;
  s.last_key_char = -1;
  s.cursor_pos = POINT{};
}

void Win_Input_Forget_Window(Win_Window* w)
{
  Win_UI_State& s = Win_UI();
  if (s.focus == w)
    s.focus = nullptr;
  for (MSG& m : s.translated)
    if (m.hwnd == w)
      m.hwnd = nullptr;
}
