// Siemens Somatom Plus 4 files (format 53): the fixture of tools/make_siemens_fixtures.py found
// by detection and read as a file and as a memory block, its pixels and dump, the orientation
// letters and file names as one table of changes, and the cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_read.h"
#include "local_Siemens_Raw_E.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_siemens_support.h"
#include "utility_message.h"

namespace {

using namespace siemens_test;
using SomatomPlus4Test = ::testing::Test;

TEST_F(SomatomPlus4Test, TheFixtureIsFoundAndGivesItsFieldsAndPixelsBothWays)
{
  // A matrix of 64 x 64 with the pixels at 8192, the length of this header. The listed dump lines
  // must match byte for byte, padding blanks included. The date and the z position have their
  // literals split because their digits would otherwise join the "\x01" escape.
  const Expected_Read Plus_4 = {
      FORMAT_SIEMENS_SOMATOM_PLUS_4, BRIN_MODALITY('C', 'T'), 64, 64, 8192u,
      "SIEMENS", "SOMATOM PLUS 4",
      {
          "\x02\xF1------ SIEMENS SOMATOM PLUS 4 raw ------",
          "\x02 Hosital:          \x01GENERAL HOSPITAL  ",
          "\x02 Date (YYYYMMDD):  \x01" "19970812",
          "\x02 Orientation:      \x01P R A L H F",
          "\x02 z pos:            \x01" "100.000000",
      },
  };
  const auto fields = [](const Brin_Image* ima) {
    Expect_Fields(ima, {
        FIELD_IS(g3.hospital_name, "GENERAL HOSPITAL"), FIELD_IS(g1.study_comment, "HEAD ROUTINE"),
        FIELD_IS(g1.series_comment, "SPIRAL"), FIELD_IS(g4.anatomical_location, "SKULL"),
        FIELD_IS(g3.patient_name.family, "ROE"), FIELD_IS(g3.patient_ID, "P4-0001"),
        FIELD_IS(g1.study_ID, nullptr),  // "fixture" holds no digit
        FIELD_IS(g1.image_date.year, 1997), FIELD_IS(g1.image_date.day, 12),
        FIELD_IS(g1.image_time.hour, 14),
    });
    EXPECT_EQ(ima->g1.image_time.seconds, 15.0f);
    // The axes come from the first two orientation letters: the first gives the column code and
    // the second the row code.
    Expect_Fields(ima, {
        FIELD_IS(g1.series_num, 4u), FIELD_IS(g1.image_num, 17u), FIELD_IS(g1.thick.z, 5.0f),
        FIELD_IS(g4.gantry_tilt, -12.0f), FIELD_IS(g4.table_position, 100.0f),
        FIELD_IS(g1.dim.x, 300.0f),
        // P and R: column code 3, row code 2, an axial image whose axes the file gives.
        FIELD_IS(g1.orient_col, 3), FIELD_IS(g1.orient_row, 2), FIELD_IS(scan_type, SCAN_AXIAL),
    });
    EXPECT_EQ(ima->flags & FLAG_AXIS_TRUST_1, FLAG_AXIS_TRUST_1);
    // A stored 1024 is 0 in real units.
    EXPECT_FLOAT_EQ(1024.0f * ima->g2.pix_scale + ima->g2.pix_offset, 0.0f);
    // Twelve bits with the high bit 11 hold 0 to 4095, the range of the gradient's mod 4096.
    EXPECT_EQ(ima->g2.pix_size, 12);
    EXPECT_EQ(ima->g2.pix_high_bit, 11);
    EXPECT_EQ(ima->g2.pix_swap, 1);
  };
  // The gradient is compared as native 16-bit values, so the samples must already be in the byte
  // order of the host.
  Expect_Found_And_Read(Fixtures.Bytes("somatom_plus_4.ima"), Plus_4, Gradient_Mismatches, fields);
}

struct Edge_Case {
  const char* name;
  // Applied to a fresh copy of the fixture, so the cases do not build on one another.
  std::function<void(Byte_Builder&)> change;
  std::function<void(const Brin_Image*)> check;
};

// Writes the two letters that decide the geometry, four bytes each, with the column in front of
// the row. Swapping the arguments would turn the image's axes.
void Orientation(Byte_Builder& b, const char* column, const char* row)
{
  b.text(5152, column, 4).text(5156, row, 4);
}

TEST_F(SomatomPlus4Test, EdgesAsOneTable)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("somatom_plus_4.ima");
  const Edge_Case cases[] = {
      {"P and R: codes 3 and 2, flag 0x1, axial",
       [](Byte_Builder& b) { Orientation(b, "P", "R"); },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g1.orient_col, 3);
         EXPECT_EQ(ima->g1.orient_row, 2);
         EXPECT_EQ(ima->flags & FLAG_AXIS_TRUST_1, FLAG_AXIS_TRUST_1);
         EXPECT_EQ(ima->scan_type, SCAN_AXIAL);
       }},
      {"H and R: scout, coronal", [](Byte_Builder& b) { Orientation(b, "H", "R"); },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g1.orient_col, 5);
         EXPECT_EQ(ima->g1.orient_row, 2);
         // H as the column makes the image a scout, and the row letter picks the plane: R gives
         // 0x14, coronal, and A in the next case gives 0x12, sagittal. The two values share the
         // bit 0x10.
         EXPECT_EQ(ima->scan_type, 0x14);
       }},
      {"H and A: scout, sagittal", [](Byte_Builder& b) { Orientation(b, "H", "A"); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, 0x12); }},
      {"Q sets no code: axial, flag clear",
       [](Byte_Builder& b) { Orientation(b, "Q", "R"); },
       [](const Brin_Image* ima) {
         // An unknown letter leaves its own code at 0 and does not stop the other: R still gives
         // 2. One code is not enough for the trust flag, and the scan type falls back to axial.
         EXPECT_EQ(ima->g1.orient_col, 0);
         EXPECT_EQ(ima->g1.orient_row, 2);
         EXPECT_EQ(ima->scan_type, SCAN_AXIAL);
         EXPECT_EQ(ima->flags & FLAG_AXIS_TRUST_1, 0u);
       }},
      {"texts run to the header's end, never past it",
       [](Byte_Builder& b) {
         b.fill(5424, 8192 - 5424, 'K');   // the anatomical text has no NUL
       },
       [](const Brin_Image* ima) {
         // 8192 - 5424 = 2768 characters. In a whole file the pixels follow directly, so a copy
         // that looked for a NUL would run on into them; the text has to be ended at the header's
         // length.
         EXPECT_EQ(std::string(ima->g4.anatomical_location), std::string(8192 - 5424, 'K'));
       }},
      {"doubles of 1e300 are infinite floats",
       [](Byte_Builder& b) { b.f64(1800, 1e300, Big_Endian).f64(4184, -1e300, Big_Endian); },
       [](const Brin_Image* ima) {
         // 1e300 is far above the largest float, about 3.4e38. Such a value does not make the
         // reader refuse the file. The byte order is named in the writes because Changed uses
         // little-endian unless told otherwise.
         EXPECT_TRUE(std::isinf(ima->g1.thick.z));
         EXPECT_TRUE(std::isinf(ima->g4.table_position));
       }},
  };
  for (const Edge_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader_Outcome read = Read_Both_Ways(Changed(fixture, c.change), FORMAT_SIEMENS_SOMATOM_PLUS_4);
    // ASSERT ends the test here, so the check below does not use the record of a refused read.
    ASSERT_TRUE(read.accepted);
    EXPECT_TRUE(read.messages.empty());
    c.check(read.first);
  }
}

