// The settings both browser programs give the libraries at start, before any file is read. The
// programs and every harness of the reading road (the fuzz targets, the benchmarks and sweeps,
// the real-file check) call the one setup, so that a file is read everywhere as Halcyra reads it.
#pragma once
#include <cstdint>
#include <string>

#include "win_registry.h"  // Inst_Path, which Browser_Inst_Path_Set fills

// The header dump level of the browser. The file model sets it again before each header read,
// as a reader of several records lowers it for the later ones and puts it back.
constexpr int8_t Browse_Header_Dump_Level = 11;

// Anonymous display: the INFO and LIST panes hide the patient's identity when not 0 (the
// registry's "Quarzo_5" "Anonymous_Flag").
extern uint8_t Browse_Anonymous;

// The installation folder when the registry names none: the build tree's data/ folder when the
// program runs from the build tree, else share/brindlecor/ beside the installed program's bin/,
// else the configured installation prefix's. Ends in "/".
const char* Browser_Default_Inst_Path(void);
// Inst_Path := a copy of the registry's folder (left in buffer, REGISTRY_PATH_SIZE bytes or
// more), else of the default folder after two trace lines, the copy it held freed. 0, with the
// allocation pair, when no copy can be made.
int Browser_Inst_Path_Set(char* buffer);

// The readers registered in the conversion library (first, whatever fails after), Inst_Path as
// Browser_Inst_Path_Set finds it (the registry's folder, else the default one), the module
// templates of the DICOM tables under it, palette images handed to the panes expanded to
// colour, the largest image at the conversion library's full limit (IMAGE_MAX_BYTES), the
// header dump level and the anonymous display. The readers' message levels are the
// libraries' own (no program changes them). 1, or 0 when Inst_Path cannot be had (after its
// messages).
int Browser_Setup(void);

// What Browser_Setup sets and the message levels, one "name: value" line each, as they stand:
// the tests compare a harness's with the program's.
std::string Browser_Settings_Text(void);
