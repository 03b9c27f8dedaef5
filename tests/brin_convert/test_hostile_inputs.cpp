// Hostile files met among good ones: peer-made files with one field changed so that they claim far
// more than they hold. Each goes the image browser's reading road (detection, header, pixels) and
// is refused with a clear message, or read within its bounds, before anything large is allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_bounds.h"
#include "conv_image_read.h"
#include "largest_allocation.h"
#include "reader_checks.h"
#include "temp_dir.h"
#include "test_jpeg_codec_support.h"
#include "test_lossless_support.h"

namespace {

const Fixture_Folder Fixtures{""};

// The offset of the first occurrence of bytes in file, which must hold them.
size_t Find(const std::string& file, const std::string& bytes)
{
  const size_t at = file.find(bytes);
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? 0 : at;
}

void Put_U16_Le(std::string& file, size_t at, uint16_t value)
{
  file[at] = static_cast<char>(value & 0xFF);
  file[at + 1] = static_cast<char>(value >> 8);
}

void Put_U32_Be(std::string& file, size_t at, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    file[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Sets the value of a US element of an explicit little-endian data set.
void Set_US(std::string& file, uint16_t group, uint16_t element, uint16_t value)
{
  std::string tag(4, '\0');
  Put_U16_Le(tag, 0, group);
  Put_U16_Le(tag, 2, element);
  Put_U16_Le(file, Find(file, tag + "US\x02" + std::string(1, '\0')) + 8, value);
}

// Inserts (0028,0008) Number of Frames of an explicit little-endian data set, which has none,
// before (0028,0010) Rows.
void Insert_Frames(std::string& file, const std::string& text)
{
  const std::string value = text.size() % 2 != 0 ? text + " " : text;
  std::string element = std::string("\x28\x00\x08\x00IS", 6) + '\0' + '\0' + value;
  Put_U16_Le(element, 6, static_cast<uint16_t>(value.size()));
  file.insert(Find(file, std::string("\x28\x00\x10\x00US", 6)), element);
}

// A JPEG-2000 image header (SIZ) made to claim width x height with one tile of that size.
void Set_SIZ(std::string& file, uint32_t width, uint32_t height)
{
  const size_t siz = Find(file, "\xFF\x51");
  Put_U32_Be(file, siz + 6, width);
  Put_U32_Be(file, siz + 10, height);
  Put_U32_Be(file, siz + 14, 0);
  Put_U32_Be(file, siz + 18, 0);
  Put_U32_Be(file, siz + 22, width);
  Put_U32_Be(file, siz + 26, height);
}

// ---- DCT streams at the least input ----------------------------------------------------------

using Bytes = std::vector<unsigned char>;
using jpeg_test::Least_Dct_Frame;

Bytes Dnl(uint16_t lines)
{
  Bytes out;
  jpeg_test::append_segment(out, 0xDC, {static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(lines)});
  return out;
}

// The stream as the one frame of a baseline JPEG DICOM file of 64 x 64 8-bit grey pixels: the
// record's small size passes its own bound, and what the codec allocates is the stream's.
std::string Small_Dicom_Of(const Bytes& stream)
{
  lossless_test::Dicom_Image image;
  image.width = image.height = 64;
  image.bits_allocated = image.bits_stored = 8;
  const Bytes file = lossless_test::Dicom_Encapsulated_File(image, stream, "1.2.840.10008.1.2.4.50");
  return std::string(file.begin(), file.end());
}

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override { Capture_Start(); }

  // The reading road over the file: 1 when the first record got its pixels, with their size.
  // With pixels, also the pixels and the record's columns.
  int Read(const std::string& file, size_t* bytes = nullptr, std::string* pixels = nullptr,
           uint16_t* columns = nullptr)
  {
    const uint32_t length = static_cast<uint32_t>(file.size());
    const uint16_t format = Brin_Image_Format_Get(nullptr, length, file.data());
    Brin_Image** list = Brin_Image_Header_Read(nullptr, length, file.data(), format);
    if (list == nullptr || list[0] == nullptr)
      return -1;
    const Brin_Image* ima = list[0];
    const int got = Brin_Image_Get_Image(nullptr, list[0]);
    if (bytes != nullptr)
      *bytes = ima->data != nullptr ? ima->data_size : 0;
    if (pixels != nullptr && ima->data != nullptr)
      pixels->assign(static_cast<const char*>(ima->data), ima->data_size);
    if (columns != nullptr)
      *columns = ima->x;
    Brin_Image_Header_Free_List(nullptr, list);
    return got;
  }

  // The sample with rows and columns of size each: its header read refuses the image as too
  // large. The capture is cleared after.
  void Expect_Header_Too_Large(const std::string& sample, uint16_t size)
  {
    std::string header = Fixtures.Text(sample);
    Set_US(header, 0x0028, 0x0010, size);
    Set_US(header, 0x0028, 0x0011, size);
    EXPECT_EQ(Read(header), 0);
    EXPECT_TRUE(Captured_Holds("Image too large to be read"));
    Captured_Clear();
  }
};

// Bits Stored 32776 (a flipped bit) would make a sample of 4 KB: the bits allocated are taken, and
// the image is read at its real size.
TEST_F(HostileInputTest, BitsStoredAboveBitsAllocatedTakesBitsAllocated)
{
  struct Case {
    const char* file;
    size_t pixels;
  };
  for (const Case& c : {Case{"brin_convert/nema_fixtures/sc_jpeg.dcm", 20 * 32},
                        Case{"../samples/ct_rle.dcm", 2 * 64 * 64}}) {
    SCOPED_TRACE(c.file);
    Captured_Clear();
    std::string file = Fixtures.Text(c.file);
    Set_US(file, 0x0028, 0x0101, 32776);
    size_t bytes = 0;
    EXPECT_EQ(Read(file, &bytes), 1);
    EXPECT_EQ(bytes, c.pixels);
  }
}

// A file of a kilobyte or two whose header, or whose JPEG frame header, claims a huge image.
TEST_F(HostileInputTest, ACompressedFrameClaimingAHugeImageIsRefused)
{
  Expect_Header_Too_Large("../samples/gradient_jpeg_baseline.dcm", 16384);
  std::string frame = Fixtures.Text("../samples/gradient_jpeg_baseline.dcm");
  const size_t sof = Find(frame, "\xFF\xC0");
  frame[sof + 5] = frame[sof + 7] = '\x40';  // 16384 lines of 16384 samples
  frame[sof + 6] = frame[sof + 8] = '\0';
  EXPECT_NE(Read(frame), 1);
  EXPECT_TRUE(Captured_Holds("Image too large to be read"));
}

// A small RLE record whose header claims a large image, or whose frame header claims more
// segments than the pixels have.
TEST_F(HostileInputTest, AnRleRecordClaimingMoreThanItHoldsIsRefused)
{
  Expect_Header_Too_Large("../samples/ct_rle.dcm", 4096);
  std::string table = Fixtures.Text("../samples/ct_rle.dcm");
  // The frame header follows the offset table: its segment count becomes 15.
  const size_t frame = Find(table, std::string("\x02\x00\x00\x00\x40\x00\x00\x00", 8));
  table[frame] = 15;
  EXPECT_EQ(Read(table), 0);
  EXPECT_TRUE(Captured_Holds("number of segment (\x01" "15\x02) != image depth (\x01" "2\x02)"));
}

// A JPEG-2000 image header of 65535 x 65535 x 3, alone and inside a 16 x 16 record; and a record
// of 16384 x 16384 over its small code stream, whose frame the stream cannot fill (a code stream
// decodes its own image whatever its size, not the record's).
TEST_F(HostileInputTest, AJpeg2000HeaderClaimingAHugeImageIsRefused)
{
  Expect_Header_Too_Large("../samples/mr_jpeg2000.dcm", 16384);

  std::string alone = Fixtures.Text("brin_convert/fuzz_read_regressions/seed_opj_rgb.j2k");
  Set_SIZ(alone, 65535, 65535);
  EXPECT_EQ(Read(alone), 0);
  EXPECT_TRUE(Captured_Holds("Image too large to be read"));

  Captured_Clear();
  std::string record = Fixtures.Text("../samples/mr_jpeg2000.dcm");
  Set_US(record, 0x0028, 0x0010, 16);
  Set_US(record, 0x0028, 0x0011, 16);
  Set_SIZ(record, 65535, 65535);
  EXPECT_EQ(Read(record), 0);
  EXPECT_FALSE(Captured_Messages().empty());
}

// The compressed samples (JPEG 2000 lossless and lossy, grey and RGB, lossless JPEG, baseline
// JPEG, RLE) with one Image Pixel field changed: Bits Allocated or Samples per Pixel that no
// decoder gives refuse the frame with a message, and a Number of Frames the data cannot fill is
// refused before anything is allocated for it (65535 frames of 64 x 64 would be 537 MB of zeros,
// Bits Allocated 65535 of an RGB frame more than 512 MB resident).
TEST_F(HostileInputTest, ACompressedFrameWithAnImagePixelFieldAtAnExtremeIsRefused)
{
  const char* samples[] = {"../samples/mr_jpeg2000.dcm",
                           "brin_convert/fuzz_read_regressions/seed_gdcmconv_j2k_lossy.dcm",
                           "brin_convert/fuzz_read_regressions/seed_real_pydicom_SC_rgb_gdcm_KY.dcm",
                           "brin_convert/peer_fixtures/j2k_u10_dicom.dcm",
                           "brin_convert/peer_fixtures/j2k_u10_in12_dicom.dcm",
                           "../samples/ct_jpeg_lossless.dcm", "../samples/gradient_jpeg_baseline.dcm",
                           "../samples/ct_rle.dcm"};
  struct Change {
    const char* name;
    void (*apply)(std::string& file);
    const char* said;
  };
  const char* layout = "cannot be decoded!";
  const char* too_large = "Image too large to be read";
  const Change changes[] = {
      {"bits allocated 47120", [](std::string& f) { Set_US(f, 0x0028, 0x0100, 47120); }, layout},
      {"bits allocated 65535", [](std::string& f) { Set_US(f, 0x0028, 0x0100, 65535); }, layout},
      {"samples per pixel 255", [](std::string& f) { Set_US(f, 0x0028, 0x0002, 255); }, layout},
      {"65535 frames", [](std::string& f) { Insert_Frames(f, "65535"); }, too_large},
      {"-1 frames", [](std::string& f) { Insert_Frames(f, "-1"); }, too_large},
      {"2147483647 frames", [](std::string& f) { Insert_Frames(f, "2147483647"); }, too_large},
  };
  for (const char* sample : samples) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(sample) + ": " + change.name);
      Captured_Clear();
      std::string file = Fixtures.Text(sample);
      change.apply(file);
      size_t bytes = 0;
      EXPECT_EQ(Read(file, &bytes), 0);
      EXPECT_EQ(bytes, 0u);
      EXPECT_TRUE(Captured_Holds(change.said));
    }
  }
}

