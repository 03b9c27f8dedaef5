// Toshiba nuclear-medicine containers (format 28): a chain of units, each a 64-byte block of
// big-endian 16-bit fields followed by one big-endian implicit-VR ACR-NEMA 1.0 data set, with
// the pixels of every unit elsewhere in the same file. Each unit's block and data set are copied
// into a header file of the scratch folder, which the NEMA header reader then reads; the records
// take their pixels from the container at the offset of their unit's block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The data-offset table holds this many units; a container that uses more is refused.
constexpr int TOSHIBA_NM_MAX_UNITS = 128;

// List reader of format 28: the records of every unit of the container named by the list's one
// record, in unit order, or NULL (the list then freed) after the reported failure. A memory
// block is refused: the records could not name it for their pixels.
Brin_Image** Toshiba_NM_Read_Header(HWND ctx, Brin_Image** head_list);

// The header file of unit k in the scratch folder: "Hitachi_<process id>_%02d.head", so that two
// programs sharing the folder never read each other's files. false when it does not fit size.
bool Toshiba_NM_Header_Name(char* name, size_t size, int k);

// Puts the list reader of format 28 into the format table.
void Toshiba_NM_Register(void);
