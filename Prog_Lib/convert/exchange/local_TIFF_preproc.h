// The per-frame strip tables of DEFF and DSR files, built once per file before the first frame
// is read: which strips (offset and byte count) hold each frame's fields and planes.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Builds the tables of the record's open TIFF file (g2.storage of kind STORAGE_TIFF) for t
// frames: the DEFF tables when the file has a DEFF record, then the DSR tables when it has a
// DSR record. A record without a handle and a plain TIFF file are left alone. Always 1.
int TIFF_New_Strip_Setup(HWND owner, Brin_Image* ima);

// The DEFF tables from the field table: per frame fields x planes strips, field-major. A frame
// that the field table does not cover gets no arrays. 1 built or already built, 0 after an
// allocation failure (the tables stay as far as built).
int TIFF_DEFF_New_Strip_Setup(int16_t frames, Brin_Image* ima);

// The DSR tables from the frame table: per frame its even field, then its odd field. The byte
// count of a field is the distance to the next field when that lies after it, the rest of the
// first strip for the last one, else the rest of the file; no count runs past the end of the
// file. 1 built or already built, 0 after an allocation failure.
int TIFF_DSR_New_Strip_Setup(int16_t frames, Brin_Image* ima);
