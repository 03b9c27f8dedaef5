// Picker IIF files built from the layout (the magic, the tail offset, the code text at 8, blocks
// of 12-byte entries with their trailers, values inline or at offsets, 8-bit pixels at the
// 0x6000 values), read through the dispatchers as files and as memory blocks: the series and
// slices, the tags, the orientation and the tails the reader refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Picker_IIF.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Every frame built here is 4 x 3, so 12 bytes of pixels. Block::pixels, Slice_Pixels and Expected
// share these sizes; changing them alters the stored data and the expected data together.
const int W = 4, H = 3;

// One 12-byte entry of the tail. With data empty, value is written as it stands; otherwise
// Iif_File overwrites value with the offset at which it placed data.
struct Entry {
  uint16_t code, type, length;
  uint32_t value;
  Bytes data;  // a value stored at an offset (placed when the file is laid out)
};

// One frame's block of entries.
class Block {
 public:
  // Up to four characters are packed into value, first character in the low byte: "DOE" becomes
  // 0x00454F44. Longer text goes to data and is reached by offset. The length counts the
  // characters without a terminator.
  Block& text(uint16_t code, const std::string& text)
  {
    Entry e{code, 2, static_cast<uint16_t>(text.size()), 0, {}};
    if (text.size() <= 4)
      for (size_t i = 0; i < text.size(); ++i)
        e.value |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    else
      e.data.assign(text.begin(), text.end());
    entries.push_back(e);
    return *this;
  }
  // A single integer travels inline in value; several go to data, low byte first. The length is in
  // bytes, so eight integers give 32.
  Block& ints(uint16_t code, const std::vector<int32_t>& values)
  {
    Entry e{code, 4, static_cast<uint16_t>(4 * values.size()), 0, {}};
    if (values.size() == 1)
      e.value = static_cast<uint32_t>(values[0]);
    else
      for (int32_t v : values)
        for (int b = 0; b < 4; ++b)
          e.data.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * b)));
    entries.push_back(e);
    return *this;
  }
  Block& num(uint16_t code, int32_t value) { return ints(code, {value}); }
  // Takes the fields unchecked, for entries that the other builders would not produce, such as the
  // 0x6100 code in the edge cases.
  Block& raw(uint16_t code, uint16_t type, uint16_t length, uint32_t value)
  {
    entries.push_back(Entry{code, type, length, value, {}});
    return *this;
  }
  // The frame's pixels: samples base, base + 1, ...
  Block& pixels(uint8_t base)
  {
    // The samples go to data, so value stays 0 here and receives their offset in Iif_File. A sum
    // above 255 wraps in the cast, so bases up to 244 give twelve rising samples.
    Entry e{0x6000, 1, W * H, 0, {}};
    for (int i = 0; i < W * H; ++i)
      e.data.push_back(static_cast<unsigned char>(base + i));
    entries.push_back(e);
    return *this;
  }
  // Kept in the order of the calls, which is the order in which the entries are written to the
  // tail.
  std::vector<Entry> entries;
};

