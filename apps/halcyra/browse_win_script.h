// The script mode of the browser's panes: the script list of the chosen folder under its folder
// line, with the rubber band of a range selection, and the content viewer that shows the text of
// the first selected script. The script browser fills the list, lays both panes out and calls
// these from its window procedures; Halcyra lays neither out, so the hovers it calls on a focus
// change return at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "browse_win_common.h"
#include "utility_directory.h"

// ---- script list ----------------------------------------------------------------------------
// Bit 0x02 of a record's flags marks it selected; bit 0 (DIRECTORY_ENTRY_HIDDEN) a hidden or
// system file, which is listed but never selected.
#define BROWSE_SCRIPT_SELECTED 0x02
// The scripts of the chosen folder in listing order (a zeroed record ends them), or NULL, and
// their count; filled by the script browser.
extern Directory_Entry* Browse_Script_List;
extern int32_t Browse_Script_Count;

// The first selected script in list order, or NULL (also for an empty list).
Directory_Entry* Browse_Script_Selected(void);

// ---- the two panes' objects -----------------------------------------------------------------
// Laid out by the script browser, which sets the ready flags; every handler here does nothing
// while its pane's flag is 0. Both sliders take the list's style words (BROWSE_LIST_SLIDER_SHOWN,
// BROWSE_LIST_SLIDER_HIDDEN).
struct Browse_Script_Pane {
  Box frame;
  Box list_box;
  Sliders slider;  // value: scroll offset of the rows in pixels
  uint8_t ready = 0;
  Browse_Band band;
  int32_t press_row = 0, release_row = 0;
};
struct Browse_Content_Pane {
  Box frame;
  Box text_box;    // clip rectangle and origin of the text
  Sliders slider;  // value: scroll offset of the text in pixels
  uint8_t ready = 0;
};
// Made once and kept until the process ends.
Browse_Script_Pane* Browse_Script_Objects(void);
Browse_Content_Pane* Browse_Content_Objects(void);

// ---- script list pane -----------------------------------------------------------------------
// Draws the folder line and the visible script rows in the list box; nothing without a folder.
void Browse_Script_Draw(Box* list_box, const char* path, Sliders* slider);
// The same in the pane's list box for the TREE pane's folder.
void Browse_Win_Script_Draw(void);
// Slider drag and rubber band while the mouse moves.
void Browse_Win_Script_Hover(void);

// ---- content viewer -------------------------------------------------------------------------
// Size of the head of a script that the viewer checks and draws.
constexpr size_t BROWSE_CONTENT_HEAD = 65536;
// Longest line piece the viewer reads and draws, in characters.
constexpr size_t BROWSE_CONTENT_LINE = 179;

// Draws the text of the first selected script; an empty frame and no slider when there is
// none, it cannot be opened or it is not text.
void Browse_Win_Content_Draw(void);
// Draws one line at (x, y): tabs expanded, the part from the first '*' in blue.
void Browse_Win_Content_Line(HFONT font, const char* text, int32_t x, int32_t y);
// Slider drag while the mouse moves.
void Browse_Win_Content_Hover(void);

// The head of a file is text when every byte is printable ASCII, a line feed or a tab; a
// carriage return right before a line feed belongs to the line end (and so does one ending a
// full head, whose line feed lies beyond it). *lines: the line feeds. 1 for text, else 0.
int Browse_Content_Is_Text(const unsigned char* head, size_t n, int32_t* lines);
// The line as drawn: tabs to blanks up to the next multiple of 8 columns, CR and LF dropped, at
// most BROWSE_CONTENT_LINE characters (out holds one more).
void Browse_Content_Expand(const char* text, char* out);

// Forgets the list and both layouts (tests); the fonts stay.
void Browse_Script_Reset(void);
