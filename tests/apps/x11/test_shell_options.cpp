// The command line: the option table read in the process, and the built program's answers to
// an unknown argument and to a channel file that cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "shell_process.h"
#include "../../../apps/halcyra/w_image.h"

namespace {

// One command line and the options it must give. In rows with an unknown token only the result and
// that token are compared; their other columns are not checked.
struct Option_Case {
  std::vector<std::string> args;
  int x, y, width, height;
  const char* folder;   // NULL: none given
  const char* channel;  // NULL: none given
  int trace;
  const char* unknown;  // the token reported, NULL when all are known
};

// The position expected when no -x or -y is given; the size then stays 600 x 400.
const int D = CW_USEDEFAULT;

// When an option is repeated the last one wins. The trace value keeps only a signed byte, so 258
// gives 258 - 256 = 2 while -2 stays -2; text without a leading number gives 0. Digits glued to
// the option are ignored: "-x10 5 6" sets x to 5 and width to 6. A lone -d is accepted and leaves
// the folder unset.
const Option_Case Option_Cases[] = {
    {{}, D, D, 600, 400, nullptr, nullptr, 0, nullptr},
    {{"-d", "/data"}, D, D, 600, 400, "/data", nullptr, 0, nullptr},
    {{"-D", "/a", "-d", "/b"}, D, D, 600, 400, "/b", nullptr, 0, nullptr},
    // Only the second character counts, and a value is always the next whole token.
    {{"-debug", "\"my folder\""}, D, D, 600, 400, "\"my folder\"", nullptr, 0, nullptr},
    {{"-d"}, D, D, 600, 400, nullptr, nullptr, 0, nullptr},
    {{"-t", "3"}, D, D, 600, 400, nullptr, nullptr, 3, nullptr},
    {{"-T", "3"}, D, D, 600, 400, nullptr, nullptr, 3, nullptr},
    {{"-t", "-2"}, D, D, 600, 400, nullptr, nullptr, -2, nullptr},
    {{"-t", "258"}, D, D, 600, 400, nullptr, nullptr, 2, nullptr},
    {{"-t", "  7x"}, D, D, 600, 400, nullptr, nullptr, 7, nullptr},
    {{"-t", "abc"}, D, D, 600, 400, nullptr, nullptr, 0, nullptr},
    {{"-v"}, D, D, 600, 400, nullptr, nullptr, 5, nullptr},
    {{"-V", "-t", "1"}, D, D, 600, 400, nullptr, nullptr, 1, nullptr},
    {{"-x", "10", "200", "-y", "20", "300"}, 10, 20, 200, 300, nullptr, nullptr, 0, nullptr},
    {{"-X", "10", "200", "-Y", "20", "300"}, 10, 20, 200, 300, nullptr, nullptr, 0, nullptr},
    {{"-x10", "5", "6"}, 5, D, 6, 400, nullptr, nullptr, 0, nullptr},
    {{"-p", "/tmp/channel"}, D, D, 600, 400, nullptr, "/tmp/channel", 0, nullptr},
    {{"-P", "/tmp/channel"}, D, D, 600, 400, nullptr, nullptr, 0, "-P"},
    {{"image.dcm"}, D, D, 600, 400, nullptr, nullptr, 0, "image.dcm"},
    {{"-"}, D, D, 600, 400, nullptr, nullptr, 0, "-"},
    {{"-v", "-q"}, D, D, 600, 400, nullptr, nullptr, 5, "-q"},
    // A value-taking option without all its values is refused rather than half applied.
    {{"-t"}, D, D, 600, 400, nullptr, nullptr, 0, "-t"},
    {{"-x", "10"}, D, D, 600, 400, nullptr, nullptr, 0, "-x"},
    {{"-y"}, D, D, 600, 400, nullptr, nullptr, 0, "-y"},
    {{"-p"}, D, D, 600, 400, nullptr, nullptr, 0, "-p"},
};

// Lets a null pointer be compared and printed like any text, and makes the comparison one of
// content rather than of addresses.
std::string Shown(const char* text) { return text != nullptr ? text : "(none)"; }

TEST(Shell_Options, Table)
{
  for (const Option_Case& c : Option_Cases) {
    // Laid out as main receives it, with the program name first. The pointers refer to the strings
    // in c.args, which outlive the call, and no null pointer ends the array, so the count passed
    // is its only bound.
    std::vector<char*> argv{const_cast<char*>("halcyra")};
    std::string label = "halcyra";
    for (const std::string& a : c.args) {
      argv.push_back(const_cast<char*>(a.c_str()));
      label += " " + a;
    }
    SCOPED_TRACE(label);
    Browser_Options o;
    const char* bad = nullptr;
    Browser_Parse_Result r = Browser_Parse_Options((int)argv.size(), argv.data(), &o, &bad);
    if (c.unknown != nullptr) {
      EXPECT_EQ(r, BROWSER_PARSE_UNKNOWN);
      EXPECT_EQ(Shown(bad), c.unknown);
      continue;
    }
    ASSERT_EQ(r, BROWSER_PARSE_OK) << Shown(bad);
    EXPECT_EQ(o.x, c.x);
    EXPECT_EQ(o.y, c.y);
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.height, c.height);
    EXPECT_EQ(Shown(o.folder), Shown(c.folder));
    EXPECT_EQ(Shown(o.channel), Shown(c.channel));
    EXPECT_EQ(o.trace, c.trace);
  }
}

