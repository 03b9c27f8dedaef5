#include "win_private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win_system.h"

namespace {

// The held folder: its path as it was named, ending in "/", and its descriptor. Plain data, so
// that it is ready when the libraries choose the scratch folder as the program loads.
char Held_Path[MAX_PATH] = "";
int Held_Descriptor = -1;

// Where a file of a path is reached: through the held folder's descriptor and its name there,
// or (AT_FDCWD) by the path as it is.
struct Place {
  int folder;
  const char* name;
};

Place Place_Of(const char* path)
{
  const size_t held = strlen(Held_Path);
  if (Held_Descriptor >= 0 && strncmp(path, Held_Path, held) == 0) {
    const char* name = path + held;
    if (*name != '\0' && strchr(name, '/') == nullptr)
      return {Held_Descriptor, name};
  }
  return {AT_FDCWD, path};
}

// The reason a file found at a path is not written to: its kind or owner. NULL when it is a
// regular file of the user with one name.
const char* Unwritable_Reason(const struct stat& info)
{
  if (S_ISLNK(info.st_mode))
    return "it is a symbolic link";
  if (S_ISDIR(info.st_mode))
    return "it is a folder";
  if (!S_ISREG(info.st_mode))
    return "it is not a regular file";
  if (info.st_uid != getuid())
    return "it belongs to another user";
  if (info.st_nlink > 1)
    return "it is one of several names of a file";
  return nullptr;
}

// The reason a folder found at a path may not be the private folder. NULL when it is a folder
// of the user's own that nobody else may write to.
const char* Unprivate_Folder_Reason(const struct stat& info)
{
  if (S_ISLNK(info.st_mode))
    return "it is a symbolic link";
  if (!S_ISDIR(info.st_mode))
    return "it is not a folder";
  if (info.st_uid != getuid())
    return "it belongs to another user";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "others may write in it";
  return nullptr;
}

// Closes fd after a failure, keeping the failure's errno.
void Close_Keeping_Errno(int fd)
{
  int error = errno;
  close(fd);
  errno = error;
}

// The folder's path as the open takes it: without final "/", which would have the open follow
// a link at its last component. false when it does not fit.
bool Without_Final_Separators(const char* folder, char* out, size_t size)
{
  size_t length = strlen(folder);
  while (length > 1 && folder[length - 1] == '/')
    --length;
  if (length >= size)
    return false;
  memcpy(out, folder, length);
  out[length] = '\0';
  return true;
}

// The folder's path ending in "/", as the paths of its files start ("" for none). false when it
// does not fit.
bool With_Final_Separator(const char* folder, char* out, size_t size)
{
  const char* text = folder != nullptr ? folder : "";
  const size_t length = strlen(text);
  const char* end = length == 0 || text[length - 1] == '/' ? "" : "/";
  return static_cast<size_t>(snprintf(out, size, "%s%s", text, end)) < size;
}

// Whether the held folder is gone: removed since it was opened.
bool Held_Folder_Removed()
{
  struct stat info;
  return fstat(Held_Descriptor, &info) != 0 || info.st_nlink == 0;
}

// The folder opened without following a link and checked on its descriptor; -1 and *why as
// Private_Folder_Hold tells them.
int Private_Folder_Open(const char* folder, const char** why)
{
  if (folder == nullptr || *folder == '\0')
    return File_Refused(why, "no folder is named", -1);
  char path[MAX_PATH];
  if (!Without_Final_Separators(folder, path, sizeof path)) {
    errno = ENAMETOOLONG;
    return File_Refused(why, nullptr, -1);
  }
  // O_PATH: the folder is only searched and written to through the descriptor, so a folder of
  // the user's that is not readable serves as well; nor is a FIFO at the path ever opened.
  int fd = open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd < 0) {
    // What stands there words the refusal; nothing is opened by this look.
    int error = errno;
    const char* reason = lstat(path, &info) == 0 ? Unprivate_Folder_Reason(info) : nullptr;
    errno = error;
    return File_Refused(why, reason, -1);
  }
  const bool looked = fstat(fd, &info) == 0;
  const char* reason = looked ? Unprivate_Folder_Reason(info) : nullptr;
  if (!looked || reason != nullptr) {
    Close_Keeping_Errno(fd);
    return File_Refused(why, reason, -1);
  }
  return fd;
}

}  // namespace

