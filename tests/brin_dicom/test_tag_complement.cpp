// Completion of a read tree: group titles, private names from the creator's text, the SPI
// groups, fixed names, dictionary VRs, and the walk through items.
#include "NEMA_Dictionary.h"
#include "NEMA_Read_IOD.h"
#include "NEMA_Tag_Complement.h"
#include "test_dicom_tables_support.h"
#include "test_tag_helpers.h"

namespace tag_test {
namespace {

// Puts "(none)" in place of a NULL description, so that the expected text can state that nothing
// was set, which an empty string would not tell apart.
std::string Description(const DICOM_Attribute* node)
{
  return node->description != nullptr ? node->description : "(none)";
}

// The length is a column of its own because the group titles depend on it; the test writes it into
// the node without giving the node a value. An expected VR of 0 means that the walk left the
// dictionary VR unset.
struct NodeCase {
  const char* name;
  uint16_t group;
  uint16_t element;
  uint16_t flags;
  int32_t length;
  const char* description;  // before the walk
  const char* creator;      // value of (group,00xx) for element xxyy; NULL: no creator element
  std::string expected;
  uint16_t expected_VR;  // the items' pseudo-VRs come from the dictionary
};

// A listed group gets its title at length 2 as well as 4, an unlisted one only at length 4. The
// title is filled up with "=", one more behind "(Image Data)" than behind the longer
// "(Identifying)". A description already present is kept, and then the VR is not set either.
// Creator texts lose their outer blanks, are cut to 64 bytes (two alphabets and A to L) and are
// not used as a format. The special names of groups 1000 and 7F10 need DICOM_FLAG_PRIVATE.
const NodeCase Node_Cases[] = {
    {"ListedGroupTitle", 0x0008, 0x0000, DICOM_FLAG_DICOM, 4, nullptr, nullptr,
     "\xF1\x02===== Group 0008 (Identifying) =======", VR_UL},
    {"ListedGroupTitleWhateverItsLength", 0x7FE0, 0x0000, DICOM_FLAG_DICOM, 2, nullptr, nullptr,
     "\xF1\x02===== Group 7FE0 (Image Data) ========", VR_UL},
    {"UnlistedGroupOfLengthFour", 0x0009, 0x0000, DICOM_FLAG_DICOM, 4, nullptr, nullptr,
     "\xF1\x02===== Group 0009 =====================", VR_UL},
    {"UnlistedGroupOfLengthTwoGetsNothing", 0x0009, 0x0000, DICOM_FLAG_DICOM, 2, nullptr, nullptr,
     "(none)", 0},
    {"DescriptionKeptThroughTheTitle", 0x0008, 0x0000, DICOM_FLAG_DICOM, 4, "mine", nullptr, "mine",
     0},
    {"CreatorElement", 0x0029, 0x0010, DICOM_FLAG_DICOM, 0, nullptr, nullptr,
     "Private Creator Data Element", VR_LO},
    {"LastCreatorElement", 0x0029, 0x00FF, DICOM_FLAG_DICOM, 0, nullptr, nullptr,
     "Private Creator Data Element", VR_LO},
    {"PrivateNamedByItsTrimmedCreator", 0x0029, 0x1010, DICOM_FLAG_DICOM, 2, nullptr,
     "  MYCREATOR 1 ", "MYCREATOR 1", 0},
    {"PrivateWithoutCreatorGetsNothing", 0x0029, 0x1010, DICOM_FLAG_DICOM, 2, nullptr, nullptr,
     "(none)", 0},
    {"PrivateBelowTheBlocksLeftAlone", 0x0029, 0x0100, DICOM_FLAG_DICOM, 2, nullptr, nullptr,
     "(none)", 0},
    {"CreatorPercentSignsShownAsTheyStand", 0x0029, 0x1010, DICOM_FLAG_DICOM, 2, nullptr,
     "ACME %s %n 100%", "ACME %s %n 100%", 0},
    {"CreatorCutToSixtyFourBytes", 0x0029, 0x1010, DICOM_FLAG_DICOM, 2, nullptr,
     "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL", 0},
    {"CreatorOfBlanksLeavesNoDescription", 0x0029, 0x1010, DICOM_FLAG_DICOM, 2, nullptr, "    ",
     "(none)", 0},
    {"SpiTitleReplacesTheGroupTitle", 0x1000, 0x0000, DICOM_FLAG_DICOM | DICOM_FLAG_PRIVATE, 4,
     nullptr, nullptr, "\xF1\x02---- ---- Group 1000: Compression Info ---- ----\xF0\x01", VR_LT},
    {"SpiHuffmanValues", 0x1000, 0x0013, DICOM_FLAG_DICOM | DICOM_FLAG_PRIVATE, 2, nullptr,
     nullptr, "Huffman Values:", VR_SS},
    {"SpiOtherElementLeftAlone", 0x1000, 0x0011, DICOM_FLAG_DICOM | DICOM_FLAG_PRIVATE, 2, nullptr,
     nullptr, "(none)", 0},
    {"SpiCompressionData", 0x7F10, 0x0010, DICOM_FLAG_DICOM | DICOM_FLAG_PRIVATE, 2, nullptr,
     nullptr, "Siemens Compression: Data", VR_OB},
    {"SpiLastGroupNextGroup", 0x7FDF, 0x0011, DICOM_FLAG_DICOM | DICOM_FLAG_PRIVATE, 2, nullptr,
     nullptr, "Siemens Compression: Next Group", VR_OW},
    {"SpiGroupNotFlaggedPrivateLeftAlone", 0x7F10, 0x0010, DICOM_FLAG_DICOM, 2, nullptr, nullptr,
     "(none)", 0},
    {"PixelData", 0x7FE0, 0x0010, DICOM_FLAG_DICOM, 2, nullptr, nullptr, "Pixel Data", VR_OB},
    {"Item", 0xFFFE, 0xE000, DICOM_FLAG_DICOM, 0, nullptr, nullptr, "\x01Item", VR_I_},
    {"ItemDelimitation", 0xFFFE, 0xE00D, DICOM_FLAG_DICOM, 0, nullptr, nullptr,
     "\x01Item Delimitation Item", VR_Ia},
    {"SequenceDelimitation", 0xFFFE, 0xE0DD, DICOM_FLAG_DICOM, 0, nullptr, nullptr,
     "\x01Sequence Delimitation Item", VR_Ia},
};

// No table folder: no creator has a private dictionary.
class Complemented : public TagTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(Complemented, GetsItsDescriptionAndVr)
{
  const NodeCase& c = GetParam();
  DICOM_Attribute* node = Node(c.group, c.element, c.flags);
  // Set after Node, replacing whatever length it chose; data stays NULL even where the case gives
  // a length of 2.
  node->length = c.length;
  // A heap copy, since the node owns its description, which may be freed or replaced.
  if (c.description != nullptr)
    node->description = strdup(c.description);
  head = node;
  if (c.creator != nullptr) {
    // The high byte of a private element names its creator element: 0x1010 >> 8 is 0x10, so
    // (0029,1010) belongs to (0029,0010). The creator is linked in front, as tag order has it.
    head = Node(c.group, static_cast<uint16_t>(c.element >> 8), DICOM_FLAG_DICOM, c.creator);
    head->next = node;
  }
  EXPECT_EQ(0, DICOM_Attribute_Complement(nullptr, &root, head));
  EXPECT_EQ(c.expected, Description(node));
  EXPECT_EQ(c.expected_VR, node->VR_dict);
}

INSTANTIATE_TEST_SUITE_P(Nodes, Complemented, ::testing::ValuesIn(Node_Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TagTest, DictionaryAttributesGetTheirEntryAndVrButNoDescription)
{
  // The second node already has a dictionary VR, so it shows that the walk fills in a missing VR
  // and does not replace a present one.
  head = Chain({Node(0x0010, 0x0010, DICOM_FLAG_DICOM, "DOE^JOHN"),
                Node(0x0028, 0x0010, DICOM_FLAG_DICOM, nullptr, VR_SS)});
  EXPECT_EQ(0, DICOM_Attribute_Complement(nullptr, &root, head));
  ASSERT_EQ(DICOM_Dictionary_Get(0x0010, 0x0010), DICOM_Attribute_Entry(head));
  // The comparison above would also pass if both sides were NULL; this rules that out.
  ASSERT_NE(nullptr, DICOM_Attribute_Entry(head));
  EXPECT_EQ(VR_PN, head->VR_dict);
  // Unlike Pixel Data or the item tags, an ordinary dictionary attribute gets no description: its
  // entry is enough to find its name.
  EXPECT_EQ(nullptr, head->description);
  // A VR already there stays.
  EXPECT_EQ(VR_SS, head->next->VR_dict);
}

TEST_F(TagTest, PrivateAttributesInsideItemsFindTheCreatorOfTheirOwnItem)
{
  // The tag (0029,1001) occurs three times, each under a different creator. In the top list the
  // sequence comes before the creator "TOP", so the walk passes through both items first and must
  // still name the top attribute after "TOP" and not after "SECOND".
  DICOM_Attribute* sequence = Node(0x0008, 0x1140, DICOM_FLAG_DICOM, nullptr, VR_SQ);
  DICOM_Attribute* top_private = Node(0x0029, 0x1001, DICOM_FLAG_DICOM, "x");
  head = Chain({sequence, Node(0x0029, 0x0010, DICOM_FLAG_DICOM, "TOP"), top_private});
  DICOM_Attribute* first_private = Node(0x0029, 0x1001, DICOM_FLAG_DICOM, "y");
  DICOM_Attribute* second_private = Node(0x0029, 0x1001, DICOM_FLAG_DICOM, "z");
  Set_Items(sequence, {Chain({Node(0x0029, 0x0010, DICOM_FLAG_DICOM, "FIRST"), first_private}),
                       Chain({Node(0x0029, 0x0010, DICOM_FLAG_DICOM, "SECOND"), second_private})});
  EXPECT_EQ(0, DICOM_Attribute_Complement(nullptr, &root, head));
  EXPECT_EQ("TOP", Description(top_private));
  EXPECT_EQ("FIRST", Description(first_private));
  EXPECT_EQ("SECOND", Description(second_private));
  // The first node of the second item is the creator element itself, which gets its fixed name
  // inside items too.
  EXPECT_EQ("Private Creator Data Element", Description(DICOM_Attribute_Items(sequence)[1]));
  // The walk moves the cursor into the items and must bring it back to the top.
  EXPECT_EQ(0, DICOM_Attribute_Sequence_Depth(nullptr, &root));
}

TEST_F(TagTest, EmptyListCompletesNothing)
{
  // An empty list is no error: the result is the same 0 as for a list that was completed.
  EXPECT_EQ(0, DICOM_Attribute_Complement(nullptr, &root, nullptr));
}

TEST_F(TagTest, SetDescriptionFormatsReplacesAndEmpties)
{
  head = Node(0x0011, 0x1000, DICOM_FLAG_DICOM, nullptr, VR_US);
  // A VR of 0 leaves the node's VR alone, here VR_US; the next call passes VR_LO and replaces it.
  EXPECT_EQ(1, DICOM_Attribute_Set_Description(nullptr, head, 0, "Item %d of %s", 3, "ACME"));
  EXPECT_EQ("Item 3 of ACME", Description(head));
  EXPECT_EQ(VR_US, head->VR_dict);
  // The old text may be an argument of the new one.
  EXPECT_EQ(1, DICOM_Attribute_Set_Description(nullptr, head, VR_LO, "<%s>", head->description));
  // This holds only if the new text is finished before the old one is freed, since the old one is
  // read while formatting.
  EXPECT_EQ("<Item 3 of ACME>", Description(head));
  EXPECT_EQ(VR_LO, head->VR_dict);
  // An empty result removes the description, leaving NULL and not "". The call still returns 1, so
  // its result does not tell whether a description exists.
  EXPECT_EQ(1, DICOM_Attribute_Set_Description(nullptr, head, 0, "%s", ""));
  EXPECT_EQ(nullptr, head->description);
}

}  // namespace
}  // namespace tag_test

namespace {

// A creator whose private dictionary names the attribute: the dictionary's VR and description,
// not the creator text; an attribute the dictionary does not name still gets the creator text.
struct ComplementWithTables : table_test::DicomTableTest {};

TEST_F(ComplementWithTables, PrivateDictionaryNamesTheAttributeBeforeTheCreatorText)
{
  // Comes before the file is written and the walk is made, since both depend on the folder.
  Use_Folder();
  // The file name carries the creator's text without blanks. The creator element below holds "ACME
  // " with its padding blank, so the text has to be trimmed before the table can be found.
  Write("DICOM_Private_ACME.txt", "(0029,1010) VR=DS desc=\"Acme size\"\n");
  DICOM_Attribute* named = tag_test::Node(0x0029, 0x1010, DICOM_FLAG_DICOM, "1.5 ");
  // Same creator block, but element 1020 is missing from the table, so this attribute takes the
  // fallback.
  DICOM_Attribute* unnamed = tag_test::Node(0x0029, 0x1020, DICOM_FLAG_DICOM, "x");
  list = tag_test::Chain({tag_test::Node(0x0029, 0x0010, DICOM_FLAG_DICOM, "ACME "), named, unnamed});
  // The cursor is a plain local variable without a defined start state and must be reset before
  // the walk uses it.
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  EXPECT_EQ(0, DICOM_Attribute_Complement(nullptr, &root, list));
  ASSERT_NE(nullptr, named->description);
  EXPECT_STREQ("Acme size", named->description);
  // The VR comes from the table's line. For the attribute below, named by the creator text alone,
  // it stays 0.
  EXPECT_EQ(VR_DS, named->VR_dict);
  ASSERT_NE(nullptr, unnamed->description);
  EXPECT_STREQ("ACME", unnamed->description);
  EXPECT_EQ(0, unnamed->VR_dict);
}

}  // namespace
