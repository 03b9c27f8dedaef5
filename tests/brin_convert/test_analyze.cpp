// Analyze 7.5 pairs: pairs that medcon and nibabel wrote (tools/make_analyze_fixtures.py), read
// as the browser reads them and compared with what the peers read from them, and hand-made
// headers for the cases the peers do not write.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "conv_pixel.h"
#include "local_Analyze.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

using AnalyzeTest = ::testing::Test;

// Ends in a slash, so callers append a pair's name and a suffix directly. It must stay above the
// suite instantiation in this file: namespace-scope objects with run-time initialisers are set up
// in the order of their definitions, and Fixture_Names() opens this folder.
const std::string Fixtures = std::string(BRIN_TEST_DIR) + "/brin_convert/analyze_fixtures/";

// ---- peer-made pairs ---------------------------------------------------------------------------

std::vector<std::string> Fixture_Names()
{
  std::vector<std::string> names;
  DIR* folder = opendir(Fixtures.c_str());
  // A folder that cannot be opened gives an empty list instead of an error. The per-pair suite
  // would then have no cases, which is why ThePeersMadeEveryPair checks the count separately.
  if (folder == nullptr)
    return names;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    // The length test comes first so that the subtraction cannot wrap, and it drops a file called
    // just ".hdr". The match is case-sensitive: "medcon_b16_big.hdr" gives "medcon_b16_big", while
    // a ".HDR" file would be skipped.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hdr") == 0)
      names.push_back(name.substr(0, name.size() - 4));
  }
  closedir(folder);
  // readdir promises no order, so sorting keeps the sequence of the generated cases the same on
  // every machine.
  std::sort(names.begin(), names.end());
  return names;
}

