// The visible list: rows through expanded nodes, expand and collapse, the slider's size, and
// the plain, Ctrl and Shift selections over the File entries.
#include <gtest/gtest.h>

#include "test_browse_file_doubles.h"
#include "test_browse_file_model.h"
#include "tools.h"
#include "tools_sliders.h"

namespace {

std::vector<Test_Record> Files(int n)
{
  std::vector<Test_Record> records;
  for (int i = 0; i < n; i++)
    records.push_back({"P", nullptr, "1", "1", 1, 1, uint32_t(i + 1), 0, 0, 0});
  return records;
}

class Selection_Test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    box.h = 300;
    box.w = 200;
    slider.h = 288;
    slider.w = 16;
  }
  void TearDown() override
  {
    Browse_List_Count = 0;
    Browse_List_Anchor_Low = Browse_List_Anchor_High = -1;
  }
  int32_t Build(int sort) { return Browse_List_Build(&box, &slider, sort); }
  // One character per row: 'X' selected, '.' not.
  static std::string Rows()
  {
    std::string out;
    for (int32_t i = 0; i < Browse_List_Count; i++)
      out += Browse_List[i].selected ? 'X' : '.';
    return out;
  }
  static std::string Selected_Files()
  {
    std::string out;
    for (Browse_File_Entry* e = File; e->header != nullptr; e++)
      out += e->selected ? 'X' : '.';
    return out;
  }
  Box box;
  Sliders slider;
};

struct Click {
  int32_t row;
  int shift, ctrl;
  const char* rows;  // the selection after the click
};

// A Shift sequence, Ctrl toggling, and a Shift click without anchors, over ten rows.
const std::vector<Click> Click_Sequences[] = {
    {{3, 0, 0, "..X......."},
     {7, 1, 0, "..XXXXX..."},
     {5, 1, 0, "....XXX..."},
     {2, 1, 0, ".XXXX....."},
     {2, 1, 0, ".XXXX....."}},
    {{4, 0, 1, "...X......"}, {4, 0, 1, ".........."}, {6, 0, 1, ".....X...."}, {9, 0, 0, "........X."}},
    {{5, 1, 0, "....X....."}, {8, 1, 0, "....XXXX.."}},
};

TEST_F(Selection_Test, ClickSequencesOverFileRows)
{
  for (const auto& sequence : Click_Sequences) {
    Test_Make_Model(Files(10));
    Browse_List_Anchor_Low = Browse_List_Anchor_High = -1;
    ASSERT_EQ(Build(BROWSE_SORT_FILE), 10);
    int step = 0;
    for (const Click& c : sequence) {
      Browse_List_Select_Range_Keys(c.row, c.row, c.shift, c.ctrl);
      EXPECT_EQ(Rows(), c.rows) << "step " << step;
      EXPECT_EQ(Selected_Files(), c.rows) << "step " << step;
      step++;
    }
  }
}

TEST_F(Selection_Test, RangesAreClampedToTheRows)
{
  Test_Make_Model(Files(4));
  Build(BROWSE_SORT_FILE);
  Browse_List_Select_Range_Keys(9, 3, 0, 0);
  EXPECT_EQ(Rows(), "..XX");
  Browse_List_Select_Range_Keys(0, 0, 0, 0);  // the folder line: no row
  EXPECT_EQ(Rows(), "..XX");
  Browse_List_Select_Range_Keys(5, 6, 0, 0);  // past the last row
  EXPECT_EQ(Rows(), "..XX");
  EXPECT_EQ(Browse_List_Selected_Image(), File[2].header);
  Browse_List_Clear_Selection();
  EXPECT_EQ(Rows(), "....");
  EXPECT_EQ(Selected_Files(), "....");
  EXPECT_EQ(Browse_List_Anchor_Low, -1);
  EXPECT_EQ(Browse_List_Selected_Image(), nullptr);
}

// Two patients of two series: expanding and collapsing groups, and the selection of subtrees.
const std::vector<Test_Record> Two_Patients = {
    {"A", nullptr, "1", "1", 1, 1, 1, 0, 0, 0},  // 0
    {"A", nullptr, "1", "1", 1, 2, 1, 0, 0, 0},  // 1
    {"A", nullptr, "1", "1", 1, 2, 2, 0, 0, 0},  // 2
    {"B", nullptr, "2", "1", 1, 1, 1, 0, 0, 0},  // 3
};

std::string Levels()
{
  std::string out;
  for (int32_t i = 0; i < Browse_List_Count; i++)
    out += char('0' + Browse_List[i].level);
  return out;
}

