// Device contexts, the logical-to-device mapping, pens, brushes, regions, lines, rectangles and
// polygons. Every primitive maps to device pixels first and then draws by the device rules.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "win_gdi_internal.h"

namespace {

// X carries coordinates as 16-bit values: anything drawn is first brought inside this range.
constexpr LONG X_COORD_LIMIT = 30000;

// Addresses handed out by New_Object and not yet freed. Stock objects are absent, so Win_Gdi_Live
// recognises those separately.
std::unordered_set<const void*>& Live_Objects()
{
  static std::unordered_set<const void*> live;
  return live;
}

// Holds contexts from Win_DC_Create to Win_DC_Free. A lookup compares addresses, so a freed handle
// can be tested without reading its memory.
std::unordered_set<const void*>& Live_DCs()
{
  static std::unordered_set<const void*> live;
  return live;
}

// Stock objects are not heap memory; the stock flag stops DeleteObject and Let_Go from passing
// them to delete.
Win_Pen Stock_Black_Pen{{WIN_GDI_PEN, true, 0, false}, PS_SOLID, 0, 0x000000};
Win_Pen Stock_Null_Pen{{WIN_GDI_PEN, true, 0, false}, PS_NULL, 0, 0x000000};
Win_Brush Stock_White_Brush{{WIN_GDI_BRUSH, true, 0, false}, false, 0xFFFFFF};
Win_Brush Stock_Black_Brush{{WIN_GDI_BRUSH, true, 0, false}, false, 0x000000};
Win_Brush Stock_Null_Brush{{WIN_GDI_BRUSH, true, 0, false}, true, 0x000000};

template <typename T>
T* New_Object(Win_Gdi_Kind kind)
{
  T* object = new (std::nothrow) T{};
  if (!object)
    return NULL;
  // The head must be the first member of each object type, because Win_Gdi_Live reads the kind
  // through a cast of the bare address.
  object->head.kind = kind;
  Live_Objects().insert(object);
  return object;
}

// A void pointer cannot be deleted as such, so the kind selects the real type. A font has to close
// its Xft font before its memory goes.
void Free_Object(void* object)
{
  Live_Objects().erase(object);
  switch (Win_Gdi_Head(object)->kind) {
    case WIN_GDI_PEN: delete static_cast<Win_Pen*>(object); break;
    case WIN_GDI_BRUSH: delete static_cast<Win_Brush*>(object); break;
    case WIN_GDI_FONT:
      Win_Font_Close(static_cast<Win_Font*>(object));
      delete static_cast<Win_Font*>(object);
      break;
    case WIN_GDI_REGION: delete static_cast<Win_Region*>(object); break;
  }
}

// The selected count is the number of context slots holding the object; each Hold needs one
// matching Let_Go.
void Hold(void* object)
{
  if (object)
    Win_Gdi_Head(object)->selected++;
}

// Completes a deletion that DeleteObject put off: when the last slot lets go of a pending object,
// it is freed here.
void Let_Go(void* object)
{
  if (!object)
    return;
  Win_Gdi_Object* head = Win_Gdi_Head(object);
  head->selected--;
  if (head->selected <= 0 && head->delete_pending && !head->stock)
    Free_Object(object);
}

// Swaps the object held in one of the context's slots; gives back the previous one.
template <typename T>
T* Swap_Slot(T*& slot, T* object)
{
  // The new object is held before the old one is released. If both are the same pending object,
  // the reverse order would drop its count to 0 and free it while it is being selected.
  T* old = slot;
  Hold(object);
  slot = object;
  Let_Go(old);
  return old;
}


// a / b rounded half away from zero (b != 0), as the mapping of the programs' platform rounds.
LONG Round_Div(int64_t a, int64_t b)
{
  // With b positive, the sign of a alone chooses the branch. 3 / 2 gives (6 + 2) / 4 = 2 and -3 /
  // 2 gives -((6 + 2) / 4) = -2, where plain division would truncate to 1 and -1.
  if (b < 0) {
    a = -a;
    b = -b;
  }
  int64_t q = a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b));
  return (LONG)std::clamp<int64_t>(q, INT32_MIN, INT32_MAX);
}

