// The DSR mapping on records built here and on a builder-made file opened through the private
// layer, with the calibration and measurement blocks, hostile and cut ones included.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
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
class TiffDsrHeaderTest : public Record_Test {
 public:
  // Also runs in the middle of a test through Restart, so it has to reset the fixture's own
  // members, which are not constructed anew.
  void SetUp() override
  {
    Header_Dump_Level = MSG_TRACE;
    Msg_Level_Warning = MSG_WARNING;  // the silent warnings made visible
    TRACE_MODE = 2;                   // the dump and the block traces of level 12
    Record_Test::SetUp();
    // The record points into texts_ and frames_, so all three are emptied together and no pointer
    // to an old text remains.
    dsr_ = DSR_Record{};
    texts_.clear();
    frames_.clear();
  }
  // Gives each case of a table a fresh image and record within one test.
  void Restart()
  {
    TearDown();
    SetUp();
  }

  // A text of the record, kept by the test.
  char* Text(const std::string& text)
  {
    // Must be a container that does not move its elements when it grows: the record keeps raw
    // pointers, and a short string may store its characters inside the object itself.
    texts_.push_back(text);
    return &texts_.back()[0];
  }
  // Builds a gapless frame table in which each start is the sum of the durations before it.
  // Durations 40, 42, 44 give starts 0, 40, 82. Call it once per set-up, since a second call would
  // append to the old frames.
  void Frames(const std::vector<int16_t>& durations)
  {
    int16_t start = 0;
    for (int16_t d : durations) {
      // The third field varies with the start, so the dump shows which frame it came from: start
      // 40 gives 0x128.
      frames_.push_back({d, start, 0x100u + start, DSR_NO_FIELD});
      start = static_cast<int16_t>(start + d);
    }
    dsr_.nb_frames = static_cast<int16_t>(durations.size());
    // Taken after the loop, because growing the vector may move its entries.
    dsr_.frame_table = frames_.data();
    dsr_.frame_table_length = static_cast<uint32_t>(frames_.size());
  }
  void Color_Map(std::vector<uint8_t> bytes)
  {
    // Bytes not given stay 0xFF, which the dump treats as not set. The list must not be longer
    // than the record's array, since the copy does not check it.
    memset(dsr_.color_map, 0xFF, sizeof dsr_.color_map);
    memcpy(dsr_.color_map, bytes.data(), bytes.size());
  }
  // No TIFF handle is needed, as the mapping works from the record alone; 1 means success.
  int Read() { return TIFF_Read_DSR(nullptr, ima_, &dsr_); }


  DSR_Record dsr_ = {};
  std::deque<std::string> texts_;
  std::vector<DSR_Frame_Entry> frames_;
};

