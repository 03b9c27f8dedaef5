// The two registry readers of the programs (installation folder, integer settings) and the
// descriptive text of a Windows error code or HRESULT.
#pragma once

#include "win_types.h"

// The installation folder, ending in "/": set once by a program's start-up from the registry (or
// by a test to a folder of its own); NULL until then. The icons, the DICOM tables and the Varian
// rule bindings are read below it.
extern char* Inst_Path;

// Size the output of Registry_Get_Path must have at least.
#define REGISTRY_PATH_SIZE 260

// The installation folder of the program from its App Paths entry ("Path", else the folder of
// the default value), ending in "/", into out (REGISTRY_PATH_SIZE bytes or more). 1, or 0 after
// a warning (out untouched).
int Registry_Get_Path(const char* program, char* out);

// The 32-bit value "SOFTWARE\Brindlecor\<key>\<value>" into *out: 1, or 0 after a warning
// (*out untouched).
int Registry_Get_Value_Int(const char* key, const char* value, int* out);

// "(facility=...) [NAME] system text" of a Windows code or HRESULT (0: GetLastError()), in one
// static buffer of 256 bytes that every call overwrites.
const char* Util_Win_Error_Text(DWORD code);
