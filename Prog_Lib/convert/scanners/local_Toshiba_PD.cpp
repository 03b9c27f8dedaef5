// Toshiba PD file sets (format 68): the text headers, the PD file's study, series and image
// blocks, and the pilot files, each read through its own cursor.
#include "local_Toshiba_PD.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_header_text.h"
#include "conv_input.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Unit of the PD file's addressing: Read_Block multiplies a block number by it, and each block
// buffer and Field_Block is declared with it, so offsets used in a block must stay below 512.
constexpr size_t Block_Bytes = 512;
constexpr size_t Pilot_Header_Bytes = 32;
constexpr uint32_t Pilot_Pixel_Offset = 512;
constexpr uint16_t Pilot_Side = 512;
constexpr int Text_Headers = 5;
constexpr int Pilot_Files = 9;
constexpr int Text_Header_Lines = 18;
constexpr uint32_t Text_Line_Limit = 260;  // a line of this many characters stops its file
// Toshiba_PD_Read_File assigns this to the whole flags word, and Set_Axis_Order later ORs
// Flag_Axis_Order into it, giving 0x31 for a series of known axis order. The assignment therefore
// has to come before the series blocks are read.
constexpr uint32_t Flags_Centred = 0x30;
constexpr uint32_t Flag_Axis_Order = 0x1;
constexpr size_t Name_Room = 1024;

// The two warnings about a file set keep the word as the scanner's software spelt it.
#define PD_WARNING STYLE_EMPH_ON STYLE_YELLOW "WARINIG:" STYLE_BLACK " "

const Field_Dump Plain_Line = {"", "", 0};
const Field_Dump Black_Line = {STYLE_BLACK, "", 0};

// The cast keeps the result in 0 to 65535 before it is widened, so a block number such as 0x8001
// gives 32769 and not a negative file offset. Fields that are signed are cast back to int16_t by
// their caller.
uint16_t U16_At(const unsigned char* block, size_t at)
{
  return static_cast<uint16_t>(Util_Get_Short(0, block + at));
}

float VAX_At(const unsigned char* block, size_t at) { return Util_Get_VAX_Float(0, block + at); }

// A negative number selects the title without a two-digit number, as used for the PD file itself.
// Otherwise number and suffix are joined to what, so "S", 2 and ";2" print as "S02;2".
void Title(HWND owner, const char* what, const char* kind, int number, const char* suffix)
{
  if (number < 0)
    Util_Message(owner, Header_Dump_Level,
                 STYLE_BLACK STYLE_EMPH_ON "----- ----- Toshiba \"%s\" %s ----- -----", what, kind);
  else
    Util_Message(owner, Header_Dump_Level,
                 STYLE_BLACK STYLE_EMPH_ON "----- ----- Toshiba \"%s%02d%s\" %s ----- -----", what,
                 number, suffix, kind);
}

// The list of files used is open in the first record only (copies do not take it).
void List_File_Add(Brin_Image* ima, const char* name)
{
  if (ima->list_file != nullptr)
    fprintf(ima->list_file, "%s\n", name);
}

// The companion "<folder><name>.<kind><nn>", exact spelling first, then any letter case; with
// the forms of a text header or a pilot, the suffixes "", ";2" and ";3" in that order. The
// suffix found goes to *suffix.
bool Find_Companion(const Brin_Image* ima, const char* kind, int number, bool forms,
                    char* found, const char** suffix)
{
  // Static, because *suffix hands out a pointer into this table that the caller goes on using
  // after the return.
  static const char* const Suffixes[] = {"", ";2", ";3"};
  const int count = forms ? 3 : 1;
  for (int k = 0; k < count; ++k) {
    char wanted[Name_Room];
    // With name "ABC", kind "S" and number 2 the names tried are "ABC.S02", "ABC.S02;2" and
    // "ABC.S02;3", and the first one found wins. Without forms the loop stops after the bare name.
    snprintf(wanted, sizeof wanted, "%s.%s%02d%s", ima->name, kind, number, Suffixes[k]);
    if (Brin_Find_Companion(ima->path != nullptr ? ima->path : "", wanted, found, Name_Room)) {
      if (suffix != nullptr)
        *suffix = Suffixes[k];
      return true;
    }
  }
  // Nothing is reported here, because a missing companion means different things to the callers:
  // text headers and pilots are passed over silently, while a missing pixel file gets a warning
  // from Toshiba_PD_Read_File.
  return false;
}

