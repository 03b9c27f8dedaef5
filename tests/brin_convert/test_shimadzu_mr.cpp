// Shimadzu MR files: no other program at hand writes them, so the files are built here from the
// format's layout (a 1544-byte big-endian main header, 256-byte image records from 2048, 16-bit
// little-endian pixels from the header size on), each read as a file and as a memory block: the
// slice offsets, the orientation labels, the slice origins, the pixels and the refusals.
//
// The fuzz seed seed_shimadzu_mr_slices.img (three axial slices of 4 x 4) is written by
// SeedIsTheFileBuiltHere below (BRIN_WRITE_SEEDS=1 writes it again, through Expect_Kept_Seed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "local_Shimadzu_MR.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

// The main header of z slices of x by y, with its detection texts.
Byte_Builder Main_Header(uint16_t x, uint16_t y, uint16_t z, const std::string& left = "      ",
                         const std::string& bottom = "      ", const std::string& acquis = "TRN   ")
{
  Byte_Builder b(Big_Endian);
  b.resize(1544).text(0, "ST000001").text(36, "F").text(62, "  Shimadzu Clinic ", 18);
  b.text(80, "24-03-05").text(88, "10:11:12").text(112, "TR=500  ").text(120, "TE=20   ");
  b.text(152, left, 6).text(158, bottom, 6).text(164, acquis, 6);
  b.u16(260, z).u16(266, x).u16(268, y);
  return b;
}

// The records of z slices with size code s and positions in tenths of a millimetre, then the
// pixels of every slice (pixel value = slice x 100 + index).
std::vector<unsigned char> Slices(Byte_Builder b, uint16_t x, uint16_t y, uint16_t z, int16_t s,
                                  const std::vector<int16_t>& positions, bool pixels = true)
{
  for (uint16_t i = 0; i < z && z > 1; ++i)
    b.i16(2048 + 256 * i, s).i16(2048 + 256 * i + 8, i < positions.size() ? positions[i] : 0);
  const size_t header = ((size_t{z} + 7) / 16 + 1) * 4096;
  b.resize(header);
  if (pixels)
    for (uint16_t i = 0; i < z; ++i)
      for (size_t k = 0; k < size_t{x} * y; ++k)
        b.i16(header + (size_t{i} * (s + 8) * 512) + 2 * k, static_cast<int16_t>(i * 100 + k),
              Little_Endian);
  return b.vector();
}

std::vector<uint32_t> Offsets(const Brin_Image* ima)
{
  return std::vector<uint32_t>(ima->ima_offset_vect, ima->ima_offset_vect + ima->ima_offset_vect_len);
}

class ShimadzuTest : public ::testing::Test {
 protected:
  void SetUp() override { Msg_Level_Warning = MSG_WARNING; }
};

TEST_F(ShimadzuTest, SliceOffsetsFollowTheSizeCodes)
{
  Reader_Outcome one = Read_Both_Ways(Slices(Main_Header(4, 4, 1), 4, 4, 1, 0, {}), FORMAT_SHIMADZU_MR);
  ASSERT_TRUE(one.accepted);
  // The post-processing makes the one slice's offset the record's file_offset.
  EXPECT_EQ(one.first->file_offset, 4096u);
  // Nine slices: the header area is 8192 bytes, and each slice of code 504 takes 262144.
  Reader_Outcome nine = Read_Both_Ways(
      Slices(Main_Header(16, 16, 9), 16, 16, 9, 504, {}, false), FORMAT_SHIMADZU_MR);
  ASSERT_TRUE(nine.accepted);
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 9; ++i)
    expected.push_back(8192 + i * 262144);
  EXPECT_EQ(Offsets(nine.first), expected);
  EXPECT_EQ(nine.first->z, 9);
  EXPECT_EQ(nine.first->g1.image_num, 1u);
  EXPECT_STREQ(nine.first->g4.manufacturer, "Shimadzu");
  EXPECT_STREQ(nine.first->g4.model, "Shimadzu MR");
  EXPECT_EQ(nine.first->modality, BRIN_MODALITY('M', 'R'));
}

TEST_F(ShimadzuTest, PixelsAreReadAtEachSlicesOffset)
{
  Temp_Dir dir;  // the file outlives the read
  Reader_Outcome read = Read_As_File(dir, Slices(Main_Header(4, 2, 3), 4, 2, 3, -7, {}), FORMAT_SHIMADZU_MR);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  EXPECT_EQ(Offsets(ima), (std::vector<uint32_t>{4096, 4608, 5120}));
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  ASSERT_EQ(ima->data_size, 3u * 8 * 2);
  const int16_t* pixels = static_cast<const int16_t*>(ima->data);
  for (int slice = 0; slice < 3; ++slice)
    for (int k = 0; k < 8; ++k)
      ASSERT_EQ(pixels[slice * 8 + k], slice * 100 + k) << slice << " " << k;
}

