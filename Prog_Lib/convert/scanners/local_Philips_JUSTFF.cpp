// The JUSTFF reader: a walk over the records up to the pixel block, each record found in one
// table of tags (value form, dump label, setter) and read through the getter of its form.
#include "local_Philips_JUSTFF.h"

#include <algorithm>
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
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Passed to the Util_Get functions for the record heads and for the numeric values alike.
constexpr Byte_Order_Mode Big_Endian = 1;
// The six letters of the magic and two NULs. One more byte follows them, so the first record head
// starts at offset 9.
constexpr size_t Magic_Size = 8;
// A head is packed without padding: the tag in bytes 0 and 1, the type in byte 2, the length in
// bytes 3 to 6. The value follows at once.
constexpr size_t Record_Head = 7;
// Ends the walk only together with Type_Block. A block with another tag is skipped, and this tag
// with another type is handled as an ordinary record.
constexpr uint16_t Pixel_Tag = 0x259;
constexpr uint8_t Type_Block = 6;

// The record types.
enum Record_Type : uint8_t {
  // The three integer types must stay consecutive: the getter's Names and Lengths and the Labels
  // of Other_Record are indexed by type - TYPE_BYTE.
  TYPE_BYTE = 1,
  TYPE_SHORT = 2,
  TYPE_INT = 3,
  TYPE_FLOAT = 4,
  TYPE_STRING = 5,
  TYPE_DATE = 7,
  TYPE_TIME = 8,
};

// The value forms of the tag rows, in their type column: FIELD_TEXT rows with a pattern are
// dates (8 characters) or times (9).
constexpr uint8_t Form_String = FIELD_TEXT;
// Read_Header_2 sends rows of this form and of Form_Float to Number_Record, which takes whatever
// is not Form_Integer as a float. A new form therefore needs its own branch there.
constexpr uint8_t Form_Integer = FIELD_I32;
constexpr uint8_t Form_Float = FIELD_IEEE;
constexpr uint16_t Date_Width = 8;
constexpr uint16_t Time_Width = 9;

// The getters' texts: four blanks and the error head (the float getter's without the normal
// colour after it).
#define JUSTFF_ERROR MSG_ERROR_HEAD
#define JUSTFF_FLOAT_ERROR "    " STYLE_EMPH_ON STYLE_RED "ERROR: "

// The first count (at most width) characters of a value, closed with a NUL.
std::string Bounded(const unsigned char* value, uint32_t length, size_t at, size_t width)
{
  // Must come before the subtraction below: both operands are unsigned, so a start past the end
  // would wrap to a huge count.
  if (at >= length)
    return std::string();
  // For the seconds of a 9-byte time, at 4 and width 5 give min(5, 9 - 4) = 5. With only 6 bytes
  // the count would drop to 2.
  const size_t count = std::min<size_t>(width, length - at);
  const char* text = reinterpret_cast<const char*>(value + at);
  // The value carries no closing NUL, so the search for one is limited to count. A NUL found
  // earlier shortens the text.
  return std::string(text, strnlen(text, count));
}

// Whether a date or a time value is of its type and width, each mismatch said in an error (a
// time's width too is a "date value"); a NUL among its first four characters leaves it unset,
// silently.
bool Is_Date_Text(HWND ctx, uint8_t type, uint32_t length, const unsigned char* value,
                  uint8_t wanted_type, uint32_t width)
{
  // The type is tested first and ends the check, so a value wrong in both type and width gives one
  // error, not two.
  if (type != wanted_type) {
    Util_Message(ctx, Msg_Level_Error, JUSTFF_ERROR "expecting type %d but got type %d",
                 wanted_type, type);
    return false;
  }
  if (length != width) {
    Util_Message(ctx, Msg_Level_Error, JUSTFF_ERROR "expecting date value but got %d bytes",
                 static_cast<int>(length));
    return false;
  }
  // Looks at four bytes without a test of its own. That holds because the length already equals
  // width, which is 8 or 9 for the two callers.
  return memchr(value, 0, 4) == nullptr;
}

