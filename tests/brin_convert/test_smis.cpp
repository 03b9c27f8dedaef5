// SMIS MR files (format 82): files laid out from the format's layout with the builder (the first
// header little-endian, the pixels, the sample name and the parameter text), found by detection
// and read as a file and as a memory block with their pixels, the parameter keys as one table of
// texts, the limits of a line, and the cuts. The fuzz seed seed_smis_parameters.smis is this
// test's SMIS_File(Parameters) written out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_read.h"
#include "local_SMIS.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_native_support.h"
#include "utility_message.h"

namespace {

using native_test::Dumped;
using native_test::Dumped_Holding;
using SmisTest = ::testing::Test;

// The pixel block and every offset after it follow from this one side, so Sample_Name and the file
// built by SMIS_File move together when it changes.
constexpr int Side = 32;
// Where the sample name starts in SMIS_File: after 512 bytes and 32 x 32 16-bit pixels.
constexpr size_t Sample_Name = SMIS_Pixels_Start + 2 * Side * Side;

// The expected values of the first test are worked out from these lines. The text after :END and
// the blank line is dumped under the Clinical Extension heading, the text before it under the
// Parameters File heading. The lower-case te is deliberate, since the key table shows that TE and
// te are both taken.
const std::string Parameters =
    ":PA_NAME \"DOE^JOHN\"\r\n:PA_ID P-17\r\n:SY_NAME \"SMIS LAB\"\r\n:EX_DATE 03/14/95\r\n"
    ":VAR TR 500\r\n:VAR te 30\r\n:IM_FOV 200, 200, 5\r\n:IM_OFFSETS 1.5 -2.5 10\r\n"
    ":IM_ORIENTATION 0, 0, 0\r\n:NO_SAMPLES 256\r\n:SAMPLE_PERIOD 100\r\n:NO_VIEWS 128\r\n"
    ":OBSERVE_FREQUENCY \"1H H\", 638000000\r\n:END\r\n\r\n:SC_DURN 01:02:03.5\r\n"
    ":EX_POSN Hd/Prn\r\n";

// A 32 x 32 x 1 image of 16-bit samples (7 x + 3 y), image code 2 with 12 bits stored.
std::vector<unsigned char> SMIS_File(const std::string& parameters,
                                     const std::string& comment = "PHANTOM")
{
  Byte_Builder b(Little_Endian);
  // The matrix sits at 0, 4 and 8, the image code at 18, the pixel scale at 48 and the stored bits
  // at 109. Tests that need another matrix overwrite the first three in the finished bytes.
  b.u32(0, Side).u32(4, Side).u32(8, 1).i16(18, 2).f32(48, 1.0f).f32(52, 0.0f).u8(109, 12);
  // The comment field fills bytes 256 to 511, right up to the pixels at 512.
  b.text(256, comment, 256);
  native_test::Put_Gradient(b, SMIS_Pixels_Start, Side, Side);
  b.text(Sample_Name, "sample.smp", SMIS_Sample_Name_Size);
  // The parameters follow the fixed-size name field and run to the end of the file. No length is
  // stored for them, so a cut inside them only gives a shorter text.
  b.text(Sample_Name + SMIS_Sample_Name_Size, parameters);
  return b.vector();
}

TEST_F(SmisTest, TheFileIsFoundAndGivesItsFieldsAndPixelsBothWays)
{
  const std::vector<unsigned char> bytes = SMIS_File(Parameters);
  ASSERT_EQ(Detected_Format(bytes), FORMAT_SMIS);
  Reader_Outcome read = Read_Dumped_Both_Ways(bytes);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  // Several values are converted on the way in. The bandwidth is 100000000 / (100 * 256) =
  // 3906.25, the frequency 638000000 becomes 63.8, 01:02:03.5 is 3600 + 120 + 3.5 = 3723.5
  // seconds, and the two-digit year 95 is read as 1995. The quotes around the names are gone,
  // DOE^JOHN is split at its caret, and the high bit is one less than the 12 stored bits.
  Expect_Fields(ima, {
      FIELD_IS(modality, BRIN_MODALITY('M', 'R')), FIELD_IS(x, Side), FIELD_IS(y, Side),
      FIELD_IS(z, 1), FIELD_IS(file_offset, SMIS_Pixels_Start), FIELD_IS(g2.pix_store, 16),
      FIELD_IS(g2.pix_size, 12), FIELD_IS(g2.pix_high_bit, 11),
      FIELD_IS(g1.image_comment, "PHANTOM"), FIELD_IS(g3.patient_name.family, "DOE"),
      FIELD_IS(g3.patient_ID, "P-17"), FIELD_IS(g3.hospital_name, "SMIS LAB"),
      FIELD_IS(g1.study_date.year, 1995), FIELD_IS(g1.study_date.day, 14),
      FIELD_IS(g4.mr.TR, 500.0f), FIELD_IS(g4.mr.TE, 30.0f), FIELD_IS(g1.dim.x, 200.0f),
      FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(g4.mr.imaging_nucleus, "1H"),
      FIELD_IS(g4.mr.frequency, 63.8f), FIELD_IS(g4.mr.pixel_bandwidth, 100000000.0f / (100 * 256)),
      FIELD_IS(g4.mr.acquisition_matrix[0], 256u), FIELD_IS(g4.mr.acquisition_matrix[3], 128u),
      FIELD_IS(g4.mr.acquisition_type, "2D"),  // no :NO_VIEWS_2
      FIELD_IS(g4.scan_time, 3723.5f), FIELD_IS(g3.patient_orientation, 0x10),
      FIELD_IS(g3.patient_rotation, 2),
  });
  // The pixels are loaded by this call, so it must succeed before data is compared with the
  // gradient. The cast is needed because the outcome hands the image out as const.
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, const_cast<Brin_Image*>(ima)), 1);
  EXPECT_EQ(native_test::Gradient_Mismatches(ima->data, Side, Side), 0);
  EXPECT_TRUE(Dumped("\x02\xF1------ ------ Header SMIS/MRSS/AVT ------ ------"));
  EXPECT_TRUE(Dumped("resolution x:     \x02  32"));
  EXPECT_TRUE(Dumped("pixel scalling:   \x02  1.00"));
  EXPECT_TRUE(Dumped("comments:         \x02  PHANTOM"));
  EXPECT_TRUE(Dumped("Sample file name: \x02  sample.smp"));
  EXPECT_TRUE(Dumped("\x02\xF1------ ------ Parameters File SMIS/MRSS/AVT ------ ------"));
  // The dump prints the key, a colon, then each token followed by a blank. The commas of the
  // source line are separators and do not appear.
  EXPECT_TRUE(Dumped(":IM_FOV: 200 200 5 "));
  EXPECT_TRUE(Dumped("\x02\xF1------ ------ Clinical Extension SMIS/MRSS/AVT ------ ------"));
  EXPECT_TRUE(Dumped(":SC_DURN: 01:02:03.5 "));
}

