// The typed value getters with their result rings, the on-demand load of values left in the
// input, and the read source each attribute's value is loaded from.
#include "NEMA_Read_Data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "NEMA_Read_TAG.h"
#include "utility_byte_order.h"
#include "utility_input.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

const char Source_Name[] = "NEMA_Read_Value";
constexpr size_t Date_Text_Max = 10;
constexpr size_t Time_Text_Max = 10;
constexpr size_t DT_Date_Length = 8;   // "yyyymmdd" before the time of a DT
constexpr size_t DT_Time_Max = 18;     // "hhmmss.ffffff+hhmm"
constexpr int Minutes_Per_Day = 24 * 60;

// ---- process-wide state ------------------------------------------------------------------------

struct Value_Source {
  uint8_t kind;
  std::string name;            // file
  const unsigned char* block;  // memory block
  uint32_t size;
};

// Which source an attribute's value was left in, with what identified the attribute then: a
// freed node whose address came back for another attribute does not match.
struct Source_Tie {
  std::shared_ptr<Value_Source> source;
  uint16_t group;
  uint16_t element;
  int32_t value_pos;
  int32_t length;
};

template <typename T>
struct Array_Slot {
  T* values;
  size_t capacity;
};

struct Text_Slot {
  char** texts;
  size_t capacity;
  char* copy;  // the value's bytes with each backslash made a NUL; texts point into it
  size_t copy_capacity;
};

struct Name_Slot {
  Brin_Name* names;
  size_t count;  // entries that hold components to free
  size_t capacity;
};

struct Read_Data_State {
  std::shared_ptr<Value_Source> current;
  std::unordered_map<const DICOM_Attribute*, Source_Tie> ties;
  int cc_date, cc_time, cc_name, cc_str, cc_buffer, cc_int, cc_float;
  Brin_Date dates[DICOM_VALUE_RING_SIZE];
  Brin_Time times[DICOM_VALUE_RING_SIZE];
  Name_Slot names[DICOM_VALUE_RING_SIZE];
  Text_Slot texts[DICOM_VALUE_RING_SIZE];
  Array_Slot<unsigned char> buffers[DICOM_VALUE_RING_SIZE];
  Array_Slot<int32_t> ints[DICOM_VALUE_RING_SIZE];
  Array_Slot<float> floats[DICOM_VALUE_RING_SIZE];
};
Read_Data_State* Shared_State = nullptr;  // made on first use, lives for the whole process

Read_Data_State& State()
{
  if (Shared_State == nullptr)
    Shared_State = new Read_Data_State();
  return *Shared_State;
}

int Advance(int* cc)
{
  Mutex_Access_Start();
  *cc = (*cc + 1) % DICOM_VALUE_RING_SIZE;
  int slot = *cc;
  Mutex_Access_Stop();
  return slot;
}

// Grows a ring array to count entries; arrays never shrink, so that a slot used once costs no
// further allocation. 1, or 0 after the realloc message naming var.
template <typename T>
int Grow(HWND ctx, T** values, size_t* capacity, size_t count, const char* var)
{
  if (count <= *capacity)
    return 1;
  T* grown = static_cast<T*>(realloc(*values, count * sizeof(T)));
  if (grown == nullptr) {
    BRIN_REALLOC_ERROR(ctx, var, count, sizeof(T));
    return 0;
  }
  *values = grown;
  *capacity = count;
  return 1;
}

char Letter(uint16_t VR, int index)
{
  return static_cast<char>(index == 0 ? VR >> 8 : VR & 0xFF);
}

// The traces of a VR the getter does not take; accepted names the getter's list.
void Bad_VR(HWND ctx, int line, const DICOM_Attribute* tag, uint16_t VR, const char* accepted)
{
  Util_Message(ctx, MSG_TRACE_3, "File:%s, Line:%d", Source_Name, line);
  Util_Message(ctx, MSG_TRACE_3, "(%04x,%04x): bad VR value (%c%c) != %s)", tag->group,
               tag->element, Letter(VR, 0), Letter(VR, 1), accepted);
}

