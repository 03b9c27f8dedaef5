// The TIFF private-tag layer: the DEFF and DSR private data of builder-made files in both byte
// orders, what the library is left to see, the refusals, and hostile files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command_runner.h"
#include "local_TIFF_private.h"
#include "temp_dir.h"
#include "tiff_builder.h"

namespace {

// What the library's error and warning paths said while a test ran.
std::vector<std::string> Library_Errors;
// These lists are namespace globals because a libtiff handler is a plain function with no user
// pointer, so it has no way to reach the fixture.
std::vector<std::string> Library_Warnings;

// Joins the module and the expanded message as "module: text". A null module leaves ": text", and
// vsnprintf cuts the expanded part at 2047 characters.
std::string Format(const char* module, const char* format, va_list ap)
{
  char text[2048];
  vsnprintf(text, sizeof text, format, ap);
  return std::string(module != nullptr ? module : "") + ": " + text;
}
void Keep_Error(const char* module, const char* format, va_list ap)
{
  Library_Errors.push_back(Format(module, format, ap));
}
void Keep_Warning(const char* module, const char* format, va_list ap)
{
  Library_Warnings.push_back(Format(module, format, ap));
}

// Swaps libtiff's process-wide handlers for the recording ones during a test and puts the previous
// ones back afterwards, so other fixtures in the same program keep theirs.
class TiffPrivateTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The lists outlive a fixture object, so messages left by an earlier test would otherwise
    // count in this one. Tests that loop over cases clear them again themselves.
    Library_Errors.clear();
    Library_Warnings.clear();
    saved_error_ = TIFFSetErrorHandler(Keep_Error);
    saved_warning_ = TIFFSetWarningHandler(Keep_Warning);
  }
  void TearDown() override
  {
    TIFFSetErrorHandler(saved_error_);
    TIFFSetWarningHandler(saved_warning_);
  }
  // Opens the bytes as a file; the handle or NULL.
  Brin_TIFF* Open(const std::vector<unsigned char>& bytes, const std::string& name = "x.tif")
  {
    // With the default name, a later call in the same test writes to x.tif again. The expected
    // messages quote that name, so a test that compares them must keep it.
    return Brin_TIFF_Open(dir_.write_file(name, bytes.data(), bytes.size()).c_str());
  }
  // Library errors with the folder written "<dir>".
  std::vector<std::string> Errors() const
  {
    std::vector<std::string> errors;
    // Taken by value, because the replacement below must not alter the recorded message.
    for (std::string e : Library_Errors) {
      // The temporary folder differs from run to run. Writing it as "<dir>" lets a test compare
      // whole messages with fixed text.
      size_t at = e.find(dir_.path());
      if (at != std::string::npos)
        e.replace(at, dir_.path().size(), "<dir>");
      errors.push_back(e);
    }
    return errors;
  }
  Temp_Dir dir_;
  TIFFErrorHandler saved_error_ = nullptr;
  TIFFErrorHandler saved_warning_ = nullptr;
};

// Tests loop over both orders because the private values are decoded from the file's bytes:
// 0x13000, for instance, is stored differently in the two.
const Byte_Order Orders[] = {Little_Endian, Big_Endian};

// Steps of 7 taken modulo 256: index 36 gives 252 and index 37 gives 3. As 7 is odd, no value
// repeats within 256 bytes, so a shifted or swapped pixel shows in a comparison.
std::vector<uint8_t> Ramp(size_t n)
{
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(i * 7);
  return v;
}

// A 4 x 2 grey image with `samples` samples per pixel in one strip.
Tiff_Builder Image(Byte_Order order, uint16_t samples = 1)
{
  // The strip needs 4 * 2 = 8 bytes per sample, so two samples take 16 bytes of the ramp.
  Tiff_Builder t(order);
  t.grey8(4, 2, 2, Ramp(8 * samples), samples);
  return t;
}

uint16_t Samples_Per_Pixel(TIFF* tif)
{
  // The defaulted getter reports the TIFF default of 1 when the tag is absent.
  uint16_t samples = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  return samples;
}

// Pads with zero bytes up to size, as a fixed-length text field needs. A text longer than size
// would be cut to it.
std::vector<uint8_t> Text_Bytes(const std::string& text, size_t size)
{
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(size, 0);
  return bytes;
}

// Warnings that name a private tag.
std::vector<std::string> Private_Tag_Warnings()
{
  // Goes by the wording of the message: either libtiff's phrase for a tag it does not know, or a
  // tag number beginning with 33.
  std::vector<std::string> found;
  for (const std::string& w : Library_Warnings)
    if (w.find("Unknown field") != std::string::npos || w.find("tag 33") != std::string::npos)
      found.push_back(w);
  return found;
}

