// Siemens ECAT 7 matrix files: nibabel's and medcon's files (tools/make_ecat_fixtures.py) read
// as the browser reads them and compared with what nibabel and medcon read from them, files
// built here by the format's layout for every edge of the main header, the directory and the
// subheaders, and the files that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_postproc.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "local_Siemens_ECAT.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Block numbers in this format count from 1, so block n starts at byte (n - 1) * 512. The tests
// use this rule throughout: the directory in block 2 starts at byte 512, and a matrix whose
// subheader is block 3 has that subheader at 1024 and its samples at 1536.
constexpr size_t Block = 512;

const Fixture_Folder Fixtures{"brin_convert/ecat_fixtures/"};

// One line of NAME.values.txt: a matrix as nibabel reads it.
struct Peer_Matrix {
  // The members stand in the order of the six numbers on a line, which is the order Peer_Matrices
  // extracts them in. A column added to the text files has to be added at the same place in both.
  int x, y, z, data_type;
  uint32_t file_offset;
  // The length of this matrix's samples. Expect_Peer_Matrices adds these up to find where the next
  // matrix starts in the peer's raw file, so one wrong value shifts the comparison of the matrices
  // after it.
  size_t bytes;
};

// Gives the matrices in file order, which has to be the order of the reader's records because the
// two are compared by index. A file that cannot be opened gives an empty list here without an
// error, and Expect_Peer_Matrices turns that into a failure.
std::vector<Peer_Matrix> Peer_Matrices(const std::string& name)
{
  std::ifstream in(Fixtures.Path(name + ".values.txt"));
  std::vector<Peer_Matrix> matrices;
  Peer_Matrix m;
  // The six extractions are one condition, so a line that breaks off in the middle ends the loop
  // and its half-filled matrix is not added.
  while (in >> m.x >> m.y >> m.z >> m.data_type >> m.file_offset >> m.bytes)
    matrices.push_back(m);
  return matrices;
}

// The origin each record had when the reader left it (the dispatcher then moves it from the
// image centre to the first pixel).
std::vector<Vect4>& Origins_Read()
{
  // One list for the whole process, since the hook is a plain function and has no test object to
  // write to. It outlives a test, which is why SetUp empties it.
  static std::vector<Vect4> origins;
  return origins;
}

// Has the signature of Header_PostProc_Hook. A test that wants the origins installs it before it
// reads; it then adds one origin per record and per reading, so a file of one matrix read both
// ways leaves two.
int Keep_Origin(HWND, Brin_Image* ima)
{
  Origins_Read().push_back(ima->g1.org);
  return 1;
}

// The listener resets the libraries before each test.
class EcatTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The fault table compares complete message lists with warnings among them, such as the one
    // for matrices that are not in the directory. At a quieter level those lists would come back
    // shorter and the comparisons would fail.
    Msg_Level_Warning = MSG_WARNING;  // the reader's warnings are silent unless asked for
    Origins_Read().clear();
  }
};

// ---- files built by the layout ---------------------------------------------------------------

// A file of frames matrices of 2 x 2 x 1 big-endian shorts (Data_Type 6) of one gate: the main
// header in block 1, the directory in block 2, matrix k's subheader in block 3 + 2k and its
// samples in the block after it. Cases change what they test.
struct Ecat_File {
  // Numbers are written big-endian unless a call names another order, as the case for Data_Type 2
  // does for its samples.
  Byte_Builder b{Big_Endian};
  int frames;

  // The result is a file the reader accepts as it stands, so a case has to change just the bytes
  // it is about. The number of frames fixes the size, the directory and the header's frame count
  // together; a case that edits one of them afterwards makes them disagree on purpose.
  explicit Ecat_File(int frames_ = 1) : frames(frames_)
  {
    // Offset 50 is the file type, 7 for Volume16. The stamps at 62 (scan start) and 228 (birth
    // date) are seconds from the Unix epoch: 86400 is exactly one day after it.
    b.text(0, "MATRIX72v", 14).i16(46, 72).i16(50, 7).u32(62, 1290124615u).u32(228, 86400u);
    b.text(66, "F-18", 8).text(78, "FDG", 32).i16(328, 3).text(332, "ECAT", 20);
    // The frame count is at 354 and the gate count at 356. Their product is the number of records
    // the reader looks for, so cases change these two to ask for more matrices than the directory
    // lists.
    b.i16(352, 1).i16(354, static_cast<int16_t>(frames)).i16(356, 1).i16(358, 1);
    // Naming block 2, the directory's own block, as the next one closes the chain.
    directory(Block, 2, frames);
    for (int k = 0; k < frames; ++k) {
      // An entry takes 16 bytes after the 16-byte head: the matrix number, its first block, its
      // last block and a final word. That is why a directory block holds 31 entries: 16 + 31 * 16
      // = 512.
      b.u32(Block + 16 + 16 * k, 0x01010001 + k).u32(Block + 20 + 16 * k, First_Block(k));
      b.u32(Block + 24 + 16 * k, First_Block(k) + 1).u32(Block + 28 + 16 * k, 1);
      const size_t at = Subheader(k);
      // The type of the samples, the number of dimensions and then the sizes x, y and z. The
      // dimension count must not be above 3, or the reader leaves the subheader unread and the
      // image has no size.
      b.i16(at, 6).i16(at + 2, 3).i16(at + 4, 2).i16(at + 6, 2).i16(at + 8, 1);
      // The last value is the frame duration in milliseconds, so matrix k lasts k + 1 seconds.
      // Different durations let a test tell from scan_time which subheader a record was read from.
      b.f32(at + 34, 0.2f).f32(at + 38, 0.2f).f32(at + 42, 0.3f).i32(at + 46, 1000 * (k + 1));
      // Matrix 0 holds -2, -1, 0, 1 and matrix 1 holds 98 to 101. The negative values of matrix 0
      // show whether the sign and the byte order were taken correctly, as a wrong choice of either
      // changes the minimum or maximum.
      for (int i = 0; i < 4; ++i)
        b.i16(at + Block + 2 * i, static_cast<int16_t>(100 * k + i - 2));
    }
    // The four samples need 8 bytes, and this fills their block up to 512. One frame gives 4
    // blocks or 2048 bytes, the number of blocks that the message for 30000 x 30000 matrices
    // quotes.
    b.resize(Block * (2 + 2 * static_cast<size_t>(frames)));
  }
  // The subheader's block, counted from 1: 3, 5, 7 and so on. Because counting starts at 1,
  // First_Block(k) * Block is the byte just after the subheader, where the samples begin; for k =
  // 0 that is 3 * 512 = 1536.
  static uint32_t First_Block(int k) { return 3 + 2 * static_cast<uint32_t>(k); }
  static size_t Subheader(int k) { return (First_Block(k) - 1) * Block; }
  // The head of a directory block at offset: free entries, next block, previous block, used.
  void directory(size_t at, uint32_t next, int used)
  {
    // The free and used counts add up to 31 here. A case that needs an impossible used count, such
    // as 40, writes it straight to Block + 12 instead of calling this.
    b.i32(at, 31 - used).u32(at + 4, next).u32(at + 8, 2).u32(at + 12, static_cast<uint32_t>(used));
  }
  // A reference to the builder's own buffer, not a copy: a later edit changes what an earlier
  // caller is holding, and the reference ends with the file object.
  const std::vector<unsigned char>& bytes() const { return b.vector(); }
};

