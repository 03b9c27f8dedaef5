// Person names: the parse of DICOM, comma and free-text names into five components, direct
// setting, comparison and the DICOM and display texts.
#include "conv_name_fct.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "utility_message.h"
#include "utility_string.h"
#include "win_utf8.h"

namespace {

constexpr int RING_SIZE = 128;
constexpr size_t COMPONENT_MAX = 64;   // longest component Brin_Name_Set keeps
constexpr size_t PARSE_MAX = 1023;     // longest text the parse looks at
constexpr size_t PART_COUNT = 5;

// Every process-wide value of this file, so that one reset clears it.
struct Name_State {
  int next;
  char text[RING_SIZE][BRIN_NAME_STR_MAX + 1];
};

Name_State State;

// The five components in their record order, with the names allocation failures give.
struct Component_Slot {
  char* Brin_Name::*field;
  const char* name_var;
  const char* target_var;
};

const Component_Slot Slots[PART_COUNT] = {
    {&Brin_Name::family, "name->family", "target->family"},
    {&Brin_Name::given, "name->given", "target->given"},
    {&Brin_Name::middle, "name->middle", "target->middle"},
    {&Brin_Name::prefix, "name->prefix", "target->prefix"},
    {&Brin_Name::suffix, "name->suffix", "target->suffix"},
};

bool Is_Empty(const char* text)
{
  return text == nullptr || text[0] == '\0';
}

// Util_Trim on a work copy.
void Trim(std::string& text)
{
  if (text.empty())
    return;
  Util_Trim(&text[0]);
  text.resize(strlen(text.c_str()));
}

// Removes every blank that follows a blank, then skips the character after it: two blanks
// become one, three or four become two, five become three.
void Fold_Blanks(std::string& text)
{
  for (size_t i = 1; i < text.size(); ++i)
    if (text[i] == ' ' && text[i - 1] == ' ')
      text.erase(i, 1);
}

uint8_t Count_State(const Brin_Name* name)
{
  return static_cast<uint8_t>((name->family != nullptr) + (name->given != nullptr) +
                              (name->middle != nullptr));
}

// Replaces a component with a copy of value (NULL for an empty value); false after reporting
// an allocation failure, the component unchanged.
bool Store_Component(char** slot, const std::string& value, const char* var)
{
  char* copy = nullptr;
  if (!value.empty()) {
    copy = strdup(value.c_str());
    if (copy == nullptr) {
      BRIN_STRDUP_ERROR(Main_Hwnd, var);
      return false;
    }
  }
  free(*slot);
  *slot = copy;
  return true;
}

void Trace(const char* what)
{
  Util_Message(Main_Hwnd, MSG_TRACE, "in Make_Brin_Name_From_Str() %s", what);
}

// Inserts separator after every '.' that separator does not already follow, so that "J.Smith"
// splits into an initial and a name. The work text grows; it is a std::string for that.
void Space_After_Dots(std::string& text, char separator)
{
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '.' && (i + 1 == text.size() || text[i + 1] != separator))
      text.insert(i + 1, 1, separator);
}

// Up to five parts of text between separators (a run of them counting as one when
// runs_are_one); a fifth separator drops the rest with a warning.
std::vector<std::string> Split_Parts(const std::string& text, char separator, bool runs_are_one,
                                     const char* original)
{
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      break;
    if (parts.size() == PART_COUNT) {
      Util_Message(Main_Hwnd, Msg_Level_Warning,
                   "\xF1\x05WARING:\x02 Invalid name string (\x01%s\x02)", original);
      break;
    }
    start = end + 1;
    if (runs_are_one)
      while (start < text.size() && text[start] == separator)
        ++start;
  }
  return parts;
}

bool Is_Initial(const std::string& part)
{
  return part.size() == 1 || (part.size() > 1 && part[1] == '.');
}

