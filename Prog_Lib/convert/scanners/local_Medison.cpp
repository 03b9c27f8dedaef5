// The Medison reader: the fixed header as one table of rows in dump order, the data mode
// deciding which palette lines the dump ends with.
#include "local_Medison.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_name_fct.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// Reads a 16,384-byte big-endian ultrasound header into the image record and prints it as a dump.
// Medison_Read_Header presets the record and has the header block passed to Decode_Block, which
// hands it to Medison_Read_Header_2; that one fixes the 8-bit pixel layout and the axes, then runs
// Medison_Rows in table order. The row of byte 1220 has to stay ahead of the palette rows, because
// it leaves the data mode in a file-wide variable that they test. The pixel offset, directly
// behind the header, is set only after every row succeeded.
constexpr uint32_t Header_Size = 16384;
constexpr Byte_Order_Mode Big_Endian = 1;
constexpr size_t Hospital_1_At = 1600;
constexpr size_t Hospital_2_At = 1626;
constexpr size_t Hospital_Half = 25;

// The dump's mode, from the data-mode byte; one header read at a time.
enum Data_Mode : uint8_t { MODE_CARTESIAN, MODE_B, MODE_CFM, MODE_ANGIO };
// Written by Set_Data_Mode and read by the three palette setters; until the row of byte 1220 has
// run it still holds the mode of the header before.
Data_Mode Mode;

// Bit 0 decides first, then bit 1, then bit 2, and a byte with none of them is B-mode. So 0x06 is
// CFM although bit 2 is set too, and 0x83 is Cartesian and printed as 0xffffff83. No value fails
// the read.
int Set_Data_Mode(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& v)
{
  const unsigned bits = static_cast<unsigned>(v.integer);
  // Printed sign-extended: a byte of 0x80 or more shows eight digits.
  const unsigned shown = static_cast<unsigned>(static_cast<int>(static_cast<int8_t>(bits)));
  if ((bits & 0x1) != 0) {
    Mode = MODE_CARTESIAN;
    Util_Message(ctx, Header_Dump_Level,
                 STYLE_BLACK "Data mode:      " STYLE_BLUE "0x%02x " STYLE_BLACK "Kartesian mode",
                 shown);
    return 1;
  }
  const char* name = "B-mode";
  Mode = MODE_B;
  if ((bits & 0x6) != 0) {
    const bool cfm = (bits & 0x2) != 0;
    Mode = cfm ? MODE_CFM : MODE_ANGIO;
    name = cfm ? "CFM mode" : "Angio mode";
  }
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "Data mode Switch:" STYLE_BLUE "0x%02x %s",
               shown, name);
  return 1;
}

// The two hospital fields, the first directly followed by the second, are one text of at most
// 50 characters, up to its first NUL.
int Set_Hospital(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& v)
{
  // A name already in the record is kept, and keeping it counts as success.
  if (ima->g3.hospital_name != nullptr)
    return 1;
  const char* first = reinterpret_cast<const char*>(v.block->bytes + Hospital_1_At);
  const char* second = reinterpret_cast<const char*>(v.block->bytes + Hospital_2_At);
  // Each half is taken with its full 25 characters, NULs included, and the end is looked for after
  // joining. A first half of ABC and a NUL therefore gives ABC, and the second half is dropped.
  std::string text = std::string(first, Hospital_Half) + std::string(second, Hospital_Half);
  text.resize(strnlen(text.c_str(), text.size()));
  return Field_Copy_Text(ctx, &ima->g3.hospital_name, Util_Trim(&text[0]), row);
}

// A matrix size: a signed 16-bit count, of which a negative one is no size at all.
int Take_Size(HWND ctx, uint16_t* field, const char* axis, int64_t value)
{
  // The row delivers a signed 16-bit number, so 512 is stored as 512, while -1 would turn into
  // 65535 in the cast below. Zero passes here.
  if (value < 0) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Invalid matrix size %s (%d)", axis,
                 static_cast<int>(value));
    return 0;
  }
  *field = static_cast<uint16_t>(value);
  return 1;
}

int Set_Palette_B(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& v)
{
  // The row runs for every header; this test keeps its lines out of the other modes' dumps, and
  // the 1 lets the remaining rows go on.
  if (Mode != MODE_B)
    return 1;
  if (v.integer == 0) {
    Util_Message(ctx, Header_Dump_Level,
                 STYLE_BLACK "B-Image Switch:       " STYLE_BLUE "%d " STYLE_BLACK
                 "Black&White Palette", static_cast<int>(v.integer));
    return 1;
  }
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK "B-Image Switch:       " STYLE_BLUE "%d " STYLE_BLACK "Color Palette",
               static_cast<int>(v.integer));
  // The palette number is the byte after the switch, 751 against the row's own 750, so it is read
  // from the block.
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "Palette for B-mode:  " STYLE_BLUE "%d",
               v.block->bytes[751]);
  return 1;
}

int Set_Palette_CFM(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& v)
{
  if (Mode == MODE_CFM)
    Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "Palette for CFM mode:" STYLE_BLUE "%d",
                 static_cast<int>(v.integer));
  return 1;
}

