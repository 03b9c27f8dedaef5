// The conversion library's side of the input convention: the opener of a record's own input,
// and the whole-file read with its free. The cursor itself is Conv_Input (utility_input.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Opens the record's input: for a file input the file file_name (input when NULL), for a memory
// input the record's block of file_size bytes.
int Conv_Input_Open_Record(HWND owner, Conv_Input* in, const Brin_Image* ima,
                           const char* file_name, int report_level);

// A header reader's read of its record's own input: opens it (an open that fails is reported at
// level 2), hands the cursor to read and closes it again, whatever read gave. 1 when read gave
// non-zero, else 0.
int Conv_Input_With_Record(HWND owner, Brin_Image* ima,
                           int (*read)(HWND owner, Brin_Image* ima, Conv_Input* in));

// The name of the record's input for messages: the file name, "from stream" for a memory
// block (whose input is no text).
const char* Conv_Input_Record_Name(const Brin_Image* ima);

// Whether the whole input fits the record's 32-bit file_size, for a reader that reads its input
// whole: a larger one is refused at Msg_Level_Error with its size and name, never read as a cut
// copy. 1 or 0.
int Conv_Input_Fits_Record(HWND owner, const Conv_Input* in);

// The decoder of a fixed header block: block holds length bytes, which it reads no further than
// (the signature of the Siemens header-block hooks of the DICOM reading). 1, or 0 on failure.
typedef int (*Conv_Block_Decode_Fct)(HWND owner, Brin_Image* ima, const unsigned char* block,
                                     uint32_t length);

// A fixed-layout reader's read of its record's own input: the first size bytes read once (a
// shorter input gives the end-of-file text), file_offset set to the position after them, the
// input closed, then the block handed to decode with its size. 1 when decode gave non-zero.
int Conv_Input_With_Header_Block(HWND owner, Brin_Image* ima, uint32_t size,
                                 Conv_Block_Decode_Fct decode);

// ---- whole-file reads ----------------------------------------------------------------------

// Optional process-wide hooks, NULL unless set: they replace Conv_Get_File and Conv_Free_File.
extern char* (*Conv_Read_File_Hook)(HWND owner, const char* name, size_t* size);
extern void (*Conv_Free_File_Hook)(void* buffer);

// The whole file in a new buffer followed by one NUL byte; the size through size when not NULL.
// A missing file gives NULL without a message; an unreadable one a warning at Msg_Level_Error.
char* Conv_Get_File(HWND owner, const char* name, size_t* size);
// Frees a buffer of Conv_Get_File; NULL is ignored.
void Conv_Free_File(void* buffer);
