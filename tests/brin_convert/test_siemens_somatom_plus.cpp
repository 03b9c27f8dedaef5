// Siemens Somatom Plus files (format 52): the fixture of tools/make_siemens_fixtures.py found by
// detection and read as a file and as a memory block, its pixels and dump, the matrix by file
// size, the geometry of the side labels as one table of decoded headers, and the cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_image_read.h"
#include "local_Siemens_Raw_C.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_siemens_support.h"
#include "utility_message.h"

namespace {

using namespace siemens_test;
using SomatomPlusTest = ::testing::Test;

TEST_F(SomatomPlusTest, TheFixtureIsFoundAndGivesItsFieldsAndPixelsBothWays)
{
  // The 4096 is where the pixels start, right after a header of that length. The empty last list
  // asks for no dump lines here, because the dump is checked inside the fields function below.
  const Expected_Read Somatom_Plus = {
      FORMAT_SIEMENS_SOMATOM_PLUS, BRIN_MODALITY('C', 'T'), 256, 256, 4096u,
      "SIEMENS", "SOMATOM PLUS", {}};
  // Handed to Expect_Found_And_Read together with the expected record. It reads the captured dump
  // as well as the record, so it has to run while the dump of that read is still held.
  const auto fields = [](const Brin_Image* ima) {
    // Several of these values are derived. The table position 100 times the z sign -1 gives -100,
    // the diameter 500 divided by the zoom 2 gives 250, and 250 over 256 columns gives a spacing
    // of 0.9765625.
    Expect_Fields(ima, {
        FIELD_IS(g3.hospital_name, "GENERAL HOSPITAL"), FIELD_IS(g3.patient_name.family, "ROE"),
        FIELD_IS(g3.patient_ID, "P-77"), FIELD_IS(g1.image_comment, "ROUTINE HEAD"),
        FIELD_IS(g1.study_comment, "BRAIN"), FIELD_IS(g1.study_date.year, 1995),
        FIELD_IS(g1.study_date.month, 3), FIELD_IS(g1.study_date.day, 14),
        FIELD_IS(g3.patient_birth_date.year, 1950), FIELD_IS(g1.image_time.minute, 21),
        FIELD_IS(g3.patient_sex, 'F'), FIELD_IS(g4.kvp, 120.0f), FIELD_IS(g4.exposure, 250.0f),
        FIELD_IS(g4.tube_current, 200.0f), FIELD_IS(g4.scan_time, 1.5f), FIELD_IS(g1.thick.z, 5.0f),
        FIELD_IS(g4.gantry_tilt, -12.0f),
        // not a Plus S: the number is the image's
        FIELD_IS(g1.image_num, 12u),
        FIELD_IS(g1.series_num, 0u),
        // RIGHT and ANTERIOR: an axial image, feet first (z sign -1), supine.
        FIELD_IS(scan_type, SCAN_AXIAL), FIELD_IS(g1.orient_row, 2), FIELD_IS(g1.orient_col, 4),
        FIELD_IS(g3.patient_orientation, 0x20), FIELD_IS(g3.patient_rotation, 1),
        FIELD_IS(g4.table_position, -100.0f), FIELD_IS(g4.recon_diameter, 250.0f),
        FIELD_IS(g1.inc.x, 250.0f / 256), FIELD_IS(g2.pix_size, 12), FIELD_IS(g2.pix_high_bit, 11),
        FIELD_IS(g2.pix_offset, -1024.0f),
    });
    // The integer at 1132 under the label that names its offset, in hexadecimal and decimal.
    EXPECT_TRUE(Dumped_Holding("\x02 ? (int): (0x46C)            \x01" "046c = 1132"));
    // 0x0C00 is 3072, the offset at which the geometry table below writes its own model text.
    EXPECT_TRUE(Dumped_Holding("\x02\xF1------- SOMATOM PLUS Text Block at 0x0C00 ---------"));
    // The literal is split because a hexadecimal escape takes in all the hexadecimal digits that
    // follow it: "\x0112" would be one escape, not the byte 1 followed by "12".
    EXPECT_TRUE(Dumped_Holding("\x02 Image Number:               \x01" "12"));
    // The dump shows the model with its padding blanks, while the record is expected to hold
    // "SOMATOM PLUS" without them.
    EXPECT_TRUE(Dumped_Holding("\x02 Model:                      \x01SOMATOM PLUS            "));
  };
  // Gradient_Mismatches counts the samples that differ from the gradient (37 x + 11 y) mod 4096.
  // It reads them as native 16-bit values, so they must leave the reader in the byte order of the
  // host.
  Expect_Found_And_Read(Fixtures.Bytes("somatom_plus.ima"), Somatom_Plus,
                        Gradient_Mismatches, fields);
}

TEST_F(SomatomPlusTest, TheFileSizeGivesTheMatrix)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("somatom_plus.ima");
  // The limits are the bytes of the samples alone, without the 4096 of the header: 2 x 256 x 256 =
  // 131072 and 2 x 512 x 512 = 524288. One byte below the smaller limit no matrix fits, which the
  // table writes as 0.
  const struct {
    size_t size;
    uint16_t matrix;
  } cases[] = {{131072, 256}, {524288, 512}, {131071, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // A new copy for each size, so that the cut or growth of one case does not reach the next.
    Byte_Builder b = Builder_Of(fixture);
    b.resize(c.size);
    Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_SIEMENS_SOMATOM_PLUS);
    EXPECT_EQ(read.accepted, c.matrix != 0);
    if (c.matrix != 0) {
      EXPECT_EQ(read.first->x, c.matrix);
      EXPECT_EQ(read.first->y, c.matrix);
    } else {
      // The header itself is complete at 131071 bytes, so the refusal comes from the resolution
      // check: x and y are 0 while z and t are 1.
      EXPECT_EQ(read.messages, std::vector<std::string>{
                                   "2:" MSG_ERROR_HEAD "Invalid image resolution (x:\x01" "0"
                                   "\x02,y:\x01" "0\x02,z:\x01" "1\x02,t:\x01" "1\x02)"});
    }
  }
}