// NAME.values.txt: the header as nibabel reads it.
std::map<std::string, std::string> Values_Of(const std::string& name)
{
  std::map<std::string, std::string> values;
  std::istringstream lines(Read_Test_File(Fixtures + name + ".values.txt"));
  for (std::string line; std::getline(lines, line);) {
    // The split is at the first equals sign, so a value may itself contain one. A line without any
    // is skipped, and an empty value stays in the map as an empty string.
    const size_t equal = line.find('=');
    if (equal != std::string::npos)
      values[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return values;
}

// Reads whitespace-separated numbers until the first token that does not parse as T, without
// reporting it: "3 64 x 2" gives two ints. Callers that index the result need to check its size
// first.
template <typename T>
std::vector<T> Numbers_Of(const std::string& text)
{
  std::vector<T> numbers;
  std::istringstream in(text);
  for (T v; in >> v;)
    numbers.push_back(v);
  return numbers;
}

// The sample at file position i (x fastest, then rows, slices, frames) of the peer's samples.
int64_t Peer_Sample(const std::string& peer, int datatype, size_t i)
{
  // The peer's samples are decoded with mode 0 below, the mode that little-endian pairs get in
  // pix_swap, whatever the byte order of the pair under test.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(peer.data());
  switch (datatype) {
    case 2:
      return bytes[i];
    case 4:
      // The cast keeps the sign when the value is widened to 64 bits: the bytes FF FF become -1,
      // not 65535.
      return static_cast<int16_t>(Util_Get_Short(0, bytes + 2 * i));
    case 8:
      return Util_Get_Long(0, bytes + 4 * i);
    // The unsigned 0xFF makes the whole expression unsigned, so setting the top byte does not
    // overflow an int. The bytes 1, 2, 3 give 0xFF030201, which is -16580095 once cast to a signed
    // 32-bit value.
    case 128:  // as the pixel getter packs colour: R, G, B, then 255
      return static_cast<int32_t>(bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16 |
                                  0xFFu << 24);
    // Datatype 16 does not come through here, because Expect_Peer_Pixels compares floats itself,
    // and datatype 64 is refused before any pixels are compared.
    default:
      return 0;
  }
}

// Sample i of the pixels read: floats as they stand, the other kinds through the pixel getter.
double Sample_Read(const Brin_Image* ima, int x, int y, int z, int t)
{
  if (ima->g2.pix_type != PIX_FLOAT_IEEE)
    return Brin_Image_Get_Pixel(nullptr, ima, x, y, z, t);
  // Byte offset of a four-byte sample, with x running fastest. In a 4 by 3 by 2 image, x=1, y=2,
  // z=1, t=0 gives ((0*2+1)*3+2)*4+1 = 21, so byte 84. Casting t first keeps the whole product in
  // size_t.
  const size_t at =
      ((((static_cast<size_t>(t) * ima->z + z) * ima->y) + y) * ima->x + x) * 4;
  // A position past the data gives NaN instead of reading out of bounds. NaN equals nothing,
  // itself included, so the float comparison in Expect_Peer_Pixels then fails.
  if (at + 4 > ima->data_size)
    return NAN;
  return Util_Get_Float(ima->g2.pix_swap, static_cast<const unsigned char*>(ima->data) + at);
}

// Every sample the pixel read gives, as text.
std::string Pixel_Values(Brin_Image* ima)
{
  if (Brin_Image_Get_Image(nullptr, ima) != 1)
    return "no pixels";
  std::ostringstream values;
  // Nine significant digits are enough to tell any two different 32-bit floats apart. The stream's
  // default of six could make different samples print the same.
  values.precision(9);
  for (int t = 0; t < ima->t; ++t)
    for (int z = 0; z < ima->z; ++z)
      for (int y = 0; y < ima->y; ++y)
        for (int x = 0; x < ima->x; ++x)
          values << Sample_Read(ima, x, y, z, t) << ' ';
  return values.str();
}

// Compares the pixels read with the peer's samples. The unflipped orientations store their
// rows bottom first, and the browser shows them top first: their rows come out reversed.
void Expect_Peer_Pixels(Brin_Image* ima, const std::string& name, int datatype)
{
  const std::string peer = Read_Test_File(Fixtures + name + ".peer.raw");
  // The fatal assertions need a void function and end this helper alone; the calling test goes on
  // after it. Stopping here also keeps the loops below from reading pixels that were not loaded.
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1) << ::testing::PrintToString(Captured_Texts());
  const bool flipped = (ima->flags & FLAG_FLIP) != 0;
  // Counts samples in the peer's file order. It advances with x in the innermost loop, so the
  // loops must stay nested as t, z, y, x to match that order.
  size_t i = 0;
  for (int t = 0; t < ima->t; ++t)
    for (int z = 0; z < ima->z; ++z)
      for (int y = 0; y < ima->y; ++y)
        for (int x = 0; x < ima->x; ++x, ++i) {
          // Mirrors the row within its slice: with 3 rows, the peer's row 0 is looked up at row 2,
          // and row 1 stays where it is.
          const int shown_y = flipped ? ima->y - 1 - y : y;
          if (datatype == 16) {
            // Exact equality is intended. Both sides decode the same stored four-byte values
            // without arithmetic, so no rounding needs a tolerance.
            ASSERT_EQ(Sample_Read(ima, x, shown_y, z, t), Util_Get_Float(0, peer.data() + 4 * i))
                << name << " sample " << i;
          } else {
            ASSERT_EQ(Brin_Image_Get_Pixel(nullptr, ima, x, shown_y, z, t),
                      Peer_Sample(peer, datatype, i))
                << name << " sample " << i;
          }
        }
}

TEST_F(AnalyzeTest, ThePeersMadeEveryPair) { EXPECT_GE(Fixture_Names().size(), 17u); }

// One case per peer-made pair, so that each reads from reset libraries.
struct AnalyzePeerPair : ::testing::TestWithParam<std::string> {};

// Reads one pair as the browser does, then checks in turn the detected format, the record's fields
// against the peer's header values, the voxels against the peer's samples, and the refusal of
// shortened headers.
TEST_P(AnalyzePeerPair, GivesTheHeaderAndTheVoxelsThePeersRead)
{
  const std::string& name = GetParam();
  Capture_Start();
  // Not const, because operator[] inserts an empty string for a key the file lacks. For the text
  // fields that stands for an unset value; for the numeric ones std::stoi throws and the test
  // fails.
  std::map<std::string, std::string> v = Values_Of(name);
  const int datatype = std::stoi(v["datatype"]);
  const std::vector<int> dim = Numbers_Of<int>(v["dim"]);
  const std::vector<float> pixdim = Numbers_Of<float>(v["pixdim"]);
  // dim[0] holds the number of dimensions in use and dim[1] onwards their sizes. The check on
  // eight entries makes the fixed indexes below valid.
  ASSERT_EQ(dim.size(), 8u);
  Browser_Read read(Fixtures + name + ".hdr");
  // FORMAT_ANALYZE stands for the big-endian file and FORMAT_ANALYZE_SWAPPED for the little-endian
  // one.
  EXPECT_EQ(read.format, v["endian"] == "big" ? FORMAT_ANALYZE : FORMAT_ANALYZE_SWAPPED);
  // This branch has to return: a refused pair leaves no image, and the checks below dereference
  // it.
  if (datatype == 64) {  // double samples are refused
    EXPECT_EQ(read.first(), nullptr);
    EXPECT_TRUE(Captured_Said(MSG_WARNING, MSG_ERROR_HEAD
                              "Unsupported pixel data type! (val=" STYLE_BLUE "64" STYLE_BLACK ")"));
    return;
  }
  Brin_Image* ima = read.first();
  ASSERT_NE(ima, nullptr) << ::testing::PrintToString(Captured_Texts());
  // A size that dim[0] does not count is expected as 1, whatever the header holds there. A pair
  // with dim[0] = 3 must give t = 1 even if dim[4] is something else.
  Expect_Fields(ima, {
      FIELD_IS(x, dim[1]), FIELD_IS(y, dim[2]), FIELD_IS(z, dim[0] >= 3 ? dim[3] : 1),
      FIELD_IS(t, dim[0] >= 4 ? dim[4] : 1), FIELD_IS(g1.inc.x, pixdim[1]),
      FIELD_IS(g1.inc.y, pixdim[2]), FIELD_IS(g1.inc.z, pixdim[3]),
  });
  if (dim[0] >= 4) {
    EXPECT_EQ(ima->g1.inc.w, pixdim[4]);
  }
  // pix_size is the size of one sample in one plane. Colour is therefore expected as three planes
  // of 8 bits instead of the header's total bits per voxel, while the other datatypes use bitpix
  // as it stands.
  Expect_Fields(ima, {
      FIELD_IS(g2.pix_size, datatype == 128 ? 8 : std::stoi(v["bitpix"])),
      FIELD_IS(g2.pix_sign, datatype == 4 || datatype == 8 ? 1 : 0),
      FIELD_IS(g2.pix_plane, datatype == 128 ? 3 : 1),
      FIELD_IS(g2.pix_min_image, std::stoi(v["glmin"])),
      FIELD_IS(g2.pix_max_image, std::stoi(v["glmax"])),
      FIELD_IS(file_offset, static_cast<uint32_t>(std::stod(v["vox_offset"]))),
  });
  // Text_Of gives "-" for an unset string and puts quotes around a set one, so an empty field in
  // the header must leave the record's pointer unset.
  EXPECT_EQ(reader_runner::Text_Of(ima->g1.study_comment),
            v["descrip"].empty() ? "-" : "\"" + v["descrip"] + "\"");
  EXPECT_EQ(reader_runner::Text_Of(ima->g3.patient_ID),
            v["patient_id"].empty() ? "-" : "\"" + v["patient_id"] + "\"");
  EXPECT_STREQ(ima->g4.manufacturer, "Analyze");
  EXPECT_EQ(ima->modality, BRIN_MODALITY('O', 'T'));
  EXPECT_NE(ima->flags & FLAG_BYTE_ORDER_TRUSTED, 0u);
  const int orient = std::stoi(v["orient"]);
  // The orientation byte may hold either a plain number or an ASCII digit. The character '1' has
  // the value 49 and becomes 1, and a plain 1 stays 1.
  const int code = orient >= '0' && orient <= '9' ? orient - '0' : orient;
  // Codes 0 to 2 are the unflipped orientations and carry FLAG_FLIP, since their rows are stored
  // bottom first. Higher codes must leave the flag clear.
  EXPECT_EQ((ima->flags & FLAG_FLIP) != 0, code <= 2);
  // A 32-bit float departs from the format's own table, which took it for an unsigned integer.
  if (datatype == 16) {
    EXPECT_EQ(ima->g2.pix_config, 1);
    EXPECT_EQ(ima->g2.pix_type, PIX_FLOAT_IEEE);
  }
  Expect_Peer_Pixels(ima, name, datatype);
  // Cut short, the header is refused as a file and as a memory block.
  const std::string header = Read_Test_File(Fixtures + name + ".hdr");
  EXPECT_TRUE(Truncation_Sweep(header, read.format).empty());
}

INSTANTIATE_TEST_SUITE_P(Peers, AnalyzePeerPair, ::testing::ValuesIn(Fixture_Names()),
                         [](const auto& info) {
                           std::string name = info.param;
                           // GoogleTest accepts only letters, digits and underscores in a case
                           // name, and the names must be unique, so two fixtures must not differ
                           // in punctuation alone. The cast matters because isalnum is undefined
                           // for negative char values.
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

TEST_F(AnalyzeTest, BothByteOrdersOfMedconGiveOneRecordAndTheCapitalImgReadsTheSame)
{
  // Reads a pair, checks its format and swap mode, and returns the record and its samples as one
  // text with those two values masked. Two pairs that differ in byte order alone then compare
  // equal.
  auto summary = [](const std::string& name, uint16_t format, int swap) {
    Browser_Read read(Fixtures + name + ".hdr");
    EXPECT_EQ(read.format, format) << name;
    if (read.first() == nullptr)
      return std::string("refused");
    EXPECT_EQ(read.first()->g2.pix_swap, swap) << name;
    Brin_Image* ima = read.first();
    std::string s = reader_runner::Record_Summary(ima);
    // The key is made of the format among other things.
    s = s.substr(s.find(' '));
    // The space after the number makes the replacement match the whole value and not the start of
    // a longer one.
    reader_runner::Replace_All(&s, "format=" + std::to_string(format) + " ", "format=? ");
    reader_runner::Replace_All(&s, "pix_swap=" + std::to_string(swap) + " ", "pix_swap=? ");
    return s + Pixel_Values(ima);
  };
  // One byte per sample has no order: datatype 2 reads with mode 0 in either file.
  EXPECT_EQ(summary("medcon_b8_big", FORMAT_ANALYZE, 0),
            summary("medcon_b8_little", FORMAT_ANALYZE_SWAPPED, 0));
  EXPECT_EQ(summary("medcon_b16_big", FORMAT_ANALYZE, 1),
            summary("medcon_b16_little", FORMAT_ANALYZE_SWAPPED, 0));
  EXPECT_EQ(summary("medcon_float_big", FORMAT_ANALYZE, 1),
            summary("medcon_float_little", FORMAT_ANALYZE_SWAPPED, 0));
  EXPECT_EQ(summary("medcon_upper", FORMAT_ANALYZE_SWAPPED, 0),
            summary("medcon_b16_little", FORMAT_ANALYZE_SWAPPED, 0));
  Browser_Read upper(Fixtures + "medcon_upper.hdr");
  ASSERT_NE(upper.first(), nullptr);
  // The record must name the file with the capital extension. Where file names are case-sensitive,
  // a path ending in ".img" would not open it.
  EXPECT_EQ(std::string(upper.first()->file_data), Fixtures + "medcon_upper.IMG");
}

// ---- hand-made headers -------------------------------------------------------------------------

// A header as the layout places its fields; each case changes what it needs.
Byte_Builder Header(Byte_Order order)
{
  // Offsets count from the start of the file. dim[] begins at 40 with two bytes an entry, so
  // dim[3] is at 46; pixdim[] begins at 76 with four bytes an entry, so pixdim[3] is at 88. The
  // cases below patch fields by the same arithmetic.
  Byte_Builder b(order);
  b.i32(0, 348).i32(32, 16384).u8(38, 'r');
  b.i16(40, 3).i16(42, 256).i16(44, 256).i16(46, 40).i16(48, 1);
  b.i16(70, 4).i16(72, 16);
  b.f32(76, 0.0f).f32(80, 0.9f).f32(84, 0.9f).f32(88, 3.0f).f32(92, 1.0f);
  // The largest pixel value comes before the smallest.
  b.i32(140, 2000).i32(144, -1000);
  b.text(148, "a study", 80).u8(252, 0).text(283, "P-17", 10);
  // Brings the block to the 348 bytes that its first field announces; the last field written above
  // ends at byte 293.
  b.resize(348);
  return b;
}

// One case: a change to a fresh header and a check of the record read from it. The check runs once
// for each byte order, so it must hold for both; the format and the usual swap mode are tested by
// the loop instead.
struct Header_Case {
  const char* what;
  std::function<void(Byte_Builder&)> change;
  std::function<void(const Brin_Image&)> check;
};

Reader_Outcome Read_Header(const Byte_Builder& b, const Temp_Dir& dir, uint16_t format = 0)
{
  // Format 0 names no format, so the reader has to find the byte order from the header itself. No
  // voxel file is needed for the header to be accepted.
  return Read_As_File(dir, b.vector(), format, "scan.hdr");
}

TEST_F(AnalyzeTest, HandMadeHeadersSetTheRecordAsTheLayoutSays)
{
  const Header_Case cases[] = {
      {"the little-endian header", [](Byte_Builder&) {},
       [](const Brin_Image& r) {
         Expect_Fields(&r, {
             FIELD_IS(x, 256), FIELD_IS(y, 256), FIELD_IS(z, 40), FIELD_IS(t, 1),
             FIELD_IS(g2.pix_size, 16), FIELD_IS(g2.pix_sign, 1), FIELD_IS(g1.inc.x, 0.9f),
             FIELD_IS(g1.inc.y, 0.9f), FIELD_IS(g1.inc.z, 3.0f), FIELD_IS(g2.pix_max_image, 2000),
             FIELD_IS(g2.pix_min_image, -1000), FIELD_IS(g1.study_comment, "a study"),
             FIELD_IS(g3.patient_ID, "P-17"), FIELD_IS(scan_type, SCAN_AXIAL),
             FIELD_IS(g1.orient_row, 2), FIELD_IS(g1.orient_col, 4),
         });
         EXPECT_NE(r.flags & FLAG_FLIP, 0u);
         EXPECT_EQ(r.file_offset, 0u);
         // The header's folder and name with ".img"; its own extension plays no part.
         const std::string data = r.file_data;
         // "/scan.img" has 9 characters and "scan.img" has 8, so the next line compares what is
         // left, the folder with its closing slash, with the record's path.
         EXPECT_EQ(data.substr(data.size() - 9), "/scan.img");
         EXPECT_EQ(data.substr(0, data.size() - 8), std::string(r.path));
       }},
      {"dim[0] = 2", [](Byte_Builder& b) { b.i16(40, 2); },
       [](const Brin_Image& r) {
         // The header still holds 40 in dim[3] and 3.0 in pixdim[3]. With two dimensions counted,
         // neither may reach the record.
         EXPECT_EQ(r.z, 1);
         EXPECT_EQ(r.t, 1);
         EXPECT_EQ(r.g1.inc.z, Not_Set_Value);
       }},
      {"dim[0] = 4", [](Byte_Builder& b) { b.i16(40, 4).i16(48, 5).f32(92, 2.5f); },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.t, 5);
         EXPECT_FLOAT_EQ(r.g1.inc.w, 2.5f);
       }},
      {"bitpix that contradicts the datatype", [](Byte_Builder& b) { b.i16(72, 8); },
       [](const Brin_Image& r) { EXPECT_EQ(r.g2.pix_size, 16); }},
      {"datatype 8", [](Byte_Builder& b) { b.i16(70, 8); },
       [](const Brin_Image& r) {
         // bitpix still says 16 here, so the 32 bits must come from the datatype.
         EXPECT_EQ(r.g2.pix_size, 32);
         EXPECT_EQ(r.g2.pix_sign, 1);
         EXPECT_EQ(r.g2.pix_type, PIX_S32);
       }},
      {"datatype 1", [](Byte_Builder& b) { b.i16(70, 1); },
       [](const Brin_Image& r) { EXPECT_EQ(r.g2.pix_size, 8); }},
      // The format's table leaves a big-endian file's byte order on RGB bytes, which would
      // mix their colours up: they have none.
      {"datatype 128, against the table's row", [](Byte_Builder& b) { b.i16(70, 128); },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.g2.pix_plane, 3);
         EXPECT_EQ(r.g2.pix_type, PIX_RGB_8);
         EXPECT_EQ(r.g2.pix_swap, 0);
       }},
      // The format's table takes datatype 16 as unsigned 32-bit integers; they are IEEE floats.
      {"datatype 16, against the table's row", [](Byte_Builder& b) { b.i16(70, 16); },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.g2.pix_config, 1);
         EXPECT_EQ(r.g2.pix_type, PIX_FLOAT_IEEE);
       }},
      {"orient '3'", [](Byte_Builder& b) { b.u8(252, '3'); },
       [](const Brin_Image& r) {
         // Code 3 gives the same axial plane as code 0 but without the flip. The case after this
         // one expects the same from a plain number 3.
         EXPECT_EQ(r.scan_type, SCAN_AXIAL);
         EXPECT_EQ(r.flags & FLAG_FLIP, 0u);
       }},
      {"orient 3", [](Byte_Builder& b) { b.u8(252, 3); },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.scan_type, SCAN_AXIAL);
         EXPECT_EQ(r.flags & FLAG_FLIP, 0u);
       }},
      {"orient 1", [](Byte_Builder& b) { b.u8(252, 1); },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.scan_type, SCAN_CORONAL);
         EXPECT_EQ(r.g1.orient_col, 5);
         EXPECT_NE(r.flags & FLAG_FLIP, 0u);
       }},
      {"orient '5'", [](Byte_Builder& b) { b.u8(252, '5'); },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.scan_type, SCAN_SAGITTAL);
         EXPECT_EQ(r.g1.orient_row, 4);
         EXPECT_EQ(r.flags & FLAG_FLIP, 0u);
       }},
      {"an empty descrip", [](Byte_Builder& b) { b.fill(148, 80, 0); },
       [](const Brin_Image& r) { EXPECT_EQ(r.g1.study_comment, nullptr); }},
      {"a descrip of 80 characters without a zero", [](Byte_Builder& b) { b.fill(148, 80, 'd'); },
       [](const Brin_Image& r) { EXPECT_EQ(std::string(r.g1.study_comment), std::string(80, 'd')); }},
      {"an originator's name", [](Byte_Builder& b) { b.text(253, "Doe^Jane", 10); },
       [](const Brin_Image& r) {
         // The name splits at the caret, with the family name first.
         EXPECT_STREQ(r.g3.physician.family, "Doe");
         EXPECT_STREQ(r.g3.physician.given, "Jane");
       }},
      // SPM writes its origin there: three 16-bit voxel coordinates are no name.
      {"SPM's origin (65, 2, 1)", [](Byte_Builder& b) { b.bytes(253, {65, 0, 2, 0, 1, 0}); },
       [](const Brin_Image& r) { EXPECT_EQ(r.g3.physician.state, 0); }},
      {"SPM's origin (4, 3, 2)", [](Byte_Builder& b) { b.bytes(253, {4, 0, 3, 0, 2, 0}); },
       [](const Brin_Image& r) { EXPECT_EQ(r.g3.physician.state, 0); }},
      {"vox_offset 352", [](Byte_Builder& b) { b.f32(108, 352.0f); },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.file_offset, 352u);
         EXPECT_EQ(r.image_offset, 0u);
       }},
      {"vox_offset -352.7", [](Byte_Builder& b) { b.f32(108, -352.7f); },
       [](const Brin_Image& r) {
         // The sign chooses the field: a positive offset goes to file_offset, and the size of a
         // negative one goes to image_offset with its fraction cut off, so -352.7 gives 352.
         EXPECT_EQ(r.file_offset, 0u);
         EXPECT_EQ(r.image_offset, 352u);
       }},
      {"vox_offset NaN", [](Byte_Builder& b) { b.f32(108, std::nanf("")); },
       [](const Brin_Image& r) {
         // NaN and values beyond the 32-bit range must end as 0. C++ leaves the conversion of such
         // a float to an integer undefined, so the reader has to test the value before casting it.
         EXPECT_EQ(r.file_offset, 0u);
         EXPECT_EQ(r.image_offset, 0u);
       }},
      {"vox_offset 1e30", [](Byte_Builder& b) { b.f32(108, 1e30f); },
       [](const Brin_Image& r) {
         EXPECT_EQ(r.file_offset, 0u);
         EXPECT_EQ(r.image_offset, 0u);
       }},
      {"vox_offset -1e30", [](Byte_Builder& b) { b.f32(108, -1e30f); },
       [](const Brin_Image& r) { EXPECT_EQ(r.image_offset, 0u); }},
  };
  for (const Header_Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (Byte_Order order : {Little_Endian, Big_Endian}) {
      // The header is built anew for each case and order, so one case's change cannot leak into
      // the next.
      Byte_Builder b = Header(order);
      c.change(b);
      Temp_Dir dir;
      Reader_Outcome read = Read_Header(b, dir);
      // Has to be fatal, because the lines below dereference the first record.
      ASSERT_TRUE(read.accepted) << ::testing::PrintToString(read.messages);
      c.check(*read.first);
      EXPECT_EQ(read.first->format, order == Big_Endian ? FORMAT_ANALYZE : FORMAT_ANALYZE_SWAPPED);
      // Samples of one byte have no byte order.
      const bool one_byte = read.first->g2.pix_size == 8;
      // Datatype 1 and RGB both have 8-bit samples, so they expect 0 even from the big-endian
      // header; a 16-bit sample there expects 1.
      EXPECT_EQ(read.first->g2.pix_swap, order == Big_Endian && !one_byte ? 1 : 0);
      // Cut short, the header is refused as a file and as a memory block.
      EXPECT_TRUE(Truncation_Sweep(b.vector(), read.first->format).empty());
    }
  }
}