// The edit receives a file of one matrix and may replace it whole. The check runs after the
// reading was accepted, so it can use the first record without testing for it.
struct Layout_Case {
  const char* what;
  std::function<void(Ecat_File&)> edit;
  std::function<void(const Reader_Outcome&)> check;
};

TEST_F(EcatTest, FilesBuiltByTheLayoutGiveTheirRecordsAndFields)
{
  const Layout_Case cases[] = {
      {"3 frames of 1 gate: one record per matrix, its pixels in the block after its subheader",
       [](Ecat_File& f) { f = Ecat_File(3); },
       [](const Reader_Outcome& r) {
         // In a lambda, ASSERT leaves the lambda alone, so the loop over the cases goes on with
         // the next one. It stands before the loop over the records so that a short list is not
         // indexed past its end.
         ASSERT_EQ(r.records.size(), 3u);
         for (int k = 0; k < 3; ++k) {
           const Brin_Image* ima = r.list.get()[k];
           // First_Block(k) is the one-based number of the subheader's block and therefore the
           // zero-based number of the block after it: 1536, 2560 and 3584 for the three matrices.
           EXPECT_EQ(ima->file_offset, Ecat_File::First_Block(k) * Block) << k;
           EXPECT_FLOAT_EQ(ima->g4.scan_time, static_cast<float>(k + 1)) << k;
           EXPECT_EQ(ima->x, 2);
           EXPECT_EQ(ima->z, 1);
         }
       }},
      {"gates and frames 0: one record",
       [](Ecat_File& f) { f.b.i16(354, 0).i16(356, 0); },
       [](const Reader_Outcome& r) { EXPECT_EQ(r.records.size(), 1u); }},
      {"2 gates of 2 frames: four records in directory order",
       [](Ecat_File& f) {
         // The new file replaces the old one with its edits, so it has to come before the changes
         // to the header. Four matrices are laid out, and the header then calls them 2 x 2 instead
         // of 4 x 1; the directory stays as it was.
         f = Ecat_File(4);
         f.b.i16(354, 2).i16(356, 2);
       },
       [](const Reader_Outcome& r) {
         ASSERT_EQ(r.records.size(), 4u);
         EXPECT_EQ(r.list.get()[3]->file_offset, Ecat_File::First_Block(3) * Block);
       }},
      {"bed positions do not make records", [](Ecat_File& f) { f.b.i16(358, 5); },
       [](const Reader_Outcome& r) { EXPECT_EQ(r.records.size(), 1u); }},
      {"sex byte 0 is a man", [](Ecat_File& f) { f.b.u8(214, 0); },
       [](const Reader_Outcome& r) { EXPECT_EQ(r.first->g3.patient_sex, 'M'); }},
      {"sex byte 1 is a woman", [](Ecat_File& f) { f.b.u8(214, 1); },
       [](const Reader_Outcome& r) { EXPECT_EQ(r.first->g3.patient_sex, 'F'); }},
      {"the character '1' says nothing", [](Ecat_File& f) { f.b.u8(214, '1'); },
       [](const Reader_Outcome& r) { EXPECT_EQ(r.first->g3.patient_sex, 0); }},
      {"dosage in mCi, bed elevation in cm",
       [](Ecat_File& f) { f.b.f32(458, 2.0f).f32(118, 12.5f); },
       [](const Reader_Outcome& r) {
         // One mCi is 37 MBq, so 2 mCi become 74. The table height goes from centimetres to
         // millimetres, 12.5 to 125.
         EXPECT_FLOAT_EQ(r.first->g4.nm.total_dose, 74.0f);
         EXPECT_FLOAT_EQ(r.first->g4.table_height, 125.0f);
       }},
      {"Data_Type 6: signed big-endian shorts", [](Ecat_File&) {},
       [](const Reader_Outcome& r) {
         EXPECT_EQ(r.first->g2.pix_store, 16);
         EXPECT_EQ(r.first->g2.pix_sign, 1);
         EXPECT_EQ(r.first->g2.pix_swap, 1);
       }},
      {"Data_Type 2: the same width little-endian",
       [](Ecat_File& f) {
         f.b.i16(Ecat_File::Subheader(0), 2);
         // The samples are written again in the other order. If just the type changed, the
         // big-endian bytes of -2 (FF FE) would be read as -257.
         for (int i = 0; i < 4; ++i)
           f.b.i16(Ecat_File::Subheader(0) + Block + 2 * i, static_cast<int16_t>(i - 2),
                   Little_Endian);
       },
       [](const Reader_Outcome& r) {
         EXPECT_EQ(r.first->g2.pix_store, 16);
         EXPECT_EQ(r.first->g2.pix_sign, 1);
         EXPECT_EQ(r.first->g2.pix_swap, 0);
         // The text of the record carries the range of its pixels, so this shows that the samples
         // were decoded with the sign and order the three fields name.
         EXPECT_NE(r.records[0].find("min=-2 max=1"), std::string::npos) << r.records[0];
       }},
      {"Data_Type 1: unsigned bytes in their order",
       [](Ecat_File& f) { f.b.i16(Ecat_File::Subheader(0), 1); },
       [](const Reader_Outcome& r) {
         EXPECT_EQ(r.first->g2.pix_store, 8);
         EXPECT_EQ(r.first->g2.pix_sign, 0);
         EXPECT_EQ(r.first->g2.pix_swap, 0);
       }},
      {"Data_Type 5: big-endian IEEE floats",
       [](Ecat_File& f) { f.b.i16(Ecat_File::Subheader(0), 5); },
       [](const Reader_Outcome& r) {
         EXPECT_EQ(r.first->g2.pix_store, 32);
         // pix_config tells the kinds of 32-bit floats apart: 1 is IEEE here and 3 is VAX in the
         // next case, where the storage size is the same.
         EXPECT_EQ(r.first->g2.pix_config, 1);
         EXPECT_EQ(r.first->g2.pix_swap, 1);
       }},
      {"Data_Type 4: VAX floats", [](Ecat_File& f) { f.b.i16(Ecat_File::Subheader(0), 4); },
       [](const Reader_Outcome& r) {
         EXPECT_EQ(r.first->g2.pix_store, 32);
         EXPECT_EQ(r.first->g2.pix_config, 3);
       }},
      {"a decay factor of 1.0 adds no correction",
       [](Ecat_File& f) { f.b.f32(Ecat_File::Subheader(0) + 80, 1.0f); },
       [](const Reader_Outcome& r) { EXPECT_EQ(r.first->g4.nm.nb_image_corrections, 0u); }},
      {"a decay factor of 1.05 names DECY",
       [](Ecat_File& f) { f.b.f32(Ecat_File::Subheader(0) + 80, 1.05f); },
       [](const Reader_Outcome& r) {
         ASSERT_EQ(r.first->g4.nm.nb_image_corrections, 1u);
         EXPECT_STREQ(r.first->g4.nm.image_correction[0], "DECY");
       }},
      {"texts lose their blanks; an empty one stays unset",
       [](Ecat_File& f) {
         // Blanks go at both ends while the one inside "S 7" stays. The patient ID is blanks
         // throughout and so ends as a null pointer, not as an empty string.
         f.b.text(154, "  S 7  ", 12, Pad_Blank).text(166, "   ", 16, Pad_Blank);
         f.b.text(182, " Roe^Ann ", 32).text(Ecat_File::Subheader(0) + 122, "osem 4i", 40);
       },
       [](const Reader_Outcome& r) {
         EXPECT_STREQ(r.first->g1.study_ID, "S 7");
         EXPECT_EQ(r.first->g3.patient_ID, nullptr);
         EXPECT_STREQ(r.first->g3.patient_name.family, "Roe");
         EXPECT_STREQ(r.first->g3.patient_name.given, "Ann");
         EXPECT_STREQ(r.first->g1.series_comment, "osem 4i");
         EXPECT_STREQ(r.first->g4.manufacturer, "SIEMENS");
         EXPECT_STREQ(r.first->g4.model, "ECAT");
         EXPECT_EQ(r.first->modality, BRIN_MODALITY('N', 'M'));
       }},
      {"times are seconds since 1970: dates and times of the series, acquisition and image",
       [](Ecat_File& f) { f.b.u32(62, 1290124615u).u32(228, 86400u * 365).u32(454, 1290640302u); },
       [](const Reader_Outcome& r) {
         const Brin_Image_G1& g1 = r.first->g1;
         // The single scan start stamp at 62 fills three dates and three times. The
         // radiopharmaceutical's start has its own stamp at 454, and just its time of day is
         // compared below.
         for (const Brin_Date* d : {&g1.series_date, &g1.acquisition_date, &g1.image_date})
           EXPECT_EQ(reader_runner::Date_Of(*d), "1/2010-11-18--");
         for (const Brin_Time* t : {&g1.series_time, &g1.acquisition_time, &g1.image_time})
           EXPECT_EQ(reader_runner::Time_Of(*t), "1/23:56:55--");
         EXPECT_EQ(reader_runner::Date_Of(r.first->g3.patient_birth_date), "1/1971-1-1--");
         EXPECT_EQ(reader_runner::Time_Of(r.first->g4.nm.radiopharmaceutical_start_time),
                   "1/23:11:42--");
       }},
      {"a scan time stamp of the high half is negative: no date; a birth date is before 1970",
       [](Ecat_File& f) { f.b.u32(62, 0xD56C1915u).u32(228, 0xFFFFFFFFu); },
       [](const Reader_Outcome& r) {
         // Both stamps have the top bit set and are negative as signed numbers. The scan start is
         // then dropped (state 0), whereas the birth date -1 is kept as the last second before the
         // epoch, because people may be born before it.
         EXPECT_EQ(r.first->g1.series_date.state, 0);
         EXPECT_EQ(r.first->g1.image_time.state, 0);
         EXPECT_EQ(reader_runner::Date_Of(r.first->g3.patient_birth_date), "1/1969-12-31--");
       }},
      {"energy thresholds become one window", [](Ecat_File& f) { f.b.i16(430, 350).i16(432, 650); },
       [](const Reader_Outcome& r) {
         const Brin_Image_NM& nm = r.first->g4.nm;
         // The lengths are asserted first because the limits are read through index 0 below.
         ASSERT_EQ(nm.energy_window_lower_limit_len, 1u);
         ASSERT_EQ(nm.energy_window_upper_limit_len, 1u);
         EXPECT_FLOAT_EQ(nm.energy_window_lower_limit[0], 350.0f);
         EXPECT_FLOAT_EQ(nm.energy_window_upper_limit[0], 650.0f);
         EXPECT_EQ(nm.nb_energy_windows, 1);
         EXPECT_EQ(nm.nb_detectors, 1);
       }},
      {"a transmission names its image types", [](Ecat_File& f) { f.b.i16(328, 6); },
       [](const Reader_Outcome& r) {
         EXPECT_STREQ(r.first->g4.nm.image_type_3, "RECON TOMO");
         EXPECT_STREQ(r.first->g4.nm.image_type_4, "TRANSMISSION");
       }},
      {"a blank scan names none", [](Ecat_File& f) { f.b.i16(328, 1); },
       [](const Reader_Outcome& r) { EXPECT_EQ(r.first->g4.nm.image_type_4, nullptr); }},
      {"Projection16 is a derived image; the file type is the acquisition number",
       [](Ecat_File& f) { f.b.i16(50, 9); },
       [](const Reader_Outcome& r) {
         // The file type at offset 50 decides the scan type and is also stored as it is, so 9
         // comes back as acquisition number 9.
         EXPECT_EQ(r.first->scan_type, SCAN_DERIVED);
         EXPECT_EQ(r.first->g1.acquisition_num, 9u);
       }},
  };
  for (const Layout_Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh file per case keeps the edits of one case out of the next.
    Ecat_File file;
    c.edit(file);
    // Format 0 leaves the choice of reader to detection, which the format check below confirms.
    // The last argument has the pixels read with the records, which the case that looks for min
    // and max needs.
    Reader_Outcome read = Read_Both_Ways(file.bytes(), 0, true);
    ASSERT_TRUE(read.accepted) << (read.messages.empty() ? "" : read.messages[0]);
    EXPECT_EQ(read.first->format, FORMAT_SIEMENS_ECAT);
    c.check(read);
  }
}

