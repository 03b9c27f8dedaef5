// The element reader and the byte reads, each case over a memory block and over a file: explicit
// and implicit VR in both byte orders, the long-form VRs, the writers' repairs, the JPEG end-marker
// scan, and a fixture cut at every offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Read_TAG.h"
#include "byte_builder.h"
#include "dicom_writer.h"
#include "temp_dir.h"
#include "test_tag_helpers.h"

namespace {

using Bytes = std::vector<unsigned char>;

enum Source_Kind { From_Memory, From_File };

struct ReadTagTest : ::testing::TestWithParam<Source_Kind> {
  Temp_Dir dir;
  std::string file_path;
  Bytes held;  // the block of a memory source
  NEMA_Source source{};

  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Warning = MSG_WARNING;
  }
  void TearDown() override { NEMA_Source_Close(&source); }
  // Opens the bytes as the test's kind of source.
  void Open(const Bytes& bytes)
  {
    NEMA_Source_Close(&source);
    held = bytes;
    if (GetParam() == From_Memory) {
      ASSERT_EQ(NEMA_Source_Open_Memory(&source, held.data(), static_cast<uint32_t>(held.size()), 0), 1);
    } else {
      file_path = dir.write_file("data.dcm", held.data(), held.size());
      ASSERT_EQ(NEMA_Source_Open(nullptr, &source, 0, file_path.c_str(), MSG_WARNING), 1);
    }
  }
};

Bytes Tag_Bytes(std::initializer_list<uint8_t> head, size_t pad = 0)
{
  Bytes bytes(head);
  bytes.resize(bytes.size() + pad, 0);
  return bytes;
}

struct Header_Case {
  const char* what;
  Bytes bytes;
  uint8_t mode;
  uint32_t limit;
  int result;
  uint16_t group, element, VR;
  uint32_t length;
  uint64_t position;    // after the call
  const char* warning;  // a text among the messages, or NULL for none at all
};

constexpr uint16_t VR_CS_ = DICOM_Code('C', 'S');

