// The readers' kit: field tables over a fixed header block and over key words, their dump lines,
// the line reader of text headers, the lookup of a data file named inside a header and the list
// resize by count.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_field_table.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_header_text.h"
#include "reader_checks.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

class ReaderKitTest : public Record_Test {
 protected:
  void SetUp() override
  {
    Record_Test::SetUp();
    ASSERT_NE(ima_, nullptr);
  }
  // The dump lines reach the hook only while tracing is on.
  static void Dump_At_Trace_Level()
  {
    TRACE_MODE = 1;
    Header_Dump_Level = MSG_TRACE;
  }
};

// ---- fixed headers -----------------------------------------------------------------------------

const Field_Row Three_Rows[] = {
    FIELD_AT(0, FIELD_I16, "Exam number:", "  %-d", FIELD_OVERWRITE, g1.study_num),
    FIELD_AT(2, FIELD_IBM, "Table position:", " %-.2f mm", FIELD_OVERWRITE, g4.table_position),
    FIELD_TEXT_AT(6, 8, "Patient ID:", " %-8.8s|", FIELD_UNSET_ONLY | FIELD_TRIM, g3.patient_ID),
};

std::vector<unsigned char> Three_Row_Block()
{
  Byte_Builder b(Big_Endian);
  b.i16(0, -7).ibm(2, -12.5).text(6, " AB12 ", 8, Pad_Blank);
  return b.vector();
}

TEST_F(ReaderKitTest, AThreeRowTablePrintsItsDumpByteForByteAndStoresTheFields)
{
  Dump_At_Trace_Level();
  const std::vector<unsigned char> bytes = Three_Row_Block();
  Field_Block block = {bytes.data(), bytes.size(), 1, "from stream"};
  ASSERT_EQ(Field_Rows_Read(nullptr, ima_, Three_Rows, block, FIELD_DUMP_BLACK_LABEL_BLUE), 1);
  EXPECT_EQ(Captured_Lines(), (std::vector<std::string>{
                                  "11:\x02" "Exam number:\x01  -7",
                                  "11:\x02" "Table position:\x01 -12.50 mm",
                                  "11:\x02" "Patient ID:\x01 AB12    |",
                              }));
  EXPECT_EQ(ima_->g1.study_num, static_cast<uint32_t>(-7));  // sign-extended, then the low bits
  EXPECT_FLOAT_EQ(ima_->g4.table_position, -12.5f);
  EXPECT_STREQ(ima_->g3.patient_ID, "AB12");
}

TEST_F(ReaderKitTest, DumpLevelZeroPrintsNothingAndStillStores)
{
  TRACE_MODE = 5;
  const std::vector<unsigned char> bytes = Three_Row_Block();
  Field_Block block = {bytes.data(), bytes.size(), 1, "from stream"};
  ASSERT_EQ(Field_Rows_Read(nullptr, ima_, Three_Rows, block, FIELD_DUMP_LABEL_BLACK), 1);
  EXPECT_EQ(Captured_Total(), 0);
  EXPECT_EQ(ima_->g1.study_num, static_cast<uint32_t>(-7));
}

// The block is a heap copy of exactly its length: under the sanitizer build a read of a row
// beyond it would fault.
TEST_F(ReaderKitTest, ABlockShorterThanTheRowsReachIsRefusedBeforeAnyRowIsRead)
{
  const std::vector<unsigned char> whole = Three_Row_Block();
  for (size_t size : {size_t{0}, size_t{1}, size_t{6}, size_t{13}}) {
    SCOPED_TRACE(size);
    Captured_Clear();
    std::vector<unsigned char> bytes(whole.begin(), whole.begin() + static_cast<long>(size));
    Field_Block block = {size > 0 ? bytes.data() : nullptr, size, 1, "short.img"};
    EXPECT_EQ(Field_Rows_Read(nullptr, ima_, Three_Rows, block, FIELD_DUMP_LABEL_BLACK), 0);
    EXPECT_TRUE(Captured_Said(MSG_WARNING, "End of File while reading: (" +
                                               std::to_string(size) + " /vs/ 14) (short.img)"));
    EXPECT_EQ(ima_->g1.study_num, 0u);
  }
}