// Free text: a leading title, a middle initial, and the rest joined as the second component.
void Arrange_Free_Text(std::vector<std::string>& parts)
{
  std::string title;
  if (!parts.empty() && parts[0].size() < 4 &&
      (parts[0].compare(0, 2, "Dr") == 0 || parts[0].compare(0, 2, "DR") == 0)) {
    title = parts[0];
    parts.erase(parts.begin());
  }
  int short_parts = 0;
  int long_parts = 0;
  for (size_t i = 0; i < parts.size() && i < 3; ++i) {
    if (parts[i].empty())
      continue;
    (parts[i].size() < 3 ? short_parts : long_parts)++;
  }
  std::string middle;
  if (long_parts == 2 && short_parts == 1) {
    if (parts.size() > 1 && parts[1].size() < 3 && Is_Initial(parts[1])) {
      middle = parts[1];
      parts.erase(parts.begin() + 1);
    }
    if (parts.size() > 1 && parts[0].size() < 3 && Is_Initial(parts[0]))
      std::swap(parts[0], parts[1]);
  }
  std::string rest;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty())
      continue;
    if (!rest.empty())
      rest += ' ';
    rest += parts[i];
  }
  std::string first = parts.empty() ? std::string() : parts[0];
  parts = {first, rest, middle, title, std::string()};
}

// Splits a folded, trimmed text into the five components in parse order (first, second,
// middle, prefix, suffix); DICOM text sets *dicom.
std::vector<std::string> Parse_Components(std::string text, const char* original, bool* dicom)
{
  std::vector<std::string> parts;
  bool free_text = false;
  *dicom = text.find('^') != std::string::npos;
  if (*dicom) {
    parts = Split_Parts(text, '^', false, original);
  } else if (text.find(',') != std::string::npos) {
    Space_After_Dots(text, ',');
    parts = Split_Parts(text, ',', false, original);
  } else if (text.find(' ') != std::string::npos) {
    Space_After_Dots(text, ' ');
    parts = Split_Parts(text, ' ', true, original);
    free_text = true;
  } else {
    parts.push_back(text);
  }
  for (std::string& part : parts)
    Trim(part);
  if (free_text)
    Arrange_Free_Text(parts);
  parts.resize(PART_COUNT);
  // A title glued to the first component: "Dr.Smith".
  const std::string& first = parts[0];
  if (first.compare(0, 3, "DR.") == 0 || first.compare(0, 3, "Dr.") == 0 ||
      first.compare(0, 3, "dr.") == 0) {
    parts[3] = first.substr(0, 2);
    std::string rest = first.substr(3);
    Trim(rest);
    parts[0] = rest;
  }
  return parts;
}

// Appends text, cut so that buffer (size bytes) keeps its terminating NUL.
void Append_Bounded(char* buffer, size_t size, size_t* length, const char* text)
{
  // A UTF-8 name that does not fit ends before the character the end would cut.
  const size_t n = Utf8_Cut(text, strlen(text), size - 1 - *length);
  memcpy(buffer + *length, text, n);
  *length += n;
  buffer[*length] = '\0';
}

}  // namespace

int Make_Brin_Name_From_Str(Brin_Name* name, const char* text, int order)
{
  if (name == nullptr || name->state != 0) {
    Trace("Name already defined");
    return 1;
  }
  if (Is_Empty(text)) {
    Trace("input string is empty");
    return 1;
  }
  std::string work(text, strnlen(text, PARSE_MAX));
  Trim(work);
  if (work.empty()) {
    Trace("input string is only spaces");
    return 1;
  }
  Fold_Blanks(work);
  bool dicom = false;
  std::vector<std::string> parts = Parse_Components(work, text, &dicom);
  if (dicom)
    order = 1;
  if (order == 3)
    std::swap(parts[0], parts[1]);
  // parts now in record order: family, given, middle, prefix, suffix.
  for (size_t i = 0; i < PART_COUNT; ++i) {
    if (parts[i].empty())
      continue;
    if (!Store_Component(&(name->*Slots[i].field), parts[i], Slots[i].name_var)) {
      name->state = Count_State(name);
      return 0;
    }
  }
  name->state = Count_State(name);
  return 1;
}

int Make_Brin_Name_From_Format(Brin_Name* name, const char* format, const char* text, int order)
{
  if (name == nullptr || name->state != 0 || Is_Empty(text) || format == nullptr)
    return 1;
  char buffer[PARSE_MAX + 1];
  // The formats are the readers' own fixed-width formats (such as "%24.24s") for header
  // fields that need not end with a NUL, so the format cannot be a literal here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(buffer, sizeof buffer, format, text);
#pragma GCC diagnostic pop
  return Make_Brin_Name_From_Str(name, buffer, order);
}

