// The colour models of NEMA-family pixels after they are read: palette-colour and full-range
// YCbCr images become 8-bit RGBA pixels, grey and RGB pass unchanged, the other models are
// reported and left as read.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// 1 (done, or nothing to do) or 0 (not converted, or a memory failure).
int NEMA_Image_photometric(HWND ctx, Brin_Image* ima);

int Photometric_Palette_Color(HWND ctx, Brin_Image* ima);
int Photometric_YBR_FULL(HWND ctx, Brin_Image* ima);
// The models nothing converts: each reports so and returns 0.
int Photometric_HSV(HWND ctx, Brin_Image* ima);
int Photometric_CMYK(HWND ctx, Brin_Image* ima);
int Photometric_YBR_FULL_422(HWND ctx, Brin_Image* ima);
int Photometric_YBR_PART_422(HWND ctx, Brin_Image* ima);
int Photometric_YBR_PART_420(HWND ctx, Brin_Image* ima);
int Photometric_YBR_ICT(HWND ctx, Brin_Image* ima);
int Photometric_YBR_RCT(HWND ctx, Brin_Image* ima);
// True for those models: pixels left as read in one of them are no image the programs can show.
bool Photometric_Not_Built(Brin_Photometric code);

// Expands segmented palette data (length 16-bit words) into a new table of count entries (0
// means 65536); the caller frees it. A damaged segment list ends the expansion with a warning and
// the entries written so far. NULL after the allocation pair.
uint16_t* Photometric_Segmented_Palette(HWND ctx, const uint16_t* segments, uint32_t length,
                                        uint16_t count);

// The table value of pixel value v for a palette whose first mapped value is first and whose
// descriptor counts count entries (0 means 65536); table holds table_len entries, and no index
// reaches past them. No table (or an empty one) gives v. flag: a negative distance returns v.
uint16_t Photometric_Palette_Lookup(const Brin_Image* ima, int32_t v, uint16_t first, int flag,
                                    uint16_t count, const uint16_t* table, uint32_t table_len);