// Opens three variants per pass: two samples with tag 33781, two samples without private tags, and
// two samples with 33785. The first alone is shown to the library as one sample. The flags
// expected here and in the full DSR test fit together: 1 for the application tag, 2 for two
// samples, 3 for both.
TEST_F(TiffPrivateTest, TwoSampleDsrFilesAreReadAsOneSampleOnlyWithTheApplicationTag)
{
  for (Byte_Order order : Orders)
    for (bool extra_samples : {true, false}) {
      SCOPED_TRACE(std::to_string(order) + (extra_samples ? " with ExtraSamples" : ""));
      Tiff_Builder with_id = Image(order, 2);
      with_id.entry(33781, TIFF_SHORT, {7});
      if (extra_samples)
        with_id.entry(338, TIFF_SHORT, {0});
      Brin_TIFF* h = Open(with_id.bytes());
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(Samples_Per_Pixel(h->tif), 1);
      // Starts at 9 so that the 0 expected below must have been written by the library rather than
      // left over.
      uint16_t extra = 9;
      uint16_t* kinds = nullptr;
      TIFFGetFieldDefaulted(h->tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
      EXPECT_EQ(extra, 0);
      // Four pixels of one 8-bit sample make 4 bytes. Had the library kept two interleaved
      // samples, a line would be 8.
      EXPECT_EQ(TIFFScanlineSize(h->tif), 4);
      ASSERT_NE(h->tif_dsr, nullptr);
      // 3 = 1 + 2: the application tag is present and the file stores two samples, although the
      // library now reports one.
      EXPECT_EQ(h->tif_dsr->flags, 3);
      EXPECT_EQ(h->tif_dsr->application_id, 7);
      EXPECT_EQ(h->tif_deff, nullptr);
      Brin_TIFF_Close(h);

      Tiff_Builder without_id = Image(order, 2);
      if (extra_samples)
        without_id.entry(338, TIFF_SHORT, {0});
      h = Open(without_id.bytes());
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(Samples_Per_Pixel(h->tif), 2);
      EXPECT_EQ(h->tif_dsr, nullptr);
      Brin_TIFF_Close(h);

      // Another DSR tag makes the record, with the flag of the two samples only.
      without_id.entry(33785, TIFF_SHORT, {1});
      // The builder is serialised a second time, now with 33785 among its entries. The earlier
      // handle is already closed, so rewriting x.tif does not disturb it.
      h = Open(without_id.bytes());
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(Samples_Per_Pixel(h->tif), 2);
      ASSERT_NE(h->tif_dsr, nullptr);
      EXPECT_EQ(h->tif_dsr->flags, 2);
      Brin_TIFF_Close(h);
      // Without ExtraSamples the library warns of the channels itself, never of a private tag.
      EXPECT_EQ(Private_Tag_Warnings(), std::vector<std::string>{});
      // With the extra channel declared, the library has nothing to complain of, so the stricter
      // check on the whole list applies.
      if (extra_samples) {
        EXPECT_EQ(Library_Warnings, std::vector<std::string>{});
      }
      // Cleared at the end of a pass, because the warnings of a file without ExtraSamples would
      // otherwise fail the empty-list check of a later pass that has it.
      Library_Warnings.clear();
    }
  EXPECT_TRUE(Library_Errors.empty());
}

TEST_F(TiffPrivateTest, PrivateTagsReachTheLibraryNeitherAsWarningsNorAsValues)
{
  Tiff_Builder t = Image(Little_Endian);
  t.entry(33785, TIFF_SHORT, {1}).entry(33856, TIFF_LONG, {5}).entry(33857, TIFF_BYTE, {1, 2, 3, 4, 5});
  for (uint16_t tag = 33792; tag <= 33798; ++tag)
    t.entry(tag, TIFF_SHORT, {tag});
  Brin_TIFF* h = Open(t.bytes());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(Library_Warnings.empty()) << Library_Warnings[0];
  // TIFFGetField returns 0 for a tag it holds no value for, so these two checks show that the
  // private tags did not get into the library's own directory.
  uint32_t value = 0;
  EXPECT_EQ(TIFFGetField(h->tif, 33856, &value), 0);
  EXPECT_EQ(TIFFGetField(h->tif, 33785, &value), 0);
  EXPECT_EQ(h->tif_deff, nullptr);
  ASSERT_NE(h->tif_dsr, nullptr);  // 33785 alone: a record, all zero
  // Compares the whole record, so the 1 stored under 33785 would show up wherever it had been
  // kept.
  DSR_Record zero{};
  EXPECT_EQ(memcmp(h->tif_dsr, &zero, sizeof zero), 0);
  Brin_TIFF_Close(h);
}

// A DSR file of every main-directory tag and a nested directory.
Tiff_Builder Dsr_File(Byte_Order order)
{
  Tiff_Builder t = Image(order);
  // The number returned by directory() is what later entries pass as their last argument to land
  // in the nested directory. Entries without it go to the main one, and link() stores the nested
  // directory's position under 33799.
  int nested = t.directory();
  // A frame takes six shorts in 33783: duration, start, then the even and the odd offset, each
  // with its low half first. For frame 1 the odd pair 0x3000, 1 gives 0x3000 + (1 << 16) =
  // 0x13000. The pair 0xFFFF, 0xFFFF in frame 0 makes DSR_NO_FIELD. The two frames match the count
  // in 33782, and the two angles in 265 match it too.
  t.entry(33781, TIFF_SHORT, {4})
      .entry(33782, TIFF_SHORT, {2})
      .entry(33783, TIFF_SHORT, {40, 0, 0x1000, 0, 0xFFFF, 0xFFFF, 42, 40, 0x2000, 0, 0x3000, 1})
      .entry(33784, TIFF_SHORT, {3})
      .entry(33786, TIFF_SHORT, {10})
      .text(33787, "Cardiac")
      .entry(33788, TIFF_SHORT, {9})
      .raw(33789, TIFF_BYTE, 3, {101, 1, 2})
      .entry(33790, TIFF_LONG, {70000})
      .entry(33791, TIFF_SHORT, {5})
      .link(33799, nested)
      .text(256, "DOE\nJOHN\n", nested)
      .entry(257, TIFF_SSHORT, {30, 1, 70, 0, 7250, 3, 60, 2, 99}, nested)
      .entry(258, TIFF_LONG, {2}, nested)
      .text(259, "T1\n\nT2\n", nested)
      .text(260, "Study\nStage\nView\nMore", nested)
      .entry(261, TIFF_SHORT, {4, 1, 2, 2}, nested)
      .text(263, "S-77", nested)
      .raw(264, TIFF_UNDEFINED, 6, {1, 2, 3, 4, 5, 6}, nested)
      .entry(265, TIFF_SSHORT, {16, 0xFFF0}, nested)
      .raw(266, TIFF_UNDEFINED, 2, {9, 8}, nested);
  return t;
}

TEST_F(TiffPrivateTest, DsrTagsAndTheNestedDirectoryFillTheRecordInBothByteOrders)
{
  for (Byte_Order order : Orders) {
    SCOPED_TRACE(order);
    Brin_TIFF* h = Open(Dsr_File(order).bytes());
    ASSERT_NE(h, nullptr);
    const DSR_Record* d = h->tif_dsr;
    ASSERT_NE(d, nullptr);
    // The application tag is there but the image has one sample, so the bit worth 2 stays clear.
    EXPECT_EQ(d->flags, 1);
    EXPECT_EQ(d->application_id, 4);
    EXPECT_EQ(d->nb_frames, 2);
    ASSERT_EQ(d->frame_table_length, 2u);
    EXPECT_EQ(d->frame_table[0].duration, 40);
    EXPECT_EQ(d->frame_table[0].even_offset, 0x1000u);
    EXPECT_EQ(d->frame_table[0].odd_offset, DSR_NO_FIELD);
    EXPECT_EQ(d->frame_table[1].start, 40);
    EXPECT_EQ(d->frame_table[1].odd_offset, 0x13000u);
    EXPECT_EQ(d->screen_format, 3);
    EXPECT_EQ(d->image_map_type, 10);
    EXPECT_STREQ(d->application_description, "Cardiac");
    EXPECT_EQ(d->value_33788, 9);
    // The file gives three bytes for an 11-byte map; the eight that it does not give are expected
    // as 0xFF.
    const uint8_t map[DSR_COLOR_MAP_SIZE] = {101, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(d->color_map, map, sizeof map), 0);
    EXPECT_EQ(d->color_baseline, 70000u);
    EXPECT_EQ(d->data_type, 5);
    // Two lines each ended by a line feed: three lines, the last empty.
    EXPECT_STREQ(d->patient_info[0], "DOE");
    EXPECT_STREQ(d->patient_info[1], "JOHN");
    EXPECT_STREQ(d->patient_info[2], "");
    EXPECT_EQ(d->patient_info[3], nullptr);
    // The statistics keep the order of tag 257, so index 4 is the fifth value, 7250, and index 7
    // the eighth, 2.
    EXPECT_EQ(d->patient_stats[4], 7250);
    EXPECT_EQ(d->patient_stats[7], 2);
    // The text "T1\n\nT2\n" has an empty line in the middle and a line feed at the end. Neither
    // makes a timer, whereas the patient text above does keep its empty last line.
    ASSERT_EQ(d->timers_length, 2u);
    EXPECT_STREQ(d->timers[0], "T1");
    EXPECT_STREQ(d->timers[1], "T2");
    EXPECT_STREQ(d->protocol_names[2], "View");
    EXPECT_EQ(d->protocol_numbers[3], 2);
    EXPECT_STREQ(d->study_id, "S-77");
    ASSERT_EQ(d->measurement_length, 6u);
    EXPECT_EQ(d->measurement_block[5], 6);
    ASSERT_EQ(d->frame_angles_length, 2u);
    // 0xFFF0 read as a signed 16-bit value is 65520 - 65536 = -16; an unsigned reading would give
    // 65520.
    EXPECT_EQ(d->frame_angles[1], -16);
    ASSERT_EQ(d->calibration_length, 2u);
    EXPECT_EQ(d->calibration_block[0], 9);
    Brin_TIFF_Close(h);
  }
  // Checked after the loop, so one message from either byte order fails the test.
  EXPECT_TRUE(Library_Errors.empty());
  EXPECT_TRUE(Library_Warnings.empty());
}

// The peer's dump of the first directory shows the values the record took.
TEST_F(TiffPrivateTest, MainDirectoryValuesAgreeWithTiffdump)
{
  for (Byte_Order order : Orders) {
    SCOPED_TRACE(order);
    std::vector<unsigned char> bytes = Dsr_File(order).bytes();
    std::string path = dir_.write_file("dump.tif", bytes.data(), bytes.size());
    std::string dump = Command_Output("tiffdump " + Shell_Quote(path) + " 2>/dev/null");
    // Guards the comparisons below: if tiffdump gave no output or laid out its lines differently,
    // the test stops here and prints the dump instead of failing on values.
    ASSERT_NE(dump.find("33782 (0x83f6) SHORT (3) 1<2>"), std::string::npos) << dump;
    Brin_TIFF* h = Brin_TIFF_Open(path.c_str());
    ASSERT_NE(h, nullptr);
    const DSR_Record* d = h->tif_dsr;
    // Looks for a fragment of the dump made of tag number, hexadecimal tag, type and
    // count<values>. The values come from the record, so a match means that two separate readers
    // agree.
    auto shown = [&dump](const std::string& line) { return dump.find(line) != std::string::npos; };
    EXPECT_TRUE(shown("33781 (0x83f5) SHORT (3) 1<" + std::to_string(d->application_id) + ">"));
    EXPECT_TRUE(shown("33786 (0x83fa) SHORT (3) 1<" + std::to_string(d->image_map_type) + ">"));
    EXPECT_TRUE(shown("33790 (0x83fe) LONG (4) 1<" + std::to_string(d->color_baseline) + ">"));
    // The same twelve shorts as in Dsr_File, in decimal: 0x1000 is 4096, 0x2000 is 8192, 0x3000 is
    // 12288 and 0xFFFF is 65535.
    EXPECT_TRUE(shown("33783 (0x83f7) SHORT (3) 12<40 0 4096 0 65535 65535 42 40 8192 0 12288 1>"));
    Brin_TIFF_Close(h);
  }
}

// A DEFF file: the private directory at 33858, with the given entries added to it.
Tiff_Builder Deff_File(Byte_Order order, int* deff)
{
  // The directory number goes back through the pointer, because callers need it to add entries to
  // the private directory of the returned builder.
  Tiff_Builder t = Image(order);
  *deff = t.directory();
  t.link(33858, *deff);
  return t;
}

// Builds the 31 longs of one region. Counting up from first makes a value tell its own index: with
// first = 200, 214 can come from index 14 alone. A field read from the wrong place therefore
// shows.
std::vector<uint32_t> Region_Values(uint32_t first)
{
  std::vector<uint32_t> v(31);
  for (uint32_t i = 0; i < 31; ++i)
    v[i] = first + i;
  // Fractions are stored as numerator then denominator. The zero denominator tests that the
  // division is guarded: the record must hold 0 for it, not infinity.
  v[21] = 3;  // delta_x = 3 / 0
  v[22] = 0;
  v[23] = 1;  // delta_y = 1 / 4
  v[24] = 4;
  // The record keeps a thousandth of this value, 3500.
  v[27] = 3500000;
  return v;
}

TEST_F(TiffPrivateTest, DeffDirectoryFillsTheRecordInBothByteOrders)
{
  for (Byte_Order order : Orders) {
    SCOPED_TRACE(order);
    int d = 0;
    Tiff_Builder t = Deff_File(order, &d);
    // The two regions start at 100 and 200, so a value taken from the wrong region is off by 100.
    std::vector<uint32_t> regions = Region_Values(100);
    std::vector<uint32_t> second = Region_Values(200);
    regions.insert(regions.end(), second.begin(), second.end());
    // 448 bytes are seven slots of 64, and the second slot starts at byte 64.
    std::vector<uint8_t> exam = Text_Bytes("ID-1", 448);
    // Fills the second slot with 64 characters and no terminating zero. The record must still hold
    // a terminated string, so 63 characters are expected below.
    memcpy(&exam[64], "DOE-AND-A-VERY-LONG-NAME-THAT-FILLS-ALL-SIXTY-FOUR-BYTES-OF-IT!!", 64);
    // 0x401F carries two values, age and weight, so the height must stay 0. 0x400C, the region
    // count, is left out on purpose: the reader has to work it out from the number of values.
    t.raw(0x400A, TIFF_ASCII, 448, exam, d)
        .raw(0x400E, TIFF_ASCII, 96, Text_Bytes("ACME", 96), d)
        .entry(0x401C, TIFF_LONG, {12}, d)
        .entry(0x401D, TIFF_SHORT, {3}, d)
        .entry(0x401F, TIFF_LONG, {40, 70}, d)
        .entry(0x9000, TIFF_LONG, {10, 20, 30, 40}, d)
        .entry(0x9002, TIFF_LONG, regions, d)
        .entry(0x9101, TIFF_SHORT, {1}, d);
    Brin_TIFF* h = Open(t.bytes());
    ASSERT_NE(h, nullptr);
    const DEFF_Record* r = h->tif_deff;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->deff_subclass, 1u);
    EXPECT_EQ(r->deff_version, 12u);
    EXPECT_EQ(r->image_subclass, 3);
    EXPECT_EQ(r->patient_age, 40u);
    EXPECT_EQ(r->patient_weight, 70u);
    EXPECT_EQ(r->patient_height, 0u);
    EXPECT_STREQ(r->exam_information[0], "ID-1");
    EXPECT_EQ(strlen(r->exam_information[1]), 63u);
    EXPECT_STREQ(r->original_machine[0], "ACME");
    EXPECT_STREQ(r->source_machine[0], "");
    EXPECT_EQ(r->interlaced, 1);
    EXPECT_EQ(r->nb_field_values, 4);
    ASSERT_EQ(r->field_table_length, 4u);
    EXPECT_EQ(r->field_table[3], 40u);
    // 62 values and no region count: two regions, each from its own 31 values.
    EXPECT_EQ(r->nb_region, 2);
    ASSERT_EQ(r->regions_length, 2);
    EXPECT_EQ(r->regions[0].spatial_format, 100u);
    EXPECT_EQ(r->regions[1].spatial_format, 200u);
    EXPECT_EQ(r->regions[1].units_z, 214u);
    // Indexes 15 and 16 of the first region hold 115 and 116. Exact equality is meant: both sides
    // are expected to be the same float quotient.
    EXPECT_EQ(r->regions[0].ref_value_x, 115.0f / 116.0f);
    EXPECT_EQ(r->regions[0].delta_x, 0.0f);
    EXPECT_EQ(r->regions[0].delta_y, 0.25f);
    EXPECT_EQ(r->regions[0].transducer_frequency, 3500u);
    // Indexes 29 and 30, the last pair of the second region, so the check reaches the end of the
    // 62 values.
    EXPECT_EQ(r->regions[1].region_data, 229.0f / 230.0f);
    Brin_TIFF_Close(h);
  }
  EXPECT_TRUE(Library_Errors.empty()) << Library_Errors[0];
  EXPECT_TRUE(Library_Warnings.empty());
}

