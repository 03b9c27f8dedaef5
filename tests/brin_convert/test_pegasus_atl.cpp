// Pegasus code streams (alone and with their DICOM companion) and ATL files of several JPEG
// streams, read through the dispatchers and compared with the peers' decodes
// (tools/make_vendor_jpeg_fixtures.py writes vendor_jpeg_fixtures/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_image.h"
#include "local_ATL_Image.h"
#include "local_JPEG_Brin.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "test_lossless_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

const Fixture_Folder Fixtures{"brin_convert/vendor_jpeg_fixtures/"};

// The peer's rows, last row first.
Bytes Rows_Reversed(const Bytes& pixels, size_t row_bytes)
{
  // Copies whole rows from the end of the buffer to its start and keeps the bytes within a row in
  // order. pegasus16 has 20 rows of 24 * 2 = 48 bytes, so bytes 912 to 959 come out first and 0 to
  // 47 last. row_bytes must be above zero, or end would not move.
  Bytes out;
  for (size_t end = pixels.size(); end >= row_bytes; end -= row_bytes)
    out.insert(out.end(), pixels.begin() + static_cast<long>(end - row_bytes),
               pixels.begin() + static_cast<long>(end));
  return out;
}

// Expected in a record's flags together with FLAG_FLIP, with or without a companion.
constexpr uint32_t Pegasus_Stream_Flag = 0x10000;

struct Pegasus_Case {
  const char* name;
  // bytes is the size of one sample, so a row takes width * bytes: 40 bytes for pegasus8 and 48
  // for pegasus16.
  int width, height, bytes;
};
const Pegasus_Case Pegasus_Cases[] = {{"pegasus8", 40, 32, 1}, {"pegasus16", 24, 20, 2}};

TEST(Pegasus, CodeStreamsAloneReadAsFilesAndBlocksWithThePeersRowsTurnedOver)
{
  for (const Pegasus_Case& c : Pegasus_Cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Read_Test_Bytes(Fixtures.Path(std::string(c.name) + ".j2k"));
    {
      Browser_Read detected(Fixtures.Path(std::string(c.name) + ".j2k"));
      EXPECT_EQ(detected.format, FORMAT_PEGASUS);
    }
    Reader_Outcome read = Read_Both_Ways(stream, FORMAT_PEGASUS, true, std::string(c.name) + ".j2k");
    ASSERT_TRUE(read.accepted);
    ASSERT_EQ(read.records.size(), 1u);
    const Brin_Image* ima = read.first;
    // With the stream alone, input and file_data must agree; the companion test below expects them
    // to name two different files.
    Expect_Fields(ima, {
        FIELD_IS(format, FORMAT_PEGASUS),
        // no companion: the NEMA reader never ran
        FIELD_IS(ext, ".j2k"),
        FIELD_IS(input, ima->file_data), FIELD_IS(file_size, stream.size()),
        FIELD_IS(g2.compression, JPEG_KIND_2000), FIELD_IS(x, c.width), FIELD_IS(y, c.height),
    });
    EXPECT_EQ(ima->flags & (FLAG_FLIP | Pegasus_Stream_Flag), FLAG_FLIP | Pegasus_Stream_Flag);
    const Bytes peer = Read_Test_Bytes(Fixtures.Path(std::string(c.name) + ".peer.raw"));
    // The comparison is byte for byte. Rows_Reversed does not swap the bytes of a sample, so the
    // peer's 16-bit samples must lie in the order the record holds them.
    EXPECT_EQ(Pixels_Of(ima), Rows_Reversed(peer, static_cast<size_t>(c.width * c.bytes)));
  }
}

