// The toolkit's one reset entry (tests): the icon cache and the readers' warned flags, the
// message hook's thread ring, error-log and folder-box flags and pane, the pending key and the
// wait cursor's count, and the font failure told once, all as at program start.
#pragma once

void Brin_Tools_Reset(void);

// Its parts kept beside their state (tools_input.cpp, tools.cpp).
void Tools_Input_Reset(void);
void Tools_Font_Reset(void);
