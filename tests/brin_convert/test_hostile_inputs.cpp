// Hostile files met among good ones: peer-made files with one field changed so that they claim far
// more than they hold. Each goes the image browser's reading road (detection, header, pixels) and
// is refused with a clear message, or read within its bounds, before anything large is allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture_hook.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "reader_checks.h"
#include "temp_dir.h"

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

}  // namespace
