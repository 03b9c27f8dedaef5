// GE Signa header blocks of the three generations (5.x, 5B, 4.x): a CT and an MR file of each
// from tools/make_signa_fixtures.py with a value in every decoded field, read end to end and
// dumped (compared with the dumps in signa_fixtures/), then the blocks' rules on patched copies
// of their blocks, read by each generation's block readers in the order the structure reader
// calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "local_Ge_Signa_4_header.h"
#include "local_Ge_Signa_5.h"
#include "local_Ge_Signa_5B_header.h"
#include "local_Ge_Signa_5_header.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using GeSigna5HeaderTest = ::testing::Test;

// The one place that names the fixture folder. A fixture's stem, such as ct_exam, gives three
// files here: .sig with the bytes, .values.txt with the block positions and .dump.txt with the
// expected dump.
const Fixture_Folder Fixtures{"brin_convert/signa_fixtures/"};

// Takes the stem without an extension, so the same name can be passed to Value_Of for the block
// positions.
std::vector<unsigned char> Fixture(const std::string& name)
{
  return Fixtures.Bytes(name + ".sig");
}

// A number of the fixture's NAME.values.txt (where its blocks stand).
size_t Value_Of(const std::string& fixture, const std::string& key)
{
  // The search text is a line break, the key and an equals sign, so a key matches only at the
  // start of a line and never as the tail of a longer key. A key on the very first line of the
  // file has no line break before it and is not found.
  const std::string text = Fixtures.Text(fixture + ".values.txt");
  const size_t at = text.find("\n" + key + "=");
  EXPECT_NE(at, std::string::npos) << key;
  // The 2 skips the line break and the equals sign: for exam_at, 7 characters long, the number
  // starts at position + 9. stoul stops at the first character that is no digit. A missing key
  // fails the test but returns 0, so the caller goes on with offset 0.
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + key.size() + 2));
}

// One block of a fixture, as a builder to patch (big-endian writes).
Byte_Builder Block_Of(const std::vector<unsigned char>& bytes, size_t at, size_t length)
{
  // The builder holds its own copy, so a patch changes neither the fixture bytes nor the next
  // case. It must be big-endian, because the cases write numbers through it into blocks whose
  // other fields are big-endian. The range from at to at + length has to lie inside bytes; nothing
  // here checks it.
  Byte_Builder block(Big_Endian);
  block.bytes(0, bytes.data() + at, length);
  return block;
}

// Holds an image header for one run of the block readers. The destructor releases it on every way
// out, also when an ASSERT returns early from Run_Blocks. Copying is deleted because two records
// with the same pointer would release the header twice.
struct Record {
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() { Brin_Image_Free_Header(nullptr, ima); }
};

// The dump lines a reader printed, with the traces left out.
std::vector<std::string> Dump()
{
  // Relies on Header_Dump_Level being MSG_REPORT during the read; with the dump on another level
  // the rows would not be among these texts.
  return Captured_Texts(MSG_REPORT);
}

// Used for lines given whole, with their style codes. To look for a part of a line, Run_Blocks
// calls Captured_Holds instead.
bool Dumped(const std::string& line)
{
  return Captured_Said(MSG_REPORT, line);
}

std::string Text(const char* text)
{
  return text != nullptr ? text : "(null)";
}

// ---- end to end ------------------------------------------------------------------------------

TEST_F(GeSigna5HeaderTest, ACtFileFillsTheRecordFromItsFourBlocks)
{
  // The outcome is asserted before its image is used, since the checks below follow the pointer
  // without testing it.
  Reader_Outcome read = Read_Both_Ways(Fixture("ct_exam"), FORMAT_GE_SIGNA_5);
  ASSERT_TRUE(read.accepted);
  const Brin_Image* ima = read.first;
  EXPECT_EQ(ima->modality, BRIN_MODALITY('C', 'T'));
  // study_num is unsigned, while the 16-bit exam number is stored sign-extended: bytes 80 00
  // become 0xFFFF8000, which the cast shows as -32768.
  EXPECT_EQ(static_cast<int32_t>(ima->g1.study_num), -32768);
  EXPECT_EQ(Text(ima->g3.hospital_name), "St. Mary Hospital");
  EXPECT_EQ(Text(ima->g3.patient_ID), "PID123");
  EXPECT_EQ(Text(ima->g3.patient_name.family), "DOE");
  EXPECT_EQ(Text(ima->g3.patient_name.given), "JOHN");
  EXPECT_EQ(ima->g3.age_years, 45);
  EXPECT_EQ(ima->g3.patient_sex, 'M');
  EXPECT_FLOAT_EQ(ima->g3.patient_weight, 72.5f);
  // These variables are filled again for the image time further down, so each group of checks has
  // to follow its own Brin_Date_Get or Brin_Time_Get call.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  float seconds = 0;
  ASSERT_EQ(Brin_Date_Get(&ima->g1.study_date, &year, &month, &day), 1);
  // Year, month and day are packed into one decimal number, so a single comparison covers all
  // three: 2001 * 10000 + 9 * 100 + 9 = 20010909.
  EXPECT_EQ(year * 10000 + month * 100 + day, 20010909);
  ASSERT_EQ(Brin_Time_Get(&ima->g1.study_time, &hour, &minute, &seconds), 1);
  // Packed in the same way, 1 * 100 + 46 = 146 means 01:46. The image time below is one minute
  // later, 147, so a reader that mixed up the two times would be noticed.
  EXPECT_EQ(hour * 100 + minute, 146);
  EXPECT_EQ(Text(ima->g3.physician.family), "SMITH");
  EXPECT_EQ(Text(ima->g3.radiologist.family), "JONES");
  EXPECT_EQ(Text(ima->g3.operator_name.family), "OPR1");
  EXPECT_EQ(Text(ima->g1.study_comment), "HEAD ROUTINE");
  EXPECT_EQ(ima->g1.series_num, 5u);
  EXPECT_EQ(Text(ima->g1.series_comment), "AXIAL HEAD");
  EXPECT_EQ(ima->g3.patient_rotation, 1);      // supine
  EXPECT_EQ(ima->g3.patient_orientation, 0x10);  // head first
  EXPECT_EQ(Text(ima->g4.anatomical_reference), "HEA");
  EXPECT_EQ(Text(ima->g3.comments[0]), "PROTO7");
  // The image block: the IMGF header's sizes stay, the spacing is CT's.
  EXPECT_EQ(ima->g1.image_num, 7u);
  ASSERT_EQ(Brin_Time_Get(&ima->g1.image_time, &hour, &minute, &seconds), 1);
  EXPECT_EQ(hour * 100 + minute, 147);
  // The spacing of 7 is expected as it stands next to a thickness of 5. By the MR rule, which adds
  // the two, g1.inc.z would come out as 12.
  Expect_Fields(ima, {
      FIELD_IS(g4.scan_time, 2.5f), FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(x, 4u), FIELD_IS(y, 3u),
      FIELD_IS(g1.inc.x, 0.78125f), FIELD_IS(g1.inc.y, 0.78125f), FIELD_IS(g1.inc.z, 7.0f),
  });
  EXPECT_EQ(Text(ima->g4.contrast_IV), "IODINE");
  EXPECT_EQ(Text(ima->g4.contrast_oral), "BARIUM");
  EXPECT_EQ(ima->scan_type, SCAN_AXIAL);  // the series' scan type and the plane type
  EXPECT_FLOAT_EQ(ima->g4.table_position, -12.5f);
  // Only the three low bits are compared here, whatever else the full read puts into flags. The
  // corner case in ImageBlockRules compares the whole word after the exam and image readers alone.
  EXPECT_EQ(ima->flags & 0x7u, 0x7u);
  // The extents follow from the sizes kept from the IMGF header and the pixel spacing: 4 * 0.78125
  // = 3.125 and 3 * 0.78125 = 2.34375. The matrix size in the image block plays no part in them.
  Expect_Fields(ima, {
      FIELD_IS(g1.dim.x, 4 * 0.78125f), FIELD_IS(g1.dim.y, 3 * 0.78125f),
      // The CT part.
      FIELD_IS(g4.table_height, 150.0f), FIELD_IS(g4.kvp, 120.0f),
      FIELD_IS(g4.tube_current, 200.0f), FIELD_IS(g4.gantry_tilt, -15.0f),
      FIELD_IS(g4.scan_diameter, 500.0f), FIELD_IS(g4.rotation_dir, 2),
  });
  // The MR part of the record must stay at zero for a CT file; the MR test makes the opposite
  // check with a kvp of 0.
  EXPECT_EQ(ima->g4.mr.field_strength, 0.0f);
}

