// Date and time values: extraction by template, the two-digit-year repair, normalising,
// comparison and the DICOM and display texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "conv_time_fct.h"

namespace {

// Drives date and time records through their life: set from numbers or text, turned into numbers,
// brought into range, compared, copied and printed. A record's state steers it: 0 is empty, 1
// holds numbers, 2 holds a text and its template still to be read. Extraction turns state 2 into
// numbers or leaves a message. Validation and the two text functions settle such a stored text
// themselves, while comparison treats it as not set. TEMPLATE_DATE and TEMPLATE_TIME are shared by
// all records and, when set, take the place of the template passed in.
class Time_Values : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so texts a record still owns are released even when a test
  // stops halfway.
  void TearDown() override
  {
    Brin_Date_Free(&date);
    Brin_Date_Free(&other_date);
    Brin_Time_Free(&time);
    Brin_Time_Free(&other_time);
  }
  // The empty braces zero each record, giving state 0 and null texts. Tests that never touch a
  // record can therefore still have it freed in TearDown.
  Brin_Date date{};
  Brin_Date other_date{};
  Brin_Time time{};
  Brin_Time other_time{};
};

// Comparing through std::string checks the characters and not the addresses, and turns a null
// pointer into a value that can be compared and printed. A null message, meaning nothing to
// report, so matches an expected nullptr.
std::string Or_Null(const char* text)
{
  return text != nullptr ? text : "(null)";
}

// ---- date extraction ------------------------------------------------------------------------

struct Date_Extract_Case {
  const char* text;
  const char* date_template;
  const char* message;  // nullptr: success
  // Compared only for successful rows; the zeros in the failing rows are fillers.
  int year, month, day;
};

// Without separators the template gives the position of each field; with them the text is split
// there, so "mars" fits under "ccc" and "3" under "mm". Text and template must agree on having
// separators: "2012.03.15" against "yyyymmdd" is refused. Year, month and day are all required,
// which is why "yyyymm" and "dd-dd-yyyy" fail. Extraction leaves a two-digit year as it is, 12 for
// "120315"; adding the century is left to validation.
const Date_Extract_Case Date_Extract_Cases[] = {
    {"20120315", "yyyymmdd", nullptr, 2012, 3, 15},
    {"15-Mar-2012", "dd-mmm-yyyy", nullptr, 2012, 3, 15},
    {"15/mars/2012", "dd/ccc/yyyy", nullptr, 2012, 3, 15},
    {"15Mar2012", "ddmmmyyyy", nullptr, 2012, 3, 15},
    {"120315", "yymmdd", nullptr, 12, 3, 15},
    {"2012-3- 5", "yyyy-mm-dd", nullptr, 2012, 3, 5},  // short and blank-padded fields
    {"2012/03/15", "yyyy/mm/dd", nullptr, 2012, 3, 15},
    {"03.15.2012", "mm.dd.yyyy", nullptr, 2012, 3, 15},
    // A time after the year is dropped; only the first 12 characters are kept anyway.
    {"15.06.2012 10:30", "dd.mm.yyyy", nullptr, 2012, 6, 15},
    // French names of four letters are told apart.
    {"02-juil-2012", "dd-mmm-yyyy", nullptr, 2012, 7, 2},
    {"02-juin-2012", "dd-mmm-yyyy", nullptr, 2012, 6, 2},
    {"2012.03.15", "yyyymmdd",
     "Missmatch between date string (2012.03.15) and template (yyyymmdd)", 0, 0, 0},
    {"20120315", "yyyy.mm.dd",
     "Missmatch between date string (20120315) and template (yyyy.mm.dd)", 0, 0, 0},
    {"2012-03", "yyyy-mm-dd", "Unable to extract date from string", 0, 0, 0},
    {"15-03-2012", "dd-dd-yyyy", "Unable to extract date from string", 0, 0, 0},
    {"201203", "yyyymmdd", "Unable to extract date from string", 0, 0, 0},
    {"20120315", "yyyymm", "Unable to extract date from string", 0, 0, 0},
};

