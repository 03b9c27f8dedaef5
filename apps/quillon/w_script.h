// Quillon's shell: start-up, command line and shutdown, the main window with its four panes
// (TREE, LIST, INFO, MENU) and the window procedures that route each pane's messages to its
// handlers. The start-up pieces, the pane procedure and the input every window answers are the
// image browser's (browser_shell, browser_window).
#pragma once
#include <cstdint>

#include "browser_shell.h"
#include "browser_window.h"

// The program: the command line arrives as the process's arguments, each one token. Returns the
// exit code; an unknown argument ends the process with 2, a channel that cannot be had with
// BROWSER_EXIT_NO_CHANNEL, a main window or installation folder that cannot be had with
// BROWSER_EXIT_NO_START.
int WinMain(HINSTANCE instance, int argc, char** argv, int show);

// ---- windows --------------------------------------------------------------------------------
enum Script_Pane { SCRIPT_PANE_INFO, SCRIPT_PANE_LIST, SCRIPT_PANE_MENU, SCRIPT_PANE_TREE, SCRIPT_PANE_COUNT };

// The pane's rectangle for a client area of w by h: the tree in the left third above the button
// bar, the script list over the upper two thirds of the rest, the viewer below it.
Browser_Pane_Rect Script_Pane_Geometry(int pane, int w, int h);

// The pane windows, by Script_Pane (child ids 1 INFO, 2 LIST, 3 TREE, 4 MENU); NULL before the
// main window exists.
extern HWND Script_Pane_Hwnd[SCRIPT_PANE_COUNT];

LRESULT Browser_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The pane windows' procedures: Browser_Pane_Window over each pane's handlers.
extern const WNDPROC Info_Win_Proc, Tree_Win_Proc, List_Win_Proc, Menu_Win_Proc;

// Registers the main window's class "Quillon 5.0", then "INFO", "TREE", "LIST" and "MENU".
void Script_Register_Classes(HINSTANCE instance);
