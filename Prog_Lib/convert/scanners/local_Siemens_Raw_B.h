// Siemens NUMARIS 1 images (format 50: MAGNETOM MR): a 4096-byte big-endian header block, a
// section directory and three sections (data information, measurement, image text) with VAX F
// reals, and x * y unsigned 16-bit pixels where the directory's fourth entry puts them.
// Detection never gives format 50: the reader runs only for a caller that names it.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of a header block.
constexpr uint32_t NUMARIS_1_Block_Size = 4096;

// Single-record reader of format 50: reads the header block of the record's input and decodes
// it. Non-zero on success, 0 after the reported failure.
int Siemens_NUMARIS_1_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes a header block of length bytes into the record. A section or a directory entry that
// does not lie inside the block is skipped (a section with a warning). 1, or 0 for a block
// shorter than 4096 bytes (the end-of-file text) or after an allocation failure.
int Siemens_NUMARIS_1_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                    uint32_t length);

// Puts the reader of format 50 into the format table.
void Siemens_NUMARIS_1_Register(void);
