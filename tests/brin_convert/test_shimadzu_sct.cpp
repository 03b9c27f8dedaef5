// Shimadzu SCT-5000 files built from their layout (no peer writes them): the header's fields in
// one table, the row records of the pixels with their position errors, records outside a smaller
// image, and cut files, each read as a file and as a memory block. The fuzz seeds
// seed_shimadzu_sct_* are made by tools/make_shimadzu_seeds.py from the same layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Shimadzu_SCT.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Words = std::vector<uint16_t>;
using Header_Edit = std::function<void(Byte_Builder&)>;

// Both bytes are the mark 0x80 that ends a run of deltas, so one such word closes a row record. A
// second one straight after a record closes the pixel data.
constexpr uint16_t Sep = 0x8080;
// The pix_fill the header read sets; columns and rows that no record reaches keep it.
constexpr int16_t Fill = -2000;

// A CT image of the matrix given, the header edited, then the pixel words (big-endian) and
// zero padding up to the size the detection sees in real files.
Bytes Sct_File(const Words& words, const Header_Edit& edit = {}, int16_t matrix = 512)
{
  // Shimadzu SCT headers and pixel words are both written most significant byte first.
  Byte_Builder b(Big_Endian);
  b.text(0, "DOE^JOHN").text(26, "ID-7").text(52, "M/045").text(78, "CITY HOSPITAL");
  b.i16(342, matrix).i16(356, 0);
  // The header reaches its full 512 bytes before the edit runs, so an edit overrides the defaults
  // and cannot move the pixel words.
  b.resize(512);
  // An empty std::function throws when called, and the default argument is one.
  if (edit)
    edit(b);
  size_t at = 512;
  for (uint16_t w : words) {
    b.u16(at, w);
    at += 2;
  }
  // Pads short files only; a longer one, as in the 600-record test, keeps its length.
  if (b.size() < 3184)
    b.resize(3184);
  return b.vector();
}

// The example row record: row 511 gets 100, 101, 103 and 1000 at columns 0 to 3.
const Words Example_Record = {Sep, 0x0000, 0x0064, 0x0102, 0x80FF, 0x03E8, Sep, Sep};

const int16_t* Pixels(const Brin_Image* ima)
{
  // Valid only after Brin_Image_Get_Image has returned 1 for this record.
  return static_cast<const int16_t*>(ima->data);
}

int16_t Pixel(const Brin_Image* ima, int row, int column)
{
  // Rows are stored one after another from row 0: in a 512 matrix, row 511 and column 3 give index
  // 511 * 512 + 3 = 261635. Nothing checks the bounds here.
  return Pixels(ima)[static_cast<size_t>(row) * ima->x + column];
}

// Each edit starts from the default header of Sct_File and may be empty; check is called without a
// test, so it must be set.
struct Header_Case {
  const char* what;
  Header_Edit edit;
  std::function<void(const Brin_Image*)> check;
};

