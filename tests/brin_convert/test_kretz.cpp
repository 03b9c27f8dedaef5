// Kretz 3D ultrasound volumes: no other program at hand writes them, so the files are built here
// from the format's layout (the magic, then little-endian items of group, element, length and
// value), each read as a file and as a memory block: the record, the dump lines, the reports,
// the lengths that would run past the file, and the cut files.
//
// The fuzz seeds seed_kretz_volume.vol (a Cartesian volume with its patient items) and
// seed_kretz_spherical.vol (a volume with a geometry table) are written by
// SeedsAreTheFilesBuiltHere below (BRIN_WRITE_SEEDS=1 writes them again, through Expect_Kept_Seed).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "local_KretzFile.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

// A Kretz file item by item; the end item closes it.
class Kretz_File {
 public:
  // The magic is 16 bytes with its three blanks, so the first item starts at offset 16.
  Kretz_File() { b_.text(0, "KRETZFILE 1.0   "); }

  // An item whose head states length (by default the value's own).
  Kretz_File& item(uint16_t group, uint16_t element, const std::vector<unsigned char>& value,
                   int64_t length = -1)
  {
    // The head takes 8 bytes: group and element of two bytes each, then the length in four. The
    // value follows at at + 8, and the next item starts where the bytes really end, whatever
    // length the head states.
    const size_t at = b_.size();
    b_.u16(at, group).u16(at + 2, element);
    // The parameter is 64 bits wide so that -1 can mean "the value's own size" while 0xFFFFFFFF
    // remains a length that a test can state.
    b_.u32(at + 4, length < 0 ? static_cast<uint32_t>(value.size()) : static_cast<uint32_t>(length));
    if (!value.empty())
      b_.bytes(at + 8, value.data(), value.size());
    return *this;
  }
  // A two-byte number, low byte first: 200 is written as C8 00. With its head the item takes 10
  // bytes.
  Kretz_File& count(uint16_t group, uint16_t element, uint16_t value)
  {
    return item(group, element, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
  }
  Kretz_File& real(uint16_t group, uint16_t element, double value)
  {
    return item(group, element, Doubles({value}));
  }
  // The closing zero counts in the item's length, so "abc.1" is an item of 6 bytes.
  Kretz_File& text(uint16_t group, uint16_t element, const std::string& text)
  {
    std::vector<unsigned char> value(text.begin(), text.end());
    value.push_back(0);
    return item(group, element, value);
  }
  // Columns, rows and slices, and their voxels of bytes each (voxel i holds i).
  Kretz_File& volume(uint16_t x, uint16_t y, uint16_t z, int bytes = 1)
  {
    count(0xC000, 0x0001, x).count(0xC000, 0x0002, y).count(0xC000, 0x0003, z);
    voxels_at_ = b_.size() + 8;
    // The first factor is a size_t, so the product is formed in that type and not in int. With two
    // bytes a voxel the loop below numbers bytes, not voxels, and the numbers start again at 0
    // after 255.
    std::vector<unsigned char> voxels(size_t{x} * y * z * bytes);
    for (size_t i = 0; i < voxels.size(); ++i)
      voxels[i] = static_cast<unsigned char>(i);
    return item(0xD000, 0x0000, voxels);
  }
  Kretz_File& end() { return item(0xFFFF, 0xFFFF, {}); }

  // Packs the values as 8-byte little-endian doubles, one behind the other. It is static so that
  // tests can build a geometry table without a file at hand.
  static std::vector<unsigned char> Doubles(const std::vector<double>& values)
  {
    Byte_Builder d(Little_Endian);
    for (size_t i = 0; i < values.size(); ++i)
      d.f64(8 * i, values[i]);
    return d.vector();
  }

  const std::vector<unsigned char>& bytes() const { return b_.vector(); }
  size_t voxels_at() const { return voxels_at_; }

 private:
  Byte_Builder b_{Little_Endian};
  size_t voxels_at_ = 0;
};

// The item line head as the dump prints it: "(GGGG,EEEE) " in their colours.
std::string Head(const char* group, const char* element)
{
  // The literals are split behind the colour bytes where a hex digit follows, since a hex escape
  // takes in all hex digits after it: "\x01" and "0.5" written together would be another
  // character.
  return std::string("4:\x02\xF1 (\x01") + group + "\x02,\x01" + element + "\x02) ";
}

// The head of an item that the dump does not know by name: indented by four more blanks and
// followed by the item's length, which the lines of known items lack.
std::string Print_Head(const char* group, const char* element, const char* length)
{
  return std::string("4:\x02\xF1     (\x01") + group + "\x02,\x01" + element + "\x02) (\x01" +
         length + " \x02" "bytes)";
}

class KretzTest : public ::testing::Test {
 protected:
  // The warning level is global, so it is set before each test, whatever an earlier test left
  // there. Tests that want the dump lines set Header_Dump_Level themselves.
  void SetUp() override { Msg_Level_Warning = MSG_WARNING; }
};

TEST_F(KretzTest, VolumeSizeVoxelBitsAndOffset)
{
  struct Case {
    uint32_t voxel_bytes;
    int bits;
  };
  // 200 x 150 x 100 voxels: the data's length tells their bits.
  for (const Case& c : {Case{3000000, 8}, Case{6000000, 16}, Case{12000000, 32}, Case{123, 8}}) {
    // The volume has 200 * 150 * 100 = 3,000,000 voxels. Data of 3, 6 and 12 million bytes is 1, 2
    // and 4 bytes each, so 8, 16 and 32 bits. The 123 bytes are less than one per voxel, and the
    // reader is expected to fall back to 8 bits.
    SCOPED_TRACE(c.voxel_bytes);
    Kretz_File f;
    f.count(0xC000, 0x0001, 200).count(0xC000, 0x0002, 150).count(0xC000, 0x0003, 100);
    // Taken between the counts and the data item: 16 bytes of magic and three items of 10 make 46,
    // and the data item's head puts the first voxel at 54.
    const size_t voxels_at = f.bytes().size() + 8;
    f.item(0xD000, 0x0000, std::vector<unsigned char>(c.voxel_bytes)).end();
    Reader_Outcome read = Read_Both_Ways(f.bytes(), FORMAT_KRETZ_FILE);
    ASSERT_TRUE(read.accepted);
    const Brin_Image* ima = read.first;
    Expect_Fields(ima, {
        FIELD_IS(x, 200), FIELD_IS(y, 150), FIELD_IS(z, 100), FIELD_IS(t, 1),
        FIELD_IS(file_offset, voxels_at), FIELD_IS(g2.pix_size, c.bits),
        FIELD_IS(g2.pix_store, c.bits), FIELD_IS(modality, BRIN_MODALITY('U', 'S')),
    });
  }
}

TEST_F(KretzTest, VoxelsAreReadAtTheirOffset)
{
  // The text item in front moves the data away from the place it has in a file of sizes and voxels
  // only, and 8 * 4 * 2 = 64 voxels hold 0 to 63, so a wrong offset shows at the first voxel.
  Kretz_File f;
  f.text(0x0110, 0x0001, "P-1").volume(8, 4, 2).end();
  Temp_Dir dir;  // the file outlives the read
  Reader_Outcome read = Read_As_File(dir, f.bytes(), FORMAT_KRETZ_FILE);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  // The read fills the record only; this call loads the voxels from the file, by the offset the
  // record holds.
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  ASSERT_EQ(ima->data_size, 64u);
  const unsigned char* voxels = static_cast<const unsigned char*>(ima->data);
  for (size_t i = 0; i < 64; ++i)
    ASSERT_EQ(voxels[i], i);
}

TEST_F(KretzTest, ItemsFillTheRecord)
{
  Kretz_File f;
  // The same item twice: the first text stays, and the empty message list at the end shows that
  // the second is dropped without a report.
  f.text(0x0110, 0x0001, "FIRST").text(0x0110, 0x0001, "SECOND");
  f.text(0x0110, 0x0002, "Doe^Jane").text(0x0110, 0x0003, "19700102");
  f.text(0x0120, 0x0001, "General").text(0x0130, 0x0001, "Fetal heart");
  f.text(0x0140, 0x0002, "Voluson").text(0x0140, 0x0003, "20240305");
  // The frequency also gives the step between volumes: 1 / 25 Hz = 0.04 s in inc.w.
  f.text(0x0140, 0x0004, "101112").real(0x0150, 0x0012, 25.0);
  // The voxel size is stored in metres and kept in millimetres: 0.0005 becomes 0.5 on the axes.
  f.count(0x0001, 0x0100, 0x11).real(0xC100, 0x0000, 0.0005);
  f.count(0xC000, 0x0101, 50);  // volume 1: changes nothing
  f.volume(4, 3, 2).end();
  Reader_Outcome read = Read_Both_Ways(f.bytes(), FORMAT_KRETZ_FILE);
  ASSERT_TRUE(read.accepted);
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(g3.patient_ID, "FIRST"), FIELD_IS(g3.patient_name.family, "Doe"),
      FIELD_IS(g3.patient_birth_date.year, 1970), FIELD_IS(g3.hospital_name, "General"),
      FIELD_IS(g1.series_comment, "Fetal heart"), FIELD_IS(g4.model, "Voluson"),
      FIELD_IS(g1.image_date.month, 3), FIELD_IS(g1.image_time.minute, 11),
      FIELD_IS(g4.rep_freq, 25.0f), FIELD_IS(g1.inc.w, 0.04f), FIELD_IS(g4.us.technique, "GRAY"),
      FIELD_IS(g1.thick.x, 0.5f), FIELD_IS(g1.thick.z, 0.5f), FIELD_IS(x, 4),
  });
  EXPECT_TRUE(read.messages.empty());
}