std::vector<Header_Case> Header_Cases()
{
  return {
      {"meta group makes a big-endian implicit stream explicit",
       Tag_Bytes({0x02, 0x00, 0x10, 0x00, 'U', 'I', 0x14, 0x00}), 0x01, 0, 1, 0x0002, 0x0010,
       VR_UI, 20, 8, nullptr},
      {"implicit little endian", Tag_Bytes({0x08, 0x00, 0x20, 0x00, 0x0A, 0x00, 0x00, 0x00}), 0,
       0, 1, 0x0008, 0x0020, 0, 10, 8, nullptr},
      {"implicit big endian", Tag_Bytes({0x00, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x0A}), 0x01,
       0, 1, 0x0008, 0x0020, 0, 10, 8, nullptr},
      {"explicit stream without VR letters",
       Tag_Bytes({0x08, 0x00, 0x20, 0x00, 0x0A, 0x00, 0x00, 0x00}), 0x08, 0, 1, 0x0008, 0x0020, 0,
       10, 8, nullptr},
      {"explicit big-endian stream without VR letters",
       Tag_Bytes({0x00, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x0A}), 0x09, 0, 1, 0x0008, 0x0020,
       0, 10, 8, nullptr},
      {"explicit short form", Tag_Bytes({0x28, 0x00, 0x10, 0x00, 'U', 'S', 0x02, 0x00}), 0x08, 0,
       1, 0x0028, 0x0010, VR_US, 2, 8, nullptr},
      {"explicit big endian short form",
       Tag_Bytes({0x00, 0x28, 0x00, 0x10, 'U', 'S', 0x00, 0x02}), 0x09, 0, 1, 0x0028, 0x0010,
       VR_US, 2, 8, nullptr},
      {"group bytes exchanged in a word-swapped stream",
       Tag_Bytes({0x00, 0x28, 0x00, 0x10, 0x00, 0x02, 0x00, 0x00}), 0x02, 0, 1, 0x0028, 0x0010, 0,
       2, 8, nullptr},
      {"OX has a reserved word and a 32-bit length",
       Tag_Bytes({0xE0, 0x7F, 0x10, 0x00, 'O', 'X', 0, 0, 0x10, 0x00, 0x00, 0x00}), 0x08, 0, 1,
       0x7FE0, 0x0010, VR_OX, 16, 12, nullptr},
      // A writer that wrote its VR letters in lower case: the VR they name, in its length form;
      // letters that name no VR are still the bytes of an implicit length.
      {"lower-case VR letters", Tag_Bytes({0x08, 0x00, 0x60, 0x00, 'c', 's', 0x02, 0x00}), 0x08,
       0, 1, 0x0008, 0x0060, VR_CS_, 2, 8, nullptr},
      {"mixed-case VR letters", Tag_Bytes({0x08, 0x00, 0x18, 0x00, 'U', 'i', 0x04, 0x00}), 0x08,
       0, 1, 0x0008, 0x0018, VR_UI, 4, 8, nullptr},
      {"lower-case long-form VR",
       Tag_Bytes({0xE0, 0x7F, 0x10, 0x00, 'o', 'w', 0, 0, 0x10, 0x00, 0x00, 0x00}), 0x08, 0, 1,
       0x7FE0, 0x0010, VR_OW, 16, 12, nullptr},
      {"lower-case letters of no VR", Tag_Bytes({0x08, 0x00, 0x20, 0x00, 'z', 'z', 0x02, 0x00}),
       0x08, 0, 1, 0x0008, 0x0020, 0, 0x00027A7A, 8, nullptr},
      {"xx has a 16-bit length", Tag_Bytes({0x08, 0x00, 0x20, 0x00, 'x', 'x', 0x04, 0x00}), 0x08,
       0, 1, 0x0008, 0x0020, VR_xx, 4, 8, nullptr},
      {"Siemens length in the reserved word of (0040,0275)",
       Tag_Bytes({0x40, 0x00, 0x75, 0x02, 'O', 'B', 0x04, 0x00}), 0x08, 0, 1, 0xFFFF, 0xFFFF,
       VR_OB, 4, 8, "Fix Siemens bug: tag (0040,0275) is skipped"},
      {"GE length 13 is 10", Tag_Bytes({0x08, 0x00, 0x80, 0x10, 'L', 'O', 0x0D, 0x00}), 0x18, 0,
       1, 0x0008, 0x1080, VR_LO, 10, 8, "Fix GE bug: lenght from 13 to 10 in tag (0008,1080)"},
      {"length 13 without the marker stays odd",
       Tag_Bytes({0x08, 0x00, 0x80, 0x10, 'L', 'O', 0x0D, 0x00}), 0x08, 0, 1, 0x0008, 0x1080,
       VR_LO, 13, 8, "tag lenght is odd in tag (0008,1080)"},
      {"odd length with the marker", Tag_Bytes({0x08, 0x00, 0x80, 0x10, 'L', 'O', 0x0F, 0x00}),
       0x18, 0, 1, 0x0008, 0x1080, VR_LO, 15, 8, "Oups! We assumed this was a GE 13/10 bug"},
      {"sequence delimiter without its length at the end",
       Tag_Bytes({0xFE, 0xFF, 0xDD, 0xE0}), 0x00, 0, 1, 0xFFFE, 0xE0DD, 0, 0x12345678, 4,
       nullptr},
      {"item without its length fails", Tag_Bytes({0xFE, 0xFF, 0x00, 0xE0}), 0x00, 0, 0, 0, 0, 0,
       0x12345678, 4, "End of File while reading"},
      {"items are implicit in an explicit stream",
       Tag_Bytes({0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF}), 0x08, 0, 1, 0xFFFE, 0xE000, 0,
       0xFFFFFFFF, 8, nullptr},
      {"Philips item tag", Tag_Bytes({0x3F, 0x3F, 0x00, 0xE0, 0x08, 0x00, 0x00, 0x00}), 0x08, 0,
       1, 0xFFFE, 0xE000, 0, 8, 8, "Fix Philips bug: tag (3F3F,003F) replaced by (FFFE,E000)"},
      {"Siemens UL of 6 holding blanks",
       Tag_Bytes({0x09, 0x00, 0x10, 0x10, 'U', 'L', 0x06, 0x00, ' ', ' ', ' ', ' ', 0, 0}), 0x08,
       0, 1, 0x0009, 0x1010, VR_CS_, 4, 8, "Fix Siemens bug: lenght changed from 6 to 4"},
      {"UL of 6 without blanks stays",
       Tag_Bytes({0x09, 0x00, 0x10, 0x10, 'U', 'L', 0x06, 0x00, 1, 2, 3, 4, 5, 6}), 0x08, 0, 1,
       0x0009, 0x1010, VR_UL, 6, 8, nullptr},
      {"item in the wrong byte order fails",
       Tag_Bytes({0xFF, 0xFE, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00}), 0x00, 0, 0, 0, 0, 0,
       0x12345678, 8, nullptr},
      {"length at the limit fails", Tag_Bytes({0x08, 0x00, 0x20, 0x00, 0x64, 0x00, 0x00, 0x00}),
       0x00, 100, 0, 0, 0, 0, 0x12345678, 8, nullptr},
      // Pixel data longer than the whole input: a file cut short, whose rest the driver keeps.
      {"pixel data beyond the limit passes",
       Tag_Bytes({0xE0, 0x7F, 0x10, 0x00, 0x00, 0x10, 0x00, 0x00}), 0x00, 100, 1, 0x7FE0, 0x0010,
       0, 0x1000, 8, nullptr},
      {"length below the limit", Tag_Bytes({0x08, 0x00, 0x20, 0x00, 0x63, 0x00, 0x00, 0x00}),
       0x00, 100, 1, 0x0008, 0x0020, 0, 99, 8, "tag lenght is odd"},
      {"length below -1 fails", Tag_Bytes({0x08, 0x00, 0x20, 0x00, 0xF0, 0xFF, 0xFF, 0xFF}),
       0x00, 0, 0, 0, 0, 0, 0x12345678, 8, nullptr},
      {"missing group", Tag_Bytes({0x08}), 0x00, 0, 0, 0, 0, 0, 0x12345678, 0,
       "End of File while reading: (1 /vs/ 2)"},
      {"missing VR byte", Tag_Bytes({0x08, 0x00, 0x20, 0x00, 'D'}), 0x08, 0, 0, 0, 0, 0,
       0x12345678, 5, "End of File while reading"},
  };
}

