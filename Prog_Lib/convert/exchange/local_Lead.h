// LEAD Technologies optical scanner files (format 30): a text header of patient, exam and image
// tables, and the one JPEG stream of the data file its image table names.
#pragma once
#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Longest header line; a line that reaches this many characters is refused.
constexpr uint32_t LEAD_LINE_LIMIT = 256;
// Longest field of a table line; longer ones are cut.
constexpr size_t LEAD_FIELD_MAX = 127;

// Header reader of format 30: the tables, then the data file's size and its stream's description.
// 1, or 0 after the reported failure (an incomplete patient or exam table says nothing).
int Lead_Read_Header(HWND owner, Brin_Image* ima);

// Reads the tables from the cursor: 1 when the patient, exam and image lines are complete.
int Lead_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in);

// The table readers: the number of the line's last field (its count of '^'), 0 after a refused
// field (a memory failure, a data file name that is refused).
int Lead_Read_Table_Patient(HWND owner, Brin_Image* ima, const char* line);
int Lead_Read_Table_Exam(HWND owner, Brin_Image* ima, const char* line);
int Lead_Read_Table_Image(HWND owner, Brin_Image* ima, const char* line);

// Pixel reader of format 30: the data file's stream decoded by its kind. 1 or 0.
int Lead_Read_Image(HWND owner, Brin_Image* ima);

// Puts the readers of format 30 into the format table.
void Lead_Register(void);
