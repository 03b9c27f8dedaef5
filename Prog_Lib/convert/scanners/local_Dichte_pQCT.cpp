// Stratec XCT pQCT files: the companion texts, the length-prefixed blocks of the scan, patient
// and picture records as field tables, the scan-block offsets, and the strips of a file of
// several scan blocks laid into one image.
#include "local_Dichte_pQCT.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "conv_input.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

constexpr Byte_Order_Mode Little_Endian = 0;
// The word at offset 8 of a single-image file: the length of its scan record.
constexpr uint32_t Single_Image_DetRec = 1069;
// Files of several scan blocks: a 416 x 416 image of strips of 25 rows, each followed by a
// separator row.
constexpr uint16_t Blocks_Side = 416;
constexpr uint32_t Strip_Rows = 25;
constexpr uint32_t Strip_Bytes = Strip_Rows * Blocks_Side * 2;
constexpr uint16_t Separator_Value = 0x0404;
// Companion lines are looked at up to the tenth, and held up to these lengths.
constexpr int Companion_Lines = 10;
constexpr size_t Patient_Line_Max = 79;
constexpr size_t Measurement_Line_Max = 1079;

using Block = std::unique_ptr<unsigned char, decltype(&free)>;

// ---- the scan record -------------------------------------------------------------------------

const Field_Dump Dump = {STYLE_BLACK "- ", STYLE_BLUE ": ", 17};
const Field_Dump Size_A_Dump = {STYLE_BLACK "-   ", ":  " STYLE_BLUE, 0};
const Field_Dump Size_BC_Dump = {STYLE_BLACK "- ", ":   " STYLE_BLUE, 0};

// The rescale of the device types this reader knows: stored values to density in mg/cc. The
// slopes marked stand one unit in the last place above the float nearest to their decimal, as
// the scanners' own software holds them.
struct Device_Calibration {
  const char* name;
  float offset, scale;
};
const Device_Calibration Device_Table[] = {
    {"1010I00.TYP", -200.0f, 0.8281f},
    {"1011M00.TYP", -200.0f, 0.8281f},
    {"2010I00.TYP", -200.0f, 0.8281f},
    {"2011MI00.TYP", -200.0f, 0.8281f},
    {"2001IR00.TYP", -242.7f, 1.024f},
    {"2001HI00.TYP", -306.0f, 1.409f},
    {"2002HI00.TYP", -306.0f, 1.409f},
    {"2008I00.TYP", -306.0f, 1.409f},
    {"2009I00.TYP", -306.0f, 1.409f},
    {"3009M.TYP", -306.0f, 1.409f},
    {"3009MC2.TYP", -306.0f, 1.409f},
    {"2003I00.TYP", -322.0f, 0x1.b95812p+0f},  // 1.724
    {"XCT1000.TYP", -165.0f, 0x1.c28f5ep-2f},  // 0.44
    {"XCT3000.TYP", -341.0f, 0x1.7eb854p+0f},  // 1.495
    {"XCT3010.TYP", -337.3f, 0x1.7be76ep+0f},  // 1.484
};

float As_Float(double value)
{
  return Util_Saturate_Float(value);
}

int Store_Voxel_Size(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.inc.x = As_Float(value.real);
  ima->g1.inc.y = As_Float(value.real);
  return 1;
}

int Store_Slope(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.real != 0.0)
    ima->g2.pix_scale = As_Float(value.real * 0.001);
  return 1;
}

int Store_Intercept(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.real != 0.0)
    ima->g2.pix_offset = As_Float(value.real);
  return 1;
}

// A device type of the table sets the rescale when the record has no intercept yet; a record
// still without one afterwards is warned about.
int Store_Device_Type(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (ima->g2.pix_offset == 0.0f && !value.empty)
    for (const Device_Calibration& device : Device_Table)
      if (strcmp(device.name, value.text) == 0) {
        ima->g2.pix_offset = device.offset;
        ima->g2.pix_scale = device.scale;
        break;
      }
  if (ima->g2.pix_offset == 0.0f) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Your Device Type is: %s", value.text);
    Util_Message(ctx, Msg_Level_Warning,
                 "    " STYLE_EMPH_ON " We do not have the calibration information for");
    Util_Message(ctx, Msg_Level_Warning, "    " STYLE_EMPH_ON " this device.  Please contact Brindlecor");
  }
  return 1;
}

