// Imatron CT files: the area directory of block 0, the file-header and slice-header directories
// with their values, and the keys they give the record.
#include "local_Imatron.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// Positions and sizes in the area directory count these 512-byte blocks, so position 3 is byte
// 1536. Read_Area turns both into bytes.
constexpr size_t Block = 512;
constexpr Byte_Order_Mode Little_Endian = 0;
// A directory block holds 42 entries; the rest of it is unused.
constexpr int Entries_Per_Block = 42;
// A block in 16-bit words, the unit Take_Entry computes in. 42 entries of 6 words fill 252 of
// them, so entry 42 starts at word 256 and not at 252.
constexpr size_t Block_Words = 256;
// The bytes Take_Entry reads from an entry: 7 of name, 1 of type, 2 of index and 2 of count. The
// distance between entries comes from the file instead (Area_Directory::words).
constexpr size_t Entry_Size = 12;
// The slice pointers one block of the table holds.
constexpr size_t Pointers_Per_Block = 256;

// ---- block 0 -------------------------------------------------------------------------------

struct Area_Directory {
  // The _pos members are block numbers and the _entries members count directory entries. words is
  // the stride from one entry to the next in 16-bit words, shared by the file-header and
  // slice-header directories.
  uint16_t fh_pos, fh_entries, fhd_pos, sh_pos, sh_entries, shpt_pos, words, version;
  // Sizes in blocks. shd_size is the size of one slice's value area, not of all of them together.
  uint16_t do_size, fh_size, fhd_size, sh_size, shpt_size, shd_size, do_pos;
};

// Ties a byte offset in block 0 to the member that receives the 16-bit word found there.
struct Directory_Word {
  size_t offset;
  uint16_t Area_Directory::*member;
};

const Directory_Word Directory_Words[] = {
    {0, &Area_Directory::fh_pos},     {2, &Area_Directory::fh_entries}, {4, &Area_Directory::fhd_pos},
    {6, &Area_Directory::sh_pos},     {8, &Area_Directory::sh_entries}, {10, &Area_Directory::shpt_pos},
    {12, &Area_Directory::words},     {14, &Area_Directory::version},   {16, &Area_Directory::do_size},
    {18, &Area_Directory::fh_size},   {20, &Area_Directory::fhd_size},  {22, &Area_Directory::sh_size},
    {24, &Area_Directory::shpt_size}, {26, &Area_Directory::shd_size},  {28, &Area_Directory::do_pos},
};

// The cast keeps the upper half of the range positive: bytes FF FF give 65535, not -1. Positions,
// counts and slice pointers all rely on this.
uint16_t U16(const unsigned char* bytes)
{
  return static_cast<uint16_t>(Util_Get_Short(Little_Endian, bytes));
}

void Trace_Directory(HWND ctx, const Area_Directory& d)
{
  Util_Message(ctx, MSG_TRACE, "--> Version: %d", d.version);
  Util_Message(ctx, MSG_TRACE, "--> %d words in header", d.words);
  Util_Message(ctx, MSG_TRACE, "--> DO: pos:%d size:%d", d.do_pos, d.do_size);
  Util_Message(ctx, MSG_TRACE, "--> FH: pos:%d size:%d (%d entries)", d.fh_pos, d.fh_size, d.fh_entries);
  Util_Message(ctx, MSG_TRACE, "--> FHD: pos:%d size:%d", d.fhd_pos, d.fhd_size);
  Util_Message(ctx, MSG_TRACE, "--> SH: pos:%d size:%d (%d entries)", d.sh_pos, d.sh_size, d.sh_entries);
  Util_Message(ctx, MSG_TRACE, "--> SHD: size:%d each", d.shd_size);
  Util_Message(ctx, MSG_TRACE, "--> SHPT: pos:%d size:%d", d.shpt_pos, d.shpt_size);
}

// An area of blocks read from the input, released when it goes.
struct Area {
  // Owned by the Area and released with free().
  unsigned char* bytes = nullptr;
  size_t size = 0;
  Area() = default;
  // A copy would hold the same pointer, and both destructors would free it.
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  ~Area() { free(bytes); }
};

