// Table files: the line reader, attribute lines, the nesting written out as item and delimiter
// nodes, includes and the macro cache, and values written as text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <map>

#include "NEMA_Dictionary.h"
#include "command_runner.h"
#include "test_dicom_tables_support.h"
#include "utility_byte_order.h"

using namespace table_test;

namespace {

// An empty comment means the first line carries none, and an empty warning means the whole file
// must be read without a single warning.
struct Line_Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // lines read with result 1, in order
  std::string comment;             // comment of the first line
  std::string warning;             // a detail line expected among the warnings
};

// The fixture gives each case a folder of its own and a fresh message capture, so the warning
// counts cover that case alone.
class LineReader : public DicomTableTest, public ::testing::WithParamInterface<Line_Case> {};

TEST_P(LineReader, ReadsLinesByTheRules)
{
  const Line_Case& c = GetParam();
  std::string path = dir.write_file("lines.txt", c.bytes);
  FILE* stream = fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  std::vector<std::string> lines;
  std::string first_comment;
  char buffer[DICOM_TABLE_LINE_SIZE];
  char* comment = nullptr;
  // Each result other than 0 delivers one line, and n is the line number handed to the reader. The
  // loop ends at the end of the file, at a form feed and at a line that is too long alike, so only
  // the list of lines and the warnings tell these apart.
  for (int n = 1; DICOM_Table_Read_Line(nullptr, stream, "lines.txt", buffer, n, &comment); ++n) {
    if (lines.empty() && comment != nullptr)
      first_comment = comment;
    lines.emplace_back(buffer);
  }
  fclose(stream);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(first_comment, c.comment);
  if (c.warning.empty())
    EXPECT_EQ(Captured_Count(MSG_WARNING), 0);
  else
    EXPECT_EQ(Captured_Count(MSG_WARNING, c.warning), 1);
}

// A last line without a line feed is not delivered: "one\ntwo" gives only "one". The longest line
// has 2047 characters, which with the closing NUL makes 2048. A line of 3000 ends the reading, so
// "after" is missing from the expected lines. A bad character is kept but reported with its
// position counted from 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReader,
    ::testing::Values(
        Line_Case{"CrLfTabAndQuote", "a\tb\r\nit\x92s\n", {"a b", "it's"}, "", ""},
        Line_Case{"Comment", "(0010,0010) ; the name\nnext\n", {"(0010,0010) ", "next"},
                  " the name", ""},
        Line_Case{"FormFeedEndsTheFile", "one\ntwo\n\fthree\n", {"one", "two"}, "", ""},
        Line_Case{"LastLineWithoutLineFeed", "one\ntwo", {"one"}, "", ""},
        Line_Case{"BadCharacterKept", "a\x01z\n", {"a\x01z"}, "",
                  "Bad charact.\x01 0x1\x02 (pos:1)"},
        Line_Case{"LineTooLong", "short\n" + std::string(3000, 'x') + "\nafter\n", {"short"}, "",
                  "Line too long (>2048)"},
        Line_Case{"LongestLine", std::string(2047, 'y') + "\n", {std::string(2047, 'y')}, "", ""}),
    [](const ::testing::TestParamInfo<Line_Case>& info) { return std::string(info.param.name); });

using Tags = std::vector<Tag>;

// Going from no '>' to one opens an item, and coming back closes the item and then its sequence.
// Four lines thus give seven nodes: the four written ones, one item start and two delimiters.
TEST_F(DicomTableTest, FourLineExampleWritesTheNestingOut)
{
  ASSERT_EQ(Parse("(0008,1140) VR=SQ\n>(0008,1150)\n>(0008,1155)\n(0008,0020)\n"), 1);
  EXPECT_EQ(tag_test::Tags(list), (Tags{{0x0008, 0x1140}, Item_Start, {0x0008, 0x1150},
                                        {0x0008, 0x1155}, Item_Stop, Sequence_Stop,
                                        {0x0008, 0x0020}}));
  // A length of -1 marks an undefined length, which is why the sequence and its item need
  // delimiter nodes to end them.
  EXPECT_EQ(list->length, -1);              // the sequence
  EXPECT_EQ(list->next->length, -1);        // its item
  EXPECT_EQ(list->next->VR_dict, VR_I_);
  EXPECT_EQ(list->next->next->next->next->next->VR_dict, VR_Ia);
  // The first line, "(0008,1140) VR=SQ" with its line feed, takes 18 bytes, so the second line
  // starts at offset 18. The inserted item node lies between the two in the list but takes no
  // place in the file.
  EXPECT_EQ(list->next->next->table_pos, 18);  // where its line starts
  EXPECT_EQ(Captured_Count(MSG_WARNING), 0);
}