// Checks the places where the modality changes the result: duration and TR, TE and TI are
// converted from microseconds, the slice spacing is a sum, and the series' scan type adds no bit
// to scan_type.
TEST_F(GeSigna5HeaderTest, AnMrFileFillsTheRecordFromItsFourBlocks)
{
  Reader_Outcome read = Read_Both_Ways(Fixture("mr_exam"), FORMAT_GE_SIGNA_5);
  ASSERT_TRUE(read.accepted);
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(modality, BRIN_MODALITY('M', 'R')), FIELD_IS(g4.mr.field_strength, 1.5f),
      FIELD_IS(g4.scan_time, 2.5f),  // 2,500,000 microseconds
      FIELD_IS(g1.inc.z, 6.0f),  // spacing 1 + thickness 5
      FIELD_IS(scan_type, SCAN_OBLIQUE),  // plane 18; the series' scan type is CT's only
      FIELD_IS(g4.mr.TR, 500.0f), FIELD_IS(g4.mr.TI, 0.0f), FIELD_IS(g4.mr.TE, 15.0f),
      FIELD_IS(g4.mr.echo_train, 2), FIELD_IS(g4.mr.echo_num, 1), FIELD_IS(g4.kvp, 0.0f),
  });
  EXPECT_EQ(Text(ima->g3.hospital_name), "St. Mary Hospital");
}

// The whole dump of each file at the header-dump level, style bytes included.
TEST_F(GeSigna5HeaderTest, TheDumpOfEachFileShowsEveryRowOfItsBlocks)
{
  // Covers a CT and an MR file of each generation through the same format code, FORMAT_GE_SIGNA_5,
  // so the structure reader has to pick the right generation from the file itself.
  for (const char* name : {"ct_exam", "mr_exam", "ct_signa_5b_exam", "mr_signa_5b_exam",
                           "ct_signa_4_exam", "mr_signa_4_exam"}) {
    SCOPED_TRACE(name);
    TRACE_MODE = 1;
    // Puts the header dump on the level that Dump() collects. It has to be set before the read,
    // because the rows are printed while the blocks are being read.
    Header_Dump_Level = MSG_REPORT;
    // Each round has its own directory, declared before the outcome so that it is destroyed after
    // it.
    Temp_Dir dir;
    Reader_Outcome read = Read_As_File(dir, Fixture(name), FORMAT_GE_SIGNA_5);
    // A failed assertion leaves the whole test and not just this round, so the names later in the
    // list are not read after a failure.
    ASSERT_TRUE(read.accepted);
    std::string dump;
    for (const std::string& line : Dump())
      dump += line + "\n";
    // Each line gets a line break, the last one included, so the .dump.txt file must end with one
    // too. The texts are compared byte for byte: a changed blank, label or style code in any
    // reader fails here.
    EXPECT_EQ(dump, Fixtures.Text(std::string(name) + ".dump.txt"));
  }
}

// ---- exam and series blocks ------------------------------------------------------------------

struct Block_Case {
  // Goes into the SCOPED_TRACE of Run_Blocks together with the fixture name. All cases of a table
  // share the same assertions, so this text is what tells a failing case from the others.
  const char* what;
  const char* fixture;
  // Writes into the copy of the block under test, at offsets counted from the start of that block.
  // NULL reads the fixture's own bytes.
  std::function<void(Byte_Builder*)> patch;
  // Runs before any reader, the exam reader included, and after the default sizes and compression
  // code are set, so it can override those. Cases use it to plant a value that shows whether a
  // reader writes the field or leaves it alone.
  std::function<void(Brin_Image*)> before;  // NULL: a new record
  // Sees the record after the last reader has run. NULL suits cases that are only about the
  // printed line.
  std::function<void(const Brin_Image*)> check;
  const char* line;     // a dump line the readers print, or NULL
  // Has a default so that tables which don't need it can end their cases at line.
  const char* no_line = nullptr;  // a part of text no dump line holds, or NULL
};

// The values are indexes into the blocks array of Run_Blocks, so their order has to match the
// order of the blocks there.
enum Patched { EXAM, SERIES, IMAGE };

// Runs the generation's reader of the block patched on the fixture's copy of it, after the exam
// reader (which sets the modality), into a new record that has the IMGF header's sizes (256 by
// 256) and code 1. The series reader runs for series cases only, so that an image case sees
// the image's own scan_type bits.
void Run_Blocks(const char* fixture, const GE_Signa_Generation& generation, Patched patched,
                const Block_Case& c)
{
  SCOPED_TRACE(std::string(fixture) + ": " + c.what);
  // The file is read again for each case, so no patch from an earlier case can be left in the
  // bytes.
  const std::vector<unsigned char> bytes = Fixture(fixture);
  const size_t image_at = Value_Of(fixture, "image_at");
  // The order here must be that of Patched. Exam and series are copied with the same lengths for
  // all generations, while the image block runs up to blocks_end, a position each fixture states
  // for itself.
  Byte_Builder blocks[] = {Block_Of(bytes, Value_Of(fixture, "exam_at"), 1024),
                           Block_Of(bytes, Value_Of(fixture, "series_at"), 1020),
                           Block_Of(bytes, image_at, Value_Of(fixture, "blocks_end") - image_at)};
  if (c.patch)
    c.patch(&blocks[patched]);
  Record record;
  // 256 is a size that the image blocks do not hold (ct_exam has a matrix of 512, the 4.x files
  // one of 8 by 4), so a check of x shows whether the header's size or the matrix won.
  record.ima->x = 256;
  record.ima->y = 256;
  record.ima->g2.compression = GE_SIGNA_5_RECT;
  // Comes after the defaults above, so that a case can put x to 0 or choose another compression
  // code.
  if (c.before)
    c.before(record.ima);
  // Started for each case just before the readers, so a line looked for below comes from this
  // case's blocks and not from an earlier case.
  Capture_Start();
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_REPORT;
  // ASSERT returns only from this helper. A reader that fails ends its own case, and the loop in
  // the calling test goes on with the next one.
  ASSERT_EQ(generation.exam(nullptr, blocks[EXAM].data(), record.ima), 1);
  if (patched == SERIES) {
    ASSERT_EQ(generation.series(nullptr, blocks[SERIES].data(), record.ima), 1);
  }
  // The image reader runs straight after the exam reader, which it needs for the modality. Without
  // the series reader, scan_type starts at 0 unless the case's before function set it.
  if (patched == IMAGE) {
    ASSERT_EQ(generation.image(nullptr, blocks[IMAGE].data(), record.ima), 1);
  }
  if (c.check)
    c.check(record.ima);
  if (c.line != nullptr) {
    EXPECT_TRUE(Dumped(c.line)) << c.line;
  }
  // Looks for the text inside the lines, so a part of a title is enough to prove that the title
  // was not printed in any styling.
  if (c.no_line != nullptr) {
    EXPECT_FALSE(Captured_Holds(MSG_REPORT, c.no_line)) << c.no_line;
  }
}

// Joins string literals at compile time, so both arguments must be literals. The blanks that pad
// the label belong to the expected text and must match the reader's row exactly.
#define LINE(label, value) STYLE_BLACK label STYLE_BLUE " " value
// Expands to the same text as LINE. The separate name marks rows in which a code without a table
// entry is printed as a number, with a label that has its own padding.
#define INVALID(label, code) STYLE_BLACK label STYLE_BLUE " " code