// Reads size blocks at block position; an area the input does not hold gives the end-of-file
// text before anything is allocated.
bool Read_Area(HWND ctx, Conv_Input* in, uint16_t position, uint16_t size, const char* var, Area* area)
{
  // One Area may be read into repeatedly, as Read_Slices does with shd, so the previous block is
  // released first. The pointer is cleared at once because a failed seek returns early, and the
  // destructor would otherwise free the old block again.
  free(area->bytes);
  area->bytes = nullptr;
  const uint64_t start = static_cast<uint64_t>(position) * Block;
  area->size = static_cast<size_t>(size) * Block;
  if (!Conv_Input_Seek(ctx, in, start < in->size ? start : in->size))
    return false;
  area->bytes = Conv_Input_Read_Buffer(ctx, in, area->size, var);
  return area->bytes != nullptr;
}

// ---- entries and their values --------------------------------------------------------------

// The values of the entries in hand: each type keeps its own store, which the next entry of that
// type replaces.
struct Value_Store {
  // One char more than the longest entry, for the terminator that Load_Values writes after the
  // last value.
  char text[IMATRON_VALUES + 1];
  int16_t integers[IMATRON_VALUES];
  float reals[IMATRON_VALUES];
};

struct Entry {
  // Seven characters from the file and a terminator added by Take_Entry, so the name can be
  // compared and printed as a string.
  char name[8];
  char type;
  // Where the values start in the data area, in 16-bit words counted from 1.
  uint16_t index;
  int count;
};

// The kind decides two things in Parse_Directory: whether values are dumped, and what an unknown
// value type does. It refuses the file header and the first slice header, but a later slice skips
// the entry.
enum Parse_Kind { PARSE_FILE_HEADER, PARSE_FIRST_SLICE, PARSE_LATER_SLICE };

void Refuse(HWND ctx, const char* text, const char* detail)
{
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "%s" STYLE_BLUE "%s", text, detail);
}

// Bytes per value of a type. 0 marks a type this reader does not know, and Parse_Directory tests
// for it before it loads anything.
size_t Value_Size(char type)
{
  return type == 'B' ? 1 : type == 'I' ? 2 : type == 'F' ? 4 : 0;
}

// The line of an entry's values, eight to a line.
void Dump_Values(HWND ctx, const Entry& entry, const Value_Store& store)
{
  // A text is one value however many characters it has, so it takes a single line.
  if (entry.type == 'B') {
    Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "%6.6s: " STYLE_BLUE "\t%s", entry.name, store.text);
    return;
  }
  // Ten values give two lines, 0 to 7 and 8 to 9. The name stands on the first line alone.
  for (int first = 0; first < entry.count; first += 8) {
    std::string values;
    for (int i = first; i < entry.count && i < first + 8; ++i) {
      // Wide enough for the longest float: "%f" writes the largest one with 39 digits, a point and
      // 6 decimals, 47 characters with a sign.
      char value[64];
      if (entry.type == 'I')
        snprintf(value, sizeof value, "%-d", store.integers[i]);
      else
        snprintf(value, sizeof value, "%-f", static_cast<double>(store.reals[i]));
      values += (i > first ? ", " : "") + std::string(value);
    }
    if (first == 0)
      Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "%6.6s: " STYLE_BLUE "\t%s", entry.name, values.c_str());
    else
      Util_Message(ctx, Header_Dump_Level, "       " STYLE_BLUE "\t%s", values.c_str());
  }
}

// Loads the values of entry from data into the store of its type.
void Load_Values(const Entry& entry, const unsigned char* values, Value_Store* store)
{
  // The caller has already cut count to IMATRON_VALUES and checked that the values lie inside the
  // data area. Nothing is checked again here.
  if (entry.type == 'B') {
    memcpy(store->text, values, static_cast<size_t>(entry.count));
    store->text[entry.count] = '\0';
    Util_Trim(store->text);
    return;
  }
  // Elements past count keep what an earlier entry left there. The keys read element 0 alone, and
  // the dump stops at count.
  for (int i = 0; i < entry.count; ++i) {
    if (entry.type == 'I')
      store->integers[i] = Util_Get_Short(Little_Endian, values + 2 * static_cast<size_t>(i));
    else
      store->reals[i] = Util_Get_Float(Little_Endian, values + 4 * static_cast<size_t>(i));
  }
}

// ---- keys ----------------------------------------------------------------------------------

int Store_Date(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // One acquisition date serves as both series and image date. An empty value leaves both as they
  // were.
  if (!value.empty) {
    Imatron_Set_Date(&ima->g1.series_date, value.text);
    Imatron_Set_Date(&ima->g1.image_date, value.text);
  }
  return 1;
}

