// Box, the framed panel, and Button, the push button: frames, faces that light up under the
// mouse, labels and lamps, drawn with the base's operations.
#include <algorithm>
#include <cstdlib>

#include "tools.h"

namespace {

constexpr Tools_Color PRESSED_SHIFT = {40, 40, 40, 0};

bool Empty(const Tools& t)
{
  return t.w <= 0 || t.h <= 0;
}

// Whether the mouse is over the widget, read in the widget's window.
bool Mouse_Inside(const Tools& t)
{
  POINT p{0, 0};
  Draw_Begin(t.window, t.region_copy);
  int32_t mx = 0, my = 0;
  Draw_Mouse_Pos(&mx, &my);
  Draw_End();
  p.x = mx;
  p.y = my;
  return PtInRect(&t.hit, p) != 0;
}

// The Select steps both widgets share: the probe, the inactive widget and the hover changes,
// drawing only when the hover state changes.
template <class Widget>
int32_t Hover_Select(Widget& widget, Tools_Event event)
{
  if (Empty(widget))
    return 0;
  const bool inside = Mouse_Inside(widget);
  if ((event & 0x0F) == TOOLS_EVENT_PROBE)
    return inside ? 1 : 0;
  const bool still = (widget.style & (TOOLS_HIDDEN | TOOLS_FLAT)) != 0;
  if (widget.style & TOOLS_INACTIVE) {
    if (!still)
      widget.Show(0, false);
    return 0;
  }
  const int16_t wanted = inside ? 1 : 2;
  if (!still && widget.hover_state != wanted) {
    widget.hover_state = wanted;
    widget.Show(inside ? 1 : 0, true);
  }
  return inside ? 1 : 0;
}

// Frees a made face and returns a new one in its place.
uint8_t* Remake(Tools& t, uint8_t*& made, Tools_Color c)
{
  free(made);
  made = t.Make_Face(c);
  return made;
}

// The face bookkeeping of both Init operations. Each face slot is the list of face pointers
// of the widget that show it (Button: up and down); the made faces come from the colours.
struct Face_Slot {
  uint8_t** shown[2];  // where the face is shown; the second may be NULL
  uint8_t** made[2];   // faces made for it (same order); the second may be NULL
  Tools_Color colours[2];
};

void Place(const Face_Slot& slot, int i, uint8_t* face)
{
  if (slot.shown[i])
    *slot.shown[i] = face;
}

// Steps 6 to 10 and 12 of Init: returns after remembering what the faces were made for.
void Bring_Faces_Up_To_Date(Tools& t, const Face_Slot& normal, const Face_Slot& hover)
{
  const bool size_changed = t.w != t.w_made || t.h != t.h_made;
  const COLORREF packed = Draw_Color_Ref(t.colour);
  auto remember = [&](bool images) {
    t.w_made = t.w;
    t.h_made = t.h;
    t.colour_made = packed;
    if (images) {
      t.normal_image_made = t.normal_image;
      t.hover_image_made = t.hover_image;
    }
  };
  if (t.style & TOOLS_FLAT) {
    remember(false);
    return;
  }
  // The owner's images serve as faces when they are set and new.
  if (t.normal_image && (size_changed || t.normal_image != t.normal_image_made))
    for (int i = 0; i < 2; i++)
      Place(normal, i, t.normal_image);
  if (t.hover_image && (size_changed || t.hover_image != t.hover_image_made))
    for (int i = 0; i < 2; i++)
      Place(hover, i, t.hover_image);
  if (t.style & TOOLS_OWN_IMAGES) {
    remember(true);
    return;
  }
  if (!t.normal_image && (size_changed || packed != t.colour_made))
    for (int i = 0; i < 2; i++)
      if (normal.made[i])
        Place(normal, i, Remake(t, *normal.made[i], normal.colours[i]));
  if (!t.hover_image && size_changed)
    for (int i = 0; i < 2; i++)
      if (hover.made[i])
        Place(hover, i, Remake(t, *hover.made[i], hover.colours[i]));
  remember(true);
}

// The widget colour, or the default face when the owner gave none.
void Default_Colour(Tools& t)
{
  if (t.colour.R == 0 && t.colour.G == 0 && t.colour.B == 0)
    t.colour = TOOLS_DEFAULT_FACE;
}

int16_t Border_Or_Default(int16_t border)
{
  return border ? border : Tools_Border;
}

}  // namespace

