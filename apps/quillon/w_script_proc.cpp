// Quillon's main window and its four panes: geometry, and the pane procedures that turn window
// messages into the panes' handlers.
#include "browse_win_menu.h"
#include "browser_tree.h"
#include "tools.h"
#include "tools_input.h"
#include "w_script.h"
#include "w_script_panes.h"

HWND Script_Pane_Hwnd[SCRIPT_PANE_COUNT] = {};

namespace {

// A folder was chosen in the tree, or the tree refreshed: its scripts are listed and drawn, and
// the viewer, which has no selection in a new list, is cleared.
void Folder_Step(void)
{
  Browse_Win_Script_Refresh();
  Browse_Win_Script_Draw();
  Browse_Win_Content_Draw();
}

// The selection changed.
void List_Step(void) { Browse_Win_Content_Draw(); }

// Read Script wrote the selection, which goes; the scripts it left out stay selected. The viewer
// keeps what it shows.
void Read_Step(void)
{
  Browse_Script_Clear_Selection(Browse_Read_Left_Out);
  Browse_Win_Script_Draw();
}

Browser_Pane_Handlers Info_Pane = Browser_Button_Pane<Browse_Win_Content_Adjust, Browse_Win_Content_Button>(
    Browse_Win_Content_Paint, Browse_Win_Content_Hover, Browse_Win_Content_Wheel, nullptr);
Browser_Pane_Handlers Tree_Pane = Browser_Tree_Pane(Folder_Step);
Browser_Pane_Handlers List_Pane = Browser_Button_Pane<Browse_Win_Script_Adjust, Browse_Win_Script_Button>(
    Browse_Win_Script_Paint, Browse_Win_Script_Hover, Browse_Win_Script_Wheel, List_Step);
Browser_Pane_Handlers Menu_Pane = Browser_Menu_Pane(Read_Step);

// In the order the panes are created and moved.
const Browser_Pane_Class Pane_Classes[SCRIPT_PANE_COUNT] = {
    {SCRIPT_PANE_INFO, "INFO", 1, Info_Win_Proc},
    {SCRIPT_PANE_LIST, "LIST", 2, List_Win_Proc},
    {SCRIPT_PANE_MENU, "MENU", 4, Menu_Win_Proc},
    {SCRIPT_PANE_TREE, "TREE", 3, Tree_Win_Proc},
};

void Focus_Lost(void)
{
  Browse_Win_Content_Hover();
  Browse_Win_Script_Hover();
  Browse_Win_Menu_Hover();
}

const Browser_Layout Layout = {Pane_Classes, SCRIPT_PANE_COUNT, Script_Pane_Geometry, Script_Pane_Hwnd, Focus_Lost};

}  // namespace

Browser_Pane_Rect Script_Pane_Geometry(int pane, int w, int h)
{
  const int mh = Tools_Bar_Height;
  switch (pane) {
    case SCRIPT_PANE_INFO:
      return {w / 3, (2 * h) / 3, (2 * w) / 3 - 1, h / 3 - mh};
    case SCRIPT_PANE_LIST:
      return {w / 3, 1, (2 * w) / 3 - 1, (2 * h) / 3 - 2};
    case SCRIPT_PANE_TREE:
      return {1, 1, w / 3 - 2, h - mh - 2};
    case SCRIPT_PANE_MENU:
    default:
      return {1, h - mh, w - 2, mh - 1};
  }
}

void Script_Register_Classes(HINSTANCE instance)
{
  Browser_Register_Class(instance, "Quillon 5.0", Browser_Win_Proc, true);
  // The order of registration is not the order of creation.
  static const Script_Pane order[SCRIPT_PANE_COUNT] = {SCRIPT_PANE_INFO, SCRIPT_PANE_TREE, SCRIPT_PANE_LIST,
                                                       SCRIPT_PANE_MENU};
  for (Script_Pane pane : order)
    for (const Browser_Pane_Class& c : Pane_Classes)
      if (c.pane == pane)
        Browser_Register_Class(instance, c.name, c.proc, false);
}

LRESULT Browser_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  return Browser_Main_Proc(Layout, hwnd, message, wParam, lParam);
}

const WNDPROC Info_Win_Proc = Browser_Pane_Window<Info_Pane>;
const WNDPROC Tree_Win_Proc = Browser_Pane_Window<Tree_Pane>;
const WNDPROC List_Win_Proc = Browser_Pane_Window<List_Pane>;
const WNDPROC Menu_Win_Proc = Browser_Pane_Window<Menu_Pane>;