// ---- text headers --------------------------------------------------------------------------

// The model of a first line: the word after "TOSHIBA" and one separator, up to its first blank.
// A line that ends with "TOSHIBA" gives none (the separator would be past the line's end).
int Take_Model(HWND owner, Brin_Image* ima, const char* line)
{
  // The search is case-sensitive. A model already in the record is kept, so the first text header
  // that supplies one decides. Returns 0 only when storing the text fails; a line without a model
  // is no failure.
  const char* word = strstr(line, "TOSHIBA");
  if (word == nullptr || ima->g4.model != nullptr)
    return 1;
  const char* after = word + strlen("TOSHIBA");
  if (*after == '\0')
    return 1;
  // For "TOSHIBA ABC-1 X" the separator is stepped over and the copy stops at the next blank,
  // which gives "ABC-1". Two blanks after the word give an empty model, which is not stored.
  const std::string model(after + 1, strcspn(after + 1, " "));
  return model.empty() || Brin_Image_Set_Text(owner, &ima->g4.model, model.c_str(), "ima->g4.model");
}

// Collected over all lines of one text header, since the two phrases may stand on different lines.
// Each file starts with both marks false.
struct Position_Seen {
  bool head_or_feet, supine;
};

// The tests are independent of each other, so when a line or a later line holds the opposite
// phrase, the last match made stays in the record.
void Take_Position(Brin_Image* ima, const char* line, Position_Seen* seen)
{
  if (strstr(line, "Head First") != nullptr) {
    ima->g3.patient_orientation = 0x10;
    seen->head_or_feet = true;
  }
  if (strstr(line, "Feet First") != nullptr) {
    ima->g3.patient_orientation = 0x20;
    seen->head_or_feet = true;
  }
  if (strstr(line, "Supine") != nullptr) {
    ima->g3.patient_rotation = 1;
    seen->supine = true;
  }
  if (strstr(line, "Prone") != nullptr)
    ima->g3.patient_rotation = 2;
}

// ---- block 0 -------------------------------------------------------------------------------

// Names are taken while still empty: the first value met wins.
int Set_Patient_Name(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return Make_Brin_Name_From_Format(&ima->g3.patient_name, "%36.36s", value.text, 0);
}

int Set_Physician(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return Make_Brin_Name_From_Format(&ima->g3.physician, "%36.36s", value.text, 0);
}

int Set_Operator(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return Make_Brin_Name_From_Format(&ima->g3.operator_name, "%36.36s", value.text, 0);
}

// Block 0 is packed: the texts run without gaps up to byte 206, where Toshiba_PD_Read_File finds
// the series count. The block numbers of the series follow from 208, and the sex at 408 ends the
// 200 bytes, or 100 entries, they can occupy. The one-byte series numbers start at 410.
const Field_Row Block_0_Rows[] = {
    FIELD_TEXT_AT(0, 14, " study ID:         ", "%s", FIELD_UNSET_ONLY | FIELD_EMPTY_SKIPS, g1.study_ID),
    FIELD_SET_AT(14, FIELD_TEXT, 36, " Patient Name:     ", "%-36.36ss", Set_Patient_Name, "ima->g3.patient_name"),
    FIELD_TEXT_AT(50, 36, "Study description:     ", "%-36.36s", FIELD_UNSET_ONLY | FIELD_TRIM_STORED, g1.study_comment),
    FIELD_TEXT_AT(86, 120, " Hospital:         ", "%s", FIELD_UNSET_ONLY | FIELD_EMPTY_SKIPS, g3.hospital_name),
    FIELD_SET_AT(408, FIELD_TEXT, 1, " Patient Sex:      ", "%s", Field_Set_Sex, "ima->g3.patient_sex"),
};

// ---- series blocks -------------------------------------------------------------------------

