// The built program on a 1000 x 700 client area, driven as a user would: started on a folder,
// the pointer moved over the panes, the left button pressed, the window's pixels read back.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "program_window.h"
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell_process.h"

// The main window's client area of 1000 x 700: the LIST pane is (250, 0, 750, 420) from the
// top left, the IMAGE pane (250, 420, 250, 255) and the MENU pane's "Read Files" button lies
// right of x = 500 at y = 687.
constexpr int LIST_X = 250, LIST_H = 420;

// Top-down client y of the middle of list row r (1 = first entry) with the list at its top.
inline int Row_Y(int r) { return (LIST_H - 1) - (1 + (LIST_H - 41) - 6 - 9 - 20 * r - 10); }

class Panes_Program : public Program_Window {
 protected:
  // Starts the program on folder with a 1000 x 700 client area and the channel; false when its
  // window and list do not show.
  bool Start(Temp_Dir& dir, const std::string& folder, const std::string& channel)
  {
    return Start(dir, {"-d", folder, "-p", channel});
  }
  // The same with the arguments given (the window's place and size added) and the environment
  // settings of Halcyra_Process.
  bool Start(Temp_Dir& dir, std::vector<std::string> args, const std::vector<std::string>& env = {})
  {
    for (const char* a : {"-x", "0", "1000", "-y", "0", "700"})
      args.push_back(a);
    process.reset(new Halcyra_Process(dir, args, false, env));
    if (!Find_Windows("Halcyra 5.0"))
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
  // The dark pixels of list row r's text column, once its text is drawn or after a while: a
  // loaded machine may paint the rows after the folder line.
  int Row_Text(int r)
  {
    int n = 0;
    for (int i = 0; i < 100 && (n = Dark_Pixels(LIST_X + 60, Row_Y(r) - 8, LIST_X + 200, Row_Y(r) + 6)) <= 10; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
  // Mean brightness of two bands of the IMAGE pane's rows 500 .. 520 (columns l0 .. l1 and
  // r0 .. r1), once the right one is brighter by more than margin or after a while: the
  // thumbnail is drawn some time after its row is chosen.
  std::pair<int, int> Thumbnail_Left_Right(int l0, int l1, int r0, int r1, int margin)
  {
    int left = -1, right = -1;
    for (int i = 0; i < 200 && !(right > left + margin); i++) {
      left = Brightness(l0, 500, l1, 520);
      right = Brightness(r0, 500, r1, 520);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {left, right};
  }
  // A band from row `from` to row `to` in the text column.
  // A loaded machine may take the press after the pointer has moved on: the pointer stays on the
  // first row until the press shows there (or a while has passed, for a press that changes
  // nothing, as on an empty or already selected row), as a user waits to see the row taken.
  void Band(int from, int to)
  {
    const std::vector<unsigned long> before = Row_Strip(from);
    Point_At(LIST_X + 200, Row_Y(from));
    Press(true);
    for (int i = 0; i < 50 && Row_Strip(from) == before; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Point_At(LIST_X + 220, Row_Y(to));
    Press(false);
  }
  // The pixels of row r's text column.
  std::vector<unsigned long> Row_Strip(int r)
  {
    return Pixels(LIST_X + 5, Row_Y(r) - 8, LIST_X + 240, Row_Y(r) + 6);
  }
  // A click on "Read Files".
  void Press_Read_Files()
  {
    Point_At(750, 687);
    Press(true);
    Press(false);
  }
  std::string Wait_For_Lines(const std::string& path, const std::string& last)
  {
    for (int i = 0; i < 300; i++) {
      std::string s = Read_Test_File(path);
      if (s.find(last) != std::string::npos)
        return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Read_Test_File(path);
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

  std::unique_ptr<Halcyra_Process> process;
};

inline bool File_Exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
