// The script list pane and the content viewer of the script mode.
#include "browse_win_script.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "browse_file.h"
#include "browser_tree.h"
#include "draw.h"
#include "icon.h"
#include "tools_tree_icons.h"
#include "utility_input.h"
#include "utility_message.h"
#include "utility_string.h"

Directory_Entry* Browse_Script_List = nullptr;
int32_t Browse_Script_Count = 0;

namespace {

constexpr int16_t B = Tools_Border;
constexpr int16_t M = Tools_Margin;
constexpr int32_t ROW = 20;
constexpr COLORREF BLACK = 0x000000;
constexpr COLORREF BLUE = 0xFF0000;
constexpr COLORREF RED = 0x0000FF;
const char* const Source_Name = ".\\browse_win_content";

HFONT Script_Font = nullptr;   // Arial 10, made on the first list drawing
HFONT Content_Font = nullptr;  // Courier 8, made on the first viewer drawing
unsigned char Content_Buffer[BROWSE_CONTENT_HEAD];

bool Is_Hidden(const Directory_Entry& e) { return (e.flags & DIRECTORY_ENTRY_HIDDEN) != 0; }
bool Is_Selected(const Directory_Entry& e) { return (e.flags & BROWSE_SCRIPT_SELECTED) != 0; }

// Exactly ".scp" (a capital extension is some other file) draws the script icon.
const char* Script_Icon(const char* name)
{
  char extension[UTIL_PATH_SIZE];
  Util_Split_Path(name, nullptr, nullptr, extension);
  return strcmp(extension, ".scp") == 0 ? "icon_file_scp.rgb" : "icon_file_other.rgb";
}

void Draw_Script_Row(Box* list_box, const Directory_Entry& e, bool more_below, int32_t y)
{
  const int16_t c = static_cast<int16_t>(list_box->x + 2 * M);
  const int16_t y0 = static_cast<int16_t>(y), y1 = static_cast<int16_t>(y + ROW);
  if (Is_Hidden(e))
    Icon_Draw_Tree_Unreadable(list_box, 0, c, static_cast<int16_t>(c + ROW), y0, y1);
  else
    Icon_Draw_Tree_Leaf(list_box, more_below ? 1 : 0, c, static_cast<int16_t>(c + ROW), y0, y1);
  if (e.Name == nullptr)
    return;
  Icon_Draw_Image(list_box, static_cast<int16_t>(c + 19), static_cast<int16_t>(y - 2), "Browse_Script_Draw",
                  Script_Icon(e.Name));
  SetBkMode(Draw_Context.dc, TRANSPARENT);
  Draw_Text_Color(Is_Selected(e) ? BLUE : Is_Hidden(e) ? RED : BLACK);
  Draw_Text(Script_Font, c + 50, y - 4, e.Name);
}

}  // namespace

Browse_Script_Pane* Browse_Script_Objects(void)
{
  // Made once and kept until the process ends: the widgets outlive every window they draw in.
  static Browse_Script_Pane* pane = new Browse_Script_Pane;
  return pane;
}

Browse_Content_Pane* Browse_Content_Objects(void)
{
  static Browse_Content_Pane* pane = new Browse_Content_Pane;
  return pane;
}

Directory_Entry* Browse_Script_Selected(void)
{
  if (Browse_Script_List == nullptr)
    return nullptr;
  for (int32_t i = 0; i < Browse_Script_Count; i++)
    if (Is_Selected(Browse_Script_List[i]))
      return &Browse_Script_List[i];
  return nullptr;
}

// ---- script list pane ---------------------------------------------------------------------
void Browse_Script_Draw(Box* list_box, const char* path, Sliders* slider)
{
  if (path == nullptr)
    return;
  Browse_Pane_Font(&Script_Font, list_box->window, "Arial", 10);
  const int32_t X = list_box->x, Y = list_box->y, W = list_box->w, H = list_box->h;
  const float s = slider->value;
  Draw_Begin(list_box->window, nullptr);
  Draw_Clip_Rect(X, Y, W, H);
  Draw_Context.colour = Draw_Color_Ref(list_box->colour);
  Draw_Fill_Rect(X - 1, Y + H + 1, X + W + 1, Y - 1);

  const int32_t y0 = static_cast<int32_t>(static_cast<float>(Y + H - M - ROW) + s);
  Icon_Draw_Folder_Open(list_box, static_cast<int16_t>(X + 2 * M), static_cast<int16_t>(y0));
  SetBkMode(Draw_Context.dc, TRANSPARENT);
  Draw_Text_Color(BLACK);
  Draw_Text(Script_Font, X + 2 * M + 30, y0, path);

  int32_t first = static_cast<int32_t>(s / ROW - 1);
  if (first < 0)
    first = 0;
  const int32_t last = static_cast<int32_t>((s + static_cast<float>(H)) / ROW);
  const int32_t end = Browse_Script_Count < last ? Browse_Script_Count : last;
  for (int32_t i = first; Browse_Script_List != nullptr && i < end; i++)
    Draw_Script_Row(list_box, Browse_Script_List[i], i < Browse_Script_Count - 1, y0 - ROW * (i + 1));
  Draw_Clip_Client();
  Draw_End();
}

