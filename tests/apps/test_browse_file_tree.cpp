// The sort trees: grouping, runs, order and flags over hand-built records, and the comparators.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "test_browse_file_model.h"

namespace {

class Browse_File_Tree_Test : public ::testing::Test {};

// Three patients over two studies and series; "Smith^J" is "SMITH^J" written in other case.
const std::vector<Test_Record> Three_Patients = {
    // family, given, id, study id, study, series, image, date
    {"SMITH", "J", "P1", "1", 1, 1, 1, 2020, 1, 2},     // 0
    {"DOE", "A", "P2", "4", 4, 1, 2, 2019, 5, 5},       // 1
    {"SMITH", "J", "P1", "1", 1, 1, 3, 2020, 1, 2},     // 2
    {"DOE", "A", "P2", "4", 4, 2, 1, 2019, 5, 5},       // 3
    {"Smith", "J", "P1", "1", 1, 1, 2, 2020, 1, 2},     // 4
    {nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0},  // 5: no name, ID, study or date
    {"DOE", "A", "P2", "4", 4, 1, 1, 2019, 5, 5},       // 6
    {"BROWN", "C", "P3", "2", 2, 3, 1, 0, 0, 0},        // 7: no date
    {"SMITH", "J", "P1", "7", 7, 1, 1, 2021, 3, 3},     // 8: a later study
};

struct Shape_Case {
  int sort;
  const char* shape;
};

// File order for the File tree; the name placeholder sorts before letters; the case variant
// joins its group; a new study or series opens a run; no date is the first date group.
const Shape_Case Three_Patient_Shapes[] = {
    {BROWSE_SORT_FILE, "0(0) 1(1) 2(2) 3(3) 4(4) 5(5) 6(6) 7(7) 8(8)"},
    {BROWSE_SORT_NAME, "5(5(5)) 7(7(7)) 6(6(6 1) 3(3)) 0(0(0 4 2) 8(8))"},
    {BROWSE_SORT_ID, "5(5(5)) 0(0(0 4 2) 8(8)) 6(6(6 1) 3(3)) 7(7(7))"},
    {BROWSE_SORT_DATE, "5(5(5) 7(7)) 6(6(6 1) 3(3)) 0(0(0 4 2)) 8(8(8))"},
};

TEST_F(Browse_File_Tree_Test, ThreePatientsGroupAndOrderByEachSort)
{
  Test_Make_Model(Three_Patients);
  for (const Shape_Case& c : Three_Patient_Shapes) {
    const Browse_Tree_Node* root = Browse_File_Tree_Get(c.sort);
    ASSERT_NE(root, nullptr) << c.sort;
    EXPECT_EQ(Test_Shape(root), c.shape) << "sort " << c.sort;
  }
  EXPECT_EQ(Browse_File_Tree_Get(4), nullptr);
  EXPECT_EQ(Browse_File_Tree_Get(-1), nullptr);
}

// Types and flags: roots expanded, inner nodes collapsed, leaves images, the last of every
// child array marked and no other.
void Check_Flags(const Browse_Tree_Node* node, uint8_t group_type, int depth)
{
  for (int32_t i = 0; i < node->nb; i++) {
    const Browse_Tree_Node& c = node->child[i];
    bool last = i == node->nb - 1;
    EXPECT_EQ((c.flags & BROWSE_NODE_LAST) != 0, last);
    if (c.type == BROWSE_NODE_IMAGE) {
      EXPECT_EQ(c.flags & ~BROWSE_NODE_LAST, BROWSE_NODE_LEAF);
      EXPECT_EQ(c.child, nullptr);
      continue;
    }
    EXPECT_EQ(c.flags & ~BROWSE_NODE_LAST, BROWSE_NODE_COLLAPSED);
    EXPECT_EQ(c.type, depth == 1 ? group_type : uint8_t(BROWSE_NODE_STUDY));
    Check_Flags(&c, group_type, depth + 1);
  }
}

TEST_F(Browse_File_Tree_Test, NodeTypesAndFlags)
{
  Test_Make_Model(Three_Patients);
  const uint8_t group_types[] = {BROWSE_NODE_FILE, BROWSE_NODE_NAME, BROWSE_NODE_ID, BROWSE_NODE_DATE};
  for (int sort = 0; sort < 4; sort++) {
    const Browse_Tree_Node* root = Browse_File_Tree_Get(sort);
    EXPECT_EQ(root->type, BROWSE_NODE_ROOT);
    EXPECT_EQ(root->flags, BROWSE_NODE_EXPANDED);
    EXPECT_EQ(root->entry, nullptr);
    Check_Flags(root, group_types[sort], 1);
  }
}

// Runs of the listing: A (1), B (2), C (1) sort by their texts and give three runs; a study text
// "5" (no study ID) sorts against a study ID byte-wise.
TEST_F(Browse_File_Tree_Test, RunsAreOfConsecutiveImagesOnly)
{
  Test_Make_Model({
      {"X", nullptr, "1", "C", 1, 1, 1, 0, 0, 0},
      {"X", nullptr, "1", "A", 1, 1, 1, 0, 0, 0},
      {"X", nullptr, "1", "B", 2, 1, 1, 0, 0, 0},
      {"X", nullptr, "1", nullptr, 5, 1, 1, 0, 0, 0},
  });
  EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(BROWSE_SORT_NAME)), "3(3(3) 1(1) 2(2) 0(0))");
}

