// The Somatom Plus header: four blocks printed as field tables (many fields only as numbers
// whose meaning is open, marked "?"), the record's patient, study, tube and table fields, and
// the geometry that the side labels of the image text imply: an axial image, or a scout view
// whose origin lies at its bottom centre.
#include "local_Siemens_Raw_C.h"

#include <cstring>
#include <string>

#include "NEMA_Private.h"
#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_matrix.h"
#include "conv_orientation.h"
#include "local_Siemens_Raw.h"
#include "utility_message.h"

namespace {

// File sizes from which the matrix is 512 or 256 pixels wide.
constexpr uint32_t Size_Of_512 = 524288;
constexpr uint32_t Size_Of_256 = 131072;
// The model text of the scanners that number series where the others number images.
constexpr const char* Plus_S = "SOMATOM PLUS S";
constexpr uint32_t Model_Offset = 3072;
constexpr uint32_t Model_Width = 24;

// The values of the header that the geometry and the numbering use, kept as the rows read them.
// One header read runs at a time.
struct Plus_Values {
  float scale;            // scale factor of the scan diameter of axial images
  float zoom;
  int32_t diameter;       // image diameter, mm
  int16_t y_sign;         // direction sign of scout views
  int16_t z_sign;         // direction sign of axial images
  int16_t pilot;          // scout centring value
  int16_t row_offset;     // the image centre's offsets, pixels
  int16_t column_offset;
  bool plus_s;            // the model text names a Somatom Plus S
};
Plus_Values Values;

const Field_Dump Plus_Dump = {STYLE_BLACK " ", STYLE_BLUE, 28};

// ---- setters -----------------------------------------------------------------------------------

int Keep_Scale(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Values.scale = static_cast<float>(value.real);
  return 1;
}

int Keep_Zoom(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Values.zoom = static_cast<float>(value.real);
  return 1;
}

int Keep_Diameter(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Values.diameter = static_cast<int32_t>(value.integer);
  return 1;
}

// The signs and the centring value are the low 16 bits of their 32-bit fields.
int Keep_Y_Sign(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Values.y_sign = static_cast<int16_t>(value.integer);
  return 1;
}

int Keep_Z_Sign(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Values.z_sign = static_cast<int16_t>(value.integer);
  return 1;
}

int Keep_Pilot(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Values.pilot = static_cast<int16_t>(value.integer);
  return 1;
}

// The decimal values of the image text are read in 64 bits (ten digits pass 32) and the centre
// offsets cut to 16 bits.
int Keep_Row_Offset(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Values.row_offset = static_cast<int16_t>(Field_Text_Integer(value.text));
  return 1;
}

int Keep_Column_Offset(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Values.column_offset = static_cast<int16_t>(Field_Text_Integer(value.text));
  return 1;
}

int Set_Gantry_Tilt(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.gantry_tilt = static_cast<float>(Field_Text_Integer(value.text));
  return 1;
}

// The number at 1560 numbers the series of a Somatom Plus S, the images of the others.
int Set_Number(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Field_Dump_Line(ctx, Plus_Dump, Values.plus_s ? "Series Number:" : "Image Number:", "%d", value);
  const uint32_t number = static_cast<uint32_t>(value.integer);
  if (Values.plus_s) {
    if (ima->g1.series_num == 0 || ima->g1.series_num == 1)
      ima->g1.series_num = number;
  } else if (ima->g1.image_num == 0) {
    ima->g1.image_num = number;
  }
  return 1;
}

// The code of a side label: its first three characters against those of each word.
uint8_t Side_Code(const char* label)
{
  static const struct {
    const char* word;
    uint8_t code;
  } Sides[] = {{"RIGHT", AXIS_PLUS_X},    {"LEFT", AXIS_MINUS_X},  {"HEAD", AXIS_MINUS_Z},
               {"FEET", AXIS_PLUS_Z},     {"ANTERIOR", AXIS_PLUS_Y}, {"POSTERIOR", AXIS_MINUS_Y}};
  for (const auto& side : Sides)
    if (strncmp(label, side.word, 3) == 0)
      return side.code;
  return 0;
}

int Set_Row_Code(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (uint8_t code = Side_Code(value.text))
    ima->g1.orient_row = code;
  return 1;
}

int Set_Column_Code(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (uint8_t code = Side_Code(value.text))
    ima->g1.orient_col = code;
  return 1;
}

// ---- the four blocks ---------------------------------------------------------------------------

// Fields whose meaning is open carry their offset in their label.
#define PLUS_INT(offset, format) \
  FIELD_DUMP_AT(offset, FIELD_I32, 0, "? (int): (" #offset ")", format)
#define PLUS_REAL(offset) FIELD_DUMP_AT(offset, FIELD_VAX, 0, "? (float): (" #offset ")", "%f")
#define PLUS_SHORT(offset) \
  FIELD_DUMP_AT(offset, FIELD_I16, 0, "? (short): (" #offset ")", "%02x = %d")
#define HEX_DEC "%04x = %d"

const Field_Row Block_200_Rows[] = {
    PLUS_INT(0x200, "%d"),
    FIELD_TEXT_DUMP_AT(516, 4, "Version:", "%4.4s"),
    FIELD_TEXT_DUMP_AT(520, 12, "Date:", "%12.12s"),
    FIELD_TEXT_DUMP_AT(532, 16, "Time:", "%16.16s"),
    FIELD_TEXT_DUMP_AT(576, 12, "?:", "%12.12s"),
    PLUS_INT(0x250, "%d"),
    PLUS_INT(0x254, "%d"),
    PLUS_INT(0x264, "%d"),
    PLUS_INT(0x268, "%d"),
    PLUS_INT(0x26C, "%d"),
    FIELD_SET_AT(624, FIELD_VAX, 0, "? pix scale fact:", "%f", Keep_Scale, nullptr),
    FIELD_DUMP_AT(628, FIELD_VAX, 0, "? (float):", "%f"),
    FIELD_DUMP_AT(632, FIELD_VAX, 0, "? (float):", "%f"),
    PLUS_INT(0x27C, "%d"),
    FIELD_TEXT_DUMP_AT(696, 10, "SPI UID (a):", "%10.10s"),
    FIELD_TEXT_DUMP_AT(708, 16, "SPI UID (b):", "%16.16s"),
    FIELD_DATE_AT(852, 12, "dd-mmm-yyyy", "Study Date:", "%12.12s", FIELD_OVERWRITE, g1.study_date),
    FIELD_DATE_AT(864, 8, "hh:mm:ss.ff", "Study Time:", "%8.8s", FIELD_OVERWRITE, g1.study_time),
    FIELD_DATE_AT(875, 11, "dd-mmm-yyyy", "Patient Birth:", "%11.11s", FIELD_OVERWRITE,
                  g3.patient_birth_date),
    FIELD_SET_AT(886, FIELD_TEXT, 1, "Patient Sex:", "%1.1s", Field_Set_Sex, nullptr),
};

const Field_Row Block_400_Rows[] = {
    PLUS_INT(0x400, HEX_DEC),
    PLUS_INT(0x410, HEX_DEC),
    FIELD_DUMP_AT(1044, FIELD_I32, 0, "FOV: (int): (0x414)", HEX_DEC),
    FIELD_TEXT_DUMP_AT(1048, 20, "text:", "%20.20s"),
    PLUS_INT(0x42C, HEX_DEC),
    FIELD_AT(1072, FIELD_I32, "Tube Voltage:", "%d kV", FIELD_OVERWRITE, g4.kvp),
    PLUS_INT(0x434, HEX_DEC),
    FIELD_AT(1080, FIELD_I32, "Exposure:", "%d mAs", FIELD_OVERWRITE, g4.exposure),
    FIELD_AT(1084, FIELD_VAX, "Exp Time:", "%f sec", FIELD_OVERWRITE, g4.scan_time),
    FIELD_AT(1088, FIELD_I32, "Thickness (int):", HEX_DEC, FIELD_OVERWRITE, g1.thick.z),
    PLUS_INT(0x444, HEX_DEC),
    PLUS_INT(0x448, HEX_DEC),
    PLUS_INT(0x44C, HEX_DEC),
    PLUS_INT(0x450, HEX_DEC),
    PLUS_INT(0x454, HEX_DEC),
    FIELD_SET_AT(1112, FIELD_I32, 0, "pilot res ? (int): (0x458)", HEX_DEC " *************",
                 Keep_Pilot, nullptr),
    PLUS_INT(0x45C, HEX_DEC),
    PLUS_INT(0x460, HEX_DEC),
    PLUS_INT(0x464, HEX_DEC),
    PLUS_INT(0x468, HEX_DEC),
    PLUS_INT(0x46C, HEX_DEC),
    PLUS_INT(0x470, HEX_DEC),
    PLUS_REAL(0x474),
    PLUS_INT(0x478, HEX_DEC),
    PLUS_INT(0x47C, HEX_DEC),
    PLUS_INT(0x480, HEX_DEC),
    PLUS_REAL(0x484),
    PLUS_INT(0x488, HEX_DEC),
    PLUS_INT(0x48C, HEX_DEC),
    PLUS_INT(0x490, HEX_DEC),
    PLUS_INT(0x494, HEX_DEC),
    PLUS_INT(0x498, HEX_DEC),
    PLUS_INT(0x49C, HEX_DEC),
    PLUS_REAL(0x4A0),
    PLUS_INT(0x4A4, "%d"),
    PLUS_INT(0x4A8, "%d"),
    FIELD_AT(1196, FIELD_I32, "Tube Current:", "%d mA", FIELD_OVERWRITE, g4.tube_current),
    PLUS_INT(0x4B0, HEX_DEC),
    PLUS_INT(0x4B4, HEX_DEC),
    PLUS_INT(0x4B8, HEX_DEC),
    PLUS_INT(0x4BC, HEX_DEC),
    FIELD_DUMP_AT(1280, FIELD_I32, 0, "x dir? (int): (0x500)", "%d *********************"),
    FIELD_SET_AT(1284, FIELD_I32, 0, "y dir? (int): (0x504)", "%d *********************",
                 Keep_Y_Sign, nullptr),
    FIELD_SET_AT(1288, FIELD_I32, 0, "z dir? (int): (0x508)", "%d *********************",
                 Keep_Z_Sign, nullptr),
    PLUS_INT(0x50C, "%d"),
    PLUS_INT(0x510, HEX_DEC),
    PLUS_SHORT(0x514),
    PLUS_SHORT(0x516),
    PLUS_SHORT(0x518),
    PLUS_SHORT(0x51A),
    PLUS_REAL(0x518),  // the same bytes as a real
    PLUS_INT(0x51C, HEX_DEC),
    PLUS_INT(0x520, HEX_DEC),
    PLUS_INT(0x524, HEX_DEC),
    PLUS_REAL(0x528),
    PLUS_REAL(0x52C),
    FIELD_SET_AT(1328, FIELD_I32, 0, "Image diam.:", "%d mm", Keep_Diameter, nullptr),
    FIELD_SET_AT(1332, FIELD_VAX, 0, "Zoom:", "%f", Keep_Zoom, nullptr),
    PLUS_REAL(0x538),
    PLUS_REAL(0x53c),
    PLUS_INT(0x540, "%d"),
    PLUS_INT(0x544, "%d"),
    PLUS_INT(0x548, "%d"),
    PLUS_INT(0x54C, "%d"),
    PLUS_INT(0x550, "%d"),
    PLUS_INT(0x554, "%d"),
    FIELD_DUMP_AT(1368, FIELD_VAX, 0, "?b (float): (0x558)", "%f"),
    FIELD_DUMP_AT(1372, FIELD_VAX, 0, "?b (float): (0x55C)", "%f"),
    PLUS_INT(0x560, "%d"),
    FIELD_DUMP_AT(1380, FIELD_I32, 0, "? (?): (0x564)", "%04x"),
    PLUS_REAL(0x568),
    PLUS_INT(0x56C, "%d"),
    PLUS_INT(0x570, "%d"),
    PLUS_INT(0x574, "%d"),
    PLUS_INT(0x578, "%d"),
    PLUS_REAL(0x57C),
    PLUS_REAL(0x58C),
    PLUS_REAL(0x590),
};

const Field_Row Block_600_Rows[] = {
    FIELD_DUMP_AT(1536, FIELD_I32, 0, "? (int):", HEX_DEC),
    FIELD_DUMP_AT(1540, FIELD_I32, 0, "? (int):", HEX_DEC),
    FIELD_AT(1544, FIELD_I32, "table pos (int):", "%d", FIELD_OVERWRITE, g4.table_position),
    FIELD_DUMP_AT(1548, FIELD_I32, 0, "? (int):", HEX_DEC),
    FIELD_DUMP_AT(1552, FIELD_I32, 0, "table start (int):", "%d"),
    FIELD_DUMP_AT(1620, FIELD_I32, 0, "table stop (int):", "%d"),
    FIELD_DUMP_AT(1556, FIELD_I32, 0, "? (int):", HEX_DEC),
    FIELD_SET_AT(1560, FIELD_I32, 0, nullptr, nullptr, Set_Number, nullptr),
    FIELD_DATE_AT(1564, 12, "dd-mmm-yyyy", "Image Date:", "%12.12s", FIELD_OVERWRITE,
                  g1.image_date),
    FIELD_DATE_AT(1576, 12, "hh:mm:ss.ff", "Image Time:", "%12.12s", FIELD_OVERWRITE,
                  g1.image_time),
    FIELD_TEXT_DUMP_AT(1664, 40, "Image Comment:", "%40.40s"),
    FIELD_TEXT_AT(1664, 40, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g1.image_comment),
};

const Field_Row Text_Block_Rows[] = {
    FIELD_TEXT_DUMP_AT(Model_Offset, Model_Width, "Model:", "%24.24s"),
    FIELD_TEXT_AT(Model_Offset, Model_Width, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM,
                  g4.model),
    FIELD_TEXT_DUMP_AT(3097, 5, "Version:", "%5.5s"),
    FIELD_TEXT_DUMP_AT(3102, 30, "Hospital:", "%30.30s"),
    FIELD_TEXT_AT(3102, 30, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.hospital_name),
    FIELD_TEXT_DUMP_AT(3132, 12, "Time:", "%12.12s"),
    FIELD_TEXT_DUMP_AT(3144, 12, "Scan Num:", "%12.12s"),
    FIELD_TEXT_DUMP_AT(3156, 12, "Table Pos:", "%12.12s"),
    FIELD_TEXT_AT(3168, 24, "Patient Name:", "%24.24s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_DUMP_AT(3192, 12, "Patient ID:", "%12.12s"),
    FIELD_TEXT_AT(3192, 12, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.patient_ID),
    FIELD_TEXT_DUMP_AT(3205, 10, "Date:", "%10.10s"),
    FIELD_TEXT_DUMP_AT(3217, 12, "TI=Exp Time", "%12.12s"),
    FIELD_TEXT_DUMP_AT(3229, 12, "mAs=Dose", "%12.12s"),
    FIELD_TEXT_DUMP_AT(3241, 12, "kV=Tube voltage", "%12.12s"),
    FIELD_TEXT_DUMP_AT(3253, 12, "SL=Slice Thickness", "%12.12s"),
    FIELD_TEXT_DUMP_AT(3265, 12, "GT=Gantry Tilt", "%12.12s"),
    FIELD_SET_AT(3267, FIELD_TEXT, 10, nullptr, nullptr, Set_Gantry_Tilt, nullptr),
    FIELD_TEXT_DUMP_AT(3277, 12, "ZO=Zoom", "%12.12s"),
    FIELD_TEXT_DUMP_AT(3289, 12, "CE=", "%12.12s"),
    FIELD_SET_AT(3291, FIELD_TEXT, 10, nullptr, nullptr, Keep_Row_Offset, nullptr),
    FIELD_SET_AT(3301, FIELD_TEXT, 10, "", "%10.10s", Keep_Column_Offset, nullptr),
    FIELD_TEXT_DUMP_AT(3313, 12, "mA=Tube Current", "%12.12s"),
    FIELD_SET_AT(3325, FIELD_TEXT, 10, "left side", "%10.10s", Set_Row_Code, nullptr),
    FIELD_SET_AT(3335, FIELD_TEXT, 10, "top side", "%10.10s", Set_Column_Code, nullptr),
    FIELD_TEXT_DUMP_AT(3345, 10, "Study Comment", "%10.10s"),
    FIELD_TEXT_AT(3345, 10, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g1.study_comment),
};

struct Plus_Block {
  const char* title;
  bool emphasis;
  Field_Table rows;
};
const Plus_Block Blocks[] = {
    {"------- SOMATOM PLUS Block at 0x0200 ---------", true, Block_200_Rows},
    {"-------  Block at 0x0400 ---------", false, Block_400_Rows},
    {"-------  Block at 0x0600 ---------", false, Block_600_Rows},
    {"------- SOMATOM PLUS Text Block at 0x0C00 ---------", true, Text_Block_Rows},
};

// ---- geometry ----------------------------------------------------------------------------------

// origin += factor * direction, on all four components.
void Move_Origin(Brin_Image* ima, float factor, const Vect4& direction)
{
  Vect4 shift;
  Vect4_Scale(shift, factor, direction);
  Vect4_Add_Store(ima->g1.org, ima->g1.org, shift);
}

// The pixel spacing and the origin of an image whose side labels gave both axis codes: an axial
// image centred on the table position, or a scout view from the bottom centre.
void Place_Image(HWND ctx, Brin_Image* ima)
{
  Brin_Image_G1& g1 = ima->g1;
  const uint8_t row = g1.orient_row, column = g1.orient_col;
  const bool scout =
      row == AXIS_MINUS_Z || row == AXIS_PLUS_Z || column == AXIS_MINUS_Z || column == AXIS_PLUS_Z;
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  // A zoom or a matrix width of 0 leaves the diameters and the spacing infinite; the
  // orientation step treats a spacing that is not finite as unset.
  ima->g4.scan_diameter = static_cast<float>(Values.diameter) * (scout ? 1.0f : Values.scale);
  ima->g4.recon_diameter = ima->g4.scan_diameter / Values.zoom;
  g1.inc.x = g1.inc.y = ima->g4.recon_diameter / static_cast<float>(ima->x);
  // Copies: the record's own directions stay as they are.
  Vect4 h = g1.dir_h, v = g1.dir_v, d = g1.dir_d;
  if (!scout) {
    ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
    ima->scan_type = SCAN_AXIAL;
    ima->g4.table_position *= static_cast<float>(Values.z_sign);
    Image_Orientation(ctx, ima, &h, &v, &d);
    g1.org.z = ima->g4.table_position;
    Move_Origin(ima, Values.row_offset, h);
    Move_Origin(ima, Values.column_offset, v);
    return;
  }
  ima->flags &= ~static_cast<uint32_t>(SLICE_ORG_CENTER_VERT | SLICE_ORG_RIGHT);
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_BOT;
  const bool sagittal =
      row == AXIS_MINUS_Y || row == AXIS_PLUS_Y || column == AXIS_MINUS_Y || column == AXIS_PLUS_Y;
  ima->scan_type = SCAN_SCOUT | (sagittal ? SCAN_SAGITTAL : SCAN_CORONAL);
  Image_Orientation(ctx, ima, &h, &v, &d);
  g1.org.z = ima->g4.table_position * static_cast<float>(Values.y_sign);
  if (Values.pilot == ima->y / 2)
    Move_Origin(ima, g1.inc.y * static_cast<float>(ima->y) * 0.25f, v);
}

// Head or feet first from a direction sign, and the rotation from the row code: axial images
// and coronal scouts face the row axis, sagittal scouts lie across it.
void Set_Patient_Position(Brin_Image* ima)
{
  static const uint8_t Facing[] = {0, 2, 1, 3, 4};    // by row code 1 to 4
  static const uint8_t Lateral[] = {0, 4, 3, 2, 1};
  Brin_Image_G3& g3 = ima->g3;
  const uint8_t row = ima->g1.orient_row;
  const uint8_t* rotation = nullptr;
  int16_t sign = 0;
  if (ima->scan_type & SCAN_AXIAL) {
    sign = Values.z_sign;
    rotation = Facing;
  } else if (ima->scan_type & SCAN_CORONAL) {
    sign = Values.y_sign;
    rotation = Facing;
  } else if (ima->scan_type & SCAN_SAGITTAL) {
    sign = Values.y_sign;
    rotation = Lateral;
  } else {
    return;
  }
  g3.patient_orientation = sign <= 0 ? 0x20 : 0x10;
  if (row >= 1 && row <= 4)
    g3.patient_rotation = rotation[row];
}

}  // namespace

int Siemens_SomatomPlus_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                      uint32_t length)
{
  Util_Message(ctx, MSG_TRACE_3, "in Siemens_SomatomPlus_Read_Header_2()");
  if (!Siemens_Block_Holds(ctx, ima, block, length, Somatom_Plus_Header_Size))
    return 0;
  Values = Plus_Values{};
  const char* model = reinterpret_cast<const char*>(block + Model_Offset);
  Values.plus_s = std::string(model, strnlen(model, Model_Width)).find(Plus_S) != std::string::npos;

  const Field_Block header = {block, Somatom_Plus_Header_Size, 0, Conv_Input_Record_Name(ima)};
  Util_Message(ctx, Header_Dump_Level,
               STYLE_BLACK STYLE_EMPH_ON "------ SIEMENS SOMATOM PLUS Raw ------");
  for (const Plus_Block& part : Blocks) {
    Util_Message(ctx, Header_Dump_Level, part.emphasis ? STYLE_BLACK STYLE_EMPH_ON "%s"
                                                       : STYLE_BLACK "%s",
                 part.title);
    if (!Field_Rows_Read(ctx, ima, part.rows, header, Plus_Dump))
      return 0;
  }
  if (ima->g1.orient_row != 0 && ima->g1.orient_col != 0)
    Place_Image(ctx, ima);
  else
    ima->scan_type = SCAN_AXIAL;
  Set_Patient_Position(ima);

  Siemens_CT_Pixels(ima);
  return 1;
}

int Siemens_SomatomPlus_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Siemens_SomatomPlus_Read_Header()");
  Field_One_Image(ima, 0, BRIN_MODALITY('C', 'T'));
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  if (!Siemens_Set_Manufacturer(ctx, ima))
    return 0;
  // A smaller file keeps no matrix: the dispatcher refuses it for its resolution.
  if (ima->file_size >= Size_Of_512)
    ima->x = ima->y = 512;
  else if (ima->file_size >= Size_Of_256)
    ima->x = ima->y = 256;
  return Conv_Input_With_Header_Block(ctx, ima, Somatom_Plus_Header_Size,
                                      Siemens_SomatomPlus_Read_Header_2);
}

void Siemens_SomatomPlus_Register(void)
{
  Siemens_Native_Register(FORMAT_SIEMENS_SOMATOM_PLUS, Siemens_SomatomPlus_Read_Header);
  Siemens_SomatomPlus_Read_Header_2_Hook = Siemens_SomatomPlus_Read_Header_2;
}
