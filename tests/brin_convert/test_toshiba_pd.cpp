// Toshiba PD file sets: no peer writes them, so the test lays out each set by hand (a PD file of
// block 0, series blocks and image blocks; text headers .S00 to .S04; pixel files .P01 ...;
// pilots .G00 ... of a 512-byte header and 512 x 512 pixels) and reads it through the dispatchers.
// The fuzz seed fuzz_read_regressions/seed_toshiba_pd is the PD file of Pd_Set's default set
// (a memory block is refused, so the road stops at the multi-part note).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Toshiba_PD.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One series as the test wants it laid out: the fields of its 512-byte series block, how many
// image blocks follow, and how its pixel file is named. The defaults give a complete series of two
// 4 x 3 images, so a test changes only the field it is about.
struct Series {
  uint16_t block = 1;  // 0: not present; otherwise set by the layout
  uint8_t number = 7;
  uint16_t x = 4, y = 3;
  std::string axis = "XYZ";
  // Sets both the number of image blocks and the size of the pixel file. The count the first
  // series block states can be overridden by Pd_Set::image_count without changing either.
  uint16_t images = 2;
  bool pixel_file = true;
  std::string pixel_ext = "P";  // the letter the pixel file is spelt with
  bool colon = true;            // the image blocks hold their ':' at byte 4
  // Image k holds position + k, so the two default images lie at 12.5 and 13.5, and a check can
  // tell which image a value came from.
  float position = 12.5f;
};

// The first line gives the model, the word after TOSHIBA, here FLEXART. The second gives the
// patient position, which the reader stores as orientation 0x10 and rotation 1.
const std::string Head_Text = "TOSHIBA FLEXART more text\nHead First Supine\n";

// One PD set: the PD file's bytes and its companions, written into a folder.
struct Pd_Set {
  std::vector<Series> series = {Series{}};
  // The first of each pair is the whole extension, so a name such as "S00;2" can be given too. The
  // second is the file's text.
  std::vector<std::pair<std::string, std::string>> texts = {{"S00", Head_Text}};
  int pilots = 1;
  // Keeping the stated count apart from the blocks lets a test claim 101 series, or none, while
  // the file still holds its ordinary blocks.
  int series_count = -1;  // the count block 0 states; -1: the number of series
  int image_count = -1;   // the count the first series block states; -1: its images

  // Lays out block 0 for the study, then one block for each series, then the image blocks of all
  // series in order. With two series of two images, the series take blocks 1 and 2, the first
  // series' images blocks 3 and 4, and the second's 5 and 6.
  Bytes pd() const
  {
    Byte_Builder b(Little_Endian);
    b.text(0, "EX0001", 8).text(8, "PD", 2).u16(10, 0);
    b.text(14, "DOE^JOHN", 36, Pad_Blank).text(50, "  HEAD STUDY", 36, Pad_Blank);
    b.text(86, "GENERAL HOSPITAL").u8(408, 'M');
    b.u16(206, static_cast<uint16_t>(series_count >= 0 ? series_count : static_cast<int>(series.size())));
    // At least one block follows block 0 even when there are no series, so the date written below
    // has a place.
    const size_t blocks = std::max<size_t>(series.size(), 1);
    size_t next_image = 1 + blocks;
    b.resize(512 * (1 + blocks));
    // The text starts at byte 514, which puts its two dashes at 516 and 520. It is written here as
    // well as in the loop, because a first series that is not present would otherwise leave these
    // bytes zero.
    b.text(512 + 2, "12-MAR-97");  // detection looks at bytes 516 and 520
    // The table of block numbers starts at byte 208 with two bytes for each series, so 100 entries
    // end at byte 407, just before the patient's sex at 408. One more entry would overwrite it.
    for (size_t i = 0; i < series.size() && i < 100; ++i) {
      const Series& s = series[i];
      // The series number is written for an absent series too. What marks the absence is the block
      // number left at zero in the table at 208.
      b.u8(410 + i, s.number);
      if (s.block == 0)
        continue;
      // The place of a series block follows from its index, so an absent series leaves an empty
      // block behind and the later ones do not move up.
      const size_t at = 512 * (1 + i);
      b.u16(208 + 2 * i, static_cast<uint16_t>(1 + i));
      b.u16(at, static_cast<uint16_t>(i + 1)).text(at + 2, "12-MAR-97");
      b.text(at + 48, "DR^WHO", 36, Pad_Blank).text(at + 84, "OP^ONE", 36, Pad_Blank);
      b.u16(at + 250, s.x).u16(at + 252, s.y).text(at + 256, s.axis, 3);
      // Only the first series can state a false image count; the others state what they hold.
      const int z = i == 0 && image_count >= 0 ? image_count : s.images;
      b.u16(at + 314, static_cast<uint16_t>(z));
      // The table of image blocks starts at byte 316 of the series block. 98 entries of two bytes
      // fill it to byte 511, and a 99th would run into the next block.
      for (int k = 0; k < s.images && k < 98; ++k) {
        const size_t image = 512 * next_image;
        // The counter runs on over all series, so no two series share an image block.
        b.u16(at + 316 + 2 * k, static_cast<uint16_t>(next_image++));
        b.resize(image + 512).u16(image, static_cast<uint16_t>(k + 1));
        // The text starts at byte 2, so its first ':' falls on byte 4. Image k ends in the digit
        // k: image 1 reads 10:20:31. The variant with dashes keeps the length and removes only the
        // colon.
        b.text(image + 2, s.colon ? "10:20:3" + std::to_string(k) : "10-20-30");
        // Three consecutive VAX floats from byte 148 (0x94). The third, 5.0, is what the record is
        // expected to give as slice thickness.
        b.vax_f(image + 148, 0.9).vax_f(image + 152, 0.8).vax_f(image + 156, 5.0);
        b.vax_f(image + 180, s.position + k);
      }
    }
    return b.vector();
  }