// Takes off the source origin, scales by to_ext / from_ext and adds the target origin. Value 150
// with origin 100, extents 100 to 50 and target origin 10 gives 50 * 50 / 100 + 10 = 35. from_ext
// must not be 0.
LONG Map_Axis(LONG value, LONG from_org, LONG from_ext, LONG to_ext, LONG to_org)
{
  int64_t v = Round_Div(((int64_t)value - from_org) * to_ext, from_ext) + (int64_t)to_org;
  return (LONG)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

// Index of the lowest set bit, 11 for 0xF800. The test for an empty mask keeps the loop from
// running forever.
int Mask_Shift(unsigned long mask)
{
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  return shift;
}

// Scales 0..255 to the width of the mask with rounding. For mask 0xF800 the width mask is 31, so
// channel 128 becomes (3968 + 127) / 255 = 16, shifted to 0x8000.
unsigned long Channel_Bits(unsigned channel, unsigned long mask)
{
  if (!mask)
    return 0;
  int shift = Mask_Shift(mask);
  unsigned long width_mask = mask >> shift;
  return ((channel * width_mask + 127) / 255) << shift;
}


// Function and foreground for a pen or brush drawing under the raster operation.
void Set_Ink(Win_DC* dc, COLORREF colour, bool honour_rop)
{
  // Set for every primitive, because the GC is shared and keeps what the previous one left.
  // Without honour_rop the ink is copied even in the XOR mode.
  XSetFunction(dc->display, dc->gc, honour_rop && dc->rop2 == R2_XORPEN ? GXxor : GXcopy);
  XSetForeground(dc->display, dc->gc, Win_DC_Pixel(dc, colour));
}

// The GC and the XftDraw keep separate clips, so both are updated together. This has to run after
// each change to the clip fields, or X goes on using the old clip.
void Apply_Clip(Win_DC* dc)
{
  if (!Win_DC_Can_Draw(dc))
    return;
  if (!dc->clipped) {
    XSetClipMask(dc->display, dc->gc, None);
    if (dc->xft)
      XftDrawSetClip(dc->xft, NULL);
    return;
  }
  // An empty intersection leaves this zero-sized rectangle in place, which hides all drawing;
  // removing the clip instead would show everything.
  XRectangle r{0, 0, 0, 0};
  RECT c = Win_Rect_Intersect(dc->clip, RECT{0, 0, dc->width, dc->height});
  if (!Win_Rect_Empty(c)) {
    r.x = (short)c.left;
    r.y = (short)c.top;
    r.width = (unsigned short)(c.right - c.left);
    r.height = (unsigned short)(c.bottom - c.top);
  }
  XSetClipRectangles(dc->display, dc->gc, 0, 0, &r, 1, Unsorted);
  if (dc->xft)
    XftDrawSetClipRectangles(dc->xft, 0, 0, &r, 1);
}

// Brings a device line inside the X coordinate range (Liang-Barsky); false when it misses.
bool Clip_Line(POINT& a, POINT& b)
{
  auto inside = [](const POINT& p) {
    return std::labs(p.x) <= X_COORD_LIMIT && std::labs(p.y) <= X_COORD_LIMIT;
  };
  if (inside(a) && inside(b))
    return true;
  // The line is a + t * (b - a), and each side narrows the range t0..t1. From (0,0) to (60000,0)
  // the right side gives t1 = 30000 / 60000 = 0.5, so b becomes (30000,0). If t0 passes t1, the
  // line misses the range.
  double x0 = a.x, y0 = a.y, dx = (double)b.x - a.x, dy = (double)b.y - a.y;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 + X_COORD_LIMIT, X_COORD_LIMIT - x0, y0 + X_COORD_LIMIT, X_COORD_LIMIT - y0};
  for (int i = 0; i < 4; i++) {
    // The line runs parallel to this side: it is either wholly outside or not limited by it, and
    // there is nothing to divide by.
    if (p[i] == 0.0) {
      if (q[i] < 0.0)
        return false;
      continue;
    }
    double t = q[i] / p[i];
    if (p[i] < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  if (t0 > t1)
    return false;
  a = POINT{(LONG)std::lround(x0 + t0 * dx), (LONG)std::lround(y0 + t0 * dy)};
  b = POINT{(LONG)std::lround(x0 + t1 * dx), (LONG)std::lround(y0 + t1 * dy)};
  return true;
}

// One pen line in device pixels: a thin pen leaves out the end point, a wide pen has round ends.
void Pen_Line(Win_DC* dc, POINT a, POINT b)
{
  const Win_Pen* pen = dc->pen;
  if (!Win_DC_Can_Draw(dc) || !pen || pen->style == PS_NULL || !Clip_Line(a, b))
    return;
  Set_Ink(dc, pen->colour, true);
  // X honours CapNotLast for width 0, so pen width 1 is drawn that way too. Leaving out the end
  // matters in XOR mode, where joined lines would otherwise draw a shared vertex twice and erase
  // it.
  if (pen->width <= 1)
    XSetLineAttributes(dc->display, dc->gc, 0, LineSolid, CapNotLast, JoinMiter);
  else
    XSetLineAttributes(dc->display, dc->gc, (unsigned)pen->width, LineSolid, CapRound, JoinRound);
  XDrawLine(dc->display, dc->drawable, dc->gc, a.x, a.y, b.x, b.y);
}

// Cuts a device polygon to the X coordinate range (Sutherland-Hodgman, one box side at a time).
std::vector<XPoint> Clip_Polygon(const std::vector<POINT>& points)
{
  std::vector<std::pair<double, double>> poly;
  for (const POINT& p : points)
    poly.emplace_back(p.x, p.y);
  const double L = X_COORD_LIMIT;
  // The sides are cut in the order -x, +x, -y, +y, each pass working on the output of the one
  // before. A polygon wholly outside becomes empty and ends the loop.
  for (int side = 0; side < 4 && !poly.empty(); side++) {
    auto value = [side](const std::pair<double, double>& p) {
      return side < 2 ? p.first : p.second;
    };
    auto inside = [&](const std::pair<double, double>& p) {
      return (side % 2 == 0) ? value(p) >= -L : value(p) <= L;
    };
    const double edge = (side % 2 == 0) ? -L : L;
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < poly.size(); i++) {
      // For the first vertex, prev wraps round to the last one, so the closing edge is cut as
      // well.
      auto cur = poly[i], prev = poly[(i + poly.size() - 1) % poly.size()];
      // The crossing point is added before cur to keep the vertices in order. From x 0 to 60000
      // against the edge 30000, t is 0.5. The divisor cannot be 0, since the two points lie on
      // opposite sides.
      if (inside(cur) != inside(prev)) {
        double t = (edge - value(prev)) / (value(cur) - value(prev));
        out.emplace_back(prev.first + t * (cur.first - prev.first),
                         prev.second + t * (cur.second - prev.second));
      }
      if (inside(cur))
        out.push_back(cur);
    }
    poly.swap(out);
  }
  std::vector<XPoint> result;
  for (auto& p : poly)
    result.push_back(XPoint{(short)std::lround(p.first), (short)std::lround(p.second)});
  return result;
}

}  // namespace

