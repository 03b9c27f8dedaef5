// The field tables' loop, their stores and the dump lines of every header reader.
#include "conv_field_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_watch.h"
#include "conv_header_read.h"
#include "utility_message.h"
#include "utility_string.h"

// Turns the rows of a field table into values, dump lines and record fields. For a fixed header,
// Read_Rows checks that the block holds the bytes of all rows, then takes each row through
// Field_Read_Value, Dump_Row and the row's store, so line and field come from one Field_Value. For
// a text header, the reader finds a row by key and Field_Key_Store converts, looks up and stores
// the text without a dump line. A store that leaves its field alone still returns 1; a 0 ends the
// read. A value's text points into a temporary buffer or a code table, so a setter must copy what
// it keeps.
const Field_Dump FIELD_DUMP_LABEL_BLACK = {"", STYLE_BLACK, 0};
const Field_Dump FIELD_DUMP_BLACK_LABEL_BLUE = {STYLE_BLACK, STYLE_BLUE, 0};

namespace {

// The most characters a counted text's length byte can give.
constexpr size_t Counted_Max = 255;

// ---- values ----------------------------------------------------------------------------------

void Set_Integer(Field_Value* value, int64_t integer)
{
  value->integer = integer;
  // A double holds any 32-bit field exactly; a FIELD_INT text beyond 2^53 may be rounded here,
  // while the integer form keeps it.
  value->real = static_cast<double>(integer);
}

void Set_Real(Field_Value* value, double real)
{
  value->real = real;
  // Casting a double outside the integer's range is undefined in C++, so the conversion goes
  // through the saturating helper.
  value->integer = Util_Saturate_Int32(real);
}

bool Word_Matches(const Field_Codes& codes, const char* word, const char* text)
{
  if (codes.compare == 0)
    return strcmp(word, text) == 0;
  // With compare 3 the word "sagittal" matches the table's "sag", but "sa" does not, because its
  // end is compared with the 'g'.
  return strncmp(word, text, codes.compare) == 0;
}

// The code a number or a word stands for, or the table's other text.
void Look_Up_Code(const Field_Row& row, bool by_word, Field_Value* value)
{
  const Field_Codes& codes = *row.codes;
  // Declared outside the branch below because word may point into it until the search is over.
  // Folding a copy leaves the caller's text buffer as it was.
  std::string folded;
  const char* word = value->text != nullptr ? value->text : "";
  if (by_word && codes.fold) {
    folded = word;
    Util_Lower_Case(&folded[0]);
    word = folded.c_str();
  }
  const Field_Code* match = nullptr;
  if (!by_word)
    match = Field_Find_Code(codes, value->integer);
  // The first match wins, so with a prefix comparison the order of the table decides between
  // entries that share their first characters. Entries without a text are passed over, as they
  // cannot be compared.
  for (size_t i = 0; by_word && match == nullptr && i < codes.count; ++i)
    if (codes.codes[i].text != nullptr && Word_Matches(codes, word, codes.codes[i].text))
      match = &codes.codes[i];
  if (match != nullptr) {
    value->code = match;
    value->text = match->text;
    // The number read gives way to the code's value: code 2 with value 7 leaves integer 7 and real
    // 7.0. A setter that needs the number from the file finds it in value->code.
    Set_Integer(value, match->value);
    return;
  }
  // The integer stays as read, because the invalid line of the dump prints it. The other text may
  // be null, and then text fields store nothing.
  value->code = nullptr;
  value->text = codes.other;
}

// Takes the text of text_buffer as the value: trimmed when the row asks, with its numbers.
void Take_Text(const Field_Row& row, char* text_buffer, Field_Value* value)
{
  if ((row.policy & FIELD_TRIM) != 0)
    Util_Trim(text_buffer);
  value->text = text_buffer;
  // Judged after the trim, so a field of blanks counts as empty under FIELD_TRIM and as a text of
  // blanks without it.
  value->empty = text_buffer[0] == '\0';
  // The text "12.7" gives 12 and 12.0 in a FIELD_INT row, but 12 and 12.7 in other text rows, so
  // the row's type decides what a float field receives.
  if (row.type == FIELD_INT)
    Set_Integer(value, Field_Text_Integer(text_buffer));
  else {
    value->integer = Field_Text_Integer(text_buffer);
    value->real = Field_Text_Real(text_buffer);
  }
}

// ---- dump formats ----------------------------------------------------------------------------

enum Format_Kind { FORMAT_BAD, FORMAT_PLAIN, FORMAT_INTEGER, FORMAT_REAL, FORMAT_STRING };

// Integer formats may show the value more than once ("%04x = %d"), each conversion taking it.
constexpr int Integer_Conversions_Max = 4;

// What the conversion of a dump format takes. Flags, a width and a precision are allowed, and
// the h and hh sizes of integers; '*', other sizes and %n are not, nor a second conversion but
// of integers (up to Integer_Conversions_Max).
Format_Kind Kind_Of_Format(const char* format)
{
  Format_Kind kind = FORMAT_PLAIN;
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%')
      continue;
    ++p;
    if (*p == '%')
      continue;
    ++conversions;
    // In "%04x = %d" the first conversion makes the kind FORMAT_INTEGER and the second passes as
    // number two of four. A fifth is refused because Format_Value hands over four arguments.
    if (kind != FORMAT_PLAIN && (kind != FORMAT_INTEGER || conversions > Integer_Conversions_Max))
      return FORMAT_BAD;
    // strchr also finds the terminating NUL, so without the first test a format that ends here
    // would send p past its end.
    while (*p != '\0' && strchr("-+ #0", *p) != nullptr)
      ++p;
    while (*p >= '0' && *p <= '9')
      ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9')
        ++p;
    }
    bool half = false;
    while (*p == 'h') {
      half = true;
      ++p;
    }
    // A format that ends inside a conversion matches none of these cases and is refused. Returning
    // at that point also keeps the loop's increment from stepping over the terminator.
    if (*p != '\0' && strchr("diouxXc", *p) != nullptr)
      kind = FORMAT_INTEGER;
    else if (conversions > 1)
      return FORMAT_BAD;
    else if (!half && *p != '\0' && strchr("fFeEgGaA", *p) != nullptr)
      kind = FORMAT_REAL;
    else if (!half && *p == 's')
      kind = FORMAT_STRING;
    else
      return FORMAT_BAD;
  }
  return kind;
}

