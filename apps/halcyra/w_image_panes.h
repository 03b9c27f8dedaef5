// What the shell calls of the panes' contents. The LIST, INFO and IMAGE panes live in their own
// files; the script list's handlers here keep the shared window procedures whole. The folder
// tree (w_image_tree.cpp) is reached through the Tree_Pane_ calls.
#pragma once
#include <cstdint>

#include "utility_directory.h"
#include "win_user.h"

// The file model (File, Browse_File_Entry, Browse_File_Read_Dir, Browse_File_Free) and the
// selection (Browse_List_Clear_Selection).
#include "browse_file.h"
#include "browse_file_tree.h"

// ---- script list (filled by the script browser only) ----------------------------------------
// Bit 0x02 of a record's flags marks it selected.
#define BROWSE_SCRIPT_SELECTED 0x02
extern Directory_Entry* Browse_Script_List;
extern int32_t Browse_Script_Count;

// ---- pane handlers --------------------------------------------------------------------------
// The LIST, INFO and IMAGE panes.
#include "browse_win_content.h"
#include "browse_win_ima.h"

void Browse_Win_Content_Hover(void);
void Browse_Win_Script_Hover(void);

// ---- the folder tree of the TREE pane -------------------------------------------------------
// Start folder of the tree (called once, before the windows exist); a relative folder is taken
// from the current one.
void Tree_Pane_Set_Path(const char* folder);
// Lays the tree out over the whole pane.
void Tree_Pane_Adjust(HWND pane, int16_t width, int16_t height);
void Tree_Pane_Draw(void);
// A mouse event for the tree; 2 when a folder was chosen or the tree refreshed.
int Tree_Pane_Select(int32_t event);
void Tree_Pane_Scroll(int32_t steps);
// The folder chosen in the tree, ending in "/"; NULL when none is.
const char* Tree_Pane_Path(void);
