// Medison 3D ultrasound volumes: no other program at hand writes them, so the headers are built
// here from the format's layout (16,384 big-endian bytes, then one byte per voxel), each read as
// a file and as a memory block: sizes, spacing, the data modes of the dump, the hospital halves,
// the voxels, and the files that are refused or cut.
//
// The fuzz seed seed_medison_volume.vol (a B-mode volume of 8 x 4 x 2 voxels) is written by
// SeedIsTheFileBuiltHere below (BRIN_WRITE_SEEDS=1 writes it again, through Expect_Kept_Seed).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "local_Medison.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

constexpr size_t Header_Size = 16384;

// A header of the given sizes (stored x, z, y) and spacings in nanometres, then its voxels.
Byte_Builder Volume(int16_t x, int16_t y, int16_t z, int32_t nm_x = 300000, int32_t nm_y = 300000,
                    int32_t nm_z = 500000, bool voxels = true)
{
  Byte_Builder b(Big_Endian);
  b.resize(Header_Size).text(1490, "ZZ").text(1492, "DOE^JOHN");
  b.i16(3130, x).i16(3132, z).i16(3134, y).i32(3152, nm_x).i32(3156, nm_z).i32(3160, nm_y);
  if (voxels && x > 0 && y > 0 && z > 0)
    for (size_t i = 0; i < size_t(x) * y * z; ++i)
      b.u8(Header_Size + i, static_cast<uint8_t>(i * 7));
  return b;
}

class MedisonTest : public ::testing::Test {
 protected:
  void SetUp() override { Msg_Level_Warning = MSG_WARNING; }
};

TEST_F(MedisonTest, SizesSpacingAndVoxelOffset)
{
  // 01 00, 00 80, 01 00: x 256, z 128, y 256 (big-endian, in the file's order x, z, y).
  Byte_Builder b = Volume(256, 256, 128, 300000, 300000, 500000, false);
  b.resize(Header_Size + 16);
  EXPECT_EQ(b.data()[3130], 0x01);
  EXPECT_EQ(b.data()[3133], 0x80);
  Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_MEDISON);
  ASSERT_TRUE(read.accepted);
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(x, 256), FIELD_IS(y, 256), FIELD_IS(z, 128), FIELD_IS(t, 1),
      FIELD_IS(g1.inc.x, 0.3f), FIELD_IS(g1.inc.y, 0.3f), FIELD_IS(g1.inc.z, 0.5f),
      FIELD_IS(file_offset, Header_Size), FIELD_IS(g2.pix_size, 8),
      FIELD_IS(modality, BRIN_MODALITY('U', 'S')), FIELD_IS(g3.patient_name.family, "DOE"),
  });
}

TEST_F(MedisonTest, EntryReturnsTheSliceCount)
{
  const std::vector<unsigned char> bytes = Volume(4, 4, 3).vector();
  Temp_Dir dir;
  const std::string path = dir.write_file("volume.vol", bytes.data(), bytes.size());
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_MEDISON);
  ASSERT_NE(list, nullptr);
  Brin_Image* ima = list[0];
  EXPECT_EQ(Medison_Read_Header(nullptr, ima), 3);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  ASSERT_EQ(ima->data_size, 48u);
  for (size_t i = 0; i < 48; ++i)
    ASSERT_EQ(static_cast<const unsigned char*>(ima->data)[i], static_cast<uint8_t>(i * 7));
  Brin_Image_Header_Free_List(nullptr, list);
}