TEST(Shimadzu_SCT, HeaderFieldsFollowTheirTables)
{
  const Header_Case cases[] = {
      {"a CT image of matrix 512",
       {},
       [](const Brin_Image* ima) {
         // The age of M/045 is read as decimal: taken as octal, 045 would give 37.
         Expect_Fields(ima, {
             FIELD_IS(x, 512), FIELD_IS(y, 512), FIELD_IS(scan_type, SCAN_AXIAL),
             FIELD_IS(file_offset, 512u), FIELD_IS(g2.compression, 1), FIELD_IS(g2.pix_fill, -2000),
             FIELD_IS(modality, BRIN_MODALITY('C', 'T')), FIELD_IS(g4.model, "Shimadzu SCT-5000"),
             FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.patient_ID, "ID-7"),
             FIELD_IS(g3.hospital_name, "CITY HOSPITAL"), FIELD_IS(g3.patient_sex, 'M'),
             FIELD_IS(g3.age_years, 45),
         });
       }},
      {"a scout with cursor and CR posture 2",
       [](Byte_Builder& b) { b.i16(356, -1).i16(314, 2); },
       [](const Brin_Image* ima) {
         // Image type -1 puts the pixels 1024 bytes further on, 512 + 1024 = 1536; type -2 in the
         // next case leaves them at 512.
         EXPECT_EQ(ima->file_offset, 1536u);
         EXPECT_EQ(ima->scan_type, 20);
       }},
      {"a scout without cursor and CR posture 1",
       [](Byte_Builder& b) { b.i16(356, -2).i16(314, 1); },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->file_offset, 512u);
         EXPECT_EQ(ima->scan_type, 18);
       }},
      {"an unknown image type keeps the default scan type",
       [](Byte_Builder& b) { b.i16(356, 9); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, 0); }},
      {"postures 1 and 2 of value 3",
       [](Byte_Builder& b) { b.i16(280, 3).i16(282, 3); },
       [](const Brin_Image* ima) {
         // The two posture words have separate tables: 3 names no orientation but is a rotation,
         // stored as 4. In the next case a rotation word of 4 is stored as 3, so the numbers are
         // not copied through.
         EXPECT_EQ(ima->g3.patient_orientation, 0);
         EXPECT_EQ(ima->g3.patient_rotation, 4);
       }},
      {"feet first, left lateral",
       [](Byte_Builder& b) { b.i16(280, 2).i16(282, 4); },
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g3.patient_orientation, 0x20);
         EXPECT_EQ(ima->g3.patient_rotation, 3);
       }},
      {"age then sex", [](Byte_Builder& b) { b.fill(52, 6, 0).text(52, "45/F"); },
       [](const Brin_Image* ima) {
         // Sex and age are found on either side of the slash. The edit clears six bytes first so
         // that nothing of the longer default M/045 can remain behind the new text.
         EXPECT_EQ(ima->g3.patient_sex, 'F');
         EXPECT_EQ(ima->g3.age_years, 45);
       }},
      {"no slash", [](Byte_Builder& b) { b.fill(52, 6, 0).text(52, "045Y"); },
       [](const Brin_Image* ima) {
         // Without the slash neither part is taken, even though the text starts with digits.
         EXPECT_EQ(ima->g3.patient_sex, 0);
         EXPECT_EQ(ima->g3.age_years, 0);
       }},
      {"an ID of blanks", [](Byte_Builder& b) { b.fill(26, 20, ' '); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.patient_ID, nullptr); }},
      {"an ID between blanks", [](Byte_Builder& b) { b.fill(26, 20, 0).text(26, "  1234 "); },
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g3.patient_ID, "1234"); }},
      {"tube rating 250mAs, scan speed 5", [](Byte_Builder& b) { b.text(136, "250mAs").i16(302, 5); },
       [](const Brin_Image* ima) {
         // The number ends at the first letter. The scan time comes from a table: speed code 5
         // means 6 seconds, and code 0 below leaves 0.
         EXPECT_EQ(ima->g4.exposure, 250.0f);
         EXPECT_EQ(ima->g4.scan_time, 6.0f);
       }},
      {"tube rating of nine digits, scan speed 0", [](Byte_Builder& b) { b.text(136, "123456789"); },
       [](const Brin_Image* ima) {
         // Only eight digits are taken, so the 9 is dropped. 12345678 is below 2^24, which a float
         // holds exactly, so the comparison can be exact.
         EXPECT_EQ(ima->g4.exposure, 12345678.0f);
         EXPECT_EQ(ima->g4.scan_time, 0.0f);
       }},
      {"the scan's date and time",
       [](Byte_Builder& b) {
         b.i16(284, 3).i16(286, 14).i16(288, 1996).i16(290, 10).i16(292, 5).i16(294, 30);
       },
       [](const Brin_Image* ima) {
         Expect_Fields(ima, {
             FIELD_IS(g1.image_date.year, 1996), FIELD_IS(g1.image_date.month, 3),
             FIELD_IS(g1.image_date.day, 14), FIELD_IS(g1.image_time.hour, 10),
         });
       }},
      {"directions R and A", [](Byte_Builder& b) { b.text(262, "R").text(274, "A"); },
       [](const Brin_Image* ima) {
         // R gives 1 here, while the label RIGHT of the Shimadzu MR reader gives 2: the two
         // readers' tables are not interchangeable.
         EXPECT_EQ(ima->g1.orient_row, 1);
         EXPECT_EQ(ima->g1.orient_col, 4);
       }},
      {"direction X, and H as a column", [](Byte_Builder& b) { b.text(262, "X").text(274, "H"); },
       [](const Brin_Image* ima) {
         // An unknown letter leaves the axis at 0 and does not refuse the file.
         EXPECT_EQ(ima->g1.orient_row, 0);
         EXPECT_EQ(ima->g1.orient_col, 5);
       }},
      {"geometry, tube and window",
       [](Byte_Builder& b) {
         b.i16(300, 5).i16(304, -120).i16(306, 120).i16(308, 250).i16(310, -3).i16(324, 240);
         b.i16(338, 7).i16(340, -9).i16(350, 12).i16(354, 34).i16(364, 1).i16(366, 40).i16(368, 400);
       },
       [](const Brin_Image* ima) {
         // The words are signed: a table position of -120 read as unsigned would come out as
         // 65416.
         EXPECT_EQ(ima->g1.thick.z, 5.0f);
         EXPECT_EQ(ima->g4.table_position, -120.0f);
         EXPECT_EQ(ima->g4.kvp, 120.0f);
         EXPECT_EQ(ima->g4.tube_current, 250.0f);
         EXPECT_EQ(ima->g4.gantry_tilt, -3.0f);
         EXPECT_EQ(ima->g1.dim.x, 240.0f);
         Expect_Fields(ima, {
             FIELD_IS(g1.study_num, 12u), FIELD_IS(g1.image_num, 34u),
             FIELD_IS(g2.window_center, 40), FIELD_IS(g2.window_width, 400),
         });
       }},
  };
  for (const Header_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(Sct_File(Example_Record, c.edit), FORMAT_SHIMADZU_SCT);
    ASSERT_TRUE(read.accepted);
    c.check(read.first);
  }
}

