// Imatron CT files (format 85): 512-byte blocks, block 0 a directory of the other areas, the
// file header and each slice header a directory of named entries whose values lie in data
// areas of their own. One record of z slices; the generic pixel read takes the slices from
// file_offset, after the last slice header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The most values of an entry that are used (more are cut).
constexpr int IMATRON_VALUES = 512;

// Single-record reader of format 85: 1, or 0 after the reported refusal.
int Imatron_Read_Header(HWND ctx, Brin_Image* ima);

// Parses the file-header directory (entries of words_per_entry 16-bit words in fh, fh_size
// bytes) with its values in fhd (fhd_size bytes). 1, or 0 after the reported refusal.
int Imatron_Read_Header_2(HWND ctx, Brin_Image* ima, int entries, int words_per_entry,
                          const unsigned char* fh, size_t fh_size, const unsigned char* fhd,
                          size_t fhd_size);

// Parses the header of slice (from 0) from the slice directory sh and that slice's values shd.
// 1, or 0 after the reported refusal.
int Imatron_Read_Slice_Header(HWND ctx, Brin_Image* ima, int slice, int entries, int words_per_entry,
                              const unsigned char* sh, size_t sh_size, const unsigned char* shd,
                              size_t shd_size);

// Stores text in date with the template its form shows ("ddmmmyyyy", "mmm-dd-yy", "dd-mmm-yy"
// or "mm-dd-yy").
void Imatron_Set_Date(Brin_Date* date, const char* text);

// Puts the header reader of format 85 into the format table.
void Imatron_Register(void);
