// The TIFF tag reader on peer-made and builder-made files: the record's fields, the dump, and
// the order of the vendor mappings.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "command_runner.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_register.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "local_TIFF_header.h"
#include "local_TIFF_private.h"
#include "peer_pgm.h"
#include "temp_dir.h"
#include "tiff_builder.h"
#include "tiff_foreign_tags.h"
#include "utility_message.h"

namespace {

class TiffHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    saved_warning_ = TIFFSetWarningHandler(nullptr);
    TRACE_MODE = 1;
    Header_Dump_Level = MSG_TRACE;
    Capture_Start();
  }
  void TearDown() override
  {
    Release();
    TIFFSetWarningHandler(saved_warning_);
  }
  void Release()
  {
    if (ima_ != nullptr) {
      Brin_TIFF_Close(static_cast<Brin_TIFF*>(ima_->g2.storage));
      ima_->g2.storage = nullptr;
      ima_->g2.storage_kind = STORAGE_NONE;
      Brin_Image_Free_Header(nullptr, ima_);
      ima_ = nullptr;
    }
  }
  // Reads the tags of the file at path into a new record; the result of the reader.
  int Read(const std::string& path)
  {
    Release();
    Captured_Clear();
    ima_ = Brin_Image_New(nullptr, "ima");
    Brin_TIFF* handle = Brin_TIFF_Open(path.c_str());
    EXPECT_NE(handle, nullptr) << path;
    if (handle == nullptr)
      return 0;
    ima_->g2.storage = handle;
    ima_->g2.storage_kind = STORAGE_TIFF;
    return TIFF_Read_Header_2(nullptr, -1, ima_);
  }
  int Read(const Tiff_Builder& t) { return Read(t.write_file(dir_.file("b.tif"))); }
  // The dump lines, style bytes shown as they stand.
  std::vector<std::string> Dump() const
  {
    std::vector<std::string> lines;
    for (const Captured_Message& m : Captured_Messages())
      if (m.level == MSG_TRACE)
        lines.push_back(m.text);
    return lines;
  }
  bool Dumped(const std::string& line) const
  {
    std::vector<std::string> lines = Dump();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool Dumped_Tag(int tag) const
  {
    const std::string lead = "\x01(" + std::to_string(tag) + ") ";
    for (const std::string& line : Dump())
      if (line.compare(0, lead.size(), lead) == 0)
        return true;
    return false;
  }
  // Makes a peer file with ImageMagick.
  std::string Magick(const std::string& arguments, const std::string& name)
  {
    std::string path = dir_.file(name);
    Command_Output(ImageMagick_Program() + " " + arguments + " " + Shell_Quote(path) + " 2>&1");
    return path;
  }
  std::string Run(const std::string& command) { return Command_Output(command + " 2>&1"); }

  Temp_Dir dir_;
  Brin_Image* ima_ = nullptr;
  TIFFErrorHandler saved_warning_ = nullptr;
};

// The dump line of a tag with its label column.
std::string Line(int tag, const std::string& label, const std::string& value)
{
  char text[128];
  snprintf(text, sizeof text, "\x01(%d) \x02%-31s\x01 %s", tag, label.c_str(), value.c_str());
  return text;
}

