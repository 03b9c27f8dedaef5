// The start folder reaches the folder tree as a full path, also when given relative.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "../../../apps/halcyra/w_image_panes.h"
#include "temp_dir.h"

namespace {

// A null path becomes "(none)", as a std::string must not be built from a null pointer; the
// comparison then fails with readable text.
std::string Shown(const char* text) { return text != nullptr ? text : "(none)"; }

TEST(Shell_Tree, StartFolderIsSelectedByItsFullPath)
{
  Temp_Dir dir;
  dir.write_file("series one/a.dcm", "x");
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  // Tree_Pane_Path is expected with links resolved and a slash at the end, though the path set
  // below has neither ensured.
  const std::string folder = std::string(real) + "/series one/";

  Tree_Pane_Set_Path((dir.path() + "/series one").c_str());
  EXPECT_EQ(Shown(Tree_Pane_Path()), folder);

  // The working folder belongs to the whole process, so it is kept here and restored last.
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(real), 0);
  Tree_Pane_Set_Path("series one");
  EXPECT_EQ(Shown(Tree_Pane_Path()), folder);
  Tree_Pane_Set_Path(".");
  EXPECT_EQ(Shown(Tree_Pane_Path()), std::string(real) + "/");
  ASSERT_EQ(chdir(here), 0);
}

}  // namespace
