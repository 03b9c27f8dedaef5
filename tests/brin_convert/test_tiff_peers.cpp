// Plain TIFF files that ImageMagick and tiffcp write, read as the browser reads them (detection,
// header, pixels) and compared sample by sample with what ImageMagick decodes of their first
// page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "command_runner.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "conv_pixel.h"
#include "largest_allocation.h"
#include "peer_pgm.h"
#include "temp_dir.h"

namespace {

struct Peer_Case {
  const char* name;
  const char* source;   // "grey", "grey16" or "colour": the ImageMagick image it starts from
  const char* make;     // the command that writes OUT from IN ("" copies IN)
  const char* decode;   // ImageMagick's raw output: gray, rgb or rgba
  int depth;            // bits per sample of the comparison
  int tolerance;        // largest difference allowed
  // ImageMagick 6.9 does not turn 12-bit min-is-white samples over (it does for 8 and 16 bits):
  // for such a file the peer is its decode of IN, the min-is-black source, negated.
  bool peer_negates_in;
};

// 97 x 61 pixels: odd sizes, so that no row or tile happens to fit, and some noise, so that no
// coded file comes out smaller than the detection's floor of 1,024 bytes. The grey values span
// less than 60,000: the pixel pipeline tests a wider 16-bit range for swapped bytes.
std::string Source_Arguments(const std::string& source)
{
  const std::string noise = " -seed 5 -attenuate 0.3 +noise Uniform";
  if (source == "grey")
    return "-size 97x61 gradient:gray8-gray92" + noise + " -colorspace Gray -depth 8";
  if (source == "grey16")
    return "-size 97x61 gradient:gray8-gray92" + noise + " -colorspace Gray -depth 16";
  if (source == "grey12")
    return "-size 97x61 gradient:gray8-gray92" + noise + " -colorspace Gray -depth 12";
  if (source == "colour16")
    return "-size 97x61 gradient:orange-navy" + noise + " -type TrueColor -depth 16";
  return "-size 97x61 gradient:orange-navy" + noise + " -type TrueColor -depth 8";
}

const Peer_Case Cases[] = {
    {"grey8", "grey", "", "gray", 8, 0, false},
    {"lzw_predictor", "grey", "tiffcp -c lzw:2 IN OUT", "gray", 8, 0, false},
    {"packbits", "grey", "tiffcp -c packbits IN OUT", "gray", 8, 0, false},
    {"deflate_rgb", "colour", "tiffcp -c zip IN OUT", "rgb", 8, 0, false},
    {"planar_separate", "colour", "tiffcp -p separate IN OUT", "rgb", 8, 0, false},
    {"big_endian_grey", "grey", "tiffcp -B IN OUT", "gray", 8, 0, false},
    {"big_endian_rgb", "colour", "tiffcp -B -c lzw:2 IN OUT", "rgb", 8, 0, false},
    {"tiled", "grey", "tiffcp -t -w 16 -l 16 IN OUT", "gray", 8, 0, false},
    {"min_is_white", "grey", "cp IN OUT && tiffset -s 262 0 OUT", "gray", 8, 0, false},
    // The library takes the high byte of 16-bit colour-map entries, ImageMagick rounds.
    {"palette", "colour", "MAGICK IN -colors 6 -type Palette OUT", "rgb", 8, 1, false},
    {"rgb", "colour", "", "rgb", 8, 0, false},
    {"rgba", "colour", "MAGICK IN -alpha set -channel A -evaluate set 100% +channel OUT", "rgba", 8, 0, false},
    {"cmyk", "colour", "MAGICK IN -colorspace CMYK OUT", "rgba", 8, 1, false},
    // Five samples: CMYK and alpha.
    {"cmyk_alpha", "colour", "MAGICK IN -alpha set -channel A -evaluate set 100% +channel -colorspace CMYK OUT",
     "rgba", 8, 1, false},
    {"grey16", "grey16", "", "gray", 16, 0, false},
    {"grey16_big_endian_lzw", "grey16", "tiffcp -B -c lzw:2 IN OUT", "gray", 16, 0, false},
    {"grey16_tiled", "grey16", "tiffcp -t -w 16 -l 16 IN OUT", "gray", 16, 0, false},
    {"grey16_min_is_white", "grey16", "cp IN OUT && tiffset -s 262 0 OUT", "gray", 16, 0, false},
    {"two_pages", "grey", "MAGICK IN -negate IN OUT", "gray", 8, 0, false},
    {"bilevel", "grey", "MAGICK IN -scale 400% -threshold 50% -depth 1 OUT", "gray", 8, 0, false},
    // Colour samples of 16 bits are shown with 8 (the library keeps the high byte).
    {"rgb16", "colour16", "", "rgb", 8, 1, false},
    // Grey samples of 12 bits are read as stored, one to a 16-bit word (the library's RGBA
    // decode refuses them); compared with ImageMagick's 16-bit scaling of them.
    {"grey12", "grey12", "", "gray", 16, 1, false},
    {"grey12_lzw_tiled", "grey12", "tiffcp -c lzw -t -w 16 -l 16 IN OUT", "gray", 16, 1, false},
    {"grey12_big_endian_strips", "grey12", "tiffcp -B -r 5 IN OUT", "gray", 16, 1, false},
    {"grey12_min_is_white", "grey12", "cp IN OUT && tiffset -s 262 0 OUT", "gray", 16, 1, true},
};

// The words of a command template replaced in one pass over the template: a path put in for
// one word is never searched for the next (a temporary folder's random name may hold "IN" or
// "OUT").
std::string Fill_Command(const std::string& text, const std::vector<std::pair<std::string, std::string>>& words)
{
  std::string filled;
  for (size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (const auto& [word, with] : words)
      if (text.compare(at, word.size(), word) == 0) {
        filled += with;
        at += word.size();
        replaced = true;
        break;
      }
    if (!replaced)
      filled += text[at++];
  }
  return filled;
}

class TiffPeerTest : public ::testing::TestWithParam<Peer_Case> {};

TEST_P(TiffPeerTest, DecodesAsImageMagickDecodesTheFirstPage)
{
  const Peer_Case& c = GetParam();
  const std::string magick = ImageMagick_Program();
  if (magick.empty() || !Tools_Present("tiffcp"))
    GTEST_SKIP() << "ImageMagick or tiffcp is not installed";
  Temp_Dir dir;
  const std::string in = dir.file("in.tif");
  const std::string out = dir.file(std::string(c.name) + ".tif");
  ASSERT_TRUE(Command_Succeeds(magick + " " + Source_Arguments(c.source) + " -compress none " +
                               Shell_Quote(in)));
  std::string make = *c.make != '\0' ? c.make : "cp IN OUT";
  make = Fill_Command(make, {{"MAGICK", magick}, {"IN", Shell_Quote(in)}, {"OUT", Shell_Quote(out)}});
  ASSERT_TRUE(Command_Succeeds(make)) << make;
  const std::string decoded = c.peer_negates_in ? Shell_Quote(in) + " -negate" : Shell_Quote(out + "[0]");
  const std::string peer = Command_Output(
      magick + " " + decoded + " -depth " + std::to_string(c.depth) +
      " -endian LSB " + c.decode + ":- 2>/dev/null");
  const size_t samples = std::string(c.decode) == "gray" ? 1 : std::string(c.decode).size();
  int width = 0, height = 0;
  ASSERT_EQ(sscanf(Command_Output(magick + " " + Shell_Quote(out + "[0]") + " -format \"%w %h\" info:").c_str(),
                   "%d %d", &width, &height),
            2);
  ASSERT_EQ(peer.size(), size_t(width) * height * samples * (c.depth / 8)) << "peer decode";

  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, out.c_str(), 0);
  ASSERT_NE(list, nullptr);
  Brin_Image* ima = list[0];
  EXPECT_EQ(ima->format, FORMAT_TIFF);
  EXPECT_EQ(ima->x, width);
  EXPECT_EQ(ima->y, height);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  EXPECT_EQ(ima->g2.pix_store, c.depth);
  EXPECT_EQ(ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1u, samples);
  ASSERT_GE(ima->data_size, peer.size());
  const unsigned char* data = static_cast<const unsigned char*>(ima->data);
  // Samples of fewer bits than the comparison's are brought to its range as ImageMagick does.
  const int bits = ima->g2.pix_size < c.depth ? ima->g2.pix_size : c.depth;
  const double scale = double((1 << c.depth) - 1) / double((1 << bits) - 1);
  int worst = 0;
  size_t first_bad = peer.size();
  int first_mine = 0, first_theirs = 0;
  for (size_t i = 0; i < peer.size(); i += c.depth / 8) {
    int mine = data[i], theirs = static_cast<unsigned char>(peer[i]);
    if (c.depth == 16) {
      mine |= data[i + 1] << 8;
      mine = static_cast<int>(mine * scale + 0.5);
      theirs |= static_cast<unsigned char>(peer[i + 1]) << 8;
    }
    int d = std::abs(mine - theirs);
    if (d > worst)
      worst = d;
    if (d > c.tolerance && first_bad == peer.size()) {
      first_bad = i;
      first_mine = mine;
      first_theirs = theirs;
    }
  }
  EXPECT_LE(worst, c.tolerance) << "first difference at byte " << first_bad << ": " << first_mine
                                << " for the peer's " << first_theirs;
  Brin_Image_Header_Free_List(nullptr, list);
}