int Store_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (!value.empty) {
    Brin_Time_Set_From_Str(&ima->g1.series_time, value.text, "hh:mm:ss");
    Brin_Time_Set_From_Str(&ima->g1.image_time, value.text, "hh:mm:ss");
  }
  return 1;
}

int Store_Birth_Date(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (!value.empty)
    Imatron_Set_Date(&ima->g3.patient_birth_date, value.text);
  return 1;
}

// Maps the file's pixel type code to storage size, significant bits and sign. A code outside 0 to
// 8 changes nothing and does not refuse the file.
int Store_Data_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Image_G2& g2 = ima->g2;
  switch (value.integer) {
    case 0: case 1: case 5: case 7:
      g2.pix_store = 16, g2.pix_size = 16, g2.pix_sign = 0;
      break;
    case 2: case 4:
      g2.pix_store = 32, g2.pix_size = 32, g2.pix_sign = 0, g2.pix_config = 1, g2.pix_type = 25;
      break;
    // 12 significant bits kept in a 16-bit word.
    case 3: case 8:
      g2.pix_store = 16, g2.pix_size = 12, g2.pix_sign = 0;
      break;
    case 6:
      g2.pix_store = 8, g2.pix_size = 8, g2.pix_sign = 0;
      break;
    default:
      break;
  }
  return 1;
}

// The file gives one pixel length for both directions of the slice. The z thickness comes from
// ISTHCF.
int Store_Pixel_Length(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.thick.x = static_cast<float>(value.real);
  ima->g1.thick.y = static_cast<float>(value.real);
  return 1;
}

const Field_Code Study_Codes[] = {
    {-1, "SCREEN SAVE", 0},
    {0, "SPECIAL STUDY", 0},
    {1, "LOCALIZATION", 0},
    {2, "FLOW STUDY", 0},
    {3, "MOVIE STUDY", 0},
    {4, "AVERAGE VOLUME", 0},
    {5, "VOLUME STUDY", 0},
    {6, "AVERAGE FLOW", 0},
    {7, "CONTINUOUS VOLUME", 0},
    {51, "IMAGE AVERAGING", 0},
    {52, "REFORMAT", 0},
    {53, "Func Image Proc: Max. Difference", 0},
    {54, "Func Image Proc: Time to Peak", 0},
    {55, "Func Image Proc: Area Under the Curve", 0},
    {56, "Func Image Proc: Center of Mass", 0},
    {102, "IMAGE SUBTRACTION FLOW", 0},
    {103, "IMAGE SUBTRACTION MOVIE", 0},
    {105, "IMAGE SUBTRACTION VOLUME", 0},
    {106, "IMAGE SUBTRACTION AVERAGE FLOW", 0},
};
const Field_Codes Studies = Field_Codes_Of(Study_Codes);

// The study type names the study while nothing else has; a localization is a scout.
int Store_Study(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // This return comes before the scout test, so a record that already has a study comment keeps
  // its scan type too.
  if (ima->g1.study_comment != nullptr)
    return 1;
  // A code missing from the table still names the study: 8, for example, gives "Test &
  // Calibration".
  const Field_Code* code = Field_Find_Code(Studies, value.integer);
  if (value.integer == 1)
    ima->scan_type = SCAN_SCOUT;
  return Field_Copy_Text(ctx, &ima->g1.study_comment, code != nullptr ? code->text : "Test & Calibration", row);
}

// The route is set together with the agent's text, so an empty value, or a record that already
// names an agent, leaves both untouched.
int Store_Contrast(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (value.empty || ima->g4.contrast_IV != nullptr)
    return 1;
  ima->g4.contrast_route = 2;  // intravenous
  return Field_Copy_Text(ctx, &ima->g4.contrast_IV, value.text, row);
}

// The file holds hundredths: 300 gives a thickness of 3.0.
int Store_Slice_Thickness(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.thick.z = static_cast<float>(value.integer) / 100.0f;
  return 1;
}

// For texts that must not replace one the record already has, and that an empty value must not
// set.
constexpr uint8_t Unset_Text = FIELD_UNSET_ONLY | FIELD_EMPTY_SKIPS;

