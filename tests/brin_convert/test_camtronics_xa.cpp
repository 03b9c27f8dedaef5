// Camtronics XA runs built from the layout: the series header and the frame records of a run file,
// the study file "header" and the companion whose run attribute block carries an ACR-NEMA data
// set that medcon wrote (camtronics_fixtures/, tools/make_camtronics_fixtures.py, which also
// writes the fuzz seed seed_camtronics_plain.dat), read through the dispatchers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "NEMA_Read_Data.h"
#include "NEMA_Tag_Attribute.h"
#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_image.h"
#include "local_Camtronics_XA.h"
#include "local_JPEG_Brin.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "test_lossless_support.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;
using lossless_test::Samples;

// Run_File falls back to this size, and Frame_Samples and the encoders use it directly, so frames
// and header agree unless a test passes another size. One frame is 16 x 12 = 192 samples.
const int W = 16, H = 12;
// The same number goes at offset 64 of the run header and of the study file, and at offset 12 of a
// record. A record with another number ends the scan, which the lost scan case provokes with Study
// + 1.
const uint32_t Study = 4711;
// The first record starts at this offset in run files and in companions alike, so at() and
// Companion both count from it.
const size_t Series_Size = CAMTRONICS_SERIES_HEADER_SIZE;

// Tests compare decoded pixels with this function, so the k given here must be the k the frame was
// encoded from. It is passed on as k + 1 to vary the picture.
Samples Frame_Samples(int k)
{
  return lossless_test::Synthetic(W, H, 1, 8, k + 1);
}

// The encoding is lossless, so a decoded frame must equal Frame_Samples(k) exactly and no
// tolerance is needed.
Bytes Lossless_Frame(int k)
{
  lossless_test::Encoder_Options options;
  options.bits = 8;
  return lossless_test::Lossless_Encode(Frame_Samples(k), W, H, options);
}

// Holds the same picture as Lossless_Frame(k) but with no JPEG stream around it, so the reader has
// to take the payload as raw pixels.
Bytes Plain_Frame(int k)
{
  return lossless_test::To_Bytes(Frame_Samples(k), 8);
}

// A frame record: the head, the 1,000-byte prefix, then the payload.
Bytes Record(const Bytes& payload, uint32_t study = Study)
{
  // The reader takes the words of a record as big-endian, whatever the machine the test runs on.
  Byte_Builder b(Big_Endian);
  // The first word adds the payload size to 0xCA000000, so 192 bytes give 0xCA0000C0. The payload
  // has to stay below 2^24 bytes, or the sum would carry into the top byte.
  b.fill(0, 24 + 1000, 0).u32(0, 0xCA000000u + static_cast<uint32_t>(payload.size()));
  // The size word at 16 counts the whole record, head and prefix included: 24 + 1000 + 192 = 1216
  // for a plain frame. Tests that need a bad size overwrite these four bytes afterwards.
  b.u32(12, study).u32(16, static_cast<uint32_t>(24 + 1000 + payload.size())).u32(20, 0x11);
  b.bytes(1024, payload.data(), payload.size());
  return b.vector();
}

// A run attribute block's record: its signature, its label and the data set after it.
Bytes Run_Attribute_Record(const Bytes& data_set = {}, uint32_t study = Study)
{
  // The label takes 20 bytes from offset 18, so the data set starts at 38 of the payload, which is
  // 1024 + 38 = 1062 from the start of the record.
  Bytes payload(38 + data_set.size(), 0);
  payload[0] = 0x05;
  // Exactly 20 characters are copied, the padding spaces included and the terminating zero left
  // out.
  memcpy(payload.data() + 18, "RUN ATTRIBUTES      ", 20);
  std::copy(data_set.begin(), data_set.end(), payload.begin() + 38);
  return Record(payload, study);
}

