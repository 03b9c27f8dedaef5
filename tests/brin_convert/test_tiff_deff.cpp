// The DEFF mapping on records built here and on builder-made files opened through the private
// layer, and the archive database beside the image's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_name_fct.h"
#include "local_TIFF_header.h"
#include "local_TIFF_private.h"
#include "reader_checks.h"
#include "temp_dir.h"
#include "tiff_builder.h"
#include "tiff_cut_sweep.h"
#include "tiff_dump_lines.h"
#include "utility_message.h"

namespace {

// Public: the case tables reach the fixture through lambdas.
class TiffDeffTest : public Record_Test {
 public:
  void SetUp() override
  {
    Header_Dump_Level = MSG_TRACE;
    Msg_Level_Warning = MSG_WARNING;  // the silent warnings made visible
    TRACE_MODE = 1;                   // the dump's level
    Record_Test::SetUp();
    // Subclass 1 has a name and is dumped as "Image". The case about invalid values sets its own.
    deff_.deff_subclass = 1;
  }

  // Adds a region and points the record at the array again, since a push may move the vector's
  // storage. The count stated by the file, nb_region, is left alone so that a test can make it
  // disagree with the real length.
  void Region(const DEFF_Region& r)
  {
    regions_.push_back(r);
    deff_.regions = regions_.data();
    deff_.regions_length = static_cast<uint16_t>(regions_.size());
  }