struct Axis_Order {
  const char* code;
  uint16_t scan_type;
  uint8_t row, col;
};
// The last letter of the code decides the plane: Z gives axial, Y coronal and X sagittal. Only the
// axial pair exchanges row and column with the order of the first two letters.
const Axis_Order Axis_Orders[] = {
    {"XYZ", SCAN_AXIAL, 2, 4},    {"YXZ", SCAN_AXIAL, 4, 2},    {"XZY", SCAN_CORONAL, 2, 5},
    {"ZXY", SCAN_CORONAL, 2, 5},  {"YZX", SCAN_SAGITTAL, 4, 5}, {"ZYX", SCAN_SAGITTAL, 4, 5},
};

// An unknown code is no failure: the record keeps the scan type and orientation it had, and
// Flag_Axis_Order is not set. The scan type matters later, because Toshiba_PD_Read_Image_Block
// uses it to choose the coordinate that receives the slice position.
int Set_Axis_Order(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  for (const Axis_Order& order : Axis_Orders)
    if (strncmp(value.text, order.code, 3) == 0) {
      ima->scan_type = order.scan_type;
      ima->g1.orient_row = order.row;
      ima->g1.orient_col = order.col;
      ima->flags |= Flag_Axis_Order;
    }
  return 1;
}

// The same nine characters at 2 fill the study, series and image dates. The z taken from 314 is
// the number of images in the series, and Toshiba_PD_Read_Series uses it to walk the block numbers
// that follow from 316.
const Field_Row Series_Rows[] = {
    FIELD_DATE_AT(2, 9, "dd-ccc-yy", nullptr, nullptr, FIELD_OVERWRITE, g1.study_date),
    FIELD_DATE_AT(2, 9, "dd-ccc-yy", nullptr, nullptr, FIELD_OVERWRITE, g1.series_date),
    FIELD_DATE_AT(2, 9, "dd-ccc-yy", nullptr, nullptr, FIELD_OVERWRITE, g1.image_date),
    FIELD_SET_AT(48, FIELD_TEXT, 36, "Refering doctor?:         ", "%-36.36s", Set_Physician, "ima->g3.physician"),
    FIELD_SET_AT(84, FIELD_TEXT, 36, "operator?:                ", "%-36.36s", Set_Operator, "ima->g3.operator"),
    FIELD_AT(250, FIELD_U16, nullptr, nullptr, FIELD_OVERWRITE, x),
    FIELD_AT(252, FIELD_U16, nullptr, nullptr, FIELD_OVERWRITE, y),
    FIELD_SET_AT(256, FIELD_TEXT, 3, nullptr, nullptr, Set_Axis_Order, "ima->scan_type"),
    FIELD_AT(314, FIELD_U16, nullptr, nullptr, FIELD_OVERWRITE, z),
};

// The series block's lines of values the reader does not interpret, in offset order.
void Dump_Series(HWND owner, const unsigned char* b)
{
  const int level = Header_Dump_Level;
  char text[32];
  // All calls share the one buffer, so a message can hold only one text_at result; a second would
  // overwrite the first before printing. The width must stay below 32 to leave room for the
  // terminator, and the widest used is 30.
  auto text_at = [&](size_t at, size_t width) {
    memcpy(text, b + at, width);
    text[width] = '\0';
    return text;
  };
  Util_Message(owner, level, STYLE_BLACK "-   data ? (0x0D0):   %04X %04X", U16_At(b, 208), U16_At(b, 210));
  Util_Message(owner, level, STYLE_BLACK "-   string ? (0x0D4): %s", text_at(212, 30));
  Util_Message(owner, level, STYLE_BLACK "-   res ? (0x0FA):   %dx%d %d", U16_At(b, 250), U16_At(b, 252), U16_At(b, 254));
  Util_Message(owner, level, STYLE_BLACK "-   orientation (0x100): %s", text_at(256, 3));
  Util_Message(owner, level, STYLE_BLACK "-   data ? (0x116):   %04X %04X %04X %04X", U16_At(b, 278),
               U16_At(b, 280), U16_At(b, 282), U16_At(b, 284));
  Util_Message(owner, level, STYLE_BLACK "-   data ? (0x136):   %04X %04X", U16_At(b, 310), U16_At(b, 312));
  Util_Message(owner, level, STYLE_BLACK "-   string ? (0x1D2): %s", text_at(466, 6));
  Util_Message(owner, level, STYLE_BLACK "-   data ? (0x1D8):   %04X %04X %04X %04X", U16_At(b, 472),
               U16_At(b, 474), U16_At(b, 476), U16_At(b, 478));
  Util_Message(owner, level, STYLE_BLACK "-   data ? (0x1E-):   %04X   %s", U16_At(b, 484), text_at(490, 10));
  Util_Message(owner, level, STYLE_BLACK "-   data ? (0x1F-):   %04X   %04X %04X %04X %04X", U16_At(b, 500),
               U16_At(b, 504), U16_At(b, 506), U16_At(b, 508), U16_At(b, 510));
}

