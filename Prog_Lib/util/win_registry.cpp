#include "win_registry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "utility_message.h"
#include "win_system.h"

char* Inst_Path = nullptr;

namespace {

// A chain of keys opened one level at a time under HKEY_LOCAL_MACHINE; each parent is closed
// as soon as its child is open, and the last key when the chain goes.
class Key_Chain {
 public:
  // Reports a failed open (closing false) or close of the key named key_name.
  typedef void (*Report)(bool closing, const char* key_name, LONG code, int line);

  explicit Key_Chain(Report report) : report_(report) {}
  ~Key_Chain() { Close(__LINE__); }

  bool Open(const char* name, int line)
  {
    HKEY child = nullptr;
    LONG code = RegOpenKeyExA(key_, name, 0, KEY_READ, &child);
    if (code != ERROR_SUCCESS) {
      report_(false, name, code, line);
      return false;
    }
    Close(line);
    key_ = child;
    name_ = name;
    return true;
  }

  HKEY Key() const { return key_; }

 private:
  void Close(int line)
  {
    if (key_ == HKEY_LOCAL_MACHINE)
      return;
    LONG code = RegCloseKey(key_);
    if (code != ERROR_SUCCESS)
      report_(true, name_.c_str(), code, line);
    key_ = HKEY_LOCAL_MACHINE;
  }

  Report report_;
  HKEY key_ = HKEY_LOCAL_MACHINE;
  std::string name_;
};

// Arguments of the running Registry_Get_Path call, for its failure trace.
const char* Path_Program = "";

void Report_Path_Key(bool closing, const char* key_name, LONG code, int line)
{
  // The caller's buffer is not filled yet when a key fails, so it is printed empty.
  Util_Message(Main_Hwnd, MSG_TRACE, "Failed in Registry_Get_Path(%s,%s)", Path_Program, "");
  Util_Message(Main_Hwnd, MSG_TRACE, "File:%s Line:%d", Util_Source_Name(__FILE__), line);
  if (closing)
    Util_Message(Main_Hwnd, MSG_TRACE, "Unable to close key: %s", key_name);
  else
    Util_Message(Main_Hwnd, MSG_TRACE, "Unable to access key: %s", key_name);
  Util_Message(Main_Hwnd, MSG_TRACE, "%s", Util_Win_Error_Text(static_cast<DWORD>(code)));
}

// Reads a text value into out (size bytes), always terminated; false when it is missing.
bool Read_Text_Value(HKEY key, const char* name, char* out, DWORD size)
{
  DWORD type = REG_NONE;
  DWORD length = size;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &length) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  out[length < size ? length : size - 1] = '\0';
  return true;
}

// The folder of a full file name, without its final separator; false without any separator.
bool Cut_At_Last_Separator(char* path)
{
  char* last = nullptr;
  for (char* p = path; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/')
      last = p;
  if (last == nullptr)
    return false;
  *last = '\0';
  return true;
}

int Path_Not_Found()
{
  Util_Message(Main_Hwnd, MSG_WARNING,
               STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
                                          " Failed to get in Registry information");
  Util_Message(Main_Hwnd, MSG_WARNING, "The application ma have been installed incorectly...");
  return 0;
}

// Arguments of the running Registry_Get_Value_Int call, for its failure lines.
const char* Int_Key = "";
const char* Int_Value = "";

void Report_Int_Failure(const char* label, const char* name, LONG code, int line)
{
  Util_Message(Main_Hwnd, MSG_TRACE, "Failed in Registry_Get_Value_Int(%s,%s)", Int_Key,
               Int_Value);
  Util_Message(Main_Hwnd, MSG_TRACE, "File:%s Line:%d", Util_Source_Name(__FILE__), line);
  Util_Message(Main_Hwnd, MSG_WARNING,
               STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK " Problem with registry!");
  Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON "\t%s" STYLE_BLACK " %s", label, name);
  Util_Message(Main_Hwnd, MSG_WARNING, STYLE_EMPH_ON "\t %s",
               Util_Win_Error_Text(static_cast<DWORD>(code)));
}

void Report_Int_Key(bool closing, const char* key_name, LONG code, int line)
{
  if (closing) {
    Util_Message(Main_Hwnd, MSG_TRACE, "Unable to close key: %s", key_name);
    return;
  }
  Report_Int_Failure(" Unable to access key:", key_name, code, line);
}

}  // namespace

int Registry_Get_Path(const char* program, char* out)
{
  std::string name = program != nullptr ? program : "";
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".exe") != 0)
    name += ".exe";
  Path_Program = program != nullptr ? program : "";

  char path[REGISTRY_PATH_SIZE];
  {
    Key_Chain chain(Report_Path_Key);
    static const char* const Keys[] = {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion",
                                       "App Paths"};
    for (const char* key : Keys)
      if (!chain.Open(key, __LINE__))
        return 0;
    if (!chain.Open(name.c_str(), __LINE__))
      return 0;
    // Room is kept for the separator appended below.
    if (!Read_Text_Value(chain.Key(), "Path", path, sizeof path - 1) &&
        !(Read_Text_Value(chain.Key(), nullptr, path, sizeof path - 1) &&
          Cut_At_Last_Separator(path)))
      return Path_Not_Found();
  }
  size_t length = strlen(path);
  memcpy(out, path, length);
  out[length] = '/';
  out[length + 1] = '\0';
  Util_Message(Main_Hwnd, MSG_TRACE,
               "Registry_Get_Path(): Installation Path from registry = \"%s\"", out);
  return 1;
}

int Registry_Get_Value_Int(const char* key, const char* value, int* out)
{
  Int_Key = key != nullptr ? key : "";
  Int_Value = value != nullptr ? value : "";
  Key_Chain chain(Report_Int_Key);
  if (!chain.Open("SOFTWARE", __LINE__) || !chain.Open("Brindlecor", __LINE__) ||
      !chain.Open(Int_Key, __LINE__))
    return 0;
  BYTE bytes[4] = {0, 0, 0, 0};
  DWORD size = sizeof bytes;
  DWORD type = REG_NONE;
  LONG code = RegQueryValueExA(chain.Key(), value, nullptr, &type, bytes, &size);
  if (code != ERROR_SUCCESS) {
    Report_Int_Failure(" Unable to read key value:", Int_Value, code, __LINE__);
    return 0;
  }
  uint32_t number = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                    static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  *out = static_cast<int>(number);
  return 1;
}
