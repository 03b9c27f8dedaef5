// GE CT 9800 files (format 16): the fixtures of tools/make_ct_native_fixtures.py found by
// detection and read as a file and as a memory block with their pixels, the image header's
// decisions as one table of patched copies, the image map's rows, the pixel codes, the storage
// hooks, and the refusals of damaged directories, maps and streams.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_image_read.h"
#include "local_Ge_CT9800.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_ct_native_support.h"
#include "test_siemens_support.h"
#include "utility_message.h"

namespace {

using namespace ct_native_test;
using GeCt9800Test = ::testing::Test;

// Where the fixtures put their blocks.
constexpr size_t Global = 512, Exam = 1024, Image = 1536, Map = 2048, Map_Data = 2560;

// A copy of a fixture to patch, in the format's big-endian order.
Byte_Builder Patch(const std::vector<unsigned char>& bytes)
{
  Byte_Builder b = siemens_test::Builder_Of(bytes);
  // The order governs the writes that come after it, so it is set before a case touches the
  // builder: an i16 of 300 then lands as 01 2C.
  b.order(Big_Endian);
  return b;
}

TEST_F(GeCt9800Test, TheMapFixtureIsFoundAndGivesItsFieldsAndPixelsBothWays)
{
  Reader_Outcome read = Read_Fixture("ct9800_map.img", FORMAT_GE_9800);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(format, FORMAT_GE_9800), FIELD_IS(modality, BRIN_MODALITY('C', 'T')),
      FIELD_IS(g4.manufacturer, "GE"), FIELD_IS(g4.model, "9800"), FIELD_IS(x, 16), FIELD_IS(y, 16),
      FIELD_IS(file_offset, Map_Data), FIELD_IS(g1.study_date.year, 1991),
      FIELD_IS(g1.study_date.month, 3), FIELD_IS(g1.study_date.day, 14),
      FIELD_IS(g1.study_time.hour, 10), FIELD_IS(g1.study_time.minute, 20),
      FIELD_IS(g1.study_num, 1234u), FIELD_IS(g3.patient_ID, "PID-42"),
      FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.physician.family, "SMITH"),
      FIELD_IS(g3.hospital_name, "CITY HOSPITAL"), FIELD_IS(g1.study_comment, "HEAD ROUTINE"),
      FIELD_IS(g4.dist_source_detector, 1000.5f), FIELD_IS(g4.dist_source_patient, 630.25f),
      FIELD_IS(g1.series_num, 5u), FIELD_IS(g1.series_comment, "AXIAL HEAD"),
      FIELD_IS(g1.acquisition_num, 11u), FIELD_IS(g1.image_num, 12u),
      FIELD_IS(g3.patient_orientation, 0x10), FIELD_IS(g3.patient_rotation, 1),
      FIELD_IS(g4.contrast_route, 1), FIELD_IS(g4.contrast_str, "IV CONTRAST"),
      FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(g4.kvp, 120.0f), FIELD_IS(g4.tube_current, 200.0f),
      FIELD_IS(g4.gantry_tilt, -12.5f), FIELD_IS(g4.table_height, 150.0f),
      FIELD_IS(g4.scan_time, 3.0f), FIELD_IS(g4.recon_diameter, 240.0f),
      // 240 / 16 is the pixel size of 15
      FIELD_IS(g1.dim.x, 240.0f),
      FIELD_IS(g1.dim.y, 240.0f), FIELD_IS(g2.window_width, 400), FIELD_IS(g2.window_center, 40),
      FIELD_IS(g1.image_date.year, 1991), FIELD_IS(g1.image_time.minute, 21),
      FIELD_IS(scan_type, SCAN_AXIAL),
  });
  // Trusted order, centred origin, 0x800 (the axial bit 0x1 the orientation pass takes back).
  EXPECT_EQ(ima->flags & 0x834u, 0x834u);
  // The fill value -32768 has the 16-bit pattern 0x8000, which is how the row-centring test sees
  // it in its unsigned pixels.
  Expect_Fields(ima, {
      FIELD_IS(g2.compression, 1), FIELD_IS(g2.pix_size, 12), FIELD_IS(g2.pix_fill, -32768),
      FIELD_IS(g2.storage_kind, STORAGE_GE_CT9800),
  });
  // The storage pointer has no type of its own: storage_kind, compared just above, tells which
  // struct stands behind it, so the two must change together.
  const auto* map = static_cast<const GE_CT9800_Storage*>(ima->g2.storage);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->line_count, 16u);
  // A line size is half the stored width of its row. Row 3 with 4 stores 8 pixels, in columns 8 -
  // 4 = 4 to 8 + 4 - 1 = 11 of 16, and fill pixels stand on both sides.
  EXPECT_EQ(map->line_size[3], 4);
  EXPECT_EQ(Pixels_Of<uint16_t>(ima->data, 256), Fixture_Pixels("ct9800_map"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02\xF1------ ------ GE Ct 9800 Image header ------ ------"));
  // The literals are split after \x02 and \x01 because a hex escape takes in all hex digits that
  // follow it: written in one piece, \x02 and the A of Aperture would become the single character
  // 0x2A.
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Aperture:             \x01" "5.00\x02 mm"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Exam Start:           \x01" "14 Mar 1991  10:00:00"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Exam End:             \x01" "14 Mar 1991  10:45:30"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Number of axials:     \x01" "2"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "DAS read dir. :       \x01" "CCW"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Image map used:       \x01" "yes"));
  // The trace gives the offset in hex: 000800 is 2048, the place of Map, and 512 is the distance
  // from there to Map_Data.
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "ima map:   000800 (512)"));
}

