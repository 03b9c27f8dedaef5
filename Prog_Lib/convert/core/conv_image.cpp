// Creation of image records with the defaults every header read starts from.
#include "conv_image.h"

#include <cstdlib>
#include <cstring>

#include "utility_memory.h"
#include "utility_message.h"

namespace {
void Set_Not_Set(Vect4* v)
{
  v->x = v->y = v->z = v->w = Not_Set_Value;
}
}  // namespace

int Brin_Image_Set_Defaults(HWND owner, Brin_Image* ima)
{
  ima->z = 1;
  ima->t = 1;
  ima->g2.pix_plane = 1;
  ima->g2.pix_offset = 0.0f;
  ima->g2.pix_scale = 1.0f;
  ima->g2.pix_fill = -32769;  // no fill value
  Set_Not_Set(&ima->g1.dim);
  Set_Not_Set(&ima->g1.inc);
  Set_Not_Set(&ima->g1.thick);
  ima->g4.table_position = Not_Set_Value;
  ima->g4.table_height = Not_Set_Value;
  ima->g4.recon_diameter = Not_Set_Value;
  ima->g4.slice_location = Not_Set_Value;
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = strdup("MONOCHROME2");
  if (ima->g2.pix_photometric == nullptr) {
    BRIN_STRDUP_ERROR(owner, "head->g2.pix_photometric");
    return 0;
  }
  return 1;
}

Brin_Image* Brin_Image_New(HWND owner, const char* var)
{
  // calloc gives the zero fill that every field without a default relies on.
  Brin_Image* ima = static_cast<Brin_Image*>(calloc(1, sizeof(Brin_Image)));
  if (ima == nullptr) {
    BRIN_CALLOC_ERROR(owner, var, 1, sizeof(Brin_Image));
    return nullptr;
  }
  if (!Brin_Image_Set_Defaults(owner, ima)) {
    free(ima);
    return nullptr;
  }
  return ima;
}

void Brin_Image_Set_Data(Brin_Image* ima, void* buffer, size_t size)
{
  // Pixels whose record is done with them are kept for the next image of their size.
  if (ima->data != buffer)
    Util_Free_Large(ima->data);
  ima->data = buffer;
  ima->data_size = buffer != nullptr ? size : 0;
}