// The slice number; a slice after the first lies that many spacings on from the start.
int Store_Slice_Number(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.image_num = static_cast<uint32_t>(value.integer);
  if (value.integer > 1) {
    const double spacing = Util_Get_Double(Little_Endian, value.block->bytes + 32);
    ima->g1.org.z += As_Float(spacing * static_cast<double>(value.integer - 1));
  }
  return 1;
}

const Field_Row DetRec_Rows[] = {
    Field_Row_With_Dump(FIELD_DUMP_AT(0, FIELD_U32, 0, "Header Size  ", "%d ----------------"), Size_A_Dump),
    FIELD_SET_AT(4, FIELD_DOUBLE, 0, "Voxel size", "%.2f (mm)", Store_Voxel_Size, nullptr),
    FIELD_DUMP_AT(12, FIELD_U16, 0, "Nb of intervals", "%d"),
    FIELD_DUMP_AT(22, FIELD_U16, 0, "Nb of slices", "%d"),
    FIELD_AT(24, FIELD_DOUBLE, "Slice Start", "%.2f (mm)", FIELD_OVERWRITE, g1.org.z),
    FIELD_AT(32, FIELD_DOUBLE, "Slice Spacing", "%.2f (mm)", FIELD_OVERWRITE, g1.inc.z),
    FIELD_AT(48, FIELD_DOUBLE, "Dist Src to Cnt", "%.2f (mm)", FIELD_OVERWRITE, g4.dist_source_detector),
    FIELD_AT(56, FIELD_DOUBLE, "Offset X", "%.2f (mm)", FIELD_OVERWRITE, g1.org.x),
    FIELD_DUMP_AT(156, FIELD_U16, 0, "Nb of Detectors", "%d"),
    FIELD_DUMP_AT(233, FIELD_DOUBLE, 0, "Start Angle", "%.2f (deg)"),
    FIELD_DUMP_AT(245, FIELD_I16, 0, "Syst. Dir", "%d"),
    FIELD_DUMP_AT(247, FIELD_I16, 0, "Mirror Dir", "%d"),
    FIELD_DUMP_AT(261, FIELD_DOUBLE, 0, "Step Angle", "%.2f (deg)"),
    FIELD_DUMP_AT(269, FIELD_DOUBLE, 0, "Delta Angle", "%.2f (deg)"),
    FIELD_DUMP_AT(278, FIELD_DOUBLE, 0, "ZPos_Start", "%.2f (mm)"),
    FIELD_DUMP_AT(286, FIELD_DOUBLE, 0, "ZPos_DiffRefMeas", "%.2f (mm)"),
    FIELD_DUMP_AT(294, FIELD_DOUBLE, 0, "ZPos_MeasCT", "%.2f (mm)"),
    FIELD_DUMP_AT(302, FIELD_DOUBLE, 0, "ZPos_Step", "%.2f (mm)"),
    FIELD_DUMP_AT(310, FIELD_DOUBLE, 0, "ObjLen", "%.2f (mm)"),
    FIELD_DUMP_AT(318, FIELD_DOUBLE, 0, "Percent", "%.2f (%%)"),
    FIELD_SET_AT(386, FIELD_DOUBLE, 0, "XSlope", "%.2f (%%)", Store_Slope, nullptr),
    FIELD_SET_AT(394, FIELD_DOUBLE, 0, "XInter", "%.2f (%%)", Store_Intercept, nullptr),
    FIELD_DUMP_AT(654, FIELD_COUNTED, 81, "?", "%s"),
    FIELD_DUMP_AT(735, FIELD_COUNTED, 81, "Comment", "%s"),
    FIELD_DUMP_AT(816, FIELD_COUNTED, 81, "Scan ID", "%s"),
    FIELD_DUMP_AT(897, FIELD_COUNTED, 81, "?", "%s"),
    FIELD_SET_AT(1042, FIELD_COUNTED, 14, "Device Type", "%s", Store_Device_Type, nullptr),
    FIELD_AT(1056, FIELD_IEEE, "Tube Current", "%.2f (mA)", FIELD_OVERWRITE, g4.tube_current),
    FIELD_AT(1060, FIELD_IEEE, "Tube Potential", "%.2f (kV)", FIELD_OVERWRITE, g4.kvp),
    FIELD_AT(1064, FIELD_U8, "Group No", "%d", FIELD_OVERWRITE, g1.series_num),
    FIELD_SET_AT(1065, FIELD_U8, 0, "Slice Num", "%d", Store_Slice_Number, nullptr),
    FIELD_DUMP_AT(1066, FIELD_U8, 0, "Dist Flag", "%d"),
};

