// JPEG, JP2 and JPEG-2000 code-stream files and JPEG-coded DICOM records read into records.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "conv_format.h"
#include "conv_image.h"
#include "conv_image_bounds.h"
#include "largest_allocation.h"
#include "local_JPEG.h"
#include "local_JPEG_Brin.h"
#include "temp_dir.h"
#include "test_lossless_support.h"

using namespace lossless_test;

namespace {

// The expected messages below spell these sizes out as 36x20, 37x20 and 40x24, so a change here
// has to be carried into those strings.
const int W = 36, H = 20;

// Owns a record for one scope, so that it is freed even when a failed ASSERT leaves the test
// early. It must not be copied, as both copies would free the same record.
struct Record {
  Brin_Image* ima;
  explicit Record(Brin_Image* record) : ima(record) {}
  ~Record() { Free_Record(ima); }
};

// What header post-processing would set before the pixel read.
void Set_Pix_Type(Brin_Image* ima)
{
  // The plane count decides before the storage size: three planes give RGB whatever the depth. One
  // plane with 12 bits stored in 16 becomes PIX_U16, with high bit 11.
  ima->g2.pix_type = ima->g2.pix_plane >= 3 ? PIX_RGB_8 : ima->g2.pix_store > 8 ? PIX_U16 : PIX_U8;
  ima->g2.pix_high_bit = static_cast<uint8_t>(ima->g2.pix_size - 1);
}

// Reads header and pixels of a file; the record, or NULL when a step failed.
Brin_Image* Read_Both(Brin_Image* ima)
{
  // The type can be set only after the header has filled in planes and sizes, and has to be there
  // before the pixel read. The pointer returned is the argument itself, so ownership stays with
  // the caller.
  if (!JPEG_Read_Header(nullptr, ima))
    return nullptr;
  Set_Pix_Type(ima);
  return JPEG_Read_Image(nullptr, ima) ? ima : nullptr;
}

Bytes Data_Of(const Brin_Image* ima)
{
  const uint8_t* p = static_cast<const uint8_t*>(ima->data);
  return Bytes(p, p + ima->data_size);
}

std::string Write(Temp_Dir& dir, const std::string& name, const Bytes& bytes)
{
  Write_Test_File(dir.file(name), bytes);
  return dir.file(name);
}

// The container name becomes the extension of the output file, from which opj_compress picks the
// format. The source holds whole planes one after the other, so three components need 3 * H rows
// of samples. A failed command is reported by EXPECT, since ASSERT cannot be used in a function
// that returns a value.
Bytes Opj(Temp_Dir& dir, const Samples& source, int components, int bits, const char* container)
{
  Write_Test_File(dir.file("in.rawl"), To_Bytes(source, bits));
  std::string out = dir.file(std::string("o.") + container);
  EXPECT_TRUE(Command_Succeeds("opj_compress -i " + dir.file("in.rawl") + " -o " + out + " -n 3 -F " + std::to_string(W) +
                       "," + std::to_string(H) + "," + std::to_string(components) + "," + std::to_string(bits) + ",u"));
  return Read_Test_Bytes(out);
}

// Component planes to pixels of interleaved bytes.
Bytes Interleave(const Samples& planes, int components)
{
  Bytes out(planes.size());
  // Samples per plane. With 720 of them, the second component of pixel 1 moves from planes[721] to
  // out[4]. The cast keeps the low 8 bits, so deeper samples have to be shifted down beforehand.
  size_t n = planes.size() / components;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < components; ++k)
      out[i * components + k] = static_cast<uint8_t>(planes[k * n + i]);
  return out;
}

