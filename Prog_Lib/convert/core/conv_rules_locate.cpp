// Words of the conversion rules turned into typed pointers: record fields, process-wide
// variables, values computed into rings of slots, and literals.
#include "conv_rules_locate.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "NEMA_Dictionary.h"
#include "NEMA_Tag_Attribute.h"
#include "conv_rules_condition.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

char User_Buffers[RULES_NB_VARIABLES][RULES_USER_SIZE];
char Path_Buffers[RULES_NB_VARIABLES][RULES_PATH_SIZE];

}  // namespace

char* Rules_User[RULES_NB_VARIABLES] = {User_Buffers[0], User_Buffers[1], User_Buffers[2],
                                        User_Buffers[3], User_Buffers[4], User_Buffers[5],
                                        User_Buffers[6], User_Buffers[7], User_Buffers[8],
                                        User_Buffers[9]};
char* Rules_Path[RULES_NB_VARIABLES] = {Path_Buffers[0], Path_Buffers[1], Path_Buffers[2],
                                        Path_Buffers[3], Path_Buffers[4], Path_Buffers[5],
                                        Path_Buffers[6], Path_Buffers[7], Path_Buffers[8],
                                        Path_Buffers[9]};
int32_t Rules_Int[RULES_NB_VARIABLES];
float Rules_Float[RULES_NB_VARIABLES];
char* Rules_String[RULES_NB_VARIABLES];
uint8_t Rules_Background[3];

