// Private dictionaries: the file search by the cleaned creator and its ever shorter beginnings,
// the cache of creators, the lookup by element and by its low byte, and the delete mark.
#include <dirent.h>

#include <cstring>

#include "test_dicom_tables_support.h"

using namespace table_test;

namespace {

// The lookup can attach an allocated description to the node, so the fixture owns it and frees it
// both between lookups and at the end.
struct PrivateTest : DicomTableTest {
  DICOM_Attribute node{};
  void TearDown() override
  {
    DICOM_Attribute_Free_Description(&node);
    DicomTableTest::TearDown();
  }
  void Set(uint16_t group, uint16_t element)
  {
    // Must come before the node is cleared, or the pointer to the old description would be lost.
    DICOM_Attribute_Free_Description(&node);
    node = DICOM_Attribute{};
    node.group = group;
    node.element = element;
  }
  // The file names the search tried, in order.
  std::vector<std::string> Tried() const
  {
    std::vector<std::string> names;
    // 23 is the length of "Private Attribute file:", so the name starts right behind the colon and
    // ends before " in dir:". A change of that message's wording breaks the tests that use this
    // list.
    for (const Captured_Message& m : Captured_Messages())
      if (m.text.rfind("Private Attribute file:", 0) == 0)
        names.push_back(m.text.substr(23, m.text.find(" in dir:") - 23));
    return names;
  }
};

TEST_F(PrivateTest, CreatorIsCleanedThenShortenedUntilAFileOpens)
{
  Use_Folder();
  // The creator becomes ACME_X_Y: outer blanks go, letters turn to capitals, and slash and colon
  // become underscores. Each miss then drops one character, so this file is found at the third
  // try. Its entry 0x0010 serves element 0x1010 by the low byte.
  Write("DICOM_Private_ACME_X.txt", "(0029,0010) VR=LO desc=\"Acme name\"\n");
  Set(0x0029, 0x1010);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "  acme/x:y ", &node), 1);
  EXPECT_EQ(Tried(), (std::vector<std::string>{"DICOM_Private_ACME_X_Y.txt",
                                               "DICOM_Private_ACME_X_.txt",
                                               "DICOM_Private_ACME_X.txt"}));
  EXPECT_EQ(node.VR_dict, VR_LO);
  EXPECT_STREQ(node.description, "Acme name");
}

TEST_F(PrivateTest, ShippedDictionaryServesAMixedCaseCreatorWithASlash)
{
  DICOM_Module_Dir_Set(nullptr, Shipped_Tables().c_str());
  Set(0x0019, 0x1009);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "Philips MR/Last ", &node), 1);
  // The first try already fits: the inner blank stays, only the trailing one is dropped.
  EXPECT_EQ(Tried().front(), "DICOM_Private_PHILIPS MR_LAST.txt");
  EXPECT_EQ(node.VR_dict, VR_DS);
  EXPECT_STREQ(node.description, "MainMagneticField");
  // A longer creator of the same vendor falls back on the longest name that begins it.
  Set(0x0019, 0x1010);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "SIEMENS CM VA0  CMS", &node), 1);
  EXPECT_EQ(node.VR_dict, VR_DS);
  EXPECT_EQ(Captured_Count(MSG_WARNING), 0);
}

TEST_F(PrivateTest, UnknownCreatorIsTriedOnce)
{
  Use_Folder();
  Set(0x0029, 0x1010);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "NOBODY", &node), 0);
  // Six letters give six names, from NOBODY down to N.
  EXPECT_EQ(Tried().size(), 6u);
  // Without this the names of the first search would still be listed, and the check that the
  // second call tries no file would fail.
  Captured_Clear();
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "NOBODY", &node), 0);
  EXPECT_TRUE(Tried().empty());
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "", &node), 0);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, nullptr, &node), 0);
}

TEST_F(PrivateTest, LowByteEntryServesEveryBlockAndTheExactOneWins)
{
  Use_Folder();
  // Two entries share the low byte 0x10, one for any block and one for block 0x12 alone; the third
  // carries the delete mark, a leading minus.
  Write("DICOM_Private_VENDOR.txt",
        "(0029,0010) VR=SS desc=\"Any block\"\n(0029,1210) VR=FL desc=\"Block 12\"\n"
        "-(0029,0020) VR=OB\n");
  Set(0x0029, 0x1110);
  // A VR already set on the node doesn't stop the file's one: UN becomes SS. Element 0x1110 has no
  // entry of its own and takes that of 0x0010.
  node.VR_dict = VR_UN;
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "VENDOR", &node), 1);
  EXPECT_EQ(node.VR_dict, VR_SS);
  EXPECT_STREQ(node.description, "Any block");
  Set(0x0029, 0x1210);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "VENDOR", &node), 1);
  EXPECT_EQ(node.VR_dict, VR_FL);
  // The delete mark makes the file's attribute Deleted.
  Set(0x0029, 0x1020);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "VENDOR", &node), 1);
  EXPECT_EQ(node.flags & DICOM_FLAG_DELETED, DICOM_FLAG_DELETED);
  // Two misses in a dictionary that was found: low byte 0x40 has no entry, and in group 0x0031 the
  // low byte 0x10 doesn't help, as the group must match too.
  Set(0x0029, 0x1040);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "VENDOR", &node), 0);
  Set(0x0031, 0x1010);
  EXPECT_EQ(DICOM_Module_Read_Private(nullptr, "VENDOR", &node), 0);
}

TEST_F(PrivateTest, EveryShippedDictionaryReadsWithoutWarning)
{
  DIR* dir = opendir(Shipped_Tables().c_str());
  ASSERT_NE(dir, nullptr);
  int dictionaries = 0;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind("DICOM_Private_", 0) != 0)
      continue;
    SCOPED_TRACE(name);
    ++dictionaries;
    // Folder and name are joined without a separator, so the folder's text has to end in one.
    FILE* stream = fopen((Shipped_Tables() + name).c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(DICOM_Table_Read_Attributes(nullptr, stream, name.c_str(), &list), 1);
    fclose(stream);
    ASSERT_NE(list, nullptr);
    for (const DICOM_Attribute* e = list; e != nullptr; e = e->next)
      // Private groups, and the delimiters that close the private sequences.
      EXPECT_TRUE((e->group & 1) == 1 || e->group == 0xFFFE) << e->group;
    tag_test::Free_Tree(&list);
  }
  closedir(dir);
  // Without this the test would pass on a folder that holds no dictionary.
  EXPECT_GT(dictionaries, 0);
  EXPECT_EQ(Captured_Count(MSG_WARNING), 0);
}

}  // namespace
