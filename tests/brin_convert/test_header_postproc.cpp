// Header post-processing on records built by hand: the basics, the vendor repairs, the
// companion files, the geometry, the bit layout and pixel kind, and the nuclear-medicine vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "byte_builder.h"
#include "conv_header_copy.h"
#include "conv_header_postproc.h"
#include "conv_format.h"
#include "conv_rules.h"
#include "temp_dir.h"
#include "test_image_read_support.h"

namespace {

// A record as a reader leaves it: the defaults, a size and a file input in dir.
Record New_Record(uint16_t format, uint16_t x = 4, uint16_t y = 4)
{
  // The Record wrapper owns the image and frees it at the end of its scope. Callers hand out the
  // raw pointer with get() and must not free it themselves.
  Record ima(Brin_Image_New(nullptr, "ima"));
  ima->format = format;
  ima->x = x;
  ima->y = y;
  return ima;
}

// Gives the record a file identity without touching the disk. The size is whatever the caller
// claims, so a test can pretend to have a large or small header file that does not exist. A null
// name stays null in the record, and the path is then the folder followed by the extension.
void Set_File(Brin_Image* ima, const std::string& folder, const char* name, const char* ext,
              uint32_t size)
{
  ima->input_type = INPUT_FILE;
  // The record holds plain char pointers of its own, so each string is a heap copy and not a
  // pointer into the std::string temporaries, which die at the end of the statement.
  ima->path = strdup((folder + "/").c_str());
  ima->name = name != nullptr ? strdup(name) : nullptr;
  ima->ext = strdup(ext);
  ima->input = strdup((folder + "/" + (name != nullptr ? name : "") + ext).c_str());
  // The pixel file starts out the same as the input file. Post-processing points it elsewhere when
  // it finds a companion, which is what the companion test compares.
  ima->file_data = strdup(ima->input);
  ima->file_size = size;
}

class Header_PostProc_Test : public pixel_test::Pipeline_Test {
 protected:
  void SetUp() override
  {
    // The base class is set up first, so that the two message levels set afterwards are the ones
    // in force during the test.
    Pipeline_Test::SetUp();
    Msg_Level_Warning = MSG_WARNING;
    Msg_Level_Error = MSG_WARNING;
  }