int Set_Palette_Angio(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& v)
{
  if (Mode == MODE_ANGIO)
    Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "Palette for Angio:   " STYLE_BLUE "%d",
                 static_cast<int>(v.integer));
  return 1;
}

// A row whose setter is the statement given, over ctx, ima and the value v.
#define MEDISON_SET(offset, type, label, format, ...)                                \
  FIELD_SET_AT(                                                                      \
      offset, type, 0, label, format,                                                \
      [](HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& v) -> int { \
        (void)ctx;                                                                   \
        return __VA_ARGS__;                                                          \
      },                                                                             \
      nullptr)

// In dump order; the palette rows print only in their mode.
const Field_Row Medison_Rows[] = {
    FIELD_SET_AT(1220, FIELD_U8, 0, nullptr, nullptr, Set_Data_Mode, nullptr),
    FIELD_TEXT_DUMP_AT(Hospital_1_At, 25, "Hospital 1:     ", "%25.25s"),
    FIELD_SET_AT(Hospital_2_At, FIELD_TEXT, 25, "Hospital 2:     ", "%25.25s", Set_Hospital,
                 "ima->g3.hospital_name"),
    FIELD_TEXT_AT(1492, 52, "Patient Name 1: ", "%52.52s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_DUMP_AT(1546, 52, "Patient Name 2: ", "%52.52s"),
    MEDISON_SET(3130, FIELD_I16, "Image mat size x:     ", "%-4d",
                Take_Size(ctx, &ima->x, "x", v.integer)),
    MEDISON_SET(3134, FIELD_I16, "Image mat size y:     ", "%-4d",
                Take_Size(ctx, &ima->y, "y", v.integer)),
    MEDISON_SET(3132, FIELD_I16, "Image mat size z:     ", "%-4d",
                Take_Size(ctx, &ima->z, "z", v.integer)),
    MEDISON_SET(3152, FIELD_I32, "Pixel size x:         ", "%-4d nm",
                (ima->g1.inc.x = static_cast<float>(v.integer / 1000000.0), 1)),
    MEDISON_SET(3160, FIELD_I32, "Pixel size y:         ", "%-4d nm",
                (ima->g1.inc.y = static_cast<float>(v.integer / 1000000.0), 1)),
    MEDISON_SET(3156, FIELD_I32, "Pixel size z:         ", "%-4d nm",
                (ima->g1.inc.z = static_cast<float>(v.integer / 1000000.0), 1)),
    FIELD_SET_AT(750, FIELD_U8, 0, nullptr, nullptr, Set_Palette_B, nullptr),
    FIELD_SET_AT(688, FIELD_U8, 0, nullptr, nullptr, Set_Palette_CFM, nullptr),
    FIELD_SET_AT(771, FIELD_U8, 0, nullptr, nullptr, Set_Palette_Angio, nullptr),
};

// Puts the arguments in the order Medison_Read_Header_2 takes. The length is not used, as the
// decoder works with the fixed Header_Size.
int Decode_Block(HWND ctx, Brin_Image* ima, const unsigned char* block, uint32_t)
{
  return Medison_Read_Header_2(ctx, block, ima);
}

}  // namespace

int Medison_Read_Header_2(HWND ctx, const unsigned char* header, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in Medison_Read_Header_2()");
  Header_Dump_Title(ctx, "Medison Header");
  Brin_Image_G2& g2 = ima->g2;
  // One unsigned byte per voxel, bit 7 being the highest; these values are fixed and not read from
  // the header.
  g2.pix_plane = 1;
  g2.pix_sign = 0;
  g2.pix_high_bit = 7;
  g2.pix_store = 8;
  g2.pix_size = 8;
  ima->modality = BRIN_MODALITY('U', 'S');
  ima->g1.dir_h = {1.0f, 0.0f, 0.0f, 0.0f};
  ima->g1.dir_v = {0.0f, 1.0f, 0.0f, 0.0f};
  // All row offsets count from the start of this block. The pixel sizes in it are nanometres,
  // which their setters divide by 1,000,000, so 250000 becomes 0.25 mm.
  const Field_Block block = {header, Header_Size, Big_Endian, nullptr};
  if (!Field_Rows_Read(ctx, ima, Medison_Rows, block, FIELD_DUMP_BLACK_LABEL_BLUE))
    return 0;
  Header_Dump_Close(ctx);
  return 1;
}

int Medison_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Medison_Read_Header()");
  ima->t = 1;
  ima->z = 1;
  // Voxels of a single byte have no byte order, so there is nothing to swap.
  ima->g2.pix_swap = 0;
  if (!Conv_Input_With_Header_Block(ctx, ima, Header_Size, Decode_Block))
    return 0;
  ima->file_offset = Header_Size;
  // The slice count doubles as the result: a header whose z is 0 ends as a failure although all
  // its rows were read.
  return ima->z;
}

void Medison_Register(void)
{
  Brin_Format_Register_Header(FORMAT_MEDISON, Medison_Read_Header);
}
