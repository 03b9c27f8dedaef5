// Per-VR validation and repair of attribute values; see NEMA_Tag_Cleanup.h.
//
// A text rule works on a private copy of the value (std::string, so that lengths never need
// their own bookkeeping) and stores the result back once, as a malloc buffer that holds exactly
// the value bytes. Every rule is one row of VR_Rules; the row says which of the common steps
// run and with which character set and maximum length.
#include "NEMA_Tag_Cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NEMA_Dictionary.h"
#include "NEMA_VR_Rows.h"
#include "utility_message.h"
#include "utility_string.h"
#include "win_utf8.h"

namespace {

// The attribute being validated, named at the head of the messages about it. Its two message
// prefixes are formatted only for a message that some level lets out: most attributes need none.
struct Prefix_Subject {
  const DICOM_Attribute* node;
  uint16_t VR;
};
Prefix_Subject Subject = {nullptr, 0};
char Prefix_Text[96];

void Build_Prefixes(const DICOM_Attribute* node, uint16_t VR)
{
  Subject = {node, VR};
}

const char* Prefix(int level, const char* head)
{
  if (!Util_Message_Wanted(level) || Subject.node == nullptr)
    return "";
  snprintf(Prefix_Text, sizeof Prefix_Text, "%s(\x01%04x\x02,\x01%04x\x02) VR=\x01%c%c\x02", head,
           Subject.node->group, Subject.node->element, static_cast<char>(Subject.VR >> 8),
           static_cast<char>(Subject.VR & 0xFF));
  return Prefix_Text;
}

// "(gggg,eeee) VR=xx" in the colours of a note, and of a warning.
const char* Plain_Prefix(int level) { return Prefix(level, "\x02    "); }
const char* Warning_Prefix(int level) { return Prefix(level, MSG_WARNING_HEAD); }

uint16_t VR_In_Force(const DICOM_Attribute* node)
{
  return node->VR_read != 0 ? node->VR_read : node->VR_dict;
}

void Set_Flag(DICOM_Attribute* node, uint16_t flag)
{
  node->flags = static_cast<uint16_t>(node->flags | flag);
}

// A negative length with a value present counts as an empty value.
size_t Value_Length(const DICOM_Attribute* node)
{
  return node->data != nullptr && node->length > 0 ? static_cast<size_t>(node->length) : 0;
}

void Free_Value(DICOM_Attribute* node)
{
  DICOM_Attribute_Free_Value(node);
  node->length = 0;
}

// ---- the working copy of a text value ----------------------------------------------------------

// The working copy lives in one text for every value, which keeps its room from one value to
// the next: a value that needs no repair is then copied without an allocation of its own. The
// room of a long value is given back when its work ends.
constexpr size_t Work_Room_Kept = 4096;

std::string& Work_Text()
{
  // One a thread: the readers may clean values on several threads at once.
  thread_local std::string text;
  return text;
}

struct Work {
  Work(HWND context, DICOM_Attribute* subject) : ctx(context), node(subject), text(Work_Text())
  {
    if (node->data != nullptr)
      text.assign(reinterpret_cast<const char*>(node->data), Value_Length(node));
    else
      text.clear();
  }
  ~Work()
  {
    if (text.capacity() > Work_Room_Kept)
      std::string().swap(text);
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  HWND ctx;
  DICOM_Attribute* node;
  std::string& text;
};

// A text ends at its first NUL.
void Cut_At_Nul(Work& w)
{
  const void* nul = memchr(w.text.data(), '\0', w.text.size());
  if (nul != nullptr)
    w.text.resize(static_cast<size_t>(static_cast<const char*>(nul) - w.text.data()));
}

// Puts the working text back into the node; an empty text frees the value. 0 on an allocation
// failure (the value is then freed).
int Store(Work& w)
{
  DICOM_Attribute* node = w.node;
  if (w.text.empty()) {
    Free_Value(node);
    return 1;
  }
  if (w.text.size() > INT32_MAX) {
    Free_Value(node);
    return 0;
  }
  // Most values need no repair: a text that is the value already leaves it where it is.
  if (node->data != nullptr && static_cast<size_t>(node->length) == w.text.size() &&
      memcmp(node->data, w.text.data(), w.text.size()) == 0)
    return 1;
  if (!DICOM_Attribute_Set_Value(w.ctx, node, w.text.data(), w.text.size(), "tag->data",
                                 __FILE__, __LINE__)) {
    Free_Value(node);
    return 0;
  }
  return 1;
}

bool Is_Blank_Or_Tab(char c)
{
  return c == ' ' || c == '\t';
}

std::string Trimmed(const std::string& value)
{
  size_t first = 0;
  size_t last = value.size();
  while (first < last && Is_Blank_Or_Tab(value[first]))
    ++first;
  while (last > first && Is_Blank_Or_Tab(value[last - 1]))
    --last;
  return value.substr(first, last - first);
}

// ---- the common steps ---------------------------------------------------------------------------

enum class Strip : uint8_t { None, Trailing, Both };

// Removes the trailing padding character; a single pad byte of the other kind is repaired with
// a note, and then the leading blanks stay (the value had a padding fault, not a layout one).
void Strip_Padding(Work& w, Strip strip, char trailing)
{
  if (strip == Strip::None)
    return;
  while (!w.text.empty() && w.text.back() == trailing)
    w.text.pop_back();
  char wrong = trailing == ' ' ? '\0' : ' ';
  if (!w.text.empty() && w.text.back() == wrong) {
    Util_Message(w.ctx, Msg_Level_Retired, "%s invalid padding char used in \"\x01%s\x02\" %s",
                 Plain_Prefix(Msg_Level_Retired), w.text.c_str(),
                 trailing == ' ' ? "(NULL instead of SPACE)" : "(SPACE instead of NULL)");
    w.text.pop_back();
    return;
  }
  if (strip == Strip::Both) {
    size_t first = 0;
    while (first < w.text.size() && w.text[first] == ' ')
      ++first;
    w.text.erase(0, first);
  }
}

// A character set: its text, as the notes name it, and the table of its members, made when the
// program is compiled rather than at every value.
struct Char_Set {
  const char* text;
  bool member[256];  // NUL is in no set
};

constexpr Char_Set Set_Of(const char* text)
{
  Char_Set set{text, {}};
  for (const char* c = text; *c != '\0'; ++c)
    set.member[static_cast<unsigned char>(*c)] = true;
  return set;
}

constexpr Char_Set Set_Date = Set_Of("0123456789.\\");
constexpr Char_Set Set_Age = Set_Of("0123456789DWMY");

// Removes every character outside set, with one note for all of them.
void Keep_Set(Work& w, const Char_Set* set)
{
  if (set == nullptr)
    return;
  auto kept_char = [set](char c) { return set->member[static_cast<unsigned char>(c)]; };
  // Most values hold only characters of their set: nothing is copied for them.
  if (std::all_of(w.text.begin(), w.text.end(), kept_char))
    return;
  std::string kept;
  int removed = 0;
  for (char c : w.text) {
    if (kept_char(c))
      kept.push_back(c);
    else
      ++removed;
  }
  Util_Message(w.ctx, Msg_Level_Retired, "%s %d char in \"\x01%s\x02\" not from set \"\x01%s\x02\"",
               Plain_Prefix(Msg_Level_Retired), removed, w.text.c_str(), set->text);
  w.text = kept;
  Set_Flag(w.node, DICOM_FLAG_SYNTAX_ERROR);
}

// The characters of a value: UTF-8 sequences in a UTF-8 text (the texts of character sets other
// than Latin-1 are decoded to UTF-8 before the repair), bytes in any other.
size_t Characters(const std::string& value)
{
  if (!Is_Utf8(value.data(), value.size()))
    return value.size();
  return static_cast<size_t>(std::count_if(value.begin(), value.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Cuts value to max_length characters with a warning; the single-text form of the warning ends
// in a blank. A UTF-8 text is cut after whole characters, as many as the maximum.
void Cut_To_Max(Work& w, std::string& value, int max_length, bool single)
{
  if (max_length <= 0)
    return;
  size_t keep = Utf8_Prefix(value.data(), value.size(), static_cast<size_t>(max_length));
  if (keep >= value.size())
    return;
  std::string rest = value.substr(keep);
  size_t characters = Characters(value);
  int before = static_cast<int>(characters > INT32_MAX ? INT32_MAX : characters);
  value.resize(keep);
  Util_Message(w.ctx, Msg_Level_Warning,
               "%s String too long! (\x01%d\x02/vs/\x01%d max\x02) Truncated to "
               "\"\x01%s\x02\"(\x04%s\x02)%s",
               Warning_Prefix(Msg_Level_Warning), before, max_length, value.c_str(), rest.c_str(),
               single ? " " : "");
  Set_Flag(w.node, DICOM_FLAG_SYNTAX_ERROR);
}

// The number of backslash-separated values of text when each of them is already as Split leaves
// it (no longer than max_length, no blank or tab at either end), else 0.
int Values_If_Clean(const std::string& text, int max_length)
{
  int values = 1;
  const char* start = text.data();
  const char* const end = start + text.size();
  for (;;) {
    const auto* separator = static_cast<const char*>(memchr(start, '\\', size_t(end - start)));
    const char* stop = separator != nullptr ? separator : end;
    size_t length = size_t(stop - start);
    if (max_length > 0 && length > static_cast<size_t>(max_length))
      return 0;
    if (length > 0 && (Is_Blank_Or_Tab(*start) || Is_Blank_Or_Tab(stop[-1])))
      return 0;
    if (separator == nullptr)
      return values;
    ++values;
    start = separator + 1;
  }
}

int Split(Work& w, int max_length)
{
  if (Util_Message_Wanted(MSG_TRACE_4))
    Util_Message(w.ctx, MSG_TRACE_4, "in DICOM_Tag_Cleanup_Text_Multiple(%04x,%04x)", w.node->group,
                 w.node->element);
  if (w.text.empty())
    return 1;
  if ((w.node->group & 1) == 0 && w.text.back() == '\\') {
    Util_Message(w.ctx, Msg_Level_Retired, "%s Removed last char (=\x01\\\x02) from string!",
                 Plain_Prefix(Msg_Level_Retired));
    Set_Flag(w.node, DICOM_FLAG_SYNTAX_ERROR);
    w.text.pop_back();
  }
  // Most values need no cut and no trim: the text then stays as it is.
  if (int clean = Values_If_Clean(w.text, max_length))
    return clean;
  std::string joined;
  int values = 1;
  size_t start = 0;
  for (;;) {
    size_t end = w.text.find('\\', start);
    std::string value = w.text.substr(start, end == std::string::npos ? end : end - start);
    Cut_To_Max(w, value, max_length, false);
    joined += Trimmed(value);
    if (end == std::string::npos)
      break;
    joined.push_back('\\');
    ++values;
    start = end + 1;
  }
  w.text = joined;
  return values;
}

int Single_Text(Work& w, int max_length)
{
  if (Util_Message_Wanted(MSG_TRACE_4))
    Util_Message(w.ctx, MSG_TRACE_4, "in DICOM_Tag_Cleanup_Text_Multiple(%04x,%04x)", w.node->group,
                 w.node->element);
  Cut_To_Max(w, w.text, max_length, true);
  return 1;
}

void Pad_Even(Work& w, char pad)
{
  if (w.text.size() % 2 != 0)
    w.text.push_back(pad);
}

// The backslash-separated values of a text.
template <typename Fn>
void For_Each_Value(const std::string& text, Fn fn)
{
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\\', start);
    fn(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos)
      return;
    start = end + 1;
  }
}

// ---- the steps that belong to one VR ------------------------------------------------------------

void Out_Of_Range(Work& w, const std::string& shown)
{
  Util_Message(w.ctx, Msg_Level_Warning,
               "%s Value out of range (\x01%s\x02 \\vs\\ -2**31 to 2**31 - 1)",
               Warning_Prefix(Msg_Level_Warning), shown.c_str());
  Set_Flag(w.node, DICOM_FLAG_INVALID);
}

// Characters of an integer value that count for its width: all but '-' and blanks.
std::string Counted(const std::string& value)
{
  std::string counted;
  for (char c : value)
    if (c != '-' && c != ' ')
      counted.push_back(c);
  return counted;
}

// Whether an integer text fits 32 bits. More than ten counted characters never fit (a '+'
// counts); ten digits are compared with the limit of their sign instead of judged by their first
// digit, so that 2999999999 is refused too.
bool Fits_Int32(const std::string& value)
{
  std::string counted = Counted(value);
  if (counted.size() > 10)
    return false;
  bool negative = value.find('-') != std::string::npos;
  int64_t magnitude = 0;
  for (char c : counted)
    if (c >= '0' && c <= '9')
      magnitude = magnitude * 10 + (c - '0');
  return magnitude <= (negative ? int64_t{2147483648} : int64_t{2147483647});
}

int Valid_Int(Work& w)
{
  if (Util_Message_Wanted(MSG_TRACE_4))
    Util_Message(w.ctx, MSG_TRACE_4, "in DICOM_Tag_Cleanup_Valid_Int(%04x,%04x)", w.node->group,
                 w.node->element);
  bool fits = true;
  For_Each_Value(w.text, [&](const std::string& value) {
    if (fits && !Fits_Int32(value)) {
      Out_Of_Range(w, Counted(value));
      fits = false;
    }
  });
  return fits ? 1 : 0;
}

// Decimal values in an IS are truncated toward zero. A value outside the 32-bit range is never
// cast (the cast would be undefined): the whole value is refused. 0 when refused.
int IS_From_Decimal(Work& w)
{
  Cut_At_Nul(w);
  if (w.text.find('.') == std::string::npos)
    return 1;
  std::string converted;
  bool fits = true;
  bool first = true;
  For_Each_Value(w.text, [&](const std::string& value) {
    double number = std::trunc(atof(value.c_str()));
    if (!(number > -2147483649.0 && number < 2147483648.0)) {
      if (fits)
        Out_Of_Range(w, value);
      fits = false;
      return;
    }
    char printed[16];
    snprintf(printed, sizeof printed, "%-d", static_cast<int>(number));
    if (!first)
      converted.push_back('\\');
    converted += printed;
    first = false;
  });
  if (!fits)
    return 0;
  Util_Message(w.ctx, Msg_Level_Warning,
               "%s Invalid data! Converted from \"\x01%s\x02\" to \"\x01%s\x02\"",
               Warning_Prefix(Msg_Level_Warning), w.text.c_str(), converted.c_str());
  w.text = converted;
  return 1;
}

void Old_Syntax_Note(Work& w, const std::string& old)
{
  Util_Message(w.ctx, Msg_Level_Retired, "%s Old syntax! \x01%s\x02 changed to \x01%s",
               Plain_Prefix(Msg_Level_Retired), old.c_str(), w.text.c_str());
  Set_Flag(w.node, DICOM_FLAG_SYNTAX_ERROR);
}

// hh:mm:ss and hh.mm.ss become hhmmss.
int TM_Old_Syntax(Work& w)
{
  Cut_At_Nul(w);
  if (w.text.size() < 6 || (w.text[2] != ':' && w.text[2] != '.'))
    return 1;
  std::string old = w.text;
  w.text.erase(5, 1);
  w.text.erase(2, 1);
  Old_Syntax_Note(w, old);
  return 1;
}

// Bytes outside the printable range (NUL included) become '_'.
int AE_Printable(Work& w)
{
  int replaced = 0;
  for (char& c : w.text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) {
      c = '_';
      ++replaced;
    }
  }
  if (replaced > 0)
    Util_Message(w.ctx, Msg_Level_Retired, "%s %d Invalid character in data",
                 Plain_Prefix(Msg_Level_Retired), replaced);
  return 1;
}

// The number written by count characters of text from start; a character that is no digit
// counts as 0, as the fixed columns of the old date forms are read whatever they hold.
int Field(const std::string& text, size_t start, size_t count)
{
  int value = 0;
  for (size_t i = start; i < start + count && i < text.size(); ++i)
    value = value * 10 + (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0);
  return value;
}

std::string Date_Text(int year, int month, int day)
{
  char date[32];
  snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
  return date;
}

// yymmdd, yyyy.mm.dd and the "19" + three-digit-year form become yyyymmdd. The month of a
// six-digit date is taken as written.
int Date_Rule(Work& w)
{
  Cut_At_Nul(w);
  size_t length = w.text.size();
  if (length != 6 && length != 8 && length != 10)
    Util_Message(w.ctx, Msg_Level_Warning,
                 "%s Invalid data! Expecting 6, 8 or 10 bytes but got %d bytes",
                 Warning_Prefix(Msg_Level_Warning),
                 static_cast<int>(length > INT32_MAX ? INT32_MAX : length));
  Keep_Set(w, &Set_Date);
  std::string old = w.text;
  switch (w.text.size()) {
  case 6: {
    int year = 1900 + Field(old, 0, 2);
    if (year < 1960)
      year += 100;
    w.text = Date_Text(year, Field(old, 2, 2), Field(old, 4, 2));
    Old_Syntax_Note(w, old);
    return 1;
  }
  case 8:
    return 1;
  case 10:
    if (old.compare(0, 2, "19") == 0 && old[5] == '.') {
      w.text = Date_Text(1900 + Field(old, 2, 3), Field(old, 6, 2), Field(old, 9, 1) * 10);
      Util_Message(w.ctx, Msg_Level_Warning,
                   "%s Y2K bug! \x01%s\x02 = \x01%7.7s?\x02 (Rejected since last digit of day "
                   "is lost!)",
                   Warning_Prefix(Msg_Level_Warning), old.c_str(), w.text.c_str());
      return 0;
    }
    w.text = Date_Text(Field(old, 0, 4), Field(old, 5, 2), Field(old, 8, 2));
    Old_Syntax_Note(w, old);
    return 1;
  default:
    return 0;
  }
}

// Ages are four characters: short ones get leading zeros, long ones keep their last four.
int Age_Rule(Work& w)
{
  Cut_At_Nul(w);
  Keep_Set(w, &Set_Age);
  size_t length = w.text.size();
  if (length < 2) {
    Util_Message(w.ctx, Msg_Level_Warning,
                 "%s Invalid data! Expecting 4 bytes but got %d bytes",
                 Warning_Prefix(Msg_Level_Warning), static_cast<int>(length));
    return 1;
  }
  if (length < 4)
    w.text.insert(0, 4 - length, '0');
  else if (length > 4)
    w.text.erase(0, length - 4);
  return 1;
}

// ---- the table of rules ------------------------------------------------------------------------

enum class Kind : uint8_t { Binary, Text, Keep, Date, Age };

// A step of a text rule that may refuse the value (0).
typedef int (*Text_Step)(Work& w);

struct VR_Rule {
  uint16_t VR;
  Kind kind;
  // Binary: the size of one value, the type named by the size warning, and whether the values
  // are counted (else the value is one value).
  int unit;
  const char* unit_name;
  bool counts_values;
  // Text: the step before the padding strip, the strip, the character set, the step after the
  // set, the maximum length (0: none), one text or backslash-separated values, the pad byte.
  Text_Step before;
  Strip strip;
  char trailing;
  const Char_Set* set;
  Text_Step after_set;
  int max_length;
  bool single;
  char pad;
};

constexpr VR_Rule Binary(uint16_t VR, int unit, const char* name, bool counts)
{
  return {VR, Kind::Binary, unit, name, counts, nullptr, Strip::None, ' ', nullptr, nullptr, 0,
          false, ' '};
}

constexpr VR_Rule Text(uint16_t VR, Text_Step before, Strip strip, const Char_Set* set,
                       Text_Step after_set, int max_length, bool single = false,
                       char trailing = ' ', char pad = ' ')
{
  return {VR,       Kind::Text, 0,         nullptr,    false,  before, strip,
          trailing, set,        after_set, max_length, single, pad};
}

constexpr VR_Rule Other(uint16_t VR, Kind kind)
{
  return {VR, kind, 0, nullptr, false, nullptr, Strip::None, ' ', nullptr, nullptr, 0, false, ' '};
}

constexpr Char_Set Set_CS = Set_Of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_ \\");
constexpr Char_Set Set_DS = Set_Of("0123456789+-Ee. \\");
constexpr Char_Set Set_DT = Set_Of("0123456789+-. \\");
constexpr Char_Set Set_IS = Set_Of("0123456789+- \\");
constexpr Char_Set Set_UI = Set_Of("0123456789. \\");
constexpr Char_Set Set_TM = Set_Of("0123456789. \\");

constexpr VR_Rule VR_Rules[] = {
    Text(VR_AE, AE_Printable, Strip::None, nullptr, nullptr, 16),
    Other(VR_AS, Kind::Age),
    Binary(VR_AT, 4, "multiple 2*\"Unigned Short\"", false),
    Text(VR_CS, nullptr, Strip::Both, &Set_CS, nullptr, 16),
    Other(VR_DA, Kind::Date),
    Text(VR_DS, nullptr, Strip::Both, &Set_DS, nullptr, 16),
    Text(VR_DT, nullptr, Strip::Trailing, &Set_DT, nullptr, 26),
    Binary(VR_FD, 8, "\"Floation Point Double\"", true),
    Binary(VR_FL, 4, "\"Floation Point\"", true),
    Text(VR_IS, IS_From_Decimal, Strip::Both, &Set_IS, Valid_Int, 12),
    Text(VR_LO, nullptr, Strip::Both, nullptr, nullptr, 64),
    Text(VR_LT, nullptr, Strip::Trailing, nullptr, nullptr, 10240, true),
    Other(VR_OB, Kind::Keep),
    Other(VR_SQ, Kind::Keep),
    Other(VR_UN, Kind::Keep),
    Binary(VR_OF, 4, "\"Other Float\"", false),
    Binary(VR_OW, 2, "\"Other Word\"", false),
    Text(VR_PN, nullptr, Strip::None, nullptr, nullptr, 320),
    Text(VR_SH, nullptr, Strip::Both, nullptr, nullptr, 16),
    Binary(VR_SL, 4, "\"Signed Long\"", true),
    Binary(VR_UL, 4, "\"Signed Long\"", true),
    Binary(VR_SS, 2, "\"Signed Short\"", true),
    Text(VR_ST, nullptr, Strip::Trailing, nullptr, nullptr, 1024, true),
    Text(VR_TM, TM_Old_Syntax, Strip::Trailing, &Set_TM, nullptr, 16),
    Text(VR_UI, nullptr, Strip::Trailing, &Set_UI, nullptr, 64, false, '\0', '\0'),
    Binary(VR_US, 2, "\"Unsigned Short\"", true),
    Text(VR_UT, nullptr, Strip::Trailing, nullptr, nullptr, 0, true),
};

constexpr VR_Rows Rule_Rows = Make_VR_Rows(VR_Rules, [](const VR_Rule& rule) { return rule.VR; });

const VR_Rule* Find_Rule(uint16_t VR)
{
  return Rule_Rows.Holds(VR) ? &VR_Rules[Rule_Rows.Of(VR)] : nullptr;
}

int Binary_Rule(HWND ctx, DICOM_Attribute* node, const VR_Rule& rule)
{
  size_t length = Value_Length(node);
  if (length % static_cast<size_t>(rule.unit) != 0) {
    Util_Message(ctx, Msg_Level_Warning, "%s Invalid data! Expecting %s but got %d bytes",
                 Warning_Prefix(Msg_Level_Warning), rule.unit_name, static_cast<int>(length));
    Set_Flag(node, DICOM_FLAG_INVALID);
    return 0;
  }
  if (!rule.counts_values)
    return 1;
  size_t values = length / static_cast<size_t>(rule.unit);
  return static_cast<int>(values > INT32_MAX ? INT32_MAX : values);
}

// The steps in their order: the VR's own first step (which sees the raw bytes), the padding
// strip, the cut at the first NUL, the character set, the VR's check, the values and the pad.
int Text_Rule(Work& w, const VR_Rule& rule)
{
  if (rule.before != nullptr && !rule.before(w))
    return 0;
  Strip_Padding(w, rule.strip, rule.trailing);
  Cut_At_Nul(w);
  Keep_Set(w, rule.set);
  if (rule.after_set != nullptr && !rule.after_set(w))
    return 0;
  int values = rule.single ? Single_Text(w, rule.max_length) : Split(w, rule.max_length);
  Pad_Even(w, rule.pad);
  return values;
}

// The value-multiplicity check against the first alternative of the dictionary row.
int Check_Multiplicity(HWND ctx, DICOM_Attribute* node, int values)
{
  const DICOM_Dictionary_Entry* entry = DICOM_Attribute_Entry(node);
  if (entry == nullptr || entry->nb_VR <= 0)
    return 1;
  int min = static_cast<int16_t>(entry->VM[0][0]);
  int max = static_cast<int16_t>(entry->VM[0][1]);
  if (min == max && values != min)
    Util_Message(ctx, Msg_Level_Warning,
                 "%s Invalid number of values in data!, Expecting VN=%d but got %d values",
                 Warning_Prefix(Msg_Level_Warning), min, values);
  else if (values < min && max > 0)
    Util_Message(ctx, Msg_Level_Warning,
                 "%s Not enough values in data! Expecting VN=%d-%d but got %d values",
                 Warning_Prefix(Msg_Level_Warning), min, max, values);
  else if (values < min)
    Util_Message(ctx, Msg_Level_Warning,
                 "%s Not enough values in data! Expecting VN=%d-n but got %d values",
                 Warning_Prefix(Msg_Level_Warning), min, values);
  else if (max > 0 && values > max)
    Util_Message(ctx, Msg_Level_Warning,
                 "%s To many values in data! Expecting VN=%d-%d but got %d values",
                 Warning_Prefix(Msg_Level_Warning), min, max, values);
  else
    return 1;
  Set_Flag(node, DICOM_FLAG_INVALID);
  return 0;
}

// Reverses the bytes of every complete group of unit bytes.
void Reverse_Groups(unsigned char* data, size_t length, size_t unit)
{
  for (size_t at = 0; at + unit <= length; at += unit)
    for (size_t i = 0; i < unit / 2; ++i) {
      unsigned char byte = data[at + i];
      data[at + i] = data[at + unit - 1 - i];
      data[at + unit - 1 - i] = byte;
    }
}

// The size of the groups whose bytes a reversed byte order turned round; 0 for values read as
// bytes.
size_t Swab_Unit(uint16_t VR)
{
  switch (VR) {
  case VR_FD:
    return 8;
  case VR_FL: case VR_OF: case VR_SL: case VR_UL:
    return 4;
  case VR_AT: case VR_OW: case VR_SS: case VR_US:
    return 2;
  default:
    return 0;
  }
}

}  // namespace

void DICOM_Attribute_Cleanup_Swab(HWND ctx, DICOM_Attribute* node)
{
  if (Util_Message_Wanted(MSG_TRACE_4))
    Util_Message(ctx, MSG_TRACE_4, "in DICOM_Attribute_Cleanup_Swab(%04x,%04x)", node->group,
                 node->element);
  if (node->data == nullptr || (node->mode & 0x01) == 0)
    return;
  size_t unit = Swab_Unit(VR_In_Force(node));
  size_t length = Value_Length(node);
  // A length that is no multiple of the group leaves the bytes (the size rule removes them);
  // 16-bit words are exchanged as far as they are complete.
  if (unit == 0 || (unit > 2 && length % unit != 0))
    return;
  Reverse_Groups(node->data, length, unit);
  node->mode = static_cast<uint8_t>(node->mode & ~0x01);
}

int DICOM_Attribute_Cleanup_Tag(HWND ctx, DICOM_Attribute* node)
{
  if (Util_Message_Wanted(MSG_TRACE_4))
    Util_Message(ctx, MSG_TRACE_4, "in DICOM_Attribute_Cleanup_Tag(%04x,%04x)", node->group,
                 node->element);
  if (node->data == nullptr)
    return 1;
  uint16_t VR = VR_In_Force(node);
  Build_Prefixes(node, VR);
  const VR_Rule* rule = Find_Rule(VR);
  if (rule == nullptr)
    return 0;
  int values = 1;
  if (rule->kind == Kind::Binary) {
    values = Binary_Rule(ctx, node, *rule);
  } else if (rule->kind != Kind::Keep) {
    Work w(ctx, node);
    values = rule->kind == Kind::Date  ? Date_Rule(w)
             : rule->kind == Kind::Age ? Age_Rule(w)
                                       : Text_Rule(w, *rule);
    if (values != 0 && !Store(w))
      values = 0;
  }
  if (values == 0) {
    Free_Value(node);
    return 0;
  }
  return Check_Multiplicity(ctx, node, values);
}

int DICOM_Attribute_Cleanup(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* list)
{
  for (DICOM_Attribute* node = list; node != nullptr; node = node->next) {
    DICOM_Attribute_Cleanup_Swab(ctx, node);
    DICOM_Attribute_Cleanup_Tag(ctx, node);
    if (DICOM_Attribute_Items(node) == nullptr)
      continue;
    DICOM_Attribute_For_Each_Item(ctx, root, node, MSG_TRACE_4, [&](int32_t i) {
      DICOM_Attribute_Cleanup(ctx, root, DICOM_Attribute_Items(node)[i]);
    });
  }
  return 1;
}

int DICOM_Tag_Cleanup_Text_Multiple(HWND ctx, DICOM_Attribute* node, int max_length)
{
  Build_Prefixes(node, VR_In_Force(node));
  Work w(ctx, node);
  Cut_At_Nul(w);
  int values = Split(w, max_length);
  return Store(w) ? values : 0;
}

int DICOM_Tag_Cleanup_Valid_Int(HWND ctx, DICOM_Attribute* node)
{
  Build_Prefixes(node, VR_In_Force(node));
  Work w(ctx, node);
  Cut_At_Nul(w);
  return Valid_Int(w);
}

int DICOM_Str_To_CS(char* text)
{
  if (text == nullptr)
    return 1;
  Util_Trim(text);
  if (strlen(text) > 16)
    text[16] = '\0';
  for (char* c = text; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z')
      *c = static_cast<char>(*c - 'a' + 'A');
    bool kept = (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == ' ' ||
                *c == '_' || *c == '\\';
    if (!kept)
      *c = '_';
  }
  return 1;
}
