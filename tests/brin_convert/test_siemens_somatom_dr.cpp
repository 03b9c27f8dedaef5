// Siemens Somatom DR files (formats 55 and 56): the disk and tape fixtures of
// tools/make_ct_native_fixtures.py found by detection and read both ways with their pixels, the
// blocks' fields as one table of patched copies, the decoder on streams built here, and the
// refusals of short inputs and streams.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_read.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_ct_native_support.h"
#include "test_siemens_support.h"
#include "utility_message.h"

namespace {

using namespace ct_native_test;
using siemens_test::Builder_Of;
using SomatomDrTest = ::testing::Test;

// Offsets within a disk file. The hospital text and the orientation labels are patched relative to
// Annotation, and Disk_Data equals the file_offset of 2048 that the disk fixture must report, so
// the line table and the coded stream start there.
constexpr size_t Annotation = 512, Disk_Data = 2048;

// This fixture needs the pixel decoder as well as the header fields, because its archive code A2
// means compressed. The expected pixel format is therefore the one left after decoding, while the
// compression field still reads 1.
TEST_F(SomatomDrTest, TheDiskFixtureIsFoundAndGivesItsFieldsAndPixelsBothWays)
{
  Reader_Outcome read = Read_Fixture("somatom_dr_disk.img", FORMAT_SIEMENS_SOMATOM_DR);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(format, FORMAT_SIEMENS_SOMATOM_DR), FIELD_IS(file_offset, 2048u),
      FIELD_IS(modality, BRIN_MODALITY('C', 'T')), FIELD_IS(g4.manufacturer, "SIEMENS"),
      FIELD_IS(g4.model, "SOMATOM DR2"), FIELD_IS(x, 16), FIELD_IS(y, 16),
      FIELD_IS(g2.compression, 1), FIELD_IS(scan_type, SCAN_AXIAL), FIELD_IS(g1.dim.x, 250.0f),
      FIELD_IS(g4.scan_time, 3.0f), FIELD_IS(g4.kvp, 125.0f), FIELD_IS(g4.exposure, 300.0f),
      FIELD_IS(g1.thick.z, 8.0f), FIELD_IS(g4.gantry_tilt, -5.0f),
      FIELD_IS(g4.table_position, -100.0f), FIELD_IS(g4.table_height, 120.0f),
      FIELD_IS(g4.generator_power, 30.0f), FIELD_IS(g4.rotation_dir, 1),
      FIELD_IS(g3.patient_orientation, 0x20), FIELD_IS(g3.patient_rotation, 3),
      FIELD_IS(g2.window_width, 350), FIELD_IS(g2.window_center, 40),
      FIELD_IS(g3.hospital_name, "ST MARY HOSPITAL"), FIELD_IS(g3.patient_name.family, "DOE"),
      FIELD_IS(g1.image_num, 42u), FIELD_IS(g1.orient_col, 5),  // "HE" at the top
      FIELD_IS(g1.orient_row, 2),  // "LE" down the right edge
      // The pixels are decoded: 16 bits, no offset any more.
      FIELD_IS(g2.pix_size, 16), FIELD_IS(g2.pix_high_bit, 15), FIELD_IS(g2.pix_offset, 0.0f),
  });
  // 256 is 16 x 16, the matrix the file itself states. The 256x256 in the dump line for A2 is only
  // the text for that code and does not size the image.
  EXPECT_EQ(Pixels_Of<uint16_t>(ima->data, 256), Fixture_Pixels("somatom_dr_disk"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Model designation:   \x01 320 (SOMATOM DR2)"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Archiving mode:      \x01 A2 (256x256 compressed, 11 bits)"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Patient pos. 2:      \x01 3 (left lateral)"));
  // The box prints the annotation's own text, so it shows DR3 although the model field, which
  // follows designation 320, is DR2. The name with its blanks takes 15 characters, which is why
  // the hospital patches below write at Annotation + 15, and the hospital text fills the next 25.
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02| \x01SOMATOM DR3    ST MARY HOSPITAL         \x02 |"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02+------------------------------------------+"));
}

