// The command channel: the bytes a Read writes for the selection, the report without a channel,
// names that could forge a line, and the Close and Read buttons on a real MENU pane.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../../apps/halcyra/browse_win_menu.h"
#include "draw.h"
#include "ui/win_x11.h"
#include "shell_process.h"
#include "conv_image.h"
#include "tools.h"
#include "capture_hook.h"
#include "message_box_capture.h"
#include "my_error_fct.h"
#include "utility_message.h"
#include "../../../apps/halcyra/w_image.h"
#include "../../../apps/halcyra/w_image_panes.h"

namespace {

class Shell_Channel : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    channel_path = dir.file("channel.txt");
    channel = open(channel_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_GE(channel, 0);
  }
  void TearDown() override
  {
    close(channel);
  }
  // The File array of the given paths, selected where the flag says, in listing order.
  void Model(const std::vector<std::pair<std::string, int>>& files)
  {
    File = (Browse_File_Entry*)calloc(files.size() + 1, sizeof(Browse_File_Entry));
    for (size_t i = 0; i < files.size(); i++) {
      File[i].name = strdup(files[i].first.c_str());
      File[i].header = Brin_Image_New(nullptr, "ima");
      File[i].selected = (uint8_t)files[i].second;
    }
  }
  std::string Written() const { return Read_Test_File(channel_path); }

  Temp_Dir dir;
  std::string channel_path;
  int channel = -1;
};

TEST_F(Shell_Channel, TwoSelectedImagesInListingOrder)
{
  const std::string a = dir.file("data/a.dcm"), b = dir.file("data/b.dcm"), c = dir.file("data/c.dcm");
  Model({{a, 1}, {c, 0}, {b, 1}});
  EXPECT_EQ(Browse_File_Send_Read(channel), 2);
  EXPECT_EQ(Written(), "refresh: disable\r\nread: file \"" + a + "\" \r\nread: file \"" + b +
                           "\" \r\nrefresh: enable\r\n");
  // Every press appends a block of its own.
  const std::string first = Written();
  EXPECT_EQ(Browse_File_Send_Read(channel), 2);
  EXPECT_EQ(Written(), first + first);
}

TEST_F(Shell_Channel, NothingSelectedWritesTheRefreshPairOnly)
{
  Model({{"/d/a.dcm", 0}});
  EXPECT_EQ(Browse_File_Send_Read(channel), 0);
  EXPECT_EQ(Written(), "refresh: disable\r\nrefresh: enable\r\n");
}

TEST_F(Shell_Channel, NoFolderReadWritesNothing)
{
  EXPECT_EQ(Browse_File_Send_Read(channel), 0);
  EXPECT_EQ(Written(), "");
}

TEST_F(Shell_Channel, WithoutChannelEachLineIsReportedAsItStands)
{
  Model({{"/d/100%s.dcm", 1}, {"/d/b.dcm", 1}, {"/d/c.dcm", 1}});
  EXPECT_EQ(Browse_File_Send_Read(-1), 3);
  ASSERT_EQ(Captured_Messages().size(), 3u);
  EXPECT_EQ(Captured_Lines()[0], std::to_string(MSG_REPORT) + ":read: file \"/d/100%s.dcm\" \n");
  EXPECT_EQ(Captured_Texts()[2], "read: file \"/d/c.dcm\" \n");
  EXPECT_EQ(Written(), "");
}

TEST_F(Shell_Channel, PercentAndLongPathsAreWrittenWhole)
{
  const std::string percent = "/d/50%d%n.dcm";
  const std::string long_path = "/" + std::string(600, 'p') + ".dcm";
  Model({{percent, 1}, {long_path, 1}});
  EXPECT_EQ(Browse_File_Send_Read(channel), 2);
  EXPECT_EQ(Written(), "refresh: disable\r\nread: file \"" + percent + "\" \r\nread: file \"" + long_path +
                           "\" \r\nrefresh: enable\r\n");
}

