// The raw image file: its key:value header read through the dispatcher from a file and from a
// memory block, the data file it names, and pixels that ImageMagick wrote, read back by the
// generic pixel read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_read.h"
#include "local_Raw.h"
#include "peer_pgm.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using RawTest = ::testing::Test;

// The sizes and pixel type that a header cannot do without. It ends with a line feed, so keys
// appended by a case start on a line of their own.
const std::string Minimal = "x:256 y:256 pixel_size:16\n";

struct Raw_Case {
  const char* what;
  std::string header;
  // Called only for an accepted header. The magic word case leaves it empty, since being accepted
  // is all that case asks for.
  std::function<void(const Brin_Image&)> check;
};

TEST_F(RawTest, TheHeaderSetsTheRecordAsItsKeysSay)
{
  // Some cases rest on counting. x:70000 keeps its low 16 bits, 70000 - 65536 = 4464. The longest
  // accepted line is "hospital:", 9 characters, plus 502 letters, 511 in all. In "junk x:5" the
  // word without a colon hides x:5, and "x : 9" sets nothing either, so x stays 256. Of the three
  // patient_id keys the empty one does not count, and the first with a value, A1, is kept.
  const Raw_Case cases[] = {
      {"a minimal header", "x:256 y:256 pixel_size:16",
       [](const Brin_Image& r) {
         // z and t have no key in this header and come out as 1, and the modality as OT. The high
         // bit follows from the size: 16 - 1 = 15.
         Expect_Fields(&r, {
             FIELD_IS(x, 256), FIELD_IS(y, 256), FIELD_IS(z, 1), FIELD_IS(t, 1),
             FIELD_IS(g2.pix_store, 16), FIELD_IS(g2.pix_high_bit, 15),
             FIELD_IS(modality, BRIN_MODALITY('O', 'T')),
         });
         EXPECT_NE(r.flags & FLAG_BYTE_ORDER_TRUSTED, 0u);
         EXPECT_EQ(r.file_offset, 0u);
       }},
      {"store 16 then size 12", "x:2 y:2\npixel_store:16\npixel_size:12",
       [](const Brin_Image& r) {
         EXPECT_EQ(r.g2.pix_store, 16);
         EXPECT_EQ(r.g2.pix_size, 12);
         // The order of the two keys decides the high bit. With pixel_store:16 first it ends at 16
         // - 1 = 15, and the later pixel_size:12 does not lower it.
         EXPECT_EQ(r.g2.pix_high_bit, 15);
       }},
      {"size 12 then store 16", "x:2 y:2\npixel_size:12\npixel_store:16",
       [](const Brin_Image& r) {
         EXPECT_EQ(r.g2.pix_store, 16);
         EXPECT_EQ(r.g2.pix_size, 12);
         // The same keys the other way round: pixel_size:12 comes first, the high bit ends at 12 -
         // 1 = 11, and the later pixel_store:16 does not raise it.
         EXPECT_EQ(r.g2.pix_high_bit, 11);
       }},
      {"size alone", "x:2 y:2 pixel_size:12",
       [](const Brin_Image& r) { EXPECT_EQ(r.g2.pix_store, 12); }},
      {"capitals and commas", "X:5,Y:6,PIXEL_SIZE:8",
       [](const Brin_Image& r) {
         // Keys match in capitals too, and a comma separates tokens just as a blank or a line feed
         // does.
         EXPECT_EQ(r.x, 5);
         EXPECT_EQ(r.y, 6);
       }},
      {"the low bits of an integer", "x:70000 y:1 pixel_size:8",
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 70000 & 0xFFFF); }},
      {"synonyms", Minimal + "dim_h:2.5 dim_y:3 serie_num:4 epais:1.5\ndim_x:7 series_num:9",
       [](const Brin_Image& r) {
         // Synonyms write the same field and the last one read wins: dim_h gives 2.5 and dim_x
         // then 7, serie_num gives 4 and series_num then 9.
         Expect_Fields(&r, {
             FIELD_IS(g1.dim.x, 7.0f), FIELD_IS(g1.dim.y, 3.0f), FIELD_IS(g1.series_num, 9u),
             FIELD_IS(g1.thick.z, 1.5f),
         });
       }},
      {"a quoted name", Minimal + "patient_name:\"Doe, John\" thickness:2",
       [](const Brin_Image& r) {
         // The quotes keep the comma and the blank inside the value; outside quotes either would
         // end the token. The name is then split at the comma into family and given name.
         EXPECT_STREQ(r.g3.patient_name.family, "Doe");
         EXPECT_STREQ(r.g3.patient_name.given, "John");
         EXPECT_FLOAT_EQ(r.g1.thick.z, 2.0f);
       }},
      {"a comment inside a value", Minimal + "hospital:St#  Mary  \nhospital:Other",
       [](const Brin_Image& r) {
         // The # ends the value, and the rest of the line becomes a comment with its outer blanks
         // removed. The second hospital key changes nothing, as the field already has a value.
         EXPECT_STREQ(r.g3.hospital_name, "St");
         EXPECT_STREQ(r.g3.comments[0], "Mary");
       }},
      {"ten comments stored, the eleventh not",
       Minimal + "#   \n*1\n#2\n#3\n#4\n#5\n#6\n#7\n#8\n#9\n#10\n#\n",
       [](const Brin_Image& r) {
         // Ten slots, filled in order: the blank comment uses up slot 0, "*1" goes to slot 1 and
         // "#9" to slot 9. "#10" is the eleventh and finds no slot. A line may open its comment
         // with * as well as #.
         EXPECT_EQ(r.g3.comments[0], nullptr);  // blanks only: counted, not stored
         EXPECT_STREQ(r.g3.comments[1], "1");
         EXPECT_STREQ(r.g3.comments[9], "9");
       }},
      {"a token without a colon hides the rest of its line", Minimal + "junk x:5\nx : 9",
       [](const Brin_Image& r) { EXPECT_EQ(r.x, 256); }},
      {"orientation words", Minimal + "slice_orientation:TRANSVERSE",
       [](const Brin_Image& r) { EXPECT_EQ(r.scan_type, SCAN_AXIAL); }},
      {"the first five letters", Minimal + "slice_orientation:Transversal",
       [](const Brin_Image& r) { EXPECT_EQ(r.scan_type, SCAN_AXIAL); }},
      {"a word too short", Minimal + "slice_orientation:coronal\nslice_orientation:ax",
       [](const Brin_Image& r) { EXPECT_EQ(r.scan_type, SCAN_CORONAL); }},
      {"sex Unknown", Minimal + "patient_sex:Unknown",
       [](const Brin_Image& r) { EXPECT_EQ(r.g3.patient_sex, 'O'); }},
      {"sex unknown", Minimal + "patient_sex:unknown",
       [](const Brin_Image& r) { EXPECT_EQ(r.g3.patient_sex, 'u'); }},
      {"sex F", Minimal + "patient_sex:F", [](const Brin_Image& r) { EXPECT_EQ(r.g3.patient_sex, 'F'); }},
      {"the magic word", "magic:RAW_DATA\n" + Minimal, [](const Brin_Image&) {}},
      {"float mapping", Minimal + "pixel_scale:2 float_offset:10 float_scale:0.5",
       [](const Brin_Image& r) {
         // Both results agree with a division by float_scale: 10 / 0.5 = 20 for the offset and 2 /
         // 0.5 = 4 for the scale.
         EXPECT_FLOAT_EQ(r.g2.pix_offset, 20.0f);
         EXPECT_FLOAT_EQ(r.g2.pix_scale, 4.0f);
       }},
      {"one direction only", Minimal + "dir_h_x:1",
       [](const Brin_Image& r) { EXPECT_EQ(r.flags & 3u, 0u); }},
      {"both directions", Minimal + "dir_h_x:1 dir_v_y:1",
       [](const Brin_Image& r) { EXPECT_EQ(r.flags & 3u, 3u); }},
      {"the patient orientation", Minimal + "patient_orientation:feet_in patient_rotation:prone",
       [](const Brin_Image& r) {
         EXPECT_EQ(r.g3.patient_orientation, 0x20);
         EXPECT_EQ(r.g3.patient_rotation, 2);
       }},
      {"a patient ID kept once", Minimal + "patient_id: patient_id:A1 patient_id:B2",
       [](const Brin_Image& r) { EXPECT_STREQ(r.g3.patient_ID, "A1"); }},
      {"a modality", Minimal + "image_type:ct patient_age:045Y",
       [](const Brin_Image& r) {
         EXPECT_EQ(r.modality, BRIN_MODALITY('C', 'T'));
         EXPECT_EQ(r.g3.age_years, 45);
       }},
      {"a line of 511 characters", Minimal + "hospital:" + std::string(502, 'h') + "\n",
       [](const Brin_Image& r) { EXPECT_EQ(strlen(r.g3.hospital_name), 502u); }},
      {"carriage returns", "x:4\r\ny:4\r\npixel_size:8\r\n\f",
       [](const Brin_Image& r) { EXPECT_EQ(r.y, 4); }},
  };
  for (const Raw_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(c.header, FORMAT_RAW);
    // Stops the test here on a refusal, because the check below dereferences the first record.
    ASSERT_TRUE(read.accepted);
    c.check(*read.first);
    Truncation_Sweep(c.header, FORMAT_RAW);  // a cut may still hold a whole header
  }
}