// Each key reads the store of its row's type.
const Field_Row File_Keys[] = {
    FIELD_KEY_SET_AS("IADATE", FIELD_TEXT, FIELD_OVERWRITE, Store_Date, "ima->g1.series_date"),
    FIELD_KEY_SET_AS("IATIME", FIELD_TEXT, FIELD_OVERWRITE, Store_Time, "ima->g1.series_time"),
    FIELD_KEY("IPATID", FIELD_TEXT, Unset_Text, g3.patient_ID),
    FIELD_KEY_VALUE("IPATNA", g3.patient_name),
    FIELD_KEY_SET_AS("IDATYP", FIELD_I16, FIELD_OVERWRITE, Store_Data_Type, "ima->g2.pix_store"),
    FIELD_KEY_SET_AS("PIXLEN", FIELD_IEEE, FIELD_OVERWRITE, Store_Pixel_Length, "ima->g1.thick"),
    FIELD_KEY("NLEVEL", FIELD_I16, FIELD_OVERWRITE, z),
    FIELD_KEY_SET_AS("ISTUDY", FIELD_I16, FIELD_OVERWRITE, Store_Study, "ima->g1.study_comment"),
    FIELD_KEY_SET_AS("ICONTR", FIELD_TEXT, FIELD_OVERWRITE, Store_Contrast, "ima->g4.contrast_IV"),
    FIELD_KEY("DOSECN", FIELD_IEEE, FIELD_OVERWRITE, g4.contrast_total_dose),
    FIELD_KEY_VALUE("IRPHYS", g3.physician),
    FIELD_KEY_VALUE("IRADIO", g3.radiologist),
    FIELD_KEY_VALUE("ITECH", g3.operator_name),
    FIELD_KEY_SET_AS("IBDATE", FIELD_TEXT, FIELD_OVERWRITE, Store_Birth_Date,
                     "ima->g3.patient_birth_date"),
    FIELD_KEY("IDIAG", FIELD_TEXT, Unset_Text, g1.patient_comment),
    FIELD_KEY("IHOSP", FIELD_TEXT, Unset_Text, g3.hospital_name),
    FIELD_KEY_SET_AS("ISTHCF", FIELD_I16, FIELD_OVERWRITE, Store_Slice_Thickness, "ima->g1.thick"),
};

// Zero counts with the negative values and gives 2.
int Store_Rotation(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.rotation_dir = value.integer > 0 ? 1 : 2;
  return 1;
}

struct Patient_Position {
  int16_t code;
  uint8_t orientation;  // 0x10 head first, 0x20 feet first
  uint8_t rotation;     // 1 supine, 2 prone, 3 left decubitus, 4 right decubitus
  bool right;           // SLICE_ORG_RIGHT
};

// Positive codes are head first and negative ones feet first. Code -5, for example, gives feet
// first, supine, with the right-origin flag.
const Patient_Position Patient_Positions[] = {
    {1, 0x10, 1, false},  {2, 0x10, 2, false},  {3, 0x10, 4, false},  {4, 0x10, 3, false},
    {5, 0x10, 2, true},   {-1, 0x20, 1, false}, {-2, 0x20, 2, false}, {-3, 0x20, 4, false},
    {-4, 0x20, 3, false}, {-5, 0x20, 1, true},  {-6, 0x20, 2, true},  {-7, 0x20, 4, true},
    {-8, 0x20, 3, true},
};

int Store_Patient_Position(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Codes are unique in the table, so at most one row applies, and an unknown code leaves the
  // record's position alone.
  for (const Patient_Position& p : Patient_Positions) {
    if (p.code != value.integer)
      continue;
    ima->g3.patient_orientation = p.orientation;
    ima->g3.patient_rotation = p.rotation;
    // The flag is added where the row asks for it and never cleared here, so a flag set before
    // this key stays.
    if (p.right)
      ima->flags |= SLICE_ORG_RIGHT;
  }
  return 1;
}