TEST_F(GeSigna5HeaderTest, ExamBlockRules)
{
  // Offsets of the 5.x exam block: hospital at 10, magnet at 80, patient ID at 84, age at 122 with
  // its unit at 124, sex at 126, exam date at 208, last change at 328. The magnet value is divided
  // by 10,000, so 15,000 gives 1.5 Tesla. The printed row and the stored field can differ: sex 0
  // prints a question mark but stores F, and the blanks around a text are printed but not stored.
  const Block_Case cases[] = {
      {"exam number 32768 prints unsigned, stores sign-extended", "mr_exam",
       [](Byte_Builder* b) { b->u16(8, 0x8000); },
       nullptr, [](const Brin_Image* i) { EXPECT_EQ(i->g1.study_num, 0xFFFF8000u); },
       LINE("Exam number:            ", "32768")},
      {"magnet 15,000 on MR", "mr_exam", [](Byte_Builder* b) { b->i32(80, 15000); }, nullptr,
       [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g4.mr.field_strength, 1.5f); },
       LINE("Magnet Strength:        ", "1.50 Tesla")},
      {"a blank hospital stays unset", "mr_exam", [](Byte_Builder* b) { b->fill(10, 33, ' '); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.hospital_name, nullptr); },
       LINE("Hospital:               ", "                                 ")},
      {"blanks around a text go", "mr_exam", [](Byte_Builder* b) { b->text(84, "  ABC  ", 13, Pad_Blank); },
       nullptr, [](const Brin_Image* i) { EXPECT_EQ(Text(i->g3.patient_ID), "ABC"); },
       LINE("Patient ID:             ", "  ABC        ")},
      {"a text set before is kept", "mr_exam", nullptr,
       [](Brin_Image* i) { i->g3.hospital_name = strdup("Before"); },
       [](const Brin_Image* i) { EXPECT_EQ(Text(i->g3.hospital_name), "Before"); }, nullptr},
      {"age 3 weeks is 21 days", "mr_exam", [](Byte_Builder* b) { b->i16(122, 3).u16(124, 3); }, nullptr,
       [](const Brin_Image* i) {
         // Unit 3 is weeks, stored as days: 3 * 7 = 21. The years must stay 0, so that the age is
         // held in one unit only.
         EXPECT_EQ(i->g3.age_days, 21);
         EXPECT_EQ(i->g3.age_years, 0);
       },
       LINE("Patient age:            ", "3 Weeks")},
      {"age unit 4 is invalid", "mr_exam", [](Byte_Builder* b) { b->i16(122, 3).u16(124, 4); }, nullptr,
       [](const Brin_Image* i) {
         // A unit without a meaning stores no age at all, though the row still shows the value and
         // the unit.
         EXPECT_EQ(i->g3.age_days, 0);
         EXPECT_EQ(i->g3.age_years, 0);
       },
       LINE("Patient age:            ", "3 (invalid!) 4")},
      {"sex 0 is F", "mr_exam", [](Byte_Builder* b) { b->u16(126, 0); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'F'); },
       LINE("Patient sex:            ", "?")},
      {"sex 1 is M", "mr_exam", [](Byte_Builder* b) { b->u16(126, 1); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'M'); }, nullptr},
      {"sex 2 is F", "mr_exam", [](Byte_Builder* b) { b->u16(126, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'F'); }, nullptr},
      {"sex 5 is invalid and leaves the field", "mr_exam", [](Byte_Builder* b) { b->u16(126, 5); },
       [](Brin_Image* i) { i->g3.patient_sex = 'O'; },
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'O'); },
       INVALID("Patient sex:  (invalid!)", "5")},
      {"last change 0 prints empty", "mr_exam", [](Byte_Builder* b) { b->i32(328, 0); }, nullptr, nullptr,
       LINE("Last Change:            ", "")},
      {"last change -1 prints empty", "mr_exam", [](Byte_Builder* b) { b->i32(328, -1); }, nullptr, nullptr,
       LINE("Last Change:            ", "")},
      {"last change of 2000", "mr_exam", nullptr, nullptr, nullptr,
       LINE("Last Change:            ", "01 Jan 2000  00:00:00")},
      {"a negative exam date leaves the date", "mr_exam", [](Byte_Builder* b) { b->i32(208, -5); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g1.study_date.state, 0); }, nullptr},
  };
  for (const Block_Case& c : cases)
    Run_Blocks(c.fixture, GE_Signa_5x, EXAM, c);
}

// The bits expected in scan_type depend on the modality that the exam reader set, which is why MR
// and CT cases are kept apart here.
TEST_F(GeSigna5HeaderTest, SeriesBlockRules)
{
  // The 5.x series block has the type at 68, the scan type at 74, and the position and entry as
  // 32-bit values at 76 and 80. Positions have three outcomes: 8 stores 4, 9 is invalid and stores
  // 0, and 3 leaves the field alone. The planted 2 tells the last two apart. The bytes 00 01 00 01
  // would be 65537 as one 32-bit number, yet they must be read as supine.
  const Block_Case mr_cases[] = {
      {"series type 4 on MR adds DERIVED", "mr_exam", [](Byte_Builder* b) { b->u16(68, 4); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_DERIVED); },
       LINE("Serie Type:            ", "Reformatted")},
      {"series type 1 adds nothing", "mr_exam", [](Byte_Builder* b) { b->u16(68, 1); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, 0); }, nullptr},
      {"series type 2 adds nothing", "mr_exam", [](Byte_Builder* b) { b->u16(68, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, 0); }, nullptr},
      {"position bytes 00 01 00 01 are supine", "mr_exam",
       [](Byte_Builder* b) { b->bytes(76, {0, 1, 0, 1}); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_rotation, 1); },
       LINE("Patient Position:      ", "Supine")},
      {"position 8 is decubitus right", "mr_exam", [](Byte_Builder* b) { b->i32(76, 8); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_rotation, 4); }, nullptr},
      {"position 9 is invalid and 0", "mr_exam", [](Byte_Builder* b) { b->i32(76, 9); },
       [](Brin_Image* i) { i->g3.patient_rotation = 2; },
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_rotation, 0); },
       INVALID("Patient Position: (invalid!)", "9")},
      {"position 3 leaves the field", "mr_exam", [](Byte_Builder* b) { b->i32(76, 3); },
       [](Brin_Image* i) { i->g3.patient_rotation = 2; },
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_rotation, 2); }, nullptr},
      {"entry 2 is feet first", "mr_exam", [](Byte_Builder* b) { b->i32(80, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_orientation, 0x20); }, nullptr},
      {"entry 7 is invalid and 0", "mr_exam", [](Byte_Builder* b) { b->i32(80, 7); },
       [](Brin_Image* i) { i->g3.patient_orientation = 0x10; },
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_orientation, 0); },
       INVALID("Patient Entry: (invalid!)", "7")},
      {"scan type 2 on MR adds nothing", "mr_exam", [](Byte_Builder* b) { b->u16(74, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, 0); }, LINE("Scan Type:             ", "Axial")},
  };
  for (const Block_Case& c : mr_cases)
    Run_Blocks(c.fixture, GE_Signa_5x, SERIES, c);
  // The series type is put to 0 in the same patch, so that AXIAL can come only from the scan type.
  // With the MR fixture the same scan type code 2 adds no bit.
  const Block_Case ct_case = {"scan type 2 on CT adds AXIAL", "ct_exam",
                              [](Byte_Builder* b) { b->u16(74, 2).u16(68, 0); }, nullptr,
                              [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_AXIAL); },
                              nullptr};
  Run_Blocks(ct_case.fixture, GE_Signa_5x, SERIES, ct_case);
}

// ---- image block -----------------------------------------------------------------------------

#define IMAGE_LINE(label, value) STYLE_BLACK label STYLE_BLUE "  " value

