// Records behind the drawing handles, shared by the files of the drawing part. Not for use
// outside Prog_Lib/platform/.
#pragma once
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <string>

#include "win_gdi.h"

enum Win_Gdi_Kind { WIN_GDI_PEN = 1, WIN_GDI_BRUSH, WIN_GDI_FONT, WIN_GDI_REGION };

// The common head of every drawing object: the first member of each record, so that a handle
// can be read as its head before its kind is known.
struct Win_Gdi_Object {
  Win_Gdi_Kind kind;
  bool stock;           // never freed
  int selected;         // contexts that hold it
  bool delete_pending;  // DeleteObject came while selected: freed on the last deselect
};

struct Win_Pen {
  Win_Gdi_Object head;
  int style;
  int width;
  COLORREF colour;
};

struct Win_Brush {
  Win_Gdi_Object head;
  bool hollow;
  COLORREF colour;
};

struct Win_Font {
  Win_Gdi_Object head;
  LOGFONTA logfont;
  // Opened on first use on a display, kept until the font is deleted.
  Display* display;
  XftFont* xft;
  int em;  // character height in pixels
};

struct Win_Region {
  Win_Gdi_Object head;
  RECT rect;  // device pixels, normalised: [left, right) x [top, bottom)
};

struct Win_Mapping {
  int mode;
  POINT window_org, viewport_org;
  SIZE window_ext, viewport_ext;
};

struct Win_DC {
  Display* display;  // NULL: a context with nothing under it (no display); draws nothing
  Drawable drawable;
  Pixmap own_pixmap;  // the scratch surface of GetDC(NULL), freed with the context
  Visual* visual;
  Colormap colormap;
  int depth;
  int width, height;  // size of the drawable in pixels
  HWND hwnd;          // window whose backing pixmap this is, or NULL
  GC gc;
  XftDraw* xft;  // made on the first text
  Win_Mapping map;
  int graphics_mode;
  POINT position;  // current position, logical
  HPEN pen;
  HBRUSH brush;
  HFONT font;
  COLORREF text_colour, bk_colour;
  int bk_mode;
  int rop2;
  bool clipped;
  RECT clip;  // device pixels, normalised
};

// A context over any drawable of the default screen's depth, with the defaults of a fresh
// context. Takes no ownership of the drawable.
HDC Win_DC_Create(Display* display, Drawable drawable, int width, int height, HWND hwnd);
// Frees a context without presenting anything.
void Win_DC_Free(HDC hdc);
// Whether a handle names a live context; whether the context has a surface to draw on.
bool Win_DC_Valid(HDC hdc);
bool Win_DC_Can_Draw(const Win_DC* dc);
// Hands the context's clip to X (the GC and, once made, the Xft side).
void Win_DC_Apply_Clip(HDC hdc);

// Logical to device and back, through the context's mapping.
POINT Win_DC_To_Device(const Win_DC* dc, LONG x, LONG y);
POINT Win_DC_To_Logical(const Win_DC* dc, LONG x, LONG y);
// A width in device pixels as logical units (and back), by the magnitude of the x scale.
LONG Win_DC_Width_To_Logical(const Win_DC* dc, LONG device_width);
LONG Win_DC_Height_To_Logical(const Win_DC* dc, LONG device_height);

// The pixel value of a colour on the context's visual.
unsigned long Win_DC_Pixel(const Win_DC* dc, COLORREF colour);
// The device rectangle the context may draw in: the drawable, cut by the clip.
RECT Win_DC_Bounds(const Win_DC* dc);
// Rectangle helpers on normalised device rectangles.
RECT Win_Rect_Normalised(LONG x0, LONG y0, LONG x1, LONG y1);
RECT Win_Rect_Intersect(const RECT& a, const RECT& b);
bool Win_Rect_Empty(const RECT& r);

// The head of a drawing object given by its handle (the handle must be live).
inline Win_Gdi_Object* Win_Gdi_Head(void* object)
{
  return static_cast<Win_Gdi_Object*>(object);
}

// Whether a handle names a live object of this layer (of the kind, when kind is not 0).
bool Win_Gdi_Live(const void* object, int kind);

// A new, empty font record, known to the layer as a live object.
Win_Font* Win_Font_New(void);
// The Xft font of a font handle on the context's display (NULL when it cannot be opened).
XftFont* Win_Font_Open(Win_DC* dc, HFONT font);
// Frees the Xft side of a font record.
void Win_Font_Close(Win_Font* font);
