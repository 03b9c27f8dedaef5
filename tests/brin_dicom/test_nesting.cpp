// The nesting rebuild over flat lists written here element by element (positions follow from an
// 8-byte header per element), and the VR resolution of single nodes. A tree is compared through
// its shape: "a[b c|d] e" is a, holding the items (b c) and (d), followed by e.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "NEMA_Dictionary.h"
#include "NEMA_Tag_Nesting.h"
#include "test_tag_helpers.h"

namespace {

using namespace tag_test;

constexpr uint16_t Undefined = 0;  // marker for Flat::open: the length stays undefined

// A flat list as an element loop yields it. Containers (sequences, items, undefined lengths)
// hold what follows them; their defined length is set when they are closed.
struct Flat {
  std::vector<DICOM_Attribute*> nodes;
  int32_t position = 0;

  DICOM_Attribute* add(uint16_t group, uint16_t element, uint16_t VR, const std::string& value,
                       int32_t length)
  {
    DICOM_Attribute* node = Node(group, element, DICOM_FLAG_DICOM);
    node->VR_read = VR;
    DICOM_Attribute_Set_Entry(node, DICOM_Dictionary_Get(group, element));
    if (DICOM_Attribute_Entry(node) != nullptr)
      node->VR_dict = DICOM_Attribute_Entry(node)->VR[0];
    node->element_pos = position;
    node->value_pos = position + 8;
    node->length = length;
    if (!value.empty()) {
      node->data = static_cast<unsigned char*>(malloc(value.size()));
      memcpy(node->data, value.data(), value.size());
    }
    position = node->value_pos + (value.empty() ? 0 : static_cast<int32_t>(value.size()));
    nodes.push_back(node);
    return node;
  }
  DICOM_Attribute* value(uint16_t group, uint16_t element, uint16_t VR, const std::string& text)
  {
    return add(group, element, VR, text, static_cast<int32_t>(text.size()));
  }
  // A container of undefined length until close() gives it one.
  DICOM_Attribute* open(uint16_t group, uint16_t element, uint16_t VR = 0)
  {
    return add(group, element, VR, "", -1);
  }
  void close(DICOM_Attribute* node) { node->length = position - node->value_pos; }
  DICOM_Attribute* item() { return open(0xFFFE, 0xE000); }
  void item_end() { add(0xFFFE, 0xE00D, 0, "", 0); }
  void sequence_end() { add(0xFFFE, 0xE0DD, 0, "", 0); }

  DICOM_Attribute* head() { return Chain(nodes); }
  ~Flat()
  {
    DICOM_Attribute* list = head();
    Free_Tree(&list);
  }
};

std::string Shape(const DICOM_Attribute* list)
{
  std::string out;
  for (; list != nullptr; list = list->next) {
    char tag[16];
    snprintf(tag, sizeof tag, "%04x,%04x", list->group, list->element);
    out += out.empty() ? "" : " ";
    out += tag;
    if (DICOM_Attribute_Item_Count(list) == 0)
      continue;
    out += "[";
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(list); ++i)
      out += (i > 0 ? "|" : "") + Shape(DICOM_Attribute_Items(list)[i]);
    out += "]";
  }
  return out;
}

// Every node carries the depth of its level and no level is deeper than the cursor can follow.
void Expect_Well_Formed(const DICOM_Attribute* list, int depth = 0)
{
  ASSERT_LT(depth, DICOM_MAX_DEPTH);
  for (const DICOM_Attribute* node = list; node != nullptr; node = node->next) {
    EXPECT_EQ(node->depth, depth);
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node); ++i)
      Expect_Well_Formed(DICOM_Attribute_Items(node)[i], depth + 1);
  }
}