// ---- the dump --------------------------------------------------------------------------------

// "(tag) label:" padded to the value column, the value colour, a blank and the value.
void Dump_Line(HWND ctx, uint16_t tag, const char* label, const std::string& value)
{
  // The colon joins the label before the padding, so the two fill the 19 columns together: "x
  // FOV:" takes 6 and gets 13 blanks. A longer label pushes its value to the right.
  const std::string shown = std::string(label) + ":";
  Util_Message(ctx, Header_Dump_Level, "(%03x) %-19s" STYLE_BLUE " %s", tag, shown.c_str(),
               value.c_str());
}

std::string Number_Text(int64_t value)
{
  return std::to_string(value);
}

std::string Float_Text(double value)
{
  // The callers pass floats. The largest, near 3.4e38, prints as 39 digits, a point and 6
  // decimals, 47 characters with a sign, so 64 are enough.
  char text[64];
  snprintf(text, sizeof text, "%f", value);
  return text;
}

// ---- setters -----------------------------------------------------------------------------------

struct Record {
  uint16_t tag;
  uint8_t type;
  uint32_t length;
  // Borrowed from the caller of Read_Header_2 and not closed with a NUL. The walk frees the buffer
  // after each record, so a setter must not keep this pointer.
  const unsigned char* value;
};

// A setter of the tag table: the record, the value its form gave (integer, real or text).
typedef int (*Tag_Set_Fct)(HWND ctx, Brin_Image* ima, const Record& r, const Field_Value& v);

// The last character of the text chooses the field: "045Y" goes to age_years, "006M" to
// age_months. With any other ending, a trailing blank or a small letter included, no age is set.
int Set_Age(HWND, Brin_Image* ima, const Record&, const Field_Value& v)
{
  // An empty text must leave before the switch, whose index length - 1 would otherwise wrap.
  const size_t length = strlen(v.text);
  if (length == 0)
    return 1;
  const uint16_t age = Util_Saturate_To<uint16_t>(static_cast<double>(Field_Text_Integer(v.text)));
  switch (v.text[length - 1]) {
    case 'Y':
      ima->g3.age_years = age;
      break;
    case 'M':
      ima->g3.age_months = age;
      break;
    case 'D':
      ima->g3.age_days = age;
      break;
    default:
      break;
  }
  return 1;
}

// A name given whole as its family name, while the name is empty.
void Set_Family_Name(Brin_Name* name, const char* text)
{
  // A state of 0 marks a name not yet set. An empty text is passed over, so a later record can
  // still supply the name.
  if (name->state == 0 && text[0] != '\0')
    Brin_Name_Set(name, text, nullptr, nullptr, nullptr, nullptr);
}

// The type record must come before the pilot angle record. Set_Pilot_Angle does nothing until
// SCAN_SCOUT is set, and the plain assignment of scan_type here would erase the plane bit it adds.
// A value not listed changes nothing.
int Set_Image_Type(HWND, Brin_Image* ima, const Record&, const Field_Value& v)
{
  switch (v.integer) {
    case 0:
      ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_BOT;
      ima->scan_type = SCAN_SCOUT;
      // Only the column direction is known at this point. The row direction of a pilot depends on
      // its angle and is set by Set_Pilot_Angle.
      ima->g1.orient_col = 5;
      break;
    case 1:
      ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
      ima->scan_type = SCAN_AXIAL;
      ima->g1.orient_col = 4;
      ima->g1.orient_row = 2;
      break;
    case 5:
      ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
      ima->scan_type = SCAN_DERIVED;
      break;
    default:
      break;
  }
  return 1;
}

