// Picker IQ/PQ files built from their layout (no peer writes them): the area descriptors, the
// named fields of the directory in one table, the plain and compressed pixels, and files whose
// areas, values and streams do not fit what they hold, each read as a file and as a memory block.
// The fuzz seeds seed_picker_iq_* are made by tools/make_picker_seeds.py from the same layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Picker_IQ.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A file of the fields given: the text header, a directory of 16-byte records, the values one
// after another in an area of 2 x 512 bytes, then the pixel bytes at 8,192 (or where "IMFIOFS"
// says, which the caller gives).
struct Picker_File {
  std::string descriptors = "dbrec recsz: 016 nrecs: 050\nrdb   recsz: 512 nrecs: 002\n";
  Fields fields;
  Bytes pixels;
  uint32_t pixel_offset = 8192;

  Bytes bytes() const
  {
    Byte_Builder b(Big_Endian);
    b.text(0, "PICKER IQ EXPORT\n" + descriptors, 0);
    b.resize(280);
    size_t value_at = 0;
    for (size_t k = 0; k < fields.size() && k < 50; ++k) {
      const size_t record = 280 + 16 * k;
      b.text(record, fields[k].first, 8);
      b.i16(record + 8, static_cast<int16_t>(value_at)).i16(record + 10, static_cast<int16_t>(fields[k].second.size()));
      b.text(280 + 800 + value_at, fields[k].second);
      value_at += fields[k].second.size();
    }
    b.resize(280 + 800 + 1024);
    if (!pixels.empty())
      b.bytes(pixel_offset, pixels.data(), pixels.size());
    if (b.size() < 1024)
      b.resize(1024);
    return b.vector();
  }
};

// A compressed stream of codes (each high byte first) behind its word count.
Bytes Stream(const std::vector<uint16_t>& codes, uint32_t words = 0)
{
  Byte_Builder b(Big_Endian);
  b.u32(0, words != 0 ? words : static_cast<uint32_t>(codes.size()));
  for (size_t k = 0; k < codes.size(); ++k)
    b.u16(4 + 2 * k, codes[k]);
  return b.vector();
}

const int16_t* Pixels(const Brin_Image* ima)
{
  return static_cast<const int16_t*>(ima->data);
}

struct Field_Case {
  const char* what;
  Fields fields;
  std::function<void(const Brin_Image*)> check;
};

