// The header reader of every NEMA-family file (DICOM with and without its preamble, ACR-NEMA 1
// and 2, SPI, Papyrus, SIENET and the Toshiba nuclear-medicine variant): the elements of a data
// set become an attribute tree, and the registered parsers fill the image record from it.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The message level of header dumps (title lines, decoded fields); 0: no dump.
extern int8_t Header_Dump_Level;

// Values longer than this stay in the input during the header read.
constexpr int32_t NEMA_VALUE_IN_MEMORY = 1024;

// Reads the data set of the last record of head_list (a NULL-terminated list holding the one
// record to read; input_type, input, file_size and format set, header_offset 0 to let the
// driver find the data set, or header_offset and NEMA_transfert to start there). Returns the
// list the parsers give back (the same array, or a longer one), or NULL when the header cannot
// be read; the caller keeps the ownership of its records either way.
Brin_Image** NEMA_Read_Header(HWND ctx, Brin_Image** head_list);

// Puts NEMA_Read_Header into the format table for the NEMA-family formats, behind an adapter
// that frees the list when the read fails, as the dispatcher asks of a list reader; registers
// the copy and free of the frame table (STORAGE_NEMA). Called once before the first header read;
// calling it again does no harm.
void NEMA_Register_Reader(void);
