// Halcyra's start-up, command line and shutdown.
#include "w_image.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NEMA_Image_photometric.h"
#include "NEMA_Read_IOD.h"
#include "browse_win_menu.h"
#include "draw.h"
#include "my_error_fct.h"
#include "utility_directory.h"
#include "utility_message.h"
#include "w_image_panes.h"
#include "win_registry.h"

int Browse_Channel = -1;
uint8_t Browse_Anonymous = 0;
char* Inst_Path = nullptr;
HBRUSH Browser_Background_Brush = nullptr;

namespace {
const char* const Program_Name = "Halcyra";
const char* const Program_Version = "5.0";
const char* const Main_Class = "Halcyra 5.0";
const char* const Source_Name = ".\\w_image";

// atoi's reading (leading blanks, a sign, digits; 0 for text that is not a number).
int Option_Number(const char* text) { return atoi(text); }

bool Folder_Exists(const std::string& folder)
{
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the running program, without a trailing "/"; empty when unknown.
std::string Program_Folder()
{
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0)
    return "";
  exe[n] = '\0';
  char* slash = strrchr(exe, '/');
  if (slash == nullptr)
    return "";
  *slash = '\0';
  return exe;
}

// Closes the channel and deletes its file.
void Channel_Close(const char* path)
{
  if (Browse_Channel < 0)
    return;
  close(Browse_Channel);
  Browse_Channel = -1;
  if (path != nullptr)
    unlink(path);
}

// Appending, created 0600 when missing. The path is often in a folder others may write to: a
// link or anything but a regular file of the user there is refused, so that the file names sent
// never land where someone else chose. -1 and *why the reason when not open.
int Channel_Open(const char* path, const char** why)
{
  const char* refused = nullptr;
  int channel = File_Open_Private_Append(path, &refused);
  *why = refused != nullptr ? refused : Util_Errno_Text(0);
  return channel;
}

// The installation folder: the registry's, else the default folder. 0 without memory.
int Inst_Path_Set(char* buffer)
{
  int line;
  if (Registry_Get_Path(Prog_Info.name, buffer)) {
    Inst_Path = strdup(buffer);
    line = 365;
  } else {
    Util_Message(nullptr, MSG_TRACE, "Unable to get path from registry");
    Util_Message(nullptr, MSG_TRACE, "File:%s. Line:%d", Source_Name, 362);
    Inst_Path = strdup(Browser_Default_Inst_Path());
    line = 363;
  }
  if (Inst_Path != nullptr)
    return 1;
  Util_Message(Main_Hwnd, MSG_ERROR, "line %-4d of %s", line, Source_Name);
  Util_Message(Main_Hwnd, MSG_ERROR, "memory error in strdup (var=%s)", "Inst_Path");
  return 0;
}
}  // namespace

Browser_Parse_Result Browser_Parse_Options(int argc, char** argv, Browser_Options* options,
                                           const char** bad)
{
  *options = Browser_Options{CW_USEDEFAULT, CW_USEDEFAULT, 600, 400, nullptr, nullptr, 0};
  *bad = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* token = argv[i];
    const char option = token[0] == '-' ? token[1] : '\0';
    // Values an option needs that are not there make the option itself unknown, as a run with
    // half its settings would not be what was asked for.
    auto values = [&](int n) {
      if (i + n < argc)
        return true;
      *bad = token;
      return false;
    };
    switch (option) {
      case 'd':
      case 'D':
        // Without its folder the tree opens at ".".
        if (i + 1 < argc)
          options->folder = argv[++i];
        break;
      case 't':
      case 'T':
        if (!values(1))
          return BROWSER_PARSE_UNKNOWN;
        options->trace = (int8_t)(Option_Number(argv[++i]) & 0xFF);
        break;
      case 'v':
      case 'V':
        options->trace = 5;
        break;
      case 'x':
      case 'X':
        if (!values(2))
          return BROWSER_PARSE_UNKNOWN;
        options->x = Option_Number(argv[++i]);
        options->width = Option_Number(argv[++i]);
        break;
      case 'y':
      case 'Y':
        if (!values(2))
          return BROWSER_PARSE_UNKNOWN;
        options->y = Option_Number(argv[++i]);
        options->height = Option_Number(argv[++i]);
        break;
      case 'p':
        if (!values(1))
          return BROWSER_PARSE_UNKNOWN;
        options->channel = argv[++i];
        break;
      default:
        *bad = token;
        return BROWSER_PARSE_UNKNOWN;
    }
  }
  return BROWSER_PARSE_OK;
}

