// Siemens NUMARIS 2 files (format 51): the fixture of tools/make_siemens_fixtures.py read as a
// file and as a memory block, its pixels, its dump, the directory's edge cases as one table of
// changes to the fixture, and its cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image_read.h"
#include "local_Siemens_Raw_D.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_siemens_support.h"
#include "utility_message.h"

namespace {

using namespace siemens_test;
using Numaris2Test = ::testing::Test;

const char* const Sections[] = {"Instalation", "Patient", "Image", "Measurement", "Image Text"};

std::string Out_Of_Bounds(const std::string& section)
{
  return "2:" MSG_ERROR_HEAD "Part of the header (=" + section + ") is out of bounds!";
}

const std::string Decoder_Report = "4:in Siemens_NUMARIS_2_Read_Header_2(SWAB=0000)";

TEST_F(Numaris2Test, TheFixtureGivesItsFieldsAndPixelsBothWays)
{
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  const std::vector<unsigned char> bytes = Fixtures.Bytes("numaris2_mr.ima");
  Reader_Outcome read = Read_Both_Ways(bytes, FORMAT_SIEMENS_NUMARIS_2, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.messages, std::vector<std::string>{Decoder_Report});
  const Brin_Image* ima = read.first;
  Expect_Fields(ima, {
      FIELD_IS(x, 64), FIELD_IS(y, 64),
      // entry 3: record 11 of 512 bytes
      FIELD_IS(file_offset, 5632u),
      FIELD_IS(modality, BRIN_MODALITY('M', 'R')), FIELD_IS(g4.manufacturer, "SIEMENS"),
      FIELD_IS(g4.model, "MAGNETOM"), FIELD_IS(g3.patient_name.family, "DOE"),
      FIELD_IS(g3.patient_name.given, "JOHN"), FIELD_IS(g3.physician.family, "SMITH"),
      FIELD_IS(g3.patient_ID, "PAT-0042"), FIELD_IS(g1.study_comment, "HEAD"),
      FIELD_IS(g1.study_num, 0x8000ABCDu), FIELD_IS(g3.patient_sex, 'M'),
      FIELD_IS(g3.patient_birth_date.year, 1950), FIELD_IS(g3.patient_birth_date.month, 3),
      FIELD_IS(g3.patient_birth_date.day, 14), FIELD_IS(g4.scan_time, 12.5f),
      FIELD_IS(g3.patient_weight, 70.0f), FIELD_IS(g4.scanning_sequence, "SE"),
      FIELD_IS(g4.mr.TR, 500.0f), FIELD_IS(g4.mr.TE, 15.0f), FIELD_IS(g1.image_num, 7u),
      FIELD_IS(g1.org.x, 30.0f), FIELD_IS(g1.org.y, -20.25f), FIELD_IS(g1.org.z, 10.5f),
      FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(g1.dim.x, 230.0f), FIELD_IS(g1.dim.y, 230.0f),
      FIELD_IS(g4.table_position, 30.0f),
      // the coil's field of view
      FIELD_IS(g4.recon_diameter, 250.0f),
      FIELD_IS(g4.mr.echo_train, 2), FIELD_IS(g4.mr.field_strength, 1.5f),
      FIELD_IS(g4.mr.imaging_nucleus, "1H"), FIELD_IS(g4.mr.receiving_coil, "HEAD"),
      FIELD_IS(g2.pix_size, 12),  // from the largest value 4095
      FIELD_IS(g2.pix_store, 16), FIELD_IS(g2.window_width, 400), FIELD_IS(g2.window_center, 40),
      FIELD_IS(g2.pix_max_image, 4095), FIELD_IS(g3.patient_orientation, 0x10),  // head first
      FIELD_IS(g3.patient_rotation, 2),  // prone
      FIELD_IS(g1.orient_row, 1),  // right label R
      FIELD_IS(g1.orient_col, 5),  // top label H
  });
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, const_cast<Brin_Image*>(ima)), 1);
  EXPECT_EQ(Gradient_Mismatches(ima->data, 64, 64), 0);
  // The dump: directory, coded lines, the "%x" of a 32-bit field, the gating bits, the box (the
  // installation's 20 characters at 4 run into the software version at 16, as laid out).
  EXPECT_TRUE(Dumped("\x02\xF1------ SIEMENS NUMARIS-2 Raw ------"));
  EXPECT_TRUE(Dumped("\x02 nb_entry:           \x01" "10"));
  EXPECT_TRUE(Dumped("\x02 offset_measurement: \x01" "1536"));
  EXPECT_TRUE(Dumped("\x02 Entry[9]:           \x01" "0007 x 0001"));
  EXPECT_TRUE(Dumped("\x02 installation:           \x01 SMS  MAGNETOM SP VB33D   "));
  EXPECT_TRUE(Dumped("\x02 Study Num:              \x01 8000abcd"));
  EXPECT_TRUE(Dumped("\x02 measur Id:              \x01 Imaging"));
  EXPECT_TRUE(Dumped("\x02 measur mode:            \x01 SE (Spin Echo)"));
  EXPECT_TRUE(Dumped("\x02 Gating Mode:            \x01 Breath Gated"));
  EXPECT_TRUE(Dumped("\x02 Gating Mode:            \x01 ECG Gated"));
  EXPECT_TRUE(Dumped("\x02 Amplitude filter:       \x01 Symmetric"));
  EXPECT_TRUE(Dumped("\x02 Patient Position 1:     \x01 Head First"));
  EXPECT_TRUE(Dumped("\x02 ---- Segmented K-Space Parameters ----"));
  EXPECT_TRUE(Dumped("\x02 +----------\xF1 NUMARIS-2 \xF0------------+"));
  EXPECT_TRUE(Dumped("\x02 | label right:  R                 |"));
  EXPECT_TRUE(Dumped("\x02 |   MAGNETOM   SP                 |"));
}

