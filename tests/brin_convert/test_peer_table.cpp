// Files made by the peers (tools/make_peer_fixtures.py), read the way the browser reads them
// (detection, header dispatcher, image dispatcher) and compared sample by sample with what a
// peer decodes them to: big-endian colour, RGB and YCbCr JPEG, JPEG-2000 of every precision and
// sign (colour of 12 and 16 bits in DICOM by its 8 most significant bits), RLE of every sample
// size and planar RLE colour, full-range YCbCr, multi-frame planar colour, big-endian palette
// indices, lossless JPEG with a point transform, frames cut into fragments, 1-bit pixels,
// elements stored as UN, a 32-bit dose grid, data sets without pixel data, damaged files (cut in
// their pixel data, a bare data set opening with a sequence, a meta group stating the wrong
// transfer syntax, VR letters in lower case, per-frame groups beyond the pixel data, plain frames
// cut inside the last), progressive DCT frames refused with their reason, the texts
// of every character set, signed full-range images in files that state their sign, Adobe CMYK
// and YCCK JPEG, and colour JPEG whose green and blue have fewer samples than red.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "conv_name_fct.h"
#include "conv_register.h"
#include "conv_time_fct.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"
#include "win_utf8.h"

namespace {

const Fixture_Folder Fixtures{"brin_convert/peer_fixtures/"};

std::vector<unsigned char> Bytes_Of(const std::string& path)
{
  const std::string bytes = Read_Test_File(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Sample i of bytes holding samples of width bytes, little endian.
int64_t Sample(const unsigned char* bytes, size_t width, size_t i, bool sign)
{
  uint64_t v = 0;
  for (size_t k = 0; k < width; ++k)
    v |= static_cast<uint64_t>(bytes[i * width + k]) << (8 * k);
  if (sign && width < 8 && (v >> (8 * width - 1)) != 0)
    return static_cast<int64_t>(v) - (int64_t(1) << (8 * width));
  return static_cast<int64_t>(v);
}

class PeerTable : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Error = MSG_WARNING;
    Msg_Level_Warning = MSG_WARNING;
  }
};

// ---- samples against a peer's decode --------------------------------------------------------

struct Peer_File {
  const char* name;
  const char* extension;
  const char* peer;  // what made NAME.peer.raw
  int tolerance;     // the largest difference allowed: lossy JPEG decoders differ a little
  bool signed_full_range = false;  // signed 16-bit samples the file states, beyond +-32000
};

std::ostream& operator<<(std::ostream& out, const Peer_File& f) { return out << f.name; }

// Each file's case is named after it.
std::string Peer_File_Name(const ::testing::TestParamInfo<Peer_File>& info) { return info.param.name; }

class PeerSamples : public PeerTable, public ::testing::WithParamInterface<Peer_File> {};

TEST_P(PeerSamples, AgreeWithThePeer)
{
  const Peer_File& c = GetParam();
  SCOPED_TRACE(std::string(c.name) + " against " + c.peer);
  Browser_Read file(Fixtures.Path(std::string(c.name) + c.extension));
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr) << "format " << file.format;
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);

  const std::vector<unsigned char> peer = Bytes_Of(Fixtures.Path(std::string(c.name) + ".peer.raw"));
  const size_t planes = ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1;
  const size_t samples = size_t(ima->x) * ima->y * ima->z * ima->t * planes;
  ASSERT_GT(samples, 0u);
  const size_t width = ima->g2.pix_store / 8;
  const size_t peer_width = peer.size() / samples;
  ASSERT_EQ(peer.size(), samples * peer_width) << "the peer's decode has the record's size";
  ASSERT_GE(ima->data_size, samples * width);

  if (c.signed_full_range) {
    EXPECT_EQ(ima->g2.pix_sign, 1);
    EXPECT_EQ(ima->g2.pix_type, PIX_S16);
    EXPECT_LT(ima->g2.pix_min, -32000);
    EXPECT_GT(ima->g2.pix_max, 32000);
  }
  const unsigned char* data = static_cast<const unsigned char*>(ima->data);
  const bool sign = ima->g2.pix_sign != 0;
  int64_t largest = 0;
  size_t first_bad = samples;
  for (size_t i = 0; i < samples; ++i) {
    int64_t d = Sample(data, width, i, sign) - Sample(peer.data(), peer_width, i, sign);
    d = d < 0 ? -d : d;
    if (d > c.tolerance && first_bad == samples)
      first_bad = i;
    largest = d > largest ? d : largest;
  }
  EXPECT_LE(largest, c.tolerance)
      << "first at sample " << first_bad << ": "
      << (first_bad < samples ? Sample(data, width, first_bad, sign) : 0) << " against "
      << (first_bad < samples ? Sample(peer.data(), peer_width, first_bad, sign) : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PeerSamples,
    ::testing::Values(
        // Explicit VR big endian colour: the byte order of a data set is not its sample order.
        Peer_File{"be_grey8", ".dcm", "pydicom", 0},
        Peer_File{"be_grey16", ".dcm", "pydicom", 0},
        Peer_File{"be_rgb8_planar0", ".dcm", "pydicom", 0},
        Peer_File{"be_rgb8_planar1", ".dcm", "pydicom", 0},
        Peer_File{"be_rgb16", ".dcm", "pydicom", 0},
        // Colour JPEG: RGB streams are not converted from YCbCr, YCbCr ones are (dcmdjpeg
        // interpolates subsampled chroma, the codec repeats it).
        Peer_File{"jpeg_rgb_kept", ".dcm", "dcmdjpeg", 4},
        Peer_File{"jpeg_ybr422", ".dcm", "dcmdjpeg", 8},
        Peer_File{"jpeg_ybr444", ".dcm", "dcmdjpeg", 4},
        Peer_File{"jpeg_adobe_rgb", ".jpg", "djpeg", 4},
        Peer_File{"jpeg_jfif_ycc", ".jpg", "djpeg", 4},
        // Without either segment: components named 'R', 'G', 'B', or a record that says RGB.
        Peer_File{"jpeg_rgb_named", ".jpg", "djpeg", 4},
        Peer_File{"jpeg_rgb_bare", ".dcm", "dcmdjpeg", 4},
        // Green and blue with fewer samples than red: gdcm's 4:2:0 YCbCr stream in a record that
        // says RGB, shown as its stream decodes (the record's peers show its YCbCr bytes), and an
        // Adobe RGB stream whose green and blue are spread over the pixels they cover.
        Peer_File{"jpeg_420_said_rgb", ".dcm", "djpeg", 4},
        Peer_File{"jpeg_adobe_rgb_subsampled", ".jpg", "djpeg", 4},
        // JPEG-2000: only signed components are sign-extended.
        Peer_File{"j2k_u10", ".j2k", "opj_decompress", 0},
        Peer_File{"j2k_u12", ".j2k", "opj_decompress", 0},
        Peer_File{"j2k_u16", ".j2k", "opj_decompress", 0},
        Peer_File{"j2k_s12", ".j2k", "opj_decompress", 0},
        Peer_File{"j2k_u10_dicom", ".dcm", "gdcmconv --raw", 0},
        Peer_File{"j2k_u12_dicom", ".dcm", "gdcmconv --raw", 0},
        Peer_File{"j2k_u16_dicom", ".dcm", "gdcmconv --raw", 0},
        Peer_File{"j2k_s12_dicom", ".dcm", "gdcmconv --raw", 0},
        Peer_File{"j2k_u10_in12_dicom", ".dcm", "gdcmconv --raw", 0},
        Peer_File{"j2k_rgb_rct_dicom", ".dcm", "gdcmconv --raw", 0},
        // Colour of 12 and 16 bits, as the JP2 file shows it: the 8 most significant bits of each
        // sample, signed ones in two's complement; two frames each in their own slot.
        Peer_File{"j2k_rgbu12_opj_dicom", ".dcm", "opj_decompress, high bytes", 0},
        Peer_File{"j2k_rgbu16_opj_dicom", ".dcm", "opj_decompress, high bytes", 0},
        Peer_File{"j2k_rgbs12_opj_dicom", ".dcm", "opj_decompress, high bytes", 0},
        Peer_File{"j2k_rgbs16_opj_dicom", ".dcm", "opj_decompress, high bytes", 0},
        Peer_File{"j2k_rgbu12_dicom", ".dcm", "gdcmconv --raw, high bytes", 0},
        Peer_File{"j2k_rgbu16_dicom", ".dcm", "gdcmconv --raw, high bytes", 0},
        Peer_File{"j2k_rgbs12_dicom", ".dcm", "gdcmconv --raw, high bytes", 0},
        Peer_File{"j2k_rgbs16_dicom", ".dcm", "gdcmconv --raw, high bytes", 0},
        Peer_File{"j2k_rgbu16_frames_opj_dicom", ".dcm", "opj_decompress, high bytes", 0},
        // RLE: the first segment of a sample holds its most significant byte.
        Peer_File{"rle_grey8", ".dcm", "dcmdrle and pydicom", 0},
        Peer_File{"rle_grey16", ".dcm", "dcmdrle and pydicom", 0},
        Peer_File{"rle_grey32", ".dcm", "dcmdrle and pydicom", 0},
        Peer_File{"rle_rgb8", ".dcm", "dcmdrle and pydicom", 0},
        Peer_File{"rle_rgb16", ".dcm", "dcmdrle and pydicom", 0},
        // The segments are interleaved per pixel whatever the planar configuration says.
        Peer_File{"rle_rgb8_planar1", ".dcm", "dcmdrle and pydicom", 0},
        // Full-range YCbCr becomes RGB words; the peer rounds where the reader truncates.
        Peer_File{"ybr_full_planar0", ".dcm", "pydicom", 1},
        Peer_File{"ybr_full_planar1", ".dcm", "pydicom", 1},
        Peer_File{"rle_ybr_full", ".dcm", "pydicom", 1},
        // Planar colour of three frames: each frame holds its own planes.
        Peer_File{"multiframe_rgb8_planar1", ".dcm", "pydicom", 0},
        // Frames cut into fragments: the offset table counts the frames, not the fragments.
        Peer_File{"jpeg_lossless_fragments", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        Peer_File{"jpeg_lossless_multiframe_fragments", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        Peer_File{"rle_multiframe_fragments", ".dcm", "dcmdrle", 0},
        Peer_File{"j2k_multiframe_fragments", ".dcm", "gdcmconv --raw, unfragmented", 0},
        // 16-bit palette indices of a big-endian data set, kept as indices.
        Peer_File{"palette16_be", ".dcm", "pydicom", 0},
        // Lossless JPEG with a point transform: the samples come back shifted left.
        Peer_File{"jpeg_lossless_pt2_u12", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        Peer_File{"jpeg_lossless_pt3_u8", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        // Lossless JPEG of ramps over the whole range: the first difference, of size 16, has no
        // additional bits, and the reading that codes the scan exactly stays.
        Peer_File{"jpeg_lossless_ramp16_sv2", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        Peer_File{"jpeg_lossless_ramp16_sv4", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        Peer_File{"jpeg_lossless_ramp16_sv7", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        Peer_File{"jpeg_lossless_ramp14_sv4", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        Peer_File{"jpeg_lossless_ramp16_gdcm", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        Peer_File{"jpeg_lossless_diagonal16_sv5", ".dcm", "dcmdjpeg and gdcmconv --raw", 0},
        // The first pixel of a byte in its least significant bit.
        Peer_File{"bits1_odd", ".dcm", "pydicom", 0},
        Peer_File{"un_elements", ".dcm", "pydicom", 0},
        Peer_File{"rtdose32", ".dcm", "pydicom", 0}),
    Peer_File_Name);

// JPEG and JPEG-2000 files as other encoders write them.
INSTANTIATE_TEST_SUITE_P(
    ImageFiles, PeerSamples,
    ::testing::Values(
        // 4:2:0 chroma over odd sizes: each chroma sample covers its two lines and columns up to
        // the last ones (djpeg -nosmooth repeats chroma as the codec does).
        Peer_File{"jpeg_420_odd", ".jpg", "djpeg -nosmooth", 4},
        // An unsigned 16-bit code stream in two bands either side of 32768 stays unsigned: the
        // stream states its sign.
        Peer_File{"j2k_u16_bands", ".j2k", "opj_decompress", 0},
        // Packets with SOP and EPH markers.
        Peer_File{"j2k_sop_eph", ".j2k", "opj_decompress", 0},
        // 16-bit colour: the 8 most significant bits of each sample.
        Peer_File{"j2k_rgb16", ".jp2", "opj_decompress, high bytes", 0}),
    Peer_File_Name);

// Damaged and non-conformant files as archives hold them, read as far as a peer reads them.
INSTANTIATE_TEST_SUITE_P(
    Damaged, PeerSamples,
    ::testing::Values(
        // Cut inside its pixel data, the element stating more bytes than the whole file: the
        // rows the file holds, the rest zero.
        Peer_File{"cut_in_pixel_data", ".dcm", "gdcmconv --raw", 0},
        // No file meta group, and a sequence of undefined length among the first elements: the
        // data set is still found.
        Peer_File{"bare_early_sequence", ".dcm", "pydicom, on the source", 0},
        // A file meta group that states implicit VR over an explicit data set.
        Peer_File{"meta_implicit_data_explicit", ".dcm", "pydicom", 0},
        // Bits Stored above Bits Allocated: the data's own sample size holds.
        Peer_File{"bits_stored_above_allocated", ".dcm", "pydicom", 0},
        // A private element of VR SQ over bytes that are no items: the elements after it count.
        Peer_File{"private_sq_of_bytes", ".dcm", "pydicom", 0},
        // The image description after the pixel data.
        Peer_File{"description_after_pixels", ".dcm", "pydicom", 0},
        // VR letters in lower case: the VRs they name.
        Peer_File{"lower_case_vr", ".dcm", "gdcmconv --raw", 0},
        // Per-frame groups for more frames than the pixel data holds, and no Number of Frames:
        // the frames held. Number of Frames stated over pixel data cut short: all of them, the
        // rows the file holds and the rest zero.
        Peer_File{"per_frame_items_beyond_pixels", ".dcm", "pydicom", 0},
        Peer_File{"per_frame_cut_in_pixel_data", ".dcm", "gdcmconv --raw", 0},
        // Plain frames cut half-way through the last: the samples it holds, the rest zero.
        Peer_File{"frames_cut_in_last", ".dcm", "gdcmconv --raw", 0},
        // Three frames placed by their per-frame groups alone.
        Peer_File{"per_frame_positions", ".dcm", "pydicom", 0}),
    Peer_File_Name);

// ---- DCT frames of 16 bits -------------------------------------------------------------------

// gdcmconv's lossy JPEG of 12- and 16-bit sources: DCT frames whose header states 16 bits, which
// sequential DCT does not have. gdcm wraps their coefficients to 16 bits as it codes them, so
// that what they hold is no image (gdcm's own decode gives a blank 16-bit source back as 32768);
// dcmdjpeg refuses them, and the reader does too, with the reason, rather than show them with
// the level of 12 bits (a blank image as 2048). Each file is still listed.
TEST_F(PeerTable, DctFramesOfSixteenBitsAreRefusedWithTheirReason)
{
  struct Dct16_File {
    const char* name;
    int stored;
  };
  const Dct16_File files[] = {{"dct16_u12_blank", 12}, {"dct16_u12_grey", 12}, {"dct16_u12_noise", 12},
                              {"dct16_u16_constant", 16}, {"dct16_u16_grey", 16}};
  for (const Dct16_File& f : files) {
    SCOPED_TRACE(f.name);
    Browser_Read file(Fixtures.Path(std::string(f.name) + ".dcm"));
    Brin_Image* ima = file.first();
    ASSERT_NE(ima, nullptr) << "format " << file.format;
    EXPECT_EQ(ima->g2.pix_size, f.stored);
    Captured_Clear();
    EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima), 0);
    EXPECT_EQ(ima->data, nullptr);
    EXPECT_TRUE(Captured_Holds("Unsupported DCT sample precision 16: a DCT frame holds 8 or 12 bits."))
        << Captured_Log();
  }
}

// ---- progressive DCT frames -------------------------------------------------------------------

// dcmcjpeg's progressive frames (+ep), which the codec does not decode: the record is listed with
// the frames dcmdjpeg decodes, and its read fails with the codec's reason and the frame's, as a
// single such frame's does, rather than show every frame black.
TEST_F(PeerTable, ProgressiveFramesAreRefusedWithTheirReason)
{
  Browser_Read file(Fixtures.Path("jpeg_progressive_frames.dcm"));
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr) << "format " << file.format;
  const size_t peer = Bytes_Of(Fixtures.Path("jpeg_progressive_frames.peer.raw")).size();
  EXPECT_EQ(size_t(ima->x) * ima->y * ima->z * ima->t, peer);
  ASSERT_EQ(ima->z * ima->t, 3);
  Captured_Clear();
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima), 0);
  EXPECT_EQ(ima->data, nullptr);
  EXPECT_TRUE(Captured_Holds("Failed to uncompress JPEG stream !")) << Captured_Log();
  EXPECT_TRUE(Captured_Holds_Plain("Frame 1 of 3 cannot be decoded!")) << Captured_Log();
}

// ---- values the peer reads -------------------------------------------------------------------

std::map<std::string, std::string> Values_Of(const std::string& path)
{
  std::map<std::string, std::string> values;
  std::istringstream in(Read_Test_File(path));
  std::string key, rest;
  while (in >> key && std::getline(in, rest))
    values[key] = rest.substr(rest.find_first_not_of(' '));
  return values;
}

// Every element but the pixel data stored with VR UN: the getters read the values with the
// dictionary's VR, as pydicom does, so that names, dates, sizes and multi-valued DS come out.
TEST_F(PeerTable, ElementsStoredAsUNReadAsTheirDictionaryVR)
{
  std::map<std::string, std::string> peer = Values_Of(Fixtures.Path("un_elements.values.txt"));
  Browser_Read file(Fixtures.Path("un_elements.dcm"));
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr);
  EXPECT_EQ(ima->x, 48);
  EXPECT_EQ(ima->y, 40);
  EXPECT_EQ(ima->g2.pix_size, 12);
  char name[128];
  ASSERT_NE(Brin_Name_To_DICOM_Str(&ima->g3.patient_name, name, sizeof name), nullptr);
  EXPECT_EQ(name, peer["PatientName"]);
  if (ima->g1.study_date.state == BRIN_VALUE_TEXT)
    Brin_Date_Extract(&ima->g1.study_date);
  int year = 0, month = 0, day = 0;
  ASSERT_EQ(Brin_Date_Get(&ima->g1.study_date, &year, &month, &day), 1);
  char date[16];
  snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
  EXPECT_EQ(date, peer["StudyDate"]);
  std::istringstream spacing(peer["PixelSpacing"]), position(peer["ImagePositionPatient"]);
  float row = 0, column = 0, px = 0, py = 0, pz = 0;
  spacing >> row >> column;
  position >> px >> py >> pz;
  // DICOM gives the row spacing (between rows, along y) first.
  EXPECT_FLOAT_EQ(ima->g1.inc.y, row);
  EXPECT_FLOAT_EQ(ima->g1.inc.x, column);
  EXPECT_FLOAT_EQ(ima->g1.org.x, px);
  EXPECT_FLOAT_EQ(ima->g1.org.y, py);
  EXPECT_FLOAT_EQ(ima->g1.org.z, pz);
}

// The patient's name written with VR LO: its text is the name pydicom reads.
TEST_F(PeerTable, NameWrittenAsAnotherTextVRIsReadAsAName)
{
  std::map<std::string, std::string> peer = Values_Of(Fixtures.Path("name_as_lo.values.txt"));
  Browser_Read file(Fixtures.Path("name_as_lo.dcm"));
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr);
  char name[128];
  ASSERT_NE(Brin_Name_To_DICOM_Str(&ima->g3.patient_name, name, sizeof name), nullptr);
  EXPECT_EQ(name, peer["PatientName"]);
}

// A dose grid of 32 unsigned bits shows the range pydicom reads, and the values its rescale
// gives.
TEST_F(PeerTable, DoseGridOf32UnsignedBitsKeepsItsRange)
{
  Browser_Read file(Fixtures.Path("rtdose32.dcm"));
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  const std::vector<unsigned char> peer = Bytes_Of(Fixtures.Path("rtdose32.peer.raw"));
  int64_t low = INT64_MAX, high = 0;
  for (size_t i = 0; i + 4 <= peer.size(); i += 4) {
    int64_t v = Sample(peer.data(), 4, i / 4, false);
    low = v < low ? v : low;
    high = v > high ? v : high;
  }
  EXPECT_EQ(ima->g2.pix_min, low);
  EXPECT_EQ(ima->g2.pix_max, high);
  // The rescale gives the dose.
  EXPECT_NEAR(ima->g2.float_max, high * 1.5e-8, high * 1.5e-8 * 1e-6);
}

// An unsigned 16-bit code stream in two bands either side of 32768, whose signed reading would
// span less: the stream says its samples are unsigned, so no sign is tried on it.
TEST_F(PeerTable, UnsignedJPEG2000StreamInTwoBandsStaysUnsigned)
{
  Browser_Read file(Fixtures.Path("j2k_u16_bands.j2k"));
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  EXPECT_EQ(ima->g2.pix_sign, 0);
  EXPECT_LT(ima->g2.pix_min, 400);
  EXPECT_GT(ima->g2.pix_max, 59000);
}

// ---- data sets without pixel data ------------------------------------------------------------

// A report or presentation state has no size, and the header read refuses it; a data set with a
// size and no pixel data is a record whose pixel read is refused with its own message (it was
// read from offset 0, the file's preamble, as an image).
TEST_F(PeerTable, DataSetsWithoutPixelDataGiveNoImage)
{
  for (const char* name : {"no_pixels_sr.dcm", "no_pixels_pr.dcm"}) {
    Browser_Read file(Fixtures.Path(name));
    EXPECT_EQ(file.format, FORMAT_DICOM_FILE) << name;
    EXPECT_EQ(file.first(), nullptr) << name;
  }
  Browser_Read file(Fixtures.Path("no_pixels_private.dcm"));
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr);
  EXPECT_FALSE(Brin_Image_Has_Pixel_Data(ima));
  Captured_Clear();
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima), 0);
  EXPECT_EQ(ima->data, nullptr);
  EXPECT_TRUE(Captured_Holds("No pixel data in this data set!"));
  EXPECT_FALSE(Captured_Holds("End of File while reading"));
  // Every image of the table has pixel data.
  Browser_Read image(Fixtures.Path("rle_grey8.dcm"));
  ASSERT_NE(image.first(), nullptr);
  EXPECT_TRUE(Brin_Image_Has_Pixel_Data(image.first()));
}