// Private data that end their directory: the message, the record as filled before, and the
// file still opening.
struct Refusal_Case {
  const char* what;
  std::function<void(Tiff_Builder&, int)> add;
  std::string message;
};

TEST_F(TiffPrivateTest, FaultyPrivateDataEndTheirDirectoryAndTheFileStillOpens)
{
  // Each case sets the fault between 0x401C and 0x401D, and the entries must stand in the
  // directory in that order. The version of 12 then proves that reading began, and the image
  // subclass of 0 that it stopped at the fault.
  const std::vector<Refusal_Case> cases = {
      {"a 447-byte Exam Information",
       [](Tiff_Builder& t, int d) {
         t.entry(0x401C, TIFF_LONG, {12}, d)
             .raw(0x400A, TIFF_ASCII, 447, Text_Bytes("ID", 447), d)
             .entry(0x401D, TIFF_SHORT, {3}, d);
       },
       "<dir>/x.tif: Exam Information (Tag:0x400A) should has 447 bytes, should be 448"},
      {"a 95-byte Source Machine",
       [](Tiff_Builder& t, int d) {
         t.entry(0x401C, TIFF_LONG, {12}, d)
             .raw(0x6002, TIFF_ASCII, 95, Text_Bytes("M", 95), d)
             .entry(0x401D, TIFF_SHORT, {3}, d);
       },
       "<dir>/x.tif: Source Machine (Tag:0x6002) should has 95 bytes, should be 96"},
      {"62 calibration values for 3 regions",
       [](Tiff_Builder& t, int d) {
         // Three regions need 3 * 31 = 93 values. The 62 given would fit two, so the stated count
         // and the data disagree.
         t.entry(0x401C, TIFF_LONG, {12}, d)
             .entry(0x400C, TIFF_SHORT, {3}, d)
             .entry(0x9002, TIFF_LONG, std::vector<uint32_t>(62, 1), d)
             .entry(0x401D, TIFF_SHORT, {3}, d);
       },
       "<dir>/x.tif: Spatial calibration (Tag:0x9002) bad number of regions"},
      {"field table past the end of the file",
       [](Tiff_Builder& t, int d) {
         // Claims 1000 longs from offset 100. The start lies inside the file, but the 4000 bytes
         // would run to offset 4100, far past its end.
         t.entry(0x401C, TIFF_LONG, {12}, d)
             .at(0x9000, TIFF_LONG, 1000, 100, d)
             .entry(0x401D, TIFF_SHORT, {3}, d);
       },
       "<dir>/x.tif: Can not read TIFF directory"},
  };
  for (Byte_Order order : Orders)
    for (const Refusal_Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (order == Big_Endian ? " MM" : " II"));
      // SetUp runs once for the whole test, so the errors of the previous case must go before the
      // list is compared.
      Library_Errors.clear();
      int d = 0;
      Tiff_Builder t = Deff_File(order, &d);
      c.add(t, d);
      Brin_TIFF* h = Open(t.bytes());
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(Errors(), std::vector<std::string>{c.message});
      ASSERT_NE(h->tif_deff, nullptr);
      EXPECT_EQ(h->tif_deff->deff_version, 12u);
      EXPECT_EQ(h->tif_deff->image_subclass, 0);  // after the fault: unread
      // Holds for the calibration case as well: a table that disagrees with its count leaves no
      // regions at all.
      EXPECT_EQ(h->tif_deff->regions, nullptr);
      Brin_TIFF_Close(h);
    }
}