// One change to the fixture's header per case, read both ways.
struct Edge_Case {
  const char* name;
  std::function<void(Byte_Builder&)> change;
  bool decoded;                           // the decoder returned 1
  std::vector<std::string> out_of_bounds; // the sections reported, in decoding order
  std::function<void(const Brin_Image*)> check;
};

TEST_F(Numaris2Test, DirectoryEdgesAsOneTable)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("numaris2_mr.ima");
  const Edge_Case cases[] = {
      {"nb_entry 11 is refused", [](Byte_Builder& b) { b.i16(0, 11); }, false, {}, nullptr},
      {"nb_entry 10 is read", [](Byte_Builder& b) { b.i16(0, 10); }, true, {}, nullptr},
      {"sz_record 2048 is halved to 512, the image text still out",
       [](Byte_Builder& b) {
         b.u16(4, 2048);
         b.u16(Entry(2), 5 + 12);  // 12 x 512 = 6144: past the block whatever the size
       },
       true, {"Image Text"},
       [](const Brin_Image* ima) {
         Expect_Fields(ima, {
             FIELD_IS(g3.patient_ID, "PAT-0042"),  // at 2 x 512
             FIELD_IS(x, 64),  // at 7 x 512
             FIELD_IS(g4.mr.TR, 500.0f),  // at 3 x 512
             FIELD_IS(file_offset, 5632u),  // 11 x 512
             FIELD_IS(g4.model, nullptr), FIELD_IS(g1.orient_row, 0),
         });
       }},
      {"a record number below 5 is out of bounds",
       [](Byte_Builder& b) { b.u16(Entry(9), 4); }, true, {"Patient"},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.patient_ID, nullptr); }},
      {"entries past the block are no section (sz_entry 300 puts entry 10 at 6008)",
       [](Byte_Builder& b) { b.u16(2, 300); }, true,
       {"Patient", "Image", "Measurement", "Image Text"}, nullptr},  // entry 0 stays at 8
      {"a top label ? keeps the column code and the flag clear",
       [](Byte_Builder& b) { b.text(Image_Text + 391, " ?", 4, Pad_Blank); }, true, {},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g1.orient_row, 1);
         EXPECT_EQ(ima->g1.orient_col, 0);
         EXPECT_EQ(ima->flags & FLAG_AXIS_TRUST_1, 0u);
       }},
      {"R and H give codes 1 and 5 and flag 0x1", [](Byte_Builder&) {}, true, {},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->g1.orient_row, 1);
         EXPECT_EQ(ima->g1.orient_col, 5);
         EXPECT_EQ(ima->flags & FLAG_AXIS_TRUST_1, FLAG_AXIS_TRUST_1);
       }},
      {"SOMATO gives CT and the model SOMATOM",
       [](Byte_Builder& b) { b.text(Image_Text + 411, "SOMATOM", 9, Pad_Blank); }, true, {},
       [](const Brin_Image* ima) {
         EXPECT_EQ(ima->modality, BRIN_MODALITY('C', 'T'));
         EXPECT_STREQ(ima->g4.model, "SOMATOM");
       }},
      {"measurement mode 300 sets no sequence",
       [](Byte_Builder& b) { b.i32(Measurement + 44, 300); }, true, {},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g4.scanning_sequence, nullptr); }},
      {"the pixels start where entry 3 says",
       [](Byte_Builder& b) { b.u16(Entry(3), 5 + 12); }, true, {},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->file_offset, 6144u); }},
      {"an entry 3 below 5 keeps the pixels after the block",
       [](Byte_Builder& b) { b.u16(Entry(3), 2); }, true, {},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->file_offset, 5632u); }},
      {"a largest value of 32767 wraps in 16 bits: no bits stored",
       [](Byte_Builder& b) { b.i16(Image + 148, 32767); }, true, {},
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g2.pix_size, 16); }},  // bits allocated
  };
  for (const Edge_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader_Outcome read = Read_Both_Ways(Changed(fixture, c.change), FORMAT_SIEMENS_NUMARIS_2);
    std::vector<std::string> expected = {Decoder_Report};
    for (const std::string& section : c.out_of_bounds)
      expected.push_back(Out_Of_Bounds(section));
    if (!c.decoded) {
      EXPECT_FALSE(read.accepted);
      EXPECT_EQ(read.messages, expected);
      continue;
    }
    if (read.first != nullptr && read.first->x != 0) {
      ASSERT_TRUE(read.accepted);
    } else {
      expected.push_back("2:" MSG_ERROR_HEAD "Invalid image resolution (x:\x01" "0\x02,y:\x01"
                         "0\x02,z:\x01" "1\x02,t:\x01" "1\x02)");
    }
    EXPECT_EQ(read.messages, expected);
    if (c.check != nullptr && read.first != nullptr)
      c.check(read.first);
  }
}

