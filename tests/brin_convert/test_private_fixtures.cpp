// The private parsers over dcmtk-made files (tools/make_private_fixtures.sh).
#include "local_NEMA.h"
#include "test_nema_driver_support.h"
#include "test_private_support.h"

namespace {

using private_test::PrivateTest;

// Plain copies of the numbers, so what one walk gave can still be compared after Load has freed
// the records it came from.
struct Volume {
  uint16_t x, y, t;
  uint32_t series;
};

std::vector<Volume> Volumes(Brin_Image** records)
{
  std::vector<Volume> volumes;
  // Starts at 1 because record 0 is the file's own first record; the appended volumes follow it up
  // to the closing null pointer. A list of three records gives two volumes. The list must hold at
  // least its first record, as records[1] is read without a look at records[0].
  for (int i = 1; records[i] != nullptr; ++i)
    volumes.push_back({records[i]->x, records[i]->y, records[i]->t, records[i]->g1.series_num});
  return volumes;
}

TEST_F(PrivateTest, GemsVolumesAppendCopiesOfTheFirstRecordWithTheirSize)
{
  Load("gems_us_3d.dcm");
  ASSERT_NE(Walk(), nullptr);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(records[0]->g1.series_num, 4u);
  EXPECT_NE(Top(0x0018, 0x6011), nullptr) << "the first record keeps its regions";
  // Width, height and frame count of each volume, in the order x, y, t.
  const uint16_t Sizes[2][3] = {{128, 96, 40}, {64, 64, 20}};
  for (int i = 1; i <= 2; ++i) {
    Brin_Image* volume = records[i];
    EXPECT_EQ(volume->modality, BRIN_MODALITY('S', 'C'));
    EXPECT_EQ(volume->x, Sizes[i - 1][0]);
    EXPECT_EQ(volume->y, Sizes[i - 1][1]);
    EXPECT_EQ(volume->t, Sizes[i - 1][2]);
    EXPECT_EQ(volume->g2.pix_store, 8);
    EXPECT_EQ(volume->g2.pix_size, 8);
    EXPECT_EQ(volume->g2.pix_photometric, nullptr);
    // Series numbers run on from the 4 of the first record: the first volume gets 5, the second 6.
    EXPECT_EQ(volume->g1.series_num, 4u + static_cast<uint32_t>(i));
    EXPECT_EQ(volume->g1.image_num, 0u);
    EXPECT_EQ(group_test::Find(volume->dicom_list, 0x0018, 0x6011), nullptr);
    // The volume starts at the value of its (7FE1,xx60): bytes 1 2 3 4, then 5 6 7 8.
    ASSERT_LT(volume->file_offset + 1, bytes.size());
    // For i = 1 the expected byte is 1, for i = 2 it is 5. The offset counts from the start of the
    // file, preamble included, because bytes holds the whole file.
    EXPECT_EQ(bytes[volume->file_offset], 4 * (i - 1) + 1);
  }
  // The label given by id reaches the node that gave the id; the tree is released after.
  EXPECT_EQ(Captured_Count("(First volume)"), 1);
  EXPECT_EQ(Captured_Count("---- Volumes ----"), 1);
}

TEST_F(PrivateTest, GemsFileReadTwiceGivesTheSameRecords)
{
  Load("gems_us_3d.dcm");
  ASSERT_NE(Walk(), nullptr);
  std::vector<Volume> first = Volumes(records);
  // Frees the records of the first walk and starts a fresh list. Walk has called GEMS_US_Release
  // by now, so volumes kept over from the first read would show up as extra or different records
  // in the second.
  Load("gems_us_3d.dcm");
  ASSERT_NE(Walk(), nullptr);
  std::vector<Volume> second = Volumes(records);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].x, first[i].x);
    EXPECT_EQ(second[i].t, first[i].t);
    EXPECT_EQ(second[i].series, first[i].series);
  }
}

