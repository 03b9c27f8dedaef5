// GE Signa 5 files: the fixtures of tools/make_signa_fixtures.py (every layout, generation and
// pixel storage) read end to end with their pixels compared with what the script put in, then
// the header's limits, layouts and block searches and the pixel readers' rules on patched copies
// of them, the private storage's copy and free, and cuts of every fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_image_read.h"
#include "local_Ge_Signa_5.h"
#include "local_Ge_Signa_5_image.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;

const Fixture_Folder Fixtures{"brin_convert/signa_fixtures/"};
// Base names only: each one stands for a .sig file, a .values.txt list of what the header should
// give and a .pixels file. A new name needs all three, as the loops below go through the whole
// table.
const char* const Fixture_Names[] = {"ct_rect",      "mr_plain",     "ct_packed",
                                     "ct_compress",  "ct_compress_whole", "mr_compack",
                                     "ct_scan_251",  "ct_fixed_151", "mr_data_base",
                                     "ct_signa_5b",  "mr_signa_4",   "ct_exam",
                                     "mr_exam",      "ct_signa_5b_exam", "mr_signa_5b_exam",
                                     "ct_signa_4_exam", "mr_signa_4_exam"};

// A macro, not a constant, so that it joins the literal written after it. The split before "ERROR"
// is needed because E is a hexadecimal digit and would become part of \x04. The leading 2 is the
// message level.
#define SIGNA_ERROR "2:    \xF1\x04" "ERROR:\x02 "

// Gives a fresh copy on each call, so a test can patch or shorten it without touching what the
// next case reads.
Bytes Fixture(const std::string& name)
{
  return Fixtures.Bytes(name + ".sig");
}

// Reads key=value lines into numbers. Words are matched before strtol is tried, which would turn
// "5x" into 5 instead of the 50 that Generation() returns. The tests fetch keys with at(), so a
// key that is absent throws instead of passing as 0.
std::map<std::string, long> Values(const std::string& name)
{
  std::map<std::string, long> values;
  std::ifstream in(Fixtures.Path(name + ".values.txt"));
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find('=');
    const std::string value = line.substr(at + 1);
    values[line.substr(0, at)] =
        value == "5x" ? 50 : value == "5B" ? 51 : value == "4x" ? 40 : value == "data-base" ? 3
        : value == "standard" ? 1 : value == "fixed" ? 2 : std::strtol(value.c_str(), nullptr, 10);
  }
  return values;
}

// Joins the bytes low byte first, whatever the order of the host: 02 01 gives 0x0102. The casts to
// unsigned char keep a byte of 0x80 or more from being sign-extended into the high half.
std::vector<uint16_t> Expected_Pixels(const std::string& name)
{
  const std::string bytes = Fixtures.Text(name + ".pixels");
  std::vector<uint16_t> pixels(bytes.size() / 2);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return pixels;
}

// Big-endian, as the header's words are: 00 00 10 0B gives 4107. The first byte is widened to
// uint32_t before its shift, since a byte of 0x80 or more shifted by 24 as an int would run into
// the sign. All four bytes must lie inside the vector.
int32_t Get_Word(const Bytes& bytes, size_t offset)
{
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[offset]) << 24 | bytes[offset + 1] << 16 |
                              bytes[offset + 2] << 8 | bytes[offset + 3]);
}

// Overwrites four bytes that must already exist; the vector does not grow. Going through uint32_t
// gives negative values their two's complement bytes, so -1 is written as FF FF FF FF.
void Put_Word(Bytes* bytes, size_t offset, int32_t value)
{
  for (int i = 0; i < 4; ++i)
    (*bytes)[offset + i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (24 - 8 * i));
}

// Used mostly on block positions. Lowering a position leaves the block where it is, so with a
// delta of -19 the block's ID stands 19 bytes after the place the table gives.
void Add_Word(Bytes* bytes, size_t offset, int32_t delta)
{
  Put_Word(bytes, offset, Get_Word(*bytes, offset) + delta);
}

// Writes id at the start of the four blocks the table of a standard file points at.
void Put_Id(Bytes* bytes, const char* id)
{
  // Words 124, 132, 140 and 148 hold the positions of the suite, exam, series and image blocks.
  // All four get the same ID, so the blocks still agree with one another, and only the characters
  // of the ID are put to the test. The terminating zero is not copied.
  for (size_t word : {124, 132, 140, 148})
    memcpy(bytes->data() + Get_Word(*bytes, word), id, 4);
}

