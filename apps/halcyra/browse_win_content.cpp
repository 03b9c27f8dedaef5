// The LIST and INFO panes of Halcyra's main window.
#include "browse_win_content.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "browse_file.h"
#include "browse_win_common.h"
#include "browser_tree.h"
#include "conv_format.h"
#include "conv_image.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "draw.h"
#include "icon.h"
#include "list.h"
#include "tools.h"
#include "tools_sliders.h"
#include "tools_tree_icons.h"
#include "utility_message.h"

namespace {

constexpr int16_t B = Tools_Border;
constexpr int16_t M = Tools_Margin;
constexpr int16_t S = Tools_Slider_Width;
constexpr int16_t T = Tools_Bar_Height;
// The drawing steps by ROW while Browse_Row_Of divides by BROWSE_LIST_ROW_HEIGHT. The two must
// stay equal, or a click meets another row than the one under the cursor.
constexpr int32_t ROW = 20;
constexpr COLORREF BLACK = 0x000000;
// A COLORREF holds blue in its high byte and red in its low one, so 0xFF0000 is blue and 0x0000FF
// red.
constexpr COLORREF BLUE = 0xFF0000;
constexpr COLORREF RED = 0x0000FF;
constexpr int LEVELS = 10;  // levels whose connector columns the list keeps track of

// ---- shared helpers -----------------------------------------------------------------------
// Both panes write in Arial 10.
HFONT Pane_Font(HFONT* font, HWND window) { return Browse_Pane_Font(font, window, "Arial", 10); }

// In UTF-8 the bytes after the first of a character have 10 as their top bits: 0xA9 is a
// continuation, while 0x41 and 0xC3 each start a character.
bool Is_Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t Utf8_Length(const char* text)
{
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++)
    n += Is_Continuation(*p) ? 0 : 1;
  return n;
}

// Bytes of the first `count` characters.
size_t Utf8_Head(const char* text, size_t count)
{
  size_t i = 0;
  for (size_t seen = 0; text[i] != 0; i++) {
    // Stops at the lead byte after the last wanted character, so its continuation bytes are taken
    // along and no character is cut. With a two-byte letter followed by "ab" and a count of 1, the
    // loop passes bytes 0 and 1 and stops at 2. A shorter text gives its whole length.
    if (!Is_Continuation(static_cast<unsigned char>(text[i])) && seen++ == count)
      break;
  }
  return i;
}

// The weight as a whole number, or false when it is not one an int holds (NaN, infinite).
bool Weight_Int(float weight, int* out)
{
  // The range is tested before the cast because converting a float that int can't hold is
  // undefined. 2147483648 is 2 to the power 31, one above the largest int. The cast drops the
  // fraction, so 70.9 becomes 70. On false *out is left untouched.
  if (!std::isfinite(weight) || weight >= 2147483648.0f || weight <= -2147483649.0f)
    return false;
  *out = static_cast<int>(weight);
  return true;
}

const char* Name_Text(Brin_Name* name)
{
  // Tested before the state, so that in anonymous mode a record without a name looks the same as
  // one with a name.
  if (Browse_Anonymous)
    return "-- anonymous --";
  const char* text = name->state != 0 ? Brin_Name_To_Str(name) : nullptr;
  return text != nullptr ? text : "-- no name --";
}

const char* Date_Text(Brin_Image* r)
{
  Brin_Date* dates[] = {&r->g1.study_date, &r->g1.series_date, &r->g1.image_date};
  Brin_Time* times[] = {&r->g1.study_time, &r->g1.series_time, &r->g1.image_time};
  // The first date that is set wins, in the order study, series, image, and it is written with the
  // time of the same level. If its conversion gives null, the placeholder is returned without
  // trying the later dates.
  for (int i = 0; i < 3; i++) {
    if (dates[i]->state == 0)
      continue;
    const char* text = Brin_Date_Time_To_Str(dates[i], times[i]);
    return text != nullptr ? text : "--/---/----";
  }
  return "--/---/----";
}

// "%d study" or "%d studies" and the like: the singular up to a count of one.
void Count_Text(char* out, size_t size, int32_t n, const char* one, const char* many)
{
  snprintf(out, size, "%d %s", static_cast<int>(n), n <= 1 ? one : many);
}

// ---- LIST pane objects --------------------------------------------------------------------
struct List_Pane {
  Box frame;
  Box list_box;
  Sliders slider;
  List selector;
  // Set at the end of Browse_Win_List_Adjust. The pane's handlers return early while it is 0,
  // because the widgets have no place or window yet.
  uint8_t ready = 0;
  HFONT font = nullptr;
  Browse_Band band;
  // Rows as Browse_Row_Of counts them, with the folder line as 0. List_Press stores the first and
  // List_Release the second.
  int32_t start_row = 0, end_row = 0;
};
List_Pane* List_Objects()
{
  // Made once and kept until the process ends: the widgets outlive every window they draw in.
  static List_Pane* pane = new List_Pane;
  return pane;
}

// The position in this table is the sort index handed to Browse_List_Build and Browse_List_Toggle,
// so reordering the labels would put them on the wrong sort orders.
const char* const Sort_Labels[4] = {"by File", "by Name", "by ID", "by Date"};

}  // namespace

// ---- row texts and icons ------------------------------------------------------------------
void Browse_List_File_Text(const char* name, const char* ext, char* out, size_t size)
{
  if (name == nullptr)
    name = "";
  if (ext == nullptr)
    ext = "";
  size_t chars = Utf8_Length(name);
  // A shortened name is 8 + 3 + 12 = 23 characters long, so up to that length shortening would
  // gain nothing. The extension isn't counted and is appended whole in both cases.
  if (chars <= 23) {
    snprintf(out, size, "%s%s", name, ext);
    return;
  }
  size_t head = Utf8_Head(name, 8);
  // The tail begins after all but the last 12 characters. A name of 30 characters keeps its first
  // 8, and its tail starts after the 18th. Counting characters rather than bytes keeps both cuts
  // off the middle of a UTF-8 sequence.
  const char* tail = name + Utf8_Head(name, chars - 12);
  snprintf(out, size, "%.*s...%s%s", static_cast<int>(head), name, tail, ext);
}