namespace {

// The rings of computed values. Each is advanced before use, so a value stays good for the next
// RULES_RING_SIZE - 1 uses of its ring.
struct Locate_State {
  char* texts[RULES_RING_SIZE];
  int text_cc;
  int32_t ints[RULES_RING_SIZE];
  int int_cc;
  float floats[RULES_RING_SIZE];
  int float_cc;
  Brin_Date dates[RULES_RING_SIZE];
  int date_cc;
  Brin_Time times[RULES_RING_SIZE];
  int time_cc;
};

Locate_State& State()
{
  static Locate_State state;
  return state;
}

int Advance(int* cc)
{
  *cc = (*cc + 1) % RULES_RING_SIZE;
  return *cc;
}

// The next text slot with a fresh buffer of its own, or NULL after the allocation message.
char** Next_Text_Slot(HWND ctx)
{
  Locate_State& state = State();
  char** slot = &state.texts[Advance(&state.text_cc)];
  free(*slot);
  *slot = static_cast<char*>(malloc(RULES_TEXT_SLOT_SIZE));
  if (*slot == nullptr)
    BRIN_MALLOC_ERROR(ctx, "char_var[nb_char_var]", RULES_TEXT_SLOT_SIZE, 1);
  return *slot != nullptr ? slot : nullptr;
}

// A text slot holding text (cut to the slot) with one enclosing pair of double quotes removed.
void* Text_Copy(HWND ctx, const char* text)
{
  char** slot = Next_Text_Slot(ctx);
  if (slot == nullptr)
    return nullptr;
  const char* start = text != nullptr ? text : "";
  size_t length = strlen(start);
  if (start[0] == '"') {
    ++start;
    --length;
    if (length > 0 && start[length - 1] == '"')
      --length;
  }
  size_t n = length < RULES_TEXT_SLOT_SIZE - 1 ? length : RULES_TEXT_SLOT_SIZE - 1;
  memcpy(*slot, start, n);
  (*slot)[n] = '\0';
  return slot;
}

void* Int_Slot(int64_t value)
{
  Locate_State& state = State();
  int32_t* slot = &state.ints[Advance(&state.int_cc)];
  *slot = static_cast<int32_t>(static_cast<uint32_t>(value));
  return slot;
}

void* Float_Slot(float value)
{
  Locate_State& state = State();
  float* slot = &state.floats[Advance(&state.float_cc)];
  *slot = value;
  return slot;
}

// ---- computed variables ------------------------------------------------------------------------

void* Current_Date(HWND, Brin_Image*)
{
  Locate_State& state = State();
  Brin_Date* slot = &state.dates[Advance(&state.date_cc)];
  Brin_Date_Free(slot);
  Brin_Date_Set_From_Time(slot, static_cast<int64_t>(time(nullptr)));
  return slot;
}

void* Current_Time(HWND, Brin_Image*)
{
  Locate_State& state = State();
  Brin_Time* slot = &state.times[Advance(&state.time_cc)];
  Brin_Time_Free(slot);
  Brin_Time_Set_From_Time(slot, static_cast<int64_t>(time(nullptr)));
  return slot;
}

void* Prog_Name(HWND ctx, Brin_Image*) { return Text_Copy(ctx, Prog_Info.name); }
void* Prog_Version(HWND ctx, Brin_Image*) { return Text_Copy(ctx, Prog_Info.version); }
void* Prog_Date(HWND ctx, Brin_Image*) { return Text_Copy(ctx, Prog_Info.Prog_Date); }

// The first of the environment variables that is set, else "Unknown".
void* Environment_Copy(HWND ctx, const char* name, const char* fallback)
{
  const char* value = getenv(name);
  if (value == nullptr && fallback != nullptr)
    value = getenv(fallback);
  return Text_Copy(ctx, value != nullptr ? value : "Unknown");
}

// The Windows user name; a login here names the user in USER.
void* Current_User(HWND ctx, Brin_Image*) { return Environment_Copy(ctx, "USERNAME", "USER"); }
void* Current_Station(HWND ctx, Brin_Image*) { return Environment_Copy(ctx, "USERDOMAIN", nullptr); }

// One number for a date and time, in seconds of a 31-day month and a 2-digit year, so that
// rules can compare moments with integer operators.
void* Date_Time_Number(const Brin_Date* date, const Brin_Time* time)
{
  int year, month, day, hour, minute, seconds;
  Rules_Date_Numbers(date, &year, &month, &day);
  Rules_Time_Numbers(time, &hour, &minute, &seconds);
  int64_t value = ((((static_cast<int64_t>(year % 100) * 12 + month) * 31 + day) * 24 + hour) * 60 +
                   minute) * 60 + seconds;
  return Int_Slot(value);
}

#define DATE_TIME(date, time)                                                          \
  [](HWND, Brin_Image* ima) -> void* {                                                 \
    return ima != nullptr ? Date_Time_Number(&ima->g1.date, &ima->g1.time) : nullptr; \
  }

// A field of the record (NULL without a record).
#define FIELD(f) [](HWND, Brin_Image* ima) -> void* { return ima != nullptr ? static_cast<void*>(&ima->f) : nullptr; }
// A process-wide value.
#define GLOBAL(v) [](HWND, Brin_Image*) -> void* { return static_cast<void*>(&(v)); }

struct Rule_Variable {
  const char* word;
  int type;
  void* (*get)(HWND ctx, Brin_Image* ima);
};

// Matched before the numbered variables.
const Rule_Variable Leading_Variables[] = {
    {"CURRENT_DATE", RULE_DATE, Current_Date},
    {"CURRENT_TIME", RULE_TIME, Current_Time},
    {"PROG_NAME", RULE_TEXT, Prog_Name},
    {"PROG_VERSION", RULE_TEXT, Prog_Version},
    {"PROG_DATE", RULE_TEXT, Prog_Date},
    {"CURRENT_USER", RULE_TEXT, Current_User},
    {"CURRENT_STATION", RULE_TEXT, Current_Station},
    {"TEMPLATE_TIME", RULE_TEXT, GLOBAL(TEMPLATE_TIME)},
    {"TEMPLATE_DATE", RULE_TEXT, GLOBAL(TEMPLATE_DATE)},
    {"TRACE_MODE", RULE_INT8, GLOBAL(TRACE_MODE)},
    {"AUDIT_MODE", RULE_INT8, GLOBAL(AUDIT_MODE)},
    {"FILE_PATH", RULE_TEXT, FIELD(path)},
    {"FILE_NAME", RULE_TEXT, FIELD(name)},
    {"FILE_EXT", RULE_TEXT, FIELD(ext)},
};

#define NAME_ROWS(word, f)                          \
  {word, RULE_NAME, FIELD(f)},                      \
  {word "_FAMILY", RULE_TEXT, FIELD(f.family)},     \
  {word "_GIVEN", RULE_TEXT, FIELD(f.given)},       \
  {word "_MIDDLE", RULE_TEXT, FIELD(f.middle)},     \
  {word "_PREFIX", RULE_TEXT, FIELD(f.prefix)},     \
  {word "_SUFFIX", RULE_TEXT, FIELD(f.suffix)}

// Matched after them: the fields that the list of the record's fields lets the rules see, the
// moments computed from their dates and times, and the background colour.
const Rule_Variable Record_Variables[] = {
#define BRIN_TEXT_AS(field, word) {word, RULE_TEXT, FIELD(field)},
#define BRIN_DATE_AS(field, word) {word, RULE_DATE, FIELD(field)},
#define BRIN_TIME_AS(field, word) {word, RULE_TIME, FIELD(field)},
#define BRIN_NAME_AS(field, word) NAME_ROWS(word, field),
#define BRIN_VALUE_AS(type, field, word) {word, type, FIELD(field)},
#include "conv_image_fields.inc"
    {"STUDY_DATE_TIME", RULE_UINT32, DATE_TIME(study_date, study_time)},
    {"SERIES_DATE_TIME", RULE_UINT32, DATE_TIME(series_date, series_time)},
    {"ACQUISITION_DATE_TIME", RULE_UINT32, DATE_TIME(acquisition_date, acquisition_time)},
    {"IMAGE_DATE_TIME", RULE_UINT32, DATE_TIME(image_date, image_time)},
    {"BACKGROUND_R", RULE_UINT8, GLOBAL(Rules_Background[0])},
    {"BACKGROUND_G", RULE_UINT8, GLOBAL(Rules_Background[1])},
    {"BACKGROUND_B", RULE_UINT8, GLOBAL(Rules_Background[2])},
};

template <size_t N>
const Rule_Variable* Find_Variable(const Rule_Variable (&table)[N], const char* word)
{
  for (const Rule_Variable& row : table)
    if (strcmp(row.word, word) == 0)
      return &row;
  return nullptr;
}

// The numbered variables: a prefix and a number made only of digits. A prefix followed by
// anything else is not one of them, so that FLOAT_MIN and its neighbours still reach their
// fields. *found tells whether the word had that form at all.
void* Numbered_Variable(const char* word, int* type, bool* found)
{
  struct Numbered {
    const char* prefix;
    int type;
    void* (*entry)(int n);
  };
  static const Numbered prefixes[] = {
      {"USER_", RULE_TEXT, [](int n) -> void* { return &Rules_User[n]; }},
      {"INT_", RULE_INT32, [](int n) -> void* { return &Rules_Int[n]; }},
      {"FLOAT_", RULE_FLOAT, [](int n) -> void* { return &Rules_Float[n]; }},
      {"STRING_", RULE_TEXT, [](int n) -> void* { return &Rules_String[n]; }},
      {"PATH_", RULE_TEXT, [](int n) -> void* { return &Rules_Path[n]; }},
  };
  *found = false;
  for (const Numbered& row : prefixes) {
    size_t length = strlen(row.prefix);
    if (strncmp(word, row.prefix, length) != 0)
      continue;
    const char* digits = word + length;
    if (digits[0] == '\0' || strspn(digits, "0123456789") != strlen(digits))
      continue;
    *found = true;
    if (strlen(digits) > 1 && strspn(digits, "0") < strlen(digits) - 1)
      return nullptr;  // 10 and above (leading zeros still name an entry)
    int n = digits[strlen(digits) - 1] - '0';
    *type = row.type;
    return row.entry(n);
  }
  return nullptr;
}

// Hexadecimal digits [first, first + count) into *value; false when one is not a digit.
bool Read_Hex(const char* first, size_t count, uint64_t* value)
{
  *value = 0;
  for (size_t i = 0; i < count; ++i) {
    int digit = Util_Hex_Digit(first[i]);
    if (digit < 0)
      return false;
    *value = *value * 16 + static_cast<uint64_t>(digit);
  }
  return true;
}

// "(gggg,eeee)": the record's top-level attribute, or a new empty one when the dictionary knows
// the tag. *is_tag tells whether the word has the form.
void* Tag_Literal(HWND ctx, const char* word, Brin_Image* ima, bool* is_tag)
{
  uint64_t group, element;
  *is_tag = Rules_Is_Tag_Word(word);
  if (!*is_tag || ima == nullptr)
    return nullptr;
  Read_Hex(word + 1, 4, &group);
  Read_Hex(word + 6, 4, &element);
  for (DICOM_Attribute* node = ima->dicom_list; node != nullptr; node = node->next)
    if (node->group == group && node->element == element)
      return node;
  DICOM_Dictionary_Entry* entry =
      DICOM_Dictionary_Get(static_cast<uint16_t>(group), static_cast<uint16_t>(element));
  if (entry == nullptr)
    return nullptr;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute* node = DICOM_Attribute_Get_Or_Create(
      ctx, &root, &ima->dicom_list, static_cast<uint16_t>(group), static_cast<uint16_t>(element));
  if (node == nullptr)
    return nullptr;
  node->type = 8;
  node->VR_dict = entry->VR[0];
  DICOM_Attribute_Set_Entry(node, entry);
  node->flags = static_cast<uint16_t>(node->flags | DICOM_FLAG_BRIN);
  return node;
}

// Numbers written in the rules: a digit, "0x" and hexadecimal digits, or a decimal integer or
// float.
void* Number_Literal(const char* word, int* type)
{
  size_t length = strlen(word);
  if (length == 0)
    return nullptr;
  if (length == 1) {
    if (word[0] < '0' || word[0] > '9')
      return nullptr;
    *type = RULE_INT32;
    return Int_Slot(word[0] - '0');
  }
  if (length >= 3 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    uint64_t value;
    // More than eight significant digits would not fit the 32-bit value.
    const char* digits = word + 2 + strspn(word + 2, "0");
    if (!Read_Hex(word + 2, length - 2, &value) || strlen(digits) > 8)
      return nullptr;
    *type = RULE_HEX;
    return Int_Slot(static_cast<int64_t>(value));
  }
  if (strspn(word, "0123456789+-.eE") != length)
    return nullptr;
  if (strpbrk(word, ".eE") != nullptr) {
    *type = RULE_FLOAT;
    return Float_Slot(static_cast<float>(Rules_Parse_Number(word)));
  }
  double value = Rules_Parse_Number(word);
  value = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value;
  *type = RULE_INT32;
  return Int_Slot(Rules_Truncate(value));
}

}  // namespace

