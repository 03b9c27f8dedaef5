// The IGB image file's header: lines of key:value tokens, then after a '*' or '#' a labelled
// line or a comment; the header ends at a form feed, at the end of the input or by line count.
#include "local_IGB.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_header_text.h"
#include "conv_input.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// A line holds at most 259 characters; the 260th refuses the header.
constexpr uint32_t Line_Limit = 260;
// Lines the header holds when no "sup" key adds more.
constexpr uint16_t First_Lines = 8;
// A labelled line's value starts this many characters after its mark.
constexpr size_t Value_Column = 18;

const char* const Separators = " ,;\t";

// What a header read keeps between its lines.
struct IGB_Parse {
  uint16_t lines_left;  // counted as 16 bits, as the format counts them
  bool sup_seen;
  bool vect_z;          // slice positions follow the header
  int comments;
};

// ---- key:value tokens --------------------------------------------------------------------------

struct IGB_Type {
  uint16_t bits;
  uint8_t sign;
  uint8_t planes;
  const char* refused;  // the type's name in the refusal, NULL when it is read
};

const IGB_Type Types[] = {
    {8, 0, 1, nullptr},       // byte
    {8, 0, 1, nullptr},       // char
    {16, 1, 1, nullptr},      // short
    {32, 0, 1, nullptr},      // long
    {0, 0, 0, "(float)"},     // float
    {0, 0, 0, "(Double)"},    // double
    {0, 0, 0, "(Complex)"},   // complex
    {0, 0, 0, "(D_Complex)"}, // d_complex
    {8, 0, 4, nullptr},       // rgba
};
// Type words compared on their first three characters, in this order; the value is the row of
// Types.
const Field_Code Type_Words[] = {
    {0, "byte", 0},  {0, "char", 1},    {0, "short", 2},   {0, "long", 3},  {0, "float", 4},
    {0, "double", 5}, {0, "complex", 6}, {0, "d_complex", 7}, {0, "rgba", 8},
};
const Field_Codes Type_Table = Field_Codes_Of(Type_Words, 3);

// A type word that matches none changes nothing.
int Set_Type(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.code == nullptr)
    return 1;
  const IGB_Type& type = Types[value.code->value];
  if (type.refused != nullptr) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "unsupported pixel size %s in IGB header",
                 type.refused);
    return 0;
  }
  Brin_Image_G2& g2 = ima->g2;
  g2.pix_store = type.bits;
  g2.pix_size = type.bits;
  g2.pix_sign = type.sign;
  g2.pix_high_bit = static_cast<uint8_t>(type.bits - 1);
  if (type.planes == 4) {
    // Byte-order mode 1 makes the pixel pipeline reverse the four bytes of every pixel.
    g2.pix_plane = 4;
    g2.pix_config = 0;
    g2.pix_swap = 1;
  }
  return 1;
}

// A hexadecimal number as the C library scans one; no digits leave the field as it is.
void Set_Hexadecimal(uint32_t* field, const char* text)
{
  char* end = nullptr;
  const unsigned long long number = strtoull(text, &end, 16);
  if (end != text)
    *field = static_cast<uint32_t>(number);
}

int Set_Key(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Set_Hexadecimal(&ima->key, value.text);
  return 1;
}

int Set_Checksum(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Set_Hexadecimal(&ima->checksum, value.text);
  return 1;
}

int Set_Tilt(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.gantry_tilt = Util_Saturate_Float(value.real);
  ima->modality = BRIN_MODALITY('C', 'T');
  return 1;
}

