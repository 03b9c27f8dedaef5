// Conditions of the conversion rules, the number and text forms of located values, and the
// expressions of conditions and assignments.
#include "conv_rules_condition.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "NEMA_Read_Data.h"
#include "conv_format.h"
#include "conv_rules_locate.h"
#include "utility_string.h"

namespace {

// Decides whether conditions hold, evaluates arithmetic expressions, and turns located values into
// numbers and texts. Rules_Condition brings both sides into Operands, calling itself for
// sub-conditions, and then picks a comparison by their types. Rules_Expression gets its operands
// from Rules_Word_To_Number, which comes back to it through Evaluate_Expression for a bracketed
// word, so nesting is handled by recursion. Texts that are built here lie in one ring shared by
// all callers, and a text that is needed for longer must be copied. Errors in conditions and
// expressions are reported and count as 0.
constexpr int Value_Ring_Size = 128;
// The size includes the terminating zero, so a text has at most 511 characters.
constexpr size_t Value_Text_Size = 512;

// Value texts in a ring of fixed slots: a text stays good for the next 127 texts.
struct Value_Ring {
  char slots[Value_Ring_Size][Value_Text_Size];
  int cc;
};
Value_Ring Values;

char* Next_Value_Slot()
{
  // The lock covers the choice of the slot only. The slot is filled after it is released, which
  // works because two callers get different slots.
  Mutex_Access_Start();
  Values.cc = (Values.cc + 1) % Value_Ring_Size;
  char* slot = Values.slots[Values.cc];
  Mutex_Access_Stop();
  // Append continues at the end of what the slot holds, so the text of an earlier use has to be
  // emptied first.
  slot[0] = '\0';
  return slot;
}

// Appends to a value slot, cut at its size.
void Append(char* slot, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(char* slot, const char* format, ...)
{
  size_t used = strlen(slot);
  // With 511 characters the slot is full. Below that vsnprintf gets the room left, its zero
  // included: after 500 characters there are 12 bytes, enough for 11 more characters.
  if (used >= Value_Text_Size - 1)
    return;
  va_list args;
  va_start(args, format);
  vsnprintf(slot + used, Value_Text_Size - used, format, args);
  va_end(args);
}

uint16_t VR_In_Force(const DICOM_Attribute* tag)
{
  return tag->VR_read != 0 ? tag->VR_read : tag->VR_dict;
}

// One side of a condition: a located value, or the result of a sub-condition.
struct Operand {
  int type;
  // This may point at the flag or the text of the same Operand. A filled Operand must therefore
  // stay where it is: a copy would still point into the first one.
  void* pointer;
  int flag;    // RULE_BOOL value
  // Null for an attribute without a value and for sides that are not attributes.
  char* text;  // an attribute's value text once converted
};

// To be used for a RULE_TEXT side only; the text it returns may be null.
char* Text_Of(const Operand& side) { return *static_cast<char**>(side.pointer); }

// The narrower integers are left out because the callers read four bytes through the pointer.
bool Is_Integer(int type) { return type == RULE_INT32 || type == RULE_UINT32 || type == RULE_HEX; }

// These types hold a 16-bit code that can also be written as a word, so they get a comparison of
// their own.
bool Is_Coded(int type)
{
  return type == RULE_FORMAT || type == RULE_SCAN_TYPE || type == RULE_MODALITY;
}

uint16_t Coded_Value(const void* pointer) { return *static_cast<const uint16_t*>(pointer); }

bool Locate_Side(HWND ctx, int line, const char* word, Rule_Condition* sub, Brin_Image* ima,
                 Operand* side)
{
  side->text = nullptr;
  // A sub-condition goes before the word of the same side. This branch cannot fail: a wrong
  // sub-condition has reported itself and counts as false.
  if (sub != nullptr) {
    side->flag = Rules_Condition(ctx, sub, ima);
    side->type = RULE_BOOL;
    side->pointer = &side->flag;
    return true;
  }
  side->pointer = Rules_Locate(ctx, word, ima, &side->type);
  // An unknown variable makes the whole condition 0, whatever the operator, so a "!=" does not
  // hold either.
  if (side->pointer == nullptr) {
    Rules_Unknown_Variable(ctx, line, word);
    return false;
  }
  // From here on an attribute is an ordinary text, so the comparisons need no case for RULE_DICOM.
  // Its text lies in the ring.
  if (side->type == RULE_DICOM) {
    side->text = Rules_Attribute_Text(ctx, static_cast<DICOM_Attribute*>(side->pointer));
    side->type = RULE_TEXT;
    side->pointer = &side->text;
  }
  return true;
}

// The value alone: set, non-zero or present.
int Truth(HWND ctx, int line, const Operand& side)
{
  switch (side.type) {
    case RULE_BOOL:
      return side.flag;
    case RULE_INT32:
    case RULE_UINT32:
    case RULE_HEX:
      // Reading an unsigned number as signed does no harm here, since only the comparison with
      // zero counts.
      return *static_cast<int32_t*>(side.pointer) != 0;
    case RULE_TEXT:
      // A text is set when its pointer is not null; its content is not looked at.
      // Rules_Attribute_Text returns null for an attribute with an empty value, so that one counts
      // as not set.
      return Text_Of(side) != nullptr;
    case RULE_FLOAT:
      // A float is set while it lies below Not_Set_Value; unlike the integers it is not tested
      // against zero.
      return *static_cast<float*>(side.pointer) < Not_Set_Value;
    case RULE_NAME:
      return static_cast<Brin_Name*>(side.pointer)->state != 0;
    case RULE_DATE:
      return static_cast<Brin_Date*>(side.pointer)->state != BRIN_VALUE_EMPTY;
    case RULE_TIME:
      return static_cast<Brin_Time*>(side.pointer)->state != BRIN_VALUE_EMPTY;
    default:
      // The 8-bit and 16-bit integers and the coded types arrive here: they can be compared but
      // cannot stand alone as a condition.
      Util_Message(ctx, Msg_Level_Warning,
                   MSG_WARNING_HEAD "Rules file line " STYLE_BLUE "%d" STYLE_BLACK
                                      ": type=%d is unsuported!",
                   line, side.type);
      Rules_Syntax_Error(ctx, line);
      return 0;
  }
}

// Numbers compared, combined or masked by the operator; the result as the int of a condition.
int Apply_Operator(HWND ctx, int line, const char* op, double a, double b)
{
  // The result is cut to a whole number and held within the range of int: 3000000000 gives
  // 2147483647, and 0.5 gives 0, which counts as false.
  auto result = [](double value) {
    int64_t whole = Rules_Truncate(value);
    return static_cast<int>(whole > INT32_MAX ? INT32_MAX : whole < INT32_MIN ? INT32_MIN : whole);
  };
  if (strcmp(op, "==") == 0) return a == b;
  if (strcmp(op, "!=") == 0) return a != b;
  if (strcmp(op, "<") == 0) return a < b;
  if (strcmp(op, "<=") == 0) return a <= b;
  if (strcmp(op, ">") == 0) return a > b;
  if (strcmp(op, ">=") == 0) return a >= b;
  if (strcmp(op, "+") == 0) return result(a + b);
  if (strcmp(op, "-") == 0) return result(a - b);
  if (strcmp(op, "*") == 0) return result(a * b);
  // "%" and the bit operators work on the low 32 bits taken as unsigned, so -1 enters them as
  // 4294967295.
  uint32_t ia = static_cast<uint32_t>(Rules_Truncate(a));
  // The divisor is tested in the form in which it is used: "/" divides by b itself, while "%" uses
  // the truncated ib, which is already 0 for a b of 0.5.
  uint32_t ib = static_cast<uint32_t>(Rules_Truncate(b));
  // A zero divisor has no result: the rule is reported as wrong instead of dividing by it.
  if ((strcmp(op, "/") == 0 && b == 0.0) || (strcmp(op, "%") == 0 && ib == 0)) {
    Rules_Syntax_Error(ctx, line);
    return 0;
  }
  if (strcmp(op, "/") == 0) return result(a / b);
  if (strcmp(op, "%") == 0) return static_cast<int>(ia % ib);
  if (strcmp(op, "&") == 0) return static_cast<int>(ia & ib);
  if (strcmp(op, "|") == 0) return static_cast<int>(ia | ib);
  if (strcmp(op, "^") == 0) return static_cast<int>(ia ^ ib);
  // "&&" and "||" end up here when they join anything but two sub-conditions.
  Rules_Syntax_Error(ctx, line);
  return 0;
}

// "==" and "!=" of a coded value against a word for it or a number.
int Compare_Coded(HWND ctx, int line, const char* op, const Operand& coded, const Operand& other)
{
  // The caller passes the coded side first even when it stood on the right. That does not change
  // the result, as just "==" and "!=" are accepted.
  uint16_t value = Coded_Value(coded.pointer);
  uint16_t against;
  if (other.type == RULE_TEXT) {
    const char* text = Text_Of(other) != nullptr ? Text_Of(other) : "";
    // The word is looked up among the names of the coded side's own kind, so the same word can
    // stand for different codes with a format and with a modality.
    against = coded.type == RULE_FORMAT      ? Brin_Image_Format_From_Name(text)
              : coded.type == RULE_SCAN_TYPE ? Image_Type_From_Str(text)
                                             : Modality_From_Str(text);
  } else if (Is_Integer(other.type)) {
    // The number is cut to 16 bits, the width of the code it is compared with.
    against = static_cast<uint16_t>(*static_cast<uint32_t*>(other.pointer));
  } else if (Is_Coded(other.type)) {
    against = Coded_Value(other.pointer);
  } else {
    Rules_Syntax_Error(ctx, line);
    return 0;
  }
  if (strcmp(op, "==") == 0) return value == against;
  if (strcmp(op, "!=") == 0) return value != against;
  Rules_Syntax_Error(ctx, line);
  return 0;
}

// A text against a number (presence) or a text (containment; NULL counts as empty).
int Compare_Text(HWND ctx, int line, const char* op, const Operand& text, const Operand& other)
{
  // A text has no order here, so an operator such as "<" is reported as a syntax error.
  bool equal = strcmp(op, "==") == 0;
  if (!equal && strcmp(op, "!=") != 0) {
    Rules_Syntax_Error(ctx, line);
    return 0;
  }
  const char* left = Text_Of(text);
  // The number itself is not looked at: "==" asks whether the text is missing and "!=" whether it
  // is there.
  if (Is_Integer(other.type))
    return equal ? left == nullptr : left != nullptr;
  if (other.type != RULE_TEXT) {
    Rules_Syntax_Error(ctx, line);
    return 0;
  }
  const char* right = Text_Of(other) != nullptr ? Text_Of(other) : "";
  // The left text has to contain the right one, so the order matters: "T1_MPRAGE" == "T1" holds,
  // while "T1" == "T1_MPRAGE" does not.
  bool contains = strstr(left != nullptr ? left : "", right) != nullptr;
  return equal ? contains : !contains;
}

// Dates, times and names compared as such; the other side may be a text of one.
int Compare_Values(HWND ctx, int line, const char* op, const Operand& left, const Operand& right)
{
  // The first side that is a date, time or name sets the kind, and the other side must be of that
  // kind or a text to be read as one.
  int kind = left.type == RULE_DATE || left.type == RULE_TIME || left.type == RULE_NAME
                 ? left.type
                 : right.type;
  const Operand* sides[2] = {&left, &right};
  // All six values start out zeroed because all of them are freed at the end, whichever kind was
  // used.
  Brin_Date dates[2] = {};
  Brin_Time times[2] = {};
  Brin_Name names[2] = {};
  int result = 0;
  bool valid = true;
  for (int i = 0; i < 2 && valid; ++i) {
    const Operand& side = *sides[i];
    const char* text = side.type == RULE_TEXT ? Text_Of(side) : nullptr;
    // The comparison works on copies, since validating and normalising below may alter a value and
    // the record must stay as it is.
    if (side.type == kind) {
      valid = kind == RULE_DATE   ? Brin_Date_Copy(&dates[i], static_cast<Brin_Date*>(side.pointer))
              : kind == RULE_TIME ? Brin_Time_Copy(&times[i], static_cast<Brin_Time*>(side.pointer))
                                  : Brin_Name_Copy(&names[i], static_cast<Brin_Name*>(side.pointer));
    } else if (side.type == RULE_TEXT) {
      if (kind == RULE_DATE)
        Brin_Date_Set_From_Str(&dates[i], text, "yyyymmdd");
      else if (kind == RULE_TIME)
        Brin_Time_Set_From_Str(&times[i], text, "hhmmss");
      else
        valid = Make_Brin_Name_From_Str(&names[i], text, 1);
    } else {
      // A date against a time, or a name against a number, cannot be compared and ends as a syntax
      // error.
      valid = false;
    }
  }
  if (!valid) {
    Rules_Syntax_Error(ctx, line);
  } else if (kind == RULE_DATE) {
    Brin_Date_Validate(&dates[0], 1);
    Brin_Date_Validate(&dates[1], 1);
    // The outcome of the comparison is set against 0 with the rule's own operator, which spares a
    // case for each one: for "<" an outcome of -1 becomes -1 < 0 and holds.
    result = Apply_Operator(ctx, line, op, Brin_Date_Compare(&dates[0], &dates[1]), 0);
  } else if (kind == RULE_TIME) {
    Brin_Time_Normalise(&times[0]);
    Brin_Time_Normalise(&times[1]);
    result = Apply_Operator(ctx, line, op, Brin_Time_Compare(&times[0], &times[1]), 0);
  } else if (strcmp(op, "==") == 0 || strcmp(op, "!=") == 0) {
    // Names are only equal or different; an ordering operator is reported.
    bool same = Brin_Name_Compare(&names[0], &names[1]) == 0;
    result = strcmp(op, "==") == 0 ? same : !same;
  } else {
    Rules_Syntax_Error(ctx, line);
  }
  // There is no return before this point, so the copies are freed after an error as well.
  for (int i = 0; i < 2; ++i) {
    Brin_Date_Free(&dates[i]);
    Brin_Time_Free(&times[i]);
    Brin_Name_Free(&names[i]);
  }
  return result;
}

double Number_Of(HWND ctx, int line, const Operand& side)
{
  // Rules_Value_To_Number has no case for RULE_BOOL and would report a mismatch, so the flag is
  // taken here.
  if (side.type == RULE_BOOL)
    return side.flag;
  return Rules_Value_To_Number(ctx, side.type, side.pointer, line);
}

// The words of an expression without its brackets, evaluated.
float Evaluate_Expression(HWND ctx, const char* word, Brin_Image* ima, int line, int* type)
{
  // Stripping the brackets changes the string, and the word belongs to the rule, which is
  // evaluated again for other records.
  char* copy = strdup(word);
  if (copy == nullptr) {
    BRIN_STRDUP_ERROR(ctx, "str_mom");
    return 0.0f;
  }
  if (strlen(copy) >= 4096) {  // longer than any bracket pair the strip takes off
    free(copy);
    Rules_Syntax_Error(ctx, line);
    return 0.0f;
  }
  Util_Strip_Brackets(copy);
  char** words = nullptr;
  // The words do not depend on the copy, which is freed before they are used; Rules_Free_Args
  // releases them after the evaluation.
  int count = Rules_Split_Args(ctx, copy, &words);
  free(copy);
  float value = Rules_Expression(ctx, count, words, ima, line, type);
  Rules_Free_Args(count, words);
  return value;
}

}  // namespace

// ---- messages -----------------------------------------------------------------------------------

bool Rules_Is_Expression(const char* word)
{
  // A tag word such as (0008,0020) opens with a bracket too and has to be told apart from an
  // expression.
  return word != nullptr && word[0] == '(' && !Rules_Is_Tag_Word(word);
}

void Rules_Syntax_Error(HWND ctx, int line)
{
  Util_Message(ctx, Msg_Level_Warning,
               MSG_WARNING_HEAD "Syntax error in rule file, line:" STYLE_BLUE "%d", line);
}

void Rules_Argument_Mismatch(HWND ctx, int line)
{
  Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "%s, line:" STYLE_BLUE "%d",
               "Argument mismatch", line);
}

