// The browser's road over a folder of Analyze and Interfile files that medcon and nibabel wrote:
// the folder scan keeps every image and none of the data files beside the headers, each entry
// holds the patient and study the peer wrote, and each thumbnail, made as the IMAGE pane makes
// it, shows the peer's first image: not black, not flipped or transposed, its grey levels (or
// colours) in the peer's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../../apps/halcyra/browse_file.h"
#include "../../../apps/halcyra/browse_file_tree.h"
#include "../../../apps/halcyra/browse_win_ima.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "conv_name_fct.h"
#include "peer_pgm.h"
#include "reader_peers.h"
#include "temp_dir.h"

namespace {

// The IMAGE pane's thumbnail of the entry's image: a w x h buffer of B, G, R, 0 bytes.
struct Shown {
  int32_t w = 160, h = 160;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(160 * 160 * 4), 0xAA);
  // The pixel shown at the middle of the peer's pixel (sx, sy).
  const uint8_t* At(const Peer_Image& peer, int sx, int sy) const
  {
    const float F = std::max(float(peer.x) / float(w - 6), float(peer.y) / float(h - 6));
    const int col = 3 + int((float(sx) + 0.5f) / F), row = 3 + int((float(sy) + 0.5f) / F);
    return &pixels[(size_t(row) * size_t(w) + size_t(col)) * 4];
  }
};

// The grey image of a PGM a peer wrote: one sample per pixel, 16-bit ones big-endian.
Peer_Image Peer_Of_Pgm(const Peer_Pgm& pgm)
{
  Peer_Image peer;
  peer.x = pgm.width;
  peer.y = pgm.height;
  const size_t width = pgm.maximum > 255 ? 2 : 1;
  for (size_t i = 0; (i + 1) * width <= pgm.samples.size(); i++) {
    const auto* p = reinterpret_cast<const unsigned char*>(pgm.samples.data()) + i * width;
    peer.values.push_back(width == 2 ? double((p[0] << 8) | p[1]) : double(p[0]));
  }
  return peer;
}

// Every pair of the peer's grey values keeps its order on the thumbnail, and the thumbnail
// spans a range of greys: a flipped, turned, black or shuffled image fails.
void Expect_Peer_Grey_Order(const Peer_Image& peer, const Shown& shown)
{
  struct Pair {
    double peer;
    int grey;
    int sx, sy;
  };
  std::vector<Pair> cells;
  for (int sy = 0; sy < peer.y; sy++)
    for (int sx = 0; sx < peer.x; sx++) {
      const uint8_t* p = shown.At(peer, sx, sy);
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "grey at " << sx << "," << sy;
      cells.push_back({peer.values[size_t(sy * peer.x + sx)], p[0], sx, sy});
    }
  // Equal peer values may show greys one apart (dcm2pnm's inverted ramp gives 127 and 128 both
  // 128): only distinct peer values have an order to keep.
  std::stable_sort(cells.begin(), cells.end(), [](const Pair& a, const Pair& b) {
    return a.peer < b.peer || (a.peer == b.peer && a.grey < b.grey);
  });
  EXPECT_GE(cells.back().grey - cells.front().grey, 40) << "greys " << cells.front().grey << " .. " << cells.back().grey;
  for (size_t i = 1; i < cells.size(); i++)
    if (cells[i].grey < cells[i - 1].grey) {
      ADD_FAILURE() << "peer " << cells[i - 1].peer << " at " << cells[i - 1].sx << "," << cells[i - 1].sy
                    << " shows " << cells[i - 1].grey << ", peer " << cells[i].peer << " at " << cells[i].sx
                    << "," << cells[i].sy << " shows " << cells[i].grey;
      return;
    }
}

void Expect_Peer_Colours(const Peer_Image& peer, const Shown& shown)
{
  for (int sy = 0; sy < peer.y; sy++)
    for (int sx = 0; sx < peer.x; sx++) {
      const uint8_t* p = shown.At(peer, sx, sy);
      const double* rgb = &peer.values[size_t(sy * peer.x + sx) * 3];
      EXPECT_EQ(p[2], rgb[0]) << "red at " << sx << "," << sy;
      EXPECT_EQ(p[1], rgb[1]) << "green at " << sx << "," << sy;
      EXPECT_EQ(p[0], rgb[2]) << "blue at " << sx << "," << sy;
    }
}

