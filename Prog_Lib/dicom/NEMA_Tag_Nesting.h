// The nesting rebuild: the element loop of a reader yields a flat list, one node per element of
// the stream (items and delimitations included) in stream order; DICOM_Attribute_Format turns
// it into the attribute tree, in which every sequence owns one list per item. Sequence and item
// ends come from the explicit lengths and from the delimitation elements. On the way the VR of
// every node is resolved: explicit VRs are checked against the dictionary and the VR of an
// attribute without any is guessed from its value.
#pragma once
#include <cstdint>

#include "NEMA_Tag_Attribute.h"
#include "win_types.h"

// The head of a new tree holding a merged copy of every node of flat (NULL when flat is
// empty). flat keeps its nodes and links (the caller frees it); their flags and VRs may have
// changed.
DICOM_Attribute* DICOM_Attribute_Format(HWND ctx, DICOM_Attribute* flat);
// Resolves the VR of one node (VR_read, VR_dict and flags may change). 0 when an explicit VR
// contradicts the dictionary or when binary data allow no guess, else 1.
int DICOM_Attribute_VR_Guess(HWND ctx, DICOM_Attribute* node);
// 1 when node has no dictionary entry or VR is one of the entry's alternatives, else 0 after a
// note (to Main_Hwnd).
int DICOM_Attribute_VR_Check(DICOM_Attribute* node, uint16_t VR);
