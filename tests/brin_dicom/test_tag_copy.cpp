// Attribute copy with the Forced, Default and Append merge rules, sorting with duplicates, and
// removal by kind.
#include <algorithm>

#include "NEMA_Tag_Copy.h"
#include "test_tag_helpers.h"

namespace tag_test {
namespace {

// Checks how attribute lists are copied, merged, sorted and pruned, through a table of small cases
// and one test on a tree three levels deep. A table row builds its lists with the helper
// functions, calls the library and checks the nodes it finds under `head`. The fixture frees
// `head` after each test, so rows free just the sources they made. `root` holds the path of open
// sequences and items that decides which level a call works on, so starts and stops must pair up,
// or the path must be reset before the next walk from the top.
struct CopyCase {
  const char* name;
  void (*run)(DICOM_Sequence_Root& root, DICOM_Attribute*& head);
};

// Merges one free-standing source node into `target` of the list `head`, then frees the source.
int Merge(DICOM_Sequence_Root& root, DICOM_Attribute*& head, DICOM_Attribute* target,
          DICOM_Attribute* source)
{
  // The target is named by the caller, so this runs the merge rules on one known pair, while
  // Copy_And_Free lets the library find the target by tag.
  int result = DICOM_Attribute_Copy_Tag(nullptr, &root, &head, target, source);
  // The source goes before the caller looks at the target, so later checks read bytes that the
  // target must own itself. Callers must not touch their source pointer after this call.
  DICOM_Attribute_Free(nullptr, source);
  return result;
}

int Copy_And_Free(DICOM_Sequence_Root& root, DICOM_Attribute*& head, DICOM_Attribute* source)
{
  // The result is stored first, so the source list is freed on failure too; the last row of the
  // table relies on that.
  int result = DICOM_Attribute_Copy(nullptr, &root, &head, source);
  // Free_Tree works with a path of its own, so a sequence left open in `root` does not disturb the
  // freeing. It gets the address of the parameter, so the caller's own pointer is not cleared.
  Free_Tree(&source);
  return result;
}

// The names become part of the GoogleTest test names, so they must be unique and hold only
// letters, digits and underscores. The lambdas become plain function pointers and so can capture
// nothing; they reach the fixture through their two parameters.
const CopyCase Copy_Cases[] = {
    {"CopyIntoAListWithoutTheAttributeCreatesItWithACopyOfTheValue",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // The list starts with a lower tag, so the new (0010,0010) has to be linked behind it and
       // is found at head->next.
       head = Node(8, 0x20, DICOM_FLAG_DICOM, "20260101");
       DICOM_Attribute* source = Node(0x10, 0x10, DICOM_FLAG_DICOM | DICOM_FLAG_USED, "Doe^John");
       ASSERT_EQ(1, DICOM_Attribute_Copy(nullptr, &root, &head, source));
       DICOM_Attribute* copy = head->next;
       ASSERT_NE(nullptr, copy);
       EXPECT_EQ("Doe^John", Value(copy));
       // Different pointers show that the bytes were duplicated; the same check after Free_Tree
       // shows that the copy outlives its source.
       EXPECT_NE(source->data, copy->data);
       EXPECT_EQ(source->flags, copy->flags);
       Free_Tree(&source);
       EXPECT_EQ("Doe^John", Value(copy));
     }},
    {"ADefaultSourceLeavesATargetThatHasAValue",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Node(8, 0x20, DICOM_FLAG_DICOM, "20260101", VR_DA);
       DICOM_Attribute* source = Node(8, 0x20, DICOM_FLAG_MODULE | DICOM_FLAG_DEFAULT, "19000101");
       // Type and description are set on the source so that the checks below cover more than the
       // value: a Default source must leave these fields of a filled target alone as well.
       source->type = TYPE_1;
       source->description = strdup("Study Date");
       // Leaving the target as it is counts as success, so the result is 1 and not 0.
       EXPECT_EQ(1, Merge(root, head, head, source));
       EXPECT_EQ("20260101", Value(head));
       EXPECT_EQ(DICOM_FLAG_DICOM, head->flags);
       EXPECT_EQ(0, head->type);
       EXPECT_EQ(nullptr, head->description);
     }},
    {"AppendJoinsTextValuesWithABackslashAndABlank",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Node(8, 0x8, DICOM_FLAG_DICOM, "ORIGINAL", VR_CS);
       EXPECT_EQ(1, Merge(root, head, head,
                          Node(8, 0x8, DICOM_FLAG_MODULE | DICOM_FLAG_APPEND, "EXTRA", VR_CS)));
       // ORIGINAL has 8 bytes and EXTRA has 5; the backslash and the blank at the end add 2, so
       // the length is 15 and includes both.
       EXPECT_EQ(8 + 5 + 2, head->length);
       EXPECT_EQ("ORIGINAL\\EXTRA ", Value(head));
       // The terminating zero lies one byte past the length, so the joined buffer needs length + 1
       // bytes.
       EXPECT_EQ('\0', head->data[head->length]);
     }},
    {"AppendJoinsLongTextWithALineFeedAndBinaryDirectly",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       // A backslash can be ordinary text in an LT value, so it cannot serve as separator there.
       // The US pair must stay raw: 2 + 2 bytes give exactly 4, with neither separator nor blank.
       head = Chain({Node(0x20, 0x4000, DICOM_FLAG_DICOM, "one", VR_LT),
                     Node(0x28, 0x10, DICOM_FLAG_DICOM, "ab", VR_US)});
       EXPECT_EQ(1, Merge(root, head, head, Node(0x20, 0x4000, DICOM_FLAG_APPEND, "two", VR_LT)));
       EXPECT_EQ("one\ntwo ", Value(head));
       EXPECT_EQ(1, Merge(root, head, head->next, Node(0x28, 0x10, DICOM_FLAG_APPEND, "cd", VR_US)));
       EXPECT_EQ("abcd", Value(head->next));
     }},
    {"AppendOntoAUidWarnsAndKeepsTheValue",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Node(8, 0x18, DICOM_FLAG_DICOM, "1.2.3", VR_UI);
       // A refused append is reported by a warning and not by the result, which stays 1. The
       // warning can be counted because the fixture raises the warning level.
       EXPECT_EQ(1, Merge(root, head, head, Node(8, 0x18, DICOM_FLAG_APPEND, ".4", VR_UI)));
       EXPECT_EQ("1.2.3", Value(head));
       EXPECT_EQ(1, Captured_Count("Unable to append to tag (0008,0018)"));
     }},
    {"AppendOntoAValueStillInTheStreamJoinsNothing",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Node(0x20, 0x4000, DICOM_FLAG_DICOM, nullptr, VR_LT);
       // Length and position without data describe a value that was not loaded: 5000 bytes at
       // offset 900. There is nothing in memory to join the new text to.
       head->length = 5000;
       head->value_pos = 900;
       EXPECT_EQ(1, Merge(root, head, head, Node(0x20, 0x4000, DICOM_FLAG_APPEND, "x", VR_LT)));
       EXPECT_EQ(nullptr, head->data);
       // The length must still describe the bytes in the stream; adding the one byte of "x" would
       // make a later read run too far.
       EXPECT_EQ(5000, head->length);
     }},
    {"AValueLeftInTheStreamReleasesTheBytesOfTheOldOne",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Node(0x7FE0, 0x10, 0, "ab");
       DICOM_Attribute* source = Node(0x7FE0, 0x10, DICOM_FLAG_DICOM);
       // Here the source is the one without loaded bytes. The target must take over its length and
       // position together.
       source->length = 4096;
       source->value_pos = 1200;
       EXPECT_EQ(1, Merge(root, head, head, source));
       // If the old buffer stayed, a length of 4096 would belong to a block that holds just "ab".
       EXPECT_EQ(nullptr, head->data);
       EXPECT_EQ(4096, head->length);
       EXPECT_EQ(1200, head->value_pos);
     }},
    {"AnUnknownVrSourceMakesTheTargetUn",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Node(0x29, 0x1010, 0, nullptr, VR_OB);
       EXPECT_EQ(1, Merge(root, head, head, Node(0x29, 0x1010, DICOM_FLAG_UN_VR, nullptr, VR_LO)));
       // The result is neither the target's OB nor the source's LO: the flag on the source
       // decides, and it moves to the target too.
       EXPECT_EQ(VR_UN, head->VR_dict);
       EXPECT_EQ(DICOM_FLAG_UN_VR, head->flags);
     }},
    {"AForcedTargetKeepsItsFieldsButReceivesTheSourceItems",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Node(8, 0x1140, DICOM_FLAG_MODULE | DICOM_FLAG_FORCED, nullptr, VR_SQ);
       Set_Items(head, {Node(8, 0x1150, DICOM_FLAG_MODULE, "kept")});
       DICOM_Attribute* source = Node(8, 0x1140, DICOM_FLAG_DICOM, nullptr, VR_SQ);
       source->description = strdup("Referenced Image Sequence");
       // Two source items meet one target item. Item 0 exists on both sides and is merged
       // attribute by attribute, while item 1 has no partner and is added whole.
       Set_Items(source, {Node(8, 0x1155, DICOM_FLAG_DICOM, "1.2"),
                          Node(8, 0x1155, DICOM_FLAG_DICOM, "1.3")});
       EXPECT_EQ(1, Merge(root, head, head, source));
       EXPECT_EQ(DICOM_FLAG_MODULE | DICOM_FLAG_FORCED, head->flags);
       EXPECT_EQ(nullptr, head->description);
       ASSERT_EQ(2, DICOM_Attribute_Item_Count(head));
       // The item's own (0008,1150) survives and the source's (0008,1155) joins it in tag order,
       // although the sequence node itself is Forced.
       EXPECT_EQ((std::vector<Tag>{{8, 0x1150}, {8, 0x1155}}),
                 Tags(DICOM_Attribute_Items(head)[0]));
       EXPECT_EQ("1.2", Value(DICOM_Attribute_Items(head)[0]->next));
       EXPECT_EQ("1.3", Value(DICOM_Attribute_Items(head)[1]));
       EXPECT_EQ(1, DICOM_Attribute_Items(head)[1]->depth);
       // Merging items moves the path in `root` down a level, and it must be back at the top when
       // the call returns.
       EXPECT_EQ(0u, root.depth);
     }},
    {"AppendedItemsLandAfterTheTargetsItems",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Node(8, 0x1140, DICOM_FLAG_DICOM, nullptr, VR_SQ);
       Set_Items(head, {Node(8, 0x1155, DICOM_FLAG_DICOM, "1.2")});
       DICOM_Attribute* source = Node(8, 0x1140, DICOM_FLAG_MODULE | DICOM_FLAG_APPEND, nullptr,
                                      VR_SQ);
       // The same tag in both items tells the two behaviours apart: a merge by item index would
       // leave one item, an append leaves two with the target's first.
       Set_Items(source, {Node(8, 0x1155, DICOM_FLAG_MODULE, "9.9")});
       EXPECT_EQ(1, Merge(root, head, head, source));
       ASSERT_EQ(2, DICOM_Attribute_Item_Count(head));
       EXPECT_EQ("1.2", Value(DICOM_Attribute_Items(head)[0]));
       EXPECT_EQ("9.9", Value(DICOM_Attribute_Items(head)[1]));
     }},
    {"SortingOrdersByGroupThenElement",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Chain({Node(0x10, 0x10), Node(8, 0x20), Node(8, 0x10)});
       // The head is given a remembered last node. Sorting turns the old head (0010,0010) into the
       // last one, so that pointer would be stale, and the loop below checks that no node keeps
       // one.
       DICOM_Attribute_Set_Tail(head, head->next->next);
       EXPECT_EQ(1, DICOM_Attribute_Sort(nullptr, &root, &head));
       EXPECT_EQ((std::vector<Tag>{{8, 0x10}, {8, 0x20}, {0x10, 0x10}}), Tags(head));
       for (const DICOM_Attribute* node = head; node != nullptr; node = node->next)
         EXPECT_EQ(nullptr, DICOM_Attribute_Tail(node));
     }},
    {"ADuplicateThatIsForcedGoesFirstAndBothTakeTheSmallerType",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Chain({Node(8, 0x60, DICOM_FLAG_DICOM | DICOM_FLAG_DELETED, "MR"),
                     Node(8, 0x60, DICOM_FLAG_MODULE | DICOM_FLAG_FORCED, "CT", VR_CS)});
       head->type = TYPE_3;
       head->next->type = TYPE_1;
       EXPECT_EQ(1, DICOM_Attribute_Sort(nullptr, &root, &head));
       EXPECT_EQ("CT", Value(head));
       EXPECT_EQ("MR", Value(head->next));
       EXPECT_EQ(TYPE_1, head->type);
       EXPECT_EQ(TYPE_1, head->next->type);
       // Besides changing places, the duplicates share properties in both directions: the Forced
       // one picks up the Deleted flag of the other, and the other picks up the VR of the Forced
       // one.
       EXPECT_NE(0, head->flags & DICOM_FLAG_DELETED);
       EXPECT_EQ(VR_CS, head->next->VR_dict);
     }},
    {"AForcedDuplicateWithoutAValueBeforeOneWithAValueEndsTheSort",
     // Read literally, "Forced first" and "a loaded value first" would exchange this pair
     // back and forth for ever; the first criterion that tells them apart decides.
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Chain({Node(8, 0x60, DICOM_FLAG_DICOM, "MR"),
                     Node(8, 0x60, DICOM_FLAG_MODULE | DICOM_FLAG_FORCED)});
       EXPECT_EQ(1, DICOM_Attribute_Sort(nullptr, &root, &head));
       EXPECT_NE(0, head->flags & DICOM_FLAG_FORCED);
       EXPECT_EQ("MR", Value(head->next));
     }},
    {"TwoForcedDuplicatesWarnAndStay",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       head = Chain({Node(8, 0x60, DICOM_FLAG_FORCED, "A"), Node(8, 0x60, DICOM_FLAG_FORCED, "B")});
       EXPECT_EQ(1, DICOM_Attribute_Sort(nullptr, &root, &head));
       EXPECT_EQ("A", Value(head));
       // The tag numbers in the message are wrapped in style bytes. The literal is split after
       // \x01 because a hex escape takes every hex digit that follows and would swallow 0008.
       EXPECT_EQ(1, Captured_Count("(\x01" "0008\x02,\x01" "0060\x02) Tag is defined as OVERRIDE twice!"));
     }},
    {"RemoveModeNineDropsGroupLengthsItemsAndDelimitersButKeepsIbItems",
     [](DICOM_Sequence_Root&, DICOM_Attribute*& head) {
       head = Chain({Node(8, 0), Node(8, 0x1140, 0, nullptr, VR_SQ), Node(0xFFFE, 0xE0DD, 0, nullptr, VR_Ia)});
       // The first item mixes an item start, a real attribute and an item delimiter. The second
       // holds only a node with the same tag as that item start but with VR Ib, so the VR and not
       // the tag decides what stays.
       Set_Items(head->next, {Chain({Node(0xFFFE, 0xE000, 0, nullptr, VR_I_), Node(8, 0x1150),
                                     Node(0xFFFE, 0xE00D, 0, nullptr, VR_Ia)}),
                              Node(0xFFFE, 0xE000, 0, nullptr, VR_Ib)});
       // Four nodes go, two at the top and two in the first item, yet the result is 0, because it
       // does not count removed nodes in general.
       EXPECT_EQ(0, DICOM_Attribute_Remove(nullptr, &head, 9));
       EXPECT_EQ((std::vector<Tag>{{8, 0x1140}}), Tags(head));
       EXPECT_EQ((std::vector<Tag>{{8, 0x1150}}), Tags(DICOM_Attribute_Items(head)[0]));
       EXPECT_EQ((std::vector<Tag>{{0xFFFE, 0xE000}}), Tags(DICOM_Attribute_Items(head)[1]));
     }},
    {"InvalidAttributesGoWithEveryModeAndPrivateOnesWithSixteen",
     [](DICOM_Sequence_Root&, DICOM_Attribute*& head) {
       head = Chain({Node(8, 0x10, DICOM_FLAG_INVALID), Node(8, 0x20),
                     Node(0x29, 0x1010, DICOM_FLAG_PRIVATE | DICOM_FLAG_UN_VR),
                     Node(0x29, 0x1020, DICOM_FLAG_PRIVATE)});
       // Mode 0 selects no kind at all, and the node flagged invalid goes all the same.
       EXPECT_EQ(0, DICOM_Attribute_Remove(nullptr, &head, 0));
       EXPECT_EQ((std::vector<Tag>{{8, 0x20}, {0x29, 0x1010}, {0x29, 0x1020}}), Tags(head));
       DICOM_Keep_Private = 1;
       EXPECT_EQ(0, DICOM_Attribute_Remove(nullptr, &head, DICOM_REMOVE_PRIVATE));
       // The switch is global, so it is put back at once. The check in between is an EXPECT, which
       // does not leave the lambda early and so cannot skip this line.
       DICOM_Keep_Private = 0;
       EXPECT_EQ(3u, Tags(head).size());
       // The count names the unknown-VR private attributes that went.
       EXPECT_EQ(1, DICOM_Attribute_Remove(nullptr, &head, DICOM_REMOVE_PRIVATE));
       EXPECT_EQ((std::vector<Tag>{{8, 0x20}}), Tags(head));
     }},
    {"RemoveTestSelectsByModeBit",
     [](DICOM_Sequence_Root&, DICOM_Attribute*& head) {
       head = Chain({Node(8, 0x10, DICOM_FLAG_DELETED), Node(8, 0x20, DICOM_FLAG_RETIRED)});
       EXPECT_EQ(0, DICOM_Attribute_Remove_Test(DICOM_REMOVE_RETIRED, head));
       EXPECT_EQ(1, DICOM_Attribute_Remove_Test(DICOM_REMOVE_DELETED, head));
       EXPECT_EQ(1, DICOM_Attribute_Remove_Test(DICOM_REMOVE_RETIRED, head->next));
       EXPECT_EQ(0, DICOM_Attribute_Remove_Test(DICOM_REMOVE_GROUP_LENGTH, head->next));
       // The removed node is the head itself, so the call must move the caller's head pointer on
       // to (0008,0020).
       EXPECT_EQ(0, DICOM_Attribute_Remove(nullptr, &head, DICOM_REMOVE_DELETED));
       EXPECT_EQ((std::vector<Tag>{{8, 0x20}}), Tags(head));
       EXPECT_EQ(nullptr, DICOM_Attribute_Tail(head));
     }},
    {"CopyingAnEmptySourceSucceedsAndAFailedLookupStops",
     [](DICOM_Sequence_Root& root, DICOM_Attribute*& head) {
       EXPECT_EQ(1, DICOM_Attribute_Copy(nullptr, &root, &head, nullptr));
       head = Node(8, 0x10);
       // The path now points into a sequence (0008,1140) that the list does not have, so the copy
       // finds no place for its node, returns 0 and reports the tag it was working on.
       DICOM_Attribute_Sequence_Start(nullptr, &root, 8, 0x1140, 0, 0);
       EXPECT_EQ(0, Copy_And_Free(root, head, Node(8, 0x1150)));
       EXPECT_EQ(1, Captured_Count("Failed in DICOM_Attribute_Copy(0008,1150)"));
     }},
};

