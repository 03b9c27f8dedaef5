// Siemens Somatom Plus 4 CT images (format 53): an 8192-byte big-endian header (32-bit integers,
// doubles, NUL-terminated texts) that begins "SIEMENS DATA SET", followed by x * y unsigned
// 16-bit big-endian pixels (12 bits stored, real value = stored value - 1024).
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of the header.
constexpr uint32_t Somatom_Plus_4_Header_Size = 8192;

// Single-record reader of format 53: reads and decodes the header; the pixels follow it.
// Non-zero on success, 0 after the reported failure.
int Siemens_SomatomPlus4_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes a header of length bytes into the record (any 8192 bytes decode); a shorter one is
// refused with the end-of-file text. 1, or 0 after that refusal or an allocation failure.
int Siemens_SomatomPlus4_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                       uint32_t length);

// Puts the reader of format 53 into the format table.
void Siemens_SomatomPlus4_Register(void);
