// Philips Tomoscan JUSTFF files: no other program at hand writes them, so the files are built
// here from the format's layout (the magic, a start byte, then big-endian records of tag, type
// and length up to the pixel block 0x259), each read as a file and as a memory block: the tags,
// the getters and their messages, the pilot geometry, the pixels and the refusals.
//
// The fuzz seed seed_justff_pilot.ct (a pilot image of 4 x 4 with its angle) is written by
// SeedIsTheFileBuiltHere below (BRIN_WRITE_SEEDS=1 writes it again, through Expect_Kept_Seed).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Philips_JUSTFF.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

// A JUSTFF file record by record.
class Justff_File {
 public:
  Justff_File() { b_.text(0, "JUSTFF").u8(8, 0x2A); }

  Justff_File& record(uint16_t tag, uint8_t type, const std::vector<unsigned char>& value,
                      int64_t length = -1)
  {
    const size_t at = b_.size();
    b_.u16(at, tag).u8(at + 2, type);
    b_.u32(at + 3, length < 0 ? static_cast<uint32_t>(value.size()) : static_cast<uint32_t>(length));
    if (!value.empty())
      b_.bytes(at + 7, value.data(), value.size());
    return *this;
  }
  Justff_File& integer(uint16_t tag, int32_t value)
  {
    Byte_Builder v(Big_Endian);
    return record(tag, 3, v.i32(0, value).vector());
  }
  Justff_File& real(uint16_t tag, float value)
  {
    Byte_Builder v(Big_Endian);
    return record(tag, 4, v.f32(0, value).vector());
  }
  Justff_File& text(uint16_t tag, const std::string& text, uint8_t type = 5)
  {
    return record(tag, type, std::vector<unsigned char>(text.begin(), text.end()));
  }
  // The size records and the pixel block of x by y words (pixel i holds i).
  Justff_File& image(uint16_t x, uint16_t y)
  {
    integer(0x069, x).integer(0x06A, y);
    record(0x259, 6, {}, 2 * x * y);
    pixels_at_ = b_.size();
    for (uint16_t i = 0; i < x * y; ++i)
      b_.u16(Byte_Builder::END, i);
    return *this;
  }
  const std::vector<unsigned char>& bytes() const { return b_.vector(); }
  size_t pixels_at() const { return pixels_at_; }

 private:
  Byte_Builder b_{Big_Endian};
  size_t pixels_at_ = 0;
};

class JustffTest : public ::testing::Test {
 protected:
  void SetUp() override { Msg_Level_Warning = MSG_WARNING; }
};

TEST_F(JustffTest, TagsFillTheRecord)
{
  Justff_File f;
  f.text(0x001, "DOE^JANE").text(0x002, "ID-1").text(0x002, "ID-2");
  f.text(0x1F4, "Philips").text(0x1F4, "Other").real(0x06E, 40.9f).real(0x06E, -12.7f);
  f.real(0x06F, 400.2f).text(0x005, "045Y").text(0x007, "Smith");
  f.integer(0x065, 7).integer(0x066, 12).integer(0x067, 3).real(0x0CB, 120.0f);
  f.real(0x0CD, 250.0f).real(0x196, 5.0f).text(0x070, "20240102", 7);
  f.text(0x071, "143007.25", 8).integer(0x068, 1).image(4, 2);
  Temp_Dir dir;
  Reader_Outcome read = Read_As_File(dir, f.bytes(), FORMAT_PHILIPS_JUSTFF);
  ASSERT_TRUE(read.accepted);
  Read_Both_Ways(f.bytes(), FORMAT_PHILIPS_JUSTFF);
  Brin_Image* ima = read.list.get()[0];
  Expect_Fields(ima, {
      FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.patient_ID, "ID-1"),
      FIELD_IS(g4.manufacturer, "Philips"),
      // the last one, truncated toward zero
      FIELD_IS(g2.window_center, -12),
      FIELD_IS(g2.window_width, 400), FIELD_IS(g3.age_years, 45),
      FIELD_IS(g3.referring_physician.family, "Smith"), FIELD_IS(g1.study_num, 7u),
      FIELD_IS(g1.image_num, 12u), FIELD_IS(g1.series_num, 3u), FIELD_IS(g4.kvp, 120.0f),
      FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(g1.image_date.day, 2), FIELD_IS(g1.image_time.hour, 14),
      FIELD_IS(g1.image_time.minute, 30), FIELD_IS(g1.image_time.seconds, 7.25f), FIELD_IS(x, 4),
      FIELD_IS(y, 2), FIELD_IS(file_offset, f.pixels_at()),
      FIELD_IS(modality, BRIN_MODALITY('C', 'T')),
  });
  EXPECT_TRUE(read.messages.empty()) << testing::PrintToString(read.messages);
  // The pixels are the big-endian words after the block's head.
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  ASSERT_EQ(ima->data_size, 16u);
  for (uint16_t i = 0; i < 8; ++i)
    ASSERT_EQ(static_cast<const uint16_t*>(ima->data)[i], i);
}

