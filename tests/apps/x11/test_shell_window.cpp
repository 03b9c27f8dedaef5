// The built program on the test's display: the window and pane geometry read back from the X
// server, the trace options and Ctrl+digit, and Esc from every window ending the program with 0
// and deleting the channel file.
#include <gtest/gtest.h>
#include <sys/stat.h>
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell_process.h"
#include "xtest_driver.h"

namespace {

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
  return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

bool File_Exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The running program's main window and its panes, in the order the X server stacks them.
class Shell_Window : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.Ok()) << "the program's tests need a display with XTest"; }

  // Waits for the main window and its five panes; false when they do not appear.
  bool Find_Windows()
  {
    main_window = x.Find("Halcyra 5.0", 0, 10000);
    if (main_window == 0)
      return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      Window root, parent, *children = nullptr;
      unsigned int n = 0;
      XWindowAttributes attrs{};
      XGetWindowAttributes(x.X(), main_window, &attrs);
      if (XQueryTree(x.X(), main_window, &root, &parent, &children, &n) && n == 5 &&
          attrs.map_state == IsViewable) {
        panes.assign(children, children + n);
        XFree(children);
        return true;
      }
      if (children != nullptr)
        XFree(children);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Geometry relative to the parent, as XGetGeometry reports it.
  Rect Geometry(Window w)
  {
    Window root;
    int gx = 0, gy = 0;
    unsigned int gw = 0, gh = 0, border = 0, depth = 0;
    XGetGeometry(x.X(), w, &root, &gx, &gy, &gw, &gh, &border, &depth);
    return {gx, gy, (int)gw, (int)gh};
  }

  // Puts the pointer on a client point of the main window.
  void Point_At(int cx, int cy)
  {
    int sx, sy, w, h;
    x.Geometry(main_window, &sx, &sy, &w, &h);
    x.Move(sx + cx, sy + cy);
    x.Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // Waits up to a few seconds for the text in the program's standard output.
  bool Output_Shows(const Halcyra_Process& p, const std::string& text)
  {
    for (int i = 0; i < 300; i++) {
      if (p.Out().find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  Xtest_Driver x;
  Window main_window = 0;
  std::vector<Window> panes;  // IMAGE, INFO, LIST, MENU, TREE: the order of creation
};

TEST_F(Shell_Window, ClientAreaAndPanesFollowTheOptions)
{
  const struct {
    std::vector<std::string> args;
    Rect main;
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
    const Rect want[] = {{250, 424, 250, 250}, {500, 424, 499, 250}, {250, 1, 749, 423}, {1, 675, 998, 24},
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
    Rect r = Geometry(main_window);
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
  Halcyra_Process p(dir, {"-x", "0", "1000", "-y", "0", "700"});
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

}  // namespace
