// The parser registries and the parse walk: which parser each top-level attribute reaches, the
// creator-prefix rule of private blocks, and how a parser's result steers the walk.
#include <cstdio>

#include "NEMA_Tag_Parse.h"
#include "test_tag_helpers.h"

namespace tag_test {
namespace {

// One entry per parser call, in call order, such as "siemens-med(0009,1001)". The logging parsers
// append to it, and it is cleared before each walk whose calls are compared, so entries of an
// earlier walk can't satisfy a later comparison.
std::vector<std::string> Calls;
// The two lists serve as addresses only: the tests compare which pointer a parser received or the
// walk returned, so they need two distinct arrays, not any images.
Brin_Image* List_A[1] = {nullptr};
Brin_Image* List_B[1] = {nullptr};

void Log(const char* parser, const DICOM_Attribute* node, Brin_Image** list)
{
  char line[64];
  // Only List_B is marked, so "group(0010,0010)B" proves that a parser got the replaced list,
  // while an entry without a suffix came with another one.
  snprintf(line, sizeof line, "%s(%04x,%04x)%s", parser, node->group, node->element,
           list == List_B ? "B" : "");
  Calls.emplace_back(line);
}

// A parser that logs its call under its name and hands the list back.
template <const char* Name>
Brin_Image** Logging_Parser(HWND, DICOM_Sequence_Root*, DICOM_Attribute* node, Brin_Image** list)
{
  Log(Name, node, list);
  return list;
}

// A string literal can't be a template argument, but a named array can. Each name thus gives its
// own plain function, which a registry of function pointers can hold and the log can tell apart.
constexpr char Group_Name[] = "group", Siemens_Name[] = "siemens",
               Siemens_Med_Name[] = "siemens-med", Spi_Name[] = "spi";
constexpr NEMA_Parse_Fct Group_Parser = Logging_Parser<Group_Name>;
constexpr NEMA_Parse_Fct Siemens_Parser = Logging_Parser<Siemens_Name>;
constexpr NEMA_Parse_Fct Siemens_Med_Parser = Logging_Parser<Siemens_Med_Name>;
constexpr NEMA_Parse_Fct Spi_Parser = Logging_Parser<Spi_Name>;

// Hands back another list than it was given, which shows whether the walk passes a parser's result
// on.
Brin_Image** Replacing_Parser(HWND, DICOM_Sequence_Root*, DICOM_Attribute* node,
                              Brin_Image** list)
{
  Log("replace", node, list);
  return List_B;
}

Brin_Image** Failing_Parser(HWND, DICOM_Sequence_Root*, DICOM_Attribute* node, Brin_Image** list)
{
  Log("fail", node, list);
  return nullptr;
}

// Registrations and attributes are functions, not values, because the table is built before the
// tests run: the parsers must be added after the fixture's reset, and each case needs nodes of its
// own.
struct ParseCase {
  const char* name;
  void (*registrations)();
  std::vector<DICOM_Attribute*> (*attributes)();
  Brin_Image** expected_result;
  std::vector<std::string> expected_calls;
};

// A private block between two standard groups: creator element 0x0010 reserves the elements 0x1000
// to 0x10FF of group 9, so 0x1001 belongs to "SIEMENS MED".
std::vector<DICOM_Attribute*> Mixed_Groups()
{
  return {Node(8, 0x20), Node(9, 0x10, DICOM_FLAG_PRIVATE, "SIEMENS MED"),
          Node(9, 0x1001, DICOM_FLAG_PRIVATE), Node(0x10, 0x10)};
}

// Two blocks in one group: 0x1008 belongs to the creator in 0x0010, whose text has blanks at both
// ends, and 0x1120 to the one in 0x0011.
std::vector<DICOM_Attribute*> Padded_Creator()
{
  return {Node(0x29, 0x10, DICOM_FLAG_PRIVATE, "  SIEMENS MED DISPLAY   "),
          Node(0x29, 0x11, DICOM_FLAG_PRIVATE, "OTHER MAKER"),
          Node(0x29, 0x1008, DICOM_FLAG_PRIVATE), Node(0x29, 0x1120, DICOM_FLAG_PRIVATE)};
}

const ParseCase Parse_Cases[] = {
    {"EachGroupReachesItsParserAndPrivateOnesGoThroughTheirCreator",
     [] {
       DICOM_Attribute_Parse_Add_Group(8, Group_Parser);
       DICOM_Attribute_Parse_Add_Private("SIEMENS MED", Siemens_Med_Parser);
     },
     Mixed_Groups, List_A, {"group(0008,0020)", "siemens-med(0009,1001)"}},
    {"TheFirstRegisteredPrefixOfATrimmedCreatorWins",
     [] {
       // One letter longer than the trimmed creator, so it is no prefix of it. Both later ones
       // are, and "SIEMENS" wins because it was added first, although "SIEMENS MED" matches more.
       // 0x1120 reaches nobody, as no registration begins "OTHER MAKER".
       DICOM_Attribute_Parse_Add_Private("SIEMENS MED DISPLAYS", Failing_Parser);
       DICOM_Attribute_Parse_Add_Private("SIEMENS", Siemens_Parser);
       DICOM_Attribute_Parse_Add_Private("SIEMENS MED", Siemens_Med_Parser);
     },
     Padded_Creator, List_A, {"siemens(0029,1008)"}},
    {"CreatorElementsAreNeverParsedEvenByACatchAllCreator",
     [] { DICOM_Attribute_Parse_Add_Private("", Siemens_Parser); }, Padded_Creator, List_A,
     {"siemens(0029,1008)", "siemens(0029,1120)"}},
    {"AnSpiGroupTakesPrivateAttributesBeforeTheirCreator",
     [] {
       // The group's parser also gets the creator element 0x0010 itself, which the creator rule
       // would skip.
       DICOM_Attribute_Parse_Add_SPI(9, Spi_Parser);
       DICOM_Attribute_Parse_Add_Group(8, Group_Parser);
       DICOM_Attribute_Parse_Add_Private("SIEMENS MED", Siemens_Med_Parser);
     },
     Mixed_Groups, List_A, {"group(0008,0020)", "spi(0009,0010)", "spi(0009,1001)"}},
    {"AReplacedListReachesTheFollowingParsersAndTheCaller",
     [] {
       DICOM_Attribute_Parse_Add_Group(8, Replacing_Parser);
       DICOM_Attribute_Parse_Add_Group(0x10, Group_Parser);
     },
     Mixed_Groups, List_B, {"replace(0008,0020)", "group(0010,0010)B"}},
    {"AParserReturningNullStopsTheWalkAtOnce",
     [] {
       // The parser of group 0x10 is registered only to show that the walk doesn't get that far.
       DICOM_Attribute_Parse_Add_Group(8, Failing_Parser);
       DICOM_Attribute_Parse_Add_Group(0x10, Group_Parser);
     },
     Mixed_Groups, nullptr, {"fail(0008,0020)"}},
    {"ASecondRegistrationOfAGroupIsNeverReached",
     [] {
       DICOM_Attribute_Parse_Add_Group(0x10, Group_Parser);
       DICOM_Attribute_Parse_Add_Group(0x10, Failing_Parser);
     },
     Mixed_Groups, List_A, {"group(0010,0010)"}},
    {"AnEmptyListReturnsTheGivenRecords", [] { DICOM_Attribute_Parse_Add_Group(8, Failing_Parser); },
     [] { return std::vector<DICOM_Attribute*>{}; }, List_A, {}},
};

struct ParseTable : TagTest, ::testing::WithParamInterface<ParseCase> {
  void SetUp() override
  {
    TagTest::SetUp();
    Calls.clear();
    // The registries outlive a test, so they are emptied before and after each one; a leftover
    // registration would come first and win.
    DICOM_Attribute_Parse_Reset();
  }
  void TearDown() override
  {
    DICOM_Attribute_Parse_Reset();
    TagTest::TearDown();
  }
};

TEST_P(ParseTable, Holds)
{
  const ParseCase& c = GetParam();
  c.registrations();
  head = Chain(c.attributes());
  EXPECT_EQ(c.expected_result, DICOM_Attribute_Parse(nullptr, &root, head, List_A));
  EXPECT_EQ(c.expected_calls, Calls);
  // Emptied registries reach nobody.
  DICOM_Attribute_Parse_Reset();
  Calls.clear();
  EXPECT_EQ(List_A, DICOM_Attribute_Parse(nullptr, &root, head, List_A));
  EXPECT_TRUE(Calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Parse, ParseTable, ::testing::ValuesIn(Parse_Cases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so a
                           // new case name must not contain blanks or dashes.
                           return std::string(info.param.name);
                         });

using ParseCreator = ParseTable;

// A plain TEST_F has no parameter, so this test must not call GetParam() and builds its
// registrations and nodes itself.
TEST_F(ParseCreator, LongCreatorTextsAreBoundedOnBothSides)
{
  // A registration longer than the field keeps its start; a file value compares at most its
  // first 64 bytes, so a registration of exactly those bytes still matches.
  const std::string value(80, 'C');
  // Too long a text is still accepted with 1; made of another letter, it can't match the creator,
  // so a call of the failing parser would reveal a faulty comparison.
  EXPECT_EQ(1, DICOM_Attribute_Parse_Add_Private(std::string(200, 'X').c_str(), Failing_Parser));
  EXPECT_EQ(1, DICOM_Attribute_Parse_Add_Private(value.substr(0, 64).c_str(), Siemens_Parser));
  head = Chain({Node(0x19, 0x10, DICOM_FLAG_PRIVATE, value.c_str()),
                Node(0x19, 0x1001, DICOM_FLAG_PRIVATE)});
  EXPECT_EQ(List_A, DICOM_Attribute_Parse(nullptr, &root, head, List_A));
  EXPECT_EQ((std::vector<std::string>{"siemens(0019,1001)"}), Calls);
}

}  // namespace
}  // namespace tag_test
