// Byte reads of NEMA-family data (DICOM with or without its preamble, ACR-NEMA and their vendor
// variants) from a file or a memory block, and the element reader that reads one data-element
// header, tells explicit from implicit VR and repairs the header faults of known writers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "utility_input.h"
#include "win_types.h"

// ---- byte-order mode of every read -------------------------------------------------------------
constexpr uint8_t NEMA_MODE_BIG_ENDIAN = 0x01;  // reverse all bytes of a number
constexpr uint8_t NEMA_MODE_WORD_SWAP = 0x02;   // swap the two bytes of each 16-bit word
constexpr uint8_t NEMA_MODE_EXPLICIT = 0x08;    // explicit VR stream
constexpr uint8_t NEMA_MODE_MARKER = 0xF0;      // software that wrote the file
constexpr uint8_t NEMA_MARKER_GE_13 = 0x10;     // writer whose value lengths of 13 are really 10

constexpr uint32_t NEMA_UNDEFINED_LENGTH = 0xFFFFFFFF;
// Bytes a file source reads ahead, so that a header costs a few read() calls, not two per element.
constexpr size_t NEMA_SOURCE_WINDOW = 16384;

// Where the NEMA reads take their bytes: the input cursor (Conv_Input) and, for a file, a
// read-ahead window over it. A memory block is read through the cursor alone.
struct NEMA_Source {
  Conv_Input input;
  uint64_t position;      // file: position of the next byte to hand out
  uint64_t window_start;  // file: position of window[0]
  size_t window_size;     // file: bytes of window that hold the file's bytes
  unsigned char window[NEMA_SOURCE_WINDOW];
};

// Opens a source by the input convention: stream_length 0 opens input as a file name (a failure
// is reported at report_level, 0 silently), otherwise reads the block from its first byte.
int NEMA_Source_Open(HWND ctx, NEMA_Source* source, uint32_t stream_length, const void* input,
                     int report_level);
// A source over a block of length bytes whose reads start at start.
int NEMA_Source_Open_Memory(NEMA_Source* source, const void* block, uint32_t length,
                            uint32_t start);
// Closes a file source; a block stays its owner's. Safe on a closed source.
void NEMA_Source_Close(NEMA_Source* source);

uint64_t NEMA_Tell(const NEMA_Source* source);
uint64_t NEMA_Size(const NEMA_Source* source);
uint64_t NEMA_Remaining(const NEMA_Source* source);
// Moves to an absolute position inside the data (its end included).
int NEMA_Seek(HWND ctx, NEMA_Source* source, uint64_t position);

// ---- byte reads (1 or a pointer on success, 0 or NULL on failure) ------------------------------
// n bytes into destination; the mode is not applied.
int NEMA_Read_Bytes(HWND ctx, NEMA_Source* source, uint8_t mode, size_t n, void* destination);
// A new malloc buffer of n bytes, pair-swapped with mode bit 0x02, and a NUL after them.
unsigned char* NEMA_Read_Buffer(HWND ctx, NEMA_Source* source, uint8_t mode, size_t n);
// The same as node's new value, held as DICOM_Attribute_Value_Room holds it (its length is left
// as it is): 1, or 0 with node's value freed.
struct DICOM_Attribute;
int NEMA_Read_Value(HWND ctx, NEMA_Source* source, uint8_t mode, size_t n, DICOM_Attribute* node);
// A new text of n characters and a NUL, pair-swapped with mode bit 0x02.
char* NEMA_Read_String(HWND ctx, NEMA_Source* source, uint8_t mode, size_t n);
// Moves n bytes forward; an undefined length (-1, or 0xFFFFFFFF as the element reader returns
// it) does nothing and succeeds.
int NEMA_Skip(HWND ctx, NEMA_Source* source, int64_t n);
// size bytes (2 or 4) converted in the mode.
int NEMA_Read_Short(HWND ctx, NEMA_Source* source, uint8_t mode, size_t size, uint16_t* value);
int NEMA_Read_Long(HWND ctx, NEMA_Source* source, uint8_t mode, size_t size, uint32_t* value);

// Numbers of value bytes in a mode (bits 0x01 and 0x02).
int16_t NEMA_Get_Short(uint8_t mode, const void* bytes);
int32_t NEMA_Get_Long(uint8_t mode, const void* bytes);
float NEMA_Get_Float(uint8_t mode, const void* bytes);
double NEMA_Get_Double(uint8_t mode, const void* bytes);

// True for the VRs whose explicit form has a reserved word and a 32-bit length.
bool NEMA_VR_Has_Long_Length(uint16_t VR);

// Reads one element header at the source's position. VR is 0 when the stream carries none;
// length NEMA_UNDEFINED_LENGTH for an undefined length. limit is the size of the data (0: none):
// a length of limit or more fails. The mode is the caller's: its changes stay inside the call.
int NEMA_Get_Data_Element(HWND ctx, NEMA_Source* source, uint8_t mode, uint16_t* group,
                          uint16_t* element, uint16_t* VR, uint32_t* length, uint32_t limit);
