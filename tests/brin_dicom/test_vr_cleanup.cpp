// Validation and repair by VR: one table row per rule (the value before and after, the result,
// the flags and the message it must give), the byte-order conversion in both orders, the
// value-multiplicity check against the dictionary, the code-string repair and the walk over a
// tree with items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Dictionary.h"
#include "NEMA_Tag_Cleanup.h"
#include "test_tag_helpers.h"

namespace {

using namespace tag_test;
using Bytes = std::string;  // value bytes, NULs included

DICOM_Attribute* Value_Node(uint16_t VR, const Bytes& value, uint16_t group = 0x0008,
                            uint16_t element = 0x9999)
{
  DICOM_Attribute* node = Node(group, element, DICOM_FLAG_DICOM);
  node->VR_read = VR;
  node->length = static_cast<int32_t>(value.size());
  node->data = static_cast<unsigned char*>(malloc(value.size() + 1));
  memcpy(node->data, value.data(), value.size());
  return node;
}

struct Rule_Case {
  const char* name;
  uint16_t VR;
  Bytes in;
  Bytes out;        // value afterwards; "" when it is gone (data NULL)
  int result;       // of DICOM_Attribute_Cleanup_Tag
  uint16_t flags;   // flags that must be set (beyond the origin)
  const char* message;  // a part of a message that must be given ("" for none)
  bool empty_kept = false;  // an empty value that keeps its buffer
};

void PrintTo(const Rule_Case& c, std::ostream* out)
{
  *out << c.name;
}

// Notes go to the retired level: make them visible too.
struct VR_Test : TagTest {
  void SetUp() override
  {
    TagTest::SetUp();
    Msg_Level_Retired = MSG_WARNING;
  }
};

const std::string Letters320 = std::string(320, 'A');

// n times CYRILLIC CAPITAL LETTER ZHE in UTF-8 (two bytes each).
std::string Cyrillic(size_t n)
{
  std::string text;
  for (size_t i = 0; i < n; ++i)
    text += "\xD0\x96";
  return text;
}

const Rule_Case Rule_Cases[] = {
    // code strings
    {"CS_multi_value_trailing_blank", VR_CS, "ORIGINAL\\PRIMARY\\AXIAL ", "ORIGINAL\\PRIMARY\\AXIAL",
     1, 0, ""},
    {"CS_lower_case_removed", VR_CS, "abc", "", 1, DICOM_FLAG_SYNTAX_ERROR,
     "3 char in \"\x01" "abc"},
    {"CS_two_leading_outside_set", VR_CS, "x-AB", "AB", 1, DICOM_FLAG_SYNTAX_ERROR, "2 char in"},
    {"CS_trailing_backslash", VR_CS, "A\\B\\", "A\\B ", 1, DICOM_FLAG_SYNTAX_ERROR,
     "Removed last char"},
    {"CS_inner_values_trimmed", VR_CS, "A \\ B\\C", "A\\B\\C ", 1, 0, ""},
    {"CS_second_value_cut_to_16", VR_CS, "AB\\ABCDEFGHIJKLMNOPQ", "AB\\ABCDEFGHIJKLMNOP ", 1,
     DICOM_FLAG_SYNTAX_ERROR, "String too long! (\x01" "17\x02/vs/\x01" "16 max\x02)"},
    {"LO_tabs_around_values_trimmed", VR_LO, "a\t\\\tb", "a\\b ", 1, 0, ""},
    {"CS_value_cut_to_16", VR_CS, "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOP", 1,
     DICOM_FLAG_SYNTAX_ERROR, "String too long! (\x01" "18\x02/vs/\x01" "16 max\x02)"},
    // texts
    {"LO_cut_to_64", VR_LO, std::string(70, 'x'), std::string(64, 'x'), 1,
     DICOM_FLAG_SYNTAX_ERROR, "/vs/\x01" "64 max"},
    // UTF-8 texts (every character set but Latin-1 is decoded to UTF-8 first) are cut after
    // whole characters, as many as the maximum; Latin-1 bytes are characters.
    {"LO_utf8_cut_to_64_characters", VR_LO, Cyrillic(70), Cyrillic(64), 1, DICOM_FLAG_SYNTAX_ERROR,
     "String too long! (\x01" "70\x02/vs/\x01" "64 max\x02)"},
    {"LO_utf8_of_64_characters_kept", VR_LO, std::string(63, 'x') + Cyrillic(1),
     std::string(63, 'x') + Cyrillic(1) + " ", 1, 0, ""},
    {"LO_latin1_cut_to_64_bytes", VR_LO, std::string(70, '\xC6'), std::string(64, '\xC6'), 1,
     DICOM_FLAG_SYNTAX_ERROR, "/vs/\x01" "64 max"},
    {"PN_cut_before_trim", VR_PN, "  " + Letters320, std::string(318, 'A'), 1,
     DICOM_FLAG_SYNTAX_ERROR, "(\x01" "322\x02/vs/\x01" "320 max"},
    {"SH_nul_pad_repaired", VR_SH, Bytes("ab\0", 3), "ab", 1, 0, "(NULL instead of SPACE)"},
    {"DS_trimmed_and_padded", VR_DS, " 1.5 ", "1.5 ", 1, 0, ""},
    {"DT_trailing_blank", VR_DT, "20010101120000 ", "20010101120000", 1, 0, ""},
    {"LT_stripped_then_padded", VR_LT, "abc  ", "abc ", 1, 0, ""},
    {"ST_cut_to_1024", VR_ST, std::string(1030, 's'), std::string(1024, 's'), 1,
     DICOM_FLAG_SYNTAX_ERROR, "max\x02) Truncated to"},
    {"UT_no_maximum", VR_UT, std::string(20000, 'u'), std::string(20000, 'u'), 1, 0, ""},
    {"AE_control_bytes", VR_AE, Bytes("AB\0C", 4), "AB_C", 1, 0, "1 Invalid character in data"},
    {"UI_blank_pad_repaired", VR_UI, "1.2.3 ", Bytes("1.2.3\0", 6), 1, 0,
     "(SPACE instead of NULL)"},
    {"UI_nul_padded_passes", VR_UI, Bytes("1.2.3\0", 6), Bytes("1.2.3\0", 6), 1, 0, ""},
    // dates. A six-digit date keeps its month as written: this replaces the old repair that added
    // 1 to it, which made 981231 the month 13 (19981331), moved 980115 to February and wrote a
    // month 99 as 100, one byte past the 8-byte value.
    {"DA_six_digits", VR_DA, "981231", "19981231", 1, 0, "Old syntax!"},
    {"DA_six_digits_january", VR_DA, "980115", "19980115", 1, 0, "Old syntax!"},
    {"DA_six_digits_next_century", VR_DA, "450101", "20450101", 1, 0, "Old syntax!"},
    {"DA_six_digits_month_99", VR_DA, "989901", "19989901", 1, 0, "Old syntax!"},
    {"DA_dotted", VR_DA, "1998.12.31", "19981231", 1, 0, "Old syntax!"},
    {"DA_y2k_form_removed", VR_DA, "19100.12.3", "", 0, 0, "\x01" "2000123?\x02"},
    {"DA_hyphens_removed", VR_DA, "1998-12-31", "19981231", 1, DICOM_FLAG_SYNTAX_ERROR,
     "2 char in"},
    {"DA_bad_length_removed", VR_DA, "1998", "", 0, 0, "Expecting 6, 8 or 10 bytes but got 4"},
    // times
    {"TM_colons", VR_TM, "12:30:45.5", "123045.5", 1, DICOM_FLAG_SYNTAX_ERROR, "Old syntax!"},
    {"TM_plain", VR_TM, "123045", "123045", 1, 0, ""},
    // integers
    {"IS_decimals_truncated", VR_IS, "12.7\\-3.9", "12\\-3 ", 1, 0, "Converted from"},
    {"IS_nine_digits", VR_IS, "1\\123456789", "1\\123456789 ", 1, 0, ""},
    {"IS_int32_max", VR_IS, "2147483647", "2147483647", 1, 0, ""},
    {"IS_int32_min", VR_IS, "-2147483648 ", "-2147483648 ", 1, 0, ""},
    {"IS_three_billion", VR_IS, "3000000000", "", 0, DICOM_FLAG_INVALID, "Value out of range"},
    // the first-digit test alone would let these ten digits through
    {"IS_ten_digits_above_max", VR_IS, "2999999999", "", 0, DICOM_FLAG_INVALID,
     "Value out of range (\x01" "2999999999"},
    {"IS_just_above_max", VR_IS, "2147483648", "", 0, DICOM_FLAG_INVALID, "out of range"},
    {"IS_just_below_min", VR_IS, "-2147483649", "", 0, DICOM_FLAG_INVALID, "out of range"},
    {"IS_plus_counts", VR_IS, "+2147483647", "", 0, DICOM_FLAG_INVALID,
     "(\x01+2147483647\x02 \\vs\\"},
    // a decimal outside the range is refused, never cast
    {"IS_decimal_out_of_range", VR_IS, "3000000000.5", "", 0, DICOM_FLAG_INVALID,
     "out of range"},
    // ages
    {"AS_two_characters", VR_AS, "5Y", "005Y", 1, 0, ""},
    {"AS_four_characters", VR_AS, "045Y", "045Y", 1, 0, ""},
    {"AS_one_character_stays", VR_AS, "Y", "Y", 1, 0, "Expecting 4 bytes but got 1 bytes"},
    {"AS_long_keeps_last_four", VR_AS, "12345Y", "345Y", 1, 0, ""},
    // sizes
    {"US_odd_removed", VR_US, "abc", "", 0, DICOM_FLAG_INVALID, "\"Unsigned Short\" but got 3"},
    {"SS_odd_removed", VR_SS, "abc", "", 0, DICOM_FLAG_INVALID, "\"Signed Short\""},
    {"UL_removed", VR_UL, "abcde", "", 0, DICOM_FLAG_INVALID, "\"Signed Long\" but got 5"},
    {"SL_removed", VR_SL, "abcde", "", 0, DICOM_FLAG_INVALID, "\"Signed Long\""},
    {"FL_removed", VR_FL, "abcdef", "", 0, DICOM_FLAG_INVALID, "\"Floation Point\" but"},
    {"FD_removed", VR_FD, "abcdefghijkl", "", 0, DICOM_FLAG_INVALID, "\"Floation Point Double\""},
    {"OF_removed", VR_OF, "abcdef", "", 0, DICOM_FLAG_INVALID, "\"Other Float\""},
    {"OW_removed", VR_OW, "abc", "", 0, DICOM_FLAG_INVALID, "\"Other Word\""},
    {"AT_removed", VR_AT, "abcdef", "", 0, DICOM_FLAG_INVALID, "multiple 2*\"Unigned Short\""},
    {"FL_empty_removed", VR_FL, "", "", 0, 0, ""},
    {"OW_empty_stays", VR_OW, "", "", 1, 0, "", true},
    {"FD_two_values", VR_FD, "abcdefghijklmnop", "abcdefghijklmnop", 1, 0, ""},
    {"OB_odd_kept", VR_OB, "abc", "abc", 1, 0, ""},
    // no rule: the value stays
    {"UH_no_rule", DICOM_Code('U', 'H'), "ab", "ab", 0, 0, ""},
    {"no_VR", 0, "ab", "ab", 0, 0, ""},
};

class Rule : public VR_Test, public ::testing::WithParamInterface<Rule_Case> {};

TEST_P(Rule, RepairsAsItsVRSays)
{
  const Rule_Case& c = GetParam();
  head = Value_Node(c.VR, c.in);
  EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, head), c.result);
  EXPECT_EQ(Value(head), c.out);
  EXPECT_EQ(head->data == nullptr, c.out.empty() && !c.empty_kept);
  EXPECT_EQ(head->flags & c.flags, c.flags);
  if ((c.flags & DICOM_FLAG_INVALID) == 0) {
    EXPECT_EQ(head->flags & DICOM_FLAG_INVALID, 0);
  }
  if (c.message[0] != '\0') {
    EXPECT_EQ(Captured_Count(c.message), 1) << c.message;
  }
}

