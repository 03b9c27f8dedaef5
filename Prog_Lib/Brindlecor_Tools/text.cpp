/*
 * Keeps a pane's recent text as an array of heap strings and repaints it after a write. Write and
 * OverWrite pass through Ready into Put, which formats the text, makes room in slot 0, stores each
 * piece there and then draws. Drawing also measures: Draw_Lines fills the widths that Set_Sliders
 * reads, so it has to run first. Coordinates grow upwards, so the newest line sits at the bottom
 * of the text area and older ones rise above it.
 */
#include "text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "utility_message.h"

namespace {

constexpr COLORREF BLACK = 0x000000, YELLOW = 0x00FFFF;

// The colour a control byte switches to, or -1 when it switches no colour.
int64_t Control_Colour(unsigned char c)
{
  // The result is wider than a COLORREF because black is 0, a valid answer: callers have to test
  // for >= 0, not for non-zero.
  switch (c) {
    case 0x01: return 0xFF0000;  // blue
    case 0x02: return 0x000000;  // black
    case 0x03: return 0xFFFFFF;  // white
    case 0x04: return 0x0000FF;  // red
    case 0x05: return 0x00FFFF;  // yellow
    case 0x06: return 0x00A000;  // green
    default: return -1;
  }
}

}  // namespace

Text::Text() = default;

Text::~Text()
{
  // The arrays are allocated late and may not exist, hence the tests around the loops. The base
  // destructor runs afterwards and releases font, so only the two extra fonts go here.
  if (lines)
    for (int i = 0; i < TEXT_LINES; i++)
      free(lines[i]);
  free(lines);
  free(widths);
  if (further)
    for (int i = 0; i < TEXT_FURTHER_STRINGS; i++)
      free(further[i]);
  free(further);
  Y_Delete_Font(window, emphasis_font);
  Y_Delete_Font(window, third_font);
}

bool Text::Ready(const char* operation, const char* format)
{
  // Has to come before Init_First, which would report flags 0 as a missing set-up: a pane that was
  // never set up stays silent.
  if (flags == 0)
    return false;
  // Damaged flags: say so once, then carry on.
  Init_First(operation);
  return w >= 1 && h >= 1 && format != nullptr;
}

void Text::Write(const char* format, ...)
{
  if (!Ready("Text::Write", format))
    return;
  va_list args;
  va_start(args, format);
  Put(false, format, args);
  va_end(args);
}

void Text::OverWrite(const char* format, ...)
{
  if (!Ready("Text::OverWrite", format))
    return;
  va_list args;
  va_start(args, format);
  Put(true, format, args);
  va_end(args);
}

// The text is cut before it is split, so the limit holds for the whole message and no piece can
// outgrow line. Writing "a\nb" shifts by one, stores "a", shifts again and stores "b", leaving "b"
// in slot 0 and "a" in slot 1. With over set, the first shift only empties slot 0.
void Text::Put(bool over, const char* format, va_list args)
{
  char text[TEXT_LINE_CHARS + 1];
  if (vsnprintf(text, sizeof text, format, args) < 0)
    text[0] = '\0';
  if (style & TOOLS_INACTIVE)
    return;
  Shift_Lines(over ? 0 : 1);
  // Each line feed closes a line; the rest (possibly empty) becomes the newest line.
  char line[TEXT_LINE_CHARS + 1];
  size_t n = 0;
  for (const char* c = text; *c; c++) {
    if (*c == '\n') {
      line[n] = '\0';
      Store_Newest(line);
      Shift_Lines(1);
      n = 0;
    } else {
      line[n++] = *c;
    }
  }
  line[n] = '\0';
  Store_Newest(line);

  Draw_Lines();
  if (input_enabled & 1) {
    Draw_Frame(1, 1, 2, input_left, input_right, input_bottom, input_top);
    Draw_Input(input_text, input_cursor);
  }
  if (style & (TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER))
    Set_Sliders();
  // Each write scrolls back to the newest lines.
  for (auto [slider, bit] : {std::pair<Sliders*, uint32_t>{&vertical, TEXT_VERTICAL_SLIDER},
                             std::pair<Sliders*, uint32_t>{&horizontal, TEXT_HORIZONTAL_SLIDER}})
    if (style & bit) {
      slider->value = 0;
      slider->Draw();
    }
}

void Text::Store_Newest(const char* text)
{
  if (!lines)
    return;
  free(lines[0]);
  // Without memory the slot stays empty: a report from here would come back through the
  // message hook into this very pane.
  lines[0] = strdup(text);
}

