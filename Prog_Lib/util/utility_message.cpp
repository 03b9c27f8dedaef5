#include "utility_message.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility_string.h"
#include "win_system.h"

Util_Message_Hook_Fct Util_Message_Hook = nullptr;
int8_t TRACE_MODE = 0;
uint8_t AUDIT_MODE = 0;
char Scratch_Dir[MAX_PATH] = "/tmp/";
char Trace_File_Name[MAX_PATH] = "trace.dat";
char Audit_Dir[MAX_PATH] = "/tmp/";
char Audit_File_Name[MAX_PATH] = "audit.dat";
char Error_Log_Name[MAX_PATH] = "Brindlecor.err";
int32_t Log_Max_Size = 0;
HWND Main_Hwnd = nullptr;
Prog_Info_Record Prog_Info = {"No Name", "Demo", "", ""};

int32_t Msg_Level_Error = 2;
int32_t Msg_Level_Warning = 0;
int32_t Msg_Level_Retired = 0;

namespace {

// The scratch folder named by $BRINDLECOR_SCRATCH, ending in "/"; false when unset or too long.
bool Scratch_Dir_Forced(char* out, size_t size)
{
  const char* forced = getenv("BRINDLECOR_SCRATCH");
  if (forced == nullptr || *forced == '\0')
    return false;
  const char* slash = forced[strlen(forced) - 1] == '/' ? "" : "/";
  int n = snprintf(out, size, "%s%s", forced, slash);
  return n > 0 && static_cast<size_t>(n) < size;
}

// A folder of this user only (a symbolic link, or a folder of another user, is not).
bool Is_Own_Folder(const char* path)
{
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
    return false;
  if ((info.st_mode & 077) != 0)
    chmod(path, 0700);
  return true;
}

// ${TMPDIR:-/tmp}/brindlecor-<uid>/, made private to the user. The name can be foreseen by
// others on a shared /tmp: when it is taken by anything but the user's own folder, a new
// folder of a unique name serves instead.
void Scratch_Dir_Default(char* out, size_t size)
{
  const char* tmp = getenv("TMPDIR");
  if (tmp == nullptr || *tmp == '\0' || strlen(tmp) > size / 2)
    tmp = "/tmp";
  std::string folder = tmp;
  if (folder.back() != '/')
    folder += '/';
  folder += "brindlecor-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);  // a failure shows when a log file needs the folder
  if (!Is_Own_Folder(folder.c_str())) {
    std::string unique = folder + "-XXXXXX";
    if (mkdtemp(&unique[0]) != nullptr)
      folder = unique;
  }
  snprintf(out, size, "%s/", folder.c_str());
}

// Sets Scratch_Dir and Audit_Dir from the environment: the one place where the scratch folder
// is chosen.
void Scratch_Dir_Init()
{
  if (Scratch_Dir_Forced(Scratch_Dir, sizeof Scratch_Dir))
    mkdir(Scratch_Dir, 0700);
  else
    Scratch_Dir_Default(Scratch_Dir, sizeof Scratch_Dir);
  snprintf(Audit_Dir, sizeof Audit_Dir, "%s", Scratch_Dir);
}

// Readers use Scratch_Dir for temporary files before any message is sent: choose it at start.
const struct Scratch_Dir_At_Start {
  Scratch_Dir_At_Start()
  {
    int saved = errno;
    Scratch_Dir_Init();
    errno = saved;
  }
} Scratch_Dir_Chosen;

FILE* Open_Append(const char* folder, const char* name)
{
  char path[MAX_PATH];
  if (!Util_Join_Path(path, sizeof path, folder, name))
    return nullptr;
  return fopen(path, "a");
}

// The audit file: Audit_File_Name, in Audit_Dir when the name has no folder part.
FILE* Open_Audit_File()
{
  char folder[UTIL_PATH_SIZE];
  char name[UTIL_PATH_SIZE];
  char extension[UTIL_PATH_SIZE];
  Util_Split_Path(Audit_File_Name, folder, name, extension);
  char file[MAX_PATH];
  if (!Util_Join_Path(file, sizeof file, name, extension))
    return nullptr;
  return Open_Append(folder[0] != '\0' ? folder : Audit_Dir, file);
}

int Message_Box_Level(HWND owner, int level, const char* caption, const char* text)
{
  UINT icon = 0;
  switch (level) {
    case MSG_BOX_INFORMATION: icon = MB_ICONINFORMATION; break;
    case MSG_BOX_EXCLAMATION: icon = MB_ICONEXCLAMATION; break;
    case MSG_BOX_ERROR: icon = MB_ICONHAND; break;
    default: return 1;
  }
  MessageBoxA(owner, text, caption, MB_OK | icon);
  return 1;
}

// One line to the console and, when it is open, the trace file: the console line ends in a
// blank before the line feed, the file line does not.
void Write_Line(FILE* trace, const char* prefix, const char* indent, const char* text,
                bool to_console)
{
  if (to_console)
    printf("%s%s%s \n", prefix, indent, text);
  if (trace != nullptr)
    fprintf(trace, "%s%s%s\n", prefix, indent, text);
}

// The output of a message while no hook is installed.
int Message_Without_Hook(HWND owner, int level, char* text)
{
  FILE* trace = TRACE_MODE != 0 ? Open_Append(Scratch_Dir, Trace_File_Name) : nullptr;
  FILE* audit = AUDIT_MODE != 0 ? Open_Audit_File() : nullptr;

  Util_Message_Clean(text);
  int result = 1;
  switch (level) {
    case MSG_ERROR:
      MessageBoxA(owner, text, nullptr, MB_OK | MB_ICONHAND);
      Write_Line(trace, "ERROR:   ", "", text, false);
      break;
    case MSG_WARNING:
      Write_Line(trace, "WARNING: ", "", text, true);
      break;
    case MSG_QUESTION:
      result = MessageBoxA(owner, text, "Dravik", MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
      break;
    case MSG_REPORT:
    case MSG_THREAD:
      Write_Line(trace, "REPORT:  ", "", text, true);
      break;
    case MSG_AUDIT:
      Write_Line(trace, "AUDIT:   ", "", text, true);
      if (audit != nullptr)
        fprintf(audit, "%s\n", text);
      break;
    case MSG_ERRLOG:
      Write_Line(trace, "ERROR LOG:   ", Util_Trace_Indent(level), text, true);
      Write_Line(trace, "REPORT:  ", "", text, true);
      break;
    default:
      if (level >= MSG_TRACE && level <= MSG_TRACE_8)
        Write_Line(trace, "TRACE:   ", Util_Trace_Indent(level), text, true);
      break;
  }
  fflush(stdout);
  if (trace != nullptr)
    fclose(trace);
  if (audit != nullptr)
    fclose(audit);
  return result;
}

int Message_Formatted(HWND owner, int level, const char* format, va_list args)
{
  // Message_Level is an 8-bit value: a level variable holding more keeps its low byte.
  int code = level & 0xFF;
  if (code == 0)
    return 1;
  char text[MESSAGE_TEXT_SIZE];
  if ((code & 0x80) != 0) {
    // Boxed levels: the caption comes first, then the format.
    const char* caption = format;
    const char* box_format = va_arg(args, const char*);
    vsnprintf(text, sizeof text, box_format != nullptr ? box_format : "", args);
    return Message_Box_Level(owner, code, caption, text);
  }
  // The filter runs before any formatting, so that callers may trace freely.
  if (code >= MSG_TRACE && TRACE_MODE < code - 10)
    return 1;
  vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
  if (Util_Message_Hook != nullptr)
    return Util_Message_Hook(owner, level, text);
  return Message_Without_Hook(owner, code, text);
}

}  // namespace

const char* Util_Trace_Indent(int level)
{
  static const char Blanks[] = "                                ";  // 4 blanks x 8 depths
  if (level < MSG_TRACE_1 || level > MSG_TRACE_8)
    return "";
  return Blanks + (32 - 4 * (level - MSG_TRACE));
}

char* Util_Message_Clean_Copy(char* out, size_t size, const char* text)
{
  size_t used = 0;
  for (const char* in = text; in != nullptr && *in != '\0' && used + 1 < size; ++in) {
    unsigned char c = static_cast<unsigned char>(*in);
    if ((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n')
      out[used++] = static_cast<char>(c);
  }
  out[used] = '\0';
  return out;
}

char* Util_Message_Clean(char* text)
{
  // Cleaning only drops bytes, so the copy may run over its own source.
  return Util_Message_Clean_Copy(text, strlen(text) + 1, text);
}

int Util_Join_Path(char* out, size_t size, const char* folder, const char* name)
{
  int n = snprintf(out, size, "%s%s", folder, name);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

int Util_Message_V(HWND owner, int level, const char* format, va_list args)
{
  // Callers print Util_Errno_Text(0) in the message after a failure: the log files opened
  // here must not change it.
  int saved = errno;
  int result = Message_Formatted(owner, level, format, args);
  errno = saved;
  return result;
}

int Util_Message(HWND owner, int level, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int result = Util_Message_V(owner, level, format, args);
  va_end(args);
  return result;
}

const char* Util_Errno_Text(int error_number)
{
  return strerror(error_number != 0 ? error_number : errno);
}

const char* Util_Source_Name(const char* source)
{
  if (source == nullptr)
    return "";
  const char* base = source;
  for (const char* p = source; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\')
      base = p + 1;
  return base;
}

namespace {
int Clamp_Int(size_t value)
{
  return value > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}
}  // namespace

void Util_Alloc_Error(HWND owner, int line, const char* source, const char* kind, const char* var,
                      size_t count, size_t size)
{
  Util_Message(owner, MSG_ERROR, "line %-4d of %s", line, Util_Source_Name(source));
  Util_Message(owner, MSG_ERROR, "memory error in %s (var=%s, dim=%dx%d)", kind, var,
               Clamp_Int(count), Clamp_Int(size));
}

void Util_Strdup_Error(HWND owner, int line, const char* source, const char* var)
{
  Util_Message(owner, MSG_ERROR, "line %-4d of %s", line, Util_Source_Name(source));
  Util_Message(owner, MSG_ERROR, "memory error in strdup (var=%s)", var);
}

void Util_New_Error(HWND owner, int line, const char* source)
{
  Util_Message(owner, MSG_ERROR, "line %-4d of %s", line, Util_Source_Name(source));
  Util_Message(owner, MSG_ERROR, "memory error in new");
}

void Util_File_Error(HWND owner, int line, const char* source, int level, const char* format, ...)
{
  Util_Message(owner, MSG_TRACE, "file:%s line:%d", Util_Source_Name(source), line);
  va_list args;
  va_start(args, format);
  Util_Message_V(owner, level, format, args);
  va_end(args);
}

void Util_Message_Reset(void)
{
  Util_Message_Hook = nullptr;
  TRACE_MODE = 0;
  AUDIT_MODE = 0;
  snprintf(Trace_File_Name, sizeof Trace_File_Name, "%s", "trace.dat");
  snprintf(Audit_File_Name, sizeof Audit_File_Name, "%s", "audit.dat");
  snprintf(Error_Log_Name, sizeof Error_Log_Name, "%s", "Brindlecor.err");
  Log_Max_Size = 0;
  Main_Hwnd = nullptr;
  Prog_Info = {"No Name", "Demo", "", ""};
  Scratch_Dir_Init();
  Msg_Level_Error = 2;
  Msg_Level_Warning = 0;
  Msg_Level_Retired = 0;
}
