// Fonar MR header files built record by record (index, patient, series, pilot and image records
// in both layouts) beside a pixel file of the size their images need, read through the
// dispatchers: the series split, the pixel placement, the fields, the orientation and the
// records the walk refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Fonar.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The digits carry numbers the tests expect back: study 17 and series 5. The pixel file bears the
// same name without the last extension, which is how Fonar_Read derives it too.
const char* const Header_Name = "000017.000005.SI";
const char* const Pixel_Name = "000017.000005";

// One record: its length and tag, then fields written at offsets from its start.
Byte_Builder Record(const std::string& tag, size_t length)
{
  // The head takes 8 bytes: a 16-bit length at 0 and a six-character tag at 2. It is written
  // big-endian here, before a caller may switch the builder to another order. The length is cast
  // to 16 bits, so a record must stay under 65536 bytes for the field to match its size.
  Byte_Builder r(Big_Endian);
  r.resize(length).u16(0, static_cast<uint16_t>(length)).text(2, tag, 6);
  return r;
}

// Values that vary between the image records of the tests. With the defaults an image has 4 x 3
// pixels of 16 bits, so it takes 24 bytes of the pixel file; the byte counts and offsets in the
// cases below are built from that 24.
struct Image_Fields {
  // The angle pair at offsets 48 and 50. A change in either angle from one image to the next is
  // what makes the reader open a new series.
  int16_t a1 = 0, a2 = 0;
  int16_t x = 4, y = 3;
  // Three different values, so that a swapped axis would show. The reader turns the sign of the
  // second: 2.5 here is expected as -2.5 in the image's origin.
  float position[3] = {1.5f, 2.5f, 3.5f};
  std::string top = "AS", left = "RA";
  int16_t number = 1;
};

// An image ("!IMG0n") or pilot ("!SCT0n") record; layout 2 big-endian, 3 little-endian.
Byte_Builder Image(const Image_Fields& f, int layout = 2, bool pilot = false)
{
  const std::string tag = std::string(pilot ? "!SCT0" : "!IMG0") + std::to_string(layout);
  // A pilot is longer because it carries texts of its own; the last one the tests write starts at
  // 334 and is 20 wide, so it ends at 354, inside the 360 bytes. The 128 of a plain image is also
  // the offset of the second record in the tests on faulty records.
  Byte_Builder r = Record(tag, pilot ? 360 : 128);
  // The order changes after Record has written the head, so the length stays big-endian in both
  // layouts. The two links below name their order for the same reason, and the remaining numbers
  // follow the layout.
  r.order(layout == 2 ? Big_Endian : Little_Endian);
  r.u32(8, 0x11112222, Big_Endian).u32(12, 0x33334444, Big_Endian).i16(16, f.number);
  // The field of view at 24 is in centimetres and the image's dimensions come out in millimetres:
  // 25.0 here is checked as 250.0.
  r.f32(20, 0.5f).f32(24, 25.0f);
  r.f32(28, f.position[0]).f32(32, f.position[1]).f32(36, f.position[2]);
  r.f32(40, 5.0f).f32(44, 6.0f).i16(48, f.a1).i16(50, f.a2).i16(52, f.x).i16(54, f.y);
  r.i16(56, 20).i16(58, 500).text(78, f.top, 2).text(82, f.left, 2);
  return r;
}

// Two table entries that start 20 bytes apart, at 52 and 72. Counted from its start, an entry has
// the tag at 0, the count at 6, the first and last numbers at 10 and 14 and the size at 16. The
// size 0xFFFF is there for the dump test, where it shows sign-extended as FFFFFFFF.
Byte_Builder Index()
{
  Byte_Builder r = Record("!IND00", 100);
  r.text(18, " 4.2 ", 5);
  r.text(52, "!PAT00", 6).u16(58, 1).u16(62, 2).u16(66, 3).u16(68, 0xFFFF);
  r.text(72, "!IMG02", 6).u16(78, 7);
  return r;
}

// The order of the writes matters: the text at 150 is given 40 bytes, up to 189, and the hospital
// name starts at 180, so the name must come after it to stay whole. The blanks around the patient
// ID and the study text check that the reader trims them.
Byte_Builder Patient_00()
{
  Byte_Builder r = Record("!PAT00", 240);
  r.text(16, "DOE^JOHN", 40, Pad_Blank).text(56, "  PID-7  ", 20, Pad_Blank);
  r.text(76, "05-MAR-61", 12).text(88, "M", 1).text(90, " a study ", 30, Pad_Blank);
  r.text(120, "REF^ONE", 30, Pad_Blank).text(150, "EXAM^TWO", 40, Pad_Blank);
  r.text(180, "General", 40, Pad_Blank).text(220, "QUAD 7000", 16, Pad_Blank);
  return r;
}

