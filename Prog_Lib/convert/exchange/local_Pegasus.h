// Pegasus files (format 95): JPEG-2000 code streams, with the patient and study header of a
// DICOM companion of the same folder and name (extension ".dcm") when there is one.
#pragma once
#include "conv_image.h"
#include "win_types.h"

// List reader of format 95: the companion's header when it is found, then the code stream's
// dimensions. The list it holds (the companion's reader may have moved it), or NULL after the
// reported failure (the list is then freed, as the dispatcher hands it over).
Brin_Image** Pegasus_Read_Header(HWND owner, Brin_Image** list);

// Pixel reader of format 95: the code stream of file_data (never the companion), rows kept as
// decoded (the flip flag of the header turns them over). 1 or 0.
int Pegasus_Read_Image(HWND owner, Brin_Image* ima);

// Puts the readers of format 95 into the format table.
void Pegasus_Register(void);