TEST_F(EcatTest, PatientOrientationCodesGivePostureAndEntry)
{
  // The codes go in pairs that share a rotation: an even code gives orientation 0x20 and the odd
  // one after it 0x10. Codes 8 and -1 lie just outside the range 0 to 7 and must leave both fields
  // at 0.
  const struct {
    int16_t code;
    uint8_t rotation, orientation;
  } codes[] = {{0, 2, 0x20}, {1, 2, 0x10}, {2, 1, 0x20}, {3, 1, 0x10}, {4, 4, 0x20},
               {5, 4, 0x10}, {6, 3, 0x20}, {7, 3, 0x10}, {8, 0, 0},    {-1, 0, 0}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c.code);
    Ecat_File file;
    file.b.i16(330, c.code);
    Reader_Outcome read = Read_Both_Ways(file.bytes(), FORMAT_SIEMENS_ECAT);
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(read.first->g3.patient_rotation, c.rotation);
    EXPECT_EQ(read.first->g3.patient_orientation, c.orientation);
  }
}

// The subheader's offsets stand x, y, z in the file, as nibabel and medcon read them.
TEST_F(EcatTest, TheSubheaderMovesTheOriginFromTheBedPosition)
{
  // Two matrices, and just the second gets offsets, so the first shows the bed position alone and
  // the second shows that offsets stay with their own matrix.
  Ecat_File file(2);
  file.b.f32(360, 33.5f);  // the bed, cm
  file.b.f32(Ecat_File::Subheader(1) + 10, 1.5f).f32(Ecat_File::Subheader(1) + 14, -2.0f);
  file.b.f32(Ecat_File::Subheader(1) + 18, 0.25f);
  // The hook has to be in place before the reading, since the origins in the finished records have
  // already been moved to the first pixel.
  Header_PostProc_Hook = Keep_Origin;
  // Read as a file alone, so that the two origins kept are those of the two matrices. A second
  // reading from memory would add two more.
  Reader_Outcome read = Read_As_File(Temp_Dir(), file.bytes(), 0);
  ASSERT_TRUE(read.accepted);
  ASSERT_EQ(Origins_Read().size(), 2u);
  EXPECT_FLOAT_EQ(Origins_Read()[0].x, 0.0f);
  EXPECT_FLOAT_EQ(Origins_Read()[0].z, -335.0f);
  EXPECT_FLOAT_EQ(Origins_Read()[1].x, 15.0f);
  EXPECT_FLOAT_EQ(Origins_Read()[1].y, -20.0f);
  // Centimetres become millimetres with z turned round: the bed at 33.5 gives -335, and the
  // matrix's 0.25 takes off another 2.5. The x and y offsets keep their signs.
  EXPECT_FLOAT_EQ(Origins_Read()[1].z, -337.5f);
  EXPECT_NE(read.first->flags & (SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT), 0u);
}

