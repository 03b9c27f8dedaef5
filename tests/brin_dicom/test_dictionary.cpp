// The compiled-in data dictionary: lookups of the telling tags, every generated row inserted
// once, the row grammar with its errors, and the generator giving the committed file again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Dictionary.h"
#include "NEMA_Tag_Attribute.h"
#include "command_runner.h"
#include "temp_dir.h"
#include "test_tag_helpers.h"

namespace {


struct DictionaryTest : ::testing::Test {
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Warning = MSG_WARNING;
  }
};

struct Lookup_Case {
  uint16_t group, element;
  const char* name;  // NULL: no entry
  int nb_VR;
  const char* VR[3];
  uint16_t VM[3][2];
};

const Lookup_Case Lookups[] = {
    {0x0009, 0x0010, nullptr, 0, {}, {}},  // odd group
    {0x0010, 0x0010, "Patient's Name", 1, {"PN"}, {{1, 1}}},
    {0x0002, 0x0000, "Group Length", 1, {"UL"}, {{1, 1}}},
    {0x0008, 0x0001, "Length to End", -1, {"UL"}, {{1, 1}}},
    {0x0028, 0x0106, "Smallest Image Pixel Value", 2, {"US", "SS"}, {{1, 1}, {1, 1}}},
    {0x0028, 0x1200, "Gray Lookup Table Data", -3, {"US", "SS", "OW"},
     {{1, DICOM_VM_OPEN}, {1, DICOM_VM_OPEN}, {1, 1}}},
    {0x0018, 0x1240, "Upper/Lower Pixel Values", 0, {"RT"}, {{DICOM_VM_OPEN, 0}}},
    {0x5002, 0x0010, "Number of Points", -1, {"US"}, {{1, 1}}},
    {0x5002, 0x0005, "Curve Dimensions", -1, {"US"}, {{1, 1}}},
    {0x5002, 0x9999, nullptr, 0, {}, {}},
    {0x6002, 0x3000, "Overlay Data", 2, {"OB", "OW"}, {{1, 1}, {1, 1}}},
    {0x0028, 0x0800, "Code Label", -1, {"CS"}, {{1, DICOM_VM_OPEN}}},
    {0x0028, 0x0810, nullptr, 0, {}, {}},  // element wildcards answer only their zero form
    {0xFFFE, 0xE000, "Item", 1, {"I-"}, {{1, 1}}},
    {0xFFFE, 0xE00D, "Item Delimitation Item", 1, {"Ia"}, {{1, 1}}},
    {0xFFFE, 0xE0DD, "Sequence Delimitation Item", 1, {"Ia"}, {{1, 1}}},
    {0x0008, 0x0000, nullptr, 0, {}, {}},  // no group length but the meta one
    {0x7FE0, 0x0010, nullptr, 0, {}, {}},  // not among the dictionary's groups
    {0x0020, 0x0032, "Image Position (Patient)", 1, {"DS"}, {{3, 3}}},
};

TEST_F(DictionaryTest, LookupsOfTheTellingTags)
{
  for (const Lookup_Case& c : Lookups) {
    SCOPED_TRACE(testing::Message() << std::hex << c.group << "," << c.element);
    const DICOM_Dictionary_Entry* entry = DICOM_Dictionary_Get(c.group, c.element);
    if (c.name == nullptr) {
      EXPECT_EQ(entry, nullptr);
      continue;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, c.name);
    EXPECT_EQ(entry->nb_VR, c.nb_VR);
    int count = c.nb_VR == 0 ? 1 : abs(c.nb_VR);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(entry->VR[i], DICOM_Code(c.VR[i][0], c.VR[i][1])) << i;
      EXPECT_EQ(entry->VM[i][0], c.VM[i][0]) << i;
      if (c.nb_VR != 0) {
        EXPECT_EQ(entry->VM[i][1], c.VM[i][1]) << i;
      }
    }
  }
}

TEST_F(DictionaryTest, WildcardMasks)
{
  // A nibble written as a digit is in the mask; the mask plays no part in element lookups.
  EXPECT_EQ(DICOM_Dictionary_Get(0x0028, 0x0800)->mask, 0xFF0F);
  EXPECT_EQ(DICOM_Dictionary_Get(0x0010, 0x0010)->mask, 0xFFFF);
  EXPECT_EQ(DICOM_Dictionary_Get(0x60FE, 0x3000), DICOM_Dictionary_Get(0x6000, 0x3000));
  EXPECT_EQ(DICOM_Dictionary_Get(0x6100, 0x3000), nullptr);
}