// The same facts at the offsets of the other layout, with different values so that a mix-up of the
// two layouts shows. The birth date has a four-digit year here, where layout 00 has two digits.
Byte_Builder Patient_03()
{
  Byte_Builder r = Record("!PAT03", 520);
  r.text(16, "ROE^JANE", 40).text(86, "PID-3", 20).text(151, "07-APR-1970", 12);
  r.text(163, "F", 1).text(265, "REF^THREE", 40).text(180, "Clinic", 40);
  r.text(375, "UPRIGHT", 16).text(486, "comment 03", 30);
  return r;
}

// The date's 12 bytes run from 26 to 37 and the time starts at 36, so the time is written second
// and its first two characters win. Time and protocol are parameters because the edge cases vary
// the time and the default protocol "SE 500 TE 20" must come back as "SE 500", cut before its TE.
Byte_Builder Series_02(const std::string& time = "02:15 PM",
                       const std::string& protocol = "SE 500 TE 20")
{
  Byte_Builder r = Record("!SCN02", 280);
  r.text(26, "12-JAN-95", 12).text(36, time, 10).text(46, "4:16", 6);
  r.text(56, "SPIN ECHO", 16).text(106, protocol, 79).text(196, "series note", 28);
  r.text(258, "HEAD COIL", 20);
  return r;
}

// The date has the month first, "JAN-12-1995", while layout 02 writes "12-JAN-95"; both must be
// read as 12 January 1995. The time has seconds and no AM or PM.
Byte_Builder Series_03()
{
  Byte_Builder r = Record("!SCN03", 290);
  r.text(28, "JAN-12-1995", 12).text(40, "09:30:00", 10).text(60, "GRADIENT", 16);
  r.text(110, "GE 30 TE 9", 79).text(200, "note 03", 28).text(262, "BODY", 20);
  return r;
}

// Records lie back to back with nothing between them, so the length in each head is what leads the
// walk to the next one.
Bytes Join(const std::vector<Byte_Builder>& records)
{
  Bytes all;
  for (const Byte_Builder& r : records)
    all.insert(all.end(), r.vector().begin(), r.vector().end());
  return all;
}

// Big-endian samples numbered from base, for n bytes.
Bytes Samples(size_t n, uint16_t base)
{
  // The value of a sample tells where it lies in the file: with base 100, the sample at byte 48 is
  // number 24 and holds 124. The offset checks below rely on this. An odd n loses its last byte,
  // as n / 2 rounds down.
  Bytes bytes;
  for (size_t i = 0; i < n / 2; ++i) {
    const uint16_t v = static_cast<uint16_t>(base + i);
    bytes.push_back(static_cast<unsigned char>(v >> 8));
    bytes.push_back(static_cast<unsigned char>(v & 0xFF));
  }
  return bytes;
}

// A header and its pixel file in a folder of their own, read as the file name.
struct Fonar_Read {
  // The folder is kept as a member because the images hold the path of the pixel file and the
  // tests read the pixels after the constructor has returned. Declared before the outcome, it is
  // also destroyed after it.
  Temp_Dir dir;
  Reader_Outcome outcome;
  Fonar_Read(const Bytes& header, const Bytes& pixels, const std::string& name = Header_Name,
             bool with_pixels = true)
  {
    if (with_pixels)  // the header's name without its extension
      dir.write_file(name.substr(0, name.rfind('.')), pixels.data(), pixels.size());
    // The pixel file has to be in place before this call, since the reader refuses a header whose
    // pixel file it cannot find.
    outcome = Read_As_File(dir, header, FORMAT_FONAR, name);
  }
  // There is no bounds check: k must be below count(), which is why tests that use a later record
  // assert the count first.
  const Brin_Image* at(size_t k) const { return outcome.list.get()[k]; }
  // The list ends with a null pointer. For a refused header the loop stops on its first test,
  // before the list is touched, and the count is 0.
  size_t count() const
  {
    size_t n = 0;
    while (outcome.accepted && outcome.list.get()[n] != nullptr)
      ++n;
    return n;
  }
};

// The record's 16-bit pixels, whose read must succeed.
std::vector<uint16_t> Read_Pixels_Of(const Brin_Image* record)
{
  int result = 0;
  // The samples lie in the file high byte first, yet the tests compare the result with plain
  // numbers, so the read must have put them in the order of the host. The cast is needed because
  // the test helpers hand out records as const.
  std::vector<uint16_t> pixels = Read_Pixels<uint16_t>(const_cast<Brin_Image*>(record), &result);
  EXPECT_EQ(result, 1);
  return pixels;
}

// Here n counts bytes, as it does for Samples, so the same arguments give the file's content and
// the values read from it: Expected(24, 124) is the 12 values 124 to 135.
std::vector<uint16_t> Expected(size_t n, uint16_t base)
{
  std::vector<uint16_t> v;
  for (size_t i = 0; i < n / 2; ++i)
    v.push_back(static_cast<uint16_t>(base + i));
  return v;
}

Image_Fields Angles(int16_t a1, int16_t a2)
{
  Image_Fields f;
  f.a1 = a1;
  f.a2 = a2;
  return f;
}