void Browse_Win_Script_Draw(void)
{
  Browse_Script_Pane* pane = Browse_Script_Objects();
  if (pane->ready)
    Browse_Script_Draw(&pane->list_box, Tree_Pane_Path(), &pane->slider);
}

void Browse_Win_Script_Hover(void)
{
  Browse_Script_Pane* pane = Browse_Script_Objects();
  if (!pane->ready)
    return;
  const int held = Tools_Mouse_Down(1);
  if (Browse_Slider_Take(&pane->slider, held, held)) {
    Browse_Win_Script_Draw();
    return;
  }
  if (pane->band.active)
    Browse_Band_Follow(&pane->band, pane->frame);
}

// ---- content viewer -----------------------------------------------------------------------
int Browse_Content_Is_Text(const unsigned char* head, size_t n, int32_t* lines)
{
  *lines = 0;
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = head[i];
    if (c == '\n')
      ++*lines;
    else if (c == '\r') {
      // A script written with CR LF ends reads as its LF twin, as the text mode it was made
      // for gave it; a lone CR is no text.
      const bool line_end = i + 1 < n ? head[i + 1] == '\n' : n == BROWSE_CONTENT_HEAD;
      if (!line_end)
        return 0;
    } else if (c != '\t' && (c < 32 || c > 126))
      return 0;
  }
  return 1;
}

void Browse_Content_Expand(const char* text, char* out)
{
  size_t n = 0;
  for (const char* p = text; *p != '\0' && n < BROWSE_CONTENT_LINE; p++) {
    if (*p == '\r' || *p == '\n')
      continue;
    if (*p != '\t') {
      out[n++] = *p;
      continue;
    }
    do
      out[n++] = ' ';
    while (n % 8 != 0 && n < BROWSE_CONTENT_LINE);
  }
  out[n] = '\0';
}

void Browse_Win_Content_Line(HFONT font, const char* text, int32_t x, int32_t y)
{
  if (text == nullptr || text[0] == '\0')
    return;
  char line[BROWSE_CONTENT_LINE + 1];
  Browse_Content_Expand(text, line);
  char* star = strchr(line, '*');
  SetBkMode(Draw_Context.dc, TRANSPARENT);
  if (star == nullptr) {
    Draw_Text_Color(BLACK);
    Draw_Text(font, x, y, line);
    return;
  }
  *star = '\0';
  Draw_Text_Color(BLACK);
  Draw_Text(font, x, y, line);
  const int32_t width = Draw_Text_Width(font, line);
  *star = '*';
  Draw_Text_Color(BLUE);
  Draw_Text(font, x + width, y, star);
}