TEST_F(EcatTest, TheFileNameCarriesTheSeriesNumber)
{
  // The number is the third of exactly four parts between underscores, read as hexadecimal: 1F is
  // 31. Three parts, five parts or a part that is not hexadecimal leave the series at 0.
  const struct {
    const char* name;
    uint32_t series;
  } names[] = {{"A_B_1F_C.v", 31}, {"A_B_C.v", 0}, {"A_B_1F_C_D.v", 0}, {"A_B_zz_C.v", 0}};
  Temp_Dir dir;
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    Reader_Outcome read = Read_As_File(dir, Ecat_File().bytes(), 0, n.name);
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(read.first->g1.series_num, n.series);
  }
}

TEST_F(EcatTest, RefusedFileTypesNameTheirType)
{
  // The table passes over 2 and 6 to 10, which are not refused by name; 7 and 9 are read by other
  // tests.
  const struct {
    int16_t type;
    const char* name;
  } types[] = {{0, "Unknown"},   {1, "Sinogram"}, {3, "AttnCorr"},  {4, "Norm"},
               {5, "PolarMap"},  {11, "3DSino16"}, {12, "3DSino8"}, {13, "3DNorm"},
               {14, "3DSinoFlt"}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.name);
    Ecat_File file;
    file.b.i16(50, t.type);
    Reader_Outcome read = Read_Both_Ways(file.bytes(), 0);
    EXPECT_FALSE(read.accepted);
    EXPECT_EQ(read.messages,
              (std::vector<std::string>{
                  "2:" MSG_ERROR_STYLED "ECAT image type = " + std::string(t.name),
                  "2:\t\t\t Please contact Brindlecor for assistance"}));
  }
  // A type past the table is taken, but its subheaders are not read: no image size.
  Ecat_File file;
  file.b.i16(50, 15);
  Reader_Outcome read = Read_Both_Ways(file.bytes(), 0);
  EXPECT_FALSE(read.accepted);
  // The single message shows that the refusal by type did not speak, as that one gives two lines.
  // The file fails later, for want of an image size.
  ASSERT_EQ(read.messages.size(), 1u);
  EXPECT_NE(read.messages[0].find("Invalid image resolution"), std::string::npos);
}