// Three lines cover what a line may say and what is filled in when it doesn't: without VR= the one
// of the dictionary is taken (PN for the name), and without type= the type is 3.
TEST_F(DicomTableTest, PrefixesTypeVrAndValue)
{
  ASSERT_EQ(Parse("!= (0010,0010) \"ANONYMOUS\" type=2\n"
                  "(0028,0010) \"512\" VR=US\n"
                  "-+(0029,0010) VR=LO\\LT desc=\"Creator name\" VN=1\n"),
            1);
  DICOM_Attribute* name = list;
  EXPECT_EQ(name->flags, DICOM_FLAG_MODULE | DICOM_FLAG_FORCED | DICOM_FLAG_DEFAULT);
  EXPECT_EQ(name->type, TYPE_2);
  EXPECT_EQ(name->VR_dict, VR_PN);
  EXPECT_EQ(name->mode, 8);
  // "ANONYMOUS" has nine characters, so a blank brings the value to an even length of ten.
  EXPECT_EQ(Bytes(name), "ANONYMOUS ");
  EXPECT_EQ(DICOM_Attribute_Entry(name), DICOM_Dictionary_Get(0x0010, 0x0010));

  DICOM_Attribute* rows = name->next;
  EXPECT_EQ(rows->type, TYPE_3);
  // 512 is 0x0200, stored low byte first as 00 02. The explicit size is needed because the string
  // would otherwise end at its leading zero byte.
  EXPECT_EQ(Bytes(rows), std::string("\x00\x02", 2));  // mode 8: little-endian

  DICOM_Attribute* creator = rows->next;
  EXPECT_EQ(creator->flags, DICOM_FLAG_MODULE | DICOM_FLAG_DELETE_MARK | DICOM_FLAG_APPEND);
  // Of the alternatives in VR=LO\LT the first is taken. The VN=1 on the same line gives no warning
  // either.
  EXPECT_EQ(creator->VR_dict, VR_LO);
  ASSERT_NE(creator->description, nullptr);
  EXPECT_STREQ(creator->description, "Creator name");
  EXPECT_EQ(Captured_Count(MSG_WARNING), 0);
}

// The type is compared only when added is true, so the 0 in the rows of refused tags is just a
// filler.
struct Syntax_Case {
  const char* line;
  std::string detail;
  bool added;
  uint16_t type;
};

// What stands before the error is kept and what follows is lost: "type=1 "x" VR=OB" still gives
// type 1, while "bogus type=1" leaves type 3. An unreadable tag adds no node at all. In each case
// the parse itself still returns 1.
TEST_F(DicomTableTest, SyntaxErrorsSkipTheRestAndWarn)
{
  const Syntax_Case cases[] = {
      {"(0008,0060) type=1Cx", "Syntax error\"type=xx\" (=\x01type=1Cx\x02)", true, TYPE_3},
      {"(0008,0060) VR=C", "Syntax error\"VR=xx\" (=\x01VR=C\x02)", true, TYPE_3},
      {"(0008,0060) bogus type=1", "Syntax error (=\x01" "bogus\x02)", true, TYPE_3},
      {"(0008,0060) type=1 \"x\" VR=OB", "Problem with value (=\x01x\x02)", true, TYPE_1},
      {"0008,0060 type=1",
       "expecting \"\x01(xxxx,yyyy) ...\x02\" instead of \"\x01" "0008,0060 type=1\x02\"", false,
       0},
      {"(0008,G060)", "expecting", false, 0},
      {"(00080,0060)", "expecting", false, 0},
  };
  for (const Syntax_Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Messages and list are emptied for each case; otherwise the counts of exactly one would add
    // up over the cases and nodes of an earlier line would hide a refused tag.
    Captured_Clear();
    tag_test::Free_Tree(&list);
    ASSERT_EQ(Parse(std::string(c.line) + "\n"), 1);
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // here the 1 of the line number.
    EXPECT_EQ(Captured_Count(MSG_WARNING, "reading Attribute file:\x01test.txt\x02 line:\x01" "1\x02"), 1);
    EXPECT_EQ(Captured_Count(MSG_WARNING, c.detail), 1);
    ASSERT_EQ(list != nullptr, c.added);
    if (c.added) {
      EXPECT_EQ(list->type, c.type);
    }
  }
}