// The keys of the first slice header.
const Field_Row First_Slice_Keys[] = {
    FIELD_KEY("NCOLS", FIELD_I16, FIELD_OVERWRITE, x),
    FIELD_KEY("NROWS", FIELD_I16, FIELD_OVERWRITE, y),
    FIELD_KEY_SET_AS("IROTA", FIELD_I16, FIELD_OVERWRITE, Store_Rotation, "ima->g4.rotation_dir"),
    FIELD_KEY("FVACT", FIELD_IEEE, FIELD_OVERWRITE, g4.kvp),
    FIELD_KEY("FCACT", FIELD_IEEE, FIELD_OVERWRITE, g4.tube_current),
    FIELD_KEY("PICRAD", FIELD_IEEE, FIELD_OVERWRITE, g4.scan_diameter),
    FIELD_KEY("IHITE", FIELD_I16, FIELD_OVERWRITE, g4.table_height),
    FIELD_KEY("ITILT", FIELD_I16, FIELD_OVERWRITE, g4.gantry_tilt),
    FIELD_KEY("ISLEW", FIELD_I16, FIELD_OVERWRITE, g4.gantry_slew),
    FIELD_KEY_SET_AS("IPATOR", FIELD_I16, FIELD_OVERWRITE, Store_Patient_Position,
                     "ima->g3.patient_orientation"),
};

// What every slice header gives its slice: the origin and time, and the target, ring and table
// offset that place it.
struct Slice_Place {
  // x, y and w (the elapsed time) come from the keys. z stays 0 here, and
  // Imatron_Read_Slice_Header replaces it with the result of Slice_Z.
  Vect4 origin = {};
  int target = 0;
  int ring = 0;
  float table = 0.0f;
};

// Pairs an entry name with the setter that puts its value into a Slice_Place. These keys are
// looked up for each slice, whereas First_Slice_Keys serves slice 0.
struct Slice_Key {
  const char* key;
  uint8_t type;  // the store read
  void (*set)(Slice_Place* place, const Field_Value& value);
};

const Slice_Key Slice_Keys[] = {
    {"XORG", FIELD_IEEE, [](Slice_Place* p, const Field_Value& v) { p->origin.x = static_cast<float>(v.real); }},
    {"YORG", FIELD_IEEE, [](Slice_Place* p, const Field_Value& v) { p->origin.y = static_cast<float>(v.real); }},
    {"ELAPSE", FIELD_IEEE, [](Slice_Place* p, const Field_Value& v) { p->origin.w = static_cast<float>(v.real); }},
    {"ITARGT", FIELD_I16, [](Slice_Place* p, const Field_Value& v) { p->target = static_cast<int>(v.integer); }},
    {"IRING", FIELD_I16, [](Slice_Place* p, const Field_Value& v) { p->ring = static_cast<int>(v.integer); }},
    {"INOUT", FIELD_I16,
     [](Slice_Place* p, const Field_Value& v) { p->table = static_cast<float>(v.integer) / 10.0f; }},
};

// The value a key of type reads from the stores.
Field_Value Value_Of(uint8_t type, const Value_Store& store)
{
  // text and empty describe the text store whatever the type, so for a number key they reflect the
  // last text entry. Setters of number keys must not test empty. The text pointer is good until
  // the next text entry is loaded.
  Field_Value value = {};
  value.text = store.text;
  value.empty = store.text[0] == '\0';
  if (type == FIELD_I16) {
    value.integer = store.integers[0];
    value.real = store.integers[0];
  } else if (type == FIELD_IEEE) {
    // Float keys take the real alone: a float may lie beyond every integer.
    value.real = store.reals[0];
  } else {
    // A text key also gets its number, for setters that want one.
    value.integer = Field_Text_Integer(store.text);
    value.real = Field_Text_Real(store.text);
  }
  return value;
}

// The keys of one parse: the record's rows and, in slice headers, the slice's own keys.
struct Key_Tables {
  const Field_Row* rows;
  size_t count;
  Slice_Place* place;  // NULL in the file header
};

// The record's rows are searched first, and a name found there is not looked up among the slice
// keys. A name in neither table is accepted and ignored.
int Apply_Key(HWND ctx, Brin_Image* ima, const Entry& entry, const Value_Store& store, const Key_Tables& keys)
{
  // Later slices have no rows, so their entries can reach nothing but the slice's own keys.
  const Field_Row* row = keys.rows != nullptr ? Field_Find_Key(keys.rows, keys.count, entry.name) : nullptr;
  if (row != nullptr)
    return row->store(ctx, ima, *row, Value_Of(row->type, store));
  if (keys.place != nullptr)
    for (const Slice_Key& key : Slice_Keys)
      if (strcmp(key.key, entry.name) == 0)
        key.set(keys.place, Value_Of(key.type, store));
  return 1;
}