TEST(Pegasus, ACompanionInAnyCaseGivesItsDicomHeaderAndThePixelsStayTheStreams)
{
  const Bytes stream = Read_Test_Bytes(Fixtures.Path("pegasus8.j2k"));
  const Bytes peer = Read_Test_Bytes(Fixtures.Path("pegasus8.peer.raw"));
  for (const char* companion : {"scan.dcm", "scan.DCM"}) {
    SCOPED_TRACE(companion);
    // A new directory on each pass, so that scan.dcm from the first is not there to be found when
    // scan.DCM is tried.
    Temp_Dir dir;
    const std::string path = dir.write_file("scan.j2k", stream.data(), stream.size());
    const Bytes dicom = Read_Test_Bytes(Fixtures.Path("companion.dcm"));
    const std::string companion_path = dir.write_file(companion, dicom.data(), dicom.size());
    Browser_Read read(path);
    ASSERT_EQ(read.format, FORMAT_PEGASUS);
    ASSERT_NE(read.first(), nullptr);
    Brin_Image* ima = read.first();
    Expect_Fields(ima, {
        FIELD_IS(g3.patient_name.family, "Pegasus"), FIELD_IS(g3.patient_ID, "PEG-0042"),
        FIELD_IS(g1.series_num, 7u), FIELD_IS(ext, "dcm"), FIELD_IS(format, FORMAT_PEGASUS),
        FIELD_IS(file_size, stream.size()),
    });
    EXPECT_EQ(ima->flags & (FLAG_FLIP | Pegasus_Stream_Flag), FLAG_FLIP | Pegasus_Stream_Flag);
    EXPECT_EQ(std::string(ima->input), companion_path);
    EXPECT_EQ(std::string(ima->file_data), path);
    EXPECT_EQ(ima->x, 40);
    // The browser read gives the header and this call loads the pixels. They must be the stream's,
    // although input names the DICOM file.
    ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
    EXPECT_EQ(Pixels_Of(ima), Rows_Reversed(peer, 40));
  }
}

TEST(Pegasus, ACompanionThatIsNoDicomFileRefusesTheRead)
{
  const Bytes stream = Read_Test_Bytes(Fixtures.Path("pegasus8.j2k"));
  Temp_Dir dir;
  const std::string path = dir.write_file("scan.j2k", stream.data(), stream.size());
  // Must be written before Browser_Read runs. The same stream is accepted when it stands alone, so
  // the refusal comes from this file beside it.
  dir.write_file("scan.dcm", "no DICOM data set in here");
  Browser_Read read(path);
  EXPECT_EQ(read.first(), nullptr);  // the leak checker sees the list freed
}

TEST(Pegasus, AStreamOfAnotherKindIsNoJpeg2000Image)
{
  // Declared before the read and so destroyed after it: the file outlasts the record that names
  // it.
  Temp_Dir dir;
  const Bytes stream = Read_Test_Bytes(Fixtures.Path("pegasus8.j2k"));
  Browser_Read read(dir.write_file("scan.j2k", stream.data(), stream.size()));
  ASSERT_NE(read.first(), nullptr);
  // Changed after a good header read, so Brin_Image_Get_Image has to go by g2.compression and
  // refuse, though the stream itself would decode.
  read.first()->g2.compression = JPEG_KIND_DCT;
  Capture_Start();
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, read.first()), 0);
  EXPECT_TRUE(Captured_Said(Msg_Level_Error, MSG_ERROR_HEAD "Unable to read JPEG-2000 image"));
}

TEST(Pegasus, CutStreamsAreReadSafely)
{
  const Bytes stream = Read_Test_Bytes(Fixtures.Path("pegasus16.j2k"));
  // A cut before the end of the frame size segment (byte 45) describes no image; later cuts are
  // described, and their pixels refused.
  for (size_t n : Truncation_Sweep(stream, FORMAT_PEGASUS))
    EXPECT_GE(n, 45u);
}

// ---- ATL --------------------------------------------------------------------------------------

// Every sample within tolerance of the peer's (DCT decoders differ in their rounding).
void Expect_Near(const Bytes& got, const Bytes& peer, int tolerance)
{
  // Both buffers are indexed by the same i, so unequal sizes must end the check here. ASSERT_EQ
  // returns from this function alone; the calling test goes on.
  ASSERT_EQ(got.size(), peer.size());
  // Keeps the largest difference, so a bad decode gives one failure instead of one for each
  // sample. With a tolerance of 4, a difference of 4 passes and 5 fails.
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i)
    worst = std::max(worst, std::abs(int(got[i]) - int(peer[i])));
  EXPECT_LE(worst, tolerance);
}

Bytes ATL_Of(const Bytes& streams)
{
  // The header is blank but for its first four bytes, and the streams follow it directly. It takes
  // 512 bytes, so a single stream byte makes the file of 513 used below.
  Bytes file(ATL_HEADER_SIZE, 0x20);
  memcpy(file.data(), "ATLI", 4);
  file.insert(file.end(), streams.begin(), streams.end());
  return file;
}