TEST_F(AnalyzeTest, BothByteOrdersGiveTheSameRecordApartFromTheByteOrder)
{
  Temp_Dir dir;
  // Both headers are written under the same name in the same folder, so the two records cannot
  // differ because of their paths.
  Reader_Outcome little = Read_Header(Header(Little_Endian), dir);
  Reader_Outcome big = Read_Header(Header(Big_Endian), dir);
  ASSERT_TRUE(little.accepted);
  ASSERT_TRUE(big.accepted);
  EXPECT_EQ(big.first->format, FORMAT_ANALYZE);
  EXPECT_EQ(big.first->g2.pix_swap, 1);
  // The key is made of the format among other things.
  std::string b = big.records[0].substr(big.records[0].find(' '));
  // The big-endian record carries format 104 and the little-endian one 105. Rewriting these two
  // fields leaves every other difference visible to the comparison.
  reader_runner::Replace_All(&b, "format=104 ", "format=105 ");
  reader_runner::Replace_All(&b, "pix_swap=1 ", "pix_swap=0 ");
  EXPECT_EQ(b, little.records[0].substr(little.records[0].find(' ')));

  // One byte per sample: datatype 2 leaves the big-endian file without a byte order.
  Byte_Builder bytes = Header(Big_Endian);
  bytes.i16(70, 2);
  Reader_Outcome byte_big = Read_Header(bytes, dir);
  ASSERT_TRUE(byte_big.accepted);
  EXPECT_EQ(byte_big.first->format, FORMAT_ANALYZE);
  EXPECT_EQ(byte_big.first->g2.pix_swap, 0);
}

