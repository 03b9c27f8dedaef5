// Fonts and text through Xft: logical fonts, metrics, extents, tabbed text and laid-out text.
// Texts arrive as bytes: Latin-1 as the files write them, or UTF-8 where the bytes are valid
// UTF-8 (file names of this system); Xft gets UTF-8 either way.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "win_gdi_internal.h"
#include "win_utf8.h"

namespace {

// Windows faces the programs name, and the metric-compatible faces that stand in for them.
struct Face_Alias {
  const char* windows;
  const char* family;
};
const Face_Alias Face_Aliases[] = {
    {"Arial", "Liberation Sans"},
    {"Courier", "Liberation Mono"},
    {"Courier New", "Liberation Mono"},
    {"System", "Liberation Sans"},
};

// A font without a height gets the em of the system font.
constexpr int DEFAULT_EM = 13;

// The comparison ignores case. A name outside the table is passed on unchanged, and an empty one
// becomes Liberation Sans.
const char* Family_Of(const char* face)
{
  for (const Face_Alias& alias : Face_Aliases)
    if (strcasecmp(face, alias.windows) == 0)
      return alias.family;
  return face[0] ? face : "Liberation Sans";
}

// Weights collapse to two: 600 and above opens bold, anything lower, 0 included, opens regular.
// pixel_size is the em, not the cell height, and the caller has to close the result.
XftFont* Open_Xft(Display* display, const LOGFONTA& lf, double pixel_size)
{
  const int weight = lf.lfWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  const int slant = lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
  return XftFontOpen(display, DefaultScreen(display), XFT_FAMILY, XftTypeString, Family_Of(lf.lfFaceName),
                     XFT_PIXEL_SIZE, XftTypeDouble, pixel_size, XFT_WEIGHT, XftTypeInteger, weight,
                     XFT_SLANT, XftTypeInteger, slant, XFT_ANTIALIAS, XftTypeBool, False, NULL);
}

// The bytes of one character at text[i] under the text's reading.
size_t Char_Length(const char* text, size_t n, size_t i, bool is_utf8)
{
  if (!is_utf8)
    return 1;
  size_t len = Utf8_Sequence(reinterpret_cast<const unsigned char*>(text) + i, n - i);
  return len ? len : 1;
}

// The factor 257 spreads 8 bits over Xft's 16: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080. The
// pixel comes from the visual's masks, so no colour is allocated and none has to be freed.
XftColor Xft_Colour(const Win_DC* dc, COLORREF colour)
{
  XftColor c{};
  c.pixel = Win_DC_Pixel(dc, colour);
  c.color.red = (unsigned short)(GetRValue(colour) * 257);
  c.color.green = (unsigned short)(GetGValue(colour) * 257);
  c.color.blue = (unsigned short)(GetBValue(colour) * 257);
  c.color.alpha = 0xFFFF;
  return c;
}

// The context's font ready to draw or measure with, or NULL.
XftFont* Current_Font(HDC hdc)
{
  return Win_DC_Valid(hdc) ? Win_Font_Open(hdc, hdc->font) : NULL;
}

// Measures the pen advance (xOff) in device pixels, not the ink width, so trailing spaces count
// and consecutive runs join up.
int Advance(Win_DC* dc, XftFont* font, const std::string& utf8)
{
  if (utf8.empty())
    return 0;
  XGlyphInfo info{};
  XftTextExtentsUtf8(dc->display, font, reinterpret_cast<const FcChar8*>(utf8.data()), (int)utf8.size(),
                     &info);
  return info.xOff;
}

// Creates the XftDraw on first use and keeps it in the context until Win_DC_Free destroys it. NULL
// means the context cannot draw.
XftDraw* Xft_Side(Win_DC* dc)
{
  if (!dc->xft && Win_DC_Can_Draw(dc)) {
    dc->xft = XftDrawCreate(dc->display, dc->drawable, dc->visual, dc->colormap);
    // A new XftDraw has no clip, so the one already set on the context must be handed to it.
    Win_DC_Apply_Clip(dc);
  }
  return dc->xft;
}

// One run of text with its cell's top-left corner at the device point; the background is
// filled first in the opaque mode. Returns the advance in device pixels.
int Draw_Run(Win_DC* dc, XftFont* font, int x, int top, const std::string& utf8)
{
  // Measured ahead of the early returns, because TabbedTextOutA moves its pen by this width even
  // when nothing is drawn.
  int width = Advance(dc, font, utf8);
  XftDraw* draw = Xft_Side(dc);
  if (!draw || utf8.empty())
    return width;
  // Keep the request inside X's 16-bit coordinates.
  if (std::abs(x) > 30000 || std::abs(top) > 30000)
    return width;
  if (dc->bk_mode == OPAQUE) {
    XftColor bk = Xft_Colour(dc, dc->bk_colour);
    XftDrawRect(draw, &bk, x, top, (unsigned)width, (unsigned)(font->ascent + font->descent));
  }
  XftColor ink = Xft_Colour(dc, dc->text_colour);
  // Xft places text by its baseline, which lies ascent pixels below the top of the cell.
  XftDrawStringUtf8(draw, &ink, font, x, top + font->ascent, reinterpret_cast<const FcChar8*>(utf8.data()),
                    (int)utf8.size());
  return width;
}

// The average width the font's designers give (the OS/2 table), as Windows reports it;
// the width of "x" for a font without one.
int Ave_Char_Width(Display* display, XftFont* font, int em)
{
  int width = 0;
  FT_Face face = XftLockFace(font);
  if (face) {
    // xAvgCharWidth is in design units: 1139 with 2048 units per em gives 7.23 at em 13, rounded
    // to 7.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && face->units_per_EM > 0)
      width = (int)std::lround((double)os2->xAvgCharWidth * em / face->units_per_EM);
    XftUnlockFace(font);
  }
  if (width <= 0) {
    XGlyphInfo info{};
    XftTextExtents8(display, font, reinterpret_cast<const FcChar8*>("x"), 1, &info);
    width = std::max<int>(1, info.xOff);
  }
  return width;
}

}  // namespace

