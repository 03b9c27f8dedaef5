// IGB image files: the header's key:value tokens, labelled lines and comments, slice positions
// and the pixels after them, each read through the dispatcher from a file and from a memory
// block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_image_read.h"
#include "conv_pixel.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using IGBTest = ::testing::Test;

// Twenty characters, a length the cases below count on: one form feed or newline after it gives
// the file offset 21, and 239 or 240 blanks added to it give lines of 259 and 260 characters.
// Changing this text shifts those numbers.
const std::string Minimal = "x:64 y:64 type:short";

std::string Pixels(size_t bytes)
{
  std::string pixels(bytes, '\0');
  // The step of 7 is odd, so the byte values run 3, 10, 17 and so on through 256 different ones
  // before they repeat. A read that starts some bytes off therefore yields different data.
  for (size_t i = 0; i < bytes; ++i)
    pixels[i] = static_cast<char>(i * 7 + 3);
  return pixels;
}

// A labelled line: the mark, a blank, the label, blanks up to the value's column, the value.
std::string Labelled(const std::string& label, const std::string& value)
{
  std::string line = "# " + label;
  // The resize pads the mark and label to 18 characters, so the value starts at index 18.
  // "Hospital" makes 10 characters and gets 8 blanks. A label longer than 16 characters would lose
  // its end here.
  line.resize(18, ' ');
  return line + value + "\n";
}

struct IGB_Case {
  const char* what;
  std::string file;
  // A std::function rather than a plain function pointer, because the slice positions case
  // captures an offset computed at run time.
  std::function<void(const Reader_Outcome&)> check;
};

// Compares the whole list of messages, so an extra message fails as much as a missing one. An
// empty message stands for a silent refusal, as z:0 expects: not accepted, and nothing said.
void Expect_Refused(const Reader_Outcome& read, const std::string& message)
{
  EXPECT_FALSE(read.accepted);
  const std::vector<std::string> expected =
      message.empty() ? std::vector<std::string>{}
                      : std::vector<std::string>{"2:" MSG_ERROR_HEAD + message};
  EXPECT_EQ(read.messages, expected);
}