// Keys that a "key before the first group" could equal still open their group, and numbers of
// 0xFFFFFFFF still open their run (each folder holds one image).
TEST_F(Browse_File_Tree_Test, KeysEqualToAnyMarkerStillFormGroups)
{
  const Test_Record cases[] = {
      {"**********", nullptr, "**********", "1", 1, 1, 1, 0, 0, 0},
      {"A", nullptr, "P", nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0, 0},
  };
  for (const Test_Record& r : cases) {
    Test_Make_Model({r});
    for (int sort = BROWSE_SORT_NAME; sort <= BROWSE_SORT_DATE; sort++)
      EXPECT_EQ(Test_Shape(Browse_File_Tree_Get(sort)), "0(0(0))") << r.family << " sort " << sort;
  }
}

// A CT study of more images than a 16-bit count holds: one group, one run, every image a leaf.
TEST_F(Browse_File_Tree_Test, FortyThousandImagesInOneRun)
{
  constexpr int32_t n = 40000;
  Test_Make_Model({{"CT", nullptr, "1", "1", 1, 1, 1, 2024, 1, 1}});
  std::vector<Browse_Sort_Item> items(n, Browse_Sort_Item{File[0].header, 0});
  Browse_Tree_Node* root = Browse_File_Tree_By_Name(items.data(), n, File);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->nb, 1);
  ASSERT_EQ(root->child[0].nb, 1);
  const Browse_Tree_Node& run = root->child[0].child[0];
  EXPECT_EQ(run.nb, n);
  EXPECT_EQ(run.child[n - 1].flags, BROWSE_NODE_LEAF | BROWSE_NODE_LAST);
  Browse_File_Tree_Delete(0, root);
  free(root);
}

// Series and image numbers compare as signed values without overflowing: the order stays
// consistent for numbers far apart.
TEST_F(Browse_File_Tree_Test, StudyComparisonIsThreeWayOverTheWholeRange)
{
  const uint32_t values[] = {0x80000000u, 0xFFFFFFFFu, 0u, 5u, 0x7FFFFFFFu};
  for (uint32_t a : values)
    for (uint32_t b : values) {
      Brin_Image* ia = Test_Make_Record({"X", nullptr, "1", "1", 1, a, b, 0, 0, 0});
      Brin_Image* ib = Test_Make_Record({"X", nullptr, "1", "1", 1, b, a, 0, 0, 0});
      int expected = (int32_t(a) > int32_t(b)) - (int32_t(a) < int32_t(b));
      EXPECT_EQ(Browse_File_Compare_Study(ia, ib), expected) << a << " " << b;
      Brin_Image_Free_Header(nullptr, ia);
      Brin_Image_Free_Header(nullptr, ib);
    }
}

TEST_F(Browse_File_Tree_Test, IdAndDateComparators)
{
  Brin_Image* a = Test_Make_Record({"A", nullptr, "P1", "1", 1, 1, 1, 2020, 1, 2});
  Brin_Image* b = Test_Make_Record({"A", nullptr, "P2", "1", 1, 1, 1, 0, 0, 0});
  EXPECT_LT(Browse_File_Compare_ID(a, b), 0);
  free(b->g3.patient_ID);
  b->g3.patient_ID = nullptr;
  EXPECT_EQ(Browse_File_Compare_ID(a, b), 1);
  EXPECT_EQ(Browse_File_Compare_ID(b, a), -1);
  EXPECT_EQ(Browse_File_Compare_ID(b, b), 0);
  // No date sorts first; a series date stands in for a missing study date; the time decides
  // between equal dates.
  EXPECT_GT(Browse_File_Compare_Date(a, b), 0);
  Brin_Date_Set(&b->g1.series_date, 2020, 1, 2);
  EXPECT_EQ(Browse_File_Compare_Date(a, b), 0);
  Brin_Time_Set_Int(&b->g1.image_time, 10, 0, 0);
  EXPECT_LT(Browse_File_Compare_Date(a, b), 0);
  Brin_Image_Free_Header(nullptr, a);
  Brin_Image_Free_Header(nullptr, b);
}

}  // namespace
