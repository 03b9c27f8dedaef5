// The typed value getters: each getter's conversions and refusals as a table, the result rings,
// DT offsets that cross midnight, clamped numbers, and values loaded on demand from the input
// they were left in, also after another input was read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Read_Data.h"
#include "byte_builder.h"
#include "temp_dir.h"
#include "test_tag_helpers.h"
#include "utility_input.h"

namespace {


// An attribute with a value in memory (data NULL when the value is left in the input).
struct Attribute {
  // Value-initialised, so members that a constructor doesn't set, such as the value count and the
  // data pointer, start at zero.
  DICOM_Attribute tag{};
  explicit Attribute(uint16_t VR, const std::string& value, uint8_t mode = 0)
  {
    tag.group = 0x0008;
    tag.element = 0x0020;
    tag.VR_read = VR;
    tag.mode = mode;
    tag.length = static_cast<int32_t>(value.size());
    // Allocated with malloc because the destructor uses free. The extra byte holds a terminator
    // that the length doesn't count, and it also keeps the allocation non-empty for an empty
    // value.
    tag.data = static_cast<unsigned char*>(malloc(value.size() + 1));
    memcpy(tag.data, value.data(), value.size());
    tag.data[value.size()] = '\0';
  }
  // Leaves data NULL, so a getter has to fetch length bytes from offset value_pos of the input or
  // refuse.
  Attribute(uint16_t VR, int32_t value_pos, int32_t length)
  {
    tag.group = 0x7FE0;
    tag.element = 0x0010;
    tag.VR_read = VR;
    tag.value_pos = value_pos;
    tag.length = length;
  }
  // Also frees a value that a getter loaded on demand, since that one is kept in the same pointer.
  ~Attribute() { free(tag.data); }
  // A copy would share the data pointer, and both destructors would free it.
  Attribute(const Attribute&) = delete;
  Attribute& operator=(const Attribute&) = delete;
};

struct ReadDataTest : ::testing::Test {
  void SetUp() override
  {
    Capture_Start();
    TRACE_MODE = 5;  // the refusals are traces
  }
};

constexpr uint16_t VR_RT = DICOM_Code('R', 'T');

struct Date_Case {
  uint16_t VR;
  const char* value;
  int year, month, day;  // year 0: NULL
  const char* date_template;  // NULL: set from numbers
};

TEST_F(ReadDataTest, Dates)
{
  // A year of two digits is taken as it stands, so "120315" is year 12. The expected results add
  // the signed offset: 23:00 on 31 December plus 2 hours is 01:00 on 1 January 2013, and 00:30 on
  // 1 March less 1 hour is 23:30 on 29 February, as 2012 is a leap year.
  const Date_Case cases[] = {
      {VR_DA, "20120315", 2012, 3, 15, "yyyymmdd"},
      {VR_DA, "120315", 12, 3, 15, "yymmdd"},
      {VR_DA, "2012.03.15", 2012, 3, 15, "yyyy.mm.dd"},
      {VR_DA, "201203151015301234", 0, 0, 0, nullptr},  // 18 bytes
      {VR_DT, "20120315101530.000000+0200", 2012, 3, 15, "yyyymmdd"},
      {VR_DT, "2012.03.15", 2012, 3, 15, "yyyy.mm.dd"},
      // The offset carries into the date.
      {VR_DT, "20121231230000.000000+0200", 2013, 1, 1, nullptr},
      {VR_DT, "20120301003000.000000-0100", 2012, 2, 29, nullptr},
      {VR_TM, "101530", 0, 0, 0, nullptr},
  };
  for (const Date_Case& c : cases) {
    SCOPED_TRACE(c.value);
    Attribute a(c.VR, c.value);
    Brin_Date* date = DICOM_Attribute_Value_Date(nullptr, &a.tag, 0);
    // A refusal has two signs that callers can rely on: a NULL result and a value count of 0.
    if (c.year == 0) {
      EXPECT_EQ(date, nullptr);
      EXPECT_EQ(a.tag.vm, 0u);
      continue;
    }
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(a.tag.vm, 1u);
    // A date kept as text goes through Brin_Date_Extract before its numbers are compared; for one
    // set from numbers the step is left out.
    if (c.date_template != nullptr) {
      EXPECT_EQ(date->state, BRIN_VALUE_TEXT);
      EXPECT_STREQ(date->date_template, c.date_template);
      EXPECT_EQ(Brin_Date_Extract(date), nullptr);
    }
    int year = 0, month = 0, day = 0;
    EXPECT_EQ(Brin_Date_Get(date, &year, &month, &day), 1);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
  // One message for the single TM row: the text of 18 bytes is refused too, but not for its VR.
  EXPECT_EQ(Captured_Count("(0008,0020): bad VR value (TM) != DA,DT)"), 1);
}

struct Time_Case {
  uint16_t VR;
  const char* value;
  int state;
  const char* text;  // the stored text of a TM
  int hour, minute;
  float seconds;
};

TEST_F(ReadDataTest, Times)
{
  // A TM keeps its text, cut to three decimals of a second, while a DT is turned into numbers.
  // Minutes of the offset count as well: 10:15 with +0130 gives 11:45. A DT that holds only a date
  // still gives a result, in the empty state.
  const Time_Case cases[] = {
      {VR_TM, "101530.123456", BRIN_VALUE_TEXT, "101530.123", 10, 15, 30.123f},
      {VR_TM, "10:15:30", BRIN_VALUE_TEXT, "10:15:30", 10, 15, 30.0f},
      {VR_DT, "20120315101530.000000+0200", BRIN_VALUE_SET, nullptr, 12, 15, 30.0f},
      {VR_DT, "20120315101530.000000-0200", BRIN_VALUE_SET, nullptr, 8, 15, 30.0f},
      {VR_DT, "20120315101530.5", BRIN_VALUE_SET, nullptr, 10, 15, 30.5f},
      // Across midnight: the hour comes back into the day (the date carries the day).
      {VR_DT, "20121231230000.000000+0200", BRIN_VALUE_SET, nullptr, 1, 0, 0.0f},
      {VR_DT, "20120301003000.000000-0100", BRIN_VALUE_SET, nullptr, 23, 30, 0.0f},
      {VR_DT, "20120315101530+0130", BRIN_VALUE_SET, nullptr, 11, 45, 30.0f},
      {VR_DT, "2012031510", BRIN_VALUE_SET, nullptr, 10, 0, 0.0f},  // short: nothing past it
      {VR_DT, "20120315", BRIN_VALUE_EMPTY, nullptr, 0, 0, 0.0f},   // a date alone
      {VR_DT, "2012.03.15", BRIN_VALUE_EMPTY, nullptr, 0, 0, 0.0f},
  };
  for (const Time_Case& c : cases) {
    SCOPED_TRACE(c.value);
    Attribute a(c.VR, c.value);
    Brin_Time* time = DICOM_Attribute_Value_Time(nullptr, &a.tag, 0);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(a.tag.vm, 1u);
    EXPECT_EQ(time->state, c.state);
    if (c.text != nullptr) {
      EXPECT_STREQ(time->time_str, c.text);
      EXPECT_EQ(Brin_Time_Extract(time), nullptr);
    }
    // An empty time is a result with a value count of 1, not a refusal, but it has no numbers to
    // compare.
    if (c.state == BRIN_VALUE_EMPTY)
      continue;
    int hour = 0, minute = 0;
    float seconds = 0;
    EXPECT_EQ(Brin_Time_Get(time, &hour, &minute, &seconds), 1);
    EXPECT_EQ(hour, c.hour);
    EXPECT_EQ(minute, c.minute);
    EXPECT_NEAR(seconds, c.seconds, 1e-3);
  }
  // The same attribute is read twice: its own VR works, the forced DA is refused, and the count of
  // 1 from the first call goes back to 0.
  Attribute tm(VR_TM, "101530");
  EXPECT_NE(DICOM_Attribute_Value_Time(nullptr, &tm.tag, 0), nullptr);
  EXPECT_EQ(DICOM_Attribute_Value_Time(nullptr, &tm.tag, VR_DA), nullptr);
  EXPECT_EQ(tm.tag.vm, 0u);
  EXPECT_EQ(Captured_Count("bad VR value (DA) != DT,TM)"), 1);
}

TEST_F(ReadDataTest, Names)
{
  // The backslash separates values and the caret the parts of one name. A part that is absent,
  // like the second given name, is NULL and not an empty text.
  Attribute a(VR_PN, "Doe^John\\Roe");
  Brin_Name* names = DICOM_Attribute_Value_Name(nullptr, &a.tag, 0);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(a.tag.vm, 2u);
  EXPECT_STREQ(names[0].family, "Doe");
  EXPECT_STREQ(names[0].given, "John");
  EXPECT_STREQ(names[1].family, "Roe");
  EXPECT_EQ(names[1].given, nullptr);

  Attribute full(VR_PN, "A^B^C^Dr^Jr^X\\");
  names = DICOM_Attribute_Value_Name(nullptr, &full.tag, 0);
  ASSERT_EQ(full.tag.vm, 2u);  // the trailing backslash gives an empty last name
  EXPECT_STREQ(names[0].middle, "C");
  EXPECT_STREQ(names[0].prefix, "Dr");
  // Six parts meet five fields; the test asks only that the suffix contain "Jr" and leaves open
  // what becomes of the "X".
  EXPECT_NE(std::string(names[0].suffix).find("Jr"), std::string::npos);
  EXPECT_EQ(names[1].state, 0);

  // The count was 2 from the first read, so the 0 shows that a refusal resets it.
  EXPECT_EQ(DICOM_Attribute_Value_Name(nullptr, &a.tag, VR_LO), nullptr);
  EXPECT_EQ(a.tag.vm, 0u);
  EXPECT_EQ(Captured_Count("bad VR value (LO) != PN)"), 1);
}

// A forced VR of 0 means that the attribute's own VR decides how the value is read.
struct Str_Case {
  uint16_t VR, forced;
  std::string value;
  std::vector<const char*> texts;  // NULL entries for empty values; empty vector: NULL result
};

TEST_F(ReadDataTest, Texts)
{
  // An empty value between two backslashes keeps its place as a NULL entry, so "A\\B" with a
  // doubled backslash counts three. LT and UT hold a single text, in which a backslash is an
  // ordinary character. The NUL that pads a UI is not part of its text.
  const Str_Case cases[] = {
      {VR_CS, 0, "ORIGINAL\\PRIMARY\\AXIAL", {"ORIGINAL", "PRIMARY", "AXIAL"}},
      {VR_CS, 0, "A\\\\B", {"A", nullptr, "B"}},
      {VR_LO, VR_LT, "A\\B", {"A\\B"}},
      {VR_UI, 0, std::string("1.2.3\0", 6), {"1.2.3"}},
      {VR_SH, 0, " padded ", {" padded "}},  // no blank is trimmed
      {VR_UT, 0, "one\\value", {"one\\value"}},
      {VR_DA, 0, "20120315", {}},
  };
  for (const Str_Case& c : cases) {
    SCOPED_TRACE(c.value);
    Attribute a(c.VR, c.value);
    char** texts = DICOM_Attribute_Value_Str(nullptr, &a.tag, c.forced);
    if (c.texts.empty()) {
      EXPECT_EQ(texts, nullptr);
      EXPECT_EQ(a.tag.vm, 0u);
      continue;
    }
    ASSERT_NE(texts, nullptr);
    // Must hold before the loop, which indexes the result by the expected number of texts.
    ASSERT_EQ(a.tag.vm, c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
      if (c.texts[i] == nullptr)
        EXPECT_EQ(texts[i], nullptr) << i;
      else
        EXPECT_STREQ(texts[i], c.texts[i]) << i;
    }
  }
  EXPECT_EQ(Captured_Count("bad VR value (DA) != AE,AS,CS,LO,LT,SH,ST,UI,UT)"), 1);
}

// A value stored as UN is read with the dictionary's VR where the dictionary knows one: a
// multi-valued DS gives its numbers, a PN its name. Without a dictionary VR, or with a VR the
// caller forces, UN stays what it is: one value.
TEST_F(ReadDataTest, UNValuesReadWithTheDictionaryVR)
{
  Attribute spacing(VR_UN, "0.625\\0.75");
  // The read VR stays UN; only this field makes the getter split the value at the backslash and
  // convert both parts.
  spacing.tag.VR_dict = VR_DS;
  float* floats = DICOM_Attribute_Value_Float(nullptr, &spacing.tag, 0);
  ASSERT_NE(floats, nullptr);
  ASSERT_EQ(spacing.tag.vm, 2u);
  EXPECT_FLOAT_EQ(floats[0], 0.625f);
  EXPECT_FLOAT_EQ(floats[1], 0.75f);
  // The very attribute that just gave two numbers is one text again, so the dictionary's VR is a
  // default that the caller can override.
  char** forced = DICOM_Attribute_Value_Str(nullptr, &spacing.tag, VR_UN);
  ASSERT_NE(forced, nullptr);
  EXPECT_EQ(spacing.tag.vm, 1u);
  EXPECT_STREQ(forced[0], "0.625\\0.75");

  Attribute name(VR_UN, "Doe^John");
  name.tag.VR_dict = VR_PN;
  Brin_Name* names = DICOM_Attribute_Value_Name(nullptr, &name.tag, 0);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0].family, "Doe");