INSTANTIATE_TEST_SUITE_P(Peers, TiffPeerTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Peer_Case>& info) {
                           return std::string(info.param.name);
                         });

// Floating-point samples of 16, 32 and 64 bits (ImageMagick writes them with a floating-point
// predictor) are read as 32-bit floats, each the value ImageMagick decodes; so is the grey of
// such samples with alpha (ImageMagick keeps an image's alpha), in one plane or two.
TEST(TiffPeerFloats, SamplesOfEveryWidthReadAsTheValuesImageMagickDecodes)
{
  const std::string magick = ImageMagick_Program();
  if (magick.empty())
    GTEST_SKIP() << "ImageMagick is not installed";
  const struct {
    int bits;
    const char* alpha;  // ImageMagick's arguments that give the image an alpha sample
  } cases[] = {
      {16, ""},
      {32, ""},
      {64, ""},
      {16, " -alpha set -channel A -fx \"0.2+0.8*i/w\" +channel"},
      {32, " -alpha set -channel A -fx \"0.2+0.8*i/w\" +channel"},
      {64, " -alpha set -channel A -fx \"0.2+0.8*i/w\" +channel"},
      {32, " -alpha set -channel A -fx \"0.2+0.8*i/w\" +channel -interlace plane"},
  };
  Temp_Dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + c.alpha);
    const std::string out = dir.file("float" + std::to_string(c.bits) + ".tif");
    ASSERT_TRUE(Command_Succeeds(magick + " " + Source_Arguments("grey16") + c.alpha +
                                 " -define quantum:format=floating-point -depth " +
                                 std::to_string(c.bits) + " -compress zip " + Shell_Quote(out)));
    const bool alpha = *c.alpha != '\0';
    ASSERT_EQ(Command_Output("tiffinfo " + Shell_Quote(out)).find("Samples/Pixel: 2") != std::string::npos,
              alpha);
    const std::string peer = Command_Output(magick + " " + Shell_Quote(out) + " -alpha off" +
                                            " -define quantum:format=floating-point -depth 32"
                                            " -endian LSB gray:- 2>/dev/null");
    Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, out.c_str(), 0);
    ASSERT_NE(list, nullptr);
    Brin_Image* ima = list[0];
    ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
    EXPECT_EQ(ima->g2.pix_store, 32);
    EXPECT_EQ(ima->g2.pix_config, 1);
    EXPECT_EQ(ima->g2.pix_plane, 1);
    const size_t n = size_t(ima->x) * ima->y;
    ASSERT_EQ(peer.size(), 4 * n);
    ASSERT_GE(ima->data_size, 4 * n);
    float worst = 0;
    for (size_t i = 0; i < n; ++i) {
      float mine, theirs;
      memcpy(&mine, static_cast<const unsigned char*>(ima->data) + 4 * i, 4);
      memcpy(&theirs, peer.data() + 4 * i, 4);
      worst = std::max(worst, std::fabs(mine - theirs));
    }
    // ImageMagick brings each value to its 16-bit quantum before it writes it out.
    EXPECT_LE(worst, 1.0f / 65535);
    Brin_Image_Header_Free_List(nullptr, list);
  }
}

