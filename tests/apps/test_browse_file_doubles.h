/*
 * Lets tests choose the folder and count list draws.
 */
#pragma once
#include "browse_file.h"

/* Borrowed pointer; null means no folder chosen. */
extern const char* Test_Tree_Folder;
extern int Test_List_Draws;
