// The browser's file model and menu are built into this binary: they are reset before each
// test too.
#include "../../../apps/halcyra/browse_file_tree.h"
#include "../../../apps/halcyra/browse_win_menu.h"
#include "reset_also.h"

namespace {
const bool model_reset_given = Test_Reset_Also(Browse_File_Reset);
const bool menu_reset_given = Test_Reset_Also(Browse_Win_Menu_Reset);
}  // namespace
