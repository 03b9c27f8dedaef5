// The built Quillon on the test's display, driven as a user would: the panes' geometry read back
// from the X server, the command line, clicks, drags and modifier keys on the script list, the
// bytes "Read Script" appends to the channel, the trace keys, and Esc in every pane.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "program_window.h"
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/keysym.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser_shell.h"
#include "planted_path.h"
#include "shell_process.h"
#include "temp_dir.h"

namespace {

bool Present(const std::string& path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The client area of 600 x 400 that every run here asks for: the LIST pane lies at (200, 1) and
// is 264 high, the INFO pane at (200, 266), the MENU pane's buttons at y = 387 with "Read Script"
// right of x = 300.
constexpr int LIST_X = 200, LIST_Y = 1, INFO_X = 200, INFO_Y = 266, MENU_Y = 387;
const std::vector<std::string> Window_600_400 = {"-x", "0", "600", "-y", "0", "400"};

// The face of the list (red 180, green 185, blue 180) as the X server holds it.
constexpr unsigned long LIST_FACE = 0xB4B9B4;
// The viewer's face (red 180, green 180, blue 190).
constexpr unsigned long INFO_FACE = 0xB4B4BE;

// Client y of the middle of list row k (0 the folder line, k the k-th script) at scroll 0.
int Row_Y(int k) { return LIST_Y + 20 + 20 * k; }
// Client x of the names' column.
constexpr int NAME_X = LIST_X + 5 + 2 * 6 + 50;

class Quillon_Program : public Program_Window {
 protected:
  // Starts Quillon with the arguments and waits for its window and four panes (INFO, LIST, MENU,
  // TREE: the order of creation).
  bool Start(const Temp_Dir& dir, const std::vector<std::string>& args, const std::string& cwd = "")
  {
    process.reset(new Quillon_Process(dir, args, false, {}, cwd));
    return Find_Windows("Quillon 5.0", 4);
  }
  // Starts it on the folder at 600 x 400 with the channel and waits for the folder line.
  bool Start_On(const Temp_Dir& dir, const std::string& folder, const std::string& channel)
  {
    std::vector<std::string> args = {"-d", folder, "-p", channel};
    args.insert(args.end(), Window_600_400.begin(), Window_600_400.end());
    if (!Start(dir, args))
      return false;
    return Eventually([&] { return Row_Drawn(0, LIST_X + 50); });
  }
  // Text on the list's face in row k, right of x: the pane has painted that row (a window not
  // painted yet reads back black, which is no text).
  bool Row_Drawn(int k, int x0)
  {
    const int y0 = Row_Y(k) - 8, y1 = Row_Y(k) + 8;
    return Count(LIST_FACE, x0, y0, x0 + 100, y1) > 100 && Dark_Pixels(x0, y0, x0 + 100, y1) > 10;
  }
  // Blue (selected) pixels of a row's name.
  int Blue_Name(int k) { return Count(0x0000FF, NAME_X, Row_Y(k) - 8, NAME_X + 100, Row_Y(k) + 8); }
  // A click on list row k with the modifier held (0 for none).
  void Click_Row(int k, KeySym modifier = 0)
  {
    Point_At(NAME_X + 20, Row_Y(k));
    if (modifier != 0)
      x.Key(modifier, true);
    Press(true);
    Press(false);
    if (modifier != 0)
      x.Key(modifier, false);
    x.Sync();
  }
  void Drag_Rows(int from, int to)
  {
    Point_At(NAME_X + 20, Row_Y(from));
    Press(true);
    Point_At(NAME_X + 30, (Row_Y(from) + Row_Y(to)) / 2);
    Point_At(NAME_X + 40, Row_Y(to));
    Press(false);
  }
  void Read_Script()
  {
    Point_At(450, MENU_Y);
    Press(true);
    Press(false);
  }
  // Waits for the file to end with the text; its content then.
  static std::string Wait_For(const std::string& path, const std::string& ending)
  {
    for (int i = 0; i < 300; i++) {
      const std::string s = Read_Test_File(path);
      if (s.size() >= ending.size() && s.compare(s.size() - ending.size(), ending.size(), ending) == 0)
        return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Read_Test_File(path);
  }
  bool Output_Shows(const std::string& text, int times = 1)
  {
    return Eventually([&] { return Occurrences(process->Out(), text) >= times; });
  }
  static int Occurrences(const std::string& s, const std::string& part)
  {
    int n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1))
      n++;
    return n;
  }
  int End_With_Esc()
  {
    x.Tap(XK_Escape);
    return process->Wait();
  }

  std::unique_ptr<Quillon_Process> process;
};

TEST_F(Quillon_Program, PanesOfA300By200ClientArea)
{
  Temp_Dir dir;
  ASSERT_TRUE(Start(dir, {"-x", "10", "300", "-y", "20", "200"}));
  EXPECT_EQ(Geometry(main_window), (Screen_Rect{10, 20, 300, 200}));
  const Screen_Rect want[] = {{100, 133, 199, 41}, {100, 1, 199, 131}, {1, 175, 298, 24}, {1, 1, 98, 173}};
  for (size_t i = 0; i < panes.size(); i++)
    EXPECT_EQ(Geometry(panes[i]), want[i]) << "pane " << i;
  Point_At(150, 50);
  EXPECT_EQ(End_With_Esc(), 0);
}

// No arguments: the working folder's scripts at 600 x 400, no channel, no console; the trace
// options open the console and the trace file, and -p names a channel that goes at the end.
TEST_F(Quillon_Program, CommandLine)
{
  const struct {
    std::vector<std::string> args;
    bool console;
  } runs[] = {{{}, false}, {{"-t", "3", "-p", "channel.txt"}, true}, {{"-v"}, true}, {{"-t", "0"}, false}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args.empty() ? "no arguments" : run.args[0] + " " + (run.args.size() > 1 ? run.args[1] : ""));
    Temp_Dir dir;
    dir.write_file("work/here.scp", "* here\n");
    ASSERT_TRUE(Start(dir, run.args, dir.file("work")));
    EXPECT_EQ(Geometry(main_window).width, 600);
    EXPECT_EQ(Geometry(main_window).height, 400);
    const bool channel = run.args.size() > 2;
    EXPECT_EQ(Present(dir.file("work/channel.txt")), channel);
    if (run.console) {
      EXPECT_TRUE(Output_Shows("==== ==== Quillon 5.0 ===="));
      EXPECT_TRUE(Output_Shows("---- Computer Info: ----"));
    }
    // The working folder is listed: its one script is row 1.
    EXPECT_TRUE(Eventually([&] { return Row_Drawn(1, NAME_X); }));
    Point_At(300, 100);
    EXPECT_EQ(End_With_Esc(), 0);
    EXPECT_FALSE(Present(dir.file("work/channel.txt")));
    EXPECT_EQ(Present(dir.file("scratch/Browser_trace.dat")), run.console);
    if (run.console) {
      const std::string trace = Read_Test_File(dir.file("scratch/Browser_trace.dat"));
      EXPECT_NE(trace.find("==== ==== Quillon 5.0 ===="), std::string::npos) << trace.substr(0, 200);
    } else {
      EXPECT_EQ(process->Out(), "") << "no console without a trace level";
    }
  }
}

