// The image dispatcher: preparation, the generic read from files and memory blocks, the route to
// the format readers and the pixel pipeline around them.
#include <memory>

#include "byte_builder.h"
#include "conv_format.h"
#include "conv_image_read.h"
#include "conv_pixel.h"
#include "temp_dir.h"
#include "test_image_read_support.h"

using namespace pixel_test;

namespace {

// Drives the generic image read with small hand-built records and compares the resulting pixels,
// byte counts, checksums and messages with worked values. Pixels come from a file path, from a
// borrowed memory block or from a stub format reader registered in place of a real one. The
// fixture's base starts the message capture, so failure cases can check why a read was refused as
// well as its 0 result. Several tests read one record more than once, which depends on freeing its
// pixels in between, because a record that already holds pixels returns early.
class Read_Test : public Pipeline_Test {
 protected:
  void SetUp() override
  {
    // The base call starts the capture and turns traces on; without it the message checks below
    // would have nothing to search.
    Pipeline_Test::SetUp();
    // The counter is static and outlives a fixture object, so a count left by an earlier test has
    // to be cleared.
    Reader_Calls = 0;
  }

  // A record whose pixels are read from the file path.
  static Record File_Record(const Layout& layout, const std::string& path, uint32_t offset,
                            uint32_t file_size)
  {
    Record ima(New_Record(layout));
    ima->input_type = INPUT_FILE;
    // The path is duplicated separately for input and file_data, so a test can free and replace
    // one without touching the other.
    ima->input = strdup(path.c_str());
    ima->file_data = strdup(path.c_str());
    ima->file_offset = offset;
    ima->file_size = file_size;
    return ima;
  }
  // A record whose pixels are read from the caller's block.
  static Record Memory_Record(const Layout& layout, const Byte_Builder& block, uint32_t offset)
  {
    Record ima(New_Record(layout));
    ima->input_type = INPUT_MEMORY;
    // The record borrows the block, so the Byte_Builder must outlive the reads and must not grow
    // meanwhile. The casts only fit the type of the field.
    ima->input = reinterpret_cast<char*>(const_cast<unsigned char*>(block.data()));
    ima->file_size = static_cast<uint32_t>(block.size());
    ima->file_offset = offset;
    return ima;
  }

  // Readers are registered as plain functions with no state of their own, so the count has to be
  // static.
  static int Reader_Calls;
  // A format reader that delivers four 16-bit pixels.
  static int Test_Reader(HWND, Brin_Image* ima)
  {
    ++Reader_Calls;
    Give_Pixels(ima, std::vector<uint16_t>{10, 20, 30, 40});
    // The generic read reports success as 1, so a 2 seen by the caller shows that the reader's own
    // result was passed on.
    return 2;
  }
  // Claims success but leaves the record without pixels.
  static int Empty_Reader(HWND, Brin_Image*) { return 1; }
  Temp_Dir dir_;
};
int Read_Test::Reader_Calls = 0;

TEST_F(Read_Test, PixelsAlreadyPresentAreNotReadAgain)
{
  Record ima(New_Record({PIX_U16, 16, 16, 15, 2, 2}));
  Give_Pixels(ima.get(), std::vector<uint16_t>{1, 2, 3, 4});
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 1);
  // Checksum and byte count stay 0 because the early return comes before the steps that set them.
  EXPECT_EQ(ima->checksum, 0u);
  EXPECT_EQ(ima->nb_bytes_read, 0u);
  // A single message, the entry trace, shows that no further step reported anything.
  ASSERT_EQ(Captured_Messages().size(), 1u);
  EXPECT_EQ(Captured_Texts()[0], "in Brin_Image_Get_Image()");
}

