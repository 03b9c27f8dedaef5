// The window side that both browser programs share: the window classes, the main window's
// panes, one pane procedure that turns window messages into a pane's handlers, and the input
// every window answers (Esc, Ctrl+digit, focus following the mouse, wheel steps).
#pragma once
#include <cstdint>

#include "win_gdi.h"
#include "win_user.h"

// The main window's background; made by start-up before the classes are registered.
extern HBRUSH Browser_Background_Brush;

// What a pane does with the messages it handles. A NULL handler leaves the message to the
// default procedure.
struct Browser_Pane_Handlers {
  void (*adjust)(HWND pane, int16_t width, int16_t height);
  void (*paint)();
  void (*hover)();
  int (*button_down)();
  int (*button_up)();
  void (*wheel)(int32_t steps);
  // Runs under the wait cursor when a button handler returns 2: the pane changed what other
  // panes show.
  void (*step)();
  uint8_t quits_on_zero;      // a button handler's 0 ends the program (the MENU pane's Close)
  int32_t wheel_accumulator;  // the pane's own wheel sum
};
// The procedure of every pane window, over that pane's handlers.
LRESULT Browser_Pane_Proc(Browser_Pane_Handlers& pane, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The window procedure of one pane: Browser_Pane_Proc over the pane's handlers.
template <Browser_Pane_Handlers& Pane>
LRESULT Browser_Pane_Window(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  return Browser_Pane_Proc(Pane, hwnd, message, wParam, lParam);
}
// The handlers of a pane whose one button handler takes the button's state (1 pressed, 0
// released): its adjust and button, then its paint, hover, wheel and step (NULL: none).
template <int (*Adjust)(HWND, int16_t, int16_t), int (*Button)(int)>
constexpr Browser_Pane_Handlers Browser_Button_Pane(void (*paint)(), void (*hover)(),
                                                    void (*wheel)(int32_t), void (*step)())
{
  return {[](HWND p, int16_t w, int16_t h) { Adjust(p, w, h); },
          paint,
          hover,
          [] { return Button(1); },
          [] { return Button(0); },
          wheel,
          step,
          0,
          0};
}
// The TREE pane's handlers over the folder tree (browser_tree): folder_step runs when a folder
// was chosen or the tree refreshed.
Browser_Pane_Handlers Browser_Tree_Pane(void (*folder_step)());
// The MENU pane's over the button bar (browse_win_menu) and the command channel: Close ends the
// program, read_step runs after Read sent the selection.
Browser_Pane_Handlers Browser_Menu_Pane(void (*read_step)());

// A pane's rectangle in the main window's client area (top-left origin).
struct Browser_Pane_Rect {
  int x, y, width, height;
};
// One pane window of the main window.
struct Browser_Pane_Class {
  int pane;          // the program's number of the pane, handed to the geometry
  const char* name;  // window class
  int identifier;    // child id
  WNDPROC proc;
};
// The main window's panes: the classes in the order of creation and moving, their rectangles
// for a client area of w by h, the window of each, and the hover handlers to run when the main
// window loses the focus.
struct Browser_Layout {
  const Browser_Pane_Class* panes;
  int count;
  Browser_Pane_Rect (*geometry)(int pane, int w, int h);
  HWND* windows;  // by pane number
  void (*focus_lost)();
};
// The main window's procedure over a layout: keys, the panes' creation and moves, the focus
// loss, the background paint and the end.
LRESULT Browser_Main_Proc(const Browser_Layout& layout, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

struct Browser_Options;
// Makes the background brush, registers the program's classes (register_classes) and creates
// and shows the main window of the class, titled as its class, at the options' place and size;
// NULL, after an error message, when it cannot be made.
HWND Browser_Main_Window_Create(HINSTANCE instance, const char* class_name, void (*register_classes)(HINSTANCE),
                                const Browser_Options& options, int show);
// Paints the whole window once, then dispatches messages until the quit message; its exit code.
int Browser_Message_Loop(void);

// Registers one class with the styles both programs use: the main window's with the
// application icon and the background brush, a pane's with neither.
void Browser_Register_Class(HINSTANCE instance, const char* name, WNDPROC proc, bool main_window);

// Stores the cursor's screen position for the mouse handlers.
void Browser_Store_Cursor(void);
// Stores the screen position of a mouse message's point (lParam, in the window's client
// pixels), where the pointer was when the message was made.
void Browser_Store_Message_Cursor(HWND hwnd, LPARAM lParam);
// Esc ends the program from any window; Ctrl with a digit (and nothing else held) sets the
// trace level. TRUE when the message was a key message.
bool Browser_Common_Keys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Gives the pane the keyboard focus when it does not have it yet, and lets the hovering panes
// know.
void Win_Focus_Follow(HWND pane);
// Adds a wheel delta to a pane's accumulator and returns the whole 120-unit steps it now holds
// (0 while less than one step has gathered); the remainder stays with its sign.
int32_t Browser_Wheel_Steps(int32_t* accumulator, int16_t delta);
