// The scrolling text pane of the toolkit: a log of up to 4096 lines, newest at the bottom,
// drawn with inline colour and font switches, with optional sliders and an optional one-line
// input field. Each program holds one as its message pane: the message hook appends WARNING
// and REPORT texts and replaces the newest line with OVER texts.
//
// No operation lays the pane out: an owner that wants it shown sets its rectangle, line
// height, fonts and input rectangle and marks it initialised. The programs never do, so their
// pane stays uninitialised and both calls return at once, storing and drawing nothing.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "tools.h"
#include "tools_sliders.h"

constexpr int TEXT_LINES = 4096;        // lines kept; older ones are dropped
constexpr int TEXT_LINE_CHARS = 251;    // characters kept of one formatted text
constexpr int TEXT_FURTHER_STRINGS = 50;
constexpr int TEXT_INPUT_CHARS = 256;

// Style bits of the pane.
#define TEXT_RESERVE_INPUT 0x200000u     // room for the input line even when it is off
#define TEXT_INPUT_HIDDEN 0x400000u      // the input text shows as '#'
#define TEXT_HORIZONTAL_SLIDER 0x10000000u
#define TEXT_VERTICAL_SLIDER 0x20000000u
#define TEXT_NEWEST_ONLY 0x80000000u     // only the newest line is drawn

class Text : public Tools {
 public:
  Text();
  ~Text();

  // Appends the formatted text as the newest line(s), one per line feed.
  void Write(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // As Write, but the first line of the text replaces the newest line.
  void OverWrite(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  uint8_t input_enabled = 0;  // bit 0: the pane has an input line
  char input_text[TEXT_INPUT_CHARS + 1] = {};
  int16_t input_focus = 0;  // 1 while the input line has the focus
  int32_t line_height = 0;
  HFONT emphasis_font = nullptr;  // owned unless the stock font
  HFONT third_font = nullptr;
  char** lines = nullptr;  // TEXT_LINES owned strings, index 0 the newest; NULL = empty slot
  char** further = nullptr;  // TEXT_FURTHER_STRINGS owned strings
  int16_t* widths = nullptr;  // drawn width of each line
  Sliders vertical;
  Sliders horizontal;
  int16_t input_cursor = 0;
  int16_t input_left = 0, input_right = 0, input_top = 0, input_bottom = 0;

 private:
  struct Area {
    int left, bottom, width, height;
  };
  // Steps shared by Write and OverWrite; false when the call has nothing to do.
  bool Ready(const char* operation, const char* format);
  void Put(bool over, const char* format, va_list args);
  // n = 0 frees the newest line; n > 0 pushes every line n places older.
  void Shift_Lines(int n);
  void Store_Newest(const char* text);
  bool Has_Input() const;
  int16_t B() const;
  Area Text_Area() const;
  void Draw_Lines();
  int32_t Draw_Line(const char* line, int left, int bottom, bool visible);
  void Draw_Input(const char* text, int16_t cursor);
  void Set_Sliders();
  void Set_Slider(Sliders& slider, uint32_t bit, uint32_t shown_style, float extent, float total);
};