// The file: "If\0", the tail offset, the code text at 8, the values and pixels, then the tail.
Bytes Iif_File(std::vector<Block> blocks, const std::string& code = "STUDY0012345", size_t moved = 0)
{
  // Bytes 4 to 7 are a placeholder for the tail offset, patched in once the values have been
  // placed. These eight bytes also put the code text at offset 8.
  Bytes file = {'I', 'f', 0, 0, 0, 0, 0, 0};
  file.insert(file.end(), code.begin(), code.end());
  if (!blocks.empty()) {
    // The code text is already in the file, so its entry gets the fixed offset 8 and no data; with
    // data it would be placed a second time. The blocks were passed by value, so the caller's own
    // blocks do not gain this entry.
    std::vector<Entry>& first = blocks[0].entries;
    first.insert(first.begin(), Entry{0x008F, 2, static_cast<uint16_t>(code.size()), 8, {}});
  }
  // All values of all blocks go in before the tail, because an entry can be written only once the
  // offset of its value is known.
  for (Block& b : blocks)
    for (Entry& e : b.entries)
      if (!e.data.empty()) {
        // The offset has to be taken before the insert, while the file's size is still the
        // position of the value's first byte.
        e.value = static_cast<uint32_t>(file.size());
        file.insert(file.end(), e.data.begin(), e.data.end());
      }
  auto u16 = [&file](uint16_t v) {
    file.push_back(static_cast<unsigned char>(v & 0xFF));
    file.push_back(static_cast<unsigned char>(v >> 8));
  };
  auto u32 = [&file](uint32_t v) {
    for (int b = 0; b < 4; ++b)
      file.push_back(static_cast<unsigned char>(v >> (8 * b)));
  };
  // Taken before the filler goes in, so the header keeps naming this position while the first
  // block really starts moved bytes later.
  const uint32_t tail = static_cast<uint32_t>(file.size());
  file.insert(file.end(), moved, 0xEE);  // a tail that starts later than the file says
  for (int b = 0; b < 4; ++b)
    file[4 + b] = static_cast<unsigned char>(tail >> (8 * b));
  for (size_t k = 0; k < blocks.size(); ++k) {
    // Only the first block has its entry count in front of it. The count of a later block is the
    // last word of the trailer before it.
    if (k == 0)
      u16(static_cast<uint16_t>(blocks[0].entries.size()));
    for (const Entry& e : blocks[k].entries) {
      u16(e.code);
      u16(e.type);
      u16(e.length);
      // An unused word that fills the entry up to 12 bytes: three words, this one, then the 32-bit
      // value.
      u16(0);
      u32(e.value);
    }
    // The trailer is three words: whether another block follows, the total of blocks, and the next
    // block's entry count. For three blocks the first trailer reads 1, 3, count of the second; the
    // last reads 0, 3, 0.
    const bool last = k + 1 == blocks.size();
    u16(last ? 0 : 1);
    u16(static_cast<uint16_t>(blocks.size()));
    u16(last ? 0 : static_cast<uint16_t>(blocks[k + 1].entries.size()));
  }
  return file;
}

// The least a frame carries in these tests: width, height and pixels. It names neither a series
// index nor a slice number, so the reader has to number it by itself.
Block Frame(uint8_t base)
{
  Block b;
  b.num(0x3100, W).num(0x3120, H).pixels(base);
  return b;
}

// A frame with its own series index v in 0x304B. Frames without that entry land in the first
// record, as index 0 would.
Block Pilot_Frame(int v, uint8_t base)
{
  Block b;
  b.num(0x304B, v).num(0x3100, W).num(0x3120, H).pixels(base);
  return b;
}

// Gives slice k, counted from 0, and reads the pixels on first use, which is why the const is cast
// away. The caller must keep k below the record's z, as the range is not checked. If the read
// fails, the empty result makes the caller's comparison fail instead of following a null pointer.
Bytes Slice_Pixels(const Brin_Image* record, uint32_t k)
{
  Brin_Image* ima = const_cast<Brin_Image*>(record);
  if (ima->data == nullptr) {
    EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  }
  const unsigned char* p = static_cast<const unsigned char*>(ima->data);
  if (p == nullptr)
    return {};
  return Bytes(p + k * W * H, p + (k + 1) * W * H);
}

// The same ramp as Block::pixels writes for this base, so a slice can be traced back to the frame
// it came from.
Bytes Expected(uint8_t base)
{
  Bytes v;
  for (int i = 0; i < W * H; ++i)
    v.push_back(static_cast<unsigned char>(base + i));
  return v;
}

// The list ends at a null pointer. A refused read counts as 0 without the list being touched.
size_t Count(const Reader_Outcome& read)
{
  size_t n = 0;
  while (read.accepted && read.list.get()[n] != nullptr)
    ++n;
  return n;
}

// No range check: k must be below Count(read), so tests that expect several records assert the
// count first.
const Brin_Image* At(const Reader_Outcome& read, size_t k) { return read.list.get()[k]; }

// Joins the messages with a newline after each, so that one find searches them all.
std::string Said(const Reader_Outcome& read)
{
  std::string said;
  for (const std::string& m : read.messages)
    said += m + "\n";
  return said;
}

