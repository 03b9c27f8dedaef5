// Toshiba PD file sets (format 68): one MR examination as files sharing a base name. The PD file
// holds the study block, one block per series and one per image; the text headers ".S00" to
// ".S04" add the model and the patient position; each series' pixels are in its ".Pnn" file and
// each pilot (scout) image in a ".Gnn" file of a 512-byte header and 512 x 512 pixels.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// The room of the PD file's blocks: series block numbers in block 0, image block numbers in a
// series block. A larger count would read past its block: the file is refused.
constexpr int TOSHIBA_PD_MAX_SERIES = 100;
constexpr int TOSHIBA_PD_MAX_IMAGES = 98;

// List reader of format 68: the text headers, the PD file's series (one record each, pixels in
// the series' pixel file), then one record per pilot file. The grown list, or NULL after the
// reported refusal (the list is then freed). Files only.
Brin_Image** Toshiba_PD_Read_Header(HWND owner, Brin_Image** list);

// Reads one text header into ima: the model from its first line, the patient position from every
// line. 1 when head or feet first and supine were both seen, else 0.
int Toshiba_PD_Read_Text_Header(HWND owner, Conv_Input* in, Brin_Image* ima, const char* name);

// Fills the series records of *list from the PD file whose block 0 is given: the number of series
// records kept, 0 when none was kept or after a reported failure (*failed set then).
int Toshiba_PD_Read_File(HWND owner, Conv_Input* in, const unsigned char* block_0,
                         Brin_Image*** list, bool* failed);

// Fills one series record from its series block and reads its image blocks: z (1 for a series
// of no image, which the dispatcher then refuses), 0 after a reported failure.
int Toshiba_PD_Read_Series(HWND owner, Conv_Input* in, const unsigned char* block,
                           Brin_Image* ima);

// Takes an image block into ima: 1 when used, 0 when its byte 4 is not ':' (nothing changes).
int Toshiba_PD_Read_Image_Block(HWND owner, const unsigned char* block, Brin_Image* ima);

// Makes ima the record of the pilot file open in in: 1, or 0 on failure.
int Toshiba_PD_Read_Pilot(HWND owner, Conv_Input* in, Brin_Image* ima, const char* name);

// Puts the list reader of format 68 into the format table.
void Toshiba_PD_Register(void);
