// The script list: the range selection over a folder's scripts, the slider sized for them, the
// wheel through the LIST pane's procedure, and the rows drawn on a real window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "../../../apps/quillon/w_script.h"
#include "../../../apps/quillon/w_script_panes.h"
#include "browse_file.h"
#include "browse_win_menu.h"
#include "browser_tree.h"
#include "message_box_capture.h"
#include "my_error_fct.h"
#include "pane_window.h"
#include "temp_dir.h"
#include "ui/win_x11.h"
#include "xtest_driver.h"

namespace {

constexpr COLORREF BLACK = 0x000000, BLUE = 0xFF0000, RED = 0x0000FF;

// A folder holding the named files (empty), listed into the script list as the LIST pane lists
// it.
class Script_List : public Pane_Windows {
 protected:
  void SetUp() override
  {
    Pane_Windows::SetUp();
    Inst_Path = const_cast<char*>(BRIN_SOURCE_DIR "/data/");
  }
  void Folder(const Temp_Dir& dir, const std::vector<std::string>& names)
  {
    for (const std::string& n : names)
      dir.write_file(n, "* script\n");
    Tree_Pane_Set_Path(dir.path().c_str());
  }
  // Lists the folder into a script list without a pane.
  void List(const Temp_Dir& dir, const std::vector<std::string>& names)
  {
    Folder(dir, names);
    Directory_List_Free(Browse_Script_List);
    Browse_Script_List = Directory_File_List(Tree_Pane_Path(), "*.scp");
    Browse_Script_Count = 0;
    while (Browse_Script_List != nullptr && Browse_Script_List[Browse_Script_Count].used)
      Browse_Script_Count++;
  }
  static std::set<int> Selected()
  {
    std::set<int> out;
    for (int i = 0; i < Browse_Script_Count; i++)
      if (Browse_Script_List[i].flags & BROWSE_SCRIPT_SELECTED)
        out.insert(i);
    return out;
  }
  // A LIST pane laid out on a window of w by h.
  HWND Pane(int w, int h)
  {
    HWND window = Window(w, h);
    EXPECT_EQ(Browse_Win_Script_Adjust(window, int16_t(w), int16_t(h)), 1);
    return window;
  }
};

struct Select_Step {
  int16_t a, b;
  int shift, ctrl;
  std::set<int> selected;
  int anchor_low, anchor_high;
};

void Run_Steps(const std::vector<Select_Step>& steps)
{
  for (size_t i = 0; i < steps.size(); i++) {
    const Select_Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": rows " + std::to_string(s.a) + " to " + std::to_string(s.b));
    Browse_Script_Select_Range_Keys(s.a, s.b, s.shift, s.ctrl);
    std::set<int> got;
    for (int k = 0; k < Browse_Script_Count; k++)
      if (Browse_Script_List[k].flags & BROWSE_SCRIPT_SELECTED)
        got.insert(k);
    EXPECT_EQ(got, s.selected);
    EXPECT_EQ(Browse_Script_Anchor_Low, s.anchor_low);
    EXPECT_EQ(Browse_Script_Anchor_High, s.anchor_high);
  }
}

TEST_F(Script_List, ClickShiftAndCtrlSelectRanges)
{
  Temp_Dir dir;
  List(dir, {"a.scp", "b.scp", "c.scp"});
  ASSERT_EQ(Browse_Script_Count, 3);
  // Row 2 alone, Shift to row 3, Ctrl on row 1.
  Run_Steps({{2, 2, 0, 0, {1}, 1, 1}, {3, 3, 1, 0, {1, 2}, 2, 2}, {1, 1, 0, 1, {0, 1, 2}, 0, 0}});
  Browse_Script_Clear_Selection();
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(Browse_Script_Anchor_Low, -1);
  // A drag from row 3 up to row 1; from the folder line to row 2; the folder line alone.
  Run_Steps({{3, 1, 0, 0, {0, 1, 2}, 0, 2}, {0, 2, 0, 0, {0, 1}, 0, 1}, {0, 0, 0, 0, {0, 1}, 0, 1}});
  // Ctrl toggles off; Shift inside the last range changes nothing; rows past the end are cut.
  Run_Steps({{1, 1, 0, 1, {1}, 0, 0}, {1, 1, 1, 0, {1}, 0, 0}, {2, 9, 0, 0, {1, 2}, 1, 2}});
  Run_Steps({{4, 9, 0, 0, {1, 2}, 1, 2}});
}

TEST_F(Script_List, HiddenScriptsAreNeverSelected)
{
  Temp_Dir dir;
  List(dir, {".draft.scp", "a.scp", "b.scp"});
  ASSERT_EQ(Browse_Script_Count, 3);
  ASSERT_STREQ(Browse_Script_List[0].Name, ".draft.scp");
  ASSERT_TRUE(Browse_Script_List[0].flags & DIRECTORY_ENTRY_HIDDEN);
  Run_Steps({{1, 3, 0, 0, {1, 2}, 0, 2}, {1, 1, 0, 1, {1, 2}, 0, 0}, {1, 1, 1, 0, {1, 2}, 0, 0}});
  Browse_Script_Clear_Selection();
  Run_Steps({{1, 1, 1, 0, {}, 0, 0}, {1, 1, 0, 0, {}, 0, 0}});
}

