// Materialise files: the key-word header read through the dispatcher from a file and from a
// memory block, and the pixels of an ImageMagick-written PGM behind such a header.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "peer_pgm.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_read.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using MaterialiseTest = ::testing::Test;

// The opening line of each header here. It has no colon or value, yet counts as a line with a key
// and so does not end the header.
const std::string First = "MATERIALISE_IMAGE_FILE\n";
// Valid sizes for cases about other keys. Where a case repeats X_SIZE with another number, the 512
// shows that the later line was not used.
const std::string Sizes = "X_SIZE: 512\nY_SIZE: 512\n";

// Where the header of a Materialise text ends: after its "HEADER_END" line, or after the
// line feed of its first line without a key.
size_t Header_End(const std::string& text)
{
  // The result when no line ends the header: the whole text.
  size_t end = text.size();
  for (size_t at = 0; at < text.size();) {
    // A last line without its line feed is incomplete and cannot end the header.
    const size_t feed = text.find('\n', at);
    if (feed == std::string::npos)
      break;
    const std::string line = text.substr(at, feed - at);
    // The key runs up to the first colon, blank or tab, or over the whole line when there is none.
    // An empty line and a line that starts with a blank both give an empty key.
    const std::string key = line.substr(0, line.find_first_of(": \t"));
    if (key.empty() || key == "HEADER_END") {
      // The line feed belongs to the header, hence the 1. For First + Sizes + "\nX_SIZE: 3\n" the
      // empty line is at 23 + 24 = 47, so the header ends at 48 and the ten bytes after it do not
      // count.
      end = feed + 1;
      break;
    }
    at = feed + 1;
  }
  return end;
}

// The header text is the whole input, without pixels; check looks at the record read from it.
struct Case {
  const char* what;
  std::string header;
  std::function<void(const Brin_Image&)> check;
};

