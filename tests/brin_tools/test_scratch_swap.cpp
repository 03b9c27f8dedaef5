// The scratch folder swapped for a link while a program's start writes its trace. Whoever may
// write to the folder's parent can trade the folder for a link to another folder of the user's
// at any moment: wherever the swap falls, no log file may land in the folder the link names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "env_setting.h"
#include "message_box_capture.h"
#include "my_error_fct.h"
#include "name_swapper.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

// Halcyra's start at trace level 5 as far as its trace goes: the scratch folder chosen from
// the environment, as the libraries choose it when the program loads, then the trace file
// started afresh and its header written through the message hook.
void Start_Tracing()
{
  Util_Message_Reset();
  snprintf(Trace_File_Name, sizeof Trace_File_Name, "%s", "Browser_trace.dat");
  Prog_Info.name = "Halcyra";
  Prog_Info.version = "5.0";
  TRACE_MODE = 5;
  Util_Message_Hook = Error_Fct;
  Error_Fct_Trace_Header(nullptr);
  Util_Message(nullptr, MSG_TRACE, "---- Brindlecor Libraries: ----");
}

TEST(Scratch_Swap, AFolderSwappedForALinkDuringTheTraceStartLeadsNoFileThroughTheLink)
{
  Temp_Dir parent, elsewhere, tmp;
  const std::string folder = parent.file("scratch");
  const std::string link = parent.file("link");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_EQ(0, symlink(elsewhere.path().c_str(), link.c_str()));
  // The folder itself, under whichever name the swaps leave it.
  const int real = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(real, 0);
  const std::string fallback = tmp.file("brindlecor-" + std::to_string(getuid()));
  Env_Setting named("BRINDLECOR_SCRATCH", folder.c_str());
  Env_Setting tmpdir("TMPDIR", tmp.path().c_str());
  Message_Box_Capture capture;

  const int runs = 100;
  int through_link = 0;
  int untraced = 0;
  std::string landed;
  testing::internal::CaptureStdout();
  {
    Name_Swapper swapper(folder, link);
    for (int run = 0; run < runs; ++run) {
      Start_Tracing();
      TRACE_MODE = 0;
      Util_Message_Hook = nullptr;
      const std::string there = Test_Folder_Names(elsewhere.path());
      if (!there.empty()) {
        ++through_link;
        landed = there;
        for (const char* name : {"Browser_trace.dat", "Brindlecor.err", "audit.dat"})
          unlink(elsewhere.file(name).c_str());
      }
      // The trace went into the folder, or into the default one where the choice found the
      // link at the folder's name.
      const bool in_folder = unlinkat(real, "Browser_trace.dat", 0) == 0;
      const bool in_default = unlink((fallback + "/Browser_trace.dat").c_str()) == 0;
      if (!in_folder && !in_default)
        ++untraced;
    }
    EXPECT_FALSE(swapper.Failed());
  }
  testing::internal::GetCapturedStdout();
  close(real);
  EXPECT_EQ(0, through_link) << "runs of " << runs << " that wrote through the link: " << landed;
  EXPECT_EQ(0, untraced) << "runs of " << runs << " whose trace is neither in the folder nor in the default one";
}

}  // namespace
