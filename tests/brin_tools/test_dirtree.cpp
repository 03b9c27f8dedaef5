// The folder tree model on a temporary folder tree standing as the home drive: the way to a
// start folder, case on a case-sensitive disk, lazy reads, and refreshes that keep the
// selection.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "dirtree.h"
#include "env_setting.h"
#include "test_dirtree_home.h"
#include "win_drives.h"

namespace {

// Runs the folder tree model without a window, on a temporary home that SetUp fills with a few
// folders. Set_Path or Build_Tree fills the tree, Toggle and Refresh then change it, and the tests
// compare paths, flags and child names. Toggle and Row_Of work on the flat row list, so Flatten
// has to run first and again once new nodes should have rows. Several tests change the disk
// between two calls, which tells what the tree holds in memory from what it reads again.
class Tree_Model : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // "Data" and "data" are two folders only on a case-sensitive disk, and the case tests need
    // both. Other and Images hold a subfolder each while Empty holds none, which gives closed
    // folders as well as leaves.
    for (const char* folder : {"Data/Images/Deep", "Data/Other/Sub", "data/x", "Empty", ".hidden/inside"})
      std::filesystem::create_directories(base + "/" + folder);
    // A plain file among the folders: the expected children of Data leave it out.
    home.dir.write_file("Data/file.txt", "not a folder");
  }

  // The rows as the widget's layout makes them.
  void Flatten()
  {
    // Two passes: the first, without an array, only counts the rows, and the second fills an array
    // of that size. The old array goes first, so row numbers taken before this call may no longer
    // fit.
    free(tree.rows);
    tree.row_count = DirTrees_Flatten(0, tree.root, nullptr);
    tree.rows = (DirTrees_Row*)calloc((size_t)tree.row_count, sizeof(DirTrees_Row));
    DirTrees_Flatten(0, tree.root, tree.rows);
  }
  int Row_Of(const std::string& path)
  {
    // The "My Computer" node has a null path and is passed over. The result is -1 when no row
    // shows the folder, for instance below a closed one.
    for (int i = 0; i < tree.row_count; i++)
      if (tree.rows[i].node->path && path == tree.rows[i].node->path)
        return i;
    return -1;
  }
  // Node paths end in "/", so callers write "Data/", and "" stands for the home drive itself.
  DirTrees_Node* Node(const std::string& rel) { return tree.Find(nullptr, (base + "/" + rel).c_str()); }
  std::vector<std::string> Children(const std::string& rel)
  {
    std::vector<std::string> names;
    const DirTrees_Node* n = Node(rel);
    // A child array has no count: it ends at an entry whose name is null. An unread folder and a
    // leaf both have a null child and give an empty list here.
    for (const DirTrees_Node* c = n ? n->child : nullptr; c && c->name; c++)
      names.push_back(c->name);
    return names;
  }
  // Walks all nodes in memory, also those below closed folders, so a stale selection mark hidden
  // from view is counted too.
  int Selected_Count(const DirTrees_Node* n)
  {
    int count = (n->flags & DIRTREES_SELECTED) ? 1 : 0;
    for (const DirTrees_Node* c = n->child; c && c->name; c++)
      count += Selected_Count(c);
    return count;
  }
  // A refresh as the button does it.
  const char* Refresh()
  {
    // Rescan_Dir hands back the node to select, and the tree must take it over before Path() is
    // asked. The count then checks that flag and pointer agree: one marked node with a selection,
    // none without.
    tree.selected = Rescan_Dir(tree.root);
    EXPECT_EQ(Selected_Count(tree.root), tree.selected ? 1 : 0);
    return tree.Path();
  }

  Temp_Home home;
  // Members are initialised in the order they stand, so home has to come before this reference
  // into it. The tree, declared last, is destroyed first, while the temporary home still stands.
  const std::string& base = home.base;
  DirTrees tree;
};

