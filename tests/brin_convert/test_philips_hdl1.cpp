// Philips HDL1 and Hitachi files (formats 70 and 65): headers built by the layout (blank texts,
// big-endian numbers) with their pixels, read through detection as a file and as a memory block;
// the header's fields and geometry as tables of cases; the three unpackers on streams built
// here; the cuts of every fixture. No peer writes these files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "conv_matrix.h"
#include "local_Philips_HDL1.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "utility_message.h"

namespace {

// A header of the given image code and matrix: blank texts, the scan kind 'C', pixels of
// 0.5 mm, magnification x1, slice position "000100" (10 mm), a transverse MR plane.
Byte_Builder Header(char image_code, uint16_t x, uint16_t y, char compression = ' ')
{
  // The blanks must go in first, since the later calls write over them. A number left unset
  // therefore reads as 0x2020 = 8224 and not as 0, which is why the numbers that matter are
  // written out below.
  Byte_Builder b(Big_Endian);
  b.fill(0, HDL1_Header_Size, ' ');
  b.text(0, "HDL1").u16(50, 1).u16(66, x).u16(68, y);
  b.u8(109, 'C').u8(112, static_cast<uint8_t>(image_code));
  b.u8(120, static_cast<uint8_t>(compression));
  b.text(128, "CITY HOSPITAL").text(148, "DOE^JANE").text(174, "ID-42");
  b.text(184, "0007").u8(189, 'F').text(190, "500102").text(196, "990315").text(202, "101530");
  b.text(214, "5.0").text(218, "2.5s").text(224, "120").text(228, "200").text(232, "000100");
  b.text(256, "AP ").u8(268, 'T').u8(270, 'R').text(272, "HF").text(274, "S ");
  b.text(276, "FIRST COMMENT");
  // Spacing is in thousandths of a millimetre and magnification in thousandths: 500 at 1000 gives
  // 0.5 mm, and 500 at 2000 gives 0.25 mm.
  b.u16(416, 500).u16(418, 500).u16(420, 1000).i16(422, 0).i16(424, 0).text(428, "0250");
  // The window's centre and width fill the last four bytes of the 1,024-byte header, so a header
  // short by one byte already loses part of the width.
  b.u16(1020, 40).u16(1022, 400);
  return b;
}

// count values of a gradient, big-endian, after the header.
void Add_Plain_Pixels(Byte_Builder& b, uint32_t count)
{
  // Runs from -200 upwards, so 256 pixels end at 55. Values on both sides of zero show a wrong
  // sign as well as a wrong byte order.
  for (uint32_t i = 0; i < count; ++i)
    b.i16(HDL1_Header_Size + 2 * i, static_cast<int16_t>(i % 1000 - 200));
}

std::vector<unsigned char> Bytes(const Byte_Builder& b)
{
  return b.vector();
}

// ---- header ----------------------------------------------------------------------------------

TEST(PhilipsHDL1Test, TheImageCodeChoosesTheModalityAndItsFields)
{
  // 'R': Hitachi MR, found as format 65.
  Byte_Builder mr = Header('R', 16, 16);
  mr.text(110, "SR").text(122, "MP50").text(406, "31").text(982, "  HEAD COIL ");
  // Offset 256 is read by image code: here its three characters are the number of images, 12,
  // while a CT header has a view such as "AP " or "LAT" there. The signed byte at 827 must come
  // out as -2, not 254.
  mr.u8(259, '2').u8(263, '1').text(256, "012").i8(827, -2).i32(828, 63000000);
  // The field strength is in hundredths, so 150 gives 1.5.
  mr.i16(850, 150).i32(978, 321);
  Add_Plain_Pixels(mr, 256);
  ASSERT_EQ(Detected_Format(Bytes(mr)), FORMAT_HITACHI_MPR);
  const Reader_Outcome mr_read = Read_Both_Ways(Bytes(mr), 0, true);
  ASSERT_TRUE(mr_read.accepted);
  EXPECT_TRUE(mr_read.messages.empty());
  const Brin_Image* ima = mr_read.first;
  Expect_Fields(ima, {
      FIELD_IS(modality, BRIN_MODALITY('M', 'R')), FIELD_IS(g4.manufacturer, "Hitachi"),
      FIELD_IS(g4.model, "MRP5000"), FIELD_IS(g4.scanning_sequence, "SE"),
      FIELD_IS(g1.series_comment, "Protocol: 3=SE, 1=Head"),
      FIELD_IS(g4.mr.receiving_coil, "HEAD COIL"),
      // the integer value: "2.5s" gives 2
      FIELD_IS(g4.mr.TR, 2.0f),
      FIELD_IS(g4.mr.TE, 120.0f), FIELD_IS(g4.mr.TI, 200.0f), FIELD_IS(g4.mr.echo_train, 2),
      FIELD_IS(g4.mr.echo_num, 1), FIELD_IS(g1.nb_images_acq, 12),
      FIELD_IS(g4.mr.nb_averages, -2.0f), FIELD_IS(g4.mr.frequency, 63000000.0f),
      FIELD_IS(g4.mr.field_strength, 1.5f), FIELD_IS(g4.scan_time, 321.0f),
      FIELD_IS(scan_type, SCAN_AXIAL), FIELD_IS(g1.orient_col, 4), FIELD_IS(g1.orient_row, 1),
  });

  // A blank: Philips CT, format 70.
  Byte_Builder ct = Header(' ', 16, 16);
  ct.text(122, "SR7 ");
  Add_Plain_Pixels(ct, 256);
  ASSERT_EQ(Detected_Format(Bytes(ct)), FORMAT_PHILIPS_HDL1);
  const Reader_Outcome read = Read_Both_Ways(Bytes(ct), 0, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  ima = read.first;
  // The same texts mean other things than in the MR header above: "120" is the tube voltage here
  // and TE there, "200" the tube current and TI. "2.5s" keeps its fraction as the scan time but
  // loses it as TR.
  Expect_Fields(ima, {
      FIELD_IS(modality, BRIN_MODALITY('C', 'T')), FIELD_IS(g4.manufacturer, "Philips"),
      FIELD_IS(g4.model, "TOMOSCAN SR"), FIELD_IS(g4.scanning_sequence, nullptr),
      FIELD_IS(g4.kvp, 120.0f), FIELD_IS(g4.tube_current, 200.0f), FIELD_IS(g4.scan_time, 2.5f),
  });
  // Fields both share.
  for (const Brin_Image* both : {mr_read.first, read.first}) {
    // Dates are yymmdd, so "500102" is a birth in month 1 and "990315" falls in 1999. The table
    // position is in tenths: "000100" gives 10 mm. Both outcomes must still be alive here, since
    // they hold the records.
    Expect_Fields(both, {
        FIELD_IS(g3.hospital_name, "CITY HOSPITAL"), FIELD_IS(g3.patient_name.family, "DOE"),
        FIELD_IS(g3.patient_ID, "ID-42"), FIELD_IS(g3.comments[0], "FIRST COMMENT"),
        FIELD_IS(g3.comments[1], nullptr),  // blank: unset
        FIELD_IS(g3.patient_sex, 'F'), FIELD_IS(g1.image_num, 7u),
        FIELD_IS(g1.image_date.year, 1999), FIELD_IS(g1.image_time.minute, 15),
        FIELD_IS(g3.patient_birth_date.month, 1), FIELD_IS(g1.thick.z, 5.0f),
        FIELD_IS(g1.inc.x, 0.5f), FIELD_IS(g1.dim.x, 250.0f), FIELD_IS(g4.table_position, 10.0f),
        FIELD_IS(g2.window_center, 40), FIELD_IS(g2.window_width, 400), FIELD_IS(g2.pix_sign, 1),
        FIELD_IS(g2.pix_swap, 1), FIELD_IS(file_offset, 1024u),
    });
  }
}

TEST(PhilipsHDL1Test, AnUnknownImageCodeIsReportedAndReadAsCT)
{
  // The format is passed in, so the image code is not needed to find it. The unknown code costs
  // one message and the read goes on as CT; it does not refuse the file.
  Byte_Builder b = Header('_', 16, 16);
  Add_Plain_Pixels(b, 256);
  Reader_Outcome read = Read_Both_Ways(Bytes(b), FORMAT_PHILIPS_HDL1);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->modality, BRIN_MODALITY('C', 'T'));
  EXPECT_EQ(read.messages,
            std::vector<std::string>{"2:" MSG_ERROR_HEAD "Unrecognize image code: \x01_"});
}

TEST(PhilipsHDL1Test, PlainPixelsAreReadBigEndianAtTheirOffset)
{
  Byte_Builder b = Header(' ', 16, 16);
  Add_Plain_Pixels(b, 256);
  EXPECT_TRUE(Read_Both_Ways(Bytes(b), FORMAT_PHILIPS_HDL1, true).accepted);
  // Read again as a memory block to get a record that can be changed: loading the pixels writes to
  // it, while the two-way read above serves only for its result.
  Reader_Outcome read = Read_As_Memory(Bytes(b), FORMAT_PHILIPS_HDL1);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  EXPECT_EQ(ima->g2.compression, 0);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  const int16_t* pixels = static_cast<const int16_t*>(ima->data);
  // The expected values repeat the formula of Add_Plain_Pixels, from -200 at 0 to 55 at 255.
  // ASSERT_EQ stops at the first wrong pixel.
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(pixels[i], i % 1000 - 200) << i;

  // The compression is a digit in text: '4' becomes 4, and the blank of the first read became 0.
  // The header read accepts it without unpacking anything.
  b.u8(120, '4');
  read = Read_Both_Ways(Bytes(b), FORMAT_PHILIPS_HDL1);
  EXPECT_EQ(read.first->g2.compression, 4);
}

TEST(PhilipsHDL1Test, TheFileSizeChoosesWhereThePixelsStart)
{
  // Each pair of sizes lies one byte apart across a limit. For MR the limit is the plain image
  // itself: 256 * 256 * 2 + 1024 = 132096 bytes still start at 1024, and one byte more moves the
  // start to 8192. The two CT matrices switch at sizes below their plain 16-bit length, and there
  // the limit itself already gives 8192.
  const struct {
    char code;
    uint16_t x, y;
    uint32_t size, offset;
  } cases[] = {
      {' ', 512, 512, 425984, 8192}, {' ', 512, 512, 425983, 1024},
      {' ', 320, 320, 171008, 8192}, {' ', 320, 320, 171007, 1024},
      {'R', 256, 256, 132096, 1024}, {'R', 256, 256, 132097, 8192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.code) + " " + std::to_string(c.x) + " in " +
                 std::to_string(c.size));
    Byte_Builder b = Header(c.code, c.x, c.y);
    // The length alone is under test, so no pixels are written.
    b.resize(c.size);
    Reader_Outcome read = Read_Both_Ways(Bytes(b), 0);
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(read.first->file_offset, c.offset);
  }
}

