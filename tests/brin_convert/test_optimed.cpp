// Optimed XA run files with and without the folder's "ARCHIVE.PAT": the frame table of lossless
// frames, the plain frames, the study record and its run entry, read through the dispatchers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_image.h"
#include "local_JPEG_Brin.h"
#include "local_Optimed.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "test_lossless_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using lossless_test::Samples;

const int W = 16, H = 12;

Samples Frame_Samples(int k)
{
  return lossless_test::Synthetic(W, H, 1, 10, k + 1);
}

Bytes Lossless_Frame(int k)
{
  return lossless_test::Lossless_Encode(Frame_Samples(k), W, H, {});
}

// "DIMA", the compression byte, three unread bytes, then each stream behind its length.
Bytes Run_File(const std::vector<Bytes>& streams)
{
  Bytes file = {'D', 'I', 'M', 'A', 1, 0, 0, 0};
  for (const Bytes& s : streams) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    for (int b = 0; b < 4; ++b)
      file.push_back(static_cast<unsigned char>(n >> (8 * b)));
    file.insert(file.end(), s.begin(), s.end());
  }
  return file;
}

// The 670-byte study record (behind a label when one is given) with run entries.
struct Archive {
  Byte_Builder b;
  size_t at = 0;
  explicit Archive(const std::string& label = "")
  {
    if (!label.empty()) {
      b.text(0, label, label.size());
      b.u8(3, 0);
      at = 4;
    }
    b.fill(at, OPTIMED_RECORD_SIZE, 0);
    b.text(at + 0, "DOE^JANE", 8).text(at + 30, "OPT-1", 5).text(at + 45, "20240315", 8);
    b.text(at + 54, "101500", 6).u8(at + 70, 'F').text(at + 180, "HOS", 3);
    injections(9).size(W, H);
  }
  Archive& injections(uint8_t n)
  {
    b.u8(at + 102, n);
    return *this;
  }
  Archive& size(uint16_t x, uint16_t y)
  {
    b.u16(at + 103, x, Little_Endian).u16(at + 105, y, Little_Endian);
    return *this;
  }
  Archive& run(int n, char plane, uint8_t speed, uint16_t images)
  {
    const size_t e = at + 270 + 4 * static_cast<size_t>(n - 1);
    b.u8(e, static_cast<uint8_t>(plane)).u8(e + 1, speed).u16(e + 2, images, Little_Endian);
    return *this;
  }
  Bytes bytes() const { return b.vector(); }
};

struct Optimed_Read {
  Temp_Dir dir;
  Reader_Outcome outcome;
  Optimed_Read(const Bytes& run, const Bytes& archive, const std::string& name = "XA07.dat",
               bool pixels = true)
  {
    if (!archive.empty())
      dir.write_file("ARCHIVE.PAT", archive.data(), archive.size());
    outcome = Read_As_File(dir, run, FORMAT_OPTIMED_XA, name, pixels);
  }
  const Brin_Image* at(size_t k) const { return outcome.list.get()[k]; }
};

Samples Samples_Of(const Brin_Image* ima)
{
  const uint16_t* p = static_cast<const uint16_t*>(ima->data);
  return p != nullptr ? Samples(p, p + ima->data_size / 2) : Samples();
}

// dcmcjpeg's lossless stream of frame k's samples.
Bytes Dcmcjpeg_Frame(int k)
{
  return lossless_test::Dcmcjpeg_Lossless_Stream(Frame_Samples(k), W, H, 10);
}

TEST(Optimed, LosslessFramesWithoutArchiveDecodeToTheirSource)
{
  // The test encoder's frames and one of dcmcjpeg.
  const std::vector<Bytes> frames = {Lossless_Frame(0), Dcmcjpeg_Frame(1), Lossless_Frame(2)};
  ASSERT_FALSE(frames[1].empty());
  Optimed_Read read(Run_File(frames), {});
  ASSERT_TRUE(read.outcome.accepted);
  ASSERT_EQ(read.outcome.records.size(), 3u);
  const uint32_t l0 = static_cast<uint32_t>(frames[0].size()), l1 = static_cast<uint32_t>(frames[1].size());
  const uint32_t offsets[] = {8, 12 + l0, 16 + l0 + l1};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Brin_Image* ima = read.at(k);
    Expect_Fields(ima, {
        FIELD_IS(file_offset, offsets[k]), FIELD_IS(g1.image_num, static_cast<uint32_t>(k + 1)),
        FIELD_IS(g2.compression, JPEG_KIND_LOSSLESS), FIELD_IS(modality, BRIN_MODALITY('X', 'A')),
        FIELD_IS(g4.manufacturer, "Optimed"), FIELD_IS(x, W),
    });
    EXPECT_EQ(Samples_Of(ima), Frame_Samples(k));
  }
}

