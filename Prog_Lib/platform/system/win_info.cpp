/*
 * Answers the Windows questions about computer name, system version and processor from uname and
 * sysconf. Each call asks the system afresh and keeps nothing between calls. The version numbers
 * are parsed out of the kernel release text, and the processor codes come from a small table keyed
 * by uname's machine name.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win_system.h"

namespace {

// Reads the next decimal number of the kernel release ("6.1.0-17-amd64"); stops at the end.
DWORD Next_Release_Number(const char** cursor)
{
  const char* p = *cursor;
  // Skips whatever separates the numbers, so successive calls on "6.1.0-17-amd64" give 6, 1 and 0.
  // Once the text is used up the result is 0.
  while (*p != '\0' && (*p < '0' || *p > '9'))
    ++p;
  DWORD value = 0;
  while (*p >= '0' && *p <= '9') {
    // Further digits are passed over once the value reaches 100000000, so it stays at or below
    // 999999999 and cannot overflow a DWORD.
    if (value < 100000000u)
      value = value * 10u + static_cast<DWORD>(*p - '0');
    ++p;
  }
  *cursor = p;
  return value;
}

}  // namespace

BOOL GetComputerNameA(LPSTR buffer, DWORD* size)
{
  struct utsname names;
  if (size == nullptr || uname(&names) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t length = strlen(names.nodename);
  // The size counts the final zero when the buffer is too small or missing, but not on success:
  // the name "box" asks for 4 and then reports 3.
  if (buffer == nullptr || length + 1 > *size) {
    *size = static_cast<DWORD>(length + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  memcpy(buffer, names.nodename, length + 1);
  *size = static_cast<DWORD>(length);
  return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
  // The caller must set the size field first; it tells which of the two records was passed, and so
  // how much memory may be written.
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                          info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  struct utsname names;
  if (uname(&names) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD record_size = info->dwOSVersionInfoSize;
  // Clears all but the leading size field, including the extra fields when the longer record was
  // passed.
  memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, record_size - sizeof(DWORD));
  const char* cursor = names.release;
  info->dwMajorVersion = Next_Release_Number(&cursor);
  info->dwMinorVersion = Next_Release_Number(&cursor);
  info->dwBuildNumber = Next_Release_Number(&cursor);
  info->dwPlatformId = VER_PLATFORM_POSIX;
  // The system name and release, cut to the record's text.
  std::string text = std::string(names.sysname) + " " + names.release;
  snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s", text.c_str());
  return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info)
{
  if (info == nullptr)
    return;
  memset(info, 0, sizeof *info);
  long pages = sysconf(_SC_PAGESIZE);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell, so a usable page size and at least one processor are put
  // in instead.
  info->dwPageSize = pages > 0 ? static_cast<DWORD>(pages) : 4096u;
  info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1u;
  // Stands when uname fails or the machine name is not in the table below.
  info->dwOemId = PROCESSOR_ARCHITECTURE_UNKNOWN;
  struct utsname names;
  if (uname(&names) != 0)
    return;
  // The machine names Windows would report by architecture code and processor type.
  static const struct {
    const char* machine;
    DWORD architecture;
    DWORD type;
  } Machines[] = {
      {"x86_64", PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_AMD_X8664},
      {"i686", PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_PENTIUM},
      {"i586", PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_PENTIUM},
      {"i386", PROCESSOR_ARCHITECTURE_INTEL, 386},
      {"aarch64", PROCESSOR_ARCHITECTURE_ARM64, 0},
      {"armv7l", PROCESSOR_ARCHITECTURE_ARM, 0},
  };
  for (const auto& machine : Machines)
    if (strcmp(names.machine, machine.machine) == 0) {
      info->dwOemId = machine.architecture;
      info->dwProcessorType = machine.type;
    }
}