// ---- the patient record ----------------------------------------------------------------------

int Store_Gender(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.integer == 1)
    ima->g3.patient_sex = 'F';
  else if (value.integer == 2)
    ima->g3.patient_sex = 'M';
  return 1;
}

int Store_Patient_Number(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (ima->g3.patient_ID != nullptr)
    return 1;
  char text[16];
  snprintf(text, sizeof text, "%d", static_cast<int>(value.integer));
  return Field_Copy_Text(ctx, &ima->g3.patient_ID, text, row);
}

// The birth date as the number yyyymmdd: taken when it has eight digits, in place of any date set
// before.
int Store_Birth(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  char text[16];
  snprintf(text, sizeof text, "%d", static_cast<int>(value.integer));
  if (strlen(text) == 8)
    Brin_Date_Set_From_Str(&ima->g3.patient_birth_date, text, "yyyymmdd");
  return 1;
}

const Field_Row PatInfoRec_Rows[] = {
    Field_Row_With_Dump(FIELD_DUMP_AT(0, FIELD_U32, 0, "Header Size B ", "%d ----------------"), Size_BC_Dump),
    FIELD_SET_AT(4, FIELD_U16, 0, "Gender", "%d", Store_Gender, nullptr),
    FIELD_SET_AT(10, FIELD_I32, 0, "Patient Number", "%d", Store_Patient_Number, "ima->g3.patient_ID"),
    FIELD_SET_AT(14, FIELD_I32, 0, "Patient Birth", "%d", Store_Birth, nullptr),
    FIELD_COUNTED_AT(22, 42, "Patient Name", "%s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_DUMP_AT(64, FIELD_COUNTED, 42, "Patient Title", "%s"),
    FIELD_DUMP_AT(106, FIELD_COUNTED, 86, "Patient Comment", "%s"),
    FIELD_DUMP_AT(192, FIELD_COUNTED, 13, "User ID", "%s"),
    FIELD_DUMP_AT(205, FIELD_COUNTED, 13, "Patient ID", "%s"),
    FIELD_DUMP_AT(218, FIELD_COUNTED, 0, "?", "%s"),
};

// ---- the picture record ----------------------------------------------------------------------

const Field_Row PicInfoRec_Rows[] = {
    Field_Row_With_Dump(FIELD_DUMP_AT(0, FIELD_U32, 0, "Header Size C ", "%d ----------------"), Size_BC_Dump),
    FIELD_DUMP_AT(4, FIELD_U16, 0, "Left Edge", "%d"),
    FIELD_DUMP_AT(6, FIELD_U16, 0, "Upper Edge", "%d"),
    FIELD_AT(8, FIELD_U16, "x resolution", "%d", FIELD_OVERWRITE, x),
    FIELD_AT(10, FIELD_U16, "y resolution", "%d", FIELD_OVERWRITE, y),
};

const Field_Row FilePrefix_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_U32, 0, "Version", "%d"),
    FIELD_DUMP_AT(4, FIELD_U32, 0, "Lenght", "%d"),
};

// The head_d block: its length alone.
const Field_Row Head_D_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_U32, 0, nullptr, nullptr),
};

// ---- blocks ----------------------------------------------------------------------------------

// One whole block at the cursor, its length field included, of the length that field gives:
// *length is that length. A length that leaves no room for the field itself, or reaches past the
// input, is refused with the end-of-file text before anything is allocated.
Block Get_Header(HWND ctx, Conv_Input* in, uint32_t* length)
{
  Block block(nullptr, free);
  const uint64_t start = Conv_Input_Tell(in);
  if (!Conv_Input_Read_U32(ctx, in, Little_Endian, length))
    return block;
  Util_Message(ctx, MSG_TRACE, "Get_Header: size=%d (%08x)", static_cast<int>(*length), *length);
  if (*length < 4) {
    BRIN_FILE_ERROR(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                    static_cast<int>(*length), 4, in->name);
    return block;
  }
  if (Conv_Input_Seek(ctx, in, start))
    block.reset(Conv_Input_Read_Buffer(ctx, in, *length, "buffer"));
  return block;
}