// The constructor writes the series header, add() appends finished records, and bytes() joins
// them. The image count in the header is independent of the number of records added, which lets a
// test announce more or fewer images than the file holds.
struct Run_File {
  Byte_Builder header{Big_Endian};
  std::vector<Bytes> records;
  Run_File(uint32_t images, uint32_t width = W, uint32_t height = H)
  {
    header.fill(0, Series_Size, 0).bytes(4, {0x01, 0x30, 0x91, 0x94});
    // Height is stored before width. The 9 at offset 188 is the series word, which the reader
    // reports as series number 10.
    header.u32(64, Study).u32(180, 3).u32(188, 9).u32(212, images).u32(220, height).u32(224, width);
    // This date and time differ from those in the study file, so a test can tell which of the two
    // files a field came from.
    header.text(236, "20240315").text(244, "101500");
  }
  // Returns the run itself so that calls can be chained; the order of the calls is the order of
  // the records in the file.
  Run_File& add(const Bytes& record)
  {
    records.push_back(record);
    return *this;
  }
  // Records follow one another with no gap, and at() relies on this when it adds up their sizes.
  Bytes bytes() const
  {
    Bytes file = header.vector();
    for (const Bytes& r : records)
      file.insert(file.end(), r.begin(), r.end());
    return file;
  }
  // Where record k starts.
  uint32_t at(size_t k) const
  {
    // With k = 0 this is the end of the series header. With plain records of 1216 bytes, at(2) is
    // Series_Size + 2432. k may equal the number of records, which gives the end of the file, but
    // must not exceed it.
    uint32_t offset = static_cast<uint32_t>(Series_Size);
    for (size_t i = 0; i < k; ++i)
      offset += static_cast<uint32_t>(records[i].size());
    return offset;
  }
};

// Frame k repeats picture k % 3, so record 4 holds the same picture as record 1. Frames and images
// are separate arguments because the cases also test a header that announces fewer images than
// there are records.
Run_File Lossless_Run(int frames, uint32_t images)
{
  Run_File run(images);
  for (int k = 0; k < frames; ++k)
    run.add(Record(Lossless_Frame(k % 3)));
  return run;
}

// The study file: patient, study and equipment fields at their offsets.
struct Study_File {
  // Left open to the tests, so that one of them can blank a field before the bytes are taken.
  Byte_Builder b{Big_Endian};
  Study_File()
  {
    // The file is 628 bytes long and unset bytes stay zero. The last name has the 24 bytes from
    // 244 up to the first name at 268.
    b.fill(0, 628, 0).u32(64, Study).text(244, "SMITH").text(268, "ANNA").text(320, "20240301");
    b.text(328, "083000").text(340, "CAM-1").text(360, "GENERAL").text(380, "CORONARY");
    b.u8(412, 'F').text(428, "19600102").text(440, "HART").u32(588, 30).u32(592, 2);
    // The 4 at offset 596 is the one of these three counts that a test checks; it comes back as
    // the number of series.
    b.u32(596, 4).text(612, "CAMTRONICS");
  }
  Bytes bytes() const { return b.vector(); }
};

// Writes the files and reads the run in its constructor, then keeps both the directory and the
// result. dir is declared before outcome, so the images are released before the directory that
// their input paths point into.
struct Camtronics_Read {
  Temp_Dir dir;
  Reader_Outcome outcome;
  // Files beside the run file (name, contents), written before it is read.
  Camtronics_Read(const Bytes& run, const std::vector<std::pair<std::string, Bytes>>& beside = {},
                  const std::string& name = "RUN01.XA", bool pixels = true)
  {
    for (const auto& file : beside)
      dir.write_file(file.first, file.second.data(), file.second.size());
    outcome = Read_As_File(dir, run, FORMAT_CAMTRONICS, name, pixels);
  }
  size_t count() const { return outcome.records.size(); }
  // There is no range check, so callers first make sure that the run was accepted and that k is
  // below count().
  Brin_Image* at(size_t k) const { return outcome.list.get()[k]; }
};

// Takes data_size as a number of samples, which holds for 8-bit pixels only. An image without
// pixels gives an empty list, so a comparison fails instead of reading through null.
Samples Samples_Of(const Brin_Image* ima)
{
  const unsigned char* p = static_cast<const unsigned char*>(ima->data);
  return p != nullptr ? Samples(p, p + ima->data_size) : Samples();
}

