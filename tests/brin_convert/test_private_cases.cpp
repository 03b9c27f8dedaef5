// The private parsers over attribute lists made in the test: the value rules whose cases a
// fixture file per case would only repeat.
#include <cstring>

#include "test_private_support.h"

namespace {

using group_test::Attr;
using private_test::PrivateTest;

// ---- Elscint format text and the PMSCT size rule ------------------------------------------------

struct Pmsct_Case {
  // Text given as (07A1,1011), which selects the format.
  const char* text;
  // Length put on the pixel element; the PMSCT side is chosen from it.
  int32_t data_length;
  // Given to both x and y before the walk; 0 stands for a size not known yet.
  uint16_t x_before;
  uint16_t format;
  // Expected in both x and y after the walk; 0 where the text leads to no size.
  uint16_t x_after;
};

// With no size set, lengths of 100000, 300000 and 2000000 give sides of 256, 512 and 1024, while a
// side of 64 set beforehand is kept. The RGB texts still select PMSCT but leave the size at 0, as
// do the rows that end in the Rice format.
const Pmsct_Case Pmsct_Cases[] = {
    {"PMSCT_RLE1", 300000, 0, FORMAT_PHILIPS_PMSCT, 512},
    {"PMSCT_RLE1", 2000000, 0, FORMAT_PHILIPS_PMSCT, 1024},
    {"PMSCT_RLE1", 100000, 0, FORMAT_PHILIPS_PMSCT, 256},
    {"PMSCT_RLE1", 300000, 64, FORMAT_PHILIPS_PMSCT, 64},
    // Nine characters count: the tenth of "PMSCT_RGB2" is not looked at.
    {"PMSCT_RGB2", 300000, 0, FORMAT_PHILIPS_PMSCT, 0},
    // A shorter text is compared over its own length.
    {"PMSCT_RGB", 300000, 0, FORMAT_PHILIPS_PMSCT, 0},
    {"PMSCT", 300000, 0, FORMAT_PHILIPS_PMSCT, 512},
    {"RICE", 300000, 0, FORMAT_ELSCINT_RICE, 0},
    // Replaces the case where an empty text, compared over no characters, matched both names.
    {"", 300000, 0, FORMAT_ELSCINT_RICE, 0},
};

struct PmsctTest : PrivateTest, ::testing::WithParamInterface<Pmsct_Case> {};

// Walks a list with one pixel element and one format text, then checks that format and size follow
// the text and length of the row, while offset and compression come out the same for every row.
TEST_P(PmsctTest, ElscintFormatTextAndPmsctSizeRule)
{
  const Pmsct_Case& c = GetParam();
  SCOPED_TRACE(c.text);
  Give(group_test::List({{0x07A1, 0x0010, VR_LO, "ELSCINT1"},
                         {0x07A1, 0x100A, VR_OB, ""},
                         {0x07A1, 0x1011, VR_LO, c.text}}));
  // The element is listed with an empty value, so its length and position are set by hand. This
  // has to happen after Give, which supplies the list, and before Walk, which reads it.
  Top(0x07A1, 0x100A)->length = c.data_length;  // the pixels stay in the file
  Top(0x07A1, 0x100A)->element_pos = 600;
  records[0]->x = c.x_before;
  records[0]->y = c.x_before;
  ASSERT_NE(Walk(), nullptr);
  EXPECT_EQ(records[0]->format, c.format);
  EXPECT_EQ(records[0]->x, c.x_after);
  EXPECT_EQ(records[0]->y, c.x_after);
  EXPECT_EQ(records[0]->file_offset, 600u);
  EXPECT_EQ(records[0]->g2.compression, 1);
}

// Each row of the table becomes a test of its own, so a new case needs only a new row.
INSTANTIATE_TEST_SUITE_P(Texts, PmsctTest, ::testing::ValuesIn(Pmsct_Cases));

// ---- Toshiba nuclear-medicine frame ranges -------------------------------------------------------

// A Toshiba record of the given acquisition kind and frame count with more private values.
DICOM_Attribute* Toshiba(const char* kind, const char* frames, std::vector<Attr> values)
{
  // The creator at (6B01,0010) reserves elements 1000 to 10FF of its group, so it has to stand in
  // the list before the values it covers. The caller's values are appended in the order given.
  std::vector<Attr> attrs = {{0x0018, 0x0020, VR_CS, kind},
                             {0x6B01, 0x0010, VR_LO, "TOSHIBA_MEC_1.0"},
                             {0x6B01, 0x1001, VR_IS, frames}};
  attrs.insert(attrs.end(), values.begin(), values.end());
  return group_test::List(attrs);
}

TEST_F(PrivateTest, ToshibaHalfCircleStartsAt225)
{
  Give(Toshiba("TOMO", "32", {{0x6B01, 0x1013, VR_LO, "1-32"}, {0x6B01, 0x1014, VR_LO, "5.625"}}));
  ASSERT_NE(Walk(), nullptr);
  const Brin_Image_NM& nm = records[0]->g4.nm;
  ASSERT_EQ(nm.scan_arc_len, 1u);
  // 32 frames of 5.625 degrees make an arc of 180.
  EXPECT_FLOAT_EQ(nm.scan_arc[0], 180.0f);
  ASSERT_EQ(nm.start_angle_len, 1u);
  EXPECT_FLOAT_EQ(nm.start_angle[0], 225.0f);
  EXPECT_EQ(records[0]->g4.rotation_dir, 1);
}

TEST_F(PrivateTest, ToshibaStepsFewerThanRotationsOnlyWarn)
{
  // Two ranges make two rotations, but only one step is given.
  Give(Toshiba("TOMO", "64",
               {{0x6B01, 0x1013, VR_LO, "1-32\\33-64"}, {0x6B01, 0x1014, VR_LO, "5.625"}}));
  ASSERT_NE(Walk(), nullptr);
  const Brin_Image_NM& nm = records[0]->g4.nm;
  EXPECT_EQ(nm.nb_rotations, 2);
  // Index 40 is frame 41, which lies in the second range, 33-64, and is its ninth view: 41 - 33 +
  // 1.
  EXPECT_EQ(nm.rotation_vector[40], 2);
  EXPECT_EQ(nm.angular_view_vector[40], 9);
  // The mismatched step is dropped whole, so no arc is derived from it either; the vectors built
  // from the ranges stay.
  EXPECT_EQ(nm.angular_step, nullptr);
  EXPECT_EQ(nm.scan_arc, nullptr);
  EXPECT_EQ(Captured_Count("WARNING: tag(6b01,1014) mismatched with the number of rotations"), 1);
}

TEST_F(PrivateTest, ToshibaStepsBeforeAnyRotationOnlyWarn)
{
  // Without (6B01,1013) there is no rotation for the step to belong to, which gives the same
  // warning as a wrong number of steps.
  Give(Toshiba("TOMO", "64", {{0x6B01, 0x1014, VR_LO, "5.625"}}));
  ASSERT_NE(Walk(), nullptr);
  EXPECT_EQ(records[0]->g4.nm.angular_step, nullptr);
  EXPECT_EQ(Captured_Count("mismatched with the number of rotations"), 1);
}

TEST_F(PrivateTest, ToshibaMoreFramesThanTheRecordHoldsStayInItsVectors)
{
  // Four frames in the record, 64 in the ranges: every vector keeps four entries.
  Give(Toshiba("TOMO", "4", {{0x6B01, 0x1013, VR_LO, "1-64"}, {0x6B01, 0x1014, VR_LO, "5.625"}}));
  ASSERT_NE(Walk(), nullptr);
  const Brin_Image_NM& nm = records[0]->g4.nm;
  EXPECT_EQ(nm.rotation_vector_len, 4u);
  ASSERT_EQ(nm.angular_view_vector_len, 4u);
  EXPECT_EQ(nm.angular_view_vector[3], 4);
  ASSERT_EQ(nm.nb_frame_in_rotation_len, 1u);
  // Only the per-frame vectors are cut to the record's four frames. The count keeps the length of
  // the range, and the arc follows it: 64 x 5.625 = 360.
  EXPECT_EQ(nm.nb_frame_in_rotation[0], 64);
  EXPECT_FLOAT_EQ(nm.scan_arc[0], 360.0f);
}

TEST_F(PrivateTest, ToshibaFramesBeyondTheFileFailTheHeader)
{
  std::vector<unsigned char> block(400);
  // The block plays the part of the file and must outlive the walk. Its 400 bytes are the size
  // that the frame count is measured against.
  DICOM_Read_Source_Set(nullptr, INPUT_MEMORY, block.data(), 400);
  Give(Toshiba("TOMO", "60000", {{0x6B01, 0x1013, VR_LO, "1-2000000000"}}));
  // Unlike a mismatched step, which only warns, a frame count the file cannot hold makes the whole
  // walk fail.
  EXPECT_EQ(Walk(), nullptr);
  EXPECT_EQ(Captured_Count("WARNING: 60000 frames do not fit in a file of 400 bytes"), 1);
}

TEST_F(PrivateTest, ToshibaDynamicPhasesWithASingleFrameRange)
{
  // "9" has no second bound: it names frame 9 alone.
  Give(Toshiba("STATIC", "9", {{0x6B01, 0x1011, VR_LO, "1-8\\9"}, {0x6B01, 0x1012, VR_LO, "10\\20"}}));
  ASSERT_NE(Walk(), nullptr);
  const Brin_Image_NM& nm = records[0]->g4.nm;
  // The acquisition kind given is STATIC; with phase ranges and durations in the list the image
  // type becomes DYNAMIC.
  ASSERT_STREQ(nm.image_type_3, "DYNAMIC");
  EXPECT_EQ(nm.nb_phases, 2);
  // Time slices are counted over both phases: 8 + 1.
  EXPECT_EQ(nm.nb_time_slices, 9);
  ASSERT_EQ(nm.phase_vector_len, 9u);
  // Index 8 is frame 9, the only frame of the second phase, so its time slice starts again at 1.
  EXPECT_EQ(nm.phase_vector[8], 2);
  EXPECT_EQ(nm.time_slice_vector[8], 1);
  ASSERT_EQ(nm.nb_frame_in_phases_len, 2u);
  EXPECT_EQ(nm.nb_frame_in_phases[0], 8);
  EXPECT_EQ(nm.nb_frame_in_phases[1], 1);
  ASSERT_EQ(nm.frame_duration_len, 2u);
  EXPECT_EQ(nm.frame_duration[1], 20);
}

TEST_F(PrivateTest, ToshibaGatedTomoCountsTimeSlotsByRange)
{
  // For a gated acquisition each range is a time slot and not a rotation: the same two-range form
  // that gives two rotations for TOMO gives two slots of one rotation here.
  Give(Toshiba("SPECT ECG", "16", {{0x6B01, 0x1013, VR_LO, "1-8\\9-16"}}));
  ASSERT_NE(Walk(), nullptr);
  const Brin_Image_NM& nm = records[0]->g4.nm;
  ASSERT_STREQ(nm.image_type_3, "GATED TOMO");
  EXPECT_EQ(nm.nb_time_slots, 2);
  EXPECT_EQ(nm.nb_rotations, 1);
  ASSERT_EQ(nm.time_slot_vector_len, 16u);
  // Index 9 is frame 10, the second view of the slot 9-16.
  EXPECT_EQ(nm.time_slot_vector[9], 2);
  EXPECT_EQ(nm.angular_view_vector[9], 2);
  EXPECT_EQ(nm.rotation_vector[9], 1);
  ASSERT_EQ(nm.nb_frame_in_rotation_len, 1u);
  // The rotation counts the 8 views of one slot, not all 16 frames.
  EXPECT_EQ(nm.nb_frame_in_rotation[0], 8);
}

TEST_F(PrivateTest, ToshibaRangesThatNameNoFramesAreRefused)
{
  // A range that runs backwards, one whose first bound is no number, and one that starts at 0
  // although frames count from 1.
  for (const char* ranges : {"8-1", "x-3", "0-4"}) {
    SCOPED_TRACE(ranges);
    // Messages add up over the loop, so they are cleared for the count of 1 to hold in each case.
    Captured_Clear();
    Give(Toshiba("TOMO", "8", {{0x6B01, 0x1013, VR_LO, ranges}}));
    ASSERT_NE(Walk(), nullptr);
    EXPECT_EQ(records[0]->g4.nm.rotation_vector, nullptr);
    EXPECT_EQ(Captured_Count("bad frame range"), 1);
  }
}

TEST_F(PrivateTest, ToshibaRawDataIsNoImage)
{
  Give(group_test::List({{0x7FF1, 0x0010, VR_LO, "TOSHIBA_MEC_1.0"},
                         {0x7FF1, 0x1004, VR_LO, "RAW 12"}}));
  ASSERT_NE(Walk(), nullptr);
  // No element of the list gives a size; these dimensions come with the handling of raw data. The
  // walk still succeeds, and the record carries the notice in its study comment.
  EXPECT_EQ(records[0]->x, 1024);
  EXPECT_EQ(records[0]->y, 1000);
  EXPECT_EQ(records[0]->format, 26);
  EXPECT_STREQ(records[0]->g1.study_comment, "RAW DATA (not an image)");
  EXPECT_EQ(Captured_Count("ERROR: This is not an image!  This file contains the raw CT data."), 1);
}

// ---- counts read from the file ----------------------------------------------------------------

TEST_F(PrivateTest, PapyrusCountBeyondTheFileIsCapped)
{
  // 400 bytes hold at most 50 item headers.
  std::vector<unsigned char> block(400);
  DICOM_Read_Source_Set(nullptr, INPUT_MEMORY, block.data(), 400);
  Give(group_test::List({{0x0041, 0x0010, VR_LO, "PAPYRUS 3.0"}, {0x0041, 0x1015, VR_US, "60000"}}));
  ASSERT_NE(Walk(), nullptr);
  // The 50 items that fit at 8 bytes a header, and the record that exists before the walk.
  EXPECT_EQ(Count(), 51);
  EXPECT_EQ(Captured_Count("60000 images do not fit in the file: 51 kept"), 1);
}

TEST_F(PrivateTest, PapyrusWithoutImagesSaysSo)
{
  // The image sequence is present but empty. The walk reports this as an error and still returns a
  // record.
  Give(group_test::List({{0x0041, 0x0010, VR_LO, "PAPYRUS 3.0"}, {0x0041, 0x1050, VR_SQ, ""}}));
  ASSERT_NE(Walk(), nullptr);
  EXPECT_EQ(Captured_Count("ERROR: Unable to find image in Papyrus stream"), 1);
}

TEST_F(PrivateTest, PhilipsUltrasoundVolumeGoesToTheSecondRecord)
{
  // Three creators share the group, and each reserves the block named by its own element number:
  // 0010 covers 1005, 0011 covers 1101 to 1104, and 0012 covers 120B. Changing a creator's element
  // without moving its values would separate them.
  Give(group_test::List({{0x200D, 0x0010, VR_LO, "Philips US Imaging DD 017"},
                         {0x200D, 0x0011, VR_LO, "Philips US Imaging DD 036"},
                         {0x200D, 0x0012, VR_LO, "Philips US Imaging DD 033"},
                         {0x200D, 0x1005, VR_LO, "3D"},
                         {0x200D, 0x1101, VR_LO, "120\\100\\80"},
                         {0x200D, 0x1103, VR_LO, "0.5\\0.5"},
                         {0x200D, 0x1104, VR_LO, "1\\2\\3"},
                         {0x200D, 0x120B, VR_OB, "abcd"}}));
  Top(0x200D, 0x120B)->element_pos = 900;
  ASSERT_NE(Walk(), nullptr);
  // The second record is made during the walk, so the count is asserted before records[1] is used.
  ASSERT_EQ(Count(), 2);
  Brin_Image* volume = records[1];
  EXPECT_EQ(volume->x, 120);
  EXPECT_EQ(volume->z, 80);
  // Two values are not a thickness vector: the warning, and the thickness stays unset.
  EXPECT_EQ(volume->g1.thick.x, Not_Set_Value);
  EXPECT_EQ(Captured_Count("WARNING: (200D,1103) Expecting 3 elements but got:2"), 1);
  EXPECT_FLOAT_EQ(volume->g1.org.z, 3.0f);
  EXPECT_TRUE(volume->flags & SLICE_ORG_CENTER_VERT);
  EXPECT_EQ(volume->modality, BRIN_MODALITY('S', 'C'));
  EXPECT_EQ(volume->file_offset, 900u);
  EXPECT_EQ(records[0]->x, 0) << "the first record is the 2-D image";
}

TEST_F(PrivateTest, SpiTableValuesThatCannotBeATableFailTheHeader)
{
  struct Case {
    Attr attr;
    const char* warning;
  };
  // Each attribute is walked alone. The last row expects 0 values because no table size from
  // (1000,0012) comes before it.
  const Case Cases[] = {
      {{0x1000, 0x0010, VR_US, "1\\2"}, "WARNING: (1000,0010) Expecting 3 values but got 2"},
      {{0x1000, 0x0012, VR_SL, "-1"}, "WARNING: (1000,0012) Table size -1 out of range"},
      {{0x1000, 0x0012, VR_SL, "70000"}, "WARNING: (1000,0012) Table size 70000 out of range"},
      {{0x1000, 0x0013, VR_US, "1\\2\\3"}, "WARNING: (1000,0013) Expecting 0 values but got 3"},
  };
  NEMA_Register_SPI_Parsers();
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.warning);
    Captured_Clear();
    Give(group_test::List({c.attr}));
    // Group 1000 is even, so its number does not mark it as private, and the flag is set by hand.
    // Give supplies a new list in each round, so the flag has to be set again every time.
    records[0]->dicom_list->flags |= DICOM_FLAG_PRIVATE;
    EXPECT_EQ(Walk(), nullptr);
    EXPECT_EQ(Captured_Count(c.warning), 1);
  }
}