// Entry i of a directory of words_per_entry words: false when it lies outside the area.
bool Take_Entry(const unsigned char* area, size_t size, int i, int words_per_entry, Entry* entry)
{
  // Entries do not run across a block's end. With 6 words per entry, entry 43 is the second of
  // block 1: 1 * 6 + 1 * 256 = word 262, byte 524.
  const uint64_t word = static_cast<uint64_t>(i % Entries_Per_Block) * static_cast<uint64_t>(words_per_entry) +
                        static_cast<uint64_t>(i / Entries_Per_Block) * Block_Words;
  // The stride comes from the file, so the whole entry is checked against the area before a byte
  // of it is read.
  if (2 * word + Entry_Size > size)
    return false;
  const unsigned char* e = area + 2 * word;
  memcpy(entry->name, e, 7);
  entry->name[7] = '\0';
  entry->type = static_cast<char>(e[7]);
  entry->index = U16(e + 8);
  entry->count = U16(e + 10);
  return true;
}

// The directory's entries in order: values loaded, dumped (but for later slices) and taken.
int Parse_Directory(HWND ctx, Brin_Image* ima, Parse_Kind kind, int entries, int words_per_entry,
                    const unsigned char* directory, size_t directory_size, const unsigned char* data,
                    size_t data_size, const Key_Tables& keys)
{
  Util_Message(ctx, MSG_TRACE_3, "in Imatron_Read_Header_2()");
  // Shared by all entries of the directory and zeroed at the start, so a number key met before any
  // number has been loaded reads 0.
  Value_Store store = {};
  for (int i = 0; i < entries; ++i) {
    Entry entry;
    if (!Take_Entry(directory, directory_size, i, words_per_entry, &entry)) {
      Refuse(ctx, "directory entry outside its area in Imatron header: ", std::to_string(i).c_str());
      return 0;
    }
    // Too many values are reported but do not refuse the file: an entry of 600 goes on with its
    // first 512. The cut must come before the range test and the load, since the stores hold no
    // more than that.
    if (entry.count > IMATRON_VALUES) {
      if (kind == PARSE_FILE_HEADER)
        Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Imatron file size(=" STYLE_BLUE "%d" STYLE_BLACK ") > %d",
                     entry.count, IMATRON_VALUES);
      else
        Util_Message(ctx, Msg_Level_Error,
                     MSG_ERROR_HEAD "file size(=" STYLE_BLUE "%d" STYLE_BLACK ") > %d in Imatron header", entry.count,
                     IMATRON_VALUES);
      entry.count = IMATRON_VALUES;
    }
    const size_t value_size = Value_Size(entry.type);
    if (value_size == 0 && kind == PARSE_LATER_SLICE)
      continue;
    if (value_size == 0 && kind == PARSE_FILE_HEADER) {
      Util_Message(ctx, Msg_Level_Error,
                   MSG_ERROR_HEAD "bad data type (=" STYLE_BLUE "%c" STYLE_BLACK ", tag=" STYLE_BLUE "%s" STYLE_BLACK
                                  ") in File Header",
                   entry.type, entry.name);
      return 0;
    }
    // Reached for the first slice header alone, the other two kinds having been dealt with above.
    if (value_size == 0) {
      Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "reading Imatron header");
      return 0;
    }
    // Values counted in words from 1: an index of 0 would start before the area.
    const uint64_t start = 2 * (static_cast<uint64_t>(entry.index) - 1);
    // Index 5 with two floats starts at byte 8 and needs 16 bytes. Index 0 needs its own test: its
    // start wraps to just below 2^64, and adding the size could wrap the sum back to a small
    // number that passes. An entry without values may have any index.
    if (entry.count > 0 && (entry.index == 0 || start + value_size * static_cast<size_t>(entry.count) > data_size)) {
      Refuse(ctx, "values outside their area in Imatron header: ", entry.name);
      return 0;
    }
    // A text entry without characters empties the text store, so its key sees an empty value and
    // not the text of an earlier entry.
    if (entry.count > 0)
      Load_Values(entry, data + start, &store);
    else if (entry.type == 'B')
      store.text[0] = '\0';
    if (kind != PARSE_LATER_SLICE && (entry.count > 0 || entry.type == 'B'))
      Dump_Values(ctx, entry, store);
    if (!Apply_Key(ctx, ima, entry, store, keys))
      return 0;
  }
  return 1;
}