// The value through a format the reader wrote; Kind_Of_Format has vouched for the argument.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void Format_Value(char* out, size_t size, const char* format, const Field_Value& value)
{
  switch (Kind_Of_Format(format)) {
    case FORMAT_PLAIN:
      // Even a format without conversions goes through snprintf, which turns "%%" into a single
      // percent sign.
      snprintf(out, size, format);
      return;
    case FORMAT_INTEGER: {
      // The low 32 bits, as the file's 32-bit fields hold them ("%x" of 0xFFFFFFFF: ffffffff).
      const int integer = static_cast<int>(static_cast<uint32_t>(value.integer));
      // printf ignores surplus arguments, so this one call serves formats with one to four
      // conversions.
      snprintf(out, size, format, integer, integer, integer, integer);
      return;
    }
    case FORMAT_REAL:
      snprintf(out, size, format, value.real);
      return;
    case FORMAT_STRING:
      snprintf(out, size, format, value.text != nullptr ? value.text : "");
      return;
    case FORMAT_BAD:
      snprintf(out, size, "?");
      return;
  }
}
#pragma GCC diagnostic pop

int Clamp_Int(uint64_t value)
{
  // The end-of-file message prints sizes with %d: a reach of 0x100000000 shows as 2147483647
  // instead of being cut to 0.
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
}

// ---- stores ----------------------------------------------------------------------------------

