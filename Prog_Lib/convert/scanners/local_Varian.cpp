// Varian FDF files with their parameter files and the site's rule bindings.
#include "local_Varian.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_header_text.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "conv_input.h"
#include "conv_name_fct.h"
#include "conv_pixel.h"
#include "conv_register.h"
#include "conv_rules.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"
#include "win_registry.h"

Vect4 Varian_Unit_Factor;
Vect4 Varian_Origin;
Vect4 Varian_Location;
int Varian_Rank3_Flag;
char* user_int[RULES_NB_VARIABLES];
char* user_float[RULES_NB_VARIABLES];
char* user_char[RULES_NB_VARIABLES];

namespace {

// Header and parameter-file lines hold at most 2047 characters; the 2048th refuses them.
constexpr uint32_t Line_Limit = 2048;
// The rules file is read 254 characters at a time: a longer line comes as several.
constexpr uint32_t Rules_Line_Limit = 254;
// A parameter's values: at most 1000 kept, each cut to 79 characters.
constexpr size_t Values_Max = 1000;
constexpr size_t Value_Width = 79;
// Display lines are built in 256 bytes; a longer one is cut.
constexpr size_t Display_Size = 256;

// The three binding lists, in the order of the kinds a rules line names.
struct Binding_Kind {
  const char* word;   // the kind word's first three letters, any case
  const char* label;  // the rule variable's word
  char** names;
};
const Binding_Kind Kinds[] = {
    {"int", "INT_", user_int},
    {"flo", "FLOAT_", user_float},
    {"str", "STRING_", user_char},
};

// ---- small helpers ---------------------------------------------------------------------------

// The integer at the start of a text (strtol's reading), as a real for Util_Saturate_To.
double Text_Number(const char* text)
{
  return static_cast<double>(Field_Text_Integer(text));
}

float Text_Float(const char* text)
{
  return Util_Saturate_Float(Field_Text_Real(text));
}

// A copy of text into *field while the field is unset: 1 copied, 0 already set or empty, -1
// after the strdup pair naming var.
int Copy_If_Unset(HWND ctx, char** field, const char* text, const char* var)
{
  if (*field != nullptr || text[0] == '\0')
    return 0;
  *field = strdup(text);
  if (*field == nullptr) {
    BRIN_STRDUP_ERROR(ctx, var);
    return -1;
  }
  return 1;
}

// A name parsed from text while the name is empty: 1 set, 0 already set, -1 on failure.
int Name_If_Empty(Brin_Name* name, const char* text)
{
  if (name->state != 0)
    return 0;
  return Make_Brin_Name_From_Str(name, text, 0) ? 1 : -1;
}

// The numbers of a value as sscanf("%f %f ...") reads them after the blanking: at most max, up to
// the first word that is no number.
int Read_Numbers(const char* value, double* out, int max)
{
  std::string text(value);
  Blank_Non_Numeric(&text[0]);
  const char* p = text.c_str();
  int count = 0;
  while (count < max) {
    while (*p == ' ')
      ++p;
    char* end = nullptr;
    double number = strtod(p, &end);
    if (end == p)
      break;
    out[count++] = number;
    if (*end != ' ' && *end != '\0')
      break;
    p = end;
  }
  return count;
}

// The first max words of a value after the blanking.
std::vector<std::string> Read_Words(const char* value, size_t max)
{
  std::string text(value);
  Blank_Non_Numeric(&text[0]);
  std::vector<std::string> words;
  size_t at = text.find_first_not_of(' ');
  while (at != std::string::npos && words.size() < max) {
    size_t end = text.find(' ', at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : text.find_first_not_of(' ', end);
  }
  return words;
}

std::string First_Word(const char* value)
{
  std::vector<std::string> words = Read_Words(value, 1);
  return words.empty() ? std::string() : words[0];
}

// A text value of the header: blanks and one trailing ';' off, then its enclosing double quotes.
std::string Clean_Text(const char* value)
{
  std::string text(value);
  auto trim = [&text]() {
    const size_t start = text.find_first_not_of(" \t");
    const size_t end = text.find_last_not_of(" \t");
    text = start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
  };
  trim();
  if (!text.empty() && text.back() == ';') {
    text.pop_back();
    trim();
  }
  if (!text.empty() && text[0] == '"') {
    text.erase(0, 1);
    if (!text.empty() && text.back() == '"')
      text.pop_back();
  }
  return text;
}

// Prints at the dump level a prefix and the display line: "*    " known, "     " not.
void Dump_Display(HWND ctx, const char* prefix, const char* display)
{
  Util_Message(ctx, Header_Dump_Level, "%s%s", prefix, display);
}

// ---- the rule bindings -----------------------------------------------------------------------

// The binding step of a parameter named name whose first value is value: each rule variable bound
// to the name takes the value. show_float adds the float to its line (as the FDF header does).
// 1, or 0 after a failed copy.
int Bind_Value(HWND ctx, const char* name, const char* value, const char* display,
               bool show_float)
{
  if (value[0] == '\0')
    return 1;
  for (int i = 0; i < RULES_NB_VARIABLES; ++i) {
    if (user_int[i] != nullptr && strcmp(name, user_int[i]) == 0) {
      Rules_Int[i] = Util_Saturate_To<int32_t>(Text_Number(value));
      Util_Message(ctx, Header_Dump_Level, "!    %s = INT_%d", display, i);
    }
    if (user_float[i] != nullptr && strcmp(name, user_float[i]) == 0) {
      Rules_Float[i] = Text_Float(value);
      if (show_float)
        Util_Message(ctx, Header_Dump_Level, "!    %s = FLOAT_%d = %f", display, i,
                     static_cast<double>(Rules_Float[i]));
      else
        Util_Message(ctx, Header_Dump_Level, "!    %s = FLOAT_%d", display, i);
    }
    if (user_char[i] != nullptr && strcmp(name, user_char[i]) == 0) {
      char* copy = strdup(value);
      if (copy == nullptr) {
        BRIN_STRDUP_ERROR(ctx, "Local_Var_Str[i]");
        return 0;
      }
      free(Rules_String[i]);
      Rules_String[i] = copy;
      Util_Message(ctx, Header_Dump_Level, "!    %s = STRING_%d", display, i);
    }
  }
  return 1;
}

// A rules line with its "=" (or the first ':' after the first character) set off by blanks.
std::string Normalise_Rules_Line(const std::string& line)
{
  std::string text = line;
  const size_t colon = text.find(':', 1);
  if (colon != std::string::npos)
    text[colon] = '=';
  const size_t equals = text.find('=');
  if (equals == std::string::npos)
    return text;
  std::string before = text.substr(0, equals);
  std::string after = text.substr(equals + 1);
  if (!before.empty() && before.back() == '\t')
    before.back() = ' ';
  if (!after.empty() && after[0] == '\t')
    after[0] = ' ';
  if (before.empty() || before.back() != ' ')
    before += ' ';
  if (after.empty() || after[0] != ' ')
    after.insert(0, " ");
  return before + "=" + after;
}

// The words of a rules line, a text in double quotes counting as one.
std::vector<std::string> Rules_Words(const std::string& line)
{
  std::vector<std::string> words;
  std::string text = line;
  for (char* word = Util_Next_Token(&text[0], " \t"); word != nullptr;
       word = Util_Next_Token(nullptr, " \t"))
    if (word[0] != '\0')
      words.push_back(word);
  return words;
}

// One binding line (numbered line_number). 1, or 0 after a failed copy.
int Take_Rules_Line(HWND ctx, int line_number, const char* raw)
{
  Util_Message(ctx, MSG_TRACE_4, "--> line[%d]   \"%s\"", line_number, raw);
  std::string line(raw);
  const size_t comment = line.find_first_of("#;");
  if (comment != std::string::npos)
    line.erase(comment);
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos)
    return 1;
  line = line.substr(start, line.find_last_not_of(" \t") - start + 1);
  Util_Message(ctx, MSG_TRACE, "--> line[%d]   \"%s\"", line_number, line.c_str());
  line = Normalise_Rules_Line(line);
  Util_Message(ctx, MSG_TRACE, "==> line[%d]   \"%s\"", line_number, line.c_str());

  const std::vector<std::string> words = Rules_Words(line);
  if (words.size() < 3) {
    Util_Message(ctx, Msg_Level_Warning, "line[%d]: Error getting info from line \"%s\"",
                 line_number, line.c_str());
    return 1;
  }
  const std::string& kind = words[0];
  std::string name = words[2];
  const char last = kind.back();
  Util_Message(ctx, MSG_TRACE, "==> line[%d]  \"%s\" = %s", line_number, kind.c_str(),
               name.c_str());
  Util_Message(ctx, MSG_TRACE, "==> line[%d]  \"%s\" = %c", line_number, kind.c_str(), last);
  const int index = isdigit(static_cast<unsigned char>(last)) ? last - '0' : 0;
  const Binding_Kind* chosen = nullptr;
  for (const Binding_Kind& k : Kinds)
    if (kind.size() >= 3 && strncasecmp(kind.c_str(), k.word, 3) == 0)
      chosen = &k;
  if (chosen == nullptr) {
    Util_Message(ctx, Msg_Level_Warning, "line[%d]: invalid variable in line \"%s\"",
                 line_number, line.c_str());
    return 1;
  }
  char*& entry = chosen->names[index];
  free(entry);
  entry = nullptr;
  if (name.size() >= 1 && name[0] == '"') {
    name.erase(0, 1);
    if (!name.empty() && name.back() == '"')
      name.pop_back();
  }
  if (!name.empty()) {
    entry = strdup(name.c_str());
    if (entry == nullptr) {
      Util_Strdup_Error(ctx, __LINE__, __FILE__,
                        chosen == &Kinds[0]   ? "user_int[id]"
                        : chosen == &Kinds[1] ? "user_float[id]"
                                              : "user_char[id]");
      return 0;
    }
  }
  Util_Message(ctx, Msg_Level_Retired, "    ==> line[%d]  %s%d = %s", line_number, chosen->label,
               index, entry != nullptr ? entry : "(null)");
  return 1;
}

// ---- parameter files -------------------------------------------------------------------------

// A parameter's value list: the count the file gives and the values kept.
struct Value_List {
  int count = 0;
  std::vector<std::string> values;
};

// Takes the tokens of a split (text, or NULL to go on with the split in progress) as values:
// *consumed counts every one, the first Values_Max are kept. The number of tokens taken.
size_t Take_Tokens(char* text, Value_List* list, int* consumed)
{
  size_t tokens = 0;
  for (char* token = Util_Next_Token(text, " \t"); token != nullptr;
       token = Util_Next_Token(nullptr, " \t")) {
    if (token[0] == '\0')
      continue;
    ++tokens;
    if (*consumed < INT_MAX)
      ++*consumed;
    if (list->values.size() < Values_Max)
      list->values.emplace_back(token, strnlen(token, Value_Width));
  }
  return tokens;
}

enum Read_Status { READ_OK, READ_FAILED };

// Reads one line of a parameter file: READ_OK (a line too long reads as an empty one when
// too_long_empty), or READ_FAILED after a read error or, for a name line, a line too long.
Read_Status Read_Line(Header_Text* text, bool too_long_empty, bool* too_long)
{
  *too_long = false;
  if (Header_Text_Next_Line(text))
    return READ_OK;
  if (text->length < text->style.limit)
    return READ_FAILED;  // a read error, which the cursor reported
  *too_long = true;
  if (!too_long_empty)
    return READ_FAILED;
  text->line[0] = '\0';
  return READ_OK;
}

// A value list: the count, then its values on that line and the lines after it until the count
// is reached. The list stops early at the end of the file or at a line without a value. 1, or 0
// after a read error.
int Read_Value_List(HWND ctx, Header_Text* text, Value_List* list)
{
  bool too_long = false;
  list->count = 0;
  list->values.clear();
  if (Read_Line(text, true, &too_long) == READ_FAILED)
    return 0;
  if (too_long)
    return 1;  // the list has the count 0; reading goes on with the next line
  std::string line(text->line);
  int consumed = 0;
  // The count comes first; the values follow on its line and the next ones.
  char* first = Util_Next_Token(&line[0], " \t");
  while (first != nullptr && first[0] == '\0')
    first = Util_Next_Token(nullptr, " \t");
  if (first == nullptr)
    return 1;
  list->count = Util_Saturate_To<int>(Text_Number(first));
  Util_Message(ctx, MSG_TRACE, "%d -> %s", list->count, text->line);
  Take_Tokens(nullptr, list, &consumed);
  while (consumed < list->count) {
    if (text->ended)
      break;
    if (Read_Line(text, true, &too_long) == READ_FAILED)
      return 0;
    if (Take_Tokens(text->line, list, &consumed) == 0)
      break;
  }
  return 1;
}

// The display line of a parameter: its name and count, then its first values.
std::string Parameter_Display(const char* name, int basic_type, Value_List* list)
{
  char head[64];
  snprintf(head, sizeof head, "%20.20s (%2d):", name, list->count);
  std::string display = head;
  if (basic_type == 1) {
    for (size_t i = 0; i < list->values.size() && i < 10; ++i)
      display += " " + list->values[i];
    if (list->count > 10)
      display += " ...";
  } else if (basic_type == 2) {
    for (std::string& value : list->values) {
      const size_t before = value.size();
      if (!value.empty() && value[0] == '"') {
        value.erase(0, 1);
        if (!value.empty() && value.back() == '"')
          value.pop_back();
      }
      display += " " + (before > 22 ? value.substr(0, 20) + "..." : value);
      if (display.size() >= Display_Size)
        break;
    }
  }
  if (display.size() >= Display_Size)
    display.resize(Display_Size - 1);
  return display;
}

// Setters of the parameter table: 1 applied (the line is shown as known), 0 not applied, -1
// after an allocation failure.
typedef int (*Parameter_Set_Fct)(HWND ctx, Brin_Image* ima, const char* value);

struct Parameter_Rule {
  const char* name;
  Parameter_Set_Fct set;
};

#define COPY_IF_UNSET(member)                                                    \
  [](HWND ctx, Brin_Image* ima, const char* value) -> int {                     \
    return Copy_If_Unset(ctx, &ima->member, value, "ima->" #member);             \
  }
#define NAME_IF_EMPTY(member)                                                    \
  [](HWND, Brin_Image* ima, const char* value) -> int {                         \
    return Name_If_Empty(&ima->member, value);                                   \
  }

int Set_Orient(HWND, Brin_Image* ima, const char* value)
{
  static const struct {
    const char* word;
    uint16_t scan_type;
  } Planes[] = {{"tra", SCAN_AXIAL}, {"sag", SCAN_SAGITTAL}, {"cor", SCAN_CORONAL}, {"obl", SCAN_OBLIQUE}};
  for (const auto& plane : Planes)
    if (strncmp(value, plane.word, 3) == 0) {
      ima->scan_type = plane.scan_type;
      return 1;
    }
  return 0;
}

int Set_Time_Run(HWND, Brin_Image* ima, const char* value)
{
  Brin_Date_Set_From_Str(&ima->g1.image_date, value, "yyyymmdd");
  // The time stands after the date and its 'T'; a shorter value has none.
  if (strlen(value) > 9)
    Brin_Time_Set_From_Str(&ima->g1.image_time, value + 9, "hhmmss");
  return 1;
}

int Set_Scan_Time(HWND, Brin_Image* ima, const char* value)
{
  if (ima->g4.scan_time != 0.0f)
    return 0;
  double seconds = 0.0;
  std::string text(value);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) {
      const char unit = piece.back();
      const double number = Field_Text_Real(piece.c_str());
      if (unit == 'h')
        seconds += number * 3600.0;
      else if (unit == 'm')
        seconds += number * 60.0;
      else if (unit == 's')
        seconds += number;
    }
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  ima->g4.scan_time = Util_Saturate_Float(seconds);
  return 1;
}

int Set_Weight(HWND, Brin_Image* ima, const char* value)
{
  if (ima->g3.patient_weight != 0.0f)
    return 0;
  ima->g3.patient_weight = Util_Saturate_Float(Field_Text_Real(value) / 1000.0);
  return 1;
}

int Set_Height(HWND, Brin_Image* ima, const char* value)
{
  if (ima->g3.patient_height != 0.0f)
    return 0;
  ima->g3.patient_height = Util_Saturate_Float(Field_Text_Real(value) / 100.0);
  return 1;
}

// Birthday, age and gender are applied but shown as not known, as the parameter files always
// carry them.
int Set_Birthday(HWND, Brin_Image* ima, const char* value)
{
  Brin_Date_Set_From_Str(&ima->g3.patient_birth_date, value, "yyyymmdd");
  return 0;
}

int Set_Age(HWND, Brin_Image* ima, const char* value)
{
  ima->g3.age_years = Util_Saturate_To<uint16_t>(Text_Number(value));
  return 0;
}

int Set_Gender(HWND, Brin_Image* ima, const char* value)
{
  ima->g3.patient_sex = value[0] == 'm' ? 'M' : (value[0] == 'f' ? 'F' : 'O');
  return 0;
}

// position1 and position2: the first four characters of a word.
int Patient_Entry_Code(const char* value)
{
  if (strncmp(value, "head", 4) == 0)
    return 0x10;
  if (strncmp(value, "feet", 4) == 0)
    return 0x20;
  return 0;
}

int Patient_Position_Code(const char* value)
{
  static const char* const Words[] = {"supine", "prone", "left", "right"};
  for (int i = 0; i < 4; ++i)
    if (strncmp(value, Words[i], 4) == 0)
      return i + 1;
  return 0;
}

int Set_Position1(HWND, Brin_Image* ima, const char* value)
{
  const int code = Patient_Entry_Code(value);
  if (code == 0)
    return 0;
  ima->g3.patient_orientation = static_cast<uint8_t>(code);
  return 1;
}

int Set_Position2(HWND, Brin_Image* ima, const char* value)
{
  const int code = Patient_Position_Code(value);
  if (code == 0)
    return 0;
  ima->g3.patient_rotation = static_cast<uint8_t>(code);
  return 1;
}

const Parameter_Rule Parameter_Rules[] = {
    {"anatomy", COPY_IF_UNSET(g4.anatomical_location)},
    {"comment", COPY_IF_UNSET(g3.comments[0])},
    {"console", COPY_IF_UNSET(g4.model)},
    {"serialnumber", COPY_IF_UNSET(g4.serial_number)},
    {"software", COPY_IF_UNSET(g4.software_version)},
    {"orient", Set_Orient},
    {"time_run", Set_Time_Run},
    {"scantime", Set_Scan_Time},
    {"name", NAME_IF_EMPTY(g3.patient_name)},
    {"ident", COPY_IF_UNSET(g3.patient_ID)},
    {"weight", Set_Weight},
    {"height", Set_Height},
    {"birthday", Set_Birthday},
    {"age", Set_Age},
    {"gender", Set_Gender},
    {"position1", Set_Position1},
    {"position2", Set_Position2},
    {"studyid_", COPY_IF_UNSET(g1.study_ID)},
    {"operator_", NAME_IF_EMPTY(g3.operator_name)},
    {"investigator", NAME_IF_EMPTY(g3.referring_physician)},
    {"rfcoil", COPY_IF_UNSET(g4.mr.transmitting_coil)},
    {"rcvcoil", COPY_IF_UNSET(g4.mr.receiving_coil)},
};

// One parameter after its lists were read: displayed, bound, then applied. 1, or 0 after an
// allocation failure.
int Take_Parameter(HWND ctx, Brin_Image* ima, const char* name, int basic_type, Value_List* list)
{
  const std::string display = Parameter_Display(name, basic_type, list);
  const char* first = list->values.empty() ? "" : list->values[0].c_str();
  if (!Bind_Value(ctx, name, first, display.c_str(), false))
    return 0;
  int applied = 0;
  if (first[0] != '\0')
    for (const Parameter_Rule& rule : Parameter_Rules)
      if (strcmp(name, rule.name) == 0) {
        applied = rule.set(ctx, ima, first);
        break;
      }
  if (applied < 0)
    return 0;
  Dump_Display(ctx, applied > 0 ? "*    " : "     ", display.c_str());
  return 1;
}

// ---- the FDF header --------------------------------------------------------------------------

// The unit of an abscissa word: 1 and its millimetres, or 0 for a word it does not know.
bool Unit_Factor(const std::string& word, float* factor)
{
  if (word.compare(0, 2, "in") == 0)
    *factor = 25.3998f;
  else if (word.compare(0, 2, "cm") == 0)
    *factor = 10.0f;
  else if (word.compare(0, 2, "mm") == 0)
    *factor = 1.0f;
  else
    return false;
  return true;
}

// Setters of the header's keys: 1 known (shown "*"), 0 unknown (shown as is), 2 known and not
// shown, -1 after an allocation failure.
typedef int (*Header_Set_Fct)(HWND ctx, Brin_Image* ima, const char* value);

struct Header_Key {
  const char* name;
  Header_Set_Fct set;
};

int Set_Rank(HWND, Brin_Image*, const char* value)
{
  if (Text_Number(value) == 3)
    Varian_Rank3_Flag = 1;
  return 1;
}

int Set_Matrix(HWND ctx, Brin_Image* ima, const char* value)
{
  double n[4];
  const int count = Read_Numbers(value, n, 4);
  if (count < 2) {
    std::string blanked(value);
    Blank_Non_Numeric(&blanked[0]);
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Problem with matrix dimentions: %s",
                 blanked.c_str());
    return 1;
  }
  if (count >= 3)
    ima->z = Util_Saturate_To<uint16_t>(n[2]);
  if (count == 4)
    ima->t = Util_Saturate_To<uint16_t>(n[3]);
  ima->x = Util_Saturate_To<uint16_t>(Varian_Rank3_Flag ? n[1] : n[0]);
  ima->y = Util_Saturate_To<uint16_t>(Varian_Rank3_Flag ? n[0] : n[1]);
  return 1;
}

