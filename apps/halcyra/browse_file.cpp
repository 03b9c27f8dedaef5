// The visible list, expanding and collapsing rows, and the selection over the File entries.
#include "browse_file.h"

#include <algorithm>
#include <cstdlib>

#include "tools.h"
#include "tools_input.h"
#include "tools_sliders.h"
#include "utility_message.h"

Browse_List_Entry* Browse_List = nullptr;
int32_t Browse_List_Count = 0;
int32_t Browse_List_Anchor_Low = -1;
int32_t Browse_List_Anchor_High = -1;

void Browse_List_Size_Slider(const Box& list_box, Sliders* slider, int32_t n)
{
  // The folder line counts as a row, so 10 entries need 20 * 11 = 220 pixels; 64-bit arithmetic
  // keeps a long list from overflowing.
  int64_t total = int64_t(BROWSE_LIST_ROW_HEIGHT) * (int64_t(n) + 1);
  if (total > list_box.h - (2 * Tools_Border + 6)) {
    slider->style = BROWSE_LIST_SLIDER_SHOWN;
    slider->first_end = float(total + 6 * Tools_Border - list_box.h);
    slider->Set_Thumb(float(slider->h), float(total));
  } else {
    slider->style = BROWSE_LIST_SLIDER_HIDDEN;
    slider->value = 0;
  }
}

namespace {

int32_t Fill_Count = 0;  // the running row count of Browse_List_Fill

bool Is_Image(const Browse_Tree_Node* node) { return node->type == BROWSE_NODE_IMAGE; }

// One row and its subtree take the selected value given.
void Set_Row(Browse_List_Entry& row, uint8_t value)
{
  row.selected = value;
  if (Is_Image(row.node))
    row.node->entry->selected = value;
  Browse_Tree_Set_Selected(value, row.node);
}

// Visits only the visible rows, yet reaches the files under collapsed ones: the root's children
// are rows, and Set_Row passes the value down whether a node is expanded or not.
void Deselect_All(void)
{
  for (int32_t i = 0; i < Browse_List_Count; i++)
    Set_Row(Browse_List[i], 0);
}

void Select_Rows(int32_t from, int32_t to)
{
  for (int32_t i = std::max(from, 0); i <= std::min(to, Browse_List_Count - 1); i++)
    Set_Row(Browse_List[i], 1);
}

// Runs bottom-up so that a group, listed above its images, is applied last and wins. With a group
// flagged 1 over images flagged 1 and 0, the images become 0 and 1, then the group turns 0 and
// clears both; top-down, the second image would end selected.
void Toggle_Rows(int32_t lo, int32_t hi)
{
  for (int32_t i = hi; i >= lo; i--)
    Set_Row(Browse_List[i], uint8_t(1 - Browse_List[i].selected));
}

// The File entries hold the selection and the row flags are derived from them, so this must follow
// a change to the entries; Set_Row updates one row's flag and leaves those of its parent and child
// rows stale.
void Refresh_Row_Flags(void)
{
  for (int32_t i = 0; i < Browse_List_Count; i++)
    Browse_List[i].selected = uint8_t(Browse_Tree_Is_Selected(Browse_List[i].node));
}

bool Has_File(const Browse_Tree_Node* node) { return node != nullptr && node->entry != nullptr; }

}  // namespace

// A build walks twice: without a target for the count, then to write that many rows. Fill_Count is
// shared by the whole recursion, so a walk must begin at level 0. An expanded root with two
// groups, one open over three collapsed runs, gives 2 + 3 = 5.
int32_t Browse_List_Fill(int16_t level, Browse_Tree_Node* node, Browse_List_Entry* target)
{
  if (level == 0) {
    Fill_Count = 0;
  } else {
    if (target != nullptr) {
      target[Fill_Count].level = uint8_t(level);
      target[Fill_Count].node = node;
    }
    Fill_Count++;
  }
  if (node->child != nullptr && (node->flags & BROWSE_NODE_EXPANDED))
    for (int32_t i = 0; i < node->nb; i++)
      Browse_List_Fill(int16_t(level + 1), &node->child[i], target);
  return Fill_Count;
}

int32_t Browse_List_Build(Box* list_box, Sliders* slider, int sort)
{
  Browse_List_Count = 0;
  Browse_Tree_Node* root = Browse_File_Tree_Get(sort);
  if (root == nullptr)
    return 0;
  int32_t n = Browse_List_Fill(0, root, nullptr);
  free(Browse_List);
  Browse_List = static_cast<Browse_List_Entry*>(calloc(size_t(n) + 1, sizeof(Browse_List_Entry)));
  if (Browse_List == nullptr) {
    BRIN_CALLOC_ERROR(Main_Hwnd, "List", size_t(n) + 1, sizeof(Browse_List_Entry));
    return 0;
  }
  Browse_List_Fill(0, root, Browse_List);
  Browse_List_Count = n;
  Refresh_Row_Flags();
  Browse_List_Size_Slider(*list_box, slider, n);
  slider->Init(list_box->window);
  slider->Draw();
  return n;
}

void Browse_List_Free(void)
{
  free(Browse_List);
  Browse_List = nullptr;
}