  // The test framework builds a new fixture object for each test, so files written by one test are
  // not seen as companions in another.
  Temp_Dir dir_;
};

TEST_F(Header_PostProc_Test, BasicsAndTheMatrix)
{
  Record ima = New_Record(FORMAT_GE_SIGNA_5);
  // Zero counts of slices and frames would empty every product of the dimensions; post-processing
  // is expected to raise both to 1.
  ima->z = 0;
  ima->t = 0;
  ima->modality = BRIN_MODALITY('C', 'T');
  // Blanks and the tab are cut from the ends, but the blank between "12" and "34" belongs to the
  // ID and stays.
  ima->g3.patient_ID = strdup("  12 34 \t");
  ima->g1.inc.x = 0.5f;
  ima->g1.inc.y = 0.25f;
  ima->g1.inc.z = 2.0f;
  ima->g1.org = {10.0f, 20.0f, 30.0f, 0.0f};
  ASSERT_EQ(Image_Header_PostProc(nullptr, ima.get()), 1);
  EXPECT_EQ(ima->z, 1);
  EXPECT_EQ(ima->t, 1);
  EXPECT_STREQ(ima->g2.pix_units, "HU");
  EXPECT_STREQ(ima->g3.patient_ID, "12 34");
  EXPECT_TRUE(Said("in Image_Header_PostProc()"));
  EXPECT_TRUE(Said("0 rules where applied to this file"));
  // Default directions (x, y and their normal) scaled by the spacing, translated by the origin.
  const float* m = ima->g1.matrix.m;
  // The matrix is stored by columns: 0, 5 and 10 are the diagonal with the spacing, and 12 to 14
  // hold the translation. A transposed layout would put the origin at 3, 7 and 11.
  EXPECT_FLOAT_EQ(m[0], 0.5f);
  EXPECT_FLOAT_EQ(m[5], 0.25f);
  EXPECT_FLOAT_EQ(m[10], 2.0f);
  EXPECT_FLOAT_EQ(m[12], 10.0f);
  EXPECT_FLOAT_EQ(m[13], 20.0f);
  EXPECT_FLOAT_EQ(m[14], 30.0f);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
  // The inverse undoes the translation before the scaling: 1 / 0.5 = 2 on the diagonal, and -10 /
  // 0.5 = -20 for the origin's x.
  EXPECT_FLOAT_EQ(ima->g1.matrix_inv.m[0], 2.0f);
  EXPECT_FLOAT_EQ(ima->g1.matrix_inv.m[12], -20.0f);
  // The extent follows from the spacing.
  EXPECT_FLOAT_EQ(ima->g1.dim.x, 2.0f);
  // No thickness was given, so it is taken over from the spacing between slices.
  EXPECT_FLOAT_EQ(ima->g1.thick.z, 2.0f);

  // With no modality the record falls back to "OT" and gets no units; "HU" above came from the
  // modality being CT.
  Record other = New_Record(FORMAT_GE_SIGNA_5);
  ASSERT_EQ(Image_Header_PostProc(nullptr, other.get()), 1);
  EXPECT_EQ(other->modality, BRIN_MODALITY('O', 'T'));
  EXPECT_EQ(other->g2.pix_units, nullptr);
}

TEST_F(Header_PostProc_Test, VendorRepairs)
{
  // One row holds the input fields first and then the expected values. A 0 in scan_after or
  // pix_type means that the value is not checked in that row, not that it must be 0.
  struct Case {
    const char* what;
    uint16_t format;
    uint8_t transfert;
    const char* manufacturer;
    uint32_t flags;
    uint16_t scan_type;
    uint8_t row, col, high_bit;
    // expected
    uint32_t flags_after;
    uint16_t scan_after, x_after;
    uint8_t pix_type;
  } cases[] = {
      {"GE byte order not trusted", 23, 0x40 | 8, nullptr, 0x4, 0, 0, 0, 0, 0x0, 0, 4, 0},
      {"LIBIDO swaps x and y", 23, 0x50, nullptr, 0, 0, 0, 0, 0, 0, 0, 6, 0},
      {"Toshiba axial with one negate flag", 21, 0, "TOSHIBA", 0x100, 1, 0, 0, 0, 0x500, 1, 4, 0},
      {"Toshiba with both flags stays", 21, 0, "TOSHIBA", 0x300, 1, 0, 0, 0, 0x300, 1, 4, 0},
      {"Toshiba NM float", 28, 0, nullptr, 0, 0, 0, 0, 32, 0, 0, 4, PIX_FLOAT_IEEE},
      {"Siemens SPI sagittal scout", 58, 0, "SIEMENS", 0xA0, 0, 3, 5, 0, 0x50, 0x12, 4, 0},
      {"Siemens SPI coronal scout", 58, 0, "SIEMENS", 0, 0, 2, 5, 0, 0x50, 0x14, 4, 0},
      {"Siemens SPI axial", 58, 0, "SIEMENS", 0xC0, 0, 1, 4, 0, 0x30, 1, 4, 0},
  };
  for (const Case& c : cases) {
    // The sides differ, 4 by 6, because a swap of x and y would be invisible on a square image.
    // The swapped row expects x = 6.
    Record ima = New_Record(c.format, 4, 6);
    ima->NEMA_transfert = c.transfert;
    if (c.manufacturer != nullptr)
      ima->g4.manufacturer = strdup(c.manufacturer);
    ima->flags = c.flags;
    ima->scan_type = c.scan_type;
    ima->g1.orient_row = c.row;
    ima->g1.orient_col = c.col;
    ima->g2.pix_high_bit = c.high_bit;
    // 32 bits suit the float row, whose high bit of 32 lies one past the last valid position and
    // must come back as 31.
    ima->g2.pix_store = ima->g2.pix_size = 32;
    ASSERT_EQ(Image_Header_PostProc(nullptr, ima.get()), 1) << c.what;
    // The mask leaves out bits 0x1, 0x2 and 0x8 and those above 0xFFF, so the comparison covers
    // just the flags these repairs concern. In the Toshiba row 0x100 becomes 0x500: the negate
    // flag stays and 0x400 is added.
    EXPECT_EQ(ima->flags & 0xFF4u, c.flags_after) << c.what;
    EXPECT_EQ(ima->x, c.x_after) << c.what;
    if (c.scan_after != 0) {
      EXPECT_EQ(ima->scan_type, c.scan_after) << c.what;
    }
    if (c.pix_type != 0) {
      EXPECT_EQ(ima->g2.pix_type, c.pix_type) << c.what;
      EXPECT_EQ(ima->g2.pix_high_bit, 31) << c.what;
    }
  }
}

TEST_F(Header_PostProc_Test, CompanionFiles)
{
  // The sizes differ from file to file so that file_size shows which companion was taken: 5000 for
  // the jp2, 7000 for the SD file and 300 for the FD file. For an "LS" name the SD file replaces
  // the header file, or the FD file if there is no SD one.
  dir_.write_file("img.jp2", std::string(5000, 'j'));
  dir_.write_file("SDscan.xil", std::string(7000, 'x'));
  dir_.write_file("FDother.xil", std::string(300, 'x'));
  dir_.write_file("small.IMG", std::string(10, 'i'));   // below 4x4x2 bytes: compressed
  dir_.write_file("big.img", std::string(64, 'i'));     // found in another case
  dir_.write_file("part.i", std::string(64, 'i'));
  // A row gives the header file's transfer byte, name, extension and claimed size, then what must
  // be left in the record. For jp2 and xil the size becomes that of the companion, while the ISAC
  // rows keep the 1000 of the header although the pixels now come from another file.
  struct Case {
    const char* what;
    uint16_t format;
    uint8_t transfert;
    const char* name;
    const char* ext;
    uint32_t size;
    // expected
    int result;
    const char* data_file;  // NULL: file_data unchanged
    uint8_t compression;
    uint16_t format_after;
    uint32_t size_after;
    const char* said;
  } cases[] = {
      {"jp2 found", 25, 0x20, "img", ".dcm", 2000, 1, "img.jp2", 0x84, 25, 5000, nullptr},
      {"jp2 missing keeps compression", 25, 0x20, "nothere", ".dcm", 2000, 1, nullptr, 7, 25, 2000,
       nullptr},
      {"large header loses the variant", 25, 0x20, "img", ".dcm", 7000, 1, nullptr, 7, 25, 7000,
       nullptr},
      {"jp2 without a name", 25, 0x20, nullptr, ".dcm", 2000, 0, nullptr, 7, 25, 2000,
       "Multi-part file format"},
      {"xil SD", 25, 0x60, "LSscan", ".dcm", 2000, 1, "SDscan.xil", 0x81, 25, 7000, nullptr},
      {"xil FD", 25, 0x60, "LSother", ".dcm", 2000, 1, "FDother.xil", 0x81, 25, 300, nullptr},
      {"xil neither", 25, 0x60, "LSnone", ".dcm", 2000, 1, nullptr, 7, 25, 2000, nullptr},
      {"ISAC INF with a short IMG", 22, 0, "small", ".inf", 1000, 1, "small.IMG", 1, 26, 1000,
       "--> 2 components ISAC file "},
      {"ISAC INF with a full IMG", 22, 0, "big", ".INF", 1000, 1, "big.img", 0, 26, 1000, nullptr},
      {"ISAC INF without IMG", 23, 0, "lost", ".INF", 1000, 1, nullptr, 7, 23, 1000,
       "    \xF1\x04" "ERROR:\x02 Unable to locate image part! (\x01"},
      {"ISAC h with i", 21, 0, "part", ".hdr", 1000, 1, "part.i", 0, 26, 1000, nullptr},
      {"ISAC h without i", 21, 0, "gone", ".h", 1000, 1, nullptr, 7, 21, 1000,
       "    \xF1\x05WARNING:\x02 Unable to locate image part! (\x01"},
      {"ISAC H is not h", 21, 0, "part", ".H", 1000, 1, nullptr, 7, 21, 1000, nullptr},
      {"ISAC large header", 21, 0, "part", ".h", 5000, 1, nullptr, 7, 21, 5000, nullptr},
      {"ISAC without a name", 21, 0, nullptr, ".h", 1000, 0, nullptr, 7, 21, 1000,
       "    \xF1 format, then converted to DICOM."},
  };
  for (const Case& c : cases) {
    // Messages of the previous row are dropped, or a text expected in this row could be found in
    // what an earlier one said.
    Captured_Clear();
    Record ima = New_Record(c.format);
    Set_File(ima.get(), dir_.path(), c.name, c.ext, c.size);
    // A copy is taken because post-processing may replace the string that file_data points to.
    std::string before = ima->file_data;
    ima->NEMA_transfert = c.transfert;
    // 7 is a marker no successful row expects as a new value. Finding it afterwards means the
    // compression was not touched, whereas 0 means it was set to uncompressed.
    ima->g2.compression = 7;
    // Two bytes per pixel make a full 4 x 4 image 32 bytes. The 10-byte small.IMG falls short and
    // is taken as compressed (1); the 64-byte big.img does not and gets 0.
    ima->g2.pix_store = ima->g2.pix_size = 16;
    // The offset belongs to the header file. It starts non-zero so that the reset to 0 for a
    // companion can be seen; keeping it would skip the first 12 bytes of the companion.
    ima->file_offset = 12;
    ASSERT_EQ(Image_Header_PostProc(nullptr, ima.get()), c.result) << c.what;
    // A refused record is judged by its message alone, since its fields may be half processed.
    // These are the rows without a file name, from which no companion name can be built.
    if (c.result == 0) {
      EXPECT_TRUE(Said(c.said)) << c.what;
      continue;
    }
    if (c.data_file != nullptr) {
      EXPECT_EQ(std::string(ima->file_data), dir_.path() + "/" + c.data_file) << c.what;
      EXPECT_EQ(ima->file_offset, 0u) << c.what;
    } else {
      // A missing companion is not a failure: the call still returns 1 and the record goes on
      // pointing at its own file.
      EXPECT_EQ(std::string(ima->file_data), before) << c.what;
    }
    EXPECT_EQ(ima->g2.compression, c.compression) << c.what;
    EXPECT_EQ(ima->format, c.format_after) << c.what;
    EXPECT_EQ(ima->file_size, c.size_after) << c.what;
    // At 7000 bytes img.jp2 is ignored although it exists, and the upper half of the transfer
    // byte, which asked for it, is cleared so that later steps do not expect a companion.
    if (std::string(c.what) == "large header loses the variant") {
      EXPECT_EQ(ima->NEMA_transfert & 0xF0, 0) << c.what;
    }
    if (c.said != nullptr) {
      EXPECT_TRUE(Said(c.said)) << c.what;
    }
  }
}

TEST_F(Header_PostProc_Test, WrappedNema1TakesFramesAndOffsetFromItsBlock)
{
  // The block's frame count is compared with z times t. A product of 1 against 6 frames is
  // replaced by t = 6, while 2 x 3 already gives 6 and keeps its split.
  struct Case {
    uint16_t frames, kilobytes;
    uint16_t z, t;
    uint16_t z_after, t_after;
  } cases[] = {
      {6, 2, 1, 1, 1, 6},
      {6, 3, 2, 3, 2, 3},  // z·t matches: kept
      {0, 1, 4, 1, 1, 1},  // a zero count stays one frame
  };
  for (const Case& c : cases) {
    Byte_Builder b(Big_Endian);
    // The block holds the size in kilobytes at byte 4 and the frame count at byte 16. The zero at
    // 200 just stretches the file to 201 bytes, well past the 32 that are read.
    b.u16(4, c.kilobytes).u16(16, c.frames).u8(200, 0);
    std::string file = dir_.file("wrapped.acr");
    b.write_file(file);
    Record ima = New_Record(FORMAT_NEMA_1);
    Set_File(ima.get(), dir_.path(), "wrapped", ".acr", 201);
    // The block is still read from the start of the file, not from this offset: its values sit at
    // bytes 4 and 16 of the file itself.
    ima->header_offset = 0x40;
    ima->NEMA_transfert = 1;  // big endian
    ima->z = c.z;
    ima->t = c.t;
    // Compression and sign start non-zero so that their reset to 0 is visible.
    ima->g2.compression = 3;
    ima->g2.pix_sign = 1;
    ima->g2.pix_store = ima->g2.pix_size = 8;
    ASSERT_EQ(Image_Header_PostProc(nullptr, ima.get()), 1);
    EXPECT_EQ(ima->z, c.z_after);
    EXPECT_EQ(ima->t, c.t_after);
    // The pixel offset is the block's size in bytes, for example 2 x 1024 = 2048, and replaces
    // whatever the record had.
    EXPECT_EQ(ima->file_offset, c.kilobytes * 1024u);
    EXPECT_EQ(ima->g2.compression, 0);
    EXPECT_EQ(ima->g2.pix_sign, 0);
  }
  // A block shorter than 32 bytes fails.
  std::string file = dir_.write_file("short.acr", std::string(20, '\0'));
  Record ima = New_Record(FORMAT_NEMA_1);
  Set_File(ima.get(), dir_.path(), "short", ".acr", 20);
  ima->header_offset = 0x40;
  EXPECT_EQ(Image_Header_PostProc(nullptr, ima.get()), 0);
  EXPECT_TRUE(Said("End of File while reading: (20 /vs/ 32)"));
}

TEST_F(Header_PostProc_Test, BitLayoutAndPixelKind)
{
  // With no store given, the bits come from the bytes after the offset divided by the 16 pixels:
  // 48 / 16 = 3 bytes goes up to 32 bits, (42 - 10) / 16 = 2 gives 16, and 20 / 16 rounds down to
  // 1 byte, so 8. A file shorter than its offset also falls back to 8.
  struct Case {
    uint16_t store, size;
    uint8_t high, plane, sign, config;
    uint32_t file_size, offset;
    // expected
    uint16_t store_after, size_after;
    uint8_t high_after, pix_type;
    bool warned;
  } cases[] = {
      {0, 0, 0, 1, 0, 0, 48, 0, 32, 32, 31, PIX_U32, false},   // 3 bytes a pixel: 32 bits
      {0, 0, 0, 1, 1, 0, 32 + 10, 10, 16, 16, 15, PIX_S16, false},
      {0, 0, 0, 1, 0, 0, 20, 0, 8, 8, 7, PIX_U8, false},
      {0, 0, 0, 1, 0, 0, 5, 10, 8, 8, 7, PIX_U8, false},       // offset beyond the file
      {8, 12, 12, 1, 0, 0, 0, 0, 16, 12, 12, PIX_U16, false},  // store grows first: no warning
      {16, 0, 0, 1, 0, 0, 0, 0, 16, 16, 15, PIX_U16, false},
      {8, 8, 9, 1, 0, 0, 0, 0, 8, 8, 7, PIX_U8, true},
      {32, 32, 0, 1, 0, 1, 0, 0, 32, 32, 31, PIX_FLOAT_IEEE, false},
      {32, 32, 0, 2, 0, 2, 0, 0, 32, 32, 31, PIX_FLOAT_IBM, false},
      {32, 32, 0, 1, 1, 3, 0, 0, 32, 32, 31, PIX_FLOAT_VAX, false},
      {32, 32, 0, 1, 1, 0, 0, 0, 32, 32, 31, PIX_S32, false},
      {32, 32, 0, 1, 0, 5, 0, 0, 32, 32, 31, 0, false},
      {8, 8, 0, 3, 0, 0, 0, 0, 8, 8, 7, PIX_RGB_8, false},
      {16, 16, 0, 4, 0, 0, 0, 0, 16, 16, 15, PIX_RGBA_16, false},
      {24, 24, 0, 3, 0, 0, 0, 0, 24, 24, 23, 0, false},
      {8, 8, 0, 5, 0, 0, 0, 0, 8, 8, 7, 0, false},
  };
  for (const Case& c : cases) {
    Captured_Clear();
    // The 4 x 4 size is the divisor behind the derived bit counts in the table, so changing it
    // changes the expected layouts.
    Record ima = New_Record(FORMAT_GE_SIGNA_5, 4, 4);
    ima->g2.pix_store = c.store;
    ima->g2.pix_size = c.size;
    ima->g2.pix_high_bit = c.high;
    ima->g2.pix_plane = c.plane;
    ima->g2.pix_sign = c.sign;
    ima->g2.pix_config = c.config;
    ima->file_size = c.file_size;
    ima->file_offset = c.offset;
    ASSERT_EQ(Image_Header_PostProc(nullptr, ima.get()), 1);
    const std::string what = std::to_string(c.store) + "/" + std::to_string(c.size) + "/" +
                             std::to_string(c.plane) + "/" + std::to_string(c.file_size);
    EXPECT_EQ(ima->g2.pix_store, c.store_after) << what;
    EXPECT_EQ(ima->g2.pix_size, c.size_after) << what;
    EXPECT_EQ(ima->g2.pix_high_bit, c.high_after) << what;
    // The kind depends on planes, configuration, sign and store together. A float configuration
    // wins over the sign, and a combination without a kind, such as 24-bit samples in three
    // planes, is left at 0 without failing the call.
    EXPECT_EQ(ima->g2.pix_type, c.pix_type) << what;
    // Colour kinds are filled with 0. The rest get -32769, one below the smallest signed 16-bit
    // value, so the fill cannot be mistaken for a 16-bit sample.
    EXPECT_EQ(ima->g2.pix_fill, c.plane >= 3 && c.pix_type != 0 ? 0 : -32769) << what;
    // The literal is split before the 9 because a hex escape takes every hex digit that follows,
    // and "\x019" would be read as one character. The text names 9 and the range 0 to 7, so it
    // fits the row with high bit 9 alone.
    EXPECT_EQ(Said("    \xF1\x05WARNING:\x02 High bit value out or range! (\x01" "9\x02 /vs/\x01 0 "
                   "\x02to\x01 7\x02)"),
              c.warned)
        << what;
  }
}

TEST_F(Header_PostProc_Test, GeometryCompletion)
{
  // Each row sets one source of geometry and lists the complete result. Not_Set_Value in an
  // expected vector is a check as well: a component without a source must stay unset and not
  // become 0 or 1.
  struct Case {
    const char* what;
    void (*set)(Brin_Image*);
    Vect4 inc, thick, dim;
    float dir_h_x, dir_v_y;
  } cases[] = {
      {"spacing from the extent",
       [](Brin_Image* i) { i->g1.dim = {8.0f, 4.0f, 3.0f, 2.0f}; },
       {2.0f, 1.0f, 3.0f, 2.0f}, {2.0f, 1.0f, 3.0f, 2.0f}, {8.0f, 4.0f, 3.0f, 2.0f}, 1, 1},
      {"spacing from the reconstruction diameter",
       [](Brin_Image* i) { i->g4.recon_diameter = 20.0f; },
       {5.0f, 5.0f, Not_Set_Value, Not_Set_Value}, {5.0f, 5.0f, Not_Set_Value, Not_Set_Value},
       {20.0f, 20.0f, Not_Set_Value, Not_Set_Value}, 1, 1},
      {"spacing from the pixel size, time from the frame time",
       [](Brin_Image* i) {
         i->g1.thick = {0.5f, 0.75f, 6.0f, Not_Set_Value};
         // The frame time is in milliseconds and the spacing in seconds, so 40 becomes 0.04.
         i->g1.frame_time = 40.0f;
       },
       {0.5f, 0.75f, 6.0f, 0.04f}, {0.5f, 0.75f, 6.0f, 0.04f}, {2.0f, 3.0f, 6.0f, 0.04f}, 1, 1},
      {"negative spacing flips the direction",
       [](Brin_Image* i) {
         // The sign moves from the spacing into the direction, so the pixels keep their place in
         // space while later code can rely on positive spacings.
         i->g1.inc = {-0.5f, -2.0f, 1.0f, Not_Set_Value};
         i->g1.dir_h = {1, 0, 0, 0};
         i->g1.dir_v = {0, 1, 0, 0};
       },
       {0.5f, 2.0f, 1.0f, Not_Set_Value}, {0.5f, 2.0f, 1.0f, Not_Set_Value},
       {2.0f, 8.0f, 1.0f, Not_Set_Value}, -1, -1},
  };
  for (const Case& c : cases) {
    Record ima = New_Record(FORMAT_GE_SIGNA_5, 4, 4);
    // Giving the bits keeps the layout from being derived from a file size, which these records do
    // not have.
    ima->g2.pix_store = ima->g2.pix_size = 8;
    c.set(ima.get());
    ASSERT_EQ(Image_Header_PostProc(nullptr, ima.get()), 1) << c.what;
    // The index k in a failure message is the position here: 0 for spacing, 1 for thickness, 2 for
    // extent.
    const Vect4* got[3] = {&ima->g1.inc, &ima->g1.thick, &ima->g1.dim};
    const Vect4* want[3] = {&c.inc, &c.thick, &c.dim};
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(got[k]->x, want[k]->x) << c.what << " " << k;
      EXPECT_FLOAT_EQ(got[k]->y, want[k]->y) << c.what << " " << k;
      EXPECT_FLOAT_EQ(got[k]->z, want[k]->z) << c.what << " " << k;
      EXPECT_FLOAT_EQ(got[k]->w, want[k]->w) << c.what << " " << k;
    }
    EXPECT_FLOAT_EQ(ima->g1.dir_h.x, c.dir_h_x) << c.what;
    EXPECT_FLOAT_EQ(ima->g1.dir_v.y, c.dir_v_y) << c.what;
  }
}