// The fields decoded from changed headers (CT unless the case changes the image code).
struct Field_Case {
  const char* name;
  std::function<void(Byte_Builder&)> change;
  std::function<void(const Brin_Image*)> check;
};

TEST(PhilipsHDL1Test, HeaderFieldsAsOneTable)
{
  const Field_Case cases[] = {
      {"gantry tilt 0150", [](Byte_Builder& b) { b.text(244, "0150"); },
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.gantry_tilt, -15.0f); }},
      {"RD", [](Byte_Builder& b) { b.text(274, "RD"); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.patient_rotation, 4); }},
      {"LD and FF",
       [](Byte_Builder& b) { b.text(274, "LD").text(272, "FF"); },
       [](const Brin_Image* ima) {
         // The rotation values in this table are 1 for "S ", 3 for LD and 4 for RD, and the
         // orientation is 0x10 for HF and 0x20 for FF. Words that are not known leave both at 0.
         EXPECT_EQ(ima->g3.patient_rotation, 3);
         EXPECT_EQ(ima->g3.patient_orientation, 0x20);
       }},
      {"HF", nullptr, [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g3.patient_orientation, 0x10);
         EXPECT_EQ(ima->g3.patient_rotation, 1);
       }},
      {"unknown words set nothing", [](Byte_Builder& b) { b.text(272, "XX").text(274, "QQ"); },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g3.patient_orientation, 0);
         EXPECT_EQ(ima->g3.patient_rotation, 0);
       }},
      {"effective FOV 250 whatever follows", [](Byte_Builder& b) { b.text(252, "2509"); },
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.scan_diameter, 250.0f); }},
      {"magnification 0 as x1", [](Byte_Builder& b) { b.u16(420, 0); },
       [](const Brin_Image* ima) {
         // A magnification of 0 must give the same 0.5 mm as 1000 does, since a spacing divided by
         // zero would not be finite.
         EXPECT_FLOAT_EQ(ima->g1.inc.x, 0.5f);
         EXPECT_FLOAT_EQ(ima->g1.thick.y, 0.5f);
       }},
      {"magnification x2 halves the spacing", [](Byte_Builder& b) { b.u16(420, 2000); },
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g1.inc.y, 0.25f); }},
      {"lateral scanogram", [](Byte_Builder& b) { b.u8(109, 'S').text(256, "LAT"); },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->scan_type, SCAN_SCOUT | SCAN_SAGITTAL);
         EXPECT_EQ(ima->g1.orient_col, 4);
         EXPECT_EQ(ima->g1.orient_row, 5);
       }},
      {"frontal scanogram, L", [](Byte_Builder& b) { b.u8(109, 'S').u8(270, 'L'); },
       [](const Brin_Image* ima) {
         // Offset 256 still holds the default "AP ", which makes this view coronal where "LAT"
         // made the one above sagittal. The 'L' at 270 gives row 2, where the default 'R' gives 1
         // in the transverse image.
         EXPECT_EQ(ima->scan_type, SCAN_SCOUT | SCAN_CORONAL);
         EXPECT_EQ(ima->g1.orient_col, 5);
         EXPECT_EQ(ima->g1.orient_row, 2);
       }},
      {"MR ARS system type", [](Byte_Builder& b) { b.u8(112, 'A').text(122, "ARSX"); },
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g4.model, "AIRIS"); }},
      {"MR unknown system type", [](Byte_Builder& b) { b.u8(112, 'A').text(122, "XY12"); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g4.model, nullptr); }},
      {"MR protocol 9 7", [](Byte_Builder& b) { b.u8(112, 'P').text(406, "97"); },
       [](const Brin_Image* ima) {
         // The two digits are looked up separately: 9 has no meaning as a first code and is shown
         // as Invalid, and 7 is still named after it.
         EXPECT_STREQ(ima->g1.series_comment, "Protocol: 9=Invalid, 7=Other");
       }},
      {"MR protocol without a first code", [](Byte_Builder& b) { b.u8(112, 'P').u8(406, 0); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g1.series_comment, nullptr); }},
      {"MR sagittal scout", [](Byte_Builder& b) { b.u8(112, 'I').u8(109, 'S').u8(268, 'S'); },
       [](const Brin_Image* ima) {
         // For MR the plane comes from the letter at 268. Offset 256 still holds "AP ", which
         // would have made a CT scanogram coronal.
         EXPECT_EQ(ima->scan_type, SCAN_SCOUT | SCAN_SAGITTAL);
         EXPECT_EQ(ima->g1.orient_col, 5);
         EXPECT_EQ(ima->g1.orient_row, 4);
       }},
      {"MR angulation code 9 applies the two it holds",
       [](Byte_Builder& b) {
         // Code 9 takes both axes, S by 15 degrees and T by 30. The check asks just for a finite
         // direction; the test of the angulations below compares values.
         b.u8(112, 'R').u8(269, '9').u8(242, 'S').u8(243, 'T');
         b.text(244, "0150").text(248, "0300");
       },
       [](const Brin_Image* ima) { EXPECT_TRUE(std::isfinite(ima->g1.dir_h.x)); }},
  };
  for (const Field_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Byte_Builder b = Header(' ', 16, 16);
    // Calling an empty std::function throws. The HF case has no change because the default header
    // already holds "HF" and "S ".
    if (c.change != nullptr)
      c.change(b);
    Add_Plain_Pixels(b, 256);
    Reader_Outcome read = Read_Both_Ways(Bytes(b), FORMAT_PHILIPS_HDL1);
    ASSERT_TRUE(read.accepted);
    c.check(read.first);
  }
}