TEST_F(ReaderKitTest, RowsReadEveryTypeInTheirByteOrder)
{
  Byte_Builder b(Little_Endian);
  b.u8(0, 0xFE)                            // u8 into a 16-bit field
      .i8(1, -2)                           // i8 into a signed 32-bit field
      .u16(2, 0x1234, Big_Endian)          // a row of its own order
      .u32(4, 70000)                       // into 16 bits: the low bits
      .f32(8, 2.5f)
      .vax_f(12, -3.25)
      .ibm(16, 100.0, Big_Endian)
      .f64(20, 1e300)                      // beyond a float: an infinity
      .i32(28, -40);                       // an integer into a float field
  const Field_Row rows[] = {
      FIELD_AT(0, FIELD_U8, nullptr, nullptr, FIELD_OVERWRITE, x),
      FIELD_AT(1, FIELD_I8, nullptr, nullptr, FIELD_OVERWRITE, g2.pix_fill),
      FIELD_AT_IN(1, 2, FIELD_U16, nullptr, nullptr, FIELD_OVERWRITE, y),
      FIELD_AT(4, FIELD_U32, nullptr, nullptr, FIELD_OVERWRITE, z),
      FIELD_AT(8, FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.x),
      FIELD_AT(12, FIELD_VAX, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.y),
      FIELD_AT_IN(1, 16, FIELD_IBM, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.z),
      FIELD_AT(20, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g4.kvp),
      FIELD_AT(28, FIELD_I32, nullptr, nullptr, FIELD_OVERWRITE, g4.tube_current),
      FIELD_AT(8, FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g1.study_num),  // cut toward 0
  };
  Field_Block block = {b.data(), b.size(), 0, "from stream"};
  ASSERT_EQ(Field_Rows_Read(nullptr, ima_, rows, block, FIELD_DUMP_LABEL_BLACK), 1);
  EXPECT_EQ(ima_->x, 0xFE);
  EXPECT_EQ(ima_->g2.pix_fill, -2);
  EXPECT_EQ(ima_->y, 0x1234);
  EXPECT_EQ(ima_->z, 70000 & 0xFFFF);
  EXPECT_FLOAT_EQ(ima_->g1.inc.x, 2.5f);
  EXPECT_FLOAT_EQ(ima_->g1.inc.y, -3.25f);
  EXPECT_FLOAT_EQ(ima_->g1.inc.z, 100.0f);
  EXPECT_TRUE(std::isinf(ima_->g4.kvp));
  EXPECT_FLOAT_EQ(ima_->g4.tube_current, -40.0f);
  EXPECT_EQ(ima_->g1.study_num, 2u);
}

TEST_F(ReaderKitTest, PoliciesDecideWhetherAValueReplacesTheField)
{
  Byte_Builder b;
  b.text(0, "  ", 4, Pad_Blank).u16(4, 9).text(6, "Doe^John", 10).text(16, "SECOND", 8)
      .text(24, "19950112", 8).text(32, "19990101", 8);
  const Field_Row rows[] = {
      // A blank text stores nothing, trimmed or not.
      FIELD_TEXT_AT(0, 4, nullptr, nullptr, FIELD_TRIM, g3.hospital_name),
      FIELD_AT(4, FIELD_U16, nullptr, nullptr, FIELD_UNSET_ONLY, x),       // x was 3: kept
      FIELD_AT(4, FIELD_U16, nullptr, nullptr, FIELD_OVERWRITE, y),        // y was 3: 9
      FIELD_AT(4, FIELD_U16, nullptr, nullptr, FIELD_UNSET_ONLY, g4.table_position),  // not set
      FIELD_TEXT_AT(6, 10, nullptr, nullptr, FIELD_OVERWRITE, g3.patient_name),
      FIELD_TEXT_AT(16, 8, nullptr, nullptr, FIELD_UNSET_ONLY, g3.patient_ID),   // kept
      FIELD_TEXT_AT(16, 8, nullptr, nullptr, FIELD_OVERWRITE, g1.study_ID),      // replaced
      FIELD_DATE_AT(24, 8, "yyyymmdd", nullptr, nullptr, FIELD_UNSET_ONLY, g1.study_date),
      FIELD_DATE_AT(32, 8, "yyyymmdd", nullptr, nullptr, FIELD_UNSET_ONLY, g1.study_date),  // kept
  };
  ima_->x = ima_->y = 3;
  ima_->g3.patient_ID = strdup("FIRST");
  ima_->g1.study_ID = strdup("OLD");
  Field_Block block = {b.data(), b.size(), 0, "from stream"};
  ASSERT_EQ(Field_Rows_Read(nullptr, ima_, rows, block, FIELD_DUMP_LABEL_BLACK), 1);
  EXPECT_EQ(ima_->g3.hospital_name, nullptr);
  EXPECT_EQ(ima_->x, 3);
  EXPECT_EQ(ima_->y, 9);
  EXPECT_FLOAT_EQ(ima_->g4.table_position, 9.0f);
  EXPECT_STREQ(ima_->g3.patient_name.family, "Doe");
  EXPECT_STREQ(ima_->g3.patient_name.given, "John");
  EXPECT_STREQ(ima_->g3.patient_ID, "FIRST");
  EXPECT_STREQ(ima_->g1.study_ID, "SECOND");
  EXPECT_STREQ(ima_->g1.study_date.date_str, "19950112");
  EXPECT_STREQ(ima_->g1.study_date.date_template, "yyyymmdd");
}

