// Device contexts of windows: over the window's backing pixmap, presented on release.
#include "win_gdi_internal.h"
#include "win_x11.h"

namespace {
// Without a display the pixmap stays 0 and a context is still requested, whereas Win_DC_For_Window
// gives NULL.
HDC Scratch_DC(void)
{
  Display* display = Win_X_Display();
  Pixmap pixmap = 0;
  if (display) {
    int screen = DefaultScreen(display);
    pixmap = XCreatePixmap(display, RootWindow(display, screen), 1, 1, (unsigned)DefaultDepth(display, screen));
  }
  HDC dc = Win_DC_Create(display, pixmap, 1, 1, NULL);
  // The context takes over the pixmap; if none was made, the pixmap must be freed here or it
  // leaks.
  if (dc)
    dc->own_pixmap = pixmap;
  else if (pixmap)
    XFreePixmap(display, pixmap);
  return dc;
}
}  // namespace

HDC Win_DC_For_Window(HWND hwnd)
{
  Display* display = Win_X_Display();
  Pixmap backing = Win_X_Backing(hwnd);
  if (!display || !backing)
    return NULL;
  int width = 0, height = 0;
  Win_X_Client_Size(hwnd, &width, &height);
  return Win_DC_Create(display, backing, width, height, hwnd);
}

void Win_DC_Release(HDC hdc)
{
  if (!Win_DC_Valid(hdc))
    return;
  // Read before the free, which ends the record's life; a scratch context holds NULL and presents
  // nothing.
  HWND hwnd = hdc->hwnd;
  Win_DC_Free(hdc);
  if (hwnd)
    Win_X_Present(hwnd);
}

void Win_Fill_Backing_With_Brush(HWND hwnd, HBRUSH brush)
{
  HDC dc = Win_DC_For_Window(hwnd);
  if (!dc)
    return;
  RECT all{0, 0, dc->width, dc->height};
  FillRect(dc, &all, brush);
  // Freed rather than released, so the fill reaches the backing pixmap but is not presented here.
  Win_DC_Free(dc);
}

HDC GetDC(HWND hwnd)
{
  return hwnd ? Win_DC_For_Window(hwnd) : Scratch_DC();
}

// The window presented is the one stored in the context, whatever the caller passes.
int ReleaseDC(HWND /*hwnd*/, HDC hdc)
{
  if (!Win_DC_Valid(hdc))
    return 0;
  Win_DC_Release(hdc);
  return 1;
}
