// The Lumisys header block: a directory of 15 entries (little-endian sizes and addresses) that
// point at big-endian values inside the block; the entries whose names the reader knows set the
// record.
#include "local_lumisys.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <locale.h>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

constexpr size_t Directory_Offset = 144;
constexpr size_t Entry_Size = 44;
constexpr size_t Entry_Count = 15;
constexpr size_t Name_Width = 22;
constexpr size_t Name_Most = 15;

enum Value_Type : uint16_t { TYPE_TEXT = 0, TYPE_U16 = 1, TYPE_TIME = 2, TYPE_TEXT_4 = 4 };

struct Lumisys_Entry {
  uint32_t offset;         // of the entry in the block
  char name[Name_Most + 1];
  uint32_t size;           // of a text value
  uint32_t address;        // of the value in the block
  uint16_t type;
};

bool Letter(unsigned char byte)
{
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The name: letters and '_' from the entry's start; a zero byte followed by a letter stands for
// a blank.
void Read_Name(const unsigned char* bytes, char* name)
{
  size_t length = 0;
  for (size_t i = 0; i < Name_Width && length < Name_Most; ++i) {
    const unsigned char byte = bytes[i];
    if (Letter(byte) || byte == '_')
      name[length++] = static_cast<char>(byte);
    else if (byte == 0 && i + 1 < Name_Width && Letter(bytes[i + 1]))
      name[length++] = ' ';
    else
      break;
  }
  name[length] = '\0';
}

Lumisys_Entry Read_Entry(const unsigned char* block, size_t k)
{
  Lumisys_Entry entry;
  entry.offset = static_cast<uint32_t>(Directory_Offset + Entry_Size * k);
  const unsigned char* bytes = block + entry.offset;
  Read_Name(bytes, entry.name);
  entry.size = static_cast<uint32_t>(Util_Get_Long(0, bytes + 22));
  entry.address = static_cast<uint32_t>(Util_Get_Long(0, bytes + 26));
  entry.type = static_cast<uint16_t>(Util_Get_Short(0, bytes + 30));
  return entry;
}

// Whether length bytes at address lie inside the block (in 64 bits: 32-bit sums may wrap).
bool Inside_Block(uint64_t address, uint64_t length)
{
  return address <= LUMISYS_BLOCK_SIZE && length <= LUMISYS_BLOCK_SIZE - address;
}

// A time in seconds since 1970 as local time in the C locale's words, "" for 0 and for a time
// that cannot be converted.
std::string Time_Text(uint32_t seconds)
{
  if (seconds == 0)
    return "";
  const time_t value = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&value, &local) == nullptr)
    return "";
  char text[60] = "";
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c_locale == static_cast<locale_t>(0))
    return "";
  strftime_l(text, sizeof text, "%d %b %Y  %H:%M:%S", &local, c_locale);
  freelocale(c_locale);
  return text;
}

// ---- the fields the record takes ---------------------------------------------------------------

int Set_File_Name(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  std::string text = value.text;
  // "NAME.012": the extension's number is the image's.
  if (text.size() >= 4 && text[text.size() - 4] == '.') {
    const int64_t number = Field_Text_Integer(text.c_str() + text.size() - 3);
    if (number != 0)
      ima->g1.image_num = static_cast<uint32_t>(number);
    text.resize(text.size() - 4);
  }
  if (ima->g3.comments[0] != nullptr)
    return 1;
  return Field_Copy_Text(ctx, &ima->g3.comments[0], text.c_str(), row);
}

int Set_File_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const uint32_t seconds = static_cast<uint32_t>(value.integer);
  Brin_Date_Set_From_Time(&ima->g4.sc.date, seconds);
  Brin_Time_Set_From_Time32(&ima->g4.sc.time, static_cast<int32_t>(seconds));
  return 1;
}

struct Lumisys_Field {
  uint8_t compared;  // characters of the name compared, case counting
  uint16_t type;     // the value type the field takes; an entry of another type sets nothing
  Field_Row row;     // the name as key, and what it sets
};

// Every entry is tested against every name.
const Lumisys_Field Fields[] = {
    {4, TYPE_U16, FIELD_KEY("n_images", FIELD_INT, FIELD_OVERWRITE, z)},
    {4, TYPE_U16, FIELD_KEY("xdim", FIELD_INT, FIELD_OVERWRITE, x)},
    {4, TYPE_U16, FIELD_KEY("ydim", FIELD_INT, FIELD_OVERWRITE, y)},
    {6, TYPE_U16, FIELD_KEY("bitdepth", FIELD_INT, FIELD_OVERWRITE, g2.pix_size)},
    {6, TYPE_U16, FIELD_KEY("defwid", FIELD_INT, FIELD_OVERWRITE, g2.window_width)},
    {6, TYPE_U16, FIELD_KEY("deflvl", FIELD_INT, FIELD_OVERWRITE, g2.window_center)},
    {8, TYPE_TEXT, FIELD_KEY_SET("filename", Set_File_Name, "ima->g3.comments[0]")},
    {9, TYPE_TIME, FIELD_KEY_SET("file_time", Set_File_Time, nullptr)},
    {4, TYPE_TEXT, FIELD_KEY("source", FIELD_TEXT, FIELD_UNSET_ONLY, g4.sc.model)},
    {4, TYPE_TEXT, FIELD_KEY("desc", FIELD_TEXT, FIELD_UNSET_ONLY, g1.study_ID)},
};

