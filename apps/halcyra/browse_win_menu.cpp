#include "browse_win_menu.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "browse_file_tree.h"
#include "browse_win_script.h"
#include "browser_shell.h"
#include "tools.h"
#include "utility_message.h"

uint8_t Browse_Mode = 0;

namespace {
Button Close_Button;
Button Read_Button;
uint8_t Menu_Ready = 0;

// Lays one button out and labels it (NULL keeps the label it has).
void Menu_Button_Place(Button& button, HWND pane, int16_t x, int16_t w, int16_t h,
                       const char* label)
{
  button.x = x;
  button.y = 1;
  button.w = w;
  button.h = h;
  if (label != nullptr)
    button.Set_Name("%s", label);
  button.Init(pane);
}

// Shows the button pressed while its command runs.
void Menu_Button_Press(Button& button, int16_t pressed)
{
  button.pressed = pressed;
  button.Adjust();
}

// Lines go to the file as the CR LF text lines the reading program expects, each with one
// write (repeated only for a partial write), so that a reader never sees half a line.
void Channel_Write(int channel, const std::string& line)
{
  std::string bytes;
  bytes.reserve(line.size() + 1);
  for (char c : line) {
    if (c == '\n')
      bytes += '\r';
    bytes += c;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(channel, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;  // the reader is gone or the disk is full: nothing else can be done here
    done += (size_t)n;
  }
}

// A name shown on one line, its line breaks marked where they stand: the list draws them as a
// box, which a message cannot hold (messages keep printable ASCII only), so a '?' stands in
// their place, as ls shows such a name. The style bytes go.
void Shown_Name(char* shown, size_t size, const char* path)
{
  std::string marked = path;
  for (char& c : marked)
    if (c == '\r' || c == '\n')
      c = '?';
  Util_Message_Clean_Copy(shown, size, marked.c_str());
}

// The message pane is never laid out, so only a box reaches the user: one per press, however
// many names were held back.
void Tell_Held_Back(int held, const char* kind, const char* first)
{
  char shown[MAX_PATH];
  Shown_Name(shown, sizeof shown, first);
  if (held == 1)
    Util_Message(Main_Hwnd, MSG_ERROR,
                 "1 selected %s was not sent: its name holds a double quote or a line break (%s)",
                 kind, shown);
  else
    Util_Message(Main_Hwnd, MSG_ERROR,
                 "%d selected %ss were not sent: their names hold a double quote or a line break "
                 "(the first: %s)",
                 held, kind, shown);
}

// Sends one block naming the paths ("read: <kind> \"<path>\"<tail>" each); without a channel
// each line is reported instead. Returns the number of read lines.
int Browse_Send_Block(int channel, const std::vector<const char*>& paths, const char* kind,
                      const char* tail)
{
  if (channel >= 0)
    Channel_Write(channel, "refresh: disable\n");
  int count = 0;
  int held = 0;
  const char* first_held = nullptr;
  for (const char* path : paths) {
    if (Browse_Read_Leaves_Out(channel, path)) {
      char shown[MAX_PATH];
      Shown_Name(shown, sizeof shown, path);
      Util_Message(Main_Hwnd, MSG_WARNING,
                   "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK
                   " not sent: the file name holds a double quote or a line break (" STYLE_BLUE
                   "%s" STYLE_BLACK ")",
                   shown);
      if (held++ == 0)
        first_held = path;
      continue;
    }
    // Built whole, however long the path, so that a long name is never cut short.
    std::string line = std::string("read: ") + kind + " \"" + path + "\"" + tail + "\n";
    if (channel >= 0)
      Channel_Write(channel, line);
    else
      Util_Message(Main_Hwnd, MSG_REPORT, "%s", line.c_str());
    count++;
  }
  if (channel >= 0)
    Channel_Write(channel, "refresh: enable\n");
  if (held > 0)
    Tell_Held_Back(held, kind, first_held);
  return count;
}
}  // namespace

bool Browse_Read_Leaves_Out(int channel, const char* path)
{
  // A quote would close the name early and a line break would start a line of the path's own
  // choosing: the reading program would take either for a command.
  return channel >= 0 && strpbrk(path, "\"\r\n") != nullptr;
}

bool Browse_Read_Left_Out(const char* path) { return Browse_Read_Leaves_Out(Browse_Channel, path); }

void Browse_Win_Menu_Set_Mode(uint8_t mode) { Browse_Mode = mode; }

int Browse_Win_Menu_Adjust(HWND pane, int16_t width, int16_t height)
{
  const int16_t w2 = (int16_t)(width / 2);
  const int16_t bh = (int16_t)(height - 2);
  Menu_Button_Place(Close_Button, pane, 1, (int16_t)(w2 - 2), bh, "Close");
  const char* read_label = Browse_Mode == 0 ? "Read Files" : Browse_Mode == 1 ? "Read Script" : nullptr;
  Menu_Button_Place(Read_Button, pane, (int16_t)(w2 + 1), (int16_t)(w2 - 2), bh, read_label);
  Menu_Ready = 1;
  return 1;
}

void Browse_Win_Menu_Paint(void)
{
  if (!Menu_Ready)
    return;
  Close_Button.Draw();
  Read_Button.Draw();
}

void Browse_Win_Menu_Hover(void)
{
  if (!Menu_Ready)
    return;
  Close_Button.Select(TOOLS_EVENT_DRAG);
  Read_Button.Select(TOOLS_EVENT_DRAG);
}

int Browse_Win_Menu_Button(int channel)
{
  if (!Menu_Ready)
    return 1;
  if (Close_Button.Select(TOOLS_EVENT_DOWN) != 0) {
    Menu_Button_Press(Close_Button, 1);
    Browse_File_Free();
    Menu_Button_Press(Close_Button, 0);
    return 0;
  }
  if (Read_Button.Select(TOOLS_EVENT_DOWN) == 0)
    return 1;
  Menu_Button_Press(Read_Button, 1);
  if (Browse_Mode == 0) {
    if (Browse_File_Send_Read(channel) == 0)
      Util_Message(Main_Hwnd, MSG_REPORT, "No image selected !");
  } else if (Browse_Mode == 1) {
    if (Browse_Script_Send_Read(channel) == 0)
      Util_Message(Main_Hwnd, MSG_REPORT, "No script selected !");
  }
  Menu_Button_Press(Read_Button, 0);
  return 2;
}

int Browse_File_Send_Read(int channel)
{
  if (File == nullptr)
    return 0;
  std::vector<const char*> paths;
  for (const Browse_File_Entry* e = File; e->header != nullptr; e++)
    if (e->selected && e->name != nullptr)
      paths.push_back(e->name);
  return Browse_Send_Block(channel, paths, "file", " ");
}

int16_t Browse_Script_Send_Read(int channel)
{
  if (Browse_Script_List == nullptr || Browse_Script_Count <= 0)
    return 0;
  std::vector<const char*> paths;
  for (int32_t i = 0; i < Browse_Script_Count; i++)
    if ((Browse_Script_List[i].flags & BROWSE_SCRIPT_SELECTED) && Browse_Script_List[i].File != nullptr)
      paths.push_back(Browse_Script_List[i].File);
  return (int16_t)Browse_Send_Block(channel, paths, "script", "");
}

void Browse_Win_Menu_Reset(void)
{
  Menu_Ready = 0;
  Browse_Mode = 0;
}
