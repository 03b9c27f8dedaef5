/*
 * Turns keyboard messages into single key codes, with small helpers for cursors, buttons and
 * labels. A key-down that reports a key which also makes a character sets Tools_Key_Pending, and
 * Char_Code then drops one WM_CHAR for it, so messages must arrive in the order Windows sends
 * them. Modifier bits come from Tools_Key_Down while the message is decoded. The wait and normal
 * cursor calls share a counter and a saved handle, and the banner and the escaped label live in
 * static buffers.
 */
#include "tools_input.h"

#include <cstdio>
#include <cstring>

#include "tools_reset.h"

uint8_t Tools_Key_Pending = 0;
char Tools_Version_Buffer[256];

namespace {

const char Tools_Version_Text[] = "21.6";
const char Tools_Revision[] = "a";

uint8_t g_wait_count = 0;
HCURSOR g_saved_cursor = nullptr;
// Room for 128 ampersands, each doubled, and the terminator: 257 bytes. It must grow with
// Escape_Limit.
char g_escape_buffer[2 * 128 + 1];

constexpr size_t Escape_Limit = 128;

Tools_Key Mods()
{
  Tools_Key mods = 0;
  if (Tools_Key_Down(0x10))
    mods |= TOOLS_KEY_SHIFT;
  if (Tools_Key_Down(0x11))
    mods |= TOOLS_KEY_CTRL;
  if (Tools_Key_Down(0x12))
    mods |= TOOLS_KEY_ALT;
  return mods;
}

// Multiply, Add, Subtract, Decimal, Divide (not Separator).
bool Is_Keypad_Operator(WPARAM key)
{
  return key == 0x6A || key == 0x6B || key == 0x6D || key == 0x6E || key == 0x6F;
}

bool Is_Navigation(WPARAM key)
{
  return (key >= 0x21 && key <= 0x28) || key == 0x2D || key == 0x2E;
}

bool Is_Function(WPARAM key)
{
  return key >= 0x70 && key <= 0x7B;
}

// The keypad's digit keys read as navigation keys (NumLock off): the digit printed on each.
struct Keypad_Digit {
  WPARAM key;
  Tools_Key code;
};
constexpr Keypad_Digit Keypad_Digits[] = {
    {0x2D, 0x1060}, {0x23, 0x1061}, {0x28, 0x1062}, {0x22, 0x1063}, {0x25, 0x1064},
    {0x27, 0x1066}, {0x24, 0x1067}, {0x26, 0x1068}, {0x21, 0x1069},
};

Tools_Key Key_Down_Code(WPARAM key, LPARAM lParam)
{
  Tools_Key mods = Mods();
  unsigned high = (unsigned)((lParam >> 16) & 0xFFFF);
  bool extended = (lParam >> 24) & 1;

  // Scan code 0x4C is the keypad's 5, which Keypad_Digits leaves out. Tested first, this press
  // gives 0x1065 plus modifiers whatever virtual key came with it.
  if (high == 0x004C)
    return 0x1065 + mods;
  // The extended bit tells the separate navigation keys from the keypad: Home on its own key gives
  // 0x24 + 0x800 = 0x824, while the keypad's Home falls through to Keypad_Digits and gives 0x1067.
  if (extended) {
    if (Is_Navigation(key))
      return (Tools_Key)key + TOOLS_KEY_NAVIGATION + mods;
    if (key == 0x0D || Is_Keypad_Operator(key)) {
      Tools_Key_Pending = 1;
      return (Tools_Key)key + TOOLS_KEY_KEYPAD + mods;
    }
    return mods;
  }
  if (key == 0x10 || key == 0x11)
    return (Tools_Key)key;
  if (Is_Function(key) || key == 0x91)
    return (Tools_Key)key + TOOLS_KEY_NAVIGATION + mods;
  // No pending flag is needed here, since Char_Code drops the characters '0' to '9' by itself.
  if (key >= 0x60 && key <= 0x69)
    return (Tools_Key)key + TOOLS_KEY_NUMPAD + mods;
  if (key == 0x2E || Is_Keypad_Operator(key)) {
    Tools_Key_Pending = 1;
    return (Tools_Key)key + TOOLS_KEY_KEYPAD + mods;
  }
  for (const Keypad_Digit& k : Keypad_Digits)
    if (k.key == key)
      return k.code + mods;
  if (key == 0x08 || key == 0x09 || key == 0x0D) {
    Tools_Key_Pending = 1;
    return (Tools_Key)key + mods;
  }
  if (key >= 0x30 && key <= 0x39) {
    if (mods & TOOLS_KEY_CTRL)
      Tools_Key_Pending = 1;
    return (Tools_Key)key + mods;
  }
  // Ctrl+A returns 0x41 + 0x200 = 0x241 and its control character is swallowed. Without Ctrl the
  // letter is left to WM_CHAR and only the modifier bits are returned.
  if (key >= 0x41 && key <= 0x5A && (mods & TOOLS_KEY_CTRL)) {
    Tools_Key_Pending = 1;
    return (Tools_Key)key + mods;
  }
  return mods;
}

Tools_Key Key_Up_Code(WPARAM key)
{
  // Windows reports Print Screen (0x2C) with a key-up and no key-down, so it is caught here; both
  // keys give 0x2A + 0x800 plus modifiers.
  return key == 0x2A || key == 0x2C ? 0x82A + Mods() : 0;
}

Tools_Key Char_Code(HWND hwnd, WPARAM ch)
{
  if (ch == 27) {
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    return 0;
  }
  if (Tools_Key_Pending) {
    Tools_Key_Pending = 0;
    return 0;
  }
  if (ch >= 0x30 && ch <= 0x39)
    return 0;
  Tools_Key code = (Tools_Key)ch;
  // Shift is not added, because the character already carries it.
  if (Tools_Key_Down(0x12))
    code += TOOLS_KEY_ALT;
  if (Tools_Key_Down(0x11))
    code += TOOLS_KEY_CTRL;
  return code;
}

// Alt with a keypad key, read by its scan code (high word with the Alt bit), whatever NumLock.
struct Alt_Keypad {
  unsigned high;
  Tools_Key code;
};
// In the high word 0x2000 is the Alt bit and 0x100 the extended bit: Alt with keypad 0 is 0x2000 +
// 0x52, with Divide 0x2000 + 0x100 + 0x35.
constexpr Alt_Keypad Alt_Keypads[] = {
    {0x2052, 0x1460}, {0x204F, 0x1461}, {0x2050, 0x1462}, {0x2051, 0x1463}, {0x204B, 0x1464},
    {0x204C, 0x1465}, {0x204D, 0x1466}, {0x2047, 0x1467}, {0x2048, 0x1468}, {0x2049, 0x1469},
    {0x2037, 0x146A}, {0x204E, 0x146B}, {0x204A, 0x146D}, {0x2053, 0x146E}, {0x2135, 0x146F},
};

Tools_Key Sys_Key_Down_Code(WPARAM key, LPARAM lParam)
{
  unsigned high = (unsigned)((lParam >> 16) & 0xFFFF);
  for (const Alt_Keypad& k : Alt_Keypads)
    if (k.high == high)
      return k.code;
  if (key == 0x12)
    return 0x12;
  Tools_Key mods = Mods();
  // F10 comes as WM_SYSKEYDOWN even without Alt, so the modifiers are read and not assumed: 0x879
  // alone, 0xC79 with Alt.
  if (Is_Navigation(key) || Is_Function(key))
    return (Tools_Key)key + TOOLS_KEY_NAVIGATION + mods;
  if (key == 0x0D || key == 0x6C)
    return ((lParam >> 24) & 1 ? 0x100D : 0x0D) + mods;
  return (Tools_Key)key + mods;
}

}  // namespace

