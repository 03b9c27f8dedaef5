// GE CT 9800 images (format 16): 512-byte blocks placed by a directory block that starts "9800":
// a global, an exam and an image header of big-endian integers and IBM floats, an optional
// image map (the stored half-width of each row) and the pixels, a byte stream of absolute
// values and differences. With the map in use the record keeps it as its private storage
// (STORAGE_GE_CT9800) for the pixel reader.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// The record's private storage: the image map's line size of each of line_count rows.
struct GE_CT9800_Storage {
  int16_t* line_size;
  uint32_t line_count;
};

// Header reader of format 16: 1, or 0 after the reported refusal.
int GE_CT9800_Read_Header(HWND ctx, Brin_Image* ima);
// The same on an open input.
int GE_CT9800_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in);

// Pixel reader of format 16: x * y 16-bit pixels. 1 (also for a stream that ends early, after its
// message, with the pixels decoded so far), or 0 after the refusal.
int GE_CT9800_Read_Image(HWND ctx, Brin_Image* ima);

// The storage hooks: the target's own copy of the source's map (1; 0 after the allocation pair),
// and its release.
int GE_CT9800_Copy_Header(HWND ctx, Brin_Image* target, Brin_Image* source);
void GE_CT9800_Free_Header(HWND ctx, Brin_Image* ima);

// Puts the readers of format 16 into the format table and the hooks into the storage registry.
void GE_CT9800_Register(void);