TEST(JPEG_File, Lossless_File_Reads_Header_And_Pixels)
{
  Temp_Dir dir;
  Samples source = Synthetic(W, H, 1, 16, 3);
  Encoder_Options o;
  o.bits = 16;
  o.predictor = 6;
  Record r(File_Record(Write(dir, "CT_0012_045.jpg", Lossless_Encode(source, W, H, o)), FORMAT_JPEG));
  ASSERT_NE(Read_Both(r.ima), nullptr);
  EXPECT_EQ(r.ima->g2.compression, JPEG_KIND_LOSSLESS);
  EXPECT_EQ(r.ima->x, W);
  EXPECT_EQ(r.ima->g2.pix_size, 16);
  EXPECT_EQ(r.ima->g2.pix_swap, 0);
  EXPECT_EQ(r.ima->modality, BRIN_MODALITY('S', 'C'));
  EXPECT_EQ(r.ima->flags, static_cast<uint32_t>(FLAG_BYTE_ORDER_TRUSTED));
  // Both numbers come from the file name CT_0012_045.jpg. Leading zeros do not make them octal:
  // 045 is 45, not 37.
  EXPECT_EQ(r.ima->g1.image_num, 45u);
  EXPECT_EQ(r.ima->g1.series_num, 12u);
  EXPECT_EQ(Data_Of(r.ima), To_Bytes(source, 16));
}

TEST(JPEG_File, Numbers_Come_From_The_Last_Two_Runs_Of_Digits)
{
  Temp_Dir dir;
  // One small valid stream serves all the cases, as just the file name differs between them.
  Bytes stream = Lossless_Encode(Synthetic(8, 8, 1, 8, 1), 8, 8, Encoder_Options{});
  const struct {
    // With three runs of digits the first is ignored: a1b22c333 gives image 333 and series 22. A
    // single run is the image number and leaves the series at 0, and no digits leave both at 0.
    const char* name;
    uint32_t image, series;
  } cases[] = {{"7.jpg", 7, 0}, {"a1b22c333.jpg", 333, 22}, {"scan.jpg", 0, 0}};
  for (const auto& c : cases) {
    Record r(File_Record(Write(dir, c.name, stream), FORMAT_JPEG));
    ASSERT_EQ(JPEG_Read_Header(nullptr, r.ima), 1) << c.name;
    EXPECT_EQ(r.ima->g1.image_num, c.image) << c.name;
    EXPECT_EQ(r.ima->g1.series_num, c.series) << c.name;
  }
}

TEST(JPEG_File, DCT_Files_Decode_Like_The_Peer_With_The_Byte_Order_Of_Their_Depth)
{
  const struct {
    const char* fixture;
    int bits;
    int swap;
  } cases[] = {{"dicom_grey8_baseline", 8, 0}, {"dicom_grey12_extended", 12, 1}};
  for (const auto& c : cases) {
    std::string base = std::string(BRIN_TEST_DIR) + "/brin_convert/jpeg_codec/" + c.fixture;
    Record r(File_Record(base + ".jpg", FORMAT_JPEG));
    ASSERT_NE(Read_Both(r.ima), nullptr) << c.fixture;
    EXPECT_EQ(r.ima->g2.compression, JPEG_KIND_DCT);
    EXPECT_EQ(r.ima->g2.pix_swap, c.swap) << c.fixture;
    EXPECT_EQ(r.ima->g4.lossy_flag, 1);
    // dcmdjpeg's pixels, little-endian words above 8 bits: the pipeline swapped the codec's.
    Bytes expected = Read_Test_Bytes(base + ".raw");
    Bytes got = Data_Of(r.ima);
    // Has to stop the test on a mismatch, because the loop below indexes both buffers by the size
    // of the first.
    ASSERT_EQ(got.size(), expected.size()) << c.fixture;
    int far = 0;
    // Above 8 bits a sample is two bytes with the low one first, so the loop steps by 2 and joins
    // the pair before comparing.
    for (size_t i = 0; i < got.size(); i += c.bits > 8 ? 2 : 1) {
      int a = got[i] | (c.bits > 8 ? got[i + 1] << 8 : 0);
      int b = expected[i] | (c.bits > 8 ? expected[i + 1] << 8 : 0);
      // A difference of 1 is accepted, since two DCT decoders may round differently. Larger ones
      // are counted, which gives one failure per file instead of one per pixel.
      far += abs(a - b) > 1;
    }
    EXPECT_EQ(far, 0) << c.fixture;
  }
}