TEST(PickerIIF, FramesOfOneSeriesMakeOneStackReadAsFileAndAsBlock)
{
  // The first frame carries the patient, study and geometry entries; the second adds just its own
  // 0x300E and the third nothing. The record's fields are therefore checked against what the first
  // frame supplied.
  Block first = Frame(10);
  first.text(0x000E, "JOHN").text(0x000F, "DOE").text(0x0010, "PID-42").text(0x00BF, "M");
  first.num(0x018B, 1961).num(0x018C, 3).num(0x018D, 5);
  first.num(0x0002, 1995).num(0x0003, 1).num(0x0004, 12).num(0x0005, 9).num(0x0006, 30);
  first.text(0x0009, "PICKER INTL").text(0x000A, "EDGE").text(0x000B, "Clinic");
  // Lengths are stored in hundredths: 550 gives a thickness of 5.5, 600 an increment of 6.0 and
  // 24000 a dimension of 240.0. The table position 1234 below likewise gives 12.34.
  first.num(0x0012, 550).num(0x0028, 600).num(0x3140, 24000).num(0x3160, 18000);
  first.num(0x300C, 150).num(0x300D, 250).num(0x300E, -350).num(0x300F, 1234);
  first.text(0x301C, "TRA").text(0x301F, "SE 500").num(0x3012, 400).num(0x3013, 40);
  Block second = Frame(50);
  second.num(0x300E, -450);
  const Bytes file = Iif_File({first, second, Frame(90)});
  Reader_Outcome read = Read_Both_Ways(file, FORMAT_PICKER_IIF, true);
  ASSERT_TRUE(read.accepted) << Said(read);
  ASSERT_EQ(Count(read), 1u);
  const Brin_Image* ima = At(read, 0);
  Expect_Fields(ima, {
      FIELD_IS(x, W), FIELD_IS(y, H), FIELD_IS(z, 3), FIELD_IS(g2.pix_store, 8),
      FIELD_IS(modality, BRIN_MODALITY('M', 'R')), FIELD_IS(scan_type, SCAN_AXIAL),
      FIELD_IS(g1.image_num, 1u), FIELD_IS(g1.series_num, 1u),
      FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g3.patient_name.given, "JOHN"),
      FIELD_IS(g3.patient_ID, "PID-42"), FIELD_IS(g3.patient_sex, 'M'),
      FIELD_IS(g3.patient_birth_date.year, 1961), FIELD_IS(g1.series_date.day, 12),
      FIELD_IS(g1.study_time.hour, 9), FIELD_IS(g1.image_time.minute, 30),
      FIELD_IS(g4.manufacturer, "Picker"),  // set before the file's own
      FIELD_IS(g4.model, "EDGE"), FIELD_IS(g3.hospital_name, "Clinic"),
      FIELD_IS(g1.series_comment, "SE 500"), FIELD_IS(g4.mr.pulse_seq, "SE 500"),
      FIELD_IS(g1.study_ID, "Y0012345"),  // the last eight characters
      FIELD_IS(g1.thick.z, 5.5f), FIELD_IS(g1.inc.z, 6.0f), FIELD_IS(g1.dim.x, 240.0f),
      FIELD_IS(g2.window_width, 400),
  });
  ASSERT_EQ(ima->g4.table_pos_vect_len, 3u);
  EXPECT_FLOAT_EQ(ima->g4.table_pos_vect[0], 12.34f);
  ASSERT_EQ(ima->ima_offset_vect_len, 3u);
  // The bases 10, 50 and 90 are the frames in file order, so a swapped or repeated slice offset
  // shows up here.
  for (uint32_t k = 0; k < 3; ++k)
    EXPECT_EQ(Slice_Pixels(ima, k), Expected(static_cast<uint8_t>(10 + 40 * k))) << k;
}

TEST(PickerIIF, TheNameNumbersTheSeriesAndSwitchesTheStepForTheRun)
{
  Temp_Dir dir;
  // The same bytes are read under two names, so a difference in series numbers can come only from
  // the name or from state kept between the reads.
  const Bytes file = Iif_File({Frame(0), Pilot_Frame(1, 20)});
  Reader_Outcome twelve = Read_As_File(dir, file, FORMAT_PICKER_IIF, "IM12.iif");
  ASSERT_EQ(Count(twelve), 2u);
  EXPECT_EQ(At(twelve, 0)->g1.series_num, 12u);
  // The number in the name plus the step times the series index: 12 + 50 * 1 = 62.
  EXPECT_EQ(At(twelve, 1)->g1.series_num, 62u);
  Reader_Outcome seventy_five = Read_As_File(dir, file, FORMAT_PICKER_IIF, "IM75.iif");
  ASSERT_EQ(Count(seventy_five), 2u);
  // 75 is not taken over as the series number: the records start at 1, and index 1 gives 1 + 50 =
  // 51.
  EXPECT_EQ(At(seventy_five, 0)->g1.series_num, 1u);
  EXPECT_EQ(At(seventy_five, 1)->g1.series_num, 51u);  // the step stays 50
  // This global is checked after both reads, so it also covers what the second one leaves behind.
  EXPECT_EQ(IIF_Series_Step, 50u);
}

