// Person names: parsing DICOM, comma and free-text names, direct setting, comparison and the
// DICOM and display texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_name_fct.h"
#include "utility_message.h"
#include "win_utf8.h"

namespace {

class Person_Names : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    TRACE_MODE = 1;
    Msg_Level_Warning = MSG_WARNING;
  }
  void TearDown() override
  {
    Brin_Name_Free(&name);
    Brin_Name_Free(&other);
  }
  Brin_Name name{};
  Brin_Name other{};
};

std::string Or_Null(const char* text)
{
  return text != nullptr ? text : "-";
}

// The five components and the state, "-" for an absent one.
std::string Components(const Brin_Name& n)
{
  return Or_Null(n.family) + "|" + Or_Null(n.given) + "|" + Or_Null(n.middle) + "|" +
         Or_Null(n.prefix) + "|" + Or_Null(n.suffix) + "|" + std::to_string(n.state);
}

struct Parse_Case {
  const char* text;
  int order;
  const char* components;
};

const Parse_Case Parse_Cases[] = {
    {"Smith^John^A^Dr^Jr", 0, "Smith|John|A|Dr|Jr|3"},
    {"Smith^John^A^Dr^Jr", 3, "Smith|John|A|Dr|Jr|3"},  // DICOM text ignores the order
    {"Smith^^^^Jr", 0, "Smith|-|-|-|Jr|1"},
    {"^John", 0, "-|John|-|-|-|1"},
    {" Smith ^ John ", 0, "Smith|John|-|-|-|2"},
    {"Dr.Smith^John", 0, "Smith|John|-|Dr|-|2"},
    {"Smith, John", 0, "Smith|John|-|-|-|2"},
    {"Smith, John", 3, "John|Smith|-|-|-|2"},
    {"Smith,J.Paul", 0, "Smith|J.|Paul|-|-|3"},  // a ',' goes in after the '.'
    {"John A. Smith", 0, "John|Smith|A.|-|-|3"},
    {"John A. Smith", 3, "Smith|John|A.|-|-|3"},
    {"John A Smith", 0, "John|Smith|A|-|-|3"},
    {"Dr. John Smith", 0, "John|Smith|-|Dr.|-|2"},
    {"DR John Smith", 0, "John|Smith|-|DR|-|2"},
    {"A. Smith Jones", 0, "Smith|A. Jones|-|-|-|2"},  // a leading initial moves behind
    {"J.Smith Jones", 0, "Smith|J. Jones|-|-|-|2"},
    {"Jean  Pierre Marie Dupont", 0, "Jean|Pierre Marie Dupont|-|-|-|2"},
    {"Smith", 0, "Smith|-|-|-|-|1"},
    {"Smith J.", 0, "Smith|J.|-|-|-|2"},
    {"Smith,J.", 3, "J.|Smith|-|-|-|2"},
    {"dr.Who", 0, "Who|-|-|dr|-|1"},
};

TEST_F(Person_Names, ParseOfTheThreeShapes)
{
  for (const Parse_Case& c : Parse_Cases) {
    SCOPED_TRACE(std::string(c.text) + " order " + std::to_string(c.order));
    Brin_Name_Free(&name);
    ASSERT_EQ(Make_Brin_Name_From_Str(&name, c.text, c.order), 1);
    EXPECT_EQ(Components(name), c.components);
  }
  EXPECT_TRUE(Captured_Lines().empty());
}

TEST_F(Person_Names, FifthSeparatorDropsTheRestWithAWarning)
{
  ASSERT_EQ(Make_Brin_Name_From_Str(&name, "A^B^C^D^E^F", 0), 1);
  EXPECT_EQ(Components(name), "A|B|C|D|E|3");
  ASSERT_EQ(Captured_Lines().size(), 1u);
  EXPECT_EQ(Captured_Lines()[0], "2:\xF1\x05WARING:\x02 Invalid name string (\x01" "A^B^C^D^E^F\x02)");
}

