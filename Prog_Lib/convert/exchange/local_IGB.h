// IGB image files (format 5): a text header of key:value tokens, labelled lines and comments,
// optional slice positions, then plain pixels that the generic pixel read takes.
#pragma once
#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Header reader of format 5: reads the header of the record's input and places the pixels right
// after it. z (non-zero) when the header was accepted, else 0.
int IGB_Read_Header(HWND owner, Brin_Image* ima);

// Parses the header and the slice positions from the cursor's position, and leaves the cursor
// right after them. t x z when the header was accepted, 0 otherwise (what was set before stays
// in the record).
int IGB_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in);

// Puts the header reader of format 5 into the format table.
void IGB_Register(void);
