// Materialise slice files (format 106): a text header of key-word lines, then plain pixels in
// the same file at the offset the header gives, which the generic pixel read takes.
#pragma once
#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Header reader of format 106: opens the record's input and parses its header. 1 or 0.
int Materialise_Read_Header(HWND owner, Brin_Image* ima);

// Parses the header lines from the cursor's position: 1 when they ended at "HEADER_END" or at a
// line without a key, 0 when the header is refused.
int Materialise_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in);

// Puts the header reader of format 106 into the format table.
void Materialise_Register(void);
