// The raw image file's header: lines of key:value tokens, comments after '*' or '#'.
#include "local_Raw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_header_text.h"
#include "conv_input.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// A line holds at most 511 characters; the 512th refuses the header.
constexpr uint32_t Line_Limit = 512;
// The dump line's buffer, its terminating zero included.
constexpr size_t Dump_Line_Size = 92;
// The pixel file's joined name has room for 255 characters.
constexpr size_t Data_File_Size = 256;
// The colon is not among them, since it parts key from value inside a token. A value that holds a
// blank, a comma or a semicolon has to stand in double quotes.
const char* const Separators = " ,;\t\r\n";

// ---- setters of the keys that set more than their field --------------------------------------

int Set_Magic(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  // The word has to match in full and in capitals.
  if (strcmp(value.text, "RAW_DATA") == 0)
    return 1;
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "bad magic (%s) in RAW header", value.text);
  return 0;
}

// The word is upper-cased in a copy, so the value's own text stays as read. An empty value is no
// special case: &term[0] is then the string's terminating zero.
int Set_Image_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  std::string term(value.text);
  Util_Upper_Case(&term[0]);
  ima->modality = Modality_From_Str(term.c_str());
  return 1;
}

// Size and high bit are filled in only while they are still 0, so values set by earlier keys
// stand. "pixel_store:16" alone gives size 16 and high bit 15; after "pixel_size:12" it changes
// only the store, and size 12 and high bit 11 remain.
int Set_Pixel_Store(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Image_G2& g2 = ima->g2;
  g2.pix_store = static_cast<uint16_t>(value.integer);
  if (g2.pix_size == 0)
    g2.pix_size = g2.pix_store;
  if (g2.pix_high_bit == 0)
    g2.pix_high_bit = static_cast<uint8_t>((g2.pix_store & 0xFF) - 1);
  return 1;
}

// The store is never left smaller than the size: with no store yet, or a store of 8,
// "pixel_size:12" makes it 12, while a store of 16 is kept. A high bit that is already set is not
// touched.
int Set_Pixel_Size(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Image_G2& g2 = ima->g2;
  g2.pix_size = static_cast<uint16_t>(value.integer);
  if (g2.pix_store == 0 || g2.pix_store < g2.pix_size)
    g2.pix_store = g2.pix_size;
  if (g2.pix_high_bit == 0)
    g2.pix_high_bit = static_cast<uint8_t>((g2.pix_size & 0xFF) - 1);
  return 1;
}

// The key's presence is what counts; its value is not read.
int Set_Axis_Trust(HWND, Brin_Image* ima, const Field_Row&, const Field_Value&)
{
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  return 1;
}

// The pixel file, a plain name in the folder of the header.
int Set_File_Name(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // An empty name leaves file_data as it was.
  if (value.empty)
    return 1;
  // A memory block's pixels come from the block: its name is only checked, never looked up.
  const char* folder =
      ima->input_type == INPUT_FILE ? (ima->path != nullptr ? ima->path : "") : nullptr;
  char found[Data_File_Size];
  // The field is written only after the name has been accepted, so a refused name does not reach
  // the record.
  if (!Brin_Find_Data_File(ctx, folder, value.text, found, sizeof found, Msg_Level_Error) ||
      !Field_Copy_Text(ctx, &ima->file_data, found, row))
    return 0;
  // The list gets the name as it was stored, folder included, not the bare word of the header.
  if (ima->list_file != nullptr)
    fprintf(ima->list_file, "%s\n", ima->file_data);
  return 1;
}

// The age is parsed from a writable copy, which leaves the value's text alone.
int Set_Patient_Age(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  std::string age(value.text);
  Patient_Age_From_Str(ima, &age[0]);
  return 1;
}

// ---- the keys ----------------------------------------------------------------------------------

// Words are compared on their first five characters, the value lower-cased.
const Field_Code Orientation_Words[] = {
    {0, "transverse", SCAN_AXIAL}, {0, "axial", SCAN_AXIAL},       {0, "coronal", SCAN_CORONAL},
    {0, "sagittal", SCAN_SAGITTAL}, {0, "oblique", SCAN_OBLIQUE},
};
// Five characters keep these words apart and allow other endings: "transaxial" matches
// "transverse" on "trans" and gives SCAN_AXIAL.
const Field_Codes Orientations = Field_Codes_Of(Orientation_Words, 5, true);

