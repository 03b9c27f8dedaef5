// The folder tree of the built program, driven as a user would: a click on a folder's box that
// moves by a pixel while the button is down, a drag over several boxes, and the start folder of a
// tall tree shown at start. The tree's home drive is a folder of the test's (HOME), so that its
// rows stand where the test put them.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "panes_program.h"

namespace {

// The TREE pane's client area is (1, 1, 248, 673); the tree's rows are drawn in its area of
// (12, 57, 206, 576) in the pane's upward coordinates, row i from Y(i) = 609 - 18 i up, with the
// tree not scrolled.
constexpr int TREE_H = 673;
int Client_X(int x) { return 1 + x; }
int Client_Y(int y) { return 1 + (TREE_H - 1) - y; }
int Tree_Row_Y(int i) { return 609 - 18 * i; }
// The expander box of a folder of level 2 (the home drive's children) spans x 45 .. 53 and
// Y .. Y + 8; its plus bar runs up its middle (x 49) from Y + 2 to Y + 6.
constexpr int BOX_MID_X = 49;

constexpr unsigned long BLACK = 0x000000;
// The fill of the open-folder icon, drawn for the selected folder only.
constexpr unsigned long OPEN_FOLDER = 0xFF4040;

class Tree_Program : public Panes_Program {
 protected:
  // Starts the program on home's start folder, home standing as the user's home.
  bool Start_In(Temp_Dir& dir, const std::string& home, const std::string& start)
  {
    return Start(dir, {"-d", home + "/" + start}, {"HOME=" + home});
  }
  // The pointer on row i's box, dx and dy pixels off its middle.
  void Point_At_Box(int i, int dx = 0, int dy = 0)
  {
    Point_At(Client_X(BOX_MID_X) + dx, Client_Y(Tree_Row_Y(i) + 4) + dy);
  }
  // Whether row i shows a box, and whether the box holds the plus of a closed folder.
  bool Box_Drawn(int i) { return Black_At(BOX_MID_X - 2, Tree_Row_Y(i) + 4); }
  bool Box_Closed(int i) { return Black_At(BOX_MID_X, Tree_Row_Y(i) + 3); }
  // Whether the tree's pixel at (x, y), upward coordinates, is black.
  bool Black_At(int x, int y)
  {
    const std::vector<unsigned long> p = Pixels(Client_X(x), Client_Y(y), Client_X(x), Client_Y(y));
    return !p.empty() && p[0] == BLACK;
  }
  // Waits for the boxes of the rows to show the states given (true: open).
  bool Boxes_Become(const std::vector<std::pair<int, bool>>& rows)
  {
    return Eventually([&] {
      for (const auto& [row, open] : rows)
        if (!Box_Drawn(row) || Box_Closed(row) == open)
          return false;
      return true;
    });
  }
};

std::string Resolved(const std::string& path)
{
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

// Rows: 0 My Computer, 1 Root (/), 2 the home drive, then its folders A, B, C and the start
// folder D, each of A to C with a folder inside.
class Three_Folders : public Tree_Program {
 protected:
  void SetUp() override
  {
    Tree_Program::SetUp();
    for (const char* folder : {"A/a", "B/b", "C/c", "D"})
      std::filesystem::create_directories(dir.file("home/") + folder);
    home = Resolved(dir.file("home"));
    ASSERT_TRUE(Start_In(dir, home, "D"));
    ASSERT_TRUE(Boxes_Become({{3, false}, {4, false}, {5, false}})) << "A, B and C show closed";
  }
  Temp_Dir dir;
  std::string home;
};

TEST_F(Three_Folders, AClickThatMovesAPixelOpensTheFolder)
{
  Point_At_Box(3);
  Press(true);
  Point_At_Box(3, 1, 1);
  Press(false);
  // A is open: its folder takes row 4, B moves to row 5.
  EXPECT_TRUE(Boxes_Become({{3, true}, {5, false}, {6, false}}));
  EXPECT_EQ(End_With_Esc(), 0);
}

TEST_F(Three_Folders, ADragOverThreeFoldersOpensEachOnce)
{
  // From C up to A, jittering in each box: opening a folder moves only the rows below it.
  Point_At_Box(5);
  Press(true);
  for (int row : {5, 4, 4, 3, 3}) {
    Point_At_Box(row, 1);
    Point_At_Box(row, -1);
  }
  Press(false);
  EXPECT_TRUE(Boxes_Become({{3, true}, {5, true}, {7, true}})) << "A, B and C open, each with its folder below";
  EXPECT_EQ(End_With_Esc(), 0);
}

// Far more folders than the tree's 32 rows show, the start folder the last: it is in view at
// start, drawn as the selected folder.
TEST_F(Tree_Program, TheStartFolderOfATallTreeIsInViewAtStart)
{
  Temp_Dir dir;
  for (int i = 10; i < 60; i++)
    std::filesystem::create_directories(dir.file("home/f") + std::to_string(i));
  ASSERT_TRUE(Start_In(dir, Resolved(dir.file("home")), "f59"));
  const int x0 = Client_X(12), y0 = Client_Y(57 + 576), x1 = Client_X(12 + 206), y1 = Client_Y(57);
  EXPECT_TRUE(Eventually([&] { return Count(OPEN_FOLDER, x0, y0, x1, y1) > 20; }));
  EXPECT_EQ(End_With_Esc(), 0);
}

}  // namespace