TEST_F(TiffDsrHeaderTest, EdgeCasesOfTheMapping)
{
  struct Case {
    const char* name;
    // The functions capture nothing and receive the fixture as argument, so they reach the current
    // ima_ after every Restart.
    std::function<void(TiffDsrHeaderTest*)> set;
    std::function<void(TiffDsrHeaderTest*)> check;
  } cases[] = {
      {"three frames of 40, 42 and 44 ms",
       [](TiffDsrHeaderTest* t) { t->Frames({40, 42, 44}); },
       [](TiffDsrHeaderTest* t) {
         // The vector holds the step from the frame before, so it starts with 0 and the last
         // duration, 44, does not appear in it.
         ASSERT_EQ(t->ima_->g1.frame_time_vector_len, 3u);
         EXPECT_EQ(t->ima_->g1.frame_time_vector[0], 0.0f);
         EXPECT_EQ(t->ima_->g1.frame_time_vector[1], 40.0f);
         EXPECT_EQ(t->ima_->g1.frame_time_vector[2], 42.0f);
         // The mean of the steps between frames, (40 + 42) / 2; the last frame's 44 ms are left
         // out.
         EXPECT_EQ(t->ima_->g1.frame_time, 41.0f);
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(33783)", "timings for frame[2]:",
                                    "start:40   msec duration:42   msec (00000128 ffffffff)")));
       }},
      // A single frame has no duration to average: its frame time is 0.
      {"one frame",
       [](TiffDsrHeaderTest* t) { t->Frames({40}); },
       [](TiffDsrHeaderTest* t) {
         EXPECT_EQ(t->ima_->g1.frame_time, 0.0f);
         EXPECT_EQ(t->ima_->g1.frame_time_vector_len, 1u);
       }},
      {"a negative frame count sizes nothing",
       [](TiffDsrHeaderTest* t) { t->dsr_.nb_frames = -3; },
       [](TiffDsrHeaderTest* t) {
         // The count is printed as stored but must not be turned into an unsigned size.
         EXPECT_EQ(t->ima_->g1.frame_time_vector, nullptr);
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(33782)", "Number of Frames in File:", "-3")));
       }},
      {"an all-digit description is the study ID, a later study name does not replace it",
       [](TiffDsrHeaderTest* t) {
         t->dsr_.application_description = t->Text("12345");
         t->dsr_.protocol_names[0] = t->Text(" 678 ");
       },
       [](TiffDsrHeaderTest* t) {
         // The description is taken first and wins; the study name still becomes the comment, with
         // its outer blanks removed.
         EXPECT_STREQ(t->ima_->g1.study_ID, "12345");
         EXPECT_STREQ(t->ima_->g1.study_comment, "678");
       }},
      {"a description with a letter sets nothing, an all-digit study name then does",
       [](TiffDsrHeaderTest* t) {
         t->dsr_.application_description = t->Text("12A45");
         t->dsr_.protocol_names[0] = t->Text("678");
       },
       [](TiffDsrHeaderTest* t) {
         EXPECT_STREQ(t->ima_->g1.study_ID, "678");
         // The protocol joins study and stage name with a blank, which remains at the end when
         // there is no stage.
         EXPECT_STREQ(t->ima_->g4.scan_protocol, "678 ");
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(33787)", "Application Description:", "12A45")));
       }},
      {"height in inches, weight in units of 10 g, age in months",
       [](TiffDsrHeaderTest* t) {
         // Value and unit code alternate for age, height and weight, followed by heart rate and
         // gender. Here 70 inches are 1.778 m, and 7250 units of 10 g are 72.5 kg.
         int16_t stats[DSR_PATIENT_STATS] = {30, 1, 70, 0, 7250, 3, 72, 2};
         memcpy(t->dsr_.patient_stats, stats, sizeof stats);
       },
       [](TiffDsrHeaderTest* t) {
         EXPECT_FLOAT_EQ(t->ima_->g3.patient_height, 1.778f);
         EXPECT_FLOAT_EQ(t->ima_->g3.patient_weight, 72.5f);
         EXPECT_EQ(t->ima_->g3.age_months, 30);
         EXPECT_EQ(t->ima_->g3.heart_rate, 72);
         EXPECT_EQ(t->ima_->g3.patient_sex, 'F');
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(257)", "Age:", "30 months")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_More("Height:", "70 inches")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_More("Weight:", "72500 g")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_More("Heart rate:", "72 beats/min")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_More("Gender:", "female")));
       }},
      {"tenths of a millimetre and of a kilogram; a weight unit outside the list gives 0",
       [](TiffDsrHeaderTest* t) {
         // 17000 tenths of a millimetre are 1700 mm, stored as 1.7 m; 725 tenths of a kilogram are
         // 72.5 kg.
         int16_t stats[DSR_PATIENT_STATS] = {0, 0, 17000, 3, 725, 2, 0, 0};
         memcpy(t->dsr_.patient_stats, stats, sizeof stats);
       },
       [](TiffDsrHeaderTest* t) {
         EXPECT_FLOAT_EQ(t->ima_->g3.patient_height, 1.7f);
         EXPECT_FLOAT_EQ(t->ima_->g3.patient_weight, 72.5f);
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(257)", "Height:", "1700.00 mm")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_More("Weight:", "72.50 Kg")));
         // A value no unit would produce here, so the 0 below shows that the field was written and
         // not merely left alone.
         t->ima_->g3.patient_weight = 9;
         t->dsr_.patient_stats[5] = 4;
         ASSERT_EQ(t->Read(), 1);
         EXPECT_EQ(t->ima_->g3.patient_weight, 0.0f);
       }},
      {"gender 4",
       [](TiffDsrHeaderTest* t) { t->dsr_.patient_stats[7] = 4; },
       [](TiffDsrHeaderTest* t) {
         // An unlisted code still sets the field, to a question mark, but prints no line.
         EXPECT_EQ(t->ima_->g3.patient_sex, '?');
         EXPECT_FALSE(Tiff_Dumped("Gender:", false));
       }},
      {"map type 10 and application 4",
       [](TiffDsrHeaderTest* t) {
         t->dsr_.image_map_type = 10;
         t->dsr_.application_id = 4;
       },
       [](TiffDsrHeaderTest*) {
         // 10 is the last map type with a name, as the next case with 11 shows.
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(33786)", "Image Map Type:", "System Color Flow (8-bit velocity)")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(33781)", "Application ID:", "INVALID VALUE")));
       }},
      {"map type 11", [](TiffDsrHeaderTest* t) { t->dsr_.image_map_type = 11; },
       [](TiffDsrHeaderTest*) {
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(33786)", "Image Map Type:", "INVALID VALUE")));
       }},
      // A six-byte map prints under 33789; its eleventh byte stays 0xFF, so under 262 as well.
      {"map code 101 under both tags",
       [](TiffDsrHeaderTest* t) { t->Color_Map({101, 0xCB, 0xFF, 1, 0xFF, 7}); },
       [](TiffDsrHeaderTest*) {
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(33789)", "Map Code:", "Inverted Clor Flow B")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(262)", "Map Code:", "Inverted Clor Flow B")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_More("Angio Background:", "7")));
         // The third byte is 0xFF, so its line is left out while its neighbours are printed.
         EXPECT_FALSE(Tiff_Dumped("Green Tag:", false));
       }},
      {"a whole map without the angio byte prints under neither tag",
       [](TiffDsrHeaderTest* t) { t->Color_Map({3, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0}); },
       [](TiffDsrHeaderTest*) { EXPECT_FALSE(Tiff_Dumped("Map Code:", false)); }},
      {"patient lines replace texts and fill names, comments and the birth date",
       [](TiffDsrHeaderTest* t) {
         // Heap copies, since the mapping replaces these texts and the image owns them.
         t->ima_->g3.patient_ID = strdup("old");
         t->ima_->g3.comments[4] = strdup("old");
         const char* lines[] = {"PID", "DOE", "JANE", nullptr, "SMITH^ANN", "", "General",
                                nullptr, "ROE^BOB", "03/04/1950"};
         for (int i = 0; i < 10; ++i)
           t->dsr_.patient_info[i] = lines[i] != nullptr ? t->Text(lines[i]) : nullptr;
       },
       [](TiffDsrHeaderTest* t) {
         Brin_Image_G3& g3 = t->ima_->g3;
         EXPECT_STREQ(g3.patient_ID, "PID");
         EXPECT_STREQ(g3.patient_name.family, "DOE");
         EXPECT_STREQ(g3.patient_name.given, "JANE");
         EXPECT_STREQ(g3.comments[3], "SMITH^ANN");
         EXPECT_STREQ(g3.physician.family, "SMITH");
         // The empty sixth line clears the old text instead of leaving it or storing an empty one.
         EXPECT_EQ(g3.comments[4], nullptr);
         EXPECT_STREQ(g3.comments[7], "General");
         EXPECT_STREQ(g3.hospital_name, "General");
         EXPECT_STREQ(g3.radiologist.given, "BOB");
         EXPECT_STREQ(g3.comments[6], "03/04/1950");
         Brin_Date& birth = g3.patient_birth_date;
         // The date is kept as text until it is extracted, so year, month and day are read only
         // after this call. The month comes first: 03/04/1950 is 4 March.
         ASSERT_EQ(Brin_Date_Extract(&birth), nullptr);
         EXPECT_EQ(birth.year, 1950);
         EXPECT_EQ(birth.month, 3);
         EXPECT_EQ(birth.day, 4);
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(256)", "Patient Info: ID:", "PID")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_More("Patient Info: Fisrt Name:", "JANE")));
       }},
      {"timers that differ, one line each",
       [](TiffDsrHeaderTest* t) {
         // Static because the record keeps only the address, which is used after this function has
         // returned. The entries are set again on every run, as the texts belong to one set-up.
         static char* timers[3];
         timers[0] = t->Text("T1");
         timers[1] = nullptr;
         timers[2] = t->Text("T3");
         t->dsr_.nb_timers = 3;
         t->dsr_.timers = timers;
         t->dsr_.timers_length = 3;
       },
       [](TiffDsrHeaderTest*) {
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(258)", "Number of app. timers:", "3")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(259)", "timer[1]:", "T1")));
         // The null timer in the middle is passed over without shifting the numbering, so the
         // third one is still timer[3].
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(259)", "timer[3]:", "T3")));
       }},
      {"frame angles all the same, one line",
       [](TiffDsrHeaderTest* t) {
         // Static, like the timers above. Angles are stored in sixteenths: 24 / 16 = 1.50.
         static int16_t angles[] = {24, 24};
         t->dsr_.frame_angles = angles;
         t->dsr_.frame_angles_length = 2;
       },
       [](TiffDsrHeaderTest*) {
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(265)", "Angle for frame[0 to  3]:", "1.50")));
       }},
      {"frame angles that differ, one line per nonzero angle",
       [](TiffDsrHeaderTest* t) {
         static int16_t angles[] = {0, -8, 16};
         t->dsr_.frame_angles = angles;
         t->dsr_.frame_angles_length = 3;
       },
       [](TiffDsrHeaderTest*) {
         EXPECT_FALSE(Tiff_Dumped("Angle for frame[1]", false));
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(265)", "Angle for frame[2]:", "-0.50")));
         EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(265)", "Angle for frame[3]:", "1.00")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Before set, because it clears the record that set fills.
    Restart();
    c.set(this);
    ASSERT_EQ(Read(), 1);
    // Format and modality hold for every record, however little of it is filled.
    EXPECT_EQ(ima_->format, FORMAT_DSR);
    EXPECT_EQ(ima_->modality, BRIN_MODALITY('U', 'S'));
    c.check(this);
  }
}

