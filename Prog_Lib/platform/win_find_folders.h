// The searches of a folder that look up no file the folder's own listing tells about: the
// sub-folders of a FindFirstFileA search (the folder tree's), and its entries without their
// sizes (the file listings'). Part of the system part of the platform layer.
#pragma once
#include <cstddef>

#include "win_system.h"

// A search that hands out only the folders, one at a time: the entries of the search that
// FindFirstFileA and FindNextFileA give with FILE_ATTRIBUTE_DIRECTORY, with the same
// names, order and attributes, and each one's position among all the entries of that search
// (0 for the first). Only the entries that the folder's own listing does not name as files are
// looked up, and each only when it is reached, so that a folder of many files costs one read of
// its names. INVALID_HANDLE_VALUE with ERROR_PATH_NOT_FOUND when the folder cannot be read;
// closed with FindClose.
HANDLE Find_Folders_Open(LPCSTR search_path);
// The next folder at a position up to last_position; FALSE with ERROR_NO_MORE_FILES after the
// last one, or when the next entry that may be a folder lies beyond last_position (it is not
// looked up, and a later call with a larger limit can still hand it out).
BOOL Find_Next_Folder(HANDLE find, size_t last_position, WIN32_FIND_DATAA* data, size_t* position);

// FindFirstFileA for a caller that needs no sizes: the same entries, names, order and attributes,
// each with a size of 0, so that an entry whose type the folder's listing tells (a regular file,
// a folder, a FIFO, socket or device) is not looked up; a link, or an entry of a file system
// that does not tell, is. The later entries come from FindNextFileA; closed with FindClose.
HANDLE Find_Names_First(LPCSTR search_path, WIN32_FIND_DATAA* data);