void Rules_Unknown_Variable(HWND ctx, int line, const char* word)
{
  Util_Message(ctx, Msg_Level_Warning,
               MSG_WARNING_HEAD "Rules file line " STYLE_BLUE "%d" STYLE_BLACK
                                  ": Unable to locate variable:" STYLE_BLUE "%s",
               line, word != nullptr ? word : "");
}

// ---- values --------------------------------------------------------------------------------------

char* Rules_Attribute_Text(HWND ctx, DICOM_Attribute* tag)
{
  // A missing attribute and one without bytes both give null, and no ring slot is used up for
  // them.
  if (tag == nullptr || tag->length <= 0)
    return nullptr;
  uint16_t VR = VR_In_Force(tag);
  char* slot = Next_Value_Slot();
  if (VR == VR_US || VR == VR_SS || VR == VR_UL || VR == VR_SL) {
    int32_t* values = DICOM_Attribute_Value_Int(ctx, tag, 0);
    // Several values are joined by backslashes, so three numbers read as "1\2\3". The getter
    // returns signed integers, so UL needs %u: the bits of -1 print as 4294967295. If the getter
    // returns null the slot stays empty.
    for (uint32_t i = 0; values != nullptr && i < tag->vm; ++i)
      Append(slot, VR == VR_UL ? "%s%u" : "%s%d", i > 0 ? "\\" : "", values[i]);
  } else if (VR == VR_FL || VR == VR_FD) {
    float* values = DICOM_Attribute_Value_Float(ctx, tag, 0);
    for (uint32_t i = 0; values != nullptr && i < tag->vm; ++i)
      Append(slot, "%s%g", i > 0 ? "\\" : "", static_cast<double>(values[i]));
  } else if (VR != VR_SQ && VR != VR_AT) {
    // Every other value is kept as text, its values still joined by their backslashes.
    char** texts = DICOM_Attribute_Value_Str(ctx, tag, VR_LT);
    if (texts != nullptr)
      Rules_Copy_Bounded(slot, Value_Text_Size, texts[0]);
  }
  // The test comes after the trimming, so a value that has nothing left then counts as no value.
  // Sequences and tag-valued attributes, whose slot was never filled, end as null in the same way.
  Util_Trim(slot);
  return slot[0] != '\0' ? slot : nullptr;
}