// *shifted_left is the number of pixels by which Draw_Row moves the icon to the left: 0 for dates
// and for image rows other than scouts, 1 otherwise. It is written even when the result is null.
const char* Browse_List_Kind_Icon(uint8_t type, const Brin_Image* r, int* shifted_left)
{
  static const struct {
    uint16_t modality;
    const char* icon;
  } Modality_Icons[] = {
      {BRIN_MODALITY('C', 'T'), "icon_file_ct.rgb"}, {BRIN_MODALITY('M', 'R'), "icon_file_mr.rgb"},
      {BRIN_MODALITY('N', 'M'), "icon_file_nm.rgb"}, {BRIN_MODALITY('P', 'T'), "icon_file_pt.rgb"},
      {BRIN_MODALITY('S', 'T'), "icon_file_st.rgb"}, {BRIN_MODALITY('C', 'R'), "icon_file_rg.rgb"},
      {BRIN_MODALITY('R', 'G'), "icon_file_rg.rgb"}, {BRIN_MODALITY('B', 'I'), "icon_file_ot.rgb"},
      {BRIN_MODALITY('C', 'D'), "icon_file_ot.rgb"}, {BRIN_MODALITY('D', 'D'), "icon_file_ot.rgb"},
      {BRIN_MODALITY('D', 'F'), "icon_file_ot.rgb"}, {BRIN_MODALITY('D', 'G'), "icon_file_ot.rgb"},
      {BRIN_MODALITY('L', 'S'), "icon_file_ot.rgb"}, {BRIN_MODALITY('T', 'G'), "icon_file_ot.rgb"},
  };
  // Searched from the top, so the format 0 row of a modality must stay behind its other rows, or
  // it would hide them. An OT image of format 123 gets the jpg icon, while one of format 125
  // matches no number and falls through to the ph icon.
  static const struct {
    uint16_t modality, format;
    const char* icon;
  } Format_Icons[] = {
      {BRIN_MODALITY('U', 'S'), 110, "icon_file_deff.rgb"}, {BRIN_MODALITY('U', 'S'), 111, "icon_file_dsr.rgb"},
      {BRIN_MODALITY('U', 'S'), 0, "icon_file_us.rgb"},     {BRIN_MODALITY('O', 'T'), 120, "icon_file_tiff.rgb"},
      {BRIN_MODALITY('O', 'T'), 121, "icon_file_tga.rgb"},  {BRIN_MODALITY('O', 'T'), 122, "icon_file_gif.rgb"},
      {BRIN_MODALITY('O', 'T'), 123, "icon_file_jpg.rgb"},  {BRIN_MODALITY('O', 'T'), 126, "icon_file_bmp.rgb"},
      {BRIN_MODALITY('O', 'T'), 0, "icon_file_ph.rgb"},
  };
  static const char* const Other = "icon_file_other.rgb";
  *shifted_left = 1;
  switch (type) {
    case BROWSE_NODE_FILE:
    case BROWSE_NODE_STUDY:
      for (const auto& m : Modality_Icons)
        if (r->modality == m.modality)
          return m.icon;
      // The first row of a modality whose format matches, else its row of format 0.
      for (const auto& f : Format_Icons)
        if (r->modality == f.modality && (f.format == 0 || f.format == r->format))
          return f.icon;
      return Other;
    case BROWSE_NODE_IMAGE:
      *shifted_left = 0;
      switch (r->scan_type) {
        case 1: return "icon_type_axial.rgb";
        case 2: return "icon_type_sagittal.rgb";
        case 4: return "icon_type_coronal.rgb";
        case 8: return "icon_type_oblique.rgb";
        // 16 marks a scout, alone or together with one of the values above: 17 is 16 + 1, 18 is 16
        // + 2, 20 is 16 + 4 and 24 is 16 + 8.
        case 16: case 17: case 18: case 20: case 24:
          *shifted_left = 1;
          return "icon_type_scout.rgb";
        default: return Other;
      }
    case BROWSE_NODE_NAME:
    case BROWSE_NODE_ID:
      // The icon would give away the patient's sex, so anonymous mode shows the neutral one.
      if (Browse_Anonymous)
        return Other;
      if (r->g3.patient_sex == 'M' || r->g3.patient_sex == 'm')
        return "icon_patient_male.rgb";
      if (r->g3.patient_sex == 'F' || r->g3.patient_sex == 'f')
        return "icon_patient_female.rgb";
      return Other;
    case BROWSE_NODE_DATE:
      *shifted_left = 0;
      return "icon_date.rgb";
    default:
      return nullptr;
  }
}

const char* Browse_List_Node_Texts(const Browse_Tree_Node* node, Browse_Row_Texts* texts, int* shifted_left)
{
  // On this way out neither texts nor *shifted_left has been written, so the caller must look at
  // the returned icon before using them. The texts are also left unfilled when the node's type has
  // no icon.
  if (node->entry == nullptr || node->entry->header == nullptr)
    return nullptr;
  Brin_Image* r = node->entry->header;
  const char* icon = Browse_List_Kind_Icon(node->type, r, shifted_left);
  if (icon != nullptr)
    Browse_List_Row_Texts(node->type, node->nb, r, texts);
  return icon;
}