// All four components of a vector equal to the wanted ones, as floats compare.
void Expect_Vect_Equal(const Vect4& v, float x, float y, float z, float w)
{
  // EXPECT_FLOAT_EQ takes -0 and 0 as equal, so the sign of a zero component does not matter. NaN
  // equals nothing, so a direction obtained by dividing by a zero length would fail; the case of
  // coincident corners depends on that.
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
  EXPECT_FLOAT_EQ(v.w, w);
}

// Covers the part of the image block that CT and MR share: title, duration, spacing, sizes,
// contrast, plane and scout type, and the corners. The values that belong to one modality alone
// are in CtAndMrPartRules.
TEST_F(GeSigna5HeaderTest, ImageBlockRules)
{
  // Builds a before function that replaces the rectangular code set by Run_Blocks. The cast is
  // needed because the field has 8 bits.
  auto set_compression = [](int code) {
    return [code](Brin_Image* i) { i->g2.compression = static_cast<uint8_t>(code); };
  };
  // Offsets of the 5.x image block: thickness 26, contrast mode 106, plane 114, spacing 116, scout
  // type 122. The plane adds its bit to scan_type. The scout type counts only once SCOUT is set,
  // whether by plane 1 in this block or earlier by the series: plane 1 with scout type 2 gives
  // SCOUT and CORONAL, while plane 2 with scout type 1 stays AXIAL. Compression decides only about
  // the title; with code 5 the image number is still read.
  const Block_Case cases[] = {
      {"compression 1 has its title", "ct_exam", nullptr, nullptr, nullptr,
       STYLE_BLACK STYLE_EMPH_ON "------ GE Signa_5 Image header (Rectangluar) ------", nullptr},
      {"compression 0: no title", "ct_exam", nullptr, set_compression(0), nullptr, nullptr,
       "header (Rectangluar)"},
      {"compression 5: no title", "ct_exam", nullptr, set_compression(5),
       [](const Brin_Image* i) { EXPECT_EQ(i->g1.image_num, 7u); }, nullptr,
       "header (Compack)"},
      {"MR duration 2,500,000 is 2.5 s", "mr_exam", nullptr, nullptr,
       [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g4.scan_time, 2.5f); },
       IMAGE_LINE("Duration of scan:            ", "2.50 (sec)"), nullptr},
      {"CT duration 2.5 stays", "ct_exam", nullptr, nullptr,
       [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g4.scan_time, 2.5f); }, nullptr, nullptr},
      {"MR spacing is the gap plus the thickness", "mr_exam",
       [](Byte_Builder* b) { b->f32(26, 5.0f).f32(116, 1.0f); }, nullptr,
       [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g1.inc.z, 6.0f); },
       IMAGE_LINE("Spacing between scans:       ", "1.00 (mm?)"), nullptr},
      {"CT spacing is the value", "ct_exam", [](Byte_Builder* b) { b->f32(116, 7.0f); }, nullptr,
       [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g1.inc.z, 7.0f); }, nullptr, nullptr},
      {"the header's width stays against the matrix", "ct_exam", nullptr, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->x, 256u); },
       IMAGE_LINE("Image mat size x:            ", "512 "), nullptr},
      {"a width of 0 takes the matrix", "ct_exam", nullptr, [](Brin_Image* i) { i->x = 0; },
       [](const Brin_Image* i) { EXPECT_EQ(i->x, 512u); }, nullptr, nullptr},
      {"contrast mode 3 copies both", "ct_exam", [](Byte_Builder* b) { b->u16(106, 3); }, nullptr,
       [](const Brin_Image* i) {
         EXPECT_EQ(Text(i->g4.contrast_IV), "IODINE");
         EXPECT_EQ(Text(i->g4.contrast_oral), "BARIUM");
       },
       STYLE_BLACK "Image Contrast Mode:          " STYLE_BLUE " oral and intravenous", nullptr},
      {"contrast mode 3 keeps an IV agent set before", "ct_exam",
       [](Byte_Builder* b) { b->u16(106, 3); },
       [](Brin_Image* i) { i->g4.contrast_IV = strdup("Before"); },
       [](const Brin_Image* i) {
         // The two agents are handled one by one: an IV agent that is already there is kept, and
         // the oral agent is filled all the same.
         EXPECT_EQ(Text(i->g4.contrast_IV), "Before");
         EXPECT_EQ(Text(i->g4.contrast_oral), "BARIUM");
       },
       nullptr, nullptr},
      {"contrast mode 0 copies nothing", "ct_exam", [](Byte_Builder* b) { b->u16(106, 0); },
       nullptr,
       [](const Brin_Image* i) {
         // The fixture's block does hold both agent names, as the mode 3 case shows, so it is the
         // mode that keeps them out of the record.
         EXPECT_EQ(i->g4.contrast_IV, nullptr);
         EXPECT_EQ(i->g4.contrast_oral, nullptr);
       },
       nullptr, nullptr},
      {"contrast mode 7 is invalid", "ct_exam", [](Byte_Builder* b) { b->u16(106, 7); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g4.contrast_IV, nullptr); },
       INVALID("Image Contrast Mode: (invalid!)", "7"), nullptr},
      {"plane 2 adds AXIAL", "ct_exam", [](Byte_Builder* b) { b->i16(114, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_AXIAL); },
       IMAGE_LINE("Plane Type:                  ", "Axial"), nullptr},
      {"plane 18 adds OBLIQUE", "ct_exam", [](Byte_Builder* b) { b->i16(114, 18); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_OBLIQUE); }, nullptr, nullptr},
      {"plane 32 adds nothing", "ct_exam", [](Byte_Builder* b) { b->i16(114, 32); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, 0); }, nullptr, nullptr},
      {"scout type 1 on a scout adds SAGITTAL", "ct_exam",
       [](Byte_Builder* b) { b->i16(114, 1).u16(122, 1); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_SCOUT | SCAN_SAGITTAL); },
       IMAGE_LINE("Scout Type (AP/Lateral):     ", "Vertical"), nullptr},
      {"scout type 2 on a scout adds CORONAL", "ct_exam",
       [](Byte_Builder* b) { b->i16(114, 1).u16(122, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_SCOUT | SCAN_CORONAL); }, nullptr,
       nullptr},
      {"scout type 2 on a series scout adds CORONAL", "ct_exam",
       [](Byte_Builder* b) { b->i16(114, 0).u16(122, 2); },
       [](Brin_Image* i) { i->scan_type = SCAN_SCOUT; },
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_SCOUT | SCAN_CORONAL); }, nullptr,
       nullptr},
      {"scout type 1 without SCOUT adds nothing", "ct_exam",
       [](Byte_Builder* b) { b->i16(114, 2).u16(122, 1); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_AXIAL); }, nullptr, nullptr},
      {"scout type 3 is invalid", "ct_exam", [](Byte_Builder* b) { b->u16(122, 3); }, nullptr,
       nullptr, INVALID("Scout Type (AP/Lateral): (invalid!)", "3"), nullptr},
      {"corners give the origin and directions", "ct_exam", nullptr, nullptr,
       [](const Brin_Image* i) {
         // The origin is the first corner, and the directions have length 1 whatever the size of
         // the image. The row direction runs along +x and the column direction along -y.
         Expect_Vect_Equal(i->g1.org, -100, 100, 0, 0);
         Expect_Vect_Equal(i->g1.dir_h, 1, 0, 0, 0);
         Expect_Vect_Equal(i->g1.dir_v, 0, -1, 0, 0);
         // Calculated from the header's 256 columns: 256 * 0.78125 = 200. With the block's matrix
         // of 512 it would be 400.
         EXPECT_FLOAT_EQ(i->g1.dim.x, 200.0f);  // 256 columns of 0.78125 mm
         EXPECT_EQ(i->g1.axis_syst, 1);
         // Compared without a mask, so the exam and image readers must set these three bits and no
         // others.
         EXPECT_EQ(i->flags, 0x7u);
       },
       nullptr, nullptr},
      {"coincident corners give a zero row direction", "ct_exam",
       [](Byte_Builder* b) { b->f32(166, -100.0f); }, nullptr,
       [](const Brin_Image* i) { Expect_Vect_Equal(i->g1.dir_h, 0, 0, 0, 0); }, nullptr, nullptr},
  };
  for (const Block_Case& c : cases)
    Run_Blocks(c.fixture, GE_Signa_5x, IMAGE, c);
}

