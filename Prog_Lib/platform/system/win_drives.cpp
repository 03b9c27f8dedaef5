#include "win_drives.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "win_system.h"

namespace {

const int ROOT_DRIVE = 'C' - 'A';
const int HOME_DRIVE = 'H' - 'A';

// The home folder, resolved and ending in "/", into out; 0 when there is none, it is no
// folder, it is "/" itself (already drive C) or it does not fit.
int Home_Root(char* out, size_t size)
{
  const char* home = getenv("HOME");
  if (!home || !home[0]) {
    const struct passwd* user = getpwuid(getuid());
    home = user ? user->pw_dir : NULL;
  }
  if (!home || !home[0])
    return 0;
  // Resolved, so that the working folder (which the system gives resolved) is found below it.
  char resolved[PATH_MAX];
  struct stat info;
  if (!realpath(home, resolved) || stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode))
    return 0;
  if (strcmp(resolved, "/") == 0)
    return 0;
  const int n = snprintf(out, size, "%s/", resolved);
  return n > 0 && (size_t)n < size;
}

// The drive index of a root path (with or without its final "/"), -1 for any other path.
int Drive_Of_Root(LPCSTR root)
{
  if (!root)
    return -1;
  char given[MAX_PATH];
  const int n = snprintf(given, sizeof given, "%s", root);
  if (n <= 0 || (size_t)n >= sizeof given)
    return -1;
  if (given[n - 1] != '/' && (size_t)n + 1 < sizeof given)
    strcat(given, "/");
  char drive[MAX_PATH];
  for (int index : {ROOT_DRIVE, HOME_DRIVE})
    if (Win_Drive_Root(index, drive, sizeof drive) && strcmp(drive, given) == 0)
      return index;
  return -1;
}

}  // namespace

int Win_Drive_Root(int index, char* out, size_t size)
{
  if (index == ROOT_DRIVE && size >= 2) {
    strcpy(out, "/");
    return 1;
  }
  if (index == HOME_DRIVE)
    return Home_Root(out, size);
  return 0;
}

DWORD GetLogicalDrives(void)
{
  char home[MAX_PATH];
  DWORD drives = 1u << ROOT_DRIVE;
  if (Home_Root(home, sizeof home))
    drives |= 1u << HOME_DRIVE;
  return drives;
}

UINT GetDriveTypeA(LPCSTR root)
{
  return Drive_Of_Root(root) < 0 ? DRIVE_NO_ROOT_DIR : DRIVE_FIXED;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD label_size, DWORD* serial, DWORD* max_component,
                           DWORD* file_system_flags, LPSTR file_system, DWORD file_system_size)
{
  const int drive = Drive_Of_Root(root);
  if (drive < 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const char* name = drive == ROOT_DRIVE ? "Root" : "Home";
  if (label) {
    if (label_size <= strlen(name)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    strcpy(label, name);
  }
  if (serial)
    *serial = 0;
  if (max_component)
    *max_component = NAME_MAX;
  if (file_system_flags)
    *file_system_flags = 0;
  if (file_system && file_system_size > 0)
    file_system[0] = '\0';
  return TRUE;
}
