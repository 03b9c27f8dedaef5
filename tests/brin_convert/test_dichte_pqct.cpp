// Stratec pQCT files built from their block layout (no peer writes them): single images read by
// the generic pixel read, files of scan blocks whose strips are laid into one image, the scan and
// patient records' fields, the companion ".PAT" and ".MEA" texts, the day numbers, and files whose
// lengths, counts and offsets do not fit what they hold. The fuzz seeds seed_pqct_* are made by
// tools/make_pqct_seeds.py from the same layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Dichte_pQCT.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Edit = std::function<void(Byte_Builder&, size_t det, size_t pat)>;

// Lengths and positions in bytes. A single image has its pixels behind the 8-byte prefix and the
// three records: 8 + 1069 + 232 + 300 = 1609. Changing one record length means changing
// Pixel_Offset with it.
constexpr uint32_t Det_Size = 1069, Pat_Size = 232, Pic_Size = 300, Pixel_Offset = 1609;
// A strip is 25 rows of 416 signed 16-bit pixels, 25 * 416 * 2 = 20800 bytes. The side of 416 also
// equals 16 * 26, so sixteen strips with a separator row each fill the image exactly.
constexpr uint32_t Head_D_Size = 64, Strip_Bytes = 20800, Side = 416;

// Neighbours differ by 3 along a row and by 200 down a column, and within 200 columns no two
// pixels are equal, so a turned, mirrored or shifted read shows at once. The first rows are
// negative, which also tests the sign; the largest value used, 29,100 at row 149, still fits 16
// bits.
int16_t Single_Pixel(int r, int c)
{
  return static_cast<int16_t>(r * 200 - c * 3 - 700);
}

// A strip holds block * 1000 + 1 to block * 1000 + 500, so a value tells its block and row. It is
// never 0, which lets the tests take 0 as "nothing laid here".
int16_t Strip_Pixel(uint32_t block, uint32_t r, uint32_t c)
{
  return static_cast<int16_t>(block * 1000 + r * 20 + c % 20 + 1);
}

// The prefix, then a scan record and a patient record of the common sizes at det and pat.
void Records(Byte_Builder& b, size_t det)
{
  // Each record starts with its own length, and the reader steps from one to the next by it. The
  // word at byte 4 is where a single image's pixels start; files of scan blocks carry the same
  // value, but their strips are found through the offset table.
  b.u32(0, 5).u32(4, Pixel_Offset).u32(det, Det_Size).u32(det + Det_Size, Pat_Size);
  b.resize(det + Det_Size + Pat_Size);
}

// A single image of x by y pixels behind its picture record.
Bytes Single_File(uint16_t x, uint16_t y, const Edit& edit = {})
{
  Byte_Builder b;
  // The scan record follows the two prefix words directly. A file of scan blocks has two more
  // words there and starts its scan record at 16.
  const size_t det = 8, pat = det + Det_Size, pic = pat + Pat_Size;
  Records(b, det);
  // The picture record has its length first and the stored width and height at bytes 8 and 10. The
  // width is the number of pixels in a stored row, before the image is turned for showing.
  b.u32(pic, Pic_Size).u16(pic + 8, x).u16(pic + 10, y);
  for (int r = 0; r < y; ++r)
    for (int c = 0; c < x; ++c)
      b.i16(Pixel_Offset + 2 * (static_cast<size_t>(r) * x + c), Single_Pixel(r, c));
  // The edit comes last so that it can overwrite anything written above, lengths included. It is
  // given the record positions, which differ between the two layouts; an empty function is
  // skipped.
  if (edit)
    edit(b, det, pat);
  return b.vector();
}

// n scan blocks: the offset table, then each head_d block followed by its strip.
Bytes Blocks_File(uint32_t n, const Edit& edit = {})
{
  Byte_Builder b;
  // The offset table follows the patient record directly, at 16 + 1069 + 232 = 1317.
  const size_t det = 16, pat = det + Det_Size, table = pat + Pat_Size;
  Records(b, det);
  // The word at byte 8 is the scan record's length in a single image; the 7 here makes the reader
  // take the file as scan blocks. The block count comes next.
  b.u32(8, 7).u32(12, n);
  // The first block starts behind the table's n entries of 4 bytes: with three blocks at 1317 + 12
  // = 1329.
  size_t at = table + 4 * static_cast<size_t>(n);
  for (uint32_t k = 0; k < n; ++k) {
    // A table entry is the position of the block's head, counted from the start of the file, not
    // that of its strip. The head again starts with its own length, which the reader needs to find
    // the strip.
    b.u32(table + 4 * k, static_cast<uint32_t>(at)).u32(at, Head_D_Size);
    for (uint32_t r = 0; r < 25; ++r)
      for (uint32_t c = 0; c < Side; ++c)
        b.i16(at + Head_D_Size + 2 * (r * Side + c), Strip_Pixel(k, r, c));
    // Blocks stand 64 + 20800 = 20864 bytes apart, without gaps.
    at += Head_D_Size + Strip_Bytes;
  }
  if (edit)
    edit(b, det, pat);
  return b.vector();
}