// Read() starts a capture and the other helpers search what it collected, so Traced() and
// Generation() must be called after the Read() they ask about and before the next one.
class GeSigna5Test : public ::testing::Test {
 protected:
  // Reads bytes both ways (format 12 forced when given), with the block readers' entry traces,
  // which tell the generation; the memory read's outcome, whose pixels stay readable.
  Reader_Outcome Read(const Bytes& bytes, uint16_t format = FORMAT_GE_SIGNA_5)
  {
    Capture_Start();  // the runner hands the hook back to it, so that frees trace there too
    TRACE_MODE = 4;
    Reader_Outcome both = Read_Both_Ways(bytes, format);
    Reader_Outcome memory = Read_As_Memory(bytes, format);
    TRACE_MODE = 0;  // before the outcomes go, whose free would trace
    return memory;
  }
  // Gives the record without const, for tests that load pixels into it or alter its fields. It
  // belongs to the outcome, so the outcome must outlive the pointer.
  static Brin_Image* First(const Reader_Outcome& read) { return read.list.get()[0]; }
  static std::vector<std::string> Traces()
  {
    std::vector<std::string> traces;
    for (const Captured_Message& m : Captured_Messages())
      if (m.level >= MSG_TRACE)
        traces.push_back(m.text);
    return traces;
  }
  static bool Traced(const std::string& part)
  {
    for (const std::string& t : Traces())
      if (t.find(part) != std::string::npos)
        return true;
    return false;
  }
  // Tells the generation by which exam reader was entered, with the codes of the .values.txt
  // lists: 40, 51 or 50, and 0 when none was. The 5 and 5B names cannot be mistaken for each
  // other, as neither text contains the other.
  static int Generation()
  {
    if (Traced("in GE_SIGNA_4_Header_Exam()"))
      return 40;
    if (Traced("in GE_SIGNA_5B_Header_Exam()"))
      return 51;
    return Traced("in GE_SIGNA_5_Header_Exam()") ? 50 : 0;
  }
};

TEST_F(GeSigna5Test, FixturesAreDetectedAndGiveTheirRecordsAndPixels)
{
  for (const char* name : Fixture_Names) {
    SCOPED_TRACE(name);
    const Bytes bytes = Fixture(name);
    const std::map<std::string, long> values = Values(name);
    EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(bytes.size()), bytes.data()),
              FORMAT_GE_SIGNA_5);
    // Format 0 forces nothing, so the read has to rest on detection, unlike the later tests, which
    // use the default.
    Reader_Outcome read = Read(bytes, 0);
    ASSERT_TRUE(read.accepted);
    EXPECT_TRUE(read.messages.empty());
    EXPECT_EQ(Generation(), values.at("generation"));
    // Comparing two truth values checks both directions: the data-base layout must leave its
    // trace, and the other layouts must not.
    EXPECT_EQ(Traced("(in DataBase)"), values.at("layout") == 3);
    const Brin_Image* ima = read.first;
    Expect_Fields(ima, {
        FIELD_IS(format, FORMAT_GE_SIGNA_5), FIELD_IS(x, values.at("x")),
        FIELD_IS(y, values.at("y")), FIELD_IS(z, 1), FIELD_IS(t, 1),
        FIELD_IS(g2.compression, values.at("compression")),
        FIELD_IS(g2.pix_sign, values.at("pix_sign")),
        FIELD_IS(file_offset, values.at("file_offset")),
    });
    EXPECT_EQ(ima->g2.storage_kind == STORAGE_GE_SIGNA_5, values.at("storage") == 1);
    // The width is the word before the level; the trace names them in that order.
    const long width = values.count("window_width") ? values.at("window_width") : 0;
    // A fixture whose list gives no window must come out with 0 for width and level, in the record
    // and in the trace alike.
    const long centre = values.count("window_center") ? values.at("window_center") : 0;
    EXPECT_EQ(ima->g2.window_width, width);
    EXPECT_EQ(ima->g2.window_center, centre);
    EXPECT_TRUE(Traced("--> Window: " + std::to_string(width) + "  / level: " +
                       std::to_string(centre)));
    Expect_Fields(ima, {
        FIELD_IS(g2.pix_swap, 1), FIELD_IS(g2.pix_size, 12), FIELD_IS(g2.pix_high_bit, 11),
        FIELD_IS(g4.manufacturer, "GE"),
    });
    EXPECT_EQ(Read_Pixels<uint16_t>(First(read)), Expected_Pixels(name));
    // The file gives the same pixels.
    Temp_Dir dir;
    // The directory is declared before the outcome and so is destroyed after it, which keeps the
    // file in place while its pixels are read.
    Reader_Outcome file = Read_As_File(dir, bytes, FORMAT_GE_SIGNA_5);
    ASSERT_TRUE(file.accepted);
    EXPECT_EQ(Read_Pixels<uint16_t>(First(file)), Expected_Pixels(name));
  }
}

