// Format detection: every test of the ordered list with its size thresholds, as a file and as
// a memory block, the companion files, the notes and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_input.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

// Message capture starts before each test, and each test gets a folder of its own, so files
// written by one are not found by another.
class FormatGetTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
  }
  uint16_t Detect_File(const Byte_Builder& b, const std::string& name = "image.dat")
  {
    // A size of 0 tells the detection that the last argument is a file name. Calls within one test
    // that use the default name overwrite the same file.
    return Brin_Image_Format_Get(nullptr, 0, b.write_file(dir_.file(name)).c_str());
  }
  uint16_t Detect_Memory(const Byte_Builder& b)
  {
    // A size other than 0 makes the last argument the block itself, which the builder keeps and
    // which must therefore outlive the call.
    return Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(b.size()), b.data());
  }
  Temp_Dir dir_;
};

// Bytes placed at an offset of a zero-filled input; a literal keeps its zero bytes.
struct Patch {
  size_t offset;
  std::string bytes;
};
// The size is taken from the literal, less its closing zero, so "If\0" gives three bytes. It works
// for arrays too but not for a pointer, whose sizeof is not the length of the text.
#define AT(offset, literal) \
  Patch { (offset), std::string(literal, sizeof(literal) - 1) }

// One input and the format number expected for it; 1 stands for unknown and 0, which no case here
// expects, for a failed detection. Pairs of cases sit around a limit: the mark 5A 5A at 1490 is
// found in 3184 bytes and not in 3183, although the mark itself fits in both.
struct Detect_Case {
  const char* label;
  size_t size;
  std::vector<Patch> patches;
  uint16_t file_format;
  int memory_format;  // -1: as the file
};

// A header of the Analyze kind: its own size (348) at 0 in the given order, the extents word at
// 32 and the 'r' at 38.
std::vector<Patch> Analyze(Byte_Order order, uint32_t header_size, uint32_t extents)
{
  // The values are set through a builder to get the byte order right and then handed on as one
  // patch of 39 bytes from offset 0, the last being the letter at 38; the case's size adds the
  // zeros behind it. The cases show 0x4800 as the highest extents accepted, with 0x4801 refused.
  Byte_Builder b(order);
  b.u32(0, header_size).u32(32, extents).u8(38, 'r');
  return {Patch{0, std::string(reinterpret_cast<const char*>(b.data()), b.size())}};
}

// Sixteen bytes, followed by the closing zero that the uses below leave out. It is an array so
// that sizeof gives its length in spite of the zeros inside.
const char Camtronics_Start[] = "\0\0\0\0\x01\x30\x91\x94\0\0\0\0\0\0\0\0";
const Patch Shimadzu_Marker = AT(512, "\x80\x80");

