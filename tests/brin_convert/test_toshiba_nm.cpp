// Toshiba NM containers: no other program at hand writes them, so they are built here from the
// layout (64-byte blocks of big-endian fields, each followed by a big-endian implicit-VR
// ACR-NEMA 1.0 data set, the pixels at the offsets the blocks give). Each container is split
// into header files of a scratch folder of the test's own, read back into records whose pixels
// come from the container, and the refusals of bad containers are checked.
//
// The fuzz seed seed_toshiba_nm.img (two units, 16-bit pixels) is written by
// SeedIsTheFileBuiltHere below.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_read.h"
#include "conv_pixel.h"
#include "dicom_writer.h"
#include "local_Toshiba_NM.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

constexpr uint16_t Side = 8;

struct Unit {
  uint16_t length_k;  // unit length in KiB; 0: the block alone
  uint16_t offset_k;  // pixel offset in KiB
  uint16_t bits = 16;
  bool pixel_element = false;  // the data set holds (7FE0,0010)
  bool three_d = false;        // the data set is marked a 3-D one: it makes two records
};

std::vector<unsigned char> Data_Set(const Unit& unit)
{
  Dicom_Writer w(Implicit_VR, Big_Endian, 0);
  w.text(0x0008, 0x0010, "LO", "ACR-NEMA 1.0");
  w.text(0x0008, 0x0020, "DA", "20261216");
  w.text(0x0008, 0x0030, "TM", "120000");
  w.text(0x0008, 0x0060, "CS", "NM");
  w.text(0x0008, 0x0070, "LO", "TOSHIBA_MEC");
  w.text(0x0010, 0x0010, "PN", "NM^PATIENT");
  w.text(0x0010, 0x0020, "LO", "ID60");
  w.u16(0x0028, 0x0010, Side);
  w.u16(0x0028, 0x0011, Side);
  w.u16(0x0028, 0x0100, unit.bits);
  w.u16(0x0028, 0x0101, unit.bits);
  w.u16(0x0028, 0x0102, unit.bits == 32 ? 32 : unit.bits - 1);  // 32: the Toshiba float mark
  if (unit.three_d) {
    w.text(0x200D, 0x0010, "LO", "Philips US Imaging DD 017");
    w.text(0x200D, 0x1005, "LO", "3D");
  }
  if (unit.pixel_element)
    w.element(0x7FE0, 0x0010, "OW", std::string(Side * Side * 2, '\x11'));
  return w.bytes();
}

// The pixel value of (unit, i): what the container holds and the read must give.
uint16_t Pixel(size_t unit, size_t i)
{
  return static_cast<uint16_t>(1000 * (unit + 1) + i);
}

float Real_Pixel(size_t unit, size_t i)
{
  return static_cast<float>(unit) + 0.25f * static_cast<float>(i);
}

// The container: the units back to back from byte 0, then every unit's pixels at its offset.
// used is the first block's count of used units.
std::vector<unsigned char> Container(const std::vector<Unit>& units, uint16_t used)
{
  Byte_Builder b(Big_Endian);
  size_t at = 0;
  for (size_t k = 0; k < units.size(); ++k) {
    const Unit& unit = units[k];
    b.u16(at + 2, static_cast<uint16_t>(units.size()));
    b.u16(at + 4, unit.length_k);
    b.u16(at + 6, unit.offset_k);
    if (k == 0)
      b.u16(at + 26, used);
    if (unit.length_k == 0) {
      b.resize(at + 64);
      at += 64;
      continue;
    }
    std::vector<unsigned char> data = Data_Set(unit);
    b.bytes(at + 64, data.data(), data.size());
    at += unit.length_k * 1024u;
    b.resize(at);
  }
  for (size_t k = 0, kept = 0; k < units.size(); ++k) {
    if (units[k].length_k == 0)
      continue;
    for (size_t i = 0; i < Side * Side; ++i) {
      size_t where = units[k].offset_k * 1024u + i * (units[k].bits / 8u);
      if (units[k].bits == 32)
        b.f32(where, Real_Pixel(kept, i));
      else
        b.u16(where, Pixel(kept, i));
    }
    ++kept;
  }
  return b.vector();
}