TEST_F(GeCt9800Test, TheScoutFixtureTakesDetectorsAndViews)
{
  const std::vector<unsigned char> bytes = Fixtures.Bytes("ct9800_scout.img");
  // The tests here that go on to judge pixels pass true as the last argument; those that need the
  // header alone leave it out.
  Reader_Outcome read = Read_Both_Ways(bytes, FORMAT_GE_9800, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  // A scout takes its width from the detector count and its height from the view count, so the
  // picture is 24 x 10 and 240 pixels are compared below. Without an image map the storage pointer
  // stays null.
  Expect_Fields(ima, {
      FIELD_IS(x, 24), FIELD_IS(y, 10), FIELD_IS(scan_type, SCAN_SCOUT | SCAN_CORONAL),
      FIELD_IS(g2.storage, nullptr),
  });
  EXPECT_EQ(Pixels_Of<uint16_t>(ima->data, 240), Fixture_Pixels("ct9800_scout"));
}

// A 512-pixel matrix over a field of 480 mm whose pixels the header states as pixel_size mm.
void Matrix_512_Over_480(Byte_Builder& b, double pixel_size)
{
  // The matrix size stands at Image + 246, the two fields of view at 286 and 290 and the stated
  // pixel size at 430. The field itself gives 480 / 512 = 0.9375 mm, so that value agrees and
  // another one contradicts it.
  b.i16(Image + 246, 512).ibm(Image + 286, 480).ibm(Image + 290, 480).ibm(Image + 430, pixel_size);
  // The map is switched off because the fixture's map block of 512 bytes holds 256 line sizes of
  // two bytes, too few for 512 rows.
  b.i16(Image + 348, 0);
}

// The image header's decisions on patched copies of the map fixture.
TEST_F(GeCt9800Test, TheHeaderDecisionsAsOneTable)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("ct9800_map.img");
  auto scout = [](Byte_Builder& b, int16_t orientation) {
    // The 2 at Image + 434 makes the image a scout; its size then comes from the detectors at 262
    // and the views at 272, and no longer from the matrix size.
    b.i16(Image + 434, 2).i16(Image + 262, 888).i16(Image + 272, 1000).i16(Image + 470, orientation);
    // The fixture's map was made for 16 rows of 16 pixels, so it is switched off for a picture of
    // 888 x 1000.
    b.i16(Image + 348, 0);
  };
  // A case is its name, the patch, the check on the record and a log text that has to appear, or
  // nullptr where none is asked for. Cases differ from the map fixture in the patched fields
  // alone, so a check may lean on the fixture's other values.
  const Header_Case cases[] = {
      {"start values 256 and 257 both give byte 512", [](Byte_Builder& b) { b.i16(66, 257); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g1.study_date.year, 1991); }, nullptr},
      {"map value -1 loads the map, shown as no", [](Byte_Builder& b) { b.i16(Image + 348, -1); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g2.storage_kind, STORAGE_GE_CT9800); },
       "\x02" "Image map used:       \x01" "no"},
      {"map value 2 loads no map", [](Byte_Builder& b) { b.i16(Image + 348, 2); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g2.storage, nullptr); }, nullptr},
      {"a scout of 888 detectors and 1000 views, orientation 1", [&](Byte_Builder& b) { scout(b, 1); },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->x, 888);
         EXPECT_EQ(ima->y, 1000);
         // Orientation 1 gives the sagittal bit; the next two cases show that 2 gives the coronal
         // bit and that the invalid 3 ends up with the coronal bit as well, after its warning.
         EXPECT_EQ(ima->scan_type, SCAN_SCOUT | SCAN_SAGITTAL);
       },
       "\x02" "Scout Orient:         \x01" "AP"},
      {"scout orientation 2", [&](Byte_Builder& b) { scout(b, 2); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, SCAN_SCOUT | SCAN_CORONAL); }, nullptr},
      {"scout orientation 3 warns", [&](Byte_Builder& b) { scout(b, 3); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, SCAN_SCOUT | SCAN_CORONAL); },
       MSG_WARNING_HEAD "Invalid value for Scout Orient. (val=3)"},
      {"512 pixels over 480 mm pass a pixel size of 0.9375",
       [](Byte_Builder& b) { Matrix_512_Over_480(b, 0.9375); },
       [](const Brin_Image* ima) {
         // 480 / 512 is 0.9375, the size the header states, so the field of view is kept in dim.
         EXPECT_FLOAT_EQ(ima->g1.dim.x, 480.0f);
         EXPECT_FLOAT_EQ(ima->g1.dim.y, 480.0f);
       },
       nullptr},
      {"a pixel size of 0.5 replaces the field of view",
       [](Byte_Builder& b) { Matrix_512_Over_480(b, 0.5); },
       [](const Brin_Image* ima) {
         // The field of view would give 0.9375 but the header states 0.5. The stated size wins: it
         // goes into thick, and dim is cleared to 0 so that the two cannot contradict each other.
         EXPECT_EQ(ima->g1.dim.x, 0.0f);
         EXPECT_FLOAT_EQ(ima->g1.thick.x, 0.5f);
         EXPECT_EQ(ima->g1.dim.y, 0.0f);
       },
       nullptr},
      {"contrast 2 is shown as no and still sets the route", [](Byte_Builder& b) { b.i16(Image + 108, 2); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g4.contrast_route, 1); },
       "\x02" "Contrast:             \x01" "no"},
      {"data range 16 keeps 12 bits", [](Byte_Builder& b) { b.i16(Image + 436, 16); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g2.pix_size, 12); },
       "\x02" "Data Range:           \x01" "16"},
      {"an entry outside its table warns and leaves the field",
       [](Byte_Builder& b) { b.i16(Image + 98, 7).i16(Image + 434, 9); },
       [](const Brin_Image* ima) {
         // Both fields had a value in the unpatched fixture, 0x10 and SCAN_AXIAL. The zeros show
         // that an unknown code is not replaced by a default.
         EXPECT_EQ(ima->g3.patient_orientation, 0);
         EXPECT_EQ(ima->scan_type, 0);
       },
       MSG_WARNING_HEAD "Invalid value for Patient orient. (val=7)"},
  };
  Run_Header_Cases(fixture, Big_Endian, FORMAT_GE_9800, cases);
}