TEST(Picker_IQ, NamedFieldsFollowTheirTable)
{
  const Field_Case cases[] = {
      {"a patient name, and a second one that leaves it",
       {{"PATNAM", "DOE^JANE"}, {"PATNAM", "ROE^RICHARD"}, {"PATID", "  P-12  "}, {"PATSEX", "F"},
        {"PATAGYR", "61"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) {
         Expect_Fields(ima, {
             FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.patient_name.given, "JANE"),
             FIELD_IS(g3.patient_ID, "P-12"), FIELD_IS(g3.patient_sex, 'F'),
             FIELD_IS(g3.age_years, 61), FIELD_IS(x, 512), FIELD_IS(file_offset, 8192u),
             FIELD_IS(g4.manufacturer, "Picker"),
         });
       }},
      {"couch, its height and the gantry tilt, feet first",
       {{"COUCH", "-12345"}, {"COUCHHT", "1500"}, {"GTILT", "-125"}, {"POSHF", "FEET"},
        {"POSPRN", "SUPI"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) {
         Expect_Fields(ima, {
             FIELD_IS(g4.table_position, -123.45f), FIELD_IS(g4.table_height, 150.0f),
             FIELD_IS(g4.gantry_tilt, -12.5f), FIELD_IS(g3.patient_orientation, 0x20),
             FIELD_IS(g3.patient_rotation, 1),
         });
       }},
      {"head first and prone: the tilt negated twice, the couch once",
       {{"COUCH", "-12345"}, {"GTILT", "-125"}, {"POSHF", "HEAD"}, {"POSPRN", "PRON"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) {
         EXPECT_FLOAT_EQ(ima->g4.gantry_tilt, -12.5f);
         EXPECT_FLOAT_EQ(ima->g1.org.z, 123.45f);
       }},
      {"the shared divisor",
       {{"COUCHIM", "2"}, {"COUCHIX", "15"}, {"SCNTHKN", "5"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) {
         EXPECT_FLOAT_EQ(ima->g1.inc.z, 7.5f);
         EXPECT_FLOAT_EQ(ima->g1.thick.z, 2.5f);
       }},
      {"a thickness without a divisor record", {{"SCNTHKN", "5"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) { EXPECT_FLOAT_EQ(ima->g1.thick.z, 5.0f); }},
      {"a divisor of 0 leaves the divided fields", {{"SCNTHKM", "0"}, {"SCNTHKN", "5"}, {"COUCHIX", "15"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g1.thick.z, Not_Set_Value);
         EXPECT_EQ(ima->g1.inc.z, Not_Set_Value);
       }},
      {"current then exposure give the scan time", {{"SCNMA", "200"}, {"SCNMAS", "300"}, {"SCNKV", "120.5"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) {
         EXPECT_FLOAT_EQ(ima->g4.scan_time, 1.5f);
         EXPECT_FLOAT_EQ(ima->g4.kvp, 120.5f);
       }},
      {"exposure before current leaves the scan time", {{"SCNMAS", "300"}, {"SCNMA", "200"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g4.scan_time, 0.0f); }},
      {"a pilot of field 480 on a matrix of 512",
       {{"IMTYPE", "PILOT"}, {"PILTFSZ", "480"}, {"RCNMTRX", "512"}, {"RCNFSIZ", "250"}},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->scan_type, SCAN_SCOUT);
         EXPECT_EQ(ima->g1.dim.x, 480.0f);
         EXPECT_FLOAT_EQ(ima->g1.inc.x, 0.9375f);
         EXPECT_FLOAT_EQ(ima->g1.inc.y, 0.9375f);
       }},
      {"an MR image", {{"MODAL", "MR"}, {"RCNMTRX", "256"}},
       [](const Brin_Image* ima) {
         Expect_Fields(ima, {
             FIELD_IS(modality, BRIN_MODALITY('M', 'R')), FIELD_IS(g2.pix_size, 12),
             FIELD_IS(g2.pix_high_bit, 11), FIELD_IS(g2.pix_sign, 0),
         });
       }},
      {"plain pixels", {{"F_CMPRS", "0"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g2.compression, 1); }},
      {"compressed pixels without MODAL are 16-bit", {{"F_CMPRS", "1"}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g2.compression, 2);
         EXPECT_EQ(ima->g2.pix_store, 16);
       }},
      {"labels, texts and numbers",
       {{"LABTOP", "POSTERIOR"}, {"LABLEFT", "RIGHT"}, {"TYP_GNT", " PQ5000 "}, {"SCNHOSP", "GENERAL"},
        {"CONTR", ""}, {"STNUM", "77"}, {"IMNUM", "9"}, {"LEVEL", "40"}, {"WINDOW", "400"},
        {"COMNT_2", " two "}, {"RCNMTRX", "512"}},
       [](const Brin_Image* ima) {
         Expect_Fields(ima, {
             FIELD_IS(g1.orient_col, 3), FIELD_IS(g1.orient_row, 2), FIELD_IS(g4.model, "PQ5000"),
             FIELD_IS(g3.hospital_name, "GENERAL"), FIELD_IS(g4.contrast_route, 1),
             FIELD_IS(g1.study_num, 77u), FIELD_IS(g1.image_num, 9u),
             FIELD_IS(g2.window_center, 40), FIELD_IS(g2.window_width, 400),
             FIELD_IS(g3.comments[1], "two"),
         });
       }},
  };
  for (const Field_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picker_File file;
    file.fields = c.fields;
    Reader_Outcome read = Read_Both_Ways(file.bytes(), FORMAT_PICKER_IQ_PQ);
    ASSERT_TRUE(read.accepted);
    c.check(read.first);
  }
}

TEST(Picker_IQ, TheFileIsDetectedAndItsDirectoryDumped)
{
  Picker_File file;
  file.fields = {{"PATNAM", "DOE^JANE"}, {"RCNMTRX", "512"}};
  Temp_Dir dir;
  const Bytes bytes = file.bytes();
  const std::string path = dir.write_file("iq.img", bytes.data(), bytes.size());
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, 0, path.c_str()), FORMAT_PICKER_IQ_PQ);
  Header_Dump_Level = MSG_REPORT;
  Reader_Outcome read = Read_As_File(dir, bytes, FORMAT_PICKER_IQ_PQ);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(Captured_Holds_Plain("------ Picker IQ/PQ header ------"));
  EXPECT_TRUE(Captured_Holds("PATNAM\t(DOE^JANE)"));
  EXPECT_TRUE(Captured_Holds("dbrec recsz: 016 nrecs: 050"));
}

