// SMIS MR images (format 82): a 256-byte little-endian header, a 256-byte comment, the pixels
// from byte 512 on, then a 120-byte sample file name and a text of parameter lines (":KEY value
// ...", one a carriage return) to the end of the file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The first header and the comment after it; the pixels start at their end.
constexpr uint32_t SMIS_Header_1_Size = 256;
constexpr uint32_t SMIS_Pixels_Start = 512;
// The sample file name between the pixels and the parameter text.
constexpr uint32_t SMIS_Sample_Name_Size = 120;
// A parameter line holds at most this many tokens of at most SMIS_Token_Size - 1 characters.
constexpr int SMIS_Tokens_Max = 10;
constexpr size_t SMIS_Token_Size = 50;

// Single-record reader of format 82: both headers of the record's input. Non-zero on success, 0
// after the reported failure.
int SMIS_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes the first header (256 bytes): its dump, the matrix and the pixel description. 1.
int SMIS_Read_Header_2a(HWND ctx, Brin_Image* ima, const unsigned char* header);

// Decodes the parameter text (NUL-terminated); a text that does not start with ':' is ignored.
// 1 (an allocation failure skips the rest of the text).
int SMIS_Read_Header_2b(HWND ctx, Brin_Image* ima, char* text);

// Splits a parameter line into tokens separated by runs of commas and blanks (not inside double
// quotes, which stay in the token): a NUL is written over each separator that ends a token, and
// each of the first SMIS_Tokens_Max tokens is copied, cut to SMIS_Token_Size - 1 characters, into
// its slot. The number of tokens kept.
int SMIS_Split_Tokens(char* line, char tokens[SMIS_Tokens_Max][SMIS_Token_Size]);

// Puts the reader of format 82 into the format table.
void SMIS_Register(void);