  Attribute unknown(VR_UN, "A\\B");
  char** texts = DICOM_Attribute_Value_Str(nullptr, &unknown.tag, 0);
  ASSERT_NE(texts, nullptr);
  EXPECT_EQ(unknown.tag.vm, 1u);
  EXPECT_STREQ(texts[0], "A\\B");
}

TEST_F(ReadDataTest, Buffers)
{
  // The length is given because the last byte is zero and would otherwise end the text. The mode
  // is big endian, so a getter that swapped would give 02 01 00 03.
  Attribute a(VR_OW, std::string("\x01\x02\x03\x00", 4), 0x01);
  unsigned char* bytes = DICOM_Attribute_Value_Buffer(nullptr, &a.tag, 0);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(a.tag.vm, 1u);
  EXPECT_EQ(memcmp(bytes, "\x01\x02\x03\x00", 4), 0);  // no byte-order conversion
  EXPECT_EQ(DICOM_Attribute_Value_Buffer(nullptr, &a.tag, VR_US), nullptr);
  EXPECT_EQ(Captured_Count("bad VR value (US) != OB or OW)"), 1);
}

// The values a getter gave for an attribute: none (NULL, no values counted) where none are
// wanted, else the wanted ones.
template <typename T>
void Expect_Numbers(const T* numbers, const Attribute& a, const std::vector<T>& wanted)
{
  // An empty wanted list stands for a refusal, not for a result without numbers.
  if (wanted.empty()) {
    EXPECT_EQ(numbers, nullptr);
    EXPECT_EQ(a.tag.vm, 0u);
    return;
  }
  // Has to stop here on NULL, as the next line reads as many numbers as the attribute counts.
  // Comparing whole vectors then checks the count together with the values.
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(std::vector<T>(numbers, numbers + a.tag.vm), wanted);
}

