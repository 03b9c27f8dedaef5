/*
 * Supplies what the toolkit's widgets share: colour arithmetic, fonts and images, the life of a
 * widget's resources, and the drawing of faces, bevels, labels, arrows and lamps. Init_Region_Font
 * makes the region and font that drawing relies on and the destructor releases. Widget drawing
 * runs between Lock and Unlock, and colours are set after Lock because Draw_Context is shared.
 * Rectangles have y growing upwards, so top is the larger value.
 */
#include "tools.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tools_reset.h"
#include "utility_message.h"

namespace {

// Room of a formatted label, terminator included.
constexpr size_t NAME_BUFFER = 1024;
// Characters of a vertical label: each one is written with a line feed after it.
constexpr int VERTICAL_LABEL_MAX = 128;

constexpr COLORREF BLACK = 0x00000000, WHITE = 0x00FFFFFF;
constexpr COLORREF HOVER_FILL = 0x006464E6;
constexpr COLORREF ARROW_GREY = 0x006E6E6E, ARROW_LIGHT = 0x00D8D8D8;

// Keeps the low 16 bits, so 40000 becomes -25536; Saturate16 turns the same value into 32767.
int16_t Wrap16(int value)
{
  return (int16_t)(uint16_t)(unsigned)value;
}

int16_t Saturate16(int value)
{
  return (int16_t)std::clamp(value, (int)INT16_MIN, (int)INT16_MAX);
}

// The colour with m added to R, G and B (alpha kept), packed. Components leave the 0..255 scale
// freely and are clamped by the packing; saturating at 16 bits first keeps a far-off colour
// from wrapping round to the other end of the scale.
COLORREF Shifted(Tools_Color c, int m)
{
  return Draw_Color_Ref(Tools_Color{Saturate16(c.R + m), Saturate16(c.G + m), Saturate16(c.B + m), c.A});
}

int Clamp_Byte(int value)
{
  return std::clamp(value, 0, 255);
}

// A one-pixel line in the current colour from (x0, y0) through each further point; LineTo
// leaves out every end point.
void Polyline(int x0, int y0, std::initializer_list<POINT> points)
{
  MoveToEx(Draw_Context.dc, x0, y0, NULL);
  for (const POINT& p : points)
    Draw_Line_To(p.x, p.y, 0);
}

HFONT Font_Or_System(HFONT font)
{
  return font ? font : (HFONT)GetStockObject(SYSTEM_FONT);
}

}  // namespace

// ---- colours ------------------------------------------------------------------------------

void Tools_Color_Copy(Tools_Color* to, const Tools_Color* from)
{
  if (to && from)
    *to = *from;
}

Tools_Color Tools_Color_Sub(Tools_Color a, Tools_Color b)
{
  return Tools_Color{Wrap16(a.R - b.R), Wrap16(a.G - b.G), Wrap16(a.B - b.B), Wrap16(a.A - b.A)};
}

// ---- images and fonts ---------------------------------------------------------------------