// The slice's z from its target, ring and table offset, in single precision.
float Slice_Z(const Slice_Place& place)
{
  // Target 60 gives 20 * 8 - 20 = 140. With ring 3 (adding 8) and a table offset of 12.5, z is
  // 160.5.
  const float target = static_cast<float>(20 * (68 - place.target) - 20);
  // C++ division truncates toward zero, so ring -3 gives -1 and moves the slice by -8.
  const int ring_side = place.ring % 2;  // -1, 0 or 1, with the ring's sign
  return target + place.table + 8.0f * static_cast<float>(ring_side);
}

// The slice headers, each at the block its pointer gives; a pointer of 0 ends the stack.
bool Read_Slices(HWND ctx, Brin_Image* ima, Conv_Input* in, const Area_Directory& d)
{
  // One directory (sh) describes the entries of all slices. The values differ, so shd is read anew
  // for each slice.
  Area sh, shpt, shd;
  if (!Read_Area(ctx, in, d.sh_pos, d.sh_size, "SH", &sh) || !Read_Area(ctx, in, d.shpt_pos, d.shpt_size, "SHPT", &shpt))
    return false;
  const size_t pointers = static_cast<size_t>(d.shpt_size) * Pointers_Per_Block;
  // The slice count that NLEVEL set in the file header. A zero pointer lowers ima->z inside the
  // loop, so the planned count is kept here.
  const int slices = ima->z;
  for (int s = 0; s < slices; ++s) {
    // Must come before the pointer is read, since the slice count and the table size are separate
    // numbers in the file.
    if (static_cast<size_t>(s) >= pointers) {
      Refuse(ctx, "more slices than the slice pointer table holds in Imatron header: ", std::to_string(slices).c_str());
      return false;
    }
    const uint16_t block = U16(shpt.bytes + 2 * static_cast<size_t>(s));
    if (block == 0) {
      // Pointers 12, 20, 0 leave a record of 2 slices. The origin vector keeps the length it was
      // allocated with.
      ima->z = static_cast<uint16_t>(s);
      break;
    }
    Util_Message(ctx, MSG_TRACE, "--> sice:%d SHD pos:%d size:%d", s, block, d.shd_size);
    if (!Read_Area(ctx, in, block, d.shd_size, "SHD", &shd))
      return false;
    if (!Imatron_Read_Slice_Header(ctx, ima, s, d.sh_entries, d.words, sh.bytes, sh.size, shd.bytes, shd.size))
      return false;
  }
  return true;
}

// Control runs from block 0 to the file header, the origin vector and the slice headers. Each step
// needs numbers from the one before, so the order is fixed. The first failure ends the read with
// 0.
int Read_Imatron(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  unsigned char first[Block];
  if (!Conv_Input_Read(ctx, in, first, sizeof first))
    return 0;
  Area_Directory d = {};
  for (const Directory_Word& word : Directory_Words)
    d.*word.member = U16(first + word.offset);
  Trace_Directory(ctx, d);
  Area fh, fhd;
  if (!Read_Area(ctx, in, d.fh_pos, d.fh_size, "FH", &fh) || !Read_Area(ctx, in, d.fhd_pos, d.fhd_size, "FHD", &fhd) ||
      !Imatron_Read_Header_2(ctx, ima, d.fh_entries, d.words, fh.bytes, fh.size, fhd.bytes, fhd.size))
    return 0;
  // Has to follow the file header, which sets z, and come before the slices, which write their
  // origins into this vector.
  if (!Brin_Image_Alloc_Vector(ctx, &ima->g1.org_vect, &ima->g1.org_vect_len, ima->z, "ima->g1.org_vect") ||
      !Read_Slices(ctx, ima, in, d))
    return 0;
  // Taken once nothing more is read: the input then stands after the last slice header, where the
  // pixels begin. Another read placed before this line would move the offset.
  ima->file_offset = static_cast<uint32_t>(Conv_Input_Tell(in));
  return 1;
}

// Values the file does not state. They are set before the directories are parsed because a
// localization study later changes the axial scan type to a scout.
void Set_Fixed_Values(Brin_Image* ima)
{
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2 | FLAG_BYTE_ORDER_TRUSTED;
  ima->g2.pix_offset = -1000.0f;
  Field_One_Image(ima, 0, BRIN_MODALITY('C', 'T'));
  ima->scan_type = SCAN_AXIAL;
}

}  // namespace

