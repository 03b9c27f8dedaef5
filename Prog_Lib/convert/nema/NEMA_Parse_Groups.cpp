// Registration of the group parsers and the value rules, sequence walk and per-item vectors
// they share.
#include "NEMA_Parse_Groups.h"

#include <algorithm>
#include <cmath>

#include "NEMA_Read_Data.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

// The table pairs each group number with its parser. The first entry the registry refuses ends the
// loop, so the groups after it in the table are then not added.
void NEMA_Register_Group_Parsers(void)
{
  static const NEMA_Parse_Group_Entry Parsers[] = {
      {0x0002, NEMA_Parse_0002}, {0x0008, NEMA_Parse_0008}, {0x0010, NEMA_Parse_0010},
      {0x0018, NEMA_Parse_0018}, {0x0020, NEMA_Parse_0020}, {0x0028, NEMA_Parse_0028},
      {0x0054, NEMA_Parse_0054}, {0x5200, NEMA_Parse_5200},
  };
  for (const NEMA_Parse_Group_Entry& entry : Parsers)
    if (!DICOM_Attribute_Parse_Add_Group(entry.group, entry.parser))
      return;
}

// ---- value rules -----------------------------------------------------------------------------

uint16_t NEMA_Parse_VR(const Brin_Image* ima, uint16_t VR)
{
  // The answer depends on what the record holds at this moment, so pix_sign must already be stored
  // when a row with this marker is applied. Other values, 0 included, pass through unchanged.
  if (VR == NEMA_VR_PIXEL_SIGN)
    return ima->g2.pix_sign == 0 ? VR_US : VR_SS;
  return VR;
}

const char* NEMA_Parse_First_Str(HWND ctx, DICOM_Attribute* node, uint16_t VR)
{
  char** values = DICOM_Attribute_Value_Str(ctx, node, VR);
  return values != nullptr && node->vm > 0 ? values[0] : nullptr;
}

bool NEMA_Parse_First_Code(HWND ctx, DICOM_Attribute* node, std::string* code)
{
  const char* value = NEMA_Parse_First_Str(ctx, node, 0);
  if (value == nullptr)
    return false;
  *code = value;
  // One blank goes at most, and only at the end: "AB " gives "AB", while "AB  " keeps one blank.
  // Leading blanks stay, unlike in NEMA_Parse_Text.
  if (!code->empty() && code->back() == ' ')
    code->pop_back();
  return true;
}

int NEMA_Parse_Copy_Text(HWND ctx, char** field, const char* text, const char* var,
                         const char* source, int line)
{
  // The old text is released before the new one is looked at, so an empty text clears the field.
  // For the same reason text must not point into *field.
  free(*field);
  *field = nullptr;
  if (text == nullptr || text[0] == '\0')
    return 1;
  *field = strdup(text);
  if (*field == nullptr) {
    Util_Strdup_Error(ctx, line, source, var);
    return 0;
  }
  return 1;
}

int NEMA_Parse_Text(HWND ctx, DICOM_Attribute* node, uint16_t VR, char** field, const char* var,
                    const char* source, int line)
{
  // The getter's texts belong to its ring: the value is trimmed in the ring slot itself.
  char* value = const_cast<char*>(NEMA_Parse_First_Str(ctx, node, VR));
  if (value == nullptr)
    return 0;
  // The copy reports failure as 0, which here already means "no value", so it becomes -1. A value
  // that trims to nothing still counts as stored: it clears the field and returns 1.
  return NEMA_Parse_Copy_Text(ctx, field, Util_Trim(value), var, source, line) ? 1 : -1;
}

int32_t NEMA_Parse_Cut(float value)
{
  return Util_Saturate_Int32(value);
}