// Covers the end of the image block, which is laid out differently for CT and MR. The exam
// reader's modality selects the layout, so each patch has to go with a fixture of the right
// modality.
TEST_F(GeSigna5HeaderTest, CtAndMrPartRules)
{
  // The record takes converted values while most rows print the raw ones: a TR of 500000
  // microseconds is stored as 500 and printed as 500000. The centre frequency is the exception
  // worth knowing: the nearest float to 0.1 is about 0.10000000149, so 638600000 times it prints
  // 63860000.95, where a double tenth would print 63860000.00. Pulse sequence 28 is the last code
  // with a name, and 29 the first invalid one.
  const Block_Case cases[] = {
      {"MR times in milliseconds", "mr_exam",
       [](Byte_Builder* b) { b->i32(194, 500000).i32(202, 15000).i32(198, 0); }, nullptr,
       [](const Brin_Image* i) {
         // All three times are divided by 1000: 500000 gives 500, 15000 gives 15, and 0 stays 0.
         EXPECT_FLOAT_EQ(i->g4.mr.TR, 500.0f);
         EXPECT_FLOAT_EQ(i->g4.mr.TE, 15.0f);
         EXPECT_FLOAT_EQ(i->g4.mr.TI, 0.0f);
       },
       IMAGE_LINE("Repetition time:  (TR)       ", "500000 (usec)"), nullptr},
      {"centre frequency by the single-precision tenth", "mr_exam",
       [](Byte_Builder* b) { b->i32(278, 638600000); }, nullptr, nullptr,
       IMAGE_LINE("Center Frequency:            ", "63860000.95 (Hz)"), nullptr},
      {"calibrated field strength ten times", "mr_exam",
       [](Byte_Builder* b) { b->i32(387, 15000); }, nullptr, nullptr,
       IMAGE_LINE("Cal. Field Strenght:         ", "150000 (uGauss)"), nullptr},
      {"imaging mode 8 is invalid", "mr_exam", [](Byte_Builder* b) { b->u16(298, 8); }, nullptr,
       nullptr, INVALID("Imaging Mode:       (invalid!)", "8"), nullptr},
      {"pulse sequence 28", "mr_exam", [](Byte_Builder* b) { b->u16(304, 28); }, nullptr, nullptr,
       IMAGE_LINE("Pulse Sequence:              ", "SPECPRESS"), nullptr},
      {"pulse sequence 29 is invalid", "mr_exam", [](Byte_Builder* b) { b->u16(304, 29); },
       nullptr, nullptr, INVALID("Pulse Sequence:     (invalid!)", "29"), nullptr},
      {"an MR string slop field", "mr_exam", nullptr, nullptr, nullptr,
       IMAGE_LINE("String Slop Field 1:         ", "ABC             "), nullptr},
      {"generator settings", "ct_exam", [](Byte_Builder* b) { b->i32(216, 120).i32(220, 200); },
       nullptr,
       [](const Brin_Image* i) {
         EXPECT_FLOAT_EQ(i->g4.kvp, 120.0f);
         EXPECT_FLOAT_EQ(i->g4.tube_current, 200.0f);
       },
       IMAGE_LINE("Generator setting:           ", "120 (KVolt)"), nullptr},
      {"rotation 2 is stored", "ct_exam", [](Byte_Builder* b) { b->u16(498, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g4.rotation_dir, 2); },
       IMAGE_LINE("Gantry Rotation Direction:   ", "Conter Clockwise"), nullptr},
      {"rotation 3 is invalid and leaves the field", "ct_exam",
       [](Byte_Builder* b) { b->u16(498, 3); }, [](Brin_Image* i) { i->g4.rotation_dir = 1; },
       [](const Brin_Image* i) { EXPECT_EQ(i->g4.rotation_dir, 1); },
       INVALID("Gantry Rotation Direction: (invalid!)", "3"), nullptr},
      {"a CT string slop field", "ct_exam", nullptr, nullptr, nullptr,
       IMAGE_LINE("String Slop Field 1:         ", "ABC             "), nullptr},
  };
  for (const Block_Case& c : cases)
    Run_Blocks(c.fixture, GE_Signa_5x, IMAGE, c);
}

// scan_type after the exam and series readers, from OBLIQUE, with the scan type at offset.
uint16_t Series_Scan_Type(const char* fixture, const GE_Signa_Generation& generation,
                          size_t offset, int16_t code)
{
  const std::vector<unsigned char> bytes = Fixture(fixture);
  Byte_Builder exam = Block_Of(bytes, Value_Of(fixture, "exam_at"), 1024);
  Byte_Builder serie = Block_Of(bytes, Value_Of(fixture, "series_at"), 1020);
  // Written as a signed 16-bit number. The offset is a parameter because the scan type stands at
  // 74 in a 5B series block and at 70 in a 4.x one.
  serie.i16(offset, code);
  Record record;
  // Starting from a bit that these codes do not produce makes three outcomes visible: another bit
  // means the reader replaced the value, 0 that it cleared it, and OBLIQUE that it left it alone.
  record.ima->scan_type = SCAN_OBLIQUE;
  // EXPECT is used because gtest's ASSERT macros work only in functions that return void.
  EXPECT_EQ(generation.exam(nullptr, exam.data(), record.ima), 1);
  EXPECT_EQ(generation.series(nullptr, serie.data(), record.ima), 1);
  return record.ima->scan_type;
}

// ---- Signa 5B --------------------------------------------------------------------------------

TEST_F(GeSigna5HeaderTest, Signa5BFilesFillTheRecordFromTheirOwnLayouts)
{
  Reader_Outcome ct = Read_Both_Ways(Fixture("ct_signa_5b_exam"), FORMAT_GE_SIGNA_5);
  ASSERT_TRUE(ct.accepted);
  const Brin_Image* ima = ct.first;
  EXPECT_EQ(ima->modality, BRIN_MODALITY('C', 'T'));
  // The exam number is sign-extended here as in 5.x, so 0x8000 reads as -32768.
  EXPECT_EQ(static_cast<int32_t>(ima->g1.study_num), -32768);
  EXPECT_EQ(Text(ima->g3.patient_ID), "PID5B");
  EXPECT_EQ(Text(ima->g3.patient_name.family), "ROE");
  EXPECT_EQ(ima->g3.age_days, 21);  // 3 weeks
  EXPECT_EQ(ima->g3.patient_sex, 'F');
  EXPECT_EQ(Text(ima->g1.study_comment), "5B EXAM");
  EXPECT_EQ(ima->g1.series_num, 12u);
  EXPECT_EQ(ima->g3.patient_rotation, 4);        // position 8
  EXPECT_EQ(ima->g3.patient_orientation, 0x20);  // feet first
  EXPECT_EQ(Text(ima->g4.anatomical_reference), "CHE");
  EXPECT_EQ(Text(ima->g3.comments[0]), "PROTO5B");
  EXPECT_EQ(ima->g1.image_num, 9u);
  EXPECT_EQ(ima->x, 4u);
  EXPECT_FLOAT_EQ(ima->g1.inc.z, 7.0f);
  EXPECT_EQ(Text(ima->g4.contrast_IV), "IODINE");  // mode 2
  // Contrast mode 2 is the intravenous agent alone, so the oral one must stay null. SCOUT comes
  // from plane 1, and CORONAL from scout type 2 once SCOUT is set.
  Expect_Fields(ima, {
      FIELD_IS(g4.contrast_oral, nullptr),
      // plane 1, scout type 2
      FIELD_IS(scan_type, SCAN_SCOUT | SCAN_CORONAL),
      FIELD_IS(g4.table_position, 33.5f), FIELD_IS(g4.table_height, 140.0f),
      FIELD_IS(g4.kvp, 130.0f),  // the setting the dump shows, not offset 334
      FIELD_IS(g4.tube_current, 250.0f), FIELD_IS(g4.gantry_tilt, 10.0f),
  });
  Reader_Outcome mr = Read_Both_Ways(Fixture("mr_signa_5b_exam"), FORMAT_GE_SIGNA_5);
  ASSERT_TRUE(mr.accepted);
  // From here on ima is the MR record. Its spacing is again gap plus thickness, 6, and its TI is
  // not 0 here, unlike in the 5.x file, so the conversion of TI to 100 milliseconds is really
  // tested.
  ima = mr.first;
  Expect_Fields(ima, {
      FIELD_IS(modality, BRIN_MODALITY('M', 'R')), FIELD_IS(g4.mr.field_strength, 1.5f),
      FIELD_IS(g4.scan_time, 2.5f), FIELD_IS(g1.inc.z, 6.0f),
      // plane 4 replaces the series' 0
      FIELD_IS(scan_type, SCAN_SAGITTAL),
      FIELD_IS(g4.mr.TR, 500.0f), FIELD_IS(g4.mr.TI, 100.0f), FIELD_IS(g4.mr.TE, 20.0f),
      FIELD_IS(g4.mr.echo_train, 2), FIELD_IS(g4.mr.echo_num, 2),
  });
}