struct Int_Case {
  uint16_t VR;
  std::string value;
  uint8_t mode;
  std::vector<int32_t> numbers;  // empty: NULL
};

TEST_F(ReadDataTest, Integers)
{
  // Binary values with zero bytes need an explicit length. The bytes 00 01 are 1 in big endian; FF
  // FF is -1 as OW but 65535 as US. Of three SS bytes the first two, 00 80, give -32768 and the
  // odd one is dropped, while RT takes exactly 2 or 4 bytes. Decimals are cut toward zero: 1.9
  // gives 1 and -2.7 gives -2.
  const Int_Case cases[] = {
      {VR_US, std::string("\x01\x00\x02\x00\x03\x00", 6), 0, {1, 2, 3}},
      {VR_US, std::string("\x00\x01\x00\x02", 4), 0x01, {1, 2}},
      {VR_OW, "\xFF\xFF", 0, {-1}},
      {VR_US, "\xFF\xFF", 0, {65535}},
      {VR_SS, std::string("\x00\x80\x01", 3), 0, {-32768}},  // only whole values
      {VR_US, std::string("\x01", 1), 0, {}},
      {VR_UL, std::string("\x00\x00\x01\x00", 4), 0x01, {256}},
      {VR_SL, "\xFE\xFF\xFF\xFF", 0, {-2}},
      {VR_RT, std::string("\x05\x00", 2), 0, {5}},
      {VR_RT, std::string("\x05\x00\x00\x00", 4), 0, {5}},
      {VR_RT, std::string("\x05\x00\x00", 3), 0, {}},
      {VR_DS, "1.9\\-2.7", 0, {1, -2}},
      {VR_IS, " 12\\+7\\-3", 0, {12, 7, -3}},
      // Beyond 32 bits: clamped.
      {VR_DS, "1e30\\-1e30\\1e999", 0, {INT32_MAX, INT32_MIN, INT32_MAX}},
      {VR_IS, "99999999999\\-99999999999", 0, {INT32_MAX, INT32_MIN}},
      {VR_FL, std::string("\x00\x00\x80\x3F", 4), 0, {}},
  };
  for (const Int_Case& c : cases) {
    SCOPED_TRACE(c.value);
    Attribute a(c.VR, c.value, c.mode);
    Expect_Numbers(DICOM_Attribute_Value_Int(nullptr, &a.tag, 0), a, c.numbers);
  }
  EXPECT_EQ(Captured_Count("bad VR value (FL) != DS,IS,US,UH,UL,SS,SL)"), 1);
}

