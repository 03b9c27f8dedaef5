#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "temp_dir.h"
#include "utility_directory.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

struct Directory : ::testing::Test {
  void SetUp() override
  {
    Capture_Start();
    TRACE_MODE = 1;
  }
  Temp_Dir dir;
};

// "name|File|size|flags" per record, up to the end mark.
std::vector<std::string> Records(const Directory_Entry* list)
{
  std::vector<std::string> out;
  for (; list->used != 0; ++list)
    out.push_back(std::string(list->Name ? list->Name : "(null)") + "|" + list->File + "|" +
                  std::to_string(list->size) + "|" + std::to_string(list->flags));
  return out;
}

TEST_F(Directory, ListsFilesAndFoldersSorted)
{
  dir.write_file("b.txt", "12345");
  dir.write_file("a.dcm", "1");
  dir.write_file("C.DCM", "");
  dir.write_file(".hidden", "");
  dir.write_file("x/inner.dcm", "");
  mkfifo(dir.file("pipe").c_str(), 0600);
  const std::string& d = dir.path();
  // With or without the final separator, the same paths.
  for (const std::string& folder : {d, d + "/"}) {
    // With the sizes, and the listing without them: the same entries, every size 0.
    for (bool sizes : {true, false}) {
      Directory_Entry* files = (sizes ? Directory_File_List : Directory_File_Names)(folder.c_str(), "*.*");
      ASSERT_NE(nullptr, files);
      const std::string one = sizes ? "1" : "0", five = sizes ? "5" : "0";
      EXPECT_EQ((std::vector<std::string>{".hidden|" + d + "/.hidden|0|1", "a.dcm|" + d + "/a.dcm|" + one + "|0",
                                          "b.txt|" + d + "/b.txt|" + five + "|0", "C.DCM|" + d + "/C.DCM|0|0",
                                          "pipe|" + d + "/pipe|0|1"}),
                Records(files));
      Directory_List_Free(files);
    }
    Directory_Entry* dirs = Directory_Dir_List(folder.c_str());
    ASSERT_NE(nullptr, dirs);
    EXPECT_EQ((std::vector<std::string>{".|" + d + "/.|0|0", "..|" + d + "/..|0|0",
                                        "x|" + d + "/x|0|0"}),
              Records(dirs));
    Directory_List_Free(dirs);
  }
}

TEST_F(Directory, PatternsFollowWindowsWildcards)
{
  for (const char* name : {"a.dcm", "B.DCM", "noext", "img.1", "z.dcm.bak"})
    dir.write_file(name, "");
  mkdir(dir.file("sub.dcm").c_str(), 0700);
  struct {
    const char* pattern;
    std::vector<std::string> names;  // empty: NULL expected
  } const Cases[] = {
      {"*.dcm", {"a.dcm", "B.DCM"}},
      {"?.dcm", {"a.dcm", "B.DCM"}},
      {"no*.*", {"noext"}},
      {"*", {"a.dcm", "B.DCM", "img.1", "noext", "z.dcm.bak"}},
      {"*.xyz", {}},
  };
  for (const auto& c : Cases) {
    Directory_Entry* list = Directory_File_List(dir.path().c_str(), c.pattern);
    std::vector<std::string> names;
    for (Directory_Entry* e = list; e && e->used; ++e)
      names.push_back(e->Name);
    EXPECT_EQ(c.names.empty(), list == nullptr) << c.pattern;
    EXPECT_EQ(c.names, names) << c.pattern;
    Directory_List_Free(list);
  }
  // Only folders match: an array holding just the end mark.
  Directory_Entry* only_folder = Directory_File_List(dir.path().c_str(), "sub.*");
  ASSERT_NE(nullptr, only_folder);
  EXPECT_EQ(0, only_folder[0].used);
  Directory_List_Free(only_folder);
  EXPECT_EQ(nullptr, Directory_File_List(dir.file("missing").c_str(), "*.*"));
  EXPECT_EQ(nullptr, Directory_Dir_List(dir.file("missing").c_str()));
  Directory_List_Free(nullptr);
}

TEST_F(Directory, TooLongSearchPathIsRefused)
{
  // The search path reaches the platform's limit.
  std::string folder = "/" + std::string(MAX_PATH - 5, 'f');
  EXPECT_EQ(nullptr, Directory_File_List(folder.c_str(), "*.*"));
  EXPECT_EQ(0u, Captured_Log().find("11:Path too long (" + std::to_string(MAX_PATH) +
                              " char > Window's MAX_PATH=" + std::to_string(MAX_PATH) + ")\n" +
                              "11:File:utility_directory.cpp, Line:"));
  EXPECT_EQ(nullptr, Directory_Dir_List(folder.c_str()));
  EXPECT_EQ(0, Directory_Has_Subdir(folder.c_str()));
}

TEST_F(Directory, HasSubdirIgnoresDotFoldersAndStopsAfterAHundredFiles)
{
  mkdir(dir.file(".git").c_str(), 0700);
  EXPECT_EQ(0, Directory_Has_Subdir(dir.path().c_str()));
  mkdir(dir.file("zz").c_str(), 0700);
  EXPECT_EQ(1, Directory_Has_Subdir(dir.path().c_str()));
  // "zz" sorts after 101 files (plus ".", ".." and ".git"): the search gives up first.
  for (int i = 0; i < 101; ++i)
    dir.write_file("f" + std::to_string(1000 + i), "");
  EXPECT_EQ(0, Directory_Has_Subdir(dir.path().c_str()));
}

