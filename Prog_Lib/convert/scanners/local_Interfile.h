// Interfile 3.3, the nuclear-medicine exchange format (format 91): a text header of
// "key := value" lines naming a data file of plain pixels, one record per frame group of a
// dynamic study and one for the whole file otherwise. The generic pixel read takes each
// record's block of x * y * z * t pixels at its file_offset.
#pragma once
#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// List reader of format 91: opens the first record's input and parses its header, then places
// the frame groups one after another in the data file. The list (perhaps moved, one record per
// frame group), or NULL after the reported refusal, the list then freed.
Brin_Image** Interfile_Read_Header(HWND ctx, Brin_Image** list);

// Parses the header lines from the cursor's position into the list's records. The list, or
// NULL after the reported refusal, the list then freed.
Brin_Image** Interfile_Read_Header_2(HWND ctx, Conv_Input* in, Brin_Image** list);

// Puts the header reader of format 91 into the format table; format 90 keeps none.
void Interfile_Register(void);
