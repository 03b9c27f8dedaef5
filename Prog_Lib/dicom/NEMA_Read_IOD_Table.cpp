// Reading the DICOM table files: lines, attribute lines with their merge prefixes, depth marks,
// includes and tokens, the macro cache, and values written as text.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Dictionary.h"
#include "NEMA_Read_IOD.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

const char Source_Name[] = "NEMA_Read_IOD";

const char Warning_File_Line[] = MSG_WARNING_HEAD "reading file:\x01%s\x02 line:\x01%d\x02";
const char Warning_Attribute_Line[] =
    MSG_WARNING_HEAD "reading Attribute file:\x01%s\x02 line:\x01%d\x02";

// Macros read while one template is built; a name is stored before its file is parsed, so that
// an include of a macro that is still being read is seen (busy) instead of read again.
struct Include_Cache {
  char* Include_Name[DICOM_TABLE_MAX_INCLUDE];
  DICOM_Attribute* Include_List[DICOM_TABLE_MAX_INCLUDE];
  bool busy[DICOM_TABLE_MAX_INCLUDE];
  int Include_Nb;
};
Include_Cache Macros;

// ---- files -------------------------------------------------------------------------------------

FILE* Open_Regular(const std::string& path)
{
  // O_NONBLOCK so that a FIFO of that name cannot hang the open; it is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr)
    close(fd);
  return stream;
}

// The name of the folder that equals file regardless of case (the lowest bytewise when several
// do), or "".
std::string Find_Regardless_Of_Case(const char* folder, const char* file)
{
  DIR* dir = opendir(folder[0] != '\0' ? folder : ".");
  if (dir == nullptr)
    return "";
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, file) == 0 && (found.empty() || found > entry->d_name))
      found = entry->d_name;
  }
  closedir(dir);
  return found;
}

// ---- values ------------------------------------------------------------------------------------

