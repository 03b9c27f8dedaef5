// Imatron CT files, which no peer writes, built from their layout: block 0's area directory, the
// file-header and slice-header directories of 12-byte entries (W = 6) with their values, the
// slice pointer table and 16-bit little-endian pixels after the last slice header. Read
// through the dispatchers as a file and as a memory block. The fuzz seed
// fuzz_read_regressions/seed_imatron_two_slices.ima is the file of
// TwoSlicesGiveTheRecordAndItsPixels, written by that test when BRIN_WRITE_SEEDS names a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Imatron.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The pixel matrix of each test slice, written as NCOLS and NROWS and used by Pixels for 12
// samples a slice. This W is not the W = 6 of the directory entries, which is Imatron_File::words.
const int W = 4, H = 3;

// One directory entry with its values.
struct Key {
  // Lay_Out stores at most the first seven characters, because the type letter takes the eighth
  // byte of the entry.
  std::string name;
  char type;  // 'B', 'I', 'F' or another letter
  std::vector<int> integers = {};
  std::vector<float> reals = {};
  std::string text = "";
  // An override makes the directory claim a count that its values do not have; the data written
  // still follows the values. IPAST uses this to claim 400 integers while holding one.
  int count = -1;     // the count stored; -1: the values'
  // Zero is a real override here, not a default: the IZERO case stores it to get an index below
  // the first valid one, 1.
  int index = -1;     // the value index stored; -1: where the values are put
  size_t size() const
  {
    return type == 'B' ? text.size() : type == 'I' ? 2 * integers.size() : 4 * reals.size();
  }
  int stored_count() const
  {
    return count >= 0 ? count : static_cast<int>(type == 'B' ? text.size() : type == 'I' ? integers.size() : reals.size());
  }
};

Key I(const std::string& name, std::vector<int> values) { return {name, 'I', std::move(values)}; }
// The braces follow the field order of Key: the empty pair skips integers so that the values land
// in reals. A field added before text must be added here and in B as well.
Key F(const std::string& name, std::vector<float> values) { return {name, 'F', {}, std::move(values)}; }
Key B(const std::string& name, const std::string& text) { return {name, 'B', {}, {}, text}; }

size_t Blocks(size_t bytes)
{
  // An empty area still takes one block, so every area has a position of its own: 0 and 512 bytes
  // give 1, 513 give 2.
  return std::max<size_t>(1, (bytes + 511) / 512);
}

// A directory of keys and their data area: entries at (i mod 42) x W + (i div 42) x 256 words,
// the values one after another from word index 1.
struct Laid_Out {
  Bytes directory;
  Bytes data;
};

Laid_Out Lay_Out(const std::vector<Key>& keys, int words)
{
  Laid_Out out;
  Byte_Builder d(Little_Endian), v(Little_Endian);
  size_t at = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const Key& k = keys[i];
    // Byte offset of the entry, twice its word offset. With 6 words, entry 1 is at byte 12 and
    // entry 41 ends at 504; entry 42 starts the next block at 512 instead of straddling the
    // boundary.
    const size_t entry = 2 * ((i % 42) * static_cast<size_t>(words) + (i / 42) * 256);
    d.fill(entry, 12, 0).text(entry, k.name.substr(0, 7)).u8(entry + 7, static_cast<uint8_t>(k.type));
    // Value indices count 16-bit words from 1, so byte offset 0 is index 1. In File_Keys the
    // 8-byte IPATNA gets 1, the 6-byte IPATID gets 5 and IDATYP, at byte 14, gets 8.
    d.u16(entry + 8, static_cast<uint16_t>(k.index >= 0 ? k.index : static_cast<int>(at / 2 + 1)));
    d.u16(entry + 10, static_cast<uint16_t>(k.stored_count()));
    if (k.type == 'B')
      v.text(at, k.text);
    for (size_t j = 0; j < k.integers.size(); ++j)
      v.i16(at + 2 * j, static_cast<int16_t>(k.integers[j]));
    for (size_t j = 0; j < k.reals.size(); ++j)
      v.f32(at + 4 * j, k.reals[j]);
    // Rounded up to a whole word, since an index can only name even offsets. The 7 letters of
    // GENERAL take 8 bytes, while the stored count stays 7.
    at += (k.size() + 1) / 2 * 2;
  }
  // 42 entries to a block: entries that a larger W puts further out are cut off with the block.
  out.directory = d.vector();
  out.directory.resize(512 * std::max<size_t>(1, (keys.size() + 41) / 42), 0);
  out.data = v.vector();
  out.data.resize(512 * Blocks(out.data.size()), 0);
  return out;
}

