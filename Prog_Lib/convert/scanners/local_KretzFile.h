// Kretz 3D ultrasound volume files (format 115): a 16-byte magic, then tagged items (group,
// element, length, value; all little-endian) up to the item (0xFFFF, 0xFFFF). One record of one
// volume; the generic pixel read takes its voxels at file_offset.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Header reader of format 115: walks the items of the record's input. 1 when the walk ended
// normally (also at a compression it cannot read), 0 after an open, read or seek failure, a bad
// magic or an allocation failure.
int KretzFile_Read_Header(HWND ctx, Brin_Image* ima);

// Checks the magic at position and walks the items after it. 1 or 0, as above.
int KretzFile_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in, uint64_t position);

// The dump line of an item the reader does not interpret: length bytes of its value.
void KretzFile_Print_Value(uint16_t group, uint16_t element, uint32_t length,
                           const unsigned char* bytes);

// Puts the header reader of format 115 into the format table.
void KretzFile_Register(void);