uint16_t Call_VR(const DICOM_Attribute* tag, uint16_t VR)
{
  // The VR asked for, else the one the file and the dictionary agree on (nearly always so).
  if (VR != 0 || tag->VR_read == tag->VR_dict)
    return VR != 0 ? VR : tag->VR_read;
  // A file's UN for a VR the dictionary knows is read as that VR, as the standard intends.
  if (tag->VR_read == VR_UN && tag->VR_dict != 0 && tag->VR_dict != VR_UN && tag->VR_dict != VR_xx)
    return tag->VR_dict;
  // A writer that gave a text element another text VR (a name as LO) wrote the same text: the
  // dictionary says how to read it.
  if (DICOM_VR_Is_Text(tag->VR_read) && DICOM_VR_Is_Text(tag->VR_dict))
    return tag->VR_dict;
  return tag->VR_read != 0 ? tag->VR_read : tag->VR_dict;
}

// ---- on-demand load ----------------------------------------------------------------------------

std::shared_ptr<Value_Source> Source_Of(const DICOM_Attribute* tag)
{
  Read_Data_State& state = State();
  auto found = state.ties.find(tag);
  if (found != state.ties.end()) {
    const Source_Tie& tie = found->second;
    if (tie.group == tag->group && tie.element == tag->element &&
        tie.value_pos == tag->value_pos && tie.length == tag->length)
      return tie.source;
  }
  return state.current;
}

// Reads the value of tag from the input it was left in; 1, or 0 with tag->data still NULL.
int Load_Value(HWND ctx, DICOM_Attribute* tag)
{
  Util_Message(ctx, MSG_TRACE, "Reading missing: %d bytes at %d", tag->length, tag->value_pos);
  std::shared_ptr<Value_Source> source = Source_Of(tag);
  if (source == nullptr || tag->value_pos < 0 || tag->length <= 0)
    return 0;
  NEMA_Source in;
  int opened = source->kind == INPUT_FILE
                   ? NEMA_Source_Open(ctx, &in, 0, source->name.c_str(), MSG_WARNING)
                   : NEMA_Source_Open_Memory(&in, source->block, source->size, 0);
  if (!opened)
    return 0;
  size_t length = static_cast<size_t>(tag->length);
  unsigned char* data = nullptr;
  if (NEMA_Seek(ctx, &in, static_cast<uint64_t>(tag->value_pos))) {
    if (length > NEMA_Remaining(&in)) {
      NEMA_Read_Bytes(ctx, &in, 0, length, nullptr);  // the end-of-file message, nothing read
    } else if ((data = static_cast<unsigned char*>(malloc(length + 1))) == nullptr) {
      BRIN_MALLOC_ERROR(ctx, "tag->data", length + 1, 1);
    } else if (!NEMA_Read_Bytes(ctx, &in, 0, length, data)) {
      free(data);
      data = nullptr;
    } else {
      data[length] = '\0';
    }
  }
  NEMA_Source_Close(&in);
  if (data == nullptr)
    return 0;
  DICOM_Attribute_Adopt_Value(tag, data);
  return 1;
}

// Common steps: vm 0, nothing for an empty value, the value loaded when it was left in the
// input and the getter may load it. The VR of the call, or 0 when the getter returns NULL.
uint16_t Prepare(HWND ctx, DICOM_Attribute* tag, uint16_t VR, bool may_load)
{
  if (tag == nullptr)
    return 0;
  tag->vm = 0;
  if (tag->length <= 0)
    return 0;
  if (tag->data == nullptr) {
    if (!may_load || tag->length <= DICOM_VALUE_IN_MEMORY || !Load_Value(ctx, tag))
      return 0;
  }
  uint16_t call = Call_VR(tag, VR);
  // No VR at all is one no getter takes: the refusal is traced with two blanks for it.
  return call != 0 ? call : DICOM_Code(' ', ' ');
}

size_t Value_Length(const DICOM_Attribute* tag)
{
  return static_cast<size_t>(tag->length);
}

// ---- text values -------------------------------------------------------------------------------

// Calls f(first, last) for every backslash-separated value of the bytes; the number of values.
// The separators are found by memchr: every text value of a record is walked once or twice.
template <typename F>
size_t For_Each_Value(const char* text, size_t length, F f)
{
  size_t count = 0;
  const char* start = text;
  const char* end = text + length;
  for (;;) {
    const void* separator = start < end ? memchr(start, '\\', size_t(end - start)) : nullptr;
    const char* stop = separator != nullptr ? static_cast<const char*>(separator) : end;
    f(count, start, stop);
    ++count;
    if (stop == end)
      return count;
    start = stop + 1;
  }
}

