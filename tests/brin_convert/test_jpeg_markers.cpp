// Marker analysis of JPEG and JPEG-2000 streams made by the peers, JP2 boxes, and the walk's
// bounds on cut and damaged streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "conv_header_copy.h"
#include "conv_image.h"
#include "local_JPEG_Brin.h"
#include "temp_dir.h"
#include "test_lossless_support.h"

using namespace lossless_test;

namespace {

// The frame is wider than high, so a reader that swaps the two fails the size checks. The raw
// sizes behind the lossy ratio and the stacked planes of Opj come from the same two numbers.
const int W = 40, H = 24;

// Holds a fresh header record for one analysis and frees it at the end of the scope, also when an
// ASSERT leaves the test early. It must not be copied: the implicit copy would share ima, and both
// destructors would free it.
struct Record {
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ~Record() { Brin_Image_Free_Header(nullptr, ima); }
};

// Writes a synthetic PNM into the test's folder, lets cjpeg compress it and returns the file. The
// check on the command is an EXPECT because an ASSERT cannot be used in a function that returns a
// value, so after a failed command the function still goes on to the read.
Bytes Cjpeg(const std::string& options, int components, Temp_Dir& dir)
{
  Write_PNM(dir.file("in.pnm"), Synthetic(W, H, components, 8, 4), W, H, components);
  EXPECT_TRUE(Command_Succeeds("cjpeg " + options + " -outfile " + dir.file("out.jpg") + " " + dir.file("in.pnm")));
  return Read_Test_Bytes(dir.file("out.jpg"));
}

// Wraps synthetic pixels in a DICOM file, has the tool compress it into a second DICOM file, and
// returns only the encapsulated JPEG stream, which is what JPEG_Analyse_Header takes.
Bytes Dicom_Stream(const std::string& tool, int bits, Temp_Dir& dir)
{
  Dicom_Image image;
  image.width = W;
  image.height = H;
  // Samples of more than 8 bits take whole 16-bit words: 12 bits are stored in 16 allocated, 8
  // bits in 8.
  image.bits_allocated = bits > 8 ? 16 : 8;
  image.bits_stored = bits;
  image.pixels = To_Bytes(Synthetic(W, H, 1, bits, 2), bits);
  Write_Test_File(dir.file("in.dcm"), Dicom_File(image));
  EXPECT_TRUE(Command_Succeeds(tool + " " + dir.file("in.dcm") + " " + dir.file("out.dcm")));
  return Dicom_Encapsulated_Stream(Read_Test_Bytes(dir.file("out.dcm")));
}

Bytes Opj(const std::string& options, int components, int bits, const char* container, Temp_Dir& dir)
{
  // The raw input is planar, so the components are made as one grey picture of H * components
  // rows: three components give 40 x 72 samples, which the encoder splits into three planes of 40
  // x 24. Raw data has no header, hence the sizes, depth and sign in the -F option.
  Write_Test_File(dir.file("in.rawl"), To_Bytes(Synthetic(W, H * components, 1, bits, 6), bits));
  // opj_compress picks its output by the file extension: j2k gives a bare code stream, jp2 the
  // same wrapped in boxes.
  std::string out = dir.file(std::string("out.") + container);
  EXPECT_TRUE(Command_Succeeds("opj_compress -i " + dir.file("in.rawl") + " -o " + out + " -n 3 -F " + std::to_string(W) +
                       "," + std::to_string(H) + "," + std::to_string(components) + "," + std::to_string(bits) +
                       ",u " + options));
  return Read_Test_Bytes(out);
}

// One row of the table below. make is a function, not a ready stream, so the external encoders run
// inside the test that needs them and not while the table is being initialised.
struct Kind_Case {
  const char* name;
  std::function<Bytes(Temp_Dir&)> make;
  uint8_t kind;
  int bits;        // expected pix_size (0: not checked)
  int planes;      // expected pix_plane
  bool lossy;      // lossy flag set
  bool missing;    // the missing-markers error is expected
};

Encoder_Options Lossless(int bits, int components)
{
  Encoder_Options o;
  o.bits = bits;
  o.components = components;
  return o;
}

// Kind and lossy flag are separate expectations: lossless colour is expected as JPEG_KIND_DCT with
// the lossy flag off, so the kind alone does not tell whether data was lost. The option -d 5,3
// moves the image origin, so the stream states extents of 45 and 27, and the expected 40 x 24 has
// to come from the difference.
const Kind_Case Kind_Cases[] = {
    {"baseline", [](Temp_Dir& d) { return Cjpeg("-baseline", 1, d); }, JPEG_KIND_DCT, 8, 1, true, false},
    {"baseline_colour", [](Temp_Dir& d) { return Cjpeg("-baseline", 3, d); }, JPEG_KIND_DCT, 8, 3, true, false},
    {"extended_12_bits", [](Temp_Dir& d) { return Dicom_Stream("dcmcjpeg +ee", 12, d); }, JPEG_KIND_DCT, 12, 1, true, false},
    {"progressive", [](Temp_Dir& d) { return Cjpeg("-progressive", 3, d); }, JPEG_KIND_DCT, 8, 3, true, false},
    {"arithmetic", [](Temp_Dir& d) { return Cjpeg("-arithmetic", 1, d); }, JPEG_KIND_ARITHMETIC, 8, 1, false, false},
    {"lossless_grey", [](Temp_Dir&) { return Lossless_Encode(Synthetic(W, H, 1, 12, 1), W, H, Lossless(12, 1)); },
     JPEG_KIND_LOSSLESS, 12, 1, false, false},
    {"lossless_colour", [](Temp_Dir&) { return Lossless_Encode(Synthetic(W, H, 3, 8, 1), W, H, Lossless(8, 3)); },
     JPEG_KIND_DCT, 8, 3, false, false},
    {"lossless_dcmcjpeg_16", [](Temp_Dir& d) { return Dicom_Stream("dcmcjpeg +el", 16, d); }, JPEG_KIND_LOSSLESS, 16, 1,
     false, false},
    // JPEG-LS frames (SOF55) are recognised so that the readers can say they are not supported.
    {"jpeg_ls", [](Temp_Dir& d) { return Dicom_Stream("dcmcjpls", 12, d); }, JPEG_KIND_LS, 0, 0, false, false},
    {"j2k_code_stream", [](Temp_Dir& d) { return Opj("-d 5,3", 1, 12, "j2k", d); }, JPEG_KIND_2000, 12, 1, false, false},
    {"j2k_colour", [](Temp_Dir& d) { return Opj("", 3, 8, "j2k", d); }, JPEG_KIND_2000, 8, 3, false, false},
    // Streams that announce SOP and EPH markers (Scod 2 and 4) are read: the decoder skips
    // the markers. Streams of four components are refused.
    {"j2k_with_sop", [](Temp_Dir& d) { return Opj("-SOP", 1, 8, "j2k", d); }, JPEG_KIND_2000, 8, 1, false, false},
    {"j2k_with_sop_and_eph", [](Temp_Dir& d) { return Opj("-SOP -EPH -c [64,64]", 1, 8, "j2k", d); }, JPEG_KIND_2000,
     8, 1, false, false},
    {"j2k_four_components", [](Temp_Dir& d) { return Opj("", 4, 8, "j2k", d); }, JPEG_KIND_NONE, 0, 0, false, false},
    {"no_frame", [](Temp_Dir&) { return Bytes{0xFF, 0xD8, 0xFF, 0xD9}; }, JPEG_KIND_NONE, 0, 0, false, true},
};

class Marker_Kind : public testing::TestWithParam<Kind_Case> {};

TEST_P(Marker_Kind, Gives_The_Kind_And_The_Frame)
{
  const Kind_Case& c = GetParam();
  Temp_Dir dir;
  Bytes stream = c.make(dir);
  ASSERT_FALSE(stream.empty());
  Record r;
  Capture_Warnings_And_Notes();
  EXPECT_EQ(JPEG_Analyse_Header(stream.data(), stream.size(), r.ima), c.kind);
  // Compared with the flag rather than just expected, so a stream that has its markers also fails
  // if the message appears.
  EXPECT_EQ(Captured_Holds_Plain("Image is missing critical JPEG markers"), c.missing);
  // Rows without a depth are the refused or unsupported streams; nothing is claimed about the
  // record after them.
  if (c.bits == 0)
    return;
  EXPECT_EQ(r.ima->x, W);
  EXPECT_EQ(r.ima->y, H);
  EXPECT_EQ(r.ima->g2.pix_size, c.bits);
  // The depth rounded up to whole bytes: 12 bits give (12 + 7) / 8 * 8 = 16, and 8 bits give 8.
  EXPECT_EQ(r.ima->g2.pix_store, (c.bits + 7) / 8 * 8);
  EXPECT_EQ(r.ima->g2.pix_plane, c.planes);
  EXPECT_EQ(r.ima->g4.lossy_flag, c.lossy ? 1 : 0);
  if (c.lossy) {
    // Uncompressed bytes of the frame: 1 plane of 12 bits makes 1 * 2 * 40 * 24 = 1920, 3 planes
    // of 8 bits make 2880. The ratio divides this by the length of the whole stream, headers
    // included.
    float raw = static_cast<float>(c.planes * (c.bits > 8 ? 2 : 1) * W * H);
    EXPECT_NEAR(r.ima->g4.lossy_ratio, raw / static_cast<float>(stream.size()), 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Marker_Kind, testing::ValuesIn(Kind_Cases),
                         [](const testing::TestParamInfo<Kind_Case>& info) { return info.param.name; });

TEST(Marker_Walk, Signed_JPEG2000_Component_Sets_The_Sign)
{
  Temp_Dir dir;
  // Two bytes for each of the W * H samples. The constant value does not matter, as the sign is
  // stated in the code stream's header.
  Write_Test_File(dir.file("in.rawl"), Bytes(W * H * 2, 0x10));
  ASSERT_TRUE(Command_Succeeds("opj_compress -i " + dir.file("in.rawl") + " -o " + dir.file("s.j2k") + " -n 3 -F " +
                       std::to_string(W) + "," + std::to_string(H) + ",1,16,s"));
  Bytes stream = Read_Test_Bytes(dir.file("s.j2k"));
  Record r;
  EXPECT_EQ(JPEG_Analyse_Header(stream.data(), stream.size(), r.ima), JPEG_KIND_2000);
  EXPECT_EQ(r.ima->g2.pix_sign, 1);
}

TEST(Marker_Walk, First_Comment_Stays_And_Fill_Bytes_Are_Not_Markers)
{
  Bytes stream = Lossless_Encode(Synthetic(W, H, 1, 8, 1), W, H, Lossless(8, 1));
  // Three comment segments. The stated length counts its own two bytes: 7 for "first", 8 for
  // "second" and 2 for the empty one, which must neither replace the text nor stop the walk.
  Bytes comments = {0xFF, 0xFE, 0x00, 0x07, 'f', 'i', 'r', 's', 't', 0xFF, 0xFE, 0x00, 0x08, 's', 'e', 'c', 'o', 'n',
                    'd', 0xFF, 0xFE, 0x00, 0x02};
  // Offset 2 is just behind the start-of-image marker, which has to stay first.
  stream.insert(stream.begin() + 2, comments.begin(), comments.end());
  // Fill bytes before the end marker and a stuffed 0xFF inside the scan.
  stream.insert(stream.end() - 2, {0xFF, 0xFF, 0xFF});
  Record r;
  Capture_Warnings_And_Notes();
  EXPECT_EQ(JPEG_Analyse_Header(stream.data(), stream.size(), r.ima), JPEG_KIND_LOSSLESS);
  ASSERT_NE(r.ima->g1.image_comment, nullptr);
  EXPECT_STREQ(r.ima->g1.image_comment, "first");
  EXPECT_FALSE(Captured_Holds_Plain("Unrecognized marker"));
}

TEST(Marker_Walk, Missing_Start_Of_Image_Is_Reported_But_Keeps_The_Kind)
{
  Bytes stream = Lossless_Encode(Synthetic(W, H, 1, 8, 1), W, H, Lossless(8, 1));
  // Drops the two bytes of the start marker, so the stream begins with the next segment. The frame
  // header is still there, which is why the kind can be found.
  stream.erase(stream.begin(), stream.begin() + 2);
  Record r;
  Capture_Warnings_And_Notes();
  EXPECT_EQ(JPEG_Analyse_Header(stream.data(), stream.size(), r.ima), JPEG_KIND_LOSSLESS);
  EXPECT_TRUE(Captured_Holds_Plain("Image is missing critical JPEG markers: SOI "));
}

// ---- JP2 boxes -----------------------------------------------------------------------------

TEST(JP2_Box, Finds_The_Code_Stream_Or_Refuses)
{
  Temp_Dir dir;
  Bytes jp2 = Opj("", 1, 8, "jp2", dir);
  Record r;
  // The result is the position of the code stream, with 0 for a refusal. The two cannot be
  // confused, because box heads precede the code stream in a JP2 file.
  size_t offset = JPG2K_Box(jp2.data(), jp2.size(), r.ima);
  ASSERT_GT(offset, 0u);
  // FF 4F is the marker that opens a JPEG-2000 code stream, so the offset points behind the box
  // head and not at it.
  EXPECT_EQ(jp2[offset], 0xFF);
  EXPECT_EQ(jp2[offset + 1], 0x4F);
  EXPECT_EQ(JPEG_Analyse_Header(jp2.data() + offset, jp2.size() - offset, r.ima), JPEG_KIND_2000);

  // Without its code-stream box.
  Bytes no_stream(jp2.begin(), jp2.begin() + static_cast<long>(offset - 8));
  // The copy ends 8 bytes before the code stream and so loses the box's four-byte length and
  // four-byte type as well; the walk runs out of boxes.
  EXPECT_EQ(JPG2K_Box(no_stream.data(), no_stream.size(), r.ima), 0u);

  // A signature box whose content is not 0D 0A 87 0A.
  Bytes bad = jp2;
  // The signature follows an 8-byte box head, so index 9 is its second byte, 0A in a good file.
  bad[9] = 0x0D;
  Capture_Warnings_And_Notes();
  EXPECT_EQ(JPG2K_Box(bad.data(), bad.size(), r.ima), 0u);
  EXPECT_TRUE(Captured_Holds_Plain("JPEG2000 image is corrupted!"));
}

// Every prefix and every damaged length of real streams: the walks stay inside the data (the
// sanitizers watch) and end.
TEST(Marker_Walk, Cut_And_Damaged_Streams_Stay_Inside_The_Data)
{
  Temp_Dir dir;
  const Bytes streams[] = {Opj("", 3, 8, "jp2", dir), Opj("-d 2,2", 1, 12, "j2k", dir), Cjpeg("-baseline", 1, dir),
                           Lossless_Encode(Synthetic(16, 8, 1, 12, 1), 16, 8, Lossless(12, 1))};
  Capture_Warnings_And_Notes();
  for (const Bytes& full : streams) {
    // Each length up to 400, then steps of 97: 400, 497, 594. This keeps the sweep dense at the
    // front of the stream and short over the coded data.
    for (size_t n = 0; n <= full.size(); n += (n < 400 ? 1 : 97)) {
      // Each prefix gets its own allocation without spare room. A walk over a part of the full
      // stream could read past n unnoticed, while here one byte too far leaves the block.
      std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
      prefix.shrink_to_fit();
      Record r;
      JPEG_Analyse_Header(prefix.data(), prefix.size(), r.ima);
      // Both walks get each stream whatever its format, so the box walk also meets plain JPEG data
      // and the marker walk meets boxes.
      JPG2K_Box(prefix.data(), prefix.size(), r.ima);
    }
    // Lengths right after every marker of the header set to 0xFFFF and to 0.
    for (size_t at = 0; at + 4 < full.size() && at < 400; ++at) {
      // A marker is FF and a code, with the length in the two bytes behind them; the loop's bound
      // keeps at + 3 inside the stream. FF bytes that are no markers are damaged as well.
      if (full[at] != 0xFF)
        continue;
      // FFFF points far ahead, while 0 is less than the two bytes the length itself takes, so a
      // walk that simply added it would not get past the segment.
      for (uint8_t value : {uint8_t{0xFF}, uint8_t{0x00}}) {
        Bytes damaged = full;
        damaged[at + 2] = value;
        damaged[at + 3] = value;
        Record r;
        JPEG_Analyse_Header(damaged.data(), damaged.size(), r.ima);
        JPG2K_Box(damaged.data(), damaged.size(), r.ima);
      }
    }
  }
  // There is no result to compare: the test passes when the walks return.
  SUCCEED();
}

}  // namespace
