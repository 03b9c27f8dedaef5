// The icon cache: small pictures drawn by name next to the rows of lists and trees, read once
// per run from the installation folder's "Icons/" folder (IGB ".rgb" files with 4-byte
// elements, or 24-bit ".tga" files) and kept in 255 slots for the whole run. A name whose load
// failed keeps its slot and fails at once every later time.
#pragma once
#include <cstdint>

#include "win_registry.h"  // Inst_Path: NULL or empty gives the icons of the installed data folder

class Tools;

struct Icon_Slot {
  char* name;       // as the caller gave it (no folder), owned; NULL marks a free slot
  int16_t width;
  int16_t height;
  uint8_t* pixels;  // width x height x 4: blue, green, red, opacity (255 opaque), top row first;
                    // NULL when the load failed
};

#define ICON_CACHE_SLOTS 255

// Draws icon `name` with its lower-left corner at (x, y) of the locked window when it touches
// the widget's rectangle; label only names the caller in the trace.
void Icon_Draw_Image(Tools* widget, int16_t x, int16_t y, const char* label, const char* name);
// The slot of a loaded icon, loading it on first use, else NULL. While the drawing layer is
// locked and a widget is given, the lock is given up for the load and taken back on the
// widget's window, clipped to the widget.
Icon_Slot* Icon_Find(Tools* widget, const char* name);
// Read the icon file of that name in the icon folder into the slot: 1, or 0 (also for a slot
// that already holds pixels).
int Icon_Read_RGB(Icon_Slot* slot, const char* name);
int Icon_Read_TGA(const char* name, Icon_Slot* slot);

// Frees every slot and forgets the icon folders and warned flags (tests).
void Icon_Cache_Reset(void);