TEST_F(KretzTest, RepetitionFrequencyOfZeroGivesNoTimeIncrement)
{
  Kretz_File plain;
  plain.volume(2, 2, 2).end();
  Kretz_File zero;
  zero.real(0x0150, 0x0012, 0.0).volume(2, 2, 2).end();
  Reader_Outcome without = Read_Both_Ways(plain.bytes(), FORMAT_KRETZ_FILE);
  Reader_Outcome with = Read_Both_Ways(zero.bytes(), FORMAT_KRETZ_FILE);
  ASSERT_TRUE(with.accepted);
  // Compared with a file that lacks the item, so the test holds whatever the record's default step
  // is. Without a special case 1 / 0 would give an infinite one.
  EXPECT_EQ(with.first->g1.inc.w, without.first->g1.inc.w);
  EXPECT_EQ(with.first->g4.rep_freq, 0.0f);
}

TEST_F(KretzTest, DumpLines)
{
  struct Case {
    const char* what;
    Kretz_File file;
    std::string line;
  };
  // Puts the item under test in front of a small volume. The volume is needed because a file
  // without image sizes is refused, and then accepted below would fail.
  auto with = [](auto add) {
    Kretz_File f;
    add(f);
    f.volume(2, 2, 1).end();
    return f;
  };
  // Known items print their name and meaning. For the others the form follows the value: four
  // bytes as an integer (2A 00 00 00 is 42), readable text as str, eight bytes as a double, or as
  // raw hex when the number is too tiny to be sensible, and longer data as its first 16 bytes and
  // dots.
  const Case cases[] = {
      {"voxel size", with([](Kretz_File& f) { f.real(0xC100, 0x0000, 0.0005); }),
       Head("C100", "0000") + "volume[0] voxel dimensions:  \x01" "0.500000\x02 mm"},
      {"rep freq", with([](Kretz_File& f) { f.real(0x0150, 0x0012, 25.0); }),
       Head("0150", "0012") + "Rep Freq:                \x01" "25.00\x02 Hz"},
      {"patient ID", with([](Kretz_File& f) { f.text(0x0110, 0x0001, "ID9"); }),
       Head("0110", "0001") + "Patient ID:                   \x01" "ID9"},
      {"file type", with([](Kretz_File& f) { f.count(0x0001, 0x0100, 0x22); }),
       Head("0001", "0100") + "file type:             \x01" "CFM"},
      {"unknown file type", with([](Kretz_File& f) { f.count(0x0001, 0x0100, 0x33); }),
       Head("0001", "0100") + "file type:             \x01Unknown (elem=0033)"},
      {"four bytes", with([](Kretz_File& f) { f.item(0x0500, 0x0001, {0x2A, 0, 0, 0}); }),
       Print_Head("0500", "0001", "4") + " val:\x01" "42"},
      {"a word", with([](Kretz_File& f) { f.text(0x0500, 0x0001, "abc.1"); }),
       Print_Head("0500", "0001", "6") + " str=\x01" "abc.1"},
      {"2,000 bytes", with([](Kretz_File& f) {
         std::vector<unsigned char> v(2000);
         for (size_t i = 0; i < v.size(); ++i)
           v[i] = static_cast<unsigned char>(i);
         f.item(0x0500, 0x0001, v);
       }),
       Print_Head("0500", "0001", "2000") +
           "   00 01 02 03  04 05 06 07  08 09 0A 0B  0C 0D 0E 0F..."},
      {"a double", with([](Kretz_File& f) { f.real(0x0500, 0x0002, 2.5); }),
       Print_Head("0500", "0002", "8") + " val:\x01" "2.5       "},
      {"a tiny double", with([](Kretz_File& f) { f.item(0x0500, 0x0002, {1, 0, 0, 0, 0, 0, 0, 0}); }),
       Print_Head("0500", "0002", "8") + " val:\x01" "0x01000000 0x00000000"},
      {"text item", with([](Kretz_File& f) { f.text(0xEF00, 0x00FA, "Obstetrics\rmore"); }),
       Head("EF00", "00FA") + "text?:           Obstetrics  "},
      {"compression", with([](Kretz_File& f) {
         // Twenty characters without a closing zero: the text has to end with the item's length,
         // not at the next zero byte in the file.
         f.item(0xD100, 0x0001, std::vector<unsigned char>(20, 'c'));
       }),
       Head("D100", "0001") + "Compression:                  \x01" "cccccccccccccccccccc"},
      {"a four-byte table", with([](Kretz_File& f) { f.item(0xC300, 0x0001, {1, 2, 3, 4}); }),
       "4:\x02\xF1     (\x01" "C300\x02,\x01" "0001\x02)  (\x01" "4\x02" "bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the read, since the lines are written by the reader while it walks the items.
    Header_Dump_Level = MSG_REPORT;
    Reader_Outcome read = Read_Both_Ways(c.file.bytes(), FORMAT_KRETZ_FILE);
    ASSERT_TRUE(read.accepted);
    EXPECT_TRUE(Outcome_Said(read, c.line)) << testing::PrintToString(read.messages);
    // The four-byte table is the case that matters here: it is shorter than one double, so it
    // holds no geometry and must not lead to the report of a spherical or cylindrical volume.
    EXPECT_FALSE(Outcome_Said(read, "system"));  // no geometry report
  }
}

TEST_F(KretzTest, VolumeOneChangesNothingAndPrintsNothing)
{
  Header_Dump_Level = MSG_REPORT;
  Kretz_File f;
  // The item comes after the sizes of volume 0, so a reader that took it for the column count
  // would leave 50 in x instead of 3.
  f.volume(3, 3, 1).count(0xC000, 0x0101, 50).end();
  Reader_Outcome read = Read_Both_Ways(f.bytes(), FORMAT_KRETZ_FILE);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->x, 3);
  // No other item of this file has 0101 in its group or element, so finding the text would mean
  // that the item was printed.
  EXPECT_FALSE(Outcome_Said(read, "0101"));
}

