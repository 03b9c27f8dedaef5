// Lumisys film digitiser files (format 32): a 2048-byte header block with its own directory of
// 15 fields, followed by the scanned pixels, which the generic pixel read takes.
#pragma once
#include "conv_image.h"
#include "win_types.h"

// The header block, which the pixels follow.
constexpr size_t LUMISYS_BLOCK_SIZE = 2048;

// Header reader of format 32: reads the header block of the record's input and maps its
// directory. 1 or 0.
int Lumisys_Read_Header(HWND owner, Brin_Image* ima);

// Walks the directory of a header block of LUMISYS_BLOCK_SIZE bytes held in memory, dumps every
// entry and maps those it knows into the record. 1, or 0 after a failed copy of a text.
int Lumisys_Read_Header_2(HWND owner, Brin_Image* ima, const unsigned char* block);

// Puts the header reader of format 32 into the format table.
void Lumisys_Register(void);
