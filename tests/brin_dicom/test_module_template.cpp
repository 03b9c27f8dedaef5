// Module templates: names by modality, the banner, the table folder, reading a template once
// per name with its fallback, the shipped templates, and applying a template to a read tree.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Tag_Attribute.h"
#include "test_dicom_tables_support.h"
#include "test_tag_helpers.h"

using namespace table_test;

namespace {

// The frame count only matters for some modalities: CT and MR change name above one frame (MR with
// 0 frames still gets the plain name), while PT with 3 and CR with 5 keep theirs. A code with no
// second letter, or 0, ends at OT_Image.
TEST(ModuleName, ByModalityAndFrames)
{
  const struct {
    uint16_t modality;
    int frames;
    const char* name;
  } cases[] = {
      {DICOM_Code('C', 'T'), 1, "CT_Image"},  {DICOM_Code('C', 'T'), 2, "Enhanced_CT_Image"},
      {DICOM_Code('M', 'R'), 0, "MR_Image"},  {DICOM_Code('M', 'R'), 9, "Enhanced_MR_Image"},
      {DICOM_Code('P', 'T'), 3, "PET_Image"}, {DICOM_Code('S', 'C'), 2, "SC_Multi-Frame_Image"},
      {DICOM_Code('U', 'S'), 2, "US_Multi-Frame_Image"}, {DICOM_Code('C', 'R'), 5, "CR_Image"},
      {DICOM_Code('M', 'G'), 1, "MG"},        {DICOM_Code('X', 'A'), 7, "XA"},
      {DICOM_Code('C', '\0'), 1, "OT_Image"}, {0, 1, "OT_Image"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(DICOM_Module_Name_Get(nullptr, c.modality, c.frames), c.name) << c.name;
}

// A null version asks for the banner without a check. A given version must match, so "21.5" yields
// null instead of the banner.
TEST(ModuleBanner, OnlyForItsVersion)
{
  EXPECT_STREQ(DICOM_Version(nullptr), "Brindlecor_DICOM (Static) 21.6 (rev-a)");
  EXPECT_STREQ(DICOM_Version("21.6"), "Brindlecor_DICOM (Static) 21.6 (rev-a)");
  EXPECT_EQ(DICOM_Version("21.5"), nullptr);
}

// In the setter a null folder only queries, and an empty string clears. The first query expects
// null, so the test depends on starting with no folder set.
TEST_F(DicomTableTest, FolderSetClearAndUndefined)
{
  EXPECT_EQ(DICOM_Module_Dir_Set(nullptr, nullptr), nullptr);
  EXPECT_STREQ(DICOM_Module_Dir_Set(nullptr, "/some/where/"), "/some/where/");
  EXPECT_STREQ(DICOM_Module_Dir_Set(nullptr, nullptr), "/some/where/");
  EXPECT_EQ(DICOM_Module_Dir_Set(nullptr, ""), nullptr);
  EXPECT_EQ(DICOM_Module_Dir_Set(nullptr, nullptr), nullptr);
  // With no folder set, a read gives null and one warning. A null name gets a warning of its own.
  EXPECT_EQ(Vantorel_Module_Read(nullptr, "CT_Image"), nullptr);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "DICOM_Module_Dir \x02is undefined!"), 1);
  EXPECT_EQ(Vantorel_Module_Read(nullptr, nullptr), nullptr);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "no modality name!"), 1);
}