void Text::Shift_Lines(int n)
{
  if (style & TOOLS_INACTIVE)
    return;
  // Both arrays are made on first use and both are given up if either fails, so a non-null lines
  // means that widths exists too.
  if (!lines) {
    lines = (char**)calloc(TEXT_LINES, sizeof(char*));
    widths = (int16_t*)calloc(TEXT_LINES, sizeof(int16_t));
    if (!lines || !widths) {
      free(lines);
      free(widths);
      lines = nullptr;
      widths = nullptr;
      return;
    }
  }
  if (n <= 0) {
    free(lines[0]);
    lines[0] = nullptr;
    widths[0] = 0;
    return;
  }
  n = std::min(n, TEXT_LINES);
  // The strings pushed off the old end are freed before memmove overwrites their pointers. For n =
  // 1 that is slot 4095.
  for (int i = TEXT_LINES - n; i < TEXT_LINES; i++)
    free(lines[i]);
  memmove(lines + n, lines, (size_t)(TEXT_LINES - n) * sizeof(char*));
  memmove(widths + n, widths, (size_t)(TEXT_LINES - n) * sizeof(int16_t));
  // memmove leaves the old pointers in the first n slots. Without clearing them two slots would
  // own one string, and Store_Newest would free it while the other still uses it.
  for (int i = 0; i < n; i++) {
    lines[i] = nullptr;
    widths[i] = 0;
  }
}

bool Text::Has_Input() const
{
  return (input_enabled & 1) || (style & TEXT_RESERVE_INPUT);
}

int16_t Text::B() const
{
  return border ? border : Tools_Border;
}

Text::Area Text::Text_Area() const
{
  // With x = 10, y = 20, w = 200, h = 100 and a border of 2 the plain area is left 13, bottom 22,
  // width 195, height 95. The height can fall below zero on a small pane; Draw_Lines then returns.
  const int b = B();
  Area a{x + b + 1, y + b, w - 2 * b - 1, h - 2 * b - 1};
  if (name)
    a.height -= Tools_Margin + 20;  // the title strip
  if (style & TEXT_VERTICAL_SLIDER) {
    a.left += Tools_Slider_Width + Tools_Margin;
    a.width -= Tools_Slider_Width + Tools_Margin;
  }
  if (style & TEXT_HORIZONTAL_SLIDER) {
    a.bottom += Tools_Slider_Width + Tools_Margin;
    a.height -= Tools_Slider_Width + Tools_Margin;
  }
  if (Has_Input()) {
    a.bottom += line_height + 3 * b;
    a.height -= line_height + 3 * b;
  }
  return a;
}

// Draws one line from (left, bottom), switching colour and font at its control bytes, and
// returns its width; `visible` false measures without drawing.
int32_t Text::Draw_Line(const char* line, int left, int bottom, bool visible)
{
  HFONT current = font;
  Draw_Text_Color(BLACK);
  char segment[TEXT_LINE_CHARS + 1];
  size_t n = 0;
  int32_t advance = 0;
  // Has to run before a colour or font switch, since the characters gathered so far belong to the
  // old setting. The width is added whether or not the segment is drawn, so hidden lines are
  // measured too.
  auto flush = [&]() {
    if (n == 0)
      return;
    segment[n] = '\0';
    if (visible)
      Draw_Text(current, left + advance, bottom, segment);
    advance += Draw_Text_Width(current, segment);
    n = 0;
  };
  for (const unsigned char* c = (const unsigned char*)line; *c; c++) {
    const int64_t colour = Control_Colour(*c);
    if (colour >= 0 || *c == 0xF0 || *c == 0xF1 || *c == 0xF2) {
      flush();
      if (colour >= 0)
        Draw_Text_Color((COLORREF)colour);
      else
        current = *c == 0xF0 ? font : *c == 0xF1 ? emphasis_font : third_font;
    } else if (n < TEXT_LINE_CHARS) {
      segment[n++] = (char)*c;
    }
  }
  flush();
  return advance;
}

void Text::Draw_Lines()
{
  const Area a = Text_Area();
  if (a.height <= 0 || (style & TOOLS_HIDDEN) || !lines)
    return;
  Fill(0, Tools_Clamp16(a.left), Tools_Clamp16(a.left + a.width), Tools_Clamp16(a.bottom - 1),
       Tools_Clamp16(a.bottom + a.height - 1));
  Draw_Begin(window, region_copy);
  Tools_Clip_Within(*this, a.left, a.bottom, a.left + a.width, a.bottom + a.height);
  auto offset = [&](const Sliders& slider, uint32_t bit) {
    return (style & bit) && !(slider.style & TOOLS_INACTIVE) ? -(int)slider.value : 0;
  };
  const int dy = offset(vertical, TEXT_VERTICAL_SLIDER), dx = offset(horizontal, TEXT_HORIZONTAL_SLIDER);
  for (int i = 0; i < TEXT_LINES; i++) {
    if (!lines[i])
      continue;
    const int64_t rise = (int64_t)line_height * i + dy;
    if (rise < 0 || rise > h)
      continue;
    // Lines held back by TEXT_NEWEST_ONLY still go through Draw_Line, so that their widths stay
    // current.
    const bool visible = !(style & TEXT_NEWEST_ONLY) || i == 0;
    widths[i] = Tools_Clamp16(Draw_Line(lines[i], a.left + 2 + dx, a.bottom + (int)rise, visible));
  }
  Draw_Clip_Client();
  Draw_End();
}