TEST_F(GeSigna5Test, CutsOfEveryFixtureAreRefusedUntilTheBlocksAreWhole)
{
  for (const char* name : Fixture_Names) {
    SCOPED_TRACE(name);
    const Bytes bytes = Fixture(name);
    const long blocks_end = Values(name).at("blocks_end");
    const long offset = Values(name).at("file_offset");
    std::vector<size_t> cuts = Truncation_Lengths(bytes.size());
    // Adds the lengths where the result may turn. The table's word at 152 ends at byte 156,
    // blocks_end - 1 and blocks_end stand on both sides of the limit, and offset + 1 and offset +
    // 5 end shortly after the pixels begin.
    for (long at : {156L, 157L, blocks_end - 1, blocks_end, offset + 1, offset + 5})
      if (at > 0 && static_cast<size_t>(at) < bytes.size())
        cuts.push_back(static_cast<size_t>(at));
    // Only the header counts here: a file cut inside its pixels may still be accepted, but one
    // that ends before blocks_end may not.
    for (size_t accepted : Truncation_Sweep(bytes, FORMAT_GE_SIGNA_5, cuts))
      EXPECT_GE(static_cast<long>(accepted), blocks_end);
  }
}

// ---- the header ----------------------------------------------------------------------------

struct Header_Case {
  const char* what;
  const char* fixture;
  // Applied to a fresh copy of the fixture before it is read, so the cases do not depend on their
  // order.
  std::function<void(Bytes*)> patch;
  const char* message;  // the refusal's text, or NULL when the file is read
  int generation;       // when read: 50, 51 or 40
};