// A counted text: its length byte, then its characters.
void Counted(Byte_Builder& b, size_t at, const std::string& text, int length = -1)
{
  // A length of 0 or more is stored in place of the text's true one, so that a case can claim more
  // characters than the field holds; the default of -1 stores the true size.
  b.u8(at, static_cast<uint8_t>(length < 0 ? text.size() : static_cast<size_t>(length)));
  b.text(at + 1, text);
}

const int16_t* Pixels(const Brin_Image* ima)
{
  // These pixels are signed 16-bit numbers; data has to be read already.
  return static_cast<const int16_t*>(ima->data);
}

// The shown image holds the stored pixel at row r, column c at row c, column r.
int16_t Stored_At(const Brin_Image* ima, int r, int c)
{
  // This holds only after the pixel read, when ima->x is the number of stored rows. In the 200 by
  // 150 file, stored row 2, column 5 is found at 5 * 150 + 2 = 752.
  return Pixels(ima)[static_cast<size_t>(c) * ima->x + r];
}

void Expect_Date(const Brin_Date& date, int year, int month, int day)
{
  EXPECT_EQ(date.year, year);
  EXPECT_EQ(date.month, month);
  EXPECT_EQ(date.day, day);
}

std::string Warning_Of(const std::string& text)
{
  // A captured message is its level number, a colon and the text, so comparing with this checks
  // the level too.
  return std::to_string(MSG_WARNING) + ":" + text;
}

TEST(Dichte_pQCT, SingleImageIsReadByTheGenericPixelRead)
{
  Temp_Dir dir;
  // The bytes go through a named file because this format is refused from a memory block.
  Reader_Outcome read = Read_As_File(dir, Single_File(200, 150), FORMAT_DICHTE_PQCT);
  ASSERT_TRUE(read.accepted);
  // The record is taken from the list, not from read.first, because the pixel read below changes
  // it: its data and, for the turned image, its x and y.
  Brin_Image* ima = read.list.get()[0];
  // Before the pixel read, x and y are still the stored ones. Compression 0 and no storage mark a
  // single image, whose pixels lie in one piece at file_offset.
  Expect_Fields(ima, {
      FIELD_IS(x, 200), FIELD_IS(y, 150), FIELD_IS(file_offset, Pixel_Offset),
      FIELD_IS(g2.compression, 0), FIELD_IS(g2.storage, nullptr),
      FIELD_IS(modality, BRIN_MODALITY('C', 'T')), FIELD_IS(g4.manufacturer, "Stratec"),
      FIELD_IS(g2.pix_units, "mg/cc"),
  });
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  // Shown turned: 150 columns of the stored rows.
  ASSERT_EQ(ima->x, 150);
  ASSERT_EQ(ima->y, 200);
  // The loops run over the stored rows and columns, so the expected value comes straight from the
  // function that wrote the file.
  for (int r = 0; r < 150; ++r)
    for (int c = 0; c < 200; ++c)
      ASSERT_EQ(Stored_At(ima, r, c), Single_Pixel(r, c)) << r << "," << c;
}