// The image description after the pixel data gives the record its size before the pixel data
// are placed: nothing says the size is invalid. The same file without its rows still says so,
// from the pixel data and from the header read that refuses it.
TEST_F(PeerTable, DescriptionAfterThePixelsIsNoInvalidSize)
{
  const char* invalid = "    \xF1\x04" "ERROR:\x02 Invalid image resolution";
  {
    Browser_Read file(Fixtures.Path("description_after_pixels.dcm"));
    ASSERT_NE(file.first(), nullptr);
    EXPECT_EQ(file.first()->y, 40);
    EXPECT_FALSE(Captured_Holds("Invalid image resolution")) << Captured_Log();
  }
  std::string bytes = Read_Test_File(Fixtures.Path("description_after_pixels.dcm"));
  const std::string rows("\x28\x00\x10\x00US", 6);
  const size_t at = bytes.find(rows);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2] = 0x12;  // (0028,0012), which sets no size
  Temp_Dir dir;
  Captured_Clear();
  Browser_Read file(dir.write_file("without_rows.dcm", bytes));
  EXPECT_EQ(file.first(), nullptr);
  EXPECT_EQ(Captured_Count(invalid), 2) << Captured_Log();
}

// ---- texts of every character set ---------------------------------------------------------------

// A record's text as the panes show it (the drawing layer takes texts that are not UTF-8 for
// Latin-1); "-" for none.
std::string Shown(const char* text)
{
  if (text == nullptr || text[0] == '\0')
    return "-";
  const size_t n = strlen(text);
  return Utf8_Of(text, n, Is_Utf8(text, n));
}