// A pilot's angle turns its origin and row into the plane the pilot was taken in.
int Set_Pilot_Angle(HWND, Brin_Image* ima, const Record&, const Field_Value& v)
{
  // Axial and derived images, and files whose image type has not been read yet, keep their origin
  // unturned.
  if ((ima->scan_type & SCAN_SCOUT) == 0)
    return 1;
  Vect4& org = ima->g1.org;
  // The image's vertical offset becomes a position along z, so z must be computed before y is
  // cleared. A y offset of 20 was stored as org.y = -20; with z at 100 this gives 120. A z
  // position read later still adds up correctly, but x and y offsets must already be in org.
  org.z = org.z - org.y;
  org.y = 0.0f;
  const double a = v.real;
  // Each bound belongs to the range above it: 44.9 is coronal, 45 is sagittal, 135 is coronal
  // again. The plane bit is added to scan_type, so SCAN_SCOUT stays set.
  if (a < 45) {
    ima->scan_type |= SCAN_CORONAL;
    ima->g1.orient_row = 2;
  } else if (a < 135) {
    ima->scan_type |= SCAN_SAGITTAL;
    ima->g1.orient_row = 4;
    // In a sagittal view the horizontal offset lies along y, so x is moved there before it is
    // cleared.
    org.y = org.x;
    org.x = 0.0f;
  } else if (a < 225) {
    ima->scan_type |= SCAN_CORONAL;
    ima->g1.orient_row = 1;
    // Seen from the opposite side the row runs the other way, so the offset changes sign: 30
    // becomes -30.
    org.x = -org.x;
  } else if (a < 315) {
    ima->scan_type |= SCAN_SAGITTAL;
    ima->g1.orient_row = 3;
    // Both the move to y and the change of sign apply here: x = 30 ends as y = -30 and x = 0.
    org.y = -org.x;
    org.x = 0.0f;
  }
  return 1;
}

// A setter given as the statement over ima, the record r and the value v.
#define JUSTFF_SET_AS(...)                                                              \
  [](HWND ctx, Brin_Image* ima, const Record& r, const Field_Value& v) -> int {       \
    (void)ctx;                                                                          \
    (void)r;                                                                            \
    (void)v;                                                                            \
    __VA_ARGS__;                                                                        \
    return 1;                                                                           \
  }