struct Float_Case {
  uint16_t VR;
  std::string value;
  std::vector<float> numbers;  // empty: NULL
};

TEST_F(ReadDataTest, Floats)
{
  Byte_Builder fl;
  fl.f32(0, 1.5f).f32(4, -2.25f);
  Byte_Builder fd;
  fd.f64(0, 0.1).f64(8, 1e300);
  // Built from pointer and size, since the numbers contain zero bytes: 1.5f is stored as 00 00 C0
  // 3F.
  const std::string fl_bytes(reinterpret_cast<const char*>(fl.data()), fl.size());
  const std::string fd_bytes(reinterpret_cast<const char*>(fd.data()), fd.size());
  // Unlike the 16-bit integers above, FL and FD refuse a value with a partial number at its end: 6
  // bytes give nothing, not one float. An FD is narrowed to float, so 1e300 becomes infinity.
  const Float_Case cases[] = {
      {VR_FL, fl_bytes, {1.5f, -2.25f}},
      {VR_FL, fl_bytes.substr(0, 6), {}},
      {VR_FD, fd_bytes, {0.1f, HUGE_VALF}},
      {VR_FD, fd_bytes.substr(0, 12), {}},
      {VR_DS, "1.9\\-2.7", {1.9f, -2.7f}},
      {VR_IS, "3\\-4", {3.0f, -4.0f}},
      {VR_US, std::string("\x01\x00", 2), {}},
  };
  for (const Float_Case& c : cases) {
    Attribute a(c.VR, c.value);
    Expect_Numbers(DICOM_Attribute_Value_Float(nullptr, &a.tag, 0), a, c.numbers);
  }
  EXPECT_EQ(Captured_Count("bad VR value (US) != IS,DS,FL,FD)"), 1);
}

