// The main window in the process: panes created and moved to their geometry, the focus
// following the mouse from pane to pane, Esc from a pane posting the quit message, and input
// given while a folder is listed acting on nothing but Esc.
#include <gtest/gtest.h>

#include <string>

#include <X11/keysym.h>

#include "../../../apps/halcyra/browse_file.h"
#include "../../../apps/halcyra/w_image.h"
#include "../../../apps/halcyra/w_image_panes.h"
#include "../test_browse_file_dicom.h"
#include "temp_dir.h"
#include "ui/win_x11.h"
#include "xtest_driver.h"

namespace {

class Shell_Panes : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_NE(Win_X_Display(), nullptr);
    Tree_Pane_Set_Path(folder.path().c_str());
    Browser_Background_Brush = CreateSolidBrush(RGB(170, 170, 170));
    Browser_Register_Classes(nullptr);
    main_window = CreateWindowExA(0, "Halcyra 5.0", "Halcyra 5.0", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 700, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(main_window, nullptr);
    ShowWindow(main_window, SW_SHOWNORMAL);
    Win_Pump_Until_Idle();
  }
  void TearDown() override
  {
    DestroyWindow(main_window);
    DeleteObject(Browser_Background_Brush);
    Browser_Background_Brush = nullptr;
  }
  std::string Geometry(Browser_Pane pane)
  {
    Window root;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(Win_X_Display(), Win_X_Window(Browser_Pane_Hwnd[pane]), &root, &x, &y, &w, &h, &border, &depth);
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
  }
  // Runs the loop until it is idle; true when the quit message came, with its code.
  bool Quit_Posted(WPARAM* code)
  {
    MSG msg;
    while (Win_Message_Waiting()) {
      if (!GetMessageA(&msg, nullptr, 0, 0)) {
        *code = msg.wParam;
        return true;
      }
      DispatchMessageA(&msg);
    }
    return false;
  }

  Temp_Dir folder;
  HWND main_window = nullptr;
};

TEST_F(Shell_Panes, CreatedAndMovedToTheirGeometry)
{
  EXPECT_EQ(Geometry(PANE_TREE), "1,1 248x673");
  EXPECT_EQ(Geometry(PANE_LIST), "250,1 749x423");
  EXPECT_EQ(Geometry(PANE_IMAGE), "250,424 250x250");
  EXPECT_EQ(Geometry(PANE_INFO), "500,424 499x250");
  EXPECT_EQ(Geometry(PANE_MENU), "1,675 998x24");
  MoveWindow(main_window, 0, 0, 101, 400, TRUE);
  Win_Pump_Until_Idle();
  EXPECT_EQ(Geometry(PANE_LIST), "25,1 74x348");
  EXPECT_EQ(Geometry(PANE_INFO), "50,349 49x25");
  EXPECT_EQ(Geometry(PANE_MENU), "1,375 99x24");
}

TEST_F(Shell_Panes, FocusFollowsTheMouseFromPaneToPane)
{
  const Browser_Pane order[] = {PANE_LIST, PANE_LIST, PANE_TREE, PANE_MENU, PANE_IMAGE, PANE_INFO};
  for (Browser_Pane pane : order) {
    SendMessageA(Browser_Pane_Hwnd[pane], WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(GetFocus(), Browser_Pane_Hwnd[pane]) << "pane " << pane;
  }
}

TEST_F(Shell_Panes, EscFromAnyWindowPostsQuitWithZero)
{
  for (int i = 0; i <= PANE_COUNT; i++) {
    HWND target = i < PANE_COUNT ? Browser_Pane_Hwnd[i] : main_window;
    SCOPED_TRACE(i);
    SendMessageA(target, i % 2 == 0 ? WM_KEYDOWN : WM_CHAR, 27, 0);
    WPARAM code = 99;
    ASSERT_TRUE(Quit_Posted(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(IsWindow(main_window)) << "Esc leaves the windows to the shutdown";
  }
}

// Clicks and keys given while a folder is being listed were meant for the list shown before; the
// LIST pane's first paint lists the tree's new folder here while a click on its first row waits
// in the queue. The same click after the listing selects that row; Esc waiting meanwhile still
// ends the program.
TEST_F(Shell_Panes, InputQueuedDuringAListingActsOnNothingButEsc)
{
  struct Model_Reset {
    ~Model_Reset() { Browse_File_Reset(); }
  } model_reset;
  Temp_Dir other;
  for (int i = 0; i < 3; i++) {
    Test_Dicom_Fields f;
    f.patient_name = "QUEUED^" + std::to_string(i);
    f.image = i + 1;
    ASSERT_TRUE(Test_Dicom_Write(other.file("i" + std::to_string(i) + ".dcm"), f));
  }
  Xtest_Driver x;
  ASSERT_TRUE(x.Ok());
  int sx = 0, sy = 0, w = 0, h = 0;
  x.Geometry(Win_X_Window(Browser_Pane_Hwnd[PANE_LIST]), &sx, &sy, &w, &h);
  auto click_first_row = [&] {
    x.Move(sx + 200, sy + 84);  // the text column of the first row below the folder line
    x.Click(1);
    x.Sync();
  };
  auto list_folder = [&](const std::string& path) {
    Tree_Pane_Set_Path(path.c_str());
    SendMessageA(Browser_Pane_Hwnd[PANE_LIST], WM_PAINT, 0, 0);
  };

  click_first_row();
  list_folder(other.path());
  Win_Pump_Until_Idle();
  ASSERT_NE(File, nullptr);
  ASSERT_NE(File[2].header, nullptr) << "the folder was listed";
  EXPECT_EQ(Browse_List_Selected_Image(), nullptr) << "the queued click selected a row of the new list";

  click_first_row();
  Win_Pump_Until_Idle();
  EXPECT_NE(Browse_List_Selected_Image(), nullptr) << "a click on the list shown selects its row";

  Temp_Dir third;
  x.Tap(XK_Escape);
  x.Sync();
  list_folder(third.path());
  WPARAM code = 99;
  EXPECT_TRUE(Quit_Posted(&code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
