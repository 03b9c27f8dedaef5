// Group 0010 (patient): name, identifier, birth date, sex, age, weight and comments.
#include <cstdlib>
#include <string>

#include "NEMA_Parse_Groups.h"
#include "NEMA_Read_Data.h"
#include "conv_format.h"
#include "utility_message.h"

namespace {

const char Source_Name[] = "NEMA_Parse_Group_0010";

constexpr NEMA_Parse_Row Rows[] = {
    NEMA_ROW_MARK(0x0020, PARSE_TEXT, DICOM_FLAG_DELETED, g3.patient_ID),
    NEMA_ROW(0x0030, PARSE_DATE, g3.patient_birth_date),
    NEMA_ROW(0x1030, PARSE_FLOAT, g3.patient_weight),
    NEMA_ROW(0x4000, PARSE_TEXT, g3.comments[0]),
};
static_assert(NEMA_Parse_Rows_Sorted(Rows), "the rows are searched by element");

// ACR-NEMA and SPI writers put free text in the name: it is parsed from the raw value bytes.
int Parse_Free_Text_Name(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  if (node->data == nullptr || node->length <= 0)
    return 1;
  size_t length = static_cast<size_t>(node->length);
  char* mom_str = static_cast<char*>(malloc(length + 1));
  if (mom_str == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "malloc", "mom_str", length + 1, 1);
    return 0;
  }
  memcpy(mom_str, node->data, length);
  mom_str[length] = '\0';
  Brin_Name_Free(&ima->g3.patient_name);
  int done = Make_Brin_Name_From_Str(&ima->g3.patient_name, mom_str, 0);
  free(mom_str);
  if (!done)
    return 0;
  NEMA_Parse_Mark(node, DICOM_FLAG_DELETED);
  return 1;
}

int Parse_Patient_Name(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  if (ima->format == FORMAT_NEMA_1 || ima->format == FORMAT_NEMA_2 || ima->format == FORMAT_SPI)
    return Parse_Free_Text_Name(ctx, node, ima);
  static const NEMA_Parse_Row Name_Row[] = {
      NEMA_ROW_MARK(0x0010, PARSE_NAME, DICOM_FLAG_DELETED, g3.patient_name),
  };
  return NEMA_Parse_Rows(ctx, Name_Row, node, ima, Source_Name) != NEMA_PARSE_FAILED;
}

// An age is digits and a unit letter (D, W, M or Y); a zero age is dropped.
void Parse_Patient_Age(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const char* value = NEMA_Parse_First_Str(ctx, node, 0);
  if (value == nullptr)
    return;
  std::string age = value;
  while (age.size() > 1 && age.back() == ' ')
    age.pop_back();
  if (age.empty())
    return;
  char unit = age.back();
  age.pop_back();
  long n = strtol(age.c_str(), nullptr, 10);
  if (n == 0) {
    NEMA_Parse_Mark(node, DICOM_FLAG_DELETED);
    return;
  }
  // Unsigned arithmetic: a runaway number wraps instead of overflowing.
  uint16_t count = static_cast<uint16_t>(static_cast<unsigned long>(n));
  if (unit == 'D')
    ima->g3.age_days = count;
  else if (unit == 'W')
    ima->g3.age_days = static_cast<uint16_t>(7u * static_cast<unsigned long>(n));
  else if (unit == 'M')
    ima->g3.age_months = count;
  else if (unit == 'Y')
    ima->g3.age_years = count;
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

// The elements with a rule of their own; 0 after an allocation failure.
int Parse_Other(HWND ctx, DICOM_Sequence_Root* /*root*/, DICOM_Attribute* node, Brin_Image* ima)
{
  switch (node->element) {
    case 0x0010:
      return Parse_Patient_Name(ctx, node, ima);
    case 0x0040: {
      const char* sex = NEMA_Parse_First_Str(ctx, node, 0);
      if (sex != nullptr) {
        ima->g3.patient_sex = static_cast<uint8_t>(sex[0]);
        NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      }
      break;
    }
    case 0x1010:
      Parse_Patient_Age(ctx, node, ima);
      break;
  }
  return 1;
}

}  // namespace

const NEMA_Group_Rules NEMA_Group_0010 = NEMA_Group(Rows, Parse_Other, Source_Name);
