// Interfile 3.3: headers that medcon wrote (tools/make_interfile_fixtures.py) read through the
// dispatcher and their pixels compared with what medcon reads from them, the line syntax and
// the keys' edge cases as one table, and the lines that refuse a header or are ignored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "local_Interfile.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using InterfileTest = ::testing::Test;

const std::string Fixtures = std::string(BRIN_TEST_DIR) + "/brin_convert/interfile_fixtures/";

// A static image of 4 x 3 one-byte pixels; the cases add their lines after it.
const std::string Base =
    "!INTERFILE :=\n"
    "!matrix size [1] := 4\n"
    "!matrix size [2] := 3\n"
    "!number format := unsigned integer\n"
    "!number of bytes per pixel := 1\n";

// Two frame groups of 10 and 5 images of 64 x 64 two-byte pixels, 512 bytes into the data.
const std::string Dynamic =
    "!INTERFILE :=\n"
    "!data offset in bytes := 512\n"
    "!total number of images := 15\n"
    "!number of frame groups := 2\n"
    "!frame group number := 1\n"
    "!matrix size [1] := 64\n!matrix size [2] := 64\n"
    "!number format := unsigned integer\n!number of bytes per pixel := 2\n"
    "!number of images this frame group := 10\n"
    "!frame group number := 2\n"
    "!matrix size [1] := 64\n!matrix size [2] := 64\n"
    "!number format := signed integer\n!number of bytes per pixel := 2\n"
    "!number of images this frame group := 5\n"
    "!END OF INTERFILE :=\n";

struct Interfile_Case {
  const char* what;
  std::string header;
  std::function<void(const Reader_Outcome&)> check;
};

const Brin_Image& Record(const Reader_Outcome& read, size_t i)
{
  return *read.list.get()[i];
}

size_t Records(const Reader_Outcome& read) { return read.records.size(); }

void Expect_Study_Time(const Reader_Outcome& read, int hour, int minute, float seconds)
{
  const Brin_Time& t = read.first->g1.study_time;
  EXPECT_EQ(t.state, 1);
  EXPECT_EQ(t.hour, hour);
  EXPECT_EQ(t.minute, minute);
  EXPECT_FLOAT_EQ(t.seconds, seconds);
}