TEST_F(DicomTableTest, MissingListFallsBackToOtAndIsReadOnce)
{
  Use_Folder();
  Write("DICOM_Module_OT_Image.txt", "Patient\n\n  Missing Module  \n");
  Write("DICOM_Attributes_Patient.txt", "(0010,0010) type=2\n(0010,0020) type=1\n");
  DICOM_Attribute* first = Vantorel_Module_Read(nullptr, "XY");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(tag_test::Tags(first), (std::vector<Tag>{{0x0010, 0x0010}, {0x0010, 0x0020}}));
  EXPECT_EQ(first->type, TYPE_2);
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
  // joined, the D of DICOM would become part of the escape.
  EXPECT_EQ(Captured_Count(MSG_WARNING, "Unable to open module IOD file:\x01" "DICOM_Module_XY.txt"), 1);
  // Messages about the list's lines name the modality's own list.
  EXPECT_EQ(Captured_Count(MSG_WARNING, "reading IOD file:\x01" "DICOM_Module_XY.txt\x02 line:\x01" "3\x02"), 1);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "Unable to open attributes file:\x01"
                     "DICOM_Attributes_Missing Module.txt"),
            1);

  // The second read of the name reads no file.
  Captured_Clear();
  // With the attributes file gone, a second real read could not produce the same list. Getting the
  // same pointer back also means that callers share one list, so a change made through one is seen
  // by the others.
  remove(dir.file("DICOM_Attributes_Patient.txt").c_str());
  EXPECT_EQ(Vantorel_Module_Read(nullptr, "XY"), first);
  EXPECT_EQ(Captured_Count("module IOD file:"), 0);
}

TEST_F(DicomTableTest, NoListAndNoFallbackGivesNullOnce)
{
  Use_Folder();
  EXPECT_EQ(Vantorel_Module_Read(nullptr, "CT_Image"), nullptr);
  // The files that would make the read succeed appear only after the first failure, so the second
  // null can only come from the remembered entry.
  Write("DICOM_Module_CT_Image.txt", "Patient\n");
  Write("DICOM_Attributes_Patient.txt", "(0010,0010)\n");
  // A name whose reading failed keeps its empty entry.
  EXPECT_EQ(Vantorel_Module_Read(nullptr, "CT_Image"), nullptr);
}

TEST_F(DicomTableTest, FullCacheRefusesNewNames)
{
  // No folder is set, so these reads all fail, yet each distinct name still uses up an entry. That
  // is enough to fill the cache without writing a file.
  for (int i = 0; i < DICOM_MODULE_MAX_MODALITY - 1; ++i)
    Vantorel_Module_Read(nullptr, ("M" + std::to_string(i)).c_str());
  Captured_Clear();
  EXPECT_EQ(Vantorel_Module_Read(nullptr, "One more"), nullptr);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "ERROR:\x02 DICOM_Module_Read \x02" "Exceeding 100 modalities!"), 1);
  // The refusal comes before the folder is looked at; otherwise the warning about the undefined
  // folder would show up here too.
  EXPECT_EQ(Captured_Count(MSG_WARNING, "is undefined"), 0);
}

TEST_F(DicomTableTest, OverrideFileComesFirst)
{
  Use_Folder();
  Write("DICOM_Module_OT_Image.txt", "Patient\n");
  Write("DICOM_Attributes_Patient.txt", "(0010,0010) type=2\n");
  // The override and the Patient table both define (0010,0010). The result must hold that tag
  // once, with the override's quoted value and, from the leading "!", the forced flag.
  std::string override_file = dir.write_file("override.txt", "!(0010,0010) \"NOBODY\" type=1\n");
  // The override path is a global and templates are kept per name, so it has to be set before the
  // first read of the name.
  snprintf(DICOM_Module_Override_File, sizeof DICOM_Module_Override_File, "%s",
           override_file.c_str());
  DICOM_Attribute* t = Vantorel_Module_Read(nullptr, "OT_Image");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(tag_test::Tags(t), (std::vector<Tag>{{0x0010, 0x0010}}));
  EXPECT_NE(t->flags & DICOM_FLAG_FORCED, 0);
  EXPECT_EQ(Bytes(t), "NOBODY");
}

// A node of a template or file list at the cursor's depth.
DICOM_Attribute* Find(DICOM_Attribute* list, uint16_t group, uint16_t element)
{
  // Only the next links are followed, so a tag inside an item is found only when that item's own
  // list is passed in. Of repeated keys the first is returned, and a null list gives null.
  for (; list != nullptr; list = list->next)
    if (list->group == group && list->element == element)
      return list;
  return nullptr;
}