TEST_F(GeSigna5HeaderTest, Signa5BBlockRules)
{
  // The 5B exam fields lie a little further on than in 5.x: magnet at 82 instead of 80, age at 126
  // instead of 122, sex at 130 instead of 126, exam date at 212 instead of 208. An offset copied
  // from the 5.x table would patch some other field. The first case needs no patch, as the fixture
  // already holds the bytes 80 00.
  const Block_Case exam_cases[] = {
      {"exam number bytes 80 00", "mr_signa_5b_exam", nullptr, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g1.study_num, 0xFFFF8000u); },
       LINE("Exam number:            ", "32768")},
      {"magnet 15,000", "mr_signa_5b_exam", [](Byte_Builder* b) { b->i32(82, 15000); }, nullptr,
       [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g4.mr.field_strength, 1.5f); },
       LINE("Magnet Strength:        ", "1.50 Tesla")},
      {"age 3 weeks", "mr_signa_5b_exam", [](Byte_Builder* b) { b->i16(126, 3).u16(128, 3); },
       nullptr, [](const Brin_Image* i) { EXPECT_EQ(i->g3.age_days, 21); },
       LINE("Patient age:            ", "3 Weeks")},
      {"age unit 4", "mr_signa_5b_exam", [](Byte_Builder* b) { b->i16(126, 3).u16(128, 4); },
       nullptr, [](const Brin_Image* i) { EXPECT_EQ(i->g3.age_days, 0); },
       LINE("Patient age:            ", "3 (invalid!) 4")},
      {"sex 0", "mr_signa_5b_exam", [](Byte_Builder* b) { b->u16(130, 0); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'F'); }, nullptr},
      {"sex 1", "mr_signa_5b_exam", [](Byte_Builder* b) { b->u16(130, 1); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'M'); }, nullptr},
      {"sex 2", "mr_signa_5b_exam", [](Byte_Builder* b) { b->u16(130, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'F'); }, nullptr},
      {"sex 3", "mr_signa_5b_exam", [](Byte_Builder* b) { b->u16(130, 3); },
       [](Brin_Image* i) { i->g3.patient_sex = 'O'; },
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'O'); },
       INVALID("Patient sex:  (invalid!)", "3")},
      {"exam date 0 prints empty", "mr_signa_5b_exam", [](Byte_Builder* b) { b->i32(212, 0); },
       nullptr, nullptr, LINE("Exam date:              ", "")},
      {"exam date as a dump date", "mr_signa_5b_exam", nullptr, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g1.study_date.state, 1); },
       LINE("Exam date:              ", "09 Sep 2001  01:46:40")},
  };
  for (const Block_Case& c : exam_cases)
    Run_Blocks(c.fixture, GE_Signa_5B, EXAM, c);
  // The scan type at 74 and the position at 76 stand where 5.x has them, and the position codes
  // have the same three outcomes. What these codes do to scan_type is checked below through
  // Series_Scan_Type.
  const Block_Case series_cases[] = {
      {"CT scan type 1 is SCOUT", "ct_signa_5b_exam", [](Byte_Builder* b) { b->u16(74, 1); },
       nullptr, nullptr, LINE("Scan Type:             ", "Scout")},
      {"position 8", "ct_signa_5b_exam", [](Byte_Builder* b) { b->i32(76, 8); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_rotation, 4); }, nullptr},
      {"position 9", "ct_signa_5b_exam", [](Byte_Builder* b) { b->i32(76, 9); },
       [](Brin_Image* i) { i->g3.patient_rotation = 2; },
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_rotation, 0); },
       INVALID("Patient Position: (invalid!)", "9")},
      {"position 3", "ct_signa_5b_exam", [](Byte_Builder* b) { b->i32(76, 3); },
       [](Brin_Image* i) { i->g3.patient_rotation = 2; },
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_rotation, 2); }, nullptr},
  };
  for (const Block_Case& c : series_cases)
    Run_Blocks(c.fixture, GE_Signa_5B, SERIES, c);
  // On CT, codes 1 and 2 replace the bits that were there before: OBLIQUE is gone and not merely
  // joined by SCOUT or AXIAL. In 5.x the series reader adds its bit.
  EXPECT_EQ(Series_Scan_Type("ct_signa_5b_exam", GE_Signa_5B, 74, 1), SCAN_SCOUT);
  EXPECT_EQ(Series_Scan_Type("ct_signa_5b_exam", GE_Signa_5B, 74, 2), SCAN_AXIAL);
  // Code 3 leaves the bits untouched, even on CT.
  EXPECT_EQ(Series_Scan_Type("ct_signa_5b_exam", GE_Signa_5B, 74, 3), SCAN_OBLIQUE);
  // On MR, code 1 clears the bits to 0 instead of setting SCOUT, while code 9 on the next line
  // leaves them as they were.
  EXPECT_EQ(Series_Scan_Type("mr_signa_5b_exam", GE_Signa_5B, 74, 1), 0);
  EXPECT_EQ(Series_Scan_Type("mr_signa_5b_exam", GE_Signa_5B, 74, 9), SCAN_OBLIQUE);
  // The fields used here stand 2 bytes further on than in 5.x up to the scout type: thickness 28,
  // plane 116, spacing 118, scout type 124; TR is at 200 instead of 194. The plane replaces
  // scan_type here, so a SCOUT set earlier is gone after plane 2. The generator case writes 120 at
  // 224 and 77 at 334, so a reader that took the voltage from the wrong place would store 77.
  const Block_Case image_cases[] = {
      {"the header's width stays", "ct_signa_5b_exam", nullptr, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->x, 256u); }, nullptr},
      {"plane 2 is AXIAL, the series' bits cleared", "ct_signa_5b_exam",
       [](Byte_Builder* b) { b->i16(116, 2); }, [](Brin_Image* i) { i->scan_type = SCAN_SCOUT; },
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_AXIAL); }, nullptr},
      {"plane 32 is 0", "ct_signa_5b_exam", [](Byte_Builder* b) { b->i16(116, 32); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, 0); }, nullptr},
      {"plane 1 and scout 2", "ct_signa_5b_exam",
       [](Byte_Builder* b) { b->i16(116, 1).u16(124, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_SCOUT | SCAN_CORONAL); }, nullptr},
      {"MR spacing", "mr_signa_5b_exam", [](Byte_Builder* b) { b->f32(28, 5.0f).f32(118, 1.0f); },
       nullptr, [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g1.inc.z, 6.0f); }, nullptr},
      {"CT spacing", "ct_signa_5b_exam", [](Byte_Builder* b) { b->f32(118, 7.0f); }, nullptr,
       [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g1.inc.z, 7.0f); }, nullptr},
      {"MR TR", "mr_signa_5b_exam", [](Byte_Builder* b) { b->i32(200, 500000); }, nullptr,
       [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g4.mr.TR, 500.0f); }, nullptr},
      {"the CT generator setting at 224 is the voltage", "ct_signa_5b_exam",
       [](Byte_Builder* b) { b->i32(224, 120).i32(334, 77); }, nullptr,
       [](const Brin_Image* i) { EXPECT_FLOAT_EQ(i->g4.kvp, 120.0f); },
       IMAGE_LINE("Generator setting:           ", "120 (KVolt)")},
      {"compression 0: no title", "ct_signa_5b_exam", nullptr,
       [](Brin_Image* i) { i->g2.compression = 0; }, nullptr, nullptr,
       "header (Rectangluar)"},
      {"continuous slices 2 is invalid", "mr_signa_5b_exam",
       [](Byte_Builder* b) { b->u16(228, 2); }, nullptr, nullptr,
       INVALID("Continuous Slices Flag: (invalid!)", "2")},
  };
  for (const Block_Case& c : image_cases)
    Run_Blocks(c.fixture, GE_Signa_5B, IMAGE, c);
}

