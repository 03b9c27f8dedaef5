// Siemens ECAT 7 matrix files (format 131): a 512-byte main header, a directory of matrices in
// blocks chained from block 2, and per matrix a 512-byte subheader followed by its planes, all
// big-endian in 512-byte blocks. One record per gate and frame; the generic pixel read takes the
// planes that follow each subheader.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// List reader of format 131: the main header into the first record, the directory, then one
// record per matrix with its subheader. The grown list, or NULL after the reported failure (the
// list is then freed, as the dispatcher hands it over).
Brin_Image** Siemens_ECAT_Read_Header(HWND owner, Brin_Image** list);

// The same over an open cursor (the input of the list's first record).
Brin_Image** Siemens_ECAT_Read_Header_2(HWND owner, Brin_Image** list, Conv_Input* in);

// Decodes the 512-byte main header block into the record and the reader's state: the number of
// records, (gates) x (frames) with counts of 0 or less taken as 1, or 0 after an allocation
// failure.
int Siemens_ECAT_Read_Main_Header(HWND owner, Brin_Image* ima, const unsigned char* block,
                                  const char* name);

// Decodes one 512-byte directory block: the first blocks of its used entries go to
// first_block[*filled ...] and *filled grows by their count. The number of the next directory
// block, or 0 (with a warning) when the block lists more entries than it can hold or than
// records remain without one.
uint32_t Siemens_ECAT_Read_Directory(HWND owner, const unsigned char* block, uint32_t* first_block,
                                     int records, int* filled);

// Decodes one 512-byte image subheader into the record: 1, or 0 when the subheader is refused or
// an allocation failed (what was decoded before stays).
int Siemens_ECAT_Read_Subheader(HWND owner, Brin_Image* ima, const unsigned char* block,
                                const char* name);

// Puts the list reader of format 131 into the format table.
void Siemens_ECAT_Register(void);
