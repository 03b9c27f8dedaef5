// The block readers of GE Signa 5.x files: the suite, exam, series and image header blocks,
// each printed at the header-dump level and stored into the record. The suite reader also reads
// the suite block of Signa 5B files.
#pragma once
#include "conv_image.h"
#include "win_types.h"

// Each reads one block handed over by the structure reader (local_Ge_Signa_5.h), which has
// checked that it holds every byte the reader reads: 1, or 0 after an allocation failure.
int GE_SIGNA_5_Header_Suite(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5_Header_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5_Header_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5_Header_Image(HWND ctx, const unsigned char* block, Brin_Image* ima);
