// Halcyra's shell: start-up, command line and shutdown, the main window with its five panes.
// The start-up pieces and the input handling every pane shares (Esc, Ctrl+digit, focus following
// the mouse, wheel steps) are those both browser programs compile (browser_shell,
// browser_window).
#pragma once
#include <cstdint>

#include "browse_win_content.h"
#include "browser_shell.h"
#include "browser_window.h"

// ---- start-up and shutdown ------------------------------------------------------------------
// The program: the command line arrives as the process's arguments, each one token. Returns the
// exit code; an unknown argument ends the process with 2, a channel that cannot be had with
// BROWSER_EXIT_NO_CHANNEL, a main window or installation folder that cannot be had with
// BROWSER_EXIT_NO_START.
int WinMain(HINSTANCE instance, int argc, char** argv, int show);

// ---- windows --------------------------------------------------------------------------------
enum Browser_Pane { PANE_IMAGE, PANE_INFO, PANE_LIST, PANE_MENU, PANE_TREE, PANE_COUNT };

// The pane's rectangle for a client area of w by h.
Browser_Pane_Rect Browser_Pane_Geometry(Browser_Pane pane, int w, int h);

// The pane windows, by Browser_Pane; NULL before the main window exists.
extern HWND Browser_Pane_Hwnd[PANE_COUNT];

LRESULT Browser_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The pane windows' procedures: Browser_Pane_Window over each pane's handlers.
extern const WNDPROC Image_Win_Proc, Info_Win_Proc, Tree_Win_Proc, List_Win_Proc, Menu_Win_Proc;

// Registers the six window classes (main window first) with the background brush.
void Browser_Register_Classes(HINSTANCE instance);
