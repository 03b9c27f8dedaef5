/*
 * Checks the registry lookups for an installation path and for integer values, and the text made
 * for Windows error codes. The lookup tests write key lines into a temporary file that an
 * environment variable names, call the lookup, then compare the return value, the output variable
 * and the captured log. A failed lookup must return 0 and leave the output as it was, so outputs
 * are preset to a recognisable value. The error text test needs no file and stands outside the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "capture_hook.h"
#include "env_setting.h"
#include "temp_dir.h"
#include "utility_message.h"
#include "win_registry.h"
#include "win_system.h"

namespace {

// Each test writes its own registry file and points the platform at it.
struct Registry : ::testing::Test {
  void SetUp() override
  {
    Capture_Start();
    TRACE_MODE = 1;
  }
  // Each call has to replace the earlier contents: in the path table a leftover Halcyra.exe line
  // would let the last case, which holds only Other.exe, succeed.
  void Write(const std::string& lines) const { dir.write_file("registry", lines); }

  // Must stay above the setting: members are built in this order, and the setting's initializer
  // asks the folder for the file name.
  Temp_Dir dir;
  Env_Setting registry{"BRINDLECOR_REGISTRY", dir.file("registry").c_str()};
};

const char App_Paths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

struct Path_Case {
  const char* program;
  const char* lines;     // after the App Paths prefix
  const char* expected;  // NULL: 0 returned
};
const Path_Case Path_Cases[] = {
    {"Halcyra", "Halcyra.exe\\Path = /opt/brindlecor", "/opt/brindlecor/"},
    // ".exe" is not appended twice.
    {"Halcyra.exe", "Halcyra.exe\\Path = /opt/brindlecor", "/opt/brindlecor/"},
    // Without "Path", the folder of the default value (the program's file name).
    {"Quillon", "Quillon.exe\\@ = /usr/lib/brindlecor/quillon", "/usr/lib/brindlecor/"},
    {"Quillon", "Quillon.exe\\ = C:\\Program Files\\Brindlecor\\Quillon.exe",
     "C:\\Program Files\\Brindlecor/"},
    // A value ending in a separator gets a second one.
    {"Halcyra", "Halcyra.exe\\Path = /opt/b/", "/opt/b//"},
    // A default value without any folder names no installation folder.
    {"Halcyra", "Halcyra.exe\\@ = halcyra", nullptr},
    {"Halcyra", "Other.exe\\Path = /opt", nullptr},
};

TEST_F(Registry, GetPath)
{
  for (const Path_Case& c : Path_Cases) {
    SCOPED_TRACE(c.lines);
    Write(std::string("# settings\n") + App_Paths + c.lines + "\n");
    char out[REGISTRY_PATH_SIZE];
    strcpy(out, "untouched");
    Captured_Clear();
    EXPECT_EQ(c.expected ? 1 : 0, Registry_Get_Path(c.program, out));
    EXPECT_STREQ(c.expected ? c.expected : "untouched", out);
    if (c.expected) {
      EXPECT_NE(std::string::npos, Captured_Log().find("Installation Path from registry = \""));
    }
  }
}

TEST_F(Registry, GetPathWithoutTheValueOrTheFileWarns)
{
  Write(std::string(App_Paths) + "Halcyra.exe\\Other = x\n");
  char out[REGISTRY_PATH_SIZE] = "untouched";
  EXPECT_EQ(0, Registry_Get_Path("Halcyra", out));
  EXPECT_EQ("2:\xF1\x05WARNING:\x02 Failed to get in Registry information\n"
            "2:The application ma have been installed incorectly...\n",
            Captured_Log());
  // No file: the first key fails; the trace names the program and an empty buffer.
  remove(dir.file("registry").c_str());
  Captured_Clear();
  EXPECT_EQ(0, Registry_Get_Path("Halcyra", out));
  EXPECT_STREQ("untouched", out);
  // Position 0 means the log starts with these lines; the next check accepts its text at any
  // position.
  EXPECT_EQ(0u, Captured_Log().find("11:Failed in Registry_Get_Path(Halcyra,)\n11:File:win_registry.cpp"));
  EXPECT_NE(std::string::npos,
            Captured_Log().find("11:Unable to access key: SOFTWARE\n11:[ERROR_FILE_NOT_FOUND] "));
}

TEST_F(Registry, APathThatFillsTheBufferIsRefusedNotOverrun)
{
  // With the leading slash the value has REGISTRY_PATH_SIZE characters, which leaves no byte even
  // for the terminating NUL.
  std::string long_path(REGISTRY_PATH_SIZE - 1, 'p');
  Write(std::string(App_Paths) + "Halcyra.exe\\Path = /" + long_path + "\n");
  char out[REGISTRY_PATH_SIZE] = "untouched";
  EXPECT_EQ(0, Registry_Get_Path("Halcyra", out));
  EXPECT_STREQ("untouched", out);
  // The longest that fits keeps room for the separator and the end of the text.
  std::string fitting = "/" + std::string(REGISTRY_PATH_SIZE - 3, 'p');
  // One slash and REGISTRY_PATH_SIZE - 3 letters make two characters less than the buffer; the
  // added separator and the NUL take those last two bytes.
  Write(std::string(App_Paths) + "Halcyra.exe\\Path = " + fitting + "\n");
  EXPECT_EQ(1, Registry_Get_Path("Halcyra", out));
  EXPECT_EQ(fitting + "/", out);
}

TEST_F(Registry, GetValueInt)
{
  // Three spellings reach the same key: with the root name, without it, and in lower case. The hex
  // digits 2a give 2 * 16 + 10 = 42, and asking for "negative" finds "Negative", so value names
  // ignore case too.
  Write("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindlecor\\Quarzo_5\\Anonymous_Flag = 1\n"
        "SOFTWARE\\Brindlecor\\Quarzo_5\\Hex = dword:0000002a\n"
        "software\\brindlecor\\quarzo_5\\Negative = -3\n");
  struct {
    const char* value;
    int expected;
  } const Cases[] = {{"Anonymous_Flag", 1}, {"Hex", 42}, {"negative", -3}};
  for (const auto& c : Cases) {
    int out = 99;
    EXPECT_EQ(1, Registry_Get_Value_Int("Quarzo_5", c.value, &out)) << c.value;
    EXPECT_EQ(c.expected, out) << c.value;
  }
}

TEST_F(Registry, GetValueIntFailuresLeaveTheIntAlone)
{
  Write("SOFTWARE\\Brindlecor\\Quarzo_5\\Anonymous_Flag = 1\n");
  int out = 99;
  EXPECT_EQ(0, Registry_Get_Value_Int("Quarzo_5", "Missing", &out));
  EXPECT_EQ(99, out);
  EXPECT_NE(std::string::npos,
            Captured_Log().find("11:Failed in Registry_Get_Value_Int(Quarzo_5,Missing)\n"));
  EXPECT_NE(std::string::npos,
            Captured_Log().find("2:\xF1\x05WARNING:\x02 Problem with registry!\n"
                          "2:\xF1\t Unable to read key value:\x02 Missing\n"
                          "2:\xF1\t [ERROR_FILE_NOT_FOUND] "));
  Captured_Clear();
  // Here the key itself is absent, so the warning names the key; above, the key was found and the
  // warning named the value.
  EXPECT_EQ(0, Registry_Get_Value_Int("Missing_Key", "Anonymous_Flag", &out));
  EXPECT_EQ(99, out);
  EXPECT_NE(std::string::npos, Captured_Log().find("2:\xF1\t Unable to access key:\x02 Missing_Key\n"));
}

TEST(Win_Error_Text, NamesFacilitiesAndSystemText)
{
  // The low 16 bits pick the error and the bits above them the facility: 0x80070002 holds facility
  // 7 and code 2, so the Win32 prefix comes before the text of plain code 2.
  struct {
    DWORD code;
    std::string start;
  } const Cases[] = {
      {2, "[ERROR_FILE_NOT_FOUND] " + std::string(strerror(ENOENT))},
      {5, "[ERROR_ACCESS_DENIED] " + std::string(strerror(EACCES))},
      {35, " "},
      {194, "[ERROR_ITERATED_DATA_EXCEEDS_64k] "},
      {1460, "[ERROR_TIMEOUT] "},
      {2000, "OpenGL [ERROR_INVALID_PIXEL_FORMAT] "},
      {0x80070002u, "(facility=Win32) [ERROR_FILE_NOT_FOUND] " + std::string(strerror(ENOENT))},
      {0x800C0000u, "(facility=Internet) [ERROR_SUCCESS] "},
      {0x00050002u, "[ERROR_FILE_NOT_FOUND] "},  // facility 5 adds nothing
  };
  for (const auto& c : Cases)
    EXPECT_EQ(0u, std::string(Util_Win_Error_Text(c.code)).find(c.start)) << c.code;
  EXPECT_STREQ(" ", Util_Win_Error_Text(35));
  // A code of 0 makes the function report the last error, here 3. The table's 0x800C0000 does not,
  // although its low half is 0, and yields ERROR_SUCCESS.
  SetLastError(3);
  EXPECT_EQ(0u, std::string(Util_Win_Error_Text(0)).find("[ERROR_PATH_NOT_FOUND] "));
  SetLastError(0);
}

}  // namespace
