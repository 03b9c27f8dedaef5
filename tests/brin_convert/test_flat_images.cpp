// Valid flat and sparse images (blank, constant, one bright pixel, a small disc on black, a
// checkerboard) as the peers write them at test time: JPEG 2000 of opj_compress with its defaults
// and with fewer levels, code blocks of 4 x 4, small precincts, tiles, layers and SOP markers, and
// of gdcmconv, lossless and lossy, in DICOM and as .j2k/.jp2 files, of 1 and 3 samples and 8, 12
// and 16 bits, up to the size every such code stream decodes at whatever its input; RLE, lossless
// JPEG and DCT JPEG beside them. Each is read the way the browser reads it (detection, header
// dispatcher, image dispatcher) and compared sample by sample with the peer's own decode. Such
// images compress far better than any bound by the samples allows: a blank 8192 x 8192 16-bit
// code stream takes 357 bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "conv_image_read.h"
#include "peer_pgm.h"
#include "reader_runner.h"
#include "test_lossless_support.h"

namespace {

using lossless_test::Bytes;
using lossless_test::Dicom_Image;
using lossless_test::Samples;

enum Picture { BLANK, CONSTANT, ONE_PIXEL, DISC, CHECKERBOARD };

// How the peer writes the file and decodes it again.
enum Writer {
  OPJ,          // opj_compress (its options in the row), opj_decompress
  GDCM_J2K,     // gdcmconv --j2k, gdcmconv --raw
  GDCM_LOSSY,   // gdcmconv --j2k --lossy, gdcmconv --raw
  GDCM_RLE,     // gdcmconv --rle, gdcmconv --raw
  DCMCJPEG,     // dcmcjpeg +el (lossless), dcmdjpeg
  CJPEG,        // cjpeg, djpeg
};

struct Flat_Case {
  const char* name;
  Picture picture;
  int side;  // width and height
  int components;
  int bits;
  Writer writer;
  const char* options = "";       // opj_compress's
  const char* extension = ".dcm";  // of the file the peer writes
  int frames = 1;
  int tolerance = 0;  // DCT decoders differ a little
};

std::ostream& operator<<(std::ostream& out, const Flat_Case& c) { return out << c.name; }

std::string Flat_Case_Name(const ::testing::TestParamInfo<Flat_Case>& info) { return info.param.name; }

// The picture's samples, interleaved: the bright value is the largest of the bits.
Samples Picture_Samples(const Flat_Case& c)
{
  const uint32_t top = (1u << c.bits) - 1;
  const size_t side = static_cast<size_t>(c.side);
  Samples samples(side * side * c.components * c.frames, 0);
  const double centre = c.side / 2.0, radius = c.side / 64.0;
  for (size_t y = 0; y < side; ++y)
    for (size_t x = 0; x < side; ++x) {
      uint32_t v = 0;
      switch (c.picture) {
        case BLANK: break;
        case CONSTANT: v = top / 3; break;
        case ONE_PIXEL: v = x == side / 3 && y == side / 5 ? top : 0; break;
        case DISC: {
          const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
          v = dx * dx + dy * dy <= radius * radius ? top : 0;
          break;
        }
        case CHECKERBOARD: v = (x / 64 + y / 64) % 2 != 0 ? top : 0; break;
      }
      for (int f = 0; f < c.frames; ++f)
        for (int k = 0; k < c.components; ++k)
          samples[((f * side + y) * side + x) * c.components + k] = static_cast<uint16_t>(v);
    }
  return samples;
}

// The samples one component plane after another, as opj_compress reads raw input.
Bytes Planar_Bytes(const Samples& samples, int components, int bits)
{
  Samples planar(samples.size());
  const size_t pixels = samples.size() / components;
  for (size_t i = 0; i < pixels; ++i)
    for (int k = 0; k < components; ++k)
      planar[k * pixels + i] = samples[i * components + k];
  return lossless_test::To_Bytes(planar, bits);
}

// The samples of a PGM or PPM a peer decoded to, interleaved.
std::vector<uint32_t> Pnm_Samples(const std::string& path)
{
  const Peer_Pgm pnm = Read_Peer_Pgm(path);
  const size_t width = pnm.maximum > 255 ? 2 : 1;
  std::vector<uint32_t> samples(pnm.samples.size() / width);
  for (size_t i = 0; i < samples.size(); ++i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pnm.samples.data()) + i * width;
    samples[i] = width == 2 ? p[0] << 8 | p[1] : p[0];
  }
  return samples;
}

