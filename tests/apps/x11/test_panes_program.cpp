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
#include "panes_program.h"

namespace {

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