TEST_F(Read_Test, TwelveBitFileEndingWithItsPixels)
{
  // 3 x 3 values of 12 bits (0x123 to 0x12B, big-endian packing) fill 13.5 bytes, rounded up
  // to 14, right at the end of the file.
  Byte_Builder b;
  b.text(0, "HEADER", 10);
  // Three bytes hold two values: 12 31 24 gives 0x123 and 0x124. The ninth value, 0x12B, takes 12
  // and the high half of B0; the low half is padding.
  const uint8_t packed[14] = {0x12, 0x31, 0x24, 0x12, 0x51, 0x26, 0x12,
                              0x71, 0x28, 0x12, 0x91, 0x2A, 0x12, 0xB0};
  b.bytes(10, packed, sizeof packed);
  std::string path = b.write_file(dir_.file("plain12.img"));
  // The file is 10 + 14 = 24 bytes long. The ninth value has no partner, so fetching a full
  // three-byte pair for it would need a byte past the end.
  Record ima = File_Record({PIX_U16, 12, 12, 11, 3, 3}, path, 10, static_cast<uint32_t>(b.size()));
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 1);
  EXPECT_EQ(ima->g2.pix_store, 16);
  ASSERT_EQ(ima->data_size, 18u);
  EXPECT_EQ(Pixels_Of<uint16_t>(ima.get()),
            (std::vector<uint16_t>{0x123, 0x124, 0x125, 0x126, 0x127, 0x128, 0x129, 0x12A, 0x12B}));
  // The count follows the unpacked pixels, 9 values of 2 bytes, and not the 14 packed bytes in the
  // file.
  EXPECT_EQ(ima->nb_bytes_read, 18u);
  // The stored checksum must match one computed from the final pixels; the next check rules out
  // that both are merely 0.
  EXPECT_EQ(ima->checksum, Brin_Image_Checksum(ima.get()));
  EXPECT_NE(ima->checksum, 0u);
}

TEST_F(Read_Test, MemoryBlocksAtOffsetsAndPerFrame)
{
  Byte_Builder b;
  // Offset 4 holds the frame 7, 8 and offset 8 the frame 5, 6. Reading straight on from offset 4
  // would give 7, 8, 5, 6, so the expected order proves that the frame offsets are used.
  b.u16(4, 7).u16(6, 8).u16(8, 5).u16(10, 6);
  Record ima = Memory_Record({PIX_U16, 16, 16, 15, 2, 1, 2, 1}, b, 0);
  // The second frame comes first in the block.
  ima->ima_offset_vect = static_cast<uint32_t*>(malloc(2 * sizeof(uint32_t)));
  ima->ima_offset_vect[0] = 8;
  ima->ima_offset_vect[1] = 4;
  ima->ima_offset_vect_len = 2;
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 1);
  EXPECT_EQ(Pixels_Of<uint16_t>(ima.get()), (std::vector<uint16_t>{5, 6, 7, 8}));
}

TEST_F(Read_Test, PixelsOutsideTheInputAreRefused)
{
  Byte_Builder block;
  block.fill(0, 64, 0x11);
  // A frame here is 2 x 2 pixels of 2 bytes, so 8 bytes are wanted from a block of 64. Offset 60
  // leaves 64 - 60 = 4 of them. The frame offset 0xFFFFFFF0 would be -16 as a signed number and
  // must still count as past the end.
  struct Case {
    const char* what;
    uint32_t offset;
    std::vector<uint32_t> frames;  // empty: no per-frame offsets
    uint16_t z;
    // The expected texts are split after \x01 because a hex escape swallows the hex digits that
    // follow it: "\x010" would be one character.
    const char* message;
  } cases[] = {
      // Nothing is held from an offset past the end: the count is 0, not the negative distance.
      {"offset past the end", 1000, {}, 1, "End of File while reading: (\x01" "0\x02 /vs/ \x01" "8\x02)"},
      {"pixels running over the end", 60, {}, 1, "End of File while reading: (\x01" "4\x02 /vs/ \x01" "8\x02)"},
      {"a frame past the end", 0, {0, 0xFFFFFFF0u}, 2, "End of File while reading: (\x01" "0\x02 /vs/ \x01" "8\x02)"},
      {"fewer frame offsets than frames", 0, {0}, 2, "Frame offsets missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three cases expect similar messages, so one left from the case before could satisfy the
    // check by mistake.
    Captured_Clear();
    Record ima = Memory_Record({PIX_U16, 16, 16, 15, 2, 2, c.z, 1}, block, c.offset);
    if (!c.frames.empty()) {
      ima->ima_offset_vect = static_cast<uint32_t*>(malloc(c.frames.size() * sizeof(uint32_t)));
      memcpy(ima->ima_offset_vect, c.frames.data(), c.frames.size() * sizeof(uint32_t));
      // The length is what the read can compare with the frame count: one offset for z = 2 must be
      // refused before a second entry is looked up.
      ima->ima_offset_vect_len = static_cast<uint32_t>(c.frames.size());
    }
    EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 0);
    // A refused read must not leave a partly filled buffer, which a later call would take for
    // pixels already present.
    EXPECT_EQ(ima->data, nullptr);
    EXPECT_TRUE(Said(c.message));
  }
}

