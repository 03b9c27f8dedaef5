// Whole-tree operations on attribute lists: merging one list into another (with the merge rules
// of the table-file prefixes Forced, Default and Append), sorting every level into
// (group, element) order, and removing attributes by kind after a file has been read.
#pragma once
#include <cstdint>

#include "NEMA_Tag_Attribute.h"

// When not 0, removal mode 0x10 keeps private attributes. 0 at start.
extern uint8_t DICOM_Keep_Private;

// Removal mode bits of DICOM_Attribute_Remove (Invalid attributes go with every mode).
constexpr int DICOM_REMOVE_GROUP_LENGTH = 0x01;
constexpr int DICOM_REMOVE_DELETED = 0x02;
constexpr int DICOM_REMOVE_RETIRED = 0x04;
constexpr int DICOM_REMOVE_ITEMS = 0x08;  // "I-" and "Ia" nodes; "Ib" stays
constexpr int DICOM_REMOVE_PRIVATE = 0x10;

// Merges every attribute of source_first (at the cursor's position) into the target list at the
// same position. 1, or 0 after the first attribute that failed to merge.
int DICOM_Attribute_Copy(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** target_head,
                         const DICOM_Attribute* source_first);
// Merges source into target, a node of *list; the source's items go recursively into the
// target's items. 1, or 0 on an allocation failure.
int DICOM_Attribute_Copy_Tag(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** list,
                             DICOM_Attribute* target, const DICOM_Attribute* source);
// Sorts the list at the cursor's depth and every item below it. 1, or 0 when that list is empty.
int DICOM_Attribute_Sort(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** head);
// Removes, at every level, what DICOM_Attribute_Remove_Test selects. Returns the number of
// removed private attributes whose VR was unknown (flags Private and UN VR).
int DICOM_Attribute_Remove(HWND ctx, DICOM_Attribute** head, int mode);
// 1 when the attribute is to be removed with this mode, else 0.
int DICOM_Attribute_Remove_Test(int mode, const DICOM_Attribute* attribute);
