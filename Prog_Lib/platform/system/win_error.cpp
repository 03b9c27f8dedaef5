/*
 * Keeps the last Win32 error code of each thread and turns such codes into message text.
 * FormatMessageA first unwraps an HRESULT to its plain code, looks that up in the table, and takes
 * either the entry's own wording or strerror's text for the nearest errno. The text goes into the
 * caller's buffer or into a heap copy that LocalFree releases. Failures are reported through the
 * same per-thread code that SetLastError writes.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win_system.h"

namespace {

// One per thread, so a failing call on one thread does not overwrite the code another is about to
// read.
thread_local DWORD Last_Error = ERROR_SUCCESS;

struct Code_Text {
  DWORD code;
  int errno_value;       // the nearest errno, or 0 for the text below
  const char* own_text;  // where no errno comes near
};

// Windows error codes that have a system text here, sorted by code.
const Code_Text Code_Texts[] = {
    {0, 0, "The operation completed successfully."},
    {1, ENOSYS, nullptr},
    {2, ENOENT, nullptr},
    {3, ENOENT, nullptr},
    {4, EMFILE, nullptr},
    {5, EACCES, nullptr},
    {6, EBADF, nullptr},
    {8, ENOMEM, nullptr},
    {13, 0, "The data is invalid."},
    {14, ENOMEM, nullptr},
    {15, ENODEV, nullptr},
    {18, 0, "There are no more files."},
    {19, EROFS, nullptr},
    {21, EAGAIN, nullptr},
    {29, EIO, nullptr},
    {30, EIO, nullptr},
    {31, EIO, nullptr},
    {32, EBUSY, nullptr},
    {33, EDEADLK, nullptr},
    {39, ENOSPC, nullptr},
    {50, ENOTSUP, nullptr},
    {80, EEXIST, nullptr},
    {87, EINVAL, nullptr},
    {109, EPIPE, nullptr},
    {111, ENAMETOOLONG, nullptr},
    {112, ENOSPC, nullptr},
    {120, ENOSYS, nullptr},
    {122, ERANGE, nullptr},
    {123, EINVAL, nullptr},
    {145, ENOTEMPTY, nullptr},
    {170, EBUSY, nullptr},
    {183, EEXIST, nullptr},
    {206, ENAMETOOLONG, nullptr},
    {234, 0, "More data is available."},
    {259, 0, "No more data is available."},
    {267, ENOTDIR, nullptr},
    {995, ECANCELED, nullptr},
    {1460, ETIMEDOUT, nullptr},
};

// A linear scan that gives nullptr for an unlisted code, which FormatMessageA reports as having no
// text.
const Code_Text* Find_Code_Text(DWORD code)
{
  for (const Code_Text& entry : Code_Texts)
    if (entry.code == code)
      return &entry;
  return nullptr;
}

// A Win32 code wrapped in an HRESULT (facility 7) has the text of the code itself.
DWORD Plain_Code(DWORD code)
{
  // For example, 0x80070005 has the top bit set and 7 in the facility bits, so it becomes 5 and
  // gets the EACCES text. 0x80004005 has facility 0 and stays whole.
  if ((code & 0x80000000u) != 0 && ((code >> 16) & 0x0FFFu) == 7)
    return code & 0xFFFFu;
  return code;
}

}  // namespace

DWORD GetLastError(void)
{
  return Last_Error;
}

void SetLastError(DWORD code)
{
  Last_Error = code;
}

DWORD FormatMessageA(DWORD flags, const void*, DWORD code, DWORD, LPSTR buffer, DWORD size,
                     va_list*)
{
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Code_Text* entry = Find_Code_Text(Plain_Code(code));
  const char* text = nullptr;
  if (entry != nullptr)
    text = entry->own_text != nullptr ? entry->own_text : strerror(entry->errno_value);
  // With this flag, buffer is really the address of the caller's pointer. It is nulled before the
  // failure returns below, so the caller never frees an unset pointer.
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0)
    *reinterpret_cast<LPSTR*>(buffer) = nullptr;
  if (text == nullptr) {
    SetLastError(317);  // no text for this code
    return 0;
  }
  size_t length = strlen(text);
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    // Must come from malloc, as LocalFree hands it to free.
    char* copy = strdup(text);
    if (copy == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    *reinterpret_cast<LPSTR*>(buffer) = copy;
    return static_cast<DWORD>(length);
  }
  // The returned length leaves out the final zero but the buffer must hold it: a text of 20
  // characters needs a size of 21.
  if (length >= size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(buffer, text, length + 1);
  return static_cast<DWORD>(length);
}

void* LocalFree(void* memory)
{
  free(memory);
  return nullptr;
}