// The record's directions are those of the orientation step; the decoder's own are compared
// here.
TEST_F(SmisTest, ZeroAnglesGiveTheUnitDirections)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  // The decoder takes a non-const pointer, so the text has to be a writable string and not a
  // literal.
  std::string text = ":IM_ORIENTATION 0, 0, 0\r";
  Capture_Start();
  ASSERT_EQ(SMIS_Read_Header_2b(nullptr, ima, &text[0]), 1);
  const Brin_Image_G1& g1 = ima->g1;
  EXPECT_EQ(g1.dir_h.x, 1.0f);
  EXPECT_EQ(g1.dir_h.y, 0.0f);
  EXPECT_EQ(g1.dir_v.y, -1.0f);
  EXPECT_EQ(g1.dir_v.x, 0.0f);
  EXPECT_EQ(g1.dir_d.z, 1.0f);
  EXPECT_EQ(g1.axis_syst, 2);
  // Both low flag bits must be set together, so a result with just one of them fails.
  EXPECT_EQ(ima->flags & 0x3u, 0x3u);
  Brin_Image_Free_Header(nullptr, ima);
}

// One row of the key table: the name labels a failure, parameters is the whole parameter text of a
// fresh file, and check looks at the record read from it.
struct Key_Case {
  const char* name;
  std::string parameters;
  std::function<void(const Brin_Image*)> check;
};