TEST_F(Directory, DirListStopsAfterAHundredEntriesWithoutAFolder)
{
  // The listing of a folder full of files is cut, not its folders found late: a folder
  // without "." among the first entries is what a drive root looks like.
  Temp_Dir other;
  for (int i = 0; i < 101; ++i)
    other.write_file("!" + std::to_string(1000 + i), "");
  mkdir(other.file("zz").c_str(), 0700);
  EXPECT_EQ(nullptr, Directory_Dir_List(other.path().c_str()));
}

TEST_F(Directory, FolderSearchesLookAtTheFirstHundredAndOneEntries)
{
  // Names sorting before ".": with n of them, "." is entry n and "zz" entry n + 2. A folder
  // among the first 101 entries (0 to 100) is found; one after them is not.
  for (int before : {98, 99, 100, 101}) {
    Temp_Dir other;
    for (int i = 0; i < before; ++i)
      other.write_file("!" + std::to_string(1000 + i), "");
    Directory_Entry* dirs = Directory_Dir_List(other.path().c_str());
    EXPECT_EQ(before <= 100, dirs != nullptr) << before;
    Directory_List_Free(dirs);
    mkdir(other.file("zz").c_str(), 0700);
    EXPECT_EQ(before + 2 <= 100 ? 1 : 0, Directory_Has_Subdir(other.path().c_str())) << before;
  }
  // A link to a folder is a folder; a link to a file or nowhere is not.
  symlink("nowhere", dir.file("a_broken").c_str());
  dir.write_file("b_file", "");
  symlink("b_file", dir.file("c_to_file").c_str());
  EXPECT_EQ(0, Directory_Has_Subdir(dir.path().c_str()));
  mkdir(dir.file(".hidden_target").c_str(), 0700);
  symlink(".hidden_target", dir.file("d_to_folder").c_str());
  EXPECT_EQ(1, Directory_Has_Subdir(dir.path().c_str()));
}

TEST_F(Directory, ExistsAndFileExists)
{
  std::string file = dir.write_file("f.dat", "x");
  mkfifo(dir.file("pipe").c_str(), 0600);
  EXPECT_EQ(1, Directory_Exists(dir.path().c_str()));
  EXPECT_EQ(1, Directory_Exists((dir.path() + "/").c_str()));
  EXPECT_EQ(1, Directory_Exists("/"));
  EXPECT_EQ(0, Directory_Exists(file.c_str()));
  EXPECT_EQ(0, Directory_Exists(dir.file("missing").c_str()));
  // No drive letters here: "C:" is a name like any other.
  EXPECT_EQ(0, Directory_Exists("C:"));
  EXPECT_EQ(1, File_Exists(file.c_str()));
  EXPECT_EQ(0, File_Exists(dir.path().c_str()));  // a folder cannot be opened as a file
  EXPECT_EQ(0, File_Exists(dir.file("pipe").c_str()));  // nor waited on as a FIFO
  EXPECT_EQ(0, File_Exists(dir.file("missing").c_str()));
}

TEST_F(Directory, GetwdResolvesAgainstTheWorkingFolderAndKeepsTheCase)
{
  std::string work = dir.file("Work");
  mkdir(work.c_str(), 0700);
  mkdir((work + "/Sub").c_str(), 0700);
  char saved[MAX_PATH];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  ASSERT_EQ(0, chdir((work + "/Sub").c_str()));
  char real[MAX_PATH];
  ASSERT_NE(nullptr, getcwd(real, sizeof real));
  std::string cwd = real;
  std::string parent = cwd.substr(0, cwd.rfind('/'));
  std::string grand = parent.substr(0, parent.rfind('/'));
  // The result keeps its case instead of being lower-cased: on a case-sensitive file system a
  // lower-cased path names another folder.
  struct {
    const char* path;
    std::string expected;
  } const Cases[] = {
      {"", cwd + "/"},
      {".", cwd + "/"},
      {"./a/B", cwd + "/a/B/"},
      {"..", parent + "/"},
      {"../../x", grand + "/x/"},
      {"../", parent + "/"},
      {"/abs/Path", "/abs/Path/"},
      {"rel", "rel/"},
      {".hidden", ".hidden/"},
  };
  for (const auto& c : Cases) {
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s", c.path);
    EXPECT_EQ(1, Directory_Getwd(path, sizeof path)) << c.path;
    EXPECT_EQ(c.expected, path) << c.path;
  }
  // A result that does not fit the caller's buffer leaves it as it was.
  char small[8] = "";
  EXPECT_EQ(0, Directory_Getwd(small, sizeof small));
  EXPECT_STREQ("", small);
  EXPECT_NE(std::string::npos, Captured_Log().find("11:ERROR: in getwd(path = )\n"));
  ASSERT_EQ(0, chdir(saved));
}

TEST_F(Directory, CreateMakesTheWholeChain)
{
  std::string target = dir.file("temp/a/b");
  EXPECT_EQ(1, Directory_Create((target + "/").c_str()));
  EXPECT_EQ(1, Directory_Exists(target.c_str()));
  EXPECT_EQ(1, Directory_Create(target.c_str()));  // already there
  std::string file = dir.write_file("plain", "x");
  EXPECT_EQ(0, Directory_Create((file + "/below").c_str()));
}

TEST_F(Directory, CreateLeavesTheCallersTokenizerSplit)
{
  char text[] = "one two three";
  EXPECT_STREQ("one", Util_Next_Token(text, " "));
  EXPECT_EQ(1, Directory_Create(dir.file("x/y/z").c_str()));
  EXPECT_STREQ("two", Util_Next_Token(nullptr, " "));
}

}  // namespace