// ---- the blocks ---------------------------------------------------------------------------

// Attributes of a calibration block, little-endian, each padded to four bytes.
class Calibration {
 public:
  explicit Calibration(uint32_t regions) { b_.u32(0, regions); }
  // Opens a region. The attribute count must equal the number of attribute calls that follow if
  // the next region is to be found.
  Calibration& region(uint32_t attributes)
  {
    b_.u32(Byte_Builder::END, attributes);
    return *this;
  }
  // An attribute whose data are given as stored.
  Calibration& attribute(uint16_t id, uint16_t type, uint32_t count, std::vector<uint8_t> data)
  {
    // An eight-byte head of id, type and number of values. The count is independent of the data,
    // so it may claim 1000 values over four bytes.
    b_.u16(Byte_Builder::END, id).u16(Byte_Builder::END, type).u32(Byte_Builder::END, count);
    while (data.size() % 4 != 0)
      data.push_back(0);
    // Without data the attribute is its head alone.
    if (!data.empty())
      b_.bytes(b_.size(), data.data(), data.size());
    return *this;
  }
  Calibration& u32s(uint16_t id, uint16_t type, std::vector<uint32_t> values)
  {
    Byte_Builder d;
    for (uint32_t v : values)
      d.u32(Byte_Builder::END, v);
    // A rational takes two words per value, so {1, 10} counts as one value and means 1/10.
    return attribute(id, type, static_cast<uint32_t>(values.size() / (type == TIFF_RATIONAL || type == TIFF_SRATIONAL ? 2 : 1)),
                     d.vector());
  }
  Calibration& u16(uint16_t id, uint16_t type, uint16_t value)
  {
    // Low byte first, to match the block's byte order; padding then makes the data four bytes
    // long.
    return attribute(id, type, 1, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
  }
  Calibration& f32(uint16_t id, float value)
  {
    Byte_Builder d;
    d.f32(0, value);
    return attribute(id, TIFF_FLOAT, 1, d.vector());
  }
  Calibration& f64(uint16_t id, double value)
  {
    Byte_Builder d;
    d.f64(0, value);
    return attribute(id, TIFF_DOUBLE, 1, d.vector());
  }
  std::vector<uint8_t> bytes() const { return b_.vector(); }

 private:
  Byte_Builder b_{Little_Endian};
};

std::vector<uint8_t> Sample_Calibration()
{
  // The 13 and the 3 below match the attributes that follow them. The first region mixes value
  // types and ends with an unknown id, a text and a type without data; the second holds an integer
  // for a real field, a double value and a zero denominator.
  return Calibration(2)
      .region(13)
      .u32s(0, TIFF_LONG, {10})
      .u16(2, TIFF_SHORT, 300)
      .u16(4, TIFF_SHORT, 3)
      .u32s(6, TIFF_RATIONAL, {1, 10})
      .f32(7, 0.05f)
      .u16(8, TIFF_SSHORT, static_cast<uint16_t>(-5))
      .f64(10, 2.5)
      .u32s(11, TIFF_SRATIONAL, {static_cast<uint32_t>(-3), 2})
      .u16(12, TIFF_SHORT, 1)
      .u16(13, TIFF_SHORT, 2)
      .u32s(99, TIFF_LONG, {7})
      .attribute(1, TIFF_ASCII, 3, {'a', 'b', 0})
      .attribute(9, 7, 5, {})  // a type without data
      .region(3)
      .u16(6, TIFF_SHORT, 7)
      .u32s(3, TIFF_LONG, {10, 20})
      .u32s(11, TIFF_RATIONAL, {5, 0})
      .bytes();
}

TEST_F(TiffDsrHeaderTest, TheCalibrationBlockGivesTheRegions)
{
  std::vector<uint8_t> block = Sample_Calibration();
  // An earlier region is put in place, so that the test covers replacing a list and not just
  // creating one.
  ima_->g4.us.region = static_cast<US_Region*>(calloc(1, sizeof(US_Region)));
  ima_->g4.us.nb_region = 1;
  ASSERT_EQ(TIFF_DSR_Calibration_Regions(ima_, block.data(), static_cast<uint32_t>(block.size())), 1);
  ASSERT_EQ(ima_->g4.us.nb_region, 2u);
  const US_Region& a = ima_->g4.us.region[0];
  EXPECT_EQ(a.min_x0, 10u);
  EXPECT_EQ(a.min_y0, 0u);  // ASCII gives no value
  EXPECT_EQ(a.max_x1, 300u);
  EXPECT_EQ(a.units_x, 3);
  // The rational 1/10.
  EXPECT_FLOAT_EQ(a.delta_x, 0.1f);
  EXPECT_FLOAT_EQ(a.delta_y, 0.05f);
  EXPECT_EQ(a.ref_x0, -5);
  // Id 9 came with a type that carries no data, so the field keeps 0.
  EXPECT_EQ(a.ref_y0, 0);
  EXPECT_EQ(a.ref_phys_x, 2.5f);
  // The signed rational -3/2.
  EXPECT_EQ(a.ref_phys_y, -1.5f);
  EXPECT_EQ(a.spatial_format, 1);
  EXPECT_EQ(a.data_type, 2);
  const US_Region& b = ima_->g4.us.region[1];
  EXPECT_EQ(b.delta_x, 0.0f);   // a SHORT has no real value
  EXPECT_EQ(b.max_y1, 10u);     // the first of two values, with a warning
  EXPECT_EQ(b.ref_phys_y, 0.0f);  // a zero denominator gives 0
  // Every attribute of more than one value warns, texts included.
  EXPECT_EQ(Captured_Count(MSG_WARNING, ""), 3) << Captured_Log();
  // The three warnings belong to the text of three bytes, the type without data with its count of
  // 5, and the pair {10, 20}.
  for (const char* count : {"3", "5", "2"})
    EXPECT_TRUE(Captured_Said(MSG_WARNING, std::string(MSG_WARNING_HEAD
                              "unexpected value in DSR region calibration! (nb data = ") + count + ")"));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "\x01(266) \x02" "Calibration data for \x01" "2\x02 regions"));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "\t\t\x02Region[\x01" "1\x02] has \x01" "13\x02 attributes"));
  // Regions are numbered from 1 but attributes from 0, and by position rather than id: the fourth
  // attribute, id 6, is printed as 3.
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "\t\t\t\x02" "attribute[\x01" "3\x02] \x01Physical_Delta_X\x02 = \x01" "0.100000"));
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "\t\t\t\x02" "attribute[\x01" "0\x02] \x01    Region_Min_X\x02 = \x01" "10"));
  EXPECT_TRUE(Captured_Said(MSG_TRACE_1, "attrib[0] id=0 type=4, nb=1, index=10, value=0.000000"));
}

