/*
 * Lays out, scrolls and hit-tests a set of buttons held in a null-terminated array. Init picks one
 * of two layouts: cells stretched to share the space, or cells of a set size with a slider. Both
 * reduce to a first position and a step, from which Place derives an item's place, so scrolling
 * changes just the first position. Draw_Items records which items fit wholly in view, and Adjust
 * and Select rely on that record. The owner writes selected, while shown remembers what was last
 * drawn pressed, so Adjust can tell what changed.
 */
#include "list.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "utility_message.h"

namespace {

bool Empty(const Tools& t)
{
  return t.w <= 0 || t.h <= 0;
}

bool Wholly_Inside(const Button& item, int left, int right, int bottom, int top)
{
  return item.x >= left && item.x + item.w <= right && item.y >= bottom && item.y + item.h <= top;
}

}  // namespace

List::List() = default;

List::~List()
{
  Free_Items();
}

// The sign of border is dropped here, so -3 gives 3, and 0 falls back to Tools_Border.
int16_t List::B() const
{
  return border ? (int16_t)std::abs((int)border) : Tools_Border;
}

// Guards indexes such as selected, which the owner may set to -1 or leave beyond a shrunken list.
bool List::Valid(int index) const
{
  return index >= 0 && index < count && Item && Item[index];
}

// Walks to the null terminator rather than to count, so it also clears an array whose count is out
// of step. The buttons come from new and the array from realloc, hence delete and free.
void List::Free_Items()
{
  if (Item)
    for (int i = 0; Item[i]; i++)
      delete Item[i];
  free(Item);
  Item = nullptr;
  count = 0;
}

int List::Set_Items(int32_t wanted, uint32_t item_style)
{
  if (item_style == 0)
    item_style = style & LIST_ITEM_STYLE_MASK;
  // The count field is 16 bits wide; a count below 0 asks for no items.
  const int n = std::clamp<int32_t>(wanted, 0, INT16_MAX);
  int current = 0;
  while (Item && Item[current])
    current++;
  // With the number unchanged the items stay as they are, and item_style is not applied to them.
  if (Item && current == n) {
    count = (int16_t)n;
    return 1;
  }
  // Deleting from the end and clearing each slot keeps the array terminated, so Free_Items still
  // works if the realloc below fails.
  for (int i = current - 1; i >= n; i--) {
    delete Item[i];
    Item[i] = nullptr;
  }
  // One slot more than n holds the terminator; for n = 0 the array is that slot alone.
  Button** grown = (Button**)realloc(Item, ((size_t)n + 1) * sizeof(Button*));
  if (!grown) {
    BRIN_REALLOC_ERROR(Main_Hwnd, "this->Item", (size_t)n + 1, sizeof(Button*));
    // A failed realloc leaves the old block allocated, so it is released here with its items.
    Free_Items();
    return 0;
  }
  Item = grown;
  for (int i = current; i < n; i++) {
    Button* item = new (std::nothrow) Button;
    if (!item) {
      // The items made so far stay, ended by the terminator.
      BRIN_NEW_ERROR(Main_Hwnd);
      Item[i] = nullptr;
      count = (int16_t)i;
      return 0;
    }
    item->style = item_style | TOOLS_NO_OUTLINE;
    item->clip_x = clip_x;
    item->clip_y = clip_y;
    item->clip_w = clip_w;
    item->clip_h = clip_h;
    Item[i] = item;
  }
  Item[n] = nullptr;
  count = (int16_t)n;
  return 1;
}

// The sum is formed in int and then narrowed, since a long list can reach past 16 bits: 2000 items
// at a step of -25 run 50000 units down.
void List::Place(int i)
{
  Item[i]->x = Tools_Clamp16(first_x + i * step_x);
  Item[i]->y = Tools_Clamp16(first_y + i * step_y);
}

List::Area List::Items_Area(int inner) const
{
  const int b = B();
  Area a{x + b + 2, x + w - b - 2 + inner, y + b + 2, y + h - b - 2 - text_height + inner};
  // A non-zero slider width means the slider is present, so the items give up a strip at the left
  // of a column or the bottom of a row.
  if (slider.w) {
    if (style & TOOLS_VERTICAL)
      a.left += Tools_Slider_Width + b + 2;
    else
      a.bottom += Tools_Slider_Width + b + 2;
  }
  return a;
}