TEST_F(TiffPrivateTest, PrivateDirectoriesOutsideTheFileAreReported)
{
  // A TIFF directory opens with a two-byte count. Starting 0 or 1 bytes before the end leaves the
  // count itself incomplete; starting 2 before leaves room for the count but not for the entries
  // it announces.
  struct Case {
    uint32_t offset_from_end;  // where the directory would stand, from the file's end
    const char* message;
  } cases[] = {{0, "Can not read TIFF directory count"},
               {1, "Can not read TIFF directory count"},
               {2, "Can not read TIFF directory"}};
  for (const Case& c : cases) {
    Library_Errors.clear();
    const uint32_t size = 400;
    // Gives 400, 399 and 398 for the three cases.
    uint32_t at = size - c.offset_from_end;
    Tiff_Builder t = Image(Big_Endian);
    // Both links point to the same spot, one for the DEFF and one for the DSR directory, so the
    // same message is expected twice. Padding fixes the file's length, on which the positions
    // depend.
    t.entry(33858, TIFF_LONG, {at}).entry(33799, TIFF_LONG, {at}).pad_to(size);
    std::vector<unsigned char> bytes = t.bytes();
    ASSERT_EQ(bytes.size(), size);
    if (c.offset_from_end == 2) {  // a count of 5 entries and nothing after it
      // High byte first, as the file is big-endian: 0, 5 reads as 5.
      bytes[at] = 0;
      bytes[at + 1] = 5;
    }
    Brin_TIFF* h = Open(bytes);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Errors(), (std::vector<std::string>{std::string("<dir>/x.tif: ") + c.message,
                                                  std::string("<dir>/x.tif: ") + c.message}));
    // An unreadable private directory leaves no DEFF record. The DSR record exists all the same,
    // because 33799 is itself a DSR tag of the main directory.
    EXPECT_EQ(h->tif_deff, nullptr);
    EXPECT_NE(h->tif_dsr, nullptr);
    Brin_TIFF_Close(h);
  }
  Library_Errors.clear();
  Tiff_Builder beyond = Image(Little_Endian);
  // An offset of almost 2 GiB, far outside this small file, is reported as a failed seek and not
  // as a short read.
  beyond.entry(33858, TIFF_LONG, {0x7FFFFFFF});
  Brin_TIFF* h = Open(beyond.bytes());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Errors(), std::vector<std::string>{"<dir>/x.tif: Seek error accessing TIFF directory"});
  Brin_TIFF_Close(h);
}

