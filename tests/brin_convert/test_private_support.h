// Fixtures of the vendor private-data tests: a dcmtk-made file read into an attribute tree that
// the first record owns, the registered parsers, and the walk the reading driver makes.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../brin_dicom/test_nesting_loop.h"
#include "NEMA_Compression_Vendor.h"
#include "local_NEMA_SPI.h"
#include "NEMA_Private.h"
#include "temp_dir.h"
#include "test_parse_groups_support.h"

namespace private_test {

// The data set of a Part 10 file starts after the preamble and "DICM".
constexpr uint32_t Data_Set_Start = 132;

inline std::vector<unsigned char> Read_Fixture(const std::string& name)
{
  return Read_Test_Bytes(std::string(BRIN_TEST_DIR) + "/brin_convert/private_fixtures/" + name);
}

struct PrivateTest : group_test::GroupTest {
  std::vector<unsigned char> bytes;
  Brin_Image** records = nullptr;

  void SetUp() override
  {
    GroupTest::SetUp();
    NEMA_Register_Private_Parsers();
    NEMA_Vendor_Register();
    records = New_List();
  }
  void TearDown() override
  {
    Brin_Image_Header_Free_List(nullptr, records);
    GroupTest::TearDown();
  }
  static Brin_Image** New_List()
  {
    auto** list = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
    list[0] = Brin_Image_New(nullptr, "ima");
    return list;
  }
  // A fresh record list owning the fixture's tree, as the driver hands it to the walk.
  void Load(const std::string& name)
  {
    bytes = Read_Fixture(name);
    ASSERT_GT(bytes.size(), Data_Set_Start) << name;
    auto size = static_cast<uint32_t>(bytes.size());
    DICOM_Attribute* flat =
        nesting_test::Read_Flat(bytes.data(), size, Data_Set_Start, NEMA_MODE_EXPLICIT);
    DICOM_Attribute* tree = DICOM_Attribute_Format(nullptr, flat);
    tag_test::Free_Tree(&flat);
    ASSERT_NE(tree, nullptr) << name;
    DICOM_Read_Source_Set(nullptr, INPUT_MEMORY, bytes.data(), size);
    Give(tree);
  }
  // The first record takes list as its attributes, in a fresh record list.
  void Give(DICOM_Attribute* list)
  {
    Brin_Image_Header_Free_List(nullptr, records);
    records = New_List();
    records[0]->dicom_list = list;
  }
  // The walk over the first record's attributes; the list it returned (NULL when it failed).
  Brin_Image** Walk()
  {
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    Brin_Image** out = DICOM_Attribute_Parse(nullptr, &root, records[0]->dicom_list, records);
    GEMS_US_Release();
    if (out != nullptr)
      records = out;
    return out;
  }
  int Count() const
  {
    int n = 0;
    while (records[n] != nullptr)
      ++n;
    return n;
  }
  DICOM_Attribute* Top(uint16_t group, uint16_t element) const
  {
    return group_test::Find(records[0]->dicom_list, group, element);
  }
};

}  // namespace private_test
