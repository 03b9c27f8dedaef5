// The vendor pixel readers over whole inputs: the element walks that gather the compressed
// bytes from a file or a memory block, the records they fill, the registration of the readers
// and the copy and free of the SPI Huffman table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "NEMA_Compression_ISAC.h"
#include "NEMA_Compression_PMSCT_RLE1.h"
#include "NEMA_Compression_RICE.h"
#include "NEMA_Compression_SIENET.h"
#include "NEMA_Compression_Vendor.h"
#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_register.h"
#include "conv_input.h"
#include "dicom_writer.h"
#include "local_NEMA_SPI.h"
#include "temp_dir.h"
#include "utility_message.h"
#include "vendor_encoders.h"

using namespace vendor_test;

namespace {

// The elements of a byte-order mode's stream (bit 3: explicit VR, bit 0: big endian), each
// value an OB as the vendors' private groups hold them, texts unpadded.
Dicom_Writer Elements(uint8_t mode = 0)
{
  // Mode 0 gives implicit VR little endian, 0x09 explicit VR big endian and 0x01 implicit VR big
  // endian. The record's NEMA_transfert has to carry the same mode, or the walk would parse the
  // tags and lengths in the wrong layout.
  return Dicom_Writer(mode & 0x08 ? Explicit_VR : Implicit_VR, mode & 1 ? Big_Endian : Little_Endian);
}

// Gives an empty vector when the record has no data or holds fewer than 2 * x * y bytes, so a
// failed or short read shows up as a mismatch instead of a read past the buffer.
Pixels Record_Pixels(const Brin_Image* ima)
{
  const uint16_t* p = static_cast<const uint16_t*>(ima->data);
  if (p == nullptr || ima->data_size < 2 * static_cast<size_t>(ima->x) * ima->y)
    return {};
  return Pixels(p, p + static_cast<size_t>(ima->x) * ima->y);
}

// Each test builds records with Record, runs them through Read and looks at the pixels, the return
// value and the captured messages. The fixture owns the records and frees them after the test
// body, so a test may leave early through an ASSERT without leaking them.
class VendorReaderTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    // Read finds its function through the format registry, so the vendor readers must be
    // registered before a test body runs.
    NEMA_Vendor_Register();
  }
  void TearDown() override
  {
    for (Brin_Image* ima : records_)
      Brin_Image_Free_Header(nullptr, ima);
  }

  // A record of format whose input is bytes: a file of dir_, or the memory block itself.
  Brin_Image* Record(uint16_t format, const Bytes& bytes, bool memory, uint16_t x, uint16_t y,
                     uint8_t mode = 0)
  {
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    // Stored before the input is set up, so TearDown frees the record whatever follows. The new
    // size also numbers the file written below: the first record uses image1, the second image2.
    records_.push_back(ima);
    ima->format = format;
    ima->x = x;
    ima->y = y;
    ima->NEMA_transfert = mode;
    ima->g2.pix_store = 16;
    ima->g2.compression = 1;
    ima->file_size = static_cast<uint32_t>(bytes.size());
    if (memory) {
      ima->input_type = INPUT_MEMORY;
      // The record borrows the caller's buffer without copying it, so bytes must stay alive until
      // Read has returned.
      ima->input = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes.data()));
    } else {
      ima->input_type = INPUT_FILE;
      // The path comes from a temporary string that dies at the end of this statement, hence the
      // heap copy.
      ima->input = strdup(dir_.write_file("image" + std::to_string(records_.size()), bytes.data(),
                                          bytes.size()).c_str());
    }
    return ima;
  }
  // Passes on the reader's own return value, which differs by format: the element walks and SIENET
  // give 1 for success, while ISAC gives the number of pixels. The tests below expect 0 on failure
  // from all of them.
  int Read(Brin_Image* ima) { return Brin_Format_Get_Entry(ima->format)->image_reader(nullptr, ima); }

  Temp_Dir dir_;
  std::vector<Brin_Image*> records_;
};