// The pane reads the pixels, fills the thumbnail and frees them; chosen again later, the image
// is read anew and must look the same. Both show the peer's image.
void Expect_Thumbnail_Of_Peer(Brin_Image* r, const Peer_Image& peer)
{
  ASSERT_EQ(peer.values.size(), size_t(peer.x * peer.y * peer.samples));
  ASSERT_EQ(r->x, peer.x);
  ASSERT_EQ(r->y, peer.y);
  Shown shown, again;
  for (Shown* fill : {&shown, &again}) {
    ASSERT_EQ(Brin_Image_Get_Image(nullptr, r), 1);
    Browse_Ima_Fill(r, fill->pixels.data(), fill->w, fill->h, 3);
    Brin_Image_Free_Data(nullptr, r);
  }
  EXPECT_TRUE(shown.pixels == again.pixels) << "the second read shows another image";
  if (peer.samples == 3)
    Expect_Peer_Colours(peer, shown);
  else
    Expect_Peer_Grey_Order(peer, shown);
}

// The kept entries of the scan by file name.
std::map<std::string, Browse_File_Entry*> Kept_Entries()
{
  std::map<std::string, Browse_File_Entry*> kept;
  for (Browse_File_Entry* e = File; e != nullptr && e->header != nullptr; e++)
    kept[strrchr(e->name, '/') + 1] = e;
  return kept;
}

struct Reader_File {
  const char* folder;
  const char* name;       // the header, as the scan lists it
  const char* companion;  // the data file beside it ("" for none)
  const char* patient_name;
  const char* patient_id;
};

// Analyze pairs and Interfile headers with their data files, as the peers wrote them.
const Reader_File Files[] = {
    {"analyze_fixtures", "medcon_b16_big.hdr", "medcon_b16_big.img", "", ""},
    {"analyze_fixtures", "medcon_b16_little.hdr", "medcon_b16_little.img", "", ""},
    {"analyze_fixtures", "medcon_b8_big.hdr", "medcon_b8_big.img", "", ""},
    {"analyze_fixtures", "medcon_float_big.hdr", "medcon_float_big.img", "", ""},
    {"analyze_fixtures", "medcon_float_little.hdr", "medcon_float_little.img", "", ""},
    {"analyze_fixtures", "medcon_upper.hdr", "medcon_upper.IMG", "", ""},
    {"analyze_fixtures", "nib_coronal_little.hdr", "nib_coronal_little.img", "", ""},
    {"analyze_fixtures", "nib_float32_big.hdr", "nib_float32_big.img", "", ""},
    {"analyze_fixtures", "nib_float32_little.hdr", "nib_float32_little.img", "", ""},
    {"analyze_fixtures", "nib_int16_4d_little.hdr", "nib_int16_4d_little.img", "", ""},
    {"analyze_fixtures", "nib_int32_big.hdr", "nib_int32_big.img", "", ""},
    {"analyze_fixtures", "nib_rgb_big.hdr", "nib_rgb_big.img", "", ""},
    {"analyze_fixtures", "nib_rgb_little.hdr", "nib_rgb_little.img", "", ""},
    {"analyze_fixtures", "nib_texts_big.hdr", "nib_texts_big.img", "", "PID-000042"},
    {"analyze_fixtures", "nib_uint8_big.hdr", "nib_uint8_big.img", "", ""},
    {"interfile_fixtures", "dynamic.h33", "dynamic.i33", "Roe^Jane", "Q9"},
    {"interfile_fixtures", "negative_big.h33", "negative_big.i33", "Doe^John", "P57"},
    {"interfile_fixtures", "one_file.i33", "", "Doe^John", "P57"},
    {"interfile_fixtures", "s16_big.h33", "s16_big.i33", "Doe^John", "P57"},
    {"interfile_fixtures", "s16_little.h33", "s16_little.i33", "Doe^John", "P57"},
    {"interfile_fixtures", "stack3d.h33", "stack3d.i33", "Doe^John", "P57"},
    {"interfile_fixtures", "u16_own.h33", "u16_own.i33", "Doe^John", "P57"},
    {"interfile_fixtures", "u8.h33", "u8.i33", "Doe^John", "P57"},
};

using Reader_Thumbnails = ::testing::Test;

