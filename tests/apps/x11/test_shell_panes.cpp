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
#include "message_box_capture.h"
#include "my_error_fct.h"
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
  // Lists the folder "list" of the test's folder "by File", one row a file: the sort a test
  // before left the LIST pane with stays.
  void List_By_File(Xtest_Driver& x)
  {
    Tree_Pane_Set_Path(folder.file("list").c_str());
    SendMessageA(Browser_Pane_Hwnd[PANE_LIST], WM_PAINT, 0, 0);
    int sx = 0, sy = 0, w = 0, h = 0;
    x.Geometry(Win_X_Window(Browser_Pane_Hwnd[PANE_LIST]), &sx, &sy, &w, &h);
    x.Move(sx + w / 8, sy + 19);  // "by File", the first of the sort buttons along the top
    x.Click(1);
    x.Sync();
    Win_Pump_Until_Idle();
    ASSERT_EQ(Browse_Sort_Index(), 0);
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

// A fast drag: the press, two moves and the release have all arrived before the press is
// handled. The range starts at the row under the press, as after a slow drag, not where the
// pointer had got to by then.
TEST_F(Shell_Panes, AFastDragSelectsFromTheRowUnderThePress)
{
  struct Model_Reset {
    ~Model_Reset() { Browse_File_Reset(); }
  } model_reset;
  for (int i = 0; i < 6; i++) {
    Test_Dicom_Fields f;
    f.patient_name = "FAST^" + std::to_string(i);
    f.image = i + 1;
    folder.write_file("list/f" + std::to_string(i) + ".dcm", Test_Dicom_File(f));
  }
  Xtest_Driver x;
  ASSERT_TRUE(x.Ok());
  List_By_File(x);
  ASSERT_EQ(Browse_List_Count, 6);
  int sx = 0, sy = 0, w = 0, h = 0;
  x.Geometry(Win_X_Window(Browser_Pane_Hwnd[PANE_LIST]), &sx, &sy, &w, &h);
  // The middle of row r's text column, from the pane's top: row 1 at 84, 20 a row.
  auto row = [&](int r) { return sy + 64 + 20 * r; };
  x.Move(sx + 200, row(3));
  x.Sync();
  Win_Pump_Until_Idle();
  x.Button(1, true);
  x.Move(sx + 210, row(4));
  x.Move(sx + 220, row(5));
  x.Button(1, false);
  x.Sync();
  Win_Pump_Until_Idle();
  std::string selected;
  for (int32_t i = 0; i < Browse_List_Count; i++)
    selected += Browse_List[i].selected ? '1' : '0';
  EXPECT_EQ(selected, "001110") << "rows 3 to 5";
}

// Read Files leaves out a file whose name holds a double quote, a CR or a LF: the box names the
// first with a visible mark for its line break, and once it is answered the files left out are
// still selected, so that the user sees which ones to rename; the files sent are not.
TEST_F(Shell_Panes, FilesLeftOutByReadFilesStaySelected)
{
  struct Model_Reset {
    ~Model_Reset() { Browse_File_Reset(); }
  } model_reset;
  const char* names[] = {"a.dcm", "b\rcr.dcm", "c\"q.dcm", "d\nlf.dcm", "e.dcm"};
  for (int i = 0; i < 5; i++) {
    Test_Dicom_Fields f;
    f.image = i + 1;
    folder.write_file(std::string("list/") + names[i], Test_Dicom_File(f));
  }
  Xtest_Driver x;
  ASSERT_TRUE(x.Ok());
  List_By_File(x);
  ASSERT_EQ(Browse_List_Count, 5);
  Browse_List_Select_Range_Keys(1, 5, 0, 0);
  const std::string channel = folder.file("channel.txt");
  const char* why = nullptr;
  ASSERT_EQ(Browser_Channel_Open(channel.c_str(), &why), 1);
  Message_Box_Capture boxes;
  Util_Message_Hook = Error_Fct;

  int sx = 0, sy = 0, w = 0, h = 0;
  x.Geometry(Win_X_Window(Browser_Pane_Hwnd[PANE_MENU]), &sx, &sy, &w, &h);
  x.Move(sx + 3 * w / 4, sy + h / 2);  // "Read Files"
  x.Click(1);
  x.Sync();
  Win_Pump_Until_Idle();
  Browser_Channel_Close(nullptr);

  const std::string dir = folder.file("list/");
  EXPECT_EQ(Read_Test_File(channel), "refresh: disable\r\nread: file \"" + dir + "a.dcm\" \r\nread: file \"" + dir +
                                         "e.dcm\" \r\nrefresh: enable\r\n");
  EXPECT_EQ(Boxes, "(default)|" + std::to_string(MB_OK | MB_ICONHAND) +
                       "|3 selected files were not sent: their names hold a double quote or a line break "
                       "(the first: " + dir + "b?cr.dcm)\n");
  std::string selected, rows;
  for (int32_t i = 0; i < Browse_List_Count; i++)
    rows += Browse_List[i].selected ? '1' : '0';
  for (const Browse_File_Entry* e = File; e->header != nullptr; e++)
    selected += e->selected ? '1' : '0';
  EXPECT_EQ(rows, "01110") << "the rows of the files left out keep their ticks";
  EXPECT_EQ(selected, "01110");
}

}  // namespace