void List::Clear_Slider()
{
  slider.x = slider.y = slider.w = slider.h = 0;
  slider.style = 0;
  // Value 0 makes the next scrolling layout start at the first item.
  slider.value = slider.first_end = slider.last_end = slider.step = 0;
  slider.thumb_half = slider.arrow_size = slider.table_count = 0;
  slider.hover_state = slider.drag = 0;
}

int List::Widest_Label()
{
  // An unlabelled first item stands for the whole list, which then gets a fixed width of 12.
  // Item[0] must exist; Init returns before this for an empty list.
  if (!Item[0]->name)
    return 12;
  int widest = 0;
  Lock();
  for (int i = 0; Item[i]; i++)
    widest = std::max<int>(widest, Draw_Text_Width(font, Item[i]->name));
  Unlock();
  return widest;
}

void List::Lay_Out_Vertical(int x0, int y0, int width, int height, int16_t* iw, int16_t* ih)
{
  const int b = B();
  const int A = height - 2 * b - 4 - text_height;
  const int per = A / count;
  const int IH = item_height ? std::abs((int)item_height) : Tools_Bar_Height;
  // The space is shared out when a share exceeds the item height. With height 200, border 2, text
  // 20 and 5 items, A is 172 and per 34, so items are 33 high with a gap of 1.
  if (per > IH) {
    *iw = Tools_Clamp16(width - 2 * b - 4);
    *ih = Tools_Clamp16(per - 1);
    step_x = 0;
    step_y = Tools_Clamp16(-per);
    first_x = Tools_Clamp16(x0 + b + 2);
    first_y = Tools_Clamp16(y0 + height - b - 2 - (per - 1) - text_height);
    Clear_Slider();
    return;
  }
  *iw = Tools_Clamp16(width - 3 * b - 22);
  *ih = (int16_t)IH;
  step_x = 0;
  step_y = Tools_Clamp16(-(IH + 1));
  first_x = Tools_Clamp16(x0 + 2 * b + 20);
  first_y = Tools_Clamp16(y0 + height - IH - b - 2 - text_height);
  slider.style = style | TOOLS_DESCENDING;
  slider.border = 1;
  slider.x = Tools_Clamp16(x0 + b + 2);
  slider.y = Tools_Clamp16(y0 + b + 2);
  slider.w = Tools_Slider_Width;
  slider.h = Tools_Clamp16(A);
  const float total = (float)count * (float)(IH + 1);
  // The slider value is the y of item 0. For 10 items of height 20 in the same box, first_y is 156
  // above y0 and total 210, so it runs from 156 to 199, where the last item sits at 10, just above
  // the lower edge.
  slider.first_end = (float)first_y + total - (float)A + 5;
  slider.last_end = first_y;
  slider.step = (float)(IH + 1);
  slider.Set_Thumb((float)A, total);
  // A position other than 0 is kept, so a repeated Init does not jump back to the first item.
  if (slider.value == 0)
    slider.value = first_y;
}

void List::Lay_Out_Horizontal(int x0, int y0, int width, int height, int16_t* iw, int16_t* ih)
{
  const int b = B();
  const int A = width - 2 * b - 4;
  const int per = A / count;
  const int M = Widest_Label() + 4 * b;
  // A row is shared out when the widest label and its margins fit. With width 308, border 2 and 4
  // items, per is 75; a label of 50 needs 58, so items are 74 wide.
  if (per - 1 >= M) {
    *iw = Tools_Clamp16(per - 1);
    *ih = Tools_Clamp16(height - 2 * b - 5 - text_height);
    step_x = Tools_Clamp16(per);
    step_y = 0;
    first_x = Tools_Clamp16(x0 + (width - count * per) / 2);
    first_y = Tools_Clamp16(y0 + b + 2);
    Clear_Slider();
    return;
  }
  const int cell = M + 6;
  // Cells widen so that a whole number fills the view: A = 300 and cell = 64 give 4 items of 74.
  // The first case also avoids dividing by zero when A is below one cell.
  const int item_w = A <= cell ? A : A / (A / cell) - 1;
  *iw = Tools_Clamp16(item_w);
  *ih = Tools_Clamp16(height - 3 * b - 22 - text_height);
  step_x = Tools_Clamp16(item_w + 1);
  step_y = 0;
  first_x = Tools_Clamp16(x0 + 2 * b);
  first_y = Tools_Clamp16(y0 + 2 * b + 20);
  slider.style = style | TOOLS_DESCENDING;
  slider.border = 1;
  slider.x = Tools_Clamp16(x0 + b + 2);
  slider.y = Tools_Clamp16(y0 + b + 2);
  slider.w = Tools_Clamp16(A);
  slider.h = Tools_Slider_Width;
  const float total = (float)count * (float)step_x;
  slider.first_end = first_x;
  // Scrolling right moves item 0 left, so this end is the lower one: 10 items at step 75 in A =
  // 300 end 455 below first_x.
  slider.last_end = (float)first_x - total + (float)A - 5;
  slider.step = step_x;
  slider.Set_Thumb((float)A, total);
  if (slider.value == 0)
    slider.value = first_x;
}

