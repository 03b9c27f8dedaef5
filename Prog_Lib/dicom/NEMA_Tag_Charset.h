// Texts of a data set in its Specific Character Set (0008,0005), brought to what the record and
// the panes hold: bytes of the default repertoire and Latin-1 (ISO_IR 100) stay as written, as do
// UTF-8 texts (ISO_IR 192); the texts of every other character set are decoded to UTF-8, which
// the drawing layer shows as it is. Decoding before the VR repair keeps the repair's splits at
// '\' and '^' away from the bytes of a two-byte character (a JIS, GBK or GB18030 byte may be
// 0x5C or 0x5E) and its cuts away from the middle of a character.
#pragma once
#include <string>

#include "NEMA_Tag_Attribute.h"

// Decodes the values of the text VRs that the character set governs (SH, LO, ST, LT, PN, UT, UC)
// of the standard elements of the list and of its items, each item list by its own (0008,0005) if it has one, else by
// its parent's. When a value was decoded, the list's (0008,0005) becomes "ISO_IR 192" so that
// the tree says what it holds. Values still in the stream (longer than 1024 bytes) are left.
// Returns the number of values decoded.
int DICOM_Attribute_Decode_Texts(HWND ctx, DICOM_Attribute* list);

// The UTF-8 form of one value of the character set `charset` (the text of (0008,0005), its
// values separated by '\'); the value itself when the set keeps its bytes. A byte sequence the
// set does not define becomes '?'. Returns false when the set keeps the bytes.
bool DICOM_Charset_Decode(const std::string& charset, const std::string& value, std::string* out);