  // The content of a pixel file: two bytes for each pixel of every image, 48 bytes for a default
  // series. The salt is the index of the series, so reading another series' file shows up in the
  // comparison.
  static Bytes Pixels(const Series& s, int salt)
  {
    Bytes p(2u * s.x * s.y * s.images);
    for (size_t k = 0; k < p.size(); ++k)
      p[k] = static_cast<unsigned char>(k * 7 + salt);
    return p;
  }

  // A pilot file: a 512-byte header with the time at byte 8 and the date at byte 16, then 512 x
  // 512 pixels of two bytes. The date differs from the one in the PD file, so a check can tell
  // which of the two a record took.
  static Bytes Pilot(int salt)
  {
    Bytes p(512 + 512 * 512 * 2);
    memcpy(&p[8], "11:22:33", 8);
    memcpy(&p[16], "14-APR-98", 9);
    for (size_t k = 512; k < p.size(); ++k)
      p[k] = static_cast<unsigned char>(k * 3 + salt);
    return p;
  }

  // Writes the companions into dir; the PD file is written by the read.
  void write(const Temp_Dir& dir) const
  {
    for (const auto& t : texts)
      dir.write_file("exam." + t.first, t.second);
    for (size_t i = 0; i < series.size(); ++i)
      if (series[i].pixel_file) {
        // The number in the name is the index of the series plus one, counting absent series too.
        // The third series therefore has exam.P03 whether or not the second is present.
        char name[32];
        snprintf(name, sizeof name, "exam.%s%02d", series[i].pixel_ext.c_str(), static_cast<int>(i + 1));
        const Bytes p = Pixels(series[i], static_cast<int>(i));
        dir.write_file(name, p.data(), p.size());
      }
    for (int g = 0; g < pilots; ++g) {
      const Bytes p = Pilot(g);
      dir.write_file("exam.G0" + std::to_string(g), p.data(), p.size());
    }
  }
};

