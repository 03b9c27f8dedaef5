// Optimed XA run files (format 119): the frames of one run, lossless JPEG streams behind a
// "DIMA" header or plain 8-bit frames, described with the patient, study and run record of the
// folder's "ARCHIVE.PAT".
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The length of the study record of "ARCHIVE.PAT" (after its optional four-byte label).
constexpr size_t OPTIMED_RECORD_SIZE = 670;
// The runs the record describes.
constexpr int OPTIMED_RUNS = 100;

// List reader of format 119: one record per frame of the run file. The list it holds (grown, or
// empty for a plain file without a whole frame), or NULL after the reported failure (the list is
// then freed, as the dispatcher hands it over).
Brin_Image** Optimed_XA_Compressed_Read_Header(HWND owner, Brin_Image** list);

// Reads the size bytes of "ARCHIVE.PAT" into ima for run: 1, or 0 for a record shorter than
// its layout, a run out of range or a memory failure.
int Optimed_Read_ARCHIVE_PAT(HWND owner, const unsigned char* contents, size_t size, Brin_Image* ima,
                             int run);

// The form of a run file by its first 8 bytes: 1 compressed ("DIMA"), 2 plain.
int Optimed_Read_Header_2(HWND owner, const unsigned char* first);

// Pixel reader of format 119: the lossless stream of the record's frame. 1 or 0.
int Optimed_XA_Compressed_Read_Image(HWND owner, Brin_Image* ima);

// Puts the readers of format 119 into the format table.
void Optimed_Register(void);