// Counts the block cannot hold allocate nothing beyond it and end at its end; every cut of a
// good block reads cleanly (the sanitizer build sees any read outside the exact-size copy).
TEST_F(TiffDsrHeaderTest, HostileAndCutCalibrationBlocks)
{
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    // A region needs at least its four-byte attribute count, so the 16 bytes after the region
    // count hold no more than four, whatever the head claims.
    uint32_t regions;
    // In the second case the one attribute present is still used, giving 5, although billions more
    // were announced. A value list running past the block gives 0 instead.
    uint32_t min_x0;  // of the first region
  } cases[] = {
      {"four billion regions in 20 bytes",
       Calibration(0xFFFFFFFF).region(0).region(0).region(0).region(0).bytes(), 4, 0},
      {"four billion attributes", Calibration(1).region(0xFFFFFFFF).u32s(0, TIFF_LONG, {5}).bytes(),
       1, 5},
      {"values past the block",
       Calibration(1).region(1).attribute(0, TIFF_LONG, 1000, {1, 0, 0, 0}).bytes(), 1, 0},
      {"four billion values",
       Calibration(1).region(1).attribute(0, TIFF_DOUBLE, 0xFFFFFFFF, {}).bytes(), 1, 0},
      {"no regions", Calibration(0).bytes(), 0, 0},
      {"empty", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    std::vector<uint8_t> block = c.block;
    // Success is expected for every case: a damaged block yields fewer regions or empty ones, not
    // a failure.
    ASSERT_EQ(TIFF_DSR_Calibration_Regions(ima_, block.data(), static_cast<uint32_t>(block.size())), 1);
    EXPECT_EQ(ima_->g4.us.nb_region, c.regions);
    // With no regions there may be no list to look into.
    if (c.regions != 0) {
      EXPECT_EQ(ima_->g4.us.region[0].min_x0, c.min_x0);
    }
  }
  const std::vector<uint8_t> good = Sample_Calibration();
  // Starts at 0, the empty block, and stops one byte short of the whole one.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    Restart();
    std::vector<uint8_t> block(good.begin(), good.begin() + static_cast<long>(cut));
    ASSERT_EQ(TIFF_DSR_Calibration_Regions(ima_, block.data(), static_cast<uint32_t>(cut)), 1);
    // Each region needs four bytes of its own, so the region count, and with it the allocation,
    // stays bounded by the bytes present even though the head still says 2.
    EXPECT_LE(ima_->g4.us.nb_region * 4, cut) << cut;
  }
}