// "sup" and "vect_z" steer the reading and are taken before these.
const Field_Row IGB_Keys[] = {
    FIELD_KEY("x", FIELD_INT, FIELD_OVERWRITE, x),
    FIELD_KEY("y", FIELD_INT, FIELD_OVERWRITE, y),
    FIELD_KEY("z", FIELD_INT, FIELD_OVERWRITE, z),
    FIELD_KEY("t", FIELD_INT, FIELD_OVERWRITE, t),
    FIELD_ROW(0, "type", FIELD_TEXT, 0, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, nullptr, nullptr,
              &Type_Table, nullptr, Set_Type, nullptr),
    FIELD_KEY_SET("uid", Set_Key, nullptr),
    FIELD_KEY_SET("chksum", Set_Checksum, nullptr),
    FIELD_KEY_SET("system", nullptr, nullptr),
    FIELD_KEY_SET("bin", nullptr, nullptr),
    FIELD_KEY_SET("num", nullptr, nullptr),
    FIELD_KEY_SET("comp", nullptr, nullptr),
    FIELD_KEY_SET("lut", nullptr, nullptr),
    FIELD_KEY_VALUE("inc_x", g1.inc.x),
    FIELD_KEY_VALUE("inc_y", g1.inc.y),
    FIELD_KEY_VALUE("inc_z", g1.inc.z),
    FIELD_KEY_VALUE("inc_t", g1.inc.w),
    FIELD_KEY_VALUE("dim_x", g1.dim.x),
    FIELD_KEY_VALUE("dim_y", g1.dim.y),
    FIELD_KEY_VALUE("dim_z", g1.dim.z),
    FIELD_KEY_VALUE("dim_t", g1.dim.w),
    FIELD_KEY_VALUE("dir_h_x", g1.dir_h.x),
    FIELD_KEY_VALUE("dir_h_y", g1.dir_h.y),
    FIELD_KEY_VALUE("dir_h_z", g1.dir_h.z),
    FIELD_KEY_VALUE("dir_v_x", g1.dir_v.x),
    FIELD_KEY_VALUE("dir_v_y", g1.dir_v.y),
    FIELD_KEY_VALUE("dir_v_z", g1.dir_v.z),
    FIELD_KEY_VALUE("org_x", g1.org.x),
    FIELD_KEY_VALUE("org_y", g1.org.y),
    FIELD_KEY_VALUE("org_z", g1.org.z),
    FIELD_KEY_VALUE("epais", g1.thick.z),
    FIELD_KEY_SET("tilt", Set_Tilt, nullptr),
    FIELD_KEY_SET("facteur", nullptr, nullptr),
    FIELD_KEY_SET("date", nullptr, nullptr),
    FIELD_KEY_SET("id", nullptr, nullptr),
    FIELD_KEY_SET("aut", nullptr, nullptr),
    FIELD_KEY_SET("systeme", nullptr, nullptr),
    FIELD_KEY_SET("unites_x", nullptr, nullptr),
    FIELD_KEY_SET("unites_y", nullptr, nullptr),
    FIELD_KEY_SET("unites_z", nullptr, nullptr),
    FIELD_KEY_SET("unites", nullptr, nullptr),
};

// One key:value token: dumped, then taken. 1, or 0 when it refuses the header.
int Take_Token(HWND ctx, Brin_Image* ima, const char* key, const char* value, IGB_Parse* parse)
{
  Header_Dump_Key(ctx, 15, key, " : " STYLE_BLUE, value, 0);
  if (strcmp(key, "sup") == 0) {
    parse->lines_left = static_cast<uint16_t>(parse->lines_left + Field_Text_Integer(value));
    parse->sup_seen = true;
    return 1;
  }
  if (strcmp(key, "vect_z") == 0) {
    parse->vect_z = true;
    return 1;
  }
  const Field_Row* row = Field_Find_Key(IGB_Keys, key);
  if (row == nullptr) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "unknown key word (" STYLE_BLUE "%s" STYLE_BLACK ") in  IGB header",
                 key);
    return 1;
  }
  return Field_Key_Store(ctx, ima, *row, value);
}

// ---- labelled lines ----------------------------------------------------------------------------

struct IGB_Label {
  uint8_t compared;   // characters of the label compared
  int width;          // a text value's printf width and precision; 0: the value as it stands
  bool counts;        // the line counts as a comment too
  Field_Row row;      // the label as key, and the field it sets
};

const IGB_Label Labels[] = {
    {5, 40, false, FIELD_KEY_VALUE("Hospital", g3.hospital_name)},
    {10, 40, false, FIELD_KEY_VALUE("Patient Name", g3.patient_name)},  // kept once set
    {10, 40, false, FIELD_KEY_VALUE("Patient ID", g3.patient_ID)},
    {10, 0, false, FIELD_KEY("Series number", FIELD_INT, FIELD_OVERWRITE, g1.series_num)},
    {10, 0, false, FIELD_KEY("Image number", FIELD_INT, FIELD_OVERWRITE, g1.image_num)},
    {10, 0, false, FIELD_KEY_SET("Patient sex", Field_Set_Sex_One_Male, nullptr)},
    {10, 62, true, FIELD_KEY_VALUE("Serie descript", g1.series_comment)},
    {10, 62, false, FIELD_KEY_VALUE("anatomical ref", g4.anatomical_reference)},
    {10, 62, false, FIELD_KEY_VALUE("scan protocol", g4.scan_protocol)},
};

// The text from the mark on: a labelled line sets its field, any other text is a comment.
// 1, or 0 after a failed copy.
int Take_Labelled_Line(HWND ctx, Brin_Image* ima, const char* mark, IGB_Parse* parse)
{
  const char* label = mark + 2;  // after the mark and one separator (mark[1] is not the end)
  const char* value = strlen(mark) > Value_Column ? mark + Value_Column : "";
  for (const IGB_Label& entry : Labels) {
    if (strncmp(label, entry.row.key, entry.compared) != 0)
      continue;
    if (entry.counts)
      ++parse->comments;
    if (entry.width == 0)
      return Field_Key_Store(ctx, ima, entry.row, value);
    std::string text(static_cast<size_t>(entry.width) + 1, '\0');
    Header_Text_Cut(&text[0], value, entry.width);
    return Field_Key_Store(ctx, ima, entry.row, text.c_str());
  }
  return Header_Text_Keep_Comment(ctx, ima, mark + 1, &parse->comments);
}

// ---- one line ----------------------------------------------------------------------------------

