// What a header may make a pixel reader allocate. Headers are read from files that may be damaged
// or hostile, so every size a reader takes from them passes these checks before anything is
// allocated: one limit on the size of an image, one on how much zero padding may stand in for
// pixels a file does not hold, and one on what a coded input can fill. The pixel entry, every
// decoder and every format reader call them; each refusal gives its own message.
#pragma once
#include <cstdint>

#include "win_types.h"

// The programs were made for a 2 GiB address space: no image may need more bytes than this.
constexpr uint64_t IMAGE_MAX_BYTES = uint64_t{1} << 31;

// The largest image, in bytes, that a read may make: IMAGE_MAX_BYTES unless a test lowered it.
// The programs' setup, which every harness takes, restores the full limit: a fuzz run finds an
// outsized allocation by its own memory limit, not by a lowered one.
uint64_t Image_Max_Bytes(void);
// Lowers (or restores, with 0) the largest image; the programs' setup restores it, tests lower it.
void Image_Set_Max_Bytes(uint64_t bytes);

// 1 when an image, or a decoder's working memory, of `bytes` bytes may be allocated; otherwise 0
// after "Image too large to be read: (%llu bytes)" at the image readers' error level.
int Image_Size_Allowed(HWND ctx, uint64_t bytes);

// 1 when `read` bytes of pixels may be zero-padded to the `wanted` bytes the header describes:
// padding stands in for pixels a file could not give, never for an image the file could not hold,
// so it may add at most 16 x (file size + 64 KiB). Otherwise 0 after
// "End of File while reading: (%d /vs/ %d)".
int Image_Padding_Allowed(HWND ctx, uint64_t file_size, uint64_t read, uint64_t wanted);

// The input bound of a decoder: 1 when `output` bytes of pixels may be allocated for a coded input
// of `input` bytes, of which a valid stream needs at least `least_input` to fill that output (each
// decoder says how it counts them). A shorter input is still decoded when what it cannot fill is
// no more than the zero padding Image_Padding_Allowed grants a file of `input` bytes, as the
// decoders leave the pixels zero that a cut stream does not reach. Also applies
// Image_Size_Allowed. Otherwise 0 after "Image too large to be read: (%llu bytes)".
int Image_Output_Allowed(HWND ctx, uint64_t output, uint64_t least_input, uint64_t input);
// The same bound without its message, for a library adapter that reports through its caller.
bool Image_Output_Fits(uint64_t output, uint64_t least_input, uint64_t input);
// The message of a refusal by size: "Image too large to be read: (%llu bytes)".
void Image_Too_Large(HWND ctx, uint64_t bytes);

// How a decoder's buffer is taken from the system: a plain one, or the large pages of a whole
// image or plane that is written through at once (Util_Calloc_Large).
enum Image_Buffer_Kind { IMAGE_BUFFER_PLAIN, IMAGE_BUFFER_LARGE };

// The one allocation step of a decoder's pixel and working buffers: `count` zeroed units of `size`
// bytes, filled from a coded input of `input` bytes of which a valid stream needs `least_input`
// (as for Image_Output_Allowed). NULL after that bound's refusal, or after the calloc pair naming
// `var` when the system has no room. Freed with free().
void* Image_Output_Buffer(HWND ctx, uint64_t count, uint64_t size, uint64_t least_input,
                          uint64_t input, const char* var,
                          Image_Buffer_Kind kind = IMAGE_BUFFER_PLAIN);

// Bytes that `count` units fill at `bits` bits each, rounded up (UINT64_MAX when that overflows):
// the usual way of counting a decoder's least input.
uint64_t Image_Least_Bytes(uint64_t count, uint64_t bits);
