// The pieces every reader of Siemens' own header blocks uses.
#include "local_Siemens_Raw.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "conv_header_read.h"
#include "conv_input.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Offset and width are 0 because nothing is read from a header block: only the row's store runs,
// on the text handed to it. FIELD_UNSET_ONLY keeps a maker that the record already holds.
const Field_Row Manufacturer_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g4.manufacturer);

}  // namespace

int Siemens_Set_Manufacturer(HWND ctx, Brin_Image* ima)
{
  return Siemens_Store_Text(ctx, ima, Manufacturer_Row, "SIEMENS");
}

void Siemens_Dump_Title(HWND ctx, const char* title)
{
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "%s", title);
}

// The text goes through "%s" as an argument, so a percent sign in file text is printed and not
// taken as a conversion.
void Siemens_Dump_Text(HWND ctx, const Field_Dump& dump, const char* label, const char* text)
{
  Field_Value value{};
  value.text = text;
  Field_Dump_Line(ctx, dump, label, "%s", value);
}

// A NULL block counts as a length of 0, so it ends in the same warning as a short one and callers
// need no test of their own.
int Siemens_Block_Holds(HWND ctx, const Brin_Image* ima, const unsigned char* block,
                        uint32_t length, uint32_t size)
{
  if (block != nullptr && length >= size)
    return 1;
  BRIN_FILE_ERROR(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                  static_cast<int>(block != nullptr ? length : 0), static_cast<int>(size),
                  Conv_Input_Record_Name(ima));
  return 0;
}

namespace {

// The dump line of the three integers of width bytes (2 or 4) from the row's offset on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int Dump_Three_Integers(HWND ctx, const Field_Row& row, const Field_Value& value, uint32_t width)
{
  // The row must leave room for all three integers inside the block. With offset 24 and width 4
  // they are read at 24, 28 and 32.
  const Field_Block& block = *value.block;
  int numbers[3];
  for (uint32_t i = 0; i < 3; ++i) {
    const unsigned char* at = block.bytes + row.offset + i * width;
    numbers[i] = width == 2 ? Util_Get_Short(block.mode, at) : Util_Get_Long(block.mode, at);
  }
  char text[64];
  snprintf(text, sizeof text, row.format, numbers[0], numbers[1], numbers[2]);
  Siemens_Dump_Text(ctx, *value.dump, row.label, text);
  return 1;
}
#pragma GCC diagnostic pop

}  // namespace

int Siemens_Dump_Three_Words(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  return Dump_Three_Integers(ctx, row, value, 2);
}

int Siemens_Dump_Three_Longs(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  return Dump_Three_Integers(ctx, row, value, 4);
}

int Siemens_Read_Titled_Rows(HWND ctx, Brin_Image* ima, const Field_Block& section,
                             const char* reader, const char* title, const Field_Table& rows,
                             const Field_Dump& dump)
{
  Util_Message(ctx, MSG_TRACE_3, "in %s()", reader);
  Siemens_Dump_Title(ctx, title);
  return Field_Rows_Read(ctx, ima, rows, section, dump);
}

void Siemens_CT_Pixels(Brin_Image* ima)
{
  Field_Pixels_12_In_16(ima, 0);
  ima->g2.pix_offset = -1024.0f;
  ima->g2.pix_scale = 1.0f;
}

// int64_t is not long long on every platform, hence the cast for "%lld". The longest value takes
// 20 characters, which fits the buffer.
void Siemens_Dump_Number(HWND ctx, const Field_Dump& dump, const char* label, int64_t number)
{
  char text[32];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
  Siemens_Dump_Text(ctx, dump, label, text);
}

void Siemens_Dump_Entry(HWND ctx, const Field_Dump& dump, int i, uint16_t first, uint16_t second)
{
  char label[32], words[32];
  snprintf(label, sizeof label, "Entry[%d]:", i);
  snprintf(words, sizeof words, "%04x x %04x", first, second);
  Siemens_Dump_Text(ctx, dump, label, words);
}

int Siemens_Read_Section(HWND ctx, Brin_Image* ima, const Field_Block& block,
                         const Siemens_Section& section, int64_t offset, Siemens_Section_Span span)
{
  // The sign is tested first because the sum is unsigned: offset -4 with an extent of 8 would wrap
  // to 4 and pass as inside the block.
  if (offset < 0 || static_cast<uint64_t>(offset) + section.extent > block.size) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "Part of the header (=%s) is out of bounds!", section.name);
    // Reported as success, so a caller that stops on 0 still goes on to the sections that follow.
    return 1;
  }
  const size_t start = static_cast<size_t>(offset);
  // The extent was checked for both spans, so the decoder gets at least that many bytes. In a
  // block of 512, a section at 400 with extent 32 is handed 32 bytes, or 112 with
  // SECTION_TO_BLOCK_END.
  const size_t handed = span == SECTION_TO_BLOCK_END ? block.size - start : section.extent;
  const Field_Block part = {block.bytes + start, handed, block.mode, block.name};
  return section.decode(ctx, ima, part);
}

std::string Siemens_Text_At(const Field_Block& block, size_t offset, size_t width)
{
  // This also keeps the unsigned subtraction below from wrapping.
  if (offset >= block.size)
    return std::string();
  const size_t room = block.size - offset;
  const char* bytes = reinterpret_cast<const char*>(block.bytes + offset);
  return std::string(bytes, strnlen(bytes, width < room ? width : room));
}

// Calls the row's store directly, so the row's offset and width play no part. The value's block
// and dump stay null: only a row whose store needs nothing but the text may be passed, not one
// that reads the block again.
int Siemens_Store_Text(HWND ctx, Brin_Image* ima, const Field_Row& row, const char* text)
{
  Field_Value value{};
  value.text = text;
  return row.store(ctx, ima, row, value);
}

int Siemens_Set_Bits_Stored(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The narrowing is deliberate: 32767 becomes -32768, the argument is then negative and the
  // result 0. A largest value of 4095 gives log2(4097) and so 12 bits, while 4093 gives
  // log2(4095), just under 12, and so 11. The small addend keeps an exact power of two from
  // falling one short through rounding.
  const int16_t next = static_cast<int16_t>(static_cast<int16_t>(value.integer) + 1);
  const double argument = next + 1.0;
  ima->g2.pix_size =
      argument > 0.0 ? static_cast<uint16_t>(std::floor(std::log2(argument) + 0.0001)) : 0;
  return 1;
}

std::string Siemens_Study_Number(const char* name, Siemens_Study_Digits digits)
{
  std::string number;
  for (const char* c = name; c != nullptr && *c != '\0' && *c != '-'; ++c) {
    if (*c >= '0' && *c <= '9') {
      // Digits past the limit are dropped but the scan goes on, so with DIGITS_ONLY a letter after
      // the 79th digit still empties the result.
      if (number.size() < Siemens_Study_Number_Max)
        number += *c;
    } else if (digits == DIGITS_ONLY) {
      return std::string();
    }
  }
  return number;
}

void Siemens_Native_Register(uint16_t format, Brin_Header_Reader_Fct reader)
{
  Brin_Format_Register_Header(format, reader);
  Brin_Format_Register_PreProc_Policy(format, PREPROC_REFUSE, "SIEMENS NATIVE");
}
