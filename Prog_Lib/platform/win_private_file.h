// Files written where others may plant links (log files, the command channel, the windows
// part's message log, the scratch folder and what the programs keep in it). Part of the system
// part of the platform layer, so that every library and the windows part open them by the same
// rule.
#pragma once
#include <sys/stat.h>

#include <cstdio>

// ---- the private folder ----------------------------------------------------------------------
// The scratch folder is held open from its check on: whoever may write to its parent could swap
// it for a link between a look at its path and an open through that path, so that no file of it
// is reached through the path again. Every call below that is given a path of a file directly in
// the held folder (the folder's text, then a name without "/") reaches that file through the
// folder's descriptor; any other path is taken as it is.

// Holds folder (a path, "/" at its end or not) as the private folder: 1 at once when it is the
// one held and has not been removed since; else it is opened without following a link
// (O_DIRECTORY | O_NOFOLLOW), what it opened is checked (a folder of the user's own that neither
// group nor others may write to) and, when it may serve, held in place of the one before. Else
// 0, and nothing is held: *why (when why is not NULL) is then a static text when what stands at
// the path is refused, and NULL when a system call failed, whose errno then tells why.
int Private_Folder_Hold(const char* folder, const char** why);
// The held folder's path as it was held, ending in "/"; "" when none is held.
const char* Private_Folder_Held(void);
// Closes the held folder (the system part's reset).
void Private_Folder_Release(void);

// ---- private files ---------------------------------------------------------------------------
// Opens path for appending, write-only, creating it with mode 0600 when missing. Only a regular
// file of the user with one name is opened: a symbolic link (followed by nothing here), a
// folder, a FIFO, a device, a file of another user or a second name of a file is refused
// without being written. The descriptor, or -1: *why (when why is not NULL) is then a static
// text when what stands at the path is refused, and NULL when a system call failed, whose
// errno then tells why.
int File_Open_Private_Append(const char* path, const char** why);
// The same as a stream for appending; NULL when not opened.
FILE* File_Open_Private_Stream(const char* path, const char** why);
// Deletes path when it is what File_Open_Private_Append would write to, so that a log can start
// afresh; anything else standing there is left as it is, refused as that call refuses it. 1
// when nothing stands at the path afterwards; else 0 and *why as above.
int File_Remove_Private(const char* path, const char** why);
// Creates path as a new file of mode 0600 for writing, never one that stood there (a temporary
// file). The descriptor, or -1 with errno (EEXIST when anything, a link too, stands there).
int File_Create_Private(const char* path);
// Removes the name path, whatever stands there: a link goes itself, never what it names. 0, or
// -1 with errno, as unlink.
int File_Unlink_Private(const char* path);
// What stands at path, a link not followed, as lstat: 0, or -1 with errno.
int File_Lstat_Private(const char* path, struct stat* info);
// Opens path for reading, without blocking on a FIFO, as open does; a file of the held folder is
// reached through its descriptor and never through a link, so that a temporary file a reader
// wrote there is read back from the folder it was written to. The descriptor, or -1 with errno.
int File_Open_Read(const char* path);

// The refusal of a call that tells why through `why`: sets *why (when why is not NULL) to reason
// and gives back failure, the call's failure value.
int File_Refused(const char** why, const char* reason, int failure = 0);

// Tells the user in a box (owned by the active window) that the log file at path is not
// written, and why.
void Log_File_Refusal_Box(const char* path, const char* why);
