// GE Signa MR images of the third software generation (format 10): 14336 bytes of big-endian
// header blocks, of which the study, series and image headers (at 3072, 4096 and 5120, IBM
// reals) are decoded, followed by the pixels.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Where the pixels start: after the eight header blocks.
constexpr uint32_t GE_Signa_3_Header_Size = 14336;
// The bytes of each of the three headers decoded.
constexpr uint32_t GE_Signa_3_Block_Size = 1024;

// Single-record reader of format 10: reads the eight blocks of the record's input one after the
// other (a short one gives the end-of-file text with its own size) and decodes the study, series
// and image headers. Non-zero on success, 0 after the reported failure.
int GE_SIGNA_3_Read_Header(HWND ctx, Brin_Image* ima);

// The decoders of the three headers, each given its 1024 bytes: print their part of the dump and
// fill the record. 1, or 0 after an allocation failure.
int GE_SIGNA_3_Read_Header_Study(HWND ctx, Brin_Image* ima, const unsigned char* block);
int GE_SIGNA_3_Read_Header_Serie(HWND ctx, Brin_Image* ima, const unsigned char* block);
int GE_SIGNA_3_Read_Header_Image(HWND ctx, Brin_Image* ima, const unsigned char* block);

// Puts the reader of format 10 into the format table.
void GE_SIGNA_3_Register(void);
