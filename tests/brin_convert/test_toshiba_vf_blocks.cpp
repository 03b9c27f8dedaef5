// Toshiba VF block scan and Flexart patient database: files built here by the blocks' layouts in
// both byte orders ("VF" big-endian, "FV" little-endian), the scan's edges as one table, the
// databases' edges as another, and hostile tables and chains that must end cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_name_fct.h"
#include "local_Toshiba_VF.h"
#include "test_toshiba_vf_support.h"
#include "utility_input.h"
#include "utility_message.h"

namespace {

using namespace toshiba_vf_test;

// ---- VF files --------------------------------------------------------------------------------

// The scan of bytes (an exact-size heap copy, so that the sanitizer sees a read past it): one
// "kind@offset+size" per block, in list order.
struct Scan {
  std::vector<std::string> blocks;
  std::vector<std::string> messages;
  // Copied out of Toshiba_VF before the closing reset, like the blocks and messages, so a test may
  // look at a Scan after the global state is gone.
  uint8_t embedded;
};

// Runs one whole scan and leaves the global state reset on both sides, so scans in a loop do not
// see each other's blocks. The capture is not cleared at the end: callers may still query it with
// Captured_Count or Captured_Said until the next Capture_Start.
Scan Scan_Of(const std::vector<unsigned char>& bytes, Byte_Order_Mode mode)
{
  std::vector<unsigned char> copy(bytes);
  Toshiba_VF_Family_Reset();
  // The global points into a local vector here, so everything a test needs has to be copied into
  // the Scan before this function returns.
  Toshiba_VF.buffer = copy.data();
  Toshiba_VF.size = static_cast<uint32_t>(copy.size());
  Capture_Start();
  const uint32_t count = Step_1_Analyse_VF(nullptr, mode, Toshiba_VF.size);
  Scan scan;
  EXPECT_EQ(count, Toshiba_VF.count);
  for (uint32_t k = 0; k < Toshiba_VF.count; ++k) {
    const VF_Block& block = Toshiba_VF.blocks[k];
    char text[64];
    // Offset and size are printed in hex without padding, so the expected strings are hex too:
    // "--@50+64" is a gap of 100 bytes that starts at byte 80 and ends at byte 180.
    snprintf(text, sizeof text, "%s@%X+%X", Toshiba_VF_Kind_Name(block.kind), block.offset,
             block.size);
    scan.blocks.push_back(text);
  }
  scan.messages = Captured_Lines();
  scan.embedded = Toshiba_VF.embedded;
  Toshiba_VF_Family_Reset();
  return scan;
}

using Blocks = std::vector<std::string>;

// One row of the edge table: build fills a Byte_Builder already set to order, blocks is the full
// expected list, and mismatches is the number of level 2 chain warnings the scan has to give.
struct Scan_Case {
  const char* what;
  Byte_Order order;
  std::function<void(Byte_Builder&)> build;
  Blocks blocks;
  int mismatches;
};

TEST(ToshibaVFBlocks, ScanEdgesFindTheBlocksInOffsetOrder)
{
  const Scan_Case cases[] = {
      {"one header block with a three-record chain and a gap after it", Big_Endian,
       [](Byte_Builder& b) {
         // The block is a 32-byte header followed by 16-byte chain records, so three records give
         // 32 + 3 * 16 = 80 = 0x50. The gap takes the rest up to 180.
         Put_VF_Block(b, 0, 1, {}, {}, 3);
         b.resize(180);
       },
       {"VF@0+50", "--@50+64"}, 0},
      {"the same in a little-endian file", Little_Endian,
       [](Byte_Builder& b) {
         Put_VF_Block(b, 0, 1, {}, {}, 3);
         b.resize(180);
       },
       {"VF@0+50", "--@50+64"}, 0},
      {"a chain record pointing past its neighbour: one warning, the block ends after the chain",
       Big_Endian,
       [](Byte_Builder& b) {
         // The lambda gets the record's index from 0 and the regular next offset. Only record 1 is
         // bent, by one record length, and the walk still has to count record 2: the block ends at
         // 0x50, as in the unbent case.
         Put_VF_Block(b, 0, 1, {}, {}, 3, [](int k, uint32_t next) { return k == 1 ? next + 16 : next; });
         b.resize(100);
       },
       {"VF@0+50", "--@50+14"}, 1},
      {"no chain: the block ends at d", Big_Endian,
       [](Byte_Builder& b) {
         // One table entry and no chain also come to 0x30 bytes, 32 for the header and 16 for the
         // entry, so the gap is 120 - 48 = 72 = 0x48.
         Put_VF_Block(b, 0, 1, {{5, 0}}, {}, 0);
         b.resize(120);
       },
       {"VF@0+30", "--@30+48"}, 0},
      {"an allocation table of 10 with 3 used and 4 free: three sub-blocks", Big_Endian,
       [](Byte_Builder& b) {
         const size_t end = Put_VF_Block(b, 0, 1, {}, {}, 1);
         // A table is accepted when n equals used + free + 3, here 3 + 4 + 3 = 10. Its size is 32
         // + 10 * 16 = 0xC0. The chain is given as 3, 5, 4 but the sub-blocks are expected by
         // offset, and they do not split the gap that covers them.
         Put_AA_Table(b, end, 10, 3, 4, {3, 5, 4}, [](uint16_t i) { return 0x1000u * i; });
         b.resize(0x6000);
       },
       {"VF@0+30", "AA@30+C0", "--@F0+5F10", "BB@3000+100", "BB@4000+100", "BB@5000+100"}, 0},
      {"5 free: no allocation table, the scan goes on 4 bytes later", Big_Endian,
       [](Byte_Builder& b) {
         const size_t end = Put_VF_Block(b, 0, 1, {}, {}, 1);
         // Same table with one more free record: 3 + 5 + 3 = 11 is not 10, so its bytes fall into
         // the gap. The header block at 0x200 proves that the scan went on past the refused table.
         Put_AA_Table(b, end, 10, 3, 5, {3, 5, 4}, [](uint16_t i) { return 0x1000u * i; });
         Put_VF_Block(b, 0x200, 2, {}, {}, 1);
       },
       {"VF@0+30", "--@30+1D0", "VF@200+30"}, 0},
      {"a gap of 32768 bytes stays a gap", Big_Endian,
       [](Byte_Builder& b) { b.resize(Put_VF_Block(b, 0, 1, {}, {}, 1) + 32768); },
       {"VF@0+30", "--@30+8000"}, 0},
      {"a gap of 32769 bytes holds raw pixels", Big_Endian,
       [](Byte_Builder& b) { b.resize(Put_VF_Block(b, 0, 1, {}, {}, 1) + 32769); },
       {"VF@0+30", "II@30+8001"}, 0},
      {"\"VF\" bytes inside an FV file's data are no block", Little_Endian,
       [](Byte_Builder& b) {
         Put_VF_Block(b, 0, 1, {}, {}, 1);
         // The builder is switched to big-endian for this one block, so that a well-formed "VF"
         // header lies inside the little-endian file, then switched back. The block at 0x40 must
         // vanish into the gap.
         b.order(Big_Endian);
         Put_VF_Block(b, 0x40, 1, {}, {}, 1);
         b.order(Little_Endian);
         b.resize(0x100);
       },
       {"VF@0+30", "--@30+D0"}, 0},
  };
  for (const Scan_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Byte_Builder b(c.order);
    c.build(b);
    const Scan scan = Scan_Of(b.vector(), static_cast<Byte_Order_Mode>(c.order));
    EXPECT_EQ(scan.blocks, c.blocks);
    EXPECT_EQ(Captured_Count(2, "mismatch at offset:0x"), c.mismatches);
  }
}

TEST(ToshibaVFBlocks, TheMismatchWarningNamesTheRecordThatPointsAway)
{
  Byte_Builder b(Big_Endian);
  // Records start at 0x20 and are 16 bytes long, so record 1, the bent one, lies at 0x30. The
  // warning has to give that offset and not the one the record points to.
  Put_VF_Block(b, 0, 1, {}, {}, 3, [](int k, uint32_t next) { return k == 1 ? next + 16 : next; });
  b.resize(100);
  Scan_Of(b.vector(), 1);
  EXPECT_TRUE(Captured_Said(2, "mismatch at offset:0x00000030"));
}

TEST(ToshibaVFBlocks, TheFirstHeaderBlockSaysWhetherThePixelsAreEmbedded)
{
  for (Byte_Order order : {Big_Endian, Little_Endian}) {
    for (uint32_t value : {0u, 1u}) {
      Byte_Builder b(order);
      // Entry 5 is put second, behind entry 10, so the scan has to look through the table for it.
      // Value 0 means embedded pixels, any other value tried here means none.
      const size_t end = Put_VF_Block(b, 0, 1, {{10, 20}, {5, value}}, {}, 1);
      Put_VF_Block(b, end, 2, {{5, 1 - value}}, {}, 1);  // a later block does not count
      b.resize(end + 0x100);
      EXPECT_EQ(Scan_Of(b.vector(), static_cast<Byte_Order_Mode>(order)).embedded, value == 0);
    }
  }
  // The marker with the bytes of each 16-bit word exchanged counts too.
  Byte_Builder b(Big_Endian);
  Put_VF_Block(b, 0, 1, {{5, 7}}, {}, 1);
  // The entry follows the 32-byte header and its marker lies 4 bytes into it, so this overwrites
  // the marker alone and leaves code 5 and value 7 as they were.
  b.u32(32 + 4, 0xFF002400);
  b.resize(0x100);
  EXPECT_EQ(Scan_Of(b.vector(), 1).embedded, 0);
}

// A file of a header block, a gap and a header block in the list.
struct Listed_File {
  // Toshiba_VF.buffer points into this vector, so it has to live as long as the scan is used. The
  // struct also owns ima through a raw pointer that the destructor frees, so keep it as a local
  // and do not copy it.
  std::vector<unsigned char> bytes;
  Brin_Image* ima;
  Brin_Image* list[2];
  Listed_File()
  {
    Byte_Builder b(Big_Endian);
    Put_VF_Block(b, 0, 1, {}, {}, 1);
    Put_VF_Block(b, 0x100, 1, {}, {}, 1);
    b.resize(0x200);
    bytes = b.vector();
    ima = Brin_Image_New(nullptr, "ima");
    ima->file_size = static_cast<uint32_t>(bytes.size());
    list[0] = ima;
    // The list of images ends with a null pointer.
    list[1] = nullptr;
    Toshiba_VF_Family_Reset();
    Toshiba_VF.buffer = bytes.data();
    Toshiba_VF.size = static_cast<uint32_t>(bytes.size());
    Step_1_Analyse_VF(nullptr, 1, Toshiba_VF.size);
  }
  ~Listed_File()
  {
    Toshiba_VF_Family_Reset();
    Brin_Image_Free_Header(nullptr, ima);
  }
};

// A lookup succeeds for the first byte of a block, gaps included. Offset 0 gives null silently, an
// offset inside a block gives null with one warning, and an offset past the file size of 0x200
// gives null with another.
TEST(ToshibaVFBlocks, FindBlockTakesOnlyABlocksStart)
{
  Listed_File file;
  TRACE_MODE = 5;
  Capture_Start();
  // ASSERT rather than EXPECT, since the next line dereferences the result of the same lookup.
  ASSERT_NE(Toshiba_VF_Find_Block(nullptr, 0x100, file.list), nullptr);
  EXPECT_EQ(Toshiba_VF_Find_Block(nullptr, 0x100, file.list)->kind, VF_KIND_VF);
  EXPECT_EQ(Toshiba_VF_Find_Block(nullptr, 0x30, file.list)->kind, VF_KIND_GAP);
  // The totals are checked before the failing lookups, because the capture keeps adding up within
  // the test.
  EXPECT_EQ(Captured_Total(), 0);
  EXPECT_EQ(Toshiba_VF_Find_Block(nullptr, 0, file.list), nullptr);
  EXPECT_EQ(Captured_Total(), 0);
  EXPECT_EQ(Toshiba_VF_Find_Block(nullptr, 0x104, file.list), nullptr);
  EXPECT_TRUE(Captured_Said(MSG_TRACE_1, MSG_WARNING_STYLED "Unable to locate block [00000104]"));
  EXPECT_EQ(Toshiba_VF_Find_Block(nullptr, 0x201, file.list), nullptr);
  EXPECT_TRUE(Captured_Said(MSG_TRACE_1, MSG_WARNING_STYLED "next > file_size [00000201]"));
}

TEST(ToshibaVFBlocks, TheTracesNameEveryBlockAndTheTypesFound)
{
  Listed_File file;
  TRACE_MODE = 5;
  // Started after Listed_File has run its own scan, so only the lines of the print call are
  // captured.
  Capture_Start();
  Toshiba_VF_Print_Blocks(nullptr, "  ", MSG_TRACE_1);
  EXPECT_EQ(Captured_Texts(MSG_TRACE_1),
            (std::vector<std::string>{"  [0000] VF [00000000] size:00000030",
                                      "  [0001] -- [00000030] size:000000D0",
                                      "  [0002] VF [00000100] size:00000030",
                                      "  [0003] -- [00000130] size:000000D0"}));
  Byte_Builder b(Big_Endian);
  Put_VF_Block(b, 0, 8, {}, {}, 1);
  Put_VF_Block(b, 0x40, 8, {}, {}, 1);
  b.resize(0x80);
  // This scan replaces the one held by Listed_File, so nothing after this point may rely on file's
  // blocks.
  const Scan scan = Scan_Of(b.vector(), 1);
  const std::vector<std::string> expected_tail = {
      "12:VF08 [00000000]", "12:--   [00000030]", "12:VF08 [00000040]",
      "12:--   [00000070]", "12:",
      "12:==================================================",
      "12:======  Step 1: Tag images =======================",
      "12:==================================================", "12:", "12:  2 VF08"};
  // The whole capture is compared, not just its end, so any message added to the scan at this
  // trace level breaks the test. The summary counts the two VF08 blocks and leaves the gaps out.
  EXPECT_EQ(scan.messages, expected_tail);
}

TEST(ToshibaVFBlocks, HostileTablesAndChainsEndCleanly)
{
  struct Hostile {
    const char* what;
    std::function<void(Byte_Builder&)> build;
    Blocks blocks;
  };
  const Hostile cases[] = {
      {"a chain whose next word is never 0 stops at the end of the file",
       [](Byte_Builder& b) {
         // Record 0 points to 0x30, and from there each 16 bytes get a next word that names the
         // following 16. No link is ever odd and none is 0, so only the file's end at 0x1000 can
         // stop the walk.
         Put_VF_Block(b, 0, 1, {}, {}, 1, [](int, uint32_t) { return 0x30u; });
         b.resize(0x1000);
         for (size_t p = 0x30; p + 16 <= 0x1000; p += 16)
           b.u32(p + 12, static_cast<uint32_t>(p + 16));
       },
       {"VF@0+1000"}},
      {"a chain record cut by the end of the file",
       [](Byte_Builder& b) {
         Put_VF_Block(b, 0, 1, {}, {}, 3);
         // The third record would span 0x40 to 0x50. The cut leaves half of it, and the block is
         // expected to end with the file at 0x48.
         b.resize(0x48);
       },
       {"VF@0+48"}},
      {"an allocation chain that loops stops after n steps",
       [](Byte_Builder& b) {
         Put_VF_Block(b, 0, 1, {}, {}, 1);
         Put_AA_Table(b, 0x30, 6, 1, 2, {3, 4}, [](uint16_t i) { return 0x100u * i; });
         // The 16-bit word at +2 of a record is the index of the next one. With n = 6 the walk
         // takes six steps, 3 4 3 4 3 4, so each sub-block is listed three times: duplicates are
         // kept, not merged.
         b.u16(0x50 + 16 * 4 + 2, 3);  // 4 goes back to 3
       },
       {"VF@0+30", "AA@30+80", "BB@300+100", "BB@300+100", "BB@300+100", "BB@400+100",
        "BB@400+100", "BB@400+100"}},
      {"an allocation chain naming index n stops there",
       [](Byte_Builder& b) {
         Put_VF_Block(b, 0, 1, {}, {}, 1);
         Put_AA_Table(b, 0x30, 6, 2, 1, {3, 4}, [](uint16_t i) { return 0x100u * i; });
         b.u16(0x50 + 16 * 4 + 2, 6);
         // The file goes on for two records beyond the table, so index 6 lies inside the file but
         // outside the table. Only a check against n stops the walk there; a check against the
         // file size would not.
         b.resize(0x50 + 16 * 8);
       },
       {"VF@0+30", "AA@30+80", "--@B0+20", "BB@300+100", "BB@400+100"}},
      {"n = 0x0FFFFFFF is no table",
       [](Byte_Builder& b) {
         Put_VF_Block(b, 0, 1, {}, {}, 1);
         Put_AA_Table(b, 0x30, 6, 2, 1, {3, 4}, [](uint16_t i) { return 0x100u * i; });
         // The free count is set along with n so that used + free + 3 still equals n and the sum
         // does not give the table away. Its length would be 16 * 0x0FFFFFFF + 32, which wraps to
         // 0x10 in 32 bits and would look as if it fitted the file.
         b.u32(0x50 + 12, 0x0FFFFFFF).u32(0x50 + 32 + 12, 0x0FFFFFFF - 5);
       },
       {"VF@0+30", "--@30+80"}},
      {"counts that wrap 32 bits are no table",
       [](Byte_Builder& b) {
         Put_VF_Block(b, 0, 1, {}, {}, 1);
         // 0 + 0xFFFFFFFF + 3 is 2 in 32-bit arithmetic, equal to n, so the sum rule has to be
         // computed without wrapping to refuse this table.
         Put_AA_Table(b, 0x30, 2, 0, 0xFFFFFFFF, {}, [](uint16_t) { return 0u; });
         b.resize(0x100);
       },
       {"VF@0+30", "--@30+D0"}},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    Byte_Builder b(Big_Endian);
    c.build(b);
    EXPECT_EQ(Scan_Of(b.vector(), 1).blocks, c.blocks);
  }
}

TEST(ToshibaVFBlocks, ManySubBlocksInFallingOffsetsComeOutSorted)
{
  // Indices are 16 bits wide: the used chain runs down 3 .. 65535 and loops back to 3, so that
  // the walk names n sub-blocks, each lower than the one before within a lap.
  const uint32_t n = 100003;
  Byte_Builder b(Big_Endian);
  Put_VF_Block(b, 0, 1, {}, {}, 1);
  Put_AA_Table(b, 0x30, n, n - 3, 0, {}, [](uint16_t) { return 0u; });
  const size_t records = 0x50;
  const uint32_t last = 65535;
  // Record 1 heads the used chain, and its word at +2 is the first index.
  b.u16(records + 16 + 2, 3);
  for (uint32_t i = 3; i <= last; ++i) {
    const size_t r = records + 16 * size_t{i};
    // Next index at +2, offset at +4, size at +12. The offset falls by 16 for each index, and the
    // last record closes the loop back to 3.
    b.u16(r + 2, static_cast<uint16_t>(i < last ? i + 1 : 3))
        .u32(r + 4, 0x10000000u - 16 * i)
        .u32(r + 12, 16);
  }
  const Scan scan = Scan_Of(b.vector(), 1);
  // One VF block, one AA block and n sub-blocks. There is no gap at the end, since the table is
  // the last thing in the file.
  ASSERT_EQ(scan.blocks.size(), size_t{2} + n);
  EXPECT_EQ(scan.blocks[0], "VF@0+30");
  EXPECT_EQ(scan.blocks[1], "AA@30+186A50");
  uint32_t previous = 0;
  for (size_t k = 2; k < scan.blocks.size(); ++k) {
    unsigned offset = 0;
    ASSERT_EQ(sscanf(scan.blocks[k].c_str(), "BB@%X+10", &offset), 1) << scan.blocks[k];
    // Not a strict comparison: the second lap names sub-blocks already listed, so equal offsets
    // stand next to each other.
    EXPECT_GE(offset, previous);
    previous = offset;
  }
  // The lowest index has the highest offset, so index 3 must come last.
  EXPECT_EQ(previous, 0x10000000u - 16 * 3);
}

TEST(ToshibaVFBlocks, EveryCutOfAFileEndsCleanly)
{
  for (Byte_Order order : {Big_Endian, Little_Endian}) {
    Byte_Builder b(order);
    size_t end = Put_VF_Block(b, 0, 1, {{5, 0}, {10, 2}}, {}, 3);
    end = Put_AA_Table(b, end, 10, 3, 4, {3, 5, 4}, [](uint16_t i) { return 0x100u * i; });
    end = Put_VF_Block(b, end + 8, 2, {}, {}, 2);
    b.resize(end + 0x40);
    // Starts at 0, where the vector is empty and its data pointer may be null, and includes the
    // full size. The point is that each scan returns without reading past its exact-size copy; the
    // check on '@' only touches the results.
    for (size_t n = 0; n <= b.size(); ++n) {
      std::vector<unsigned char> cut(b.data(), b.data() + n);
      const Scan scan = Scan_Of(cut, static_cast<Byte_Order_Mode>(order));
      for (const std::string& block : scan.blocks)
        EXPECT_NE(block.find('@'), std::string::npos);
    }
  }
}

// ---- the patient database ---------------------------------------------------------------------

// A record for the VF file name, the database read into it from an exact-size block.
struct Db_Read {
  Brin_Image* ima;
  int found;
  std::vector<std::string> messages;
  // The read happens in the constructor, so trace and dump levels have to be set before a Db_Read
  // is declared. The input bytes are gone when it returns, while the checks read ima afterwards,
  // so no field may point into them.
  Db_Read(const std::string& name, const std::vector<unsigned char>& bytes, Byte_Order order)
  {
    ima = Brin_Image_New(nullptr, "ima");
    ima->name = strdup(name.c_str());
    // The reader takes the byte order from the image record, not from the database.
    ima->g2.pix_swap = static_cast<uint8_t>(order);
    std::vector<unsigned char> copy(bytes);
    Conv_Input in;
    Conv_Input_Open_Memory(&in, copy.data(), static_cast<uint32_t>(copy.size()), 0);
    Capture_Start();
    found = Toshiba_VF_Read_db_A(nullptr, &in, ima);
    messages = Captured_Lines();
    Conv_Input_Close(&in);
  }
  ~Db_Read() { Brin_Image_Free_Header(nullptr, ima); }
  // A field that was not set reads as "-", so that a failed check prints a mismatch instead of
  // building a string from null.
  std::string text(const char* field) const { return field != nullptr ? field : "-"; }
  std::string patient() const
  {
    const char* name = Brin_Name_To_Str(&ima->g3.patient_name);
    return name != nullptr ? name : "-";
  }
};

// Gives the text the library's own name parser and printer make of a string, so a test can expect
// a name without fixing its printed form. The text is copied before the name is freed.
std::string Parsed_Name(const char* text)
{
  Brin_Name name = {};
  Make_Brin_Name_From_Str(&name, text, 0);
  std::string shown = Brin_Name_To_Str(&name);
  Brin_Name_Free(&name);
  return shown;
}

const std::string Not_Found =
    "2:\t" MSG_WARNING_STYLED "We where unable to find \"Run1234.101\" in the database";

// build takes the byte order because each case runs once as VF and once as FV; check looks at the
// finished record after found has been compared.
struct Db_Case {
  const char* what;
  std::string name;
  std::function<std::vector<unsigned char>(Byte_Order)> build;
  int found;
  std::function<void(const Db_Read&)> check;
};

TEST(FlexartDatabase, EdgesOfTheEntrySearch)
{
  // Not_Found begins with "2:", so warnings have to come out at level 2.
  Msg_Level_Warning = 2;
  const Db_Case cases[] = {
      {"Run1234.101 finds 1234.101, its study ID keeping the dot", "Run1234.101",
       [](Byte_Order o) { return Database(o, {{{"1234.101", {{0x01, "P-77"}}}}}); }, 1,
       [](const Db_Read& r) {
         EXPECT_EQ(r.text(r.ima->g1.study_ID), "1234.101");
         EXPECT_EQ(r.text(r.ima->g3.patient_ID), "P-77");
       }},
      {"an entry 1234 matches the start of the key", "Run1234.101",
       [](Byte_Order o) { return Database(o, {{{"1234", {{0x01, "P-78"}}}}}); }, 1,
       [](const Db_Read& r) { EXPECT_EQ(r.text(r.ima->g1.study_ID), "1234"); }},
      {"R1234.101 reads nothing", "R1234.101",
       [](Byte_Order o) { return Database(o, {{{"1234.101", {}}}}); }, 0,
       [](const Db_Read& r) {
         // A name that does not start with "Run" is turned down before any search, so not even the
         // warning for an entry not found may appear.
         EXPECT_TRUE(r.messages.empty());
         EXPECT_EQ(r.ima->g1.study_ID, nullptr);
       }},
      {"a first record without the marker holds no entry; a later one is found", "Run1234.101",
       [](Byte_Order o) {
         // The false leaves the marker out of the first record. Both records hold an entry of the
         // same name, so the patient ID tells which of them was read.
         return Database(o, {{{"1234.101", {{0x01, "FIRST"}}}}, {{"1234.101", {{0x01, "SECOND"}}}}},
                         false);
       },
       1, [](const Db_Read& r) { EXPECT_EQ(r.text(r.ima->g3.patient_ID), "SECOND"); }},
      {"DOE and JOHN, then code 7 to the series comment", "Run1234.101",
       [](Byte_Order o) {
         return Database(o, {{{"1234.101", {{0x02, "DOE"}, {0x03, "JOHN"}, {0x07, "KNEE"}}}}});
       },
       1,
       [](const Db_Read& r) {
         EXPECT_STREQ(r.ima->g3.patient_name.family, "DOE");
         EXPECT_STREQ(r.ima->g3.patient_name.given, "JOHN");
         EXPECT_EQ(r.text(r.ima->g1.series_comment), "KNEE");
       }},
      {"code 3 then code 7: the name of code 7 replaces it", "Run1234.101",
       [](Byte_Order o) {
         // The explicit length of 10 keeps the zero byte and the x behind it in the item. The
         // expected name is "ANNA LEE", so text after the zero must be dropped. No code 2 comes
         // before code 7 here, unlike the case above, where code 7 became a comment.
         return Database(o, {{{"1234.101", {{0x03, "JOHN SMITH"}, {0x07, std::string("ANNA LEE\0x", 10)}}}}});
       },
       1,
       [](const Db_Read& r) {
         EXPECT_EQ(r.patient(), Parsed_Name("ANNA LEE"));
         EXPECT_EQ(r.ima->g1.series_comment, nullptr);
       }},
      {"code 0x12 of 8 bytes is shown only", "Run1234.101",
       [](Byte_Order o) { return Database(o, {{{"1234.101", {{0x12, "ABCDEFGH"}}}}}); }, 1,
       [](const Db_Read& r) { EXPECT_EQ(r.ima->g1.study_comment, nullptr); }},
      {"code 0x12 of 20 bytes is the study comment", "Run1234.101",
       [](Byte_Order o) { return Database(o, {{{"1234.101", {{0x12, "contrast given  1234"}}}}}); },
       1, [](const Db_Read& r) { EXPECT_EQ(r.text(r.ima->g1.study_comment), "contrast given  1234"); }},
      {"dates and times of the entry", "Run1234.101",
       [](Byte_Order o) {
         return Database(o, {{{"1234.101",
                               {{0x04, "03/15/1960"}, {0x0C, "11/02/1999"}, {0x0D, "10:20:30"}}}}});
       },
       1,
       [](const Db_Read& r) {
         EXPECT_EQ(r.text(r.ima->g3.patient_birth_date.date_str), "03/15/1960");
         EXPECT_EQ(r.text(r.ima->g3.patient_birth_date.date_template), "mm/dd/yyyy");
         EXPECT_EQ(r.text(r.ima->g1.study_date.date_str), "11/02/1999");
         EXPECT_EQ(r.text(r.ima->g1.study_time.time_str), "10:20:30");
       }},
      {"an item of 200 bytes ends the record; the search goes on with the next", "Run1234.101",
       [](Byte_Order o) {
         // 200 bytes would fit into a 512-byte record, so it is the item's own length that ends
         // it. The entry "LOST" behind it in the same record must not be reached.
         return Database(o, {{{"99", {{0x06, std::string(200, 'x')}}}, {"1234.101", {{0x01, "LOST"}}}},
                             {{"1234.101", {{0x01, "NEXT"}}}}});
       },
       1, [](const Db_Read& r) { EXPECT_EQ(r.text(r.ima->g3.patient_ID), "NEXT"); }},
      {"an entry 12 ahead of 1234.101 is passed over", "Run1234.101",
       [](Byte_Order o) {
         // "12" is a start of the key just as "1234" is in the case above, so being a prefix is
         // not enough for a match.
         return Database(o, {{{"12", {{0x01, "OTHER"}}}, {"1234.101", {{0x01, "MINE"}}}}});
       },
       1,
       [](const Db_Read& r) {
         EXPECT_EQ(r.text(r.ima->g3.patient_ID), "MINE");
         EXPECT_EQ(r.text(r.ima->g1.study_ID), "1234.101");
       }},
      {"a database of 1546 bytes is not searched", "Run1234.101",
       [](Byte_Order o) {
         std::vector<unsigned char> bytes = Database(o, {{{"1234.101", {}}}});
         // The entry itself lies well within the first 1546 bytes, so it is the size of the
         // database alone that stops the search.
         bytes.resize(1546);
         return bytes;
       },
       0, [](const Db_Read& r) { EXPECT_EQ(r.messages, std::vector<std::string>{Not_Found}); }},
      {"no entry matches", "Run1234.101",
       [](Byte_Order o) { return Database(o, {{{"5678.101", {{0x01, "OTHER"}}}}}); }, 0,
       [](const Db_Read& r) {
         EXPECT_EQ(r.messages, std::vector<std::string>{Not_Found});
         // The items of an entry that does not match must leave nothing in the image record.
         EXPECT_EQ(r.ima->g3.patient_ID, nullptr);
       }},
      {"a name with a letter ends the record", "Run1234.101",
       [](Byte_Order o) {
         // Digits and dots are accepted in a name, a letter is not. The rest of that record is
         // given up, including a matching entry, and the search resumes at the next record.
         return Database(o, {{{"12A4", {}}, {"1234.101", {{0x01, "LOST"}}}},
                             {{"1234.101", {{0x01, "NEXT"}}}}});
       },
       1, [](const Db_Read& r) { EXPECT_EQ(r.text(r.ima->g3.patient_ID), "NEXT"); }},
  };
  for (Byte_Order order : {Big_Endian, Little_Endian}) {
    for (const Db_Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (order == Big_Endian ? " (VF)" : " (FV)"));
      Db_Read read(c.name, c.build(order), order);
      EXPECT_EQ(read.found, c.found);
      c.check(read);
    }
  }
}

