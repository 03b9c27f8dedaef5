// The Picker IIF tail: blocks of 12-byte entries (code, type, length, unused word, value or
// offset of the value), each followed by a trailer of three words (next, frames, entries of the
// next block). Each block describes one frame; its tags are applied, in the order of one table,
// to the record of the frame's series.
#include "local_Picker_IIF.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_name_fct.h"
#include "conv_register.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_input.h"
#include "utility_message.h"
#include "utility_string.h"

// Multiplied by the pilot series index in Series_Record and added to record 0's number. With step
// 1 and record 0 numbered 1, pilot series 2 becomes 3. After Series_From_Name has set 50 for a
// file numbered 3, it becomes 2 * 50 + 3 = 103. The value outlives the file and goes back to 1 in
// Picker_IIF_Reset.
uint32_t IIF_Series_Step = 1;

namespace {

constexpr Byte_Order_Mode Little = 0;

// Byte position of the little-endian 32-bit word that gives where the tail starts, counted from
// the start of the file.
constexpr uint64_t Tail_Offset_At = 4;
constexpr uint64_t Code_Text_At = 8;  // where the code text's entry points in a well-formed file
constexpr uint64_t Entry_Size = 12;
constexpr uint64_t Trailer_Size = 6;
constexpr uint16_t Code_Study = 0x008F;
// The entry of the code text, as the recovery search looks for it: code 0x008F, type 2, any
// length below 256, the unused word 0 and the value 8 (the byte marked 0x100 is any byte).
constexpr uint16_t First_Entry[Entry_Size] = {0x8F, 0x00, 0x02, 0x00, 0x100, 0x00,
                                              0x00, 0x00, 0x08, 0x00, 0x00, 0x00};

// Records 0 (normal slices) to 99 (pilot series 99): the frames with pixels counted per record.
constexpr int Series_Max = 100;
// A record's slices are counted in z, a 16-bit field.
constexpr uint32_t Slices_Max = UINT16_MAX;

// Getters' limits.
constexpr uint16_t Text_Limit = 1024;
// In bytes, so a number entry holds at most 512 / 4 = 128 values. The static arrays of IIF_Get_Int
// and IIF_Get_Float are sized by it, so the limit and the arrays must change together.
constexpr uint16_t Number_Limit = 512;

// TYPE_GENERAL is accepted by both number getters but not by the text getter, and TYPE_SHORT is
// read by IIF_Get_Int alone.
enum Value_Type : uint16_t { TYPE_GENERAL = 1, TYPE_TEXT = 2, TYPE_SHORT = 3, TYPE_INT = 4, TYPE_FLOAT = 6 };

// Tag codes the frame parse applies apart from the table.
constexpr uint16_t Code_Series = 0x304B;
constexpr uint16_t Code_Slice = 0x3010;
constexpr uint16_t Code_Pixels = 0x6000;

// Indexed directly by tag code, so a code must be checked against IIF_TAG_COUNT before it is used
// as an index. It holds one block at a time; IIF_Tail_Read fills it and IIF_Tail_Parse reads it.
IIF_Tag_Entry IIF_Tag_Table[IIF_TAG_COUNT];
// The codes the current block set, so that clearing the table costs what the block held.
std::vector<uint16_t> Used_Codes;

// The state of one file.
struct IIF_State {
  // Slice_Of takes this count plus one both as the default slice number and as the highest one it
  // accepts. Take_Pixels alone raises it.
  std::array<uint32_t, Series_Max> series_count;  // IIF_Series_Count, by record
  bool head_feet_inverted;                         // IIF_Head_Feet_Inverted
  bool ante_post_inverted;                         // IIF_Ante_Post_Inverted
};
// Shared by the whole parse and set back to zero at the start of Picker_IIF_Read_Header, so two
// files cannot be parsed at the same time.
IIF_State State;

// The getters have no window argument, so their warnings go to Main_Hwnd. The text is cut at 511
// characters and then passed through "%s", so a percent sign in it is not taken as a format again.
__attribute__((format(printf, 1, 2))) void Warn(const char* format, ...)
{
  if (!Util_Message_Wanted(Msg_Level_Warning))
    return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Util_Message(Main_Hwnd, Msg_Level_Warning, MSG_WARNING_STYLED "%s", text);
}

// Resets just the codes listed in Used_Codes. Whatever writes an entry into the table must also
// list its code there, or the entry would still be present when the next frame is parsed.
void Clear_Table()
{
  for (uint16_t code : Used_Codes)
    IIF_Tag_Table[code] = IIF_Tag_Entry{};
  Used_Codes.clear();
}

// Does no bounds check: the caller must have made sure, with Fits or an equal test, that both
// bytes lie in the buffer. The same holds for the four bytes of U32_At.
uint16_t U16_At(const IIF_Buffer& buffer, uint64_t at)
{
  return static_cast<uint16_t>(Util_Get_Short(Little, buffer.bytes + at));
}

uint32_t U32_At(const IIF_Buffer& buffer, uint64_t at)
{
  return static_cast<uint32_t>(Util_Get_Long(Little, buffer.bytes + at));
}

// The first test keeps the subtraction from wrapping, and no sum of at and length is formed that
// could overflow. In a buffer of 100 bytes, 4 bytes at 96 fit (4 <= 4) and 4 bytes at 97 do not (4
// > 3).
bool Fits(const IIF_Buffer& buffer, uint64_t at, uint64_t length)
{
  return at <= buffer.size && length <= buffer.size - at;
}

// The entry of code, or NULL after "No data defined".
const IIF_Tag_Entry* Entry_Of(uint16_t code, const IIF_Tag_Entry* table)
{
  // The range test must come first, since it keeps the table from being read past its end.
  if (code >= IIF_TAG_COUNT || !table[code].present) {
    Warn("No data defined for [%04X]!", code);
    return nullptr;
  }
  return &table[code];
}

// The bytes of an entry's value: its own four bytes, or length bytes at its offset inside the
// buffer (NULL after "Invalid data index").
const unsigned char* Value_Bytes(uint16_t code, const IIF_Tag_Entry& entry,
                                 const IIF_Buffer& buffer, unsigned char* inline_bytes)
{
  // Up to four bytes, the value word is the data itself and not an offset. Writing it back as
  // little-endian restores the file's byte order: a text "MR" is read as 0x0000524D and comes back
  // as 4D 52 00 00. All four bytes are filled whatever the length, so the number getters can read
  // a full word.
  if (entry.length <= 4) {
    memcpy(inline_bytes, Util_Put_Long(Little, static_cast<int32_t>(entry.value)), 4);
    return inline_bytes;
  }
  // The offset counts from the start of the file, which works because the buffer holds the whole
  // file.
  if (!Fits(buffer, entry.value, entry.length)) {
    Warn("Invalid data index for [%04X]!", code);
    return nullptr;
  }
  return buffer.bytes + entry.value;
}

// Keeps an entry from overrunning the getter's static array, so it has to pass before anything is
// copied there.
bool Length_Fits(uint16_t code, const IIF_Tag_Entry& entry, uint16_t limit)
{
  if (entry.length > limit) {
    Warn("Invalid data size (=%d) for [%04X]!", entry.length, code);
    return false;
  }
  return true;
}

void Invalid_Type(uint16_t code, const IIF_Tag_Entry& entry)
{
  Warn("Invalid data type (=%d) for [%04X]!", entry.type, code);
}

}  // namespace

// ---- getters ---------------------------------------------------------------------------------