float Rules_Value_To_Number(HWND ctx, int type, void* pointer, int line)
{
  switch (type) {
    case RULE_TEXT:
      return static_cast<float>(Rules_Parse_Number(*static_cast<char**>(pointer)));
    case RULE_INT8: return *static_cast<int8_t*>(pointer);
    case RULE_UINT8: return *static_cast<uint8_t*>(pointer);
    case RULE_INT16: return *static_cast<int16_t*>(pointer);
    case RULE_UINT16:
    case RULE_FORMAT:
    case RULE_SCAN_TYPE:
    case RULE_MODALITY:
      // The coded types give their code as the number.
      return *static_cast<uint16_t*>(pointer);
    case RULE_INT32: return static_cast<float>(*static_cast<int32_t*>(pointer));
    case RULE_UINT32:
    case RULE_HEX:
      return static_cast<float>(*static_cast<uint32_t*>(pointer));
    case RULE_FLOAT: return *static_cast<float*>(pointer);
    case RULE_DATE: {
      int year, month, day;
      Rules_Date_Numbers(static_cast<Brin_Date*>(pointer), &year, &month, &day);
      // The parts are packed into one decimal number: 2024, 3 and 16 give (2024 * 100 + 3) * 100 +
      // 16 = 20240316.
      return static_cast<float>((year * 100 + month) * 100 + day);
    }
    case RULE_TIME: {
      int hour, minute, seconds;
      Rules_Time_Numbers(static_cast<Brin_Time*>(pointer), &hour, &minute, &seconds);
      // Packed like a date: 13, 5 and 9 give (13 * 100 + 5) * 100 + 9 = 130509.
      return static_cast<float>((hour * 100 + minute) * 100 + seconds);
    }
    case RULE_DICOM:
      return static_cast<float>(
          Rules_Parse_Number(Rules_Attribute_Text(ctx, static_cast<DICOM_Attribute*>(pointer))));
    default:
      Rules_Argument_Mismatch(ctx, line);
      return 0.0f;
  }
}

