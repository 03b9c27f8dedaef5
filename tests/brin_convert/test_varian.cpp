// Varian FDF files: the study folder of tools/make_varian_fixtures.py read as the browser reads it
// (detection, parameter files, pixels against the script's own reordering), the header lines'
// cases one test each (the reader keeps its unit factors from file to file, so every case starts
// from reset libraries), the parameter files and rule bindings in planted study folders, and the
// inputs that must end cleanly.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "conv_rules.h"
#include "conv_time_fct.h"
#include "local_Varian.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "win_registry.h"

namespace {

// Both folder names are built before main runs, in the order they stand here, so Series has to
// stay below the Fixtures it is made from.
const std::string Fixtures = std::string(BRIN_TEST_DIR) + "/brin_convert/varian_fixtures/";
const std::string Series = Fixtures + "study/sems.img/";

// An FDF file: the declarations, a form feed, then end (a line feed and the NUL by default) and
// the pixels, padded with zero bytes to the 1,024 bytes detection asks for.
std::string Fdf(const std::string& declarations, const std::string& pixels = "",
                const std::string& end = std::string("\f\n\0", 3))
{
  // These two lines take 44 bytes (26 and 18), a number the file_offset checks below count on.
  // They come first, so a case that needs another type declares storage or bits again in its own
  // declarations and the later line takes effect.
  std::string file = "char  *storage = \"short\";\nfloat  bits = 16;\n" + declarations + end + pixels;
  // The test also keeps the subtraction from wrapping around: a file already past 1,024 bytes,
  // such as the 256 x 256 case, is left as long as it is.
  if (file.size() < 1024)
    file.append(1024 - file.size(), '\0');
  return file;
}

// Test names may hold letters, digits and underscores and nothing else, so other characters become
// underscores. Two descriptions that differ merely in punctuation would give the same name, which
// GoogleTest refuses, so keep the words of the cases distinct.
std::string Case_Name(const char* what)
{
  std::string name;
  // isalnum is undefined for negative values, hence the cast from a char that may be signed.
  for (const char* p = what; *p != '\0'; ++p)
    name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// The copy goes by the string's length and not up to a NUL, so the header's terminator and zero
// padding are kept.
std::vector<unsigned char> Bytes(const std::string& text)
{
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Sets the installation folder for one test.
class Inst_Path_Setting {
 public:
  // The slash is added because Inst_Path is used as a prefix to which file names are joined.
  // folder_ owns the characters that the global will point to, so the object has to outlive the
  // reads that use it.
  explicit Inst_Path_Setting(const std::string& folder) : saved_(Inst_Path), folder_(folder + "/")
  {
    Inst_Path = &folder_[0];
  }
  // The old pointer goes back before folder_ is destroyed, so the global does not point into freed
  // memory.
  ~Inst_Path_Setting() { Inst_Path = saved_; }
  // A copy would restore the pointer a second time, and the global would still point into the
  // first object's string.
  Inst_Path_Setting(const Inst_Path_Setting&) = delete;
  Inst_Path_Setting& operator=(const Inst_Path_Setting&) = delete;

 private:
  char* saved_;
  std::string folder_;
};

// Finds text anywhere inside a message, so a case can leave out the level number and styling in
// front. Cases that care about them compare the whole message or include the "2:" prefix.
bool Holds(const Reader_Outcome& read, const std::string& text)
{
  for (const std::string& m : read.messages)
    if (m.find(text) != std::string::npos)
      return true;
  return false;
}

// ---- the study folder ------------------------------------------------------------------------

TEST(VarianFixtures, TheTwoDimensionalSliceReadsWithItsParameterFiles)
{
  // Detection is asked for on its own first, so a failure there can be told from a failure of the
  // reader that Browser_Read goes through.
  const std::string path = Series + "slice001.fdf";
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, path.c_str()), FORMAT_VARIAN);
  Browser_Read read(path);
  ASSERT_NE(read.first(), nullptr);
  Brin_Image* ima = read.first();
  EXPECT_EQ(read.list[1], nullptr);
  Expect_Fields(ima, {
      FIELD_IS(x, 32), FIELD_IS(y, 16), FIELD_IS(z, 1), FIELD_IS(g2.compression, 0),
      FIELD_IS(g2.pix_type, PIX_FLOAT_IEEE), FIELD_IS(modality, BRIN_MODALITY('M', 'R')),
      FIELD_IS(g4.manufacturer, "Varian"),
      // studypar is read first: its texts win, procpar's numbers and codes follow.
      FIELD_IS(g3.patient_ID, "S-0001"), FIELD_IS(g1.study_ID, "s_20110304_01"),
      FIELD_IS(g3.patient_name.family, "Doe"), FIELD_IS(g3.patient_sex, 'F'),
      FIELD_IS(g4.model, "inova"), FIELD_IS(g4.mr.transmitting_coil, "4nuc"),
      FIELD_IS(g4.mr.imaging_nucleus, "H1"), FIELD_IS(scan_type, SCAN_AXIAL),
      FIELD_IS(g4.scan_time, 3723.0f), FIELD_IS(g3.patient_weight, 75.0f),
      FIELD_IS(g3.patient_height, 1.8f), FIELD_IS(g4.mr.TR, 500.0f),
      // span {25.6, 12.8} cm, a slice 0.2 cm thick.
      FIELD_IS(g1.dim.x, 256.0f), FIELD_IS(g1.dim.y, 128.0f), FIELD_IS(g1.thick.z, 2.0f),
  });

  // The record so far holds the header's values; this call loads the samples that data and
  // data_size are then checked for.
  ASSERT_GT(Brin_Image_Get_Image(nullptr, ima), 0);
  // Float samples keep their stored order; the record's byte order reads them.
  const std::string expect = Read_Test_File(Series + "slice001.expect.raw");
  // The sizes must agree before the loop, which walks both buffers by the length of the expected
  // one: 32 x 16 samples of 4 bytes make 2,048.
  ASSERT_EQ(ima->data_size, expect.size());
  const unsigned char* data = static_cast<const unsigned char*>(ima->data);
  for (size_t i = 0; i < expect.size() / 4; ++i) {
    // The expected samples are in the host's byte order and are copied out because a string's
    // bytes need not be aligned for a float. The record's samples go through pix_swap instead, so
    // the comparison holds whichever order they are stored in.
    float want = 0.0f;
    memcpy(&want, expect.data() + 4 * i, 4);
    ASSERT_FLOAT_EQ(Util_Get_Float(ima->g2.pix_swap, data + 4 * i), want) << "sample " << i;
  }
}

TEST(VarianFixtures, ARankThreeVolumeTurnsEachSliceIntoTheRecordsRows)
{
  Browser_Read read(Series + "volume.fdf");
  ASSERT_NE(read.first(), nullptr);
  Brin_Image* ima = read.first();
  Expect_Fields(ima, {
      FIELD_IS(x, 3), FIELD_IS(y, 4), FIELD_IS(z, 2), FIELD_IS(g2.compression, 1),
      // rank 3 exchanges the span's first two values: x from the second, y from the first.
      FIELD_IS(g1.dim.x, 30.0f), FIELD_IS(g1.dim.y, 40.0f),
  });
  ASSERT_GT(Brin_Image_Get_Image(nullptr, ima), 0);
  const std::string expect = Read_Test_File(Series + "volume.expect.raw");
  ASSERT_EQ(ima->data_size, expect.size());
  // Here the bytes themselves must match, unlike the float slice above, so both the turning of the
  // slices and the byte order of the samples are pinned.
  EXPECT_EQ(memcmp(ima->data, expect.data(), expect.size()), 0);
}

TEST(VarianFixtures, AMemoryBlockGivesTheFilesRecordWithoutTheParameterFiles)
{
  const std::string bytes = Read_Test_File(Series + "slice001.fdf");
  // A block of memory has no folder around it, so there is no studypar or procpar to find. The
  // fields that the file read took from them stay null, while the header's own values and the
  // 2,048 pixel bytes are the same.
  Reader_Outcome read = Read_As_Memory(Bytes(bytes), FORMAT_VARIAN, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->x, 32);
  EXPECT_EQ(read.first->g3.patient_ID, nullptr);
  EXPECT_EQ(read.first->g4.model, nullptr);
  EXPECT_NE(read.records[0].find("pixels:1 size=2048"), std::string::npos);
}

TEST(VarianFixtures, EveryCutEndsCleanly)
{
  for (const char* name : {"slice001.fdf", "volume.fdf"}) {
    SCOPED_TRACE(name);
    // The form feed ends the header text, so its position divides the two kinds of cut. The sweep
    // must return no length at or before it.
    const std::string bytes = Read_Test_File(Series + name);
    // A cut inside the header leaves it without its end; a cut in the pixels reads no image.
    for (size_t n : Truncation_Sweep(bytes, FORMAT_VARIAN))
      EXPECT_GT(n, bytes.find('\f'));
  }
}

// ---- header lines ----------------------------------------------------------------------------

struct Header_Case {
  // The text doubles as the test's name once Case_Name has turned it into an identifier.
  const char* what;
  std::string file;
  // Runs inside the test body on the finished read. An ASSERT in it leaves just the check, which
  // is enough to keep a refused file's missing record from being dereferenced.
  std::function<void(const Reader_Outcome&)> check;
};

// Byte i is 7 * i modulo 256, so byte 36 is 252 and byte 37 is 3. Neighbouring bytes differ, and
// the pattern repeats after 256 bytes.
std::string Rising_Bytes(size_t n)
{
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<char>(i * 7);
  return bytes;
}

// The table is built before main, and its entries are copied into the generated tests. Most cases
// give no pixels, since the zero padding of Fdf is enough for a header to be accepted.
const Header_Case Header_Cases[] = {
    {"matrix 256 x 256 is one slice for the generic reader",
     Fdf("float  matrix[] = {256, 256};\n", Rising_Bytes(256 * 256 * 2)),
     [](const Reader_Outcome& read) {
       ASSERT_TRUE(read.accepted);
       const Brin_Image& r = *read.first;
       Expect_Fields(&r, {
           FIELD_IS(x, 256), FIELD_IS(y, 256), FIELD_IS(z, 1), FIELD_IS(g2.compression, 0),
           FIELD_IS(g2.pix_swap, 1),
       });
       // The data starts after 44 bytes of fixed lines, 30 of the matrix line and the 3 of form
       // feed, line feed and NUL, at 77. The pixels that follow are 256 x 256 samples of 2 bytes,
       // 131,072 in all.
       EXPECT_EQ(r.file_offset, strlen("char  *storage = \"short\";\nfloat  bits = 16;\n"
                                       "float  matrix[] = {256, 256};\n") + 3);
       // The pixels written: big-endian shorts.
       ASSERT_NE(read.records[0].find("pixels:1 size=131072"), std::string::npos);
     }},
    {"rank 3 exchanges the first two matrix values",
     Fdf("float  rank = 3;\nfloat  matrix[] = {64, 128, 32};\n"),
     [](const Reader_Outcome& read) {
       // The file lists {64, 128, 32}; the second value becomes x and the first y, while z keeps
       // its place.
       ASSERT_TRUE(read.accepted);
       EXPECT_EQ(read.first->y, 64);
       EXPECT_EQ(read.first->x, 128);
       EXPECT_EQ(read.first->z, 32);
       EXPECT_EQ(read.first->g2.compression, 1);
     }},
    {"a matrix of one value is refused",
     Fdf("float  matrix[] = {256};\n"),
     [](const Reader_Outcome& read) {
       EXPECT_FALSE(read.accepted);
       EXPECT_TRUE(Holds(read, "2:    " MSG_ERROR_STYLED "Problem with matrix dimentions:   256  "));
     }},
    {"float storage is signed big-endian IEEE, and bigendian 0 turns it to as stored",
     Fdf("char  *storage = \"float\";\nfloat  bits = 32;\nfloat  matrix[] = {16, 16};\n"
         "int  bigendian = 0;\n"),
     [](const Reader_Outcome& read) {
       // The storage line here comes after the "short" one that Fdf writes and replaces it.
       // Without a bigendian line the swap flag is 1, as in the first case; the value 0 clears it.
       ASSERT_TRUE(read.accepted);
       const Brin_Image_G2& g2 = read.first->g2;
       EXPECT_EQ(g2.pix_type, PIX_FLOAT_IEEE);
       EXPECT_EQ(g2.pix_store, 32);
       EXPECT_EQ(g2.pix_sign, 1);
       EXPECT_EQ(g2.pix_swap, 0);
       EXPECT_NE(read.first->flags & FLAG_BYTE_ORDER_TRUSTED, 0u);
     }},
    {"an unknown storage type is reported",
     Fdf("char  *storage = \"double\";\nfloat  matrix[] = {16, 16};\n"),
     [](const Reader_Outcome& read) {
       // The message quotes what follows the equals sign as it stands, with its leading space,
       // quotes and semicolon.
       EXPECT_TRUE(Holds(read, "unsupported pixel size ( \"double\";) in Varian header"));
     }},
    {"centimetres make millimetres, and the first cm sets z too",
     Fdf("char  *abscissa[] = {\"cm\", \"cm\"};\nfloat  span[] = {25.6, 25.6};\n"
         "float  matrix[] = {16, 16};\n"),
     [](const Reader_Outcome& read) {
       // The factor for cm is 10, so 25.6 becomes 256. Two units are given, yet z has its factor
       // as well.
       ASSERT_TRUE(read.accepted);
       EXPECT_FLOAT_EQ(read.first->g1.dim.x, 256.0f);
       EXPECT_FLOAT_EQ(read.first->g1.dim.y, 256.0f);
       EXPECT_FLOAT_EQ(Varian_Unit_Factor.z, 10.0f);
     }},
    {"inches and millimetres",
     Fdf("char  *abscissa[] = {\"in\", \"mm\", \"cm\"};\nfloat  matrix[] = {16, 16};\n"),
     [](const Reader_Outcome&) { Expect_Vect(Varian_Unit_Factor, 25.3998f, 1.0f, 10.0f, 1e-4); }},
    {"without an abscissa line the factors are 0",
     Fdf("float  span[] = {25.6, 25.6};\nfloat  matrix[] = {16, 16};\n"),
     [](const Reader_Outcome& read) { EXPECT_FLOAT_EQ(read.first->g1.dim.x, 0.0f); }},
    {"a line feed between the form feed and the NUL",
     Fdf("float  matrix[] = {16, 16};\n", "", std::string("\f\n \n\0", 5)),
     [](const Reader_Outcome& read) {
       // The end is 5 bytes long here (form feed, line feed, space, line feed, NUL), and the data
       // starts after the NUL without a report.
       ASSERT_TRUE(read.accepted);
       EXPECT_EQ(read.first->file_offset, 44u + 28u + 5u);
       EXPECT_TRUE(read.messages.empty());
     }},
    {"another byte after the form feed starts the data after it",
     Fdf("float  matrix[] = {16, 16};\n", "", "\fA"),
     [](const Reader_Outcome& read) {
       // The two end bytes are both skipped, so the offset is 74. The reader goes on after its one
       // report, in which 41 is the hexadecimal code of the letter A.
       ASSERT_TRUE(read.accepted);
       EXPECT_EQ(read.first->file_offset, 44u + 28u + 2u);
       EXPECT_EQ(read.messages, std::vector<std::string>{
                                    "2:    " MSG_ERROR_STYLED "last header char is not NULL (41)"});
     }},
    {"a header without its form feed", std::string(1024, ' ') + "float  matrix[] = {16, 16};\n",
     [](const Reader_Outcome& read) {
       // The text is given without Fdf, which would have added a form feed. The reader runs to the
       // end of the input looking for one and then refuses the file.
       EXPECT_FALSE(read.accepted);
       EXPECT_TRUE(Holds(read, "End of File while reading: (0 /vs/ 1) (<input>)"));
     }},
    {"comment lines: the comment alone is shown, a bare # shows nothing",
     Fdf("# a comment\n#\nfloat  matrix[] = {16, 16}; # the size\n"),
     [](const Reader_Outcome& read) {
       // The matrix line also carries a comment behind its semicolon, which must not disturb the
       // value in front.
       ASSERT_TRUE(read.accepted);
       EXPECT_EQ(read.first->x, 16);
     }},
    {"a bound name still gets its own handling",
     Fdf("float  matrix[] = {16, 16};\nint  slice_no = 12;\n"),
     [](const Reader_Outcome& read) { EXPECT_EQ(read.first->g1.image_num, 12u); }},
    {"a key of one word is an unknown line",
     Fdf("matrix = {8, 8};\nfloat  matrix[] = {16, 16};\n"),
     [](const Reader_Outcome& read) { EXPECT_EQ(read.first->x, 16); }},
    {"texts in quotes: study, file name as the patient, head first and prone",
     Fdf("float  matrix[] = {16, 16};\nchar  *studyid = \"s_2011\";\n"
         "char  *file = \"/data/study/Smith.fdf\";\nchar  *position1 = \"head first\";\n"
         "char  *position2 = \"prone\";\n"),
     [](const Reader_Outcome& read) {
       // The family name is the file entry without its folders and extension:
       // "/data/study/Smith.fdf" gives "Smith".
       const Brin_Image& r = *read.first;
       Expect_Fields(&r, {
           FIELD_IS(g1.study_ID, "s_2011"), FIELD_IS(g3.patient_name.family, "Smith"),
           FIELD_IS(g3.patient_orientation, 0x10), FIELD_IS(g3.patient_rotation, 2),
       });
     }},
    {"the orientation gives directions, their normal and a centred origin",
     Fdf("char  *abscissa[] = {\"cm\", \"cm\"};\nfloat  span[] = {25.6, 25.6};\n"
         "float  location[] = {0.0, 0.0, 1.0};\nfloat  matrix[] = {16, 16};\n"
         "float  orientation[] = {1,0,0,0,1,0,0,0,1};\n"),
     [](const Reader_Outcome& read) {
       // The nine values are an identity matrix, and the record's vertical direction is its second
       // row with the sign turned. The normal is the cross product of the two: (1,0,0) x (0,-1,0)
       // = (0,0,-1).
       const Brin_Image_G1& g1 = read.first->g1;
       Expect_Vect(g1.dir_h, 1, 0, 0, 1e-4);
       Expect_Vect(g1.dir_v, 0, -1, 0, 1e-4);
       Expect_Vect(g1.dir_d, 0, 0, -1, 1e-4);
       // A two-dimensional file has no depth: location z stands for the slice itself.
       Expect_Vect(g1.org, -128, 128, -10, 1e-4);
       // The two lowest flag bits must both be set once the header has given a position and
       // directions.
       EXPECT_EQ(read.first->flags & 3u, 3u);
     }},
    {"lying on the left side turns the directions a quarter turn",
     Fdf("float  matrix[] = {16, 16};\nchar  *position2 = \"left\";\n"
         "float  orientation[] = {1,0,0,0,1,0,0,0,1};\n"),
     [](const Reader_Outcome& read) {
       // Without a position the directions are (1,0,0) and (0,-1,0). Both are turned by the same
       // quarter turn about z, so their cross product is still (0,0,-1).
       Expect_Vect(read.first->g1.dir_h, 0, -1, 0, 1e-4);
       Expect_Vect(read.first->g1.dir_v, -1, 0, 0, 1e-4);
     }},
    {"lying on the right side turns them the other way",
     Fdf("float  matrix[] = {16, 16};\nchar  *position2 = \"right\";\n"
         "float  orientation[] = {1,0,0,0,1,0,0,0,1};\n"),
     [](const Reader_Outcome& read) {
       // These are the left side's directions with both signs turned, which again leaves the
       // normal at (0,0,-1).
       Expect_Vect(read.first->g1.dir_h, 0, 1, 0, 1e-4);
       Expect_Vect(read.first->g1.dir_v, 1, 0, 0, 1e-4);
     }},
    {"a line of 2048 characters is refused",
     Fdf("float  matrix[] = {16, 16};\n" + std::string(2048, 'a') + "\n"),
     [](const Reader_Outcome& read) {
       // The length limit applies to the line as read, so the file is refused although its matrix
       // line before it was good.
       EXPECT_FALSE(read.accepted);
       EXPECT_TRUE(Holds(read, "line too long in header"));
     }},
    {"a long value stays inside the display line",
     Fdf("float  matrix[] = {16, 16};\nchar  *studyid = \"" + std::string(1900, 'v') + "\";\n"),
     [](const Reader_Outcome& read) {
       // The whole line is about 1,920 characters and so below the refused length. Shortening is
       // for display alone: the record keeps the full 1,900.
       ASSERT_TRUE(read.accepted);
       EXPECT_EQ(strlen(read.first->g1.study_ID), 1900u);
     }},
};

// Empty because the cases need no shared set-up; TEST_P merely needs a class that carries the
// parameter.
class VarianHeaderLine : public ::testing::TestWithParam<Header_Case> {};

TEST_P(VarianHeaderLine, SetsTheRecordAsItsKeySays)
{
  TRACE_MODE = 1;  // the dump lines run too
  Header_Dump_Level = MSG_TRACE;
  const Header_Case& c = GetParam();
  c.check(Read_Both_Ways(c.file, FORMAT_VARIAN, true));
}

INSTANTIATE_TEST_SUITE_P(Cases, VarianHeaderLine, ::testing::ValuesIn(Header_Cases),
                         [](const auto& info) { return Case_Name(info.param.what); });

TEST(VarianHeader, UnitFactorsCarryOverToTheNextFile)
{
  // Both reads stand in one test with no reset between them. The second file has no abscissa line
  // and takes the factor 10 left by the first, so 1.5 becomes 15; after a reset the same kind of
  // file gives 0, as a case above shows.
  Temp_Dir dir;
  Reader_Outcome first = Read_As_File(
      dir, Bytes(Fdf("char  *abscissa[] = {\"cm\", \"cm\"};\nfloat  matrix[] = {16, 16};\n")),
      FORMAT_VARIAN);
  ASSERT_TRUE(first.accepted);
  Reader_Outcome second =
      Read_As_File(dir, Bytes(Fdf("float  span[] = {1.5, 2.5};\nfloat  matrix[] = {16, 16};\n")),
                   FORMAT_VARIAN);
  ASSERT_TRUE(second.accepted);
  EXPECT_FLOAT_EQ(second.first->g1.dim.x, 15.0f);
  EXPECT_FLOAT_EQ(second.first->g1.dim.y, 25.0f);
}

TEST(VarianImage, ARankThreeFileWhosePixelsTheFileCannotHoldIsRefused)
{
  Temp_Dir dir;
  // The first volume needs 64 x 64 x 64 x 2 = 524,288 bytes and the file has 1,024. The 4 x 4
  // slices would fit into the padding, so there it is the bits value, at odds with the 16-bit
  // type, that stops the read.
  for (const char* declarations :
       {"float  rank = 3;\nfloat  matrix[] = {64, 64, 64};\n",
        // The bits line changes the store after the storage line chose a 16-bit type.
        "float  rank = 3;\nfloat  matrix[] = {4, 4, 1};\nfloat  bits = 8;\n",
        "float  rank = 3;\nfloat  matrix[] = {4, 4, 1};\nfloat  bits = 4;\n"}) {
    SCOPED_TRACE(declarations);
    Reader_Outcome read = Read_As_File(dir, Bytes(Fdf(declarations)), FORMAT_VARIAN, "v.fdf", true);
    // The header itself is accepted; the refusal shows in the pixel read, which reports 0.
    ASSERT_TRUE(read.accepted);
    EXPECT_NE(read.records[0].find("pixels:0"), std::string::npos);
  }
}

// ---- parameter files and rule bindings ---------------------------------------------------------

// A study folder: the rules in the installation folder, studypar, procpar and the FDF file.
struct Study_Case {
  const char* what;
  // An empty text for rules, studypar or procpar means that the file is not written at all, so
  // those cases also cover a missing file.
  std::string rules;
  std::string studypar;
  std::string procpar;
  std::function<void(const Brin_Image&)> check;
};

// Builds one parameter in three parts: a line with the name and its type (1 for numbers, 2 for
// texts), the values led by their count, and a closing 0. Entry("nt", 1, "1 16") gives "nt 1 1 0 0
// 0 0 1 0 1 64", then "1 16", then "0".
std::string Entry(const std::string& name, int basic_type, const std::string& values)
{
  return name + " 1 " + std::to_string(basic_type) + " 0 0 0 0 1 0 1 64\n" + values + "\n0\n";
}

// Looks the variable up by its word, as a rule would, instead of reading Rules_Int directly, so
// the name lookup and the reported type are tested too. A failed lookup gives -1, which no case
// expects.
int32_t Int_Variable(const Brin_Image& ima, const char* word)
{
  int type = 0;
  // The lookup takes a record it could change, hence the cast; this helper just reads through the
  // pointer it gets back.
  void* p = Rules_Locate(nullptr, word, const_cast<Brin_Image*>(&ima), &type);
  EXPECT_EQ(type, RULE_INT32);
  return p != nullptr ? *static_cast<int32_t*>(p) : -1;
}

// The rules differ in case, spacing and separator on purpose: "int_3=nt", "INT_3 = nt" and
// "FLOAT_2: te" all bind. The digit picks the slot of that kind's array. In the scan time case
// 1h:2m:3s is 3600 + 120 + 3 = 3723 seconds, and the later "5m" must not replace it.
const Study_Case Study_Cases[] = {
    {"int_3 binds nt", "int_3=nt\n", "", Entry("nt", 1, "1 16"),
     [](const Brin_Image& r) { EXPECT_EQ(Int_Variable(r, "INT_3"), 16); }},
    {"a CRLF rules file binds as well", "# site rules\r\nINT_3 = nt\r\n", "", Entry("nt", 1, "1 16"),
     [](const Brin_Image& r) { EXPECT_EQ(Int_Variable(r, "INT_3"), 16); }},
    {"a line without equals sign binds nothing", "FLOAT_2 te\n", "", Entry("te", 1, "1 0.5"),
     [](const Brin_Image&) { EXPECT_FLOAT_EQ(Rules_Float[2], 0.0f); }},
    {"a float binding", "FLOAT_2: te\n", "", Entry("te", 1, "1 0.5"),
     [](const Brin_Image&) { EXPECT_FLOAT_EQ(Rules_Float[2], 0.5f); }},
    {"LONG is no kind", "LONG_1 = nt\n", "", Entry("nt", 1, "1 16"),
     [](const Brin_Image&) { EXPECT_EQ(Rules_Int[1], 0); }},
    {"a non-digit index is entry 0", "INT_x = nt\n", "", Entry("nt", 1, "1 16"),
     [](const Brin_Image&) { EXPECT_EQ(Rules_Int[0], 16); }},
    {"a string binding and a quoted name", "STRING_4 = \"seqfil\"\n", "",
     Entry("seqfil", 2, "1 \"sems\""),
     [](const Brin_Image&) { EXPECT_STREQ(Rules_String[4], "sems"); }},
    {"an FDF name bound to INT_2", "INT_2 = slice_no\n", "", "",
     [](const Brin_Image& r) {
       // The value 12 comes from the slice_no line that the test writes into each FDF file. It
       // must reach both the bound variable and the image number, so a binding does not take the
       // place of the built-in handling.
       EXPECT_EQ(Int_Variable(r, "INT_2"), 12);
       EXPECT_EQ(r.g1.image_num, 12u);
     }},
    {"orient trans", "", "", Entry("orient", 2, "1 \"trans\""),
     [](const Brin_Image& r) { EXPECT_EQ(r.scan_type, SCAN_AXIAL); }},
    {"orient sag", "", "", Entry("orient", 2, "1 \"sag\""),
     [](const Brin_Image& r) { EXPECT_EQ(r.scan_type, SCAN_SAGITTAL); }},
    {"orient oblique", "", "", Entry("orient", 2, "1 \"oblique\""),
     [](const Brin_Image& r) { EXPECT_EQ(r.scan_type, SCAN_OBLIQUE); }},
    {"orient 3plane leaves the scan type", "", "", Entry("orient", 2, "1 \"3plane\""),
     [](const Brin_Image& r) { EXPECT_EQ(r.scan_type, 0); }},
    {"a second scantime changes nothing", "", "",
     Entry("scantime", 2, "1 \"1h:2m:3s\"") + Entry("scantime", 2, "1 \"5m\""),
     [](const Brin_Image& r) { EXPECT_FLOAT_EQ(r.g4.scan_time, 3723.0f); }},
    {"gender Male is other", "", "", Entry("gender", 2, "1 \"Male\""),
     [](const Brin_Image& r) { EXPECT_EQ(r.g3.patient_sex, 'O'); }},
    {"time_run gives the image date and time", "", "", Entry("time_run", 2, "1 \"20110304T102030\""),
     [](const Brin_Image& r) {
       // Date and time are folded into one number each, so one comparison covers three fields:
       // 2011 * 10000 + 3 * 100 + 4 = 20110304.
       const Brin_Date& date = r.g1.image_date;
       const Brin_Time& time = r.g1.image_time;
       EXPECT_EQ(date.state, 1);
       EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day, 20110304);
       EXPECT_EQ(time.state, 1);
       EXPECT_EQ(time.hour * 10000 + time.minute * 100 + static_cast<int>(time.seconds), 102030);
     }},
    {"a short time_run sets no time", "", "", Entry("time_run", 2, "1 \"2011\""),
     [](const Brin_Image& r) { EXPECT_EQ(r.g1.image_time.state, 0); }},
    {"the studypar ident wins", "", Entry("ident", 2, "1 \"S-1\""), Entry("ident", 2, "1 \"P-2\""),
     [](const Brin_Image& r) { EXPECT_STREQ(r.g3.patient_ID, "S-1"); }},
    {"a count above 1,000 keeps the first values", "INT_1 = big\n", "",
     Entry("big", 1, "1001 " + [] {
       // Writes the 1,001 values 5 to 1005, twenty to a line, so the list is one above the limit
       // and also runs over many lines. The bound variable takes the first, 5.
       std::string values;
       for (int i = 0; i < 1001; ++i)
         values += std::to_string(i + 5) + (i % 20 == 19 ? "\n" : " ");
       return values;
     }()) + Entry("nt", 1, "1 16"),
     [](const Brin_Image&) { EXPECT_EQ(Rules_Int[1], 5); }},
    {"a list cut by the end of the file", "INT_1 = nt\n", "", "nt 1 1 0\n3 16 17",
     [](const Brin_Image&) { EXPECT_EQ(Rules_Int[1], 16); }},
    {"a list that an empty line ends", "INT_1 = nt\nINT_2 = te\n", "",
     "nt 1 1 0\n3 16\n\nte 1 1 0\n1 7\n0\n",
     [](const Brin_Image&) { EXPECT_EQ(Rules_Int[1], 16); }},
    {"a value of 2,000 characters is kept as its first 79", "STRING_1 = long\n", "",
     Entry("long", 2, "1 \"" + std::string(2000, 'w') + "\""),
     [](const Brin_Image&) {
       // The quoted value is cut before its quotes are removed: the 79 characters kept are the
       // opening quote and 78 letters, and the closing quote is already lost.
       ASSERT_NE(Rules_String[1], nullptr);
       EXPECT_EQ(strlen(Rules_String[1]), 78u);  // 79 characters, the opening quote taken off
     }},
    {"a value line of 3,000 characters gives its list no value", "STRING_1 = long\nINT_1 = nt\n",
     "", Entry("long", 2, "1 \"" + std::string(3000, 'w') + "\"") + Entry("nt", 1, "1 16"),
     [](const Brin_Image&) { EXPECT_EQ(Rules_String[1], nullptr); }},
};

