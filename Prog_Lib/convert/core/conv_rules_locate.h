// Helpers of the rule files around the variables: number reading in the C locale and the
// bounded copies into text slots.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_rules.h"

// The leading decimal number of text as atof reads it, whatever the locale: blanks, a sign,
// digits, a fraction and an exponent; 0 when there is none.
double Rules_Parse_Number(const char* text);

// A double truncated towards zero and held to the range of int64_t (NaN gives 0), so that no
// conversion of a rule's result is undefined.
int64_t Rules_Truncate(double value);

// Copies text into buffer (size bytes), cut so that the NUL fits; NULL copies as "".
void Rules_Copy_Bounded(char* buffer, size_t size, const char* text);

// The numbers of a date or time on a validated (normalised) copy; zeros when unset.
void Rules_Date_Numbers(const Brin_Date* date, int* year, int* month, int* day);
void Rules_Time_Numbers(const Brin_Time* time, int* hour, int* minute, int* seconds);