TEST_F(ReadDataTest, RingsHandOutTheSameSlotAfter128Calls)
{
  Attribute a(VR_CS, "A\\B");
  char** first = DICOM_Attribute_Value_Str(nullptr, &a.tag, 0);
  char** second = DICOM_Attribute_Value_Str(nullptr, &a.tag, 0);
  EXPECT_NE(first, second);
  // Two calls are done and the loop adds 126, which makes 128; the next one is the first to get
  // the first slot again.
  for (int i = 2; i < 128; ++i)
    DICOM_Attribute_Value_Str(nullptr, &a.tag, 0);
  EXPECT_EQ(DICOM_Attribute_Value_Str(nullptr, &a.tag, 0), first);

  // A result stays while its slot is not reused.
  Attribute ds(VR_DS, "1\\2");
  int32_t* kept = DICOM_Attribute_Value_Int(nullptr, &ds.tag, 0);
  Attribute other(VR_DS, "7\\8\\9");
  // With the call that gave the kept result this makes 128, the most that can be made before its
  // slot comes round again. A caller that needs a result for longer has to copy it.
  for (int i = 0; i < 127; ++i)
    DICOM_Attribute_Value_Int(nullptr, &other.tag, 0);
  EXPECT_EQ(kept[0], 1);
  EXPECT_EQ(kept[1], 2);
}

TEST_F(ReadDataTest, EmptyOrMissingValuesGiveNothing)
{
  Attribute empty(VR_CS, "");
  EXPECT_EQ(DICOM_Attribute_Value_Str(nullptr, &empty.tag, 0), nullptr);
  // 1,024 bytes is the largest length that counts as short, so a missing value of this size is
  // refused and not looked up in the input.
  Attribute small(VR_OB, 0, 1024);  // short values are never left in the input
  EXPECT_EQ(DICOM_Attribute_Value_Buffer(nullptr, &small.tag, 0), nullptr);
  // Long enough to be loaded by other getters; the data pointer that stays NULL shows that the
  // date getter didn't try.
  Attribute big_date(VR_DA, 0, 2000);  // dates, times and names are never loaded
  EXPECT_EQ(DICOM_Attribute_Value_Date(nullptr, &big_date.tag, 0), nullptr);
  EXPECT_EQ(big_date.tag.data, nullptr);
}

// A value of 2,000 bytes left in the input, read on the first call and kept.
struct LazyLoadTest : ReadDataTest {
  Temp_Dir dir;
  // Writes 100 zero bytes and then 2,000 fill bytes, and gives the same 2,100 bytes as a file and
  // as a block, so both kinds of input can be held to the same positions and results.
  std::string Make(char fill, const std::string& name, std::vector<unsigned char>* block)
  {
    Byte_Builder b;
    b.fill(0, 100, 0).fill(100, 2000, static_cast<uint8_t>(fill));
    *block = b.vector();
    return b.write_file(dir.file(name));
  }
};