// A text kept while its field is empty.
#define JUSTFF_ONCE(member)                                                             \
  [](HWND ctx, Brin_Image* ima, const Record&, const Field_Value& v) -> int {          \
    if (ima->member != nullptr)                                                         \
      return 1;                                                                         \
    return Brin_Image_Set_Text(ctx, &ima->member, v.text, "ima->" #member);            \
  }
// The setter reads the raw record, since Text_Record hands date rows an empty v.text. The getter's
// result is dropped: a refused date leaves the field as it was and the walk goes on.
#define JUSTFF_DATE_OF(member)                                                          \
  [](HWND ctx, Brin_Image* ima, const Record& r, const Field_Value&) -> int {          \
    Philips_JUSTFF_Get_Date(ctx, &ima->member, r.type, r.length, r.value);              \
    return 1;                                                                           \
  }

// One tag: its value form, its dump label and what it sets (NULL: dump only).
struct Tag_Row {
  // Tags should be unique in the table, because Row_Of stops at the first match.
  uint16_t tag;
  uint8_t form;
  // Any value but 0 also sends the row down the date and time path of Text_Record. That path calls
  // set without testing it, so such a row must have a setter.
  uint16_t width;  // dates and times
  const char* label;
  Tag_Set_Fct set;
};

// The order of the rows does not matter, but the order of the records in the file does. The three
// window centers share one field, as do the three widths, so the last record read wins, while
// JUSTFF_ONCE rows keep the first. Offsets and the z position accumulate in org, which the header
// reader clears beforehand. The y offset is subtracted: 12.5 gives org.y = -12.5.
const Tag_Row Tag_Rows[] = {
    {0x001, Form_String, 0, "Patient name",
     JUSTFF_SET_AS(return Make_Brin_Name_From_Str(&ima->g3.patient_name, v.text, 0))},
    {0x002, Form_String, 0, "Patient ID", JUSTFF_ONCE(g3.patient_ID)},
    {0x004, Form_String, Date_Width, "Patient DoB",
     JUSTFF_SET_AS(if (ima->g3.patient_birth_date.state == 0)
                       Philips_JUSTFF_Get_Date(ctx, &ima->g3.patient_birth_date, r.type,
                                               r.length, r.value))},
    {0x005, Form_String, 0, "Patient age", Set_Age},
    {0x007, Form_String, 0, "ref. phys. name",
     JUSTFF_SET_AS(Set_Family_Name(&ima->g3.referring_physician, v.text))},
    {0x008, Form_String, 0, "Operator name",
     JUSTFF_SET_AS(Set_Family_Name(&ima->g3.operator_name, v.text))},
    {0x009, Form_String, 0, "study comments ?", nullptr},
    {0x00B, Form_String, 0, "scan protocol", JUSTFF_ONCE(g4.scan_protocol)},
    {0x065, Form_Integer, 0, "study ID",
     JUSTFF_SET_AS(ima->g1.study_num = static_cast<uint32_t>(v.integer))},
    {0x066, Form_Integer, 0, "image num",
     JUSTFF_SET_AS(ima->g1.image_num = static_cast<uint32_t>(v.integer))},
    {0x067, Form_Integer, 0, "series num",
     JUSTFF_SET_AS(ima->g1.series_num = static_cast<uint32_t>(v.integer))},
    {0x068, Form_Integer, 0, "image type ?", Set_Image_Type},
    {0x069, Form_Integer, 0, "x resolution",
     JUSTFF_SET_AS(ima->x = static_cast<uint16_t>(v.integer))},  // the low 16 bits
    {0x06A, Form_Integer, 0, "y resolution",
     JUSTFF_SET_AS(ima->y = static_cast<uint16_t>(v.integer))},
    {0x06E, Form_Float, 0, "window center",
     JUSTFF_SET_AS(ima->g2.window_center = Util_Saturate_Int32(v.real))},
    {0x06F, Form_Float, 0, "window width",
     JUSTFF_SET_AS(ima->g2.window_width = Util_Saturate_Int32(v.real))},
    {0x070, Form_String, Date_Width, "image date", JUSTFF_DATE_OF(g1.image_date)},
    {0x071, Form_String, Time_Width, "image time",
     JUSTFF_SET_AS(Philips_JUSTFF_Get_Time(ctx, &ima->g1.image_time, r.type, r.length, r.value))},
    {0x072, Form_Float, 0, "window center 2",
     JUSTFF_SET_AS(ima->g2.window_center = Util_Saturate_Int32(v.real))},
    {0x073, Form_Float, 0, "window width 2",
     JUSTFF_SET_AS(ima->g2.window_width = Util_Saturate_Int32(v.real))},
    {0x074, Form_Float, 0, "window center 3",
     JUSTFF_SET_AS(ima->g2.window_center = Util_Saturate_Int32(v.real))},
    {0x075, Form_Float, 0, "window width 3",
     JUSTFF_SET_AS(ima->g2.window_width = Util_Saturate_Int32(v.real))},
    {0x0CA, Form_Float, 0, "tube current",
     JUSTFF_SET_AS(ima->g4.tube_current = static_cast<float>(v.real))},
    {0x0CB, Form_Float, 0, "tube voltage", JUSTFF_SET_AS(ima->g4.kvp = static_cast<float>(v.real))},
    {0x0CC, Form_Float, 0, "Exposure time",
     JUSTFF_SET_AS(ima->g4.scan_time = static_cast<float>(v.real))},
    {0x0CD, Form_Float, 0, "x FOV", JUSTFF_SET_AS(ima->g1.dim.x = static_cast<float>(v.real))},
    {0x0CE, Form_Float, 0, "y FOV", JUSTFF_SET_AS(ima->g1.dim.y = static_cast<float>(v.real))},
    {0x0CF, Form_Float, 0, "x offset",
     JUSTFF_SET_AS(ima->g1.org.x += static_cast<float>(v.real))},
    {0x0D0, Form_Float, 0, "y offset",
     JUSTFF_SET_AS(ima->g1.org.y -= static_cast<float>(v.real))},
    {0x0D2, Form_String, 0, "convolution kernel", JUSTFF_ONCE(g4.convolution_kernel)},
    {0x12C, Form_Float, 0, "pilot x FOV", nullptr},
    {0x12D, Form_Float, 0, "pilot y FOV", nullptr},
    {0x12E, Form_Float, 0, "pilot angle", Set_Pilot_Angle},
    {0x194, Form_Float, 0, "z position",
     JUSTFF_SET_AS(ima->g1.org.z += static_cast<float>(v.real))},
    {0x196, Form_Float, 0, "slice thickness",
     JUSTFF_SET_AS(ima->g1.thick.z = static_cast<float>(v.real))},
    {0x1F4, Form_String, 0, "manufacturer", JUSTFF_ONCE(g4.manufacturer)},
    {0x1F5, Form_String, 0, "model", JUSTFF_ONCE(g4.model)},
    {0x1F6, Form_String, 0, "hospital name", JUSTFF_ONCE(g3.hospital_name)},
};

// A null result is not an error: Read_Header_2 then prints the record through Other_Record and
// sets no field.
const Tag_Row* Row_Of(uint16_t tag)
{
  for (const Tag_Row& row : Tag_Rows)
    if (row.tag == tag)
      return &row;
  return nullptr;
}

// The text is appended to the number, so the dump shows "0 = PILOT". The codes must be kept in
// step with those of Set_Image_Type.
const char* Image_Kind(int64_t value)
{
  switch (value) {
    case 0:
      return " = PILOT";
    case 1:
      return " = AXIAL";
    case 5:
      return " = DERIVED";
    default:
      return " = Unknown";
  }
}

// A number row: its getter once for the dump line and once for the field.
int Number_Record(HWND ctx, Brin_Image* ima, const Tag_Row& row, const Record& r)
{
  // The form fills just one member. The others stay 0 and the text empty, so a setter never meets
  // a null text.
  Field_Value v = {};
  v.text = "";
  std::string shown;
  if (row.form == Form_Integer) {
    v.integer = Philips_JUSTFF_Get_Int(ctx, r.type, r.length, r.value);
    shown = Number_Text(v.integer);
    // The image type is the one integer whose dump line also names its meaning.
    if (row.tag == 0x068)
      shown += Image_Kind(v.integer);
  } else {
    shown = Float_Text(Philips_JUSTFF_Get_Float(ctx, r.type, r.length, r.value));
  }
  Dump_Line(ctx, r.tag, row.label, shown);
  if (row.set == nullptr)
    return 1;
  if (row.form == Form_Integer)
    v.integer = Philips_JUSTFF_Get_Int(ctx, r.type, r.length, r.value);
  else
    v.real = Philips_JUSTFF_Get_Float(ctx, r.type, r.length, r.value);
  // A value of the wrong type or length has been reported by its getter and arrives here as 0.
  return row.set(ctx, ima, r, v);
}

int Text_Record(HWND ctx, Brin_Image* ima, const Tag_Row& row, const Record& r)
{
  if (row.width != 0) {  // a date or a time: the raw characters, then the getter
    // The dump comes before the check, so characters that the getter then refuses can still be
    // seen.
    Dump_Line(ctx, r.tag, row.label, Bounded(r.value, r.length, 0, row.width));
    Field_Value v = {};
    v.text = "";
    return row.set(ctx, ima, r, v);
  }
  // The getter allocates with malloc, hence free as the deleter. The text is released when this
  // function returns, so a setter must not keep v.text itself.
  std::unique_ptr<char, decltype(&free)> text(
      Philips_JUSTFF_Get_String(ctx, r.type, r.length, r.value), free);
  // The text is null after a wrong type or a failed allocation. The line is still printed, with an
  // empty value, and no setter runs.
  Dump_Line(ctx, r.tag, row.label, text != nullptr ? text.get() : "");
  if (row.set == nullptr || text == nullptr)
    return 1;
  Field_Value v = {};
  v.text = text.get();
  return row.set(ctx, ima, r, v);
}

// A record of a tag the reader does not interpret: printed by its type.
void Other_Record(HWND ctx, const Record& r)
{
  switch (r.type) {
    case TYPE_BYTE:
    case TYPE_SHORT:
    case TYPE_INT: {
      // The enclosing cases admit only types 1 to 3, which give the indexes 0 to 2.
      static const char* const Labels[] = {"byte ?", "short ?", "int ?"};
      Dump_Line(ctx, r.tag, Labels[r.type - TYPE_BYTE],
                Number_Text(Philips_JUSTFF_Get_Int(ctx, r.type, r.length, r.value)));
      return;
    }
    case TYPE_FLOAT:
      Dump_Line(ctx, r.tag, "float ?",
                Float_Text(Philips_JUSTFF_Get_Float(ctx, r.type, r.length, r.value)));
      return;
    case TYPE_STRING: {
      std::unique_ptr<char, decltype(&free)> text(
          Philips_JUSTFF_Get_String(ctx, r.type, r.length, r.value), free);
      Dump_Line(ctx, r.tag, "string ?", text != nullptr ? text.get() : "");
      return;
    }
    case TYPE_DATE:
      Dump_Line(ctx, r.tag, "date ?", Bounded(r.value, r.length, 0, Date_Width));
      return;
    case TYPE_TIME:
      Dump_Line(ctx, r.tag, "time ?", Bounded(r.value, r.length, 0, Time_Width));
      return;
    default:
      // The value of an unknown type is not interpreted; only its type and size are shown.
      Util_Message(ctx, Header_Dump_Level, "(%03x) ?:   (type:%d) size:%d", r.tag, r.type,
                   static_cast<int>(r.length));
      return;
  }
}

// Walks the records after the magic up to the pixel block. 1, or 0 after a read, seek or
// allocation failure.
int Walk_Records(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  // Counts the bytes consumed so far, and must move with every read and seek, because the pixel
  // offset is taken from it. It starts at 9, after the magic and the extra byte.
  uint64_t position = Magic_Size + 1;
  while (position < in->size) {
    unsigned char head[Record_Head];
    if (!Conv_Input_Read(ctx, in, head, sizeof head))
      return 0;
    position += Record_Head;
    // The head 02 59 06 00 08 00 00 gives tag 0x259, type 6 and length 0x80000 = 524,288: the
    // pixel block.
    const uint16_t tag = static_cast<uint16_t>(Util_Get_Short(Big_Endian, head));
    const uint8_t type = head[2];
    // The unsigned cast keeps a length with its top bit set positive when it is added to the
    // 64-bit position.
    const uint32_t length = static_cast<uint32_t>(Util_Get_Long(Big_Endian, head + 3));
    if (type == Type_Block) {
      if (tag == Pixel_Tag) {
        // The position is already past the block's head, so it points at the first pixel byte. If
        // the pixel block were the first record, this would be 9 + 7 = 16.
        ima->file_offset = static_cast<uint32_t>(position);  // the input fits 32 bits
        Util_Message(ctx, Header_Dump_Level, "image offset: %d", static_cast<int>(position));
        return 1;
      }
      // Blocks other than the pixels are passed over without being read into memory.
      position += length;  // 64 bits: no length brings it back
      if (!Conv_Input_Seek(ctx, in, position))
        return 0;
      continue;
    }
    // An empty record gets no dump line and no setter. From here on, a value has at least one
    // byte.
    if (length == 0)
      continue;
    // The input must hold the value before its buffer is made.
    std::unique_ptr<unsigned char, decltype(&free)> value(
        Conv_Input_Read_Buffer(ctx, in, length, "data"), free);
    if (value == nullptr)
      return 0;
    position += length;
    // The result is not tested: a record with an unusable value is reported, and the walk
    // continues with the next one.
    Philips_JUSTFF_Read_Header_2(ctx, ima, tag, type, length, value.get());
  }
  // Reached when the records end exactly at the end of the input and no pixel block was found.
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "invalid file header");
  return 1;
}

