// Date and time values: setters, template-driven extraction, the two-digit-year repair,
// normalising, comparison and the DICOM and display texts.
#include "conv_time_fct.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "utility_message.h"
#include "utility_string.h"

char* TEMPLATE_DATE = nullptr;
char* TEMPLATE_TIME = nullptr;

namespace {

// Messages are handed to callers who only read them; a ring keeps each valid for a while.
constexpr int RING_SIZE = 128;
constexpr size_t MESSAGE_SIZE = 80;
constexpr size_t DATE_TEXT_MAX = 12;  // a date text longer than this holds something else too
constexpr size_t TIME_TEXT_MAX = 79;

struct Message_Ring {
  int next;
  char text[RING_SIZE][MESSAGE_SIZE];
};

// Every process-wide value of this file, so that one reset clears it.
struct Time_Values_State {
  Message_Ring extract_ring;
  Message_Ring validate_ring;
  char time_message[MESSAGE_SIZE];
  // Sized for any value of the field types, normalised or not: a 32-bit float printed with
  // six decimals takes at most 47 characters.
  char dicom_text[128];
  char display_text[128];
};

Time_Values_State State;

// Formats into the ring's next text, cut to the text's size.
__attribute__((format(printf, 2, 3))) const char* Ring_Message(Message_Ring& ring,
                                                               const char* format, ...)
{
  Mutex_Access_Start();
  ring.next = (ring.next + 1) % RING_SIZE;
  char* text = ring.text[ring.next];
  Mutex_Access_Stop();
  va_list args;
  va_start(args, format);
  vsnprintf(text, MESSAGE_SIZE, format, args);
  va_end(args);
  return text;
}

__attribute__((format(printf, 1, 2))) const char* Time_Message(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vsnprintf(State.time_message, sizeof State.time_message, format, args);
  va_end(args);
  return State.time_message;
}

bool Is_Empty(const char* text)
{
  return text == nullptr || text[0] == '\0';
}

// Replaces *slot with a copy of the first max_length characters of text; false (slot
// unchanged) when the copy cannot be made.
bool Store_Copy(char** slot, const char* text, size_t max_length, const char* var)
{
  char* copy = strndup(text, max_length);
  if (copy == nullptr) {
    BRIN_STRDUP_ERROR(Main_Hwnd, var);
    return false;
  }
  free(*slot);
  *slot = copy;
  return true;
}

// A copy of an optional text for a record copy: empty and missing texts become NULL.
bool Copy_Text(char** slot, const char* text, const char* var)
{
  if (Is_Empty(text)) {
    *slot = nullptr;
    return true;
  }
  *slot = strdup(text);
  if (*slot == nullptr) {
    BRIN_STRDUP_ERROR(Main_Hwnd, var);
    return false;
  }
  return true;
}

void Free_Texts(char** text, char** text_template)
{
  free(*text);
  free(*text_template);
  *text = nullptr;
  *text_template = nullptr;
}

// A copy's texts: the destination's old ones go whatever the source's state, so that none is
// left behind a state that no longer frees them; only a source held as text has texts to copy.
bool Replace_Texts(char** text, char** text_template, bool source_is_text, const char* source_text,
                   const char* source_template, const char* text_var, const char* template_var)
{
  Free_Texts(text, text_template);
  return !source_is_text || (Copy_Text(text, source_text, text_var) &&
                             Copy_Text(text_template, source_template, template_var));
}

// The number written in field (at most length characters), read as atoi would read a copy of
// just the field: leading blanks skipped, digits up to the first other character.
int Field_Number(const char* field, size_t length)
{
  size_t i = 0;
  while (i < length && field[i] == ' ')
    ++i;
  int value = 0;
  for (; i < length && isdigit(static_cast<unsigned char>(field[i])); ++i)
    value = value * 10 + (field[i] - '0');
  return value;
}

// Division and remainder that borrow for negative values, as a clock does.
int64_t Floor_Divide(int64_t value, int64_t divisor)
{
  int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

int64_t Positive_Modulo(int64_t value, int64_t divisor)
{
  return value - Floor_Divide(value, divisor) * divisor;
}

int Signed_Order(double a, double b, int step)
{
  if (a < b)
    return -step;
  if (a > b)
    return step;
  return 0;
}

// Steps 1 and 2 of both comparisons: a missing or unset side sorts first.
bool Compare_Presence(const void* a, const void* b, bool a_set, bool b_set, int* result)
{
  if (a == nullptr || b == nullptr) {
    *result = (a == nullptr) ? (b != nullptr ? -1000 : 0) : 1000;
    return true;
  }
  if (!a_set || !b_set) {
    *result = !a_set ? (b_set ? -1000 : 0) : 1000;
    return true;
  }
  return false;
}

// ---- what dates and times do alike ---------------------------------------------------------------

// The names of a value's text and template in allocation messages.
struct Text_Names {
  const char* text;
  const char* text_template;
};
constexpr Text_Names Date_Names = {"dest->date_str", "dest->date_template"};
constexpr Text_Names Time_Names = {"dest->time_str", "dest->time_template"};

// The members of a date or a time: its three numbers from the most significant on, its text and
// template while it is held as text, and their names.
template <auto First, auto Second, auto Third, auto Text, auto Template, const Text_Names* Names>
struct Members {
  static constexpr auto first = First;
  static constexpr auto second = Second;
  static constexpr auto third = Third;
  static constexpr auto text = Text;
  static constexpr auto text_template = Template;
  static constexpr const Text_Names& names = *Names;
};
template <typename Value>
struct Value_Members;
template <>
struct Value_Members<Brin_Date> : Members<&Brin_Date::year, &Brin_Date::month, &Brin_Date::day,
                                          &Brin_Date::date_str, &Brin_Date::date_template,
                                          &Date_Names> {};
template <>
struct Value_Members<Brin_Time> : Members<&Brin_Time::hour, &Brin_Time::minute,
                                          &Brin_Time::seconds, &Brin_Time::time_str,
                                          &Brin_Time::time_template, &Time_Names> {};

template <typename Part, typename Number>
void Put(Part& part, Number number)
{
  part = static_cast<Part>(number);
}

template <typename Value, typename First, typename Second, typename Third>
int Set_Value(Value* value, First first, Second second, Third third)
{
  using M = Value_Members<Value>;
  Put(value->*M::first, first);
  Put(value->*M::second, second);
  Put(value->*M::third, third);
  value->state = BRIN_VALUE_SET;
  return 1;
}

template <typename Value, typename First, typename Second, typename Third>
int Get_Value(const Value* value, First* first, Second* second, Third* third)
{
  using M = Value_Members<Value>;
  if (value == nullptr || value->state != BRIN_VALUE_SET)
    return 0;
  *first = value->*M::first;
  *second = value->*M::second;
  *third = value->*M::third;
  return 1;
}

template <typename Value>
int Copy_Value(Value* dest, const Value* source)
{
  using M = Value_Members<Value>;
  if (dest == source)
    return 1;
  if (!Replace_Texts(&(dest->*M::text), &(dest->*M::text_template),
                     source->state == BRIN_VALUE_TEXT, source->*M::text,
                     source->*M::text_template, M::names.text, M::names.text_template))
    return 0;
  dest->state = source->state;
  dest->*M::first = source->*M::first;
  dest->*M::second = source->*M::second;
  dest->*M::third = source->*M::third;
  return 1;
}

template <typename Value>
void Free_Value(Value* value)
{
  using M = Value_Members<Value>;
  if (value == nullptr)
    return;
  Free_Texts(&(value->*M::text), &(value->*M::text_template));
  value->state = BRIN_VALUE_EMPTY;
  value->*M::first = {};
  value->*M::second = {};
  value->*M::third = {};
}

// An unset value sorts first; set ones by their numbers, the most significant first.
template <typename Value>
int Compare_Values(const Value* a, const Value* b)
{
  using M = Value_Members<Value>;
  int result = 0;
  if (Compare_Presence(a, b, a != nullptr && a->state == BRIN_VALUE_SET,
                       b != nullptr && b->state == BRIN_VALUE_SET, &result))
    return result;
  if ((result = Signed_Order(a->*M::first, b->*M::first, 100)) != 0)
    return result;
  if ((result = Signed_Order(a->*M::second, b->*M::second, 10)) != 0)
    return result;
  return Signed_Order(a->*M::third, b->*M::third, 1);
}

// A text that gives no value: the value is empty and its texts go; message is handed on.
template <typename Value>
const char* Extract_Failure(Value* value, const char* message)
{
  using M = Value_Members<Value>;
  value->state = BRIN_VALUE_EMPTY;
  Free_Texts(&(value->*M::text), &(value->*M::text_template));
  return message;
}

// Local broken-down time of a count of seconds since 1970; negative counts give none, since
// the C library here would still convert them to dates before 1970, unless the caller's field
// is one that counts back from 1970 on purpose.
bool Local_Time(int64_t time_value, struct tm* broken, bool before_1970 = false)
{
  if (time_value < 0 && !before_1970)
    return false;
  time_t t = static_cast<time_t>(time_value);
  return localtime_r(&t, broken) != nullptr;
}

// ---- date extraction --------------------------------------------------------------------------

// The three fields of a date text, each a view into the text.
struct Date_Fields {
  const char* day = nullptr;
  size_t day_length = 0;
  const char* month = nullptr;
  size_t month_length = 0;
  const char* year = nullptr;
  size_t year_length = 0;
};

// First character among positions first..last of text that is_field does not accept, or 0.
char Find_Separator(const char* text, size_t first, size_t last, bool (*is_field)(char))
{
  size_t length = strlen(text);
  for (size_t i = first; i <= last && i < length; ++i)
    if (!is_field(text[i]))
      return text[i];
  return '\0';
}

bool Is_Alnum(char c)
{
  return isalnum(static_cast<unsigned char>(c)) != 0;
}

bool Is_Template_Letter(char c)
{
  return c == 'y' || c == 'm' || c == 'c' || c == 'd';
}

// Fields cut at the positions of the template's letters.
bool Positional_Fields(const char* text, const char* date_template, Date_Fields* fields)
{
  size_t text_length = strlen(text);
  size_t template_length = strlen(date_template);
  if (template_length > text_length)
    return false;
  const char* d = strchr(date_template, 'd');
  const char* m = strchr(date_template, 'm');
  const char* y = strchr(date_template, 'y');
  if (d == nullptr || m == nullptr || y == nullptr)
    return false;
  // Each field starts inside the template, which is no longer than the text, and is cut at
  // the text's end.
  size_t d_at = static_cast<size_t>(d - date_template);
  size_t m_at = static_cast<size_t>(m - date_template);
  size_t y_at = static_cast<size_t>(y - date_template);
  bool month_name = m_at + 2 < template_length && date_template[m_at + 2] == 'm';
  bool long_year = y_at + 3 < template_length && date_template[y_at + 3] == 'y';
  fields->day = text + d_at;
  fields->day_length = std::min<size_t>(2, text_length - d_at);
  fields->month = text + m_at;
  fields->month_length = std::min<size_t>(month_name ? 3 : 2, text_length - m_at);
  fields->year = text + y_at;
  fields->year_length = std::min<size_t>(long_year ? 4 : 2, text_length - y_at);
  return true;
}

// Up to three tokens of text between separators; false when fewer than three.
bool Split_Three(const char* text, char separator, const char* token[3], size_t length[3])
{
  const char* start = text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*start != separator)
        return false;
      ++start;
    }
    const char* end = strchr(start, separator);
    size_t n = (end != nullptr) ? static_cast<size_t>(end - start) : strlen(start);
    token[i] = start;
    length[i] = n;
    start += n;
  }
  return true;
}