TEST_F(GeSigna5Test, HeaderLimitsLayoutsAndBlockSearches)
{
  // Limits come in pairs, the last value taken and the first one refused, such as 94 and 95 for
  // the identifier length at word 60. Keep both when a limit changes, or a shift by one goes
  // unnoticed. The limit of 3280 on word 108 does not hold in the data-base layout, hence its
  // separate case.
  const Header_Case cases[] = {
      {"identifier length 94", "ct_rect", [](Bytes* b) { Put_Word(b, 60, 94); }, nullptr, 50},
      {"identifier length 95", "ct_rect", [](Bytes* b) { Put_Word(b, 60, 95); },
       "Bad control block", 0},
      {"unpack length 4106 (no storage)", "ct_rect", [](Bytes* b) { Put_Word(b, 68, 4106); },
       nullptr, 50},
      {"unpack length 4107", "ct_rect", [](Bytes* b) { Put_Word(b, 68, 4107); },
       "Bad control block", 0},
      // Negative lengths pass a signed limit but would be allocated as sizes.
      {"unpack length -1", "ct_packed", [](Bytes* b) { Put_Word(b, 68, -1); },
       "Bad control block", 0},
      {"compression length -4", "ct_packed", [](Bytes* b) { Put_Word(b, 76, -4); },
       "Bad control block", 0},
      {"compression length 4106", "ct_rect", [](Bytes* b) { Put_Word(b, 76, 4106); }, nullptr, 50},
      {"compression length 4107", "ct_rect", [](Bytes* b) { Put_Word(b, 76, 4107); },
       "Bad control block", 0},
      {"histogram length 2078", "ct_rect", [](Bytes* b) { Put_Word(b, 84, 2078); }, nullptr, 50},
      {"histogram length 2079", "ct_rect", [](Bytes* b) { Put_Word(b, 84, 2079); },
       "Bad control block", 0},
      {"data-base length 3280", "ct_rect", [](Bytes* b) { Put_Word(b, 108, 3280); }, nullptr, 50},
      {"data-base length 3281", "ct_rect", [](Bytes* b) { Put_Word(b, 108, 3281); },
       "Bad control block", 0},
      {"data-base length 3281 in the data-base layout", "mr_data_base",
       [](Bytes* b) { Put_Word(b, 108, 3281); }, nullptr, 50},
      {"suite ID of capitals, digits, full stops and blanks", "ct_rect",
       [](Bytes* b) { Put_Id(b, "Z.9 "); }, nullptr, 50},
      {"suite ID with a lower-case letter", "ct_rect", [](Bytes* b) { Put_Id(b, "Ab1 "); },
       "Bad suite ID", 0},
      {"exam ID 19 bytes late", "ct_rect",
       [](Bytes* b) {
         // The suite's position at 124 stays as it was; the other three now point 19 bytes before
         // their blocks. The exam ID is still found at that distance, and the file is then read as
         // generation 51.
         for (size_t w : {132, 140, 148})
           Add_Word(b, w, -19);
       },
       nullptr, 51},
      {"exam ID 20 bytes late", "ct_rect",
       [](Bytes* b) {
         // One byte more than the case above, and the search no longer reaches the exam ID.
         for (size_t w : {132, 140, 148})
           Add_Word(b, w, -20);
       },
       "Bad header block", 0},
      {"series moved alone", "ct_rect",
       [](Bytes* b) {
         // With the exam block in place the generation stays 50 although series and image are
         // found 5 bytes late: it is the exam's shift that decides, not theirs.
         Add_Word(b, 140, -5);
         Add_Word(b, 148, -5);
       },
       nullptr, 50},
      {"image moved alone", "ct_rect", [](Bytes* b) { Add_Word(b, 148, -3); }, nullptr, 50},
      {"image block of 796 bytes (CT)", "ct_rect", [](Bytes* b) { Put_Word(b, 152, 796); },
       nullptr, 50},
      {"image block of 795 bytes (CT)", "ct_rect", [](Bytes* b) { Put_Word(b, 152, 795); },
       "Bad header block", 0},
      {"image block of 2 bytes", "ct_rect", [](Bytes* b) { Put_Word(b, 152, 2); },
       "Bad header block", 0},
      {"negative image length", "ct_rect", [](Bytes* b) { Put_Word(b, 152, -1); },
       "Bad control block", 0},
      {"image length beyond the file", "ct_rect", [](Bytes* b) { Put_Word(b, 152, 0x7FFFFFFF); },
       "End of File while reading", 0},
      {"identifier at 124: data base", "mr_data_base", [](Bytes* b) { Put_Word(b, 56, 124); },
       nullptr, 50},
      {"identifier at 125: direct", "mr_data_base", [](Bytes* b) { Put_Word(b, 56, 125); },
       nullptr, 50},
      {"negative data-base exam length", "mr_data_base", [](Bytes* b) { Put_Word(b, 204, -1); },
       "Bad control block", 0},
      {"data-base image length beyond the file", "mr_data_base",
       [](Bytes* b) { Put_Word(b, 212, 0x7FFFFFF0); }, "End of File while reading", 0},
      {"data-base series shorter than its reader reads", "mr_data_base",
       [](Bytes* b) { Put_Word(b, 208, 116); }, "Bad header block", 0},
      {"histogram position 152: blocks from 0", "ct_fixed_151",
       [](Bytes* b) { Put_Word(b, 80, 152); }, "Bad header block", 0},
      {"histogram position 0: blocks from 0", "ct_fixed_151",
       [](Bytes* b) { Put_Word(b, 80, 0); }, "Bad header block", 0},
      {"Signa 4.x without an exam ID", "mr_signa_4",
       [](Bytes* b) { (*b)[160 + 69 + 114 + 1019] = 'x'; }, "Unable to locate Exam header", 0},
      {"Signa 4.x exam ID one byte later", "mr_signa_4",
       [](Bytes* b) {
         // The suite block ends at 160 + 69 + 114 = 343 and the exam ID stands at 343 + 1019 =
         // 1362. The inserted byte makes that gap 1020, one more than the unpatched fixture has,
         // and the search fails.
         b->insert(b->begin() + 160 + 69 + 114, 0);
         // The pixels moved by one byte as well, so their offset at word 4 follows. The gap before
         // the exam block is then the only thing changed.
         Add_Word(b, 4, 1);
       },
       "Unable to locate Exam header", 0},
      // Without its ID the series block would be looked for up to the image block's.
      {"Signa 4.x without series and image IDs", "mr_signa_4",
       [](Bytes* b) {
         (*b)[160 + 69 + 114 + 1019 + 1024 + 300] = 'x';
         (*b)[160 + 69 + 114 + 1019 + 1024 + 300 + 1020 + 5000] = 'x';
       },
       "Unable to locate Serie header", 0},
      {"Signa 4.x without an image ID", "mr_signa_4",
       [](Bytes* b) { (*b)[160 + 69 + 114 + 1019 + 1024 + 300 + 1020 + 5000] = 'x'; },
       "Unable to locate Image header", 0},
      {"block position before the file", "ct_rect", [](Bytes* b) { Put_Word(b, 124, -4096); },
       "while seeking pos", 0},
  };
  for (const Header_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = Fixture(c.fixture);
    c.patch(&bytes);
    Reader_Outcome read = Read(bytes);
    EXPECT_EQ(read.accepted, c.message == nullptr);
    if (c.message != nullptr) {
      // One matching message is enough here, and only a part of it; the exact texts of two
      // refusals are compared in the next test.
      bool said = false;
      for (const std::string& m : read.messages)
        said = said || m.find(c.message) != std::string::npos;
      EXPECT_TRUE(said) << (read.messages.empty() ? "no message" : read.messages.front());
    } else {
      EXPECT_TRUE(read.messages.empty());
      // Checked only for files that are read. The 0 in the refused cases is a filler, as a refusal
      // may come before or after an exam reader was entered.
      EXPECT_EQ(Generation(), c.generation);
    }
  }
}

