#include "NEMA_Compression_Vendor.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "utility_message.h"

int Vendor_Int(uint64_t value)
{
  return value > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

int Vendor_Comp_Append(HWND owner, Vendor_Comp_Data* comp, const unsigned char* bytes, size_t n,
                       int line, const char* source)
{
  if (n == 0)
    return 1;
  if (n > SIZE_MAX - comp->size) {
    Util_Alloc_Error(owner, line, source, "realloc", "comp_data", comp->size, 1);
    return 0;
  }
  unsigned char* grown = static_cast<unsigned char*>(realloc(comp->data, comp->size + n));
  if (grown == nullptr) {
    Util_Alloc_Error(owner, line, source, "realloc", "comp_data", comp->size + n, 1);
    return 0;
  }
  memcpy(grown + comp->size, bytes, n);
  comp->data = grown;
  comp->size += n;
  return 1;
}

void Vendor_Set_Pixels16(Brin_Image* ima, uint16_t* pixels)
{
  Brin_Image_Set_Data(ima, pixels, static_cast<size_t>(ima->x) * ima->y * sizeof(uint16_t));
  ima->g2.pix_store = 16;
}