// The native pixel data of a DICOM file a peer decoded to, little endian.
std::vector<uint32_t> Dicom_Samples(const std::string& path, int bits)
{
  const Bytes pixels = lossless_test::Dicom_Native_Pixels(Read_Test_Bytes(path));
  const size_t width = bits > 8 ? 2 : 1;
  std::vector<uint32_t> samples(pixels.size() / width);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = width == 2 ? pixels[2 * i] | pixels[2 * i + 1] << 8 : pixels[i];
  return samples;
}

// The peer writes the picture into dir, and decodes what it wrote: the file's path, and the
// peer's samples (empty when a peer failed).
std::string Write_With_Peer(const Flat_Case& c, Temp_Dir& dir, std::vector<uint32_t>* peer)
{
  const Samples samples = Picture_Samples(c);
  const std::string out = dir.file(std::string("flat") + c.extension);
  if (c.writer == OPJ) {
    Write_Test_File(dir.file("in.rawl"), Planar_Bytes(samples, c.components, c.bits));
    const std::string format = std::to_string(c.side) + "," + std::to_string(c.side) + "," +
                               std::to_string(c.components) + "," + std::to_string(c.bits) + ",u";
    const std::string decoded = dir.file(c.components == 1 ? "peer.pgm" : "peer.ppm");
    if (Command_Succeeds("opj_compress -i " + dir.file("in.rawl") + " -o " + out + " -F " + format + " " +
                         c.options) &&
        Command_Succeeds("opj_decompress -i " + out + " -o " + decoded))
      *peer = Pnm_Samples(decoded);
    return out;
  }
  if (c.writer == CJPEG) {
    lossless_test::Write_PNM(dir.file("in.pnm"), samples, c.side, c.side, c.components);
    if (Command_Succeeds("cjpeg -outfile " + out + " " + dir.file("in.pnm")) &&
        Command_Succeeds("djpeg -pnm -outfile " + dir.file("peer.pnm") + " " + out))
      *peer = Pnm_Samples(dir.file("peer.pnm"));
    return out;
  }
  Dicom_Image image;
  image.width = image.height = c.side;
  image.bits_allocated = c.bits > 8 ? 16 : 8;
  image.bits_stored = c.bits;
  image.samples_per_pixel = c.components;
  image.frames = c.frames;
  // As real files carry texts; without them the smallest files would be under the 1,024 bytes
  // below which no file is listed.
  image.description = std::string(60, 'd');
  image.pixels = lossless_test::To_Bytes(samples, c.bits);
  Write_Test_File(dir.file("in.dcm"), lossless_test::Dicom_File(image));
  const char* encode = c.writer == GDCM_J2K     ? "gdcmconv --j2k "
                       : c.writer == GDCM_LOSSY ? "gdcmconv --j2k --lossy "
                       : c.writer == GDCM_RLE   ? "gdcmconv --rle "
                                                : "dcmcjpeg +el ";
  const char* decode = c.writer == DCMCJPEG ? "dcmdjpeg " : "gdcmconv --raw ";
  if (Command_Succeeds(encode + dir.file("in.dcm") + " " + out) &&
      Command_Succeeds(decode + out + " " + dir.file("peer.dcm")))
    *peer = Dicom_Samples(dir.file("peer.dcm"), c.bits);
  return out;
}

class FlatImages : public ::testing::TestWithParam<Flat_Case> {
 protected:
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Error = MSG_WARNING;
  }
};

TEST_P(FlatImages, ReadEqualToThePeersDecode)
{
  const Flat_Case& c = GetParam();
  Temp_Dir dir;
  std::vector<uint32_t> peer;
  const std::string path = Write_With_Peer(c, dir, &peer);
  ASSERT_FALSE(peer.empty()) << "the peer wrote and decoded " << path;
  SCOPED_TRACE(std::to_string(Read_Test_File(path).size()) + " bytes");

  Browser_Read file(path);
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr) << "format " << file.format;
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1) << Captured_Log();
  const size_t planes = ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1;
  const size_t samples = size_t(ima->x) * ima->y * ima->z * ima->t * planes;
  ASSERT_EQ(samples, peer.size());
  const size_t width = ima->g2.pix_store / 8;
  ASSERT_GE(ima->data_size, samples * width);
  // Colour samples of more than 8 bits are shown by their 8 most significant ones.
  const int drop = width == 1 && c.bits > 8 ? c.bits - 8 : 0;
  const unsigned char* data = static_cast<const unsigned char*>(ima->data);
  size_t wrong = 0, first = samples;
  for (size_t i = 0; i < samples; ++i) {
    const int64_t got = width == 2 ? data[2 * i] | data[2 * i + 1] << 8 : data[i];
    const int64_t d = got - static_cast<int64_t>(peer[i] >> drop);
    if (d > c.tolerance || d < -c.tolerance) {
      wrong += 1;
      first = first < i ? first : i;
    }
  }
  EXPECT_EQ(wrong, 0u) << "first at sample " << first;
}

