// The VR row table: a code of two capital letters finds the first row that holds it, and every
// other code (lower case, a letter and a digit, 0) finds none, whatever the rows hold.
#include <gtest/gtest.h>

#include <iterator>

#include "NEMA_Tag_Attribute.h"
#include "NEMA_VR_Rows.h"

namespace {

constexpr uint16_t AA = DICOM_Code('A', 'A');
constexpr uint16_t ZZ = DICOM_Code('Z', 'Z');
constexpr uint16_t Table[] = {VR_AE, ZZ, VR_US, VR_AE, 0, AA, DICOM_Code('u', 'i')};
constexpr VR_Rows Rows = Make_VR_Rows(Table, [](uint16_t VR) { return VR; });
constexpr size_t None = std::size(Table);

struct Row_Case {
  uint16_t VR;
  size_t row;
};

TEST(VRRows, FindTheFirstRowOfACapitalCodeAndNoneForAnyOther)
{
  const Row_Case cases[] = {
      {VR_AE, 0}, {ZZ, 1}, {VR_US, 2}, {AA, 5},  // the corners of the letters and a repeat
      {VR_UI, None}, {DICOM_Code('u', 'i'), None}, {DICOM_Code('A', '1'), None},
      {DICOM_Code('[', 'A'), None}, {DICOM_Code('A', '@'), None}, {0, None}, {0xFFFF, None},
  };
  for (const Row_Case& c : cases) {
    SCOPED_TRACE(c.VR);
    EXPECT_EQ(Rows.Of(c.VR), c.row);
    EXPECT_EQ(Rows.Holds(c.VR), c.row != None);
  }
}

}  // namespace