class VarianStudy : public ::testing::TestWithParam<Study_Case> {};

TEST_P(VarianStudy, ParameterFilesAndBindingsFillTheRecord)
{
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  const Study_Case& c = GetParam();
  // The folder is declared before the setting that points into it, so on leaving the test
  // Inst_Path is restored first and the files are removed afterwards.
  Temp_Dir dir;
  Inst_Path_Setting inst(dir.path());
  if (!c.rules.empty())
    dir.write_file("Varian_rules.txt", c.rules);
  // studypar belongs one level above the image's folder and procpar beside the image. The files
  // have to be in place before Browser_Read, which picks them up during the read.
  if (!c.studypar.empty())
    dir.write_file("study/studypar", c.studypar);
  if (!c.procpar.empty())
    dir.write_file("study/s.img/procpar", c.procpar);
  const std::string fdf = Fdf("float  matrix[] = {16, 16};\nint  slice_no = 12;\n");
  const std::string path = dir.write_file("study/s.img/image.fdf", fdf);
  Browser_Read read(path);
  ASSERT_NE(read.first(), nullptr);
  // The check runs while the read is still in scope, since the record belongs to it.
  c.check(*read.first());
  // The ten binding names of each kind must be null again once a file has been read, or one
  // study's rules would bind names in the next. The first letter of the trace text selects the
  // array.
  for (const char* names : {"int", "float", "char"}) {
    SCOPED_TRACE(names);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ((names[0] == 'i' ? user_int : names[0] == 'f' ? user_float : user_char)[i], nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VarianStudy, ::testing::ValuesIn(Study_Cases),
                         [](const auto& info) { return Case_Name(info.param.what); });

TEST(VarianRules, TheShippedRulesFileBindsNothing)
{
  // The result tells whether the file could be read, not whether it bound something: it is 1 here
  // with no name set, and 0 for a file that does not exist.
  EXPECT_EQ(Varian_Read_Rules(nullptr, BRIN_SOURCE_DIR "/data/Varian_rules.txt"), 1);
  for (char** names : {user_int, user_float, user_char})
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(names[i], nullptr);
  EXPECT_EQ(Varian_Read_Rules(nullptr, BRIN_SOURCE_DIR "/data/no_such_rules.txt"), 0);
}

TEST(VarianStudyDisplay, ATextListPrintsEveryValueAndARealListTen)
{
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  Temp_Dir dir;
  // Both lists start with their count of 12. The texts then stand one to a line and the numbers
  // together on the count's line, so both layouts are parsed.
  std::string texts = "12", reals = "12";
  for (int i = 1; i <= 12; ++i) {
    texts += "\n\"t" + std::to_string(i) + "\"";
    reals += " " + std::to_string(i);
  }
  dir.write_file("s.img/procpar", Entry("names", 2, texts) + Entry("reals", 1, reals));
  const std::string path = dir.write_file("s.img/image.fdf", Fdf("float  matrix[] = {16, 16};\n"));
  // Capturing has to start before the read, because the lists are printed while procpar is being
  // parsed.
  Capture_Start();
  Browser_Read read(path);
  ASSERT_NE(read.first(), nullptr);
  EXPECT_TRUE(Captured_Holds_Plain("names (12): t1 t2 t3 t4 t5 t6 t7 t8 t9 t10 t11 t12"));
  EXPECT_TRUE(Captured_Holds_Plain("reals (12): 1 2 3 4 5 6 7 8 9 10 ..."));
}

}  // namespace