TEST_P(ReadTagTest, ElementHeaders)
{
  for (const Header_Case& c : Header_Cases()) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    Open(c.bytes);
    uint16_t group = 0, element = 0, VR = 0;
    uint32_t length = 0x12345678;
    EXPECT_EQ(NEMA_Get_Data_Element(nullptr, &source, c.mode, &group, &element, &VR, &length,
                                    c.limit),
              c.result);
    if (c.result == 1) {
      EXPECT_EQ(group, c.group);
      EXPECT_EQ(element, c.element);
      EXPECT_EQ(VR, c.VR);
    }
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(NEMA_Tell(&source), c.position);
    if (c.warning == nullptr)
      EXPECT_TRUE(Captured_Texts().empty()) << Captured_Texts()[0];
    else
      EXPECT_EQ(Captured_Count(c.warning), 1);
  }
}

// Every VR with a reserved word and a 32-bit length: read with a 16-bit length, the reader
// would lose step with the elements that follow.
TEST_P(ReadTagTest, LongFormVRs)
{
  const char* long_form[] = {"OB", "OW", "SQ", "UN", "UT", "OF", "OD", "OL", "OV", "SV", "UC",
                             "UR", "UV"};
  for (Byte_Order order : {Little_Endian, Big_Endian}) {
    for (const char* vr : long_form) {
      SCOPED_TRACE(std::string(vr) + (order == Big_Endian ? " big endian" : ""));
      Dicom_Writer w(Explicit_VR, order);
      w.element(0x0018, 0x9219, vr, "", 0x00010004).element(0x0020, 0x0013, "IS", "7 ");
      Open(w.bytes());
      uint8_t mode = 0x08 | (order == Big_Endian ? 0x01 : 0);
      uint16_t group = 0, element = 0, VR = 0;
      uint32_t length = 0;
      ASSERT_EQ(NEMA_Get_Data_Element(nullptr, &source, mode, &group, &element, &VR, &length, 0), 1);
      EXPECT_EQ(VR, DICOM_Code(vr[0], vr[1]));
      EXPECT_EQ(length, 0x00010004u);
      EXPECT_EQ(NEMA_Tell(&source), 12u);
      // The next element is read where it starts.
      ASSERT_EQ(NEMA_Seek(nullptr, &source, 12), 1);
      ASSERT_EQ(NEMA_Get_Data_Element(nullptr, &source, mode, &group, &element, &VR, &length, 0), 1);
      EXPECT_EQ(group, 0x0020);
      EXPECT_EQ(element, 0x0013);
      EXPECT_EQ(length, 2u);
    }
  }
}

