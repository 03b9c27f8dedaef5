// The libraries' settings of both browser programs.
#include "browser_setup.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "NEMA_Read_IOD.h"
#include "browser_shell.h"
#include "conv_image_bounds.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "conv_register.h"
#include "utility_message.h"
#include "win_registry.h"

// Puts the conversion library, the DICOM template folder and the display settings into one start
// state, and can write that state back as text. Browser_Setup drives it: the readers are
// registered, Inst_Path is filled from the registry or from a default worked out from the running
// executable, and the template folder is built on that path. Without an Inst_Path it stops there,
// and the later settings stay untouched.
uint8_t Browse_Anonymous = 0;

namespace {

bool Folder_Exists(const std::string& folder)
{
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the running program, without a trailing "/"; empty when unknown.
std::string Program_Folder()
{
  char exe[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for the one added below.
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

}  // namespace

const char* Browser_Default_Inst_Path(void)
{
  // Static, so that the returned pointer outlives the call; the next call rewrites it, and
  // Browser_Inst_Path_Set therefore keeps its own copy.
  static std::string folder;
  const std::string program = Program_Folder();
  const std::string build = BRIN_BUILD_DIR;
  // The prefix must end at a "/" or at the end of the path: with a build folder /a/build,
  // /a/build/bin matches but /a/build2/bin does not.
  if (!program.empty() && program.compare(0, build.size(), build) == 0 &&
      (program.size() == build.size() || program[build.size()] == '/'))
    folder = BRIN_BUILD_DATA_DIR;
  else if (!program.empty() && Folder_Exists(program + "/../share/brindlecor")) {
    char full[PATH_MAX];
    // realpath resolves the ".." and leaves no trailing "/", hence the one added after it:
    // /opt/b/bin gives /opt/b/share/brindlecor/.
    folder = realpath((program + "/../share/brindlecor").c_str(), full) != nullptr ? full : program + "/../share/brindlecor";
    folder += '/';
  } else
    folder = BRIN_INSTALL_DATA_DIR;
  return folder.c_str();
}

int Browser_Inst_Path_Set(char* buffer)
{
  const Browser_Program& program = Browser_This_Program;
  // Remembers which of the two copies was tried, as both share the failure message below.
  int line;
  // A harness sets up again and again: the copy of the last setup goes.
  free(Inst_Path);
  Inst_Path = nullptr;
  if (Registry_Get_Path(program.name, buffer)) {
    Inst_Path = strdup(buffer);
    line = program.registry_copy_line;
  } else {
    Util_Message(nullptr, MSG_TRACE, "Unable to get path from registry");
    Util_Message(nullptr, MSG_TRACE, "File:%s. Line:%d", program.source_name, program.registry_line);
    Inst_Path = strdup(Browser_Default_Inst_Path());
    line = program.default_copy_line;
  }
  if (Inst_Path != nullptr)
    return 1;
  Util_Message(Main_Hwnd, MSG_ERROR, "line %-4d of %s", line, program.source_name);
  Util_Message(Main_Hwnd, MSG_ERROR, "memory error in strdup (var=%s)", "Inst_Path");
  return 0;
}

int Browser_Setup(void)
{
  Brin_Convert_Register_All();
  char buffer[PATH_MAX];
  if (!Browser_Inst_Path_Set(buffer))
    return 0;
  // A path that does not fit costs only the templates: the setup warns, goes on and still returns
  // 1.
  if (!Util_Join_Path(buffer, sizeof buffer, Inst_Path, "DICOM Tables/"))
    Util_Message(Main_Hwnd, MSG_WARNING, "Installation folder too long (%s)", Inst_Path);
  else
    DICOM_Module_Dir_Set(Main_Hwnd, buffer);
  Image_Set_Palette_Index_Mode(0);
  Image_Set_Max_Bytes(0);
  Header_Dump_Level = Browse_Header_Dump_Level;
  int anonymous;
  // Without a registry value the flag keeps what it held, 0 at program start.
  if (Registry_Get_Value_Int("Quarzo_5", "Anonymous_Flag", &anonymous))
    Browse_Anonymous = (uint8_t)(anonymous & 0xFF);
  return 1;
}

std::string Browser_Settings_Text(void)
{
  const char* templates = DICOM_Module_Dir_Set(nullptr, nullptr);
  std::string text;
  text += std::string("installation folder: ") + (Inst_Path != nullptr ? Inst_Path : "(none)") + "\n";
  text += std::string("module templates: ") + (templates != nullptr ? templates : "(none)") + "\n";
  text += "palette index mode: " + std::to_string(Image_Palette_Index_Mode()) + "\n";
  text += "header dump level: " + std::to_string(Header_Dump_Level) + "\n";
  text += "largest image: " + std::to_string(Image_Max_Bytes()) + " bytes\n";
  // to_string takes the uint8_t as an int, so it prints as digits and not as a character.
  text += "anonymous: " + std::to_string(Browse_Anonymous) + "\n";
  text += "error level: " + std::to_string(Msg_Level_Error) + "\n";
  text += "warning level: " + std::to_string(Msg_Level_Warning) + "\n";
  text += "retired level: " + std::to_string(Msg_Level_Retired) + "\n";
  return text;
}
