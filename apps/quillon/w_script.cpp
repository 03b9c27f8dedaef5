// Quillon's start-up, command line and shutdown.
#include "w_script.h"

#include <climits>
#include <cstdlib>

#include "browse_win_menu.h"
#include "browser_setup.h"
#include "browser_tree.h"
#include "my_error_fct.h"
#include "tools_input.h"
#include "utility_message.h"
#include "utility_string.h"

const Browser_Program Browser_This_Program = {
    "Quillon", "5.0", ".\\w_script", 337, 338, 340, {Util_Version, Tools_Version, nullptr, nullptr, nullptr}};

namespace {
const char* const Main_Class = "Quillon 5.0";

// The registry may name an empty installation folder: the icons are then looked for in the
// configured one.
void Inst_Path_Drop_Empty(void)
{
  if (Inst_Path != nullptr && Inst_Path[0] == '\0') {
    free(Inst_Path);
    Inst_Path = nullptr;
  }
}
}  // namespace

int WinMain(HINSTANCE instance, int argc, char** argv, int show)
{
  Browser_Identity_Set();

  const Browser_Options options = Browser_Read_Command_Line(argc, argv);
  // A channel that cannot be had ends the program at once, without a word: the program that
  // named it sees no channel file and the exit code.
  const char* why = nullptr;
  if (options.channel != nullptr && !Browser_Channel_Open(options.channel, &why))
    return BROWSER_EXIT_NO_CHANNEL;
  Browser_Trace_Start(options.trace);

  Tree_Pane_Set_Path(options.folder != nullptr ? options.folder : ".");
  Browse_Win_Menu_Set_Mode(1);

  // Every way out after the channel was opened takes its file away, as the end does.
  Main_Hwnd = Browser_Main_Window_Create(instance, Main_Class, Script_Register_Classes, options, show);
  if (Main_Hwnd == nullptr) {
    Browser_Channel_Close(options.channel);
    return BROWSER_EXIT_NO_START;
  }
  Util_Message_Hook = Error_Fct;
  if (TRACE_MODE != 0)
    Error_Fct_Trace_Header("01/05/2012");

  if (!Browser_Setup()) {
    Browser_Channel_Close(options.channel);
    return BROWSER_EXIT_NO_START;
  }
  Inst_Path_Drop_Empty();

  const int code = Browser_Message_Loop();
  Browser_Channel_Close(options.channel);
  return code;
}