// A 512 x 512 image whose map stores 400 pixels in row 0, the whole of row 1 and nothing below.
std::vector<unsigned char> Wide_Map_Image()
{
  Byte_Builder b = Patch(Fixtures.Bytes("ct9800_map.img"));
  // Cutting at Map drops the 16-row map and its stream but keeps the headers, so the larger map
  // and the new stream can be laid down behind them.
  b.resize(Map);
  b.i16(76, 1536);  // the data after a map of 1024 bytes
  b.i16(Image + 246, 512);
  // 512 rows of two bytes make the 1024 bytes of the map. Row 0 gets 200, which is 400 pixels, row
  // 1 gets 256, which is all 512, and the zeros leave the other rows without stored pixels.
  b.fill(Map, 1024, 0).i16(Map, 200).i16(Map + 2, 256);
  // A byte with its top bit clear begins a two-byte value: 01 2C is 300. With the top bit set, the
  // low seven bits are a signed step: 0x85 adds 5 and gives 305, 0xFE adds -2 and gives 303.
  b.bytes(3072, {0x01, 0x2C, 0x85, 0xFE});
  // 0x80 is a step of 0 and repeats the value. Three pixels of row 0 are already written, so 400 -
  // 3 = 397 steps finish it and 512 more fill row 1.
  b.fill(3076, 397 + 512, 0x80);
  return b.vector();
}