TEST_F(EcatTest, OnlyMatrix7FilesAreDetected)
{
  Ecat_File file;
  // This and the reference taken below name the same buffer, so the file has to be tested as
  // version 7 before the magic text is changed.
  const std::vector<unsigned char>& seven = file.bytes();
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(seven.size()), seven.data()),
            FORMAT_SIEMENS_ECAT);
  // Seven characters are replaced and the "2v" after them stays, giving "MATRIX62v". The digit at
  // index 6 is therefore all that differs between the two detections.
  file.b.text(0, "MATRIX6", 7);
  const std::vector<unsigned char>& six = file.bytes();
  EXPECT_NE(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(six.size()), six.data()),
            FORMAT_SIEMENS_ECAT);
}

// ---- faults of the directory and the subheaders ------------------------------------------------

struct Fault_Case {
  const char* what;
  std::function<void(Ecat_File&)> edit;
  size_t records;                      // 0: the file is refused
  std::vector<std::string> messages;  // what a user sees, warnings shown
};

// Builds the warning from the numbers, so a case states how many matrices are missing out of how
// many the header promised. The text has to match the reader's character for character.
const std::string Not_In_Directory(int missing, int records)
{
  return "2:" MSG_WARNING_STYLED + std::to_string(missing) + " of " + std::to_string(records) +
         " matrices are not in the directory";
}

TEST_F(EcatTest, BadDirectoriesAndSubheadersAreStoppedWithTheirMessage)
{
  const std::string list_error = "2:" MSG_WARNING_STYLED "Error creating header list";
  // The seek positions follow from (block - 1) * 512: a first block of 0 gives -512 and one of 90
  // gives 89 * 512 = 45568. The expected lists are exact in content and order, so an extra message
  // fails a case as much as a missing one does.
  const Fault_Case cases[] = {
      {"a used count of 40 reads no entry past the block's 31",
       [](Ecat_File& f) {
         f = Ecat_File(2);
         f.b.i16(354, 40).u32(Block + 12, 40);
         // Room for 40 matrices. In the 6 blocks of a two-frame file the check of the header's
         // counts against the file size could stop the reading before the directory's used count
         // was looked at.
         f.b.resize(Block * 60);
       },
       0, {list_error, Not_In_Directory(40, 40)}},
      {"a used count above the records left", [](Ecat_File& f) { f.b.u32(Block + 12, 2); }, 0,
       {list_error, Not_In_Directory(1, 1)}},
      {"30000 x 30000 matrices in a small file",
       [](Ecat_File& f) { f.b.i16(354, 30000).i16(356, 30000); }, 0,
       {"2:" MSG_WARNING_STYLED "30000 gates x 30000 frames do not fit in 4 blocks"}},
      {"a first block 0", [](Ecat_File& f) { f.b.u32(Block + 20, 0); }, 0,
       {"2:" MSG_ERROR_STYLED "while seeking pos -512", "2:Invalid argument",
        "2:file: (<input>)"}},
      {"a first block past the end", [](Ecat_File& f) { f.b.u32(Block + 20, 90); }, 0,
       {"2:" MSG_ERROR_STYLED "while seeking pos 45568", "2:Invalid argument",
        "2:file: (<input>)"}},
      {"a directory listing fewer matrices than the header: the others are left out",
       [](Ecat_File& f) {
         f = Ecat_File(3);
         // The header still promises 3 matrices. The directory lists 2 and its chain closes on
         // itself, so the missing one is reported and the two found are kept.
         f.directory(Block, 2, 2);
       },
       2, {Not_In_Directory(1, 3)}},
      {"a directory naming itself as its next block",
       [](Ecat_File& f) {
         f = Ecat_File(2);
         // One of two matrices is listed and the next block is the directory's own. Following it
         // would read the same entry again and give a duplicate or a loop; the reader has to stop
         // with the one record it has.
         f.directory(Block, 2, 1);
       },
       1, {Not_In_Directory(1, 2)}},
      {"a next block past the end while records are left",
       [](Ecat_File& f) {
         f = Ecat_File(2);
         // Block 9 starts at 8 * 512 = 4096, beyond the 3072 bytes of this file. Unlike a chain
         // that closes on itself, a broken link refuses the file and the matrix already listed is
         // not kept.
         f.directory(Block, 9, 1);
       },
       0, {"2:" MSG_ERROR_STYLED "while seeking pos 4096", "2:Invalid argument",
           "2:file: (<input>)"}},
      {"the subheader's block is cut", [](Ecat_File& f) { f.b.resize(Block * 2 + 100); }, 0,
       {"2:End of File while reading: (100 /vs/ 512) (<input>)"}},
      {"more than three dimensions: the subheader is not read",
       [](Ecat_File& f) { f.b.i16(Ecat_File::Subheader(0) + 2, 4); }, 0,
       {"2:" MSG_WARNING_STYLED "Not an image data set",
        "2:" MSG_ERROR_HEAD "Invalid image resolution (x:\x01" "0\x02,y:\x01" "0\x02,z:\x01"
        "1\x02,t:\x01" "1\x02)"}},
      {"a data type outside 1 to 7 keeps the pixel defaults",
       [](Ecat_File& f) { f.b.i16(Ecat_File::Subheader(0), 9); }, 1,
       {"2:" MSG_WARNING_STYLED "Invalid data type (=9)"}},
      {"a short main header", [](Ecat_File& f) { f.b.resize(300); }, 0,
       {"2:End of File while reading: (300 /vs/ 512) (<input>)"}},
  };
  for (const Fault_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ecat_File file;
    c.edit(file);
    // The format is named here, not detected, so that damaged files also get to this reader, down
    // to the one of 300 bytes.
    Reader_Outcome read = Read_Both_Ways(file.bytes(), FORMAT_SIEMENS_ECAT);
    EXPECT_EQ(read.accepted, c.records > 0);
    EXPECT_EQ(read.records.size(), c.records);
    EXPECT_EQ(read.messages, c.messages);
  }
  // A file cut anywhere before its last subheader's end is refused.
  const Ecat_File three(3);
  for (size_t n : Truncation_Sweep(three.bytes(), FORMAT_SIEMENS_ECAT))
    EXPECT_GE(n, Ecat_File::Subheader(2) + Block);
}

