// Drives of this platform, as the drive tree asks for them: "/" is drive C, the one fixed
// drive, and the user's home folder (when it is a folder other than "/") is drive H, a second
// root. Drive roots are native folder paths ending in "/".
#pragma once
#include <cstddef>

#include "win_types.h"

#define DRIVE_UNKNOWN 0u
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

// Bit n is set for each drive letter 'A' + n that exists.
DWORD GetLogicalDrives(void);
// DRIVE_FIXED for a drive root ("/" or the home root, with or without its final "/"),
// DRIVE_NO_ROOT_DIR for anything else.
UINT GetDriveTypeA(LPCSTR root);
// The drive's label ("Root" for "/", "Home" for the home root) into label (label_size bytes);
// the other outputs may be NULL. FALSE (ERROR_PATH_NOT_FOUND) for a path that is no drive
// root, FALSE (ERROR_INSUFFICIENT_BUFFER) when the label does not fit.
BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD label_size, DWORD* serial, DWORD* max_component,
                           DWORD* file_system_flags, LPSTR file_system, DWORD file_system_size);

// The root folder of drive letter 'A' + index into out (size bytes): 1, or 0 for a letter
// that is no drive or a root that does not fit.
int Win_Drive_Root(int index, char* out, size_t size);
