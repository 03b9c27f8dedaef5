// JPEG files, JP2 files and raw JPEG-2000 code streams: their header reader, the pixel reader
// that also serves ATL files and JPEG-coded NEMA-family records, the JPEG-2000 decode, and the
// JPEG codec's message callbacks.
#pragma once
#include <cstdarg>
#include <cstddef>

#include "conv_image.h"
#include "win_types.h"

// Header reader of formats 123, 124 and 125: 1 or 0.
int JPEG_Read_Header(HWND owner, Brin_Image* ima);

// Pixel reader of formats 7, 123, 124, 125 and of JPEG-coded NEMA-family records: decodes the
// stream at file_offset by g2.compression into data. 1 or 0.
int JPEG_Read_Image(HWND owner, Brin_Image* ima);

// Decodes a JPEG-2000 stream (JP2 file or code stream) held in memory into a new buffer (caller
// frees): one component as 1 (precision up to 8) or 2 bytes per sample, several as one byte per
// component interleaved per pixel. ima is not used. NULL after the reported failure.
unsigned char* JPEG_JasPer_Image(HWND owner, Brin_Image* ima, const unsigned char* data, size_t size);
// The same, telling the decoded width, height, components and bytes per sample.
unsigned char* JPEG_JasPer_Decode(HWND owner, const unsigned char* data, size_t size, int* width,
                                  int* height, int* components, int* bytes_per_sample);

// The JPEG codec's warning and error callbacks: the text (cut to 511 characters) as a warning
// at Msg_Level_Warning or an error at Msg_Level_Error, to Main_Hwnd.
void JPEG_Warning_Handler(const char* format, va_list args);
void JPEG_Error_Handler(const char* format, va_list args);

// Puts the readers of formats 123, 124 and 125 into the format table.
void JPEG_Register_Formats(void);