// Undefined-length pixel data holding a bare JPEG stream: the length runs to the end marker.
TEST_P(ReadTagTest, JPEGStreamWithoutItems)
{
  struct Case {
    size_t marker_at;  // offset of FF D9 in the value, 0 for none
    uint32_t limit;
    int result;
    uint32_t length;
  };
  const Case cases[] = {
      {1000, 1u << 20, 1, 1002},
      {1001, 1u << 20, 1, 1004},  // an odd marker, then the pad byte
      {1000, 0, 0, 0},            // without a limit there is no scan
      {0, 1u << 20, 0, 0},        // no end marker
      {1000, 500, 0, 0},          // the marker lies beyond the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.marker_at << " limit " << c.limit);
    Captured_Clear();
    Dicom_Writer w;
    w.element(0x7FE0, 0x0010, "OB", "", Dicom_Writer::UNDEFINED_LENGTH);
    Byte_Builder& b = w.builder();
    b.bytes(12, {0xFF, 0xD8, 0xFF, 0xE0}).fill(16, 1100, 0x11);
    if (c.marker_at != 0)
      b.bytes(12 + c.marker_at, {0xFF, 0xD9});
    Open(b.vector());
    uint16_t group = 0, element = 0, VR = 0;
    uint32_t length = 0;
    EXPECT_EQ(NEMA_Get_Data_Element(nullptr, &source, 0x08, &group, &element, &VR, &length,
                                    c.limit),
              c.result);
    if (c.result == 1) {
      EXPECT_EQ(length, c.length);
      EXPECT_EQ(NEMA_Tell(&source), 12u);  // back at the value's first byte
      EXPECT_EQ(Captured_Count("Fix Siemens bug: lenght changed from -1 to"), 1);
    }
  }
}

TEST_P(ReadTagTest, ByteReads)
{
  Open(Bytes{'A', 'B', 'C', 'D', 1, 2, 3, 4, 5, 6});
  char* text = NEMA_Read_String(nullptr, &source, 0x02, 4);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "BADC");
  free(text);
  uint16_t number = 0;
  EXPECT_EQ(NEMA_Read_Short(nullptr, &source, 0x01, 2, &number), 1);
  EXPECT_EQ(number, 0x0102);
  EXPECT_EQ(NEMA_Skip(nullptr, &source, -1), 1);
  EXPECT_EQ(NEMA_Skip(nullptr, &source, NEMA_UNDEFINED_LENGTH), 1);
  EXPECT_EQ(NEMA_Tell(&source), 6u);
  EXPECT_EQ(NEMA_Skip(nullptr, &source, 2), 1);
  EXPECT_EQ(NEMA_Tell(&source), 8u);
  unsigned char* buffer = NEMA_Read_Buffer(nullptr, &source, 0x02, 2);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(buffer[1], 5);
  EXPECT_EQ(buffer[2], 0);  // a value taken over as it is stays a C text
  free(buffer);
  // Past the end: refused before anything is allocated, said once.
  EXPECT_EQ(NEMA_Read_Buffer(nullptr, &source, 0, 0x7FFFFFFF), nullptr);
  EXPECT_EQ(NEMA_Read_String(nullptr, &source, 0, 1), nullptr);
  EXPECT_EQ(NEMA_Skip(nullptr, &source, 5), 0);
  EXPECT_EQ(Captured_Count("End of File while reading: (0 /vs/ 2147483647)"), 1);
}

// A small data set of every kind of element: meta group, explicit VR, a sequence with an item
// of undefined length, delimiters, and pixel data as a bare JPEG stream.
Bytes Mixed_Fixture()
{
  Dicom_Writer w;
  w.element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1")
      .element(0x0008, 0x0060, "CS", "CT")
      .element(0x0010, 0x0010, "PN", "Doe^John")
      .sequence(0x0008, 0x1140)
      .item()
      .element(0x0008, 0x1155, "UI", "1.2.3.4")
      .item_end()
      .sequence_end()
      .element(0x0028, 0x0010, "US", std::string("\x00\x02", 2))
      .element(0x0018, 0x9219, "OD", std::string(8, '\x01'))
      .element(0x7FE0, 0x0010, "OB", std::string(), Dicom_Writer::UNDEFINED_LENGTH);
  Byte_Builder& b = w.builder();
  size_t at = b.size();
  b.bytes(at, {0xFF, 0xD8, 0xFF, 0xE0});
  b.fill(at + 4, 200 - 2 - (at + 4), 0x22);
  b.bytes(198, {0xFF, 0xD9});
  return b.vector();
}

