// The Kretz reader: a walk over the file's items, each found by its group (the volume groups
// 0xC000 to 0xD000 also by the kind in their element), the patient and study items in one table
// of rows looked up by group and element.
#include "local_KretzFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Every number in the file is decoded in this byte order: the item heads, the short values and the
// tables of doubles.
constexpr Byte_Order_Mode Little_Endian = 0;
constexpr char Magic[] = "KRETZFILE 1.0   ";
// Leaves out the terminator that the literal above also holds: 9 letters, a space, "1.0" and three
// spaces make 16 bytes, and the first item starts right after them.
constexpr size_t Magic_Size = 16;
// Two bytes of group, two of element and four of length, so an item takes 8 + length bytes in the
// file.
constexpr size_t Head_Size = 8;
constexpr uint32_t Short_Value_Max = 16;  // groups 0x0001, 0x0002, 0xC000, 0xC100
// Room for 128 doubles. A longer table is read only this far, and the walk then seeks past the
// rest.
constexpr uint32_t Table_Bytes_Max = 1024;
constexpr uint32_t Compression_Text = 20;
// Pi rounded to single precision, which lies slightly above the true value, so a table spanning
// exactly pi still counts as angles.
constexpr double Pi_Single = 3.1415927410125732;
constexpr double Degrees_Per_Radian = 57.2957763671875;

// The head of every item line: the normal colour, emphasis, the group and the element.
#define ITEM STYLE_BLACK STYLE_EMPH_ON " (" STYLE_BLUE "%04X" STYLE_BLACK "," STYLE_BLUE "%04X" \
             STYLE_BLACK ") "

// What one walk has found out besides the record.
enum Geometry : uint8_t { GEOMETRY_CARTESIAN, GEOMETRY_CYLINDRICAL, GEOMETRY_SPHERICAL };

// One item as its head describes it. The length is the file's own claim and is unchecked here, so
// each reader of a value has to bound it or go through a checked read.
struct Item {
  uint16_t group, element;
  uint32_t length;
  uint64_t value_at;  // where the value starts
};

// The value bytes of a number that the file may give shorter than its type: a zero-filled copy
// of what the value holds.
struct Short_Value {
  // One byte more than the longest value, so that text in here is terminated even when all 16
  // bytes are used.
  unsigned char bytes[Short_Value_Max + 1];
  uint32_t held;
  // A one-byte value 05 reads as 5, since the missing high byte is zero. The same filling lets
  // real() decode fewer than 8 bytes without reading stray memory.
  uint16_t u16() const { return static_cast<uint16_t>(Util_Get_Short(Little_Endian, bytes)); }
  double real() const { return Util_Get_Double(Little_Endian, bytes); }
};

// Copies at most 16 bytes whatever the length says. The caller must have that many bytes at hand,
// or length bytes if that is fewer.
Short_Value Zero_Filled(const unsigned char* value, uint32_t length)
{
  Short_Value s = {};
  s.held = std::min<uint32_t>(length, Short_Value_Max);
  memcpy(s.bytes, value, s.held);
  return s;
}

// The volume number sits in bits 8 to 11 of the element: 0x0201 belongs to volume 2. Only volume 0
// reaches the record; the others are at most logged.
int Volume_Of(uint16_t element)
{
  return (element >> 8) & 0xF;
}

// The low four bits tell what the item describes within its volume: 0x0201 gives kind 1, which for
// group 0xC000 is the horizontal resolution.
int Kind_Of(uint16_t element)
{
  return element & 0xF;
}

// ---- the patient and study items ------------------------------------------------------------

int Set_Rep_Freq(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  // The zero test below looks at the stored float and not at the double, so a frequency too small
  // for a float also skips the division. A rate of 25 Hz gives an increment of 1 / 25 = 0.04.
  ima->g4.rep_freq = Util_Saturate_Float(v.real);
  if (ima->g4.rep_freq != 0.0f)  // a frequency of 0 gives no time increment
    ima->g1.inc.w = 1.0f / ima->g4.rep_freq;
  return 1;
}

// An item's id: its group and element, as the study rows hold it.
constexpr uint32_t Item_Id(uint16_t group, uint16_t element)
{
  // The group takes the high half, so (0x0110,0x0002) becomes 0x01100002 and no two items share an
  // id. It is constexpr so that the table rows can be built from it.
  return (uint32_t{group} << 16) | element;
}

