// Siemens Vision and Somatom AR files (formats 57 and 54): the fixtures of
// tools/make_siemens_fixtures.py found by detection and read as a file and as a memory block,
// their pixels and dump, the edges as one table of changes to the MR fixture, and the cuts.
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
#include "local_Siemens_Raw_A.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_siemens_support.h"
#include "utility_message.h"

namespace {

using namespace siemens_test;
using VisionTest = ::testing::Test;

// The big-endian samples (37 x + 11 y) mod 4096 that the script wrote, as the record holds them.
TEST_F(VisionTest, TheMRFixtureIsFoundAndGivesItsFieldsAndPixelsBothWays)
{
  // The pixels start at 6144, after the header, and take 2 x 64 x 64 = 8192 bytes, so the whole
  // file has 14336. Some literals are split after "\x02" because a letter such as the E of "Echo"
  // is a hexadecimal digit and would join the escape.
  const Expected_Read Vision_MR = {
      FORMAT_SIEMENS_VISION, BRIN_MODALITY('M', 'R'), 64, 64, 6144u, "SIEMENS", "MAGNETOM VISION",
      {
          "\x02\xF1------ SIEMENS VISION Raw ------",
          "\x02" "Image Date:             \x01 21/05/1996",
          "\x02" "Image Time:             \x01 09h15:30",
          "\x02" "Patient Age:            \x01 045 Y",
          "\x02" "Image Orient. vert.:    \x01 0.00000    / -1.00000   / 0.00000    ",
          "\x02" "Imagin Freq:            \x01 63.60000   Mhz",
          "\x02" "Echo Number:            \x01 2",
          "\x02\xF1---- VISION  text ----",
          "\x02 1607  \x01 \"kV 130\"",
          "\x02\xF1------ ------ ------ ------ ------",
      },
  };
  const auto fields = [](const Brin_Image* ima) {
    // The study date falls on the 20th and the image date on the 21st, so taking one for the other
    // would show.
    Expect_Fields(ima, {
        FIELD_IS(g3.hospital_name, "CITY HOSPITAL"), FIELD_IS(g3.patient_name.family, "DOE"),
        FIELD_IS(g3.patient_ID, "VIS-001"), FIELD_IS(g3.comments[0], "t2_tse_tra"),
        FIELD_IS(g1.study_ID, nullptr),  // "fixture" starts with no digit
        FIELD_IS(g3.patient_sex, 'F'), FIELD_IS(g3.age_years, 45), FIELD_IS(g3.age_months, 0),
        FIELD_IS(g3.patient_birth_date.year, 1951), FIELD_IS(g3.patient_birth_date.day, 3),
        FIELD_IS(g1.study_date.day, 20), FIELD_IS(g1.image_date.day, 21),
        FIELD_IS(g1.acquisition_time.minute, 12),
    });
    EXPECT_EQ(ima->g1.image_time.seconds, 30.0f);
    Expect_Fields(ima, {
        FIELD_IS(g1.image_num, 12u), FIELD_IS(g1.series_num, 3u), FIELD_IS(g4.mr.TR, 2500.0f),
        FIELD_IS(g4.mr.TE, 90.0f), FIELD_IS(g4.mr.frequency, 63.6f),
        FIELD_IS(g4.mr.field_strength, 1.5f), FIELD_IS(g4.mr.receiving_coil, "HEAD COIL"),
        FIELD_IS(g4.mr.imaging_nucleus, "1H"), FIELD_IS(g4.mr.echo_num, 2),
    });
    EXPECT_EQ(ima->g4.tube_current, 0.0f);  // the annotations give tube values to CT only
    // The spacing is the field of view over the columns, 250 / 64 = 3.90625. The table of changes
    // below starts from these same numbers.
    Expect_Fields(ima, {
        FIELD_IS(g1.thick.z, 4.0f), FIELD_IS(g1.inc.x, 250.0f / 64), FIELD_IS(g2.pix_size, 12),
        FIELD_IS(g2.pix_high_bit, 11), FIELD_IS(g2.pix_swap, 1),
        // y and z negated
        FIELD_IS(g1.axis_syst, 2),
    });
    // The mask 0x37 limits the comparison to the trust bits for axes and byte order and the bits
    // that centre the origin.
    EXPECT_EQ(ima->flags & 0x37u, FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2 | FLAG_BYTE_ORDER_TRUSTED |
                                      SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT);
  };
  Expect_Found_And_Read(Fixtures.Bytes("vision_mr.ima"), Vision_MR, Gradient_Mismatches, fields);
}

TEST_F(VisionTest, TheSomatomARFixtureIsCTWithoutTheMRLines)
{
  const Expected_Read Somatom_AR = {
      FORMAT_SIEMENS_SOMATOM_AR, BRIN_MODALITY('C', 'T'), 64, 64, 6144u,
      "SIEMENS", "SOMATOM AR", {}};
  const auto fields = [](const Brin_Image* ima) {
    // For CT the tube values and the tilt are taken from the annotation texts: "GT -12" stands in
    // the dump for the tilt of -12. The MR fixture has such a text too, "kV 130", but leaves the
    // tube current at 0.
    EXPECT_FLOAT_EQ(ima->g4.tube_current, 150.0f);
    EXPECT_FLOAT_EQ(ima->g4.kvp, 130.0f);
    EXPECT_FLOAT_EQ(ima->g4.gantry_tilt, -12.0f);
    // The layout is shared with MR, so the MR fields must be left at their defaults here, and
    // their lines must be absent from the dump.
    EXPECT_EQ(ima->g4.mr.TR, 0.0f);
    EXPECT_EQ(ima->g4.mr.receiving_coil, nullptr);
    EXPECT_STREQ(ima->g3.comments[0], "t2_tse_tra");  // the sequence name of every modality
    EXPECT_FALSE(Dumped_Holding("TR:"));
    EXPECT_FALSE(Dumped_Holding("Sequence Name:"));
    EXPECT_TRUE(Dumped("\x02 160e  \x01 \"GT -12\""));
  };
  Expect_Found_And_Read(Fixtures.Bytes("somatom_ar.ima"), Somatom_AR, Gradient_Mismatches, fields);
}

// One change to the MR fixture per case, read both ways under a name.
struct Edge_Case {
  const char* name;
  // Runs with the builder set to big-endian, so its numbers need no byte order of their own;
  // nullptr reads the fixture as it is.
  std::function<void(Byte_Builder&)> change;
  // The exact messages expected. An empty list also means that the file must be accepted.
  std::vector<std::string> messages;
  // Looks at the record after a successful read; the cases that expect a refusal leave it nullptr.
  std::function<void(const Brin_Image*)> check;
};

// Only x is 0: the cases that use this text change the column values at 3744 or 5000, while the
// rows still give 250 / 3.90625 = 64.
const std::string No_Resolution = "2:" MSG_ERROR_HEAD "Invalid image resolution (x:\x01" "0"
                                  "\x02,y:\x01" "64\x02,z:\x01" "1\x02,t:\x01" "1\x02)";

TEST_F(VisionTest, EdgesAsOneTable)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("vision_mr.ima");
  // Columns are the field of view over the pixel size, cut to a whole number, and results that are
  // not positive or exceed 65535 count as none: 250 / 0.001 = 250000 is refused for the
  // resolution. 65535 / 1 is still taken, so the last case gets as far as the length check. There
  // 2 x 65535 x 65535 + 6144 does not fit in 32 bits and would wrap to a negative number; the size
  // reported is held at 2147483647 instead.
  const Edge_Case cases[] = {
      {"field of view 250 and pixel size 0.9765625 give 256 columns", 
       [](Byte_Builder& b) {
         // 250 / 0.9765625 is exactly 256. The rows have their own pair of values at 3752 and
         // 5008, so both pairs change.
         b.f64(3744, 250.0).f64(3752, 250.0).f64(5000, 0.9765625).f64(5008, 0.9765625);
         // The file must grow with the matrix, since a length below header plus samples is
         // refused.
         b.resize(6144 + 2 * 256 * 256);
       },
       {},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->x, 256);
         EXPECT_EQ(ima->y, 256);
         EXPECT_EQ(ima->file_offset, 6144u);  // the file holds the header and the matrix
       }},
      {"249.9 with the pixel size 0.9765625 gives 255", 
       [](Byte_Builder& b) {
         // 249.9 / 0.9765625 is about 255.9 and is cut, not rounded, to 255. The rows stay at 64,
         // so the samples need 2 x 255 x 64 = 32640 bytes.
         b.f64(3744, 249.9).f64(5000, 0.9765625).resize(6144 + 2 * 255 * 64);
       },
       {},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->x, 255);
         EXPECT_EQ(ima->file_offset, 6144u);
       }},
      {"a pixel size of 0 gives no columns, refused for the resolution", 
       [](Byte_Builder& b) { b.f64(5000, 0.0); }, {No_Resolution}, nullptr},
      {"a negative pixel size gives no columns", 
       [](Byte_Builder& b) { b.f64(5000, -3.90625); }, {No_Resolution}, nullptr},
      {"doubles of 1e300 are infinite floats", 
       [](Byte_Builder& b) { b.f64(1560, 1e300).f64(3768, -1e300); }, {},
       [](const Brin_Image* ima) {
         EXPECT_TRUE(std::isinf(ima->g4.mr.TR));
         // Looser than the check on TR: the origin may come out infinite or as a NaN, just not as
         // a finite number.
         EXPECT_FALSE(std::isfinite(ima->g1.org.x));
       }},
      {"a field of view of 1e300 gives no columns", 
       [](Byte_Builder& b) { b.f64(3744, 1e300); }, {No_Resolution}, nullptr},
      {"a quotient past 65535 gives no columns", 
       [](Byte_Builder& b) { b.f64(5000, 1e-3); }, {No_Resolution}, nullptr},
      {"echo character 2 gives echo 2", [](Byte_Builder& b) { b.text(5752, "2"); },
       {}, [](const Brin_Image* ima) { EXPECT_EQ(ima->g4.mr.echo_num, 2); }},
      {"age 045 with the unit Y sets the years alone", nullptr, {},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g3.age_years, 45);
         EXPECT_EQ(ima->g3.age_months, 0);
         EXPECT_EQ(ima->g3.age_days, 0);
       }},
      {"age 003 with the unit m sets the months", 
       [](Byte_Builder& b) { b.text(851, "003m"); }, {},
       [](const Brin_Image* ima) {
         // The age is three digits and a unit letter, and the unit decides which field takes the
         // number. The years are therefore 0, not the fixture's 45.
         EXPECT_EQ(ima->g3.age_years, 0);
         EXPECT_EQ(ima->g3.age_months, 3);
       }},
      {"an age with the unit W sets nothing", 
       [](Byte_Builder& b) { b.text(851, "045W"); }, {},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.age_years, 0); }},
      {"a file shorter than the header and the matrix is refused", 
       [](Byte_Builder& b) { b.resize(6144 + 2 * 64 * 64 - 1); },
       {"2:End of File while reading: (14335 /vs/ 14336) (<input>)"}, nullptr},
      {"a huge matrix in a small file is refused, not wrapped below the header", 
       [](Byte_Builder& b) { b.f64(3744, 65535.0).f64(3752, 65535.0).f64(5000, 1.0).f64(5008, 1.0); },
       {"2:End of File while reading: (14336 /vs/ 2147483647) (<input>)"}, nullptr},
  };
  for (const Edge_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an unchanged copy. Big_Endian sets the order for the numbers that the
    // change writes without naming one.
    Reader_Outcome read =
        Read_Both_Ways(Changed(fixture, c.change, Big_Endian), FORMAT_SIEMENS_VISION);
    EXPECT_EQ(read.messages, c.messages);
    EXPECT_EQ(read.accepted, c.messages.empty());
    // A refused read may have no record, so both the check and the record are tested before the
    // call.
    if (c.check != nullptr && read.first != nullptr)
      c.check(read.first);
  }
}