std::vector<uint8_t> Sample_Measurements()
{
  Byte_Builder b(Little_Endian);
  const size_t E = Byte_Builder::END;
  b.u32(0, 1);                                              // one graphic block
  b.u32(E, 40).u16(E, 2).u16(E, 3).u16(E, 2).u16(E, 1);     // bytes, values, frame, code, sub types
  // One sub type: its code, the number of points, then an x and y pair for each.
  b.u16(E, 1).u16(E, 2).i16(E, 1).i16(E, 2).i16(E, 3).i16(E, -4);  // "Two point", two points
  // The leading size covers the entire value entry: 4 for itself, four 16-bit fields and one
  // rational make 20. The fields after the size end with the measurement code 10, the unit 3 and
  // the number of rationals; 5/2 prints as 2.5000.
  b.u32(E, 20).u16(E, 7).u16(E, 10).u16(E, 3).u16(E, 1).i32(E, 5).i32(E, 2);  // Length in cm
  // Two rationals make it 28 bytes long. Neither code 99 nor unit 0x9000 has a name.
  b.u32(E, 28).u16(E, 8).u16(E, 99).u16(E, 0x9000).u16(E, 2);  // codes without names
  b.i32(E, 1).i32(E, 0).i32(E, -3).i32(E, 4);
  return b.vector();
}

