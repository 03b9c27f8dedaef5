// Windows, painting, the message log and the close from the window manager, on a private X
// server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xutil.h>

#include <sstream>
#include <string>
#include <vector>

#include "env_setting.h"
#include "message_box_capture.h"
#include "planted_path.h"
#include "seen_message.h"
#include "temp_dir.h"
#include "ui/win_x11.h"
#include "win_gdi.h"
#include "xtest_driver.h"

namespace {

// Checks creation, sizing, painting, closing and message logging, mostly on a main window with
// five child panes. Main_Proc makes the panes while it handles WM_CREATE and posts the quit on
// WM_DESTROY; it and Record_Proc append to g_seen, which Seen_Of later turns into readable names.
// Some tests go past the window calls and look at the X drawables: a backing holds the picture,
// and presenting or an expose copies it to the window. The fixture empties both shared vectors
// before each test, since panes are found by index.
std::vector<Seen> g_seen;
std::vector<HWND> g_panes;
const char* const Pane_Names[] = {"IMAGE", "INFO", "LIST", "MENU", "TREE"};

// Any handle not among the panes comes out as MAIN. Names are looked up when a test reads the
// record, so a pane's own WM_CREATE, recorded before its handle is in g_panes, still gets its
// name.
std::string Name_Of(HWND hwnd)
{
  for (size_t i = 0; i < g_panes.size(); ++i)
    if (g_panes[i] == hwnd)
      return Pane_Names[i];
  return "MAIN";
}

LRESULT Record_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  g_seen.push_back({hwnd, message, wParam, lParam});
  // BeginPaint and EndPaint clear the update region; without them the window would stay due for
  // painting and the loop would not become idle.
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The browser's main window: five panes side by side, each 100 x 80, made on WM_CREATE.
LRESULT Main_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_CREATE) {
    // lParam points to a CREATESTRUCTA that is valid only during this message, so it is read here
    // and not later from g_seen.
    g_seen.push_back({hwnd, message, wParam, lParam});
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    EXPECT_STREQ(cs->lpszClass, "MAIN");
    RECT client;
    GetClientRect(hwnd, &client);  // the window exists, at its full size, during WM_CREATE
    EXPECT_EQ(cs->cx, client.right);
    // Left edges are 10, 120, 230, 340 and 450, so the last pane ends at 550, within the 600 of
    // the main window. For a child the menu argument carries its id, here 1 to 5.
    for (int i = 0; i < 5; ++i)
      g_panes.push_back(CreateWindowExA(0, Pane_Names[i], nullptr, WS_CHILD | WS_VISIBLE,
                                        10 + i * 110, 10, 100, 80, hwnd, (HMENU)(intptr_t)(i + 1),
                                        cs->hInstance, nullptr));
    return 0;
  }
  if (message == WM_DESTROY) {
    g_seen.push_back({hwnd, message, wParam, lParam});
    // The 7 comes back as wParam of WM_QUIT, which the close test checks.
    PostQuitMessage(7);
    return 0;
  }
  return Record_Proc(hwnd, message, wParam, lParam);
}

void Register(const char* name, WNDPROC proc)
{
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  ASSERT_NE(RegisterClassExA(&wc), 0);
}

class Window_Test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_NE(Win_X_Display(), nullptr) << "no display";
    g_seen.clear();
    g_panes.clear();
    Register("MAIN", Main_Proc);
    for (const char* name : Pane_Names)
      Register(name, Record_Proc);
  }

  // Returns with the panes already made, since WM_CREATE is sent before CreateWindowExA returns.
  // Nothing is shown yet. A second call in one test would append five more panes behind the first.
  HWND Make_Main()
  {
    return CreateWindowExA(0, "MAIN", "Main", WS_OVERLAPPEDWINDOW, 20, 30, 600, 100, nullptr,
                           nullptr, nullptr, nullptr);
  }
  // WM_NULL as b means that only a is wanted. Just WM_CREATE and WM_SIZE add a suffix; other
  // messages give bare names.
  std::vector<std::string> Seen_Of(UINT a, UINT b = WM_NULL)
  {
    std::vector<std::string> out;
    for (const Seen& s : g_seen)
      if (s.message == a || (b != WM_NULL && s.message == b))
        out.push_back(Name_Of(s.window) + (s.message == WM_CREATE ? " create" : s.message == WM_SIZE ? " size" : ""));
    return out;
  }
};