// A lossless frame smaller than its record (64 x 64 in a record of 128 x 128) is read as the
// stream's image, with the warning, rather than laid out at the record's width.
TEST_F(HostileInputTest, ALosslessFrameSmallerThanItsRecordIsReadAtItsOwnSize)
{
  std::string file = Fixtures.Text("../samples/ct_jpeg_lossless.dcm");
  std::string expected;
  ASSERT_EQ(Read(file, nullptr, &expected), 1);
  Set_US(file, 0x0028, 0x0010, 128);
  Set_US(file, 0x0028, 0x0011, 128);
  Captured_Clear();
  Msg_Level_Warning = MSG_WARNING;
  std::string pixels;
  uint16_t columns = 0;
  EXPECT_EQ(Read(file, nullptr, &pixels, &columns), 1);
  EXPECT_EQ(columns, 64);
  ASSERT_GE(pixels.size(), expected.size());
  EXPECT_TRUE(pixels.compare(0, expected.size(), expected) == 0) << pixels.size();
  EXPECT_TRUE(Captured_Holds("JPEG image has a different resolution (64x64) than the DICOM header (128x128)"));
}

// DCT streams of a few KB whose frame the codec would lay out far beyond what they code, each as a
// file and as the frame of a small DICOM record: refused before any buffer larger than the
// padding a file of their size is granted (a few hundred KB to 1.1 MB here). Before, a frame
// component that no scan codes, with the largest sampling factors, shrank the scanned plane while
// the result kept the frame's size (16 MB from 4 KB here; 512 MB from 63 KB at 16000 x 16000),
// and a DNL segment, after the scan, that stated more lines than the frame header or than the
// lines a frame of unknown height had coded, grew the plane to them unchecked (134 MB here).
TEST_F(HostileInputTest, ADctFrameLaidOutBeyondItsCodedBlocksIsRefused)
{
  const struct {
    const char* name;
    Bytes stream;
    bool as_file;  // a file's header of 0 lines is refused before its pixels
  } cases[] = {
      // The scanned component's 1024 x 1024 samples.
      {"unscanned component of the largest factors",
       least_dct_stream(Least_Dct_Frame{4096, 4096, {{1, 1, 1}, {2, 4, 4}}, 1, 128 * 128}), true},
      // A line of blocks, 8 lines of 2048 samples.
      {"DNL taller than the frame header", least_dct_stream(Least_Dct_Frame{8, 2048, {{1, 1, 1}}, 1, 256, Dnl(65535)}),
       true},
      {"DNL taller than a frame of unknown height",
       least_dct_stream(Least_Dct_Frame{0, 2048, {{1, 1, 1}}, 1, 256, Dnl(65535)}), false},
      // The blocks of the planes of one line of 65535 samples, at 4 x 4 and at 1 x 1, where the
      // MDU line that the interleaved scan codes holds 4 x 4 blocks an MDU (32 lines of buffers).
      {"interleaved scan of one line",
       least_dct_stream(Least_Dct_Frame{1, 65535, {{1, 4, 4}, {2, 1, 1}}, 2, 8192 + 2048}), true},
  };
  for (const auto& c : cases) {
    for (bool dicom : {false, true}) {
      if (!dicom && !c.as_file)
        continue;
      SCOPED_TRACE(std::string(c.name) + (dicom ? " in DICOM" : " as a file"));
      const std::string file = dicom ? Small_Dicom_Of(c.stream) : std::string(c.stream.begin(), c.stream.end());
      Captured_Clear();
      int got = 0;
      const uint64_t largest = Largest_Allocation_Of([&] { got = Read(file); });
      EXPECT_NE(got, 1);
      EXPECT_TRUE(Captured_Holds("Image too large to be read"));
      if (Largest_Allocation_Counted()) {
        EXPECT_TRUE(Image_Output_Fits(largest, UINT64_MAX, file.size())) << largest << " bytes";
      }
    }
  }
}