void Text::Draw_Input(const char* text, int16_t cursor)
{
  if (style & TOOLS_HIDDEN)
    return;
  const int b = B();
  Draw_Face(input_focus == 1 ? 1 : 0, nullptr, style, (int16_t)(b + 1), input_left, input_right, input_bottom,
            input_top);
  Lock();
  Tools_Clip_Within(*this, input_left + b, input_bottom + b, input_right - b, input_top - b);
  const int length = (int)strnlen(text, TEXT_INPUT_CHARS);
  const int at = std::clamp<int>(cursor, 0, length);
  const int room = input_right - input_left - 4 * b;
  const int32_t tail = at < length ? Draw_Text_Width(emphasis_font, text + at) : 0;
  int s = 0;
  // Drops leading characters until the part from s up to the cursor fits, which keeps the cursor
  // in view. The text behind the cursor is left out of the sum because it may be clipped.
  while (s < length && Draw_Text_Width(emphasis_font, text + s) - tail > room)
    s++;
  char shown[TEXT_INPUT_CHARS + 1];
  if (style & TEXT_INPUT_HIDDEN) {
    memset(shown, '#', (size_t)(length - s));
    shown[length - s] = '\0';
  } else {
    memcpy(shown, text + s, (size_t)(length - s));
    shown[length - s] = '\0';
  }
  if (input_focus == 1) {
    char before[TEXT_INPUT_CHARS + 1];
    // With the cursor at 4 and s = 2, two characters stand before the caret. They are measured in
    // shown, so among '#' signs the caret follows the width of the signs.
    const int cut = std::clamp(at - s, 0, length - s);
    memcpy(before, shown, (size_t)cut);
    before[cut] = '\0';
    const int cx = Draw_Text_Width(emphasis_font, before);
    Draw_Context.colour = YELLOW;
    for (int dxl : {3, 4})
      Draw_Fill_Rect(input_left + b + dxl + cx, input_bottom + b + 1, input_left + b + dxl + cx + 1,
                     input_top - b - 2);
  }
  Draw_Text_Color(BLACK);
  Draw_Text(emphasis_font, input_left + b + 3, input_bottom + b, shown);
  Draw_Clip_Client();
  Unlock();
}

void Text::Set_Slider(Sliders& slider, uint32_t bit, uint32_t shown_style, float extent, float total)
{
  if (!(style & bit)) {
    slider.style = TOOLS_INACTIVE;
    return;
  }
  slider.clip_x = clip_x;
  slider.clip_y = clip_y;
  slider.clip_w = clip_w;
  slider.clip_h = clip_h;
  slider.border = 1;
  slider.colour = TOOLS_DEFAULT_FACE;
  slider.step = (float)line_height;
  slider.first_end = 0.0f;
  // extent is the visible length and total the length of the content. For 640 of content in 200 of
  // pane the slider runs from 0 to 440.
  if (total > extent) {
    slider.last_end = total - extent;
    slider.style = shown_style;
    slider.Set_Thumb(extent, total);
    slider.Init(window);
  } else {
    // The content fits: a hidden, inactive slider that only keeps its place.
    slider.last_end = 0.0f;
    slider.style = shown_style | TOOLS_HIDDEN | TOOLS_INACTIVE | TOOLS_OUTLINED;
    slider.Init(window);
    slider.Draw();
  }
}

void Text::Set_Sliders()
{
  const int b = border == 0 ? Tools_Border : std::max<int>(2, border);
  const int v = (style & TEXT_VERTICAL_SLIDER) ? Tools_Margin / 2 + Tools_Slider_Width : 0;
  const int hz = (style & TEXT_HORIZONTAL_SLIDER) ? Tools_Margin / 2 + Tools_Slider_Width : 0;
  const int t = name ? Tools_Margin + 20 : 0;
  const int il = Has_Input() ? line_height + 2 * b + 1 : 0;
  int widest = 0, filled = 0;
  if (lines)
    for (int i = 0; i < TEXT_LINES; i++)
      if (lines[i] && lines[i][0]) {
        widest = std::max<int>(widest, widths[i]);
        filled++;
      }
  widest += Tools_Margin;
  const float total = (float)filled * (float)line_height;

  // The offsets are zero for absent parts, so the same sums serve each layout. The vertical slider
  // starts above the horizontal one and the input line; the horizontal one starts to the right of
  // the vertical.
  vertical.x = Tools_Clamp16(x + Tools_Margin);
  vertical.y = Tools_Clamp16(y + hz + Tools_Margin + il);
  vertical.w = Tools_Slider_Width;
  vertical.h = Tools_Clamp16((h - 4 * b - t - hz) - il);
  Set_Slider(vertical, TEXT_VERTICAL_SLIDER, style | TOOLS_VERTICAL, vertical.h, total);

  horizontal.x = Tools_Clamp16(x + v + Tools_Margin);
  horizontal.y = Tools_Clamp16(y + Tools_Margin + il);
  horizontal.w = Tools_Clamp16(w - 4 * b - v);
  horizontal.h = Tools_Slider_Width;
  Set_Slider(horizontal, TEXT_HORIZONTAL_SLIDER, style, horizontal.w, (float)widest);
}