TEST_F(GeSigna5Test, RefusalsSayWhatWasWrongInTheReadersErrorForm)
{
  Bytes bytes = Fixture("ct_rect");
  // 4107 is the first unpack length over the limit. The list must hold this one message and
  // nothing else.
  Put_Word(&bytes, 68, 4107);
  EXPECT_EQ(Read(bytes).messages,
            std::vector<std::string>{SIGNA_ERROR "Bad control block in GE SIGNA_5 header's"});
  bytes = Fixture("ct_rect");
  Put_Id(&bytes, "AB1a");
  EXPECT_EQ(Read(bytes).messages,
            std::vector<std::string>{SIGNA_ERROR "Bad suite ID in GE SIGNA_5 header's"});

  // "IMGF" at 0xC00 + 252 is not looked for: the emphasis is switched off after the word.
  Bytes late = Fixture("ct_scan_251");
  late.insert(late.begin(), 0);
  // Detection has to turn the file down by itself. The read after it forces the format, which is
  // how the reader's own check of the magic number is reached.
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(late.size()), late.data()) ==
                FORMAT_GE_SIGNA_5,
            false);
  EXPECT_EQ(Read(late).messages,
            std::vector<std::string>{"2:    \xF1\x04" "ERROR:\xF0\x02 Bad Magic Number in GE SIGNA_5 header's"});
}

TEST_F(GeSigna5Test, LayoutsAreTracedWhereTheirBlocksStand)
{
  Bytes bytes = Fixture("ct_rect");
  for (size_t w : {132, 140, 148})
    Add_Word(&bytes, w, -19);
  ASSERT_TRUE(Read(bytes).accepted);
  // Taken from the patched table, so exam + 19 is the block's real position, and that is the one
  // the trace must give, not the position in the table.
  const int exam = Get_Word(bytes, 132);
  char moved[80];
  snprintf(moved, sizeof moved, "--> exam header moved: 19 bytes at 0x%04x", exam + 19);
  EXPECT_TRUE(Traced(moved));

  // 0x00d8 is 216, the first byte after the image length at word 212. The suite's 114 bytes end at
  // 330 and the image block starts at 0x0946, or 2374, which leaves 2044 bytes for exam and
  // series.
  ASSERT_TRUE(Read(Fixture("mr_data_base")).accepted);
  EXPECT_TRUE(Traced("--> suite header data (in DataBase): 114 bytes at 0x00d8"));
  EXPECT_TRUE(Traced("--> image header data (in DataBase): 800 bytes at 0x0946"));

  // The fixed layout starts its suite at 0x0097, or 151. Its image block at 0x0905, or 2309, again
  // comes 2044 bytes after the suite's end at 265.
  ASSERT_TRUE(Read(Fixture("ct_fixed_151")).accepted);
  EXPECT_TRUE(Traced("--> suite header data: 114 bytes at 0x0097"));
  EXPECT_TRUE(Traced("--> image header data: 1022 bytes at 0x0905"));
}

// ---- the pixels ----------------------------------------------------------------------------

TEST_F(GeSigna5Test, RectPixelsAreSwappedOnlyWhenTheRecordSaysSo)
{
  Reader_Outcome read = Read(Fixture("ct_rect"));
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = First(read);
  ASSERT_EQ(GE_SIGNA_5_Read_Image(nullptr, ima), 1);
  EXPECT_EQ(static_cast<const uint16_t*>(ima->data)[0], 0x0102);
  // The data is freed between the two reads, so the second value comes from a new read made with
  // the changed swap flag.
  Brin_Image_Free_Data(nullptr, ima);
  ima->g2.pix_swap = 0;
  ASSERT_EQ(GE_SIGNA_5_Read_Image(nullptr, ima), 1);
  EXPECT_EQ(static_cast<const uint16_t*>(ima->data)[0], 0x0201);
}