// ---- Box ----------------------------------------------------------------------------------

Box::~Box()
{
  free(made_normal_face);
  free(made_hover_face);
}

void Box::Init(HWND new_window)
{
  if (!Init_Region_Font(new_window))
    return;
  Default_Colour(*this);
  hover_state = 0;
  const Face_Slot normal{{&normal_face, nullptr}, {&made_normal_face, nullptr}, {colour, colour}};
  const Face_Slot hover{{&hover_face, nullptr}, {&made_hover_face, nullptr}, {TOOLS_HOVER_FACE, TOOLS_HOVER_FACE}};
  Bring_Faces_Up_To_Date(*this, normal, hover);
}

void Box::Show(int16_t hover, bool /*with_lamp*/)
{
  uint8_t* face = hover ? hover_face : normal_face;
  if (style & TOOLS_INSET)
    Draw_Face(hover, face, style, Tools_Border + 1, x + 5, x + w - 5, y + 6, y + h - 5);
  else
    Draw_Face(hover, face, style, Border_Or_Default(border) + 1, x, x + w, y, y + h);
  Label();
}

void Box::Label()
{
  if (!name)
    return;
  // A box label sits at the top unless it asks for the middle or the bottom.
  const uint32_t label_style =
      (style & (TOOLS_LABEL_MIDDLE | TOOLS_LABEL_BOTTOM)) ? style : style | TOOLS_LABEL_TOP;
  Draw_Label(font, name, label_style, x, y, w, h, border);
}

int32_t Box::Select(Tools_Event event)
{
  Init_First("Box::Select");
  return Hover_Select(*this, event);
}

void Box::Draw()
{
  Init_First("Box::Draw");
  if (Empty(*this))
    return;
  if (style & TOOLS_OUTLINED) {
    Draw_Outline(x, x + w, y, y + h);
    Label();
  }
  if (style & TOOLS_HIDDEN)
    return;
  const int16_t b = Border_Or_Default(border);
  const bool raised = (style & TOOLS_RAISED) != 0;
  Draw_Frame(1, raised ? 0 : 1, b, x, x + w, y, y + h);
  if (style & TOOLS_INSET) {
    if (raised)
      Draw_Frame(1, 0, b, x + 6, x + w - 6, y + 5, y + h - 6);
    else
      Draw_Frame(1, 0, b, x + 5, x + w - 6, y + 6, y + h - 6);
  }
  Label();
  if (!(style & TOOLS_FLAT)) {
    hover_state = 0;
    Select(0);
  }
}

// ---- Button -------------------------------------------------------------------------------

Button::~Button()
{
  free(made_normal_face);
  free(made_normal_face_down);
  free(made_hover_face);
  free(made_hover_face_down);
}

int16_t Button::Border() const
{
  return border ? (int16_t)std::abs((int)border) : Tools_Border;
}

void Button::Init(HWND new_window)
{
  if (!Init_Region_Font(new_window))
    return;
  Default_Colour(*this);
  pressed_made = pressed;
  hover_state = 0;
  const Tools_Color hover_colour = TOOLS_HOVER_FACE;
  const Face_Slot normal{{&normal_face_up, &normal_face_down},
                         {&made_normal_face, &made_normal_face_down},
                         {colour, Tools_Color_Sub(colour, PRESSED_SHIFT)}};
  const Face_Slot hover{{&hover_face_up, &hover_face_down},
                        {&made_hover_face, &made_hover_face_down},
                        {hover_colour, Tools_Color_Sub(hover_colour, PRESSED_SHIFT)}};
  Bring_Faces_Up_To_Date(*this, normal, hover);
  // Also after a flat or own-images Init, so that a Select before the next Draw shows the
  // faces now in place.
  normal_face = pressed ? normal_face_down : normal_face_up;
  hover_face = pressed ? hover_face_down : hover_face_up;
}

