#include <cctype>
#include <cstring>

#include "utility_string.h"

namespace {

bool Is_Separator(char c) { return c == '/' || c == '\\'; }
bool Is_Blank(char c) { return c == ' ' || c == '\t'; }

// Copies count bytes of from into out (if given) as a text, cut to fit UTIL_PATH_SIZE.
void Copy_Part(char* out, const char* from, size_t count)
{
  if (!out) return;
  if (count > UTIL_PATH_SIZE - 1) count = UTIL_PATH_SIZE - 1;
  std::memcpy(out, from, count);
  out[count] = '\0';
}

// Appends count bytes of from to the text out, cut to fit UTIL_PATH_SIZE.
void Append_Part(char* out, const char* from, size_t count)
{
  size_t used = std::strlen(out);
  if (count > UTIL_PATH_SIZE - 1 - used) count = UTIL_PATH_SIZE - 1 - used;
  std::memcpy(out + used, from, count);
  out[used + count] = '\0';
}

// The position of the slash of the container marker ":/" (colon at index 6 or later), or
// length when there is none: a member path inside a tar file and the like.
size_t Container_Slash(const char* path, size_t length)
{
  for (size_t colon = 6; colon + 1 < length; ++colon) {
    const void* found = std::memchr(path + colon, ':', length - 1 - colon);
    if (!found) break;
    colon = static_cast<size_t>(static_cast<const char*>(found) - path);
    if (path[colon + 1] == '/') return colon + 1;
  }
  return length;
}

// An extension (dot included) of more than 5 characters or with a digit after the dot belongs
// to the name: "scan.001", "scan.dicom".
bool Is_Extension(const char* dot, size_t count)
{
  return count <= 5 && !(count > 1 && std::isdigit(static_cast<unsigned char>(dot[1])));
}

// Changes the case of the characters outside double quotes: a character is changed while the
// number of quotes seen so far is even.
char* Change_Case_Outside_Quotes(char* text, int (*change)(int))
{
  if (!text) return nullptr;
  unsigned quotes = 0;
  for (char* c = text; *c; ++c) {
    if (*c == '"')
      ++quotes;
    else if (quotes % 2 == 0)
      *c = static_cast<char>(change(static_cast<unsigned char>(*c)));
  }
  return text;
}

}  // namespace

void Util_Split_Path(const char* path, char* folder, char* name, char* extension)
{
  Copy_Part(folder, "", 0);
  Copy_Part(name, "", 0);
  Copy_Part(extension, "", 0);
  if (!path) return;

  size_t length = std::strlen(path);
  // The version suffix of CD-ROM file names.
  if (length >= 2 && path[length - 2] == ';' && path[length - 1] == '1') length -= 2;

  // The name starts after the last separator (the container marker's slash is none), and its
  // extension at the last dot after that: both are looked for from the end, as the browser splits
  // the path of every file of a folder.
  size_t marker = Container_Slash(path, length);
  size_t name_start = length;
  while (name_start > 0 && !(Is_Separator(path[name_start - 1]) && name_start - 1 != marker))
    --name_start;
  size_t dot = length;
  for (size_t i = length; i > name_start; --i)
    if (path[i - 1] == '.') {
      dot = i - 1;
      break;
    }

  if (folder) {
    Copy_Part(folder, path, name_start);
    for (char* c = folder; *c; ++c)
      if (*c == '\\') *c = '/';
  }
  Copy_Part(name, path + name_start, dot - name_start);
  size_t extension_count = length - dot;
  if (extension_count == 0) return;
  if (Is_Extension(path + dot, extension_count))
    Copy_Part(extension, path + dot, extension_count);
  else if (name)
    Append_Part(name, path + dot, extension_count);
}

char* Util_Trim(char* text)
{
  if (!text) return nullptr;
  size_t start = 0;
  while (Is_Blank(text[start])) ++start;
  size_t end = std::strlen(text);
  while (end > start && Is_Blank(text[end - 1])) --end;
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
  return text;
}

char* Util_Strip_Quotes(char* text)
{
  if (!text || text[0] != '"') return text;
  size_t length = std::strlen(text);
  if (length >= 1024) return text;
  // A lone quote is both the leading and the closing one: it goes once, leaving an empty text.
  if (length >= 2 && text[length - 1] == '"') text[--length] = '\0';
  std::memmove(text, text + 1, length);  // the rest and its NUL
  return text;
}

char* Util_Strip_Brackets(char* text)
{
  if (!text) return nullptr;
  size_t end = std::strlen(text);
  if (end >= 4096) return text;
  while (end > 1 && (Is_Blank(text[end - 1]) || text[end - 1] == '\n')) --end;
  if (end > 0 && (text[end - 1] == ')' || text[end - 1] == '>')) --end;
  size_t start = 0;
  while (start < end && Is_Blank(text[start])) ++start;
  if (start < end && (text[start] == '(' || text[start] == '<')) ++start;
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
  return text;
}

char* Util_Lower_Case(char* text) { return Change_Case_Outside_Quotes(text, std::tolower); }

char* Util_Upper_Case(char* text) { return Change_Case_Outside_Quotes(text, std::toupper); }

int Util_Hex_Digit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
