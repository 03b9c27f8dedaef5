// The LIST pane (the rows of the current sort tree under the folder line, the sort selector and
// the band selection) and the INFO pane (the header of the first selected image as labelled
// text lines). Each pane's objects are process-wide; every handler does nothing before the
// pane's first layout.
#pragma once
#include <cstddef>
#include <cstdint>

#include "browser_setup.h"  // Browse_Anonymous, which Browser_Setup sets
#include "win_user.h"

struct Brin_Image;


// ---- LIST pane ------------------------------------------------------------------------------
// The current sort: the selector's selected index (0 by File, 1 by Name, 2 by ID, 3 by Date).
int16_t Browse_Sort_Index(void);
int Browse_Win_List_Adjust(HWND pane, int16_t width, int16_t height);
void Browse_Win_List_Refresh(void);
void Browse_Win_List_Draw(void);
void Browse_Win_List_Paint(void);
void Browse_Win_List_Wheel(int32_t steps);
void Browse_Win_List_Hover(void);
// 1, or 2 on a release that made a range selection.
int Browse_Win_List_Button(int pressed);

// The texts of one list row: the main text and the three further columns (empty when unused),
// with the colour of each further column.
struct Browse_Row_Texts {
  char main[512];
  char column[3][512];
  COLORREF column_colour[3];
};
// Fills the texts of a row of that node type, child count and record, as the list draws them;
// 0 for a type that shows nothing.
int Browse_List_Row_Texts(uint8_t type, int32_t children, Brin_Image* record, Browse_Row_Texts* out);
// The icon and texts of a node's row as the list draws them; NULL (texts not filled) for a node
// without a record or of a type that shows nothing.
struct Browse_Tree_Node;
const char* Browse_List_Node_Texts(const Browse_Tree_Node* node, Browse_Row_Texts* texts, int* shifted_left);
// The kind icon file of a row and whether it sits one unit left of the row's column; NULL for a
// type that shows no icon.
const char* Browse_List_Kind_Icon(uint8_t type, const Brin_Image* record, int* shifted_left);
// The shown form of a file name: whole up to 23 characters, else its first 8 characters, "..."
// and its last 12, cut on UTF-8 character boundaries; then the extension.
void Browse_List_File_Text(const char* name, const char* ext, char* out, size_t size);

// ---- INFO pane ------------------------------------------------------------------------------
int Browse_Win_Info_Adjust(HWND pane, int16_t width, int16_t height);
void Browse_Win_Info_Draw(void);
void Browse_Win_Info_Paint(void);
void Browse_Win_Info_Wheel(int32_t steps);
void Browse_Win_Info_Hover(void);
int Browse_Win_Info_Button(int pressed);

// One line of the INFO text: a section header (label NULL) or a label with its value (empty
// when the record does not have it).
struct Browse_Info_Line {
  const char* header;
  const char* label;
  char value[512];
  int16_t value_x;  // offset of the value from the label column
};
// The lines of the four sections for a record, in drawing order; the count written (at most
// capacity).
int Browse_Info_Lines(Brin_Image* record, Browse_Info_Line* lines, int capacity);
// The INFO pane's slider (tests).
class Sliders;
Sliders* Browse_Info_Slider(void);
