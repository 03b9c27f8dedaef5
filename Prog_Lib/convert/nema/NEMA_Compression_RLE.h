// DICOM RLE pixel data: each frame a 64-byte header of segment count and offsets, then one
// PackBits segment per byte of a sample, most significant byte first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Decodes every frame that the record's frame table lists in data (size bytes; taken over and
// freed) into a new buffer of t * z frames of x * y * planes * bits allocated / 8 bytes (caller
// frees). Frames the table does not list stay zero. NULL after the reported failure.
void* NEMA_Decompress_RLE(HWND ctx, Brin_Image* ima, void* data, size_t size);

// Decodes one frame of data (size bytes) into out (x * y * segments bytes), the bytes of the
// segments interleaved per pixel. mode: the byte order of the header (bit 0x01 big endian).
// The segments must lie in order inside the frame, each ending where the next begins; a frame
// cut_short (its input ended inside it) keeps what its segments hold up to its end. The number
// of bytes consumed, 0 on failure.
uint32_t NEMA_Decompress_RLE_2(HWND ctx, uint8_t mode, unsigned char* out,
                               const unsigned char* data, uint16_t x, uint16_t y, size_t size,
                               uint32_t segments, bool cut_short = false);