// Lookups remember the tags found last: a dictionary freed and built again is looked up anew
// (the sanitizer build catches an entry of the freed one).
TEST_F(DictionaryTest, LookupsAfterAResetFindTheNewEntries)
{
  for (int turn = 0; turn < 2; ++turn) {
    const DICOM_Dictionary_Entry* name = DICOM_Dictionary_Get(0x0010, 0x0010);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->name, "Patient's Name");
    EXPECT_EQ(DICOM_Dictionary_Get(0x0010, 0x0010), name);
    DICOM_Dictionary_Reset();
  }
}

// Every row of every generated table is inserted, none twice, and each is found again under
// its tag (wildcards as 0) with the name of its row.
TEST_F(DictionaryTest, EveryGeneratedRowIsInsertedOnce)
{
  size_t tables = 0;
  const DICOM_Dictionary_Table* table = DICOM_Dictionary_Tables_Get(&tables);
  EXPECT_EQ(tables, 53u);
  size_t rows = 0;
  for (size_t t = 0; t < tables; ++t)
    rows += table[t].count;
  EXPECT_EQ(static_cast<size_t>(DICOM_Dictionary_Build()), rows);
  EXPECT_TRUE(Captured_Texts().empty()) << Captured_Texts()[0];
  EXPECT_EQ(DICOM_Dictionary_Build(), 0);  // once per process

  for (size_t t = 0; t < tables; ++t) {
    for (size_t r = 0; r < table[t].count; ++r) {
      std::string row = table[t].rows[r];
      SCOPED_TRACE(row);
      ASSERT_LE(row.size(), 159u);
      std::string tag = row.substr(1, 4) + row.substr(6, 4);
      for (char& c : tag)
        if (c == 'x')
          c = '0';
      unsigned long number = strtoul(tag.c_str(), nullptr, 16);
      const DICOM_Dictionary_Entry* entry =
          DICOM_Dictionary_Get(static_cast<uint16_t>(number >> 16),
                               static_cast<uint16_t>(number & 0xFFFF));
      ASSERT_NE(entry, nullptr);
      EXPECT_LE(strlen(entry->name), 80u);
      EXPECT_EQ(row.compare(12, strlen(entry->name), entry->name), 0) << entry->name;
      // A retired row without VR has no sign to carry its mark (nb_VR 0).
      bool retired = row.compare(row.size() - 3, 3, "RET") == 0;
      EXPECT_EQ(entry->nb_VR < 0, retired && entry->nb_VR != 0);
    }
  }
}

struct Row_Case {
  const char* row;
  int nb_VR;
  const char* name;
  uint16_t VR0, VM0_min, VM0_max;
};

