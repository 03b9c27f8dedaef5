// Quillon's LIST and INFO panes: the script list model (the "*.scp" files of the folder chosen
// in the tree, with a selected flag per entry and the anchors of the last range), the LIST
// pane's handlers over the shared script list drawing, and the INFO pane's handlers over the
// shared content viewer. Every handler but the two Adjust ones does nothing before its pane's
// first layout.
#pragma once
#include <cstdint>

#include "browse_win_script.h"
#include "win_user.h"

// Entry indexes of the two ends of the last range selected; -1 when there is none.
extern int32_t Browse_Script_Anchor_Low;
extern int32_t Browse_Script_Anchor_High;

// ---- script list model ----------------------------------------------------------------------
// Lists the scripts of the TREE pane's folder into Browse_Script_List (an empty list without a
// folder), sizes the slider for them in the list box and returns their count.
int32_t Browse_Script_Read_Dir(Box* list_box, Sliders* slider);
// Clears every entry's selected bit and both anchors (nothing with an empty list); with keep,
// the entries whose path it holds to keep stay selected.
void Browse_Script_Clear_Selection(bool (*keep)(const char* path) = nullptr);
// Changes the selection for rows a to b (in either order; row 0 is the folder line) by the Shift
// and Ctrl keys held now.
void Browse_Script_Select_Range(int16_t a, int16_t b);
// The same with the modifiers given (the keyboard is read by the call above).
void Browse_Script_Select_Range_Keys(int16_t a, int16_t b, int shift, int ctrl);

// ---- LIST pane ------------------------------------------------------------------------------
int Browse_Win_Script_Adjust(HWND pane, int16_t width, int16_t height);
// Lists the folder again and redraws the frame and slider when the slider came or went.
void Browse_Win_Script_Refresh(void);
void Browse_Win_Script_Paint(void);
void Browse_Win_Script_Wheel(int32_t steps);
// 1, or 2 on a release in the list box that changed the selection.
int Browse_Win_Script_Button(int pressed);

// ---- INFO pane ------------------------------------------------------------------------------
int Browse_Win_Content_Adjust(HWND pane, int16_t width, int16_t height);
void Browse_Win_Content_Paint(void);
void Browse_Win_Content_Wheel(int32_t steps);
int Browse_Win_Content_Button(int pressed);

// Forgets the list, the anchors and both layouts (tests).
void Browse_Script_Panes_Reset(void);
