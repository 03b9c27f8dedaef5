// Philips MRH1 files (format 71): chunk lists built by the layout (no peer writes them), read
// through detection as a file and as a memory block; the chunk walk's refusals; the decoder on
// payloads built here; the cuts of a fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image_read.h"
#include "local_Philips_MRH1.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A chunk: key, little-endian length, payload (length given apart when it lies).
void Chunk(Bytes& file, const std::string& key, const Bytes& payload, int64_t length = -1)
{
  file.insert(file.end(), key.begin(), key.end());
  const uint32_t n =
      static_cast<uint32_t>(length < 0 ? static_cast<int64_t>(payload.size()) : length);
  for (int shift = 0; shift < 32; shift += 8)
    file.push_back(static_cast<unsigned char>(n >> shift));
  file.insert(file.end(), payload.begin(), payload.end());
}

// An IMG1 payload: the 2,048 skipped bytes, then the codes.
Bytes Image_Payload(const Bytes& codes)
{
  Bytes payload(2048, 0xAA);
  payload.insert(payload.end(), codes.begin(), codes.end());
  return payload;
}

// "MRH1" (with 80 bytes, for the detection), the other chunks, "EOF1".
Bytes File_Of(const std::vector<std::pair<std::string, Bytes>>& chunks)
{
  Bytes file;
  Chunk(file, "MRH1", Bytes(80, ' '));
  for (const auto& c : chunks)
    Chunk(file, c.first, c.second);
  Chunk(file, "EOF1", {});
  return file;
}

const int16_t* Pixels(const Brin_Image* ima)
{
  return static_cast<const int16_t*>(ima->data);
}

TEST(PhilipsMRH1Test, TheChunksGiveTheRecordAndTheLastImageChunkThePixels)
{
  const Bytes one = File_Of({{"SDAT", Bytes(10, 1)}, {"IMG1", Image_Payload({5, 0x7F, 2})}});
  ASSERT_EQ(Detected_Format(one), FORMAT_PHILIPS_MRH1);
  Reader_Outcome read = Read_Both_Ways(one, 0, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(x, 256), FIELD_IS(y, 256), FIELD_IS(g2.compression, 1), FIELD_IS(g2.pix_sign, 1),
      FIELD_IS(g2.pix_size, 12), FIELD_IS(g4.manufacturer, "Philips"),
      FIELD_IS(file_offset, 8u + 80 + 8 + 10),
  });
  EXPECT_EQ(ima->flags & 0x44u, 0x44u);

  read = Read_As_Memory(one, FORMAT_PHILIPS_MRH1);
  Brin_Image* record = read.list.get()[0];
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, record), 1);
  EXPECT_EQ(Pixels(record)[0], 5);
  EXPECT_EQ(Pixels(record)[1], 4);
  EXPECT_EQ(Pixels(record)[2], 6);
  EXPECT_EQ(Pixels(record)[3], 0);

  // Two image chunks: the second one's.
  const Bytes two = File_Of({{"IMG1", Image_Payload({1})}, {"PNAM", Bytes(3, 'x')},
                             {"IMG1", Image_Payload({9})}});
  read = Read_Both_Ways(two, FORMAT_PHILIPS_MRH1, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->file_offset, 88u + 8 + 2049 + 8 + 3);
  read = Read_As_Memory(two, FORMAT_PHILIPS_MRH1);
  record = read.list.get()[0];
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, record), 1);
  EXPECT_EQ(Pixels(record)[0], 9);
}

TEST(PhilipsMRH1Test, TheChunkWalkRefusesWhatTheInputCannotHold)
{
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"no EOF1: the next key is missing",
       [] {
         Bytes f;
         Chunk(f, "MRH1", Bytes(80, ' '));
         return f;
       }(),
       "End of File while reading: (0 /vs/ 4) (<input>)"},
      {"a length of 0xFFFFFFF0",
       [] {
         Bytes f;
         Chunk(f, "MRH1", Bytes(80, ' '));
         Chunk(f, "SDAT", Bytes(4, 0), 0xFFFFFFF0);
         return f;
       }(),
       "End of File while reading: (4 /vs/ 2147483647) (<input>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Expect_Refused_Saying(c.file, FORMAT_PHILIPS_MRH1, c.message);
  }
  // A chunk of length 0 is walked over and traced as such.
  TRACE_MODE = 3;
  Bytes empty = File_Of({{"PAID", {}}, {"IMG1", Image_Payload({})}});
  EXPECT_TRUE(Read_Both_Ways(empty, FORMAT_PHILIPS_MRH1).accepted);
  EXPECT_TRUE(Captured_Holds(MSG_TRACE_2, "-->key:\"PAID\" length:0"));
}

