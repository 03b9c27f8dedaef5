// The header reader of every NEMA-family file (DICOM with and without its preamble, ACR-NEMA 1
// and 2, SPI, Papyrus, SIENET and the Toshiba nuclear-medicine variant): the elements of a data
// set become an attribute tree, and the registered parsers fill the image record from it.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The message level of header dumps (title lines, decoded fields); 0: no dump.
extern int8_t Header_Dump_Level;