void Expect_Date(const Brin_Date& date, int year, int month, int day)
{
  EXPECT_EQ(date.year, year);
  EXPECT_EQ(date.month, month);
  EXPECT_EQ(date.day, day);
}

void Expect_Time(const Brin_Time& time, int hour, int minute)
{
  EXPECT_EQ(time.hour, hour);
  EXPECT_EQ(time.minute, minute);
}

TEST(Fonar, OneAnglePairGivesOneSeriesWithAPositionPerImage)
{
  Image_Fields f = Angles(0, 0);
  std::vector<Byte_Builder> records = {Index(), Patient_00(), Series_02()};
  for (int k = 0; k < 3; ++k) {
    // The third coordinate moves by 10 while the spacing field in the record stays 6.0. The checks
    // ask for both as written: positions 0, 10 and 20, and an increment of 6.
    f.position[2] = 10.0f * static_cast<float>(k);
    f.number = static_cast<int16_t>(k + 1);
    records.push_back(Image(f));
  }
  // Three images of 4 x 3 pixels and 2 bytes each, 72 bytes in total, which is also the file_size
  // expected of the single series.
  Fonar_Read read(Join(records), Samples(3 * 4 * 3 * 2, 100));
  ASSERT_TRUE(read.outcome.accepted) << ::testing::PrintToString(read.outcome.messages);
  ASSERT_EQ(read.count(), 1u);
  const Brin_Image* ima = read.at(0);
  EXPECT_EQ(ima->x, 4);
  EXPECT_EQ(ima->y, 3);
  EXPECT_EQ(ima->z, 3);
  ASSERT_EQ(ima->g1.org_vect_len, 3u);
  for (uint32_t k = 0; k < 3; ++k)
    Expect_Vect(ima->g1.org_vect[k], 1.5f, -2.5f, 10.0f * static_cast<float>(k), 1e-4);
  EXPECT_EQ(ima->modality, BRIN_MODALITY('M', 'R'));
  EXPECT_EQ(ima->scan_type, SCAN_AXIAL);
  EXPECT_EQ(ima->flags & 0x33u, 0x33u);
  // The expected texts are trimmed: "  PID-7  " gives "PID-7" and " 4.2 " from the index record
  // gives "4.2". The values come from all the records before the images, so this also shows that
  // what is read early reaches the image record made later.
  Expect_Fields(ima, {
      FIELD_IS(g2.pix_swap, 1), FIELD_IS(g2.pix_store, 16), FIELD_IS(g1.dim.x, 250.0f),
      FIELD_IS(g1.dim.y, 250.0f), FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(g1.inc.z, 6.0f),
      FIELD_IS(g4.mr.TE, 20.0f), FIELD_IS(g4.mr.TR, 500.0f), FIELD_IS(g4.manufacturer, "Fonar"),
      FIELD_IS(g4.software_version, "4.2"), FIELD_IS(g3.patient_ID, "PID-7"),
      FIELD_IS(g3.hospital_name, "General"), FIELD_IS(g4.model, "QUAD 7000"),
      FIELD_IS(g1.study_comment, "a study"), FIELD_IS(g1.series_comment, "series note"),
      FIELD_IS(g4.mr.pulse_seq, "SPIN ECHO"), FIELD_IS(g4.mr.receiving_coil, "HEAD COIL"),
      FIELD_IS(g3.patient_sex, 'M'), FIELD_IS(g3.patient_name.family, "DOE"),
      // Read over 40 characters, the referring physician takes in the examining physician's field.
      FIELD_IS(g3.physician.family, "REF"), FIELD_IS(g3.radiologist.family, "EXAM"),
  });
  // Two-digit years are taken in the 1900s: "61" gives 1961 and, in the next check, "95" gives
  // 1995.
  Expect_Date(ima->g3.patient_birth_date, 1961, 3, 5);
  Expect_Date(ima->g1.series_date, 1995, 1, 12);
  Expect_Time(ima->g1.series_time, 14, 15);
  // The image points at the pixel file and not at the header it was read from.
  EXPECT_EQ(std::string(ima->file_data), read.dir.file(Pixel_Name));
  EXPECT_EQ(ima->file_size, 3u * 4 * 3 * 2);
  EXPECT_EQ(Read_Pixels_Of(ima), Expected(3 * 4 * 3 * 2, 100));
}

