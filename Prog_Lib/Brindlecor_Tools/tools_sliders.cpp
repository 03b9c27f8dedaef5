/*
 * Maps mouse positions along a bar to a float value and paints the bar to match. Init limits the
 * thumb and spreads the range between the two ends over a table, so a change of ends, size, border
 * or thumb needs Init again before Read fits the picture. Select does the hit test, steps the
 * value on an arrow press and keeps the drag and hover states; Read then looks up the value under
 * the mouse. Draw and Adjust clamp the value and paint from back to front, with Thumb_Offset
 * turning the value into a position.
 */
#include "tools_sliders.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr COLORREF THUMB_GREY = 0x006E6E6E, THUMB_LIGHT = 0x00D8D8D8, THUMB_DARK = 0x00000000;

// Fills the logical rectangle [left, right] x [bottom, top], corners included.
void Fill_Box(COLORREF colour, int left, int bottom, int right, int top)
{
  Draw_Context.colour = colour;
  Draw_Fill_Rect(left, bottom - 1, right + 1, top);
}

}  // namespace

POINT Tools_Mouse_Point(const Tools& widget)
{
  Draw_Begin(widget.window, widget.region_copy);
  int32_t mx = 0, my = 0;
  Draw_Mouse_Pos(&mx, &my);
  Draw_End();
  return POINT{mx, my};
}

int16_t Tools_Clamp16(int value)
{
  // 40000 becomes 32767; the cast alone would wrap it to -25536.
  return (int16_t)std::clamp(value, (int)INT16_MIN, (int)INT16_MAX);
}

void Tools_Clip_Within(const Tools& widget, int left, int bottom, int right, int top)
{
  if (widget.clip_h) {
    left = std::max<int>(left, widget.clip_x);
    bottom = std::max<int>(bottom, widget.clip_y);
    right = std::min<int>(right, widget.clip_x + widget.clip_w);
    top = std::min<int>(top, widget.clip_y + widget.clip_h);
  }
  Draw_Clip_Rect(left, bottom, std::max(0, right - left), std::max(0, top - bottom));
}

Sliders::Sliders() = default;

int16_t Sliders::Long_Side() const
{
  return (style & TOOLS_VERTICAL) ? h : w;
}

int16_t Sliders::Short_Side() const
{
  return (style & TOOLS_VERTICAL) ? w : h;
}

int32_t Sliders::Mouse_Along() const
{
  const POINT p = Tools_Mouse_Point(*this);
  return (style & TOOLS_VERTICAL) ? p.y - y : p.x - x;
}

int16_t Sliders::Arrow() const
{
  if (arrow_size)
    return arrow_size;
  // The 16 keeps at least 32 units free between the arrows: a bar 20 thick and 60 long gets
  // min(20, 14) = 14.
  return (int16_t)std::min<int>(Short_Side(), Long_Side() / 2 - 16);
}

void Sliders::Clamp_Value()
{
  // The descending bit only says which end is the larger: the value stays between the two.
  value = std::clamp(value, std::min(first_end, last_end), std::max(first_end, last_end));
}

void Sliders::Init(HWND new_window)
{
  if (!Init_Region_Font(new_window))
    return;
  drag = 0;
  const int L = Long_Side(), S = Short_Side();
  thumb_half = std::max<int16_t>(thumb_half, Tools_Slider_Width);
  // The cap comes after the minimum and so wins on a short bar: twice thumb_half may not exceed
  // the length between the two end squares.
  thumb_half = (int16_t)std::min<int>(thumb_half, L / 2 - S);
  if (border < 1)
    border = 1;
  if (colour.R == 0 && colour.G == 0 && colour.B == 0)
    colour = TOOLS_DEFAULT_FACE;
  if (step == 0.0f)
    step = 1.0f;
  // L 200, S 16, thumb_half 20 and border 2 give 168 - 40 - 4 + 2 = 126 entries; ends 0 and 250
  // then make delta 250 / 125 = 2. A count of 1 would divide by zero below.
  table_count = (int16_t)((L - 2 * S) - 2 * thumb_half - 2 * border + 2);
  if (table_count > 1) {
    table_count = std::min<int16_t>(table_count, SLIDERS_TABLE_SIZE);
    const float delta = (last_end - first_end) / (float)(table_count - 1);
    table[0] = first_end;
    for (int i = 1; i < table_count; i++)
      table[i] = table[i - 1] + delta;
  }
  Clamp_Value();
  w_made = w;
  h_made = h;
}