const char* IIF_Get_String(uint16_t code, const IIF_Tag_Entry* table, const IIF_Buffer& buffer)
{
  // The result points into this one buffer and lasts until the next call. A setter that needs the
  // text after another text getter call must copy it first. The extra byte is for the terminator
  // at the full length of 1024.
  static char text[Text_Limit + 1];
  const IIF_Tag_Entry* entry = Entry_Of(code, table);
  if (entry == nullptr)
    return nullptr;
  if (entry->type != TYPE_TEXT) {
    Invalid_Type(code, *entry);
    return nullptr;
  }
  // A length of 0 passes and gives an empty string, not NULL, so callers must tell an empty text
  // from an unreadable one.
  if (!Length_Fits(code, *entry, Text_Limit))
    return nullptr;
  unsigned char inline_bytes[4];
  const unsigned char* bytes = Value_Bytes(code, *entry, buffer, inline_bytes);
  if (bytes == nullptr)
    return nullptr;
  memcpy(text, bytes, entry->length);
  text[entry->length] = '\0';
  return text;
}

namespace {

// The bytes of a number entry of type (or general type), the value's own or those at its offset,
// and the number of 4-byte values they hold; NULL after the getter's warning.
const unsigned char* Number_Bytes(uint16_t code, const IIF_Tag_Entry* table,
                                  const IIF_Buffer& buffer, uint16_t type,
                                  unsigned char* inline_bytes, uint32_t* count)
{
  const IIF_Tag_Entry* entry = Entry_Of(code, table);
  if (entry == nullptr)
    return nullptr;
  // A general entry does not say what it holds, so it is read as whatever number type the caller
  // asks for. A definite type has to match.
  if (entry->type != TYPE_GENERAL && entry->type != type) {
    Invalid_Type(code, *entry);
    return nullptr;
  }
  if (!Length_Fits(code, *entry, Number_Limit))
    return nullptr;
  const unsigned char* bytes = Value_Bytes(code, *entry, buffer, inline_bytes);
  // An inline value counts as one number even when its length is below 4. Longer values are
  // divided with the rest dropped, so 10 bytes give 2 numbers and the last 2 bytes are ignored.
  if (bytes != nullptr)
    *count = entry->length <= 4 ? 1 : entry->length / 4u;
  return bytes;
}

}  // namespace

// Returns a static array that the next call overwrites. When the result is not NULL, *count is at
// least 1; when it is NULL, *count may not have been set.
const int32_t* IIF_Get_Int(uint16_t code, const IIF_Tag_Entry* table, const IIF_Buffer& buffer,
                           uint32_t* count)
{
  static int32_t values[Number_Limit / 4];
  const IIF_Tag_Entry* entry = Entry_Of(code, table);
  if (entry == nullptr)
    return nullptr;
  if (entry->type == TYPE_SHORT) {
    // A short is read from the value word alone, so a longer entry, whose value would be an
    // offset, is refused.
    if (!Length_Fits(code, *entry, 4))
      return nullptr;
    // The cast to 16 bits brings the sign back: a value word of 0x0000FFFE gives -2, not 65534.
    values[0] = static_cast<int16_t>(entry->value & 0xFFFF);
    *count = 1;
    return values;
  }
  unsigned char inline_bytes[4];
  const unsigned char* bytes = Number_Bytes(code, table, buffer, TYPE_INT, inline_bytes, count);
  if (bytes == nullptr)
    return nullptr;
  for (uint32_t i = 0; i < *count; ++i)
    values[i] = Util_Get_Long(Little, bytes + 4 * i);
  return values;
}

// Works as IIF_Get_Int does, with its own static array, so an integer result and a float result
// can be held at the same time. Short entries are refused here as an invalid type.
const float* IIF_Get_Float(uint16_t code, const IIF_Tag_Entry* table, const IIF_Buffer& buffer,
                           uint32_t* count)
{
  static float values[Number_Limit / 4];
  unsigned char inline_bytes[4];
  const unsigned char* bytes = Number_Bytes(code, table, buffer, TYPE_FLOAT, inline_bytes, count);
  if (bytes == nullptr)
    return nullptr;
  for (uint32_t i = 0; i < *count; ++i)
    values[i] = Util_Get_Float(Little, bytes + 4 * i);
  return values;
}

// Code 0 is taken as the request for the column heading. For other codes the value is decoded
// through the getters, so a call overwrites their static results and may add their warnings; don't
// call it between a getter and the use of what it returned.
void IIF_Tail_Print_Entry(HWND ctx, const IIF_Tag_Entry* table, int level, uint16_t code,
                          const IIF_Buffer& buffer)
{
  if (!Util_Message_Wanted(level))
    return;
  if (code == 0) {
    Util_Message(ctx, level, "-code- --1--  --2--  ---val--");
    return;
  }
  const IIF_Tag_Entry& entry = table[code];
  std::string decoded;
  char number[64];
  uint32_t count = 0;
  // The decoded text is a growing string because a number entry can hold up to 128 values, each
  // printed in turn.
  switch (entry.type) {
    case TYPE_GENERAL:
      decoded = STYLE_YELLOW "general data type";
      break;
    case TYPE_TEXT: {
      const char* text = IIF_Get_String(code, table, buffer);
      decoded = text != nullptr ? text : STYLE_RED "invalid value";
      break;
    }
    case TYPE_SHORT:
    case TYPE_INT: {
      const int32_t* values = IIF_Get_Int(code, table, buffer, &count);
      for (uint32_t i = 0; values != nullptr && i < count; ++i) {
        snprintf(number, sizeof number, " %-d", values[i]);
        decoded += number;
      }
      if (values == nullptr)
        decoded = STYLE_RED "invalid value";
      break;
    }
    case TYPE_FLOAT: {
      const float* values = IIF_Get_Float(code, table, buffer, &count);
      for (uint32_t i = 0; values != nullptr && i < count; ++i) {
        snprintf(number, sizeof number, " %-8.2f", static_cast<double>(values[i]));
        decoded += number;
      }
      if (values == nullptr)
        decoded = STYLE_RED "invalid value";
      break;
    }
    default:
      decoded = STYLE_RED "invalid type";
      break;
  }
  Util_Message(ctx, level, "%04X   %04X   %04X   %08X ->" STYLE_BLUE " %s", code, entry.type,
               entry.length, entry.value, decoded.c_str());
}

