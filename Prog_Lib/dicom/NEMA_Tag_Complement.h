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
// The creator elements of one group as a walk in stream order meets them, so that each private
// attribute finds its creator at once instead of by a search from the list's start (a list of a
// million private attributes would otherwise take hours). A creator not met in this group's run
// is still searched for in the whole list.
struct DICOM_Creator_Cache {
  uint16_t group = 0;
  DICOM_Attribute* creator[256] = {};
  // Remembers node when it is a creator element (odd group, element 0010 to 00FF).
  void Note(DICOM_Attribute* node);
  // Where the search for node's creator starts: the creator when it is known, else list.
  DICOM_Attribute* Start(DICOM_Attribute* list, const DICOM_Attribute* node) const;
};
// The SPI compression groups 1000 and 7F00 to 7FDF. Return 1.
int SPI_Complement_1000(HWND ctx, DICOM_Attribute* node);
int SPI_Complement_7Fxx(HWND ctx, DICOM_Attribute* node);
// Completes every node of list and of the items below it; the number of nodes that could not
// be completed (always 0).
int DICOM_Attribute_Complement(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* list);