// Reads the next block and hands it to the rows: its length, or 0 after the reported failure
// (also for a block shorter than its rows reach).
template <size_t N>
uint32_t Read_Block(HWND ctx, Brin_Image* ima, Conv_Input* in, const Field_Row (&rows)[N],
                    const char* entry, const char* title)
{
  uint32_t length = 0;
  Block block = Get_Header(ctx, in, &length);
  if (block == nullptr)
    return 0;
  Util_Message(ctx, MSG_TRACE_3, "in %s()", entry);
  if (title != nullptr)
    Header_Dump_Title(ctx, title);
  const Field_Block fields = {block.get(), length, Little_Endian, in->name};
  return Field_Rows_Read(ctx, ima, rows, fields, Dump) ? length : 0;
}

uint32_t Dichte_pQCT_Read_DetRec(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  return Read_Block(ctx, ima, in, DetRec_Rows, "Dichte_pQCT_Read_DetRec", "XCT pQCT DetRec File Header");
}

uint32_t Dichte_pQCT_Read_PatInfoRec(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  return Read_Block(ctx, ima, in, PatInfoRec_Rows, "Dichte_pQCT_Read_PatInfoRec",
                    "XCT pQCT PatInfoRec File Header");
}

uint32_t Dichte_pQCT_Read_PicInfoRec(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  return Read_Block(ctx, ima, in, PicInfoRec_Rows, "Dichte_pQCT_Read_PicInfoRec",
                    "XCT pQCT PicInfoRec File Header");
}

uint32_t Dichte_pQCT_Read_D(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  const uint32_t length = Read_Block(ctx, ima, in, Head_D_Rows, "Dichte_pQCT_Read_D", nullptr);
  if (length != 0)
    Util_Message(ctx, MSG_TRACE, "--> head_d: size=%d", static_cast<int>(length));
  return length;
}

// ---- scan blocks -----------------------------------------------------------------------------

Dichte_Storage* Storage_Of(const Brin_Image* ima)
{
  return ima->g2.storage_kind == STORAGE_DICHTE ? static_cast<Dichte_Storage*>(ima->g2.storage)
                                                : nullptr;
}

// New storage of n offsets hung on the record, which frees it with itself. NULL after the
// allocation pair.
Dichte_Storage* Hang_Storage(HWND ctx, Brin_Image* ima, uint32_t n)
{
  Dichte_Storage* dichte = static_cast<Dichte_Storage*>(calloc(1, sizeof(Dichte_Storage)));
  if (dichte == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "ima->g2.storage", 1, static_cast<int>(sizeof(Dichte_Storage)));
    return nullptr;
  }
  ima->g2.storage = dichte;
  ima->g2.storage_kind = STORAGE_DICHTE;
  dichte->offset = static_cast<uint32_t*>(malloc(static_cast<size_t>(n) * sizeof(uint32_t)));
  if (dichte->offset == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "dichte->offset", static_cast<int>(n), 4);
    return nullptr;
  }
  dichte->nb_offset = n;
  return dichte;
}

// The table of n block offsets at the cursor, and where each block's strip starts. Every block
// and its strip must lie inside the input. 1, or 0 after the reported failure.
int Read_Scan_Blocks(HWND ctx, Brin_Image* ima, Conv_Input* in, uint32_t n)
{
  ima->g2.compression = 1;
  ima->x = Blocks_Side;
  ima->y = Blocks_Side;
  // The table is read, and so bounded by the input, before the storage is allocated.
  Block table(Conv_Input_Read_Buffer(ctx, in, static_cast<size_t>(n) * 4, "offset"), free);
  Dichte_Storage* dichte = table != nullptr ? Hang_Storage(ctx, ima, n) : nullptr;
  if (dichte == nullptr)
    return 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = static_cast<uint32_t>(Util_Get_Long(Little_Endian, table.get() + 4 * i));
    if (!Conv_Input_Seek(ctx, in, at))
      return 0;
    const uint32_t length = Dichte_pQCT_Read_D(ctx, ima, in);
    if (length == 0)
      return 0;
    const uint64_t strip = static_cast<uint64_t>(at) + length;
    if (strip + Strip_Bytes > in->size || strip > UINT32_MAX) {
      const uint64_t left = strip < in->size ? in->size - strip : 0;
      BRIN_FILE_ERROR(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                      Image_Message_Int(left), static_cast<int>(Strip_Bytes), in->name);
      return 0;
    }
    dichte->offset[i] = static_cast<uint32_t>(strip);
  }
  return 1;
}

