// Medison 3D ultrasound volume files (format 112): a 16,384-byte big-endian header, then x * y *
// z voxels of one byte, which the generic pixel read takes from file_offset.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Header reader of format 112: the number of slices z after a successful read, 0 on failure
// (also for a header of no slice or of a negative size).
int Medison_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes the 16,384 header bytes into the record and prints the dump. 1, or 0 when the
// hospital text cannot be copied or a size is negative.
int Medison_Read_Header_2(HWND ctx, const unsigned char* header, Brin_Image* ima);

// Puts the header reader of format 112 into the format table.
void Medison_Register(void);
