// The header dispatcher: one file or memory block becomes a NULL-terminated list of filled
// image records through the header reader registered for its format number. Also the image key
// that tells records apart in the browser's lists.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Name of a list file into which a header read writes the names of the files it used; NULL (the
// default) for none.
extern char* Conv_List_File_Name;

// The message level at which header readers print their dump titles and decoded fields; 0 means
// no dump.
extern int8_t Header_Dump_Level;

// Reads the header of input (stream_length 0: input is a file name, else a memory block of that
// many bytes, which must outlive the list) into a new list; format 0 has it detected. NULL after
// the reported failure. The caller frees the list with Brin_Image_Header_Free_List.
//
// Ownership across a list reader: handing the list to a list reader hands it over. The reader
// returns the list it then holds (the same array or a moved, longer one), or, on failure, frees
// that list with every record in it and returns NULL. The dispatcher never touches the pointer it
// gave, so a reader that moved the list before failing leaves nothing stale behind.
Brin_Image** Brin_Image_Header_Read(HWND ctx, uint32_t stream_length, const void* input,
                                    uint16_t format);

// Whether the record has a size on all four axes (x, y, z and t not 0): the dispatcher drops a
// record without one.
bool Brin_Image_Has_Size(const Brin_Image* ima);

// The record's key: format, patient name and ID, the study, series, acquisition and image
// numbers and the origin in hundredths, summed modulo 2^32; never 0.
uint32_t Brin_Image_Key(const Brin_Image* ima);

// The note of a reader of a format made of several files when it is given a memory block, which
// names none of them: four lines at Msg_Level_Warning, the first time for the reader's format
// only, until Brin_Multi_Part_Note_Reset (run by Brin_Convert_Reset) forgets every format's.
void Brin_Multi_Part_Note(HWND ctx, uint16_t format);
void Brin_Multi_Part_Note_Reset(void);

// Releases the byte-swapped copies that records of format 46 read from, sets the dump level and
// Header_Read_Later_Record back to 0 and forgets the list file name (tests; no record of those
// reads may be left).
void Brin_Image_Header_Read_Reset(void);
