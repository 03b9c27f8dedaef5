// The widget toolkit's base class and its two simplest widgets. `Tools` holds what every widget
// has (rectangle, style word, label, font, colour, faces, window, region, hit rectangle) and
// draws the common parts: shaded face, 3-D frame, blue outline, lamp squares, arrow buttons and
// label. `Box` is a framed panel, `Button` a push button with optional lamp. None of the
// classes has virtual operations: the derived widgets embed the base at their start.
//
// Every widget is set up by its owner (rectangle, style, name, font words, colour, border),
// initialised by its class's Init on every resize, then drawn and probed. An operation on a
// widget that was never initialised warns once at trace level and carries on.
#pragma once
#include <cstdint>

#include "draw.h"
#include "tools_input.h"

// Toolkit metrics shared by the widgets and the browser's panes.
constexpr int16_t Tools_Border = 3;         // default border width (a border of 0 stands for it)
constexpr int16_t Tools_Margin = 6;         // between a widget's edge and its contents
constexpr int16_t Tools_Slider_Width = 16;  // width of a scroll bar and least thumb length
constexpr int16_t Tools_Bar_Height = 25;    // height of a bar of buttons; largest lamp box

// Style bits: one word shared by every widget class.
#define TOOLS_HIDDEN 0x1u            // no frame, face, hover change or lamp is drawn
#define TOOLS_INACTIVE 0x2u          // Select draws the normal face and reports the mouse outside
#define TOOLS_VERTICAL 0x4u          // label drawn one character per line
#define TOOLS_FLAT 0x10u             // no faces made or drawn, no hover change
#define TOOLS_OUTLINED 0x20u         // blue outline inside the rectangle and blue label
#define TOOLS_OWN_IMAGES 0x40u       // Init makes no faces: only the owner's images serve
#define TOOLS_LABEL_MIDDLE 0x100u    // label vertically centred
#define TOOLS_LABEL_TOP 0x200u       // label at the top of its rectangle
#define TOOLS_LABEL_BOTTOM 0x400u    // label at the bottom of its rectangle
#define TOOLS_LABEL_LEFT 0x2000u     // label flush left
#define TOOLS_LABEL_RIGHT 0x4000u    // label flush right
#define TOOLS_INSET 0x10000u         // Box: inner raised frame and an inset face
#define TOOLS_WHITE_LABEL 0x40000u   // label text white (Button: while pressed)
#define TOOLS_RAISED 0x80000u        // Box: raised outer frame instead of sunken
#define TOOLS_LAMP 0x100000u         // Button: lamp square at the left end, label moved right
#define TOOLS_COLOURED_LAMP 0x200000u  // Button: the lamp state picks one of four colours
#define TOOLS_NO_OUTLINE 0x400000u   // Draw_Frame draws no black outline for this outline word
#define TOOLS_DESCENDING 0x4000000u  // Sliders: values grow downward
#define TOOLS_DRAG 0x8000000u        // Sliders: drag mode

// Bits of the flags byte.
#define TOOLS_FLAG_INITIALISED 0x1u
#define TOOLS_FLAG_WARNED 0x2u
#define TOOLS_FLAG_NAME_OWNED 0x4u

// Fixed colours of the toolkit (COLORREF, red in the low byte).
#define TOOLS_DEFAULT_FACE Tools_Color{170, 170, 170, 0}
#define TOOLS_HOVER_FACE Tools_Color{230, 100, 100, 0}
#define TOOLS_BLUE_TEXT 0x00E64040u

void Tools_Color_Copy(Tools_Color* to, const Tools_Color* from);
// a - b, component by component (alpha included), with 16-bit wrap.
Tools_Color Tools_Color_Sub(Tools_Color a, Tools_Color b);

// Blits a 32-bit image (blue, green, red, opacity; first row on top) of iw x ih pixels: the
// part of width x height from source (sx, sy), counted from the image's bottom row, lands with
// its bottom-left pixel on the logical point (x, y). With a background colour (0 = none) every
// pixel is first blended over it by its opacity. The caller holds the drawing lock.
void draw_image(const uint8_t* image, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t width,
                int32_t height, int32_t iw, int32_t ih, COLORREF background);

// A font of the face ("Arial" when NULL), weight word ("bold") and slant word ("i" or "o") at
// the size in points (12 when 0 or below); NULL when all are unset or the font cannot be made.
HFONT Y_Create_Font(HWND window, const char* face, const char* weight, const char* slant, int16_t size);
void Y_Delete_Font(HWND window, HFONT font);

class Tools {
 public:
  Tools() = default;
  ~Tools();
  // A widget owns its name, images, font and region: it is never copied.
  Tools(const Tools&) = delete;
  Tools& operator=(const Tools&) = delete;

  // Warns once at trace level when the widget was never initialised (operation names the
  // caller, such as "Box::Draw"); the caller carries on either way.
  void Init_First(const char* operation);
  // The Init steps every widget shares: sets the initialised flag and, when w and h are
  // positive, the window (NULL keeps the stored one), region, hit rectangle and font. Returns
  // 0 for an empty rectangle.
  int Init_Region_Font(HWND new_window);

