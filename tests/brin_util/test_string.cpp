#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "capture_hook.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// A heap copy of exactly the text's size, so that AddressSanitizer sees a read before or past it.
struct Text_Copy {
  explicit Text_Copy(const std::string& text) : bytes(text.begin(), text.end()) { bytes.push_back('\0'); }
  char* get() { return bytes.data(); }
  std::vector<char> bytes;
};

struct Split_Case {
  const char* path;
  const char* folder;
  const char* name;
  const char* extension;
};

// Both separators split; the folder comes out with "/" only.
const Split_Case Split_Cases[] = {
    {"\\Data/CT/img001.dcm", "/Data/CT/", "img001", ".dcm"},
    {"\\CDROM\\IMAGE.DCM;1", "/CDROM/", "IMAGE", ".DCM"},    // CD-ROM version suffix
    {"scan.001", "", "scan.001", ""},                          // digit after the dot
    {"scan.dicom", "", "scan.dicom", ""},                      // more than 5 characters
    {"scan.jpeg", "", "scan", ".jpeg"},
    {"/data/file.", "/data/", "file", "."},
    {"/data/a.tar:/x.dcm", "/data/", "a.tar:/x", ".dcm"},      // member inside a container
    {"/data/a.tar:/sub/x.dcm", "/data/a.tar:/sub/", "x", ".dcm"},
    {"/a:/b.c", "/a:/", "b", ".c"},                            // colon too early: no marker
    {"/data/a:b.tar:/x.dcm", "/data/", "a:b.tar:/x", ".dcm"},  // the first colon has no slash
    {"abcdef:/x.dcm", "", "abcdef:/x", ".dcm"},                // the marker's is the only slash
    {"/dir.v2/readme", "/dir.v2/", "readme", ""},
    {"/data/", "/data/", "", ""},
    {";1", "", "", ""},
    {"", "", "", ""},
    {"\\very\\long\\folder\\name\\written\\on\\windows\\with\\backslashes\\only\\x\\y\\z\\f.img",
     "/very/long/folder/name/written/on/windows/with/backslashes/only/x/y/z/", "f", ".img"},
};

TEST(SplitPath, Cases)
{
  for (const Split_Case& c : Split_Cases) {
    SCOPED_TRACE(c.path);
    std::string original = c.path;
    std::vector<char> folder(UTIL_PATH_SIZE, 'x'), name(UTIL_PATH_SIZE, 'x'), extension(UTIL_PATH_SIZE, 'x');
    Util_Split_Path(original.c_str(), folder.data(), name.data(), extension.data());
    EXPECT_STREQ(c.folder, folder.data());
    EXPECT_STREQ(c.name, name.data());
    EXPECT_STREQ(c.extension, extension.data());
    EXPECT_EQ(c.path, original);
  }
}

TEST(SplitPath, MissingOutputsAndNullPath)
{
  char extension[UTIL_PATH_SIZE] = "x";
  // Without a name output, a non-extension is dropped rather than kept anywhere.
  Util_Split_Path("/d/scan.001", nullptr, nullptr, extension);
  EXPECT_STREQ("", extension);
  char folder[UTIL_PATH_SIZE] = "x", name[UTIL_PATH_SIZE] = "x";
  Util_Split_Path(nullptr, folder, name, extension);
  EXPECT_STREQ("", folder);
  EXPECT_STREQ("", name);
  EXPECT_STREQ("", extension);
}

// Paths here are longer than 256 bytes; beyond a whole path each part is cut, never overrun.
TEST(SplitPath, LongPaths)
{
  std::vector<char> folder(UTIL_PATH_SIZE), name(UTIL_PATH_SIZE), extension(UTIL_PATH_SIZE);
  std::string deep = "/" + std::string(300, 'd') + "/" + std::string(280, 'n') + ".dcm";
  Util_Split_Path(deep.c_str(), folder.data(), name.data(), extension.data());
  EXPECT_EQ(302u, std::string(folder.data()).size());
  EXPECT_EQ(std::string(280, 'n'), name.data());
  EXPECT_STREQ(".dcm", extension.data());

  std::string huge = "/" + std::string(6000, 'd') + "/" + std::string(6000, 'n');
  Util_Split_Path(huge.c_str(), folder.data(), name.data(), extension.data());
  EXPECT_EQ(UTIL_PATH_SIZE - 1u, std::string(folder.data()).size());
  EXPECT_EQ(UTIL_PATH_SIZE - 1u, std::string(name.data()).size());
}