// The five characters take in the underscore, so "head_first" gives 0x10 too, but "head-first"
// does not match.
const Field_Code Position_Words[] = {{0, "head_in", 0x10}, {0, "feet_in", 0x20}};
const Field_Codes Positions = Field_Codes_Of(Position_Words, 5, true);

// The decubitus words are told apart by "left_" and "right" alone; a new word must differ from
// these four within its first five characters.
const Field_Code Rotation_Words[] = {
    {0, "supine", 1}, {0, "prone", 2}, {0, "left_decubitus", 3}, {0, "right_decubitus", 4}};
const Field_Codes Rotations = Field_Codes_Of(Rotation_Words, 5, true);

// Keys are spelt in lower case because Take_Token lower-cases a key before looking it up. Several
// fields answer to more than one key, such as inc_x and inc_h, or epais and thickness. The
// spellings, "pixel_pading" included, are part of the file format: changing one turns that key
// into an unknown word in existing files.
const Field_Row Raw_Keys[] = {
    FIELD_KEY_SET("magic", Set_Magic, nullptr),
    FIELD_KEY_SET("image_type", Set_Image_Type, nullptr),
    FIELD_KEY_VALUE("x", x),
    FIELD_KEY_VALUE("y", y),
    FIELD_KEY_VALUE("z", z),
    FIELD_KEY_SET("pixel_store", Set_Pixel_Store, nullptr),
    FIELD_KEY_SET("pixel_size", Set_Pixel_Size, nullptr),
    FIELD_KEY_VALUE("pixel_sign", g2.pix_sign),
    FIELD_KEY_VALUE("pixel_high_bit", g2.pix_high_bit),
    FIELD_KEY_VALUE("pixel_swap", g2.pix_swap),
    FIELD_KEY_VALUE("pixel_plane", g2.pix_plane),
    FIELD_KEY_VALUE("pixel_config", g2.pix_config),
    FIELD_KEY_VALUE("pixel_pading", g2.pix_fill),
    FIELD_KEY_VALUE("pixel_offset", g2.pix_offset),
    FIELD_KEY_VALUE("pixel_scale", g2.pix_scale),
    FIELD_KEY_VALUE("float_offset", g2.float_offset),
    FIELD_KEY_VALUE("float_scale", g2.float_scale),
    FIELD_KEY_VALUE("file_offset", file_offset),
    FIELD_KEY_VALUE("image_offset", image_offset),
    FIELD_KEY_VALUE("inc_x", g1.inc.x),
    FIELD_KEY_VALUE("inc_y", g1.inc.y),
    FIELD_KEY_VALUE("inc_z", g1.inc.z),
    FIELD_KEY_VALUE("inc_h", g1.inc.x),
    FIELD_KEY_VALUE("inc_v", g1.inc.y),
    FIELD_KEY_VALUE("inc_d", g1.inc.z),
    FIELD_KEY_VALUE("dim_x", g1.dim.x),
    FIELD_KEY_VALUE("dim_y", g1.dim.y),
    FIELD_KEY_VALUE("dim_z", g1.dim.z),
    FIELD_KEY_VALUE("dim_h", g1.dim.x),
    FIELD_KEY_VALUE("dim_v", g1.dim.y),
    FIELD_KEY_VALUE("dim_d", g1.dim.z),
    FIELD_KEY_VALUE("org_x", g1.org.x),
    FIELD_KEY_VALUE("org_y", g1.org.y),
    FIELD_KEY_VALUE("org_z", g1.org.z),
    FIELD_KEY_VALUE("dir_h_x", g1.dir_h.x),
    FIELD_KEY_VALUE("dir_h_y", g1.dir_h.y),
    FIELD_KEY_VALUE("dir_h_z", g1.dir_h.z),
    FIELD_KEY_VALUE("dir_v_x", g1.dir_v.x),
    FIELD_KEY_VALUE("dir_v_y", g1.dir_v.y),
    FIELD_KEY_VALUE("dir_v_z", g1.dir_v.z),
    FIELD_KEY_VALUE("epais", g1.thick.z),
    FIELD_KEY_VALUE("thickness", g1.thick.z),
    FIELD_KEY_VALUE("axis_syst", g1.axis_syst),
    FIELD_KEY_SET("axis_trust", Set_Axis_Trust, nullptr),
    FIELD_KEY_CODE("slice_orientation", Orientations, FIELD_OVERWRITE, scan_type),
    FIELD_KEY_SET("file_name", Set_File_Name, "ima->file_data"),
    FIELD_KEY_VALUE("study_num", g1.study_num),
    FIELD_KEY_VALUE("serie_num", g1.series_num),
    FIELD_KEY_VALUE("series_num", g1.series_num),
    FIELD_KEY_VALUE("image_num", g1.image_num),
    FIELD_KEY_VALUE("patient_name", g3.patient_name),
    FIELD_KEY("patient_id", FIELD_TEXT, FIELD_UNSET_ONLY, g3.patient_ID),
    FIELD_KEY_SET("patient_age", Set_Patient_Age, nullptr),
    FIELD_KEY_SET("patient_sex", Field_Set_Sex_Word, nullptr),
    FIELD_KEY_VALUE("patient_weight", g3.patient_weight),
    FIELD_KEY("hospital", FIELD_TEXT, FIELD_UNSET_ONLY, g3.hospital_name),
    FIELD_KEY_VALUE("physician", g3.physician),
    FIELD_KEY_VALUE("radiologist", g3.radiologist),
    FIELD_KEY_CODE("patient_orientation", Positions, FIELD_OVERWRITE, g3.patient_orientation),
    FIELD_KEY_CODE("patient_rotation", Rotations, FIELD_OVERWRITE, g3.patient_rotation),
};

