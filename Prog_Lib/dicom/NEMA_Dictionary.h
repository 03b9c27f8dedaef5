// The standard data dictionary compiled into the library: for a tag its name, its possible VRs
// with their value multiplicities, and whether it is retired. Built once from the rows of
// NEMA_Dictionary_Rows.inc on the first lookup, then process-wide and read-only.
#pragma once
#include <cstddef>
#include <cstdint>

// Open maximum of a VM ("1-n").
constexpr uint16_t DICOM_VM_OPEN = 0xFFFF;
// Alternatives a row may list, as "(US 1) or (SS 1) or (OW 1)".
constexpr int DICOM_DICTIONARY_MAX_VR = 3;
constexpr int DICOM_DICTIONARY_NAME_SIZE = 81;  // 80 characters and the NUL
constexpr size_t DICOM_DICTIONARY_ROW_SIZE = 160;  // 159 characters and the NUL

struct DICOM_Dictionary_Entry {
  uint16_t group;    // wildcard digits as 0
  uint16_t element;  // wildcard digits as 0
  uint16_t mask;     // element mask: 0xF per nibble written as a digit (0xFF0F for "08x0")
  int8_t nb_VR;      // VR alternatives 0 to 3; minus the count when the row is retired
  char name[DICOM_DICTIONARY_NAME_SIZE];
  uint16_t VR[DICOM_DICTIONARY_MAX_VR];     // "RT" in VR[0] for a row without VR
  uint16_t VM[DICOM_DICTIONARY_MAX_VR][2];  // minimum and maximum; DICOM_VM_OPEN for "n"
  DICOM_Dictionary_Entry* next;
};

// A group of the dictionary; the groups are kept in an array in ascending order of group AND
// mask, and each group's entries in an array in ascending element order, both searched by
// bisection.
struct DICOM_Dictionary_Group {
  uint16_t group;  // wildcard digits as 0
  uint16_t mask;   // 0xFFFF, or 0xFF00 for "50xx" and "60xx"
  DICOM_Dictionary_Entry* entry;  // the first entry; each entry's next is the one after it
};

// One compiled-in table: its rows and their count.
struct DICOM_Dictionary_Table {
  const char* const* rows;
  size_t count;
};

// The entry of a tag, or NULL (always for an odd group). Builds the dictionary on first use.
DICOM_Dictionary_Entry* DICOM_Dictionary_Get(uint16_t group, uint16_t element);

// Parses every compiled-in table once; the number of rows inserted (0 on later calls).
int DICOM_Dictionary_Build(void);

// Parses count rows; the number inserted. A row with more than three alternatives or a ')'
// without its '(' stops the table with a warning.
int DICOM_Dictionary_Parse_Table(const char* const* rows, size_t count);

// Cuts the last "VR VM" pair off the end of text into VR (3 bytes) and VM (11 bytes). 1, or 0
// when text holds no such pair.
int DICOM_Dictionary_Split_VR_VM(char* text, char* VR, char* VM);

// Adds one entry; 1, or 0 for a duplicate (the first definition stays). VR[i] and VM[i] are the
// texts of the alternatives in the row's order, |nb_VR| of them.
int DICOM_Dictionary_Insert(uint16_t group, uint16_t group_mask, uint16_t element,
                            uint16_t element_mask, const char* name, int nb_VR,
                            const char* const* VR, const char* const* VM);

// The compiled-in tables and their number.
const DICOM_Dictionary_Table* DICOM_Dictionary_Tables_Get(size_t* count);

// Frees the dictionary so that the next lookup builds it again (tests).
void DICOM_Dictionary_Reset(void);