struct Edit_Case {
  char* (*edit)(char*);
  const char* label;
  const char* text;
  const char* expected;
};

const Edit_Case Edit_Cases[] = {
    {Util_Trim, "trim", " \t a b \t", "a b"},
    {Util_Trim, "trim", "   ", ""},
    {Util_Trim, "trim", "", ""},
    {Util_Strip_Quotes, "quotes", "\"abc\"", "abc"},
    {Util_Strip_Quotes, "quotes", "\"abc", "abc"},
    {Util_Strip_Quotes, "quotes", "abc\"", "abc\""},
    {Util_Strip_Quotes, "quotes", "\"", ""},  // a lone quote: not read before or past its ends
    {Util_Strip_Quotes, "quotes", "\"\"", ""},
    {Util_Strip_Quotes, "quotes", "", ""},
    {Util_Strip_Brackets, "brackets", "  (12.5)  ", "12.5"},
    {Util_Strip_Brackets, "brackets", "<abc", "abc"},
    {Util_Strip_Brackets, "brackets", "(a>\n\n", "a"},
    {Util_Strip_Brackets, "brackets", ")", ""},
    {Util_Strip_Brackets, "brackets", " \n", ""},
    {Util_Strip_Brackets, "brackets", "", ""},
    {Util_Lower_Case, "lower", "AB\"CD\"EF", "ab\"CD\"ef"},
    {Util_Lower_Case, "lower", "\"Q\"\"R\"S", "\"Q\"\"R\"s"},
    {Util_Upper_Case, "upper", "ab\"cd\"ef\"gh", "AB\"cd\"EF\"gh"},
};

TEST(TextEdits, Cases)
{
  for (const Edit_Case& c : Edit_Cases) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.text);
    Text_Copy text(c.text);
    EXPECT_EQ(text.get(), c.edit(text.get()));
    EXPECT_STREQ(c.expected, text.get());
  }
  for (const Edit_Case& c : Edit_Cases) EXPECT_EQ(nullptr, c.edit(nullptr)) << c.label;
}

TEST(TextEdits, LongTextsStayAsTheyAre)
{
  Text_Copy quoted("\"" + std::string(1022, 'a') + "\"");  // 1,024 characters
  EXPECT_EQ(1024u, std::string(Util_Strip_Quotes(quoted.get())).size());
  Text_Copy bracketed("(" + std::string(4094, 'a') + ")");  // 4,096 characters
  EXPECT_EQ(4096u, std::string(Util_Strip_Brackets(bracketed.get())).size());
  Text_Copy shorter("(" + std::string(4093, 'a') + ")");
  EXPECT_EQ(4093u, std::string(Util_Strip_Brackets(shorter.get())).size());
}

std::vector<std::string> Tokens(const std::string& text, const char* delimiters)
{
  Text_Copy copy(text);
  std::vector<std::string> tokens;
  for (char* token = Util_Next_Token(copy.get(), delimiters); token; token = Util_Next_Token(nullptr, delimiters))
    tokens.push_back(token);
  return tokens;
}

struct Token_Case {
  const char* text;
  const char* delimiters;
  std::vector<std::string> tokens;
};

TEST(Tokenizer, Cases)
{
  const Token_Case cases[] = {
      {"-d  \"My Folder\" -t 3", " \t\n", {"-d", "\"My Folder\"", "-t", "3"}},
      {"a [b c] d", " ", {"a", "[b c]", "d"}},
      {" a", " ", {"", "a"}},                              // a leading delimiter: empty first token
      {"a,,b,", ",", {"a", "b"}},                          // runs of delimiters are one
      {"x\"y [z\"w q", " ", {"x\"y [z\"w", "q"}},          // brackets inside quotes do not count
      {"a ] b [ c", " ", {"a", "] b [", "c"}},             // an unbalanced "]" silences delimiters
      {"[a [b] c] d", " ", {"[a [b] c]", "d"}},
      {"", " ", {}},
      {"abc", nullptr, {"abc"}},
  };
  for (const Token_Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.tokens, Tokens(c.text, c.delimiters));
  }
}