TEST_F(KretzTest, GeometryTablesAreReported)
{
  struct Case {
    const char* what;
    std::vector<double> values;
    std::string range;
    const char* system;
  };
  // The size of the values decides their meaning: tables up to 1.0 and 2.0 are angles in radians,
  // printed in degrees (1.0 as 57.295776), and the one up to 40.0 is distances in millimetres. A
  // table of a single value must work as well.
  const Case cases[] = {
      {"angles", {0.0, 0.25, 0.75, 1.0},
       "4 values  from \x01" "0.000000\x02 to \x01" "57.295776\x02 deg", "spherical"},
      {"distances", {0.0, 10.0, 30.0, 40.0},
       "4 values  from \x01" "0.000000\x02 to \x01" "40.000000\x02 mm", "cylindrical"},
      {"one value", {2.0}, "1 values  from \x01" "114.591553\x02 to", "spherical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Header_Dump_Level = MSG_REPORT;
    Kretz_File f;
    f.item(0xC300, 0x0001, Kretz_File::Doubles(c.values)).volume(2, 2, 2).end();
    Reader_Outcome read = Read_Both_Ways(f.bytes(), FORMAT_KRETZ_FILE);
    // The geometry is reported as an error, yet the file is accepted: the voxels can be read, only
    // their positions are not on a straight grid.
    ASSERT_TRUE(read.accepted);
    EXPECT_TRUE(Outcome_Said(read, c.range)) << testing::PrintToString(read.messages);
    EXPECT_TRUE(Outcome_Said(read, std::string("2:    \xF1\x04" "ERROR:\x02 the voxels in this file are in a ") +
                               c.system + " system"));
    EXPECT_TRUE(Outcome_Said(read, "2:  \t\t\xF1\x02You need to use the GE tool \"4D view\""));
  }
}

TEST_F(KretzTest, UnreadableCompressionEndsTheWalk)
{
  Kretz_File f;
  // The volume comes first, so the record is already usable when the compression item stops the
  // walk. The patient ID behind it is there to show that nothing more is read.
  f.volume(2, 2, 2).item(0x0002, 0x1100, {0, 0}).text(0x0110, 0x0001, "AFTER").end();
  Reader_Outcome read = Read_Both_Ways(f.bytes(), FORMAT_KRETZ_FILE);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->g3.patient_ID, nullptr);
  const std::vector<std::string> expected = {
      "2:    \xF1\x04" "ERROR:\x02 Compression not supported",
      "2:    \x02Plaese contact Brindlecor for assistance"};
  // The whole list is compared, so the two lines must come in this order and with nothing else.
  EXPECT_EQ(read.messages, expected);
}