TEST(FlexartDatabase, TheFoundEntryIsDumpedAndTraced)
{
  Header_Dump_Level = 4;
  TRACE_MODE = 5;
  Db_Read read("Run1234.101",
               Database(Big_Endian, {{{"1234.101", {{0x01, "P-77"}, {0x12, "ABCDEFGH"}}}}}),
               Big_Endian);
  EXPECT_EQ(read.found, 1);
  // The offset 0x424 is 36 bytes past 0x400, and pos 0x600 is 512 past it, where a record that
  // starts there ends. The trace shows the name with an underscore although the study ID keeps its
  // dot. The item of code 17 is not in the list above: Database adds it to the entry.
  const std::vector<std::string> expected = {
      "13:In Toshiba_VF_Read_db_A()",
      "13:pos:0x000600, offset:0x000424, size:8, block: 1234.101",
      "12:Found: 1234_101 at pos [00000600]",
      "12:" STYLE_BLUE "code:01, (size:4 )  50 2D 37 37",
      "4:    01 patient ID:    P-77",
      "12:" STYLE_BLUE "code:12, (size:8 )  41 42 43 44 45 46 47 48",
      "4:    12 ?:   41424344  45464748",
      "12:" STYLE_BLUE "code:17, (size:4 )  00 00 00 01",
      "4:    17 ?:   00000001"};
  EXPECT_EQ(read.messages, expected);
}

