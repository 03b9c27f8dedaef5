// The parsers that fill the image record from the standard groups 0002, 0008, 0010, 0018, 0020,
// 0028, 0054 and 5200, the one entry the reading driver calls to register them all, and the
// value rules, sequence walk and per-item vectors the parsers share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NEMA_Tag_Parse.h"
#include "conv_header_copy.h"
#include "conv_image.h"

// Adds every group parser to the group registry (DICOM_Attribute_Parse_Add_Group). The driver
// calls it before each header read, after DICOM_Attribute_Parse_Reset.
void NEMA_Register_Group_Parsers(void);

// The registered parsers: each fills the first record of list from one attribute and returns
// list, what a sequence walk returned, or NULL after an allocation failure. Those of groups 0008
// to 0054 apply their group's rules (NEMA_Group_Rules, at the end).
Brin_Image** NEMA_Parse_0002(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                             Brin_Image** list);
Brin_Image** NEMA_Parse_5200(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                             Brin_Image** list);

// ---- shared by the group parsers ---------------------------------------------------------------

// How a row turns the attribute's first value into its field.
enum NEMA_Parse_Rule : uint8_t {
  PARSE_TEXT,       // char*: trimmed copy, NULL when empty
  PARSE_NAME,       // Brin_Name
  PARSE_DATE,       // Brin_Date
  PARSE_TIME,       // Brin_Time
  PARSE_INT32,      // int32_t or uint32_t
  PARSE_INT16,      // the low 16 bits
  PARSE_INT8,       // the low byte
  PARSE_FLOAT,      // float
  PARSE_FLOAT_CUT,  // float cut toward zero into an int32_t
  PARSE_INT_FLOAT,  // an integer stored as float
  PARSE_MARK,       // no field: the attribute is only marked
};

// A row's VR that stands for "US" while g2.pix_sign is 0 and "SS" otherwise.
constexpr uint16_t NEMA_VR_PIXEL_SIGN = 1;

// One row of a group table: the element, its rule, the VR forced on the getter (0: the
// attribute's own), the flags it marks once stored, and its field.
struct NEMA_Parse_Row {
  uint16_t element;
  uint8_t rule;
  uint16_t VR;
  uint16_t mark;
  void* (*field)(Brin_Image* ima);
  const char* var;  // the field's name in allocation messages
};

#define NEMA_ROW_VR(element, rule, VR, mark, member)                                       \
  {                                                                                        \
    element, rule, VR, mark, [](Brin_Image* ima) -> void* { return &ima->member; },        \
        "ima->" #member                                                                    \
  }
#define NEMA_ROW(element, rule, member) NEMA_ROW_VR(element, rule, 0, DICOM_FLAG_USED, member)
#define NEMA_ROW_MARK(element, rule, mark, member) NEMA_ROW_VR(element, rule, 0, mark, member)

enum NEMA_Parse_Status { NEMA_PARSE_FAILED = -1, NEMA_PARSE_NO_ROW = 0, NEMA_PARSE_DONE = 1 };

// Whether a row table is in element order (rows of one element together, in the order they are
// applied), which the search of NEMA_Parse_Rows needs: each group's table asserts it.
template <size_t N>
constexpr bool NEMA_Parse_Rows_Sorted(const NEMA_Parse_Row (&rows)[N])
{
  for (size_t i = 1; i < N; ++i)
    if (rows[i].element < rows[i - 1].element)
      return false;
  return true;
}

// Applies every row of the table (in element order) that names the attribute's element, in table
// order. DONE when a row named it (stored or not), NO_ROW when none did, FAILED after an
// allocation report.
int NEMA_Parse_Rows(HWND ctx, const NEMA_Parse_Row* rows, size_t count, DICOM_Attribute* node,
                    Brin_Image* ima, const char* source);
template <size_t N>
int NEMA_Parse_Rows(HWND ctx, const NEMA_Parse_Row (&rows)[N], DICOM_Attribute* node,
                    Brin_Image* ima, const char* source)
{
  return NEMA_Parse_Rows(ctx, rows, N, node, ima, source);
}

// What a group parser does with an attribute, in this order: the rows of its table (in element
// order), the sequences it walks with the whole parser registry, and its own rule for any other
// element (none: nothing to do), which returns 0 after an allocation report.
struct NEMA_Group_Rules {
  const NEMA_Parse_Row* rows;
  size_t nb_rows;
  const uint16_t* sequences;
  size_t nb_sequences;
  int (*other)(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, Brin_Image* ima);
  const char* source;  // the parser's file in allocation messages
  const char* traced;  // the parser's name in a trace line for each attribute; NULL: none
};

// A group's rules from its tables.
template <size_t R, size_t S>
constexpr NEMA_Group_Rules NEMA_Group(const NEMA_Parse_Row (&rows)[R],
                                      const uint16_t (&sequences)[S],
                                      decltype(NEMA_Group_Rules::other) other, const char* source,
                                      const char* traced = nullptr)
{
  return {rows, R, sequences, S, other, source, traced};
}
template <size_t R>
constexpr NEMA_Group_Rules NEMA_Group(const NEMA_Parse_Row (&rows)[R],
                                      decltype(NEMA_Group_Rules::other) other, const char* source)
{
  return {rows, R, nullptr, 0, other, source, nullptr};
}

// Applies a group's rules to the first record of list: list, what the sequence walk returned,
// or NULL after an allocation report.
Brin_Image** NEMA_Parse_Group(HWND ctx, const NEMA_Group_Rules& rules, DICOM_Sequence_Root* root,
                              DICOM_Attribute* node, Brin_Image** list);

