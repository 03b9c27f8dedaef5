// Quillon's LIST and INFO panes and the script list model under them.
#include "w_script_panes.h"

#include <algorithm>

#include "browse_file.h"
#include "browser_tree.h"
#include "draw.h"
#include "tools_input.h"
#include "utility_message.h"

int32_t Browse_Script_Anchor_Low = -1;
int32_t Browse_Script_Anchor_High = -1;

namespace {

constexpr int16_t B = Tools_Border;
constexpr int16_t M = Tools_Margin;
constexpr int16_t S = Tools_Slider_Width;
constexpr int16_t VK_SHIFT_KEY = 0x10;
constexpr int16_t VK_CONTROL_KEY = 0x11;
// The viewer's slider is laid out for a text this high until a script is shown.
constexpr int32_t CONTENT_FIRST_TEXT = 756;

// ---- selection steps ------------------------------------------------------------------------
// Hidden scripts are never selected. The anchors may stem from a longer list of another
// folder: every range is kept inside this list.
void Set_Range(int32_t from, int32_t to)
{
  for (int32_t i = std::max(from, 0); i <= std::min(to, Browse_Script_Count - 1); i++)
    if ((Browse_Script_List[i].flags & DIRECTORY_ENTRY_HIDDEN) == 0)
      Browse_Script_List[i].flags |= BROWSE_SCRIPT_SELECTED;
}

void Toggle_Range(int32_t from, int32_t to)
{
  for (int32_t i = std::max(from, 0); i <= std::min(to, Browse_Script_Count - 1); i++)
    if ((Browse_Script_List[i].flags & DIRECTORY_ENTRY_HIDDEN) == 0)
      Browse_Script_List[i].flags ^= BROWSE_SCRIPT_SELECTED;
}

// Clears the selected bit of every entry but those whose path keep (when given) holds to keep.
void Clear_Unkept(bool (*keep)(const char* path))
{
  for (int32_t i = 0; i < Browse_Script_Count; i++) {
    const char* path = Browse_Script_List[i].File;
    if (keep == nullptr || path == nullptr || !keep(path))
      Browse_Script_List[i].flags &= static_cast<uint8_t>(~BROWSE_SCRIPT_SELECTED);
  }
}

void Clear_All(void) { Clear_Unkept(nullptr); }

// Frame and slider drawn again: the slider came or went, or the pane was exposed.
void Script_Frame_Draw(Browse_Script_Pane* pane)
{
  Browse_Pane_Frame_Draw(&pane->frame);
  pane->slider.Draw();
}

int Script_Press(Browse_Script_Pane* pane)
{
  if (Browse_Slider_Take(&pane->slider, TOOLS_EVENT_DOWN, 1))
    Browse_Win_Script_Draw();
  if (pane->list_box.Select(TOOLS_EVENT_DOWN) == 0 || Tree_Pane_Path() == nullptr)
    return 1;
  int32_t x = 0, y = 0;
  Browse_Mouse_Pos(pane->frame.window, &x, &y);
  pane->press_row = Browse_Row_Of(pane->frame, pane->slider.value, y);
  Browse_Band_Start(&pane->band, x, y);
  return 1;
}

// The band on the screen goes when the list is drawn again; a release outside the list box
// changes nothing.
int Script_Release(Browse_Script_Pane* pane)
{
  int32_t x = 0, y = 0;
  Browse_Mouse_Pos(pane->frame.window, &x, &y);
  if (!pane->band.active)
    return 1;
  pane->band = Browse_Band{};
  if (pane->list_box.Select(TOOLS_EVENT_DOWN) == 0)
    return 1;
  pane->release_row = Browse_Row_Of(pane->frame, pane->slider.value, y);
  Tools_Cursor_Wait(Main_Hwnd);
  Browse_Script_Select_Range(static_cast<int16_t>(pane->press_row), static_cast<int16_t>(pane->release_row));
  Browse_Win_Script_Draw();
  Tools_Cursor_Normal(Main_Hwnd);
  return 2;
}

}  // namespace

// ---- script list model --------------------------------------------------------------------
int32_t Browse_Script_Read_Dir(Box* list_box, Sliders* slider)
{
  Directory_List_Free(Browse_Script_List);
  const char* folder = Tree_Pane_Path();
  Browse_Script_List = folder != nullptr ? Directory_File_List(folder, "*.scp") : nullptr;
  Browse_Script_Count = 0;
  while (Browse_Script_List != nullptr && Browse_Script_List[Browse_Script_Count].used != 0)
    Browse_Script_Count++;
  Browse_List_Size_Slider(*list_box, slider, Browse_Script_Count);
  slider->Init(list_box->window);
  slider->Draw();
  return Browse_Script_Count;
}

void Browse_Script_Clear_Selection(bool (*keep)(const char* path))
{
  if (Browse_Script_Count == 0 || Browse_Script_List == nullptr)
    return;
  Clear_Unkept(keep);
  Browse_Script_Anchor_Low = -1;
  Browse_Script_Anchor_High = -1;
}

void Browse_Script_Select_Range(int16_t a, int16_t b)
{
  Browse_Script_Select_Range_Keys(a, b, Tools_Key_Down(VK_SHIFT_KEY) != 0, Tools_Key_Down(VK_CONTROL_KEY) != 0);
}