// ---- image blocks --------------------------------------------------------------------------

const Field_Row Image_Rows[] = {
    FIELD_DATE_AT(2, 8, "hh:mm:ss", nullptr, nullptr, FIELD_OVERWRITE, g1.series_time),
    FIELD_DATE_AT(2, 8, "hh:mm:ss", nullptr, nullptr, FIELD_OVERWRITE, g1.image_time),
    FIELD_AT(148, FIELD_VAX, nullptr, nullptr, FIELD_OVERWRITE, g1.thick.x),
    FIELD_AT(152, FIELD_VAX, nullptr, nullptr, FIELD_OVERWRITE, g1.thick.y),
    FIELD_AT(156, FIELD_VAX, nullptr, nullptr, FIELD_OVERWRITE, g1.thick.z),
};

// Only prints: the record is filled from Image_Rows by the caller. Several ranges are shown twice
// in different readings, so a repeated value in the dump does not mean a repeated field.
void Dump_Image(HWND owner, const unsigned char* b)
{
  const int level = Header_Dump_Level;
  auto f = [&](size_t at) { return static_cast<double>(VAX_At(b, at)); };
  // Going through int16_t makes 0xFFFF print as -1 instead of 65535.
  auto i16 = [&](size_t at) { return static_cast<int>(static_cast<int16_t>(U16_At(b, at))); };
  auto i8 = [&](size_t at) { return static_cast<int>(static_cast<int8_t>(b[at])); };
  char time[9];
  memcpy(time, b + 2, 8);
  time[8] = '\0';
  Util_Message(owner, level, "==== %2d ===== %s", U16_At(b, 0), time);
  Util_Message(owner, level, STYLE_BLACK "-   float ? (0x082): %8.4f", f(130));
  Util_Message(owner, level, STYLE_BLACK "-   data ? (0x08A):   %04X (%d)", U16_At(b, 138), U16_At(b, 138));
  Util_Message(owner, level, STYLE_BLACK "-   data ? (0x08C):   %d (?),  %d (Encoding),  %d (PE/SE)",
               U16_At(b, 140), U16_At(b, 144), U16_At(b, 146));
  Util_Message(owner, level, STYLE_BLACK "-   float ? (0x094): %8.4f %8.4f %8.4f", f(148), f(152), f(156));
  Util_Message(owner, level, STYLE_BLACK "-   Voxel size: %8.4f (RO) %8.4f (PE) %8.4f (SS)", f(160), f(164), f(168));
  Util_Message(owner, level, STYLE_BLACK "-   Pos: %8.4f (X)  %8.4f (Y)", f(180), f(194));
  Util_Message(owner, level, STYLE_BLACK "-   float ? (0x0BC): %8.4f", f(188));
  Util_Message(owner, level, STYLE_BLACK "-   byte ? (0x0C6):   %02X (%d)", b[198], i8(198));
  char text[65];
  memcpy(text, b + 200, 64);
  text[64] = '\0';
  Util_Message(owner, level, STYLE_BLACK "=     string ? (0x0C8): %s", text);
  // Prints the 16 bytes from at as signed 16-bit values. The call at 284 covers 284 to 299 and so
  // includes the three level values at 288, 290 and 292, which get a line of their own as well.
  auto eight = [&](const char* label, size_t at) {
    Util_Message(owner, level, STYLE_BLACK "%s %d %d %d %d %d %d %d %d", label, i16(at), i16(at + 2),
                 i16(at + 4), i16(at + 6), i16(at + 8), i16(at + 10), i16(at + 12), i16(at + 14));
  };
  eight("-   data ? (0x11C):", 284);
  Util_Message(owner, level, STYLE_BLACK "-   Level (0x120):  %d (A), %d (B),  %d (C)", i16(288), i16(290), i16(292));
  eight("-   data ? (0x12C):", 300);
  // Three lines of eight signed bytes, at 328, 336 and 344. The first four bytes of the last line
  // are printed once more below as a float.
  for (size_t at = 328; at < 352; at += 8)
    Util_Message(owner, level, STYLE_BLACK "-   data ? (0x%03X: %d %d %d %d %d %d %d %d", static_cast<unsigned>(at),
                 i8(at), i8(at + 1), i8(at + 2), i8(at + 3), i8(at + 4), i8(at + 5), i8(at + 6), i8(at + 7));
  Util_Message(owner, level, STYLE_BLACK "-   float ? (0x158): %8.4f", f(344));
}