int Browse_List_Toggle(Box* list_box, int32_t row, int32_t column, const char* path, Sliders* slider, int sort)
{
  if (Browse_List == nullptr || row < 1 || row > Browse_List_Count)
    return 0;
  Browse_List_Entry& entry = Browse_List[row - 1];
  if (column != entry.level - 1)
    return 0;
  // Taken out of the row before the rebuild frees the array that entry refers to; the node belongs
  // to the tree and stays valid.
  Browse_Tree_Node* node = entry.node;
  if (node->flags & (BROWSE_NODE_COLLAPSED | BROWSE_NODE_EXPANDED)) {
    node->flags ^= BROWSE_NODE_COLLAPSED | BROWSE_NODE_EXPANDED;
    Browse_List_Build(list_box, slider, sort);
    Browse_List_Draw(list_box, path, slider);
  }
  return 1;
}

void Browse_List_Select_Range(int32_t a, int32_t b)
{
  Browse_List_Select_Range_Keys(a, b, Tools_Key_Down(16), Tools_Key_Down(17));
}

int Browse_Select_Range(int32_t a, int32_t b, int32_t count, int shift, int ctrl, int32_t* low, int32_t* high,
                        const Browse_Range_Steps& steps)
{
  // Rows become indexes from 0: rows 5 and 0 of a 3-entry list give -1 to 4, cut to 0 to 2 below.
  int32_t lo = std::min(a, b) - 1;
  int32_t hi = std::max(a, b) - 1;
  if (hi < 0 || lo >= count)
    return 0;
  lo = std::max(lo, 0);
  hi = std::min(hi, count - 1);

  // With anchors 2 and 4, Shift on entry 6 selects 2 to 6 and leaves both anchors at 6. A Shift
  // range inside the anchors changes no entry and only moves the anchors.
  if (shift) {
    if (*low < 0) {
      steps.toggle(lo, hi);
    } else if (lo < *low) {
      steps.clear_all();
      steps.set(lo, *high);
    } else if (hi > *high) {
      steps.clear_all();
      steps.set(*low, hi);
    }
  } else if (ctrl) {
    steps.toggle(lo, hi);
  } else {
    steps.clear_all();
    steps.set(lo, hi);
  }
  *low = lo;
  *high = hi;
  return 1;
}

void Browse_List_Select_Range_Keys(int32_t a, int32_t b, int shift, int ctrl)
{
  static const Browse_Range_Steps steps = {Select_Rows, Toggle_Rows, Deselect_All};
  if (Browse_List != nullptr &&
      Browse_Select_Range(a, b, Browse_List_Count, shift, ctrl, &Browse_List_Anchor_Low, &Browse_List_Anchor_High, steps))
    Refresh_Row_Flags();
}

void Browse_List_Clear_Selection(bool (*keep)(const char* path))
{
  if (Browse_List == nullptr)
    return;
  Browse_List_Anchor_Low = -1;
  Browse_List_Anchor_High = -1;
  Browse_File_Clear_Selection(keep);
  Refresh_Row_Flags();
}

Brin_Image* Browse_List_Selected_Image(void)
{
  if (Browse_List == nullptr)
    return nullptr;
  // An image row would yield NULL here, having no children, but its parent rows stand before it
  // and are flagged with it, so the search stops at a parent.
  for (int32_t i = 0; i < Browse_List_Count; i++)
    if (Browse_List[i].selected)
      return Browse_Tree_First_Selected(Browse_List[i].node);
  return nullptr;
}

void Browse_Tree_Set_Selected(uint8_t value, Browse_Tree_Node* node)
{
  if (node == nullptr || node->child == nullptr)
    return;
  for (int32_t i = 0; i < node->nb; i++) {
    Browse_Tree_Node* child = &node->child[i];
    if (Is_Image(child))
      child->entry->selected = value;
    Browse_Tree_Set_Selected(value, child);
  }
}

int Browse_Tree_Is_Selected(const Browse_Tree_Node* node)
{
  if (!Has_File(node))
    return 0;
  // A group's entry is that of its first file, so this test can settle the answer without
  // descending.
  if (node->entry->selected)
    return 1;
  if (node->child != nullptr)
    for (int32_t i = 0; i < node->nb; i++)
      if (Browse_Tree_Is_Selected(&node->child[i]))
        return 1;
  return 0;
}

int Browse_Tree_Select_State(const Browse_Tree_Node* node)
{
  if (!Has_File(node))
    return 0;
  if (node->child == nullptr)
    return node->entry->selected ? 2 : 1;
  // Bits collect what is found below: 1 for an unselected image, 2 for a selected one, so one of
  // each gives 1 | 2 = 3.
  int state = 0;
  for (int32_t i = 0; i < node->nb; i++) {
    const Browse_Tree_Node* child = &node->child[i];
    if (Is_Image(child))
      state |= child->entry->selected ? 2 : 1;
    else
      state |= Browse_Tree_Select_State(child);
  }
  return state;
}

Brin_Image* Browse_Tree_First_Selected(const Browse_Tree_Node* node)
{
  if (node == nullptr || node->child == nullptr)
    return nullptr;
  // Searches depth-first in tree order, through collapsed nodes too; node itself is not tested, so
  // an image passed in gives NULL.
  for (int32_t i = 0; i < node->nb; i++) {
    const Browse_Tree_Node* child = &node->child[i];
    if (Is_Image(child) && child->entry->selected)
      return child->entry->header;
    if (!Is_Image(child))
      if (Brin_Image* found = Browse_Tree_First_Selected(child))
        return found;
  }
  return nullptr;
}