TEST_F(Header_PostProc_Test, OriginOfAnAxialRecordFromTheTablePosition)
{
  // The sign is a global setting that multiplies the table position: 125 gives an origin at 125,
  // -125 or, with 0, at 0.
  for (int8_t sign : {1, -1, 0}) {
    Table_Position_Sign = sign;
    Record ima = New_Record(FORMAT_GE_SIGNA_5);
    ima->g2.pix_store = ima->g2.pix_size = 8;
    ima->scan_type = SCAN_AXIAL;
    ima->g4.table_position = 125.0f;
    // Rows along x and columns along y put the slice normal on z, which is why the table position
    // shows up in the z of the origin.
    ima->g1.dir_h = {1, 0, 0, 0};
    ima->g1.dir_v = {0, 1, 0, 0};
    ASSERT_EQ(Image_Header_PostProc(nullptr, ima.get()), 1);
    EXPECT_FLOAT_EQ(ima->g1.org.z, 125.0f * sign);
    EXPECT_FLOAT_EQ(ima->g1.pos_d, 125.0f * sign);
  }
  // The loop ends with the sign at 0; it goes back to 1 before the next record is processed.
  Table_Position_Sign = 1;
  // A slice location stands in for the table position of other scans.
  Record ima = New_Record(FORMAT_GE_SIGNA_5);
  ima->g2.pix_store = ima->g2.pix_size = 8;
  ima->g4.slice_location = -40.0f;
  ima->g1.dir_h = {1, 0, 0, 0};
  ima->g1.dir_v = {0, 1, 0, 0};
  ASSERT_EQ(Image_Header_PostProc(nullptr, ima.get()), 1);
  EXPECT_FLOAT_EQ(ima->g1.org.z, -40.0f);
  EXPECT_FLOAT_EQ(ima->g1.pos_d, -40.0f);
}