TEST_F(AnalyzeTest, DatatypeSixtyFourIsRefusedAfterTheSizesWereStored)
{
  Byte_Builder b = Header(Little_Endian);
  b.i16(70, 64);
  // The two header parts are called directly on a bare image, because a full read would give no
  // record to look at once the datatype is refused.
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ASSERT_NE(ima, nullptr);
  Capture_Start();
  // The dimension part starts at byte 40 of the header, and the history part used further down
  // starts at byte 148.
  EXPECT_EQ(Analyze_Read_Header_Dimension(nullptr, ima, b.data() + 40), 0);
  EXPECT_EQ(ima->x, 256);
  EXPECT_EQ(ima->y, 256);
  EXPECT_FLOAT_EQ(ima->g1.inc.z, 3.0f);
  EXPECT_EQ(Captured_Texts(MSG_WARNING),
            std::vector<std::string>{MSG_ERROR_HEAD "Unsupported pixel data type! (val=" STYLE_BLUE
                                                    "64" STYLE_BLACK ")"});
  // An orientation outside the table changes nothing and prints "Unknown".
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  // Set beforehand to a value that no table entry in these tests produces, so that an unwanted
  // write by the history part would show.
  ima->scan_type = SCAN_OBLIQUE;
  b.u8(252, 9);
  EXPECT_EQ(Analyze_Read_Header_History(nullptr, ima, b.data() + 148), 1);
  EXPECT_EQ(ima->scan_type, SCAN_OBLIQUE);
  EXPECT_EQ(ima->flags & FLAG_FLIP, 0u);
  EXPECT_TRUE(Captured_Said(MSG_TRACE, "orientation:          " STYLE_BLACK "  Unknown"));
  // The test made this image itself, outside any library, so it must release it too.
  Brin_Image_Free_Header(nullptr, ima);
}