TEST(Shimadzu_SCT, TheContrastStartIsTakenFieldByField)
{
  // 1 min 45 s before 10:05:30, without a borrow between the fields (the record's own check of
  // its times comes later, in the header post-processing).
  const Bytes file = Sct_File(Example_Record, [](Byte_Builder& b) {
    // Field by field this gives hour 10, minute 5 - 1 = 4 and seconds 30 - 45 = -15, which
    // together still mean 10:03:45.
    b.i16(290, 10).i16(292, 5).i16(294, 30).i16(318, 1).i16(320, 1).i16(322, 45);
  });
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ASSERT_NE(ima, nullptr);
  // Called directly on the 512 header bytes, because the full read would go on to the
  // post-processing.
  EXPECT_EQ(Shimadzu_Read_Header_2(nullptr, ima, file.data(), 512), 1);
  EXPECT_EQ(ima->g4.contrast_route, 1);
  EXPECT_EQ(ima->g4.contrast_start_time.hour, 10);
  EXPECT_EQ(ima->g4.contrast_start_time.minute, 4);
  EXPECT_EQ(ima->g4.contrast_start_time.seconds, -15.0f);
  Brin_Image_Free_Header(nullptr, ima);
}

TEST(Shimadzu_SCT, AFileOfNoImageDataIsNotListed)
{
  // The pixel words are present and valid; the image type alone makes the reader turn the file
  // down.
  Reader_Outcome read =
      Read_Both_Ways(Sct_File(Example_Record, [](Byte_Builder& b) { b.i16(356, -32768); }), FORMAT_SHIMADZU_SCT);
  EXPECT_FALSE(read.accepted);
}

TEST(Shimadzu_SCT, TheFileIsDetectedAndDumped)
{
  Temp_Dir dir;
  const Bytes file = Sct_File(Example_Record);
  const std::string path = dir.write_file("sct.img", file.data(), file.size());
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, path.c_str()), FORMAT_SHIMADZU_SCT);
  // Must be set before the read, as the dump is written while the header is being read.
  Header_Dump_Level = MSG_REPORT;
  Reader_Outcome read = Read_As_File(dir, file, FORMAT_SHIMADZU_SCT);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(Captured_Holds_Plain("------ ------ Shimadzu header ------ ------"));
  EXPECT_TRUE(Captured_Holds_Plain("Patient sex/age:     M/045"));
  EXPECT_TRUE(Captured_Holds_Plain("recon matrix:        512"));
  EXPECT_TRUE(Captured_Holds_Plain("image_type:          CT image"));
}