// ---- fonts ----------------------------------------------------------------------------------

HFONT CreateFontIndirectA(const LOGFONTA* lf)
{
  if (!lf)
    return NULL;
  // Records the description alone; Win_Font_Open opens the Xft font later, once a display is
  // known.
  Win_Font* font = Win_Font_New();
  if (!font)
    return NULL;
  font->logfont = *lf;
  // The face field may come without its terminator: keep what fits.
  font->logfont.lfFaceName[LF_FACESIZE - 1] = '\0';
  return font;
}

// Each logical font caches one Xft font, for one display. A request from another display closes
// the cached font first, so pointers from earlier calls end there. The result belongs to the
// Win_Font; callers must not close it.
XftFont* Win_Font_Open(Win_DC* dc, HFONT font)
{
  if (!dc->display || !Win_Gdi_Live(font, WIN_GDI_FONT))
    return NULL;
  if (font->xft && font->display == dc->display)
    return font->xft;
  Win_Font_Close(font);
  // A negative height is the em itself, so -13 means 13 pixels, and zero takes DEFAULT_EM.
  // Widening to 64 bits lets the smallest LONG be negated without overflow.
  const LONG height = font->logfont.lfHeight;
  // Heights beyond any screen are held to a size fontconfig handles.
  int em = height < 0 ? (int)std::min<int64_t>(-(int64_t)height, 2000) : height > 0 ? (int)std::min<LONG>(height, 2000) : DEFAULT_EM;
  XftFont* xft = Open_Xft(dc->display, font->logfont, em);
  if (xft && height > 0) {
    // A positive height asks for the whole cell: scale the em so that the cell fits.
    int cell = xft->ascent + xft->descent;
    // The first opening used the height as the em to learn the font's proportions. With a height
    // of 16 and a resulting cell of 18 pixels, the second em is round(16 * 16 / 18) = 14.
    int wanted = em;
    if (cell > 0) {
      em = std::max(1, (int)std::lround((double)wanted * wanted / cell));
      XftFontClose(dc->display, xft);
      xft = Open_Xft(dc->display, font->logfont, em);
    }
  }
  if (!xft)
    return NULL;
  // Filled in after success, so a failed opening leaves the cache empty and the next call tries
  // again.
  font->display = dc->display;
  font->xft = xft;
  font->em = em;
  return xft;
}