TEST_F(RawTest, HeadersThatTheReaderRefuseSayWhy)
{
  struct Case {
    const char* what;
    std::string header;
    // The full captured line, with the number and colon in front of its text.
    std::string message;
  };
  // The last header has a line of 9 + 503 = 512 characters, one more than the longest accepted
  // line. The x:1 after it does not rescue the header: the reader gives up at the long line.
  const Case cases[] = {
      {"no size", "x:2 pixel_size:8", "2:" MSG_ERROR_HEAD "missing X, Y or TYPE in RAW header"},
      {"a lower-case magic word", "magic:raw_data\n" + Minimal,
       "2:" MSG_ERROR_HEAD "bad magic (raw_data) in RAW header"},
      {"an open quote", Minimal + "patient_name:\"Doe, John",
       "2:" MSG_ERROR_HEAD "bad number of quotes (patient_name:\"Doe, John) in RAW header!"},
      {"a line of 512 characters", Minimal + "hospital:" + std::string(503, 'h') + "\nx:1",
       "2:[max= 512 char] -> \"hospital:" + std::string(503, 'h') + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(c.header, FORMAT_RAW);
    EXPECT_FALSE(read.accepted);
    Truncation_Sweep(c.header, FORMAT_RAW);
    // The expected line may stand among other messages, so it is searched for, and the whole list
    // is printed when it is missing.
    EXPECT_NE(std::find(read.messages.begin(), read.messages.end(), c.message),
              read.messages.end())
        << ::testing::PrintToString(read.messages);
  }
}

TEST_F(RawTest, UnknownKeysAndBadBytesAreReportedAndReadingGoesOn)
{
  // Lets the warning about the unknown key reach the captured messages.
  Msg_Level_Warning = MSG_WARNING;
  Reader_Outcome read = Read_Both_Ways(Minimal + "colour:red hospital:Caf\xE9\n", FORMAT_RAW);
  ASSERT_TRUE(read.accepted);
  EXPECT_STREQ(read.first->g3.hospital_name, "Caf\xE9");
  // The whole list is compared, so both the number and the order of messages count. The bad byte
  // is reported first although colour stands before it, because a line is read in full before its
  // keys are looked up. Byte 0xE9 is shown as a signed char, -23, which widened to 32 bits prints
  // as ffffffe9.
  EXPECT_EQ(read.messages,
            (std::vector<std::string>{
                "2:\xF1\x04" "ERROR:\x02 bad. charact. 0xffffffe9 in header",
                "2:" MSG_WARNING_HEAD "unknown key word (colour) in RAW header"}));
}

TEST_F(RawTest, TheDumpShowsEveryTokenAndEveryComment)
{
  // Tracing has to be on and the header dump set to the trace level; with either missing the dump
  // lines would not be captured.
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  Temp_Dir dir;
  Reader_Outcome read =
      Read_As_File(dir, std::vector<unsigned char>(Minimal.begin(), Minimal.end()), FORMAT_RAW);
  ASSERT_TRUE(read.accepted);
  std::vector<std::string> dump;
  // The read from a file also traces lines about the file itself. Those with "chksum" in them or
  // "file:" at their start are left out.
  for (const std::string& text : Captured_Texts(MSG_TRACE))
    if (text.find("chksum") == std::string::npos && text.find("file:") != 0)
      dump.push_back(text);
  // Empties the capture, so that memory_dump below holds the lines of the second read alone.
  Captured_Clear();
  // The % in the comment checks that file text is printed as it stands and not taken for a format.
  // The key of 100 letters is longer than a dump line can hold.
  const std::string with_comment = "x:1 # note 50%\ny:1 pixel_size:8 " + std::string(100, 'k') + ":v";
  read = Read_As_Memory(std::vector<unsigned char>(with_comment.begin(), with_comment.end()),
                        FORMAT_RAW);
  ASSERT_TRUE(read.accepted);
  const std::vector<std::string> memory_dump = Captured_Texts(MSG_TRACE);
  EXPECT_NE(std::find(dump.begin(), dump.end(), "\x02\xF1------ ------ Raw Header ------ ------"),
            dump.end());
  // The key is right-aligned in 15 columns: five blanks and the ten letters of pixel_size. The
  // literal is split after \x01 because the digits of 16 would otherwise be read as part of the
  // hex escape.
  EXPECT_NE(std::find(dump.begin(), dump.end(), "\x02     pixel_size : \x01" "16"), dump.end());
  EXPECT_NE(std::find(memory_dump.begin(), memory_dump.end(), "\x01# note 50%"),
            memory_dump.end());
  bool cut = false;
  // The 91 characters include the leading style byte, which leaves room for 90 of the 100 letters;
  // neither the colon nor the value is reached.
  for (const std::string& text : memory_dump)
    cut = cut || (text.size() == 91 && text.compare(0, 5, "\x02kkkk") == 0);
  EXPECT_TRUE(cut);  // a key:value longer than the dump line is cut, not written past it
}

// The orientation flags that "axis_trust" sets are the reader's; the header post-processing
// clears them again for a record without both directions.
TEST_F(RawTest, AxisTrustSetsTheOrientationFlagsWithOneDirectionOnly)
{
  for (const char* keys : {"dir_h_x:1", "dir_h_x:1 axis_trust:whatever"}) {
    const std::string text = Minimal + keys;
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    ASSERT_NE(ima, nullptr);
    Conv_Input in;
    Conv_Input_Open_Memory(&in, text.data(), static_cast<uint32_t>(text.size()), 0);
    // Calls the reader directly and not through the dispatcher, so the post-processing that would
    // clear the flags again does not run. The record is in no list and is freed by hand below.
    EXPECT_EQ(Raw_Read_Header_2(nullptr, ima, &in), 1);
    EXPECT_EQ(ima->flags & 3u, strstr(keys, "axis_trust") != nullptr ? 3u : 0u) << keys;
    Brin_Image_Free_Header(nullptr, ima);
  }
}

// ---- the data file -----------------------------------------------------------------------------

TEST_F(RawTest, TheDataFileIsAPlainNameInTheHeadersFolder)
{
  Temp_Dir dir;
  // Sixteen bytes for 4 x 4 pixels of 8 bits, each of them 7.
  dir.write_file("pixels.raw", std::string(16, '\x07'));
  // A pipe has a plain name in the right folder but is no regular file. Opening one for reading
  // normally waits for a writer, so the reader has to refuse it without blocking.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string file_data;  // "" when the header is refused
  };
  // PIXELS.RAW is expected to find pixels.raw: a sibling that differs only in case is accepted,
  // and file_data takes the spelling found on disk. Names with a slash or a backslash are refused
  // even where the file they point to exists, as the absolute name does.
  const Case cases[] = {
      {"PIXELS.RAW", dir.file("pixels.raw")},
      {"pixels.raw", dir.file("pixels.raw")},
      {"../x", ""},
      {"a/b", ""},
      {"a\\b", ""},
      {dir.file("pixels.raw"), ""},  // an absolute name
      {std::string(256, 'n'), ""},
      {"pipe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = "x:4 y:4 pixel_size:8 file_name:" + c.name + "\n";
    Reader_Outcome read =
        Read_As_File(dir, std::vector<unsigned char>(header.begin(), header.end()), FORMAT_RAW);
    ASSERT_EQ(read.accepted, !c.file_data.empty());
    if (read.accepted) {
      EXPECT_EQ(std::string(read.first->file_data), c.file_data);
      Brin_Image* first = read.list.get()[0];
      ASSERT_EQ(Brin_Image_Get_Image(nullptr, first), 1);
      // Index 15 is the last of the 16 pixels, so the whole data file must have been read.
      EXPECT_EQ(static_cast<const unsigned char*>(first->data)[15], 7);
    } else {
      // A refused name gives a single message, and that message speaks of the data file.
      EXPECT_EQ(read.messages.size(), 1u);
      EXPECT_NE(read.messages[0].find("data file"), std::string::npos);
    }
  }
}

// ---- pixels that a peer wrote ------------------------------------------------------------------

TEST_F(RawTest, PixelsOfAPeerMadePgmReadBackEqualToItsSamples)
{
  if (ImageMagick_Program().empty())
    GTEST_SKIP() << "ImageMagick is not installed";
  Temp_Dir dir;
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const std::string name = "gradient" + std::to_string(depth) + ".pgm";
    // A range the pixel pipeline trusts: it takes a 16-bit range above 60000 for swapped bytes.
    const Peer_Pgm pgm = Make_Peer_Pgm(
        dir.file(name), "-size 7x5 gradient:gray90-gray10 -depth " + std::to_string(depth));
    ASSERT_EQ(pgm.width, 7);
    // 7 x 5 = 35 samples, which is 35 bytes at depth 8 and 70 at depth 16.
    ASSERT_EQ(pgm.samples.size(), static_cast<size_t>(depth / 8) * 35);
    // The samples are the last part of a PGM file, so they start at the file size less their own
    // length, however long its header is.
    const size_t data_offset = pgm.file.size() - pgm.samples.size();
    const std::vector<unsigned char> samples(pgm.samples.begin(), pgm.samples.end());
    // PGM samples are big-endian.
    const std::string keys = "magic:RAW_DATA x:7 y:5 pixel_size:" + std::to_string(depth) +
                             (depth == 16 ? " pixel_swap:1 " : " ");
    // The header names the peer's file and the offset of its samples ...
    const std::string named = keys + "file_name:" + name + " file_offset:" +
                              std::to_string(data_offset) + "\n";
    // ... or carries the samples itself after a form feed.
    std::string together = keys + "file_offset:128\n\f";
    // Pads the header with blanks up to the 128 bytes that its file_offset names, so the samples
    // appended next start exactly there. The form feed has already ended the header text, so the
    // blanks are not read as keys. The keys must stay shorter than 128 bytes, or resize would cut
    // them.
    together.resize(128, ' ');
    together.append(samples.begin(), samples.end());
    for (const std::string& header : {named, together}) {
      // The header is written into the folder that holds the PGM, because file_name is looked up
      // beside the header.
      Reader_Outcome read = Read_As_File(
          dir, std::vector<unsigned char>(header.begin(), header.end()), FORMAT_RAW, "image.raw");
      ASSERT_TRUE(read.accepted);
      Brin_Image* ima = read.list.get()[0];
      ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
      for (int i = 0; i < 35; ++i) {
        // At depth 16 two bytes make a sample with the high byte first: 0x12, 0x34 give 0x1234.
        // The value read back is a word in the host's own order, so the two agree only if the
        // reader has put the bytes into that order.
        const unsigned expected = depth == 8 ? samples[static_cast<size_t>(i)]
                                             : (samples[2 * i] << 8u) | samples[2 * i + 1];
        const unsigned got = depth == 8 ? static_cast<const uint8_t*>(ima->data)[i]
                                        : static_cast<const uint16_t*>(ima->data)[i];
        ASSERT_EQ(got, expected) << "sample " << i;
      }
    }
    // The samples in a memory block read the same as from the file.
    Read_Both_Ways(together, FORMAT_RAW, true);
  }
}

// ---- detection and cuts --------------------------------------------------------------------------

TEST_F(RawTest, TheMagicWordNamesTheFormatAndEveryCutEndsCleanly)
{
  // The first 35 bytes, up to and including pixel_size:8, already hold both sizes and the pixel
  // type. A cut shorter than that must be refused, while a longer one may be accepted.
  std::string fixture = "magic:RAW_DATA x:4 y:4 pixel_size:8 file_offset:64\n"
                        "patient_name:\"Doe, John\" # a comment\n\f";
  fixture.resize(64, ' ');
  fixture += std::string(16, '\x10');
  const std::vector<unsigned char> bytes(fixture.begin(), fixture.end());
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(bytes.size()), bytes.data()),
            FORMAT_RAW);
  // Passes format 0 where the other tests name FORMAT_RAW, so the dispatcher has to recognise the
  // format from the bytes by itself.
  EXPECT_TRUE(Read_Both_Ways(bytes, 0, true).accepted);
  // A cut is accepted once the header has its sizes (the line with them ended by the cut),
  // whatever then becomes of its pixels.
  for (size_t n : Truncation_Sweep(bytes, FORMAT_RAW))
    EXPECT_GE(n, fixture.find(" file_offset"));
}

}  // namespace
