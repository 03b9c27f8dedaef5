#include "my_error_fct.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "text.h"
#include "utility_directory.h"
#include "utility_message.h"
#include "utility_string.h"
#include "win_system.h"

char Thread_Message_Ring[THREAD_RING_SLOTS][THREAD_RING_SLOT_SIZE];
int16_t Thread_Message_Index = 0;

namespace {

Text Own_Pane;
bool Error_Log_Header_Written = false;
bool Folder_Box_Shown = false;

const int Log_Rotation_Count = 1000;

// Where a level's text goes besides console and files.
enum Pane_Action { PANE_NONE, PANE_WRITE, PANE_OVERWRITE };
enum Audit_Action { AUDIT_NONE, AUDIT_STAMPED, AUDIT_STAMPED_TRIMMED, AUDIT_STAMPED_OR_PLAIN };

// One row per level: console line while T > 0, trace-file line while T > 0 or T is at least
// trace_floor (a negative mode; 0: never), audit line by A.
struct Level_Route {
  int level;
  Pane_Action pane;
  const char* console;         // prefix
  const char* console_end;     // "\n" or " \n"
  const char* trace;           // prefix, NULL for none
  int trace_floor;
  Audit_Action audit;
};

const Level_Route Level_Routes[] = {
    {MSG_ERROR, PANE_NONE, "ERROR: ", "\n", "ERROR:   ", -3, AUDIT_STAMPED_TRIMMED},
    {MSG_WARNING, PANE_WRITE, "WARNING: ", "\n", "WARNING: ", -2, AUDIT_STAMPED_TRIMMED},
    {MSG_REPORT, PANE_WRITE, "REPORT:  ", "\n", "REPORT: ", -1, AUDIT_STAMPED},
    {MSG_AUDIT, PANE_NONE, "AUDIT:   ", " \n", nullptr, 0, AUDIT_STAMPED_OR_PLAIN},
    {MSG_THREAD, PANE_NONE, "THREAD:  ", "\n", "THREAD:  ", -1, AUDIT_STAMPED},
    {MSG_ERRLOG, PANE_NONE, "ERRLOG: ", "\n", nullptr, 0, AUDIT_NONE},
    {MSG_OVER, PANE_OVERWRITE, "OVER:   ", "\n", "OVER: ", -1, AUDIT_NONE},
    // Trace levels 11 to 19 share one row; the indent grows with the depth.
    {MSG_TRACE, PANE_NONE, "TRACE:   ", " \n", "TRACE:   ", -128, AUDIT_NONE},
};

const Level_Route* Route_Of(int level)
{
  if (level >= MSG_TRACE && level <= MSG_TRACE_8)
    level = MSG_TRACE;
  for (const Level_Route& route : Level_Routes)
    if (route.level == level)
      return &route;
  return nullptr;
}

struct tm Local_Now()
{
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return local;
}

// "15 Dec 2026 21:44": the time of the error-log and trace headers.
void Header_Time(char* out, size_t size)
{
  struct tm local = Local_Now();
  if (strftime(out, size, "%d %b %Y %H:%M", &local) == 0)
    out[0] = '\0';
}

// One line appended to a log file, opened and closed around it.
void Append_Line(const char* file_name, const char* first, const char* second,
                 const char* third)
{
  FILE* file = Error_Fct_Open_File(file_name);
  if (file == nullptr)
    return;
  fprintf(file, "%s%s%s\n", first, second, third);
  fclose(file);
}

bool Trace_File_Wanted(const Level_Route& route)
{
  if (route.trace == nullptr)
    return false;
  return TRACE_MODE > 0 || (TRACE_MODE < 0 && TRACE_MODE >= route.trace_floor);
}

void Write_Audit(Audit_Action audit, const char* stamp, const char* clean)
{
  if (audit == AUDIT_NONE)
    return;
  if (AUDIT_MODE == 1) {
    char trimmed[MESSAGE_TEXT_SIZE];
    snprintf(trimmed, sizeof trimmed, "%s", clean);
    if (audit == AUDIT_STAMPED_TRIMMED)
      Util_Trim(trimmed);
    Append_Line(Audit_File_Name, stamp, " ", trimmed);
  } else if (AUDIT_MODE == 2 && audit == AUDIT_STAMPED_OR_PLAIN) {
    Append_Line(Audit_File_Name, "", "", clean);
  }
}

// The error log always receives the line; the first line of the run that finds the file open
// is led by the header.
void Write_Error_Log(const char* clean)
{
  FILE* file = Error_Fct_Open_File(Error_Log_Name);
  if (file == nullptr)
    return;
  if (!Error_Log_Header_Written) {
    char when[80];
    Header_Time(when, sizeof when);
    fprintf(file, "\n======== %s %s =====(%s)========\n", Prog_Info.name, Prog_Info.version,
            when);
    Error_Log_Header_Written = true;
  }
  fprintf(file, "%s\n", clean);
  fclose(file);
}

void Park_Thread_Text(HWND owner, const char* text)
{
  int slot = Thread_Message_Index;
  if (slot < 0 || slot >= THREAD_RING_SLOTS)
    slot = 0;
  snprintf(Thread_Message_Ring[slot], THREAD_RING_SLOT_SIZE, "%s", text);
  Thread_Message_Index = static_cast<int16_t>((slot + 1) % THREAD_RING_SLOTS);
  PostMessageA(owner, WM_USER + 1, 0, 0);
}

// The path of a log file: folder + base + extension, or with the rotation number before the
// extension. False when it would not fit.
bool Log_Path(char* out, size_t size, const char* folder, const char* base,
              const char* extension, int number)
{
  int n = number < 0 ? snprintf(out, size, "%s%s%s", folder, base, extension)
                     : snprintf(out, size, "%s%s_%03d%s", folder, base, number, extension);
  return n >= 0 && static_cast<size_t>(n) < size;
}

bool Below_Size_Limit(const char* path)
{
  struct stat info;
  return File_Lstat_Private(path, &info) != 0 || info.st_size < static_cast<off_t>(Log_Max_Size);
}

// The folder of the log files could not be made, or (why not NULL) the scratch folder may not
// serve: shown once in the run.
void Folder_Failed(const char* folder, const char* why)
{
  if (Folder_Box_Shown)
    return;
  Folder_Box_Shown = true;
  char text[MAX_PATH + 128];
  if (why == nullptr)
    snprintf(text, sizeof text,
             "Unable to create directory: \"%s\"\nMake sure you have the necessary permisions",
             folder);
  else
    snprintf(text, sizeof text, "Directory not used: \"%s\"\n%s", folder, why);
  MessageBoxA(GetActiveWindow(), text, "Error writing to Scratch dir", MB_OK | MB_ICONHAND);
}

// The folder of a log file made when missing (each missing folder private); the scratch folder
// is also held, so that its files are opened through its descriptor, and once held it is not
// looked up by its path again. false after the box.
bool Log_Folder_Ready(const char* folder, bool scratch)
{
  if (scratch && Private_Folder_Hold(folder, nullptr))
    return true;
  // The folders made here hold what the messages say of the user's files: private.
  if (!Directory_Create_Private(folder)) {
    Folder_Failed(folder, nullptr);
    return false;
  }
  const char* why = nullptr;
  if (scratch && !Private_Folder_Hold(folder, &why)) {
    Folder_Failed(folder, why != nullptr ? why : Util_Errno_Text(0));
    return false;
  }
  return true;
}

}  // namespace