TEST_F(Quillon_Program, UnknownArgumentPrintsQuillonsUsage)
{
  const char* const usage =
      "\n ----- ----- Quillon (version: 5.0) ----- ----- \n\n\n --- usage: ---\n"
      " Quillon [-x * *] [-y * *]\n"
      "\n\t[-x * *]   X position & dimentinon of window"
      "\n\t[-y * *]   Y position & dimentinon of window\n\n";
  for (const char* token : {"-P", "-q"}) {
    SCOPED_TRACE(token);
    Temp_Dir dir;
    Quillon_Process p(dir, {"-p", dir.file("channel.txt"), token, "x"});
    ASSERT_EQ(p.Wait(), 2);
    EXPECT_EQ(p.Err(), std::string("unknown argument (") + token + ")\n");
    EXPECT_EQ(p.Out(), usage);
    EXPECT_FALSE(Present(dir.file("channel.txt"))) << "no channel before the command line is whole";
  }
}

// A channel that cannot be opened, or that stands where something was planted, ends Quillon at
// once with 1 and without a word; what was planted is not touched.
TEST_F(Quillon_Program, ChannelThatCannotBeHadEndsSilentlyWithOne)
{
  {
    Temp_Dir dir;
    Quillon_Process p(dir, {"-p", dir.file("missing/channel.txt")});
    ASSERT_EQ(p.Wait(), 1);
    EXPECT_EQ(p.Out(), "");
    EXPECT_EQ(p.Err(), "");
    EXPECT_FALSE(Present(dir.file("missing")));
  }
  for (const Planted_Case& c : Planted_Channel_Cases) {
    Temp_Dir dir, aside;
    Planted_Path planted(c.kind, dir.file("channel.txt"), aside.path());
    SCOPED_TRACE(planted.Name());
    if (!planted.Made())
      continue;
    Quillon_Process p(dir, {"-p", dir.file("channel.txt")});
    ASSERT_EQ(p.Wait(), 1);
    EXPECT_EQ(p.Out(), "");
    EXPECT_EQ(p.Err(), "");
    EXPECT_EQ("", planted.Changed());
  }
}