int Browse_List_Row_Texts(uint8_t type, int32_t children, Brin_Image* r, Browse_Row_Texts* out)
{
  // Clearing everything first makes a missing value an empty string, which Draw_Row skips. It also
  // leaves the texts empty for a type the switch doesn't know.
  memset(out, 0, sizeof *out);
  for (COLORREF& c : out->column_colour)
    c = BLUE;
  // This size also bounds the writes to the columns, so main must not be made larger than the 512
  // bytes of a column.
  const size_t n = sizeof out->main;
  char(&c)[3][512] = out->column;
  switch (type) {
    case BROWSE_NODE_FILE:
      Browse_List_File_Text(r->name, r->ext, out->main, n);
      if (r->g3.patient_ID != nullptr)
        snprintf(c[0], n, "%s", r->g3.patient_ID);
      snprintf(c[1], n, "%s", Name_Text(&r->g3.patient_name));
      // The shift divides by 1024 and rounds down: 2560 bytes show as 2k, and a file below 1024
      // bytes shows as 0k.
      snprintf(c[2], n, "%-dk", static_cast<int>(r->file_size >> 10));
      return 1;
    case BROWSE_NODE_IMAGE: {
      // Both counts may reach 65535: their product does not fit an int.
      const long long frames = static_cast<long long>(r->z) * r->t;
      if (frames <= 1)
        snprintf(out->main, n, "1 image");
      else
        snprintf(out->main, n, "%lld images", frames);
      snprintf(c[0], n, "pos:%-.0f", static_cast<double>(r->g1.pos_d));
      snprintf(c[1], n, "dim:%dx%d", r->x, r->y);
      out->column_colour[0] = out->column_colour[1] = RED;
      return 1;
    }
    // Name rows and ID rows carry the same three facts: the field the rows are grouped by goes
    // into main and the other into the second column, with the study count between them.
    case BROWSE_NODE_NAME:
      snprintf(out->main, n, "%s", Name_Text(&r->g3.patient_name));
      Count_Text(c[0], n, children, "study", "studies");
      if (r->g3.patient_ID != nullptr)
        snprintf(c[1], n, "%s", r->g3.patient_ID);
      return 1;
    case BROWSE_NODE_ID:
      if (r->g3.patient_ID != nullptr)
        snprintf(out->main, n, "%s", r->g3.patient_ID);
      Count_Text(c[0], n, children, "study", "studies");
      snprintf(c[1], n, "%s", Name_Text(&r->g3.patient_name));
      return 1;
    case BROWSE_NODE_DATE:
      snprintf(out->main, n, "%s", Date_Text(r));
      Count_Text(c[0], n, children, "study", "studies");
      return 1;
    case BROWSE_NODE_STUDY:
      // The textual study ID goes before the number, which stands in only when the record holds no
      // ID.
      if (r->g1.study_ID != nullptr)
        snprintf(out->main, n, "study:%s serie:%d", r->g1.study_ID, static_cast<int>(r->g1.series_num));
      else
        snprintf(out->main, n, "study:%d serie:%d", static_cast<int>(r->g1.study_num),
                 static_cast<int>(r->g1.series_num));
      Count_Text(c[0], n, children, "image", "images");
      snprintf(c[1], n, "%s", Date_Text(r));
      return 1;
    default:
      return 0;
  }
}

// ---- list drawing -------------------------------------------------------------------------
namespace {

// Connector lines of the ancestor columns and the expander box of entry e at row y.
void Draw_Connectors(Box* list_box, const Browse_List_Entry& e, int32_t y, const uint8_t* last_child)
{
  const int32_t X = list_box->x;
  Draw_Context.colour = BLUE;
  // Handles the columns to the left of the entry's own, which belongs to Draw_Expander. A row of
  // level 3 looks at columns 0 and 1. A nonzero last_child[j] means that the ancestor in that
  // column had no later sibling, so its line must not run on downward.
  for (int j = 0; j < e.level - 1 && j < LEVELS; j++) {
    if (last_child[j] != 0)
      continue;
    MoveToEx(Draw_Context.dc, X + 2 * M + 7 + ROW * j, y, nullptr);
    // 21 is one more than ROW, so the pieces drawn for neighbouring rows meet without a gap.
    Draw_Line_To(X + 2 * M + 7 + ROW * j, y + 21, 0);
  }
}

void Draw_Expander(Box* list_box, const Browse_List_Entry& e, int32_t y)
{
  // A level 1 entry has its box at the left margin, and each further level moves it ROW to the
  // right.
  const int16_t c = static_cast<int16_t>(list_box->x + 2 * M + ROW * (e.level - 1));
  const uint8_t flags = e.node->flags;
  const uint8_t more_below = (flags & BROWSE_NODE_LAST) == 0 ? 1 : 0;
  const int16_t y0 = static_cast<int16_t>(y), y1 = static_cast<int16_t>(y + ROW);
  // The flags are tested in this order, so a leaf is drawn as a leaf whatever its other flags say.
  // A node with none of the three gets no box.
  if (flags & BROWSE_NODE_LEAF)
    Icon_Draw_Tree_Leaf(list_box, more_below, c, static_cast<int16_t>(c + ROW), y0, y1);
  else if (flags & BROWSE_NODE_EXPANDED)
    Icon_Draw_Tree_Expanded(list_box, more_below, c, static_cast<int16_t>(c + ROW), y0, y1);
  else if (flags & BROWSE_NODE_COLLAPSED)
    Icon_Draw_Tree_Collapsed(list_box, more_below, c, static_cast<int16_t>(c + ROW), y0, y1);
}

void Draw_Row(Box* list_box, HFONT font, const Browse_List_Entry& e, int32_t y)
{
  const Browse_Tree_Node* node = e.node;
  Browse_Row_Texts texts;
  int shifted = 0;
  const char* icon = Browse_List_Node_Texts(node, &texts, &shifted);
  if (icon == nullptr)
    return;
  const int32_t X = list_box->x;
  // The icon stands one ROW to the right of the entry's expander box, the copy mark 20 pixels
  // after the icon and the text 20 after that. For level 2 these are 40, 60 and 80 pixels from X +
  // 2 * M.
  const int32_t p = X + 2 * M + ROW * e.level;
  Icon_Draw_Image(list_box, static_cast<int16_t>(p - shifted), static_cast<int16_t>(y - 2), "Browse_List_Draw", icon);
  // State 2 draws the full copy mark and state 3 the partial one. Any other state draws none, but
  // the text keeps its place so that the names of one level stay aligned.
  const int state = Browse_Tree_Select_State(node);
  if (state == 2 || state == 3)
    Icon_Draw_Image(list_box, static_cast<int16_t>(p + 20), static_cast<int16_t>(y - 2), "Browse_List_Draw",
                    state == 2 ? "icon_copy_yes.rgb" : "icon_copy_part.rgb");
  SetBkMode(Draw_Context.dc, TRANSPARENT);
  Draw_Text_Color(e.selected ? BLUE : BLACK);
  Draw_Text(font, p + 40, y - 4, texts.main);
  // Measured from the left of the box and not from p, so the columns line up across rows of
  // different levels.
  static const int32_t Column_X[3] = {300, 400, 650};
  for (int k = 0; k < 3; k++) {
    if (texts.column[k][0] == 0)
      continue;
    Draw_Text_Color(texts.column_colour[k]);
    Draw_Text(font, X + Column_X[k], y - 4, texts.column[k]);
  }
}

}  // namespace