int Read_Records(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  Header_Dump_Title(ctx, "JUSTFF header");
  unsigned char magic[Magic_Size + 1];
  // Takes the magic and the byte after it in one read, which leaves the input at the first record
  // head, where Walk_Records starts counting.
  if (!Conv_Input_Read(ctx, in, magic, sizeof magic))
    return 0;
  // Compares all eight bytes, so the two NULs after the letters are required too.
  if (memcmp(magic, "JUSTFF\0\0", Magic_Size) != 0) {
    // The precision in %6.6s stops the print after six characters; magic is not closed with a NUL.
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "invalid magic word (JUSTFF!=%6.6s)", magic);
    return 0;
  }
  // Has to precede the walk, which narrows the 64-bit position to the 32 bits of file_offset.
  if (!Conv_Input_Fits_Record(ctx, in))
    return 0;  // file_offset could not say where the pixels are
  Util_Message(ctx, Header_Dump_Level, "start val:  (%02x)", magic[Magic_Size]);
  if (!Walk_Records(ctx, ima, in))
    return 0;
  Header_Dump_Close(ctx);
  return 1;
}

}  // namespace

int32_t Philips_JUSTFF_Get_Int(HWND ctx, uint8_t type, uint32_t length, const unsigned char* value)
{
  static const char* const Names[] = {"byte", "short", "int"};
  static const uint32_t Lengths[] = {1, 2, 4};
  // Guards the two tables above, which are indexed by the type in the tests that follow.
  if (type < TYPE_BYTE || type > TYPE_INT) {
    Util_Message(ctx, Msg_Level_Error, JUSTFF_ERROR "expecting type 1, 2 or 3 but got type %d",
                 type);
    return 0;
  }
  // The length must match the type exactly, which also ensures that the reads below stay inside
  // the value.
  if (length != Lengths[type - TYPE_BYTE]) {
    Util_Message(ctx, Msg_Level_Error, JUSTFF_ERROR "expecting %s value but got %d bytes",
                 Names[type - TYPE_BYTE], static_cast<int>(length));
    return 0;
  }
  // A byte is taken as unsigned, so it yields 0 to 255.
  if (type == TYPE_BYTE)
    return value[0];
  if (type == TYPE_SHORT)
    return Util_Get_Short(Big_Endian, value);
  return Util_Get_Long(Big_Endian, value);
}