TEST_F(JustffTest, AgesDatesAndTimes)
{
  struct Case {
    const char* what;
    std::vector<unsigned char> value;
    uint8_t type;
    uint16_t tag;
    std::string field;  // of Record_Summary
  };
  auto bytes = [](const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); };
  const Case cases[] = {
      {"045Y", bytes("045Y"), 5, 0x005, "age_years=45 "},
      {"12M", bytes("12M"), 5, 0x005, "age_months=12 "},
      {"5D", bytes("5D"), 5, 0x005, "age_days=5 "},
      {"45", bytes("45"), 5, 0x005, "age_years=0 age_months=0 age_days=0 "},
      {"a date with a NUL", bytes(std::string("20\0" "40102", 8)), 7, 0x004, "birth_date=0/"},
      {"a date", bytes("19991231"), 7, 0x004, "birth_date=1/1999-12-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Justff_File f;
    f.record(c.tag, c.type, c.value).image(2, 2);
    Reader_Outcome read = Read_Both_Ways(f.bytes(), FORMAT_PHILIPS_JUSTFF);
    ASSERT_TRUE(read.accepted);
    EXPECT_NE(read.records[0].find(c.field), std::string::npos) << read.records[0];
    EXPECT_TRUE(read.messages.empty());
  }
}

TEST_F(JustffTest, RecordsAroundThePixels)
{
  // A block of another tag is skipped; tag 0x259 of another type does not end the header; a
  // record of length 0 prints nothing.
  Header_Dump_Level = MSG_REPORT;
  Justff_File f;
  f.record(0x300, 6, {1, 2, 3, 4}).text(0x259, "not pixels").record(0x002, 5, {});
  f.image(2, 2);
  Reader_Outcome read = Read_Both_Ways(f.bytes(), FORMAT_PHILIPS_JUSTFF);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->file_offset, f.pixels_at());
  const std::vector<std::string> expected = {
      "4:\x02\xF1------ ------ JUSTFF header ------ ------",
      "4:start val:  (2a)",
      "4:(259) string ?:          \x01 not pixels",
      "4:(069) x resolution:      \x01 2",
      "4:(06a) y resolution:      \x01 2",
      "4:image offset: " + std::to_string(f.pixels_at()),
      "4:\x02\xF1------ ------ ------ ------ ------",
  };
  EXPECT_EQ(read.messages, expected);
}

TEST_F(JustffTest, HeadersWithoutPixels)
{
  // Nine bytes only: the reader takes it with "invalid file header", the dispatcher then finds no
  // size.
  Reader_Outcome read = Read_Both_Ways(Justff_File().bytes(), FORMAT_PHILIPS_JUSTFF);
  EXPECT_FALSE(read.accepted);
  EXPECT_TRUE(Outcome_Said(read, "2:    \xF1\x04" "ERROR:\x02 invalid file header"));
  EXPECT_TRUE(Outcome_Said(read, "Invalid image resolution"));
  Justff_File no_block;
  no_block.integer(0x069, 4).integer(0x06A, 4);
  read = Read_Both_Ways(no_block.bytes(), FORMAT_PHILIPS_JUSTFF);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->file_offset, 0u);
  EXPECT_EQ(read.messages, std::vector<std::string>{"2:    \xF1\x04" "ERROR:\x02 invalid file header"});
}