TEST_F(TiffHeaderTest, PeerResolutionsGiveTheSpacingInMillimetres)
{
  if (ImageMagick_Program().empty())
    GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_EQ(Read(Magick("-size 6x4 gradient: -density 72 -units PixelsPerInch", "inch.tif")), 1);
  EXPECT_FLOAT_EQ(ima_->g1.inc.x, 25.3998f / 72.0f);
  EXPECT_FLOAT_EQ(ima_->g1.inc.y, 25.3998f / 72.0f);
  EXPECT_TRUE(Dumped(Line(282, "X Resolution:", "72.00 (pixel/inch)")));
  EXPECT_TRUE(Dumped(Line(296, "Resolution Unit:", "Inches")));
  ASSERT_EQ(Read(Magick("-size 6x4 gradient: -density 72 -units PixelsPerCentimeter", "cm.tif")), 1);
  EXPECT_FLOAT_EQ(ima_->g1.inc.x, 10.0f / 72.0f);
  EXPECT_TRUE(Dumped(Line(283, "Y Resolution:", "72.00 (pixel/cm)")));
  EXPECT_EQ(ima_->x, 6);
  EXPECT_EQ(ima_->y, 4);
  // ImageMagick writes no resolution for an image that has none (as most of its TIFF files
  // made from PNG, PGM or raw data are): the spacing is not known, in any unit.
  for (const char* units : {"", "-units PixelsPerCentimeter"}) {
    SCOPED_TRACE(units);
    ASSERT_EQ(Read(Magick(std::string("-size 6x4 gradient: ") + units, "none.tif")), 1);
    EXPECT_FALSE(Dumped_Tag(282));
    EXPECT_EQ(ima_->g1.inc.x, Not_Set_Value);
    EXPECT_EQ(ima_->g1.inc.y, Not_Set_Value);
  }
}

TEST_F(TiffHeaderTest, PeerStripsCompressionsAndTextTags)
{
  Tiff_Builder plain(Little_Endian);
  std::vector<uint8_t> pixels(8 * 20);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i);
  plain.grey8(8, 20, 20, pixels);
  const std::string source = plain.write_file(dir_.file("plain.tif"));

  // One row per strip: 20 strips, entries 0 to 15, "[...]" and entry 19.
  const std::string rows = dir_.file("rows.tif");
  ASSERT_EQ(Run("tiffcp -r 1 '" + source + "' '" + rows + "'"), "");
  ASSERT_EQ(Read(rows), 1);
  TIFF* peer = TIFFOpen(rows.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  uint64_t* offsets = nullptr;
  ASSERT_TRUE(TIFFGetField(peer, TIFFTAG_STRIPOFFSETS, &offsets));
  std::vector<std::string> dump = Dump();
  auto at = std::find(dump.begin(), dump.end(),
                      Line(273, "Strip Offset[0]:", std::to_string(offsets[0])));
  ASSERT_NE(at, dump.end());
  for (int i = 1; i < 16; ++i)
    EXPECT_EQ(*++at, "\t\t\t\t[" + std::to_string(i) + "]: " + std::to_string(offsets[i]));
  EXPECT_EQ(*++at, "\t\t\t\t[...]: ...");
  EXPECT_EQ(*++at, "\t\t\t\t[19]: " + std::to_string(offsets[19]));
  EXPECT_TRUE(Dumped(Line(279, "Strip size [0]:", "8")));
  TIFFClose(peer);

  const std::string lzw = dir_.file("lzw.tif");
  ASSERT_EQ(Run("tiffcp -c lzw:2 '" + source + "' '" + lzw + "'"), "");
  ASSERT_EQ(Read(lzw), 1);
  EXPECT_TRUE(Dumped(Line(259, "Compression:", "LZW")));
  EXPECT_TRUE(Dumped(Line(317, "Predictor:", "2")));

  const std::string zip = dir_.file("zip.tif");
  ASSERT_EQ(Run("tiffcp -c zip '" + source + "' '" + zip + "'"), "");
  ASSERT_EQ(Read(zip), 1);
  EXPECT_FALSE(Dumped_Tag(259));  // code 8 has no word

  ASSERT_EQ(Run("tiffset -s 306 '2011:03:04 10:20:30' '" + source + "'"), "");
  ASSERT_EQ(Run("tiffset -s 269 'DOE^JOHN' '" + source + "'"), "");
  ASSERT_EQ(Read(source), 1);
  Brin_Image_G1& g1 = ima_->g1;
  ASSERT_EQ(Brin_Date_Extract(&g1.image_date), nullptr);
  EXPECT_EQ(g1.image_date.year, 2011);
  EXPECT_EQ(g1.image_date.month, 3);
  EXPECT_EQ(g1.image_date.day, 4);
  ASSERT_EQ(Brin_Time_Extract(&g1.image_time), nullptr);
  EXPECT_EQ(g1.image_time.hour, 10);
  EXPECT_EQ(g1.image_time.minute, 20);
  EXPECT_EQ(g1.image_time.seconds, 30.0f);
  EXPECT_STREQ(ima_->g3.patient_name.family, "DOE");
  EXPECT_STREQ(ima_->g3.patient_name.given, "JOHN");
  EXPECT_TRUE(Dumped(Line(269, "Docment Name:", "DOE^JOHN")));
  EXPECT_TRUE(Dumped(Line(306, "Date/Time:", "2011:03:04 10:20:30")));

  Tiff_Builder rgb(Big_Endian);
  rgb.grey8(2, 2, 2, std::vector<uint8_t>(12, 5), 3);
  const std::string three = rgb.write_file(dir_.file("rgb.tif"));
  ASSERT_EQ(Run("tiffset -s 280 3 0 0 0 '" + three + "'"), "");
  ASSERT_EQ(Read(three), 1);
  // The value is the peer's (tiffdump shows what tiffset stored); the line marks the samples.
  std::string dumped = Run("tiffdump '" + three + "'");
  size_t min_at = dumped.find("MinSampleValue (280) SHORT (3) 3<");
  ASSERT_NE(min_at, std::string::npos) << dumped;
  std::string first = dumped.substr(min_at + 33, dumped.find(" ", min_at + 33) - (min_at + 33));
  EXPECT_TRUE(Dumped(Line(280, "Min Sample Value:", first + " ..."))) << first;
  EXPECT_EQ(ima_->g2.pix_plane, 3);
}

