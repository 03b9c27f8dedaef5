// The IMAGE pane of Halcyra's main window.
#include "browse_win_ima.h"

#include <cstdlib>
#include <cstring>

#include "browse_file.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "tools.h"
#include "utility_message.h"

namespace {

// Keeps one buffer of four-byte pixels as the face of a single box and rebuilds it when the
// selection changes. Adjust comes first, since it gives the box its window, size and buffer. Paint
// then draws what the buffer holds and, if the tree pane has a path, calls Read, which compares
// the selected record with the shown one and writes new pixels only when they differ.
const char* const Source_Name = "browse_win_ima";
constexpr uint32_t GREY = 0x00AAAAAAu;

struct Ima_Pane {
  Box box;  // its two face slots point at the thumbnail buffer, which the box frees at exit
  // The pane size the buffer was made for, 2 more than the box each way.
  int32_t made_w = 0, made_h = 0;
  // Compared by address only; null after a remake, so the next Read with an image selected builds
  // again.
  const Brin_Image* shown = nullptr;
};
Ima_Pane* Ima_Objects()
{
  // Made once and kept until the process ends: the widgets outlive every window they draw in.
  static Ima_Pane* pane = new Ima_Pane;
  return pane;
}

uint8_t* Buffer(Ima_Pane* pane) { return pane->box.normal_image; }

size_t Buffer_Bytes(const Ima_Pane* pane)
{
  // A negative side counts as 0 rather than wrapping to a huge size. A 100 by 80 pane has a 98 by
  // 78 box, so 30576 bytes.
  return static_cast<size_t>(pane->box.w > 0 ? pane->box.w : 0) * static_cast<size_t>(pane->box.h > 0 ? pane->box.h : 0) *
         4;
}

void Fill_Grey(Ima_Pane* pane)
{
  uint8_t* buffer = Buffer(pane);
  const size_t n = Buffer_Bytes(pane) / 4;
  for (size_t i = 0; buffer != nullptr && i < n; i++)
    memcpy(buffer + 4 * i, &GREY, 4);
}

void Free_Buffer(Ima_Pane* pane)
{
  free(pane->box.normal_image);
  // Both slots hold the same pointer: one free, then both cleared, or the box would free it again
  // at exit.
  pane->box.normal_image = pane->box.hover_image = nullptr;
  pane->box.normal_face = pane->box.hover_face = nullptr;
}

int Allocate_Buffer(Ima_Pane* pane)
{
  const size_t bytes = Buffer_Bytes(pane);
  uint8_t* buffer = bytes > 0 ? static_cast<uint8_t*>(malloc(bytes)) : nullptr;
  if (buffer == nullptr) {
    Util_New_Error(Main_Hwnd, 76, Source_Name);
    return 0;
  }
  pane->box.normal_image = pane->box.hover_image = buffer;
  Fill_Grey(pane);
  return 1;
}

// The buffer grey again (every byte 0xAA), shown through a fresh Init.
void Show_Grey(Ima_Pane* pane)
{
  if (Buffer(pane) != nullptr)
    memset(Buffer(pane), 0xAA, Buffer_Bytes(pane));
  pane->box.Init(pane->box.window);
  pane->box.Draw();
}

}  // namespace

int Browse_Win_Ima_Adjust(HWND window, int16_t W, int16_t H)
{
  Ima_Pane* pane = Ima_Objects();
  Box& box = pane->box;
  box.x = 1;
  box.y = 1;
  box.w = static_cast<int16_t>(W - 2);
  box.h = static_cast<int16_t>(H - 2);
  int result = 1;
  // A missing buffer also leads here, so a failed allocation is retried even at an unchanged size.
  if (W != pane->made_w || H != pane->made_h || Buffer(pane) == nullptr) {
    Free_Buffer(pane);
    pane->made_w = W;
    pane->made_h = H;
    pane->shown = nullptr;
    result = Allocate_Buffer(pane);
  }
  box.Init(window);
  return result;
}

void Browse_Win_Ima_Read(void)
{
  Ima_Pane* pane = Ima_Objects();
  Brin_Image* r = Browse_List_Selected_Image();
  if (r == pane->shown)
    return;
  Fill_Grey(pane);
  // Set before the build, so an image that fails stays grey instead of being retried at each
  // paint.
  pane->shown = r;
  Box& box = pane->box;
  if (r == nullptr || r->x == 0 || r->y == 0 || Buffer(pane) == nullptr || box.w <= 2 * Tools_Border ||
      box.h <= 2 * Tools_Border) {
    box.Draw();
    return;
  }
  if (Browse_Ima_Thumbnail(r, Buffer(pane), box.w, box.h, Tools_Border) != BROWSE_THUMBNAIL_MADE) {
    Show_Grey(pane);
    return;
  }
  box.Init(box.window);
  box.Draw();
}

void Browse_Win_Ima_Paint(void)
{
  Ima_Pane* pane = Ima_Objects();
  pane->box.Draw();
  pane->box.Select(TOOLS_EVENT_DRAG);
  if (Tree_Pane_Path() != nullptr)
    Browse_Win_Ima_Read();
}

void Browse_Win_Ima_Hover(void) {}

int Browse_Win_Ima_Button(int) { return 1; }

Box* Browse_Ima_Box(void) { return &Ima_Objects()->box; }

const uint8_t* Browse_Ima_Buffer(void) { return Buffer(Ima_Objects()); }
