// The browser's file model is built into this binary, and Browser_Setup gives Inst_Path a copy
// of the installation folder: both are reset before each test too.
#include <cstdlib>

#include "browse_file_tree.h"
#include "reset_also.h"
#include "win_registry.h"

namespace {
void Inst_Path_Reset()
{
  free(Inst_Path);
  Inst_Path = nullptr;
}
const bool model_reset_given = Test_Reset_Also(Browse_File_Reset);
const bool inst_path_reset_given = Test_Reset_Also(Inst_Path_Reset);
}  // namespace

// The program the shared browser pieces name in their messages.
#include "browser_shell.h"
const Browser_Program Browser_This_Program = {"test_road", "1", "test_road", 0, 0, 0, {}};