// ---- Signa 4.x -------------------------------------------------------------------------------

TEST_F(GeSigna5HeaderTest, Signa4FilesFillTheRecordAfterPrintingEveryRow)
{
  Reader_Outcome ct = Read_Both_Ways(Fixture("ct_signa_4_exam"), FORMAT_GE_SIGNA_5);
  ASSERT_TRUE(ct.accepted);
  const Brin_Image* ima = ct.first;
  EXPECT_EQ(ima->modality, BRIN_MODALITY('C', 'T'));
  // The exam number is again sign-extended from 16 bits: 0x8001 becomes -32767.
  EXPECT_EQ(static_cast<int32_t>(ima->g1.study_num), -32767);
  EXPECT_EQ(Text(ima->g3.hospital_name), "Signa Four Hospital");
  EXPECT_EQ(Text(ima->g3.patient_ID), "PID4X");
  EXPECT_EQ(Text(ima->g3.patient_name.family), "ABCDEFGHIJKLMNOPQRSTUVWX");  // 24 characters
  // An age given in months is stored as months and not turned into 2.5 years.
  EXPECT_EQ(ima->g3.age_months, 30);
  EXPECT_EQ(ima->g3.patient_sex, 'F');  // code 0
  EXPECT_EQ(Text(ima->g1.study_comment), "FOUR EXAM");
  EXPECT_EQ(ima->g1.study_date.state, 0);  // the exam date is only printed
  EXPECT_EQ(ima->g1.series_num, 3u);
  EXPECT_EQ(Text(ima->g1.series_comment), "FOUR SERIES");
  EXPECT_EQ(Text(ima->g3.comments[0]), "PROTO4");
  EXPECT_EQ(Text(ima->g4.anatomical_reference), "ABD");
  // The matrix of 8 by 4 is used for the extent as well: 8 * 0.9375 = 7.5, where the IMGF width of
  // 2 would give 1.875.
  Expect_Fields(ima, {
      FIELD_IS(g1.series_date.state, 1), FIELD_IS(g3.patient_rotation, 4),  // position 8
      FIELD_IS(g3.patient_orientation, 0x20),  // entry 2
      FIELD_IS(x, 8u),  // the matrix sizes replace the IMGF header's 2 by 2
      FIELD_IS(y, 4u), FIELD_IS(g1.image_num, 4u), FIELD_IS(g1.inc.z, 2.0f),
      FIELD_IS(g1.dim.x, 8 * 0.9375f),
      // the plane type replaces the series' SCOUT
      FIELD_IS(scan_type, SCAN_AXIAL),
      FIELD_IS(g4.scan_time, 3.0f), FIELD_IS(g4.table_height, 160.0f), FIELD_IS(g4.kvp, 120.0f),
      FIELD_IS(g4.tube_current, 300.0f), FIELD_IS(g4.gantry_tilt, 12.0f),
  });
  EXPECT_EQ(Text(ima->g4.contrast_IV), "IV4");  // mode 3 fills both
  EXPECT_EQ(Text(ima->g4.contrast_oral), "ORAL4");
  Reader_Outcome mr = Read_Both_Ways(Fixture("mr_signa_4_exam"), FORMAT_GE_SIGNA_5);
  ASSERT_TRUE(mr.accepted);
  ima = mr.first;
  // The duration is divided by a million, 3,000,000 to 3 seconds, but TR and TE by a thousand,
  // since the record holds them in milliseconds: 600 and 25.
  Expect_Fields(ima, {
      FIELD_IS(modality, BRIN_MODALITY('M', 'R')), FIELD_IS(g4.mr.field_strength, 1.5f),
      FIELD_IS(g4.scan_time, 3.0f),  // 3,000,000 microseconds
      FIELD_IS(g4.table_height, Not_Set_Value),
      // MR images leave the agents alone
      FIELD_IS(g4.contrast_IV, nullptr),
      FIELD_IS(g4.contrast_oral, nullptr), FIELD_IS(g1.inc.z, 6.0f),  // spacing 2 + thickness 4
      FIELD_IS(g4.mr.TR, 600.0f), FIELD_IS(g4.mr.TE, 25.0f), FIELD_IS(g4.mr.echo_num, 2),
      FIELD_IS(scan_type, SCAN_AXIAL),
  });
}

TEST_F(GeSigna5HeaderTest, Signa4BlockRules)
{
  // The sex code stands at the odd offset 121 in a 4.x exam block. Code 7 is printed as invalid
  // and still stores F, whereas 5.x and 5B leave the field as it was when the code is invalid.
  const Block_Case cases[] = {
      {"sex 0 is F", "ct_signa_4_exam", nullptr, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'F'); },
       LINE("Patient sex:            ", "?")},
      {"sex 1 is M", "ct_signa_4_exam", [](Byte_Builder* b) { b->i16(121, 1); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'M'); }, nullptr},
      {"sex 7 is F, printed invalid", "ct_signa_4_exam", [](Byte_Builder* b) { b->i16(121, 7); },
       nullptr, [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_sex, 'F'); },
       INVALID("Patient sex:  (invalid!)", "7")},
  };
  for (const Block_Case& c : cases)
    Run_Blocks(c.fixture, GE_Signa_4x, EXAM, c);
  // Position and entry are at 72 and 76, 4 bytes earlier than in the other two generations. The
  // planted 2 proves that position 0 writes a 0 and does not just leave the field alone.
  const Block_Case series_cases[] = {
      {"position 8", "ct_signa_4_exam", [](Byte_Builder* b) { b->i32(72, 8); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_rotation, 4); }, nullptr},
      {"position 0 sets 0", "ct_signa_4_exam", [](Byte_Builder* b) { b->i32(72, 0); },
       [](Brin_Image* i) { i->g3.patient_rotation = 2; },
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_rotation, 0); }, nullptr},
      {"entry 2", "ct_signa_4_exam", [](Byte_Builder* b) { b->i32(76, 2); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->g3.patient_orientation, 0x20); }, nullptr},
  };
  for (const Block_Case& c : series_cases)
    Run_Blocks(c.fixture, GE_Signa_4x, SERIES, c);
  // On CT, code 1 replaces the earlier bits and code 3 leaves them, as in 5B.
  EXPECT_EQ(Series_Scan_Type("ct_signa_4_exam", GE_Signa_4x, 70, 1), SCAN_SCOUT);
  EXPECT_EQ(Series_Scan_Type("ct_signa_4_exam", GE_Signa_4x, 70, 3), SCAN_OBLIQUE);
  // On MR both code 1 and code 9 clear the bits here. 5B differs for code 9, which leaves them as
  // they were.
  EXPECT_EQ(Series_Scan_Type("mr_signa_4_exam", GE_Signa_4x, 70, 1), 0);
  EXPECT_EQ(Series_Scan_Type("mr_signa_4_exam", GE_Signa_4x, 70, 9), 0);
  // Offsets of the 4.x image block: contrast mode 103, plane 111, scout type 119. The agents are
  // filled for CT only, so mode 3 on the MR fixture must leave them null.
  const Block_Case image_cases[] = {
      {"the matrix replaces the sizes", "mr_signa_4_exam", nullptr, nullptr,
       [](const Brin_Image* i) {
         // The matrix wins over the 256 by 256 set by Run_Blocks. This is the opposite of 5.x,
         // where the matrix is taken only if the header's width is 0.
         EXPECT_EQ(i->x, 8u);
         EXPECT_EQ(i->y, 4u);
       },
       nullptr},
      {"contrast mode 4 is invalid", "ct_signa_4_exam", [](Byte_Builder* b) { b->u16(103, 4); },
       nullptr,
       [](const Brin_Image* i) {
         // With an invalid mode neither agent is copied, although the fixture's block holds both
         // names.
         EXPECT_EQ(i->g4.contrast_IV, nullptr);
         EXPECT_EQ(i->g4.contrast_oral, nullptr);
       },
       INVALID("Image Contrast Mode: (invalid!)", "4")},
      {"MR contrast stays untouched", "mr_signa_4_exam", [](Byte_Builder* b) { b->u16(103, 3); },
       nullptr, [](const Brin_Image* i) { EXPECT_EQ(i->g4.contrast_IV, nullptr); }, nullptr},
      {"a scout of scout type 1", "ct_signa_4_exam",
       [](Byte_Builder* b) { b->i16(111, 1).i16(119, 1); }, nullptr,
       [](const Brin_Image* i) { EXPECT_EQ(i->scan_type, SCAN_SCOUT | SCAN_SAGITTAL); },
       STYLE_BLACK "Scout Type:          " STYLE_BLUE " Vertical"},
      {"the velocity shows the tilt", "ct_signa_4_exam", nullptr, nullptr, nullptr,
       IMAGE_LINE("Gantry Velocity:             ", "12.00")},
  };
  for (const Block_Case& c : image_cases)
    Run_Blocks(c.fixture, GE_Signa_4x, IMAGE, c);
}

