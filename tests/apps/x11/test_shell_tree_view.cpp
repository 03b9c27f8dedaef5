// The TREE pane of the main window in the process: a resize keeps the selected folder in view,
// or the first folders in view where the user scrolled the selection out of it; the start
// folder's name shows in the default 600 x 400 window, however deep the folder lies; a fast drag
// over the boxes opens each once. The tree's home drive is a folder of the test's (HOME).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../../apps/halcyra/w_image.h"
#include "../../../apps/halcyra/w_image_panes.h"
#include "env_setting.h"
#include "pane_window.h"
#include "temp_dir.h"
#include "ui/win_x11.h"
#include "xtest_driver.h"

namespace {

// The fill of the open-folder icon, drawn for the selected folder only, and the blue of its
// name (the connector lines are blue too, but never right of the icon).
constexpr COLORREF OPEN_FOLDER = 0x4040FF, TREE_BLUE = 0xFF0000;

class Shell_Tree_View : public Pane_Windows {
 protected:
  void SetUp() override
  {
    Pane_Windows::SetUp();
    Inst_Path = const_cast<char*>(BRIN_SOURCE_DIR "/data/");
  }
  void TearDown() override
  {
    if (main_window != nullptr)
      DestroyWindow(main_window);
    DeleteObject(Browser_Background_Brush);
    Browser_Background_Brush = nullptr;
    Pane_Windows::TearDown();
  }
  // The main window with a client area of w x h, the tree started on home's start folder.
  void Open(const std::string& start, int w, int h)
  {
    Tree_Pane_Set_Path(home.file(start).c_str());
    Browser_Background_Brush = CreateSolidBrush(RGB(170, 170, 170));
    Browser_Register_Classes(nullptr);
    main_window = CreateWindowExA(0, "Halcyra 5.0", "Halcyra 5.0", WS_OVERLAPPEDWINDOW, 0, 0, w, h, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(main_window, nullptr);
    ShowWindow(main_window, SW_SHOWNORMAL);
    Win_Pump_Until_Idle();
  }
  static HWND Tree() { return Browser_Pane_Hwnd[PANE_TREE]; }
  // Pixels of the colour in the tree's rows area, from column x0 on: the area starts 12 units
  // right of the pane's edge and 57 above its bottom, and is 42 narrower and 97 lower than the
  // pane.
  static int In_Rows(COLORREF colour, int x0 = 12)
  {
    const RECT pane = Client(Tree());
    return Count(Tree(), colour, x0, 57, pane.right - 31, pane.bottom - 41);
  }
  // The first column right of the selected folder's icon.
  static int Right_Of_Icon()
  {
    const RECT pane = Client(Tree());
    int right = -1;
    for (int x = 12; x < pane.right - 30; x++)
      if (Count(Tree(), OPEN_FOLDER, x, 57, x, pane.bottom - 41) > 0)
        right = x;
    return right + 1;
  }

  // The pixels of four rows' height of the tree's rows area, along its top (the first folders
  // in view) or its bottom (the last): the area's top lies 41 pixels below the pane's top and
  // its bottom 57 above the pane's bottom, whatever the pane's height.
  static std::vector<COLORREF> Area_Edge(bool top)
  {
    const RECT pane = Client(Tree());
    const std::vector<COLORREF> shot = Shot(Tree());
    const int first = top ? 41 : pane.bottom - 57 - 4 * 18;
    std::vector<COLORREF> rows;
    for (int y = first; y < first + 4 * 18; y++)
      for (int x = 12; x < pane.right - 31; x++)
        rows.push_back(shot[size_t(y) * size_t(pane.right) + size_t(x)]);
    return rows;
  }
  // Turns the wheel over the tree by notches, away from the user for positive ones.
  void Wheel(Xtest_Driver& x, int notches)
  {
    int sx = 0, sy = 0, w = 0, h = 0;
    x.Geometry(Win_X_Window(Tree()), &sx, &sy, &w, &h);
    x.Move(sx + w / 2, sy + h / 2);
    x.Sync();
    Win_Pump_Until_Idle();
    for (int i = 0; i < std::abs(notches); i++)
      x.Click(notches > 0 ? 4 : 5);
    x.Sync();
    Win_Pump_Until_Idle();
  }
  // Row i's expander box, of a folder of the home drive, while the tree is not scrolled: row i
  // is drawn from 64 + 18 i below the pane's top, the box from x 45 to 53 and 8 up from there.
  static int Row_Y(int i) { return Client(Tree()).bottom - 64 - 18 * i; }
  static constexpr int BOX_MID_X = 49;
  // Whether row i shows a box, and whether the box holds the plus of a closed folder.
  static bool Box_Drawn(int i) { return At(Tree(), BOX_MID_X - 2, Row_Y(i) + 4) == 0; }
  static bool Box_Closed(int i) { return At(Tree(), BOX_MID_X, Row_Y(i) + 3) == 0; }
  // The pointer on row i's box, dx pixels off its middle, in screen pixels.
  static void Point_At_Box(Xtest_Driver& x, int i, int dx = 0)
  {
    int sx = 0, sy = 0, w = 0, h = 0;
    x.Geometry(Win_X_Window(Tree()), &sx, &sy, &w, &h);
    x.Move(sx + BOX_MID_X + dx, sy + Client(Tree()).bottom - 1 - (Row_Y(i) + 4));
  }
  void Resize(int w, int h)
  {
    MoveWindow(main_window, 0, 0, w, h, TRUE);
    Win_Pump_Until_Idle();
  }

  Temp_Dir home;
  Env_Setting home_drive{"HOME", home.path().c_str()};
  HWND main_window = nullptr;
};

// Far more folders than the rows area holds, the start folder the last: shown at start, and
// still shown after the window has become lower.
TEST_F(Shell_Tree_View, AResizeKeepsTheSelectedFolderInView)
{
  for (int i = 10; i < 60; i++)
    std::filesystem::create_directories(home.file("f" + std::to_string(i)));
  Open("f59", 1200, 900);
  ASSERT_GT(In_Rows(OPEN_FOLDER), 20) << "the start folder is in view at start";
  Resize(1200, 800);
  ASSERT_EQ(Client(Tree()).bottom, 773);
  EXPECT_GT(In_Rows(OPEN_FOLDER), 20) << "the selected folder stays in view";
  Resize(1200, 900);
  EXPECT_GT(In_Rows(OPEN_FOLDER), 20) << "and so when the window grows again";
}

// The start folder near the top, the tree turned by the wheel until it is out of view: a resize
// keeps the first folders in view where they were, and so does the size it had before.
TEST_F(Shell_Tree_View, AResizeKeepsTheFirstFolderInViewWhenTheSelectionIsOutOfIt)
{
  for (int i = 100; i < 200; i++)
    std::filesystem::create_directories(home.file("f" + std::to_string(i)));
  Open("f100", 1200, 900);
  Xtest_Driver x;
  ASSERT_TRUE(x.Ok());
  const std::vector<COLORREF> at_start = Area_Edge(true);
  Wheel(x, -20);
  ASSERT_EQ(In_Rows(OPEN_FOLDER), 0) << "the selected folder is scrolled out of view";
  const std::vector<COLORREF> scrolled = Area_Edge(true);
  ASSERT_TRUE(scrolled != at_start);
  Resize(1200, 800);
  EXPECT_TRUE(Area_Edge(true) == scrolled) << "the first folders in view stay after the window got lower";
  Resize(1200, 900);
  EXPECT_TRUE(Area_Edge(true) == scrolled) << "and after it grew again";

  // Scrolled to the end, the window grows: the tree scrolls back only as far as the new size
  // needs, so that the last folder stays at the bottom.
  Wheel(x, -100);
  const std::vector<COLORREF> at_end = Area_Edge(false);
  Resize(1200, 1000);
  EXPECT_TRUE(Area_Edge(false) == at_end) << "the last folders stay at the bottom";
}

// Five levels below My Computer, the start folder's icon and name lie right of the 106 units the
// rows area of a 600 x 400 window is wide: the tree is scrolled across to them.
TEST_F(Shell_Tree_View, TheDefaultWindowShowsTheStartFoldersName)
{
  std::filesystem::create_directories(home.file("a/b/c/start"));
  Open("a/b/c/start", 600, 400);
  ASSERT_EQ(Client(Tree()).right, 148);
  EXPECT_GT(In_Rows(OPEN_FOLDER), 40) << "the selected folder's icon is in view";
  EXPECT_GT(In_Rows(TREE_BLUE, Right_Of_Icon()), 20) << "and its name, in blue, right of the icon";
}

// A fast drag: the press on C's box, moves up over B's box to A's, jittering in each, and the
// release all arrive before the press is handled, and the moves are folded into one. Each box
// the pointer passed opens once, as in a paced drag. Rows: 0 My Computer, 1 Root, 2 the home
// drive, then its folders A, B, C, each with a folder inside, and the start folder D.
TEST_F(Shell_Tree_View, AFastDragOpensEachBoxItPassesOnce)
{
  for (const char* folder : {"A/a", "B/b", "C/c", "D"})
    std::filesystem::create_directories(home.file(folder));
  Open("D", 1000, 700);
  for (int row : {3, 4, 5})
    ASSERT_TRUE(Box_Drawn(row) && Box_Closed(row)) << "row " << row << " shows a closed box";
  Xtest_Driver x;
  ASSERT_TRUE(x.Ok());
  Point_At_Box(x, 5);
  x.Sync();
  Win_Pump_Until_Idle();
  x.Button(1, true);
  for (int row : {5, 4, 4, 3, 3}) {
    Point_At_Box(x, row, 1);
    Point_At_Box(x, row, -1);
  }
  x.Button(1, false);
  x.Sync();
  Win_Pump_Until_Idle();
  // Opening a folder moves only the rows below it: A's folder takes row 4, and so on.
  for (int row : {3, 5, 7})
    EXPECT_TRUE(Box_Drawn(row) && !Box_Closed(row)) << "row " << row << " shows an open box";
}

}  // namespace