// A new row here is enough for an item to be stored, provided its group gets as far as Held_Item.
// Groups that Walk_Item handles earlier, such as 0xC000 or 0xD100, never look at this table.
const Field_Row Study_Items[] = {
    FIELD_ID(Item_Id(0x0110, 0x0001), FIELD_TEXT, "Patient ID:                   ", "%s",
             FIELD_UNSET_ONLY, g3.patient_ID),
    FIELD_ID(Item_Id(0x0110, 0x0002), FIELD_TEXT, "Patient Name:                 ", "%s",
             FIELD_UNSET_ONLY, g3.patient_name),
    FIELD_ID_DATE(Item_Id(0x0110, 0x0003), "yyyymmdd", "Patient DoB:                  ", "%s",
                  FIELD_UNSET_ONLY, g3.patient_birth_date),
    FIELD_ID(Item_Id(0x0120, 0x0001), FIELD_TEXT, "Hospital name:               ", "%s",
             FIELD_UNSET_ONLY, g3.hospital_name),
    FIELD_ID(Item_Id(0x0130, 0x0001), FIELD_TEXT, "Series Description:           ", "%s",
             FIELD_UNSET_ONLY, g1.series_comment),
    FIELD_ID(Item_Id(0x0140, 0x0002), FIELD_TEXT, "Model name:                  ", "%s",
             FIELD_UNSET_ONLY, g4.model),
    FIELD_ID_DATE(Item_Id(0x0140, 0x0003), "yyyymmdd", "Image Date:                  ", "%s",
                  FIELD_UNSET_ONLY, g1.image_date),
    FIELD_ID_DATE(Item_Id(0x0140, 0x0004), "hhmmss", "Image Time:                  ", "%s",
                  FIELD_UNSET_ONLY, g1.image_time),
    FIELD_ID_SET(Item_Id(0x0150, 0x0012), FIELD_DOUBLE, "Rep Freq:                ", nullptr,
                 Set_Rep_Freq, nullptr),
};

// Held_Item takes NULL to mean that the item has no row, and then only prints it.
const Field_Row* Study_Item_Of(const Item& item)
{
  return Field_Find_Id(Study_Items, Item_Id(item.group, item.element));
}

// A study item's value: its text, or its double (from a zero-filled copy when shorter).
int Study_Item(HWND ctx, Brin_Image* ima, const Item& item, const Field_Row& row,
               const unsigned char* value)
{
  // The text pointer is set for a double as well, and its first byte is looked at, so value must
  // hold at least one byte and, for text rows, end in a zero. The pointer borrows the caller's
  // buffer, which is freed once the item is done.
  Field_Value v = {};
  v.text = reinterpret_cast<const char*>(value);
  v.empty = v.text[0] == '\0';
  if (row.type == FIELD_DOUBLE) {
    v.real = Zero_Filled(value, item.length).real();
    Util_Message(ctx, Header_Dump_Level, ITEM "%s" STYLE_BLUE "%.2f" STYLE_BLACK " Hz",
                 item.group, item.element, row.label, v.real);
  } else {
    Util_Message(ctx, Header_Dump_Level, ITEM "%s" STYLE_BLUE "%s", item.group, item.element,
                 row.label, v.text);
  }
  // The row decides how and where the value goes: Set_Rep_Freq for the frequency, the record field
  // it names for the others. A result of 0 makes the whole header read fail.
  return row.store(ctx, ima, row, v);
}