TEST_F(DicomTableTest, ShippedCtAndMrTemplatesBuildWithoutWarning)
{
  DICOM_Module_Dir_Set(nullptr, Shipped_Tables().c_str());
  for (const char* name : {"CT_Image", "MR_Image", "Enhanced_CT_Image", "OT_Image"}) {
    SCOPED_TRACE(name);
    DICOM_Attribute* t = Vantorel_Module_Read(nullptr, name);
    ASSERT_NE(t, nullptr);
    // The captured messages are not cleared between names, so a warning from an earlier name would
    // fail the later rounds as well.
    EXPECT_EQ(Captured_Count(MSG_WARNING), 0);
    DICOM_Attribute* rows = Find(t, 0x0028, 0x0010);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->type, TYPE_1);
    EXPECT_EQ(rows->VR_dict, VR_US);
    ASSERT_NE(Find(t, 0x0010, 0x0010), nullptr);
    EXPECT_EQ(Find(t, 0x0010, 0x0010)->type, TYPE_2);
    EXPECT_EQ(Find(t, 0xFFFE, 0xE000), nullptr);
    // Group and element form one 32-bit key, so (0028,0010) compares as 0x00280010. The group is
    // widened first because a shift as a promoted int could reach the sign bit. Equal neighbours
    // are allowed.
    for (DICOM_Attribute* n = t; n->next != nullptr; n = n->next)
      EXPECT_LE((uint32_t(n->group) << 16) | n->element,
                (uint32_t(n->next->group) << 16) | n->next->element);
  }
  DICOM_Attribute* ct = Vantorel_Module_Read(nullptr, "CT_Image");
  EXPECT_EQ(Find(ct, 0x0018, 0x0060)->type, TYPE_2);  // KVP of the CT Image module
  // Sequences keep their items: a macro included inside one.
  DICOM_Attribute* referenced = Find(ct, 0x0008, 0x1140);
  ASSERT_NE(referenced, nullptr);
  ASSERT_GE(DICOM_Attribute_Item_Count(referenced), 1);
  ASSERT_NE(Find(DICOM_Attribute_Items(referenced)[0], 0x0008, 0x1155), nullptr);
  EXPECT_EQ(Find(DICOM_Attribute_Items(referenced)[0], 0x0008, 0x1155)->type, TYPE_1);
  DICOM_Attribute* mr = Vantorel_Module_Read(nullptr, "MR_Image");
  ASSERT_NE(Find(mr, 0x0018, 0x0080), nullptr);  // Repetition Time of the MR Image module
  EXPECT_EQ(Find(mr, 0x0018, 0x0080)->type, TYPE_2C);
}

