// What the vendor decompressors share: the headings of their messages, the gathering of
// compressed bytes spread over several elements, and the registration of their pixel readers and
// of the SPI storage with the record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Headings of the decoders' messages: the error and warning words with their style bytes.
#define VENDOR_ERROR "    \xF1\x04" "ERROR:" "\x02 "
#define VENDOR_WARNING "    \xF1\x05" "WARNING:" "\x02 "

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

// Hands x * y 16-bit pixels to the record: data, and pix_store 16.
void Vendor_Set_Pixels16(Brin_Image* ima, uint16_t* pixels);

// Registers the pixel readers of formats 26, 45, 60, 61, 63 and 73 and the copy and free of the
// SPI storage. Called once before the first pixel read; calling it again does no harm.
void NEMA_Vendor_Register(void);