void Browse_List_Draw(Box* list_box, const char* path, Sliders* slider)
{
  if (path == nullptr)
    return;
  List_Pane* pane = List_Objects();
  HFONT font = Pane_Font(&pane->font, list_box->window);
  const int32_t X = list_box->x, Y = list_box->y, W = list_box->w, H = list_box->h;
  // The scroll offset in pixels. It is added to the height of each line, so a larger value lifts
  // the whole list.
  const float s = slider->value;
  Draw_Begin(list_box->window, nullptr);
  Draw_Clip_Rect(X, Y, W, H);
  const COLORREF box_colour = Draw_Color_Ref(list_box->colour);
  Draw_Context.colour = box_colour;
  Draw_Fill_Rect(X - 1, Y + H + 1, X + W + 1, Y - 1);

  // Heights grow upward here. At offset 0 the folder line stands at top, and entry i lies ROW * (i
  // + 1) below it. With s = 40, entry 1 stands at top + 40 - 40, exactly where the folder line
  // was.
  const int32_t top = Y + H - M - ROW;
  const int32_t y0 = static_cast<int32_t>(static_cast<float>(top) + s);
  Icon_Draw_Folder_Open(list_box, static_cast<int16_t>(X + 2 * M), static_cast<int16_t>(y0));
  Draw_Context.colour = box_colour;
  SetBkMode(Draw_Context.dc, TRANSPARENT);
  Draw_Text_Color(BLACK);
  Draw_Text(font, X + 2 * M + 30, y0, path);

  // Without a list the folder line is all there is to show. The clipping and the context still
  // have to be undone before leaving.
  if (Browse_List == nullptr) {
    Draw_Clip_Client();
    Draw_End();
    return;
  }
  // The entry standing at the height of top: s = 100 gives 100 / 20 - 1 = 4, and entry 4 lies at
  // top + 100 - 100. Truncation keeps an entry that is partly scrolled past it. At offset 0 the
  // result is -1, hence the lower limit.
  int32_t first = static_cast<int32_t>(s / ROW - 1);
  if (first < 0)
    first = 0;
  // An exclusive end: with s = 100 and a box 400 high it is 25, so entry 24 is the last one
  // considered.
  const int32_t last = static_cast<int32_t>((s + static_cast<float>(H)) / ROW);
  const int32_t end = Browse_List_Count < last ? Browse_List_Count : last;

  uint8_t last_child[LEVELS] = {0};
  // Starts at entry 0 even when the list is scrolled, because the connector columns of a visible
  // row depend on ancestors that may lie far above it. Starting at first would leave last_child
  // without their records.
  for (int32_t i = 0; i < end; i++) {
    const Browse_List_Entry& e = Browse_List[i];
    // A null node ends the list before its count is reached. The row loop below stops at the same
    // place.
    if (e.node == nullptr)
      break;
    const int32_t y = y0 - ROW * (i + 1);
    // The tree lines begin one row earlier than the icons and texts.
    const bool shown = i >= first - 1;
    if (shown)
      Draw_Connectors(list_box, e, y, last_child);
    // Rows deeper than the kept columns draw their boxes but leave no connector record.
    if (e.level >= 1 && e.level <= LEVELS)
      last_child[e.level - 1] = (e.node->flags & BROWSE_NODE_LAST) ? 1 : 0;
    if (shown)
      Draw_Expander(list_box, e, y);
  }
  // Icons and texts come in a second pass, after the tree lines of all shown rows.
  for (int32_t i = first; i < end; i++) {
    if (Browse_List[i].node == nullptr)
      break;
    Draw_Row(list_box, font, Browse_List[i], y0 - ROW * (i + 1));
  }
  Draw_Clip_Client();
  Draw_End();
}

// ---- LIST pane handlers -------------------------------------------------------------------
int16_t Browse_Sort_Index(void) { return List_Objects()->selector.selected; }

