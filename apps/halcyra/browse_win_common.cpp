// The pane helpers both browser programs share.
#include "browse_win_common.h"

#include <cstring>

#include "browse_file.h"
#include "draw.h"

namespace {
constexpr int16_t B = Tools_Border;
constexpr int16_t M = Tools_Margin;
constexpr int16_t S = Tools_Slider_Width;
constexpr COLORREF BAND_COLOUR = 0x00FFFF;  // yellow, XOR-ed over the rows
}  // namespace

void Browse_Pane_Frame_Place(Box* frame, HWND window, int16_t w, int16_t h)
{
  frame->x = 1;
  frame->y = 1;
  frame->w = w;
  frame->h = h;
  frame->style = TOOLS_OWN_IMAGES;
  frame->Init(window);
  frame->style = TOOLS_FLAT;
}

void Browse_Pane_Slider_Place(Sliders* slider, const Box& frame)
{
  slider->border = 1;
  slider->x = static_cast<int16_t>(frame.x + frame.w - M - S);
  slider->y = static_cast<int16_t>(frame.y + M);
  slider->w = S;
  slider->h = static_cast<int16_t>(frame.h - 2 * M);
}

void Browse_Pane_Inner_Place(Box* box, HWND window, int16_t pane_w, int16_t h)
{
  box->style = TOOLS_FLAT;
  box->x = box->y = B + 2;
  // The box ends at pane_w - B - S - M. With a frame pane_w - 2 wide the slider starts at pane_w -
  // 1 - M - S, which leaves B - 1 pixels between the two.
  box->w = static_cast<int16_t>(pane_w - 2 * B - S - M - 2);
  box->h = h;
  box->Init(window);
}

void Browse_Pane_Frame_Draw(Box* frame)
{
  frame->style = TOOLS_INACTIVE;
  frame->Draw();
  frame->style = TOOLS_FLAT;
}

HFONT Browse_Pane_Font(HFONT* font, HWND window, const char* face, int16_t size)
{
  // The slot decides alone: once it holds a font, a later call's window, face and size are
  // ignored. A null result is tried again on the next call.
  if (*font == nullptr)
    *font = Y_Create_Font(window, face, "regular", nullptr, size);
  return *font;
}

int Browse_Slider_Take(Sliders* slider, Tools_Event event, int held)
{
  // Select comes first so that the slider receives the event even when held is 0.
  if (slider->Select(event) == 0 || held == 0)
    return 0;
  slider->value = slider->Read();
  slider->Adjust();
  return 1;
}

void Browse_Slider_Wheel(Sliders* slider, int32_t steps)
{
  slider->value = slider->Scroll(-steps);
  slider->Adjust();
}

void Browse_Mouse_Pos(HWND window, int32_t* x, int32_t* y)
{
  Draw_Begin(window, nullptr);
  Draw_Mouse_Pos(x, y);
  Draw_End();
}

int32_t Browse_Row_Of(const Box& frame, float scroll, int32_t y)
{
  // The cast truncates toward zero, so a point less than one row height above the folder line
  // still gives row 0.
  return static_cast<int32_t>((static_cast<float>(frame.y + frame.h - M - 9 - y) + scroll) / BROWSE_LIST_ROW_HEIGHT);
}

void Browse_Band_Start(Browse_Band* band, int32_t x, int32_t y)
{
  band->anchor_x = x;
  band->anchor_y = y;
  // An all-zero outline makes the first Browse_Band_Follow skip its erasing step.
  memset(band->last, 0, sizeof band->last);
  band->active = 1;
}

void Browse_Band_Outline(const int32_t* r)
{
  // The all-zero outline stands for none drawn yet: there is nothing to erase.
  if (r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0)
    return;
  SetROP2(Draw_Context.dc, R2_XORPEN);
  Draw_Context.colour = BAND_COLOUR;
  Draw_Rect(r[0], r[1], r[2], r[3]);
  SetROP2(Draw_Context.dc, R2_COPYPEN);
}

void Browse_Band_Follow(Browse_Band* band, const Box& f)
{
  int32_t x = 0, y = 0;
  Browse_Mouse_Pos(f.window, &x, &y);
  const int32_t x_low = f.x + B + 1, x_high = f.x + f.w - M - S - B - 2;
  const int32_t y_low = f.y + B + 1, y_high = f.y + f.h - B - 2;
  // The lower limit is applied last and wins if the frame is too small to leave a range.
  if (x > x_high)
    x = x_high;
  if (x < x_low)
    x = x_low;
  if (y > y_high)
    y = y_high;
  if (y < y_low)
    y = y_low;
  // Sorted so that the low corner comes first: anchor (50, 80) and cursor (30, 120) give 30, 80,
  // 50, 120.
  const int32_t outline[4] = {band->anchor_x < x ? band->anchor_x : x, band->anchor_y < y ? band->anchor_y : y,
                              band->anchor_x > x ? band->anchor_x : x, band->anchor_y > y ? band->anchor_y : y};
  Draw_Begin(f.window, nullptr);
  // The old outline must be repeated exactly to vanish under XOR, which is why the clamped and
  // sorted values are the ones kept in last.
  Browse_Band_Outline(band->last);
  Browse_Band_Outline(outline);
  Draw_End();
  memcpy(band->last, outline, sizeof outline);
}