TEST_F(PrivateTest, PhilipsMrGeometryAndAcquisition)
{
  Load("philips_mr.dcm");
  ASSERT_NE(Walk(), nullptr);
  Brin_Image* ima = records[0];
  EXPECT_FLOAT_EQ(ima->g1.org.x, -10.0f);
  EXPECT_FLOAT_EQ(ima->g1.org.y, 4.5f);
  // Both centre flags have to be set, so the masked value is compared with the whole mask; a plain
  // test for non-zero would pass with one of them.
  EXPECT_EQ(ima->flags & (SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT),
            SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT);
  EXPECT_EQ(ima->flags & (SLICE_ORG_BOT | SLICE_ORG_RIGHT), 0u);
  EXPECT_FLOAT_EQ(ima->g1.thick.z, 6.0f);
  EXPECT_EQ(ima->g3.patient_orientation, 0x20);
  EXPECT_EQ(ima->g3.patient_rotation, 3);
  EXPECT_FLOAT_EQ(ima->g4.mr.flip_angle, 30.0f);
  EXPECT_FLOAT_EQ(ima->g4.mr.field_strength, 1.5f);
  EXPECT_EQ(ima->g1.image_num, 17u);
  EXPECT_STREQ(ima->g1.series_date.date_str, "19970305");
  EXPECT_STREQ(ima->g1.series_time.time_str, "101502");
  EXPECT_TRUE(Top(0x0019, 0x100B)->flags & DICOM_FLAG_USED);
}

TEST_F(PrivateTest, SiemensCmNumbersFromTextsEvenShortOnes)
{
  Load("siemens_cm_va0.dcm");
  ASSERT_NE(Walk(), nullptr);
  EXPECT_EQ(records[0]->g1.study_num, 3u);
  EXPECT_EQ(records[0]->g1.series_num, 12u);
  EXPECT_EQ(records[0]->g1.image_num, 7u);
}

// The SPI groups are private to the layout: the driver marks them so.
void Mark_SPI(DICOM_Attribute* list)
{
  // Follows next only, so attributes nested inside a sequence are not marked. The tests call it
  // after Load, which builds a new tree, and before Walk, which parses it.
  for (; list != nullptr; list = list->next)
    if (list->group == 0x1000 || list->group == 0x7F00)
      list->flags |= DICOM_FLAG_PRIVATE;
}

TEST_F(PrivateTest, SpiTableWithoutGroupLength)
{
  // SetUp registers the private and vendor parsers but not these, so each SPI test adds them
  // itself.
  NEMA_Register_SPI_Parsers();
  Load("spi_group_1000.dcm");
  Mark_SPI(records[0]->dicom_list);
  ASSERT_NE(Walk(), nullptr);
  Brin_Image* ima = records[0];
  EXPECT_EQ(ima->format, FORMAT_SPI_COMPRESSED);
  // The kind is checked before the cast below, since static_cast takes the caller's word for what
  // storage points to.
  ASSERT_EQ(ima->g2.storage_kind, STORAGE_SPI);
  const auto* comp = static_cast<const SPI_Storage*>(ima->g2.storage);
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->Huffman_param[0], 4);
  EXPECT_EQ(comp->Huffman_param[2], 6);
  ASSERT_EQ(comp->n, 2);
  // 65535 fills all 16 bits, so a table clipped to a signed range would not match.
  const uint16_t Words[] = {1, 2, 3, 65535, 5, 6};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(comp->Huffman[i], Words[i]) << i;
  EXPECT_EQ(ima->g2.compression, 1);
  // Here the offset is where the element (7F00,0000) itself begins, element_pos, and not the
  // position of a value as for the Siemens static frames.
  EXPECT_EQ(ima->file_offset, static_cast<uint32_t>(Top(0x7F00, 0x0000)->element_pos));
}

TEST_F(PrivateTest, SpiTableOfTheWrongSizeFailsTheHeader)
{
  NEMA_Register_SPI_Parsers();
  Load("spi_table_short.dcm");
  Mark_SPI(records[0]->dicom_list);
  // When the parse fails, Walk leaves records on the list it was given, so TearDown still has that
  // list to free.
  EXPECT_EQ(Walk(), nullptr);
  EXPECT_EQ(Captured_Count("WARNING: (1000,0013) Expecting 6 values but got 5"), 1);
}