TEST_F(TiffHeaderTest, BuilderFilesFillTheRecordAsTheTagsSay)
{
  Tiff_Builder wide(Big_Endian);
  wide.grey8(4, 2, 2, std::vector<uint8_t>(8, 1)).remove(256).entry(256, TIFF_LONG, {70000});
  ASSERT_EQ(Read(wide), 1);
  EXPECT_EQ(ima_->x, 4464);  // the low 16 bits

  // No resolution: the spacing stays not set, whatever the unit.
  for (int unit : {0, 1, 2, 3}) {  // 0: absent
    SCOPED_TRACE(unit);
    Tiff_Builder t(Little_Endian);
    t.grey8(4, 2, 2, std::vector<uint8_t>(8, 1));
    if (unit != 0)
      t.entry(296, TIFF_SHORT, {static_cast<uint32_t>(unit)});
    ASSERT_EQ(Read(t), 1);
    EXPECT_EQ(ima_->g1.inc.x, Not_Set_Value);
    EXPECT_EQ(ima_->g1.inc.y, Not_Set_Value);
    EXPECT_EQ(ima_->g1.org.x, 0.0f);
  }

  Tiff_Builder zero(Little_Endian);
  zero.grey8(4, 2, 2, std::vector<uint8_t>(8, 1))
      .entry(282, TIFF_RATIONAL, {0, 1})
      .entry(283, TIFF_RATIONAL, {2, 1})
      .entry(286, TIFF_RATIONAL, {1, 2})
      .entry(296, TIFF_SHORT, {3});
  ASSERT_EQ(Read(zero), 1);
  EXPECT_TRUE(std::isinf(ima_->g1.inc.x));
  EXPECT_FLOAT_EQ(ima_->g1.inc.y, 5.0f);
  EXPECT_FLOAT_EQ(ima_->g1.org.x, 5.0f);

  Tiff_Builder bare(Little_Endian);
  bare.grey8(4, 2, 2, std::vector<uint8_t>(8, 1)).remove(258).text(270, "").text(271, "ACME");
  ASSERT_EQ(Read(bare), 1);
  EXPECT_EQ(ima_->g2.pix_size, 8);
  EXPECT_EQ(ima_->g2.pix_store, 8);
  EXPECT_EQ(ima_->g2.pix_high_bit, 7);
  EXPECT_EQ(ima_->g3.comments[0], nullptr);
  EXPECT_STREQ(ima_->g4.manufacturer, "ACME");
}