namespace {

// 1 stored, 0 no value, -1 allocation failure.
int Apply_Numeric(HWND ctx, const NEMA_Parse_Row& row, DICOM_Attribute* node, Brin_Image* ima)
{
  uint16_t VR = NEMA_Parse_VR(ima, row.VR);
  void* field = row.field(ima);
  // The rule picks the getter: the two float rules read floats, and the remaining numeric rules
  // read 32-bit integers and narrow or convert them below.
  bool real = row.rule == PARSE_FLOAT || row.rule == PARSE_FLOAT_CUT;
  if (real) {
    const float* values = DICOM_Attribute_Value_Float(ctx, node, VR);
    if (values == nullptr || node->vm == 0)
      return 0;
    if (row.rule == PARSE_FLOAT) {
      // The row only gives an untyped address, so the bytes are copied without assuming the
      // member's type. That lets PARSE_INT32 serve signed and unsigned members alike.
      memcpy(field, &values[0], sizeof(float));
    } else {
      int32_t cut = NEMA_Parse_Cut(values[0]);
      memcpy(field, &cut, sizeof cut);
    }
    return 1;
  }
  const int32_t* values = DICOM_Attribute_Value_Int(ctx, node, VR);
  if (values == nullptr || node->vm == 0)
    return 0;
  int32_t value = values[0];
  if (row.rule == PARSE_INT32) {
    memcpy(field, &value, sizeof value);
  } else if (row.rule == PARSE_INT16) {
    // Higher bits are dropped without a range check: 70000 is stored as 4464, and -1 as 0xFFFF,
    // which a signed 16-bit member reads back as -1.
    uint16_t low = static_cast<uint16_t>(value);
    memcpy(field, &low, sizeof low);
  } else if (row.rule == PARSE_INT8) {
    *static_cast<uint8_t*>(field) = static_cast<uint8_t>(value);
  } else {
    // A float holds integers exactly only up to 2^24 in magnitude; 16777217 becomes 16777216.
    float real_value = static_cast<float>(value);
    memcpy(field, &real_value, sizeof real_value);
  }
  return 1;
}

// Returns 1 when something was stored, 0 when the attribute had no value and -1 after an
// allocation failure. NEMA_Parse_Rows marks the attribute only on 1.
int Apply_Row(HWND ctx, const NEMA_Parse_Row& row, DICOM_Attribute* node, Brin_Image* ima,
              const char* source)
{
  uint16_t VR = NEMA_Parse_VR(ima, row.VR);
  switch (row.rule) {
    case PARSE_TEXT:
      return NEMA_Parse_Text(ctx, node, VR, static_cast<char**>(row.field(ima)), row.var, source,
                             __LINE__);
    case PARSE_NAME: {
      const Brin_Name* name = DICOM_Attribute_Value_Name(ctx, node, VR);
      if (name == nullptr || node->vm == 0)
        return 0;
      // A copy only adds the components it has: the old name goes first, so that none of its
      // parts outlives it.
      Brin_Name* field = static_cast<Brin_Name*>(row.field(ima));
      Brin_Name_Free(field);
      return Brin_Name_Copy(field, name) ? 1 : -1;
    }
    case PARSE_DATE: {
      const Brin_Date* date = DICOM_Attribute_Value_Date(ctx, node, VR);
      if (date == nullptr)
        return 0;
      return Brin_Date_Copy(static_cast<Brin_Date*>(row.field(ima)), date) ? 1 : -1;
    }
    case PARSE_TIME: {
      const Brin_Time* time = DICOM_Attribute_Value_Time(ctx, node, VR);
      if (time == nullptr)
        return 0;
      return Brin_Time_Copy(static_cast<Brin_Time*>(row.field(ima)), time) ? 1 : -1;
    }
    case PARSE_MARK:
      // The row's field is not touched here. An attribute of length zero gives 0 and so stays
      // unmarked.
      return node->length > 0 ? 1 : 0;
    default:
      return Apply_Numeric(ctx, row, node, ima);
  }
}

}  // namespace

int NEMA_Parse_Rows(HWND ctx, const NEMA_Parse_Row* rows, size_t count, DICOM_Attribute* node,
                    Brin_Image* ima, const char* source)
{
  int status = NEMA_PARSE_NO_ROW;
  // The binary search finds the first row of the element, and the loop then runs over its
  // neighbours. With rows for 0x10, 0x20, 0x20, 0x30 and element 0x20 it starts at index 1,
  // applies rows 1 and 2 and stops at 3.
  const NEMA_Parse_Row* first = std::lower_bound(
      rows, rows + count, node->element,
      [](const NEMA_Parse_Row& row, uint16_t element) { return row.element < element; });
  for (size_t i = static_cast<size_t>(first - rows); i < count && rows[i].element == node->element;
       ++i) {
    // Set before the row is applied, so a known element without a value still counts as handled
    // and NEMA_Parse_Group does not try its sequences or its own rule.
    status = NEMA_PARSE_DONE;
    int stored = Apply_Row(ctx, rows[i], node, ima, source);
    // Rows applied before the failing one keep their stored values and marks.
    if (stored < 0)
      return NEMA_PARSE_FAILED;
    if (stored > 0)
      NEMA_Parse_Mark(node, rows[i].mark);
  }
  return status;
}

Brin_Image** NEMA_Parse_Group(HWND ctx, const NEMA_Group_Rules& rules, DICOM_Sequence_Root* root,
                              DICOM_Attribute* node, Brin_Image** list)
{
  if (rules.traced != nullptr)
    Util_Message(ctx, MSG_TRACE_4, "in %s(%04x,%04x)", rules.traced, node->group, node->element);
  Brin_Image* ima = list[0];
  const int status = NEMA_Parse_Rows(ctx, rules.rows, rules.nb_rows, node, ima, rules.source);
  // A matching row ends the work: an element named both in the rows and in the sequence list would
  // not be walked.
  if (status != NEMA_PARSE_NO_ROW)
    return status == NEMA_PARSE_FAILED ? nullptr : list;
  const uint16_t* sequences_end = rules.sequences + rules.nb_sequences;
  // A group without sequences has a null list and a count of 0; both ends of the range are then
  // equal and nothing is found.
  if (std::find(rules.sequences, sequences_end, node->element) != sequences_end)
    return NEMA_Parse_Sequence(ctx, root, node, list);
  if (rules.other == nullptr)
    return list;
  return rules.other(ctx, root, node, ima) ? list : nullptr;
}

