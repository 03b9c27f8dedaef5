// Siemens NUMARIS 1 files (format 50): the fixture of tools/make_siemens_fixtures.py read as a
// file and as a memory block, its pixels and dump, the edges as one table of changes to the
// fixture (VAX reals written with the builder's own encoder, big-endian), and the cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_read.h"
#include "local_Siemens_Raw_B.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_siemens_support.h"
#include "utility_message.h"

namespace {

using namespace siemens_test;
using Numaris1Test = ::testing::Test;

// Where the fixture puts its parts: directory entry i at 20 + 4 i, records of 512 bytes.
constexpr size_t Entry_1(int i) { return 20 + 4 * static_cast<size_t>(i); }
// The directory holds record numbers and the reader multiplies them by 512. These three are
// therefore records 1, 2 and 5 of the fixture, and a case that moves a section writes another
// record number in its entry.
constexpr size_t Info = 512;
constexpr size_t Measurement_1 = 1024;
constexpr size_t Screen = 2560;

// The reader names the section in its message, so the edge table can list section names alone and
// leave the wording to this one place.
std::string Out_Of_Bounds(const std::string& section)
{
  return "2:" MSG_ERROR_HEAD "Part of the header (=" + section + ") is out of bounds!";
}

TEST_F(Numaris1Test, TheFixtureGivesItsFieldsAndPixelsBothWays)
{
  const std::vector<unsigned char> bytes = Fixtures.Bytes("numaris1_mr.ima");
  // Detection never names this format.
  EXPECT_NE(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(bytes.size()), bytes.data()),
            FORMAT_SIEMENS_NUMARIS_1);
  // Tracing and the dump level come before the reading, as the lines that Dumped looks for further
  // down are written during it.
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  Reader_Outcome read = Read_Both_Ways(bytes, FORMAT_SIEMENS_NUMARIS_1, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(modality, BRIN_MODALITY('M', 'R')), FIELD_IS(x, 64), FIELD_IS(y, 64),
      FIELD_IS(file_offset, 4096u),  // entry 3: record 8 of 512 bytes
      FIELD_IS(g4.manufacturer, "SIEMENS"), FIELD_IS(g4.model, "MAGNETOM"),
      FIELD_IS(g2.window_width, 400), FIELD_IS(g2.window_center, 200), FIELD_IS(g2.pix_size, 12),
      FIELD_IS(g2.pix_high_bit, 11), FIELD_IS(g2.pix_min_image, 3),
      FIELD_IS(g2.pix_max_image, 4000), FIELD_IS(g3.patient_orientation, 0x20),  // feet first
      FIELD_IS(g3.patient_rotation, 4),  // the scanner's right lateral
      FIELD_IS(g4.mr.nb_phase_steps, 1), FIELD_IS(g4.mr.nb_averages, 2.0f),
      FIELD_IS(g4.mr.receiving_coil, "HEAD"), FIELD_IS(g4.mr.imaging_nucleus, "1H"),
      FIELD_IS(g4.mr.echo_num, 2), FIELD_IS(g4.mr.TE, 30.0f),  // the distance of echo 2, at 784
      FIELD_IS(g1.image_num, 5u), FIELD_IS(scan_type, SCAN_AXIAL), FIELD_IS(g4.scan_time, 90.0f),
      FIELD_IS(g4.mr.TR, 0.5f), FIELD_IS(g4.mr.TI, 0.25f), FIELD_IS(g4.mr.field_strength, 1.5f),
      FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(g1.inc.z, 6.0f), FIELD_IS(g1.org.z, 12.75f),
      FIELD_IS(g3.patient_weight, 12.0f), FIELD_IS(g3.hospital_name, "UNIVERSITY CLINIC"),
      FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.patient_ID, "N1-0042"),
      FIELD_IS(g1.image_date.year, 1990), FIELD_IS(g1.image_date.month, 3),
      FIELD_IS(g1.image_time.minute, 20),
      // Top letter U, right letter R.
      FIELD_IS(g1.orient_col, 5), FIELD_IS(g1.orient_row, 1),
  });
  EXPECT_EQ(ima->flags & FLAG_AXIS_TRUST_1, FLAG_AXIS_TRUST_1);
  // The pixels are fetched through the record, which the call may change, hence the cast. The
  // check after it depends on the data this leaves in the record.
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, const_cast<Brin_Image*>(ima)), 1);
  // Counts the pixels that differ from the fixture's gradient, so a wrong start or byte order
  // shows as a number above 0.
  EXPECT_EQ(Gradient_Mismatches(ima->data, 64, 64), 0);
  EXPECT_TRUE(Dumped("\x02\xF1------ SIEMENS NUMARIS-1 Raw ------"));
  // The literals are split after \x01 since the digits that follow would otherwise be taken into
  // the hexadecimal escape.
  EXPECT_TRUE(Dumped("\x02 sz_record:          \x01" "512"));
  EXPECT_TRUE(Dumped("\x02 offset_image_text:  \x01" "2560"));
  EXPECT_TRUE(Dumped("\x02 Entry[3]:           \x01" "0008 x 0044"));
  EXPECT_TRUE(Dumped("\x02\xF1---- NUMARIS-1 data info ----"));
  EXPECT_TRUE(Dumped("\x02 Number of CRT text (lines/col): \x01" "24 x 40"));
  EXPECT_TRUE(Dumped("\x02 image matrix:                   \x01x=64 y=64"));
  EXPECT_TRUE(Dumped("\x02 pix: min mean max:              \x01" "3 1000 4000"));
  EXPECT_TRUE(Dumped("\x02 id of measurement:                7"));
  EXPECT_TRUE(Dumped("\x02 sequence availability:            \x01" "12345678"));
  EXPECT_TRUE(Dumped("\x02 slice dist.                       \x01  2: 30.000000"));
  EXPECT_TRUE(Dumped("\x02+----------------\xF1 NUMARIS-1 \xF0---------------+"));
  EXPECT_TRUE(Dumped("\x02| SNR 100%                                 |"));
  EXPECT_TRUE(Dumped("\x02+------------------------------------------+"));
}