// Reads every element header and skips every defined value; the number of headers read, or -1
// when a read failed.
int Walk(HWND ctx, NEMA_Source* source, uint32_t limit)
{
  int headers = 0;
  for (int guard = 0; guard < 1000 && NEMA_Remaining(source) > 0; ++guard) {
    uint16_t group = 0, element = 0, VR = 0;
    uint32_t length = 0;
    if (!NEMA_Get_Data_Element(ctx, source, 0x08, &group, &element, &VR, &length, limit))
      return -1;
    ++headers;
    if (VR == VR_SQ || group == 0xFFFE)
      continue;  // descend: the items follow
    if (length == NEMA_UNDEFINED_LENGTH || !NEMA_Skip(ctx, source, length))
      return -1;
  }
  return headers;
}

TEST_P(ReadTagTest, FixtureCutAtEveryOffsetFailsCleanly)
{
  Bytes whole = Mixed_Fixture();
  ASSERT_EQ(whole.size(), 200u);
  Open(whole);
  EXPECT_EQ(Walk(nullptr, &source, static_cast<uint32_t>(whole.size())), 11);
  Capture_Start();  // kept, not shown: 200 reports
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    Open(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    int headers = Walk(nullptr, &source, static_cast<uint32_t>(cut));
    EXPECT_LT(headers, 11);
    EXPECT_LE(NEMA_Tell(&source), cut);
  }
}

// A data set larger than the read-ahead window, with values that straddle its refills (which
// grow from a small first one), values longer than the first refill and values larger than half
// of the window: the file gives the headers, positions and values of the block.
TEST(ReadTagWindow, FileReadsAsTheBlockAcrossRefills)
{
  Byte_Builder b;
  size_t at = 0;
  for (uint16_t i = 0; at < 3 * NEMA_SOURCE_WINDOW; ++i) {
    size_t length = (i % 17 == 0)  ? NEMA_SOURCE_WINDOW / 2 + 2 * i
                    : (i % 13 == 5) ? NEMA_SOURCE_WINDOW / 4 + 2 * i
                                    : 2 * (i % 50);
    b.u16(at, 0x0011).u16(at + 2, i).text(at + 4, "OB").u16(at + 6, 0);
    b.u32(at + 8, static_cast<uint32_t>(length));
    b.fill(at + 12, length, static_cast<uint8_t>(i));
    at += 12 + length;
  }
  Temp_Dir dir;
  std::string path = b.write_file(dir.file("big.dcm"));
  NEMA_Source file{};
  NEMA_Source block{};
  ASSERT_EQ(NEMA_Source_Open(nullptr, &file, 0, path.c_str(), MSG_WARNING), 1);
  NEMA_Source_Open_Memory(&block, b.data(), static_cast<uint32_t>(b.size()), 0);
  int elements = 0;
  while (NEMA_Remaining(&block) > 0) {
    uint16_t g[2], e[2], vr[2];
    uint32_t length[2];
    NEMA_Source* sources[2] = {&file, &block};
    for (int s = 0; s < 2; ++s)
      ASSERT_EQ(NEMA_Get_Data_Element(nullptr, sources[s], 0x08, &g[s], &e[s], &vr[s], &length[s],
                                      0), 1);
    ASSERT_EQ(e[0], e[1]);
    ASSERT_EQ(length[0], length[1]);
    ASSERT_EQ(NEMA_Tell(&file), NEMA_Tell(&block));
    unsigned char* values[2] = {NEMA_Read_Buffer(nullptr, &file, 0, length[0]),
                                NEMA_Read_Buffer(nullptr, &block, 0, length[1])};
    ASSERT_NE(values[0], nullptr);
    ASSERT_NE(values[1], nullptr);
    EXPECT_EQ(memcmp(values[0], values[1], length[0]), 0) << e[0];
    free(values[0]);
    free(values[1]);
    ++elements;
  }
  EXPECT_EQ(NEMA_Remaining(&file), 0u);
  EXPECT_GT(elements, 50);
  NEMA_Source_Close(&file);
}

INSTANTIATE_TEST_SUITE_P(BothSources, ReadTagTest, ::testing::Values(From_Memory, From_File),
                         [](const ::testing::TestParamInfo<Source_Kind>& info) {
                           return info.param == From_Memory ? "Memory" : "File";
                         });

}  // namespace
