/*
 * Maps critical sections onto recursive pthread mutexes and standard handles onto descriptors;
 * waiting on or releasing a mutex handle fails with ERROR_INVALID_HANDLE. A section must be
 * initialised before it is entered. GetStdHandle adds Std_Handle_Base to a descriptor and
 * _open_osfhandle takes it off again.
 */
#include <fcntl.h>
#include <unistd.h>

#include "win_system.h"

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // A Windows critical section may be entered again by its owning thread; a default mutex could
  // deadlock there.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
  pthread_mutex_lock(&section->mutex);
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
  pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
  pthread_mutex_destroy(&section->mutex);
}

DWORD WaitForSingleObject(HANDLE, DWORD)
{
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

BOOL ReleaseMutex(HANDLE)
{
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL AllocConsole(void)
{
  return TRUE;
}

namespace {
// Handles of the standard streams: descriptor + 1, so that none of them is NULL.
const intptr_t Std_Handle_Base = 1;
}  // namespace

HANDLE GetStdHandle(DWORD which)
{
  int descriptor = -1;
  if (which == STD_INPUT_HANDLE)
    descriptor = 0;
  else if (which == STD_OUTPUT_HANDLE)
    descriptor = 1;
  else if (which == STD_ERROR_HANDLE)
    descriptor = 2;
  if (descriptor < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(descriptor + Std_Handle_Base);
}

int _open_osfhandle(intptr_t handle, int)
{
  intptr_t descriptor = handle - Std_Handle_Base;
  if (descriptor < 0 || descriptor > 2)
    return -1;
  // The duplicate is numbered 3 or higher, so closing it leaves the standard stream open.
  return fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 3);
}