void Browser_Usage(const char* token)
{
  fprintf(stderr, "unknown argument (%s)\n", token);
  printf("\n");
  printf(" ----- ----- %s (version: %s) ----- ----- \n", Program_Name, Program_Version);
  printf("\n");
  printf("\n --- usage: ---\n");
  printf(" %s [-x * *] [-y * *]", Program_Name);
  printf("\n");
  printf("\n\t[-x * *]   X position & dimentinon of window");
  printf("\n\t[-y * *]   Y position & dimentinon of window");
  printf("\n\n");
  fflush(stdout);
}

const char* Browser_Default_Inst_Path(void)
{
  static std::string folder;
  const std::string program = Program_Folder();
  const std::string build = BRIN_BUILD_DIR;
  if (!program.empty() && program.compare(0, build.size(), build) == 0 &&
      (program.size() == build.size() || program[build.size()] == '/'))
    folder = BRIN_BUILD_DATA_DIR;
  else if (!program.empty() && Folder_Exists(program + "/../share/brindlecor")) {
    char full[PATH_MAX];
    folder = realpath((program + "/../share/brindlecor").c_str(), full) != nullptr ? full : program + "/../share/brindlecor";
    folder += '/';
  } else
    folder = BRIN_INSTALL_DATA_DIR;
  return folder.c_str();
}

int Browser_Console_Open(void)
{
  if (!AllocConsole())
    return 0;
  // The console is the process's standard output here: unbuffered, so that trace lines and
  // the program's own output keep their order.
  setvbuf(stdout, nullptr, _IONBF, 0);
  return 1;
}

int WinMain(HINSTANCE instance, int argc, char** argv, int show)
{
  snprintf(Trace_File_Name, sizeof Trace_File_Name, "%s", "Browser_trace.dat");
  TRACE_MODE = 0;
  Palette_Index_Mode = 0;  // the panes always receive palette images expanded to colour
  Prog_Info.name = Program_Name;
  Prog_Info.version = Program_Version;

  Browser_Options options;
  const char* bad;
  if (Browser_Parse_Options(argc, argv, &options, &bad) != BROWSER_PARSE_OK) {
    Browser_Usage(bad);
    exit(2);
  }
  if (options.channel != nullptr) {
    const char* why;
    Browse_Channel = Channel_Open(options.channel, &why);
    if (Browse_Channel < 0) {
      Util_Message(nullptr, MSG_ERRLOG, "file:%s line:%d", Source_Name, 160);
      Util_Message(nullptr, MSG_ERRLOG, "Unable to open (%s)", options.channel);
      Util_Message(nullptr, MSG_ERRLOG, "%s", why);
      return 0;
    }
  }
  TRACE_MODE = options.trace;
  if (TRACE_MODE != 0)
    Browser_Console_Open();

  Tree_Pane_Set_Path(options.folder != nullptr ? options.folder : ".");
  Browse_Win_Menu_Set_Mode(0);

  Browser_Background_Brush = CreateSolidBrush(RGB(170, 170, 170));
  Browser_Register_Classes(instance);
  Main_Hwnd = CreateWindowExA(0, Main_Class, Main_Class, WS_OVERLAPPEDWINDOW, options.x, options.y,
                              options.width, options.height, nullptr, nullptr, instance, nullptr);
  if (Main_Hwnd == nullptr) {
    Channel_Close(options.channel);
    return 0;
  }
  ShowWindow(Main_Hwnd, show);
  UpdateWindow(Main_Hwnd);

  Util_Message_Hook = Error_Fct;
  if (TRACE_MODE != 0)
    Error_Fct_Trace_Header(nullptr);

  int anonymous;
  if (Registry_Get_Value_Int("Quarzo_5", "Anonymous_Flag", &anonymous))
    Browse_Anonymous = (uint8_t)(anonymous & 0xFF);

  char buffer[PATH_MAX];
  if (!Inst_Path_Set(buffer))
    return 0;
  if (!Util_Join_Path(buffer, sizeof buffer, Inst_Path, "DICOM Tables/"))
    Util_Message(Main_Hwnd, MSG_WARNING, "Installation folder too long (%s)", Inst_Path);
  else
    DICOM_Module_Dir_Set(Main_Hwnd, buffer);

  InvalidateRect(Main_Hwnd, nullptr, TRUE);
  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  Channel_Close(options.channel);
  Browse_File_Free();
  DeleteObject(Browser_Background_Brush);
  Browser_Background_Brush = nullptr;
  if (Draw_Context.lock_created) {
    DeleteCriticalSection(&Draw_Context.lock);
    Draw_Context.lock_created = 0;
  }
  return (int)msg.wParam;
}
