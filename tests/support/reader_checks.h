// What the conversion library's tests share about their fixtures and the records they read: the
// fixture folders below tests/, a record that frees itself, a record's pixels as values, and
// vectors compared with the values a test wants. Header only: the tests that include it link the
// library.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "temp_dir.h"

// A folder of fixtures below tests/ ("brin_convert/nema_fixtures/"; "" for tests/ itself): the
// paths, texts and bytes of its files.
struct Fixture_Folder {
  std::string folder;

  std::string Path(const std::string& name) const
  {
    return std::string(BRIN_TEST_DIR) + "/" + folder + name;
  }
  std::string Text(const std::string& name) const { return Read_Test_File(Path(name)); }
  std::vector<unsigned char> Bytes(const std::string& name) const
  {
    const std::string bytes = Text(name);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  }
};

struct Record_Deleter {
  void operator()(Brin_Image* ima) const { Brin_Image_Free_Header(nullptr, ima); }
};
// A record freed with its holder.
using Record = std::unique_ptr<Brin_Image, Record_Deleter>;

// The first count values of T of pixel data; none without data.
template <typename T>
std::vector<T> Pixels_Of(const void* data, size_t count)
{
  if (data == nullptr)
    return {};
  std::vector<T> values(count);
  if (count > 0)
    memcpy(values.data(), data, count * sizeof(T));
  return values;
}

// The record's pixels as values of T, as they lie in memory; none without pixels.
template <typename T = unsigned char>
std::vector<T> Pixels_Of(const Brin_Image* ima)
{
  return Pixels_Of<T>(ima->data, ima->data_size / sizeof(T));
}

// The record's pixels read by the image dispatcher, as values of T; none when the read gave
// none. *result (when given) is what the read returned.
template <typename T>
std::vector<T> Read_Pixels(Brin_Image* ima, int* result = nullptr)
{
  const int read = Brin_Image_Get_Image(nullptr, ima);
  if (result != nullptr)
    *result = read;
  return read > 0 ? Pixels_Of<T>(ima) : std::vector<T>();
}

// x, y and z of a vector each within tolerance of the wanted values (w is not compared).
inline void Expect_Vect(const Vect4& v, double x, double y, double z, double tolerance)
{
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}