// Looks up the Pixel Aspect Ratio element (0028,0034) in the image's attribute list. An absent
// element and one without a value both give an empty string.
std::string Aspect_Ratio(Brin_Image* ima)
{
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute* node = DICOM_Attribute_Get(nullptr, &root, ima->dicom_list, 0x0028, 0x0034);
  if (node == nullptr || node->data == nullptr)
    return "";
  // The element's own length bounds the text, so no terminating zero is needed.
  std::string text(reinterpret_cast<const char*>(node->data), static_cast<size_t>(node->length));
  // DICOM pads text to an even length, so a nine-character ratio carries a trailing space that has
  // to go before comparing. If the value is all spaces, npos + 1 wraps to 0 and the result is
  // empty.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Captured messages have the form level:text, and errors have level 2. Warnings are left out,
// which is why a refused run can still expect an empty list here. The order of the messages is
// kept.
std::vector<std::string> Errors_Of(const Reader_Outcome& outcome)
{
  std::vector<std::string> errors;
  for (const std::string& m : outcome.messages)
    if (m.rfind("2:", 0) == 0)
      errors.push_back(m);
  return errors;
}

// Encodes the picture of Lossless_Frame(k) with a second, independent encoder, so the decoder is
// not checked against the test's own encoder alone. The result can be empty, and the caller has to
// check for that.
Bytes Dcmcjpeg_Frame(int k)
{
  return lossless_test::Dcmcjpeg_Lossless_Stream(Frame_Samples(k), W, H, 8);
}

// Gives a DCT stream, which the reader does not take as a frame. The size is a parameter so that a
// bad frame can differ from the run's 16 x 12.
Bytes Cjpeg_Frame(int w, int h)
{
  return lossless_test::Cjpeg_Stream(lossless_test::Synthetic(w, h, 1, 8), w, h);
}

Bytes Medcon_Data_Set()
{
  return Read_Test_Bytes(std::string(BRIN_TEST_DIR) + "/brin_convert/camtronics_fixtures/run_attributes.acr");
}

// A companion file for series n: its number words, then a first record holding the run
// attribute block with data_set, padded to the companion files' size.
Bytes Companion(uint32_t next, uint32_t series, const Bytes& data_set)
{
  // The two number words sit at the same offsets, 180 and 188, as in a run's series header.
  Byte_Builder b(Big_Endian);
  b.fill(0, Series_Size, 0).u32(180, next).u32(188, series);
  const Bytes record = Run_Attribute_Record(data_set);
  b.bytes(Series_Size, record.data(), record.size());
  // The exact size matters: a file of this size is recognised as a companion and refused when it
  // is read as a run.
  b.resize(CAMTRONICS_COMPANION_SIZE);
  return b.vector();
}

TEST(CamtronicsXa, LosslessFramesDecodeToTheirSource)
{
  // The test encoder's frames and one of dcmcjpeg.
  const Bytes peer = Dcmcjpeg_Frame(1);
  // Stops the test here if the second encoder gave no stream, since an empty payload would
  // otherwise show up as a confusing decoding failure.
  ASSERT_FALSE(peer.empty());
  Run_File run(3);
  run.add(Record(Lossless_Frame(0))).add(Record(peer)).add(Record(Lossless_Frame(2)));
  Camtronics_Read read(run.bytes());
  ASSERT_TRUE(read.outcome.accepted);
  ASSERT_EQ(read.count(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Brin_Image* ima = read.at(static_cast<size_t>(k));
    // For a compressed frame the file offset is the start of its record, not of its payload; plain
    // frames are expected 1024 bytes further on. Image numbers count from 1.
    Expect_Fields(ima, {
        FIELD_IS(file_offset, run.at(static_cast<size_t>(k))),
        FIELD_IS(g2.compression, JPEG_KIND_LOSSLESS),
        FIELD_IS(g1.image_num, static_cast<uint32_t>(k + 1)),
        FIELD_IS(modality, BRIN_MODALITY('X', 'A')), FIELD_IS(g1.study_num, Study),
        FIELD_IS(g1.series_num, 10u),
    });
    EXPECT_EQ(Samples_Of(ima), Frame_Samples(k));
  }
}

// One row of the table: the run, the files beside it, the name it is read under and the expected
// result. The record count matters only for accepted runs, while the errors are compared for
// refused ones too.
struct Camtronics_Case {
  const char* what;
  Bytes run;
  std::vector<std::pair<std::string, Bytes>> beside;
  std::string name;
  bool accepted;
  size_t records;
  std::vector<std::string> errors;
  // May be null. It runs only after the record count has matched, so it can index records up to
  // that count without checking.
  std::function<void(const Camtronics_Read&)> check;
};

TEST(CamtronicsXa, EdgeCases)
{
  // The header announces six images but only five records follow, and the third is a DCT frame of
  // 24 x 20. Four images remain, and the bad frame is the only error expected, so the early end of
  // the file is not reported.
  Run_File dct_third(6);
  dct_third.add(Record(Lossless_Frame(0))).add(Record(Lossless_Frame(1))).add(Record(Cjpeg_Frame(24, 20)));
  dct_third.add(Record(Lossless_Frame(2))).add(Record(Lossless_Frame(0)));
  Run_File lost(5);
  lost.add(Record(Lossless_Frame(0))).add(Record(Lossless_Frame(1))).add(Record(Lossless_Frame(2), Study + 1));
  Run_File plain(3);
  plain.add(Record(Plain_Frame(0))).add(Record(Plain_Frame(1))).add(Record(Plain_Frame(2)));
  // An attribute block as second record makes the reader refuse the whole run, although the
  // records around it are good frames.
  Run_File attributes(3);
  attributes.add(Record(Lossless_Frame(0))).add(Run_Attribute_Record()).add(Record(Lossless_Frame(1)));
  Run_File exam(3);
  Bytes exam_payload(80, 0);
  // This label starts at 53 of the payload, not at 18 as in a run attribute block, and ends at 53
  // + 19 = 72, within the 80 bytes.
  memcpy(exam_payload.data() + 53, "EXAM ATTRIBUTES    ", 19);
  exam.add(Record(Plain_Frame(0))).add(Record(exam_payload));
  Run_File size_10(3);
  size_10.add(Record(Lossless_Frame(0)));
  // Only the 24-byte head is kept, and its size word is then set to 10, less than the head itself.
  // The scan cannot step on from there, so the good frame behind it is not reached and one record
  // is left.
  Bytes short_record = Record({});
  short_record.resize(24);
  const unsigned char size_10_word[] = {0, 0, 0, 10};  // S = 10
  std::copy(size_10_word, size_10_word + 4, short_record.begin() + 16);
  size_10.add(short_record).add(Record(Lossless_Frame(1)));
  // A 1,030-byte record: its data end before the attribute blocks' labels.
  Run_File record_1030(1, 3, 2);
  // The payload begins like a run attribute block but stops after 6 bytes, before the label at 18.
  // The total is 24 + 1000 + 6 = 1030, and 3 x 2 pixels fill the six bytes, so it must be read as
  // a plain image.
  Bytes six = {0x05, 0x00, 'R', 'U', 'N', ' '};
  record_1030.add(Record(six));
  Run_File still(1, 512, 512);
  still.add(Record(Bytes(512 * 512, 9)));
  Run_File cine(2, 512, 256);
  cine.add(Record(Bytes(512 * 256, 9))).add(Record(Bytes(512 * 256, 8)));
  Study_File blank_last;
  // Clears 244 to 267, the last name alone, and leaves the first name at 268 in place.
  blank_last.b.fill(244, 24, 0);

  const Camtronics_Case cases[] = {
      {"30 frames of 30 images", Lossless_Run(30, 30).bytes(), {}, "RUN01.XA", true, 30, {},
       [](const Camtronics_Read& r) {
         // Builds the same run again, since the offsets of its records are needed here and the
         // lambda captures nothing.
         const Run_File run = Lossless_Run(30, 30);
         for (size_t k = 0; k < 30; ++k) {
           EXPECT_EQ(r.at(k)->file_offset, run.at(k));
           EXPECT_EQ(r.at(k)->g1.image_num, k + 1);
         }
       }},
      {"30 frames of 20 images", Lossless_Run(30, 20).bytes(), {}, "RUN01.XA", true, 20, {}, nullptr},
      {"a DCT third frame", dct_third.bytes(), {}, "RUN01.XA", true, 4,
       {"2:" MSG_ERROR_HEAD "Bad JPEG header for frame #3"},
       [](const Camtronics_Read& r) {
         // The image number keeps the position in the file, so 3 is skipped for the dropped frame,
         // while the temporal position counts the kept images without a gap.
         const uint32_t images[] = {1, 2, 4, 5};
         for (size_t k = 0; k < 4; ++k) {
           EXPECT_EQ(r.at(k)->g1.image_num, images[k]);
           EXPECT_EQ(r.at(k)->g1.temporal_pos, k + 1);
         }
         // Frame 0's own size, not the DCT frame's.
         EXPECT_EQ(r.at(0)->x, W);
         EXPECT_EQ(r.at(0)->y, H);
         // Index 3 is the fifth record of the file, which was built from picture 0.
         EXPECT_EQ(Samples_Of(r.at(3)), Frame_Samples(0));
       }},
      {"a lost scan", lost.bytes(), {}, "RUN01.XA", true, 2,
       {"2:" MSG_ERROR_HEAD "I got lost during scan of file at image " STYLE_BLUE "3"}, nullptr},
      {"plain frames", plain.bytes(), {}, "RUN01.XA", true, 3, {},
       [&plain](const Camtronics_Read& r) {
         for (size_t k = 0; k < 3; ++k) {
           // Plain pixels have no stream header to look for, so the offset already points past the
           // 24-byte head and the 1,000-byte prefix.
           EXPECT_EQ(r.at(k)->file_offset, plain.at(k) + 1024);
           EXPECT_EQ(r.at(k)->g2.compression, 0);
           EXPECT_EQ(r.at(k)->scan_type, SCAN_SCRN_SAVE);
           EXPECT_EQ(Samples_Of(r.at(k)), Frame_Samples(static_cast<int>(k)));
         }
       }},
      {"a run attribute block in the second record", attributes.bytes(), {}, "RUN01.XA", false, 0, {}, nullptr},
      {"an exam attribute block in the second record", exam.bytes(), {}, "RUN01.XA", false, 0, {}, nullptr},
      {"a record size of 10", size_10.bytes(), {}, "RUN01.XA", true, 1,
       {"2:" MSG_ERROR_HEAD "I got lost during scan of file at image " STYLE_BLUE "2"}, nullptr},
      {"a record of 1,030 bytes", record_1030.bytes(), {}, "RUN01.XA", true, 1, {},
       [](const Camtronics_Read& r) { EXPECT_EQ(r.at(0)->g2.compression, 0); }},
      {"one image of 512 x 512", still.bytes(), {}, "RUN01.XA", true, 1, {},
       [](const Camtronics_Read& r) {
         // The doubled backslash is a single one in the value, where DICOM uses it to separate the
         // vertical from the horizontal part.
         EXPECT_EQ(Aspect_Ratio(r.at(0)), "1000\\1000");
         EXPECT_EQ(r.at(0)->g1.frame_time, 0.0f);
       }},
      {"a cine run of 512 x 256", cine.bytes(), {}, "RUN01.XA", true, 2, {},
       [](const Camtronics_Read& r) {
         // 512 columns over 256 rows make a pixel twice as high as wide: 512 / 256 = 2, hence 2000
         // to 1000 and a vertical spacing of 2.
         EXPECT_EQ(Aspect_Ratio(r.at(1)), "2000\\1000");
         EXPECT_EQ(r.at(1)->g1.inc.y, 2.0f);
         // The frame time is in milliseconds, while the two values below give the same interval in
         // seconds.
         EXPECT_EQ(r.at(1)->g1.frame_time, 66.666664f);
         EXPECT_EQ(r.at(1)->g1.inc.w, 0.06666667f);
         EXPECT_EQ(r.at(1)->g1.temporal_resolution, 0.06666667f);
       }},
      {"the study file beside the run", plain.bytes(), {{"header", Study_File().bytes()}}, "RUN01.XA", true, 3, {},
       [](const Camtronics_Read& r) {
         // The last record is checked, to show that the study file's fields reach later images as
         // well as the first.
         const Brin_Image* ima = r.at(2);
         Expect_Fields(ima, {
             FIELD_IS(g3.patient_name.family, "SMITH"), FIELD_IS(g3.patient_name.given, nullptr),
             FIELD_IS(g3.patient_ID, "CAM-1"), FIELD_IS(g3.hospital_name, "GENERAL"),
             FIELD_IS(g1.study_comment, "CORONARY"), FIELD_IS(g3.patient_sex, 'F'),
             FIELD_IS(g3.patient_birth_date.year, 1960), FIELD_IS(g1.study_date.day, 1),
             FIELD_IS(g1.study_time.hour, 8), FIELD_IS(g3.physician.family, "HART"),
             FIELD_IS(g1.nb_series, 4), FIELD_IS(g4.model, "CAMTRONICS"),
             FIELD_IS(g1.series_date.year, 2024), FIELD_IS(g1.image_time.minute, 15),
         });
       }},
      {"a study file named header.dat, its last name blank", plain.bytes(),
       {{"HEADER.DAT", blank_last.bytes()}}, "RUN01.XA", true, 3, {},
       [](const Camtronics_Read& r) {
         EXPECT_EQ(r.at(0)->g3.patient_name.family, nullptr);
         EXPECT_STREQ(r.at(0)->g3.patient_name.given, "ANNA");
       }},
      {"a study file of 100 bytes", plain.bytes(), {{"header", Bytes(100, 'x')}}, "RUN01.XA", true, 3, {},
       [](const Camtronics_Read& r) { EXPECT_EQ(r.at(0)->g3.patient_ID, nullptr); }},
      {"a run named header", plain.bytes(), {}, "Header", false, 0, {}, nullptr},
      {"a run of the companion files' size", Bytes(CAMTRONICS_COMPANION_SIZE, 0), {}, "RUN01.XA", false, 0, {},
       nullptr},
      {"a companion whose words read 12 and 10", plain.bytes(), {{"E0001S000B", Companion(12, 10, Medcon_Data_Set())}},
       "E0001S000A", true, 3, {}, [](const Camtronics_Read& r) { EXPECT_EQ(r.at(0)->g3.patient_ID, nullptr); }},
  };
  for (const Camtronics_Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case means a new directory, so a study file or companion from one case
    // cannot be found by the next.
    Camtronics_Read read(c.run, c.beside, c.name);
    EXPECT_EQ(read.outcome.accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(read.count(), c.records);
    }
    EXPECT_EQ(Errors_Of(read.outcome), c.errors);
    // Without this guard a wrong count would make the check index past the list, and a plain
    // failure would become a crash.
    if (c.check && read.outcome.accepted && read.count() == c.records)
      c.check(read);
  }
}

// A frame record whose size word reads 0x80000000 overflowed a signed int where the traces show
// its data size (undefined behaviour, which the sanitizer build stops at): the scan and the pixel
// read now trace it as the 32-bit count it is, and the input refuses a record that long.
TEST(CamtronicsXa, ARecordSizeOf2GiBIsTracedAndRefused)
{
  TRACE_MODE = 1;
  const unsigned char size_2g[] = {0x80, 0, 0, 0};
  // The traced size leaves out the 24-byte head: 2147483648 - 24 = 2147483624. The flag is the
  // 0x11 that Record puts at offset 20.
  const char shown[] = "size=2147483624 flag=00000011";
  // The scan meets it in the second record.
  Run_File run(2);
  Bytes huge = Record(Lossless_Frame(1));
  // Only the size word changes; the record keeps its real length, so the file itself stays small.
  std::copy(size_2g, size_2g + 4, huge.begin() + 16);
  run.add(Record(Lossless_Frame(0))).add(huge);
  Camtronics_Read scan(run.bytes());
  EXPECT_TRUE(Captured_Holds(shown));
  // The pixel read meets it in a run file changed after its header was read.
  Temp_Dir dir;
  const Bytes one = Lossless_Run(1, 1).bytes();
  const std::string path = dir.write_file("RUN01.XA", one.data(), one.size());
  Capture_Start();
  // Drops what the scan above traced. The same text is looked for again below, and without this
  // the old line would satisfy the check.
  Captured_Clear();
  // Reads the headers only, while the file is still intact. The pixels are fetched from the path
  // later, which leaves room to change the file in between.
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_CAMTRONICS);
  ASSERT_NE(list, nullptr);
  Bytes changed = one;
  std::copy(size_2g, size_2g + 4, changed.begin() + Series_Size + 16);
  dir.write_file("RUN01.XA", changed.data(), changed.size());
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, list[0]), 0);
  EXPECT_TRUE(Captured_Holds(shown));
  Brin_Image_Header_Free_List(nullptr, list);
}