TEST_F(Header_PostProc_Test, SingleFrameTakesItsPerFrameValues)
{
  Record ima = New_Record(FORMAT_GE_SIGNA_5);
  ima->g2.pix_store = ima->g2.pix_size = 8;
  // The allocation fills in both the pointer and the length, and the two have to change together:
  // afterwards the pointer must be null and the length 0.
  Brin_Image_Alloc_Vector(nullptr, &ima->g1.org_vect, &ima->g1.org_vect_len, 1, "org");
  Brin_Image_Alloc_Vector(nullptr, &ima->ima_offset_vect, &ima->ima_offset_vect_len, 1, "off");
  ima->g1.org_vect[0] = {1.0f, 2.0f, 3.0f, 0.0f};
  // With a single frame the one entry becomes the record's file offset, and the vector is then
  // dropped so that the value is not kept in two places.
  ima->ima_offset_vect[0] = 512;
  ASSERT_EQ(Image_Header_PostProc(nullptr, ima.get()), 1);
  EXPECT_FLOAT_EQ(ima->g1.org.y, 2.0f);
  EXPECT_EQ(ima->file_offset, 512u);
  EXPECT_EQ(ima->g1.org_vect, nullptr);
  EXPECT_EQ(ima->g1.org_vect_len, 0u);
  EXPECT_EQ(ima->ima_offset_vect, nullptr);
}

