/*
 * Serves read-only registry calls from a text file of "KEY\VALUE = data" lines. An open key is
 * just a heap object holding its path; no values are cached, so opening and querying each read and
 * parse the whole file again and see later edits. Names compare without regard to case, and a
 * value's type is worked out from how its data is written. Each key opened must be closed once
 * with RegCloseKey.
 */
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win_system.h"

// A key opened by RegOpenKeyExA: its path below HKEY_LOCAL_MACHINE.
struct Win_Registry_Key {
  std::string path;
};

namespace {

// A registry file is a short settings file: anything larger is not one.
const off_t Registry_File_Max = 1 << 20;
const LONG ERROR_REGISTRY_CORRUPT_CODE = 1015;

struct Registry_Value {
  std::string key;   // "SOFTWARE\Brindlecor\Quarzo_5"
  std::string name;  // "" for the default value
  std::string data;
};

std::string Registry_File_Path()
{
  const char* forced = getenv("BRINDLECOR_REGISTRY");
  // An empty setting counts as unset and falls through to the home folder.
  if (forced != nullptr && *forced != '\0')
    return forced;
  const char* home = getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const struct passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr)
    return "";
  return std::string(home) + "/.config/brindlecor/registry";
}

std::string Trimmed(const std::string& text)
{
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool Same_Name(const std::string& a, const std::string& b)
{
  // The sizes are compared first, because strncasecmp over a's length alone would also accept a
  // longer b that starts with a.
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Splits one "KEY\PATH\VALUE = data" line; false for comments, blank and malformed lines.
bool Parse_Line(const std::string& line, Registry_Value* value)
{
  std::string text = Trimmed(line);
  if (text.empty() || text[0] == '#' || text[0] == ';')
    return false;
  // The first "=" splits the line, so data may contain further ones but a key or value name
  // cannot.
  size_t equal = text.find('=');
  if (equal == std::string::npos)
    return false;
  std::string full = Trimmed(text.substr(0, equal));
  static const char Root[] = "HKEY_LOCAL_MACHINE\\";
  // The root is optional in the file and is dropped here, so stored keys match the paths that
  // Parent_Path builds.
  if (full.size() >= sizeof Root - 1 && strncasecmp(full.c_str(), Root, sizeof Root - 1) == 0)
    full.erase(0, sizeof Root - 1);
  // The last part is the value's name: "SOFTWARE\Brindlecor\Lang = 3" gives the key
  // "SOFTWARE\Brindlecor", the name "Lang" and the data "3". A name with no key before it is
  // rejected.
  size_t last = full.rfind('\\');
  if (last == std::string::npos || last == 0)
    return false;
  value->key = full.substr(0, last);
  value->name = full.substr(last + 1);
  if (value->name == "@")
    value->name.clear();
  value->data = Trimmed(text.substr(equal + 1));
  return true;
}

// Reads every value of the registry file. ERROR_FILE_NOT_FOUND when there is none.
LONG Load_Registry(std::vector<Registry_Value>* values)
{
  std::string path = Registry_File_Path();
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0)
    return ERROR_FILE_NOT_FOUND;
  // Checked before the open, as opening a FIFO for reading would block until a writer came.
  if (!S_ISREG(info.st_mode) || info.st_size > Registry_File_Max)
    return ERROR_REGISTRY_CORRUPT_CODE;
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr)
    return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  std::string line;
  int c;
  while ((c = fgetc(file)) != EOF) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    Registry_Value value;
    if (Parse_Line(line, &value))
      values->push_back(value);
    line.clear();
  }
  // The last line may lack a newline and is still held in line here. An empty rest is rejected by
  // Parse_Line.
  Registry_Value value;
  if (Parse_Line(line, &value))
    values->push_back(value);
  fclose(file);
  return ERROR_SUCCESS;
}

bool Is_Key_Or_Parent(const std::string& path, const std::string& key)
{
  if (path.size() > key.size() || strncasecmp(path.c_str(), key.c_str(), path.size()) != 0)
    return false;
  // The match must end at a whole component: "SOFTWARE\Brind" is no parent of
  // "SOFTWARE\Brindlecor".
  return path.size() == key.size() || key[path.size()] == '\\';
}