// In the order the detection tests them; sizes sit on both sides of each threshold.
const Detect_Case Detect_Cases[] = {
    {"79 bytes are too few to test", 79, {AT(0, "ATLI")}, 1, -1},
    {"80 bytes are tested", 80, {AT(0, "ATLI")}, 7, -1},
    {"OLE compound file", 2048, {AT(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")}, 2, -1},
    {"RAW_DATA anywhere", 80, {AT(0, "key words then RAW_DATA")}, 4, -1},
    {"a text search stops at the first zero", 80, {AT(0, "key words"), AT(50, "RAW_DATA")}, 1, -1},
    {"a text search ends with byte 80", 160, {AT(0, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxRAW_DATA")},
     1, -1},
    {"MATERIALISE_IMAGE_FILE", 100, {AT(0, "## MATERIALISE_IMAGE_FILE")}, 106, -1},
    {"adac01", 100, {AT(0, "adac01")}, 132, -1},
    {"!IND at 2", 100, {AT(2, "!IND")}, 84, -1},
    {"INTERFILE at 0", 100, {AT(0, "INTERFILE")}, 91, -1},
    {"INTERFILE at 1", 100, {AT(0, "!INTERFILE")}, 91, -1},
    {"INTERFILE at 2 is not", 100, {AT(0, "!!INTERFILE")}, 1, -1},
    {"9800", 100, {AT(0, "9800")}, 16, -1},
    {"MRH1", 100, {AT(0, "MRH1")}, 71, -1},
    {"JUSTFF", 100, {AT(0, "JUSTFF")}, 72, -1},
    {"x:, y: and type:", 100, {AT(0, "y: 10\nx: 20\ntype: short\n")}, 5, -1},
    {"x: and y: without type:", 100, {AT(0, "y: 10\nx: 20\n")}, 1, -1},
    {"##TITLE", 100, {AT(0, "x = 1##TITLE")}, 9, -1},
    {"KRETZFILE 1.0", 100, {AT(0, "KRETZFILE 1.0   ")}, 115, -1},
    {"KRETZFILE needs its blanks", 100, {AT(0, "KRETZFILE 1.0")}, 1, -1},
    {"lumisys, byte 3 EE", 100, {AT(3, "\xEElumisys")}, 32, -1},
    {"lumisys, byte 3 63", 100, {AT(3, "\x63lumisys")}, 33, -1},
    {"lumisys, other byte 3", 100, {AT(3, "\x01lumisys")}, 1, -1},
    {"t11 = ", 100, {AT(0, "t11 = 4")}, 64, -1},
    {"ncaara", 100, {AT(0, "ncaarank=2")}, 64, -1},
    {"dl1 = ", 100, {AT(0, "dl1 = 2")}, 64, -1},
    {"If and a zero", 100, {AT(0, "If\0")}, 81, -1},
    {"angiography run", 2000, {AT(0, Camtronics_Start)}, 118, -1},
    {"angiography export size", 1050072, {AT(0, Camtronics_Start)}, 2, -1},
    {"TABLE:PATIENT", 100, {AT(0, "TABLE:PATIENT\n")}, 30, -1},
    {"DIMA and version 2", 100, {AT(0, "DIMA\x02")}, 119, -1},
    {"DIMA and version 3", 100, {AT(0, "DIMA\x03")}, 1, -1},
    {"GEMS PET", 100, {AT(0, "GEMS PET")}, 130, -1},
    {"MATRIX7", 100, {AT(0, "MATRIX7")}, 131, -1},
    {"NUCM decides before the tar test", 2000, {AT(0, "NUCM"), AT(257, "ustar  ")}, 1, -1},
    {"VF", 100, {AT(0, "VF")}, 67, -1},
    {"FV", 100, {AT(0, "FV")}, 67, -1},
    {"Analyze in reversed order", 348, Analyze(Big_Endian, 348, 16384), 104, -1},
    {"Analyze in host order", 348, Analyze(Little_Endian, 348, 0), 105, -1},
    {"Analyze extents at the bounds", 348, Analyze(Little_Endian, 348, 0x4800), 105, -1},
    {"Analyze extents out of range", 348, Analyze(Little_Endian, 348, 0x4801), 1, -1},
    {"Analyze size differs", 400, Analyze(Little_Endian, 348, 0), 1, -1},
    {"pQCT 1609", 100, {AT(0, "\x05\0\0\0\x49\x06\0\0")}, 86, -1},
    {"pQCT 1529", 100, {AT(0, "\x05\0\0\0\xF9\x05\0\0")}, 86, -1},
    {"!STD under a kilobyte", 1000, {AT(0, "!STD")}, 1, -1},
    {"!STD at 1023 bytes", 1023, {AT(0, "!STD")}, 1, -1},
    {"!STD at 1024 bytes", 1024, {AT(0, "!STD")}, 14, -1},
    {"Sytec at 7", 1024, {AT(7, "Sytec")}, 15, -1},
    {"PAPYRUS", 1024, {AT(0, "PAPYRUS")}, 101, -1},
    {"CE FA", 1024, {AT(0, "\xCE\xFA")}, 62, -1},
    {"preamble and DICM", 1024, {AT(128, "DICM")}, 25, -1},
    {"IMGF at 0", 1024, {AT(0, "IMGF")}, 12, -1},
    {"IMGF at 3100 of 3329 bytes", 3329, {AT(3100, "IMGF")}, 12, -1},
    {"IMGF at 3323 of 3329 bytes", 3329, {AT(3323, "IMGF")}, 12, -1},
    {"IMGF at 3324 is beyond the scan", 3329, {AT(3324, "IMGF")}, 1, -1},
    {"IMGF at 3100 of 3328 bytes", 3328, {AT(3100, "IMGF")}, 1, -1},
    {"IMGF at 3100 of 3300 bytes", 3300, {AT(3100, "IMGF")}, 1, -1},
    {"SIENET at 96", 1024, {AT(96, "SIENET")}, 45, -1},
    {"SIENET at 254", 1024, {AT(254, "SIENET")}, 45, -1},
    {"SIENET at an odd offset", 1024, {AT(97, "SIENET")}, 1, -1},
    {"SIENET before 96", 1024, {AT(94, "SIENET")}, 1, -1},
    {"SIENET in swapped bytes", 1024, {AT(100, "ISNETE")}, 46, -1},
    {"SIENET with only its first pair swapped is none", 1024, {AT(100, "ISENET")}, 1, -1},
    {"HDL1 with A at 112", 1024, {AT(0, "HDL1"), AT(112, "A")}, 65, -1},
    {"HDL1 with P at 112", 1024, {AT(0, "HDL1"), AT(112, "P")}, 65, -1},
    {"HDL1 otherwise", 1024, {AT(0, "HDL1"), AT(112, "X")}, 70, -1},
    {"dbrec and rdb", 1024, {AT(0, "x = dbrec, y = rdb  ")}, 80, -1},
    {"dbrec and rdb beyond a zero", 1024, {AT(0, "x = dbrec"), AT(20, "rdb  ")}, 1, -1},
    {"SIEMENS at 96", 1024, {AT(96, "SIEMENS")}, 57, -1},
    {"SIEMENS at 96, SOMATOM AR from 280", 1024,
     {AT(96, "SIEMENS"), AT(280, "CT: SOMATOM AR")}, 54, -1},
    // A zero before the model name does not hide it: bytes 280 to 299 are searched whole.
    {"SIEMENS at 96, a zero at 280, SOMATOM AR at 281", 1024,
     {AT(96, "SIEMENS"), AT(280, "\0SOMATOM AR")}, 54, -1},
    {"SIEMENS at 96, SOMATOM AR ending at 299", 1024, {AT(96, "SIEMENS"), AT(290, "SOMATOM AR")},
     54, -1},
    {"SIEMENS at 96, SOMATOM AR before 280", 1024, {AT(96, "SIEMENS"), AT(279, "SOMATOM AR")}, 57,
     -1},
    {"SIEMENS DATA SET", 1024, {AT(0, "SIEMENS DATA SET")}, 53, -1},
    {"Somatom_SF at 1", 1024, {AT(1, "Somatom_SF")}, 1, -1},
    {"*storage", 1024, {AT(0, "variables and *storage")}, 108, -1},
    {"dashes, colons, TR= and TE=", 1024,
     {AT(82, "-"), AT(85, "-"), AT(90, ":"), AT(93, ":"), AT(112, "TR="), AT(120, "TE=")}, 77, -1},
    {"three small words and bytes 109 and 18", 1024,
     {AT(0, "\x20\0\0\0\xFF\x01\0\0\x01\0\0\0"), AT(109, "\x0C"), AT(18, "\x06")}, 82, -1},
    {"three small words, byte 18 too large", 1024,
     {AT(0, "\x20\0\0\0\xFF\x01\0\0\x01\0\0\0"), AT(109, "\x0C"), AT(18, "\x07")}, 1, -1},
    {"code stream by Pegasus", 1024, {AT(0, "\xFF\x4F\xFF\x51"), AT(86, "Pegasus Imaging ")},
     95, -1},
    {"ustar and two blanks", 1024, {AT(257, "ustar  \0")}, 6, -1},
    {"POSIX ustar is not", 1024, {AT(257, "ustar\0")}, 1, -1},
    {"JPEG", 1024, {AT(0, "\xFF\xD8\xFF")}, 123, -1},
    {"JPEG-2000 code stream", 1024, {AT(0, "\xFF\x4F\xFF\x51")}, 125, -1},
    {"JPEG-2000 file", 1024, {AT(0, "\0\0\0\x0CjP  ")}, 124, -1},
    {"pd with dashes at 516 and 520", 1024,
     {AT(0, "x"), AT(8, "Pd"), AT(516, "-"), AT(520, "-")}, 68, -1},
    {"pd without the dashes", 1024, {AT(0, "x"), AT(8, "pD")}, 1, -1},
    {"IFHLEN at 512", 1024, {AT(512, "IFHLEN")}, 85, -1},
    {"four field entries at 512", 1024,
     {AT(512, "ABCDEF\0I"), AT(524, "GHIJKL\0B"), AT(536, "MNOPQR\0F"), AT(548, "STUVWX\0I")},
     85, -1},
    {"three field entries at 512", 1024,
     {AT(512, "ABCDEF\0I"), AT(524, "GHIJKL\0B"), AT(536, "MNOPQR\0F"), AT(548, "stuvwx\0I")},
     1, -1},
    {"SOMATOM at 512", 1024, {AT(512, "SOMATOM")}, 55, -1},
    {"SOMATOM PLUS at 664", 1024, {AT(664, "SOMATOM PLUS")}, 52, -1},
    {"STUDY HEAD at 3072 of 3085 bytes", 3085, {AT(3072, "STUDY HEADER  ")}, 1, -1},
    {"STUDY HEAD at 3072 of 3086 bytes", 3086, {AT(3072, "STUDY HEADER  ")}, 10, -1},
    {"5A 5A at 1490 of 3183 bytes", 3183, {AT(1490, "\x5A\x5A")}, 1, -1},
    {"5A 5A at 1490 of 3184 bytes", 3184, {AT(1490, "\x5A\x5A")}, 112, -1},
    {"SOMATOM at 2560", 3184, {AT(2560, "SOMATOM")}, 56, -1},
    {"80 80 at 512 and zero fields", 3184, {Shimadzu_Marker}, 75, -1},
    {"80 80 at 512, a field set", 3184, {Shimadzu_Marker, AT(65, "\x01")}, 1, -1},
    {"80 80 at 1536 and zero fields", 3184, {AT(1536, "\x80\x80")}, 75, -1},
    {"nothing known", 4096, {AT(0, "plain text of no known kind")}, 1, -1},
};

Byte_Builder Build(const Detect_Case& c)
{
  Byte_Builder b;
  // Sized first, so the bytes no patch touches are zero. That matters to cases in which zero
  // fields are part of the mark, such as 80 80 at 512 with a byte at 65 set or not.
  b.resize(c.size);
  for (const Patch& p : c.patches)
    b.bytes(p.offset, p.bytes.data(), p.bytes.size());
  b.resize(c.size);  // a patch may not grow the input past its stated size
  return b;
}

TEST_F(FormatGetTest, EachTestInItsOrderAsFileAndAsMemoryBlock)
{
  for (const Detect_Case& c : Detect_Cases) {
    SCOPED_TRACE(c.label);
    // The same bytes go through both ways of reading, so a difference between them points at the
    // way of reading and not at the input.
    Byte_Builder b = Build(c);
    EXPECT_EQ(Detect_File(b), c.file_format);
    EXPECT_EQ(Detect_Memory(b), c.memory_format < 0 ? c.file_format : c.memory_format);
  }
}

TEST_F(FormatGetTest, HeaderBaseNameIsNoImageOnlyForFiles)
{
  Byte_Builder b;
  // These are the bytes of the angiography case in the table, which gives 118, so a result of 2
  // below can come from the file name alone.
  b.bytes(0, Camtronics_Start, sizeof Camtronics_Start - 1).resize(2000);
  // The extension is left out of the comparison and letter case does not count, as "header" shows
  // below; "headers" is a different name.
  EXPECT_EQ(Detect_File(b, "HEADER.DAT"), 2);
  EXPECT_EQ(Detect_File(b, "HEADER.001"), 118);  // a digit after the dot keeps it in the name
  EXPECT_EQ(Detect_File(b, "header"), 2);
  EXPECT_EQ(Detect_File(b, "headers"), 118);
  EXPECT_EQ(Detect_Memory(b), 118);  // a block has no name
}

// A small TIFF: one directory of one entry (tag 256) at offset 8.
Byte_Builder Small_TIFF(size_t size)
{
  Byte_Builder b(Little_Endian);
  // The entry takes 12 bytes from 10 to 21, after the count at 8, and the offset of the next
  // directory follows at 22, where 0 ends the chain. The sizes asked for by the tests are larger
  // and leave zeros behind it.
  b.text(0, "II").u16(2, 42).u32(4, 8).u16(8, 1).u16(10, 256).u16(12, 3).u32(14, 1).u16(18, 64);
  b.u32(22, 0).resize(size);
  return b;
}

TEST_F(FormatGetTest, SiemensTIFFNeedsBothSideFilesInAnySpelling)
{
  // The image is always series/scan.tif. The calibration file must lie beside it with its base
  // name, and study.dat one folder higher; without either of them the result falls back from 113
  // to 120, the plain TIFF.
  struct Case {
    const char* label;
    std::vector<std::string> side_files;  // relative to the folder of the study
    uint16_t format;
  } cases[] = {
      {"both side files", {"series/scan.cal", "study.dat"}, 113},
      {"other spellings", {"series/SCAN.CAL", "Study.DAT"}, 113},
      {"no calibration file", {"study.dat"}, 120},
      {"no study file", {"series/scan.cal"}, 120},
      {"the study file beside the image", {"series/scan.cal", "series/study.dat"}, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, so the side files of one case cannot satisfy the next.
    Temp_Dir study;
    for (const std::string& name : c.side_files)
      study.write_file(name, "calibration\n");
    Byte_Builder tiff = Small_TIFF(1500);
    std::string image = study.write_file("series/scan.tif", tiff.data(), tiff.size());
    EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, image.c_str()), c.format);
    if (c.format == 113) {
      // The bytes that gave 113 as a file give 120 as a block, so the difference rests on the side
      // files and not on the content.
      Byte_Builder b = Small_TIFF(1500);
      EXPECT_EQ(Detect_Memory(b), 120);  // a block has no side files
    }
  }
}

TEST_F(FormatGetTest, AngiographyFilesBesideTheirPatientFile)
{
  struct Case {
    const char* label;
    const char* image;
    const char* archive;
    // Four characters are read and the fourth must be zero. The strings are therefore built with
    // an explicit length of 4, which keeps the zero, while "1.05" has a digit in that place and is
    // not accepted.
    std::string version;
    uint16_t format;
  } cases[] = {
      {"version 1.0", "XA000001", "ARCHIVE.PAT", std::string("1.0\0", 4), 119},
      {"version 2.0, other spelling", "XA000002", "archive.pat", std::string("2.0\0", 4), 119},
      {"version 3.0", "XA000003", "ARCHIVE.PAT", std::string("3.0\0", 4), 1},
      {"no zero after the version", "XA000004", "ARCHIVE.PAT", "1.05", 1},
      {"name without XA", "AB000001", "ARCHIVE.PAT", std::string("1.0\0", 4), 1},
      {"no patient file", "XA000005", nullptr, "", 1},
  };
  Byte_Builder b;
  // The content matches none of the tests on bytes, so the result depends on the image's name and
  // the patient file beside it.
  b.text(0, "run data").resize(4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Temp_Dir folder;
    // A null name stands for a case without a patient file.
    if (c.archive != nullptr)
      folder.write_file(c.archive, c.version);
    std::string image = b.write_file(folder.file(c.image));
    EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, image.c_str()), c.format);
  }
  EXPECT_EQ(Detect_Memory(b), 1);
}

TEST_F(FormatGetTest, ShortPatientFileFailsTheDetection)
{
  // Two bytes where four are needed. The detection then gives 0, a failure, and not the 1 of an
  // unknown file, even though the image itself could be read.
  dir_.write_file("ARCHIVE.PAT", "1.");
  Byte_Builder b;
  b.text(0, "run data").resize(4096);
  EXPECT_EQ(Detect_File(b, "XA000001"), 0);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "End of File while reading: (2 /vs/ 4)"), 1);
}

