// Bruker image series: study folders planted in a temporary tree (study/scan/pdata/1 with the
// processed files and 2dseq, acqp and imnd two folders up, subject three up) read as the browser
// reads them, the line syntax's cases on the line parser, the key handlers' cases on lists of
// records, and the inputs that must leave the list sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Bruker.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_input.h"
#include "utility_message.h"

namespace {

// Plant puts this in front of each parameter file. It is 50 bytes long, so a file whose format is
// to be detected needs at least 30 bytes of its own to reach the 80 that detection looks through.
const std::string Title = "##TITLE=Parameter List, ParaVision\n##JCAMPDX=4.24\n";

// A series folder: whichever parameter files are given, and 2dseq.
struct Series {
  // An empty string means the file is not written at all, so a test leaves out a parameter file by
  // leaving its member alone.
  std::string reco, d3proc, procs, imnd, acqp, subject;
  std::string pixels;
  // Kept apart from pixels because an empty 2dseq and a missing one are different cases: the first
  // is written with no bytes, the second is not written.
  bool with_pixels = true;
};

// The scan folder 5 is spelled out again in the imnd and acqp paths in Plant; change them
// together, or those two files no longer lie two folders above 2dseq.
const char* const Processed = "study/5/pdata/1/";

// Writes the series below dir; the path of its first parameter file (reco, else d3proc, else
// procs).
std::string Plant(const Temp_Dir& dir, const Series& s)
{
  const std::string pdata = Processed;
  std::string first;
  // Writes one parameter file behind the title and remembers the first one that lies in the
  // processed folder. The order of the calls below therefore decides which path Plant returns.
  auto put = [&](const std::string& name, const std::string& text) {
    if (text.empty())
      return;
    // The title goes in after the test for empty text; otherwise every unset member would still
    // produce a file holding just the title.
    const std::string path = dir.write_file(name, Title + text);
    if (first.empty() && name.compare(0, pdata.size(), pdata) == 0)
      first = path;
  };
  // reco, d3proc and procs come first as candidates for the returned path. The scan and study
  // files fail the folder comparison, so a series without processed parameter files gives back an
  // empty path.
  put(pdata + "reco", s.reco);
  put(pdata + "d3proc", s.d3proc);
  put(pdata + "procs", s.procs);
  put("study/5/imnd", s.imnd);
  put("study/5/acqp", s.acqp);
  put("study/subject", s.subject);
  // The pixel file bypasses put, which would shift the samples by the length of the title and
  // would drop an empty file instead of writing it.
  if (s.with_pixels)
    dir.write_file(pdata + "2dseq", s.pixels);
  return first;
}

// n frames of x by y big-endian 16-bit samples, sample (k, r, c) = k * 1000 + r * x + c.
std::string Frames(int n, int x, int y)
{
  std::string bytes;
  for (int k = 0; k < n; ++k)
    for (int r = 0; r < y; ++r)
      for (int c = 0; c < x; ++c) {
        // The mask keeps each sample within 0 to 32767, so none turns negative when read as signed
        // 16-bit. Row 255 of frame 0 in a 256-wide image starts with 65280, stored as 65280 -
        // 32768 = 32512.
        const int v = (k * 1000 + r * x + c) & 0x7FFF;
        // High byte first, to agree with the bigEndian that Reco_16 states.
        bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 0xFF);
      }
  return bytes;
}

// A reco text for signed 16-bit big-endian samples, the layout Frames writes. The "( 2 )"
// announces two items, which stand on the line after it.
std::string Reco_16(int x, int y)
{
  return "##$RECO_wordtype=16BIT_SGN_INT\n##$RECO_size=( 2 )\n" + std::to_string(x) + " " +
         std::to_string(y) + "\n##$RECO_byte_order=bigEndian\n";
}

// The sample type stands after the slice count, so within this file the count is met before the
// size of a sample is known.
std::string D3proc(int x, int y, int z)
{
  return "##$IM_SIX=" + std::to_string(x) + "\n##$IM_SIY=" + std::to_string(y) +
         "\n##$IM_SIZ=" + std::to_string(z) + "\n##$IM_SIT=1\n##$DATTYPE=ip_short\n";
}

// A refused read gives a null list, counted here as 0 so that tests can compare counts without a
// check of their own.
int Records(Brin_Image** list)
{
  return list != nullptr ? Bruker_Count(list) : 0;
}

// One summary for each record in list order, up to the null pointer that ends the list. A null
// list gives an empty vector.
std::vector<std::string> Summaries(Brin_Image** list)
{
  std::vector<std::string> s;
  for (int i = 0; list != nullptr && list[i] != nullptr; ++i)
    s.push_back(reader_runner::Record_Summary(list[i]));
  return s;
}

// ---- whole series ----------------------------------------------------------------------------

// A series of 16-bit images of x by y whose processing states slices of them, with frames of them
// in its pixel file.
Series Plain_Series(int x, int y, int slices, int frames)
{
  // slices goes into the parameter text and frames into the pixel file. They are separate so that
  // a test can announce more slices than there are pixels for.
  Series s;
  s.reco = Reco_16(x, y);
  s.d3proc = D3proc(x, y, slices);
  s.pixels = Frames(frames, x, y);
  return s;
}