// The record of a header decoded on its own.
struct Decoded {
  // Decodes the builder's bytes directly, without detection or a file, and owns the record until
  // the destructor frees it. Copying is deleted because two owners would free the same record.
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  explicit Decoded(const Byte_Builder& b)
  {
    EXPECT_EQ(Philips_HDL1_Read_Header_2(nullptr, ima, b.data(), static_cast<uint32_t>(b.size())),
              1);
  }
  ~Decoded() { Brin_Image_Free_Header(nullptr, ima); }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
};

void Expect_Near(const Vect4& a, const Vect4& b)
{
  Expect_Vect(a, b.x, b.y, b.z, 1e-5);
}

TEST(PhilipsHDL1Test, MRAngulationsTurnTheDirectionsEachByItsOwnAngle)
{
  Byte_Builder plain = Header('R', 256, 256);
  plain.u8(242, 'S').u8(243, 'T').text(244, "0150").text(248, "0300");
  // Copied once the axes and angles are set, so the two headers differ in the code at 269 alone:
  // '0' leaves the plane as it is and '2' applies both angles.
  Byte_Builder turned = plain;
  plain.u8(269, '0');
  turned.u8(269, '2');
  Decoded base(plain), ima(turned);
  Matrix4 m;
  Matrix4_Identity(m);
  // The angles are in tenths of a degree: "0150" with axis S turns by +15 degrees about X, "0300"
  // with axis T by -30 degrees about Z. Turns about different axes do not commute, so X has to
  // stay before Z.
  Matrix_Rotate_X(m, 15.0f * BRIN_DEG_TO_RAD, MATRIX4_AFTER);
  Matrix_Rotate_Z(m, -30.0f * BRIN_DEG_TO_RAD, MATRIX4_AFTER);
  Vect4 h = base.ima->g1.dir_h, v = base.ima->g1.dir_v, d;
  Vect4_Apply_Matrix(h, h, m);
  Vect4_Apply_Matrix(v, v, m);
  // Taken from the two turned vectors, so it must come after both have been through the matrix.
  Vect4_Cross(d, h, v);
  Expect_Near(ima.ima->g1.dir_h, h);
  Expect_Near(ima.ima->g1.dir_v, v);
  Expect_Near(ima.ima->g1.dir_d, d);
  // Not a turn of zero: the angles were read.
  EXPECT_GT(std::fabs(ima.ima->g1.dir_h.y - base.ima->g1.dir_h.y), 0.1f);
}