// A position or entry outside its codes warns at the warning level (silent in the programs).
TEST_F(GeSigna5HeaderTest, Signa4BadPositionsWarnWhenWarningsAreShown)
{
  // Must be set before the readers run, so that their warnings arrive at the level which the
  // comparison at the end reads.
  Msg_Level_Warning = MSG_WARNING;
  const Block_Case c = {"position 0 and entry 5", "ct_signa_4_exam",
                        [](Byte_Builder* b) { b->i32(72, 0).i32(76, 5); }, nullptr,
                        [](const Brin_Image* i) {
                          EXPECT_EQ(i->g3.patient_rotation, 0);
                          EXPECT_EQ(i->g3.patient_orientation, 0);
                        },
                        nullptr};
  Run_Blocks(c.fixture, GE_Signa_4x, SERIES, c);
  // The whole list is compared, so these must be the only warnings and come in this order. The
  // number in brackets tells them apart: 0 is the position patched at 72, and 5 the entry patched
  // at 76.
  EXPECT_EQ(Captured_Texts(MSG_WARNING),
            (std::vector<std::string>{MSG_WARNING_HEAD "Bad patient position (0)",
                                      MSG_WARNING_HEAD "Bad patient position (5)"}));
}

// Codes -1 and 99 in every coded field of the 4.x blocks print the invalid line with the code
// and are looked up in no table.
TEST_F(GeSigna5HeaderTest, Signa4CodesOutsideTheirTablesPrintTheInvalidLine)
{
  // The fixture is chosen by where a field is read: the continuous slices flag is tried on the MR
  // file, the other fields on the CT one.
  const struct {
    Patched block;
    size_t offset;
    // Decides how many bytes the patch writes. Four bytes in a 16-bit field would overwrite its
    // neighbour, and two bytes in a 32-bit field would change only its upper half, turning 99 into
    // 99 * 65536 plus whatever the lower half held.
    bool wide;  // a 32-bit field
    const char* fixture;
    const char* invalid;
  } fields[] = {
      {EXAM, 121, false, "ct_signa_4_exam", "Patient sex:  (invalid!)"},
      {EXAM, 127, false, "ct_signa_4_exam", "Trauma Flag:  (invalid!)"},
      {EXAM, 296, false, "ct_signa_4_exam", "Exam Format:  (invalid!)"},
      {EXAM, 41, false, "ct_signa_4_exam", "Detector Type: (invalid!)"},
      {SERIES, 64, false, "ct_signa_4_exam", "Serie Type:  (invalid!)"},
      {SERIES, 70, false, "ct_signa_4_exam", "Scan Type:   (invalid!)"},
      {SERIES, 72, true, "ct_signa_4_exam", "Patient Position: (invalid!)"},
      {SERIES, 76, true, "ct_signa_4_exam", "Patient Entry: (invalid!)"},
      {IMAGE, 119, false, "ct_signa_4_exam", "Scout Type (AP/Lateral): (invalid!)"},
      {IMAGE, 217, false, "mr_signa_4_exam", "Continuous Slices Flag: (invalid!)"},
  };
  for (const auto& field : fields) {
    // One code below the tables and one above them. The row must show -1 and not 65535, so the
    // 16-bit fields have to be read as signed numbers.
    for (int code : {-1, 99}) {
      // Block_Case keeps only a pointer to this text, so the string must live until Run_Blocks has
      // returned.
      const std::string line =
          std::string(STYLE_BLACK) + field.invalid + STYLE_BLUE " " + std::to_string(code);
      // Copied into locals because a lambda can capture variables but not the members of field by
      // name. Captured by value, they stay valid for as long as the case keeps its patch.
      const size_t offset = field.offset;
      const bool wide = field.wide;
      const Block_Case c = {field.invalid, field.fixture,
                            [offset, wide, code](Byte_Builder* b) {
                              if (wide)
                                b->i32(offset, code);
                              else
                                b->i16(offset, static_cast<int16_t>(code));
                            },
                            nullptr, nullptr, line.c_str()};
      Run_Blocks(c.fixture, GE_Signa_4x, field.block, c);
    }
  }
  // The age unit keeps its label and prints the value and the unit.
  const Block_Case age = {"age unit -1", "ct_signa_4_exam",
                          [](Byte_Builder* b) { b->i16(119, -1); }, nullptr,
                          [](const Brin_Image* i) { EXPECT_EQ(i->g3.age_months, 0); },
                          LINE("Patient age:            ", "30 (invalid!) -1")};
  Run_Blocks(age.fixture, GE_Signa_4x, EXAM, age);
}

// The dump dates of every Signa reader: empty for no time and for times before 1970.
TEST_F(GeSigna5HeaderTest, DumpDatesAreLocalTimesOrEmpty)
{
  // One buffer serves all rounds and starts uninitialised. GE_Dump_Date therefore has to write the
  // terminating zero even when the result is empty, as in the very first case.
  char text[GE_DUMP_DATE_SIZE];
  // The expected texts are the UTC readings of the seconds: 946684800 is the first second of 2000,
  // and INT32_MAX the last one that fits a signed 32-bit number. A conversion to local time gives
  // these texts only with the time zone at UTC. Both 0 and negative seconds give an empty text, so
  // 1 January 1970 00:00:00 itself cannot be shown.
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, ""}, {-1, ""}, {-86400, ""}, {946684800, "01 Jan 2000  00:00:00"},
               {1000000000, "09 Sep 2001  01:46:40"}, {INT32_MAX, "19 Jan 2038  03:14:07"}};
  for (const auto& c : cases) {
    GE_Dump_Date(c.seconds, text);
    EXPECT_STREQ(text, c.text) << c.seconds;
  }
}

}  // namespace
