// The attribute tree and its cursor: ordered creation, stream-order insertion, the creating
// descent into sequences and items, deletion, and the cursor's depth bounds.
#include <iterator>
#include <thread>
#include <vector>

#include "NEMA_Dictionary.h"
#include "test_tag_helpers.h"

namespace tag_test {
namespace {

// Each case works on the root and head of the fixture, by reference, so that the list it builds is
// left in the fixture's hands. The functions return void because the ASSERT macros need that; a
// failed ASSERT leaves the case at once.
struct TreeCase {
  const char* name;
  void (*run)(DICOM_Sequence_Root& root, DICOM_Attribute*& head);
};

// Moves the cursor and leaves the attribute list alone. Item starts without stops in between
// simply count on, so items = 2 puts the cursor on the second item, and items = 0 leaves it inside
// the sequence but before its first item.
void Enter_Sequence(DICOM_Sequence_Root& root, uint16_t group, uint16_t element, int items)
{
  DICOM_Attribute_Sequence_Start(nullptr, &root, group, element, DICOM_FLAG_DICOM, 0);
  for (int i = 0; i < items; ++i)
    DICOM_Attribute_Item_Start(nullptr, &root, 0);
}

const TreeCase Tree_Cases[] = {
    {"GetOrCreateLinksInTagOrderAndFindsTheExistingNode",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // Created first but due last: the two group 0008 attributes that follow must be linked in
       // front of it, and head must move along with them.
       DICOM_Attribute* patient = DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 0x10, 0x10);
       DICOM_Attribute* date = DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 8, 0x20);
       DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 8, 0x10);
       EXPECT_EQ((std::vector<Tag>{{8, 0x10}, {8, 0x20}, {0x10, 0x10}}), Tags(head));
       // Asking again for an existing tag returns the same node; the size check that follows shows
       // that no duplicate was linked.
       EXPECT_EQ(date, DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 8, 0x20));
       EXPECT_EQ(3u, Tags(head).size());
       // The tail must be the last node in the list, not the one created most recently.
       EXPECT_EQ(patient, DICOM_Attribute_Tail(head));
     }},
    {"InsertKeepsCallOrderAndAppendsAfterTheTrueLastNode",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // The tags ascend here, so call order and tag order agree; the insertion of (0008,0005)
       // further down tells them apart.
       const Tag calls[] = {{8, 0x10}, {0x10, 0x10}, {0x20, 0x10}};
       for (const Tag& tag : calls) {
         DICOM_Attribute* source = Node(tag.first, tag.second, DICOM_FLAG_DICOM, "v");
         // Insert links a copy. The source stays with the caller, who frees it on the next line
         // while the copy keeps its value "v".
         ASSERT_NE(nullptr, DICOM_Attribute_Insert(nullptr, &root, &head, source, 0));
         DICOM_Attribute_Free(nullptr, source);
       }
       // Placed by order in the middle: the tail hint must still name (0020,0010).
       DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 0x10, 0x20);
       // (0008,0005) is lower than all tags in the list. Placed by order it would become the head,
       // but Insert keeps the order of the calls and puts it last.
       DICOM_Attribute* source = Node(8, 5, DICOM_FLAG_DICOM);
       DICOM_Attribute* last = DICOM_Attribute_Insert(nullptr, &root, &head, source, 0);
       DICOM_Attribute_Free(nullptr, source);
       EXPECT_EQ((std::vector<Tag>{{8, 0x10}, {0x10, 0x10}, {0x10, 0x20}, {0x20, 0x10}, {8, 5}}),
                 Tags(head));
       EXPECT_EQ(last, DICOM_Attribute_Tail(head));
       EXPECT_EQ("v", Value(head));
     }},
    {"InsertNodeLinksTheNodeItselfInTheFormACopyWouldHave",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // Both lists below are filled through the same cursor, which stands in the first item of
       // (0040,0275), so each of them gets this sequence built around its node.
       Enter_Sequence(root, 0x40, 0x275, 1);
       // Makes equal nodes for the two ways of inserting. The description is a heap copy because
       // the node owns it, and a vm of 3 makes a field that was not carried over visible.
       auto make = [](uint16_t element, const char* value, const char* description) {
         DICOM_Attribute* node = Node(0x40, element, DICOM_FLAG_DICOM | DICOM_FLAG_UN_VR, value, VR_SH);
         node->description = strdup(description);
         node->vm = 3;
         return node;
       };
       // This list is the yardstick: it receives its attribute as a copy through Insert, and the
       // node linked directly must end up with the same fields.
       DICOM_Attribute* copied_list = nullptr;
       DICOM_Attribute* copied_source = make(0x1001, "RP1", "Procedure");
       DICOM_Attribute* copied = DICOM_Attribute_Insert(nullptr, &root, &copied_list, copied_source, 0);
       DICOM_Attribute* node = make(0x1001, "RP1", "Procedure");
       // Remembered to prove that the bytes were neither copied nor moved. Comparing texts alone
       // would not show the difference.
       const unsigned char* value = node->data;
       // Insert_Node hands over the node itself, so from here on it belongs to the list and must
       // not be freed by the caller, unlike copied_source.
       ASSERT_EQ(node, DICOM_Attribute_Insert_Node(nullptr, &root, &head, node));
       ASSERT_NE(nullptr, copied);
       EXPECT_EQ(value, node->data);  // the value stays where it is
       EXPECT_EQ(Value(copied), Value(node));
       EXPECT_STREQ(copied->description, node->description);
       // Both heads are the sequence that was created on the way down, not the inserted attribute,
       // which is found in its first item.
       EXPECT_EQ(Tag(head->group, head->element), Tag(copied_list->group, copied_list->element));
       EXPECT_EQ(node, DICOM_Attribute_Items(head)[0]);
       EXPECT_EQ(copied->depth, node->depth);
       EXPECT_EQ(copied->flags, node->flags);
       // The node was made with VR_SH, but DICOM_FLAG_UN_VR is set, and so the dictionary VR
       // becomes UN in both ways of inserting.
       EXPECT_EQ(VR_UN, node->VR_dict);
       EXPECT_EQ(copied->VR_dict, node->VR_dict);
       EXPECT_EQ(copied->vm, node->vm);
       EXPECT_EQ(copied->length, node->length);
       // What a copy leaves out goes: an empty description, the bytes of a value of no length.
       DICOM_Attribute* bare = make(0x1002, "x", "");
       // The node still holds the bytes of "x" while its length says there is no value. Linking it
       // must release these bytes and the empty description and leave both pointers NULL.
       bare->length = 0;
       ASSERT_EQ(bare, DICOM_Attribute_Insert_Node(nullptr, &root, &head, bare));
       EXPECT_EQ(nullptr, bare->data);
       EXPECT_EQ(nullptr, bare->description);
       EXPECT_EQ(bare, node->next);
       DICOM_Attribute_Free(nullptr, copied_source);
       // copied_list is local to this case and has to be emptied here. root still stands inside an
       // item, where a delete would not reach the top list, so a second cursor is reset to the
       // top. The double 0xFFFF matches all tags.
       DICOM_Sequence_Root top;
       DICOM_Attribute_Sequence_Reset(nullptr, &top);
       DICOM_Attribute_Delete(nullptr, &top, &copied_list, 0xFFFF, 0xFFFF);
     }},
    {"GetOrCreateInsideAnItemMakesTheSequenceAndGrowsItsSlots",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // An attribute with a lower tag stands in front, so the sequence has to be linked behind it
       // and is found at head->next.
       head = Node(8, 0x60);
       Enter_Sequence(root, 8, 0x1140, 2);
       // The cursor stands on item 2, but a sequence that is missing is made with a single slot,
       // and the attribute goes there. The next call finds the sequence in place, grows the array
       // to the cursor's number 2 and fills the second slot.
       DICOM_Attribute* first = DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 8, 0x1150);
       DICOM_Attribute* sequence = head->next;
       ASSERT_NE(nullptr, sequence);
       EXPECT_EQ(Tag(8, 0x1140), Tag(sequence->group, sequence->element));
       EXPECT_EQ(VR_SQ, sequence->VR_read);
       EXPECT_EQ(VR_SQ, sequence->VR_dict);
       EXPECT_EQ(DICOM_FLAG_DICOM, sequence->flags);
       // Depth counts the enclosing sequences: 0 for the sequence in the top list, 1 for the
       // attribute in its item.
       EXPECT_EQ(0, sequence->depth);
       ASSERT_EQ(1, DICOM_Attribute_Item_Count(sequence));
       EXPECT_EQ(first, DICOM_Attribute_Items(sequence)[0]);
       EXPECT_EQ(1, first->depth);
       DICOM_Attribute* second = DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 8, 0x1155);
       ASSERT_EQ(2, DICOM_Attribute_Item_Count(sequence));
       EXPECT_EQ(second, DICOM_Attribute_Items(sequence)[1]);
       // The tail is that of the top list; the nodes in the items do not count.
       EXPECT_EQ(sequence, DICOM_Attribute_Tail(head));
     }},
    {"WildcardGetFindsTheFirstNodeOfTheItemAndWildcardDeleteEmptiesTheList",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Chain({Node(8, 0x10), Node(8, 0x1140, 0, nullptr, VR_SQ)});
       Set_Items(head->next, {Chain({Node(8, 0x1150), Node(8, 0x1155)})});
       Enter_Sequence(root, 8, 0x1140, 1);
       // The wildcard takes the first node of the list the cursor points into: (0008,1150) in the
       // item, not (0008,0010) at the top.
       DICOM_Attribute* found = DICOM_Attribute_Get(nullptr, &root, head, 0xFFFF, 0xFFFF);
       ASSERT_NE(nullptr, found);
       EXPECT_EQ(Tag(8, 0x1150), Tag(found->group, found->element));
       // Needed before the delete, which works from the cursor downwards: from inside the item it
       // would leave the top list standing.
       DICOM_Attribute_Sequence_Reset(nullptr, &root);
       // The result says whether something was deleted, not how much: two top nodes and an item
       // go, and it is 1. On the list that is now empty it is 0.
       EXPECT_EQ(1, DICOM_Attribute_Delete(nullptr, &root, &head, 0xFFFF, 0xFFFF));
       EXPECT_EQ(nullptr, head);
       EXPECT_EQ(0, DICOM_Attribute_Delete(nullptr, &root, &head, 0xFFFF, 0xFFFF));
     }},
    {"DeleteReachesEveryItemBelowTheCursor",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // (0008,0100) occurs four times: first and last in the top list, first in item 1 and alone
       // in item 2. This covers a change of head, of the tail and of an item's first node.
       head = Chain({Node(8, 0x100), Node(8, 0x1140, 0, nullptr, VR_SQ), Node(8, 0x100)});
       Set_Items(head->next, {Chain({Node(8, 0x100), Node(8, 0x1150)}), Node(8, 0x100)});
       EXPECT_EQ(1, DICOM_Attribute_Delete(nullptr, &root, &head, 8, 0x100));
       EXPECT_EQ((std::vector<Tag>{{8, 0x1140}}), Tags(head));
       EXPECT_EQ((std::vector<Tag>{{8, 0x1150}}), Tags(DICOM_Attribute_Items(head)[0]));
       // An item that loses its last attribute keeps its slot, which then holds NULL, so the
       // numbers of the other items do not shift.
       EXPECT_EQ(nullptr, DICOM_Attribute_Items(head)[1]);
       // Going through the items must leave the cursor where it was, at the top.
       EXPECT_EQ(0u, root.depth);
     }},
    {"GetInsideAnItemAddsTheMissingSequenceAndSlotToTheList",
     // Template lookups rely on this: the lookup itself builds the path it was asked for.
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Node(8, 0x16);
       Enter_Sequence(root, 0x40, 0x275, 2);
       // Nothing is found, but the list has changed: (0040,0275) now follows (0008,0016). Get
       // receives head by value and could not hand back a new first node, so the list starts with
       // one attribute.
       EXPECT_EQ(nullptr, DICOM_Attribute_Get(nullptr, &root, head, 0x40, 0x1001));
       ASSERT_EQ((std::vector<Tag>{{8, 0x16}, {0x40, 0x275}}), Tags(head));
       // The cursor asks for item 2, yet the newly made sequence has one empty slot; the second
       // lookup below extends it to two.
       EXPECT_EQ(1, DICOM_Attribute_Item_Count(head->next));
       EXPECT_EQ(nullptr, DICOM_Attribute_Items(head->next)[0]);
       DICOM_Attribute_Get(nullptr, &root, head, 0x40, 0x1001);
       EXPECT_EQ(2, DICOM_Attribute_Item_Count(head->next));
       // The second lookup must reuse the sequence that the first one added, not link another.
       EXPECT_EQ(nullptr, head->next->next);
     }},
    {"GetBeforeAnyItemCreatesNothingAndSearchesTheTopList",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // The cursor is inside (0008,1140) but no item has begun. In this state a lookup falls back
       // to the top list, while creating, inserting and deleting all refuse.
       head = Node(0x10, 0x10);
       Enter_Sequence(root, 8, 0x1140, 0);
       EXPECT_EQ(head, DICOM_Attribute_Get(nullptr, &root, head, 0x10, 0x10));
       EXPECT_EQ(nullptr, head->next);
       EXPECT_EQ(nullptr, DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 0x10, 0x20));
       // A refused insert returns NULL and reports the tag. The source remains with the caller and
       // is freed as usual.
       DICOM_Attribute* source = Node(8, 0x1150);
       EXPECT_EQ(nullptr, DICOM_Attribute_Insert(nullptr, &root, &head, source, 0));
       DICOM_Attribute_Free(nullptr, source);
       EXPECT_EQ(1, Captured_Count("Failed to insert tag(\x01" "0008\x02,\x01" "1150\x02)"));
       // The delete does not share the lookup's fallback: it returns 0 and the top attribute is
       // still there afterwards.
       EXPECT_EQ(0, DICOM_Attribute_Delete(nullptr, &root, &head, 0x10, 0x10));
       EXPECT_EQ(head, DICOM_Attribute_Get(nullptr, &root, head, 0x10, 0x10));
     }},
    {"InsertMakesAMissingSequenceAndFillsItsFirstItem",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // The cursor stands on item 3 and the list is empty. The sequence is made with one slot, so
       // the attribute lands in the first item and not in the third.
       Enter_Sequence(root, 0x40, 0x275, 3);
       DICOM_Attribute* source = Node(0x40, 0x1001, DICOM_FLAG_DICOM, "RP1");
       DICOM_Attribute* node = DICOM_Attribute_Insert(nullptr, &root, &head, source, 0);
       DICOM_Attribute_Free(nullptr, source);
       ASSERT_NE(nullptr, head);
       EXPECT_EQ(Tag(0x40, 0x275), Tag(head->group, head->element));
       ASSERT_EQ(1, DICOM_Attribute_Item_Count(head));
       EXPECT_EQ(node, DICOM_Attribute_Items(head)[0]);
       EXPECT_EQ(1, node->depth);
       EXPECT_EQ("RP1", Value(node));
     }},
    {"AnItemArrayGrownPastAnEmptySlotIsFreedWhole",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // The sequence exists with one item while the cursor is on item 3, so the array grows by
       // two slots at once. Slot index 1 stays NULL and the new attribute goes to index 2, which
       // means that code walking the items must go by the count and not stop at a NULL.
       head = Node(8, 0x1140, 0, nullptr, VR_SQ);
       Set_Items(head, {Node(8, 0x1150)});
       Enter_Sequence(root, 8, 0x1140, 3);
       DICOM_Attribute* third = DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 8, 0x1155);
       ASSERT_EQ(3, DICOM_Attribute_Item_Count(head));
       EXPECT_EQ(nullptr, DICOM_Attribute_Items(head)[1]);
       EXPECT_EQ(third, DICOM_Attribute_Items(head)[2]);
       // The leak check of the sanitizer build catches a free that stops at the empty slot.
     }},
};