TEST_F(SomatomDrTest, TheTapeFixtureIsFoundAndReadPlain)
{
  Reader_Outcome read = Read_Fixture("somatom_dr_tape.img", FORMAT_SIEMENS_SOMATOM_DR_2);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  // With B0 nothing is decompressed, so the pixel format keeps the header's 12 bits and high bit
  // 11 instead of becoming 16 and 15 as for the disk file. The pixel offset of 4096 is 2048 more
  // than on disk.
  Expect_Fields(ima, {
      FIELD_IS(file_offset, 4096u), FIELD_IS(g2.compression, 0), FIELD_IS(g2.pix_size, 12),
      FIELD_IS(g2.pix_high_bit, 11),  // the binary block's, over the tape header's 12
      FIELD_IS(scan_type, SCAN_SCOUT),
      // the annotation's, over the scan number 12
      FIELD_IS(g1.image_num, 42u),
      // The two-digit year reaches the pipeline's date repair.
      FIELD_IS(g1.image_date.year, 1991), FIELD_IS(g1.image_date.month, 3),
      FIELD_IS(g1.image_date.day, 12),
  });
  EXPECT_EQ(Pixels_Of<uint16_t>(ima->data, 256), Fixture_Pixels("somatom_dr_tape"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02\xF1------ SOMATOM DR Tape Header ------"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "File code:            \x01 P (image file)"));
  EXPECT_TRUE(Captured_Holds(MSG_TRACE, "\x02" "Archive mode:         \x01 B0 (256x256 uncompressed, 12 bits)"));
}

// The blocks' fields on patched copies of the disk fixture.
TEST_F(SomatomDrTest, TheBlocksFieldsAsOneTable)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("somatom_dr_disk.img");
  // Builds the case for one two-character archive code, written at byte 66. The lambdas outlive
  // this call inside the returned case, so they must capture the parameters by value; references
  // would dangle.
  auto archive = [](const char* mode, int size, int high, int compression) {
    return Header_Case{
        mode, [mode](Byte_Builder& b) { b.text(66, mode, 2); },
        [size, high, compression](const Brin_Image* ima) {
          // These are the header's values before any decoding: A2 gives 11 bits with high bit 10
          // here, whereas the first test sees 16 and 15 once its pixels are decoded. The storage
          // size is 16 bits for every code tried.
          Expect_Fields(ima, {
              FIELD_IS(g2.pix_store, 16), FIELD_IS(g2.pix_size, size),
              FIELD_IS(g2.pix_high_bit, high), FIELD_IS(g2.compression, compression),
              FIELD_IS(x, 16),  // the matrix is the matrix field's
          });
        },
        nullptr};
  };
  // Values outside the known ones do not make the header fail: model 311 yields a placeholder text
  // and position 9 yields orientation 0. A hospital of blanks leaves a null pointer, not an empty
  // string. Padding is cut at both ends only, so the two blanks inside "CITY  CLINIC" stay.
  const Header_Case cases[] = {
      archive("C2", 12, 11, 1),
      archive("B0", 12, 11, 0),
      archive("A2", 11, 10, 1),
      {"model 311", [](Byte_Builder& b) { b.i16(2, 311); },
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g4.model, "invalid value"); },
       "\x02" "Model designation:   \x01 311 (invalid value)"},
      {"scan mode ?T", [](Byte_Builder& b) { b.text(130, "?T", 2); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, SCAN_SCOUT); }, nullptr},
      {"rotation 0", [](Byte_Builder& b) { b.i16(190, 0); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g4.rotation_dir, 2); },
       "\x02" "Rotation direction:  \x01 0 (counterclockwise)"},
      {"a hospital of blanks", [](Byte_Builder& b) { b.fill(Annotation + 15, 25, ' '); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.hospital_name, nullptr); }, nullptr},
      {"a hospital with padding",
       [](Byte_Builder& b) { b.text(Annotation + 15, "  CITY  CLINIC   ", 25, Pad_Blank); },
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g3.hospital_name, "CITY  CLINIC"); }, nullptr},
      {"a label outside the table",
       [](Byte_Builder& b) { b.text(Annotation + 97, "XY").text(Annotation + 236, "Q"); },
       [](const Brin_Image* ima) {
         // The unpatched fixture gives 5 and 2 here, so 0 shows that an unknown label leaves the
         // direction unset.
         EXPECT_EQ(ima->g1.orient_col, 0);
         EXPECT_EQ(ima->g1.orient_row, 0);
       },
       nullptr},
      {"table height 120", [](Byte_Builder& b) { b.i16(146, 120); },
       [](const Brin_Image* ima) {
         EXPECT_FLOAT_EQ(ima->g4.table_height, 120.0f);
         // The vertical origin is the table height with its sign reversed, so 120 mm gives -120.
         EXPECT_FLOAT_EQ(ima->g1.org.y, -120.0f);
       },
       "\x02" "Table height:        \x01 120 mm"},
      {"a patient position outside the table", [](Byte_Builder& b) { b.u8(238, 9); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.patient_orientation, 0); },
       "\x02" "Patient pos. 1:      \x01 9 (unknown)"},
  };
  Run_Header_Cases(fixture, Little_Endian, FORMAT_SIEMENS_SOMATOM_DR, cases);
}