TEST_F(TiffDsrHeaderTest, TheMeasurementBlockIsPrinted)
{
  std::vector<uint8_t> block = Sample_Measurements();
  TIFF_DSR_Print_Measurements(block.data(), static_cast<uint32_t>(block.size()));
  // Codes without a name are printed as decimal numbers, so unit 0x9000 appears as 36864.
  const std::vector<std::string> expected = {
      "\x01(264) \x02Measurement data for \x01" "1\x02 graphic blocks",
      "\t\t\x02Measurement[\x01" "1\x02]:\x01 frame 3, Two point",
      "\t\t\t\x02Two point point[1]:\x01 (1,2)",
      "\t\t\t\x02Two point point[2]:\x01 (3,-4)",
      "\t\t\t\x02Length[1]:\x01 2.5000 cm",
      "\t\t\t\x02" "99[1]:\x01 0.0000 36864",  // a zero denominator gives 0
      "\t\t\t\x02" "99[2]:\x01 -0.7500 36864",
  };
  // The whole dump is compared, so an extra line fails the test as much as a wrong one.
  EXPECT_EQ(Tiff_Dump(), expected);
  EXPECT_TRUE(Captured_Said(MSG_TRACE_1, "Block[1] collection code 2 = Two point"));
  EXPECT_STREQ(TIFF_US_Unit_Name(0x800B), "dB/s2");
  // Null is the answer for a unit without a name, so a caller has to check before printing it.
  EXPECT_EQ(TIFF_US_Unit_Name(13), nullptr);

  // Counts past the block end at its end; so does every cut.
  Byte_Builder huge(Little_Endian);
  // Sixteen bytes that announce the largest possible numbers of blocks, values and sub types, with
  // nothing behind them.
  huge.u32(0, 0xFFFFFFFF).u32(4, 0).u16(8, 0xFFFF).u16(10, 0).u16(12, 0).u16(14, 0xFFFF);
  std::vector<uint8_t> hostile = huge.vector();
  Captured_Clear();
  TIFF_DSR_Print_Measurements(hostile.data(), static_cast<uint32_t>(hostile.size()));
  // Exactly one warning: reading stops at the first shortfall instead of complaining once per
  // announced item.
  EXPECT_EQ(Captured_Count(MSG_WARNING, "End of File while reading"), 1);
  for (size_t cut = 0; cut < block.size(); ++cut) {
    std::vector<uint8_t> part(block.begin(), block.begin() + static_cast<long>(cut));
    Captured_Clear();
    TIFF_DSR_Print_Measurements(part.data(), static_cast<uint32_t>(cut));
    // The same rule for every cut, where more than one warning would mean that reading went on
    // after the end.
    EXPECT_LE(Captured_Count(MSG_WARNING, ""), 1) << cut;
  }
}

// ---- the whole dump -------------------------------------------------------------------------