  DEFF_Record deff_ = {};
  // Owns the memory that deff_.regions points to, so it must stay alive and unchanged while a
  // record is mapped.
  std::vector<DEFF_Region> regions_;
};

// A region with a different value in most fields, so that a mix-up between them shows. The
// fractions are sums of powers of two and therefore exact in a float, which allows plain equality
// in the checks.
DEFF_Region Sample_Region()
{
  DEFF_Region r = {};
  r.spatial_format = 1;
  r.data_type = 3;
  r.flags = 2;
  r.min_x0 = 10, r.min_y0 = 20, r.max_x1 = 300, r.max_y1 = 400;
  r.ref_pixel_x0 = 150, r.ref_pixel_y0 = 5;
  r.units_x = 3, r.units_y = 3, r.units_z = 0;
  r.ref_value_x = 1.5f, r.ref_value_y = 2.5f, r.ref_value_z = 3.5f;
  r.delta_x = 0.25f, r.delta_y = 0.125f, r.delta_z = 0.5f;
  r.transducer_frequency = 3500;
  r.pulse_repetition_frequency = 4000;
  r.region_data = 1.25f;
  return r;
}

TEST_F(TiffDeffTest, EdgeCasesOfTheMapping)
{
  // Each case runs set on a fresh fixture, maps the record once, then runs check. The lambdas take
  // the fixture as a parameter because they are built before any case has run.
  struct Case {
    const char* name;
    std::function<void(TiffDeffTest*)> set;
    std::function<void(TiffDeffTest*)> check;
  } cases[] = {
      {"no regions leave the position, spacing and regions alone",
       [](TiffDeffTest* t) {
         // The values are non-zero so that a mapping which wrote zeros without any region would be
         // noticed.
         t->ima_->g1.org = {7, 8, 9, 0};
         t->ima_->g1.inc = {0.5f, 0.5f, 2, 0};
       },
       [](TiffDeffTest* t) {
         EXPECT_EQ(t->ima_->g1.org.x, 7.0f);
         EXPECT_EQ(t->ima_->g1.inc.z, 2.0f);
         EXPECT_EQ(t->ima_->g4.us.nb_region, 0u);
         // Without regions no array is allocated: the count is 0 and the pointer null.
         EXPECT_EQ(t->ima_->g4.us.region, nullptr);
       }},
      {"an empty acquisition protocol and stage B give \" B\"",
       [](TiffDeffTest* t) { strcpy(t->deff_.exam_information[5], "B"); },
       [](TiffDeffTest* t) { EXPECT_STREQ(t->ima_->g4.scan_protocol, " B"); }},
      {"version 12 and subclass 6",
       [](TiffDeffTest* t) {
         // The golden dump shows that version 11 prints as 2.1; 12 is the last one with a name of
         // its own.
         t->deff_.deff_version = 12;
         t->deff_.deff_subclass = 6;
       },
       [](TiffDeffTest*) {
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(0x401C)", "DEFF Version:", "2.2 to 2.6")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(0x401E)", "DEFF Subclass:", "INVALID VALUE")));
       }},
      {"version 13 is newer than the names",
       [](TiffDeffTest* t) { t->deff_.deff_version = 13; },
       [](TiffDeffTest*) {
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(0x401C)", "DEFF Version:", "13 -> greater than 2.6")));
       }},
      {"data type 3 becomes 9, 14 leaves 0 and prints as vendor specific; a unit code without "
       "a name prints as a number",
       [](TiffDeffTest* t) {
         DEFF_Region r = Sample_Region();
         t->Region(r);
         // Region took a copy, so these changes reach the second region only and the first keeps
         // type 3.
         r.data_type = 14;
         r.units_x = 13;
         t->Region(r);
       },
       [](TiffDeffTest* t) {
         ASSERT_EQ(t->ima_->g4.us.nb_region, 2u);
         EXPECT_EQ(t->ima_->g4.us.region[0].data_type, 9);
         EXPECT_EQ(t->ima_->g4.us.region[1].data_type, 0);
         EXPECT_TRUE(Tiff_Dumped(Tiff_More("Data Type:", "0x000e Vendor Specific")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_More("Physical Units:", "x:13     y:cm     z:None  ")));
       }},
      // The region count is the array's own length, whatever count the file stated.
      {"a stated count larger than the regions held copies only those held",
       [](TiffDeffTest* t) {
         t->Region(Sample_Region());
         // Set after Region, which put 1 in regions_length. The dump repeats the stated 40, while
         // the copy goes by the real length; trusting the 40 would read 39 regions past the array.
         t->deff_.nb_region = 40;
       },
       [](TiffDeffTest* t) {
         EXPECT_EQ(t->ima_->g4.us.nb_region, 1u);
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(0x400C)", "Number of regions:", "40")));
       }},
      {"texts replace those set before, empty ones leave them; the name is set from the parts "
       "present",
       [](TiffDeffTest* t) {
         // Heap copies, as the record's texts are released with free.
         t->ima_->g3.patient_ID = strdup("old");
         t->ima_->g4.model = strdup("old model");
         strcpy(t->deff_.exam_information[1], "DOE");
         strcpy(t->deff_.original_machine[0], "ACME");
         t->deff_.patient_weight = 70;
       },
       [](TiffDeffTest* t) {
         EXPECT_STREQ(t->ima_->g3.patient_ID, "old");
         EXPECT_STREQ(t->ima_->g4.model, "old model");
         EXPECT_STREQ(t->ima_->g4.manufacturer, "ACME");
         EXPECT_STREQ(t->ima_->g3.patient_name.family, "DOE");
         // Only the family name was given, so the given name stays null and is not set to an empty
         // text.
         EXPECT_EQ(t->ima_->g3.patient_name.given, nullptr);
         EXPECT_EQ(t->ima_->g3.patient_weight, 70.0f);
         EXPECT_EQ(t->ima_->format, FORMAT_DEFF);
         EXPECT_EQ(t->ima_->modality, BRIN_MODALITY('U', 'S'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one test, so the fixture is torn down and set up again to get an empty image
    // record. That does not reset deff_ and regions_, which belong to the test object and are
    // cleared by hand below.
    TearDown();
    SetUp();
    regions_.clear();
    deff_ = DEFF_Record{};
    // Clearing the record also removed the subclass put there by SetUp, so it is set again.
    deff_.deff_subclass = 1;
    c.set(this);
    ASSERT_EQ(TIFF_Read_DEFF(nullptr, ima_, &deff_), 1);
    c.check(this);
  }
}

// Compares the complete dump line by line and in order, so an added, missing or moved line fails.
// Then it checks what the same record left in the image.
TEST_F(TiffDeffTest, GoldenDump)
{
  deff_.deff_version = 11;
  deff_.patient_age = 40;
  deff_.patient_height = 180;
  // The slots used are 0 for the ID, 1 for the last name, 2 for the first name and 4 for the
  // acquisition protocol; slot 5 holds the stage. Slots left empty have no line in the expected
  // dump.
  strcpy(deff_.exam_information[0], "P-17");
  strcpy(deff_.exam_information[1], "DOE");
  strcpy(deff_.exam_information[2], "JOHN");
  strcpy(deff_.exam_information[4], "Cardiac");
  strcpy(deff_.original_machine[0], "ACME");
  strcpy(deff_.original_machine[2], "4.1");
  strcpy(deff_.source_machine[1], "Relay");
  deff_.interlaced = 1;
  deff_.image_subclass = 2;
  // Region fills only the real length, so the count printed as "Number of regions:" is set by
  // hand.
  deff_.nb_region = 1;
  Region(Sample_Region());
  ASSERT_EQ(TIFF_Read_DEFF(nullptr, ima_, &deff_), 1);
  const std::vector<std::string> expected = {
      "\x02------ ------ DEFF header ------ ------\x01",
      Tiff_Line("(0x401E)", "DEFF Subclass:", "Image"),
      Tiff_Line("(0x401C)", "DEFF Version:", "2.1"),
      Tiff_Line("(0x401F)", "Patient Age:", "40"),
      Tiff_More("Patient Height:", "180"),
      Tiff_Line("(0x400A)", "Patient ID:", "P-17"),
      Tiff_More("Patient Last Name:", "DOE"),
      Tiff_More("Patient First Name:", "JOHN"),
      Tiff_More("Acquisition Protocol:", "Cardiac"),
      Tiff_Line("(0x400E)", "Original Manufacturer.:", "ACME"),
      Tiff_More("Original Software.:", "4.1"),
      Tiff_Line("(0x6002)", "Source Model:", "Relay"),
      "\x01(0x9101) \x02Image is interlaced",
      Tiff_Line("(0x401D)", "Image Subclass:", "Import/Export"),
      Tiff_Line("(0x400C)", "Number of regions:", "1"),
      Tiff_Line("(0x9002)", "Spatial Calibration:", "------ region 0 ------"),
      Tiff_More("Spatial Format:", "2D"),
      Tiff_More("Data Type:", "Variance"),
      Tiff_More("Flags:", "0x0002"),
      Tiff_More("Region Location Min:", "x:10     y:20     z:0     "),
      Tiff_More("Region Location Max:", "x:300    y:400    z:0     "),
      Tiff_More("Ref. Pixel Location:", "x:150    y:5      z:0     "),
      Tiff_More("Physical Units:", "x:cm     y:cm     z:None  "),
      Tiff_More("Ref. Pixel Physical:", "x:1.500  y:2.500  z:3.500 "),
      Tiff_More("Physical Delta:", "x:0.250  y:0.125  z:0.500 "),
      Tiff_More("Transducer Frequency:", "3500 KHertz"),
      Tiff_More("Pulse Repetition Freq.:", "4000 Hertz"),
      Tiff_More("Region Specific Data:", "1.250"),
  };
  EXPECT_EQ(Tiff_Dump(), expected);
  // The protocol and the stage are joined by a blank even when one is empty. Here the stage is
  // missing and the blank trails; in the case with only a stage it leads.
  EXPECT_STREQ(ima_->g4.scan_protocol, "Cardiac ");
  const US_Region& r = ima_->g4.us.region[0];
  EXPECT_EQ(r.min_x0, 10u);
  EXPECT_EQ(r.max_y1, 400u);
  EXPECT_EQ(r.ref_x0, 150);
  EXPECT_EQ(r.units_x, 3);
  EXPECT_EQ(r.ref_phys_y, 2.5f);
  EXPECT_EQ(r.delta_x, 0.25f);
  EXPECT_EQ(r.region_flags, 2u);
  EXPECT_EQ(r.spatial_format, 1);
  EXPECT_EQ(r.transducer_frequency, 3500u);
  // The image's position comes from the region's reference values and its spacing from the deltas.
  EXPECT_EQ(ima_->g1.org.z, 3.5f);
  EXPECT_EQ(ima_->g1.inc.y, 0.125f);
}

// ---- a builder-made file through the layer and the tag reader ---------------------------------

// A DEFF file: its private directory with the exam texts, the machine, the patient values and
// one calibration region.
Tiff_Builder Deff_File()
{
  // Big-endian, so each multi-byte value has to be swapped on a little-endian machine.
  Tiff_Builder t(Big_Endian);
  t.grey8(4, 2, 2, std::vector<uint8_t>(8, 1));
  int d = t.directory();
  // Seven texts of 64 bytes make 448. The zero fill ends each text, since only its characters are
  // copied in.
  std::vector<uint8_t> exam(448, 0);
  const char* texts[] = {"ID-9", "ROE", "JANE", "", "Abdomen", "Liver", "Axial"};
  for (int i = 0; i < 7; ++i)
    memcpy(&exam[i * 64], texts[i], strlen(texts[i]));
  // Three texts of 32 bytes: maker, model and software. The last stays empty.
  std::vector<uint8_t> machine(96, 0);
  memcpy(&machine[0], "MAKER", 5);
  memcpy(&machine[32], "MODEL-2", 7);
  // One region: 15 values, six rationals, the frequency in Hz, the repetition frequency and
  // the region data.
  std::vector<uint32_t> region = {1, 2, 0, 0, 0, 0, 639, 479, 0, 320, 0, 0, 3, 3, 0};
  // Six pairs of numerator and denominator: 3/2, 1/4 and 0/1 are the reference values 1.5, 0.25
  // and 0, and 1/10, 1/20 and 0/1 the deltas 0.1, 0.05 and 0.
  for (uint32_t v : {3u, 2u, 1u, 4u, 0u, 1u, 1u, 10u, 1u, 20u, 0u, 1u})
    region.push_back(v);
  // The last four are 2500000 Hz, the repetition frequency 5000 and the region data 0/1, which
  // brings one region to 15 + 12 + 4 = 31 values.
  for (uint32_t v : {2500000u, 5000u, 0u, 1u})
    region.push_back(v);
  // Tag 33858 of the main directory leads to the private one, and the other four tags are written
  // into that directory. Without the link they would not be found.
  t.link(33858, d)
      .raw(0x400A, TIFF_BYTE, 448, exam, d)
      .raw(0x400E, TIFF_BYTE, 96, machine, d)
      .entry(0x401F, TIFF_LONG, {33, 80, 170}, d)
      .entry(0x9002, TIFF_LONG, region, d);
  return t;
}

TEST_F(TiffDeffTest, ABuilderFileFillsTheRecordThroughTheLayer)
{
  Temp_Dir dir;
  Tiff_Builder t = Deff_File();
  ASSERT_EQ(Tiff_Read_Mapped(t.write_file(dir.file("deff.tif")), ima_), 1);
  // Shows that the layer itself read the private directory, before the mapped fields are looked
  // at.
  ASSERT_NE(static_cast<Brin_TIFF*>(ima_->g2.storage)->tif_deff, nullptr);
  Expect_Fields(ima_, {
      FIELD_IS(format, FORMAT_DEFF), FIELD_IS(g3.patient_ID, "ID-9"),
      FIELD_IS(g3.patient_name.family, "ROE"), FIELD_IS(g3.patient_name.given, "JANE"),
      FIELD_IS(g4.scan_protocol, "Abdomen Liver"), FIELD_IS(g4.manufacturer, "MAKER"),
      FIELD_IS(g4.model, "MODEL-2"),
  });
  EXPECT_EQ(ima_->g3.patient_weight, 80.0f);
  ASSERT_EQ(ima_->g4.us.nb_region, 1u);
  const US_Region& r = ima_->g4.us.region[0];
  EXPECT_EQ(r.max_x1, 639u);
  EXPECT_EQ(r.ref_x0, 320);
  // Compared with a float tolerance, because quotients such as 1/10 have no exact binary value.
  EXPECT_FLOAT_EQ(r.ref_phys_x, 1.5f);
  EXPECT_FLOAT_EQ(r.ref_phys_y, 0.25f);
  EXPECT_FLOAT_EQ(r.delta_x, 0.1f);
  EXPECT_FLOAT_EQ(r.delta_y, 0.05f);
  // The file holds hertz and the record kilohertz: 2500000 / 1000 = 2500.
  EXPECT_EQ(r.transducer_frequency, 2500u);
  EXPECT_EQ(r.data_type, 2);
  EXPECT_FLOAT_EQ(ima_->g1.inc.x, 0.1f);
  EXPECT_FLOAT_EQ(ima_->g1.org.x, 1.5f);
  EXPECT_TRUE(Tiff_Dumped(Tiff_More("Stage Protocol:", "Liver")));
  Tiff_Release(ima_);
}

// Every cut of the file that the library still opens maps cleanly.
TEST_F(TiffDeffTest, EveryCutOfABuilderFileMapsCleanly)
{
  // The sweep has to report at least one opened cut, otherwise the check inside it would never
  // have run.
  EXPECT_GT(Tiff_Cut_Sweep(Deff_File().bytes(),
                           [](size_t cut, Brin_Image* ima) {
                             // A cut may lose the one region but must not make up another.
                             EXPECT_LE(ima->g4.us.nb_region, 1u) << cut;
                           }),
            0);
}

// ---- ARCHIVEQ.DB --------------------------------------------------------------------------

// A database record: the fields that matter, the others filled as the acquisition system does.
struct DB_Record {
  std::string filename;  // 11 characters: 8 of name, 3 of extension
  std::string patient;   // "id|family|given|..."
  std::string application;
};

// Cuts or pads the text to its width and adds CR LF, so a field takes width + 2 bytes whatever it
// holds. The offsets in the fault cases rely on that.
std::string Field(const std::string& text, size_t width)
{
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f + "\r\n";
}

std::string Database(const std::vector<DB_Record>& records, const std::string& size = "00000022")
{
  // The header is 10 + 10 + 6 + 6 + 2 = 34 bytes, 22 in hexadecimal. The form feed and NUL need
  // the explicit length 2, since a plain literal would end at the NUL.
  std::string db = Field(size, 8) + Field("00000000", 8) + Field(std::to_string(records.size()), 4) +
                   Field("0", 4) + std::string("\f\0", 2);
  for (const DB_Record& r : records) {
    // The fields take 265 bytes with their line ends and the form feed makes 266, the number in
    // the first field. A changed width has to keep that sum.
    db += Field("266", 4) + Field("V2.1", 8) + Field(r.filename, 11) + Field(r.patient, 61) +
          Field("1999-12-31 23:59:59", 19) + Field(r.application, 120) + Field("0", 4) +
          Field("0", 4) + Field("0", 4) + Field("1", 4) + Field("12", 4) + "\f";
  }
  return db;
}

class TiffDeffDatabaseTest : public TiffDeffTest {
 protected:
  void SetUp() override
  {
    TiffDeffTest::SetUp();
    Place("IMG00003");
  }
  // The image as a file of dir_/study/ named name, and its record's patient DOE^JOHN.
  void Place(const std::string& name)
  {
    // The record owns these texts, so the old ones are freed first; this also lets a test call
    // Place again after SetUp.
    free(ima_->path);
    free(ima_->name);
    free(ima_->input);
    ima_->path = strdup((dir_.file("study") + "/").c_str());
    ima_->name = strdup(name.c_str());
    // The database stores this name as IMG00003TIF, eight characters and three of extension
    // without the dot.
    ima_->input = strdup((dir_.file("study") + "/" + name + ".TIF").c_str());
    ima_->input_type = INPUT_FILE;
    // These two names are compared with the patient text of the records, id|family|given, so they
    // must agree with the DOE|JOHN of the tests.
    strcpy(deff_.exam_information[1], "DOE");
    strcpy(deff_.exam_information[2], "JOHN");
  }
  void Write(const std::string& db, const std::string& name = "ARCHIVEQ.DB")
  {
    // Writing a file in it creates the study folder. The database goes one level higher, beside
    // the image's folder and not inside it.
    dir_.write_file("study/keep", "");
    dir_.write_file(name, db);
  }
  int Read() { return TIFF_Read_DEFF(nullptr, ima_, &deff_); }

  Temp_Dir dir_;
};

// A coded field: the code and its content characters, padded with blanks.
std::string Coded(const std::string& code, const std::string& content, size_t width)
{
  // The width covers the content only; the three characters of the code come on top.
  std::string c = content;
  c.resize(width, ' ');
  return code + c;
}

// The lengths are 34 + 24 + 6 = 64 characters, within the 120 of the application field. The
// leading blanks before Series 1 are there to be trimmed.
const std::string Series_Info =
    Coded("L2|", "  Series 1", 31) + Coded("EX|", "STUDY-42", 21) + Coded("AP|", "abc", 3);

TEST_F(TiffDeffDatabaseTest, TheImagesRecordGivesItsSeriesCommentAndStudy)
{
  // Only records of the image's patient are counted. JANE's is passed over, so the image's own
  // record is number 4 in the file but series 3.
  Write(Database({{"IMG00001TIF", "1|DOE|JOHN|", "L2|first"},
                  {"IMG00002TIF", "1|DOE|JOHN|", ""},
                  {"IMG00009TIF", "2|DOE|JANE|", ""},
                  {"IMG00003TIF", "1|DOE|JOHN|x", Series_Info},
                  {"IMG00003TIF", "1|DOE|JOHN|", Coded("L2|", "later", 31) + Coded("EX|", "OTHER", 21)}}));
  ASSERT_EQ(Read(), 1);
  // The later match counts a fourth series but leaves both texts.
  EXPECT_EQ(ima_->g1.series_num, 4u);
  EXPECT_STREQ(ima_->g1.series_comment, "Series 1");
  EXPECT_STREQ(ima_->g1.study_ID, "STUDY-42");
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "\x02\xF1----- ----- DEFF \"ARCHIVEQ.DB\" Header ----- -----"));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "\t\t\x02Nb Records:\x01" "5"));
  EXPECT_TRUE(Captured_Said(
      MSG_TRACE, "\t\t\x02----- ----- ----- Record #4 (series:3) ----- ----- ----- "));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "\t\t\x02" "filename:\x01IMG00003TIF"));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "\t\t\x02number of frames:\x01" "12"));
  EXPECT_EQ(Captured_Count(MSG_WARNING, ""), 0);
}