TEST(PhilipsHDL1Test, APilotKeepsTheHeadersMatrixWithTheGeometryOfItsOwn)
{
  Byte_Builder pilot = Header(' ', 256, 256, '5');
  // An ordinary image with the size the pilot code 5 stands for. Its origin must equal the
  // pilot's, although the pilot's x and y stay at the header's 256 until its pixels are loaded.
  Byte_Builder same_size = Header(' ', 478, 431, '1');
  Decoded a(pilot), b(same_size);
  EXPECT_EQ(a.ima->x, 256);
  EXPECT_EQ(a.ima->y, 256);
  EXPECT_EQ(a.ima->g2.compression, 5);
  Expect_Near(a.ima->g1.org, b.ima->g1.org);
  // The control: an ordinary 256 x 256 image must have its origin more than 1 mm away, or the
  // equality above would prove nothing.
  Decoded c(Header(' ', 256, 256, '1'));
  EXPECT_GT(std::fabs(a.ima->g1.org.x - c.ima->g1.org.x), 1.0f);
}

TEST(PhilipsHDL1Test, TheDumpShowsEachFieldInItsColumn)
{
  // The dump is written while the header is decoded, so the mode, the level and the capture must
  // all be set before Decoded is built.
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  Capture_Start();
  Byte_Builder b = Header(' ', 16, 16);
  b.text(244, "0150");
  Decoded ima(b);
  const std::vector<std::string> texts = Captured_Texts(MSG_TRACE);
  // Compares whole texts, so column padding and control bytes count, while the order of the lines
  // does not.
  auto holds = [&texts](const std::string& line) {
    for (const std::string& text : texts)
      if (text == line)
        return true;
    return false;
  };
  EXPECT_TRUE(holds("\x02\xF1------ ------ HDL1 header ------ ------"));
  // The literal is split after \x01 because a hex escape takes every hex digit that follows;
  // joined, it would swallow the 0150.
  EXPECT_TRUE(holds("\x02 Gantry tilt:           \x01" "0150 \x02(x0.1deg)"));
  EXPECT_TRUE(holds("\x02 CT/Scano:              \x01\"C\" \x02(C=CT, S=Scano)"));
  EXPECT_TRUE(holds("\x02 X-dir matrix size:     \x01" "16"));
  EXPECT_TRUE(holds("\x02 Examination date:      \x01" "990315 (yymmdd)"));
  // A blank field is still printed, with its blanks between the colons.
  EXPECT_TRUE(holds("\x02 Stopwatch:             \x01  :  :   (HH:MM:SS)"));
  EXPECT_TRUE(holds("\x02\xF1------ ------ ------ ------ ------"));
}

