// Completion of a tree read from a file with what the stream does not carry: dictionary VRs,
// group titles, names of private attributes, the SPI compression groups and the fixed names of
// pixel data, items and delimiters.
#pragma once
#include "NEMA_Tag_Attribute.h"
#include "win_types.h"

// Formats the text (printf style) into node's owned description (an empty text leaves it NULL);
// a VR other than 0 becomes node's VR_dict. 1, or 0 when the copy cannot be allocated.
int DICOM_Attribute_Set_Description(HWND ctx, DICOM_Attribute* node, uint16_t VR,
                                    const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
// Names one attribute of an odd group: creator elements, else from the creator's private
// dictionary, else with the creator's own text. `list` holds the creator element: the list at
// the cursor's depth, or the flat list the node will join. Returns 1.
int DICOM_Attribute_Complement_Private(HWND ctx, DICOM_Sequence_Root* root,
                                       DICOM_Attribute* list, DICOM_Attribute* node);
// The SPI compression groups 1000 and 7F00 to 7FDF. Return 1.
int SPI_Complement_1000(HWND ctx, DICOM_Attribute* node);
int SPI_Complement_7Fxx(HWND ctx, DICOM_Attribute* node);
// Completes every node of list and of the items below it; the number of nodes that could not
// be completed (always 0).
int DICOM_Attribute_Complement(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* list);
