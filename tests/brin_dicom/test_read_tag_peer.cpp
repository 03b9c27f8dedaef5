// The element reader against a peer: files written by dcmtk's dump2dcm in explicit little and
// big endian and in implicit VR are walked header by header, and the tags and lengths must be
// those dcmdump lists, over a file and over a memory block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "NEMA_Dictionary.h"
#include "NEMA_Read_TAG.h"
#include "command_runner.h"
#include "temp_dir.h"
#include "test_tag_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char Dump[] =
    "(0008,0060) CS [CT]\n"
    "(0008,0119) UC [a long code value]\n"
    "(0008,0120) UR [http://example.com/x]\n"
    "(0010,0010) PN [Doe^John]\n"
    "(0018,0030) LO [Radio\\Nuclide]\n"
    "(0028,0010) US 2\n"
    "(0028,1052) DS [-1024]\n"
    "(0064,0009) OF 1.5\\2.5\n"
    "(0008,1140) SQ (Sequence with undefined length #=1)\n"
    "  (fffe,e000) na (Item with undefined length #=1)\n"
    "    (0008,1155) UI [1.2.3.4]\n"
    "  (fffe,e00d) na (ItemDelimitationItem)\n"
    "(fffe,e0dd) na (SequenceDelimitationItem)\n"
    "(0040,0275) SQ (Sequence with undefined length #=0)\n"
    "(fffe,e0dd) na (SequenceDelimitationItem)\n";

struct Header {
  uint16_t group, element;
  uint32_t length;
  bool operator==(const Header& o) const
  {
    return group == o.group && element == o.element && length == o.length;
  }
};

std::ostream& operator<<(std::ostream& out, const Header& h)
{
  char text[40];
  snprintf(text, sizeof text, "(%04x,%04x) %u", h.group, h.element, h.length);
  return out << text;
}

// The headers dcmdump lists, without those it makes up for re-encoding.
std::vector<Header> Peer_Headers(const std::string& path)
{
  std::vector<Header> headers;
  std::string listing = Command_Output("dcmdump +L -q '" + path + "'");
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    std::string text = listing.substr(start, end - start);
    start = end == std::string::npos ? listing.size() : end + 1;
    // "  (gggg,eeee) VR value   #  length, vm Name"
    size_t open = text.find_first_not_of(' ');
    size_t hash = text.rfind('#');
    if (open == std::string::npos || text[open] != '(' || text.size() < open + 11 ||
        text[open + 5] != ',' || text[open + 10] != ')' || hash == std::string::npos ||
        text.find("re-encod") != std::string::npos)
      continue;
    headers.push_back({static_cast<uint16_t>(std::stoul(text.substr(open + 1, 4), nullptr, 16)),
                       static_cast<uint16_t>(std::stoul(text.substr(open + 6, 4), nullptr, 16)),
                       static_cast<uint32_t>(std::stoul(text.substr(hash + 1)))});
  }
  return headers;
}

// Walks the data after the preamble: sequences (by VR, or by the dictionary in an implicit
// stream) and items are entered, every other value skipped.
std::vector<Header> Our_Headers(NEMA_Source* source, uint8_t mode)
{
  std::vector<Header> headers;
  NEMA_Seek(nullptr, source, 132);
  while (NEMA_Remaining(source) > 0) {
    uint16_t group = 0, element = 0, VR = 0;
    uint32_t length = 0;
    if (!NEMA_Get_Data_Element(nullptr, source, mode, &group, &element, &VR, &length,
                               static_cast<uint32_t>(NEMA_Size(source)))) {
      ADD_FAILURE() << "read failed at " << NEMA_Tell(source);
      break;
    }
    headers.push_back({group, element, length});
    const DICOM_Dictionary_Entry* entry = DICOM_Dictionary_Get(group, element);
    bool sequence = VR == VR_SQ || (VR == 0 && entry != nullptr && entry->VR[0] == VR_SQ);
    if (sequence || group == 0xFFFE)
      continue;
    if (!NEMA_Skip(nullptr, source, length))
      break;
  }
  return headers;
}

struct Syntax_Case {
  const char* option;
  uint8_t mode;
};

TEST(ReadTagPeer, HeadersAsDcmdumpListsThem)
{
  if (!Tools_Present("dump2dcm dcmdump"))
    GTEST_SKIP() << "dcmtk is not installed";
  Temp_Dir dir;
  std::string dump = dir.write_file("data.dump", Dump);
  for (Syntax_Case c : {Syntax_Case{"+te", 0x08}, Syntax_Case{"+tb", 0x09}, Syntax_Case{"+ti", 0x00}}) {
    SCOPED_TRACE(c.option);
    std::string path = dir.file(std::string("data") + c.option + ".dcm");
    ASSERT_EQ(Command_Status("dump2dcm " + std::string(c.option) + " " + Shell_Quote(dump) + " " + Shell_Quote(path)), 0);
    std::vector<Header> expected = Peer_Headers(path);
    ASSERT_GT(expected.size(), 15u);

    NEMA_Source source;
    ASSERT_EQ(NEMA_Source_Open(nullptr, &source, 0, path.c_str(), MSG_WARNING), 1);
    EXPECT_EQ(Our_Headers(&source, c.mode), expected);
    NEMA_Source_Close(&source);

    Bytes block = Read_Test_Bytes(path);
    NEMA_Source_Open_Memory(&source, block.data(), static_cast<uint32_t>(block.size()), 0);
    EXPECT_EQ(Our_Headers(&source, c.mode), expected);
  }
}

}  // namespace
