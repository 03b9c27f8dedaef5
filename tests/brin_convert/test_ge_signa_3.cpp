// GE Signa 3 files (format 10): header blocks laid out from the format's tables with the builder
// (big-endian, IBM reals by its own encoder), found by detection and read as a file and as a
// memory block with their pixels, the dump, the edges as one table of changes, and the cuts.
// The fuzz seed seed_ge_signa_3.sig is this test's Signa_3_File() written out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_read.h"
#include "local_Ge_Signa_3.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_native_support.h"
#include "utility_message.h"

namespace {

using native_test::Dumped;
using native_test::Expect_Found_And_Read;
using native_test::Expected_Read;
using GeSigna3Test = ::testing::Test;

// Block starts in the file, so a field at offset n of a block is put at Study + n, Series + n or
// Image + n. The cut at 3500 below confirms the first one: 3500 - 3072 leaves 428 of the block's
// 1024 bytes.
constexpr size_t Study = 3072;
constexpr size_t Series = 4096;
constexpr size_t Image = 5120;

// A 16 x 16 sagittal image, its samples (7 x + 3 y) big-endian after the blocks.
Byte_Builder Signa_3_File()
{
  Byte_Builder b(Big_Endian);
  // The header gets its full size before any field is put in, because the fields go to absolute
  // offsets and the pixels must start right behind it.
  b.resize(GE_Signa_3_Header_Size);
  b.text(Study, "STUDY HEADER  ");
  b.text(Study + 64, "01234").text(Study + 78, "05-NOV-92").text(Study + 94, "14:03:07");
  // The date and time stand here a second time as numbers, day 5, month 11, year 92, then 14, 3
  // and 7 for the time. The record is expected to hold the year as 1992.
  b.i16(Study + 88, 5).i16(Study + 90, 11).i16(Study + 92, 92);
  b.i16(Study + 102, 14).i16(Study + 104, 3).i16(Study + 106, 7);
  b.text(Study + 108, "DOE^JANE", 32, Pad_Blank);
  b.text(Study + 140, " S3-0001", 12, Pad_Blank);
  b.text(Study + 156, "45Y").text(Study + 160, "f");
  b.text(Study + 262, "BRAIN STUDY", 60, Pad_Blank);
  b.text(Study + 322, "FIRST REMARK", 120, Pad_Blank);
  b.text(Series + 62, "  7");
  b.text(Series + 104, "SAG T1", 60, Pad_Blank);
  b.text(Series + 164, "SECOND LINE", 58, Pad_Blank);
  // Coil type 1 at Series + 226 puts "body " before the name in the record. The name keeps its
  // sixteen places, so 5 + 16 gives the 21 characters expected below.
  b.i16(Series + 224, 0).i16(Series + 226, 1).text(Series + 228, "SPINE", 16);
  b.i16(Series + 244, 0).i16(Series + 276, 1).i16(Series + 294, 1).i16(Series + 296, 15000);
  b.i16(Series + 298, 3);
  b.ibm(Series + 302, 240.0).ibm(Series + 306, 1.5).ibm(Series + 310, -2.5).ibm(Series + 314, 20.0);
  b.i16(Series + 318, 1).i16(Series + 320, 1);
  b.text(Series + 322, "HEAD", 32, Pad_Blank);
  // Only the 16 matches the expected image size. 256 and 192 differ from it on purpose of the
  // check: a reader that took its size from them would fail the 16 x 16 comparison.
  b.i16(Series + 398, 256).i16(Series + 400, 192).u16(Series + 402, 16);
  b.text(Image + 88, " 12");
  b.ibm(Image + 146, -5.0).ibm(Image + 150, 33.0).ibm(Image + 154, 5.0).ibm(Image + 158, 2.5);
  // Times are stored in milliseconds for TR and TE and come out in seconds: 500.0 becomes 0.5 and
  // 20.0 becomes 0.02. The 120.0 of the scan time is kept as it is.
  b.ibm(Image + 164, 500.0).ibm(Image + 168, 120.0).ibm(Image + 172, 20.0).ibm(Image + 176, 0.0);
  b.u16(Image + 196, 2).u16(Image + 198, 1).i16(Image + 202, 2).u16(Image + 282, 0x0100);
  // The largest sample is 7 x 15 + 3 x 15 = 150, well within the 12 bits the record reports. The
  // sample at x 2, y 1 is 17, stored as the bytes 00 11.
  native_test::Put_Gradient(b, GE_Signa_3_Header_Size, 16, 16);
  return b;
}

TEST_F(GeSigna3Test, TheFileIsFoundAndGivesItsFieldsAndPixelsBothWays)
{
  // The dump shows the stored text where the record holds a converted value: "01234" against 1234,
  // "f" against 'F', 15000 against 1.5. Literals are split after \x02 before "Coil" and "Field",
  // as C and F are hexadecimal digits and would be drawn into the escape.
  const Expected_Read Signa_3 = {
      FORMAT_GE_SIGNA_3, BRIN_MODALITY('M', 'R'), 16, 16, GE_Signa_3_Header_Size, "GE", nullptr,
      {
          "\xF1\x02----- GE Signa_3 Study header -----\xF0\x01",
          "\x02Study number:\x01   01234",
          "\x02Patient sex:\x01    f",
          "\x02               \x01 SECOND LINE" + std::string(49, ' '),
          "\x02" "Coil name:\x01      SPINE           ",
          "\x02Plane type:\x01     sagittal",
          "\x02" "Field strength:\x01 15000",
          "\x02                S+I- =\x01 20.000000",
          "\x02Position:\x01       feet first",
          "\x02TR:\x01              500.000000",
          "------ ------ ------ ------ ------",
      },
  };
  const auto fields = [](const Brin_Image* ima) {
    Expect_Fields(ima, {
        FIELD_IS(g1.study_num, 1234u), FIELD_IS(g1.series_num, 7u), FIELD_IS(g1.image_num, 12u),
        // Day 5, month 11, year 92, 14:03:07.
        FIELD_IS(g1.image_date.year, 1992), FIELD_IS(g1.image_date.month, 11),
        FIELD_IS(g1.image_date.day, 5), FIELD_IS(g1.image_time.hour, 14),
        FIELD_IS(g1.image_time.minute, 3),
    });
    EXPECT_EQ(ima->g1.image_time.seconds, 7.0f);
    Expect_Fields(ima, {
        FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.patient_ID, "S3-0001"),
        FIELD_IS(g3.age_years, 45), FIELD_IS(g3.patient_sex, 'F'),
        FIELD_IS(g1.study_comment, "BRAIN STUDY"), FIELD_IS(g3.comments[0], "FIRST REMARK"),
        FIELD_IS(g1.series_comment, "SAG T1"), FIELD_IS(g3.comments[1], "SECOND LINE"),
        FIELD_IS(g4.mr.receiving_coil, "body SPINE           "),  // 21 characters
        FIELD_IS(g4.anatomical_reference, "HEAD"), FIELD_IS(scan_type, SCAN_SAGITTAL),
        FIELD_IS(g4.mr.field_strength, 1.5f),  // 15000 gauss
        FIELD_IS(g1.dim.x, 240.0f), FIELD_IS(g4.recon_diameter, 240.0f),
        FIELD_IS(g3.patient_rotation, 2),  // prone
        FIELD_IS(g3.patient_orientation, 0x20),  // feet first
        FIELD_IS(g4.table_position, 33.0f), FIELD_IS(g1.thick.z, 5.0f),
        // thickness 5.0 and spacing 2.5
        FIELD_IS(g1.inc.z, 7.5f),
        FIELD_IS(g4.mr.TR, 0.5f), FIELD_IS(g4.mr.TE, 0.02f), FIELD_IS(g4.scan_time, 120.0f),
        FIELD_IS(g4.mr.echo_train, 2), FIELD_IS(g4.mr.echo_num, 1),
        FIELD_IS(g4.mr.nb_averages, 2.0f),
        // 0x0100: only the low byte counts
        FIELD_IS(g2.compression, 0),
        FIELD_IS(g2.pix_size, 12), FIELD_IS(g2.pix_swap, 1),
    });
  };
  Expect_Found_And_Read(Signa_3_File().vector(), Signa_3, native_test::Gradient_Mismatches, fields);
}

