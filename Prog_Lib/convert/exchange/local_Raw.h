// The raw image file, the system's own exchange format (format 4): a text header of key:value
// tokens followed by, or naming a file of, plain pixels that the generic pixel read takes.
#pragma once
#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Header reader of format 4: opens the record's input and parses its header. 1 or 0.
int Raw_Read_Header(HWND owner, Brin_Image* ima);

// Parses the header text from the cursor's position into the record. 1, or 0 when the header is
// refused (what was set before stays in the record).
int Raw_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in);

// Puts the header reader of format 4 into the format table.
void Raw_Register(void);
