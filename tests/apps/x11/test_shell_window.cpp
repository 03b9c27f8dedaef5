// The built program on the test's display: the window and pane geometry read back from the X
// server, the trace options and Ctrl+digit, and Esc from every window ending the program with 0
// and deleting the channel file, and a start without a display ending with its own code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "program_window.h"
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "browser_shell.h"
#include "shell_process.h"

namespace {

bool File_Exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The running program's main window and its panes (IMAGE, INFO, LIST, MENU, TREE: the order of
// creation).
class Shell_Window : public Program_Window {
 protected:
  bool Find_Windows() { return Program_Window::Find_Windows("Halcyra 5.0", 5); }

  // Waits for the text in the program's standard output.
  bool Output_Shows(const Halcyra_Process& p, const std::string& text)
  {
    return Eventually([&] { return p.Out().find(text) != std::string::npos; });
  }
};

TEST_F(Shell_Window, ClientAreaAndPanesFollowTheOptions)
{
  const struct {
    std::vector<std::string> args;
    Screen_Rect main;
  } runs[] = {
      {{"-x", "10", "1000", "-y", "20", "700"}, {10, 20, 1000, 700}},
      {{"-X", "30", "1000", "-Y", "40", "700"}, {30, 40, 1000, 700}},
  };
  for (const auto& run : runs) {
    Temp_Dir dir;
    Halcyra_Process p(dir, run.args);
    SCOPED_TRACE(run.args[0]);
    ASSERT_TRUE(Find_Windows());
    EXPECT_EQ(Geometry(main_window), run.main);
    const Screen_Rect want[] = {{250, 424, 250, 250}, {500, 424, 499, 250}, {250, 1, 749, 423}, {1, 675, 998, 24},
                         {1, 1, 248, 673}};
    for (size_t i = 0; i < panes.size(); i++)
      EXPECT_EQ(Geometry(panes[i]), want[i]) << "pane " << i;
    Point_At(500, 200);
    x.Tap(XK_Escape);
    EXPECT_EQ(p.Wait(), 0);
  }
}

TEST_F(Shell_Window, DefaultsAndTraceOptions)
{
  const struct {
    std::vector<std::string> args;
    bool traced;
    bool console;  // a negative level traces to the file only
  } runs[] = {{{}, false, false},
              {{"-t", "3"}, true, true},
              {{"-T", "-2"}, true, false},
              {{"-v"}, true, true},
              {{"-V"}, true, true}};
  for (const auto& run : runs) {
    Temp_Dir dir;
    Halcyra_Process p(dir, run.args);
    SCOPED_TRACE(run.args.empty() ? "no arguments" : run.args[0]);
    ASSERT_TRUE(Find_Windows());
    Screen_Rect r = Geometry(main_window);
    EXPECT_EQ(r.width, 600);
    EXPECT_EQ(r.height, 400);
    if (run.console) {
      EXPECT_TRUE(Output_Shows(p, "---- Computer Info: ----"));
    }
    Point_At(300, 100);
    x.Tap(XK_Escape);
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_EQ(File_Exists(dir.file("scratch/Browser_trace.dat")), run.traced);
    if (!run.console) {
      EXPECT_EQ(p.Out(), "") << "no console output without a positive level";
    }
  }
}

TEST_F(Shell_Window, CtrlDigitSetsTheTraceLevel)
{
  Temp_Dir dir;
  // Started on the test's own small folder: keys that arrive while a folder is listed are
  // dropped, and the working folder of the tests lists slowly on a loaded machine.
  Halcyra_Process p(dir, {"-x", "0", "1000", "-y", "0", "700", "-d", dir.path()});
  ASSERT_TRUE(Find_Windows());
  Point_At(600, 200);  // the LIST pane
  x.Tap(XK_3, {XK_Control_L, XK_Shift_L});
  x.Tap(XK_7, {XK_Control_L});
  EXPECT_TRUE(Output_Shows(p, "REPORT:  Trace level: 5\n"));
  EXPECT_TRUE(Output_Shows(p, "---- Brindlecor Libraries: ----"));
  EXPECT_EQ(p.Out().find("Trace level: 3"), std::string::npos) << "Ctrl+Shift+3 does nothing";
  EXPECT_TRUE(File_Exists(dir.file("scratch/Browser_trace.dat")));
  // Level 0 turns the console off; the next level turns it on again.
  x.Tap(XK_0, {XK_Control_L});
  x.Tap(XK_4, {XK_Control_L});
  EXPECT_TRUE(Output_Shows(p, "REPORT:  Trace level: 4\n"));
  x.Tap(XK_Escape);
  EXPECT_EQ(p.Wait(), 0);
}

TEST_F(Shell_Window, EscInEveryWindowEndsWithZeroAndDeletesTheChannel)
{
  const struct {
    const char* where;
    int cx, cy;
  } points[] = {{"TREE", 100, 300}, {"LIST", 600, 200}, {"IMAGE", 370, 550}, {"INFO", 750, 550},
                {"MENU", 200, 687}, {"main window border", 249, 300}};
  for (const auto& at : points) {
    SCOPED_TRACE(at.where);
    Temp_Dir dir;
    const std::string channel = dir.write_file("channel.txt", "held before\n");
    Halcyra_Process p(dir, {"-x", "0", "1000", "-y", "0", "700", "-p", channel});
    ASSERT_TRUE(Find_Windows());
    Point_At(at.cx, at.cy);
    x.Tap(XK_Escape);
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_FALSE(File_Exists(channel));
  }
}

// Started with its standard input closed, the program gets descriptor 0 for the channel: that
// is a channel like any other, and its file goes at the end.
TEST_F(Shell_Window, ChannelOnDescriptorZeroIsDeletedToo)
{
  Temp_Dir dir;
  const std::string channel = dir.file("channel.txt");
  Halcyra_Process p(dir, {"-p", channel}, true);
  ASSERT_TRUE(Find_Windows());
  EXPECT_TRUE(File_Exists(channel));
  Point_At(300, 100);
  x.Tap(XK_Escape);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_FALSE(File_Exists(channel));
}

// Without a display Halcyra cannot make its window: it says so, takes its channel file away and
// ends with its start failure, so that the program that started it does not take the end for a
// normal one (0).
TEST(ShellStart, WithoutADisplayTheStartFailsWithItsOwnCode)
{
  Temp_Dir dir;
  const std::string channel = dir.file("channel.txt");
  Halcyra_Process p(dir, {"-p", channel}, false, {"DISPLAY"});
  EXPECT_EQ(p.Wait(), BROWSER_EXIT_NO_START);
  EXPECT_NE(p.Err().find("Unable to create the main window"), std::string::npos) << p.Err();
  EXPECT_FALSE(File_Exists(channel));
}

}  // namespace