// The pixels of a file, read as a file with the traces of the read, once the file and the
// memory block have given the same pixels.
struct Pixel_Read {
  // Declared before the outcome, so it is destroyed after it: the pixel read opens the file again,
  // which must still exist then.
  Temp_Dir dir;
  Reader_Outcome outcome;
  // Stays 0 when the header is refused, so a test that expects 1 fails instead of looking at
  // missing pixels.
  int result = 0;
  Pixel_Read(const Bytes& file)
  {
    TRACE_MODE = 5;
    Read_Both_Ways(file, FORMAT_SHIMADZU_SCT, true);
    outcome = Read_As_File(dir, file, FORMAT_SHIMADZU_SCT);
    if (outcome.accepted) {
      // Started again after the header read, so that the lines checked belong to the pixel read.
      Capture_Start();
      result = Brin_Image_Get_Image(nullptr, outcome.list.get()[0]);
    }
  }
  const Brin_Image* ima() const { return outcome.first; }
};

TEST(Shimadzu_SCT, RowRecordsFillTheImageFromTheLastRowUp)
{
  Pixel_Read read(Sct_File(Example_Record));
  ASSERT_EQ(read.result, 1);
  const Brin_Image* ima = read.ima();
  // The start word gives column 0 and 0x0064 the value 100. The bytes of 0x0102 add 1 and then 2,
  // giving 101 and 103. The 0x80 of 0x80FF ends the run, its low byte is ignored, and 0x03E8 is a
  // new value, 1000.
  const int16_t want[] = {100, 101, 103, 1000};
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(Pixel(ima, 511, c), want[c]);
  EXPECT_EQ(Pixel(ima, 511, 4), Fill);
  EXPECT_EQ(Pixel(ima, 510, 0), Fill);
  EXPECT_EQ(Pixel(ima, 0, 0), Fill);
  // The end comes from the two closing words, not from the file's end: zero padding still follows
  // them.
  EXPECT_TRUE(Captured_Holds("--> EOF"));

  // 0x0580 adds 5 and ends the run; the next word is again a value; 0xFFFF is an empty row.
  Pixel_Read run(Sct_File({Sep, 0x0002, 100, 0x0580, 200, Sep, 0xFFFF, Sep, 0x0000, 7, Sep, Sep}));
  ASSERT_EQ(run.result, 1);
  EXPECT_EQ(Pixel(run.ima(), 511, 2), 100);
  EXPECT_EQ(Pixel(run.ima(), 511, 3), 105);
  EXPECT_EQ(Pixel(run.ima(), 511, 4), 200);
  EXPECT_EQ(Pixel(run.ima(), 510, 0), Fill);
  // The empty record used up row 510, so the next one lands in row 509.
  EXPECT_EQ(Pixel(run.ima(), 509, 0), 7);
}