TEST_F(DicomTableTest, BlankAndCommentLinesAreEmpty)
{
  ASSERT_EQ(Parse("   ; only a comment\n\t\n(0008,0060) ; the modality\n"), 1);
  EXPECT_EQ(tag_test::Tags(list), (Tags{{0x0008, 0x0060}}));
  EXPECT_EQ(list->VR_dict, VR_CS);
  EXPECT_EQ(Captured_Count(MSG_WARNING), 0);
}

TEST_F(DicomTableTest, FormFeedKeepsTheLinesBefore)
{
  // The tag behind the form feed stands on the same line and is dropped with everything after it.
  ASSERT_EQ(Parse("(0008,0060)\n\f(0008,0070)\n"), 1);
  EXPECT_EQ(tag_test::Tags(list), (Tags{{0x0008, 0x0060}}));
}

TEST_F(DicomTableTest, LongLineStopsTheFile)
{
  // The 3000 characters push the line past the limit. Neither it nor the valid line after it gives
  // a node, but the lines before stay and the result is still 1.
  const std::string long_line = "(0008,0070) desc=\"" + std::string(3000, 'x') + "\"\n";
  ASSERT_EQ(Parse("(0008,0060)\n" + long_line + "(0008,0080)\n"), 1);
  EXPECT_EQ(tag_test::Tags(list), (Tags{{0x0008, 0x0060}}));
  EXPECT_EQ(Captured_Count(MSG_WARNING, "Line too long (>2048)"), 1);
}

// The third line has three '>' after a line with one, yet only one more item is opened, so
// (0008,0100) lands in the item of (0040,A170). At the end of the file both levels are closed from
// the inside out, an item delimiter before each sequence delimiter.
TEST_F(DicomTableTest, DeeperLinesOpenOneLevelAndTheEndClosesAll)
{
  ASSERT_EQ(Parse("(0008,1140) VR=SQ\n>(0040,A170) VR=SQ\n>>>(0008,0100)\n"), 1);
  EXPECT_EQ(tag_test::Tags(list),
            (Tags{{0x0008, 0x1140}, Item_Start, {0x0040, 0xA170}, Item_Start, {0x0008, 0x0100},
                  Item_Stop, Sequence_Stop, Item_Stop, Sequence_Stop}));
}