TEST_F(TiffPrivateTest, NestedDirectoryEdgeCases)
{
  for (Byte_Order order : Orders) {
    SCOPED_TRACE(order);
    // Three timer lines for two timers: two stored, the nested tags after 259 unread.
    Tiff_Builder t = Image(order);
    int n = t.directory();
    // The timer count in 258 has to come before the text in 259, since it decides how many lines
    // are stored.
    t.entry(33782, TIFF_SHORT, {10}).link(33799, n)
        .entry(258, TIFF_LONG, {2}, n)
        .text(259, "A\nB\nC", n)
        .text(263, "unread", n);
    Brin_TIFF* h = Open(t.bytes());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->tif_dsr->timers_length, 2u);
    EXPECT_STREQ(h->tif_dsr->timers[1], "B");
    EXPECT_EQ(h->tif_dsr->study_id, nullptr);
    Brin_TIFF_Close(h);

    // One angle for ten frames: every frame takes it.
    Tiff_Builder a = Image(order);
    n = a.directory();
    // The frame count of 10 stands in the main directory and the single angle in the nested one,
    // so the angle can be spread over the frames when it is read.
    a.entry(33782, TIFF_SHORT, {10}).link(33799, n).entry(265, TIFF_SHORT, {48}, n);
    h = Open(a.bytes());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->tif_dsr->frame_angles_length, 10u);
    for (uint32_t f = 0; f < 10; ++f)
      EXPECT_EQ(h->tif_dsr->frame_angles[f], 48);
    Brin_TIFF_Close(h);
  }
  // The surplus timer line ends the nested directory quietly; unlike the DEFF faults, it must
  // leave no message.
  EXPECT_TRUE(Library_Errors.empty());
}