TEST_F(LazyLoadTest, FromAFileAndABlockAlsoAfterAnotherRead)
{
  std::vector<unsigned char> block_a, block_b;
  // The two inputs differ only in the fill letter, so the first byte of a value tells which input
  // it came from.
  std::string file_a = Make('a', "a.dcm", &block_a);
  std::string file_b = Make('b', "b.dcm", &block_b);

  for (uint8_t kind : {INPUT_FILE, INPUT_MEMORY}) {
    SCOPED_TRACE(kind == INPUT_FILE ? "file" : "block");
    // The source is a path for a file and the bytes themselves for a block. Both point into the
    // strings and vectors above, which outlive their use here.
    auto source = [&](const std::string& file, const std::vector<unsigned char>& block) {
      return kind == INPUT_FILE ? static_cast<const void*>(file.c_str())
                                : static_cast<const void*>(block.data());
    };
    ASSERT_EQ(DICOM_Read_Source_Set(nullptr, kind, source(file_a, block_a), 2100), 1);
    Attribute pixels(VR_OB, 100, 2000);
    // Ties the attribute to the input that is current now; this has to happen before the next
    // input is set, or the value would be taken from that one.
    EXPECT_EQ(DICOM_Read_Source_Bind(nullptr, &pixels.tag), 1);

    // Another input is read before the getter comes to the first record's value.
    ASSERT_EQ(DICOM_Read_Source_Set(nullptr, kind, source(file_b, block_b), 2100), 1);
    Attribute unbound(VR_OB, 100, 2000);

    unsigned char* bytes = DICOM_Attribute_Value_Buffer(nullptr, &pixels.tag, 0);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 'a');
    // Index 1999 is the last byte of the value, so this shows that the load was complete.
    EXPECT_EQ(bytes[1999], 'a');
    ASSERT_NE(pixels.tag.data, nullptr);
    EXPECT_EQ(Captured_Count("Reading missing: 2000 bytes at 100"), 1);
    EXPECT_NE(DICOM_Attribute_Value_Buffer(nullptr, &pixels.tag, 0), nullptr);
    EXPECT_EQ(Captured_Count("Reading missing"), 1);  // loaded once, kept

    // A value no record has tied comes from the read in progress.
    char** text = DICOM_Attribute_Value_Str(nullptr, &unbound.tag, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0][0], 'b');
    // The tie made by the bind call is released by hand, as the destructor of the attribute frees
    // only the data.
    DICOM_Read_Source_Release(&pixels.tag);
    // The second round counts the same messages and expects one of each, so those of the first
    // must go.
    Captured_Clear();
  }
}

TEST_F(LazyLoadTest, ValuesPastTheEndOfTheInputAreRefused)
{
  std::vector<unsigned char> block;
  std::string file = Make('a', "a.dcm", &block);
  for (uint8_t kind : {INPUT_FILE, INPUT_MEMORY}) {
    SCOPED_TRACE(kind == INPUT_FILE ? "file" : "block");
    const void* input = kind == INPUT_FILE ? static_cast<const void*>(file.c_str())
                                           : static_cast<const void*>(block.data());
    DICOM_Read_Source_Set(nullptr, kind, input, static_cast<uint32_t>(block.size()));
    // From offset 1000 the input of 2,100 bytes has 1,100 left, the first number in the message,
    // and 2,000 are asked for. The getter refuses the value as a whole: no shortened data is kept
    // and no value counted.
    Attribute past(VR_OB, 1000, 2000);
    EXPECT_EQ(DICOM_Attribute_Value_Buffer(nullptr, &past.tag, 0), nullptr);
    EXPECT_EQ(past.tag.data, nullptr);
    EXPECT_EQ(past.tag.vm, 0u);
    EXPECT_EQ(Captured_Count("End of File while reading: (1100 /vs/ 2000)"), 1);
    Captured_Clear();
  }
  DICOM_Read_Source_Set(nullptr, INPUT_FILE, dir.file("missing.dcm").c_str(), 0);
  // Reached with a valid position and a length above the limit, so the missing file is the only
  // reason for the refusal.
  Attribute missing(VR_OB, 100, 2000);
  EXPECT_EQ(DICOM_Attribute_Value_Buffer(nullptr, &missing.tag, 0), nullptr);
  EXPECT_EQ(Captured_Count("Unable to open file"), 1);
}

}  // namespace