TEST_F(KretzTest, BadFilesAreRefused)
{
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string message;
  };
  Kretz_File only_end;
  only_end.end();
  Kretz_File past;
  // The head promises 100 bytes and the file ends after 10, with no end item; both numbers appear
  // in the expected message.
  past.item(0x0110, 0x0001, std::vector<unsigned char>(10, 'a'), 100);
  // 32 bits would wrap the next position back onto this item, for ever.
  Kretz_File wrap;
  // In 32 bits 0xFFFFFFF8 is -8, and the head just read is 8 bytes long, so the sum is the start
  // of the same item. The volume in front gives valid sizes, so that the refusal can only come
  // from this length.
  wrap.volume(2, 2, 2).item(0xD000, 0x0100, {}, 0xFFFFFFF8u).end();
  Kretz_File wrap_held;
  // The same length on an item whose value is read instead of skipped: only the 8 bytes of the end
  // item follow, hence "8 /vs/" in the message.
  wrap_held.item(0x0500, 0x0001, {}, 0xFFFFFFF8u).end();
  // A value buffer of length + 1 bytes would be 0 bytes long.
  Kretz_File huge;
  // What remains behind the head is the 2 bytes of the value and the 8 of the end item, the 10 in
  // the expected message.
  huge.item(0x0110, 0x0001, {'a', 0}, 0xFFFFFFFFu).end();
  std::vector<unsigned char> bad_magic = only_end.bytes();
  // The last of the 16 magic bytes, to show that the comparison covers the magic to its end,
  // blanks included.
  bad_magic[15] = '!';
  const Case cases[] = {
      {"the magic and the end item only", only_end.bytes(),
       "ERROR:\x02 Invalid image resolution (x:\x01" "0\x02,y:\x01" "0\x02"},
      {"a value past the file", past.bytes(),
       "2:End of File while reading: (10 /vs/ 100) (<input>)"},
      {"length 0xFFFFFFF8 of the voxels", wrap.bytes(),
       "while seeking pos"},
      {"length 0xFFFFFFF8 of a held value", wrap_held.bytes(),
       "2:End of File while reading: (8 /vs/ "},
      {"length 0xFFFFFFFF", huge.bytes(),
       "2:End of File while reading: (10 /vs/ "},
      {"bad magic", bad_magic, "2:    \xF1\x04" "ERROR:\x02 Expecting \"Kretz File\" data!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expect_Refused_Saying(c.bytes, FORMAT_KRETZ_FILE, c.message);
  }
}