// The study number of a file's name: every digit before the first '-'. Only a file has a name.
TEST_F(SomatomPlus4Test, TheFileNameGivesTheStudyNumber)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("somatom_plus_4.ima");
  // Letters are passed over, not taken as an end: "ab1c2-9" gathers 1 and 2 and stops at the '-',
  // which gives "12". A name without digits gives no number, and 85 digits are cut to 79.
  const Study_Name cases[] = {{"12-34_5", "12"},
                              {"ab1c2-9", "12"},
                              {"abc", nullptr},
                              {std::string(85, '4') + "-2",
                               "4444444444444444444444444444444444444444"
                               "444444444444444444444444444444444444444"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory per case, in which the fixture is stored under the name being tested.
    Temp_Dir dir;
    Reader_Outcome read = Read_As_File(dir, fixture, FORMAT_SIEMENS_SOMATOM_PLUS_4, c.name);
    ASSERT_TRUE(read.accepted);
    Expect_Fields(read.first, {FIELD_IS(g1.study_ID, c.study)});
  }
}

// Any 8192 bytes decode; a memory block has its pixels 8192 bytes in.
TEST_F(SomatomPlus4Test, AnyHeaderDecodesAndMemoryInputHasItsPixelsAfterIt)
{
  Byte_Builder b;
  // Only the two matrix sizes are written, 16 by 16, and the block grows to 8192 + 512 = 8704
  // bytes to hold the samples. The orientation letters are not set, hence the axial default
  // expected below.
  b.u32(5340, 16, Big_Endian).u32(5344, 16, Big_Endian).resize(8192 + 2 * 16 * 16);
  Reader_Outcome read = Read_As_Memory(b.vector(), FORMAT_SIEMENS_SOMATOM_PLUS_4, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->file_offset, 8192u);
  EXPECT_EQ(read.first->scan_type, SCAN_AXIAL);
  EXPECT_EQ(read.first->g1.study_ID, nullptr);
}

TEST_F(SomatomPlus4Test, CutsAreRefusedWithTheEndOfFileText)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("somatom_plus_4.ima");
  // Unlike the Vision reader, this one accepts a file that ends within the pixels, so the sweep
  // can demand no more than a complete header.
  for (size_t accepted : Truncation_Sweep(fixture, FORMAT_SIEMENS_SOMATOM_PLUS_4))
    EXPECT_GE(accepted, Somatom_Plus_4_Header_Size);  // the pixels are then short
  // 8191 is one byte short of the header, the longest cut that must fail; 100 ends far inside it.
  for (size_t cut : {size_t{100}, size_t{8191}}) {
    SCOPED_TRACE(cut);
    Reader_Outcome read = Read_Both_Ways(
        std::vector<unsigned char>(fixture.begin(), fixture.begin() + static_cast<long>(cut)),
        FORMAT_SIEMENS_SOMATOM_PLUS_4);
    EXPECT_FALSE(read.accepted);
    EXPECT_EQ(read.messages, std::vector<std::string>{"2:End of File while reading: (" +
                                                      std::to_string(cut) +
                                                      " /vs/ 8192) (<input>)"});
  }
}

}  // namespace