// The study number of a file's name: its leading digits before the first '-', none after another
// character. Only a file has a name.
TEST_F(VisionTest, TheFileNameGivesTheStudyNumber)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("vision_mr.ima");
  // Stricter than the Plus 4 rule, which passes over letters: "12A4-5" gives nothing because of
  // the A, although digits come first. The '-' is not required, as "987" shows, and 85 digits are
  // cut to 79.
  const Study_Name cases[] = {{"1234-5.ima", "1234"},
                              {"A1234-5", nullptr},
                              {"12A4-5", nullptr},
                              {"987", "987"},
                              {std::string(85, '7') + "-1.ima",
                               "7777777777777777777777777777777777777777"
                               "777777777777777777777777777777777777777"}};
  // The dump has to be switched on before the reads. Without it the test for a missing "Study
  // num:" line would pass for any name, and the test for a present one would fail.
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    Reader_Outcome read = Read_As_File(dir, fixture, FORMAT_SIEMENS_VISION, c.name);
    ASSERT_TRUE(read.accepted);
    // A name without a study number must leave the field NULL and drop its dump line altogether,
    // not print an empty one.
    if (c.study == nullptr) {
      EXPECT_EQ(read.first->g1.study_ID, nullptr);
      EXPECT_FALSE(Dumped_Holding("Study num:"));
    } else {
      EXPECT_STREQ(read.first->g1.study_ID, c.study);
      EXPECT_TRUE(Dumped(std::string("\x02" "Study num:              \x01 ") + c.study));
    }
  }
}