// The anchors outlive a rescan: those of a longer list from another folder must not reach past
// the new one.
TEST_F(Script_List, AnchorsOfALongerListStayInsideTheNewOne)
{
  Temp_Dir dir;
  List(dir, {"a.scp", "b.scp", "c.scp"});
  Browse_Script_Anchor_Low = 20;
  Browse_Script_Anchor_High = 25;
  Run_Steps({{2, 2, 1, 0, {1, 2}, 1, 1}});
  Browse_Script_Anchor_Low = 0;
  Browse_Script_Anchor_High = 0;
  Run_Steps({{3, 3, 1, 0, {0, 1, 2}, 2, 2}});
}

TEST_F(Script_List, SliderIsSizedForTheScripts)
{
  Temp_Dir many, few;
  std::vector<std::string> names;
  for (int i = 0; i < 30; i++)
    names.push_back("s" + std::to_string(100 + i) + ".scp");
  Folder(many, names);
  Pane(300, 410);
  Browse_Script_Pane* pane = Browse_Script_Objects();
  ASSERT_EQ(pane->list_box.h, 400);
  Browse_Win_Script_Refresh();
  ASSERT_EQ(Browse_Script_Count, 30);
  // 30 rows and the folder line: 620 pixels, of which 400 - 18 show.
  EXPECT_EQ(pane->slider.style, BROWSE_LIST_SLIDER_SHOWN);
  EXPECT_FLOAT_EQ(pane->slider.first_end, 238.0f);
  pane->slider.value = 50;
  Folder(few, {"a.scp", "b.scp", "c.scp", "d.scp", "e.scp", "f.scp", "g.scp", "h.scp", "i.scp", "j.scp"});
  Browse_Win_Script_Refresh();
  ASSERT_EQ(Browse_Script_Count, 10);
  EXPECT_EQ(pane->slider.style, BROWSE_LIST_SLIDER_HIDDEN);
  EXPECT_EQ(pane->slider.value, 0.0f);
}

TEST_F(Script_List, WheelDeltasGatherIntoSteps)
{
  Temp_Dir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 30; i++)
    names.push_back("s" + std::to_string(100 + i) + ".scp");
  Folder(dir, names);
  HWND window = Pane(300, 410);
  Browse_Win_Script_Refresh();
  Sliders& slider = Browse_Script_Objects()->slider;
  slider.value = 100;
  // A step turns the rows by one row of 20 pixels; a turn away from the user goes up.
  const struct {
    int16_t delta;
    float value;
  } turns[] = {{60, 100}, {60, 80}, {360, 20}, {-120, 40}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.delta);
    List_Win_Proc(window, WM_MOUSEWHEEL, WPARAM(uint16_t(t.delta)) << 16, 0);
    EXPECT_FLOAT_EQ(slider.value, t.value);
  }
}

// Rows from the top of a pane of height h: the logical y of entry i's row (its text sits 4
// lower, its icon 2 lower).
int Row_Bottom(int h, int i) { return 5 + (h - 10) - Tools_Margin - 20 - 20 * (i + 1); }
constexpr int CONNECTOR_X = 5 + 2 * Tools_Margin;  // left edge of the connector cell

TEST_F(Script_List, RowsShowNamesIconsAndMarkers)
{
  Temp_Dir dir;
  Folder(dir, {".hidden.scp", "B.SCP", "c.scp", "d.scp"});
  const int h = 200;
  HWND window = Pane(300, h);
  Browse_Win_Script_Paint();
  ASSERT_EQ(Browse_Script_Count, 4);
  Browse_Script_List[2].flags |= BROWSE_SCRIPT_SELECTED;  // c.scp
  Browse_Win_Script_Draw();
  auto text = [&](int i, COLORREF colour) {
    const int y = Row_Bottom(h, i) - 4;
    return Count(window, colour, CONNECTOR_X + 50, y, CONNECTOR_X + 150, y + 14);
  };
  // The hidden script in red, the selected one in blue, the others in black.
  EXPECT_GT(text(0, RED), 10);
  EXPECT_GT(text(1, BLACK), 10);
  EXPECT_GT(text(2, BLUE), 10);
  EXPECT_EQ(text(2, BLACK), 0);
  EXPECT_GT(text(3, BLACK), 10);
  // The folder line in black above the rows.
  EXPECT_GT(Count(window, BLACK, CONNECTOR_X + 30, Row_Bottom(h, -1), CONNECTOR_X + 150, Row_Bottom(h, -1) + 14),
            10);
  // The hidden row's marker is red, the other rows' connectors are blue.
  auto cell = [&](int i, COLORREF colour) {
    const int y = Row_Bottom(h, i);
    return Count(window, colour, CONNECTOR_X, y, CONNECTOR_X + 18, y + 19);
  };
  EXPECT_GT(cell(0, RED), 0);
  EXPECT_EQ(cell(1, RED), 0);
  EXPECT_GT(cell(1, BLUE), 0);
  // The connector runs on below every row but the last entry's.
  EXPECT_EQ(At(window, CONNECTOR_X + 7, Row_Bottom(h, 2) + 1), BLUE);
  EXPECT_NE(At(window, CONNECTOR_X + 7, Row_Bottom(h, 3) + 1), BLUE);
  // "B.SCP" is not a ".scp" script: another icon than c.scp's.
  auto icon = [&](int i) {
    std::vector<COLORREF> out;
    for (int y = Row_Bottom(h, i) - 2; y < Row_Bottom(h, i) + 14; y++)
      for (int x = CONNECTOR_X + 19; x < CONNECTOR_X + 35; x++)
        out.push_back(At(window, x, y));
    return out;
  };
  EXPECT_NE(icon(1), icon(2));
  EXPECT_EQ(icon(2), icon(3));
}

