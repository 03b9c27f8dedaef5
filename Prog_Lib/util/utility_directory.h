// Folder listings (files matching a pattern, sub-folders) as arrays of Directory_Entry that the
// caller frees with one call, and the tests and operations on folders and files.
#pragma once
#include <cstddef>
#include <cstdint>

// One file or folder of a listing; an array ends with a record whose fields are all zero.
struct Directory_Entry {
  int32_t used;   // 1 for every real entry
  uint8_t flags;  // bit 0: hidden or system entry; the other bits are the caller's
  char* Name;     // the name without folder (owned), NULL when empty
  char* File;     // folder, a "/" when the folder lacks a separator, and the name (owned)
  uint32_t size;  // low 32 bits of the file size, 0 for folders
};
#define DIRECTORY_ENTRY_HIDDEN 0x01

// The non-folder entries of folder that match pattern ("*.*", "*.scp"), sorted by name;
// NULL when nothing matches, the folder cannot be read or the search path is too long.
Directory_Entry* Directory_File_List(const char* folder, const char* pattern);
// The same entries with every size 0, for a caller that needs no size: a file whose type the
// folder's listing tells is not looked up (a link is, as what it points to decides).
Directory_Entry* Directory_File_Names(const char* folder, const char* pattern);
// The folder entries of folder, "." and ".." included; NULL when there is none among the first
// 100 entries, or as above.
Directory_Entry* Directory_Dir_List(const char* folder);
// Frees every Name and File and the array; NULL is accepted.
void Directory_List_Free(Directory_Entry* list);

// 1 when folder holds a sub-folder whose name does not start with "." (the search gives up
// after 100 entries without one), else 0.
int Directory_Has_Subdir(const char* folder);
// 1 when path names an existing folder.
int Directory_Exists(const char* path);
// 1 when path names a regular file that can be opened for reading (a folder, FIFO or device
// gives 0).
int File_Exists(const char* path);
// Makes path (a text of size bytes) absolute against the working folder, in place: "", ".",
// "./rest" and leading "../" groups are resolved; other paths are kept; the result ends in "/".
// The case is kept. 0 (path unchanged) when the working folder cannot be read or the result
// does not fit.
int Directory_Getwd(char* path, size_t size);
// Creates folder with every missing parent: 1 when it exists afterwards.
int Directory_Create(const char* folder);

// ---- private files and folders ---------------------------------------------------------------
// Log files and the command channel may stand in places others can write to: a link planted
// there would have the programs write where the link points. These calls refuse anything but
// the user's own file or folder and say why in words: *why (when why is not NULL) is set to a
// static text when what stands at the path is refused, and to NULL when a system call failed,
// whose errno then tells why.

// Creates folder like Directory_Create, each missing folder with mode 0700: 1 when it exists
// afterwards.
int Directory_Create_Private(const char* folder);
// The private folder (Private_Folder_Hold), the private append, File_Open_Private_Append, and
// its companions live in the platform layer, so that the windows part's message log keeps the
// same rule.
#include "win_private_file.h"