const Field_Code Plane_Codes[] = {{0, "     axial", SCAN_AXIAL}, {1, "     sagittal", SCAN_SAGITTAL},
                                  {4, "     screen save", FIELD_NO_VALUE}};
const Field_Codes Planes = Field_Codes_Of(Plane_Codes);
const Field_Code Model_Codes[] = {{7, "SOMATOM HiQ", 0}};
const Field_Codes Models = Field_Codes_Of(Model_Codes, 0, false, "invalid value");

// A code shows its text and sets its value; a number field keeps its value for a code outside the
// table, while a text field may take the table's other text.
TEST_F(ReaderKitTest, CodedNumbersShowTheirTextAndSetTheirValue)
{
  Dump_At_Trace_Level();
  struct Case {
    int16_t plane, model;
    uint16_t scan_type;
    const char* dump_plane;
    const char* model_text;
  };
  const Case cases[] = {
      {1, 7, SCAN_SAGITTAL, "\x02Plane type:\x01     sagittal", "SOMATOM HiQ"},
      {4, 7, SCAN_CORONAL, "\x02Plane type:\x01     screen save", "SOMATOM HiQ"},
      {9, 311, SCAN_CORONAL, nullptr, "invalid value"},
  };
  const Field_Row rows[] = {
      FIELD_CODE_AT(0, FIELD_I16, Planes, "Plane type:", "%s", FIELD_OVERWRITE, scan_type),
      FIELD_CODE_AT(2, FIELD_I16, Models, nullptr, nullptr, FIELD_OVERWRITE, g4.model),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plane);
    Captured_Clear();
    ima_->scan_type = SCAN_CORONAL;
    Byte_Builder b(Big_Endian);
    b.i16(0, c.plane).i16(2, c.model);
    Field_Block block = {b.data(), b.size(), 1, "from stream"};
    ASSERT_EQ(Field_Rows_Read(nullptr, ima_, rows, block, FIELD_DUMP_BLACK_LABEL_BLUE), 1);
    EXPECT_EQ(ima_->scan_type, c.scan_type);
    EXPECT_STREQ(ima_->g4.model, c.model_text);
    if (c.dump_plane != nullptr)
      EXPECT_EQ(Captured_Texts(), std::vector<std::string>{c.dump_plane});
    else
      EXPECT_EQ(Captured_Total(), 0);  // no table, no other text: no line
  }
}

