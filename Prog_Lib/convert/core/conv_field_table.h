// The readers' field tables: every field of a header as one row (where it stands, how the file
// stores it, the dump line that shows it, the record field it sets and the rule it sets it by),
// and the one loop that reads, dumps and stores the rows, so that a reader's dump and its record
// can never disagree.
//
// A fixed header is read once through the input cursor into a block, and every row reads inside
// that block (a block shorter than the rows reach is refused before any row is read):
//
//   const Field_Row Sytec_Rows[] = {
//       FIELD_TEXT_AT(126, 32, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.hospital_name),
//       FIELD_AT(2192, FIELD_I16, "Exam  number:    ", "  %-d", FIELD_OVERWRITE, g1.study_num),
//       FIELD_AT(2216, FIELD_U16, nullptr, nullptr, FIELD_OVERWRITE, x),
//   };
//   unsigned char bytes[5820];
//   if (!Conv_Input_Read(ctx, &in, bytes, sizeof bytes)) return 0;
//   Field_Block block = {bytes, sizeof bytes, 1, in.name};       // big-endian
//   if (!Field_Rows_Read(ctx, ima, Sytec_Rows, block, FIELD_DUMP_LABEL_BLACK)) return 0;
//
// A text header of key words has rows found by key (FIELD_KEY ...): the reader splits its lines
// into key and value, prints its own dump line (Header_Dump_Key) and hands the value to
// Field_Key_Store, which reads it as the row's field needs it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "conv_header_copy.h"
#include "conv_image.h"
#include "utility_byte_order.h"
#include "win_types.h"

// How a row's bytes are stored in the file.
enum Field_Type : uint8_t {
  FIELD_NONE = 0,  // no bytes: a dump line or a setter of the row's own
  FIELD_U8,
  FIELD_I8,
  FIELD_U16,
  FIELD_I16,
  FIELD_U32,
  FIELD_I32,
  FIELD_IEEE,    // IEEE single
  FIELD_DOUBLE,  // IEEE double
  FIELD_VAX,     // VAX F-floating
  FIELD_IBM,     // IBM hexadecimal single
  FIELD_TEXT,    // width bytes of text, ending at the first NUL; also the value of a key row
  FIELD_COUNTED, // a length byte and that many characters, cut at width - 1 of them (the field's
                 // width holds the length byte); width 0: a last field that runs to the block's end
  FIELD_INT,     // key rows: the value read as a decimal integer, for float fields too
};

// How a row stores its value (bits).
enum Field_Policy : uint8_t {
  FIELD_OVERWRITE = 0,      // every value replaces the field
  FIELD_UNSET_ONLY = 0x1,   // only while the field is unset: 0, NULL, an empty name or date
  FIELD_EMPTY_SKIPS = 0x2,  // an empty text changes nothing (a number would read it as 0)
  FIELD_TRIM = 0x4,         // a text loses its blanks and tabs at both ends first
  FIELD_TRIM_STORED = 0x8,  // the text stored loses its blanks at both ends; the dump shows the
                            // field as it stands
  FIELD_OWN_LINE = 0x10,    // the row's setter prints the row's dump line itself
};

// A row's byte order that is the block's (Field_Block::mode).
constexpr int8_t FIELD_BLOCK_ORDER = -1;

// A code table: numbers of a fixed header, or words of a text header, with what they show in the
// dump and what they set.
struct Field_Code {
  int32_t code;      // fixed headers: the number read
  const char* text;  // the word a text header gives, and the text of the dump and of text fields
  int32_t value;     // what a number field is set to, or FIELD_NO_VALUE
};
// The value of a code that is shown but sets no number field.
constexpr int32_t FIELD_NO_VALUE = INT32_MIN;
struct Field_Codes {
  const Field_Code* codes;
  size_t count;
  uint8_t compare;    // words: 0 the whole word, n the first n characters
  bool fold;          // words: the value is lower-cased (outside double quotes) before it is compared
  const char* other;  // the text of a code outside the table; NULL: no dump line, nothing stored
  // Fixed headers: what the dump line of a code outside the table shows ahead of the code's
  // number ("%d") in place of the row's label and value; NULL: the line of the other text.
  const char* invalid;
};
template <size_t N>
constexpr Field_Codes Field_Codes_Of(const Field_Code (&codes)[N], uint8_t compare = 0,
                                     bool fold = false, const char* other = nullptr,
                                     const char* invalid = nullptr)
{
  return {codes, N, compare, fold, other, invalid};
}
// The first count codes of a table shared by several readers, with the invalid line's text.
constexpr Field_Codes Field_Codes_First(const Field_Code* codes, size_t count,
                                        const char* invalid)
{
  return {codes, count, 0, false, nullptr, invalid};
}

