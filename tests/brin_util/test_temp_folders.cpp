// The tests' temporary folders (tests/support/temp_dir.h and the scratch folder of every test
// program's main): a run leaves none behind, also when a death test starts the program again for
// its statement or a test ends the program with exit(), and a forked child that ends with exit()
// leaves its parent's folders in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "command_runner.h"
#include "temp_dir.h"

namespace {

std::string This_Program()
{
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// What the runs below start: a death test whose child is this program started again for the
// statement, which ends the child without its exit handlers (as a sanitizer's report does), and
// a test that ends the program with exit().
TEST(TempFoldersChild, DISABLED_DiesInADeathTest)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(3), ::testing::ExitedWithCode(3), "");
}

TEST(TempFoldersChild, DISABLED_EndsTheProgramWithExit) { std::exit(0); }

TEST(TempFolders, AProgramEndingInADeathTestOrWithExitLeavesNoFolder)
{
  for (const char* test : {"DISABLED_DiesInADeathTest", "DISABLED_EndsTheProgramWithExit"}) {
    SCOPED_TRACE(test);
    Temp_Dir tmp;
    const std::string run = "env -u BRIN_KEEP_TEMP TMPDIR=" + Shell_Quote(tmp.path()) + " " +
                            Shell_Quote(This_Program()) + " --gtest_also_run_disabled_tests" +
                            " --gtest_filter=TempFoldersChild." + test + " >/dev/null 2>&1";
    ASSERT_EQ(Command_Status(run), 0);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "left in TMPDIR: " << Test_Folder_Names(tmp.path());
  }
}

TEST(TempFolders, AForkedChildEndingWithExitLeavesItsParentsScratchFolder)
{
  const char* scratch = std::getenv("BRINDLECOR_SCRATCH");
  ASSERT_NE(scratch, nullptr);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::is_directory(scratch));
}

}  // namespace