TEST(Shimadzu_SCT, PositionsPastTheRowFailTheRead)
{
  struct Fault {
    const char* what;
    Words words;
    const char* trace;
  };
  // pos is the column after the last one filled, so 512 is a full row and 513 the first error. The
  // leading number tells which step overran: 1 the start word, 2 a value, 3 a delta's high byte, 4
  // its low byte. In the last case the value takes pos to 511 and the first delta word to 512 and
  // 513.
  const Fault faults[] = {
      {"a record starting at 513", {Sep, 513, 1, Sep, Sep}, "1 ERROR pos(=513) > 512 (line 511)"},
      {"a value at 511 and one delta word", {Sep, 511, 9, 0x0101, Sep, Sep}, "3 ERROR pos(=513) > 512 (line 511)"},
      {"values at 511 and 512", {Sep, 511, 9, 0x8000, 10, Sep, Sep}, "2 ERROR pos(=513) > 512 (line 511)"},
      {"a delta's low byte past the row", {Sep, 510, 9, 0x0101, 0x0101, Sep, Sep}, "4 ERROR pos(=513) > 512 (line 511)"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    Pixel_Read read(Sct_File(f.words));
    // One bad record fails the whole image, unlike the overlong record of the next test.
    EXPECT_EQ(read.result, 0);
    EXPECT_TRUE(Captured_Holds(f.trace));
    EXPECT_TRUE(Captured_Holds("--> ERROR in SCT_Uncompress() (line 511)"));
  }
}

TEST(Shimadzu_SCT, ARecordOfTwiceTheMatrixStopsWithSuccess)
{
  // The doubled word at the very start neither ends the data nor uses up a row: 50 still lands in
  // row 511.
  Words words = {Sep, Sep, 0x0000, 50, Sep};
  words.insert(words.end(), 1024, 0x8001);  // ends each run at once: only values
  // Index 5 is the first inserted word and the record's start column, so it must be 0; 0x8001
  // there would be a negative column.
  words[5] = 0x0000;
  Pixel_Read read(Sct_File(words));
  ASSERT_EQ(read.result, 1);
  EXPECT_TRUE(Captured_Holds("--> WARNING (line 510) too long !"));
  EXPECT_EQ(Pixel(read.ima(), 511, 0), 50);
  // Nothing of the overlong record is stored, and no later row is decoded.
  EXPECT_EQ(Pixel(read.ima(), 510, 0), Fill);
  EXPECT_EQ(Pixel(read.ima(), 509, 0), Fill);
}

TEST(Shimadzu_SCT, PixelDataWithoutItsClosingRecordFail)
{
  Temp_Dir dir;
  const Words words = {Sep, 0x0000, 0x0064, Sep, 0x0000, 0x0065};
  Bytes file = Sct_File(words);
  // Cuts the zero padding off, so the file ends right after the value 0x0065 at 524 bytes;
  // otherwise the reader would go on into the zeros.
  file.resize(512 + 2 * words.size());
  Reader_Outcome read = Read_As_File(dir, file, FORMAT_SHIMADZU_SCT);
  ASSERT_TRUE(read.accepted);
  Capture_Start();
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, read.list.get()[0]), 0);
  // Zero of the two bytes of the next word were found. The message names the file, so this is read
  // as a file only.
  EXPECT_TRUE(Captured_Said(MSG_WARNING, "End of File while reading: (0 /vs/ 2) (" + dir.file("fixture.img") + ")"));
}

TEST(Shimadzu_SCT, RecordsOutsideASmallerImageAreOnlyChecked)
{
  // Matrix 256: 600 records of 512 columns each, one starting at column -5.
  Words words = {Sep};
  for (uint16_t k = 0; k < 600; ++k) {
    words.push_back(k == 300 ? 0xFFFB : 0x0000);
    words.push_back(static_cast<uint16_t>(1000 + k));
    // Each word adds 1 twice, so the values rise by one per column: record k holds 1000 + k + c at
    // the c-th step from its start.
    words.insert(words.end(), 255, 0x0101);
    words.push_back(Sep);
  }
  words.push_back(Sep);
  Pixel_Read read(Sct_File(words, {}, 256));
  ASSERT_EQ(read.result, 1);
  const Brin_Image* ima = read.ima();
  ASSERT_EQ(ima->x, 256);
  // Record k fills row 511 - k: rows 255 and up come from records 256 to 511.
  EXPECT_EQ(Pixel(ima, 255, 0), 1000 + 256);
  EXPECT_EQ(Pixel(ima, 255, 255), 1000 + 256 + 255);
  // Record 300 starts at column -5, so column 0 is five steps in: 1000 + 300 + 5 = 1305.
  EXPECT_EQ(Pixel(ima, 211, 0), 1000 + 300 + 5);
  // Record 511 fills row 0. Records 512 to 599 would lie above it and are decoded without being
  // stored.
  EXPECT_EQ(Pixel(ima, 0, 0), 1000 + 511);
}

TEST(Shimadzu_SCT, CutFilesEndCleanly)
{
  const Bytes whole = Sct_File(Example_Record);
  // Without the padding, at 528 bytes, each cut falls in the header or in the row record itself.
  const Bytes file(whole.begin(), whole.begin() + 512 + 2 * static_cast<long>(Example_Record.size()));
  EXPECT_TRUE(Truncation_Sweep(file, FORMAT_SHIMADZU_SCT, Truncation_Lengths(511)).empty());
  // The header is whole from 512 bytes on; the pixels of every cut are read too.
  const std::vector<size_t> longer = {512, 513, 515, 520, file.size() - 1};
  // 513 and 515 split a pixel word in half. These cuts are still accepted, since acceptance
  // depends on the header alone.
  EXPECT_EQ(Truncation_Sweep(file, FORMAT_SHIMADZU_SCT, longer), longer);
}

}  // namespace
