// The installation folder the benchmark tools read with: the source tree's data/ and its DICOM
// tables, handed to the libraries as Halcyra's start hands them its installation's (Inst_Path,
// DICOM_Module_Dir_Set), so that the private VRs and each modality's module template apply to
// every file as in the program.
#pragma once

#include "NEMA_Read_IOD.h"
#include "win_registry.h"

inline void Use_Source_Tables()
{
  Inst_Path = const_cast<char*>(BRIN_SOURCE_DIR "/data/");
  DICOM_Module_Dir_Set(nullptr, BRIN_SOURCE_DIR "/data/DICOM Tables/");
}