// ---- one line ----------------------------------------------------------------------------------

// Cuts the line at its first comment marker. A marker with text after it prints that comment and
// keeps it as one of the comments. 1, or 0 after a failed copy.
int Take_Comment(HWND ctx, Brin_Image* ima, char* line, int* comments)
{
  // Quotes do not shield a marker, because the line is cut before it is split into tokens. Tokens
  // ahead of the marker are still read: "x:512 # width" leaves "x:512 ".
  char* marker = strpbrk(line, "*#");
  if (marker == nullptr)
    return 1;
  if (marker[1] != '\0') {
    Util_Message(ctx, Header_Dump_Level, STYLE_BLUE "%s", marker);
    if (!Header_Text_Keep_Comment(ctx, ima, marker + 1, comments))
      return 0;
  }
  *marker = '\0';
  return 1;
}

// TOKEN_NONE ends a line normally; TOKEN_OPEN_QUOTE makes Parse_Line refuse the whole header.
enum Token_Status { TOKEN_NONE, TOKEN_FOUND, TOKEN_OPEN_QUOTE };

// Splits the next token off *cursor at the separators; a separator inside double quotes belongs
// to the token.
Token_Status Next_Token(char** cursor, char** token)
{
  // A run of separators counts as one, so "x:1, y:2" gives two tokens and no empty one between
  // them.
  char* p = *cursor + strspn(*cursor, Separators);
  if (*p == '\0')
    return TOKEN_NONE;
  *token = p;
  bool quoted = false;
  for (; *p != '\0'; ++p) {
    if (*p == '"')
      quoted = !quoted;
    else if (!quoted && strchr(Separators, *p) != nullptr)
      break;
  }
  // The token then runs to the end of the line and is left whole for the error message; the cursor
  // does not move.
  if (quoted)
    return TOKEN_OPEN_QUOTE;
  // The separator is overwritten to end the token and then stepped over. At the end of the line
  // the cursor stays on the terminating zero, so the next call finds TOKEN_NONE instead of reading
  // past the buffer.
  if (*p != '\0')
    *p++ = '\0';
  *cursor = p;
  return TOKEN_FOUND;
}