TEST(JPEG_File, JPEG2000_Files_And_Blocks_Decode_To_The_Source)
{
  Temp_Dir dir;
  Samples grey = Synthetic(W, H, 1, 12, 2);
  // Three planes of W x H made as one picture of triple height, the layout Opj() and Interleave()
  // take.
  Samples colour = Synthetic(W, H * 3, 1, 8, 5);
  const struct {
    const char* container;
    uint16_t format;
    int components, bits;
    const Samples* source;
    // Whether the stream is handed over in memory or through a file. Both ways occur for each
    // container, and for grey as well as colour.
    bool memory;
  } cases[] = {{"jp2", FORMAT_JPEG_2000_FILE, 1, 12, &grey, false},
               {"j2k", FORMAT_JPEG_2000, 1, 12, &grey, true},
               {"jp2", FORMAT_JPEG_2000_FILE, 3, 8, &colour, true},
               {"j2k", FORMAT_JPEG_2000, 3, 8, &colour, false}};
  for (const auto& c : cases) {
    Bytes stream = Opj(dir, *c.source, c.components, c.bits, c.container);
    Record r(c.memory ? Memory_Record(stream, c.format) : File_Record(Write(dir, "f.bin", stream), c.format));
    ASSERT_NE(Read_Both(r.ima), nullptr) << c.container;
    EXPECT_EQ(r.ima->g2.compression, JPEG_KIND_2000);
    EXPECT_EQ(r.ima->g2.pix_plane, c.components);
    // An unsigned component comes as its values (an earlier form of this test masked the bits
    // above the precision, which a sign extension of unsigned streams had set).
    Bytes got = Data_Of(r.ima);
    // Grey is compared as the sample bytes at its own depth. Colour was compressed as planes but
    // is expected as interleaved pixels.
    EXPECT_EQ(got, c.components == 1 ? To_Bytes(*c.source, c.bits) : Interleave(*c.source, 3))
        << c.container << " " << c.components;
  }
}

// Colour samples are shown with 8 bits: their most significant ones (the low 8 bits alone,
// which an earlier form kept, are noise on screen).
TEST(JPEG_File, Twelve_Bit_Colour_JPEG2000_Is_Described_And_Read_As_Its_Top_8_Bits)
{
  Temp_Dir dir;
  Samples colour = Synthetic(W, H * 3, 1, 12, 5);
  Bytes stream = Opj(dir, colour, 3, 12, "jp2");
  Record r(Memory_Record(stream, FORMAT_JPEG_2000_FILE));
  ASSERT_NE(Read_Both(r.ima), nullptr);
  // The stream has 12 bits per component, but the record has to describe the 8 bits that are
  // delivered.
  EXPECT_EQ(r.ima->g2.pix_store, 8);
  // The expected pixels drop the low 4 of 12 bits, so 0xABC becomes 0xAB. This has to happen
  // before Interleave(), which would otherwise keep 0xBC.
  Samples top = colour;
  for (uint16_t& v : top)
    v = static_cast<uint16_t>(v >> 4);
  EXPECT_EQ(Data_Of(r.ima), Interleave(top, 3));
}

