// The Siemens header-block fixtures (tools/make_siemens_fixtures.py) and the NUMARIS 2 layout
// that the tests change in them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "reader_checks.h"
#include "temp_dir.h"
#include "test_native_support.h"

namespace siemens_test {

using native_test::Dumped;
using native_test::Dumped_Holding;
using native_test::Expect_Found_And_Read;
using native_test::Expected_Read;

const Fixture_Folder Fixtures{"brin_convert/siemens_fixtures/"};

// The samples that differ from the script's gradient, (37 x + 11 y) mod 4096.
inline int Gradient_Mismatches(const void* data, int width, int height)
{
  const uint16_t* pixels = static_cast<const uint16_t*>(data);
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      wrong += pixels[y * width + x] != (x * 37 + y * 11) % 4096;
  return wrong;
}

// A copy of a fixture to change with a builder.
inline Byte_Builder Builder_Of(const std::vector<unsigned char>& bytes)
{
  Byte_Builder b;
  b.bytes(0, bytes.data(), bytes.size());
  return b;
}

// A file name and the study number the reader takes from it (NULL: none).
struct Study_Name {
  std::string name;
  const char* study;
};

// A copy of a fixture with change made to it (none: as it is), its writes in order.
inline std::vector<unsigned char> Changed(const std::vector<unsigned char>& fixture,
                                          const std::function<void(Byte_Builder&)>& change,
                                          Byte_Order order = Little_Endian)
{
  Byte_Builder b = Builder_Of(fixture);
  b.order(order);
  if (change != nullptr)
    change(b);
  return b.vector();
}

// Where the NUMARIS 2 fixture puts its parts: directory entry i at 8 + 4 i (two words each), the
// sections at these offsets with records of 512 bytes.
constexpr size_t Entry(int i) { return 8 + 4 * static_cast<size_t>(i); }
constexpr size_t Patient = 1024;
constexpr size_t Measurement = 1536;
constexpr size_t Image = 3584;
constexpr size_t Image_Text = 4096;

}  // namespace siemens_test