// Reads the 512-byte block at block number number of the PD file.
bool Read_Block(HWND owner, Conv_Input* in, uint16_t number, unsigned char* block)
{
  // Block 3 starts at byte 1536. Seeking each time lets the tables name blocks in any order, and a
  // failed seek skips the read.
  return Conv_Input_Seek(owner, in, uint64_t{number} * Block_Bytes) &&
         Conv_Input_Read(owner, in, block, Block_Bytes);
}

// ---- the whole set -------------------------------------------------------------------------

// Opens a companion file; "Unable to open file" is reported by the cursor.
bool Open_File(HWND owner, Conv_Input* in, const char* name)
{
  return Conv_Input_Open_File(owner, in, name, MSG_WARNING) != 0;
}

// Step 2: the text headers that exist, read into the first record. false when one cannot be
// opened.
bool Read_Text_Headers(HWND owner, Brin_Image* ima)
{
  // Tries S00 to S04. A number without a file is skipped, but a file that was found and cannot be
  // opened ends the whole set.
  for (int number = 0; number < Text_Headers; ++number) {
    char name[Name_Room];
    const char* suffix = "";
    if (!Find_Companion(ima, "S", number, true, name, &suffix))
      continue;
    Conv_Input in;
    if (!Open_File(owner, &in, name))
      return false;
    Title(owner, "S", "Header", number, suffix);
    // The result is deliberately not tested: 0 means only that the position was not fully stated,
    // which has been reported, and the set can still be read.
    Toshiba_PD_Read_Text_Header(owner, &in, ima, name);
    Conv_Input_Close(&in);
    List_File_Add(ima, name);
  }
  return true;
}

// Step 4: image numbers counted within each run of one series number.
void Number_Images(Brin_Image** list, int count)
{
  // Series numbers 1, 1, 2 with images in each give image numbers 1, 2, 1. A record with z of 0
  // gets a number but does not use it up, so the next record of the same series receives the same
  // one. A series number that returns after another starts again at 1.
  uint32_t counter = 1;
  uint32_t series = list[0]->g1.series_num;
  for (int k = 0; k < count; ++k) {
    Brin_Image* ima = list[k];
    if (ima->g1.series_num != series) {
      series = ima->g1.series_num;
      counter = 1;
    }
    ima->g1.image_num = counter;
    if (ima->z != 0)
      ++counter;
  }
}

// Step 5: one record per pilot file after the kept records, a copy of the first record (the
// series record, or the study record kept when no series was). false after a failure.
bool Read_Pilots(HWND owner, Brin_Image*** list, int* count, int first_position)
{
  for (int number = 0; number < Pilot_Files; ++number) {
    char name[Name_Room];
    const char* suffix = "";
    if (!Find_Companion((*list)[0], "G", number, true, name, &suffix))
      continue;
    Title(owner, "G", "Pilot", number, suffix);
    const int index = *count;
    // The resize works through the list pointer and may replace the array, so the new record is
    // fetched from *list only afterwards. The count is raised only once the resize has succeeded,
    // which keeps it equal to the number of records.
    if (Brin_Image_Header_Resize_List(list, index + 1) != index + 1)
      return false;
    *count = index + 1;
    Brin_Image* ima = (*list)[index];
    uint64_t size = 0;
    // The record's size field has 32 bits, so a larger file is entered as UINT32_MAX. If the size
    // cannot be had, the value copied from the first record stays.
    if (Conv_Input_File_Size(name, &size))
      ima->file_size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    // Continues the numbering after the kept records. With three series kept, the first pilot has
    // index 3 and becomes 3 + 1 = 4. With none kept, the study record still occupies index 0, so
    // the first pilot has index 1 and becomes 1 + 0 = 1.
    ima->g1.series_num = static_cast<uint32_t>(first_position + index);
    Conv_Input in;
    if (!Open_File(owner, &in, name))
      return false;
    const int read = Toshiba_PD_Read_Pilot(owner, &in, ima, name);
    Conv_Input_Close(&in);
    if (!read)
      return false;
    List_File_Add((*list)[0], name);
  }
  return true;
}