TEST(Fonar, LayoutThreeRecordsReadLittleEndianNumbers)
{
  Image_Fields f = Angles(0, 0);
  f.x = 2;
  f.y = 2;
  f.top = "SA";
  f.left = "AR";
  // No index record is given here, so this also shows that the walk does not depend on one. The
  // two images share one angle pair and make one series of 2 x 2 x 2 pixels, 16 bytes.
  Fonar_Read read(Join({Patient_03(), Series_03(), Image(f, 3), Image(f, 3)}),
                  Samples(2 * 2 * 2 * 2, 7));
  ASSERT_TRUE(read.outcome.accepted);
  ASSERT_EQ(read.count(), 1u);
  const Brin_Image* ima = read.at(0);
  EXPECT_EQ(ima->x, 2);
  EXPECT_EQ(ima->z, 2);
  // Bytes read in the wrong order would show at once: 500 is 0x01F4, and swapped it becomes
  // 0xF401, which is -3071 as a signed 16-bit number.
  EXPECT_FLOAT_EQ(ima->g4.mr.TR, 500.0f);
  Expect_Vect(ima->g1.org_vect[1], 1.5f, -2.5f, 3.5f, 1e-4);
  Expect_Vect(ima->g1.dir_v, 0, 0, -1, 1e-4);  // angle 0: B = 1, S = 0
  Expect_Vect(ima->g1.dir_h, 0, 1, 0, 1e-4);
  EXPECT_STREQ(ima->g3.patient_ID, "PID-3");
  Expect_Date(ima->g3.patient_birth_date, 1970, 4, 7);
  EXPECT_EQ(ima->g3.patient_sex, 'F');
  EXPECT_STREQ(ima->g4.model, "UPRIGHT");
  EXPECT_STREQ(ima->g1.study_comment, "comment 03");
  Expect_Date(ima->g1.series_date, 1995, 1, 12);
  Expect_Time(ima->g1.series_time, 9, 30);
  EXPECT_STREQ(ima->g4.mr.receiving_coil, "BODY");
  EXPECT_EQ(ima->g4.mr.sequence_variant, nullptr);  // a layout-03 protocol is only shown
  // The little-endian numbers are a matter of the header; the pixel file is big-endian for this
  // layout as well, and Samples writes it the same way for both.
  EXPECT_EQ(Read_Pixels_Of(ima), Expected(16, 7));
}

// The edges of the reader, each a header, the name it is read under and what it gives.
struct Edge_Case {
  const char* what;
  // A function and not the bytes themselves, so that a header is built when its case runs, inside
  // the trace that names the case.
  std::function<Bytes()> header;
  size_t pixel_bytes;
  std::function<void(const Fonar_Read&)> check;
  // Placed last with a default, so that a case states a name when the study and series numbers
  // taken from it are the point.
  const char* name = Header_Name;
};