// Clearing both fields makes a second call harmless. The stored display must still be open at this
// point.
void Win_Font_Close(Win_Font* font)
{
  if (font->xft)
    XftFontClose(font->display, font->xft);
  font->xft = NULL;
  font->display = NULL;
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm)
{
  XftFont* xft = Current_Font(hdc);
  if (!xft || !tm)
    return FALSE;
  const Win_Font* font = hdc->font;
  *tm = TEXTMETRICA{};
  tm->tmAscent = Win_DC_Height_To_Logical(hdc, xft->ascent);
  tm->tmDescent = Win_DC_Height_To_Logical(hdc, xft->descent);
  // Summed from the converted parts, so that height equals ascent plus descent whatever the
  // rounding did to each.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  // The part of the cell beyond the em: 16 less 13 leaves 3. A cell smaller than its em would give
  // a negative value, hence the floor of 0.
  tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - Win_DC_Height_To_Logical(hdc, font->em));
  tm->tmAveCharWidth = Win_DC_Width_To_Logical(hdc, Ave_Char_Width(hdc->display, xft, font->em));
  tm->tmMaxCharWidth = Win_DC_Width_To_Logical(hdc, xft->max_advance_width);
  tm->tmWeight = font->logfont.lfWeight ? font->logfont.lfWeight : FW_NORMAL;
  tm->tmItalic = font->logfont.lfItalic ? 1 : 0;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE* size)
{
  XftFont* xft = Current_Font(hdc);
  if (!xft || !size || length < 0 || (length > 0 && !text))
    return FALSE;
  size_t n = (size_t)length;
  std::string utf8 = Utf8_Of(text, n, Is_Utf8(text, n));
  size->cx = Win_DC_Width_To_Logical(hdc, Advance(hdc, xft, utf8));
  size->cy = Win_DC_Height_To_Logical(hdc, xft->ascent + xft->descent);
  return TRUE;
}

// The limit counts bytes, and the result falls below it when the limit lands inside a UTF-8
// character.
int Win_Text_Cut(LPCSTR text, int limit)
{
  if (!text || limit <= 0)
    return 0;
  return (int)Utf8_Cut(text, strlen(text), (size_t)limit);
}

// ---- colours and modes ----------------------------------------------------------------------

COLORREF SetTextColor(HDC hdc, COLORREF colour)
{
  // This failure value cannot be mistaken for an old colour set here, since colours are stored
  // with 24 bits.
  if (!Win_DC_Valid(hdc))
    return 0xFFFFFFFF;
  COLORREF old = hdc->text_colour;
  hdc->text_colour = colour & 0xFFFFFF;
  return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF colour)
{
  if (!Win_DC_Valid(hdc))
    return 0xFFFFFFFF;
  COLORREF old = hdc->bk_colour;
  hdc->bk_colour = colour & 0xFFFFFF;
  return old;
}

int SetBkMode(HDC hdc, int mode)
{
  if (!Win_DC_Valid(hdc) || (mode != TRANSPARENT && mode != OPAQUE))
    return 0;
  int old = hdc->bk_mode;
  hdc->bk_mode = mode;
  return old;
}

// ---- tabbed text ----------------------------------------------------------------------------

