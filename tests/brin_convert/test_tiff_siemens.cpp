// The side files of Siemens ultrasound TIFF files: their key=value lines into the record, the
// order of the two files, and the files found beside the image in any letter case.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_register.h"
#include "local_TIFF_Siemens.h"
#include "reader_checks.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

// The fixture feeds side-file text straight to the header reader through a memory input, so the
// parsing tests need no files on disk. The record ima_ lives on between Read calls within a test,
// and later calls add to what earlier ones filled unless Renew_Record comes between.
class TiffSiemensTest : public Record_Test {
 protected:
  void SetUp() override
  {
    // The tests that search Said(MSG_TRACE) for dump lines depend on these two settings.
    TRACE_MODE = 1;
    Header_Dump_Level = MSG_TRACE;
    Record_Test::SetUp();
  }
  // Reads text as one side file into the record (an exact-size heap block); the result.
  int Read(const std::string& text)
  {
    // The block holds the text without a terminating zero, so a reader that relies on one runs
    // past the end of the allocation. It must outlive the input opened on it.
    std::vector<unsigned char> block(text.begin(), text.end());
    Conv_Input in;
    Conv_Input_Open_Memory(&in, block.data(), static_cast<uint32_t>(block.size()), 0);
    int result = TIFF_Siemens_Read_Header_Cal(nullptr, &in, ima_);
    Conv_Input_Close(&in);
    return result;
  }
  std::vector<std::string> Said(int level) const { return Captured_Texts(level); }
};

struct Side_Case {
  const char* what;
  std::string text;
  std::function<void(const Brin_Image*)> check;
};

TEST_F(TiffSiemensTest, KeysAndValuesFillTheRecord)
{
  // A key must match up to the = sign: "ex_exam " with its blank is an unknown key, which is
  // skipped and still gives result 1. In the last case the line has 9 + 240 = 249 characters and
  // is accepted, but "probe: " plus 240 letters makes 247, which is cut to 179.
  const std::vector<Side_Case> cases = {
      {"blanks around = belong to key and value", "ex_exam = 12\n",
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g1.study_ID, nullptr); }},
      {"keys ignore case", "EX_EXAM=12\n",
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g1.study_ID, "12"); }},
      {"secondary capture 0", "secondary_capture=0\n",
       [](const Brin_Image* ima) { EXPECT_EQ(ima->modality, 0x5553); }},
      {"secondary capture 1", "secondary_capture=1\n",
       [](const Brin_Image* ima) { EXPECT_EQ(ima->modality, 0x5343); }},
      {"three regions, then one, cleared", "[B=2]\nic_xs_location=10\nic_ye_location=7\n",
       [](const Brin_Image* ima) {
         // The number in [B=2] is an index, so the array grows to 2 + 1 = 3 regions and the ic_
         // lines that follow go to region 2. The assertion stops the check before a missing region
         // is indexed.
         ASSERT_EQ(ima->g4.us.nb_region, 3u);
         Expect_Fields(ima, {
             FIELD_IS(g4.us.region[2].min_x0, 10u), FIELD_IS(g4.us.region[2].max_y1, 7u),
             FIELD_IS(g4.us.region[2].min_y0, 0u),
             // added by the resize, cleared
             FIELD_IS(g4.us.region[0].min_x0, 0u),
         });
       }},
      {"a location without a region", "ic_xs_location=10\n",
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g4.us.nb_region, 0u);
         EXPECT_EQ(ima->g4.us.region, nullptr);
       }},
      {"name parts", "pa_name=DOE\npa_first_name=JOHN\n",
       [](const Brin_Image* ima) {
         EXPECT_STREQ(ima->g3.patient_name.family, "DOE");
         EXPECT_STREQ(ima->g3.patient_name.given, "JOHN");
       }},
      {"pa_name_64 takes precedence", "pa_name=DOE\npa_first_name=JOHN\npa_name_64=SMITH^ANN\n",
       [](const Brin_Image* ima) {
         // The text is split at ^ and replaces both name parts.
         EXPECT_STREQ(ima->g3.patient_name.family, "SMITH");
         EXPECT_STREQ(ima->g3.patient_name.given, "ANN");
       }},
      {"an empty line ends the file", "ex_exam=1\n\nsys_version=9\n",
       [](const Brin_Image* ima) {
         // Ending at the empty line counts as success: the first key is kept and the one after it
         // is never read.
         EXPECT_STREQ(ima->g1.study_ID, "1");
         EXPECT_EQ(ima->g4.software_version, nullptr);
       }},
      {"texts, date, time and numbers",
       "ex_date=20110304\nex_starttime=102030\nex_probe=C5-2\nex_type=ABD\nsys_version=VS 2\n"
       "pa_hospital=Gen\npa_id=P7\npa_sex=F\npa_height=1.75\npa_weight=70.5\n"
       "pa_operator=OPS^A\npa_physician=DOC^B\nex_accession=ignored\nheartrate=60",
       [](const Brin_Image* ima) {
         // The last line has no newline, ex_type fills two fields, and the manufacturer is set
         // although no key names it.
         Expect_Fields(ima, {
             FIELD_IS(g1.study_date.date_str, "20110304"),
             FIELD_IS(g1.study_date.date_template, "yyyymmdd"),
             FIELD_IS(g1.study_time.time_str, "102030"), FIELD_IS(g1.series_comment, "probe: C5-2"),
             FIELD_IS(g1.study_comment, "ABD"), FIELD_IS(g4.scan_protocol, "ABD"),
             FIELD_IS(g4.software_version, "VS 2"), FIELD_IS(g3.hospital_name, "Gen"),
             FIELD_IS(g3.patient_ID, "P7"), FIELD_IS(g3.patient_sex, 'F'),
             FIELD_IS(g3.patient_height, 1.75f), FIELD_IS(g3.patient_weight, 70.5f),
             FIELD_IS(g3.operator_name.family, "OPS"), FIELD_IS(g3.physician.family, "DOC"),
             FIELD_IS(g4.manufacturer, "SIEMENS"),
         });
       }},
      {"a long probe is cut to its comment", "ex_probe=" + std::string(300 - 60, 'p') + "\n",
       [](const Brin_Image* ima) { EXPECT_EQ(strlen(ima->g1.series_comment), 179u); }},
  };
  for (const Side_Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a fresh record, the null and zero checks would see values from the previous case.
    Renew_Record();
    EXPECT_EQ(Read(c.text), 1);
    c.check(ima_);
  }
}

