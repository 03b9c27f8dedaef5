// Elscint lossless Rice pixel data (format 63): the compressed bytes sit in (07A1,100A) elements
// and decode through the Rice pyramid of NEMA_Compression_RICE_decode.h.
#pragma once
#include "conv_image.h"
#include "win_types.h"

// Pixel reader of format 63: 1 when data holds the pixels, 0 otherwise.
int RICE_Read_Image(HWND owner, Brin_Image* ima);
