// GE Signa 5 files (format 12): single CT and MR images of three generations (Signa 4.x, 5.x
// and 5B), each with an "IMGF" header whose section table places the suite, exam, series and
// image header blocks and the pixels. The header reader finds the header, reads the four blocks
// of the file's layout and hands them to the block readers of its generation; the unpack and
// compression sections stay with the record as its private storage, for the pixel readers
// (local_Ge_Signa_5_image.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// How the pixels are stored (g2.compression).
enum GE_SIGNA_5_Compression : int8_t {
  GE_SIGNA_5_PLAIN = 0,     // plain pixels at file_offset, for the generic reader
  GE_SIGNA_5_RECT = 1,      // big-endian 16-bit pixels
  GE_SIGNA_5_PACKED = 2,    // per-row runs placed by the unpack map
  GE_SIGNA_5_COMPRESS = 3,  // difference-coded pixels
  GE_SIGNA_5_COMPACK = 4,   // difference-coded runs placed by the unpack map
};

// The record's private storage (STORAGE_GE_SIGNA_5) for codes 2 to 4.
struct GE_SIGNA_5_Comp {
  uint32_t unpack_size;
  unsigned char* unpack;  // the per-row map: big-endian i16 left count, i16 stored count
  uint32_t compress_size;
  unsigned char* compress;  // kept and copied with the record; no reader reads it
};

// A reader of one header block: (message context, the block's bytes, record) -> 1, or 0.
typedef int (*GE_Signa_Block_Fct)(HWND ctx, const unsigned char* block, Brin_Image* ima);

// One generation: its four block readers, called in order, and the bytes each reads at least
// (the image block's by modality, CT for every modality but MR). A block shorter than its reader
// reads is refused before the reader runs.
struct GE_Signa_Generation {
  const char* name;
  GE_Signa_Block_Fct suite, exam, series, image;
  uint32_t least_suite, least_exam, least_series, least_image_ct, least_image_mr;
};
extern const GE_Signa_Generation GE_Signa_5x;
extern const GE_Signa_Generation GE_Signa_5B;
extern const GE_Signa_Generation GE_Signa_4x;

// Header reader of format 12: 1 when the header was read and every block reader succeeded.
int GE_SIGNA_5_Read_Header(HWND ctx, Brin_Image* ima);
// The same on an open input.
int GE_SIGNA_5_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in);

// Pixel reader of format 12: the reader of g2.compression (1 to 4), 0 for any other code.
int GE_SIGNA_5_Read_Image(HWND ctx, Brin_Image* ima);

// The storage hooks: a copy of the source's storage for target (1, or 0 after the allocation
// pair; no source storage leaves target alone), and its release.
int GE_SIGNA_5_Copy_Header(HWND ctx, Brin_Image* target, Brin_Image* source);
void GE_SIGNA_5_Free(HWND ctx, Brin_Image* ima);

// The texts of the block readers' codes; "Unknow" for a code not listed. Never freed.
const char* GE_Plane_Text(int code);
const char* GE_Scan_Mode_Text(int code);
const char* GE_SFOV_Text(int code);
const char* GE_Recon_Algorithm_Text(int code);

// Puts the header and pixel readers of format 12 into the format table and the storage hooks
// into the storage registry.
void GE_SIGNA_5_Register(void);