TEST(Picker_IQ, DescriptorsThatDoNotMatchAreRefused)
{
  struct Refusal {
    std::string descriptors;
    std::string message;
  };
  const Refusal refusals[] = {
      {"rdb   recsz: 512 nrecs: 002\n", "Unable to find \"dbrec\""},
      {"dbrec recsz: 016 nrecs: 050\n", "Unable to find \"rdb\""},
      {"dbrec recsz:16 nrecs:50\nrdb   recsz: 512 nrecs: 002\n", "Unable to match \"nrecs:\""},
      {"dbrec size: 016 nrecs: 050\nrdb   recsz: 512 nrecs: 002\n", "Unable to match \"recsz:\""},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    Picker_File file;
    file.descriptors = r.descriptors;
    Msg_Level_Error = MSG_WARNING;
    // A file's refusal names the file on a line of its own, a memory block's does not.
    Temp_Dir dir;
    Reader_Outcome read = Read_As_File(dir, file.bytes(), FORMAT_PICKER_IQ_PQ);
    EXPECT_FALSE(read.accepted);
    EXPECT_FALSE(Read_As_Memory(file.bytes(), FORMAT_PICKER_IQ_PQ).accepted);
    ASSERT_EQ(read.messages.size(), 2u);
    EXPECT_EQ(read.messages[0], std::to_string(MSG_WARNING) + ":" MSG_ERROR_HEAD + r.message + " in IQ/PQ header of image");
    EXPECT_EQ(read.messages[1], std::to_string(MSG_WARNING) + ":\t\t file: fixture");
  }
  // A descriptor whose numbers would run past the header.
  Picker_File late;
  late.descriptors = "rdb   recsz: 512 nrecs: 002\n" + std::string(280 - 17 - 28 - 22, 'x') + "dbrec recsz: 016 nrec";
  EXPECT_FALSE(Read_As_Memory(late.bytes(), FORMAT_PICKER_IQ_PQ).accepted);
}

TEST(Picker_IQ, PlainPixelsAreSwappedInPairs)
{
  Picker_File file;
  file.fields = {{"F_CMPRS", "0"}, {"RCNMTRX", "4"}, {"MODAL", "CT"}};
  for (int k = 0; k < 16; ++k) {
    file.pixels.push_back(static_cast<unsigned char>(k));
    file.pixels.push_back(static_cast<unsigned char>(0x10 + k));
  }
  Reader_Outcome read = Read_Both_Ways(file.bytes(), FORMAT_PICKER_IQ_PQ, true);
  ASSERT_TRUE(read.accepted);
  ASSERT_EQ(read.first->data_size, 32u);
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(Pixels(read.first)[k], (k << 8) | (0x10 + k));
}

// The compressed pixels of a stream on a matrix of side.
struct Compressed_Read {
  Reader_Outcome outcome;
  Compressed_Read(const Bytes& stream, int side, const Fields& more = {})
  {
    Picker_File file;
    file.fields = {{"F_CMPRS", "1"}, {"RCNMTRX", std::to_string(side)}, {"MODAL", "CT"}};
    file.fields.insert(file.fields.end(), more.begin(), more.end());
    file.pixels = stream;
    Msg_Level_Error = MSG_WARNING;
    outcome = Read_Both_Ways(file.bytes(), FORMAT_PICKER_IQ_PQ, true);
  }
  std::vector<int16_t> pixels() const
  {
    const int16_t* p = Pixels(outcome.first);
    return p != nullptr ? std::vector<int16_t>(p, p + outcome.first->data_size / 2) : std::vector<int16_t>();
  }
};

