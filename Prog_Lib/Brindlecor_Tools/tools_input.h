// Input helpers of the widget toolkit: one key code for the keyboard messages, the wait
// cursor, mouse-button and modifier state, the escaping of ampersands in labels, the mouse
// event codes every widget's Select takes, and the library's version banner.
#pragma once
#include <cstdint>

#include "win_user.h"

// A key code: a character or virtual key in the low byte and the flag bits below; 0 reports
// nothing (a swallowed message or not a key message).
typedef uint32_t Tools_Key;
#define TOOLS_KEY_SHIFT 0x100u
#define TOOLS_KEY_CTRL 0x200u
#define TOOLS_KEY_ALT 0x400u
#define TOOLS_KEY_NAVIGATION 0x800u  // navigation and function keys
#define TOOLS_KEY_KEYPAD 0x1000u     // keypad operators and Enter; keypad digits as navigation
#define TOOLS_KEY_NUMPAD 0x2000u     // keypad digit with NumLock on

// The mouse event code of a Select call (the low 4 bits count).
typedef int32_t Tools_Event;
#define TOOLS_EVENT_UP 0     // left button released, or a move with it up
#define TOOLS_EVENT_DRAG 1   // a move with the left button held
#define TOOLS_EVENT_DOWN 2   // left button pressed
#define TOOLS_EVENT_PROBE 4  // only report whether the mouse is over the widget

// Set by a key-down whose key also makes a WM_CHAR: that next WM_CHAR is swallowed.
extern uint8_t Tools_Key_Pending;
extern char Tools_Version_Buffer[256];

// The banner "Brindlecor_Tools (Static) 21.6 (rev-a)", or NULL when `version` is given and
// is not "21.6".
const char* Tools_Version(const char* version);
// The key code of a WM_KEYDOWN, WM_KEYUP, WM_CHAR or WM_SYSKEYDOWN message; 0 for any other.
// Esc as WM_CHAR posts WM_CLOSE to the window.
Tools_Key Tools_Key_Code(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The first call shows the wait cursor and remembers the one it replaced; one Normal call
// puts it back, however many Wait calls came before.
void Tools_Cursor_Wait(HWND hwnd);
void Tools_Cursor_Normal(HWND hwnd);
// 1 while the mouse button (1 left, 2 right, 4 middle) is held now, else 0.
int Tools_Mouse_Down(int button);
// 0x80 while the modifier named by the virtual key is held (Shift: 0x10, 0xA0, 0xA1, 0x40;
// Ctrl: 0x11, 0xA2, 0xA3, 0x20; Alt: 0x12, 0xA4, 0xA5), else 0.
int Tools_Key_Down(int virtual_key);
// The label with every "&" doubled (in a buffer overwritten by the next call), or the label
// itself when it holds no "&", is empty or is longer than 128 characters.
const char* Tools_Escape_Mnemonic(const char* text);
