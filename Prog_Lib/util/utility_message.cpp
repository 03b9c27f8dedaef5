#include "utility_message.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "utility_directory.h"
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

// The scratch folder named by $BRINDLECOR_SCRATCH, ending in "/"; empty when unset or too long.
std::string Scratch_Dir_Forced()
{
  const char* forced = getenv("BRINDLECOR_SCRATCH");
  if (forced == nullptr || *forced == '\0' || strlen(forced) + 1 >= MAX_PATH)
    return "";
  std::string folder = forced;
  if (folder.back() != '/')
    folder += '/';
  return folder;
}

// A folder of the user's own at the default name is the scratch folder of an earlier run,
// perhaps made with looser permissions: it is made private. Opened without following a link,
// so that only that folder can be changed.
void Tighten_Own_Folder(const std::string& folder)
{
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_uid == getuid() && (info.st_mode & 077) != 0)
    fchmod(fd, 0700);
  close(fd);
}

// Makes the folder when missing (each missing folder 0700) and tells whether it may serve as
// the scratch folder: the user's own, not a link, writable by nobody else. The check is made on
// the folder's descriptor, which is then held, so that the files of the folder are never again
// reached through its path. *why says why not.
bool Scratch_Folder_Ready(const std::string& folder, const char** why)
{
  Directory_Create_Private(folder.c_str());
  const char* reason = nullptr;
  if (Private_Folder_Hold(folder.c_str(), &reason))
    return true;
  *why = reason != nullptr ? reason : Util_Errno_Text(0);
  return false;
}

void Scratch_Refused(const std::string& folder, const char* why, const char* instead)
{
  if (instead != nullptr)
    Util_Message(nullptr, MSG_WARNING,
                 MSG_WARNING_HEAD "scratch folder not used (" STYLE_BLUE "%s" STYLE_BLACK
                                  "): %s; using " STYLE_BLUE "%s" STYLE_BLACK,
                 folder.c_str(), why, instead);
  else
    Util_Message(nullptr, MSG_WARNING,
                 MSG_WARNING_HEAD "scratch folder not used (" STYLE_BLUE "%s" STYLE_BLACK
                                  "): %s; no private folder can be made, no log file is written",
                 folder.c_str(), why);
}