TEST_F(TiffPrivateTest, PathsOfUpTo126CharactersOpen)
{
  std::vector<unsigned char> bytes = Image(Little_Endian).bytes();
  std::string folder = dir_.path() + "/";
  // The name lengths below come from unsigned subtraction. A folder path under 100 characters
  // keeps them positive; a much longer one would wrap round to a huge length.
  ASSERT_LT(folder.size(), 100u);
  // The folder, the filler and the four characters of ".tif" add up to 126. With a folder part of
  // 30 characters the filler is 92.
  std::string at_limit = folder + std::string(126 - folder.size() - 4, 'a') + ".tif";
  std::string over = folder + std::string(127 - folder.size() - 4, 'b') + ".tif";
  ASSERT_EQ(at_limit.size(), 126u);
  ASSERT_EQ(over.size(), 127u);
  // Both files really exist, so the refusal of the longer path can come only from its length.
  Write_Test_File(at_limit, bytes.data(), bytes.size());
  Write_Test_File(over, bytes.data(), bytes.size());
  Brin_TIFF* h = Brin_TIFF_Open(at_limit.c_str());
  EXPECT_NE(h, nullptr);
  Brin_TIFF_Close(h);
  EXPECT_TRUE(Library_Errors.empty());
  EXPECT_EQ(Brin_TIFF_Open(over.c_str()), nullptr);
  EXPECT_EQ(Library_Errors, std::vector<std::string>{"TIFFOpen: " + over + ": Path to long (max=128)"});
}