// Writes a set into a folder of its own and reads it. dir is declared before outcome, so it is
// destroyed after it: the records name files in that folder, and a test may load their pixels only
// after the read.
struct Pd_Read {
  Temp_Dir dir;
  Reader_Outcome outcome;
  // A format of 0 names no format, which leaves the dispatcher to detect the set.
  explicit Pd_Read(const Pd_Set& set, bool pixels = false, uint16_t format = FORMAT_TOSHIBA_PD)
  {
    Msg_Level_Warning = MSG_WARNING;
    set.write(dir);
    outcome = Read_As_File(dir, set.pd(), format, "exam.pd", pixels);
  }
  int count() const { return static_cast<int>(outcome.records.size()); }
  // There is no range check, so a test compares count() with ASSERT_EQ before it goes beyond the
  // first record.
  const Brin_Image* at(int k) const { return outcome.list.get()[k]; }
  bool said(const std::string& part) const
  {
    return std::any_of(outcome.messages.begin(), outcome.messages.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
  }
  std::string base(const Brin_Image* ima) const
  {
    // A record without a data file gives an empty name. For a name without a slash find_last_of
    // returns npos, and npos + 1 wraps to 0, so the whole name is kept.
    const std::string name = ima->file_data != nullptr ? ima->file_data : "";
    return name.substr(name.find_last_of('/') + 1);
  }
};

const std::string Pd_Warning = std::to_string(MSG_WARNING) + ":" STYLE_EMPH_ON STYLE_YELLOW "WARINIG:" STYLE_BLACK " ";

TEST(ToshibaPD, ASetIsDetectedAndReadIntoSeriesAndPilotRecords)
{
  Temp_Dir list;
  const std::string list_name = list.file("used.txt");
  // The global keeps a bare pointer into list_name, so the string has to outlive the read. It is
  // reset right after the read, before the first ASSERT can leave the test and end the string's
  // life.
  Conv_List_File_Name = const_cast<char*>(list_name.c_str());
  Pd_Set set;
  set.series.push_back(Series{});
  set.series[1].number = 8;
  set.series[1].axis = "YZX";
  Pd_Read read(set, true, 0);
  Conv_List_File_Name = nullptr;
  ASSERT_TRUE(read.outcome.accepted);
  ASSERT_EQ(read.count(), 3);
  const Brin_Image* s = read.at(0);
  Expect_Fields(s, {
      FIELD_IS(format, FORMAT_TOSHIBA_PD), FIELD_IS(modality, ('M' << 8) | 'R'), FIELD_IS(x, 4),
      FIELD_IS(y, 3), FIELD_IS(z, 2), FIELD_IS(file_offset, 0u),
  });
  EXPECT_EQ(read.base(s), "exam.P01");
  Expect_Fields(s, {
      FIELD_IS(g1.study_ID, "EX0001"), FIELD_IS(g1.study_comment, "HEAD STUDY"),
      FIELD_IS(g3.hospital_name, "GENERAL HOSPITAL"), FIELD_IS(g4.manufacturer, "Toshiba"),
      FIELD_IS(g4.model, "FLEXART"), FIELD_IS(g3.patient_sex, 'M'),
      FIELD_IS(g3.patient_orientation, 0x10), FIELD_IS(g3.patient_rotation, 1),
  });
  EXPECT_STREQ(Brin_Name_To_Str(&s->g3.patient_name), Brin_Name_To_Str(&read.at(2)->g3.patient_name));
  // EXPECT_STREQ also accepts two null pointers, so this line is what proves that a name was read
  // at all.
  EXPECT_NE(Brin_Name_To_Str(&s->g3.patient_name), nullptr);
  EXPECT_EQ(s->g1.series_num, 7u);
  EXPECT_EQ(s->g1.image_num, 1u);
  EXPECT_EQ(s->scan_type & 0x7, SCAN_AXIAL);
  EXPECT_EQ(s->g1.orient_row, 2);
  EXPECT_EQ(s->g1.orient_col, 4);
  EXPECT_FLOAT_EQ(s->g1.thick.z, 5.0f);
  // Taking the year modulo 100 accepts both 97 and 1997.
  EXPECT_EQ(s->g1.study_date.year % 100, 97);
  EXPECT_EQ(s->g1.image_time.hour, 10);
  const Brin_Image* sag = read.at(1);
  EXPECT_EQ(sag->g1.series_num, 8u);
  EXPECT_EQ(sag->g1.image_num, 1u);
  EXPECT_EQ(read.base(sag), "exam.P02");
  EXPECT_EQ(sag->g1.orient_row, 4);
  EXPECT_EQ(sag->g1.orient_col, 5);
  const Brin_Image* pilot = read.at(2);
  // The pilot comes after the two series and takes the next series number, 3. Its offset of 512
  // skips the pilot's own header.
  Expect_Fields(pilot, {
      FIELD_IS(modality, ('S' << 8) | 'C'), FIELD_IS(x, 512), FIELD_IS(y, 512), FIELD_IS(z, 1),
      FIELD_IS(file_offset, 512u), FIELD_IS(g1.series_num, 3u),
  });
  EXPECT_EQ(read.base(pilot), "exam.G00");
  // 98 is the year in the pilot's header; the PD file says 97.
  EXPECT_EQ(pilot->g1.study_date.year % 100, 98);
  EXPECT_STREQ(pilot->g4.model, "FLEXART");

  // Each record's pixels are its file's.
  const Bytes pilot_file = Pd_Set::Pilot(0);
  for (int k = 0; k < 3; ++k) {
    Brin_Image* ima = read.outcome.list.get()[k];
    ASSERT_GT(Brin_Image_Get_Image(nullptr, ima), 0) << k;
    // A series file is pixels from its first byte, while the first 512 bytes of a pilot are left
    // out of the comparison.
    const Bytes want = k < 2 ? Pd_Set::Pixels(set.series[k], k) : Bytes(pilot_file.begin() + 512, pilot_file.end());
    ASSERT_EQ(ima->data_size, want.size()) << k;
    EXPECT_EQ(memcmp(ima->data, want.data(), want.size()), 0) << k;
  }
  const std::string used = Read_Test_File(list_name);
  for (const char* file : {"exam.S00\n", "exam.pd\n", "exam.P01\n", "exam.P02\n", "exam.G00\n"})
    EXPECT_NE(used.find(file), std::string::npos) << file;
}

// The stated count of 2 includes the absent series, which has a line of its own. The study
// description is dumped at its full stored width, "  HEAD STUDY" (12 characters) and 24 blanks
// making 36, although the record keeps it trimmed.
TEST(ToshibaPD, TheDumpShowsEachFileAndBlock)
{
  Header_Dump_Level = MSG_REPORT;
  Pd_Set set;
  set.series.push_back(Series{});
  set.series[1].block = 0;
  Pd_Read read(set);
  ASSERT_TRUE(read.outcome.accepted);
  const std::string level = std::to_string(MSG_REPORT) + ":";
  for (const std::string& line : {
           level + STYLE_BLACK STYLE_EMPH_ON "----- ----- Toshiba \"S00\" Header ----- -----",
           level + "TOSHIBA FLEXART more text",
           level + STYLE_BLACK STYLE_EMPH_ON "----- ----- Toshiba \"PD\" File ----- -----",
           level + " study ID:         EX0001",
           level + "Study description:     " + std::string("  HEAD STUDY") + std::string(24, ' '),
           level + " Patient Sex:      M",
           level + "    This file has 2 series",
           level + "    Series[1]: Not present",
           level + "----  1 ---- 12-MAR-97 (01)",
           level + STYLE_BLACK "-   orientation (0x100): XYZ",
           level + "    This series has 2 images",
           level + "====  2 ===== 10:20:31",
           level + STYLE_BLACK "-   float ? (0x094):   0.9000   0.8000   5.0000",
           level + STYLE_BLACK "-   Pos:  13.5000 (X)    0.0000 (Y)",
           level + STYLE_BLACK STYLE_EMPH_ON "----- ----- Toshiba \"G00\" Pilot ----- -----",
       })
    EXPECT_NE(std::find(read.outcome.messages.begin(), read.outcome.messages.end(), line),
              read.outcome.messages.end()) << line;
}

TEST(ToshibaPD, AMemoryBlockIsRefusedWithTheNoteOnce)
{
  Expect_Multi_Part_Note_Once(Pd_Set().pd(), FORMAT_TOSHIBA_PD);
}

// The edges of a set, each read from its folder.
struct Edge {
  // One row of the table: make changes a default set, and check looks at what the read gave.
  const char* what;
  std::function<void(Pd_Set*)> make;
  std::function<void(const Pd_Read&)> check;
  bool refused = false;  // the set is refused, with the text check looks for
};

// Both parts are needed: a set that is accepted with the message, or refused for some other
// reason, fails the row.
bool Refused_Saying(const Pd_Read& r, const std::string& text)
{
  return !r.outcome.accepted && r.said(text);
}

const Edge Edges[] = {
    {"the ;2 form of a text header wins over ;3",
     [](Pd_Set* s) { s->texts = {{"S00;2", "TOSHIBA TWO x\n"}, {"S00;3", "TOSHIBA THREE x\n"}}; },
     [](const Pd_Read& r) { EXPECT_STREQ(r.at(0)->g4.model, "TWO"); }},
    {"the plain text header wins over both forms",
     [](Pd_Set* s) { s->texts = {{"S00", "TOSHIBA ONE x\n"}, {"S00;2", "TOSHIBA TWO x\n"}, {"S00;3", "TOSHIBA THREE\n"}}; },
     [](const Pd_Read& r) { EXPECT_STREQ(r.at(0)->g4.model, "ONE"); }},
    {"a series not present is skipped and the next keeps its pixel file's number",
     [](Pd_Set* s) { s->series = {Series{}, Series{}, Series{}}; s->series[1].block = 0; s->series[1].pixel_file = false; },
     [](const Pd_Read& r) {
       // An ASSERT inside a lambda leaves only the lambda, which is enough here to keep at() from
       // going beyond the list.
       ASSERT_EQ(r.count(), 3);
       EXPECT_EQ(r.base(r.at(1)), "exam.P03");
       EXPECT_EQ(r.base(r.at(2)), "exam.G00");
     }},
    {"a series without its pixel file is left out and the pilots follow the kept series",
     [](Pd_Set* s) { s->series = {Series{}, Series{}}; s->series[0].pixel_file = false; },
     [](const Pd_Read& r) {
       ASSERT_EQ(r.count(), 2);
       EXPECT_EQ(r.base(r.at(0)), "exam.P02");
       EXPECT_EQ(r.base(r.at(1)), "exam.G00");
       // One series was kept, so the pilot becomes number 2: the numbering follows the records
       // made, not the series the file states.
       EXPECT_EQ(r.at(1)->g1.series_num, 2u);
       EXPECT_TRUE(r.said(Pd_Warning + "Unable to locate pixel file " STYLE_BLUE));
     }},
    {"image numbers count within a series number and restart with the next",
     [](Pd_Set* s) { s->series = {Series{}, Series{}, Series{}}; s->series[2].number = 9; },
     [](const Pd_Read& r) {
       ASSERT_EQ(r.count(), 4);
       // The three series carry the numbers 7, 7 and 9, so the count goes 1, 2 and starts again at
       // 1.
       EXPECT_EQ(r.at(0)->g1.image_num, 1u);
       EXPECT_EQ(r.at(1)->g1.image_num, 2u);
       EXPECT_EQ(r.at(2)->g1.image_num, 1u);
     }},
    {"an image block without its ':' changes nothing",
     [](Pd_Set* s) { s->series[0].colon = false; },
     [](const Pd_Read& r) {
       // The position floats are still in the image block, yet the origin stays 0: without the
       // colon the block is not used at all.
       EXPECT_EQ(r.at(0)->g1.image_time.state, 0);
       EXPECT_FLOAT_EQ(r.at(0)->g1.org.z, 0.0f);
     }},
    {"the position of an axial series is minus the last image's",
     [](Pd_Set*) {},
     [](const Pd_Read& r) { EXPECT_FLOAT_EQ(r.at(0)->g1.org.z, -13.5f); }},
    {"head first and prone are taken with the orientation warning",
     [](Pd_Set* s) { s->texts = {{"S01", "first line\nHead First Prone\n"}}; },
     [](const Pd_Read& r) {
       EXPECT_EQ(r.at(0)->g3.patient_orientation, 0x10);
       EXPECT_EQ(r.at(0)->g3.patient_rotation, 2);
       EXPECT_EQ(r.at(0)->g4.model, nullptr);
       EXPECT_TRUE(r.said(Pd_Warning + "Undefine patinet orientation in " STYLE_BLUE));
       EXPECT_TRUE(r.said(":" STYLE_EMPH_ON "Please contact Brindlecor for assistance"));
     }},
    {"a line of 259 characters is read",
     [](Pd_Set* s) { s->texts = {{"S00", std::string(259, 'a') + "\nFeet First Supine\n"}}; },
     [](const Pd_Read& r) { EXPECT_EQ(r.at(0)->g3.patient_orientation, 0x20); }},
    {"a line of 260 characters stops its file, and the next file is read",
     [](Pd_Set* s) { s->texts = {{"S00", std::string(260, 'a') + "\nFeet First Supine\n"}, {"S02", "TOSHIBA NEXT\n"}}; },
     [](const Pd_Read& r) {
       // The orientation stands on the line after the long one, so a 0 here shows that the rest of
       // S00 was not read. The model comes from S02.
       EXPECT_EQ(r.at(0)->g3.patient_orientation, 0);
       EXPECT_TRUE(r.said("line too long in header"));
       EXPECT_STREQ(r.at(0)->g4.model, "NEXT");
     }},
    {"a first line ending in TOSHIBA gives no model",
     [](Pd_Set* s) { s->texts = {{"S00", "MADE BY TOSHIBA\nHead First Supine\n"}}; },
     [](const Pd_Read& r) { EXPECT_EQ(r.at(0)->g4.model, nullptr); }},
    {"axis order YXZ is axial with rows along 4 and columns along 2",
     [](Pd_Set* s) { s->series[0].axis = "YXZ"; },
     [](const Pd_Read& r) {
       EXPECT_EQ(r.at(0)->scan_type & 0x7, SCAN_AXIAL);
       EXPECT_EQ(r.at(0)->g1.orient_row, 4);
       EXPECT_EQ(r.at(0)->g1.orient_col, 2);
       EXPECT_EQ(r.at(0)->flags & 0x31u, 0x31u);
     }},
    {"a pixel file spelt in small letters is found",
     [](Pd_Set* s) { s->series[0].pixel_ext = "p"; },
     [](const Pd_Read& r) { EXPECT_EQ(r.base(r.at(0)), "exam.p01"); }},
    {"a series count of 0 keeps the pilots",
     [](Pd_Set* s) { s->series_count = 0; },
     [](const Pd_Read& r) {
       // The series block is in the file but the count hides it. The study ID still reaches the
       // pilot, since it comes from block 0.
       ASSERT_EQ(r.count(), 1);
       EXPECT_EQ(r.base(r.at(0)), "exam.G00");
       EXPECT_EQ(r.at(0)->g1.series_num, 1u);
       EXPECT_STREQ(r.at(0)->g1.study_ID, "EX0001");
     }},
    {"series whose pixel files are all missing keep the pilots",
     [](Pd_Set* s) { s->series = {Series{}, Series{}}; s->series[0].pixel_file = s->series[1].pixel_file = false; s->pilots = 2; },
     [](const Pd_Read& r) {
       ASSERT_EQ(r.count(), 2);
       EXPECT_EQ(r.base(r.at(0)), "exam.G00");
       EXPECT_EQ(r.base(r.at(1)), "exam.G01");
       EXPECT_EQ(r.at(1)->g1.series_num, 2u);
       EXPECT_EQ(r.at(1)->z, 1);
     }},
    {"101 series", [](Pd_Set* s) { s->series_count = 101; },
     [](const Pd_Read& r) { EXPECT_TRUE(Refused_Saying(r, "101 series: the study block has room for 100")); }, true},
    {"99 images", [](Pd_Set* s) { s->image_count = 99; },
     [](const Pd_Read& r) { EXPECT_TRUE(Refused_Saying(r, "99 images: the series block has room for 98")); }, true},
    {"no series and no pilot", [](Pd_Set* s) { s->series[0].pixel_file = false; s->pilots = 0; },
     [](const Pd_Read& r) { EXPECT_TRUE(Refused_Saying(r, "No series and no pilot in the file set")); }, true},
};

TEST(ToshibaPD, TheEdgesOfASetAndItsRefusals)
{
  for (const Edge& edge : Edges) {
    SCOPED_TRACE(edge.what);
    Pd_Set set;
    edge.make(&set);
    Pd_Read read(set);
    // This has to stop the test on a mismatch, because most checks go straight to a record that a
    // refused set does not have.
    ASSERT_EQ(read.outcome.accepted, !edge.refused);
    edge.check(read);
  }
}

// Every file of a set cut at a few lengths: the read ends cleanly, accepted or refused.
TEST(ToshibaPD, EachFileOfASetCutEndsCleanly)
{
  const Pd_Set set;
  const Bytes pd = set.pd();
  // The lengths lie on and beside the block borders at 512 and 1024. The default set is four
  // blocks, 2048 bytes, so the last cut removes a single byte.
  const std::vector<size_t> cuts = {0, 1, 12, 300, 511, 512, 600, 1023, 1024, 1500, pd.size() - 1};
  for (size_t n : cuts) {
    SCOPED_TRACE("PD cut at " + std::to_string(n));
    Temp_Dir dir;
    set.write(dir);
    // The outcome is not looked at: a cut set may be accepted or refused, and only a crash or a
    // hang would fail here.
    Read_As_File(dir, Bytes(pd.begin(), pd.begin() + static_cast<long>(std::min(n, pd.size()))),
                 FORMAT_TOSHIBA_PD, "exam.pd", true);
  }
  const char* companions[] = {"exam.S00", "exam.P01", "exam.G00"};
  for (const char* companion : companions) {
    // A length beyond the end leaves the file whole: 600 exceeds the 44 bytes of S00 and the 48 of
    // P01, but cuts the pilot 88 bytes into its pixels.
    for (size_t n : {size_t{0}, size_t{5}, size_t{31}, size_t{33}, size_t{600}}) {
      SCOPED_TRACE(std::string(companion) + " cut at " + std::to_string(n));
      Temp_Dir dir;
      set.write(dir);
      const Bytes whole = Read_Test_Bytes(dir.file(companion));
      const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(std::min(n, whole.size())));
      dir.write_file(companion, cut.data(), cut.size());
      Read_As_File(dir, pd, FORMAT_TOSHIBA_PD, "exam.pd", true);
    }
  }
}

}  // namespace
