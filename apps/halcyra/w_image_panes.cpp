// Stand-ins for the script browser's parts that Halcyra's window procedures share: each keeps the
// shell's calls in place and does nothing.
#include "w_image_panes.h"

Directory_Entry* Browse_Script_List = nullptr;
int32_t Browse_Script_Count = 0;

void Browse_Win_Content_Hover(void) {}
void Browse_Win_Script_Hover(void) {}
