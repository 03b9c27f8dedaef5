#include "utility_message.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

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

int32_t Msg_Level_Error = 2;
int32_t Msg_Level_Warning = 0;
int32_t Msg_Level_Retired = 0;

namespace {

const char* const Indent_Blanks = "                                ";  // 4 blanks x 8 depths

// Four blanks per trace depth; empty below level 12.
const char* Trace_Indent(int level)
{
  if (level < 12 || level > 19)
    return "";
  return Indent_Blanks + (32 - 4 * (level - 11));
}

bool Has_Folder_Part(const char* path)
{
  return strchr(path, '/') != nullptr || strchr(path, '\\') != nullptr;
}

FILE* Open_Append(const char* folder, const char* name)
{
  char path[2 * MAX_PATH];
  int n = snprintf(path, sizeof path, "%s%s", folder, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path)
    return nullptr;
  return fopen(path, "a");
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

// The output of a message while no hook is installed.
int Message_Without_Hook(HWND owner, int level, char* text)
{
  FILE* trace = nullptr;
  FILE* audit = nullptr;
  if (TRACE_MODE != 0)
    trace = Open_Append(Scratch_Dir, Trace_File_Name);
  if (AUDIT_MODE != 0)
    audit = Open_Append(Has_Folder_Part(Audit_File_Name) ? "" : Audit_Dir, Audit_File_Name);

  Util_Message_Clean(text);
  const char* indent = Trace_Indent(level);
  int result = 1;

  switch (level) {
    case MSG_ERROR:
      MessageBoxA(owner, text, nullptr, MB_OK | MB_ICONHAND);
      if (trace) fprintf(trace, "ERROR:   %s\n", text);
      break;
    case MSG_WARNING:
      printf("WARNING: %s \n", text);
      if (trace) fprintf(trace, "WARNING: %s\n", text);
      break;
    case MSG_QUESTION:
      result = MessageBoxA(owner, text, "Dravik", MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
      break;
    case MSG_REPORT:
    case MSG_THREAD:
      printf("REPORT:  %s \n", text);
      if (trace) fprintf(trace, "REPORT:  %s\n", text);
      break;
    case MSG_AUDIT:
      printf("AUDIT:   %s \n", text);
      if (trace) fprintf(trace, "AUDIT:   %s\n", text);
      if (audit) fprintf(audit, "%s\n", text);
      break;
    case MSG_ERRLOG:
      printf("ERROR LOG:   %s%s \n", indent, text);
      printf("REPORT:  %s \n", text);
      if (trace) {
        fprintf(trace, "ERROR LOG:   %s%s\n", indent, text);
        fprintf(trace, "REPORT:  %s\n", text);
      }
      break;
    default:
      if (level >= 11 && level <= 19) {
        printf("TRACE:   %s%s \n", indent, text);
        if (trace) fprintf(trace, "TRACE:   %s%s\n", indent, text);
      }
      break;
  }
  fflush(stdout);
  if (trace) fclose(trace);
  if (audit) fclose(audit);
  return result;
}

}  // namespace

char* Util_Message_Clean(char* text)
{
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    unsigned char c = static_cast<unsigned char>(*in);
    if ((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n')
      *out++ = static_cast<char>(c);
  }
  *out = '\0';
  return text;
}

int Util_Message_V(HWND owner, int level, const char* format, va_list args)
{
  if (level == 0)
    return 1;
  char text[MESSAGE_TEXT_SIZE];
  if ((level & 0x80) != 0) {
    // Boxed levels: the caption comes first, then the format.
    const char* caption = format;
    const char* box_format = va_arg(args, const char*);
    vsnprintf(text, sizeof text, box_format != nullptr ? box_format : "", args);
    return Message_Box_Level(owner, level, caption, text);
  }
  if (level >= 11 && TRACE_MODE < level - 10)
    return 1;
  vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
  if (Util_Message_Hook != nullptr)
    return Util_Message_Hook(owner, level, text);
  return Message_Without_Hook(owner, level, text);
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
  int saved = errno;
  Util_Message(owner, MSG_TRACE, "file:%s line:%d", Util_Source_Name(source), line);
  errno = saved;
  va_list args;
  va_start(args, format);
  Util_Message_V(owner, level, format, args);
  va_end(args);
  errno = saved;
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
  Msg_Level_Error = 2;
  Msg_Level_Warning = 0;
  Msg_Level_Retired = 0;
}