TEST(Dichte_pQCT, ScanBlocksAreLaidUnderOneAnotherWithSeparatorRows)
{
  Temp_Dir dir;
  // Three blocks give two strips: one strip fewer than there are blocks is laid, and the third
  // block's values must not appear.
  const Bytes file = Blocks_File(3);
  Reader_Outcome read = Read_As_File(dir, file, FORMAT_DICHTE_PQCT);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  // Compression 1 is how the record tells the pixel read to lay strips from the kept offsets.
  EXPECT_EQ(ima->g2.compression, 1);
  EXPECT_EQ(ima->x, Side);
  EXPECT_EQ(ima->y, Side);
  // The kind says what the untyped storage pointer points to, so it must be right before the cast
  // below; the assertion stops the test otherwise.
  ASSERT_EQ(ima->g2.storage_kind, STORAGE_DICHTE);
  const Dichte_Storage* dichte = static_cast<const Dichte_Storage*>(ima->g2.storage);
  ASSERT_EQ(dichte->nb_offset, 3u);
  // The kept offsets point behind each head, at the strip itself: 16 + 1069 + 232 + 12 + 64 = 1393
  // for the first, then 22257 and 43121. An offset is kept for the last block too, although its
  // strip is not laid.
  const uint32_t first = 16 + Det_Size + Pat_Size + 12 + Head_D_Size;
  for (uint32_t k = 0; k < 3; ++k)
    EXPECT_EQ(dichte->offset[k], first + k * (Head_D_Size + Strip_Bytes));
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  for (uint32_t r = 0; r < Side; ++r)
    for (uint32_t c = 0; c < Side; ++c) {
      // A strip takes 26 rows, its 25 and a separator of value 1028. Strip 0 fills rows 0 to 24
      // with the separator at 25, strip 1 fills rows 26 to 50 with the separator at 51, and the
      // rows from 52 on stay 0.
      int16_t want = 0;
      if (r == 25 || r == 51)
        want = 1028;
      else if (r < 25)
        want = Strip_Pixel(0, r, c);
      else if (r > 25 && r < 51)
        want = Strip_Pixel(1, r - 26, c);
      ASSERT_EQ(Stored_At(ima, static_cast<int>(r), static_cast<int>(c)), want) << r << "," << c;
    }
}

TEST(Dichte_pQCT, OnlyTheStripsThatFitAreLaidAndOneBlockGivesZeros)
{
  Temp_Dir dir;
  // One block less one leaves no strip to lay. The file is still accepted and its pixels are
  // allocated, but they stay 0. The last argument asks for the pixels in the same read.
  Reader_Outcome one = Read_As_File(dir, Blocks_File(1), FORMAT_DICHTE_PQCT, "one.img", true);
  ASSERT_TRUE(one.accepted);
  const Brin_Image* ima = one.first;
  ASSERT_NE(ima->data, nullptr);
  // data_size counts bytes, so half of it is the number of pixels.
  for (size_t i = 0; i < ima->data_size / 2; ++i)
    ASSERT_EQ(Pixels(ima)[i], 0) << i;

  // Twenty blocks: nineteen strips would run past the last row; sixteen fill the image.
  Reader_Outcome twenty = Read_As_File(dir, Blocks_File(20), FORMAT_DICHTE_PQCT, "twenty.img", true);
  ASSERT_TRUE(twenty.accepted);
  ima = twenty.first;
  ASSERT_NE(ima->data, nullptr);
  // The sixteenth strip starts at row 15 * 26 = 390, so its last row is 414. A seventeenth would
  // start at row 416, just outside the image.
  EXPECT_EQ(Stored_At(ima, 15 * 26 + 24, 7), Strip_Pixel(15, 24, 7));
  // Row 415 is the separator of the sixteenth strip and the image's last row. Both of its ends are
  // checked, since the separator must reach across the full width without running on.
  EXPECT_EQ(Stored_At(ima, 415, 0), 1028);
  EXPECT_EQ(Stored_At(ima, 415, 415), 1028);
}

// ---- the records' fields ------------------------------------------------------------------------

struct Field_Case {
  const char* what;
  // Applied to an 8 by 6 single image before it is written; check then sees the record of an
  // accepted read. A new rule needs only a new entry in the table.
  Edit edit;
  std::function<void(const Brin_Image*)> check;
};

void Put_Double(Byte_Builder& b, size_t det, size_t at, double value)
{
  // Positions in the cases count from the start of the scan record: field 386 of a single image
  // lies at byte 8 + 386 = 394.
  b.f64(det + at, value);
}