TEST(BrukerSeries, FramesLieBackToBackAndComeOutUpsideDown)
{
  Temp_Dir dir;
  const Series s = Plain_Series(256, 256, 4, 4);
  const std::string path = Plant(dir, s);
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, path.c_str()), FORMAT_BRUKER);
  Browser_Read read(path);
  ASSERT_EQ(Records(read.list), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Brin_Image* ima = read.list[i];
    // A frame takes 256 * 256 * 2 = 131072 bytes, so record i starts at i times that, and image
    // numbers count from 1.
    Expect_Fields(ima, {
        FIELD_IS(file_offset, static_cast<uint32_t>(i) * 131072u),
        FIELD_IS(g1.image_num, static_cast<uint32_t>(i + 1)), FIELD_IS(g2.pix_store, 16),
        FIELD_IS(g2.pix_sign, 1),
    });
    ASSERT_NE(ima->data, nullptr);
    ASSERT_EQ(ima->data_size, 256u * 256u * 2u);
    // The last row of the frame comes first.
    const int16_t* pixels = static_cast<const int16_t*>(ima->data);
    // Row 255 of the file is row 0 in memory. For frame 1 the sample is 1000 + 65280 = 66280,
    // which the mask leaves as 744.
    EXPECT_EQ(pixels[0], (i * 1000 + 255 * 256) & 0x7FFF);
    // The last row in memory is the first of the file, where r is 0, so column 7 holds just i *
    // 1000 + 7.
    EXPECT_EQ(pixels[255 * 256 + 7], (i * 1000 + 7) & 0x7FFF);
    // The series minimum has to be the same in every record, not the minimum of each single frame.
    EXPECT_EQ(ima->g2.pix_min_series, read.list[0]->g2.pix_min_series);
  }
  EXPECT_EQ(read.list[3]->file_offset, 393216u);
}

TEST(BrukerSeries, OnlyD3procAndTheDetectedFileGiveTheSameList)
{
  Temp_Dir dir;
  Series s;
  // There is no reco here, so size and sample type come from d3proc alone. A frame is 8 * 4 * 1 =
  // 32 bytes, the 96 bytes planted make 3 frames, and the third starts at 64.
  s.d3proc = "##$IM_SIX=8\n##$IM_SIY=4\n##$IM_SIZ=3\n##$DATTYPE=ip_byte\n";
  s.pixels = std::string(96, '\x10');
  const std::string d3proc = Plant(dir, s);
  Browser_Read alone(d3proc);
  ASSERT_EQ(Records(alone.list), 3);
  // No subject file was planted, so the patient name must stay unset.
  EXPECT_EQ(alone.list[0]->g3.patient_name.state, 0);
  EXPECT_EQ(alone.list[2]->file_offset, 64u);

  // Detection looks for the title in the first 80 bytes: a file holds at least as many.
  s.reco = "$$ reconstruction of the test series\n##$RECO_size=( 2 )\n8 4\n";
  Temp_Dir both;
  const std::string reco = Plant(both, s);
  // Plant returns the reco path when both files exist, so the d3proc path is built by hand.
  // Reading through either must give equal summaries.
  const std::string other = both.file(std::string(Processed) + "d3proc");
  Browser_Read via_reco(reco);
  Browser_Read via_d3proc(other);
  ASSERT_EQ(Records(via_reco.list), 3);
  std::vector<std::string> a = Summaries(via_reco.list), b = Summaries(via_d3proc.list);
  EXPECT_EQ(a, b);
}

TEST(BrukerSeries, MissingFilesGiveTheirLinesAndNoList)
{
  Temp_Dir dir;
  // A file named method has the right title but is not one of the parameter files the reader
  // needs, and the 2dseq beside it makes the parameter files the thing that is missing.
  const std::string method = dir.write_file(std::string(Processed) + "method", Title);
  dir.write_file(std::string(Processed) + "2dseq", std::string(64, '\0'));
  Capture_Start();
  EXPECT_EQ(Brin_Image_Header_Read(nullptr, 0, method.c_str(), FORMAT_BRUKER), nullptr);
  EXPECT_TRUE(Captured_Said(Msg_Level_Error,
                            MSG_ERROR_HEAD "missing files \"d3proc\", \"procs\", \"reco\" or \"acq\""));
  EXPECT_TRUE(Captured_Said(Msg_Level_Error,
                            "    " STYLE_EMPH_ON "\t\t All files must be in the same directory"));

  Temp_Dir no_pixels;
  Series s;
  s.d3proc = D3proc(8, 4, 2);
  s.with_pixels = false;
  const std::string path = Plant(no_pixels, s);
  // Drops the lines of the first read, so that the check below rests on the second read alone.
  Captured_Clear();
  EXPECT_EQ(Brin_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_BRUKER), nullptr);
  EXPECT_TRUE(Captured_Said(Msg_Level_Error, MSG_ERROR_HEAD "missing file \"2dseq\""));
}

TEST(BrukerSeries, AMemoryBlockIsRefused)
{
  // The same bytes make a valid d3proc on disk. The refusal therefore comes from reading a block
  // in memory, where no neighbouring files can be found, and not from the text.
  const std::string text = Title + D3proc(8, 4, 2);
  Reader_Outcome read = Read_As_Memory(std::vector<unsigned char>(text.begin(), text.end()),
                                       FORMAT_BRUKER);
  EXPECT_FALSE(read.accepted);
}