// The line of KretzFile_Print_Value, of which held bytes are at hand: a value longer than
// them shows its head only, unless its first 16 bytes are shown.
void Print_Value(uint16_t group, uint16_t element, uint32_t length, const unsigned char* bytes,
                 uint32_t held)
{
  // The line is gathered piece by piece and sent as one message. A value that matches none of the
  // forms below, an empty one for example, leaves just the group, element and length.
  std::string line = STYLE_BLACK STYLE_EMPH_ON "     (" STYLE_BLUE;
  char part[160];
  snprintf(part, sizeof part,
           "%04X" STYLE_BLACK "," STYLE_BLUE "%04X" STYLE_BLACK ") (" STYLE_BLUE "%d "
           STYLE_BLACK "bytes)", group, element, static_cast<int>(length));
  line += part;
  // A word is made of letters, digits and dots and closed by a zero in its last byte. That zero is
  // what allows the bytes to be appended as a C string below. The length is compared with held
  // first, so bytes that were not read are never examined.
  auto is_word = [bytes, length, held]() {
    if (length > held)
      return false;
    for (uint32_t i = 0; i + 1 < length; ++i)
      if (!isalnum(bytes[i]) && bytes[i] != '.')
        return false;
    return bytes[length - 1] == 0;
  };
  // Sixteen bytes are taken from the buffer here without a look at held, so a caller with a value
  // this long must have at least that many at hand. The compression items bring 20.
  if (length >= 1024) {
    std::string hex;
    for (int i = 0; i < 16; i += 4) {
      snprintf(part, sizeof part, "  %02X %02X %02X %02X", bytes[i], bytes[i + 1], bytes[i + 2],
               bytes[i + 3]);
      hex += part;
    }
    line += " " + hex + "...";
  } else if (length >= 2 && is_word()) {
    line += " str=" STYLE_BLUE;
    line += reinterpret_cast<const char*>(bytes);
  } else if (length == 1 || length == 2 || length == 4) {
    const int value = length == 1   ? static_cast<int8_t>(bytes[0])
                      : length == 2 ? Util_Get_Short(Little_Endian, bytes)
                                    : Util_Get_Long(Little_Endian, bytes);
    snprintf(part, sizeof part, " val:" STYLE_BLUE "%d", value);
    line += part;
  } else if (length == 8) {
    const double d = Util_Get_Double(Little_Endian, bytes);
    // Zero and magnitudes between 1e-6 and 1e6 are plausible as a double and shown as one.
    // Anything else, NaN included, is shown as its eight bytes in file order, since the value may
    // be no double at all.
    if (d == 0.0 || (std::fabs(d) > 1e-6 && std::fabs(d) < 1e6))
      snprintf(part, sizeof part, " val:" STYLE_BLUE "%-10.4g", d);
    else
      snprintf(part, sizeof part, " val:" STYLE_BLUE "0x%02x%02x%02x%02x 0x%02x%02x%02x%02x",
               bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    line += part;
  }
  // The line goes to the main window, as KretzFile_Print_Value has no window parameter to pass on.
  Util_Message(Main_Hwnd, Header_Dump_Level, "%s", line.c_str());
}

// ---- the other items ------------------------------------------------------------------------

const Field_Code File_Type_Codes[] = {
    {1, "CARTESIAN GRAY", 0}, {2, "CARTESIAN CFM", 0}, {4, "CARTESIAN ANGIO", 0},
    {15, "CARTESIAN", 0},     {0x11, "GRAY", 0},       {0x22, "CFM", 0},
    {0x44, "ANGIO", 0},       {0xFF00, "No Of Volume Types", 0},
};
// Built once from the array above; File_Type looks codes up in it, for instance 0x22 for "CFM".
const Field_Codes File_Types = Field_Codes_Of(File_Type_Codes);

// An unknown code is only logged and leaves the technique as it was, and the walk goes on. The one
// way to return 0 is a failure to store the text.
int File_Type(HWND ctx, Brin_Image* ima, const Item& item, const Short_Value& value)
{
  const uint16_t code = value.u16();
  const Field_Code* type = Field_Find_Code(File_Types, code);
  if (type == nullptr) {
    Util_Message(ctx, Header_Dump_Level, ITEM "file type:             " STYLE_BLUE
                 "Unknown (elem=%04x)", item.group, item.element, code);
    return 1;
  }
  Util_Message(ctx, Header_Dump_Level, ITEM "file type:             " STYLE_BLUE "%s",
               item.group, item.element, type->text);
  return Brin_Image_Set_Text(ctx, &ima->g4.us.technique, type->text, "ima->g4.us.technique");
}

// A compression this reader cannot read ends the walk.
bool Compression_Refused(HWND ctx, const Item& item)
{
  // The element itself names the compression, so the value bytes play no part. The three elements
  // tested below are refused; any other one is logged and the walk continues.
  Util_Message(ctx, Header_Dump_Level, ITEM "compression type:   " STYLE_BLUE "%04x",
               item.group, item.element, item.element);
  if (item.element != 0x1000 && item.element != 0x1100 && item.element != 0x1200)
    return false;
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Compression not supported");
  Util_Message(ctx, Msg_Level_Error, "    " STYLE_BLACK "Plaese contact Brindlecor for assistance");
  return true;
}

// Fallback line for items whose kind their handler does not know. It shows the head only and
// leaves the record alone.
void Other_Kind(HWND ctx, const Item& item)
{
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK STYLE_EMPH_ON "     (" STYLE_BLUE "%04X" STYLE_BLACK "," STYLE_BLUE
               "%04X" STYLE_BLACK ")  (" STYLE_BLUE "%d" STYLE_BLACK "bytes)",
               item.group, item.element, static_cast<int>(item.length));
}