TEST_F(AnalyzeTest, TheDumpPrintsEveryFieldUnderItsLabel)
{
  // Both settings must be in place before the read, since the dump is printed while the header is
  // being parsed.
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  Byte_Builder b = Header(Little_Endian);
  b.text(4, "dsr", 10).text(14, "scan_01", 18).f32(108, 352.0f).f32(124, 99.5f).u8(252, '1');
  Temp_Dir dir;
  ASSERT_TRUE(Read_Header(b, dir).accepted);
  std::vector<std::string> dump = Captured_Texts(MSG_TRACE);
  // The order of the lines is checked as well as their text. The two names from the header key are
  // right-aligned in their field widths: "dsr" fills 10 columns and "scan_01" 18, each after two
  // spaces. dim[4] has no line because dim[0] is 3.
  const std::vector<std::string> expected = {
      STYLE_BLACK STYLE_EMPH_ON "------ ------ Analyze Header ------ ------",
      "header size:          " STYLE_BLACK "  348",
      "data type:            " STYLE_BLACK "         dsr",
      "db name:              " STYLE_BLACK "             scan_01",
      "extents:              " STYLE_BLACK "  16384",
      "session error:        " STYLE_BLACK "  0",
      "number of dimensions: " STYLE_BLACK "  3",
      "image dim[1]:         " STYLE_BLACK "  256",
      "image dim[2]:         " STYLE_BLACK "  256",
      "image dim[3]:         " STYLE_BLACK "  40",
      "data type:            " STYLE_BLACK "  4",
      "bits per pixel:       " STYLE_BLACK "  16",
      "pix dim[1]:           " STYLE_BLACK "  0.90",
      "pix dim[2]:           " STYLE_BLACK "  0.90",
      "pix dim[3]:           " STYLE_BLACK "  3.00",
      "Voxel offset:         " STYLE_BLACK "  352",
      "calibrated max:       " STYLE_BLACK "  99.50",
      "calibrated min:       " STYLE_BLACK "  0.00",
      "max pixel value:      " STYLE_BLACK "  2000",
      "min pixel value:      " STYLE_BLACK "  -1000",
      "orientation:          " STYLE_BLACK "  Coronal",
      "description:          " STYLE_BLACK "  a study",
      "aux file:             " STYLE_BLACK "  ",
      "originator:           " STYLE_BLACK "  ",
      "genrated:             " STYLE_BLACK "  ",
      "scan num:             " STYLE_BLACK "  ",
      "patient id:           " STYLE_BLACK "  P-17",
      "exp date:             " STYLE_BLACK "  ",
      "exp time:             " STYLE_BLACK "  ",
  };
  // Other trace messages may come before the dump, so the comparison starts at its title.
  const auto title = std::find(dump.begin(), dump.end(), expected[0]);
  ASSERT_NE(title, dump.end());
  // Takes at most as many lines as are left after the title. A dump that ends early then shows up
  // as a mismatch instead of a read past the end of the vector.
  const std::vector<std::string> lines(title, title + std::min<long>(expected.size(), dump.end() - title));
  EXPECT_EQ(lines, expected);
}