// A DCT stream of one coded frame of 4000 x 4000 at 12 bits (63 KB) and, each after an SOI, 39 or
// 249 frame headers of the next identifiers with a scan header without data, as a file and as
// the frame of a small DICOM record. Every frame's plane used to be granted by the first frame's
// data again and kept beside the others (576 MB, until the codec's memory files ran out): now
// the second frame is refused, and the read holds the first frame's plane at the most.
TEST_F(HostileInputTest, LaterFramesOfADctStreamAreGrantedNoPlaneByTheDataOfTheFirst)
{
  for (int frames : {40, 250}) {
    Least_Dct_Frame frame{4000, 4000, {{1, 1, 1}}, 1, 500 * 500, {}, 0, 12, frames};
    frame.image_start_before_scans = frame.frame_before_scans = frame.new_identifiers = true;
    const Bytes stream = least_dct_stream(frame);
    for (bool dicom : {false, true}) {
      SCOPED_TRACE(std::to_string(frames) + (dicom ? " frames in DICOM" : " frames as a file"));
      const std::string file = dicom ? Small_Dicom_Of(stream) : std::string(stream.begin(), stream.end());
      Captured_Clear();
      int got = 0;
      const uint64_t peak = Peak_Allocation_Of([&] { got = Read(file); });
      EXPECT_NE(got, 1);
      EXPECT_TRUE(Captured_Holds("Image too large to be read"));
      if (Largest_Allocation_Counted()) {
        const uint64_t plane = 4000 * 4000 * 2;
        EXPECT_LE(peak, plane + plane / 4) << peak << " bytes";
      }
    }
  }
}