Bytes Pixels(int slices)
{
  Byte_Builder b(Little_Endian);
  // Each sample has its own value, from 100 up to 261 for two slices, so samples that are shifted,
  // swapped or repeated show up in a comparison.
  for (int i = 0; i < slices * W * H; ++i)
    b.u16(2 * static_cast<size_t>(i), static_cast<uint16_t>(100 + 7 * i));
  return b.vector();
}

// A file described by its parts. Tests alter the fields and bytes() then lays everything out
// afresh, so positions and sizes follow the change, except where a field overrides them on
// purpose.
struct Imatron_File {
  std::vector<Key> file_keys;
  std::vector<std::vector<Key>> slices;  // each slice's keys, named and counted alike
  // Used both to space the directory entries and as the value stored in block 0, so the two agree
  // even for an odd size such as 200.
  int words = 6;
  // A list given here is written as it stands, so it must bring its own closing 0 if the table is
  // to have one. A nonzero pointer needs at least one entry in slices to supply its data.
  std::vector<int> pointers = {};  // blocks of the slices' SHD areas; empty: one after another
  // -1 writes pixels for as many slices as there are in slices, whatever NLEVEL or the pointers
  // say.
  int slice_count_for_pixels = -1;

  Bytes bytes() const
  {
    const Laid_Out fh = Lay_Out(file_keys, words);
    std::vector<Laid_Out> sh;
    for (const std::vector<Key>& keys : slices)
      sh.push_back(Lay_Out(keys, words));
    const Laid_Out no_slice = Lay_Out({}, words);
    // Only the first slice's directory is written and it describes the data of them all. A slice
    // whose keys differ in order or size would have its values read at the wrong places.
    const Laid_Out& first = sh.empty() ? no_slice : sh[0];
    // Positions are in 512-byte blocks, each area following the one before. For Two_Slices: file
    // directory 1, its data 2, slice directory 3, pointer table 4, slice data 5 and 6, and pixels
    // from block 7, byte 3584.
    const size_t fh_pos = 1, fhd_pos = fh_pos + fh.directory.size() / 512;
    const size_t sh_pos = fhd_pos + fh.data.size() / 512;
    const size_t shpt_pos = sh_pos + first.directory.size() / 512;
    const size_t shd_size = first.data.size() / 512;
    std::vector<int> blocks = pointers;
    if (blocks.empty()) {
      // Slices are spaced by the first one's data size, so a later slice with more data would run
      // into its neighbour. The 0 pushed after the loop ends the table.
      for (size_t s = 0; s < sh.size(); ++s)
        blocks.push_back(static_cast<int>(shpt_pos + 1 + s * shd_size));
      blocks.push_back(0);
    }
    Byte_Builder b(Little_Endian);
    // Block 0 as fifteen 16-bit words: where each area starts and how many entries it has, then
    // the entry size in words at word 6, and from word 9 the sizes of the areas in blocks.
    const uint16_t words0[15] = {
        static_cast<uint16_t>(fh_pos), static_cast<uint16_t>(file_keys.size()), static_cast<uint16_t>(fhd_pos),
        static_cast<uint16_t>(sh_pos), static_cast<uint16_t>(first_count()), static_cast<uint16_t>(shpt_pos),
        static_cast<uint16_t>(words), 3, 0, static_cast<uint16_t>(fh.directory.size() / 512),
        static_cast<uint16_t>(fh.data.size() / 512), static_cast<uint16_t>(first.directory.size() / 512), 1,
        static_cast<uint16_t>(shd_size), 0};
    b.fill(0, 512, 0);
    for (int i = 0; i < 15; ++i)
      b.u16(2 * static_cast<size_t>(i), words0[i]);
    b.bytes(fh_pos * 512, fh.directory.data(), fh.directory.size());
    b.bytes(fhd_pos * 512, fh.data.data(), fh.data.size());
    b.bytes(sh_pos * 512, first.directory.data(), first.directory.size());
    b.fill(shpt_pos * 512, 512, 0);
    // The table is a single block, which holds 256 two-byte pointers; further ones are not
    // written.
    for (size_t s = 0; s < blocks.size() && s < 256; ++s)
      b.u16(shpt_pos * 512 + 2 * s, static_cast<uint16_t>(blocks[s]));
    size_t end = (shpt_pos + 1) * 512;
    // Stops at the closing 0 as the table does. Pointers beyond the last slice reuse its data, so
    // a long table can be built from two slices, and end keeps the furthest block reached even if
    // the pointers are out of order.
    for (size_t s = 0; s < blocks.size() && blocks[s] != 0; ++s) {
      const Laid_Out& slice = sh[std::min(s, sh.size() - 1)];
      b.bytes(static_cast<size_t>(blocks[s]) * 512, slice.data.data(), slice.data.size());
      end = std::max(end, static_cast<size_t>(blocks[s]) * 512 + slice.data.size());
    }
    const Bytes pixels = Pixels(slice_count_for_pixels >= 0 ? slice_count_for_pixels : static_cast<int>(sh.size()));
    // Sets the length to exactly end, so that the pixels begin right after the last slice area.
    // With pointers 12 and 20 that is block 21.
    b.resize(end);
    b.bytes(end, pixels.data(), pixels.size());
    return b.vector();
  }
  size_t first_count() const { return slices.empty() ? 0 : slices[0].size(); }
};