// Fields taken from the separated tokens, the template's tokens saying which is which.
bool Tokenised_Fields(const char* text, char text_separator, const char* date_template,
                      char template_separator, Date_Fields* fields)
{
  const char* text_token[3];
  size_t text_length[3];
  const char* template_token[3];
  size_t template_length[3];
  if (!Split_Three(text, text_separator, text_token, text_length) ||
      !Split_Three(date_template, template_separator, template_token, template_length))
    return false;
  // A time written after the year is dropped.
  if (text_length[2] > 2) {
    for (size_t i = 2; i < text_length[2]; ++i)
      if (!isdigit(static_cast<unsigned char>(text_token[2][i]))) {
        text_length[2] = i;
        break;
      }
  }
  for (int i = 0; i < 3; ++i) {
    char letter = template_length[i] > 0 ? template_token[i][0] : '\0';
    if (letter == 'd') {
      fields->day = text_token[i];
      fields->day_length = std::min<size_t>(2, text_length[i]);
    } else if (letter == 'm' || letter == 'c') {
      // Kept whole up to four characters so that "juin" and "juil" are told apart.
      fields->month = text_token[i];
      fields->month_length = std::min<size_t>(4, text_length[i]);
    } else if (letter == 'y') {
      fields->year = text_token[i];
      fields->year_length = std::min<size_t>(4, text_length[i]);
    }
  }
  return fields->day != nullptr && fields->month != nullptr && fields->year != nullptr;
}

