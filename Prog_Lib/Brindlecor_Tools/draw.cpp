/*
 * Keeps one shared GDI context behind a lock and draws, measures and clips through it. Draw_Begin
 * fills the record that the other functions read, and Draw_End empties it, so calls that use the
 * context belong between the two. Pens, brushes and regions live for one call, and fonts are
 * selected just for the call that needs them, so the context returns to its earlier selection.
 */
#include "draw.h"

#include <algorithm>
#include <cstring>

Draw_Context_Record Draw_Context;

namespace {

// Room of Draw_Text's working text, terminator included.
constexpr int DRAW_TEXT_BUFFER = 256;
constexpr int DRAW_POLYGON_POINTS = 64;

HFONT Font_Or_System(HFONT font)
{
  return font ? font : (HFONT)GetStockObject(SYSTEM_FONT);
}

// Metrics of a font on the locked context; the previous font is selected back.
TEXTMETRICA Metrics_Of(HFONT font)
{
  TEXTMETRICA tm{};
  HGDIOBJ old = SelectObject(Draw_Context.dc, Font_Or_System(font));
  GetTextMetricsA(Draw_Context.dc, &tm);
  SelectObject(Draw_Context.dc, old);
  return tm;
}

// Holds a component to one byte: 300 gives 255 and -5 gives 0, where a bare cast would wrap to 44
// and 251.
BYTE Clamp_Component(int16_t value)
{
  return value > 255 ? 255 : value <= 0 ? 0 : (BYTE)value;
}

// Selects a solid pen of the current colour for a drawing step and puts everything back after.
class Pen_Step {
 public:
  explicit Pen_Step(int width)
      : pen_(CreatePen(PS_SOLID, width, Draw_Context.colour)), old_(SelectObject(Draw_Context.dc, pen_))
  {
  }
  ~Pen_Step()
  {
    // The old pen goes back first, since GDI does not delete a pen that is still selected.
    SelectObject(Draw_Context.dc, old_);
    DeleteObject(pen_);
  }
  Pen_Step(const Pen_Step&) = delete;
  Pen_Step& operator=(const Pen_Step&) = delete;

 private:
  // Declared before old_ because members initialise in this order and old_ comes from selecting
  // pen_.
  HPEN pen_;
  HGDIOBJ old_;
};

}  // namespace

void Draw_Begin(HWND window, const void* /*region*/)
{
  if (!Draw_Context.lock_created) {
    InitializeCriticalSection(&Draw_Context.lock);
    Draw_Context.lock_created = 1;
  }
  EnterCriticalSection(&Draw_Context.lock);
  Draw_Context.dc = GetDC(window);
  Draw_Context.window = window;
  RECT client{0, 0, 0, 0};
  GetClientRect(window, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  SetMapMode(Draw_Context.dc, MM_ANISOTROPIC);
  SetWindowExtEx(Draw_Context.dc, w, h, NULL);
  // The negative height turns y upward and the origin at h - 1 puts logical 0 on the last row:
  // with h = 100, y = 0 lands on device row 99 and y = 99 on row 0.
  SetViewportExtEx(Draw_Context.dc, w, -h, NULL);
  SetViewportOrgEx(Draw_Context.dc, 0, h - 1, NULL);
}

void Draw_End(void)
{
  if (!Draw_Context.lock_created)
    return;
  ReleaseDC(Draw_Context.window, Draw_Context.dc);
  // Cleared while the lock is still held, so that a waiting Draw_Begin cannot have its new context
  // wiped.
  Draw_Context.dc = NULL;
  Draw_Context.window = NULL;
  LeaveCriticalSection(&Draw_Context.lock);
}

void Draw_Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
  Pen_Step pen(0);
  MoveToEx(Draw_Context.dc, x0, y0, NULL);
  LineTo(Draw_Context.dc, x0, y1);
  LineTo(Draw_Context.dc, x1, y1);
  LineTo(Draw_Context.dc, x1, y0);
  // LineTo leaves out its end point, but the first side already drew this corner.
  LineTo(Draw_Context.dc, x0, y0);
}

void Draw_Fill_Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
  HBRUSH brush = CreateSolidBrush(Draw_Context.colour);
  RECT r;
  SetRect(&r, x0, y1, x1, y0);
  FillRect(Draw_Context.dc, &r, brush);
  DeleteObject(brush);
}

void Draw_Line_To(int32_t x, int32_t y, int32_t pen_width)
{
  Pen_Step pen(pen_width);
  LineTo(Draw_Context.dc, x, y);
}