Text* Error_Fct_Pane = &Own_Pane;

FILE* Error_Fct_Open_File(const char* name)
{
  char folder[UTIL_PATH_SIZE];
  char base[UTIL_PATH_SIZE];
  char extension[UTIL_PATH_SIZE];
  Util_Split_Path(name, folder, base, extension);
  const bool scratch = folder[0] == '\0';
  if (scratch)
    snprintf(folder, sizeof folder, "%s", Scratch_Dir);
  if (!Log_Folder_Ready(folder, scratch))
    return nullptr;
  char path[MAX_PATH];
  if (Log_Max_Size == 0) {
    if (!Log_Path(path, sizeof path, folder, base, extension, -1))
      return nullptr;
  } else {
    for (int number = 0; number < Log_Rotation_Count; ++number) {
      // When all are full, the last one is used anyway.
      if (!Log_Path(path, sizeof path, folder, base, extension, number))
        return nullptr;
      if (Below_Size_Limit(path))
        break;
    }
  }
  return Util_Log_Open(path);
}

int Error_Fct(HWND owner, int level, const char* text)
{
  char stamp[80];
  struct tm local = Local_Now();
  if (strftime(stamp, sizeof stamp, "%d-%b-%Y %H:%M:%S", &local) == 0)
    stamp[0] = '\0';
  char clean[MESSAGE_TEXT_SIZE];
  Util_Message_Clean_Copy(clean, sizeof clean, text);

  if (level == MSG_QUESTION) {
    return MessageBoxA(owner, clean, Prog_Info.name, MB_YESNO | MB_ICONQUESTION) == IDYES ? 1
                                                                                         : 0;
  }
  const Level_Route* route = Route_Of(level);
  if (route == nullptr)
    return 1;
  if (level == MSG_ERROR)
    MessageBoxA(owner, clean, nullptr, MB_OK | MB_ICONHAND);
  // The pane gets the raw text as text: a "%" in it is shown, never expanded.
  if (route->pane == PANE_WRITE)
    Error_Fct_Pane->Write("%s", text);
  else if (route->pane == PANE_OVERWRITE)
    Error_Fct_Pane->OverWrite("%s", text);
  if (level == MSG_THREAD)
    Park_Thread_Text(owner, text);
  if (level == MSG_ERRLOG)
    Write_Error_Log(clean);

  const char* indent = Util_Trace_Indent(level);
  if (TRACE_MODE > 0) {
    printf("%s%s%s%s", route->console, indent, clean, route->console_end);
    fflush(stdout);
  }
  if (Trace_File_Wanted(*route))
    Append_Line(Trace_File_Name, route->trace, indent, clean);
  Write_Audit(route->audit, stamp, clean);
  return 1;
}