TEST_F(TiffSiemensTest, ARegionLineShrinksTheRegionsAndClearsTheSelectedOne)
{
  // The 10 goes to region 2, which is dropped when [B=0] reduces the array to one region.
  ASSERT_EQ(Read("[B=2]\nic_xs_location=10\n[B=0]\n"), 1);
  ASSERT_EQ(ima_->g4.us.nb_region, 1u);
  EXPECT_EQ(ima_->g4.us.region[0].min_x0, 0u);
  // This continues with the same record: [B=1] grows it to two regions, then [B=x] shrinks it to
  // one, so the 5 lands in region 0.
  ASSERT_EQ(Read("[B=1]\nic_xs_location=4\n[B=x]\nic_ys_location=5\n"), 1);  // a letter is 0
  ASSERT_EQ(ima_->g4.us.nb_region, 1u);
  EXPECT_EQ(ima_->g4.us.region[0].min_y0, 5u);
}

TEST_F(TiffSiemensTest, TheDumpShowsEachLineAsText)
{
  // The percent signs must come out unchanged, which fails if the value is ever used as a format
  // string. A line without = is dumped but is no error.
  ASSERT_EQ(Read("pa_hospital=50%d %s\nlonely\n"), 1);
  std::vector<std::string> dump = Said(MSG_TRACE);
  // The literal is split because the hex escape \x01 would otherwise take in the digits 5 and 0.
  // Keys are right-aligned to 15 characters: 4 blanks + 11 here, 9 + 6 for "lonely".
  EXPECT_NE(std::find(dump.begin(), dump.end(), "\x02    pa_hospital = \x01" "50%d %s"), dump.end());
  EXPECT_NE(std::find(dump.begin(), dump.end(), "\x02         lonely"), dump.end());
  EXPECT_STREQ(ima_->g3.hospital_name, "50%d %s");
}

