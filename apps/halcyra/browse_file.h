// The visible list of the LIST pane: the rows of the current sort tree reachable through
// expanded nodes, in depth-first order, with the expand and collapse of rows and the selection
// that lives in the File entries.
#pragma once
#include <cstdint>

#include "browse_file_tree.h"

class Box;
class Sliders;

// One visible row.
struct Browse_List_Entry {
  uint8_t level;     // depth below the root (1 for the root's children)
  uint8_t selected;  // 1 when the node's file or any file below it is selected
  Browse_Tree_Node* node;  // not owned
};

// The rows (count + 1 entries, the last all zero) and their count; NULL and 0 at start. The
// count outlives a freed array: users check the pointer first.
extern Browse_List_Entry* Browse_List;
extern int32_t Browse_List_Count;
// Entry indexes of the last range selection, -1 when there is none.
extern int32_t Browse_List_Anchor_Low;
extern int32_t Browse_List_Anchor_High;

// Height of one row of the LIST pane, in pixels.
constexpr int32_t BROWSE_LIST_ROW_HEIGHT = 20;

// Draws the list in its box under the folder line (the LIST pane's).
void Browse_List_Draw(Box* list_box, const char* path, Sliders* slider);

// Sizes the slider for n rows under the folder line in the list box: shown when the rows do not
// fit inside the box's borders, else hidden at value 0. The script list sizes its slider so too.
void Browse_List_Size_Slider(const Box& list_box, Sliders* slider, int32_t n);
// Rebuilds the rows for the sort tree and sizes the slider for them; the row count, or 0.
int32_t Browse_List_Build(Box* list_box, Sliders* slider, int sort);
// Depth-first walk below node: writes the rows into target when one is given, and returns the
// running row count (level 0 restarts it and adds no row).
int32_t Browse_List_Fill(int16_t level, Browse_Tree_Node* node, Browse_List_Entry* target);
// Frees the rows and clears the pointer; the count is left.
void Browse_List_Free(void);
// Expands or collapses the node of row (1-based) when column is its expander column, then
// rebuilds and redraws; 1 when the row exists and the column is its expander, else 0.
int Browse_List_Toggle(Box* list_box, int32_t row, int32_t column, const char* path, Sliders* slider, int sort);
// What a range selection does to a list's entries (indexes from 0, lo <= hi).
struct Browse_Range_Steps {
  void (*set)(int32_t lo, int32_t hi);
  void (*toggle)(int32_t lo, int32_t hi);
  void (*clear_all)(void);
};
// The range selection both browser lists make, for rows a to b in either order (row 0 is the
// folder line, row k entry k - 1) of a list of count entries: Shift extends the selection from
// the far end of the last range (*low .. *high, -1 when there is none) to the new one, else Ctrl
// toggles the range, else the range alone is selected; the anchors then hold the range, cut to
// the list. 0, with nothing changed, when no entry lies in the rows.
int Browse_Select_Range(int32_t a, int32_t b, int32_t count, int shift, int ctrl, int32_t* low, int32_t* high,
                        const Browse_Range_Steps& steps);
// Selects rows a to b (1-based) by the Shift and Ctrl keys held now.
void Browse_List_Select_Range(int32_t a, int32_t b);
// The same with the modifiers given (the keyboard is read by the call above).
void Browse_List_Select_Range_Keys(int32_t a, int32_t b, int shift, int ctrl);
// Deselects everything and forgets the anchors (nothing without rows); with keep, the files
// whose path it holds to keep stay selected.
void Browse_List_Clear_Selection(bool (*keep)(const char* path) = nullptr);
// The first selected image below the first row holding a selection, or NULL: the image the
// INFO and IMAGE panes show.
Brin_Image* Browse_List_Selected_Image(void);

// Selection of subtrees.
Brin_Image* Browse_Tree_First_Selected(const Browse_Tree_Node* node);
// 0 no file (or no children), 1 none selected, 2 all, 3 some.
int Browse_Tree_Select_State(const Browse_Tree_Node* node);
void Browse_Tree_Set_Selected(uint8_t value, Browse_Tree_Node* node);
int Browse_Tree_Is_Selected(const Browse_Tree_Node* node);

// Slider style words of the list: a vertical, descending drag bar, and the same hidden.
#define BROWSE_LIST_SLIDER_SHOWN 0xC000004u
#define BROWSE_LIST_SLIDER_HIDDEN 0xC000027u