void Sliders::Set_Thumb(float visible, float total)
{
  const int L = Long_Side(), S = Short_Side();
  if (w <= 0 || h <= 0 || L <= 2 * (S + Tools_Margin))
    return;
  const int T = L - 2 * (S + Tools_Margin);
  visible = std::fabs(visible);
  total = std::fabs(total);
  // A NaN compares false everywhere: it shows the whole track rather than reaching the
  // float-to-int conversion below.
  if (!(visible < total)) {
    thumb_half = (int16_t)(T / 2);
    return;
  }
  // total is above visible here, so it is not zero. 25 of 100 on a track of 160 gives 0.25 * 160 /
  // 2 = 20.
  const float ratio = visible / total;
  const float half = ratio * (float)T * 0.5f;
  thumb_half = (int16_t)std::max(16, (int)half);
}

int32_t Sliders::Thumb_Offset() const
{
  const int L = Long_Side(), S = Short_Side();
  const float span = last_end - first_end;
  // Equal ends (a content that fits exactly) would give 0 / 0: the thumb then stays after
  // the low arrow.
  const float f = span != 0.0f ? (value - first_end) / span : 0.0f;
  // With L 200, S 16, thumb_half 20 and border 2 the thumb can travel 124, so a value halfway
  // gives 62 + 16 = 78.
  const float offset = (float)(L - 2 * thumb_half - 2 * border - 2 * S) * f + (float)S;
  if (!std::isfinite(offset))
    return S;
  return (int32_t)(offset + 0.5f);
}

float Sliders::Read()
{
  Init_First("Sliders::Read");
  if (w < 1 || h < 1 || (style & TOOLS_INACTIVE))
    return 0;
  const int32_t p = Mouse_Along();
  const int S = Short_Side(), L = Long_Side();
  // Over an arrow the value comes back unchanged, so an owner that stores Read() after a press
  // keeps the step Select has just made.
  if (p <= S || p >= L - S)
    return value;
  // Too short a track for a table: Init filled no entry, so the value stays.
  if (table_count < 2)
    return value;
  // With S 16, thumb_half 20 and border 2, position 137 gives entry 137 - 37 = 100; positions
  // beyond the table take its first or last entry.
  const int32_t d = p - (S + thumb_half + border - 1);
  if (d <= 0)
    return table[0];
  if (d >= table_count - 1)
    return table[table_count - 1];
  return table[d];
}

float Sliders::Scroll(int32_t steps)
{
  Init_First("Sliders::Scroll");
  if (w <= 0 || h <= 0)
    return 0;
  if (style & TOOLS_INACTIVE)
    return value;
  Move(steps);
  return value;
}

// With value 10 and step 2, Move(-3) gives 16, or 4 with TOOLS_DESCENDING, before the clamp.
void Sliders::Move(int32_t steps)
{
  // Positive steps move toward the first end, which holds the larger value when descending.
  const double moved = (style & TOOLS_DESCENDING) ? (double)value + (double)step * steps
                                                  : (double)value - (double)step * steps;
  value = (float)moved;
  Clamp_Value();
}

void Sliders::Show(int16_t hover)
{
  const int16_t inset = (int16_t)(border + 2);
  Draw_Face(hover, hover ? hover_face : normal_face, style, inset, x, x + w, y, y + h);
  Draw_Arrows_Thumb();
}

int32_t Sliders::Select(Tools_Event event)
{
  Init_First("Sliders::Select");
  event &= 0x0F;
  if (w < 1 || h < 1)
    return 0;
  const POINT p = Tools_Mouse_Point(*this);
  const bool inside = PtInRect(&hit, p) != 0;
  // A probe leaves before the drag state, the hover state or the screen can change.
  if (event == TOOLS_EVENT_PROBE)
    return inside ? 1 : 0;
  // Cleared before the inside test, so a release outside the bar also ends the drag.
  if (event == TOOLS_EVENT_UP)
    drag = 0;
  const bool still = (style & (TOOLS_HIDDEN | TOOLS_FLAT)) != 0;
  if (style & TOOLS_INACTIVE) {
    if (!still)
      Show(0);
    return 0;
  }
  const bool dragging = (style & TOOLS_DRAG) && drag == 1;
  if (!inside && !dragging) {
    if (!still && hover_state != 2) {
      hover_state = 2;
      Show(0);
    }
    return 0;
  }
  if (event == TOOLS_EVENT_DOWN) {
    const int32_t along = (style & TOOLS_VERTICAL) ? p.y - y : p.x - x;
    const int a = Arrow();
    if (along < a)
      Move(1);
    else if (along > Long_Side() - a)
      Move(-1);
  }
  int32_t result = 1;
  if (style & TOOLS_DRAG) {
    if (event == TOOLS_EVENT_DOWN)
      drag = 1;
    // In drag mode a plain move over the bar answers 0, and so does a drag that began elsewhere.
    result = drag;
  }
  if (!still && hover_state != 1) {
    hover_state = 1;
    Show(1);
  }
  return result;
}