char* Rules_Value_To_Text(HWND ctx, int type, void* pointer, int dicom_form)
{
  // This is the stored text itself, not a ring copy. It may be null, and it is good only as long
  // as the variable keeps it.
  if (type == RULE_TEXT)
    return *static_cast<char**>(pointer);
  if (type == RULE_DICOM) {
    char* text = Rules_Attribute_Text(ctx, static_cast<DICOM_Attribute*>(pointer));
    // An attribute without a value gives an empty slot instead of null, so a message prints
    // nothing for it, where a word that was not found prints "(undefined)".
    return text != nullptr ? text : Next_Value_Slot();
  }
  char* slot = Next_Value_Slot();
  const char* text = nullptr;
  switch (type) {
    case RULE_INT8: Append(slot, "%d", *static_cast<int8_t*>(pointer)); break;
    case RULE_INT16: Append(slot, "%d", *static_cast<int16_t*>(pointer)); break;
    case RULE_INT32: Append(slot, "%d", *static_cast<int32_t*>(pointer)); break;
    case RULE_UINT8: Append(slot, "%u", *static_cast<uint8_t*>(pointer)); break;
    case RULE_UINT16: Append(slot, "%u", *static_cast<uint16_t*>(pointer)); break;
    case RULE_UINT32: Append(slot, "%u", *static_cast<uint32_t*>(pointer)); break;
    // At least four digits are written: 31 becomes 0x001F, and larger numbers take as many digits
    // as they need.
    case RULE_HEX: Append(slot, "0x%04X", *static_cast<uint32_t*>(pointer)); break;
    case RULE_FLOAT: Append(slot, "%.4f", static_cast<double>(*static_cast<float*>(pointer))); break;
    case RULE_FORMAT: text = Brin_Image_Format_Name(Coded_Value(pointer)); break;
    case RULE_SCAN_TYPE: text = Image_Type_To_Str(static_cast<uint8_t>(Coded_Value(pointer))); break;
    case RULE_MODALITY: text = Modality_To_Str(Coded_Value(pointer)); break;
    case RULE_NAME:
      // This form is written straight into the slot; text stays null, so the copy at the end is
      // skipped.
      if (dicom_form)
        Brin_Name_To_DICOM_Str(static_cast<Brin_Name*>(pointer), slot, Value_Text_Size);
      else
        text = Brin_Name_To_Str(static_cast<Brin_Name*>(pointer));
      break;
    case RULE_DATE:
      // The second argument is null because a date alone is to be printed; RULE_TIME passes null
      // for the date in the same way.
      text = dicom_form ? Brin_Date_Time_To_DICOM_Str(static_cast<Brin_Date*>(pointer), nullptr)
                        : Brin_Date_Time_To_Str(static_cast<Brin_Date*>(pointer), nullptr);
      break;
    case RULE_TIME:
      text = dicom_form ? Brin_Date_Time_To_DICOM_Str(nullptr, static_cast<Brin_Time*>(pointer))
                        : Brin_Date_Time_To_Str(nullptr, static_cast<Brin_Time*>(pointer));
      break;
    default:
      return nullptr;
  }
  // The converters' texts are copied into the ring, so the caller has one rule for how long they
  // last. If a converter returns null, the slot stays empty.
  if (text != nullptr)
    Rules_Copy_Bounded(slot, Value_Text_Size, text);
  return slot;
}