TEST_F(Header_PostProc_Test, NuclearMedicineVectors)
{
  // Tomography: slices numbered 1 to z.
  Record tomo = New_Record(FORMAT_DICOM);
  tomo->modality = BRIN_MODALITY('N', 'M');
  // Several slices with a single time frame and no temporal positions make this a tomography
  // record.
  tomo->z = 3;
  tomo->g2.pix_store = tomo->g2.pix_size = 16;
  ASSERT_EQ(Image_Header_PostProc(nullptr, tomo.get()), 1);
  Brin_Image_NM& t = tomo->g4.nm;
  EXPECT_STREQ(t.image_type_3, "RECON TOMO");
  // The length is asserted before the entries are read, since indexing a vector of the wrong size
  // would be undefined.
  ASSERT_EQ(t.slice_vector_len, 3u);
  EXPECT_EQ(t.slice_vector[0], 1);
  EXPECT_EQ(t.slice_vector[2], 3);
  EXPECT_EQ(t.nb_slices, 3);
  EXPECT_EQ(t.nb_phases, 0);
  EXPECT_EQ(t.frame_duration, nullptr);

  // Dynamic: 2 phases of 4 frames; the frame-time vector covers only the first phase, so the
  // second keeps a duration of 0 rather than reading past the vector.
  Record dyn = New_Record(FORMAT_DICOM);
  dyn->modality = BRIN_MODALITY('N', 'M');
  // z gives the number of phases and t the number of frames in each, so the record has 2 x 4 = 8
  // frames in all.
  dyn->z = 2;
  dyn->t = 4;
  dyn->g2.pix_store = dyn->g2.pix_size = 16;
  dyn->g1.nb_temporal_pos = 4;
  Brin_Image_Alloc_Vector(nullptr, &dyn->g1.frame_time_vector, &dyn->g1.frame_time_vector_len,
                          5, "ftv");
  // The first phase uses entries 0 to 3. The second would need entries 4 to 7, but the vector ends
  // at 4, so the 400 does not enter into a duration.
  const float times[5] = {0.0f, 100.0f, 200.0f, 330.0f, 400.0f};
  memcpy(dyn->g1.frame_time_vector, times, sizeof times);
  ASSERT_EQ(Image_Header_PostProc(nullptr, dyn.get()), 1);
  Brin_Image_NM& d = dyn->g4.nm;
  EXPECT_STREQ(d.image_type_3, "DYNAMIC");
  ASSERT_EQ(d.energy_window_vector_len, 1u);
  EXPECT_EQ(d.energy_window_vector[0], 1);
  // The vector has two entries although there is one detector, so its length must not be taken for
  // the number of detectors.
  ASSERT_EQ(d.detector_vector_len, 2u);
  EXPECT_EQ(d.detector_vector[0], 1);
  ASSERT_EQ(d.phase_vector_len, 2u);
  EXPECT_EQ(d.phase_vector[0], 1);
  ASSERT_EQ(d.time_slice_vector_len, 4u);
  EXPECT_EQ(d.time_slice_vector[3], 4);
  EXPECT_EQ(d.nb_energy_windows, 1);
  EXPECT_EQ(d.nb_detectors, 1);
  EXPECT_EQ(d.nb_phases, 2);
  EXPECT_EQ(d.nb_time_slices, 4);
  ASSERT_EQ(d.nb_frame_in_phases_len, 2u);
  EXPECT_EQ(d.nb_frame_in_phases[1], 4);
  ASSERT_EQ(d.frame_duration_len, 2u);
  EXPECT_EQ(d.frame_duration[0], 110);  // (330 - 0) / 3
  EXPECT_EQ(d.frame_duration[1], 0);
  EXPECT_EQ(d.phase_delay_len, 2u);
  EXPECT_EQ(d.phase_pause_len, 2u);

  // One frame a phase: the temporal resolution shared out.
  Record one = New_Record(FORMAT_DICOM);
  one->modality = BRIN_MODALITY('N', 'M');
  one->g2.pix_store = one->g2.pix_size = 16;
  // The phase count is set by hand while t stays 1, which leaves one frame a phase and no interval
  // between frames to measure.
  one->g4.nm.nb_phases = 2;
  // A type that is already set is kept. Being STATIC, the record also gets no slice vector, unlike
  // the tomography above.
  one->g4.nm.image_type_3 = strdup("STATIC");
  one->g1.nb_temporal_pos = 4;
  // 1000 over 4 temporal positions gives 250 for each phase.
  one->g1.temporal_resolution = 1000.0f;
  ASSERT_EQ(Image_Header_PostProc(nullptr, one.get()), 1);
  ASSERT_EQ(one->g4.nm.frame_duration_len, 2u);
  EXPECT_EQ(one->g4.nm.frame_duration[1], 250);
  EXPECT_STREQ(one->g4.nm.image_type_3, "STATIC");
  EXPECT_EQ(one->g4.nm.slice_vector, nullptr);
}

