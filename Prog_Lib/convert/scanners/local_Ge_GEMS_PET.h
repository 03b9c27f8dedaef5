// GE GEMS PET exports (format 130): one file of eight header lines, a text dictionary of record
// types, then text records for patient, exam, scan, frame, image set and image, with the
// images' pixels as binary blobs between the lines. Each image record becomes one record of a
// single slice, whose pixels the generic read takes at its blob's offset.
#pragma once
#include <cstddef>
#include <vector>

#include "conv_image.h"
#include "win_types.h"

// The reader's tables: record types of the dictionary, frame records, characters kept of an id.
constexpr int GEMS_PET_MAX_GROUPS = 20;
constexpr int GEMS_PET_MAX_FRAMES = 20;
constexpr size_t GEMS_PET_ID_ROOM = 256;

// List reader of format 130: reads the whole input and makes one record per filled image slot.
// The list (moved, grown or shrunk; an export without images gives a list of no record), or
// NULL after the reported refusal, the list then freed.
Brin_Image** GE_GEMS_PET_Read_Header(HWND ctx, Brin_Image** list);

// Parses the export held in bytes (size bytes followed by a NUL; its lines are split in place)
// into *list. The number of frames + 1, or 0 after the reported refusal (the list is then the
// caller's to free).
int GE_GEMS_PET_Read_Header_2(HWND ctx, char* bytes, size_t size, Brin_Image*** list);

// Splits line in place at every '|': a field starts at the line's start and after every '|'
// but one that ends the line. The fields.
std::vector<char*> GE_GEMS_PET_Split_Line(char* line);

// Prints a record at Header_Dump_Level: its title, then one line per field after the type name
// that has a place in the dictionary line names (an empty name shows blank).
void GE_GEMS_PET_Print_Group(HWND ctx, const std::vector<const char*>& names,
                             const std::vector<char*>& fields);

// Puts the list reader of format 130 into the format table.
void GE_GEMS_PET_Register(void);