// A case changes the fixture through a builder. Either function may be null: without a change the
// fixture is read as it is, and without a check the messages alone are compared.
struct Edge_Case {
  const char* name;
  std::function<void(Byte_Builder&)> change;
  // An empty list is a claim too: the file must then be read without a message.
  std::vector<std::string> out_of_bounds;  // the sections reported, in decoding order
  std::function<void(const Brin_Image*)> check;
};

TEST_F(Numaris1Test, EdgesAsOneTable)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("numaris1_mr.ima");
  const Edge_Case cases[] = {
      {"a top letter H is none of this format's: no column code, no flag",
       [](Byte_Builder& b) { b.text(Screen + 99, "H"); }, {},
       [](const Brin_Image* ima) {
         // The column code is lost but the row code stays. The flag needs both letters, so one
         // unknown letter is enough to clear it.
         EXPECT_EQ(ima->g1.orient_col, 0);
         EXPECT_EQ(ima->g1.orient_row, 1);
         EXPECT_EQ(ima->flags & FLAG_AXIS_TRUST_1, 0u);
       }},
      {"R and U give codes 1 and 5 and flag 0x1", nullptr, {},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g1.orient_row, 1);
         EXPECT_EQ(ima->g1.orient_col, 5);
         EXPECT_EQ(ima->flags & FLAG_AXIS_TRUST_1, FLAG_AXIS_TRUST_1);
       }},
      {"orientation 3 is axial", [](Byte_Builder& b) { b.i16(Measurement_1 + 228, 3); }, {},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, SCAN_AXIAL); }},
      {"orientation 0 leaves the scan type", [](Byte_Builder& b) { b.i16(Measurement_1 + 228, 0); },
       {}, [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, 0); }},
      {"echo 2 takes TE from 784", [](Byte_Builder& b) { b.vax_f(Measurement_1 + 784, 42.0); },
       {}, [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.mr.TE, 42.0f); }},
      {"echo 9 leaves TE", [](Byte_Builder& b) { b.i16(Measurement_1 + 222, 9); }, {},
       [](const Brin_Image* ima) {
         // The echo number is kept as the file has it even when no echo time belongs to it. TE is
         // then left at 0 and not read from a place past the table of echo times.
         EXPECT_EQ(ima->g4.mr.echo_num, 9);
         EXPECT_EQ(ima->g4.mr.TE, 0.0f);
       }},
      {"echo -1 leaves TE", [](Byte_Builder& b) { b.i16(Measurement_1 + 222, -1); }, {},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g4.mr.TE, 0.0f); }},
      {"1.5 minutes are 90 seconds", [](Byte_Builder& b) { b.vax_f(Measurement_1 + 472, 1.5); },
       {}, [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.scan_time, 90.0f); }},
      {"thickness 5 and gap 1 give a spacing of 6",
       [](Byte_Builder& b) { b.vax_f(Measurement_1 + 772, 5.0).vax_f(Measurement_1 + 776, 1.0); },
       {}, [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g1.inc.z, 6.0f); }},
      {"bit depth 4094 gives 12 bits, high bit 11",
       [](Byte_Builder& b) { b.i16(Info + 152, 4094); }, {},
       [](const Brin_Image* ima) {
         // The stored number is the largest pixel value, not a count of bits: 4094 and 4095 both
         // need 12 bits, as 2 to the 12th is 4096. The high bit is one less than the count because
         // bits are numbered from 0.
         EXPECT_EQ(ima->g2.pix_size, 12);
         EXPECT_EQ(ima->g2.pix_high_bit, 11);
       }},
      {"bit depth 4095 gives 12 bits, high bit 11",
       [](Byte_Builder& b) { b.i16(Info + 152, 4095); }, {},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g2.pix_size, 12);
         EXPECT_EQ(ima->g2.pix_high_bit, 11);
       }},
      {"a bit depth of -2 gives no bits: the post-processing takes 16, high bit 15",
       [](Byte_Builder& b) { b.i16(Info + 152, -2); }, {},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g2.pix_size, 16);
         EXPECT_EQ(ima->g2.pix_high_bit, 15);
       }},
      {"a table position beyond 16 bits gives the largest weight",
       [](Byte_Builder& b) { b.vax_f(Measurement_1 + 1020, -1e30); }, {},
       [](const Brin_Image* ima) {
         // The same VAX real at 1020 feeds both fields: the fixture's 12.75 gives weight 12 and
         // origin 12.75. The weight passes through a 16-bit integer and so stops at -32768 for
         // -1e30, while the origin keeps the real.
         EXPECT_FLOAT_EQ(ima->g3.patient_weight, -32768.0f);
         EXPECT_FLOAT_EQ(ima->g1.org.z, -1e30f);
       }},
      {"sz_entry -4 puts entries 1 to 3 before the table: skipped",
       [](Byte_Builder& b) { b.i16(2, -4); }, {"Measurement", "Image Text"},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->x, 64);               // the data information at entry 0 still reads
         EXPECT_EQ(ima->file_offset, 4096u);  // the pixels stay after the block
         EXPECT_EQ(ima->g4.mr.TR, 0.0f);
         EXPECT_EQ(ima->g3.patient_ID, nullptr);
       }},
      {"a section word of 30000 is out of bounds",
       [](Byte_Builder& b) { b.i16(Entry_1(1), 30000); }, {"Measurement"},
       [](const Brin_Image* ima) {
         // Record 30000 would start far beyond the 4096-byte header block. Just this section is
         // skipped: its fields keep their zeros and the image text after it is still decoded. A
         // start inside the block is not enough either, as record 7 at 3584 leaves the measurement
         // 512 bytes.
         EXPECT_EQ(ima->g4.mr.TR, 0.0f);
         EXPECT_STREQ(ima->g3.patient_ID, "N1-0042");
       }},
      {"a negative section word is out of bounds",
       [](Byte_Builder& b) { b.i16(Entry_1(2), -1); }, {"Image Text"},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.patient_ID, nullptr); }},
      {"a section that runs past the block is out of bounds",
       [](Byte_Builder& b) { b.i16(Entry_1(1), 7); }, {"Measurement"}, nullptr},
      {"entries past the block are no part (sz_entry 3000)",
       [](Byte_Builder& b) { b.i16(2, 3000); }, {"Measurement", "Image Text"},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->file_offset, 4096u); }},
      {"the pixels start where entry 3 says", [](Byte_Builder& b) { b.i16(Entry_1(3), 9); },
       {}, [](const Brin_Image* ima) { EXPECT_EQ(ima->file_offset, 4608u); }},
  };
  for (const Edge_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The change works on a copy with the builder set to big-endian, so the fixture read once
    // above serves for the whole table.
    Reader_Outcome read =
        Read_Both_Ways(Changed(fixture, c.change, Big_Endian), FORMAT_SIEMENS_NUMARIS_1);
    std::vector<std::string> expected;
    for (const std::string& section : c.out_of_bounds)
      expected.push_back(Out_Of_Bounds(section));
    // A section out of bounds costs its fields but not the file, so the cases with messages are
    // accepted as well.
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(read.messages, expected);
    if (c.check != nullptr)
      c.check(read.first);
  }
}

