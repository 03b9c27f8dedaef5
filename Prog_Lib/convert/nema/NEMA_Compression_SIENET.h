// Siemens SIENET pixel data (formats 45 and 46): byte deltas of 16-bit pixels, with a two-byte code
// B0..BF l that sets an absolute 12-bit value.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Pixel reader of formats 45 and 46 (the byte-swapped file read from its swapped copy): 1 when data holds the pixels, 0 otherwise.
int SIENET_Read_Image(HWND owner, Brin_Image* ima);

// Decodes size bytes of data into at most n 16-bit pixels of out; the number of pixels written.
uint64_t SIENET_Decode(const unsigned char* data, size_t size, uint16_t* out, uint64_t n);