// A dump format is the reader's, the value the file's: a format that does not fit its value, or
// names two but of integers, prints "?" instead of reading an argument that is not there; a '%'
// in file text is printed as it stands. Integer conversions show a 32-bit field's own bits.
TEST_F(ReaderKitTest, DumpFormatsThatDoNotFitTheirValuePrintAQuestionMark)
{
  Dump_At_Trace_Level();
  Byte_Builder b;
  b.text(0, "50%s%n", 8).u32(8, 0xFFFFFFFF);
  const Field_Row rows[] = {
      FIELD_DUMP_AT(0, FIELD_TEXT, 8, "a:", " %s"),
      FIELD_DUMP_AT(0, FIELD_TEXT, 8, "b:", " %d%%"),   // a text's decimal value
      FIELD_DUMP_AT(0, FIELD_TEXT, 8, "c:", " %s %s"),
      FIELD_DUMP_AT(0, FIELD_TEXT, 8, "d:", " %n"),
      FIELD_DUMP_AT(0, FIELD_TEXT, 8, "e:", " %*d"),
      FIELD_DUMP_AT(0, FIELD_TEXT, 8, "f:", " %ld"),
      FIELD_DUMP_AT(0, FIELD_NONE, 0, "g:", " screen save"),
      FIELD_DUMP_AT(0, FIELD_U8, 0, "h:", " %hhx"),
      FIELD_DUMP_AT(8, FIELD_U32, 0, "i:", " %04x = %d"),
      FIELD_DUMP_AT(8, FIELD_U32, 0, "j:", " %d %s"),
  };
  Field_Block block = {b.data(), b.size(), 0, "from stream"};
  ASSERT_EQ(Field_Rows_Read(nullptr, ima_, rows, block, FIELD_DUMP_LABEL_BLACK), 1);
  EXPECT_EQ(Captured_Texts(),
            (std::vector<std::string>{"a:\x02 50%s%n", "b:\x02 50%", "c:\x02?", "d:\x02?",
                                      "e:\x02?", "f:\x02?", "g:\x02 screen save", "h:\x02 35",
                                      "i:\x02 ffffffff = -1", "j:\x02?"}));
}

// ---- key words -----------------------------------------------------------------------------------

const Field_Code Side_Words[] = {{0, "head_in", 0x10}, {0, "feet_in", 0x20}};
const Field_Codes Sides = Field_Codes_Of(Side_Words, 5, true);
const Field_Code Exact_Words[] = {{0, "US", 16}};
const Field_Codes Exact = Field_Codes_Of(Exact_Words);

const Field_Row Key_Rows[] = {
    FIELD_KEY("x", FIELD_TEXT, FIELD_OVERWRITE, x),
    FIELD_KEY("inc", FIELD_TEXT, FIELD_OVERWRITE, g1.inc.x),
    FIELD_KEY("thick", FIELD_INT, FIELD_OVERWRITE, g1.thick.z),
    FIELD_KEY("skip", FIELD_TEXT, FIELD_EMPTY_SKIPS, y),
    FIELD_KEY("id", FIELD_TEXT, FIELD_UNSET_ONLY | FIELD_TRIM, g3.patient_ID),
    FIELD_KEY_CODE("side", Sides, FIELD_OVERWRITE, g3.patient_orientation),
    FIELD_KEY_CODE("type", Exact, FIELD_OVERWRITE, g2.pix_store),
    FIELD_KEY_DATE("date", "yyyy-mm-dd", FIELD_OVERWRITE, g1.study_date),
    FIELD_KEY_SET("known", nullptr, nullptr),
};

TEST_F(ReaderKitTest, KeyWordValuesAreReadAsTheirFieldNeedsThem)
{
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"x", "70000"},       // the low 16 bits
      {"inc", " 0.5mm"},    // a real, with blanks before and text after
      {"thick", "1.5"},     // read as an integer although the field is a float
      {"skip", ""},         // an empty value changes nothing
      {"id", "  P1  "},     // trimmed
      {"id", "P2"},         // kept once
      {"side", "FEET_INSIDE"},  // the first five characters, lower-cased
      {"type", "US "},      // a trailing blank: no word, nothing set
      {"date", "2001-02-03"},
      {"known", "anything"},
  };
  ima_->y = 5;
  for (const Case& c : cases) {
    const Field_Row* row = Field_Find_Key(Key_Rows, c.key);
    ASSERT_NE(row, nullptr) << c.key;
    ASSERT_EQ(Field_Key_Store(nullptr, ima_, *row, c.value), 1) << c.key;
  }
  EXPECT_EQ(Field_Find_Key(Key_Rows, "X"), nullptr);  // keys match as the reader folded them
  EXPECT_EQ(ima_->x, 70000 & 0xFFFF);
  EXPECT_FLOAT_EQ(ima_->g1.inc.x, 0.5f);
  EXPECT_FLOAT_EQ(ima_->g1.thick.z, 1.0f);
  EXPECT_EQ(ima_->y, 5);
  EXPECT_STREQ(ima_->g3.patient_ID, "P1");
  EXPECT_EQ(ima_->g3.patient_orientation, 0x20);
  EXPECT_EQ(ima_->g2.pix_store, 0);
  EXPECT_STREQ(ima_->g1.study_date.date_str, "2001-02-03");
  EXPECT_EQ(Captured_Total(), 0);
}

