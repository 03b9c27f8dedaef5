// Transfer of 32-bit images (blue, green, red, unused) to a device context, unscaled.
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "win_gdi_internal.h"

namespace {

// Largest image accepted, so that a bad header cannot make the row arithmetic overflow.
constexpr int64_t MAX_IMAGE_BYTES = int64_t(1) << 31;

bool Header_Accepted(const BITMAPINFOHEADER& h, UINT first_scan, UINT scan_count, UINT usage)
{
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 ||
      h.biCompression != BI_RGB || usage != DIB_RGB_COLORS)
    return false;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
    return false;
  const int64_t rows = std::llabs((int64_t)h.biHeight);
  if ((int64_t)h.biWidth * rows * 4 > MAX_IMAGE_BYTES)
    return false;
  // Banded transfers are not used here: the whole image comes in one call.
  return first_scan == 0 && (int64_t)scan_count >= rows;
}

bool Plain_Truecolour(const XImage* image)
{
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
         image->green_mask == 0x00FF00 && image->blue_mask == 0x0000FF;
}

}  // namespace

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int src_x, int src_y,
                      UINT first_scan, UINT scan_count, const void* bits, const BITMAPINFO* info,
                      UINT usage)
{
  if (!Win_DC_Valid(hdc) || !bits || !info || !Header_Accepted(info->bmiHeader, first_scan, scan_count, usage))
    return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int64_t iw = h.biWidth, ih = std::llabs((int64_t)h.biHeight);
  const bool top_down = h.biHeight < 0;
  if (!Win_DC_Can_Draw(hdc) || width == 0 || height == 0)
    return (int)ih;

  // The source rectangle's lower-left corner is counted from the image's bottom row, so its top
  // row, counted from the top, is ih - src_y - height.
  const int64_t w = std::min<int64_t>(width, INT_MAX), hh = std::min<int64_t>(height, INT_MAX);
  const int64_t src_top = ih - (int64_t)src_y - hh;
  const POINT origin = Win_DC_To_Device(hdc, x, y);

  // Destination pixels that have a source pixel and lie on the surface (and in the clip).
  RECT dest{origin.x, origin.y, (LONG)std::min<int64_t>(origin.x + w, INT32_MAX),
            (LONG)std::min<int64_t>(origin.y + hh, INT32_MAX)};
  RECT from_image{(LONG)std::clamp<int64_t>(origin.x - (int64_t)src_x, INT32_MIN, INT32_MAX),
                  (LONG)std::clamp<int64_t>(origin.y - src_top, INT32_MIN, INT32_MAX),
                  (LONG)std::clamp<int64_t>(origin.x - (int64_t)src_x + iw, INT32_MIN, INT32_MAX),
                  (LONG)std::clamp<int64_t>(origin.y - src_top + ih, INT32_MIN, INT32_MAX)};
  RECT r = Win_Rect_Intersect(Win_Rect_Intersect(dest, from_image), Win_DC_Bounds(hdc));
  if (Win_Rect_Empty(r))
    return (int)ih;

  const int cw = r.right - r.left, ch = r.bottom - r.top;
  char* data = static_cast<char*>(std::malloc((size_t)cw * (size_t)ch * 4));
  if (!data)
    return 0;
  XImage* image = XCreateImage(hdc->display, hdc->visual, (unsigned)hdc->depth, ZPixmap, 0, data,
                               (unsigned)cw, (unsigned)ch, 32, 0);
  if (!image) {
    std::free(data);
    return 0;
  }
  const unsigned char* pixels = static_cast<const unsigned char*>(bits);
  const bool plain = Plain_Truecolour(image);
  for (int j = 0; j < ch; j++) {
    const int64_t row = r.top + j - (origin.y - src_top);  // from the image's top
    const int64_t memory_row = top_down ? row : ih - 1 - row;
    const int64_t col = r.left - (origin.x - (int64_t)src_x);
    const unsigned char* src = pixels + (memory_row * iw + col) * 4;
    if (plain) {
      std::memcpy(image->data + (size_t)j * (size_t)image->bytes_per_line, src, (size_t)cw * 4);
      continue;
    }
    for (int i = 0; i < cw; i++, src += 4)
      XPutPixel(image, i, j, Win_DC_Pixel(hdc, RGB(src[2], src[1], src[0])));
  }
  XSetFunction(hdc->display, hdc->gc, GXcopy);
  XPutImage(hdc->display, hdc->drawable, hdc->gc, image, 0, 0, r.left, r.top, (unsigned)cw, (unsigned)ch);
  XDestroyImage(image);
  return (int)ih;
}
