// The generic read against a peer: a data set whose pixels are packed at 12 bits allocated, as
// DICOM packs them, decoded by dcmtk's dcm2pnm and by the generic read (which finds the packing
// by sampling).
#include <cstdio>
#include <memory>
#include <sstream>

#include "byte_builder.h"
#include "command_runner.h"
#include "conv_image_read.h"
#include "dicom_writer.h"
#include "temp_dir.h"
#include "test_image_read_support.h"

using namespace pixel_test;

namespace {

using Peer_Test = Pipeline_Test;

TEST_F(Peer_Test, TwelveBitsAllocatedAsDcmtkDecodesThem)
{
  if (!Tools_Present("dcm2pnm"))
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
  Dicom_Writer w(Implicit_VR);
  w.u16(0x0028, 0x0002, 1).element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
  w.u16(0x0028, 0x0010, rows).u16(0x0028, 0x0011, columns);
  w.u16(0x0028, 0x0100, 12).u16(0x0028, 0x0101, 12).u16(0x0028, 0x0102, 11).u16(0x0028, 0x0103, 0);
  w.element(0x7FE0, 0x0010, "OB", packed);
  Temp_Dir dir;
  std::string path = w.builder().write_file(dir.file("packed12.dcm"));

  // dcm2pnm widens 12 bits to 16: the top 12 bits of its output are the stored value.
  std::istringstream pgm(Command_Output("dcm2pnm -f -q +opw " + Shell_Quote(path) + " 2>&1"));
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
  ima->file_size = static_cast<uint32_t>(w.size());
  ima->file_offset = static_cast<uint32_t>(w.size() - packed.size());
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 1);
  EXPECT_EQ(Pixels_Of<uint16_t>(ima.get()), peer);
}

}  // namespace