// An uncompressed strip of 64 KiB stays one strip: the tag dump and the DSR counts taken from
// the first strip see the file's own strips.
TEST_F(TiffPrivateTest, UncompressedStripsAreNotChopped)
{
  // 256 * 256 pixels of one byte make 65536 bytes in a single strip. libtiff can present such a
  // strip as several smaller ones when it opens a file for reading, and offsets and counts would
  // then no longer be those stored in the file.
  Tiff_Builder t(Little_Endian);
  t.grey8(256, 256, 256, std::vector<uint8_t>(65536, 3));
  Brin_TIFF* h = Open(t.bytes());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(TIFFNumberOfStrips(h->tif), 1u);
  // The library owns this array; it must be read before the handle is closed.
  uint64_t* counts = nullptr;
  ASSERT_TRUE(TIFFGetField(h->tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
  EXPECT_EQ(counts[0], 65536u);
  Brin_TIFF_Close(h);
}

// The strips of a DSR file compressed by the peer (tiffcp -c lzw) decode through the handle.
TEST_F(TiffPrivateTest, PeerCompressedStripsDecodeBesideThePrivateData)
{
  std::vector<uint8_t> pixels = Ramp(16 * 8);
  Tiff_Builder plain(Little_Endian);
  plain.grey8(16, 8, 8, pixels);
  std::string source = plain.write_file(dir_.file("plain.tif"));
  std::string lzw = dir_.file("lzw.tif");
  ASSERT_TRUE(Command_Succeeds("tiffcp -c lzw " + Shell_Quote(source) + " " + Shell_Quote(lzw)));
  // Opened with the library directly, because just the coded bytes of strip 0 are wanted here. The
  // private layer comes in below, with the file built around them.
  TIFF* peer = TIFFOpen(lzw.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  std::vector<uint8_t> coded(static_cast<size_t>(TIFFRawStripSize(peer, 0)));
  ASSERT_GT(TIFFReadRawStrip(peer, 0, coded.data(), static_cast<tmsize_t>(coded.size())), 0);
  TIFFClose(peer);

  for (Byte_Order order : Orders) {
    Tiff_Builder t(order);
    // data() places the coded bytes in the file and returns their offset, which both 273 and the
    // frame table need. The same bytes serve both byte orders, as LZW codes and 8-bit samples do
    // not depend on it.
    uint32_t strip = t.data(coded);
    // The main tags are written by hand, since the strip is already compressed: 259 = 5 is LZW,
    // and 278 = 8 puts the eight rows in one strip. The frame table splits the offset into halves:
    // 0x12345 would be stored as 0x2345, 1.
    t.entry(256, TIFF_SHORT, {16}).entry(257, TIFF_SHORT, {8}).entry(258, TIFF_SHORT, {8})
        .entry(259, TIFF_SHORT, {5}).entry(262, TIFF_SHORT, {1}).entry(273, TIFF_LONG, {strip})
        .entry(277, TIFF_SHORT, {1}).entry(278, TIFF_SHORT, {8})
        .entry(279, TIFF_LONG, {static_cast<uint32_t>(coded.size())})
        .entry(33782, TIFF_SHORT, {1}).entry(33783, TIFF_SHORT, {40, 0, strip & 0xFFFF, strip >> 16, 0xFFFF, 0xFFFF});
    Brin_TIFF* h = Open(t.bytes());
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->tif_dsr, nullptr);
    EXPECT_EQ(h->tif_dsr->frame_table[0].even_offset, strip);
    std::vector<uint8_t> decoded(pixels.size());
    // The return value is the number of decoded bytes, so anything short of 16 * 8 = 128 fails
    // before the pixels are compared.
    ASSERT_EQ(TIFFReadEncodedStrip(h->tif, 0, decoded.data(), static_cast<tmsize_t>(decoded.size())),
              static_cast<tmsize_t>(decoded.size()));
    EXPECT_EQ(decoded, pixels);
    Brin_TIFF_Close(h);
  }
}

// Counts that disagree with their arrays, data that run past the end, each file cut at many
// lengths: every open succeeds or fails cleanly, and each array is walked within its own length.
TEST_F(TiffPrivateTest, HostileFilesOpenOrFailCleanly)
{
  // The checks after the loop pick files by index, 1 for the short frame table and 4 for the wide
  // fields, so new files belong at the end.
  std::vector<std::pair<std::string, Tiff_Builder>> files;
  {
    Tiff_Builder t = Image(Little_Endian);  // a negative frame count
    int n = t.directory();
    t.entry(33782, TIFF_SSHORT, {static_cast<uint32_t>(-5)})
        .entry(33783, TIFF_SHORT, std::vector<uint32_t>(12, 1))
        .link(33799, n).entry(265, TIFF_SHORT, {3, 4}, n);
    files.emplace_back("nb_frames -5", t);
  }
  {
    Tiff_Builder t = Image(Big_Endian);  // the frame table before the frame count, and again
    // The first table arrives while the frame count is still unset, and the second after it has
    // become 200. The second has six values, enough for one frame.
    t.keep_order()
        .entry(33783, TIFF_SHORT, std::vector<uint32_t>(12, 1))
        .entry(33782, TIFF_SHORT, {200})
        .entry(33783, TIFF_SHORT, {1, 2, 3, 4, 5, 6});  // short: one frame of 200
    files.emplace_back("33782 after 33783, short 33783", t);
  }
  {
    Tiff_Builder t = Image(Little_Endian);  // timers before their count
    int n = t.directory();
    // The first text meets no timer count, and the second one a count of a billion against a
    // single line. The stored length must follow the lines, not the claim.
    t.link(33799, n).text(259, "A\nB\nC\n", n).entry(258, TIFF_LONG, {1000000000}, n)
        .text(259, "D\n", n);
    files.emplace_back("258 after 259", t);
  }
  {
    Tiff_Builder t = Image(Big_Endian);  // the region count after the regions
    int d = t.directory();
    // The 62 values make two regions; the count of 30000 comes afterwards and must not stretch the
    // walk over them.
    t.link(33858, d).entry(0x9002, TIFF_LONG, std::vector<uint32_t>(62, 7), d)
        .entry(0x400C, TIFF_SHORT, {30000}, d).entry(0x9000, TIFF_LONG, {1, 2, 3}, d);
    files.emplace_back("0x400C after 0x9002", t);
  }
  {
    Tiff_Builder t = Image(Little_Endian);  // a 40-byte colour map, a wide Exam Information
    int d = t.directory();
    // The counts of 448 and 96 are the right ones, but the types are wider than a byte, so the
    // data are 896 and 384 bytes. A copy sized by the data would overrun the slots.
    t.raw(33789, TIFF_BYTE, 40, std::vector<uint8_t>(40, 0x55)).link(33858, d)
        .raw(0x400A, TIFF_SHORT, 448, std::vector<uint8_t>(896, 'x'), d)
        .raw(0x6002, TIFF_LONG, 96, std::vector<uint8_t>(384, 'y'), d);
    files.emplace_back("wide private fields", t);
  }
  {
    Tiff_Builder t = Image(Big_Endian);  // data past the end of the file
    int n = t.directory();
    // 0x40000000 shorts are 2 GiB from offset 8. For tag 256 even the sum of offset and size
    // passes 32 bits: 0xFFFFFF00 + 0xFFFFFFFF would wrap to 0xFFFFFEFF.
    t.at(33783, TIFF_SHORT, 0x40000000, 8).entry(33782, TIFF_SHORT, {3}).link(33799, n)
        .at(256, TIFF_ASCII, 0xFFFFFFFF, 0xFFFFFF00, n).at(264, TIFF_UNDEFINED, 5000, 20, n)
        .text(263, "after", n);
    files.emplace_back("data past the end", t);
  }
  {
    Tiff_Builder t = Image(Little_Endian);  // a patient line longer than 1023 characters
    int n = t.directory();
    t.link(33799, n).text(256, std::string(3000, 'L') + "\nshort", n);
    files.emplace_back("long patient line", t);
  }
  for (auto& [what, builder] : files) {
    SCOPED_TRACE(what);
    std::vector<unsigned char> bytes = builder.bytes();
    Brin_TIFF* h = Open(bytes);
    ASSERT_NE(h, nullptr);
    if (h->tif_dsr != nullptr) {
      const DSR_Record* d = h->tif_dsr;
      // A negative count allows no table. Cast directly, -5 would become 4294967291 and the bound
      // would mean nothing.
      EXPECT_LE(d->frame_table_length, static_cast<uint32_t>(d->nb_frames > 0 ? d->nb_frames : 0));
      EXPECT_LE(d->timers_length, static_cast<uint32_t>(d->nb_timers > 0 ? d->nb_timers : 0));
      for (uint32_t f = 0; f < d->frame_table_length; ++f)
        (void)d->frame_table[f].odd_offset;
      if (d->patient_info[0] != nullptr) {
        EXPECT_LE(strlen(d->patient_info[0]), 1023u);
      }
    }
    // Walks by regions_length, the array's own length, and not by the region count that the file
    // states.
    if (h->tif_deff != nullptr)
      for (uint16_t i = 0; i < h->tif_deff->regions_length; ++i)
        (void)h->tif_deff->regions[i].region_data;
    Brin_TIFF_Close(h);
    // Cuts after the 8-byte TIFF header, early in the file, at a third, at half, and just before
    // the end.
    for (size_t cut : {size_t{8}, size_t{40}, bytes.size() / 3, bytes.size() / 2,
                       bytes.size() - 20, bytes.size() - 1}) {
      std::vector<unsigned char> part(bytes.begin(), bytes.begin() + cut);
      // The result is not asserted, because a cut file may or may not open. Close gets whatever
      // came back, a null handle included.
      Brin_TIFF_Close(Open(part, "cut.tif"));
    }
  }
  // The short frame table: one frame of values, the 199 others without fields.
  Brin_TIFF* h = Open(files[1].second.bytes());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->tif_dsr->frame_table_length, 200u);
  // The short table holds 1 to 6, so the even offset of frame 0 is 3 + (4 << 16) = 0x40003.
  EXPECT_EQ(h->tif_dsr->frame_table[0].even_offset, 0x40003u);
  EXPECT_EQ(h->tif_dsr->frame_table[1].even_offset, DSR_NO_FIELD);
  Brin_TIFF_Close(h);
  // The wide colour map keeps 11 bytes; the wide texts their slots.
  h = Open(files[4].second.bytes());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->tif_dsr->color_map[10], 0x55);
  // The last of the seven 64-byte slots, full but for its terminator; the source machine's third
  // slot likewise keeps 31 of 32.
  EXPECT_EQ(strlen(h->tif_deff->exam_information[6]), 63u);
  EXPECT_EQ(strlen(h->tif_deff->source_machine[2]), 31u);
  Brin_TIFF_Close(h);
}