// The sex codes as the formats write them: a key's word, and a number of a fixed header.
const Field_Row Sex_Keys[] = {
    FIELD_KEY_SET("letter", Field_Set_Sex, nullptr),
    FIELD_KEY_SET("word", Field_Set_Sex_Word, nullptr),
    FIELD_KEY_SET_AS("word kept", FIELD_TEXT, FIELD_EMPTY_SKIPS, Field_Set_Sex_Word, nullptr),
    FIELD_KEY_SET_AS("number", FIELD_INT, FIELD_OVERWRITE, Field_Set_Sex_One_Male, nullptr),
    FIELD_KEY_SET("one female", Field_Set_Sex_One_Female, nullptr),
    FIELD_KEY_SET_AS("one female kept", FIELD_TEXT, FIELD_EMPTY_SKIPS, Field_Set_Sex_One_Female,
                     nullptr),
    FIELD_KEY_SET("upper", Field_Set_Sex_Upper, nullptr),
    FIELD_KEY_SET("quoted", Field_Set_Sex_Quoted, nullptr),
    FIELD_KEY_SET("m or f", Field_Set_Sex_M_F, nullptr),
    FIELD_KEY_SET_AS("numbers", FIELD_INT, FIELD_OVERWRITE, (Field_Set_Sex_Numbers<2, 1>),
                     nullptr),
};

TEST_F(ReaderKitTest, SexCodesTakeTheFirstLetterTheWordUnknownOrTheNumberOne)
{
  struct Case {
    const char* key;
    const char* value;
    uint8_t before;
    uint8_t sex;
  };
  const Case cases[] = {
      {"letter", "F", 0, 'F'},
      {"letter", "male", 0, 'm'},       // as it stands
      {"letter", "", 'M', 0},           // an empty text clears it
      {"word", "Unknown", 0, 'O'},
      {"word", "Male", 0, 'M'},
      {"word", "", 'F', 0},
      {"word kept", "", 'F', 'F'},      // under FIELD_EMPTY_SKIPS
      {"number", "1", 0, 'M'},
      {"number", "2", 0, 'F'},
      {"number", "0", 'M', 'F'},
      {"one female", "1", 0, 'F'},
      {"one female", "2", 0, 'M'},
      {"one female", "", 'F', 'M'},
      {"one female kept", "", 'F', 'F'},
      {"upper", "female", 0, 'F'},
      {"upper", "", 'M', 0},
      {"quoted", "\"M\"", 0, 'M'},
      {"quoted", "\"\"", 'F', 0},
      {"quoted", "F", 0, 'F'},          // no quotes: as it stands
      {"m or f", "M", 0, 'M'},
      {"m or f", "O", 'F', 'F'},        // another letter leaves it
      {"m or f", "", 'M', 'M'},
      {"numbers", "2", 0, 'M'},
      {"numbers", "1", 0, 'F'},
      {"numbers", "3", 'M', 'M'},       // another number leaves it
  };
  for (const Case& c : cases) {
    ima_->g3.patient_sex = c.before;
    const Field_Row* row = Field_Find_Key(Sex_Keys, c.key);
    ASSERT_NE(row, nullptr) << c.key;
    ASSERT_EQ(Field_Key_Store(nullptr, ima_, *row, c.value), 1) << c.key;
    EXPECT_EQ(ima_->g3.patient_sex, c.sex) << c.key << " " << c.value;
  }
}

// Rows found by the id of a numbered entry, whichever their order.
const Field_Row Id_Rows[] = {
    FIELD_ID(0x0110001, FIELD_TEXT, "Patient ID:", "%s", FIELD_UNSET_ONLY, g3.patient_ID),
    FIELD_ID_DATE(0x03, "yyyymmdd", "birth", nullptr, FIELD_OVERWRITE, g3.patient_birth_date),
    FIELD_ID_SET(0x02, FIELD_NONE, "printed only", nullptr, nullptr, nullptr),
};

