// GE PACE files (format 14): the CT and MR fixtures of tools/make_ct_native_fixtures.py found by
// detection and read both ways with their pixels, the blocks' fields and the geometry as one
// table of patched copies, the decoder on streams built here, and the refusals of misplaced
// blocks, modalities and stream lengths.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "local_Ge_Pace.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_ct_native_support.h"
#include "utility_message.h"

namespace {

using namespace ct_native_test;
using GePaceTest = ::testing::Test;

// Where the fixtures put the image block.
constexpr size_t Image = 512;

// The CT fixture is the compressed one (g2.compression is 1), so matching its pixels also runs the
// decoder on a whole image. The checks go from the detected format to the fields, then the pixels,
// then the lines of the header dump captured at MSG_TRACE.
TEST_F(GePaceTest, TheCtFixtureIsFoundAndGivesItsFieldsAndPixelsBothWays)
{
  Reader_Outcome read = Read_Fixture("pace_ct.img", FORMAT_GE_PACE);
  // ASSERT rather than EXPECT: it leaves the test here, before read.first is dereferenced below.
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(modality, BRIN_MODALITY('C', 'T')), FIELD_IS(x, 16), FIELD_IS(y, 16),
      FIELD_IS(file_offset, 1536u), FIELD_IS(g1.study_date.year, 1995),
      FIELD_IS(g1.study_time.minute, 20), FIELD_IS(g3.patient_ID, "PID-7"),
      FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.age_years, 45),
      FIELD_IS(g3.age_days, 12), FIELD_IS(g3.patient_weight, 70.0f), FIELD_IS(g3.patient_sex, 'M'),
      FIELD_IS(g3.patient_birth_date.year, 1950), FIELD_IS(g4.manufacturer, "GE MEDICAL"),
      FIELD_IS(g4.model, "PACE"), FIELD_IS(g3.hospital_name, "CITY HOSPITAL"),
      FIELD_IS(g1.study_comment, "HEAD STUDY"), FIELD_IS(g1.study_ID, "S123"),
      FIELD_IS(g1.series_num, 3u), FIELD_IS(g1.acquisition_num, 105u),  // "A5"
      FIELD_IS(g1.image_num, 7u), FIELD_IS(g1.series_comment, "SERIES ONE       PART TWO"),
  });
  // Only the two ends of the joined comment are pinned. A comment shorter than 12 characters would
  // make size() - 12 wrap round, and substr would then throw instead of failing the comparison.
  const std::string comment = ima->g1.image_comment;
  EXPECT_EQ(comment.substr(0, 8), "@DS HEAD");
  EXPECT_EQ(comment.substr(comment.size() - 12), "Dynamic Scan");
  Expect_Fields(ima, {
      FIELD_IS(scan_type, SCAN_AXIAL | SCAN_SAGITTAL),  // "AX  " and the basic plane "SAG "
      FIELD_IS(g3.patient_orientation, 0x10), FIELD_IS(g3.patient_rotation, 1),
      FIELD_IS(g4.anatomical_location, "BRAIN"),
      FIELD_IS(g4.anatomical_reference, "(A-P):AN  (L-R):RT"), FIELD_IS(g4.slice_location, 50.0f),
      FIELD_IS(g4.contrast_route, 1), FIELD_IS(g4.contrast_start_time.minute, 5),
      FIELD_IS(g4.contrast_start_time.seconds, 30.25f), FIELD_IS(g4.table_height, 120.0f),
      FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(g2.window_center, 40), FIELD_IS(g2.window_width, 400),
      FIELD_IS(g2.compression, 1), FIELD_IS(g2.pix_sign, 1), FIELD_IS(g2.pix_fill, -1500),
      FIELD_IS(g4.scan_diameter, 48.0f), FIELD_IS(g4.recon_diameter, 25.6f),
      FIELD_IS(g4.scan_time, 1.5f), FIELD_IS(g4.tube_current, 200.0f),
      FIELD_IS(g4.exposure, 300.0f), FIELD_IS(g4.kvp, 120.0f), FIELD_IS(g4.gantry_tilt, -12.5f),
      FIELD_IS(g4.rotation_dir, 1), FIELD_IS(g2.pix_min_image, -1000),
      FIELD_IS(g2.pix_max_image, 3000), FIELD_IS(g2.pix_offset, -1024.0f),
  });
  // 256 is the 16 x 16 matrix, counted in 16-bit pixels and not in bytes.
  EXPECT_EQ(Pixels_Of<uint16_t>(ima->data, 256), Fixture_Pixels("pace_ct"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02\xF1------ ------ GE PACE Image header ------ ------"));
  // The literal is split after \x01 because a hex escape takes every hex digit that follows it:
  // the C of "CT" would otherwise become part of the escape. The same holds for "CW" below.
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Modality/Type:       \x01" "CT CT9800"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Slice Pos. (H-F):  \x01   50.00 mm"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Rotation dir.:           \x01" "CW"));
  // The dump puts the second part of the series comment on a line of its own, indented by 26
  // spaces, while g1.series_comment holds both parts in one string.
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, std::string(26, ' ') + "\x01" "PART TWO"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, std::string(26, ' ') + "\x01" "LINE 19"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Orientations:        \x01-x:ANT y:LFT x:RGT -y:POS"));
  EXPECT_EQ(Captured_Count(MSG_TRACE, "Exposure Time:"), 2);
}

// This is the uncompressed counterpart of the CT test: compression is 0 and the pixels must still
// match. It also covers the MR fields, where times and averages come from text: "02:30" is 2 x 60
// + 30 = 150 seconds, and ".8" stands for three quarters, so 0.75 is expected and not 0.8.
TEST_F(GePaceTest, TheMrFixtureIsReadPlain)
{
  Reader_Outcome read = Read_Fixture("pace_mr.img", FORMAT_GE_PACE);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(modality, BRIN_MODALITY('M', 'R')),
      // bit 0x20 of the word at 428
      FIELD_IS(g2.compression, 0),
      FIELD_IS(g4.scan_time, 150.0f),  // "02:30"
      FIELD_IS(g4.mr.nb_averages, 0.75f),  // ".8"
      FIELD_IS(g4.mr.echo_num, 1), FIELD_IS(g4.mr.echo_train, 2), FIELD_IS(g4.mr.TR, 2000.0f),
      FIELD_IS(g4.mr.TE, 80.0f), FIELD_IS(g4.mr.field_strength, 1.5f),
      FIELD_IS(g4.mr.receiving_coil, "HD"), FIELD_IS(g4.mr.transmitting_coil, "BD"),
  });
  EXPECT_EQ(Pixels_Of<uint16_t>(ima->data, 256), Fixture_Pixels("pace_mr"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Modality/Type:       \x01" "MR Signa"));
}

TEST_F(GePaceTest, TheBlocksFieldsAndTheGeometryAsOneTable)
{
  // Each row holds a name, a patch to the fixture, a check of the image and either a line expected
  // in the dump or nullptr. Offsets written as Image + n lie in the image block, bare ones count
  // from the start of the file. In the acquisition row a leading letter counts as tens from A =
  // 10: "A5" is 10 x 10 + 5 = 105 and "C0" is 12 x 10 + 0 = 120.
  const Header_Case ct_cases[] = {
      {"system code 0 shows the modality word alone", [](Byte_Builder& b) { b.u8(7, 0); },
       [](const Brin_Image*) {}, "\x02" "Modality/Type:       \x01" "CT "},
      {"system code 29 too", [](Byte_Builder& b) { b.u8(7, 29); }, [](const Brin_Image*) {},
       "\x02" "Modality/Type:       \x01" "CT "},
      {"an age without a semicolon gives the years", [](Byte_Builder& b) { b.text(80, "045   "); },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g3.age_years, 45);
         // The unpatched fixture gives 12 days, so 0 shows that the days are not left over from
         // elsewhere when the semicolon is missing.
         EXPECT_EQ(ima->g3.age_days, 0);
       },
       nullptr},
      {"acquisition C0 gives 120", [](Byte_Builder& b) { b.text(Image + 18, "C0"); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g1.acquisition_num, 120u); }, nullptr},
      {"FOV 25.6 on 256 x 256: 1 mm, the origin 128 mm along each direction",
       [](Byte_Builder& b) { b.i16(Image + 416, 256).i16(Image + 418, 256); },
       [](const Brin_Image* ima) {
         EXPECT_FLOAT_EQ(ima->g1.dim.x, 256.0f);
         // The reconstruction diameter is in centimetres and the increment in millimetres: 25.6 x
         // 10 / 256 = 1.
         EXPECT_FLOAT_EQ(ima->g1.inc.x, 1.0f);
         EXPECT_FLOAT_EQ(ima->g1.inc.y, 1.0f);
         // All four components are compared, so a stray value in z or w fails too.
         const Vect4 h = ima->g1.dir_h, v = ima->g1.dir_v;
         EXPECT_EQ(std::vector<float>({h.x, h.y, h.z, h.w}), std::vector<float>({1, 0, 0, 0}));
         EXPECT_EQ(std::vector<float>({v.x, v.y, v.z, v.w}), std::vector<float>({0, -1, 0, 0}));
         // (L-R, -A-P, H-F) = (0, 0, 50) - 128 x (1, 0, 0) - 128 x (0, -1, 0).
         EXPECT_FLOAT_EQ(ima->g1.org.x, -128.0f);
         EXPECT_FLOAT_EQ(ima->g1.org.y, 128.0f);
         EXPECT_FLOAT_EQ(ima->g1.org.z, 50.0f);
       },
       nullptr},
      {"H-F 50 and L-R -20 give -20", [](Byte_Builder& b) { b.f32(Image + 92, -20.0f); },
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.slice_location, -20.0f); }, nullptr},
      {"feet first, attitude L, with a reconstruction centre",
       [](Byte_Builder& b) {
         b.text(Image + 64, "FF").text(Image + 66, "L ").f32(Image + 392, 10.0f).f32(Image + 396, 4.0f);
       },
       [](const Brin_Image* ima) {
         // The origin is again the centre minus half the 256 mm field along each direction. With H
         // = (0, 1, 0) and V = (-1, 0, 0) that gives x = +128 and y = -128. The reconstruction
         // centre then shifts both, with opposite signs and swapped axes: the 4 at 396 is taken
         // from x, giving 124, and the 10 at 392 is added to y, giving -118.
         Expect_Fields(ima, {
             FIELD_IS(g3.patient_orientation, 0x20), FIELD_IS(g3.patient_rotation, 3),
             // (0, -1, 1, 0, -1): H (1, 0, 0) -> (0, 1, 0); -V (0, 1, 0) -> (-1, 0, 0).
             FIELD_IS(g1.dir_h.x, 0.0f), FIELD_IS(g1.dir_h.y, 1.0f), FIELD_IS(g1.dir_v.x, -1.0f),
             FIELD_IS(g1.dir_v.y, 0.0f), FIELD_IS(g1.org.x, 0.0f + 128.0f - 4.0f),
             FIELD_IS(g1.org.y, -128.0f + 10.0f),
         });
       },
       nullptr},
      {"image type SC with basic plane COR", [](Byte_Builder& b) {
         // The image type and the basic plane are separate texts whose flags are combined, as with
         // "AX  " and "SAG " in the unpatched fixture.
         b.text(Image + 150, "SC  ").text(Image + 80, "COR ");
       },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, SCAN_SCOUT | SCAN_CORONAL); }, nullptr},
      {"NO_C clears the contrast route", [](Byte_Builder& b) { b.text(Image + 160, "NO_C"); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g4.contrast_route, 0); }, nullptr},
  };
  Run_Header_Cases(Fixtures.Bytes("pace_ct.img"), Big_Endian, FORMAT_GE_PACE, ct_cases);
  // These rows cover the other spelling of each text: a scan time without a colon is taken as
  // plain seconds, and an H after the number of excitations adds a half, so "1H" is 1.5.
  const Header_Case mr_cases[] = {
      {"scan time 150.5", [](Byte_Builder& b) { b.text(Image + 144, "150.5"); },
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.scan_time, 150.5f); }, nullptr},
      {"excitations 1H", [](Byte_Builder& b) { b.text(Image + 264, "1H"); },
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.mr.nb_averages, 1.5f); }, nullptr},
  };
  Run_Header_Cases(Fixtures.Bytes("pace_mr.img"), Big_Endian, FORMAT_GE_PACE, mr_cases);
}

