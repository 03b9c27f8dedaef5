#include "icon.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "draw.h"
#include "tools.h"
#include "utility_IGB.h"
#include "utility_message.h"
#include "win_types.h"

namespace {

const char SOURCE[] = "icon";

// The cache and each reader's folder and warned flag: all of this library's icon state.
struct Icon_State {
  Icon_Slot slots[ICON_CACHE_SLOTS];
  char rgb_folder[MAX_PATH];
  char tga_folder[MAX_PATH];
  uint8_t rgb_warned;
  uint8_t tga_warned;
};
Icon_State Icons;

// The icon folder, built on first use of a reader and kept; then folder + name into path.
// 0 when the path does not fit.
int Icon_Path(char* folder, const char* name, char* path)
{
  if (!folder[0]) {
    const char* inst = (Inst_Path && Inst_Path[0]) ? Inst_Path : BRIN_INSTALL_DATA_DIR;
    if (!Util_Join_Path(folder, MAX_PATH, inst, "Icons/"))
      return 0;
  }
  return Util_Join_Path(path, MAX_PATH, folder, name);
}

// The "Unable to open" warning, once per reader and run.
void Unable_To_Open(uint8_t* warned, const char* reader, int line, const char* path)
{
  if (*warned)
    return;
  *warned = 1;
  const int error = errno;
  Util_Message(Main_Hwnd, MSG_TRACE, "%s() File:%s Line:%d ", reader, SOURCE, line);
  Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK " Unable to open " STYLE_BLUE "%s",
               path);
  Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON "\t %s", Util_Errno_Text(error));
}

// A file that was read but cannot serve as an icon: the source position, then why.
__attribute__((format(printf, 3, 4))) void Refused(const char* reader, int line, const char* format, ...)
{
  Util_Message(Main_Hwnd, MSG_TRACE, "%s() File:%s Line:%d", reader, SOURCE, line);
  va_list args;
  va_start(args, format);
  Util_Message_V(Main_Hwnd, MSG_TRACE, format, args);
  va_end(args);
}

}  // namespace

int Icon_Read_RGB(Icon_Slot* slot, const char* name)
{
  if (slot->pixels)
    return 0;
  char path[MAX_PATH];
  if (!Icon_Path(Icons.rgb_folder, name, path)) {
    errno = ENAMETOOLONG;
    Unable_To_Open(&Icons.rgb_warned, "Icon_Read_RGB", __LINE__, name);
    return 0;
  }
  Util_Message(Main_Hwnd, MSG_TRACE_4, "Icon_Read_RGB(%s)", path);
  IGB_Image image{};
  if (!Utility_IGB_Read_Image(path, &image)) {
    Unable_To_Open(&Icons.rgb_warned, "Icon_Read_RGB", __LINE__, path);
    return 0;
  }
  if (image.bytes != 4) {
    Refused("Icon_Read_RGB", __LINE__, "%s should be RGBA", path);
    IGB_Free_Image(&image);
    return 0;
  }
  const size_t count = (size_t)image.x * (size_t)image.y;
  slot->pixels = (uint8_t*)malloc(count * 4);
  if (!slot->pixels) {
    Util_Message(Main_Hwnd, MSG_TRACE, "Icon_Read_RGB(%s) failed in new", path);
    IGB_Free_Image(&image);
    return 0;
  }
  slot->width = image.x;
  slot->height = image.y;
  // The utility moved each element's first byte, its transparency, to the end.
  for (size_t i = 0; i < count; i++) {
    memcpy(slot->pixels + 4 * i, image.data + 4 * i, 3);
    slot->pixels[4 * i + 3] = (uint8_t)(255 - image.data[4 * i + 3]);
  }
  IGB_Free_Image(&image);
  return 1;
}