// An empty text that the row's policy keeps out of the field.
bool Kept_Out(const Field_Row& row, const Field_Value& value)
{
  // The empty mark is set for texts alone, so FIELD_EMPTY_SKIPS has no effect on the binary number
  // types.
  return ((row.policy & FIELD_EMPTY_SKIPS) != 0 && value.empty);
}

// A text the field would take: present, not empty, not kept out.
const char* Text_To_Store(const Field_Row& row, const Field_Value& value)
{
  // Emptiness in the first test is that of the file's text, even when a code lookup has since
  // replaced value.text; the last test looks at the text that would be stored.
  if (Kept_Out(row, value) || value.text == nullptr || value.text[0] == '\0')
    return nullptr;
  return value.text;
}

}  // namespace

const Field_Code* Field_Find_Code(const Field_Codes& codes, int64_t code)
{
  // The comparison is made in 64 bits: 0xFFFFFFFF read as FIELD_U32 is 4294967295 and does not
  // match a code of -1, while the same bytes read as FIELD_I32 do.
  for (size_t i = 0; i < codes.count; ++i)
    if (codes.codes[i].code == code)
      return &codes.codes[i];
  return nullptr;
}

// ---- conversions -----------------------------------------------------------------------------

int64_t Field_Text_Integer(const char* text)
{
  if (text == nullptr)
    return 0;
  long long integer = strtoll(text, nullptr, 10);  // saturates at the limits, as no int would
  return static_cast<int64_t>(integer);
}

double Field_Text_Real(const char* text)
{
  return text != nullptr ? strtod(text, nullptr) : 0.0;
}

// ---- stores ----------------------------------------------------------------------------------

bool Field_Takes_Number(const Field_Row& row, const Field_Value& value)
{
  // Without FIELD_EMPTY_SKIPS an empty text in a row without codes goes on and is stored as 0.
  if (Kept_Out(row, value))
    return false;
  return row.codes == nullptr || (value.code != nullptr && value.code->value != FIELD_NO_VALUE);
}

int Field_Store_Into(HWND, float* field, const Field_Row& row, const Field_Value& value)
{
  if (!Field_Takes_Number(row, value))
    return 1;
  // A float has two unset states, 0 and Not_Set_Value, and either one lets the new value in.
  if ((row.policy & FIELD_UNSET_ONLY) != 0 && *field != 0.0f && *field != Not_Set_Value)
    return 1;
  *field = Util_Saturate_Float(value.real);
  return 1;
}

int Field_Store_Square_Matrix(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->x = static_cast<uint16_t>(value.integer);
  // Copied from x after the cut to 16 bits, so the sides agree even for an oversized value: 65792
  // (0x10100) gives 256 for both.
  ima->y = ima->x;
  return 1;
}

int Field_Copy_Text(HWND ctx, char** field, const char* text, const Field_Row& row)
{
  if (text == nullptr || text[0] == '\0')
    return 1;
  // The copy is made before the old text is freed, so a failed allocation leaves the field intact
  // and text may even point to the field's own string.
  char* copy = strdup(text);
  if (copy == nullptr) {
    Util_Strdup_Error(ctx, row.line, row.source, row.var);
    return 0;
  }
  free(*field);
  *field = copy;
  return 1;
}

int Field_Store_Into(HWND ctx, char** field, const Field_Row& row, const Field_Value& value)
{
  const char* text = Text_To_Store(row, value);
  if (text == nullptr || ((row.policy & FIELD_UNSET_ONLY) != 0 && *field != nullptr))
    return 1;
  if ((row.policy & FIELD_TRIM_STORED) == 0)
    return Field_Copy_Text(ctx, field, text, row);
  std::string trimmed(text);
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);  // npos + 1: every character a blank
  // "  Ward 3 " loses its last blank in the line above and its first two here, leaving "Ward 3". A
  // text of blanks ends up empty, and Field_Copy_Text then leaves the field unchanged. Tabs are
  // kept, unlike with FIELD_TRIM.
  trimmed.erase(0, trimmed.find_first_not_of(' '));
  return Field_Copy_Text(ctx, field, trimmed.c_str(), row);
}

