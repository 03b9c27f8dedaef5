// Creation of image records with the defaults every header read starts from, the colour model
// of their photometric text, and the pixel description every pixel read starts from.
#include "conv_image.h"

#include <cstdlib>
#include <cstring>

#include "utility_memory.h"
#include "utility_message.h"

namespace {
// Creates image records and keeps their pixel description the same at the start of each pixel
// read. Brin_Image_New zero-fills a record and lays the other defaults over it. The photometric
// text is decoded against one table when first asked for, and the resulting code is cached in the
// record. Brin_Image_Start_From_Stated saves the description at its first call and puts it back at
// later ones, so that changes made by one read do not reach the next.
void Set_Not_Set(Vect4* v)
{
  v->x = v->y = v->z = v->w = Not_Set_Value;
}

// One search wants the whole term and the other only a yes or no for a prefix, so YBR_FULL and
// YBR_FULL_422 may stand in either order.
const struct {
  const char* term;
  Brin_Photometric code;
} Photometric_Terms[] = {
    {"MONOCHROME1", PHOTO_MONOCHROME1},
    {"MONOCHROME2", PHOTO_MONOCHROME2},
    {"PALETTE COLOR", PHOTO_PALETTE_COLOR},
    {"ARGB", PHOTO_ARGB},
    {"RGB", PHOTO_RGB},
    {"HSV", PHOTO_HSV},
    {"CMYK", PHOTO_CMYK},
    {"YBR_FULL_422", PHOTO_YBR_FULL_422},
    {"YBR_FULL", PHOTO_YBR_FULL},
    {"YBR_PARTIAL_422", PHOTO_YBR_PARTIAL_422},
    {"YBR_PARTIAL_420", PHOTO_YBR_PARTIAL_420},
    {"YBR_ICT", PHOTO_YBR_ICT},
    {"YBR_RCT", PHOTO_YBR_RCT},
};

Brin_Photometric Photometric_Of(const char* text)
{
  if (text == nullptr)
    return PHOTO_OTHER;
  for (const auto& row : Photometric_Terms)
    if (strcmp(text, row.term) == 0)
      return row.code;
  return PHOTO_OTHER;
}
}  // namespace

int Brin_Image_Set_Defaults(HWND owner, Brin_Image* ima)
{
  // With z and t at 1, a reader of a single image need only set x and y to satisfy
  // Brin_Image_Has_Size.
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
  // The old text is released, so the pointer must be NULL or own a heap block; a record of
  // indeterminate bytes cannot be passed.
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = strdup("MONOCHROME2");
  ima->g2.pix_photometric_code = PHOTO_UNDECODED;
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
    // A plain free is enough: the photometric text is the one block the defaults allocate, and its
    // allocation has just failed.
    free(ima);
    return nullptr;
  }
  return ima;
}

bool Brin_Photometric_Term_Starts(const char* text)
{
  // A prefix is enough, so "RGB" followed by other characters passes; text must not be NULL.
  for (const auto& row : Photometric_Terms)
    if (strncmp(text, row.term, strlen(row.term)) == 0)
      return true;
  return false;
}

Brin_Photometric Brin_Image_Photometric(Brin_Image* ima)
{
  // The cached code is not compared with the text again: whoever replaces the text must set the
  // code too, or put it back to PHOTO_UNDECODED.
  if (ima->g2.pix_photometric_code == PHOTO_UNDECODED)
    ima->g2.pix_photometric_code = Photometric_Of(ima->g2.pix_photometric);
  return static_cast<Brin_Photometric>(ima->g2.pix_photometric_code);
}

int Brin_Image_Start_From_Stated(HWND owner, Brin_Image* ima)
{
  Brin_Image_G2& g2 = ima->g2;
  Brin_Stated_Pixels& stated = g2.stated;
  if (!stated.kept) {
    stated = {true,        ima->x,         ima->y,     g2.pix_store,   g2.pix_size, g2.pix_type,
              g2.pix_plane, g2.pix_config, g2.pix_sign, g2.pix_swap,   g2.pix_high_bit,
              g2.pix_min,  g2.pix_max,     Brin_Image_Photometric(ima), {},
              (ima->flags & FLAG_BYTE_ORDER_TRUSTED) != 0};
    const char* text = g2.pix_photometric;
    // A text too long for the array leaves it empty, which the restore below takes as a sign to
    // leave the record's text alone.
    if (text != nullptr && strlen(text) < sizeof stated.photometric_text)
      strcpy(stated.photometric_text, text);
    return 1;
  }
  ima->x = stated.x;
  ima->y = stated.y;
  g2.pix_store = stated.pix_store;
  g2.pix_size = stated.pix_size;
  g2.pix_type = stated.pix_type;
  g2.pix_plane = stated.pix_plane;
  g2.pix_config = stated.pix_config;
  g2.pix_sign = stated.pix_sign;
  g2.pix_swap = stated.pix_swap;
  g2.pix_high_bit = stated.pix_high_bit;
  g2.pix_min = stated.pix_min;
  g2.pix_max = stated.pix_max;
  // Just this one bit goes back; the other flags keep what was set since.
  ima->flags = stated.byte_order_trusted ? ima->flags | FLAG_BYTE_ORDER_TRUSTED : ima->flags & ~FLAG_BYTE_ORDER_TRUSTED;
  // The models a read converts have short texts: a longer one is nothing a read changes.
  if (Brin_Image_Photometric(ima) == stated.photometric || stated.photometric_text[0] == 0)
    return 1;
  // Copied before the old text is freed, so a failure leaves text and code matching, though the
  // fields above are already restored.
  char* copy = strdup(stated.photometric_text);
  if (copy == nullptr) {
    BRIN_STRDUP_ERROR(owner, "ima->g2.pix_photometric");
    return 0;
  }
  free(g2.pix_photometric);
  g2.pix_photometric = copy;
  g2.pix_photometric_code = stated.photometric;
  return 1;
}

// The record takes over buffer and releases the one it held. Passing the buffer it already holds
// only updates the size, and NULL drops the pixels and sets the size to 0 whatever size says.
void Brin_Image_Set_Data(Brin_Image* ima, void* buffer, size_t size)
{
  // Pixels whose record is done with them are kept for the next image of their size.
  if (ima->data != buffer)
    Util_Free_Large(ima->data);
  ima->data = buffer;
  ima->data_size = buffer != nullptr ? size : 0;
}