TEST_F(MedisonTest, DataModesChooseTheDumpLines)
{
  struct Case {
    uint8_t mode;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0x01, {"4:\x02" "Data mode:      \x01" "0x01 \x02Kartesian mode"}},
      {0x00, {"4:\x02" "Data mode Switch:\x01" "0x00 B-mode",
              "4:\x02" "B-Image Switch:       \x01" "3 \x02" "Color Palette",
              "4:\x02" "Palette for B-mode:  \x01" "9"}},
      {0x02, {"4:\x02" "Data mode Switch:\x01" "0x02 CFM mode",
              "4:\x02" "Palette for CFM mode:\x01" "5"}},
      {0x04, {"4:\x02" "Data mode Switch:\x01" "0x04 Angio mode",
              "4:\x02" "Palette for Angio:   \x01" "6"}},
      {0x06, {"4:\x02" "Data mode Switch:\x01" "0x06 CFM mode"}},
      {0x84, {"4:\x02" "Data mode Switch:\x01" "0xffffff84 Angio mode"}},  // sign-extended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Header_Dump_Level = MSG_REPORT;
    Byte_Builder b = Volume(2, 2, 1);
    b.u8(1220, c.mode).u8(750, 3).u8(751, 9).u8(688, 5).u8(771, 6);
    Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_MEDISON);
    ASSERT_TRUE(read.accepted);
    for (const std::string& line : c.lines)
      EXPECT_TRUE(Outcome_Said(read, line)) << testing::PrintToString(read.messages);
    EXPECT_EQ(read.messages.front(), "4:\x02\xF1------ ------ Medison Header ------ ------");
  }
  // A black and white B-mode palette has no palette line.
  Header_Dump_Level = MSG_REPORT;
  Reader_Outcome read = Read_Both_Ways(Volume(2, 2, 1).vector(), FORMAT_MEDISON);
  EXPECT_TRUE(Outcome_Said(read, "B-Image Switch:       \x01" "0 \x02" "Black&White Palette"));
  EXPECT_FALSE(Outcome_Said(read, "Palette for"));
  EXPECT_TRUE(Outcome_Said(read, "Image mat size z:     \x01" "1   "));
  EXPECT_TRUE(Outcome_Said(read, "Pixel size z:         \x01" "500000 nm"));
}

TEST_F(MedisonTest, HospitalIsBothHalvesUpToTheirNul)
{
  struct Case {
    const char* what;
    std::string first, second;  // 25 bytes each, NUL-padded
    const char* hospital;
  };
  const Case cases[] = {
      {"a blank-padded first half", "St. Mary                 ", "", "St. Mary"},
      {"both halves", "Hopital Central de la Vil", "le              ",
       "Hopital Central de la Ville"},
      {"a NUL in the first half", std::string("Clinic\0X", 8), "More", "Clinic"},
      {"both blank", std::string(25, ' '), std::string(25, ' '), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Byte_Builder b = Volume(2, 2, 1);
    b.bytes(1600, c.first.data(), c.first.size());
    b.bytes(1626, c.second.data(), c.second.size());
    Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_MEDISON);
    ASSERT_TRUE(read.accepted);
    Expect_Fields(read.first, {FIELD_IS(g3.hospital_name, c.hospital)});
  }
}

TEST_F(MedisonTest, ShortFilesAndBadSizesAreRefused)
{
  Byte_Builder short_file = Volume(2, 2, 1, 1, 1, 1, false);
  short_file.resize(Header_Size - 1);
  Reader_Outcome read = Read_Both_Ways(short_file.vector(), FORMAT_MEDISON);
  EXPECT_FALSE(read.accepted);
  EXPECT_EQ(read.messages, std::vector<std::string>{
                               "2:End of File while reading: (16383 /vs/ 16384) (<input>)"});
  // No slice: refused without a message.
  read = Read_Both_Ways(Volume(2, 2, 0).vector(), FORMAT_MEDISON);
  EXPECT_FALSE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  // A negative count is no size (stored it would read as 65535 slices).
  for (const auto& sizes : {std::vector<int16_t>{2, 2, -1}, {-3, 2, 1}, {2, -32768, 1}}) {
    read = Read_Both_Ways(Volume(sizes[0], sizes[1], sizes[2]).vector(), FORMAT_MEDISON);
    EXPECT_FALSE(read.accepted);
    EXPECT_TRUE(Outcome_Said(read, "WARNING:\x02 Invalid matrix size")) << testing::PrintToString(read.messages);
  }
}

TEST_F(MedisonTest, CutFilesEndCleanly)
{
  // A cut inside the voxels still has its whole header (the pixel read pads what is missing
  // within its bounds); a cut inside the header is refused.
  for (size_t accepted : Truncation_Sweep(Volume(8, 4, 2).vector(), FORMAT_MEDISON))
    EXPECT_GE(accepted, Header_Size);
}

TEST_F(MedisonTest, SeedIsTheFileBuiltHere)
{
  const std::vector<unsigned char> seed = Volume(8, 4, 2).vector();
  EXPECT_TRUE(Read_Both_Ways(seed, FORMAT_MEDISON).accepted);
  Expect_Kept_Seed("seed_medison_volume.vol", seed);
}

}  // namespace