TEST(PickerIIF, PilotSeriesBeyondTheStepsRangeKeepTheirOwnRecords)
{
  Temp_Dir dir;
  // Index 1 has no frame, yet four records come back: a record's place in the list is its series
  // index. Records 2 and 3 are therefore the pilot series 2 and 3.
  const Bytes file =
      Iif_File({Frame(0), Pilot_Frame(2, 20), Pilot_Frame(3, 40), Pilot_Frame(3, 60)});
  Reader_Outcome read = Read_As_File(dir, file, FORMAT_PICKER_IIF, "IM49.iif", true);
  ASSERT_EQ(Count(read), 4u);
  EXPECT_EQ(At(read, 0)->g1.series_num, 49u);
  // 49 + 2 * 50 = 149, and for index 3 it is 49 + 3 * 50 = 199.
  EXPECT_EQ(At(read, 2)->g1.series_num, 149u);
  EXPECT_EQ(At(read, 3)->g1.series_num, 199u);
  EXPECT_EQ(At(read, 2)->z, 1);
  EXPECT_EQ(At(read, 3)->z, 2);
  EXPECT_EQ(Slice_Pixels(At(read, 2), 0), Expected(20));
  EXPECT_EQ(Slice_Pixels(At(read, 3), 1), Expected(60));
}

// The edges of the reader, each a file (read both ways) and what it gives.
struct Edge_Case {
  const char* what;
  // A function, so that each file is built when its case runs.
  std::function<Bytes()> file;
  // An ASSERT inside a check returns from that check alone, so the loop goes on with the next
  // case.
  std::function<void(const Reader_Outcome&)> check;
};