TEST(FlexartDatabase, ItemsAndNamesNeverReadPastTheirRecord)
{
  // A name that fills the whole last record, and an item whose data pass the record's end.
  Byte_Builder b(Big_Endian);
  b.resize(Db_Start);
  // With the marker in place the record counts as one that holds entries, so the name behind it is
  // really parsed.
  b.text(Db_Start + 16, "RELEASE_NUM_REC1.00");
  // 476 digits up to the last byte of the record, with no terminator. Digits are valid in a name,
  // so nothing but the record's end can stop the reader.
  b.fill(Db_Start + 36, 512 - 36, '1');
  Db_Read name_read("Run1234.101", b.vector(), Big_Endian);
  EXPECT_EQ(name_read.found, 0);

  std::vector<unsigned char> bytes = Database(Big_Endian, {{{"1234.101", {{0x01, "P-77"}}}}});
  // The entry's name starts 36 bytes into the record and is 8 bytes long; its first item follows
  // with a 4-byte head and then the data.
  const size_t item = Db_Start + 36 + 8;
  bytes.resize(item + 4 + 2);  // the item says 4 bytes; 2 are there
  Db_Read item_read("Run1234.101", bytes, Big_Endian);
  EXPECT_EQ(item_read.found, 1);  // the entry was found before its items ran out
  // Two of the four bytes are there, but a part of a value must not be stored.
  EXPECT_EQ(item_read.ima->g3.patient_ID, nullptr);

  // Every cut of a database ends cleanly.
  const std::vector<unsigned char> whole =
      Database(Little_Endian, {{{"12", {{0x01, "X"}}}, {"1234.101", {{0x02, "DOE"}, {0x03, "J"}}}},
                               {{"1234", {{0x12, std::string(20, 'c')}}}}});
  // Lengths are sampled in steps of 7, which moves the cut through names, item heads and data
  // alike. Whether the entry is found depends on the cut, so only a clean return is asked for.
  for (size_t n = 0; n <= whole.size(); n += 7) {
    std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    Db_Read read("Run1234.101", cut, Little_Endian);
    EXPECT_GE(read.found, 0);
  }
}

}  // namespace
