/*
 * Sends messages of many levels through Error_Fct and checks where each text ends up: on the
 * captured console, in files of a temporary scratch folder, or in the message boxes collected in
 * Boxes. The routing depends on globals such as TRACE_MODE, AUDIT_MODE and Prog_Info, so a test
 * sets them before the call and reads the results after it. The fixture points the scratch folder
 * at a directory of its own for each test, and Masked takes the changing numbers out of dated
 * lines. Further tests plant obstacles where the logs go and expect one box for each refused path,
 * the planted thing unchanged and the console output complete.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "my_error_fct.h"
#include "message_box_capture.h"
#include "planted_path.h"
#include "temp_dir.h"
#include "text.h"
#include "utility_message.h"
#include "win_system.h"

namespace {

// Every run of digits made one "#", so that times, counts and versions compare by shape.
std::string Masked(const std::string& text)
{
  // A digit adds "#" only when the character before it is not a digit, so "15-Dec-2026" becomes
  // "#-Dec-#" and "5.0" becomes "#.#". Letters stay, which is why the expected texts still need
  // the real month.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (!digit)
      out += text[i];
    else if (i == 0 || !(text[i - 1] >= '0' && text[i - 1] <= '9'))
      out += '#';
  }
  return out;
}

std::string This_Month()
{
  // Local time, to agree with the dates in the log lines. localtime_r fills the caller's own
  // struct instead of a shared one.
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char month[16];
  strftime(month, sizeof month, "%b", &local);
  return month;
}

// SetUp runs after both members are built, so the paths it writes are the ones in force when the
// test body starts.
struct Hook : ::testing::Test {
  void SetUp() override
  {
    snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", dir.path().c_str());
    snprintf(Trace_File_Name, sizeof Trace_File_Name, "%s", "Browser_trace.dat");
  }
  // The routing test also calls this when no trace file was written, so a missing file has to read
  // as empty text. Use Test_File_Present where a missing and an empty file must be told apart.
  std::string Log(const char* name) const { return Read_Test_File(dir.file(name)); }
  void Remove_Logs() const
  {
    // Results of remove are ignored, since many combinations write none of these files. Numbered
    // files of the rotation are not covered.
    for (const char* name : {"Browser_trace.dat", "audit.dat", "Brindlecor.err"})
      remove(dir.file(name).c_str());
  }

  Message_Box_Capture capture;
  Temp_Dir dir;
};

// STAMPED writes a dated line when AUDIT_MODE is 1 and nothing when it is 2. STAMPED_OR_PLAIN
// writes the dated line at 1 and the bare text at 2.
enum Audit_Kind { NO_AUDIT, STAMPED, STAMPED_OR_PLAIN };

// The hook's routing of the text "t", level by level: console line (while the mode is above
// 0), trace-file line (above 0, or negative down to trace_floor), audit, box.
struct Route_Row {
  int level;
  const char* console;
  const char* trace;
  // The lowest negative mode that still traces: a floor of -2 traces at -1 and -2 but not at -3.
  // -128, the least int8_t, admits every negative mode; the value has no effect where trace is
  // empty.
  int trace_floor;
  Audit_Kind audit;
  const char* box;
};
// Console and file forms are listed apart because their spacing differs: level 1 has one space
// after the colon on the console and three in the file. From level 11 on, the indent grows by four
// spaces a level: 3 at 11, 11 at 13.
const Route_Row Route_Rows[] = {
    {0, "", "", 0, NO_AUDIT, ""},
    {1, "ERROR: t\n", "ERROR:   t\n", -3, STAMPED, "(default)|16|t\n"},
    {2, "WARNING: t\n", "WARNING: t\n", -2, STAMPED, ""},
    {3, "", "", 0, NO_AUDIT, "No Name|36|t\n"},
    {4, "REPORT:  t\n", "REPORT: t\n", -1, STAMPED, ""},
    {5, "AUDIT:   t \n", "", 0, STAMPED_OR_PLAIN, ""},
    {6, "THREAD:  t\n", "THREAD:  t\n", -1, STAMPED, ""},
    {7, "ERRLOG: t\n", "", 0, NO_AUDIT, ""},
    {8, "OVER:   t\n", "OVER: t\n", -1, NO_AUDIT, ""},
    {9, "", "", 0, NO_AUDIT, ""},
    {10, "", "", 0, NO_AUDIT, ""},
    {11, "TRACE:   t \n", "TRACE:   t\n", -128, NO_AUDIT, ""},
    {13, "TRACE:           t \n", "TRACE:           t\n", -128, NO_AUDIT, ""},
    {19, "TRACE:                                   t \n",
     "TRACE:                                   t\n", -128, NO_AUDIT, ""},
    {20, "", "", 0, NO_AUDIT, ""},
};

// Runs 9 modes by 3 audit settings by 15 rows, 405 calls in all, so that an influence of one
// setting on another's output shows up.
TEST_F(Hook, RoutingForEveryModeAuditAndLevel)
{
  const std::string stamped = "#-" + This_Month() + "-# #:#:# t\n";
  for (int mode = -3; mode <= 5; ++mode) {
    for (int audit = 0; audit <= 2; ++audit) {
      for (const Route_Row& row : Route_Rows) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " audit " + std::to_string(audit) +
                     " level " + std::to_string(row.level));
        // The hook appends to its logs, so lines of the previous combination would otherwise be
        // read as this one's.
        Remove_Logs();
        Boxes.clear();
        TRACE_MODE = static_cast<int8_t>(mode);
        AUDIT_MODE = static_cast<uint8_t>(audit);
        testing::internal::CaptureStdout();
        // Style bytes and other unprintable bytes never reach a console, box or file.
        int result = Error_Fct(nullptr, row.level, "\xF1\x04t\x02\r\x7F\xA0");
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(1, result);
        EXPECT_EQ(mode > 0 ? row.console : "", console);
        // Mode 0 traces nothing and a positive mode ignores the floor. Level 4 with floor -1 is
        // traced at modes -1 and 1 to 5, but not at -2, -3 or 0.
        bool traced = row.trace[0] != '\0' && (mode > 0 || (mode < 0 && mode >= row.trace_floor));
        EXPECT_EQ(traced ? row.trace : "", Log("Browser_trace.dat"));
        std::string audit_file = Log("audit.dat");
        if (audit == 1 && row.audit != NO_AUDIT)
          EXPECT_EQ(stamped, Masked(audit_file));
        else if (audit == 2 && row.audit == STAMPED_OR_PLAIN)
          EXPECT_EQ("t\n", audit_file);
        else
          EXPECT_FALSE(Test_File_Present(dir.file("audit.dat")));
        // Boxes and the error log are expected whatever the two modes are; turning tracing and
        // auditing off silences neither.
        EXPECT_EQ(row.box, Boxes);
        EXPECT_EQ(row.level == 7, Test_File_Present(dir.file("Brindlecor.err")));
      }
    }
  }
}

// A warning loses the space and tab at its end before the audit line is written. A report keeps
// its spaces: the one after the time stamp and the text's own two make the three searched for
// before "kept".
TEST_F(Hook, ErrorAndWarningAuditLinesAreTrimmed)
{
  AUDIT_MODE = 1;
  Error_Fct(nullptr, MSG_WARNING, "\xF1\x05  spaced \t");
  Error_Fct(nullptr, MSG_REPORT, "  kept ");
  std::string audit = Log("audit.dat");
  EXPECT_NE(std::string::npos, audit.find(" spaced\n"));
  EXPECT_NE(std::string::npos, audit.find("   kept \n"));
}

TEST_F(Hook, QuestionAnswersAndTakesTheProgramName)
{
  // Box_Answer is what the captured box returns. The hook turns IDNO into 0 and IDYES into 1.
  Box_Answer = IDNO;
  EXPECT_EQ(0, Error_Fct(nullptr, MSG_QUESTION, "Go on?"));
  // Set between two calls to show that the title is taken at the moment of the question, with "No
  // Name" standing in until there is a name.
  Prog_Info.name = "Halcyra";
  Box_Answer = IDYES;
  EXPECT_EQ(1, Error_Fct(nullptr, MSG_QUESTION, "Go on?"));
  EXPECT_EQ("No Name|36|Go on?\nHalcyra|36|Go on?\n", Boxes);
  // Through the log mode, with the hook installed: yes, or no when asked to.
  Util_Message_Hook = Error_Fct;
  const Log_Mode_Answers answers = Ask_In_Log_Mode("Go on?");
  EXPECT_EQ(1, answers.log);
  EXPECT_EQ(0, answers.no);
  EXPECT_EQ("[Halcyra] Go on?\n[Halcyra] Go on?\n", answers.written);
}

TEST_F(Hook, ErrorLogHeaderIsWrittenOnce)
{
  // Name and version have to be set before the first error-log message, since that is the one that
  // writes the header. The second message adds its line only.
  Prog_Info.name = "Halcyra";
  Prog_Info.version = "5.0";
  Error_Fct(nullptr, MSG_ERRLOG, "first");
  Error_Fct(nullptr, MSG_ERRLOG, "\xF1second");
  EXPECT_EQ("\n======== Halcyra #.# =====(# " + This_Month() + " # #:#)========\nfirst\nsecond\n",
            Masked(Log("Brindlecor.err")));
}

TEST_F(Hook, RotationTakesTheFirstFileBelowTheLimit)
{
  // A report has a trace floor of -1, so this mode writes the file and keeps the console quiet.
  TRACE_MODE = -1;
  Log_Max_Size = 1000;
  // Exactly at the limit already counts as full, so 000 is passed over and the line starts 001.
  // With this limit set, the name without a number is not used.
  dir.write_file("Browser_trace_000.dat", std::string(1000, 'x'));
  Error_Fct(nullptr, MSG_REPORT, "next");
  EXPECT_EQ("REPORT: next\n", Log("Browser_trace_001.dat"));
  EXPECT_EQ(1000u, Log("Browser_trace_000.dat").size());
  EXPECT_FALSE(Test_File_Present(dir.file("Browser_trace.dat")));
  // With every number full, the last one takes the line anyway.
  Log_Max_Size = 1;
  // Fills audit_000.dat to audit_999.dat with one byte each, which is the limit set above. The
  // search then finds no room and appends to 999, giving "x" followed by "last".
  for (int i = 0; i < 1000; ++i) {
    char name[64];
    snprintf(name, sizeof name, "audit_%03d.dat", i);
    dir.write_file(name, "x");
  }
  AUDIT_MODE = 2;
  Error_Fct(nullptr, MSG_AUDIT, "last");
  EXPECT_EQ("xlast\n", Log("audit_999.dat"));
}

TEST_F(Hook, FolderFailureIsShownOnceThenSilent)
{
  // A regular file stands where a folder is needed, so creating "sub" below it fails whatever the
  // user's rights are.
  std::string file = dir.write_file("plain", "x");
  snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/sub/", file.c_str());
  EXPECT_EQ(nullptr, Error_Fct_Open_File("Brindlecor.err"));
  // A different file name, yet no second box: the failure is remembered for the folder.
  EXPECT_EQ(nullptr, Error_Fct_Open_File("audit.dat"));
  EXPECT_EQ("Error writing to Scratch dir|16|Unable to create directory: \"" + file +
                "/sub/\"\nMake sure you have the necessary permisions\n",
            Boxes);
  // A name with its own folder makes that folder.
  std::string own = dir.file("logs/deep/own.log");
  FILE* stream = Error_Fct_Open_File(own.c_str());
  // An assert, because fclose must not be given a null stream.
  ASSERT_NE(nullptr, stream);
  fclose(stream);
  EXPECT_TRUE(Test_File_Present(own));
}

TEST_F(Hook, ThreadTextsParkInTheRing)
{
  // A made-up handle that is not null, compared later to see that the notice goes to the message's
  // owner.
  HWND owner = reinterpret_cast<HWND>(0x55);
  std::string long_text(2000, 'y');
  Error_Fct(owner, MSG_THREAD, long_text.c_str());
  // The stored text is cut to 1023 characters, and the index then names the next slot to write.
  EXPECT_EQ(std::string(1023, 'y'), Thread_Message_Ring[0]);
  EXPECT_EQ(1, Thread_Message_Index);
  MSG msg;
  ASSERT_TRUE(Win_Posted_Message_Pop(&msg));
  EXPECT_EQ(owner, msg.hwnd);
  EXPECT_EQ(WM_USER + 1, msg.message);
  // 127 more texts after the first fill all 128 slots and bring the index back to 0, so the 129th
  // replaces the oldest text while slot 1 keeps its own.
  for (int i = 1; i < 128; ++i)
    Error_Fct(owner, MSG_THREAD, "\x01raw");
  EXPECT_EQ(0, Thread_Message_Index);
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the 129 would become part of the escape.
  Error_Fct(owner, MSG_THREAD, "\x01" "129th");
  EXPECT_STREQ("\x01" "129th", Thread_Message_Ring[0]);  // the raw text, style bytes kept
  EXPECT_STREQ("\x01raw", Thread_Message_Ring[1]);
}

TEST_F(Hook, PaneGetsTheTextAsText)
{
  // The programs' pane is never laid out: nothing happens.
  TRACE_MODE = 1;
  testing::internal::CaptureStdout();
  // Used as a format, this text would make %s read and %n write through arguments that do not
  // exist.
  Error_Fct(nullptr, MSG_REPORT, "100%s %n");
  EXPECT_EQ("REPORT:  100%s %n\n", testing::internal::GetCapturedStdout());
  // A pane whose flags were damaged warns once at trace level and carries on.
  Text pane;
  pane.flags = 0x04;
  pane.name = const_cast<char*>("Messages");
  Error_Fct_Pane = &pane;
  // The warning about the pane is itself a message sent through this hook, so without it the TRACE
  // lines expected below would not appear.
  Util_Message_Hook = Error_Fct;
  testing::internal::CaptureStdout();
  Error_Fct(nullptr, MSG_OVER, "%s%s%s");
  Error_Fct(nullptr, MSG_WARNING, "again");
  // The warning comes before the message that met the damaged flags. Its last line ends in "\n \n"
  // because the text brings its own newline and the console form adds a space and another.
  EXPECT_EQ("TRACE:   Tools: WARNING !  \n"
            "TRACE:      bad data in device's structure \n"
            "TRACE:      type: Text::OverWrite   name: Messages\n \n"
            "OVER:   %s%s%s\n"
            "WARNING: again\n",
            testing::internal::GetCapturedStdout());
  // The flags are replaced by a valid value, which is why the second message passes without a
  // warning.
  EXPECT_EQ(2, pane.flags);
}

TEST_F(Hook, TraceHeaderStartsAFreshTraceFile)
{
  Util_Message_Hook = Error_Fct;
  Main_Hwnd = nullptr;
  Prog_Info.name = "Quillon";
  Prog_Info.version = "5.0";
  dir.write_file("Browser_trace.dat", "old run\n");
  // At this mode the old file is removed and no header replaces it, although ordinary trace lines
  // do reach the file at -1.
  TRACE_MODE = -1;
  Error_Fct_Trace_Header("15-Dec-2026");
  EXPECT_FALSE(Test_File_Present(dir.file("Browser_trace.dat")));

  TRACE_MODE = 1;
  testing::internal::CaptureStdout();
  Error_Fct_Trace_Header("15-Dec-2026");
  std::string console = testing::internal::GetCapturedStdout();
  std::string trace = Log("Browser_trace.dat");
  struct utsname names;
  ASSERT_EQ(0, uname(&names));
  // The whole file goes through Masked, so the computer's name and the compile date must be masked
  // here too: either may contain digits.
  std::string expected =
      "TRACE:   ==== ==== Quillon #.# ==== (# " + This_Month() + " # #:#) ==== ====\n"
      "TRACE:   \nTRACE:   Prog_ID:      \nTRACE:   Prog_Date:    \n"
      "TRACE:   Compile:      " + Masked(__DATE__) + "\n"
      "TRACE:   \nTRACE:   ---- Computer Info: ----\n"
      "TRACE:   Computer Name:  " + Masked(names.nodename) + "\n"
      "TRACE:                   version #.# (Build #)\n"
      "TRACE:                   Service Pack #.#\n"
      "TRACE:   Processor:      # x # (OEM ID: #)\n"
      "TRACE:   \nTRACE:   -----------------------\n";
  EXPECT_EQ(expected, Masked(trace));
  // No Windows system is named on this platform.
  EXPECT_EQ(std::string::npos, trace.find("System:"));
  EXPECT_NE(std::string::npos, console.find("TRACE:   ---- Computer Info: ---- \n"));
}

// One case for each thing planted where the two log files go: each starts with nothing refused
// yet.
struct Planted_Log : Hook, ::testing::WithParamInterface<Planted_Case> {};

TEST_P(Planted_Log, IsRefusedOnceAndTheMessagesGoOn)
{
  const Planted_Case& c = GetParam();
  // Declared before the planted paths that use them, so these folders are destroyed after them.
  Temp_Dir aside_err, aside_trace;
  Planted_Path err(c.kind, dir.file("Brindlecor.err"), aside_err.path());
  Planted_Path trace(c.kind, dir.file("Browser_trace.dat"), aside_trace.path());
  if (!err.Made() || !trace.Made())
    GTEST_SKIP() << "another user's file needs root";
  TRACE_MODE = 1;
  testing::internal::CaptureStdout();
  // Each log is tried twice, in turn. Both refusals are shown once, in the order of first use, and
  // the later attempts stay silent while all four lines still reach the console.
  Error_Fct(nullptr, MSG_ERRLOG, "scanned.dcm");
  Error_Fct(nullptr, MSG_REPORT, "report");
  Error_Fct(nullptr, MSG_ERRLOG, "again");
  Error_Fct(nullptr, MSG_WARNING, "warning");
  EXPECT_EQ("ERRLOG: scanned.dcm\nREPORT:  report\nERRLOG: again\nWARNING: warning\n",
            testing::internal::GetCapturedStdout());
  const std::string head = "Error writing to Scratch dir|16|Unable to write to the log file \"";
  EXPECT_EQ(head + dir.file("Brindlecor.err") + "\": " + c.why + "\n" + head +
                dir.file("Browser_trace.dat") + "\": " + c.why + "\n",
            Boxes);
  EXPECT_EQ("", err.Changed());
  EXPECT_EQ("", trace.Changed());
}

INSTANTIATE_TEST_SUITE_P(Planted, Planted_Log, ::testing::ValuesIn(Planted_File_Cases),
                         [](const auto& info) { return Planted_Test_Name(info.param); });

TEST_F(Hook, LogFilesAndTheirFoldersArePrivate)
{
  // With no mask the modes found below are those the hook itself asks for. A mask of 077 would
  // turn a file created as 0666 into 0600 and hide the difference.
  const mode_t saved = umask(0);
  AUDIT_MODE = 1;
  TRACE_MODE = -1;
  Error_Fct(nullptr, MSG_ERRLOG, "logged");
  // One report reaches both files: it is traced at -1 and gets a stamped line at audit mode 1.
  Error_Fct(nullptr, MSG_REPORT, "traced and audited");
  FILE* own = Error_Fct_Open_File(dir.file("logs/own.log").c_str());
  ASSERT_NE(nullptr, own);
  fclose(own);
  umask(saved);
  struct stat info;
  for (const char* name : {"Brindlecor.err", "Browser_trace.dat", "audit.dat", "logs/own.log"}) {
    ASSERT_EQ(0, stat(dir.file(name).c_str(), &info)) << name;
    // 07777 also covers the set-user, set-group and sticky bits, so none of these may be set
    // either.
    EXPECT_EQ(0600u, info.st_mode & 07777) << name;
  }
  ASSERT_EQ(0, stat(dir.file("logs").c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 07777);
}

TEST_F(Hook, AScratchFolderOthersMayWriteToIsNotUsed)
{
  Temp_Dir aside;
  Planted_Path shared(PLANT_SHARED_FOLDER, dir.file("shared"), aside.path());
  ASSERT_TRUE(shared.Made());
  snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", dir.file("shared").c_str());
  Error_Fct(nullptr, MSG_ERRLOG, "first");
  // Meets the same folder again and must add no second box; Changed then confirms that neither
  // message altered the folder.
  Error_Fct(nullptr, MSG_ERRLOG, "second");
  EXPECT_EQ("Error writing to Scratch dir|16|Directory not used: \"" + dir.file("shared") +
                "/\"\nothers may write in it\n",
            Boxes);
  EXPECT_EQ("", shared.Changed());
}

// One case for each thing planted where the trace file goes, before a trace starts: the header
// leaves it, says so once, and writes nothing through it.
struct Planted_Trace_Start : Hook, ::testing::WithParamInterface<Planted_Case> {};

TEST_P(Planted_Trace_Start, IsLeftAndShownOnce)
{
  const Planted_Case& c = GetParam();
  Temp_Dir aside;
  Planted_Path trace(c.kind, dir.file("Browser_trace.dat"), aside.path());
  if (!trace.Made())
    GTEST_SKIP() << "another user's file needs root";
  // The header sends its lines through this hook, so it has to be installed before the header is
  // written.
  Util_Message_Hook = Error_Fct;
  TRACE_MODE = 1;
  testing::internal::CaptureStdout();
  Error_Fct_Trace_Header("");
  // Every header line and this report would go to the refused file, yet one box is expected for
  // all of them.
  Error_Fct(nullptr, MSG_REPORT, "after the header");
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, console.find("TRACE:   ---- Computer Info: ---- \n")) << console;
  EXPECT_EQ("Error writing to Scratch dir|16|Unable to write to the log file \"" +
                dir.file("Browser_trace.dat") + "\": " + c.why + "\n",
            Boxes);
  EXPECT_EQ("", trace.Changed());
}

INSTANTIATE_TEST_SUITE_P(Planted, Planted_Trace_Start, ::testing::ValuesIn(Planted_File_Cases),
                         [](const auto& info) { return Planted_Test_Name(info.param); });

}  // namespace