// Numbers are read in the C locale whatever the user's locale is.
locale_t C_Locale()
{
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

enum class Value_Kind { None, Text, Uid, UShort, Short, Long, Float, Double };

Value_Kind Kind_Of(uint16_t vr)
{
  static const uint16_t text_vrs[] = {VR_AE, VR_AS, VR_CS, VR_DA, VR_DS, VR_IS, VR_LO,
                                      VR_LT, VR_PN, VR_SH, VR_ST, VR_TM, VR_UT};
  for (uint16_t text : text_vrs)
    if (vr == text)
      return Value_Kind::Text;
  switch (vr) {
    case VR_UI: return Value_Kind::Uid;
    case VR_AT:
    case VR_US: return Value_Kind::UShort;
    case VR_SS: return Value_Kind::Short;
    case VR_UL:
    case VR_SL: return Value_Kind::Long;
    case VR_FL: return Value_Kind::Float;
    case VR_FD: return Value_Kind::Double;
    default: return Value_Kind::None;
  }
}

// The binary form of one number, into out; its size.
size_t Put_Number(Value_Kind kind, uint8_t mode, const char* number, unsigned char* out)
{
  long long integer = strtoll(number, nullptr, 10);
  double real = strtod_l(number, nullptr, C_Locale());
  const unsigned char* bytes = nullptr;
  size_t size = 0;
  switch (kind) {
    case Value_Kind::UShort:
      bytes = Util_Put_UShort(mode, static_cast<uint16_t>(integer));
      size = 2;
      break;
    case Value_Kind::Short:
      bytes = Util_Put_Short(mode, static_cast<int16_t>(integer));
      size = 2;
      break;
    case Value_Kind::Long:
      // UL values above the signed range keep their bits.
      bytes = Util_Put_Long(mode, static_cast<int32_t>(static_cast<uint32_t>(integer)));
      size = 4;
      break;
    case Value_Kind::Float:
      bytes = Util_Put_Float(mode, Util_Saturate_Float(real));
      size = 4;
      break;
    case Value_Kind::Double:
      bytes = Util_Put_Double(mode, real);
      size = 8;
      break;
    default:
      return 0;
  }
  memcpy(out, bytes, size);
  return size;
}

int Set_Value(DICOM_Attribute* attribute, const unsigned char* bytes, size_t size)
{
  attribute->data = static_cast<unsigned char*>(malloc(size));
  if (attribute->data == nullptr) {
    Util_Alloc_Error(Main_Hwnd, __LINE__, Source_Name, "malloc", "tag->data", size, 1);
    return 0;
  }
  memcpy(attribute->data, bytes, size);
  attribute->length = static_cast<int32_t>(size);
  return 1;
}

// ---- attribute lines ---------------------------------------------------------------------------

bool Is_Blank(char c)
{
  return c == ' ' || c == '\t';
}

const char* Skip_Blanks(const char* text)
{
  while (Is_Blank(*text))
    ++text;
  return text;
}

// The next blank-separated token of *cursor (blanks inside double quotes belong to it); "" at
// the end of the text.
std::string Next_Token(const char** cursor)
{
  const char* start = Skip_Blanks(*cursor);
  const char* end = start;
  bool quoted = false;
  for (; *end != '\0' && (quoted || !Is_Blank(*end)); ++end)
    if (*end == '"')
      quoted = !quoted;
  *cursor = end;
  return std::string(start, static_cast<size_t>(end - start));
}

std::string Unquoted(std::string text)
{
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return text.substr(1, text.size() - 2);
  return text;
}

bool Starts_With(const std::string& text, const char* prefix)
{
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// Hexadecimal number of one to four digits at *cursor, followed by the byte `end`.
bool Read_Hex(const char** cursor, char end, uint16_t* value)
{
  const char* p = *cursor;
  uint32_t number = 0;
  int digits = 0;
  for (int digit; digits <= 4 && (digit = Util_Hex_Digit(*p)) >= 0; ++p, ++digits)
    number = number * 16 + static_cast<uint32_t>(digit);
  if (digits == 0 || digits > 4 || *p != end)
    return false;
  *value = static_cast<uint16_t>(number);
  *cursor = p + 1;
  return true;
}

// "(gggg,eeee)" at *cursor.
bool Read_Tag(const char** cursor, uint16_t* group, uint16_t* element)
{
  const char* p = *cursor;
  if (*p != '(')
    return false;
  ++p;
  if (!Read_Hex(&p, ',', group) || !Read_Hex(&p, ')', element))
    return false;
  *cursor = p;
  return true;
}

bool Is_Item_Start(const DICOM_Attribute& node)
{
  return node.group == 0xFFFE && node.element == 0xE000;
}
bool Is_Item_Stop(const DICOM_Attribute& node)
{
  return node.group == 0xFFFE && node.element == 0xE00D;
}
bool Is_Sequence_Stop(const DICOM_Attribute& node)
{
  return node.group == 0xFFFE && node.element == 0xE0DD;
}

// The item and delimiter nodes the parser writes the nesting with, built on the first parse.
// They point into the dictionary, so they are built again after a reset freed it.
struct Structure_Nodes {
  DICOM_Attribute item_start;
  DICOM_Attribute item_stop;
  DICOM_Attribute sequence_stop;
  bool built;
};
Structure_Nodes Structure_Cache{};

const Structure_Nodes& Structure()
{
  Structure_Nodes& made = Structure_Cache;
  if (made.built)
    return made;
  DICOM_Attribute* all[] = {&made.item_start, &made.item_stop, &made.sequence_stop};
  const uint16_t elements[] = {0xE000, 0xE00D, 0xE0DD};
  const uint16_t vrs[] = {VR_I_, VR_I_, VR_Ia};
  for (int i = 0; i < 3; ++i) {
    *all[i] = DICOM_Attribute{};
    all[i]->mode = 8;
    all[i]->flags = DICOM_FLAG_MODULE;
    all[i]->group = 0xFFFE;
    all[i]->element = elements[i];
    all[i]->VR_dict = vrs[i];
    all[i]->length = -1;
    DICOM_Attribute_Set_Entry(all[i], DICOM_Dictionary_Get(0xFFFE, elements[i]));
  }
  made.built = true;
  return made;
}

// The state of one parse: where the nesting stands and where nodes go.
struct Table_Parse {
  HWND ctx;
  const char* file;
  DICOM_Attribute** list;
  DICOM_Sequence_Root root;  // stays at depth 0: every node goes to the top level of list
  int depth;                 // c: current depth
  int items;                 // i: open items
  int sequences;             // s: open sequences
  bool failed;
};

void Insert(Table_Parse& parse, const DICOM_Attribute& node)
{
  if (DICOM_Attribute_Insert(parse.ctx, &parse.root, parse.list, &node, 0) == nullptr)
    parse.failed = true;
}

// Opens one level when the line is deeper, then closes what is open deeper than the line,
// innermost first: the innermost open level is a sequence while there are more open sequences
// than items, so that a sequence without items that ends an item is closed inside that item. A
// sequence-delimiter line closes one open sequence itself: that one is left for it. Every turn
// closes one level, so the loop always ends.
void Open_Close_Levels(Table_Parse& parse, int d, const DICOM_Attribute* line_node)
{
  const Structure_Nodes& structure = Structure();
  if (d > parse.depth) {
    ++parse.depth;
    if (line_node == nullptr || !Is_Item_Start(*line_node)) {
      Insert(parse, structure.item_start);
      ++parse.items;
    }
  }
  const int sequences_kept = d + (line_node != nullptr && Is_Sequence_Stop(*line_node) ? 1 : 0);
  while (parse.items > d || parse.sequences > sequences_kept) {
    if (parse.sequences > parse.items && parse.sequences > sequences_kept) {
      Insert(parse, structure.sequence_stop);
      --parse.sequences;
    } else if (parse.items > d) {
      Insert(parse, structure.item_stop);
      --parse.items;
    } else {
      Insert(parse, structure.sequence_stop);
      --parse.sequences;
    }
  }
  if (parse.depth > d)
    parse.depth = d;
}

// Merge prefixes "!=-+" (in this order, each optionally followed by blanks) and the depth marks.
const char* Read_Prefixes(const char* text, uint16_t* flags, int* depth)
{
  static const struct {
    char mark;
    uint16_t flag;
  } prefixes[] = {{'!', DICOM_FLAG_FORCED},
                  {'=', DICOM_FLAG_DEFAULT},
                  {'-', DICOM_FLAG_DELETE_MARK},
                  {'+', DICOM_FLAG_APPEND}};
  *flags = 0;
  for (const auto& prefix : prefixes)
    if (*text == prefix.mark) {
      *flags = static_cast<uint16_t>(*flags | prefix.flag);
      text = Skip_Blanks(text + 1);
    }
  *depth = 0;
  while (*text == '>') {
    ++*depth;
    text = Skip_Blanks(text + 1);
  }
  return text;
}

bool Is_Include(const char* text)
{
  return strlen(text) >= 7 && strncmp(text + 1, "nclude", 6) == 0;
}

void Read_Include(Table_Parse& parse, char* text, int number)
{
  for (char* p = text; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) == 0x91 || static_cast<unsigned char>(*p) == 0x92)
      *p = '"';
  char* name = Util_Strip_Quotes(Util_Trim(text));
  DICOM_Attribute* macro = DICOM_Module_Include_Get(parse.ctx, name, parse.file, number);
  if (macro == nullptr)
    return;
  Util_Message(parse.ctx, MSG_TRACE_2, "-> insert new macro(%08x) in list %08x",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(macro)),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(*parse.list)));
  for (const DICOM_Attribute* node = macro; node != nullptr && !parse.failed; node = node->next)
    Insert(parse, *node);
}

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void Syntax_Warning(Table_Parse& parse, int number, const char* detail, ...)
{
  Util_Message(parse.ctx, Msg_Level_Warning, Warning_Attribute_Line, parse.file, number);
  va_list args;
  va_start(args, detail);
  Util_Message_V(parse.ctx, Msg_Level_Warning, detail, args);
  va_end(args);
}

