// GE Sytec CT files (format 15): a header laid out from the format's table with the builder
// (big-endian), found by detection and read as a file and as a memory block with its pixels, its
// dump, the edges as one table of changes, and its cuts. The fuzz seed seed_ge_sytec.img is this
// test's Sytec_File() written out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_read.h"
#include "local_Ge_Sytec.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_native_support.h"
#include "utility_message.h"

namespace {

using native_test::Dumped;
using native_test::Dumped_Holding;
using native_test::Expect_Found_And_Read;
using native_test::Expected_Read;
using GeSytecTest = ::testing::Test;

// Later times in the fixture are offsets from this one: the series is 60 s on (19:34:20) and the
// image 120 s on (19:35:20). The checks for minutes 34 and 35 therefore show that the three times
// come from three separate header fields.
constexpr uint32_t Study_Time = 794000000;  // 28 Feb 1995  19:33:20 UTC

// A 16 x 16 axial image, its samples (7 x + 3 y) big-endian after the header.
Byte_Builder Sytec_File()
{
  // The byte order is fixed at construction, so the multi-byte numbers put below, and the pixels
  // after them, come out big-endian.
  Byte_Builder b(Big_Endian);
  b.text(7, "Sytec SRi");
  // Blanks on both sides of the name, inside a field of 32 bytes, make the reader trim at the
  // front as well as at the end: the record is expected to hold just "CITY HOSPITAL".
  b.text(126, "  CITY HOSPITAL  ", 32, Pad_Blank);
  b.text(204, "SY-0042", 12, Pad_Blank);
  b.text(217, "DOE^JOHN", 24, Pad_Blank);
  b.u32(328, Study_Time);
  b.text(402, "HEAD ROUTINE", 23);  // the modality text follows at 425
  b.text(425, "CT  ");
  b.u16(1124, 1);
  b.u32(1172, Study_Time + 60);
  b.text(1176, "AXIAL SERIES", 40, Pad_Blank);
  b.text(1240, "BRAIN", 40, Pad_Blank);
  b.f32(1280, 10.0f).f32(1288, 50.0f);
  b.i16(2192, 123).i16(2194, 4).i16(2196, 17);
  b.u32(2204, Study_Time + 120);
  b.f32(2208, 2.0f).f32(2212, 5.0f);
  b.u16(2216, 16).u16(2218, 16);
  // The pixel size agrees with the diameter: 250 mm over 16 pixels is 15.625 mm. Change the matrix
  // size or the diameter and these values have to follow.
  b.f32(2220, 250.0f).f32(2228, 250.0f).f32(2232, 250.0f).f32(2236, 15.625f).f32(2240, 15.625f);
  b.u16(2310, 1);
  b.f32(2316, 100.0f).f32(2320, 1.0f).f32(2324, 2.0f).f32(2328, 3.0f);
  // Corners P1, P2, P3: rows along +x, columns along +y.
  b.f32(2344, 125.0f).f32(2348, -125.0f).f32(2352, 0.0f);
  // P2 is the corner the two directions share. P1 - P2 is (250, 0, 0), the row direction, and P3 -
  // P2 is (0, 250, 0), the column direction.
  b.f32(2356, -125.0f).f32(2360, -125.0f).f32(2364, 0.0f);
  b.f32(2368, -125.0f).f32(2372, 125.0f).f32(2376, 0.0f);
  b.i32(2408, 120).i32(2412, 200).f32(2416, -12.0f);
  // The value at 3256 is the bits per pixel; the edge table overwrites it with 12 to get a
  // different layout.
  b.u32(3256, 16).i32(3264, 400).i32(3268, 40);
  native_test::Put_Gradient(b, GE_Sytec_Header_Size, 16, 16);
  return b;
}

TEST_F(GeSytecTest, TheFileIsFoundAndGivesItsFieldsAndPixelsBothWays)
{
  // The dump lines are matched with their control bytes and padding. The patient name keeps the 16
  // blanks that fill its 24-byte field, while the record's family name is the trimmed "DOE".
  const Expected_Read Sytec = {
      FORMAT_GE_SYTEC, BRIN_MODALITY('C', 'T'), 16, 16, GE_Sytec_Header_Size, "GE", "Sytec",
      {
          "\x02\xF1------ ------ Header Sytec------ ------",
          "Date of study:   \x02 28 Feb 1995  19:33:20",
          "Patient Name:    \x02 DOE^JOHN                ",
          "San type:         \x02 Axial",
          "Image x pix size: \x02 15.6250 mm",
          "Slice center Z:  \x02  3.00 mm",
          "\x02\xF1------ ------ ------ ------ ------",
      },
  };
  // Field checks that go beyond what Expected_Read covers. With 16 bits per pixel the high bit is
  // 15, and the samples are signed with an offset of -1024.
  const auto fields = [](const Brin_Image* ima) {
    Expect_Fields(ima, {
        FIELD_IS(g3.hospital_name, "CITY HOSPITAL"), FIELD_IS(g3.patient_ID, "SY-0042"),
        FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g1.study_comment, "HEAD ROUTINE"),
        FIELD_IS(g1.series_comment, "AXIAL SERIES"), FIELD_IS(g4.anatomical_reference, "BRAIN"),
        FIELD_IS(g1.study_date.year, 1995), FIELD_IS(g1.series_time.minute, 34),
        FIELD_IS(g1.image_time.minute, 35), FIELD_IS(g1.study_num, 123u),
        FIELD_IS(g1.series_num, 4u), FIELD_IS(g1.image_num, 17u), FIELD_IS(scan_type, SCAN_AXIAL),
        FIELD_IS(g4.table_position, 100.0f), FIELD_IS(g4.scan_time, 2.0f),
        FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(g4.recon_diameter, 250.0f),
        FIELD_IS(g1.inc.x, 15.625f), FIELD_IS(g4.kvp, 120.0f), FIELD_IS(g4.tube_current, 200.0f),
        FIELD_IS(g4.gantry_tilt, -12.0f), FIELD_IS(g2.pix_store, 16), FIELD_IS(g2.pix_high_bit, 15),
        FIELD_IS(g2.pix_sign, 1), FIELD_IS(g2.pix_offset, -1024.0f), FIELD_IS(g2.pix_fill, -1500),
        FIELD_IS(g3.patient_orientation, 0x10), FIELD_IS(g3.patient_rotation, 1),
    });
    EXPECT_EQ(ima->flags & 0x3u, 0x3u);
    EXPECT_FALSE(Dumped_Holding("Orientation:"));  // axial images print no scout line
  };
  Expect_Found_And_Read(Sytec_File().vector(), Sytec, native_test::Gradient_Mismatches, fields);
}