Brin_Image** Read_Set(HWND owner, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  // The text headers come before the PD file because the series records are made as copies of this
  // first record, and so take over the model and patient position found here.
  if (!Read_Text_Headers(owner, ima))
    return Field_Refuse_List(owner, list);
  List_File_Add(ima, ima->input);
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, nullptr, MSG_WARNING))
    return Field_Refuse_List(owner, list);
  unsigned char block_0[Block_Bytes];
  if (!Conv_Input_Read(owner, &in, block_0, sizeof block_0)) {
    Conv_Input_Close(&in);
    return Field_Refuse_List(owner, list);
  }
  Title(owner, "PD", "File", -1, "");
  bool failed = false;
  // The list is passed by address because it is resized inside. The refusals below must use this
  // updated pointer, not the one Read_Set was called with.
  const int kept = Toshiba_PD_Read_File(owner, &in, block_0, &list, &failed);
  Conv_Input_Close(&in);
  if (failed)
    return Field_Refuse_List(owner, list);
  // With no series kept, list[0] is the study record alone: the pilots copy it, and it goes.
  int count = kept > 0 ? kept : 1;
  if (kept > 0)
    Number_Images(list, kept);
  if (!Read_Pilots(owner, &list, &count, kept > 0 ? 1 : 0))
    return Field_Refuse_List(owner, list);
  // The open list of files is handed to the first pilot before the study record is freed. With two
  // pilots count is 3, and the move shifts both pilots and the closing NULL down by one. With no
  // pilot count is 1 and only the NULL moves, which leaves list[0] empty for the test that
  // follows.
  if (kept == 0) {
    if (list[1] != nullptr)
      list[1]->list_file = list[0]->list_file;
    Brin_Image_Free_Header(owner, list[0]);
    memmove(list, list + 1, sizeof *list * static_cast<size_t>(count));  // the NULL too
    if (list[0] == nullptr) {
      Util_Message(owner, Msg_Level_Warning, MSG_WARNING_HEAD "No series and no pilot in the file set");
      return Field_Refuse_List(owner, list);
    }
  }
  return list;
}

}  // namespace

// Returns 1 when the file stated both head or feet first and supine, otherwise 0 after the
// warning. Leaving the loop early, for whatever reason, still leads to that check, with the
// phrases seen so far.
int Toshiba_PD_Read_Text_Header(HWND owner, Conv_Input* in, Brin_Image* ima, const char* name)
{
  Header_Text text;
  Header_Text_Start(&text, owner, in, Header_Text_Key_Words(Text_Line_Limit));
  Position_Seen seen = {false, false};
  for (int line = 0; line < Text_Header_Lines; ++line) {
    if (!Header_Text_Next_Line(&text))
      break;  // a line too long or a read error, reported: the rest of the file is skipped
    Util_Message(owner, Header_Dump_Level, "%s", text.line);
    if (line == 0 && !Take_Model(owner, ima, text.line))
      break;
    Take_Position(ima, text.line, &seen);
    // Tested after the line has been used, so that a last line that ends with the file still
    // counts.
    if (text.ended)
      break;
  }
  if (seen.head_or_feet && seen.supine)
    return 1;
  Util_Message(owner, Msg_Level_Warning, PD_WARNING "Undefine patinet orientation in " STYLE_BLUE "%s", name);
  Util_Message(owner, Msg_Level_Warning, STYLE_EMPH_ON "Please contact Brindlecor for assistance");
  return 0;
}