// The tokens after the tag: value, type, description and VR. A bad token ends the reading; what
// was read stays.
void Read_Tokens(Table_Parse& parse, const char* cursor, int number, DICOM_Attribute& node,
                 std::string* value, bool* has_value, std::string* description,
                 bool* has_description)
{
  for (std::string token = Next_Token(&cursor); !token.empty(); token = Next_Token(&cursor)) {
    if (token[0] == '"') {
      *value = Unquoted(token);
      *has_value = true;
    } else if (Starts_With(token, "type=")) {
      std::string code = token.substr(5);
      if (code.empty() || code.size() > 2) {
        Syntax_Warning(parse, number, "    \xF1\t\t\x02 Syntax error\"type=xx\" (=\x01%s\x02)",
                       token.c_str());
        return;
      }
      node.type = DICOM_Code(code[0], code.size() == 2 ? code[1] : ' ');
    } else if (Starts_With(token, "desc=")) {
      *description = Unquoted(token.substr(5));
      *has_description = true;
    } else if (Starts_With(token, "VR=")) {
      std::string vr = token.substr(3);
      if (vr.size() < 2 || !isalpha(static_cast<unsigned char>(vr[0])) ||
          !isalpha(static_cast<unsigned char>(vr[1])) || (vr.size() > 2 && vr[2] != '\\')) {
        Syntax_Warning(parse, number, "    \xF1\t\t\x02 Syntax error\"VR=xx\" (=\x01%s\x02)",
                       token.c_str());
        return;
      }
      node.VR_dict = DICOM_Code(vr[0], vr[1]);
    } else if (!Starts_With(token, "VN=")) {
      Syntax_Warning(parse, number, "    \xF1\t\t\x02 Syntax error (=\x01%s\x02)", token.c_str());
      return;
    }
  }
}