// The header decoded into a new record of 256 x 256 (512 x 512 where said), as the DICOM
// reading hands it over: the side labels, signs and sizes of each case written over the
// fixture's (table position 100, y sign 1, z sign -1, centring value 128, centre offsets 10 and
// -20, diameter 500, scale 1, zoom 2).
struct Geometry_Case {
  const char* name;
  // The left label gives the row code and the top label the column code; Decode writes both as
  // blank-padded texts of ten bytes.
  const char* left;
  const char* top;
  // Changes the header bytes after the labels and the tilt are written, so it can replace them;
  // nullptr leaves them alone.
  std::function<void(Byte_Builder&)> change;
  // Sets up the record before the header is decoded, for results that depend on what the record
  // already holds, such as the matrix or a series number.
  std::function<void(Brin_Image*)> before;
  std::function<void(const Brin_Image*)> check;
};

// Builds the header of one case and decodes it into a new record. The caller owns the record and
// must release it with Brin_Image_Free_Header.
Brin_Image* Decode(const Geometry_Case& c, const std::vector<unsigned char>& header)
{
  Byte_Builder b = Builder_Of(header);
  // No gantry tilt, which would turn the directions.
  b.text(3325, c.left, 10, Pad_Blank).text(3335, c.top, 10, Pad_Blank);
  b.text(3267, "0", 10, Pad_Blank);
  // Runs after the labels and the zero tilt, which lets the last case of the table put its own
  // tilt at 3267.
  if (c.change != nullptr)
    c.change(b);
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  // The matrix must be in the record before the call, since the pixel spacing is the diameter
  // divided by the columns: 250 / 256 here.
  ima->x = ima->y = 256;
  if (c.before != nullptr)
    c.before(ima);
  // An ASSERT macro cannot be used in a function that returns a value, so a failure is noted and
  // the record still goes back to the caller.
  EXPECT_EQ(Siemens_SomatomPlus_Read_Header_2(nullptr, ima, b.data(), b.size()), 1);
  return ima;
}

