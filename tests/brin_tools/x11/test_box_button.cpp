// Boxes and buttons on a real window: faces that follow the mouse and redraw only on a change,
// frames, labels, the probe, pressed buttons and lamps, read back from the pixels.
#include <cstdlib>
#include <cstring>

#include "test_tools_window.h"
#include "tools.h"

namespace {

// Lays boxes and buttons out on a test window, moves the stored cursor over them and checks the
// pixels and state left by Draw, Select, Adjust and Init. A widget gets its position, size and
// style before Init, which makes its faces for them. To tell a redraw from a call that drew
// nothing, a test paints a patch in MARK over the face and looks whether it survives the call.
// Window coordinates count upwards while face images count rows from the top, so image row r of a
// widget is sought at y + h - r.
const COLORREF MARK = RGB(1, 2, 3);

// The colour of a face image's pixel (row, column) as the screen shows it.
COLORREF Face_Pixel(const uint8_t* face, int w, int row, int col)
{
  // Four bytes a pixel, rows without padding: at width 60, row 4, column 4 starts at byte (4 * 60
  // + 4) * 4 = 976.
  const uint8_t* p = face + ((size_t)row * (size_t)w + (size_t)col) * 4;
  return RGB(p[2], p[1], p[0]);
}

class Widgets : public Widget_Window {
 protected:
  template <class W>
  void Lay_Out(W& widget, int16_t x, int16_t y, int16_t ww, int16_t hh, uint32_t style)
  {
    widget.x = x;
    widget.y = y;
    widget.w = ww;
    widget.h = hh;
    widget.style = style;
    // Init comes last because it makes the faces for the width and height set above.
    widget.Init(window);
  }
  // Marks the face area, so that a redraw shows as the mark's disappearance.
  template <class W>
  void Mark(const W& widget)
  {
    // The patch keeps 6 units off each edge, so the frame stays readable: for the 80 x 30 button
    // at 100, 20 it runs from 106, 26 to 174, 44.
    Paint(MARK, widget.x + 6, widget.y + 6, widget.x + widget.w - 6, widget.y + widget.h - 6);
  }
  template <class W>
  bool Marked(const W& widget)
  {
    // One pixel stands for the whole patch, 140, 28 for that button, so a widget must be tall
    // enough for y + 8 to lie inside it.
    return At(widget.x + widget.w / 2, widget.y + 8) == MARK;
  }
};

TEST_F(Widgets, BoxFaceIsTheMadeFaceOfTheDefaultColourAndLightsUpUnderTheMouse)
{
  Box box;
  // With the cursor parked outside the box, the first draw is expected to show the normal face.
  Cursor_At(5, 5);
  Lay_Out(box, 20, 20, 60, 40, 0);
  EXPECT_EQ(box.colour.R, 170) << "no colour stands for 170, 170, 170";
  ASSERT_NE(box.normal_face, nullptr);
  ASSERT_NE(box.hover_face, nullptr);
  box.Draw();
  // Select draws the face with inset b + 1 = 4: the pixel at (x + 4, y + h - 4) is image row
  // 4, column 4 of the face made from the colour.
  Tools_Color grey{170, 170, 170, 0}, hover{230, 100, 100, 0};
  // Make_Face hands over a new image each time; the test owns these two and frees them at the end.
  uint8_t* normal = box.Make_Face(grey);
  uint8_t* lit = box.Make_Face(hover);
  EXPECT_EQ(At(24, 56), Face_Pixel(normal, 60, 4, 4));
  // Column 76 - 20 = 56 and row 20 + 40 - 24 = 36, the corner opposite to the first probe, so a
  // flipped or shifted image would not pass both.
  EXPECT_EQ(At(76, 24), Face_Pixel(normal, 60, 36, 56));
  EXPECT_EQ(At(21, 40), Grey(104)) << "sunken frame: dark left edge";
  EXPECT_EQ(At(20, 40), BLACK);
  Cursor_At(50, 40);
  EXPECT_EQ(box.Select(TOOLS_EVENT_UP), 1);
  EXPECT_EQ(At(24, 56), Face_Pixel(lit, 60, 4, 4));
  EXPECT_EQ(box.hover_state, 1);
  free(normal);
  free(lit);
}

TEST_F(Widgets, HoverChangesRedrawOnceAndTheProbeNever)
{
  Button button;
  button.Set_Name("Close");
  Cursor_At(5, 5);
  Lay_Out(button, 100, 20, 80, 30, 0x200);
  button.Draw();
  // The order matters: each step starts from the hover state the one before it left. The probe at
  // 5, 5 reports 0 but keeps the state, which is why the release at the same place still redraws.
  struct Step {
    int x, y;
    Tools_Event event;
    int32_t result;
    bool redrawn;
  } steps[] = {
      {140, 35, TOOLS_EVENT_UP, 1, true},      {150, 30, TOOLS_EVENT_DRAG, 1, false},
      {170, 40, TOOLS_EVENT_UP, 1, false},     {140, 35, TOOLS_EVENT_PROBE, 1, false},
      {5, 5, TOOLS_EVENT_PROBE, 0, false},     {5, 5, TOOLS_EVENT_UP, 0, true},
      {6, 6, TOOLS_EVENT_UP, 0, false},        {180, 50, TOOLS_EVENT_PROBE, 1, false},  // hit rectangle +1
      {181, 35, TOOLS_EVENT_PROBE, 0, false},  {140, 51, TOOLS_EVENT_PROBE, 0, false},
      {99, 35, TOOLS_EVENT_PROBE, 0, false},   {140, 19, TOOLS_EVENT_PROBE, 0, false},
      {100, 20, TOOLS_EVENT_DOWN, 1, true},
  };
  for (const Step& s : steps) {
    // The mark is renewed before every step, or one wiped by an earlier redraw would count as a
    // redraw here.
    Mark(button);
    Cursor_At(s.x, s.y);
    EXPECT_EQ(button.Select(s.event), s.result) << s.x << "," << s.y << " event " << s.event;
    EXPECT_EQ(!Marked(button), s.redrawn) << s.x << "," << s.y << " event " << s.event;
  }
  // Back to the normal face for the list widget, once.
  Mark(button);
  // The last step left the button lit, so this call has a change to draw; the second one below
  // finds the normal face already shown.
  button.Draw_Normal();
  EXPECT_FALSE(Marked(button));
  EXPECT_EQ(button.hover_state, 0);
  Mark(button);
  button.Draw_Normal();
  EXPECT_TRUE(Marked(button));
}

TEST_F(Widgets, InactiveHiddenAndFlatWidgetsReportOrDrawAsTheirStyleSays)
{
  // Inactive widgets report 0 under the mouse yet are redrawn by this first Select unless they are
  // flat; hidden and flat ones report 1 and draw nothing.
  struct Case {
    uint32_t style;
    int32_t inside;  // Select under the mouse
    bool redrawn;
  } cases[] = {{TOOLS_INACTIVE, 0, true}, {TOOLS_INACTIVE | TOOLS_FLAT, 0, false}, {TOOLS_HIDDEN, 1, false},
               {TOOLS_FLAT, 1, false}};
  for (const Case& c : cases) {
    for (int kind = 0; kind < 2; kind++) {
      Box box;
      Button button;
      Paint(WHITE);
      Cursor_At(60, 40);
      if (kind == 0)
        Lay_Out(box, 20, 20, 80, 40, c.style);
      else
        Lay_Out(button, 20, 20, 80, 40, c.style);
      // The base reference serves Mark and Marked, which need only the geometry; Select is called
      // on the concrete widget.
      Tools& t = kind == 0 ? (Tools&)box : (Tools&)button;
      Mark(t);
      const int32_t result = kind == 0 ? box.Select(TOOLS_EVENT_UP) : button.Select(TOOLS_EVENT_UP);
      EXPECT_EQ(result, c.inside) << std::hex << c.style << " kind " << kind;
      EXPECT_EQ(!Marked(t), c.redrawn) << std::hex << c.style << " kind " << kind;
      EXPECT_EQ(kind == 0 ? box.Select(TOOLS_EVENT_PROBE) : button.Select(TOOLS_EVENT_PROBE), 1)
          << "the probe only tests the hit rectangle";
    }
  }
  // A hidden widget draws nothing at all.
  Paint(WHITE);
  Box hidden;
  Lay_Out(hidden, 20, 20, 80, 40, TOOLS_HIDDEN);
  hidden.Draw();
  // Here w and h are the window's size, so one changed pixel anywhere fails the check.
  EXPECT_EQ(Count(WHITE), w * h);
}

TEST_F(Widgets, ButtonOutlineComesFromItsStyleWord)
{
  // The bevel at column 21 is expected in all three cases; only the black column 20 outside it
  // depends on the style, and TOOLS_NO_OUTLINE wins over 0x200.
  struct Case {
    uint32_t style;
    bool outline;
  } cases[] = {{0, false}, {0x200, true}, {0x200 | TOOLS_NO_OUTLINE, false}};
  for (const Case& c : cases) {
    Paint(WHITE);
    Button button;
    Cursor_At(5, 5);
    Lay_Out(button, 20, 20, 80, 30, c.style);
    button.Draw();
    EXPECT_EQ(At(20, 35) == BLACK, c.outline) << std::hex << c.style;
    EXPECT_EQ(At(21, 35), Grey(250)) << "raised: light left edge";
  }
}

TEST_F(Widgets, PressedButtonIsSunkenWithWhiteTextAndAdjustRedrawsOnlyOnAChange)
{
  Button button;
  button.Set_Name("Read Files");
  button.font_face = "Arial";
  button.font_size = 10;
  Cursor_At(5, 5);
  Lay_Out(button, 20, 20, 120, 30, 0x200);
  button.Draw();
  // The shaded face may hold white pixels of its own, so the label is judged by the increase over
  // this count and not by the total.
  const int white_before = Count(WHITE, 26, 24, 134, 46);
  button.pressed = 1;
  button.Adjust();
  EXPECT_EQ(At(21, 35), Grey(104)) << "sunken: dark left edge";
  EXPECT_EQ(At(50, 21), Grey(196)) << "sunken: light bottom edge";
  EXPECT_GT(Count(WHITE, 26, 24, 134, 46), white_before + 20) << "white label text";
  // The pressed face is made from the colour less 40.
  uint8_t* down = button.Make_Face(Tools_Color{130, 130, 130, 0});
  // The probe is image row 4, column 4 again: x = 20 + 4 and y = 20 + 30 - 4 = 46.
  EXPECT_EQ(At(24, 46), Face_Pixel(down, 120, 4, 4));
  free(down);
  Mark(button);
  button.Adjust();
  EXPECT_TRUE(Marked(button)) << "no change of pressed: nothing redrawn";
  // The mark is still in place, as the check above has just shown, so it need not be painted
  // again. The style is changed without another Init and Adjust follows it at once.
  button.style |= TOOLS_LAMP;
  button.Adjust();
  EXPECT_FALSE(Marked(button)) << "a lamp button always redraws";
  button.pressed = 0;
  button.Adjust();
  EXPECT_EQ(At(21, 35), Grey(250));
}

TEST_F(Widgets, LampBoxAndItsColours)
{
  // A 30-high button with border 3: frame x + 6..x + 14, y + 7..y + 22, lamp inset by 2.
  struct Case {
    // Without TOOLS_COLOURED_LAMP any state but 0 is expected in yellow, 7 as well as 1. With it
    // the state picks the colour, and 9 comes out red.
    uint32_t style;
    int16_t state;
    COLORREF colour;
  } cases[] = {{TOOLS_LAMP, 0, Grey(170)},
               {TOOLS_LAMP, 1, YELLOW},
               {TOOLS_LAMP, 7, YELLOW},
               {TOOLS_LAMP | TOOLS_COLOURED_LAMP, 1, GREEN},
               {TOOLS_LAMP | TOOLS_COLOURED_LAMP, 2, BLUE},
               {TOOLS_LAMP | TOOLS_COLOURED_LAMP, 3, YELLOW},
               {TOOLS_LAMP | TOOLS_COLOURED_LAMP, 9, RED}};
  const int x = 40, y = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.style << " state " << c.state);
    Paint(WHITE);
    Button button;
    button.lamp_state = c.state;
    Cursor_At(5, 5);
    Lay_Out(button, x, y, 100, 30, c.style | 0x200);
    button.Draw();
    // The fill covers columns x+8..x+11 and rows y+10..y+20; the frame's inner ring then
    // takes column x+8 and row y+20.
    const std::vector<COLORREF> shot = Backing();
    // Of the 4 x 11 filled pixels the inner ring takes 4 + 11 - 1 = 14, which leaves 30: columns x
    // + 9 to x + 11 and rows y + 10 to y + 19. The next two checks probe opposite corners of that
    // rest.
    EXPECT_EQ(Count_In(shot, c.colour, x + 7, y + 8, x + 13, y + 22), 3 * 10);
    EXPECT_EQ(Pixel(shot, x + 9, y + 10), c.colour);
    EXPECT_EQ(Pixel(shot, x + 11, y + 19), c.colour);
    EXPECT_NE(At(x + 12, y + 15), c.colour);
    EXPECT_NE(At(x + 10, y + 21), c.colour);
    // One point on each side of the frame: left, right, bottom and top.
    for (POINT p : {POINT{x + 6, y + 15}, POINT{x + 14, y + 15}, POINT{x + 10, y + 7}, POINT{x + 10, y + 22}})
      EXPECT_EQ(At(p.x, p.y), BLACK) << "lamp frame outline at " << p.x - x << "," << p.y - y;
    EXPECT_EQ(At(x + 7, y + 15), Grey(90)) << "sunken lamp frame of depth 2: dark left edge";
    EXPECT_EQ(At(x + 10, y + 8), Grey(210)) << "light bottom edge";
  }
}

