// Philips MRH1 MR files (format 71): a list of chunks (a four-letter key, a little-endian u32
// length, the payload) from "MRH1" to "EOF1", whose last "IMG1" chunk holds one 256 x 256 slice
// coded as one byte of difference per pixel after 2,048 bytes the decoder skips.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Header reader of format 71: walks the chunks to "EOF1" and keeps the offset of the last
// "IMG1" key in file_offset. 1, or 0 after the reported failure (a file that ends before "EOF1",
// a payload longer than what the input holds).
int Philips_MRH1_Read_Header(HWND ctx, Brin_Image* ima);

// Pixel reader of format 71: the "IMG1" chunk at file_offset read and decoded into x * y
// signed 16-bit values. 1, or 0 after the reported failure, with no pixels.
int Philips_MRH1_Read_Image(HWND ctx, Brin_Image* ima);

// Decodes an IMG1 payload of length bytes into the record's data (x * y values, zeroed before).
// Always 1.
int Philips_MRH1_Decode(Brin_Image* ima, const unsigned char* payload, uint64_t length);

// Puts the readers of format 71 into the format table.
void Philips_MRH1_Register(void);