TEST_F(GeCt9800Test, MapRowsAreCentredBetweenFillPixelsAndTheValueRunsOn)
{
  Reader_Outcome read = Read_Both_Ways(Wide_Map_Image(), FORMAT_GE_9800, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const std::vector<uint16_t> pixels = Pixels_Of<uint16_t>(read.first->data, 512 * 512);
  ASSERT_EQ(pixels.size(), 512u * 512u);
  // Row 0 stores 400 pixels around column 256: they run from 256 - 200 = 56 to 256 + 200 - 1 =
  // 455. Columns 55 and 456 are the fill pixels right beside them, so a shift by one column fails
  // here.
  for (int c : {0, 55, 456, 511}) {
    EXPECT_EQ(pixels[c], 0x8000) << c;
  }
  EXPECT_EQ(pixels[56], 300);
  EXPECT_EQ(pixels[57], 305);
  EXPECT_EQ(pixels[58], 303);
  EXPECT_EQ(pixels[455], 303);
  EXPECT_EQ(pixels[512], 303);  // row 1 starts from the value row 0 ended with
  EXPECT_EQ(pixels[1023], 303);
  // Row 2 has a line size of 0, so even its middle column is fill.
  EXPECT_EQ(pixels[2 * 512 + 256], 0x8000);
}

TEST_F(GeCt9800Test, CopyAndFreeCarryTheMap)
{
  // A memory block stays while the outcome lives, for the copy's pixel read.
  Reader_Outcome read = Read_As_Memory(Fixtures.Bytes("ct9800_map.img"), FORMAT_GE_9800);
  ASSERT_TRUE(read.accepted);
  Brin_Image* copy = Brin_Image_New(nullptr, "copy");
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, const_cast<Brin_Image*>(read.first)), 1);
  const auto* from = static_cast<const GE_CT9800_Storage*>(read.first->g2.storage);
  const auto* to = static_cast<const GE_CT9800_Storage*>(copy->g2.storage);
  ASSERT_NE(to, nullptr);
  // The copy must own both its struct and its line size array. The copy is freed below while the
  // first record lives on, so a shared array would be gone under that record.
  EXPECT_NE(to, from);
  EXPECT_NE(to->line_size, from->line_size);
  EXPECT_EQ(std::vector<int16_t>(to->line_size, to->line_size + to->line_count),
            std::vector<int16_t>(from->line_size, from->line_size + from->line_count));
  // The copy decodes its pixels with its own map, which shows that the copied line sizes are
  // usable and not merely equal.
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, copy), 1);
  EXPECT_EQ(Pixels_Of<uint16_t>(copy->data, 256), Fixture_Pixels("ct9800_map"));
  Brin_Image_Free_Header(nullptr, copy);

  // The scout has no map: here the copy and the free have to cope with a null storage pointer.
  Reader_Outcome scout = Read_Both_Ways(Fixtures.Bytes("ct9800_scout.img"), FORMAT_GE_9800);
  Brin_Image* plain = Brin_Image_New(nullptr, "plain");
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, plain, const_cast<Brin_Image*>(scout.first)), 1);
  EXPECT_EQ(plain->g2.storage, nullptr);
  Brin_Image_Free_Header(nullptr, plain);
}

// Damaged files, each with the messages a user sees; header refusals give no record.
struct Refusal_Case {
  const char* name;
  // Applied to a fresh copy of the map fixture, so damage does not add up from case to case.
  std::function<void(Byte_Builder&)> change;
  bool header;  // the header is accepted (the pixel read is judged)
  int pixels;   // the pixel read's result
  // A message is its level, a colon and its text. The list is compared whole and in order, so an
  // extra message fails the case too.
  std::vector<std::string> messages;
};