TEST_F(PrivateTest, PapyrusItemsBecomeRecordsAndMissingItemsLeaveRecordsBare)
{
  Load("papyrus.dcm");
  ASSERT_NE(Walk(), nullptr);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(records[0]->g1.image_num, 21u);
  EXPECT_EQ(records[0]->y, 64);
  EXPECT_EQ(records[1]->g1.image_num, 22u);
  EXPECT_EQ(records[1]->y, 32);
  // The third record is in the list but no item filled it, so its numbers stay zero.
  EXPECT_EQ(records[2]->g1.image_num, 0u);
  EXPECT_EQ(records[2]->y, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(group_test::Find(records[i]->dicom_list, 0x0041, 0x1050), nullptr);
    EXPECT_EQ(group_test::Find(records[i]->dicom_list, 0x0041, 0x1015), nullptr);
  }
}

TEST_F(PrivateTest, ToshibaGatedTable)
{
  Load("toshiba_equlib.dcm");
  ASSERT_NE(Walk(), nullptr);
  const Brin_Image_NM& nm = records[0]->g4.nm;
  ASSERT_STREQ(nm.image_type_3, "GATED");
  ASSERT_EQ(nm.RR_interval_vector_len, 16u);
  ASSERT_EQ(nm.time_slot_vector_len, 16u);
  for (int i = 0; i < 16; ++i) {
    // Sixteen frames make two intervals of eight slots: frame 9 is in interval 2 at slot 9 % 8 + 1
    // = 2.
    EXPECT_EQ(nm.RR_interval_vector[i], i < 8 ? 1 : 2) << i;
    EXPECT_EQ(nm.time_slot_vector[i], i % 8 + 1) << i;
    EXPECT_EQ(nm.energy_window_vector[i], 1);
  }
  EXPECT_EQ(nm.nb_RR_intervals, 2);
  EXPECT_EQ(nm.nb_time_slots, 16);
  EXPECT_FLOAT_EQ(records[0]->g1.frame_time, 40.0f);
  ASSERT_EQ(nm.time_slot_time_len, 16u);
  EXPECT_FLOAT_EQ(nm.time_slot_time[15], 40.0f);
}

TEST_F(PrivateTest, ToshibaTomoFullCircle)
{
  Load("toshiba_tomo.dcm");
  ASSERT_NE(Walk(), nullptr);
  const Brin_Image* ima = records[0];
  const Brin_Image_NM& nm = ima->g4.nm;
  ASSERT_STREQ(nm.image_type_3, "TOMO");
  EXPECT_EQ(nm.nb_rotations, 1);
  ASSERT_EQ(nm.angular_view_vector_len, 64u);
  // Views are numbered from 1, so the last index, 63, holds 64. Checking the last entry shows that
  // the vector is filled to its end.
  EXPECT_EQ(nm.angular_view_vector[63], 64);
  EXPECT_EQ(nm.rotation_vector[63], 1);
  ASSERT_EQ(nm.scan_arc_len, 1u);
  EXPECT_FLOAT_EQ(nm.scan_arc[0], 360.0f);
  ASSERT_EQ(nm.start_angle_len, 1u);
  EXPECT_FLOAT_EQ(nm.start_angle[0], 0.0f);
  EXPECT_EQ(ima->g4.rotation_dir, 2);
}