void Read_Attribute(Table_Parse& parse, const char* text, int number, uint16_t flags, int d,
                    int32_t position)
{
  DICOM_Attribute node{};
  const char* cursor = text;
  if (!Read_Tag(&cursor, &node.group, &node.element)) {
    Syntax_Warning(parse, number,
                   "    \xF1\t\t\x02 Syntax error: expecting \"\x01(xxxx,yyyy) ...\x02\" instead "
                   "of \"\x01%s\x02\"",
                   text);
    return;
  }
  node.mode = 8;
  node.flags = static_cast<uint16_t>(DICOM_FLAG_MODULE | flags);
  node.type = TYPE_3;
  node.table_pos = position;
  std::string value, description;
  bool has_value = false, has_description = false;
  Read_Tokens(parse, cursor, number, node, &value, &has_value, &description, &has_description);

  DICOM_Dictionary_Entry* entry = DICOM_Dictionary_Get(node.group, node.element);
  DICOM_Attribute_Set_Entry(&node, entry);
  if (node.VR_dict == 0 && entry != nullptr)
    node.VR_dict = entry->VR[0];
  if (has_value && !DICOM_Attribute_Value_From_Str(&node, value.c_str()))
    Syntax_Warning(parse, number, "    \xF1\t\t\x02 Problem with value (=\x01%s\x02)",
                   value.c_str());
  if (has_description) {
    node.description = strdup(description.c_str());
    if (node.description == nullptr) {
      Util_Strdup_Error(parse.ctx, __LINE__, Source_Name, "tag.description");
      free(node.data);
      parse.failed = true;
      return;
    }
  }
  Open_Close_Levels(parse, d, &node);
  if (node.VR_dict == VR_SQ || Is_Item_Start(node))
    node.length = -1;
  Insert(parse, node);
  free(node.data);
  free(node.description);

  if (node.VR_dict == VR_SQ)
    ++parse.sequences;
  else if (Is_Item_Start(node))
    ++parse.items;
  // A delimiter without an open level closes nothing: the counts never go below zero.
  else if (Is_Item_Stop(node) && parse.items > 0)
    --parse.items;
  else if (Is_Sequence_Stop(node) && parse.sequences > 0)
    --parse.sequences;
}

}  // namespace

FILE* DICOM_Table_Open(const char* folder, const char* file)
{
  if (folder == nullptr || file == nullptr)
    return nullptr;
  std::string path = std::string(folder) + file;
  if (path.size() >= MAX_PATH)
    return nullptr;
  errno = 0;
  FILE* stream = Open_Regular(path);
  if (stream != nullptr || errno != ENOENT)
    return stream;
  // Names come from list lines as written, while this system's file names tell case apart.
  std::string other = Find_Regardless_Of_Case(folder, file);
  return other.empty() ? nullptr : Open_Regular(std::string(folder) + other);
}