// Each row runs as a test of its own with an empty list, a reset path and a freshly started
// message capture, so rows cannot affect each other.
struct CopyTable : TagTest, ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTable, Holds) { GetParam().run(root, head); }

INSTANTIATE_TEST_SUITE_P(Copy, CopyTable, ::testing::ValuesIn(Copy_Cases),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- a whole tree --------------------------------------------------------------------------------

int Count_Nodes(const DICOM_Attribute* list)
{
  int count = 0;
  for (; list != nullptr; list = list->next) {
    ++count;
    DICOM_Attribute** items = DICOM_Attribute_Items(list);
    // Item slots are filled from the front, so the first empty slot ends the walk. Items are not
    // counted themselves: a sequence with two items of one attribute each gives 3.
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(list) && items[i] != nullptr; ++i)
      count += Count_Nodes(items[i]);
  }
  return count;
}

// True when every level is in (group, element) order and every node has its level's depth.
bool Sorted(const DICOM_Attribute* list, int depth)
{
  for (; list != nullptr; list = list->next) {
    if (list->depth != depth)
      return false;
    // Only a falling tag fails. Equal neighbours pass, so a sorted list that still holds
    // duplicates counts as sorted.
    if (list->next != nullptr &&
        (list->group > list->next->group ||
         (list->group == list->next->group && list->element > list->next->element)))
      return false;
    DICOM_Attribute** items = DICOM_Attribute_Items(list);
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(list) && items[i] != nullptr; ++i)
      if (!Sorted(items[i], depth + 1))
        return false;
  }
  return true;
}

