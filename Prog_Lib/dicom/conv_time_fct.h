// Date and time values of the whole system: the records the image record embeds, their
// setters, the template-driven extraction from header texts, the two-digit-year repair and the
// DICOM and display texts.
#pragma once
#include <cstdint>

// Record states shared by dates and times.
#define BRIN_VALUE_EMPTY 0
#define BRIN_VALUE_SET 1   // the numbers are valid
#define BRIN_VALUE_TEXT 2  // text and template stored, numbers not yet extracted

// A calendar date, embedded in its owner; free it with Brin_Date_Free before the owner goes.
struct Brin_Date {
  uint8_t state;
  uint16_t year;  // full year; a two-digit year stays as written until Brin_Date_Validate
  uint8_t month;  // 1 to 12
  uint8_t day;    // 1 to 31
  char* date_str;       // owned, state 2 only
  char* date_template;  // owned, state 2 only
};

// A time of day, embedded in its owner; free it with Brin_Time_Free before the owner goes.
struct Brin_Time {
  uint8_t state;
  uint8_t hour;    // 0 to 23 after normalising
  uint8_t minute;  // 0 to 59 after normalising
  float seconds;   // with fraction
  char* time_str;       // owned, state 2 only
  char* time_template;  // owned, state 2 only
};

// Template overrides set by the conversion rules: when one is neither NULL nor empty it replaces
// the template of every date (or time) extraction. The texts belong to whoever set them.
extern char* TEMPLATE_DATE;
extern char* TEMPLATE_TIME;

// Month number 1 to 12 from an English or French month name (case-insensitive), 0 if none.
int Brin_Month_From_Name(const char* name);
// "Jan" .. "Dec" for 1 to 12, "???" otherwise.
const char* Brin_Month_Name(int month);

// ---- dates ------------------------------------------------------------------------------------
int Brin_Date_Set(Brin_Date* date, int year, int month, int day);
// Local date of a count of seconds since 1970; 0 and no change for negative or unconvertible values.
int Brin_Date_Set_From_Time(Brin_Date* date, int64_t time_value);
// The same for a signed count, whose negative values are the dates before 1970 (the birth dates
// some scanners store so); 0 and no change for unconvertible values.
int Brin_Date_Set_From_Signed_Time(Brin_Date* date, int64_t time_value);
// Stores the first 12 characters of text and the template; returns 2, or 0 for NULL/empty input.
int Brin_Date_Set_From_Str(Brin_Date* date, const char* text, const char* date_template);
// 1 and the numbers when the date is in state 1, else 0 (a stored text is not extracted).
int Brin_Date_Get(const Brin_Date* date, int* year, int* month, int* day);
int Brin_Date_Copy(Brin_Date* dest, const Brin_Date* source);
void Brin_Date_Free(Brin_Date* date);
// 0 equal; +-1000 one side missing or unset, +-100 year, +-10 month, +-1 day.
int Brin_Date_Compare(const Brin_Date* a, const Brin_Date* b);
// NULL on success, else a message text (valid for the next 127 messages).
const char* Brin_Date_Extract(Brin_Date* date);
// Extracts if needed, repairs two-digit years and swapped day/month; NULL or a message text.
const char* Brin_Date_Validate(Brin_Date* date, int allow_old);

// ---- times ------------------------------------------------------------------------------------
int Brin_Time_Set(Brin_Time* time, int hour, int minute, float seconds);
int Brin_Time_Set_Int(Brin_Time* time, int hour, int minute, int seconds);
// Local time of day of a count of seconds since 1970; 1, or 0 and no change for negative or
// unconvertible values.
int Brin_Time_Set_From_Time(Brin_Time* time, int64_t time_value);
int Brin_Time_Set_From_Time32(Brin_Time* time, int32_t time_value);
// Stores the text cut to the template's length (at most 79 characters) and the template.
void Brin_Time_Set_From_Str(Brin_Time* time, const char* text, const char* time_template);
int Brin_Time_Get(const Brin_Time* time, int* hour, int* minute, float* seconds);
int Brin_Time_Copy(Brin_Time* dest, const Brin_Time* source);
void Brin_Time_Free(Brin_Time* time);
// 0 equal; +-1000 one side missing or unset, +-100 hour, +-10 minute, +-1 seconds.
int Brin_Time_Compare(const Brin_Time* a, const Brin_Time* b);
// NULL on success, else a message text (valid until the next time extraction).
const char* Brin_Time_Extract(Brin_Time* time);
// Extracts if needed and brings seconds, minutes and hours into range; NULL or a message text.
const char* Brin_Time_Normalise(Brin_Time* time);

// ---- texts ------------------------------------------------------------------------------------
// "YYYYMMDDhhmmss[.ffffff]" of whichever is set; a static text overwritten by the next call.
const char* Brin_Date_Time_To_DICOM_Str(Brin_Date* date, Brin_Time* time);
// "DD Mon YYYY  hh:mm:ss[.fff]"; a static text of its own, or NULL when both are NULL.
const char* Brin_Date_Time_To_Str(Brin_Date* date, Brin_Time* time);

// Clears the message rings and the template overrides (tests).
void Brin_Date_Time_Reset(void);