TEST_F(Person_Names, RefusalsAreTracedAndChangeNothing)
{
  const struct {
    const char* text;
    const char* trace;
  } cases[] = {
      {nullptr, "11:in Make_Brin_Name_From_Str() input string is empty"},
      {"", "11:in Make_Brin_Name_From_Str() input string is empty"},
      {" \t  ", "11:in Make_Brin_Name_From_Str() input string is only spaces"},
  };
  for (const auto& c : cases) {
    Captured_Clear();
    EXPECT_EQ(Make_Brin_Name_From_Str(&name, c.text, 0), 1);
    EXPECT_EQ(Components(name), "-|-|-|-|-|0");
    ASSERT_EQ(Captured_Lines().size(), 1u);
    EXPECT_EQ(Captured_Lines()[0], c.trace);
  }
  Make_Brin_Name_From_Str(&name, "Smith^John", 0);
  Captured_Clear();
  EXPECT_EQ(Make_Brin_Name_From_Str(&name, "Other^Name", 0), 1);
  EXPECT_EQ(Components(name), "Smith|John|-|-|-|2");
  ASSERT_EQ(Captured_Lines().size(), 1u);
  EXPECT_EQ(Captured_Lines()[0], "11:in Make_Brin_Name_From_Str() Name already defined");
  EXPECT_EQ(Make_Brin_Name_From_Str(nullptr, "Smith", 0), 1);
}

TEST_F(Person_Names, LongTextsFullOfDotsStayInBounds)
{
  // Every '.' gains a separator, doubling the work text; the parse must not outgrow anything.
  const char separators[] = {' ', ','};
  for (char separator : separators) {
    SCOPED_TRACE(separator);
    std::string text(1023, '.');
    text[1] = 'a';
    text[500] = separator;
    text += "tail beyond the 1023 characters";
    Brin_Name_Free(&name);
    ASSERT_EQ(Make_Brin_Name_From_Str(&name, text.c_str(), 0), 1);
    EXPECT_GE(name.state, 1);
    ASSERT_NE(name.family, nullptr);
    EXPECT_EQ(std::string(name.family).find("tail"), std::string::npos);
    EXPECT_EQ(Captured_Lines().size(), 1u);  // the fifth separator stops the split
    Captured_Clear();
  }
  // Long components: the display text and the DICOM text are cut to their room.
  Brin_Name_Free(&name);
  std::string dicom = std::string(600, 'f') + "^" + std::string(400, 'g');
  ASSERT_EQ(Make_Brin_Name_From_Str(&name, dicom.c_str(), 0), 1);
  EXPECT_EQ(strlen(name.given), 400u);
  EXPECT_EQ(strlen(Brin_Name_To_Str(&name)), static_cast<size_t>(BRIN_NAME_STR_MAX));
  char buffer[325];
  EXPECT_EQ(strlen(Brin_Name_To_DICOM_Str(&name, buffer, sizeof buffer)), 324u);
}