TEST_F(KretzTest, ShortValuesAndTooLongOnes)
{
  Kretz_File f;
  // A column count of one byte: the missing high byte has to count as zero, giving 7. The sizes 7
  // x 2 x 1 then match the 14 bytes of voxels.
  f.item(0xC000, 0x0001, {7}).count(0xC000, 0x0002, 2).count(0xC000, 0x0003, 1);
  // The voxel size is a double of 8 bytes. An item of 17 must not be copied into the space for
  // one, and the walk still has to step over all of it to find the voxels.
  f.item(0xC100, 0x0000, std::vector<unsigned char>(17, 1));  // refused, walk goes on
  f.item(0xD000, 0x0000, std::vector<unsigned char>(14)).end();
  Reader_Outcome read = Read_Both_Ways(f.bytes(), FORMAT_KRETZ_FILE);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->x, 7);
  EXPECT_EQ(read.messages, std::vector<std::string>{
                               "2:    \xF1\x04" "ERROR:\x02 (C100,0000) length too long"});
}

TEST_F(KretzTest, CutFilesEndCleanly)
{
  Kretz_File f;
  // Text, a table, a compression item and voxels, so that the cuts fall inside heads and inside
  // values of different kinds.
  f.text(0x0110, 0x0001, "P").item(0xC300, 0x0002, Kretz_File::Doubles({0, 1, 2, 3}));
  f.item(0xD100, 0x0002, std::vector<unsigned char>(24)).volume(4, 4, 2).end();
  EXPECT_TRUE(Truncation_Sweep(f.bytes(), FORMAT_KRETZ_FILE).empty());
}

