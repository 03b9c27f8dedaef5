// ADAC nuclear-medicine files (format 132): one or more big-endian headers, each a directory of
// (id, value type, address) entries over the values that follow it, then the pixels of the whole
// study (16-bit big-endian, or 8-bit). One record describes the study's slices and frames; the
// generic pixel read takes the pixels at file_offset.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// List reader of format 132: fills the list's one record from every header of the file. The
// same list, or NULL (the list then freed) after a failure, when the first header gives no
// size or when the file has no "more headers" entry.
Brin_Image** ADAC_Read_Header(HWND ctx, Brin_Image** list);

// Reads one header from the cursor's position, applies its entries to the record and dumps
// them. header_count is given for the file's first header, which alone sets it (and the
// first-header meaning of the ids), and NULL for the later ones. The header's size (128, 1664
// or 2048), or 0 after the reported failure.
uint32_t ADAC_Read_Header_2(int32_t* header_count, Conv_Input* in, HWND ctx, Brin_Image* ima);

// Puts the list reader of format 132 into the format table.
void ADAC_Register(void);