TEST(CamtronicsXa, RefusalsAreWarnedOfWithTheirTexts)
{
  // The expected texts are warnings, so the message level is set to let them through to the
  // capture.
  Msg_Level_Warning = MSG_WARNING;
  Run_File attributes(3);
  attributes.add(Record(Plain_Frame(0))).add(Run_Attribute_Record());
  const struct {
    Bytes run;
    std::string name;
    const char* text;
  } cases[] = {
      {attributes.bytes(), "RUN01.XA", "This is not an image!"},
      {attributes.bytes(), "header", "We do not need to process the header file"},
      {Bytes(CAMTRONICS_COMPANION_SIZE, 0), "RUN01.XA", "We do not need to process the companion files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The study file is put beside the run so that its absence is not what gets reported. In the
    // case named header, the run takes that same name and replaces it.
    Camtronics_Read read(c.run, {{"header", Study_File().bytes()}}, c.name);
    EXPECT_FALSE(read.outcome.accepted);
    EXPECT_NE(std::find(read.outcome.messages.begin(), read.outcome.messages.end(),
                        std::to_string(MSG_WARNING) + ":" MSG_WARNING_HEAD + c.text),
              read.outcome.messages.end());
  }
  Camtronics_Read alone(attributes.bytes());
  // With no study file present, the warning about it must be the first message, ahead of the
  // refusal itself.
  EXPECT_EQ(alone.outcome.messages.front(),
            std::to_string(MSG_WARNING) + ":" MSG_WARNING_HEAD "Unable to locate file \"header\" in " STYLE_BLUE +
                alone.dir.file(""));
}

TEST(CamtronicsXa, TheCompanionsRunAttributesNameThePatient)
{
  const Bytes data_set = Medcon_Data_Set();
  // Catches a missing or shortened fixture before it can look like a fault of the reader.
  ASSERT_GT(data_set.size(), 4096u);
  Run_File run(2);
  run.add(Record(Lossless_Frame(0))).add(Record(Lossless_Frame(1)));
  // The companion's name differs from the run's in its last character, B after A, and is in lower
  // case here, so the search must ignore case. Its words 11 and 10 are accepted, whereas 12 and 10
  // in the edge cases are not. The study file is there to show that the companion's values win.
  Camtronics_Read read(run.bytes(), {{"e0001s000b", Companion(11, 10, data_set)}, {"header", Study_File().bytes()}},
                       "E0001S000A");
  ASSERT_TRUE(read.outcome.accepted);
  ASSERT_EQ(read.count(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    Brin_Image* ima = read.at(k);
    // The data set's patient; the study file no longer replaces what it set.
    Expect_Fields(ima, {
        FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.patient_ID, "CAM-77"),
        FIELD_IS(g3.hospital_name, "CAM HOSPITAL"),
        // The run's own input, size and format stay; the series header's fields come after.
        FIELD_IS(input_type, INPUT_FILE),
    });
    // The attributes came out of the companion, but the image must still point at the run file, or
    // its pixels would be read from the wrong place.
    EXPECT_EQ(std::string(ima->input), read.dir.file("E0001S000A"));
    EXPECT_EQ(ima->format, FORMAT_CAMTRONICS);
    EXPECT_EQ(ima->x, W);
    EXPECT_EQ(ima->g2.pix_store, 8);
    EXPECT_EQ(Samples_Of(ima), Frame_Samples(static_cast<int>(k)));
    // The data set's long pixel data stayed in the companion, which is gone: it is not read.
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    DICOM_Attribute* pixels = DICOM_Attribute_Get(nullptr, &root, ima->dicom_list, 0x7FE0, 0x0010);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->data, nullptr);
    EXPECT_EQ(DICOM_Attribute_Value_Buffer(nullptr, pixels, 0), nullptr);
  }
}