  // Fills the rectangle and a one-unit rim around it with the widget colour.
  void Clear();
  // Formats the label (NULL drops it); 1 when a name was set.
  int Set_Name(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // A shaded face of the widget's size (caller frees it), NULL without memory.
  uint8_t* Make_Face(Tools_Color c);

  void Draw_Frame(uint32_t outline, int16_t sunken, int16_t depth, int16_t left, int16_t right, int16_t bottom,
                  int16_t top);
  void Draw_Face(int16_t hover, const uint8_t* image, uint32_t style_word, int16_t b, int16_t left,
                 int16_t right, int16_t bottom, int16_t top);
  void Draw_Label(HFONT label_font, const char* text, uint32_t style_word, int16_t lx, int16_t ly, int16_t lw,
                  int16_t lh, int16_t label_border);
  // kind 0 left, 1 right, 2 down, 3 up; tip k units in from the end, base s units in.
  void Draw_Arrow(int16_t kind, int16_t k, int16_t s, int16_t ax, int16_t aw, int16_t ay, int16_t ah);
  void Draw_Outline(int16_t left, int16_t right, int16_t bottom, int16_t top);
  void Fill(uint32_t options, int16_t left, int16_t right, int16_t bottom, int16_t top);
  void Lamp_Grey(int16_t left, int16_t right, int16_t bottom, int16_t top);
  void Lamp_Yellow(int16_t left, int16_t right, int16_t bottom, int16_t top);
  void Lamp_Red(int16_t left, int16_t right, int16_t bottom, int16_t top);
  void Lamp_Green(int16_t left, int16_t right, int16_t bottom, int16_t top);
  void Lamp_Blue(int16_t left, int16_t right, int16_t bottom, int16_t top);

  // The drawing bracket of every drawing operation: lock on the widget's window and clip to
  // the clip rectangle when it has one; Unlock undoes both.
  void Lock();
  void Unlock();

  uint32_t style = 0;
  char* name = nullptr;  // label; owned when TOOLS_FLAG_NAME_OWNED is set
  int16_t x = 0, y = 0, w = 0, h = 0;  // (x, y) is the bottom-left corner
  const char* font_face = nullptr;     // not owned: callers store literals
  const char* font_weight = nullptr;
  const char* font_slant = nullptr;
  int16_t font_size = 0;
  int16_t font_size_made = 0;  // size the current font was made for
  Tools_Color colour = {0, 0, 0, 0};
  int16_t clip_x = 0, clip_y = 0, clip_w = 0, clip_h = 0;  // used when clip_h is non-zero
  uint8_t* hover_image = nullptr;   // owner's hover face; owned
  uint8_t* normal_image = nullptr;  // owner's normal face; owned
  int16_t border = 0;               // 0 stands for Tools_Border
  HFONT font = nullptr;
  HWND window = nullptr;
  HRGN region_copy = nullptr;  // passed to Draw_Begin
  uint8_t* hover_face = nullptr;   // belong to the derived classes
  uint8_t* normal_face = nullptr;
  HRGN region = nullptr;
  RECT hit = {0, 0, 0, 0};  // one unit larger than the rectangle to the right and the top
  uint8_t flags = 0;
  COLORREF colour_made = 0;  // what the faces were last made for
  int16_t w_made = 0, h_made = 0;
  uint8_t* hover_image_made = nullptr;
  uint8_t* normal_image_made = nullptr;

 private:
  void Lamp(COLORREF lamp_colour, int16_t left, int16_t right, int16_t bottom, int16_t top);
};

class Box : public Tools {
 public:
  Box() = default;
  ~Box();

  void Init(HWND new_window);
  // 1 when the mouse is over the box; redraws the face only when that changed.
  int32_t Select(Tools_Event event);
  void Draw();

  int16_t hover_state = 0;  // 0 none since Init or Draw, 1 hover face, 2 normal face
  uint8_t* made_normal_face = nullptr;
  uint8_t* made_hover_face = nullptr;

  // Face and label for the hover flag, as Select draws them (a box has no lamp: with_lamp
  // is there so that both widgets share one Select).
  void Show(int16_t hover, bool with_lamp);

 private:
  void Label();
};

class Button : public Tools {
 public:
  Button() = default;
  ~Button();

  void Init(HWND new_window);
  int32_t Select(Tools_Event event);
  void Draw();
  // Redraws after the owner changed pressed or the lamp state.
  void Adjust();
  // Puts a hovered button back to its normal face.
  void Draw_Normal();

  int16_t pressed = 0;     // set by the owner
  int16_t lamp_state = 0;  // set by the owner: 0 off
  int16_t shown_in_list = 0;  // written only by the list widget
  int16_t hover_state = 0;
  uint8_t* normal_face_up = nullptr;
  uint8_t* normal_face_down = nullptr;
  uint8_t* hover_face_up = nullptr;
  uint8_t* hover_face_down = nullptr;
  uint8_t* made_normal_face = nullptr;
  uint8_t* made_normal_face_down = nullptr;
  uint8_t* made_hover_face = nullptr;
  uint8_t* made_hover_face_down = nullptr;
  int16_t pressed_made = 0;

  // Face, lamp (with_lamp) and label for the hover flag, as Select draws them.
  void Show(int16_t hover, bool with_lamp);

 private:
  int16_t Border() const;
  void Label();
  void Draw_Lamp();
  void Draw_Body();
};