// A model that a DICOM parser set before stays; the modality follows the scanner family.
TEST_F(Numaris2Test, TheScannerFamilyKeepsAModelSetBefore)
{
  Capture_Start();
  const std::vector<unsigned char> fixture = Fixtures.Bytes("numaris2.block");
  for (const char* family : {"MAGNETOM", "SOMATOM"}) {
    SCOPED_TRACE(family);
    Byte_Builder b = Builder_Of(fixture);
    b.text(Image_Text + 411, family, 9, Pad_Blank);
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    ima->g4.model = strdup("MODEL SET BEFORE");
    EXPECT_EQ(Siemens_NUMARIS_2_Read_Header_2(nullptr, ima, b.data(), b.size()), 1);
    EXPECT_STREQ(ima->g4.model, "MODEL SET BEFORE");
    EXPECT_EQ(ima->modality,
              family[0] == 'M' ? BRIN_MODALITY('M', 'R') : BRIN_MODALITY('C', 'T'));
    Brin_Image_Free_Header(nullptr, ima);
  }
}

// A block handed over shorter than 5632 bytes is read only as far as it goes: the sections past
// its end are out of bounds, and a value too short for the directory is refused. The sanitizer
// build sees a heap block of exactly that length.
TEST_F(Numaris2Test, AShortBlockIsReadOnlyAsFarAsItGoes)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("numaris2.block");
  Capture_Start();
  for (size_t length : {size_t{0}, size_t{5}, size_t{6}, size_t{100}, size_t{1100}, size_t{5631}}) {
    SCOPED_TRACE(length);
    Captured_Clear();
    std::vector<unsigned char> value(fixture.begin(), fixture.begin() + static_cast<long>(length));
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    const int decoded = Siemens_NUMARIS_2_Read_Header_2(
        nullptr, ima, value.empty() ? nullptr : value.data(), static_cast<uint32_t>(length));
    EXPECT_EQ(decoded, length >= 6 ? 1 : 0);
    int reported = 0;
    for (const char* section : Sections)
      reported += Captured_Said(MSG_WARNING, Out_Of_Bounds(section).substr(2));
    // 6 bytes hold the directory's words and no entry, 100 the entries and no section, 1100 the
    // installation section (512..576) but not the patient's (1024..1148), 5631 every section
    // (the image text ends at 4547).
    const int expected = length < 6 ? 0 : length <= 100 ? 5 : length == 1100 ? 4 : 0;
    EXPECT_EQ(reported, expected);
    if (length < 6) {
      EXPECT_TRUE(Captured_Holds("End of File while reading:"));
    }
    EXPECT_EQ(ima->g3.patient_ID != nullptr, length >= 1148);
    Brin_Image_Free_Header(nullptr, ima);
  }
}

TEST_F(Numaris2Test, CutsBeforeTheBlockEndAreRefusedWithTheEndOfFileText)
{
  const std::vector<unsigned char> fixture = Fixtures.Bytes("numaris2_mr.ima");
  for (size_t accepted : Truncation_Sweep(fixture, FORMAT_SIEMENS_NUMARIS_2))
    EXPECT_GE(accepted, NUMARIS_2_Block_Size);  // the pixels are then short, not the header
  for (size_t cut : {size_t{100}, size_t{5631}}) {
    SCOPED_TRACE(cut);
    Reader_Outcome read = Read_Both_Ways(
        std::vector<unsigned char>(fixture.begin(), fixture.begin() + static_cast<long>(cut)),
        FORMAT_SIEMENS_NUMARIS_2);
    EXPECT_FALSE(read.accepted);
    EXPECT_EQ(read.messages, std::vector<std::string>{"2:End of File while reading: (" +
                                                      std::to_string(cut) +
                                                      " /vs/ 5632) (<input>)"});
  }
}

}  // namespace