void Draw_Polygon(int32_t count, const int16_t* x, const int16_t* y)
{
  if (count <= 0 || !x || !y)
    return;
  POINT points[DRAW_POLYGON_POINTS];
  const int n = std::min<int32_t>(count, DRAW_POLYGON_POINTS);
  for (int i = 0; i < n; i++)
    points[i] = POINT{x[i], y[i]};
  Pen_Step pen(0);
  HBRUSH brush = CreateSolidBrush(Draw_Context.colour);
  HGDIOBJ old_brush = SelectObject(Draw_Context.dc, brush);
  Polygon(Draw_Context.dc, points, n);
  SelectObject(Draw_Context.dc, old_brush);
  DeleteObject(brush);
}

void Draw_Text_Color(COLORREF colour)
{
  SetTextColor(Draw_Context.dc, colour);
  SetBkMode(Draw_Context.dc, TRANSPARENT);
}

int32_t Draw_Text_Width(HFONT font, const char* text)
{
  if (!text)
    return 0;
  HGDIOBJ old = SelectObject(Draw_Context.dc, Font_Or_System(font));
  TEXTMETRICA tm{};
  GetTextMetricsA(Draw_Context.dc, &tm);
  SIZE size{0, 0};
  const size_t length = strlen(text);
  GetTextExtentPoint32A(Draw_Context.dc, text, (int)std::min<size_t>(length, INT32_MAX), &size);
  // The extent holds each TAB's own glyph; a TAB stands for 3 more average characters.
  const int32_t tabs = (int32_t)std::count(text, text + length, '\t');
  SelectObject(Draw_Context.dc, old);
  // With an average width of 7, two TABs add 42 units.
  return size.cx + tabs * 3 * tm.tmAveCharWidth;
}

int32_t Draw_Text_Height(HFONT font)
{
  return Metrics_Of(font).tmHeight;
}

void Draw_Text(HFONT font, int32_t x, int32_t y, const char* text)
{
  static char buffer[DRAW_TEXT_BUFFER];
  if (!text)
    return;
  // Cut once, here, so that no caller overruns the working text.
  const int length = Win_Text_Cut(text, DRAW_TEXT_BUFFER - 1);
  memcpy(buffer, text, (size_t)length);
  buffer[length] = '\0';
  HGDIOBJ old = SelectObject(Draw_Context.dc, Font_Or_System(font));
  TEXTMETRICA tm{};
  GetTextMetricsA(Draw_Context.dc, &tm);
  const int tab_stop = 4 * tm.tmAveCharWidth;
  // Text hangs from its top edge by default, so the font height is added to make y the bottom: y =
  // 10 with height 16 starts at 26.
  TabbedTextOutA(Draw_Context.dc, x, y + tm.tmHeight, buffer, length, 1, &tab_stop, 0);
  SelectObject(Draw_Context.dc, old);
}

void Draw_Clip_Rect(int32_t x, int32_t y, int32_t w, int32_t h)
{
  POINT corners[2] = {{x, y + h}, {x + w, y}};  // top-left and bottom-right, y up
  // Clip regions are in device units. In a client 100 high, y = 20 and h = 40 give device rows 39
  // to 79.
  LPtoDP(Draw_Context.dc, corners, 2);
  RECT r;
  SetRect(&r, corners[0].x, corners[0].y, corners[1].x, corners[1].y);
  HRGN region = CreateRectRgnIndirect(&r);
  // The context takes a copy of the region, so this one can be deleted at once.
  SelectClipRgn(Draw_Context.dc, region);
  DeleteObject(region);
}

void Draw_Clip_Client(void)
{
  RECT r{0, 0, 0, 0};
  GetClientRect(Draw_Context.window, &r);
  HRGN region = CreateRectRgnIndirect(&r);
  SelectClipRgn(Draw_Context.dc, region);
  DeleteObject(region);
}

void Draw_Mouse_Pos(int32_t* x, int32_t* y)
{
  POINT p{Draw_Context.cursor_x, Draw_Context.cursor_y};
  // Screen to client, then client to logical; the second step also flips y.
  ScreenToClient(Draw_Context.window, &p);
  DPtoLP(Draw_Context.dc, &p, 1);
  if (x)
    *x = p.x;
  if (y)
    *y = p.y;
}

COLORREF Draw_Color_Ref(Tools_Color c)
{
  // Red takes the lowest byte: R 255, G 128, B 0, A 0 packs to 0x000080FF.
  return (COLORREF)Clamp_Component(c.R) | ((COLORREF)Clamp_Component(c.G) << 8) |
         ((COLORREF)Clamp_Component(c.B) << 16) | ((COLORREF)Clamp_Component(c.A) << 24);
}