// ---- files of the peers ------------------------------------------------------------------------

// Each matrix of a peer's file, read with its pixels, as nibabel reads it: size, place and
// samples.
void Expect_Peer_Matrices(const Reader_Outcome& read, const std::string& name)
{
  const std::vector<Peer_Matrix> peer = Peer_Matrices(name);
  // The samples of the matrices follow one another in this file without gaps or headers, so their
  // place is known from the byte counts alone.
  const std::vector<unsigned char> samples = Fixtures.Bytes(name + ".peer.raw");
  ASSERT_FALSE(peer.empty());
  ASSERT_TRUE(read.accepted) << (read.messages.empty() ? "" : read.messages[0]);
  ASSERT_EQ(read.records.size(), peer.size());
  size_t at = 0;
  for (size_t k = 0; k < peer.size(); ++k) {
    SCOPED_TRACE("matrix " + std::to_string(k));
    Brin_Image* ima = read.list.get()[k];
    Expect_Fields(ima, {
        FIELD_IS(x, peer[k].x), FIELD_IS(y, peer[k].y), FIELD_IS(z, peer[k].z),
        FIELD_IS(file_offset, peer[k].file_offset),
    });
    ASSERT_NE(ima->data, nullptr);  // read with the records
    ASSERT_EQ(ima->data_size, peer[k].bytes);
    // Guards the pointer formed below: a raw file shorter than its list of matrices fails here and
    // is not read past its end.
    ASSERT_LE(at + peer[k].bytes, samples.size());
    const unsigned char* data = static_cast<const unsigned char*>(ima->data);
    const unsigned char* expected = samples.data() + at;
    // The peer's floats are little-endian. Comparing bytes would fail for big-endian floats of
    // equal value, so both sides are decoded first, each in its own order. Integer samples are
    // compared byte for byte in the other branch.
    if (ima->g2.pix_config == 1) {
      // Floats stay in the order stored, which pix_swap names, until they are converted.
      for (size_t i = 0; i < peer[k].bytes / 4; ++i)
        EXPECT_EQ(Util_Get_Float(ima->g2.pix_swap, data + 4 * i),
                  Util_Get_Float(0, expected + 4 * i)) << i;
    } else {
      EXPECT_EQ(std::vector<unsigned char>(data, data + peer[k].bytes),
                std::vector<unsigned char>(expected, expected + peer[k].bytes));
    }
    at += peer[k].bytes;
  }
}

// medcon writes 4 in Num_Dimensions; the same file with 3 there.
std::vector<unsigned char> With_Three_Dimensions(std::vector<unsigned char> bytes,
                                                 const std::string& name)
{
  for (const Peer_Matrix& m : Peer_Matrices(name)) {
    // The subheader is the block before the samples, and Num_Dimensions is the big-endian short at
    // its offset 2. The value itself is therefore in the second byte, at + 1, and the high byte
    // stays 0.
    const size_t at = m.file_offset - Block + 2;
    // Makes sure the byte is the 4 that is expected before it is overwritten; anything else would
    // mean that the offset or the fixture has changed.
    EXPECT_EQ(bytes.at(at + 1), 4);
    bytes.at(at + 1) = 3;
  }
  return bytes;
}

TEST_F(EcatTest, NibabelsTinyPetGivesItsFieldsAndUnscaledSamples)
{
  const std::vector<unsigned char> bytes = Fixtures.Bytes("tinypet.v");
  // Three blocks of headers and 600 bytes of samples. The samples do not fill whole blocks, so
  // this file also shows that the end need not lie on a block boundary.
  ASSERT_EQ(bytes.size(), 2136u);
  Header_PostProc_Hook = Keep_Origin;
  Reader_Outcome read = Read_Both_Ways(bytes, 0, true);
  Expect_Peer_Matrices(read, "tinypet.v");
  ASSERT_EQ(read.records.size(), 1u);
  const Brin_Image& ima = *read.first;
  Expect_Fields(&ima, {
      FIELD_IS(file_offset, 1536u), FIELD_IS(g2.pix_store, 16), FIELD_IS(g2.pix_sign, 1),
      FIELD_IS(g2.pix_swap, 1),
  });
  EXPECT_NEAR(ima.g1.inc.x, 2.2024f, 1e-4);
  Expect_Fields(&ima, {
      FIELD_IS(g1.inc.z, -3.125f), FIELD_IS(g1.dim.x, 514.0f), FIELD_IS(g1.dim.y, 514.0f),
      FIELD_IS(g1.dim.z, 150.0f), FIELD_IS(g4.recon_diameter, 514.0f),
  });
  ASSERT_EQ(Origins_Read().size(), 2u);  // the file, then the memory block
  EXPECT_NEAR(Origins_Read()[0].z, -335.42f, 1e-3);
  EXPECT_FLOAT_EQ(ima.g4.scan_time, 300.0f);
  ASSERT_EQ(ima.g4.nm.nb_image_corrections, 1u);
  Expect_Fields(&ima, {
      FIELD_IS(g4.nm.image_correction[0], "DECY"),
      FIELD_IS(g4.nm.radionuclide.original_name, "F-18"),
      FIELD_IS(g4.nm.radiopharmaceutical.original_name, "FDG"),
      FIELD_IS(g1.study_ID, "B10_297___4"), FIELD_IS(g3.hospital_name, "ECAT"),
      FIELD_IS(g4.nm.image_type_3, "RECON TOMO"), FIELD_IS(g4.nm.image_type_4, "EMISSION"),
      FIELD_IS(g3.patient_rotation, 0),  // orientation code 8
      FIELD_IS(g3.patient_orientation, 0), FIELD_IS(g3.patient_sex, 0),  // 'U'
      FIELD_IS(scan_type, SCAN_AXIAL),
  });
  EXPECT_EQ(read.messages, std::vector<std::string>{});
  for (size_t n : Truncation_Sweep(bytes, FORMAT_SIEMENS_ECAT))
    EXPECT_GE(n, 1536u);  // the subheader must be whole
}

