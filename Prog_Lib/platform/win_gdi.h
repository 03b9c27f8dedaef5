// Drawing part of the platform layer: device contexts, pens, brushes, fonts, regions, text and
// 32-bit image transfer under the Win32 names the programs call, drawn with Xlib and Xft into
// each window's backing pixmap. Only what the programs use is declared.
//
// Every primitive first maps its logical coordinates to device pixels through the context's
// window/viewport transform, then follows the device rules the programs were written against:
// rectangles cover [left, right) x [top, bottom) of the normalised device rectangle, a line
// leaves out its end point, polygons fill with the alternate rule.
#pragma once
#include "win_types.h"

// Handles. Each drawing object is a record of this layer; the specific handles convert to
// HGDIOBJ on their own, and back with a cast, as the programs' code expects. Every call checks
// that a handle names a live object of the right kind before it uses it.
struct Win_Pen;
struct Win_Brush;
struct Win_Font;
struct Win_Region;
struct Win_DC;
typedef void* HGDIOBJ;
typedef Win_Pen* HPEN;
typedef Win_Brush* HBRUSH;
typedef Win_Font* HFONT;
typedef Win_Region* HRGN;
typedef Win_DC* HDC;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c)&0xFF))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xFF))

// ---- device contexts ------------------------------------------------------------------------
// A context over the window's backing pixmap, with the defaults of a fresh context: black
// one-pixel pen, white brush, system font, black text on an opaque white background, copy
// mode, MM_TEXT, no clip. GetDC(NULL) gives a context over a one-pixel scratch surface, good
// for measuring. ReleaseDC copies the backing pixmap to the screen, flushes and frees.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
// The display counts as 96 dots per inch, as the font sizes of the programs assume.
int GetDeviceCaps(HDC hdc, int index);

// ---- mapping --------------------------------------------------------------------------------
#define MM_TEXT 1
#define MM_ANISOTROPIC 8
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* old);
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* old);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL DPtoLP(HDC hdc, POINT* points, int count);
BOOL LPtoDP(HDC hdc, POINT* points, int count);

#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define MWT_IDENTITY 1
struct XFORM {
  float eM11, eM12, eM21, eM22, eDx, eDy;
};
int SetGraphicsMode(HDC hdc, int mode);
// Only the identity reset is supported: the world transform of this layer is always the
// identity, so any other request fails.
BOOL ModifyWorldTransform(HDC hdc, const XFORM* xform, DWORD mode);

// ---- objects --------------------------------------------------------------------------------
#define PS_SOLID 0
#define PS_NULL 5
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
// Selecting a pen, brush or font gives back the one of that kind selected before (NULL on
// failure). Regions are selected with SelectClipRgn.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Stock objects are never freed. An object still selected into a context is freed once the
// last context lets go of it, so that no context is left with a dangling object.
BOOL DeleteObject(HGDIOBJ object);

#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
HGDIOBJ GetStockObject(int index);

// ---- raster operation and lines -------------------------------------------------------------
#define R2_XORPEN 7
#define R2_COPYPEN 13
int SetROP2(HDC hdc, int mode);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL LineTo(HDC hdc, int x, int y);
// Fills with the selected brush (alternate rule) and outlines with the selected pen.
BOOL Polygon(HDC hdc, const POINT* points, int count);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

// ---- rectangle regions and clipping (device coordinates) ------------------------------------
// Results of SelectClipRgn (0 on failure).
#define NULLREGION 1
#define SIMPLEREGION 2
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// The region is copied: the caller may delete it at once. NULL removes the clip.
int SelectClipRgn(HDC hdc, HRGN region);

// ---- text -----------------------------------------------------------------------------------
#define LF_FACESIZE 32
#define FW_NORMAL 400
#define FW_BOLD 700
struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

// A negative height asks for that character (em) height in pixels, a positive one for that
// cell height. "Arial" is drawn with Liberation Sans and "Courier" with Liberation Mono; the
// face is copied up to 31 characters. Anti-aliasing is off.
HFONT CreateFontIndirectA(const LOGFONTA* font);
BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics);
// Texts are Latin-1 bytes, or UTF-8 when the bytes are valid UTF-8.
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE* size);

#define TRANSPARENT 1
#define OPAQUE 2
COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
int SetBkMode(HDC hdc, int mode);

// Draws the text with its cell's top-left corner at (x, y), expanding tabs: with one tab
// position the stops lie that far apart from the origin, with none every 8 average character
// widths (lists of several stops are not supported and fail). Returns the height in the high
// word and the width in the low word, 0 on failure.
LONG TabbedTextOutA(HDC hdc, int x, int y, LPCSTR text, int length, int tab_count,
                    const int* tab_positions, int tab_origin);

#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_SINGLELINE 0x0020
#define DT_NOCLIP 0x0100
// Lays the text out in the device rectangle the logical one maps to: one line with
// DT_SINGLELINE (vertical alignment applies), else one line per line feed from the top.
// "&&" shows one ampersand and "&x" underlines x. Clips to the
// rectangle unless DT_NOCLIP. Returns the height of the text in logical units, 0 on failure.
int DrawTextA(HDC hdc, LPCSTR text, int length, RECT* rect, UINT format);

// ---- images ---------------------------------------------------------------------------------
#define BI_RGB 0
#define DIB_RGB_COLORS 0
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
// Copies 32-bit BI_RGB pixels (blue, green, red, unused) unscaled. (x, y) is the logical point
// of the destination's top-left pixel. The source rectangle's lower-left corner is (src_x,
// src_y) counted from the image's bottom row, for top-down (negative height) and bottom-up
// images alike. Only whole images are accepted (first scan 0, all scans). Returns the number of
// scan lines given, 0 on a refused header.
int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int src_x, int src_y,
                      UINT first_scan, UINT scan_count, const void* bits, const BITMAPINFO* info,
                      UINT usage);

// ---- texts (this layer's own) ---------------------------------------------------------------
// The length in bytes of the longest start of the text, at most limit bytes, that ends on a
// character boundary as this layer reads texts: any byte of a Latin-1 text, a whole sequence of
// a valid UTF-8 text. Lets a caller with a fixed buffer cut a text without splitting a letter.
int Win_Text_Cut(LPCSTR text, int limit);