// Quillon's main window of 600 x 400 in the process, on a folder of scripts, driven through XTest
// as a user would: the LIST pane at (200, 1), 264 high, its row k (0 the folder line) with its
// middle 25 + 20 k from the pane's top.
class Script_Window : public Script_List {
 protected:
  void Open(const Temp_Dir& dir, const std::vector<std::string>& names)
  {
    Folder(dir, names);
    Browse_Win_Menu_Set_Mode(1);
    Browser_Background_Brush = CreateSolidBrush(RGB(170, 170, 170));
    Script_Register_Classes(nullptr);
    main_window = CreateWindowExA(0, "Quillon 5.0", "Quillon 5.0", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(main_window, nullptr);
    ShowWindow(main_window, SW_SHOWNORMAL);
    Win_Pump_Until_Idle();
    ASSERT_TRUE(x.Ok());
  }
  void TearDown() override
  {
    if (main_window != nullptr)
      DestroyWindow(main_window);
    DeleteObject(Browser_Background_Brush);
    Browser_Background_Brush = nullptr;
    Script_List::TearDown();
  }
  // The screen point at (px, py) from the pane's top left.
  void Move_In(Script_Pane pane, int px, int py)
  {
    int sx = 0, sy = 0, w = 0, h = 0;
    x.Geometry(Win_X_Window(Script_Pane_Hwnd[pane]), &sx, &sy, &w, &h);
    x.Move(sx + px, sy + py);
  }
  static int Row_Middle(int k) { return 25 + 20 * k; }

  Xtest_Driver x;
  HWND main_window = nullptr;
};

// The press, two moves and the release have all arrived before the press is handled: the range
// starts at the row under the press, as after a slow drag.
TEST_F(Script_Window, AFastDragSelectsFromTheRowUnderThePress)
{
  Temp_Dir dir;
  Open(dir, {"a.scp", "b.scp", "c.scp", "d.scp", "e.scp", "f.scp"});
  ASSERT_EQ(Browse_Script_Count, 6);
  Move_In(SCRIPT_PANE_LIST, 150, Row_Middle(3));
  x.Sync();
  Win_Pump_Until_Idle();
  x.Button(1, true);
  Move_In(SCRIPT_PANE_LIST, 160, Row_Middle(4));
  Move_In(SCRIPT_PANE_LIST, 170, Row_Middle(5));
  x.Button(1, false);
  x.Sync();
  Win_Pump_Until_Idle();
  EXPECT_EQ(Selected(), (std::set<int>{2, 3, 4})) << "rows 3 to 5";
}

// Read Script leaves out a script whose name holds a double quote, a CR or a LF: the box names
// the first with a visible mark for its line break, and once it is answered the scripts left out
// are still selected; the one sent is not.
TEST_F(Script_Window, ScriptsLeftOutByReadScriptStaySelected)
{
  Temp_Dir dir;
  Open(dir, {"a\nlf.scp", "b\"q.scp", "c.scp"});
  ASSERT_EQ(Browse_Script_Count, 3);
  Browse_Script_Select_Range_Keys(1, 3, 0, 0);
  const std::string channel = dir.file("channel.txt");
  const char* why = nullptr;
  ASSERT_EQ(Browser_Channel_Open(channel.c_str(), &why), 1);
  Message_Box_Capture boxes;
  Util_Message_Hook = Error_Fct;
  Move_In(SCRIPT_PANE_MENU, 450, 12);  // "Read Script"
  x.Click(1);
  x.Sync();
  Win_Pump_Until_Idle();
  Browser_Channel_Close(nullptr);

  const std::string folder = dir.path() + "/";
  EXPECT_EQ(Read_Test_File(channel), "refresh: disable\r\nread: script \"" + folder + "c.scp\"\r\nrefresh: enable\r\n");
  EXPECT_EQ(Boxes, "(default)|" + std::to_string(MB_OK | MB_ICONHAND) +
                       "|2 selected scripts were not sent: their names hold a double quote or a line break "
                       "(the first: " + folder + "a?lf.scp)\n");
  EXPECT_EQ(Selected(), (std::set<int>{0, 1}));
}

}  // namespace