std::string Header_Name(int k)
{
  char name[MAX_PATH];
  EXPECT_TRUE(Toshiba_NM_Header_Name(name, sizeof name, k));
  return name;
}

class ToshibaNmTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", scratch_.path().c_str());
    Msg_Level_Warning = MSG_WARNING;
  }
  Temp_Dir scratch_;
  Temp_Dir dir_;
};

std::vector<std::string> Inputs(const Reader_Outcome& read)
{
  std::vector<std::string> inputs;
  for (Brin_Image** entry = read.list.get(); entry != nullptr && *entry != nullptr; ++entry)
    inputs.push_back((*entry)->input);
  return inputs;
}

TEST_F(ToshibaNmTest, DetectedAndPixelsReadFromTheContainer)
{
  std::vector<unsigned char> bytes = Container({{1, 4}, {1, 5}}, 2);
  const std::string path = dir_.write_file("nm.img", bytes.data(), bytes.size());
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, path.c_str()), FORMAT_TOSHIBA_NEMA_NM);
  Browser_Read read(path);
  ASSERT_EQ(read.format, FORMAT_TOSHIBA_NEMA_NM);
  ASSERT_NE(read.list, nullptr);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("unit " + std::to_string(k));
    Brin_Image* ima = read.list[k];
    ASSERT_NE(ima, nullptr);
    Expect_Fields(ima, {
        FIELD_IS(x, Side), FIELD_IS(y, Side), FIELD_IS(file_offset, (4 + k) * 1024u),
        FIELD_IS(file_data, path.c_str()),
    });
    EXPECT_EQ(std::string(ima->input), Header_Name(static_cast<int>(k)));
    EXPECT_EQ(ima->header_offset, 64u);
    ASSERT_GT(Brin_Image_Get_Image(nullptr, ima), 0);
    ASSERT_EQ(ima->data_size, Side * Side * 2u);
    const uint16_t* pixels = static_cast<const uint16_t*>(ima->data);
    for (size_t i = 0; i < Side * Side; ++i)
      ASSERT_EQ(pixels[i], Pixel(k, i)) << "pixel " << i;
  }
  EXPECT_EQ(read.list[2], nullptr);
}

TEST_F(ToshibaNmTest, FloatPixelsBecomeIeeeFloat)
{
  std::vector<unsigned char> bytes = Container({{1, 2, 32}}, 1);
  const std::string path = dir_.write_file("float.img", bytes.data(), bytes.size());
  Capture_Start();
  Msg_Level_Warning = MSG_WARNING;
  Browser_Read read(path);
  ASSERT_NE(read.first(), nullptr);
  bool said = false;
  for (const Captured_Message& m : Captured_Messages())
    said = said || m.text.find("Header_PostProc: Toshiba 32 bit IEEE float images") !=
                       std::string::npos;
  EXPECT_TRUE(said);
  Brin_Image* ima = read.first();
  EXPECT_EQ(ima->g2.pix_type, 25);
  EXPECT_EQ(ima->g2.pix_high_bit, 31);
  ASSERT_GT(Brin_Image_Get_Image(nullptr, ima), 0);
  ASSERT_EQ(ima->data_size, Side * Side * 4u);
  // Float samples keep their stored (big-endian) order in the buffer: every reader of the
  // pixels takes them through the byte order of pix_swap, and the accessor maps them onto the
  // integer scale of the float range.
  EXPECT_EQ(ima->g2.pix_swap, 1);
  EXPECT_EQ(ima->g2.float_min, 0.0f);
  EXPECT_EQ(ima->g2.float_max, Real_Pixel(0, Side * Side - 1));
  const unsigned char* samples = static_cast<const unsigned char*>(ima->data);
  for (uint16_t i = 0; i < Side * Side; ++i) {
    const float value = Util_Get_Float(ima->g2.pix_swap, samples + 4 * i);
    ASSERT_EQ(value, Real_Pixel(0, i)) << "pixel " << i;
    EXPECT_EQ(Brin_Image_Get_Pixel(nullptr, ima, i % Side, i / Side, 0, 0),
              static_cast<int32_t>((value - ima->g2.float_offset) * ima->g2.float_scale))
        << "pixel " << i;
  }
}