TEST_F(TiffHeaderTest, ADocumentNameDoesNotReplaceANameAlreadySet)
{
  Tiff_Builder t(Little_Endian);
  t.grey8(4, 2, 2, std::vector<uint8_t>(8, 1)).text(269, "DOE^JOHN");
  std::string path = t.write_file(dir_.file("n.tif"));
  ima_ = Brin_Image_New(nullptr, "ima");
  Brin_Name_Set(&ima_->g3.patient_name, "ROE", "JANE", nullptr, nullptr, nullptr);
  ima_->g2.storage = Brin_TIFF_Open(path.c_str());
  ima_->g2.storage_kind = STORAGE_TIFF;
  ASSERT_EQ(TIFF_Read_Header_2(nullptr, -1, ima_), 1);
  EXPECT_STREQ(ima_->g3.patient_name.family, "ROE");
}

TEST_F(TiffHeaderTest, TheDsrMappingRunsBeforeTheDeffMapping)
{
  Tiff_Builder t(Little_Endian);
  t.grey8(4, 2, 2, std::vector<uint8_t>(8, 1));
  int d = t.directory();
  t.entry(33782, TIFF_SHORT, {1}).link(33858, d).entry(0x401C, TIFF_LONG, {12}, d);
  TRACE_MODE = 5;  // the mappings' entry traces
  ASSERT_EQ(Read(t), 1);
  std::vector<std::string> order;
  for (const Captured_Message& m : Captured_Messages())
    if ((m.level == MSG_TRACE_2 && m.text == "in TIFF_Read_DSR()") ||
        (m.level == MSG_TRACE_3 && m.text == "in TIFF_Read_DEFF()"))
      order.push_back(m.text);
  EXPECT_EQ(order, (std::vector<std::string>{"in TIFF_Read_DSR()", "in TIFF_Read_DEFF()"}));
}

TEST_F(TiffHeaderTest, GoldenDumpOfASmallFile)
{
  Tiff_Builder t(Big_Endian);
  t.grey8(4, 2, 2, std::vector<uint8_t>(8, 1))
      .text(270, "phantom")
      .text(271, "ACME")
      .entry(274, TIFF_SHORT, {1})
      .entry(282, TIFF_RATIONAL, {72, 1})
      .entry(283, TIFF_RATIONAL, {72, 1})
      .entry(284, TIFF_SHORT, {1})
      .entry(296, TIFF_SHORT, {2})
      .text(305, "builder")
      .entry(339, TIFF_SHORT, {1});
  ASSERT_EQ(Read(t), 1);
  const std::vector<std::string> expected = {
      "\x02------ ------ TIFF header ------ ------\x01",
      Line(256, "Image Width:", "4"),
      Line(257, "Image Length:", "2"),
      Line(258, "Bits per Sample:", "8"),
      Line(259, "Compression:", "NONE"),
      Line(262, "Photometric:", "MIN IS BLACK"),
      Line(270, "Image Description:", "phantom"),
      Line(271, "Make:", "ACME"),
      Line(273, "Strip Offset[0]:", "8"),
      Line(274, "Orientation:", "Top Left"),
      Line(277, "Samples per Pixel:", "1"),
      Line(278, "Rows per Strip:", "2"),
      Line(279, "Strip size [0]:", "8"),
      Line(282, "X Resolution:", "72.00 (pixel/inch)"),
      Line(283, "Y Resolution:", "72.00 (pixel/inch)"),
      Line(284, "Planar Config.:", "Contiguous"),
      Line(296, "Resolution Unit:", "Inches"),
      Line(305, "Software:", "builder"),
      Line(339, "Sample Format:", "Unsigned Integer data"),
      "\x02------ ------ ------ ------ ------\x01",
  };
  EXPECT_EQ(Dump(), expected);
}

