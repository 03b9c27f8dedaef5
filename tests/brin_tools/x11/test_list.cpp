// The list widget on a real window: where its items go in rows and columns, with and without
// a scroll bar, which item Read finds, and what Select, Adjust and Draw show.
#include <cstring>
#include <string>
#include <vector>

#include "list.h"
#include "test_tools_window.h"

namespace {

class List_Window : public Widget_Window {
 protected:
  // A list with labelled items, laid out.
  void Make(List& list, uint32_t style, int16_t lx, int16_t ly, int16_t lw, int16_t lh, int n,
            const char* const* labels = nullptr)
  {
    list.style = style;
    list.x = lx;
    list.y = ly;
    list.w = lw;
    list.h = lh;
    list.font_face = "Arial";
    list.font_size = 10;
    ASSERT_EQ(1, list.Set_Items(n, 0));
    for (int i = 0; i < n; i++)
      list.Item[i]->Set_Name("%s", labels ? labels[i] : "Item");
    list.Init(window);
  }
};

struct Place {
  int16_t x, y, w, h;
};

void Expect_Places(const List& list, const std::vector<Place>& places)
{
  for (size_t i = 0; i < places.size(); i++) {
    SCOPED_TRACE("item " + std::to_string(i));
    const Button& item = *list.Item[i];
    EXPECT_EQ(places[i].x, list.first_x + (int)i * list.step_x);
    EXPECT_EQ(places[i].y, list.first_y + (int)i * list.step_y);
    EXPECT_EQ(places[i].w, item.w);
    EXPECT_EQ(places[i].h, item.h);
  }
}

const char* const Sort_Labels[] = {"File", "Patient", "ID", "Date"};

TEST_F(List_Window, SortSelectorItemsAreCentredInTheRow)
{
  // Style 0, border 0 (b = 3), four items, no name, 400 x 37: A = 390, per = 97; the row of
  // 388 is centred with an offset of 6.
  List list;
  Make(list, 0, 10, 20, 400, 37, 4, Sort_Labels);
  EXPECT_EQ(0, list.slider.w);
  Expect_Places(list, {{16, 25, 96, 26}, {113, 25, 96, 26}, {210, 25, 96, 26}, {307, 25, 96, 26}});
  EXPECT_EQ(TOOLS_NO_OUTLINE, list.Item[0]->style);
  EXPECT_EQ(TOOLS_INACTIVE | TOOLS_OWN_IMAGES, list.frame.style);
}

TEST_F(List_Window, LayoutsWithAndWithoutAScrollBar)
{
  struct Case {
    const char* what;
    uint32_t style;
    int16_t w, h, item_height, border;
    int n;
    bool named;
    std::vector<Place> places;  // of the first two items
    float first_end, last_end, step;  // of the scroll bar; step 0: none
  } cases[] = {
      // A = 200 - 10 = 190, per = 47 > 25: items 46 high from the top slot.
      {"column that fits", TOOLS_VERTICAL, 120, 200, 0, 0, 4, false, {{5, 149, 110, 46}, {5, 102, 110, 46}}, 0, 0, 0},
      // A = 90, per = 9 <= 25: items 25 high at steps of 26 beside the bar; first y = 100 - 25
      // - 5 = 70, range from 70 + 260 - 90 + 5 down to 70.
      {"column of ten in 100", TOOLS_VERTICAL, 120, 100, 0, 0, 10, false, {{26, 70, 89, 25}, {26, 44, 89, 25}}, 245, 70, 26},
      // Item height -20 counts by its magnitude: per = 90 / 4 = 22 > 20 fits.
      {"negative item height", TOOLS_VERTICAL, 120, 100, -20, 0, 4, false, {{5, 74, 110, 21}, {5, 52, 110, 21}}, 0, 0, 0},
      // Border -2 counts as 2: A = 100 - 8, per = 23 > 20; items 22 high from y = 100 - 4 - 22.
      {"negative border", TOOLS_VERTICAL, 120, 100, 20, -2, 4, false, {{4, 74, 112, 22}, {4, 51, 112, 22}}, 0, 0, 0},
      // A = 200 - 10 = 190, per = 23 is less than a label and 12: a bar; cell = M + 6.
      {"row of eight in 200", 0, 200, 60, 0, 0, 8, false, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    List list;
    list.item_height = c.item_height;
    list.border = c.border;
    Make(list, c.style, 0, 0, c.w, c.h, c.n);
    if (!c.places.empty())
      Expect_Places(list, c.places);
    if (c.step != 0) {
      EXPECT_EQ(16, list.slider.w);
      EXPECT_EQ(90, list.slider.h);
      EXPECT_EQ(5, list.slider.x);
      EXPECT_EQ(5, list.slider.y);
      EXPECT_EQ(c.first_end, list.slider.first_end);
      EXPECT_EQ(c.last_end, list.slider.last_end);
      EXPECT_EQ(c.step, list.slider.step);
      EXPECT_EQ(c.last_end, list.slider.value);  // item 0 in the top slot
      EXPECT_EQ(TOOLS_VERTICAL | TOOLS_DESCENDING, list.slider.style);
    } else if (c.style & TOOLS_VERTICAL) {
      EXPECT_EQ(0, list.slider.w);
    }
  }
}

TEST_F(List_Window, RowWithAScrollBarSizesItsCellsFromTheWidestLabel)
{
  List list;
  Make(list, 0, 0, 0, 200, 60, 8);
  ASSERT_EQ(16, list.slider.h);
  Draw_Begin(window, nullptr);
  HFONT font = list.font;
  const int M = Draw_Text_Width(font, "Item") + 12;
  Draw_End();
  const int A = 190, cell = M + 6;
  const int item_w = A <= cell ? A : A / (A / cell) - 1;
  EXPECT_EQ(item_w, list.Item[0]->w);
  EXPECT_EQ(60 - 9 - 22, list.Item[0]->h);
  EXPECT_EQ(item_w + 1, list.step_x);
  EXPECT_EQ(6, list.first_x);
  EXPECT_EQ(26, list.first_y);
  EXPECT_EQ(A, list.slider.w);
  EXPECT_EQ(6.0f, list.slider.first_end);
  EXPECT_EQ(6.0f - 8 * (item_w + 1) + A - 5, list.slider.last_end);
  EXPECT_EQ(6.0f, list.slider.value);

  // Scrolled left by one cell: items move, and only those wholly inside are shown.
  list.slider.value = (float)(6 - (item_w + 1));
  list.Draw();
  EXPECT_EQ(6 - (item_w + 1), list.first_x);
  EXPECT_EQ(0, list.Item[0]->shown_in_list);
  EXPECT_EQ(1, list.Item[1]->shown_in_list);
  EXPECT_EQ(0, list.Item[7]->shown_in_list);
}

TEST_F(List_Window, ANameTakesItsTextHeightFromTheTop)
{
  List list;
  list.Set_Name("Sort");
  Make(list, TOOLS_VERTICAL, 0, 0, 120, 200, 4);
  ASSERT_GT(list.text_height, 0);
  const int A = 190 - list.text_height, per = A / 4;
  EXPECT_EQ(per - 1, list.Item[0]->h);
  EXPECT_EQ(200 - 5 - (per - 1) - list.text_height, list.first_y);
  EXPECT_STREQ("Sort", list.frame.name);
}

TEST_F(List_Window, ReadFindsTheItemUnderTheMouseEdgesIncluded)
{
  List list;
  Make(list, 0, 10, 20, 300, 37, 3);
  list.Draw();
  const Button& second = *list.Item[1];
  struct Case {
    int cx, cy;
    int16_t expected;
  } cases[] = {
      {second.x + 1, second.y + 1, 1},
      {second.x + second.w, second.y + second.h, 1},  // right and top edge
      {second.x, second.y, 1},
      {list.Item[0]->x + 3, list.Item[0]->y + 3, 0},
      {12, 22, -1},   // on the frame, between no items
      {10, 100, -1},  // outside the list
  };
  for (const Case& c : cases) {
    Cursor_At(c.cx, c.cy);
    EXPECT_EQ(c.expected, list.Read()) << c.cx << ", " << c.cy;
  }
  // An inactive item is skipped, and an inactive list finds nothing.
  list.Item[1]->style |= TOOLS_INACTIVE;
  Cursor_At(second.x + 1, second.y + 1);
  EXPECT_EQ(-1, list.Read());
  list.Item[1]->style &= ~TOOLS_INACTIVE;
  list.style |= TOOLS_INACTIVE;
  EXPECT_EQ(-1, list.Read());
  EXPECT_EQ(0, list.Select(TOOLS_EVENT_DOWN));
}

TEST_F(List_Window, SelectAnswersOnShownItemsAndAdjustShowsTheChange)
{
  List list;
  Make(list, 0, 10, 20, 300, 37, 3);
  list.Draw();
  EXPECT_EQ(1, list.Item[0]->pressed);
  EXPECT_EQ(0, list.Item[1]->pressed);
  const Button& third = *list.Item[2];
  Cursor_At(third.x + 5, third.y + 5);
  EXPECT_EQ(1, list.Select(TOOLS_EVENT_PROBE));
  EXPECT_EQ(1, list.Select(TOOLS_EVENT_DOWN));
  list.selected = list.Read();
  ASSERT_EQ(2, list.selected);
  list.Adjust();
  EXPECT_EQ(0, list.Item[0]->pressed);
  EXPECT_EQ(1, list.Item[2]->pressed);
  EXPECT_EQ(2, list.shown);
  // The pressed item is drawn darker than the others.
  const COLORREF pressed = At(third.x + third.w / 2, third.y + 3);
  const COLORREF released = At(list.Item[0]->x + list.Item[0]->w / 2, list.Item[0]->y + 3);
  EXPECT_NE(pressed, released);

  // With selected equal to shown, Adjust draws nothing.
  const auto before = Backing();
  list.Adjust();
  EXPECT_EQ(before, Backing());

  // Outside: nothing to answer.
  Cursor_At(10, 150);
  EXPECT_EQ(0, list.Select(TOOLS_EVENT_PROBE));
  EXPECT_EQ(0, list.Select(TOOLS_EVENT_DOWN));

  // An index out of range presses no item.
  list.selected = 9;
  list.Draw();
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(0, list.Item[i]->pressed);
}

TEST_F(List_Window, SetItemsGrowsShrinksAndEmpties)
{
  List list;
  list.style = TOOLS_VERTICAL | TOOLS_FLAT | 0x1;  // masked into the items' style
  ASSERT_EQ(1, list.Set_Items(3, 0));
  Button* first = list.Item[0];
  EXPECT_EQ(TOOLS_NO_OUTLINE | TOOLS_FLAT, first->style);
  ASSERT_EQ(1, list.Set_Items(5, TOOLS_LAMP));
  EXPECT_EQ(first, list.Item[0]);  // kept
  EXPECT_EQ(TOOLS_LAMP | TOOLS_NO_OUTLINE, list.Item[4]->style);
  EXPECT_EQ(nullptr, list.Item[5]);
  EXPECT_EQ(5, list.count);
  ASSERT_EQ(1, list.Set_Items(2, 0));
  EXPECT_EQ(nullptr, list.Item[2]);
  EXPECT_EQ(2, list.count);
  ASSERT_EQ(1, list.Set_Items(-4, 0));  // below 0: no items
  ASSERT_NE(nullptr, list.Item);
  EXPECT_EQ(nullptr, list.Item[0]);
  EXPECT_EQ(0, list.count);

  // With no items Init lays out only the frame.
  List framed;
  Make(framed, 0, 10, 20, 300, 37, 2);
  ASSERT_EQ(1, framed.Set_Items(0, 0));
  framed.Init(window);
  EXPECT_EQ(0, framed.count);
  EXPECT_EQ(0, framed.slider.w);
  EXPECT_EQ(1, framed.frame.flags & TOOLS_FLAG_INITIALISED);
  framed.Draw();
}

TEST_F(List_Window, ScrollBarDragRedrawsTheItems)
{
  List list;
  Make(list, TOOLS_VERTICAL | TOOLS_DRAG, 20, 20, 120, 100, 10);
  list.Draw();
  ASSERT_EQ(16, list.slider.w);
  EXPECT_EQ(1, list.Item[0]->shown_in_list);
  EXPECT_EQ(0, list.Item[9]->shown_in_list);
  // The bar's value is item 0's y: at the first end the last items come into view.
  list.slider.value = list.slider.first_end;
  list.Draw();
  EXPECT_EQ((int16_t)list.slider.first_end, list.first_y);
  EXPECT_EQ(0, list.Item[0]->shown_in_list);
  EXPECT_EQ(1, list.Item[9]->shown_in_list);
}

}  // namespace
