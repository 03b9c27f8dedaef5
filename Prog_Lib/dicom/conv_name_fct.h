// Person names of the whole system: the record the image record embeds, the parse of DICOM,
// comma and free-text names, comparison and the DICOM and display texts.
#pragma once
#include <cstddef>
#include <cstdint>

// A person name, embedded in its owner; free it with Brin_Name_Free before the owner goes.
struct Brin_Name {
  uint8_t state;  // how many of family, given and middle are present (0 = empty)
  char* family;   // each component owned, NULL when absent, never empty
  char* given;
  char* middle;
  char* prefix;
  char* suffix;
};

// Longest display text of Brin_Name_To_Str, without its terminating NUL.
#define BRIN_NAME_STR_MAX 323

// Parses text into an empty name; order 3: free and comma texts start with the given name.
// Returns 1 (also for the traced refusals), 0 when an allocation fails.
int Make_Brin_Name_From_Str(Brin_Name* name, const char* text, int order);
// While name is empty and text is not: formats text with format (a readers' fixed-width
// format such as "%24.24s", never outside input) and parses the result. Returns 1 otherwise.
int Make_Brin_Name_From_Format(Brin_Name* name, const char* format, const char* text, int order);
// Replaces each component given non-empty (at most 64 characters, trimmed, blanks folded).
void Brin_Name_Set(Brin_Name* name, const char* family, const char* given, const char* middle,
                   const char* prefix, const char* suffix);
int Brin_Name_Copy(Brin_Name* target, const Brin_Name* source);
void Brin_Name_Free(Brin_Name* name);
// 0 equal; +-1000 one side missing or empty, +-100 family, +-10 given (case-insensitive).
int Brin_Name_Compare(const Brin_Name* a, const Brin_Name* b);
// The DICOM PN text "family^given^middle^prefix^suffix" (trailing empties left out) in buffer
// of buffer_size bytes, cut to fit; NULL (buffer emptied) when the name is NULL or empty.
char* Brin_Name_To_DICOM_Str(const Brin_Name* name, char* buffer, size_t buffer_size);
// "prefix family, given middle suffix" from a ring of 128 texts, or NULL when NULL or empty.
const char* Brin_Name_To_Str(const Brin_Name* name);

// Clears the display ring (tests).
void Brin_Name_Reset(void);
