// What the conversion library's tests share about their fixtures and the records they read: the
// fixture folders below tests/, a record that frees itself, a test that starts each case with a
// new record, the fields of a record checked against the rows of an expected record, a record's
// pixels as values, and vectors compared with the values a test wants. Header only: the tests
// that include it link the library.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "temp_dir.h"

// A test whose cases each start from a new record (ima_), freed after them, with the messages
// captured. Renew_Record() starts a new one within a case. Public, for the case tables that reach
// the fixture through lambdas.
class Record_Test : public ::testing::Test {
 public:
  void SetUp() override
  {
    Capture_Start();
    Renew_Record();
  }
  void TearDown() override { Free_Record(); }
  void Renew_Record()
  {
    Free_Record();
    ima_ = Brin_Image_New(nullptr, "ima");
  }
  Brin_Image* ima_ = nullptr;

 private:
  void Free_Record()
  {
    if (ima_ != nullptr)
      Brin_Image_Free_Header(nullptr, ima_);
    ima_ = nullptr;
  }
};

// A field of a record as a test compares it: a text (none for NULL), a whole number, or a real.
// Each is compared as EXPECT_EQ and EXPECT_STREQ do, exactly; a real with a float on either side
// is compared as floats, as EXPECT_FLOAT_EQ takes its sides.
struct Compared_Value {
  enum class Kind { Text, Whole, Single, Double } kind = Kind::Text;
  bool none = false;
  std::string text;
  long long whole = 0;
  double real = 0;

  bool operator==(const Compared_Value& other) const
  {
    if (kind == Kind::Text || other.kind == Kind::Text)
      return kind == other.kind && none == other.none && text == other.text;
    if (kind == Kind::Whole && other.kind == Kind::Whole)
      return whole == other.whole;
    if (kind == Kind::Single || other.kind == Kind::Single)
      return static_cast<float>(Real()) == static_cast<float>(other.Real());
    return Real() == other.Real();
  }
  double Real() const { return kind == Kind::Whole ? static_cast<double>(whole) : real; }
  std::string Shown() const
  {
    switch (kind) {
      case Kind::Text:
        return none ? "none" : "\"" + text + "\"";
      case Kind::Whole:
        return std::to_string(whole);
      default:
        return testing::PrintToString(real);
    }
  }
};

inline Compared_Value Compared(const char* text)
{
  Compared_Value v;
  v.none = text == nullptr;
  v.text = text != nullptr ? text : "";
  return v;
}
inline Compared_Value Compared(std::nullptr_t)
{
  return Compared(static_cast<const char*>(nullptr));
}
// Any other pointer is compared as set or none.
inline Compared_Value Compared(const void* pointer)
{
  return Compared(pointer != nullptr ? "(set)" : nullptr);
}
inline Compared_Value Compared(float real)
{
  Compared_Value v;
  v.kind = Compared_Value::Kind::Single;
  v.real = real;
  return v;
}
inline Compared_Value Compared(double real)
{
  Compared_Value v;
  v.kind = Compared_Value::Kind::Double;
  v.real = real;
  return v;
}
template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
Compared_Value Compared(T whole)
{
  Compared_Value v;
  v.kind = Compared_Value::Kind::Whole;
  v.whole = static_cast<long long>(whole);
  return v;
}

// A row of an expected record: the field as the code names it, how to take it from a record,
// and the value wanted there.
struct Field_Want {
  const char* name;
  Compared_Value (*got)(const Brin_Image*);
  Compared_Value want;
};
#define FIELD_IS(path, wanted) \
  Field_Want{#path, [](const Brin_Image* r) { return Compared(r->path); }, Compared(wanted)}

// Each row's field of the record holds the value the row wants; a failure names the field.
inline void Expect_Fields(const Brin_Image* ima, const std::vector<Field_Want>& rows)
{
  for (const Field_Want& row : rows) {
    const Compared_Value got = row.got(ima);
    EXPECT_TRUE(got == row.want) << row.name << " is " << got.Shown() << ", wanted "
                                 << row.want.Shown();
  }
}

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