// Runs the parse of text in a child that an alarm ends: a parse that never returns fails.
void Expect_Parse_Ends(DicomTableTest& test, const std::string& text)
{
  // The child exits with 0 only if the parse returned 1; ending by the alarm's signal is no normal
  // exit and fails too. The list built in the child is lost with it, so callers parse the text
  // again to look at the nodes.
  ASSERT_EXIT(
      {
        alarm(5);
        exit(test.Parse(text) == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DicomTableTest, EmptySequenceEndingAnItemClosesInsideIt)
{
  // The order of the closing loop as first written put the item's delimiter before the
  // delimiter of the empty sequence inside it.
  ASSERT_EQ(Parse("(0400,0561) VR=SQ\n>(0400,0564)\n>(0400,0550) VR=SQ\n(0040,A390) VR=SQ\n"), 1);
  // (0400,0550) has no lines below it and gets just a sequence delimiter, with no item. It comes
  // before the item and sequence delimiters of (0400,0561). The last sequence, (0040,A390), is
  // empty as well and is closed by the end of the file.
  EXPECT_EQ(tag_test::Tags(list),
            (Tags{{0x0400, 0x0561}, Item_Start, {0x0400, 0x0564}, {0x0400, 0x0550}, Sequence_Stop,
                  Item_Stop, Sequence_Stop, {0x0040, 0xA390}, Sequence_Stop}));
}

TEST_F(DicomTableTest, SequenceDelimiterLineEndsAndClosesItsSequence)
{
  // The line closes the outer sequence itself; the inner one open below it is closed first.
  const std::string text =
      "(0008,1140) VR=SQ\n>(0040,A170) VR=SQ\n>>(0008,0100)\n(FFFE,E0DD)\n(0008,0020)\n";
  Expect_Parse_Ends(*this, text);
  ASSERT_EQ(Parse(text), 1);
  // The outer sequence has one delimiter, the written one; no second is added when (0008,0020)
  // follows at the top level.
  EXPECT_EQ(tag_test::Tags(list),
            (Tags{{0x0008, 0x1140}, Item_Start, {0x0040, 0xA170}, Item_Start, {0x0008, 0x0100},
                  Item_Stop, Sequence_Stop, Item_Stop, Sequence_Stop, {0x0008, 0x0020}}));
}

// Six lines give six nodes: where the item and its delimiters are written out, none are inserted
// besides them. The second (FFFE,E0DD), with no sequence left open, stays as a node.
TEST_F(DicomTableTest, WrittenOutItemsAreNotDoubled)
{
  ASSERT_EQ(Parse("(0008,1140) VR=SQ\n>(FFFE,E000)\n>(0008,1150)\n>(FFFE,E00D)\n(FFFE,E0DD)\n"
                  "(FFFE,E0DD)\n"),
            1);
  EXPECT_EQ(tag_test::Tags(list), (Tags{{0x0008, 0x1140}, Item_Start, {0x0008, 0x1150},
                                        Item_Stop, Sequence_Stop, Sequence_Stop}));
}

// The file name is "DICOM_Include_", the name with underscores for blanks, and ".txt". Quotes and
// extra blanks around the name don't count. The macro's lines carry no '>' and take the depth of
// the Include line, so each sequence gets its own item around them.
TEST_F(DicomTableTest, IncludeReadsTheMacroOnceWithBlanksAsUnderscores)
{
  Use_Folder();
  Write("DICOM_Include_Code_Sequence_Macro.txt", "(0008,0100) type=1\n(0008,0104) type=1\n");
  ASSERT_EQ(Parse("(0008,1140) VR=SQ\n>Include \"Code Sequence Macro\"\n"
                  "(0008,2112) VR=SQ\n>  Include   \"Code Sequence Macro\"  \n"),
            1);
  EXPECT_EQ(tag_test::Tags(list),
            (Tags{{0x0008, 0x1140}, Item_Start, {0x0008, 0x0100}, {0x0008, 0x0104}, Item_Stop,
                  Sequence_Stop, {0x0008, 0x2112}, Item_Start, {0x0008, 0x0100},
                  {0x0008, 0x0104}, Item_Stop, Sequence_Stop}));
  EXPECT_EQ(list->next->next->type, TYPE_1);
  // The first Include reads the file and the second finds it in memory, hence one such trace. It
  // shows only because the fixture raises TRACE_MODE.
  EXPECT_EQ(Captured_Count("-> macro already in memory"), 1);
  EXPECT_EQ(Captured_Count(MSG_WARNING), 0);
}

TEST_F(DicomTableTest, MissingMacroWarnsWithTheIncludingLine)
{
  Use_Folder();
  ASSERT_EQ(Parse("(0008,0060)\nInclude Nothing Here\n"), 1);
  EXPECT_EQ(tag_test::Tags(list), (Tags{{0x0008, 0x0060}}));
  EXPECT_EQ(Captured_Count(MSG_WARNING, "reading Attribute file:\x01test.txt\x02 line:\x01" "2\x02"), 1);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "Unable to open included file:\x01\"DICOM_Include_Nothing_Here.txt\"\x02"), 1);
}

TEST_F(DicomTableTest, SelfAndMutualIncludesEnd)
{
  Use_Folder();
  Write("DICOM_Include_Self.txt", "(0008,0100)\nInclude Self\n(0008,0104)\n");
  Write("DICOM_Include_A.txt", "(0008,0100)\nInclude B\n");
  Write("DICOM_Include_B.txt", "(0008,0102)\nInclude A\n");
  Expect_Parse_Ends(*this, "Include Self\nInclude A\n");
  ASSERT_EQ(Parse("Include Self\nInclude A\n"), 1);
  // Self gives its own two tags, as the line after the refused inner Include is still read. A
  // gives (0008,0100) and, through B, (0008,0102); B's Include of A is refused. That makes one
  // loop warning for each of the two chains.
  EXPECT_EQ(tag_test::Tags(list), (Tags{{0x0008, 0x0100}, {0x0008, 0x0104}, {0x0008, 0x0100},
                                        {0x0008, 0x0102}}));
  EXPECT_EQ(Captured_Count(MSG_WARNING, "Include loop on:"), 2);
  DICOM_Module_Include_Clear(nullptr);
}

TEST_F(DicomTableTest, TableFilesAreFoundRegardlessOfCase)
{
  Write("DICOM_Attributes_general image.txt", "(0020,0013)\n");
  FILE* stream = DICOM_Table_Open(Folder().c_str(), "DICOM_Attributes_General Image.txt");
  ASSERT_NE(stream, nullptr);
  fclose(stream);
  EXPECT_EQ(DICOM_Table_Open(Folder().c_str(), "DICOM_Attributes_Other.txt"), nullptr);
  // Only regular files open: a FIFO of that name would hang the read.
  ASSERT_EQ(mkfifo(dir.file("DICOM_Attributes_Fifo.txt").c_str(), 0600), 0);
  EXPECT_EQ(DICOM_Table_Open(Folder().c_str(), "DICOM_Attributes_Fifo.txt"), nullptr);
  // The FIFO is asked for under its exact name and in other case, so neither way of finding a file
  // may open it.
  EXPECT_EQ(DICOM_Table_Open(Folder().c_str(), "dicom_attributes_fifo.txt"), nullptr);
}

struct Value_Case {
  uint16_t vr;
  const char* text;
  int result;
  std::string bytes;
};

// Copies by size, so zero bytes inside a value survive. It does not order anything: the byte order
// is that of the bytes passed in, which is why the big-endian test can use it too.
std::string Le(const unsigned char* bytes, size_t size)
{
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

TEST(DicomTableValue, TextBecomesTheBinaryValueOfItsVr)
{
  // Text is padded to an even length, "ABC" with a blank and "1.2.3" with a zero byte, while "AB"
  // stays as it is. Numbers are decimal even for AT: "16 32" gives 0x0010 and 0x0020. 1e300 is too
  // large for a float and becomes infinity.
  const Value_Case cases[] = {
      {VR_LO, "ABC", 1, "ABC "},
      {VR_CS, "AB", 1, "AB"},
      {VR_UI, "1.2.3", 1, std::string("1.2.3\0", 6)},
      {VR_US, "512", 1, std::string("\x00\x02", 2)},
      // Every number may be separated by '\': three numbers give three values.
      {VR_US, "1\\2\\3", 1, std::string("\x01\x00\x02\x00\x03\x00", 6)},
      {VR_AT, "16 32", 1, std::string("\x10\x00\x20\x00", 4)},
      {VR_SS, "-2", 1, "\xFE\xFF"},
      {VR_UL, "4294967295", 1, "\xFF\xFF\xFF\xFF"},
      {VR_SL, "-1", 1, "\xFF\xFF\xFF\xFF"},
      {VR_FL, "1.5", 1, Le(Util_Put_Float(0, 1.5f), 4)},
      {VR_FL, "1e300", 1, Le(Util_Put_Float(0, HUGE_VALF), 4)},
      {VR_FD, "0.25", 1, Le(Util_Put_Double(0, 0.25), 8)},
      {VR_OB, "1", 0, ""},
      {VR_US, "", 1, ""},
  };
  for (const Value_Case& c : cases) {
    SCOPED_TRACE(c.text);
    DICOM_Attribute node{};
    node.mode = 8;
    node.VR_dict = c.vr;
    // The node starts with an old value of four bytes, so the refused OB and the empty US text
    // also show that it doesn't survive: both end with length 0.
    node.data = static_cast<unsigned char*>(malloc(4));
    node.length = 4;
    EXPECT_EQ(DICOM_Attribute_Value_From_Str(&node, c.text), c.result);
    EXPECT_EQ(Bytes(&node), c.bytes);
    EXPECT_EQ(node.length, static_cast<int32_t>(c.bytes.size()));
    free(node.data);
  }
  EXPECT_EQ(DICOM_Attribute_Value_From_Str(nullptr, "1"), 0);
}

TEST(DicomTableValue, ValuesBeyondTheBufferAreDropped)
{
  DICOM_Attribute node{};
  node.mode = 9;  // big-endian
  node.VR_dict = VR_FD;
  std::string many;
  // 200 doubles would need 1600 bytes. The value stops at 1024, which holds the first 128 numbers,
  // and the result is still 1.
  for (int i = 0; i < 200; ++i)
    many += std::to_string(i) + "\\";
  ASSERT_EQ(DICOM_Attribute_Value_From_Str(&node, many.c_str()), 1);
  EXPECT_EQ(node.length, 1024);
  // Bytes 8 to 15 are the second number, 1.0, and must be big-endian as mode 9 asks.
  EXPECT_EQ(Bytes(&node).substr(8, 8), Le(Util_Put_Double(1, 1.0), 8));
  free(node.data);
}

// The table files of a folder by name, with their bytes.
std::map<std::string, std::string> Table_Files(const std::string& folder)
{
  std::map<std::string, std::string> files;
  DIR* dir = opendir(folder.c_str());
  // A folder that can't be opened looks like one without tables, so callers have to check that
  // they got something.
  if (dir == nullptr)
    return files;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind("DICOM_", 0) != 0)
      continue;
    files[name] = Read_Test_File(folder + "/" + name);
  }
  closedir(dir);
  return files;
}

