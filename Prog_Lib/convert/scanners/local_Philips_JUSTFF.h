// Philips Tomoscan CT files of the JUSTFF kind (format 72): the magic "JUSTFF" with two zero
// bytes and a start byte, then records of a tag, a type and a length (big-endian) up to the
// block of tag 0x259, whose bytes are the pixels (16-bit big-endian words).
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Header reader of format 72: 1 when the header was read (also when no pixel record was found,
// file_offset then 0), 0 on failure.
int Philips_JUSTFF_Read_Header(HWND ctx, Brin_Image* ima);

// Interprets one record whose length value bytes are in value (not NUL-terminated) and prints
// its dump line. 1 in every case.
int Philips_JUSTFF_Read_Header_2(HWND ctx, Brin_Image* ima, uint16_t tag, uint8_t type,
                                 uint32_t length, const unsigned char* value);

// The value getters: each reports a record of another type or length at Msg_Level_Error.
int32_t Philips_JUSTFF_Get_Int(HWND ctx, uint8_t type, uint32_t length, const unsigned char* value);
float Philips_JUSTFF_Get_Float(HWND ctx, uint8_t type, uint32_t length,
                               const unsigned char* value);
// A new NUL-terminated copy (freed by the caller), or NULL.
char* Philips_JUSTFF_Get_String(HWND ctx, uint8_t type, uint32_t length,
                                const unsigned char* value);
// The date or time set into target, or NULL (also, silently, for a NUL among the first four
// characters).
Brin_Date* Philips_JUSTFF_Get_Date(HWND ctx, Brin_Date* target, uint8_t type, uint32_t length,
                                   const unsigned char* value);
Brin_Time* Philips_JUSTFF_Get_Time(HWND ctx, Brin_Time* target, uint8_t type, uint32_t length,
                                   const unsigned char* value);

// Puts the header reader of format 72 into the format table.
void Philips_JUSTFF_Register(void);
