// Siemens Somatom Plus CT images (format 52): a 4096-byte little-endian header of four blocks, the
// last one repeating the text printed on the image, followed by a square matrix of unsigned
// 16-bit pixels (12 bits stored, real value = stored value - 1024) whose size the file's size
// gives. The header decoder also reads the copy of the header that Siemens DICOM files carry in
// (7003,1010).
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of a header.
constexpr uint32_t Somatom_Plus_Header_Size = 4096;

// Single-record reader of format 52: the matrix from the file's size (512 from 524288 bytes on,
// 256 from 131072 on, none below), then the header read and decoded. Non-zero on success, 0
// after the reported failure.
int Siemens_SomatomPlus_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes a header of length bytes into the record, whose x and y hold the matrix size. A value
// shorter than the header is refused with the end-of-file text before anything is set. 1, or 0
// after that refusal or an allocation failure. The caller keeps the block.
int Siemens_SomatomPlus_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                      uint32_t length);

// Puts the reader of format 52 into the format table and the decoder into the DICOM reading's
// hook for Somatom Plus header blocks.
void Siemens_SomatomPlus_Register(void);
