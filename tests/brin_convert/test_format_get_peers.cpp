// Format detection of real files made by the distribution's imaging tools: DICOM with and
// without its preamble, ACR-NEMA and SPI data sets, TIFF in both byte orders and with the side
// files of the ultrasound variant, JPEG, JPEG-2000 and GNU tar, and a TIFF whose directory
// chain was bent back on itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "command_runner.h"
#include "conv_format_get.h"
#include "conv_input.h"
#include "temp_dir.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Noise that no coder can shrink below a kilobyte.
std::string Noise(size_t n)
{
  std::string bytes(n, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

class FormatGetPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    if (!Tools_Present("cjpeg img2dcm dcmdjpeg dcmconv dcmodify raw2tiff tiffcp opj_compress tar"))
      return;
    dir_ = new Temp_Dir;
    dir_->write_file("m.pgm", "P5\n64 64\n255\n" + Noise(64 * 64));
    dir_->write_file("s.raw", Noise(32 * 32));
    const std::string script =
        "cd " + Shell_Quote(dir_->path()) +
        " && cjpeg m.pgm > n.jpg"
        " && img2dcm n.jpg preamble.dcm"
        " && dcmdjpeg preamble.dcm plain.dcm && dcmconv -F +ti plain.dcm dataset.dcm"
        " && cp dataset.dcm acr.dcm && dcmodify -nb -i '(0008,0010)=ACR-NEMA 2.0' acr.dcm"
        " && dcmconv -F +ti acr.dcm acr_nema.dcm"
        " && dcmodify -nb -i '(0008,0070)=SIEMENS' acr.dcm && dcmconv -F +ti acr.dcm spi.dcm"
        " && raw2tiff -w 32 -l 32 s.raw little.tif && tiffcp -B little.tif big.tif"
        " && mkdir -p study/series && cp little.tif study/series/scan.tif"
        " && echo cal > study/series/scan.cal && echo study > study/study.dat"
        " && opj_compress -i m.pgm -o stream.j2k && opj_compress -i m.pgm -o boxed.jp2"
        " && tar --format=gnu -cf archive.tar m.pgm";
    made_ = Command_Succeeds(script);
  }
  static void TearDownTestSuite()
  {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override
  {
    if (dir_ == nullptr)
      GTEST_SKIP() << "imaging tools missing";
    ASSERT_TRUE(made_) << "a peer tool failed in " << dir_->path();
  }

  static Temp_Dir* dir_;
  static bool made_;
};
Temp_Dir* FormatGetPeers::dir_ = nullptr;
bool FormatGetPeers::made_ = false;

TEST_F(FormatGetPeers, PeerFilesAsFilesAndAsMemoryBlocks)
{
  struct Case {
    const char* file;
    uint16_t file_format;
    uint16_t memory_format;
  } cases[] = {
      {"preamble.dcm", 25, 25},
      {"dataset.dcm", 23, 23},
      {"acr_nema.dcm", 22, 22},
      {"spi.dcm", 58, 58},
      {"little.tif", 120, 120},
      {"big.tif", 120, 120},
      {"study/series/scan.tif", 113, 120},  // a block has no side files
      {"n.jpg", 123, 123},
      {"stream.j2k", 125, 125},
      {"boxed.jp2", 124, 124},
      {"archive.tar", 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir_->file(c.file);
    std::vector<unsigned char> bytes = Read_Test_Bytes(path);
    ASSERT_GE(bytes.size(), 1024u);  // every test of the list applies
    EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, path.c_str()), c.file_format);
    EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(bytes.size()), bytes.data()),
              c.memory_format);
  }
}

// The peer's directory lies within the first 2,560 bytes; its link is made to point back at
// the directory itself, and then at a second copy that points back at the first.
TEST_F(FormatGetPeers, CyclicDirectoryChainEnds)
{
  std::vector<unsigned char> bytes = Read_Test_Bytes(dir_->file("little.tif"));
  ASSERT_GE(bytes.size(), 1024u);
  uint32_t ifd = static_cast<uint32_t>(Util_Get_Long(0, &bytes[4]));
  ASSERT_LT(ifd + 2u, bytes.size());
  uint16_t count = static_cast<uint16_t>(Util_Get_Short(0, &bytes[ifd]));
  size_t link = ifd + 2 + 12 * size_t{count};
  ASSERT_LE(link + 4, bytes.size());
  ASSERT_LE(link + 4, 2560u);

  Byte_Builder self;
  self.bytes(0, bytes.data(), bytes.size()).u32(link, ifd, Little_Endian);
  std::string path = self.write_file(dir_->file("cyclic.tif"));
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, path.c_str()), 120);

  // Two directories in a ring: a copy of the directory after the file's end.
  Byte_Builder ring;
  uint32_t copy = static_cast<uint32_t>(bytes.size() + (bytes.size() & 1));
  ring.bytes(0, bytes.data(), bytes.size()).bytes(copy, &bytes[ifd], link + 4 - ifd);
  ring.u32(link, copy, Little_Endian).u32(copy + (link - ifd), ifd, Little_Endian);
  ASSERT_LE(ring.size(), 2560u);
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(ring.size()), ring.data()), 120);
}

}  // namespace
