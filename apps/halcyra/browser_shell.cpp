// The start-up pieces both browser programs share.
#include "browser_shell.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "my_error_fct.h"
#include "tools_input.h"
#include "utility_directory.h"
#include "utility_message.h"
#include "win_registry.h"
#include "win_user.h"

int Browse_Channel = -1;

namespace {
const int Trace_Level_Max = 5;

// atoi's reading (leading blanks, a sign, digits; 0 for text that is not a number).
int Option_Number(const char* text) { return atoi(text); }

// An existing channel file that group or others may write to would let them add command lines
// of their own to those the calling program reads: looked at on the descriptor opened, so that
// the file judged is the file written.
bool Others_May_Write(int descriptor)
{
  struct stat info;
  return fstat(descriptor, &info) != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}
}  // namespace

void Browser_Identity_Set(void)
{
  snprintf(Trace_File_Name, sizeof Trace_File_Name, "%s", "Browser_trace.dat");
  TRACE_MODE = 0;
  Prog_Info.name = Browser_This_Program.name;
  Prog_Info.version = Browser_This_Program.version;
}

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
  const char* name = Browser_This_Program.name;
  fprintf(stderr, "unknown argument (%s)\n", token);
  printf("\n");
  printf(" ----- ----- %s (version: %s) ----- ----- \n", name, Browser_This_Program.version);
  printf("\n");
  printf("\n --- usage: ---\n");
  printf(" %s [-x * *] [-y * *]", name);
  printf("\n");
  printf("\n\t[-x * *]   X position & dimentinon of window");
  printf("\n\t[-y * *]   Y position & dimentinon of window");
  printf("\n\n");
  fflush(stdout);
}

Browser_Options Browser_Read_Command_Line(int argc, char** argv)
{
  Browser_Options options;
  const char* bad;
  if (Browser_Parse_Options(argc, argv, &options, &bad) != BROWSER_PARSE_OK) {
    Browser_Usage(bad);
    exit(2);
  }
  return options;
}

void Browser_Trace_Start(int8_t level)
{
  TRACE_MODE = level;
  if (TRACE_MODE != 0)
    Browser_Console_Open();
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

int Browser_Channel_Open(const char* path, const char** why)
{
  const char* refused = nullptr;
  int channel = File_Open_Private_Append(path, &refused);
  if (channel >= 0 && Others_May_Write(channel)) {
    close(channel);
    channel = -1;
    refused = "others may write to it";
  }
  Browse_Channel = channel;
  *why = refused != nullptr ? refused : Util_Errno_Text(0);
  return Browse_Channel >= 0 ? 1 : 0;
}

void Browser_Channel_Close(const char* path)
{
  if (Browse_Channel < 0)
    return;
  close(Browse_Channel);
  Browse_Channel = -1;
  if (path != nullptr)
    File_Unlink_Private(path);
}

void Trace_Level_Set(char key)
{
  int level = (int8_t)(key - '0');
  if (level < 0)
    level = 0;
  if (level > Trace_Level_Max)
    level = Trace_Level_Max;
  if (level != 0 && TRACE_MODE == 0 && Browser_Console_Open()) {
    TRACE_MODE = (int8_t)level;
    Error_Fct_Trace_Header(nullptr);
    Util_Message(Main_Hwnd, MSG_TRACE, "---- Brindlecor Libraries: ----");
    for (const auto* banner = Browser_This_Program.banners; *banner != nullptr; banner++) {
      const char* text = (*banner)(nullptr);
      Util_Message(Main_Hwnd, MSG_TRACE, "%s", text != nullptr ? text : "");
    }
    Util_Message(Main_Hwnd, MSG_TRACE, "%s", "");
    Util_Message(Main_Hwnd, MSG_TRACE, "%s", "");
  }
  TRACE_MODE = (int8_t)level;
  Util_Message(Main_Hwnd, MSG_REPORT, "Trace level: %d", level);
}