TEST_F(EcatTest, AFileBuiltByTheLayoutGivesWhatNibabelReads)
{
  const std::vector<unsigned char> bytes = Fixtures.Bytes("layout_frames.v");
  Reader_Outcome read = Read_Both_Ways(bytes, 0, true);
  Expect_Peer_Matrices(read, "layout_frames.v");
  ASSERT_EQ(read.records.size(), 4u);
  EXPECT_EQ(read.first->g3.patient_sex, 'F');
  EXPECT_EQ(read.first->g3.patient_rotation, 1);
  EXPECT_EQ(read.first->g3.patient_orientation, 0x10);
  EXPECT_STREQ(read.first->g3.hospital_name, "Clinic");
  EXPECT_EQ(read.list.get()[2]->g2.pix_config, 1);  // IEEE floats
  EXPECT_FLOAT_EQ(read.list.get()[3]->g4.scan_time, 240.0f);
  // Two gates of two frames are the same four matrices.
  std::vector<unsigned char> gated = bytes;
  // The low bytes of the big-endian counts at 354 and 356, written in a copy so that the sweep
  // below still cuts the unchanged file. The peer's list serves again because the directory's
  // order does not depend on how the product is split.
  gated[355] = 2;
  gated[357] = 2;
  Expect_Peer_Matrices(Read_Both_Ways(gated, 0, true), "layout_frames.v");
  // These stand for the header, the directory and the subheaders, with lengths just below and at
  // block edges. Of the lengths listed, 5631 alone lies past the 5120 bytes that the headers need.
  const std::vector<size_t> cuts = {0, 511, 512, 1100, 1536, 4000, 5000, 5631};
  for (size_t n : Truncation_Sweep(bytes, FORMAT_SIEMENS_ECAT, cuts))
    EXPECT_GE(n, 5120u);
}

TEST_F(EcatTest, MedconsFilesAreRefusedForTheirFourthDimension)
{
  const std::vector<unsigned char> bytes = Fixtures.Bytes("medcon_frames.v");
  Reader_Outcome read = Read_Both_Ways(bytes, 0);
  EXPECT_FALSE(read.accepted);
  ASSERT_FALSE(read.messages.empty());
  EXPECT_EQ(read.messages[0], "2:" MSG_WARNING_STYLED "Not an image data set");
  // The literal is split after \x01 because a hexadecimal escape takes in all hex digits that
  // follow it; unsplit, the 0 would become part of the escape.
  EXPECT_NE(read.messages.back().find("Invalid image resolution (x:\x01" "0"), std::string::npos);
}

