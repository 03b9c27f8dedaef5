// Siemens Vision MR and Somatom AR CT images (formats 57 and 54): a 6144-byte big-endian header
// (32-bit integers, doubles, fixed-width texts) and x * y unsigned 16-bit big-endian pixels that
// end the file.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of the header.
constexpr uint32_t Vision_Header_Size = 6144;

// Single-record reader of formats 54 and 57: reads and decodes the header, then places the
// pixels at the end of the input. Non-zero on success, 0 after the reported failure (also when
// the pixels the matrix needs would not fit after the header).
int Siemens_Vision_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes a header of length bytes into the record; a shorter one than 6144 bytes is refused
// with the end-of-file text. 1, or 0 after that refusal or an allocation failure.
int Siemens_Vision_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                 uint32_t length);

// Puts the reader of formats 54 and 57 into the format table.
void Siemens_Vision_Register(void);