int Browse_Win_List_Adjust(HWND window, int16_t W, int16_t H)
{
  List_Pane* pane = List_Objects();
  Box& frame = pane->frame;
  // The frame leaves room for the sort selector and a gap of 2. From the frame's start at 1, its
  // height H - 2 * M - 4 - T, the gap and the selector's 2 * M + T add up to H - 1, which leaves
  // one pixel free at each end. The frame is placed first because the other widgets take their
  // position or colour from it.
  Browse_Pane_Frame_Place(&frame, window, static_cast<int16_t>(W - 2), static_cast<int16_t>(H - 2 * (M + 2) - T));

  Sliders& slider = pane->slider;
  // The slider starts hidden with an empty range. Browse_Win_List_Refresh hands it to
  // Browse_List_Build and watches for a change of style.
  slider.style = BROWSE_LIST_SLIDER_HIDDEN;
  slider.first_end = 0.0f;
  slider.last_end = 0.0f;
  // One step is the height of one row.
  slider.step = 20.0f;
  Browse_Pane_Slider_Place(&slider, frame);
  Tools_Color_Copy(&slider.colour, &frame.colour);
  slider.Init(window);

  List& selector = pane->selector;
  selector.x = frame.x;
  selector.y = static_cast<int16_t>(frame.y + frame.h + 2);
  selector.w = frame.w;
  selector.h = static_cast<int16_t>(2 * M + T);
  selector.style = 0;
  selector.item_height = 2;
  // The names are set only when the four items could be made, and the loop stops at the first one
  // that is null.
  if (selector.Set_Items(4, 0)) {
    for (int i = 0; i < 4 && selector.Item[i] != nullptr; i++)
      selector.Item[i]->Set_Name("%s", Sort_Labels[i]);
  }
  Tools_Color_Copy(&selector.colour, &frame.colour);
  selector.Init(window);

  Box& list_box = pane->list_box;
  Tools_Color_Copy(&list_box.colour, &frame.colour);
  Browse_Pane_Inner_Place(&list_box, window, W, static_cast<int16_t>(frame.h - 2 * B - 2));

  // Set last, since it opens the pane to the handlers, which use all the widgets placed above.
  pane->ready = 1;
  return 1;
}

void Browse_Win_List_Refresh(void)
{
  List_Pane* pane = List_Objects();
  if (!pane->ready)
    return;
  // Kept to see whether the build changed the slider's style. If it did, the frame is drawn anew,
  // which clears the pane, so the slider and the selector must follow it. The rows are then
  // missing until Browse_Win_List_Draw runs, which is why Browse_Win_List_Paint and List_Press
  // call it next.
  const uint32_t style = pane->slider.style;
  Browse_List_Build(&pane->list_box, &pane->slider, pane->selector.selected);
  if (pane->slider.style == style)
    return;
  Browse_Pane_Frame_Draw(&pane->frame);
  pane->slider.Draw();
  pane->selector.Draw();
}

void Browse_Win_List_Draw(void)
{
  const char* path = Tree_Pane_Path();
  if (List_Objects()->ready && path != nullptr)
    Browse_List_Draw(&List_Objects()->list_box, path, &List_Objects()->slider);
}

void Browse_Win_List_Paint(void)
{
  List_Pane* pane = List_Objects();
  if (!pane->ready)
    return;
  // The frame goes first because its face wipes out whatever was drawn in the pane before.
  Browse_Pane_Frame_Draw(&pane->frame);
  pane->slider.Draw();
  pane->selector.Draw();
  if (Tree_Pane_Path() == nullptr)
    return;
  // Clicks and keys given while the folder was read were meant for the list shown before; they
  // go before the new list is drawn, so that none given on the new one is lost.
  if (Browse_File_Read_Dir())
    Win_Drop_Queued_Input();
  // The list must be rebuilt before it is drawn, since the folder read above may have changed what
  // it is built from.
  Browse_Win_List_Refresh();
  Browse_Win_List_Draw();
}

void Browse_Win_List_Wheel(int32_t steps)
{
  List_Pane* pane = List_Objects();
  if (!pane->ready)
    return;
  Browse_Slider_Wheel(&pane->slider, steps);
  Browse_Win_List_Draw();
}

namespace {

void List_Cursor(List_Pane* pane, int32_t* x, int32_t* y) { Browse_Mouse_Pos(pane->frame.window, x, y); }
int32_t Row_Of(List_Pane* pane, int32_t y) { return Browse_Row_Of(pane->frame, pane->slider.value, y); }
// Columns are ROW wide, and column 0 begins 2 * M + 5 to the right of the frame's edge. Integer
// division truncates toward zero, so a point up to 19 pixels left of that also counts as column 0.
int32_t Column_Of(List_Pane* pane, int32_t x) { return (x - 2 * M - pane->frame.x - 5) / ROW; }

}  // namespace

void Browse_Win_List_Hover(void)
{
  List_Pane* pane = List_Objects();
  if (!pane->ready)
    return;
  const int held = Tools_Mouse_Down(1);
  // held serves both as the event and as the condition. While the slider is being dragged, neither
  // the selector nor the band sees the mouse.
  if (Browse_Slider_Take(&pane->slider, held, held)) {
    Browse_Win_List_Draw();
    return;
  }
  pane->selector.Select(held);
  // Active from a press in List_Press that toggled nothing until List_Release, so moving the mouse
  // at other times draws no band.
  if (pane->band.active)
    Browse_Band_Follow(&pane->band, pane->frame);
}