TEST_F(FormatGetTest, MissingFileGivesZeroWithTheOpenFailureMessages)
{
  std::string missing = dir_.file("missing.dcm");
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, missing.c_str()), 0);
  // The three counts below say which messages are needed; more are allowed, so the number is a
  // lower limit.
  ASSERT_EQ(Captured_Messages().size() >= 3, true);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "Unable to open file"), 1);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "file: (" + missing + ")"), 1);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "No such file or directory"), 1);
}

TEST_F(FormatGetTest, OnlyTheFirstDevelopmentNoteIsSent)
{
  // Lets the notes through, so that the counts below can see them.
  Msg_Level_Warning = MSG_WARNING;
  Byte_Builder adac, vf;
  adac.text(0, "adac01").resize(100);
  vf.text(0, "VF").resize(100);
  EXPECT_EQ(Detect_Memory(adac), 132);
  EXPECT_EQ(Detect_Memory(vf), 67);
  EXPECT_EQ(Detect_Memory(adac), 132);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "ADAC format is still in development."), 1);
  // Part of a message is enough for a match, so this counts the notes of every format. One in
  // total shows that the VF block, though also detected, sent none after the first note was given.
  EXPECT_EQ(Captured_Count(MSG_WARNING, "still in development"), 1);
  EXPECT_EQ(Captured_Count(MSG_WARNING, "\t\t\t If you notice any problems please contact Brindlecor."), 1);
  EXPECT_EQ(Format_Note_Given, 1);
}