int Set_Bits(HWND, Brin_Image* ima, const char* value)
{
  const uint16_t bits = Util_Saturate_To<uint16_t>(Text_Number(value));
  ima->g2.pix_store = ima->g2.pix_size = bits;
  ima->g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
  return 2;
}

int Set_Storage(HWND ctx, Brin_Image* ima, const char* value)
{
  static const struct {
    const char* word;
    bool needs_unsigned;
    uint16_t bits;
    uint8_t type, config, sign;
  } Types[] = {
      {"float", false, 32, PIX_FLOAT_IEEE, 1, 1}, {"int", false, 32, PIX_S32, 0, 1},
      {"short", true, 16, PIX_U16, 0, 0},         {"short", false, 16, PIX_S16, 0, 1},
      {"char", true, 8, PIX_U8, 0, 0},            {"char", false, 8, PIX_S8, 0, 1},
  };
  const bool is_unsigned = strstr(value, "unsigned") != nullptr;
  for (const auto& type : Types) {
    if (strstr(value, type.word) == nullptr || (type.needs_unsigned && !is_unsigned))
      continue;
    Brin_Image_G2& g2 = ima->g2;
    g2.pix_store = g2.pix_size = type.bits;
    g2.pix_type = type.type;
    g2.pix_config = type.config;
    g2.pix_sign = type.sign;
    g2.pix_high_bit = static_cast<uint8_t>(type.bits - 1);
    g2.pix_swap = 1;
    ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
    return 1;
  }
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "unsupported pixel size (%s) in Varian header",
               value);
  return 1;
}

