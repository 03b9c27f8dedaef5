// The TREE pane of the main window in the process: the selected folder stays in view when the
// window is resized, and the start folder's name shows in the default 600 x 400 window, however
// deep the folder lies. The tree's home drive is a folder of the test's (HOME).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../../apps/halcyra/w_image.h"
#include "../../../apps/halcyra/w_image_panes.h"
#include "env_setting.h"
#include "pane_window.h"
#include "temp_dir.h"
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
  MoveWindow(main_window, 0, 0, 1200, 800, TRUE);
  Win_Pump_Until_Idle();
  ASSERT_EQ(Client(Tree()).bottom, 773);
  EXPECT_GT(In_Rows(OPEN_FOLDER), 20) << "the selected folder stays in view";
  MoveWindow(main_window, 0, 0, 1200, 900, TRUE);
  Win_Pump_Until_Idle();
  EXPECT_GT(In_Rows(OPEN_FOLDER), 20) << "and so when the window grows again";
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

}  // namespace
