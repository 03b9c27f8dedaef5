// Lumisys files: the directory of the 2048-byte header block, its little-endian entries and
// big-endian values, read through the dispatcher from a file and from a memory block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "env_setting.h"
#include "local_lumisys.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "utility_message.h"

namespace {

using LumisysTest = ::testing::Test;

// A header block with the format's magic and 4 x 3 pixels of 8 bits: entry 0 xdim, 1 ydim,
// 2 bitdepth; the other entries are added by each case (all-zero entries show empty texts).
class Lumisys_Block {
 public:
  // Writes the eight magic bytes at offset 3, then three directory entries whose two-byte values
  // sit next to each other at 1000, 1002 and 1004. The final resize gives the block its full
  // length, so bytes nobody wrote still exist when a case points an entry at them.
  Lumisys_Block()
  {
    b_.text(3, "\xEElumisys", 8);
    number(0, "xdim", 1000, 4).number(1, "ydim", 1002, 3).number(2, "bitdepth", 1004, 8);
    b_.resize(LUMISYS_BLOCK_SIZE);
  }
  // An entry of the directory: name, size, address and type, little-endian.
  Lumisys_Block& entry(int k, const std::string& name, uint32_t size, uint32_t address,
                       uint16_t type)
  {
    // Entries are 44 bytes apart from offset 144, so entry 3 starts at 144 + 132 = 276. Within an
    // entry the name takes bytes 0 to 21, the size 22, the address 26 and the type 30.
    const size_t at = 144 + 44 * static_cast<size_t>(k);
    // The name field is cleared first because a case may rewrite an entry, and a shorter name must
    // not keep the tail of the old one. The cap of 22 keeps a long name out of the size field.
    b_.fill(at, 22, 0).text(at, name, std::min<size_t>(name.size(), 22));
    b_.u32(at + 22, size, Little_Endian).u32(at + 26, address, Little_Endian);
    b_.u16(at + 30, type, Little_Endian);
    return *this;
  }
  // A 16-bit value, big-endian at address.
  Lumisys_Block& number(int k, const std::string& name, uint32_t address, uint16_t value)
  {
    // The bytes go in high byte first: 0x0800 is stored as 08 00, which a little-endian read would
    // turn into 8 instead of 2048. The caller picks an address that no other value uses.
    b_.u16(address, value, Big_Endian);
    return entry(k, name, 2, address, 1);
  }
  // The size is the length of the text without a terminator, so an empty value makes an entry of
  // size 0. A case passes another type to show that the name alone does not make an entry count.
  Lumisys_Block& text(int k, const std::string& name, uint32_t address, const std::string& value,
                      uint16_t type = 0)
  {
    b_.text(address, value);
    return entry(k, name, static_cast<uint32_t>(value.size()), address, type);
  }
  // A time is a 32-bit count of seconds since 1970, stored as type 2.
  Lumisys_Block& time(int k, const std::string& name, uint32_t address, uint32_t value)
  {
    b_.u32(address, value, Big_Endian);
    return entry(k, name, 4, address, 2);
  }
  // The block followed by the pixels.
  std::vector<unsigned char> file(size_t pixels = 12) const
  {
    // Works on a copy, so one block can give several files. Pixel i has the value 17 * i, 0 to 187
    // for the default twelve; passing 0 yields the header alone.
    std::vector<unsigned char> bytes = b_.vector();
    for (size_t i = 0; i < pixels; ++i)
      bytes.push_back(static_cast<unsigned char>(17 * i));
    return bytes;
  }
  // Direct access for a case that places a value apart from its directory entry.
  Byte_Builder& bytes() { return b_; }