void Brin_Name_Set(Brin_Name* name, const char* family, const char* given, const char* middle,
                   const char* prefix, const char* suffix)
{
  const char* values[PART_COUNT] = {family, given, middle, prefix, suffix};
  for (size_t i = 0; i < PART_COUNT; ++i) {
    if (Is_Empty(values[i]))
      continue;
    std::string value(values[i], Utf8_Cut(values[i], strlen(values[i]), COMPONENT_MAX));
    Trim(value);
    Fold_Blanks(value);
    if (!Store_Component(&(name->*Slots[i].field), value, Slots[i].name_var))
      break;
  }
  name->state = Count_State(name);
}

int Brin_Name_Copy(Brin_Name* target, const Brin_Name* source)
{
  if (target == source)
    return 1;
  for (const Component_Slot& slot : Slots) {
    const char* value = source->*slot.field;
    if (value == nullptr)
      continue;
    if (!Store_Component(&(target->*slot.field), value, slot.target_var))
      return 0;
  }
  target->state = source->state;
  return 1;
}

void Brin_Name_Free(Brin_Name* name)
{
  if (name == nullptr)
    return;
  for (const Component_Slot& slot : Slots) {
    free(name->*slot.field);
    name->*slot.field = nullptr;
  }
  name->state = 0;
}

int Brin_Name_Compare(const Brin_Name* a, const Brin_Name* b)
{
  if (a == nullptr || b == nullptr)
    return (a == nullptr) ? (b != nullptr ? -1000 : 0) : 1000;
  if (a->state == 0 || b->state == 0)
    return (a->state == 0) ? (b->state != 0 ? -1000 : 0) : 1000;
  const struct {
    const char* a;
    const char* b;
    int step;
  } keys[] = {{a->family, b->family, 100}, {a->given, b->given, 10}};
  for (const auto& key : keys) {
    if (key.a == nullptr && key.b != nullptr)
      return -key.step;
    if (key.a != nullptr && key.b == nullptr)
      return key.step;
    if (key.a != nullptr) {
      int order = strcasecmp(key.a, key.b);
      if (order != 0)
        return order;
    }
  }
  return 0;
}

char* Brin_Name_To_DICOM_Str(const Brin_Name* name, char* buffer, size_t buffer_size)
{
  if (buffer == nullptr || buffer_size == 0)
    return nullptr;
  buffer[0] = '\0';
  if (name == nullptr || name->state == 0)
    return nullptr;
  // The last component present ends the text: no trailing separators.
  size_t last = 0;
  for (size_t i = 0; i < PART_COUNT; ++i)
    if (name->*Slots[i].field != nullptr)
      last = i;
  size_t length = 0;
  for (size_t i = 0; i <= last; ++i) {
    if (i > 0)
      Append_Bounded(buffer, buffer_size, &length, "^");
    const char* value = name->*Slots[i].field;
    Append_Bounded(buffer, buffer_size, &length, value != nullptr ? value : "");
  }
  return buffer;
}

const char* Brin_Name_To_Str(const Brin_Name* name)
{
  if (name == nullptr || name->state == 0)
    return nullptr;
  Mutex_Access_Start();
  State.next = (State.next + 1) % RING_SIZE;
  char* text = State.text[State.next];
  Mutex_Access_Stop();
  const size_t size = sizeof State.text[0];
  size_t length = 0;
  text[0] = '\0';
  const struct {
    const char* value;
    const char* before;
    const char* after;
  } pieces[] = {
      {name->prefix, "", " "}, {name->family, "", ""}, {name->given, ", ", ""},
      {name->middle, " ", ""}, {name->suffix, " ", ""},
  };
  for (const auto& piece : pieces) {
    if (piece.value == nullptr)
      continue;
    Append_Bounded(text, size, &length, piece.before);
    Append_Bounded(text, size, &length, piece.value);
    Append_Bounded(text, size, &length, piece.after);
  }
  return text;
}

void Brin_Name_Reset(void)
{
  memset(&State, 0, sizeof State);
}