TEST_F(Time_Values, DateExtractionFollowsTheTemplate)
{
  for (const Date_Extract_Case& c : Date_Extract_Cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.date_template);
    Brin_Date_Free(&date);
    // The return value is the new state: 2 says the text is stored but not read yet, 0 would say
    // the input was refused.
    ASSERT_EQ(Brin_Date_Set_From_Str(&date, c.text, c.date_template), 2);
    const char* message = Brin_Date_Extract(&date);
    EXPECT_EQ(Or_Null(message), Or_Null(c.message));
    // Texts are released whatever the outcome.
    EXPECT_EQ(date.date_str, nullptr);
    EXPECT_EQ(date.date_template, nullptr);
    if (c.message != nullptr) {
      // A failed extraction empties the record, so no partly read date is left to be taken for a
      // real one.
      EXPECT_EQ(date.state, 0);
      continue;
    }
    int year = 0, month = 0, day = 0;
    // The return value tells whether the record held numbers; an empty record gives 0.
    ASSERT_EQ(Brin_Date_Get(&date, &year, &month, &day), 1);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
}

TEST_F(Time_Values, DateExtractionWithoutUsableInput)
{
  // Nothing stored.
  EXPECT_EQ(Or_Null(Brin_Date_Extract(&date)), "Unable to extract date from empty string");
  // A blank field: empty, and nothing to report.
  Brin_Date_Set_From_Str(&date, "  0315", "yymmdd");
  // A null message alone does not prove that a date was read. Here the two year characters are
  // blank, so the field counts as not filled in, and only the state shows that the record is
  // empty.
  EXPECT_EQ(Brin_Date_Extract(&date), nullptr);
  EXPECT_EQ(date.state, 0);
  // Refused inputs change nothing.
  Brin_Date_Set(&date, 2001, 2, 3);
  // Text and template must both be present and non-empty. A refusal returns 0 before the old value
  // is touched, so 2001 survives all three calls.
  EXPECT_EQ(Brin_Date_Set_From_Str(&date, nullptr, "yyyymmdd"), 0);
  EXPECT_EQ(Brin_Date_Set_From_Str(&date, "20120315", ""), 0);
  EXPECT_EQ(Brin_Date_Set_From_Str(&date, "", "yyyymmdd"), 0);
  EXPECT_EQ(date.state, 1);
  EXPECT_EQ(date.year, 2001);
  // The text is cut to 12 characters.
  Brin_Date_Set_From_Str(&date, "20120315 and a long tail", "yyyymmdd");
  // Eight digits, a blank and "and" make the 12 characters that are kept.
  EXPECT_STREQ(date.date_str, "20120315 and");
}

TEST_F(Time_Values, TemplateOverrideReplacesEveryDateAndTimeTemplate)
{
  char date_override[] = "dd/mm/yyyy";
  char time_override[] = "hh:mm:ss";
  TEMPLATE_DATE = date_override;
  TEMPLATE_TIME = time_override;
  // The template passed here does not fit a text with slashes. The extraction can succeed only
  // because TEMPLATE_DATE wins over it.
  Brin_Date_Set_From_Str(&date, "15/03/2012", "yyyymmdd");
  EXPECT_EQ(Brin_Date_Extract(&date), nullptr);
  EXPECT_EQ(date.year, 2012);
  Brin_Time_Set_From_Str(&time, "10:15:30", "hh:mm:ss");
  EXPECT_EQ(Brin_Time_Extract(&time), nullptr);
  EXPECT_EQ(time.minute, 15);
  EXPECT_EQ(time.seconds, 30.0f);
}