int Set_Abscissa(HWND, Brin_Image*, const char* value)
{
  const std::vector<std::string> u = Read_Words(value, 4);
  Vect4& f = Varian_Unit_Factor;
  if (!u.empty() && u[0].compare(0, 2, "cm") == 0)
    f.z = 10.0f;
  if (u.size() >= 3)
    Unit_Factor(u[2], &f.z);
  if (u.size() >= 2) {
    Unit_Factor(u[1], &f.y);
    Unit_Factor(u[0], &f.x);
  }
  return 1;
}

int Set_Bigendian(HWND, Brin_Image* ima, const char* value)
{
  ima->g2.pix_swap = Field_Text_Integer(value) != 0 ? 1 : 0;
  return 1;
}

// Field of view x and y from a and b in the unit factors, exchanged in a rank-3 file.
void Set_Dim_XY(Brin_Image* ima, double a, double b)
{
  const Vect4& f = Varian_Unit_Factor;
  if (Varian_Rank3_Flag) {
    ima->g1.dim.x = Util_Saturate_Float(b * f.y);
    ima->g1.dim.y = Util_Saturate_Float(a * f.x);
  } else {
    ima->g1.dim.x = Util_Saturate_Float(a * f.x);
    ima->g1.dim.y = Util_Saturate_Float(b * f.y);
  }
}

