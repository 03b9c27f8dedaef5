// The generic read against a peer: a data set whose pixels are packed at 12 bits allocated, as
// DICOM packs them, decoded by dcmtk's dcm2pnm and by the generic read (which finds the packing
// by sampling).
#include <cstdio>
#include <memory>
#include <sstream>

#include "byte_builder.h"
#include "command_output.h"
#include "conv_image_read.h"
#include "temp_dir.h"
#include "test_image_read_support.h"

using namespace pixel_test;

namespace {

using Record = std::unique_ptr<Brin_Image, Record_Deleter>;
using Peer_Test = Pipeline_Test;

bool Have(const char* tool)
{
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// One implicit little-endian element.
void Element(Byte_Builder& b, uint16_t group, uint16_t element, const void* value, uint32_t length)
{
  b.u16(Byte_Builder::END, group).u16(Byte_Builder::END, element).u32(Byte_Builder::END, length);
  b.bytes(Byte_Builder::END, value, length);
}
void Element_US(Byte_Builder& b, uint16_t group, uint16_t element, uint16_t value)
{
  Element(b, group, element, &value, 2);
}

TEST_F(Peer_Test, TwelveBitsAllocatedAsDcmtkDecodesThem)
{
  if (!Have("dcm2pnm"))
    GTEST_SKIP() << "dcm2pnm (dcmtk) is not installed";
  const uint16_t columns = 16, rows = 12;
  std::vector<uint16_t> values(columns * rows);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<uint16_t>(1500 + 9 * (i % columns) + 4 * (i / columns) + (i % 3));
  // DICOM packs two 12-bit values p, q as p's low byte, q's low nibble with p's high nibble,
  // and q's high byte.
  std::vector<unsigned char> packed;
  for (size_t i = 0; i < values.size(); i += 2) {
    uint16_t p = values[i], q = values[i + 1];
    packed.push_back(static_cast<unsigned char>(p & 0xFF));
    packed.push_back(static_cast<unsigned char>((q & 0xF) << 4 | p >> 8));
    packed.push_back(static_cast<unsigned char>(q >> 4));
  }
  Byte_Builder b(Little_Endian);
  Element_US(b, 0x0028, 0x0002, 1);
  Element(b, 0x0028, 0x0004, "MONOCHROME2 ", 12);
  Element_US(b, 0x0028, 0x0010, rows);
  Element_US(b, 0x0028, 0x0011, columns);
  Element_US(b, 0x0028, 0x0100, 12);
  Element_US(b, 0x0028, 0x0101, 12);
  Element_US(b, 0x0028, 0x0102, 11);
  Element_US(b, 0x0028, 0x0103, 0);
  Element(b, 0x7FE0, 0x0010, packed.data(), static_cast<uint32_t>(packed.size()));
  Temp_Dir dir;
  std::string path = b.write_file(dir.file("packed12.dcm"));

  // dcm2pnm widens 12 bits to 16: the top 12 bits of its output are the stored value.
  std::istringstream pgm(Command_Output("dcm2pnm -f -q +opw '" + path + "' 2>&1"));
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  pgm >> magic >> width >> height >> maxval;
  ASSERT_EQ(magic, "P2");
  ASSERT_EQ(width, columns);
  ASSERT_EQ(height, rows);
  std::vector<uint16_t> peer(values.size());
  for (uint16_t& v : peer) {
    unsigned sample = 0;
    pgm >> sample;
    v = static_cast<uint16_t>(sample >> 4);
  }
  ASSERT_EQ(peer, values);  // the fixture is what the peer reads

  Record ima(New_Record({PIX_U16, 12, 12, 11, columns, rows}));
  ima->input_type = INPUT_FILE;
  ima->input = strdup(path.c_str());
  ima->file_data = strdup(path.c_str());
  ima->file_size = static_cast<uint32_t>(b.size());
  ima->file_offset = static_cast<uint32_t>(b.size() - packed.size());
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 1);
  EXPECT_EQ(Pixels_Of<uint16_t>(ima.get()), peer);
}

}  // namespace