struct TreeTable : TagTest, ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeTable, Holds) { GetParam().run(root, head); }

INSTANTIATE_TEST_SUITE_P(Tree, TreeTable, ::testing::ValuesIn(Tree_Cases),
                         [](const ::testing::TestParamInfo<TreeCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- cursor ------------------------------------------------------------------------------------

using Cursor = TagTest;

TEST_F(Cursor, NestingBeyondTenLevelsStaysAtNineAndWarnsForEveryStartMadeThere)
{
  const char warning[] = "To many \"sequences\" in DICOM stream";
  // Start returns the new depth, so nine starts from the top give 1 to 9 without a warning.
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(i + 1, DICOM_Attribute_Sequence_Start(nullptr, &root, 8, 0x1140 + i, 0, 0));
  EXPECT_EQ(0, Captured_Count(warning));
  // The tenth start finds no deeper level: the depth stays 9, and the tag is recorded at index 9,
  // the last one used.
  EXPECT_EQ(9, DICOM_Attribute_Sequence_Start(nullptr, &root, 0x40, 0x275, 0, 0));
  EXPECT_EQ(1, Captured_Count(warning));
  EXPECT_EQ(Tag(0x40, 0x275), Tag(root.group[9], root.element[9]));
  // Raises the item count at the deepest level so that the next start can be seen to set it back
  // to 0, even though the depth does not change.
  DICOM_Attribute_Item_Start(nullptr, &root, 0);
  EXPECT_EQ(9, DICOM_Attribute_Sequence_Start(nullptr, &root, 0x40, 0x276, 0, 0));
  EXPECT_EQ(2, Captured_Count(warning));
  EXPECT_EQ(0u, root.Item_Number[9]);
  EXPECT_EQ(9, DICOM_Attribute_Sequence_Depth(nullptr, &root));
  // Walking the deepest level at the clamp stays inside the cursor's arrays.
  DICOM_Attribute_Item_Start(nullptr, &root, 0);
  EXPECT_NE(nullptr, DICOM_Attribute_Get_Or_Create(nullptr, &root, &head, 0x10, 0x10));
  // Level 10 lies beyond the deepest level 9 and is answered with -1.
  EXPECT_EQ(-1, DICOM_Attribute_Sequence_End(nullptr, &root, 10));
}

TEST_F(Cursor, StopAtTheTopOnlyWarns)
{
  // Gives level 0 a tag that can be recognised in the warning, which names the tag stored at the
  // current level.
  DICOM_Attribute_Sequence_Set(nullptr, &root, 0, 0x5200, 0x9229, 0);
  EXPECT_EQ(0, DICOM_Attribute_Sequence_Stop(nullptr, &root, MSG_REPORT));
  EXPECT_EQ(1, Captured_Count("To many \"out of sequences\" in DICOM stream (5200,9229)"));
  // MSG_REPORT is passed, but the warning is the only text: no "Sequence out" banner appears for a
  // sequence that was not open.
  EXPECT_EQ(1u, Captured_Texts().size());
  // The depth is unsigned, so counting down from 0 would wrap to a huge index.
  EXPECT_EQ(0u, root.depth);
}

TEST_F(Cursor, ItemStopKeepsTheCountSoTheNextItemFollows)
{
  DICOM_Attribute_Sequence_Start(nullptr, &root, 8, 0x1140, 0, 0);
  DICOM_Attribute_Item_Start(nullptr, &root, 0);
  // The answer is one less than the item count of the level: 0 with one item started, 1 after the
  // second start below.
  EXPECT_EQ(0, DICOM_Attribute_Sequence_End(nullptr, &root, 1));
  DICOM_Attribute_Item_Stop(nullptr, &root, 0);
  EXPECT_EQ(1u, root.Item_Number[1]);
  DICOM_Attribute_Item_Start(nullptr, &root, 0);
  EXPECT_EQ(1, DICOM_Attribute_Sequence_End(nullptr, &root, 1));
  // Stop returns the depth it arrives at, here 0, and clears the item count of the level it
  // leaves, so that the next sequence there starts counting afresh.
  EXPECT_EQ(0, DICOM_Attribute_Sequence_Stop(nullptr, &root, 0));
  EXPECT_EQ(0u, root.Item_Number[1]);
  uint16_t group = 0, element = 0;
  // The tag of a sequence is kept at the level it was started from. This one was started at the
  // top, so level 0 still names (0008,1140) after the stop.
  DICOM_Attribute_Sequence_Get(nullptr, &root, 0, &group, &element, nullptr);
  EXPECT_EQ(Tag(8, 0x1140), Tag(group, element));
}

TEST_F(Cursor, BannersIndentByDepth)
{
  // Started without MSG_REPORT, so it prints no banner and merely sets the depth to 1. The second
  // sequence reports this outer depth and is indented by four blanks; its item gets eight. The
  // closing banners use the same indents as the opening ones.
  DICOM_Attribute_Sequence_Start(nullptr, &root, 8, 0x1140, 0, 0);
  DICOM_Attribute_Sequence_Start(nullptr, &root, 8, 0x1150, 0, MSG_REPORT);
  DICOM_Attribute_Item_Start(nullptr, &root, MSG_REPORT);
  DICOM_Attribute_Item_Stop(nullptr, &root, MSG_REPORT);
  DICOM_Attribute_Sequence_Stop(nullptr, &root, MSG_REPORT);
  EXPECT_EQ((std::vector<std::string>{
                "    ------------------------ ---- Sequence in ----(depth=1)-----",
                "        ------------------------ ---- Item[1] in ---------------",
                "        ------------------------ ---- Item[1] out --------------",
                "    ------------------------ ---- Sequence out --------------"}),
            Captured_Texts());
}

// Nodes name their entries by number: each thread names the same dictionary entries and one of
// its own, from the cache of recent numbers or not, and reads them all back, as does the thread
// that reads the nodes afterwards.
TEST(AttributeEntry, EveryThreadReadsBackTheEntryANodeNamed)
{
  // Fetched once before the threads start, so that the threads share these pointers and do no
  // dictionary lookups themselves.
  DICOM_Dictionary_Entry* const dictionary[] = {DICOM_Dictionary_Get(0x0010, 0x0010),
                                                DICOM_Dictionary_Get(0x0028, 0x0010),
                                                DICOM_Dictionary_Get(0x0008, 0x0060)};
  constexpr int Threads = 4;
  constexpr int Rounds = 200;
  // Entries outside the dictionary, a different one for each thread, so that threads name new
  // entries at the same time as the shared ones.
  DICOM_Dictionary_Entry own[Threads] = {};
  // The outer vector has its full size before a thread starts, and each thread appends to nodes[t]
  // alone, so this needs no lock.
  std::vector<std::vector<DICOM_Attribute>> nodes(Threads);
  std::vector<std::thread> namers;
  for (int t = 0; t < Threads; ++t)
    namers.emplace_back([&, t] {
      for (int r = 0; r < Rounds; ++r)
        for (DICOM_Dictionary_Entry* entry : dictionary) {
          // One node is used for two entries: a copy is stored after the first naming, then the
          // node is named anew. Each round adds six nodes per thread, 1200 in all.
          DICOM_Attribute node{};
          DICOM_Attribute_Set_Entry(&node, entry);
          nodes[t].push_back(node);
          DICOM_Attribute_Set_Entry(&node, &own[t]);
          nodes[t].push_back(node);
        }
    });
  // The nodes may be read only after the joins, which make everything the threads wrote visible
  // here.
  for (std::thread& namer : namers)
    namer.join();
  for (int t = 0; t < Threads; ++t)
    for (size_t k = 0; k < nodes[t].size(); ++k) {
      // Even places hold the dictionary entries in turn, odd ones the thread's own. For k = 8 this
      // is dictionary[4 % 3], the entry at index 1; for k = 9 it is own[t].
      const DICOM_Dictionary_Entry* wanted =
          k % 2 == 0 ? dictionary[(k / 2) % std::size(dictionary)] : &own[t];
      // Without this check a failed dictionary lookup would compare NULL with NULL and pass.
      ASSERT_NE(wanted, nullptr);
      ASSERT_EQ(DICOM_Attribute_Entry(&nodes[t][k]), wanted) << t << " " << k;
    }
  DICOM_Attribute none{};
  // Having no entry is a valid state as well and must be read back as NULL.
  DICOM_Attribute_Set_Entry(&none, nullptr);
  EXPECT_EQ(DICOM_Attribute_Entry(&none), nullptr);
}

}  // namespace
}  // namespace tag_test
