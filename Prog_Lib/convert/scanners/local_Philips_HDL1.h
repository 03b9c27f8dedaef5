// Philips Tomoscan CT (format 70) and Hitachi MR (format 65) HDL1 files: a 1,024-byte header of
// fixed-width texts and big-endian integers, whose image code (byte 112) tells CT from MR, then
// signed big-endian 16-bit pixels at 1,024 or 8,192, stored plain, as row differences
// (COMPACK), only inside the inscribed circle (PACK), or as one of two pilot views.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of a header.
constexpr uint32_t HDL1_Header_Size = 1024;
// The value of the pixels no unpacker writes.
constexpr int16_t HDL1_Fill = -2048;

// Header reader of formats 65 and 70: the header read and decoded, then the start of the pixel
// data from the matrix, the modality and the file's size. 1, or 0 after the reported failure.
int Philips_HDL1_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes a header of length bytes (at least HDL1_Header_Size, else the end-of-file text and
// nothing set): dump, record fields and geometry. 1, or 0 after that text or an allocation
// failure.
int Philips_HDL1_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* header,
                               uint32_t length);

// Pixel reader of formats 65 and 70 for a compression code that is not 0: the stream from
// file_offset to the end read once and handed to its unpacker. 1 (also after a COMPACK line
// error), or 0 after a refused input or a failed read or allocation.
int Philips_HDL1_Read_Image(HWND ctx, Brin_Image* ima);

// The three unpackers over a stream of length bytes, into the record's data of x * y values
// (set to HDL1_Fill before): each reads only within the stream and writes only within the data.
// COMPACK: 1, or 0 after the report of a line number out of sequence.
int HDL1_Unpack_Compack(HWND ctx, Brin_Image* ima, const unsigned char* stream, uint64_t length);
int HDL1_Unpack_Pack(HWND ctx, Brin_Image* ima, const unsigned char* stream, uint64_t length);
// The record must already hold the pilot's size (HDL1_Pilot_Size).
int HDL1_Read_Pilot(HWND ctx, Brin_Image* ima, const unsigned char* stream, uint64_t length);

// The matrix of the pilot view of compression code 5 (anterior-posterior) or 6 (lateral); false
// for other codes.
bool HDL1_Pilot_Size(uint8_t compression, uint16_t* x, uint16_t* y);

// Puts the header and pixel readers of formats 65 and 70 into the format table.
void Philips_HDL1_Register(void);