TEST_F(PrivateTest, SiemensStaticFramesAtTheirValuePositions)
{
  Load("siemens_static.dcm");
  ASSERT_NE(Walk(), nullptr);
  const Brin_Image* ima = records[0];
  EXPECT_EQ(ima->z, 3);
  ASSERT_EQ(ima->ima_offset_vect_len, 3u);
  // Each frame has an element of its own in group 7FE3, 0x40 apart: 0x103F, 0x107F, 0x10BF. The
  // frames need not be adjacent in the file, hence one offset for each.
  const uint16_t Frames[] = {0x103F, 0x107F, 0x10BF};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ima->ima_offset_vect[i], static_cast<uint32_t>(Top(0x7FE3, Frames[i])->value_pos));
  ASSERT_EQ(ima->g4.nm.detector_vector_len, 3u);
  EXPECT_EQ(ima->g4.nm.detector_vector[2], 3);
  EXPECT_EQ(ima->g4.nm.energy_window_vector[2], 1);
  EXPECT_EQ(ima->g4.nm.nb_detectors, 3);
  EXPECT_STREQ(ima->g4.nm.image_type_4, "EMISSION");
  EXPECT_FLOAT_EQ(ima->g1.temporal_resolution, 25.0f);
  ASSERT_EQ(ima->g1.frame_time_vector_len, 1u);
  EXPECT_FLOAT_EQ(ima->g1.frame_time_vector[0], 300.0f);
  EXPECT_EQ(ima->g1.nb_temporal_pos, 1);
}

// Record_Length has no argument for test data, so the length it receives gets out through this
// variable. It starts at 0, which fails the later check for 8 if the decoder is not called.
uint32_t Decoded_Length = 0;
int Record_Length(HWND, Brin_Image*, const unsigned char*, uint32_t length)
{
  Decoded_Length = length;
  return 1;
}

TEST_F(PrivateTest, MagnetomHeaderBlockGoesToItsDecoderWithItsLength)
{
  // Has to be set before Walk runs the parsers, and is put back to null after it so that later
  // tests do not call Record_Length.
  Siemens_NUMARIS_2_Read_Header_2_Hook = Record_Length;
  Load("siemens_magnetom.dcm");
  // Set to a value other than the expected 0, so that the check below proves the walk wrote the
  // field. It must follow Load, which replaces the record.
  records[0]->g2.compression = 1;
  ASSERT_NE(Walk(), nullptr);
  Siemens_NUMARIS_2_Read_Header_2_Hook = nullptr;
  EXPECT_EQ(records[0]->file_offset, 8192u);
  EXPECT_EQ(records[0]->g2.compression, 0);
  EXPECT_EQ(Decoded_Length, 8u);
  EXPECT_TRUE(Top(0x7003, 0x1010)->flags & DICOM_FLAG_USED);
}

}  // namespace

namespace {

// The same files through the reading driver, as the header dispatcher hands them to it.
struct PrivateDriverTest : tag_test::TagTest {
  Brin_Image** records = nullptr;

  void SetUp() override
  {
    TagTest::SetUp();
    NEMA_Vendor_Register();
  }
  void TearDown() override
  {
    // A test that ended before its read, or whose read gave no list, leaves null here.
    if (records != nullptr)
      Brin_Image_Header_Free_List(nullptr, records);
    TagTest::TearDown();
  }
  void Read(const char* name)
  {
    std::string path = std::string(BRIN_TEST_DIR) + "/brin_convert/private_fixtures/" + name;
    // Overwrites the pointer without freeing the old list: a test that reads twice has to free the
    // first list itself.
    records = nema_driver_test::Read_Header(FORMAT_DICOM_FILE, INPUT_FILE, path.c_str(), 0);
  }
};

TEST_F(PrivateDriverTest, GemsVolumesAndSiemensFrames)
{
  Read("gems_us_3d.dcm");
  ASSERT_NE(records, nullptr);
  // The slots are asserted in order, because a slot may be read only when the one before it is not
  // the closing null.
  ASSERT_NE(records[1], nullptr);
  ASSERT_NE(records[2], nullptr);
  EXPECT_EQ(records[3], nullptr);
  EXPECT_EQ(records[2]->x, 64);
  EXPECT_EQ(records[2]->t, 20);
  Brin_Image_Header_Free_List(nullptr, records);
  // Keeps TearDown from freeing the same list again if the test ends before the next read stores a
  // new one.
  records = nullptr;

  Read("siemens_static.dcm");
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records[0]->z, 3);
  EXPECT_EQ(records[0]->ima_offset_vect_len, 3u);
}

}  // namespace