TEST_F(AnalyzeTest, AMemoryBlockAndAShortHeaderOrVoxelFileAreRefused)
{
  const Byte_Builder b = Header(Little_Endian);
  Reader_Outcome memory = Read_As_Memory(b.vector(), 0);
  EXPECT_FALSE(memory.accepted);
  EXPECT_EQ(memory.messages,
            std::vector<std::string>{"2:" MSG_ERROR_HEAD "Analyze header in a memory block: its "
                                     "voxels lie in the \".img\" file beside the header file"});

  // A part that ends early names what it read and what it wanted.
  Temp_Dir dir;
  Byte_Builder cut = b;
  // The first 40 bytes are read whole, which leaves 60 of the 108 bytes of the dimension part (148
  // - 40). These are the two numbers in the expected message.
  cut.resize(100);
  Reader_Outcome short_read = Read_As_File(dir, cut.vector(), FORMAT_ANALYZE_SWAPPED, "cut.hdr");
  EXPECT_FALSE(short_read.accepted);
  EXPECT_EQ(short_read.messages,
            std::vector<std::string>{"2:End of File while reading: (60 /vs/ 108) (<input>)"});

  // The voxels of a pair whose image file is too short are not read, and that is said.
  Byte_Builder small = Header(Little_Endian);
  small.i16(42, 4).i16(44, 3).i16(46, 2);
  // 4 by 3 by 2 voxels of two bytes need 48 bytes; the file gets 47, one short.
  const std::string pixels(4 * 3 * 2 * 2 - 1, '\x11');
  dir.write_file("small.img", pixels);
  // The last argument asks for the pixels too. The header is still accepted, and the failure shows
  // in the record's "pixels:0" and in the message.
  Reader_Outcome pair = Read_As_File(dir, small.vector(), 0, "small.hdr", true);
  ASSERT_TRUE(pair.accepted);
  EXPECT_NE(pair.records[0].find("pixels:0"), std::string::npos);
  EXPECT_TRUE(Captured_Holds("End of File while reading"));
}

