#include <gtest/gtest.h>

#include "NEMA_Dictionary.h"
#include "NEMA_Reset.h"

// The library's one reset entry leaves it usable: caches are built again on first use.
TEST(DicomReset, LibraryWorksAgainAfterAReset)
{
  DICOM_Reset();
  DICOM_Reset();
  EXPECT_NE(nullptr, DICOM_Dictionary_Get(0x0010, 0x0010));
}