TEST(Dichte_pQCT, RecordFieldsFollowTheirRules)
{
  const Field_Case cases[] = {
      {"the slope and intercept of the file win over the device table",
       [](Byte_Builder& b, size_t det, size_t) {
         // The slope is stored a thousandfold, 1484.0 for 1.484, while the intercept behind it is
         // taken as it stands. The device type is one the table knows with other values, so the
         // result shows which source was used.
         Put_Double(b, det, 386, 1484.0);
         Put_Double(b, det, 394, -337.3);
         Counted(b, det + 1042, "XCT3000.TYP");
       },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g2.pix_scale, 1.484f);
         EXPECT_EQ(ima->g2.pix_offset, -337.3f);
       }},
      {"without an intercept the device table sets both",
       [](Byte_Builder& b, size_t det, size_t) {
         // The slope alone would give 2.0. Since the intercept is missing, the file's slope is
         // dropped as well, and the pair is never mixed from two sources.
         Put_Double(b, det, 386, 2000.0);
         Counted(b, det + 1042, "XCT3000.TYP");
       },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g2.pix_offset, -341.0f);
         // The value is compared exactly, so a change in the order or the precision of the
         // reader's arithmetic can fail here even if the result still prints as 1.495.
         EXPECT_EQ(ima->g2.pix_scale, 0x1.7eb854p+0f);  // one unit above the float of 1.495
         EXPECT_GT(ima->g2.pix_scale, 1.495f);
       }},
      {"a device type whose length byte claims 255 is cut at its field",
       [](Byte_Builder& b, size_t det, size_t) { Counted(b, det + 1042, "XCT1000.TYP", 255); },
       [](const Brin_Image* ima) {
         // The type is still recognized with the false length, so the cut text compares equal to
         // the table's name. The scale below is the float one unit above the one nearest 0.44.
         EXPECT_EQ(ima->g2.pix_offset, -165.0f);
         EXPECT_EQ(ima->g2.pix_scale, 0x1.c28f5ep-2f);
       }},
      {"an unknown device type leaves the rescale",
       [](Byte_Builder& b, size_t det, size_t) { Counted(b, det + 1042, "xct3000.typ"); },
       [](const Brin_Image* ima) {
         // The table is searched with the letter case as it stands, so the lower-case name is not
         // found and the rescale stays at offset 0 and scale 1.
         EXPECT_EQ(ima->g2.pix_offset, 0.0f);
         EXPECT_EQ(ima->g2.pix_scale, 1.0f);
       }},
      {"slice 3 lies two spacings on from the start",
       [](Byte_Builder& b, size_t det, size_t) {
         Put_Double(b, det, 4, 0.4);
         Put_Double(b, det, 24, 10.0);
         Put_Double(b, det, 32, 2.5);
         Put_Double(b, det, 48, 600.5);
         Put_Double(b, det, 56, -12.0);
         b.f32(det + 1056, 0.2f).f32(det + 1060, 48.0f).u8(det + 1064, 6).u8(det + 1065, 3);
       },
       [](const Brin_Image* ima) {
         // Slices count from 1: 10.0 + (3 - 1) * 2.5 = 15.0. Slice 1 would lie at the start
         // itself.
         EXPECT_EQ(ima->g1.org.z, 15.0f);
         EXPECT_EQ(ima->g1.org.x, -12.0f);
         EXPECT_EQ(ima->g1.image_num, 3u);
         EXPECT_EQ(ima->g1.series_num, 6u);
         // The one voxel size in the record serves both directions within the slice; the spacing
         // between slices is a field of its own.
         EXPECT_EQ(ima->g1.inc.x, 0.4f);
         EXPECT_EQ(ima->g1.inc.y, 0.4f);
         EXPECT_EQ(ima->g1.inc.z, 2.5f);
         EXPECT_EQ(ima->g4.dist_source_detector, 600.5f);
         EXPECT_EQ(ima->g4.tube_current, 0.2f);
         EXPECT_EQ(ima->g4.kvp, 48.0f);
       }},
      {"a birth number of eight digits sets the date, gender 2 is male",
       [](Byte_Builder& b, size_t, size_t pat) {
         // The birth number is read as year, month and day in decimal digits, 19441130 as 30
         // November 1944. It is not a day number like those in the companion texts.
         b.u16(pat + 4, 2).i32(pat + 10, 4711).i32(pat + 14, 19441130);
         Counted(b, pat + 22, "DOE^JANE");
       },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g3.patient_sex, 'M');
         // The patient number becomes the ID as decimal text, as long as no companion text gives
         // one.
         EXPECT_STREQ(ima->g3.patient_ID, "4711");
         Expect_Date(ima->g3.patient_birth_date, 1944, 11, 30);
         EXPECT_STREQ(ima->g3.patient_name.family, "DOE");
         EXPECT_STREQ(ima->g3.patient_name.given, "JANE");
       }},
      {"a birth number of six digits and gender 3 change nothing",
       [](Byte_Builder& b, size_t, size_t pat) { b.u16(pat + 4, 3).i32(pat + 14, 441130); },
       [](const Brin_Image* ima) {
         // Both fields keep their unset state: gender 3 is neither of the known codes, and 441130
         // is too short to hold a four-digit year.
         EXPECT_EQ(ima->g3.patient_sex, 0);
         EXPECT_EQ(ima->g3.patient_birth_date.state, 0);
       }},
  };
  for (const Field_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Reader_Outcome read = Read_As_File(dir, Single_File(8, 6, c.edit), FORMAT_DICHTE_PQCT);
    ASSERT_TRUE(read.accepted);
    c.check(read.first);
  }
}

