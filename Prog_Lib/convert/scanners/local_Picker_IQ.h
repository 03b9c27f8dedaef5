// Picker IQ and PQ CT images (format 80): a 280-byte text header naming two record areas, the
// field directory "dbrec" and the field values "rdb", whose named text fields describe the
// image; then plain big-endian pixels, or a stream of 16-bit codes of differences, absolute
// values and runs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of the text header, and the most of each record area that is read.
constexpr uint32_t Picker_Header_Size = 280;
constexpr size_t Picker_Area_Size = 8192;

// Single-record reader of format 80 (file or memory block). 1, or 0 after the reported failure.
int Picker_Read_Header(HWND ctx, Brin_Image* ima);

// Pixel reader of format 80: plain pixels (compression 1) swapped in pairs, or the compressed
// stream (2 and above). 1, or 0 after the reported failure.
int Picker_Read_Image(HWND ctx, Brin_Image* ima);

// Decodes the compressed stream of codes (bytes, high byte of each code first) into count
// pixels, which it writes no further than; pixels the stream does not reach are left as they
// are. Reports the first invalid code, and a stream that goes on past the last pixel.
void Picker_Decode(HWND ctx, const unsigned char* codes, size_t length, int16_t* pixels,
                   uint64_t count);

// Puts the readers of format 80 into the format table.
void Picker_Register(void);