void Browse_Script_Select_Range_Keys(int16_t a, int16_t b, int shift, int ctrl)
{
  static const Browse_Range_Steps steps = {Set_Range, Toggle_Range, Clear_All};
  if (Browse_Script_List != nullptr)
    Browse_Select_Range(a, b, Browse_Script_Count, shift, ctrl, &Browse_Script_Anchor_Low, &Browse_Script_Anchor_High,
                        steps);
}

// ---- LIST pane ----------------------------------------------------------------------------
int Browse_Win_Script_Adjust(HWND window, int16_t W, int16_t H)
{
  Browse_Script_Pane* pane = Browse_Script_Objects();
  Box& frame = pane->frame;
  frame.colour = Tools_Color{180, 185, 180, 0};
  Browse_Pane_Frame_Place(&frame, window, static_cast<int16_t>(W - 2), static_cast<int16_t>(H - 2));

  // The slider keeps its value.
  Sliders& slider = pane->slider;
  slider.first_end = 0.0f;
  slider.last_end = 0.0f;
  slider.step = 20.0f;
  Browse_Pane_Slider_Place(&slider, frame);
  Tools_Color_Copy(&slider.colour, &frame.colour);
  slider.style = BROWSE_LIST_SLIDER_HIDDEN;
  slider.Init(window);

  Box& list_box = pane->list_box;
  Tools_Color_Copy(&list_box.colour, &frame.colour);
  Browse_Pane_Inner_Place(&list_box, window, W, static_cast<int16_t>(frame.h - 2 * B - 2));

  pane->ready = 1;
  return 1;
}

void Browse_Win_Script_Refresh(void)
{
  Browse_Script_Pane* pane = Browse_Script_Objects();
  if (!pane->ready)
    return;
  const uint32_t style = pane->slider.style;
  Browse_Script_Read_Dir(&pane->list_box, &pane->slider);
  if (pane->slider.style != style)
    Script_Frame_Draw(pane);
}

void Browse_Win_Script_Paint(void)
{
  Browse_Script_Pane* pane = Browse_Script_Objects();
  if (!pane->ready)
    return;
  Script_Frame_Draw(pane);
  // Every exposure lists the folder again: the selection goes with the old list.
  if (Tree_Pane_Path() == nullptr)
    return;
  Browse_Win_Script_Refresh();
  Browse_Win_Script_Draw();
}

void Browse_Win_Script_Wheel(int32_t steps)
{
  Browse_Script_Pane* pane = Browse_Script_Objects();
  if (!pane->ready)
    return;
  Browse_Slider_Wheel(&pane->slider, steps);
  Browse_Win_Script_Draw();
}

int Browse_Win_Script_Button(int pressed)
{
  Browse_Script_Pane* pane = Browse_Script_Objects();
  if (!pane->ready)
    return 1;
  return pressed ? Script_Press(pane) : Script_Release(pane);
}

// ---- INFO pane ----------------------------------------------------------------------------
int Browse_Win_Content_Adjust(HWND window, int16_t W, int16_t H)
{
  Browse_Content_Pane* pane = Browse_Content_Objects();
  Box& frame = pane->frame;
  frame.colour = Tools_Color{180, 180, 190, 0};
  Browse_Pane_Frame_Place(&frame, window, static_cast<int16_t>(W - 2), static_cast<int16_t>(H - 2));

  // Laid out for a text of CONTENT_FIRST_TEXT pixels until the viewer sizes it for a script;
  // no colour of its own (the slider's Init makes it grey).
  Sliders& slider = pane->slider;
  Browse_Pane_Slider_Place(&slider, frame);
  slider.first_end = static_cast<float>(CONTENT_FIRST_TEXT - frame.h);
  slider.last_end = 0.0f;
  slider.thumb_half = static_cast<int16_t>(((frame.h - 2 * B) * slider.h) / (2 * CONTENT_FIRST_TEXT));
  slider.style = BROWSE_LIST_SLIDER_HIDDEN;
  slider.Init(window);

  Browse_Pane_Inner_Place(&pane->text_box, window, W, static_cast<int16_t>(H - 2 * B - 5));

  pane->ready = 1;
  return 1;
}

void Browse_Win_Content_Paint(void)
{
  Browse_Content_Pane* pane = Browse_Content_Objects();
  if (!pane->ready)
    return;
  Browse_Pane_Frame_Draw(&pane->frame);
  pane->slider.Draw();
  if (Tree_Pane_Path() != nullptr)
    Browse_Win_Content_Draw();
}

void Browse_Win_Content_Wheel(int32_t steps)
{
  Browse_Content_Pane* pane = Browse_Content_Objects();
  if (!pane->ready)
    return;
  // The viewer draws the slider again itself.
  pane->slider.value = pane->slider.Scroll(-steps);
  Browse_Win_Content_Draw();
}

int Browse_Win_Content_Button(int pressed)
{
  Browse_Content_Pane* pane = Browse_Content_Objects();
  if (pane->ready && pressed && Browse_Slider_Take(&pane->slider, TOOLS_EVENT_DOWN, 1))
    Browse_Win_Content_Draw();
  return 1;
}

void Browse_Script_Panes_Reset(void)
{
  Browse_Script_Reset();
  Browse_Script_Anchor_Low = -1;
  Browse_Script_Anchor_High = -1;
}
