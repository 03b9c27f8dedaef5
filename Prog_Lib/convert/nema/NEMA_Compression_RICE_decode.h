// Elscint lossless Rice pyramid: each level of the image is coded as 2-bit residues and
// Rice-coded differences against the level above it, which has half the width and height, up to
// a single pixel. The bit reader is process-wide: one Rice decode at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win_types.h"

// x * y 16-bit pixels (a new buffer) decoded from size bytes of data, or NULL. Every call starts
// the bit reader on its own data (the coarser levels are read inside the call), so that no call
// goes on reading a buffer of an earlier one. The caller keeps data. When the stream ends before
// the image does, the image is returned with the "may be damaged" message.
uint16_t* RICE_Decode(HWND owner, const unsigned char* data, size_t size, uint16_t x, uint16_t y);

// ---- the bit reader (most significant bit first) -------------------------------------------
// Sets the reader on size bytes of data.
void RICE_Start(const unsigned char* data, size_t size);
// The next n bits (n <= 32); bits beyond the data read as 0 and mark the stream as overrun.
uint32_t RICE_Get_Bits(int n);
// The number of 0 bits before the next 1 bit, which is consumed; stops at the end of the data
// (marking the overrun) instead of counting zeros for ever.
uint32_t RICE_Get_Unary(void);
// True once a bit was needed beyond the data.
bool RICE_Overrun(void);
// Bytes of the data taken so far.
size_t RICE_Consumed(void);

// The pixel of coded difference u next to the parent value p.
uint16_t RICE_Unmap(uint32_t u, uint16_t p);
// One block of m coded differences (k, then the values) into out.
void RICE_Decode_Block(int m, uint32_t* out);
// n coded differences, in blocks of 16 (the last holding the remaining 1 to 16), into out.
void RICE_Decode_Samples(uint64_t n, uint32_t* out);
