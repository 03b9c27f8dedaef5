// The TREE pane of both browser programs: one DirTrees widget for the process ("win_tree"), laid
// over the whole pane.
#pragma once
#include <cstdint>

#include "win_user.h"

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