 private:
  Byte_Builder b_;
};

// build changes a fresh default block, and check looks at the record read from it; what labels the
// failure.
struct Lumisys_Case {
  const char* what;
  std::function<void(Lumisys_Block&)> build;
  std::function<void(const Brin_Image&)> check;
};

TEST_F(LumisysTest, TheDirectorySetsTheFieldsItNames)
{
  // Times are checked to the hour, so the zone is pinned to UTC and tzset makes the C library take
  // it up before the first read.
  Env_Setting tz("TZ", "UTC");
  tzset();
  const Lumisys_Case cases[] = {
      {"the sizes", [](Lumisys_Block&) {},
       [](const Brin_Image& r) {
         Expect_Fields(&r, {
             FIELD_IS(x, 4), FIELD_IS(y, 3), FIELD_IS(z, 1), FIELD_IS(t, 1),
             FIELD_IS(g2.pix_size, 8), FIELD_IS(file_offset, 2048u),
             FIELD_IS(modality, BRIN_MODALITY('S', 'C')), FIELD_IS(g4.sc.manufacturer, "Lumisys"),
             FIELD_IS(g4.sc.conversion_type, 6),
         });
       }},
      // The directory is little-endian, its values big-endian.
      {"xdim 0x0800 at 900", [](Lumisys_Block& b) { b.number(0, "xdim", 900, 0x0800); },
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 2048); }},
      {"n_images, defwid, deflvl",
       [](Lumisys_Block& b) {
         b.number(3, "n_images", 1006, 1).number(4, "defwid", 1008, 4000).number(5, "deflvl", 1010, 2000);
       },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.z, 1);
         EXPECT_EQ(r.g2.window_width, 4000);
         EXPECT_EQ(r.g2.window_center, 2000);
       }},
      {"filename CHEST.012", [](Lumisys_Block& b) { b.text(3, "filename", 1100, "CHEST.012"); },
       [](const Brin_Image& r) {
         // The name is split at the dot: the digits after it become the image number, without the
         // leading zero, and the part before it the comment.
         EXPECT_EQ(r.g1.image_num, 12u);
         EXPECT_STREQ(r.g3.comments[0], "CHEST");
       }},
      {"filename CHEST.ABC", [](Lumisys_Block& b) { b.text(3, "filename", 1100, "CHEST.ABC"); },
       [](const Brin_Image& r) {
         // An extension that is not a number leaves the image number at 0, but the base name is
         // still kept.
         EXPECT_EQ(r.g1.image_num, 0u);
         EXPECT_STREQ(r.g3.comments[0], "CHEST");
       }},
      {"filename CHEST", [](Lumisys_Block& b) { b.text(3, "filename", 1100, "CHEST"); },
       [](const Brin_Image& r) { EXPECT_STREQ(r.g3.comments[0], "CHEST"); }},
      {"two desc", [](Lumisys_Block& b) {
         // The empty text does not claim the field, so "first" is stored; once the field is set,
         // "second" no longer replaces it.
         b.text(3, "desc", 1100, "").text(4, "desc", 1120, "first").text(5, "desc", 1140, "second");
       },
       [](const Brin_Image& r) { EXPECT_STREQ(r.g1.study_ID, "first"); }},
      {"source", [](Lumisys_Block& b) { b.text(3, "source", 1100, "LS-85"); },
       [](const Brin_Image& r) { EXPECT_STREQ(r.g4.sc.model, "LS-85"); }},
      {"xdimension counts as xdim", [](Lumisys_Block& b) { b.number(3, "xdimension", 1100, 9); },
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 9); }},
      {"a zero before a letter is a blank", [](Lumisys_Block& b) {
         // The explicit length 5 keeps the embedded zero, which would otherwise end the string
         // after "x". The name then differs from xdim, so x stays 4 and does not become 9.
         b.number(3, std::string("x\0dim", 5), 1100, 9);
       },
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 4); }},
      {"idstring", [](Lumisys_Block& b) { b.text(3, "idstring", 1100, "Agfa"); },
       [](const Brin_Image& r) { EXPECT_STREQ(r.g4.sc.manufacturer, "Lumisys"); }},
      {"xdim of type 0", [](Lumisys_Block& b) { b.text(3, "xdim", 1100, "77"); },
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 4); }},
      {"desc of type 4", [](Lumisys_Block& b) { b.text(3, "desc", 1100, "four", 4); },
       [](const Brin_Image& r) { EXPECT_EQ(r.g1.study_ID, nullptr); }},
      {"file_time 0", [](Lumisys_Block& b) { b.time(3, "file_time", 1100, 0); },
       [](const Brin_Image& r) {
         // Zero seconds is a real time, the start of 1970. The state of the time is checked as
         // well, since an hour of 0 alone would look like a time never set.
         EXPECT_EQ(r.g4.sc.date.year, 1970);
         EXPECT_EQ(r.g4.sc.date.month, 1);
         EXPECT_EQ(r.g4.sc.date.day, 1);
         EXPECT_NE(r.g4.sc.time.state, 0);
         EXPECT_EQ(r.g4.sc.time.hour, 0);
       }},
      {"file_time 1000000000", [](Lumisys_Block& b) { b.time(3, "file_time", 1100, 1000000000); },
       [](const Brin_Image& r) {
         // 1000000000 seconds after the start of 1970 is 9 September 2001, 01:46:40 UTC.
         Expect_Fields(&r, {
             FIELD_IS(g4.sc.date.year, 2001), FIELD_IS(g4.sc.date.month, 9),
             FIELD_IS(g4.sc.date.day, 9), FIELD_IS(g4.sc.time.hour, 1),
             FIELD_IS(g4.sc.time.minute, 46),
         });
       }},
      // The bytes of a value must lie inside the block, counted in 64 bits.
      {"an address that wraps", [](Lumisys_Block& b) {
         // 0xFFFFFF00 + 0x200 is 0x100 in 32 bits, which would look like an end inside the block.
         // The second entry starts at 2048, the first byte after the block.
         b.entry(3, "desc", 0x200, 0xFFFFFF00u, 0).entry(4, "source", 1, 2048, 0);
       },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.g1.study_ID, nullptr);
         EXPECT_EQ(r.g4.sc.model, nullptr);
       }},
      {"numbers that end past the block", [](Lumisys_Block& b) {
         // Both end one byte too far: 2047 + 2 and 2045 + 4 are 2049. The entries are skipped, so
         // x keeps the 4 of entry 0 and the date stays unset.
         b.entry(3, "xdim", 2, 2047, 1).entry(4, "file_time", 4, 2045, 2);
       },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.x, 4);
         EXPECT_EQ(r.g4.sc.date.state, 0);
       }},
      {"numbers that end with the block", [](Lumisys_Block& b) {
         // 2046 + 2 = 2048 is the last end allowed, which fixes the limit from the other side.
         b.bytes().u16(2046, 6, Big_Endian);
         b.entry(3, "xdim", 2, 2046, 1);
       },
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 6); }},
  };
  for (const Lumisys_Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new block, so no entry carries over from the case before.
    Lumisys_Block b;
    c.build(b);
    Reader_Outcome read = Read_Both_Ways(b.file(), FORMAT_LUMISYS);
    // The check below dereferences the first record, so a refused header must stop the test here.
    ASSERT_TRUE(read.accepted) << ::testing::PrintToString(read.messages);
    c.check(*read.first);
    // Skipped entries are passed over silently: even the cases with bad addresses or types leave
    // no message.
    EXPECT_EQ(read.messages, std::vector<std::string>{});
  }
}