void Button::Draw_Lamp()
{
  const int b = Border();
  const int d = std::max(1, b - 1);
  const int s = std::min<int>(h, Tools_Bar_Height);
  const int q = s - 2 * b - 4;
  const int16_t left = (int16_t)(x + 6), right = (int16_t)(x + 14);
  const int16_t bottom = (int16_t)(y + ((h - q) >> 1)), top = (int16_t)(y + ((h + q) >> 1));
  const int16_t il = (int16_t)(left + d), ir = (int16_t)(right - d), ib = (int16_t)(bottom + d),
                it = (int16_t)(top - d);
  if (lamp_state == 0)
    Lamp_Grey(il, ir, ib, it);
  else if (!(style & TOOLS_COLOURED_LAMP) || lamp_state == 3)
    Lamp_Yellow(il, ir, ib, it);
  else if (lamp_state == 1)
    Lamp_Green(il, ir, ib, it);
  else if (lamp_state == 2)
    Lamp_Blue(il, ir, ib, it);
  else
    Lamp_Red(il, ir, ib, it);
  Draw_Frame(style, 1, (int16_t)d, left, right, bottom, top);
}

void Button::Show(int16_t hover, bool with_lamp)
{
  Draw_Face(hover, hover ? hover_face : normal_face, style, (int16_t)(Border() + 1), x, x + w, y, y + h);
  if (with_lamp && (style & TOOLS_LAMP))
    Draw_Lamp();
  Label();
}

void Button::Label()
{
  if (!name)
    return;
  // White text while pressed.
  const uint32_t label_style = pressed ? style | TOOLS_WHITE_LABEL : style & ~TOOLS_WHITE_LABEL;
  if (style & TOOLS_LAMP)
    Draw_Label(font, name, label_style, x + 8, y, w - 8, h, border);
  else
    Draw_Label(font, name, label_style, x, y, w, h, border);
}

int32_t Button::Select(Tools_Event event)
{
  Init_First("Button::Select");
  return Hover_Select(*this, event);
}

// Frame, lamp, label and face for the current pressed state.
void Button::Draw_Body()
{
  // The style word is the outline word: style 0 or the no-outline bit draws no black outline.
  Draw_Frame(style, pressed, Border(), x, x + w, y, y + h);
  if (style & TOOLS_LAMP)
    Draw_Lamp();
  Label();
  if (!(style & TOOLS_FLAT)) {
    normal_face = pressed ? normal_face_down : normal_face_up;
    hover_face = pressed ? hover_face_down : hover_face_up;
    hover_state = 0;
    Select(0);
  }
}

void Button::Draw()
{
  Init_First("Button::Draw");
  if (Empty(*this))
    return;
  pressed_made = pressed;
  if (style & TOOLS_OUTLINED) {
    Draw_Outline(x, x + w, y, y + h);
    Label();
    return;
  }
  if (style & TOOLS_HIDDEN)
    return;
  Draw_Body();
}

void Button::Adjust()
{
  Init_First("Button::Adjust");
  if (Empty(*this) || (style & TOOLS_HIDDEN))
    return;
  // Without a lamp, only a change of the pressed state needs a redraw.
  if (!(style & TOOLS_LAMP) && pressed == pressed_made)
    return;
  pressed_made = pressed;
  Draw_Body();
}

void Button::Draw_Normal()
{
  if (!flags || Empty(*this) || (style & (TOOLS_HIDDEN | TOOLS_FLAT)) || hover_state != 1)
    return;
  hover_state = 0;
  Show(0, true);
}
