// The drawing layer of the toolkit: the one place where widgets and panes get a device
// context. Draw_Begin locks the layer on a window and sets up logical units of one client pixel
// with (0, 0) the bottom-left pixel and y growing upward; the primitives draw on the locked
// context in the current colour; Draw_End releases the context and the lock.
#pragma once
#include <cstdint>

#include "win_gdi.h"
#include "win_system.h"
#include "win_user.h"

// A widget colour: components on a 0..255 scale, clamped only when packed by Draw_Color_Ref.
// Kept here because the drawing layer packs it; the widget classes use it as their colour.
struct Tools_Color {
  int16_t R, G, B, A;
};

struct Draw_Context_Record {
  CRITICAL_SECTION lock;  // serialises all drawing; made by the first Draw_Begin
  uint8_t lock_created;   // 1 once the lock exists: the program deletes it at exit
  int32_t cursor_x;       // last cursor position in screen pixels, stored by the window
  int32_t cursor_y;       // procedures on every mouse message
  HDC dc;                 // context of the locked window; NULL while unlocked
  COLORREF colour;        // colour of every line, outline and fill; callers set it directly
  HWND window;            // the locked window; NULL while unlocked
};

// The one process-wide record, zero at start.
extern Draw_Context_Record Draw_Context;

// region: ignored (widgets pass their region handle).
void Draw_Begin(HWND window, const void* region);
void Draw_End(void);

void Draw_Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void Draw_Fill_Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// From the context's current position (set with MoveToEx on Draw_Context.dc).
void Draw_Line_To(int32_t x, int32_t y, int32_t pen_width);
// At most 64 points are drawn; a longer polygon is cut to its first 64.
void Draw_Polygon(int32_t count, const int16_t* x, const int16_t* y);

void Draw_Text_Color(COLORREF colour);
// Fonts: NULL stands for the stock system font.
int32_t Draw_Text_Width(HFONT font, const char* text);
int32_t Draw_Text_Height(HFONT font);
// (x, y) is the bottom-left corner of the text line. Texts longer than 255 bytes are cut at the
// last whole character that fits.
void Draw_Text(HFONT font, int32_t x, int32_t y, const char* text);

void Draw_Clip_Rect(int32_t x, int32_t y, int32_t w, int32_t h);
void Draw_Clip_Client(void);

// The stored cursor position in the locked window's logical units.
void Draw_Mouse_Pos(int32_t* x, int32_t* y);

COLORREF Draw_Color_Ref(Tools_Color colour);
