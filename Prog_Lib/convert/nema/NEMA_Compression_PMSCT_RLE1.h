// Philips PMSCT pixel data (format 73): the compressed bytes sit in elements of group 07A1,
// coded by one of two schemes, "PMSCT_RLE1" (byte runs over byte deltas of 16-bit pixels) and
// "PMSCT_RGB1" (grey or colour runs and deltas of byte triples).
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Pixel reader of format 73: 1 when data holds the pixels, 0 otherwise.
int PMSCT_RLE1_Read_Image(HWND owner, Brin_Image* ima);

// x * y 16-bit pixels (a new buffer, 2 * x * y bytes) decoded from size bytes of data, or NULL.
// Data of exactly 2 * x * y bytes are plain pixels and come back unchanged; otherwise data is
// freed.
uint16_t* PMSCT_RLE1_Decode(HWND owner, unsigned char* data, size_t size, uint16_t x, uint16_t y);

// Bytes of the buffer that PMSCT_RGB1_Decode returns: the x * y byte triples and a spare tail.
size_t PMSCT_RGB1_Size(uint16_t x, uint16_t y);
// x * y R, G, B byte triples (a new buffer of PMSCT_RGB1_Size bytes) decoded from size bytes of
// data, or NULL; data is freed either way.
unsigned char* PMSCT_RGB1_Decode(HWND owner, unsigned char* data, size_t size, uint16_t x,
                                 uint16_t y);