// Compared with the whole standard output, so spelling, spaces and line breaks must match what the
// program prints exactly.
const char* const Usage_Text =
    "\n ----- ----- Halcyra (version: 5.0) ----- ----- \n\n\n --- usage: ---\n"
    " Halcyra [-x * *] [-y * *]\n"
    "\n\t[-x * *]   X position & dimentinon of window"
    "\n\t[-y * *]   Y position & dimentinon of window\n\n";

TEST(Shell_Program, UnknownArgumentPrintsUsageAndExitsWithTwo)
{
  const std::vector<std::vector<std::string>> runs = {
      {"-P", "/tmp/x"}, {"image.dcm"}, {"-v", "-k"}, {"-"}, {"-t"}};
  for (const auto& args : runs) {
    Temp_Dir dir;
    Halcyra_Process p(dir, args);
    SCOPED_TRACE(args.back());
    // The token reported is the first one refused, not the last: "-P /tmp/x" names -P. Since -v is
    // a known option, the run starting with it names the argument after it.
    const std::string token = args[0] == "-v" ? args[1] : args[0];
    ASSERT_EQ(p.Wait(), 2);
    EXPECT_EQ(p.Err(), "unknown argument (" + token + ")\n");
    EXPECT_EQ(p.Out(), Usage_Text);
  }
}

TEST(Shell_Program, UnknownArgumentAfterChannelLeavesNoChannelFile)
{
  Temp_Dir dir;
  const std::string channel = dir.file("channel.txt");
  Halcyra_Process p(dir, {"-p", channel, "stray"});
  ASSERT_EQ(p.Wait(), 2);
  // The scratch folder starts without this file, so a successful stat could only mean that the
  // program created it and did not remove it.
  struct stat st;
  EXPECT_NE(stat(channel.c_str(), &st), 0) << "the channel file is left behind";
}

TEST(Shell_Program, ChannelThatCannotBeOpenedEndsWithOneAndNoWindow)
{
  Temp_Dir dir;
  // The folder "missing" is never created, so opening the file fails with the system's "No such
  // file or directory", looked for below.
  const std::string channel = dir.file("missing/channel.txt");
  Halcyra_Process p(dir, {"-p", channel});
  ASSERT_EQ(p.Wait(), 1);
  const std::string out = p.Out();
  // The logged source position is part of the match, so moving the reporting call within w_image
  // means changing this text too.
  EXPECT_NE(out.find("ERROR LOG:   file:.\\w_image line:160"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR LOG:   Unable to open (" + channel + ")"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR LOG:   No such file or directory"), std::string::npos) << out;
}

// An existing channel file is taken only when nobody but the user may write to it: else others
// could add command lines of their own.
TEST(Shell_Channel_Open, AFileThatGroupOrOthersMayWriteToIsRefusedAsItStands)
{
  // Only the write bits for group (020) and others (002) decide: 0640 lets the group read and is
  // taken, 0620 lets it write and is refused.
  const struct {
    mode_t mode;
    bool taken;
  } cases[] = {{0600, true}, {0644, true}, {0640, true}, {0620, false}, {0602, false}, {0666, false}};
  for (const auto& c : cases) {
    // The label prints the mode in decimal, so a failure for 0620 reads 400.
    SCOPED_TRACE(std::to_string(c.mode));
    Temp_Dir dir;
    const std::string channel = dir.write_file("channel.txt", "held\n");
    // Set explicitly after the file is written, so that the umask has no say in the mode tested.
    ASSERT_EQ(0, chmod(channel.c_str(), c.mode));
    const char* why = nullptr;
    EXPECT_EQ(c.taken ? 1 : 0, Browser_Channel_Open(channel.c_str(), &why));
    EXPECT_EQ(c.taken, Browse_Channel >= 0);
    // Called after a refusal too: closing must leave -1 whether or not a channel was opened, and
    // the next case then starts with none.
    Browser_Channel_Close(nullptr);
    EXPECT_EQ(-1, Browse_Channel);
    if (!c.taken) {
      EXPECT_STREQ("others may write to it", why);
    }
    // Holds for both outcomes: opening must not truncate a file that is taken, and closing must
    // not delete it.
    EXPECT_EQ("held\n", Read_Test_File(channel));
  }
}

}  // namespace
