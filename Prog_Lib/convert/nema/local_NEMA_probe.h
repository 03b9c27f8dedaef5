// The content probe that tells the NEMA-family formats apart, and the search for the first data
// element of a data set written without a preamble.
#pragma once
#include <cstdint>

#include "NEMA_Read_TAG.h"
#include "utility_input.h"
#include "win_types.h"

// Start offsets the search tries, in order, each in the four byte-order modes.
#define NEMA_OFFSET_TRIALS 7

// 25 (preamble and "DICM"), 21 (ACR-NEMA 1), 22 (ACR-NEMA 2), 23 (data set without preamble),
// 58 (SPI) or 28 (Toshiba nuclear medicine), read through a copy of the caller's cursor (a
// file's descriptor is moved, nothing is closed); 0 when the input holds no NEMA-family data or
// cannot be read.
// The library warnings stay silent while the probe reads (Msg_Level_Warning is restored on
// every way out).
uint16_t NEMA_Get_Format(HWND ctx, Conv_Input* in);

// Finds the first data element of a data set among the start offsets 0, 9, 24, 64, 256, 512 and
// 1024 in the byte-order modes 0 to 3 (implicit VR), confirmed by ten elements read in a row:
// 1 with the offset and the mode, or 0.
int NEMA_Get_Offset(HWND ctx, NEMA_Source* source, uint32_t* offset, uint8_t* mode);