TEST_F(IGBTest, TheHeaderSetsTheRecordAsItsKeysAndLabelsSay)
{
  std::string comments;
  // Eleven lines, one more than the ten comment slots (0 to 9) that the checks look at.
  for (int i = 1; i <= 11; ++i)
    comments += "* comment " + std::to_string(i) + "\n";
  std::string floats;
  // All three values are exact in binary, so the checks can compare the positions read back
  // without a tolerance.
  for (float z : {1.5f, -2.0f, 40.25f}) {
    unsigned char bytes[4];
    memcpy(bytes, &z, 4);  // this machine stores them little-endian, as the format does
    floats.append(reinterpret_cast<const char*>(bytes), 4);
  }
  const std::string positions = Minimal + " z:3 vect_z:1 org_x:2.5 org_y:-4";
  // The pixels come after the header, its form feed and one float a slice: 52 + 1 + 12 = 65.
  const uint32_t pixels_at = static_cast<uint32_t>(positions.size() + 1 + floats.size());
  // Two cases work as a pair: "junk" has no colon, so the type:byte behind it goes unread and the
  // header lacks its type, while the same token on the next line is found and the file accepted.
  const IGB_Case cases[] = {
      {"one line ended by a form feed", Minimal + "\f" + Pixels(64 * 64 * 2),
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         const Brin_Image& r = *read.first;
         // The header names neither z nor t, and both are expected as 1. "short" alone has to give
         // 16 bits stored, a sign and high bit 15.
         Expect_Fields(&r, {
             FIELD_IS(x, 64), FIELD_IS(y, 64), FIELD_IS(z, 1), FIELD_IS(t, 1),
             FIELD_IS(g2.pix_store, 16), FIELD_IS(g2.pix_size, 16), FIELD_IS(g2.pix_sign, 1),
             FIELD_IS(g2.pix_high_bit, 15), FIELD_IS(file_offset, 21u),
             FIELD_IS(modality, BRIN_MODALITY('O', 'T')),
         });
         EXPECT_NE(r.flags & SLICE_ORG_BOT, 0u);
         // 64 x 64 samples of 2 bytes make the 8192.
         EXPECT_NE(read.records[0].find("pixels:1 size=8192"), std::string::npos);
       }},
      {"no form feed: the whole file is header", Minimal + "\n",
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         // With no form feed the offset is the file's length, 20 characters and a newline, which
         // leaves no bytes for pixels. The header is still accepted, with the record marked
         // pixels:0.
         EXPECT_EQ(read.first->file_offset, 21u);
         EXPECT_NE(read.records[0].find("pixels:0"), std::string::npos);
       }},
      {"capitals", "X:64 Y:64 TYPE:SHORT\f",
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         EXPECT_EQ(read.first->x, 64);
         EXPECT_EQ(read.first->g2.pix_sign, 1);
       }},
      {"type float", "x:64 y:64 type:float\f",
       [](const Reader_Outcome& read) {
         Expect_Refused(read, "unsupported pixel size (float) in IGB header");
       }},
      {"type d_complex", "x:64 y:64 type:d_complex\f",
       [](const Reader_Outcome& read) {
         // The message spells the type D_Complex although the file has d_complex, so its wording
         // is not an echo of the file's text.
         Expect_Refused(read, "unsupported pixel size (D_Complex) in IGB header");
       }},
      {"no type", "x:64 y:64\f",
       [](const Reader_Outcome& read) { Expect_Refused(read, "missing X, Y or TYPE in IGB header"); }},
      {"a type word that matches none", "x:64 y:64 type:bit\f",
       [](const Reader_Outcome& read) { Expect_Refused(read, "missing X, Y or TYPE in IGB header"); }},
      {"z:0", Minimal + " z:0\f", [](const Reader_Outcome& read) { Expect_Refused(read, ""); }},
      {"a word without a colon ends its line", "x:64 y:64 junk type:byte\f",
       [](const Reader_Outcome& read) { Expect_Refused(read, "missing X, Y or TYPE in IGB header"); }},
      {"the type on the next line", "x:64 y:64 junk type:byte\ntype:byte\f",
       [](const Reader_Outcome& read) { EXPECT_TRUE(read.accepted); }},
      {"labelled lines", Minimal + "\n" + Labelled("Patient Name", "Doe^John  ") +
                             Labelled("Patient Name", "Roe^Jane") + Labelled("Hospital", "  St Mary") +
                             Labelled("Hospital", "General   ") + Labelled("Patient ID", "12345") +
                             Labelled("Patient sex", "1") + Labelled("Series number", " 42") +
                             Labelled("Image number", "7x") + "# short\n" + "\f",
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         const Brin_Image& r = *read.first;
         // Of two patient names the first stays, but of two hospitals the second is expected.
         // Blanks after a value are cut, the blank before 42 is skipped, "7x" gives 7, and sex 1
         // becomes M.
         Expect_Fields(&r, {
             FIELD_IS(g3.patient_name.family, "Doe"), FIELD_IS(g3.patient_name.given, "John"),
             FIELD_IS(g3.hospital_name, "General"), FIELD_IS(g3.patient_ID, "12345"),
             FIELD_IS(g3.patient_sex, 'M'), FIELD_IS(g1.series_num, 42u),
             FIELD_IS(g1.image_num, 7u),
             // the only line that is no label
             FIELD_IS(g3.comments[0], "short"),
         });
       }},
      {"the value from the nineteenth character", Minimal + "\n#*Patient ID      X12345678901\n" +
                                                      Labelled("Patient sex", "2") + "\f",
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         // "#*Patient ID" and its six blanks fill 18 characters, so the X survives only if the
         // value is taken from exactly index 18. The asterisk in place of the blank after the mark
         // must not matter.
         EXPECT_STREQ(read.first->g3.patient_ID, "X12345678901");
         EXPECT_EQ(read.first->g3.patient_sex, 'F');
       }},
      {"eleven comments", Minimal + "\n" + comments + "\f",
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         EXPECT_STREQ(read.first->g3.comments[0], "comment 1");
         // The last slot checked. The eleventh line has no expected place; it just must not make
         // the read fail.
         EXPECT_STREQ(read.first->g3.comments[9], "comment 10");
       }},
      {"eleven comments after a Serie descript",
       Minimal + "\n" + Labelled("Serie descript", "a series") + comments + "\f",
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         const Brin_Image& r = *read.first;
         // The series line uses up slot 0 although its text goes to series_comment, so the
         // comments move up by one and slot 9 holds the ninth. The labels of the earlier case take
         // no slot: there "short" lands in slot 0.
         Expect_Fields(&r, {
             FIELD_IS(g1.series_comment, "a series"), FIELD_IS(g3.comments[0], nullptr),
             FIELD_IS(g3.comments[1], "comment 1"), FIELD_IS(g3.comments[9], "comment 9"),
         });
       }},
      {"slice positions", positions + "\f" + floats + Pixels(64 * 64 * 2 * 3),
       [pixels_at](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         const Brin_Image& r = *read.first;
         EXPECT_EQ(r.file_offset, pixels_at);
         // Has to stop the check on a wrong length, since the lines after it index the vector up
         // to 2.
         ASSERT_EQ(r.g1.org_vect_len, 3u);
         Expect_Fields(&r, {
             FIELD_IS(g1.org_vect[0].x, 2.5f), FIELD_IS(g1.org_vect[1].y, -4.0f),
             FIELD_IS(g1.org_vect[0].z, 1.5f), FIELD_IS(g1.org_vect[1].z, -2.0f),
             FIELD_IS(g1.org_vect[2].z, 40.25f), FIELD_IS(g1.org_vect[2].w, 0.0f),
         });
       }},
      {"slice positions cut short", Minimal + " z:3 vect_z:1\f" + floats.substr(0, 4),
       [](const Reader_Outcome& read) {
         EXPECT_FALSE(read.accepted);
         // z:3 calls for three floats, 12 bytes, and the file ends after one of them, 4 bytes.
         EXPECT_EQ(read.messages,
                   std::vector<std::string>{"2:End of File while reading: (4 /vs/ 12) (<input>)"});
       }},
      {"uid and chksum", Minimal + " uid:1a2b chksum:0xFFFFffff\f",
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         // The uid is read as hexadecimal without needing a 0x prefix.
         EXPECT_EQ(read.first->key, 0x1A2Bu);
       }},
      {"tilt", Minimal + " tilt:15 inc_x:0.5 epais:2 dir_v_z:1\f",
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         const Brin_Image& r = *read.first;
         // The same header without these four added keys gives modality OT in the first case; here
         // it has to be CT.
         Expect_Fields(&r, {
             FIELD_IS(g4.gantry_tilt, 15.0f), FIELD_IS(modality, BRIN_MODALITY('C', 'T')),
             FIELD_IS(g1.inc.x, 0.5f), FIELD_IS(g1.thick.z, 2.0f),
         });
       }},
      {"sup lines without a form feed",
       "x:2 sup:2\ny:2\n\n\n\n\n\n\n\ntype:byte\nx:9\n" + Pixels(4),
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         // Without a form feed the header ends after its tenth line, type:byte. "x:9" is then
         // pixel data and must not replace x:2. The size is 2 x 2 x 1 = 4 bytes, though 8 bytes
         // follow the header.
         EXPECT_EQ(read.first->x, 2);  // the eleventh line lies in the pixels
         EXPECT_NE(read.records[0].find("pixels:1 size=4"), std::string::npos);
       }},
      {"a line of 259 characters", Minimal + std::string(239, ' ') + "\f",
       [](const Reader_Outcome& read) { EXPECT_TRUE(read.accepted); }},
      {"a line of 260 characters", Minimal + std::string(240, ' ') + "\f",
       [](const Reader_Outcome& read) {
         EXPECT_FALSE(read.accepted);
         // 20 + 240 = 260 characters are refused, while the 259 of the case before pass. The
         // second message quotes the line without its form feed.
         EXPECT_EQ(read.messages,
                   (std::vector<std::string>{
                       "2:" STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK " line too long in header",
                       "2:[max= 260 char] -> \"" + Minimal + std::string(240, ' ') + "\""}));
       }},
      {"rgba pixels", "x:2 y:1 type:rgba\f" + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8),
       [](const Reader_Outcome& read) {
         ASSERT_TRUE(read.accepted);
         const Brin_Image& r = *read.first;
         EXPECT_EQ(r.g2.pix_plane, 4);
         EXPECT_EQ(r.g2.pix_swap, 1);
         ASSERT_NE(r.data, nullptr);
         // The four bytes of every pixel reversed.
         EXPECT_EQ(std::string(static_cast<const char*>(r.data), 8),
                   std::string("\x04\x03\x02\x01\x08\x07\x06\x05", 8));
       }},
  };
  for (const IGB_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(c.file, FORMAT_IGB, true);
    // A failed ASSERT inside a check leaves that lambda alone, so the loop goes on to the
    // remaining cases; the trace names the one that failed.
    c.check(read);
  }
}

