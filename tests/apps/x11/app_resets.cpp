// The browser's file model, menu and script list are built into this binary: they are reset
// before each test too.
#include "browse_file_tree.h"
#include "browse_win_menu.h"
#include "browse_win_script.h"
#include "reset_also.h"

namespace {
const bool model_reset_given = Test_Reset_Also(Browse_File_Reset);
const bool menu_reset_given = Test_Reset_Also(Browse_Win_Menu_Reset);
const bool script_reset_given = Test_Reset_Also(Browse_Script_Reset);
}  // namespace