TEST_F(SomatomPlusTest, SideLabelsGiveTheGeometryAsOneTable)
{
  const std::vector<unsigned char> header = Fixtures.Bytes("somatom_plus.block");
  const Geometry_Case cases[] = {
      {"RIGHT ANTERIOR, z sign -1: axial, feet first, supine", "RIGHT", "ANTERIOR", nullptr,
       nullptr,
       [](const Brin_Image* ima) {
         Expect_Fields(ima, {
             FIELD_IS(g1.orient_row, 2), FIELD_IS(g1.orient_col, 4),
             FIELD_IS(scan_type, SCAN_AXIAL), FIELD_IS(g3.patient_rotation, 1),
             FIELD_IS(g3.patient_orientation, 0x20), FIELD_IS(g4.table_position, -100.0f),
             FIELD_IS(g1.org.z, -100.0f),
             // The centre offsets (10, -20) along the row (+x) and column (+y) directions.
             FIELD_IS(g1.org.x, 10.0f), FIELD_IS(g1.org.y, -20.0f),
         });
         // The mask 0xF3 keeps the two axis bits and the origin placement bits and leaves bits 2
         // and 3 out of the comparison.
         EXPECT_EQ(ima->flags & 0xF3u, FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2 |
                                             SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT);
       }},
      {"RIGHT HEAD: coronal scout from the bottom centre", "RIGHT", "HEAD",
       [](Byte_Builder& b) { b.i32(1112, 127); }, nullptr,
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->scan_type, SCAN_SCOUT | SCAN_CORONAL);
         // The centring value 127 is not half of the 256 rows, so the origin stays at the bottom
         // centre and z is not shifted. The next case keeps the fixture's 128, which is half, and
         // expects 100 - 62.5 = 37.5.
         EXPECT_EQ(ima->flags & 0xF0u, SLICE_ORG_CENTER_HORIZ | SLICE_ORG_BOT);
         EXPECT_FLOAT_EQ(ima->g1.org.z, 100.0f);  // table position x y sign 1
         EXPECT_EQ(ima->g3.patient_orientation, 0x10);
         EXPECT_EQ(ima->g3.patient_rotation, 1);
       }},
      {"RIGHT HEAD with the centring value at half the rows: a quarter of the height along V",
       "RIGHT", "HEAD", nullptr, nullptr,
       [](const Brin_Image* ima) {
         // Column code 5 (-z): the origin moves by 0.25 x 256 x (500 / 2 / 256) = 62.5.
         EXPECT_FLOAT_EQ(ima->g1.org.z, 100.0f - 62.5f);
       }},
      {"ANTERIOR HEAD: sagittal scout, rotation 1", "ANTERIOR", "HEAD", nullptr, nullptr,
       [](const Brin_Image* ima) {
         // A label has the same code on either side: ANTERIOR is 4 as the row here and 4 as the
         // column in the first case.
         Expect_Fields(ima, {
             FIELD_IS(g1.orient_row, 4), FIELD_IS(g1.orient_col, 5),
             FIELD_IS(scan_type, SCAN_SCOUT | SCAN_SAGITTAL), FIELD_IS(g3.patient_rotation, 1),
         });
       }},
      {"XYZ HEAD: no row code, no geometry", "XYZ", "HEAD", nullptr, nullptr,
       [](const Brin_Image* ima) {
         // The top label still gives its code 5, but without a row code the image falls back to
         // axial, and the diameter and spacing keep the not-set value.
         Expect_Fields(ima, {
             FIELD_IS(g1.orient_row, 0), FIELD_IS(g1.orient_col, 5),
             FIELD_IS(scan_type, SCAN_AXIAL), FIELD_IS(g4.recon_diameter, Not_Set_Value),
             FIELD_IS(g1.inc.x, Not_Set_Value),
         });
         EXPECT_EQ(ima->flags & (FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2), 0u);
       }},
      {"diameter 500, scale 1, zoom 2, matrix 512", "RIGHT", "ANTERIOR", nullptr,
       [](Brin_Image* ima) { ima->x = ima->y = 512; },
       [](const Brin_Image* ima) {
         EXPECT_FLOAT_EQ(ima->g4.scan_diameter, 500.0f);
         EXPECT_FLOAT_EQ(ima->g4.recon_diameter, 250.0f);
         // 500 x 1 / 2 = 250, and 250 / 512 = 0.48828125. That quotient has an exact float value,
         // so plain equality holds.
         EXPECT_EQ(ima->g1.inc.x, 0.48828125f);
         EXPECT_EQ(ima->g1.inc.y, 0.48828125f);
       }},
      {"a zoom of 0 leaves the diameter infinite and the record read", "RIGHT", "ANTERIOR",
       [](Byte_Builder& b) { b.u32(1332, 0); }, nullptr,
       [](const Brin_Image* ima) {
         // 500 / 0 is infinite in floating point, and so is that result divided by 256 columns.
         // Decode has already required the return value 1.
         EXPECT_TRUE(std::isinf(ima->g4.recon_diameter));
         EXPECT_TRUE(std::isinf(ima->g1.inc.x));
       }},
      {"SOMATOM PLUS S with series 7 set before", "RIGHT", "ANTERIOR",
       [](Byte_Builder& b) { b.text(3072, "SOMATOM PLUS S", 24, Pad_Blank); },
       [](Brin_Image* ima) { ima->g1.series_num = 7; },
       [](const Brin_Image* ima) {
         // On this model the header's number 12 is meant for the series, not the image. A series
         // number of 7 set before stays, and the image number stays 0; the next case starts from 1
         // and gets 12.
         EXPECT_EQ(ima->g1.series_num, 7u);
         EXPECT_EQ(ima->g1.image_num, 0u);
         EXPECT_STREQ(ima->g4.model, "SOMATOM PLUS S");
       }},
      {"SOMATOM PLUS S numbers the series", "RIGHT", "ANTERIOR",
       [](Byte_Builder& b) { b.text(3072, "SOMATOM PLUS S", 24, Pad_Blank); },
       [](Brin_Image* ima) { ima->g1.series_num = 1; },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g1.series_num, 12u); }},
      {"ten digits of a centre offset are read in 64 bits and cut to 16", "RIGHT", "ANTERIOR",
       [](Byte_Builder& b) { b.text(3291, "4294967306", 10).text(3267, "9999999999", 10); },
       nullptr,
       [](const Brin_Image* ima) {
         EXPECT_FLOAT_EQ(ima->g1.org.x, 10.0f);  // 2^32 + 10 cut to 16 bits
         // The tilt is not cut: kept in 32 bits, 9999999999 would become 1410065407. Both texts
         // fill their ten bytes and leave no room for a NUL, so the field width has to end the
         // number.
         EXPECT_FLOAT_EQ(ima->g4.gantry_tilt, 9999999999.0f);
       }},
  };
  for (const Geometry_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Brin_Image* ima = Decode(c, header);
    c.check(ima);
    // The checks use EXPECT macros, which do not leave the function, so a failed case still gets
    // its record freed.
    Brin_Image_Free_Header(nullptr, ima);
  }
}

