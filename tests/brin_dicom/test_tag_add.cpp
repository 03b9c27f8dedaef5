// The attribute builders: the bytes each VR's builder writes, and DICOM_Attribute_Add's finding,
// marking, refusals and validation.
#include <cstdarg>

#include "NEMA_Dictionary.h"
#include "NEMA_Tag_Add.h"
#include "byte_builder.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "test_tag_helpers.h"

namespace tag_test {
namespace {

// The value a builder makes of its arguments; "(null)" when it makes none. The byte after the
// value must be a NUL, so that a text value stays a C text.
std::string Build(DICOM_Tag_Builder builder, int nb_arg, ...)
{
  // The arguments reach the builder as a va_list, so they have the types that "..." gives them: a
  // float arrives as a double, a small integer as an int. A positive nb_arg counts the values that
  // follow. A negative one announces the array form: pointers follow instead, and -nb_arg is the
  // number of elements, so -2 with Seven_Eight gives "7\8 ".
  va_list values;
  va_start(values, nb_arg);
  // -5 is no possible length. A builder that returned data without setting it would turn into a
  // huge size_t below, and std::string would throw instead of comparing a value that looks
  // plausible.
  int32_t length = -5;
  unsigned char* data = builder(nullptr, nb_arg, values, &length);
  va_end(values);
  // Without a value the length is not looked at, so a builder may leave it unset when it returns
  // NULL.
  if (data == nullptr)
    return "(null)";
  // Built with an explicit length, because binary values and NUL-padded UI texts hold zero bytes
  // at which a C string would end.
  std::string value(reinterpret_cast<char*>(data), static_cast<size_t>(length));
  // This reads one byte beyond the counted value: a builder must allocate at least length + 1
  // bytes and leave the closing NUL out of the length.
  EXPECT_EQ('\0', data[length]);
  // The value belongs to the caller and comes from the C allocator; the std::string above is
  // already a copy.
  free(data);
  return value;
}

// The size is passed along so that zero bytes, such as those in the double -1.0, survive the
// conversion and the comparison with Build's result.
std::string Bytes(const Byte_Builder& b)
{
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Returned by value because the DA and DT builders take the struct itself out of the argument
// list, not a pointer to it.
Brin_Date Date(int year, int month, int day)
{
  Brin_Date date{};
  Brin_Date_Set(&date, year, month, day);
  return date;
}

// The seconds carry the fraction the TM and DT cases look at: 5.25 is written as "05.250", while
// 7.0004 rounds to zero thousandths and is written as plain "07", without a decimal point.
Brin_Time Time(int hour, int minute, float seconds)
{
  Brin_Time time{};
  Brin_Time_Set(&time, hour, minute, seconds);
  return time;
}

// The call is stored as a function pointer and made when the test runs, so that its warnings fall
// into that test's capture. The lambdas must therefore capture nothing. The expected value is a
// std::string because several values contain NUL bytes.
struct BuilderCase {
  const char* name;
  std::string (*build)();
  std::string expected;
  const char* warning;  // a warning the builder gives, or NULL
};

// The arrays stand at namespace scope so that the lambdas of the table can name them without a
// capture, which would stop them from converting to function pointers.
const int Seven_Eight[] = {7, 8};
const char* const Two_Texts[] = {"AB", "C"};
// Elements of the array form are read as 16-bit words, whereas single US values arrive as int.
// 0x1234 must come out as the bytes 34 12.
const uint16_t Words[] = {0x1234, 0xFFFF};
// 2.5 has an exact binary form and 0.1 has not, so a detour through decimal text or a lost bit
// would show in the second value.
const float Singles[] = {2.5f, 0.1f};
const double Doubles[] = {-1.0};
const float Decimal_Singles[] = {0.25f, 100.0f};

// Text values are joined with a backslash and then brought to even length: "2000\1000" has 9
// characters and gets a blank, "1.2.3" has 5 and gets a NUL because it is a UI. Integers are cut
// to the width of their VR and written low byte first: 0x12345 as US keeps 0x2345 and gives 45 23,
// and 0x101 as OB keeps 01. Where a builder has no array form, a count of -1 still yields the one
// value, together with a warning.
const BuilderCase Builder_Cases[] = {
    {"IsJoinedAndPadded", [] { return Build(DICOM_Tag_Add_IS, 2, 2000, 1000); }, "2000\\1000 ",
     nullptr},
    {"IsArrayForm", [] { return Build(DICOM_Tag_Add_IS, -2, Seven_Eight); }, "7\\8 ", nullptr},
    {"IsArrayNullPointer", [] { return Build(DICOM_Tag_Add_IS, -2, static_cast<int*>(nullptr)); },
     "(null)", nullptr},
    {"IsNegative", [] { return Build(DICOM_Tag_Add_IS, 1, -42); }, "-42 ", nullptr},
    {"UiNulPadded", [] { return Build(DICOM_Tag_Add_VR_UI, 1, "1.2.3"); }, std::string("1.2.3\0", 6),
     nullptr},
    {"UiTwoTextsJoined", [] { return Build(DICOM_Tag_Add_VR_UI, 2, "1.2", "3.4"); },
     std::string("1.2\\3.4\0", 8),
     nullptr},
    {"UiHasNoArrayForm", [] { return Build(DICOM_Tag_Add_VR_UI, -1, "1.2"); },
     std::string("1.2\0", 4), "VR=UI: vector fct not implemented (nb_arg=-1)"},
    {"UiNullTextGivesNoValue",
     [] { return Build(DICOM_Tag_Add_VR_UI, 2, "1.2", static_cast<const char*>(nullptr)); },
     "(null)", nullptr},
    {"ShTextsBlankPadded", [] { return Build(DICOM_Tag_Add_VR_SH, 2, "AB", "CD"); }, "AB\\CD ",
     nullptr},
    {"ShArrayForm", [] { return Build(DICOM_Tag_Add_VR_SH, -2, Two_Texts); }, "AB\\C", nullptr},
    {"UtOneText", [] { return Build(DICOM_Tag_Add_UT, 1, "odd"); }, "odd ", nullptr},
    {"UtTwoTextsKeepsTheFirst", [] { return Build(DICOM_Tag_Add_UT, 2, "first", "second"); },
     "first ", "VR=Text: only 1 value accepted (nb_arg=2 != 1)"},
    {"UtHasNoArrayForm", [] { return Build(DICOM_Tag_Add_UT, -1, "ab"); }, "ab",
     "VR=Text: vector fct not implemented (nb_arg=-1)"},
    {"DsRoundsToTheShortForms",
     [] {
       // DS takes pointers to floats, hence the local variables. The value just below one is
       // written as "1" and the negative zero loses its sign; the 3 characters "1\0" then get one
       // blank.
       float almost_one = 0.9999999f;
       float minus_zero = -0.0f;
       return Build(DICOM_Tag_Add_DS, 2, &almost_one, &minus_zero);
     },
     "1\\0 ", nullptr},
    {"DsSevenDigits",
     [] {
       // One third is cut to seven digits: "0.3333333" has 9 characters, so a blank brings it to
       // 10.
       float third = 1.0f / 3.0f;
       return Build(DICOM_Tag_Add_DS, 1, &third);
     },
     "0.3333333 ", nullptr},
    {"DsNullPointerGivesNoValue",
     [] { return Build(DICOM_Tag_Add_DS, 1, static_cast<const float*>(nullptr)); }, "(null)",
     nullptr},
    {"DsArrayOfSingles", [] { return Build(DICOM_Tag_Add_DS, -2, Decimal_Singles); }, "0.25\\100",
     nullptr},
    // A float argument travels through "..." as a double: the value must arrive exactly.
    {"FlFromAFloatArgument", [] { return Build(DICOM_Tag_Add_FL, 2, 0.1f, -3.5f); },
     Bytes(Byte_Builder().f32(0, 0.1f).f32(4, -3.5f)), nullptr},
    {"FlArrayOfSingles", [] { return Build(DICOM_Tag_Add_FL, -2, Singles); },
     Bytes(Byte_Builder().f32(0, 2.5f).f32(4, 0.1f)), nullptr},
    {"FdExact", [] { return Build(DICOM_Tag_Add_FD, 1, 0.1); }, Bytes(Byte_Builder().f64(0, 0.1)),
     nullptr},
    {"FdArray", [] { return Build(DICOM_Tag_Add_FD, -1, Doubles); },
     Bytes(Byte_Builder().f64(0, -1.0)), nullptr},
    {"UsLow16BitsLittleEndian", [] { return Build(DICOM_Tag_Add_US, 2, 0x12345, 7); },
     std::string("\x45\x23\x07\x00", 4), nullptr},
    {"UsArrayOfWords", [] { return Build(DICOM_Tag_Add_US, -2, Words); },
     std::string("\x34\x12\xff\xff", 4), nullptr},
    {"SsNegative", [] { return Build(DICOM_Tag_Add_VR_SS, 1, -2); }, std::string("\xfe\xff", 2),
     nullptr},
    {"UlFourBytes", [] { return Build(DICOM_Tag_Add_VR_UL, 1, 0x01020304); },
     std::string("\x04\x03\x02\x01", 4), nullptr},
    {"SlNegative", [] { return Build(DICOM_Tag_Add_SL, 1, -1); }, std::string("\xff\xff\xff\xff", 4),
     nullptr},
    {"ObLowBytesNulPadded", [] { return Build(DICOM_Tag_Add_OB, 3, 0x101, 2, 0xFF); },
     std::string("\x01\x02\xff\x00", 4), nullptr},
    {"OwWords", [] { return Build(DICOM_Tag_Add_OW, 1, 0xABCD); }, std::string("\xcd\xab", 2),
     nullptr},
    {"AtPairsAsWords", [] { return Build(DICOM_Tag_Add_AT, 2, 0x0028, 0x0010); },
     std::string("\x28\x00\x10\x00", 4), nullptr},
    {"AtThreeValuesKeepsOnePair", [] { return Build(DICOM_Tag_Add_AT, 3, 0x0028, 0x0010, 0x0020); },
     std::string("\x28\x00\x10\x00", 4), "VR=AT: only multiple of 2 accepted (nb_arg=3 != 2*n)"},
    // A lone value has no partner in the argument list: nothing is read beyond it.
    {"AtOneValueGivesNoValue", [] { return Build(DICOM_Tag_Add_AT, 1, 0x0028); }, "(null)",
     "VR=AT: only multiple of 2 accepted (nb_arg=1 != 2*n)"},
    {"DaJoined", [] { return Build(DICOM_Tag_Add_DA, 2, Date(2026, 12, 15), Date(1999, 1, 2)); },
     "20261215\\19990102", nullptr},
    {"TmFractionWithThreeDecimals", [] { return Build(DICOM_Tag_Add_TM, 1, Time(9, 7, 5.25f)); },
     "090705.250", nullptr},
    {"TmWholeSeconds", [] { return Build(DICOM_Tag_Add_TM, 1, Time(23, 59, 7.0004f)); }, "235907",
     nullptr},
    {"DtSecondsRoundUp",
     [] { return Build(DICOM_Tag_Add_DT, 1, Date(2026, 1, 2), Time(3, 4, 59.9995f)); },
     "20260102030460", nullptr},
    {"DtArrayForm",
     [] {
       // The array form of DT takes two pointers, first the dates and then the times, and the
       // count gives the number of pairs: -1 joins one date and one time into one text.
       static const Brin_Date dates[] = {Date(2026, 1, 2)};
       static const Brin_Time times[] = {Time(10, 11, 12.5f)};
       return Build(DICOM_Tag_Add_DT, -1, dates, times);
     },
     "20260102101112.500", nullptr},
    {"PnDicomText",
     [] {
       // The name struct goes through the argument list by value. It may be freed right after
       // Build, whose result is a text of its own that no longer refers to the name.
       Brin_Name name{};
       Brin_Name_Set(&name, "DOE", "JOHN", nullptr, nullptr, nullptr);
       std::string value = Build(DICOM_Tag_Add_PN, 1, name);
       Brin_Name_Free(&name);
       return value;
     },
     "DOE^JOHN", nullptr},
    {"PnHasNoArrayForm",
     [] {
       // Despite the count of -1 a name is passed, not an array: the builder warns and writes this
       // one name. The absent parts leave no trailing "^", so "DOE" needs a blank to reach an even
       // length.
       Brin_Name name{};
       Brin_Name_Set(&name, "DOE", nullptr, nullptr, nullptr, nullptr);
       std::string value = Build(DICOM_Tag_Add_PN, -1, name);
       Brin_Name_Free(&name);
       return value;
     },
     "DOE ", "VR=PN: vector fct not implemented (nb_arg=-1)"},
};

class Builder : public TagTest, public ::testing::WithParamInterface<BuilderCase> {};

TEST_P(Builder, WritesTheValueBytes)
{
  const BuilderCase& c = GetParam();
  // The builder runs here, and the checks of the captured messages must come after it.
  EXPECT_EQ(c.expected, c.build());
  // The warnings in the table all start with "VR=", so a case that expects none can ask for zero
  // messages with that text and catches an unexpected one from another builder too.
  if (c.warning != nullptr)
    EXPECT_EQ(1, Captured_Count(c.warning)) << c.warning;
  else
    EXPECT_EQ(0, Captured_Count("VR="));
}

// GoogleTest makes the case name part of the test name, so a new case needs a unique name of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(ByVr, Builder, ::testing::ValuesIn(Builder_Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- DICOM_Attribute_Add ----------------------------------------------------------------------

TEST_F(TagTest, AddMakesABrinAttributeWithItsValue)
{
  // The list starts empty. The call also updates head through its address, which the tests below
  // rely on when they drop the return value.
  head = DICOM_Attribute_Add(nullptr, &root, &head, 0x0028, 0x0034, VR_IS, 2, 2000, 1000);
  ASSERT_NE(nullptr, head);
  EXPECT_EQ(nullptr, head->next);
  EXPECT_EQ("2000\\1000 ", Value(head));
  EXPECT_EQ(10, head->length);
  EXPECT_EQ(VR_IS, head->VR_read);
  EXPECT_EQ(DICOM_FLAG_BRIN, head->flags);
  EXPECT_EQ(8, head->mode);
  EXPECT_EQ(DICOM_Dictionary_Get(0x0028, 0x0034), DICOM_Attribute_Entry(head));
  EXPECT_EQ(0, Captured_Count("WARNING"));

  // Added second but linked first: (0020,000D) sorts before (0028,0034), so the new attribute
  // becomes the head of the list.
  head = DICOM_Attribute_Add(nullptr, &root, &head, 0x0020, 0x000D, VR_UI, 1, "1.2.3");
  ASSERT_EQ((std::vector<Tag>{{0x0020, 0x000D}, {0x0028, 0x0034}}), Tags(head));
  EXPECT_EQ(std::string("1.2.3\0", 6), Value(head));
}

TEST_F(TagTest, AddNeverOverwritesAValue)
{
  head = Node(0x0028, 0x0034, DICOM_FLAG_DICOM | DICOM_FLAG_USED, "1\\1 ", VR_IS);
  // Any value other than the 8 that Add sets would do; it makes an unwanted rewrite of the mode
  // visible.
  head->mode = 1;
  DICOM_Attribute_Add(nullptr, &root, &head, 0x0028, 0x0034, VR_IS, 2, 4, 3);
  EXPECT_EQ("1\\1 ", Value(head));
  EXPECT_EQ(DICOM_FLAG_DICOM | DICOM_FLAG_USED, head->flags);
  EXPECT_EQ(1, head->mode);
  EXPECT_EQ(0, head->VR_read);
}

TEST_F(TagTest, AddWithoutValuesMarksTheAttribute)
{
  // With a count of 0 there is no value to build, yet the attribute is marked. Its old flags are
  // replaced, not added to: MODULE and DEFAULT are gone afterwards.
  head = Node(0x0020, 0x0052, DICOM_FLAG_MODULE | DICOM_FLAG_DEFAULT);
  DICOM_Attribute_Add(nullptr, &root, &head, 0x0020, 0x0052, VR_UI, 0);
  EXPECT_EQ(DICOM_FLAG_BRIN, head->flags);
  EXPECT_EQ(VR_UI, head->VR_read);
  EXPECT_EQ(8, head->mode);
  EXPECT_EQ(nullptr, head->data);
  EXPECT_EQ(0, head->length);
}

TEST_F(TagTest, AddOfASequenceOrsItsFlagWord)
{
  // For a sequence the one argument is no value but a set of flags: 0x0100 is ORed with the bit
  // 0x0002 that the call sets itself, which gives 0x0102, and data stays NULL.
  DICOM_Attribute_Add(nullptr, &root, &head, 0x0008, 0x1140, VR_SQ, 1, 0x0100);
  ASSERT_NE(nullptr, head);
  EXPECT_EQ(0x0102, head->flags);
  EXPECT_EQ(nullptr, head->data);
}

TEST_F(TagTest, AddOfAVrWithoutBuilderReportsAndLeavesNoValue)
{
  // The attribute is created and marked even though no builder exists for its VR, so callers must
  // look at data, not at the presence of the node, to know whether a value was stored.
  DICOM_Attribute_Add(nullptr, &root, &head, 0x0009, 0x1001, VR_OF, 1, 1.0);
  ASSERT_NE(nullptr, head);
  EXPECT_EQ(nullptr, head->data);
  EXPECT_EQ(DICOM_FLAG_BRIN, head->flags);
  EXPECT_EQ(1, Captured_Count("Error: file:NEMA_Tag_Add line:"));
  EXPECT_EQ(1, Captured_Count("tag (0009,1001) VR=OF not implemented"));
}

// A multi-valued date is one text the validation refuses: the attribute stays without a value.
TEST_F(TagTest, AddOfAValueThatFailsValidationWarns)
{
  // The DA builder itself accepts these two dates and joins them, as the DaJoined case shows; the
  // refusal comes from the check made on the finished text.
  DICOM_Attribute_Add(nullptr, &root, &head, 0x0008, 0x0020, VR_DA, 2, Date(2026, 12, 15),
                      Date(1999, 1, 2));
  ASSERT_NE(nullptr, head);
  EXPECT_EQ(nullptr, head->data);
  // The literals are split after \x01 because a hex escape takes in all hex digits that follow:
  // "\x010008" would be read as one character.
  EXPECT_EQ(1, Captured_Count(
                   "    \xF1\x05WARNING:\x02 problem creating tag (\x01" "0008\x02,\x01" "0020\x02)"));
}

}  // namespace
}  // namespace tag_test