int File_Refused(const char** why, const char* reason, int failure)
{
  if (why != nullptr)
    *why = reason;
  return failure;
}

int Private_Folder_Hold(const char* folder, const char** why)
{
  char named[sizeof Held_Path];
  if (!With_Final_Separator(folder, named, sizeof named)) {
    Private_Folder_Release();
    errno = ENAMETOOLONG;
    return File_Refused(why, nullptr, 0);
  }
  if (Held_Descriptor >= 0 && strcmp(named, Held_Path) == 0 && !Held_Folder_Removed())
    return 1;
  Private_Folder_Release();
  int fd = Private_Folder_Open(folder, why);
  if (fd < 0)
    return 0;
  Held_Descriptor = fd;
  memcpy(Held_Path, named, sizeof named);
  return 1;
}

const char* Private_Folder_Held(void)
{
  return Held_Path;
}

void Private_Folder_Release(void)
{
  if (Held_Descriptor >= 0)
    close(Held_Descriptor);
  Held_Descriptor = -1;
  Held_Path[0] = '\0';
}

int File_Open_Private_Append(const char* path, const char** why)
{
  // What stands there is looked at before the open, so that a FIFO or a device is never
  // opened; the open then neither follows a link nor blocks, and what it opened is looked at
  // again, as the path may have changed in between.
  const Place at = Place_Of(path);
  struct stat info;
  if (fstatat(at.folder, at.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      Unwritable_Reason(info) != nullptr)
    return File_Refused(why, Unwritable_Reason(info), -1);
  int fd = openat(at.folder, at.name,
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    int error = errno;
    bool link = error == ELOOP && fstatat(at.folder, at.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode);
    errno = error;
    return File_Refused(why, link ? "it is a symbolic link" : nullptr, -1);
  }
  const bool looked = fstat(fd, &info) == 0;
  const char* reason = looked ? Unwritable_Reason(info) : nullptr;
  if (!looked || reason != nullptr) {
    Close_Keeping_Errno(fd);
    return File_Refused(why, reason, -1);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FILE* File_Open_Private_Stream(const char* path, const char** why)
{
  int fd = File_Open_Private_Append(path, why);
  if (fd < 0)
    return nullptr;
  FILE* file = fdopen(fd, "a");
  if (file == nullptr)
    close(fd);
  return file;
}

int File_Remove_Private(const char* path, const char** why)
{
  // unlink never follows a link, so a link swapped in after the look removes only the link.
  const Place at = Place_Of(path);
  struct stat info;
  if (fstatat(at.folder, at.name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 1 : File_Refused(why, nullptr, 0);
  if (Unwritable_Reason(info) != nullptr)
    return File_Refused(why, Unwritable_Reason(info), 0);
  return unlinkat(at.folder, at.name, 0) == 0 || errno == ENOENT ? 1 : File_Refused(why, nullptr, 0);
}

int File_Create_Private(const char* path)
{
  const Place at = Place_Of(path);
  return openat(at.folder, at.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int File_Unlink_Private(const char* path)
{
  const Place at = Place_Of(path);
  return unlinkat(at.folder, at.name, 0);
}

int File_Lstat_Private(const char* path, struct stat* info)
{
  const Place at = Place_Of(path);
  return fstatat(at.folder, at.name, info, AT_SYMLINK_NOFOLLOW);
}

int File_Open_Read(const char* path)
{
  const Place at = Place_Of(path);
  const int not_through_link = at.folder != AT_FDCWD ? O_NOFOLLOW : 0;
  return openat(at.folder, at.name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | not_through_link);
}

void Log_File_Refusal_Box(const char* path, const char* why)
{
  char text[MAX_PATH + 128];
  snprintf(text, sizeof text, "Unable to write to the log file \"%s\": %s", path, why);
  MessageBoxA(GetActiveWindow(), text, "Error writing to Scratch dir", MB_OK | MB_ICONHAND);
}