LONG TabbedTextOutA(HDC hdc, int x, int y, LPCSTR text, int length, int tab_count,
                    const int* tab_positions, int tab_origin)
{
  XftFont* xft = Current_Font(hdc);
  // At most one tab position is accepted, and it is the distance between evenly spaced stops, not
  // a single stop. Without a positive one the distance is eight average characters.
  if (!xft || length < 0 || (length > 0 && !text) || tab_count < 0 || tab_count > 1 ||
      (tab_count == 1 && !tab_positions))
    return 0;
  TEXTMETRICA tm;
  GetTextMetricsA(hdc, &tm);
  LONG spacing = tab_count == 1 && tab_positions[0] > 0 ? tab_positions[0] : 8 * tm.tmAveCharWidth;
  spacing = std::max<LONG>(1, spacing);
  const size_t n = (size_t)length;
  // Decided once for the whole text; a run judged alone could be read differently from its
  // neighbours.
  const bool utf8 = Is_Utf8(text, n);
  int64_t lx = x;
  // The pen stays in logical units and is mapped to pixels anew for each run. Allowing start == n
  // gives a text that ends in a tab an empty last run.
  for (size_t start = 0; start <= n;) {
    size_t end = start;
    while (end < n && text[end] != '\t')
      end++;
    POINT d = Win_DC_To_Device(hdc, (LONG)lx, y);
    int w = Draw_Run(hdc, xft, d.x, d.y, Utf8_Of(text + start, end - start, utf8));
    lx += Win_DC_Width_To_Logical(hdc, w);
    if (end >= n)
      break;
    // Next stop after the pen position, counted from the tab origin.
    int64_t from = lx - tab_origin;
    // The stop lies strictly beyond the pen. With spacing 64, 100 gives 2 steps (128) and 128
    // gives 3 (192); left of the origin, -100 gives -1 (-64) and -64 gives 0.
    int64_t steps = from >= 0 ? from / spacing + 1 : -((-from) / spacing) + ((-from) % spacing ? 0 : 1);
    int64_t stop = tab_origin + steps * spacing;
    // Draw_Run fills the background behind its own text, so the gap a tab jumps over has to be
    // filled here.
    if (hdc->bk_mode == OPAQUE && Win_DC_Can_Draw(hdc)) {
      POINT a = Win_DC_To_Device(hdc, (LONG)lx, y);
      POINT b = Win_DC_To_Device(hdc, (LONG)stop, y);
      XftColor bk = Xft_Colour(hdc, hdc->bk_colour);
      if (XftDraw* draw = Xft_Side(hdc))
        if (std::abs(a.x) <= 30000 && std::abs(b.x) <= 30000 && std::abs(a.y) <= 30000)
          XftDrawRect(draw, &bk, std::min(a.x, b.x), a.y, (unsigned)std::abs(b.x - a.x),
                      (unsigned)(xft->ascent + xft->descent));
    }
    lx = stop;
    start = end + 1;
  }
  LONG width = (LONG)std::clamp<int64_t>(lx - x, 0, 0xFFFF);
  // Height goes in the high word and width in the low one; the clamp above keeps a long line from
  // spilling into the height.
  return (LONG)(((uint32_t)(tm.tmHeight & 0xFFFF) << 16) | (uint32_t)width);
}

// ---- laid-out text --------------------------------------------------------------------------

namespace {

// A line with its mnemonic prefixes taken out: "&&" is one ampersand, "&x" underlines x.
struct Shown_Line {
  // Still in the source encoding, so the underline index counts these bytes, not those of the
  // converted UTF-8.
  std::string bytes;
  size_t underline = std::string::npos;  // byte index of the underlined character
  size_t underline_length = 0;
};

// "&Save && E&xit" becomes "Save & Exit" with the underline at byte 0: the first mnemonic wins and
// later ones just lose their ampersand.
Shown_Line Strip_Prefixes(const char* text, size_t n, bool utf8)
{
  Shown_Line line;
  for (size_t i = 0; i < n; i++) {
    if (text[i] != '&') {
      line.bytes.push_back(text[i]);
      continue;
    }
    if (i + 1 >= n)
      break;  // a lone '&' at the end shows nothing
    i++;
    if (text[i] != '&' && line.underline == std::string::npos) {
      line.underline = line.bytes.size();
      line.underline_length = Char_Length(text, n, i, utf8);
    }
    // Adds the first byte of a multi-byte character; the following rounds copy the rest as
    // ordinary bytes.
    line.bytes.push_back(text[i]);
  }
  return line;
}

// A CR LF pair is one break, and a lone CR or LF is one too. "a\r\n" gives one line, "a\n\nb"
// gives three, and an empty text gives one empty line. In single mode the breaks stay inside the
// line.
std::vector<Shown_Line> Split_Lines(const char* text, size_t n, bool single, bool utf8)
{
  std::vector<Shown_Line> lines;
  size_t start = 0;
  for (size_t i = 0; i <= n; i++) {
    bool brk = i == n || (!single && (text[i] == '\n' || text[i] == '\r'));
    if (!brk)
      continue;
    lines.push_back(Strip_Prefixes(text + start, i - start, utf8));
    if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n')
      i++;
    start = i + 1;
    if (i + 1 == n && !single)
      break;  // a final line break opens no empty line
  }
  return lines;
}

}  // namespace

