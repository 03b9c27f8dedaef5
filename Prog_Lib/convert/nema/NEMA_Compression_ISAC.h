// IS&C pixel data (format 26): the whole data file is a byte code of 16-bit pixel values (small
// and large deltas, absolute values, runs).
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Pixel reader of format 26: the number of pixels decoded into data (non-zero on success), 0
// otherwise.
int ISAC_Read_Image(HWND owner, Brin_Image* ima);

// Decodes size bytes of data into output, which holds x * y 16-bit values; the number of values
// written. When the data end first, the rest of output is left as it was and a warning names the
// column and row reached.
uint32_t ISAC_Uncompress(HWND owner, const unsigned char* data, uint16_t* output, size_t size,
                         uint16_t x, uint16_t y);