int Map_Entry(HWND ctx, Brin_Image* ima, const Lumisys_Entry& entry, const Field_Value& value)
{
  for (const Lumisys_Field& field : Fields)
    if (field.type == entry.type && strncmp(entry.name, field.row.key, field.compared) == 0 &&
        !field.row.store(ctx, ima, field.row, value))
      return 0;
  return 1;
}

// ---- one entry ---------------------------------------------------------------------------------

void Show_Text(HWND ctx, const Lumisys_Entry& entry, const char* text)
{
  Util_Message(ctx, MSG_TRACE, "[%04X] %15.15s  addr:%04X size:%2d type:%d = %-30s\n", entry.offset,
               entry.name, entry.address, static_cast<int>(entry.size), entry.type, text);
  Util_Message(ctx, Header_Dump_Level,
               entry.type == TYPE_TEXT ? STYLE_BLACK " %15.15s:   " STYLE_BLUE "%-30s"
                                       : STYLE_BLACK " %15.15s:   " STYLE_BLUE "%s",
               entry.name, text);
}

// Reads the entry's value, shows it and maps it. 1, or 0 after a failed copy.
int Take_Entry(HWND ctx, Brin_Image* ima, const unsigned char* block, const Lumisys_Entry& entry)
{
  Field_Value value = {};
  const unsigned char* at = block + (entry.address < LUMISYS_BLOCK_SIZE ? entry.address : 0);
  std::string text;
  switch (entry.type) {
    case TYPE_TEXT:
    case TYPE_TEXT_4:
      if (!Inside_Block(entry.address, entry.size))
        return 1;
      text.assign(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at),
                                                              entry.size));
      value.text = text.c_str();
      value.empty = text.empty();
      Show_Text(ctx, entry, value.text);
      break;
    case TYPE_U16:
      if (!Inside_Block(entry.address, 2))
        return 1;
      value.integer = static_cast<uint16_t>(Util_Get_Short(1, at));
      Util_Message(ctx, MSG_TRACE, "[%04X] %15.15s  addr:%04X size:%2d type:%d = %d\n",
                   entry.offset, entry.name, entry.address, static_cast<int>(entry.size),
                   entry.type, static_cast<int>(value.integer));
      Util_Message(ctx, Header_Dump_Level, STYLE_BLACK " %15.15s:   " STYLE_BLUE "%-d", entry.name,
                   static_cast<int>(value.integer));
      break;
    case TYPE_TIME: {
      if (!Inside_Block(entry.address, 4))
        return 1;
      value.integer = static_cast<uint32_t>(Util_Get_Long(1, at));
      text = Time_Text(static_cast<uint32_t>(value.integer));
      Util_Message(ctx, MSG_TRACE, "[%04X] %15.15s  addr:%04X size:%2d type:%d = %s\n",
                   entry.offset, entry.name, entry.address, static_cast<int>(entry.size),
                   entry.type, text.c_str());
      Util_Message(ctx, Header_Dump_Level, STYLE_BLACK " %15.15s:   " STYLE_BLUE "%-s", entry.name,
                   text.c_str());
      break;
    }
    default:
      return 1;  // neither read nor shown
  }
  value.real = static_cast<double>(value.integer);
  return Map_Entry(ctx, ima, entry, value);
}

int Read_Block(HWND owner, Brin_Image* ima, Conv_Input* in)
{
  unsigned char block[LUMISYS_BLOCK_SIZE];
  if (!Conv_Input_Read(owner, in, block, sizeof block) ||
      !Lumisys_Read_Header_2(owner, ima, block))
    return 0;
  ima->file_offset = LUMISYS_BLOCK_SIZE;
  return 1;
}

}  // namespace

int Lumisys_Read_Header_2(HWND owner, Brin_Image* ima, const unsigned char* block)
{
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON " ------- Lumisys Header ---------");
  for (size_t k = 0; k < Entry_Count; ++k)
    if (!Take_Entry(owner, ima, block, Read_Entry(block, k)))
      return 0;
  return 1;
}

int Lumisys_Read_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Lumisys_Read_Header()");
  Field_One_Image(ima, 0, BRIN_MODALITY('S', 'C'));
  if (ima->g4.sc.manufacturer == nullptr) {
    ima->g4.sc.manufacturer = strdup("Lumisys");
    if (ima->g4.sc.manufacturer == nullptr) {
      BRIN_STRDUP_ERROR(owner, "ima->g4.sc.manufacturer");
      return 0;
    }
  }
  ima->g4.sc.conversion_type = 6;  // scanned image
  return Conv_Input_With_Record(owner, ima, Read_Block);
}

void Lumisys_Register(void)
{
  Brin_Format_Register_Header(FORMAT_LUMISYS, Lumisys_Read_Header);
}