TEST_F(TiffPrivateTest, AHundredOpensAndClosesKeepNothing)
{
  // This file fills the frame table, texts, timers, angles and blocks of the DSR record, so a
  // close has all of these to release.
  std::vector<unsigned char> bytes = Dsr_File(Little_Endian).bytes();
  std::string path = dir_.write_file("many.tif", bytes.data(), bytes.size());
  for (int i = 0; i < 100; ++i) {
    Brin_TIFF* h = Brin_TIFF_Open(path.c_str());
    ASSERT_NE(h, nullptr);
    Brin_TIFF_Close(h);
  }
  // The sanitizer build's leak check at exit sees any record left behind.
}

// The record texts' lists: DSR keeps one item a line, DEFF its items between vertical bars.
TEST(TiffPieces, EmptyPiecesAreDroppedAndOnlyTheNamedSeparatorSplits)
{
  // Leading, doubled and trailing separators yield no pieces, and a text of separators alone gives
  // an empty list. In "a|b" split at line feeds the bar is an ordinary character.
  const struct {
    const char* text;
    char separator;
    std::vector<std::string> pieces;
  } Cases[] = {
      {"T1\nT2", '\n', {"T1", "T2"}},
      {"\nA\n\nB\n", '\n', {"A", "B"}},
      {"|DOE|JOHN||", '|', {"DOE", "JOHN"}},
      {"a|b", '\n', {"a|b"}},
      {"", '|', {}},
      {"||", '|', {}},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(TIFF_Pieces(c.text, c.separator), c.pieces) << c.text;
}

}  // namespace