TEST_F(KretzTest, SeedsAreTheFilesBuiltHere)
{
  Kretz_File volume;
  volume.text(0x0110, 0x0001, "P-1").text(0x0110, 0x0002, "Doe^Jane");
  volume.count(0x0001, 0x0100, 1).real(0x0150, 0x0012, 20.0).real(0xC100, 0x0000, 0.0004);
  volume.text(0xEF00, 0x00FA, "note").volume(4, 4, 2).end();
  Kretz_File spherical;
  // The second seed has two bytes a voxel, 4 * 2 * 2 * 2 = 32 bytes of data, and a table of
  // angles, so it leads through the 16-bit and the geometry paths that the first one leaves out.
  spherical.item(0xC300, 0x0001, Kretz_File::Doubles({0.0, 0.5, 1.0}));
  spherical.item(0xD100, 0x0002, std::vector<unsigned char>(20)).volume(4, 2, 2, 2).end();
  const std::vector<unsigned char> seeds[] = {volume.bytes(), spherical.bytes()};
  const char* names[] = {"seed_kretz_volume.vol", "seed_kretz_spherical.vol"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    // A seed that the reader refuses would exercise little of it, so acceptance is checked before
    // the comparison with the kept file.
    EXPECT_TRUE(Read_Both_Ways(seeds[i], FORMAT_KRETZ_FILE).accepted);
    // Any change to the bytes Kretz_File writes also changes the seeds, and the kept files then
    // have to be written again.
    Expect_Kept_Seed(names[i], seeds[i]);
  }
}

}  // namespace