float Philips_JUSTFF_Get_Float(HWND ctx, uint8_t type, uint32_t length,
                               const unsigned char* value)
{
  if (type != TYPE_FLOAT) {
    Util_Message(ctx, Msg_Level_Error, JUSTFF_FLOAT_ERROR "expecting type 4 but got type %d", type);
    return 0.0f;
  }
  // Four bytes must be present before the conversion below reads them. A refused value is returned
  // as 0.
  if (length != 4) {
    Util_Message(ctx, Msg_Level_Error, JUSTFF_FLOAT_ERROR "float value but got %d bytes",
                 static_cast<int>(length));
    return 0.0f;
  }
  return Util_Get_Float(Big_Endian, value);
}

char* Philips_JUSTFF_Get_String(HWND ctx, uint8_t type, uint32_t length,
                                const unsigned char* value)
{
  if (type != TYPE_STRING) {
    Util_Message(ctx, Msg_Level_Error, JUSTFF_ERROR "expecting type 5 but got type %d", type);
    return nullptr;
  }
  // The length is widened before the 1 is added, so with a 64-bit size_t even the largest 32-bit
  // length does not wrap to 0. The caller owns the result and releases it with free.
  char* text = static_cast<char*>(malloc(size_t{length} + 1));
  if (text == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "str", size_t{length} + 1, 1);
    return nullptr;
  }
  memcpy(text, value, length);
  // The value has no terminator of its own. If it contains a NUL, C string functions see only the
  // part before it.
  text[length] = '\0';
  return text;
}