void Insert_Copy(DICOM_Sequence_Root& root, DICOM_Attribute*& head, uint16_t group,
                 uint16_t element, uint16_t vr, const char* value)
{
  DICOM_Attribute* source = Node(group, element, DICOM_FLAG_DICOM, value, vr);
  // The list gets a node of its own, since the source is freed right after. `head` is the top of
  // the tree at any depth; the path in `root` picks the level that receives the node.
  ASSERT_NE(nullptr, DICOM_Attribute_Insert(nullptr, &root, &head, source, 0));
  DICOM_Attribute_Free(nullptr, source);
}

// Reads a level in stream order the way the nesting rebuild does: plain attributes in falling
// tag order (so that the sort has work), one of them twice, and sequences whose items hold the
// next level.
void Build_Level(DICOM_Sequence_Root& root, DICOM_Attribute*& head, int depth)
{
  // The sizes give 9 nodes in each list at depth 2, 8 + 1 + 1 + 2 * 9 = 28 below each top-level
  // item, and 40 + 1 + 16 + 48 * 28 = 1401 in the whole tree.
  const int plain = depth == 0 ? 40 : 8;
  const int sequences = depth == 2 ? 0 : (depth == 0 ? 16 : 1);
  const int items = depth == 0 ? 3 : 2;
  for (int i = plain; i > 0; --i)
    Insert_Copy(root, head, static_cast<uint16_t>(0x10 + 2 * depth), static_cast<uint16_t>(i),
                VR_LO, "value");
  Insert_Copy(root, head, static_cast<uint16_t>(0x10 + 2 * depth), 1, VR_LO, "twice");
  for (int s = sequences; s > 0; --s) {
    uint16_t element = static_cast<uint16_t>(0x1000 + s);
    Insert_Copy(root, head, 8, element, VR_SQ, nullptr);
    // The sequence node must be in the list before the path enters it. Each start has its stop in
    // reverse order, so the path is back at this level for the next sequence.
    DICOM_Attribute_Sequence_Start(nullptr, &root, 8, element, DICOM_FLAG_DICOM, MSG_TRACE_4);
    for (int i = 0; i < items; ++i) {
      DICOM_Attribute_Item_Start(nullptr, &root, MSG_TRACE_4);
      Build_Level(root, head, depth + 1);
      DICOM_Attribute_Item_Stop(nullptr, &root, MSG_TRACE_4);
    }
    DICOM_Attribute_Sequence_Stop(nullptr, &root, MSG_TRACE_4);
  }
}