// EdgeCases replaces IPATOR by its position, 8, so new keys belong at the end of the list.
std::vector<Key> Slice(int target = 0, int ring = 0, int table = 0)
{
  return {I("NCOLS", {W}), I("NROWS", {H}), F("XORG", {-12.5f}), F("YORG", {7.25f}), F("ELAPSE", {0.5f}),
          I("ITARGT", {target}), I("IRING", {ring}), I("INOUT", {table}), I("IPATOR", {-6})};
}

// The argument only fills NLEVEL; the slices themselves are set apart, which lets a test make the
// two disagree. EdgeCases replaces IDATYP, PIXLEN and NLEVEL by their positions 2, 3 and 4, so the
// order matters.
std::vector<Key> File_Keys(int slices)
{
  return {B("IPATNA", "DOE JOHN"), B("IPATID", " IM-7 "), I("IDATYP", {1}), F("PIXLEN", {0.5f}),
          I("NLEVEL", {slices}), I("ISTHCF", {300}), B("IADATE", "12MAR1997"), B("IATIME", "10:11:12"),
          B("IHOSP", "GENERAL"), B("KERNEL", "SOFT")};
}

Imatron_File Two_Slices()
{
  Imatron_File file;
  file.file_keys = File_Keys(2);
  // The slices differ in IRING alone, 1 and -1, so any difference between their z positions comes
  // from it: 1330.5 and 1314.5, which lie 8 on either side of the 1322.5 expected for IRING 2.
  file.slices = {Slice(1, 1, 25), Slice(1, -1, 25)};
  return file;
}

