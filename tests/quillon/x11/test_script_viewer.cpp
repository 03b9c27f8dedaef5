// The content viewer: which heads are text, how a line is expanded and coloured, and the text of
// the first selected script drawn on a real window (lines, slider, files that are no text).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../../../apps/quillon/w_script_panes.h"
#include "browse_file.h"
#include "browser_tree.h"
#include "capture_hook.h"
#include "pane_window.h"
#include "temp_dir.h"

namespace {

constexpr COLORREF BLACK = 0x000000, BLUE = 0xFF0000;

TEST(Script_Viewer_Text, WhichHeadsAreText)
{
  const struct {
    std::string bytes;
    int text;
    int32_t lines;
  } cases[] = {
      {"", 1, 0},
      {"a\tb\nlast without a line feed", 1, 1},
      {"x\x80y\n", 0, 0},
      {"page\fbreak\n", 0, 0},
      {std::string("nul\0byte\n", 9), 0, 0},
      {"crlf\r\nends\r\n", 1, 2},  // read as its LF twin
      {"lone\rcr\n", 0, 0},
      {"ends in cr\r", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    int32_t lines = -1;
    EXPECT_EQ(Browse_Content_Is_Text(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &lines),
              c.text);
    if (c.text) {
      EXPECT_EQ(lines, c.lines);
    }
  }
  // A full head ending in CR: its line feed lies beyond the head, as that line does.
  std::string head(BROWSE_CONTENT_HEAD - 1, 'a');
  head += '\r';
  int32_t lines = -1;
  EXPECT_EQ(Browse_Content_Is_Text(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &lines), 1);
  EXPECT_EQ(lines, 0);
}

TEST(Script_Viewer_Text, TabsExpandToEightColumnStops)
{
  const struct {
    std::string line, shown;
  } cases[] = {
      {"a\tb", "a       b"},
      {"abcdefgh\tz", "abcdefgh        z"},
      {"\t*", "        *"},
      {"ab\r\n", "ab"},
      {std::string(200, 'x'), std::string(179, 'x')},
      {std::string(30, '\t'), std::string(179, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    char out[BROWSE_CONTENT_LINE + 1];
    Browse_Content_Expand(c.line.c_str(), out);
    EXPECT_EQ(std::string(out), c.shown);
  }
}

// An INFO pane of 400 by 300 showing the first selected script of a folder.
class Script_Viewer : public Pane_Windows {
 protected:
  void SetUp() override
  {
    Pane_Windows::SetUp();
    Tree_Pane_Set_Path(dir.path().c_str());
    window = Window(400, 300);
    ASSERT_EQ(Browse_Win_Content_Adjust(window, 400, 300), 1);
    Capture_Start();
  }
  // Lists the folder and selects the script of that name, then draws the viewer.
  void Show(const std::string& name)
  {
    Directory_List_Free(Browse_Script_List);
    Browse_Script_List = Directory_File_List(Tree_Pane_Path(), "*.scp");
    Browse_Script_Count = 0;
    while (Browse_Script_List != nullptr && Browse_Script_List[Browse_Script_Count].used) {
      if (name == Browse_Script_List[Browse_Script_Count].Name)
        Browse_Script_List[Browse_Script_Count].flags |= BROWSE_SCRIPT_SELECTED;
      Browse_Script_Count++;
    }
    Browse_Win_Content_Draw();
  }
  const Box& Text_Box() { return Browse_Content_Objects()->text_box; }
  // Pixels of the colour in line k (0 the top line) of the text box.
  int In_Line(int k, COLORREF colour, int x0 = 0, int x1 = 360)
  {
    const Box& box = Text_Box();
    const int h = Line_Height();
    const int bottom = box.y + box.h - h * (k + 1);
    return Count(window, colour, box.x + x0, std::max<int>(bottom, box.y), box.x + x1, bottom + h - 1);
  }
  // The viewer's Courier 8, measured as the viewer measures it: the line height, or a text's
  // width.
  int Measure(const char* text)
  {
    Draw_Begin(window, nullptr);
    HFONT font = Y_Create_Font(window, "Courier", "regular", nullptr, 8);
    const int n = text != nullptr ? Draw_Text_Width(font, text) : Draw_Text_Height(font);
    Draw_End();
    Y_Delete_Font(window, font);
    return n;
  }
  int Line_Height() { return Measure(nullptr); }
  int Dark_In_Box()
  {
    const Box& box = Text_Box();
    return Count(window, BLACK, box.x, box.y, box.x + box.w - 1, box.y + box.h - 1) +
           Count(window, BLUE, box.x, box.y, box.x + box.w - 1, box.y + box.h - 1);
  }
  uint32_t Slider_Style() { return Browse_Content_Objects()->slider.style; }

  Temp_Dir dir;
  HWND window = nullptr;
};

TEST_F(Script_Viewer, StarPartIsBlueAndTheLastLineNeedsItsLineFeed)
{
  dir.write_file("s.scp", "x = 1 * 2\nplain line\n* all blue\nno line feed");
  Show("s.scp");
  // Line 0: black up to the blank before the '*', blue from it on.
  const int star_x = Tools_Margin + Measure("x = 1 ");
  EXPECT_GT(In_Line(0, BLACK, 0, star_x - 1), 5);
  EXPECT_EQ(In_Line(0, BLUE, 0, star_x - 1), 0);
  EXPECT_EQ(In_Line(0, BLACK, star_x, 360), 0);
  EXPECT_GT(In_Line(0, BLUE, star_x, 360), 5);
  EXPECT_GT(In_Line(1, BLACK), 5);
  EXPECT_EQ(In_Line(1, BLUE), 0);
  EXPECT_EQ(In_Line(2, BLACK), 0);
  EXPECT_GT(In_Line(2, BLUE), 5);
  EXPECT_EQ(In_Line(3, BLACK) + In_Line(3, BLUE), 0) << "a line without its line feed is not drawn";
  EXPECT_EQ(Slider_Style(), BROWSE_LIST_SLIDER_HIDDEN) << "four lines fit";
}

TEST_F(Script_Viewer, CrLfScriptShowsAsItsLfTwin)
{
  dir.write_file("lf.scp", "a\tb * c\nsecond\n\tthird\n");
  dir.write_file("crlf.scp", "a\tb * c\r\nsecond\r\n\tthird\r\n");
  Show("lf.scp");
  const std::vector<COLORREF> lf = Shot(window);
  ASSERT_GT(Dark_In_Box(), 20);
  Show("crlf.scp");
  EXPECT_TRUE(Shot(window) == lf);
}

TEST_F(Script_Viewer, FilesThatAreNoTextShowNothing)
{
  dir.write_file("good.scp", "shown\n");
  dir.write_file("high.scp", "text\n\x80 more\n");
  dir.write_file("feed.scp", "page\n\fnext\n");
  ASSERT_EQ(mkfifo(dir.file("x.scp").c_str(), 0600), 0);
  for (const char* name : {"high.scp", "feed.scp", "x.scp"}) {
    SCOPED_TRACE(name);
    Show("good.scp");
    ASSERT_GT(Dark_In_Box(), 5);
    Show(name);
    ASSERT_NE(Browse_Script_Selected(), nullptr);
    EXPECT_EQ(Dark_In_Box(), 0);
    EXPECT_EQ(Slider_Style(), BROWSE_LIST_SLIDER_HIDDEN);
  }
  EXPECT_TRUE(Captured_Messages().empty()) << Captured_Messages()[0].text;
}

TEST_F(Script_Viewer, ScriptThatCannotBeOpenedIsReported)
{
  const std::string path = dir.write_file("gone.scp", "text\n");
  Directory_List_Free(Browse_Script_List);
  Browse_Script_List = Directory_File_List(Tree_Pane_Path(), "*.scp");
  Browse_Script_Count = 1;
  Browse_Script_List[0].flags |= BROWSE_SCRIPT_SELECTED;
  unlink(path.c_str());
  Browse_Win_Content_Draw();
  ASSERT_EQ(Captured_Messages().size(), 3u);
  EXPECT_EQ(Captured_Messages()[0].level, MSG_ERRLOG);
  EXPECT_EQ(Captured_Messages()[0].text, "file:.\\browse_win_content line:246");
  EXPECT_EQ(Captured_Messages()[1].text, "Unable to open (" + path + ")");
  EXPECT_EQ(Captured_Messages()[2].text, "No such file or directory");
  EXPECT_EQ(Dark_In_Box(), 0);
}

// The slider shows for a text taller than the pane, scrolls it by lines, and shows again for
// the same text after no script was shown in between.
TEST_F(Script_Viewer, SliderFollowsTheText)
{
  std::string text;
  for (int i = 0; i < 100; i++)
    text += "line " + std::to_string(i) + "\n";
  dir.write_file("long.scp", text);
  dir.write_file("short.scp", "one\n");
  Show("long.scp");
  Sliders& slider = Browse_Content_Objects()->slider;
  const int h = Line_Height();
  EXPECT_EQ(Slider_Style(), BROWSE_LIST_SLIDER_SHOWN);
  EXPECT_FLOAT_EQ(slider.first_end, float(101 * h - Browse_Content_Objects()->frame.h));
  EXPECT_FLOAT_EQ(slider.step, float(h));
  // Two wheel steps down move the text up by two lines: the old line 2 is now at the top.
  const std::vector<COLORREF> before = Shot(window);
  Browse_Win_Content_Wheel(-2);
  EXPECT_FLOAT_EQ(slider.value, float(2 * h));
  EXPECT_TRUE(Shot(window) != before);
  Show("short.scp");
  EXPECT_EQ(Slider_Style(), BROWSE_LIST_SLIDER_HIDDEN);
  EXPECT_FLOAT_EQ(slider.value, 0.0f);
  Show("none");
  Show("long.scp");
  EXPECT_EQ(Slider_Style(), BROWSE_LIST_SLIDER_SHOWN);
  Show("none");
  EXPECT_EQ(Slider_Style(), BROWSE_LIST_SLIDER_HIDDEN);
  Show("long.scp");
  EXPECT_EQ(Slider_Style(), BROWSE_LIST_SLIDER_SHOWN) << "the same text again after none";
}

}  // namespace