// A record without a name (memory input) has no study number; its pixels are still placed from
// the block's length.
TEST_F(VisionTest, MemoryInputPlacesThePixelsFromTheBlockLength)
{
  Byte_Builder b = Builder_Of(Fixtures.Bytes("vision_mr.ima"));
  // The block becomes 14336 + 100 = 14436 bytes. The samples are the last 8192 of them, which puts
  // their start at 14436 - 8192 = 6244.
  b.resize(b.size() + 100);  // 100 bytes more in front of the pixels
  Reader_Outcome read = Read_As_Memory(b.vector(), FORMAT_SIEMENS_VISION);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->file_offset, 6144u + 100);
  EXPECT_EQ(read.first->g1.study_ID, nullptr);
}

// A header handed over shorter than 6144 bytes is refused before anything is set.
TEST_F(VisionTest, AShortHeaderIsRefusedWithTheEndOfFileText)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("vision_mr.ima");
  Capture_Start();
  // One byte short of the header, copied so that the vector really ends there.
  std::vector<unsigned char> value(fixture.begin(), fixture.begin() + 6143);
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  // A direct call of the decoder, without detection or the reader, which is why the message below
  // ends in "from stream".
  EXPECT_EQ(Siemens_Vision_Read_Header_2(nullptr, ima, value.data(), 6143), 0);
  EXPECT_TRUE(Captured_Said(MSG_WARNING, "End of File while reading: (6143 /vs/ 6144) (from stream)"));
  // A model in the record would show that decoding had begun before the length was checked.
  EXPECT_EQ(ima->g4.model, nullptr);
  Brin_Image_Free_Header(nullptr, ima);
}

