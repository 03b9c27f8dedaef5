// Elscint Esteen MR images (format 64): one image described by the text files of its folder
// ("m1log.txt", "scan.pv", "scan.acq") and of its own ("<name>_disp", "<name>.rot" and
// "<name>.vff", whose header text ends at a form feed before big-endian pixels), every file a
// list of "key = value" lines.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Whether badly formed lines and unknown keys are reported: off while "m1log.txt" is read.
extern uint8_t Esteen_Line_Warnings;

// The most values a line gives, and the longest texts kept (longer ones are cut).
constexpr int ESTEEN_VALUES = 4;
constexpr size_t ESTEEN_TOKEN_SIZE = 80;  // 79 characters and a NUL
constexpr size_t ESTEEN_VALUE_SIZE = 40;  // 39 characters and a NUL

// One accepted line: its key, the optional comment, units and remark, and its values.
struct Esteen_Line {
  char key[ESTEEN_TOKEN_SIZE];
  bool has_comment, has_units, has_remark;
  char comment[ESTEEN_TOKEN_SIZE];
  char units[ESTEEN_TOKEN_SIZE];
  char remark[ESTEEN_TOKEN_SIZE];
  int count;
  char values[ESTEEN_VALUES][ESTEEN_VALUE_SIZE];
};

// Single-record reader of format 64: 1 when at least one of the six files was read, else 0.
int Elscint_Esteen_Read_Header(HWND ctx, Brin_Image* ima);

// Cuts text (modified in place) into lines at ';' and line ends and hands each accepted one to
// Esteen_Set_Key. 1.
int Esteen_Read_Lines(HWND ctx, Brin_Image* ima, char* text);

// Splits one line: the number of values (1 to 4) with *line filled, or 0 for a comment or a line
// refused (reported while Esteen_Line_Warnings is on).
int Esteen_Split_Line(HWND ctx, const char* text, Esteen_Line* line);

// Prints the line's dump line and takes its key into the record: 1 for a key of the reader's
// tables, 0 for another key (reported while line warnings are on) or a memory failure.
int Esteen_Set_Key(HWND ctx, Brin_Image* ima, const Esteen_Line& line);

// Puts the header reader of format 64 into the format table.
void Elscint_Esteen_Register(void);