TEST(Dichte_pQCT, TheLastPatientTextOfAShortestBlockStaysInside)
{
  // A patient record of 219 bytes, its last length byte claiming 255: the block is allocated to
  // its own length, so a read past it would be caught.
  Byte_Builder b;
  // The picture record has to move up behind the shorter patient record, because the reader finds
  // it by the patient record's length.
  const size_t det = 8, pat = det + Det_Size, pic = pat + 219;
  // The length byte at 218 is the record's last byte, so none of the 255 characters it claims lies
  // inside. 219 is the shortest length accepted; 218 is refused in the test of lengths below.
  b.u32(0, 5).u32(4, static_cast<uint32_t>(pic + 12)).u32(det, Det_Size).u32(pat, 219).u8(pat + 218, 255);
  // The picture record is cut down to the 12 bytes that end with its height, followed by 2 * 2
  // pixels of two bytes.
  b.u32(pic, 12).u16(pic + 8, 2).u16(pic + 10, 2).resize(pic + 12 + 8);
  Header_Dump_Level = MSG_REPORT;
  Temp_Dir dir;
  Reader_Outcome read = Read_As_File(dir, b.vector(), FORMAT_DICHTE_PQCT);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->x, 2);
}

TEST(Dichte_pQCT, DumpLinesShowEveryBlock)
{
  // The dump is printed during the read, so its level has to be set before it.
  Header_Dump_Level = MSG_REPORT;
  Temp_Dir dir;
  Reader_Outcome read = Read_As_File(dir, Single_File(8, 6, [](Byte_Builder& b, size_t det, size_t) {
    Put_Double(b, det, 4, 0.4);
    Counted(b, det + 816, "SCAN-1");
  }), FORMAT_DICHTE_PQCT);
  ASSERT_TRUE(read.accepted);
  // The texts are compared letter for letter, spacing and spelling included. 1609 is the word at
  // byte 4, and 1069, 232 and 300 are the lengths the three records carry.
  EXPECT_TRUE(Captured_Holds_Plain("------ ------ XCT pQCT FilePrefix File Header ------ ------"));
  EXPECT_TRUE(Captured_Holds_Plain("- Lenght           : 1609"));
  EXPECT_TRUE(Captured_Holds_Plain("-   Header Size  :  1069 ----------------"));
  EXPECT_TRUE(Captured_Holds_Plain("- Voxel size       : 0.40 (mm)"));
  EXPECT_TRUE(Captured_Holds_Plain("- Scan ID          : SCAN-1"));
  EXPECT_TRUE(Captured_Holds_Plain("- Header Size B :   232 ----------------"));
  EXPECT_TRUE(Captured_Holds_Plain("- Header Size C :   300 ----------------"));
  EXPECT_TRUE(Captured_Holds_Plain("- x resolution     : 8"));
  EXPECT_TRUE(Captured_Holds_Plain("-----------------------------------------"));
}

TEST(Dichte_pQCT, AnUnknownDeviceTypeIsWarnedAbout)
{
  Msg_Level_Warning = MSG_WARNING;
  Temp_Dir dir;
  Reader_Outcome read = Read_As_File(dir, Single_File(8, 6, [](Byte_Builder& b, size_t det, size_t) {
    Counted(b, det + 1042, "XCT9999.TYP");
  }), FORMAT_DICHTE_PQCT);
  ASSERT_TRUE(read.accepted);
  // One unknown type gives three messages and the file is still accepted. The first names the type
  // as stored, which is how a user can report it.
  ASSERT_EQ(read.messages.size(), 3u);
  EXPECT_EQ(read.messages[0], Warning_Of(MSG_WARNING_HEAD "Your Device Type is: XCT9999.TYP"));
  EXPECT_EQ(read.messages[2], Warning_Of("    " STYLE_EMPH_ON " this device.  Please contact Brindlecor"));
}

// ---- day numbers -----------------------------------------------------------------------------

TEST(Dichte_pQCT, DayNumbersFollowTheScannersReckoning)
{
  struct Day {
    // Wide enough for the largest 64-bit number in the table, which must be refused without
    // overflowing on the way.
    int64_t number;
    int year, month, day;  // year 0: no date
  };
  // Results to be kept as they are, not worked out from a calendar: 730121 and 730122 both give 2
  // January 2000, and 693596 and 730120, just before the first dates of 1900 and 2000, give none.
  // 710000 and 735000 are used again in the companion texts.
  const Day days[] = {
      {693596, 0, 0, 0},      {693597, 1900, 1, 2},  {693961, 1900, 12, 31},
      {710000, 1944, 11, 30}, {730119, 1999, 12, 31}, {730120, 0, 0, 0},
      {730121, 2000, 1, 2},   {730122, 2000, 1, 2},  {735000, 2013, 5, 12},
      {-5, 0, 0, 0},          {INT64_MAX, 0, 0, 0},
  };
  for (const Day& d : days) {
    SCOPED_TRACE(d.number);
    // The values start at -1, which no date has, so that a refused number can be seen to leave the
    // year untouched.
    int year = -1, month = -1, day = -1;
    const int given = Day_Number_To_Date(d.number, &year, &month, &day);
    EXPECT_EQ(given, d.year != 0 ? 1 : 0);
    if (d.year != 0) {
      EXPECT_EQ(year, d.year);
      EXPECT_EQ(month, d.month);
      EXPECT_EQ(day, d.day);
    } else {
      EXPECT_EQ(year, -1);
    }
  }
}