// The other side of those bounds: valid flat images that the peers write at the least input
// their coding spends (cjpeg -optimize codes a blank block in exactly 2 bits, the lossless coders
// a flat sample in exactly 1), as files and in DICOM, read with the pixels of the peer's own
// decode. A bound that counted more than every valid stream spends (a third bit a block, the
// chroma at the luma's resolution, the blocks of every scan against the bytes of one) refuses
// them. A one bright pixel differs by a level where the codec's inverse DCT rounds otherwise
// than the peer's (the tolerance of its peer tests); every other sample is the peer's.
TEST_F(HostileInputTest, FlatImagesAtTheLeastInputOfTheirCodingRead)
{
  enum Kind { BLANK, CONSTANT, PIXEL };
  const struct {
    const char* name;
    const char* peer;  // "cjpeg <options>" (and djpeg), or the DICOM coder and its decoder
    int channels, bits, width, height;
    Kind kind;
    int tolerance;  // of a byte
  } cases[] = {
      {"cjpeg grey blank", "cjpeg -optimize", 1, 8, 2048, 2048, BLANK, 0},
      {"cjpeg grey one pixel", "cjpeg -optimize", 1, 8, 2048, 2048, PIXEL, 1},
      // Odd sizes: the interleaved scan codes its MDUs' padding blocks too.
      {"cjpeg 4:2:0 constant", "cjpeg -optimize -sample 2x2", 3, 8, 1000, 1000, CONSTANT, 0},
      {"cjpeg 4:2:0 one scan a component", "cjpeg -optimize -sample 2x2 -scans", 3, 8, 1024, 1024, BLANK, 0},
      {"dcmcjpeg baseline constant", "dcmcjpeg +eb|dcmdjpeg", 1, 8, 2048, 2048, CONSTANT, 0},
      {"dcmcjpeg extended 12-bit blank", "dcmcjpeg +ee|dcmdjpeg", 1, 12, 2048, 2048, BLANK, 0},
      {"dcmcjpeg lossless 16-bit one pixel", "dcmcjpeg +el|dcmdjpeg", 1, 16, 2048, 2048, PIXEL, 0},
      {"gdcmconv lossless 8-bit blank", "gdcmconv --jpeg|gdcmconv --raw", 1, 8, 2048, 2048, BLANK, 0},
  };
  Temp_Dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    using lossless_test::Samples;
    Samples source(static_cast<size_t>(c.width) * c.height * c.channels, 0);
    const uint16_t top = static_cast<uint16_t>((1u << c.bits) - 1);
    if (c.kind == CONSTANT)
      for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint16_t>(c.channels == 1 ? top * 2 / 5 : 100 + 50 * (i % 3));
    if (c.kind == PIXEL)
      source[(static_cast<size_t>(c.height / 2) * c.width + c.width / 3) * c.channels] = top;
    const std::string peer = c.peer;
    std::string stream_file, dicom_file, expected;
    if (peer.rfind("cjpeg", 0) == 0) {
      std::string options = peer;
      if (options.size() > 6 && options.compare(options.size() - 6, 6, "-scans") == 0) {
        const std::string script = "0;\n1;\n2;\n";
        Write_Test_File(dir.file("scans.txt"), script.data(), script.size());
        options += " " + dir.file("scans.txt");
      }
      lossless_test::Write_PNM(dir.file("in.pnm"), source, c.width, c.height, c.channels);
      ASSERT_TRUE(Command_Succeeds(options + " -outfile " + dir.file("f.jpg") + " " + dir.file("in.pnm")));
      ASSERT_TRUE(Command_Succeeds("djpeg -pnm -outfile " + dir.file("peer.pnm") + " " + dir.file("f.jpg")));
      ASSERT_TRUE(Command_Succeeds("img2dcm -i JPEG " + dir.file("f.jpg") + " " + dir.file("f.dcm")));
      const std::string pnm = Read_Test_File(dir.file("peer.pnm"));
      expected = pnm.substr(pnm.size() - source.size());
      stream_file = Read_Test_File(dir.file("f.jpg"));
    } else {
      lossless_test::Dicom_Image image;
      image.width = c.width;
      image.height = c.height;
      image.bits_allocated = c.bits > 8 ? 16 : 8;
      image.bits_stored = c.bits;
      image.pixels = lossless_test::To_Bytes(source, c.bits);
      Write_Test_File(dir.file("in.dcm"), lossless_test::Dicom_File(image));
      const size_t bar = peer.find('|');
      ASSERT_TRUE(Command_Succeeds(peer.substr(0, bar) + " " + dir.file("in.dcm") + " " + dir.file("f.dcm")));
      ASSERT_TRUE(Command_Succeeds(peer.substr(bar + 1) + " " + dir.file("f.dcm") + " " + dir.file("peer.dcm")));
      const lossless_test::Bytes pixels = lossless_test::Dicom_Native_Pixels(Read_Test_Bytes(dir.file("peer.dcm")));
      expected.assign(pixels.begin(), pixels.end());
      const lossless_test::Bytes stream = lossless_test::Dicom_Encapsulated_Stream(Read_Test_Bytes(dir.file("f.dcm")));
      stream_file.assign(stream.begin(), stream.end());
    }
    dicom_file = Read_Test_File(dir.file("f.dcm"));
    for (const std::string* file : {&stream_file, &dicom_file}) {
      SCOPED_TRACE(file == &dicom_file ? "in DICOM" : "as a file");
      Captured_Clear();
      std::string pixels;
      ASSERT_EQ(Read(*file, nullptr, &pixels), 1) << (Captured_Messages().empty() ? "" : Captured_Messages().back().text);
      ASSERT_EQ(pixels.size(), expected.size());
      size_t differ = 0;
      int far = 0;
      for (size_t i = 0; i < pixels.size(); ++i) {
        const int d = std::abs(static_cast<unsigned char>(pixels[i]) - static_cast<unsigned char>(expected[i]));
        differ += d != 0;
        far = std::max(far, d);
      }
      EXPECT_LE(far, c.tolerance);
      EXPECT_LE(differ, c.tolerance != 0 ? 64u : 0u);
    }
  }
}

}  // namespace