namespace {

int List_Press(List_Pane* pane)
{
  if (Browse_Slider_Take(&pane->slider, TOOLS_EVENT_DOWN, 1))
    Browse_Win_List_Draw();
  if (pane->selector.Select(TOOLS_EVENT_DOWN) != 0) {
    const int16_t index = pane->selector.Read();
    if (index >= 0) {
      // The new index must be stored before the refresh, which builds the list in the order it
      // names. A negative index from Read changes nothing.
      pane->selector.selected = index;
      pane->selector.Adjust();
      Browse_Win_List_Refresh();
      Browse_Win_List_Draw();
    }
  }
  const char* path = Tree_Pane_Path();
  // A press outside the rows, or without a folder, ends here and starts no band.
  if (pane->list_box.Select(TOOLS_EVENT_DOWN) == 0 || path == nullptr)
    return 1;
  int32_t x = 0, y = 0;
  List_Cursor(pane, &x, &y);
  const int32_t row = Row_Of(pane, y);
  HWND main_window = Main_Hwnd;
  Tools_Cursor_Wait(main_window);
  // A nonzero result means that the press was used up by the row. Clearing the band then makes the
  // coming release return early instead of selecting a range.
  const int toggled = Browse_List_Toggle(&pane->list_box, row, Column_Of(pane, x), path, &pane->slider,
                                         pane->selector.selected);
  Tools_Cursor_Normal(main_window);
  if (toggled) {
    pane->band.active = 0;
    return 1;
  }
  // The row is kept rather than worked out again at release, so scrolling during the drag doesn't
  // move the start of the range.
  pane->start_row = row;
  Browse_Band_Start(&pane->band, x, y);
  return 1;
}

int List_Release(List_Pane* pane)
{
  int32_t x = 0, y = 0;
  List_Cursor(pane, &x, &y);
  if (!pane->band.active)
    return 1;
  // The band is ended before anything else, so each later way out leaves it inactive. Drawing its
  // last outline once more erases it, and zeroing last records that nothing is left on the screen.
  pane->band.active = 0;
  Draw_Begin(pane->frame.window, nullptr);
  Browse_Band_Outline(pane->band.last);
  Draw_End();
  memset(pane->band.last, 0, sizeof pane->band.last);
  // The down event is used here to ask whether the cursor is over the rows. A release elsewhere
  // drops the band and leaves the selection as it was.
  if (pane->list_box.Select(TOOLS_EVENT_DOWN) == 0)
    return 1;
  pane->end_row = Row_Of(pane, y);
  HWND main_window = Main_Hwnd;
  Tools_Cursor_Wait(main_window);
  // The rows are passed in the order of the drag, so after an upward drag the first is the larger
  // one.
  Browse_List_Select_Range(pane->start_row, pane->end_row);
  Browse_Win_List_Draw();
  Tools_Cursor_Normal(main_window);
  // 2 tells the caller that a range was applied. The other ways through List_Press and
  // List_Release return 1.
  return 2;
}

}  // namespace

int Browse_Win_List_Button(int pressed)
{
  List_Pane* pane = List_Objects();
  if (!pane->ready)
    return 1;
  return pressed ? List_Press(pane) : List_Release(pane);
}

// ---- INFO pane ----------------------------------------------------------------------------
namespace {

struct Info_Pane {
  Box frame;
  Box text_box;
  Sliders slider;
  // Set at the end of Browse_Win_Info_Adjust. Until then the pane's handlers draw nothing.
  uint8_t ready = 0;
  HFONT font = nullptr;
};
Info_Pane* Info_Objects()
{
  // Made once and kept until the process ends: the widgets outlive every window they draw in.
  static Info_Pane* pane = new Info_Pane;
  return pane;
}

constexpr uint32_t INFO_SLIDER_HIDDEN = 0xC000027u;
constexpr uint32_t INFO_SLIDER_SHOWN = 0xC000004u;
constexpr float INFO_TEXT_HEIGHT = 1512.0f;  // what the slider scrolls over
constexpr int32_t INFO_FIRST_END = 756;
constexpr int32_t LINE = 14;
constexpr int32_t HEADER_GAP = 18;

// Collects the lines; a line whose value is missing keeps its label.
class Info_Writer {
 public:
  Info_Writer(Browse_Info_Line* lines, int capacity) : lines_(lines), capacity_(capacity) {}
  // A line with a header has no label, and the drawing tells the two kinds apart by that.
  void Header(const char* text) { Add(text, nullptr); }
  // A label with no value yet; the value is written with Value.
  void Label(const char* label) { Add(nullptr, label); }
  // In the format attribute the hidden this argument counts as 1, so the format string is 2 and
  // the first value 3.
  [[gnu::format(printf, 2, 3)]] void Value(const char* format, ...)
  {
    // Writes into the line added last. Before the first line, or once the lines have run out, the
    // value is dropped.
    if (count_ == 0 || count_ > capacity_)
      return;
    va_list args;
    va_start(args, format);
    vsnprintf(lines_[count_ - 1].value, sizeof lines_[count_ - 1].value, format, args);
    va_end(args);
  }
  void Text(const char* label, const char* value)
  {
    Label(label);
    if (value != nullptr)
      Value("%s", value);
  }
  // Applies to the lines added after the call, so it must come before the labels it is meant for.
  void Value_X(int16_t x) { value_x_ = x; }
  int Count() const { return count_ < capacity_ ? count_ : capacity_; }