int Month_From_Field(const char* field, size_t length)
{
  if (length < 3)
    return Field_Number(field, length);
  std::string name(field, length);
  return Brin_Month_From_Name(name.c_str());
}

// Year repair of a two-digit year: the century that such a header most likely meant.
int Full_Year(int year, int allow_old)
{
  int pivot = allow_old ? 10 : 60;
  return year < pivot ? 2000 + year : 1900 + year;
}

// ---- texts ------------------------------------------------------------------------------------

// Prepares both values for printing; true for each that has numbers to print.
void Settle(Brin_Date* date, Brin_Time* time, bool* has_date, bool* has_time)
{
  if (date != nullptr && date->state == BRIN_VALUE_TEXT)
    Brin_Date_Validate(date, 0);
  if (time != nullptr && time->state == BRIN_VALUE_TEXT)
    Brin_Time_Normalise(time);
  *has_date = date != nullptr && date->state != BRIN_VALUE_EMPTY;
  *has_time = time != nullptr && time->state != BRIN_VALUE_EMPTY;
}

// Appends the seconds: with their fraction when it shows, else rounded to the whole second
// that a fraction above 0.999 is closest to. Whole seconds print through %f so that values
// beyond an int's range (never normalised) print too.
void Append_Seconds(std::string& text, float seconds, int width, int decimals)
{
  double value = seconds;
  double whole = std::floor(value);
  double fraction = value - whole;
  char buffer[64];
  if (fraction >= 0.001 && fraction <= 0.999)
    snprintf(buffer, sizeof buffer, "%0*.*f", width, decimals, value);
  else
    snprintf(buffer, sizeof buffer, "%02.0f", fraction > 0.999 ? whole + 1 : whole);
  text += buffer;
}