using WholeTree = TagTest;

TEST_F(WholeTree, BuiltCopiedMergedSortedAndDeleted)
{
  Build_Level(root, head, 0);
  const int built = Count_Nodes(head);
  ASSERT_GT(built, 900);
  EXPECT_EQ(0u, root.depth);

  // A copy into an empty list merges the duplicates and is in order at every level.
  DICOM_Attribute* copy = nullptr;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  ASSERT_EQ(1, DICOM_Attribute_Copy(nullptr, &root, &copy, head));
  EXPECT_TRUE(Sorted(copy, 0));
  // Every list built holds one repeated tag: 1 at the top, 16 * 3 = 48 in the items below and 48 *
  // 2 = 96 in the items below those, 145 in all. The copy therefore keeps 1401 - 145 = 1256 nodes.
  const int duplicates = 1 + 16 * 3 * (1 + 2);
  EXPECT_EQ(built - duplicates, Count_Nodes(copy));

  // One template attribute per origin flag (a file value is replaced only by appending to it), merged into the copy at the top and two levels down.
  DICOM_Attribute* item_source = Chain({Node(0x14, 2, DICOM_FLAG_MODULE | DICOM_FLAG_FORCED, "F"),
                                        Node(0x14, 3, DICOM_FLAG_MODULE | DICOM_FLAG_DEFAULT, "D"),
                                        Node(0x14, 4, DICOM_FLAG_MODULE | DICOM_FLAG_APPEND, "A", VR_LO),
                                        Node(0x14, 0x99, DICOM_FLAG_BRIN, "new")});
  DICOM_Attribute* inner = Node(8, 0x1001, DICOM_FLAG_MODULE, nullptr, VR_SQ);
  Set_Items(inner, {item_source});
  DICOM_Attribute* outer = Node(8, 0x1005, DICOM_FLAG_MODULE, nullptr, VR_SQ);
  // Linking the inner sequence here sets the depths again all the way down, so its attributes move
  // from depth 1 to depth 2.
  Set_Items(outer, {Chain({Node(0x12, 1, DICOM_FLAG_MODULE), inner})});
  DICOM_Attribute* tmpl = Chain({Node(0x10, 5, DICOM_FLAG_MODULE | DICOM_FLAG_APPEND, "more", VR_LO),
                                 Node(0x10, 6, DICOM_FLAG_MODULE | DICOM_FLAG_APPEND, "x", VR_LO),
                                 outer});
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  // This makes a target attribute Forced, so the append of "x" must leave "value", while its
  // neighbour (0010,0005), without the flag, becomes "value\more ".
  DICOM_Attribute_Get(nullptr, &root, copy, 0x10, 6)->flags |= DICOM_FLAG_FORCED;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  ASSERT_EQ(1, DICOM_Attribute_Copy(nullptr, &root, &copy, tmpl));
  Free_Tree(&tmpl);
  EXPECT_EQ(0u, root.depth);
  const DICOM_Attribute* appended = DICOM_Attribute_Get(nullptr, &root, copy, 0x10, 5);
  EXPECT_EQ("value\\more ", Value(appended));
  EXPECT_EQ("value", Value(DICOM_Attribute_Get(nullptr, &root, copy, 0x10, 6)));
  // The path is opened down to the first inner item, so the lookups below search that level
  // although they are given the top of the copy.
  DICOM_Attribute_Sequence_Start(nullptr, &root, 8, 0x1005, 0, 0);
  DICOM_Attribute_Item_Start(nullptr, &root, 0);
  DICOM_Attribute_Sequence_Start(nullptr, &root, 8, 0x1001, 0, 0);
  DICOM_Attribute_Item_Start(nullptr, &root, 0);
  const struct {
    uint16_t element;
    // Against a value from a file, the Forced and the Default source both change nothing, Append
    // joins, and the absent element 0x99 is created. Element 5 is not in the template and must be
    // untouched.
    const char* value;
  } merged[] = {{2, "value"}, {3, "value"}, {4, "value\\A "}, {0x99, "new"}, {5, "value"}};
  for (const auto& expected : merged) {
    const DICOM_Attribute* node = DICOM_Attribute_Get(nullptr, &root, copy, 0x14, expected.element);
    ASSERT_NE(nullptr, node) << expected.element;
    EXPECT_EQ(expected.value, Value(node)) << expected.element;
    EXPECT_EQ(2, node->depth);
  }
  EXPECT_TRUE(Sorted(copy, 0));
  Free_Tree(&copy);

  // Sorting the stream-order tree keeps both duplicates side by side.
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  ASSERT_EQ(1, DICOM_Attribute_Sort(nullptr, &root, &head));
  EXPECT_TRUE(Sorted(head, 0));
  EXPECT_EQ(built, Count_Nodes(head));
  const DICOM_Attribute* first = DICOM_Attribute_Get(nullptr, &root, head, 0x10, 1);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("value", Value(first));
  // Neither duplicate is Forced and both have a value, so nothing ranks them and they keep the
  // order in which they were inserted.
  EXPECT_EQ("twice", Value(first->next));
  EXPECT_EQ(0u, root.depth);

  // The tag pair FFFF,FFFF stands for the whole list. The head becomes null, so the fixture has
  // nothing left to free.
  EXPECT_EQ(1, DICOM_Attribute_Delete(nullptr, &root, &head, 0xFFFF, 0xFFFF));
  EXPECT_EQ(nullptr, head);
}

}  // namespace
}  // namespace tag_test