INSTANTIATE_TEST_SUITE_P(VR, Rule, ::testing::ValuesIn(Rule_Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The warning prefix names the tag and the VR in force.
TEST_F(VR_Test, MessagesCarryTheTagAndVR)
{
  head = Value_Node(VR_US, "abc", 0x0028, 0x0010);
  DICOM_Attribute_Cleanup_Tag(nullptr, head);
  EXPECT_EQ(Captured_Count("    \xF1\x05WARNING:\x02 (\x01" "0028\x02,\x01" "0010\x02) VR=\x01US\x02"
                            " Invalid data! Expecting \"Unsigned Short\" but got 3 bytes"),
            1);
}

struct Multiplicity_Case {
  uint16_t group, element, VR;
  Bytes value;
  int result;
  const char* message;
};

// Rows (0028,0010) US 1, (0008,0008) CS 2-n, (0020,0037) DS 6 of the dictionary.
const Multiplicity_Case Multiplicity_Cases[] = {
    {0x0028, 0x0010, VR_US, "ab", 1, ""},
    {0x0028, 0x0010, VR_US, "abcd", 0, "Expecting VN=1 but got 2 values"},
    {0x0008, 0x0008, VR_CS, "ORIGINAL\\PRIMARY\\AXIAL", 1, ""},
    {0x0008, 0x0008, VR_CS, "ORIGINAL", 0, "Not enough values in data! Expecting VN=2-n but got 1"},
    {0x0020, 0x0037, VR_DS, "1\\0\\0\\0\\1", 0, "Expecting VN=6 but got 5 values"},
};

TEST_F(VR_Test, ValueCountMeetsTheDictionary)
{
  for (const Multiplicity_Case& c : Multiplicity_Cases) {
    Captured_Clear();
    DICOM_Attribute* node = Value_Node(c.VR, c.value, c.group, c.element);
    DICOM_Attribute_Set_Entry(node, DICOM_Dictionary_Get(c.group, c.element));
    ASSERT_NE(DICOM_Attribute_Entry(node), nullptr);
    EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, node), c.result) << c.value;
    EXPECT_EQ((node->flags & DICOM_FLAG_INVALID) != 0, c.result == 0) << c.value;
    EXPECT_FALSE(Value(node).empty()) << "the value stays";
    if (c.message[0] != '\0') {
      EXPECT_EQ(Captured_Count(c.message), 1) << c.message;
    }
    DICOM_Attribute_Free(nullptr, node);
  }
}