TEST(DicomTableFiles, ShippedFilesArePlainAsciiEndingWithALineFeed)
{
  auto files = Table_Files(Shipped_Tables());
  // Without this an empty folder would pass, since the loop below would check nothing.
  ASSERT_FALSE(files.empty());
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n');
    // Line feed and the printable characters from blank to '~' are allowed; tabs, carriage returns
    // and form feeds are not. A form feed would make the reader stop early.
    EXPECT_EQ(bytes.find_first_not_of("\n !\"#$%&'()*+,-./0123456789:;<=>?@"
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                      "abcdefghijklmnopqrstuvwxyz{|}~"),
              std::string::npos);
  }
}

TEST(DicomTableFiles, GeneratorGivesTheShippedFiles)
{
  const char* sources[] = {"/usr/share/gdcm-3.0/XML/Part3.xml",
                           "/usr/share/libdcmtk17/private.dic"};
  for (const char* source : sources)
    if (access(source, R_OK) != 0)
      GTEST_SKIP() << source << " is not installed";
  Temp_Dir out;
  std::string command = "/usr/bin/python3 " + Shell_Quote(BRIN_SOURCE_DIR "/tools/gen_dicom_tables.py") +
                        " --out " + Shell_Quote(out.path());
  ASSERT_EQ(Command_Status(command), 0);
  auto made = Table_Files(out.path());
  auto shipped = Table_Files(Shipped_Tables());
  // Equal counts together with every shipped name being found mean that the generator makes no
  // extra file either.
  ASSERT_EQ(made.size(), shipped.size());
  for (const auto& [name, bytes] : shipped) {
    SCOPED_TRACE(name);
    // Checked before made[name], which would insert an empty entry for a missing file.
    ASSERT_EQ(made.count(name), 1u);
    EXPECT_EQ(made[name], bytes);
  }
}

}  // namespace
