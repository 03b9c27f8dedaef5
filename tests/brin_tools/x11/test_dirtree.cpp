// The folder tree widget on a real window: the platform's drives with their icons under
// "My Computer", expander clicks, picks, Refresh, and the vertical scroll range.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dirtree.h"
#include "icon.h"
#include "../test_dirtree_home.h"
#include "test_tools_window.h"

namespace {

class Tree_Widget : public Widget_Window {
 protected:
  void SetUp() override
  {
    Widget_Window::SetUp();
    // A taller window than the toolkit tests': a tree needs rows.
    Open("tree", 300, 197);

    saved_inst = Inst_Path;
    inst = BRIN_SOURCE_DIR "/data/";
    Inst_Path = &inst[0];
  }
  void TearDown() override
  {
    Inst_Path = saved_inst;
    Widget_Window::TearDown();
  }
  void Show(const std::string& start)
  {
    tree.Set_Path(start.c_str());
    tree.x = 0;
    tree.y = 0;
    tree.w = (int16_t)w;
    tree.h = (int16_t)h;
    tree.colour = Tools_Color{200, 200, 200, 0};
    tree.Set_Name("win_tree");
    tree.Init(window);
    tree.Draw();
  }
  int Row_Y(int i) const { return tree.area.y + tree.area.h - 24 + (int)tree.vertical.value - 18 * i; }
  int Row_Of(const std::string& path) const
  {
    for (int i = 0; i < tree.row_count; i++)
      if (tree.rows[i].node->path && path == tree.rows[i].node->path)
        return i;
    return -1;
  }
  // A press with the stored cursor at the row's expander box, or on its name.
  int32_t Press_Expander(int row, Tools_Event event = TOOLS_EVENT_DOWN)
  {
    Cursor_At(tree.area.x + 12 + 18 * (tree.rows[row].level - 1) + 7, Row_Y(row) + 4);
    return tree.Select(event);
  }
  int32_t Press_Name(int row)
  {
    Cursor_At(tree.area.x + 12 + 18 * tree.rows[row].level + 40, Row_Y(row) + 4);
    return tree.Select(TOOLS_EVENT_DOWN);
  }
  // Every opaque pixel of the icon lands with its own colour, top row first; its two bottom rows
  // are left out, where the next row's connector reaches up into the icon.
  void Expect_Icon(const char* name, int row)
  {
    const Icon_Slot* slot = Icon_Find(nullptr, name);
    ASSERT_NE(slot, nullptr) << name;
    const int ix = tree.area.x + 18 * tree.rows[row].level + 12, iy = Row_Y(row) - 1;
    const std::vector<COLORREF> shot = Backing();
    int checked = 0;
    for (int r = 0; r < slot->height - 2; r++)
      for (int c = 0; c < slot->width; c++) {
        const uint8_t* p = slot->pixels + 4 * (r * slot->width + c);
        if (p[3] != 255)
          continue;
        checked++;
        // The blend over the widget colour may lose one level of an opaque pixel.
        const COLORREF got = Pixel(shot, ix + c, iy + slot->height - 1 - r);
        const int drawn[3] = {(int)(got & 0xFF), (int)((got >> 8) & 0xFF), (int)((got >> 16) & 0xFF)};
        const int stored[3] = {p[2], p[1], p[0]};
        for (int k = 0; k < 3; k++)
          ASSERT_NEAR(drawn[k], stored[k], 1) << name << " pixel " << c << "," << r;
      }
    EXPECT_GT(checked, 16) << name;
  }

