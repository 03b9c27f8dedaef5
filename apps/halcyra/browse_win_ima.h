// The IMAGE pane: the thumbnail of the first selected image, scaled down by nearest neighbour
// into a buffer that is the face of the pane's box.
#pragma once
#include <cstdint>

#include "win_user.h"

struct Brin_Image;
class Box;

// 1, or 0 when the thumbnail buffer could not be allocated.
int Browse_Win_Ima_Adjust(HWND pane, int16_t width, int16_t height);
// Builds the thumbnail of the first selected image (only when it is not the one shown) and
// draws the box.
void Browse_Win_Ima_Read(void);
void Browse_Win_Ima_Paint(void);
void Browse_Win_Ima_Hover(void);
int Browse_Win_Ima_Button(int pressed);

// The thumbnail byte of a grey value: its place between min and max on 0..255, values outside
// the range (padding) clamped to the ends.
uint8_t Browse_Ima_Grey(int32_t value, int32_t min, int32_t max);
// Fills a w x h buffer of 32-bit pixels (first row on top) from the first slice and frame of
// the record, starting at column and row `inset`, grey turned over for MONOCHROME1; the
// record's pixels are read, not freed.
void Browse_Ima_Fill(const Brin_Image* record, uint8_t* buffer, int32_t w, int32_t h, int32_t inset);
// The pane's box and buffer (tests).
Box* Browse_Ima_Box(void);
const uint8_t* Browse_Ima_Buffer(void);