TEST(Tokenizer, EachThreadKeepsItsOwnSplit)
{
  Text_Copy mine("a b c");
  EXPECT_STREQ("a", Util_Next_Token(mine.get(), " "));
  std::vector<std::string> other;
  std::thread([&other] {
    // A thread that never gave a text has nothing to continue.
    if (!Util_Next_Token(nullptr, " ")) other.push_back("none");
    Text_Copy text("x y");
    for (char* t = Util_Next_Token(text.get(), " "); t; t = Util_Next_Token(nullptr, " ")) other.push_back(t);
  }).join();
  EXPECT_EQ((std::vector<std::string>{"none", "x", "y"}), other);
  EXPECT_STREQ("b", Util_Next_Token(nullptr, " "));
  EXPECT_STREQ("c", Util_Next_Token(nullptr, " "));
  EXPECT_EQ(nullptr, Util_Next_Token(nullptr, " "));
}

TEST(Random, SameSequenceFromTheStart)
{
  EXPECT_EQ(0, Util_Random());
  EXPECT_EQ(4310, Util_Random());
  EXPECT_EQ(24759, Util_Random());
  for (int i = 0; i < 10000; ++i) {
    int value = Util_Random();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
  }
  Util_Reset();
  EXPECT_EQ(0, Util_Random());
}

TEST(Banner, VersionQuery)
{
  EXPECT_EQ(nullptr, Util_Version("21.5"));
  EXPECT_STREQ("Brindlecor_Util (Static) 21.6 (rev-a)", Util_Version(nullptr));
  EXPECT_STREQ("Brindlecor_Util (Static) 21.6 (rev-a)", Util_Version("21.6"));
  char buffer[64] = "untouched";
  EXPECT_EQ(nullptr, Util_Banner(buffer, sizeof buffer, "Brindlecor_Convert", "21.5", "d", "21.6"));
  EXPECT_STREQ("untouched", buffer);
  EXPECT_STREQ("Brindlecor_Convert (Static) 21.5 (rev-d)",
               Util_Banner(buffer, sizeof buffer, "Brindlecor_Convert", "21.5", "d", nullptr));
}

TEST(ProtectedRegion, OpenAtAnyDepthWithoutMessages)
{
  Capture_Start();
  Mutex_Access_Start();
  Mutex_Access_Start();
  Text_Copy text("a b");
  EXPECT_STREQ("a", Util_Next_Token(text.get(), " "));  // the tokenizer enters it again inside
  Mutex_Access_Stop();
  Mutex_Access_Stop();
  Mutex_Access_Stop();  // one too many does no harm either
  EXPECT_EQ(0, Captured_Total());
}

TEST(HexDigit, DigitsOfEitherCaseAndNothingElse)
{
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
               {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {' ', -1}, {'\xE0', -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(c.value, Util_Hex_Digit(c.c));
  }
}

// A path joined whole, or not at all: a joined path one byte too long for its buffer is refused
// and leaves the buffer empty rather than naming another file.
TEST(JoinPath, WholeOrNothing)
{
  struct {
    const char* folder;
    const char* name;
    size_t size;
    int result;
    const char* path;
  } const Cases[] = {
      {"/data/", "ct1.dcm", 32, 1, "/data/ct1.dcm"},
      {"/data/", "ct1.dcm", 14, 1, "/data/ct1.dcm"},  // the NUL takes the last byte
      {"/data/", "ct1.dcm", 13, 0, ""},
      {"", "name", 8, 1, "name"},
      {"/data/", "", 8, 1, "/data/"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.size);
    std::vector<char> out(c.size, 'x');
    EXPECT_EQ(Util_Join_Path(out.data(), out.size(), c.folder, c.name), c.result);
    EXPECT_STREQ(out.data(), c.path);
  }
}

}  // namespace