void List::Init(HWND new_window)
{
  if (!Init_Region_Font(new_window))
    return;
  shown = selected;
  // All-zero components count as unset, so black cannot be chosen as the face.
  if (colour.R == 0 && colour.G == 0 && colour.B == 0)
    colour = TOOLS_DEFAULT_FACE;
  // Measured before the layouts, which subtract it from the height for the name's line.
  text_height = 0;
  if (name) {
    Lock();
    text_height = Tools_Clamp16(Draw_Text_Height(font));
    Unlock();
  }

  frame.name = name;  // borrowed: the frame never owns it
  frame.x = x;
  frame.y = y;
  frame.w = w;
  frame.h = h;
  frame.colour = colour;
  frame.font_face = font_face;
  frame.font_weight = font_weight;
  frame.font_size = font_size;
  frame.border = border;
  frame.clip_x = clip_x;
  frame.clip_y = clip_y;
  frame.clip_w = clip_w;
  frame.clip_h = clip_h;
  frame.style = (style & (TOOLS_HIDDEN | TOOLS_FLAT | TOOLS_OUTLINED)) | TOOLS_INACTIVE | TOOLS_OWN_IMAGES;
  frame.Init(window);

  int n = 0;
  while (Item && Item[n])
    n++;
  // Recounted from the array before the layouts, which divide by count; an empty list leaves below
  // without a slider.
  count = (int16_t)n;
  slider.w = 0;
  if (n == 0)
    return;

  const bool inset = (style & TOOLS_INSET) != 0;
  const int x0 = inset ? x + 5 : x, y0 = inset ? y + 5 : y;
  const int width = inset ? w - 11 : w, height = inset ? h - 11 : h;
  int16_t iw = 0, ih = 0;
  if (style & TOOLS_VERTICAL)
    Lay_Out_Vertical(x0, y0, width, height, &iw, &ih);
  else
    Lay_Out_Horizontal(x0, y0, width, height, &iw, &ih);

  for (int i = 0; i < n; i++) {
    Button& item = *Item[i];
    item.style |= TOOLS_NO_OUTLINE;
    if (style & TOOLS_FLAT)
      item.style |= style & LIST_ITEM_STYLE_MASK;
    // Kept in line with selected here, before the items are initialised.
    item.pressed = i == selected ? 1 : 0;
    item.w = iw;
    item.h = ih;
    item.border = border;
    item.font_face = font_face;
    item.font_weight = font_weight;
    item.font_slant = font_slant;
    item.font_size = font_size;
    item.clip_x = clip_x;
    item.clip_y = clip_y;
    item.clip_w = clip_w;
    item.clip_h = clip_h;
    Place(i);
    item.Init(window);
  }
  if (slider.w) {
    slider.colour = colour;
    slider.clip_x = clip_x;
    slider.clip_y = clip_y;
    slider.clip_w = clip_w;
    slider.clip_h = clip_h;
    slider.Init(window);
  }
  w_made = w;
  h_made = h;
}

void List::Draw_Items()
{
  if (Empty(*this))
    return;
  const Area a = Items_Area(1);
  Lock();
  if (frame.normal_face) {
    // The owner's face behind the items, cut to the inner rectangle.
    Tools_Clip_Within(*this, a.left, a.bottom, a.right, a.top);
    draw_image(frame.normal_face, x, y, 0, 0, w, h, w, h, 0);
    Unlock();
  } else {
    Unlock();
    Fill(0, (int16_t)a.left, (int16_t)a.right, (int16_t)a.bottom, (int16_t)a.top);
  }
  if (slider.w) {
    // The slider holds the first position on the scrolling axis, and a non-zero step_x marks a
    // row.
    const int16_t first = Tools_Clamp16((int)slider.value);
    (step_x ? first_x : first_y) = first;
  }
  if (style & TOOLS_OUTLINED)
    return;
  for (int i = 0; i < count && Item[i]; i++) {
    Button& item = *Item[i];
    Place(i);
    // An item cut by the edge is left out entirely; Adjust and Select read this flag later.
    item.shown_in_list = Wholly_Inside(item, a.left, a.right, a.bottom, a.top) ? 1 : 0;
    if (item.shown_in_list) {
      // Place may have moved the item since its last Init, so it is set up again before drawing.
      item.Init(window);
      item.Draw();
    }
  }
}

