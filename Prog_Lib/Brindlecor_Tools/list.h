// A row or column of buttons inside a framed box, one of them the selected item, with a scroll
// bar when the items do not fit. The list lays its items out evenly (centred in a row, stacked
// from the top in a column), draws the selected one pressed and tells whether the mouse is on
// an item; the owner reads which one, stores it as selected and calls Adjust.
//
// Use: set rectangle, style (vertical bit for a column), name, font words, colour, border and
// item height; Set_Items; set the items' labels; Init on every resize; Draw. On a press, when
// Select(2) answers 1 and Read gives an index of 0 or more, store it and call Adjust.
#pragma once
#include <cstdint>

#include "tools.h"
#include "tools_sliders.h"

// The bits of the list's style that its items take over.
#define LIST_ITEM_STYLE_MASK 0xF107750u

class List : public Tools {
 public:
  List();
  ~List();

  // Grows or shrinks the items to `count` (item style 0: the list's style masked); 1, or 0
  // after a memory failure.
  int Set_Items(int32_t count, uint32_t item_style);
  void Init(HWND new_window);
  void Draw();
  // 1 when the mouse is on a shown item; event 4 probes the whole list.
  int32_t Select(Tools_Event event);
  // Index of the item under the mouse, or -1.
  int16_t Read();
  // Redraws the previously shown and the newly selected item.
  void Adjust();

  int16_t selected = 0;     // set by the owner
  int16_t item_height = 0;  // of a vertical list; magnitude used, 0: Tools_Bar_Height
  Button** Item = nullptr;  // owned, ended by a null pointer
  int16_t shown = 0;        // the index last drawn pressed
  int16_t count = 0;
  int16_t first_x = 0, first_y = 0;  // item i sits at first + i x step
  int16_t step_x = 0, step_y = 0;
  Box frame;
  Sliders slider;  // present when its width is non-zero
  int16_t text_height = 0;  // of the name's font; 0 without a name

 private:
  struct Area {
    int left, right, bottom, top;
  };
  int16_t B() const;
  bool Valid(int index) const;
  void Free_Items();
  // Moves item i to its slot.
  void Place(int i);
  // The rectangle that items must lie wholly inside; `inner` is one unit larger to the right
  // and the top than what Select uses.
  Area Items_Area(int inner) const;
  void Clear_Slider();
  void Lay_Out_Vertical(int x0, int y0, int width, int height, int16_t* iw, int16_t* ih);
  void Lay_Out_Horizontal(int x0, int y0, int width, int height, int16_t* iw, int16_t* ih);
  int Widest_Label();
  void Draw_Items();
};