TEST(Fonar, EdgeCases)
{
  // b differs from a in the first angle and c in the second, so the cases show that either angle
  // alone opens a new series.
  const Image_Fields a = Angles(0, 0), b = Angles(10, 0), c = Angles(0, 20);
  // A pilot image takes 2 x 2 x 2 = 8 bytes against 24 for the others. The different size makes it
  // visible in an offset whether the pilot's pixels or an image's were counted before a series.
  Image_Fields pilot = Angles(90, 90);
  pilot.x = 2;
  pilot.y = 2;
  const Edge_Case cases[] = {
      {"three angle pairs make three series placed one after the other",
       [&] { return Join({Image(a), Image(a), Image(b), Image(c)}); }, 4 * 24,
       [](const Fonar_Read& r) {
         ASSERT_EQ(r.count(), 3u);
         EXPECT_EQ(r.at(0)->g1.study_num, 17u);
         EXPECT_EQ(r.at(2)->g1.study_num, 17u);
         EXPECT_EQ(r.at(0)->g1.series_num, 5u);
         // Each further series of a file adds 100 to the number from the name: 5, 105, 205. The
         // study number stays 17 for all three.
         EXPECT_EQ(r.at(1)->g1.series_num, 105u);
         EXPECT_EQ(r.at(2)->g1.series_num, 205u);
         EXPECT_EQ(r.at(0)->file_offset, 0u);
         // A series starts where the previous one ends: the first has two images of 24 bytes,
         // hence 48, and the second has one, hence 72 for the third.
         EXPECT_EQ(r.at(1)->file_offset, 48u);
         EXPECT_EQ(r.at(2)->file_offset, 72u);
         EXPECT_EQ(r.at(0)->z, 2);
         EXPECT_EQ(r.at(1)->z, 1);
         EXPECT_EQ(Read_Pixels_Of(r.at(1)), Expected(24, 124));  // the samples from byte 48 on
         // Byte 72 is sample 36, and 100 + 36 = 136.
         EXPECT_EQ(Read_Pixels_Of(r.at(2)), Expected(24, 136));
       }},
      {"series number 0 becomes 1", [&] { return Join({Image(a)}); }, 24,
       [](const Fonar_Read& r) { EXPECT_EQ(r.at(0)->g1.series_num, 1u); }, "000017.000000.SI"},
      {"series number 1 stays 1", [&] { return Join({Image(a), Image(b)}); }, 48,
       [](const Fonar_Read& r) {
         // The number 0 of the case before is raised to 1, while a 1 from the name is kept;
         // further series count on from there, so the next is 101.
         EXPECT_EQ(r.at(0)->g1.series_num, 1u);
         EXPECT_EQ(r.at(1)->g1.series_num, 101u);
       },
       "000017.000001.SI"},
      {"a name without a dot: study in 1 to 5, series in 7 to 11",
       [&] { return Join({Image(a)}); }, 24,
       [](const Fonar_Read& r) {
         // Without a dot inside the name the digits are taken by position: characters 1 to 5 give
         // 12345, the sixth is passed over, 7 to 11 give 78901, and the final 2 is left out.
         EXPECT_EQ(r.at(0)->g1.study_num, 12345u);
         EXPECT_EQ(r.at(0)->g1.series_num, 78901u);
       },
       "12345x789012.SI"},
      {"a pilot first: its pixels first, SCOUT on its series only",
       [&] { return Join({Image(pilot, 2, true), Image(a), Image(a)}); }, 8 + 48,
       [](const Fonar_Read& r) {
         ASSERT_EQ(r.count(), 2u);
         EXPECT_EQ(r.at(0)->file_offset, 0u);
         EXPECT_EQ(r.at(0)->scan_type, SCAN_AXIAL | SCAN_SCOUT);
         // A series of one image has its position in org; the series of several images in the
         // first test is checked through org_vect instead.
         Expect_Vect(r.at(0)->g1.org, 1.5f, -2.5f, 3.5f, 1e-4);
         EXPECT_EQ(r.at(1)->file_offset, 8u);
         EXPECT_EQ(r.at(1)->scan_type, SCAN_AXIAL);
         EXPECT_EQ(Read_Pixels_Of(r.at(0)), Expected(8, 100));
         // The pilot took 8 bytes, that is the samples 100 to 103, so the series after it begins
         // with 104.
         EXPECT_EQ(Read_Pixels_Of(r.at(1)), Expected(48, 104));
       }},
      {"a pilot after a series goes before it, and the next series after both",
       [&] { return Join({Image(a), Image(pilot, 3, true), Image(b)}); }, 24 + 8 + 24,
       [](const Fonar_Read& r) {
         ASSERT_EQ(r.count(), 3u);
         // The list keeps the order of the header, so the pilot is record 1, but its pixels come
         // first in the file. The series before it therefore moves from offset 0 to 8.
         EXPECT_EQ(r.at(1)->file_offset, 0u);
         EXPECT_EQ(r.at(0)->file_offset, 8u);
         EXPECT_EQ(r.at(2)->file_offset, 32u);  // not 8, over the first series
         // The third record starts after the pilot and the first series, 8 + 24 = 32 bytes, which
         // is sample 16, and 100 + 16 = 116.
         EXPECT_EQ(Read_Pixels_Of(r.at(2)), Expected(24, 116));
       }},
      {"a new series adds one record also when the images counted equal the records",
       [&] { return Join({Image(a), Image(a), Image(b)}); }, 72,
       [](const Fonar_Read& r) {
         ASSERT_EQ(r.count(), 2u);
         EXPECT_EQ(r.at(0)->z, 2);
         EXPECT_EQ(r.at(1)->z, 1);
       }},
      {"02:15 PM is kept as 14:15", [&] { return Join({Series_02("02:15 PM"), Image(a)}); }, 24,
       [](const Fonar_Read& r) { Expect_Time(r.at(0)->g1.series_time, 14, 15); }},
      {"12:00 PM is kept as 24:00", [&] { return Join({Series_02("12:00 PM"), Image(a)}); }, 24,
       // "24:00", which the record's time of day keeps as 00:00
       [](const Fonar_Read& r) { Expect_Time(r.at(0)->g1.series_time, 0, 0); }},
      {"02:15 AM is kept as it stands",
       [&] { return Join({Series_02("02:15 AM"), Image(a)}); }, 24,
       [](const Fonar_Read& r) { Expect_Time(r.at(0)->g1.series_time, 2, 15); }},
      {"an afternoon hour that is no number is kept as it stands",
       [&] { return Join({Series_02("xx:15 PM"), Image(a)}); }, 24,
       [](const Fonar_Read& r) { EXPECT_EQ(r.at(0)->g1.series_time.hour, 0); }},
      {"a series protocol names the second record's sequence",
       [&] { return Join({Image(a), Image(b), Series_02(), Image(c)}); }, 72,
       [](const Fonar_Read& r) {
         ASSERT_EQ(r.count(), 3u);
         // When the series record is met the list already holds two records, made by images a and
         // b, and the second one gets the sequence. The third is made later from the first, which
         // has none.
         EXPECT_EQ(r.at(0)->g4.mr.sequence_variant, nullptr);
         EXPECT_STREQ(r.at(1)->g4.mr.sequence_variant, "SE 500");
         EXPECT_EQ(r.at(2)->g4.mr.sequence_variant, nullptr);  // a copy of the first record
       }},
      {"with one record the series protocol sets nothing",
       [&] { return Join({Series_02(), Image(a), Image(b)}); }, 48,
       [](const Fonar_Read& r) {
         EXPECT_EQ(r.at(0)->g4.mr.sequence_variant, nullptr);
         EXPECT_EQ(r.at(1)->g4.mr.sequence_variant, nullptr);
       }},
      {"a pilot's texts replace the series' own",
       [&] {
         // The three texts fill the pilot record at 157, 206 and 334. The series record before it
         // has already given "SPIN ECHO" and "HEAD COIL", so the checks show that the later texts
         // win.
         Byte_Builder p = Image(pilot, 2, true);
         p.text(157, " FAST ", 16).text(206, "  GRE 40 TE 10", 79).text(334, "SPINE", 20);
         return Join({Series_02(), p});
       },
       8,
       [](const Fonar_Read& r) {
         EXPECT_STREQ(r.at(0)->g4.mr.pulse_seq, "FAST");
         // The leading blanks are dropped and the text is cut before its TE. Unlike a series
         // protocol, the one in a pilot names the sequence even when the list holds a single
         // record.
         EXPECT_STREQ(r.at(0)->g4.mr.sequence_variant, "GRE 40");
         EXPECT_STREQ(r.at(0)->g4.mr.receiving_coil, "SPINE");
       }},
      {"AS at 30 degrees", [&] { return Join({Image(Angles(30, 0))}); }, 24,
       [](const Fonar_Read& r) { Expect_Vect(r.at(0)->g1.dir_v, 0, 0.8660f, -0.5f, 1e-4); }},
      {"AS at 60 degrees gives the same", [&] { return Join({Image(Angles(0, 60))}); }, 24,
       [](const Fonar_Read& r) {
         // The expected numbers are the cosine and sine of 30 degrees, although the angle is 60
         // and stands in the second field. The cases agree with an angle measured from 90 when it
         // is the nearer axis: 60 gives 30, and -100, taken without its sign, gives 10, hence
         // 0.9848 and 0.1736 in the next case.
         Expect_Vect(r.at(0)->g1.dir_v, 0, 0.8660f, -0.5f, 1e-4);
         Expect_Vect(r.at(0)->g1.dir_h, 0.8660f, 0.5f, 0, 1e-4);
       }},
      {"AS at -100 degrees uses 10", [&] { return Join({Image(Angles(-100, 0))}); }, 24,
       [](const Fonar_Read& r) { Expect_Vect(r.at(0)->g1.dir_v, 0, 0.9848f, -0.1736f, 1e-4); }},
      {"a top label X gives no direction flags",
       [&] {
         Image_Fields f = a;
         // The label is two characters wide, so the message must quote it with its blank, as "(X
         // )". The image is still accepted; what it loses is the two lowest flag bits.
         f.top = "X ";
         return Join({Image(f)});
       },
       24,
       [](const Fonar_Read& r) {
         ASSERT_EQ(r.count(), 1u);
         EXPECT_EQ(r.at(0)->flags & 0x3u, 0u);
         EXPECT_EQ(r.outcome.messages,
                   std::vector<std::string>{"2:" MSG_WARNING_STYLED "Unrecognized orientation (X )"});
       }},
      {"a tag outside the table is skipped",
       [&] { return Join({Record("!XYZ00", 40), Image(a)}); }, 24,
       [](const Fonar_Read& r) {
         // The unknown record is 40 bytes long and the walk uses that length to pass it, so the
         // image behind it is still found.
         ASSERT_EQ(r.count(), 1u);
         EXPECT_EQ(r.outcome.messages,
                   std::vector<std::string>{"2:" MSG_WARNING_STYLED
                                            "Unrecognized code:  !XYZ00\t\t Please contact Brindlecor"});
       }},
  };
  for (const Edge_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Msg_Level_Warning = MSG_WARNING;  // the reader's warnings are silent unless let through
    Fonar_Read read(c.header(), Samples(c.pixel_bytes, 100), c.name);
    // A refused header ends the whole test here, because the checks below call at() without
    // testing that there is a record.
    ASSERT_TRUE(read.outcome.accepted) << ::testing::PrintToString(read.outcome.messages);
    c.check(read);
  }
}