TEST_F(DicomTableTest, EveryShippedListBuilds)
{
  DICOM_Module_Dir_Set(nullptr, Shipped_Tables().c_str());
  for (const char* name : {"CR_Image", "NM_Image", "PET_Image", "SC_Image", "SC_Multi-Frame_Image",
                           "US_Image", "US_Multi-Frame_Image", "Enhanced_MR_Image", "XA", "RF",
                           "DX", "MG", "IO", "ES", "GM", "XC", "R1", "R2"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(Vantorel_Module_Read(nullptr, name), nullptr);
  }
  // One count after the loop covers all the names; the trace above tells only which name returned
  // null.
  EXPECT_EQ(Captured_Count(MSG_WARNING), 0);
}

TEST_F(DicomTableTest, ApplyGivesTypesToEveryItem)
{
  Use_Folder();
  Write("DICOM_Module_OT_Image.txt", "Refs\n");
  // Lines starting with ">" belong inside the sequence before them, so the template describes one
  // item while the file list below has three. The tag (0008,0060) follows a higher one here, so
  // this template is not written in key order.
  Write("DICOM_Attributes_Refs.txt",
        "(0008,1140) type=2 VR=SQ\n>(0008,1150) type=1\n>(0008,1155) type=1C\n"
        "(0008,0060) type=1\n");
  DICOM_Attribute* t = Vantorel_Module_Read(nullptr, "OT_Image");
  ASSERT_NE(t, nullptr);

  using tag_test::Node;
  std::vector<DICOM_Attribute*> items;
  // In each item the first node has no VR and the second has UN, to tell a VR that is filled in
  // from one that is kept.
  for (int i = 0; i < 3; ++i)
    items.push_back(
        tag_test::Chain({Node(0x0008, 0x1150), Node(0x0008, 0x1155, 0, nullptr, VR_UN)}));
  DICOM_Attribute* sequence = Node(0x0008, 0x1140);
  tag_test::Set_Items(sequence, items);
  DICOM_Attribute* other = Node(0x0008, 0x0070);
  other->type = TYPE_2;
  list = tag_test::Chain({sequence, other, Node(0x0008, 0x0060)});

  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Module_Apply(nullptr, &root, t, list);
  // The cursor goes down into the items while applying and must be back at the top level
  // afterwards.
  EXPECT_EQ(root.depth, 0u);
  EXPECT_EQ(sequence->type, TYPE_2);
  EXPECT_EQ(sequence->VR_dict, VR_SQ);
  for (DICOM_Attribute* item : items) {
    EXPECT_EQ(item->type, TYPE_1);
    EXPECT_EQ(item->VR_dict, VR_UI);  // the template's VR fills a missing one
    EXPECT_EQ(item->next->type, TYPE_1C);
    EXPECT_EQ(item->next->VR_dict, VR_UN);  // a VR of its own is kept
  }
  EXPECT_EQ(other->type, TYPE_2);  // not in the template
  EXPECT_EQ(Find(list, 0x0008, 0x0060)->type, TYPE_1);
}

// Applying can change the template as well as the file list: the unknown sequence is added to it,
// but the tags of its items are not, and the file's item keeps type 0.
TEST_F(DicomTableTest, ApplyInsideASequenceTheTemplateLacksAddsItToTheTemplate)
{
  Use_Folder();
  Write("DICOM_Module_OT_Image.txt", "One\n");
  Write("DICOM_Attributes_One.txt", "(0008,0060) type=1\n");
  DICOM_Attribute* t = Vantorel_Module_Read(nullptr, "OT_Image");
  ASSERT_NE(t, nullptr);
  DICOM_Attribute* sequence = tag_test::Node(0x0008, 0x2112);
  tag_test::Set_Items(sequence, {tag_test::Node(0x0008, 0x1150)});
  list = sequence;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Module_Apply(nullptr, &root, t, list);
  DICOM_Attribute* added = Find(t, 0x0008, 0x2112);
  ASSERT_NE(added, nullptr);
  // An added sequence without items counts as an empty list here, so the check below holds with or
  // without a first item.
  DICOM_Attribute* first_item =
      DICOM_Attribute_Item_Count(added) > 0 ? DICOM_Attribute_Items(added)[0] : nullptr;
  EXPECT_EQ(Find(first_item, 0x0008, 0x1150), nullptr);
  EXPECT_EQ(DICOM_Attribute_Items(sequence)[0]->type, 0);
}

// ---- the walk over the template against a search for every node -------------------------------

// Random lists of a few keys, so that keys meet: in key order or not, with repeated keys (of
// other types, to tell which one a search finds), wildcard halves, and sequences with items.
struct Random_Lists {
  uint32_t state;
  explicit Random_Lists(uint32_t seed) : state(seed) {}
  uint32_t Next(uint32_t below)
  {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same numbers on every platform.
    // The low 8 bits are dropped because they repeat after short periods in this kind of
    // generator. The bound must not be 0.
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  }
  DICOM_Attribute* List(int depth, bool in_order)
  {
    static const uint16_t types[] = {TYPE_1, TYPE_1C, TYPE_2, TYPE_2C, TYPE_3};
    static const uint16_t vrs[] = {0, VR_CS, VR_DA, VR_UI, VR_SQ};
    std::vector<DICOM_Attribute*> nodes;
    const uint32_t count = Next(9);
    for (uint32_t i = 0; i < count; ++i) {
      // About one half in twelve is the wildcard 0xFFFF. The rest come from two groups (0008,
      // 000A) and ten elements (0010 to 0019), few enough for the template and file to share keys
      // often.
      uint16_t group = Next(12) == 0 ? 0xFFFF : uint16_t(0x0008 + 2 * Next(2));
      uint16_t element = Next(12) == 0 ? 0xFFFF : uint16_t(0x0010 + Next(10));
      DICOM_Attribute* node = tag_test::Node(group, element, 0, nullptr, vrs[Next(5)]);
      node->type = types[Next(5)];
      // Depths 0 and 1 can get one to three items per node and depth 2 gets none, so the recursion
      // ends after three levels.
      if (depth < 2 && Next(4) == 0) {
        std::vector<DICOM_Attribute*> items;
        for (uint32_t k = 1 + Next(3); k > 0; --k)
          items.push_back(List(depth + 1, in_order));
        tag_test::Set_Items(node, items);
      }
      nodes.push_back(node);
    }
    if (in_order)
      std::stable_sort(nodes.begin(), nodes.end(), [](const DICOM_Attribute* a, const DICOM_Attribute* b) {
        return (uint32_t(a->group) << 16 | a->element) < (uint32_t(b->group) << 16 | b->element);
      });
    DICOM_Attribute* head = tag_test::Chain(nodes);
    tag_test::Set_Depth(head, depth);
    return head;
  }
};

// What a tree holds, level by level: the keys, types, VRs and item counts of its nodes.
std::string Shape(const DICOM_Attribute* list)
{
  // Every level has its own parentheses, so a node inside an item cannot read like one beside the
  // sequence. An empty list gives "()".
  std::string out = "(";
  for (; list != nullptr; list = list->next) {
    char text[64];
    snprintf(text, sizeof text, "%04x,%04x:%04x:%04x:%d", list->group, list->element, list->type, list->VR_dict,
             static_cast<int>(DICOM_Attribute_Item_Count(list)));
    out += text;
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(list); ++i)
      out += Shape(DICOM_Attribute_Items(list)[i]);
    out += " ";
  }
  return out + ")";
}