TEST(PhilipsHDL1Test, AShortHeaderIsRefusedBothWays)
{
  Byte_Builder b = Header(' ', 16, 16);
  b.resize(1023);
  Reader_Outcome read = Read_Both_Ways(Bytes(b), FORMAT_PHILIPS_HDL1);
  EXPECT_FALSE(read.accepted);
  ASSERT_FALSE(read.messages.empty());
  EXPECT_NE(read.messages.back().find("End of File while reading: (1023 /vs/ 1024)"),
            std::string::npos);

  // The decoder on its own refuses a short block before it reads a byte.
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  Capture_Start();
  // 113 bytes just reach the image code at offset 112. The modality must stay 0 all the same,
  // which shows that the length is checked before the code is used.
  EXPECT_EQ(Philips_HDL1_Read_Header_2(nullptr, ima, b.data(), 113), 0);
  EXPECT_TRUE(Captured_Holds("End of File while reading: (113 /vs/ 1024)"));
  EXPECT_EQ(ima->modality, 0);
  Brin_Image_Free_Header(nullptr, ima);
}

// ---- unpackers -------------------------------------------------------------------------------

// A record of x * y pixels at the fill value, for an unpacker.
struct Unpack_Target {
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  Unpack_Target(uint16_t x, uint16_t y)
  {
    ima->x = x;
    ima->y = y;
    // Two bytes a pixel. Every pixel starts at the fill, so whatever differs from it afterwards
    // was put there by the unpacker.
    const size_t bytes = static_cast<size_t>(x) * y * 2;
    int16_t* pixels = static_cast<int16_t*>(malloc(bytes));
    for (size_t i = 0; i < bytes / 2; ++i)
      pixels[i] = HDL1_Fill;
    Brin_Image_Set_Data(ima, pixels, bytes);
  }
  ~Unpack_Target() { Brin_Image_Free_Header(nullptr, ima); }
  Unpack_Target(const Unpack_Target&) = delete;
  Unpack_Target& operator=(const Unpack_Target&) = delete;
  int16_t at(uint32_t column, uint32_t row) const
  {
    // There is no range check: a column of x or more reads from the next row.
    return static_cast<const int16_t*>(ima->data)[row * ima->x + column];
  }
  // Values a row holds that are not the fill.
  int written(uint32_t row) const
  {
    // A pixel unpacked to the fill value itself is not counted, so streams measured this way must
    // use other values.
    int n = 0;
    for (uint32_t c = 0; c < ima->x; ++c)
      n += at(c, row) != HDL1_Fill;
    return n;
  }
};

// A COMPACK row: its header and its codes.
void Compack_Row(std::vector<unsigned char>& s, int16_t line, int16_t start, int16_t count,
                 int16_t seed, const std::vector<uint8_t>& codes)
{
  // Four big-endian 16-bit numbers make a row header of 8 bytes. The cast to unsigned comes before
  // the shift so that a negative start keeps its bit pattern: -2 is written as FF FE.
  for (int16_t v : {line, start, count, seed}) {
    s.push_back(static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8));
    s.push_back(static_cast<unsigned char>(v & 0xFF));
  }
  s.insert(s.end(), codes.begin(), codes.end());
}

int Compack(Unpack_Target& t, const std::vector<unsigned char>& s)
{
  return HDL1_Unpack_Compack(nullptr, t.ima, s.data(), s.size());
}

// A COMPACK row as Compack_Row writes it.
struct Compack_Row_Of {
  // start is the first column and seed the value before the first pixel; each code is subtracted
  // from the running value. count is one more than the number of pixels, so 3 goes with two codes.
  int16_t line, start, count, seed;
  std::vector<uint8_t> codes;
};

// A COMPACK stream of rows and the bytes after them, unpacked into x by y pixels of the fill:
// the pixels (column, row, value) it must hold then, and a row (or -1) that it must leave all
// fill.
struct Compack_Case {
  const char* what;
  uint16_t x, y;
  std::vector<Compack_Row_Of> rows;
  std::vector<unsigned char> tail;
  std::vector<std::array<int, 3>> pixels;
  int untouched_row = -1;
};