// Without a display no window can be made: the program says so, takes the channel opened before
// away again and ends with its start failure, not with the 0 of a normal end.
TEST_F(Quillon_Program, NoWindowTakesTheChannelAway)
{
  Temp_Dir dir;
  Quillon_Process p(dir, {"-p", dir.file("channel.txt")}, false, {"DISPLAY"});
  ASSERT_EQ(p.Wait(), BROWSER_EXIT_NO_START);
  EXPECT_NE(p.Err().find("Unable to create the main window"), std::string::npos) << p.Err();
  EXPECT_FALSE(Present(dir.file("channel.txt")));
}

TEST_F(Quillon_Program, SelectionsGoToTheChannel)
{
  Temp_Dir dir;
  const std::string a = dir.write_file("data/a.scp", "* first\nshow\n");
  const std::string b = dir.write_file("data/b.scp", "* second\n");
  const std::string c = dir.write_file("data/c.scp", "* third\n");
  const std::string channel = dir.file("channel.txt");
  ASSERT_TRUE(Start_On(dir, dir.file("data"), channel));
  auto line = [](const std::string& path) { return "read: script \"" + path + "\"\r\n"; };
  const std::string disable = "refresh: disable\r\n", enable = "refresh: enable\r\n";

  // One script: exactly the three lines. The list then shows no selection, the viewer still
  // shows the script.
  auto viewer_text = [&] {
    const int x0 = INFO_X + 5, y0 = INFO_Y + 5, x1 = INFO_X + 200, y1 = INFO_Y + 40;
    return Count(INFO_FACE, x0, y0, x1, y1) > 100 ? Dark_Pixels(x0, y0, x1, y1) : 0;
  };
  Click_Row(1);
  EXPECT_TRUE(Eventually([&] { return Blue_Name(1) > 5 && viewer_text() > 10; }));
  Read_Script();
  std::string sent = Wait_For(channel, enable);
  EXPECT_EQ(sent, disable + line(a) + enable);
  EXPECT_TRUE(Eventually([&] { return Blue_Name(1) == 0; }));
  EXPECT_GT(viewer_text(), 10);

  // Row 2, Shift on row 3, Ctrl on row 1: all three, in list order.
  Click_Row(2);
  Click_Row(3, XK_Shift_L);
  Click_Row(1, XK_Control_L);
  Read_Script();
  std::string expected = sent + disable + line(a) + line(b) + line(c) + enable;
  EXPECT_EQ(Wait_For(channel, line(c) + enable), expected);

  // A drag from row 3 up to row 1; then from the folder line to row 2.
  Drag_Rows(3, 1);
  Read_Script();
  expected += disable + line(a) + line(b) + line(c) + enable;
  EXPECT_EQ(Wait_For(channel, line(c) + enable), expected);
  Drag_Rows(0, 2);
  Read_Script();
  expected += disable + line(a) + line(b) + enable;
  EXPECT_EQ(Wait_For(channel, line(b) + enable), expected);

  // Nothing selected: the refresh pair alone.
  Read_Script();
  expected += disable + enable;
  EXPECT_EQ(Wait_For(channel, disable + enable), expected);
  EXPECT_EQ(End_With_Esc(), 0);
  EXPECT_FALSE(Present(channel));
}

