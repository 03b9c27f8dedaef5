// The keys of a Bruker study's "subject" file: patient identity, birth date, sex, position and
// the study's name and date.
#include <cstring>

#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "local_Bruker.h"
#include "utility_string.h"

namespace {

// Whether value starts with the first n characters of word.
bool Starts_With(const char* value, const char* word, size_t n)
{
  // A value shorter than n fails, since its terminator already differs from the word.
  return strncmp(value, word, n) == 0;
}

}  // namespace

// Returns 0 when copying a text fails, otherwise 1, also for unknown keys. The list is never
// resized here, so the count goes unused.
int Bruker_Parse_Subject(Brin_Image*** list_ref, int, const char* key, char* value)
{
  Brin_Image** list = *list_ref;
  if (strcmp(key, "seqtype") == 0)
    return 1;
  if (strcmp(key, "subject_id") == 0) {
    // An ID already present is kept. A failed copy stops the loop, and earlier records keep what
    // they received.
    for (int i = 0; list[i] != nullptr; ++i)
      if (list[i]->g3.patient_ID == nullptr &&
          !Bruker_Copy_Stripped(&list[i]->g3.patient_ID, value, 3, "ima->g3.patient_ID", __FILE__,
                                __LINE__))
        return 0;
  } else if (strcmp(key, "subject_name_string") == 0) {
    for (int i = 0; list[i] != nullptr; ++i)
      if (list[i]->g3.patient_name.state == 0) {
        Util_Strip_Brackets(value);
        Brin_Name_Set(&list[i]->g3.patient_name, value, nullptr, nullptr, nullptr, nullptr);
      }
  } else if (strcmp(key, "subject_dbirth") == 0) {
    // Stripped before the length test, so brackets do not count towards the ten characters of
    // dd/mm/yyyy. A shorter date such as 1/2/1990 has 8 and is ignored.
    Util_Strip_Brackets(value);
    for (int i = 0; strlen(value) >= 10 && list[i] != nullptr; ++i)
      Brin_Date_Set_From_Str(&list[i]->g3.patient_birth_date, value, "dd/mm/yyyy");
  } else if (strcmp(key, "subject_sex") == 0) {
    for (int i = 0; list[i] != nullptr; ++i) {
      Util_Strip_Brackets(value);
      // Keeps the first character as it stands; an empty text stores 0.
      list[i]->g3.patient_sex = static_cast<uint8_t>(value[0]);
    }
  } else if (strcmp(key, "subject_study_name") == 0) {
    for (int i = 0; list[i] != nullptr; ++i)
      if (list[i]->g1.study_comment == nullptr &&
          !Bruker_Copy_Stripped(&list[i]->g1.study_comment, value, 3, "ima->g1.study_comment",
                                __FILE__, __LINE__))
        return 0;
  } else if (strcmp(key, "subject_entry") == 0) {
    for (int i = 0; list[i] != nullptr; ++i) {
      // Eighteen characters reach "SUBJ_ENTRY_FeetFir", past the point where the two words differ.
      // Other values leave the orientation unchanged.
      if (Starts_With(value, "SUBJ_ENTRY_FeetFirst", 18))
        list[i]->g3.patient_orientation = 0x20;
      else if (Starts_With(value, "SUBJ_ENTRY_HeadFirst", 18))
        list[i]->g3.patient_orientation = 0x10;
    }
  } else if (strcmp(key, "subject_position") == 0) {
    for (int i = 0; list[i] != nullptr; ++i) {
      // Twelve characters compare up to "SUBJ_POS_Pro" or "SUBJ_POS_Sup", so longer variants of
      // either word match too.
      if (Starts_With(value, "SUBJ_POS_Prone", 12))
        list[i]->g3.patient_rotation = 2;
      else if (Starts_With(value, "SUBJ_POS_Supine", 12))
        list[i]->g3.patient_rotation = 1;
    }
  } else if (strcmp(key, "subject_abs_date") == 0) {
    // One number supplies both the study date and the study time, replacing earlier values.
    const int32_t seconds = Bruker_Int(value);
    for (int i = 0; list[i] != nullptr; ++i) {
      Brin_Date_Set_From_Time(&list[i]->g1.study_date, seconds);
      Brin_Time_Set_From_Time32(&list[i]->g1.study_time, seconds);
    }
  }
  return 1;
}