const char* Keep_Text(char* target, size_t size, const std::string& text)
{
  snprintf(target, size, "%s", text.c_str());
  return target;
}

}  // namespace

// ---- months -------------------------------------------------------------------------------------

int Brin_Month_From_Name(const char* name)
{
  static const struct {
    int month;
    const char* name;
  } Month_Names[] = {
      {1, "jan"},  {2, "fev"},  {2, "feb"},  {3, "mar"},  {4, "avr"},  {4, "apr"},
      {5, "may"},  {6, "juin"}, {6, "jun"},  {7, "juil"}, {7, "jul"},  {8, "aou"},
      {8, "aug"},  {9, "sep"},  {10, "oct"}, {11, "nov"}, {12, "dec"},
  };
  if (name == nullptr)
    return 0;
  char lower[5] = {0};
  for (size_t i = 0; i < 4 && name[i] != '\0'; ++i)
    lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
  for (const auto& entry : Month_Names)
    if (strncmp(lower, entry.name, strlen(entry.name)) == 0)
      return entry.month;
  return 0;
}

const char* Brin_Month_Name(int month)
{
  static const char* const Names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return (month >= 1 && month <= 12) ? Names[month - 1] : "???";
}

// ---- dates --------------------------------------------------------------------------------------

int Brin_Date_Set(Brin_Date* date, int year, int month, int day)
{
  return Set_Value(date, year, month, day);
}