void Expect_Compack(const Compack_Case& c)
{
  SCOPED_TRACE(c.what);
  Unpack_Target t(c.x, c.y);
  std::vector<unsigned char> s;
  for (const Compack_Row_Of& row : c.rows)
    Compack_Row(s, row.line, row.start, row.count, row.seed, row.codes);
  s.insert(s.end(), c.tail.begin(), c.tail.end());
  // The unpacker is expected to return 1 for damaged streams too: what could be read stays, and
  // the rest keeps the fill.
  EXPECT_EQ(Compack(t, s), 1);
  for (const auto& [column, row, value] : c.pixels)
    EXPECT_EQ(t.at(column, row), value) << "column " << column << " row " << row;
  if (c.untouched_row >= 0) {
    EXPECT_EQ(t.written(c.untouched_row), 0);
  }
}

TEST(PhilipsHDL1Test, CompackRowsFromTheirCodes)
{
  // In the first case 100 - 5 = 95 and 95 + 5 = 100, as 0xFB is -5. 0x80 announces a two-byte
  // difference: 01 00 is 256, so 1000 becomes 744. In the third, -4990 - 127 = -5117 lies below
  // -5000 and turns into 15000, and the next code counts on from there to 14999.
  const Compack_Case cases[] = {
      {"seed 100, codes 5 and -5", 16, 4, {{0, 10, 3, 100, {0x05, 0xFB}}}, {},
       {{10, 0, 95}, {11, 0, 100}, {12, 0, HDL1_Fill}, {9, 0, HDL1_Fill}}},
      {"0x80 0x01 0x00 subtracts 256", 16, 1, {{0, 0, 3, 1000, {0x80, 0x01, 0x00, 0x01}}}, {},
       {{0, 0, 744}, {1, 0, 743}}},
      {"below -5000: 15000, and on from there", 16, 1, {{0, 0, 3, -4990, {0x7F, 0x01}}}, {},
       {{0, 0, 15000}, {1, 0, 14999}}},
      {"row tails of -1000", 16, 2,
       {{0, 0, 4, -990, {0x00, 0x0A, 0x00}},      // -990 -1000 -1000
        {1, 0, 3, 10, {0x05, 0x80, 0x03, 0xED}}},  // 5 then -1000
       {},
       {{0, 0, -990}, {1, 0, HDL1_Fill}, {2, 0, HDL1_Fill}, {0, 1, 5}, {1, 1, HDL1_Fill}}},
  };
  for (const Compack_Case& c : cases)
    Expect_Compack(c);
}

TEST(PhilipsHDL1Test, CompackStaysInsideItsRowAndItsStream)
{
  // In the first case the values run from -1 to -8. The two left of the image are dropped, columns
  // 0 to 3 get -3 to -6, and the last two are dropped as well. Their codes must still be consumed,
  // or the next row header would be read from the wrong byte.
  const Compack_Case cases[] = {
      {"a row that starts left of the image and runs past its right end", 4, 3,
       {{0, -2, 9, 0, {1, 1, 1, 1, 1, 1, 1, 1}}, {1, 0, 2, 7, {0}}}, {},
       // The next row is not overwritten.
       {{0, 0, -3}, {3, 0, -6}, {0, 1, 7}, {1, 1, HDL1_Fill}}},
      {"a row whose codes run past the stream", 8, 2, {{0, 0, 30000, 0, {1, 2, 0x80, 0x00}}}, {},
       {{1, 0, -3}, {2, 0, HDL1_Fill}}},
      {"a row header cut short", 8, 2, {{0, 0, 2, 9, {0}}}, {0, 1, 0}, {{0, 0, 9}}, 1},
  };
  for (const Compack_Case& c : cases)
    Expect_Compack(c);
}

// An image entry's read of a header and a COMPACK stream.
std::vector<unsigned char> With_Stream(Byte_Builder header, const std::vector<unsigned char>& s)
{
  // The header is taken by value, so the caller's builder stays as it was.
  header.bytes(HDL1_Header_Size, s.data(), s.size());
  return header.vector();
}

TEST(PhilipsHDL1Test, ALineOutOfSequenceKeepsTheRowsBeforeIt)
{
  std::vector<unsigned char> s;
  for (int16_t line = 0; line < 6; ++line)
    Compack_Row(s, line, 0, 2, static_cast<int16_t>(line + 1), {0});
  Compack_Row(s, 7, 0, 2, 50, {0});
  const std::vector<unsigned char> bytes = With_Stream(Header('R', 8, 8, '1'), s);
  EXPECT_TRUE(Read_Both_Ways(bytes, FORMAT_HITACHI_MPR, true).accepted);
  Reader_Outcome read = Read_As_Memory(bytes, FORMAT_HITACHI_MPR);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  Capture_Start();
  // Succeeds in spite of the error: the message names the line that was due, rows 0 to 5 keep
  // their values, and the rest is fill.
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  EXPECT_TRUE(Captured_Said(2, MSG_ERROR_HEAD "uncompressing HDL1 image (line:6)"));
  const int16_t* pixels = static_cast<const int16_t*>(ima->data);
  EXPECT_EQ(pixels[5 * 8], 6);
  for (int i = 6 * 8; i < 64; ++i)
    ASSERT_EQ(pixels[i], HDL1_Fill) << i;
  EXPECT_EQ(ima->g2.pix_fill, HDL1_Fill);
}

