// Elscint CT files (format 62): a 1,024-byte little-endian header, a block of 1,024 row lengths
// and, from byte 3,072, the rows: plain 16-bit pixels, or one segment per stored row (start
// column, first value, span, difference codes, last value) read through the record's line
// table.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of the header, where the row lengths start and where the rows start.
constexpr uint32_t Elscint_Header_Size = 1024;
constexpr uint32_t Elscint_Line_Block_At = 1024;
constexpr uint32_t Elscint_Rows_At = 3072;

// The record's line table (g2.storage of kind STORAGE_ELSCINT), one entry per row of the record
// when the table was made; rows without a stored segment hold 0.
struct Elscint_Line_Table {
  uint32_t rows;           // entries of each array: the copy and the free go by it
  uint32_t* line_offset;   // where each row's segment starts in the input
  uint16_t* line_start;    // its start column
  uint16_t* line_stop;     // start column plus span
  uint16_t* line_length;   // its length in 16-bit words, from the line block
  uint32_t block_tail;     // the line block's last four bytes as one word
  uint16_t spare;
};

// Header reader of format 62: the header read and decoded, the rows at 3,072. 1, or 0 after
// the reported failure.
int Elscint_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes a header of length bytes (at least Elscint_Header_Size, else the end-of-file text and
// nothing set): dump, record fields and geometry. 1, or 0 after that text or an allocation
// failure.
int Elscint_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* header,
                          uint32_t length);

// Before every image read of a compressed record: the line table built anew (the former one
// freed) from the line block and the head of each stored segment. 1, or 0 after the refusal of a
// row length the input cannot hold (" in Elscint Compression !", " Bad line length, line %d"),
// a failed read or an allocation failure.
int Elscint_PreProc(HWND ctx, Brin_Image* ima);

// Pixel reader of format 62: every stored row's segment decoded into its row of x * y unsigned
// 16-bit pixels. 1, or 0 after the reported failure (codes past their segment's end, a short
// read).
int Elscint_Read_Image(HWND ctx, Brin_Image* ima);

// The storage hooks of STORAGE_ELSCINT: the copy gives target a table of its own (1, also
// without a source table; 0 after the allocation pair), the free releases the table.
int Elscint_Copy_Header(HWND ctx, Brin_Image* target, Brin_Image* source);
void Elscint_Free(HWND ctx, Brin_Image* ima);

// Puts the readers, the pre-processing step and the storage hooks of format 62 in place.
void Elscint_Register(void);
