// The TIFF family reader: plain TIFF (120), Siemens ultrasound TIFF with text side files (113)
// and the two ultrasound variants whose frames hang on private tags, DEFF (110) and DSR (111).
// The header read opens the file through the private-tag layer once and keeps the handle on
// the record (g2.storage, kind STORAGE_TIFF) until the record is freed; a memory block is
// first copied to a private temporary file, which the free removes. The library's warnings and
// errors reach the message hook through the two handlers.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "conv_image.h"
#include "local_TIFF_private.h"
#include "win_types.h"

// Reader kinds, kept in g2.compression after the header read (never 0); only the low four bits
// select the field handling of a frame.
enum TIFF_Reader_Kind : uint8_t {
  TIFF_KIND_PLAIN = 1,        // one image per frame
  TIFF_KIND_INTERLACED = 2,   // two fields one after the other; the first gives the even rows
  TIFF_KIND_ODD_FIELD = 4,    // only the odd field: rows doubled, the even rows interpolated
  TIFF_KIND_EVEN_FIELD = 5,   // only the even field: rows doubled, the odd rows interpolated
  TIFF_KIND_TWO_SAMPLES = 16, // added for DSR files whose strips hold a grey and a colour plane
};
#define TIFF_KIND_FIELDS(kind) ((kind) & 0x0F)

// The reader kind of a DSR frame entry: both fields 2, only the odd one 4, only the even one 5;
// 0 when it has neither.
uint8_t TIFF_DSR_Frame_Kind(const DSR_Frame_Entry& entry);

// Header reader of the four formats: 1, or 0 after the reported failure (the dispatcher frees
// the record, which closes the handle and removes a complete temporary copy).
int TIFF_Read_Header(HWND owner, Brin_Image* ima);

// Storage hooks of STORAGE_TIFF. The free closes the handle and, for a temporary copy, removes
// it and gives the record its memory block back. The copy gets no handle; a copy of a record
// read through a temporary file reads from the caller's block again (its pixel read refuses).
void TIFF_Free_Header(HWND owner, Brin_Image* ima);
int TIFF_Copy_Header(HWND owner, Brin_Image* target, Brin_Image* source);

// The library's process-wide message handlers: the text (cut to 510 characters, then ".") as a
// warning, or as an error and once more at the audit level as "ERROR: %s".
void TIFF_Warning_Handler(const char* module, const char* format, va_list args);
void TIFF_Error_Handler(const char* module, const char* format, va_list args);

// Installs the handlers and registers the readers, the strip set-up and the storage hooks.
void TIFF_Register(void);

// Template of a temporary copy's name: the scratch folder and two random values.
#define TIFF_TEMP_NAME_FORMAT "%s_mom_tiff_%04x%04x"
