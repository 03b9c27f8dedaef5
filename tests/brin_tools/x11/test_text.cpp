// The message pane once an owner has laid it out: lines appended and overwritten, the 4096
// kept, cut texts, the inert pane the programs hold, and what gets drawn.
#include <cstring>
#include <string>

#include "test_tools_window.h"
#include "text.h"

namespace {

class Text_Window : public Widget_Window {
 protected:
  // What a layout would set: rectangle, line height, font, initialised flag.
  void Lay_Out(Text& pane, uint32_t style = 0)
  {
    pane.style = style;
    pane.x = 0;
    pane.y = 0;
    pane.w = (int16_t)w;
    pane.h = (int16_t)h;
    pane.line_height = 14;
    pane.window = window;
    pane.font = Y_Create_Font(window, "Arial", nullptr, nullptr, 10);
    pane.flags = TOOLS_FLAG_INITIALISED;
  }
  static std::string Line(const Text& pane, int i) { return pane.lines && pane.lines[i] ? pane.lines[i] : "<none>"; }
};

TEST_F(Text_Window, LinesAreAppendedAndOverwritten)
{
  struct Step {
    bool over;
    const char* text;
    const char* newest;
    const char* older;  // the line before it
  } steps[] = {
      {false, "a\nb", "b", "a"},
      {true, "c", "c", "a"},                // replaces b
      {false, "x\n", "", "x"},              // a closing line feed leaves an empty newest line
      {true, "y\nz", "z", "y"},             // only the first piece replaces
      {false, "100% %s", "100% %s", "z"},   // a text given as text stays as it is
  };
  Text pane;
  Lay_Out(pane);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    if (s.over)
      pane.OverWrite("%s", s.text);
    else
      pane.Write("%s", s.text);
    EXPECT_EQ(s.newest, Line(pane, 0));
    EXPECT_EQ(s.older, Line(pane, 1));
  }
  EXPECT_EQ("y", Line(pane, 2));
  EXPECT_EQ("x", Line(pane, 3));
  EXPECT_EQ("c", Line(pane, 4));
  EXPECT_EQ("a", Line(pane, 5));
  EXPECT_EQ("<none>", Line(pane, 6));
  pane.Write("%d%% of %s", 50, "it");
  EXPECT_EQ("50% of it", Line(pane, 0));
}

TEST_F(Text_Window, KeepsTheNewest4096LinesAndCutsLongTexts)
{
  Text pane;
  Lay_Out(pane, TOOLS_HIDDEN);  // storing only: nothing drawn
  for (int i = 0; i <= TEXT_LINES; i++)
    pane.Write("line %d", i);
  EXPECT_EQ("line 4096", Line(pane, 0));
  EXPECT_EQ("line 1", Line(pane, TEXT_LINES - 1));  // line 0 dropped

  const std::string long_text(300, 'q');
  pane.Write("%s", long_text.c_str());
  EXPECT_EQ(std::string(TEXT_LINE_CHARS, 'q'), Line(pane, 0));
  // The cut counts line feeds too: what lies beyond 251 characters never becomes a line.
  pane.Write("%s\nafter", std::string(251, 'r').c_str());
  EXPECT_EQ(std::string(251, 'r'), Line(pane, 0));
}