TEST_F(Widgets, BoxLabelSitsAtTheTopAndButtonLabelInTheMiddle)
{
  struct Case {
    bool box;
    uint32_t style;
    int where;  // 1 top, 0 middle, -1 bottom
  } cases[] = {{true, 0, 1}, {true, TOOLS_LABEL_MIDDLE, 0}, {true, TOOLS_LABEL_BOTTOM, -1},
               {false, 0, 0}, {false, TOOLS_LABEL_TOP, 1}, {false, TOOLS_LABEL_BOTTOM, -1}};
  const int x = 20, y = 20, bw = 200, bh = 100;
  for (const Case& c : cases) {
    Box box;
    Button button;
    // Name and font are set through the common base before Lay_Out calls Init on the concrete
    // widget.
    Tools& t = c.box ? (Tools&)box : (Tools&)button;
    t.Set_Name("Label");
    t.font_face = "Arial";
    t.font_size = 10;
    Cursor_At(5, 5);
    if (c.box) {
      Lay_Out(box, x, y, bw, bh, c.style | TOOLS_FLAT);
      box.Draw();
    } else {
      Lay_Out(button, x, y, bw, bh, c.style | TOOLS_FLAT);
      button.Draw();
    }
    // If no black pixel is found, high stays -1 and the assertion below stops the test before a
    // meaningless middle is computed. The scan keeps off the edges, so that a black frame is not
    // taken for the label.
    int low = 1 << 30, high = -1;
    const std::vector<COLORREF> shot = Backing();
    for (int yy = y + 4; yy < y + bh - 3; yy++)
      for (int xx = x + 10; xx < x + bw - 10; xx++)
        if (Pixel(shot, xx, yy) == BLACK) {
          low = std::min(low, yy);
          high = std::max(high, yy);
        }
    ASSERT_GE(high, 0);
    // With y = 20 and bh = 100 a top label must centre above 100, a bottom one below 40, and a
    // middle one within 4 of 70.
    const int middle = (low + high) / 2;
    if (c.where > 0)
      EXPECT_GT(middle, y + bh - 20) << c.box << std::hex << c.style;
    else if (c.where < 0)
      EXPECT_LT(middle, y + 20) << c.box << std::hex << c.style;
    else
      EXPECT_NEAR(middle, y + bh / 2, 4) << c.box << std::hex << c.style;
    // The old label has to go before the next case, or the scan would span both labels.
    Paint(WHITE);
  }
}