size_t Count_Values(const char* text, size_t length)
{
  return For_Each_Value(text, length, [](size_t, const char*, const char*) {});
}

const char* Skip_Blanks(const char* first, const char* last)
{
  while (first < last && (*first == ' ' || *first == '\t'))
    ++first;
  if (first < last && *first == '+')
    ++first;
  return first;
}

bool Is_Negative(const char* first, const char* last)
{
  while (first < last && (*first == ' ' || *first == '\t'))
    ++first;
  return first < last && *first == '-';
}

// A decimal real in the C locale whatever the user's locale; 0 for no number, the signed
// infinity for one beyond the range of a double.
double Parse_Real(const char* first, const char* last)
{
  const char* p = Skip_Blanks(first, last);
  double value = 0.0;
  auto result = std::from_chars(p, last, value);
  if (result.ec == std::errc::result_out_of_range)
    return Is_Negative(first, last) ? -HUGE_VAL : HUGE_VAL;
  return result.ec == std::errc() ? value : 0.0;
}

// An IS value: a decimal integer, clamped to 32 bits.
int32_t Parse_Integer(const char* first, const char* last)
{
  const char* p = Skip_Blanks(first, last);
  long long value = 0;
  auto result = std::from_chars(p, last, value);
  if (result.ec == std::errc::result_out_of_range)
    return Is_Negative(first, last) ? INT32_MIN : INT32_MAX;
  if (result.ec != std::errc())
    return 0;
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

bool Is_Text_Number_VR(uint16_t VR)
{
  return VR == VR_IS || VR == VR_DS;
}

// ---- DT times ----------------------------------------------------------------------------------

struct DT_Time {
  int hour, minute;
  float seconds;
  int day_carry;  // days the offset moved the time across midnight (-1, 0 or 1)
};

int Two_Digits(const char* text, size_t length, size_t at)
{
  if (at + 2 > length)
    return 0;
  int value = 0;
  for (size_t i = at; i < at + 2; ++i)
    value = value * 10 + (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0);
  return value;
}

// The time of a DT value "yyyymmddhhmmss.ffffff&zzxx" with its offset applied as the record's
// readers expect it (added, so +0200 gives two hours more), brought back into one day with the
// days it crossed. 0 when the value holds no time.
int Parse_DT_Time(const char* value, size_t length, DT_Time* out)
{
  if (length <= DT_Date_Length)
    return 0;
  const char* time = value + DT_Date_Length;
  size_t time_length = length - DT_Date_Length;
  if (time_length > DT_Time_Max)
    time_length = DT_Time_Max;
  size_t sign_at = time_length;
  for (size_t i = 4; i < time_length; ++i)
    if (time[i] == '+' || time[i] == '-') {
      sign_at = i;
      break;
    }
  int sign = sign_at < time_length && time[sign_at] == '-' ? -1 : 1;
  int offset = sign_at < time_length ? Two_Digits(time, time_length, sign_at + 1) * 60 +
                                           Two_Digits(time, time_length, sign_at + 3)
                                     : 0;
  int minutes = Two_Digits(time, time_length, 0) * 60 + Two_Digits(time, time_length, 2) +
                sign * offset;
  out->day_carry = minutes < 0 ? -1 : minutes / Minutes_Per_Day;
  minutes -= out->day_carry * Minutes_Per_Day;
  out->hour = minutes / 60;
  out->minute = minutes % 60;
  out->seconds = sign_at > 4 ? Util_Saturate_Float(Parse_Real(time + 4, time + sign_at)) : 0.0f;
  return 1;
}

// Days from 1970-01-01 of a civil date and back (proleptic Gregorian), for the day carry of a DT.
int64_t Days_From_Civil(int64_t y, int m, int d)
{
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void Civil_From_Days(int64_t z, int* y, int* m, int* d)
{
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// The date of a DT whose offset crossed midnight, moved by that day. 0 when the date is no
// plain "yyyymmdd" (it then stays a text for the date extraction to judge).
int Carry_DT_Date(Brin_Date* date, const char* value, size_t length, int days)
{
  if (length < DT_Date_Length)
    return 0;
  for (size_t i = 0; i < DT_Date_Length; ++i)
    if (value[i] < '0' || value[i] > '9')
      return 0;
  int year = Two_Digits(value, length, 0) * 100 + Two_Digits(value, length, 2);
  int month = Two_Digits(value, length, 4);
  int day = Two_Digits(value, length, 6);
  if (month < 1 || month > 12 || day < 1 || day > 31)
    return 0;
  Civil_From_Days(Days_From_Civil(year, month, day) + days, &year, &month, &day);
  Brin_Date_Set(date, year, month, day);
  return 1;
}

// ---- ties --------------------------------------------------------------------------------------

template <typename F>
void For_Each_Attribute(const DICOM_Attribute* list, F f)
{
  for (const DICOM_Attribute* node = list; node != nullptr; node = node->next) {
    f(node);
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node); ++i)
      For_Each_Attribute(DICOM_Attribute_Items(node)[i], f);
  }
}

// Whether a time read from text is a time of the day: hours 0 to 23, minutes 0 to 59 and
// seconds below 60 (a leap second, 60, would be carried into the next minute, 23:59:60 into
// midnight of the same day). The time itself keeps its text until first use.
bool Is_Time_Of_Day(const Brin_Time* time)
{
  Brin_Time trial;
  memset(&trial, 0, sizeof trial);
  if (!Brin_Time_Copy(&trial, time))
    return true;
  Brin_Time_Extract(&trial);
  int hour = 0, minute = 0;
  float seconds = 0.0f;
  bool valid = !Brin_Time_Get(&trial, &hour, &minute, &seconds) ||
               (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && seconds >= 0.0f && seconds < 60.0f);
  Brin_Time_Free(&trial);
  return valid;
}

// Narrows [*first, *last) to the first '='-separated component group of a person name that has
// a character other than '^' and blanks; a name of no such group keeps its first group.
void Name_Group(const char** first, const char** last)
{
  const char* start = *first;
  const char* group_end = nullptr;
  for (;;) {
    const char* end = std::find(start, *last, '=');
    if (group_end == nullptr)
      group_end = end;
    if (std::find_if(start, end, [](char c) { return c != '^' && c != ' '; }) != end) {
      *first = start;
      *last = end;
      return;
    }
    if (end == *last)
      break;
    start = end + 1;
  }
  *last = group_end;
}


}  // namespace