TEST_F(ReaderKitTest, IdRowsAreFoundByTheirIdAndStoreAsTheirField)
{
  EXPECT_EQ(Field_Find_Id(Id_Rows, 0x02), &Id_Rows[2]);
  EXPECT_EQ(Field_Find_Id(Id_Rows, 0x04), nullptr);
  const Field_Row* id = Field_Find_Id(Id_Rows, 0x0110001);
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(Field_Key_Store(nullptr, ima_, *id, "P1"), 1);
  ASSERT_EQ(Field_Key_Store(nullptr, ima_, *id, "P2"), 1);  // kept once
  ASSERT_EQ(Field_Key_Store(nullptr, ima_, *Field_Find_Id(Id_Rows, 0x03), "20010203"), 1);
  EXPECT_STREQ(ima_->g3.patient_ID, "P1");
  EXPECT_STREQ(ima_->g3.patient_birth_date.date_str, "20010203");
}

TEST_F(ReaderKitTest, TextConversionsSaturateInsteadOfOverflowing)
{
  EXPECT_EQ(Field_Text_Integer("  -12abc"), -12);
  EXPECT_EQ(Field_Text_Integer("abc"), 0);
  EXPECT_EQ(Field_Text_Integer("99999999999999999999999"), INT64_MAX);
  EXPECT_EQ(Field_Text_Integer(nullptr), 0);
  EXPECT_DOUBLE_EQ(Field_Text_Real("2.5e1x"), 25.0);
  EXPECT_TRUE(std::isinf(Util_Saturate_Float(-1e300)) && Util_Saturate_Float(-1e300) < 0);
  EXPECT_FLOAT_EQ(Util_Saturate_Float(3.0), 3.0f);
}

TEST_F(ReaderKitTest, KeyDumpLinesAlignTheKeyAndAreCutToTheReadersBuffer)
{
  Dump_At_Trace_Level();
  Header_Dump_Title(nullptr, "Raw Header");
  Header_Dump_Key(nullptr, 15, "x", " : " STYLE_BLUE, "512", 0);
  Header_Dump_Key(nullptr, 5, "longer_key", " :=" STYLE_BLUE " ", "%s%n", 0);
  Header_Dump_Key(nullptr, 15, "comment", " : " STYLE_BLUE, std::string(200, 'v').c_str(), 92);
  Header_Dump_Close(nullptr);
  const std::vector<std::string> texts = Captured_Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "\x02\xF1------ ------ Raw Header ------ ------");
  EXPECT_EQ(texts[1], "\x02              x : \x01" "512");
  EXPECT_EQ(texts[2], "\x02longer_key :=\x01 %s%n");
  EXPECT_EQ(texts[3].size(), 91u);
  EXPECT_EQ(texts[3].substr(0, 27), "\x02        comment : \x01vvvvvvv");
  EXPECT_EQ(texts[4], "\x02\xF1------ ------ ------ ------ ------");
}

// ---- text headers ------------------------------------------------------------------------------

// Reads every line of bytes with style, from memory, into "line|line|..." with "!" after the
// line the text ended with; a failure appends "FAILED".
std::string Lines_Of(const std::string& bytes, Header_Text_Style style)
{
  std::vector<unsigned char> block(bytes.begin(), bytes.end());
  Conv_Input in;
  Conv_Input_Open_Memory(&in, block.data(), static_cast<uint32_t>(block.size()), 0);
  Header_Text text;
  Header_Text_Start(&text, nullptr, &in, style);
  std::string lines;
  for (int i = 0; i < 100; ++i) {
    if (!Header_Text_Next_Line(&text))
      return lines + "FAILED";
    lines += std::string(text.line, text.length) + (text.ended ? "!" : "|");
    if (text.ended)
      break;
  }
  return lines;
}

