// Header post-processing: what the many header readers leave becomes one consistent record
// (pixel file of multi-part files, vendor repairs, the conversion rules, the geometry and its
// matrix, the bit layout and pixel kind, dates and times, nuclear-medicine vectors).
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// How the origin is taken from the table position of an axial record: 0 not at all, above 0
// unchanged, below 0 negated. 1 by default.
extern int8_t Table_Position_Sign;

// Optional last step, NULL unless set: its result becomes the post-processing's result.
extern int (*Header_PostProc_Hook)(HWND ctx, Brin_Image* ima);

// Runs once on every record a header reader filled, before its key is computed. 1 on success
// (or the hook's result), 0 after the reported failure.
int Image_Header_PostProc(HWND ctx, Brin_Image* ima);

// Sets g2.pix_type from the planes, the bits allocated, the sign and the float kind when it is
// still 0; a combination without a kind leaves it 0. Always 1.
int Image_Header_Pix_Type(HWND ctx, Brin_Image* ima);