// One row of the edge table. change edits a fresh copy of the fixture and check looks at the
// result. A null before sends the bytes through the whole reader both ways; a non-null one, even
// an empty function, makes the test call the header decoder directly on a record it prepared
// itself.
struct Edge_Case {
  const char* name;
  std::function<void(Byte_Builder&)> change;
  std::function<void(Brin_Image*)> before;  // on the record the dispatcher made
  std::function<void(const Brin_Image*)> check;
};

TEST_F(GeSytecTest, EdgesAsOneTable)
{
  const Edge_Case cases[] = {
      {"12 bits per pixel: store 12, size 12, high bit 11",
       [](Byte_Builder& b) { b.u32(3256, 12); }, nullptr,
       [](const Brin_Image* ima) {
         // The high bit follows from the count, 12 - 1 = 11, and the store stays at 12 here
         // instead of being rounded up to 16.
         EXPECT_EQ(ima->g2.pix_store, 12);
         EXPECT_EQ(ima->g2.pix_size, 12);
         EXPECT_EQ(ima->g2.pix_high_bit, 11);
       }},
      {"a hospital of 32 blanks is none", [](Byte_Builder& b) { b.fill(126, 32, ' '); }, nullptr,
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.hospital_name, nullptr); }},
      {"a study time of 0 is 1 January 1970 with an empty dump date",
       [](Byte_Builder& b) { b.u32(328, 0); }, nullptr,
       [](const Brin_Image* ima) {
         // Zero is decoded as an ordinary time, the start of the Unix epoch, so the date is filled
         // in and the time is marked as set. The dump alone shows nothing after its label.
         Expect_Fields(ima, {
             FIELD_IS(g1.study_date.year, 1970), FIELD_IS(g1.study_date.month, 1),
             FIELD_IS(g1.study_date.day, 1), FIELD_IS(g1.study_time.state, 1),
             FIELD_IS(g1.study_time.hour, 0),
         });
         EXPECT_TRUE(Dumped("Date of study:   \x02 "));
       }},
      {"scan type 2 leaves the type and prints no line", [](Byte_Builder& b) { b.u16(1124, 2); },
       [](Brin_Image* ima) { ima->scan_type = SCAN_CORONAL; },
       [](const Brin_Image* ima) {
         // The record started with SCAN_CORONAL, a value this header does not ask for. Finding it
         // again proves that the decoder did not write the field, which a default value could not
         // show.
         EXPECT_EQ(ima->scan_type, SCAN_CORONAL);
         EXPECT_FALSE(Dumped_Holding("San type:"));
       }},
      {"scan type 3 with orientation 2: a scout, lateral",
       [](Byte_Builder& b) { b.u16(1124, 3).u16(2310, 2); }, nullptr,
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->scan_type, SCAN_SCOUT);
         EXPECT_TRUE(Dumped("San type:        \x02  Scout"));
         EXPECT_TRUE(Dumped("Orientation:      \x02 lateral"));
       }},
      {"P1 = P2 gives a zero row direction",
       [](Byte_Builder& b) { b.f32(2344, -125.0f).f32(2348, -125.0f).f32(2352, 0.0f); },
       [](Brin_Image*) {},  // decoded alone: the orientation step would turn the directions
       [](const Brin_Image* ima) {
         // Equal corners give a difference of length zero. The exact comparisons with 0 also fail
         // on NaN, so they catch a normalisation that divides by that length.
         EXPECT_EQ(ima->g1.dir_h.x, 0.0f);
         EXPECT_EQ(ima->g1.dir_h.y, 0.0f);
         EXPECT_EQ(ima->g1.dir_h.z, 0.0f);
         // The column direction uses P3 - P2, which this case leaves alone, so it still comes out
         // as +y with y negated.
         EXPECT_FLOAT_EQ(ima->g1.dir_v.y, -1.0f);
       }},
  };
  for (const Edge_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is rebuilt for every row, so that one row's change cannot leak into the next.
    Byte_Builder b = Sytec_File();
    c.change(b);
    // The dump is switched on before reading because several checks look for its lines, or for
    // their absence.
    TRACE_MODE = 1;
    Header_Dump_Level = MSG_TRACE;
    if (c.before == nullptr) {
      Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_GE_SYTEC);
      ASSERT_TRUE(read.accepted);
      c.check(read.first);
      continue;
    }
    // The test owns this record and frees it at the end of the pass. The checks in the table use
    // EXPECT and not ASSERT, so a failed one still reaches the free.
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    c.before(ima);
    Capture_Start();
    EXPECT_EQ(GE_Sytec_Read_Header_2(nullptr, ima, b.data(), GE_Sytec_Header_Size), 1);
    c.check(ima);
    Brin_Image_Free_Header(nullptr, ima);
  }
}

