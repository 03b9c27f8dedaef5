// ADAC nuclear-medicine files: no other program at hand writes them, so the headers are built
// here from the format's layout (big-endian directories of id, type and address over the
// values), each read as a file and as a memory block, with the study layouts, the dump, the
// refusals and the cut files.
//
// The fuzz seeds seed_adac_tomo.adac (one header, 16-bit pixels) and seed_adac_gated.adac (a
// gated study of nine headers) are written by SeedsAreTheFilesBuiltHere below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "local_ADAC.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

// One directory entry: its id, value type and value.
struct Entry {
  uint16_t id;
  int8_t type;  // 0 text, 1 short, 2 int, 3 float, others as given
  std::string text;
  int64_t number;
  float real;
};

Entry Text(uint16_t id, const std::string& text)
{
  return {id, 0, text, 0, 0.0f};
}

Entry Short(uint16_t id, int64_t value)
{
  return {id, 1, "", value, 0.0f};
}

Entry Int(uint16_t id, int64_t value)
{
  return {id, 2, "", value, 0.0f};
}

Entry Float(uint16_t id, float value)
{
  return {id, 3, "", 0, value};
}

// An entry whose value sits at a given address (the value bytes laid there by the caller).
struct Placed {
  uint16_t id;
  int8_t type;
  uint16_t address;
};

uint32_t Size_Of(uint16_t n)
{
  return n == 10 ? 128 : (n == 65 ? 1664 : 2048);
}

// One header of N directory entries: the entries given, the values after the directory, the
// unused entries shorts of value 0 (skipped).
std::vector<unsigned char> Header(const std::vector<Entry>& entries, uint16_t n = 88,
                                  const std::vector<Placed>& placed = {})
{
  const uint32_t size = Size_Of(n);
  Byte_Builder b(Big_Endian);
  b.resize(size).text(0, "adac01").u16(6, n);
  size_t value = 10 + 6 * n;
  size_t k = 0;
  auto entry = [&b, &k](uint16_t id, int8_t type, size_t address) {
    b.u16(10 + 6 * k, id).i8(10 + 6 * k + 2, type).u16(10 + 6 * k + 4,
                                                      static_cast<uint16_t>(address));
    ++k;
  };
  for (const Entry& e : entries) {
    entry(e.id, e.type, value);
    switch (e.type) {
      case 0:
        b.text(value, e.text, e.text.size() + 1);
        value += e.text.size() + 1;
        break;
      case 1:
        b.i16(value, static_cast<int16_t>(e.number));
        value += 2;
        break;
      case 3:
        b.f32(value, e.real);
        value += 4;
        break;
      default:
        b.i32(value, static_cast<int32_t>(e.number));
        value += 4;
        break;
    }
  }
  for (const Placed& p : placed)
    entry(p.id, p.type, p.address);
  EXPECT_LE(value, size);
  while (k < n)
    entry(0xFFFF, 1, 8);  // the two bytes not read, zero
  b.resize(size);
  return b.vector();
}

// Headers, then count pixels of bytes each: pixel i holds i (16-bit big-endian, or its low byte).
std::vector<unsigned char> Study(const std::vector<std::vector<unsigned char>>& headers,
                                 uint64_t count, int bytes = 2)
{
  std::vector<unsigned char> file;
  for (const auto& h : headers)
    file.insert(file.end(), h.begin(), h.end());
  for (uint64_t i = 0; i < count; ++i) {
    if (bytes == 2)
      file.push_back(static_cast<unsigned char>(i >> 8));
    file.push_back(static_cast<unsigned char>(i));
  }
  return file;
}

// A short where the value fits one, else an int.
Entry Number(uint16_t id, int64_t value)
{
  return value >= INT16_MIN && value <= INT16_MAX ? Short(id, value) : Int(id, value);
}

std::vector<Entry> Tomo_Entries(int64_t x, int64_t y, int64_t z, int64_t headers)
{
  return {Number(0x27, x), Number(0x28, y), Number(0x29, z), Int(0x56, headers)};
}

template <typename T>
std::vector<int> Vector_Of(const T* vector, uint32_t length)
{
  return vector != nullptr ? std::vector<int>(vector, vector + length) : std::vector<int>();
}

// The listener resets the libraries before each test.
class AdacTest : public ::testing::Test {
 protected:
  void SetUp() override { Msg_Level_Warning = MSG_WARNING; }
};

