// The built program over a generated folder and over the sample folder, driven as a user would:
// the rows of the LIST pane, the anonymous flag from the registry file, a band over every row
// and "Read Files" writing the channel in listing order, the thumbnail of the gradient sample,
// the thumbnails of a folder of peer-made files, and Esc ending the program with 0 and removing
// the channel file.
#include <gtest/gtest.h>
#include <sys/stat.h>
// X after GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../test_browse_file_dicom.h"
#include "panes_program.h"
#include "reader_peers.h"

namespace {

TEST_F(Panes_Program, BandOverEveryRowAndReadFilesWriteTheChannelInListingOrder)
{
  for (int anonymous = 0; anonymous < 2; anonymous++) {
    SCOPED_TRACE(anonymous ? "anonymous" : "names shown");
    Temp_Dir dir;
    if (anonymous)
      dir.write_file("registry", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindlecor\\Quarzo_5\\Anonymous_Flag = 1\n");
    // Two patients; the scan keeps files of 1024 bytes or more, so 32 x 32 pixels.
    const struct {
      const char* name;
      Test_Dicom_Fields fields;
    } files[] = {{"a.dcm", {"ZED^ANN", "P2", "S1", "20240102", 1, 1, 32, 32, 0}},
                 {"b.dcm", {"ABEL^BOB", "P1", "S1", "20240101", 1, 1, 32, 32, 0}},
                 {"c.dcm", {"ABEL^BOB", "P1", "S1", "20240101", 1, 2, 32, 32, 0}}};
    for (const auto& f : files)
      dir.write_file(std::string("images/") + f.name, Test_Dicom_File(f.fields));
    const std::string channel = dir.file("channel.txt");
    ASSERT_TRUE(Start(dir, dir.file("images"), channel));

    // One row per file, each with its text; the rows below the last are empty.
    for (int row = 1; row <= 3; row++)
      EXPECT_GT(Row_Text(row), 10) << row;
    EXPECT_EQ(Dark_Pixels(LIST_X + 60, Row_Y(5) - 8, LIST_X + 200, Row_Y(5) + 6), 0);
    // Rows 1 and 2 hold two patients: their name columns differ unless the names are hidden.
    if (anonymous)
      EXPECT_EQ(Name_Strip(1), Name_Strip(2));
    else
      EXPECT_NE(Name_Strip(1), Name_Strip(2));
    EXPECT_EQ(Name_Strip(2), Name_Strip(3));

    Band(1, 4);
    Press_Read_Files();
    const std::string folder = dir.file("images/");
    EXPECT_EQ(Wait_For_Lines(channel, "refresh: enable"),
              "refresh: disable\r\nread: file \"" + folder + "a.dcm\" \r\nread: file \"" + folder +
                  "b.dcm\" \r\nread: file \"" + folder + "c.dcm\" \r\nrefresh: enable\r\n");
    EXPECT_EQ(End_With_Esc(), 0);
    EXPECT_FALSE(File_Exists(channel));
  }
}

// A file whose name holds a double quote cannot go to the channel: the others go, and a box
// says once how many were left out, naming the first.
TEST_F(Panes_Program, ReadFilesTellsOfTheFilesLeftOutInOneBox)
{
  Temp_Dir dir;
  int image = 1;
  for (const char* name : {"a.dcm", "b\"1.dcm", "b\"2.dcm"})
    dir.write_file(std::string("images/") + name,
                   Test_Dicom_File({"ABEL^BOB", "P1", "S1", "20240101", 1, image++, 32, 32, 0}));
  const std::string channel = dir.file("channel.txt");
  ASSERT_TRUE(Start(dir, dir.file("images"), channel));
  for (int row = 1; row <= 3; row++)
    ASSERT_GT(Row_Text(row), 10) << row;
  Band(1, 3);
  Press_Read_Files();
  const std::string folder = dir.file("images/");
  EXPECT_EQ(Wait_For_Lines(channel, "refresh: enable"),
            "refresh: disable\r\nread: file \"" + folder + "a.dcm\" \r\nrefresh: enable\r\n");
  EXPECT_EQ(End_With_Esc(), 0);
  const std::string box = "[Error] 2 selected files were not sent: their names hold a double quote or a line break "
                          "(the first: " + folder + "b\"1.dcm)\n";
  const std::string err = process->Err();
  EXPECT_NE(err.find(box), std::string::npos) << err;
  EXPECT_EQ(err.find(box), err.rfind(box)) << "one box for the press";
}

TEST_F(Panes_Program, GradientSampleThumbnailIsBrighterToTheRight)
{
  Temp_Dir dir;
  ASSERT_TRUE(Start(dir, BRIN_SOURCE_DIR "/samples", dir.file("channel.txt")));
  // "by File" lists the samples by name: the fifth is the ACR-NEMA gradient.
  Band(5, 5);
  // The IMAGE pane spans x 250 .. 499 and y 420 .. 674 of the client area.
  const auto [left, right] = Thumbnail_Left_Right(270, 290, 460, 480, 60);
  EXPECT_GT(right, left + 60) << "left " << left << " right " << right;
  // INFO shows the record's text: dark pixels in its value column.
  EXPECT_GT(Dark_Pixels(630, 440, 800, 500), 20);
  EXPECT_EQ(End_With_Esc(), 0);
}

// ---- a folder of peer-made files ---------------------------------------------------------------

std::string Peer_Fixture(const std::string& name)
{
  return std::string(BRIN_TEST_DIR) + "/brin_convert/peer_fixtures/" + name;
}

// Mean samples over all rows of a band of columns [from, to) of W, of the peer's decode of a
// file (interleaved, little endian): one mean per sample of a pixel.
std::vector<double> Peer_Band(const std::string& name, int W, int H, int samples, double from, double to)
{
  const std::string raw = Read_Test_File(Peer_Fixture(name + ".peer.raw"));
  const size_t width = raw.size() / (size_t(W) * H * samples);
  std::vector<double> mean(size_t(samples), 0.0);
  int count = 0;
  for (int y = 0; y < H; y++)
    for (int x = int(from * W); x < int(to * W); x++, count++)
      for (int k = 0; k < samples; k++) {
        size_t at = ((size_t(y) * W + x) * samples + k) * width;
        uint64_t v = 0;
        for (size_t b = 0; b < width; b++)
          v |= uint64_t(static_cast<unsigned char>(raw[at + b])) << (8 * b);
        // Signed samples of 16 bits (the signed JPEG-2000 record) keep their order as numbers.
        double value = name.find("_s12") != std::string::npos && width == 2 ? double(int16_t(v)) : double(v);
        mean[size_t(k)] += value;
      }
  for (double& m : mean)
    m /= count;
  return mean;
}

// The order of the samples of a colour, largest first ("RGB" when red > green > blue).
std::string Channel_Order(const std::vector<double>& rgb)
{
  std::string order = "RGB";
  std::sort(order.begin(), order.end(), [&](char a, char b) {
    return rgb[size_t(std::string("RGB").find(a))] > rgb[size_t(std::string("RGB").find(b))];
  });
  return order;
}

// Halcyra over a folder of files made by the peers: every image is listed, none of the data
// sets without pixel data, and each thumbnail shows the peer's grey order (brighter to the
// right) or colour order (the order of red, green and blue at its left and right).
TEST_F(Panes_Program, PeerFilesShowThumbnailsInThePeersOrder)
{
  struct Peer_File {
    const char* file;
    int width, height, samples;
  };
  // By file name, as the list shows them; the three "no_pixels" data sets are not listed.
  const Peer_File files[] = {
      {"be_grey8.dcm", 48, 40, 1},        {"be_rgb16.dcm", 48, 40, 3},
      {"be_rgb8_planar0.dcm", 48, 40, 3}, {"be_rgb8_planar1.dcm", 48, 40, 3},
      {"bits1_odd.dcm", 77, 61, 1},       {"j2k_s12_dicom.dcm", 48, 40, 1},
      {"j2k_u10_in12_dicom.dcm", 48, 40, 1}, {"jpeg_adobe_rgb.jpg", 48, 40, 3},
      {"jpeg_rgb_kept.dcm", 48, 40, 3},   {"jpeg_ybr422.dcm", 48, 40, 3},
      {"no_pixels_pr.dcm", 0, 0, 0},      {"no_pixels_private.dcm", 0, 0, 0},
      {"no_pixels_sr.dcm", 0, 0, 0},      {"rle_grey32.dcm", 48, 40, 1},
      {"rle_rgb16.dcm", 48, 40, 3},       {"rle_rgb8_planar1.dcm", 48, 40, 3},
      {"un_elements.dcm", 48, 40, 1},     {"ybr_full_planar1.dcm", 48, 40, 4},
  };
  Temp_Dir dir;
  int images = 0;
  for (const Peer_File& f : files) {
    const std::string bytes = Read_Test_File(Peer_Fixture(f.file));
    ASSERT_FALSE(bytes.empty()) << f.file;
    dir.write_file(std::string("images/") + f.file, bytes);
    images += f.samples > 0;
  }
  ASSERT_TRUE(Start(dir, dir.file("images"), dir.file("channel.txt")));
  for (int row = 1; row <= images; row++)
    EXPECT_GT(Row_Text(row), 10) << row;
  EXPECT_EQ(Dark_Pixels(LIST_X + 60, Row_Y(images + 1) - 8, LIST_X + 200, Row_Y(images + 1) + 6), 0)
      << "a data set without pixel data is listed";

  // The IMAGE pane spans x 250 .. 499 and y 420 .. 674: every thumbnail here fills its width,
  // so the bands x 262 .. 290 and 455 .. 485 show about 5 to 15 and 83 to 95 per cent of it.
  auto mean_rgb = [&](int x0, int x1) {
    std::vector<double> rgb(3, 0.0);
    std::vector<unsigned long> p = Pixels(x0, 500, x1, 520);
    for (unsigned long v : p)
      for (int k = 0; k < 3; k++)
        rgb[size_t(k)] += double((v >> (16 - 8 * k)) & 0xFF) / double(p.size());
    return rgb;
  };
  int row = 0;
  for (const Peer_File& f : files) {
    if (f.samples == 0)
      continue;
    row++;
    SCOPED_TRACE(f.file);
    const std::string name = std::string(f.file).substr(0, std::string(f.file).rfind('.'));
    const std::vector<double> left = Peer_Band(name, f.width, f.height, f.samples, 0.05, 0.15);
    const std::vector<double> right = Peer_Band(name, f.width, f.height, f.samples, 0.83, 0.95);
    Band(row, row);
    if (f.samples == 1) {
      ASSERT_LT(left[0], right[0]) << "the peer's image grows to the right";
      const auto [dark, bright] = Thumbnail_Left_Right(262, 290, 455, 485, 40);
      EXPECT_GT(bright, dark + 40) << "left " << dark << " right " << bright;
    } else {
      std::string shown_left, shown_right;
      for (int i = 0; i < 200; i++) {
        shown_left = Channel_Order(mean_rgb(262, 290));
        shown_right = Channel_Order(mean_rgb(455, 485));
        if (shown_left == Channel_Order(left) && shown_right == Channel_Order(right))
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(shown_left, Channel_Order(left));
      EXPECT_EQ(shown_right, Channel_Order(right));
    }
  }
  EXPECT_EQ(End_With_Esc(), 0) << process->Err();
}

// Halcyra over a folder of Analyze pairs and Interfile headers that medcon and nibabel wrote,
// floats and signed 16-bit samples in both byte orders among them: "Read Files" over every row
// names each image and none of the data files or the refused float64 pair, and each thumbnail
// grows left to right and top to bottom as the peer's image does (for colour: the order of red,
// green and blue at its left and right, and green from top to bottom).
TEST_F(Panes_Program, AnalyzeAndInterfileFilesShowThePeersImage)
{
  const struct {
    const char* folder;
    const char* header;
    const char* data;
  } files[] = {
      {"analyze_fixtures", "medcon_b16_big.hdr", "medcon_b16_big.img"},
      {"analyze_fixtures", "medcon_float_big.hdr", "medcon_float_big.img"},
      {"interfile_fixtures", "negative_big.h33", "negative_big.i33"},
      {"analyze_fixtures", "nib_float32_little.hdr", "nib_float32_little.img"},
      {"analyze_fixtures", "nib_rgb_big.hdr", "nib_rgb_big.img"},
      {"interfile_fixtures", "s16_little.h33", "s16_little.i33"},
  };
  Temp_Dir dir;
  std::string channel_lines = "refresh: disable\r\n";
  for (const auto& f : files) {
    for (const char* name : {f.header, f.data})
      dir.write_file(std::string("images/") + name, Read_Test_File(Reader_Fixture(f.folder, name)));
    channel_lines += "read: file \"" + dir.file("images/") + f.header + "\" \r\n";
  }
  for (const char* name : {"nib_float64_little.hdr", "nib_float64_little.img"})
    dir.write_file(std::string("images/") + name, Read_Test_File(Reader_Fixture("analyze_fixtures", name)));
  const int images = int(sizeof files / sizeof files[0]);
  ASSERT_TRUE(Start(dir, dir.file("images"), dir.file("channel.txt")));
  for (int row = 1; row <= images; row++)
    EXPECT_GT(Row_Text(row), 10) << row;
  Band(1, images + 1);
  Press_Read_Files();
  EXPECT_EQ(Wait_For_Lines(dir.file("channel.txt"), "refresh: enable"), channel_lines + "refresh: enable\r\n");

  // The thumbnail starts at (254, 424), inside the IMAGE pane's border, and fills 242 x 247
  // pixels as far as the image's shape allows.
  for (int row = 1; row <= images; row++) {
    const auto& f = files[row - 1];
    SCOPED_TRACE(f.header);
    const std::string stem = std::string(f.header).substr(0, std::string(f.header).rfind('.'));
    const Peer_Image peer = std::string(f.folder) == "analyze_fixtures" ? Analyze_Peer(stem) : Interfile_Peer(stem);
    ASSERT_GT(peer.x, 0);
    const double F = std::max(peer.x / 242.0, peer.y / 247.0), W = peer.x / F, H = peer.y / F;
    auto shown = [&](double x0, double x1, double y0, double y1) {
      std::vector<double> rgb(3, 0.0);
      std::vector<unsigned long> p =
          Pixels(254 + int(x0 * W) + 2, 424 + int(y0 * H) + 2, 254 + int(x1 * W) - 3, 424 + int(y1 * H) - 3);
      for (unsigned long v : p)
        for (int k = 0; k < 3; k++)
          rgb[size_t(k)] += double((v >> (16 - 8 * k)) & 0xFF) / double(p.size());
      return rgb;
    };
    auto peer_rgb = [&](double x0, double x1, double y0, double y1) {
      std::vector<double> rgb;
      for (int k = 0; k < peer.samples; k++)
        rgb.push_back(Peer_Mean(peer, x0, x1, y0, y1, k));
      return rgb;
    };
    // Signs of right - left and bottom - top, of the peer's grey or of green.
    const int green = peer.samples == 3 ? 1 : 0;
    auto sign = [](double d, double margin) { return d > margin ? 1 : d < -margin ? -1 : 0; };
    const int across = sign(peer_rgb(0.75, 1, 0, 1)[size_t(green)] - peer_rgb(0, 0.25, 0, 1)[size_t(green)], 0);
    const int down = sign(peer_rgb(0, 1, 0.75, 1)[size_t(green)] - peer_rgb(0, 1, 0, 0.25)[size_t(green)], 0);
    Band(row, row);
    std::string seen;
    for (int i = 0; i < 200; i++) {
      const std::vector<double> left = shown(0, 0.25, 0, 1), right = shown(0.75, 1, 0, 1);
      const std::vector<double> top = shown(0, 1, 0, 0.25), bottom = shown(0, 1, 0.75, 1);
      const int shown_down = sign(bottom[1] - top[1], 8);
      if (peer.samples == 3) {
        seen = Channel_Order(left) + " " + Channel_Order(right) + " " + std::to_string(shown_down);
        if (seen == Channel_Order(peer_rgb(0, 0.25, 0, 1)) + " " + Channel_Order(peer_rgb(0.75, 1, 0, 1)) + " " +
                        std::to_string(down))
          break;
      } else {
        seen = std::to_string(sign(right[1] - left[1], 8)) + " " + std::to_string(shown_down);
        if (seen == std::to_string(across) + " " + std::to_string(down))
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (peer.samples == 3)
      EXPECT_EQ(seen, Channel_Order(peer_rgb(0, 0.25, 0, 1)) + " " + Channel_Order(peer_rgb(0.75, 1, 0, 1)) + " " +
                          std::to_string(down));
    else
      EXPECT_EQ(seen, std::to_string(across) + " " + std::to_string(down)) << "across, down";
  }
  EXPECT_EQ(End_With_Esc(), 0) << process->Err();
}

// After Read Files the selection is gone: INFO's text and its scroll bar must go with it, not
// stay on the screen as a scroll bar for no text.
TEST_F(Panes_Program, ReadFilesClearsInfoAndItsScrollBar)
{
  Temp_Dir dir;
  ASSERT_TRUE(Start(dir, BRIN_SOURCE_DIR "/samples", dir.file("channel.txt")));
  // The INFO pane spans x 500 .. 999 and y 420 .. 674; its scroll bar lies at its right edge.
  auto scroll_bar = [&] { return Dark_Pixels(975, 425, 995, 670); };
  Band(1, 1);
  for (int i = 0; i < 200 && scroll_bar() < 20; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(scroll_bar(), 20) << "a selected image shows the scroll bar";
  Press_Read_Files();
  Wait_For_Lines(dir.file("channel.txt"), "refresh: enable");
  int bar = -1, text = -1;
  for (int i = 0; i < 200 && (bar != 0 || text != 0); i++) {
    bar = scroll_bar();
    text = Dark_Pixels(510, 430, 900, 665);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(bar, 0);
  EXPECT_EQ(text, 0);
  EXPECT_EQ(End_With_Esc(), 0) << process->Err();
}

}  // namespace