TEST_F(Reader_Thumbnails, PeerFilesAreListedWithTheirNamesAndShowThePeersImage)
{
  Temp_Dir dir;
  std::vector<std::string> expected;
  for (const Reader_File& f : Files) {
    for (const char* name : {f.name, f.companion})
      if (name[0] != '\0')
        dir.write_file(name, Read_Test_File(Reader_Fixture(f.folder, name)));
    expected.push_back(f.name);
  }
  // nibabel's float64 pair is an Analyze datatype the reader refuses: it is not listed.
  for (const char* name : {"nib_float64_little.hdr", "nib_float64_little.img"})
    dir.write_file(name, Read_Test_File(Reader_Fixture("analyze_fixtures", name)));
  Browse_File_Read_Folder((dir.path() + "/").c_str());

  std::map<std::string, Browse_File_Entry*> kept = Kept_Entries();
  std::vector<std::string> listed;
  for (const auto& k : kept)
    listed.push_back(k.first);
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(listed, expected);

  for (const Reader_File& f : Files) {
    SCOPED_TRACE(f.name);
    Brin_Image* r = kept[f.name]->header;
    char name[128];
    Brin_Name_To_DICOM_Str(&r->g3.patient_name, name, sizeof name);
    EXPECT_STREQ(name, f.patient_name[0] != '\0' ? f.patient_name : "********");
    EXPECT_STREQ(r->g3.patient_ID, f.patient_id[0] != '\0' ? f.patient_id : "********");

    const std::string stem = std::string(f.name).substr(0, std::string(f.name).rfind('.'));
    const Peer_Image peer = std::string(f.folder) == "analyze_fixtures" ? Analyze_Peer(stem) : Interfile_Peer(stem);
    Expect_Thumbnail_Of_Peer(r, peer);
  }
}

// Raw headers and a Materialise file around the samples of ImageMagick PGMs: the raw headers
// name the PGM beside them (16 bits, big-endian) or carry the samples (8 bits); the PGMs are no
// image of the browser's and are not listed.
TEST_F(Reader_Thumbnails, RawAndMaterialiseFilesShowThePeersImage)
{
  if (ImageMagick_Program().empty())
    GTEST_SKIP() << "ImageMagick is not installed";
  Temp_Dir dir;
  const Peer_Pgm wide = Make_Peer_Pgm(dir.file("wide.pgm"), "-size 9x6 gradient:gray90-gray10 -rotate 90 -depth 16");
  const Peer_Pgm tall = Make_Peer_Pgm(dir.file("tall.pgm"), "-size 5x8 gradient:gray10-gray80 -depth 8");
  const Peer_Pgm noise = Make_Peer_Pgm(dir.file("noise.pgm"), "-size 9x4 xc:gray50 -seed 7 +noise Random -depth 8");
  ASSERT_FALSE(wide.samples.empty() || tall.samples.empty() || noise.samples.empty());
  auto keys = [](const Peer_Pgm& pgm, int depth) {
    return "magic:RAW_DATA x:" + std::to_string(pgm.width) + " y:" + std::to_string(pgm.height) +
           " pixel_size:" + std::to_string(depth) + (depth == 16 ? " pixel_swap:1 " : " ");
  };
  dir.write_file("wide.raw", keys(wide, 16) + "file_name:wide.pgm file_offset:" +
                                 std::to_string(wide.file.size() - wide.samples.size()) + "\n");
  std::string together = keys(tall, 8) + "file_offset:128\n\f";
  together.resize(128, ' ');
  dir.write_file("tall.raw", together + tall.samples);
  std::string materialise = "MATERIALISE_IMAGE_FILE\nX_SIZE: 9\nY_SIZE: 4\nZ_SIZE: 1\nPIXEL_TYPE: UB\n"
                            "HEADER_SIZE: 256\nHEADER_END\n";
  materialise.resize(256, '\0');
  dir.write_file("noise.img", materialise + noise.samples);
  Browse_File_Read_Folder((dir.path() + "/").c_str());

  std::map<std::string, Browse_File_Entry*> kept = Kept_Entries();
  std::string listed;
  for (const auto& k : kept)
    listed += k.first + " ";
  ASSERT_EQ(listed, "noise.img tall.raw wide.raw ");
  const std::pair<const char*, const Peer_Pgm*> images[] = {
      {"noise.img", &noise}, {"tall.raw", &tall}, {"wide.raw", &wide}};
  for (const auto& [name, pgm] : images) {
    SCOPED_TRACE(name);
    Expect_Thumbnail_Of_Peer(kept[name]->header, Peer_Of_Pgm(*pgm));
  }
}