TEST(ATL, ThreeStreamsGiveThreeRecordsDecodingToTheirPeersPixels)
{
  const Bytes file = Read_Test_Bytes(Fixtures.Path("atl3.atl"));
  std::istringstream offsets(Read_Test_File(Fixtures.Path("atl3.offsets.txt")));
  // Three stream starts and the end of the last stream. A record's file_size is checked against
  // start[k + 1], so it holds the position where its stream ends, not a length.
  uint32_t start[4];
  for (uint32_t& o : start)
    offsets >> o;
  {
    Browser_Read detected(Fixtures.Path("atl3.atl"));
    EXPECT_EQ(detected.format, FORMAT_ATL_I);
  }
  Reader_Outcome read = Read_Both_Ways(file, FORMAT_ATL_I, true, "scan.atl");
  ASSERT_TRUE(read.accepted);
  ASSERT_EQ(read.records.size(), 3u);
  const Bytes peer = Read_Test_Bytes(Fixtures.Path("atl3.peer.raw"));
  const int sizes[3][2] = {{32, 24}, {16, 8}, {24, 16}};
  // The peer file holds the three images one after another at one byte per pixel: 768, 128 and 384
  // bytes, so they start at 0, 768 and 896.
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Brin_Image* ima = read.list.get()[k];
    Expect_Fields(ima, {
        FIELD_IS(file_offset, start[k]), FIELD_IS(file_size, start[k + 1]),
        FIELD_IS(x, sizes[k][0]), FIELD_IS(y, sizes[k][1]),
        FIELD_IS(modality, BRIN_MODALITY('U', 'S')), FIELD_IS(g2.compression, JPEG_KIND_DCT),
    });
    const size_t n = static_cast<size_t>(sizes[k][0] * sizes[k][1]);
    Expect_Near(Pixels_Of(ima), Bytes(peer.begin() + static_cast<long>(at), peer.begin() + static_cast<long>(at + n)), 4);
    at += n;
  }
  EXPECT_TRUE(Truncation_Sweep(file, FORMAT_ATL_I, {0, 100, 513, 514, 600, 1181, 1183, 2000}).size() <= 3u);
}

TEST(ATL, ALosslessStreamDecodesExactly)
{
  const lossless_test::Samples source = lossless_test::Synthetic(20, 12, 1, 12, 5);
  const Bytes stream = lossless_test::Lossless_Encode(source, 20, 12, {});
  Reader_Outcome read = Read_Both_Ways(ATL_Of(stream), FORMAT_ATL_I, true);
  ASSERT_TRUE(read.accepted);
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.first->g2.compression, JPEG_KIND_LOSSLESS);
  const uint16_t* samples = static_cast<const uint16_t*>(read.first->data);
  ASSERT_NE(samples, nullptr);
  // Compared for equality, without the tolerance the DCT streams need, because lossless coding
  // must return the samples it was given.
  EXPECT_EQ(lossless_test::Samples(samples, samples + source.size()), source);
}

TEST(ATL, RefusalsNameTheStream)
{
  const Bytes j2k = Read_Test_Bytes(Fixtures.Path("pegasus8.j2k"));
  const struct {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"513 bytes", ATL_Of(Bytes{0xFF}), "invalid JPEG stream!"},
      {"no start marker", ATL_Of(Bytes(100, 0x11)), "invalid JPEG stream!"},
      {"a JPEG-2000 stream", ATL_Of([&] {
         // The start marker FF D8 gets this stream past the check that refuses the two cases
         // above, so it fails later and with another message.
         Bytes s = {0xFF, 0xD8};
         s.insert(s.end(), j2k.begin(), j2k.end());
         return s;
       }()),
       "unrecognized JPEG image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(c.file, FORMAT_ATL_I);
    EXPECT_FALSE(read.accepted);
    // Comparing the whole vector also demands that the refusal is reported once, with nothing
    // before or after it.
    EXPECT_EQ(read.messages, std::vector<std::string>{"2:" MSG_ERROR_HEAD + std::string(c.message)});
  }
}

}  // namespace