 private:
  void Add(const char* header, const char* label)
  {
    count_++;
    if (count_ > capacity_)
      return;
    Browse_Info_Line& l = lines_[count_ - 1];
    // Header and label are kept as pointers, so they must outlive the lines. The sections below
    // pass string literals. Values are copied into the line.
    l.header = header;
    l.label = label;
    l.value[0] = 0;
    l.value_x = value_x_;
  }
  Browse_Info_Line* lines_;
  int capacity_;
  int count_ = 0;
  int16_t value_x_ = 60;
};

void File_Info(Info_Writer& w, Brin_Image* r)
{
  w.Header("------------- File Info -----------");
  w.Value_X(60);
  w.Text("path:", r->path);
  w.Label("name:");
  w.Value("%s%s", r->name != nullptr ? r->name : "****", r->ext != nullptr ? r->ext : "");
  w.Text("format:", Brin_Image_Format_Name(r->format));
  w.Label("size:");
  w.Value("%d Kb", static_cast<int>(r->file_size >> 10));
}

// A physician's or radiologist's name: "---" when hidden, nothing when the record has none.
void Person(Info_Writer& w, const char* label, Brin_Name* name)
{
  // The label is written before the tests, so the line keeps its place when there is no name.
  w.Label(label);
  if (name->state == 0)
    return;
  const char* text = Browse_Anonymous ? "---" : Brin_Name_To_Str(name);
  if (text != nullptr)
    w.Value("%s", text);
}

void Patient_Info(Info_Writer& w, Brin_Image* r)
{
  Brin_Image_G3& g3 = r->g3;
  w.Header("------------- Patient Info -----------");
  w.Value_X(120);
  // A null value makes Text write the label alone.
  w.Text("name:", Browse_Anonymous ? "anonymous"
                  : g3.patient_name.state != 0 ? Brin_Name_To_Str(&g3.patient_name) : nullptr);
  w.Text("ID:", g3.patient_ID);
  w.Label("sex:");
  // A sex of 0 prints as the string's end, which leaves the value empty.
  w.Value("%c", Browse_Anonymous ? 'x' : static_cast<char>(g3.patient_sex));
  w.Label("age:");
  // The first unit that isn't 0 is shown, from days to months to years. A record with 0 days, 18
  // months and 1 year reads "18 months".
  if (Browse_Anonymous)
    w.Value("---");
  else if (g3.age_days != 0)
    w.Value("%d days", g3.age_days);
  else if (g3.age_months != 0)
    w.Value("%d months", g3.age_months);
  else if (g3.age_years != 0)
    w.Value("%d years", g3.age_years);
  else
    w.Value("?");
  w.Label("weight:");
  int weight = 0;
  if (Weight_Int(g3.patient_weight, &weight))
    w.Value("%d", weight);
  w.Label("hospital:");
  if (g3.hospital_name != nullptr)
    w.Value("%s", Browse_Anonymous ? "---" : g3.hospital_name);
  Person(w, "physician:", &g3.physician);
  Person(w, "radiologist:", &g3.radiologist);
}

// One length of a position or spacing vector in a column of 8. A component the header did not
// give holds the "not set" marker, whose 22 digits would run out of the pane: it shows "?" as
// the other unknown values of the pane do.
struct Measure {
  // The result of Of points into this buffer, and the next call on the same object overwrites it.
  // One printed line with three lengths therefore needs three Measure objects.
  char text[48];
  const char* Of(float v, int decimals)
  {
    if (v == 1.0e21f)
      snprintf(text, sizeof text, "%-8s", "?");
    else
      snprintf(text, sizeof text, "%-8.*f", decimals, static_cast<double>(v));
    return text;
  }
};

// The position of the first pixel of the first frame. Frames with positions of their own (the
// per-frame groups of a multi-frame data set, which has no position of the whole) hold them in
// org_vect, and the record's origin is then only what a top-level position adds to them: shown
// alone it would put every such image at 0, 0, 0.
const Vect4& First_Position(const Brin_Image_G1& g1)
{
  return g1.org_vect != nullptr && g1.org_vect_len > 0 ? g1.org_vect[0] : g1.org;
}

void Image_Info(Info_Writer& w, Brin_Image* r)
{
  const Brin_Image_G1& g1 = r->g1;
  const Brin_Image_G2& g2 = r->g2;
  w.Header("------------- Image Info -----------");
  w.Text("manuf.:", r->g4.manufacturer);
  w.Text("model:", r->g4.model);
  w.Text("modality:", Modality_To_Str(r->modality));
  w.Text("image type:", Image_Type_To_Str(static_cast<uint8_t>(r->scan_type)));
  w.Label("dim:");
  w.Value("%dx%d", r->x, r->y);
  w.Label("pixel:");
  // The number of planes is mentioned only when there is more than one.
  if (g2.pix_plane > 1)
    w.Value("size:%d planes of %d bits  stored:%d bits", g2.pix_plane, g2.pix_size, g2.pix_store);
  else
    w.Value("size:%d bits  stored:%d bits", g2.pix_size, g2.pix_store);
  w.Label("pixel:");
  w.Value("sign:%d  swap:%d  fill:%d", g2.pix_sign, g2.pix_swap, static_cast<int>(g2.pix_fill));
  w.Label("study:");
  if (g1.study_ID != nullptr)
    w.Value("%s", g1.study_ID);
  else if (g1.study_num != 0)
    w.Value("%d", static_cast<int>(g1.study_num));
  // A number of 0 counts as not given and leaves the label without a value.
  const struct {
    const char* label;
    uint32_t number;
  } Numbers[] = {{"serie:", g1.series_num}, {"image:", g1.image_num}};
  for (const auto& n : Numbers) {
    w.Label(n.label);
    if (n.number != 0)
      w.Value("%d", static_cast<int>(n.number));
  }
  Measure x, y, z;
  w.Label("pos:");
  const Vect4& first = First_Position(g1);
  // Left-aligned in 8 places, 12.5 becomes "12.50" and three spaces, which keeps the three
  // components in columns.
  w.Value("%s %s %s mm", x.Of(first.x, 2), y.Of(first.y, 2), z.Of(first.z, 2));
  w.Label("pixel dim:");
  w.Value("%s %s %s mm", x.Of(g1.inc.x, 3), y.Of(g1.inc.y, 3), z.Of(g1.inc.z, 3));
  w.Label("thickness:");
  // z can be used again because Value has already copied the text of the line before.
  w.Value("%s mm", z.Of(g1.thick.z, 2));
  w.Label("min / max:");
  w.Value("%d / %d", static_cast<int>(g2.pix_min), static_cast<int>(g2.pix_max));
}

void Acquisition_Info(Info_Writer& w, Brin_Image* r)
{
  w.Header("------------- Acquisition Info -----------");
  // The scanner is named by the station name the header gives.
  w.Text("scanner:", r->g4.station);
}

void Info_Slider_Style(Info_Pane* pane, uint32_t style)
{
  // The style is stored before Init so that the slider is set up with it, and the drawing comes
  // after both.
  pane->slider.style = style;
  pane->slider.Init(pane->frame.window);
  // A hidden slider draws only its outline: the scroll bar shown for the last image would stay
  // on the screen beside an empty text box.
  if (style & TOOLS_HIDDEN)
    pane->slider.Clear();
  pane->slider.Draw();
}

}  // namespace

int Browse_Info_Lines(Brin_Image* r, Browse_Info_Line* lines, int capacity)
{
  // The order of these calls is the order on the screen. Each label is added whether or not its
  // value is known, so the four sections take 5 + 9 + 15 + 2 = 31 lines for any image.
  Info_Writer w(lines, capacity);
  File_Info(w, r);
  Patient_Info(w, r);
  Image_Info(w, r);
  Acquisition_Info(w, r);
  return w.Count();
}

