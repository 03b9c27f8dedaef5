// Halcyra's main window and its five panes: geometry, and the pane procedures that turn window
// messages into the panes' handlers.
#include "browse_win_menu.h"
#include "tools.h"
#include "tools_input.h"
#include "w_image.h"
#include "w_image_panes.h"

HWND Browser_Pane_Hwnd[PANE_COUNT] = {};

namespace {

// The work after a folder was chosen in the tree: a new model, then every pane that shows it.
void Folder_Changed(void)
{
  // Clicks and keys given while the folder was read were meant for the list shown before; they
  // go before the new list is drawn, so that none given on the new one is lost.
  if (Browse_File_Read_Dir())
    Win_Drop_Queued_Input();
  Browse_Win_List_Refresh();
  Browse_Win_List_Draw();
  Browse_Win_Ima_Read();
  Browse_Win_Info_Draw();
}

void Selection_Changed(void)
{
  Browse_Win_Ima_Read();
  Browse_Win_Info_Draw();
}

// Read sent the selection, which goes; the files it left out stay selected.
void Selection_Read(void)
{
  Browse_List_Clear_Selection(Browse_Read_Left_Out);
  Browse_Win_List_Draw();
  Browse_Win_Ima_Read();
  Browse_Win_Info_Draw();
}

Browser_Pane_Handlers Image_Pane =
    Browser_Button_Pane<Browse_Win_Ima_Adjust, Browse_Win_Ima_Button>(Browse_Win_Ima_Paint, Browse_Win_Ima_Hover,
                                                                      nullptr, nullptr);
Browser_Pane_Handlers Info_Pane = Browser_Button_Pane<Browse_Win_Info_Adjust, Browse_Win_Info_Button>(
    Browse_Win_Info_Paint, Browse_Win_Info_Hover, Browse_Win_Info_Wheel, nullptr);
Browser_Pane_Handlers Tree_Pane = Browser_Tree_Pane(Folder_Changed);
Browser_Pane_Handlers List_Pane = Browser_Button_Pane<Browse_Win_List_Adjust, Browse_Win_List_Button>(
    Browse_Win_List_Paint, Browse_Win_List_Hover, Browse_Win_List_Wheel, Selection_Changed);
Browser_Pane_Handlers Menu_Pane = Browser_Menu_Pane(Selection_Read);

// In the order the panes are created and moved.
const Browser_Pane_Class Pane_Classes[PANE_COUNT] = {
    {PANE_IMAGE, "IMAGE", 5, Image_Win_Proc}, {PANE_INFO, "INFO", 1, Info_Win_Proc},
    {PANE_LIST, "LIST", 2, List_Win_Proc},    {PANE_MENU, "MENU", 4, Menu_Win_Proc},
    {PANE_TREE, "TREE", 3, Tree_Win_Proc},
};

void Focus_Lost(void)
{
  Browse_Win_Ima_Hover();
  Browse_Win_Info_Hover();
  Browse_Win_List_Hover();
  Browse_Win_Menu_Hover();
}

Browser_Pane_Rect Pane_Geometry(int pane, int w, int h)
{
  return Browser_Pane_Geometry(static_cast<Browser_Pane>(pane), w, h);
}

const Browser_Layout Layout = {Pane_Classes, PANE_COUNT, Pane_Geometry, Browser_Pane_Hwnd, Focus_Lost};

}  // namespace

Browser_Pane_Rect Browser_Pane_Geometry(Browser_Pane pane, int w, int h)
{
  const int mh = Tools_Bar_Height;
  const int q = w / 4;  // side of the thumbnail
  switch (pane) {
    case PANE_TREE:
      return {1, 1, q - 2, h - mh - 2};
    case PANE_LIST:
      return {q, 1, (3 * w) / 4 - 1, h - q - mh - 2};
    case PANE_IMAGE:
      return {q, h - q - mh - 1, q, q};
    case PANE_INFO:
      return {w / 2, h - q - mh - 1, w / 2 - 1, q};
    case PANE_MENU:
    default:
      return {1, h - mh, w - 2, mh - 1};
  }
}

void Browser_Register_Classes(HINSTANCE instance)
{
  Browser_Register_Class(instance, "Halcyra 5.0", Browser_Win_Proc, true);
  // The table's order of creation is not the order of registration.
  static const Browser_Pane order[PANE_COUNT] = {PANE_IMAGE, PANE_INFO, PANE_TREE, PANE_LIST,
                                                 PANE_MENU};
  for (Browser_Pane pane : order)
    Browser_Register_Class(instance, Pane_Classes[pane].name, Pane_Classes[pane].proc, false);
}

LRESULT Browser_Win_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
    case WM_MOVE:
    case WM_COMMAND:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
      return 0;
    default:
      return Browser_Main_Proc(Layout, hwnd, message, wParam, lParam);
  }
}

const WNDPROC Image_Win_Proc = Browser_Pane_Window<Image_Pane>;
const WNDPROC Info_Win_Proc = Browser_Pane_Window<Info_Pane>;
const WNDPROC Tree_Win_Proc = Browser_Pane_Window<Tree_Pane>;
const WNDPROC List_Win_Proc = Browser_Pane_Window<List_Pane>;
const WNDPROC Menu_Win_Proc = Browser_Pane_Window<Menu_Pane>;