struct Nesting_Test : TagTest {
  Flat flat;
  void SetUp() override
  {
    TagTest::SetUp();
    Msg_Level_Retired = MSG_WARNING;
    TRACE_MODE = 4;  // the nesting traces
  }
  std::string Format()
  {
    head = DICOM_Attribute_Format(nullptr, flat.head());
    Expect_Well_Formed(head);
    return Shape(head);
  }
  // The same flat list handed over one element at a time, as the element loop does.
  std::string Stream()
  {
    DICOM_Nesting nesting(nullptr);
    for (const DICOM_Attribute* node : flat.nodes)
      EXPECT_EQ(nesting.Add(node), 1);
    head = nesting.Finish();
    Expect_Well_Formed(head);
    return Shape(head);
  }
  // The same again, each element a reader's own node whose value and description the nesting
  // takes over; the reader still reads them after, and frees what it kept.
  std::string Stream_Handing_Over()
  {
    DICOM_Nesting nesting(nullptr);
    for (const DICOM_Attribute* node : flat.nodes) {
      DICOM_Attribute own = *node;
      own.next = nullptr;
      own.data = nullptr;
      if (node->data != nullptr) {
        own.data = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(node->length) + 1));
        memcpy(own.data, node->data, static_cast<size_t>(node->length));
      }
      own.description = strdup(node->element == 0x1150 ? "" : "Said");
      const std::string value = own.data != nullptr ? reinterpret_cast<char*>(own.data) : "";
      EXPECT_EQ(nesting.Add_Handing_Over(&own), 1);
      EXPECT_EQ(own.data != nullptr ? reinterpret_cast<char*>(own.data) : "", value);
      EXPECT_STREQ(own.description, node->element == 0x1150 ? "" : "Said");
      nesting.Forget_Handed(&own);
      free(own.data);
      free(own.description);
    }
    head = nesting.Finish();
    Expect_Well_Formed(head);
    return Shape(head) + Values(head);
  }
  // The values and descriptions of a tree, in its order.
  static std::string Values(const DICOM_Attribute* list)
  {
    std::string out;
    for (; list != nullptr; list = list->next) {
      out += " " + Value(list) + "/" + (list->description != nullptr ? list->description : "-");
      for (int32_t i = 0; i < DICOM_Attribute_Item_Count(list); ++i)
        out += Values(DICOM_Attribute_Items(list)[i]);
    }
    return out;
  }
};

TEST_F(Nesting_Test, UndefinedLengthsFollowTheDelimiters)
{
  flat.open(0x0008, 0x1140, VR_SQ);
  flat.item();
  flat.value(0x0008, 0x1150, VR_UI, "1.2");
  flat.value(0x0008, 0x1155, VR_UI, "1.2.3");
  flat.item_end();
  flat.sequence_end();
  flat.value(0x0010, 0x0010, VR_PN, "A^B");
  EXPECT_EQ(Format(), "0008,1140[fffe,e000 0008,1150 0008,1155 fffe,e00d] fffe,e0dd 0010,0010");
}

TEST_F(Nesting_Test, DefinedLengthsEndSequencesAndItems)
{
  DICOM_Attribute* sequence = flat.open(0x0008, 0x1140, VR_SQ);
  DICOM_Attribute* first = flat.item();
  flat.value(0x0008, 0x1150, VR_UI, "1.2");
  flat.close(first);
  DICOM_Attribute* second = flat.item();
  flat.value(0x0008, 0x1155, VR_UI, "1.3");
  flat.close(second);
  flat.close(sequence);
  flat.value(0x0010, 0x0010, VR_PN, "A^B");
  EXPECT_EQ(Format(), "0008,1140[fffe,e000 0008,1150|fffe,e000 0008,1155] 0010,0010");
  EXPECT_EQ(Captured_Count("\"Stop of Sequence\" from size"), 1);
  EXPECT_EQ(Captured_Count("\"Stop of Item\" from size"), 1);  // the second ends with its sequence
}