int DICOM_Table_Read_Line(HWND ctx, FILE* stream, const char* file, char* buffer, int line,
                          char** comment)
{
  int count = 0;
  char* after_comment = nullptr;
  if (comment != nullptr)
    *comment = nullptr;
  for (;;) {
    int c = getc(stream);
    if (c == EOF || c == '\f') {
      buffer[count] = '\0';
      if (c == EOF && ferror(stream)) {
        Util_Message(ctx, Msg_Level_Warning, Warning_File_Line, file, line);
        Util_Message(ctx, Msg_Level_Warning, "    \xF1\t\t\x02 %s", Util_Errno_Text(0));
      }
      return 0;
    }
    if (c == '\n') {
      buffer[count] = '\0';
      if (comment != nullptr)
        *comment = after_comment;
      return 1;
    }
    if (c == '\r')
      continue;
    if (count >= DICOM_TABLE_LINE_SIZE - 1) {
      buffer[count] = '\0';
      Util_Message(ctx, Msg_Level_Warning, Warning_File_Line, file, line);
      Util_Message(ctx, Msg_Level_Warning, "    \xF1\t\t\x02 Line too long (>2048)");
      return 0;
    }
    if (c == '\t')
      c = ' ';
    else if (c == 0x92)
      c = '\'';
    if (c == ';' && after_comment == nullptr) {
      // The text ends here; the comment follows its NUL.
      buffer[count++] = '\0';
      after_comment = buffer + count;
      continue;
    }
    if (c != 0 && (c < 0x20 || c > 0x7E)) {
      Util_Message(ctx, Msg_Level_Warning, Warning_File_Line, file, line);
      Util_Message(ctx, Msg_Level_Warning, "    \xF1\t\t\x02 Bad charact.\x01 0x%x\x02 (pos:%d)",
                   static_cast<unsigned>(c), count);
    }
    buffer[count++] = static_cast<char>(c);
  }
}

int DICOM_Table_Read_Attributes(HWND ctx, FILE* stream, const char* file, DICOM_Attribute** list)
{
  Table_Parse parse{ctx, file, list, {}, 0, 0, 0, false};
  DICOM_Attribute_Sequence_Reset(ctx, &parse.root);
  std::vector<char> buffer(DICOM_TABLE_LINE_SIZE);
  for (int number = 1;; ++number) {
    long start = ftell(stream);
    if (!DICOM_Table_Read_Line(ctx, stream, file, buffer.data(), number, nullptr))
      break;
    Util_Message(ctx, MSG_TRACE_4, "%s[%d] -> %s", file, number, buffer.data());
    char* text = Util_Trim(buffer.data());
    if (text[0] == '\0')
      continue;
    uint16_t flags = 0;
    int d = 0;
    char* rest = const_cast<char*>(Read_Prefixes(text, &flags, &d));
    if (Is_Include(rest)) {
      Open_Close_Levels(parse, d, nullptr);
      Read_Include(parse, rest + 7, number);
    } else {
      Read_Attribute(parse, rest, number, flags, d, static_cast<int32_t>(start));
    }
    if (parse.failed)
      return 0;
  }
  Open_Close_Levels(parse, 0, nullptr);
  return parse.failed ? 0 : 1;
}