TEST_F(Read_Test, TheSizeOfAnotherDataFileDecides)
{
  Byte_Builder header, pixels;
  header.fill(0, 4096, 0);
  pixels.u16(0, 1).u16(2, 2);  // only two of the four pixels
  std::string header_path = header.write_file(dir_.file("a.hdr"));
  std::string data_path = pixels.write_file(dir_.file("a.img"));
  // The size given is that of the header file, 4096. Measured against it the 8 bytes would seem to
  // be there, while the data file holds 4.
  Record ima = File_Record({PIX_U16, 16, 16, 15, 2, 2}, header_path, 0, 4096);
  free(ima->file_data);
  ima->file_data = strdup(data_path.c_str());
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 0);
  EXPECT_TRUE(Said("End of File while reading: (\x01" "4\x02 /vs/ \x01" "8\x02)"));
}

TEST_F(Read_Test, AMissingFileAndAFailedReformatGiveNoPixels)
{
  // The stated size is exactly the 2 x 2 x 2 bytes needed, so the record looks complete and
  // opening the file is what fails.
  Record missing = File_Record({PIX_U16, 16, 16, 15, 2, 2}, dir_.file("none.img"), 0, 8);
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, missing.get()), 0);
  EXPECT_TRUE(Said("Unable to open file"));

  Byte_Builder block;
  block.fill(0, 64, 0);
  // The block has bytes to spare, so the failure comes from the 6-bit layout and not from a short
  // input.
  Record odd = Memory_Record({PIX_U8, 6, 6, 5, 2, 2}, block, 0);
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, odd.get()), 0);
  EXPECT_EQ(odd->data, nullptr);
  EXPECT_TRUE(Said("unsupported \"pixel store\" value"));
}

TEST_F(Read_Test, CompressedRecordsGoToTheirFormatReader)
{
  Brin_Format_Register_Image(FORMAT_DICOM_FILE, Test_Reader);
  Brin_Format_Register_Image(FORMAT_JPEG, Test_Reader);
  // DICOM keeps the NEMA family's preparation but loses its pixel reader.
  Brin_Format_Register_Image(FORMAT_DICOM, nullptr);
  // A result above 0 also means that the stub reader must have run once. The second case has no
  // reader under its own format and still succeeds, because the transfer value 0x60 leads to the
  // JPEG reader.
  struct Case {
    const char* what;
    uint16_t format;
    uint8_t transfert;
    int result;
    const char* message;
  } cases[] = {
      {"NEMA-family reader", FORMAT_DICOM_FILE, 0x00, 2, nullptr},
      {"JPEG-coded NEMA pixels", FORMAT_DICOM, 0x60, 2, nullptr},
      {"no reader registered", FORMAT_DICOM, 0x00, 0, "Unsupported image type !"},
      {"format 24", FORMAT_NEMA_COMPRESSED, 0x00, 0, "Please contact Brindlecor for more help."},
      {"no decoder for the format", FORMAT_GE_SIGNA_4, 0x00, 0,
       "No compression supported for this image type!"},
      {"IGB", FORMAT_IGB, 0x00, 0, "No compression supported for IGB images!"},
      {"Siemens native", FORMAT_SIEMENS_VISION, 0x00, 0,
       "No compression supported for SIEMENS NATIVE images!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured_Clear();
    Reader_Calls = 0;
    Record ima(New_Record({PIX_U16, 16, 16, 15, 2, 2}));
    ima->format = c.format;
    ima->NEMA_transfert = c.transfert;
    // Compression takes the record away from the generic read; the record has no input set, so its
    // pixels can come only from a reader.
    ima->g2.compression = 1;
    ima->name = strdup("x.dcm");
    EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), c.result);
    EXPECT_EQ(Reader_Calls, c.result > 0 ? 1 : 0);
    if (c.message != nullptr) {
      EXPECT_TRUE(Said(c.message));
    }
    if (c.result > 0) {
      // 10 + 20 + 30 + 40 = 100: the checksum is also taken over pixels that a format reader
      // delivered.
      EXPECT_EQ(ima->checksum, 100u);
    }
  }
}