struct Layout_Case {
  const char* label;
  std::vector<Unit> units;
  uint16_t used;
  std::vector<uint32_t> offsets_k;  // of the records, in order
  std::vector<int> files;           // the header file of each record
  int titles;                       // "header: k" title lines
};

TEST_F(ToshibaNmTest, UnitsKeptAndTheirOffsets)
{
  const Layout_Case cases[] = {
      {"used count 0", {{1, 3}, {1, 4}}, 0, {3}, {0}, 0},
      {"used count 1", {{1, 3}, {1, 4}}, 1, {3}, {0}, 0},
      {"zero-length second unit", {{1, 6}, {0, 99}, {2, 8}}, 3, {6, 8}, {0, 1}, 1},
      {"three units", {{1, 6}, {1, 7}, {1, 8}}, 3, {6, 7, 8}, {0, 1, 2}, 2},
      // A data set that makes two records: both take its unit's offset.
      {"second data set of two records", {{1, 6}, {1, 7, 16, false, true}}, 2, {6, 7, 7},
       {0, 1, 1}, 1},
  };
  Header_Dump_Level = MSG_WARNING;
  for (const Layout_Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int k = 0; k < 3; ++k)
      unlink(Header_Name(k).c_str());
    std::vector<unsigned char> bytes = Container(c.units, c.used);
    Reader_Outcome read = Read_As_File(dir_, bytes, FORMAT_TOSHIBA_NEMA_NM, "nm.img");
    ASSERT_TRUE(read.accepted);
    ASSERT_EQ(read.records.size(), c.offsets_k.size());
    for (size_t r = 0; r < c.offsets_k.size(); ++r) {
      const Brin_Image* ima = read.list.get()[r];
      EXPECT_EQ(ima->file_offset, c.offsets_k[r] * 1024u);
      EXPECT_EQ(std::string(ima->file_data), dir_.file("nm.img"));
      EXPECT_EQ(std::string(ima->input), Header_Name(c.files[r]));
    }
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(Test_File_Present(Header_Name(k)), k <= c.files.back());
    EXPECT_EQ(Outcome_Count(read, "************** header: "), c.titles);
  }
  // The third unit's data set went into file 01: it is two KiB long.
  EXPECT_EQ(Read_Test_Bytes(Header_Name(1)).size(), 1024u);
  Header_Dump_Level = 0;
}

