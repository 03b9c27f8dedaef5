// The Materialise header: one key and one value per line, up to "HEADER_END".
#include "local_Materialise.h"

#include <cstring>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_text.h"
#include "conv_input.h"
#include "utility_message.h"

namespace {

// Splits a text header into keys and values and stores the known ones in the image record. The
// registered reader prepares the record, then has the input opened and handed to the line loop.
// The loop cuts each line at the first of these separators and looks the key up in a row table,
// whose row says which field takes the value.
const char* const Key_Ends = ": \t";

// What each pixel-type word sets: bits allocated and stored, sign.
struct Pixel_Type {
  uint16_t bits;
  uint8_t sign;
};
// Pixel_Type_Words refers to these rows by position, so a row inserted or moved here needs the
// indices there changed too.
const Pixel_Type Pixel_Types[] = {{8, 0}, {16, 0}, {16, 1}, {32, 0}, {32, 1}};

// The words match exactly; each gives its index in Pixel_Types.
const Field_Code Pixel_Type_Words[] = {{0, "UB", 0}, {0, "UC", 0}, {0, "US", 1},
                                       {0, "S", 2},  {0, "UI", 3}, {0, "I", 4}};
const Field_Codes Pixel_Type_Codes = Field_Codes_Of(Pixel_Type_Words);

int Set_Pixel_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.code == nullptr)
    return 1;  // another word leaves the pixel description as it is
  const Pixel_Type& type = Pixel_Types[value.code->value];
  ima->g2.pix_store = type.bits;
  ima->g2.pix_size = type.bits;
  ima->g2.pix_sign = type.sign;
  // The top bit counts from 0: "S" picks row 2, 16 bits signed, and gives 15 here.
  ima->g2.pix_high_bit = static_cast<uint8_t>(type.bits - 1);
  return 1;
}

// Square pixels.
int Set_Pixel_Size(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.inc.x = ima->g1.inc.y = Util_Saturate_Float(value.real);
  return 1;
}

// HEADER_SIZE goes to file_offset, so the pixels' start comes from the header's own figure and not
// from where parsing stopped.
const Field_Row Materialise_Keys[] = {
    FIELD_KEY_SET("FILE_TYPE", nullptr, nullptr),
    FIELD_KEY_VALUE("X_SIZE", x),
    FIELD_KEY_VALUE("Y_SIZE", y),
    FIELD_KEY_VALUE("Z_SIZE", z),
    FIELD_KEY_VALUE("HEADER_SIZE", file_offset),
    FIELD_ROW(0, "PIXEL_TYPE", FIELD_TEXT, 0, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, nullptr, nullptr,
              &Pixel_Type_Codes, nullptr, Set_Pixel_Type, nullptr),
    FIELD_KEY_SET("PIXEL_SIZE", Set_Pixel_Size, nullptr),
    FIELD_KEY_VALUE("GANTRY_TILT", g4.gantry_tilt),
    FIELD_KEY_VALUE("SLICE_POS", g1.org.z),
    FIELD_KEY_VALUE("PATIENT_NAME", g3.patient_name),
    FIELD_KEY("IMAGE_NAME", FIELD_TEXT, FIELD_UNSET_ONLY | FIELD_TRIM, g1.image_comment),
    FIELD_KEY("INSTITUTE", FIELD_TEXT, FIELD_UNSET_ONLY | FIELD_TRIM, g3.hospital_name),
};

}  // namespace

int Materialise_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in)
{
  Util_Message(owner, MSG_TRACE_3, "in Materialise_Read_Header_2()");
  Header_Dump_Title(owner, "Materialise Header");
  Header_Text text;
  Header_Text_Start(&text, owner, in, Header_Text_Materialise());
  for (;;) {
    if (!Header_Text_Next_Line(&text))
      return 0;
    char* key = text.line;
    char* value = key + strcspn(key, Key_Ends);
    // Also true for an empty line and for one that begins with a separator.
    if (value == key)
      return 1;  // a line without a key ends the header
    // A key with nothing after it keeps value on the terminator, an empty text; stepping on would
    // leave the line.
    if (*value != '\0')
      *value++ = '\0';
    // Skips the whole run of separators: "X_SIZE : 512" gives key "X_SIZE" and value "512".
    value += strspn(value, Key_Ends);
    Header_Dump_Key(owner, 25, key, " : " STYLE_BLUE, value, 0);
    if (strcmp(key, "HEADER_END") == 0)
      return 1;
    // A key without a row is dumped above and otherwise ignored.
    const Field_Row* row = Field_Find_Key(Materialise_Keys, key);
    if (row != nullptr && !Field_Key_Store(owner, ima, *row, value))
      return 0;
  }
}

int Materialise_Read_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Materialise_Read_Header()");
  // Done before the parse, so that what the header's keys store comes last.
  Field_One_Image(ima, 0, BRIN_MODALITY('O', 'T'));
  return Conv_Input_With_Record(owner, ima, Materialise_Read_Header_2);
}

void Materialise_Register(void)
{
  Brin_Format_Register_Header(FORMAT_MATERIALISE, Materialise_Read_Header);
}