// A value shorter than the header is refused before anything is set.
TEST_F(SomatomPlusTest, AShortHeaderIsRefusedWithTheEndOfFileText)
{
  const std::vector<unsigned char> header = Fixtures.Bytes("somatom_plus.block");
  // Capturing must be on before the call, or Captured_Said would have no message to find.
  Capture_Start();
  for (size_t length : {size_t{100}, size_t{4095}}) {
    SCOPED_TRACE(length);
    Captured_Clear();
    // A copy of exactly this length, not a smaller length given with the full buffer, so that
    // reading further would leave the vector.
    std::vector<unsigned char> value(header.begin(), header.begin() + static_cast<long>(length));
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    EXPECT_EQ(Siemens_SomatomPlus_Read_Header_2(nullptr, ima, value.data(),
                                                static_cast<uint32_t>(length)),
              0);
    // Called directly, the decoder names its source "from stream"; through the reader, as in the
    // last test, the text ends in "<input>".
    EXPECT_TRUE(Captured_Said(MSG_WARNING, "End of File while reading: (" +
                                               std::to_string(length) +
                                               " /vs/ 4096) (from stream)"));
    // The fixture holds 120 kV and 12 bits, so zeros show that the new record was left as it was.
    EXPECT_EQ(ima->g4.kvp, 0.0f);
    EXPECT_EQ(ima->g2.pix_size, 0);
    Brin_Image_Free_Header(nullptr, ima);
  }
}

TEST_F(SomatomPlusTest, CutsAreRefusedByTheHeaderOrTheMatrix)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("somatom_plus.ima");
  // Lengths under 131072 fail either on the incomplete header or on a matrix of 0, so the sweep
  // may report only longer ones as accepted.
  for (size_t accepted : Truncation_Sweep(fixture, FORMAT_SIEMENS_SOMATOM_PLUS))
    EXPECT_GE(accepted, 131072u);
  // 4000 bytes are fewer than the 4096 of the header, so the end-of-file message comes before the
  // matrix is considered.
  Reader_Outcome read = Read_Both_Ways(
      std::vector<unsigned char>(fixture.begin(), fixture.begin() + 4000),
      FORMAT_SIEMENS_SOMATOM_PLUS);
  EXPECT_FALSE(read.accepted);
  EXPECT_EQ(read.messages,
            std::vector<std::string>{"2:End of File while reading: (4000 /vs/ 4096) (<input>)"});
}

}  // namespace