TEST_F(FormatGetTest, SomatomSFSendsItsThreeLinesAtTheRetiredLevel)
{
  // These lines go out at a level of their own, which is raised here to make them visible.
  Msg_Level_Retired = MSG_REPORT;
  Byte_Builder b;
  b.text(1, "Somatom_SF").resize(1024);
  EXPECT_EQ(Detect_Memory(b), 1);
  EXPECT_EQ(Captured_Count(MSG_REPORT, "You have a \"Somatom SF\" image"), 1);
  EXPECT_EQ(Captured_Count(MSG_REPORT, "Please contact Brindlecor for more"), 1);
  EXPECT_EQ(Captured_Count(MSG_REPORT, "information on decoding your image."), 1);
  // The three lines are not a development note and do not use it up, so a later format can still
  // give its own.
  EXPECT_EQ(Format_Note_Given, 0);
}

TEST_F(FormatGetTest, MemoryBlockIsReadThroughOneFreshRingSlot)
{
  Byte_Builder b;
  b.text(0, "ATLI").resize(100);
  EXPECT_EQ(Detect_Memory(b), 7);
  // One slot of the ring has been taken for the whole detection. The block has 100 bytes, but the
  // mark is found in the first 80, so the position stays there and nothing more has been read.
  EXPECT_EQ(Stream_Cursor_Ring.next, 1u);
  EXPECT_EQ(Stream_Cursor_Ring.position[0], 80u);  // after the first 80 bytes
}

}  // namespace