const char* Tools_Version(const char* version)
{
  if (version != nullptr && strcmp(version, Tools_Version_Text) != 0)
    return nullptr;
  snprintf(Tools_Version_Buffer, sizeof Tools_Version_Buffer, "Brindlecor_Tools (Static) %s (rev-%s)",
           Tools_Version_Text, Tools_Revision);
  return Tools_Version_Buffer;
}

Tools_Key Tools_Key_Code(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
    case WM_KEYDOWN:
      return Key_Down_Code(wParam, lParam);
    case WM_KEYUP:
      return Key_Up_Code(wParam);
    case WM_CHAR:
      return Char_Code(hwnd, wParam);
    case WM_SYSKEYDOWN:
      return Sys_Key_Down_Code(wParam, lParam);
    default:
      return 0;
  }
}

void Tools_Cursor_Wait(HWND)
{
  HCURSOR shown = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  // During a nested wait SetCursor returns the wait cursor itself, so only the first call may
  // save.
  if (g_wait_count == 0)
    g_saved_cursor = shown;
  // Held at its top rather than wrapped, so that a long run of waits keeps the saved cursor.
  if (g_wait_count < 255)
    ++g_wait_count;
}

void Tools_Cursor_Normal(HWND)
{
  if (g_wait_count == 0)
    return;
  if (g_saved_cursor != nullptr)
    SetCursor(g_saved_cursor);
  g_wait_count = 0;
}

int Tools_Mouse_Down(int button)
{
  int virtual_key = button == 1 ? VK_LBUTTON : button == 2 ? VK_RBUTTON : button == 4 ? VK_MBUTTON : 0;
  if (virtual_key == 0)
    return 0;
  return (GetAsyncKeyState(virtual_key) & 0x8000) ? 1 : 0;
}

int Tools_Key_Down(int virtual_key)
{
  int state_key = 0;
  if (virtual_key == 0x10 || virtual_key == 0xA0 || virtual_key == 0xA1 || virtual_key == 0x40)
    state_key = VK_SHIFT;
  else if (virtual_key == 0x11 || virtual_key == 0xA2 || virtual_key == 0xA3 || virtual_key == 0x20)
    state_key = VK_CONTROL;
  else if (virtual_key == 0x12 || virtual_key == 0xA4 || virtual_key == 0xA5)
    state_key = VK_MENU;
  if (state_key == 0)
    return 0;
  // GetKeyState follows the messages this thread has taken from its queue, so the modifiers match
  // the key message being decoded.
  return GetKeyState(state_key) & 0xFE;  // bits 1 to 7: the held bit, not the toggle
}

const char* Tools_Escape_Mnemonic(const char* text)
{
  if (text == nullptr)
    return text;
  size_t length = strlen(text);
  if (length == 0 || length > Escape_Limit || strchr(text, '&') == nullptr)
    return text;
  char* out = g_escape_buffer;
  for (const char* p = text; *p != '\0'; ++p) {
    *out++ = *p;
    if (*p == '&')
      *out++ = '&';
  }
  *out = '\0';
  return g_escape_buffer;
}

// Clears the records only; a wait cursor already on screen stays there.
void Tools_Input_Reset(void)
{
  Tools_Key_Pending = 0;
  g_wait_count = 0;
  g_saved_cursor = nullptr;
}