TEST(BrukerSeries, TheScanAndStudyFilesFillTheRecords)
{
  Temp_Dir dir;
  Series s;
  // The field of view is multiplied by ten on its way into the record: 2.5 here is the 25 expected
  // in g1.dim.x.
  s.reco = Reco_16(4, 4) + "##$RECO_fov=( 2 )\n2.5 2.5\n";
  s.d3proc = D3proc(4, 4, 3);
  // Both vectors carry nine numbers, three for each of the three slices. With the normal at (0, 0,
  // 1) and an angle of 0, the read direction (1, 0, 0) comes out negated in dir_h.
  s.imnd = "##$IMND_method_display_name=<Spin Echo>\n##$IMND_slice_angle_eq=0\n"
           "##$IMND_slicepack_vector=( 9 )\n0 0 1 0 0 1 0 0 1\n"
           "##$IMND_read_vector=( 9 )\n1 0 0 1 0 0 1 0 0\n"
           "##$IMND_total_time=1h2m3s\n##$IMND_slice_orient=Transverse_Left\n";
  // One value per slice: record i must get the i-th repetition time and offset, which shows that
  // arrays are dealt out and not copied whole.
  s.acqp = "##$ACQ_repetition_time=( 3 )\n100 200 300\n##$ACQ_institution=<Hospital>\n"
           "##$ACQ_slice_thick=( 3 )\n3 3 3\n##$ACQ_slice_offset=( 3 )\n-5 0 5\n";
  s.subject = "##$SUBJECT_id=<P 7>\n##$SUBJECT_name_string=( 64 )\n<Doe>\n##$SUBJECT_sex=<F>\n"
              "##$SUBJECT_study_name=<Brain>\n";
  s.pixels = Frames(3, 4, 4);
  Browser_Read read(Plant(dir, s));
  ASSERT_EQ(Records(read.list), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Brin_Image* ima = read.list[i];
    // The total time 1h2m3s is 3600 + 120 + 3 = 3723 seconds.
    Expect_Fields(ima, {
        FIELD_IS(g4.mr.TR, 100.0f * static_cast<float>(i + 1)),
        FIELD_IS(g3.hospital_name, "Hospital"), FIELD_IS(g3.patient_ID, "P 7"),
        FIELD_IS(g3.patient_name.family, "Doe"), FIELD_IS(g3.patient_sex, 'F'),
        // The method's name came first: the study name does not replace it.
        FIELD_IS(g1.study_comment, "Spin Echo"), FIELD_IS(g1.thick.z, 3.0f),
        FIELD_IS(g1.dim.x, 25.0f), FIELD_IS(g4.scan_time, 3723.0f), FIELD_IS(scan_type, SCAN_AXIAL),
        FIELD_IS(g1.orient_col, 1),
    });
    // The offset is laid along the slice normal, here the z axis, giving -5, 0 and 5.
    EXPECT_NEAR(ima->g1.org.z, -5.0f + 5.0f * static_cast<float>(i), 1e-5);
    EXPECT_NEAR(ima->g1.dir_h.x, -1.0f, 1e-5);
    EXPECT_NEAR(ima->g1.dir_v.y, -1.0f, 1e-5);
  }
}

TEST(BrukerSeries, ASliceCountBeyondThePixelFileIsCut)
{
  Temp_Dir dir;
  // A frame is 4 * 4 * 2 = 32 bytes and the pixel file holds 96, so 3 records remain of the 60000
  // announced.
  const Series s = Plain_Series(4, 4, 60000, 3);
  Browser_Read read(Plant(dir, s));
  ASSERT_EQ(Records(read.list), 3);
  // The cut shortens the list but not the stated count, which stays as the parameter file gave it.
  EXPECT_EQ(read.list[0]->g1.nb_images_acq, 60000);
}