TEST(PhilipsHDL1Test, TheStreamLengthChoosesPackOrCompack)
{
  for (const uint32_t n : {400000u, 400001u}) {
    SCOPED_TRACE(n);
    Byte_Builder b = Header(' ', 512, 512, '1');
    // At most 401,025 bytes in all, below the 425,984 at which a 512 x 512 CT file moves its
    // pixels to 8192. The stream therefore starts right after the header and is n bytes long.
    b.resize(HDL1_Header_Size + n);
    Reader_Outcome read = Read_As_Memory(b.vector(), FORMAT_PHILIPS_HDL1);
    ASSERT_TRUE(read.accepted);
    TRACE_MODE = 1;
    // Started after the header read, so the texts searched below come from the loading of the
    // pixels.
    Capture_Start();
    EXPECT_EQ(Brin_Image_Get_Image(nullptr, read.list.get()[0]), 1);
    EXPECT_EQ(Captured_Holds(MSG_TRACE, "******** image: PACK"), n > 400000);
    EXPECT_EQ(Captured_Holds(MSG_TRACE, "******** image: COMPACK"), n == 400000);
  }
}

// Each listed row (row, count) holds that many values that are not the fill.
void Expect_Written(const Unpack_Target& t, std::initializer_list<std::pair<uint32_t, int>> rows)
{
  for (const auto& [row, count] : rows)
    EXPECT_EQ(t.written(row), count) << "row " << row;
}

// The values rows 0 to last hold together.
int Written_Up_To(const Unpack_Target& t, uint32_t last)
{
  int total = 0;
  for (uint32_t row = 0; row <= last; ++row)
    total += t.written(row);
  return total;
}

// PACK over a stream of 1s long enough for every row of a square of size pixels.
void Pack_Ones(Unpack_Target& t, size_t size)
{
  // Samples are big-endian, so setting the odd bytes gives 1 in each. The stream has room for the
  // full square, more than the circle takes.
  std::vector<unsigned char> s(2 * size * size, 0);
  for (size_t i = 1; i < s.size(); i += 2)
    s[i] = 1;
  EXPECT_EQ(HDL1_Unpack_Pack(nullptr, t.ima, s.data(), s.size()), 1);
}

// PACK over a stream of 1s long enough for every row: the values each row holds.
TEST(PhilipsHDL1Test, PackRowsHoldTheInscribedCircle)
{
  {
    Unpack_Target t(512, 512);
    Pack_Ones(t, 512);
    // The half-width fits the circle of radius 256: one row in from the edge, the root of 256 *
    // 256 - 255 * 255 is 22.6, rounded to 23. That gives 46 values around column 256, from 233 to
    // 278.
    EXPECT_EQ(t.written(0), 46);
    EXPECT_EQ(t.at(232, 0), HDL1_Fill);
    EXPECT_EQ(t.at(233, 0), 1);
    EXPECT_EQ(t.at(278, 0), 1);
    EXPECT_EQ(t.at(279, 0), HDL1_Fill);
    Expect_Written(t, {{1, 64}, {2, 78}, {3, 90}, {4, 100}, {255, 512}, {256, 512}});
    EXPECT_EQ(Written_Up_To(t, 510), 206326);
    EXPECT_EQ(t.written(511), 0);  // the last row stays background
  }
  {
    Unpack_Target t(320, 320);
    Pack_Ones(t, 320);
    // The same rule with radius 160: the root of 160 * 160 - 159 * 159 is 17.9, rounded to 18, so
    // 36 values.
    EXPECT_EQ(t.written(0), 36);
    // The rule gives rows 131 and 188 (d = 132) a half-width of 158.
    Expect_Written(t, {{131, 314}, {188, 314}, {132, 316}});
    EXPECT_EQ(Written_Up_To(t, 318), 80692);
  }
}

TEST(PhilipsHDL1Test, PackStaysInsideAShortStreamAndATallImage)
{
  {
    SCOPED_TRACE("short stream: rows 0 and 1 of 46 and 64 values, then 10 of row 2");
    Unpack_Target t(512, 512);
    // 241 bytes hold 120 whole values. The odd byte at the end is half a value and must not become
    // a pixel.
    std::vector<unsigned char> s(2 * (46 + 64 + 10) + 1, 0x40);
    EXPECT_EQ(HDL1_Unpack_Pack(nullptr, t.ima, s.data(), s.size()), 1);
    EXPECT_EQ(t.written(1), 64);
    EXPECT_EQ(t.written(2), 10);
    EXPECT_EQ(t.at(233, 0), 15000);  // 0x4040 is above 15000
    EXPECT_EQ(t.written(3), 0);
  }
  {
    SCOPED_TRACE("1100 rows of 512: rows more than 512 from both ends hold nothing");
    Unpack_Target t(512, 1100);
    // A stream of zeros is enough, because 0 is not the fill and so counts as written.
    std::vector<unsigned char> s(2 * 512 * 1100, 0);
    EXPECT_EQ(HDL1_Unpack_Pack(nullptr, t.ima, s.data(), s.size()), 1);
    EXPECT_EQ(t.written(255), 512);
    // Row 530 is 531 rows from the top and 570 from the bottom, beyond 512 from either end.
    EXPECT_EQ(t.written(530), 0);
    EXPECT_EQ(t.written(1098), 64);  // d = 2; the last row (d = 1) stays background
  }
}