void Sliders::Fill_Area()
{
  Fill(style, x, (int16_t)(x + w + 1), (int16_t)(y - 1), (int16_t)(y + h));
}

// The sunken frame, then arrows and thumb or the owner's faces.
void Sliders::Finish()
{
  Draw_Frame(1, 1, (int16_t)std::clamp<int>(border, 1, 2), x, x + w, y, y + h);
  if (!hover_image && !normal_image) {
    Draw_Arrows_Thumb();
  } else {
    // The owner's faces are drawn by Select for where the mouse is now.
    hover_state = 0;
    // hover_state 0 matches neither face, so Select repaints one unless the style is flat. drag
    // serves as the event because 0 is TOOLS_EVENT_UP and 1 is TOOLS_EVENT_DRAG: a running drag
    // survives and no arrow step is made.
    Select(drag);
  }
}

void Sliders::Draw()
{
  Init_First("Sliders::Draw");
  if (w <= 0 || h <= 0)
    return;
  Clamp_Value();
  // Tested before TOOLS_HIDDEN, so a hidden bar can still show its outline.
  if (style & TOOLS_OUTLINED)
    Draw_Outline(x, x + w, y, y + h);
  if (style & TOOLS_HIDDEN)
    return;
  Fill_Area();
  Finish();
}

void Sliders::Adjust()
{
  Init_First("Sliders::Adjust");
  if (w <= 0 || h <= 0)
    return;
  if (style & TOOLS_OUTLINED)
    Draw_Outline(x, x + w, y, y + h);
  if (style & TOOLS_HIDDEN)
    return;
  Clamp_Value();
  const int16_t hover = hover_state == 1 ? 1 : 0;
  Draw_Face(hover, hover ? hover_face : normal_face, style, (int16_t)(border + 2), x, x + w, y, y + h);
  Finish();
}

void Sliders::Draw_Arrows_Thumb()
{
  if (style & TOOLS_HIDDEN)
    return;
  const int16_t a = Arrow(), inset = (int16_t)(border + 2);
  const bool vertical = (style & TOOLS_VERTICAL) != 0;
  Draw_Arrow(vertical ? 2 : 0, inset, a, x, w, y, h);
  Draw_Arrow(vertical ? 3 : 1, inset, a, x, w, y, h);
  // The two end squares already fill a bar this short, so it gets no thumb.
  if (Long_Side() < 2 * Short_Side())
    return;
  Lock();
  Draw_Thumb();
  Unlock();
}

void Sliders::Draw_Thumb()
{
  const bool vertical = (style & TOOLS_VERTICAL) != 0;
  const int along0 = Thumb_Offset() + border + 1, along1 = along0 + 2 * thumb_half;
  const int across0 = border + 2, across1 = Short_Side() - border - 2;
  const int l = x + (vertical ? across0 : along0), r = x + (vertical ? across1 : along1);
  const int bo = y + (vertical ? along0 : across0), t = y + (vertical ? along1 : across1);
  Fill_Box(THUMB_GREY, l, bo, r, t);
  // Light left and top edges, dark right and bottom edges with a second dark line inside:
  // a raised thumb whichever way it runs.
  Fill_Box(THUMB_LIGHT, l, bo, l, t);
  Fill_Box(THUMB_LIGHT, l, t, r, t);
  // Dark follows light, so the corners they share, top right and bottom left, end up dark.
  Fill_Box(THUMB_DARK, r, bo, r, t);
  Fill_Box(THUMB_DARK, l, bo, r, bo);
  Fill_Box(THUMB_DARK, r - 1, bo + 1, r - 1, t - 1);
  Fill_Box(THUMB_DARK, l + 1, bo + 1, r - 1, bo + 1);
  // The groove across the middle: light just below (left of) it, dark just above (right of).
  const int m = (along0 + along1) / 2;
  if (vertical) {
    Fill_Box(THUMB_LIGHT, l + 1, y + m - 1, r - 2, y + m - 1);
    Fill_Box(THUMB_DARK, l + 1, y + m, r - 2, y + m);
  } else {
    Fill_Box(THUMB_LIGHT, x + m - 1, bo + 2, x + m - 1, t - 1);
    Fill_Box(THUMB_DARK, x + m, bo + 2, x + m, t - 1);
  }
}