void List::Draw()
{
  Init_First("List::Draw");
  if (Empty(*this))
    return;
  shown = selected;
  frame.name = name;  // the owner may have renamed the list since Init
  frame.Draw();
  if (style & TOOLS_HIDDEN)
    return;
  if (slider.w)
    slider.Draw();
  // Every item is released first, because selected may have changed without Adjust being called.
  for (int i = 0; i < count && Item[i]; i++)
    Item[i]->pressed = 0;
  if (Valid(selected))
    Item[selected]->pressed = 1;
  shown = selected;
  Draw_Items();
}

// Moves the pressed look from shown to selected and redraws those two items alone. The flags
// change even for a hidden list or an item out of view, so a later Draw_Items shows them
// correctly.
void List::Adjust()
{
  Init_First("List::Adjust");
  if (Empty(*this) || selected == shown || (style & TOOLS_INACTIVE))
    return;
  const int old = shown;
  if (Valid(old))
    Item[old]->pressed = 0;
  if (Valid(selected))
    Item[selected]->pressed = 1;
  shown = selected;
  if (style & TOOLS_HIDDEN)
    return;
  for (int i : {old, (int)selected})
    if (Valid(i) && Item[i]->shown_in_list) {
      Place(i);
      Item[i]->Adjust();
    }
}

// Tests positions without regard to shown_in_list, so the owner asks Select first whether a shown
// item was hit. Shared-out cells do not overlap: with step 75 and width 74, item 0 ends at 74 and
// item 1 starts at 75.
int16_t List::Read()
{
  Init_First("List::Read");
  if (Empty(*this) || (style & TOOLS_INACTIVE))
    return -1;
  const POINT p = Tools_Mouse_Point(*this);
  if (!PtInRect(&hit, p))
    return -1;
  for (int i = 0; i < count && Item[i]; i++) {
    Button& item = *Item[i];
    if (item.style & TOOLS_INACTIVE)
      continue;
    Place(i);
    // Edges included.
    if (p.x >= item.x && p.x <= item.x + item.w && p.y >= item.y && p.y <= item.y + item.h)
      return (int16_t)i;
  }
  return -1;
}

int32_t List::Select(Tools_Event event)
{
  Init_First("List::Select");
  event &= 0x0F;
  if (Empty(*this) || (style & TOOLS_INACTIVE))
    return 0;
  const POINT p = Tools_Mouse_Point(*this);
  const bool inside = PtInRect(&hit, p) != 0;
  if (event == TOOLS_EVENT_PROBE)
    return inside ? 1 : 0;
  const Area a = Items_Area(0);
  // The slider is asked first and ends the call with 0, so the owner does not take a scroll for a
  // choice of item.
  if (slider.w && slider.Select(event)) {
    if (Tools_Mouse_Down(4) || Tools_Mouse_Down(2) || Tools_Mouse_Down(1)) {
      slider.value = slider.Read();
      slider.Adjust();
      const int16_t first = Tools_Clamp16((int)slider.value);
      // Dragging within the same whole unit moves no item, so the redraw is skipped.
      if (first != (step_x ? first_x : first_y))
        Draw_Items();
    }
    return 0;
  }
  int32_t result = 0;
  for (int i = 0; i < count && Item[i]; i++) {
    Button& item = *Item[i];
    // State 2 marks an item with nothing left to reset, which spares work while the mouse is
    // elsewhere.
    if (!inside && item.hover_state == 2)
      continue;
    Place(i);
    const bool in_area = Wholly_Inside(item, a.left, a.right, a.bottom, a.top);
    if (!inside) {
      if (in_area)
        item.Select(event);  // shows its normal face
      else
        item.hover_state = 2;
    } else if (in_area && item.shown_in_list && item.Select(event)) {
      result = 1;
    }
  }
  return result;
}
