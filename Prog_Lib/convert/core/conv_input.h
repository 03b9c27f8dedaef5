// The input convention of every reading entry: a stream length of 0 means the input is a file
// name, a larger one a memory block of that many bytes read through a position taken from the
// process-wide read-position ring. Conv_Input is the one cursor through which the readers read
// either kind: every read is checked against what the input holds and fails (saying so once)
// instead of running past the end. Also the whole-file read and its free.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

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
  uint32_t* slot;              // memory: the read position (a ring slot)
  uint64_t position;           // file: the descriptor's position
  uint64_t size;               // bytes the input holds
  const char* name;            // for messages: the file name, "from stream" for a block
  uint8_t reported;            // a failure has been reported: later ones stay silent
};

// Opens a file read-only; it must be a regular file, so that no FIFO or device can hang the
// read. A failure is reported at report_level (0: silently) as "Unable to open file" with the C
// library's text and the name. 1 or 0.
int Conv_Input_Open_File(HWND owner, Conv_Input* in, const char* name, int report_level);

// Reads length bytes of block through a fresh ring slot set to start. 1.
int Conv_Input_Open_Memory(Conv_Input* in, const void* block, uint32_t length, uint32_t start);

// The input convention: stream_length 0 opens input as a file name, otherwise the block.
int Conv_Input_Open(HWND owner, Conv_Input* in, uint32_t stream_length, const void* input,
                    int report_level);

// Opens the record's input: for a file input the file file_name (input when NULL), for a memory
// input the record's block of file_size bytes.
int Conv_Input_Open_Record(HWND owner, Conv_Input* in, const Brin_Image* ima,
                           const char* file_name, int report_level);

// Closes a file input; a memory input is left to its owner. Safe on a closed cursor.
void Conv_Input_Close(Conv_Input* in);

uint64_t Conv_Input_Tell(const Conv_Input* in);
uint64_t Conv_Input_Remaining(const Conv_Input* in);

// Moves to an absolute position inside the input (the end included); a position beyond it fails
// with "while seeking pos %ld".
int Conv_Input_Seek(HWND owner, Conv_Input* in, uint64_t position);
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

// ---- whole-file reads ----------------------------------------------------------------------

// Optional process-wide hooks, NULL unless set: they replace Conv_Get_File and Conv_Free_File.
extern char* (*Conv_Read_File_Hook)(HWND owner, const char* name, size_t* size);
extern void (*Conv_Free_File_Hook)(void* buffer);

// The whole file in a new buffer followed by one NUL byte; the size through size when not NULL.
// A missing file gives NULL without a message; an unreadable one a warning at Msg_Level_Error.
char* Conv_Get_File(HWND owner, const char* name, size_t* size);
// Frees a buffer of Conv_Get_File; NULL is ignored.
void Conv_Free_File(void* buffer);