TEST_F(GeSigna5Test, OtherStorageCodesHaveNoReader)
{
  Reader_Outcome read = Read(Fixture("ct_rect"));
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = First(read);
  // The codes are spelled as uint8_t because the list must have one element type and 0xFF must
  // reach the field unchanged.
  for (uint8_t code : {uint8_t{5}, uint8_t{0xFF}}) {
    ima->g2.compression = code;
    Captured_Clear();
    Util_Message_Hook = Capture_Message;
    EXPECT_EQ(GE_SIGNA_5_Read_Image(nullptr, ima), 0);
    Util_Message_Hook = nullptr;
    // The refusal is silent: the return value of 0 is the only sign, and a message more serious
    // than a trace fails the test.
    for (const Captured_Message& m : Captured_Messages())
      EXPECT_GE(m.level, MSG_TRACE) << m.text;
  }
}

// The compressed fixture with its length word changed so that n + 4 - a is delta (a negative
// delta grows the file after the stream instead).
Bytes With_Length_Rule(int delta)
{
  Bytes bytes = Fixture("ct_compress");
  const uint32_t offset = static_cast<uint32_t>(Get_Word(bytes, 4));
  // Subtracting the converted negative delta wraps around in size_t and so adds to the size: -1
  // makes the file one byte longer.
  if (delta < 0)
    bytes.resize(bytes.size() - static_cast<size_t>(delta), 0x55);
  // Must be taken after the resize. With 30 bytes from the offset on, delta 1 gives n = 27, which
  // claims 31 bytes. Delta -1 first grows the rest to 31 and gives n = 26, the same word as delta
  // 0 has in the shorter file.
  const int32_t rest = static_cast<int32_t>(bytes.size() - offset);
  Put_Word(&bytes, offset, rest - 4 + delta);
  return bytes;
}

TEST_F(GeSigna5Test, TheLengthWordIsTakenWhenItFitsTheRestWithinOneByte)
{
  const std::vector<uint16_t> expected = Expected_Pixels("ct_compress");
  for (int delta : {0, -1}) {
    SCOPED_TRACE(delta);
    Reader_Outcome read = Read(With_Length_Rule(delta));
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(Read_Pixels<uint16_t>(First(read)), expected);
  }
  // One byte more than the rest: the word and a stream that the file cannot hold.
  Reader_Outcome over = Read(With_Length_Rule(1));
  ASSERT_TRUE(over.accepted);
  // Starts at 1 so that the 0 checked below must have been set by the failed read.
  int result = 1;
  Captured_Clear();
  Util_Message_Hook = Capture_Message;
  EXPECT_TRUE(Read_Pixels<uint16_t>(First(over), &result).empty());
  Util_Message_Hook = nullptr;
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(Captured_Holds("End of File while reading"));
  // Two or more bytes off: the whole rest is the stream, its first codes the word's bytes.
  for (int delta : {2, -2}) {
    SCOPED_TRACE(delta);
    Bytes bytes = With_Length_Rule(delta);
    const int32_t n = Get_Word(bytes, static_cast<size_t>(Get_Word(bytes, 4)));
    // A precondition of the comparison below: with n under 64 the word's bytes 00 00 00 n count as
    // four one-byte codes, and the first four pixels come out as 0, 0, 0 and n.
    ASSERT_LT(n, 64);
    Reader_Outcome read = Read(bytes);
    ASSERT_TRUE(read.accepted);
    std::vector<uint16_t> pixels = Read_Pixels<uint16_t>(First(read));
    ASSERT_EQ(pixels.size(), expected.size());
    EXPECT_EQ(std::vector<uint16_t>(pixels.begin(), pixels.begin() + 4),
              (std::vector<uint16_t>{0, 0, 0, static_cast<uint16_t>(n)}));
  }
}