// ---- helpers shared by the drawing part -----------------------------------------------------

bool Win_DC_Can_Draw(const Win_DC* dc)
{
  // A context created without a display or drawable has no GC: it still keeps state and maps
  // coordinates but paints nothing.
  return dc->display != NULL && dc->gc != NULL;
}

bool Win_DC_Valid(HDC hdc)
{
  return hdc != NULL && Live_DCs().count(hdc) != 0;
}

// Kind 0 accepts any type of object. Registration is checked before the kind is read, so the
// memory behind a freed handle is not touched.
bool Win_Gdi_Live(const void* object, int kind)
{
  if (!object)
    return false;
  if (object == &Stock_Black_Pen || object == &Stock_Null_Pen)
    return kind == 0 || kind == WIN_GDI_PEN;
  if (object == &Stock_White_Brush || object == &Stock_Black_Brush || object == &Stock_Null_Brush)
    return kind == 0 || kind == WIN_GDI_BRUSH;
  if (object == GetStockObject(SYSTEM_FONT))
    return kind == 0 || kind == WIN_GDI_FONT;
  if (!Live_Objects().count(object))
    return false;
  return kind == 0 || static_cast<const Win_Gdi_Object*>(object)->kind == kind;
}

RECT Win_Rect_Normalised(LONG x0, LONG y0, LONG x1, LONG y1)
{
  return RECT{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Rectangles that do not overlap give reversed edges, not a zeroed result, so ask Win_Rect_Empty
// before using a width or height.
RECT Win_Rect_Intersect(const RECT& a, const RECT& b)
{
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool Win_Rect_Empty(const RECT& r)
{
  return r.left >= r.right || r.top >= r.bottom;
}

POINT Win_DC_To_Device(const Win_DC* dc, LONG x, LONG y)
{
  const Win_Mapping& m = dc->map;
  return POINT{Map_Axis(x, m.window_org.x, m.window_ext.cx, m.viewport_ext.cx, m.viewport_org.x),
               Map_Axis(y, m.window_org.y, m.window_ext.cy, m.viewport_ext.cy, m.viewport_org.y)};
}

// Swaps the roles of window and viewport from Win_DC_To_Device. Both directions round, so a round
// trip need not return the same point when the extents differ.
POINT Win_DC_To_Logical(const Win_DC* dc, LONG x, LONG y)
{
  const Win_Mapping& m = dc->map;
  return POINT{Map_Axis(x, m.viewport_org.x, m.viewport_ext.cx, m.window_ext.cx, m.window_org.x),
               Map_Axis(y, m.viewport_org.y, m.viewport_ext.cy, m.window_ext.cy, m.window_org.y)};
}

// Sizes leave the origins out, and absolute extents keep them positive on a flipped axis.
LONG Win_DC_Width_To_Logical(const Win_DC* dc, LONG device_width)
{
  return Round_Div((int64_t)device_width * std::labs(dc->map.window_ext.cx),
                   std::labs(dc->map.viewport_ext.cx));
}

LONG Win_DC_Height_To_Logical(const Win_DC* dc, LONG device_height)
{
  return Round_Div((int64_t)device_height * std::labs(dc->map.window_ext.cy),
                   std::labs(dc->map.viewport_ext.cy));
}

unsigned long Win_DC_Pixel(const Win_DC* dc, COLORREF colour)
{
  const Visual* v = dc->visual;
  if (!v)
    return 0;
  return Channel_Bits(GetRValue(colour), v->red_mask) | Channel_Bits(GetGValue(colour), v->green_mask) |
         Channel_Bits(GetBValue(colour), v->blue_mask);
}

RECT Win_DC_Bounds(const Win_DC* dc)
{
  RECT all{0, 0, dc->width, dc->height};
  return dc->clipped ? Win_Rect_Intersect(all, dc->clip) : all;
}

HDC Win_DC_Create(Display* display, Drawable drawable, int width, int height, HWND hwnd)
{
  Win_DC* dc = new (std::nothrow) Win_DC{};
  if (!dc)
    return NULL;
  dc->display = display;
  dc->drawable = drawable;
  dc->width = std::max(0, width);
  dc->height = std::max(0, height);
  dc->hwnd = hwnd;
  if (display && drawable) {
    int screen = DefaultScreen(display);
    dc->visual = DefaultVisual(display, screen);
    dc->colormap = DefaultColormap(display, screen);
    dc->depth = DefaultDepth(display, screen);
    dc->gc = XCreateGC(display, drawable, 0, NULL);
  }
  dc->map = Win_Mapping{MM_TEXT, {0, 0}, {0, 0}, {1, 1}, {1, 1}};
  dc->graphics_mode = GM_COMPATIBLE;
  dc->text_colour = 0x000000;
  dc->bk_colour = 0xFFFFFF;
  dc->bk_mode = OPAQUE;
  dc->rop2 = R2_COPYPEN;
  Live_DCs().insert(dc);
  // The slots start with stock objects, so there is something to draw with from the beginning.
  // Swap_Slot keeps the counts paired with the releases in Win_DC_Free.
  Swap_Slot(dc->pen, &Stock_Black_Pen);
  Swap_Slot(dc->brush, &Stock_White_Brush);
  Swap_Slot(dc->font, (HFONT)GetStockObject(SYSTEM_FONT));
  return dc;
}

void Win_DC_Free(HDC hdc)
{
  if (!Win_DC_Valid(hdc))
    return;
  Live_DCs().erase(hdc);
  // Emptying the slots releases the selected objects, which frees those whose deletion was waiting
  // for this context.
  Swap_Slot(hdc->pen, (HPEN)NULL);
  Swap_Slot(hdc->brush, (HBRUSH)NULL);
  Swap_Slot(hdc->font, (HFONT)NULL);
  if (hdc->xft)
    XftDrawDestroy(hdc->xft);
  if (hdc->gc)
    XFreeGC(hdc->display, hdc->gc);
  // Released after the XftDraw and the GC that drew on it. own_pixmap is set when the context owns
  // its surface.
  if (hdc->own_pixmap)
    XFreePixmap(hdc->display, hdc->own_pixmap);
  delete hdc;
}

// ---- device capabilities and mapping --------------------------------------------------------

int GetDeviceCaps(HDC hdc, int index)
{
  // These answers do not depend on a context, so they are given even for a NULL handle.
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case PLANES: return 1;
    default: break;
  }
  if (!Win_DC_Valid(hdc))
    return 0;
  switch (index) {
    case HORZRES: return hdc->width;
    case VERTRES: return hdc->height;
    case BITSPIXEL: return hdc->depth;
    default: return 0;
  }
}

int SetMapMode(HDC hdc, int mode)
{
  if (!Win_DC_Valid(hdc) || (mode != MM_TEXT && mode != MM_ANISOTROPIC))
    return 0;
  int old = hdc->map.mode;
  hdc->map.mode = mode;
  // MM_TEXT forces one unit per pixel but leaves both origins alone. Switching to MM_ANISOTROPIC
  // keeps the current extents until they are set.
  if (mode == MM_TEXT) {
    hdc->map.window_ext = SIZE{1, 1};
    hdc->map.viewport_ext = SIZE{1, 1};
  }
  return old;
}

int GetMapMode(HDC hdc)
{
  return Win_DC_Valid(hdc) ? hdc->map.mode : 0;
}

namespace {
// Extents change only in the anisotropic mode (MM_TEXT keeps one unit per pixel) and are never 0.
BOOL Set_Extent(HDC hdc, SIZE Win_Mapping::*field, int x, int y, SIZE* old)
{
  if (!Win_DC_Valid(hdc))
    return FALSE;
  // Written before the checks below, so the caller gets the old extent even when the call changes
  // nothing.
  if (old)
    *old = hdc->map.*field;
  if (hdc->map.mode == MM_TEXT)
    return TRUE;
  // Map_Axis and the size conversions divide by the extents, so a stored 0 would mean division by
  // zero.
  if (x == 0 || y == 0)
    return FALSE;
  hdc->map.*field = SIZE{x, y};
  return TRUE;
}

BOOL Set_Origin(HDC hdc, POINT Win_Mapping::*field, int x, int y, POINT* old)
{
  if (!Win_DC_Valid(hdc))
    return FALSE;
  if (old)
    *old = hdc->map.*field;
  hdc->map.*field = POINT{x, y};
  return TRUE;
}

// Converts the points in place; the map argument chooses the direction.
BOOL Map_Points(HDC hdc, POINT* points, int count, POINT (*map)(const Win_DC*, LONG, LONG))
{
  if (!Win_DC_Valid(hdc) || count < 0 || (count > 0 && !points))
    return FALSE;
  for (int i = 0; i < count; i++)
    points[i] = map(hdc, points[i].x, points[i].y);
  return TRUE;
}
}  // namespace

BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* old)
{
  return Set_Extent(hdc, &Win_Mapping::window_ext, x, y, old);
}

BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* old)
{
  return Set_Extent(hdc, &Win_Mapping::viewport_ext, x, y, old);
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old)
{
  return Set_Origin(hdc, &Win_Mapping::window_org, x, y, old);
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old)
{
  return Set_Origin(hdc, &Win_Mapping::viewport_org, x, y, old);
}

