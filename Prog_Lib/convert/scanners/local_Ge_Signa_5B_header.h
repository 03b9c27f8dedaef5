// The block readers of GE Signa 5B files: the exam, series and image header blocks (the suite
// block is read by the Signa 5.x suite reader).
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Each reads one block handed over by the structure reader (local_Ge_Signa_5.h), which has
// checked that it holds every byte the reader reads: 1, or 0 after an allocation failure.
int GE_SIGNA_5B_Header_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5B_Header_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5B_Header_Image(HWND ctx, const unsigned char* block, Brin_Image* ima);
// The modality parts of the image block (bytes 200 on), called by GE_SIGNA_5B_Header_Image.
int GE_SIGNA_5B_Header_Image_CT(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5B_Header_Image_MR(HWND ctx, const unsigned char* block, Brin_Image* ima);

// The bytes each reader reads: the structure reader refuses a shorter block.
enum GE_SIGNA_5B_Block_Bytes : uint32_t {
  GE_SIGNA_5B_EXAM_BYTES = 368,
  GE_SIGNA_5B_SERIES_BYTES = 119,
  GE_SIGNA_5B_IMAGE_CT_BYTES = 240,
  GE_SIGNA_5B_IMAGE_MR_BYTES = 230,
};