// ---- headers and studies ----------------------------------------------------------------------

TEST_F(AdacTest, HeaderSizesPixelDepthsAndFurtherHeaders)
{
  const auto later_t = [](int64_t t) { return Header({Short(0x29, t)}, 10); };
  struct Case {
    const char* what;
    std::vector<unsigned char> file;
    uint32_t file_offset;
    int z, t, pix_size, pix_swap;
  };
  const uint64_t n = 64 * 64 * 32;
  const Case cases[] = {
      {"N 88 with 16-bit pixels", Study({Header(Tomo_Entries(64, 64, 32, 1))}, n), 2048, 32, 1,
       16, 1},
      {"N 88 with 8-bit pixels", Study({Header(Tomo_Entries(64, 64, 32, 1))}, n, 1), 2048, 32, 1,
       8, 0},
      // The one-byte test subtracts the first header's own size, so that this 16-bit study of a
      // 1664-byte header is not taken for an 8-bit one.
      {"N 65 with 16-bit pixels", Study({Header(Tomo_Entries(64, 64, 32, 1), 65)}, n), 1664, 32,
       1, 16, 1},
      {"N 65 with 8-bit pixels", Study({Header(Tomo_Entries(64, 64, 32, 1), 65)}, n, 1), 1664, 32,
       1, 8, 0},
      {"N 10 with 16-bit pixels", Study({Header(Tomo_Entries(8, 8, 4, 1), 10)}, 256), 128, 4, 1,
       16, 1},
      {"more headers 3: t from the later headers",
       Study({Header(Tomo_Entries(8, 8, 4, 3)), later_t(2), later_t(2), later_t(2)}, 8 * 8 * 8),
       2048 + 3 * 128, 4, 2, 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(c.file, FORMAT_ADAC, true);
    ASSERT_TRUE(read.accepted);
    ASSERT_EQ(read.records.size(), 1u);
    const Brin_Image* ima = read.first;
    Expect_Fields(ima, {
        FIELD_IS(file_offset, c.file_offset), FIELD_IS(z, c.z), FIELD_IS(t, c.t),
        FIELD_IS(g2.pix_size, c.pix_size), FIELD_IS(g2.pix_swap, c.pix_swap),
        FIELD_IS(g4.manufacturer, "ADAC"), FIELD_IS(g4.detector_motion, "STEP AND SHOOT"),
        FIELD_IS(g4.nm.image_type_3, "TOMO"),
    });
    EXPECT_EQ(Vector_Of(ima->g4.nm.angular_view_vector, ima->g4.nm.angular_view_vector_len).size(),
              static_cast<size_t>(c.z));
    EXPECT_TRUE(read.messages.empty());
  }
}

TEST_F(AdacTest, PixelsAreReadWhereTheHeadersEnd)
{
  Temp_Dir dir;  // the file outlives the read
  Reader_Outcome read =
      Read_As_File(dir, Study({Header(Tomo_Entries(16, 8, 2, 1), 65)}, 16 * 8 * 2), FORMAT_ADAC);
  ASSERT_TRUE(read.accepted);
  Brin_Image* ima = read.list.get()[0];
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  ASSERT_EQ(ima->data_size, 16u * 8 * 2 * 2);
  const uint16_t* pixels = static_cast<const uint16_t*>(ima->data);
  for (uint16_t i = 0; i < 16 * 8 * 2; ++i)
    ASSERT_EQ(pixels[i], i);
}

TEST_F(AdacTest, HeaderCountDecidesWhetherThereIsARecord)
{
  // "more headers" 1 reads no further header: the bytes after the first are pixels.
  Reader_Outcome one = Read_Both_Ways(Study({Header(Tomo_Entries(8, 8, 4, 1))}, 256), FORMAT_ADAC);
  ASSERT_TRUE(one.accepted);
  EXPECT_EQ(one.first->file_offset, 2048u);
  // Without the entry the file gives no record, and says nothing.
  Reader_Outcome none = Read_Both_Ways(
      Study({Header({Short(0x27, 8), Short(0x28, 8), Short(0x29, 4)})}, 256), FORMAT_ADAC);
  EXPECT_FALSE(none.accepted);
  EXPECT_TRUE(none.messages.empty());
  // No size at all: no record either.
  EXPECT_FALSE(Read_Both_Ways(Study({Header({Int(0x56, 1)})}, 256), FORMAT_ADAC).accepted);
}

TEST_F(AdacTest, GatedStudyCountsViewsAndFrames)
{
  // z 1 in the first header, t 16 in each of the 8 later ones: 16 views of 8 frames.
  std::vector<Entry> first = Tomo_Entries(4, 4, 1, 8);
  first.push_back(Int(0x70, 800));
  first.push_back(Int(0x71, 1200));
  first.push_back(Int(0x34, 3));
  first.push_back(Int(0x2E, 50));
  std::vector<std::vector<unsigned char>> headers = {Header(first)};
  for (int h = 0; h < 8; ++h)
    headers.push_back(Header({Short(0x29, 16), Int(0x2E, 40)}, 10));
  Reader_Outcome read = Read_Both_Ways(Study(headers, 16 * 8 * 16), FORMAT_ADAC);
  ASSERT_TRUE(read.accepted);
  const Brin_Image* ima = read.first;
  const Brin_Image_NM& nm = ima->g4.nm;
  EXPECT_STREQ(nm.image_type_3, "GATED TOMO");
  EXPECT_STREQ(nm.image_type_4, "EMISSION");
  EXPECT_EQ(ima->z, 16);
  EXPECT_EQ(ima->t, 8);
  EXPECT_EQ(ima->file_offset, 2048u + 8 * 128);
  std::vector<int> slots, views;
  for (int view = 1; view <= 16; ++view)
    for (int frame = 1; frame <= 8; ++frame) {
      slots.push_back(frame);
      views.push_back(view);
    }
  EXPECT_EQ(Vector_Of(nm.time_slot_vector, nm.time_slot_vector_len), slots);
  EXPECT_EQ(Vector_Of(nm.angular_view_vector, nm.angular_view_vector_len), views);
  EXPECT_EQ(Vector_Of(nm.RR_interval_vector, nm.RR_interval_vector_len),
            std::vector<int>(128, 1));
  EXPECT_EQ(nm.nb_time_slots, 8);
  EXPECT_EQ(nm.nb_RR_intervals, 1);
  EXPECT_EQ(Vector_Of(nm.low_RR_value, nm.low_RR_value_len), std::vector<int>{800});
  EXPECT_EQ(Vector_Of(nm.high_RR_value, nm.high_RR_value_len), std::vector<int>{1200});
  EXPECT_EQ(Vector_Of(nm.interval_acquired, nm.interval_acquired_len), std::vector<int>{3});
  ASSERT_EQ(nm.time_slot_time_len, 8u);
  EXPECT_FLOAT_EQ(nm.time_slot_time[7], 150.0f);  // intervals x the first frame duration
  ASSERT_EQ(nm.frame_time_len, 1u);
  EXPECT_FLOAT_EQ(nm.frame_time[0], 50.0f);
  EXPECT_FLOAT_EQ(ima->g4.scan_time, 50.0f);
  EXPECT_EQ(ima->g1.nb_images_acq, 128);
}

TEST_F(AdacTest, ReconstructedStudiesNumberTheirSlices)
{
  std::vector<Entry> recon = Tomo_Entries(4, 4, 6, 1);
  recon.push_back(Text(0x46, "Butterworth"));
  Reader_Outcome read = Read_Both_Ways(Study({Header(recon)}, 4 * 4 * 6), FORMAT_ADAC);
  ASSERT_TRUE(read.accepted);
  const Brin_Image_NM& nm = read.first->g4.nm;
  EXPECT_STREQ(nm.image_type_3, "RECON TOMO");
  EXPECT_EQ(Vector_Of(nm.slice_vector, nm.slice_vector_len), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(nm.nb_slices, 6);
  EXPECT_FLOAT_EQ(read.first->g1.thick.z, 6.4f);
  EXPECT_STREQ(read.first->g4.convolution_kernel, "Butterworth");

  // Gated and reconstructed: z 1 takes t (4) from the later headers and t the header count.
  recon = Tomo_Entries(4, 4, 1, 2);
  recon.push_back(Text(0x46, "Ramp"));
  recon.push_back(Int(0x70, 900));
  const auto later = Header({Short(0x29, 4)}, 10);
  read = Read_Both_Ways(Study({Header(recon), later, later}, 4 * 4 * 8), FORMAT_ADAC);
  ASSERT_TRUE(read.accepted);
  const Brin_Image_NM& gated = read.first->g4.nm;
  EXPECT_STREQ(gated.image_type_3, "RECON GATED TOMO");
  EXPECT_EQ(read.first->z, 4);
  EXPECT_EQ(read.first->t, 2);
  EXPECT_EQ(Vector_Of(gated.time_slot_vector, gated.time_slot_vector_len),
            (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(Vector_Of(gated.slice_vector, gated.slice_vector_len),
            (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(gated.nb_slices, 4);
}

// ---- entries --------------------------------------------------------------------------------

TEST_F(AdacTest, PatientPositionTurnsTheRows)
{
  // A start angle of 0 cannot be given as a number (a zero value is skipped): an entry of an
  // unknown type hands its id the value 0, which marks the study tomographic.
  std::vector<Entry> e = Tomo_Entries(4, 4, 8, 1);
  e.push_back({0x39, 7, "", 0, 0.0f});
  e.push_back(Short(0x3A, 360));
  e.push_back(Text(0x24, "SUPINE"));
  e.push_back(Text(0x6E, "H"));
  Reader_Outcome read = Read_Both_Ways(Study({Header(e)}, 4 * 4 * 8), FORMAT_ADAC);
  ASSERT_TRUE(read.accepted);
  const Brin_Image* ima = read.first;
  EXPECT_NEAR(ima->g1.dir_h.x, 1.0f, 1e-6f);
  EXPECT_NEAR(ima->g1.dir_h.y, 0.0f, 1e-6f);
  EXPECT_EQ(ima->g1.dir_v.z, 1.0f);
  EXPECT_EQ(ima->g3.patient_rotation, 1);
  EXPECT_EQ(ima->g3.patient_orientation, 0x10);
  EXPECT_EQ(ima->g4.rotation_dir, 1);
  const Brin_Image_NM& nm = ima->g4.nm;
  ASSERT_EQ(nm.start_angle_len, 1u);
  EXPECT_FLOAT_EQ(nm.start_angle[0], -90.0f);
  EXPECT_FLOAT_EQ(nm.angular_step[0], 45.0f);
  EXPECT_EQ(nm.nb_frame_in_rotation[0], 8);
  EXPECT_STREQ(nm.patient_orientation_modif.original_name, "supine");
  EXPECT_STREQ(nm.patient_gantry_relationship.original_name, "head-first");
  // Prone and feet first: the other way round, and the rows still turned by the start angle.
  e = Tomo_Entries(4, 4, 8, 1);
  e.push_back(Short(0x39, 90));
  e.push_back(Text(0x24, "PRONE"));
  e.push_back(Text(0x6E, "F"));
  read = Read_Both_Ways(Study({Header(e)}, 4 * 4 * 8), FORMAT_ADAC);
  ASSERT_TRUE(read.accepted);
  EXPECT_NEAR(read.first->g1.dir_h.x, -1.0f, 1e-6f);
  EXPECT_EQ(read.first->g1.dir_v.z, -1.0f);
  EXPECT_EQ(read.first->g3.patient_rotation, 2);
  EXPECT_EQ(read.first->g4.rotation_dir, 2);
}

TEST_F(AdacTest, EntriesFillTheRecord)
{
  struct Case {
    const char* what;
    Entry entry;
    std::string field;  // what Record_Summary shows
  };
  const Case cases[] = {
      {"series 1a", Text(0x53, "1a"), "series_num=45 "},
      {"series 00", Text(0x53, "00"), "series_num=1 "},
      {"series as a number", Short(0x53, 7), "series_num=0 "},
      {"patient ID", Text(0x02, "ID-7"), "patient_ID=\"ID-7\" "},
      {"patient sex", Text(0x03, "F"), "patient_sex=70 "},
      {"age as an int", Int(0x04, 45), "age_years=45 "},
      {"age as a float reads 0", Float(0x04, 45.0f), "age_years=0 "},
      {"weight", Short(0x06, 70), "patient_weight=70 "},
      {"modality NM", Text(0x0D, "NM"), "modality=" + std::to_string(0x4E4D) + " "},
      {"image type SP", Text(0x11, "SP"), "modality=" + std::to_string(0x5343) + " "},
      {"description", Text(0x0A, "Bone"), "study_ID=\"Bone\" "},
      {"image ID", Text(0x12, "Spect"), "image_comment=\"Spect\" "},
      {"model", Text(0x13, "Vertex"), "model=\"Vertex\" "},
      {"series date", Text(0x07, "20240131"), "series_date=1/2024-1-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> e = Tomo_Entries(4, 4, 2, 1);
    e.push_back(c.entry);
    Reader_Outcome read = Read_Both_Ways(Study({Header(e)}, 32), FORMAT_ADAC);
    ASSERT_TRUE(read.accepted);
    EXPECT_NE(read.records[0].find(c.field), std::string::npos) << read.records[0];
  }
}

TEST_F(AdacTest, DumpShowsEveryEntryButTheSkippedOnes)
{
  Header_Dump_Level = MSG_REPORT;
  std::vector<Entry> e = Tomo_Entries(4, 4, 2, 1);
  e.push_back(Int(0x04, 0));  // skipped: no field, no line
  e.push_back(Float(0x2D, 1234.5f));
  e.push_back(Text(0x99, "odd"));
  e.push_back({0x05, 9, "", 0, 0.0f});  // an unknown type: no line
  Reader_Outcome read = Read_Both_Ways(Study({Header(e)}, 32), FORMAT_ADAC);
  ASSERT_TRUE(read.accepted);
  const std::vector<std::string> expected = {
      "4:\x02\xF1------ ------ ADAC header[0] ------ ------\x01",
      "4:\x01        x resolution\x02 0027 \x06(short) \x02 = 4",
      "4:\x01        y resolution\x02 0028 \x06(short) \x02 = 4",
      "4:\x01        z resolution\x02 0029 \x06(short) \x02 = 2",
      "4:\x01        more headers\x02 0056 \x06(int)   \x02 = 1",
      "4:\x01  counts accumulated\x02 002D \x06(float) \x02 = 1234.5000",
      "4:\x01                   ?\x02 0099 \x06(string)\x02 = \"odd\"",
  };
  EXPECT_EQ(read.messages, expected);
  EXPECT_EQ(read.first->g4.nm.counts, 1234);
}

TEST_F(AdacTest, EnergyWindowCentreStartsAgainInEveryFile)
{
  std::vector<Entry> e = Tomo_Entries(4, 4, 2, 1);
  e.push_back(Text(0x17, "Tc99m"));
  std::vector<Entry> with_centre = e;
  with_centre.push_back(Short(0x1C, 364));
  Reader_Outcome first = Read_Both_Ways(Study({Header(with_centre)}, 32), FORMAT_ADAC);
  ASSERT_TRUE(first.accepted);
  EXPECT_FLOAT_EQ(first.first->g4.nm.energy_window_lower_limit[0], 350.0f);
  Reader_Outcome second = Read_Both_Ways(Study({Header(e)}, 32), FORMAT_ADAC);
  ASSERT_TRUE(second.accepted);
  const Brin_Image_NM& nm = second.first->g4.nm;
  ASSERT_EQ(nm.energy_window_lower_limit_len, 1u);
  EXPECT_FLOAT_EQ(nm.energy_window_lower_limit[0], 126.0f);
  EXPECT_FLOAT_EQ(nm.energy_window_upper_limit[0], 154.0f);
  ASSERT_EQ(nm.energy_window_name_len, 1u);
  EXPECT_STREQ(nm.energy_window_name[0], "Tc99m");
}

// ---- refusals -------------------------------------------------------------------------------

TEST_F(AdacTest, BadHeadersAndValuesAreRefused)
{
  std::vector<Entry> autoquant = Tomo_Entries(4, 4, 2, 1);
  autoquant.push_back(Text(0x12, "AutoQUANT Result"));
  std::vector<unsigned char> bad_later = Header({Short(0x29, 2)}, 10);
  bad_later[0] = 'x';
  std::vector<unsigned char> odd_size = Header(Tomo_Entries(4, 4, 2, 1));
  odd_size[7] = 11;
  struct Case {
    const char* what;
    std::vector<unsigned char> file;
    std::string message;
  };
  const Case cases[] = {
      {"AutoQUANT", Study({Header(autoquant)}, 32),
       "2:    \xF1\x04" "ERROR:\x02 Not an image file (AutoQUANT Result)"},
      {"a later header without its magic", Study({Header(Tomo_Entries(4, 4, 2, 2)), bad_later},
                                                 64),
       "2:    \xF1\x04" "ERROR:\x02 Reading header (str=xdac01)"},
      {"a directory of 11 entries", Study({odd_size}, 32),
       "2:    \xF1\x04" "ERROR:\x02 Unkown header type (0x0B)"},
      // A 16-bit field cannot hold 65536: refused instead of becoming 0.
      {"x resolution 65536", Study({Header(Tomo_Entries(65536, 4, 2, 1))}, 32),
       "2:    \xF1\x05WARNING:\x02 Invalid x resolution (65536)"},
      {"z resolution -1", Study({Header({Short(0x27, 4), Short(0x28, 4), Int(0x29, -1),
                                         Int(0x56, 1)})}, 32),
       "2:    \xF1\x05WARNING:\x02 Invalid z resolution (-1)"},
      {"a header count of 70000", Study({Header(Tomo_Entries(4, 4, 2, 70000))}, 32),
       "2:    \xF1\x05WARNING:\x02 Invalid header count (70000)"},
      // t x z of 65535 x 65535 describes far more pixels than the file holds.
      {"t x z of 65535 squared",
       Study({Header(Tomo_Entries(1, 1, 65535, 2)), Header({Int(0x29, 65535)}, 10),
              Header({Int(0x29, 65535)}, 10)}, 64),
       "2:End of File while reading: (128 /vs/ 2147483647) (<input>)"},
      {"pixels cut short", Study({Header(Tomo_Entries(4, 4, 2, 1))}, 15),
       "2:End of File while reading: (30 /vs/ 64) (<input>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader_Outcome read = Read_Both_Ways(c.file, FORMAT_ADAC);
    EXPECT_FALSE(read.accepted);
    ASSERT_FALSE(read.messages.empty());
    EXPECT_EQ(read.messages.back(), c.message);
  }
}

TEST_F(AdacTest, ValuesOutsideTheHeaderAreSkipped)
{
  const uint32_t size = 2048;
  // A text running to the header's end without its NUL, and numbers whose address is past it.
  std::vector<unsigned char> header = Header(
      Tomo_Entries(4, 4, 2, 1), 88,
      {{0x02, 0, size - 4}, {0x04, 2, size - 2}, {0x06, 1, 0xFFF0}, {0x13, 0, 0xFFFF}});
  for (uint32_t i = size - 4; i < size; ++i)
    header[i] = 'A';
  Reader_Outcome read = Read_Both_Ways(Study({header}, 32), FORMAT_ADAC);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.first->g3.patient_ID, nullptr);
  EXPECT_EQ(read.first->g3.age_years, 0);
  EXPECT_EQ(read.first->g4.model, nullptr);
}

TEST_F(AdacTest, CutFilesEndCleanly)
{
  std::vector<Entry> first = Tomo_Entries(4, 4, 1, 2);
  first.push_back(Int(0x70, 800));
  first.push_back(Text(0x17, "Tl201"));
  const auto later = Header({Short(0x29, 2)}, 10);
  const std::vector<unsigned char> gated = Study({Header(first), later, later}, 4 * 4 * 4);
  ASSERT_TRUE(Read_Both_Ways(gated, FORMAT_ADAC).accepted);
  EXPECT_TRUE(Truncation_Sweep(gated, FORMAT_ADAC).empty());
  // A cut that leaves between one and two bytes per voxel after the header is an 8-bit study
  // whose pixels are all there; every shorter cut is refused.
  const std::vector<unsigned char> tomo = Study({Header(Tomo_Entries(8, 8, 4, 1), 65)}, 256);
  for (size_t accepted : Truncation_Sweep(tomo, FORMAT_ADAC)) {
    EXPECT_GE(accepted, 1664u + 256);
    EXPECT_LT(accepted, 1664u + 512);
  }
}

TEST_F(AdacTest, SeedsAreTheFilesBuiltHere)
{
  std::vector<Entry> first = Tomo_Entries(4, 4, 1, 8);
  first.push_back(Int(0x70, 800));
  first.push_back(Text(0x17, "Tc99m"));
  first.push_back(Text(0x24, "SUPINE"));
  first.push_back(Short(0x39, 180));
  std::vector<std::vector<unsigned char>> headers = {Header(first)};
  for (int h = 0; h < 8; ++h)
    headers.push_back(Header({Short(0x29, 2)}, 10));
  const std::vector<unsigned char> seeds[] = {
      Study({Header(Tomo_Entries(4, 4, 2, 1), 10)}, 32), Study(headers, 4 * 4 * 16)};
  const char* names[] = {"seed_adac_tomo.adac", "seed_adac_gated.adac"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(Read_Both_Ways(seeds[i], FORMAT_ADAC).accepted);
    Expect_Kept_Seed(names[i], seeds[i]);
  }
}

}  // namespace