TEST_F(Time_Values, LongTemplatesGiveBoundedMessages)
{
  // The template is 300 characters long, far more than the message can hold.
  std::string long_template = "yyyy.mm.dd" + std::string(290, 'x');
  Brin_Date_Set_From_Str(&date, "20120315", long_template.c_str());
  std::string message = Or_Null(Brin_Date_Extract(&date));
  // The message stops at 79 characters. The wording, the date and "yyyy.mm.dd" take 65 of them,
  // which leaves room for 14 of the 290 'x'.
  EXPECT_EQ(message.size(), 79u);
  EXPECT_EQ(message.rfind("Missmatch between date string (20120315) and template (yyyy.mm.dd", 0), 0u);

  // TEMPLATE_TIME replaces the "hhmmss" passed below, so the message quotes this unusable
  // template: 23 characters of wording, then 56 'x' up to the same limit of 79.
  std::string time_template(300, 'x');
  TEMPLATE_TIME = &time_template[0];
  Brin_Time_Set_From_Str(&time, "101530", "hhmmss");
  message = Or_Null(Brin_Time_Extract(&time));
  EXPECT_EQ(message.size(), 79u);
  EXPECT_EQ(message.rfind("invalid time template (xxx", 0), 0u);

  // A long positional template against a long text.
  TEMPLATE_TIME = nullptr;
  // The stored text is cut to 12 characters while the template still names positions up to 300.
  // Extraction has to end in a message and not read past the text.
  std::string text(300, '1');
  std::string positional = "yyyymmdd" + std::string(292, 'y');
  TEMPLATE_DATE = &positional[0];
  Brin_Date_Set_From_Str(&date, text.c_str(), "yyyymmdd");
  EXPECT_EQ(Or_Null(Brin_Date_Extract(&date)), "Unable to extract date from string");
}

// ---- validation -------------------------------------------------------------------------------

struct Validate_Case {
  // With allow_old set, years from 1801 on are accepted and 2087 is no longer moved to 1987.
  // Without it the accepted years run from 1981 to 2050.
  int year, month, day, allow_old;
  const char* message;
  // The valid_ fields are checked only when state is 1; in refused rows they just document the
  // date.
  int state, valid_year, valid_month, valid_day;
};

// Two-digit years get their century first: 12 becomes 2012, and 85 becomes 1985 because 2085 would
// lie beyond the range. Day and month are swapped only if that gives a real month: 13 and 5 become
// May 13th, while month 25 with day 13 is refused. A message does not always mean refusal, as the
// 2087 row reports its repair and still ends in state 1. An all-zero date counts as empty and
// gives no message.
const Validate_Case Validate_Cases[] = {
    {12, 3, 15, 0, nullptr, 1, 2012, 3, 15},
    {85, 3, 15, 0, nullptr, 1, 1985, 3, 15},
    {59, 3, 15, 0, "invalid year in date (=2059)", 0, 2059, 3, 15},  // beyond 2050: no repair
    {65, 3, 15, 0, "invalid year in date (=1965)", 0, 1965, 3, 15},
    {5, 3, 15, 1, nullptr, 1, 2005, 3, 15},
    {15, 3, 15, 1, nullptr, 1, 1915, 3, 15},
    {2087, 4, 1, 0, "fixed a probable Y2K bug. Year in date changed from (2087) to (1987)", 1,
     1987, 4, 1},
    {2087, 4, 1, 1, "invalid year in date (=2087)", 0, 2087, 4, 1},
    {2055, 4, 1, 0, "invalid year in date (=2055)", 0, 2055, 4, 1},
    {1980, 4, 1, 0, "invalid year in date (=1980)", 0, 1980, 4, 1},
    {1981, 4, 1, 0, nullptr, 1, 1981, 4, 1},
    {2050, 4, 1, 0, nullptr, 1, 2050, 4, 1},
    {1801, 4, 1, 1, nullptr, 1, 1801, 4, 1},
    {1800, 4, 1, 1, "invalid year in date (=1800)", 0, 1800, 4, 1},
    {2012, 13, 5, 0, nullptr, 1, 2012, 5, 13},
    {2012, 25, 13, 0, "invalid month in date (=25)", 0, 2012, 25, 13},
    {2012, 0, 13, 0, "invalid month in date (=0)", 0, 2012, 0, 13},
    {2012, 3, 0, 0, "invalid day in date (=0)", 0, 2012, 3, 0},
    {2012, 3, 32, 0, "invalid day in date (=32)", 0, 2012, 3, 32},
    {0, 0, 0, 0, nullptr, 0, 0, 0, 0},
};