TEST(Imatron, TwoSlicesGiveTheRecordAndItsPixels)
{
  const Bytes bytes = Two_Slices().bytes();
  if (const char* seeds = getenv("BRIN_WRITE_SEEDS"))
    Write_Test_File(std::string(seeds) + "/seed_imatron_two_slices.ima", bytes);
  Reader_Outcome read = Read_Both_Ways(bytes, FORMAT_IMATRON, true);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  Expect_Fields(ima, {
      FIELD_IS(z, 2), FIELD_IS(x, W), FIELD_IS(y, H), FIELD_IS(modality, BRIN_MODALITY('C', 'T')),
      FIELD_IS(g4.manufacturer, "Imatron"), FIELD_IS(g3.patient_ID, "IM-7"),
      FIELD_IS(g3.hospital_name, "GENERAL"), FIELD_IS(g2.pix_store, 16), FIELD_IS(g1.thick.x, 0.5f),
      FIELD_IS(g1.thick.z, 3.0f), FIELD_IS(g1.series_date.year, 1997),
      FIELD_IS(g1.image_time.seconds, 12.0f), FIELD_IS(g3.patient_orientation, 0x20),
      FIELD_IS(g3.patient_rotation, 2),
  });
  EXPECT_NE(ima->flags & SLICE_ORG_RIGHT, 0u);
  // Stops the test here if the count is wrong, because the checks below index both vectors.
  ASSERT_EQ(ima->g1.org_vect_len, 2u);
  Expect_Fields(ima, {
      FIELD_IS(g1.org_vect[0].x, -12.5f), FIELD_IS(g1.org_vect[0].y, 7.25f),
      FIELD_IS(g1.org_vect[0].w, 0.5f), FIELD_IS(g1.org_vect[0].z, 1330.5f),
      FIELD_IS(g1.org_vect[1].z, 1314.5f), FIELD_IS(file_offset, bytes.size() - Pixels(2).size()),
  });
  // The pixels at file_offset, as written.
  const Bytes pixels = Pixels(2);
  // The size has to match before memcmp, which would otherwise read past the shorter block.
  ASSERT_EQ(ima->data_size, pixels.size());
  EXPECT_EQ(memcmp(ima->data, pixels.data(), pixels.size()), 0);
}

// One variation of the valid two-slice file. said lists whole messages that must appear, in any
// order and among others; an empty list checks none. check may be null, and looks at the first
// record read.
struct Imatron_Case {
  const char* what;
  std::function<void(Imatron_File*)> change;
  bool accepted;
  std::vector<std::string> said;
  std::function<void(const Brin_Image&)> check;
};

// Starts with the level that the captured text carries in front, 2 for errors where the dump lines
// have 4, since messages are compared whole.
const std::string Error = "2:" MSG_ERROR_HEAD;