// Kinds 1, 2 and 3 fill x, y and z, so element 0x0002 sets y of volume 0. These sizes have to be
// in the record before the voxel item arrives, because Voxel_Data derives the pixel depth from
// them.
void Resolution(HWND ctx, Brin_Image* ima, const Item& item, const Short_Value& value)
{
  static const char* const Labels[] = {"horiz. resolution: ", "vert. resolution:  ",
                                       "depth resolution:  "};
  // Same order as the labels: kind - 1 indexes both arrays, which is why kinds outside 1 to 3 are
  // turned away first.
  uint16_t* const fields[] = {&ima->x, &ima->y, &ima->z};
  const int kind = Kind_Of(item.element);
  if (kind < 1 || kind > 3) {
    Other_Kind(ctx, item);
    return;
  }
  if (Volume_Of(item.element) != 0)
    return;
  *fields[kind - 1] = value.u16();
  Util_Message(ctx, Header_Dump_Level, ITEM "volume[%d] %s" STYLE_BLUE "%-d" STYLE_BLACK " pixels",
               item.group, item.element, 0, Labels[kind - 1], value.u16());
}

// One number serves all three axes, so the voxels are taken as cubes. The factor 1000 gives
// millimetres: a stored 0.0003 becomes 0.3 mm. Further volumes are logged without touching the
// thickness.
void Voxel_Size(HWND ctx, Brin_Image* ima, const Item& item, const Short_Value& value)
{
  const unsigned char* b = value.bytes;
  Util_Message(ctx, MSG_TRACE_1, "--> %02x %02x %02x %02x   %02x %02x %02x %02x ", b[0], b[1],
               b[2], b[3], b[4], b[5], b[6], b[7]);
  const float size = Util_Saturate_Float(value.real() * 1000.0);
  if (Volume_Of(item.element) == 0)
    ima->g1.thick.x = ima->g1.thick.y = ima->g1.thick.z = size;
  Util_Message(ctx, Header_Dump_Level,
               ITEM "volume[%d] voxel dimensions:  " STYLE_BLUE "%-f" STYLE_BLACK " mm",
               item.group, item.element, Volume_Of(item.element), static_cast<double>(size));
}

// A geometry table of a non-Cartesian volume: angles in radians when its values span less
// than pi, distances otherwise. Only the values held count (the first 1,024 bytes).
void Geometry_Table(HWND ctx, const Item& item, const unsigned char* value, uint32_t held,
                    Geometry* geometry)
{
  // Kinds 1 and 2 are the tables that can change the geometry. Each one for volume 0 overwrites
  // the verdict of the one before, so the last table in the file decides what Report_Geometry
  // says.
  const int kind = Kind_Of(item.element);
  if (kind != 1 && kind != 2) {
    Other_Kind(ctx, item);
    return;
  }
  const int volume = Volume_Of(item.element);
  // Whole doubles only; a tail of fewer than 8 bytes is dropped. A count of 0 has to leave before
  // at(count - 1), where the unsigned subtraction would wrap round.
  const uint32_t count = held / 8;
  if (volume != 0)
    return;
  if (count == 0) {
    Other_Kind(ctx, item);
    return;
  }
  auto at = [value](uint32_t i) { return Util_Get_Double(Little_Endian, value + 8 * i); };
  const double first = at(0), last = at(count - 1);
  // With a single value this index and the next one both fall back to 0, so all four printed
  // values are the same one.
  const double second = at(std::min<uint32_t>(1, count - 1));
  const double second_last = at(count >= 2 ? count - 2 : 0);
  // The number of values by the item's length, which can exceed those read: a table of 1,600 bytes
  // is reported as 200 values while last is the 128th.
  const int stated = static_cast<int>(item.length / 8);
  Util_Message(ctx, Header_Dump_Level,
               ITEM "volume[%d]: %d values " STYLE_BLUE "%-f %-f ... %-f %-f", item.group,
               item.element, volume, stated, first, second, second_last, last);
  // Values from -0.6 to 0.6 span 1.2, so they are angles, shown as about -34.4 to 34.4 degrees,
  // and the volume is spherical. Values from 40 to 180 span 140 and mean cylindrical.
  const bool angles = std::fabs(last - first) < Pi_Single;
  const double scale = angles ? Degrees_Per_Radian : 1.0;
  Util_Message(ctx, Header_Dump_Level,
               ITEM "volume[%d]: %d values  from " STYLE_BLUE "%-f" STYLE_BLACK " to " STYLE_BLUE
               "%-f" STYLE_BLACK " %s", item.group, item.element, volume, stated, first * scale,
               last * scale, angles ? "deg" : "mm");
  *geometry = angles ? GEOMETRY_SPHERICAL : GEOMETRY_CYLINDRICAL;
}