// ---- words and expressions ---------------------------------------------------------------

float Rules_Word_To_Number(HWND ctx, const char* word, Brin_Image* ima, int line, int* type)
{
  // Stays 0 when the word is not found; such a word is reported and counts as the number 0.
  int found = 0;
  float value = 0.0f;
  if (Rules_Is_Expression(word)) {
    value = Evaluate_Expression(ctx, word, ima, line, &found);
  } else {
    void* pointer = Rules_Locate(ctx, word, ima, &found);
    if (pointer == nullptr)
      Rules_Unknown_Variable(ctx, line, word);
    else
      value = Rules_Value_To_Number(ctx, found, pointer, line);
  }
  // The caller's type is only ever raised, so after a whole expression it holds the highest type
  // met. The caller must set it to 0 beforehand, and the result depends on the numeric order of
  // the RULE_ constants.
  if (type != nullptr && found > *type)
    *type = found;
  return value;
}

char* Rules_Word_To_Text(HWND ctx, const char* word, Brin_Image* ima, int line)
{
  if (!Rules_Is_Expression(word)) {
    int type = 0;
    void* pointer = Rules_Locate(ctx, word, ima, &type);
    // An unknown word gives null without a message here; Report, for one, puts its own text in its
    // place.
    return pointer != nullptr ? Rules_Value_To_Text(ctx, type, pointer, 0) : nullptr;
  }
  int type = 0;
  double value = Evaluate_Expression(ctx, word, ima, line, &type);
  char* slot = Next_Value_Slot();
  // The highest type among the operands decides the form. A result of 3.5 is printed as "3.5000"
  // for RULE_FLOAT, rounded to "4" for RULE_UINT32, and cut to "3" for the others.
  if (type == RULE_FLOAT)
    Append(slot, "%.4f", value);
  else if (type == RULE_UINT32)
    Append(slot, "%u", static_cast<uint32_t>(Rules_Truncate(std::round(value))));
  else
    Append(slot, "%d", static_cast<int32_t>(Rules_Truncate(value)));
  return slot;
}