// The study time as hh:mm:ss, or "none" when the record has none.
std::string Time_Shown(Brin_Time* time)
{
  if (time->state == BRIN_VALUE_TEXT)
    Brin_Time_Extract(time);
  int hour = 0, minute = 0;
  float seconds = 0.0f;
  if (Brin_Time_Get(time, &hour, &minute, &seconds) != 1)
    return "none";
  char text[16];
  snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, static_cast<int>(seconds));
  return text;
}

// Patient name, institution and study description in every character set pydicom writes, as
// pydicom decodes them: ISO 2022 with code extensions (Japanese, Korean, Chinese, Latin-1 with
// Cyrillic), whose two-byte characters hold '^' and '\' bytes, the single-byte sets, GBK and
// GB18030, UTF-8; a name of component groups gives the components of its first group that
// holds a name; a text of 64 two-byte characters keeps them all, one of 70 its first 64. Study
// times that no clock shows ("25", "2460") are left out instead of wrapping into another time.
TEST_F(PeerTable, TextsOfEveryCharacterSetShowWhatPydicomDecodes)
{
  const char* const names[] = {
      "text_default", "text_latin1", "text_latin2", "text_latin3", "text_latin4", "text_cyrillic",
      "text_cyrillic_64", "text_arabic", "text_greek", "text_hebrew", "text_latin5", "text_thai",
      "text_katakana", "text_utf8", "text_utf8_64", "text_gb18030", "text_gbk",
      "text_iso2022_ir6", "text_japanese", "text_japanese_ideographic", "text_japanese_159",
      "text_japanese_katakana", "text_korean", "text_chinese_ir58", "text_latin1_cyrillic",
      "text_time_25", "text_time_2460", "text_time_short"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::map<std::string, std::string> peer = Values_Of(Fixtures.Path(std::string(name) + ".values.txt"));
    Browser_Read file(Fixtures.Path(std::string(name) + ".dcm"));
    Brin_Image* ima = file.first();
    ASSERT_NE(ima, nullptr);
    const Brin_Name& pn = ima->g3.patient_name;
    EXPECT_EQ(Shown(pn.family), peer["Family"]);
    EXPECT_EQ(Shown(pn.given), peer["Given"]);
    EXPECT_EQ(Shown(pn.middle), peer["Middle"]);
    EXPECT_EQ(Shown(pn.prefix), peer["Prefix"]);
    EXPECT_EQ(Shown(pn.suffix), peer["Suffix"]);
    EXPECT_EQ(Shown(ima->g3.hospital_name), peer["InstitutionName"]);
    EXPECT_EQ(Shown(ima->g1.study_comment), peer["StudyDescription"]);
    EXPECT_EQ(Time_Shown(&ima->g1.study_time), peer["StudyTime"]);
  }
}

