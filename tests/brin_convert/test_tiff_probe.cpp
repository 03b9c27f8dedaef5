// The TIFF family's detector: the directory walk over the first 2,560 bytes, its private tags,
// its bounds and chains that come back on themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_input.h"
#include "local_TIFF_format.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {


// Builds small TIFF images byte by byte and checks the format number that TIFF_Get_Format returns:
// 120 for a plain TIFF, 111 when a DSR tag is met, 110 for a DEFF tag, 0 for no TIFF. TIFF() lays
// out the header and directories, and Probe_Memory() runs the detector on the result as a memory
// block. The fixture starts the message capture before each test, so the tests can also check
// which warnings were raised.
class TiffProbeTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
  }
  Temp_Dir dir_;
};

struct Directory {
  uint32_t offset;
  std::vector<uint16_t> tags;
  // File offset of the following directory; 0 ends the chain.
  uint32_t next;
};

// A TIFF header in the order's magic, the first directory's offset and the directories, each
// entry a SHORT of count 1.
Byte_Builder TIFF(Byte_Order order, uint32_t first, const std::vector<Directory>& directories,
                  size_t size = 4096)
{
  Byte_Builder b(order);
  b.text(0, order == Big_Endian ? "MM" : "II").u16(2, 42).u32(4, first);
  for (const Directory& d : directories) {
    b.u16(d.offset, static_cast<uint16_t>(d.tags.size()));
    // Entries start after the two-byte count and take 12 bytes each, so three tags at offset 8
    // fill bytes 10 to 45 and the link lands at 46.
    size_t entry = d.offset + 2;
    for (uint16_t tag : d.tags) {
      // Type 3 is SHORT; its value sits in the first two bytes of the four-byte value field, in
      // either byte order.
      b.u16(entry, tag).u16(entry + 2, 3).u32(entry + 4, 1).u16(entry + 8, 1);
      entry += 12;
    }
    b.u32(entry, d.next);
  }
  // Sizing comes last so that it can also cut: a directory at 150 in a 160-byte file loses the end
  // of its entry and its link.
  b.resize(size);
  return b;
}

uint16_t Probe_Memory(const Byte_Builder& b)
{
  Conv_Input in;
  Conv_Input_Open_Memory(&in, b.data(), static_cast<uint32_t>(b.size()), 0);
  return TIFF_Get_Format(nullptr, &in);
}

struct Walk_Case {
  const char* label;
  Byte_Builder data;
  uint16_t format;
};

TEST_F(TiffProbeTest, DirectoryWalk)
{
  std::vector<uint16_t> many(250, 256);
  many.back() = TIFF_TAG_DSR;  // its entry ends beyond byte 2560
  // The first private tag met decides. The edge cases straddle byte 2560: a one-entry directory at
  // 2544 has its link at 2558 to 2561, half outside. A backward link alone does not end the walk,
  // as 2000 to 100 still finds the DSR tag.
  const Walk_Case cases[] = {
      {"plain, little-endian", TIFF(Little_Endian, 8, {{8, {256, 257, 258}, 0}}), 120},
      {"plain, big-endian", TIFF(Big_Endian, 8, {{8, {256, 257, 258}, 0}}), 120},
      {"DSR tag", TIFF(Little_Endian, 8, {{8, {256, TIFF_TAG_DSR, 258}, 0}}), 111},
      {"DEFF tag", TIFF(Big_Endian, 8, {{8, {256, TIFF_TAG_DEFF}, 0}}), 110},
      {"DEFF before DSR", TIFF(Little_Endian, 8, {{8, {TIFF_TAG_DEFF, TIFF_TAG_DSR}, 0}}), 110},
      {"DSR before DEFF", TIFF(Little_Endian, 8, {{8, {TIFF_TAG_DSR, TIFF_TAG_DEFF}, 0}}), 111},
      {"tag in the second directory",
       TIFF(Big_Endian, 8, {{8, {256}, 200}, {200, {257, TIFF_TAG_DEFF}, 0}}), 110},
      {"first directory at 0", TIFF(Little_Endian, 0, {{8, {TIFF_TAG_DSR}, 0}}), 120},
      {"directory beyond 2560 bytes", TIFF(Little_Endian, 3000, {{3000, {TIFF_TAG_DSR}, 0}}),
       120},
      {"directory beyond a small file", TIFF(Little_Endian, 150, {{150, {TIFF_TAG_DSR}, 0}}, 160),
       120},
      {"count at the last two bytes", TIFF(Little_Endian, 2558, {}, 4096), 120},
      {"entries leave the block", TIFF(Little_Endian, 8, {{8, many, 0}}), 120},
      {"link leaves the block", TIFF(Little_Endian, 2544, {{2544, {256}, 100}}), 120},
      {"link back to an earlier offset",
       TIFF(Little_Endian, 2000, {{2000, {256}, 100}, {100, {TIFF_TAG_DSR}, 0}}), 111},
      {"directory linked to itself", TIFF(Little_Endian, 8, {{8, {256}, 8}}), 120},
      {"two directories in a ring", TIFF(Big_Endian, 8, {{8, {256}, 100}, {100, {257}, 8}}),
       120},
  };
  for (const Walk_Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Probe_Memory(c.data), c.format);
    EXPECT_TRUE(Captured_Texts(MSG_WARNING).empty());
  }
}