// A disk image of x by x pixels ("A2") whose pixel data are the line table (start and trailing
// count of each row) and the stored bytes of the stream.
std::vector<unsigned char> Coded_Image(uint16_t x,
                                       const std::vector<std::pair<int16_t, int16_t>>& table,
                                       const std::vector<uint8_t>& stored)
{
  // Starts from the fixture's header so that the archive code stays A2; the resize drops the
  // fixture's own pixel data, and the matrix field at 72 is then set to the new side length.
  Byte_Builder b = Builder_Of(Fixtures.Bytes("somatom_dr_disk.img"));
  b.resize(Disk_Data);
  b.i16(72, static_cast<int16_t>(x));
  size_t at = Disk_Data;
  // Each row takes 4 bytes, so the stream follows the table directly: two rows fill 2048 to 2055
  // and the stream starts at 2056.
  for (const auto& row : table) {
    b.i16(at, row.first).i16(at + 2, row.second);
    at += 4;
  }
  if (!stored.empty())
    b.bytes(at, stored.data(), stored.size());
  return b.vector();
}

// One small image for the decoder. The stream holds differences added to a running value that
// carries on from row to row, and a pixel is that value after its difference.
struct Decode_Case {
  const char* name;
  uint16_t x;
  // Start and trailing count of each row: x - start - trailing values are taken from the stream,
  // and the pixels left out at either side are 0.
  std::vector<std::pair<int16_t, int16_t>> table;
  // In file order, where the two bytes of each pair are swapped: 0x05 0x01 is consumed as 1, then
  // 5.
  std::vector<uint8_t> stored;
  std::vector<uint16_t> pixels;  // x * x, one row for each of the table's
  std::vector<std::string> messages;
};

TEST_F(SomatomDrTest, TheDecoderAsOneTable)
{
  // Rows are counted from 0 in this message, so row 1 of 2 is the second one.
  const std::string cut_row =
      "2:" MSG_ERROR_HEAD "SOMATOM DR pixel data end at row " STYLE_BLUE "1" STYLE_BLACK
      " of " STYLE_BLUE "2";
  // With start -1 and x = 2, row 0 takes three differences, 1 2 3, giving 1, 3, 6, and drops the
  // first to leave 3, 6. Row 1 has trailing -1 and takes 4 5 0, giving 10, 15, 15, and drops the
  // last. In the cut case the lone third byte is the second of its pair; its partner, due first,
  // is absent, so row 1 stays 0.
  const Decode_Case cases[] = {
      {"stored 0x05 0x01 decode as 1 then 6", 2, {{0, 0}, {0, 2}}, {0x05, 0x01}, {1, 6, 0, 0}, {}},
      {"an escape and the byte after it are skipped", 2, {{0, 1}, {2, 0}}, {0x00, 0xE3, 0x00, 0x02},
       {2, 0, 0, 0}, {}},
      {"counts adding up to x consume nothing", 2, {{1, 1}, {0, 0}}, {0x05, 0x01}, {0, 0, 1, 6}, {}},
      {"negative counts move the stream, not the pixels", 2, {{-1, 0}, {0, -1}},
       {0x02, 0x01, 0x04, 0x03, 0x00, 0x05}, {3, 6, 10, 15}, {}},
      {"a stream cut in the second row", 2, {{0, 0}, {0, 0}}, {0x02, 0x01, 0x03}, {1, 3, 0, 0},
       {cut_row}},
  };
  for (const Decode_Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bytes = Coded_Image(c.x, c.table, c.stored);
    Reader_Outcome read = Read_Both_Ways(bytes, FORMAT_SIEMENS_SOMATOM_DR, true);
    // A cut stream still counts as an accepted image: the rows decoded so far are kept and the
    // damage shows only in the messages.
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(read.messages, c.messages);
    const std::vector<uint16_t> pixels = Pixels_Of<uint16_t>(read.first->data, c.pixels.size());
    EXPECT_EQ(pixels, c.pixels);
  }
}