TEST_F(IGBTest, TheSeriesNumberComesFromTheFileNameOfAFile)
{
  const std::string file = Minimal + "\f";
  struct {
    const char* name;
    // The last run of digits counts, wherever it stands: 34 and not 12 in a12b34, and 1 from the
    // extension .001. It is read as decimal despite leading zeros, so 017 is 17, not 15. A name
    // without digits gives 0.
    uint32_t series;
  } names[] = {{"scan_017b.igb", 17}, {"scan.001", 1}, {"scan.igb", 0}, {"a12b34.igb", 34}};
  for (const auto& n : names) {
    Temp_Dir dir;
    Reader_Outcome read = Read_As_File(dir, std::vector<unsigned char>(file.begin(), file.end()),
                                       FORMAT_IGB, n.name);
    ASSERT_TRUE(read.accepted) << n.name;
    EXPECT_EQ(read.first->g1.series_num, n.series) << n.name;
  }
  // Detection wants 80 bytes: the pixels follow.
  const std::string with_pixels = file + Pixels(64 * 64 * 2);
  // Format 0 leaves the format to detection, which the check on FORMAT_IGB confirms. A memory
  // block has no file name to take a number from, so the series stays 0.
  Reader_Outcome memory =
      Read_As_Memory(std::vector<unsigned char>(with_pixels.begin(), with_pixels.end()), 0);
  ASSERT_TRUE(memory.accepted);
  EXPECT_EQ(memory.first->format, FORMAT_IGB);
  EXPECT_EQ(memory.first->g1.series_num, 0u);
  // A labelled series number wins over the name.
  const std::string labelled = Minimal + "\n" + Labelled("Series number", "5") + "\f";
  Temp_Dir dir;
  Reader_Outcome read = Read_As_File(
      dir, std::vector<unsigned char>(labelled.begin(), labelled.end()), FORMAT_IGB,
      "scan_017b.igb");
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->g1.series_num, 5u);
}