float Rules_Expression(HWND ctx, int count, char** words, Brin_Image* ima, int line, int* type)
{
  // This test must come first, as words[0] is read right after it. An expression with nothing
  // between its brackets ends here.
  if (count <= 0) {
    Rules_Syntax_Error(ctx, line);
    return 0.0f;
  }
  // A sign stands alone before its operand or is written on it: "- 5" and "-INT_1".
  int used = 1;
  const char* operand = words[0];
  double sign = 1.0;
  if (operand[0] == '-' || operand[0] == '+') {
    sign = operand[0] == '-' ? -1.0 : 1.0;
    // With "-INT_1" the sign is skipped inside the word. A lone "-" takes the next word as its
    // operand, so two words are used up.
    if (operand[1] != '\0') {
      ++operand;
    } else if (count >= 2) {
      operand = words[1];
      used = 2;
    } else {
      Rules_Syntax_Error(ctx, line);
      return 0.0f;
    }
  }
  double a = sign * Rules_Word_To_Number(ctx, operand, ima, line, type);
  // What is left must be nothing, or an operator and at least one more word; a single word would
  // be an operator without its right side. For "-", "5", "+", "3" used is 2 and rest is 2.
  int rest = count - used;
  if (rest == 0)
    return static_cast<float>(a);
  if (rest == 1) {
    Rules_Syntax_Error(ctx, line);
    return 0.0f;
  }
  // Only the first character of the operator word counts.
  char op = words[used][0];
  // The whole rest is the right operand, so there is no precedence and grouping runs from the
  // right: 2 * 3 + 4 is 2 * (3 + 4) = 14. Brackets in the rule give another grouping. A sign after
  // the operator is handled by the same call, so 5 - - 3 gives 8.
  double b = Rules_Expression(ctx, rest - 1, words + used + 1, ima, line, type);
  // The truncated values serve the remainder only; the other operators use the fractions as well.
  int64_t ia = Rules_Truncate(a);
  int64_t ib = Rules_Truncate(b);
  switch (op) {
    case '+': return static_cast<float>(a + b);
    case '-': return static_cast<float>(a - b);
    case '*': return static_cast<float>(a * b);
    case '/':
      if (b != 0.0)
        return static_cast<float>(a / b);
      break;
    case '%':
    // Both signs mean the remainder, which takes the sign of the left side: -7 and 3 give -1.
    case '@':
      // INT64_MIN % -1 overflows like a division by zero.
      if (ib != 0 && !(ia == INT64_MIN && ib == -1))
        return static_cast<float>(ia % ib);
      break;
    default:
      break;
  }
  // An unknown operator and a divisor of zero leave the switch by break and are reported here.
  Rules_Syntax_Error(ctx, line);
  return 0.0f;
}

