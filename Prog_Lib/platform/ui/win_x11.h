// Internals shared by the windows part and the drawing part of the platform layer: the X
// connection and the record behind every window handle. Not for use outside Prog_Lib/platform/.
#pragma once
#include <X11/Xlib.h>

#include "win_types.h"
#include "win_user.h"

// The X connection of the process, opened on first use from $DISPLAY; NULL without a display.
Display* Win_X_Display(void);

// The X window behind a window handle (0 for NULL or a destroyed window).
Window Win_X_Window(HWND hwnd);

// The backing pixmap of a window: every drawing lands here first; it has the client size.
// 0 for NULL or a destroyed window. A resize replaces the pixmap (old content kept at the top
// left), so ask again rather than keep it.
Pixmap Win_X_Backing(HWND hwnd);

// Client size of a window in pixels (0 x 0 for NULL or a destroyed window).
void Win_X_Client_Size(HWND hwnd, int* width, int* height);

// Copies the backing pixmap to the screen (whole window) and flushes, so that drawing shows
// during long synchronous work.
void Win_X_Present(HWND hwnd);

// The drawing part provides these; the windows part calls them from BeginPaint and EndPaint.
// A device context over the window's backing pixmap; its release presents the window.
HDC Win_DC_For_Window(HWND hwnd);
void Win_DC_Release(HDC hdc);
// Fills the whole backing pixmap of the window with the brush.
void Win_Fill_Backing_With_Brush(HWND hwnd, HBRUSH brush);