namespace {

// Hides the viewer's slider: nothing to scroll.
void Content_Slider_Hide(Browse_Content_Pane* pane)
{
  pane->slider.style = BROWSE_LIST_SLIDER_HIDDEN;
  pane->slider.Init(pane->slider.window);
  pane->slider.Draw();
}

// Opens the script for reading without blocking on a FIFO: NULL when it cannot be opened (said
// at the error log, naming the line of the caller) or is not a regular file (said nowhere: it is
// just not text).
FILE* Content_Open(const char* path, int line)
{
  uint64_t size = 0;
  const int fd = Util_Open_Regular(path, &size);
  if (fd >= 0) {
    FILE* stream = fdopen(fd, "r");
    if (stream != nullptr)
      return stream;
    close(fd);
  } else if (errno == EINVAL || errno == EISDIR) {
    return nullptr;  // not a regular file
  }
  const int error_number = errno;
  Util_Message(Main_Hwnd, MSG_ERRLOG, "file:%s line:%d", Source_Name, line);
  Util_Message(Main_Hwnd, MSG_ERRLOG, "Unable to open (%s)", path);
  errno = error_number;
  Util_Message(Main_Hwnd, MSG_ERRLOG, "%s", Util_Errno_Text(0));
  return nullptr;
}

// The text's lines and the viewer's height decide whether the slider shows, and its range. The
// slider is laid out again whenever its range or its style is not the text's: a range alone
// would keep the slider hidden for a text as high as the one the layout assumed, or for the
// same text shown again after no script was.
void Content_Slider_Size(Browse_Content_Pane* pane, int32_t lines, int32_t line_height)
{
  Sliders& slider = pane->slider;
  const int32_t frame_h = pane->frame.h;
  const int64_t total = int64_t(lines + 1) * line_height;
  const float extent = float(total - frame_h);
  const uint32_t style = extent < 0 ? BROWSE_LIST_SLIDER_HIDDEN : BROWSE_LIST_SLIDER_SHOWN;
  if (total > 0 && (float(frame_h) + slider.first_end != float(total) || slider.style != style)) {
    slider.first_end = extent;
    slider.style = style;
    if (style == BROWSE_LIST_SLIDER_SHOWN)
      slider.thumb_half = static_cast<int16_t>((int64_t(frame_h - 2 * B) * slider.h) / (2 * total));
    slider.step = float(line_height);
    slider.Init(slider.window);
  }
  slider.Draw();
}

// One line of a text stream, as a text-mode read gives it: a CR LF end reads as LF. At most
// `limit` characters; a longer line is continued by the next read. False at the end.
bool Content_Read_Line(FILE* stream, char* out, size_t limit)
{
  size_t n = 0;
  while (n < limit) {
    int c = getc(stream);
    if (c == EOF)
      break;
    if (c == '\r') {
      const int next = getc(stream);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        ungetc(next, stream);
    }
    out[n++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  out[n] = '\0';
  return n > 0;
}

void Content_Draw_Lines(Browse_Content_Pane* pane, FILE* stream, int32_t lines, int32_t line_height)
{
  const Box& box = pane->text_box;
  const int32_t X = box.x, Y = box.y, W = box.w, H = box.h;
  const int32_t x = X + M;
  int32_t y = static_cast<int32_t>(pane->slider.value) - line_height + Y + H;
  char line[BROWSE_CONTENT_LINE + 1];
  Draw_Begin(box.window, nullptr);
  Draw_Clip_Rect(X, Y, W, H);
  for (int32_t i = 0; i < lines && y >= Y; i++) {
    if (!Content_Read_Line(stream, line, BROWSE_CONTENT_LINE))
      break;
    if (y < Y + H)
      Browse_Win_Content_Line(Content_Font, line, x, y);
    y -= line_height;
  }
  Draw_Clip_Client();
  Draw_End();
}

}  // namespace

void Browse_Win_Content_Draw(void)
{
  Browse_Content_Pane* pane = Browse_Content_Objects();
  if (!pane->ready)
    return;
  Browse_Pane_Font(&Content_Font, pane->text_box.window, "Courier", 8);
  Draw_Begin(pane->text_box.window, nullptr);
  const int32_t line_height = Draw_Text_Height(Content_Font);
  Draw_End();
  Browse_Pane_Frame_Draw(&pane->frame);

  const Directory_Entry* script = Browse_Script_Selected();
  FILE* stream = script != nullptr && script->File != nullptr ? Content_Open(script->File, 246) : nullptr;
  if (stream == nullptr) {
    Content_Slider_Hide(pane);
    return;
  }
  const size_t n = fread(Content_Buffer, 1, sizeof Content_Buffer, stream);
  fclose(stream);
  int32_t lines = 0;
  if (!Browse_Content_Is_Text(Content_Buffer, n, &lines)) {
    Content_Slider_Hide(pane);
    return;
  }
  Content_Slider_Size(pane, lines, line_height);

  stream = Content_Open(script->File, 307);
  if (stream == nullptr)
    return;
  Content_Draw_Lines(pane, stream, lines, line_height);
  fclose(stream);
}

void Browse_Win_Content_Hover(void)
{
  Browse_Content_Pane* pane = Browse_Content_Objects();
  if (!pane->ready)
    return;
  const int held = Tools_Mouse_Down(1);
  if (pane->slider.Select(held) == 0 || held == 0)
    return;
  pane->slider.value = pane->slider.Read();
  Browse_Win_Content_Draw();
}

void Browse_Script_Reset(void)
{
  Directory_List_Free(Browse_Script_List);
  Browse_Script_List = nullptr;
  Browse_Script_Count = 0;
  Browse_Script_Objects()->ready = 0;
  Browse_Script_Objects()->band = Browse_Band{};
  Browse_Content_Objects()->ready = 0;
}