TEST(Fonar, TheAnglesOfThePreviousFileStartNoSeries)
{
  // The first file ends on the pair 5, 5 and the second begins with it, so angles or counters
  // carried over from one read to the next would change the second result. The two reads must stay
  // in this order.
  const Bytes header = Join({Image(Angles(0, 0)), Image(Angles(5, 5))});
  Fonar_Read first(header, Samples(48, 0));
  Fonar_Read second(Join({Image(Angles(5, 5)), Image(Angles(5, 5))}), Samples(48, 0));
  ASSERT_EQ(first.count(), 2u);
  ASSERT_EQ(second.count(), 1u);
  EXPECT_EQ(second.at(0)->z, 2);
  EXPECT_EQ(second.at(0)->g1.series_num, 5u);
}

TEST(Fonar, AMissingPixelFileRefusesTheHeader)
{
  Fonar_Read read(Join({Image(Angles(0, 0))}), {}, Header_Name, false);
  EXPECT_FALSE(read.outcome.accepted);
  // The file was never written; its path is needed because the message quotes it. The full list of
  // messages is compared, so a further message would fail the test too.
  const std::string pixels = read.dir.file(Pixel_Name);
  EXPECT_EQ(read.outcome.messages,
            (std::vector<std::string>{
                "2:" MSG_ERROR_HEAD "missing associated pixel data files \"" + pixels + "\"",
                "2:    " STYLE_EMPH_ON "\t\t All files must be in the same directory"}));
}