TEST_F(Window_Test, CreateAndSizeInCreationOrderThenUpdatePaintsParentOnly)
{
  HWND main = Make_Main();
  ASSERT_NE(main, nullptr);
  // The panes come between the two MAIN entries because they are created inside MAIN's WM_CREATE,
  // and MAIN's WM_SIZE is sent only after that returns.
  EXPECT_EQ(Seen_Of(WM_CREATE, WM_SIZE),
            (std::vector<std::string>{"MAIN create", "IMAGE create", "IMAGE size", "INFO create",
                                      "INFO size", "LIST create", "LIST size", "MENU create",
                                      "MENU size", "TREE create", "TREE size", "MAIN size"}));
  EXPECT_EQ(g_seen.back().lParam, MAKELPARAM(600, 100));

  g_seen.clear();
  ShowWindow(main, SW_SHOW);
  EXPECT_EQ(GetFocus(), main);
  // Paints at once, without the loop, and only the window given; the panes stay due.
  UpdateWindow(main);
  EXPECT_EQ(Seen_Of(WM_PAINT), (std::vector<std::string>{"MAIN"}));

  // The panes paint from the loop once it is idle; the parent does not paint again.
  g_seen.clear();
  Win_Pump_Until_Idle();
  EXPECT_EQ(Seen_Of(WM_PAINT),
            (std::vector<std::string>{"IMAGE", "INFO", "LIST", "MENU", "TREE"}));
}

