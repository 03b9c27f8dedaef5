// Halcyra's reading road as one step, and the IMAGE pane's thumbnail it ends with.
#include "browse_road.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "browse_win_content.h"
#include "browser_setup.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "conv_pixel.h"
#include "tools.h"
#include "utility_message.h"

namespace {

const char* const Ima_Source_Name = "browse_win_ima";

// The side of the road's thumbnail box.
constexpr int32_t Road_Thumbnail_Side = 160;

int Drop_Message(HWND, int, const char*) { return 1; }

// MONOCHROME1 (the header parser's trimmed text, compared by prefix) shows its minimum as white.
bool Min_Is_White(const Brin_Image* r)
{
  static const char Mono1[] = "MONOCHROME1";
  const char* photometric = r->g2.pix_photometric;
  return photometric != nullptr && strncmp(photometric, Mono1, sizeof Mono1 - 1) == 0;
}

// The error-log pair of a thumbnail that cannot be shown: where, then what.
[[gnu::format(printf, 2, 3)]] void Error_Log(int line, const char* format, ...)
{
  Util_Message(Main_Hwnd, MSG_ERRLOG, "file:%s line:%d", Ima_Source_Name, line);
  va_list args;
  va_start(args, format);
  Util_Message_V(Main_Hwnd, MSG_ERRLOG, format, args);
  va_end(args);
}

// The LIST pane's row of every node below node, in every state of expansion.
void List_Rows(const Browse_Tree_Node* node)
{
  if (node == nullptr)
    return;
  Browse_Row_Texts texts;
  int shifted = 0;
  Browse_List_Node_Texts(node, &texts, &shifted);
  for (int32_t i = 0; node->child != nullptr && i < node->nb; i++)
    List_Rows(&node->child[i]);
}

}  // namespace

int Browse_Road_Setup(void)
{
  if (!Browser_Setup())
    return 0;
  TRACE_MODE = 5;
  Util_Message_Hook = Drop_Message;
  return 1;
}

void Browse_Road_Each_Mode(void (*read)(void* context), void* context)
{
  const int8_t road_mode = TRACE_MODE;
  for (const int8_t mode : {int8_t{0}, road_mode}) {
    TRACE_MODE = mode;
    read(context);
    // Each read starts from a fresh file model and header read, as a new start of the program.
    Browse_File_Reset();
    Brin_Image_Header_Read_Reset();
    if (road_mode == 0)
      break;
  }
}

void Browse_Road_Show(Brin_Image* record)
{
  static Browse_Info_Line lines[256];
  Browse_Info_Lines(record, lines, 256);
  if (record->x == 0 || record->y == 0)
    return;
  static std::vector<uint8_t> thumbnail(size_t(Road_Thumbnail_Side) * Road_Thumbnail_Side * 4);
  Browse_Ima_Thumbnail(record, thumbnail.data(), Road_Thumbnail_Side, Road_Thumbnail_Side, Tools_Border);
}

int32_t Browse_Road_Read_Folder(const char* folder)
{
  Browse_File_Reset();
  Browse_File_Read_Folder(folder);
  for (int sort = BROWSE_SORT_FILE; sort <= BROWSE_SORT_DATE; sort++)
    List_Rows(Browse_File_Tree_Get(sort));
  int32_t kept = 0;
  for (; File != nullptr && File[kept].header != nullptr; kept++)
    Browse_Road_Show(File[kept].header);
  return kept;
}

uint8_t Browse_Ima_Grey(int32_t value, int32_t min, int32_t max)
{
  const int64_t range = static_cast<int64_t>(max) - min;
  if (range == 0)
    return 0;
  const int64_t g = (static_cast<int64_t>(value) - min) * 255 / range;
  return static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
}

void Browse_Ima_Fill(const Brin_Image* r, uint8_t* buffer, int32_t w, int32_t h, int32_t inset)
{
  const float F_x = static_cast<float>(r->x) / static_cast<float>(w - 2 * inset);
  const float F_y = static_cast<float>(r->y) / static_cast<float>(h - 2 * inset);
  const float F = F_x > F_y ? F_x : F_y;
  const bool colour = r->g2.pix_plane > 1;
  // MONOCHROME1 stores its lowest value for white: the ramp is turned over here, at display,
  // so the record keeps the samples as read.
  const bool min_is_white = Min_Is_White(r);
  float fy = 0.0f;
  for (int32_t row = inset; row < h; row++, fy += F) {
    const int32_t sy = static_cast<int32_t>(fy);
    if (sy >= r->y)
      break;
    float fx = 0.0f;
    for (int32_t col = inset; col < w; col++, fx += F) {
      const int32_t sx = static_cast<int32_t>(fx);
      if (sx >= r->x)
        break;
      const int32_t v = Brin_Image_Get_Pixel(Main_Hwnd, r, sx, sy, 0, 0);
      uint8_t* out = buffer + (static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)) * 4;
      if (colour) {
        uint8_t bytes[4];
        memcpy(bytes, &v, 4);
        const uint8_t swapped[4] = {bytes[2], bytes[1], bytes[0], bytes[3]};
        memcpy(out, swapped, 4);
      } else {
        const uint8_t ramp = Browse_Ima_Grey(v, r->g2.pix_min, r->g2.pix_max);
        const uint8_t g = min_is_white ? static_cast<uint8_t>(255 - ramp) : ramp;
        out[0] = out[1] = out[2] = g;
        out[3] = 0;
      }
    }
  }
}

Browse_Thumbnail Browse_Ima_Thumbnail(Brin_Image* r, uint8_t* buffer, int32_t w, int32_t h, int32_t inset)
{
  if (Brin_Image_Get_Image(Main_Hwnd, r) == 0) {
    Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_EMPH_OFF STYLE_BLUE
                 " Unable to read image data !");
    Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON STYLE_BLUE "\t\t file: " STYLE_EMPH_OFF STYLE_BLACK "%s ",
                 r->input != nullptr ? r->input : "");
  }
  if (r->data == nullptr) {
    Error_Log(210, "unable to read image %s \n", r->input != nullptr ? r->input : "");
    return BROWSE_THUMBNAIL_NO_PIXELS;
  }
  if (r->g2.pix_max == r->g2.pix_min) {
    Error_Log(229, "real_min = read_max = %d ! \n", static_cast<int>(r->g2.pix_max));
    Brin_Image_Free_Data(Main_Hwnd, r);
    return BROWSE_THUMBNAIL_FLAT;
  }
  Browse_Ima_Fill(r, buffer, w, h, inset);
  Brin_Image_Free_Data(Main_Hwnd, r);
  return BROWSE_THUMBNAIL_MADE;
}
