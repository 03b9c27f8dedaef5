// Shared by the table-file, template and private-dictionary tests: the message capture with
// warnings visible, a table folder of the test's own and the shipped tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "NEMA_Read_IOD.h"
#include "capture_hook.h"
#include "temp_dir.h"
#include "test_tag_helpers.h"
#include "utility_message.h"

namespace table_test {

// The folder of the shipped table files, with its separator.
inline std::string Shipped_Tables()
{
  return std::string(BRIN_SOURCE_DIR) + "/data/DICOM Tables/";
}

struct DicomTableTest : ::testing::Test {
  Temp_Dir dir;
  DICOM_Attribute* list = nullptr;

  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Warning = MSG_WARNING;
    TRACE_MODE = 3;  // the file-name traces of level 13 are seen
  }
  void TearDown() override { tag_test::Free_Tree(&list); }
  // The test's own table folder, with its separator.
  std::string Folder() const { return dir.path() + "/"; }
  void Write(const std::string& name, const std::string& text) const { dir.write_file(name, text); }
  void Use_Folder() const { DICOM_Module_Dir_Set(nullptr, Folder().c_str()); }

  // Parses text as the attribute file name into list; the parser's result.
  int Parse(const std::string& text, const std::string& name = "test.txt")
  {
    std::string path = dir.write_file(name, text);
    FILE* stream = fopen(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr)
      return -1;
    int result = DICOM_Table_Read_Attributes(nullptr, stream, name.c_str(), &list);
    fclose(stream);
    return result;
  }
};

using Tag = std::pair<uint16_t, uint16_t>;
constexpr Tag Item_Start{0xFFFE, 0xE000};
constexpr Tag Item_Stop{0xFFFE, 0xE00D};
constexpr Tag Sequence_Stop{0xFFFE, 0xE0DD};

inline std::string Bytes(const DICOM_Attribute* node)
{
  return node == nullptr || node->data == nullptr
             ? std::string()
             : std::string(reinterpret_cast<const char*>(node->data),
                           static_cast<size_t>(node->length));
}

}  // namespace table_test