TEST_F(EcatTest, MedconsFramesWithThreeDimensionsGiveMedconsSamples)
{
  for (const std::string name : {"medcon_frames.v", "medcon_chain.v"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> bytes = With_Three_Dimensions(Fixtures.Bytes(name), name);
    Reader_Outcome read = Read_Both_Ways(bytes, 0, true);
    Expect_Peer_Matrices(read, name);
    // medcon's own reading of the file, frame after frame.
    const std::vector<unsigned char> medcon = Fixtures.Bytes(name + ".bin");
    std::vector<unsigned char> ours;
    // The list ends with a null pointer, so it can be walked without the count. Joining the
    // samples in this order checks the order of the frames as well as their values.
    for (Brin_Image** ima = read.list.get(); *ima != nullptr; ++ima) {
      const unsigned char* data = static_cast<const unsigned char*>((*ima)->data);
      ours.insert(ours.end(), data, data + (*ima)->data_size);
    }
    EXPECT_EQ(ours, medcon);
    EXPECT_EQ(read.first->g1.series_date.state, 0);  // medcon's time stamps are negative
  }
}

// medcon counts a birth date in seconds from 1970, negative before it; the date it shows again.
// (A file of one frame gets three dimensions from medcon.)
TEST_F(EcatTest, BirthDatesBeforeAndAfter1970AreTheDatesMedconShows)
{
  for (const std::string name : {"medcon_born_1960.v", "medcon_born_1985.v"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> bytes = Fixtures.Bytes(name);
    Reader_Outcome read = Read_Both_Ways(bytes, 0, true);
    Expect_Peer_Matrices(read, name);
    const std::string dob = Fixtures.Text(name + ".dob.txt");  // yyyymmdd
    // Eight digits and the line end. A file with other content would give wrong pieces to substr
    // below.
    ASSERT_EQ(dob.size(), 9u);
    // Going through stoi drops the leading zeros, so a month written 04 becomes 4 as Date_Of
    // prints it. The leading 1 is the state of a date that is set.
    const std::string expected = "1/" + std::to_string(std::stoi(dob.substr(0, 4))) + "-" +
                                 std::to_string(std::stoi(dob.substr(4, 2))) + "-" +
                                 std::to_string(std::stoi(dob.substr(6, 2))) + "--";
    EXPECT_EQ(reader_runner::Date_Of(read.first->g3.patient_birth_date), expected);
  }
}

// medcon places the directory's second block after the 31 matrices the first one lists.
TEST_F(EcatTest, TheDirectoryChainIsFollowedToItsNamedBlock)
{
  const std::string name = "medcon_chain.v";
  const std::vector<unsigned char> bytes = With_Three_Dimensions(Fixtures.Bytes(name), name);
  // The second word of the directory block at 512, put together from its big-endian bytes. They
  // are widened to unsigned first, as shifting a promoted signed int by 24 could reach its sign
  // bit.
  const uint32_t next = (uint32_t(bytes[516]) << 24) | (uint32_t(bytes[517]) << 16) |
                        (uint32_t(bytes[518]) << 8) | bytes[519];
  EXPECT_GT(next, 3u);
  Reader_Outcome read = Read_Both_Ways(bytes, 0);
  // The first directory block is full with 31 entries, so 2 of the 33 come from the second. Index
  // 31 below is the first of those and has the right offset only if the chain was followed.
  ASSERT_EQ(read.records.size(), 33u);
  EXPECT_EQ(read.list.get()[31]->file_offset, Peer_Matrices(name)[31].file_offset);
  EXPECT_EQ(read.messages, std::vector<std::string>{});
  // Two of the cuts surround the second directory block: at its first byte, where none of it is
  // left, and one byte before its end. The sizes are widened before the multiplication to keep it
  // out of 32 bits.
  const std::vector<size_t> cuts = {0, 600, 1024, 1536, 16000, size_t(next - 1) * Block,
                                    size_t(next) * Block - 1, bytes.size() - 600};
  for (size_t n : Truncation_Sweep(bytes, FORMAT_SIEMENS_ECAT, cuts))
    EXPECT_GT(n, size_t(next) * Block);
}

TEST_F(EcatTest, AnEcat6FileNamedAs131IsAnOldFormat)
{
  const std::vector<unsigned char> bytes = Fixtures.Bytes("medcon_ecat6.img");
  EXPECT_NE(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(bytes.size()), bytes.data()),
            FORMAT_SIEMENS_ECAT);
  // Detection does not offer this file to the reader, so the format is forced to get to the
  // message for old files.
  Reader_Outcome read = Read_Both_Ways(bytes, FORMAT_SIEMENS_ECAT);
  EXPECT_FALSE(read.accepted);
  EXPECT_EQ(read.messages,
            (std::vector<std::string>{"2:" MSG_ERROR_STYLED "old ECAT format",
                                      "2:" STYLE_EMPH_ON
                                      "\t\t Please contact Brindlecor for assistance"}));
}

// ---- the dump ----------------------------------------------------------------------------------

TEST_F(EcatTest, TheDumpShowsEveryFieldInItsColumn)
{
  Header_Dump_Level = MSG_REPORT;
  Captured_Messages().clear();
  // The level and the hook have to be set before the reading, because the dump is written while
  // the headers are read.
  Util_Message_Hook = Capture_Message;
  Temp_Dir dir;
  const std::string path = dir.write_file("tinypet.v", Fixtures.Text("tinypet.v"));
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  // The lines were captured as they were written, so the list can be freed before they are looked
  // at.
  Brin_Image_Header_Free_List(nullptr, list);
  const std::vector<std::string> dump = Captured_Texts(MSG_REPORT);
  // Compares whole lines, so spacing and the control characters count; a field moved by one column
  // fails.
  const auto has = [&dump](const std::string& line) {
    return std::find(dump.begin(), dump.end(), line) != dump.end();
  };
  EXPECT_TRUE(has("\x02\xF1------ SIEMENS ECAT ------"));
  EXPECT_TRUE(has("\x02\xF1------ ------ ------ ------ ------"));
  EXPECT_TRUE(has("\x02\xF1------ Ima Sub Header ------"));
  EXPECT_TRUE(has("\x02 Magic_Number:         \x01 MATRIX72v     "));
  EXPECT_TRUE(has("\x02 File_Type:            \x01 07 = Volume16"));
  EXPECT_TRUE(has("\x02 Transm_Source_Type:   \x01 02 = Ring"));
  EXPECT_TRUE(has("\x02 Acquision_Type:       \x01 04 = Dynamic Emission"));
  EXPECT_TRUE(has("\x02 Scan_Start_Time:      \x01 4ce5bd47  18 Nov 2010  23:56:55"));
  // The same rule for negative stamps as in the records: the raw word is shown in hexadecimal and
  // the date is one second before the epoch.
  EXPECT_TRUE(has("\x02 Patient_Birth_Date:   \x01 ffffffff  31 Dec 1969"));  // -1 s
  EXPECT_TRUE(has("\x02 Calibration_Units_Label: \x01 01"));
  EXPECT_TRUE(has("\x02 Bed_Position[14]:     \x01 0.000000 (cm)"));
  EXPECT_TRUE(has("\x02 Patient_Sex:          \x01 U"));
  EXPECT_TRUE(has("\x02 Data_Type:            \x01 6"));
  EXPECT_TRUE(has("\x02 Frame_Duration:           \x01 300000 (ms)"));
  EXPECT_TRUE(has("\x02 Annotation:               \x01 osem-wa4/16" + std::string(29, ' ')));
  // Every field line of the main header puts its value in column 23.
  int main_lines = 0;
  // Stops at the first subheader, whose longer field names put their values in another column.
  for (const std::string& line : dump) {
    if (line == "\x02\xF1------ Ima Sub Header ------")
      break;
    // Field lines begin with \x02 and a blank while headings have \xF1 after the \x02.
    // Calibration_Units_Label is left out because its name is too long for the column.
    if (line.compare(0, 2, "\x02 ") != 0 ||
        line.find("Calibration_Units_Label") != std::string::npos)
      continue;
    ++main_lines;
    // The index is 24 and not 23 because the \x02 at the start takes a place in the string but
    // none on the screen.
    EXPECT_EQ(line.find('\x01'), 24u) << line;
  }
  // Without the count the loop would also pass on an empty or shortened dump. A field added to the
  // dump or taken out of it has to change this number.
  EXPECT_EQ(main_lines, 71);
}

}  // namespace