// A folder without scripts shows only its folder line; Read Script then writes nothing, not even
// the refresh pair, and says so.
TEST_F(Quillon_Program, FolderWithoutScriptsSendsNothing)
{
  Temp_Dir dir;
  dir.write_file("data/notes.txt", "not a script\n");
  const std::string channel = dir.file("channel.txt");
  std::vector<std::string> args = {"-d", dir.file("data"), "-p", channel, "-t", "1"};
  args.insert(args.end(), Window_600_400.begin(), Window_600_400.end());
  ASSERT_TRUE(Start(dir, args));
  ASSERT_TRUE(Eventually([&] { return Row_Drawn(0, LIST_X + 50); }));
  EXPECT_EQ(Dark_Pixels(NAME_X, Row_Y(1) - 8, NAME_X + 100, Row_Y(1) + 8), 0);
  Read_Script();
  EXPECT_TRUE(Output_Shows("REPORT:  No script selected !\n"));
  EXPECT_EQ(Read_Test_File(channel), "");
  EXPECT_EQ(End_With_Esc(), 0);
}

TEST_F(Quillon_Program, HiddenScriptIsRedAndNeverSent)
{
  Temp_Dir dir;
  dir.write_file("data/.draft.scp", "* draft\n");
  const std::string b = dir.write_file("data/b.scp", "* b\n");
  const std::string channel = dir.file("channel.txt");
  ASSERT_TRUE(Start_On(dir, dir.file("data"), channel));
  // Row 0 painted first; row 1 may follow it a little later on a busy machine.
  EXPECT_TRUE(Eventually([&] {
    return Count(0xFF0000, NAME_X, Row_Y(1) - 8, NAME_X + 100, Row_Y(1) + 8) > 5;
  })) << "the hidden name in red";
  Click_Row(1);
  Click_Row(1, XK_Control_L);
  Click_Row(2, XK_Shift_L);
  Read_Script();
  EXPECT_EQ(Wait_For(channel, "refresh: enable\r\n"),
            "refresh: disable\r\nread: script \"" + b + "\"\r\nrefresh: enable\r\n");
  EXPECT_EQ(End_With_Esc(), 0);
}

// Ctrl+7 sets level 5 and starts tracing with the header and the banners of the two libraries
// Quillon reports; Ctrl+0 stops it; the next level writes them again.
TEST_F(Quillon_Program, TraceLevelKeys)
{
  Temp_Dir dir;
  ASSERT_TRUE(Start(dir, Window_600_400));
  Point_At(400, 100);
  x.Tap(XK_7, {XK_Control_L});
  EXPECT_TRUE(Output_Shows("REPORT:  Trace level: 5\n"));
  // Level 0 is reported nowhere: tracing is off.
  x.Tap(XK_0, {XK_Control_L});
  x.Tap(XK_3, {XK_Control_L});
  EXPECT_TRUE(Output_Shows("REPORT:  Trace level: 3\n"));
  EXPECT_TRUE(Output_Shows("---- Brindlecor Libraries: ----", 2));
  const std::string out = process->Out();
  EXPECT_EQ(Occurrences(out, "==== ==== Quillon 5.0 ===="), 2);
  EXPECT_EQ(Occurrences(out, "Brindlecor_Util (Static)"), 2);
  EXPECT_EQ(Occurrences(out, "Brindlecor_Tools (Static)"), 2);
  EXPECT_EQ(Occurrences(out, "Brindlecor_DICOM"), 0);
  EXPECT_EQ(Occurrences(out, "Brindlecor_Convert"), 0);
  EXPECT_EQ(End_With_Esc(), 0);
}

TEST_F(Quillon_Program, EscInEveryWindowEndsWithZeroAndDeletesTheChannel)
{
  const struct {
    const char* where;
    int cx, cy;
  } points[] = {{"TREE", 100, 200}, {"LIST", 400, 100}, {"INFO", 400, 320}, {"MENU", 150, MENU_Y},
                {"main window border", 199, 100}};
  for (const auto& at : points) {
    SCOPED_TRACE(at.where);
    Temp_Dir dir;
    const std::string channel = dir.write_file("channel.txt", "held before\n");
    std::vector<std::string> args = {"-p", channel};
    args.insert(args.end(), Window_600_400.begin(), Window_600_400.end());
    ASSERT_TRUE(Start(dir, args));
    Point_At(at.cx, at.cy);
    EXPECT_EQ(End_With_Esc(), 0);
    EXPECT_FALSE(Present(channel));
  }
}

}  // namespace