int Imatron_Read_Header_2(HWND ctx, Brin_Image* ima, int entries, int words_per_entry,
                          const unsigned char* fh, size_t fh_size, const unsigned char* fhd,
                          size_t fhd_size)
{
  Header_Dump_Title(ctx, "Imatron File Header");
  // No Slice_Place is given, which keeps names such as XORG in the file header from being taken as
  // slice keys.
  const Key_Tables keys = {File_Keys, sizeof File_Keys / sizeof File_Keys[0], nullptr};
  return Parse_Directory(ctx, ima, PARSE_FILE_HEADER, entries, words_per_entry, fh, fh_size, fhd, fhd_size, keys);
}

int Imatron_Read_Slice_Header(HWND ctx, Brin_Image* ima, int slice, int entries, int words_per_entry,
                              const unsigned char* sh, size_t sh_size, const unsigned char* shd,
                              size_t shd_size)
{
  if (slice == 0)
    Util_Message(ctx, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "------ ------ Imatron Slice %d Header ------ ------",
                 slice);
  // Fresh for each slice: a key missing from this header counts as 0 and is not carried over from
  // the slice before.
  Slice_Place place;
  // Matrix size, tube values and patient position belong to the whole record and are taken from
  // slice 0 alone.
  const Key_Tables keys = {slice == 0 ? First_Slice_Keys : nullptr,
                           slice == 0 ? sizeof First_Slice_Keys / sizeof First_Slice_Keys[0] : 0, &place};
  if (!Parse_Directory(ctx, ima, slice == 0 ? PARSE_FIRST_SLICE : PARSE_LATER_SLICE, entries, words_per_entry, sh,
                       sh_size, shd, shd_size, keys))
    return 0;
  // A slice beyond the origin vector is still parsed, but its place is dropped.
  if (static_cast<uint32_t>(slice) < ima->g1.org_vect_len) {
    Vect4& origin = ima->g1.org_vect[slice];
    // The copy brings a z of 0 with it, so the computed z must be stored after it.
    origin = place.origin;
    origin.z = Slice_Z(place);
  }
  return 1;
}

void Imatron_Set_Date(Brin_Date* date, const char* text)
{
  const size_t n = strlen(text);
  // isalpha is undefined for negative values, which a plain char above 127 can be, hence the cast.
  auto letter = [text](size_t i) { return isalpha(static_cast<unsigned char>(text[i])) != 0; };
  const char* date_template = "mm-dd-yy";
  // "05JAN1999" has letters at positions 2 to 4 and takes this form. The length test comes first,
  // so those positions exist before they are read.
  if (n >= 5 && letter(2) && letter(3) && letter(4)) {
    date_template = "ddmmmyyyy";
  } else {
    // The pieces between runs of '-'.
    std::string pieces[2];
    // Advances to 0 at the first character of the first piece, so leading dashes and runs of
    // dashes make no empty pieces.
    int piece = -1;
    bool in_piece = false;
    for (const char* p = text; *p != '\0' && piece < 2; ++p) {
      if (*p == '-') {
        in_piece = false;
        continue;
      }
      // The increment runs only at the start of a piece. The third piece ends the scan, since the
      // first two settle the form.
      if (!in_piece && ++piece >= 2)
        break;
      in_piece = true;
      pieces[piece] += *p;
    }
    // The month is recognized by its length of 3: "JAN-05-99" gives mmm-dd-yy and "05-JAN-99"
    // gives dd-mmm-yy, while "01-05-99" keeps mm-dd-yy.
    if (pieces[0].size() == 3)
      date_template = "mmm-dd-yy";
    else if (pieces[1].size() == 3)
      date_template = "dd-mmm-yy";
  }
  Brin_Date_Set_From_Str(date, text, date_template);
}

int Imatron_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Imatron_Read_Header()");
  Set_Fixed_Values(ima);
  // A manufacturer the record already has is kept.
  if (ima->g4.manufacturer == nullptr && !Brin_Image_Set_Text(ctx, &ima->g4.manufacturer, "Imatron", "ima->g4.manufacturer"))
    return 0;
  return Conv_Input_With_Record(ctx, ima, Read_Imatron);
}

// Until this has run, the format table does not lead to this reader.
void Imatron_Register(void)
{
  Brin_Format_Register_Header(FORMAT_IMATRON, Imatron_Read_Header);
}
