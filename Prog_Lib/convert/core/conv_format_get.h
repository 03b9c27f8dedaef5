// Format detection: the format number of a file or memory block, from its first bytes and a few
// small blocks at fixed offsets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win_types.h"

// Set once the first "still in development" note has been sent: one note per process at most.
extern uint8_t Format_Note_Given;

// The format number of input by the input convention (stream_length 0: input is a file name,
// else a memory block of that length): 0 when it cannot be read (after the file-failure
// messages), 1 for no known format, 2 for no image, else a number of conv_format.h. A file is
// opened read-only and closed again; a memory block is read through one fresh ring position.
uint16_t Brin_Image_Format_Get(HWND owner, uint32_t stream_length, const void* input);

// Looks for file_name inside folder ("" for the working folder): the exact spelling first, else
// any spelling that differs only in case, as the systems that wrote the companion files found
// them. 1 and the path in found (size bytes), or 0 (also when the path would not fit).
int Brin_Find_Companion(const char* folder, const char* file_name, char* found, size_t size);