struct Swab_Case {
  const char* name;
  uint16_t VR;
  Bytes in, out;
  bool swapped;  // the reversed-order bit is cleared
};

const Swab_Case Swab_Cases[] = {
    {"FD_each_half", VR_FD, "12345678abcdefgh", "87654321hgfedcba", true},
    {"FL", VR_FL, "1234abcd", "4321dcba", true},
    {"UL", VR_UL, "1234", "4321", true},
    {"AT", VR_AT, Bytes("\x00\x08\x00\x10", 4), Bytes("\x08\x00\x10\x00", 4), true},
    {"US_complete_words", VR_US, "abc", "bac", true},
    {"FL_partial_left", VR_FL, "123456", "123456", false},
    // values read as bytes were not turned round: their order bit stays
    {"OB", VR_OB, "1234", "1234", false},
    {"CS", VR_CS, "AB", "AB", false},
};

TEST_F(VR_Test, SwabTurnsReversedValuesRound)
{
  for (const Swab_Case& c : Swab_Cases) {
    for (uint8_t mode : {uint8_t{0x09}, uint8_t{0x08}}) {
      DICOM_Attribute* node = Value_Node(c.VR, c.in);
      node->mode = mode;
      DICOM_Attribute_Cleanup_Swab(nullptr, node);
      bool reversed = (mode & 1) != 0;
      EXPECT_EQ(Value(node), reversed ? c.out : c.in) << c.name << " mode " << int(mode);
      EXPECT_EQ(node->mode & 1, reversed && !c.swapped ? 1 : 0) << c.name;
      DICOM_Attribute_Free(nullptr, node);
    }
  }
}