Brin_Date* Philips_JUSTFF_Get_Date(HWND ctx, Brin_Date* target, uint8_t type, uint32_t length,
                                   const unsigned char* value)
{
  // A refused value returns null and leaves target untouched, so a date set earlier survives.
  if (!Is_Date_Text(ctx, type, length, value, TYPE_DATE, Date_Width))
    return nullptr;
  Brin_Date_Set_From_Str(target, Bounded(value, length, 0, Date_Width).c_str(), "yyyymmdd");
  return target;
}

Brin_Time* Philips_JUSTFF_Get_Time(HWND ctx, Brin_Time* target, uint8_t type, uint32_t length,
                                   const unsigned char* value)
{
  // The nine characters are read as two for the hour, two for the minute and five for the seconds:
  // "143025.50" gives 14, 30 and 25.50.
  if (!Is_Date_Text(ctx, type, length, value, TYPE_TIME, Time_Width))
    return nullptr;
  // Hours, minutes and seconds each from a copy of their own characters.
  const int hour = static_cast<int>(Field_Text_Integer(Bounded(value, length, 0, 2).c_str()));
  const int minute = static_cast<int>(Field_Text_Integer(Bounded(value, length, 2, 2).c_str()));
  // The five characters from index 4 include the decimal point, so this part is read as a real
  // number, unlike the other two.
  const double seconds = Field_Text_Real(Bounded(value, length, 4, 5).c_str());
  Brin_Time_Set(target, hour, minute, static_cast<float>(seconds));
  return target;
}