TEST(Imatron, EdgeCases)
{
  const Imatron_Case cases[] = {
      {"a pointer table starting with 0", [](Imatron_File* f) { f->pointers = {0}; }, false, {}, nullptr},
      {"NLEVEL 3 and pointers 12, 20, 0",
       [](Imatron_File* f) {
         // NLEVEL promises three slices but the table ends after two, and the expected count is
         // the table's. The gap between blocks 12 and 20 also shows that the pixels follow the
         // last slice area: 20 plus its one block is 21.
         f->file_keys = File_Keys(3);
         f->slices = {Slice(), Slice()};
         f->pointers = {12, 20, 0};
       },
       true, {},
       [](const Brin_Image& i) {
         EXPECT_EQ(i.z, 2);
         EXPECT_EQ(i.file_offset, 21u * 512u);
       }},
      {"IRING 2", [](Imatron_File* f) { f->slices[1] = Slice(1, 2, 25); }, true, {},
       [](const Brin_Image& i) { EXPECT_FLOAT_EQ(i.g1.org_vect[1].z, 1322.5f); }},
      {"a float beyond the integers", [](Imatron_File* f) { f->file_keys[3] = F("PIXLEN", {-2.4e24f}); }, true, {},
       [](const Brin_Image& i) { EXPECT_FLOAT_EQ(i.g1.thick.x, -2.4e24f); }},
      {"ISTUDY -1", [](Imatron_File* f) { f->file_keys.push_back(I("ISTUDY", {-1})); }, true, {},
       [](const Brin_Image& i) { EXPECT_STREQ(i.g1.study_comment, "SCREEN SAVE"); }},
      {"ISTUDY 1", [](Imatron_File* f) { f->file_keys.push_back(I("ISTUDY", {1})); }, true, {},
       [](const Brin_Image& i) {
         EXPECT_STREQ(i.g1.study_comment, "LOCALIZATION");
         EXPECT_EQ(i.scan_type, SCAN_SCOUT);
       }},
      {"ISTUDY 57", [](Imatron_File* f) { f->file_keys.push_back(I("ISTUDY", {57})); }, true, {},
       [](const Brin_Image& i) { EXPECT_STREQ(i.g1.study_comment, "Test & Calibration"); }},
      {"ISTUDY 200 then 2",
       [](Imatron_File* f) {
         f->file_keys.push_back(I("ISTUDY", {200}));
         f->file_keys.push_back(I("ISTUDY", {2}));
       },
       true, {}, [](const Brin_Image& i) { EXPECT_STREQ(i.g1.study_comment, "Test & Calibration"); }},
      {"IDATYP 4", [](Imatron_File* f) { f->file_keys[2] = I("IDATYP", {4}); }, true, {},
       [](const Brin_Image& i) {
         EXPECT_EQ(i.g2.pix_store, 32);
         EXPECT_EQ(i.g2.pix_config, 1);
         EXPECT_EQ(i.g2.pix_type, 25);
       }},
      {"IDATYP 9 after 6",
       [](Imatron_File* f) {
         f->file_keys[2] = I("IDATYP", {6});
         f->file_keys.push_back(I("IDATYP", {9}));
       },
       true, {}, [](const Brin_Image& i) { EXPECT_EQ(i.g2.pix_store, 8); }},
      {"IPATOR 0", [](Imatron_File* f) { f->slices[0][8] = I("IPATOR", {0}); }, true, {},
       [](const Brin_Image& i) {
         // Only the first slice was changed and the second still has -6, so the expected 0 shows
         // that the record's orientation comes from the first.
         EXPECT_EQ(i.g3.patient_orientation, 0);
         EXPECT_EQ(i.flags & SLICE_ORG_RIGHT, 0u);
       }},
      {"IPATOR 6", [](Imatron_File* f) { f->slices[0][8] = I("IPATOR", {6}); }, true, {},
       [](const Brin_Image& i) { EXPECT_EQ(i.g3.patient_rotation, 0); }},
      {"an I entry of 20 values",
       [](Imatron_File* f) {
         // Twenty values make the dump wrap: two lines of eight and a last one of four, with the
         // name on the first line only.
         std::vector<int> values(20);
         for (int k = 0; k < 20; ++k)
           values[static_cast<size_t>(k)] = k;
         f->file_keys.push_back(I("IWIDE", values));
       },
       true,
       {"4:" STYLE_BLACK " IWIDE: " STYLE_BLUE "\t0, 1, 2, 3, 4, 5, 6, 7",
        "4:       " STYLE_BLUE "\t8, 9, 10, 11, 12, 13, 14, 15", "4:       " STYLE_BLUE "\t16, 17, 18, 19"},
       nullptr},
      {"a count of 600",
       [](Imatron_File* f) { f->file_keys.push_back(I("ILONG", std::vector<int>(600, 3))); }, true,
       {Error + "Imatron file size(=" STYLE_BLUE "600" STYLE_BLACK ") > 512"}, nullptr},
      {"another value type", [](Imatron_File* f) { f->file_keys.push_back({"IODD", 'X'}); }, false,
       {Error + "bad data type (=" STYLE_BLUE "X" STYLE_BLACK ", tag=" STYLE_BLUE "IODD" STYLE_BLACK ") in File Header"},
       nullptr},
      {"another value type in the first slice", [](Imatron_File* f) { f->slices[0].push_back({"IODD", 'X'}); }, false,
       {Error + "reading Imatron header"}, nullptr},
      {"W = 200", [](Imatron_File* f) { f->words = 200; }, false,
       {Error + "directory entry outside its area in Imatron header: " STYLE_BLUE "2"}, nullptr},
      {"a value index of 0",
       [](Imatron_File* f) {
         Key k = I("IZERO", {5});
         k.index = 0;
         f->file_keys.push_back(k);
       },
       false, {Error + "values outside their area in Imatron header: " STYLE_BLUE "IZERO"}, nullptr},
      {"values past their area",
       [](Imatron_File* f) {
         Key k = I("IPAST", {5});
         // 400 integers would need 800 bytes from byte 54 on, well past the single 512-byte block
         // of the data area.
         k.count = 400;
         f->file_keys.push_back(k);
       },
       false, {Error + "values outside their area in Imatron header: " STYLE_BLUE "IPAST"}, nullptr},
      {"NLEVEL 1000 and a one-block pointer table",
       [](Imatron_File* f) {
         f->file_keys[4] = I("NLEVEL", {1000});
         // Fills all 256 places of the table and leaves no closing 0, so nothing in the table ends
         // the list before the 1000 slices announced.
         f->pointers = std::vector<int>(256, 7);
       },
       false, {Error + "more slices than the slice pointer table holds in Imatron header: " STYLE_BLUE "1000"}, nullptr},
  };
  // The dump lines expected by the case with 20 values are reported at this level; it has to be
  // set before the first read.
  Header_Dump_Level = MSG_REPORT;
  for (const Imatron_Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that one change never carries over into the next.
    Imatron_File file = Two_Slices();
    c.change(&file);
    Reader_Outcome read = Read_Both_Ways(file.bytes(), FORMAT_IMATRON);
    EXPECT_EQ(read.accepted, c.accepted);
    for (const std::string& text : c.said)
      EXPECT_NE(std::find(read.messages.begin(), read.messages.end(), text), read.messages.end()) << text;
    // A refused file may leave no record. The acceptance check above has then already reported any
    // mismatch.
    if (c.check && read.first != nullptr)
      c.check(*read.first);
  }
}