// The code of codes whose number is code, or NULL.
const Field_Code* Field_Find_Code(const Field_Codes& codes, int64_t code);

struct Field_Block;
struct Field_Dump;

// One value as the row read it. Every form that fits is filled, so that a row's field takes the
// one its type needs: numbers give integer and real, texts also their decimal value.
struct Field_Value {
  int64_t integer;
  double real;
  const char* text;        // texts, and the text of a matched code (or the table's other text)
  const Field_Code* code;  // the matched code; NULL without a table or outside it
  bool empty;              // a text with no character (after FIELD_TRIM)
  // Fixed headers: the block the row was read from (for a setter that also reads a field the
  // rows before it have read) and the form of the row's dump line (for FIELD_OWN_LINE).
  const Field_Block* block;
  const Field_Dump* dump;
};

struct Field_Row;
// Stores a value into the record: 1, or 0 after the allocation-failure pair.
typedef int (*Field_Store_Fct)(HWND ctx, Brin_Image* ima, const Field_Row& row,
                               const Field_Value& value);

struct Field_Row {
  uint32_t offset;           // fixed headers: where the field starts in the block
  const char* key;           // text headers: the key the row answers (NULL in fixed tables)
  uint8_t type;              // Field_Type
  uint16_t width;            // FIELD_TEXT: bytes of the field (other types have their own)
  int8_t mode;               // Byte_Order_Mode, or FIELD_BLOCK_ORDER
  uint8_t policy;            // Field_Policy bits
  const char* label;         // dump label; NULL: the row prints no line
  const char* format;        // dump value: one printf conversion of the value (or none)
  const Field_Codes* codes;  // code table, or NULL
  const char* pattern;       // date and time fields: the template of their text
  Field_Store_Fct store;     // NULL: the row only prints
  const char* var;           // the field in allocation messages ("ima->g3.patient_ID")
  const char* source;        // the reader's file and the row's line, for the same messages
  int line;
  const Field_Dump* dump;  // the form of the row's dump line; NULL: the table's
};

// ---- storing ---------------------------------------------------------------------------------
// Field_Store_Into picks by the field's type what it takes of the value: integer fields the low
// bits of the integer, float fields the real (held inside the float range), texts an owned copy
// (an empty text stores nothing), names through Make_Brin_Name_From_Str (word order 0), dates and
// times through their text setters with the row's pattern. A code row outside its table, or on a
// code of FIELD_NO_VALUE, stores nothing in a number field.

// Whether a number field takes the value: not an empty text the row skips, not a code without a
// number.
bool Field_Takes_Number(const Field_Row& row, const Field_Value& value);

template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
int Field_Store_Into(HWND, T* field, const Field_Row& row, const Field_Value& value)
{
  if (!Field_Takes_Number(row, value) || ((row.policy & FIELD_UNSET_ONLY) != 0 && *field != 0))
    return 1;
  *field = static_cast<T>(static_cast<uint64_t>(value.integer));  // the low bits
  return 1;
}
int Field_Store_Into(HWND ctx, float* field, const Field_Row& row, const Field_Value& value);
int Field_Store_Into(HWND ctx, char** field, const Field_Row& row, const Field_Value& value);
int Field_Store_Into(HWND ctx, Brin_Name* field, const Field_Row& row, const Field_Value& value);
int Field_Store_Into(HWND ctx, Brin_Date* field, const Field_Row& row, const Field_Value& value);
int Field_Store_Into(HWND ctx, Brin_Time* field, const Field_Row& row, const Field_Value& value);

// A setter for the matrix of a square image: x and y both take the value's low 16 bits.
int Field_Store_Square_Matrix(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);

// Replaces *field with an owned copy of text (NULL or empty: nothing changes): 1, or 0 after the
// strdup pair naming the row's field. For setters of a reader's own.
int Field_Copy_Text(HWND ctx, char** field, const char* text, const Field_Row& row);