TEST_F(ToshibaNmTest, SmallerContainerLeavesLaterFilesAndFilesArePrivate)
{
  Reader_Outcome first =
      Read_As_File(dir_, Container({{1, 6}, {1, 7}, {1, 8}}, 3), FORMAT_TOSHIBA_NEMA_NM);
  ASSERT_TRUE(first.accepted);
  std::vector<unsigned char> third = Read_Test_Bytes(Header_Name(2));
  Reader_Outcome second = Read_As_File(dir_, Container({{1, 6}}, 1), FORMAT_TOSHIBA_NEMA_NM);
  ASSERT_TRUE(second.accepted);
  EXPECT_EQ(Read_Test_Bytes(Header_Name(2)), third);
  for (int k = 0; k < 3; ++k) {
    struct stat info = {};
    ASSERT_EQ(stat(Header_Name(k).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST_F(ToshibaNmTest, PlantedLinkIsReplacedNotWrittenThrough)
{
  const std::string target = dir_.write_file("victim.txt", "keep");
  ASSERT_EQ(symlink(target.c_str(), Header_Name(0).c_str()), 0);
  Reader_Outcome read = Read_As_File(dir_, Container({{1, 3}}, 1), FORMAT_TOSHIBA_NEMA_NM);
  EXPECT_TRUE(read.accepted);
  EXPECT_EQ(Read_Test_File(target), "keep");
}

struct Refusal_Case {
  const char* label;
  std::vector<unsigned char> bytes;
  const char* said;
};

std::vector<unsigned char> With_U16(std::vector<unsigned char> bytes, size_t at, uint16_t value)
{
  bytes[at] = static_cast<unsigned char>(value >> 8);
  bytes[at + 1] = static_cast<unsigned char>(value);
  return bytes;
}

TEST_F(ToshibaNmTest, BadContainersAreRefused)
{
  std::vector<unsigned char> two = Container({{1, 4}, {1, 5}}, 2);
  std::vector<unsigned char> huge = Container({{1, 9}}, 1);
  huge.resize(10 * 1024);
  const Refusal_Case cases[] = {
      {"used count 200", With_U16(two, 26, 200), "uses more units than it can hold"},
      {"first unit of length 0", With_U16(two, 4, 0), "has no first header"},
      {"unit of 60,000 KiB in 10 KB", With_U16(huge, 4, 60000), "End of File while reading"},
      {"second unit beyond the end", With_U16(two, 1024 + 4, 40), "End of File while reading"},
      {"only unit holds its pixels", Container({{1, 3, 16, true}}, 1), "no header left"},
  };
  for (const Refusal_Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reader_Outcome read = Read_As_File(dir_, c.bytes, FORMAT_TOSHIBA_NEMA_NM);
    EXPECT_FALSE(read.accepted);
    EXPECT_TRUE(Outcome_Said(read, c.said));
  }
}

TEST_F(ToshibaNmTest, UnitHoldingItsPixelsIsLeftOut)
{
  Reader_Outcome read = Read_As_File(
      dir_, Container({{1, 4}, {1, 5, 16, true}, {1, 6}}, 3), FORMAT_TOSHIBA_NEMA_NM);
  ASSERT_TRUE(read.accepted);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.list.get()[1]->file_offset, 6 * 1024u);
  EXPECT_TRUE(Outcome_Said(read, "holds its own pixel data: left out"));
  EXPECT_EQ(Inputs(read)[1], Header_Name(2));
}

TEST_F(ToshibaNmTest, MemoryBlockIsRefused)
{
  Reader_Outcome read = Read_As_Memory(Container({{1, 4}}, 1), FORMAT_TOSHIBA_NEMA_NM);
  EXPECT_FALSE(read.accepted);
  EXPECT_TRUE(Outcome_Said(read, "read from a file only"));
  EXPECT_FALSE(Test_File_Present(Header_Name(0)));
}

TEST_F(ToshibaNmTest, CutContainersEndCleanly)
{
  // Cuts inside the units are refused (as files, and as the memory blocks that are refused
  // anyway); cuts inside the pixels keep the headers, and the pixel read fails cleanly.
  std::vector<unsigned char> bytes = Container({{1, 4}, {1, 5}}, 2);
  EXPECT_TRUE(Truncation_Sweep(bytes, FORMAT_TOSHIBA_NEMA_NM, Truncation_Lengths(2048)).empty());
  for (size_t n : {size_t{2048}, size_t{4 * 1024 + 100}, bytes.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    Reader_Outcome read = Read_As_File(dir_, cut, FORMAT_TOSHIBA_NEMA_NM, "cut.img", true);
    ASSERT_TRUE(read.accepted);
    EXPECT_NE(read.records.back().find("pixels:0"), std::string::npos);
  }
}

TEST_F(ToshibaNmTest, SeedIsTheFileBuiltHere)
{
  Expect_Kept_Seed("seed_toshiba_nm.img", Container({{1, 4}, {1, 5}}, 2));
}

}  // namespace