int Philips_JUSTFF_Read_Header_2(HWND ctx, Brin_Image* ima, uint16_t tag, uint8_t type,
                                 uint32_t length, const unsigned char* value)
{
  const Record r = {tag, type, length, value};
  // The form of the table row, not the type in the file, chooses the path. The getters then check
  // that the record's type agrees.
  const Tag_Row* row = Row_Of(tag);
  if (row == nullptr)
    Other_Record(ctx, r);
  else if (row->form == Form_String)
    Text_Record(ctx, ima, *row, r);
  else
    Number_Record(ctx, ima, *row, r);
  // The results of the record functions are not passed on, so a failed setter does not stop the
  // reading of the header.
  return 1;
}

int Philips_JUSTFF_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Philips_JUSTFF_Read_Header()");
  Field_One_Image(ima, 1, BRIN_MODALITY('C', 'T'));
  // Set before the records are read, because Set_Image_Type only adds to these flags.
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED | SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  // The offset and position setters add to org, so it must start from zero and must not be cleared
  // after the walk.
  ima->g1.org = Vect4{0.0f, 0.0f, 0.0f, 0.0f};
  ima->g1.axis_syst = 0;
  Field_Pixels_12_In_16(ima, 0);
  // No row of the tag table sets the pixel offset or the compression, so these two values hold for
  // every file read here.
  ima->g2.pix_offset = -1000.0f;
  ima->g2.compression = 0;
  // Must stay last: Read_Records overwrites or builds on the defaults above, and setting them
  // afterwards would undo what the file says.
  return Conv_Input_With_Record(ctx, ima, Read_Records);
}

void Philips_JUSTFF_Register(void)
{
  // Only a header reader is registered here; the place of the pixels is handed on through
  // file_offset.
  Brin_Format_Register_Header(FORMAT_PHILIPS_JUSTFF, Philips_JUSTFF_Read_Header);
}
