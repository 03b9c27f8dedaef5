// Validation and repair of attribute values by their VR: binary values are brought to the host
// byte order and checked for a size their VR allows; text values are cut into their values,
// stripped of padding, purged of characters outside their VR's set, cut to the VR's maximum,
// brought from old syntaxes (dates, times, decimal integers) to the standard one and padded to
// an even length; the number of values is then checked against the dictionary. Bad values are
// repaired or removed and flagged on their node; reading goes on.
#pragma once
#include <cstdint>

#include "NEMA_Tag_Attribute.h"
#include "win_types.h"

// Swab, then validate, every node of list and of the items below it. The cursor only serves the
// trace banners. Returns 1.
int DICOM_Attribute_Cleanup(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* list);
// Brings a value read in reversed byte order to the host order by its VR; the node's mode loses
// its reversed-order bit only when the bytes were reversed.
void DICOM_Attribute_Cleanup_Swab(HWND ctx, DICOM_Attribute* node);
// The VR rule of one attribute. 1 when the value passed; 0 when it failed a rule (the value is
// then removed), when its VR has no rule (the value stays), when its number of values breaks
// the dictionary's multiplicity (the value stays, flagged Invalid) or when an allocation failed.
int DICOM_Attribute_Cleanup_Tag(HWND ctx, DICOM_Attribute* node);
// The common text step: cuts the value at its backslashes, each value to max_length characters,
// trims every value and joins them again. Returns the number of values.
int DICOM_Tag_Cleanup_Text_Multiple(HWND ctx, DICOM_Attribute* node, int max_length);
// 1 when every value of an IS attribute lies in the 32-bit range, else 0 after a warning (the
// node is flagged Invalid).
int DICOM_Tag_Cleanup_Valid_Int(HWND ctx, DICOM_Attribute* node);
// Repairs a C string in place into a code string (trimmed, at most 16 characters, upper case,
// other characters '_'). Returns 1.
int DICOM_Str_To_CS(char* text);