TEST_F(Time_Values, ValidateRepairsCenturiesAndRefusesImpossibleDates)
{
  for (const Validate_Case& c : Validate_Cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day) + " allow_old " + std::to_string(c.allow_old));
    // Setting numbers overwrites what the previous case left, including a state of 0 after a
    // refusal, so the record needs no release between cases.
    Brin_Date_Set(&date, c.year, c.month, c.day);
    EXPECT_EQ(Or_Null(Brin_Date_Validate(&date, c.allow_old)), Or_Null(c.message));
    EXPECT_EQ(date.state, c.state);
    if (c.state == 1) {
      EXPECT_EQ(date.year, c.valid_year);
      EXPECT_EQ(date.month, c.valid_month);
      EXPECT_EQ(date.day, c.valid_day);
    }
  }
}

// Validation of a record in state 2 extracts the text first and then applies the century rules, so
// one call takes "850315" to 1985. A message from the extraction is handed on unchanged.
TEST_F(Time_Values, ValidateExtractsStoredText)
{
  const struct {
    const char* text;
    int allow_old;
    const char* message;
    // Zero marks a case that must be refused.
    int year;
  } cases[] = {
      {"120315", 0, nullptr, 2012},
      {"850315", 0, nullptr, 1985},
      {"650315", 0, "invalid year in date (=1965)", 0},
      {"050315", 1, nullptr, 2005},
      {"150315", 1, nullptr, 1915},
      {"12.03.15", 0, "Missmatch between date string (12.03.15) and template (yymmdd)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Brin_Date_Set_From_Str(&date, c.text, "yymmdd");
    EXPECT_EQ(Or_Null(Brin_Date_Validate(&date, c.allow_old)), Or_Null(c.message));
    EXPECT_EQ(date.state, c.year != 0 ? 1 : 0);
    if (c.year != 0) {
      EXPECT_EQ(date.year, c.year);
    }
  }
}

// ---- time extraction and normalising -------------------------------------------------------

struct Time_Extract_Case {
  const char* text;
  const char* time_template;
  const char* message;
  // State 1 means the time was read and 0 that the text was unusable. It stays 2 when the template
  // is at fault.
  int state, hour, minute;
  float seconds;  // before extraction the seconds hold 7
};

// Hour and minute are required, seconds are optional: "1015" leaves the seconds as they were. The
// fraction is read only if the text has a '.' where the template has one, and it ends at the first
// character that is not a digit, so "30.5x7" gives 30.5.
const Time_Extract_Case Time_Extract_Cases[] = {
    {"101530.5", "hhmmss.ffffff", nullptr, 1, 10, 15, 30.5f},
    {"1015", "hhmmss", nullptr, 1, 10, 15, 7.0f},
    {"10:15:30.1234", "hh:mm:ss.ffff", nullptr, 1, 10, 15, 30.1234f},
    {"101530", "hhmmss.ffffff", nullptr, 1, 10, 15, 30.0f},
    {"10153055", "hhmmss.ff", nullptr, 1, 10, 15, 30.0f},  // no '.' where the template has one
    {"101530.5x7", "hhmmss.fff", nullptr, 1, 10, 15, 30.5f},
    {"1", "hhmmss", "Unable to extract time from string (=1)", 0, 0, 0, 7.0f},
    {"101530", "mmss", "invalid time template (mmss)", 2, 0, 0, 7.0f},
    // The hour read before the missing minute stays.
    {"10", "hh", "invalid time template (hh)", 2, 10, 0, 7.0f},
};

TEST_F(Time_Values, TimeExtractionFollowsTheTemplate)
{
  for (const Time_Extract_Case& c : Time_Extract_Cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.time_template);
    Brin_Time_Free(&time);
    // Storing a text keeps the numbers already in the record. The 7 set here therefore shows up
    // afterwards wherever extraction did not write the seconds.
    Brin_Time_Set(&time, 0, 0, 7.0f);
    Brin_Time_Set_From_Str(&time, c.text, c.time_template);
    ASSERT_EQ(time.state, 2);
    EXPECT_EQ(Or_Null(Brin_Time_Extract(&time)), Or_Null(c.message));
    EXPECT_EQ(time.state, c.state);
    if (c.state == 0)
      continue;
    EXPECT_EQ(time.hour, c.hour);
    EXPECT_EQ(time.minute, c.minute);
    EXPECT_FLOAT_EQ(time.seconds, c.seconds);
  }
}

