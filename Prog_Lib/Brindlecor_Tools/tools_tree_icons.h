// Small pictures drawn with lines and fills on the locked device context: the four connector
// cells of a folder tree row and the closed and open folders. The caller has called Draw_Begin
// and clipped as it needs; each picture leaves the last colour it used in Draw_Context.
#pragma once
#include <cstdint>

class Tools;

// Cells have their bottom-left corner at (x0, y0) and their right and top edges at x1 and y1;
// the node's connector point is (x0 + 7, y0 + 4). continues is 1 when the node is not the last
// child of its parent. The widget is not used.
void Icon_Draw_Tree_Leaf(Tools* widget, uint8_t continues, int16_t x0, int16_t x1, int16_t y0, int16_t y1);
void Icon_Draw_Tree_Unreadable(Tools* widget, uint8_t continues, int16_t x0, int16_t x1, int16_t y0, int16_t y1);
void Icon_Draw_Tree_Expanded(Tools* widget, uint8_t continues, int16_t x0, int16_t x1, int16_t y0, int16_t y1);
void Icon_Draw_Tree_Collapsed(Tools* widget, uint8_t continues, int16_t x0, int16_t x1, int16_t y0, int16_t y1);
// Folders of about 15 by 13 units with their bottom-left corner at (x, y); the open folder's
// front flap reaches two units left of x.
void Icon_Draw_Folder_Closed(Tools* widget, int16_t x, int16_t y);
void Icon_Draw_Folder_Open(Tools* widget, int16_t x, int16_t y);