// A tag of the dump list that the file holds in a form its row does not read (tag 517 of an
// old-style JPEG writer, which the library knows under no compression, handed out as a count
// and a pointer) prints no line, or the row's line, and never faults: every tag, every form,
// with the dump on, through the header read of the dispatcher (tiff_foreign_tags.h).
TEST_F(TiffHeaderTest, EveryDumpListTagInEveryForeignFormIsDumpedWithoutAFault)
{
  TIFFErrorHandler saved = TIFFSetErrorHandler(nullptr);
  for (uint16_t tag : Dump_List_Tags)
    for (const Foreign_Form& form : Foreign_Forms) {
      SCOPED_TRACE(std::to_string(tag) + " " + form.name);
      const std::string path = Foreign_Tag_File(tag, form).write_file(dir_.file("foreign.tif"));
      Captured_Clear();
      const uint16_t format = Brin_Image_Format_Get(nullptr, 0, path.c_str());
      Brin_Image** list = format > 2 ? Brin_Image_Header_Read(nullptr, 0, path.c_str(), format) : nullptr;
      Brin_Image_Header_Free_List(nullptr, list);
      if (tag == 517 || tag == 518) {
        // The predictors and point transforms of old-style JPEG: a list of SHORT per sample,
        // the first shown; any other type prints nothing.
        const char* label = tag == 517 ? "JPEG Lossless predictor:" : "JPEG Lossless Point Transform:";
        EXPECT_EQ(Dumped(Line(tag, label, "7")), form.type == TIFF_SHORT);
        EXPECT_EQ(Dumped_Tag(tag), form.type == TIFF_SHORT);
      }
    }
  TIFFSetErrorHandler(saved);
}

// A DEFF file of the fixtures whose Photometric entry was made tag 517 by a two-byte change of
// its number (kept as a read-road input) lists with its dump, the tag's one value shown.
TEST_F(TiffHeaderTest, ADeffFileWithTag517ListsWithItsDump)
{
  const std::string path = std::string(BRIN_TEST_DIR) +
                           "/brin_convert/fuzz_read_regressions/deff_tag_517_count_taken_for_a_pointer.tif";
  const uint16_t format = Brin_Image_Format_Get(nullptr, 0, path.c_str());
  ASSERT_EQ(format, FORMAT_DEFF);
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, path.c_str(), format);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list[0], nullptr);
  Brin_Image_Header_Free_List(nullptr, list);
  EXPECT_TRUE(Dumped(Line(517, "JPEG Lossless predictor:", "1")));
  EXPECT_TRUE(Captured_Holds("DEFF header"));
}

// Every cut of a builder-made file that the library still opens is read without a fault.
TEST_F(TiffHeaderTest, CutFilesAreReadCleanly)
{
  TIFFErrorHandler saved = TIFFSetErrorHandler(nullptr);
  Tiff_Builder t(Little_Endian);
  t.grey8(8, 20, 1, std::vector<uint8_t>(160, 3)).text(270, "cut").text(306, "2011:03:04 10:2");
  std::vector<unsigned char> bytes = t.bytes();
  for (size_t cut = 8; cut < bytes.size(); cut += 7) {
    std::string path = dir_.write_file("cut.tif", bytes.data(), cut);
    Release();
    ima_ = Brin_Image_New(nullptr, "ima");
    ima_->g2.storage = Brin_TIFF_Open(path.c_str());
    if (ima_->g2.storage == nullptr)
      continue;
    ima_->g2.storage_kind = STORAGE_TIFF;
    EXPECT_EQ(TIFF_Read_Header_2(nullptr, -1, ima_), 1);
  }
  TIFFSetErrorHandler(saved);
}

}  // namespace
