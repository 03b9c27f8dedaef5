// The DICOM table files and what is built from them. Table files describe modules, macros and
// private dictionaries as plain text, one attribute a line; they are read into flat attribute
// lists in which the nesting is written out as item and delimiter nodes. From them the library
// builds, once per modality, the module template of the attributes an image carries with their
// type codes, and, once per private creator, the dictionary of that creator's private
// attributes. Both caches live for the process; records borrow templates without copying them.
#pragma once
#include <cstdint>
#include <cstdio>

#include "NEMA_Tag_Attribute.h"

// Bytes of a table line buffer: 2047 characters and the NUL.
constexpr int DICOM_TABLE_LINE_SIZE = 2048;
// Macros one template may read; the limit is reported as this number, one more than it holds.
constexpr int DICOM_TABLE_MAX_INCLUDE = 10240;
// Module templates; the limit is reported as this number, one more than the cache holds.
constexpr int DICOM_MODULE_MAX_MODALITY = 100;
constexpr int DICOM_MODULE_OVERRIDE_SIZE = 260;

// ---- table files ------------------------------------------------------------------------------
// Opens file (a bare name) in folder for reading: the exact name, else the one name of the
// folder that equals it regardless of case. Only regular files open. NULL when none does.
FILE* DICOM_Table_Open(const char* folder, const char* file);
// Reads one line into buffer (DICOM_TABLE_LINE_SIZE bytes). 1 for a line ended by a line feed;
// 0 at the end of the file or a form feed (buffer holds what was read), on a read error and for
// a line that is too long. *comment, when asked for, gets the text after a ';' (it follows the
// line's NUL in buffer) or NULL.
int DICOM_Table_Read_Line(HWND ctx, FILE* stream, const char* file, char* buffer, int line,
                          char** comment);
// Appends the attributes of an open attribute-table file to *list, in file order. 1 at the end
// of the file, 0 on an allocation failure.
int DICOM_Table_Read_Attributes(HWND ctx, FILE* stream, const char* file, DICOM_Attribute** list);
// The flat attribute list of a macro, read from "DICOM_Include_<name>.txt" on first use and
// cached while one template is built; NULL when it cannot be had. file and line name the
// including line in messages.
DICOM_Attribute* DICOM_Module_Include_Get(HWND ctx, const char* name, const char* file, int line);
// Frees every cached macro (done after each template).
void DICOM_Module_Include_Clear(HWND ctx);
// Replaces the attribute's value by the binary form of text for its VR_dict. 1, or 0 for a VR
// it cannot convert or an allocation failure.
int DICOM_Attribute_Value_From_Str(DICOM_Attribute* attribute, const char* text);

// ---- module templates and private dictionaries -----------------------------------------------
// An extra attribute-table file read into every new template before its modules (empty: none).
extern char DICOM_Module_Override_File[DICOM_MODULE_OVERRIDE_SIZE];

// The library banner, or NULL when requested is given and is not this version.
const char* DICOM_Version(const char* requested);
// Sets the folder of the table files (it ends with its separator; "" clears it, NULL only asks)
// and returns the folder in force.
const char* DICOM_Module_Dir_Set(HWND ctx, const char* folder);
// Module-list name of a modality code (two letters, the first in the high byte) and frame count.
const char* DICOM_Module_Name_Get(HWND ctx, uint16_t modality, int frames);
// The cached template of a module-list name, read on first use; NULL when none could be built.
DICOM_Attribute* Vantorel_Module_Read(HWND ctx, const char* name);
// 1 when the creator's private dictionary names the attribute and gave it its VR, description
// and delete flag, else 0.
int DICOM_Module_Read_Private(HWND ctx, const char* creator, DICOM_Attribute* attribute);
// Gives the list that begins with first the type codes (and missing VRs) of the template, at the
// cursor's depth and in every item below it.
void DICOM_Attribute_Module_Apply(HWND ctx, DICOM_Sequence_Root* root,
                                  DICOM_Attribute* template_list, DICOM_Attribute* first);
// Frees both caches and the folder and clears the override (tests).
void DICOM_Module_Reset(void);
// Forgets the item and delimiter nodes the table parser built from the dictionary (with it).
void DICOM_Table_Structure_Reset(void);
