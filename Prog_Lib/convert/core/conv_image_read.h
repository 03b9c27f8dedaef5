// The image dispatcher: turns a record whose header has been read into a record with plain
// pixels in memory, through a per-format preparation, the generic read of plain pixels or the
// format's own pixel reader, and the common pixel pipeline (range, byte-order coherence,
// post-processing, checksum).
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Optional process-wide hook, NULL unless set: its result replaces the preparation's 1.
extern int (*Image_PreProc_Hook)(HWND owner, Brin_Image* ima);

// While not 0 (the default, and after Brin_Convert_Reset), the pixel readers leave palette-colour
// images as their palette indices; at 0 they give the colours (8-bit RGBA), as both programs ask
// at their start (Browser_Setup).
void Image_Set_Palette_Index_Mode(uint8_t mode);
uint8_t Image_Palette_Index_Mode(void);

// Above 0 when the record's data holds its pixels, 0 on a reported failure. A record whose data
// is already set returns 1 at once.
int Brin_Image_Get_Image(HWND owner, Brin_Image* ima);

// The preparation a format needs before its pixels are read, and the refusal of compressed
// records of formats that have no decoder. 1 or 0.
int Image_Image_PreProc(HWND owner, Brin_Image* ima);

// Reads plain (uncompressed) pixels from the record's file or memory block, at file_offset or at
// the per-frame offsets of ima_offset_vect, and brings them into shape. 1 or 0.
int Image_Read_Generic(HWND owner, Brin_Image* ima);

// False for a record that has no pixels to read: a NEMA-family data set in which no pixel data
// were found (a structured report, a presentation state, a private object), whose preparation
// refuses the read. The browser lists no such record.
bool Brin_Image_Has_Pixel_Data(const Brin_Image* ima);