// Three sequences that end at one position all close, innermost first, before the next node.
TEST_F(Nesting_Test, NestedSequencesEndingTogether)
{
  DICOM_Attribute* a = flat.open(0x0008, 0x1140, VR_SQ);
  DICOM_Attribute* ai = flat.item();
  DICOM_Attribute* b = flat.open(0x0008, 0x1150, VR_SQ);
  DICOM_Attribute* bi = flat.item();
  DICOM_Attribute* c = flat.open(0x0040, 0xA730, VR_SQ);
  DICOM_Attribute* ci = flat.item();
  flat.value(0x0040, 0xA010, VR_CS, "CONTAINS");
  for (DICOM_Attribute* node : {ci, c, bi, b, ai, a})
    flat.close(node);
  flat.value(0x0010, 0x0010, VR_PN, "A^B");
  DICOM_Attribute* next = flat.item();  // a stray item afterwards finds no stale item end
  flat.value(0x0010, 0x0020, VR_LO, "ID");
  flat.close(next);
  EXPECT_EQ(Format(),
            "0008,1140[fffe,e000 0008,1150[fffe,e000 0040,a730[fffe,e000 0040,a010]]] "
            "0010,0010 fffe,e000 0010,0020");
  EXPECT_EQ(Captured_Count("\"Stop of Sequence\" from size"), 3);
}

TEST_F(Nesting_Test, SequenceWithoutItemIsDeleted)
{
  flat.open(0x0008, 0x1140, VR_SQ);
  flat.value(0x0010, 0x0010, VR_PN, "A^B");
  EXPECT_EQ(Format(), "0008,1140 0010,0010");
  EXPECT_NE(head->flags & DICOM_FLAG_DELETED, 0);
  EXPECT_EQ(Captured_Count("Syntax Error! VR=SQ should be followed by an \"item\" tag"), 1);
}

TEST_F(Nesting_Test, PixelFragmentsBecomeItems)
{
  flat.value(0x0028, 0x0010, VR_US, "\x02");
  flat.open(0x7FE0, 0x0010, VR_OB);
  flat.add(0xFFFE, 0xE000, 0, "", 0);
  flat.value(0xFFFE, 0xE000, 0, "\x01\x02\x03\x04");
  flat.sequence_end();
  EXPECT_EQ(Format(), "0028,0010 7fe0,0010[fffe,e000|fffe,e000] fffe,e0dd");
  EXPECT_EQ(Value(DICOM_Attribute_Items(head->next)[1]), "\x01\x02\x03\x04");
}

TEST_F(Nesting_Test, UndefinedTextLengthsAreSyntaxErrors)
{
  flat.open(0x0008, 0x0070, VR_UN);  // no item follows
  flat.value(0x0010, 0x0010, VR_PN, "A^B");
  EXPECT_EQ(Format(), "0008,0070 0010,0010");
  EXPECT_NE(head->flags & DICOM_FLAG_DELETED, 0);
  EXPECT_EQ(Captured_Count("VR=UN Variable length tag should be followed"), 1);
}

TEST_F(Nesting_Test, PrivateSequenceWithoutVR)
{
  flat.open(0x0009, 0x1010);
  flat.item();
  flat.value(0x0008, 0x1150, VR_UI, "1.2");
  flat.item_end();
  flat.sequence_end();
  EXPECT_EQ(Format(), "0009,1010[fffe,e000 0008,1150 fffe,e00d] fffe,e0dd");
  EXPECT_EQ(head->VR_dict, VR_UN);
  EXPECT_NE(head->flags & DICOM_FLAG_PRIVATE, 0);
}

TEST_F(Nesting_Test, PrivateSequenceWithoutVROfDefinedLength)
{
  DICOM_Attribute* sequence = flat.open(0x0009, 0x1010);
  DICOM_Attribute* item = flat.item();
  flat.value(0x0008, 0x1150, VR_UI, "1.2");
  flat.close(item);
  flat.close(sequence);
  flat.value(0x0010, 0x0010, VR_PN, "A^B");
  EXPECT_EQ(Format(), "0009,1010[fffe,e000 0008,1150] 0010,0010");
  EXPECT_EQ(head->length, -1);
}