// Grey with an alpha sample (two samples a pixel), in strips, tiles and separate planes, of 8
// and 16 bits: the pixels read are the grey that ImageMagick decodes of the strips it wrote,
// never the alpha (the library's RGBA decode gives the alpha in the last tile column, and a
// wrong grey for separate planes).
TEST(TiffPeerGreyAlpha, EveryLayoutShowsTheGreyImageMagickDecodes)
{
  const std::string magick = ImageMagick_Program();
  if (magick.empty() || !Tools_Present("tiffcp"))
    GTEST_SKIP() << "ImageMagick or tiffcp is not installed";
  const struct {
    const char* name;
    int depth;
    const char* make;  // from IN, the strips ImageMagick writes
  } cases[] = {
      {"strips8", 8, ""},
      {"tiled8", 8, "tiffcp -t -w 16 -l 16 IN OUT"},
      {"separate8", 8, "tiffcp -p separate IN OUT"},
      {"separate_tiled8", 8, "tiffcp -p separate -t -w 16 -l 16 IN OUT"},
      {"big_endian_lzw_tiled8", 8, "tiffcp -B -c lzw:2 -t -w 32 -l 16 IN OUT"},
      {"min_is_white_tiled8", 8, "cp IN MID && tiffset -s 262 0 MID && tiffcp -t -w 16 -l 16 MID OUT"},
      {"strips16", 16, ""},
      {"tiled16", 16, "tiffcp -t -w 16 -l 16 IN OUT"},
      // tiffcp separates only 8-bit samples.
      {"separate16", 16, "MAGICK IN -interlace plane OUT"},
  };
  Temp_Dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file(std::string(c.name) + ".in.tif");
    const std::string mid = dir.file(std::string(c.name) + ".mid.tif");
    const std::string out = dir.file(std::string(c.name) + ".tif");
    ASSERT_TRUE(Command_Succeeds(magick + " " + Source_Arguments("grey") + " -depth " +
                                 std::to_string(c.depth) +
                                 " -alpha set -channel A -fx \"0.2+0.8*i/w\" +channel -compress none " +
                                 Shell_Quote(in)));
    std::string make = *c.make != '\0' ? c.make : "cp IN OUT";
    make = Fill_Command(make, {{"MAGICK", magick}, {"IN", Shell_Quote(in)}, {"MID", Shell_Quote(mid)},
                               {"OUT", Shell_Quote(out)}});
    ASSERT_TRUE(Command_Succeeds(make)) << make;
    ASSERT_NE(Command_Output("tiffinfo " + Shell_Quote(out)).find("Samples/Pixel: 2"), std::string::npos);
    // Every layout holds the strips' samples (tiffcp and ImageMagick copy them losslessly);
    // ImageMagick decodes separate grey and alpha planes wrongly itself, so the strips are the
    // peer's decode. It does not turn min-is-white grey with alpha over either: for that case
    // the peer is the min-is-black strips, negated.
    const bool min_is_white = std::string(c.make).find("tiffset -s 262 0") != std::string::npos;
    const std::string strips = Shell_Quote(in) + (min_is_white ? " -negate" : "");
    const std::string peer = Command_Output(magick + " " + strips + " -depth " +
                                            std::to_string(c.depth) + " -endian LSB gray:- 2>/dev/null");
    Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, out.c_str(), 0);
    ASSERT_NE(list, nullptr);
    Brin_Image* ima = list[0];
    ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
    const size_t bytes = c.depth / 8;
    ASSERT_EQ(peer.size(), size_t(ima->x) * ima->y * bytes);
    EXPECT_EQ(ima->g2.pix_plane, 1);
    int worst = 0;
    size_t first_bad = peer.size();
    for (int y = 0; y < ima->y; ++y)
      for (int x = 0; x < ima->x; ++x) {
        const size_t i = (size_t(y) * ima->x + x) * bytes;
        int theirs = static_cast<unsigned char>(peer[i]);
        if (bytes == 2)
          theirs |= static_cast<unsigned char>(peer[i + 1]) << 8;
        const int d = std::abs(Brin_Image_Get_Pixel(nullptr, ima, x, y, 0, 0) - theirs);
        if (d > 0 && first_bad == peer.size())
          first_bad = i / bytes;
        worst = std::max(worst, d);
      }
    EXPECT_EQ(worst, 0) << "first difference at pixel " << first_bad;
    Brin_Image_Header_Free_List(nullptr, list);
  }
}