// The parser of a group's rules.
template <const NEMA_Group_Rules& Rules>
Brin_Image** NEMA_Parse_By(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                           Brin_Image** list)
{
  return NEMA_Parse_Group(ctx, Rules, root, node, list);
}

// Each group's rules, defined in the file of its group.
extern const NEMA_Group_Rules NEMA_Group_0008, NEMA_Group_0010, NEMA_Group_0018, NEMA_Group_0020,
    NEMA_Group_0028, NEMA_Group_0054;
inline constexpr NEMA_Parse_Fct NEMA_Parse_0008 = NEMA_Parse_By<NEMA_Group_0008>;
inline constexpr NEMA_Parse_Fct NEMA_Parse_0010 = NEMA_Parse_By<NEMA_Group_0010>;
inline constexpr NEMA_Parse_Fct NEMA_Parse_0018 = NEMA_Parse_By<NEMA_Group_0018>;
inline constexpr NEMA_Parse_Fct NEMA_Parse_0020 = NEMA_Parse_By<NEMA_Group_0020>;
inline constexpr NEMA_Parse_Fct NEMA_Parse_0028 = NEMA_Parse_By<NEMA_Group_0028>;
inline constexpr NEMA_Parse_Fct NEMA_Parse_0054 = NEMA_Parse_By<NEMA_Group_0054>;

// Adds origin flags to an attribute (DICOM_FLAG_USED, _DELETED, _RETIRED).
inline void NEMA_Parse_Mark(DICOM_Attribute* node, uint16_t flags)
{
  node->flags = static_cast<uint16_t>(node->flags | flags);
}

// The VR a row asks for, with NEMA_VR_PIXEL_SIGN resolved.
uint16_t NEMA_Parse_VR(const Brin_Image* ima, uint16_t VR);
// The first text value, or NULL when there is none (an empty first value included).
const char* NEMA_Parse_First_Str(HWND ctx, DICOM_Attribute* node, uint16_t VR);
// The first text value without the one blank that pads it to an even length: false when there is
// none.
bool NEMA_Parse_First_Code(HWND ctx, DICOM_Attribute* node, std::string* code);
// The text rule into one field: 1 stored, 0 no value (nothing changed), -1 strdup failure.
int NEMA_Parse_Text(HWND ctx, DICOM_Attribute* node, uint16_t VR, char** field, const char* var,
                    const char* source, int line);
// Replaces *field with a copy of text (NULL when text is NULL or empty): 1, or 0 after the
// strdup report.
int NEMA_Parse_Copy_Text(HWND ctx, char** field, const char* text, const char* var,
                         const char* source, int line);

// Walks every item of a sequence attribute with the whole parser registry; returns what the
// last walk returned, NULL when one failed, list for an attribute without items.
Brin_Image** NEMA_Parse_Sequence(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                                 Brin_Image** list);
// True when the cursor entry at depth - up names the sequence (group, element).
bool NEMA_Parse_Under(HWND ctx, DICOM_Sequence_Root* root, int up, uint16_t group,
                      uint16_t element);
// The item index at depth - up (-1 outside items).
int NEMA_Parse_Item_Index(HWND ctx, DICOM_Sequence_Root* root, int up);

// The warning "(gggg,eeee) Mismatch with (0054,xxxx)" for an item index out of its count.
void NEMA_Parse_Mismatch(HWND ctx, const DICOM_Attribute* node, const char* count_tag);

// Entry k of a per-item vector that is created zero-filled with `count` entries on first use.
// The vector keeps the size it was created with: an index at or beyond the count, or beyond the
// entries the vector holds, gives the Mismatch warning and NULL. *failed is set (and NULL
// returned) after the calloc report.
void* NEMA_Parse_Item_Entry_Bytes(HWND ctx, const DICOM_Attribute* node, int k, uint32_t count,
                                  void** vector, uint32_t* len, size_t size, const char* var,
                                  const char* count_tag, const char* source, int line,
                                  bool* failed);
template <typename T>
T* NEMA_Parse_Item_Entry(HWND ctx, const DICOM_Attribute* node, int k, uint32_t count,
                         T** vector, uint32_t* len, const char* var, const char* count_tag,
                         const char* source, int line, bool* failed)
{
  void* raw = *vector;
  void* entry = NEMA_Parse_Item_Entry_Bytes(ctx, node, k, count, &raw, len, sizeof(T), var,
                                            count_tag, source, line, failed);
  *vector = static_cast<T*>(raw);
  return static_cast<T*>(entry);
}

// A float cut toward zero into the 32-bit range (saturated at its limits, NaN as 0).
int32_t NEMA_Parse_Cut(float value);

// Stores value into entry k of a per-item vector (as NEMA_Parse_Item_Entry): 1 stored, 0 not
// stored, -1 after the calloc report.
template <typename T, typename V>
int NEMA_Parse_Store_Item(HWND ctx, const DICOM_Attribute* node, int k, uint32_t count,
                          T** vector, uint32_t* len, V value, const char* var,
                          const char* count_tag, const char* source, int line)
{
  bool failed = false;
  T* entry = NEMA_Parse_Item_Entry(ctx, node, k, count, vector, len, var, count_tag, source,
                                   line, &failed);
  if (failed)
    return -1;
  if (entry == nullptr)
    return 0;
  *entry = static_cast<T>(value);
  return 1;
}
