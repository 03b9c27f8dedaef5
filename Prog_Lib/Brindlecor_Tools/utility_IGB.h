// The toolkit's small file utility: the header and pixels of IGB files (a text header of
// "key:value" tokens, then raw elements) and uncompressed 24-bit TGA files, both read into an
// IGB_Image whose pixel buffer the caller releases with IGB_Free_Image.
#pragma once
#include <cstdint>
#include <cstdio>

struct IGB_Image {
  uint8_t* data;  // x * y elements of `bytes` bytes: file row order for IGB, top row first for TGA
  int16_t x;      // width
  int16_t y;      // height
  int16_t bytes;  // bytes per element; 4 for TGA
};

// Largest width or height either reader takes: sizes come from the file and are refused
// beyond it, before anything is allocated.
constexpr int16_t IGB_MAX_SIDE = 16384;

// Sets x, y and bytes from the header and returns the data offset; 0 when the file cannot be
// opened or the header is invalid (line of 80 characters, end of file inside the header, a
// token without a colon, a size missing, not positive or above IGB_MAX_SIDE, or an unknown type).
uint32_t Utility_IGB_Read_Header(const char* file_name, IGB_Image* image);
// A whole IGB image, or a TGA image when the name ends in ".tga". 4-byte elements come back
// rotated by one byte (the file's first byte last); other sizes as stored.
int Utility_IGB_Read_Image(const char* file_name, IGB_Image* image);
// A 24-bit TGA image as 4-byte pixels blue, green, red, opacity (pure black transparent).
int TGA_Read_Image(const char* file_name, IGB_Image* image);
// Releases data (the field is not cleared).
void IGB_Free_Image(IGB_Image* image);

// ---- shared with the icon reader ------------------------------------------------------------

// The TGA header fields this system reads.
struct TGA_Header {
  uint16_t width;
  uint16_t height;
  uint8_t bits;
};
// Reads the 18-byte header and the width x height x 3 pixel bytes (bottom row first) of an
// open TGA file into a new buffer (*pixels, caller frees). Result: 1 read, 0 the file ends
// early or the sizes are not 1..IGB_MAX_SIDE (nothing is allocated then), -1 not 24 bits per
// pixel (header filled), -2 no memory. Sizes are checked against the file's length first.
int TGA_Read_File(FILE* file, TGA_Header* header, uint8_t** pixels);