// The samples of a plain TIFF file of one strip that a peer wrote ("" when it holds no strip of
// `bytes` bytes).
std::string One_Strip_Samples(const std::string& path, size_t bytes)
{
  const std::string strips = Command_Output("tiffinfo -s " + Shell_Quote(path));
  unsigned long offset = 0, count = 0;
  const size_t listed = strips.find("0: [");
  if (listed == std::string::npos ||
      sscanf(strips.c_str() + listed, "0: [ %lu, %lu]", &offset, &count) != 2 || count != bytes)
    return "";
  return Read_Test_File(path).substr(offset, bytes);
}

// Where the pixels read first differ from the peer's samples: `samples` of them a pixel, of which
// the first `kept` are read; the pixel count when none differs.
size_t First_Difference(const Brin_Image* ima, const std::string& peer, size_t samples, size_t kept)
{
  const unsigned char* data = static_cast<const unsigned char*>(ima->data);
  const size_t n = peer.size() / samples;
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < kept; ++k)
      if (data[i * kept + k] != static_cast<unsigned char>(peer[i * samples + k]))
        return i;
  return n;
}

// A flat 8192 x 8192 8-bit grey image, which Deflate codes in a few hundred KB, reads as tiffcp
// decodes it, with working memory the size of its 64 MB: no buffer of the read twice that (the
// frame took two blocks of 8 bytes a pixel, 512 MB each, past the 512 MB a fuzz run grants).
TEST(TiffPeerLarge, AFlatDeflateImageOf8192SquareReadsWithinTwiceItsSize)
{
  if (!Tools_Present("raw2tiff tiffcp tiffinfo"))
    GTEST_SKIP() << "libtiff-tools is not installed";
  const uint32_t side = 8192;
  const size_t n = size_t(side) * side;
  // Every row its own value, so that a row out of place shows; runs of 512 along it.
  std::string samples(n, '\0');
  for (uint32_t r = 0; r < side; ++r)
    for (uint32_t c = 0; c < side; ++c)
      samples[size_t(r) * side + c] = static_cast<char>((r * 7 + c / 512) & 0xFF);
  Temp_Dir dir;
  const std::string raw = dir.write_file("flat.raw", samples);
  const std::string plain = dir.file("plain.tif"), coded = dir.file("flat.tif"),
                    decoded = dir.file("decoded.tif");
  ASSERT_TRUE(Command_Succeeds("raw2tiff -M -w 8192 -l 8192 -b 1 -d byte -p minisblack " +
                               Shell_Quote(raw) + " " + Shell_Quote(plain) + " && tiffcp -c zip " +
                               Shell_Quote(plain) + " " + Shell_Quote(coded) +
                               " && tiffcp -c none -s -r 8192 " + Shell_Quote(coded) + " " +
                               Shell_Quote(decoded)));
  const std::string peer = One_Strip_Samples(decoded, n);
  ASSERT_EQ(peer.size(), n) << "peer decode";

  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, coded.c_str(), 0);
  ASSERT_NE(list, nullptr);
  Brin_Image* ima = list[0];
  ASSERT_EQ(ima->format, FORMAT_TIFF);
  int read = 0;
  const uint64_t largest = Largest_Allocation_Of([&] { read = Brin_Image_Get_Image(nullptr, ima); });
  ASSERT_EQ(read, 1);
  ASSERT_EQ(ima->data_size, n);
  const size_t first_bad = First_Difference(ima, peer, 1, 1);
  EXPECT_EQ(first_bad, n) << "first difference at row " << first_bad / side << ", column "
                          << first_bad % side;
  if (Largest_Allocation_Counted()) {
    EXPECT_LE(largest, 2 * n);
  }
  Brin_Image_Header_Free_List(nullptr, list);
}