// The voxels: where they start, and their bits from the length against x * y * z.
void Voxel_Data(HWND ctx, Brin_Image* ima, const Item& item)
{
  // The voxels themselves are not read here. The record gets their place, and the walk seeks past
  // them.
  if (Volume_Of(item.element) == 0) {
    ima->file_offset = static_cast<uint32_t>(item.value_at);  // the input fits 32 bits
    // Widened before multiplying: three 16-bit sizes can need 48 bits. Sizes of 100 x 80 x 60 give
    // n = 480,000, and a length of 960,000 then matches at 16 bits. A length that matches no depth
    // leaves the 8 bits set by KretzFile_Read_Header.
    const uint64_t n = uint64_t{ima->x} * ima->y * ima->z;
    for (uint16_t bits : {8, 16, 32})
      if (item.length == n * (bits / 8)) {
        ima->g2.pix_store = bits;
        ima->g2.pix_size = bits;
      }
    Util_Message(ctx, MSG_TRACE_1, "length:%d /vs/ %dx%dx%dx%d = %llu",
                 static_cast<int>(item.length), ima->x, ima->y, ima->z, ima->g2.pix_size,
                 static_cast<unsigned long long>(n));
  }
  Util_Message(ctx, Header_Dump_Level,
               ITEM "volume[%d] voxel data:        " STYLE_BLUE "%-d" STYLE_BLACK " bytes",
               item.group, item.element, Volume_Of(item.element), static_cast<int>(item.length));
}

// Element 0x0001 marks the record as compressed. Elements 0x0002 and 0x0003 hold the compressed
// voxels, of which only the size is logged. The text is the first 20 bytes from the value's start,
// whatever the item's length.
void Compression_Item(HWND ctx, Brin_Image* ima, const Item& item, const unsigned char* text)
{
  if (item.element == 0x0001) {
    ima->g2.compression = 1;
    Util_Message(ctx, Header_Dump_Level, ITEM "Compression:                  " STYLE_BLUE "%s",
                 item.group, item.element, reinterpret_cast<const char*>(text));
  } else if (item.element == 0x0002 || item.element == 0x0003) {
    Util_Message(ctx, Header_Dump_Level,
                 ITEM "volume[%d] compressed voxel data:        " STYLE_BLUE "%-d" STYLE_BLACK
                 " bytes", item.group, item.element, 0, static_cast<int>(item.length));
  } else {
    Print_Value(item.group, item.element, item.length, text, Compression_Text);
  }
}

// Needs a zero-terminated value. The text is cut at the first carriage return, or kept whole if
// there is none, and at most 12 characters of it are shown.
void Text_Item(HWND ctx, const Item& item, const unsigned char* value)
{
  std::string text(reinterpret_cast<const char*>(value));
  text = text.substr(0, text.find('\r'));
  Util_Message(ctx, Header_Dump_Level, ITEM "text?:           %-12.12s", item.group,
               item.element, text.c_str());
}

// ---- the walk -------------------------------------------------------------------------------

enum Step { STEP_ON, STEP_END, STEP_FAILED };

// Groups whose value is a short number in a local buffer: refused above 16 bytes.
bool Short_Group(uint16_t group)
{
  // Keep this list in step with the switch in Short_Item, whose default branch treats whatever is
  // left as a voxel size.
  return group == 0x0001 || group == 0x0002 || group == 0xC000 || group == 0xC100;
}