TEST_F(Time_Values, TimeTextIsCutToItsTemplate)
{
  EXPECT_EQ(Or_Null(Brin_Time_Extract(&time)), "Unable to extract date from empty string");
  Brin_Time_Set_From_Str(&time, "101530.123456", "hhmmss");
  // A template of six characters keeps six characters of text, so the fraction is gone before
  // extraction starts.
  EXPECT_STREQ(time.time_str, "101530");
  std::string long_text(200, '1');
  std::string long_template = "hhmmss" + std::string(194, 'f');
  Brin_Time_Set_From_Str(&time, long_text.c_str(), long_template.c_str());
  // Even with a template of 200 characters the stored text ends at 79.
  EXPECT_EQ(strlen(time.time_str), 79u);
  Brin_Time_Set_From_Str(&time, nullptr, "hhmmss");
  Brin_Time_Set_From_Str(&time, "1015", "");
  EXPECT_EQ(strlen(time.time_str), 79u);  // unchanged
}

// Setting a record from its own stored text reads the text before the old copy goes.
TEST_F(Time_Values, TextsSetFromTheirOwnCopy)
{
  Brin_Date_Set_From_Str(&date, "20120315", "yyyymmdd");
  // Both arguments point into the record being set, so releasing its texts before copying them
  // would read freed memory.
  EXPECT_EQ(Brin_Date_Set_From_Str(&date, date.date_str, date.date_template), 2);
  EXPECT_STREQ(date.date_str, "20120315");
  EXPECT_STREQ(date.date_template, "yyyymmdd");
  Brin_Time_Set_From_Str(&time, "101530", "hhmmss");
  Brin_Time_Set_From_Str(&time, time.time_str, time.time_template);
  EXPECT_STREQ(time.time_str, "101530");
  EXPECT_STREQ(time.time_template, "hhmmss");
}

struct Normalise_Case {
  int hour, minute;
  float seconds;
  int want_hour, want_minute;
  float want_seconds;
};

// Seconds carry into minutes, minutes into hours, and whole days are dropped: 23:59:61 gives
// 0:00:01. Negative seconds borrow, so 10:00 less 5 seconds is 9:59:55. In the last row 60 less a
// billionth rounds to 60 in a float, which must carry once more or the seconds would leave their
// range.
const Normalise_Case Normalise_Cases[] = {
    {23, 59, 61.0f, 0, 0, 1.0f},
    {10, 0, -5.0f, 9, 59, 55.0f},
    {0, 0, -1.0f, 23, 59, 59.0f},
    {10, 15, 30.25f, 10, 15, 30.25f},
    {30, 0, 0.0f, 6, 0, 0.0f},
    {0, 200, 0.0f, 3, 20, 0.0f},
    {1, 2, 100000000.0f, 10, 48, 40.0f},   // nine digits: 1157 days and 35,200 s
    {1, 2, -100000000.0f, 15, 15, 20.0f},  // borrows the other way
    {0, 0, -1.0e-9f, 0, 0, 0.0f},          // a remainder that rounds up to 60 carries
};

TEST_F(Time_Values, NormaliseCarriesInWideIntegers)
{
  for (const Normalise_Case& c : Normalise_Cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                 std::to_string(c.seconds));
    Brin_Time_Set(&time, c.hour, c.minute, c.seconds);
    EXPECT_EQ(Brin_Time_Normalise(&time), nullptr);
    EXPECT_EQ(time.hour, c.want_hour);
    EXPECT_EQ(time.minute, c.want_minute);
    EXPECT_FLOAT_EQ(time.seconds, c.want_seconds);
  }
  // The largest float, about 3.4e38, fits no 64-bit integer. No exact time is expected of it, only
  // that each field ends up within its range.
  Brin_Time_Set(&time, 255, 255, std::numeric_limits<float>::max());
  EXPECT_EQ(Brin_Time_Normalise(&time), nullptr);
  EXPECT_LT(time.hour, 24);
  EXPECT_LT(time.minute, 60);
  EXPECT_GE(time.seconds, 0.0f);
  EXPECT_LT(time.seconds, 60.0f);
}