// ---- signs the files state -------------------------------------------------------------------

// Signed 16-bit samples over nearly the whole range, in two bands away from 0, in files that
// state their sign and byte order. Read unsigned (or byte-swapped) the bands would span less, so
// a range test would take that reading; the record keeps the file's sign and every sample (the
// source's, which each peer gives back).
INSTANTIATE_TEST_SUITE_P(
    StatedSign, PeerSamples,
    ::testing::Values(Peer_File{"j2k_s16_bands", ".j2k", "opj_decompress", 0, true},
                      Peer_File{"dicom_s16_bands", ".dcm", "pydicom", 0, true},
                      Peer_File{"j2k_s16_bands_dicom", ".dcm", "gdcmconv --raw", 0, true},
                      Peer_File{"jpeg_lossless_s16_bands_dicom", ".dcm", "dcmdjpeg", 0, true},
                      Peer_File{"tiff_s16_bands", ".tif", "ImageMagick", 0, true},
                      Peer_File{"tiff_s16_bands_be_lzw", ".tif", "ImageMagick", 0, true},
                      Peer_File{"tiff_s16_bands_tiled", ".tif", "ImageMagick", 0, true}),
    Peer_File_Name);

// Four components under an Adobe segment: inverted CMYK (transform 0) and YCCK (transform 2)
// as ImageMagick shows them in sRGB, R, G, B and an opaque alpha per pixel.
INSTANTIATE_TEST_SUITE_P(
    AdobeFourComponents, PeerSamples,
    ::testing::Values(Peer_File{"jpeg_ycck_adobe", ".jpg", "ImageMagick -colorspace sRGB", 4},
                      Peer_File{"jpeg_cmyk_adobe", ".jpg", "ImageMagick -colorspace sRGB", 4}),
    Peer_File_Name);

}  // namespace