TEST(PhilipsMRH1Test, TheImageReadChecksItsKeyAndItsLength)
{
  const Bytes file = File_Of({{"IMG1", Image_Payload({1, 2, 3})}});
  Reader_Outcome read = Read_As_Memory(file, FORMAT_PHILIPS_MRH1);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  ima->file_offset = 12;  // inside the "MRH1" chunk's blank payload
  Capture_Start();
  EXPECT_LE(Brin_Image_Get_Image(nullptr, ima), 0);
  EXPECT_TRUE(Captured_Said(2, MSG_ERROR_HEAD "Invalid key:\"    \" (should be \"IMG1\")"));
  EXPECT_EQ(ima->data, nullptr);

  // An IMG1 key whose payload runs past the end: refused before anything is allocated.
  Bytes cut = file;
  cut.resize(88 + 8 + 100);
  read = Read_As_Memory(cut, FORMAT_PHILIPS_MRH1);
  EXPECT_FALSE(read.accepted);  // the walk fails the same way
  Bytes lying;
  Chunk(lying, "MRH1", Bytes(80, ' '));
  Chunk(lying, "IMG1", Bytes(16, 0), 16);
  Chunk(lying, "EOF1", {});
  read = Read_As_Memory(lying, FORMAT_PHILIPS_MRH1);
  ima = read.list.get()[0];
  lying[88 + 4] = 0xF0;  // the block the record reads: its length now 0x000000F0
  lying[88 + 5] = 0xFF;
  lying[88 + 6] = 0xFF;
  lying[88 + 7] = 0xFF;
  ima->input = reinterpret_cast<char*>(lying.data());
  Capture_Start();
  EXPECT_LE(Brin_Image_Get_Image(nullptr, ima), 0);
  EXPECT_TRUE(Captured_Holds("End of File while reading:"));
  EXPECT_EQ(ima->data, nullptr);
}

// The decoder on a record of 256 x 256 zeros.
struct Decoded {
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  explicit Decoded(const Bytes& payload)
  {
    ima->x = ima->y = 256;
    Brin_Image_Set_Data(ima, calloc(256 * 256, 2), 256 * 256 * 2);
    EXPECT_EQ(Philips_MRH1_Decode(ima, payload.data(), payload.size()), 1);
  }
  ~Decoded() { Brin_Image_Free_Header(nullptr, ima); }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  int16_t at(size_t i) const { return Pixels(ima)[i]; }
};

TEST(PhilipsMRH1Test, TheDecoderSumsEachRowAndClampsWhatItStores)
{
  {
    SCOPED_TRACE("2,048 bytes: zeros");
    Decoded d(Bytes(2048, 0x11));
    for (size_t i = 0; i < 256 * 256; ++i)
      ASSERT_EQ(d.at(i), 0);
  }
  {
    SCOPED_TRACE("0x40 starts at -64; the next row starts again from 0; 0x80 to 0xFF signed");
    Bytes codes(256, 0);
    codes[0] = 0x40;
    codes.insert(codes.end(), {0x03, 0xFF, 0x80});
    Decoded d(Image_Payload(codes));
    EXPECT_EQ(d.at(0), -64);
    EXPECT_EQ(d.at(255), -64);
    EXPECT_EQ(d.at(256), 3);
    EXPECT_EQ(d.at(257), 2);
    EXPECT_EQ(d.at(258), -126);
    EXPECT_EQ(d.at(259), 0);
  }
  {
    SCOPED_TRACE("the 4,096 clamp and the true sum after it");
    Bytes codes(66, 0x3F);  // pixel i holds 63 (i + 1): 4,095 at 64, 4,158 at 65
    codes.insert(codes.end(), {0x7F, 0x40});  // 4,157, then 4,093
    Decoded d(Image_Payload(codes));
    EXPECT_EQ(d.at(64), 4095);
    EXPECT_EQ(d.at(65), 4096);
    EXPECT_EQ(d.at(66), 4096);
    EXPECT_EQ(d.at(67), 4093);
  }
  {
    SCOPED_TRACE("below -1,024");
    Bytes codes(20, 0x40);  // -64 each
    Decoded d(Image_Payload(codes));
    EXPECT_EQ(d.at(14), -960);
    EXPECT_EQ(d.at(15), -1024);
    EXPECT_EQ(d.at(16), -1024);
  }
}

TEST(PhilipsMRH1Test, EveryCutEndsCleanly)
{
  Bytes codes;
  for (int i = 0; i < 600; ++i)
    codes.push_back(static_cast<unsigned char>(i * 37));
  const Bytes file = File_Of({{"SDAT", Bytes(12, 2)}, {"IMG1", Image_Payload(codes)}});
  EXPECT_TRUE(Truncation_Sweep(file, 0).empty());  // every cut loses "EOF1"
}

}  // namespace
