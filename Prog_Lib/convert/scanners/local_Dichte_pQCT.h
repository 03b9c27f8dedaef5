// Stratec XCT pQCT files (format 86): a little-endian file of length-prefixed blocks, either one
// image (a scan record, a patient record, a picture record and plain signed 16-bit pixels) or
// several scan blocks whose 25-row strips are laid under one another into a 416 x 416 image.
// The patient's data may also stand in two text files beside the image, "D" + the image name's
// digits with ".PAT" and ".MEA".
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The private storage of a record of several scan blocks (kind STORAGE_DICHTE): for each block,
// the file offset where its pixel strip starts.
struct Dichte_Storage {
  uint32_t nb_offset;
  uint32_t* offset;
};

// Header reader of format 86 (files only: a memory block is refused after the note). Reads the
// companions, then the blocks. 1, or 0 after the reported failure.
int Dichte_pQCT_Read_Header(HWND ctx, Brin_Image* ima);

// Pixel reader of a record of several scan blocks: the strips of blocks 0 to n - 2 (as many as
// the image holds) with a separator row of 1028 under each. 1, or 0 after the reported failure.
int Dichte_pQCT_Read_Image(HWND ctx, Brin_Image* ima);

// The companion texts (NUL-terminated, as Conv_Get_File gives them): their first ten lines into
// the record. 1, or 0 after an allocation failure.
int Dichte_pQCT_Read_Patient_File(HWND ctx, Brin_Image* ima, const char* text);
int Dichte_pQCT_Read_Measurement_File(HWND ctx, Brin_Image* ima, const char* text);

// The date of a day count in which 693,596 is 1 January 1900, by the scanner's own reckoning
// (which differs from the calendar near the turns of the centuries): 1 with the date written, 0
// and nothing written when the count gives none (a year beyond 16 bits included).
int Day_Number_To_Date(int64_t day_number, int* year, int* month, int* day);

// Puts the readers and the storage hooks of format 86 into their tables.
void Dichte_pQCT_Register(void);