// Peer pairs patched with a negative dimension (dim[] is signed): the header is refused with a
// message that names the dimension, where the record's sizes would have taken it for up to
// 65535 slices or frames. A dimension that dim[0] does not count is not read, whatever it holds.
TEST_F(AnalyzeTest, ANegativeDimensionRefusesTheHeader)
{
  Temp_Dir dir;
  // One pair of each byte order, so that the patch and the sign test are exercised on both.
  for (const char* name : {"nib_int16_4d_little", "medcon_b16_big"}) {
    const std::string header = Read_Test_File(Fixtures + name + ".hdr");
    const bool big = Values_Of(name)["endian"] == "big";
    const std::vector<int> dims = Numbers_Of<int>(Values_Of(name)["dim"]);
    ASSERT_FALSE(dims.empty());
    for (int index = 1; index <= 4; ++index) {
      SCOPED_TRACE(std::string(name) + " dim[" + std::to_string(index) + "]");
      // A fresh copy for each index, so that one dimension at a time is negative.
      std::vector<unsigned char> bytes(header.begin(), header.end());
      // dim[] starts at byte 40 with two bytes an entry, so dim[3] lies at byte 46.
      const size_t at = 40 + 2 * static_cast<size_t>(index);
      // -1 is FFFF, which reads the same in either byte order. -129 is FF7F, which read the wrong
      // way round would be 32767, a positive size, so index 3 also shows that the sign is tested
      // after the bytes are put in order.
      const int16_t value = index == 3 ? -129 : -1;
      const uint16_t word = static_cast<uint16_t>(value);
      // The high byte goes first in a big-endian file and second in a little-endian one.
      bytes[at + (big ? 0 : 1)] = static_cast<unsigned char>(word >> 8);
      bytes[at + (big ? 1 : 0)] = static_cast<unsigned char>(word & 0xFF);
      Capture_Start();
      Reader_Outcome outcome = Read_As_File(dir, bytes, 0, std::string(name) + ".hdr");
      if (index > dims[0]) {
        EXPECT_TRUE(outcome.accepted);
        continue;
      }
      EXPECT_FALSE(outcome.accepted);
      // The message must give both the index and the signed value, so dim[3] has to appear as -129
      // and not as the unsigned 65407.
      EXPECT_TRUE(Captured_Said(MSG_WARNING, MSG_ERROR_HEAD "Negative image dimension! (dim[" STYLE_BLUE +
                                                 std::to_string(index) + STYLE_BLACK "]=" STYLE_BLUE +
                                                 std::to_string(value) + STYLE_BLACK ")"))
          << ::testing::PrintToString(Captured_Texts());
    }
  }
}

}  // namespace