// ---- companion texts ---------------------------------------------------------------------------

struct Companion_Case {
  const char* what;
  // NULL when the case has no patient text. The name is part of the case because its letter case
  // may differ from that of the image file.
  const char* pat_name;
  std::string pat;
  // An empty text means that no file is written.
  std::string mea;
  Edit edit;
  std::function<void(const Brin_Image*)> check;
};

TEST(Dichte_pQCT, CompanionTextsFillThePatientAndTheMeasurement)
{
  const Companion_Case cases[] = {
      {"CRLF lines in another letter case; the companion's ID wins over the patient number",
       "d0001234.pat", "P-77\r\nDoe\r\nJane\r\n\r\n710000\r\n1\r\n", "",
       [](Byte_Builder& b, size_t, size_t pat) { b.i32(pat + 10, 4711); },
       [](const Brin_Image* ima) {
         // The lines stand for ID, family name, given name, one not checked here, the birth date
         // as a day number and the sex. The lower-case file name is found for I0001234.DAT, and
         // P-77 wins over the record's 4711.
         EXPECT_STREQ(ima->g3.patient_ID, "P-77");
         EXPECT_STREQ(ima->g3.patient_name.family, "Doe");
         EXPECT_STREQ(ima->g3.patient_name.given, "Jane");
         Expect_Date(ima->g3.patient_birth_date, 1944, 11, 30);
         EXPECT_EQ(ima->g3.patient_sex, 'F');
       }},
      {"an eight-digit birth number replaces the companion's date; the record's name stays",
       "D0001234.PAT", "P-77\nDoe\nJane\n\n710000\n1", "",
       [](Byte_Builder& b, size_t, size_t pat) {
         // Which source wins depends on the field. Birth date and sex come from the record when it
         // has valid ones, here 1 January 1950 over day 710000 and code 2 over the companion's 1;
         // ID and name stay with the companion.
         b.i32(pat + 14, 19500101).u16(pat + 4, 2);
         Counted(b, pat + 22, "OTHER^NAME");
       },
       [](const Brin_Image* ima) {
         Expect_Date(ima->g3.patient_birth_date, 1950, 1, 1);
         EXPECT_STREQ(ima->g3.patient_name.family, "Doe");
         EXPECT_EQ(ima->g3.patient_sex, 'M');
       }},
      {"a last line without line feed; a carriage return ends a line's text",
       "D0001234.PAT", "ID9\rjunk\nFam\nGiv\n\n710000\n2", "",
       {},
       [](const Brin_Image* ima) {
         // What stands between the carriage return and the line feed is dropped, and does not
         // count as a line of its own: the next line is still the family name.
         EXPECT_STREQ(ima->g3.patient_ID, "ID9");
         EXPECT_EQ(ima->g3.patient_sex, 'M');
       }},
      {"patient lines are cut at 79 characters",
       "D0001234.PAT", std::string(100, 'x') + "\n", "",
       {},
       [](const Brin_Image* ima) { EXPECT_EQ(std::string(ima->g3.patient_ID), std::string(79, 'x')); }},
      {"the measurement's left side, study and date",
       nullptr, "", "M-1\nunused\nLeft\n" + std::string(1100, 's') + "\n735000\n",
       {},
       [](const Brin_Image* ima) {
         // The measurement's lines are ID, one unused, side, study and the image date as a day
         // number. Without a patient text, its ID is the one taken.
         EXPECT_STREQ(ima->g3.patient_ID, "M-1");
         EXPECT_EQ(ima->g1.orient_row, 1);
         // The study line is cut at 1079 characters, and the date in the line after it is still
         // found: the rest of a long line is skipped, not taken as the next one.
         EXPECT_EQ(std::string(ima->g1.study_ID), std::string(1079, 's'));
         Expect_Date(ima->g1.image_date, 2013, 5, 12);
       }},
      {"the right side leaves the row direction",
       nullptr, "", "M-1\nunused\nRight\n",
       {},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g1.orient_row, 0); }},
  };
  for (const Companion_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    // The companions have to be in the folder before the image is read, since the reader looks
    // them up then. A new folder for each case keeps the texts of the case before out of it.
    if (c.pat_name != nullptr)
      dir.write_file(c.pat_name, c.pat);
    if (!c.mea.empty())
      dir.write_file("D0001234.MEA", c.mea);
    Reader_Outcome read = Read_As_File(dir, Single_File(8, 6, c.edit), FORMAT_DICHTE_PQCT, "I0001234.DAT");
    ASSERT_TRUE(read.accepted);
    c.check(read.first);
  }
}

