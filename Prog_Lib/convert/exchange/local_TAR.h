// Tar archives (format 6): recognised by their ustar header, whose checksum is traced, and read
// into no image: the record keeps its zero size, which the dispatcher refuses.
#pragma once
#include "conv_image.h"
#include "win_types.h"

// List reader of format 6: reads the first 512-byte header block. The list unchanged, or NULL
// after the reported failure (the list is then freed, as the dispatcher hands it over).
Brin_Image** TAR_Read_Header(HWND owner, Brin_Image** list);

// Traces the ustar checksum of a 512-byte header block beside its stored field; always 1 (a sum
// that differs refuses nothing).
int TAR_Check_Sum(HWND owner, const unsigned char* header);

// Puts the list reader of format 6 into the format table.
void TAR_Register(void);