int Field_Store_Into(HWND, Brin_Name* field, const Field_Row& row, const Field_Value& value)
{
  const char* text = Text_To_Store(row, value);
  if (text == nullptr)
    return 1;
  // The parser sets only an empty name, and reports its own allocation failures.
  return Make_Brin_Name_From_Str(field, text, 0);
}

int Field_Store_Into(HWND, Brin_Date* field, const Field_Row& row, const Field_Value& value)
{
  const char* text = Text_To_Store(row, value);
  // A state of 0 marks a date not yet set; times are tested the same way below.
  if (text == nullptr || ((row.policy & FIELD_UNSET_ONLY) != 0 && field->state != 0))
    return 1;
  Brin_Date_Set_From_Str(field, text, row.pattern != nullptr ? row.pattern : "");
  // The result is 1 whatever the text held, so a date that does not fit its pattern does not end
  // the header read.
  return 1;
}

int Field_Store_Into(HWND, Brin_Time* field, const Field_Row& row, const Field_Value& value)
{
  const char* text = Text_To_Store(row, value);
  if (text == nullptr || ((row.policy & FIELD_UNSET_ONLY) != 0 && field->state != 0))
    return 1;
  Brin_Time_Set_From_Str(field, text, row.pattern != nullptr ? row.pattern : "");
  return 1;
}

// ---- the patient's sex -----------------------------------------------------------------------

namespace {

bool Skips_Empty(const Field_Row& row, const Field_Value& value)
{
  return value.empty && (row.policy & FIELD_EMPTY_SKIPS) != 0;
}

}  // namespace

int Field_Set_Sex(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // The row must yield a text: a number row without a code table leaves value.text null, and it is
  // read here without a test. The same holds for the other setters that look at the text.
  if (!Skips_Empty(row, value))
    ima->g3.patient_sex = static_cast<uint8_t>(value.text[0]);
  return 1;
}

int Field_Set_Sex_Word(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (!Skips_Empty(row, value))
    ima->g3.patient_sex =
        strcmp(value.text, "Unknown") == 0 ? 'O' : static_cast<uint8_t>(value.text[0]);
  return 1;
}

int Field_Set_Sex_One_Male(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g3.patient_sex = value.integer == 1 ? 'M' : 'F';
  return 1;
}

// ---- fixed headers ---------------------------------------------------------------------------

uint64_t Field_Row_Reach(const Field_Row& row)
{
  uint64_t width = 0;
  switch (row.type) {
    case FIELD_U8:
    case FIELD_I8:
      width = 1;
      break;
    case FIELD_U16:
    case FIELD_I16:
      width = 2;
      break;
    case FIELD_U32:
    case FIELD_I32:
    case FIELD_IEEE:
    case FIELD_VAX:
    case FIELD_IBM:
      width = 4;
      break;
    case FIELD_DOUBLE:
      width = 8;
      break;
    case FIELD_TEXT:
      width = row.width;
      break;
    case FIELD_COUNTED:
      // With width 0 just the length byte can be demanded in advance; Field_Read_Value later cuts
      // the characters to what the block holds.
      width = row.width != 0 ? row.width : 1;
      break;
    default:
      return 0;  // no bytes
  }
  // Summed in 64 bits so that an offset near the 32-bit limit cannot wrap to a small reach and
  // pass the size check. A FIELD_I16 at 2192 reaches 2194.
  return static_cast<uint64_t>(row.offset) + width;
}