// ---- the read source ---------------------------------------------------------------------------

int DICOM_Read_Source_Set(HWND ctx, uint8_t kind, const void* source, uint32_t size)
{
  if ((kind != INPUT_FILE && kind != INPUT_MEMORY) || source == nullptr) {
    Util_Message(ctx, MSG_TRACE_3, "DICOM_Read_Source_Set(): no source of kind %d", kind);
    State().current.reset();
    return 0;
  }
  auto value = std::make_shared<Value_Source>();
  value->kind = kind;
  if (kind == INPUT_FILE)
    value->name = static_cast<const char*>(source);
  else
    value->block = static_cast<const unsigned char*>(source);
  value->size = size;
  State().current = value;
  return 1;
}

const void* DICOM_Read_Source_Get(uint8_t* kind, uint32_t* size)
{
  const std::shared_ptr<Value_Source>& current = State().current;
  if (kind != nullptr)
    *kind = current != nullptr ? current->kind : 0;
  if (size != nullptr)
    *size = current != nullptr ? current->size : 0;
  if (current == nullptr)
    return nullptr;
  return current->kind == INPUT_FILE ? static_cast<const void*>(current->name.c_str())
                                     : static_cast<const void*>(current->block);
}

int DICOM_Read_Source_Bind(HWND /*ctx*/, DICOM_Attribute* list)
{
  Read_Data_State& state = State();
  if (state.current == nullptr)
    return 0;
  int tied = 0;
  For_Each_Attribute(list, [&](const DICOM_Attribute* node) {
    if (node->data == nullptr && node->length > DICOM_VALUE_IN_MEMORY) {
      state.ties[node] = {state.current, node->group, node->element, node->value_pos,
                          node->length};
      ++tied;
    }
  });
  return tied;
}