TEST_F(SmisTest, ParameterKeysAsOneTable)
{
  // Some rows rest on arithmetic. 100000 * 100000 is 10000000000, more than 32 bits hold, and
  // 100000000 divided by it gives 0.01; a wrapped product would give another bandwidth. With 100
  // samples and a period of 10 the result is 100000000 / 1000 = 100000. The :PPL and :SC_TECH rows
  // show that the technique wins in either order.
  const Key_Case cases[] = {
      {"a text not starting with ':' is ignored", "PA_ID P-17\r:PA_ID P-18\r",
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g3.patient_ID, nullptr);
         // The well-formed second line is ignored too. Other texts without :NO_VIEWS_2 still get
         // "2D", so a null here shows that the parameters were not interpreted at all.
         EXPECT_EQ(ima->g4.mr.acquisition_type, nullptr);
       }},
      {":SC_DURN 01:02:03.5 is 3723.5 seconds", ":SC_DURN 01:02:03.5\r",
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.scan_time, 3723.5f); }},
      {":EX_POSN Hd/Prn: head first, prone", ":EX_POSN Hd/Prn\r",
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g3.patient_orientation, 0x10);
         EXPECT_EQ(ima->g3.patient_rotation, 2);
       }},
      {":EX_POSN Ft: feet first, the rotation left", ":EX_POSN Ft\r",
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g3.patient_orientation, 0x20);
         // Without a part after a slash there is nothing to set the rotation from, so it keeps its
         // zero.
         EXPECT_EQ(ima->g3.patient_rotation, 0);
       }},
      {":VAR TE 30 sets TE", ":VAR TE 30\r",
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.mr.TE, 30.0f); }},
      {":VAR te 30 sets TE", ":VAR te 30\r",
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.mr.TE, 30.0f); }},
      {":VAR Te 30 sets nothing", ":VAR Te 30\r",
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g4.mr.TE, 0.0f); }},
      {":PPL takes the name of a path", ":PPL /usr/smis/seq/fse_2d.ppl\r",
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g4.mr.pulse_seq, "fse_2d"); }},
      {"a later :SC_TECH replaces it", ":PPL /usr/smis/seq/fse_2d.ppl\r:SC_TECH SPIN_ECHO\r",
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g4.mr.pulse_seq, "SPIN_ECHO"); }},
      {":PPL after :SC_TECH leaves it", ":SC_TECH SPIN_ECHO\r:PPL /seq/fse_2d.ppl\r",
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g4.mr.pulse_seq, "SPIN_ECHO"); }},
      {":IM_PPROC on code 2 with 12 bits: derived 16 bits, MIP", ":IM_PPROC \"MIP 3D\"\r",
       [](const Brin_Image* ima) {
         // SMIS_File states 12 stored bits, so 16 and a high bit of 15 can only come from this key
         // overriding the header.
         Expect_Fields(ima, {
             FIELD_IS(scan_type, SCAN_DERIVED), FIELD_IS(g2.pix_size, 16),
             FIELD_IS(g2.pix_high_bit, 15), FIELD_IS(g4.mr.post_processing, 3),
         });
       }},
      {"no :NO_SAMPLES: no bandwidth, no matrix; no :NO_VIEWS_2: 2D",
       ":NO_VIEWS 128\r:SAMPLE_PERIOD 100\r",
       [](const Brin_Image* ima) {
         // The bandwidth divides by period times count. With the count absent it must stay 0 and
         // not become the result of a division by zero.
         EXPECT_EQ(ima->g4.mr.pixel_bandwidth, 0.0f);
         EXPECT_EQ(ima->g4.mr.acquisition_matrix[0], 0u);
         EXPECT_STREQ(ima->g4.mr.acquisition_type, "2D");
       }},
      {":NO_VIEWS_2 4 gives 3D", ":NO_VIEWS_2 4\r",
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g4.mr.acquisition_type, "3D"); }},
      {"a sample period times the count past 32 bits",
       ":NO_SAMPLES 100000\r:SAMPLE_PERIOD 100000\r",
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.mr.pixel_bandwidth, 0.01f); }},
      {"a sample period led by a word takes the next token",
       ":NO_SAMPLES 100\r:SAMPLE_PERIOD us 10\r",
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g4.mr.pixel_bandwidth, 100000.0f); }},
      {":EX_COIL Hd is Head", ":EX_COIL Hd\r",
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g4.mr.receiving_coil, "Head"); }},
      {":PHASE_ORIENTATION 1 is ROW", ":PHASE_ORIENTATION 1\r",
       [](const Brin_Image* ima) { EXPECT_STREQ(ima->g4.mr.phase_encoding_dir, "ROW"); }},
  };
  for (const Key_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader_Outcome read = Read_Both_Ways(SMIS_File(c.parameters), FORMAT_SMIS);
    // An ASSERT, so that no check runs on the record of a refused read; it also ends the remaining
    // rows.
    ASSERT_TRUE(read.accepted);
    c.check(read.first);
  }
}