BOOL DPtoLP(HDC hdc, POINT* points, int count)
{
  return Map_Points(hdc, points, count, Win_DC_To_Logical);
}

BOOL LPtoDP(HDC hdc, POINT* points, int count)
{
  return Map_Points(hdc, points, count, Win_DC_To_Device);
}

int SetGraphicsMode(HDC hdc, int mode)
{
  if (!Win_DC_Valid(hdc) || (mode != GM_COMPATIBLE && mode != GM_ADVANCED))
    return 0;
  int old = hdc->graphics_mode;
  hdc->graphics_mode = mode;
  return old;
}

BOOL ModifyWorldTransform(HDC hdc, const XFORM* /*xform*/, DWORD mode)
{
  // Accepts nothing but a reset to the identity in the advanced mode. The context stores no world
  // transform, so there is nothing to change.
  return Win_DC_Valid(hdc) && hdc->graphics_mode == GM_ADVANCED && mode == MWT_IDENTITY;
}

// ---- objects --------------------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF colour)
{
  Win_Pen* pen = New_Object<Win_Pen>(WIN_GDI_PEN);
  if (pen) {
    // Styles other than PS_NULL become solid. A negative width becomes 0, which Pen_Line draws
    // like width 1.
    pen->style = style == PS_NULL ? PS_NULL : PS_SOLID;
    pen->width = std::max(0, width);
    pen->colour = colour & 0xFFFFFF;
  }
  return pen;
}