TEST_F(Header_PostProc_Test, RulesRunBeforeTheGeometryAndCanRejectTheRecord)
{
  // The rule structures take non-const char pointers, so the literals need a cast; the words must
  // not be written to.
  char* assign_words[] = {const_cast<char*>("PIXEL_SPACING_H"), const_cast<char*>("-0.5")};
  // The inner quotes are part of the word, as they are in the strings the conditions compare with.
  char* error_words[] = {const_cast<char*>("\"rejected\"")};
  Rule_Action assign{7, 0, RULE_ASSIGN, 2, assign_words};
  Rule_Action error{8, 0, RULE_ERROR, 1, error_words};
  Rule_Condition from_ge{3, const_cast<char*>("MANUFACTURER"), const_cast<char*>("=="),
                         const_cast<char*>("\"GE\""), nullptr, nullptr};
  Rule_Condition from_x{4, const_cast<char*>("MANUFACTURER"), const_cast<char*>("=="),
                        const_cast<char*>("\"X\""), nullptr, nullptr};
  Rule_Action* assign_actions[] = {&assign};
  Rule_Action* error_actions[] = {&error};
  // Each node ties one condition to one action, so at most one of the two rules fires for a given
  // manufacturer.
  Rule_Node spacing{&from_ge, 1, 0, 0, nullptr, 1, assign_actions};
  Rule_Node reject{&from_x, 1, 0, 0, nullptr, 1, error_actions};
  Rule_Node* list[] = {&spacing, &reject};
  // The global points straight at these local objects without owning them, so they have to outlive
  // the calls in the loop below.
  Rule_List = list;
  Rule_List_Count = 2;
  struct Case {
    const char* manufacturer;
    int result;
  } cases[] = {{"GE", 1}, {"X", 0}};
  for (const Case& c : cases) {
    Header_Read_Later_Record = 0;
    Record ima = New_Record(FORMAT_GE_SIGNA_5);
    ima->g2.pix_store = ima->g2.pix_size = 8;
    // The manufacturer picks the rule: "GE" gets the spacing of -0.5, and "X" meets the error
    // rule, which turns the result into 0.
    ima->g4.manufacturer = strdup(c.manufacturer);
    ima->g1.dir_h = {1, 0, 0, 0};
    ima->g1.dir_v = {0, 1, 0, 0};
    EXPECT_EQ(Image_Header_PostProc(nullptr, ima.get()), c.result) << c.manufacturer;
    if (c.result == 1) {
      // The spacing the rule set went through the geometry: flipped and made positive.
      EXPECT_FLOAT_EQ(ima->g1.inc.x, 0.5f);
      EXPECT_FLOAT_EQ(ima->g1.dir_h.x, -1.0f);
      // The count covers the rules that fired, 1 of the 2 in the list.
      EXPECT_TRUE(Said("1 rules where applied to this file"));
    }
  }
}

TEST_F(Header_PostProc_Test, DateWarningsAndTheHook)
{
  Record ima = New_Record(FORMAT_GE_SIGNA_5);
  ima->g2.pix_store = ima->g2.pix_size = 8;
  // Month 13 and day 40 are both out of range; the test looks for the message about the day. The
  // warning does not stop the processing, since the hook's result is still returned.
  Brin_Date_Set(&ima->g1.series_date, 2020, 13, 40);
  // The hook's return value becomes the result of the whole call. The 7 could not come from the
  // normal path, which returns 0 or 1 in the other tests, and the test on x shows that the hook
  // gets this very record.
  Header_PostProc_Hook = [](HWND, Brin_Image* i) { return i->x == 4 ? 7 : 0; };
  EXPECT_EQ(Image_Header_PostProc(nullptr, ima.get()), 7);
  EXPECT_TRUE(Said("    \xF1\x05WARNING:\x02 Series Date: invalid day in date (=40)"));
  // The hook is global and would otherwise run in the tests that follow.
  Header_PostProc_Hook = nullptr;
}

}  // namespace