// The record's fields are filled in by hand here, in place of a DICOM header read, so the pixel
// read is tested by itself. Its size is then either the stream's or 4 larger both ways.
TEST(JPEG_File, JPEG2000_Stream_Of_A_DICOM_Record_Decodes_And_A_Smaller_One_Is_Padded)
{
  Temp_Dir dir;
  Samples source = Synthetic(W, H, 1, 16, 8);
  Dicom_Image image;
  image.width = W;
  image.height = H;
  image.pixels = To_Bytes(source, 16);
  Write_Test_File(dir.file("in.dcm"), Dicom_File(image));
  ASSERT_TRUE(Command_Succeeds("gdcmconv --j2k " + dir.file("in.dcm") + " " + dir.file("j.dcm")));
  Bytes file = Read_Test_Bytes(dir.file("j.dcm"));
  Bytes stream = Dicom_Encapsulated_Stream(file);
  size_t at = 0;
  // Finds where the code stream lies inside the DICOM file by its first 16 bytes. They must occur
  // there, as the search has no other end.
  while (memcmp(&file[at], stream.data(), 16) != 0)
    ++at;
  for (int grow : {0, 4}) {
    Record r(File_Record(dir.file("j.dcm"), FORMAT_DICOM_FILE));
    r.ima->NEMA_transfert = 0x20;
    r.ima->file_offset = static_cast<uint32_t>(at);
    // This is the end position of the stream within the file, not its length, which is why the
    // offset is added.
    r.ima->file_size = static_cast<uint32_t>(at + stream.size());
    r.ima->x = static_cast<uint16_t>(W + grow);
    r.ima->y = static_cast<uint16_t>(H + grow);
    r.ima->g2.pix_size = r.ima->g2.pix_store = 16;
    r.ima->g2.pix_type = PIX_U16;
    r.ima->g2.compression = JPEG_KIND_2000;
    Capture_Warnings_And_Notes();
    ASSERT_EQ(JPEG_Read_Image(nullptr, r.ima), 1);
    Samples got(static_cast<size_t>(r.ima->x) * r.ima->y);
    memcpy(got.data(), r.ima->data, got.size() * 2);
    for (int y = 0; y < r.ima->y; ++y)
      for (int x = 0; x < r.ima->x; ++x) {
        // The picture keeps its place at the top left. With grow 4 the record is 40 x 24, and
        // columns 36 to 39 and rows 20 to 23 have to be zero.
        uint16_t expected = x < W && y < H ? source[static_cast<size_t>(y) * W + x] : 0;
        ASSERT_EQ(got[static_cast<size_t>(y) * r.ima->x + x], expected) << x << "," << y << " grow " << grow;
      }
    // The warning is expected for the larger record and must be absent when the sizes agree.
    EXPECT_EQ(Captured_Holds_Plain("JPEG image has a different resolution (36x20) than the DICOM header (40x24) !"),
              grow != 0);
  }
}