TEST(Fonar, AMemoryBlockIsRefusedWithTheNoteOnce)
{
  // The header is one that is accepted as a file. The pixel file is found through the header's
  // name, and a block of memory has no name to start from.
  const Bytes header = Join({Image(Angles(0, 0))});
  Expect_Multi_Part_Note_Once(header, FORMAT_FONAR);
}

TEST(Fonar, TheListFileNamesTheHeaderAndThePixelFile)
{
  Temp_Dir lists;
  std::string list_name = lists.file("used.txt");
  // The pointer goes straight into the buffer of list_name, so the string has to stay alive and
  // must not be resized or assigned while the read uses it.
  Conv_List_File_Name = &list_name[0];
  Fonar_Read read(Join({Image(Angles(0, 0))}), Samples(24, 0));
  ASSERT_TRUE(read.outcome.accepted);
  // The header comes first and the pixel file second, each with its full path on a line of its
  // own.
  EXPECT_EQ(Read_Test_File(list_name),
            read.dir.file(Header_Name) + "\n" + read.dir.file(Pixel_Name) + "\n");
}

TEST(Fonar, TheDumpShowsTheRecordsAsRead)
{
  // Sends the dump at the report level, which is the 4 in front of the captured lines; warnings
  // and errors carry a 2.
  Header_Dump_Level = MSG_REPORT;
  Fonar_Read read(Join({Index(), Series_02(), Image(Angles(0, 0))}), Samples(24, 0));
  ASSERT_TRUE(read.outcome.accepted);
  const std::vector<std::string>& m = read.outcome.messages;
  // Looks for a complete message and not a part of one, so the blanks and style marks of a line
  // are checked as well.
  auto holds = [&m](const std::string& line) {
    return std::find(m.begin(), m.end(), "4:" + line) != m.end();
  };
  EXPECT_TRUE(holds(STYLE_BLACK STYLE_EMPH_ON "----- ----- Fonar \".SI\" Header ----- -----"));
  // The dump shows the text with its blanks, while the field in the image holds it trimmed.
  EXPECT_TRUE(holds(STYLE_BLACK "Software Version:       " STYLE_BLUE "  4.2 "));
  EXPECT_TRUE(holds(STYLE_BLACK "Available headers are:"));
  EXPECT_TRUE(holds(STYLE_BLACK " --> !PAT00:  nb:1  first:0002 last:0003 size:FFFFFFFF"));
  EXPECT_TRUE(holds(STYLE_BLACK " --> !IMG02:  nb:7  first:0000 last:0000 size:0000"));
  // Offsets in the dump are hexadecimal and counted from the tag, 2 bytes after the start of the
  // record. The coil is written at 258, shown as 0100 (256); the field of view at 24 is shown as
  // 0016 (22) and the labels at 78 as 004C (76).
  EXPECT_TRUE(holds(STYLE_BLACK "Receiving Coil :      " STYLE_BLUE " [0100] = HEAD COIL           "));
  EXPECT_TRUE(holds("------------ image: 1 -------------"));
  // The series counter stands at -1 until the first image opens series 0, as the next line of the
  // dump reports.
  EXPECT_TRUE(holds("ser:-1 ima:0"));
  EXPECT_TRUE(holds("---- New series! (#0) ----"));
  EXPECT_TRUE(holds(STYLE_BLACK "Link to Images:   " STYLE_BLUE " prev:11112222, next:33334444"));
  EXPECT_TRUE(holds(STYLE_BLACK "FoV: (in cm)      " STYLE_BLUE " 0016 = [41C80000]      25.0000"));
  EXPECT_TRUE(holds(STYLE_BLACK "Labels:           " STYLE_BLUE " 004C = Top:AS, Left:RA"));
  EXPECT_TRUE(holds("Fonar: Matching Image is in " STYLE_BLUE + read.dir.file(Pixel_Name)));
}