TEST(PickerIIF, EdgeCases)
{
  // The largest int32_t, used as the full-scale component in the direction values below.
  const int32_t most = INT32_MAX;
  const Edge_Case cases[] = {
      {"frames number themselves; a slice number past the count is forced",
       [] {
         Block seventh = Frame(30);
         // Two frames come before this one, so the number 7 is brought down to 3 and the stack has
         // no gap.
         seventh.num(0x3010, 7);
         return Iif_File({Frame(0), Frame(10), seventh});
       },
       [](const Reader_Outcome& r) {
         ASSERT_EQ(Count(r), 1u);
         EXPECT_EQ(At(r, 0)->z, 3);
         EXPECT_EQ(At(r, 0)->ima_offset_vect_len, 3u);
       }},
      {"a tail whose code text entry stands 40 bytes later",
       [] { return Iif_File({Frame(0), Frame(10)}, "STUDY0012345", 40); },
       [](const Reader_Outcome& r) {
         ASSERT_EQ(Count(r), 1u);
         EXPECT_EQ(At(r, 0)->z, 2);
         EXPECT_NE(Said(r).find("There is a problem with this file!"), std::string::npos);
       }},
      {"a code of 0x6100 ends the walk with the records filled so far",
       [] {
         Block bad;
         // The bad block stands third of four. The frame after it would have made the first record
         // two slices deep, so z = 1 shows that the walk stopped.
         bad.raw(0x6100, 4, 4, 1);
         return Iif_File({Frame(0), Pilot_Frame(1, 10), bad, Frame(20)});
       },
       [](const Reader_Outcome& r) {
         ASSERT_EQ(Count(r), 2u);
         EXPECT_EQ(At(r, 0)->z, 1);
         EXPECT_NE(Said(r).find("Invalid data code while reading IIF data (pos:"),
                   std::string::npos);
       }},
      {"direction cosines of m1 = m3 = 2^31 - 1",
       [most] {
         Block b = Frame(0);
         // The sum of these two components does not fit in 32 bits, so integer arithmetic on them
         // would overflow. The expected result is two unit vectors, with both low flag bits set.
         b.ints(0x300B, {0, most, 0, most, 0, 0, 0, 0});
         return Iif_File({b});
       },
       [](const Reader_Outcome& r) {
         Expect_Vect(At(r, 0)->g1.dir_h, 1, 0, 0, 1e-5);
         Expect_Vect(At(r, 0)->g1.dir_v, 0, 1, 0, 1e-5);
         EXPECT_EQ(At(r, 0)->flags & 0x3u, 0x3u);
       }},
      {"m0 = -2^31 is negated after its conversion",
       [most] {
         Block b = Frame(0);
         // The negative of INT32_MIN does not fit in an int32_t. Converted to floating point
         // first, it becomes +2^31 and the direction comes out as 1.
         b.ints(0x300B, {INT32_MIN, most, 0, 0, 0, 0, 0, 0});
         return Iif_File({b});
       },
       [](const Reader_Outcome& r) { EXPECT_NEAR(At(r, 0)->g1.dir_v.x, 1.0f, 1e-6); }},
      {"a direction value of four integers is skipped",
       [most] {
         Block b = Frame(0);
         // Sixteen bytes instead of the 32 of a full direction value; both low flag bits must stay
         // clear.
         b.ints(0x300B, {0, most, 0, most});
         return Iif_File({b});
       },
       [](const Reader_Outcome& r) { EXPECT_EQ(At(r, 0)->flags & 0x3u, 0u); }},
      {"Head and Ante on the top label with the column direction (0, 0, 1)",
       [most] {
         Block b = Frame(0);
         b.ints(0x300B, {0, most, 0, 0, 0, 0, most, 0}).text(0x301A, "Head Ante");
         b.num(0x300C, 100).num(0x300D, 200).num(0x300E, 300);
         // The second frame has neither a label nor a direction of its own, yet its record is
         // expected to show the same orientation and rotation as the first.
         return Iif_File({b, Pilot_Frame(1, 10)});
       },
       [](const Reader_Outcome& r) {
         ASSERT_EQ(Count(r), 2u);
         for (size_t k = 0; k < 2; ++k) {
           EXPECT_EQ(At(r, k)->g3.patient_orientation, 0x20) << k;
           EXPECT_EQ(At(r, k)->g3.patient_rotation, 2) << k;
         }
         // The column direction went in as (0, 0, 1), so the label has turned it round.
         Expect_Vect(At(r, 0)->g1.dir_v, 0, 0, -1, 1e-5);
         Expect_Vect(At(r, 0)->g1.dir_h, -1, 0, 0, 1e-5);
       }},
      {"TRA sets axial", [] {
         Block b = Frame(0);
         // Six characters, so this text is stored at an offset, whereas the plain "TRA" of the
         // first test fits inline. The word has to be found with other text after it.
         b.text(0x301C, "TRA 3D");
         return Iif_File({b});
       },
       [](const Reader_Outcome& r) { EXPECT_EQ(At(r, 0)->scan_type, SCAN_AXIAL); }},
      {"COR with OBL sets coronal and oblique", [] {
         Block b = Frame(0);
         b.text(0x301C, "COR/OBL");
         return Iif_File({b});
       },
       [](const Reader_Outcome& r) {
         EXPECT_EQ(At(r, 0)->scan_type, SCAN_CORONAL | SCAN_OBLIQUE);
       }},
      {"a code text of 5 characters is the study ID whole",
       [] { return Iif_File({Frame(0)}, "AB123"); },
       [](const Reader_Outcome& r) { EXPECT_STREQ(At(r, 0)->g1.study_ID, "AB123"); }},
      {"a series index of -1 leaves its frame out",
       [] { return Iif_File({Frame(0), Pilot_Frame(-1, 10), Frame(20)}); },
       [](const Reader_Outcome& r) {
         ASSERT_EQ(Count(r), 1u);
         // The frames on both sides of the ignored one are stacked: skipping a frame does not end
         // the walk.
         EXPECT_EQ(At(r, 0)->z, 2);
         EXPECT_NE(Said(r).find("Series index -1 out of range (0 to 99): frame ignored"),
                   std::string::npos);
       }},
      {"a series index of 10^9 leaves its frame out",
       [] { return Iif_File({Frame(0), Pilot_Frame(1000000000, 10)}); },
       [](const Reader_Outcome& r) { ASSERT_EQ(Count(r), 1u); }},
      {"a slice number 0 leaves its frame out",
       [] {
         Block zero = Frame(10);
         zero.num(0x3010, 0);
         return Iif_File({Frame(0), zero});
       },
       [](const Reader_Outcome& r) {
         EXPECT_EQ(At(r, 0)->z, 1);
         EXPECT_NE(Said(r).find("Slice number 0 below 1: frame ignored"), std::string::npos);
       }},
  };
  for (const Edge_Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before every read, so that no case depends on the levels an earlier one left in these
    // globals.
    Msg_Level_Warning = MSG_WARNING;  // the reader's warnings are silent unless let through
    Header_Dump_Level = MSG_REPORT;
    Reader_Outcome read = Read_Both_Ways(c.file(), FORMAT_PICKER_IIF, true);
    // This one is in the test body itself, so a refused file ends the whole test and the remaining
    // cases do not run.
    ASSERT_TRUE(read.accepted) << Said(read);
    c.check(read);
  }
}

