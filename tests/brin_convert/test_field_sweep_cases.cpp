// Good fixtures with one header field set to an extreme, as tools/field_sweep.py met them: each
// claimed far more than its file can fill, and is now refused with the reader's message before
// its pixels are allocated, or read within its bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "reader_checks.h"
#include "temp_dir.h"

namespace {

const Fixture_Folder Fixtures{"brin_convert/"};

struct Field_Case {
  const char* fixture;  // under tests/brin_convert/
  size_t offset;        // the field's first byte in the fixture
  std::string value;    // the bytes it holds instead
  const char* said;     // the refusal's message
};

const Field_Case Cases[] = {
    // The reconstruction matrix (x and y) 32767: rows of at least a word and a separator each.
    {"fuzz_read_regressions/seed_shimadzu_sct_ct.img", 342, std::string("\x7f\xff", 2), "Image too large to be read"},
};

// The file model's road over the changed fixture, written as a file: detection, header, pixels.
// The pixels are refused with the case's message, and nothing of them is kept.
TEST(FieldSweepCases, AFieldClaimingMoreThanTheFileHoldsIsRefused)
{
  Capture_Start();
  Temp_Dir dir;
  for (const Field_Case& c : Cases) {
    SCOPED_TRACE(std::string(c.fixture) + " @" + std::to_string(c.offset));
    Captured_Clear();
    std::string bytes = Fixtures.Text(c.fixture);
    ASSERT_LE(c.offset + c.value.size(), bytes.size());
    bytes.replace(c.offset, c.value.size(), c.value);
    const std::string path = dir.write_file("case", bytes);
    const uint16_t format = Brin_Image_Format_Get(nullptr, 0, path.c_str());
    Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, path.c_str(), format);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(Brin_Image_Get_Image(nullptr, list[0]), 0);
    EXPECT_EQ(list[0]->data, nullptr);
    EXPECT_TRUE(Captured_Holds(c.said));
    Brin_Image_Header_Free_List(nullptr, list);
  }
}

}  // namespace
