// Camtronics XA runs (format 118): a series header and the frame records of one run file, each a
// lossless JPEG stream or a plain 8-bit frame, with the patient and study of the folder's study
// file "header" and the run attributes of the run's companion file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The run file's series header, before its first frame record.
constexpr size_t CAMTRONICS_SERIES_HEADER_SIZE = 472;
// The size of the workstation's companion files, which are never read as runs.
constexpr uint32_t CAMTRONICS_COMPANION_SIZE = 1050072;

// List reader of format 118: one record per image frame of the run file. The list it holds, or
// NULL after the reported failure (the list is then freed whole, as the dispatcher hands it
// over).
Brin_Image** Camtronics_XA_Read_Header(HWND owner, Brin_Image** list);

// Reads the 472-byte series header into ima. 1.
int Camtronics_XA_Read_Date_Time(HWND owner, Brin_Image* ima, const unsigned char* header);

// Reads the study file's size bytes into ima: the fields inside them. 1, or 0 after a memory
// failure.
int Camtronics_XA_Read_Patient(HWND owner, Brin_Image* ima, const unsigned char* contents, size_t size);

// Pixel reader of format 118: the lossless stream of the record's frame. 1 or 0.
int Camtronics_XA_Read_Image(HWND owner, Brin_Image* ima);

// Puts the readers of format 118 into the format table.
void Camtronics_Register(void);