TEST_F(Widgets, InitRemakesFacesOnlyForANewSizeOrColour)
{
  Box box;
  Cursor_At(5, 5);
  Lay_Out(box, 20, 20, 60, 40, 0);
  // These addresses are compared after an Init with nothing changed: the same pointers mean the
  // faces were kept.
  uint8_t* normal = box.made_normal_face;
  uint8_t* hover = box.made_hover_face;
  box.Init(nullptr);
  EXPECT_EQ(box.window, window) << "NULL keeps the window";
  EXPECT_EQ(box.made_normal_face, normal);
  EXPECT_EQ(box.made_hover_face, hover);
  box.colour = {10, 120, 10, 0};
  box.Init(nullptr);
  EXPECT_EQ(box.normal_face, box.made_normal_face);
  uint8_t* green = box.Make_Face(box.colour);
  // Pixels are compared instead of addresses, since a freed image and its successor may get the
  // same address.
  EXPECT_EQ(Face_Pixel(box.normal_face, 60, 4, 4), Face_Pixel(green, 60, 4, 4)) << "made again for the colour";
  free(green);
  box.w = 50;
  box.Init(nullptr);
  EXPECT_EQ(box.w_made, 50);

  // Owner images replace the made faces, and are the widget's to free.
  Button button;
  button.w = 40;
  button.h = 20;
  // 40 x 20 pixels of 4 bytes, 3200 bytes in all; the same buffer then serves as normal and hover
  // image.
  button.normal_image = (uint8_t*)calloc(40 * 20, 4);
  button.hover_image = button.normal_image;
  button.Init(window);
  EXPECT_EQ(button.normal_face, button.normal_image);
  EXPECT_EQ(button.hover_face, button.normal_image);
  EXPECT_EQ(button.made_normal_face, nullptr);
}

}  // namespace
