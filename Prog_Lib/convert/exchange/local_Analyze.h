// Analyze 7.5 pairs (formats 104 big-endian and 105 little-endian): a 348-byte header file and
// the file of the same name with the extension ".img" that holds the voxels, read later by the
// generic pixel read.
#pragma once
#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// The header's three parts: header_key, image_dimension and data_history.
constexpr size_t ANALYZE_KEY_SIZE = 40;
constexpr size_t ANALYZE_DIMENSION_SIZE = 108;
constexpr size_t ANALYZE_HISTORY_SIZE = 200;

// Header reader of formats 104 and 105. The header must be a file (its voxels lie in the file
// beside it): a memory block is refused. 1 or 0.
int Analyze_Read_Header(HWND owner, Brin_Image* ima);

// The three parts read one after the other from the cursor, then the voxel file named. 1, or 0
// when a part is short or refused (what was set before stays in the record).
int Analyze_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in);

// Each part of the header held in memory, in the byte order of g2.pix_swap: prints its fields
// at Header_Dump_Level and maps them into the record. The key part stores nothing and gives 1;
// the dimension part gives 0 for a datatype the reader does not know, the history part 0 after
// a failed copy of a text.
int Analyze_Read_Header_Key(HWND owner, Brin_Image* ima, const unsigned char* bytes);
int Analyze_Read_Header_Dimension(HWND owner, Brin_Image* ima, const unsigned char* bytes);
int Analyze_Read_Header_History(HWND owner, Brin_Image* ima, const unsigned char* bytes);

// Puts the header reader of formats 104 and 105 into the format table.
void Analyze_Register(void);