// Side-file names are built in bounded buffers: a study file whose path would pass the
// platform's limit is not looked up, while the image and its calibration file still fit.
TEST_F(FormatGetTest, SideFileNamesLongerThanThePathLimitAreNotLookedUp)
{
  std::string folder;
  const size_t image_name = std::string("/s.tif").size();
  // Adds folders until the image's full path has MAX_PATH - 1 characters, which with the closing
  // zero just fills a buffer of MAX_PATH. Names of at most 200 characters stay below the usual
  // limit for a single name, and the last one is cut to what is left after its slash.
  while (dir_.path().size() + folder.size() + image_name < MAX_PATH - 1)
    folder += "/" + std::string(std::min<size_t>(200, MAX_PATH - 2 - image_name -
                                                          dir_.path().size() - folder.size()),
                                'd');
  ASSERT_EQ(dir_.path().size() + folder.size() + image_name, MAX_PATH - 1);
  // Drops the leading slash, because write_file takes names relative to the test's folder.
  std::string series = folder.substr(1);
  dir_.write_file(series + "/s.cal", "cal");
  Byte_Builder tiff = Small_TIFF(1500);
  std::string image = dir_.write_file(series + "/s.tif", tiff.data(), tiff.size());
  std::string parent = series.substr(0, series.rfind('/'));
  // The study file does exist, one folder above the image as in the case that gives 113. The 120
  // below is therefore due to the length of the path and not to a missing file.
  dir_.write_file(parent + "/study.dat", "study");
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, image.c_str()), 120);
}