// One key:value token: dumped, then stored through its row. 1, or 0 when it refuses the header.
int Take_Token(HWND ctx, Brin_Image* ima, char* key, char* value)
{
  Util_Lower_Case(key);
  // The closing quote goes first, while the length still counts from the start of value. A value
  // that is a single quote thus becomes empty. Quotes further inside are kept.
  size_t length = strlen(value);
  if (length > 0 && value[length - 1] == '"')
    value[length - 1] = '\0';
  if (value[0] == '"')
    ++value;
  // Dumping comes before the look-up, so unknown keys show in the dump as well.
  Header_Dump_Key(ctx, 15, key, " : " STYLE_BLUE, value, Dump_Line_Size);
  const Field_Row* row = Field_Find_Key(Raw_Keys, key);
  // An unknown key costs only a warning, and the tokens after it are still read.
  if (row == nullptr) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "unknown key word (%s) in RAW header",
                 key);
    return 1;
  }
  return Field_Key_Store(ctx, ima, *row, value);
}

// The line is cut up in place: keys and values point into its buffer, so whatever must outlive the
// line has to be copied by the row that stores it.
int Parse_Line(HWND ctx, Brin_Image* ima, char* line, int* comments)
{
  if (!Take_Comment(ctx, ima, line, comments))
    return 0;
  char* cursor = line;
  char* token = nullptr;
  for (;;) {
    Token_Status status = Next_Token(&cursor, &token);
    if (status == TOKEN_NONE)
      return 1;
    if (status == TOKEN_OPEN_QUOTE) {
      Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "bad number of quotes (%s) in RAW header!",
                   token);
      return 0;
    }
    // The first colon splits the token, so a value may hold further colons. No blank may stand
    // before the colon: "x : 512" gives the token "x", which ends the line, though tokens before
    // it are already stored.
    char* colon = strchr(token, ':');
    if (colon == nullptr)
      return 1;  // a token without a colon hides the rest of its line
    *colon = '\0';
    if (!Take_Token(ctx, ima, token, colon + 1))
      return 0;
  }
}

// The rescale values take the float mapping in; the byte order is the header's; directions that
// the header gives both of are the file's.
void Finish_Header(Brin_Image* ima)
{
  Brin_Image_G2& g2 = ima->g2;
  // A zero scale means that no float mapping was given, and also guards the division. The offset
  // is worked out first because it needs the old pix_scale: with float_offset 10, float_scale 2,
  // pix_scale 3 and pix_offset 5, the offset becomes 10 * 3 + 5 = 35 and the scale 3 * 0.5 = 1.5.
  if (g2.float_scale != 0.0f) {
    g2.pix_offset = g2.float_offset * g2.pix_scale + g2.pix_offset;
    g2.pix_scale = g2.pix_scale * (1.0f / g2.float_scale);
  }
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  const Vect4& h = ima->g1.dir_h;
  const Vect4& v = ima->g1.dir_v;
  // One direction alone, or one left all zero, adds no trust; flags already set by the axis_trust
  // key stay.
  if ((h.x != 0.0f || h.y != 0.0f || h.z != 0.0f) && (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f))
    ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
}

}  // namespace

int Raw_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in)
{
  Util_Message(owner, MSG_TRACE_3, "in Raw_Read_Header_2()");
  Header_Dump_Title(owner, "Raw Header");
  Header_Text text;
  Header_Text_Start(&text, owner, in, Header_Text_Key_Words(Line_Limit));
  int comments = 0;
  // The end is tested after the line is parsed, so the line that ends the text is taken too.
  do {
    if (!Header_Text_Next_Line(&text) || !Parse_Line(owner, ima, text.line, &comments))
      return 0;
  } while (!text.ended);
  // Checked only after the last line, since keys may come in any order. The size may also have
  // come from pixel_store, which fills it in.
  if (ima->x == 0 || ima->y == 0 || ima->g2.pix_size == 0) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "missing X, Y or TYPE in RAW header");
    return 0;
  }
  // This must wait for all the lines and run just once, as a second pass would apply the float
  // mapping again.
  Finish_Header(ima);
  return 1;
}

int Raw_Read_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Raw_Read_Header()");
  // The defaults go in before the parse, so that the header's keys can replace them: the modality
  // stays OT unless image_type is given.
  Field_One_Image(ima, 0, BRIN_MODALITY('O', 'T'));
  return Conv_Input_With_Record(owner, ima, Raw_Read_Header_2);
}

void Raw_Register(void)
{
  Brin_Format_Register_Header(FORMAT_RAW, Raw_Read_Header);
}