// Reads the value into a local buffer and passes a zero-filled copy to the handler of its group.
// An item that is too long is reported and skipped, not fatal: STEP_ON lets the walk seek to the
// next one.
Step Short_Item(HWND ctx, Brin_Image* ima, Conv_Input* in, const Item& item)
{
  if (item.length > Short_Value_Max) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "(%04X,%04X) length too long", item.group,
                 item.element);
    return STEP_ON;
  }
  unsigned char bytes[Short_Value_Max] = {};
  if (!Conv_Input_Read(ctx, in, bytes, item.length))
    return STEP_FAILED;
  const Short_Value value = Zero_Filled(bytes, item.length);
  switch (item.group) {
    case 0x0001:
      if (item.element != 0x0100) {
        KretzFile_Print_Value(item.group, item.element, item.length, bytes);
        return STEP_ON;
      }
      return File_Type(ctx, ima, item, value) ? STEP_ON : STEP_FAILED;
    case 0x0002:
      // STEP_END, unlike STEP_FAILED, still lets the header read succeed with the fields gathered
      // so far.
      return Compression_Refused(ctx, item) ? STEP_END : STEP_ON;
    case 0xC000:
      Resolution(ctx, ima, item, value);
      return STEP_ON;
    default:
      Voxel_Size(ctx, ima, item, value);
      return STEP_ON;
  }
}

// An item whose whole value is read (checked against what the input holds first).
Step Held_Item(HWND ctx, Brin_Image* ima, Conv_Input* in, const Item& item)
{
  // The buffer belongs to this function and is released with free on every return below, so
  // nothing called from here may keep a pointer into it.
  std::unique_ptr<unsigned char, decltype(&free)> value(
      Conv_Input_Read_Buffer(ctx, in, item.length, "str"), free);
  if (value == nullptr)
    return STEP_FAILED;
  const unsigned char* bytes = value.get();
  // The study table is asked first; only items without a row get as far as the text range of group
  // 0xEF00 or the generic print.
  if (const Field_Row* row = Study_Item_Of(item))
    return Study_Item(ctx, ima, item, *row, bytes) ? STEP_ON : STEP_FAILED;
  if (item.group == 0xEF00 && item.element >= 0x00FA && item.element <= 0x0108)
    Text_Item(ctx, item, bytes);
  else
    KretzFile_Print_Value(item.group, item.element, item.length, bytes);
  return STEP_ON;
}

// Picks the handler by group. A handler may read all, part or none of the value, as the caller
// seeks to the next item by its computed position and not by where the reading stopped.
Step Walk_Item(HWND ctx, Brin_Image* ima, Conv_Input* in, const Item& item, Geometry* geometry)
{
  if (item.group == 0x0000)
    return STEP_ON;
  if (Short_Group(item.group))
    return Short_Item(ctx, ima, in, item);
  if (item.group == 0xC300) {
    // The item's length is capped at the size of the local table before the read; without the cap
    // a long table would overrun it.
    const uint32_t held = std::min(item.length, Table_Bytes_Max);
    unsigned char table[Table_Bytes_Max];
    if (!Conv_Input_Read(ctx, in, table, held))
      return STEP_FAILED;
    Geometry_Table(ctx, item, table, held, geometry);
    return STEP_ON;
  }
  if (item.group == 0xD000) {
    Voxel_Data(ctx, ima, item);
    return STEP_ON;
  }
  if (item.group == 0xD100) {
    // The extra zeroed byte terminates the text after the fixed 20-byte read.
    unsigned char text[Compression_Text + 1] = {};
    if (!Conv_Input_Read(ctx, in, text, Compression_Text))
      return STEP_FAILED;
    Compression_Item(ctx, ima, item, text);
    return STEP_ON;
  }
  return Held_Item(ctx, ima, in, item);
}

// A non-Cartesian volume is reported but not refused: the header read still returns 1 and the
// record keeps its sizes and offset.
void Report_Geometry(HWND ctx, Geometry geometry)
{
  if (geometry == GEOMETRY_CARTESIAN)
    return;
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "the voxels in this file are in a %s system",
               geometry == GEOMETRY_CYLINDRICAL ? "cylindrical" : "spherical");
  Util_Message(ctx, Msg_Level_Error,
               "  \t\t" STYLE_EMPH_ON STYLE_BLACK "You need to use the GE tool \"4D view\"");
  Util_Message(ctx, Msg_Level_Error,
               "  \t\t" STYLE_EMPH_ON STYLE_BLACK "to transform them in a cartesian system.");
}

