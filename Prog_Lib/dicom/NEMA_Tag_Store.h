// The blocks that hold the attribute trees' nodes, short values and descriptions. A record of a
// million small elements would otherwise cost three heap chunks per element, each with its own
// overhead and rounding. Pieces are cut one after the other from the calling thread's block;
// every block counts the pieces it has handed out and is emptied when the last one is given back
// (a few emptied blocks are kept for the next pieces, the others go back to the system), so that a node may move to any list, or outlive the record it was read for,
// without anyone owning the block.
#pragma once
#include <cstddef>

// The largest piece a block hands out; larger ones are the caller's to take from the heap.
constexpr size_t DICOM_STORE_LARGEST = 256;

// n bytes from the calling thread's block, 8-byte aligned, or 4-byte aligned for n up to 4 (a
// value of up to three bytes and its NUL: such pieces fill the gaps the others leave); NULL when
// n is 0 or larger than DICOM_STORE_LARGEST, or when no block can be had.
void* DICOM_Store_Take(size_t n);
// A piece that DICOM_Store_Take handed out, marked whole as no longer in use for the address
// checks of the sanitizer builds.
void DICOM_Store_Give_Back(void* piece);
// A copy of the n bytes of text and a NUL; the copy made just before is handed out again when it
// holds the same text, as a private creator's name is for each element in its block. NULL as
// for DICOM_Store_Take.
char* DICOM_Store_Text(const char* text, size_t n);
// A text that DICOM_Store_Text handed out, left readable: other attributes may still hold it.
void DICOM_Store_Give_Back_Text(char* text);
