// The input convention of every reading entry: a stream length of 0 means the input is a file
// name, a larger one a memory block of that many bytes. Conv_Input is the one cursor through
// which the readers of every library read either kind: every read is checked against what the
// input holds and fails (saying so once) instead of running past the end. A memory cursor also
// takes a slot of the process-wide read-position ring, which shows where it stands.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win_types.h"

// What an input is (the image record keeps it in input_type).
enum Conv_Input_Kind : uint8_t {
  INPUT_FILE = 1,    // a file name
  INPUT_MEMORY = 2,  // the caller's block, never owned by whoever reads it
};

// ---- read-position ring --------------------------------------------------------------------

#define STREAM_CURSOR_RING_SIZE 10

struct Stream_Cursor_Ring_Type {
  uint32_t position[STREAM_CURSOR_RING_SIZE];
  uint32_t next;  // slot the next reader takes
};
extern Stream_Cursor_Ring_Type Stream_Cursor_Ring;

// Takes the slot at the ring's index, sets it to start and advances the index modulo 10: the
// slot stays the caller's for the rest of its work (an eleventh reader takes over the oldest).
uint32_t* Stream_Cursor_Take(uint32_t start);

// Puts every position and the index back to 0 (tests).
void Stream_Cursor_Ring_Reset(void);

// ---- the cursor ----------------------------------------------------------------------------

struct Conv_Input {
  uint8_t kind;                // INPUT_FILE or INPUT_MEMORY; 0 when closed
  int fd;                      // file: the open descriptor, -1 otherwise
  const unsigned char* block;  // memory: the caller's block
  // memory: the ring slot taken at the open. The cursor reads from its own position and writes
  // each new one into the slot, so a reader that takes the slot over later cannot move it.
  uint32_t* slot;
  uint64_t position;           // the position of the next read
  uint64_t size;               // bytes the input holds
  const char* name;            // for messages: the file name, "from stream" for a block
  uint8_t reported;            // a failure has been reported: later ones stay silent
  uint8_t held;                // file: the descriptor is the held file's, which Close leaves open
};

// Opens a file read-only; it must be a regular file, so that no FIFO or device can hang the
// read. A failure is reported at report_level (0: silently) as "Unable to open file" with the C
// library's text and the name. 1 or 0.
int Conv_Input_Open_File(HWND owner, Conv_Input* in, const char* name, int report_level);

// Reads length bytes of block from start, through a fresh ring slot. 1.
int Conv_Input_Open_Memory(Conv_Input* in, const void* block, uint32_t length, uint32_t start);

// The input convention: stream_length 0 opens input as a file name, otherwise the block.
int Conv_Input_Open(HWND owner, Conv_Input* in, uint32_t stream_length, const void* input,
                    int report_level);

// Closes a file input; a memory input is left to its owner. Safe on a closed cursor.
void Conv_Input_Close(Conv_Input* in);

uint64_t Conv_Input_Tell(const Conv_Input* in);
uint64_t Conv_Input_Remaining(const Conv_Input* in);

// Moves to an absolute position inside the input (the end included); a position beyond it fails
// with "while seeking pos %ld".
int Conv_Input_Seek(HWND owner, Conv_Input* in, uint64_t position);
// Reports a position that the caller found outside the input (a negative one too) as a failed
// seek, with the same text and only once; 0.
int Conv_Input_Seek_Failed(HWND owner, Conv_Input* in, int64_t position);
// Moves n bytes on from the current position; -1 (an undefined length) does nothing.
int Conv_Input_Skip(HWND owner, Conv_Input* in, int64_t n);

// Reads n bytes into destination; fails with "End of File while reading: (%d /vs/ %d) (%s)" when
// the input holds fewer, or "Error reading file %s" and the C library's text.
int Conv_Input_Read(HWND owner, Conv_Input* in, void* destination, size_t n);

// A new malloc buffer of n bytes and a NUL, read from the input; NULL when the input holds
// fewer than n bytes (checked before anything is allocated) or after the malloc pair naming var.
unsigned char* Conv_Input_Read_Buffer(HWND owner, Conv_Input* in, size_t n, const char* var);

// Numbers in a byte-order mode (bits 0x01 and 0x02, as the byte-order readers take it).
int Conv_Input_Read_U16(HWND owner, Conv_Input* in, uint8_t mode, uint16_t* value);
int Conv_Input_Read_U32(HWND owner, Conv_Input* in, uint8_t mode, uint32_t* value);
int Conv_Input_Read_Float(HWND owner, Conv_Input* in, uint8_t mode, float* value);
int Conv_Input_Read_Double(HWND owner, Conv_Input* in, uint8_t mode, double* value);

// ---- a file held open ----------------------------------------------------------------------

// A caller that reads one file several times in a row (the browser: detection, then the header
// read, which detects the file again before its reader reads it) holds the file meanwhile. Every
// cursor opened on the same name then shares the held descriptor, and the first bytes of the
// file are read from it once, so the file is opened once instead of once per cursor. What the
// cursors read and report stays the same. 1 when the file is held; 0, silently, when it cannot be
// opened (the cursors then open it themselves and report what fails). Holding another file
// releases the one held before.
int Conv_Input_Hold_File(const char* name);
// Closes the held file; the cursors opened on it must be closed already. Safe when none is held.
void Conv_Input_Release_File(void);
// The size of the file name names, through *size: the held file's when name is held (the
// file the cursors read, with no second look-up of the name), else what stat finds. 1, or 0 when
// stat fails.
int Conv_Input_File_Size(const char* name, uint64_t* size);

// ---- plain descriptors ---------------------------------------------------------------------

// Opens name read-only without blocking on a FIFO, and refuses anything but a regular file (a
// file of the scratch folder through the folder held open, File_Open_Read). The descriptor and,
// through size, the file's size; -1 with errno set.
int Util_Open_Regular(const char* name, uint64_t* size);

// Reads n bytes from position of fd, looping over partial reads, and leaves the descriptor's own
// position as it is; the count read (short at the end of the file), or -1 on an error with errno
// set.
int64_t Util_Read_Fully_At(int fd, unsigned char* destination, size_t n, uint64_t position);
