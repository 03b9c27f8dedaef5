#include "tools_tree_icons.h"

#include "draw.h"

namespace {

constexpr COLORREF BLUE = 0x00FF0000, BLACK = 0x00000000, RED = 0x000000FF, WHITE = 0x00FFFFFF;
constexpr COLORREF CLOSED_FILL = 0x00388E8E, OPEN_FILL = 0x004040FF, SHADOW = 0x00505050;

// A one-pixel line from the first point to the second, the second not drawn.
void Line(int xa, int ya, int xb, int yb)
{
  MoveToEx(Draw_Context.dc, xa, ya, NULL);
  Draw_Line_To(xb, yb, 0);
}

// Lines of a picture as offsets from its origin, in one colour.
struct Segment {
  int8_t xa, ya, xb, yb;
};
struct Stroke {
  COLORREF colour;
  const Segment* segments;
  int count;
};

template <int N>
constexpr Stroke Strokes(COLORREF colour, const Segment (&segments)[N])
{
  return Stroke{colour, segments, N};
}

void Draw_Strokes(int x, int y, const Stroke* strokes, int count)
{
  for (int i = 0; i < count; i++) {
    Draw_Context.colour = strokes[i].colour;
    for (int j = 0; j < strokes[i].count; j++) {
      const Segment& s = strokes[i].segments[j];
      Line(x + s.xa, y + s.ya, x + s.xb, y + s.yb);
    }
  }
}

// The blue lines from an expander box, or the unreadable marker, to the top of the cell and
// to its right end (reach 1 past x1 for the boxes, 0 for the marker).
void Draw_Box_Connectors(int x0, int x1, int y0, int y1, int reach)
{
  Draw_Context.colour = BLUE;
  Line(x0 + 7, y0 + 9, x0 + 7, y1);
  Line(x0 + 12, y0 + 4, x1 + reach, y0 + 4);
}

// The expander box with its minus, and a bar that makes it a plus when collapsed.
void Draw_Expander(int x0, int x1, int y0, int y1, bool plus)
{
  Draw_Context.colour = BLACK;
  Draw_Rect(x0 + 3, y0 + 8, x0 + 11, y0);
  Line(x0 + 5, y0 + 4, x0 + 10, y0 + 4);
  if (plus)
    Line(x0 + 7, y0 + 2, x0 + 7, y0 + 7);
  Draw_Box_Connectors(x0, x1, y0, y1, 1);
}

// The folder body: SetRect(x + 1, y + 1, x + 13, y + 9) filled.
void Fill_Folder_Body(int x, int y, COLORREF fill)
{
  Draw_Context.colour = fill;
  Draw_Fill_Rect(x + 1, y + 9, x + 13, y + 1);
}

constexpr Segment UNREADABLE_RING[] = {
    {5, 0, 10, 0}, {4, 1, 6, 1},  {9, 1, 11, 1},  {3, 2, 7, 2},  {10, 2, 12, 2},
    {3, 3, 3, 6},  {11, 3, 11, 6}, {5, 3, 8, 3},   {6, 4, 9, 4},  {7, 5, 10, 5},
    {3, 6, 5, 6},  {8, 6, 12, 6}, {4, 7, 6, 7},   {9, 7, 11, 7}, {5, 8, 10, 8}};

constexpr Segment CLOSED_TAB[] = {{1, 10, 8, 10}, {2, 11, 7, 11}};
constexpr Segment CLOSED_BLACK[] = {{1, 0, 15, 0}, {14, 0, 14, 10}};
constexpr Segment CLOSED_SHADOW[] = {{0, 1, 0, 11},   {0, 1, 14, 1},   {13, 1, 13, 11}, {8, 10, 14, 10},
                                     {1, 11, 2, 11}, {7, 11, 8, 11}, {2, 12, 7, 12}};
constexpr Segment CLOSED_WHITE[] = {{1, 2, 1, 10}, {1, 9, 13, 9}};

constexpr Segment OPEN_TAB[] = {{1, 10, 8, 10}, {2, 11, 7, 11}, {0, 5, 1, 5}};
constexpr Segment OPEN_BLACK[] = {{1, 0, 15, 0}, {14, 0, 14, 10}, {13, 1, 13, 3}, {12, 3, 12, 5}, {11, 5, 11, 7}};
constexpr Segment OPEN_SHADOW[] = {{13, 3, 13, 11}, {8, 10, 14, 10}, {7, 11, 8, 11}, {2, 12, 7, 12}, {1, 11, 2, 11},
                                   {0, 8, 0, 11},   {0, 1, 13, 1},   {12, 1, 12, 3}, {11, 3, 11, 5}, {10, 5, 10, 7},
                                   {-2, 7, 11, 7},  {-2, 5, -2, 7},  {-1, 3, -1, 5}, {0, 1, 0, 3}};
constexpr Segment OPEN_WHITE[] = {{1, 2, 1, 3},   {0, 3, 0, 5},    {-1, 5, -1, 7}, {-1, 6, 10, 6},
                                  {1, 8, 1, 11}, {2, 11, 7, 11}, {7, 10, 8, 10}, {8, 9, 13, 9}};

}  // namespace

void Icon_Draw_Tree_Leaf(Tools* /*widget*/, uint8_t continues, int16_t x0, int16_t x1, int16_t y0, int16_t y1)
{
  Draw_Context.colour = BLUE;
  if (continues)
    Line(x0 + 7, y0, x0 + 7, y0 + 5);  // on down to the next sibling
  Line(x0 + 7, y0 + 4, x0 + 7, y1);
  Line(x0 + 7, y0 + 4, x1 + 1, y0 + 4);
}

void Icon_Draw_Tree_Unreadable(Tools* /*widget*/, uint8_t /*continues*/, int16_t x0, int16_t x1, int16_t y0,
                               int16_t y1)
{
  const Stroke ring = Strokes(RED, UNREADABLE_RING);
  Draw_Strokes(x0, y0, &ring, 1);
  Draw_Box_Connectors(x0, x1, y0, y1, 0);
}

void Icon_Draw_Tree_Expanded(Tools* /*widget*/, uint8_t /*continues*/, int16_t x0, int16_t x1, int16_t y0,
                             int16_t y1)
{
  Draw_Expander(x0, x1, y0, y1, false);
}

void Icon_Draw_Tree_Collapsed(Tools* /*widget*/, uint8_t /*continues*/, int16_t x0, int16_t x1, int16_t y0,
                              int16_t y1)
{
  Draw_Expander(x0, x1, y0, y1, true);
}

void Icon_Draw_Folder_Closed(Tools* /*widget*/, int16_t x, int16_t y)
{
  static const Stroke strokes[] = {Strokes(CLOSED_FILL, CLOSED_TAB), Strokes(BLACK, CLOSED_BLACK),
                                   Strokes(SHADOW, CLOSED_SHADOW), Strokes(WHITE, CLOSED_WHITE)};
  Fill_Folder_Body(x, y, CLOSED_FILL);
  Draw_Strokes(x, y, strokes, 4);
}

void Icon_Draw_Folder_Open(Tools* /*widget*/, int16_t x, int16_t y)
{
  static const Stroke strokes[] = {Strokes(OPEN_FILL, OPEN_TAB), Strokes(BLACK, OPEN_BLACK),
                                   Strokes(SHADOW, OPEN_SHADOW), Strokes(WHITE, OPEN_WHITE)};
  Fill_Folder_Body(x, y, OPEN_FILL);
  Draw_Strokes(x, y, strokes, 4);
}
