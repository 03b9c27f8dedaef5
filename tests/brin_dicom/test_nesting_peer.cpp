// The element loop and the nesting rebuild against a peer: data sets written by dcmtk's dump2dcm
// (explicit little and big endian and implicit VR, with defined and undefined sequence lengths,
// nested sequences, and encapsulated pixel fragments) become trees whose tags, nesting and
// explicit VRs are those that dcmdump lists. The values after the cleanup are the same whatever
// byte order the file was written in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NEMA_Tag_Cleanup.h"
#include "NEMA_Tag_Nesting.h"
#include "command_runner.h"
#include "temp_dir.h"
#include "test_nesting_loop.h"
#include "test_tag_helpers.h"

namespace {

using namespace tag_test;

// The dumps dump2dcm writes the data sets from (tools/make_nesting_fuzz_seeds.sh makes the fuzz
// target's first inputs from the same dumps).
const std::string Fixtures = std::string(BRIN_TEST_DIR) + "/brin_dicom/fixtures/";
const std::string Nested_Dump = Fixtures + "nesting.dump";
const std::string Pixel_Dump = Fixtures + "nesting_pixels.dump";

// One listed element: its nesting level (two blanks of indent per level), tag and VR ("--"
// where only the structure counts: items, delimitations, and every VR of an implicit file).
struct Line {
  int level;
  uint16_t group, element;
  std::string VR;
  bool operator==(const Line& o) const
  {
    return level == o.level && group == o.group && element == o.element && VR == o.VR;
  }
};

std::ostream& operator<<(std::ostream& out, const Line& l)
{
  char text[48];
  snprintf(text, sizeof text, "%d (%04x,%04x) %s", l.level, l.group, l.element, l.VR.c_str());
  return out << text;
}

// What dcmdump lists, without the lines it makes up for re-encoding.
std::vector<Line> Peer_Lines(const Temp_Dir& dir, const std::string& path, bool explicit_VR)
{
  std::string listing_path = dir.file("listing.txt");
  EXPECT_EQ(Command_Status("dcmdump -q " + Shell_Quote(path) + " > " + Shell_Quote(listing_path)), 0);
  std::vector<Line> lines;
  std::string listing = Read_Test_File(listing_path);
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    std::string text = listing.substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? listing.size() : end + 1;
    size_t open = text.find_first_not_of(' ');
    if (open == std::string::npos || text[open] != '(' || text.size() < open + 14 ||
        text.find("re-encod") != std::string::npos)
      continue;
    Line line{static_cast<int>(open / 2),
              static_cast<uint16_t>(std::stoul(text.substr(open + 1, 4), nullptr, 16)),
              static_cast<uint16_t>(std::stoul(text.substr(open + 6, 4), nullptr, 16)),
              text.substr(open + 12, 2)};
    if (line.group == 0xFFFE || !explicit_VR)
      line.VR = "--";
    lines.push_back(line);
  }
  return lines;
}

// The tree in the same terms: an item and its delimitation sit one level above the attributes
// of their item list, a sequence delimitation at its sequence's level.
void Our_Lines(const DICOM_Attribute* list, bool explicit_VR, std::vector<Line>* lines)
{
  for (; list != nullptr; list = list->next) {
    bool item_mark = list->group == 0xFFFE && list->element != 0xE0DD;
    Line line{2 * list->depth - (item_mark ? 1 : 0), list->group, list->element, "--"};
    // The VR in force: the read one, or the dictionary's where the read one is not kept (UT, OF)
    uint16_t VR = list->VR_read != 0 ? list->VR_read : list->VR_dict;
    if (list->group != 0xFFFE && explicit_VR)
      line.VR = {static_cast<char>(VR >> 8), static_cast<char>(VR & 0xFF)};
    lines->push_back(line);
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(list); ++i)
      Our_Lines(DICOM_Attribute_Items(list)[i], explicit_VR, lines);
  }
}