TEST_F(InterfileTest, TheLinesSetTheRecordsAsTheirKeysSay)
{
  const Interfile_Case cases[] = {
      {"the smallest header", Base,
       [](const Reader_Outcome& read) {
         const Brin_Image& r = *read.first;
         EXPECT_EQ(Records(read), 1u);
         Expect_Fields(&r, {
             FIELD_IS(format, FORMAT_INTERFILE_3_3), FIELD_IS(x, 4), FIELD_IS(y, 3), FIELD_IS(z, 1),
             FIELD_IS(t, 1), FIELD_IS(g2.pix_store, 8), FIELD_IS(g2.pix_size, 8),
             FIELD_IS(g2.pix_high_bit, 7),
             // no byte order given: no swap
             FIELD_IS(g2.pix_swap, 0),
             FIELD_IS(g2.compression, 0), FIELD_IS(file_offset, 0u),
         });
       }},
      {"'!', blanks and capitals", Base + "matrix size [1]:=128\nMATRIX SIZE [2] := 64\n",
       [](const Reader_Outcome& read) {
         EXPECT_EQ(read.first->x, 128);
         EXPECT_EQ(read.first->y, 64);
       }},
      {"a blank before the '!' matches no key", Base + " !matrix size [1] := 128\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->x, 4); }},
      {"key:value loses the value's first character", Base + "patient ID:P57\n",
       [](const Reader_Outcome& read) { EXPECT_STREQ(read.first->g3.patient_ID, "57"); }},
      {"key: value reads it whole", Base + "patient ID: P57\n",
       [](const Reader_Outcome& read) { EXPECT_STREQ(read.first->g3.patient_ID, "P57"); }},
      {"a comment, a tab and a NUL", Base + "exam type :=\tP;57\nstudy ID := A" + '\0' + "B\n",
       [](const Reader_Outcome& read) {
         EXPECT_STREQ(read.first->g1.study_comment, "\tP");  // only blanks are trimmed
         EXPECT_STREQ(read.first->g1.study_ID, "A");
       }},
      {"texts kept once", Base + "patient ID :=\npatient ID := A1\npatient ID := B2\n",
       [](const Reader_Outcome& read) { EXPECT_STREQ(read.first->g3.patient_ID, "A1"); }},
      {"a study time of 09:05:30", Base + "study time := 09:05:30\n",
       [](const Reader_Outcome& read) { Expect_Study_Time(read, 9, 5, 30); }},
      {"a study time of 9:05:30", Base + "study time := 9:05:30\n",
       [](const Reader_Outcome& read) { Expect_Study_Time(read, 9, 5, 30); }},
      // The parts a short value lacks count as 0, not as bytes of an earlier line.
      {"a study time of four characters",
       Base + "patient name := 12:34:56:78\nstudy time := 9:05\n",
       [](const Reader_Outcome& read) { Expect_Study_Time(read, 9, 5, 0); }},
      {"BIGENDIAN", Base + "imagedata byte order := BIGENDIAN\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->g2.pix_swap, 1); }},
      {"littleendian", Base + "imagedata byte order := littleendian\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->g2.pix_swap, 1); }},
      {"LITTLEENDIAN", Base + "imagedata byte order := BIGENDIAN\nimagedata byte order := LITTLEENDIAN\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->g2.pix_swap, 0); }},
      {"an empty byte order", Base + "imagedata byte order :=\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->g2.pix_swap, 1); }},
      {"no coding", Base + "data compression := none\ndata encode := none\n",
       [](const Reader_Outcome& read) { EXPECT_TRUE(read.accepted); }},
      {"patient sex Unknown", Base + "patient sex := Unknown\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->g3.patient_sex, 'O'); }},
      {"patient sex M", Base + "patient sex := M\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->g3.patient_sex, 'M'); }},
      {"UNIF and DECY", Base + "flood corrected := Y\ndecay corrected := Y\nflood corrected := yes\n",
       [](const Reader_Outcome& read) {
         const Brin_Image_NM& nm = read.first->g4.nm;
         ASSERT_EQ(nm.nb_image_corrections, 2u);
         EXPECT_STREQ(nm.image_correction[0], "UNIF");
         EXPECT_STREQ(nm.image_correction[1], "DECY");
       }},
      {"two frame groups of 10 and 5 images", Dynamic,
       [](const Reader_Outcome& read) {
         ASSERT_EQ(Records(read), 2u);
         const Brin_Image& a = Record(read, 0);
         const Brin_Image& b = Record(read, 1);
         EXPECT_EQ(a.t, 10);
         EXPECT_EQ(b.t, 5);
         EXPECT_EQ(a.z, 1);
         EXPECT_EQ(b.z, 1);
         EXPECT_EQ(a.g1.series_num, 1u);
         EXPECT_EQ(b.g1.series_num, 2u);
         EXPECT_EQ(a.g2.pix_sign, 0);
         EXPECT_EQ(b.g2.pix_sign, 1);
         EXPECT_EQ(a.file_offset, 512u);
         EXPECT_EQ(b.file_offset, 512u + 64 * 64 * 2 * 10);
         EXPECT_STREQ(b.g4.nm.image_type_3, "DYNAMIC");
         EXPECT_EQ(b.g1.nb_temporal_pos, 5);
         ASSERT_EQ(b.g4.nm.time_slice_vector_len, 5u);
         EXPECT_EQ(b.g4.nm.time_slice_vector[4], 5);
         ASSERT_EQ(b.g4.nm.phase_vector_len, 5u);
         Expect_Fields(&b, {
             FIELD_IS(g4.nm.phase_vector[4], 1), FIELD_IS(g4.nm.nb_phases, 1),
             FIELD_IS(g4.nm.nb_detectors, 1), FIELD_IS(g4.nm.energy_window_vector_len, 5u),
         });
       }},
      // The slice total of the first record already equals the count: every group still gets
      // its record.
      {"two groups of one image and a total of 2",
       Base + "total number of images := 2\nnumber of frame groups := 2\n"
              "frame group number := 1\nnumber of images this frame group := 1\n"
              "frame group number := 2\nnumber of images this frame group := 1\n"
              "matrix size [1] := 8\n",
       [](const Reader_Outcome& read) {
         ASSERT_EQ(Records(read), 2u);
         EXPECT_EQ(Record(read, 0).x, 4);
         EXPECT_EQ(Record(read, 1).x, 8);
         EXPECT_EQ(Record(read, 1).g1.series_num, 2u);
         EXPECT_EQ(Record(read, 1).file_offset, 12u);
       }},
      {"a static header of 30 images",
       "!INTERFILE :=\n!total number of images := 30\n!matrix size [1] := 128\n"
       "!matrix size [2] := 128\n!number format := signed integer\n"
       "!number of bytes per pixel := 2\n",
       [](const Reader_Outcome& read) {
         ASSERT_EQ(Records(read), 1u);
         EXPECT_EQ(read.first->z, 30);
         EXPECT_EQ(read.first->t, 1);
         EXPECT_EQ(read.first->g2.pix_sign, 1);
         EXPECT_EQ(read.first->file_offset, 0u);
       }},
      {"an image duration of 2.5 s", Base + "image duration (sec) := 2.5\n",
       [](const Reader_Outcome& read) {
         const Brin_Image& r = *read.first;
         EXPECT_FLOAT_EQ(r.g1.frame_time, 2500.0f);
         ASSERT_EQ(r.g4.nm.frame_duration_len, 1u);
         EXPECT_EQ(r.g4.nm.frame_duration[0], 2000);
       }},
      // Frames start a period of duration and pause apart (ms); the group lasts t periods (s),
      // and the pause after the group is added.
      {"pauses",
       Base + "number of images this frame group := 3\nimage duration (sec) := 2\n"
              "pause between images (sec) := 0.5\npause between frame groups (sec) := 1\n",
       [](const Reader_Outcome& read) {
         const Brin_Image& r = *read.first;
         ASSERT_EQ(r.g1.frame_time_vector_len, 3u);
         EXPECT_FLOAT_EQ(r.g1.frame_time_vector[0], 0.0f);
         EXPECT_FLOAT_EQ(r.g1.frame_time_vector[2], 5000.0f);
         EXPECT_FLOAT_EQ(r.g4.scan_time, 8.5f);
       }},
      {"no pause", Base + "number of images this frame group := 4\nimage duration (sec) := 2\n"
                          "pause between images (sec) := 0\n",
       [](const Reader_Outcome& read) {
         EXPECT_EQ(read.first->g1.frame_time_vector, nullptr);
         EXPECT_FLOAT_EQ(read.first->g4.scan_time, 8.0f);
       }},
      {"energy windows, the second count freeing the first arrays",
       Base + "number of energy windows := 3\nenergy window [1] := lost\n"
              "number of energy windows := 2\nenergy window [1] := Tc99m\n"
              "energy window lower level [2] := 126\nenergy window upper level [2] := 154\n"
              "energy window upper level [1] :=\n",
       [](const Reader_Outcome& read) {
         const Brin_Image_NM& nm = read.first->g4.nm;
         ASSERT_EQ(nm.nb_energy_windows, 2);
         ASSERT_EQ(nm.energy_window_name_len, 2u);
         EXPECT_STREQ(nm.energy_window_name[0], "Tc99m");
         EXPECT_EQ(nm.energy_window_name[1], nullptr);
         EXPECT_FLOAT_EQ(nm.energy_window_lower_limit[1], 126.0f);
         EXPECT_FLOAT_EQ(nm.energy_window_upper_limit[1], 154.0f);
         EXPECT_FLOAT_EQ(nm.energy_window_upper_limit[0], 0.0f);
       }},
      {"geometry and position",
       Base + "scaling factor (mm/pixel) [1] := 1.5\nscaling factor (mm/pixel) [2] := 2.5\n"
              "slice thickness (pixels) := 3\ncenter-center slice separation (pixels) := 2\n"
              "slice orientation := Coronal\npatient orientation := feet_in\n"
              "patient rotation := prone\n",
       [](const Reader_Outcome& read) {
         Expect_Fields(read.first, {
             FIELD_IS(g1.inc.x, 1.5f), FIELD_IS(g1.inc.y, 2.5f), FIELD_IS(g1.inc.z, 2.0f),
             FIELD_IS(g1.thick.z, 3.0f), FIELD_IS(scan_type, SCAN_CORONAL),
             FIELD_IS(g3.patient_orientation, 0x20), FIELD_IS(g3.patient_rotation, 2),
         });
       }},
      {"the patient and the study",
       Base + "!imaging modality := nucmed\n!originating system := (X)MedCon\n"
              "original institution := NucMed\npatient name := Doe^John\n"
              "patient dob := 1950:03:04\nstudy date := 2024:01:02\nexam type := Bone\n"
              "data description := Whole body\nfilter name := Butterworth\n"
              "study duration (sec) := 12.5\n",
       [](const Reader_Outcome& read) {
         Expect_Fields(read.first, {
             FIELD_IS(modality, BRIN_MODALITY('N', 'M')), FIELD_IS(g4.model, "(X)MedCon"),
             FIELD_IS(g3.hospital_name, "NucMed"), FIELD_IS(g3.patient_name.family, "Doe"),
             FIELD_IS(g3.patient_name.given, "John"), FIELD_IS(g3.patient_birth_date.year, 1950),
             FIELD_IS(g3.patient_birth_date.month, 3), FIELD_IS(g3.patient_birth_date.day, 4),
             FIELD_IS(g1.study_date.year, 2024), FIELD_IS(g1.study_date.day, 2),
             FIELD_IS(g1.study_comment, "Bone"), FIELD_IS(g3.comments[0], "Whole body"),
             FIELD_IS(g4.filter, "Butterworth"), FIELD_IS(g4.scan_time, 12.5f),
         });
       }},
      {"the data starting block", Base + "data starting block := 2\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->file_offset, 4096u); }},
      {"the largest data offset", Base + "data offset in bytes := 4294967295\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->file_offset, 4294967295u); }},
      {"a form feed ends the header", Base + "patient ID := A\f\npatient ID := B\nmatrix size [1] := 9\n",
       [](const Reader_Outcome& read) {
         EXPECT_STREQ(read.first->g3.patient_ID, "A");
         EXPECT_EQ(read.first->x, 4);
       }},
      {"end of interfile ends it", Base + "!END OF INTERFILE :=\nmatrix size [1] := 9\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->x, 4); }},
      {"a last line without a line feed", Base + "matrix size [1] := 9",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->x, 9); }},
      {"carriage returns", "!INTERFILE :=\r\nmatrix size [1] := 2\r\nmatrix size [2] := 2\r\n"
                           "number of bytes per pixel := 1\r\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(read.first->y, 2); }},
      {"a line of 255 characters", Base + "study ID := " + std::string(243, 's') + "\n",
       [](const Reader_Outcome& read) { EXPECT_EQ(strlen(read.first->g1.study_ID), 243u); }},
  };
  for (const Interfile_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(c.header, FORMAT_INTERFILE_3_3);
    ASSERT_TRUE(read.accepted) << ::testing::PrintToString(read.messages);
    c.check(read);
  }
}

// ---- refusals and ignored lines ----------------------------------------------------------------

#define WARNING_OF(text) "2:\xF1\x05WARNING:\x02 " text

TEST_F(InterfileTest, LinesThatNameNothingAreIgnoredWithAWarning)
{
  Msg_Level_Warning = MSG_WARNING;
  struct Case {
    const char* what;
    std::string lines;
    std::string message;
    size_t records;
  };
  const Case cases[] = {
      {"no frame groups", "number of frame groups := 0\n",
       WARNING_OF("number of frame groups (\x01" "0\x02) ignored in Interfile header"), 1},
      {"minus one frame group", "number of frame groups := -1\n",
       WARNING_OF("number of frame groups (\x01-1\x02) ignored in Interfile header"), 1},
      {"more frame groups than the header has lines for", "number of frame groups := 1000000000\n",
       WARNING_OF("number of frame groups (\x01" "1000000000\x02) ignored in Interfile header"), 1},
      {"group 3 of 2", "number of frame groups := 2\nframe group number := 3\n"
                       "frame group number := 2\n",
       WARNING_OF("frame group number (\x01" "3\x02) ignored in Interfile header"), 2},
      {"group 0", "frame group number := 0\n",
       WARNING_OF("frame group number (\x01" "0\x02) ignored in Interfile header"), 1},
      {"minus one energy window", "number of energy windows := -1\n",
       WARNING_OF("number of energy windows (\x01-1\x02) ignored in Interfile header"), 1},
      {"70000 energy windows", "number of energy windows := 70000\n",
       WARNING_OF("number of energy windows (\x01" "70000\x02) ignored in Interfile header"), 1},
      {"an index of eleven digits",
       "number of energy windows := 2\nenergy window [99999999999] := Tc\n",
       WARNING_OF("energy window [2147483647] (\x01Tc\x02) ignored in Interfile header"), 1},
      {"an energy window before their count", "energy window lower level [1] := 20\n",
       WARNING_OF("energy window [1] (\x01" "20\x02) ignored in Interfile header"), 1},
      {"images this frame group past 16 bits", "number of images this frame group := 65536\n",
       WARNING_OF("number of images this frame group (\x01" "65536\x02) ignored in Interfile header"),
       1},
      {"a bad byte is reported and kept", "patient ID := Caf\xE9\n",
       "2:\xF1\x04" "ERROR:\x02 bad. charact. 0xffffffe9 in header", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(Base + c.lines, FORMAT_INTERFILE_3_3);
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(Records(read), c.records);
    EXPECT_EQ(read.first->t, 1);
    EXPECT_NE(std::find(read.messages.begin(), read.messages.end(), c.message),
              read.messages.end())
        << ::testing::PrintToString(read.messages);
  }
}

TEST_F(InterfileTest, AGroupCountBelowTheCurrentGroupFallsBackToTheFirst)
{
  Reader_Outcome read = Read_Both_Ways(
      Base + "number of frame groups := 3\nframe group number := 3\nnumber of frame groups := 2\n"
             "matrix size [1] := 7\nframe group number := 2\nframe group number := 1\n",
      FORMAT_INTERFILE_3_3);
  ASSERT_TRUE(read.accepted);
  ASSERT_EQ(Records(read), 2u);
  EXPECT_EQ(Record(read, 0).x, 7);
  EXPECT_EQ(Record(read, 1).x, 4);
}

TEST_F(InterfileTest, HeadersThatTheReaderRefusesSayWhy)
{
  struct Case {
    const char* what;
    std::string lines;
    std::string message;
  };
  const Case cases[] = {
      {"a negative offset", "data offset in bytes := -1\n",
       "2:\xF1\x04" "ERROR:\x02 data offset (\x01-1\x02) out of range in Interfile header"},
      {"an offset of 4 GiB", "data offset in bytes := 4294967296\n",
       "2:\xF1\x04" "ERROR:\x02 data offset (\x01" "4294967296\x02) out of range in Interfile header"},
      {"a starting block of 4 GiB", "data starting block := 2097152\n",
       "2:\xF1\x04" "ERROR:\x02 data offset (\x01" "2097152\x02) out of range in Interfile header"},
      {"a starting block that overflows", "data starting block := 9223372036854775807\n",
       "2:\xF1\x04" "ERROR:\x02 data offset (\x01" "9223372036854775807\x02) out of range in "
       "Interfile header"},
      {"a second group past 4 GiB",
       "data offset in bytes := 4294967290\nnumber of frame groups := 2\n"
       "frame group number := 2\nmatrix size [1] := 5\n",
       "2:\xF1\x04" "ERROR:\x02 frame group \x01" "2\x02 starts past 4 GiB in its data file (<input>)"},
      {"a line of 256 characters", "study ID := " + std::string(244, 's') + "\n",
       "2:[max= 256 char] -> \"study ID := " + std::string(244, 's') + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    const std::string header = Base + c.lines;
    Reader_Outcome read =
        Read_As_File(dir, std::vector<unsigned char>(header.begin(), header.end()),
                     FORMAT_INTERFILE_3_3);
    EXPECT_FALSE(read.accepted);
    EXPECT_NE(std::find(read.messages.begin(), read.messages.end(), c.message),
              read.messages.end())
        << ::testing::PrintToString(read.messages);
    EXPECT_FALSE(Read_As_Memory(std::vector<unsigned char>(header.begin(), header.end()),
                                FORMAT_INTERFILE_3_3)
                     .accepted);
  }
}

// A coding or number format other than the generic read's refuses the header with three trace
// texts: the source line, the reason and the file.
TEST_F(InterfileTest, CodingsAndNumberFormatsOtherThanPlainIntegersAreRefused)
{
  TRACE_MODE = 4;
  struct Case {
    std::string line;
    std::string reason;
  };
  const Case cases[] = {
      {"data compression := NONE", "Error: unsupported compression (NONE) in Interfile header"},
      {"data encode := uuencode", "Error: unsupported encoding (uuencode) in Interfile header"},
      {"!number format := short float", "Error: unsupported pixel size (short float) in Interfile header"},
      {"!number format := bit", "Error: unsupported pixel size (bit) in Interfile header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Temp_Dir dir;
    const std::string header = Base + c.line + "\n";
    Reader_Outcome read = Read_As_File(
        dir, std::vector<unsigned char>(header.begin(), header.end()), FORMAT_INTERFILE_3_3,
        "study.h33");
    EXPECT_FALSE(read.accepted);
    const std::vector<std::string> traces = Captured_Texts(MSG_TRACE_3);
    auto reason = std::find(traces.begin(), traces.end(), c.reason);
    ASSERT_NE(reason, traces.end()) << ::testing::PrintToString(traces);
    ASSERT_NE(reason, traces.begin());
    EXPECT_EQ(reason[-1].rfind("File:local_Interfile.cpp line:", 0), 0u) << reason[-1];
    ASSERT_NE(reason + 1, traces.end());
    EXPECT_EQ(reason[1], "file study");
  }
}

// ---- the data file -----------------------------------------------------------------------------

TEST_F(InterfileTest, TheDataFileIsTheHeadersFolderFollowedByTheName)
{
  Temp_Dir dir;
  const std::string folder = dir.file("x") + "/";  // the header's folder
  dir.write_file("x/sub/image.i33", std::string(12, '\x21'));
  dir.write_file("x/Beside.I33", std::string(12, '\x22'));
  dir.write_file("x/" + dir.path() + "/abs.i33", std::string(12, '\x23'));
  ASSERT_EQ(mkfifo((folder + "pipe").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string file_data;
    int value;  // the pixels' byte, 0 when they cannot be read
  };
  const Case cases[] = {
      {"sub\\image.i33", folder + "sub/image.i33", 0x21},
      {"sub/image.i33", folder + "sub/image.i33", 0x21},
      {"../x/sub/image.i33", folder + "../x/sub/image.i33", 0x21},
      // Appended unchanged, an absolute name too: what stands there is read.
      {dir.path() + "/abs.i33", folder + dir.path() + "/abs.i33", 0x23},
      // Named where it was written, found beside the header by its last part, in any case.
      {"C:\\scans\\beside.i33", folder + "Beside.I33", 0x22},
      {"/elsewhere/sub/image.i33", folder + "/elsewhere/sub/image.i33", 0},
      {"missing.i33", folder + "missing.i33", 0},
      {"pipe", folder + "pipe", 0},  // no regular file: the pixel read refuses it at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = Base + "name of data file := " + c.name + "\n";
    Reader_Outcome read = Read_As_File(
        dir, std::vector<unsigned char>(header.begin(), header.end()), FORMAT_INTERFILE_3_3,
        "x/study.h33");
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(std::string(read.first->file_data), c.file_data);
    Brin_Image* ima = read.list.get()[0];
    ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), c.value != 0 ? 1 : 0);
    if (c.value != 0) {
      EXPECT_EQ(static_cast<const unsigned char*>(ima->data)[11], c.value);
    }
  }
  // A memory block only names its data file, unchanged but for the '\\'.
  const std::string header = Base + "name of data file := sub\\image.i33\n";
  Reader_Outcome read = Read_As_Memory(std::vector<unsigned char>(header.begin(), header.end()),
                        FORMAT_INTERFILE_3_3);
  ASSERT_TRUE(read.accepted);
  EXPECT_STREQ(read.first->file_data, "sub/image.i33");
}

TEST_F(InterfileTest, ADataFileNameLongerThanThePathLimitIsRefused)
{
  Temp_Dir dir;
  // A folder whose path leaves the name of the data file no room.
  std::string folder = dir.path();
  while (folder.size() < PATH_MAX - 150) {
    folder += "/" + std::string(200, 'f');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  const std::string path = folder + "/study.h33";
  const std::string header = Base + "name of data file := " + std::string(230, 'n') + "\n";
  ASSERT_TRUE(Write_Test_File(path, header.data(), header.size()));
  Reader_Outcome read = reader_runner::Read(0, path.c_str(), FORMAT_INTERFILE_3_3, path, false);
  EXPECT_FALSE(read.accepted);
  ASSERT_FALSE(read.messages.empty());
  EXPECT_EQ(read.messages.back().rfind("2:\xF1\x04" "ERROR:\x02 data file name too long (max= \x01" "4095", 0),
            0u)
      << read.messages.back();
}

// ---- headers that medcon wrote -----------------------------------------------------------------

struct Peer_Interfile {
  const char* name;
  const char* header;  // the file to read, in the fixtures' folder
};

const Peer_Interfile Peer_Files[] = {
    {"u16_own", "u16_own.h33"},         // medcon's own pixel type: unsigned, little-endian
    {"s16_big", "s16_big.h33"},         // -b16 -big
    {"s16_little", "s16_little.h33"},   // -b16 -little
    {"negative_big", "negative_big.h33"},  // -n -b16 -big, negative samples
    {"u8", "u8.h33"},                   // -b8
    {"stack3d", "stack3d.h33"},         // -stack3d of four single images
    {"one_file", "one_file.i33"},       // -one: header and data in one file
    {"dynamic", "dynamic.h33"},         // two frame groups
    {"in_sub", "in_sub.h33"},           // -o sub/in_sub, then moved beside the header
};

// "x y z t pix_store pix_sign pix_swap file_offset" of each record, as the header's keys say.
std::vector<std::string> Expected_Values(const std::string& name)
{
  std::istringstream in(Read_Test_File(Fixtures + name + ".values.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string Values_Of(const Brin_Image& r)
{
  std::ostringstream s;
  s << r.x << " " << r.y << " " << r.z << " " << r.t << " " << r.g2.pix_store << " "
    << int(r.g2.pix_sign) << " " << int(r.g2.pix_swap) << " " << r.file_offset;
  return s.str();
}

TEST_F(InterfileTest, MedconHeadersGiveTheirKeysAndThePixelsMedconReads)
{
  for (const Peer_Interfile& peer : Peer_Files) {
    SCOPED_TRACE(peer.name);
    const std::string path = Fixtures + peer.header;
    ASSERT_TRUE(Test_File_Present(path));
    // Detection as the browser runs it: format 0.
    Reader_Outcome read = reader_runner::Read(0, path.c_str(), 0, path, false);
    ASSERT_TRUE(read.accepted) << ::testing::PrintToString(read.messages);
    EXPECT_EQ(read.first->format, FORMAT_INTERFILE_3_3);
    EXPECT_EQ(read.first->modality, BRIN_MODALITY('N', 'M'));
    const std::vector<std::string> expected = Expected_Values(peer.name);
    ASSERT_EQ(Records(read), expected.size());
    std::string pixels;
    for (size_t i = 0; i < expected.size(); ++i) {
      Brin_Image* ima = read.list.get()[i];
      EXPECT_EQ(Values_Of(*ima), expected[i]) << "record " << i;
      ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1) << "record " << i;
      pixels.append(static_cast<const char*>(ima->data), ima->data_size);
    }
    EXPECT_EQ(pixels, Read_Test_File(Fixtures + peer.name + ".bin"));
    // The header alone read from a memory block gives the same records.
    const std::string bytes = Read_Test_File(path);
    Read_Both_Ways(std::vector<unsigned char>(bytes.begin(), bytes.end()), 0);
  }
}

TEST_F(InterfileTest, MedconHeadersCutAtAnyLengthEndCleanly)
{
  for (const char* header : {"dynamic.h33", "one_file.i33", "stack3d.h33"}) {
    SCOPED_TRACE(header);
    const std::string bytes = Read_Test_File(Fixtures + header);
    for (size_t n : Truncation_Sweep(bytes, FORMAT_INTERFILE_3_3))
      EXPECT_GT(n, bytes.find("!matrix size [2]"));  // accepted only once it has its sizes
  }
}

// ---- the dump ----------------------------------------------------------------------------------

TEST_F(InterfileTest, TheDumpShowsEveryLineWithAColonAndPrintsPercentSignsAsTheyAre)
{
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  const std::string header = "!INTERFILE :=\nno colon here\n!matrix size [1] := 4\n"
                             "matrix size [2] := 3\nnumber of bytes per pixel:=1\n"
                             "a rather long key that passes the column := 50% %s\n";
  Temp_Dir dir;
  Reader_Outcome read = Read_As_File(
      dir, std::vector<unsigned char>(header.begin(), header.end()), FORMAT_INTERFILE_3_3);
  ASSERT_TRUE(read.accepted);
  std::vector<std::string> dump;
  for (const std::string& text : Captured_Texts(MSG_TRACE))
    if (text.rfind("file:", 0) != 0 && text.rfind("--> ", 0) != 0)
      dump.push_back(text);
  const std::vector<std::string> expected = {
      "\x02\xF1------ ------ Interfile Header ------ ------",
      "\x02                          INTERFILE :=\x01 ",
      "\x02                     matrix size [] :=\x01 4",
      "\x02                     matrix size [] :=\x01 3",
      "\x02          number of bytes per pixel :=\x01 1",
      "\x02" "a rather long key that passes the column :=\x01 50% %s",
      "\x02\xF1------ ------ ------ ------ ------",
  };
  for (const std::string& line : expected)
    EXPECT_NE(std::find(dump.begin(), dump.end(), line), dump.end()) << line;
}

TEST_F(InterfileTest, FormatNinetyHasNoReader)
{
  Temp_Dir dir;
  const std::vector<unsigned char> bytes(Base.begin(), Base.end());
  EXPECT_FALSE(Read_As_File(dir, bytes, FORMAT_INTERFILE_3_2).accepted);
  EXPECT_FALSE(Read_As_Memory(bytes, FORMAT_INTERFILE_3_2).accepted);
}

}  // namespace