TEST_F(DicomTableTest, ApplyFindsWhatASearchForEveryNodeFinds)
{
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    // The template mostly in key order, as its table files build it; the file's lists in it
    // every other time.
    const bool template_in_order = seed % 5 != 0, file_in_order = seed % 2 == 0;
    DICOM_Attribute* trees[2][2];
    // Applying changes both trees, so each way of matching needs its own pair. A new generator
    // with the same seed makes the pairs equal, provided the template is always drawn before the
    // file list.
    for (auto& pair : trees) {
      Random_Lists lists(seed);
      pair[0] = lists.List(0, template_in_order);
      pair[1] = lists.List(0, file_in_order);
    }
    DICOM_Sequence_Root walked, searched;
    DICOM_Attribute_Sequence_Reset(nullptr, &walked);
    DICOM_Attribute_Sequence_Reset(nullptr, &searched);
    DICOM_Attribute_Module_Apply(nullptr, &walked, trees[0][0], trees[0][1]);
    // With the search's own trace lines wanted, every node is searched for from the template's
    // start: what the walk must equal.
    TRACE_MODE = 5;
    DICOM_Attribute_Module_Apply(nullptr, &searched, trees[1][0], trees[1][1]);
    // Left at 5, the next round's first call would search too, and the test would compare the
    // search with itself.
    TRACE_MODE = 3;
    Captured_Clear();
    EXPECT_EQ(Shape(trees[0][1]), Shape(trees[1][1]));
    // The templates are compared as well, since applying can add sequences to them.
    EXPECT_EQ(Shape(trees[0][0]), Shape(trees[1][0]));
    // The checks above do not stop the test on a mismatch, so all four trees are freed in every
    // round.
    for (auto& pair : trees)
      for (DICOM_Attribute*& tree : pair)
        tag_test::Free_Tree(&tree);
  }
}

}  // namespace