// ---- shared helpers ---------------------------------------------------------------------------

bool Rules_Is_Tag_Word(const char* word)
{
  uint64_t value;
  return word != nullptr && strlen(word) >= 11 && word[0] == '(' && word[5] == ',' &&
         word[10] == ')' && Read_Hex(word + 1, 4, &value) && Read_Hex(word + 6, 4, &value);
}

double Rules_Parse_Number(const char* text)
{
  if (text == nullptr)
    return 0.0;
  while (*text == ' ' || *text == '\t')
    ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+')
    ++text;
  double value = 0.0;
  const char* end = text + strlen(text);
  if (std::from_chars(text, end, value).ec != std::errc())
    return 0.0;
  return negative ? -value : value;
}

int64_t Rules_Truncate(double value)
{
  if (std::isnan(value))
    return 0;
  if (value >= 9.2e18)
    return INT64_MAX;
  if (value <= -9.2e18)
    return INT64_MIN;
  return static_cast<int64_t>(value);
}

void Rules_Copy_Bounded(char* buffer, size_t size, const char* text)
{
  if (text == nullptr)
    text = "";
  size_t n = strnlen(text, size - 1);
  memmove(buffer, text, n);
  buffer[n] = '\0';
}

void Rules_Date_Numbers(const Brin_Date* date, int* year, int* month, int* day)
{
  Brin_Date copy{};
  *year = *month = *day = 0;
  if (Brin_Date_Copy(&copy, date) && Brin_Date_Validate(&copy, 1) == nullptr)
    Brin_Date_Get(&copy, year, month, day);
  Brin_Date_Free(&copy);
}