TEST_F(Read_Test, AReaderWithoutPixelsFails)
{
  Brin_Format_Register_Image(FORMAT_BRUKER, Empty_Reader);
  Record ima(New_Record({PIX_U16, 16, 16, 15, 2, 2}));
  ima->format = FORMAT_BRUKER;
  ima->g2.compression = 1;
  // The reader returned 1, so the dispatcher must look for the pixels themselves and not rely on
  // that result.
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 0);
}

TEST_F(Read_Test, PreparationFixesAndHook)
{
  Brin_Format_Register_Image(FORMAT_DICOM_FILE, Test_Reader);
  Record ima(New_Record({PIX_U16, 16, 16, 15, 2, 2}));
  ima->format = FORMAT_DICOM_FILE;
  ima->g2.compression = 0x81;
  ima->g2.pix_config = 1;
  ima->g4.manufacturer = strdup("ALOKA CO., LTD.");
  // Calling the preparation directly shows its effect on the record before any pixels are read.
  EXPECT_EQ(Image_Image_PreProc(nullptr, ima.get()), 1);
  EXPECT_EQ(ima->g2.pix_config, 0);

  // A hook result of 0 stops the read even though a working reader is registered for this format.
  Image_PreProc_Hook = [](HWND, Brin_Image*) { return 0; };
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 0);
}

TEST_F(Read_Test, AWideSixteenBitRangeLosesTheTrustedOrder)
{
  std::vector<uint16_t> swapped = {0xFF00, 0x0001, 0x0101, 0x0201};  // 255..258 swapped
  Byte_Builder block;
  block.bytes(0, swapped.data(), 8);
  Record ima = Memory_Record({PIX_U16, 16, 16, 15, 2, 2}, block, 0);
  // Taken as they stand the values run from 1 to 65280. That spread outweighs the flag: the flag
  // is dropped and the bytes are swapped, which narrows the range to 255 to 258.
  ima->flags = FLAG_BYTE_ORDER_TRUSTED;
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 1);
  EXPECT_EQ(ima->flags & FLAG_BYTE_ORDER_TRUSTED, 0u);
  EXPECT_EQ(Pixels_Of<uint16_t>(ima.get()), (std::vector<uint16_t>{255, 256, 257, 258}));
}

TEST_F(Read_Test, ASecondReadKeepsTheOrientation)
{
  Byte_Builder block;
  for (int i = 0; i < 6; ++i)
    block.u16(2 * i, static_cast<uint16_t>(i + 1));
  Record ima = Memory_Record({PIX_U16, 16, 16, 15, 3, 2}, block, 0);
  ima->flags = FLAG_ROTATE | FLAG_MIRROR | FLAG_BYTE_ORDER_TRUSTED;
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 1);
  std::vector<uint16_t> first = Pixels_Of<uint16_t>(ima.get());
  uint32_t checksum = ima->checksum;
  EXPECT_EQ(ima->x, 2);
  EXPECT_EQ(ima->y, 3);

  // With the pixels still present the second call would return at once and test nothing.
  Brin_Image_Free_Data(nullptr, ima.get());
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 1);
  // The record already shows the rotated 2 x 3. The second read has to start from the stored 3 x 2
  // again, or rotating once more would turn the dimensions back.
  EXPECT_EQ(ima->x, 2);
  EXPECT_EQ(ima->y, 3);
  EXPECT_EQ(Pixels_Of<uint16_t>(ima.get()), first);
  EXPECT_EQ(ima->checksum, checksum);
  // The count adds up over reads: 6 pixels of 2 bytes, twice.
  EXPECT_EQ(ima->nb_bytes_read, 24u);

  // A third read that fails leaves the dimensions as they were shown.
  Brin_Image_Free_Data(nullptr, ima.get());
  // Offset 100 lies beyond the 12-byte block, so this read fails after the dimensions may have
  // been set back to the stored ones.
  ima->file_offset = 100;
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima.get()), 0);
  EXPECT_EQ(ima->x, 2);
  EXPECT_EQ(ima->y, 3);
}

}  // namespace