namespace {

int Date_From_Time(Brin_Date* date, int64_t time_value, bool before_1970)
{
  struct tm broken;
  if (!Local_Time(time_value, &broken, before_1970))
    return 0;
  return Brin_Date_Set(date, broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday);
}

}  // namespace

int Brin_Date_Set_From_Time(Brin_Date* date, int64_t time_value)
{
  return Date_From_Time(date, time_value, false);
}

int Brin_Date_Set_From_Signed_Time(Brin_Date* date, int64_t time_value)
{
  return Date_From_Time(date, time_value, true);
}

int Brin_Date_Set_From_Str(Brin_Date* date, const char* text, const char* date_template)
{
  if (Is_Empty(text) || Is_Empty(date_template))
    return 0;
  // Store_Copy copies before it frees, so text may be the record's own text.
  if (!Store_Copy(&date->date_str, text, DATE_TEXT_MAX, "date->date_str") ||
      !Store_Copy(&date->date_template, date_template, strlen(date_template),
                  "date->date_template"))
    return 0;
  date->state = BRIN_VALUE_TEXT;
  return BRIN_VALUE_TEXT;
}

int Brin_Date_Get(const Brin_Date* date, int* year, int* month, int* day)
{
  return Get_Value(date, year, month, day);
}

int Brin_Date_Copy(Brin_Date* dest, const Brin_Date* source)
{
  return Copy_Value(dest, source);
}

void Brin_Date_Free(Brin_Date* date)
{
  Free_Value(date);
}

int Brin_Date_Compare(const Brin_Date* a, const Brin_Date* b)
{
  return Compare_Values(a, b);
}

const char* Brin_Date_Extract(Brin_Date* date)
{
  Message_Ring& ring = State.extract_ring;
  const char* text = date->date_str;
  if (Is_Empty(text))
    return Extract_Failure(date, Ring_Message(ring, "Unable to extract date from empty string"));
  if (text[0] == ' ' && text[1] == ' ')
    return Extract_Failure(date, nullptr);
  const char* date_template = Is_Empty(TEMPLATE_DATE) ? date->date_template : TEMPLATE_DATE;
  if (Is_Empty(date_template))
    return Extract_Failure(date,
                                Ring_Message(ring, "Unable to extract date with empty template"));

  char text_separator = Find_Separator(text, 1, 5, Is_Alnum);
  char template_separator = Find_Separator(date_template, 0, 5, Is_Template_Letter);
  Date_Fields fields;
  bool found;
  if (text_separator == '\0' && template_separator == '\0')
    found = Positional_Fields(text, date_template, &fields);
  else if (text_separator != '\0' && template_separator != '\0')
    found = Tokenised_Fields(text, text_separator, date_template, template_separator, &fields);
  else
    return Extract_Failure(
        date, Ring_Message(ring, "Missmatch between date string (%s) and template (%s)", text,
                           date_template));
  if (!found)
    return Extract_Failure(date, Ring_Message(ring, "Unable to extract date from string"));

  int day = Field_Number(fields.day, fields.day_length);
  int month = Month_From_Field(fields.month, fields.month_length);
  int year = Field_Number(fields.year, fields.year_length);
  Free_Texts(&date->date_str, &date->date_template);
  Brin_Date_Set(date, year, month, day);
  return nullptr;
}

const char* Brin_Date_Validate(Brin_Date* date, int allow_old)
{
  Message_Ring& ring = State.validate_ring;
  if (date->state == BRIN_VALUE_EMPTY)
    return nullptr;
  if (date->state == BRIN_VALUE_TEXT) {
    const char* message = Brin_Date_Extract(date);
    if (message != nullptr || date->state != BRIN_VALUE_SET)
      return message;
  }
  if (date->year == 0 && date->month == 0 && date->day == 0) {
    date->state = BRIN_VALUE_EMPTY;
    return nullptr;
  }
  if (date->year < 100)
    date->year = static_cast<uint16_t>(Full_Year(date->year, allow_old));
  // A day-first date read with a month-first template.
  if (date->month > 12 && date->day <= 12) {
    uint8_t day = date->day;
    date->day = date->month;
    date->month = day;
  }
  if (date->day == 0 || date->day > 31) {
    date->state = BRIN_VALUE_EMPTY;
    return Ring_Message(ring, "invalid day in date (=%d)", date->day);
  }
  if (date->month == 0 || date->month > 12) {
    date->state = BRIN_VALUE_EMPTY;
    return Ring_Message(ring, "invalid month in date (=%d)", date->month);
  }
  int lowest = allow_old ? 1800 : 1980;
  if (date->year > lowest && date->year < 2051)
    return nullptr;
  int old_year = date->year;
  if (!allow_old && old_year - 100 >= 1981 && old_year - 100 <= 1999) {
    date->year = static_cast<uint16_t>(old_year - 100);
    return Ring_Message(ring, "fixed a probable Y2K bug. Year in date changed from (%d) to (%d)",
                        old_year, date->year);
  }
  date->state = BRIN_VALUE_EMPTY;
  return Ring_Message(ring, "invalid year in date (=%d)", old_year);
}