int Dichte_pQCT_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  unsigned char prefix[8];
  if (!Conv_Input_Read(ctx, in, prefix, sizeof prefix))
    return 0;
  Header_Dump_Title(ctx, "XCT pQCT FilePrefix File Header");
  const Field_Block prefix_block = {prefix, sizeof prefix, Little_Endian, in->name};
  Field_Rows_Read(ctx, ima, FilePrefix_Rows, prefix_block, Dump);
  uint32_t word = 0, n = 0;
  if (!Conv_Input_Read_U32(ctx, in, Little_Endian, &word))
    return 0;
  if (word == Single_Image_DetRec) {
    if (!Conv_Input_Seek(ctx, in, 8))
      return 0;
  } else if (!Conv_Input_Read_U32(ctx, in, Little_Endian, &n)) {
    return 0;
  }
  if (Dichte_pQCT_Read_DetRec(ctx, ima, in) == 0 || Dichte_pQCT_Read_PatInfoRec(ctx, ima, in) == 0)
    return 0;
  if (n == 0) {
    ima->file_offset = static_cast<uint32_t>(Util_Get_Long(Little_Endian, prefix + 4));
    if (Dichte_pQCT_Read_PicInfoRec(ctx, ima, in) == 0)
      return 0;
  } else if (!Read_Scan_Blocks(ctx, ima, in, n)) {
    return 0;
  }
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "-----------------------------------------");
  return 1;
}

// ---- companion files -------------------------------------------------------------------------

// The next line of *text, cut at limit characters: a line feed or the end of the text ends it, a
// carriage return ends its characters. False when the text has no line left.
bool Next_Line(const char** text, size_t limit, std::string* line)
{
  const char* start = *text;
  if (*start == '\0')
    return false;
  const char* end = strchr(start, '\n');
  const size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
  size_t kept = strcspn(start, "\r\n");
  kept = kept < length ? kept : length;
  line->assign(start, kept < limit ? kept : limit);
  *text = end != nullptr ? end + 1 : start + length;
  return true;
}

// The first lines of a companion text, each printed as it is taken.
int Companion_Lines_Of(HWND ctx, const char* text, size_t limit, std::string (&lines)[Companion_Lines])
{
  int count = 0;
  while (count < Companion_Lines && Next_Line(&text, limit, &lines[count])) {
    Util_Message(ctx, Header_Dump_Level, "string[%d] = %s", count, lines[count].c_str());
    ++count;
  }
  return count;
}

int Set_Text_Unset(HWND ctx, char** field, const std::string& text, const char* var)
{
  return *field != nullptr || Brin_Image_Set_Text(ctx, field, text.c_str(), var);
}

// A day-number line into an empty date.
void Set_Day_Number(Brin_Date* date, const std::string& line)
{
  int year = 0, month = 0, day = 0;
  if (date->state == 0 && Day_Number_To_Date(Field_Text_Integer(line.c_str()), &year, &month, &day))
    Brin_Date_Set(date, year, month, day);
}

// The companion of the image's base name with extension, read whole: NULL when it is missing.
char* Companion_Text(HWND ctx, const Brin_Image* ima, const char* extension)
{
  if (ima->name == nullptr || ima->name[0] != 'I')
    return nullptr;
  const std::string base = std::string("D") + (ima->name + 1) + extension;
  char found[PATH_MAX];
  if (!Brin_Find_Companion(ima->path != nullptr ? ima->path : "", base.c_str(), found, sizeof found))
    return nullptr;
  return Conv_Get_File(ctx, found, nullptr);
}