void DICOM_Read_Source_Release(const DICOM_Attribute* list)
{
  Read_Data_State& state = State();
  if (state.ties.empty())
    return;
  // Only values too long to be held are tied, and a tie serves a node only while its length
  // is the one tied: the map is asked about no other node.
  For_Each_Attribute(list, [&](const DICOM_Attribute* node) {
    if (node->length > DICOM_VALUE_IN_MEMORY)
      state.ties.erase(node);
  });
}

// ---- getters -----------------------------------------------------------------------------------

Brin_Date* DICOM_Attribute_Value_Date(HWND ctx, DICOM_Attribute* tag, uint16_t VR)
{
  Read_Data_State& state = State();
  Brin_Date* date = &state.dates[Advance(&state.cc_date)];
  uint16_t call = Prepare(ctx, tag, VR, false);
  if (call == 0)
    return nullptr;
  const char* value = reinterpret_cast<const char*>(tag->data);
  size_t length = Value_Length(tag);
  char text[Date_Text_Max + 1];
  size_t n = strnlen(value, length < Date_Text_Max ? length : Date_Text_Max);
  memcpy(text, value, n);
  text[n] = '\0';
  bool dotted = n > 4 && text[4] == '.';
  const char* date_template = nullptr;
  if (call == VR_DA) {
    date_template = length == 6 ? "yymmdd" : length == 8 ? "yyyymmdd" : length == 10 ? "yyyy.mm.dd"
                                                                                     : nullptr;
    if (date_template == nullptr)
      return nullptr;
  } else if (call == VR_DT) {
    if (dotted) {
      date_template = "yyyy.mm.dd";
    } else {
      text[n < DT_Date_Length ? n : DT_Date_Length] = '\0';
      date_template = "yyyymmdd";
    }
  } else {
    Bad_VR(ctx, __LINE__, tag, call, "DA,DT");
    return nullptr;
  }
  Brin_Date_Free(date);
  DT_Time time;
  if (call == VR_DT && !dotted && Parse_DT_Time(value, strnlen(value, length), &time) &&
      time.day_carry != 0 && Carry_DT_Date(date, value, length, time.day_carry)) {
    tag->vm = 1;
    return date;
  }
  Brin_Date_Set_From_Str(date, text, date_template);
  tag->vm = 1;
  return date;
}

Brin_Time* DICOM_Attribute_Value_Time(HWND ctx, DICOM_Attribute* tag, uint16_t VR)
{
  Read_Data_State& state = State();
  Brin_Time* time = &state.times[Advance(&state.cc_time)];
  uint16_t call = Prepare(ctx, tag, VR, false);
  if (call == 0)
    return nullptr;
  const char* value = reinterpret_cast<const char*>(tag->data);
  size_t length = strnlen(value, Value_Length(tag));
  if (call != VR_TM && call != VR_DT) {
    Bad_VR(ctx, __LINE__, tag, call, "DT,TM");
    return nullptr;
  }
  Brin_Time_Free(time);
  if (call == VR_TM) {
    char text[Time_Text_Max + 1];
    size_t n = length < Time_Text_Max ? length : Time_Text_Max;
    memcpy(text, value, n);
    text[n] = '\0';
    bool separated = n > 2 && (text[2] == ':' || text[2] == '.');
    Brin_Time_Set_From_Str(time, text, separated ? "hh:mm:ss.ffff" : "hhmmss.ffffff");
    // A time of the day that no clock shows ("25", "2460") is left out: normalising would
    // carry it into another valid time.
    if (!Is_Time_Of_Day(time))
      Brin_Time_Free(time);
  } else {
    DT_Time parsed;
    // A dotted DT is a date alone; a DT that stops after its date has no time either.
    if (!(length > 4 && value[4] == '.') && Parse_DT_Time(value, length, &parsed))
      Brin_Time_Set(time, parsed.hour, parsed.minute, parsed.seconds);
  }
  tag->vm = 1;
  return time;
}