// The C library's conversions of a text, without their undefined cases: the decimal integer at
// its start (blanks, a sign, digits; none reads 0; saturated at the 64-bit limits), and the real
// number at its start (0 when there is none). Floats are stored through Util_Saturate_Float.
int64_t Field_Text_Integer(const char* text);
double Field_Text_Real(const char* text);

// ---- rows ------------------------------------------------------------------------------------

#define FIELD_STORE(member)                                                                   \
  [](HWND ctx_, Brin_Image* ima_, const Field_Row& row_, const Field_Value& value_) -> int { \
    return Field_Store_Into(ctx_, &ima_->member, row_, value_);                               \
  }

// Every column of a row; the macros below name the common rows.
#define FIELD_ROW(offset, key, type, width, mode, policy, label, format, codes, pattern, store, \
                  var)                                                                          \
  {                                                                                             \
    (offset), (key), (type), (width), (mode), (policy), (label), (format), (codes), (pattern),  \
        (store), (var), __FILE__, __LINE__, nullptr                                             \
  }

// Fixed headers: a number of the given type at offset (in the block's order), into member.
#define FIELD_AT(offset, type, label, format, policy, member)                                 \
  FIELD_ROW(offset, nullptr, type, 0, FIELD_BLOCK_ORDER, policy, label, format, nullptr,      \
            nullptr, FIELD_STORE(member), "ima->" #member)
// The same in a byte order of the row's own.
#define FIELD_AT_IN(mode, offset, type, label, format, policy, member)                        \
  FIELD_ROW(offset, nullptr, type, 0, mode, policy, label, format, nullptr, nullptr,          \
            FIELD_STORE(member), "ima->" #member)
// width bytes of text at offset.
#define FIELD_TEXT_AT(offset, width, label, format, policy, member)                           \
  FIELD_ROW(offset, nullptr, FIELD_TEXT, width, FIELD_BLOCK_ORDER, policy, label, format,     \
            nullptr, nullptr, FIELD_STORE(member), "ima->" #member)
// width bytes of a date or time text at offset, in the template pattern ("yyyymmdd", "hh:mm").
#define FIELD_DATE_AT(offset, width, pattern, label, format, policy, member)                  \
  FIELD_ROW(offset, nullptr, FIELD_TEXT, width, FIELD_BLOCK_ORDER, policy, label, format,     \
            nullptr, pattern, FIELD_STORE(member), "ima->" #member)
// A coded number: the dump shows the code's text, member takes its value (or its text).
#define FIELD_CODE_AT(offset, type, codes, label, format, policy, member)                     \
  FIELD_ROW(offset, nullptr, type, 0, FIELD_BLOCK_ORDER, policy, label, format, &(codes),     \
            nullptr, FIELD_STORE(member), "ima->" #member)
// A counted text (FIELD_COUNTED) of width bytes, its length byte included, at offset.
#define FIELD_COUNTED_AT(offset, width, label, format, policy, member)                        \
  FIELD_ROW(offset, nullptr, FIELD_COUNTED, width, FIELD_BLOCK_ORDER, policy, label, format,  \
            nullptr, nullptr, FIELD_STORE(member), "ima->" #member)
// A field that is only printed.
#define FIELD_DUMP_AT(offset, type, width, label, format)                                     \
  FIELD_ROW(offset, nullptr, type, width, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, label, format,  \
            nullptr, nullptr, nullptr, nullptr)
// A field set by a setter of the reader's own; var names what it allocates.
#define FIELD_SET_AT(offset, type, width, label, format, setter, var)                         \
  FIELD_ROW(offset, nullptr, type, width, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, label, format,  \
            nullptr, nullptr, setter, var)

// A text kept once and stored without its blanks at both ends, while its dump line shows the
// field as it stands: how most scanners keep the names and places of their patient blocks.
#define FIELD_TEXT_ONCE_AT(offset, width, label, format, member)                             \
  FIELD_TEXT_AT(offset, width, label, format, FIELD_UNSET_ONLY | FIELD_TRIM_STORED, member)
// width bytes of text that are only printed.
#define FIELD_TEXT_DUMP_AT(offset, width, label, format)                                      \
  FIELD_DUMP_AT(offset, FIELD_TEXT, width, label, format)
// A coded number that is only printed: the line shows the code's text.
#define FIELD_CODE_DUMP_AT(offset, type, codes, label)                                        \
  FIELD_ROW(offset, nullptr, type, 0, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, label, "%s",        \
            &(codes), nullptr, nullptr, nullptr)
// A coded number printed by its code's text and handed to a setter of the reader's own.
#define FIELD_CODE_SET_AT(offset, type, codes, label, setter)                                 \
  FIELD_ROW(offset, nullptr, type, 0, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, label, "%s",        \
            &(codes), nullptr, setter, nullptr)
// A field whose setter prints the row's line itself (FIELD_OWN_LINE) in the row's format.
#define FIELD_OWN_AT(offset, type, width, label, format, setter)                              \
  FIELD_ROW(offset, nullptr, type, width, FIELD_BLOCK_ORDER, FIELD_OWN_LINE, label, format,   \
            nullptr, nullptr, setter, nullptr)

// Rows looked up by id (Field_Find_Id), for formats whose fields come as numbered entries: the
// offset column holds the id, the type column the form of the entry's value.
#define FIELD_ID(id, type, label, format, policy, member)                                     \
  FIELD_ROW(id, nullptr, type, 0, FIELD_BLOCK_ORDER, policy, label, format, nullptr, nullptr, \
            FIELD_STORE(member), "ima->" #member)
// A date or time text in the template pattern.
#define FIELD_ID_DATE(id, pattern, label, format, policy, member)                             \
  FIELD_ROW(id, nullptr, FIELD_TEXT, 0, FIELD_BLOCK_ORDER, policy, label, format, nullptr,    \
            pattern, FIELD_STORE(member), "ima->" #member)
// An entry set by a setter of the reader's own (NULL: only printed); var names what it allocates.
#define FIELD_ID_SET(id, type, label, format, setter, var)                                    \
  FIELD_ROW(id, nullptr, type, 0, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, label, format, nullptr, \
            nullptr, setter, var)

// The row of id, or NULL.
const Field_Row* Field_Find_Id(const Field_Row* rows, size_t count, uint32_t id);
template <size_t N>
const Field_Row* Field_Find_Id(const Field_Row (&rows)[N], uint32_t id)
{
  return Field_Find_Id(rows, N, id);
}

// ---- the patient's sex -----------------------------------------------------------------------
// Setters of g3.patient_sex for the codings the formats use. An empty text changes nothing where
// the row has FIELD_EMPTY_SKIPS.

// The text's first character as it stands ('M', 'F', 'O'; an empty text gives 0).
int Field_Set_Sex(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// The same, but the word "Unknown" is 'O'.
int Field_Set_Sex_Word(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// The number 1 is a man, any other number a woman.
int Field_Set_Sex_One_Male(HWND ctx, Brin_Image* ima, const Field_Row& row,
                           const Field_Value& value);
// A text that starts with '1' is a woman, any other a man.
int Field_Set_Sex_One_Female(HWND ctx, Brin_Image* ima, const Field_Row& row,
                             const Field_Value& value);
// The text's first character in upper case.
int Field_Set_Sex_Upper(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// The first character of the text inside its double quotes (Util_Strip_Quotes).
int Field_Set_Sex_Quoted(HWND ctx, Brin_Image* ima, const Field_Row& row,
                         const Field_Value& value);
// The letters 'M' and 'F' as they stand; a text starting with any other character leaves the
// field as it was.
int Field_Set_Sex_M_F(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// The number Man is a man, Woman a woman; any other number leaves the field as it was.
template <int Man, int Woman>
int Field_Set_Sex_Numbers(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.integer == Man)
    ima->g3.patient_sex = 'M';
  else if (value.integer == Woman)
    ima->g3.patient_sex = 'F';
  return 1;
}

// A row whose dump line has a form of its own.
constexpr Field_Row Field_Row_With_Dump(Field_Row row, const Field_Dump& dump)
{
  row.dump = &dump;
  return row;
}

// Text headers: the value of key, read as type (FIELD_TEXT: as member needs it).
#define FIELD_KEY(key, type, policy, member)                                                  \
  FIELD_ROW(0, key, type, 0, FIELD_BLOCK_ORDER, policy, nullptr, nullptr, nullptr, nullptr,   \
            FIELD_STORE(member), "ima->" #member)
// The value of key as member needs it, every line replacing it (an empty number reads 0).
#define FIELD_KEY_VALUE(key, member) FIELD_KEY(key, FIELD_TEXT, FIELD_OVERWRITE, member)
// A text kept once: the first line that gives one wins, an empty value changes nothing.
#define FIELD_KEY_ONCE(key, member)                                                           \
  FIELD_KEY(key, FIELD_TEXT, FIELD_UNSET_ONLY | FIELD_EMPTY_SKIPS, member)
// A word of a code table.
#define FIELD_KEY_CODE(key, codes, policy, member)                                            \
  FIELD_ROW(0, key, FIELD_TEXT, 0, FIELD_BLOCK_ORDER, policy, nullptr, nullptr, &(codes),     \
            nullptr, FIELD_STORE(member), "ima->" #member)
// A date or time text in the template pattern.
#define FIELD_KEY_DATE(key, pattern, policy, member)                                          \
  FIELD_ROW(0, key, FIELD_TEXT, 0, FIELD_BLOCK_ORDER, policy, nullptr, nullptr, nullptr,      \
            pattern, FIELD_STORE(member), "ima->" #member)
// A key set by a setter of the reader's own that reads its value as type, under a policy the
// setter honours.
#define FIELD_KEY_SET_AS(key, type, policy, setter, var)                                      \
  FIELD_ROW(0, key, type, 0, FIELD_BLOCK_ORDER, policy, nullptr, nullptr, nullptr, nullptr,   \
            setter, var)
// A key set by a setter of the reader's own (NULL: a key known and ignored).
#define FIELD_KEY_SET(key, setter, var)                                                       \
  FIELD_ROW(0, key, FIELD_TEXT, 0, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, nullptr, nullptr,      \
            nullptr, nullptr, setter, var)

// ---- fixed headers ---------------------------------------------------------------------------

// A header block read once through the cursor.
struct Field_Block {
  const unsigned char* bytes;
  size_t size;
  Byte_Order_Mode mode;  // the order of the rows that name none
  const char* name;      // the input's name for messages (Conv_Input::name)
};

// What a dump line holds around its label: lead before it, between it and the value; the label
// padded with blanks to label_width characters (0: as it stands).
struct Field_Dump {
  const char* lead;
  const char* between;
  int label_width;
};
// label, the normal colour, the value.
extern const Field_Dump FIELD_DUMP_LABEL_BLACK;
// The normal colour, label, the value colour, the value.
extern const Field_Dump FIELD_DUMP_BLACK_LABEL_BLUE;

// The bytes a row reads from the block: its offset plus its width (0 for FIELD_NONE; the length
// byte alone for a counted text of width 0).
uint64_t Field_Row_Reach(const Field_Row& row);

// Reads, dumps and stores every row in order. The block must hold every byte a row reaches:
// otherwise nothing is read and the end-of-file text names the block's size and the reach. 1, or
// 0 after that text or an allocation failure (the rows before it stay stored).
int Field_Rows_Read(HWND ctx, Brin_Image* ima, const Field_Row* rows, size_t count,
                    const Field_Block& block, const Field_Dump& dump);
template <size_t N>
int Field_Rows_Read(HWND ctx, Brin_Image* ima, const Field_Row (&rows)[N],
                    const Field_Block& block, const Field_Dump& dump)
{
  return Field_Rows_Read(ctx, ima, rows, N, block, dump);
}

// A table of rows with its length, for the readers that keep their tables in a list of their own
// (a block's title and its rows, a record kind and its keys): an array of rows converts to it.
struct Field_Table {
  const Field_Row* rows = nullptr;
  size_t count = 0;
  constexpr Field_Table() = default;
  template <size_t N>
  constexpr Field_Table(const Field_Row (&table)[N]) : rows(table), count(N)
  {
  }
};
inline int Field_Rows_Read(HWND ctx, Brin_Image* ima, const Field_Table& table,
                           const Field_Block& block, const Field_Dump& dump)
{
  return Field_Rows_Read(ctx, ima, table.rows, table.count, block, dump);
}

// The same rows, each read and dumped once and stored into every record of a NULL-terminated
// list, for a header whose fields reach all the records that exist when it is read. 1, or 0
// after the end-of-file text or an allocation failure.
int Field_Rows_Read_List(HWND ctx, Brin_Image* const* list, const Field_Row* rows, size_t count,
                         const Field_Block& block, const Field_Dump& dump);
template <size_t N>
int Field_Rows_Read_List(HWND ctx, Brin_Image* const* list, const Field_Row (&rows)[N],
                         const Field_Block& block, const Field_Dump& dump)
{
  return Field_Rows_Read_List(ctx, list, rows, N, block, dump);
}
inline int Field_Rows_Read_List(HWND ctx, Brin_Image* const* list, const Field_Table& table,
                                const Field_Block& block, const Field_Dump& dump)
{
  return Field_Rows_Read_List(ctx, list, table.rows, table.count, block, dump);
}

// The value of one row read from the block (inside it: the caller checked its reach), with the
// text kept in text_buffer (at least the row's width + 1 bytes, 256 for a counted text of width
// 0) and the code looked up.
void Field_Read_Value(const Field_Row& row, const Field_Block& block, char* text_buffer,
                      Field_Value* value);

// The dump line of a code outside its table: lead, the table's invalid text, the code's number.
void Field_Dump_Invalid(HWND ctx, const Field_Dump& dump, const char* invalid, int64_t code);

// Prints one dump line at Header_Dump_Level: lead, label, between, the value through the row's
// format. File text is an argument, never a format; a format whose conversion does not fit the
// value prints "?" in its place. An integer format may show the value up to four times, each
// conversion taking its low 32 bits ("%04x = %d").
void Field_Dump_Line(HWND ctx, const Field_Dump& dump, const char* label, const char* format,
                     const Field_Value& value);

// ---- text headers ----------------------------------------------------------------------------

// The row whose key is key (compared exactly, as the reader folded it), or NULL.
const Field_Row* Field_Find_Key(const Field_Row* rows, size_t count, const char* key);
template <size_t N>
const Field_Row* Field_Find_Key(const Field_Row (&rows)[N], const char* key)
{
  return Field_Find_Key(rows, N, key);
}

// Reads text as the row's type says (trimmed first with FIELD_TRIM), looks its word up in the
// row's codes, and stores it through the row. 1, or 0 after an allocation failure.
int Field_Key_Store(HWND ctx, Brin_Image* ima, const Field_Row& row, const char* text);

// The value of a text as the row reads it (no code lookup); text_buffer holds strlen(text) + 1
// bytes and keeps the trimmed text.
void Field_Text_Value(const Field_Row& row, const char* text, char* text_buffer,
                      Field_Value* value);

// ---- the start of a header read ---------------------------------------------------------------

// The record of a file that holds one image: one slice of one frame, its byte order (g2.pix_swap)
// and its modality (BRIN_MODALITY) where the reader knows it from the format.
inline void Field_One_Image(Brin_Image* ima, uint8_t swap)
{
  ima->z = 1;
  ima->t = 1;
  ima->g2.pix_swap = swap;
}
inline void Field_One_Image(Brin_Image* ima, uint8_t swap, uint16_t modality)
{
  Field_One_Image(ima, swap);
  ima->modality = modality;
}

// ---- dump lines of every header --------------------------------------------------------------

// The title "------ ------ <name> ------ ------" after the normal-colour and emphasis bytes.
void Header_Dump_Title(HWND ctx, const char* name);
// The closing line "------ ------ ------ ------ ------" after the same bytes.
void Header_Dump_Close(HWND ctx);
// A key-word line: the normal colour, key right-aligned in width columns, between, value; cut to
// cut - 1 bytes when cut is not 0 (a reader's fixed line buffer).
void Header_Dump_Key(HWND ctx, int width, const char* key, const char* between,
                     const char* value, size_t cut);

// ---- the scanners' pixel layouts --------------------------------------------------------------

// One plane of 12-bit samples in 16-bit words (high bit 11), signed or not: how most of the CT
// and MR scanners store their pixels.
inline void Field_Pixels_12_In_16(Brin_Image* ima, uint8_t sign)
{
  Brin_Image_G2& g2 = ima->g2;
  g2.pix_store = 16;
  g2.pix_size = 12;
  g2.pix_high_bit = 11;
  g2.pix_plane = 1;
  g2.pix_sign = sign;
}

// ---- refusing a list of records -------------------------------------------------------------

// The refusal of a reader that makes a list of records: the list freed, and the NULL the reader
// returns.
inline Brin_Image** Field_Refuse_List(HWND ctx, Brin_Image** list)
{
  Brin_Image_Header_Free_List(ctx, list);
  return nullptr;
}
