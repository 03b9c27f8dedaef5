// Files written where others may plant links (log files, the command channel, the windows
// part's message log). Part of the system part of the platform layer, so that every library
// and the windows part open them by the same rule.
#pragma once
#include <cstdio>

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

// The refusal of a call that tells why through `why`: sets *why (when why is not NULL) to reason
// and gives back failure, the call's failure value.
int File_Refused(const char** why, const char* reason, int failure = 0);

// Tells the user in a box (owned by the active window) that the log file at path is not
// written, and why.
void Log_File_Refusal_Box(const char* path, const char* why);
