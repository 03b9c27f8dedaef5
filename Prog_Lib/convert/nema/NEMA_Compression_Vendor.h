// What the vendor decompressors share: the gathering of
// compressed bytes spread over several elements, and the registration of their pixel readers and
// of the SPI storage with the record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "NEMA_Read_TAG.h"
#include "conv_image.h"
#include "win_types.h"

// A size as the messages print it (%d).
int Vendor_Int(uint64_t value);

// Compressed bytes gathered from the values of several elements (a malloc buffer, NULL while
// empty). The caller frees data.
struct Vendor_Comp_Data {
  unsigned char* data;
  size_t size;
};

// Appends n bytes; 0 after the realloc pair naming "comp_data" (reported for line and source,
// the caller's), the bytes gathered so far kept.
int Vendor_Comp_Append(HWND owner, Vendor_Comp_Data* comp, const unsigned char* bytes, size_t n,
                       int line, const char* source);
#define VENDOR_COMP_APPEND(owner, comp, bytes, n) \
  Vendor_Comp_Append((owner), (comp), (bytes), (n), __LINE__, __FILE__)

// Reads a value of length bytes (in the byte-order mode) and appends it; an undefined length or
// a value beyond the input fails with a message.
int Vendor_Comp_Read(HWND owner, NEMA_Source* source, uint8_t mode, uint32_t length,
                     Vendor_Comp_Data* comp, int line, const char* source_file);
#define VENDOR_COMP_READ(owner, source, mode, length, comp) \
  Vendor_Comp_Read((owner), (source), (mode), (length), (comp), __LINE__, __FILE__)

// ---- the element walks ---------------------------------------------------------------------
// Opens the record's input (its file, or its block of file_size bytes) at file_offset.
// 1, or 0 after the file messages.
int Vendor_Open_At(HWND owner, NEMA_Source* source, const Brin_Image* ima);
// "<lead> = EXPLICIT_VR BIG_ENDIAN" and the like, at level 13.
void Vendor_Trace_Mode(HWND owner, const char* lead, uint8_t mode);
// The title of a group, at level 11.
void Vendor_Group_Title(HWND owner, uint16_t group);
// The trace of a group met where another was expected ("file:%s, line:%d" first).
void Vendor_Unexpected_Group(HWND owner, uint16_t expected, uint16_t group, int line,
                             const char* source_file);

// What the walk over the elements of group 07A1 gathers: the compressed bytes of (07A1,100A)
// and the first bytes of the scheme name in (07A1,1011).
struct Vendor_07A1_Walk {
  Vendor_Comp_Data comp;
  unsigned char scheme[9];
  size_t scheme_length;
};
// Opens the record's input at file_offset and walks the elements from there until an element
// of 07A1 that ends the data. pmsct: (07A1,1010) is skipped, (07A1,1011) names the scheme, and
// another group ends the walk with what was gathered; otherwise another group fails. 1, or 0
// (the bytes gathered are kept in walk for the caller to free).
int Vendor_Gather_07A1(HWND owner, const Brin_Image* ima, bool pmsct, Vendor_07A1_Walk* walk,
                       const char* source_file);

// Hands x * y 16-bit pixels to the record: data, and pix_store 16.
void Vendor_Set_Pixels16(Brin_Image* ima, uint16_t* pixels);

// Registers the pixel readers of formats 26, 45, 60, 61, 63 and 73 and the copy and free of the
// SPI storage. Called once before the first pixel read; calling it again does no harm.
void NEMA_Vendor_Register(void);
