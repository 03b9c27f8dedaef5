// The pixel reader of NEMA-family records: positions the input on (7FE0,0010), gathers the frames
// or fragments the frame table lists into chunks, decodes them by the compression code and runs
// the photometric conversion.
#pragma once
#include <cstdint>

#include "NEMA_Parse_7FE0.h"
#include "NEMA_Read_TAG.h"
#include "conv_image.h"
#include "win_types.h"

// 1 when the record's data holds its pixels, 0 after the reported failure.
int NEMA_Read_Image(HWND ctx, Brin_Image* ima);

// Reads the pixels of the element whose header (group, element, VR, length) was just read from
// source, in the byte-order mode. 1 (pixels stored in data, or an element with nothing to read)
// or 0.
int NEMA_Read_7FE0(HWND ctx, NEMA_Source* source, uint8_t mode, uint16_t group, uint16_t element,
                   uint16_t VR, uint32_t length, Brin_Image* ima);

// The report that frame (counted from 0) of a record of `frames` cannot be shown, after the
// reason: the read then fails, whichever frame it is. A single frame is not named.
void NEMA_Frame_Failed(HWND ctx, uint64_t frame, uint64_t frames);

// The record's frame table, or NULL when it hangs none (or storage of another kind).
const Storage_NEMA* NEMA_Image_Frame_Table(const Brin_Image* ima);

// Puts NEMA_Read_Image into the format table for formats 21, 22, 23, 25, 28, 58, 101 and 102.
// Called once before the first pixel read; calling it again does no harm.
void NEMA_Image_Register(void);