// ---- times --------------------------------------------------------------------------------------

int Brin_Time_Set(Brin_Time* time, int hour, int minute, float seconds)
{
  return Set_Value(time, hour, minute, seconds);
}

int Brin_Time_Set_Int(Brin_Time* time, int hour, int minute, int seconds)
{
  return Brin_Time_Set(time, hour, minute, static_cast<float>(seconds));
}

int Brin_Time_Set_From_Time(Brin_Time* time, int64_t time_value)
{
  struct tm broken;
  if (!Local_Time(time_value, &broken))
    return 0;
  return Brin_Time_Set_Int(time, broken.tm_hour, broken.tm_min, broken.tm_sec);
}

int Brin_Time_Set_From_Time32(Brin_Time* time, int32_t time_value)
{
  return Brin_Time_Set_From_Time(time, static_cast<int64_t>(time_value));
}

void Brin_Time_Set_From_Str(Brin_Time* time, const char* text, const char* time_template)
{
  if (Is_Empty(text) || Is_Empty(time_template))
    return;
  size_t length = std::min(strlen(time_template), TIME_TEXT_MAX);
  if (!Store_Copy(&time->time_str, text, length, "time->time_str") ||
      !Store_Copy(&time->time_template, time_template, strlen(time_template),
                  "time->time_template"))
    return;
  time->state = BRIN_VALUE_TEXT;
}

int Brin_Time_Get(const Brin_Time* time, int* hour, int* minute, float* seconds)
{
  return Get_Value(time, hour, minute, seconds);
}

int Brin_Time_Copy(Brin_Time* dest, const Brin_Time* source)
{
  return Copy_Value(dest, source);
}

void Brin_Time_Free(Brin_Time* time)
{
  Free_Value(time);
}

int Brin_Time_Compare(const Brin_Time* a, const Brin_Time* b)
{
  return Compare_Values(a, b);
}

const char* Brin_Time_Extract(Brin_Time* time)
{
  State.time_message[0] = '\0';
  const char* text = time->time_str;
  if (Is_Empty(text))
    return Extract_Failure(time, Time_Message("Unable to extract date from empty string"));
  const char* time_template = Is_Empty(TEMPLATE_TIME) ? time->time_template : TEMPLATE_TIME;
  if (Is_Empty(time_template))
    return Extract_Failure(time, Time_Message("Unable to extract time with empty template"));
  size_t text_length = strlen(text);
  size_t template_length = strlen(time_template);

  // Hour, minute and seconds: two characters each at the template's first letter; a text too
  // short for the minute or seconds leaves them as they were.
  const char letters[] = {'h', 'm', 's'};
  for (char letter : letters) {
    const char* at = strchr(time_template, letter);
    if (at == nullptr)
      return Time_Message("invalid time template (%s)", time_template);
    size_t position = static_cast<size_t>(at - time_template);
    if (position + 2 > text_length) {
      if (letter != 'h')
        continue;
      // The message quotes the text before it goes.
      return Extract_Failure(time, Time_Message("Unable to extract time from string (=%s)", text));
    }
    int value = Field_Number(text + position, 2);
    if (letter == 'h')
      time->hour = static_cast<uint8_t>(value);
    else if (letter == 'm')
      time->minute = static_cast<uint8_t>(value);
    else
      time->seconds = static_cast<float>(value);
  }

  const char* f = strchr(time_template, 'f');
  size_t position = f != nullptr ? static_cast<size_t>(f - time_template) : template_length;
  bool dot_missing = position > 0 && position <= text_length &&
                     time_template[position - 1] == '.' && text[position - 1] != '.';
  if (position < template_length && position < text_length && !dot_missing) {
    size_t count = strspn(time_template + position, "f");
    double fraction = 0.0;
    double scale = 1.0;
    for (size_t i = position; i < position + count && i < text_length &&
                              isdigit(static_cast<unsigned char>(text[i]));
         ++i) {
      scale /= 10.0;
      fraction += (text[i] - '0') * scale;
    }
    time->seconds = static_cast<float>(time->seconds + fraction);
  }

  Free_Texts(&time->time_str, &time->time_template);
  time->state = BRIN_VALUE_SET;
  return nullptr;
}