// Found by tools/mutation_sweep.py: a missing or empty 2dseq, a frame of no bytes (IM_SIY 0) or
// a slice count read before the sample size (DATTYPE after IM_SIZ) made as many records as the
// count said, up to 65535 (over 512 MB), each read for its pixels while the header was read.
TEST(BrukerSeries, ASliceCountIsCutToThePixelFileWhateverTheFrameSize)
{
  // The 96 bytes of Frames(3, 4, 4) are three 16-bit frames of 4 by 4 and also three 8-bit frames
  // of 8 by 4, so the right answer is 3 once the late sample type is taken into account.
  const std::string late_type = "##$IM_SIX=8\n##$IM_SIY=4\n##$IM_SIZ=99999999\n##$DATTYPE=ip_byte\n";
  // A missing 2dseq and an empty one differ in outcome: the first gives no list, the second a
  // single record. with_pixels tells the two apart and stays true unless a case says otherwise.
  struct Case {
    const char* what;
    std::string d3proc, pixels;
    int records;
    bool with_pixels = true;
  } cases[] = {
      {"no 2dseq", D3proc(4, 4, 60000), "", 0, false},
      {"empty 2dseq", D3proc(4, 4, 60000), "", 1},
      {"frame of no bytes", D3proc(4, 0, 60000), Frames(3, 4, 4), 0},
      {"sample size after the count", late_type, Frames(3, 4, 4), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Series s;
    s.d3proc = c.d3proc;
    s.pixels = c.pixels;
    s.with_pixels = c.with_pixels;
    Browser_Read read(Plant(dir, s));
    EXPECT_EQ(Records(read.list), c.records);
  }
}

TEST(BrukerSeries, CutParameterFilesLeaveTheListSound)
{
  Series s;
  s.reco = Reco_16(4, 4) + "##$RECO_fov=( 2 )\n2.5 2.5\n##$RECO_abs_time=1299234030\n";
  s.d3proc = D3proc(4, 4, 3) + "##$PR_STA=( 16 )\n1 1 2 0 0 0 0 0 0 0 0 0 0 0 0 1\n";
  s.imnd = "##$IMND_slicepack_vector=( 9 )\n0 0 1 0 0 1 0 0 1\n##$IMND_read_vector=( 9 )\n"
           "1 0 0 1 0 0 1 0 0\n##$IMND_echo_time=( 3 )\n10 20 30\n";
  s.acqp = "##$ACQ_slice_offset=( 3 )\n-5 0 5\n##$ACQ_operator=<Smith>\n";
  s.subject = "##$SUBJECT_id=( 64 )\n<P 7>\n##$SUBJECT_abs_date=1299234030\n";
  s.pixels = Frames(3, 4, 4);
  // Each file cut after every fifth byte of its records (Plant puts the title in front).
  for (std::string Series::*file : {&Series::d3proc, &Series::imnd, &Series::acqp, &Series::subject}) {
    // Starts at 1 because Plant skips empty text, and a file left out is a different case from one
    // cut short.
    for (size_t n = 1; n < (s.*file).size(); n += 5) {
      SCOPED_TRACE(n);
      Temp_Dir dir;
      Series cut = s;
      // One file is cut at a time while the others, reco among them, stay whole, so the path
      // returned by Plant is the same for each cut.
      cut.*file = (s.*file).substr(0, n);
      Browser_Read read(Plant(dir, cut));
      // A cut may make the reader refuse the series, which is allowed. A list that does come back
      // must hold at least one record.
      if (read.list != nullptr) {
        EXPECT_GE(Records(read.list), 1);
      }
    }
  }
}

// ---- lines -----------------------------------------------------------------------------------

struct Parsed {
  int count = 0;
  std::string name, value;
  // Shows where the parser stopped: gathering an array consumes lines, and this is the first one
  // it left. Empty at the end of the text.
  std::string next;  // the line read after the parse
};

// Parses the first line of text, then reads one more line.
Parsed Parse_First(const std::string& text)
{
  Conv_Input in;
  Conv_Input_Open_Memory(&in, text.data(), static_cast<uint32_t>(text.size()), 0);
  Header_Text lines;
  Header_Text_Start(&lines, nullptr, &in, Header_Text_Bruker());
  Parsed p;
  Header_Text_Next_Line(&lines);
  // The parser takes a writable line and may fetch more lines through the same reader, whose line
  // member changes with each fetch, so it is given a copy.
  std::string line = lines.line;
  char* name = nullptr;
  char* value = nullptr;
  p.count = Bruker_Parse_Line(nullptr, &lines, &line[0], &name, &value);
  // Name and value are copied into strings here, before the next line is read; a null pointer
  // becomes an empty string.
  p.name = name != nullptr ? name : "";
  p.value = value != nullptr ? value : "";
  if (Header_Text_Next_Line(&lines))
    p.next = lines.line;
  return p;
}

struct Line_Case {
  const char* what;
  std::string text;
  int count;
  std::string value;
  std::string next;
};

// Gathering goes by whole lines and joins them without a separator, so "1 2" and "3" become "1
// 23". Items are counted line by line: with 4 announced, "1 2" gives 2, and "##$B=1" and "##$C=2"
// add one each, so both parameters are swallowed before the count is reached.
TEST(BrukerLines, ArraysGatherTheirLinesAsTheyCountItems)
{
  // Five characters of key and equals sign plus 250 make 255, the longest line that is still read;
  // the next test covers 256.
  const std::string long_255 = "##$A=" + std::string(250, 'x');
  const Line_Case cases[] = {
      {"a scalar", "##$A=12 \n##$B=1\n", 1, "12 ", "##$B=1"},
      {"two items announced", "##$A=( 2 )\n1.5 2.5\n##$B=1\n", 2, "1.5 2.5", "##$B=1"},
      {"three items over two lines run together", "##$A=( 3 )\n1 2\n3\n##$B=1\n", 3, "1 23",
       "##$B=1"},
      {"a string ends after its line", "##$A=( 64 )\n<some text>\n##$B=1\n", 64, "<some text>",
       "##$B=1"},
      {"too few items swallow the next parameters", "##$A=( 4 )\n1 2\n##$B=1\n##$C=2\n", 4,
       "1 2##$B=1##$C=2", ""},
      {"two sizes multiply", "##$A=( 2, 3 )\n1 2 3\n4 5 6\n##$B=1\n", 6, "1 2 34 5 6", "##$B=1"},
      {"a parenthesised pair is one item", "##$A=( 2 )\n(1 2) (3 4)\n##$B=1\n", 2, "(1 2) (3 4)",
       "##$B=1"},
      {"a label line also gathers", "##TITLE=( 1 )\nx\n##$B=1\n", 1, "x", "##$B=1"},
      {"a comment", "$$ written by hand\n##$B=1\n", 0, "", "##$B=1"},
      {"nothing after the equals sign", "##$A=\n##$B=1\n", 0, "", "##$B=1"},
      {"no equals sign", "##$A\n##$B=1\n", 0, "", "##$B=1"},
      {"a last line without line feed is not gathered", "##$A=( 2 )\n1 2", 2, "", ""},
      {"a product of 0 gathers nothing", "##$A=( 0 )\n##$B=1\n", 0, "", "##$B=1"},
      {"a negative product gathers nothing", "##$A=( -2, 3 )\n##$B=1\n", -6, "", "##$B=1"},
      {"a header without a size carries nothing", "##$A=( x )\n##$B=1\n", 0, "", "##$B=1"},
      {"sizes past an int are clamped", "##$A=( 99999999999, 9 )\nend\n", 2147483647, "end", ""},
      {"255 characters are a line", long_255 + "\n##$B=1\n", 1, std::string(250, 'x'), "##$B=1"},
  };
  for (const Line_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = Parse_First(c.text);
    EXPECT_EQ(p.count, c.count);
    // With a count of 0 the line carries no parameter, so its value is not compared.
    if (c.count != 0) {
      EXPECT_EQ(p.value, c.value);
    }
    EXPECT_EQ(p.next, c.next);
  }
}

TEST(BrukerLines, ALineOf256CharactersEndsTheFile)
{
  Temp_Dir dir;
  Series s;
  // The long line is 5 + 251 = 256 characters. Parameters ahead of it stay in force, which is why
  // the 8 by 4 size, the byte samples and the 2 slices still fit the 64 bytes of pixels.
  s.d3proc = "##$IM_SIX=8\n##$IM_SIY=4\n##$IM_SIZ=2\n##$DATTYPE=ip_byte\n##$A=" +
             std::string(251, 'y') + "\n##$IM_SIT=7\n";
  s.pixels = std::string(64, '\x01');
  Capture_Start();
  Browser_Read read(Plant(dir, s));
  ASSERT_EQ(Records(read.list), 2);
  EXPECT_EQ(read.list[0]->t, 1);  // the frame count after the long line is not read
  EXPECT_TRUE(Captured_Said(Msg_Level_Error, MSG_ERROR_HEAD "line too long (>256) in Bruker header"));
}

TEST(BrukerLines, ArraysAndNumberListsStayInsideTheirBuffers)
{
  // 5,000 characters of array lines, and 1,200 numbers.
  std::string lines;
  // The 50 lines hold 4950 characters once their line feeds are gone. They must fill the array
  // buffer to its last place before the terminator and be cut there.
  for (int i = 0; i < 50; ++i)
    lines += std::string(99, 'a') + "\n";
  Parsed p = Parse_First("##$A=( 5000 )\n" + lines + "##$B=1\n");
  EXPECT_EQ(p.value.size(), BRUKER_ARRAY_TEXT_SIZE - 1);
  std::string numbers;
  for (int i = 0; i < 1200; ++i)
    numbers += std::to_string(i) + " ";
  // The list keeps 1000 numbers, so index 999 is the last one checked directly.
  const float* list = Parse_Float_List(1200, &numbers[0]);
  EXPECT_FLOAT_EQ(list[999], 999.0f);
  // No list is passed: the call reads the numbers of the latest Parse_Float_List, so it must come
  // before the next parse. Index 1100 wraps round to 1100 - 1000 = 100.
  EXPECT_FLOAT_EQ(Bruker_Float_At(1100, 1200), 100.0f);
  // Each blank ends an item, so the second of two in a row leaves an empty item that reads as 0
  // and pushes the 3 to index 2.
  char two_blanks[] = "1  3";
  list = Parse_Float_List(3, two_blanks);
  EXPECT_FLOAT_EQ(list[0], 1.0f);
  EXPECT_FLOAT_EQ(list[1], 0.0f);
  EXPECT_FLOAT_EQ(list[2], 3.0f);
}

// ---- handlers --------------------------------------------------------------------------------

struct Step {
  // The key as handlers receive it, in lower case and without the leading "##$".
  const char* key;
  int count;
  std::string value;
};

// One run of the handlers: a list of records is made, before prepares it, the steps are offered in
// order, and check looks at what is left. check gets the list as it stands after the steps, which
// may be longer or shorter than records.
struct Handler_Case {
  const char* what;
  int records;
  std::function<void(Brin_Image**)> before;
  std::vector<Step> steps;
  std::function<void(Brin_Image**)> check;
};

Brin_Image** Make_List(int n)
{
  // Two pointers: one record and the null that ends the list.
  Brin_Image** list = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
  list[0] = Brin_Image_New(nullptr, "head_list[0]");
  // One slice and one frame are the starting point; cases on missing slice counts set z back to 0
  // themselves.
  list[0]->z = list[0]->t = 1;
  if (n > 1) {
    // The address of the list is passed because growing it may move it. EXPECT is used since
    // ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(Brin_Image_Header_Adjust_NbSlices(&list, n), n);
  }
  return list;
}

void No_Setup(Brin_Image**) {}

// Gives every record the normal (0, 0, 1), which the read vector cases need to derive the image
// directions.
void Set_Normal(Brin_Image** list)
{
  for (int i = 0; list[i] != nullptr; ++i)
    list[i]->g1.dir_d = Vect4{0.0f, 0.0f, 1.0f, 0.0f};
}

// Numbers(3, 100) gives "100 101 102", with no blank after the last, so that the text holds
// exactly n items.
std::string Numbers(int n, int first)
{
  std::string s;
  for (int i = 0; i < n; ++i)
    s += std::to_string(first + i) + (i + 1 < n ? " " : "");
  return s;
}

// Most cases follow one of three rules: a slice or array count resizes the list, a value goes into
// every record, or an array gives each record its own number. Checks often look at a later record,
// because a handler that filled just the first would otherwise pass.
const Handler_Case Handler_Cases[] = {
    {"im_siz 20 makes 20 copies", 1, No_Setup, {{"im_siz", 1, "20"}},
     [](Brin_Image** l) {
       EXPECT_EQ(Records(l), 20);
       EXPECT_EQ(l[0]->g1.nb_images_acq, 20);
     }},
    {"a later im_siz 1 leaves the first", 1, No_Setup, {{"im_siz", 1, "20"}, {"im_siz", 1, "1"}},
     [](Brin_Image** l) { EXPECT_EQ(Records(l), 1); }},
    {"im_siz 0 and -3 leave the list", 2, No_Setup, {{"im_siz", 1, "0"}, {"im_siz", 1, "-3"}},
     [](Brin_Image** l) { EXPECT_EQ(Records(l), 2); }},
    {"three reco sizes then im_siz of the slices: one record", 1, No_Setup,
     {{"reco_size", 3, "64 32 20"}, {"im_siz", 1, "20"}},
     [](Brin_Image** l) {
       // The third size already makes the record a volume of 20 slices, so the im_siz of 20 that
       // follows must not copy it 20 times.
       ASSERT_EQ(Records(l), 1);
       EXPECT_EQ(l[0]->x, 64);
       EXPECT_EQ(l[0]->y, 32);
       EXPECT_EQ(l[0]->z, 20);
     }},
    {"a reco size of 1e10 is clamped", 1, No_Setup, {{"reco_size", 2, "1e10 -5"}},
     [](Brin_Image** l) {
       // Sizes are held to the range 0 to 65535: 1e10 ends at the top and -5 at the bottom.
       EXPECT_EQ(l[0]->x, 65535);
       EXPECT_EQ(l[0]->y, 0);
     }},
    {"16-bit word type with an underscore changes nothing", 2, No_Setup,
     {{"reco_wordtype", 1, "_16BIT_SGN_INT"}},
     [](Brin_Image** l) { EXPECT_EQ(l[1]->g2.pix_store, 0); }},
    {"16-bit and 32-bit word types", 2, No_Setup, {{"reco_wordtype", 1, "16BIT_SGN_INT"}},
     [](Brin_Image** l) {
       EXPECT_EQ(l[1]->g2.pix_store, 16);
       EXPECT_EQ(l[1]->g2.pix_sign, 1);
     }},
    {"32-bit word type", 1, No_Setup, {{"reco_wordtype", 1, "_32BIT_SGN_INT"}},
     [](Brin_Image** l) { EXPECT_EQ(l[0]->g2.pix_size, 32); }},
    {"a byte order other than bigEndian is as stored", 2, No_Setup,
     {{"reco_byte_order", 1, "littleEndian"}},
     [](Brin_Image** l) { EXPECT_EQ(l[1]->g2.pix_swap, 0); }},
    {"ip_short after bigEndian keeps the swap", 1, No_Setup,
     {{"reco_byte_order", 1, "bigEndian"}, {"dattype", 1, "ip_short"}},
     [](Brin_Image** l) {
       EXPECT_EQ(l[0]->g2.pix_swap, 1);
       EXPECT_EQ(l[0]->g2.pix_store, 16);
     }},
    {"ip_byte turns it off", 1, No_Setup,
     {{"reco_byte_order", 1, "bigEndian"}, {"dattype", 1, "ip_byte"}},
     [](Brin_Image** l) {
       EXPECT_EQ(l[0]->g2.pix_swap, 0);
       EXPECT_EQ(l[0]->g2.pix_store, 8);
     }},
    {"dattype 4 changes nothing", 1, No_Setup, {{"dattype", 1, "4"}},
     [](Brin_Image** l) { EXPECT_EQ(l[0]->g2.pix_store, 0); }},
    {"pr_sta on 8-bit data is as stored", 1, [](Brin_Image** l) { l[0]->g2.pix_size = 8; },
     {{"pr_sta", 1, "1.5 2.5 0 0 1 1 1 1 1 1 1 1 1 1 1 1"}},
     [](Brin_Image** l) {
       EXPECT_EQ(l[0]->g2.pix_swap, 0);
       EXPECT_FLOAT_EQ(l[0]->g1.dim.x, 15.0f);
       EXPECT_FLOAT_EQ(l[0]->g1.inc.z, Not_Set_Value);  // a third number of 0
     }},
    {"pr_sta on 16-bit data swaps and spaces the slices", 1,
     [](Brin_Image** l) {
       // The spacing needs the number of acquired images as its divisor, so it has to be set
       // before pr_sta arrives.
       l[0]->g2.pix_size = 16;
       l[0]->g2.pix_swap = 0;
       l[0]->g1.nb_images_acq = 4;
     },
     {{"pr_sta", 1, "1 1 2 0 0 0 0 0 0 0 0 0 0 0 0 1"}},
     [](Brin_Image** l) {
       EXPECT_EQ(l[0]->g2.pix_swap, 1);
       // The third number times ten, spread over the acquired images: 2 * 10 / 4 = 5.
       EXPECT_FLOAT_EQ(l[0]->g1.inc.z, 5.0f);
     }},
    {"a short pr_sta sets only what it holds", 1,
     [](Brin_Image** l) { l[0]->g2.pix_swap = 1; }, {{"pr_sta", 1, "1 2"}},
     [](Brin_Image** l) {
       // Two numbers are enough for the two in-plane sizes, 2 * 10 = 20 in y, but the swap flag
       // set beforehand must survive.
       EXPECT_EQ(l[0]->g2.pix_swap, 1);
       EXPECT_FLOAT_EQ(l[0]->g1.dim.y, 20.0f);
     }},
    {"pr_sta spacing without acquired images is skipped", 1, No_Setup,
     {{"pr_sta", 1, "1 1 2 0 0 0 0 0 0 0 0 0 0 0 0 1"}},
     [](Brin_Image** l) { EXPECT_FLOAT_EQ(l[0]->g1.inc.z, Not_Set_Value); }},
    {"nc_proc 0 and 3", 1, No_Setup, {{"nc_proc", 1, "3"}},
     [](Brin_Image** l) { EXPECT_FLOAT_EQ(l[0]->g2.pix_scale, 8.0f); }},
    {"nc_proc 31", 1, No_Setup, {{"nc_proc", 1, "31"}},
     [](Brin_Image** l) { EXPECT_FLOAT_EQ(l[0]->g2.pix_scale, -2147483648.0f); }},
    {"nc_proc 0", 1, No_Setup, {{"nc_proc", 1, "0"}},
     [](Brin_Image** l) { EXPECT_FLOAT_EQ(l[0]->g2.pix_scale, 1.0f); }},
    {"a birth date of 9 characters changes nothing", 1, No_Setup,
     {{"subject_dbirth", 1, "<1/02/1970>"}},
     [](Brin_Image** l) { EXPECT_EQ(l[0]->g3.patient_birth_date.state, 0); }},
    {"a birth date of 10 characters", 2, No_Setup, {{"subject_dbirth", 1, "<15/02/1970>"}},
     [](Brin_Image** l) { EXPECT_NE(l[1]->g3.patient_birth_date.state, 0); }},
    {"the sex in brackets and empty", 2, No_Setup, {{"subject_sex", 1, "<F>"}},
     [](Brin_Image** l) { EXPECT_EQ(l[1]->g3.patient_sex, 'F'); }},
    {"an empty sex is the NUL character", 1, No_Setup, {{"subject_sex", 1, "<>"}},
     [](Brin_Image** l) { EXPECT_EQ(l[0]->g3.patient_sex, 0); }},
    {"subject_id twice keeps the first in every record", 3, No_Setup,
     {{"subject_id", 1, "<P1>"}, {"subject_id", 1, "<P2>"}},
     [](Brin_Image** l) {
       // Checks all three records: the first id must have reached each of them, and the second
       // must have replaced none.
       for (int i = 0; i < 3; ++i)
         EXPECT_STREQ(l[i]->g3.patient_ID, "P1");
     }},
    {"a name in angle brackets is the family name", 2, No_Setup,
     {{"subject_name_string", 64, "<Doe Jane>"}},
     [](Brin_Image** l) { EXPECT_STREQ(l[1]->g3.patient_name.family, "Doe Jane"); }},
    {"the shared text loses a closing bracket for each later record", 3, No_Setup,
     {{"subject_study_name", 1, "<<<a>>>>>"}},
     [](Brin_Image** l) {
       EXPECT_STREQ(l[0]->g1.study_comment, "a>>");
       EXPECT_STREQ(l[1]->g1.study_comment, "a");
     }},
    {"one repetition time on 20 slices changes nothing", 20, No_Setup,
     {{"acq_repetition_time", 1, "500"}},
     [](Brin_Image** l) { EXPECT_FLOAT_EQ(l[0]->g4.mr.TR, 0.0f); }},
    {"20 repetition times give each slice its own", 20, No_Setup,
     {{"acq_repetition_time", 20, Numbers(20, 100)}},
     [](Brin_Image** l) {
       EXPECT_FLOAT_EQ(l[0]->g4.mr.TR, 100.0f);
       EXPECT_FLOAT_EQ(l[19]->g4.mr.TR, 119.0f);
     }},
    {"one inversion time shrinks the series to one record", 20, No_Setup,
     {{"acq_inversion_time", 1, "900"}},
     [](Brin_Image** l) {
       // The number of times sets the number of records, so a single value cuts 20 records to 1,
       // unlike a single repetition time, which leaves them alone.
       ASSERT_EQ(Records(l), 1);
       EXPECT_FLOAT_EQ(l[0]->g4.mr.TI, 900.0f);
     }},
    {"three inversion times reach both handlers whole", 1, No_Setup,
     {{"acq_inversion_time", 3, "10 20 30"}},
     [](Brin_Image** l) {
       ASSERT_EQ(Records(l), 3);
       EXPECT_FLOAT_EQ(l[2]->g4.mr.TI, 30.0f);
     }},
    {"one echo time shrinks the series, 20 keep it", 20, No_Setup,
     {{"imnd_echo_time", 20, Numbers(20, 1)}},
     [](Brin_Image** l) {
       // As many echo times as records keeps the list at 20. The values start at 1, so record 5
       // holds 6.
       ASSERT_EQ(Records(l), 20);
       EXPECT_FLOAT_EQ(l[5]->g4.mr.TE, 6.0f);
     }},
    {"an empty contrast agent in brackets is contrast", 2, No_Setup,
     {{"acq_contrast_agent", 1, "<>"}},
     [](Brin_Image** l) {
       // Anything but a plain "no" counts as contrast, even empty brackets, though no agent name
       // is stored then.
       EXPECT_EQ(l[1]->g4.contrast_route, 1);
       EXPECT_EQ(l[1]->g4.contrast_str, nullptr);
     }},
    {"no contrast", 1, No_Setup, {{"acq_contrast_agent", 1, "no"}},
     [](Brin_Image** l) { EXPECT_EQ(l[0]->g4.contrast_route, 0); }},
    {"total time 1h2m3s", 2, No_Setup, {{"imnd_total_time", 1, "1h2m3s"}},
     [](Brin_Image** l) { EXPECT_FLOAT_EQ(l[1]->g4.scan_time, 3723.0f); }},
    {"minutes alone count as hours", 1, No_Setup, {{"imnd_total_time", 1, "5m"}},
     [](Brin_Image** l) { EXPECT_FLOAT_EQ(l[0]->g4.scan_time, 18000.0f); }},
    {"Transverse_Left", 1, No_Setup, {{"imnd_slice_orient", 1, "Transverse_Left_x"}},
     [](Brin_Image** l) {
       // The trailing "_x" in the value does not prevent the match. Left gives column code 1, and
       // Head gives 5 in the next case.
       EXPECT_EQ(l[0]->scan_type, SCAN_AXIAL);
       EXPECT_EQ(l[0]->g1.orient_col, 1);
     }},
    {"Sagital_Head", 1, No_Setup, {{"imnd_slice_orient", 1, "Sagital_Head"}},
     [](Brin_Image** l) {
       EXPECT_EQ(l[0]->scan_type, SCAN_SAGITTAL);
       EXPECT_EQ(l[0]->g1.orient_col, 5);
     }},
    {"Arbitrary_Left leaves the read direction", 1, No_Setup,
     {{"imnd_slice_orient", 1, "Arbitrary_Left"}},
     [](Brin_Image** l) {
       EXPECT_EQ(l[0]->scan_type, SCAN_OBLIQUE);
       EXPECT_EQ(l[0]->g1.orient_col, 0);
     }},
    {"Sagittal with two t changes nothing", 1, No_Setup, {{"imnd_slice_orient", 1, "Sagittal_Head"}},
     [](Brin_Image** l) { EXPECT_EQ(l[0]->scan_type, 0); }},
    {"a slice-pack vector of 6 numbers makes two normals", 1, No_Setup,
     {{"imnd_slicepack_vector", 6, "0 0 1 1 0 0"}},
     [](Brin_Image** l) {
       // Three numbers make one normal, so six make two records, and the second takes (1, 0, 0). A
       // seventh number left over adds no record.
       ASSERT_EQ(Records(l), 2);
       Expect_Vect(l[1]->g1.dir_d, 1, 0, 0, 1e-5);
     }},
    {"7 numbers also make two", 1, No_Setup, {{"imnd_slicepack_vector", 7, "0 0 1 1 0 0 9"}},
     [](Brin_Image** l) { EXPECT_EQ(Records(l), 2); }},
    {"a vector of 2 numbers is ignored", 3, No_Setup, {{"imnd_slicepack_vector", 2, "0 1"}},
     [](Brin_Image** l) { EXPECT_EQ(Records(l), 3); }},
    {"a negative slice count in the matrix is ignored", 2,
     [](Brin_Image** l) { l[0]->z = l[1]->z = 0; }, {{"imnd_matrix", 3, "8 8 -4"}},
     [](Brin_Image** l) {
       // The -4 leaves the list length alone, while the two in-plane sizes before it are still
       // stored in every record.
       EXPECT_EQ(Records(l), 2);
       EXPECT_EQ(l[1]->x, 8);
     }},
    {"read vector at angle 0", 1, Set_Normal,
     {{"imnd_slice_angle_eq", 1, "0"}, {"imnd_read_vector", 3, "1 0 0"}},
     [](Brin_Image** l) {
       // At angle 0 the read vector is negated, and dir_v is the normal crossed with dir_h: (0, 0,
       // 1) x (-1, 0, 0) = (0, -1, 0). At 90 degrees dir_h turns within the slice plane to (0, 1,
       // 0).
       Expect_Vect(l[0]->g1.dir_h, -1, 0, 0, 1e-5);
       Expect_Vect(l[0]->g1.dir_v, 0, -1, 0, 1e-5);
     }},
    {"read vector at angle 90", 1, Set_Normal,
     {{"imnd_slice_angle_eq", 1, "90"}, {"imnd_read_vector", 3, "1 0 0"}},
     [](Brin_Image** l) { Expect_Vect(l[0]->g1.dir_h, 0, 1, 0, 1e-5); }},
    {"a slice offset on a zero normal", 1, No_Setup, {{"acq_slice_offset", 1, "7.5"}},
     [](Brin_Image** l) { Expect_Vect(l[0]->g1.org, 0, 0, 7.5f, 1e-5); }},
    {"a thickness over no slices is skipped", 1, [](Brin_Image** l) { l[0]->z = 0; },
     {{"acq_slice_thick", 1, "3"}, {"imnd_slice_gap", 1, "2"}},
     [](Brin_Image** l) { EXPECT_FLOAT_EQ(l[0]->g1.thick.z, Not_Set_Value); }},
    {"the fov keys do not change a set field of view", 1, No_Setup,
     {{"reco_fov", 2, "2 3"}, {"imnd_fov", 2, "9 9"}},
     [](Brin_Image** l) { EXPECT_FLOAT_EQ(l[0]->g1.dim.x, 20.0f); }},
    {"1,200 reco sizes read the first", 1, No_Setup, {{"reco_size", 1200, Numbers(1200, 7)}},
     [](Brin_Image** l) { EXPECT_EQ(l[0]->x, 7); }},
};

class BrukerHandler : public ::testing::TestWithParam<Handler_Case> {};

TEST_P(BrukerHandler, SetsTheRecordsAsTheKeySays)
{
  const Handler_Case& c = GetParam();
  Brin_Image** list = Make_List(c.records);
  c.before(list);
  // Handlers may resize the list, so they get its address and later steps work on the updated
  // pointer. The count travels beside the text, as the line parser would report it.
  for (const Step& step : c.steps)
    Bruker_Offer_Parameter(&list, step.count, step.key, step.value.c_str());
  // An ASSERT that fails inside check leaves just that lambda, so the list is still freed below.
  c.check(list);
  Brin_Image_Header_Free_List(nullptr, list);
}

// Test names may hold letters, digits and underscores, so other characters become underscores. Two
// descriptions that differ in punctuation alone would collide, and the names must be unique.
std::string Case_Name(const char* what)
{
  std::string name;
  // The cast matters: isalnum is undefined for negative values, which a plain char can have.
  for (const char* p = what; *p != '\0'; ++p)
    name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BrukerHandler, ::testing::ValuesIn(Handler_Cases),
                         [](const auto& info) { return Case_Name(info.param.what); });

}  // namespace
