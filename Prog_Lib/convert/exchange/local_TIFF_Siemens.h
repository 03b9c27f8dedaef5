// The text side files of Siemens ultrasound TIFF files (format 113): "<name>.cal" beside the
// image and "study.dat" in the parent folder, lines of key=value that complete the record with
// study, patient and system information, the modality and the ultrasound regions.
#pragma once
#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Reads one side file from in (its start) into ima: 1 when the text was read to its end, 0
// after a read error, a line too long or an allocation failure (the values of earlier lines
// stay).
int TIFF_Siemens_Read_Header_Cal(HWND owner, Conv_Input* in, Brin_Image* ima);

// The ".cal" file, then "study.dat" of the parent folder, each read when it exists (found in any
// letter case) under its title line; a record read from a memory block has no folder and reads
// none. Their results are ignored; 0 only when a side file exists but cannot be opened (after
// the open-failure messages).
int TIFF_Siemens_Read_Side_Files(HWND owner, Brin_Image* ima);