TEST_F(Tree_Model, DrivesAreTheRootAndTheHomeFolderUnderMyComputer)
{
  // Bit 0 of the mask is drive A, so "/" appears as drive 2 and the home folder as drive 7, the
  // number asked for below.
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 7));
  char root[MAX_PATH];
  ASSERT_EQ(Win_Drive_Root(7, root, sizeof root), 1);
  EXPECT_EQ(std::string(root), base + "/");
  EXPECT_EQ(GetDriveTypeA(base.c_str()), DRIVE_FIXED);
  // Only the root of a drive has a drive type; a folder inside the home drive has none.
  EXPECT_EQ(GetDriveTypeA((base + "/Data").c_str()), DRIVE_NO_ROOT_DIR);

  ASSERT_EQ(tree.Build_Tree(nullptr), 1);
  const DirTrees_Node* top = tree.root;
  EXPECT_STREQ(top->name, "My Computer");
  EXPECT_EQ(top->path, nullptr);
  EXPECT_EQ(top->flags, DIRTREES_ROOT | DIRTREES_OPEN);
  struct Drive {
    std::string name, path;
    // The flags are compared whole, so a stray open or selected mark fails as well. Only the
    // second drive carries DIRTREES_LAST.
    uint16_t flags;
  } drives[] = {{"Root (/)", "/", DIRTREES_DRIVE | DIRTREES_CLOSED | DIRTREES_FIXED},
                {"Home (" + base + ")", base + "/", DIRTREES_DRIVE | DIRTREES_CLOSED | DIRTREES_FIXED | DIRTREES_LAST}};
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(top->child[i].name, drives[i].name);
    EXPECT_EQ(top->child[i].path, drives[i].path);
    EXPECT_EQ(top->child[i].flags, drives[i].flags) << drives[i].name;
    EXPECT_EQ(top->child[i].child, nullptr) << "nothing is read without a target";
  }
  EXPECT_EQ(top->child[2].name, nullptr);

  // Without a home folder of its own, "/" is the only drive.
  Env_Setting no_home("HOME", "/");
  EXPECT_EQ(GetLogicalDrives(), 1u << 2);
}

TEST_F(Tree_Model, SetPathOpensTheWayToADeepFolderUnderTheHomeDriveOnly)
{
  ASSERT_EQ(tree.Set_Path((base + "/Data/Images/Deep").c_str()), 1);
  ASSERT_NE(tree.Path(), nullptr);
  // The path was given without a closing "/", but the node's path has one.
  EXPECT_EQ(std::string(tree.Path()), base + "/Data/Images/Deep/");
  EXPECT_TRUE(tree.selected->flags & DIRTREES_SELECTED);
  EXPECT_TRUE(tree.selected->flags & DIRTREES_LEAF);
  // The temporary folder can also be reached from "/", so a search through both drives could find
  // it twice. The null child shows that the first drive was not even read.
  EXPECT_EQ(tree.root->child[0].child, nullptr) << "the start folder is not found under / as well";
  for (const char* way : {"", "/Data", "/Data/Images"})
    EXPECT_TRUE(tree.Find(nullptr, (base + way + "/").c_str())->flags & DIRTREES_OPEN) << way;
  // Only the way is read: siblings are known, not opened.
  EXPECT_EQ(Children("Data/"), (std::vector<std::string>{"Images", "Other"}));
  // Other is closed and not a leaf, so the tree knows that it holds a subfolder although no child
  // nodes were made for it.
  EXPECT_EQ(Node("Data/Other/")->flags, DIRTREES_CLOSED | DIRTREES_LAST);
  EXPECT_EQ(Node("Data/Other/")->child, nullptr);
  EXPECT_EQ(Node("Empty/")->flags, DIRTREES_LEAF | DIRTREES_LAST);
  // Names starting with "." are hidden on this platform: never listed.
  EXPECT_EQ(Children(""), (std::vector<std::string>{"Data", "data", "Empty"}));
}