TEST_F(SomatomDrTest, AStreamLongerThanTheOldWorkAreaIsDecodedWhole)
{
  // 512 x 512 pixels of +1 each, every one behind an escape: 786,432 bytes of stream.
  std::vector<std::pair<int16_t, int16_t>> table(512, {0, 0});
  // Bytes in the order the decoder consumes them: escape, skipped byte, difference of 1.
  std::vector<uint8_t> decoding;
  for (int i = 0; i < 512 * 512; ++i)
    decoding.insert(decoding.end(), {0xE1, 0x00, 0x01});
  std::vector<uint8_t> stored(decoding.size());
  // Swaps each pair into file order. The length must be even, as 786,432 is; with an odd one the
  // last k ^ 1 would index past the end.
  for (size_t k = 0; k < decoding.size(); ++k)
    stored[k ^ 1] = decoding[k];
  Byte_Builder b = Builder_Of(Coded_Image(512, table, stored));
  Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_SIEMENS_SOMATOM_DR, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const std::vector<uint16_t> pixels = Pixels_Of<uint16_t>(read.first->data, 512 * 512);
  EXPECT_EQ(pixels[0], 1);
  // The running value is never reset between rows, so pixel i is i + 1 modulo 65536. The last is
  // 262144, four times 65536, and hence 0.
  EXPECT_EQ(pixels[512 * 512 - 1], static_cast<uint16_t>(512 * 512));
}

TEST_F(SomatomDrTest, ShortPixelDataAreRefused)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("somatom_dr_disk.img");
  {
    SCOPED_TRACE("a format-55 file of 1600 bytes");
    Byte_Builder b = Builder_Of(fixture);
    // 1600 lies past the 1536 bytes the header needs but before the pixel offset of 2048, so the
    // header is accepted and no pixels are delivered.
    b.resize(1600);
    Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_SIEMENS_SOMATOM_DR, true);
    ASSERT_TRUE(read.accepted);
    EXPECT_NE(read.records[0].find("pixels:0"), std::string::npos);
    EXPECT_EQ(read.messages, std::vector<std::string>{
                                 "2:" MSG_ERROR_HEAD "No pixel data after the header: (" STYLE_BLUE
                                 "1600" STYLE_BLACK " bytes /vs/ offset " STYLE_BLUE
                                 "2048" STYLE_BLACK ") (<input>)"});
  }
  {
    SCOPED_TRACE("a stream shorter than its line table");
    Byte_Builder b = Builder_Of(fixture);
    // The fixture's 16 rows need 16 x 4 = 64 bytes of line table; 63 is the longest length that
    // still falls short.
    b.resize(Disk_Data + 63);
    Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_SIEMENS_SOMATOM_DR, true);
    ASSERT_TRUE(read.accepted);
    EXPECT_NE(read.records[0].find("pixels:0"), std::string::npos);
    EXPECT_EQ(read.messages,
              std::vector<std::string>{"2:" MSG_ERROR_HEAD
                                       "SOMATOM DR line table beyond the pixel data: (" STYLE_BLUE
                                       "63" STYLE_BLACK " /vs/ " STYLE_BLUE "64" STYLE_BLACK
                                       " bytes)"});
  }
}

TEST_F(SomatomDrTest, EveryCutEndsCleanly)
{
  const struct {
    const char* name;
    uint16_t format;
    // The shortest length at which a cut file may be accepted. Both values lie 512 bytes before
    // the fixture's pixel offset, so a cut in that gap can still pass with a header and no pixels.
    size_t header_end;
  } fixtures[] = {{"somatom_dr_disk.img", FORMAT_SIEMENS_SOMATOM_DR, 1536},
                  {"somatom_dr_tape.img", FORMAT_SIEMENS_SOMATOM_DR_2, 3584}};
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    // The sweep yields the cut lengths that were accepted; none may end inside the header.
    for (size_t n : Truncation_Sweep(Fixtures.Bytes(f.name), f.format)) {
      EXPECT_GE(n, f.header_end);
    }
  }
}

}  // namespace