int Set_Span(HWND, Brin_Image* ima, const char* value)
{
  double n[4];
  const int count = Read_Numbers(value, n, 4);
  if (count < 2)
    return 1;
  if (count == 4)
    ima->g1.dim.w = Util_Saturate_Float(n[3]);
  if (count >= 3)
    ima->g1.dim.z = Util_Saturate_Float(n[2] * Varian_Unit_Factor.z);
  Set_Dim_XY(ima, n[0], n[1]);
  return 1;
}

int Set_Roi(HWND, Brin_Image* ima, const char* value)
{
  double n[3];
  if (Read_Numbers(value, n, 3) != 3)
    return 1;
  Set_Dim_XY(ima, n[0], n[1]);
  ima->g1.thick.z = Util_Saturate_Float(n[2] * Varian_Unit_Factor.z);
  return 1;
}

int Set_Origin(HWND, Brin_Image*, const char* value)
{
  double n[3];
  const int count = Read_Numbers(value, n, 3);
  if (count < 2)
    return 1;
  const Vect4& f = Varian_Unit_Factor;
  Vect4& o = Varian_Origin;
  if (count == 3)
    o.z = Util_Saturate_Float(n[2] * f.z);
  if (Varian_Rank3_Flag) {
    o.y = Util_Saturate_Float(-n[0] * f.x);
    o.x = Util_Saturate_Float(-n[1] * f.y);
  } else {
    o.x = Util_Saturate_Float(n[0] * f.x);
    o.y = Util_Saturate_Float(n[1] * f.y);
  }
  return 1;
}