TEST_F(Tree_Model, CaseMatchesExactlyFirstAndOtherwiseKeepsTheDisksCase)
{
  struct Case {
    const char* given;
    // Null means that no folder is selected. "/DATA/IMAGES/deep" has no exact match at any step,
    // and although both Data and data fit the first one, the expected way goes through Data.
    const char* selected;
  } cases[] = {{"/data/x", "/data/x/"},
               {"/Data/Images/", "/Data/Images/"},
               {"/DATA/IMAGES/deep", "/Data/Images/Deep/"},
               // "data" exists as written, and holds no Images: no guess across folders.
               {"/data/Images", nullptr},
               {"/Nowhere", nullptr}};
  // One tree serves all the cases, so a path that is not found must also drop the selection left
  // by the case before.
  for (const Case& c : cases) {
    ASSERT_EQ(tree.Set_Path((base + c.given).c_str()), 1);
    // Set_Path still returns 1 for a path it cannot find; only the null Path() tells the
    // difference.
    if (!c.selected) {
      EXPECT_EQ(tree.Path(), nullptr) << c.given;
      continue;
    }
    ASSERT_NE(tree.Path(), nullptr) << c.given;
    EXPECT_EQ(std::string(tree.Path()), base + c.selected) << c.given;
  }
}

TEST_F(Tree_Model, RelativeStartFoldersLieBelowTheWorkingFolder)
{
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((base + "/Data/Other").c_str()), 0);
  struct Case {
    const char* given;
    // With Data/Other as the working folder, "../Images/Deep" climbs to Data and then goes down to
    // Data/Images/Deep.
    const char* selected;
  } cases[] = {{".", "/Data/Other/"}, {"Sub", "/Data/Other/Sub/"}, {"../Images/Deep", "/Data/Images/Deep/"}};
  for (const Case& c : cases) {
    tree.Set_Path(c.given);
    ASSERT_NE(tree.Path(), nullptr) << c.given;
    EXPECT_EQ(std::string(tree.Path()), base + c.selected) << c.given;
  }
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  EXPECT_EQ(chdir(saved), 0);
}

TEST_F(Tree_Model, ExpandingAFolderReadsItOnce)
{
  tree.Set_Path((base + "/Data/Images").c_str());
  Flatten();
  // Other is a closed sibling of the selected folder: it has a row, but its children are not read
  // yet.
  const int row = Row_Of(base + "/Data/Other/");
  ASSERT_GE(row, 0);
  const int level = tree.rows[row].level;
  EXPECT_EQ(tree.Toggle(row, level), 0) << "only the expander cell toggles";
  // The expander stands one column left of the row's own level. This first click reads the folder.
  EXPECT_EQ(tree.Toggle(row, level - 1), 1);
  EXPECT_EQ(Children("Data/Other/"), (std::vector<std::string>{"Sub"}));
  // Made after the first read: if closing and opening read the disk again, "Later" would join the
  // list below.
  std::filesystem::create_directories(base + "/Data/Other/Later");
  EXPECT_EQ(tree.Toggle(row, level - 1), 1);
  // The mask leaves out DIRTREES_LAST, which Other also carries.
  EXPECT_EQ(Node("Data/Other/")->flags & (DIRTREES_OPEN | DIRTREES_CLOSED), DIRTREES_CLOSED);
  EXPECT_EQ(tree.Toggle(row, level - 1), 1);
  EXPECT_EQ(Node("Data/Other/")->flags & (DIRTREES_OPEN | DIRTREES_CLOSED), DIRTREES_OPEN);
  EXPECT_EQ(Children("Data/Other/"), (std::vector<std::string>{"Sub"})) << "kept in memory, not read again";
  // A leaf has nothing to toggle.
  Flatten();
  // Sub got its node from the first click but has a row only since the rows were made again.
  const int leaf = Row_Of(base + "/Data/Other/Sub/");
  EXPECT_EQ(tree.Toggle(leaf, tree.rows[leaf].level - 1), 0);
}