TEST_F(Nesting_Test, UnsortedTopLevelWarnsOnce)
{
  flat.open(0x0040, 0x0275, VR_SQ);
  flat.item();
  flat.value(0x0040, 0x0007, VR_LO, "X");
  flat.item_end();
  flat.sequence_end();
  flat.value(0x0010, 0x0010, VR_PN, "A^B");
  flat.value(0x0008, 0x0020, VR_DA, "20000101");
  flat.value(0x0008, 0x0005, VR_CS, "ISO_IR 100");
  Format();
  EXPECT_EQ(Captured_Count("tags should be sorted!"), 1);
}

// An attribute below its predecessor inside a sequence of undefined length means the sequence
// lost its delimitations: it is taken to have ended before that attribute.
TEST_F(Nesting_Test, MissingDelimitersCloseTheSequence)
{
  flat.open(0x0008, 0x1140, VR_SQ);
  flat.item();
  flat.value(0x0040, 0xA010, VR_CS, "CONTAINS");
  flat.value(0x0008, 0x1150, VR_UI, "1.2");
  EXPECT_EQ(Format(), "0008,1140[fffe,e000 0040,a010] 0008,1150");
  EXPECT_EQ(Captured_Count("missing end of sequence tag!"), 1);
}

// Deeper nesting than the cursor follows, a data set that ends inside sequences, more ends than
// sequences and lengths whose end passes the 32-bit range all still give a sound tree.
TEST_F(Nesting_Test, DeepAndBrokenNestingStaysSound)
{
  for (int level = 0; level < 12; ++level) {
    flat.open(0x0008, 0x1140, VR_SQ);
    flat.item();
  }
  flat.value(0x0008, 0x1150, VR_UI, "1.2");
  for (int level = 0; level < 14; ++level) {
    flat.item_end();
    flat.sequence_end();
  }
  flat.value(0x0010, 0x0010, VR_PN, "A^B");
  DICOM_Attribute* far = flat.open(0x0010, 0x1002, VR_SQ);
  far->value_pos = INT32_MAX - 8;
  far->length = INT32_MAX;
  flat.item();
  flat.value(0x0010, 0x0020, VR_LO, "ID");
  Format();
  EXPECT_EQ(Captured_Count("To many \"sequences\""), 3);
  const DICOM_Attribute* last = head;
  while (last->next != nullptr && !(last->group == 0x0010 && last->element == 0x0010))
    last = last->next;
  EXPECT_EQ(last->group, 0x0010);
  EXPECT_EQ(Shape(last), "0010,0010 0010,1002[fffe,e000 0010,0020]");
}

TEST_F(Nesting_Test, EmptyListGivesNoTree)
{
  EXPECT_EQ(DICOM_Attribute_Format(nullptr, nullptr), nullptr);
  EXPECT_EQ(DICOM_Nesting(nullptr).Finish(), nullptr);
}

// The rebuild fed element by element gives the tree of the flat list, except that an item of a
// sequence that holds nothing keeps its slot but no node (nor does its delimiter): the items
// after it keep their indexes. Pixel fragments and a stray item outside any sequence keep their
// nodes, empty or not.
TEST_F(Nesting_Test, StreamedRebuildLeavesOutEmptyItemsOfSequences)
{
  DICOM_Attribute* sequence = flat.open(0x0008, 0x1140, VR_SQ);
  flat.add(0xFFFE, 0xE000, 0, "", 0);  // empty, of defined length
  DICOM_Attribute* full = flat.item();
  flat.value(0x0008, 0x1150, VR_UI, "1.2");
  flat.close(full);
  flat.item();  // empty, of undefined length
  flat.item_end();
  flat.item();
  flat.value(0x0008, 0x1155, VR_UI, "1.3");
  flat.item_end();
  flat.add(0xFFFE, 0xE000, 0, "", 0);  // empty, last
  flat.close(sequence);
  flat.open(0x7FE0, 0x0010, VR_OB);
  flat.add(0xFFFE, 0xE000, 0, "", 0);  // the empty offset table is a fragment
  flat.value(0xFFFE, 0xE000, 0, "\x01\x02");
  flat.sequence_end();
  flat.add(0xFFFE, 0xE000, 0, "", 0);  // outside any sequence
  EXPECT_EQ(Format(),
            "0008,1140[fffe,e000|fffe,e000 0008,1150|fffe,e000 fffe,e00d|"
            "fffe,e000 0008,1155 fffe,e00d|fffe,e000] "
            "7fe0,0010[fffe,e000|fffe,e000] fffe,e0dd fffe,e000");
  Free_Tree(&head);
  EXPECT_EQ(Stream(),
            "0008,1140[|fffe,e000 0008,1150||fffe,e000 0008,1155 fffe,e00d|] "
            "7fe0,0010[fffe,e000|fffe,e000] fffe,e0dd fffe,e000");
  ASSERT_EQ(DICOM_Attribute_Item_Count(head), 5);
  for (int i : {0, 2, 4})
    EXPECT_EQ(DICOM_Attribute_Items(head)[i], nullptr) << i;
}

