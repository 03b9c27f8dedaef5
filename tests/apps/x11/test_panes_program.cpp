// The built program over a generated folder and over the sample folder, driven as a user would:
// the rows of the LIST pane, the anonymous flag from the registry file, a band over every row
// and "Read Files" writing the channel in listing order, the thumbnail of the gradient sample,
// and Esc ending the program with 0 and removing the channel file.
#include <gtest/gtest.h>
#include <sys/stat.h>
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../test_browse_file_dicom.h"
#include "shell_process.h"
#include "xtest_driver.h"

namespace {

// The main window's client area of 1000 x 700: the LIST pane is (250, 0, 750, 420) from the
// top left, the IMAGE pane (250, 420, 250, 255) and the MENU pane's "Read Files" button lies
// right of x = 500 at y = 687.
constexpr int LIST_X = 250, LIST_H = 420;

// Top-down client y of the middle of list row r (1 = first entry) with the list at its top.
int Row_Y(int r) { return (LIST_H - 1) - (1 + (LIST_H - 41) - 6 - 9 - 20 * r - 10); }

class Panes_Program : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.Ok()) << "the program's tests need a display with XTest"; }

  bool Start(Temp_Dir& dir, const std::string& folder, const std::string& channel)
  {
    process.reset(new Halcyra_Process(dir, {"-d", folder, "-x", "0", "1000", "-y", "0", "700", "-p", channel}));
    main_window = x.Find("Halcyra 5.0", 0, 10000);
    if (main_window == 0)
      return false;
    // The panes paint after the window maps: wait for the list's grey below its rows and the
    // folder line's text.
    for (int i = 0; i < 300; i++) {
      std::vector<unsigned long> empty = Pixels(LIST_X + 600, 380, LIST_X + 600, 380);
      if (!empty.empty() && empty[0] == 0xAAAAAA && Dark_Pixels(LIST_X + 40, 50, LIST_X + 300, 70) > 20)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The client area's pixels of a rectangle (top-down), as 0xRRGGBB.
  std::vector<unsigned long> Pixels(int x0, int y0, int x1, int y1)
  {
    // Read from the screen: the window may not be mapped yet, where reading it would fail.
    int sx = 0, sy = 0, w = 0, h = 0;
    x.Geometry(main_window, &sx, &sy, &w, &h);
    XImage* image = XGetImage(x.X(), DefaultRootWindow(x.X()), sx + x0, sy + y0, unsigned(x1 - x0 + 1),
                              unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (image == nullptr)
      return out;
    for (int yy = 0; yy <= y1 - y0; yy++)
      for (int xx = 0; xx <= x1 - x0; xx++)
        out.push_back(XGetPixel(image, xx, yy) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
  }
  int Dark_Pixels(int x0, int y0, int x1, int y1)
  {
    int n = 0;
    for (unsigned long p : Pixels(x0, y0, x1, y1))
      n += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 150;
    return n;
  }
  // Mean brightness (0..255) of a rectangle.
  int Brightness(int x0, int y0, int x1, int y1)
  {
    long sum = 0;
    std::vector<unsigned long> p = Pixels(x0, y0, x1, y1);
    for (unsigned long v : p)
      sum += long(((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3;
    return p.empty() ? -1 : int(sum / long(p.size()));
  }
  void Point_At(int cx, int cy)
  {
    int sx, sy, w, h;
    x.Geometry(main_window, &sx, &sy, &w, &h);
    x.Move(sx + cx, sy + cy);
    x.Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  void Press(bool down)
  {
    x.Button(1, down);
    x.Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // A band from row `from` to row `to` in the text column.
  void Band(int from, int to)
  {
    Point_At(LIST_X + 200, Row_Y(from));
    Press(true);
    Point_At(LIST_X + 220, Row_Y(to));
    Press(false);
  }
  std::string Wait_For_Lines(const std::string& path, const std::string& last)
  {
    for (int i = 0; i < 300; i++) {
      std::string s = Read_Whole_File(path);
      if (s.find(last) != std::string::npos)
        return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Read_Whole_File(path);
  }
  // The pixels of the name column (x + 400) of a row: equal texts draw equal strips.
  std::vector<unsigned long> Name_Strip(int row)
  {
    return Pixels(LIST_X + 5 + 400, Row_Y(row) - 8, LIST_X + 5 + 540, Row_Y(row) + 6);
  }
  int End_With_Esc()
  {
    x.Tap(XK_Escape);
    return process->Wait();
  }

  Xtest_Driver x;
  std::unique_ptr<Halcyra_Process> process;
  Window main_window = 0;
};

bool File_Exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}


TEST_F(Panes_Program, BandOverEveryRowAndReadFilesWriteTheChannelInListingOrder)
{
  for (int anonymous = 0; anonymous < 2; anonymous++) {
    SCOPED_TRACE(anonymous ? "anonymous" : "names shown");
    Temp_Dir dir;
    if (anonymous)
      dir.write_file("registry", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindlecor\\Quarzo_5\\Anonymous_Flag = 1\n");
    // Two patients; the scan keeps files of 1024 bytes or more, so 32 x 32 pixels.
    const struct {
      const char* name;
      Test_Dicom_Fields fields;
    } files[] = {{"a.dcm", {"ZED^ANN", "P2", "S1", "20240102", 1, 1, 32, 32, 0}},
                 {"b.dcm", {"ABEL^BOB", "P1", "S1", "20240101", 1, 1, 32, 32, 0}},
                 {"c.dcm", {"ABEL^BOB", "P1", "S1", "20240101", 1, 2, 32, 32, 0}}};
    for (const auto& f : files)
      dir.write_file(std::string("images/") + f.name, Test_Dicom_File(f.fields));
    const std::string channel = dir.file("channel.txt");
    ASSERT_TRUE(Start(dir, dir.file("images"), channel));

    // One row per file, each with its text; the rows below the last are empty.
    for (int row = 1; row <= 3; row++)
      EXPECT_GT(Dark_Pixels(LIST_X + 60, Row_Y(row) - 8, LIST_X + 200, Row_Y(row) + 6), 10) << row;
    EXPECT_EQ(Dark_Pixels(LIST_X + 60, Row_Y(5) - 8, LIST_X + 200, Row_Y(5) + 6), 0);
    // Rows 1 and 2 hold two patients: their name columns differ unless the names are hidden.
    if (anonymous)
      EXPECT_EQ(Name_Strip(1), Name_Strip(2));
    else
      EXPECT_NE(Name_Strip(1), Name_Strip(2));
    EXPECT_EQ(Name_Strip(2), Name_Strip(3));

    Band(1, 4);
    Point_At(750, 687);
    Press(true);
    Press(false);
    const std::string folder = dir.file("images/");
    EXPECT_EQ(Wait_For_Lines(channel, "refresh: enable"),
              "refresh: disable\r\nread: file \"" + folder + "a.dcm\" \r\nread: file \"" + folder +
                  "b.dcm\" \r\nread: file \"" + folder + "c.dcm\" \r\nrefresh: enable\r\n");
    EXPECT_EQ(End_With_Esc(), 0);
    EXPECT_FALSE(File_Exists(channel));
  }
}

TEST_F(Panes_Program, GradientSampleThumbnailIsBrighterToTheRight)
{
  Temp_Dir dir;
  ASSERT_TRUE(Start(dir, BRIN_SOURCE_DIR "/samples", dir.file("channel.txt")));
  // "by File" lists the samples by name: the fifth is the ACR-NEMA gradient.
  Band(5, 5);
  // The IMAGE pane spans x 250 .. 499 and y 420 .. 674 of the client area.
  int left = -1, right = -1;
  for (int i = 0; i < 200 && !(right > left + 60); i++) {
    left = Brightness(270, 500, 290, 520);
    right = Brightness(460, 500, 480, 520);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(right, left + 60) << "left " << left << " right " << right;
  // INFO shows the record's text: dark pixels in its value column.
  EXPECT_GT(Dark_Pixels(630, 440, 800, 500), 20);
  EXPECT_EQ(End_With_Esc(), 0);
}

// After Read Files the selection is gone: INFO's text and its scroll bar must go with it, not
// stay on the screen as a scroll bar for no text.
TEST_F(Panes_Program, ReadFilesClearsInfoAndItsScrollBar)
{
  Temp_Dir dir;
  ASSERT_TRUE(Start(dir, BRIN_SOURCE_DIR "/samples", dir.file("channel.txt")));
  // The INFO pane spans x 500 .. 999 and y 420 .. 674; its scroll bar lies at its right edge.
  auto scroll_bar = [&] { return Dark_Pixels(975, 425, 995, 670); };
  Band(1, 1);
  for (int i = 0; i < 200 && scroll_bar() < 20; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(scroll_bar(), 20) << "a selected image shows the scroll bar";
  Point_At(750, 687);
  Press(true);
  Press(false);
  Wait_For_Lines(dir.file("channel.txt"), "refresh: enable");
  int bar = -1, text = -1;
  for (int i = 0; i < 200 && (bar != 0 || text != 0); i++) {
    bar = scroll_bar();
    text = Dark_Pixels(510, 430, 900, 665);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(bar, 0);
  EXPECT_EQ(text, 0);
  EXPECT_EQ(End_With_Esc(), 0) << process->Err();
}

}  // namespace
