// The IMAGE pane of Halcyra's main window.
#include "browse_win_ima.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "browse_file.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "conv_pixel.h"
#include "tools.h"
#include "utility_message.h"

namespace {

const char* const Source_Name = "browse_win_ima";
constexpr uint32_t GREY = 0x00AAAAAAu;

struct Ima_Pane {
  Box box;  // its two face slots point at the thumbnail buffer, which the box frees at exit
  int32_t made_w = 0, made_h = 0;
  const Brin_Image* shown = nullptr;
};
Ima_Pane* Ima_Objects()
{
  // Made once and kept until the process ends: the widgets outlive every window they draw in.
  static Ima_Pane* pane = new Ima_Pane;
  return pane;
}

uint8_t* Buffer(Ima_Pane* pane) { return pane->box.normal_image; }

size_t Buffer_Bytes(const Ima_Pane* pane)
{
  return static_cast<size_t>(pane->box.w > 0 ? pane->box.w : 0) * static_cast<size_t>(pane->box.h > 0 ? pane->box.h : 0) *
         4;
}

void Fill_Grey(Ima_Pane* pane)
{
  uint8_t* buffer = Buffer(pane);
  const size_t n = Buffer_Bytes(pane) / 4;
  for (size_t i = 0; buffer != nullptr && i < n; i++)
    memcpy(buffer + 4 * i, &GREY, 4);
}

void Free_Buffer(Ima_Pane* pane)
{
  free(pane->box.normal_image);
  pane->box.normal_image = pane->box.hover_image = nullptr;
  pane->box.normal_face = pane->box.hover_face = nullptr;
}

int Allocate_Buffer(Ima_Pane* pane)
{
  const size_t bytes = Buffer_Bytes(pane);
  uint8_t* buffer = bytes > 0 ? static_cast<uint8_t*>(malloc(bytes)) : nullptr;
  if (buffer == nullptr) {
    Util_New_Error(Main_Hwnd, 76, Source_Name);
    return 0;
  }
  pane->box.normal_image = pane->box.hover_image = buffer;
  Fill_Grey(pane);
  return 1;
}

// The error-log pair of a thumbnail that cannot be shown: where, then what.
[[gnu::format(printf, 2, 3)]] void Error_Log(int line, const char* format, ...)
{
  Util_Message(Main_Hwnd, MSG_ERRLOG, "file:%s line:%d", Source_Name, line);
  va_list args;
  va_start(args, format);
  Util_Message_V(Main_Hwnd, MSG_ERRLOG, format, args);
  va_end(args);
}

// The buffer grey again (every byte 0xAA), shown through a fresh Init.
void Show_Grey(Ima_Pane* pane)
{
  if (Buffer(pane) != nullptr)
    memset(Buffer(pane), 0xAA, Buffer_Bytes(pane));
  pane->box.Init(pane->box.window);
  pane->box.Draw();
}

// MONOCHROME1 (the header parser's trimmed text, compared by prefix) shows its minimum as white.
bool Min_Is_White(const Brin_Image* r)
{
  static const char Mono1[] = "MONOCHROME1";
  const char* photometric = r->g2.pix_photometric;
  return photometric != nullptr && strncmp(photometric, Mono1, sizeof Mono1 - 1) == 0;
}

}  // namespace

uint8_t Browse_Ima_Grey(int32_t value, int32_t min, int32_t max)
{
  const int64_t range = static_cast<int64_t>(max) - min;
  if (range == 0)
    return 0;
  const int64_t g = (static_cast<int64_t>(value) - min) * 255 / range;
  return static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
}