// A case changes a newly built file and then looks at the record read from it. A null change tests
// the file as built.
struct Edge_Case {
  const char* name;
  std::function<void(Byte_Builder&)> change;
  std::function<void(const Brin_Image*)> check;
};

TEST_F(GeSigna3Test, EdgesAsOneTable)
{
  // Each case leaves the other fields at their built values, so its result can be worked out from
  // Signa_3_File(): 20.0 + -5.0 gives 15.0, and the low byte of 0x0102 gives 2.
  const Edge_Case cases[] = {
      {"coil 7 with an empty name stores sixteen blanks",
       [](Byte_Builder& b) { b.i16(Series + 226, 7).fill(Series + 228, 16, 0); },
       [](const Brin_Image* ima) {
         EXPECT_STREQ(ima->g4.mr.receiving_coil, "                ");
       }},
      {"plane type 4 keeps the axial type", [](Byte_Builder& b) { b.i16(Series + 276, 4); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, SCAN_AXIAL); }},
      {"centre S+I- 20.0 and location -5.0 give 15.0", nullptr,
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g1.org.z, 15.0f); }},
      {"a compression of 0x0102 gives the code 2",
       [](Byte_Builder& b) { b.u16(Image + 282, 0x0102); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g2.compression, 2); }},
      {"an orientation of 5 sets no rotation", [](Byte_Builder& b) { b.i16(Series + 318, 5); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.patient_rotation, 0); }},
  };
  for (const Edge_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Byte_Builder b = Signa_3_File();
    // Calling an empty std::function would throw std::bad_function_call, so the case without a
    // change has to be skipped here.
    if (c.change != nullptr)
      c.change(b);
    Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_GE_SIGNA_3);
    // A refused file ends the test here, since the check functions go straight to the record's
    // fields.
    ASSERT_TRUE(read.accepted);
    c.check(read.first);
  }
}

// Each block is read with its own size: a file of 14000 bytes ends inside the last one.
TEST_F(GeSigna3Test, CutsAreRefusedByTheBlockTheyEndIn)
{
  const std::vector<unsigned char> bytes = Signa_3_File().vector();
  for (size_t accepted : Truncation_Sweep(bytes, FORMAT_GE_SIGNA_3))
    EXPECT_GE(accepted, GE_Signa_3_Header_Size);  // the pixels are then short, not the header
  // The counts show which read failed. 14000 - 688 = 13312 is where the last block starts, 3500 -
  // 428 = 3072 is Study, and 100 bytes end inside the first read of 2048.
  const struct {
    size_t cut;
    const char* message;
  } cases[] = {{14000, "2:End of File while reading: (688 /vs/ 1024) (<input>)"},
               {100, "2:End of File while reading: (100 /vs/ 2048) (<input>)"},
               {3500, "2:End of File while reading: (428 /vs/ 1024) (<input>)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    Reader_Outcome read = Read_Both_Ways(
        std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(c.cut)),
        FORMAT_GE_SIGNA_3);
    EXPECT_FALSE(read.accepted);
    // The whole list is compared, so a further message from a later block would fail too: reading
    // must stop at the first short block.
    EXPECT_EQ(read.messages, std::vector<std::string>{c.message});
  }
}

}  // namespace