// ---- marks of where and how the pixels are kept ------------------------------------------------

TEST_F(PrivateTest, WriterMarksInTheRecord)
{
  // Marks of several writers in one list, each under its own creator. The elements 1108 to 110C
  // belong to the creator at (0019,0011), not to one at 0010.
  Give(group_test::List({{0x0009, 0x0010, VR_LO, "ISI"},
                         {0x0009, 0x1001, VR_LO, "x"},
                         {0x0011, 0x0010, VR_LO, "Fischer Imaging"},
                         {0x0011, 0x1040, VR_LO, "x"},
                         {0x0019, 0x0011, VR_LO, "TOSHIBA_MEC_CT_1.0"},
                         {0x0019, 0x1108, VR_CS, "FF"},
                         {0x0019, 0x110A, VR_CS, "DL"},
                         {0x0019, 0x110B, VR_DS, "-12.5"},
                         {0x0019, 0x110C, VR_CS, "Y"},
                         {0x0023, 0x0010, VR_LO, "AMICAS0"},
                         {0x0023, 0x1001, VR_LO, "x"},
                         {0x0099, 0x0010, VR_LO, "SIENET"},
                         {0x0099, 0x1001, VR_ST, "SIENET"}}));
  // Starting with a low nibble of 8 shows that it survives both writers, which change only the
  // upper one.
  records[0]->NEMA_transfert = 0x08;
  ASSERT_NE(Walk(), nullptr);
  Brin_Image* ima = records[0];
  // Fischer ORs its variant in; AMICAS then sets its own over the byte-order nibble.
  EXPECT_EQ(ima->NEMA_transfert, 0x28);
  // The FEET of the CT element "FF" gives 0x20, and "DL" gives rotation 3.
  EXPECT_EQ(ima->g3.patient_orientation, 0x20);
  EXPECT_EQ(ima->g3.patient_rotation, 3);
  EXPECT_FLOAT_EQ(ima->g4.slice_location, -12.5f);
  EXPECT_EQ(ima->scan_type, SCAN_SCOUT);
  // The format is recorded and the walk succeeds even though a warning says that such images
  // cannot be read.
  EXPECT_EQ(ima->format, FORMAT_SIENET);
  EXPECT_EQ(ima->g2.compression, 1);
  EXPECT_EQ(ima->g2.pix_size, 16);
  EXPECT_EQ(Captured_Count("WARNING: At this time, the SIENET images can not be read!"), 1);
}

}  // namespace