int Browse_Win_Info_Adjust(HWND window, int16_t W, int16_t H)
{
  Info_Pane* pane = Info_Objects();
  Box& frame = pane->frame;
  // Set before the frame is placed, because its Init runs there. The slider and the text box copy
  // this colour afterwards.
  frame.colour = Tools_Color{180, 180, 190, 0};
  Browse_Pane_Frame_Place(&frame, window, static_cast<int16_t>(W - 2), static_cast<int16_t>(H - 2));

  Sliders& slider = pane->slider;
  Browse_Pane_Slider_Place(&slider, frame);
  // A pane as tall as the text or taller has nothing to scroll, but the descending range keeps
  // its first end above the last so that the slider's arithmetic stays defined.
  const int32_t first_end = INFO_FIRST_END - frame.h;
  // A frame 500 high gives 756 - 500 = 256. One of 756 or more would give 0 or less and gets 1
  // instead.
  slider.first_end = static_cast<float>(first_end > 0 ? first_end : 1);
  slider.last_end = 0.0f;
  // Hidden until Browse_Win_Info_Draw finds a selected image.
  slider.style = INFO_SLIDER_HIDDEN;
  slider.Set_Thumb(static_cast<float>(frame.h - 2 * M), INFO_TEXT_HEIGHT);
  slider.step = static_cast<float>(LINE);
  Tools_Color_Copy(&slider.colour, &frame.colour);
  slider.Init(window);

  Box& text = pane->text_box;
  Tools_Color_Copy(&text.colour, &frame.colour);
  Browse_Pane_Inner_Place(&text, window, W, static_cast<int16_t>(H - 2 * B - 5));

  pane->ready = 1;
  return 1;
}

void Browse_Win_Info_Draw(void)
{
  // The other panes call this after a new folder or selection, possibly before the first layout.
  Info_Pane* pane = Info_Objects();
  if (!pane->ready)
    return;
  Box& box = pane->text_box;
  const int32_t X = box.x, Y = box.y, W = box.w, H = box.h;
  HFONT font = Pane_Font(&pane->font, box.window);
  Draw_Begin(box.window, nullptr);
  Draw_Clip_Rect(X, Y, W, H);
  Brin_Image* r = Browse_List_Selected_Image();
  Draw_Context.colour = Draw_Color_Ref(box.colour);
  // The old text is wiped before the test for an image, so the pane is empty when nothing is
  // selected.
  Draw_Fill_Rect(X - 1, Y - 1, X + W + 1, Y + H + 1);
  if (r == nullptr) {
    Draw_Clip_Client();
    Draw_End();
    // The context is closed before the slider is redrawn, here and at the end of the function.
    Info_Slider_Style(pane, INFO_SLIDER_HIDDEN);
    return;
  }
  // Shared by all calls and filled anew in each, so the contents mean nothing between two drawings
  // and two threads must not draw at once.
  static Browse_Info_Line lines[64];
  const int count = Browse_Info_Lines(r, lines, 64);
  const int32_t x0 = X + M;
  // The height of the first line. As in the list, heights grow upward, and the slider's value
  // lifts the text.
  int32_t y = static_cast<int32_t>(static_cast<float>(Y + H - M - LINE) + pane->slider.value);
  SetBkMode(Draw_Context.dc, TRANSPARENT);
  for (int i = 0; i < count; i++) {
    const Browse_Info_Line& l = lines[i];
    // The first line needs no step down. For 31 lines the rest is 3 headers at 18 and 27 lines at
    // 14, 432 in all.
    if (i > 0)
      y -= l.header != nullptr ? HEADER_GAP : LINE;
    if (l.header != nullptr) {
      Draw_Text_Color(RED);
      Draw_Text(font, x0, y, l.header);
      continue;
    }
    Draw_Text_Color(BLUE);
    Draw_Text(font, x0, y, l.label);
    // An empty value marks one the record doesn't give: the label stands alone.
    if (l.value[0] != 0) {
      Draw_Text_Color(BLACK);
      Draw_Text(font, x0 + l.value_x, y, l.value);
    }
  }
  Draw_Clip_Client();
  Draw_End();
  // The slider is set up again only while its style has TOOLS_INACTIVE, as after a drawing without
  // an image.
  if (pane->slider.style & TOOLS_INACTIVE)
    Info_Slider_Style(pane, INFO_SLIDER_SHOWN);
}

void Browse_Win_Info_Paint(void)
{
  Info_Pane* pane = Info_Objects();
  if (!pane->ready)
    return;
  // The frame clears the pane, so the slider and the text have to be drawn after it.
  Browse_Pane_Frame_Draw(&pane->frame);
  pane->slider.Draw();
  if (Tree_Pane_Path() != nullptr)
    Browse_Win_Info_Draw();
}

void Browse_Win_Info_Wheel(int32_t steps)
{
  Info_Pane* pane = Info_Objects();
  if (!pane->ready)
    return;
  Browse_Slider_Wheel(&pane->slider, steps);
  Browse_Win_Info_Draw();
}

void Browse_Win_Info_Hover(void)
{
  Info_Pane* pane = Info_Objects();
  if (!pane->ready)
    return;
  const int held = Tools_Mouse_Down(1);
  if (Browse_Slider_Take(&pane->slider, held, held))
    Browse_Win_Info_Draw();
}

int Browse_Win_Info_Button(int pressed)
{
  Info_Pane* pane = Info_Objects();
  // The tests run from left to right, so the slider sees neither a release nor a press that comes
  // before the first layout.
  if (pane->ready && pressed && Browse_Slider_Take(&pane->slider, TOOLS_EVENT_DOWN, 1))
    Browse_Win_Info_Draw();
  return 1;
}

// The pointer stays valid until the process ends, but the slider has no place or range before
// Browse_Win_Info_Adjust has run.
Sliders* Browse_Info_Slider(void) { return &Info_Objects()->slider; }