void Field_Read_Value(const Field_Row& row, const Field_Block& block, char* text_buffer,
                      Field_Value* value)
{
  *value = Field_Value{};
  value->block = &block;
  // A row's own byte order wins over the block's, for headers that mix the two.
  const Byte_Order_Mode mode =
      row.mode == FIELD_BLOCK_ORDER ? block.mode : static_cast<Byte_Order_Mode>(row.mode);
  const unsigned char* bytes = block.bytes + row.offset;
  switch (row.type) {
    case FIELD_U8:
      Set_Integer(value, bytes[0]);
      break;
    case FIELD_I8:
      Set_Integer(value, static_cast<int8_t>(bytes[0]));
      break;
    case FIELD_U16:
      // The cast keeps the word in 0..65535: 0xFFFE gives 65534 here and -2 as FIELD_I16.
      Set_Integer(value, static_cast<uint16_t>(Util_Get_Short(mode, bytes)));
      break;
    case FIELD_I16:
      Set_Integer(value, Util_Get_Short(mode, bytes));
      break;
    case FIELD_U32:
      // Cast to 32 unsigned bits before the value widens to 64, so a set top bit is not spread as
      // a sign.
      Set_Integer(value, static_cast<uint32_t>(Util_Get_Long(mode, bytes)));
      break;
    case FIELD_I32:
      Set_Integer(value, Util_Get_Long(mode, bytes));
      break;
    case FIELD_IEEE:
      Set_Real(value, Util_Get_Float(mode, bytes));
      break;
    case FIELD_DOUBLE:
      Set_Real(value, Util_Get_Double(mode, bytes));
      break;
    case FIELD_VAX:
      Set_Real(value, Util_Get_VAX_Float(mode, bytes));
      break;
    case FIELD_IBM:
      Set_Real(value, Util_Get_IBM_Float(mode, bytes));
      break;
    case FIELD_TEXT: {
      size_t length = 0;
      while (length < row.width && bytes[length] != 0)
        ++length;
      memcpy(text_buffer, bytes, length);
      // A text that fills its field has no NUL in the file, so the terminator is added here; this
      // is the extra byte the buffer must have beyond the row's width.
      text_buffer[length] = '\0';
      Take_Text(row, text_buffer, value);
      break;
    }
    case FIELD_COUNTED: {
      // The length byte may claim more than the field, or the block, holds.
      const size_t room = row.width != 0 ? row.width - 1u : block.size - row.offset - 1u;
      // In a block of 100 bytes, a width-0 field at offset 90 has room for 9 characters, so a
      // length byte of 40 is cut to 9. The subtraction cannot wrap, since the reach check has
      // covered the length byte.
      const size_t length = bytes[0] < room ? bytes[0] : room;
      memcpy(text_buffer, bytes + 1, length);
      text_buffer[length] = '\0';
      Take_Text(row, text_buffer, value);
      break;
    }
    default:
      break;
  }
  // FIELD_TEXT rows are looked up by word; the other types, counted texts included, by their
  // integer.
  if (row.codes != nullptr)
    Look_Up_Code(row, row.type == FIELD_TEXT, value);
}

void Field_Dump_Invalid(HWND ctx, const Field_Dump& dump, const char* invalid, int64_t code)
{
  if (Header_Dump_Level == 0)
    return;
  // The low 32 bits are shown as a signed number, so an unsigned 4294967295 appears as -1.
  Util_Message(ctx, Header_Dump_Level, "%s%s%d", dump.lead, invalid,
               static_cast<int>(static_cast<uint32_t>(code)));
}

void Field_Dump_Line(HWND ctx, const Field_Dump& dump, const char* label, const char* format,
                     const Field_Value& value)
{
  if (Header_Dump_Level == 0 || label == nullptr)
    return;
  // A longer value is cut to 1023 characters in the dump line, while the record's store still gets
  // the whole text.
  char text[1024] = "";
  if (format != nullptr)
    Format_Value(text, sizeof text, format, value);
  Util_Message(ctx, Header_Dump_Level, "%s%-*s%s%s", dump.lead, dump.label_width, label,
               dump.between, text);
}

// An optional hook, null when nobody watches. Read_Rows calls it once per block, after the size
// check and before the first row is read.
Field_Rows_Watch_Fct Field_Rows_Watch = nullptr;

