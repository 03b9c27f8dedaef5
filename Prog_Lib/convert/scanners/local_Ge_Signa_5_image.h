// The pixel readers of GE Signa 5 files (format 12), one per storage code of g2.compression:
// each fills the record's data with x * y 16-bit pixels in the machine's order, from the file
// or memory block at file_offset. The packed forms place their rows by the unpack map of the
// record's storage (GE_SIGNA_5_Comp); the compressed forms decode a difference-coded stream.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Each returns 1 (also for a compressed stream that ended early, after its message) or 0 after
// the reported refusal; what a failing reader allocated for data stays with the record.
int GE_SIGNA_5_Read_Image_Rect(HWND ctx, Brin_Image* ima);
int GE_SIGNA_5_Read_Image_Packed(HWND ctx, Brin_Image* ima);
int GE_SIGNA_5_Read_Image_Compress(HWND ctx, Brin_Image* ima);
int GE_SIGNA_5_Read_Image_Compack(HWND ctx, Brin_Image* ima);

// The pixels of a scanner image of x * y 16-bit values, zero-filled and set on the record, once
// their count is allowed: at most the image limit, and no more than an input of input_bytes can
// fill when a valid input needs least_input of them (conv_image_bounds.h). NULL after the
// refusal or the allocation pair naming "ima->data".
uint16_t* Scanner_Pixels_16(HWND ctx, Brin_Image* ima, uint64_t least_input, uint64_t input_bytes);

// The coded pixel data of a scanner image in a new buffer: the bytes from file_offset to the end
// of the record's input, of which at most `most` (what the decoder can use) are read, and their
// count through *length. NULL after the refusal of an input that holds no byte after
// file_offset, or after the open, seek, read or allocation failure.
unsigned char* Scanner_Read_Stream(HWND ctx, Brin_Image* ima, uint64_t most, uint64_t* length);