Win_Font* Win_Font_New(void)
{
  return New_Object<Win_Font>(WIN_GDI_FONT);
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
  Win_Brush* brush = New_Object<Win_Brush>(WIN_GDI_BRUSH);
  if (brush)
    brush->colour = colour & 0xFFFFFF;
  return brush;
}

HGDIOBJ GetStockObject(int index)
{
  switch (index) {
    case WHITE_BRUSH: return &Stock_White_Brush;
    case BLACK_BRUSH: return &Stock_Black_Brush;
    case NULL_BRUSH: return &Stock_Null_Brush;
    case BLACK_PEN: return &Stock_Black_Pen;
    case NULL_PEN: return &Stock_Null_Pen;
    // Built on the first request and returned at the same address from then on, which Win_Gdi_Live
    // relies on to recognise it.
    case SYSTEM_FONT: {
      // Windows' system font is a bold sans of 16-pixel cells.
      static Win_Font system_font = [] {
        Win_Font f{};
        f.head.kind = WIN_GDI_FONT;
        f.head.stock = true;
        f.logfont.lfHeight = -13;
        f.logfont.lfWeight = FW_BOLD;
        std::strcpy(f.logfont.lfFaceName, "System");
        return f;
      }();
      return &system_font;
    }
    default: return NULL;
  }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
  if (!Win_DC_Valid(hdc) || !Win_Gdi_Live(object, 0))
    return NULL;
  // The previous object is returned so that the caller can select it back. Regions have no slot
  // here and give NULL; they go through SelectClipRgn.
  switch (Win_Gdi_Head(object)->kind) {
    case WIN_GDI_PEN: return Swap_Slot(hdc->pen, static_cast<HPEN>(object));
    case WIN_GDI_BRUSH: return Swap_Slot(hdc->brush, static_cast<HBRUSH>(object));
    case WIN_GDI_FONT: return Swap_Slot(hdc->font, static_cast<HFONT>(object));
    default: return NULL;
  }
}