TEST_F(GeSigna5Test, AStreamThatEndsEarlyKeepsWhatWasDecoded)
{
  struct Cut {
    const char* fixture;
    size_t codes_kept;     // bytes of the stream left
    const char* message;
  } cuts[] = {
      {"ct_compress_whole", 9, SIGNA_ERROR "Decoding \"Compress\" pixel data!"},
      // A cut Compack stream no longer matches its word: the word's bytes are decoded too.
      {"mr_compack", 10, "2:\xF1\x04" "ERROR:\x02 Decoding \"Compress\" pixel data!"},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.fixture);
    Bytes bytes = Fixture(cut.fixture);
    bytes.resize(static_cast<size_t>(Get_Word(bytes, 4)) + cut.codes_kept);
    Reader_Outcome read = Read(bytes);
    ASSERT_TRUE(read.accepted);
    Captured_Clear();
    Util_Message_Hook = Capture_Message;
    int result = 0;
    std::vector<uint16_t> pixels = Read_Pixels<uint16_t>(First(read), &result);
    Util_Message_Hook = nullptr;
    // A stream that ends early still counts as read, with an error message beside it, unlike the
    // refusals of the next test, which return 0 and no pixels.
    EXPECT_EQ(result, 1);
    std::vector<std::string> shown;
    for (const Captured_Message& m : Captured_Messages())
      if (m.level < MSG_TRACE)
        shown.push_back(std::to_string(m.level) + ":" + m.text);
    EXPECT_EQ(shown, std::vector<std::string>{cut.message});
  }
  // The codes that were there gave their pixels.
  Bytes whole = Fixture("ct_compress_whole");
  whole.resize(static_cast<size_t>(Get_Word(whole, 4)) + 9);
  Reader_Outcome read = Read(whole);
  ASSERT_TRUE(read.accepted);
  std::vector<uint16_t> pixels = Read_Pixels<uint16_t>(First(read));
  const std::vector<uint16_t> expected = Expected_Pixels("ct_compress_whole");
  ASSERT_EQ(pixels.size(), expected.size());
  // Only the first two pixels are compared; the rest of the image lies behind the cut and is not
  // held to the expected values.
  EXPECT_EQ(pixels[0], expected[0]);
  EXPECT_EQ(pixels[1], expected[1]);
}

struct Pixel_Case {
  const char* what;
  const char* fixture;
  std::function<void(Bytes*)> patch;
  // Null marks the case that needs a shorter file as well: the loop then drops the last 2 bytes
  // and expects the end-of-file message.
  const char* message;  // part of the refusal
};

TEST_F(GeSigna5Test, BadMapsOffsetsAndSizesAreRefusedAndStayRefused)
{
  // The packed fixtures' maps stand at 160 (ct_packed: 4 rows) and 200 (mr_compack).
  auto row = [](size_t map, int row_index, int16_t left, int16_t count) {
    // Captures by value because the patch runs long after row() has returned. A row takes four
    // bytes, left then count, each big-endian: row(160, 0, 3, 8) writes 00 03 00 08 at 160, a run
    // that ends at 3 + 8 = 11.
    return [=](Bytes* b) {
      (*b)[map + 4 * row_index] = static_cast<unsigned char>(static_cast<uint16_t>(left) >> 8);
      (*b)[map + 4 * row_index + 1] = static_cast<unsigned char>(left);
      (*b)[map + 4 * row_index + 2] = static_cast<unsigned char>(static_cast<uint16_t>(count) >> 8);
      (*b)[map + 4 * row_index + 3] = static_cast<unsigned char>(count);
    };
  };
  // Each of these files passes the header and fails only when its pixels are read. The map of 15
  // bytes is one short of 4 rows x 4 bytes. With left -5 and count 11 the run ends at 6, inside
  // the row, so a check of the end alone would let it through.
  const Pixel_Case cases[] = {
      {"no map", "ct_packed", [](Bytes* b) { Put_Word(b, 68, 0); }, "No unpack map"},
      {"map of 15 bytes for 4 rows", "ct_packed", [](Bytes* b) { Put_Word(b, 68, 15); },
       "Unpack map too short"},
      {"negative stored count", "ct_packed", row(160, 1, 0, -1), "Bad unpack map"},
      {"run beyond the row", "ct_packed", row(160, 0, 3, 8), "Bad unpack map"},
      {"negative left and a full row", "ct_packed", row(160, 2, -5, 11), "Bad unpack map"},
      {"Compack run beyond the row", "mr_compack", row(200, 3, 4, 3), "Bad unpack map"},
      {"rows beyond the file", "ct_packed", row(160, 3, 0, 10),  // the file ends in row 3
       nullptr},
      {"stream offset 2 bytes before the end", "ct_compress",
       [](Bytes* b) { Put_Word(b, 4, static_cast<int32_t>(b->size()) - 2); },
       "End of File while reading"},
      {"stream offset past the end", "ct_compress",
       [](Bytes* b) { Put_Word(b, 4, static_cast<int32_t>(b->size()) + 10); },
       "while seeking pos"},
      {"Compack offset past the end", "mr_compack",
       [](Bytes* b) { Put_Word(b, 4, static_cast<int32_t>(b->size()) + 1); },
       "while seeking pos"},
      {"image larger than 2 GiB", "ct_rect",
       [](Bytes* b) {
         // At two bytes a pixel, 65535 x 65535 comes to 8589672450 bytes, far over 2 GiB and too
         // large for 32-bit arithmetic.
         Put_Word(b, 8, 65535);
         Put_Word(b, 12, 65535);
       },
       "Image too large to be read"},
      {"stream too short for its image", "ct_compress",
       [](Bytes* b) {
         // 16384 x 16384 pixels take 512 MiB, which is under the 2 GiB limit, so this refusal has
         // to come from comparing the image with its short stream.
         Put_Word(b, 8, 16384);
         Put_Word(b, 12, 16384);
       },
       "Image too large to be read"},
  };
  for (const Pixel_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = Fixture(c.fixture);
    c.patch(&bytes);
    if (c.message == nullptr)
      bytes.resize(bytes.size() - 2);
    Reader_Outcome read = Read(bytes);
    ASSERT_TRUE(read.accepted);
    Brin_Image* ima = First(read);
    // The second attempt shows that a failed read leaves nothing behind that would let a later one
    // pass. The messages are cleared each time, so the refusal must be given anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Captured_Clear();
      Util_Message_Hook = Capture_Message;
      int result = 1;
      EXPECT_TRUE(Read_Pixels<uint16_t>(ima, &result).empty());
      Util_Message_Hook = nullptr;
      EXPECT_EQ(result, 0);
      EXPECT_EQ(ima->data, nullptr);
      EXPECT_TRUE(Captured_Holds(c.message != nullptr ? c.message : "End of File while reading"));
    }
  }
}

