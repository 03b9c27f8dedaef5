// JPEG marker analysis and JPEG-2000 boxes: classifies a JPEG or JPEG-2000 code stream held in
// memory by the decoder that reads it and fills the record's size, samples and comment.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"

// Kind of a stream, returned by JPEG_Analyse_Header and kept in g2.compression.
enum JPEG_Kind : uint8_t {
  JPEG_KIND_NONE = 0,          // failure, or no frame header
  JPEG_KIND_LOSSLESS = 0x81,   // SOF3 with at most 2 components: JPEG_Lossless_Image
  JPEG_KIND_DCT = 0x82,        // DCT frames, and lossless ones of more components: the codec
  JPEG_KIND_LS = 0x83,         // JPEG-LS (SOF55): no decoder
  JPEG_KIND_2000 = 0x84,       // JPEG-2000 code stream (SOC)
  JPEG_KIND_ARITHMETIC = 0x85, // arithmetic coding: no decoder
};

// The JP2 signature box's first 8 bytes: length 12 and "jP  ".
extern const unsigned char JP2_Signature[8];
// 1 when data (size bytes) starts with the JP2 signature.
int JP2_Has_Signature(const unsigned char* data, size_t size);

// Walks the markers of data[0 .. size) and returns its kind; fills x, y, g2.pix_size,
// g2.pix_store, g2.pix_plane, g2.pix_sign, g4.lossy_flag, g4.lossy_ratio and g1.image_comment.
// Primes the lossless decoder's tables as it goes. Messages go to Main_Hwnd.
uint8_t JPEG_Analyse_Header(const unsigned char* data, size_t size, Brin_Image* ima);

// Offset of the contiguous code stream (the content of the "jp2c" box) of the JP2 file
// data[0 .. size), or 0. ima is not written.
size_t JPG2K_Box(const unsigned char* data, size_t size, Brin_Image* ima);

// JPEG-2000 segment readers: segment points at the length field after the marker, remaining is
// what the stream holds from there on. 0 after a warning.
int JPG2K_Brin_SIZ(const unsigned char* segment, size_t remaining, int* x, int* y, int* planes,
                   int* bits, int* sign);
int JPG2K_Brin_COD(const unsigned char* segment, size_t remaining);
int JPG2K_Brin_COC(const unsigned char* segment, size_t remaining, int planes);
// The bytes to skip after the marker to reach the next tile-part.
uint32_t JPG2K_Brin_SOT(const unsigned char* segment, size_t remaining);
