// System part of the platform layer: the few Win32 system services the programs call, written
// over POSIX. No X11 here; every library may include it.
#pragma once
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

// ---- posted messages ------------------------------------------------------------------------
// Posted messages wait in one process-wide queue (first in, first out) until the windows part's
// message loop takes them with Win_Posted_Message_Pop.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL Win_Posted_Message_Pop(MSG* out);
// Empties the queue (tests).
void Win_Posted_Message_Reset(void);
