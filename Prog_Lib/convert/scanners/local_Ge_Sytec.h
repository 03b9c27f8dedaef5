// GE Sytec CT images (format 15): a 5820-byte big-endian header of fixed fields (texts, 16- and
// 32-bit integers, IEEE singles, times as seconds since 1970), followed by the pixels.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of the header; the pixels follow it.
constexpr uint32_t GE_Sytec_Header_Size = 5820;

// Single-record reader of format 15: reads the header of the record's input and decodes it.
// Non-zero on success, 0 after the reported failure (a shorter input: the end-of-file text).
int GE_Sytec_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes a header of length bytes (at least 5820, else the end-of-file text) into the record:
// prints the dump and fills the record. 1, or 0 after that refusal or an allocation failure.
int GE_Sytec_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                           uint32_t length);

// Puts the reader of format 15 into the format table.
void GE_Sytec_Register(void);