void Read_Companions(HWND ctx, Brin_Image* ima)
{
  char* patient = Companion_Text(ctx, ima, ".PAT");
  if (patient != nullptr) {
    Util_Message(ctx, Header_Dump_Level,
                 STYLE_BLACK STYLE_EMPH_ON "----- ----- XCT pQCT \".PAT\" Header ----- -----");
    Dichte_pQCT_Read_Patient_File(ctx, ima, patient);
    Conv_Free_File(patient);
  }
  char* measurement = Companion_Text(ctx, ima, ".MEA");
  if (measurement != nullptr) {
    Util_Message(ctx, Header_Dump_Level,
                 STYLE_BLACK STYLE_EMPH_ON "----- ----- XCT pQCT \".MEA\" Header ----- -----");
    Dichte_pQCT_Read_Measurement_File(ctx, ima, measurement);
    Conv_Free_File(measurement);
  }
}

int Set_Defaults(HWND ctx, Brin_Image* ima)
{
  Field_One_Image(ima, 0, BRIN_MODALITY('C', 'T'));
  ima->scan_type = SCAN_AXIAL;
  ima->g2.pix_size = 16;
  ima->g2.pix_sign = 1;
  // The rows reversed, then turned a quarter: the stored pixel at row r, column c is shown at row
  // c, column r.
  ima->flags = FLAG_BYTE_ORDER_TRUSTED | SLICE_ORG_CENTER_VERT | FLAG_FLIP | FLAG_ROTATE;
  return Brin_Image_Set_Text(ctx, &ima->g2.pix_units, "mg/cc", "ima->g2.pix_units") &&
         Set_Text_Unset(ctx, &ima->g4.manufacturer, "Stratec", "ima->g4.manufacturer");
}

// ---- storage hooks ---------------------------------------------------------------------------

int Dichte_pQCT_Copy_Header(HWND ctx, Brin_Image* target, Brin_Image* source)
{
  Util_Message(ctx, MSG_TRACE_4, "in Dichte_pQCT_Copy_Header()");
  const Dichte_Storage* from = Storage_Of(source);
  if (from == nullptr)
    return 1;
  Dichte_Storage* to = Hang_Storage(ctx, target, from->nb_offset);
  if (to == nullptr)
    return 0;
  memcpy(to->offset, from->offset, static_cast<size_t>(from->nb_offset) * sizeof(uint32_t));
  return 1;
}

void Dichte_pQCT_Free(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_4, "in Dichte_pQCT_Free()");
  Dichte_Storage* dichte = Storage_Of(ima);
  if (dichte != nullptr) {
    free(dichte->offset);
    free(dichte);
  }
  ima->g2.storage = nullptr;
  ima->g2.storage_kind = STORAGE_NONE;
}

}  // namespace

int Day_Number_To_Date(int64_t day_number, int* year, int* month, int* day)
{
  // The scanner's divisors: 365.2499 and 365.2498 as single-precision values.
  const double after_2000 = static_cast<double>(365.2499f), after_1900 = static_cast<double>(365.2498f);
  int64_t d = 0, y = 0;
  if (day_number > 730121) {
    d = day_number - 730121;
    y = static_cast<int64_t>(static_cast<double>(d) / after_2000);
    d -= static_cast<int64_t>(static_cast<double>(y) * after_2000);
    y += 2000;
  } else if (day_number > 693596) {
    d = day_number - 693596;
    y = static_cast<int64_t>(static_cast<double>(d) / after_1900);
    d -= static_cast<int64_t>(static_cast<double>(y) * after_1900);
    y += 1900;
  } else {
    return 0;
  }
  // The record keeps the year in 16 bits.
  if (y > UINT16_MAX)
    return 0;
  d += 1;
  static const int Month_Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 0; m < 12; ++m) {
    const int length = m == 1 && y % 4 == 0 ? 29 : Month_Days[m];
    if (d <= length) {
      *year = static_cast<int>(y);
      *month = m + 1;
      *day = static_cast<int>(d);
      return 1;
    }
    d -= length;
  }
  return 0;
}