TEST_F(IGBTest, TheDumpShowsKeysLabelsAndFaults)
{
  // These globals are set before the read, whose messages and dump lines are compared below.
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  Msg_Level_Warning = MSG_WARNING;
  Reader_Outcome read = Read_Both_Ways(
      Minimal + " color:100% bad\xE9:1\n" + Labelled("Hospital", "X") + "\f", FORMAT_IGB);
  ASSERT_TRUE(read.accepted);
  // The bad character is reported first although "color" stands before it, so the line's
  // characters are checked ahead of its keys. Byte 0xE9 shows as 0xffffffe9 because it is widened
  // as a signed char. None of these faults refuses the file.
  EXPECT_EQ(read.messages,
            (std::vector<std::string>{
                "2:" STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK " bad. charact. 0xffffffe9 in header",
                "2:" MSG_WARNING_HEAD "unknown key word (" STYLE_BLUE "color" STYLE_BLACK
                ") in  IGB header",
                "2:" MSG_WARNING_HEAD "unknown key word (" STYLE_BLUE "bad\xE9" STYLE_BLACK
                ") in  IGB header"}));
  const std::vector<std::string> dump = Captured_Texts(MSG_TRACE);
  // Keys are right-aligned, so x gets four more blanks than color, while a labelled line is shown
  // whole. The search asks just that each line is present, in no particular order.
  for (const std::string& line :
       {std::string(STYLE_BLACK STYLE_EMPH_ON "------ ------ IGB Header ------ ------"),
        std::string(STYLE_BLACK "              x : " STYLE_BLUE "64"),
        std::string(STYLE_BLACK "          color : " STYLE_BLUE "100%"),
        std::string(STYLE_BLUE "# Hospital        X")})
    EXPECT_NE(std::find(dump.begin(), dump.end(), line), dump.end()) << line;
}

TEST_F(IGBTest, ACutHeaderIsAHeaderOnlyOnceItHoldsItsSizesAndType)
{
  // Two slices need 8 bytes of positions and 64 x 64 x 2 x 2 = 16384 bytes of pixels.
  const std::string file = Minimal + " z:2 vect_z:1\f" + std::string(8, '\0') + Pixels(64 * 64 * 4);
  // "type:sho" already names short, and "y:6" a height of 6.
  for (size_t n : Truncation_Sweep(file, FORMAT_IGB))
    EXPECT_GE(n, Minimal.find("type:") + 8) << n;
}

}  // namespace