const char* Brin_Time_Normalise(Brin_Time* time)
{
  if (time->state == BRIN_VALUE_EMPTY)
    return nullptr;
  if (time->state == BRIN_VALUE_TEXT) {
    const char* message = Brin_Time_Extract(time);
    if (message != nullptr || time->state != BRIN_VALUE_SET)
      return message;
  }
  double seconds = time->seconds;
  if (!std::isfinite(seconds)) {
    time->state = BRIN_VALUE_EMPTY;
    return Time_Message("invalid seconds in time (=%f)", seconds);
  }
  // Whole days fall out of a time of day; what remains carries through minutes and hours in
  // wide integers, whatever size the seconds arrived with.
  seconds = std::fmod(seconds, 86400.0);
  int64_t carry = static_cast<int64_t>(std::floor(seconds / 60.0));
  seconds -= static_cast<double>(carry) * 60.0;
  float settled = static_cast<float>(seconds);
  if (settled >= 60.0f) {  // a remainder just below 60 that rounds up in float
    settled = 0.0f;
    ++carry;
  }
  int64_t minutes = time->minute + carry;
  int64_t hours = Positive_Modulo(time->hour + Floor_Divide(minutes, 60), 24);
  minutes = Positive_Modulo(minutes, 60);
  time->seconds = settled;
  time->minute = static_cast<uint8_t>(minutes);
  time->hour = static_cast<uint8_t>(hours);
  return nullptr;
}

// ---- texts --------------------------------------------------------------------------------------

const char* Brin_Date_Time_To_DICOM_Str(Brin_Date* date, Brin_Time* time)
{
  bool has_date = false;
  bool has_time = false;
  Settle(date, time, &has_date, &has_time);
  std::string text;
  char buffer[64];
  if (has_date) {
    snprintf(buffer, sizeof buffer, "%4d%02d%02d", date->year, date->month, date->day);
    text += buffer;
  }
  if (has_time) {
    snprintf(buffer, sizeof buffer, "%02d%02d", time->hour, time->minute);
    text += buffer;
    Append_Seconds(text, time->seconds, 9, 6);
  }
  return Keep_Text(State.dicom_text, sizeof State.dicom_text, text);
}

const char* Brin_Date_Time_To_Str(Brin_Date* date, Brin_Time* time)
{
  if (date == nullptr && time == nullptr)
    return nullptr;
  bool has_date = false;
  bool has_time = false;
  Settle(date, time, &has_date, &has_time);
  std::string text;
  char buffer[64];
  if (has_date) {
    snprintf(buffer, sizeof buffer, "%02d %s %4d", date->day, Brin_Month_Name(date->month),
             date->year);
    text += buffer;
  }
  if (has_time) {
    snprintf(buffer, sizeof buffer, "%s%02d:%02d", has_date ? "  " : "", time->hour,
             time->minute);
    text += buffer;
    text += ':';
    Append_Seconds(text, time->seconds, 6, 3);
  }
  return Keep_Text(State.display_text, sizeof State.display_text, text);
}

void Brin_Date_Time_Reset(void)
{
  memset(&State, 0, sizeof State);
  TEMPLATE_DATE = nullptr;
  TEMPLATE_TIME = nullptr;
}