TEST_F(ReaderKitTest, KeyWordLinesEndAtLineFeedsAndTheTextAtFormFeedsOrTheEnd)
{
  struct Case {
    std::string bytes;
    std::string lines;
  };
  const Case cases[] = {
      {"a:1\r\nb:2\n", "a:1|b:2|!"},
      {"a:1\nb:2", "a:1|b:2!"},
      {"a:1\fb:2\n", "a:1!"},
      {"a\rb\tc\n", "ab\tc|!"},
      {std::string("a\0b\n", 4), std::string("a\0b|!", 5)},  // kept: the NUL ends its text
      {"", "!"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lines_Of(c.bytes, Header_Text_Key_Words(512)), c.lines);
  EXPECT_EQ(Captured_Total(), 0);
}

TEST_F(ReaderKitTest, AKeyWordLineReachingTheLimitIsRefusedEvenBeforeItsLineFeed)
{
  EXPECT_EQ(Lines_Of(std::string(7, 'k') + "\n", Header_Text_Key_Words(8)), std::string(7, 'k') + "|!");
  EXPECT_EQ(Captured_Total(), 0);
  EXPECT_EQ(Lines_Of(std::string(8, 'k') + "\n", Header_Text_Key_Words(8)), "FAILED");
  EXPECT_EQ(Captured_Lines(),
            (std::vector<std::string>{"2:\xF1\x04" "ERROR:\x02 line too long in header",
                                      "2:[max= 8 char] -> \"kkkkkkkk\""}));
}

TEST_F(ReaderKitTest, BytesThatAreNotPrintableAreReportedAsSignedCharsAndKept)
{
  EXPECT_EQ(Lines_Of("a\x01\xE9\n", Header_Text_Key_Words(512)), "a\x01\xE9|!");
  EXPECT_EQ(Captured_Lines(),
            (std::vector<std::string>{"2:\xF1\x04" "ERROR:\x02 bad. charact. 0x1 in header",
                                      "2:\xF1\x04" "ERROR:\x02 bad. charact. 0xffffffe9 in header"}));
}

TEST_F(ReaderKitTest, MaterialiseLinesTurnTabsAndFaultyBytesAndRefuseTheEnd)
{
  EXPECT_EQ(Lines_Of("X\t1\nN\xE9\fm\n", Header_Text_Materialise()) , "X:1|N__m|FAILED");
  EXPECT_EQ(Captured_Lines(),
            (std::vector<std::string>{
                "2:    \xF1\x04" "ERROR:\x02  Non print. caract. 0xFFFFFFE9 in header",
                "2:    \xF1\x04" "ERROR:\x02  Non print. caract. 0x0C in header",
                "2:End of File while reading: (0 /vs/ 1) (from stream)"}));
  Captured_Clear();
  EXPECT_EQ(Lines_Of(std::string(80, 'k'), Header_Text_Materialise()), "FAILED");
  EXPECT_EQ(Captured_Lines(),
            std::vector<std::string>{
                "2:    \xF1\x04" "ERROR:\x02 line too long (>80) in Materialise header"});
}

// The read-ahead stops at the end of a file as at the end of a block, and the position the next
// byte would be taken from stays the reader's.
TEST_F(ReaderKitTest, ALongHeaderReadsTheSameFromAFileAndTellsWhereItStopped)
{
  std::string bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += "key_" + std::to_string(i) + ":value\n";
  bytes += "\fPIXELS";
  Temp_Dir dir;
  const std::string path = dir.write_file("long.txt", bytes);
  Conv_Input in;
  ASSERT_EQ(Conv_Input_Open_File(nullptr, &in, path.c_str(), MSG_WARNING), 1);
  Header_Text text;
  Header_Text_Start(&text, nullptr, &in, Header_Text_Key_Words(512));
  int lines = 0;
  do {
    ASSERT_EQ(Header_Text_Next_Line(&text), 1);
    ++lines;
  } while (!text.ended);
  EXPECT_EQ(lines, 1001);
  EXPECT_EQ(Header_Text_Tell(&text), bytes.size() - 6);
  Conv_Input_Close(&in);
}

// ---- data files named inside a header ----------------------------------------------------------

TEST_F(ReaderKitTest, ADataFileIsAPlainNameInTheFolderOfItsHeader)
{
  Temp_Dir dir;
  const std::string folder = dir.path() + "/";
  dir.write_file("Pixels.DAT", "p");
  ASSERT_EQ(mkfifo((folder + "pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((folder + "sub").c_str(), 0700), 0);
  struct Case {
    std::string name;
    bool accepted;
    std::string found;
  };
  const Case cases[] = {
      {"Pixels.DAT", true, folder + "Pixels.DAT"},
      {"pixels.dat", true, folder + "Pixels.DAT"},  // another spelling of a sibling
      {"missing.dat", true, folder + "missing.dat"},  // for the pixel read to report
      {"../x", false, ""},
      {"a/b", false, ""},
      {"a\\b", false, ""},
      {"/etc/passwd", false, ""},
      {".", false, ""},
      {"..", false, ""},
      {"", false, ""},
      {"pipe", false, ""},  // refused without blocking
      {"sub", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Captured_Clear();
    char found[256];
    EXPECT_EQ(Brin_Find_Data_File(nullptr, folder.c_str(), c.name.c_str(), found, sizeof found,
                                  MSG_WARNING),
              c.accepted ? 1 : 0);
    EXPECT_EQ(std::string(found), c.found);
    EXPECT_EQ(Captured_Total(), c.accepted ? 0 : 1);
  }
}

TEST_F(ReaderKitTest, ADataFileNameThatWouldNotFitIsRefusedNotCut)
{
  char found[256];
  const std::string folder = "/data/";
  const std::string fits(255 - folder.size(), 'n');
  EXPECT_EQ(Brin_Find_Data_File(nullptr, nullptr, fits.c_str(), found, sizeof found, MSG_WARNING), 1);
  EXPECT_EQ(Brin_Find_Data_File(nullptr, folder.c_str(), (fits + "n").c_str(), found, sizeof found,
                                MSG_WARNING),
            0);
  EXPECT_TRUE(Captured_Holds("data file name too long (max= \x01" "255"));
  EXPECT_EQ(found[0], '\0');
  // A memory block's header names its file without a folder: the name is only checked.
  EXPECT_EQ(Brin_Find_Data_File(nullptr, nullptr, "pixels.raw", found, sizeof found, MSG_WARNING), 1);
  EXPECT_STREQ(found, "pixels.raw");
  EXPECT_EQ(Brin_Find_Data_File(nullptr, nullptr, "../x", found, sizeof found, MSG_WARNING), 0);
}

// ---- lists by count ------------------------------------------------------------------------------

// The slice-total rule of Brin_Image_Header_Adjust_NbSlices keeps one record when its z x t
// already equals the count; the count resize gives every record its own.
TEST_F(ReaderKitTest, AListResizedByCountHoldsThatManyRecordsWhateverTheirFrames)
{
  Brin_Image** list = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
  ASSERT_NE(list, nullptr);
  list[0] = Brin_Image_New(nullptr, "list[0]");
  list[0]->t = 2;
  list[0]->x = 7;
  EXPECT_EQ(Brin_Image_Header_Adjust_NbSlices(&list, 2), 2);
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(Brin_Image_Header_Resize_List(&list, 3), 3);
  ASSERT_NE(list[2], nullptr);
  EXPECT_EQ(list[2]->x, 7);
  EXPECT_EQ(list[3], nullptr);
  EXPECT_EQ(Brin_Image_Header_Resize_List(&list, 1), 1);
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(Brin_Image_Header_Resize_List(&list, -1), 0);
  Brin_Image_Header_Free_List(nullptr, list);
}

// ---- pixel layouts -------------------------------------------------------------------------------

// The layout sets the five fields of one plane of 12 bits in 16-bit words and nothing else.
TEST_F(ReaderKitTest, TwelveBitPixelsAreOnePlaneOfSixteenBitWordsWithTheHighBitEleven)
{
  for (uint8_t sign : {0, 1}) {
    ima_->g2.pix_swap = 1;
    ima_->g2.pix_offset = -1000.0f;
    Field_Pixels_12_In_16(ima_, sign);
    Expect_Fields(ima_, {FIELD_IS(g2.pix_store, 16), FIELD_IS(g2.pix_size, 12),
                         FIELD_IS(g2.pix_high_bit, 11), FIELD_IS(g2.pix_plane, 1),
                         FIELD_IS(g2.pix_sign, sign), FIELD_IS(g2.pix_swap, 1),
                         FIELD_IS(g2.pix_offset, -1000.0f)});
  }
}

}  // namespace
