// Halcyra's start-up, command line and shutdown.
#include "w_image.h"

#include <limits.h>

#include <cstdlib>

#include "NEMA_Read_IOD.h"
#include "browse_win_menu.h"
#include "browser_setup.h"
#include "conv_format.h"
#include "draw.h"
#include "my_error_fct.h"
#include "tools_input.h"
#include "utility_message.h"
#include "utility_string.h"
#include "w_image_panes.h"
#include "win_registry.h"

// Takes the image browser from its arguments to its exit code: options are read first, then the
// channel, trace and start folder are set up, and only then are the main window and the message
// loop started. The options stay in use to the end, because each return after the channel step
// hands the same channel name back to be closed.
const Browser_Program Browser_This_Program = {
    "Halcyra", "5.0", ".\\w_image", 362, 363, 365,
    {Brin_Convert_Version, DICOM_Version, Util_Version, Tools_Version, nullptr}};

namespace {
const char* const Main_Class = "Halcyra 5.0";
const char* const Source_Name = ".\\w_image";
}  // namespace

int WinMain(HINSTANCE instance, int argc, char** argv, int show)
{
  Browser_Identity_Set();

  const Browser_Options options = Browser_Read_Command_Line(argc, argv);
  if (options.channel != nullptr) {
    const char* why;
    if (!Browser_Channel_Open(options.channel, &why)) {
      Util_Message(nullptr, MSG_ERRLOG, "file:%s line:%d", Source_Name, 160);
      Util_Message(nullptr, MSG_ERRLOG, "Unable to open (%s)", options.channel);
      Util_Message(nullptr, MSG_ERRLOG, "%s", why);
      return BROWSER_EXIT_NO_CHANNEL;
    }
  }
  Browser_Trace_Start(options.trace);

  // Without a folder argument the tree starts in the current directory.
  Tree_Pane_Set_Path(options.folder != nullptr ? options.folder : ".");
  Browse_Win_Menu_Set_Mode(0);

  // Every way out after the channel was opened takes its file away, as the end does.
  Main_Hwnd = Browser_Main_Window_Create(instance, Main_Class, Browser_Register_Classes, options, show);
  if (Main_Hwnd == nullptr) {
    Browser_Channel_Close(options.channel);
    return BROWSER_EXIT_NO_START;
  }
  // Set only once the main window exists, so the channel messages above are logged before this
  // hook is in place.
  Util_Message_Hook = Error_Fct;
  if (TRACE_MODE != 0)
    Error_Fct_Trace_Header(nullptr);

  if (!Browser_Setup()) {
    Browser_Channel_Close(options.channel);
    return BROWSER_EXIT_NO_START;
  }

  // The code is held while the cleanup below runs, after message handling has ended.
  const int code = Browser_Message_Loop();
  Browser_Channel_Close(options.channel);
  Browse_File_Free();
  DeleteObject(Browser_Background_Brush);
  Browser_Background_Brush = nullptr;
  // Deleted only if it was created; clearing the flag stops a second deletion.
  if (Draw_Context.lock_created) {
    DeleteCriticalSection(&Draw_Context.lock);
    Draw_Context.lock_created = 0;
  }
  return code;
}