// A bad frame later in a run is dropped, but when the first one fails the run is still accepted
// with a single record. That record points at the start of record 0, and the failure is reported
// when its pixels are read.
TEST(CamtronicsXa, AFirstFrameThatFailsLeavesTheSeriesRecord)
{
  Run_File run(1);
  run.add(Record(Cjpeg_Frame(W, H)));
  Camtronics_Read read(run.bytes());
  ASSERT_TRUE(read.outcome.accepted);
  ASSERT_EQ(read.count(), 1u);
  EXPECT_EQ(read.at(0)->g2.compression, 1);
  EXPECT_EQ(read.at(0)->file_offset, Series_Size);
  EXPECT_NE(std::find(read.outcome.messages.begin(), read.outcome.messages.end(),
                      "2:" MSG_ERROR_HEAD "Unable to read JPEG image"),
            read.outcome.messages.end());
}

TEST(CamtronicsXa, AMemoryBlockIsRefusedWithTheNoteOnce)
{
  // The run is a valid one with a single frame, so the refusal can only come from its being handed
  // over as a block of memory.
  Expect_Multi_Part_Note_Once(Lossless_Run(1, 1).bytes(), FORMAT_CAMTRONICS);
}

TEST(CamtronicsXa, CutFilesAreReadSafely)
{
  Run_File mixed(4);
  mixed.add(Record(Lossless_Frame(0))).add(Record(Lossless_Frame(1))).add(Record(Plain_Frame(2)));
  const Bytes run = mixed.bytes();
  const Bytes companion = Companion(11, 10, Medcon_Data_Set());
  const Bytes study = Study_File().bytes();
  for (size_t n : Truncation_Lengths(run.size())) {
    SCOPED_TRACE("run cut at " + std::to_string(n));
    Camtronics_Read read(Bytes(run.begin(), run.begin() + static_cast<long>(n)));
    // A cut header or record is refused with the end-of-file text; a cut between records keeps
    // the records before it.
    const bool between = n == mixed.at(0) || n == mixed.at(1) || n == mixed.at(2);
    EXPECT_EQ(read.outcome.accepted, between);
  }
  // A companion only adds information, so however short it is, even empty, the run must still be
  // read.
  for (size_t n : {size_t(0), size_t(600), size_t(1533), size_t(1600), size_t(2500), size_t(9000)}) {
    SCOPED_TRACE("companion cut at " + std::to_string(n));
    Camtronics_Read read(run, {{"E0001S000B", Bytes(companion.begin(), companion.begin() + static_cast<long>(n))}},
                         "E0001S000A");
    EXPECT_TRUE(read.outcome.accepted);
  }
  // 345 ends right after the patient ID that starts at 340, 413 right after the sex byte at 412,
  // and 627 is one byte short of the full file.
  for (size_t n : {size_t(1), size_t(250), size_t(345), size_t(413), size_t(627)}) {
    SCOPED_TRACE("study file cut at " + std::to_string(n));
    Camtronics_Read read(run, {{"header", Bytes(study.begin(), study.begin() + static_cast<long>(n))}});
    EXPECT_TRUE(read.outcome.accepted);
  }
}

}  // namespace