TEST_F(VisionTest, CutsAreRefusedWithTheEndOfFileText)
{
  for (const char* name : {"vision_mr.ima", "somatom_ar.ima"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> fixture = Fixtures.Bytes(name);
    // No cut is accepted at all, because the length is compared with header plus matrix before the
    // pixels are read. Both fixtures go through the Vision format here.
    EXPECT_TRUE(Truncation_Sweep(fixture, FORMAT_SIEMENS_VISION).empty());
    // 6143 and 6144 lie on the two sides of the header's end: the first misses a header byte, the
    // second has the whole header and no samples.
    for (size_t cut : {size_t{100}, size_t{6143}, size_t{6144}, size_t{10000}}) {
      SCOPED_TRACE(cut);
      Reader_Outcome read = Read_Both_Ways(
          std::vector<unsigned char>(fixture.begin(), fixture.begin() + static_cast<long>(cut)),
          FORMAT_SIEMENS_VISION);
      EXPECT_FALSE(read.accepted);
      // The size in the message tells which check failed: 6144 for the header alone, 14336 = 6144
      // + 2 x 64 x 64 once the matrix is known.
      const std::string expected = cut < 6144 ? " /vs/ 6144)" : " /vs/ 14336)";
      EXPECT_EQ(read.messages, std::vector<std::string>{"2:End of File while reading: (" +
                                                        std::to_string(cut) + expected +
                                                        " (<input>)"});
    }
  }
}

}  // namespace