// The return value is the number of series kept, and 0 is also a valid result, so failure is told
// apart by *failed. It is set first and cleared only at the end, which makes every early return a
// failure.
int Toshiba_PD_Read_File(HWND owner, Conv_Input* in, const unsigned char* block_0,
                         Brin_Image*** list, bool* failed)
{
  *failed = true;
  Brin_Image* ima = (*list)[0];
  ima->g2.pix_swap = 0;
  ima->modality = ('M' << 8) | 'R';
  ima->file_offset = 0;
  ima->g2.pix_store = 16;
  ima->g2.pix_sign = 0;
  ima->flags = Flags_Centred;
  if (ima->g4.manufacturer == nullptr &&
      !Brin_Image_Set_Text(owner, &ima->g4.manufacturer, "Toshiba", "ima->g4.manufacturer"))
    return 0;
  const Field_Block block = {block_0, Block_Bytes, 0, in->name};
  if (!Field_Rows_Read(owner, ima, Block_0_Rows, block, Plain_Line))
    return 0;
  const int n = U16_At(block_0, 206);
  if (n > TOSHIBA_PD_MAX_SERIES) {
    Util_Message(owner, Msg_Level_Warning,
                 MSG_WARNING_HEAD "%d series: the study block has room for %d", n, TOSHIBA_PD_MAX_SERIES);
    return 0;
  }
  Util_Message(owner, Header_Dump_Level, "    This file has %d series", n);
  // The study record as block 0 and the text headers left it, for the pilots when no series is
  // kept: the cut below would free every record made from it.
  if (n > 0 && Brin_Image_Header_Resize_List(list, n) != n)
    return 0;
  // i counts the entries of block 0 and j the records filled. With block numbers 5, 0, 9 the first
  // series goes to record 0, the second is skipped, and the third, whose pixels are in P03, goes
  // to record 1. Both skips happen before record j is changed, so the next series finds it as it
  // was copied.
  int j = 0;
  for (int i = 0; i < n; ++i) {
    const uint16_t number = U16_At(block_0, 208 + 2 * static_cast<size_t>(i));
    if (number == 0) {
      Util_Message(owner, Header_Dump_Level, "    Series[%d]: Not present", i);
      continue;
    }
    char name[Name_Room];
    if (!Find_Companion((*list)[j], "P", i + 1, false, name, nullptr)) {
      char wanted[Name_Room];
      snprintf(wanted, sizeof wanted, "%s%s.P%02d", ima->path != nullptr ? ima->path : "",
               ima->name, i + 1);
      Util_Message(owner, Msg_Level_Warning, PD_WARNING "Unable to locate pixel file " STYLE_BLUE "%s", wanted);
      continue;
    }
    Brin_Image* series = (*list)[j];
    free(series->file_data);
    series->file_data = nullptr;
    if (!Brin_Image_Set_Text(owner, &series->file_data, name, "(*ima_list)[j]->file_data"))
      return 0;
    uint64_t size = 0;
    if (Conv_Input_File_Size(name, &size))
      series->file_size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    List_File_Add((*list)[0], name);
    series->g1.series_num = block_0[410 + i];
    unsigned char series_block[Block_Bytes];
    if (!Read_Block(owner, in, number, series_block))
      return 0;
    if (!Toshiba_PD_Read_Series(owner, in, series_block, series))
      return 0;
    ++j;
  }
  // Keep one record when no series was kept: the pilots copy it.
  const int keep = j > 0 ? j : 1;
  // Drops the unused copies at the end: three entries with two kept cut the list to 2. When n is 0
  // the list was never enlarged and already holds its one record.
  if (keep != n && n > 0 && Brin_Image_Header_Resize_List(list, keep) != keep)
    return 0;
  *failed = false;
  return j;
}

// Returns 0 on failure and otherwise the image count, with 1 standing for an empty series, so that
// the caller keeps the record of a series without images.
int Toshiba_PD_Read_Series(HWND owner, Conv_Input* in, const unsigned char* block,
                           Brin_Image* ima)
{
  ima->file_offset = 0;
  char date[10];
  memcpy(date, block + 2, 9);
  date[9] = '\0';
  const uint16_t title = U16_At(block, 0);
  Util_Message(owner, Header_Dump_Level, "---- %2d ---- %s (%02X)", title, date, title & 0xFF);
  const Field_Block fields = {block, Block_Bytes, 0, in->name};
  if (!Field_Rows_Read(owner, ima, Series_Rows, fields, Plain_Line))
    return 0;
  Dump_Series(owner, block);
  // Valid only after the rows above have been read, as they store the image count in z.
  const int z = ima->z;
  if (z > TOSHIBA_PD_MAX_IMAGES) {
    Util_Message(owner, Msg_Level_Warning,
                 MSG_WARNING_HEAD "%d images: the series block has room for %d", z, TOSHIBA_PD_MAX_IMAGES);
    return 0;
  }
  Util_Message(owner, Header_Dump_Level, "    This series has %d images", z);
  for (int k = 0; k < z; ++k) {
    unsigned char image[Block_Bytes];
    if (!Read_Block(owner, in, U16_At(block, 316 + 2 * static_cast<size_t>(k)), image))
      return 0;
    // All images of the series go into this one record, so the time, thickness and position of the
    // last accepted block are the ones that stay. A block that is not accepted is passed over
    // without ending the series.
    Toshiba_PD_Read_Image_Block(owner, image, ima);
  }
  return z > 0 ? z : 1;
}