// Gives the walk the signature that Conv_Input_With_Record calls, with the data starting at byte
// 0.
int Read_Walk(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  return KretzFile_Read_Header_2(ctx, ima, in, 0);
}

}  // namespace

// For callers that hold the whole value: bytes must have length bytes, since the length is passed
// on as the held count too.
void KretzFile_Print_Value(uint16_t group, uint16_t element, uint32_t length,
                           const unsigned char* bytes)
{
  Print_Value(group, element, length, bytes, length);
}

// Checks the magic at position, then takes one item after another: read the head, let Walk_Item
// handle the value, seek to the next head. It returns 1 at the end item (0xFFFF,0xFFFF) or at a
// refused compression. It returns 0 when a read, seek or store fails, so input that runs out
// before an end item is a failure, though fields already stored stay in the record.
int KretzFile_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in, uint64_t position)
{
  unsigned char magic[Magic_Size];
  if (!Conv_Input_Seek(ctx, in, position) || !Conv_Input_Read(ctx, in, magic, Magic_Size))
    return 0;
  if (memcmp(magic, Magic, Magic_Size) != 0) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Expecting \"Kretz File\" data!");
    return 0;
  }
  if (!Conv_Input_Fits_Record(ctx, in))
    return 0;  // file_offset could not say where the voxels are
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON " ------- Kretz File 1.0 ---------");
  Geometry geometry = GEOMETRY_CARTESIAN;
  // p is 64 bits wide: a length near 2^32 cannot bring it back to an item already walked.
  uint64_t p = position + Magic_Size;
  for (Step step = STEP_ON; step == STEP_ON;) {
    unsigned char head[Head_Size];
    if (!Conv_Input_Read(ctx, in, head, Head_Size))
      return 0;
    Item item;
    item.group = static_cast<uint16_t>(Util_Get_Short(Little_Endian, head));
    item.element = static_cast<uint16_t>(Util_Get_Short(Little_Endian, head + 2));
    item.length = static_cast<uint32_t>(Util_Get_Long(Little_Endian, head + 4));
    // Counted from the start of the input and not from position, so Voxel_Data can use it directly
    // as file_offset. With position 0 the first head is at 16 and its value at 24; a length of 2
    // puts the next head at 26.
    item.value_at = p + Head_Size;
    Util_Message(ctx, MSG_TRACE_3, "[%04x]--> group:%04x elem:%04x length:%d",
                 static_cast<unsigned>(p), item.group, item.element, static_cast<int>(item.length));
    const uint64_t next = item.value_at + item.length;
    // Items with element 0xFFFF never reach a handler. Only group 0xFFFF ends the walk; with any
    // other group the item is passed over by the seek below.
    if (item.element == 0xFFFF) {
      if (item.group == 0xFFFF) {
        Util_Message(ctx, Header_Dump_Level,
                     STYLE_BLACK STYLE_EMPH_ON " ------- End of Data ---------");
        step = STEP_END;
      }
    } else {
      step = Walk_Item(ctx, ima, in, item, &geometry);
      if (step == STEP_FAILED)
        return 0;
      if (step == STEP_END)
        break;  // a compression that cannot be read: what was read stays
    }
    // An absolute seek, needed after each item because the handlers leave the cursor at different
    // places.
    if (!Conv_Input_Seek(ctx, in, next))
      return 0;
    p = next;
  }
  Report_Geometry(ctx, geometry);
  return 1;
}

// Sets the defaults before the walk, as the file's items replace only some of them: one plane of
// unsigned 8-bit pixels at offset 0. The voxel item later supplies the offset and, if its length
// fits, the depth.
int KretzFile_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in KretzFile_Read_Header()");
  Field_One_Image(ima, 0, BRIN_MODALITY('U', 'S'));
  ima->g2.pix_plane = 1;
  ima->g2.pix_size = 8;
  ima->g2.pix_store = 8;
  ima->g2.pix_sign = 0;
  ima->file_offset = 0;
  return Conv_Input_With_Record(ctx, ima, Read_Walk);
}

// Has to run before a file of this format is opened, since it is what links FORMAT_KRETZ_FILE to
// the reader above.
void KretzFile_Register(void)
{
  Brin_Format_Register_Header(FORMAT_KRETZ_FILE, KretzFile_Read_Header);
}
