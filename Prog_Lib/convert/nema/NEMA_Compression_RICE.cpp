/*
 * Gathers the record's compressed elements, decodes them and stores the resulting pixels in the
 * record.
 */
#include "NEMA_Compression_RICE.h"

#include <cstdlib>

#include "NEMA_Compression_RICE_decode.h"
#include "NEMA_Compression_Vendor.h"
#include "utility_message.h"

int RICE_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in RICE_Read_Image()");
  Vendor_07A1_Walk walk = {};
  const int gathered = Vendor_Gather_07A1(owner, ima, false, &walk, __FILE__);
  uint16_t* pixels = nullptr;
  if (gathered)
    pixels = RICE_Decode(owner, walk.comp.data, walk.comp.size, ima->x, ima->y);
  // The decoder only reads these bytes, so they are freed here on success and failure.
  free(walk.comp.data);
  if (pixels == nullptr)
    return 0;
  Vendor_Set_Pixels16(ima, pixels);
  return 1;
}
