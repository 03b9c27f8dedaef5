// Fonar MR examinations (format 84): a header file, a chain of tagged records (index, patient,
// series, pilot and image records), beside a pixel file named as the header without its
// extension. Consecutive images of one angle pair form a series, and each series becomes one
// record whose x * y * z big-endian 16-bit pixels the generic pixel read takes at its
// file_offset in the pixel file.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// List reader of format 84: reads the header file whole, walks its records and points every
// series' record at the pixel file. The list, one record per series (perhaps moved), or NULL
// after the reported refusal, the list then freed.
Brin_Image** Fonar_Read_Header(HWND ctx, Brin_Image** list);

// Walks the records of the header bytes (size of them, a NUL after them) into the list, which
// grows by one record per series and may move. 1.
int Fonar_Read_Header_2(Brin_Image*** list, HWND ctx, const unsigned char* header,
                        uint64_t size);

// Puts the header reader of format 84 into the format table.
void Fonar_Register(void);