DICOM_Attribute* DICOM_Module_Include_Get(HWND ctx, const char* name, const char* file, int line)
{
  Util_Message(ctx, MSG_TRACE_2, "DICOM_Module_Include_Get(%s)", name);
  std::string macro = name;
  for (char& c : macro)
    if (c == ' ')
      c = '_';
  Mutex_Access_Start();
  for (int i = 0; i < Macros.Include_Nb; ++i) {
    if (strcmp(Macros.Include_Name[i], macro.c_str()) != 0)
      continue;
    if (Macros.busy[i]) {
      // Its own file, or one it includes, names it again: reading on would never end.
      Util_Message(ctx, Msg_Level_Warning, Warning_Attribute_Line, file, line);
      Util_Message(ctx, Msg_Level_Warning, "    \xF1\t\t\x02 Include loop on:\x01\"%s\"\x02",
                   macro.c_str());
      Mutex_Access_Stop();
      return nullptr;
    }
    Util_Message(ctx, MSG_TRACE_2, "-> macro already in memory");
    Mutex_Access_Stop();
    return Macros.Include_List[i];
  }
  std::string file_name = "DICOM_Include_" + macro + ".txt";
  FILE* stream = DICOM_Table_Open(DICOM_Module_Dir_Set(ctx, nullptr), file_name.c_str());
  if (stream == nullptr) {
    Util_Message(ctx, Msg_Level_Warning, Warning_Attribute_Line, file, line);
    Util_Message(ctx, Msg_Level_Warning,
                 "    \xF1\t\t\x02 Unable to open included file:\x01\"%s\"\x02",
                 file_name.c_str());
    Mutex_Access_Stop();
    return nullptr;
  }
  if (Macros.Include_Nb >= DICOM_TABLE_MAX_INCLUDE - 1) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "To many include in DICOM tables! (max=\x01%d\x02)",
                 DICOM_TABLE_MAX_INCLUDE);
    fclose(stream);
    Mutex_Access_Stop();
    return nullptr;
  }
  int n = Macros.Include_Nb;
  Macros.Include_Name[n] = strdup(macro.c_str());
  if (Macros.Include_Name[n] == nullptr) {
    Util_Strdup_Error(ctx, __LINE__, Source_Name, "Include_Name[Include_Nb]");
    fclose(stream);
    Mutex_Access_Stop();
    return nullptr;
  }
  Macros.Include_List[n] = nullptr;
  Macros.busy[n] = true;
  ++Macros.Include_Nb;
  DICOM_Table_Read_Attributes(ctx, stream, file_name.c_str(), &Macros.Include_List[n]);
  Macros.busy[n] = false;
  fclose(stream);
  Mutex_Access_Stop();
  return Macros.Include_List[n];
}

void DICOM_Module_Include_Clear(HWND ctx)
{
  DICOM_Sequence_Root root;
  for (int i = 0; i < Macros.Include_Nb; ++i) {
    free(Macros.Include_Name[i]);
    Macros.Include_Name[i] = nullptr;
    DICOM_Attribute_Sequence_Reset(ctx, &root);
    DICOM_Attribute_Delete(ctx, &root, &Macros.Include_List[i], 0xFFFF, 0xFFFF);
    Macros.Include_List[i] = nullptr;
    Macros.busy[i] = false;
  }
  Macros.Include_Nb = 0;
}

int DICOM_Attribute_Value_From_Str(DICOM_Attribute* attribute, const char* text)
{
  if (attribute == nullptr)
    return 0;
  DICOM_Attribute_Free_Value(attribute);
  attribute->length = 0;
  if (text == nullptr || text[0] == '\0')
    return 1;
  Value_Kind kind = Kind_Of(attribute->VR_dict);
  if (kind == Value_Kind::None)
    return 0;
  if (kind == Value_Kind::Text || kind == Value_Kind::Uid) {
    std::string value = text;
    if (value.size() % 2 != 0)
      value += kind == Value_Kind::Uid ? '\0' : ' ';
    return Set_Value(attribute, reinterpret_cast<const unsigned char*>(value.data()),
                     value.size());
  }
  // Every number may be separated by '\', blanks, tabs or line feeds; values beyond 1,024
  // bytes are dropped.
  unsigned char values[1024];
  size_t size = 0;
  std::string numbers = text;
  const char* separators = "\\ \t\n";
  for (char* saved = nullptr, *number = strtok_r(&numbers[0], separators, &saved);
       number != nullptr; number = strtok_r(nullptr, separators, &saved)) {
    unsigned char one[8];
    size_t width = Put_Number(kind, attribute->mode, number, one);
    if (size + width > sizeof values)
      break;
    memcpy(values + size, one, width);
    size += width;
  }
  if (size == 0)
    return 1;
  return Set_Value(attribute, values, size);
}

void DICOM_Table_Structure_Reset(void)
{
  Structure_Cache = Structure_Nodes{};
}