TEST(Dichte_pQCT, CompanionsBelongOnlyToNamesStartingWithI)
{
  Temp_Dir dir;
  // The number matches and the text could be read, so the first letter of the image's name alone
  // decides that it is not used.
  dir.write_file("D0001234.PAT", "P-77\n");
  Reader_Outcome read = Read_As_File(dir, Single_File(8, 6), FORMAT_DICHTE_PQCT, "X0001234.DAT");
  ASSERT_TRUE(read.accepted);
  EXPECT_STREQ(read.first->g3.patient_ID, "0");  // the patient number's
}

// ---- what does not fit -------------------------------------------------------------------------

struct Refusal {
  const char* what;
  Bytes file;
  std::string message;  // the user's message, "<input>" for the file's name
};

TEST(Dichte_pQCT, LengthsCountsAndOffsetsBeyondTheFileAreRefused)
{
  // Two blocks make a file of 1317 + 8 + 2 * 20864 = 43053 bytes, from which the expected byte
  // counts below follow.
  const Bytes blocks = Blocks_File(2);
  const size_t table = 16 + Det_Size + Pat_Size;
  // The first number in a message is what there was, the second what was needed. A scan record
  // claiming 2,000,000 bytes at 16 has 43053 - 16 = 43037 behind it; a million table entries need
  // 4,000,000 bytes where 41736 are left. A record must hold its own length word of 4 bytes and
  // then its fields, at least 1067 bytes for the scan and 219 for the patient.
  const Refusal refusals[] = {
      // A single image's scan-record length is the word that makes it one: these are read as
      // files of scan blocks.
      {"a scan record of 3 bytes", Blocks_File(2, [](Byte_Builder& b, size_t det, size_t) { b.u32(det, 3); }),
       "End of File while reading: (3 /vs/ 4) (<input>)"},
      {"a scan record of 2,000,000 bytes",
       Blocks_File(2, [](Byte_Builder& b, size_t det, size_t) { b.u32(det, 2000000); }),
       "End of File while reading: (" + std::to_string(blocks.size() - 16) + " /vs/ 2000000) (<input>)"},
      {"a scan record shorter than its fields",
       Blocks_File(2, [](Byte_Builder& b, size_t det, size_t) { b.u32(det, 1066); }),
       "End of File while reading: (1066 /vs/ 1067) (<input>)"},
      {"a patient record shorter than its fields",
       Single_File(8, 6, [](Byte_Builder& b, size_t, size_t pat) { b.u32(pat, 218); }),
       "End of File while reading: (218 /vs/ 219) (<input>)"},
      {"a million blocks", Blocks_File(2, [](Byte_Builder& b, size_t, size_t) { b.u32(12, 1000000); }),
       "End of File while reading: (" + std::to_string(blocks.size() - table) + " /vs/ 4000000) (<input>)"},
      {"a block offset past the end",
       Blocks_File(2, [&](Byte_Builder& b, size_t, size_t) { b.u32(table + 4, 0x7FFFFFF0); }),
       MSG_ERROR_STYLED "while seeking pos 2147483632"},
      {"a strip cut by the end", Bytes(blocks.begin(), blocks.end() - 1),
       "End of File while reading: (20799 /vs/ 20800) (<input>)"},
      {"a head_d block of 2 bytes",
       Blocks_File(2, [&](Byte_Builder& b, size_t, size_t) { b.u32(table + 8 + Head_D_Size + Strip_Bytes, 2); }),
       "End of File while reading: (2 /vs/ 4) (<input>)"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    Temp_Dir dir;
    Reader_Outcome read = Read_As_File(dir, r.file, FORMAT_DICHTE_PQCT);
    EXPECT_FALSE(read.accepted);
    ASSERT_FALSE(read.messages.empty());
    // Only the first message is compared, the one that names the cause; others may follow it.
    EXPECT_EQ(read.messages[0], Warning_Of(r.message));
  }
}

TEST(Dichte_pQCT, CutFilesEndCleanly)
{
  const Bytes single = Single_File(8, 6);
  const Bytes blocks = Blocks_File(2);
  Temp_Dir dir;
  // Both layouts are cut, since they take different paths behind the prefix: one ends its header
  // at the picture record, the other goes on through table, heads and strips.
  for (const Bytes* file : {&single, &blocks}) {
    for (size_t n : Truncation_Lengths(file->size())) {
      SCOPED_TRACE(n);
      // The pixels are asked for as well, so that cuts inside them are tried. Such a file is still
      // accepted: the single image has 1609 + 96 = 1705 bytes, and a cut at 1650 leaves its header
      // whole.
      Reader_Outcome read = Read_As_File(dir, Bytes(file->begin(), file->begin() + static_cast<long>(n)),
                                         FORMAT_DICHTE_PQCT, "cut.img", true);
      // The single image's header ends where its pixels start; the blocks need every strip.
      EXPECT_EQ(read.accepted, file == &single && n >= Pixel_Offset);
    }
  }
}

TEST(Dichte_pQCT, AMemoryBlockIsRefusedWithTheNoteOnce)
{
  // The same bytes are accepted as a named file, so the refusal comes from the way they are
  // offered and not from what they hold.
  const Bytes file = Single_File(8, 6);
  Expect_Multi_Part_Note_Once(file, FORMAT_DICHTE_PQCT);
}

// ---- the scan-block storage --------------------------------------------------------------------

TEST(Dichte_pQCT, ACopiedRecordOfScanBlocksKeepsItsOwnOffsets)
{
  Temp_Dir dir;
  Reader_Outcome read = Read_As_File(dir, Blocks_File(3), FORMAT_DICHTE_PQCT);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  Brin_Image* copy = Brin_Image_New(nullptr, "copy");
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, ima), 1);
  ASSERT_EQ(copy->g2.storage_kind, STORAGE_DICHTE);
  // The copy needs an offset table of its own, because each record frees its storage with its
  // header. With a shared one, freeing the copy would leave the original with a dangling pointer.
  ASSERT_NE(copy->g2.storage, ima->g2.storage);
  // Both pixel reads come after the copy, so each one works from its own table. The sizes are
  // compared before memcmp, which would otherwise run past the shorter block.
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, copy), 1);
  ASSERT_EQ(copy->data_size, ima->data_size);
  EXPECT_EQ(memcmp(copy->data, ima->data, ima->data_size), 0);
  Brin_Image_Free_Header(nullptr, copy);  // the original is freed with its list
}