// Both sides are odd, so the Rice pyramid meets blocks cut off at the right and bottom edges: 13x7
// halves to 7x4, 4x2, 2x1 and 1x1. An image has 91 pixels, or 182 bytes.
constexpr uint16_t X = 13, Y = 7;

// Writes the scheme text and then the coded bytes in two 100A elements, so the reader has to join
// them before decoding. No closing element is added: the caller decides whether the group ends
// with 1012, with another group or with the input itself.
Dicom_Writer PMSCT_Elements(const std::string& scheme, const Bytes& coded, uint8_t mode = 0)
{
  // An odd length leaves the extra byte in the second element: 5 bytes split into 2 and 3.
  const size_t half = coded.size() / 2;
  Dicom_Writer w = Elements(mode);
  w.element(0x07A1, 0x0000, "OB", Bytes(4, 0))
      .element(0x07A1, 0x0010, "OB", "PMS-CT-1.0")
      .element(0x07A1, 0x1010, "OB", "xx")
      .element(0x07A1, 0x1011, "OB", scheme)
      .element(0x07A1, 0x100A, "OB", Bytes(coded.begin(), coded.begin() + static_cast<long>(half)))
      .element(0x07A1, 0x100A, "OB", Bytes(coded.begin() + static_cast<long>(half), coded.end()));
  return w;
}

// ---- the readers, each over a file and a memory block -----------------------------------------

struct Reader_Case {
  const char* name;
  uint16_t format;
  uint8_t mode;
  // A function rather than stored bytes, so that each test can encode an image of its own choice
  // with the same element layout.
  std::function<Bytes(const Pixels&)> input;  // the whole input of the pixels
};

// Tests address these rows by index. The mode of a row must match the mode its lambda gives to the
// writer, since the record is built from the former and the bytes from the latter.
const Reader_Case Reader_Cases[] = {
    {"PMSCT_RLE1", FORMAT_PHILIPS_PMSCT, 0,
     [](const Pixels& img) {
       Dicom_Writer w = PMSCT_Elements("PMSCT_RLE1", Encode_PMSCT_RLE1(img));
       return w.element(0x07A1, 0x1012, "OB", "end").element(0x7FE0, 0x0010, "OB", "").bytes();
     }},
    {"PMSCT_RLE1 explicit big endian", FORMAT_PHILIPS_PMSCT, 0x09,
     [](const Pixels& img) {
       return PMSCT_Elements("PMSCT_RLE1", Encode_PMSCT_RLE1(img), 0x09)
           .element(0x07A1, 0x1012, "OB", "end")
           .bytes();
     }},
    {"RICE, the data ending with the group", FORMAT_ELSCINT_RICE, 0,
     [](const Pixels& img) {
       // The cut after 5 bytes ignores the bit code's own boundaries, so decoding works only if
       // the two elements are joined into one continuous stream.
       const Bytes coded = Encode_Rice(img, X, Y);
       return Elements()
           .element(0x07A1, 0x0000, "OB", Bytes(4, 0))
           .element(0x07A1, 0x100A, "OB", Bytes(coded.begin(), coded.begin() + 5))
           .element(0x07A1, 0x100A, "OB", Bytes(coded.begin() + 5, coded.end()))
           .bytes();
     }},
    {"SPI Huffman over a chain of groups", FORMAT_SPI_COMPRESSED, 0,
     [](const Pixels& img) {
       // The encoder returns bytes in decoding order, padded to an even count; the stored form has
       // the two bytes of each pair exchanged, and the padding leaves no byte without a partner.
       const Bytes coded = Swap_Pairs(Encode_SPI_Huffman(img, SPI_Test_Table()));
       // Dividing by 4 before doubling keeps the cut even, so no swapped pair is split between
       // groups: 90 bytes give 44 and 46.
       const size_t half = coded.size() / 4 * 2;
       // Element 0011 names the group that continues the data, and 0 ends the chain. The jump from
       // 7F00 to 7F05 means the walk must follow that value; counting up to the next group would
       // not find the rest.
       return Elements()
           .element(0x7F00, 0x0000, "OB", Bytes(4, 0))
           .element(0x7F00, 0x0010, "OB", Bytes(coded.begin(), coded.begin() + static_cast<long>(half)))
           .u16(0x7F00, 0x0011, 0x7F05)
           .element(0x7F05, 0x0010, "OB", Bytes(coded.begin() + static_cast<long>(half), coded.end()))
           .u16(0x7F05, 0x0011, 0)
           .bytes();
     }},
    {"SPI Lempel-Ziv ending at another group", FORMAT_SPI_LEMPEL_ZIV, 0x01,
     [](const Pixels& img) {
       // The encoder also emits a dictionary reset after every ninth new sequence, so even this
       // small image makes the decoder start its dictionary again several times.
       Byte_Builder codes(Big_Endian);
       for (uint16_t c : Encode_SPI_LZ(SPI_Residuals(img, X, Y), 9))
         codes.u16(Byte_Builder::END, c);
       const Bytes& coded = codes.vector();
       // An even cut again, because a code takes two bytes and must not straddle the two elements.
       const size_t half = coded.size() / 4 * 2;
       // Group 7F01 has no 0011 element to end the chain, so here the walk has to stop
       // successfully on meeting group 7FE0.
       return Elements(0x01)
           .element(0x7F00, 0x0000, "OB", Bytes(4, 0))
           .element(0x7F00, 0x0010, "OB", Bytes(coded.begin(), coded.begin() + static_cast<long>(half)))
           .u16(0x7F00, 0x0011, 0x7F01)
           .element(0x7F01, 0x0010, "OB", Bytes(coded.begin() + static_cast<long>(half), coded.end()))
           .element(0x7FE0, 0x0000, "OB", "")
           .bytes();
     }},
};