void Rules_Time_Numbers(const Brin_Time* time, int* hour, int* minute, int* seconds)
{
  Brin_Time copy{};
  float fraction = 0.0f;
  *hour = *minute = *seconds = 0;
  if (Brin_Time_Copy(&copy, time) && Brin_Time_Normalise(&copy) == nullptr &&
      Brin_Time_Get(&copy, hour, minute, &fraction))
    *seconds = static_cast<int>(fraction);
  Brin_Time_Free(&copy);
}

// ---- the locator --------------------------------------------------------------------------------

void* Rules_Locate(HWND ctx, const char* word, Brin_Image* ima, int* type)
{
  if (word == nullptr) {
    Locate_State& state = State();
    for (char*& text : state.texts) {
      free(text);
      text = nullptr;
    }
    return nullptr;
  }
  const Rule_Variable* row = Find_Variable(Leading_Variables, word);
  if (row == nullptr) {
    bool numbered = false;
    void* value = Numbered_Variable(word, type, &numbered);
    if (numbered)
      return value;
    row = Find_Variable(Record_Variables, word);
  }
  if (row != nullptr) {
    void* value = row->get(ctx, ima);
    if (value != nullptr)
      *type = row->type;
    return value;
  }
  bool is_tag = false;
  void* node = Tag_Literal(ctx, word, ima, &is_tag);
  if (is_tag) {
    if (node != nullptr)
      *type = RULE_DICOM;
    return node;
  }
  if (word[0] == '"') {
    void* text = Text_Copy(ctx, word);
    if (text != nullptr)
      *type = RULE_TEXT;
    return text;
  }
  return Number_Literal(word, type);
}