int Set_Location(HWND, Brin_Image*, const char* value)
{
  double n[3];
  if (Read_Numbers(value, n, 3) != 3)
    return 1;
  const Vect4& f = Varian_Unit_Factor;
  Vect4& l = Varian_Location;
  l.x = Util_Saturate_Float((Varian_Rank3_Flag ? -n[1] : n[0]) * f.x);
  l.y = Util_Saturate_Float((Varian_Rank3_Flag ? -n[0] : n[1]) * f.y);
  l.z = Util_Saturate_Float(n[2] * f.z);
  l.w = 0.0f;
  return 1;
}

// The patient's position turns both directions: feet first mirrors x and z, prone is half a turn
// about z, and lying on the left or the right side a quarter turn one way or the other.
void Turn_For_Patient(const Brin_Image* ima, Vect4* v)
{
  if (ima->g3.patient_orientation == 0x20) {
    v->x = -v->x;
    v->z = -v->z;
  }
  const float x = v->x, y = v->y;
  switch (ima->g3.patient_rotation) {
    case 2:  // prone
      v->x = -x;
      v->y = -y;
      break;
    case 3:  // left
      v->x = y;
      v->y = -x;
      break;
    case 4:  // right
      v->x = -y;
      v->y = x;
      break;
    default:
      break;
  }
}

void Add_Scaled(Vect4* out, float s, const Vect4& v)
{
  out->x += s * v.x;
  out->y += s * v.y;
  out->z += s * v.z;
  out->w += s * v.w;
}

