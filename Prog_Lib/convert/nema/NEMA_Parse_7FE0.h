// Where the pixels of a NEMA-family data set lie: the frame table Storage_NEMA that the parser of
// group 7FE0 hangs on the record while the header is read, and its copy and free.
#pragma once
#include <cstdint>

#include "NEMA_Tag_Parse.h"
#include "conv_image.h"
#include "win_types.h"

// One entry per frame (plain data) or per fragment (encapsulated data). Kind STORAGE_NEMA.
struct Storage_NEMA {
  int32_t count;          // valid entries
  int32_t* file_offset;   // absolute position of the entry's bytes in the input
  int32_t* image_offset;  // position of the entry's bytes once all entries are joined
  int32_t* image_size;    // size of the entry in bytes
  int32_t capacity;       // entries allocated in each array (count or more; unused ones are 0)
  uint16_t stored_bits;   // the data set's bits stored, of which a JPEG-2000 colour decode keeps 8
  // The Basic Offset Table of encapsulated data, left out of the entries: where its value lies in
  // the input and its size in bytes (0: the data have none). Its offsets say where each frame's
  // fragments begin.
  int32_t offset_table_pos;
  int32_t offset_table_size;
};

// The parser of group 7FE0 (registered for the parse walk): builds the table from (7FE0,0010),
// drops it on (7FE0,0000). The list, or NULL when the items of encapsulated data are not items
// or memory fails.
Brin_Image** NEMA_Parse_7FE0(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                             Brin_Image** list);

// The storage hooks of kind STORAGE_NEMA: a copy of source's table for target (1, or 0 after the
// allocation-failure pair), and the free that clears g2.storage.
int NEMA_Copy_Header(HWND ctx, Brin_Image* target, Brin_Image* source);
void NEMA_Free_Header(HWND ctx, Brin_Image* ima);