// A text of the dump runs to its NUL or to the block's end, never past it.
TEST_F(Numaris1Test, DumpTextsStopAtTheBlockEnd)
{
  Byte_Builder b = Builder_Of(Fixtures.Bytes("numaris1_mr.ima"));
  // The order has to be set before the entry is written; it decides how the two bytes of the 6 are
  // laid down.
  b.order(Big_Endian);
  b.i16(Entry_1(1), 6);  // the measurement at 3072: its coil at 3252, nucleus at 4024
  // Fills the 72 bytes from 4024 to the block's end at 4096 with no NUL among them. The pixels
  // start right after, so a text that ran on would show as more than 72 letters in the dump.
  b.fill(3072 + 952, 4096 - 3072 - 952, 'N');
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_SIEMENS_NUMARIS_1);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(Dumped("\x02 nucleus string:                   \x01" + std::string(72, 'N')));
  EXPECT_STREQ(read.first->g4.mr.imaging_nucleus, "NNNNNNNN");  // its field's 8 characters
}

TEST_F(Numaris1Test, CutsBeforeTheBlockEndAreRefusedWithTheEndOfFileText)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("numaris1_mr.ima");
  // The sweep gives the lengths that were accepted. The header is one block of 4096 bytes, so a
  // file that has this block whole is taken even when its pixels are cut.
  for (size_t accepted : Truncation_Sweep(fixture, FORMAT_SIEMENS_NUMARIS_1))
    EXPECT_GE(accepted, NUMARIS_1_Block_Size);  // the pixels are then short, not the header
  // One length far too short and one that lacks a single byte. Both give the same message with the
  // length found against 4096, so the block is asked for as a whole and no part of it is decoded
  // first.
  for (size_t cut : {size_t{100}, size_t{4095}}) {
    SCOPED_TRACE(cut);
    Reader_Outcome read = Read_Both_Ways(
        std::vector<unsigned char>(fixture.begin(), fixture.begin() + static_cast<long>(cut)),
        FORMAT_SIEMENS_NUMARIS_1);
    EXPECT_FALSE(read.accepted);
    EXPECT_EQ(read.messages, std::vector<std::string>{"2:End of File while reading: (" +
                                                      std::to_string(cut) +
                                                      " /vs/ 4096) (<input>)"});
  }
}

}  // namespace
