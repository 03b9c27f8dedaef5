// System part of the platform layer: the few Win32 system services the programs call, written
// over POSIX. No X11 here; every library may include it.
#pragma once
#include <pthread.h>

#include <cstdarg>
#include <cstdint>

#include "win_types.h"

// ---- message boxes --------------------------------------------------------------------------
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION 0x00000040u

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// Shows a message box and returns the button pressed. With BRINDLECOR_MESSAGEBOX=log, or while
// no windowed box is available (no display), the text goes to standard error and the box
// answers at once: IDOK, or for questions IDYES (IDNO when BRINDLECOR_MESSAGEBOX=no).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The windows part installs its modal box here; it returns -1 when it cannot show one.
extern int (*Win_MessageBox_Windowed)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The active window of this process, or NULL. The windows part supplies it through
// Win_Active_Window; without it there is no active window.
HWND GetActiveWindow(void);
extern HWND (*Win_Active_Window)(void);

// ---- posted messages ------------------------------------------------------------------------
// Posted messages wait in one process-wide queue (first in, first out) until the windows part's
// message loop takes them with Win_Posted_Message_Pop.
#define WM_USER 0x0400u
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL Win_Posted_Message_Pop(MSG* out);
// Empties the queue (tests).
void Win_Posted_Message_Reset(void);

// The system part's reset entry (tests): the posted-message queue emptied, no windowed message
// box and no active window (the windows part puts its own back in Win_UI_Reset), no private
// folder held (win_private_file.h), and the calling thread's last error cleared.
void Win_System_Reset(void);

// ---- last error and error texts -------------------------------------------------------------
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L

// The last error of the calling thread; the calls of this layer set it as Windows would.
DWORD GetLastError(void);
void SetLastError(DWORD code);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(primary, sub) ((((WORD)(sub)) << 10) | (WORD)(primary))

// Only the system table is known here: with FORMAT_MESSAGE_ALLOCATE_BUFFER, *(LPSTR*)buffer
// receives a text that the caller frees with LocalFree, taken from the C library's text of the
// nearest errno or from a short table of this layer. Returns the text's length; 0 (and the
// buffer left NULL) for a code without text.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD code, DWORD language, LPSTR buffer,
                     DWORD size, va_list* arguments);
void* LocalFree(void* memory);

// ---- computer name, version, processors ------------------------------------------------------
#define MAX_COMPUTERNAME_LENGTH 15
// The host name (uname); fails with ERROR_BUFFER_OVERFLOW, and the size needed in *size, when
// the buffer is too small.
BOOL GetComputerNameA(LPSTR buffer, DWORD* size);

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
// The extended record starts as the basic one, so either is passed as an OSVERSIONINFOA.
struct OSVERSIONINFOEXA : OSVERSIONINFOA {
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
// The platform of this build: none of the Windows ones, so no Windows system name applies.
#define VER_PLATFORM_POSIX 0x100

// Fills the record (basic or extended, by dwOSVersionInfoSize) from uname: the kernel release
// gives major, minor and build numbers; szCSDVersion holds the system name and release.
BOOL GetVersionExA(OSVERSIONINFOA* info);

struct SYSTEM_INFO {
  DWORD dwOemId;  // the processor architecture code
  DWORD dwPageSize;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
};
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_AMD_X8664 8664
void GetSystemInfo(SYSTEM_INFO* info);

// ---- registry -------------------------------------------------------------------------------
// The registry is a plain text file, $BRINDLECOR_REGISTRY or ~/.config/brindlecor/registry, one
// "KEY\PATH\VALUE = data" line per value (a leading "HKEY_LOCAL_MACHINE\" is optional; the
// default value of a key is written "KEY\PATH\ = data" or "KEY\PATH\@ = data"). Data that is a
// decimal number or "dword:" and hexadecimal digits is a REG_DWORD, everything else a REG_SZ.
// Lines starting with '#' or ';' are comments. Names compare without regard to case.
struct Win_Registry_Key;
typedef Win_Registry_Key* HKEY;
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)
#define KEY_READ 0x20019u
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_DWORD 4u

// ERROR_SUCCESS, or ERROR_FILE_NOT_FOUND when no value lies under the key (or there is no
// registry file), ERROR_INVALID_HANDLE for a bad parent.
LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD options, DWORD access, HKEY* result);
// ERROR_SUCCESS with the data; ERROR_MORE_DATA (and the size needed) when it does not fit;
// ERROR_FILE_NOT_FOUND for a missing value. A NULL or empty name reads the default value.
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* data_size);
LONG RegCloseKey(HKEY key);

// ---- folder enumeration ---------------------------------------------------------------------
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  CHAR cFileName[MAX_PATH];
};

// Lists the folder of the search path "folder/pattern" (both '/' and '\' separate) with the
// Windows wildcard rules: '*' and '?', case-insensitive, and a pattern ending in ".*" also
// matches names without a dot ("*.*" matches every name). Entries come sorted by name
// (upper-cased, then bytewise). A name starting with '.' (but "." and "..") is hidden;
// FIFOs, sockets and devices are system entries. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND
// when nothing matches, ERROR_PATH_NOT_FOUND when the folder cannot be read.
HANDLE FindFirstFileA(LPCSTR search_path, WIN32_FIND_DATAA* data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// ---- critical sections, mutex, console ------------------------------------------------------
// Recursive, as the Windows ones: the owning thread may enter again.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
// No mutex object is ever created in these programs: a wait fails with WAIT_FAILED and
// ERROR_INVALID_HANDLE, a release returns FALSE, and nothing blocks.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE mutex);

// The console is the process's own standard output: AllocConsole has nothing to create.
BOOL AllocConsole(void);
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
// A handle standing for descriptor 0, 1 or 2; INVALID_HANDLE_VALUE for any other request.
HANDLE GetStdHandle(DWORD which);
// A new descriptor on the stream a GetStdHandle handle stands for (a duplicate, so that closing
// it leaves the standard one open); -1 for another handle. The flags are not used.
int _open_osfhandle(intptr_t handle, int flags);
