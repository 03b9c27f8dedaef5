// The toolkit's scroll bar: a horizontal or vertical bar with an arrow button at each end and a
// thumb running between them. It holds one value between its two ends; every track position
// maps to a value through a table built by Init, so that a drag is one lookup per move. The
// owner turns the value into rows or pixels of its content.
//
// Calling order: set style, rectangle, border, colour, clip rectangle, ends and step; for a
// scroll bar Set_Thumb(visible, total); then Init(window) and Draw. On a mouse event, when
// Select answers non-zero, store Read() as the value and call Adjust. A wheel turn of n steps
// stores Scroll(-n) and calls Adjust.
#pragma once
#include <cstdint>

#include "tools.h"

// Room of the position table: one value per track position.
constexpr int SLIDERS_TABLE_SIZE = 4096;

// Helpers of the widgets built on the slider (the list and the message pane).
// The stored cursor position in the widget's window, in its logical units.
POINT Tools_Mouse_Point(const Tools& widget);
// A coordinate computed in int, kept inside a widget's 16-bit fields.
int16_t Tools_Clamp16(int value);
// Clips the locked context to [left, right) x [bottom, top), cut to the widget's clip
// rectangle when it has one.
void Tools_Clip_Within(const Tools& widget, int left, int bottom, int right, int top);

class Sliders : public Tools {
 public:
  Sliders();

  void Init(HWND new_window);
  // Sizes the thumb from the visible and the total extent of the content; call before Init.
  void Set_Thumb(float visible, float total);
  // The value whose thumb would be centred under the mouse; the value itself on an arrow.
  float Read();
  // Moves the value by whole steps (positive toward the first end) and returns it.
  float Scroll(int32_t steps);
  // Hit test, arrow clicks, drag state and hover face for one mouse event; non-zero when the
  // owner should take the value under the mouse. Event 4 only probes.
  int32_t Select(Tools_Event event);
  // Redraws face, frame, arrows and thumb after the value changed.
  void Adjust();
  void Draw();

  // Offset of the thumb's lower end from the slider's low edge.
  int32_t Thumb_Offset() const;

  float value = 0;
  float first_end = 0;  // value at the left or bottom end of the track
  float last_end = 0;   // value at the right or top end
  int16_t thumb_half = 0;
  int16_t arrow_size = 0;  // 0: automatic
  float step = 0;
  float table[SLIDERS_TABLE_SIZE] = {};
  int16_t hover_state = 0;  // 0 none yet, 1 hover face, 2 normal face
  int16_t drag = 0;         // 1 from a press until the next release, in drag mode
  int16_t table_count = 0;

 private:
  int16_t Long_Side() const;
  int16_t Short_Side() const;
  // Distance of the mouse from the low edge along the long axis.
  int32_t Mouse_Along() const;
  int16_t Arrow() const;
  void Clamp_Value();
  // Steps toward the first end (positive) or the last, kept in range.
  void Move(int32_t steps);
  // The face for the hover flag, then arrows and thumb.
  void Show(int16_t hover);
  void Draw_Arrows_Thumb();
  void Draw_Thumb();
  void Fill_Area();
  void Finish();
};