int Rules_Text_Capacity(const void* pointer)
{
  Locate_State& state = State();
  if (pointer >= static_cast<const void*>(&state.texts[0]) &&
      pointer < static_cast<const void*>(&state.texts[RULES_RING_SIZE]))
    return -1;
  for (int i = 0; i < RULES_NB_VARIABLES; ++i) {
    if (pointer == &Rules_User[i])
      return RULES_USER_SIZE;
    if (pointer == &Rules_Path[i])
      return RULES_PATH_SIZE;
  }
  return 0;
}

void Rules_Reset(void)
{
  Locate_State& state = State();
  Rules_Locate(nullptr, nullptr, nullptr, nullptr);
  for (Brin_Date& date : state.dates)
    Brin_Date_Free(&date);
  for (Brin_Time& time : state.times)
    Brin_Time_Free(&time);
  state.text_cc = state.int_cc = state.float_cc = state.date_cc = state.time_cc = 0;
  memset(state.ints, 0, sizeof state.ints);
  memset(state.floats, 0, sizeof state.floats);
  for (int i = 0; i < RULES_NB_VARIABLES; ++i) {
    memset(User_Buffers[i], 0, sizeof User_Buffers[i]);
    memset(Path_Buffers[i], 0, sizeof Path_Buffers[i]);
    Rules_User[i] = User_Buffers[i];
    Rules_Path[i] = Path_Buffers[i];
    Rules_Int[i] = 0;
    Rules_Float[i] = 0.0f;
    free(Rules_String[i]);
    Rules_String[i] = nullptr;
  }
  memset(Rules_Background, 0, sizeof Rules_Background);
  Header_Read_Later_Record = 0;
  Rule_List = nullptr;  // the caller's list: not this library's to free
  Rule_List_Count = 0;
  Rules_Read_Reset();
  Rules_Condition_Reset();
}