class VendorReaderCase : public VendorReaderTest, public ::testing::WithParamInterface<size_t> {
 protected:
  Brin_Image* Record_Of(const Bytes& bytes, bool memory)
  {
    const Reader_Case& c = Reader_Cases[GetParam()];
    Brin_Image* ima = Record(c.format, bytes, memory, X, Y, c.mode);
    // The Huffman codes cannot be decoded without a table carried by the record. The Lempel-Ziv
    // stream needs none, as its dictionary is rebuilt from the codes.
    if (c.format == FORMAT_SPI_COMPRESSED)
      Hang_Table(ima);
    return ima;
  }
  void Hang_Table(Brin_Image* ima)
  {
    const std::vector<uint16_t> words = SPI_Table_Words(SPI_Test_Table());
    SPI_Storage* comp = static_cast<SPI_Storage*>(calloc(1, sizeof(SPI_Storage)));
    // An entry takes three words, value, length and code, and n counts entries: the 15 words of
    // the test table give n = 5.
    comp->n = static_cast<uint16_t>(words.size() / 3);
    // The table and its holder come from malloc and calloc because the record takes ownership and
    // the library's free function releases them.
    comp->Huffman = static_cast<uint16_t*>(malloc(words.size() * sizeof(uint16_t)));
    memcpy(comp->Huffman, words.data(), words.size() * sizeof(uint16_t));
    ima->g2.storage = comp;
    ima->g2.storage_kind = STORAGE_SPI;
  }
};

TEST_P(VendorReaderCase, FileAndMemoryInputsGiveTheSourcePixels)
{
  // The limit of 8192 fits the narrowest codes. A Huffman escape holds 13 bits of step, up to
  // 8191, and a Lempel-Ziv residual reaches at most 8191 + 8191 = 16382, inside the 15-bit signed
  // range that ends at 16383.
  const Pixels img = Test_Image(Noise, X, Y, 8192, 3);
  const Bytes bytes = Reader_Cases[GetParam()].input(img);
  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "file");
    Brin_Image* ima = Record_Of(bytes, memory);
    EXPECT_EQ(Read(ima), 1);
    EXPECT_EQ(Record_Pixels(ima), img);
    EXPECT_EQ(ima->g2.pix_store, 16);
  }
}