TEST_F(Tree_Model, RefreshMergesTheDiskIntoTheOpenFolders)
{
  tree.Set_Path((base + "/Data/Images").c_str());
  std::filesystem::create_directories(base + "/Data/Apple");
  std::filesystem::create_directories(base + "/Data/Zebra/Stripe");
  // Other was the last child, so its mark has to pass on to Zebra, while Apple goes in before the
  // selected Images.
  std::filesystem::remove_all(base + "/Data/Other");
  EXPECT_EQ(std::string(Refresh()), base + "/Data/Images/");
  EXPECT_EQ(Children("Data/"), (std::vector<std::string>{"Apple", "Images", "Zebra"}));
  EXPECT_EQ(Node("Data/Apple/")->flags, DIRTREES_LEAF);
  EXPECT_EQ(Node("Data/Zebra/")->flags, DIRTREES_CLOSED | DIRTREES_LAST);
  EXPECT_TRUE(Node("Data/Images/")->flags & DIRTREES_OPEN) << "stays open with its children";
  EXPECT_EQ(Children("Data/Images/"), (std::vector<std::string>{"Deep"}));
}

TEST_F(Tree_Model, RefreshAfterTheSelectedFolderWentSelectsTheNearestFolderLeft)
{
  struct Case {
    const char* what;
    // Null leaves the disk as it is, so that case only tests a selection below a closed folder.
    const char* removed;
    bool collapse_data;  // close an ancestor of the selection before the refresh
    const char* selected;
  } cases[] = {
      {"the selected folder", "/Data/Images/Deep", false, "/Data/Images/"},
      {"nothing, under a closed ancestor", nullptr, true, "/Data/Images/Deep/"},
      {"the selected folder, under a closed ancestor", "/Data/Images/Deep", true, "/Data/Images/"},
      {"its parent with it", "/Data/Images", false, "/Data/"},
  };
  for (const Case& c : cases) {
    // Puts back what the case before removed, so each case starts from the same folders.
    std::filesystem::create_directories(base + "/Data/Images/Deep");
    tree.Set_Path((base + "/Data/Images/Deep").c_str());
    // The flags are changed by hand, so the child nodes and the selection below Data stay in
    // memory, out of sight.
    if (c.collapse_data)
      Node("Data/")->flags = (uint16_t)((Node("Data/")->flags & ~DIRTREES_OPEN) | DIRTREES_CLOSED);
    if (c.removed)
      std::filesystem::remove_all(base + c.removed);
    // With Images removed, Deep and its parent are both gone, and the selection climbs two steps
    // to Data.
    const char* path = Refresh();
    ASSERT_NE(path, nullptr) << c.what;
    EXPECT_EQ(std::string(path), base + c.selected) << c.what;
    EXPECT_TRUE(tree.selected->flags & DIRTREES_SELECTED) << c.what;
  }
}

TEST_F(Tree_Model, ASelectedDriveStaysSelectedAcrossARefresh)
{
  tree.Build_Tree(nullptr);
  // A selection is kept in two places, the node's flag and the tree's pointer, and both have to be
  // set.
  tree.root->child[1].flags |= DIRTREES_SELECTED;
  tree.selected = &tree.root->child[1];
  EXPECT_EQ(std::string(Refresh()), base + "/");
}

TEST_F(Tree_Model, AFolderThatCannotBeListedIsMarked)
{
  // The folder was never made, so listing it fails. The node lies on the stack but its two strings
  // come from strdup, and DirTrees_Free_Node releases them at the end.
  DirTrees_Node node{DIRTREES_CLOSED, strdup("Gone"), strdup((base + "/Gone/").c_str()), nullptr};
  Capture_Start();
  TRACE_MODE = 5;
  Scan_Dir(&node, nullptr);
  // The failure adds a mark and leaves the closed flag in place.
  EXPECT_EQ(node.flags, DIRTREES_CLOSED | DIRTREES_UNREADABLE);
  EXPECT_TRUE(Captured_Holds("Scan_Dir(" + base + "/Gone/) -> NULL"));
  DirTrees_Free_Node(&node);
}

}  // namespace