TEST_F(Nesting_Test, ValuesHandedOverMakeTheTreeThatCopiesMake)
{
  DICOM_Attribute* sequence = flat.open(0x0008, 0x1140, VR_SQ);
  DICOM_Attribute* item = flat.item();
  flat.value(0x0008, 0x1150, VR_UI, "1.2");
  flat.value(0x0008, 0x1155, VR_UI, "1.2.3");
  flat.close(item);
  flat.close(sequence);
  flat.add(0x0009, 0x1001, 0, "", 0);  // no value
  flat.value(0x0010, 0x0010, VR_PN, "A^B");
  const std::string shape = "0008,1140[fffe,e000 0008,1150 0008,1155] 0009,1001 0010,0010";
  EXPECT_EQ(Stream_Handing_Over(),
            shape + " /Said /Said 1.2/- 1.2.3/Said /Said A^B/Said");
  Free_Tree(&head);
  EXPECT_EQ(Stream(), shape);
}

// ---- VR resolution of one node --------------------------------------------------------------

struct Guess_Case {
  const char* name;
  uint16_t group, element;
  uint16_t VR_read, VR_dict;
  std::string value;  // "" with length: the value is still in the stream
  int32_t length;
  uint8_t mode;
  uint16_t want_read, want_dict;
  int result;
};

const uint16_t RT = DICOM_Code('R', 'T');
const std::string One_LE("\x01\x00\x00\x00", 4);
const std::string Float_One_LE("\x00\x00\x80\x3F", 4);