// The TIFF family's samples: ImageMagick's gradient shows the peer's greys; the DSR file shows
// its grey gradient with colour map 0's light cyan over the square its colour plane marks.
TEST_F(Reader_Thumbnails, TiffAndDsrSamplesAreListedAndShown)
{
  if (ImageMagick_Program().empty())
    GTEST_SKIP() << "ImageMagick is not installed";
  Image_Set_Palette_Index_Mode(0);  // as Halcyra sets it at start-up: DSR frames come as RGBA
  Temp_Dir dir, peer_dir;
  for (const char* name : {"tiff_gradient.tif", "us_dsr_colour.tif"})
    dir.write_file(name, Read_Test_File(std::string(BRIN_SOURCE_DIR) + "/samples/" + name));
  const Peer_Pgm pgm =
      Make_Peer_Pgm(peer_dir.file("peer.pgm"), Shell_Quote(dir.file("tiff_gradient.tif")));
  ASSERT_FALSE(pgm.samples.empty());
  Browse_File_Read_Folder((dir.path() + "/").c_str());
  std::map<std::string, Browse_File_Entry*> kept = Kept_Entries();
  std::string listed;
  for (const auto& k : kept)
    listed += k.first + " ";
  ASSERT_EQ(listed, "tiff_gradient.tif us_dsr_colour.tif ");

  Expect_Thumbnail_Of_Peer(kept["tiff_gradient.tif"]->header, Peer_Of_Pgm(pgm));

  Brin_Image* r = kept["us_dsr_colour.tif"]->header;
  ASSERT_EQ(r->x, 64);
  ASSERT_EQ(r->y, 48);
  EXPECT_EQ(r->t, 2);
  Shown shown;
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, r), 1);
  Browse_Ima_Fill(r, shown.pixels.data(), shown.w, shown.h, 3);
  Brin_Image_Free_Data(nullptr, r);
  Peer_Image frame;
  frame.x = 64;
  frame.y = 48;
  const uint8_t* cyan = shown.At(frame, 38, 24);
  EXPECT_EQ((std::vector<int>{cyan[0], cyan[1], cyan[2]}), (std::vector<int>{251, 240, 0}));
  const uint8_t* left = shown.At(frame, 4, 4);
  const uint8_t* right = shown.At(frame, 60, 4);
  EXPECT_TRUE(left[0] == left[1] && left[1] == left[2] && right[0] == right[1] && right[1] == right[2]);
  EXPECT_GT(right[0], left[0] + 100);
}

// A MONOCHROME1 image stores white as its lowest value: dcmodify turns a peer-made MONOCHROME2
// file into one, and its thumbnail shows dcm2pnm's image of it (bright where the samples are
// low), while the same file as MONOCHROME2 shows them dark; the record's samples stay as read.
TEST_F(Reader_Thumbnails, MonochromeOneShowsLowSamplesBright)
{
  if (!Tools_Present("dcmodify dcm2pnm"))
    GTEST_SKIP() << "dcmtk is not installed";
  Temp_Dir dir, peer_dir;
  const std::string grey8 = Read_Test_File(Reader_Fixture("peer_fixtures", "be_grey8.dcm"));
  ASSERT_FALSE(grey8.empty());
  dir.write_file("mono1.dcm", grey8);
  dir.write_file("mono2.dcm", grey8);
  ASSERT_TRUE(Command_Succeeds("dcmodify -nb -m '(0028,0004)=MONOCHROME1' " + Shell_Quote(dir.file("mono1.dcm"))));
  Browse_File_Read_Folder((dir.path() + "/").c_str());
  std::map<std::string, Browse_File_Entry*> kept = Kept_Entries();
  ASSERT_EQ(kept.size(), 2u);
  std::string samples[2];
  int left_grey[2] = {0, 0}, right_grey[2] = {0, 0};
  int k = 0;
  for (const char* name : {"mono1.dcm", "mono2.dcm"}) {
    SCOPED_TRACE(name);
    Brin_Image* r = kept[name]->header;
    const std::string pgm_path = peer_dir.file("peer.pgm");
    ASSERT_EQ(Command_Status("dcm2pnm -q " + Shell_Quote(dir.file(name)) + " " + Shell_Quote(pgm_path)), 0);
    const Peer_Pgm pgm = Read_Peer_Pgm(pgm_path);
    ASSERT_EQ(pgm.maximum, 255);
    const Peer_Image peer = Peer_Of_Pgm(pgm);
    Expect_Thumbnail_Of_Peer(r, peer);

    Shown shown;
    ASSERT_EQ(Brin_Image_Get_Image(nullptr, r), 1);
    samples[k].assign(static_cast<const char*>(r->data), r->data_size);
    Browse_Ima_Fill(r, shown.pixels.data(), shown.w, shown.h, 3);
    Brin_Image_Free_Data(nullptr, r);
    left_grey[k] = shown.At(peer, 2, 20)[0];
    right_grey[k] = shown.At(peer, peer.x - 3, 20)[0];
    k++;
  }
  EXPECT_GT(left_grey[0], right_grey[0] + 100) << "MONOCHROME1 is bright on the left";
  EXPECT_LT(left_grey[1] + 100, right_grey[1]) << "MONOCHROME2 is dark on the left";
  EXPECT_EQ(left_grey[0], 255 - left_grey[1]);
  EXPECT_TRUE(samples[0] == samples[1]) << "the samples are read alike";
}

}  // namespace