TEST_F(LumisysTest, TheDumpShowsEveryEntryByItsType)
{
  Env_Setting tz("TZ", "UTC");
  tzset();
  TRACE_MODE = 5;
  Header_Dump_Level = MSG_TRACE_4;  // apart from the trace lines at 11
  Lumisys_Block b;
  // The percent sign must come out unchanged, which shows that the text is not used as a format
  // string.
  b.time(3, "file_time", 1100, 1000000000).time(4, "file_date", 1104, 0).text(5, "idstring", 1110, "LUMISYS 100%");
  // Format 0 names no reader, so the dispatcher has to recognise the block by itself.
  Reader_Outcome read = Read_Both_Ways(b.file(), 0);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->format, FORMAT_LUMISYS);
  const std::vector<std::string> dump = Captured_Texts(MSG_TRACE_4);
  // Names are right-aligned and texts padded with blanks. The file_date of 0 is shown as an empty
  // text, although such a time does set a date in the record.
  for (const std::string& line : {
           std::string(STYLE_BLACK STYLE_EMPH_ON " ------- Lumisys Header ---------"),
           std::string(STYLE_BLACK "            xdim:   " STYLE_BLUE "4"),
           std::string(STYLE_BLACK "       file_time:   " STYLE_BLUE "09 Sep 2001  01:46:40"),
           std::string(STYLE_BLACK "       file_date:   " STYLE_BLUE ""),
           std::string(STYLE_BLACK "        idstring:   " STYLE_BLUE "LUMISYS 100%                  ")})
    EXPECT_NE(std::find(dump.begin(), dump.end(), line), dump.end()) << line;
  // 0114 is the offset of entry 3 in hexadecimal (276) and 044C the address of its value (1100).
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "[0114]       file_time  addr:044C size: 4 type:2 = "
                                       "09 Sep 2001  01:46:40\n"));
}

TEST_F(LumisysTest, TheBlockMustBeWhole)
{
  Lumisys_Block b;
  // The pixels follow the block; a block without them is a header whose pixel read finds none.
  Reader_Outcome pixels = Read_Both_Ways(b.file(), FORMAT_LUMISYS, true);
  ASSERT_TRUE(pixels.accepted);
  // 4 x 3 pixels of one byte make the 12 bytes.
  EXPECT_NE(pixels.records[0].find("pixels:1 size=12"), std::string::npos);
  Reader_Outcome whole = Read_Both_Ways(b.file(0), FORMAT_LUMISYS, true);
  ASSERT_TRUE(whole.accepted);
  EXPECT_NE(whole.records[0].find("pixels:0"), std::string::npos);

  std::vector<unsigned char> cut = b.file(0);
  // 48 bytes short of the block: the header is refused, and the message gives the bytes found and
  // the bytes wanted.
  cut.resize(2000);
  Reader_Outcome read = Read_Both_Ways(cut, FORMAT_LUMISYS);
  EXPECT_FALSE(read.accepted);
  EXPECT_EQ(read.messages,
            std::vector<std::string>{"2:End of File while reading: (2000 /vs/ 2048) (<input>)"});
  // The sweep returns lengths of shortened input that were still taken as a header; none may be
  // shorter than the block, while missing pixels are no obstacle.
  for (size_t n : Truncation_Sweep(b.file(), FORMAT_LUMISYS))
    EXPECT_GE(n, LUMISYS_BLOCK_SIZE);
}

}  // namespace
