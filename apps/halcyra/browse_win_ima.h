// The IMAGE pane: the thumbnail of the first selected image, scaled down by nearest neighbour
// into a buffer that is the face of the pane's box.
#pragma once
#include <cstdint>

#include "browse_road.h"  // the thumbnail step the pane shows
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

// The pane's box and buffer (tests).
Box* Browse_Ima_Box(void);
const uint8_t* Browse_Ima_Buffer(void);