namespace {

// ---- the frame's tags ------------------------------------------------------------------------

// The frame being parsed: its record and slice index.
struct IIF_Frame {
  HWND ctx;
  const IIF_Buffer& buffer;
  const IIF_Tag_Entry* table;
  Brin_Image* record;
  // Zero-based, one less than g1.image_num. Slice_Of has sized the three per-slice tables beyond
  // it before the frame is built, so setters may index them with it unchecked.
  uint32_t k;
};

// Declared ahead because the setter type takes a row and the row holds a setter.
struct IIF_Tag_Row;
// Applies a row's tag to the frame: 1, 0 after a memory failure, or Unreadable when its value
// cannot be read (a row that fails then ends the frame's parse).
typedef int (*IIF_Setter)(IIF_Frame& frame, const IIF_Tag_Row& row);
// Kept apart from 0 because the two are treated differently: a memory failure ends the parse
// whatever the row, while an unreadable value ends it only where the row's fails is set.
constexpr int Unreadable = -1;

enum IIF_Getter : uint8_t { GET_INT, GET_TEXT, GET_ENTRY };

struct IIF_Tag_Row {
  uint16_t code;
  uint8_t getter;  // IIF_Getter
  const char* label;
  IIF_Setter setter;
  bool fails;
};

// Indexes the table without a range check, so each code in Tag_Rows must be below IIF_TAG_COUNT.
bool Present(const IIF_Frame& f, uint16_t code) { return f.table[code].present != 0; }

const int32_t* Ints(const IIF_Frame& f, uint16_t code, uint32_t* count)
{
  return IIF_Get_Int(code, f.table, f.buffer, count);
}

// The first integer of code, or false.
bool First_Int(const IIF_Frame& f, uint16_t code, int32_t* value)
{
  uint32_t count = 0;
  const int32_t* values = Ints(f, code, &count);
  if (values == nullptr || count == 0)
    return false;
  *value = values[0];
  return true;
}

const char* Text(const IIF_Frame& f, uint16_t code)
{
  return IIF_Get_String(code, f.table, f.buffer);
}

// A tag's line: lead, the label padded to width, the value colour, the value.
void Dump_Line(const IIF_Frame& f, const char* lead, const char* label, int width,
               const char* format, va_list args)
{
  // Room for the longest text the getter returns, 1024 characters and a terminator; anything
  // longer is cut by vsnprintf.
  char value[1100];
  vsnprintf(value, sizeof value, format, args);
  Util_Message(f.ctx, Header_Dump_Level, "%s%-*s" STYLE_BLUE "%s", lead, width, label, value);
}

// Asks for the level first, so nothing is formatted when the dump is off. The attribute lets the
// compiler check the arguments against the format, which is the fourth parameter.
__attribute__((format(printf, 4, 5))) void Dump(const IIF_Frame& f, const char* label, int width,
                                                const char* format, ...)
{
  if (!Util_Message_Wanted(Header_Dump_Level))
    return;
  va_list args;
  va_start(args, format);
  Dump_Line(f, "", label, width, format, args);
  va_end(args);
}

// A line that shows the tag's code first.
__attribute__((format(printf, 5, 6))) void Dump_Coded(const IIF_Frame& f, uint16_t code,
                                                      const char* label, int width,
                                                      const char* format, ...)
{
  if (!Util_Message_Wanted(Header_Dump_Level))
    return;
  char lead[16];
  snprintf(lead, sizeof lead, STYLE_BLUE " %04X " STYLE_BLACK, code);
  va_list args;
  va_start(args, format);
  Dump_Line(f, lead, label, width, format, args);
  va_end(args);
}

constexpr int Label_Width = 21;

// The value is converted to the field's own type by the cast, while the dump line shows the 32-bit
// integer as it was read.
template <typename T>
int Take_Int(IIF_Frame& f, const IIF_Tag_Row& row, T* field)
{
  int32_t value = 0;
  if (!First_Int(f, row.code, &value))
    return Unreadable;
  Dump(f, row.label, Label_Width, "%-d", value);
  *field = static_cast<T>(value);
  return 1;
}

// The file stores these lengths as integer hundredths, so 550 becomes 5.50.
int Take_Hundredths(IIF_Frame& f, const IIF_Tag_Row& row, float* field)
{
  int32_t value = 0;
  if (!First_Int(f, row.code, &value))
    return Unreadable;
  *field = static_cast<float>(value) / 100.0f;
  Dump(f, row.label, Label_Width, "%.2f", static_cast<double>(*field));
  return 1;
}

// A text copied only into a field still unset; an empty text leaves it.
int Take_Text_Once(IIF_Frame& f, const IIF_Tag_Row& row, char** field, const char* var)
{
  const char* text = Text(f, row.code);
  if (text == nullptr)
    return Unreadable;
  Dump(f, row.label, Label_Width, "%s", text);
  // The first text that is not empty wins, across frames and across rows. Tags 0x0100, 0x0200 and
  // 0x0032 all aim at g1.study_comment, so their order in Tag_Rows is their priority when the
  // field is still unset.
  if (*field != nullptr || text[0] == '\0')
    return 1;
  return Brin_Image_Set_Text(f.ctx, field, text, var);
}

// A text that replaces the field's own, an empty or unreadable one clearing it.
int Replace_Text(IIF_Frame& f, const char* text, char** field, const char* var)
{
  // The old text is freed before the new one is stored, so text must not point into the field
  // itself. The field is set to NULL in between, so it holds no freed pointer if storing the new
  // text fails.
  free(*field);
  *field = nullptr;
  return text == nullptr || Brin_Image_Set_Text(f.ctx, field, text, var);
}

// The member is pasted into a lambda without captures, which converts to the plain function
// pointer that the row stores. Rows made by these macros have fails set, so an unreadable value
// ends the frame's parse.
#define IIF_INT(code, label, member)                                                    \
  {                                                                                     \
    code, GET_INT, label,                                                               \
        [](IIF_Frame& f, const IIF_Tag_Row& r) { return Take_Int(f, r, &f.record->member); }, \
        true                                                                            \
  }
#define IIF_HUNDREDTHS(code, label, member)                                             \
  {                                                                                     \
    code, GET_INT, label,                                                               \
        [](IIF_Frame& f, const IIF_Tag_Row& r) {                                        \
          return Take_Hundredths(f, r, &f.record->member);                              \
        },                                                                              \
        true                                                                            \
  }
// The member's name is also turned into a string, which Brin_Image_Set_Text receives as the
// variable's name.
#define IIF_TEXT_ONCE(code, label, member)                                              \
  {                                                                                     \
    code, GET_TEXT, label,                                                              \
        [](IIF_Frame& f, const IIF_Tag_Row& r) {                                        \
          return Take_Text_Once(f, r, &f.record->member, "ima->" #member);              \
        },                                                                              \
        true                                                                            \
  }

// An unreadable text clears the comment and the parse goes on. The row of tag 0x301F comes later
// in Tag_Rows and writes the same field, so it prevails when a frame holds both.
int Set_Protocol(IIF_Frame& f, const IIF_Tag_Row& row)
{
  const char* text = Text(f, row.code);
  Dump(f, row.label, Label_Width, "%s", text != nullptr ? text : "");
  return Replace_Text(f, text, &f.record->g1.series_comment, "ima->g1.series_comment");
}

int Set_Protocol_Sequence(IIF_Frame& f, const IIF_Tag_Row& row)
{
  const char* text = Text(f, row.code);
  Dump(f, row.label, Label_Width, "%s", text != nullptr ? text : "");
  // The text is stored twice, and the getter's buffer is only good until the next text getter
  // call, so both fields are set from this copy. For an unreadable text copy is NULL, which clears
  // both.
  const std::string kept(text != nullptr ? text : "");
  const char* copy = text != nullptr ? kept.c_str() : nullptr;
  if (!Replace_Text(f, copy, &f.record->g1.series_comment, "ima->g1.series_comment"))
    return 0;
  return Replace_Text(f, copy, &f.record->g4.mr.pulse_seq, "ima->g4.mr.pulse_seq");
}

// Family name and given name come in separate tags, so each call hands over one part and NULL for
// the others.
int Set_Name_Part(IIF_Frame& f, const IIF_Tag_Row& row, bool family)
{
  const char* text = Text(f, row.code);
  if (text == nullptr)
    return Unreadable;
  Dump(f, row.label, Label_Width, "%s", text);
  if (family)
    Brin_Name_Set(&f.record->g3.patient_name, text, nullptr, nullptr, nullptr, nullptr);
  else
    Brin_Name_Set(&f.record->g3.patient_name, nullptr, text, nullptr, nullptr, nullptr);
  return 1;
}

int Set_Given_Name(IIF_Frame& f, const IIF_Tag_Row& row) { return Set_Name_Part(f, row, false); }
int Set_Family_Name(IIF_Frame& f, const IIF_Tag_Row& row) { return Set_Name_Part(f, row, true); }

int Set_Sex(IIF_Frame& f, const IIF_Tag_Row& row)
{
  const char* text = Text(f, row.code);
  if (text == nullptr)
    return Unreadable;
  Dump(f, row.label, Label_Width, "%s", text);
  // Only the first character is kept; an empty text stores 0.
  f.record->g3.patient_sex = static_cast<uint8_t>(text[0]);
  return 1;
}

// Three integer tags that make one value: each of them must be readable.
bool Three_Ints(const IIF_Frame& f, uint16_t first, int32_t values[3])
{
  // The three values sit under consecutive codes, and reading stops at the first that fails. The
  // parse loop tests the presence of the first code alone, so a missing second or third one shows
  // up here as unreadable.
  return First_Int(f, first, &values[0]) && First_Int(f, first + 1, &values[1]) &&
         First_Int(f, first + 2, &values[2]);
}

// Year, month and day come from 0x018B, 0x018C and 0x018D. The dump line shows them in the order
// day, month, year.
int Set_Birth_Date(IIF_Frame& f, const IIF_Tag_Row& row)
{
  int32_t v[3];  // year, month, day
  if (!Three_Ints(f, row.code, v))
    return Unreadable;
  Dump(f, row.label, Label_Width, "%02d/%02d/%04d", v[2], v[1], v[0]);
  Brin_Date_Set(&f.record->g3.patient_birth_date, v[0], v[1], v[2]);
  return 1;
}

int Set_Contrast(IIF_Frame& f, const IIF_Tag_Row& row)
{
  const int result = Take_Text_Once(f, row, &f.record->g4.contrast_str, "ima->g4.contrast_str");
  // The result is 1 for any readable tag, also when the text is empty or contrast_str was set
  // before, so the route is set in those cases too.
  if (result == 1)
    f.record->g4.contrast_route = 1;
  return result;
}

int Set_Scan_Time(IIF_Frame& f, const IIF_Tag_Row& row)
{
  int32_t seconds = 0;
  if (!First_Int(f, row.code, &seconds))
    return Unreadable;
  // Shown in seconds and as minutes:seconds, so 125 prints as "125 = 2:05".
  Dump(f, row.label, Label_Width, "%d = %d:%02d", seconds, seconds / 60, seconds % 60);
  f.record->g4.scan_time = static_cast<float>(seconds);
  return 1;
}

// Direction cosines in units of 2^-31; a value of fewer than eight integers is skipped.
int Set_Directions(IIF_Frame& f, const IIF_Tag_Row& row)
{
  uint32_t count = 0;
  const int32_t* m = Ints(f, row.code, &count);
  if (m == nullptr)
    return Unreadable;
  // The highest index used below is 7, hence eight values; 2 and 5 are not used. Each integer is
  // divided by 2^31 in double, so 1073741824 gives 0.5 and the lowest integer gives -1.0, which
  // can then be negated to 1.0.
  if (count < 8)
    return 1;
  // Negated after the conversion: -(-2^31) has no 32-bit integer.
  const auto unit = [m](int i) { return static_cast<float>(static_cast<double>(m[i]) / 2147483648.0); };
  Brin_Image* r = f.record;
  r->g1.dir_v = {-unit(0), unit(3), unit(6), 0.0f};
  r->g1.dir_h = {unit(1), -unit(4), -unit(7), 0.0f};
  r->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  if (Util_Message_Wanted(Header_Dump_Level)) {
    Util_Message(f.ctx, Header_Dump_Level, "\t\t dir_h " STYLE_BLUE "%8.5f %8.5f %8.5f",
                 static_cast<double>(r->g1.dir_h.x), static_cast<double>(r->g1.dir_h.y),
                 static_cast<double>(r->g1.dir_h.z));
    Util_Message(f.ctx, Header_Dump_Level, "\t\t dir_v " STYLE_BLUE "%8.5f %8.5f %8.5f",
                 static_cast<double>(r->g1.dir_v.x), static_cast<double>(r->g1.dir_v.y),
                 static_cast<double>(r->g1.dir_v.z));
  }
  return 1;
}

// The slice origin: each coordinate the file gives, in hundredths.
int Set_Origin(IIF_Frame& f, const IIF_Tag_Row&)
{
  static const char* const labels[3] = {"slice Org X:", "slice Org Y:", "slice Org Z:"};
  Vect4& origin = f.record->g1.org_vect[f.k];
  float* components[3] = {&origin.x, &origin.y, &origin.z};
  // Reads 0x300C to 0x300E and skips a coordinate that cannot be read, which then keeps the 0 that
  // Slice_Of put there. The parse loop calls this row only when 0x300C itself is present.
  for (uint16_t i = 0; i < 3; ++i) {
    int32_t value = 0;
    if (!First_Int(f, static_cast<uint16_t>(0x300C + i), &value))
      continue;
    // A y value of 1250 is dumped as 12.50 and stored as -12.50: y and z change sign on their way
    // into the record, x does not, and the dump line keeps the file's sign.
    const float mm = static_cast<float>(value) / 100.0f;
    *components[i] = i == 0 ? mm : -mm;
    Dump(f, labels[i], 17, "%.2f", static_cast<double>(mm));
  }
  return 1;
}

int Set_Table_Position(IIF_Frame& f, const IIF_Tag_Row& row)
{
  return Take_Hundredths(f, row, &f.record->g4.table_pos_vect[f.k]);
}

// Only the first slice's top label is checked against the column direction: a label that
// contradicts it tells that the scanner's axes were inverted.
int Check_Top_Label(IIF_Frame& f, const IIF_Tag_Row& row)
{
  const char* text = Text(f, row.code);
  if (text == nullptr)
    return Unreadable;
  Dump(f, row.label, Label_Width, "%s", text);
  // Slice_Of has just set image_num to this frame's slice, so the check runs for slice 1 of every
  // record, pilot series included.
  if (f.record->g1.image_num != 1)
    return 1;
  // The direction must already be the one of this frame, which is why the row of tag 0x300B stands
  // before this one in Tag_Rows.
  const Vect4& v = f.record->g1.dir_v;
  // The words are cut from a writable copy, which leaves the getter's own buffer alone.
  std::string words(text);
  for (char* word = Util_Next_Token(&words[0], " "); word != nullptr;
       word = Util_Next_Token(nullptr, " ")) {
    // 0.707 is about the cosine of 45 degrees, so a label counts only when the column direction
    // lies mostly along the axis it names. "Head" with dir_v (0, 0, 1) sets head_feet_inverted,
    // while "Head" with (0, 0, -1) agrees and sets nothing. The flags are only noted here, because
    // Fix_Orientation has to turn all records once all frames are read.
    bool* inverted = nullptr;
    if ((strncmp(word, "Head", 4) == 0 && std::fabs(v.z) > 0.707f && v.z > 0) ||
        (strncmp(word, "Feet", 4) == 0 && std::fabs(v.z) > 0.707f && v.z < 0))
      inverted = &State.head_feet_inverted;
    else if ((strncmp(word, "Ante", 4) == 0 && std::fabs(v.y) > 0.707f && v.y < 0) ||
             (strncmp(word, "Post", 4) == 0 && std::fabs(v.y) > 0.707f && v.y > 0))
      inverted = &State.ante_post_inverted;
    if (inverted == nullptr)
      continue;
    Util_Message(f.ctx, Header_Dump_Level,
                 MSG_WARNING_STYLED "Vertical axis inversion!: %s /vs/ %.2f %.2f %.2f", word,
                 static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
    *inverted = true;
  }
  return 1;
}

// Stores nothing, yet its row has fails set, so an unreadable label still ends the parse of the
// frame.
int Print_Text(IIF_Frame& f, const IIF_Tag_Row& row)
{
  const char* text = Text(f, row.code);
  if (text == nullptr)
    return Unreadable;
  Dump(f, row.label, Label_Width, "%s", text);
  return 1;
}

int Set_Description(IIF_Frame& f, const IIF_Tag_Row& row)
{
  const char* text = Text(f, row.code);
  if (text == nullptr)
    return Unreadable;
  Util_Message(f.ctx, Header_Dump_Level, "desc: %s", text);
  // The first slice of a record decides the scan type for the whole record; later slices are only
  // printed.
  if (f.record->g1.image_num != 1)
    return 1;
  static const struct {
    const char* word;
    uint16_t scan;
  } planes[] = {{"TRA", SCAN_AXIAL}, {"SAG", SCAN_SAGITTAL}, {"COR", SCAN_CORONAL},
                {"OBL", SCAN_OBLIQUE}};
  // Cleared first because the planes are combined with OR: a text with both "SAG" and "OBL" sets
  // both bits. The words are matched in capitals only, and a text with none of them leaves 0.
  f.record->scan_type = 0;
  for (const auto& plane : planes)
    if (strstr(text, plane.word) != nullptr)
      f.record->scan_type = static_cast<uint16_t>(f.record->scan_type | plane.scan);
  return 1;
}

// A date of three tags (year, month, day) into the record's dates.
int Set_Dates(IIF_Frame& f, const IIF_Tag_Row& row, Brin_Date* const* dates, size_t count)
{
  int32_t v[3];
  if (!Three_Ints(f, row.code, v))
    return Unreadable;
  Dump(f, row.label, Label_Width, "%02d/%02d/%04d", v[2], v[1], v[0]);
  for (size_t i = 0; i < count; ++i)
    Brin_Date_Set(dates[i], v[0], v[1], v[2]);
  return 1;
}

// Tag 0x0002 fills all three dates. The row of tag 0x00B7 comes later in Tag_Rows, so a study date
// of its own replaces the one set here.
int Set_Series_Date(IIF_Frame& f, const IIF_Tag_Row& row)
{
  Brin_Image_G1& g1 = f.record->g1;
  Brin_Date* const dates[] = {&g1.study_date, &g1.series_date, &g1.image_date};
  return Set_Dates(f, row, dates, 3);
}

int Set_Study_Date(IIF_Frame& f, const IIF_Tag_Row& row)
{
  Brin_Date* const dates[] = {&f.record->g1.study_date};
  return Set_Dates(f, row, dates, 1);
}

// Only hour and minute are read, from 0x0005 and 0x0006, and the seconds are set to 0. As with the
// dates, the study time of tag 0x00BA is applied later and replaces this one.
int Set_Series_Time(IIF_Frame& f, const IIF_Tag_Row& row)
{
  int32_t hour = 0, minute = 0;
  if (!First_Int(f, row.code, &hour) || !First_Int(f, row.code + 1, &minute))
    return Unreadable;
  Dump(f, row.label, Label_Width, "%02d:%02d", hour, minute);
  Brin_Image_G1& g1 = f.record->g1;
  for (Brin_Time* time : {&g1.study_time, &g1.series_time, &g1.image_time})
    Brin_Time_Set_Int(time, hour, minute, 0);
  return 1;
}

int Set_Study_Time(IIF_Frame& f, const IIF_Tag_Row& row)
{
  int32_t v[3];
  if (!Three_Ints(f, row.code, v))
    return Unreadable;
  Dump(f, row.label, Label_Width, "%02d:%02d:%02d", v[0], v[1], v[2]);
  Brin_Time_Set_Int(&f.record->g1.study_time, v[0], v[1], v[2]);
  return 1;
}

// The study's code: its last eight characters are the study ID.
int Set_Study_Code(IIF_Frame& f, const IIF_Tag_Row& row)
{
  const char* text = Text(f, row.code);
  if (text == nullptr)
    return Unreadable;
  Dump_Coded(f, row.code, row.label, 15, "%s", text);
  const size_t length = strlen(text);
  // A code of 11 characters such as "AB123456789" skips 3 and gives "23456789"; one of 8
  // characters or fewer is used whole. An empty code clears study_ID through the NULL below.
  const std::string id(text + (length > 8 ? length - 8 : 0));
  Dump(f, "study:", 15, "%s", id.c_str());
  return Replace_Text(f, id.empty() ? nullptr : id.c_str(), &f.record->g1.study_ID,
                      "ima->g1.study_ID");
}

// Only prints, and returns 1 even for an unreadable value, so these rows cannot end the parse.
int Print_Coded_Hundredths(IIF_Frame& f, const IIF_Tag_Row& row)
{
  int32_t value = 0;
  if (First_Int(f, row.code, &value))
    Dump_Coded(f, row.code, row.label, 15, "%-.2f", static_cast<double>(value) / 100.0);
  return 1;
}

int Print_Coded_Text(IIF_Frame& f, const IIF_Tag_Row& row)
{
  const char* text = Text(f, row.code);
  if (text != nullptr)
    Dump_Coded(f, row.code, row.label, 15, "%s", text);
  return 1;
}

int Print_Angle(IIF_Frame& f, const IIF_Tag_Row& row)
{
  int32_t value = 0;
  if (First_Int(f, row.code, &value))
    Dump_Coded(f, row.code, row.label, 10, "%.2f", static_cast<double>(value) / 100.0);
  return 1;
}

// The frame's tags in the order they are applied (the series, the slice number and the pixel
// entry are the frame parse's own steps).
const IIF_Tag_Row Tag_Rows[] = {
    IIF_INT(0x304C, "Acquisition number:", g1.acquisition_num),
    {0x0088, GET_TEXT, "Protocol: (0088)", Set_Protocol, false},
    {0x301F, GET_TEXT, "Protocol: (301F)", Set_Protocol_Sequence, false},
    IIF_TEXT_ONCE(0x0009, "Manufacturer:", g4.manufacturer),
    IIF_TEXT_ONCE(0x000A, "Model:", g4.model),
    IIF_TEXT_ONCE(0x000B, "Hospital:", g3.hospital_name),
    {0x0208, GET_TEXT, "Version:",
     [](IIF_Frame& f, const IIF_Tag_Row& r) {
       return Take_Text_Once(f, r, &f.record->g4.software_version, "ima->g4.software_version");
     },
     false},
    {0x000E, GET_TEXT, "First name:", Set_Given_Name, true},
    {0x000F, GET_TEXT, "Family name:", Set_Family_Name, true},
    IIF_TEXT_ONCE(0x0010, "Patient ID:", g3.patient_ID),
    {0x00BF, GET_TEXT, "Patient Sex:", Set_Sex, true},
    {0x018B, GET_INT, "Patinet DoB date:", Set_Birth_Date, true},
    IIF_TEXT_ONCE(0x001A, "Coil Name:", g4.mr.receiving_coil),
    IIF_TEXT_ONCE(0x0100, "Study Protocol:", g1.study_comment),
    IIF_TEXT_ONCE(0x0200, "Study Protocol:", g1.study_comment),
    IIF_TEXT_ONCE(0x0032, "Study Descr:", g1.study_comment),
    IIF_INT(0x0016, "Number of averages:", g4.mr.nb_averages),
    IIF_TEXT_ONCE(0x0018, "Imaging nucleus:", g4.mr.imaging_nucleus),
    {0x00AF, GET_TEXT, "Contrast Agent:", Set_Contrast, true},
    {0x0033, GET_INT, "scan time:", Set_Scan_Time, true},
    IIF_HUNDREDTHS(0x0012, "slice thickness:", g1.thick.z),
    IIF_HUNDREDTHS(0x0028, "slice spacing:", g1.inc.z),
    {0x300B, GET_INT, "dir_h", Set_Directions, true},
    IIF_INT(0x3012, "Window:", g2.window_width),
    IIF_INT(0x3013, "level:", g2.window_center),
    {0x300C, GET_INT, "slice Org X:", Set_Origin, false},
    {0x300F, GET_INT, "table position:", Set_Table_Position, true},
    {0x301A, GET_TEXT, "Label Top:", Check_Top_Label, true},
    {0x301B, GET_TEXT, "Label Right:", Print_Text, true},
    {0x301C, GET_TEXT, "desc:", Set_Description, true},
    IIF_INT(0x3100, "Resolution X:", x),
    IIF_INT(0x3120, "Resolution Y:", y),
    IIF_HUNDREDTHS(0x3140, "Field Of View X:", g1.dim.x),
    IIF_HUNDREDTHS(0x3160, "Field Of View Y:", g1.dim.y),
    {0x0002, GET_INT, "Series date:", Set_Series_Date, true},
    {0x0005, GET_INT, "Series time:", Set_Series_Time, true},
    {0x00B7, GET_INT, "Study date:", Set_Study_Date, true},
    {0x00BA, GET_INT, "Study time:", Set_Study_Time, true},
    {Code_Study, GET_TEXT, "Code:", Set_Study_Code, true},
    {0x3043, GET_INT, "Horiz. Offset:", Print_Coded_Hundredths, false},
    {0x3044, GET_INT, "Vert. Offset:", Print_Coded_Hundredths, false},
    {0x0011, GET_TEXT, "Protocol:", Print_Coded_Text, false},
    {0x0013, GET_INT, "?:", Print_Coded_Hundredths, false},
    {0x0014, GET_INT, "?:", Print_Coded_Hundredths, false},
    {0x0015, GET_INT, "?:", Print_Coded_Hundredths, false},
    {0x0024, GET_TEXT, "Study Descr.:", Print_Coded_Text, false},
    {0x0201, GET_TEXT, "Exam:", Print_Coded_Text, false},
    {0x3011, GET_INT, "Angle:", Print_Angle, false},
};

// ---- the frame parse -------------------------------------------------------------------------

int List_Length(Brin_Image** list)
{
  // The list ends with a NULL pointer, so its length is counted anew after each resize and not
  // stored.
  int count = 0;
  while (list[count] != nullptr)
    ++count;
  return count;
}

// The record of the frame's series (v from 0x304B): 1 with *index set, 0 after a failure, or
// -1 for a frame refused with a warning.
int Series_Record(HWND ctx, const IIF_Buffer& buffer, const IIF_Tag_Entry* table,
                  Brin_Image*** list, int* index)
{
  *index = 0;
  // A frame without a series tag belongs to record 0, the normal slices.
  if (!table[Code_Series].present)
    return 1;
  int32_t v = 0;
  uint32_t count = 0;
  const int32_t* values = IIF_Get_Int(Code_Series, table, buffer, &count);
  if (values == nullptr)
    return 0;
  v = values[0];
  Util_Message(ctx, Header_Dump_Level,
               v == 0 ? STYLE_GREEN " -------------- Normal slice (Series: %d) -----------------"
                      : STYLE_GREEN " -------------- Pilot  slice (Series: %d) -----------------",
               v);
  // The index is used for State.series_count and for the size of the list, so it must be checked
  // before either. A frame out of range is skipped and the walk over the tail goes on.
  if (v < 0 || v >= Series_Max) {
    Warn("Series index %d out of range (0 to %d): frame ignored", v, Series_Max - 1);
    return -1;
  }
  // The list grows far enough to hold index v, so a first pilot frame of series 3 on a list of one
  // record adds records 1, 2 and 3. Records 1 and 2 then stay without slices until frames of their
  // own series come.
  if (v > 0 && List_Length(*list) < v + 1) {
    const int before = List_Length(*list);
    if (Brin_Image_Header_Resize_List(list, v + 1) != v + 1)
      return 0;
    // A pilot series' record starts with its own slices, not with those of record 0.
    for (int i = before; i <= v; ++i)
      (*list)[i]->z = 1;
  }
  // Needs the final number of record 0, which Set_Defaults and Series_From_Name have set before
  // the tail is read.
  if (v > 0)
    (*list)[v]->g1.series_num = static_cast<uint32_t>(v) * IIF_Series_Step + (*list)[0]->g1.series_num;
  *index = v;
  return 1;
}

// The slice the frame fills: g1.image_num of its record, and the three per-slice tables sized
// for it. 1, 0 after a failure, -1 for a frame refused with a warning.
int Slice_Of(HWND ctx, const IIF_Buffer& buffer, const IIF_Tag_Entry* table, Brin_Image* r,
             int index)
{
  // Counts only frames that had pixels. A frame without them does not move the count, so the next
  // frame without a slice number gets the same slice again.
  const uint32_t counted = State.series_count[static_cast<size_t>(index)];
  uint32_t number = counted + 1;
  if (table[Code_Slice].present) {
    uint32_t count = 0;
    const int32_t* values = IIF_Get_Int(Code_Slice, table, buffer, &count);
    if (values == nullptr)
      return 0;
    if (values[0] < 1) {
      Warn("Slice number %d below 1: frame ignored", values[0]);
      return -1;
    }
    number = static_cast<uint32_t>(values[0]);
    Util_Message(ctx, Header_Dump_Level, "%-21s" STYLE_BLUE "%-d", "Slice number:", values[0]);
  }
  // Slices may not leave a gap: with 4 counted, a slice number of 9 is brought down to 5. A number
  // of 3 stays, and the frame refills slice 3.
  if (number > counted + 1) {
    number = counted + 1;
    Util_Message(ctx, Header_Dump_Level,
                 MSG_WARNING_STYLED "Image number forced to %d for series %d !", number,
                 r->g1.series_num);
  }
  // Without this stop, slice 65536 would be cut to 0 when stored in the 16-bit z.
  if (number > Slices_Max) {
    Warn("Slice %u of series %u beyond %u slices: frame ignored", number, r->g1.series_num,
         Slices_Max);
    return -1;
  }
  r->g1.image_num = number;
  // z only grows, so refilling an earlier slice does not drop the later ones.
  r->z = static_cast<uint16_t>(std::max<uint32_t>(r->z, number));
  const uint32_t z = r->z;
  // The tables are brought to z entries before the slice is written, so k = number - 1 is inside
  // all three.
  if (!Brin_Image_Resize_Vector(ctx, &r->g1.org_vect, &r->g1.org_vect_len, z, "ima->g1.org_vect",
                                __FILE__, __LINE__) ||
      !Brin_Image_Resize_Vector(ctx, &r->g4.table_pos_vect, &r->g4.table_pos_vect_len, z,
                                "ima->g4.table_pos_vect", __FILE__, __LINE__) ||
      !Brin_Image_Resize_Vector(ctx, &r->ima_offset_vect, &r->ima_offset_vect_len, z,
                                "ima->ima_offset_vect", __FILE__, __LINE__))
    return 0;
  const uint32_t k = number - 1;
  // Clears what an earlier frame may have left in this slice. The offset stays 0 unless
  // Take_Pixels finds a pixel entry.
  r->g1.org_vect[k] = Vect4{};
  r->g4.table_pos_vect[k] = 0.0f;
  r->ima_offset_vect[k] = 0;
  return 1;
}

// Runs last, after every row has been applied, so a frame whose parse failed is not counted.
void Take_Pixels(HWND ctx, const IIF_Tag_Entry* table, Brin_Image* r, int index, uint32_t k)
{
  if (!table[Code_Pixels].present)
    return;
  const IIF_Tag_Entry& entry = table[Code_Pixels];
  Util_Message(ctx, Header_Dump_Level,
               STYLE_YELLOW "============= Image[%d][%d]: %08x bytes at %08X =======================",
               static_cast<int>(r->g1.series_num) - 1, static_cast<int>(k), entry.length,
               entry.value);
  // Only the position of the pixels in the file is kept here, since the buffer is freed at the end
  // of the header read.
  r->ima_offset_vect[k] = entry.value;
  ++State.series_count[static_cast<size_t>(index)];
}

// ---- the tail ----------------------------------------------------------------------------------

void End_Of_File()
{
  Warn("End of file encountered while reading IIF data!");
}

// The position of the first entry of a tail whose first code is not the code text's: the last
// place that holds the code text's entry (never before position 2, where the count before it
// starts), or 0.
uint64_t Find_First_Entry(const IIF_Buffer& buffer)
{
  // Needs 14 bytes, the entry and the count word before it. The test also keeps the unsigned
  // subtraction below from wrapping in a short buffer.
  if (buffer.size < Entry_Size + 2)
    return 0;
  // Runs backwards so that the last match is found first. The bound of 2 leaves room for the count
  // word and stops p before it could pass below zero.
  for (uint64_t p = buffer.size - Entry_Size; p >= 2; --p) {
    bool same = true;
    for (uint64_t i = 0; i < Entry_Size && same; ++i)
      same = First_Entry[i] == 0x100 || buffer.bytes[p + i] == First_Entry[i];
    if (same)
      return p;
  }
  return 0;
}

// Gives record 0 its state before the tail is read; x and y stay 0 until tags 0x3100 and 0x3120
// set them. A manufacturer is set here if there was none, so Take_Text_Once later prints the
// file's own for record 0 without storing it.
void Set_Defaults(HWND ctx, Brin_Image* ima, bool* failed)
{
  ima->t = 1;
  ima->z = 1;
  ima->modality = BRIN_MODALITY('M', 'R');
  ima->x = 0;
  ima->y = 0;
  ima->g3.patient_orientation = 0x10;  // head first
  ima->g3.patient_rotation = 2;        // prone
  ima->g2.pix_swap = 0;
  ima->file_offset = 0;
  ima->g2.pix_store = 8;
  ima->g1.image_num = 1;
  ima->g1.series_num = 1;
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  *failed = (ima->g4.manufacturer == nullptr || ima->g4.manufacturer[0] == '\0') &&
            !Brin_Image_Set_Text(ctx, &ima->g4.manufacturer, "Picker", "ima->g4.manufacturer");
}

// A name ending in 1 to 49 (its trailing non-digits aside) numbers its series, and switches the
// step of the pilot series to 50 for the rest of the run.
void Series_From_Name(Brin_Image* ima)
{
  if (ima->name == nullptr)
    return;
  // For a name such as "scan12.iif" the loop drops ".iif", the digits found are "12", and the
  // series number is 12. A name without digits becomes empty and changes nothing.
  std::string name(ima->name);
  while (!name.empty() && !isdigit(static_cast<unsigned char>(name.back())))
    name.pop_back();
  size_t start = name.size();
  while (start > 0 && isdigit(static_cast<unsigned char>(name[start - 1])))
    --start;
  // At most nine digits are taken, so the number fits a long even where that has 32 bits.
  const std::string digits = name.substr(start, 9);
  const long n = digits.empty() ? 0 : strtol(digits.c_str(), nullptr, 10);
  // The limit of 49 goes with the step of 50: file 7 numbers its pilot series 57, 107 and so on,
  // which cannot meet the number of another file from 1 to 49 or one of its pilots.
  if (n >= 1 && n <= 49) {
    IIF_Series_Step = 50;
    ima->g1.series_num = static_cast<uint32_t>(n);
  }
}

// Inversions the first slice's top label showed, over every record.
void Fix_Orientation(Brin_Image** list)
{
  for (Brin_Image** entry = list; *entry != nullptr; ++entry) {
    Brin_Image* r = *entry;
    // Points at the vectors inside the record, so org_vect must not be resized while this list is
    // in use.
    std::vector<Vect4*> vectors = {&r->g1.dir_h, &r->g1.dir_v};
    for (uint32_t i = 0; i < r->g1.org_vect_len; ++i)
      vectors.push_back(&r->g1.org_vect[i]);
    for (Vect4* v : vectors) {
      // Negating two axes is a half turn, which keeps the system right-handed where negating one
      // would mirror it. (0, 0, 1) becomes (0, 0, -1). With both flags set x is negated twice and
      // keeps its sign, while y and z change. A second run would undo the turn, so this must run
      // once per file.
      if (State.head_feet_inverted) {
        v->x = -v->x;
        v->z = -v->z;
      }
      if (State.ante_post_inverted) {
        v->x = -v->x;
        v->y = -v->y;
      }
    }
    if (State.head_feet_inverted)
      r->g3.patient_orientation = 0x20;  // feet first
    if (State.ante_post_inverted)
      r->g3.patient_rotation = 2;
  }
}

// The last step, once all frames are in. image_num served as the running slice number during the
// parse and goes back to 1, the first slice.
int Finish_Records(HWND ctx, Brin_Image** list)
{
  Fix_Orientation(list);
  const char* data_file = list[0]->file_data;
  for (Brin_Image** entry = list; *entry != nullptr; ++entry) {
    (*entry)->g1.image_num = 1;
    if (entry == list)
      continue;
    // Each further record gets its own copy of record 0's data file name. Record 0 is passed over
    // above because its string is the source and must not be freed.
    free((*entry)->file_data);
    (*entry)->file_data = nullptr;
    if (data_file != nullptr && data_file[0] != '\0' &&
        !Brin_Image_Set_Text(ctx, &(*entry)->file_data, data_file, "ima_list[i]->file_data"))
      return 0;
  }
  return 1;
}

// Reads the tail of the buffer into the list: 1, or 0 when no tail can be found.
int Read_Tail(HWND ctx, const IIF_Buffer& buffer, Brin_Image*** list)
{
  if (!Fits(buffer, Tail_Offset_At, 4)) {
    End_Of_File();
    return 0;
  }
  const uint32_t tail = U32_At(buffer, Tail_Offset_At);
  // Four bytes cover the entry count and the code of the first entry, the two words read next.
  if (!Fits(buffer, tail, 4)) {
    End_Of_File();
    return 0;
  }
  uint32_t entries = U16_At(buffer, tail);
  uint64_t first = uint64_t{tail} + 2;
  if (U16_At(buffer, first) != Code_Study) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_STYLED "There is a problem with this file!");
    Util_Message(ctx, Msg_Level_Warning,
                 "\t\t" STYLE_EMPH_ON " We will attempt to read it, but it may not work...");
    first = Find_First_Entry(buffer);
    if (first == 0) {
      Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_STYLED "Failed to locate IIF tail tables");
      return 0;
    }
    // The count word lies directly before the first entry, so it is taken again from the place
    // that was found; the one at the recorded offset is dropped.
    entries = U16_At(buffer, first - 2);
    Util_Message(ctx, Header_Dump_Level, "Tail id moved from %08X to %08X " STYLE_BLUE " %d lines",
                 tail, static_cast<unsigned>(first - 2), entries);
  }
  // The result is not passed on: when the walk stops at a broken block, the frames read before it
  // stay in the list and the header still counts as read.
  IIF_Tail_Read(ctx, buffer, first, entries, list);
  return 1;
}

}  // namespace