bool Parent_Path(HKEY parent, std::string* path)
{
  if (parent == HKEY_LOCAL_MACHINE) {
    path->clear();
    return true;
  }
  // The other predefined roots are not kept in the registry file.
  uintptr_t value = reinterpret_cast<uintptr_t>(parent);
  // Predefined roots are numbers in this range, not pointers, so they must be turned away before
  // the dereference below.
  if (parent == nullptr || (value >= 0x80000000u && value <= 0x800000FFu))
    return false;
  *path = parent->path;
  return true;
}

// A decimal number, or "dword:" and up to eight hexadecimal digits.
bool Parse_Dword(const std::string& data, uint32_t* out)
{
  const char* text = data.c_str();
  int base = 10;
  if (strncasecmp(text, "dword:", 6) == 0) {
    text += 6;
    base = 16;
  }
  // Empty data is no number and is handed out as an empty string.
  if (*text == '\0' || (base == 16 && strlen(text) > 8))
    return false;
  char* end = nullptr;
  errno = 0;
  long long value = strtoll(text, &end, base);
  // The whole text must be a number, so "5 MB" stays a string. Negative values down to INT32_MIN
  // wrap to 32 bits: "-1" becomes 0xFFFFFFFF.
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > UINT32_MAX)
    return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

LONG Copy_Out(const BYTE* bytes, DWORD size, BYTE* data, DWORD* data_size)
{
  // With neither buffer nor size, the caller only asks whether the value exists or what type it
  // has.
  if (data_size == nullptr)
    return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  // The room is saved first because *data_size is then overwritten with the size needed, which the
  // caller gets even when the buffer is missing or too small.
  DWORD room = *data_size;
  *data_size = size;
  if (data == nullptr)
    return ERROR_SUCCESS;
  if (room < size)
    return ERROR_MORE_DATA;
  memcpy(data, bytes, size);
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExA(HKEY parent, LPCSTR sub_key, DWORD, DWORD, HKEY* result)
{
  if (result == nullptr)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string path;
  if (!Parent_Path(parent, &path))
    return ERROR_INVALID_HANDLE;
  if (sub_key != nullptr && *sub_key != '\0')
    path = path.empty() ? std::string(sub_key) : path + "\\" + sub_key;
  std::vector<Registry_Value> values;
  LONG status = Load_Registry(&values);
  if (status != ERROR_SUCCESS)
    return status;
  // A key has no line of its own in the file: it exists when some value lies in it or below it.
  // The empty path, the root itself, is found as soon as the file has any value.
  for (const Registry_Value& value : values)
    if (path.empty() || Is_Key_Or_Parent(path, value.key)) {
      *result = new Win_Registry_Key{path};
      return ERROR_SUCCESS;
    }
  return ERROR_FILE_NOT_FOUND;
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD*, DWORD* type, BYTE* data,
                      DWORD* data_size)
{
  std::string path;
  if (!Parent_Path(key, &path))
    return ERROR_INVALID_HANDLE;
  std::string name = value_name != nullptr ? value_name : "";
  std::vector<Registry_Value> values;
  LONG status = Load_Registry(&values);
  if (status != ERROR_SUCCESS)
    return status;
  // The first matching line wins when a value is listed twice.
  for (const Registry_Value& value : values) {
    if (!Same_Name(value.key, path) || !Same_Name(value.name, name))
      continue;
    uint32_t number = 0;
    if (Parse_Dword(value.data, &number)) {
      if (type != nullptr)
        *type = REG_DWORD;
      // Lowest byte first, whatever the machine's own order: 258 becomes 2, 1, 0, 0.
      const BYTE bytes[4] = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                             static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
      return Copy_Out(bytes, 4, data, data_size);
    }
    if (type != nullptr)
      *type = REG_SZ;
    // The size includes the final zero, so "abc" takes 4 bytes.
    return Copy_Out(reinterpret_cast<const BYTE*>(value.data.c_str()),
                    static_cast<DWORD>(value.data.size() + 1), data, data_size);
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG RegCloseKey(HKEY key)
{
  std::string path;
  if (!Parent_Path(key, &path))
    return ERROR_INVALID_HANDLE;
  // The predefined root was never allocated, so closing it frees nothing. Any other handle is
  // invalid afterwards.
  if (key != HKEY_LOCAL_MACHINE)
    delete key;
  return ERROR_SUCCESS;
}