TEST_P(VendorReaderCase, EveryPrefixOfTheInputEndsCleanly)
{
  const Pixels img = Test_Image(Gradient, X, Y, 8192);
  const Bytes bytes = Reader_Cases[GetParam()].input(img);
  // Starts at one byte and stops one short of the full input, so cuts fall inside tags, lengths
  // and values as well as between elements.
  for (size_t n = 1; n < bytes.size(); ++n) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    Brin_Image* ima = Record_Of(cut, true);
    // A cut input may still decode, for instance when just the closing element is lost. Success
    // then promises a full-sized buffer, not the right pixels, so the size alone is compared;
    // failure must leave no buffer behind.
    if (Read(ima) == 1)
      EXPECT_EQ(Record_Pixels(ima).size(), img.size());
    else
      EXPECT_EQ(ima->data, nullptr);
    // The loop makes one record per prefix and they all stay in records_ until TearDown, so the
    // pixels are dropped here to keep memory from piling up.
    Brin_Image_Free_Data(nullptr, ima);
  }
}

// The range follows the size of the table, so a new row is tested without a change here.
INSTANTIATE_TEST_SUITE_P(Readers, VendorReaderCase,
                         ::testing::Range<size_t>(0, std::size(Reader_Cases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // Test names may hold only letters, digits and underscores, so other
                           // characters are replaced: "RICE, the data" becomes "RICE__the_data".
                           // Row names must still differ after this.
                           std::string name = Reader_Cases[info.param].name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

// ---- what the walks do with unexpected elements -----------------------------------------------

TEST_F(VendorReaderTest, WalksEndOrFailAsTheirGroupsSay)
{
  const Pixels img = Test_Image(Gradient, X, Y, 4096);
  const Bytes rle1 = Encode_PMSCT_RLE1(img);
  const Bytes rice = Encode_Rice(img, X, Y);
  struct Case {
    const char* name;
    uint16_t format;
    Bytes input;
    int result;
    const char* said;
  };
  // The expected text is a part of the messages, and the result tells whether the walk's ending
  // counts as success. "PMSCT_RLE9" passes because its first nine bytes equal those of
  // "PMSCT_RLE1". The last row holds a single code, one residual where 91 are needed.
  const Case cases[] = {
      {"PMSCT decodes what it has at another group", FORMAT_PHILIPS_PMSCT,
       PMSCT_Elements("PMSCT_RLE1", rle1).element(0x0009, 0x0010, "OB", "x").bytes(), 1,
       "Expecting group 0x07a1 got 0x0009"},
      {"PMSCT without a scheme fails", FORMAT_PHILIPS_PMSCT,
       Elements().element(0x07A1, 0x100A, "OB", rle1).element(0x07A1, 0x1012, "OB", "").bytes(), 0,
       "07A1,100A -> read"},
      {"PMSCT a scheme text compares on its first nine bytes", FORMAT_PHILIPS_PMSCT,
       PMSCT_Elements("PMSCT_RLE9", rle1).element(0x07A1, 0x1012, "OB", "").bytes(), 1, "07A1,100A"},
      {"RICE fails at another group", FORMAT_ELSCINT_RICE,
       Elements().element(0x07A1, 0x100A, "OB", rice).element(0x0009, 0x0010, "OB", "x").bytes(), 0,
       "Expecting group 0x07a1 got 0x0009"},
      {"SPI Huffman fails when the chain names a group that is missing", FORMAT_SPI_COMPRESSED,
       Elements().element(0x7F00, 0x0010, "OB", Bytes(8, 0)).u16(0x7F00, 0x0011, 0x7F01).bytes(),
       0, "Expecting group 0x7f01 got nothing"},
      {"SPI Huffman fails at a group out of the chain", FORMAT_SPI_COMPRESSED,
       Elements().element(0x7F00, 0x0010, "OB", Bytes(8, 0)).u16(0x7F00, 0x0011, 0x7F01)
           .element(0x7F02, 0x0010, "OB", Bytes(2, 0)).bytes(),
       0, "Expecting group 0x7f01 got 0x7f02"},
      {"SPI an element other than 0000, 0010, 0011 fails", FORMAT_SPI_LEMPEL_ZIV,
       Elements().element(0x7F00, 0x0012, "OB", Bytes(2, 0)).bytes(), 0,
       "ERROR:\x02 reading compressed data"},
      {"SPI Lempel-Ziv with too few residuals fails", FORMAT_SPI_LEMPEL_ZIV,
       Elements().element(0x7F00, 0x0010, "OB", Bytes{0x01, 0x00}).bytes(), 0,
       "ERROR:\x02 reading compressed data"},
  };
  TRACE_MODE = 5;  // the walks say why they end at trace level
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two rows expect the same text, so messages left from an earlier case could otherwise satisfy
    // a later one.
    Captured_Clear();
    Brin_Image* ima = Record(c.format, c.input, true, X, Y);
    EXPECT_EQ(Read(ima), c.result);
    EXPECT_TRUE(Captured_Holds(c.said));
    if (c.result == 1 && c.format == FORMAT_PHILIPS_PMSCT) {
      EXPECT_EQ(Record_Pixels(ima), img);
    }
  }
}

TEST_F(VendorReaderTest, PMSCTColourIsTakenFromYCbCrOnlyForInterleavedPixels)
{
  // grey 100 (Y 100, no chroma), then a colour pixel Y 100, Cb 90, Cr 200
  const Bytes coded = {0x64, 0x81, 0x64, 0x5A, 0xC8};
  // Byte 0x64 is a step of 100 from zero in grey mode; 0x81 then switches to colour mode and is
  // followed by the three new values themselves. Two pixels make six output bytes.
  for (uint8_t config : {0, 1}) {
    SCOPED_TRACE(config);
    Brin_Image* ima = Record(FORMAT_PHILIPS_PMSCT, PMSCT_Elements("PMSCT_RGB1", coded).bytes(),
                             false, 2, 1);
    ima->g2.pix_config = config;
    ASSERT_EQ(Read(ima), 1);
    // An ASSERT, because the six bytes are read directly from the buffer below.
    ASSERT_GE(ima->data_size, 6u);
    const unsigned char* rgb = static_cast<const unsigned char*>(ima->data);
    if (config == 0) {
      // every pixel, the grey one too, is Y Cb Cr
      const auto rgb_of = [](double Y, double Cb, double Cr) {
        // The fraction is cut off, not rounded, before limiting to 0..255, so 200.944 becomes 200.
        const auto channel = [](double v) {
          return static_cast<int>(std::fmin(255, std::fmax(0, std::trunc(v))));
        };
        Cb -= 128;
        Cr -= 128;
        return std::vector<int>{channel(Y + 1.402 * Cr), channel(Y - 0.34414 * Cb - 0.71414 * Cr),
                                channel(Y + 1.772 * Cb)};
      };
      // The grey pixel is stored as three equal bytes and converted like any other, so 100, 100,
      // 100 comes out as 60, 129, 50 and does not stay grey. The colour pixel 100, 90, 200 gives
      // 200, 61, 32.
      std::vector<int> expected = rgb_of(100, 100, 100);
      const std::vector<int> colour = rgb_of(100, 90, 200);
      expected.insert(expected.end(), colour.begin(), colour.end());
      EXPECT_EQ(std::vector<int>(rgb, rgb + 6), expected);
    } else {
      EXPECT_EQ(std::vector<int>(rgb, rgb + 6), (std::vector<int>{0x64, 0x64, 0x64, 0x64, 0x5A, 0xC8}));
    }
  }
}

TEST_F(VendorReaderTest, SIENETReadsOneBytePastTheOffsetAndStoresSixteenBitPixels)
{
  // Values stay below 4096 because the absolute code has room for 12 bits.
  const Pixels img = Test_Image(Noise, X, Y, 4096, 5);
  Bytes coded = Encode_SIENET(img);
  // x * y * b bytes are read: the coded bytes padded to that size, after a header of 10 bytes
  Bytes file(11, 0xEE);
  file.insert(file.end(), coded.begin(), coded.end());
  // A pixel takes at most two coded bytes, so this pads and never cuts: 11 + 182 = 193 bytes. The
  // 0xEE filler in front would decode as a step of -18, so a read starting one byte early gives
  // wrong pixels.
  file.resize(11 + 2 * img.size(), 0);
  // A byte-swapped SIENET record (46) is read from the swapped copy as a plain one.
  for (uint16_t format : {FORMAT_SIENET, FORMAT_SIENET_SWAPPED}) {
    for (bool memory : {false, true}) {
      SCOPED_TRACE(std::to_string(format) + (memory ? " memory" : " file"));
      Brin_Image* ima = Record(format, file, memory, X, Y);
      ima->file_offset = 10;
      if (!memory)
        ima->file_data = strdup(ima->input);
      EXPECT_EQ(Read(ima), 1);
      EXPECT_EQ(Record_Pixels(ima), img);
    }
  }
  Captured_Clear();
  // One byte less than the 193 the reader needs, although the missing byte may be mere padding:
  // the read is of a fixed size and fails as a whole.
  Brin_Image* short_file = Record(FORMAT_SIENET, Bytes(file.begin(), file.end() - 1), false, X, Y);
  short_file->file_offset = 10;
  EXPECT_EQ(Read(short_file), 0);
  EXPECT_TRUE(Captured_Holds("End of File while reading"));
}

// The NEMA reader knows no data-set start of a SIENET file, so a detected file of either byte
// order gives no record, and the pixel reader is reached by records made otherwise only.
TEST_F(VendorReaderTest, DetectedSIENETFilesOfEitherByteOrderGiveNoRecord)
{
  // SetUp registers the vendor pixel readers; detection and header reading here need the full
  // registration.
  Brin_Convert_Register_All();
  Msg_Level_Warning = MSG_WARNING;
  for (const char* mark : {"SIENET", "ISNETE"}) {
    SCOPED_TRACE(mark);
    Bytes bytes(1024, 0);
    // "ISNETE" is "SIENET" with the bytes of each pair exchanged, the mark a byte-swapped file
    // shows at offset 128.
    memcpy(bytes.data() + 128, mark, 6);
    const std::string path = dir_.write_file(std::string(mark) + ".ima", bytes.data(), bytes.size());
    const uint16_t format = Brin_Image_Format_Get(nullptr, 0, path.c_str());
    EXPECT_EQ(format, mark[0] == 'S' ? FORMAT_SIENET : FORMAT_SIENET_SWAPPED);
    Captured_Clear();
    EXPECT_EQ(Brin_Image_Header_Read(nullptr, 0, path.c_str(), format), nullptr);
    // The same warning is expected for both marks, the unswapped one included.
    EXPECT_TRUE(Captured_Holds(MSG_WARNING, "You have a SIENET Swapped Image"));
  }
}

TEST_F(VendorReaderTest, ISACReadsTheWholeDataFileIntoSixteenBitPixels)
{
  // The limit of 30000 keeps values below 32768, since this code works on signed 16-bit numbers.
  const Pixels img = Test_Image(Noise, X, Y, 30000, 9);
  const std::string data_file = dir_.write_file("isac.dat", Encode_ISAC(img).data(),
                                                Encode_ISAC(img).size());
  // The 16 zero bytes stand for the header file; the pixels come from the separate file named by
  // file_data.
  Brin_Image* ima = Record(FORMAT_ISAC, Bytes(16, 0), false, X, Y);
  ima->file_data = strdup(data_file.c_str());
  ima->g2.pix_store = 8;  // the header's word: the code still gives 16-bit values
  // Success is the pixel count, 91 here, not 1.
  EXPECT_EQ(Read(ima), static_cast<int>(img.size()));
  EXPECT_EQ(Record_Pixels(ima), img);
  EXPECT_EQ(ima->g2.pix_store, 16);
  EXPECT_NE(ima->flags & FLAG_BYTE_ORDER_TRUSTED, 0u);

  Brin_Image* missing = Record(FORMAT_ISAC, Bytes(16, 0), false, X, Y);
  missing->file_data = strdup(dir_.file("none.dat").c_str());
  EXPECT_EQ(Read(missing), 0);
  EXPECT_TRUE(Captured_Holds("Unable to open file"));
}

// ---- registration and the SPI storage ---------------------------------------------------------

TEST_F(VendorReaderTest, RegistrationFillsTheSevenFormatsAndTheSPIStorageKind)
{
  // Both SIENET formats share one reader, so the seven formats map to six functions.
  const std::pair<uint16_t, Brin_Image_Reader_Fct> slots[] = {
      {FORMAT_ISAC, ISAC_Read_Image},           {FORMAT_SIENET, SIENET_Read_Image},
      {FORMAT_SIENET_SWAPPED, SIENET_Read_Image},
      {FORMAT_SPI_COMPRESSED, SPI_Read_Image},  {FORMAT_SPI_LEMPEL_ZIV, SPI_Read_Image_LZ},
      {FORMAT_ELSCINT_RICE, RICE_Read_Image},   {FORMAT_PHILIPS_PMSCT, PMSCT_RLE1_Read_Image},
  };
  for (const auto& slot : slots)
    EXPECT_EQ(Brin_Format_Get_Entry(slot.first)->image_reader, slot.second) << slot.first;
}

TEST_F(VendorReaderTest, SPIStorageCopyIsOwnAndFreeReleasesIt)
{
  Brin_Image* source = Record(FORMAT_SPI_COMPRESSED, Bytes(4, 0), true, X, Y);
  SPI_Storage* comp = static_cast<SPI_Storage*>(calloc(1, sizeof(SPI_Storage)));
  comp->Huffman_param[0] = 7;
  // Two entries of three words each, which is why six words are allocated and compared.
  comp->n = 2;
  comp->Huffman = static_cast<uint16_t*>(malloc(6 * sizeof(uint16_t)));
  const uint16_t words[6] = {1, 2, 3, 4, 5, 6};
  memcpy(comp->Huffman, words, sizeof words);
  source->g2.storage = comp;
  source->g2.storage_kind = STORAGE_SPI;

  Brin_Image* copy = Brin_Image_New(nullptr, "copy");
  // Handed to the fixture before the ASSERT below, which would otherwise leak the copy on failure.
  records_.push_back(copy);
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, source), 1);
  const SPI_Storage* t_comp = static_cast<const SPI_Storage*>(copy->g2.storage);
  ASSERT_NE(t_comp, nullptr);
  EXPECT_NE(t_comp, comp);
  // The inner buffer must be duplicated too: with a shared one, freeing source and copy would
  // release the same memory twice.
  EXPECT_NE(t_comp->Huffman, comp->Huffman);
  EXPECT_EQ(t_comp->n, 2);
  EXPECT_EQ(t_comp->Huffman_param[0], 7);
  EXPECT_EQ(std::vector<uint16_t>(t_comp->Huffman, t_comp->Huffman + 6),
            std::vector<uint16_t>(words, words + 6));
  EXPECT_EQ(copy->g2.storage_kind, STORAGE_SPI);

  // A record without a table copies to one without; freeing either releases everything (the
  // leak checker of the sanitizer build sees the rest).
  Brin_Image* bare = Record(FORMAT_SPI_COMPRESSED, Bytes(4, 0), true, X, Y);
  bare->g2.storage_kind = STORAGE_SPI;
  Brin_Image* bare_copy = Brin_Image_New(nullptr, "copy");
  records_.push_back(bare_copy);
  EXPECT_EQ(Brin_Image_Copy_Header(nullptr, bare_copy, bare), 1);
  EXPECT_EQ(bare_copy->g2.storage, nullptr);

  // Called directly on a record that TearDown will free again. The pointer has to be null
  // afterwards, or the table would be released a second time.
  SPI_Free_Header(nullptr, source);
  EXPECT_EQ(source->g2.storage, nullptr);
}

}  // namespace
