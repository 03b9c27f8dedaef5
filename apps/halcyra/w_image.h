// Halcyra's shell: start-up, command line and shutdown, the main window with its five panes,
// and the input handling every pane shares (Esc, Ctrl+digit, focus following the mouse, wheel
// steps).
#pragma once
#include <cstdint>

#include "win_gdi.h"
#include "win_user.h"

// ---- process-wide values of the shell -------------------------------------------------------
// Descriptor of the command channel; -1 while there is none (0 is a valid descriptor when the
// program was started with its standard input closed).
extern int Browse_Channel;
// Anonymous display: the INFO and LIST panes hide the patient's identity when not 0.
extern uint8_t Browse_Anonymous;
// Installation folder, ending in "/"; set once by start-up and kept for the process.
extern char* Inst_Path;
extern HBRUSH Browser_Background_Brush;

// ---- command line ---------------------------------------------------------------------------
struct Browser_Options {
  int x, y, width, height;  // client area of the main window; CW_USEDEFAULT for x and y
  const char* folder;       // start folder; NULL until -d gives one
  const char* channel;      // -p file; NULL when none was named
  int8_t trace;             // TRACE_MODE wanted
};

enum Browser_Parse_Result {
  BROWSER_PARSE_OK = 0,
  BROWSER_PARSE_UNKNOWN = 1,  // *bad names the token
};

// Reads the arguments (argv[1] .. argv[argc-1], one token each) into *options, set to the
// defaults first. On an unknown token (or a value-taking option without its values) *bad is that
// token.
Browser_Parse_Result Browser_Parse_Options(int argc, char** argv, Browser_Options* options,
                                           const char** bad);
// "unknown argument (%s)" on standard error and the usage on standard output.
void Browser_Usage(const char* token);

// ---- start-up and shutdown ------------------------------------------------------------------
// The program: the command line arrives as the process's arguments, each one token. Returns the
// exit code; an unknown argument ends the process with 2.
int WinMain(HINSTANCE instance, int argc, char** argv, int show);

// The installation folder when the registry names none: the build tree's data/ folder when the
// program runs from the build tree, else share/brindlecor/ beside the installed program's bin/,
// else the configured installation prefix's. Ends in "/".
const char* Browser_Default_Inst_Path(void);

// Opens the console for tracing (standard output, unbuffered). 0 when it cannot be had.
int Browser_Console_Open(void);

// ---- windows --------------------------------------------------------------------------------
enum Browser_Pane { PANE_IMAGE, PANE_INFO, PANE_LIST, PANE_MENU, PANE_TREE, PANE_COUNT };

// A pane's rectangle in the main window's client area (top-left origin).
struct Browser_Pane_Rect {
  int x, y, width, height;
};
// The pane's rectangle for a client area of w by h.
Browser_Pane_Rect Browser_Pane_Geometry(Browser_Pane pane, int w, int h);

// The pane windows, by Browser_Pane; NULL before the main window exists.
extern HWND Browser_Pane_Hwnd[PANE_COUNT];

LRESULT Browser_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT Image_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT Info_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT Tree_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT List_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT Menu_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the six window classes (main window first) with the background brush.
void Browser_Register_Classes(HINSTANCE instance);

// Gives the pane the keyboard focus when it does not have it yet.
void Win_Focus_Follow(HWND pane);
// key: an ASCII digit; sets the trace level 0 .. 5, opening the console on the first level above
// 0 while tracing is off.
void Trace_Level_Set(char key);

// Adds a wheel delta to a pane's accumulator and returns the whole 120-unit steps it now holds
// (0 while less than one step has gathered); the remainder stays with its sign.
int32_t Browser_Wheel_Steps(int32_t* accumulator, int16_t delta);