int Set_Orientation(HWND, Brin_Image* ima, const char* value)
{
  double o[9];
  if (Read_Numbers(value, o, 9) < 6)
    return 1;
  auto f = [](double d) { return Util_Saturate_Float(d); };
  Brin_Image_G1& g1 = ima->g1;
  if (Varian_Rank3_Flag) {
    g1.dir_h = {f(o[4]), f(o[3]), f(o[5]), 0.0f};
    g1.dir_v = {f(-o[1]), f(-o[0]), f(-o[2]), 0.0f};
  } else {
    g1.dir_h = {f(o[0]), f(-o[1]), f(-o[2]), 0.0f};
    g1.dir_v = {f(o[3]), f(-o[4]), f(-o[5]), 0.0f};
  }
  Turn_For_Patient(ima, &g1.dir_h);
  Turn_For_Patient(ima, &g1.dir_v);
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  const Vect4& h = g1.dir_h;
  const Vect4& v = g1.dir_v;
  g1.dir_d = {h.y * v.z - h.z * v.y, h.z * v.x - h.x * v.z, h.x * v.y - h.y * v.x, 0.0f};

  g1.org = {0.0f, 0.0f, 0.0f, 0.0f};
  const Vect4& dim = g1.dim;
  const Vect4& origin = Varian_Origin;
  const Vect4& location = Varian_Location;
  if (location.x == 0.0f && location.y == 0.0f && location.z == 0.0f) {
    Add_Scaled(&g1.org, origin.x - dim.x, g1.dir_h);
    Add_Scaled(&g1.org, origin.y - dim.y, g1.dir_v);
    Add_Scaled(&g1.org, origin.z, g1.dir_d);
  } else {
    // A two-dimensional file has no depth: its slice is centred on the location itself.
    const float depth = dim.z == Not_Set_Value ? 0.0f : dim.z;
    Add_Scaled(&g1.org, location.x - dim.x * 0.5f, g1.dir_h);
    Add_Scaled(&g1.org, location.y - dim.y * 0.5f, g1.dir_v);
    Add_Scaled(&g1.org, location.z - depth * 0.5f, g1.dir_d);
  }
  return 1;
}

#define SET_INT(member)                                                          \
  [](HWND, Brin_Image* ima, const char* value) -> int {                         \
    ima->member = Util_Saturate_To<decltype(ima->member)>(Text_Number(value));    \
    return 1;                                                                    \
  }
#define SET_REAL(member)                                                         \
  [](HWND, Brin_Image* ima, const char* value) -> int {                         \
    ima->member = Text_Float(value);                                             \
    return 1;                                                                    \
  }
// A word or a cleaned text copied while the field is unset; a set field makes the line unknown.
#define SET_WORD(member)                                                         \
  [](HWND ctx, Brin_Image* ima, const char* value) -> int {                     \
    if (ima->member != nullptr)                                                  \
      return 0;                                                                  \
    return Copy_If_Unset(ctx, &ima->member, First_Word(value).c_str(), "ima->" #member) < 0 ? -1 : 1; \
  }

int Set_Display_Order(HWND, Brin_Image* ima, const char* value)
{
  ima->g1.image_num = Util_Saturate_To<uint32_t>(Text_Number(value) + 1.0);
  return 1;
}

int Set_Nucfreq(HWND, Brin_Image* ima, const char* value)
{
  double n[1];
  if (Read_Numbers(value, n, 1) == 1)
    ima->g4.mr.frequency = Util_Saturate_Float(n[0]);
  return 1;
}

int Set_Study_ID(HWND ctx, Brin_Image* ima, const char* value)
{
  if (ima->g1.study_ID != nullptr)
    return 0;
  return Copy_If_Unset(ctx, &ima->g1.study_ID, Clean_Text(value).c_str(), "ima->g1.study_ID") < 0
             ? -1
             : 1;
}

// The file's own path names the patient on these systems.
int Set_File(HWND, Brin_Image* ima, const char* value)
{
  if (ima->g3.patient_name.state != 0)
    return 0;
  const std::string path = Clean_Text(value);
  char name[UTIL_PATH_SIZE];
  Util_Split_Path(path.c_str(), nullptr, name, nullptr);
  return Make_Brin_Name_From_Str(&ima->g3.patient_name, name, 0) ? 1 : -1;
}

// The header's texts stand in double quotes: their words are compared without them.
int Set_Header_Position1(HWND ctx, Brin_Image* ima, const char* value)
{
  const std::string text = Clean_Text(value);
  if (text.empty())
    return 0;
  Set_Position1(ctx, ima, text.c_str());
  return 1;
}

int Set_Header_Position2(HWND ctx, Brin_Image* ima, const char* value)
{
  const std::string text = Clean_Text(value);
  if (text.empty())
    return 0;
  Set_Position2(ctx, ima, text.c_str());
  return 1;
}

const Header_Key Header_Keys[] = {
    {"rank", Set_Rank},
    {"matrix", Set_Matrix},
    {"bits", Set_Bits},
    {"storage", Set_Storage},
    {"abscissa", Set_Abscissa},
    {"bigendian", Set_Bigendian},
    {"span", Set_Span},
    {"roi", Set_Roi},
    {"origin", Set_Origin},
    {"location", Set_Location},
    {"orientation", Set_Orientation},
    {"slice_no", SET_INT(g1.image_num)},
    {"display_order", Set_Display_Order},
    {"slices", SET_INT(g1.nb_images_acq)},
    {"echoes", SET_INT(g4.mr.echo_train)},
    {"echo_no", SET_INT(g4.mr.echo_num)},
    {"nucleus", SET_WORD(g4.mr.imaging_nucleus)},
    {"nucfreq", Set_Nucfreq},
    {"TE", SET_REAL(g4.mr.TE)},
    {"TR", SET_REAL(g4.mr.TR)},
    {"TI", SET_REAL(g4.mr.TI)},
    {"sequence", SET_WORD(g4.mr.pulse_seq)},
    {"studyid", Set_Study_ID},
    {"file", Set_File},
    {"position1", Set_Header_Position1},
    {"position2", Set_Header_Position2},
};

// The declared name of a key: its second word without a leading '*' and a trailing "[]"; empty
// when the key has fewer than two words.
std::string Declared_Name(const std::string& key)
{
  std::vector<std::string> words;
  size_t at = key.find_first_not_of(" \t");
  while (at != std::string::npos && words.size() < 2) {
    const size_t end = key.find_first_of(" \t", at);
    words.push_back(key.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : key.find_first_not_of(" \t", end);
  }
  if (words.size() < 2)
    return std::string();
  std::string name = words[1];
  if (!name.empty() && name[0] == '*')
    name.erase(0, 1);
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "[]") == 0)
    name.resize(name.size() - 2);
  return name;
}