int DrawTextA(HDC hdc, LPCSTR text, int length, RECT* rect, UINT format)
{
  XftFont* xft = Current_Font(hdc);
  if (!xft || !rect || (length != 0 && !text) || length < -1)
    return 0;
  const size_t n = length == -1 ? strlen(text) : (size_t)length;
  const bool utf8 = Is_Utf8(text, n);
  const bool single = (format & DT_SINGLELINE) != 0;
  std::vector<Shown_Line> lines = Split_Lines(text, n, single, utf8);

  POINT a = Win_DC_To_Device(hdc, rect->left, rect->top);
  POINT b = Win_DC_To_Device(hdc, rect->right, rect->bottom);
  // A flipped axis can swap the mapped corners, and the layout below relies on left <= right and
  // top <= bottom.
  const RECT box = Win_Rect_Normalised(a.x, a.y, b.x, b.y);
  const int line_height = xft->ascent + xft->descent;
  const int total = line_height * (int)lines.size();

  int top = box.top;
  if (single && (format & DT_BOTTOM))
    top = box.bottom - line_height;
  else if (single && (format & DT_VCENTER))
    top = box.top + (box.bottom - box.top - line_height) / 2;

  // The clip is narrowed to the box while drawing, then restored in the fields and in X. Starting
  // from Win_DC_Bounds keeps the caller's own clip in force.
  const bool saved_clipped = hdc->clipped;
  const RECT saved_clip = hdc->clip;
  if (!(format & DT_NOCLIP)) {
    hdc->clip = Win_Rect_Intersect(Win_DC_Bounds(hdc), box);
    hdc->clipped = true;
    Win_DC_Apply_Clip(hdc);
  }
  for (const Shown_Line& line : lines) {
    std::string shown = Utf8_Of(line.bytes.data(), line.bytes.size(), utf8);
    int w = Advance(hdc, xft, shown);
    int x = box.left;
    if (format & DT_CENTER)
      x = box.left + (box.right - box.left - w) / 2;
    else if (format & DT_RIGHT)
      x = box.right - w;
    Draw_Run(hdc, xft, x, top, shown);
    // Calling Xft_Side here also ensures that hdc->xft exists for the direct use below.
    if (line.underline != std::string::npos && Xft_Side(hdc) && std::abs(x) <= 30000 &&
        std::abs(top) <= 30000) {
      // The width of the text before the mnemonic gives the underline's start, and the character's
      // own width its length.
      int before = Advance(hdc, xft, Utf8_Of(line.bytes.data(), line.underline, utf8));
      int under = Advance(hdc, xft, Utf8_Of(line.bytes.data() + line.underline, line.underline_length, utf8));
      XftColor ink = Xft_Colour(hdc, hdc->text_colour);
      XftDrawRect(hdc->xft, &ink, x + before, top + xft->ascent + 1, (unsigned)under, 1);
    }
    top += line_height;
  }
  if (!(format & DT_NOCLIP)) {
    hdc->clipped = saved_clipped;
    hdc->clip = saved_clip;
    Win_DC_Apply_Clip(hdc);
  }
  return Win_DC_Height_To_Logical(hdc, total);
}
