// The parsers that fill the image record from the standard groups 0002, 0008, 0010, 0018, 0020,
// 0028, 0054 and 5200, and the one entry the reading driver calls to register them all.
#pragma once

// Adds every group parser to the group registry (DICOM_Attribute_Parse_Add_Group). The driver
// calls it before each header read, after DICOM_Attribute_Parse_Reset.
void NEMA_Register_Group_Parsers(void);