// Tags and value bytes of every node, in tree order.
void Values(const DICOM_Attribute* list, std::vector<std::string>* values)
{
  for (; list != nullptr; list = list->next) {
    char tag[16];
    snprintf(tag, sizeof tag, "%04x,%04x=", list->group, list->element);
    values->push_back(tag + Value(list));
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(list); ++i)
      Values(DICOM_Attribute_Items(list)[i], values);
  }
}

struct Variant {
  const char* options;
  uint8_t mode;
};

const Variant Variants[] = {
    {"-F +te", 0x08},    {"-F +te -e", 0x08}, {"-F +tb", 0x09},
    {"-F +tb -e", 0x09}, {"-F +ti", 0x00},    {"-F +ti -e", 0x00},
};

struct Peer : ::testing::Test {
  Temp_Dir dir;
  void SetUp() override
  {
    if (!Tools_Present("dump2dcm dcmdump"))
      GTEST_SKIP() << "dcmtk is not installed";
  }

  std::string Make(const std::string& dump_path, const std::string& options,
                   const std::string& name)
  {
    std::string path = dir.file(name + ".dcm");
    EXPECT_EQ(Command_Status("dump2dcm " + options + " " + Shell_Quote(dump_path) + " " + Shell_Quote(path)), 0);
    return path;
  }

  // The tree of a file: its flat list rebuilt, the flat list freed.
  static DICOM_Attribute* Tree(const std::string& bytes, uint32_t start, uint8_t mode)
  {
    DICOM_Attribute* flat =
        nesting_test::Read_Flat(reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<uint32_t>(bytes.size()), start, mode);
    DICOM_Attribute* tree = DICOM_Attribute_Format(nullptr, flat);
    Free_Tree(&flat);
    return tree;
  }
};

TEST_F(Peer, NestingAsDcmdumpListsIt)
{
  for (const Variant& v : Variants) {
    SCOPED_TRACE(v.options);
    std::string path = Make(Nested_Dump, v.options, "nested");
    bool explicit_VR = (v.mode & 0x08) != 0;
    std::vector<Line> expected = Peer_Lines(dir, path, explicit_VR);
    ASSERT_GT(expected.size(), 20u);
    DICOM_Attribute* tree = Tree(Read_Test_File(path), 0, v.mode);
    std::vector<Line> ours;
    Our_Lines(tree, explicit_VR, &ours);
    EXPECT_EQ(ours, expected);
    Free_Tree(&tree);
  }
}

TEST_F(Peer, BigEndianValuesSwabToLittleEndian)
{
  std::vector<std::string> values[2];
  const char* options[2] = {"-F +te -e", "-F +tb -e"};
  for (int i = 0; i < 2; ++i) {
    std::string path = Make(Nested_Dump, options[i], "order");
    DICOM_Attribute* tree = Tree(Read_Test_File(path), 0, static_cast<uint8_t>(0x08 | i));
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    DICOM_Attribute_Cleanup(nullptr, &root, tree);
    Values(tree, &values[i]);
    Free_Tree(&tree);
  }
  ASSERT_GT(values[0].size(), 20u);
  EXPECT_EQ(values[1], values[0]);
  EXPECT_NE(std::find(values[0].begin(), values[0].end(), std::string("0028,0106=\xFD\xFF", 12)),
            values[0].end());
}

TEST_F(Peer, PixelFragmentsAsDcmdumpListsThem)
{
  std::string path = Make(Pixel_Dump, "", "pixels");
  std::string bytes = Read_Test_File(path);
  ASSERT_GT(bytes.size(), 132u);
  DICOM_Attribute* tree = Tree(bytes, 132, 0x08);
  std::vector<Line> ours;
  Our_Lines(tree, true, &ours);
  EXPECT_EQ(ours, Peer_Lines(dir, path, true));
  Free_Tree(&tree);
}

}  // namespace