TEST(PhilipsHDL1Test, APilotIsReadAtItsOwnSizeUnderASmallerHeader)
{
  // The values repeat every 251, which does not divide the row length of 432: the second row
  // starts at 181, so a wrong width or a shifted row shows up.
  std::vector<unsigned char> s(2 * 432 * 477);
  for (size_t i = 0; i < s.size(); i += 2) {
    s[i] = static_cast<unsigned char>((i / 2) % 251 >> 8);
    s[i + 1] = static_cast<unsigned char>((i / 2) % 251);
  }
  const std::vector<unsigned char> bytes = With_Stream(Header(' ', 256, 256, '6'), s);
  EXPECT_TRUE(Read_Both_Ways(bytes, FORMAT_PHILIPS_HDL1, true).accepted);
  Reader_Outcome read = Read_As_Memory(bytes, FORMAT_PHILIPS_HDL1);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  EXPECT_EQ(ima->x, 256);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  // Loading replaces the header's 256 x 256 with the pilot's own size, so code that sized
  // something by x and y before the load must read them again.
  EXPECT_EQ(ima->x, 432);
  EXPECT_EQ(ima->y, 477);
  ASSERT_EQ(ima->data_size, 2u * 432 * 477);
  const int16_t* pixels = static_cast<const int16_t*>(ima->data);
  // The last of 206,064 pixels, with the value 243, shows that the stream was read to its end.
  EXPECT_EQ(pixels[432 * 477 - 1], (432 * 477 - 1) % 251);

  // A pilot stream shorter than the view leaves the rest at the fill value.
  s.resize(100);
  read = Read_As_Memory(With_Stream(Header(' ', 256, 256, '5'), s), FORMAT_PHILIPS_HDL1);
  // Assigning to read replaces the outcome that held the earlier record, so the pointer has to be
  // fetched again. The 100 bytes give 50 values, pixels 0 to 49.
  ima = read.list.get()[0];
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  EXPECT_EQ(ima->x, 478);
  pixels = static_cast<const int16_t*>(ima->data);
  EXPECT_EQ(pixels[49], 49);
  EXPECT_EQ(pixels[50], HDL1_Fill);
}

TEST(PhilipsHDL1Test, AnOffsetPastTheEndIsRefusedBeforeAnythingIsAllocated)
{
  // 32 x 32 MR in 4,000 bytes: x * y * 2 + 1024 is less, so the pixels would start at 8,192.
  Byte_Builder b = Header('R', 32, 32, '1');
  b.resize(4000);
  // The header lies whole within the 4,000 bytes and is accepted; the refusal comes when the
  // pixels are loaded.
  EXPECT_TRUE(Read_Both_Ways(Bytes(b), FORMAT_HITACHI_MPR, true).accepted);
  Reader_Outcome read = Read_As_Memory(Bytes(b), FORMAT_HITACHI_MPR);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->file_offset, 8192u);
  Brin_Image* ima = read.list.get()[0];
  Capture_Start();
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima), 0);
  EXPECT_TRUE(Captured_Holds("while seeking pos"));
}

// The fixtures of the kit's runner: every cut read both ways; a cut holding the header is
// accepted, whatever its pixels hold.
TEST(PhilipsHDL1Test, EveryCutOfEveryFixtureEndsCleanly)
{
  // Each row takes 18 bytes and mixes one-byte codes with a two-byte difference, so a cut can fall
  // inside a row header, between codes or in the middle of a difference.
  std::vector<unsigned char> compack;
  for (int16_t line = 0; line < 16; ++line)
    Compack_Row(compack, line, 2, 10, static_cast<int16_t>(100 * line),
                {1, 2, 0x80, 0x01, 0x00, 0xFF, 3, 4, 5, 6});
  Byte_Builder plain = Header(' ', 16, 16);
  Add_Plain_Pixels(plain, 256);
  const std::vector<std::vector<unsigned char>> fixtures = {
      plain.vector(),
      With_Stream(Header('R', 16, 16, '2'), compack),
      With_Stream(Header(' ', 16, 16, '5'), std::vector<unsigned char>(600, 7)),
  };
  for (const auto& fixture : fixtures) {
    for (size_t n : Truncation_Sweep(fixture, 0))
      EXPECT_GE(n, HDL1_Header_Size);
    // The uncut fixture must be accepted as well, since the loop above checks just the lengths
    // that the sweep returns.
    Reader_Outcome read = Read_Both_Ways(fixture, 0, true);
    EXPECT_TRUE(read.accepted);
  }
}

}  // namespace
