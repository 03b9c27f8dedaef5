// Bringing raw pixel bytes, as a reader found them in a file or a decoder produced them, into the
// layout the rest of the system reads: whole bytes per sample, native byte order for one- and
// two-plane data, interleaved colour samples in R, G, B[, A] order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "conv_image.h"
#include "utility_message.h"
#include "win_types.h"

// Headings of the pixel pipeline's messages: the error and warning words with their style bytes,
// and the lead of a detail line (two tabs, two blanks, emphasis, a blank).
#define IMAGE_ERROR_HEAD "\xF1\x04" "ERROR:" "\x02 "
#define IMAGE_ERROR_INDENT "    " IMAGE_ERROR_HEAD
#define IMAGE_WARNING_INDENT MSG_WARNING_HEAD
#define IMAGE_DETAIL "\t\t  \xF1 "

// A 64-bit count or size as the %d of a message, cut at the limits of an int.
inline int Image_Message_Int(int64_t value)
{
  return value > INT32_MAX ? INT32_MAX : (value < -INT32_MAX ? -INT32_MAX : static_cast<int>(value));
}
inline int Image_Message_Int(uint64_t value)
{
  return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

// Takes ownership of buffer, which holds *size bytes, and returns the buffer that replaces it
// (the same one, or a new one after the old was released), with *size set to the bytes it holds;
// pix_store is updated after unpacking and pix_config after merging planes. NULL after a
// reported failure (unsupported store, a buffer shorter than the record describes, memory); the
// buffer is then released.
void* Image_Read_Process(HWND owner, Brin_Image* ima, void* buffer, size_t* size);

// Reverses the bytes of every width-byte value of data in place (width 2: adjacent bytes
// exchanged); a trailing part shorter than width is left alone.
void Image_Reverse_Bytes(void* data, size_t size, size_t width);

// The unsupported pixel-store message (and the file line when the record has a name).
void Image_Unsupported_Store(HWND owner, const Brin_Image* ima);

// The product of sizes read from a header, UINT64_MAX when it does not fit in 64 bits: a size
// that large is refused by every check against what an input holds.
uint64_t Image_Size_Product(std::initializer_list<uint64_t> factors);
// The sum of such sizes, UINT64_MAX when it does not fit.
uint64_t Image_Size_Sum(std::initializer_list<uint64_t> terms);

// Bytes that count samples of bits bits each fill when packed, rounded up to whole bytes
// (UINT64_MAX when that does not fit).
uint64_t Image_Packed_Bytes(uint64_t count, unsigned bits);

// Samples of the record: x * y * z * t pixels times the planes (pix_plane when above 2, else 1).
uint64_t Image_Sample_Count(const Brin_Image* ima);