TEST_F(Window_Test, MessageLogWritesEveryMessageHandedToAProcedure)
{
  Umask_Setting open_umask(0);  // only the mode the log asks for shows
  Temp_Dir dir;
  const std::string path = dir.file("messages.log");
  Env_Setting message_log("BRINDLECOR_MESSAGE_LOG", path.c_str());
  HWND main = Make_Main();
  ASSERT_NE(main, nullptr);
  MoveWindow(g_panes[0], 10, 10, 120, 90, TRUE);
  // The reset also destroys the windows, which writes the six WM_DESTROY lines checked at the end.
  Win_UI_Reset();  // closes the log

  struct stat info;
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 07777);
  std::istringstream in(Read_Test_File(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_GE(lines.size(), 4u);
  // The fixed part is 19 characters long; the rest is a pointer that can differ between runs, so
  // it is taken from the line itself.
  EXPECT_EQ(lines[0], "MAIN WM_CREATE 0x0 " + lines[0].substr(19));
  EXPECT_EQ(lines[1].rfind("IMAGE WM_CREATE 0x0 0x", 0), 0u);
  EXPECT_EQ(lines[2], "IMAGE WM_SIZE 0x0 0x500064");  // 80 high, 100 wide
  // The move's WM_SIZE, then the WM_DESTROY of the reset, parent first.
  bool moved = false;
  // 0x5a0078 is 90 high and 120 wide, the size given to MoveWindow above. Its place in the log is
  // left open.
  for (const std::string& l : lines)
    moved = moved || l == "IMAGE WM_SIZE 0x0 0x5a0078";
  EXPECT_TRUE(moved);
  EXPECT_EQ(lines[lines.size() - 6], "MAIN WM_DESTROY 0x0 0x0");
  EXPECT_EQ(lines.back(), "TREE WM_DESTROY 0x0 0x0");
}

// One case for each thing planted where the message log goes: each starts from a reset layer.
struct Planted_Message_Log : Window_Test, ::testing::WithParamInterface<Planted_Case> {};

TEST_P(Planted_Message_Log, IsShownOnceAndGetsNoLine)
{
  const Planted_Case& c = GetParam();
  Message_Box_Capture capture;
  Temp_Dir dir, aside;
  const std::string path = dir.file("messages.log");
  Planted_Path planted(c.kind, path, aside.path());
  if (!planted.Made())
    GTEST_SKIP() << "another user's file needs root";
  Env_Setting message_log("BRINDLECOR_MESSAGE_LOG", path.c_str());
  ASSERT_NE(Make_Main(), nullptr);
  // Creation has already sent messages and this sends another, yet the box must come up just once;
  // a second one would show as extra text in the comparison.
  MoveWindow(g_panes[0], 10, 10, 120, 90, TRUE);
  EXPECT_EQ("Error writing to Scratch dir|16|Unable to write to the log file \"" + path + "\": " +
                c.why + "\n",
            Boxes);
  EXPECT_EQ("", planted.Changed());
}

INSTANTIATE_TEST_SUITE_P(Planted, Planted_Message_Log, ::testing::ValuesIn(Planted_File_Cases),
                         [](const auto& info) { return Planted_Test_Name(info.param); });

TEST_F(Window_Test, MoveWindowSendsSizeOnlyWhenTheSizeChanges)
{
  HWND main = Make_Main();
  ASSERT_NE(main, nullptr);
  HWND pane = g_panes[2];
  g_seen.clear();
  MoveWindow(pane, 40, 5, 100, 80, TRUE);  // moved, same size
  EXPECT_TRUE(Seen_Of(WM_SIZE).empty());
  MoveWindow(pane, 40, 5, 130, 70, TRUE);
  ASSERT_EQ(Seen_Of(WM_SIZE), (std::vector<std::string>{"LIST size"}));
  EXPECT_EQ(g_seen.back().lParam, MAKELPARAM(130, 70));
  RECT r;
  ASSERT_TRUE(GetClientRect(pane, &r));
  EXPECT_EQ(r.right, 130);
  EXPECT_EQ(r.bottom, 70);
  int w = 0, h = 0;
  Win_X_Client_Size(pane, &w, &h);
  EXPECT_EQ(w, 130);
  EXPECT_EQ(h, 70);
  Window root;
  int x, y;
  unsigned pw, ph, bw, depth;
  // Asks the X server itself: the backing must follow the new size, or drawing beyond the old 100
  // x 80 would be lost.
  XGetGeometry(Win_X_Display(), Win_X_Backing(pane), &root, &x, &y, &pw, &ph, &bw, &depth);
  EXPECT_EQ(pw, 130u);
  EXPECT_EQ(ph, 70u);
}

TEST_F(Window_Test, InvalidatingTheMainWindowRepaintsItsPanes)
{
  HWND main = Make_Main();
  ShowWindow(main, SW_SHOW);
  Win_Pump_Until_Idle();
  g_seen.clear();
  InvalidateRect(main, nullptr, TRUE);
  Win_Pump_Until_Idle();
  EXPECT_EQ(Seen_Of(WM_PAINT),
            (std::vector<std::string>{"MAIN", "IMAGE", "INFO", "LIST", "MENU", "TREE"}));
  g_seen.clear();
  // The reach is one way: the parent takes its panes along, while a pane brings in neither its
  // parent nor its siblings.
  InvalidateRect(g_panes[1], nullptr, FALSE);
  Win_Pump_Until_Idle();
  EXPECT_EQ(Seen_Of(WM_PAINT), (std::vector<std::string>{"INFO"}));
}

TEST_F(Window_Test, PresentShowsTheBackingAndExposeRestoresIt)
{
  HWND main = Make_Main();
  ShowWindow(main, SW_SHOW);
  Win_Pump_Until_Idle();
  Display* d = Win_X_Display();
  HWND pane = g_panes[0];
  // Drawn with Xlib straight into the backing, so the window does not show it until Win_X_Present.
  GC gc = XCreateGC(d, Win_X_Backing(pane), 0, nullptr);
  XSetForeground(d, gc, 0x123456);
  XFillRectangle(d, Win_X_Backing(pane), gc, 0, 0, 100, 80);
  XFreeGC(d, gc);
  Win_X_Present(pane);
  auto pixel = [&] {
    XImage* img = XGetImage(d, Win_X_Window(pane), 50, 40, 1, 1, AllPlanes, ZPixmap);
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(), 0x123456u);
  // Covered and uncovered: the expose copies the backing back.
  XClearArea(d, Win_X_Window(pane), 0, 0, 0, 0, True);
  // The clear wiped the window and asked for an Expose event; the backing is copied only once the
  // pump handles it.
  Win_Pump_Until_Idle();
  EXPECT_EQ(pixel(), 0x123456u);
}

TEST_F(Window_Test, CloseFromTheWindowManagerEndsTheLoopWithTheExitCode)
{
  HWND main = Make_Main();
  ShowWindow(main, SW_SHOW);
  Window xmain = Win_X_Window(main);
  Xtest_Driver driver;
  ASSERT_TRUE(driver.Ok());
  driver.Send_Delete(xmain);
  MSG msg;
  std::vector<std::string> destroyed;
  // The delete request leads to the destruction of MAIN, whose WM_DESTROY posts the quit;
  // GetMessageA gives 0 for WM_QUIT and the loop ends.
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(IsWindow(main));
  // Destroying the parent takes the panes with it, and a destroyed handle maps to no X window.
  EXPECT_EQ(Win_X_Window(main), 0u);
  EXPECT_EQ(Win_X_Window(g_panes[4]), 0u);
  EXPECT_EQ(Seen_Of(WM_DESTROY),
            (std::vector<std::string>{"MAIN", "IMAGE", "INFO", "LIST", "MENU", "TREE"}));
}

TEST_F(Window_Test, AResizeFromOutsideSendsSizeAndRepaints)
{
  HWND main = Make_Main();
  ShowWindow(main, SW_SHOW);
  Win_Pump_Until_Idle();
  g_seen.clear();
  Xtest_Driver driver;  // stands for the window manager
  ASSERT_TRUE(driver.Ok());
  // Made through the driver and not by MoveWindow, so the program learns the new size only from an
  // X event.
  XResizeWindow(driver.X(), Win_X_Window(main), 700, 150);
  driver.Sync();
  Win_Pump_Until_Idle();
  ASSERT_EQ(Seen_Of(WM_SIZE), (std::vector<std::string>{"MAIN size"}));
  EXPECT_EQ(Seen_Of(WM_PAINT).front(), "MAIN");
  RECT r;
  GetClientRect(main, &r);
  EXPECT_EQ(r.right, 700);
  EXPECT_EQ(r.bottom, 150);
}

TEST_F(Window_Test, DefaultPositionAndSizeAndRefusedCreations)
{
  // Each default is filled in on its own: a position becomes 0, a width 640 and a height 480,
  // while the other values given are kept.
  const struct {
    int x, y, width, height;
    RECT expected;  // screen left and top, client width and height
  } cases[] = {
      {CW_USEDEFAULT, 20, 200, 300, {0, 20, 200, 300}},
      {10, CW_USEDEFAULT, 200, 300, {10, 0, 200, 300}},
      {10, 20, 200, CW_USEDEFAULT, {10, 20, 200, 480}},
      {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, {0, 0, 640, 480}},
  };
  for (const auto& c : cases) {
    // A pane class is used because Main_Proc would add panes and post a quit on destruction.
    HWND w = CreateWindowExA(0, "IMAGE", "", WS_OVERLAPPEDWINDOW, c.x, c.y, c.width, c.height,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    POINT origin{0, 0};
    ScreenToClient(w, &origin);
    RECT r;
    GetClientRect(w, &r);
    EXPECT_EQ((std::vector<LONG>{-origin.x, -origin.y, r.right, r.bottom}),
              (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right,
                                 c.expected.bottom}));
    DestroyWindow(w);
  }
  HWND main = Make_Main();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(CreateWindowExA(0, "NO SUCH", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(CreateWindowExA(0, "IMAGE", "", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);  // a child needs a parent
  WNDCLASSEXA again{};
  again.lpfnWndProc = Record_Proc;
  again.lpszClassName = "image";  // class names are not case-sensitive
  EXPECT_EQ(RegisterClassExA(&again), 0);
  // A stale handle is refused everywhere.
  HWND pane = g_panes[0];
  // Destroys the panes as well, which is what makes the saved handle stale.
  DestroyWindow(main);
  EXPECT_FALSE(IsWindow(pane));
  EXPECT_FALSE(MoveWindow(pane, 0, 0, 5, 5, TRUE));
  MSG stale{};
  stale.hwnd = pane;
  stale.message = WM_PAINT;
  EXPECT_EQ(DispatchMessageA(&stale), 0);
}

// Update area of the latest WM_PAINT; the test sets it to -1 beforehand to tell whether a paint
// came.
RECT g_painted;
LRESULT Paint_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message != WM_PAINT)
    return DefWindowProcA(hwnd, message, wParam, lParam);
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  g_painted = ps.rcPaint;
  EndPaint(hwnd, &ps);
  return 0;
}

// Reads from the X window, not the backing, so it sees what was really presented. The mask keeps
// the 24 colour bits.
unsigned long Pixel_Of(HWND hwnd, int x, int y)
{
  XImage* img = XGetImage(Win_X_Display(), Win_X_Window(hwnd), x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

TEST_F(Window_Test, BeginPaintErasesWithTheClassBrushAndRedrawStylesDecideTheArea)
{
  const struct {
    const char* name;
    UINT style;
    bool shrink_paints;
    // With neither style only the new strip, x from 90 up to 120, is due; with both it is the
    // whole client area.
    RECT grown_paint;  // after growing from 90 x 40 to 120 x 40
  } cases[] = {{"REDRAW", CS_HREDRAW | CS_VREDRAW, true, {0, 0, 120, 40}},
               {"KEEP", 0, false, {90, 0, 120, 40}}};
  for (const auto& c : cases) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = c.style;
    wc.lpfnWndProc = Paint_Proc;
    // RGB puts red in the low byte, so this is 0x302010, while the X pixel has red on top and
    // reads 0x102030.
    wc.hbrBackground = CreateSolidBrush(RGB(0x10, 0x20, 0x30));
    wc.lpszClassName = c.name;
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND w = CreateWindowExA(0, c.name, c.name, WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, nullptr,
                             nullptr, nullptr, nullptr);
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    EXPECT_EQ(Pixel_Of(w, 99, 49), 0x102030u) << c.name;
    g_painted = RECT{-1, -1, -1, -1};
    MoveWindow(w, 0, 0, 90, 40, TRUE);
    UpdateWindow(w);
    // Right stays -1 if no paint came. Shrinking uncovers nothing new, so only the redraw styles
    // cause one.
    EXPECT_EQ(g_painted.right != -1, c.shrink_paints) << c.name;
    g_painted = RECT{-1, -1, -1, -1};
    MoveWindow(w, 0, 0, 120, 40, TRUE);
    UpdateWindow(w);
    EXPECT_EQ(g_painted.left, c.grown_paint.left) << c.name;
    EXPECT_EQ(g_painted.top, c.grown_paint.top) << c.name;
    EXPECT_EQ(g_painted.right, c.grown_paint.right) << c.name;
    EXPECT_EQ(g_painted.bottom, c.grown_paint.bottom) << c.name;
    // This corner lies in the new strip, so it must be erased in both cases.
    EXPECT_EQ(Pixel_Of(w, 119, 39), 0x102030u) << c.name;
    DestroyWindow(w);
    DeleteObject((HGDIOBJ)wc.hbrBackground);
  }
}

TEST_F(Window_Test, RectHelpers)
{
  RECT r;
  SetRect(&r, 10, 20, 30, 40);
  const struct {
    POINT p;
    BOOL in;
  } cases[] = {{{10, 20}, TRUE}, {{29, 39}, TRUE}, {{30, 20}, FALSE}, {{10, 40}, FALSE},
               {{9, 25}, FALSE}};
  // The right and bottom edges are outside: 10 to 29 across and 20 to 39 down are in.
  for (const auto& c : cases)
    EXPECT_EQ(PtInRect(&r, c.p), c.in) << c.p.x << "," << c.p.y;
}

}  // namespace