TEST(Optimed, TheRunEntryOfArchiveDescribesTheFrames)
{
  const std::vector<Bytes> five(5, Lossless_Frame(0));
  Optimed_Read read(Run_File(five), Archive().run(7, 'F', 25, 2).bytes());
  ASSERT_TRUE(read.outcome.accepted);
  ASSERT_EQ(read.outcome.records.size(), 2u);
  const Brin_Image* ima = read.at(1);
  Expect_Fields(ima, {
      FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.patient_ID, "OPT-1"),
      FIELD_IS(g1.study_date.day, 15), FIELD_IS(g3.patient_sex, 'F'),
      FIELD_IS(g3.hospital_name, "HOS"), FIELD_IS(scan_type, SCAN_CORONAL),
      FIELD_IS(g1.frame_time, 40.0f), FIELD_IS(g1.series_num, 8u), FIELD_IS(g1.nb_temporal_pos, 2),
      FIELD_IS(g1.temporal_pos, 2),
  });
}

const std::string Archive_Error = "2:" MSG_ERROR_HEAD "Error reading ARCHIVE.PAT";

struct Optimed_Case {
  const char* what;
  Bytes run;
  Bytes archive;
  std::string name;
  size_t records;  // with accepted
  bool accepted;
  std::vector<std::string> messages;
  std::function<void(const Optimed_Read&)> check;
};

TEST(Optimed, EdgeCases)
{
  const Bytes f0 = Lossless_Frame(0);
  const Bytes dct = lossless_test::Cjpeg_Stream(lossless_test::Synthetic(W, H, 1, 8), W, H);
  ASSERT_FALSE(dct.empty());
  Bytes past_end = Run_File({f0, f0});
  past_end.resize(past_end.size() - 1);
  const Optimed_Case cases[] = {
      {"image count 0", Run_File({f0}), Archive().run(7, 'L', 0, 0).bytes(), "XA07.dat", 1, false, {}, nullptr},
      {"a second frame past the end", past_end, {}, "XA07.dat", 1, true,
       {"2:" MSG_ERROR_HEAD "Bad frame size for frame #2"}, nullptr},
      {"a DCT first frame", Run_File({dct, f0}), {}, "XA07.dat", 1, false,
       {"2:" MSG_ERROR_HEAD "Bad JPEG image for frame #1"},
       nullptr},
      {"plane L", Run_File({f0}), Archive().run(7, 'L', 0, 3).bytes(), "XA07.dat", 1, true, {},
       [](const Optimed_Read& r) { EXPECT_EQ(r.at(0)->scan_type, SCAN_SAGITTAL); }},
      {"a label before the record", Run_File({f0}), Archive("LBL").run(7, 'F', 10, 3).bytes(), "XA07.dat", 1, true, {},
       [](const Optimed_Read& r) { EXPECT_FLOAT_EQ(r.at(0)->g1.frame_time, 100.0f); }},
      {"run 07 of 5 injections", Run_File({f0}), Archive().injections(5).bytes(), "XA07.dat", 0, false,
       {"2:" MSG_ERROR_HEAD "Injection number out of range (7 /vs/ 1 to 5)", Archive_Error}, nullptr},
      {"run 150 of 200 injections", Run_File({f0}), Archive().injections(200).bytes(), "XA150.dat", 0, false,
       {"2:" MSG_ERROR_HEAD "Injection number out of range (150 /vs/ 1 to 100)", Archive_Error}, nullptr},
      {"ARCHIVE.PAT of 600 bytes", Run_File({f0}), Bytes(600, 'a'), "XA07.dat", 0, false, {Archive_Error}, nullptr},
      {"plain 512 x 512 frames", Bytes(2621440, 7), {}, "XA07.dat", 10, true, {},
       [](const Optimed_Read& r) {
         EXPECT_EQ(r.at(9)->file_offset, 9u * 262144u);
         EXPECT_EQ(r.at(0)->g2.compression, 0);
       }},
      {"plain frames of 0 x 0", Bytes(4096, 7), Archive().size(0, 0).run(7, 'F', 0, 3).bytes(), "XA07.dat", 0, false, {}, nullptr},
  };
  for (const Optimed_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Optimed_Read read(c.run, c.archive, c.name, false);
    if (c.records > 0) {
      EXPECT_EQ(read.outcome.records.size(), c.records);
    }
    std::vector<std::string> errors;
    for (const std::string& m : read.outcome.messages)
      if (m.rfind("2:", 0) == 0)
        errors.push_back(m);
    if (c.accepted) {
      EXPECT_TRUE(read.outcome.accepted);
    }
    EXPECT_EQ(errors, c.messages);
    if (c.check && read.outcome.accepted)
      c.check(read);
  }
}

TEST(Optimed, AMemoryBlockIsRefusedWithTheNoteOnce)
{
  Expect_Multi_Part_Note_Once(Run_File({Lossless_Frame(0)}), FORMAT_OPTIMED_XA);
}

TEST(Optimed, CutRunFilesAreReadSafely)
{
  const Bytes run = Run_File({Lossless_Frame(0), Lossless_Frame(1)});
  Temp_Dir dir;
  for (size_t n : Truncation_Lengths(run.size())) {
    SCOPED_TRACE(n);
    Reader_Outcome read = Read_As_File(dir, Bytes(run.begin(), run.begin() + static_cast<long>(n)),
                                       FORMAT_OPTIMED_XA, "XA07.dat", true);
    (void)read;
  }
}

}  // namespace
