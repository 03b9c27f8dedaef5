// What the panes of both browser programs share: the frame drawing, the pane fonts, the slider
// steps of the mouse and the wheel, and the rubber band that selects a range of list rows.
#pragma once
#include <cstdint>

#include "tools.h"
#include "tools_sliders.h"

// The layout every pane with a frame, a slider and an inner box shares. The frame lies one pixel
// inside the pane, w by h, built without its faces and then left flat; the slider stands
// Tools_Margin inside the frame's right side, above and below, with a border of 1; the inner box
// (the rows' or the text's area) starts Tools_Border + 2 from the pane's corner and ends left of
// the slider, h high, flat. Each takes the colour it holds.
void Browse_Pane_Frame_Place(Box* frame, HWND window, int16_t w, int16_t h);
void Browse_Pane_Slider_Place(Sliders* slider, const Box& frame);
void Browse_Pane_Inner_Place(Box* box, HWND window, int16_t pane_w, int16_t h);

// Draws a pane's frame inactive (its face clears the pane), then leaves it flat for every later
// drawing.
void Browse_Pane_Frame_Draw(Box* frame);
// The font kept in *font, made on first use for the window.
HFONT Browse_Pane_Font(HFONT* font, HWND window, const char* face, int16_t size);

// Takes the value under the mouse into the slider and redraws it; 1 when it did (the event hit
// the slider and held is not 0).
int Browse_Slider_Take(Sliders* slider, Tools_Event event, int held);
// Scrolls the slider by wheel steps and redraws it.
void Browse_Slider_Wheel(Sliders* slider, int32_t steps);

// The stored cursor in the window's logical units.
void Browse_Mouse_Pos(HWND window, int32_t* x, int32_t* y);
// The row under the logical height y of a list drawn in the frame with the scroll offset: row 0
// is the folder line, row k the k-th entry.
int32_t Browse_Row_Of(const Box& frame, float scroll, int32_t y);

// A rubber band from the press point to the cursor, drawn with XOR so that drawing the same
// outline again erases it.
struct Browse_Band {
  uint8_t active = 0;
  int32_t anchor_x = 0, anchor_y = 0;
  int32_t last[4] = {0, 0, 0, 0};  // the outline on the screen; all zero when none is
};
// Starts the band at the press point; nothing is drawn yet.
void Browse_Band_Start(Browse_Band* band, int32_t x, int32_t y);
// Redraws the band to the cursor, kept inside the frame's inner rectangle (left of its slider).
void Browse_Band_Follow(Browse_Band* band, const Box& frame);
// Draws an outline (x0, y0, x1, y1) with XOR on the locked context; the all-zero one is none.
void Browse_Band_Outline(const int32_t* outline);
