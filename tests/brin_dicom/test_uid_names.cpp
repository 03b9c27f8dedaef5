// The UID name table: unique UIDs, exact matching, and the rows that keep their own spelling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "NEMA_Tag_Print.h"
#include "command_runner.h"
#include "temp_dir.h"

namespace {

TEST(UidNames, TableHoldsOneHundredTwentyDistinctUids)
{
  size_t count = 0;
  const DICOM_UID_Row* rows = DICOM_UID_Table(&count);
  std::set<std::string> uids;
  // A repeated UID fails at its own row, because insert reports false for a key the set already
  // holds. The size check alone would miss it: 121 rows with one repeated still leave 120 in the
  // set.
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(uids.insert(rows[i].uid).second) << rows[i].uid;
    EXPECT_NE('\0', rows[i].name[0]) << rows[i].uid;
  }
  EXPECT_EQ(120u, uids.size());
}

struct NameCase {
  const char* uid;
  const char* name;  // NULL: not in the table
};

// The names are compared byte for byte, so spellings such as "Exlicit" are expected results;
// correcting one here without the table makes its case fail.
const NameCase Name_Cases[] = {
    {"1.2.999.0.1.7719204.5.418", "UID Brindlecor"},
    {"1.2.840.10008.1.1", "Verification SOP Class"},
    {"1.2.840.10008.1.2.1", "UID Exlicit VR, Little Endian"},
    {"1.2.840.113619.5.2", "UID Implicit VR, Little Endian (GE Private with size Bug)"},
    {"1.2.840.10008.1.2.4.52", "UID Exlicit VR, Little Endian, Compression: JPEG extended"},
    {"1.2.840.10008.1.2.4.70",
     "UID Exlicit VR, Little Endian, Compression: JPEG lossless NH, first order prediction"},
    {"1.2.840.10008.1.2.6.1", "UID Exlicit VR, Little Endian, MIME encapsulation"},
    {"1.2.840.10008.5.1.4.1.1.2", "SOP CT_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.12.2", "SOP XRAY_RADIOFLUROSCOPIC_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.481.3", "SOP RT_STRUCTURE_SET"},
    {"1.2.840.10008.1.3.10", "Media Storage Directory Storage"},
    {"1.2.840.10008.5.1.4.1.1.3", "Ultrasound Multi-frame Image Storage (Retired)"},
    {"1.2.840.10008.5.1.4.1.1.5", "Nuclear Medicine Image Storage (Retired)"},
    {"1.2.840.10008.5.1.4.1.1.6", "Ultrasound Image Storage (Retired)"},
    {"1.2.840.10008.5.1.4.1.1.12.3", "X-Ray Angiographic Bi-Plane Image Storage"},
    {"1.2.840.10008.5.1.4.1.2.3.2", "Patient/Study Only Query/Retrieve Information Model - MOVE"},
    {"1.2.840.10008.5.1.4.31", "Modality Worklist Information Model - FIND"},
    // Exact and whole: no prefix, no trailing pad, no case folding.
    {"1.2.840.10008.1.2.4", nullptr},
    {"1.2.840.10008.1.2.1 ", nullptr},
    {"1.2.999.0.1.7719204.5.4180", nullptr},
    {"", nullptr},
};

class UidName : public ::testing::TestWithParam<NameCase> {};

TEST_P(UidName, ResolvesByTheWholeText)
{
  const char* name = DICOM_UID_Name(GetParam().uid);
  // A null expected name demands a null result, so an empty string returned for an unknown UID
  // would fail too.
  if (GetParam().name == nullptr)
    EXPECT_EQ(nullptr, name);
  else
    EXPECT_STREQ(GetParam().name, name);
}

// Each row becomes a test of its own, numbered by its position from 0, so a row inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, UidName, ::testing::ValuesIn(Name_Cases));

TEST(UidNames, NullUidHasNoName) { EXPECT_EQ(nullptr, DICOM_UID_Name(nullptr)); }

// The registry-named rows are what the generator writes from the distribution's pydicom.
TEST(UidNames, RegistryRowsAreTheGeneratorsOutput)
{
  // The probe runs the same interpreter as the generator below, so a pydicom installed only for
  // another Python does not count.
  if (!Command_Succeeds("/usr/bin/python3 -c 'import pydicom'"))
    GTEST_SKIP() << "python3-pydicom is not installed";
  Temp_Dir dir;
  std::string output = dir.file("uid.inc");
  // Only standard output is redirected; anything the generator writes to standard error stays out
  // of the comparison.
  std::string command = "/usr/bin/python3 " + Shell_Quote(BRIN_SOURCE_DIR "/tools/gen_uid_names.py") +
                        " > " + Shell_Quote(output);
  ASSERT_EQ(0, Command_Status(command));
  std::string committed = Read_Test_File(BRIN_SOURCE_DIR "/Prog_Lib/dicom/NEMA_Tag_Print_UID.inc");
  // Without this, an empty committed text and a generator that printed nothing would compare equal
  // and pass.
  ASSERT_FALSE(committed.empty());
  // Comparing inside EXPECT_TRUE keeps both whole texts out of the failure message.
  EXPECT_TRUE(Read_Test_File(output) == committed);
}

}  // namespace
