// Texts decoded from their Specific Character Set: the sets whose bytes stay as written, the
// edge cases of the ISO 2022 decoder (delimiters return to the first set, two-byte characters
// whose bytes are '^' or '\', sequences a set does not define, a character cut short) and the
// walk over a tree with items of their own set. The peer table compares every set with pydicom
// on peer-made files (TextsOfEveryCharacterSetShowWhatPydicomDecodes).
#include <gtest/gtest.h>

#include <string>

#include "NEMA_Tag_Charset.h"
#include "test_tag_helpers.h"

namespace {

using namespace tag_test;

TEST(Charset, AsciiLatin1AndUtf8KeepTheirBytes)
{
  std::string out = "untouched";
  for (const char* set : {"", "ISO_IR 6", "ISO 2022 IR 6", "ISO_IR 100", " ISO_IR 100 ",
                          "ISO 2022 IR 100", "ISO_IR 192", "ISO_IR 999"}) {
    EXPECT_FALSE(DICOM_Charset_Decode(set, "M\xFCller", &out)) << set;
  }
  EXPECT_EQ(out, "untouched");
}

TEST(Charset, ValuesDecodeToUtf8)
{
  const struct {
    const char* what;
    const char* set;
    std::string value;
    std::string utf8;
  } cases[] = {
      {"Cyrillic", "ISO_IR 144", "\xBB\xEE^\xB8\xE2", "Лю^Ит"},
      {"Latin-1 extended by Cyrillic: '^' returns to Latin-1", "ISO 2022 IR 100\\ISO 2022 IR 144",
       "M\xFC=\x1B-L\xBC^\xFC", "Mü=М^ü"},
      // やまだ: ま is 0x24 0x5E in JIS X 0208, a '^' byte inside a character.
      {"JIS X 0208 holding a '^' byte", "\\ISO 2022 IR 87", "\x1B$B$d$^$@\x1B(B^a", "やまだ^a"},
      // 表 is 0x49 0x3D and 俑 0x50 0x5C: an '=' and a '\' byte.
      {"JIS X 0208 holding '=' and '\\' bytes", "\\ISO 2022 IR 87", "\x1B$BI=P\\\x1B(B", "表俑"},
      {"JIS X 0212", "\\ISO 2022 IR 87\\ISO 2022 IR 159", "\x1B$(D0)\x1B(B", "丨"},
      {"half-width katakana in G1", "ISO_IR 13", "\xB1\xC0\xCF", "ｱﾀﾏ"},
      {"Korean without its escape sequence", "\\ISO 2022 IR 149", "\xC8\xAB", "홍"},
      {"Korean after its escape sequence", "\\ISO 2022 IR 149", "a\x1B$)C\xC8\xAB", "a홍"},
      {"GBK trail byte '\\'", "GBK", "\xB6\x5C", "禱"},
      {"GB18030 four bytes", "GB18030", "\x81\x30\x81\x30", "\xC2\x80"},
      {"undefined byte of ISO 8859-3", "ISO_IR 109", "a\xA5z", "a?z"},
      {"two-byte character cut short", "\\ISO 2022 IR 87", "\x1B$B$d$", "や?"},
      {"GB18030 lead byte at the end", "GB18030", "ab\x81", "ab?"},
      {"high byte without a set in G1", "\\ISO 2022 IR 87", "a\xE9", "a?"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(DICOM_Charset_Decode(c.set, c.value, &out)) << c.what;
    EXPECT_EQ(out, c.utf8) << c.what;
  }
}

// The top list and an item of its own set are decoded, each (0008,0005) then says UTF-8; a
// Latin-1 item keeps its bytes and its set; numbers and codes are never touched.
TEST(Charset, TreeTextsAndItemsOfTheirOwnSets)
{
  DICOM_Attribute* cyrillic_item = Chain({Node(0x0008, 0x0005, 0, "ISO_IR 144", VR_CS),
                                          Node(0x0008, 0x0104, 0, "\xBB\xEE", VR_LO)});
  DICOM_Attribute* inheriting_item = Chain({Node(0x0008, 0x0104, 0, "\xC2", VR_LO)});
  DICOM_Attribute* latin1_item = Chain({Node(0x0008, 0x0005, 0, "ISO_IR 100", VR_CS),
                                        Node(0x0008, 0x0104, 0, "\xFC", VR_LO)});
  DICOM_Attribute* sequence = Node(0x0008, 0x1032, 0, nullptr, VR_SQ);
  Set_Items(sequence, {cyrillic_item, inheriting_item, latin1_item});
  DICOM_Attribute* head = Chain({Node(0x0008, 0x0005, 0, "ISO_IR 126", VR_CS),
                                 Node(0x0008, 0x0060, 0, "\xC1", VR_CS), sequence,
                                 Node(0x0010, 0x0010, 0, "\xC1^\xC2", VR_PN)});
  EXPECT_EQ(DICOM_Attribute_Decode_Texts(nullptr, head), 3);
  EXPECT_EQ(Value(head), "ISO_IR 192");
  EXPECT_EQ(Value(head->next), "\xC1");  // a code string is not a text of the set
  EXPECT_EQ(Value(head->next->next->next), "Α^Β");
  EXPECT_EQ(Value(cyrillic_item), "ISO_IR 192");
  EXPECT_EQ(Value(cyrillic_item->next), "Лю");
  EXPECT_EQ(Value(inheriting_item), "Β");
  EXPECT_EQ(Value(latin1_item), "ISO_IR 100");
  EXPECT_EQ(Value(latin1_item->next), "\xFC");
  Free_Tree(&head);
}

}  // namespace