// A record of the companion-file variants takes the stream's image padded to the record's size;
// that frame is held to what the stream can fill, as a decoder's buffer is: a stream of a few KB
// for 8192 x 8192 16-bit pixels is refused before the frame is allocated (it was zero-filled to
// 128 MB).
TEST(JPEG_File, A_DICOM_Record_Far_Larger_Than_Its_Stream_Is_Refused)
{
  Temp_Dir dir;
  Encoder_Options o;
  o.bits = 16;
  const struct {
    const char* name;
    Bytes stream;
    uint8_t kind;
  } cases[] = {{"lossless", Lossless_Encode(Synthetic(W, H, 1, 16, 3), W, H, o), JPEG_KIND_LOSSLESS},
               {"dct", Read_Test_Bytes(std::string(BRIN_TEST_DIR) + "/brin_convert/jpeg_codec/dicom_grey12_extended.jpg"),
                JPEG_KIND_DCT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Catches a fixture that could not be read or an encoder that failed, either of which would
    // make the refusal below meaningless.
    ASSERT_FALSE(c.stream.empty());
    Record r(File_Record(Write(dir, "companion.jpg", c.stream), FORMAT_DICOM_FILE));
    r.ima->NEMA_transfert = 0x60;
    r.ima->x = r.ima->y = 8192;
    // The depth follows the stream, 12 bits for the DCT fixture and 16 for the lossless one, so
    // that the dimensions are what the refusal rests on.
    r.ima->g2.pix_size = c.kind == JPEG_KIND_DCT ? 12 : 16;
    r.ima->g2.pix_store = 16;
    r.ima->g2.pix_plane = 1;
    r.ima->g2.pix_type = PIX_U16;
    r.ima->g2.compression = c.kind;
    Capture_Warnings_And_Notes();
    // Starts as success, so the test passes only if the call inside the lambda really stored a 0.
    int read = 1;
    const uint64_t largest = Largest_Allocation_Of([&] { read = JPEG_Read_Image(nullptr, r.ima); });
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(Captured_Holds_Plain("Image too large to be read"));
    // The check of the largest single allocation applies only in builds where allocations are
    // counted. The refusal and its message are checked in either case.
    if (Largest_Allocation_Counted()) {
      EXPECT_TRUE(Image_Output_Fits(largest, UINT64_MAX, c.stream.size())) << largest << " bytes";
    }
  }
}

// One edit that makes a good record disagree with its stream, and a part of the text the refusal
// has to give.
struct Refusal_Case {
  const char* name;
  std::function<void(Brin_Image*)> change;  // applied between header and pixel read
  const char* message;
};

TEST(JPEG_File, Pixel_Read_Refusals)
{
  Temp_Dir dir;
  Bytes stream = Lossless_Encode(Synthetic(W, H, 1, 8, 1), W, H, Encoder_Options{8});
  const Refusal_Case cases[] = {
      {"file_size_mismatch", [](Brin_Image* ima) { ima->x = W + 1; },
       "JPEG image has a different resolution (36x20) than its header (37x20)"},
      {"offset_past_the_end", [](Brin_Image* ima) { ima->file_offset = ima->file_size + 10; }, "while seeking pos"},
      {"pixel_size_mismatch", [](Brin_Image* ima) { ima->g2.pix_store = 16; }, "bytes per pixel, its header"},
      {"no_decoder", [](Brin_Image* ima) { ima->g2.compression = JPEG_KIND_LS; }, "Unable to read JPEG image"},
  };
  // Each case reads the header into a fresh record, so the edits do not add up and the header read
  // itself succeeds before the change.
  for (const Refusal_Case& c : cases) {
    Record r(File_Record(Write(dir, "a.jpg", stream), FORMAT_JPEG));
    ASSERT_EQ(JPEG_Read_Header(nullptr, r.ima), 1);
    Set_Pix_Type(r.ima);
    c.change(r.ima);
    Capture_Warnings_And_Notes();
    EXPECT_EQ(JPEG_Read_Image(nullptr, r.ima), 0) << c.name;
    EXPECT_TRUE(Captured_Holds_Plain(c.message)) << c.name;
    // A refused read must leave no pixel buffer on the record.
    EXPECT_EQ(r.ima->data, nullptr) << c.name;
  }
}

TEST(JPEG_File, Header_Refusals_By_Kind_And_Stream)
{
  Temp_Dir dir;
  Bytes arithmetic;
  {
    Write_PNM(dir.file("in.pgm"), Synthetic(W, H, 1, 8, 1), W, H, 1);
    ASSERT_TRUE(Command_Succeeds("cjpeg -arithmetic -outfile " + dir.file("a.jpg") + " " + dir.file("in.pgm")));
    arithmetic = Read_Test_Bytes(dir.file("a.jpg"));
  }
  Bytes jpeg_ls = Lossless_Encode(Synthetic(W, H, 1, 8, 1), W, H, Encoder_Options{8});
  // Turns the lossless frame marker into the JPEG-LS one and leaves the rest alone. The refusal
  // thus has to come from the marker, before any coded data matters.
  jpeg_ls[Find_Marker(jpeg_ls, 0xC3) + 1] = 0xF7;
  Bytes jp2_without_stream = Opj(dir, Synthetic(W, H, 1, 8, 1), 1, 8, "jp2");
  // Cuts the file 8 bytes ahead of the position JPG2K_Box returns, the size of a box's length and
  // type fields, so that the box header goes together with the code stream.
  jp2_without_stream.resize(JPG2K_Box(jp2_without_stream.data(), jp2_without_stream.size(), nullptr) - 8);
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {{"arithmetic", arithmetic, "JPEG Arithmetic compression is not supported!"},
               {"jpeg_ls", jpeg_ls, "JPEG LS compression is not supported!"},
               {"no_frame", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, "unrecognized JPEG image"},
               {"jp2_without_code_stream", jp2_without_stream, "invalid JPEG stream!"},
               {"not_jpeg", Bytes{'G', 'I', 'F', '8'}, "invalid JPEG stream!"}};
  for (const auto& c : cases) {
    // Every case is registered as FORMAT_JPEG, the JP2 bytes too, so the messages have to follow
    // from the content.
    Record r(Memory_Record(c.bytes, FORMAT_JPEG));
    Capture_Warnings_And_Notes();
    EXPECT_EQ(JPEG_Read_Header(nullptr, r.ima), 0) << c.name;
    EXPECT_TRUE(Captured_Holds_Plain(c.message)) << c.name;
  }
}

// Samples of 16 bits can be read as signed or unsigned, and the reading with the smaller span
// between lowest and highest value wins. For 0 .. 200 with 65300 .. 65535 that is 436 signed
// against 65535 unsigned.
TEST(JPEG_File, One_Plane_Sign_Test_Keeps_The_Narrower_Reading)
{
  Temp_Dir dir;
  const struct {
    const char* name;
    std::function<uint16_t(int)> value;
    bool stays_signed;
  } cases[] = {
      // 0 .. 65000: the signed span is wider, back to unsigned.
      {"wide_unsigned", [](int i) { return static_cast<uint16_t>(i * 65000 / (W * H - 1)); }, false},
      // 0 .. 200 and 65300 .. 65535: signed -236 .. 200.
      {"small_signed", [](int i) { return static_cast<uint16_t>(i % 2 == 0 ? i % 201 : 65300 + i % 236); }, true},
  };
  for (const auto& c : cases) {
    Samples source(static_cast<size_t>(W) * H);
    for (int i = 0; i < W * H; ++i)
      source[static_cast<size_t>(i)] = c.value(i);
    // Pins the ends of the range. The small_signed formula adds an odd number to 65300 at odd
    // positions, so without the second line its lowest value would be 65301, or -235, instead of
    // -236.
    source[0] = 0;
    source[1] = c.stays_signed ? 65300 : 65000;
    Encoder_Options o;
    o.bits = 16;
    Record r(File_Record(Write(dir, "s.jpg", Lossless_Encode(source, W, H, o)), FORMAT_JPEG));
    ASSERT_NE(Read_Both(r.ima), nullptr) << c.name;
    EXPECT_EQ(r.ima->g2.pix_sign, c.stays_signed ? 1 : 0) << c.name;
    EXPECT_EQ(r.ima->g2.pix_type, c.stays_signed ? PIX_S16 : PIX_U16) << c.name;
    // The sign decision changes how the samples are described, while their bytes stay as encoded.
    EXPECT_EQ(Data_Of(r.ima), To_Bytes(source, 16)) << c.name;
  }
}

// The handler takes a va_list, which only a variadic function can make from plain arguments.
void Call_Warning(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  JPEG_Warning_Handler(format, args);
  va_end(args);
}

TEST(JPEG_File, Codec_Warning_Text_Is_Cut_To_511_Characters)
{
  std::string long_text(600, 'x');
  Capture_Warnings_And_Notes();
  Call_Warning("%s", long_text.c_str());
  ASSERT_EQ(Captured_Plain_Texts().size(), 1u);
  // Of the 600 characters 511 remain, and the prefix is not counted among them.
  EXPECT_EQ(Captured_Plain_Texts()[0], "    WARNING: " + std::string(511, 'x'));
}

// Compares the addresses of the registered readers without reading an image. All three formats
// share one header reader and one image reader.
TEST(JPEG_File, Registration_Fills_The_Three_Formats)
{
  JPEG_Register_Formats();
  for (uint16_t format : {FORMAT_JPEG, FORMAT_JPEG_2000_FILE, FORMAT_JPEG_2000}) {
    EXPECT_EQ(Brin_Format_Get_Entry(format)->header_reader, &JPEG_Read_Header);
    EXPECT_EQ(Brin_Format_Get_Entry(format)->image_reader, &JPEG_Read_Image);
  }
}

}  // namespace