TEST_F(SmisTest, AnEmptyCommentIsNone)
{
  // Both settings must be made before the read, or the header lines checked below are not
  // captured.
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  Reader_Outcome read = Read_Both_Ways(SMIS_File(":PA_ID P-17\r", ""), FORMAT_SMIS);
  ASSERT_TRUE(read.accepted);
  // An empty field gives a null pointer and not an empty string, while the dump prints <None> in
  // its place.
  EXPECT_EQ(read.first->g1.image_comment, nullptr);
  EXPECT_TRUE(Dumped("comments:         \x02  <None>"));
}

// Tokens of 80 characters are cut to 49, an eleventh and twelfth are dropped, and the printed
// line is cut to 487 characters.
TEST_F(SmisTest, LongTokensAndLinesAreCut)
{
  char tokens[SMIS_Tokens_Max][SMIS_Token_Size];
  std::string line;
  // Each round adds 80 letters, a comma and a blank, so the twelve tokens make a line of 984
  // characters. A different letter per token shows which one landed in which slot.
  for (int i = 0; i < 12; ++i)
    line += std::string(80, static_cast<char>('A' + i)) + ", ";
  // The splitter gets a writable copy, because the untouched line is needed again for the file
  // below.
  std::string split = line;
  EXPECT_EQ(SMIS_Split_Tokens(&split[0], tokens), SMIS_Tokens_Max);
  // Index 9 is the last slot and J the tenth letter, so the surplus tokens K and L have not
  // overwritten it.
  EXPECT_EQ(std::string(tokens[9]), std::string(49, 'J'));
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  Reader_Outcome read = Read_Both_Ways(SMIS_File(":" + line + "\r:PA_ID P-17\r"), FORMAT_SMIS);
  ASSERT_TRUE(read.accepted);
  // The key after the overlong line is still read, so cutting a line does not lose the one behind
  // it.
  EXPECT_STREQ(read.first->g3.patient_ID, "P-17");
  bool cut = false;
  // Ten kept tokens of 49 characters already make 490, so the printed line is sure to reach its
  // limit of 487.
  for (const std::string& text : Captured_Texts(MSG_TRACE))
    cut = cut || (text.size() == 487 && text[0] == ':');
  EXPECT_TRUE(cut);
  // Quotes keep their separators inside the token, and stay in it.
  std::string quoted = ":SY_NAME \"A B, C\" next";
  // The three tokens are the key, the quoted text and next. The comma and the blanks inside the
  // quotes do not separate; the quotes are removed later, when a field is filled, as the hospital
  // name in the first test shows.
  EXPECT_EQ(SMIS_Split_Tokens(&quoted[0], tokens), 3);
  EXPECT_STREQ(tokens[1], "\"A B, C\"");
}

// A matrix of 65535 x 65535 x 65535 puts the parameters far past the input (in 64 bits, not a
// wrapped offset into the pixels): the seek is refused.
TEST_F(SmisTest, AHugeMatrixIsRefusedBySeekingPastTheInput)
{
  const std::vector<unsigned char> bytes = SMIS_File(Parameters);
  Byte_Builder b(Little_Endian);
  // The good file is copied first and its matrix overwritten afterwards; in the other order the
  // copy would restore 32 x 32 x 1. At two bytes a sample the new matrix claims about 563 million
  // million bytes of pixels.
  b.bytes(0, bytes.data(), bytes.size());
  b.u32(0, 65535, Little_Endian).u32(4, 65535, Little_Endian).u32(8, 65535, Little_Endian);
  Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_SMIS);
  EXPECT_FALSE(read.accepted);
  bool seek = false;
  for (const std::string& message : read.messages)
    seek = seek || message.find("while seeking pos") != std::string::npos;
  EXPECT_TRUE(seek);
}

TEST_F(SmisTest, CutsEndCleanly)
{
  const std::vector<unsigned char> bytes = SMIS_File(Parameters);
  // The sweep returns the lengths at which a cut file was still accepted. None may be below 2560 +
  // 120 = 2680 bytes, the end of the sample name.
  for (size_t accepted : Truncation_Sweep(bytes, FORMAT_SMIS))
    EXPECT_GE(accepted, Sample_Name + SMIS_Sample_Name_Size);  // a shorter parameter text
  // This cut leaves 100 of the name's 120 bytes, which are the two numbers in the expected text.
  Reader_Outcome read = Read_Both_Ways(
      std::vector<unsigned char>(bytes.begin(), bytes.begin() + Sample_Name + 100), FORMAT_SMIS);
  EXPECT_FALSE(read.accepted);
  EXPECT_EQ(read.messages,
            std::vector<std::string>{"2:End of File while reading: (100 /vs/ 120) (<input>)"});
}

}  // namespace