// ---- sequences ------------------------------------------------------------------------------

Brin_Image** NEMA_Parse_Sequence(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                                 Brin_Image** list)
{
  // Leaving before the sequence is started means there is no cursor entry to close.
  if (DICOM_Attribute_Item_Count(node) <= 0)
    return list;
  // The cursor opened here is what NEMA_Parse_Under and NEMA_Parse_Item_Index read while the items
  // are parsed, so each start needs its stop.
  DICOM_Attribute_Sequence_Start(ctx, root, node->group, node->element, 0, 0);
  for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node); ++i) {
    if (DICOM_Attribute_Items(node)[i] == nullptr) {
      DICOM_Attribute_Item_Pass(ctx, root);  // an item that holds nothing keeps its index
      continue;
    }
    DICOM_Attribute_Item_Start(ctx, root, 0);
    // The list one item returns is handed to the next, since a nested parser may return another
    // list than it was given.
    list = DICOM_Attribute_Parse(ctx, root, DICOM_Attribute_Items(node)[i], list);
    DICOM_Attribute_Item_Stop(ctx, root, 0);
    // The test comes after the item is stopped, and the break still reaches the sequence stop, so
    // the cursor is closed on failure too.
    if (list == nullptr)
      break;
  }
  DICOM_Attribute_Sequence_Stop(ctx, root, 0);
  return list;
}

bool NEMA_Parse_Under(HWND ctx, DICOM_Sequence_Root* root, int up, uint16_t group,
                      uint16_t element)
{
  int depth = DICOM_Attribute_Sequence_Depth(ctx, root);
  // up counts levels outward from the current depth. With depth 1 and up 2 the level would be -1,
  // and the answer is false without asking the cursor.
  if (depth - up < 0)
    return false;
  // Starting from zero gives the comparison defined values even if the lookup fills in nothing.
  uint16_t seq_group = 0;
  uint16_t seq_element = 0;
  DICOM_Attribute_Sequence_Get(ctx, root, depth - up, &seq_group, &seq_element, nullptr);
  return seq_group == group && seq_element == element;
}

int NEMA_Parse_Item_Index(HWND ctx, DICOM_Sequence_Root* root, int up)
{
  int depth = DICOM_Attribute_Sequence_Depth(ctx, root);
  return DICOM_Attribute_Sequence_End(ctx, root, depth - up);
}

void NEMA_Parse_Mismatch(HWND ctx, const DICOM_Attribute* node, const char* count_tag)
{
  Util_Message(ctx, Msg_Level_Warning,
               MSG_WARNING_HEAD "(\x01%04x\x02,\x01%04x\x02) Mismatch with %s",
               node->group, node->element, count_tag);
}

void* NEMA_Parse_Item_Entry_Bytes(HWND ctx, const DICOM_Attribute* node, int k, uint32_t count,
                                  void** vector, uint32_t* len, size_t size, const char* var,
                                  const char* count_tag, const char* source, int line,
                                  bool* failed)
{
  *failed = false;
  // A negative index, as NEMA_Parse_Item_Index gives outside items, is not an error: no warning,
  // and *failed stays false.
  if (k < 0)
    return nullptr;
  uint32_t index = static_cast<uint32_t>(k);
  // With a count of 4 the indexes 0 to 3 pass. A count of 0 refuses every index, so the calloc
  // below is never asked for zero entries.
  if (index >= count) {
    NEMA_Parse_Mismatch(ctx, node, count_tag);
    return nullptr;
  }
  if (*vector == nullptr) {
    *vector = calloc(count, size);
    // *failed separates this null from the one for a refused index; NEMA_Parse_Store_Item turns
    // the first into -1 and the second into 0.
    if (*vector == nullptr) {
      Util_Alloc_Error(ctx, line, source, "calloc", var, count, size);
      *failed = true;
      return nullptr;
    }
    *len = count;
  }
  // A count that grew after the vector was made does not grow the vector.
  if (index >= *len) {
    // For example, a vector made with 4 entries while the count is now 6: index 5 passes the first
    // test and is stopped here.
    NEMA_Parse_Mismatch(ctx, node, count_tag);
    return nullptr;
  }
  // The offset is in bytes, since the element type is unknown here: index 3 of 4-byte entries lies
  // 12 bytes in. The entry belongs to the vector and must not be freed by itself.
  return static_cast<unsigned char*>(*vector) + static_cast<size_t>(index) * size;
}