BOOL DeleteObject(HGDIOBJ object)
{
  if (!Win_Gdi_Live(object, 0))
    return FALSE;
  Win_Gdi_Object* head = Win_Gdi_Head(object);
  if (head->stock)
    return TRUE;
  // A context still points at a selected object, so it is marked and Let_Go frees it later. The
  // handle stays live until then, and the caller gets TRUE in both cases.
  if (head->selected > 0)
    head->delete_pending = true;
  else
    Free_Object(object);
  return TRUE;
}

// ---- raster operation, lines, rectangles, polygons ------------------------------------------

int SetROP2(HDC hdc, int mode)
{
  if (!Win_DC_Valid(hdc) || (mode != R2_XORPEN && mode != R2_COPYPEN))
    return 0;
  int old = hdc->rop2;
  hdc->rop2 = mode;
  return old;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old)
{
  if (!Win_DC_Valid(hdc))
    return FALSE;
  if (old)
    *old = hdc->position;
  hdc->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
  if (!Win_DC_Valid(hdc))
    return FALSE;
  // The position is stored in logical units and mapped now, so a mapping change after MoveToEx
  // also moves the start of the line.
  Pen_Line(hdc, Win_DC_To_Device(hdc, hdc->position.x, hdc->position.y), Win_DC_To_Device(hdc, x, y));
  hdc->position = POINT{x, y};
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
  if (!Win_DC_Valid(hdc) || !rect || !Win_Gdi_Live(brush, WIN_GDI_BRUSH))
    return 0;
  // A hollow brush, a context without a surface and an empty rectangle all count as success; 0 is
  // kept for invalid arguments.
  if (brush->hollow || !Win_DC_Can_Draw(hdc))
    return 1;
  POINT a = Win_DC_To_Device(hdc, rect->left, rect->top);
  POINT b = Win_DC_To_Device(hdc, rect->right, rect->bottom);
  // The clip is applied by X; the drawable's own bounds keep the request in range.
  RECT r = Win_Rect_Intersect(Win_Rect_Normalised(a.x, a.y, b.x, b.y), RECT{0, 0, hdc->width, hdc->height});
  if (Win_Rect_Empty(r))
    return 1;
  // Rectangle fills copy the brush whatever the raster operation is.
  Set_Ink(hdc, brush->colour, false);
  XFillRectangle(hdc->display, hdc->drawable, hdc->gc, r.left, r.top, (unsigned)(r.right - r.left),
                 (unsigned)(r.bottom - r.top));
  return 1;
}

