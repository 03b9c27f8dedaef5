// Varian MR spectrometers (format 108): the FDF image file, a text header of C-style declarations
// ended by a form feed and a NUL, followed by the pixels; the parameter files "procpar" beside it
// and "studypar" in the folder above; and the site's "Varian_rules.txt" in the installation
// folder, which binds parameter names to the rule variables INT_n, FLOAT_n and STRING_n.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// Kept from line to line and from file to file, 0 at the start (only Varian_Reset clears them):
// millimetres per unit for x, y and z (the abscissa line), and the origin and location lines'
// values times those factors (location's w stays 0). A file without such a line uses the last
// file's values.
extern Vect4 Varian_Unit_Factor;
extern Vect4 Varian_Origin;
extern Vect4 Varian_Location;
// 1 after a "rank = 3" line; cleared at the start of every header read.
extern int Varian_Rank3_Flag;
// The parameter names the rules file binds to INT_n, FLOAT_n and STRING_n (NULL: none); they live
// from the rules read at the start of a header read to its end.
extern char* user_int[10];
extern char* user_float[10];
extern char* user_char[10];

// The header entry: the rule bindings, studypar, procpar (file input only), then the FDF header.
// The slice count z, or 0 on failure.
int Varian_Read_Header(HWND owner, Brin_Image* ima);

// The FDF header text from the cursor's position up to its form feed and the NUL after it, with
// file_offset set to the first pixel byte. 1, or 0 on a read error, a line that is too long or a
// header without its end.
int Varian_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in);

// One header line without its comment. 1, or 0 when a text copy cannot be allocated.
int Varian_Parse_Header_Line(HWND owner, Brin_Image* ima, char* line);

// Every character that is not a letter, a digit, '.' or '-' becomes a blank, in place.
void Blank_Non_Numeric(char* text);

// The pixels of a three-dimensional file: each slice read and turned into the record's rows.
// 1 when data holds them, 0 on failure.
int Varian_Read_Image(HWND owner, Brin_Image* ima);

// Loads the bindings of the rules file at path (each entry it names replaces the former one).
// 1 when the file was read, 0 when it is not there (no message) or a name cannot be copied.
int Varian_Read_Rules(HWND owner, const char* path);

// A parameter file (display name "procpar" or "studypar") from the cursor into the record.
// 1, or 0 on a read error, a name line that is too long or an allocation failure.
int Varian_Read_Procpar(HWND owner, const char* name, Conv_Input* in, Brin_Image* ima);

// Frees the binding names (every header read does so at its end).
void Varian_Free_Bindings(void);

void Varian_Register(void);

// The unit factors, origin and location kept from file to file back to 0, and no bindings
// (tests).
void Varian_Reset(void);