TEST_F(GeCt9800Test, DamagedFilesAreRefusedWithTheirMessages)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("ct9800_map.img");
  // Block starts count 16-bit words: a start of -4 is the seek to byte -8 that the message names.
  // Line sizes take two bytes a row, so Map + 6 is row 3, and 300 there would mean 600 pixels in a
  // row of 16. A stream that ends inside a row still counts as read, with result 1 and a message;
  // a bad map or a file that ends at the pixel offset gives 0.
  const Refusal_Case cases[] = {
      {"no key word", [](Byte_Builder& b) { b.text(0, "9801"); }, false, 0,
       {"2:" MSG_ERROR_HEAD "Invalid Image: Misplaced key work \"9800\""}},
      {"a negative block size", [](Byte_Builder& b) { b.i16(80, -1); }, false, 0,
       {"2:" MSG_ERROR_HEAD "Invalid block size in GE CT 9800 directory: exam (" STYLE_BLUE
        "-1" STYLE_BLACK ")"}},
      {"a block beyond the input", [](Byte_Builder& b) { b.i16(82, 10); }, false, 0,
       {"2:End of File while reading: (1311 /vs/ 5632) (<input>)"}},
      {"a negative block start", [](Byte_Builder& b) { b.i16(70, -4); }, false, 0,
       {"2:" MSG_ERROR_STYLED "while seeking pos -8", "2:Invalid argument", "2:file: (<input>)"}},
      {"a line size of 300", [](Byte_Builder& b) { b.i16(Map + 6, 300); }, true, 0,
       {"2:" MSG_ERROR_HEAD "Bad image map in GE CT 9800 header: row " STYLE_BLUE "3" STYLE_BLACK
        " (line size " STYLE_BLUE "300" STYLE_BLACK ") on " STYLE_BLUE "16" STYLE_BLACK " pixels"}},
      {"a line size of -1", [](Byte_Builder& b) { b.i16(Map, -1); }, true, 0,
       {"2:" MSG_ERROR_HEAD "Bad image map in GE CT 9800 header: row " STYLE_BLUE "0" STYLE_BLACK
        " (line size " STYLE_BLUE "-1" STYLE_BLACK ") on " STYLE_BLUE "16" STYLE_BLACK " pixels"}},
      {"a stream cut in row 5", [](Byte_Builder& b) { b.resize(Map_Data + 70); }, true, 1,
       {"2:" MSG_ERROR_HEAD "GE CT 9800 pixel data end at row " STYLE_BLUE "5" STYLE_BLACK
        " of " STYLE_BLUE "16"}},
      {"no pixel data", [](Byte_Builder& b) { b.resize(Map_Data); }, true, 0,
       {"2:" MSG_ERROR_HEAD "No pixel data after the header: (" STYLE_BLUE "2560" STYLE_BLACK
        " bytes /vs/ offset " STYLE_BLUE "2560" STYLE_BLACK ") (<input>)"}},
  };
  for (const Refusal_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Byte_Builder b = Patch(fixture);
    c.change(b);
    Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_GE_9800, true);
    ASSERT_EQ(read.accepted, c.header);
    if (c.header) {
      // The record's text carries the result of the pixel read. It is looked up under this
      // condition because a refused header leaves no records[0].
      EXPECT_NE(read.records[0].find("pixels:" + std::to_string(c.pixels)), std::string::npos);
    }
    EXPECT_EQ(read.messages, c.messages);
  }
}

TEST_F(GeCt9800Test, TheStreamCutInARowKeepsWhatItDecoded)
{
  Byte_Builder b = Patch(Fixtures.Bytes("ct9800_map.img"));
  // The same cut as in the refusal table, where the message puts the end of the stream in row 5.
  b.resize(Map_Data + 70);
  Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_GE_9800, true);
  ASSERT_TRUE(read.accepted);
  const std::vector<uint16_t> pixels = Pixels_Of<uint16_t>(read.first->data, 256);
  const std::vector<uint16_t> whole = Fixture_Pixels("ct9800_map");
  ASSERT_EQ(pixels.size(), whole.size());
  // Rows 0 to 3, 64 pixels, lie well before the cut and have to equal the whole picture.
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 4 * 16, pixels.begin()));
  // Rows that were not reached hold 0 and not the fill value 0x8000, since fill pixels are written
  // as a row is decoded.
  EXPECT_EQ(pixels[15 * 16 + 7], 0);  // the rows the stream never reached
}

TEST_F(GeCt9800Test, EveryCutEndsCleanly)
{
  for (const char* name : {"ct9800_map.img", "ct9800_scout.img"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> bytes = Fixtures.Bytes(name);
    // The sweep gives back the lengths at which a shortened file was still accepted.
    const std::vector<size_t> accepted = Truncation_Sweep(bytes, FORMAT_GE_9800);
    // The headers end with the image map: every cut after it is a whole header.
    for (size_t n : accepted) {
      // Character 7 tells the fixtures apart: 'm' of map or 's' of scout. The map file needs its
      // headers up to 2048 + 512 = 2560 bytes, the scout up to 1536 + 512 = 2048.
      EXPECT_GE(n, name[7] == 'm' ? Map + 512 : Image + 512);
    }
  }
}

}  // namespace