TEST(Imatron, AreasTheInputDoesNotHoldAreRefused)
{
  Byte_Builder b(Little_Endian);
  // Block 0 announces one file key at block 1, with W = 6, but a directory of 65535 blocks. That
  // is 65535 x 512 = 33553920 bytes, while the 4096-byte input has 3584 left after block 0: the
  // two numbers in the expected message.
  b.fill(0, 4096, 0).u16(0, 1).u16(2, 1).u16(4, 2).u16(12, 6).u16(18, 65535).u16(20, 1);
  Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_IMATRON);
  EXPECT_FALSE(read.accepted);
  ASSERT_FALSE(read.messages.empty());
  EXPECT_NE(read.messages.back().find("End of File while reading: (3584 /vs/ 33553920)"), std::string::npos)
      << read.messages.back();
}

TEST(Imatron, DatesGetTheTemplateOfTheirForm)
{
  const struct {
    const char* text;
    const char* date_template;
  } cases[] = {{"12MAR1997", "ddmmmyyyy"}, {"MAR-12-97", "mmm-dd-yy"}, {"12-MAR-97", "dd-mmm-yy"},
               {"03-12-97", "mm-dd-yy"},   {"03121997", "mm-dd-yy"},   {"--12--MAR-97", "dd-mmm-yy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Brin_Date date = {};
    Imatron_Set_Date(&date, c.text);
    EXPECT_STREQ(date.date_template, c.date_template);
    EXPECT_STREQ(date.date_str, c.text);
    Brin_Date_Free(&date);
  }
}

TEST(Imatron, CutFilesAreRefusedWithTheEndOfFileText)
{
  const Bytes bytes = Two_Slices().bytes();
  // Byte 3584, where the headers end and the pixels start. No length returned by the sweep may lie
  // below it.
  const size_t header_end = bytes.size() - Pixels(2).size();
  for (size_t n : Truncation_Sweep(bytes, FORMAT_IMATRON))
    EXPECT_GE(n, header_end) << n;
  Temp_Dir dir;
  // One cut in each kind of area: block 0, the file directory at 512 to 1023, its values at 1024
  // to 1535, and the last byte of the second slice's values.
  for (size_t n : {size_t(100), size_t(600), size_t(1500), header_end - 1}) {
    SCOPED_TRACE(n);
    Reader_Outcome read = Read_As_File(dir, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)), FORMAT_IMATRON);
    EXPECT_FALSE(read.accepted);
    EXPECT_TRUE(std::any_of(read.messages.begin(), read.messages.end(), [](const std::string& m) {
      return m.find("End of File while reading") != std::string::npos;
    }));
  }
}

}  // namespace