TEST_F(TiffDeffDatabaseTest, TheThirdRecordAfterTwoOfThePatientIsSeriesThree)
{
  Write(Database({{"IMG00001TIF", "1|DOE|JOHN|", ""},
                  {"IMG00002TIF", "1|DOE|JOHN|", ""},
                  {"IMG00003TIF", "1|DOE|JOHN|", ""}}));
  ASSERT_EQ(Read(), 1);
  EXPECT_EQ(ima_->g1.series_num, 3u);
  // The record was found, but its application field is blank and so gives no comment.
  EXPECT_EQ(ima_->g1.series_comment, nullptr);
}

TEST_F(TiffDeffDatabaseTest, AFileNameBetweenBarsAndALowerCaseDatabaseName)
{
  Place("IMG3");
  // Here only the part between the bars, IMG3, is matched with the image's name, and the padding
  // to eight characters is not needed.
  Write(Database({{"01|IMG3|TIF", "1|DOE|JOHN|", "EX|S-1"}}), "archiveq.db");
  ASSERT_EQ(Read(), 1);
  EXPECT_EQ(ima_->g1.series_num, 1u);
  EXPECT_STREQ(ima_->g1.study_ID, "S-1");
}

// Each fault of the structure ends the reading with one warning, and what was taken stays.
TEST_F(TiffDeffDatabaseTest, StructuralFaultsEndTheReadingWithOneWarning)
{
  const std::string good = Database({{"IMG00003TIF", "1|DOE|JOHN|", Series_Info}});
  // The offsets follow from the layout: 10 ends the first field, 32 is the form feed and NUL pair,
  // and 34 + 6 + 10 + 11 = 61 is the CR after the file name. The last case adds a second record
  // that breaks off in its version field, after the first was read whole.
  struct Case {
    std::string db;
    std::string warning;
    bool taken;  // the record was read before the fault
  } cases[] = {
      {Database({{"IMG00003TIF", "1|DOE|JOHN|", Series_Info}}, "00000021"),
       "Reading DB file: Expecting \"00000022\" but got: 00000021", false},
      {"00000022\n\n" + good.substr(10), "Reading DB file (header size)", false},
      {good.substr(0, 32) + "\f\f" + good.substr(34), "Reading DB file (FF/NULL)", false},
      {good.substr(0, 34 + 6 + 10 + 11) + "X" + good.substr(34 + 6 + 10 + 12),
       "Reading DB file (filename)", false},
      {good.substr(0, good.size() - 1) + "\n", "Reading DB file (FF)", false},
      {good + Field("266", 4) + "V2.1    XX", "Reading DB file (sw version)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    TearDown();
    TiffDeffTest::SetUp();
    Place("IMG00003");
    // The count of records in use names a second record for the last case.
    std::string db = c.db;
    // The record count starts at byte 20, after two fields of 10 bytes. Raised to 2, it makes the
    // reader go on to the damaged second record.
    if (c.taken)
      db.replace(20, 4, "2   ");
    Write(db);
    // A damaged database is only a warning; the mapping of the image still succeeds.
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(Captured_Count(MSG_WARNING, ""), 1);
    EXPECT_TRUE(Captured_Said(MSG_WARNING, MSG_WARNING_STYLED + c.warning)) << Captured_Log();
    EXPECT_EQ(ima_->g1.series_num, c.taken ? 1u : 0u);
    EXPECT_EQ(ima_->g1.series_comment != nullptr, c.taken);
  }
}

// A database cut anywhere ends with one end-of-file text naming the image, nothing taken.
TEST_F(TiffDeffDatabaseTest, EveryCutOfADatabaseEndsCleanly)
{
  // The image's record comes last, so every cut falls before that record is complete and the
  // series number must stay 0.
  const std::string db = Database({{"IMG00001TIF", "1|DOE|JOHN|", "L2|a"},
                                   {"IMG00003TIF", "1|DOE|JOHN|", Series_Info}});
  for (size_t cut = 0; cut < db.size(); ++cut) {
    TearDown();
    TiffDeffTest::SetUp();
    Place("IMG00003");
    Write(db.substr(0, cut));
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(Captured_Count(MSG_WARNING, ""), 1) << cut;
    EXPECT_TRUE(Captured_Holds(MSG_WARNING, "End of File while reading"));
    // The warning names the image being read and not the database file.
    EXPECT_TRUE(Captured_Holds(MSG_WARNING, ima_->input)) << cut;
    EXPECT_EQ(ima_->g1.series_num, 0u);
  }
}

// Only a regular file is a database: a FIFO or a folder of that name is passed over, not
// waited on; so is a record without a folder.
TEST_F(TiffDeffDatabaseTest, ADatabaseThatIsNoFileIsPassedOver)
{
  dir_.write_file("study/keep", "");
  // Opening a FIFO for reading would block until a writer came, so a reader that did not check the
  // file type would hang here.
  ASSERT_EQ(mkfifo(dir_.file("ARCHIVEQ.DB").c_str(), 0600), 0);
  // The folder takes the lower-case name, so both spellings are present and neither is a regular
  // file.
  ASSERT_EQ(mkdir(dir_.file("archiveq.db").c_str(), 0700), 0);
  EXPECT_EQ(Read(), 1);
  EXPECT_STREQ(ima_->g3.patient_name.family, "DOE");  // the mapping itself was done
  free(ima_->path);
  // Set to null after the free, both to leave the record without a folder and so that the teardown
  // does not free it twice.
  ima_->path = nullptr;
  EXPECT_EQ(Read(), 1);
  EXPECT_EQ(Captured_Count(MSG_WARNING, ""), 0);
  EXPECT_FALSE(Captured_Holds("ARCHIVEQ"));
}

}  // namespace