TEST_F(Text_Window, PaneThatIsNotReadyStoresAndDrawsNothing)
{
  struct Case {
    const char* what;
    uint8_t flags;
    int16_t w, h;
    uint32_t style;
  } cases[] = {
      {"never laid out", 0, 0, 0, 0},
      {"never laid out, with a rectangle", 0, 200, 100, 0},
      {"zero height", TOOLS_FLAG_INITIALISED, 200, 0, 0},
      {"inactive", TOOLS_FLAG_INITIALISED, 200, 100, TOOLS_INACTIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Paint(WHITE);
    Text pane;
    pane.window = window;
    pane.flags = c.flags;
    pane.w = c.w;
    pane.h = c.h;
    pane.style = c.style;
    pane.Write("hello");
    pane.OverWrite("again");
    EXPECT_EQ(nullptr, pane.lines);
    EXPECT_EQ(c.flags, pane.flags);
    EXPECT_EQ(w * h, Count(WHITE));
  }
  // A NULL format is ignored.
  Text pane;
  Lay_Out(pane);
  const char* none = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  pane.Write(none);
#pragma GCC diagnostic pop
  EXPECT_EQ(nullptr, pane.lines);
}

TEST_F(Text_Window, DrawsLinesWithTheirColoursNewestAtTheBottom)
{
  Text pane;
  Lay_Out(pane);
  pane.colour = Tools_Color{255, 255, 255, 0};
  pane.Write("\x04" "RED\n" "\x01" "BLUE");
  // The text area starts at x + b + 1, y + b; line 0 stands lowest, line 1 a line higher.
  const int b = Tools_Border, lh = pane.line_height;
  const auto shot = Backing();
  EXPECT_GT(Count_In(shot, BLUE, b + 1, b, w - 1, b + lh - 1), 0);
  EXPECT_EQ(0, Count_In(shot, RED, b + 1, b, w - 1, b + lh - 1));
  EXPECT_GT(Count_In(shot, RED, b + 1, b + lh, w - 1, b + 2 * lh - 1), 0);
  EXPECT_GT(pane.widths[0], 0);
  EXPECT_GT(pane.widths[1], 0);

  // Only the newest line when asked.
  Paint(WHITE);
  Text newest;
  Lay_Out(newest, TEXT_NEWEST_ONLY);
  newest.colour = Tools_Color{255, 255, 255, 0};
  newest.Write("\x04" "RED\n" "\x01" "BLUE");
  EXPECT_EQ(0, Count(RED));
  EXPECT_GT(Count(BLUE), 0);
  EXPECT_GT(newest.widths[1], 0);  // measured all the same
}

TEST_F(Text_Window, SlidersScrollOnlyWhenTheContentOverflows)
{
  Text pane;
  Lay_Out(pane, TOOLS_HIDDEN | TEXT_VERTICAL_SLIDER);
  pane.Write("one");
  // h - 4b' - hz - il = 160 - 12 = 148 rows of room for 14 pixels of lines: hidden, inactive.
  EXPECT_EQ(148, pane.vertical.h);
  EXPECT_EQ(Tools_Margin, pane.vertical.x);
  EXPECT_EQ(TOOLS_HIDDEN | TOOLS_INACTIVE | TOOLS_VERTICAL | TOOLS_OUTLINED,
            pane.vertical.style & 0xFF);
  EXPECT_EQ(0.0f, pane.vertical.last_end);
  EXPECT_EQ(TOOLS_INACTIVE, pane.horizontal.style);
  for (int i = 0; i < 20; i++)
    pane.Write("more %d", i);
  // 21 non-empty lines of 14: 294 > 148.
  EXPECT_FALSE(pane.vertical.style & TOOLS_INACTIVE);
  EXPECT_EQ(294.0f - 148.0f, pane.vertical.last_end);
  EXPECT_EQ(14.0f, pane.vertical.step);
  EXPECT_EQ(0.0f, pane.vertical.value);  // every write scrolls back

  // The horizontal slider measures the widest line drawn.
  Text wide;
  Lay_Out(wide, TEXT_HORIZONTAL_SLIDER);
  wide.Write("short");
  EXPECT_EQ(TOOLS_HIDDEN | TOOLS_INACTIVE | TOOLS_OUTLINED, wide.horizontal.style & 0xFF);
  EXPECT_EQ(w - 12, wide.horizontal.w);
  wide.Write("%s", std::string(120, 'W').c_str());
  ASSERT_GT(wide.widths[0] + Tools_Margin, wide.horizontal.w);
  EXPECT_FALSE(wide.horizontal.style & TOOLS_INACTIVE);
  EXPECT_EQ((float)(wide.widths[0] + Tools_Margin - wide.horizontal.w), wide.horizontal.last_end);
}

TEST_F(Text_Window, InputLineShowsItsTextAndCursor)
{
  struct Case {
    const char* what;
    uint32_t style;
    const char* input;
    int16_t cursor;
  } cases[] = {
      {"plain", 0, "typed", 2},
      {"hidden text", TEXT_INPUT_HIDDEN, "secret", 6},
      {"cursor beyond the text", 0, "abc", 300},
      {"text wider than the field", 0, "a very long input that cannot fit the field at all", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Paint(WHITE);
    Text pane;
    Lay_Out(pane, c.style);
    pane.input_enabled = 1;
    pane.input_focus = 1;
    snprintf(pane.input_text, sizeof pane.input_text, "%s", c.input);
    pane.input_cursor = c.cursor;
    pane.input_left = 10;
    pane.input_right = 150;
    pane.input_bottom = 5;
    pane.input_top = 25;
    pane.Write("line");
    const auto shot = Backing();
    // Two yellow cursor lines inside the field, and black text in it.
    EXPECT_GT(Count_In(shot, YELLOW, 14, 8, 149, 22), 0);
    EXPECT_GT(Count_In(shot, BLACK, 14, 8, 149, 22), 0);
    EXPECT_EQ(0, Count_In(shot, YELLOW, 151, 0, w - 1, 30));  // nothing beyond it
  }
}

}  // namespace