BOOL Polygon(HDC hdc, const POINT* points, int count)
{
  if (!Win_DC_Valid(hdc) || !points || count < 2)
    return FALSE;
  std::vector<POINT> device;
  device.reserve((size_t)count);
  for (int i = 0; i < count; i++)
    device.push_back(Win_DC_To_Device(hdc, points[i].x, points[i].y));
  if (!Win_DC_Can_Draw(hdc))
    return TRUE;
  const Win_Brush* brush = hdc->brush;
  // The fill goes first so that the outline ends up on top of it. Two points have no area and get
  // the outline alone, and clipping can also leave too few points to fill.
  if (brush && !brush->hollow && count >= 3) {
    std::vector<XPoint> xp = Clip_Polygon(device);
    if (xp.size() >= 3) {
      Set_Ink(hdc, brush->colour, true);
      XSetFillRule(hdc->display, hdc->gc, EvenOddRule);
      XFillPolygon(hdc->display, hdc->drawable, hdc->gc, xp.data(), (int)xp.size(), Complex,
                   CoordModeOrigin);
    }
  }
  // The closed outline: each edge leaves out its end, so every vertex is drawn once.
  for (int i = 0; i < count; i++)
    Pen_Line(hdc, device[(size_t)i], device[(size_t)((i + 1) % count)]);
  return TRUE;
}

// ---- regions --------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
  Win_Region* region = New_Object<Win_Region>(WIN_GDI_REGION);
  if (region)
    region->rect = Win_Rect_Normalised(left, top, right, bottom);
  return region;
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : NULL;
}

// The rectangle is copied and the region is not held, so the caller may delete it straight away.
// Its coordinates are used as device pixels, without the mapping. A null region removes the clip,
// and the result tells whether any drawable area remains.
int SelectClipRgn(HDC hdc, HRGN region)
{
  if (!Win_DC_Valid(hdc))
    return 0;
  if (!region) {
    hdc->clipped = false;
  } else {
    if (!Win_Gdi_Live(region, WIN_GDI_REGION))
      return 0;
    hdc->clipped = true;
    hdc->clip = region->rect;
  }
  Apply_Clip(hdc);
  return Win_Rect_Empty(Win_DC_Bounds(hdc)) ? NULLREGION : SIMPLEREGION;
}

// Gives the text code access to Apply_Clip: DrawTextA changes the clip fields directly, and
// Xft_Side needs the clip on a new XftDraw.
void Win_DC_Apply_Clip(HDC hdc)
{
  Apply_Clip(hdc);
}
