/*
 * Runs Util_Message over levels, modes and log settings and compares what arrives at the capture
 * hook, the console, the message boxes and the log files. The fixture points both log folders at a
 * temporary folder, so each test reads back just its own files. Tests that call Capture_Start
 * watch the hook; the routing test leaves it out to see the built-in outputs. The two Scratch
 * tests instead change the environment, call Util_Message_Reset and check which folder it picks
 * and its permissions.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "capture_hook.h"
#include "env_setting.h"
#include "message_box_capture.h"
#include "temp_dir.h"
#include "utility_message.h"
#include "win_system.h"

namespace {

// Util_Message without the compiler's format check: for the boxed levels, whose format comes
// fourth, and for arguments that must never be formatted.
int (*const Unchecked_Message)(HWND, int, const char*, ...) = Util_Message;

struct Message : ::testing::Test {
  void SetUp() override
  {
    // Both folder strings end in a slash, the form Util_Message_Reset also leaves them in.
    snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", dir.path().c_str());
    snprintf(Audit_Dir, sizeof Audit_Dir, "%s/", dir.path().c_str());
  }
  // Reads as "" when the file was not written, which the routing test expects for mode 0.
  std::string Trace() const { return Read_Test_File(dir.file("trace.dat")); }
  std::string Audit() const { return Read_Test_File(dir.file("audit.dat")); }
  void Remove_Logs() const
  {
    // Either file may be missing; the failed remove is then of no interest.
    remove(dir.file("trace.dat").c_str());
    remove(dir.file("audit.dat").c_str());
  }

  Message_Box_Capture capture;
  Temp_Dir dir;
};

// A trace level passes when TRACE_MODE is at least the level minus 10: level 12 needs mode 2 and
// level 25 needs mode 15. A message held back returns 1, not the hook's 7, which shows that the
// hook was not asked.
TEST_F(Message, TraceAboveTheModeIsNeverFormatted)
{
  Capture_Start();
  Capture_Answer() = 7;
  TRACE_MODE = 1;
  // Formatting "%s" of this pointer would crash.
  const char* unreadable = reinterpret_cast<const char*>(16);
  const uint64_t formed = Util_Messages_Formed();
  EXPECT_EQ(1, Unchecked_Message(nullptr, 12, "%s", unreadable));
  EXPECT_EQ(1, Util_Message(nullptr, 25, "in %s()", "Something"));
  EXPECT_EQ(0, Captured_Total());
  EXPECT_EQ(formed, Util_Messages_Formed());  // nor counted
  TRACE_MODE = 2;
  EXPECT_EQ(7, Util_Message(nullptr, 12, "in %s()", "Something"));
  EXPECT_EQ("in Something()", Captured_Last().text);
  EXPECT_EQ(formed + 1, Util_Messages_Formed());
  TRACE_MODE = 15;
  EXPECT_EQ(7, Util_Message(nullptr, 25, "deep"));
  EXPECT_EQ(25, Captured_Last().level);
}

TEST_F(Message, HookReceivesTheRawTextAndLevel)
{
  Capture_Start();
  Capture_Answer() = 7;
  // Level 0 returns 1 without reaching the hook.
  EXPECT_EQ(1, Util_Message(nullptr, 0, "nothing"));
  EXPECT_EQ(0, Captured_Total());
  EXPECT_EQ(7, Util_Message(nullptr, MSG_WARNING, STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
                                                  " %d%%",
                            5));
  // The style macros arrive as raw bytes around the text, while "%d%%" has already become "5%".
  EXPECT_EQ("\xF1\x05WARNING:\x02 5%", Captured_Last().text);
  EXPECT_EQ(MSG_WARNING, Captured_Last().level);
}

TEST_F(Message, LongTextIsCutAtTheBufferLimit)
{
  Capture_Start();
  Capture_Answer() = 7;
  // The text has to be longer than MESSAGE_TEXT_SIZE for the cut to show; the expected length is
  // one less, for the terminating zero.
  std::string long_text(20000, 'x');
  Util_Message(nullptr, MSG_REPORT, "%s", long_text.c_str());
  EXPECT_EQ(static_cast<size_t>(MESSAGE_TEXT_SIZE - 1), Captured_Last().text.size());
}

// For these levels the third argument is the caption and the fourth the format. The result is 1
// although the hook would answer 7, and the final count of 0 covers all four calls.
TEST_F(Message, BoxedLevelsShowTheCaptionEvenWithAHook)
{
  Capture_Start();
  Capture_Answer() = 7;
  struct {
    int level;
    UINT icon;
  } const Cases[] = {{0x81, MB_ICONINFORMATION}, {0x82, MB_ICONEXCLAMATION}, {0x83, MB_ICONHAND}};
  for (const auto& c : Cases) {
    Boxes.clear();
    EXPECT_EQ(1, Unchecked_Message(nullptr, c.level, "Title", "value %d\x01", 3));
    // Shown uncleaned.
    EXPECT_EQ("Title|" + std::to_string(c.icon) + "|value 3\x01\n", Boxes) << c.level;
  }
  Boxes.clear();
  // 0x90 lies in the boxed range but has no icon of its own: it shows nothing and still returns 1.
  EXPECT_EQ(1, Unchecked_Message(nullptr, 0x90, "Title", "no box"));
  EXPECT_EQ("", Boxes);
  EXPECT_EQ(0, Captured_Total());
}

// What the function writes by itself, level by level, for a text "t" (console and trace file
// before the mode decides, box as caption|type).
struct No_Hook_Row {
  // Levels 11 and up are trace levels, shown only when the mode allows them.
  int level;
  const char* console;
  const char* trace;
  // The type is the sum of the Windows box flags: 16 is the error icon, 36 the question icon (32)
  // plus Yes and No buttons (4).
  const char* box;
  const char* audit;
};
// Console lines end in a blank before the newline, trace file lines do not. Level 12 is indented
// four blanks more than level 11.
const No_Hook_Row No_Hook_Rows[] = {
    {1, "", "ERROR:   t\n", "(default)|16|t\n", ""},
    {2, "WARNING: t \n", "WARNING: t\n", "", ""},
    {3, "", "", "Dravik|36|t\n", ""},
    {4, "REPORT:  t \n", "REPORT:  t\n", "", ""},
    {5, "AUDIT:   t \n", "AUDIT:   t\n", "", "t\n"},
    {6, "REPORT:  t \n", "REPORT:  t\n", "", ""},
    {7, "ERROR LOG:   t \nREPORT:  t \n", "ERROR LOG:   t\nREPORT:  t\n", "", ""},
    {8, "", "", "", ""},
    {9, "", "", "", ""},
    {10, "", "", "", ""},
    {11, "TRACE:   t \n", "TRACE:   t\n", "", ""},
    {12, "TRACE:       t \n", "TRACE:       t\n", "", ""},
    {19, "TRACE:                                   t \n",
     "TRACE:                                   t\n", "", ""},
    {20, "", "", "", ""},
};

// Tries each row under every mode from -3 to 5, with the audit file off and on.
TEST_F(Message, NoHookRoutingForEveryModeAndLevel)
{
  for (int mode = -3; mode <= 5; ++mode) {
    for (int audit = 0; audit <= 1; ++audit) {
      for (const No_Hook_Row& row : No_Hook_Rows) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " audit " + std::to_string(audit) +
                     " level " + std::to_string(row.level));
        // Files left from the round before would satisfy the presence checks below and add their
        // text to the comparison.
        Remove_Logs();
        Boxes.clear();
        TRACE_MODE = static_cast<int8_t>(mode);
        AUDIT_MODE = static_cast<uint8_t>(audit);
        // Levels below 11 pass in every mode, negative ones too. Mode 1 lets level 11 through and
        // holds back level 12.
        bool passes = row.level < 11 || mode >= row.level - 10;
        testing::internal::CaptureStdout();
        // Style bytes, a CR and bytes from 0x80 up never reach a console, box or file.
        int result = Util_Message(nullptr, row.level, "\xF1\x04t\r\x80\xFF");
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(1, result);
        EXPECT_EQ(passes ? row.console : "", console);
        EXPECT_EQ(passes ? row.box : "", Boxes);
        // Without the hook every mode but 0 writes the trace file (an empty one included).
        EXPECT_EQ(passes && mode != 0, Test_File_Present(dir.file("trace.dat")));
        EXPECT_EQ(passes && mode != 0 ? row.trace : "", Trace());
        // With audit on, every passing level in the table creates audit.dat, but only level 5 puts
        // text into it.
        EXPECT_EQ(passes && audit != 0, Test_File_Present(dir.file("audit.dat")));
        EXPECT_EQ(passes && audit != 0 ? row.audit : "", Audit());
      }
    }
  }
}

TEST_F(Message, QuestionAnswersThroughTheBox)
{
  Box_Answer = IDYES;
  EXPECT_EQ(1, Util_Message(nullptr, MSG_QUESTION, "Go on?"));
  Box_Answer = IDNO;
  EXPECT_EQ(0, Util_Message(nullptr, MSG_QUESTION, "Go on?"));
  // The log mode answers at once: yes, or no when asked to.
  const Log_Mode_Answers answers = Ask_In_Log_Mode("Go on?");
  EXPECT_EQ(1, answers.log);
  EXPECT_EQ(0, answers.no);
  // Both questions are written out, although no box gave the answers.
  EXPECT_EQ("[Dravik] Go on?\n[Dravik] Go on?\n", answers.written);
}

TEST_F(Message, AuditFileNameWithAFolderLeavesAuditDir)
{
  AUDIT_MODE = 2;
  std::string own = dir.file("own");
  mkdir(own.c_str(), 0700);
  // A name with a folder in it is used as the whole path; without one it would be joined to
  // Audit_Dir, where the last check looks.
  snprintf(Audit_File_Name, sizeof Audit_File_Name, "%s/log.txt", own.c_str());
  testing::internal::CaptureStdout();
  Util_Message(nullptr, MSG_AUDIT, "seen");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("seen\n", Read_Test_File(own + "/log.txt"));
  EXPECT_FALSE(Test_File_Present(dir.file("log.txt")));
}

TEST_F(Message, ALogPathThatDoesNotFitIsSkipped)
{
  TRACE_MODE = 1;
  // Two characters short of MAX_PATH, the name no longer fits once Scratch_Dir goes in front. The
  // console line and the result must not depend on the log file.
  std::string long_name(MAX_PATH - 2, 'n');
  snprintf(Trace_File_Name, sizeof Trace_File_Name, "%s", long_name.c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, Util_Message(nullptr, MSG_WARNING, "still shown"));
  EXPECT_EQ("WARNING: still shown \n", testing::internal::GetCapturedStdout());
}

TEST_F(Message, MessagesKeepErrno)
{
  TRACE_MODE = 1;
  snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s", "/nonexistent-folder/");
  // Set by hand, as a failed open would leave it. The macro sends a trace line and a warning
  // before Util_Errno_Text reads the error, and the text must still be the one for ENOENT.
  errno = ENOENT;
  testing::internal::CaptureStdout();
  BRIN_FILE_ERROR(nullptr, MSG_WARNING, "Unable to open (%s)", "x.dcm");
  Util_Message(nullptr, MSG_WARNING, "%s", Util_Errno_Text(0));
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, console.find("TRACE:   file:test_message_filter.cpp line:"));
  EXPECT_NE(std::string::npos, console.find("WARNING: Unable to open (x.dcm) \n"));
  EXPECT_NE(std::string::npos, console.find(std::string("WARNING: ") + strerror(ENOENT)));
}

TEST_F(Message, AllocationPairs)
{
  Capture_Start();
  Capture_Answer() = 7;
  BRIN_CALLOC_ERROR(nullptr, "file_list", 3, 32);
  EXPECT_EQ("memory error in calloc (var=file_list, dim=3x32)", Captured_Last().text);
  BRIN_STRDUP_ERROR(nullptr, "ima->g3.patient_ID");
  EXPECT_EQ("memory error in strdup (var=ima->g3.patient_ID)", Captured_Last().text);
  EXPECT_EQ(MSG_ERROR, Captured_Last().level);
  // Each macro sends two messages, the MSG_ERROR one last, so two macros make four.
  EXPECT_EQ(4, Captured_Total());
}

TEST(Scratch, FolderComesFromTheEnvironment)
{
  Temp_Dir dir;
  std::string chosen = dir.file("scratch");
  {
    // The inner scope ends this setting before the default name is tried.
    Env_Setting scratch("BRINDLECOR_SCRATCH", chosen.c_str());
    Util_Message_Reset();
    EXPECT_EQ(chosen + "/", Scratch_Dir);
    EXPECT_STREQ(Scratch_Dir, Audit_Dir);
    struct stat info;
    ASSERT_EQ(0, stat(chosen.c_str(), &info));
    // The folder did not exist before the reset, so this mode is the one it was created with.
    EXPECT_EQ(0700u, info.st_mode & 0777u);
  }
  // Without it, the default name in the test's own TMPDIR, so that the run leaves no folder.
  Env_Setting unset("BRINDLECOR_SCRATCH", nullptr);
  Env_Setting tmpdir("TMPDIR", dir.path().c_str());
  Util_Message_Reset();
  EXPECT_EQ(dir.path() + "/brindlecor-" + std::to_string(getuid()) + "/", Scratch_Dir);
}

// The default name is first a link, which must be passed over for a new folder named with a "-"
// suffix, then a real folder of the user's, which must be used under the plain name.
TEST(Scratch, AForeseeableNameTakenByAnotherFileIsNotUsed)
{
  Temp_Dir dir;
  Env_Setting scratch("BRINDLECOR_SCRATCH", nullptr);
  Env_Setting tmpdir("TMPDIR", dir.path().c_str());
  std::string taken = dir.file("brindlecor-" + std::to_string(getuid()));
  symlink(dir.path().c_str(), taken.c_str());  // a link planted where the folder would be
  Util_Message_Reset();
  std::string chosen = Scratch_Dir;
  // Position 0 means the chosen path starts with the taken name and a dash.
  EXPECT_EQ(0u, chosen.find(taken + "-")) << chosen;
  struct stat info;
  ASSERT_EQ(0, lstat(chosen.c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(0700u, info.st_mode & 0777u);
  // The user's own folder with loose permissions is kept and made private.
  unlink(taken.c_str());
  mkdir(taken.c_str(), 0777);
  // mkdir's mode is reduced by the umask; chmod makes sure the folder really starts out open to
  // everyone.
  chmod(taken.c_str(), 0777);
  Util_Message_Reset();
  EXPECT_EQ(taken + "/", Scratch_Dir);
  ASSERT_EQ(0, stat(taken.c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777u);
}

}  // namespace
