// Siemens NUMARIS 2 images (format 51: MAGNETOM MR and SOMATOM CT): a 5632-byte header block,
// a section directory and five sections (installation, patient, measurement, image, image text),
// followed by x * y unsigned 16-bit little-endian pixels. Detection never gives format 51: the
// own-file entry runs only for a caller that names it. The block decoder also reads the copy of
// the block that Siemens DICOM files carry in (7003,1010).
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The bytes of a header block.
constexpr uint32_t NUMARIS_2_Block_Size = 5632;

// Single-record reader of format 51: reads the header block of the record's input and decodes
// it. Non-zero on success, 0 after the reported failure.
int Siemens_NUMARIS_2_Read_Header(HWND ctx, Brin_Image* ima);

// Decodes a header block of length bytes (only its first 5632 are the header) into the record.
// Nothing past length is read: a section that does not lie inside it is reported out of bounds
// and skipped. 1 (also with sections skipped), 0 when the directory is refused or after an
// allocation failure. The caller keeps the block.
int Siemens_NUMARIS_2_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                    uint32_t length);

// Puts the reader of format 51 into the format table and the decoder into the DICOM reading's
// hook for MAGNETOM header blocks.
void Siemens_NUMARIS_2_Register(void);