TEST_F(TiffDsrHeaderTest, GoldenDump)
{
  // The map type is left at 0 by the set-up, yet it has its line in the dump as System B&W.
  dsr_.application_id = 1;
  // The second frame starts at 33, hence 0x100 + 33 = 0x121 in its line.
  Frames({33, 34});
  dsr_.screen_format = 4;
  dsr_.application_description = Text("Echo");
  // The first four bytes appear under 33789 and again under 262, where the later ones follow; the
  // 0xFF in between prints nothing.
  Color_Map({5, 0xCA, 9, 2, 0xFF, 0, 1, 2, 3});
  dsr_.color_baseline = 12;
  dsr_.data_type = 3;
  dsr_.patient_info[0] = Text("P-1");
  dsr_.patient_info[1] = Text("DOE");
  dsr_.patient_info[2] = Text("JOHN");
  // 45 years, 180 cm, 80 kg, male. The heart rate of 0 has no line in the dump.
  int16_t stats[DSR_PATIENT_STATS] = {45, 0, 180, 1, 80, 1, 0, 1};
  memcpy(dsr_.patient_stats, stats, sizeof stats);
  // Two equal timers are printed as one line. The array has to live until Read has finished, since
  // the record only points to it.
  char* timers[] = {Text("clock"), Text("clock")};
  dsr_.nb_timers = 2;
  dsr_.timers = timers;
  dsr_.timers_length = 2;
  // The three names are study, stage and view, in this order.
  dsr_.protocol_names[0] = Text("Stress");
  dsr_.protocol_names[1] = Text("Rest");
  dsr_.protocol_names[2] = Text("Apical");
  dsr_.protocol_numbers[0] = 2;
  dsr_.protocol_numbers[1] = 1;
  dsr_.study_id = Text("EC-7");
  std::vector<uint8_t> calibration = Calibration(1).region(1).u16(12, TIFF_SHORT, 1).bytes();
  // The record points into the vector, so the vector is a named variable rather than a temporary.
  dsr_.calibration_block = calibration.data();
  dsr_.calibration_length = static_cast<uint32_t>(calibration.size());
  ASSERT_EQ(Read(), 1);
  const std::vector<std::string> expected = {
      "\x02------ ------ DSR header ------ ------\x01",
      Tiff_Line("(33781)", "Application ID:", "Stress"),
      Tiff_Line("(33782)", "Number of Frames in File:", "2"),
      Tiff_Line("(33783)", "timings for frame[1]:", "start:0    msec duration:33   msec (00000100 ffffffff)"),
      Tiff_Line("(33783)", "timings for frame[2]:", "start:33   msec duration:34   msec (00000121 ffffffff)"),
      Tiff_Line("(33784)", "Screen Format:", "Full Screen"),
      Tiff_Line("(33786)", "Image Map Type:", "System B&W"),
      Tiff_Line("(33787)", "Application Description:", "Echo"),
      Tiff_Line("(33789)", "Map Code:", "Color Flow F"),
      Tiff_More("Colorization:", "Sepia"),
      Tiff_More("Green Tag:", "9"),
      Tiff_More("Threshold:", "Angio Write Priority"),
      Tiff_Line("(33790)", "Color Baseline:", "12"),
      Tiff_Line("(33791)", "Data Type:", "DSR Study"),
      Tiff_Line("(256)", "Patient Info: ID:", "P-1"),
      Tiff_More("Patient Info: Last Name:", "DOE"),
      Tiff_More("Patient Info: Fisrt Name:", "JOHN"),
      Tiff_Line("(257)", "Age:", "45 years"),
      Tiff_More("Height:", "180 cm"),
      Tiff_More("Weight:", "80 Kg"),
      Tiff_More("Gender:", "male"),
      Tiff_Line("(258)", "Number of app. timers:", "2"),
      Tiff_Line("(259)", "timer[0 to  3]:", "clock"),
      Tiff_Line("(260)", "Study Name:", "Stress"),
      Tiff_Line("(260)", "Stage Name:", "Rest"),
      Tiff_Line("(260)", "View Name:", "Apical"),
      Tiff_Line("(261)", "Num. of Stages:", "2"),
      Tiff_Line("(261)", "Stage Number:", "1"),
      Tiff_Line("(262)", "Map Code:", "Color Flow F"),
      Tiff_More("Colorization:", "Sepia"),
      Tiff_More("Green Tag:", "9"),
      Tiff_More("Threshold:", "Angio Write Priority"),
      Tiff_More("Angio Background:", "0"),
      Tiff_More("Angio Threshold:", "1"),
      Tiff_More("CK Start Frame:", "2"),
      Tiff_More("CK Duration:", "3 (frames)"),
      Tiff_Line("(263)", "EnConcert Study ID:", "EC-7"),
      "\x01(266) \x02" "Calibration data for \x01" "1\x02 regions",
      "\t\t\x02Region[\x01" "1\x02] has \x01" "1\x02 attributes",
      "\t\t\t\x02" "attribute[\x01" "0\x02] \x01  Spatial Format\x02 = \x01" "1",
  };
  // Order counts here as well as content.
  EXPECT_EQ(Tiff_Dump(), expected);
  // The study ID stays null: neither the description nor the study name is all digits, and the
  // record's own EC-7 is printed but not used for the field.
  Expect_Fields(ima_, {
      FIELD_IS(g3.patient_height, 1.8f), FIELD_IS(g3.age_years, 45), FIELD_IS(g3.patient_sex, 'M'),
      FIELD_IS(g4.scan_protocol, "Stress Rest"), FIELD_IS(g1.series_comment, "Rest"),
      FIELD_IS(g1.image_comment, "Apical"), FIELD_IS(g1.study_ID, nullptr),
  });
  // With two frames there is one step, so the mean is the first duration, 33; the 34 is left out.
  EXPECT_EQ(ima_->g1.frame_time, 33.0f);
  ASSERT_EQ(ima_->g4.us.nb_region, 1u);
  EXPECT_EQ(ima_->g4.us.region[0].spatial_format, 1);
}

// ---- a builder-made file through the layer and the tag reader ---------------------------------

