// Shimadzu MR image files (format 77): a 1544-byte big-endian main header, one 256-byte image
// record per slice from offset 2048 when there are several, and the slices' 16-bit signed
// little-endian pixels from the end of the header area on, each where the record before it says.
#pragma once
#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// List reader of format 77: fills the list's one record with every slice of the file. The same
// list, or NULL (the list then freed) after the reported failure.
Brin_Image** Shimadzu_MR_Read_Header(HWND ctx, Brin_Image** list);

// Reads the main header and the image records from the cursor into the list's first record:
// the dump, the geometry, and each slice's pixel offset and origin. 1, or 0 after the reported
// failure.
int Shimadzu_MR_Read_Header_2(HWND ctx, Conv_Input* in, Brin_Image** list);

// Puts the list reader of format 77 into the format table.
void Shimadzu_MR_Register(void);