// Records the walk cannot read as they stand: each ends as the reader chose, the records before
// them kept.
TEST(Fonar, FaultyRecordsEndTheWalkCleanly)
{
  const Image_Fields a = Angles(0, 0);
  // Three images of 128 bytes with different angle pairs, so each image that is read gives a
  // record of its own and the count tells how far the walk came. The length of the middle one is
  // overwritten after it is built. With 0 the walk cannot advance and stops at 128; with 0x8000
  // the next record would lie at 128 + 32768, past the 384 bytes, so two images are kept and the
  // third is never reached.
  auto with_length = [&](uint16_t length) {
    Byte_Builder r = Image(Angles(3, 3));
    r.u16(0, length);
    return Join({Image(a), r, Image(Angles(7, 7))});
  };
  struct Case {
    const char* what;
    Bytes header;
    size_t records;  // 0: refused
    const char* message;  // a part of one of the messages, or NULL
  };
  Image_Fields narrow = a;
  narrow.x = -1;
  Image_Fields huge = a;
  // Both sides are negative, so their product is positive, 2 to the power 30. A check of the
  // product alone would let this image through; each side has to be tested.
  huge.x = huge.y = -32768;
  const Case cases[] = {
      {"length 0", with_length(0), 1,
       "2:" MSG_WARNING_STYLED
       "Record length 0 at offset 128 is shorter than its head: Fonar header read up to there"},
      {"length 0x8000 reads one record past the end", with_length(0x8000), 2, nullptr},
      {"length 0xFFFF", with_length(0xFFFF), 2, nullptr},
      {"a tag that ends the file", [&] {
         // The last record claims 8 bytes but the file ends after its first 4, so two characters
         // of the tag are there. The message shows them set to the right in the six places of a
         // tag.
         Bytes h = Join({Image(a)});
         h.insert(h.end(), {0x00, 0x08, '!', 'I'});
         return h;
       }(),
       1, "2:" MSG_WARNING_STYLED "Unrecognized code:      !I\t\t Please contact Brindlecor"},
      {"a width of -1", Join({Image(narrow)}), 0,
       "Invalid image resolution"},
      {"width and height -32768", Join({Image(huge)}), 0,
       "Invalid image resolution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Msg_Level_Warning = MSG_WARNING;
    // The pixel file has room for three images in each case, so a missing record is due to the
    // header and not to a lack of pixels.
    Fonar_Read read(c.header, Samples(72, 0));
    EXPECT_EQ(read.count(), c.records);
    std::string said;
    for (const std::string& m : read.outcome.messages)
      said += m + "\n";
    if (c.message != nullptr) {
      EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
  }
}

TEST(Fonar, CutHeadersAreReadSafely)
{
  Image_Fields pilot = Angles(90, 0);
  // One record of each kind the builders make, so that a cut can fall into any of them.
  const Bytes header = Join({Index(), Patient_03(), Patient_00(), Series_02(), Series_03(),
                             Image(pilot, 2, true), Image(Angles(0, 0)), Image(Angles(1, 0), 3)});
  const Bytes pixels = Samples(3 * 24, 0);
  for (size_t n : Truncation_Lengths(header.size())) {
    SCOPED_TRACE(n);
    // There is no check on what a cut header gives, neither on the count nor on the messages. The
    // test is that the walk and the pixel read below return, also where the sizes ask for more
    // than the 72 bytes of the pixel file.
    Fonar_Read read(Bytes(header.begin(), header.begin() + static_cast<long>(n)), pixels);
    for (size_t k = 0; k < read.count(); ++k)  // a cut before the images keeps 256 x 256
      Brin_Image_Get_Image(nullptr, const_cast<Brin_Image*>(read.at(k)));
  }
}

// The read road's fuzz target reads memory blocks, which this format refuses: the walk is swept
// here instead, each byte of every record's head and of the images' angles, sizes and times set
// to 0xFF in turn.
TEST(Fonar, RecordHeadsAndImageSizesSetHighAreReadSafely)
{
  const std::vector<Byte_Builder> records = {Index(), Patient_00(), Series_03(),
                                             Image(Angles(90, 0), 2, true), Image(Angles(0, 0), 3),
                                             Image(Angles(1, 0))};
  const Bytes header = Join(records);
  const Bytes pixels = Samples(3 * 24, 0);
  std::vector<size_t> offsets;
  size_t start = 0;
  for (const Byte_Builder& r : records) {
    // Bytes 0 to 7 are the length and the tag. With the 12 further bytes of the three image and
    // pilot records the sweep makes 6 x 8 + 3 x 12 = 84 reads.
    for (size_t at = 0; at < 8; ++at)
      offsets.push_back(start + at);
    const std::string tag(r.vector().begin() + 2, r.vector().begin() + 8);
    const bool image = tag.compare(0, 4, "!IMG") == 0 || tag.compare(0, 4, "!SCT") == 0;
    // The loop runs for image and pilot records alone and covers 48 to 59: the two angles, the
    // width and height, and the echo and repetition times.
    for (size_t at = 48; image && at < 60; ++at)
      offsets.push_back(start + at);
    start += r.size();
  }
  for (size_t at : offsets) {
    SCOPED_TRACE(at);
    // Each pass starts from a fresh copy, so one byte at a time differs. A width of 4 becomes 255
    // when its low byte is set and 0xFF04, that is -252, when its high byte is.
    Bytes changed = header;
    changed[at] = 0xFF;
    Fonar_Read read(changed, pixels);
    for (size_t k = 0; k < read.count(); ++k)
      Brin_Image_Get_Image(nullptr, const_cast<Brin_Image*>(read.at(k)));
  }
}

}  // namespace