// An image that the RGBA decode takes in several bands (strips or rows of tiles, a few megabytes
// of raster at a time) reads as tiff2rgba decodes it whole, in orientations whose rows the decode
// turns over and in those it does not, mirrored or not: every band lands where the whole image
// has its rows.
TEST(TiffPeerBands, AnImageOfSeveralBandsReadsAsTiff2rgbaDecodesItWhole)
{
  if (!Tools_Present("raw2tiff tiffcp tiffset tiff2rgba tiffinfo"))
    GTEST_SKIP() << "libtiff-tools is not installed";
  const uint32_t width = 4096, height = 1100;
  const size_t n = size_t(width) * height;
  std::string grey(n, '\0'), rgb(3 * n, '\0');
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t c = 0; c < width; ++c) {
      const size_t i = size_t(r) * width + c;
      grey[i] = static_cast<char>((r * 3 + c / 16) & 0xFF);
      rgb[3 * i] = static_cast<char>(r & 0xFF);
      rgb[3 * i + 1] = static_cast<char>((c / 16) & 0xFF);
      rgb[3 * i + 2] = static_cast<char>((r / 8 + c / 32) & 0xFF);
    }
  Temp_Dir dir;
  const std::string size = " -w 4096 -l 1100 -d byte ";
  const std::string grey_tif = dir.file("grey.tif"), rgb_tif = dir.file("rgb.tif");
  ASSERT_TRUE(Command_Succeeds("raw2tiff -M -b 1 -p minisblack" + size +
                               Shell_Quote(dir.write_file("grey.raw", grey)) + " " +
                               Shell_Quote(grey_tif) + " && raw2tiff -M -b 3 -p rgb" + size +
                               Shell_Quote(dir.write_file("rgb.raw", rgb)) + " " +
                               Shell_Quote(rgb_tif)));
  const struct {
    const char* name;
    const std::string& source;
    const char* layout;  // tiffcp's options
    size_t kept;         // samples a pixel read
  } layouts[] = {
      {"grey LZW strips of 7 rows", grey_tif, "-c lzw -r 7", 1},
      {"RGB Deflate tiles of 64 x 48", rgb_tif, "-c zip -t -w 64 -l 48", 3},
      {"RGB JPEG strips of 16 rows, subsampled YCbCr", rgb_tif, "-c jpeg -r 16", 3},
  };
  for (const auto& layout : layouts)
    for (int orientation : {1, 3, 4, 6}) {
      SCOPED_TRACE(std::string(layout.name) + ", orientation " + std::to_string(orientation));
      const std::string coded = dir.file("coded.tif"), decoded = dir.file("decoded.tif");
      ASSERT_TRUE(Command_Succeeds("tiffcp " + std::string(layout.layout) + " " +
                                   Shell_Quote(layout.source) + " " + Shell_Quote(coded) +
                                   " && tiffset -s 274 " + std::to_string(orientation) + " " +
                                   Shell_Quote(coded) + " && tiff2rgba -c none -n -r 1100 " +
                                   Shell_Quote(coded) + " " + Shell_Quote(decoded)));
      const std::string peer = One_Strip_Samples(decoded, 3 * n);
      ASSERT_EQ(peer.size(), 3 * n) << "peer decode";
      Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, coded.c_str(), 0);
      ASSERT_NE(list, nullptr);
      Brin_Image* ima = list[0];
      ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
      ASSERT_EQ(ima->data_size, layout.kept * n);
      const size_t first_bad = First_Difference(ima, peer, 3, layout.kept);
      EXPECT_EQ(first_bad, n) << "first difference at row " << first_bad / width << ", column "
                              << first_bad % width;
      Brin_Image_Header_Free_List(nullptr, list);
    }
}

}  // namespace