// A quote or a line break in a name would end the name early or start a line of its own:
// such files are left out with a warning, and the others still go.
TEST_F(Shell_Channel, NamesThatCouldForgeLinesAreLeftOut)
{
  Model({{"/d/a\"\nrefresh: enable.dcm", 1}, {"/d/cr\r.dcm", 1}, {"/d/ok.dcm", 1}, {"/d/q\".dcm", 1}});
  EXPECT_EQ(Browse_File_Send_Read(channel), 1);
  EXPECT_EQ(Written(), "refresh: disable\r\nread: file \"/d/ok.dcm\" \r\nrefresh: enable\r\n");
  const std::vector<std::string> warnings = Captured_Texts(MSG_WARNING);
  for (const std::string& warning : warnings) {
    EXPECT_NE(warning.find("not sent: the file name holds a double quote or a line break"), std::string::npos)
        << warning;
    EXPECT_EQ(warning.find_first_of("\r\n"), std::string::npos) << "the warning shows the name cleaned";
  }
  EXPECT_EQ(warnings.size(), 3u);
}

// The user hears of the files left out once per press, at the level shown as a box: how many,
// why, and the first one's name on one line.
TEST_F(Shell_Channel, FilesLeftOutAreToldOncePerPressInABox)
{
  struct Case {
    std::vector<std::pair<std::string, int>> files;
    int sent;
    const char* told;  // "" for nothing
  } cases[] = {
      {{{"/d/a\"\nb.dcm", 1}, {"/d/ok.dcm", 1}, {"/d/cr\r.dcm", 1}, {"/d/q\".dcm", 0}}, 1,
       "2 selected files were not sent: their names hold a double quote or a line break (the first: /d/a\"?b.dcm)"},
      {{{"/d/q\".dcm", 1}}, 0, "1 selected file was not sent: its name holds a double quote or a line break (/d/q\".dcm)"},
      {{{"/d/ok.dcm", 1}, {"/d/q\".dcm", 0}}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    Model(c.files);
    Captured_Clear();
    EXPECT_EQ(Browse_File_Send_Read(channel), c.sent);
    const std::vector<std::string> boxed = Captured_Texts(MSG_ERROR);
    EXPECT_EQ(boxed, *c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
    Browse_File_Free();
  }
  // Without a channel every name is reported as it stands, and nothing is left out.
  Model({{"/d/q\".dcm", 1}});
  Captured_Clear();
  EXPECT_EQ(Browse_File_Send_Read(-1), 1);
  EXPECT_EQ(Captured_Count(MSG_ERROR), 0);
}

TEST_F(Shell_Channel, ScriptsLeftOutAreToldAsScripts)
{
  char ok[] = "/s/ok.scp", quoted[] = "/s/a\"b.scp";
  Directory_Entry scripts[2] = {{1, BROWSE_SCRIPT_SELECTED, nullptr, quoted, 0}, {1, BROWSE_SCRIPT_SELECTED, nullptr, ok, 0}};
  Browse_Script_List = scripts;
  Browse_Script_Count = 2;
  EXPECT_EQ(Browse_Script_Send_Read(channel), 1);
  Browse_Script_List = nullptr;
  Browse_Script_Count = 0;
  EXPECT_EQ(Written(), "refresh: disable\r\nread: script \"/s/ok.scp\"\r\nrefresh: enable\r\n");
  EXPECT_EQ(Captured_Texts(MSG_ERROR),
            std::vector<std::string>{
                "1 selected script was not sent: its name holds a double quote or a line break (/s/a\"b.scp)"});
}

TEST_F(Shell_Channel, ScriptLinesHaveNoBlankBeforeTheLineEnd)
{
  Directory_Entry scripts[3] = {};
  char s1[] = "/s/one.scp", s2[] = "/s/two.scp", s3[] = "/s/three.scp";
  scripts[0] = {1, BROWSE_SCRIPT_SELECTED, nullptr, s1, 0};
  scripts[1] = {1, 0, nullptr, s2, 0};
  scripts[2] = {1, BROWSE_SCRIPT_SELECTED | DIRECTORY_ENTRY_HIDDEN, nullptr, s3, 0};
  Browse_Script_List = scripts;
  Browse_Script_Count = 3;
  EXPECT_EQ(Browse_Script_Send_Read(channel), 2);
  Browse_Script_List = nullptr;
  Browse_Script_Count = 0;
  EXPECT_EQ(Written(), "refresh: disable\r\nread: script \"/s/one.scp\"\r\nread: script \"/s/three.scp\"\r\n"
                       "refresh: enable\r\n");
  EXPECT_EQ(Browse_Script_Send_Read(channel), 0) << "an empty script list sends nothing";
}

// The MENU pane as the main window lays it out, with the stored cursor put over a point of it.
class Shell_Menu : public Shell_Channel {
 protected:
  void SetUp() override
  {
    Shell_Channel::SetUp();
    ASSERT_NE(Win_X_Display(), nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "MENUTEST";
    RegisterClassExA(&wc);
    pane = CreateWindowExA(0, "MENUTEST", "menu", WS_OVERLAPPED, 0, 0, 998, 24, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(pane, nullptr);
    ShowWindow(pane, SW_SHOW);
    Browse_Win_Menu_Set_Mode(mode);
    Browse_Win_Menu_Adjust(pane, 998, 24);
  }
  void TearDown() override
  {
    DestroyWindow(pane);
    Shell_Channel::TearDown();
  }
  // Puts the stored cursor on a client point given from the top-left.
  void Cursor_At(int x, int y)
  {
    POINT p{x, y};
    POINT origin{0, 0};
    ScreenToClient(pane, &origin);
    Draw_Context.cursor_x = p.x - origin.x;
    Draw_Context.cursor_y = p.y - origin.y;
  }
  HWND pane = nullptr;
  uint8_t mode = 0;
};

TEST_F(Shell_Menu, ReadFilesSendsTheSelection)
{
  Model({{"/d/a.dcm", 1}, {"/d/b.dcm", 1}});
  Cursor_At(700, 12);
  EXPECT_EQ(Browse_Win_Menu_Button(channel), 2);
  EXPECT_EQ(Written(), "refresh: disable\r\nread: file \"/d/a.dcm\" \r\nread: file \"/d/b.dcm\" \r\nrefresh: enable\r\n");
  // The selection is cleared after a Read: a second press sends an empty block.
  Browse_File_Clear_Selection();
  Captured_Clear();
  EXPECT_EQ(Browse_Win_Menu_Button(channel), 2);
  EXPECT_TRUE(Captured_Messages().size() == 1 && Captured_Texts()[0] == "No image selected !");
}

// Through the programs' own message hook, a press that leaves files out shows one box.
TEST_F(Shell_Menu, ReadFilesShowsOneBoxForTheFilesLeftOut)
{
  Message_Box_Capture boxes;
  Util_Message_Hook = Error_Fct;
  Model({{"/d/a.dcm", 1}, {"/d/b\".dcm", 1}, {"/d/c\n.dcm", 1}});
  Cursor_At(700, 12);
  EXPECT_EQ(Browse_Win_Menu_Button(channel), 2);
  EXPECT_EQ(Written(), "refresh: disable\r\nread: file \"/d/a.dcm\" \r\nrefresh: enable\r\n");
  EXPECT_EQ(Boxes, "(default)|" + std::to_string(MB_OK | MB_ICONHAND) +
                       "|2 selected files were not sent: their names hold a double quote or a line break "
                       "(the first: /d/b\".dcm)\n");
}

TEST_F(Shell_Menu, CloseFreesTheModelAndOutsideDoesNothing)
{
  Model({{"/d/a.dcm", 1}});
  Cursor_At(499, 12);  // the gap between the two buttons
  EXPECT_EQ(Browse_Win_Menu_Button(channel), 1);
  EXPECT_NE(File, nullptr);
  Cursor_At(200, 12);
  EXPECT_EQ(Browse_Win_Menu_Button(channel), 0);
  EXPECT_EQ(File, nullptr);
  EXPECT_EQ(Written(), "");
}

TEST_F(Shell_Menu, NotLaidOutDoesNothing)
{
  Browse_Win_Menu_Reset();
  Model({{"/d/a.dcm", 1}});
  Cursor_At(700, 12);
  EXPECT_EQ(Browse_Win_Menu_Button(channel), 1);
  EXPECT_EQ(Written(), "");
}

}  // namespace