// Handles one block: it finds the record, then the slice, applies the rows and notes the pixels
// last. A refused frame (-1) returns 1 so that the walk goes on to the next block; 0 ends the
// walk.
int IIF_Tail_Parse(HWND ctx, const IIF_Buffer& buffer, const IIF_Tag_Entry* table,
                   Brin_Image*** list)
{
  Util_Message(ctx, MSG_TRACE, "in IIF_Tail_Parse()");
  int index = 0;
  int step = Series_Record(ctx, buffer, table, list, &index);
  if (step <= 0)
    return step < 0 ? 1 : 0;
  // Taken only after Series_Record, which may have resized the list.
  Brin_Image* r = (*list)[index];
  step = Slice_Of(ctx, buffer, table, r, index);
  if (step <= 0)
    return step < 0 ? 1 : 0;
  IIF_Frame frame = {ctx, buffer, table, r, r->g1.image_num - 1};
  // The order of the rows matters: some setters read what an earlier row stored, and where two
  // rows write one field the later one may replace the earlier.
  for (const IIF_Tag_Row& row : Tag_Rows) {
    if (!Present(frame, row.code))
      continue;
    const int result = row.setter(frame, row);
    if (result == 0 || (result == Unreadable && row.fails))
      return 0;
  }
  Take_Pixels(ctx, table, r, index, frame.k);
  return 1;
}