TEST(Dichte_pQCT, AnImageOfScanBlocksWithoutItsOffsetsIsRefused)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ASSERT_NE(ima, nullptr);
  ima->format = FORMAT_DICHTE_PQCT;
  ima->x = Side;
  ima->y = Side;
  // Compression 1 promises scan blocks, but the storage that should hold their offsets is never
  // set. The pixel read has to notice this itself, as no header read came before it.
  ima->g2.compression = 1;
  ima->g2.pix_store = 16;
  // The record is made by hand and no reader has run in this test, so the formats are registered
  // here before the pixel read looks for its own.
  Brin_Convert_Register_All();
  Capture_Start();
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima), 0);
  EXPECT_TRUE(Captured_Holds("No scan block offsets for this image"));
  // This record belongs to no list, so the test has to free it.
  Brin_Image_Free_Header(nullptr, ima);
}

}  // namespace

namespace {

// The fuzz seeds, which the fuzz target can only offer as memory blocks, read as named files.
TEST(Dichte_pQCT, TheFuzzSeedsAreWholeFiles)
{
  const std::string folder = std::string(BRIN_TEST_DIR) + "/brin_convert/fuzz_read_regressions/";
  for (const char* seed : {"seed_pqct_single.dat", "seed_pqct_blocks.dat"}) {
    SCOPED_TRACE(seed);
    const Bytes file = Read_Test_Bytes(folder + seed);
    // An empty file stops the test here, so that a later failure speaks of the reader and not of
    // the folder.
    ASSERT_FALSE(file.empty());
    Temp_Dir dir;
    // The name starts with I, so the companions are looked for; there are none in the new folder,
    // and the read must succeed without them.
    Reader_Outcome read = Read_As_File(dir, file, FORMAT_DICHTE_PQCT, "I0000001.DAT", true);
    ASSERT_TRUE(read.accepted);
    EXPECT_NE(read.first->data, nullptr);
    // Both seeds carry this intercept, which shows that their scan record was read at its right
    // place in either layout.
    EXPECT_EQ(read.first->g2.pix_offset, -337.3f);
  }
}

}  // namespace