// ---- conditions -------------------------------------------------------------------------------

int Rules_Condition(HWND ctx, Rule_Condition* condition, Brin_Image* ima)
{
  if (condition == nullptr)
    return 0;
  int line = condition->line;
  Operand left, right;
  if (!Locate_Side(ctx, line, condition->left, condition->left_sub, ima, &left))
    return 0;
  const char* op = condition->op;
  // Without an operator the left side alone decides.
  if (op == nullptr)
    return Truth(ctx, line, left);
  // The right side is evaluated even if the left one already settles an "||" or "&&", so messages
  // from both sides can appear.
  if (!Locate_Side(ctx, line, condition->right, condition->right_sub, ima, &right))
    return 0;
  // The coded types are tested before the texts, because a word beside a code must be looked up as
  // a name and not searched as a text.
  if (Is_Coded(left.type))
    return Compare_Coded(ctx, line, op, left, right);
  if (Is_Coded(right.type))
    return Compare_Coded(ctx, line, op, right, left);
  if (left.type == RULE_TEXT || right.type == RULE_TEXT) {
    // Of a text and a date, time or name, the value decides how the text is read.
    bool valued = left.type == RULE_DATE || left.type == RULE_TIME || left.type == RULE_NAME ||
                  right.type == RULE_DATE || right.type == RULE_TIME || right.type == RULE_NAME;
    // Next to a date, time or name the text goes on to Compare_Values further down, which reads it
    // as that kind.
    if (!valued)
      return left.type == RULE_TEXT ? Compare_Text(ctx, line, op, left, right)
                                    : Compare_Text(ctx, line, op, right, left);
  }
  // Other operators on two sub-conditions fall through to the numbers at the end, where their
  // flags 0 and 1 are compared.
  if (left.type == RULE_BOOL && right.type == RULE_BOOL) {
    if (strcmp(op, "||") == 0)
      return left.flag != 0 || right.flag != 0;
    if (strcmp(op, "&&") == 0)
      return left.flag != 0 && right.flag != 0;
  }
  for (int kind : {RULE_DATE, RULE_TIME, RULE_NAME})
    if (left.type == kind || right.type == kind)
      return Compare_Values(ctx, line, op, left, right);
  // What remains is numbers and flags of any width, so a RULE_INT16 can be compared with a
  // RULE_FLOAT.
  return Apply_Operator(ctx, line, op, Number_Of(ctx, line, left), Number_Of(ctx, line, right));
}

void Rules_Condition_Reset(void)
{
  // Empties all slots, so a text handed out earlier reads as empty afterwards. No lock is taken,
  // so no other thread may be using the ring during this call.
  memset(&Values, 0, sizeof Values);
}