TEST_F(DictionaryTest, RowGrammar)
{
  DICOM_Dictionary_Build();
  const Row_Case cases[] = {
      {"(7002,0001) Even Pairs                 US 2-2n", 1, "Even Pairs", VR_US, 2, DICOM_VM_OPEN},
      {"(7002,0002) Bounded                    DS 1-32", 1, "Bounded", VR_DS, 1, 32},
      {"(7002,0003) Triples                    FL 3-3n RET", -1, "Triples", VR_FL, 3,
       DICOM_VM_OPEN},
      {"(7002,0004) Sixteen                    US 16", 1, "Sixteen", VR_US, 16, 16},
      {"(7002,0005) Up To 99                   IS 1-99", 1, "Up To 99", VR_IS, 1, 99},
      {"(7002,0006) Plain Name RET", 0, "Plain Name", DICOM_Code('R', 'T'), DICOM_VM_OPEN, 0},
      // A name that ends in "or" keeps it; only the " or" between alternatives is cut.
      {"(7002,0007) Detector  (US 1) or (SS 1)", 2, "Detector", VR_US, 1, 1},
      {"(7002,0008) Open                       SQ 1-n", 1, "Open", VR_SQ, 1, DICOM_VM_OPEN},
  };
  for (const Row_Case& c : cases) {
    SCOPED_TRACE(c.row);
    const char* rows[] = {c.row};
    EXPECT_EQ(DICOM_Dictionary_Parse_Table(rows, 1), 1);
    const DICOM_Dictionary_Entry* entry = DICOM_Dictionary_Get(0x7002, static_cast<uint16_t>(
                                                                           strtoul(c.row + 6, nullptr, 16)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->nb_VR, c.nb_VR);
    EXPECT_STREQ(entry->name, c.name);
    EXPECT_EQ(entry->VR[0], c.VR0);
    EXPECT_EQ(entry->VM[0][0], c.VM0_min);
    if (c.nb_VR != 0) {
      EXPECT_EQ(entry->VM[0][1], c.VM0_max);
    }
  }
  EXPECT_TRUE(Captured_Texts().empty());
}

TEST_F(DictionaryTest, DuplicatesAndSyntaxErrorsWarn)
{
  DICOM_Dictionary_Build();
  const char* duplicate[] = {"(7004,0010) First    US 1", "(7004,0010) Second   SS 1"};
  EXPECT_EQ(DICOM_Dictionary_Parse_Table(duplicate, 2), 1);
  EXPECT_STREQ(DICOM_Dictionary_Get(0x7004, 0x0010)->name, "First");
  EXPECT_EQ(Captured_Count("duplicate tag (7004,0010) in definition file"), 1);

  // A syntax error stops the rest of the table: the row after it is not parsed.
  const char* four[] = {"(7006,0001) Four (US 1) or (SS 1) or (OW 1) or (OB 1)",
                        "(7006,0002) After   US 1"};
  const char* no_open[] = {"(7008,0001) Unopened  US 1)", "(7008,0002) After   US 1"};
  for (const char* const* table : {four, no_open}) {
    Captured_Clear();
    EXPECT_EQ(DICOM_Dictionary_Parse_Table(table, 2), 0);
    ASSERT_EQ(Captured_Texts().size(), 1u);
    EXPECT_NE(Captured_Texts()[0].find("Syntax error in definition file for " +
                                        std::string(table[0], 12)),
              std::string::npos);
  }
  EXPECT_EQ(DICOM_Dictionary_Get(0x7006, 0x0002), nullptr);
  EXPECT_EQ(DICOM_Dictionary_Get(0x7008, 0x0002), nullptr);
}

// A wildcard before a digit of the group ("7x10") can put the group nodes out of ascending
// order; rows inserted after it are still placed and found.
TEST_F(DictionaryTest, RowsAfterAGroupWildcardBeforeADigitAreFound)
{
  DICOM_Dictionary_Build();
  const char* rows[] = {"(7x10,0001) Inner Wildcard   US 1", "(7020,0002) After It         SS 1",
                        "(7004,0003) Before It        UL 1", "(50xx,7777) Curve Row        US 1"};
  EXPECT_EQ(DICOM_Dictionary_Parse_Table(rows, 4), 4);
  EXPECT_STREQ(DICOM_Dictionary_Get(0x7010, 0x0001)->name, "Inner Wildcard");
  EXPECT_EQ(DICOM_Dictionary_Get(0x7010, 0x0001)->mask, 0xFFFF);
  EXPECT_STREQ(DICOM_Dictionary_Get(0x7020, 0x0002)->name, "After It");
  EXPECT_STREQ(DICOM_Dictionary_Get(0x7004, 0x0003)->name, "Before It");
  EXPECT_STREQ(DICOM_Dictionary_Get(0x5006, 0x7777)->name, "Curve Row");
  EXPECT_STREQ(DICOM_Dictionary_Get(0x0010, 0x0010)->name, "Patient's Name");
  EXPECT_TRUE(Captured_Texts().empty());
}

TEST(DictionarySplit, CutsTheLastPairFromTheEnd)
{
  char text[] = "(0028,0106) Smallest Image Pixel Value  US 1-n";
  char VR[3];
  char VM[11];
  EXPECT_EQ(DICOM_Dictionary_Split_VR_VM(text, VR, VM), 1);
  EXPECT_STREQ(VR, "US");
  EXPECT_STREQ(VM, "1-n");
  EXPECT_STREQ(text, "(0028,0106) Smallest Image Pixel Value");
  char bare[] = "nothing";
  EXPECT_EQ(DICOM_Dictionary_Split_VR_VM(bare, VR, VM), 0);
}

// The committed rows are what the generator writes from the distribution's dictionary.
TEST(DictionaryGenerator, GivesTheCommittedFileAgain)
{
  if (!Command_Succeeds("/usr/bin/python3 -c 'import pydicom'"))
    GTEST_SKIP() << "python3-pydicom is not installed";
  Temp_Dir dir;
  std::string output = dir.file("rows.inc");
  std::string command = "/usr/bin/python3 " + Shell_Quote(BRIN_SOURCE_DIR "/tools/gen_dicom_dictionary.py") +
                        " " + Shell_Quote(output) + " >/dev/null";
  ASSERT_EQ(Command_Status(command), 0);
  std::string committed = Read_Test_File(BRIN_SOURCE_DIR "/Prog_Lib/dicom/NEMA_Dictionary_Rows.inc");
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(Read_Test_File(output) == committed);
}

}  // namespace