TEST_F(TiffProbeTest, OtherMagicIsNoTIFF)
{
  // Either the number is 43 ('+') instead of 42, or 42 is stored in the opposite byte order to the
  // one the letters announce.
  const char* magics[] = {"II+\0", "MM\0+", "II\0*", "MM*\0"};
  for (const char* magic : magics) {
    Byte_Builder b = TIFF(Little_Endian, 8, {{8, {256}, 0}});
    // The explicit length is needed because the magics contain zero bytes.
    b.bytes(0, magic, 4);
    EXPECT_EQ(Probe_Memory(b), 0) << magic;
  }
}

TEST_F(TiffProbeTest, MemoryBlockPositionEndsAfterTheBytesRead)
{
  for (size_t size : {600, 2560, 5000}) {
    Byte_Builder b = TIFF(Little_Endian, 8, {{8, {256}, 0}}, size);
    Conv_Input in;
    Conv_Input_Open_Memory(&in, b.data(), static_cast<uint32_t>(b.size()), 77);
    EXPECT_EQ(TIFF_Get_Format(nullptr, &in), 120);
    // The starting value 77 is not added in: a 600-byte block ends at 600, not 677.
    EXPECT_EQ(*in.slot, size < 2560 ? size : 2560u);
  }
}

TEST_F(TiffProbeTest, ShortInputFailsWithTheEndOfFileMessage)
{
  Byte_Builder b;
  b.text(0, "II*");
  EXPECT_EQ(Probe_Memory(b), 0);
  // Stops the test here if nothing was captured, since the next check indexes the first message.
  ASSERT_EQ(Captured_Texts(MSG_WARNING).size(), 1u);
  EXPECT_NE(Captured_Texts(MSG_WARNING)[0].find("End of File while reading: (3 /vs/ 4) (from stream)"),
            std::string::npos);
}

TEST_F(TiffProbeTest, FileInputStaysOpenForTheCaller)
{
  std::string file =
      TIFF(Big_Endian, 8, {{8, {256}, 40}, {40, {TIFF_TAG_DSR}, 0}}).write_file(dir_.file("t"));
  Conv_Input in;
  ASSERT_EQ(Conv_Input_Open_File(nullptr, &in, file.c_str(), MSG_WARNING), 1);
  EXPECT_EQ(TIFF_Get_Format(nullptr, &in), 111);
  EXPECT_EQ(TIFF_Get_Format(nullptr, &in), 111);  // read again from offset 0
  // The probe leaves closing to its caller, even after two calls.
  Conv_Input_Close(&in);
}

}  // namespace