TEST_F(Selection_Test, ExpandAndCollapseGroups)
{
  Test_Make_Model(Two_Patients);
  ASSERT_EQ(Build(BROWSE_SORT_NAME), 2);
  Test_List_Draws = 0;
  EXPECT_EQ(Browse_List_Toggle(&box, 1, 1, "/f/", &slider, BROWSE_SORT_NAME), 0);  // not its expander
  EXPECT_EQ(Browse_List_Toggle(&box, 3, 0, "/f/", &slider, BROWSE_SORT_NAME), 0);  // no such row
  EXPECT_EQ(Levels(), "11");
  EXPECT_EQ(Browse_List_Toggle(&box, 1, 0, "/f/", &slider, BROWSE_SORT_NAME), 1);
  EXPECT_EQ(Levels(), "1221");
  EXPECT_EQ(Browse_List_Toggle(&box, 3, 1, "/f/", &slider, BROWSE_SORT_NAME), 1);
  EXPECT_EQ(Levels(), "122331");
  EXPECT_EQ(Browse_List_Toggle(&box, 4, 2, "/f/", &slider, BROWSE_SORT_NAME), 1);  // a leaf
  EXPECT_EQ(Levels(), "122331");
  EXPECT_EQ(Browse_List_Toggle(&box, 1, 0, "/f/", &slider, BROWSE_SORT_NAME), 1);
  EXPECT_EQ(Levels(), "11");
  EXPECT_EQ(Browse_List_Toggle(&box, 1, 0, "/f/", &slider, BROWSE_SORT_NAME), 1);
  EXPECT_EQ(Levels(), "122331");  // the inner node kept its expanded flag
  EXPECT_EQ(Test_List_Draws, 4);
}

TEST_F(Selection_Test, GroupRowsSelectTheirSubtrees)
{
  Test_Make_Model(Two_Patients);
  Build(BROWSE_SORT_NAME);
  Browse_List_Toggle(&box, 1, 0, "/f/", &slider, BROWSE_SORT_NAME);  // rows: A, run 1, run 2, B
  Browse_List_Select_Range_Keys(3, 3, 0, 0);
  EXPECT_EQ(Rows(), "X.X.");
  EXPECT_EQ(Selected_Files(), ".XX.");
  EXPECT_EQ(Browse_List_Selected_Image(), File[1].header);
  const Browse_Tree_Node* group_a = Browse_List[0].node;
  EXPECT_EQ(Browse_Tree_Select_State(group_a), 3);
  EXPECT_EQ(Browse_Tree_Select_State(Browse_List[2].node), 2);
  EXPECT_EQ(Browse_Tree_Select_State(Browse_List[3].node), 1);
  // Ctrl on a partly selected group deselects all of it; again selects all of it.
  Browse_List_Select_Range_Keys(1, 1, 0, 1);
  EXPECT_EQ(Selected_Files(), "....");
  Browse_List_Select_Range_Keys(1, 1, 0, 1);
  EXPECT_EQ(Selected_Files(), "XXX.");
  EXPECT_EQ(Browse_Tree_Select_State(group_a), 2);
  // The selection lives in the entries: another sort shows it.
  Build(BROWSE_SORT_FILE);
  EXPECT_EQ(Rows(), "XXX.");
}

// Rows of 20 pixels in a box 300 high: 30 rows (620 > 288) need the slider, 10 do not.
TEST_F(Selection_Test, SliderShownOnlyWhenTheRowsOverflow)
{
  Test_Make_Model(Files(30));
  ASSERT_EQ(Build(BROWSE_SORT_FILE), 30);
  EXPECT_EQ(slider.style, BROWSE_LIST_SLIDER_SHOWN);
  EXPECT_FLOAT_EQ(slider.first_end, 620 + 18 - 300);
  Test_Make_Model(Files(10));
  slider.value = 55;
  ASSERT_EQ(Build(BROWSE_SORT_FILE), 10);
  EXPECT_EQ(slider.style, BROWSE_LIST_SLIDER_HIDDEN);
  EXPECT_EQ(slider.value, 0);
}

TEST_F(Selection_Test, NoTreeGivesNoRows)
{
  Browse_File_Free();
  EXPECT_EQ(Build(BROWSE_SORT_NAME), 0);
  EXPECT_EQ(Browse_List_Count, 0);
  Browse_List_Select_Range_Keys(1, 1, 0, 0);
  EXPECT_EQ(Browse_List_Selected_Image(), nullptr);
  EXPECT_EQ(Browse_List_Toggle(&box, 1, 0, "/f/", &slider, BROWSE_SORT_NAME), 0);
}

}  // namespace