// The private folder that an earlier run made beside a taken default name (the name, "-" and
// the six characters mkdtemp chose), ending in "/"; empty when there is none. The first by
// name, so that every run takes the same one rather than making one more.
std::string Earlier_Unique_Folder(const std::string& tmp, const std::string& name)
{
  const std::string prefix = name + "-";
  const size_t unique_length = prefix.size() + 6;
  std::vector<std::string> found;
  if (DIR* listing = opendir(tmp.c_str())) {
    while (const dirent* entry = readdir(listing))
      if (strlen(entry->d_name) == unique_length &&
          strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
        found.push_back(entry->d_name);
    closedir(listing);
  }
  std::sort(found.begin(), found.end());
  for (const std::string& candidate : found)
    if (Private_Folder_Hold((tmp + candidate + "/").c_str(), nullptr))
      return tmp + candidate + "/";
  return "";
}

// ${TMPDIR:-/tmp}/brindlecor-<uid>/, made private to the user. The name can be foreseen by
// others on a shared /tmp: when it is taken by anything but the user's own private folder, a
// folder of a unique name beside it serves instead, the one of an earlier run when it is there.
std::string Scratch_Dir_Default()
{
  const char* tmp_env = getenv("TMPDIR");
  if (tmp_env == nullptr || *tmp_env == '\0' || strlen(tmp_env) > MAX_PATH / 2)
    tmp_env = "/tmp";
  std::string tmp = tmp_env;
  if (tmp.back() != '/')
    tmp += '/';
  const std::string name = "brindlecor-" + std::to_string(getuid());
  const std::string folder = tmp + name + "/";
  Tighten_Own_Folder(folder);
  const char* why = nullptr;
  if (Scratch_Folder_Ready(folder, &why))
    return folder;
  std::string unique = Earlier_Unique_Folder(tmp, name);
  if (unique.empty()) {
    unique = tmp + name + "-XXXXXX";
    if (mkdtemp(&unique[0]) == nullptr) {
      // Nothing is written there: the log writers hold the folder before each file.
      Scratch_Refused(folder, why, nullptr);
      return folder;
    }
    unique += '/';
    Private_Folder_Hold(unique.c_str(), nullptr);
  }
  Scratch_Refused(folder, why, unique.c_str());
  return unique;
}

// Sets Scratch_Dir and Audit_Dir from the environment: the one place where the scratch folder
// is chosen. A folder named by $BRINDLECOR_SCRATCH that may not serve gives way to the default.
void Scratch_Dir_Init()
{
  std::string folder = Scratch_Dir_Forced();
  const char* why = nullptr;
  if (folder.empty()) {
    folder = Scratch_Dir_Default();
  } else if (!Scratch_Folder_Ready(folder, &why)) {
    std::string instead = Scratch_Dir_Default();
    Scratch_Refused(folder, why, instead.c_str());
    folder = instead;
  }
  snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s", folder.c_str());
  snprintf(Audit_Dir, sizeof Audit_Dir, "%s", Scratch_Dir);
}

// The log files refused in this run: each is shown once.
std::set<std::string> Refused_Logs;

// A log file not opened or not removed: a refusal for what stands there (why not NULL) is
// shown the first time in the run; a failing system call is silent.
void Log_Refused(const char* path, const char* why)
{
  if (why != nullptr && Refused_Logs.insert(path).second)
    Log_File_Refusal_Box(path, why);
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

// A log file in folder; the scratch folder (the default one of a log name without folder) must
// be private, and is held, so that the file is opened through its descriptor; else nothing is
// opened there.
FILE* Open_Append(const char* folder, const char* name, bool scratch)
{
  char path[MAX_PATH];
  if (!Util_Join_Path(path, sizeof path, folder, name))
    return nullptr;
  if (scratch && !Private_Folder_Hold(folder, nullptr))
    return nullptr;
  return Util_Log_Open(path);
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
  return folder[0] != '\0' ? Open_Append(folder, file, false) : Open_Append(Audit_Dir, file, true);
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
  FILE* trace = TRACE_MODE != 0 ? Open_Append(Scratch_Dir, Trace_File_Name, true) : nullptr;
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

uint64_t Messages_Formed = 0;

// A message that Util_Message_Wanted let through.
int Message_Formatted(HWND owner, int level, const char* format, va_list args)
{
  ++Messages_Formed;
  int code = level & 0xFF;
  char text[MESSAGE_TEXT_SIZE];
  if ((code & 0x80) != 0) {
    // Boxed levels: the caption comes first, then the format.
    const char* caption = format;
    const char* box_format = va_arg(args, const char*);
    vsnprintf(text, sizeof text, box_format != nullptr ? box_format : "", args);
    return Message_Box_Level(owner, code, caption, text);
  }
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
  // Copied rather than printed: the browser joins the path of every file of a folder.
  size_t head = strlen(folder);
  size_t tail = strlen(name);
  if (head + tail >= size) {
    if (size > 0)
      out[0] = '\0';
    return 0;
  }
  memmove(out, folder, head);
  memcpy(out + head, name, tail + 1);
  return 1;
}

FILE* Util_Log_Open(const char* path)
{
  const char* why = nullptr;
  FILE* file = File_Open_Private_Stream(path, &why);
  if (file == nullptr)
    Log_Refused(path, why);
  return file;
}

int Util_Log_Remove(const char* path)
{
  const char* why = nullptr;
  if (File_Remove_Private(path, &why))
    return 1;
  Log_Refused(path, why);
  return 0;
}

int Util_Message_V(HWND owner, int level, const char* format, va_list args)
{
  if (!Util_Message_Wanted(level))
    return 1;
  // Callers print Util_Errno_Text(0) in the message after a failure: the log files opened
  // here must not change it.
  int saved = errno;
  int result = Message_Formatted(owner, level, format, args);
  errno = saved;
  return result;
}

int Util_Message(HWND owner, int level, const char* format, ...)
{
  if (!Util_Message_Wanted(level))
    return 1;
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

uint64_t Util_Messages_Formed(void)
{
  return Messages_Formed;
}

void Util_Message_Reset(void)
{
  Messages_Formed = 0;
  Util_Message_Hook = nullptr;
  TRACE_MODE = 0;
  AUDIT_MODE = 0;
  snprintf(Trace_File_Name, sizeof Trace_File_Name, "%s", "trace.dat");
  snprintf(Audit_File_Name, sizeof Audit_File_Name, "%s", "audit.dat");
  snprintf(Error_Log_Name, sizeof Error_Log_Name, "%s", "Brindlecor.err");
  Log_Max_Size = 0;
  Main_Hwnd = nullptr;
  Prog_Info = {"No Name", "Demo", "", ""};
  Refused_Logs.clear();
  Scratch_Dir_Init();
  Msg_Level_Error = 2;
  Msg_Level_Warning = 0;
  Msg_Level_Retired = 0;
}
