#include "win_private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "win_system.h"

namespace {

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

}  // namespace

int File_Refused(const char** why, const char* reason, int failure)
{
  if (why != nullptr)
    *why = reason;
  return failure;
}

int File_Open_Private_Append(const char* path, const char** why)
{
  // What stands there is looked at before the open, so that a FIFO or a device is never
  // opened; the open then neither follows a link nor blocks, and what it opened is looked at
  // again, as the path may have changed in between.
  struct stat info;
  if (lstat(path, &info) == 0 && Unwritable_Reason(info) != nullptr)
    return File_Refused(why, Unwritable_Reason(info), -1);
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    int error = errno;
    bool link = error == ELOOP && lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
    errno = error;
    return File_Refused(why, link ? "it is a symbolic link" : nullptr, -1);
  }
  const bool looked = fstat(fd, &info) == 0;
  const char* reason = looked ? Unwritable_Reason(info) : nullptr;
  if (!looked || reason != nullptr) {
    int error = errno;
    close(fd);
    errno = error;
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
  struct stat info;
  if (lstat(path, &info) != 0)
    return errno == ENOENT ? 1 : File_Refused(why, nullptr, 0);
  if (Unwritable_Reason(info) != nullptr)
    return File_Refused(why, Unwritable_Reason(info), 0);
  return unlink(path) == 0 || errno == ENOENT ? 1 : File_Refused(why, nullptr, 0);
}

void Log_File_Refusal_Box(const char* path, const char* why)
{
  char text[MAX_PATH + 128];
  snprintf(text, sizeof text, "Unable to write to the log file \"%s\": %s", path, why);
  MessageBoxA(GetActiveWindow(), text, "Error writing to Scratch dir", MB_OK | MB_ICONHAND);
}