TEST_F(JustffTest, PilotGeometry)
{
  struct Case {
    const char* what;
    bool pilot_first;  // the image type before the angle
    int image_type;
    float angle;
    Vect4 org;
    int scan_type, row;
  };
  // x offset 10, y offset 3 (subtracted), z position 50.
  const Case cases[] = {
      {"an angle before the image type", false, 0, 90.0f, {10, -3, 50, 0}, SCAN_SCOUT, 0},
      {"an angle on an axial image", true, 1, 90.0f, {10, -3, 50, 0}, SCAN_AXIAL, 2},
      {"90 on a pilot", true, 0, 90.0f, {0, 10, 53, 0}, SCAN_SCOUT | SCAN_SAGITTAL, 4},
      {"180 on a pilot", true, 0, 180.0f, {-10, 0, 53, 0}, SCAN_SCOUT | SCAN_CORONAL, 1},
      {"270 on a pilot", true, 0, 270.0f, {0, -10, 53, 0}, SCAN_SCOUT | SCAN_SAGITTAL, 3},
      {"330 on a pilot", true, 0, 330.0f, {10, 0, 53, 0}, SCAN_SCOUT, 0},
      {"10 on a pilot", true, 0, 10.0f, {10, 0, 53, 0}, SCAN_SCOUT | SCAN_CORONAL, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    ASSERT_NE(ima, nullptr);
    auto put = [ima](uint16_t tag, uint8_t type, const std::vector<unsigned char>& v) {
      Philips_JUSTFF_Read_Header_2(nullptr, ima, tag, type, static_cast<uint32_t>(v.size()),
                                   v.data());
    };
    auto f32 = [](float value) { return Byte_Builder(Big_Endian).f32(0, value).vector(); };
    auto i32 = [](int32_t value) { return Byte_Builder(Big_Endian).i32(0, value).vector(); };
    put(0x0CF, 4, f32(10.0f));
    put(0x0D0, 4, f32(3.0f));
    put(0x194, 4, f32(50.0f));
    if (!c.pilot_first)
      put(0x12E, 4, f32(c.angle));
    put(0x068, 3, i32(c.image_type));
    if (c.pilot_first)
      put(0x12E, 4, f32(c.angle));
    Expect_Fields(ima, {
        FIELD_IS(g1.org.x, c.org.x), FIELD_IS(g1.org.y, c.org.y), FIELD_IS(g1.org.z, c.org.z),
        FIELD_IS(scan_type, c.scan_type), FIELD_IS(g1.orient_row, c.row),
    });
    Brin_Image_Free_Header(nullptr, ima);
  }
}

TEST_F(JustffTest, GettersReportWrongRecords)
{
  // An integer tag as a float record: its getter runs for the dump and for the field.
  Justff_File f;
  f.real(0x065, 3.0f).record(0x06E, 3, {0, 0, 0, 1}).record(0x066, 2, {1, 2, 3});
  f.record(0x070, 7, {'1', '2'}).record(0x001, 3, {0, 0, 0, 1});
  f.record(0x071, 7, {'1', '2', '3', '4', '5', '6', '.', '7', '8'}).image(2, 2);
  Reader_Outcome read = Read_Both_Ways(f.bytes(), FORMAT_PHILIPS_JUSTFF);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->g1.study_num, 0u);
  EXPECT_EQ(Outcome_Count(read, "2:    \xF1\x04" "ERROR:\x02 expecting type 1, 2 or 3 but got type 4"), 2);
  EXPECT_EQ(Outcome_Count(read, "2:    \xF1\x04" "ERROR: expecting type 4 but got type 3"), 2);
  EXPECT_EQ(Outcome_Count(read, "ERROR:\x02 expecting short value but got 3 bytes"), 2);
  EXPECT_EQ(Outcome_Count(read, "ERROR:\x02 expecting date value but got 2 bytes"), 1);
  EXPECT_EQ(Outcome_Count(read, "ERROR:\x02 expecting type 8 but got type 7"), 1);
  EXPECT_EQ(Outcome_Count(read, "ERROR:\x02 expecting type 5 but got type 3"), 1);
}

TEST_F(JustffTest, BadFilesAreRefused)
{
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string message;
  };
  std::vector<unsigned char> short_file = Justff_File().bytes();
  short_file.resize(8);
  std::vector<unsigned char> bad_magic = Justff_File().bytes();
  bad_magic[7] = 'X';
  Justff_File huge;
  huge.record(0x002, 5, {'a', 'b'}, 0x7FFFFFFF).image(2, 2);
  Justff_File far_block;
  far_block.record(0x300, 6, {}, 0xFFFFFFFFu).image(2, 2);
  Justff_File cut_head;
  cut_head.integer(0x069, 4);
  std::vector<unsigned char> cut = cut_head.bytes();
  cut.resize(cut.size() - 2);
  const Case cases[] = {
      {"fewer than 9 bytes", short_file, "2:End of File while reading: (8 /vs/ 9) (<input>)"},
      {"no two zeros", bad_magic, "2:    \xF1\x04" "ERROR:\x02 invalid magic word (JUSTFF!=JUSTFF)"},
      {"a length of 0x7FFFFFFF", huge.bytes(), "2:End of File while reading: ("},
      {"a block past the end", far_block.bytes(), "while seeking pos"},
      {"a value cut short", cut, "2:End of File while reading: (2 /vs/ 4) (<input>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expect_Refused_Saying(c.bytes, FORMAT_PHILIPS_JUSTFF, c.message);
  }
}

TEST_F(JustffTest, CutFilesEndCleanly)
{
  Justff_File f;
  f.text(0x001, "DOE^JANE").real(0x06E, 40.0f).text(0x071, "143007.25", 8).image(4, 4);
  // A cut inside the pixels still holds the whole header; a cut right before the pixel block
  // is a header without pixels, taken with "invalid file header" as the sizes are there.
  for (size_t accepted : Truncation_Sweep(f.bytes(), FORMAT_PHILIPS_JUSTFF))
    EXPECT_GE(accepted, f.pixels_at() - 7);
}

TEST_F(JustffTest, SeedIsTheFileBuiltHere)
{
  Justff_File f;
  f.text(0x001, "DOE^JANE").text(0x002, "ID-1").text(0x005, "045Y").text(0x070, "20240102", 7);
  f.text(0x071, "143007.25", 8).real(0x06E, 40.0f).real(0x06F, 400.0f).integer(0x068, 0);
  f.real(0x12E, 90.0f).record(0x300, 6, {1, 2}).image(4, 4);
  const std::vector<unsigned char>& seed = f.bytes();
  EXPECT_TRUE(Read_Both_Ways(seed, FORMAT_PHILIPS_JUSTFF).accepted);
  Expect_Kept_Seed("seed_justff_pilot.ct", seed);
}

}  // namespace
