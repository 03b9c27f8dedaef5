// ATL ultrasound files (format 7): a 512-byte header this reader leaves alone, then one JPEG
// stream per image, each beginning with FF D8, without gaps.
#pragma once
#include "conv_image.h"
#include "win_types.h"

// Where the first stream starts.
constexpr uint32_t ATL_HEADER_SIZE = 512;

// List reader of format 7: one record per stream, whose file_offset is the stream's first byte
// and file_size the offset just past it. The grown list, or NULL after the reported failure (the
// list it holds is then freed, as the dispatcher hands it over). The pixels are
// JPEG_Read_Image's.
Brin_Image** ATL_Image_Read_Header(HWND owner, Brin_Image** list);

// Puts the readers of format 7 into the format table.
void ATL_Image_Register(void);