int Dichte_pQCT_Read_Patient_File(HWND ctx, Brin_Image* ima, const char* text)
{
  Header_Dump_Title(ctx, "Dichte pQCT Patient File");
  std::string lines[Companion_Lines];
  const int count = Companion_Lines_Of(ctx, text, Patient_Line_Max, lines);
  if (count > 0 && !lines[0].empty() &&
      !Set_Text_Unset(ctx, &ima->g3.patient_ID, lines[0], "ima->g3.patient_ID"))
    return 0;
  if (count > 4)
    Set_Day_Number(&ima->g3.patient_birth_date, lines[4]);
  if (count > 5 && lines[5][0] == '1')
    ima->g3.patient_sex = 'F';
  else if (count > 5 && lines[5][0] == '2')
    ima->g3.patient_sex = 'M';
  if (ima->g3.patient_name.state == 0 && (!lines[1].empty() || !lines[2].empty()))
    Brin_Name_Set(&ima->g3.patient_name, lines[1].c_str(), lines[2].c_str(), "", "", "");
  return 1;
}

int Dichte_pQCT_Read_Measurement_File(HWND ctx, Brin_Image* ima, const char* text)
{
  Header_Dump_Title(ctx, "Dichte pQCT Measurement File");
  std::string lines[Companion_Lines];
  const int count = Companion_Lines_Of(ctx, text, Measurement_Line_Max, lines);
  if (count > 0 && !lines[0].empty() &&
      !Set_Text_Unset(ctx, &ima->g3.patient_ID, lines[0], "ima->g3.patient_ID"))
    return 0;
  if (count > 2 && lines[2][0] == 'L')
    ima->g1.orient_row = 1;
  if (count > 3 && !lines[3].empty() &&
      !Set_Text_Unset(ctx, &ima->g1.study_ID, lines[3], "ima->g1.study_ID"))
    return 0;
  if (count > 4)
    Set_Day_Number(&ima->g1.image_date, lines[4]);
  return 1;
}

int Dichte_pQCT_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Dichte_pQCT_Read_Header()");
  if (!Set_Defaults(ctx, ima))
    return 0;
  if (ima->name == nullptr || ima->input_type != INPUT_FILE) {
    Brin_Multi_Part_Note(ctx, FORMAT_DICHTE_PQCT);
    return 0;
  }
  Read_Companions(ctx, ima);
  return Conv_Input_With_Record(ctx, ima, Dichte_pQCT_Read_Header_2);
}

int Dichte_pQCT_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Dichte_pQCT_Read_Image()");
  const Dichte_Storage* dichte = Storage_Of(ima);
  if (dichte == nullptr) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "No scan block offsets for this image");
    return 0;
  }
  const uint64_t count = static_cast<uint64_t>(ima->x) * ima->y;
  if (!Image_Size_Allowed(ctx, count * 2))
    return 0;
  size_t size = static_cast<size_t>(count * 2);
  uint16_t* pixels = static_cast<uint16_t*>(calloc(1, size > 0 ? size : 1));
  if (pixels == nullptr) {
    BRIN_CALLOC_ERROR(ctx, "buf", Image_Message_Int(count), 2);
    return 0;
  }
  Conv_Input in;
  int read = Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING);
  // The last block's strip is not shown; the image holds as many strips as its rows can.
  const uint64_t strip_rows = Strip_Rows + 1;
  const uint64_t strips = ima->y / strip_rows;
  for (uint64_t i = 0; read && i + 1 < dichte->nb_offset && i < strips; ++i) {
    uint16_t* strip = pixels + i * strip_rows * ima->x;
    read = Conv_Input_Seek(ctx, &in, dichte->offset[i]) &&
           Conv_Input_Read(ctx, &in, strip, static_cast<size_t>(Strip_Rows) * ima->x * 2);
    for (uint64_t c = 0; read && c < ima->x; ++c)
      strip[Strip_Rows * ima->x + c] = Separator_Value;
  }
  Conv_Input_Close(&in);
  void* processed = read ? Image_Read_Process(ctx, ima, pixels, &size) : nullptr;
  if (processed == nullptr) {
    if (!read)
      free(pixels);
    return 0;
  }
  Brin_Image_Set_Data(ima, processed, size);
  return 1;
}

void Dichte_pQCT_Register(void)
{
  Brin_Format_Register_Header(FORMAT_DICHTE_PQCT, Dichte_pQCT_Read_Header);
  Brin_Format_Register_Image(FORMAT_DICHTE_PQCT, Dichte_pQCT_Read_Image);
  Brin_Storage_Register(STORAGE_DICHTE, Dichte_pQCT_Copy_Header, Dichte_pQCT_Free);
}
