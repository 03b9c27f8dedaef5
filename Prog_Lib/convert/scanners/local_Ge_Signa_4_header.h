// The block readers of GE Signa 4.x files: the suite, exam, series and image header blocks,
// found in the data-base section by their suite ID.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Each reads one block of its fixed length handed over by the structure reader
// (local_Ge_Signa_5.h): 1, or 0 after an allocation failure.
int GE_SIGNA_4_Header_Suite(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_4_Header_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_4_Header_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_4_Header_Image(HWND ctx, const unsigned char* block, Brin_Image* ima);

// The bytes each reader reads (the blocks are longer).
enum GE_SIGNA_4_Block_Bytes : uint32_t {
  GE_SIGNA_4_SUITE_BYTES = 23,
  GE_SIGNA_4_EXAM_BYTES = 342,
  GE_SIGNA_4_SERIES_BYTES = 111,
  GE_SIGNA_4_IMAGE_CT_BYTES = 311,
  GE_SIGNA_4_IMAGE_MR_BYTES = 237,
};
