// Siemens DICOM files that carry a scanner header block in (7003,1010) of the creator
// "SIEMENS MED", made by dcmtk's dump2dcm (tools/make_siemens_fixtures.py): read as the browser
// reads them, they give the block's fields as the native file of the same block does, with what
// the data set set first kept; a value of 100 bytes is read only as far as it goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runner.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "test_siemens_support.h"
#include "utility_message.h"

namespace {

using namespace siemens_test;
using SiemensDicomTest = ::testing::Test;

// The length dcmdump gives the element (7003,1010) of a fixture, or -1.
long Peer_Value_Length(const std::string& name)
{
  const std::string out =
      Command_Output("dcmdump +P 7003,1010 " + Shell_Quote(Fixtures.Path(name)) + " 2>/dev/null");
  const size_t hash = out.find('#');
  return hash == std::string::npos ? -1 : strtol(out.c_str() + hash + 1, nullptr, 10);
}

Reader_Outcome Read_Dicom(const std::string& name)
{
  const std::vector<unsigned char> bytes = Fixtures.Bytes(name);
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(bytes.size()), bytes.data()),
            FORMAT_DICOM_FILE);
  return Read_Both_Ways(bytes, 0);
}

TEST_F(SiemensDicomTest, TheValuesAreTheBlocksAsDcmdumpSeesThem)
{
  if (Command_Output("command -v dcmdump").empty())
    GTEST_SKIP() << "dcmtk is not installed";
  EXPECT_EQ(Peer_Value_Length("magnetom.dcm"), static_cast<long>(Fixtures.Bytes("numaris2.block").size()));
  EXPECT_EQ(Peer_Value_Length("somatom_plus.dcm"), 4096);
  EXPECT_EQ(Peer_Value_Length("somatom_hiq.dcm"), 4096);
  EXPECT_EQ(Peer_Value_Length("magnetom_short.dcm"), 100);
  EXPECT_EQ(Peer_Value_Length("somatom_short.dcm"), 100);
}

TEST_F(SiemensDicomTest, AMagnetomBlockGivesTheNativeFilesFields)
{
  Reader_Outcome native = Read_Both_Ways(Fixtures.Bytes("numaris2_mr.ima"), FORMAT_SIEMENS_NUMARIS_2);
  Reader_Outcome dicom = Read_Dicom("magnetom.dcm");
  ASSERT_TRUE(native.accepted);
  ASSERT_TRUE(dicom.accepted);
  // The data set's transfer mode: explicit VR, little endian.
  EXPECT_EQ(dicom.messages,
            std::vector<std::string>{"4:in Siemens_NUMARIS_2_Read_Header_2(SWAB=0008)"});
  const Brin_Image* n = native.first;
  const Brin_Image* d = dicom.first;
  EXPECT_EQ(d->modality, n->modality);
  EXPECT_STREQ(d->g4.model, n->g4.model);
  EXPECT_STREQ(d->g3.patient_name.family, n->g3.patient_name.family);
  EXPECT_EQ(d->g1.study_num, n->g1.study_num);
  EXPECT_EQ(d->g4.mr.TR, n->g4.mr.TR);
  EXPECT_EQ(d->g4.mr.TE, n->g4.mr.TE);
  EXPECT_EQ(d->g1.org.x, n->g1.org.x);
  EXPECT_EQ(d->g1.org.z, n->g1.org.z);
  EXPECT_EQ(d->g1.orient_row, n->g1.orient_row);
  EXPECT_EQ(d->g1.orient_col, n->g1.orient_col);
  EXPECT_EQ(d->g2.pix_size, n->g2.pix_size);
  Expect_Fields(d, {
      FIELD_IS(g4.scanning_sequence, "SE"),
      // What the data set gave first stays; the MAGNETOM branch places the pixels after the decoder.
      FIELD_IS(g3.patient_ID, "DICOM-ID"), FIELD_IS(g4.manufacturer, "SIEMENS"),
      FIELD_IS(file_offset, 8192u), FIELD_IS(g2.compression, 0),
  });
}

TEST_F(SiemensDicomTest, SomatomPlusBlocksByModelOrStationGiveTheNativeFilesFields)
{
  Reader_Outcome native = Read_Both_Ways(Fixtures.Bytes("somatom_plus.ima"), FORMAT_SIEMENS_SOMATOM_PLUS);
  ASSERT_TRUE(native.accepted);
  for (const char* name : {"somatom_plus.dcm", "somatom_hiq.dcm"}) {
    SCOPED_TRACE(name);
    Reader_Outcome dicom = Read_Dicom(name);
    ASSERT_TRUE(dicom.accepted);
    EXPECT_TRUE(dicom.messages.empty());
    const Brin_Image* n = native.first;
    const Brin_Image* d = dicom.first;
    EXPECT_EQ(d->g4.kvp, n->g4.kvp);
    EXPECT_EQ(d->g4.tube_current, n->g4.tube_current);
    EXPECT_EQ(d->g4.gantry_tilt, n->g4.gantry_tilt);
    EXPECT_EQ(d->g4.recon_diameter, n->g4.recon_diameter);
    EXPECT_EQ(d->g1.inc.x, n->g1.inc.x);
    EXPECT_EQ(d->scan_type, n->scan_type);
    EXPECT_EQ(d->g3.patient_orientation, n->g3.patient_orientation);
    EXPECT_EQ(d->g3.patient_rotation, n->g3.patient_rotation);
    Expect_Fields(d, {
        FIELD_IS(g3.hospital_name, n->g3.hospital_name),
        // the data set's, or the block's
        FIELD_IS(g4.model, "SOMATOM PLUS"),
        FIELD_IS(g3.patient_ID, "DICOM-ID"), FIELD_IS(g2.pix_size, 12), FIELD_IS(x, 256),
    });
  }
}

// 100 bytes hold the NUMARIS 2 directory and no section, and no Somatom Plus header.
TEST_F(SiemensDicomTest, AHundredByteValueIsReadOnlyAsFarAsItGoes)
{
  Reader_Outcome magnetom = Read_Dicom("magnetom_short.dcm");
  ASSERT_TRUE(magnetom.accepted);
  std::vector<std::string> expected = {"4:in Siemens_NUMARIS_2_Read_Header_2(SWAB=0008)"};
  for (const char* section : {"Instalation", "Patient", "Image", "Measurement", "Image Text"})
    expected.push_back(std::string("2:" MSG_ERROR_HEAD "Part of the header (=") + section +
                       ") is out of bounds!");
  EXPECT_EQ(magnetom.messages, expected);
  EXPECT_EQ(magnetom.first->g4.model, nullptr);
  EXPECT_EQ(magnetom.first->file_offset, 8192u);

  Reader_Outcome somatom = Read_Dicom("somatom_short.dcm");
  ASSERT_TRUE(somatom.accepted);
  EXPECT_EQ(somatom.messages,
            std::vector<std::string>{"2:End of File while reading: (100 /vs/ 4096) (<input>)"});
  EXPECT_EQ(somatom.first->g4.kvp, 0.0f);
  EXPECT_STREQ(somatom.first->g4.model, "SOMATOM PLUS");
}

}  // namespace
