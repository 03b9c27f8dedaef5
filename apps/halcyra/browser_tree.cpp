// The TREE pane's folder tree: one DirTrees widget for the process, laid over the whole pane.
#include "browser_tree.h"

#include <climits>
#include <cstdlib>

#include "dirtree.h"

namespace {
DirTrees Browse_Tree;
}

void Tree_Pane_Set_Path(const char* folder)
{
  // The tree's nodes are absolute paths below the drives: a folder given relative to the
  // current one ("." by default) is looked for by its full path.
  char full[PATH_MAX];
  if (folder != nullptr && realpath(folder, full) != nullptr)
    folder = full;
  Browse_Tree.Set_Path(folder);
}

void Tree_Pane_Adjust(HWND pane, int16_t width, int16_t height)
{
  Browse_Tree.Set_Name("win_tree");
  Browse_Tree.x = 0;
  Browse_Tree.y = 0;
  Browse_Tree.w = width;
  Browse_Tree.h = height;
  Browse_Tree.Init(pane);
}

void Tree_Pane_Draw(void) { Browse_Tree.Draw(); }
int Tree_Pane_Select(int32_t event) { return Browse_Tree.Select(event); }
void Tree_Pane_Scroll(int32_t steps) { Browse_Tree.Scroll(steps); }
const char* Tree_Pane_Path(void) { return Browse_Tree.Path(); }
