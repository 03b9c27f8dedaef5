// Words of the conversion rules: every variable name, the computed values and the literals.
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "NEMA_Tag_Attribute.h"
#include "env_setting.h"
#include "test_rules_support.h"

using namespace rules_test;

namespace {

using Locate_Test = Rules_Test;

#define AT(f) [](Brin_Image* i) -> void* { return &i->f; }
#define VAR(v) [](Brin_Image*) -> void* { return &(v); }

// The rows of the list of the record's fields that the rules see, as the locator must find them.
struct List_Word {
  const char* word;
  int type;
  void* (*field)(Brin_Image*);
  size_t field_size;
};
#define SIZE_OF(f) sizeof(std::declval<Brin_Image&>().f)
#define WORD_ROW(word, type, f) {word, type, AT(f), SIZE_OF(f)},
const List_Word List_Words[] = {
#define BRIN_TEXT_AS(f, word) WORD_ROW(word, RULE_TEXT, f)
#define BRIN_DATE_AS(f, word) WORD_ROW(word, RULE_DATE, f)
#define BRIN_TIME_AS(f, word) WORD_ROW(word, RULE_TIME, f)
#define BRIN_NAME_AS(f, word)                                                             \
  WORD_ROW(word, RULE_NAME, f) WORD_ROW(word "_FAMILY", RULE_TEXT, f.family)              \
  WORD_ROW(word "_GIVEN", RULE_TEXT, f.given) WORD_ROW(word "_MIDDLE", RULE_TEXT, f.middle) \
  WORD_ROW(word "_PREFIX", RULE_TEXT, f.prefix) WORD_ROW(word "_SUFFIX", RULE_TEXT, f.suffix)
#define BRIN_VALUE_AS(type, f, word) WORD_ROW(word, type, f)
#include "conv_image_fields.inc"
};

// The bytes of the value a type code points to.
size_t Width_Of(int type)
{
  switch (type) {
    case RULE_TEXT: return sizeof(char*);
    case RULE_NAME: return sizeof(Brin_Name);
    case RULE_DATE: return sizeof(Brin_Date);
    case RULE_TIME: return sizeof(Brin_Time);
    case RULE_INT8:
    case RULE_UINT8: return 1;
    case RULE_INT16:
    case RULE_UINT16:
    case RULE_FORMAT:
    case RULE_SCAN_TYPE:
    case RULE_MODALITY: return 2;
    case RULE_INT32:
    case RULE_UINT32:
    case RULE_FLOAT:
    case RULE_HEX: return 4;
    default: return 0;
  }
}

TEST_F(Locate_Test, EveryWordOfTheRecordListNamesItsField)
{
  std::set<std::string> seen;
  for (const List_Word& row : List_Words) {
    SCOPED_TRACE(row.word);
    EXPECT_TRUE(seen.insert(row.word).second) << "named twice";
    EXPECT_EQ(std::string(row.word).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
              std::string::npos);
    EXPECT_EQ(Width_Of(row.type), row.field_size);
    int type = 0;
    // Found as the list's field: no word matched before the list's takes it.
    EXPECT_EQ(Rules_Locate(nullptr, row.word, ima, &type), row.field(ima));
    EXPECT_EQ(type, row.type);
  }
}

TEST_F(Locate_Test, EveryVariableNamesItsField)
{
  // The words outside the record list, and those of the list whose field is easy to get wrong.
  struct Case {
    const char* word;
    int type;
    void* (*field)(Brin_Image*);
  } cases[] = {
      {"TEMPLATE_TIME", RULE_TEXT, VAR(TEMPLATE_TIME)},
      {"TEMPLATE_DATE", RULE_TEXT, VAR(TEMPLATE_DATE)},
      {"TRACE_MODE", RULE_INT8, VAR(TRACE_MODE)},
      {"AUDIT_MODE", RULE_INT8, VAR(AUDIT_MODE)},
      {"FILE_PATH", RULE_TEXT, AT(path)},
      {"FILE_NAME", RULE_TEXT, AT(name)},
      {"FILE_EXT", RULE_TEXT, AT(ext)},
      {"USER_0", RULE_TEXT, VAR(Rules_User[0])},
      {"PATH_9", RULE_TEXT, VAR(Rules_Path[9])},
      {"STRING_4", RULE_TEXT, VAR(Rules_String[4])},
      {"INT_3", RULE_INT32, VAR(Rules_Int[3])},
      {"FLOAT_7", RULE_FLOAT, VAR(Rules_Float[7])},
      {"BACKGROUND_R", RULE_UINT8, VAR(Rules_Background[0])},
      {"BACKGROUND_G", RULE_UINT8, VAR(Rules_Background[1])},
      {"BACKGROUND_B", RULE_UINT8, VAR(Rules_Background[2])},
      {"PATIENT_NAME_FAMILY", RULE_TEXT, AT(g3.patient_name.family)},
      {"COMMENT_1", RULE_TEXT, AT(g3.comments[0])},
      {"COMMENT_9", RULE_TEXT, AT(g3.comments[8])},
      {"RESCALE_INTERCEPT", RULE_FLOAT, AT(g2.pix_offset)},
      {"RESCALE_SLOPE", RULE_FLOAT, AT(g2.pix_scale)},
      // The FLOAT_ prefix takes only numbers: these four still reach their fields.
      {"FLOAT_MIN", RULE_FLOAT, AT(g2.float_min)},
      {"FLOAT_MAX", RULE_FLOAT, AT(g2.float_max)},
      {"FLOAT_OFFSET", RULE_FLOAT, AT(g2.float_offset)},
      {"FLOAT_SCALE", RULE_FLOAT, AT(g2.float_scale)},
      // Rows are y, columns x (the word naming the other field would be a fault).
      {"IMAGE_ROWS", RULE_UINT16, AT(y)},
      {"IMAGE_COLUMN", RULE_UINT16, AT(x)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int type = 0;
    EXPECT_EQ(Rules_Locate(nullptr, c.word, ima, &type), c.field(ima));
    EXPECT_EQ(type, c.type);
  }
  // Case counts, and a numbered variable has one digit.
  for (const char* word : {"patient_id", "INT_10", "USER_", "PATH_-1", "COMMENT_0", "NOTHING"}) {
    SCOPED_TRACE(word);
    int type = -1;
    EXPECT_EQ(Rules_Locate(nullptr, word, ima, &type), nullptr);
    EXPECT_EQ(type, -1);  // written only on success
  }
  // Without a record, record words name nothing and process-wide ones still resolve.
  int type = 0;
  EXPECT_EQ(Rules_Locate(nullptr, "PATIENT_ID", nullptr, &type), nullptr);
  EXPECT_EQ(Rules_Locate(nullptr, "INT_0", nullptr, &type), &Rules_Int[0]);
}

TEST_F(Locate_Test, ComputedValuesComeFromRingSlots)
{
  int type = 0;
  void* first = Rules_Locate(nullptr, "CURRENT_TIME", ima, &type);
  void* second = Rules_Locate(nullptr, "CURRENT_TIME", ima, &type);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(type, RULE_TIME);
  EXPECT_EQ(static_cast<Brin_Time*>(first)->state, BRIN_VALUE_SET);
  auto* today = static_cast<Brin_Date*>(Rules_Locate(nullptr, "CURRENT_DATE", ima, &type));
  ASSERT_NE(today, nullptr);
  EXPECT_EQ(type, RULE_DATE);
  EXPECT_GE(today->year, 2024);

  Prog_Info.name = "\"Halcyra\"";
  Prog_Info.version = "5.0";
  EXPECT_EQ(Text("PROG_NAME"), "Halcyra");
  EXPECT_EQ(Text("PROG_VERSION"), "5.0");
  EXPECT_EQ(Rules_Text_Capacity(Rules_Locate(nullptr, "PROG_NAME", ima, &type)), -1);

  // The environment gives texts of any length: the copy is cut to its slot.
  std::string long_name(400, 'u');
  {
    Env_Setting user_name("USERNAME", long_name.c_str());
    EXPECT_EQ(Text("CURRENT_USER"), long_name.substr(0, RULES_TEXT_SLOT_SIZE - 1));
  }
  Env_Setting no_user_name("USERNAME", nullptr);
  Env_Setting user("USER", "alice");
  EXPECT_EQ(Text("CURRENT_USER"), "alice");
  Env_Setting no_domain("USERDOMAIN", nullptr);
  EXPECT_EQ(Text("CURRENT_STATION"), "Unknown");

  // 2005-03-04 10:20:30 as one number of seconds.
  Brin_Date_Set(&ima->g1.study_date, 2005, 3, 4);
  Brin_Time_Set_Int(&ima->g1.study_time, 10, 20, 30);
  auto* moment = static_cast<uint32_t*>(Rules_Locate(nullptr, "STUDY_DATE_TIME", ima, &type));
  ASSERT_NE(moment, nullptr);
  EXPECT_EQ(type, RULE_UINT32);
  EXPECT_EQ(*moment, ((((5u * 12 + 3) * 31 + 4) * 24 + 10) * 60 + 20) * 60 + 30);
}

TEST_F(Locate_Test, Literals)
{
  struct Case {
    const char* word;
    int type;  // 0: NULL
    double value;
  } cases[] = {
      {"0x1F", RULE_HEX, 31},     {"0XfF", RULE_HEX, 255},   {"12", RULE_INT32, 12},
      {"-5", RULE_INT32, -5},     {"1.5e3", RULE_FLOAT, 1500}, {"-.25", RULE_FLOAT, -0.25},
      {"7", RULE_INT32, 7},       {"1a", 0, 0},              {"x", 0, 0},
      {"0x", 0, 0},               {"0x1G", 0, 0},            {"", 0, 0},            {"0x123456789", 0, 0},
      {"0x0000000FF", RULE_HEX, 255},  // leading zeros do not count against the width
      {"99999999999", RULE_INT32, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int type = 0;
    void* pointer = Rules_Locate(nullptr, c.word, ima, &type);
    if (c.type == 0) {
      EXPECT_EQ(pointer, nullptr);
      continue;
    }
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(type, c.type);
    EXPECT_FLOAT_EQ(Rules_Value_To_Number(nullptr, type, pointer, 1), static_cast<float>(c.value));
  }
  EXPECT_EQ(Text("\"abc\""), "abc");
  EXPECT_EQ(Text("\"a b"), "a b");  // an unclosed quote loses only its opening mark
  // A quoted literal longer than a slot is cut to it, never written past it.
  std::string literal = "\"" + std::string(600, 'q') + "\"";
  EXPECT_EQ(Text(literal.c_str()), std::string(RULES_TEXT_SLOT_SIZE - 1, 'q'));
  EXPECT_TRUE(Captured_Messages().empty());  // refusals are the callers' to report
}

TEST_F(Locate_Test, TagWordsFindOrCreateAttributes)
{
  int type = 0;
  auto* name = static_cast<DICOM_Attribute*>(Rules_Locate(nullptr, "(0010,0010)", ima, &type));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(type, RULE_DICOM);
  EXPECT_EQ(ima->dicom_list, name);
  EXPECT_EQ(name->VR_dict, VR_PN);
  EXPECT_EQ(name->length, 0);
  EXPECT_EQ(name->data, nullptr);
  EXPECT_EQ(Rules_Locate(nullptr, "(0010,0010)", ima, &type), name);  // found the second time
  EXPECT_EQ(Rules_Locate(nullptr, "(0010,0020)", ima, &type), name->next);
  // Not in the dictionary, or not a tag at all.
  for (const char* word : {"(0009,0010)", "(00ZZ,0010)", "(0010;0010)", "(0010,001"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(Rules_Locate(nullptr, word, ima, &type), nullptr);
  }
  EXPECT_EQ(Rules_Locate(nullptr, "(0010,0010)", nullptr, &type), nullptr);
}

}  // namespace