// Position is where the first entry starts, past the count word. Each round goes forward by the
// entries and the 6-byte trailer, so the loop ends at a trailer whose first word is 0 or, at the
// latest, at the end of the buffer.
int IIF_Tail_Read(HWND ctx, const IIF_Buffer& buffer, uint64_t position, uint32_t entries,
                  Brin_Image*** list)
{
  for (;;) {
    Util_Message(ctx, MSG_TRACE, "in IIF_Tail_Read()");
    // Each block starts from an empty table, so a tag that a frame lacks is not taken over from
    // the frame before.
    Clear_Table();
    IIF_Tail_Print_Entry(ctx, IIF_Tag_Table, MSG_TRACE_2, 0, buffer);
    for (uint32_t i = 0; i < entries; ++i, position += Entry_Size) {
      // An entry leaves room for the block's trailer after it.
      if (buffer.size < Entry_Size || position >= buffer.size - Entry_Size) {
        End_Of_File();
        return 0;
      }
      const uint16_t code = U16_At(buffer, position);
      // Must come before the table is touched, as the code is the index into it.
      if (code >= IIF_TAG_COUNT) {
        Warn("Invalid data code while reading IIF data (pos:%08X)!",
             static_cast<unsigned>(position));
        return 0;
      }
      // Tested before the entry is stored, so a code that occurs twice in a block is listed once.
      // Its last entry is the one that counts.
      if (!IIF_Tag_Table[code].present)
        Used_Codes.push_back(code);
      IIF_Tag_Table[code] = {1, U16_At(buffer, position + 2), U16_At(buffer, position + 4),
                             U32_At(buffer, position + 8)};
      IIF_Tail_Print_Entry(ctx, IIF_Tag_Table, MSG_TRACE_2, code, buffer);
    }
    if (Util_Message_Wanted(MSG_TRACE_1)) {
      IIF_Tail_Print_Entry(ctx, IIF_Tag_Table, MSG_TRACE_1, 0, buffer);
      // Sorted in a copy for printing; the whole list is printed by code, whereas the trace above
      // follows the order of the file.
      std::vector<uint16_t> codes = Used_Codes;
      std::sort(codes.begin(), codes.end());
      for (uint16_t code : codes)
        IIF_Tail_Print_Entry(ctx, IIF_Tag_Table, MSG_TRACE_1, code, buffer);
    }
    // Parsed before the trailer is checked, so a last frame whose trailer is cut off is still
    // kept.
    if (!IIF_Tail_Parse(ctx, buffer, IIF_Tag_Table, list))
      return 0;
    if (!Fits(buffer, position, Trailer_Size)) {
      End_Of_File();
      return 0;
    }
    // Only tells whether another block follows. The value is not used as a position: the next
    // block starts right after this trailer.
    const uint16_t next = U16_At(buffer, position);
    if (next == 0)
      return 1;
    const std::string rule(81, '=');
    Util_Message(ctx, Header_Dump_Level, "%s", rule.c_str());
    Util_Message(ctx, Header_Dump_Level, "Next: --- next:%04X  nb_frame:%d  nb_lines:%d", next,
                 U16_At(buffer, position + 2), U16_At(buffer, position + 4));
    Util_Message(ctx, Header_Dump_Level, "%s", rule.c_str());
    // The third word of the trailer is the entry count of the next block, so it must be read
    // before position moves on.
    entries = U16_At(buffer, position + 4);
    position += Trailer_Size;
  }
}

