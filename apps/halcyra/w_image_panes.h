// What Halcyra's shell calls of the panes' contents: the LIST, INFO and IMAGE panes, the folder
// tree of the TREE pane and the script panes' hovers that the shared focus handling runs (they
// return at once here: Halcyra lays no script pane out).
#pragma once
#include <cstdint>

#include "win_user.h"

// The file model (File, Browse_File_Entry, Browse_File_Read_Dir, Browse_File_Free) and the
// selection (Browse_List_Clear_Selection).
#include "browse_file.h"
#include "browse_file_tree.h"

// ---- pane handlers --------------------------------------------------------------------------
// The LIST, INFO and IMAGE panes.
#include "browse_win_content.h"
#include "browse_win_ima.h"
// The script list and content viewer.
#include "browse_win_script.h"

// ---- the folder tree of the TREE pane -------------------------------------------------------
#include "browser_tree.h"