// The bytes after the form feed: line feeds and blanks up to the NUL that ends the header (any
// other byte is reported and ends it too). 1, or 0 at the end of the input.
int Read_Header_End(HWND ctx, Conv_Input* in)
{
  for (;;) {
    unsigned char byte = 0;
    if (!Conv_Input_Read(ctx, in, &byte, 1))
      return 0;
    if (byte == 0)
      return 1;
    if (byte == '\n' || byte == ' ')
      continue;
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "last header char is not NULL (%02x)", byte);
    return 1;
  }
}

// A comment of a header line: shown when anything follows its '#', then cut off.
void Take_Header_Comment(HWND ctx, char* line)
{
  char* mark = strchr(line, '#');
  if (mark == nullptr)
    return;
  if (mark[1] != '\0')
    Util_Message(ctx, Header_Dump_Level, STYLE_BLUE "%s", mark);
  *mark = '\0';
}

// Reads a parameter file beside the header; a missing file is passed over. 1, or 0 when it
// exists and cannot be opened.
int Read_Parameter_File(HWND owner, Brin_Image* ima, const char* folder, const char* name)
{
  char found[UTIL_PATH_SIZE];
  if (!Brin_Find_Companion(folder, name, found, sizeof found))
    return 1;
  const bool procpar = strcmp(name, "procpar") == 0;
  if (procpar)
    Util_Message(owner, MSG_TRACE_2, "Readin procpar: \"%s\"...", found);
  Conv_Input in;
  if (!Conv_Input_Open_File(owner, &in, found, MSG_WARNING))
    return 0;
  Varian_Read_Procpar(owner, name, &in, ima);
  Conv_Input_Close(&in);
  if (procpar)
    Util_Message(owner, MSG_TRACE_2, "Readin procpar: Done");
  return 1;
}

// The rule bindings from the installation folder, when it is known.
void Read_Site_Rules(HWND owner)
{
  if (Inst_Path == nullptr || Inst_Path[0] == '\0')
    return;
  const std::string path = std::string(Inst_Path) + "Varian_rules.txt";
  Varian_Read_Rules(owner, path.c_str());
}

int Read_Header(HWND owner, Brin_Image* ima)
{
  Field_One_Image(ima, 1, BRIN_MODALITY('M', 'R'));
  if (ima->g4.manufacturer == nullptr) {
    ima->g4.manufacturer = strdup("Varian");
    if (ima->g4.manufacturer == nullptr) {
      BRIN_STRDUP_ERROR(owner, "ima->g4.manufacturer");
      return 0;
    }
  }
  Varian_Rank3_Flag = 0;
  Read_Site_Rules(owner);

  if (ima->input_type == INPUT_FILE) {
    const std::string folder = ima->path != nullptr ? ima->path : "";
    if (!Read_Parameter_File(owner, ima, (folder + "../").c_str(), "studypar") ||
        !Read_Parameter_File(owner, ima, folder.c_str(), "procpar"))
      return 0;
  }
  if (!Conv_Input_With_Record(owner, ima, Varian_Read_Header_2))
    return 0;
  if (Varian_Rank3_Flag)
    ima->g2.compression = 1;
  return ima->z;
}

}  // namespace

void Blank_Non_Numeric(char* text)
{
  for (; *text != '\0'; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    if (!isalnum(c) && c != '.' && c != '-')
      *text = ' ';
  }
}

void Varian_Free_Bindings(void)
{
  for (const Binding_Kind& kind : Kinds)
    for (int i = 0; i < RULES_NB_VARIABLES; ++i) {
      free(kind.names[i]);
      kind.names[i] = nullptr;
    }
}

int Varian_Read_Rules(HWND owner, const char* path)
{
  Conv_Input in;
  if (!Conv_Input_Open_File(owner, &in, path, 0))
    return 0;
  Util_Message(owner, Msg_Level_Retired, "Reading file " STYLE_BLUE "%s", path);
  Header_Text text;
  Header_Text_Start(&text, owner, &in, Header_Text_Settings(Rules_Line_Limit));
  int result = 1;
  for (int line_number = 1; result && !text.ended; ++line_number) {
    if (!Header_Text_Next_Line(&text))
      break;  // a read error, which the cursor reported
    if (text.ended && text.length == 0)
      break;  // nothing after the last line feed
    result = Take_Rules_Line(owner, line_number, text.line);
  }
  Conv_Input_Close(&in);
  return result;
}

