// Stand-ins for the panes whose contents are built apart (LIST, INFO, IMAGE): each keeps the
// shell's calls in place and does what is safe without them.
#include "w_image_panes.h"

#include <cstdlib>

#include "draw.h"

Directory_Entry* Browse_Script_List = nullptr;
int32_t Browse_Script_Count = 0;

// Until a pane shows its contents, its paint keeps it in the window's grey.
namespace {
HWND Blank_Panes[3];
enum { BLANK_IMAGE, BLANK_INFO, BLANK_LIST };

int Blank_Adjust(int which, HWND pane)
{
  Blank_Panes[which] = pane;
  return 1;
}

void Blank_Paint(int which)
{
  HWND pane = Blank_Panes[which];
  RECT r{0, 0, 0, 0};
  if (pane == nullptr || !GetClientRect(pane, &r))
    return;
  Draw_Begin(pane, nullptr);
  Draw_Context.colour = RGB(170, 170, 170);
  Draw_Fill_Rect(-1, -1, r.right + 1, r.bottom + 1);
  Draw_End();
}
}  // namespace

int Browse_Win_Ima_Adjust(HWND pane, int16_t, int16_t) { return Blank_Adjust(BLANK_IMAGE, pane); }
void Browse_Win_Ima_Paint(void) { Blank_Paint(BLANK_IMAGE); }
void Browse_Win_Ima_Hover(void) {}
int Browse_Win_Ima_Button(int) { return 1; }
void Browse_Win_Ima_Read(void) {}

int Browse_Win_Info_Adjust(HWND pane, int16_t, int16_t) { return Blank_Adjust(BLANK_INFO, pane); }
void Browse_Win_Info_Paint(void) { Blank_Paint(BLANK_INFO); }
void Browse_Win_Info_Hover(void) {}
int Browse_Win_Info_Button(int) { return 1; }
void Browse_Win_Info_Wheel(int32_t) {}
void Browse_Win_Info_Draw(void) {}

int Browse_Win_List_Adjust(HWND pane, int16_t, int16_t) { return Blank_Adjust(BLANK_LIST, pane); }
void Browse_Win_List_Paint(void) { Blank_Paint(BLANK_LIST); }
void Browse_Win_List_Hover(void) {}
int Browse_Win_List_Button(int) { return 1; }
void Browse_Win_List_Wheel(int32_t) {}
void Browse_Win_List_Refresh(void) {}
void Browse_Win_List_Draw(void) {}

void Browse_Win_Content_Hover(void) {}
void Browse_Win_Script_Hover(void) {}
