// The records behind window handles and the process-wide state of the windows part, shared by
// its files (windows, message loop, input, message boxes). Not for use outside ui/.
#pragma once
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "win_x11.h"

struct Win_Class {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HBRUSH background = nullptr;
  HCURSOR cursor = nullptr;
};

struct Win_Window {
  Window xwin = 0;
  Pixmap backing = 0;
  const Win_Class* cls = nullptr;
  WNDPROC proc = nullptr;
  std::string title;
  DWORD style = 0;
  HMENU menu = nullptr;
  Win_Window* parent = nullptr;
  std::vector<Win_Window*> children;  // in creation order; later ones lie on top
  int x = 0, y = 0;                   // relative to the parent's client area, or the screen
  int width = 0, height = 0;          // client size = backing size
  bool shown = false;
  bool invalid = false;  // part of the client area waits for WM_PAINT
  bool erase = false;    // BeginPaint erases with the class brush
  RECT update{};         // the invalid part, in client pixels
  bool destroying = false;
};

struct Win_Cursor {
  Cursor xcursor = 0;
};

// Icons are only handed to the class record; nothing is drawn from them.
struct Win_Icon {
  int unused = 0;
};

// Process-wide state of the windows part, in one place (reset by Win_UI_Reset; the cursors
// live as long as the X connection).
struct Win_UI_State {
  Win_Cursor arrow;
  Win_Cursor wait;
  FILE* log = nullptr;  // the message log, opened on first use
  bool log_opened = false;
  std::vector<std::unique_ptr<Win_Class>> classes;
  std::vector<Win_Window*> windows;  // live windows, in creation order
  HWND focus = nullptr;
  HCURSOR cursor = nullptr;           // the cursor SetCursor shows
  std::deque<MSG> translated;         // WM_CHAR made by TranslateMessage, before posted ones
  std::deque<MSG> peeked;             // posted messages taken early by Win_Message_Waiting
  BYTE key_down[256] = {};            // virtual keys held, as of the message being handled
  BYTE key_toggled[256] = {};
  BYTE physical_down[256] = {};       // X key codes held (to tell auto-repeat)
  POINT cursor_pos{};                 // last pointer position seen, in screen pixels
  // The character TranslateMessage makes for the last key-down message (0: none).
  LPARAM last_key_lparam = 0;
  UINT last_key_message = 0;
  int last_key_char = -1;
};

Win_UI_State& Win_UI(void);

// A live window record for a handle, or NULL for NULL, destroyed or unknown handles.
Win_Window* Win_Live(HWND hwnd);
// The window record behind an X window of this layer, or NULL.
Win_Window* Win_From_X(Window xwin);
// The top-level window a window belongs to.
Win_Window* Win_Top_Level(Win_Window* w);
// Origin of the window's client area in screen pixels, as far as the layer knows it.
POINT Win_Screen_Origin(Win_Window* w);
// The deepest shown window of the top level `top` that holds the point (top-level client
// pixels), or NULL when the point lies outside it.
Win_Window* Win_Hit_Test(Win_Window* top, int x, int y);

// Calls the window procedure (and writes the message log line).
LRESULT Win_Call_Proc(Win_Window* w, UINT message, WPARAM wParam, LPARAM lParam);
// Writes one line of the message log when BRINDLECOR_MESSAGE_LOG is set.
void Win_Log_Message(Win_Window* w, UINT message, WPARAM wParam, LPARAM lParam);
void Win_Log_Close(void);

// The X part of the message loop: takes X events until one becomes a window message (TRUE) or
// none are waiting (FALSE). With `block`, waits for the next event first.
BOOL Win_X_Next_Message(MSG* msg, bool block);
// Handles an X event that carries no window message (expose, configure, map).
void Win_X_Handle_Plain_Event(XEvent* event);
// A top-level window that the window manager resized: new backing, repaint, WM_SIZE.
void Win_X_Resized(Win_Window* w, int width, int height);
// Gives the X keyboard focus to a top-level window once it is viewable (until then its map
// gives it), so that keys reach the program whatever the pointer is over.
void Win_X_Focus(Win_Window* top);
// The first shown window waiting for WM_PAINT, parents before their children; NULL when none.
Win_Window* Win_Paint_Pending(void);
// Copies a part of the backing pixmap to the window.
void Win_X_Copy_To_Screen(Win_Window* w, int x, int y, int width, int height);

// Input state kept by the message loop.
// Turns a key event into a key message for the focus window (FALSE: none, such as the release
// half of an auto-repeat).
BOOL Win_Key_Message(XKeyEvent* event, MSG* msg);
// Notes the buttons and modifiers of a mouse event in the key state.
void Win_Note_Mouse_State(unsigned int state, int button, bool pressed);
// Shows the class cursor of the window under the pointer, as the system does on every move.
void Win_Cursor_For_Window(Win_Window* w);
void Win_Input_Reset(void);
// The top-level window that holds the focus (NULL when none does): the active window.
HWND Win_Focus_Top_Level(void);
void Win_Input_Forget_Window(Win_Window* w);

// Installs the windowed message box (done when the display opens).
int Win_MsgBox_Modal(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
