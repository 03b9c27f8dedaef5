// GE PACE images (format 14) of CT and MR scanners: a 512-byte study block tagged "!STD", a
// 1,024-byte image block tagged "!IMG" (a common part, then a CT or an MR part), mostly
// fixed-width texts and big-endian numbers, then the pixels: plain big-endian 16-bit values, or
// one stream of absolute values, differences and runs.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Header reader of format 14: 1, or 0 after the reported refusal.
int GE_PACE_Read_Header(HWND ctx, Brin_Image* ima);
// The same on an open input.
int GE_PACE_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in);

// Pixel reader of compressed images: x * y 16-bit pixels; 0 without a message when the stream
// gives fewer.
int GE_PACE_Read_Image(HWND ctx, Brin_Image* ima);

// Decodes count bytes into at most pixel_count pixels: the number written. A code that the
// stream ends inside writes nothing; a run stops at pixel_count.
uint64_t GE_PACE_Decompress(const unsigned char* bytes, uint16_t* pixels, uint64_t count,
                            uint64_t pixel_count);

// Puts the readers of format 14 into the format table.
void GE_PACE_Register(void);
