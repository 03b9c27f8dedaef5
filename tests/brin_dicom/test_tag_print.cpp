// The tree printer: value texts by VR, the printed line of one attribute with its colours and
// labels, and the legend and banners of a printed tree. Lines are compared with their style
// bytes shown as \xNN escapes, and again as a console shows them (style bytes removed).
#include <cmath>
#include <cstdio>

#include "NEMA_Dictionary.h"
#include "NEMA_Tag_Print.h"
#include "byte_builder.h"
#include "test_tag_helpers.h"

namespace tag_test {
namespace {

// Style and other control bytes as \xNN, so that golden lines can be read and diffed.
std::string Escaped(const std::string& text)
{
  std::string out;
  for (unsigned char byte : text) {
    // The loop variable is unsigned so that style bytes such as 0xF1 compare as large numbers; as
    // signed characters they could turn negative and print more than two hex digits.
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      // Five bytes hold the backslash, the x, two digits and the terminating zero.
      char hex[5];
      snprintf(hex, sizeof(hex), "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

std::string Stripped(const std::string& text)
{
  // Cleaning works in place on a char pointer, so it gets a copy and the captured text stays whole
  // for the comparison with its style bytes.
  std::string copy = text;
  Util_Message_Clean(&copy[0]);
  // Cleaning can shorten the text but cannot change the size the string object knows. Going
  // through c_str() ends the result at the new terminating zero.
  return copy.c_str();
}

// A node holding `bytes` as its value.
DICOM_Attribute* Value_Node(uint16_t vr_read, uint16_t vr_dict, uint8_t mode, const std::string& bytes)
{
  DICOM_Attribute* node = Node(0x0009, 0x1010, 0, nullptr, vr_dict);
  // A node carries the VR read from the data and the one from the dictionary. The cases fill
  // either of them to show that the text follows whichever is set.
  node->VR_read = vr_read;
  node->mode = mode;
  node->length = static_cast<int32_t>(bytes.size());
  node->data = static_cast<unsigned char*>(malloc(bytes.size() + 1));
  // The bytes are copied by count because binary values contain zeros, at which a string copy
  // would stop. The extra byte takes a terminator that the length does not include.
  memcpy(node->data, bytes.data(), bytes.size());
  node->data[bytes.size()] = '\0';
  return node;
}

std::string Bytes(const Byte_Builder& b)
{
  // The size is passed along so that zero bytes inside the built value survive in the string.
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// One value and the text it must give. The bytes are a std::string so that they can hold zeros,
// which is why many rows pass an explicit count. The mode goes with the byte order of the value:
// rows built big-endian use 1 or 9, the others 0.
struct ValueCase {
  const char* name;
  uint16_t vr_read;
  uint16_t vr_dict;
  uint8_t mode;
  std::string bytes;
  std::string expected;
};

std::vector<ValueCase> Value_Cases()
{
  // Numbers stop after sixteen values: 40 bytes of US are 20 values, so sixteen times 0x0101 = 257
  // is printed, then dots. Dots also mark a rest too short for a value, so the bytes 02 00 07 give
  // "2 ...". Text is cut after 250 characters, and a UID of exactly 250 already gets the dots. For
  // UN, letters and digits show as text, three other bytes show as hex, and six other bytes show
  // the prefix alone.
  std::vector<ValueCase> cases = {
      {"AtGroupThenElement", VR_AT, 0, 0,
       Bytes(Byte_Builder().u16(0, 0x0010).u16(2, 0x0020).u16(4, 0x7FE0).u16(6, 0x0010)),
       "(0010,0020) / (7fe0,0010)"},
      {"FdThreeDecimals", VR_FD, 0, 0, Bytes(Byte_Builder().f64(0, 1.5).f64(8, -2.25)),
       "1.500 / -2.250"},
      {"FlThreeDecimals", 0, VR_FL, 0, Bytes(Byte_Builder().f32(0, 0.5f)), "0.500"},
      {"ObHexPairsNothingElse", VR_OB, 0, 0, std::string("\x01\x02\xff", 3), "01 02 ff"},
      {"OwWordsInTheNodesOrder", VR_OW, 0, 1, Bytes(Byte_Builder(Big_Endian).u16(0, 0x1234).u16(2, 0xABCD)),
       "1234 abcd"},
      {"SlSigned", VR_SL, 0, 0, Bytes(Byte_Builder().i32(0, -7).i32(4, 100000)), "-7 / 100000"},
      {"UlPrintedAsSigned32Bit", VR_UL, 0, 0, Bytes(Byte_Builder().u32(0, 0xFFFFFFFF)), "-1"},
      {"SsSigned", VR_SS, 0, 0, Bytes(Byte_Builder().u16(0, 0xFFFF)), "-1"},
      {"UsUnsigned", VR_US, 0, 0, Bytes(Byte_Builder().u16(0, 0xFFFF)), "65535"},
      {"UsBigEndianMode", VR_US, 0, 9, Bytes(Byte_Builder(Big_Endian).u16(0, 5)), "5"},
      {"UsFortyBytesShowSixteenThenDots", VR_US, 0, 0, std::string(40, '\x01'),
       "257 / 257 / 257 / 257 / 257 / 257 / 257 / 257 / 257 / 257 / 257 / 257 / 257 / 257 / 257 / "
       "257 ..."},
      // A length that is no whole number of items stops at the last whole one.
      {"UsOfThreeBytesStopsAtTheWholeItem", VR_US, 0, 0, std::string("\x02\x00\x07", 3), "2 ..."},
      {"FdOfTwelveBytesStopsAtTheWholeItem", VR_FD, 0, 0,
       Bytes(Byte_Builder().f64(0, 3.0).u32(8, 0x11111111)), "3.000 ..."},
      {"AtOfSixBytesStopsAtTheWholeItem", VR_AT, 0, 0,
       Bytes(Byte_Builder().u16(0, 0x0028).u16(2, 0x0010).u16(4, 0x0028)), "(0028,0010) ..."},
      {"OtherVrSixteenHexPairs", VR_OF, 0, 0, std::string(20, '\x0a'),
       "0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a ..."},
      {"NoVrSixteenHexPairs", 0, 0, 0, std::string("\x00\x10", 2), "00 10"},
      {"PseudoVrItemHexPairs", VR_I_, 0, 0, std::string("\xfe\xff", 2), "fe ff"},
      {"TextAsItStands", 0, VR_PN, 0, "DOE^JOHN", "DOE^JOHN"},
      {"TextAbove250CutWithDots", VR_LT, 0, 0, std::string(300, 'x'),
       std::string(250, 'x') + "..."},
      {"UidKnownNamed", VR_UI, 0, 0, std::string("1.2.840.10008.1.2.1\0", 20),
       "= UID Exlicit VR, Little Endian"},
      {"UidFirstRowWinsForCtStorage", 0, VR_UI, 0, std::string("1.2.840.10008.5.1.4.1.1.2\0", 26),
       "= SOP CT_IMAGE"},
      {"UidUnknownKeepsDigits", VR_UI, 0, 0, std::string("1.2.3\0", 6), "1.2.3"},
      {"UidOf250BytesCutWithDots", VR_UI, 0, 0, std::string(250, '1'),
       std::string(250, '1') + "..."},
      {"UnAlphanumeric", VR_UN, 0, 0, "ABC12", "(VR=UN Unknown) ABC12"},
      {"UnAlphanumericAbove32", VR_UN, 0, 0, std::string(40, 'Z'),
       "(VR=UN Unknown) " + std::string(32, 'Z') + " ..."},
      {"UnThreeOtherBytesAsHex", VR_UN, 0, 0, std::string("\x01.\xff", 3),
       "(VR=UN Unknown) 01 2e ff"},
      {"UnSixOtherBytesOnlyThePrefix", VR_UN, 0, 0, "a.b.c.", "(VR=UN Unknown) "},
      {"SequenceWithAValue", VR_SQ, 0, 0, "xx", "---- Sequence in ----------------"},
  };
  return cases;
}

class ValueText : public TagTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueText, GivesTheTextOfItsVr)
{
  const ValueCase& c = GetParam();
  // The node becomes the fixture's list, so it is freed even when an assertion ends the test
  // early.
  head = Value_Node(c.vr_read, c.vr_dict, c.mode, c.bytes);
  char buffer[DICOM_VALUE_TEXT_SIZE];
  const char* text = DICOM_Attribute_Value_To_Str(nullptr, head, buffer);
  // Null is a valid answer for a node without a value, so it has to be ruled out before the text
  // is read.
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(c.expected, Escaped(text));
}

INSTANTIATE_TEST_SUITE_P(ByVr, ValueText, ::testing::ValuesIn(Value_Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TagTest, ValueTextOfValuesNotInMemory)
{
  char buffer[DICOM_VALUE_TEXT_SIZE];
  head = Node(0x7FE0, 0x0010, DICOM_FLAG_DICOM, nullptr, VR_OW);
  // A length without data means that the value was left in the file, so the text names the offset
  // in place of the content.
  head->length = 300;
  head->value_pos = 1234;
  EXPECT_STREQ("(data from file at offset=1234)", DICOM_Attribute_Value_To_Str(nullptr, head, buffer));
  head->length = 0;
  // The position is still 1234 here; the zero length alone makes the answer null, which the line
  // printer shows as "(no data)".
  EXPECT_EQ(nullptr, DICOM_Attribute_Value_To_Str(nullptr, head, buffer));
  // A length of -1 is how an undefined length looks in a signed field. With VR SQ and no data it
  // gives "(sequence)", a different text from that of a sequence node that has bytes.
  head->length = -1;
  head->VR_dict = VR_SQ;
  EXPECT_STREQ("(sequence)", DICOM_Attribute_Value_To_Str(nullptr, head, buffer));
  EXPECT_EQ(nullptr, DICOM_Attribute_Value_To_Str(nullptr, nullptr, buffer));
}

// Sixteen doubles of 1e300 print 305 characters each: the text is cut at the buffer's end.
TEST_F(TagTest, ValueTextOfHugeDoublesStaysInsideTheBuffer)
{
  Byte_Builder b;
  for (int i = 0; i < 16; ++i)
    b.f64(static_cast<size_t>(8 * i), 1e300);
  head = Value_Node(VR_FD, 0, 0, Bytes(b));
  // Sixteen marker bytes follow the part that the function may use. The check on the first of them
  // shows that the terminating zero did not land one byte too far.
  std::vector<char> buffer(DICOM_VALUE_TEXT_SIZE + 16, '#');
  const char* text = DICOM_Attribute_Value_To_Str(nullptr, head, buffer.data());
  ASSERT_NE(nullptr, text);
  // One value takes 301 digits, a point and 3 decimals, and each separator adds 3 more, so the
  // full text needs 16 * 305 + 15 * 3 = 4925 characters. The cut text must fill the buffer up to
  // its last byte, which holds the zero.
  EXPECT_EQ(DICOM_VALUE_TEXT_SIZE - 1, strlen(text));
  char first[400];
  snprintf(first, sizeof(first), "%.3f / ", 1e300);
  EXPECT_EQ(0, strncmp(text, first, strlen(first)));
  EXPECT_EQ('#', buffer[DICOM_VALUE_TEXT_SIZE]);
}

// ---- the printed line -----------------------------------------------------------------------

DICOM_Dictionary_Entry Patient_Name_Entry()
{
  // The braces zero the entry, so every field not set below starts out empty.
  DICOM_Dictionary_Entry entry{};
  entry.group = 0x0010;
  entry.element = 0x0010;
  snprintf(entry.name, sizeof(entry.name), "Patient's Name");
  return entry;
}

// The node is ready with a tag, the text DOE^JOHN and a dictionary entry before `make` changes it,
// so a row states just what differs. Both expected forms describe the same single message.
struct LineCase {
  const char* name;
  void (*make)(DICOM_Attribute* node);
  const char* raw;       // escaped
  const char* stripped;  // as a console shows it
};

// The colours can be followed through the rows. A VR that was read is blue (01), one from the
// dictionary or missing is green (06), and UN is red (04). The description is red for type 1C,
// yellow (05) for type 2, green for type 3 and black (02) without a type.
const LineCase Line_Cases[] = {
    {"ImplicitPatientNameFromAFile",
     [](DICOM_Attribute* node) {
       node->flags = DICOM_FLAG_DICOM;
       node->VR_dict = VR_PN;
     },
     "(\\x010010\\x02,\\x010010\\x02) \\xf1\\x01(DICOM)  \\xf0 \\x02  Patient's Name"
     "                          \\x02\\xf0 (\\xf1\\x06PN\\x02,\\xf0\\x01--\\x02,\\x018   \\x02) "
     "DOE^JOHN",
     "(0010,0010) (DICOM)     Patient's Name                           (PN,--,8   ) DOE^JOHN"},
    {"PrivateAndDeletedShowsDeleted",
     [](DICOM_Attribute* node) {
       // Three flags compete for one label, and Deleted wins over both the origin and Private.
       node->flags = DICOM_FLAG_DICOM | DICOM_FLAG_PRIVATE | DICOM_FLAG_DELETED;
       node->VR_read = VR_LO;
       node->type = TYPE_1C;
     },
     "(\\x010010\\x02,\\x010010\\x02) \\xf1\\x04(Deleted)\\xf0 \\x04  Patient's Name"
     "                          \\x02\\xf0 (\\x01LO\\x02,\\xf0\\x011C\\x02,\\x018   \\x02) DOE^JOHN",
     "(0010,0010) (Deleted)   Patient's Name                           (LO,1C,8   ) DOE^JOHN"},
    {"ForcedAndDefaultPrefixEqualsLabelForced",
     [](DICOM_Attribute* node) {
       // Label and prefix are chosen separately: Forced wins the label, while Default wins the
       // prefix with "=". The Used flag leaves no mark on this line.
       node->flags = DICOM_FLAG_MODULE | DICOM_FLAG_FORCED | DICOM_FLAG_DEFAULT | DICOM_FLAG_USED;
       node->VR_read = VR_PN;
       node->type = TYPE_2;
     },
     "(\\x010010\\x02,\\x010010\\x02) \\xf1\\x05(Forced) \\xf0 \\x05= Patient's Name"
     "                          \\x02\\xf0 (\\x01PN\\x02,\\xf0\\x012 \\x02,\\x018   \\x02) DOE^JOHN",
     "(0010,0010) (Forced)  = Patient's Name                           (PN,2 ,8   ) DOE^JOHN"},
    {"StyledDescriptionKeepsItsVisibleWidth",
     [](DICOM_Attribute* node) {
       node->flags = DICOM_FLAG_BRIN | DICOM_FLAG_APPEND;
       // A description of the node's own replaces the dictionary name. Its two style bytes take no
       // room on a console, so the padding must count five visible characters for the VR column to
       // stay in line.
       node->description = strdup("\xF1\x02Named");
       node->VR_read = VR_PN;
       node->type = TYPE_3;
     },
     "(\\x010010\\x02,\\x010010\\x02) \\xf1\\x05(Append) \\xf0 \\x06+ \\xf1\\x02Named"
     "                                   \\x02\\xf0 (\\x01PN\\x02,\\xf0\\x013 \\x02,\\x018   \\x02) "
     "DOE^JOHN",
     "(0010,0010) (Append)  + Named                                    (PN,3 ,8   ) DOE^JOHN"},
    {"UnknownVrSyntaxErrorAndMixedOrigin",
     [](DICOM_Attribute* node) {
       // Two origins at once leave the label blank, and the syntax error turns the tag numbers
       // red.
       node->flags = DICOM_FLAG_DICOM | DICOM_FLAG_BRIN | DICOM_FLAG_SYNTAX_ERROR | DICOM_FLAG_UN_VR;
       DICOM_Attribute_Set_Entry(node, nullptr);
       // With VR UN the value DOE^JOHN is not purely letters and digits because of the ^, and it
       // is longer than three bytes, so only the prefix is printed.
       node->VR_dict = VR_UN;
     },
     "(\\x040010\\x02,\\x040010\\x02) \\xf1          \\xf0 \\x02  Unknown tag"
     "                             \\x02\\xf0 (\\xf1\\x04UN\\x02,\\xf0\\x01--\\x02,\\x018   \\x02) "
     "(VR=UN Unknown) ",
     "(0010,0010)              Unknown tag                              (UN,--,8   ) (VR=UN Unknown) "},
    {"SequenceAndNoValue",
     [](DICOM_Attribute* node) {
       node->VR_read = VR_SQ;
       free(node->data);
       // The pointer is cleared after the free because the fixture frees the node later and would
       // otherwise release the same bytes twice.
       node->data = nullptr;
       node->length = -1;
     },
     "(\\x010010\\x02,\\x010010\\x02) \\xf1          \\xf0 \\x02  Patient's Name"
     "                          \\x02\\xf0 (\\x01SQ\\x02,\\xf0\\x01--\\x02,\\x01-1  \\x02) "
     "---- Sequence in ---------------",
     "(0010,0010)              Patient's Name                           (SQ,--,-1  ) "
     "---- Sequence in ---------------"},
    {"NoVrNoData",
     [](DICOM_Attribute* node) {
       free(node->data);
       node->data = nullptr;
       node->length = 0;
     },
     "(\\x010010\\x02,\\x010010\\x02) \\xf1          \\xf0 \\x02  Patient's Name"
     "                          \\x02\\xf0 (\\xf1\\x06--\\x02,\\xf0\\x01--\\x02,\\x010   \\x02) "
     "(no data)",
     "(0010,0010)              Patient's Name                           (--,--,0   ) (no data)"},
};

class PrintedLine : public TagTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PrintedLine, ShowsColoursLabelsAndValue)
{
  const LineCase& c = GetParam();
  DICOM_Dictionary_Entry entry = Patient_Name_Entry();
  head = Node(0x0010, 0x0010, 0, "DOE^JOHN");
  // The entry is set before the row's change runs, so that a row can take it away again and get
  // "Unknown tag".
  DICOM_Attribute_Set_Entry(head, &entry);
  c.make(head);
  DICOM_Attribute_Print(nullptr, &root, head, MSG_REPORT);
  // Exactly one message must have been sent; as an ASSERT this also keeps the next lines from
  // reading an element that is not there.
  ASSERT_EQ(1u, Captured_Texts().size());
  // The raw form pins down the colours and the stripped form the column layout, so a failure shows
  // which of the two changed.
  EXPECT_EQ(c.raw, Escaped(Captured_Texts()[0]));
  EXPECT_EQ(c.stripped, Stripped(Captured_Texts()[0]));
}

INSTANTIATE_TEST_SUITE_P(Lines, PrintedLine, ::testing::ValuesIn(Line_Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a printed tree -------------------------------------------------------------------------

TEST_F(TagTest, TreeGivesTheLegendOnceAndTheBannersOfItsItems)
{
  DICOM_Attribute* sequence = Node(0x0008, 0x1140, DICOM_FLAG_DICOM, nullptr, VR_SQ);
  head = Chain({Node(0x0008, 0x0060, DICOM_FLAG_DICOM, "CT", VR_CS), sequence,
                Node(0x0010, 0x0020, DICOM_FLAG_DICOM, "ID7", VR_LO)});
  // Two items of one attribute each.
  Set_Items(sequence, {Node(0x0008, 0x1150, DICOM_FLAG_DICOM, "1.2", VR_UI),
                       Node(0x0008, 0x1155, DICOM_FLAG_DICOM, "9", VR_UI)});
  // Set after the items are in place, so the printed node has an undefined length and is opened by
  // its items rather than by a value.
  sequence->length = -1;
  DICOM_Attribute_Plumet(nullptr, &root, head, MSG_REPORT);

  std::vector<std::string> lines;
  for (const std::string& text : Captured_Texts())
    lines.push_back(Escaped(text));
  const std::vector<std::string> legend = {
      "Plumet syntax: group & element color:\\xf1\\x04 red\\xf0\\x02 =syntax error,\\xf1\\x01 "
      "blue\\xf0\\x02 =normal",
      "Plumet syntax: possible origin: \\x01DICOM, \\x01Brin, \\x01Module, \\x05Private, "
      "\\x05Retired, \\x04Deleted, \\x05Default, \\x05Forced",
      "Plumet syntax: description prefix:\\xf1\\x01 !\\xf0\\x02 forced, \\xf1\\x01=\\xf0\\x02 "
      "default, \\xf1\\x01+\\xf0\\x02 append, \\xf1\\x01o\\xf0\\x02 used by converter",
      "Plumet syntax: description color:\\xf1\\x04 red\\xf0\\x02 type=1,1C,\\xf1\\x05 "
      "yellow\\xf0\\x02 type=2,2C,\\xf1\\x06 green\\xf0\\x02 type=3,\\xf1\\x02 black\\xf0\\x02 "
      "type unknown",
      "Plumet syntax: VR color:\\xf1\\x04 red\\xf0\\x02 VR=UN,\\x01 blue\\xf0\\x02 Explicit VR,"
      "\\x06 green\\xf0\\x02 Implicit VR",
      "\\xf1(grp, elem) Origin            description                        (VR,Tp,size) data",
  };
  // The size is checked first because taking six lines from a shorter list would run past its end.
  ASSERT_LE(6u, lines.size());
  EXPECT_EQ(legend, std::vector<std::string>(lines.begin(), lines.begin() + 6));

  // After the legend: each line's start as a console shows it.
  const std::vector<std::string> body = {
      "(0008,0060) (DICOM)",
      "(0008,1140) (DICOM)",
      "------------------------ ---- Sequence in ----(depth=0)-----",
      "    ------------------------ ---- Item[1] in ---------------",
      "    (0008,1150) (DICOM)",
      "    ------------------------ ---- Item[1] out --------------",
      "    ------------------------ ---- Item[2] in ---------------",
      "    (0008,1155) (DICOM)",
      "    ------------------------ ---- Item[2] out --------------",
      "------------------------ ---- Sequence out --------------",
      "(0010,0020) (DICOM)",
  };

  // Six legend lines and eleven body lines make 17, so a second legend or an extra banner inside
  // the items would fail here.
  ASSERT_EQ(6 + body.size(), lines.size());
  for (size_t i = 0; i < body.size(); ++i)
    EXPECT_EQ(0u, Stripped(Captured_Texts()[6 + i]).find(body[i])) << Stripped(Captured_Texts()[6 + i]);
  EXPECT_NE(std::string::npos, lines[10].find(") 1.2"));
  // Printing walks into the items through `root`, so it must leave the path at the top for whoever
  // uses it next.
  EXPECT_EQ(0, DICOM_Attribute_Sequence_Depth(nullptr, &root));
}

}  // namespace
}  // namespace tag_test
