// The valid range of a record's pixels, the integer mapping of floating-point pixels, and the
// decision to swap bytes or change the sign of pixels whose file stated them wrongly.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Integer span onto which floating-point pixels are mapped (FLOAT_RANGE_SPAN_START unless set).
constexpr int32_t FLOAT_RANGE_SPAN_START = 64000;
extern int32_t Float_Range_Span;

// Sets pix_min and pix_max (unless already computed: pix_max > pix_min) and float_min and
// float_max from them. Always 1.
int Image_Image_Min_Max(HWND owner, Brin_Image* ima);

// For floating-point kinds: the float range of the size bytes of buffer (when neither the range
// nor the scale is known yet) and the mapping onto 0 .. Float_Range_Span. Always 1.
int Image_Image_Float_Range(HWND owner, Brin_Image* ima, const void* buffer, size_t size);

// Tests the pixels for swapped bytes and a wrong sign and repairs them. 1, or 0 on failure.
int Image_Image_Coherence(HWND owner, Brin_Image* ima);

// The wrapping sum of every pixel value, exactly Brin_Image_Checksum's, in one pass over the
// buffer for the integer kinds.
uint32_t Image_Image_Checksum(const Brin_Image* ima);

// Sets pix_min and pix_max to 0 and runs Image_Image_Min_Max again: for every step that changed
// the pixels, the fill value or the sign.
void Image_Image_Range_Reset(HWND owner, Brin_Image* ima);