TEST_F(MaterialiseTest, TheHeaderSetsTheRecordAsItsKeysSay)
{
  const Case cases[] = {
      {"a whole header",
       First + "X_SIZE: 512\nY_SIZE: 512\nZ_SIZE: 1\nPIXEL_TYPE: US\nHEADER_SIZE: 1024\nHEADER_END\n",
       [](const Brin_Image& r) {
         // US gives unsigned 16-bit samples with high bit 15. The file offset is the value of
         // HEADER_SIZE, not the length of the text, which is far shorter.
         Expect_Fields(&r, {
             FIELD_IS(x, 512), FIELD_IS(y, 512), FIELD_IS(z, 1), FIELD_IS(g2.pix_store, 16),
             FIELD_IS(g2.pix_size, 16), FIELD_IS(g2.pix_sign, 0), FIELD_IS(g2.pix_high_bit, 15),
             FIELD_IS(file_offset, 1024u), FIELD_IS(modality, BRIN_MODALITY('O', 'T')),
         });
         // The header sets 16-bit samples but does not mark their byte order as known.
         EXPECT_EQ(r.flags & FLAG_BYTE_ORDER_TRUSTED, 0u);
       }},
      {"a colon", First + "X_SIZE:512\nY_SIZE:7\nHEADER_END\n",
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 512); }},
      {"a tab", First + "X_SIZE\t512\nY_SIZE:7\nHEADER_END\n",
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 512); }},
      {"three blanks", First + "X_SIZE   512\nY_SIZE:7\nHEADER_END\n",
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 512); }},
      {"a lower-case key", First + Sizes + "x_size: 4\nHEADER_END\n",
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 512); }},
      {"a pixel type with a trailing blank", First + Sizes + "PIXEL_TYPE: US \nHEADER_END\n",
       [](const Brin_Image& r) { EXPECT_EQ(r.g2.pix_size, 8); }},  // the post-processing's 8
      {"signed words", First + Sizes + "PIXEL_TYPE: S\n\n", [](const Brin_Image& r) {
         // S differs from US in the sign only; the empty line ends this header in place of
         // HEADER_END.
         EXPECT_EQ(r.g2.pix_store, 16);
         EXPECT_EQ(r.g2.pix_sign, 1);
       }},
      {"an empty line ends the header", First + Sizes + "\nX_SIZE: 3\n",
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 512); }},
      {"a line that starts with a blank ends it too", First + Sizes + " X_SIZE: 3\n",
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 512); }},
      {"texts kept once, trimmed", First + Sizes +
       "IMAGE_NAME:   \nIMAGE_NAME:  slice 1 \nIMAGE_NAME: slice 2\nINSTITUTE: Caf\xE9\n"
       "PATIENT_NAME: Doe^John\nHEADER_END\n",
       [](const Brin_Image& r) {
         // The blank name does not claim the field, the second is stored without its outer blanks,
         // and the third comes too late.
         EXPECT_STREQ(r.g1.image_comment, "slice 1");
         // The byte 0xE9 is replaced by an underscore and the header is still accepted.
         EXPECT_STREQ(r.g3.hospital_name, "Caf_");
         // The caret separates the family name from the rest.
         EXPECT_STREQ(r.g3.patient_name.family, "Doe");
       }},
      {"reals", First + Sizes + "PIXEL_SIZE: 0.75\nGANTRY_TILT: -12.5\nSLICE_POS: 33\nHEADER_END\n",
       [](const Brin_Image& r) {
         // One PIXEL_SIZE serves both directions.
         EXPECT_FLOAT_EQ(r.g1.inc.x, 0.75f);
         EXPECT_FLOAT_EQ(r.g1.inc.y, 0.75f);
         EXPECT_FLOAT_EQ(r.g4.gantry_tilt, -12.5f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(c.header, FORMAT_MATERIALISE);
    ASSERT_TRUE(read.accepted) << ::testing::PrintToString(read.messages);
    c.check(*read.first);
    // A cut is a header only when it still holds the line that ends it, with its line feed.
    for (size_t n : Truncation_Sweep(c.header, FORMAT_MATERIALISE))
      EXPECT_GE(n, Header_End(c.header)) << n;
  }
}

TEST_F(MaterialiseTest, FaultsAreReportedAndTheEndOfTheInputRefusesTheHeader)
{
  // Two faults in one input: the odd byte is reported but reading goes on, and then the text stops
  // without an end line, so the next read gets 0 bytes of 1. The byte shows as 0xFFFFFFE9 because
  // it is widened as a negative char.
  Reader_Outcome read = Read_Both_Ways(First + Sizes + "INSTITUTE: Caf\xE9\n", FORMAT_MATERIALISE);
  EXPECT_FALSE(read.accepted);
  EXPECT_EQ(read.messages,
            (std::vector<std::string>{
                "2:" MSG_ERROR_HEAD " Non print. caract. 0xFFFFFFE9 in header",
                "2:End of File while reading: (0 /vs/ 1) (<input>)"}));
  // The captured text also holds the fault with a stream as its source, where the outcome's list
  // has <input>.
  EXPECT_TRUE(Captured_Holds("(0 /vs/ 1) (from stream)"));

  // 79 characters make a line, an eightieth refuses it.
  EXPECT_TRUE(Read_Both_Ways(First + "INSTITUTE: " + std::string(68, 'i') + "\n" + Sizes + "\n",
                             FORMAT_MATERIALISE)
                  .accepted);
  // "INSTITUTE: " has 11 characters, so 68 letters make 79 and 69 make 80.
  read = Read_Both_Ways(First + "INSTITUTE: " + std::string(69, 'i') + "\n" + Sizes + "\n",
                        FORMAT_MATERIALISE);
  EXPECT_FALSE(read.accepted);
  // The long line alone refuses the header; no end-of-file message follows it.
  EXPECT_EQ(read.messages, std::vector<std::string>{
                               "2:" MSG_ERROR_HEAD "line too long (>80) in Materialise header"});
}

TEST_F(MaterialiseTest, TheDumpShowsEveryLineWithAKey)
{
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  // The percent sign must reach the dump unchanged.
  Reader_Outcome read = Read_Both_Ways(First + Sizes + "COMMENT: 100%\n\n", FORMAT_MATERIALISE);
  ASSERT_TRUE(read.accepted);
  const std::vector<std::string> dump = Captured_Texts(MSG_TRACE);
  // The literals are split after \x01 because a hexadecimal escape takes in every hex digit that
  // follows, so "\x01512" would be read as one character.
  for (const std::string& line :
       {std::string("\x02\xF1------ ------ Materialise Header ------ ------"),
        std::string("\x02   MATERIALISE_IMAGE_FILE : \x01"),
        std::string("\x02                   X_SIZE : \x01" "512"),
        std::string("\x02                  COMMENT : \x01" "100%")})
    EXPECT_NE(std::find(dump.begin(), dump.end(), line), dump.end()) << line;
}

// The samples of ImageMagick's 8-bit PGM behind a Materialise header read back as written.
TEST_F(MaterialiseTest, PixelsOfAPeerMadePgmReadBackEqualToItsSamples)
{
  if (ImageMagick_Program().empty())
    GTEST_SKIP() << "ImageMagick is not installed";
  Temp_Dir dir;
  // The fixed seed makes the noise repeatable; 9 x 4 samples of 8 bits are 36 bytes.
  const Peer_Pgm pgm =
      Make_Peer_Pgm(dir.file("noise.pgm"), "-size 9x4 xc:gray50 -seed 7 +noise Random -depth 8");
  const std::string& samples = pgm.samples;
  ASSERT_EQ(samples.size(), 36u);
  std::string file = First + "X_SIZE: 9\nY_SIZE: 4\nZ_SIZE: 1\nPIXEL_TYPE: UB\nHEADER_SIZE: 256\nHEADER_END\n";
  // The header text is 96 bytes long, and zeros fill it up to the 256 that HEADER_SIZE announces.
  // This must come before the samples are appended, so that they start exactly there.
  file.resize(256, '\0');
  file += samples;
  // With format 0 the file must be recognised by its content.
  Reader_Outcome read = Read_Both_Ways(file, 0, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->format, FORMAT_MATERIALISE);
  Brin_Image* ima = read.list.get()[0];
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  // The size is settled first because the comparison below reads 36 bytes from data. It passes the
  // length explicitly, since a sample may be 0.
  ASSERT_EQ(ima->data_size, 36u);
  EXPECT_EQ(std::string(static_cast<const char*>(ima->data), 36), samples);

  const std::vector<unsigned char> bytes(file.begin(), file.end());
  // The 11 covers the ten letters of HEADER_END and its line feed, so no cut below 96 bytes may
  // pass. Longer cuts may, even without padding or pixels.
  for (size_t n : Truncation_Sweep(bytes, FORMAT_MATERIALISE))
    EXPECT_GE(n, file.find("HEADER_END") + 11);  // the header's end must be inside the cut
}

}  // namespace