// ---- the storage ---------------------------------------------------------------------------

TEST_F(GeSigna5Test, CopiesOfARecordOwnTheirStorage)
{
  Reader_Outcome read = Read(Fixture("ct_packed"));
  ASSERT_TRUE(read.accepted);
  Brin_Image* source = First(read);
  const GE_SIGNA_5_Comp* from = static_cast<const GE_SIGNA_5_Comp*>(source->g2.storage);
  ASSERT_NE(from, nullptr);
  // Four rows of four bytes make the map's 16. The six bytes of the other block have no
  // terminating zero, so the string below is built with its length.
  ASSERT_EQ(from->unpack_size, 16u);
  ASSERT_EQ(from->compress_size, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(from->compress), 6), "kept!!");

  Brin_Image* copy = Brin_Image_New(nullptr, "copy");
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, source), 1);
  const GE_SIGNA_5_Comp* to = static_cast<const GE_SIGNA_5_Comp*>(copy->g2.storage);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(copy->g2.storage_kind, STORAGE_GE_SIGNA_5);
  // Separate addresses matter because each record frees its own storage; a shared pointer would be
  // freed twice.
  EXPECT_NE(to->unpack, from->unpack);
  EXPECT_EQ(memcmp(to->unpack, from->unpack, 16), 0);
  EXPECT_EQ(memcmp(to->compress, from->compress, 6), 0);
  // The copy reads the same pixels, and both free their own storage (the leak check sees it).
  EXPECT_EQ(Read_Pixels<uint16_t>(copy), Expected_Pixels("ct_packed"));
  Brin_Image_Free_Header(nullptr, copy);
  // Read after the copy is gone, which shows that freeing the copy did not take the source's map
  // with it.
  EXPECT_EQ(Read_Pixels<uint16_t>(source), Expected_Pixels("ct_packed"));

  // A record without storage leaves the target's storage alone.
  Reader_Outcome plain = Read(Fixture("ct_rect"));
  ASSERT_TRUE(plain.accepted);
  // Only its address is used, as a value that can be recognised afterwards. The target is a zeroed
  // local whose storage was not allocated, so it must not be passed to the freeing functions.
  int marker = 0;
  Brin_Image target = {};
  target.g2.storage = &marker;
  EXPECT_EQ(GE_SIGNA_5_Copy_Header(nullptr, &target, First(plain)), 1);
  EXPECT_EQ(target.g2.storage, &marker);
}

TEST_F(GeSigna5Test, CodeTextsNameTheirCodesAndUnknowTheRest)
{
  // The codes have gaps: 18 and 256 have names while 3 has none and gives the fallback, as does a
  // negative code. The fallback is compared letter for letter, so its spelling is part of what is
  // checked.
  EXPECT_STREQ(GE_Plane_Text(18), "Oblique Axial");
  EXPECT_STREQ(GE_Plane_Text(256), "Mixed");
  EXPECT_STREQ(GE_Plane_Text(3), "Unknow");
  EXPECT_STREQ(GE_Scan_Mode_Text(4096), "Helical mode");
  EXPECT_STREQ(GE_SFOV_Text(32), "No SfovType");
  EXPECT_STREQ(GE_Recon_Algorithm_Text(128), "Experimental");
  EXPECT_STREQ(GE_Recon_Algorithm_Text(-1), "Unknow");
}

}  // namespace