TEST(Picker_IQ, CompressedCodesGiveDifferencesValuesAndRuns)
{
  Compressed_Read read(
      Stream({0x8064, 0x32FF, 0x0012, 0x503F, 0x0012, 0x6041, 0xC003, 0xA000, 0xBFFF, 0x8005, 0x3FFF, 0x8001}), 4);
  ASSERT_TRUE(read.outcome.accepted);
  const std::vector<int16_t> want = {100, 102, 101, 100, 99, 100, 101, -1000, -1000, -1000, -8192, -1, 5, 4, 3, 2};
  EXPECT_EQ(read.pixels(), want);
  // The invalid codes are reported once and move nothing; the code after the last pixel ends the
  // decode.
  const std::string invalid = std::to_string(MSG_WARNING) + ":" MSG_ERROR_HEAD "in data stream!";
  int reported = 0;
  for (const std::string& m : read.outcome.messages)
    reported += m == invalid ? 1 : 0;
  EXPECT_EQ(reported, 1);
}

TEST(Picker_IQ, StreamsThatDoNotFitTheImageOrTheFileEndCleanly)
{
  // A run of 16,383 at the last pixel, and differences past it inside one code.
  Compressed_Read run(Stream({0x8007, 0xC000 | 14, 0xFFFF, 0x3111}), 4);
  ASSERT_TRUE(run.outcome.accepted);
  EXPECT_EQ(run.pixels().back(), -1000);
  Compressed_Read group(Stream({0xC000 | 14, 0x8007, 0x3111}), 4);
  EXPECT_EQ(group.pixels()[15], 8);
  // A word count beyond the data: the stream is cut to what is there, the rest of the image 0.
  Compressed_Read cut(Stream({0x8009, 0x3111}, 1000), 4);
  ASSERT_TRUE(cut.outcome.accepted);
  EXPECT_EQ(cut.pixels()[3], 12);
  EXPECT_EQ(cut.pixels()[4], 0);
  bool truncated = false;
  for (const std::string& m : cut.outcome.messages)
    truncated |= m.find("Data stream is truncated!") != std::string::npos;
  EXPECT_TRUE(truncated);
  // A file size below the pixels' offset is refused.
  Compressed_Read small(Stream({0x8009}), 4, {{"IMFISIZ", "100"}});
  ASSERT_TRUE(small.outcome.accepted);
  EXPECT_EQ(small.outcome.first->data, nullptr);
}

TEST(Picker_IQ, AreasValuesAndCutsStayInside)
{
  // 999 x 999 areas: 8,192 bytes of each read, the rest skipped (here: the file ends first).
  Picker_File big;
  big.descriptors = "dbrec recsz: 999 nrecs: 999\nrdb   recsz: 512 nrecs: 002\n";
  EXPECT_FALSE(Read_Both_Ways(big.bytes(), FORMAT_PICKER_IQ_PQ).accepted);
  Bytes whole = big.bytes();
  whole.resize(280 + 999 * 999 + 1024 + 64, 0);
  Read_Both_Ways(whole, FORMAT_PICKER_IQ_PQ);  // no matrix in its zero areas: not listed either

  // A value of length 30,000 at offset -4, and one past the area.
  Picker_File odd;
  odd.fields = {{"PATNAM", "DOE"}, {"PATID", "X"}, {"RCNMTRX", "512"}};
  Bytes bytes = odd.bytes();
  Byte_Builder b(Big_Endian);
  b.bytes(0, bytes.data(), bytes.size());
  b.i16(280 + 8, -4).i16(280 + 10, 30000).i16(280 + 16 + 8, 8190).i16(280 + 16 + 10, 300);
  Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_PICKER_IQ_PQ);
  ASSERT_TRUE(read.accepted);

  Picker_File file;
  file.fields = {{"F_CMPRS", "1"}, {"RCNMTRX", "4"}, {"MODAL", "CT"}};
  file.pixels = Stream({0x8064, 0x32FF, 0xC00C});
  Truncation_Sweep(file.bytes(), FORMAT_PICKER_IQ_PQ);
}

}  // namespace