void draw_image(const uint8_t* image, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t width,
                int32_t height, int32_t iw, int32_t ih, COLORREF background)
{
  if (!image || iw <= 0 || ih <= 0 || width <= 0 || height <= 0)
    return;
  const size_t bytes = (size_t)iw * (size_t)ih * 4;
  uint8_t* blended = nullptr;
  // A background of 0 means no blending, so black cannot be asked for as a background; the pixels
  // are then handed over as they are.
  if (background) {
    blended = (uint8_t*)malloc(bytes);
    if (!blended) {
      Util_Message(Main_Hwnd, MSG_TRACE, "draw_image() failed in new");
      return;
    }
    const unsigned back[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
    for (size_t i = 0; i < bytes; i += 4) {
      const unsigned a = image[i + 3];
      // Shifting by 8 divides by 256 rather than 255, which costs at most one step: an opaque 200
      // gives 200 * 255 >> 8 = 199.
      for (int c = 0; c < 3; c++)
        blended[i + c] = (uint8_t)((image[i + c] * a + back[c] * (255 - a)) >> 8);
      blended[i + 3] = 255;
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = iw;
  info.bmiHeader.biHeight = -ih;  // rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biXPelsPerMeter = 10000;
  info.bmiHeader.biYPelsPerMeter = 10000;
  // y is the lower edge while the call wants the upper left corner, hence y + height - 1. The
  // whole image is handed over; sx and sy pick the part shown.
  SetDIBitsToDevice(Draw_Context.dc, x, y + height - 1, (DWORD)width, (DWORD)height, sx, sy, 0, (UINT)ih,
                    blended ? blended : image, &info, DIB_RGB_COLORS);
  free(blended);
}

namespace {
// The font failure is told once per process.
bool Font_Failure_Told = false;
}  // namespace

void Tools_Font_Reset(void)
{
  Font_Failure_Told = false;
}

HFONT Y_Create_Font(HWND window, const char* face, const char* weight, const char* slant, int16_t size)
{
  // Asking for nothing at all yields no font; Draw_Label then falls back on the system font.
  if (!face && !weight && !slant && size == 0)
    return NULL;
  HDC dc = GetDC(window);
  SetGraphicsMode(dc, GM_ADVANCED);
  ModifyWorldTransform(dc, NULL, MWT_IDENTITY);
  SetViewportOrgEx(dc, 0, 0, NULL);
  SetWindowOrgEx(dc, 0, 0, NULL);
  const int dx = GetDeviceCaps(dc, LOGPIXELSX), dy = GetDeviceCaps(dc, LOGPIXELSY);
  const int points = size <= 0 ? 12 : size;
  // The resolution cancels out when both axes agree: 12 points at 96 dpi give 12 * 96 / 72 = 16,
  // and at 144 dpi the scale of 1.5 gives 12 * 144 / 108 = 16 again.
  const float scale = (float)dx / 96.0f;
  POINT p{(LONG)((float)(points * dx) / (scale * 72)), (LONG)((float)(points * dy) / (scale * 72))};
  DPtoLP(dc, &p, 1);
  ReleaseDC(window, dc);

  LOGFONTA lf{};
  lf.lfHeight = -std::abs(p.y);  // a character height
  if (weight && strcmp(weight, "bold") == 0)
    lf.lfWeight = FW_BOLD;
  if (slant && (strcmp(slant, "i") == 0 || strcmp(slant, "o") == 0))
    lf.lfItalic = 1;
  // A longer face name is cut to what the record holds.
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face ? face : "Arial");
  HFONT font = CreateFontIndirectA(&lf);
  // The flag is set before the messages go out, so a further font failure while they are handled
  // is not reported in turn.
  if (!font && !Font_Failure_Told) {
    Font_Failure_Told = true;
    Util_Message(Main_Hwnd, MSG_ERRLOG, "WARNING: in Y_Create_Font()");
    Util_Message(Main_Hwnd, MSG_ERRLOG, "Unable to allocate font:(name:%s height:%d weight:%d )", lf.lfFaceName,
                 (int)lf.lfHeight, (int)lf.lfWeight);
  }
  return font;
}

void Y_Delete_Font(HWND /*window*/, HFONT font)
{
  if (font && font != (HFONT)GetStockObject(SYSTEM_FONT))
    DeleteObject(font);
}

// ---- life of a widget ---------------------------------------------------------------------

Tools::~Tools()
{
  // Freed only when Set_Name made the copy, since name may also point to text the widget does not
  // own.
  if (flags & TOOLS_FLAG_NAME_OWNED)
    free(name);
  name = nullptr;
  if (region)
    DeleteObject(region);
  Y_Delete_Font(window, font);
  // Both states may share one buffer; it is then freed once, through hover_image.
  if (normal_image != hover_image)
    free(normal_image);
  free(hover_image);
  flags = 0;
}

void Tools::Init_First(const char* operation)
{
  if (flags & (TOOLS_FLAG_INITIALISED | TOOLS_FLAG_WARNED))
    return;
  Util_Message(Main_Hwnd, MSG_TRACE, "Tools: WARNING ! ");
  Util_Message(Main_Hwnd, MSG_TRACE,
               flags == 0 ? "   you must call *_Init() first" : "   bad data in device's structure");
  Util_Message(Main_Hwnd, MSG_TRACE, "   type: %s   name: %s\n", operation, name ? name : "");
  flags = TOOLS_FLAG_WARNED;
}

int Tools::Init_Region_Font(HWND new_window)
{
  // Set before the size test, so a widget without an area counts as initialised although the call
  // returns 0 and makes no region or font.
  flags |= TOOLS_FLAG_INITIALISED;
  if (w <= 0 || h <= 0)
    return 0;
  if (new_window)
    window = new_window;
  if (region)
    DeleteObject(region);
  region = CreateRectRgn(x, y, x + w, y + h);
  region_copy = region;
  // PtInRect leaves out the right and bottom members of a RECT, hence the extra one: with x = 10
  // and w = 50, a point at 60 is still inside.
  SetRect(&hit, x, y, x + w + 1, y + h + 1);
  // The font is remade only when it is missing or its size has changed; font_size_made remembers
  // the size it was built for.
  if (!font || font_size != font_size_made) {
    Y_Delete_Font(window, font);
    font = Y_Create_Font(window, font_face, font_weight, font_slant, font_size);
    font_size_made = font_size;
  }
  return 1;
}

int Tools::Set_Name(const char* format, ...)
{
  if (!format) {
    if (flags) {
      if (flags & TOOLS_FLAG_NAME_OWNED)
        free(name);
      flags &= (uint8_t)~TOOLS_FLAG_NAME_OWNED;
      name = nullptr;
    }
    return 0;
  }
  // The old label is released before the new one is formatted, so the arguments must not point
  // into it.
  if (flags & TOOLS_FLAG_NAME_OWNED)
    free(name);
  name = nullptr;
  flags &= (uint8_t)~TOOLS_FLAG_NAME_OWNED;
  char buffer[NAME_BUFFER];
  va_list args;
  va_start(args, format);
  // A longer label is cut to the buffer.
  const int length = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0)
    return 0;
  // Ownership is marked only once the copy exists, so a failed call leaves a null name and nothing
  // to free.
  name = strdup(buffer);
  if (!name) {
    BRIN_NEW_ERROR(Main_Hwnd);
    return 0;
  }
  flags |= TOOLS_FLAG_NAME_OWNED;
  return 1;
}

// ---- drawing ------------------------------------------------------------------------------

void Tools::Lock()
{
  // Drawing is limited to the widget's region, then to the clip rectangle when one is set; clip_h
  // = 0 stands for none. clip_h must not change before Unlock, which tests it again to decide
  // whether the clip has to be lifted.
  Draw_Begin(window, region_copy);
  if (clip_h)
    Draw_Clip_Rect(clip_x, clip_y, clip_w, clip_h);
}

void Tools::Unlock()
{
  if (clip_h)
    Draw_Clip_Client();
  Draw_End();
}

void Tools::Clear()
{
  Init_First("Tools::Clear");
  if (w <= 0 || h <= 0)
    return;
  Lock();
  Draw_Context.colour = Draw_Color_Ref(colour);
  Draw_Fill_Rect(x, y + h + 1, x + w + 1, y - 1);
  Unlock();
}

uint8_t* Tools::Make_Face(Tools_Color c)
{
  // The caller owns the returned buffer of W * H pixels, 4 bytes each in the order blue, green,
  // red, opacity. Only pixels inside the border are written.
  const int W = std::max<int>(1, w), H = std::max<int>(1, h);
  uint8_t* face = (uint8_t*)malloc((size_t)W * (size_t)H * 4);
  if (!face)
    return nullptr;
  const int b = border ? std::abs((int)border) : Tools_Border;
  const int ww = W - 2 * b, hh = H - 2 * b;
  if (ww <= 0 || hh <= 0)
    return face;  // no inner part: nothing is ever drawn of it
  // Scales both axes to 0..100, so the shade depends on the relative position. In a 100 by 100
  // inner part s is -100 at the first pixel, 0 at column 50 of row 50 and 98 at the last; a
  // channel of 30 starts at -70 and is clamped to 0.
  const float fx = 100.0f / (float)ww, fy = 100.0f / (float)hh;
  const COLORREF base = Draw_Color_Ref(c);
  const int red = GetRValue(base), green = GetGValue(base), blue = GetBValue(base);
  const uint8_t opacity = (uint8_t)(base >> 24);
  for (int j = 0; j < hh; j++)
    for (int i = 0; i < ww; i++) {
      // Darkest at the top-left, brightest at the bottom-right.
      const int s = (int)((float)i * fx - 50.0f + (float)j * fy - 50.0f);
      uint8_t* p = face + ((size_t)(b + j) * (size_t)W + (size_t)(b + i)) * 4;
      p[0] = (uint8_t)Clamp_Byte(blue + s);
      p[1] = (uint8_t)Clamp_Byte(green + s);
      p[2] = (uint8_t)Clamp_Byte(red + s);
      p[3] = opacity;
    }
  return face;
}

void Tools::Draw_Frame(uint32_t outline, int16_t sunken, int16_t depth, int16_t left, int16_t right,
                       int16_t bottom, int16_t top)
{
  Lock();
  if (outline && !(outline & TOOLS_NO_OUTLINE)) {
    Draw_Context.colour = BLACK;
    Draw_Rect(left, top, right, bottom);
  }
  if (depth > 0) {
    // For depth 2, q is 40 and m runs 80, 40. A raised frame is thus strongest on its outer ring,
    // while a sunken one grows inwards, with light edges at +40, +80 and dark ones at -80, -120.
    // The test above keeps depth 0 away from the division.
    const int q = 80 / depth;
    for (int k = 1; k <= depth; k++) {
      const int m = 80 - (k - 1) * q;
      // Sunken: light bottom and right edges, dark left and top edges; raised the reverse.
      const COLORREF c1 = sunken ? Shifted(colour, k * q) : Shifted(colour, -m);
      const COLORREF c2 = sunken ? Shifted(colour, -(k * q + 40)) : Shifted(colour, m);
      Draw_Context.colour = c1;
      Polyline(left + k, bottom + k, {{right - k, bottom + k}, {right - k, top - k}});
      Draw_Context.colour = c2;
      // Runs one pixel further right because the end point itself is not drawn; otherwise the
      // upper right corner of the ring would stay empty.
      Polyline(left + k, bottom + k, {{left + k, top - k}, {right - k + 1, top - k}});
    }
  }
  Unlock();
}

void Tools::Draw_Face(int16_t hover, const uint8_t* image, uint32_t style_word, int16_t b, int16_t left,
                      int16_t right, int16_t bottom, int16_t top)
{
  if (style_word & TOOLS_FLAT)
    return;
  // An image must measure w by h pixels, as Make_Face lays it out. draw_image puts its upper edge
  // at bottom + b + height - 1, which works out as top - b, the same as for the plain fill.
  Lock();
  if (image) {
    // The face's inner part, from column b and the matching row, inside a border of b.
    draw_image(image, left + b, bottom + b, b, b - 1, right - left - 2 * b + 1, top - bottom - 2 * b + 1, w, h, 0);
  } else {
    Draw_Context.colour = hover ? HOVER_FILL : Draw_Color_Ref(colour);
    Draw_Fill_Rect(left + b, top - b, right - b + 1, bottom + b - 1);
  }
  Unlock();
}

namespace {

UINT Horizontal_Format(uint32_t style_word)
{
  UINT format = DT_SINGLELINE | DT_NOCLIP;
  // When opposite bits are both set, left wins over right and bottom over top; with neither the
  // text is centred. The vertical choice depends on DT_SINGLELINE, without which DrawText ignores
  // it.
  format |= (style_word & TOOLS_LABEL_LEFT) ? DT_LEFT : (style_word & TOOLS_LABEL_RIGHT) ? DT_RIGHT : DT_CENTER;
  format |= (style_word & TOOLS_LABEL_BOTTOM) ? DT_BOTTOM : (style_word & TOOLS_LABEL_TOP) ? DT_TOP : DT_VCENTER;
  return format;
}

// One character per line, for at most VERTICAL_LABEL_MAX characters.
void Draw_Vertical_Label(const char* text, uint32_t style_word, int lx, int ly, int lw, int lh, int b)
{
  // No terminator is stored because the length is passed on: "AB" becomes four characters, each
  // letter followed by a line feed.
  char buffer[2 * VERTICAL_LABEL_MAX];
  int count = 0;
  for (; count < VERTICAL_LABEL_MAX && text[count]; count++) {
    buffer[2 * count] = text[count];
    buffer[2 * count + 1] = '\n';
  }
  TEXTMETRICA tm{};
  GetTextMetricsA(Draw_Context.dc, &tm);
  const int a = tm.tmAveCharWidth, m = std::max(2 * b, 6), T = count * tm.tmHeight;
  RECT r{lx, 0, lx + lw, 0};
  // DT_CENTER centres each letter in a column three average widths wide, placed so that an average
  // letter begins at lx + m, or on the right ends at lx + lw - m.
  if (style_word & TOOLS_LABEL_LEFT) {
    r.left = lx - a + m;
    r.right = lx + 2 * a + m;
  } else if (style_word & TOOLS_LABEL_RIGHT) {
    r.left = lx + lw - 2 * a - m;
    r.right = lx + lw - m + a;
  }
  if (style_word & TOOLS_LABEL_BOTTOM) {
    r.bottom = ly + b;
    r.top = ly + b + T;
  } else if (style_word & TOOLS_LABEL_TOP) {
    r.top = ly + lh - b;
    r.bottom = ly + b;
  } else {
    // T is the height of all lines together: with lh = 200 and T = 80 the block runs from ly + 140
    // down to ly + 60.
    r.bottom = ly + lh / 2 - T / 2;
    r.top = ly + lh / 2 + T / 2;
  }
  DrawTextA(Draw_Context.dc, buffer, 2 * count, &r, DT_CENTER | DT_NOCLIP);
}

}  // namespace

void Tools::Draw_Label(HFONT label_font, const char* text, uint32_t style_word, int16_t lx, int16_t ly,
                       int16_t lw, int16_t lh, int16_t label_border)
{
  if (!text || !*text)
    return;
  const int b = std::max<int>(1, label_border);
  Lock();
  // The previous font is put back before Unlock, so that label_font does not stay selected in the
  // DC.
  HGDIOBJ old = SelectObject(Draw_Context.dc, Font_Or_System(label_font));
  Draw_Text_Color((style_word & TOOLS_OUTLINED)      ? TOOLS_BLUE_TEXT
                  : (style_word & TOOLS_WHITE_LABEL) ? WHITE
                                                     : BLACK);
  if (style_word & TOOLS_VERTICAL) {
    Draw_Vertical_Label(text, style_word, lx, ly, lw, lh, b);
  } else {
    // DrawText takes '&' as an underline mark unless DT_NOPREFIX is given, and it is not given
    // here; the text therefore goes through Tools_Escape_Mnemonic.
    const int m = std::max(2 * b, 6);
    RECT r{lx + m, ly + lh - b, lx + lw - m, ly + b + 1};
    DrawTextA(Draw_Context.dc, Tools_Escape_Mnemonic(text), -1, &r, Horizontal_Format(style_word));
  }
  SelectObject(Draw_Context.dc, old);
  Unlock();
}

void Tools::Draw_Arrow(int16_t kind, int16_t k, int16_t s, int16_t ax, int16_t aw, int16_t ay, int16_t ah)
{
  if (s <= k || kind < 0 || kind > 3)
    return;
  // Worked out pointing left or down, then mirrored to the other end for right and up.
  const bool across = kind >= 2;       // the arrow points along y
  const int pos = across ? ay : ax;    // start of the axis it points along
  const int len = across ? ah : aw;    // length of that axis
  const int cross = across ? ax : ay;  // start and length of the other axis
  const int span = across ? aw : ah;
  const bool far_end = kind == 1 || kind == 3;
  // Kind 0 points left, 1 right, 2 down and 3 up. With pos = 0, len = 20, k = 3 and s = 15 the tip
  // lies at 3 and the base at 15; for right and up they become 17 and 5.
  auto along = [&](int d) { return far_end ? pos + len - d : pos + d; };
  const int mid = cross + span / 2, b0 = cross + (span - s) / 2 + k, b1 = cross + (span - s) / 2 + s - k;
  // Points as (along, across) pairs: tip, base corners, inner tip, inner base corners.
  const int pts[6][2] = {{along(k), mid},     {along(s), b0},         {along(s), b1},
                         {along(k + 3), mid}, {along(s - 1), b0 + 2}, {along(s - 1), b1 - 2}};
  enum { T, B0, B1, Ti, B0i, B1i };
  // Turns the (along, across) pairs back into x and y. The arrays hold four points, so a call must
  // not pass more corners.
  auto polygon = [&](COLORREF c, std::initializer_list<int> corners) {
    int16_t px[4], py[4];
    int n = 0;
    for (int i : corners) {
      px[n] = (int16_t)(across ? pts[i][1] : pts[i][0]);
      py[n] = (int16_t)(across ? pts[i][0] : pts[i][1]);
      n++;
    }
    Draw_Context.colour = c;
    Draw_Polygon(n, px, py);
  };
  // One row per kind; the columns tell whether the edge from tip to B1, the base, and the edge
  // from tip to B0 are light. Each edge is painted as a strip between the outer and the inner
  // triangle.
  static const bool light[4][3] = {{true, false, false}, {true, true, false}, {false, true, true}, {false, true, true}};
  const bool* l = light[kind];
  Lock();
  polygon(ARROW_GREY, {Ti, B0i, B1i});
  polygon(l[0] ? ARROW_LIGHT : BLACK, {T, B1, B1i, Ti});
  polygon(l[1] ? ARROW_LIGHT : BLACK, {B1, B0, B0i, B1i});
  polygon(l[2] ? ARROW_LIGHT : BLACK, {T, B0, B0i, Ti});
  Unlock();
}

void Tools::Draw_Outline(int16_t left, int16_t right, int16_t bottom, int16_t top)
{
  Lock();
  Draw_Context.colour = TOOLS_BLUE_TEXT;
  Draw_Rect(left + 1, top - 1, right - 1, bottom + 1);
  Unlock();
}

void Tools::Fill(uint32_t options, int16_t left, int16_t right, int16_t bottom, int16_t top)
{
  // TOOLS_FLAT is looked up in the options passed in, not in the widget's own style.
  if ((style & TOOLS_HIDDEN) || (options & TOOLS_FLAT))
    return;
  Lamp(Draw_Color_Ref(colour), left, right, bottom, top);
}

void Tools::Lamp(COLORREF lamp_colour, int16_t left, int16_t right, int16_t bottom, int16_t top)
{
  // Tested here as well because the coloured variants call Lamp directly, without passing through
  // Fill.
  if (style & TOOLS_HIDDEN)
    return;
  Lock();
  Draw_Context.colour = lamp_colour;
  Draw_Fill_Rect(left, top, right, bottom);
  Unlock();
}

void Tools::Lamp_Grey(int16_t left, int16_t right, int16_t bottom, int16_t top)
{
  Lamp(0x00AAAAAA, left, right, bottom, top);
}
void Tools::Lamp_Yellow(int16_t left, int16_t right, int16_t bottom, int16_t top)
{
  Lamp(0x0000FFFF, left, right, bottom, top);
}
void Tools::Lamp_Red(int16_t left, int16_t right, int16_t bottom, int16_t top)
{
  Lamp(0x000000FF, left, right, bottom, top);
}
void Tools::Lamp_Green(int16_t left, int16_t right, int16_t bottom, int16_t top)
{
  Lamp(0x0000FF00, left, right, bottom, top);
}
void Tools::Lamp_Blue(int16_t left, int16_t right, int16_t bottom, int16_t top)
{
  Lamp(0x00FF0000, left, right, bottom, top);
}