TEST(PickerIIF, TheForcedSliceNumberAndTheMovedTailAreShown)
{
  Header_Dump_Level = MSG_REPORT;
  Block seventh = Frame(30);
  seventh.num(0x3010, 7);
  Reader_Outcome forced = Read_Both_Ways(Iif_File({Frame(0), Frame(10), seventh}),
                                         FORMAT_PICKER_IIF);
  // The macro is joined to its neighbours as adjacent string literals, so it has to remain a
  // literal for this to compile.
  EXPECT_NE(Said(forced).find("4:" MSG_WARNING_STYLED "Image number forced to 3 for series 1 !"),
            std::string::npos);
  const Bytes moved = Iif_File({Frame(0)}, "STUDY0012345", 40);
  Reader_Outcome read = Read_Both_Ways(moved, FORMAT_PICKER_IIF);
  char line[128];
  // Two bytes of the offset are enough for so small a file: 8 of header, 12 of code text and 12 of
  // pixels put the tail at 32. The message then reads from 00000020 to 00000048, and its 4 lines
  // match the block's four entries.
  const unsigned tail = moved[4] | moved[5] << 8;
  snprintf(line, sizeof line, "4:Tail id moved from %08X to %08X " STYLE_BLUE " 4 lines", tail,
           tail + 40);
  EXPECT_NE(Said(read).find(line), std::string::npos) << Said(read);
}

// Inputs the reader refuses whole, each with what it says.
TEST(PickerIIF, TailsThatCannotBeFoundAreRefused)
{
  Bytes past = Iif_File({Frame(0)});
  // Together with the next line this turns the offset 0x20 into 0x000100F0, or 65776, in a file of
  // 88 bytes.
  past[4] = 0xF0;
  past[6] = 0x01;  // the tail offset past the end
  // The code text's entry at position 1 only: the count before it would be at -1.
  Bytes at_one = {'I', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // An entry as it stands in a tail, low bytes first: code 0x008F, type 2, length 0, the filler
  // word and the value 8.
  const unsigned char pattern[] = {0x8F, 0, 2, 0, 0, 0, 0, 0, 8, 0, 0, 0};
  // Bytes 4 to 7 of the file receive pattern[3] to pattern[6], all zero, which is why the offset
  // reads 0.
  std::copy(pattern, pattern + 12, at_one.begin() + 1);  // the tail offset reads 0
  struct Case {
    const char* what;
    Bytes file;
    const char* said;
  } cases[] = {
      {"a tail offset past the end", past, "End of file encountered while reading IIF data!"},
      {"ten bytes", Bytes{'I', 'f', 0, 0, 0, 0, 0, 0, 0, 0}, "Failed to locate IIF tail tables"},
      {"the code text's entry at position 1", at_one, "Failed to locate IIF tail tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Msg_Level_Warning = MSG_WARNING;
    Reader_Outcome read = Read_Both_Ways(c.file, FORMAT_PICKER_IIF);
    EXPECT_FALSE(read.accepted);
    EXPECT_NE(Said(read).find(c.said), std::string::npos) << Said(read);
  }
}

TEST(PickerIIF, CutFilesAreReadSafely)
{
  Block first = Frame(0);
  // Inline text, a value at an offset, pixels and a second series together give the cuts different
  // structures to fall in: the header, the stored values, an entry or a trailer.
  first.text(0x000E, "JOHN").ints(0x300B, {0, 1, 2, 3, 4, 5, 6, 7}).text(0x301A, "Head");
  const Bytes file = Iif_File({first, Pilot_Frame(1, 10), Frame(20)});
  Truncation_Sweep(file, FORMAT_PICKER_IIF);
}

}  // namespace