// UTF-8 names (the texts of other character sets than Latin-1 are decoded to UTF-8): a component
// cut by its 64-byte bound ends before the character the bound falls in, and the display text
// before a character it cannot hold whole, so that both stay UTF-8 and are not shown as
// Latin-1. A Latin-1 component keeps its 64 bytes.
TEST_F(Person_Names, Utf8ComponentsAreCutAtCharacters)
{
  std::string han;  // U+738B, three bytes in UTF-8
  for (int i = 0; i < 70; ++i)
    han += "\xE7\x8E\x8B";
  const std::string given = "ab" + han;
  Brin_Name_Set(&name, han.c_str(), given.c_str(), nullptr, nullptr, std::string(70, '\xE9').c_str());
  ASSERT_NE(name.family, nullptr);
  EXPECT_EQ(std::string(name.family), han.substr(0, 63));    // 21 characters
  EXPECT_EQ(std::string(name.given), given.substr(0, 2 + 60));  // "ab" and 20 characters
  EXPECT_EQ(std::string(name.suffix), std::string(64, '\xE9'));
  for (const char* component : {name.family, name.given})
    EXPECT_TRUE(Is_Utf8(component, strlen(component)));
  Brin_Name_Free(&name);
  // A Latin-1 text is cut on the byte even where its bytes at the bound read as the start of
  // a UTF-8 character ("\xC3\xA9": "Ã©"), as the rest of the text shows it is not UTF-8.
  const std::string latin = std::string(63, 'x') + "\xC3\xA9 M\xFCller";
  Brin_Name_Set(&name, latin.c_str(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(name.family, nullptr);
  EXPECT_EQ(std::string(name.family), latin.substr(0, 64));
  Brin_Name_Free(&name);
  const std::string x(64, 'x');
  Brin_Name_Set(&name, x.c_str(), x.c_str(), x.c_str(), x.c_str(), han.c_str());
  const char* shown = Brin_Name_To_Str(&name);
  ASSERT_NE(shown, nullptr);
  // Prefix, family, given and middle take 261 of the 323 bytes; of the suffix's 21 characters
  // (63 bytes) the 20 that fit whole in the 62 left.
  EXPECT_EQ(std::string(shown), x + " " + x + ", " + x + " " + x + " " + han.substr(0, 60));
  EXPECT_TRUE(Is_Utf8(shown, strlen(shown)));
}

TEST_F(Person_Names, FromFormatReadsFixedWidthFieldsOnlyWhileEmpty)
{
  // A header field without a terminating NUL: the precision keeps the read inside it.
  const char field[10] = {'S', 'm', 'i', 't', 'h', ' ', 'J', 'o', 'h', 'n'};
  char* heap_field = static_cast<char*>(malloc(sizeof field));
  memcpy(heap_field, field, sizeof field);
  EXPECT_EQ(Make_Brin_Name_From_Format(&name, "%10.10s", heap_field, 0), 1);
  free(heap_field);
  EXPECT_EQ(Components(name), "Smith|John|-|-|-|2");
  EXPECT_EQ(Make_Brin_Name_From_Format(&name, "%s", "Other", 0), 1);
  EXPECT_EQ(Components(name), "Smith|John|-|-|-|2");
  EXPECT_EQ(Make_Brin_Name_From_Format(&other, "%s", "", 0), 1);
  EXPECT_EQ(other.state, 0);
  std::string long_text(2000, 'x');
  EXPECT_EQ(Make_Brin_Name_From_Format(&other, "%s", long_text.c_str(), 0), 1);
  EXPECT_EQ(strlen(other.family), 1023u);
}

TEST_F(Person_Names, SetTrimsFoldsAndCutsComponents)
{
  Brin_Name_Set(&name, "  van   der  Berg  ", "Jan", nullptr, "", "a     b");
  EXPECT_EQ(Components(name), "van  der Berg|Jan|-|-|a   b|2");
  std::string long_given(70, 'g');
  Brin_Name_Set(&name, nullptr, long_given.c_str(), "\tM ", "Prof", nullptr);
  EXPECT_EQ(Components(name), "van  der Berg|" + std::string(64, 'g') + "|M|Prof|a   b|3");
  Brin_Name_Set(&name, "   ", nullptr, nullptr, nullptr, nullptr);  // only blanks: removed
  EXPECT_EQ(Components(name), "-|" + std::string(64, 'g') + "|M|Prof|a   b|2");
}

TEST_F(Person_Names, CopyReplacesPresentComponentsOnly)
{
  Brin_Name_Set(&name, "Smith", nullptr, nullptr, "Dr", nullptr);
  Brin_Name_Set(&other, "Jones", "Ann", "B", nullptr, "Jr");
  ASSERT_EQ(Brin_Name_Copy(&other, &name), 1);
  EXPECT_EQ(Components(other), "Smith|Ann|B|Dr|Jr|1");
  EXPECT_NE(other.family, name.family);
  EXPECT_EQ(Brin_Name_Copy(&name, &name), 1);
  Brin_Name_Free(&other);
  EXPECT_EQ(Components(other), "-|-|-|-|-|0");
  Brin_Name_Free(nullptr);
}

TEST_F(Person_Names, CompareFamilyThenGivenIgnoringCase)
{
  const struct {
    const char* a_family;
    const char* a_given;
    const char* b_family;
    const char* b_given;
    int sign;  // -1, 0, 1, or the exact value when its magnitude is above 1
  } cases[] = {
      {"smith", "john", "SMITH", "JOHN", 0},
      {"Adams", "X", "Baker", "X", -1},
      {"Baker", "X", "Adams", "X", 1},
      {"Smith", "Anne", "smith", "Bob", -1},
      {"Smith", "Anne", "Smith", nullptr, 10},
      {"Smith", nullptr, "Smith", "Anne", -10},
      {nullptr, "Anne", "Smith", "Anne", -100},
      {"Smith", "Anne", nullptr, "Anne", 100},
      {"", "", "Smith", "", -1000},
      {"Smith", "", "", "", 1000},
      {"", "", "", "", 0},
  };
  for (const auto& c : cases) {
    Brin_Name a{};
    Brin_Name b{};
    Brin_Name_Set(&a, c.a_family, c.a_given, nullptr, nullptr, nullptr);
    Brin_Name_Set(&b, c.b_family, c.b_given, nullptr, nullptr, nullptr);
    int result = Brin_Name_Compare(&a, &b);
    if (c.sign >= -1 && c.sign <= 1)
      EXPECT_EQ((result > 0) - (result < 0), c.sign) << Components(a) << " vs " << Components(b);
    else
      EXPECT_EQ(result, c.sign) << Components(a) << " vs " << Components(b);
    Brin_Name_Free(&a);
    Brin_Name_Free(&b);
  }
  EXPECT_EQ(Brin_Name_Compare(nullptr, &name), -1000);
  EXPECT_EQ(Brin_Name_Compare(&name, nullptr), 1000);
  EXPECT_EQ(Brin_Name_Compare(nullptr, nullptr), 0);
}

TEST_F(Person_Names, DicomAndDisplayTexts)
{
  const struct {
    const char* family;
    const char* given;
    const char* middle;
    const char* prefix;
    const char* suffix;
    const char* dicom;
    const char* display;
  } cases[] = {
      {"Smith", "John", nullptr, nullptr, nullptr, "Smith^John", "Smith, John"},
      {"Smith", nullptr, nullptr, nullptr, "Jr", "Smith^^^^Jr", "Smith Jr"},
      {nullptr, "John", nullptr, nullptr, nullptr, "^John", ", John"},
      {"Smith", "John", "A", "Dr", "Jr", "Smith^John^A^Dr^Jr", "Dr Smith, John A Jr"},
      {"Smith", nullptr, "A", nullptr, nullptr, "Smith^^A", "Smith A"},
  };
  char buffer[5 * 64 + 5];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dicom);
    Brin_Name_Free(&name);
    Brin_Name_Set(&name, c.family, c.given, c.middle, c.prefix, c.suffix);
    EXPECT_EQ(Or_Null(Brin_Name_To_DICOM_Str(&name, buffer, sizeof buffer)), c.dicom);
    EXPECT_EQ(Or_Null(Brin_Name_To_Str(&name)), c.display);
  }
  // Cut to the buffer.
  char small[8];
  EXPECT_STREQ(Brin_Name_To_DICOM_Str(&name, small, sizeof small), "Smith^^");
  // A name with only a prefix counts as empty.
  Brin_Name_Free(&name);
  Brin_Name_Set(&name, nullptr, nullptr, nullptr, "Dr", nullptr);
  EXPECT_EQ(Brin_Name_To_DICOM_Str(&name, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Brin_Name_To_DICOM_Str(nullptr, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(Brin_Name_To_Str(&name), nullptr);
  EXPECT_EQ(Brin_Name_To_Str(nullptr), nullptr);
}

TEST_F(Person_Names, DisplayTextsStayValidForTheNext127Calls)
{
  Brin_Name_Set(&name, "First", nullptr, nullptr, nullptr, nullptr);
  const char* first = Brin_Name_To_Str(&name);
  Brin_Name_Set(&other, "Other", nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < 127; ++i)
    Brin_Name_To_Str(&other);
  EXPECT_STREQ(first, "First");
  Brin_Name_To_Str(&other);
  EXPECT_STREQ(first, "Other");
}

}  // namespace