void Browse_Ima_Fill(const Brin_Image* r, uint8_t* buffer, int32_t w, int32_t h, int32_t inset)
{
  const float F_x = static_cast<float>(r->x) / static_cast<float>(w - 2 * inset);
  const float F_y = static_cast<float>(r->y) / static_cast<float>(h - 2 * inset);
  const float F = F_x > F_y ? F_x : F_y;
  const bool colour = r->g2.pix_plane > 1;
  // MONOCHROME1 stores its lowest value for white: the ramp is turned over here, at display,
  // so the record keeps the samples as read.
  const bool min_is_white = Min_Is_White(r);
  float fy = 0.0f;
  for (int32_t row = inset; row < h; row++, fy += F) {
    const int32_t sy = static_cast<int32_t>(fy);
    if (sy >= r->y)
      break;
    float fx = 0.0f;
    for (int32_t col = inset; col < w; col++, fx += F) {
      const int32_t sx = static_cast<int32_t>(fx);
      if (sx >= r->x)
        break;
      const int32_t v = Brin_Image_Get_Pixel(Main_Hwnd, r, sx, sy, 0, 0);
      uint8_t* out = buffer + (static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)) * 4;
      if (colour) {
        uint8_t bytes[4];
        memcpy(bytes, &v, 4);
        const uint8_t swapped[4] = {bytes[2], bytes[1], bytes[0], bytes[3]};
        memcpy(out, swapped, 4);
      } else {
        const uint8_t ramp = Browse_Ima_Grey(v, r->g2.pix_min, r->g2.pix_max);
        const uint8_t g = min_is_white ? static_cast<uint8_t>(255 - ramp) : ramp;
        out[0] = out[1] = out[2] = g;
        out[3] = 0;
      }
    }
  }
}

int Browse_Win_Ima_Adjust(HWND window, int16_t W, int16_t H)
{
  Ima_Pane* pane = Ima_Objects();
  Box& box = pane->box;
  box.x = 1;
  box.y = 1;
  box.w = static_cast<int16_t>(W - 2);
  box.h = static_cast<int16_t>(H - 2);
  int result = 1;
  if (W != pane->made_w || H != pane->made_h || Buffer(pane) == nullptr) {
    Free_Buffer(pane);
    pane->made_w = W;
    pane->made_h = H;
    pane->shown = nullptr;
    result = Allocate_Buffer(pane);
  }
  box.Init(window);
  return result;
}

void Browse_Win_Ima_Read(void)
{
  Ima_Pane* pane = Ima_Objects();
  Brin_Image* r = Browse_List_Selected_Image();
  if (r == pane->shown)
    return;
  Fill_Grey(pane);
  pane->shown = r;
  Box& box = pane->box;
  if (r == nullptr || r->x == 0 || r->y == 0 || Buffer(pane) == nullptr || box.w <= 2 * Tools_Border ||
      box.h <= 2 * Tools_Border) {
    box.Draw();
    return;
  }
  if (Brin_Image_Get_Image(Main_Hwnd, r) == 0) {
    Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_EMPH_OFF STYLE_BLUE
                 " Unable to read image data !");
    Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON STYLE_BLUE "\t\t file: " STYLE_EMPH_OFF STYLE_BLACK "%s ",
                 r->input != nullptr ? r->input : "");
  }
  if (r->data == nullptr) {
    Show_Grey(pane);
    Error_Log(210, "unable to read image %s \n", r->input != nullptr ? r->input : "");
    return;
  }
  if (r->g2.pix_max == r->g2.pix_min) {
    Show_Grey(pane);
    Error_Log(229, "real_min = read_max = %d ! \n", static_cast<int>(r->g2.pix_max));
    Brin_Image_Free_Data(Main_Hwnd, r);
    return;
  }
  Browse_Ima_Fill(r, Buffer(pane), box.w, box.h, Tools_Border);
  Brin_Image_Free_Data(Main_Hwnd, r);
  box.Init(box.window);
  box.Draw();
}

void Browse_Win_Ima_Paint(void)
{
  Ima_Pane* pane = Ima_Objects();
  pane->box.Draw();
  pane->box.Select(TOOLS_EVENT_DRAG);
  if (Tree_Pane_Path() != nullptr)
    Browse_Win_Ima_Read();
}

void Browse_Win_Ima_Hover(void) {}

int Browse_Win_Ima_Button(int) { return 1; }

Box* Browse_Ima_Box(void) { return &Ima_Objects()->box; }

const uint8_t* Browse_Ima_Buffer(void) { return Buffer(Ima_Objects()); }