TEST_F(GePaceTest, TheDecoderStopsAtAnIncompleteCodeAndAtThePixels)
{
  // The first row traced: 0x01 0x00 is the big-endian absolute value 256; 0x80 introduces the
  // differences, signed bytes added to the last pixel, so 0x05 gives 261 and 0xFB (-5) gives 256
  // again; 0x81 0x03 repeats that pixel three times. The run of 255 has room for one pixel only
  // and must be cut there.
  const struct {
    const char* name;
    std::vector<unsigned char> stream;
    size_t pixel_count;
    std::vector<uint16_t> pixels;
  } cases[] = {
      {"absolute, two differences, a run", {0x01, 0x00, 0x80, 0x05, 0xFB, 0x81, 0x03}, 6,
       {256, 261, 256, 256, 256, 256}},
      {"a stream ending on 0x81", {0x01, 0x00, 0x81}, 3, {256}},
      {"a stream ending on an absolute byte", {0x01, 0x00, 0x02}, 3, {256}},
      {"a stream of one byte", {0x01}, 3, {}},
      {"a run of 255 at the last pixel", {0x01, 0x00, 0x80, 0x01, 0x81, 0xFF}, 3, {256, 257, 257}},
      {"a run of 0 writes nothing", {0x00, 0x07, 0x81, 0x00, 0x80, 0x01}, 3, {7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact sizes, so that the sanitizer build catches a read or a write past either.
    std::unique_ptr<unsigned char[]> stream(new unsigned char[c.stream.size()]);
    std::copy(c.stream.begin(), c.stream.end(), stream.get());
    std::vector<uint16_t> pixels(c.pixel_count, 0);
    const uint64_t written =
        GE_PACE_Decompress(stream.get(), pixels.data(), c.stream.size(), c.pixel_count);
    // The return value counts pixels. Cutting the buffer to it drops the untouched zeros, so a
    // stream that stops after one pixel compares as {256}; a count above pixel_count would
    // lengthen the vector and fail the comparison.
    pixels.resize(written);
    EXPECT_EQ(pixels, c.pixels);
  }
}

// The header flag tells whether the header is still accepted after the change. The messages are
// compared as a whole list, so an extra message fails a case as much as a missing one.
struct Refusal_Case {
  const char* name;
  std::function<void(Byte_Builder&)> change;
  bool header;
  std::vector<std::string> messages;
};

TEST_F(GePaceTest, DamagedFilesAreRefusedWithTheirMessages)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("pace_ct.img");
  const std::string misplaced = "2:" MSG_ERROR_HEAD "Invalid Image: Misplaced key work \"!IMG\"";
  // The length rows follow from the layout: the pixels start at 1536 in a file of 2048 bytes,
  // which leaves 512, so 513 is the smallest length that runs past the end. A length of 10 fits
  // the file and passes the header, but ends the stream before the image is full, so only the
  // pixels fail.
  const Refusal_Case cases[] = {
      {"modality 16", [](Byte_Builder& b) { b.u8(6, 16); }, false,
       {"2:" MSG_ERROR_HEAD "Unsupported Modality \"DC\" in PACE header"}},
      {"modality 3", [](Byte_Builder& b) { b.u8(6, 3); }, false,
       {"2:" MSG_ERROR_HEAD "Unsupported Modality (" STYLE_BLUE "03" STYLE_BLACK ") in PACE header"}},
      {"no image block", [](Byte_Builder& b) { b.text(Image, "!IMX"); }, false, {misplaced}},
      {"!STD at 600", [](Byte_Builder& b) { b.text(0, "!STX").text(600, "!STD"); }, false, {misplaced}},
      {"a length of -1", [](Byte_Builder& b) { b.i32(Image + 538, -1); }, false,
       {"2:" MSG_ERROR_HEAD "Invalid pixel data length in PACE header: (" STYLE_BLUE "-1" STYLE_BLACK ")"}},
      {"a length one beyond the input", [](Byte_Builder& b) { b.i32(Image + 538, 513); }, false,
       {"2:End of File while reading: (512 /vs/ 513) (<input>)"}},
      {"a file shorter than 2048 bytes", [](Byte_Builder& b) { b.resize(2000); }, false,
       {"2:End of File while reading: (2000 /vs/ 2048) (<input>)"}},
      {"a stream that ends early fails without a message", [](Byte_Builder& b) { b.i32(Image + 538, 10); },
       true, {}},
  };
  for (const Refusal_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new builder for each case keeps one patch from leaking into the next.
    Byte_Builder b(Big_Endian);
    b.bytes(0, fixture.data(), fixture.size());
    c.change(b);
    Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_GE_PACE, true);
    // A mismatch ends the whole test, not just this case, which also keeps records[0] from being
    // read after an unexpected refusal.
    ASSERT_EQ(read.accepted, c.header);
    if (c.header) {
      EXPECT_NE(read.records[0].find("pixels:0"), std::string::npos);
    }
    EXPECT_EQ(read.messages, c.messages);
  }
}

TEST_F(GePaceTest, EveryCutEndsCleanly)
{
  for (const char* name : {"pace_ct.img", "pace_mr.img"}) {
    SCOPED_TRACE(name);
    // Both fixtures are the 2,048 bytes the header read takes: no cut is a whole header.
    EXPECT_TRUE(Truncation_Sweep(Fixtures.Bytes(name), FORMAT_GE_PACE).empty());
  }
}

}  // namespace