Brin_Image** Picker_IIF_Read_Header(HWND ctx, Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_2, "in Picker_IIF_Read_Header()");
  // Counts and inversion flags belong to one file and start again here; IIF_Series_Step is left as
  // the files before set it.
  State = IIF_State{};
  Clear_Table();
  Brin_Image* first = list[0];
  bool failed = false;
  // Must come before Series_From_Name, since it sets the series number to 1 and would overwrite
  // one taken from the name.
  Set_Defaults(ctx, first, &failed);
  if (failed)
    return Field_Refuse_List(ctx, list);
  Series_From_Name(first);

  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, first, nullptr, MSG_WARNING))
    return Field_Refuse_List(ctx, list);
  unsigned char* bytes = nullptr;
  const uint64_t size = in.size;
  if (Conv_Input_Fits_Record(ctx, &in))
    bytes = Conv_Input_Read_Buffer(ctx, &in, static_cast<size_t>(size), "buf.data");
  Conv_Input_Close(&in);
  if (bytes == nullptr)
    return Field_Refuse_List(ctx, list);
  const IIF_Buffer buffer = {bytes, size};
  // The list is passed by address because adding pilot series may replace it; from here on only
  // the updated pointer may be used.
  const int found = Read_Tail(ctx, buffer, &list);
  free(bytes);
  // The table still holds offsets into the buffer just freed, so it is emptied with it.
  Clear_Table();
  if (!found || !Finish_Records(ctx, list))
    return Field_Refuse_List(ctx, list);
  return list;
}

namespace {

// What the reader keeps from file to file starts again after the library's reset.
void Picker_IIF_Reset(void)
{
  IIF_Series_Step = 1;
}

}  // namespace

void Picker_IIF_Register(void)
{
  // Registered as a list reader because one file can give several records, the normal slices and
  // one for each pilot series.
  Brin_Format_Register_List_Header(FORMAT_PICKER_IIF, Picker_IIF_Read_Header);
  Brin_Convert_Register_Reset(Picker_IIF_Reset);
}