int Icon_Read_TGA(const char* name, Icon_Slot* slot)
{
  if (slot->pixels)
    return 0;
  char path[MAX_PATH];
  FILE* file = NULL;
  if (Icon_Path(Icons.tga_folder, name, path))
    file = fopen(path, "rb");
  else
    errno = ENAMETOOLONG;
  if (!file) {
    if (!path[0])
      snprintf(path, sizeof path, "%s", name);
    Unable_To_Open(&Icons.tga_warned, "Icon_Read_TGA", __LINE__, path);
    return 0;
  }
  TGA_Header header{};
  uint8_t* bytes = NULL;
  const int read = TGA_Read_File(file, &header, &bytes);
  fclose(file);
  if (read == -1)
    Refused("Icon_Read_TGA", __LINE__, "%s should be RGB", path);
  else if (read == 0)
    Refused("Icon_Read_TGA", __LINE__, "while reading (%s)", path);
  if (read != 1) {
    if (read == -2)
      Util_Message(Main_Hwnd, MSG_TRACE, "Icon_Read_TGA(%s) failed in new", path);
    return 0;
  }
  const size_t w = header.width, h = header.height;
  slot->pixels = (uint8_t*)malloc(w * h * 4);
  if (!slot->pixels) {
    Util_Message(Main_Hwnd, MSG_TRACE, "Icon_Read_TGA(%s) failed in new", path);
    free(bytes);
    return 0;
  }
  slot->width = (int16_t)w;
  slot->height = (int16_t)h;
  for (size_t r = 0; r < h; r++)
    for (size_t c = 0; c < w; c++) {
      const uint8_t* p = bytes + ((h - 1 - r) * w + c) * 3;
      uint8_t* out = slot->pixels + (r * w + c) * 4;
      // Pixels without green and red are the transparency key: their blue is the transparency.
      const bool key = p[1] == 0 && p[2] == 0;
      out[0] = key ? 0 : p[0];
      out[1] = p[1];
      out[2] = p[2];
      out[3] = key ? (uint8_t)(255 - p[0]) : 255;
    }
  free(bytes);
  return 1;
}

Icon_Slot* Icon_Find(Tools* widget, const char* name)
{
  Icon_Slot* slot = NULL;
  for (Icon_Slot& s : Icons.slots) {
    if (!s.name) {
      slot = &s;
      break;
    }
    if (strcmp(s.name, name) == 0)
      return s.pixels ? &s : NULL;  // a failed load is not retried
  }
  if (!slot)
    return NULL;
  slot->name = strdup(name);
  if (!slot->name)
    return NULL;
  // No device context stays locked while a file is read and its messages are shown.
  const bool gave_up_lock = Draw_Context.window != NULL && widget != NULL;
  if (gave_up_lock)
    Draw_End();
  const int read = strstr(name, ".tga") ? Icon_Read_TGA(name, slot) : Icon_Read_RGB(slot, name);
  if (gave_up_lock) {
    Draw_Begin(widget->window, NULL);
    Draw_Clip_Rect(widget->x, widget->y, widget->w, widget->h);
  }
  return read ? slot : NULL;
}

void Icon_Draw_Image(Tools* widget, int16_t x, int16_t y, const char* label, const char* name)
{
  Util_Message(Main_Hwnd, MSG_TRACE_4, "in Icon_Draw_Image(%s,%s)", label ? label : "", name);
  Icon_Slot* slot = Icon_Find(widget, name);
  if (!slot || !widget)
    return;
  const int16_t right = (int16_t)(slot->width + x), top = (int16_t)(slot->height + y);
  if (right < widget->x || x > widget->x + widget->w || top < widget->y || y > widget->y + widget->h)
    return;
  draw_image(slot->pixels, x, y, 0, 0, slot->width, slot->height, slot->width, slot->height,
             Draw_Color_Ref(widget->colour));
}

void Icon_Cache_Reset(void)
{
  for (Icon_Slot& s : Icons.slots) {
    free(s.name);
    free(s.pixels);
  }
  memset(&Icons, 0, sizeof Icons);
}