// A DSR file of three frames with its nested directory: patient, statistics, protocol and both
// blocks.
Tiff_Builder Dsr_File()
{
  // The file states through tags what the earlier tests put into the record by hand, so the
  // expected fields can be compared with those cases.
  Tiff_Builder t(Little_Endian);
  t.grey8(4, 2, 2, std::vector<uint8_t>(8, 1));
  // Tags 256 and 257 are width and length in an ordinary TIFF directory. The patient entries reuse
  // these numbers and therefore belong in a directory of their own, reached through the link
  // 33799.
  int nested = t.directory();
  std::vector<uint8_t> calibration = Sample_Calibration();
  std::vector<uint8_t> measurements = Sample_Measurements();
  // A frame takes six shorts: duration, start, then two 32-bit fields with the low half first. 8,
  // 0 reads as 8, and twice 0xFFFF as ffffffff. The description is all digits, so it becomes the
  // study ID. Patient lines are separated by newlines, the empty fourth one keeping its place. The
  // statistics are 65 inches and 150 pounds.
  t.entry(33781, TIFF_SHORT, {0})
      .entry(33782, TIFF_SHORT, {3})
      .entry(33783, TIFF_SHORT, {40, 0, 8, 0, 0xFFFF, 0xFFFF, 42, 40, 8, 0, 0xFFFF, 0xFFFF,
                                 44, 82, 8, 0, 0xFFFF, 0xFFFF})
      .text(33787, "20240101")
      .link(33799, nested)
      .text(256, "77\nDOE\nJANE\n\nDr. WHO\n", nested)
      .entry(257, TIFF_SHORT, {30, 0, 65, 0, 150, 0, 70, 2}, nested)
      .text(260, "Stress\nPeak\nApical", nested)
      .raw(264, TIFF_UNDEFINED, static_cast<uint32_t>(measurements.size()), measurements, nested)
      .raw(266, TIFF_UNDEFINED, static_cast<uint32_t>(calibration.size()), calibration, nested);
  return t;
}

TEST_F(TiffDsrHeaderTest, ABuilderFileFillsTheRecordThroughTheLayer)
{
  // Declared first, so the directory outlives everything that uses the file in it.
  Temp_Dir dir;
  Tiff_Builder t = Dsr_File();
  ASSERT_EQ(Tiff_Read_Mapped(t.write_file(dir.file("dsr.tif")), ima_), 1);
  // Checked first: the record must have come through the private layer, or the mapped fields below
  // would have no source.
  ASSERT_NE(static_cast<Brin_TIFF*>(ima_->g2.storage)->tif_dsr, nullptr);
  EXPECT_EQ(ima_->format, FORMAT_DSR);
  EXPECT_EQ(ima_->g1.frame_time, 41.0f);
  ASSERT_EQ(ima_->g1.frame_time_vector_len, 3u);
  EXPECT_EQ(ima_->g1.frame_time_vector[2], 42.0f);
  // The fifth patient line lands in comments[3], 65 inches become 1.651 m, and the weight is
  // converted from pounds.
  Expect_Fields(ima_, {
      FIELD_IS(g1.study_ID, "20240101"), FIELD_IS(g3.patient_ID, "77"),
      FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.comments[3], "Dr. WHO"),
      FIELD_IS(g3.patient_height, 1.651f), FIELD_IS(g3.patient_weight, 150 * 0.45359236f),
      FIELD_IS(g3.patient_sex, 'F'), FIELD_IS(g4.scan_protocol, "Stress Peak"),
      FIELD_IS(g1.image_comment, "Apical"),
  });
  ASSERT_EQ(ima_->g4.us.nb_region, 2u);
  EXPECT_FLOAT_EQ(ima_->g4.us.region[0].delta_x, 0.1f);
  // The measurement block is only printed, so the dump is the one place where its passage through
  // the file can be seen.
  EXPECT_TRUE(Tiff_Dumped("\t\t\t\x02Length[1]:\x01 2.5000 cm"));
  EXPECT_TRUE(Tiff_Dumped(Tiff_Line("(33783)", "timings for frame[3]:",
                          "start:82   msec duration:44   msec (00000008 ffffffff)")));
  // Comes last, since the checks above reach the private record through g2.storage.
  Tiff_Release(ima_);
}

// Every cut of the file that the library still opens maps cleanly: what the layer kept of the
// private data goes through the mapping and its blocks without a read outside them.
TEST_F(TiffDsrHeaderTest, EveryCutOfABuilderFileMapsCleanly)
{
  // The sweep's result must be above 0, otherwise the test would pass without a single cut having
  // been opened and checked.
  EXPECT_GT(Tiff_Cut_Sweep(Dsr_File().bytes(),
                           [](size_t cut, Brin_Image* ima) {
                             // A cut may lose frames but must not yield more than the three that
                             // the whole file holds.
                             EXPECT_LE(ima->g1.frame_time_vector_len, 3u) << cut;
                           }),
            0);
}

}  // namespace