void Fold_To_Lower_Case(char* text, const char* end)
{
  for (char* p = text; p != end && *p != '\0'; ++p)
    if (*p >= 'A' && *p <= 'Z')
      *p = static_cast<char>(*p - 'A' + 'a');
}

// A line: the tokens before the mark, folded to lower case, and the labelled line or comment
// from the mark on. 1, or 0 when the line refuses the header.
int Parse_Line(HWND ctx, Brin_Image* ima, char* line, IGB_Parse* parse)
{
  char* mark = strpbrk(line, "*#");
  Fold_To_Lower_Case(line, mark);
  if (mark != nullptr) {
    if (mark[1] != '\0') {
      Util_Message(ctx, Header_Dump_Level, STYLE_BLUE "%s", mark);
      if (!Take_Labelled_Line(ctx, ima, mark, parse))
        return 0;
    }
    *mark = '\0';
  }
  char* cursor = line;
  for (;;) {
    cursor += strspn(cursor, Separators);
    if (*cursor == '\0')
      return 1;
    char* token = cursor;
    cursor += strcspn(cursor, Separators);
    if (*cursor != '\0')
      *cursor++ = '\0';
    char* colon = strchr(token, ':');
    if (colon == nullptr)
      return 1;  // a token without a colon hides the rest of its line
    *colon = '\0';
    if (!Take_Token(ctx, ima, token, colon + 1, parse))
      return 0;
  }
}

// ---- slice positions ---------------------------------------------------------------------------

// z positions of 4-byte little-endian IEEE floats at the cursor, each slice at the record's
// org_x and org_y. 1, or 0 after the end-of-file or the allocation text.
int Read_Slice_Positions(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  const uint32_t z = ima->z;
  if (z == 0)
    return 1;
  unsigned char* bytes = Conv_Input_Read_Buffer(ctx, in, 4 * static_cast<size_t>(z), "vect_z");
  if (bytes == nullptr)
    return 0;
  Brin_Image_G1& g1 = ima->g1;
  const int allocated =
      Brin_Image_Alloc_Vector(ctx, &g1.org_vect, &g1.org_vect_len, z, "ima->g1.org_vect");
  for (uint32_t i = 0; allocated && i < z; ++i)
    g1.org_vect[i] = Vect4{g1.org.x, g1.org.y, Util_Get_Float(0, bytes + 4 * i), 0.0f};
  free(bytes);
  return allocated;
}

// The header, then the pixels placed right after it.
int Read_And_Place(HWND owner, Brin_Image* ima, Conv_Input* in)
{
  if (IGB_Read_Header_2(owner, ima, in) == 0)
    return 0;
  ima->file_offset = static_cast<uint32_t>(Conv_Input_Tell(in));
  return 1;
}

// The last run of digits of the file's name, once the characters after it are dropped.
uint32_t Series_Of_Name(const char* name)
{
  if (name == nullptr)
    return 0;
  size_t end = strlen(name);
  while (end > 0 && (name[end - 1] < '0' || name[end - 1] > '9'))
    --end;
  size_t start = end;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
    --start;
  return static_cast<uint32_t>(Field_Text_Integer(std::string(name + start, end - start).c_str()));
}

}  // namespace

int IGB_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in)
{
  Util_Message(owner, MSG_TRACE_3, "in IGB_Read_Header_2()");
  ima->g2.pix_plane = 1;
  Header_Dump_Title(owner, "IGB Header");
  Header_Text text;
  Header_Text_Start(&text, owner, in, Header_Text_Key_Words(Line_Limit));
  IGB_Parse parse = {First_Lines, false, false, 0};
  while ((parse.lines_left != 0 || !parse.sup_seen) && !text.ended) {
    if (!Header_Text_Next_Line(&text) || !Parse_Line(owner, ima, text.line, &parse))
      return 0;
    --parse.lines_left;
  }
  if (ima->x == 0 || ima->y == 0 || ima->g2.pix_size == 0) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "missing X, Y or TYPE in IGB header");
    return 0;
  }
  // The line reader reads ahead: the cursor goes back to the byte after the header.
  if (!Conv_Input_Seek(owner, in, Header_Text_Tell(&text)))
    return 0;
  if (parse.vect_z && !Read_Slice_Positions(owner, ima, in))
    return 0;
  if (ima->modality == 0)
    ima->modality = BRIN_MODALITY('O', 'T');
  const uint64_t frames = static_cast<uint64_t>(ima->t) * ima->z;
  return frames > INT32_MAX ? INT32_MAX : static_cast<int>(frames);
}

int IGB_Read_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in IGB_Read_Header()");
  ima->flags |= SLICE_ORG_BOT;
  Field_One_Image(ima, 0);
  if (ima->input_type == INPUT_FILE)
    ima->g1.series_num = Series_Of_Name(ima->name);
  return Conv_Input_With_Record(owner, ima, Read_And_Place) ? ima->z : 0;
}

void IGB_Register(void)
{
  Brin_Format_Register_Header(FORMAT_IGB, IGB_Read_Header);
  Brin_Format_Register_PreProc_Policy(FORMAT_IGB, PREPROC_REFUSE, "IGB");
}