TEST_F(TiffSiemensTest, FaultyLinesAreReported)
{
  // A line of 260 characters stops the reading with result 0; what came before it stays in the
  // record.
  EXPECT_EQ(Read("ex_exam=1\n" + std::string(260, 'k') + "\nsys_version=2\n"), 0);
  EXPECT_STREQ(ima_->g1.study_ID, "1");
  EXPECT_EQ(ima_->g4.software_version, nullptr);
  EXPECT_EQ(Said(MSG_WARNING),
            (std::vector<std::string>{"\xF1\x04" "ERROR:\x02 line too long in header",
                                      "[max= 260 char] -> \"" + std::string(260, 'k') + "\""}));
  Captured_Clear();
  EXPECT_EQ(Read("pa_hospital=Caf\xE9\n"), 1);
  // The byte E9 is negative as a signed char and is widened to ffffffe9 for the message. It is
  // only reported: the line is still stored.
  EXPECT_EQ(Said(MSG_WARNING),
            std::vector<std::string>{"\xF1\x04" "ERROR:\x02 bad. charact. 0xffffffe9 in header"});
  EXPECT_STREQ(ima_->g3.hospital_name, "Caf\xE9");
  // A 259-character line still fits.
  Captured_Clear();
  // 6 characters of key and = plus 253 make 259, one below the length that failed above.
  EXPECT_EQ(Read("pa_id=" + std::string(253, 'i') + "\n"), 1);
  EXPECT_EQ(strlen(ima_->g3.patient_ID), 253u);
}

// Every cut of a side file reads without a fault.
TEST_F(TiffSiemensTest, CutSideFilesReadCleanly)
{
  const std::string text = "ex_exam=1\n[B=3]\nic_xs_location=10\npa_name=DOE\npa_weight=7";
  // The bounds include both the empty text and the whole one; cuts inside a key, a [B= line or a
  // number must all give 1.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Renew_Record();
    EXPECT_EQ(Read(text.substr(0, cut)), 1) << cut;
  }
}

class TiffSiemensFilesTest : public TiffSiemensTest {
 protected:
  // The record of an image file sub/<name>.tif of the test's folder.
  void Image_At(const std::string& name)
  {
    // The image itself need not exist, since only path and name are used to find the side files.
    // The strings are duplicated because the temporaries they come from end with the statement.
    ima_->input_type = INPUT_FILE;
    ima_->path = strdup((dir_.path() + "/sub/").c_str());
    ima_->name = strdup(name.c_str());
  }
  Temp_Dir dir_;
};

TEST_F(TiffSiemensFilesTest, CalibrationThenStudyFileInAnyLetterCase)
{
  dir_.write_file("sub/X.CAL", "ex_exam=1\npa_weight=70\n");
  // The study file lies one folder above the image, the calibration file beside it.
  dir_.write_file("STUDY.DAT", "ex_exam=2\npa_weight=72\nsecondary_capture=1\n");
  Image_At("X");
  EXPECT_EQ(TIFF_Siemens_Read_Side_Files(nullptr, ima_), 1);
  // The two files share keys with different outcomes: the exam number of the first file stays,
  // while the weight of the second replaces 70 with 72.
  EXPECT_STREQ(ima_->g1.study_ID, "1");
  EXPECT_FLOAT_EQ(ima_->g3.patient_weight, 72.0f);
  EXPECT_EQ(ima_->modality, 0x5343);
  std::vector<std::string> dump = Said(MSG_TRACE);
  auto cal = std::find(dump.begin(), dump.end(),
                       "\x02\xF1----- ----- SIEMENS TIFF \"cal\" Header ----- -----");
  auto study = std::find(dump.begin(), dump.end(),
                         "\x02\xF1----- ----- SIEMENS TIFF \"study.dat\" Header ----- -----");
  // If the calibration heading were missing, cal would be the end iterator and could not be less
  // than study, so this also proves it was found.
  EXPECT_LT(cal, study);
  EXPECT_NE(study, dump.end());
}

TEST_F(TiffSiemensFilesTest, MissingSideFilesAndMemoryInputsReadNothing)
{
  dir_.write_file("study.dat", "ex_exam=2\n");
  dir_.write_file("sub/Y.tif", "image");
  Image_At("Y");
  EXPECT_EQ(TIFF_Siemens_Read_Side_Files(nullptr, ima_), 1);  // no Y.cal: only study.dat
  EXPECT_STREQ(ima_->g1.study_ID, "2");

  Renew_Record();
  dir_.write_file("sub/Z.cal", "ex_exam=3\n");
  Image_At("Z");
  // This must follow Image_At, which sets INPUT_FILE. Both side files exist on disk, yet the null
  // manufacturer shows that neither was parsed.
  ima_->input_type = INPUT_MEMORY;
  EXPECT_EQ(TIFF_Siemens_Read_Side_Files(nullptr, ima_), 1);
  EXPECT_EQ(ima_->g1.study_ID, nullptr);
  EXPECT_EQ(ima_->g4.manufacturer, nullptr);
}

}  // namespace