int Toshiba_PD_Read_Image_Block(HWND owner, const unsigned char* block, Brin_Image* ima)
{
  // In a time such as "09:41:07", stored from byte 2, the first colon falls on byte 4. A block
  // without it is not taken for an image block, and the record is left untouched.
  if (block[4] != ':')
    return 0;
  Dump_Image(owner, block);
  const Field_Block fields = {block, Block_Bytes, 0, "image block"};
  Field_Rows_Read(owner, ima, Image_Rows, fields, Black_Line);
  // One stored position serves every plane, and the scan type set from the series block selects
  // the coordinate. For axial images the sign is turned, so 12.5 becomes an org.z of -12.5. With
  // another scan type the origin is left alone.
  const float position = VAX_At(block, 180);
  if (ima->scan_type == SCAN_AXIAL)
    ima->g1.org.z = -position;
  else if (ima->scan_type == SCAN_SAGITTAL)
    ima->g1.org.x = position;
  else if (ima->scan_type == SCAN_CORONAL)
    ima->g1.org.y = position;
  return 1;
}

// The record arrives as a copy of the first one, so whatever does not hold for a pilot must be
// overwritten here: size, image count, pixel offset, flags and pixel file. Fields not set here,
// such as the image date, keep their copied values. Returns 0 only when the 32-byte header cannot
// be read.
int Toshiba_PD_Read_Pilot(HWND owner, Conv_Input* in, Brin_Image* ima, const char* name)
{
  ima->modality = ('S' << 8) | 'C';
  ima->x = ima->y = Pilot_Side;
  ima->z = 1;  // a pilot file holds one image, whatever the series it was copied from
  ima->file_offset = Pilot_Pixel_Offset;
  ima->flags = 0;
  ima->g2.pix_store = 16;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 0;
  free(ima->file_data);
  ima->file_data = nullptr;
  if (!Brin_Image_Set_Text(owner, &ima->file_data, name, "ima->file_data"))
    return 1;  // the record stays without its pixels; reading goes on
  unsigned char header[Pilot_Header_Bytes];
  if (!Conv_Input_Read(owner, in, header, sizeof header))
    return 0;
  char time[9], date[10];
  // Time and date are stored without terminators, at 8 to 15 and 16 to 24 of the header, so they
  // are copied out and closed before parsing.
  memcpy(time, header + 8, 8);
  time[8] = '\0';
  memcpy(date, header + 16, 9);
  date[9] = '\0';
  Brin_Time_Set_From_Str(&ima->g1.series_time, time, "hh:mm:ss");
  Brin_Date_Set_From_Str(&ima->g1.study_date, date, "dd-ccc-yy");
  return 1;
}

Brin_Image** Toshiba_PD_Read_Header(HWND owner, Brin_Image** list)
{
  Util_Message(owner, MSG_TRACE_2, "in Toshiba_PD_Read_Header()");
  Brin_Image* ima = list[0];
  // The companions are looked up on disk by the record's name, so input from memory or a record
  // without a name cannot be resolved into a set and is refused.
  if (ima->input_type != INPUT_FILE || ima->name == nullptr) {
    Brin_Multi_Part_Note(owner, FORMAT_TOSHIBA_PD);
    return Field_Refuse_List(owner, list);
  }
  return Read_Set(owner, list);
}

void Toshiba_PD_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_TOSHIBA_PD, Toshiba_PD_Read_Header);
}
