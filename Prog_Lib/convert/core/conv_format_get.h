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

// The numbers a file name carries: *image the value of its last run of decimal digits, *series
// that of the run before it, each 0 when there is none (IMG12_034: series 12, image 34). A run
// too long for 32 bits gives the largest value.
void Brin_Numbers_From_Name(const char* name, uint32_t* series, uint32_t* image);

// A file that a header names by a name found in its content (a data file beside the header): the
// name is taken only as a plain name (not empty, no '/' or '\', not "." or ".."), joined to
// folder ("" for the working folder) and looked up as Brin_Find_Companion does; folder NULL (a
// header read from a memory block) checks the name alone and gives it back unchanged. The
// joined path must fit in size - 1 characters (it is refused, never cut, as a cut name opens
// another file), and what stands there must be a regular file: without blocking on a FIFO, a
// name of anything else is refused. A name that nothing answers keeps its exact spelling, for
// the read of the file to report. 1 with the path in found, or 0 after a message at level.
int Brin_Find_Data_File(HWND owner, const char* folder, const char* name, char* found,
                        size_t size, int level);