// An AT value from a big-endian stream reads back as its group and element.
TEST_F(VR_Test, SwabbedTagReadsBack)
{
  head = Value_Node(VR_AT, Bytes("\x00\x08\x00\x10", 4));
  head->mode = 0x09;
  DICOM_Attribute_Cleanup_Swab(nullptr, head);
  uint16_t words[2];
  memcpy(words, head->data, 4);
  EXPECT_EQ(words[0], 0x0008);
  EXPECT_EQ(words[1], 0x0010);
}

TEST(StrToCS, RepairsIntoACodeString)
{
  const char* const cases[][2] = {
      {"  mr. smith-jones ", "MR_ SMITH_JONES"},
      {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOP"},
      {"A\\b_1", "A\\B_1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char text[64];
    strcpy(text, c[0]);
    EXPECT_EQ(DICOM_Str_To_CS(text), 1);
    EXPECT_STREQ(text, c[1]);
  }
}

TEST_F(VR_Test, TextStepsCountValues)
{
  head = Value_Node(VR_LO, " a \\b\\\tc");
  EXPECT_EQ(DICOM_Tag_Cleanup_Text_Multiple(nullptr, head, 64), 3);
  EXPECT_EQ(Value(head), "a\\b\\c");
  DICOM_Attribute* range = Value_Node(VR_IS, "1\\99999999999");
  EXPECT_EQ(DICOM_Tag_Cleanup_Valid_Int(nullptr, range), 0);
  EXPECT_NE(range->flags & DICOM_FLAG_INVALID, 0);
  DICOM_Attribute_Free(nullptr, range);
}

// One value's repair leaves nothing behind for the next: a long text cut to its maximum, then
// short values that need no repair, and one that does.
TEST_F(VR_Test, EachValueIsRepairedOnItsOwn)
{
  const std::string long_text(12000, 'x');
  head = Value_Node(VR_LT, long_text);
  DICOM_Attribute* code = Value_Node(VR_CS, "AB");
  DICOM_Attribute* padded = Value_Node(VR_SH, " cd ");
  DICOM_Attribute* uid = Value_Node(VR_UI, Bytes("1.23\0\0", 6));
  EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, head), 1);
  EXPECT_EQ(Value(head), long_text.substr(0, 10240));
  EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, code), 1);
  EXPECT_EQ(Value(code), "AB");
  EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, padded), 1);
  EXPECT_EQ(Value(padded), "cd");
  EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, uid), 1);
  EXPECT_EQ(Value(uid), "1.23");
  for (DICOM_Attribute* node : {code, padded, uid})
    DICOM_Attribute_Free(nullptr, node);
}

// The whole-tree walk reaches the attributes inside items and swabs before it validates.
TEST_F(VR_Test, CleanupWalksItems)
{
  DICOM_Attribute* rows = Value_Node(VR_US, Bytes("\x00\x02", 2), 0x0028, 0x0010);
  rows->mode = 0x09;
  DICOM_Attribute* bad = Value_Node(VR_US, "abc", 0x0028, 0x0011);
  DICOM_Attribute* date = Value_Node(VR_DA, "1998.12.31", 0x0008, 0x0020);
  DICOM_Attribute* sequence = Node(0x0008, 0x1140, DICOM_FLAG_DICOM, nullptr, VR_SQ);
  Set_Items(sequence, {Chain({rows, bad})});
  head = Chain({sequence, date});
  EXPECT_EQ(DICOM_Attribute_Cleanup(nullptr, &root, head), 1);
  EXPECT_EQ(Value(rows), Bytes("\x02\x00", 2));
  EXPECT_EQ(bad->data, nullptr);
  EXPECT_EQ(Value(date), "19981231");
  EXPECT_EQ(root.depth, 0u);
}

}  // namespace