namespace {

// The dump line of a row read from a block. A code outside its table shows the table's invalid
// line, its other text, or no line.
void Dump_Row(HWND ctx, const Field_Row& row, const Field_Value& value)
{
  // Such a row is still stored, and its setter prints the line using the form in value.dump.
  if ((row.policy & FIELD_OWN_LINE) != 0 || row.label == nullptr)
    return;
  const bool outside = row.codes != nullptr && value.code == nullptr;
  if (outside && row.codes->invalid != nullptr)
    Field_Dump_Invalid(ctx, *value.dump, row.codes->invalid, value.integer);
  else if (!outside || value.text != nullptr)
    Field_Dump_Line(ctx, *value.dump, row.label, row.format, value);
}

// The rows' loop: each row read and dumped once, then stored into each of the records.
int Read_Rows(HWND ctx, Brin_Image* const* records, size_t record_count, const Field_Row* rows,
              size_t count, const Field_Block& block, const Field_Dump& dump)
{
  uint64_t reach = 0;
  size_t widest = 0;
  for (size_t i = 0; i < count; ++i) {
    uint64_t row_reach = Field_Row_Reach(rows[i]);
    reach = row_reach > reach ? row_reach : reach;
    // A counted text of width 0 can bring up to 255 characters, which its width column does not
    // tell, so its room is set by hand.
    const size_t room = rows[i].type == FIELD_COUNTED && rows[i].width == 0 ? Counted_Max + 1u
                                                                              : rows[i].width;
    widest = room > widest ? room : widest;
  }
  // All rows are measured before the first is read, so a short block changes no record. A table
  // whose rows take no bytes has reach 0 and may come with a null block.
  if (reach > block.size || (reach > 0 && block.bytes == nullptr)) {
    BRIN_FILE_ERROR(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                    Clamp_Int(block.size), Clamp_Int(reach),
                    block.name != nullptr ? block.name : "");
    return 0;
  }
  if (Field_Rows_Watch != nullptr)
    Field_Rows_Watch(rows, count, block);
  // One buffer, sized for the widest row, serves all of them: a row's text is overwritten by the
  // next, so a store may not keep the pointer.
  std::string text_buffer(widest + 1, '\0');
  for (size_t i = 0; i < count; ++i) {
    const Field_Row& row = rows[i];
    Field_Value value;
    Field_Read_Value(row, block, &text_buffer[0], &value);
    // Must be set before both the dump and the store, because Dump_Row and FIELD_OWN_LINE setters
    // follow this pointer.
    value.dump = row.dump != nullptr ? row.dump : &dump;
    Dump_Row(ctx, row, value);
    // A row without a store is done once printed. When a store fails, the records and rows handled
    // before it keep their new values.
    for (size_t k = 0; row.store != nullptr && k < record_count; ++k)
      if (!row.store(ctx, records[k], row, value))
        return 0;
  }
  return 1;
}

}  // namespace

int Field_Rows_Read(HWND ctx, Brin_Image* ima, const Field_Row* rows, size_t count,
                    const Field_Block& block, const Field_Dump& dump)
{
  return Read_Rows(ctx, &ima, 1, rows, count, block, dump);
}

int Field_Rows_Read_List(HWND ctx, Brin_Image* const* list, const Field_Row* rows, size_t count,
                         const Field_Block& block, const Field_Dump& dump)
{
  size_t records = 0;
  // An empty list gives 0 records: the rows are still checked and dumped, but stored nowhere.
  while (list[records] != nullptr)
    ++records;
  return Read_Rows(ctx, list, records, rows, count, block, dump);
}

const Field_Row* Field_Find_Id(const Field_Row* rows, size_t count, uint32_t id)
{
  // The offset column holds ids in these tables, so they must not go through Field_Rows_Read,
  // which would take the ids as positions in the block.
  for (size_t i = 0; i < count; ++i)
    if (rows[i].offset == id)
      return &rows[i];
  return nullptr;
}

// ---- text headers ----------------------------------------------------------------------------