  Temp_Home home;
  const std::string& base = home.base;
  std::string inst;
  char* saved_inst = nullptr;
  DirTrees tree;
};

TEST_F(Tree_Widget, DrivesOfThePlatformAppearUnderMyComputerWithTheirIcons)
{
  std::filesystem::create_directories(base + "/Work");
  Show(base + "/Work");
  ASSERT_EQ(tree.row_count, 4);
  EXPECT_STREQ(tree.rows[0].node->name, "My Computer");
  EXPECT_STREQ(tree.rows[1].node->name, "Root (/)");
  EXPECT_EQ(tree.rows[2].node->name, "Home (" + base + ")");
  EXPECT_EQ(tree.rows[3].level, 2);
  Expect_Icon("icon_mycomputer.rgb", 0);
  Expect_Icon("icon_fixed.rgb", 1);
  Expect_Icon("icon_fixed.rgb", 2);
  // Names: black, the selected one blue; the path line names the widget and the folder.
  const int name_x = tree.area.x + 18 * 2 + 12 + 28;
  EXPECT_GT(Count(BLUE, name_x, Row_Y(3) - 4, name_x + 40, Row_Y(3) + 14), 5);
  EXPECT_GT(Count(BLACK, name_x - 18, Row_Y(2) - 4, name_x + 40, Row_Y(2) + 14), 5);
  EXPECT_EQ(std::string(tree.path_line.name), "win_tree " + base + "/Work/");
}

TEST_F(Tree_Widget, ExpanderClicksReadOnceAndHeldMovesToggleOncePerEntry)
{
  std::filesystem::create_directories(base + "/A/One");
  std::filesystem::create_directories(base + "/B");
  Show(base + "/B");
  const int a = Row_Of(base + "/A/");
  ASSERT_GE(a, 0);
  const int before = tree.row_count;
  EXPECT_EQ(Press_Expander(a), 1);
  EXPECT_EQ(tree.row_count, before + 1) << "A was read and opened";
  std::filesystem::create_directories(base + "/A/Two");
  // Moves with the button held inside the box it toggled (a click's jitter) leave it alone.
  EXPECT_EQ(Press_Expander(a, TOOLS_EVENT_DRAG), 1);
  EXPECT_EQ(tree.row_count, before + 1);
  Cursor_At(tree.area.x + 12 + 18 * (tree.rows[a].level - 1) + 9, Row_Y(a) + 5);
  EXPECT_EQ(tree.Select(TOOLS_EVENT_DRAG), 1);
  EXPECT_EQ(tree.row_count, before + 1);
  // Out of the box and back toggles it again, each time, without reading A again.
  const auto leave_and_return = [&] {
    Cursor_At(tree.frame.x - 3, Row_Y(a) + 4);
    EXPECT_EQ(tree.Select(TOOLS_EVENT_DRAG), 1);
    EXPECT_EQ(Press_Expander(a, TOOLS_EVENT_DRAG), 1);
  };
  leave_and_return();
  EXPECT_EQ(tree.row_count, before);
  leave_and_return();
  EXPECT_EQ(tree.row_count, before + 1) << "opened again without reading";
  // A release and a new press on the same box toggle it, as does a press whose release was
  // never seen.
  EXPECT_EQ(tree.Select(TOOLS_EVENT_UP), 1);
  EXPECT_EQ(Press_Expander(a), 1);
  EXPECT_EQ(tree.row_count, before);
  EXPECT_EQ(Press_Expander(a), 1);
  EXPECT_EQ(tree.row_count, before + 1);
  EXPECT_EQ(std::string(tree.Path()), base + "/B/");
  // Continuation lines belong to the ancestors that have a sibling below: A does (B follows),
  // the home drive, the last drive, does not.
  const int one = Row_Of(base + "/A/One/");
  ASSERT_EQ(tree.rows[one].level, 3);
  const int X = tree.area.x + 12, mid = Row_Y(one) + 12;
  EXPECT_EQ(At(X + 7 + 18, mid), BLUE);
  EXPECT_NE(At(X + 7, mid), BLUE);
}

// A drag from box to box toggles each once, however often the pointer moves inside each.
TEST_F(Tree_Widget, ADragOverThreeBoxesTogglesEachOnce)
{
  for (const char* folder : {"A/a", "B/b", "C/c", "D"})
    std::filesystem::create_directories(base + "/" + folder);
  Show(base + "/D");
  const int a = Row_Of(base + "/A/");
  ASSERT_GE(a, 0);
  // From C up to A: opening a folder moves only the rows below it.
  EXPECT_EQ(Press_Expander(a + 2), 1);
  for (int row : {a + 2, a + 1, a + 1, a, a})
    EXPECT_EQ(Press_Expander(row, TOOLS_EVENT_DRAG), 1);
  EXPECT_EQ(tree.Select(TOOLS_EVENT_UP), 1);
  for (const char* child : {"A/a/", "B/b/", "C/c/"})
    EXPECT_GE(Row_Of(base + "/" + child), 0) << child << " shows: its parent was opened once";
}

TEST_F(Tree_Widget, APickSelectsAndRefreshAfterDeletionSelectsTheParent)
{
  std::filesystem::create_directories(base + "/P/Child");
  std::filesystem::create_directories(base + "/Q");
  Show(base + "/Q");
  const int p = Row_Of(base + "/P/");
  EXPECT_EQ(Press_Expander(p), 1);
  const int child = Row_Of(base + "/P/Child/");
  ASSERT_GE(child, 0);
  EXPECT_EQ(Press_Name(child), 2);
  EXPECT_EQ(std::string(tree.Path()), base + "/P/Child/");
  EXPECT_EQ(std::string(tree.path_line.name), "win_tree " + base + "/P/Child/");
  // A click right of the six picking cells changes nothing.
  Cursor_At(tree.area.x + 12 + 18 * (tree.rows[p].level + 6) + 2, Row_Y(p) + 4);
  EXPECT_EQ(tree.Select(TOOLS_EVENT_DOWN), 1);
  EXPECT_EQ(std::string(tree.Path()), base + "/P/Child/");
  // An unreadable folder is not picked.
  tree.rows[p].node->flags |= DIRTREES_UNREADABLE;
  EXPECT_EQ(Press_Name(p), 1);
  EXPECT_EQ(std::string(tree.Path()), base + "/P/Child/");
  tree.rows[p].node->flags &= (uint16_t)~DIRTREES_UNREADABLE;

  std::filesystem::remove_all(base + "/P/Child");
  Cursor_At(tree.refresh.x + tree.refresh.w / 2, tree.refresh.y + tree.refresh.h / 2);
  EXPECT_EQ(tree.Select(TOOLS_EVENT_DOWN), 2);
  EXPECT_EQ(std::string(tree.Path()), base + "/P/");
  EXPECT_EQ(tree.refresh.pressed, 0);
  EXPECT_EQ(Row_Of(base + "/P/Child/"), -1);
}

TEST_F(Tree_Widget, TenRowsInAHundredUnitAreaScrollByRows)
{
  for (const char* folder : {"f1", "f2", "f3", "f4", "f5", "f6", "f7"})
    std::filesystem::create_directories(base + "/" + folder);
  Show(base);
  ASSERT_EQ(tree.area.h, 100);
  ASSERT_EQ(tree.row_count, 10);
  EXPECT_EQ(tree.vertical.first_end, 180 - 100 + 12);
  EXPECT_EQ(tree.vertical.last_end, 0);
  EXPECT_EQ(tree.vertical.step, 18);
  EXPECT_FALSE(tree.vertical.style & TOOLS_HIDDEN);
  Cursor_At(tree.area.x + 20, tree.area.y + 20);
  tree.Scroll(-1);
  EXPECT_EQ(tree.vertical.value, 18);
  tree.Scroll(1);
  EXPECT_EQ(tree.vertical.value, 0) << "a step away from the user scrolls toward the top";
}

// Whether row i lies wholly inside the area.
bool Inside_Area(const DirTrees& tree, int i, int y)
{
  return i >= 0 && y >= tree.area.y && y + DirTrees_Row_Height <= tree.area.y + tree.area.h;
}

TEST_F(Tree_Widget, TheStartFolderAndARefreshedSelectionAreScrolledIntoView)
{
  for (int i = 0; i < 20; i++)
    std::filesystem::create_directories(base + "/f" + std::to_string(10 + i));
  std::filesystem::create_directories(base + "/p/child");
  Show(base + "/p/child");
  const int child = Row_Of(base + "/p/child/");
  ASSERT_GT(child, 20);
  EXPECT_TRUE(Inside_Area(tree, child, Row_Y(child))) << "value " << tree.vertical.value;
  const int name_x = tree.area.x + 18 * tree.rows[child].level + 12 + 28;
  EXPECT_GT(Count(BLUE, name_x, Row_Y(child) - 4, name_x + 40, Row_Y(child) + 14), 5) << "its name is drawn, in blue";

  // A refresh that leaves the selection in view keeps the scroll.
  const float kept = tree.vertical.value;
  Cursor_At(tree.refresh.x + tree.refresh.w / 2, tree.refresh.y + tree.refresh.h / 2);
  EXPECT_EQ(tree.Select(TOOLS_EVENT_DOWN), 2);
  EXPECT_EQ(tree.vertical.value, kept);
  // Scrolled away from it by hand, a refresh that changes nothing leaves the view where it is.
  tree.vertical.value = 0;
  tree.vertical.Adjust();
  EXPECT_EQ(tree.Select(TOOLS_EVENT_DOWN), 2);
  EXPECT_EQ(tree.vertical.value, 0);

  // The selected folder gone and new folders above it: its parent, now far below, is shown.
  std::filesystem::remove_all(base + "/p/child");
  for (int i = 0; i < 10; i++)
    std::filesystem::create_directories(base + "/e" + std::to_string(10 + i));
  EXPECT_EQ(tree.Select(TOOLS_EVENT_DOWN), 2);
  ASSERT_EQ(std::string(tree.Path()), base + "/p/");
  const int parent = Row_Of(base + "/p/");
  EXPECT_TRUE(Inside_Area(tree, parent, Row_Y(parent))) << "value " << tree.vertical.value;
}

}  // namespace
