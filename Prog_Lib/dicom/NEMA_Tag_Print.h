// The tree printer: one coloured line per attribute through the message function, the display
// text of a value by its VR, and the names of well-known UIDs.
#pragma once
#include <cstddef>

#include "NEMA_Tag_Attribute.h"
#include "win_types.h"

// Size of the buffer DICOM_Attribute_Value_To_Str writes into: the text never outgrows it.
constexpr size_t DICOM_VALUE_TEXT_SIZE = 1024;

// Prints the tree below list at `level`; at cursor depth 0 a six-line legend comes first. The
// cursor's sequence and item banners appear between the lines at the same level; the caller
// resets the cursor first.
void DICOM_Attribute_Plumet(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* list,
                            int level);
// Prints the one line of node, indented by the cursor's depth.
void DICOM_Attribute_Print(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, int level);
// The display text of node's value in buffer (DICOM_VALUE_TEXT_SIZE bytes) and buffer, the fixed
// text "(sequence)" for a sequence without a value, or NULL (no node, or no value to show).
const char* DICOM_Attribute_Value_To_Str(HWND ctx, const DICOM_Attribute* node, char* buffer);
// Display name of a UID text (exact match), or NULL.
const char* DICOM_UID_Name(const char* uid);

// The UID name table, in lookup order (tests).
struct DICOM_UID_Row {
  const char* uid;
  const char* name;
};
const DICOM_UID_Row* DICOM_UID_Table(size_t* count);
