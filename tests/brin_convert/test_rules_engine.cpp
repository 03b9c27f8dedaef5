// Conditions, expressions, actions and the application of rule lists built in the test.
#include <cmath>

#include "NEMA_Read_Data.h"
#include "NEMA_Tag_Attribute.h"
#include "conv_format.h"
#include "test_rules_support.h"

using namespace rules_test;

namespace {

// Several refusals share this opening; the cases that care about the line number look for it in a
// separate check.
const char* Syntax = "Syntax error in rule file, line:";

// Seeds the record with known values, so that the tables below can state results as plain
// literals. A changed seed changes expected values in several tests at once.
class Engine_Test : public Rules_Test {
 protected:
  void SetUp() override
  {
    // The base set-up goes first and the record's values are laid over what it prepared.
    Rules_Test::SetUp();
    Set(&ima->g4.manufacturer, "GE MEDICAL SYSTEMS");
    // Day and month differ, so an exchange of the two would show up in 20050304 and in the display
    // text.
    Brin_Date_Set(&ima->g1.study_date, 2005, 3, 4);
    Brin_Time_Set_Int(&ima->g1.study_time, 14, 30, 0);
    Make_Brin_Name_From_Str(&ima->g3.patient_name, "DOE^JOHN", 1);
    // Bits 0 and 2: masking with 0x4 gives 4, masking with 0x2 gives 0.
    ima->flags = 0x5;
    // The two letters pack into 16 bits, first letter high: 'C' is 0x43 and 'T' is 0x54, hence the
    // 0x4354 case.
    ima->modality = BRIN_MODALITY('C', 'T');
    ima->format = Brin_Image_Format_From_Name("DICOM_FILE");
    // INT_1 reads this process-wide slot. 7 is odd and no multiple of 4, so division and remainder
    // give telling results.
    Rules_Int[1] = 7;
  }
  // A top-level attribute of the record with a text value.
  DICOM_Attribute* Attribute(const char* tag, const char* value)
  {
    int type = 0;
    // Locating a tag the record lacks creates an empty attribute, so this helper serves both to
    // add one and to fetch an existing one.
    auto* node = static_cast<DICOM_Attribute*>(Rules_Locate(nullptr, tag, ima, &type));
    // An ASSERT cannot be used here, since it returns without a value; the null test below does
    // the guarding instead.
    EXPECT_NE(node, nullptr);
    // A null value leaves the stored data alone, which lets a test fetch an attribute just to read
    // it back.
    if (node != nullptr && value != nullptr) {
      // The length leaves out the terminating zero. The data is a heap copy, so it does not depend
      // on the caller's string staying alive.
      node->length = static_cast<int32_t>(strlen(value));
      node->data = reinterpret_cast<unsigned char*>(strdup(value));
    }
    return node;
  }
};

TEST_F(Engine_Test, Conditions)
{
  // The word MEDICAL stands in the middle and a space ends the value, so the equality case below
  // passes only if == on texts means "contains".
  Attribute("(0008,0070)", "GE MEDICAL ");
  // Texts, names and the modality accept only == and !=, while dates and times can also be
  // ordered. A refused operator gives 0 with a warning, so the result alone does not tell a
  // refusal from a false condition.
  struct Case {
    const char* left;
    const char* op;
    const char* right;
    // The raw result, not reduced to 0 or 1: INT_1 + 3 gives 10, and INT_1 / 2 gives 3 because 3.5
    // loses its fraction.
    int expected;
    const char* warning;  // NULL: none
  } cases[] = {
      {"MANUFACTURER", "==", "\"GE\"", 1, nullptr},
      {"MANUFACTURER", "!=", "\"GE\"", 0, nullptr},
      {"MANUFACTURER", "==", "\"SIEMENS\"", 0, nullptr},
      {"MANUFACTURER", "<", "\"GE\"", 0, Syntax},
      {"(0008,0070)", "==", "\"MEDICAL\"", 1, nullptr},
      {"(0008,0080)", "==", "0", 1, nullptr},  // an attribute without value is a NULL text
      {"PATIENT_ID", "==", "0", 1, nullptr},
      {"PATIENT_ID", "!=", "0", 0, nullptr},
      {"0", "==", "PATIENT_ID", 1, nullptr},  // the text is the left operand whatever its side
      {"STUDY_DATE", ">", "\"20000101\"", 1, nullptr},
      {"STUDY_DATE", "<", "\"20000101\"", 0, nullptr},
      {"STUDY_DATE", "==", "\"20050304\"", 1, nullptr},
      {"\"20050304\"", "<=", "STUDY_DATE", 1, nullptr},
      {"STUDY_TIME", ">", "\"120000\"", 1, nullptr},
      {"STUDY_DATE", "==", "7", 0, Syntax},
      {"PATIENT_NAME", "==", "\"DOE^JOHN\"", 1, nullptr},
      {"PATIENT_NAME", "!=", "\"ROE^JANE\"", 1, nullptr},
      {"PATIENT_NAME", ">", "\"DOE^JOHN\"", 0, Syntax},
      {"IMAGE_FLAG", "&", "0x4", 4, nullptr},
      {"IMAGE_FLAG", "&", "0x2", 0, nullptr},
      {"MODALITY", "==", "\"CT\"", 1, nullptr},
      {"MODALITY", "!=", "\"MR\"", 1, nullptr},
      {"MODALITY", "==", "0x4354", 1, nullptr},
      {"MODALITY", "<", "\"CT\"", 0, Syntax},
      {"FORMAT", "==", "\"DICOM_FILE\"", 1, nullptr},
      {"INT_1", "+", "3", 10, nullptr},
      {"INT_1", "-", "10", -3, nullptr},
      {"INT_1", "/", "2", 3, nullptr},
      {"INT_1", "%", "4", 3, nullptr},
      {"INT_1", "^", "1", 6, nullptr},
      {"INT_1", ">=", "7.0", 1, nullptr},
      // A zero divisor gives 0 with the warning instead of dividing by it.
      {"INT_1", "%", "0", 0, Syntax},
      {"INT_1", "/", "0", 0, Syntax},
      {"FLOAT_1", "*", "1e30", 0, nullptr},
      {"INT_1", "<>", "1", 0, Syntax},
      {"NO_SUCH_WORD", "==", "1", 0, "Unable to locate variable:"},
      {"INT_1", "==", "NO_SUCH_WORD", 0, "Unable to locate variable:"},
      // A value alone: set, non-zero or present.
      {"MANUFACTURER", nullptr, nullptr, 1, nullptr},
      {"PATIENT_ID", nullptr, nullptr, 0, nullptr},
      {"INT_1", nullptr, nullptr, 1, nullptr},
      {"PIXEL_SPACING_H", nullptr, nullptr, 0, nullptr},  // still the not-set marker
      {"PIXEL_SCALE", nullptr, nullptr, 1, nullptr},
      {"STUDY_DATE", nullptr, nullptr, 1, nullptr},
      {"SERIES_TIME", nullptr, nullptr, 0, nullptr},
      {"(0008,0070)", nullptr, nullptr, 1, nullptr},
      {"MODALITY", nullptr, nullptr, 0, "type=17 is unsuported!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " " + (c.op ? c.op : "") + " " + (c.right ? c.right : ""));
    // Messages pile up across cases; without this, one expected warning would fail the emptiness
    // check of each later case.
    Captured_Clear();
    // 12 is an arbitrary rule line, which the warning has to repeat.
    Rule_Condition condition = Condition(c.left, c.op, c.right, 12);
    EXPECT_EQ(Rules_Condition(nullptr, &condition, ima), c.expected);
    if (c.warning == nullptr) {
      EXPECT_TRUE(Captured_Messages().empty());
    } else {
      EXPECT_TRUE(Said(c.warning, MSG_WARNING));
      // The warnings differ in whether a colon or a space precedes the styled number, so either
      // form will do.
      EXPECT_TRUE(Said("line " STYLE_BLUE "12") || Said("line:" STYLE_BLUE "12"));
    }
  }
}

// The left side is true and the right side false, because the record is CT. This one pair gives ||
// and != the result 1, and && and == the result 0.
TEST_F(Engine_Test, SubConditionsCombine)
{
  Rule_Condition is_ge = Condition("MANUFACTURER", "==", "\"GE\"");
  Rule_Condition is_mr = Condition("MODALITY", "==", "\"MR\"");
  struct Case {
    const char* op;
    int expected;
  } cases[] = {{"||", 1}, {"&&", 0}, {"==", 0}, {"!=", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    Rule_Condition both = Condition(nullptr, c.op, nullptr);
    // The subconditions are borrowed and used again on each pass, so evaluation must neither free
    // nor change them.
    both.left_sub = &is_ge;
    both.right_sub = &is_mr;
    EXPECT_EQ(Rules_Condition(nullptr, &both, ima), c.expected);
  }
  // With one side and no operator, the result is that of the subcondition itself.
  Rule_Condition alone = Condition(nullptr);
  alone.left_sub = &is_ge;
  EXPECT_EQ(Rules_Condition(nullptr, &alone, ima), 1);
}

// Grouping from the right makes (10 - 4 - 3) equal 10 - 1 = 9, where the usual order gives 3. A
// leading minus binds to its first operand only: (- 5 + 2) is -3, not -7. The @ sign acts as a
// remainder: 7 @ 4 is 3.
TEST_F(Engine_Test, ExpressionsEvaluateRightToLeft)
{
  // A malformed expression or a zero divisor makes the whole result 0. An unknown word only counts
  // as 0 itself, so (NO_SUCH + 1) still gives 1.
  struct Case {
    const char* word;
    double number;
    const char* text;
    const char* warning;
  } cases[] = {
      {"(2 + 3 * 4)", 14, "14", nullptr},
      {"(10 - 4 - 3)", 9, "9", nullptr},  // 10 - (4 - 3)
      {"(- 5 + 2)", -3, "-3", nullptr},
      {"(-INT_1 * 2)", -14, "-14", nullptr},
      {"(INT_1 @ 4)", 3, "3", nullptr},
      {"(1.5 * 2)", 3, "3.0000", nullptr},  // a float met prints as a float
      {"((1 + 1) * (2 + 1))", 6, "6", nullptr},
      {"(\"12\" + 1)", 13, "13", nullptr},
      {"(STUDY_NUM + 4)", 4, "4", nullptr},  // unsigned values print as such
      {"(7 % 0)", 0, "0", Syntax},
      {"(7 / 0)", 0, "0", Syntax},
      {"(1 +)", 0, "0", Syntax},
      {"(2 $ 3)", 0, "0", Syntax},
      {"(-)", 0, "0", Syntax},
      {"(NO_SUCH + 1)", 1, "1", "Unable to locate variable:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Captured_Clear();
    EXPECT_FLOAT_EQ(Rules_Word_To_Number(nullptr, c.word, ima, 4, nullptr), c.number);
    // The expression is evaluated a second time through the text path, so the warning check below
    // covers the messages of both calls.
    const char* text = Rules_Word_To_Text(nullptr, c.word, ima, 4);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    // Both sides are truth values: messages must be absent exactly when the case expects no
    // warning.
    EXPECT_EQ(c.warning == nullptr, Captured_Messages().empty());
    if (c.warning != nullptr) {
      EXPECT_TRUE(Said(c.warning));
    }
  }
}

TEST_F(Engine_Test, ValuesAsText)
{
  // The last argument of the conversion selects the form: 0 for display, 1 for DICOM. Here only
  // the name and the date differ between the two.
  struct Case {
    const char* word;
    const char* display;
    const char* dicom;
  } cases[] = {
      {"INT_1", "7", "7"},
      {"IMAGE_FLAG", "0x0005", "0x0005"},
      {"PIXEL_SCALE", "1.0000", "1.0000"},
      {"PATIENT_NAME", "DOE, JOHN", "DOE^JOHN"},
      {"STUDY_DATE", "04 Mar 2005", "20050304"},
      {"MODALITY", Modality_To_Str(BRIN_MODALITY('C', 'T')), Modality_To_Str(BRIN_MODALITY('C', 'T'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int type = 0;
    void* pointer = Rules_Locate(nullptr, c.word, ima, &type);
    ASSERT_NE(pointer, nullptr);
    EXPECT_STREQ(Rules_Value_To_Text(nullptr, type, pointer, 0), c.display);
    EXPECT_STREQ(Rules_Value_To_Text(nullptr, type, pointer, 1), c.dicom);
  }
  // An attribute's value text is trimmed, and bounded whatever length the file gave it.
  Attribute("(0008,0080)", "  Hospital  ");
  EXPECT_STREQ(Rules_Word_To_Text(nullptr, "(0008,0080)", ima, 1), "Hospital");
  std::string huge(5000, 'h');
  Attribute("(0008,1030)", huge.c_str());
  // 5000 characters come back as 511, which leaves room for the terminating zero in 512 bytes.
  EXPECT_EQ(std::string(Rules_Word_To_Text(nullptr, "(0008,1030)", ima, 1)), huge.substr(0, 511));
  // An unknown word gives a null pointer rather than an empty text, so callers can tell the two
  // apart.
  EXPECT_EQ(Rules_Word_To_Text(nullptr, "NO_SUCH", ima, 1), nullptr);
}

TEST_F(Engine_Test, AssignmentsToEachKindOfTarget)
{
  // A text target joins its arguments without a separator: "P-", then 7, then 7 + 1 = 8, giving
  // P-78.
  Run(RULE_ASSIGN, {"PATIENT_ID", "\"P-\"", "INT_1", "(INT_1 + 1)"});
  EXPECT_STREQ(ima->g3.patient_ID, "P-78");
  // For a number target the separate words form one expression instead of being joined: 7 * 3 =
  // 21.
  Run(RULE_ASSIGN, {"INT_2", "INT_1", "*", "3"});
  EXPECT_EQ(Rules_Int[2], 21);
  Run(RULE_ASSIGN, {"IMAGE_ROWS", "70000"});  // truncated to the 16 bits of the field
  // 70000 - 65536 leaves 4464.
  EXPECT_EQ(ima->y, 70000 & 0xFFFF);
  Run(RULE_ASSIGN, {"PIXEL_SPACING_H", "0.5"});
  EXPECT_FLOAT_EQ(ima->g1.inc.x, 0.5f);
  Run(RULE_ASSIGN, {"STUDY_DATE", "\"20101231\""});
  int year, month, day;
  ASSERT_EQ(Brin_Date_Get(&ima->g1.study_date, &year, &month, &day), 1);
  // Packing the three parts into one number checks them in a single comparison.
  EXPECT_EQ(year * 10000 + month * 100 + day, 20101231);
  Run(RULE_ASSIGN, {"SERIES_DATE", "STUDY_DATE"});
  EXPECT_EQ(Brin_Date_Compare(&ima->g1.series_date, &ima->g1.study_date), 0);
  Run(RULE_ASSIGN, {"STUDY_TIME", "\"10:11:12\""});
  int hour, minute;
  float seconds;
  ASSERT_EQ(Brin_Time_Get(&ima->g1.study_time, &hour, &minute, &seconds), 1);
  EXPECT_EQ(hour * 10000 + minute * 100 + static_cast<int>(seconds), 101112);
  // The source lies inside the target, so its text has to be taken before the old name is
  // released. Without a ^ separator, the whole text becomes the family name.
  Run(RULE_ASSIGN, {"PATIENT_NAME", "PATIENT_NAME_GIVEN"});  // from its own component
  EXPECT_STREQ(ima->g3.patient_name.family, "JOHN");
  Run(RULE_ASSIGN, {"OPERATOR_NAME", "PATIENT_NAME"});
  EXPECT_STREQ(ima->g3.operator_name.family, "JOHN");
  Run(RULE_ASSIGN, {"MODALITY", "\"MR\""});
  EXPECT_EQ(ima->modality, BRIN_MODALITY('M', 'R'));
  // An unknown argument is reported and passed over; the remaining ones are still assigned.
  // Comments count from 1 in rule words, so COMMENT_2 is index 1.
  Run(RULE_ASSIGN, {"COMMENT_2", "NO_SUCH", "\"kept\""});
  EXPECT_STREQ(ima->g3.comments[1], "kept");
  EXPECT_TRUE(Said("Unable to locate rule variable:" STYLE_BLUE "NO_SUCH" STYLE_BLACK " line:"));
  Run(RULE_ASSIGN, {"COMMENT_2", "\"\""});
  EXPECT_EQ(ima->g3.comments[1], nullptr);  // an empty text clears

  Captured_Clear();
  Run(RULE_ASSIGN, {"STUDY_DATE", "INT_1"});
  // This 7 is the line of the rule, not the value of INT_1, which happens to be the same.
  EXPECT_TRUE(Said("Argument mismatch, line:" STYLE_BLUE "7"));
  Captured_Clear();
  Run(RULE_ASSIGN, {"NO_SUCH", "1"});
  EXPECT_TRUE(Said("Unable to locate rule variable:"));
}

TEST_F(Engine_Test, AssigningARecomputedTagWarnsAndSetsIt)
{
  Run(RULE_ASSIGN, {"(0028,0010)", "512"});
  // Stops the test here if the count is wrong, since the checks below index all three messages.
  ASSERT_EQ(Captured_Messages().size(), 3u);
  // The literal is split before the 7 because \x017 would be read as a single hexadecimal escape.
  EXPECT_EQ(Captured_Messages()[0].text,
            "    \xF1\x05WARNING:\x02 You are assigning a value to tag (0028,0010) at line:\x01"
            "7\x02");
  EXPECT_EQ(Captured_Messages()[1].text,
            "\t\t\t\xF1\x02 This tag will be recomputed by the program.  Your value will be lost.");
  EXPECT_EQ(Captured_Messages()[2].text,
            "\t\t\t\xF1\x02 Use one of the other variables instead of the DICOM tag.");
  for (const Captured_Message& message : Captured_Messages())
    EXPECT_EQ(message.level, MSG_WARNING);
  // Rows are US: the value is stored as the binary number the getters read back.
  int type = 0;
  auto* rows = static_cast<DICOM_Attribute*>(Rules_Locate(nullptr, "(0028,0010)", ima, &type));
  ASSERT_NE(rows, nullptr);
  // Two bytes for a 16-bit number; the text "512" would have taken three.
  EXPECT_EQ(rows->length, 2);
  int32_t* values = DICOM_Attribute_Value_Int(nullptr, rows, 0);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0], 512);

  // Any other tag takes the texts in their DICOM form, without a warning.
  Captured_Clear();
  Run(RULE_ASSIGN, {"(0010,0010)", "PATIENT_NAME"});
  EXPECT_TRUE(Captured_Messages().empty());
  // The null value makes the helper fetch the attribute without overwriting what the rule stored.
  EXPECT_STREQ(Rules_Attribute_Text(nullptr, Attribute("(0010,0010)", nullptr)), "DOE^JOHN");
}

TEST_F(Engine_Test, SwapAndClearTouchOnlyWhatTheEngineOwns)
{
  Set(&ima->g3.patient_ID, "ID-1");
  Set(&ima->g3.hospital_name, "CHU");
  // The address is kept because comparing contents could not tell an exchange of pointers from a
  // copy.
  char* id = ima->g3.patient_ID;
  Run(RULE_SWAP, {"PATIENT_ID", "HOSPITAL"});
  EXPECT_EQ(ima->g3.hospital_name, id);  // record texts exchange their pointers
  Rules_Int[2] = -4;
  Run(RULE_SWAP, {"INT_1", "INT_2"});
  EXPECT_EQ(Rules_Int[1], -4);
  EXPECT_EQ(Rules_Int[2], 7);

  // USER_n keeps its buffer: the texts are copied in and out of it.
  char* user = Rules_User[2];
  strcpy(user, "from user");
  // PATIENT_ID holds CHU since the first swap, so that is what arrives in the user buffer.
  Run(RULE_SWAP, {"USER_2", "PATIENT_ID"});
  EXPECT_EQ(Rules_User[2], user);
  EXPECT_STREQ(user, "CHU");
  EXPECT_STREQ(ima->g3.patient_ID, "from user");
  std::string long_text = "\"" + std::string(300, 'w') + "\"";
  // 300 characters are meant to exceed the path buffer, so the swap must cut the text and keep its
  // terminating zero.
  Set(&ima->g3.comments[0], std::string(300, 'c').c_str());
  Run(RULE_SWAP, {"PATH_1", "COMMENT_1"});
  EXPECT_EQ(strlen(Rules_Path[1]), RULES_PATH_SIZE - 1u);
  EXPECT_EQ(ima->g3.comments[0], nullptr);  // the empty PATH_1 came back as no text

  // Ring copies are refused, never freed or exchanged.
  struct Case {
    uint8_t kind;
    std::vector<const char*> args;
  } refused[] = {
      {RULE_CLEAR, {"PROG_NAME"}},
      {RULE_ASSIGN, {"\"literal\"", "\"x\""}},
      {RULE_SWAP, {"CURRENT_USER", "PATIENT_ID"}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.args[0]);
    Captured_Clear();
    Run(c.kind, c.args);
    EXPECT_TRUE(Said(Syntax));
  }
  // The refused swap must leave its other operand untouched as well.
  EXPECT_STREQ(ima->g3.patient_ID, "from user");

  Captured_Clear();
  // Both words are valid targets, but a number and a text have no common form to exchange.
  Run(RULE_SWAP, {"INT_1", "PATIENT_ID"});
  EXPECT_TRUE(Said("Argument mismatch"));

  Run(RULE_CLEAR, {"PATIENT_ID"});
  EXPECT_EQ(ima->g3.patient_ID, nullptr);
  // Clearing depends on who owns the text: a record text becomes null, while a user buffer stays
  // in place and is emptied.
  Run(RULE_CLEAR, {"USER_2"});
  EXPECT_EQ(Rules_User[2], user);
  EXPECT_STREQ(user, "");
  Run(RULE_CLEAR, {"PIXEL_SCALE"});
  EXPECT_EQ(ima->g2.pix_scale, 0.0f);
  Run(RULE_CLEAR, {"PATIENT_NAME"});
  EXPECT_EQ(ima->g3.patient_name.state, 0);
  Set(&TEMPLATE_DATE, "dd.mm.yyyy");  // settable by the rules: a malloc text of theirs
  Run(RULE_CLEAR, {"TEMPLATE_DATE"});
  EXPECT_EQ(TEMPLATE_DATE, nullptr);
}

// Removal goes middle, tail, then head, so each way of unlinking a node is tried, down to the
// empty list.
TEST_F(Engine_Test, ClearingAttributesKeepsTheListWhole)
{
  DICOM_Attribute* first = Attribute("(0008,0020)", "20050304");
  DICOM_Attribute* middle = Attribute("(0010,0010)", "DOE^JOHN");
  DICOM_Attribute* last = Attribute("(0020,0010)", "7");
  // These asserts fix the starting order; the link checks after each removal mean nothing without
  // it.
  ASSERT_EQ(ima->dicom_list, first);
  ASSERT_EQ(first->next, middle);
  ASSERT_EQ(middle->next, last);
  Run(RULE_CLEAR, {"(0010,0010)"});
  EXPECT_EQ(first->next, last);
  Run(RULE_CLEAR, {"(0020,0010)"});
  EXPECT_EQ(first->next, nullptr);
  Run(RULE_CLEAR, {"(0008,0020)"});
  EXPECT_EQ(ima->dicom_list, nullptr);
  // Swapping two attributes exchanges their values.
  Attribute("(0008,0080)", "ONE ");
  // The trailing spaces are padding, which the text form drops after the swap.
  Attribute("(0008,1030)", "TWO ");
  Run(RULE_SWAP, {"(0008,0080)", "(0008,1030)"});
  EXPECT_STREQ(Rules_Word_To_Text(nullptr, "(0008,0080)", ima, 1), "TWO");
  EXPECT_STREQ(Rules_Word_To_Text(nullptr, "(0008,1030)", ima, 1), "ONE");
}

// A result of 1 lets the rules go on and -1 stops them. Only the error action stops them, and only
// on the first record.
TEST_F(Engine_Test, MessagesSpeakForTheFirstRecordOnly)
{
  struct Case {
    uint8_t kind;
    int level;
    const char* text;
    int result;
  } cases[] = {
      {RULE_AUDIT, MSG_AUDIT, "count=7", 1},
      {RULE_NOTE, MSG_REPORT, "count=7", 1},
      {RULE_WARNING, MSG_WARNING, "    \xF1\x05WARNING:\x02 count=7", 1},
      {RULE_ERROR, MSG_WARNING, "    \xF1\x04" "ERROR:\x02 count=7", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Captured_Clear();
    Header_Read_Later_Record = 0;
    EXPECT_EQ(Run(c.kind, {"\"count=\"", "INT_1"}), c.result);
    ASSERT_EQ(Captured_Messages().size(), 1u);
    EXPECT_EQ(Captured_Messages()[0].text, c.text);
    EXPECT_EQ(Captured_Messages()[0].level, c.level);
    Captured_Clear();
    // On a later record the same action stays silent and returns 1, even for an error.
    Header_Read_Later_Record = 1;
    EXPECT_EQ(Run(c.kind, {"\"count=\"", "INT_1"}), 1);
    EXPECT_TRUE(Captured_Messages().empty());
  }
  // Back to the first record, as the action below would otherwise print nothing.
  Header_Read_Later_Record = 0;
  Captured_Clear();
  std::string long_word = "\"" + std::string(2000, 'm') + "\"";
  // Each literal is cut to its slot; five of them pass the message's own cut.
  const char* word = long_word.c_str();
  Run(RULE_NOTE, {"NO_SUCH", word, word, word, word, word});
  // A single message: the unknown word is shown in place as "(undefined)" and brings no warning of
  // its own.
  ASSERT_EQ(Captured_Messages().size(), 1u);
  // rfind with position 0 tests whether the text starts with the given word.
  EXPECT_EQ(Captured_Messages()[0].text.rfind("(undefined)", 0), 0u);
  // 1023 characters plus the terminating zero fill 1024 bytes.
  EXPECT_EQ(Captured_Messages()[0].text.size(), 1023u);
}

TEST_F(Engine_Test, RuleListsApplyByLevels)
{
  EXPECT_EQ(Rules_Apply(nullptr, ima), 0);  // the empty list touches nothing
  EXPECT_TRUE(Captured_Messages().empty());

  // Level 0: a child that needs INT_3 == 5 runs before the action that sets it; level 1: a
  // child with the same condition runs after it.
  Rule_Condition always = Condition("MANUFACTURER", "==", "\"GE\"");
  Rule_Condition needs_five = Condition("INT_3", "==", "5");
  // The last argument is the action's level, which is compared with the level of the child nodes.
  Test_Action set_five(RULE_ASSIGN, {"INT_3", "5"}, 0);
  Test_Action count_up(RULE_ASSIGN, {"INT_4", "INT_4", "+", "1"}, 0);
  Rule_Action* child_actions[] = {&count_up.action};
  Rule_Node early{&needs_five, 1, 0, 0, nullptr, 1, child_actions};
  Rule_Node late{&needs_five, 1, 1, 0, nullptr, 1, child_actions};
  // The later child is listed first on purpose: the levels must decide the order, not the array.
  Rule_Node* children[] = {&late, &early};
  Rule_Action* actions[] = {&set_five.action};
  Rule_Node parent{&always, 2, 0, 2, children, 1, actions};
  // At level 0, early sees INT_3 still unset and is skipped, then INT_3 becomes 5. At level 1,
  // late matches and raises INT_4 from 0 to 1. The result 2 covers parent and late.
  EXPECT_EQ(Rules_Apply_Node(nullptr, &parent, ima), 2);
  EXPECT_EQ(Rules_Int[4], 1);

  Rule_Condition never = Condition("MANUFACTURER", "==", "\"SIEMENS\"");
  Rule_Node skipped{&never, 1, 0, 0, nullptr, 1, actions};
  Test_Action reject(RULE_ERROR, {"\"rejected\""});
  Rule_Action* reject_actions[] = {&reject.action};
  Rule_Node rejecting{&always, 1, 0, 0, nullptr, 1, reject_actions};
  Rule_Node* list[] = {&parent, &skipped, &rejecting};
  Rule_List = list;
  Rule_List_Count = 3;
  // INT_3 still holds 5 from the run above; left so, early would match too and the counts would
  // change.
  Rules_Int[3] = 0;
  Captured_Clear();
  // The error's -1 replaces the count of what the earlier rules had already applied.
  EXPECT_EQ(Rules_Apply(nullptr, ima), -1);
  // Rules are numbered from 1 in the trace, and the skipped one keeps its number.
  EXPECT_TRUE(Said("--- Applying Rule #3 ----------", MSG_TRACE_3));
  // On a later record of the file the error action neither speaks nor stops the rules.
  Header_Read_Later_Record = 1;
  Rules_Int[3] = 0;
  // Parent, late and rejecting add up to 3; the skipped rule adds nothing.
  EXPECT_EQ(Rules_Apply(nullptr, ima), 3);
}

TEST_F(Engine_Test, SplittingKeepsQuotesAndBracketsWhole)
{
  char** words = nullptr;
  // Spaces and tabs separate words only outside quotes and brackets. The quote marks and outer
  // brackets stay in the word, because the locator tells literals and expressions by them.
  int count = Rules_Split_Args(nullptr, "  a \"b c\"\t(d (e f))  g ", &words);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(words[0], "a");
  EXPECT_STREQ(words[1], "\"b c\"");
  EXPECT_STREQ(words[2], "(d (e f))");
  EXPECT_STREQ(words[3], "g");
  // The words are allocated by the split and go back with the same count.
  Rules_Free_Args(count, words);
  EXPECT_EQ(Rules_Split_Args(nullptr, " \t ", &words), 0);
  // A blank line also resets the pointer, which still held the freed array.
  EXPECT_EQ(words, nullptr);
  // An unbalanced closing bracket does not take the depth below zero.
  count = Rules_Split_Args(nullptr, "a) b", &words);
  // A depth of -1 after the stray bracket could keep the following space from separating the
  // words, giving one word instead of two.
  EXPECT_EQ(count, 2);
  Rules_Free_Args(count, words);
}

}  // namespace