Brin_Name* DICOM_Attribute_Value_Name(HWND ctx, DICOM_Attribute* tag, uint16_t VR)
{
  Read_Data_State& state = State();
  Name_Slot* slot = &state.names[Advance(&state.cc_name)];
  uint16_t call = Prepare(ctx, tag, VR, false);
  if (call == 0)
    return nullptr;
  if (call != VR_PN) {
    Bad_VR(ctx, __LINE__, tag, call, "PN");
    return nullptr;
  }
  const char* value = reinterpret_cast<const char*>(tag->data);
  size_t length = strnlen(value, Value_Length(tag));
  size_t count = Count_Values(value, length);
  for (size_t i = 0; i < slot->count; ++i)
    Brin_Name_Free(&slot->names[i]);
  slot->count = 0;
  if (!Grow(ctx, &slot->names, &slot->capacity, count, "Brin_Name[cc]"))
    return nullptr;
  memset(slot->names, 0, count * sizeof(Brin_Name));
  slot->count = count;
  For_Each_Value(value, length, [&](size_t i, const char* first, const char* last) {
    // A name of component groups (alphabetic=ideographic=phonetic) is read from its first group
    // that holds a name; the record has one set of components.
    Name_Group(&first, &last);
    // family^given^middle^prefix^suffix: a fifth '^' belongs to the suffix.
    std::string parts[5];
    int part = 0;
    for (const char* p = first; p < last; ++p) {
      if (*p == '^' && part < 4)
        ++part;
      else
        parts[part] += *p;
    }
    Brin_Name_Set(&slot->names[i], parts[0].c_str(), parts[1].c_str(), parts[2].c_str(),
                  parts[3].c_str(), parts[4].c_str());
  });
  tag->vm = static_cast<uint32_t>(count);
  return slot->names;
}

char** DICOM_Attribute_Value_Str(HWND ctx, DICOM_Attribute* tag, uint16_t VR)
{
  Read_Data_State& state = State();
  Text_Slot* slot = &state.texts[Advance(&state.cc_str)];
  uint16_t call = Prepare(ctx, tag, VR, true);
  if (call == 0)
    return nullptr;
  bool multi = call == VR_AE || call == VR_CS || call == VR_LO || call == VR_SH || call == VR_UI;
  bool single = call == VR_AS || call == VR_LT || call == VR_ST || call == VR_UT ||
                call == VR_OB || call == VR_UN;
  if (!multi && !single) {
    Bad_VR(ctx, __LINE__, tag, call, "AE,AS,CS,LO,LT,SH,ST,UI,UT");
    return nullptr;
  }
  size_t length = Value_Length(tag);
  if (!Grow(ctx, &slot->copy, &slot->copy_capacity, length + 1, "str"))
    return nullptr;
  memcpy(slot->copy, tag->data, length);
  slot->copy[length] = '\0';
  size_t count = multi ? Count_Values(slot->copy, length) : 1;
  if (!Grow(ctx, &slot->texts, &slot->capacity, count, "V_Str[cc]"))
    return nullptr;
  if (!multi) {
    slot->texts[0] = slot->copy;
  } else {
    For_Each_Value(slot->copy, length, [&](size_t i, const char* first, const char* last) {
      char* text = slot->copy + (first - slot->copy);
      text[last - first] = '\0';  // the backslash (or the final NUL) ends the value
      slot->texts[i] = last > first ? text : nullptr;
    });
  }
  tag->vm = static_cast<uint32_t>(count);
  return slot->texts;
}

unsigned char* DICOM_Attribute_Value_Buffer(HWND ctx, DICOM_Attribute* tag, uint16_t VR)
{
  Read_Data_State& state = State();
  Array_Slot<unsigned char>* slot = &state.buffers[Advance(&state.cc_buffer)];
  uint16_t call = Prepare(ctx, tag, VR, true);
  if (call == 0)
    return nullptr;
  if (call != VR_OB && call != VR_OW && call != VR_OX && call != VR_UN) {
    Bad_VR(ctx, __LINE__, tag, call, "OB or OW");
    return nullptr;
  }
  size_t length = Value_Length(tag);
  if (!Grow(ctx, &slot->values, &slot->capacity, length, "Buffer[cc]"))
    return nullptr;
  memcpy(slot->values, tag->data, length);
  tag->vm = 1;
  return slot->values;
}