const Field_Row* Field_Find_Key(const Field_Row* rows, size_t count, const char* key)
{
  if (key == nullptr)
    return nullptr;
  // Rows of fixed headers have a null key and are passed over; of two rows with the same key the
  // first answers.
  for (size_t i = 0; i < count; ++i)
    if (rows[i].key != nullptr && strcmp(rows[i].key, key) == 0)
      return &rows[i];
  return nullptr;
}

void Field_Text_Value(const Field_Row& row, const char* text, char* text_buffer,
                      Field_Value* value)
{
  *value = Field_Value{};
  // The trim edits the text in place, so it works on this copy. text must not overlap text_buffer,
  // and the buffer must outlive the value, whose text points into it.
  strcpy(text_buffer, text != nullptr ? text : "");
  Take_Text(row, text_buffer, value);
}

int Field_Key_Store(HWND ctx, Brin_Image* ima, const Field_Row& row, const char* text)
{
  // A key without a store is known but ignored, which counts as success.
  if (row.store == nullptr)
    return 1;
  std::string text_buffer(text != nullptr ? strlen(text) + 1 : 1, '\0');
  Field_Value value;
  Field_Text_Value(row, text, &text_buffer[0], &value);
  // Key rows are looked up by word whatever their type, a FIELD_INT row included.
  if (row.codes != nullptr)
    Look_Up_Code(row, true, &value);
  // The value's block and dump are null on this path, so a setter shared with fixed headers must
  // not rely on them.
  return row.store(ctx, ima, row, value);
}

// ---- dump lines of every header --------------------------------------------------------------

void Header_Dump_Title(HWND ctx, const char* name)
{
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "------ ------ %s ------ ------",
               name);
}

void Header_Dump_Close(HWND ctx)
{
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "------ ------ ------ ------ ------");
}

void Header_Dump_Key(HWND ctx, int width, const char* key, const char* between,
                     const char* value, size_t cut)
{
  if (Header_Dump_Level == 0)
    return;
  std::string line(STYLE_BLACK);
  const size_t key_length = strlen(key);
  // A negative width counts as 0. With width 20 an 11-character key gets 9 blanks in front, and a
  // key wider than the column is kept whole.
  if (key_length < static_cast<size_t>(width > 0 ? width : 0))
    line.append(static_cast<size_t>(width) - key_length, ' ');
  line += key;
  line += between;
  line += value;
  // The colour bytes at the start count towards the limit: a cut of 81 keeps 80 bytes, style
  // included.
  if (cut != 0 && line.size() > cut - 1)
    line.resize(cut - 1);
  Util_Message(ctx, Header_Dump_Level, "%s", line.c_str());
}

// ---- the patient's sex: the codings of single formats ----------------------------------------

int Field_Set_Sex_One_Female(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (!Skips_Empty(row, value))
    ima->g3.patient_sex = value.text[0] == '1' ? 'F' : 'M';
  return 1;
}

int Field_Set_Sex_Upper(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (Skips_Empty(row, value))
    return 1;
  // The helper works on a string, so the single character gets a terminator of its own; an empty
  // text stays empty and sets 0.
  char first[2] = {value.text[0], '\0'};
  ima->g3.patient_sex = static_cast<uint8_t>(Util_Upper_Case(first)[0]);
  return 1;
}

int Field_Set_Sex_Quoted(HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (Skips_Empty(row, value))
    return 1;
  // The quotes are stripped from a copy, because value.text may point to a code table's constant
  // text.
  std::string unquoted(value.text);
  Util_Strip_Quotes(&unquoted[0]);
  ima->g3.patient_sex = static_cast<uint8_t>(unquoted[0]);
  return 1;
}

int Field_Set_Sex_M_F(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // No test for an empty text is needed: its first character is the NUL, which matches neither
  // letter.
  if (value.text[0] == 'M' || value.text[0] == 'F')
    ima->g3.patient_sex = static_cast<uint8_t>(value.text[0]);
  return 1;
}
