// Siemens Somatom DR CT images, on disk (format 55: a 512-byte binary information block, a
// 1,024-byte annotation block that starts "SOMATOM", the pixels at 2,048) and on tape (format
// 56: a 64-byte tape header, the same two blocks 2,048 bytes on, the pixels at 4,096), all
// little-endian. Compressed pixels are a table of the stored part of each row and a stream of
// one-byte differences, stored in byte pairs with their bytes exchanged.
#pragma once
#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Header reader of formats 55 and 56: 1, or 0 after the reported failure (the fields set so far
// stay in the record).
int Siemens_Somatom_DR_Read_Header(HWND ctx, Brin_Image* ima);
// The same on an open input.
int Siemens_Somatom_DR_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in);

// Pixel reader of compressed images: x * y 16-bit pixels, those outside the stored part of a row
// 0. 1 (also for a stream that ends early, after its message, with the pixels decoded so far),
// or 0 after the refusal.
int Siemens_Somatom_DR_Read_Image(HWND ctx, Brin_Image* ima);

// Puts the readers of formats 55 and 56 into the format table.
void Siemens_Somatom_DR_Register(void);
