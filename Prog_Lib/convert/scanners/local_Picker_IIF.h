// Picker IIF files of Picker MR scanners (format 81): the frames (slices) of an examination,
// each described by a block of tagged 12-byte entries in a tail at the end of the file, its
// pixels at the offset its block gives. One record for the normal slices and one per pilot
// series, each a stack of z slices read by the generic pixel read at their ima_offset_vect
// entries.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// The series numbering step: 1 when the process starts, 50 for the rest of the process once a
// file whose name ends in a number from 1 to 49 was read (cleared by Brin_Convert_Reset).
extern uint32_t IIF_Series_Step;

// Tag codes run below this; a tail entry of a higher code is no IIF entry.
constexpr uint16_t IIF_TAG_COUNT = 0x6100;

// One slot of the tag table: the entry of its code in the block being parsed.
struct IIF_Tag_Entry {
  uint8_t present;
  uint16_t type;    // 1 general, 2 text, 3 16-bit integer, 4 32-bit integers, 6 IEEE floats
  uint16_t length;  // of the value in bytes
  uint32_t value;   // the value itself (length up to 4, bytes in file order) or its offset
};

// The whole input, read once.
struct IIF_Buffer {
  const unsigned char* bytes;
  uint64_t size;
};

// The typed values of a code of the table, in static storage that the next call of the same
// getter overwrites, or NULL after a warning (absent code, a length over the getter's limit, a
// value outside the buffer, a type the getter does not take). IIF_Get_Int and IIF_Get_Float
// also give the number of values.
const char* IIF_Get_String(uint16_t code, const IIF_Tag_Entry* table, const IIF_Buffer& buffer);
const int32_t* IIF_Get_Int(uint16_t code, const IIF_Tag_Entry* table, const IIF_Buffer& buffer,
                           uint32_t* count);
const float* IIF_Get_Float(uint16_t code, const IIF_Tag_Entry* table, const IIF_Buffer& buffer,
                           uint32_t* count);

// The trace line of the entry of code at level (code 0: the column header).
void IIF_Tail_Print_Entry(HWND ctx, const IIF_Tag_Entry* table, int level, uint16_t code,
                          const IIF_Buffer& buffer);

// Applies the block in the table to its frame's record, growing the list for a pilot series.
// 1, or 0 when a value the frame needs cannot be read or after a memory failure.
int IIF_Tail_Parse(HWND ctx, const IIF_Buffer& buffer, const IIF_Tag_Entry* table,
                   Brin_Image*** list);

// Walks the tail from the first entry at position (entries of them in the first block), one
// block after the other. 1 when the tail ends normally, 0 when a block fails or runs past the
// buffer.
int IIF_Tail_Read(HWND ctx, const IIF_Buffer& buffer, uint64_t position, uint32_t entries,
                  Brin_Image*** list);

// List reader of format 81: the list, one record per series (perhaps moved), or NULL after the
// reported refusal, the list then freed.
Brin_Image** Picker_IIF_Read_Header(HWND ctx, Brin_Image** list);

// Puts the header reader of format 81 into the format table.
void Picker_IIF_Register(void);
