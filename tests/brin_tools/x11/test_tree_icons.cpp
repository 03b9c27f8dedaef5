// The connector cells and folder pictures drawn on a real window, probed pixel by pixel.
#include "test_tools_window.h"
#include "tools_tree_icons.h"

namespace {

const COLORREF SHADOW = 0x505050, CLOSED = RGB(142, 142, 56), OPEN = RGB(255, 64, 64);

struct Probe {
  int dx, dy;  // from the picture's origin
  COLORREF colour;
};

class Tree_Icons : public Widget_Window {
 protected:
  // Draws inside one bracket, as the folder tree does, and checks the probes.
  template <class Draw>
  void Check(const char* what, int ox, int oy, Draw draw, std::initializer_list<Probe> probes)
  {
    Paint(WHITE);
    Draw_Begin(window, nullptr);
    draw();
    last_colour = Draw_Context.colour;
    Draw_End();
    const std::vector<COLORREF> shot = Backing();
    for (const Probe& p : probes)
      EXPECT_EQ(Pixel(shot, ox + p.dx, oy + p.dy), p.colour) << what << " at +" << p.dx << ",+" << p.dy;
  }
  COLORREF last_colour = 0;
};

TEST_F(Tree_Icons, LeafDrawsTwoBlueLinesOrThreeWhenItsParentContinues)
{
  // A 20 x 20 cell at (10, 10): the connector point is (17, 14).
  const int x0 = 10, y0 = 10, x1 = 30, y1 = 30;
  struct Case {
    uint8_t continues;
    int blue;
  } cases[] = {{0, 16 + 14 - 1}, {1, 16 + 14 - 1 + 4}};
  for (const Case& c : cases) {
    Check("leaf", x0, y0, [&] { Icon_Draw_Tree_Leaf(nullptr, c.continues, x0, x1, y0, y1); },
          {{7, 4, BLUE}, {7, 19, BLUE}, {7, 20, WHITE}, {20, 4, BLUE}, {21, 4, WHITE}, {6, 4, WHITE},
           {7, 0, c.continues ? BLUE : WHITE}, {7, 3, c.continues ? BLUE : WHITE}});
    EXPECT_EQ(Count(BLUE), c.blue) << "continues " << (int)c.continues;
    EXPECT_EQ(last_colour, BLUE);
  }
}

TEST_F(Tree_Icons, ExpanderBoxesCentreOnTheConnectorPoint)
{
  // The box spans x0 + 3..x0 + 11 and y0..y0 + 8; the blue lines start just outside it and the
  // right one reaches x1; the plus adds a bar from y0 + 2 to y0 + 6.
  const int x0 = 40, y0 = 20, x1 = 58, y1 = 38;
  for (bool collapsed : {false, true}) {
    Check(collapsed ? "collapsed" : "expanded", x0, y0,
          [&] {
            if (collapsed)
              Icon_Draw_Tree_Collapsed(nullptr, 1, x0, x1, y0, y1);
            else
              Icon_Draw_Tree_Expanded(nullptr, 1, x0, x1, y0, y1);
          },
          {{3, 0, BLACK}, {11, 8, BLACK}, {3, 8, BLACK}, {11, 0, BLACK}, {7, 8, BLACK}, {4, 4, WHITE},
           {5, 4, BLACK}, {9, 4, BLACK}, {10, 4, WHITE}, {7, 2, collapsed ? BLACK : WHITE},
           {7, 6, collapsed ? BLACK : WHITE}, {7, 7, WHITE}, {7, 9, BLUE}, {7, 17, BLUE}, {7, 18, WHITE},
           {12, 4, BLUE}, {18, 4, BLUE}, {19, 4, WHITE}, {7, -1, WHITE}});
    EXPECT_EQ(last_colour, BLUE);
  }
}

TEST_F(Tree_Icons, UnreadableNodeIsARedRingWithAShorterConnector)
{
  const int x0 = 40, y0 = 20, x1 = 60, y1 = 40;
  Check("unreadable", x0, y0, [&] { Icon_Draw_Tree_Unreadable(nullptr, 1, x0, x1, y0, y1); },
        {{5, 0, RED},  {9, 0, RED},   {10, 0, WHITE}, {3, 2, RED},  {3, 5, RED},   {11, 5, RED}, {5, 3, RED},
         {7, 3, RED},  {8, 3, WHITE}, {6, 4, RED},    {8, 4, RED},  {9, 4, WHITE}, {7, 5, RED},  {9, 5, RED},
         {6, 1, WHITE}, {8, 6, RED},  {11, 6, RED},   {6, 6, WHITE}, {5, 8, RED},  {7, 9, BLUE}, {7, 19, BLUE},
         {12, 4, BLUE}, {19, 4, BLUE}, {20, 4, WHITE}});
  // The ring's fifteen lines, none of them overlapping, less their left-out end points.
  EXPECT_EQ(Count(RED), 5 + 2 + 2 + 4 + 2 + 3 + 3 + 3 + 3 + 3 + 2 + 4 + 2 + 2 + 5);
  EXPECT_EQ(last_colour, BLUE);
}

TEST_F(Tree_Icons, FoldersClosedAndOpen)
{
  const int x = 50, y = 30;
  Check("closed folder", x, y, [&] { Icon_Draw_Folder_Closed(nullptr, x, y); },
        {{5, 5, CLOSED},  {12, 2, CLOSED}, {5, 10, CLOSED}, {3, 11, CLOSED}, {1, 5, WHITE},  {5, 9, WHITE},
         {0, 5, SHADOW},  {5, 1, SHADOW},  {13, 5, SHADOW}, {10, 10, SHADOW}, {5, 12, SHADOW}, {14, 5, BLACK},
         {5, 0, BLACK},   {14, 0, BLACK},  {15, 0, WHITE},  {14, 10, WHITE}, {-1, 5, WHITE},  {5, 13, WHITE}});
  EXPECT_EQ(last_colour, WHITE);
  Check("open folder", x, y, [&] { Icon_Draw_Folder_Open(nullptr, x, y); },
        {{5, 4, OPEN},    {5, 10, OPEN},   {0, 5, OPEN},    {12, 4, BLACK},  {13, 2, BLACK},  {11, 6, BLACK},
         {14, 5, BLACK},  {5, 0, BLACK},   {-2, 6, SHADOW}, {-1, 4, SHADOW}, {5, 7, SHADOW},  {0, 2, SHADOW},
         {13, 8, SHADOW}, {5, 12, SHADOW}, {5, 6, WHITE},   {-1, 6, WHITE},  {1, 9, WHITE},   {10, 9, WHITE},
         {-3, 6, WHITE},  {15, 0, WHITE}});
  EXPECT_EQ(last_colour, WHITE);
}

}  // namespace