TEST_F(Time_Values, NormaliseRefusesNonFiniteSeconds)
{
  const float values[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  for (float value : values) {
    Brin_Time_Set(&time, 10, 15, value);
    const char* message = Brin_Time_Normalise(&time);
    ASSERT_NE(message, nullptr);
    // Only the start is compared, as the C library decides how a NaN or an infinity is spelled.
    EXPECT_EQ(std::string(message).rfind("invalid seconds in time (=", 0), 0u) << message;
    EXPECT_EQ(time.state, 0);
  }
  // The refusal above emptied the record, and an empty one gives no message.
  EXPECT_EQ(Brin_Time_Normalise(&time), nullptr);  // empty: nothing to do
}

// ---- setters from C time values --------------------------------------------------------------

TEST_F(Time_Values, SettersFromTimeValuesUseLocalTimeAndRefuseNegatives)
{
  int year, month, day, hour, minute;
  float seconds;
  // 1331806530 is 15,414 whole days and 36,930 seconds after the epoch, which is 2012-03-15
  // 10:15:30 in UTC. In another time zone the expected hour would differ, and possibly the day.
  ASSERT_EQ(Brin_Date_Set_From_Time(&date, 1331806530), 1);  // TZ=UTC
  ASSERT_EQ(Brin_Time_Set_From_Time(&time, 1331806530), 1);
  Brin_Date_Get(&date, &year, &month, &day);
  Brin_Time_Get(&time, &hour, &minute, &seconds);
  EXPECT_EQ(year * 10000 + month * 100 + day, 20120315);
  EXPECT_EQ(hour * 100 + minute, 1015);
  EXPECT_EQ(seconds, 30.0f);
  // Zero is a valid time, midnight at the epoch in UTC; refusal starts below it.
  ASSERT_EQ(Brin_Time_Set_From_Time32(&time, 0), 1);
  EXPECT_EQ(time.hour + time.minute + time.seconds, 0.0f);

  Brin_Date_Set(&date, 2001, 2, 3);
  Brin_Time_Set(&time, 4, 5, 6.0f);
  // A negative value returns 0 and leaves the earlier date or time in place, as the checks on 2001
  // and hour 4 show.
  EXPECT_EQ(Brin_Date_Set_From_Time(&date, -1), 0);
  EXPECT_EQ(Brin_Time_Set_From_Time32(&time, INT32_MIN), 0);
  EXPECT_EQ(Brin_Time_Set_From_Time(&time, -86400), 0);
  EXPECT_EQ(date.year, 2001);
  EXPECT_EQ(time.hour, 4);
  EXPECT_EQ(Brin_Date_Get(&other_date, &year, &month, &day), 0);
}

// ---- comparison, copy, free ------------------------------------------------------------------

TEST_F(Time_Values, CompareOrdersMissingFirstThenFieldByField)
{
  Brin_Date_Set(&date, 2012, 3, 15);
  Brin_Date_Set_From_Str(&other_date, "20120315", "yyyymmdd");
  EXPECT_EQ(Brin_Date_Compare(&other_date, &date), -1000);  // stored text counts as not set
  EXPECT_EQ(Brin_Date_Compare(&date, &other_date), 1000);
  EXPECT_EQ(Brin_Date_Compare(nullptr, &date), -1000);
  EXPECT_EQ(Brin_Date_Compare(&date, nullptr), 1000);
  EXPECT_EQ(Brin_Date_Compare(nullptr, nullptr), 0);
  Brin_Date_Free(&other_date);
  EXPECT_EQ(Brin_Date_Compare(&other_date, &other_date), 0);
  // The size of the result names the first field that differs: 100 for the year, 10 for the month,
  // 1 for the day. It is negative when the first date is earlier. 2011-12-31 gives 100 although
  // its month and day are the larger ones, because the year decides.
  const struct {
    int year, month, day, want;
  } dates[] = {{2012, 3, 15, 0}, {2013, 1, 1, -100}, {2011, 12, 31, 100},
               {2012, 4, 1, -10}, {2012, 2, 28, 10},  {2012, 3, 16, -1}, {2012, 3, 14, 1}};
  for (const auto& c : dates) {
    Brin_Date_Set(&other_date, c.year, c.month, c.day);
    EXPECT_EQ(Brin_Date_Compare(&date, &other_date), c.want) << c.year << c.month << c.day;
  }

  Brin_Time_Set(&time, 10, 15, 30.5f);
  // The same scale applies to hour, minute and seconds. Seconds are compared with their fraction:
  // 30.5 against 30.75 gives -1, not 0.
  const struct {
    int hour, minute;
    float seconds;
    int want;
  } times[] = {{10, 15, 30.5f, 0}, {11, 0, 0.0f, -100}, {9, 59, 59.0f, 100},
               {10, 16, 0.0f, -10}, {10, 14, 59.0f, 10}, {10, 15, 30.75f, -1},
               {10, 15, 30.25f, 1}};
  for (const auto& c : times) {
    Brin_Time_Set(&other_time, c.hour, c.minute, c.seconds);
    EXPECT_EQ(Brin_Time_Compare(&time, &other_time), c.want) << c.hour << c.minute << c.seconds;
  }
  Brin_Time_Set_From_Str(&other_time, "101530", "hhmmss");
  EXPECT_EQ(Brin_Time_Compare(&other_time, &time), -1000);
  EXPECT_EQ(Brin_Time_Compare(&time, nullptr), 1000);
}

TEST_F(Time_Values, CopyDuplicatesStoredTextsAndReleasesOldOnes)
{
  Brin_Date_Set_From_Str(&date, "15-Mar-2012", "dd-mmm-yyyy");
  Brin_Date_Set_From_Str(&other_date, "20000101", "yyyymmdd");
  ASSERT_EQ(Brin_Date_Copy(&other_date, &date), 1);
  // The copy must own its texts: extracting it releases them, and the source still has to hold
  // "15-Mar-2012" afterwards.
  ASSERT_NE(other_date.date_str, date.date_str);
  EXPECT_EQ(Brin_Date_Extract(&other_date), nullptr);
  EXPECT_EQ(other_date.month, 3);
  EXPECT_STREQ(date.date_str, "15-Mar-2012");
  // A set source over a destination holding texts leaves none behind (the leak checker sees).
  Brin_Date_Set_From_Str(&other_date, "20000101", "yyyymmdd");
  Brin_Date_Set(&date, 1999, 1, 2);
  ASSERT_EQ(Brin_Date_Copy(&other_date, &date), 1);
  EXPECT_EQ(other_date.state, 1);
  EXPECT_EQ(other_date.date_str, nullptr);
  // Copying a record onto itself must not release or clear what it is about to read.
  EXPECT_EQ(Brin_Date_Copy(&date, &date), 1);
  EXPECT_EQ(date.year, 1999);

  Brin_Time_Set_From_Str(&time, "101530", "hhmmss");
  ASSERT_EQ(Brin_Time_Copy(&other_time, &time), 1);
  EXPECT_EQ(Brin_Time_Extract(&other_time), nullptr);
  EXPECT_EQ(other_time.minute, 15);

  Brin_Time_Free(&time);
  EXPECT_EQ(time.state, 0);
  EXPECT_EQ(time.time_str, nullptr);
  Brin_Date_Free(nullptr);
  Brin_Time_Free(nullptr);
}

// ---- texts -----------------------------------------------------------------------------------

TEST_F(Time_Values, DicomAndDisplayTexts)
{
  // Seconds within about half a millisecond of a whole number print without a fraction: 30.9995
  // becomes 31 and 30.0005 becomes 30. Otherwise the DICOM text has six decimals and the display
  // text three.
  const struct {
    bool with_date, with_time;
    float seconds;
    const char* dicom;
    const char* display;
  } cases[] = {
      {true, true, 30.25f, "20120315101530.250000", "15 Mar 2012  10:15:30.250"},
      {true, true, 30.9995f, "20120315101531", "15 Mar 2012  10:15:31"},
      {true, true, 30.0005f, "20120315101530", "15 Mar 2012  10:15:30"},
      {true, true, 7.0f, "20120315101507", "15 Mar 2012  10:15:07"},
      {true, false, 0.0f, "20120315", "15 Mar 2012"},
      {false, true, 30.5f, "101530.500000", "10:15:30.500"},
      {false, false, 0.0f, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dicom);
    Brin_Date_Free(&date);
    Brin_Time_Free(&time);
    if (c.with_date)
      Brin_Date_Set(&date, 2012, 3, 15);
    if (c.with_time)
      Brin_Time_Set(&time, 10, 15, c.seconds);
    EXPECT_EQ(Or_Null(Brin_Date_Time_To_DICOM_Str(&date, &time)), c.dicom);
    EXPECT_EQ(Or_Null(Brin_Date_Time_To_Str(&date, &time)), c.display);
  }
  // The two functions differ when both pointers are null: the display text is null, the DICOM text
  // an empty string. Given empty records, both return an empty string.
  EXPECT_EQ(Brin_Date_Time_To_Str(nullptr, nullptr), nullptr);
  EXPECT_STREQ(Brin_Date_Time_To_DICOM_Str(nullptr, nullptr), "");
}

TEST_F(Time_Values, TextsSettleStoredValuesFirst)
{
  Brin_Date_Set_From_Str(&date, "120315", "yymmdd");
  // 23:59:61 normalises to 00:00:01, but the day that passes is not added to the date, so the text
  // still says the 15th.
  Brin_Time_Set_From_Str(&time, "235961", "hhmmss");
  EXPECT_STREQ(Brin_Date_Time_To_DICOM_Str(&date, &time), "20120315000001");
  Brin_Date_Set_From_Str(&date, "650315", "yymmdd");  // refused by validation: left out
  // The result is empty and not null, since a record was passed even though its date was refused.
  EXPECT_STREQ(Brin_Date_Time_To_Str(&date, nullptr), "");
}

TEST_F(Time_Values, TextsOfValuesNeverNormalisedStayInBounds)
{
  Brin_Date_Set(&date, 65535, 255, 255);
  Brin_Time_Set(&time, 255, 255, -std::numeric_limits<float>::max());
  std::string dicom = Brin_Date_Time_To_DICOM_Str(&date, &time);
  EXPECT_EQ(dicom.rfind("65535255255255255-3402823", 0), 0u) << dicom;
  std::string display = Brin_Date_Time_To_Str(&date, &time);
  EXPECT_EQ(display.rfind("255 ??? 65535  255:255:-3402823", 0), 0u) << display;
  Brin_Time_Set(&time, 1, 2, std::nanf(""));
  EXPECT_STREQ(Brin_Date_Time_To_DICOM_Str(nullptr, &time), "0102nan");
}

TEST(Month_Names, FromNameAndBack)
{
  // French and English names are accepted in upper or lower case, in full or shortened. "juin" and
  // "juillet" share their first three letters, so the fourth decides. "ju" could be either and
  // gives 0, the answer for an unknown name.
  const struct {
    const char* name;
    int month;
  } cases[] = {{"JANVIER", 1}, {"fev", 2}, {"February", 2}, {"mars", 3}, {"Avril", 4},
               {"apr", 4},     {"MAY", 5}, {"Juin", 6},     {"june", 6}, {"juillet", 7},
               {"jul", 7},     {"aout", 8}, {"Aug", 8},     {"sept", 9}, {"oct", 10},
               {"nov", 11},    {"dec", 12}, {"ju", 0},      {"xyz", 0},  {"", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(Brin_Month_From_Name(c.name), c.month) << c.name;
  EXPECT_EQ(Brin_Month_From_Name(nullptr), 0);
  EXPECT_STREQ(Brin_Month_Name(1), "Jan");
  EXPECT_STREQ(Brin_Month_Name(12), "Dec");
  // A month outside 1 to 12 yields a printable text and never a null pointer.
  EXPECT_STREQ(Brin_Month_Name(0), "???");
  EXPECT_STREQ(Brin_Month_Name(13), "???");
}

}  // namespace
