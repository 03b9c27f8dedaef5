// Detection of the TIFF family: plain TIFF and the two ultrasound variants that hide their
// frames behind a private tag (DSR, DEFF), told apart by walking the directory chain of the
// file's first bytes, without opening the TIFF library.
#pragma once
#include <cstdint>

#include "utility_input.h"
#include "win_types.h"

// Bytes at the start of the input that the directory walk may look at.
constexpr int TIFF_FORMAT_BLOCK_SIZE = 2560;

// Private tags that mark the variants.
constexpr uint16_t TIFF_TAG_DSR = 33799;
constexpr uint16_t TIFF_TAG_DEFF = 33858;

// Reads the first bytes of in again from its start (a file from offset 0 through its open
// descriptor, which stays the caller's; a memory block through the cursor, which is left after
// the bytes read) and walks the directory chain inside them: 111 (DSR) or 110 (DEFF) for
// whichever private tag comes first, else 120 (plain TIFF; also when the chain leaves the bytes
// read or comes back to a directory already seen); 0 when the magic is no TIFF's or a read
// fails (after the file-failure messages).
uint16_t TIFF_Get_Format(HWND owner, Conv_Input* in);

// ---- the directory entries, shared with the private-tag layer ------------------------------

// Byte-order mode of a classic TIFF header's first four bytes ("II*\0": 0, "MM\0*": 1), or -1.
int TIFF_Byte_Order(const unsigned char magic[4]);

constexpr int TIFF_ENTRY_SIZE = 12;

// One 12-byte directory entry: the tag, the type, the count and the value field as stored
// (its four bytes are a value or an offset, by the type and the count).
struct TIFF_Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  unsigned char value[4];
};

// The entry held in bytes (12 of them) in the byte-order mode.
TIFF_Entry TIFF_Entry_Decode(const unsigned char* bytes, uint8_t mode);