// The largest cases (8192 x 8192 grey and 4096 x 4096 colour of 16 bits) are few.
INSTANTIATE_TEST_SUITE_P(
    JPEG2000, FlatImages,
    ::testing::Values(
        Flat_Case{"opj_disc_8192_u16", DISC, 8192, 1, 16, OPJ, "", ".j2k"},
        Flat_Case{"opj_disc_4096_rgb16", DISC, 4096, 3, 16, OPJ, "", ".jp2"},
        Flat_Case{"opj_disc_4096_u8", DISC, 4096, 1, 8, OPJ, "", ".j2k"},
        Flat_Case{"opj_pixel_2048_u12_two_levels", ONE_PIXEL, 2048, 1, 12, OPJ, "-n 2", ".jp2"},
        Flat_Case{"opj_blank_2048_u12_blocks_4x4", BLANK, 2048, 1, 12, OPJ, "-b 4,4", ".j2k"},
        Flat_Case{"opj_disc_1024_rgb8_blocks_4x4", DISC, 1024, 3, 8, OPJ, "-b 4,4", ".jp2"},
        Flat_Case{"opj_pixel_2048_u16_precincts_16", ONE_PIXEL, 2048, 1, 16, OPJ,
                  "-c [16,16],[16,16],[16,16],[16,16],[16,16],[16,16]", ".j2k"},
        Flat_Case{"opj_disc_1024_u8_precincts_64_blocks_4x4", DISC, 1024, 1, 8, OPJ,
                  "-b 4,4 -c [64,64],[64,64],[64,64],[64,64],[64,64],[64,64]", ".jp2"},
        Flat_Case{"opj_checkerboard_2048_u16_tiles", CHECKERBOARD, 2048, 1, 16, OPJ, "-t 512,512", ".j2k"},
        Flat_Case{"opj_disc_2048_u16_layers_precincts_sop", DISC, 2048, 1, 16, OPJ,
                  "-r 40,20,10 -SOP -EPH -c [128,128],[128,128],[128,128],[128,128],[128,128],[128,128]",
                  ".j2k"},
        Flat_Case{"gdcm_pixel_4096_rgb8", ONE_PIXEL, 4096, 3, 8, GDCM_J2K},
        Flat_Case{"gdcm_pixel_2048_u12", ONE_PIXEL, 2048, 1, 12, GDCM_J2K},
        Flat_Case{"gdcm_disc_2048_u16", DISC, 2048, 1, 16, GDCM_J2K},
        Flat_Case{"gdcm_checkerboard_1024_u8", CHECKERBOARD, 1024, 1, 8, GDCM_J2K},
        Flat_Case{"gdcm_constant_2048_u12", CONSTANT, 2048, 1, 12, GDCM_J2K},
        Flat_Case{"gdcm_lossy_blank_512_rgb8", BLANK, 512, 3, 8, GDCM_LOSSY},
        Flat_Case{"gdcm_lossy_disc_2048_u16", DISC, 2048, 1, 16, GDCM_LOSSY},
        // Frames of one file: each code stream decodes its own.
        Flat_Case{"gdcm_blank_1024_u16_four_frames", BLANK, 1024, 1, 16, GDCM_J2K, "", ".dcm", 4}),
    Flat_Case_Name);

INSTANTIATE_TEST_SUITE_P(
    OtherCodings, FlatImages,
    ::testing::Values(Flat_Case{"rle_disc_2048_u16", DISC, 2048, 1, 16, GDCM_RLE},
                      Flat_Case{"rle_constant_2048_rgb8", CONSTANT, 2048, 3, 8, GDCM_RLE},
                      Flat_Case{"jpeg_lossless_blank_2048_u16", BLANK, 2048, 1, 16, DCMCJPEG},
                      Flat_Case{"jpeg_lossless_pixel_2048_u12", ONE_PIXEL, 2048, 1, 12, DCMCJPEG},
                      Flat_Case{"jpeg_disc_2048_u8", DISC, 2048, 1, 8, CJPEG, "", ".jpg", 1, 4},
                      Flat_Case{"jpeg_checkerboard_1024_rgb8", CHECKERBOARD, 1024, 3, 8, CJPEG, "", ".jpg", 1,
                                4}),
    Flat_Case_Name);

}  // namespace