TEST_F(ShimadzuTest, LabelsGiveTheAxesAndTheFields)
{
  struct Case {
    const char* what;
    const char* left;
    const char* bottom;
    int row, column, flags;
  };
  const Case cases[] = {
      {"RIGHT and POSTR", "RIGHT ", "POSTR ", 2, 4, 0x3},
      {"LEFT and HEAD", "LEFT  ", "HEAD  ", 1, 6, 0x3},
      {"a blank left label", "      ", "POSTR ", 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    const auto bytes = Slices(Main_Header(4, 4, 1, c.left, c.bottom), 4, 4, 1, 0, {});
    const std::string path = dir.write_file("mr.img", bytes.data(), bytes.size());
    Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_SHIMADZU_MR);
    ASSERT_NE(list, nullptr);
    Brin_Image* ima = list[0];
    ima->flags = 0;
    ima->g1.orient_row = ima->g1.orient_col = 0;
    ASSERT_EQ(Shimadzu_MR_Read_Header(nullptr, list), list);  // again, before the dispatcher's steps
    EXPECT_EQ(ima->g1.orient_row, c.row);
    EXPECT_EQ(ima->g1.orient_col, c.column);
    EXPECT_EQ(ima->flags & 0x3, c.flags);
    if (c.row == 2) {  // +x rows, +y columns
      EXPECT_FLOAT_EQ(ima->g1.dir_h.x, 1.0f);
      EXPECT_FLOAT_EQ(ima->g1.dir_v.y, 1.0f);
    }
    EXPECT_EQ(ima->scan_type & SCAN_AXIAL, SCAN_AXIAL);
    Expect_Fields(ima, {
        FIELD_IS(g3.hospital_name, "Shimadzu Clinic"), FIELD_IS(g3.patient_sex, 'F'),
        FIELD_IS(g1.image_date.year, 2024), FIELD_IS(g1.image_time.minute, 11),
    });
    Brin_Image_Header_Free_List(nullptr, list);
  }
}

TEST_F(ShimadzuTest, SliceOriginsAlongTheNormal)
{
  Temp_Dir dir;
  const auto bytes = Slices(Main_Header(4, 4, 2), 4, 4, 2, -7, {-125, 40});
  const std::string path = dir.write_file("mr.img", bytes.data(), bytes.size());
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_SHIMADZU_MR);
  ASSERT_NE(list, nullptr);
  Brin_Image* ima = list[0];
  ASSERT_EQ(Shimadzu_MR_Read_Header(nullptr, list), list);
  const Vect4 d = ima->g1.dir_d;
  ASSERT_EQ(ima->g1.org_vect_len, 2u);
  EXPECT_FLOAT_EQ(ima->g1.org_vect[0].z, -12.5f * d.z);
  EXPECT_FLOAT_EQ(ima->g1.org_vect[1].z, 4.0f * d.z);
  EXPECT_FLOAT_EQ(std::abs(d.z), 1.0f);  // an axial slice
  Brin_Image_Header_Free_List(nullptr, list);
}

TEST_F(ShimadzuTest, BlankHospitalAndDump)
{
  Header_Dump_Level = MSG_REPORT;
  Byte_Builder b = Main_Header(4, 4, 1);
  b.text(62, std::string(18, ' '));
  Reader_Outcome read = Read_Both_Ways(Slices(b, 4, 4, 1, 0, {}), FORMAT_SHIMADZU_MR);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->g3.hospital_name, nullptr);
  EXPECT_EQ(read.messages[0], "4:\x02\xF1------ ------ Shimadzu MR header ------ ------");
  EXPECT_EQ(read.messages[1], "4:\x02 Study ID:              \x01 ST000001");
  EXPECT_TRUE(Outcome_Said(read, "4:\x02 x:                     \x01 4"));
  EXPECT_TRUE(Outcome_Said(read, "4:\x02 Patient sex:           \x01 F"));
  EXPECT_TRUE(Outcome_Said(read, "4:head_size = 1000"));
}

TEST_F(ShimadzuTest, BadFilesAreRefused)
{
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string message;
  };
  std::vector<unsigned char> only_header = Main_Header(4, 4, 3).vector();
  // Size codes that move the slices below 0, or past 32 bits, over 300 slices.
  const auto backwards = Slices(Main_Header(4, 4, 300), 4, 4, 300, -9, {}, false);
  const auto far = Slices(Main_Header(4, 4, 300), 4, 4, 300, 32767, {}, false);
  const Case cases[] = {
      {"a 1544-byte header of 3 slices", only_header,
       "2:End of File while reading: (0 /vs/ 256) (<input>)"},
      {"a short main header", std::vector<unsigned char>(only_header.begin(), only_header.end() - 1),
       "2:End of File while reading: (1543 /vs/ 1544) (<input>)"},
      {"size code -9", backwards, "ERROR:\x02 Slice 161 lies outside the file (-512)"},
      {"size code 32767", far, "ERROR:\x02 Slice 256 lies outside the file (4295966720)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expect_Refused_Saying(c.bytes, FORMAT_SHIMADZU_MR, c.message);
  }
}

TEST_F(ShimadzuTest, CutFilesEndCleanly)
{
  // A cut of the pixels still has its whole header (the pixel read pads within its bounds).
  const auto bytes = Slices(Main_Header(4, 4, 3), 4, 4, 3, -7, {});
  for (size_t accepted : Truncation_Sweep(bytes, FORMAT_SHIMADZU_MR))
    EXPECT_GE(accepted, 2048u + 3 * 256);
}

TEST_F(ShimadzuTest, SeedIsTheFileBuiltHere)
{
  const auto seed = Slices(Main_Header(4, 4, 3, "RIGHT ", "POSTR "), 4, 4, 3, -7, {-10, 0, 10});
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(seed.size()), seed.data()),
            FORMAT_SHIMADZU_MR);
  EXPECT_TRUE(Read_Both_Ways(seed, FORMAT_SHIMADZU_MR).accepted);
  Expect_Kept_Seed("seed_shimadzu_mr_slices.img", seed);
}

}  // namespace
