// Siemens SPI compressed pixels: files without (7FE0,0010) keep them in the groups 7F00, 7F01 ...
// coded by a Huffman table of group 1000 (format 60) or by Lempel-Ziv over prediction residuals
// (format 61). Also the copy and free of the Huffman table that such records carry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The Huffman table of an SPI compressed record, hung on g2.storage (kind STORAGE_SPI) and owned
// by the record; made by the SPI group-1000 parser.
struct SPI_Storage {
  uint16_t Huffman_param[3];  // the values of (1000,0010); the decoder does not use them
  uint16_t n;                 // table entries
  uint16_t* Huffman;          // n entries of three words: value added (signed), code length, code
};

// Pixel readers of formats 60 and 61: x * y 16-bit pixels in data and 1, or 0.
int SPI_Read_Image(HWND owner, Brin_Image* ima);
int SPI_Read_Image_LZ(HWND owner, Brin_Image* ima);

// Storage copy and free of kind STORAGE_SPI: the target gets its own table; 1, or 0 after the
// allocation-failure pair.
int SPI_Copy_Header(HWND owner, Brin_Image* target, Brin_Image* source);
void SPI_Free_Header(HWND owner, Brin_Image* ima);

// ---- the decoders behind the readers ---------------------------------------------------------
// Huffman: n pixels into out from size bytes of swapped data (the stored bytes with each pair
// exchanged), by the table (NULL: no entries). 1, or 0 after a reported failure (a code length
// outside 1 to 17, memory).
int SPI_Huffman_Decode(HWND owner, const SPI_Storage* table, const unsigned char* data, size_t size,
                       uint16_t* out, uint64_t n);

// Lempel-Ziv: up to n residuals into out from count 16-bit codes. The number of residuals
// written, or -1 after a code that names no entry (reported).
int64_t SPI_LZ_Decode(HWND owner, const uint16_t* codes, size_t count, int16_t* out, uint64_t n);
// Pixels of an x * y image from its residuals (row by row, predicted from the left, above and
// above-left neighbours).
void SPI_LZ_Reconstruct(const int16_t* residuals, uint16_t* out, uint16_t x, uint16_t y);