void Error_Fct_Trace_Header(const char*)
{
  char when[80];
  Header_Time(when, sizeof when);
  char folder[UTIL_PATH_SIZE];
  char base[UTIL_PATH_SIZE];
  char extension[UTIL_PATH_SIZE];
  Util_Split_Path(Trace_File_Name, folder, base, extension);
  const bool scratch = folder[0] == '\0';
  char path[MAX_PATH];
  // Only the user's own trace file, and in the scratch folder only through its descriptor: what
  // others planted is shown.
  if (Log_Path(path, sizeof path, scratch ? Scratch_Dir : folder, base, extension, -1) &&
      (!scratch || Private_Folder_Hold(Scratch_Dir, nullptr)))
    Util_Log_Remove(path);

  Util_Message(Main_Hwnd, MSG_TRACE, "==== ==== %s %s ==== (%s) ==== ====", Prog_Info.name,
               Prog_Info.version, when);
  Util_Message(Main_Hwnd, MSG_TRACE, "%s", "");
  Util_Message(Main_Hwnd, MSG_TRACE, "Prog_ID:      %s", Prog_Info.Prog_ID);
  Util_Message(Main_Hwnd, MSG_TRACE, "Prog_Date:    %s", Prog_Info.Prog_Date);
  Util_Message(Main_Hwnd, MSG_TRACE, "Compile:      %s", __DATE__);
  Util_Message(Main_Hwnd, MSG_TRACE, "%s", "");
  Util_Message(Main_Hwnd, MSG_TRACE, "---- Computer Info: ----");

  char computer[80];
  DWORD computer_size = sizeof computer;
  if (GetComputerNameA(computer, &computer_size)) {
    Util_Message(Main_Hwnd, MSG_TRACE, "Computer Name:  %s", computer);
  } else {
    Util_Message(Main_Hwnd, MSG_TRACE, "File:%s Line:%d", Util_Source_Name(__FILE__), __LINE__);
    Util_Message(Main_Hwnd, MSG_TRACE, "in GetComputerName()");
  }

  OSVERSIONINFOEXA version{};
  version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  bool extended = GetVersionExA(&version) != FALSE;
  if (!extended) {
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(&version))
      return;
  }
  const char* system = nullptr;
  if (version.dwPlatformId == VER_PLATFORM_WIN32s) {
    system = "Win32s";
  } else if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    bool later = version.dwMajorVersion > 4 ||
                 (version.dwMajorVersion == 4 && version.dwMinorVersion > 0);
    system = later ? "Windows 98" : "Windows 95";
  } else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    system = "Windows NT";
    if (version.dwMajorVersion == 5 && version.dwMinorVersion == 0)
      system = "Windows 2000";
    else if (version.dwMajorVersion == 5 && version.dwMinorVersion == 1)
      system = "Windows XP";
  }
  if (system != nullptr)
    Util_Message(Main_Hwnd, MSG_TRACE, "System:         %s", system);
  Util_Message(Main_Hwnd, MSG_TRACE, "                version %d.%d (Build %d)",
               static_cast<int>(version.dwMajorVersion), static_cast<int>(version.dwMinorVersion),
               static_cast<int>(version.dwBuildNumber & 0xFFFFu));
  if (extended)
    Util_Message(Main_Hwnd, MSG_TRACE, "                Service Pack %d.%d",
                 version.wServicePackMajor, version.wServicePackMinor);

  SYSTEM_INFO system_info;
  GetSystemInfo(&system_info);
  Util_Message(Main_Hwnd, MSG_TRACE, "Processor:      %u x %u (OEM ID: %u)",
               system_info.dwNumberOfProcessors, system_info.dwProcessorType,
               system_info.dwOemId);
  Util_Message(Main_Hwnd, MSG_TRACE, "%s", "");
  Util_Message(Main_Hwnd, MSG_TRACE, "-----------------------");
}

void Error_Fct_Reset(void)
{
  memset(Thread_Message_Ring, 0, sizeof Thread_Message_Ring);
  Thread_Message_Index = 0;
  Error_Log_Header_Written = false;
  Folder_Box_Shown = false;
  Error_Fct_Pane = &Own_Pane;
}
