// The main of every test binary: GoogleTest with one listener that, before each test, brings
// every library the binary links back to its state at program start through the library's
// reset entry, and forgets what the shared message capture kept. No test resets a library by
// hand, and no test sees what the one before it left behind.
//
// This file is compiled into each binary (not into the support library), so that it calls the
// reset entries of exactly the libraries the binary links: the build defines
// BRIN_TEST_LINKS_<LIBRARY> for each of them. State that belongs to no library (the programs'
// own, built into a test binary) is added with Test_Reset_Also.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "reset_also.h"
#include "temp_dir.h"

#if defined(BRIN_TEST_LINKS_BRIN_PLATFORM)
#include "win_system.h"
#endif
#if defined(BRIN_TEST_LINKS_BRIN_PLATFORM_UI)
#include "win_user.h"
#endif
#if defined(BRIN_TEST_LINKS_BRIN_UTIL)
#include "capture_hook.h"
#include "utility_string.h"
#endif
#if defined(BRIN_TEST_LINKS_BRIN_DICOM)
#include "NEMA_Reset.h"
#endif
#if defined(BRIN_TEST_LINKS_BRIN_CONVERT)
#include "conv_register.h"
#endif
#if defined(BRIN_TEST_LINKS_BRIN_TOOLS)
#include "tools_reset.h"
#endif

namespace {

std::vector<void (*)(void)>& Also_Reset()
{
  static std::vector<void (*)(void)> resets;
  return resets;
}

// The programs' own state first, then the libraries from the top down, so that a reset never
// leaves state above it pointing into what it freed. The windows part comes after the system
// part: it puts back into the system part the message box and active window it supplies. Last,
// the conversion library's readers are registered again, on the libraries at their start.
void Reset_Everything()
{
  for (void (*reset)(void) : Also_Reset())
    reset();
#if defined(BRIN_TEST_LINKS_BRIN_TOOLS)
  Brin_Tools_Reset();
#endif
#if defined(BRIN_TEST_LINKS_BRIN_CONVERT)
  Brin_Convert_Reset();
#endif
#if defined(BRIN_TEST_LINKS_BRIN_DICOM)
  DICOM_Reset();
#endif
#if defined(BRIN_TEST_LINKS_BRIN_UTIL)
  Util_Reset();
  Captured_Clear();
  Capture_Answer() = 1;
#endif
#if defined(BRIN_TEST_LINKS_BRIN_PLATFORM)
  Win_System_Reset();
#endif
#if defined(BRIN_TEST_LINKS_BRIN_PLATFORM_UI)
  Win_UI_Reset();
#endif
}

class Reset_Listener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override
  {
    Reset_Everything();
#if defined(BRIN_TEST_LINKS_BRIN_CONVERT)
    // As the programs do at their start (Browser_Setup): every test finds the readers registered.
    Brin_Convert_Register_All();
#endif
  }
  // Windows, files and memory that the last test left are given back before the program ends.
  void OnTestProgramEnd(const ::testing::UnitTest&) override { Reset_Everything(); }
};

// Whether this run is a death test's child: the program started again for one statement
// (GoogleTest's "threadsafe" style), which ends inside the statement, never back in main.
bool Is_Death_Test_Child(int argc, char** argv)
{
  const char flag[] = "--gtest_internal_run_death_test";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, sizeof flag - 1) == 0)
      return true;
  return false;
}

}  // namespace

bool Test_Reset_Also(void (*reset)(void))
{
  Also_Reset().push_back(reset);
  return true;
}

int main(int argc, char** argv)
{
  // Each test program keeps its temporary files in a scratch folder of its own, removed at its
  // end, so that programs run side by side (ctest -j, other checkouts on the machine) never see
  // each other's files; the resets before each test choose it from the environment. The folder
  // is removed also when a test ends the program with exit(). A death test's child keeps the
  // scratch folder it finds in its environment, its parent's: a folder of its own would outlive it.
  static std::optional<Temp_Dir> scratch;
  if (!Is_Death_Test_Child(argc, argv)) {
    scratch.emplace();
    setenv("BRINDLECOR_SCRATCH", scratch->path().c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Reset_Listener);
  return RUN_ALL_TESTS();
}
