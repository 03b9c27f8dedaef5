// Words of the conversion rules: every variable name, the computed values and the literals.
#include <cmath>

#include "NEMA_Tag_Attribute.h"
#include "env_setting.h"
#include "test_rules_support.h"

using namespace rules_test;

namespace {

using Locate_Test = Rules_Test;

#define AT(f) [](Brin_Image* i) -> void* { return &i->f; }
#define VAR(v) [](Brin_Image*) -> void* { return &(v); }

TEST_F(Locate_Test, EveryVariableNamesItsField)
{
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
      {"FORMAT", RULE_FORMAT, AT(format)},
      {"SCAN_TYPE", RULE_SCAN_TYPE, AT(scan_type)},
      {"MODALITY", RULE_MODALITY, AT(modality)},
      {"MANUFACTURER", RULE_TEXT, AT(g4.manufacturer)},
      {"MODEL", RULE_TEXT, AT(g4.model)},
      {"PATIENT_NAME", RULE_NAME, AT(g3.patient_name)},
      {"OPERATOR_NAME", RULE_NAME, AT(g3.operator_name)},
      {"PHYSICIAN_NAME", RULE_NAME, AT(g3.physician)},
      {"RADIOLOGIST_NAME", RULE_NAME, AT(g3.radiologist)},
      {"PATIENT_NAME_FAMILY", RULE_TEXT, AT(g3.patient_name.family)},
      {"PATIENT_NAME_GIVEN", RULE_TEXT, AT(g3.patient_name.given)},
      {"OPERATOR_NAME_MIDDLE", RULE_TEXT, AT(g3.operator_name.middle)},
      {"PHYSICIAN_NAME_PREFIX", RULE_TEXT, AT(g3.physician.prefix)},
      {"RADIOLOGIST_NAME_SUFFIX", RULE_TEXT, AT(g3.radiologist.suffix)},
      {"PATIENT_ID", RULE_TEXT, AT(g3.patient_ID)},
      {"PATIENT_SEX", RULE_INT8, AT(g3.patient_sex)},
      {"PATIENT_WEIGHT", RULE_FLOAT, AT(g3.patient_weight)},
      {"PATIENT_DOB", RULE_DATE, AT(g3.patient_birth_date)},
      {"HOSPITAL", RULE_TEXT, AT(g3.hospital_name)},
      {"STUDY_DATE", RULE_DATE, AT(g1.study_date)},
      {"SERIES_DATE", RULE_DATE, AT(g1.series_date)},
      {"ACQUISITION_DATE", RULE_DATE, AT(g1.acquisition_date)},
      {"IMAGE_DATE", RULE_DATE, AT(g1.image_date)},
      {"STUDY_TIME", RULE_TIME, AT(g1.study_time)},
      {"SERIES_TIME", RULE_TIME, AT(g1.series_time)},
      {"ACQUISITION_TIME", RULE_TIME, AT(g1.acquisition_time)},
      {"IMAGE_TIME", RULE_TIME, AT(g1.image_time)},
      {"STUDY_NUM", RULE_UINT32, AT(g1.study_num)},
      {"SERIES_NUM", RULE_UINT32, AT(g1.series_num)},
      {"ACQUISITION_NUM", RULE_UINT32, AT(g1.acquisition_num)},
      {"IMAGE_NUM", RULE_UINT32, AT(g1.image_num)},
      {"STUDY_ID", RULE_TEXT, AT(g1.study_ID)},
      {"ACCESSION", RULE_TEXT, AT(g1.accession_num)},
      {"STUDY_DESCRIPTION", RULE_TEXT, AT(g1.study_comment)},
      {"SERIES_DESCRIPTION", RULE_TEXT, AT(g1.series_comment)},
      {"IMAGE_COMMENTS", RULE_TEXT, AT(g1.image_comment)},
      {"PATIENT_COMMENTS", RULE_TEXT, AT(g1.patient_comment)},
      {"PATIENT_HISTORY", RULE_TEXT, AT(g3.patient_history)},
      {"PATIENT_DIAGNOSTIC", RULE_TEXT, AT(g3.diagnostic)},
      {"COMMENT_1", RULE_TEXT, AT(g3.comments[0])},
      {"COMMENT_9", RULE_TEXT, AT(g3.comments[8])},
      {"PIXEL_FILL", RULE_INT32, AT(g2.pix_fill)},
      {"PIXEL_OFFSET", RULE_FLOAT, AT(g2.pix_offset)},
      {"RESCALE_INTERCEPT", RULE_FLOAT, AT(g2.pix_offset)},
      {"PIXEL_SCALE", RULE_FLOAT, AT(g2.pix_scale)},
      {"RESCALE_SLOPE", RULE_FLOAT, AT(g2.pix_scale)},
      {"WINDOW_CENTER", RULE_INT32, AT(g2.window_center)},
      {"WINDOW_WIDTH", RULE_INT32, AT(g2.window_width)},
      {"PHOTOMETRIC", RULE_TEXT, AT(g2.pix_photometric)},
      // The FLOAT_ prefix takes only numbers: these four still reach their fields.
      {"FLOAT_MIN", RULE_FLOAT, AT(g2.float_min)},
      {"FLOAT_MAX", RULE_FLOAT, AT(g2.float_max)},
      {"FLOAT_OFFSET", RULE_FLOAT, AT(g2.float_offset)},
      {"FLOAT_SCALE", RULE_FLOAT, AT(g2.float_scale)},
      {"IMAGE_FLAG", RULE_HEX, AT(flags)},
      {"IMAGE_POS_X", RULE_FLOAT, AT(g1.org.x)},
      {"IMAGE_POS_Y", RULE_FLOAT, AT(g1.org.y)},
      {"IMAGE_POS_Z", RULE_FLOAT, AT(g1.org.z)},
      {"IMAGE_ORIENTATION_H_X", RULE_FLOAT, AT(g1.dir_h.x)},
      {"IMAGE_ORIENTATION_H_Y", RULE_FLOAT, AT(g1.dir_h.y)},
      {"IMAGE_ORIENTATION_H_Z", RULE_FLOAT, AT(g1.dir_h.z)},
      {"IMAGE_ORIENTATION_V_X", RULE_FLOAT, AT(g1.dir_v.x)},
      {"IMAGE_ORIENTATION_V_Y", RULE_FLOAT, AT(g1.dir_v.y)},
      {"IMAGE_ORIENTATION_V_Z", RULE_FLOAT, AT(g1.dir_v.z)},
      {"PIXEL_SPACING_H", RULE_FLOAT, AT(g1.inc.x)},
      {"PIXEL_SPACING_V", RULE_FLOAT, AT(g1.inc.y)},
      {"PIXEL_SPACING_D", RULE_FLOAT, AT(g1.inc.z)},
      // Rows are y, columns x (the word naming the other field would be a fault).
      {"IMAGE_ROWS", RULE_UINT16, AT(y)},
      {"IMAGE_COLUMN", RULE_UINT16, AT(x)},
      {"BACKGROUND_R", RULE_UINT8, VAR(Rules_Background[0])},
      {"BACKGROUND_G", RULE_UINT8, VAR(Rules_Background[1])},
      {"BACKGROUND_B", RULE_UINT8, VAR(Rules_Background[2])},
      {"GANTRY_TILT", RULE_FLOAT, AT(g4.gantry_tilt)},
      {"TABLE_POSITION", RULE_FLOAT, AT(g4.table_position)},
      {"IMAGE_POS_D", RULE_FLOAT, AT(g1.pos_d)},
      {"SCAN_SEQUENCE", RULE_TEXT, AT(g4.scanning_sequence)},
      {"SCAN_DIAMETER", RULE_FLOAT, AT(g4.scan_diameter)},
      {"SCAN_TIME", RULE_FLOAT, AT(g4.scan_time)},
      {"CT_TUBE_VOLTAGE", RULE_FLOAT, AT(g4.kvp)},
      {"CT_TUBE_CURRENT", RULE_FLOAT, AT(g4.tube_current)},
      {"CT_EXPOSURE", RULE_FLOAT, AT(g4.exposure)},
      {"MR_FIELD_STRENGTH", RULE_FLOAT, AT(g4.mr.field_strength)},
      {"MR_TR", RULE_FLOAT, AT(g4.mr.TR)},
      {"MR_TE", RULE_FLOAT, AT(g4.mr.TE)},
      {"MR_TI", RULE_FLOAT, AT(g4.mr.TI)},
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