int32_t* DICOM_Attribute_Value_Int(HWND ctx, DICOM_Attribute* tag, uint16_t VR)
{
  Read_Data_State& state = State();
  Array_Slot<int32_t>* slot = &state.ints[Advance(&state.cc_int)];
  uint16_t call = Prepare(ctx, tag, VR, true);
  if (call == 0)
    return nullptr;
  size_t length = Value_Length(tag);
  if (call == DICOM_Code('R', 'T'))
    call = length == 2 ? VR_US : length == 4 ? VR_UL : VR_OB;
  const char* text = reinterpret_cast<const char*>(tag->data);
  size_t width = call == VR_US || call == DICOM_Code('U', 'H') || call == VR_SS || call == VR_OW
                     ? 2
                 : call == VR_UL || call == VR_SL ? 4
                                                  : 0;
  if (width == 0 && !Is_Text_Number_VR(call)) {
    Bad_VR(ctx, __LINE__, tag, call, "DS,IS,US,UH,UL,SS,SL");
    return nullptr;
  }
  size_t count = width != 0 ? length / width : Count_Values(text, length);
  if (count == 0 || !Grow(ctx, &slot->values, &slot->capacity, count, "V_Int[cc]"))
    return nullptr;
  int32_t* values = slot->values;
  if (call == VR_IS || call == VR_DS) {
    bool integer = call == VR_IS;
    For_Each_Value(text, length, [&](size_t i, const char* first, const char* last) {
      values[i] = integer ? Parse_Integer(first, last) : Util_Saturate_Int32(Parse_Real(first, last));
    });
  } else {
    bool is_signed = call == VR_SS || call == VR_OW;
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* bytes = tag->data + i * width;
      if (width == 4)
        values[i] = NEMA_Get_Long(tag->mode, bytes);
      else if (is_signed)
        values[i] = NEMA_Get_Short(tag->mode, bytes);
      else
        values[i] = static_cast<uint16_t>(NEMA_Get_Short(tag->mode, bytes));
    }
  }
  tag->vm = static_cast<uint32_t>(count);
  return values;
}

float* DICOM_Attribute_Value_Float(HWND ctx, DICOM_Attribute* tag, uint16_t VR)
{
  Read_Data_State& state = State();
  Array_Slot<float>* slot = &state.floats[Advance(&state.cc_float)];
  uint16_t call = Prepare(ctx, tag, VR, true);
  if (call == 0)
    return nullptr;
  size_t length = Value_Length(tag);
  const char* text = reinterpret_cast<const char*>(tag->data);
  size_t width = call == VR_FL ? 4 : call == VR_FD ? 8 : 0;
  if (width == 0 && !Is_Text_Number_VR(call)) {
    Bad_VR(ctx, __LINE__, tag, call, "IS,DS,FL,FD");
    return nullptr;
  }
  if (width != 0 && length % width != 0)
    return nullptr;
  size_t count = width != 0 ? length / width : Count_Values(text, length);
  if (!Grow(ctx, &slot->values, &slot->capacity, count, "V_Float[cc]"))
    return nullptr;
  float* values = slot->values;
  if (width == 0) {
    For_Each_Value(text, length, [&](size_t i, const char* first, const char* last) {
      values[i] = Util_Saturate_Float(Parse_Real(first, last));
    });
  } else {
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* bytes = tag->data + i * width;
      values[i] = width == 4 ? NEMA_Get_Float(tag->mode, bytes)
                             : Util_Saturate_Float(NEMA_Get_Double(tag->mode, bytes));
    }
  }
  tag->vm = static_cast<uint32_t>(count);
  return values;
}

void DICOM_Read_Data_Reset(void)
{
  Read_Data_State& state = State();
  for (int i = 0; i < DICOM_VALUE_RING_SIZE; ++i) {
    Brin_Date_Free(&state.dates[i]);
    Brin_Time_Free(&state.times[i]);
    for (size_t n = 0; n < state.names[i].count; ++n)
      Brin_Name_Free(&state.names[i].names[n]);
    free(state.names[i].names);
    free(state.texts[i].texts);
    free(state.texts[i].copy);
    free(state.buffers[i].values);
    free(state.ints[i].values);
    free(state.floats[i].values);
  }
  delete Shared_State;
  Shared_State = nullptr;
}