// The directions of the fixture's corners: rows +x and columns +y, each with y negated.
TEST_F(GeSytecTest, TheCornersGiveTheDirectionsAndAPatientIDSetBeforeStays)
{
  const Byte_Builder b = Sytec_File();
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  // The header carries its own ID, "SY-0042", so finding "KEPT" afterwards shows that an ID
  // already in the record wins over the one in the file.
  ima->g3.patient_ID = strdup("KEPT");
  Capture_Start();
  ASSERT_EQ(GE_Sytec_Read_Header_2(nullptr, ima, b.data(), GE_Sytec_Header_Size), 1);
  EXPECT_STREQ(ima->g3.patient_ID, "KEPT");
  EXPECT_FLOAT_EQ(ima->g1.dir_h.x, 1.0f);
  EXPECT_EQ(ima->g1.dir_h.y, 0.0f);
  EXPECT_FLOAT_EQ(ima->g1.dir_v.y, -1.0f);
  EXPECT_EQ(ima->g1.dir_v.w, 0.0f);
  Brin_Image_Free_Header(nullptr, ima);
}

TEST_F(GeSytecTest, CutsAreRefusedWithTheEndOfFileText)
{
  const std::vector<unsigned char> bytes = Sytec_File().vector();
  // The sweep gives back the lengths at which a shortened file was still accepted. None may be
  // below the header size, since a partial header must be refused.
  for (size_t accepted : Truncation_Sweep(bytes, FORMAT_GE_SYTEC))
    EXPECT_GE(accepted, GE_Sytec_Header_Size);  // the pixels are then short, not the header
  // 100 bytes stop early in the header and 5819 stop one byte before its end, which pins the limit
  // at exactly 5820.
  for (size_t cut : {size_t{100}, size_t{5819}}) {
    SCOPED_TRACE(cut);
    Reader_Outcome read = Read_Both_Ways(
        std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(cut)),
        FORMAT_GE_SYTEC);
    EXPECT_FALSE(read.accepted);
    // The whole message list is compared, so a second message, or a different one from either way
    // of reading, fails the test too.
    EXPECT_EQ(read.messages, std::vector<std::string>{"2:End of File while reading: (" +
                                                      std::to_string(cut) +
                                                      " /vs/ 5820) (<input>)"});
  }
}

}  // namespace