int Varian_Read_Procpar(HWND owner, const char* name, Conv_Input* in, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_3, "in Varian_Read_Procpar()");
  Header_Dump_Title(owner, (std::string("Varian \"") + name + "\" Header").c_str());
  Header_Text text;
  Header_Text_Start(&text, owner, in, Header_Text_Key_Words(Line_Limit));
  Value_List values, enumeration;
  do {
    bool too_long = false;
    if (Read_Line(&text, false, &too_long) == READ_FAILED)
      return 0;
    std::string line(text.line);
    char* parameter = Util_Next_Token(&line[0], " \t");
    char* subtype = parameter != nullptr ? Util_Next_Token(nullptr, " \t") : nullptr;
    char* basic = subtype != nullptr ? Util_Next_Token(nullptr, " \t") : nullptr;
    const std::string parameter_name = parameter != nullptr ? parameter : "";
    const int basic_type = basic != nullptr ? Util_Saturate_To<int>(Text_Number(basic)) : 0;
    if (parameter_name.empty() && text.ended)
      break;  // the end of the file after the last entry
    if (!Read_Value_List(owner, &text, &values) || !Read_Value_List(owner, &text, &enumeration))
      return 0;
    if (!Take_Parameter(owner, ima, parameter_name.c_str(), basic_type, &values))
      return 0;
  } while (!text.ended);
  return 1;
}

int Varian_Parse_Header_Line(HWND owner, Brin_Image* ima, char* line)
{
  char* equals = strchr(line, '=');
  if (equals == nullptr)
    return 1;
  *equals = '\0';
  const std::string key = line;
  const char* value = equals + 1;
  char display[Display_Size];
  snprintf(display, sizeof display, STYLE_BLACK "%25s = " STYLE_BLUE "%s", key.c_str(), value);

  const std::string name = Declared_Name(key);
  if (name.empty()) {
    Dump_Display(owner, "     ", display);
    return 1;
  }
  if (!Bind_Value(owner, name.c_str(), value, display, true))
    return 0;
  int known = 0;
  for (const Header_Key& entry : Header_Keys)
    if (name == entry.name) {
      known = entry.set(owner, ima, value);
      break;
    }
  if (known < 0)
    return 0;
  if (known != 2)
    Dump_Display(owner, known == 1 ? "*    " : "     ", display);
  return 1;
}

int Varian_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in)
{
  Util_Message(owner, MSG_TRACE_3, "in Varian_Read_Header_2()");
  ima->g2.pix_plane = 1;
  Header_Dump_Title(owner, "Varian Header");
  Header_Text text;
  Header_Text_Start(&text, owner, in, Header_Text_Key_Words(Line_Limit));
  do {
    if (!Header_Text_Next_Line(&text))
      return 0;
    Take_Header_Comment(owner, text.line);
    if (!Varian_Parse_Header_Line(owner, ima, text.line))
      return 0;
  } while (!text.ended);
  if (!Conv_Input_Seek(owner, in, Header_Text_Tell(&text)) || !Read_Header_End(owner, in))
    return 0;
  const uint64_t offset = Conv_Input_Tell(in);
  ima->file_offset = offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
  return 1;
}

int Varian_Read_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Varian_Read_Header()");
  const int slices = Read_Header(owner, ima);
  // The bindings live for one header read, whichever way it ends.
  Varian_Free_Bindings();
  return slices;
}

int Varian_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Varian_Read_Image()");
  const uint64_t e = ima->g2.pix_store / 8;
  if (e == 0 || e != Brin_Image_Pixel_Element_Size(ima->g2.pix_type)) {
    Image_Unsupported_Store(owner, ima);
    return 0;
  }
  const uint64_t x = ima->x, y = ima->y, z = ima->z;
  const uint64_t slice = x * y * e;
  const uint64_t total = slice * z;
  if (slice == 0 || !Image_Size_Allowed(owner, total))
    return 0;
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, ima->file_data, MSG_WARNING))
    return 0;
  if (ima->file_offset > in.size || in.size - ima->file_offset < total) {
    Util_Message(owner, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                 Image_Message_Int(static_cast<int64_t>(in.size) - ima->file_offset),
                 Image_Message_Int(total), in.name);
    Conv_Input_Close(&in);
    return 0;
  }
  unsigned char* buffer = static_cast<unsigned char*>(malloc(total));
  std::vector<unsigned char> mom;
  if (buffer == nullptr) {
    BRIN_MALLOC_ERROR(owner, "buffer", slice, z);
    Conv_Input_Close(&in);
    return 0;
  }
  mom.resize(slice);
  int ok = Conv_Input_Seek(owner, &in, ima->file_offset);
  for (uint64_t k = 0; ok && k < z; ++k) {
    ok = Conv_Input_Read(owner, &in, mom.data(), slice);
    unsigned char* out = buffer + k * slice;
    // The slice is stored with the record's rows running fastest and both axes reversed.
    for (uint64_t r = 0; ok && r < y; ++r)
      for (uint64_t c = 0; c < x; ++c)
        memcpy(out + (r * x + c) * e, mom.data() + ((x - 1 - c) * y + (y - 1 - r)) * e, e);
  }
  Conv_Input_Close(&in);
  if (!ok) {
    free(buffer);
    return 0;
  }
  size_t size = total;
  void* pixels = Image_Read_Process(owner, ima, buffer, &size);
  if (pixels == nullptr)
    return 0;
  Brin_Image_Set_Data(ima, pixels, size);
  return 1;
}

void Varian_Register(void)
{
  Brin_Format_Register_Header(FORMAT_VARIAN, Varian_Read_Header);
  Brin_Format_Register_Image(FORMAT_VARIAN, Varian_Read_Image);
  Brin_Convert_Register_Reset(Varian_Reset);
}

void Varian_Reset(void)
{
  Varian_Free_Bindings();
  Varian_Unit_Factor = Varian_Origin = Varian_Location = Vect4{0.0f, 0.0f, 0.0f, 0.0f};
  Varian_Rank3_Flag = 0;
}
