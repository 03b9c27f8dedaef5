// Shimadzu SCT-5000 CT images (format 75): a 512-byte header of texts and big-endian 16-bit
// numbers, followed by row records of compressed pixels (a start column, then runs of an
// absolute value and signed 8-bit differences), separated by the word 0x8080 and filling the
// image from its last row up.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of a header.
constexpr uint32_t Shimadzu_Header_Size = 512;

// Single-record reader of format 75 (file or memory block). 1, or 0 after the reported failure.
int Shimadzu_Read_Header(HWND ctx, Brin_Image* ima);

// Prints the header of length bytes and fills the record from it. 1, or 0 after a refusal of a
// shorter header or an allocation failure.
int Shimadzu_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* header, uint32_t length);

// Pixel reader of format 75: x * y signed 16-bit pixels, -2000 where no record reaches. 1, or 0
// after the reported failure (the pixels decoded so far stay with the record).
int Shimadzu_Read_Image(HWND ctx, Brin_Image* ima);

// Decodes one row record of n words (in the machine's order) into row (x pixels, or NULL for a
// row outside the image, whose record is only checked); row_number is the image row, for the
// messages. 1, or 0 on a position error (traced).
int SCT_Uncompress(HWND ctx, const uint16_t* words, int16_t* row, uint32_t x, uint32_t n,
                   int row_number);

// Puts the readers of format 75 into the format table.
void Shimadzu_Register(void);