const Guess_Case Guess_Cases[] = {
    {"OX_becomes_OW", 0x7FE0, 0x0010, VR_OX, VR_OB, "", 100, 0, VR_OW, VR_OB, 1},
    {"UT_dropped", 0x0009, 0x1001, VR_UT, 0, "abc ", 4, 0, 0, VR_ST, 1},
    {"OF_dropped", 0x0009, 0x1001, VR_OF, VR_OB, "", 4, 0, 0, VR_OB, 1},
    {"RT_length_4", 0x0009, 0x1001, 0, RT, "", 4, 0, 0, VR_UL, 1},
    {"RT_length_2", 0x0009, 0x1001, 0, RT, "", 2, 0, 0, VR_US, 1},
    {"RT_other", 0x0009, 0x1001, 0, RT, "", 6, 0, 0, VR_OB, 1},
    {"uid", 0x0009, 0x1001, 0, 0, "1.2.840.10008.1.2", 17, 0, 0, VR_UI, 1},
    {"integer", 0x0009, 0x1001, 0, 0, "12", 2, 0, 0, VR_IS, 1},
    {"decimal", 0x0009, 0x1001, 0, 0, "1.5", 3, 0, 0, VR_DS, 1},
    {"code", 0x0009, 0x1001, 0, 0, "ABC_12", 6, 0, 0, VR_CS, 1},
    {"text", 0x0009, 0x1001, 0, 0, "Hello world", 11, 0, 0, VR_ST, 1},
    {"codes", 0x0009, 0x1001, 0, 0, "AB\\CD", 5, 0, 0, VR_CS, 1},
    {"short_texts", 0x0009, 0x1001, 0, 0, "ab\\cd", 5, 0, 0, VR_SH, 1},
    {"long_texts", 0x0009, 0x1001, 0, 0, "ab\\" + std::string(20, 'c'), 23, 0, 0, VR_ST, 1},
    {"signed_long", 0x0009, 0x1001, 0, 0, One_LE, 4, 0, 0, VR_SL, 1},
    {"float", 0x0009, 0x1001, 0, 0, Float_One_LE, 4, 0, 0, VR_FL, 1},
    {"float_big_endian", 0x0009, 0x1001, 0, 0, std::string("\x3F\x80\x00\x00", 4), 4, 1, 0,
     VR_FL, 1},
    {"two_bytes", 0x0009, 0x1001, 0, 0, std::string("\x01\x02", 2), 2, 0, 0, VR_SS, 1},
    {"six_bytes", 0x0009, 0x1001, 0, 0, std::string("\x01\x02\x03\x04\x05\x06", 6), 6, 0, 0, 0,
     0},
    {"group_length", 0x0009, 0x0000, 0, 0, One_LE, 4, 0, 0, VR_UL, 1},
    {"creator", 0x0029, 0x0010, 0, 0, std::string("\x01\x02", 2), 2, 0, 0, VR_LO, 1},
    {"long_value", 0x0009, 0x1001, 0, 0, std::string(2000, 'x'), 2000, 0, 0, VR_OB, 1},
    {"value_in_stream", 0x0009, 0x1001, 0, 0, "", 2000, 0, 0, 0, 1},
};

void PrintTo(const Guess_Case& c, std::ostream* out)
{
  *out << c.name;
}

class Guess : public Nesting_Test, public ::testing::WithParamInterface<Guess_Case> {};

TEST_P(Guess, ResolvesTheVR)
{
  const Guess_Case& c = GetParam();
  DICOM_Attribute* node = flat.add(c.group, c.element, c.VR_read, c.value, c.length);
  node->VR_dict = c.VR_dict;
  node->mode = c.mode;
  EXPECT_EQ(DICOM_Attribute_VR_Guess(nullptr, node), c.result);
  EXPECT_EQ(node->VR_read, c.want_read);
  EXPECT_EQ(node->VR_dict, c.want_dict);
  EXPECT_EQ((node->flags & DICOM_FLAG_SYNTAX_ERROR) != 0, c.VR_read == VR_OX);
  EXPECT_EQ((node->flags & DICOM_FLAG_UN_VR) != 0, c.VR_dict == 0 && c.want_read == 0);
}

INSTANTIATE_TEST_SUITE_P(VR, Guess, ::testing::ValuesIn(Guess_Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An explicit VR the dictionary does not name stays in force, with one note listing the row's
// alternatives.
TEST_F(Nesting_Test, ExplicitVRAgainstTheDictionary)
{
  DICOM_Attribute* node = flat.value(0x0028, 0x0106, VR_OB, "ab");
  ASSERT_NE(DICOM_Attribute_Entry(node), nullptr);
  EXPECT_EQ(DICOM_Attribute_VR_Guess(nullptr, node), 0);
  EXPECT_EQ(node->VR_read, VR_OB);
  EXPECT_EQ(Captured_Count("Explicit VR (=\x01OB\x02) does not match definition! (=\x01US\x02 or "
                            "\x01SS\x02)"),
            1);
  DICOM_Attribute* fine = flat.value(0x0028, 0x0106, VR_SS, "ab");
  EXPECT_EQ(DICOM_Attribute_VR_Check(fine, VR_SS), 1);
  DICOM_Attribute_Set_Entry(fine, nullptr);
  EXPECT_EQ(DICOM_Attribute_VR_Check(fine, VR_OB), 1);
}

}  // namespace
