// The ECAT 7 matrix file: main header, directory chain and one image subheader per matrix.
#include "local_Siemens_ECAT.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// The file is addressed in blocks of this size, numbered from 1: block 1 is the main header, block
// 2 the first directory block, and block n starts at byte (n - 1) * 512.
constexpr size_t Block_Size = 512;
// The mode handed to Util_Get_Long for the directory words and, through Field_Block, to the table
// reader for both kinds of header. The pixels do not follow it: their order comes from Data_Type.
constexpr Byte_Order_Mode Big_Endian = 1;
// A directory block: a 16-byte head, then 31 entries of four 32-bit words.
constexpr uint32_t Directory_Entries = 31;
// Byte offsets inside a directory block. The next block's number is the second word of the head
// and the count of entries in use is the fourth.
constexpr size_t Directory_Next = 4;
constexpr size_t Directory_Used = 12;
// The second word of the first entry, 16 + 4. Entry i has it at 20 + 16 * i, so the last one (i =
// 30) is read at bytes 500 to 503, still inside the block.
constexpr size_t Entry_First_Block = 20;
constexpr size_t Entry_Size = 16;
// One slot for each ECAT_BED row of the main header table: offsets 364 to 420 in steps of 4 are 15
// values.
constexpr int Bed_Positions = 15;

// What the main header leaves for the directory walk and the subheaders; one file at a time.
struct ECAT_State {
  // Index into File_Types, kept because the refusal test and each Read_Matrix call look the type
  // up again.
  int16_t file_type;
  // Counts as the file gives them, possibly zero or negative. Siemens_ECAT_Read_Main_Header takes
  // gates and frames below 1 as 1 when it multiplies them.
  int16_t nb_planes, nb_frames, nb_gates, nb_bed_pos;
  float bed_offset[Bed_Positions];  // millimetres
  // Overwritten by the head rows of each subheader and tested right after them, so it has to be
  // read before the remaining rows.
  int16_t num_dimensions;           // of the subheader being decoded
};
// Shared by the setters, which receive the record and the value but no context of their own.
// Siemens_ECAT_Read_Header clears it before each file; two files read at the same time would mix
// their values.
ECAT_State State;

// ---- coded values ------------------------------------------------------------------------

// The scan type of the sinogram files, which hold projections and no image plane.
constexpr uint16_t Scan_Sinogram = 128;

// File types: name, scan_type, and what the reader does with the matrices.
enum File_Type_Use : uint8_t { TYPE_REFUSED, TYPE_DECODED };
// The position in File_Types is the code in the file, so entries can be added at the end but not
// reordered or removed.
struct File_Type {
  const char* name;
  // Copied to the record by Set_File_Type even for a refused type, since the refusal comes after
  // the whole main header has been read.
  uint16_t scan_type;
  File_Type_Use use;
};
// Indexed by the file type of the main header, from 0. Type 7 is Volume16 and is decoded; type 11
// is 3DSino16 and makes Siemens_ECAT_Read_Header_2 refuse the file.
const File_Type File_Types[] = {
    {"Unknown", 0, TYPE_REFUSED},          {"Sinogram", Scan_Sinogram, TYPE_REFUSED},
    {"Image16", SCAN_AXIAL, TYPE_DECODED}, {"AttnCorr", 0, TYPE_REFUSED},
    {"Norm", 0, TYPE_REFUSED},             {"PolarMap", 0, TYPE_REFUSED},
    {"Volume8", SCAN_AXIAL, TYPE_DECODED}, {"Volume16", SCAN_AXIAL, TYPE_DECODED},
    {"Projection8", SCAN_DERIVED, TYPE_DECODED}, {"Projection16", SCAN_DERIVED, TYPE_DECODED},
    {"Image8", SCAN_AXIAL, TYPE_DECODED},  {"3DSino16", Scan_Sinogram, TYPE_REFUSED},
    {"3DSino8", Scan_Sinogram, TYPE_REFUSED},        {"3DNorm", 0, TYPE_REFUSED},
    {"3DSinoFlt", Scan_Sinogram, TYPE_REFUSED},
};
constexpr int File_Type_Count = sizeof File_Types / sizeof File_Types[0];

// The table's entry of a file type, NULL outside it (such files are taken, their subheaders
// left alone).
const File_Type* File_Type_Of(int type)
{
  // Types -1 and 15 both give NULL here, which callers must test before they use the entry.
  return type >= 0 && type < File_Type_Count ? &File_Types[type] : nullptr;
}

// Names by acquisition code, 0 to 7. They are for the dump; the texts stored in the record are
// chosen separately in Set_Acquisition_Type, by the same codes.
const char* const Acquisition_Names[] = {"Unknown",          "Blank",
                                         "Transmission",     "Static Emission",
                                         "Dynamic Emission", "Gated Emission",
                                         "Trans Rectilinear", "Emission Rectilinear"};
const char* const Source_Names[] = {"None", "RRing", "Ring", "Rod", "RRod"};

// Patient orientation codes 0 to 7: posture and entry.
struct Position {
  uint8_t rotation;
  uint8_t orientation;
};
constexpr uint8_t Head_First = 0x10;
constexpr uint8_t Feet_First = 0x20;
// Indexed by the orientation code. Two neighbouring codes share a rotation, the even one feet
// first and the odd one head first: code 3 gives rotation 1 and Head_First.
const Position Positions[] = {{2, Feet_First}, {2, Head_First}, {1, Feet_First}, {1, Head_First},
                              {4, Feet_First}, {4, Head_First}, {3, Feet_First}, {3, Head_First}};

// ---- dump lines of the reader's own setters ------------------------------------------------

// The dump line of a value shown as text.
void Dump_Text(HWND ctx, const char* label, const char* text)
{
  // Cleared first so that the members other than text hold zero when the value is passed on.
  Field_Value shown = {};
  shown.text = text;
  Field_Dump_Line(ctx, FIELD_DUMP_BLACK_LABEL_BLUE, label, " %s", shown);
}

// A coded value, "%02d = name"; a code without a name shows "(no name)".
void Dump_Coded(HWND ctx, const char* label, int64_t code, const char* name)
{
  char text[64];
  // Code 2 of the file types prints as "02 = Image16". snprintf cuts a longer text at the buffer's
  // end and still terminates it.
  snprintf(text, sizeof text, "%02d = %s", static_cast<int>(code),
           name != nullptr ? name : "(no name)");
  Dump_Text(ctx, label, text);
}

// The name of code in a table of names, NULL outside it.
template <size_t N>
const char* Name_Of(const char* const (&names)[N], int64_t code)
{
  // N comes from the array itself, so the bound follows the table when a name is added. The
  // comparison is made in signed 64 bits, where a negative code stays negative.
  return code >= 0 && code < static_cast<int64_t>(N) ? names[code] : nullptr;
}

// A time stamp as the file holds it, then as the date and time it gave.
void Dump_Time(HWND ctx, const char* label, int64_t seconds, const char* shown)
{
  char text[128];
  // The cast keeps the low 32 bits, which are the four bytes of the field: a stamp of -1 shows as
  // ffffffff. A date that could not be turned into text arrives as NULL and leaves the second half
  // empty.
  snprintf(text, sizeof text, "%08x  %s", static_cast<uint32_t>(seconds),
           shown != nullptr ? shown : "");
  Dump_Text(ctx, label, text);
}

// ---- main header setters -------------------------------------------------------------------

float Millimetres(double centimetres)
{
  // The header lengths are in centimetres and the record's in millimetres. The product is formed
  // in double and then brought into the range of a float, so 2.5 gives 25.
  return Util_Saturate_Float(10.0 * centimetres);
}

// Runs while the main header rows are read, and leaves the type in State for the later decisions.
// An unknown type keeps the scan_type the record already had and does not fail the row.
int Set_File_Type(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  State.file_type = static_cast<int16_t>(value.integer);
  ima->g1.acquisition_num = static_cast<uint32_t>(value.integer);
  const File_Type* type = File_Type_Of(State.file_type);
  if (type != nullptr)
    ima->scan_type = type->scan_type;
  // The row for this setter has neither label nor format, so the setter prints its own line, with
  // the name beside the number.
  Dump_Coded(ctx, " File_Type:            ", value.integer,
             type != nullptr ? type->name : nullptr);
  return 1;
}

// A count of seconds since 1970, sign-extended: the setters refuse negative ones.
int Set_Scan_Start(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const int32_t seconds = static_cast<int32_t>(value.integer);
  Brin_Image_G1& g1 = ima->g1;
  // The file has one start stamp for the whole scan, so series, acquisition and image receive the
  // same date and, below, the same time.
  for (Brin_Date* date : {&g1.series_date, &g1.acquisition_date, &g1.image_date})
    Brin_Date_Set_From_Time(date, seconds);
  for (Brin_Time* time : {&g1.series_time, &g1.acquisition_time, &g1.image_time})
    Brin_Time_Set_From_Time32(time, seconds);
  Dump_Time(ctx, " Scan_Start_Time:      ", value.integer,
            Brin_Date_Time_To_Str(&g1.series_date, &g1.series_time));
  return 1;
}

// Seconds from 1970 either side of it: a patient born before 1970 has a negative count.
int Set_Birth_Date(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The signed variant is needed here: the setter used for the scan start refuses negative counts,
  // and a birth in 1960 is one.
  Brin_Date_Set_From_Signed_Time(&ima->g3.patient_birth_date,
                                 static_cast<int32_t>(value.integer));
  Dump_Time(ctx, " Patient_Birth_Date:   ", value.integer,
            Brin_Date_Time_To_Str(&ima->g3.patient_birth_date, nullptr));
  return 1;
}

// The stamp holds a date too, but the record takes just its time of day, and the dump line shows
// that part alone.
int Set_Dose_Start(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Time* start = &ima->g4.nm.radiopharmaceutical_start_time;
  Brin_Time_Set_From_Time32(start, static_cast<int32_t>(value.integer));
  const char* shown = Brin_Date_Time_To_Str(nullptr, start);
  Dump_Text(ctx, " Dose_Start_Time:      ", shown != nullptr ? shown : "");
  return 1;
}

// The code is shown and not stored, so the record parameter has no name.
int Set_Source_Type(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Dump_Coded(ctx, " Transm_Source_Type:   ", value.integer, Name_Of(Source_Names, value.integer));
  return 1;
}

// The acquisition type names the image types, when either is still missing.
int Set_Acquisition_Type(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Printed before the switch, so that a code which names no image type still appears in the dump.
  Dump_Coded(ctx, " Acquision_Type:       ", value.integer,
             Name_Of(Acquisition_Names, value.integer));
  const char* type_4 = nullptr;
  // Codes 2 and 6 are the transmission kinds, 3, 4, 5 and 7 the emission kinds. Codes 0 and 1, and
  // those outside the table, leave the record as it is and count as success.
  switch (value.integer) {
    case 2:
    case 6:
      type_4 = "TRANSMISSION";
      break;
    case 3:
    case 4:
    case 5:
    case 7:
      type_4 = "EMISSION";
      break;
    default:
      return 1;
  }
  Brin_Image_NM& nm = ima->g4.nm;
  // Texts already present are kept when both are there. If one is missing both are written, so the
  // pair stays consistent: code 4 gives "RECON TOMO" and "EMISSION".
  if (nm.image_type_3 != nullptr && nm.image_type_4 != nullptr)
    return 1;
  return Brin_Image_Set_Text(ctx, &nm.image_type_3, "RECON TOMO", "ima->g4.nm.image_type_3") &&
         Brin_Image_Set_Text(ctx, &nm.image_type_4, type_4, "ima->g4.nm.image_type_4");
}

int Set_Orientation(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  constexpr int64_t Codes = sizeof Positions / sizeof Positions[0];
  // A code outside 0 to 7 is no error: the rotation and orientation the record had remain. The
  // test must come before the table is indexed.
  if (value.integer < 0 || value.integer >= Codes)
    return 1;
  ima->g3.patient_rotation = Positions[value.integer].rotation;
  ima->g3.patient_orientation = Positions[value.integer].orientation;
  return 1;
}

int Set_Bed_Offset(HWND, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // The slot follows from the row's own offset: 364 gives 0, 368 gives 1 and 420 gives 14, the
  // last one. A row at another offset must not use this setter.
  State.bed_offset[(row.offset - 364) / 4] = Millimetres(value.real);
  return 1;
}

// An energy window limit, kept as a one-entry vector when none is there yet.
int Set_Window_Limit(HWND ctx, float** limit, uint32_t* length, const Field_Row& row,
                     const Field_Value& value)
{
  // A vector that is already there wins over the header, and its length stays with it. Returning 1
  // lets the remaining rows be read.
  if (*limit != nullptr)
    return 1;
  // The allocator receives the length field as well as the pointer, and row.var as the vector's
  // name. On failure 0 goes back to the table reader and nothing is written through the pointer.
  if (!Brin_Image_Alloc_Vector(ctx, limit, length, 1, row.var))
    return 0;
  (*limit)[0] = static_cast<float>(value.integer);
  return 1;
}

// This and the next setter differ only in the vector they pass on; the rule for an existing vector
// is in Set_Window_Limit.
int Set_Lower_Window(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Brin_Image_NM& nm = ima->g4.nm;
  return Set_Window_Limit(ctx, &nm.energy_window_lower_limit, &nm.energy_window_lower_limit_len,
                          row, value);
}

int Set_Upper_Window(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Brin_Image_NM& nm = ima->g4.nm;
  return Set_Window_Limit(ctx, &nm.energy_window_upper_limit, &nm.energy_window_upper_limit_len,
                          row, value);
}

// A row whose setter is the statement given, over ima and the value v.
#define ECAT_SET(offset, type, label, format, ...)                               \
  FIELD_SET_AT(                                                                  \
      offset, type, 0, label, format,                                            \
      [](HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v) -> int { \
        (void)ima;                                                               \
        (void)v;                                                                 \
        __VA_ARGS__;                                                             \
        return 1;                                                                \
      },                                                                         \
      nullptr)
// Every bed row goes through one setter, which finds its slot from the offset. The label has to
// carry the matching index by hand.
#define ECAT_BED(offset, label) \
  FIELD_SET_AT(offset, FIELD_IEEE, 0, label, " %f (cm)", Set_Bed_Offset, nullptr)

// Each row gives a byte offset in block 1, a type and what becomes of the value. Dump rows are
// shown and not stored. Rows with a null label and format belong to setters that print their own
// line. FIELD_UNSET_ONLY marks texts, such as the patient's name, that must not replace one
// already in the record. Lengths in centimetres go through Millimetres where they are stored,
// except the patient's height, and the initial bed position is negated on its way to org.z.
const Field_Row Main_Header_Rows[] = {
    FIELD_TEXT_DUMP_AT(0, 14, " Magic_Number:         ", " %-14.14s"),
    FIELD_TEXT_DUMP_AT(14, 32, " Original_Filename:    ", " %-32.32s"),
    FIELD_DUMP_AT(46, FIELD_I16, 0, " Sw_Version:           ", " %02d"),
    FIELD_DUMP_AT(48, FIELD_I16, 0, " System_Type:          ", " %02d"),
    FIELD_SET_AT(50, FIELD_I16, 0, nullptr, nullptr, Set_File_Type, nullptr),
    FIELD_TEXT_DUMP_AT(52, 10, " Serial_Number:        ", " %-10.10s"),
    FIELD_SET_AT(62, FIELD_I32, 0, nullptr, nullptr, Set_Scan_Start, nullptr),
    FIELD_TEXT_AT(66, 8, " Isotope_Name:         ", " %-8.8s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g4.nm.radionuclide.original_name),
    FIELD_AT(74, FIELD_IEEE, " Isotope_Halflife:     ", " %f (sec)", FIELD_OVERWRITE,
             g4.nm.half_life),
    FIELD_TEXT_AT(78, 32, " Radiopharmaceutical:  ", " %-32.32s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g4.nm.radiopharmaceutical.original_name),
    FIELD_AT(110, FIELD_IEEE, " Gantry_Tilt:          ", " %f", FIELD_OVERWRITE, g4.gantry_tilt),
    FIELD_DUMP_AT(114, FIELD_IEEE, 0, " Gantry_Rotation:      ", " %f"),
    ECAT_SET(118, FIELD_IEEE, " Bed_Elevation:        ", " %f (cm)",
             ima->g4.table_height = Millimetres(v.real)),
    FIELD_DUMP_AT(122, FIELD_IEEE, 0, " Intrinsic_Tilt:       ", " %f"),
    FIELD_DUMP_AT(126, FIELD_I16, 0, " Wobble_Speed:         ", " %02d (rpm)"),
    FIELD_SET_AT(128, FIELD_I16, 0, nullptr, nullptr, Set_Source_Type, nullptr),
    ECAT_SET(130, FIELD_IEEE, " Distance_Scanned:     ", " %f (cm)",
             ima->g1.dim.z = Millimetres(v.real)),
    ECAT_SET(134, FIELD_IEEE, " Transaxial_Fov:       ", " %f (cm)",
             ima->g1.dim.x = ima->g1.dim.y = ima->g4.recon_diameter = Millimetres(v.real)),
    FIELD_DUMP_AT(138, FIELD_I16, 0, " Angular_Compression:  ", " %02d"),
    FIELD_DUMP_AT(140, FIELD_I16, 0, " Coin_Samp_Mode:       ", " %02d"),
    FIELD_DUMP_AT(142, FIELD_I16, 0, " Axial_Samp_Mode:      ", " %02d"),
    FIELD_DUMP_AT(144, FIELD_IEEE, 0, " Calibration_Factor:   ", " %f"),
    FIELD_DUMP_AT(148, FIELD_I16, 0, " Calibration_Units:    ", " %02d"),
    FIELD_DUMP_AT(150, FIELD_I16, 0, " Calibration_Units_Label: ", " %02d"),
    FIELD_DUMP_AT(152, FIELD_I16, 0, " Compression_Code:     ", " %02d"),
    FIELD_TEXT_AT(154, 12, " Study_Name:           ", " %-12.12s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g1.study_ID),
    FIELD_TEXT_AT(166, 16, " Patient_Id:           ", " %-16.16s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g3.patient_ID),
    FIELD_TEXT_AT(182, 32, " Patient_Name:         ", " %-32.32s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g3.patient_name),
    // Byte 0 is a man, 1 a woman; anything else (the letters some writers put there) says nothing.
    FIELD_SET_AT(214, FIELD_U8, 0, " Patient_Sex:          ", " %c",
                 (Field_Set_Sex_Numbers<0, 1>), nullptr),
    FIELD_TEXT_DUMP_AT(215, 1, " Patient_Dexterity:    ", " %1.1s"),
    FIELD_DUMP_AT(216, FIELD_IEEE, 0, " Patient_Age:          ", " %f"),
    FIELD_AT(220, FIELD_IEEE, " Patient_Height:       ", " %f (cm)", FIELD_OVERWRITE,
             g3.patient_height),
    FIELD_AT(224, FIELD_IEEE, " Patient_Weight:       ", " %f", FIELD_OVERWRITE, g3.patient_weight),
    FIELD_SET_AT(228, FIELD_I32, 0, nullptr, nullptr, Set_Birth_Date, nullptr),
    FIELD_TEXT_AT(232, 32, " Physician_Name:       ", " %-32.32s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g3.physician),
    FIELD_TEXT_AT(264, 32, " Operator_Name:        ", " %-32.32s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g3.operator_name),
    FIELD_TEXT_AT(296, 32, " Study_Description:    ", " %-32.32s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g1.study_comment),
    FIELD_SET_AT(328, FIELD_I16, 0, nullptr, nullptr, Set_Acquisition_Type, nullptr),
    FIELD_SET_AT(330, FIELD_I16, 0, " Patient_Orientation:  ", " %02d", Set_Orientation, nullptr),
    FIELD_TEXT_AT(332, 20, " Facility_Name:        ", " %-20.20s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g3.hospital_name),
    ECAT_SET(352, FIELD_I16, " Num_Planes:           ", " %02d",
             State.nb_planes = static_cast<int16_t>(v.integer)),
    ECAT_SET(354, FIELD_I16, " Num_Frames:           ", " %02d",
             State.nb_frames = static_cast<int16_t>(v.integer)),
    ECAT_SET(356, FIELD_I16, " Num_Gates:            ", " %02d",
             State.nb_gates = static_cast<int16_t>(v.integer)),
    ECAT_SET(358, FIELD_I16, " Num_Bed_Pos:          ", " %02d",
             State.nb_bed_pos = static_cast<int16_t>(v.integer)),
    ECAT_SET(360, FIELD_IEEE, " Init_Bed_Position:    ", " %f (cm)",
             ima->g1.org.z = -Millimetres(v.real)),
    ECAT_BED(364, " Bed_Position[ 0]:     "),
    ECAT_BED(368, " Bed_Position[ 1]:     "),
    ECAT_BED(372, " Bed_Position[ 2]:     "),
    ECAT_BED(376, " Bed_Position[ 3]:     "),
    ECAT_BED(380, " Bed_Position[ 4]:     "),
    ECAT_BED(384, " Bed_Position[ 5]:     "),
    ECAT_BED(388, " Bed_Position[ 6]:     "),
    ECAT_BED(392, " Bed_Position[ 7]:     "),
    ECAT_BED(396, " Bed_Position[ 8]:     "),
    ECAT_BED(400, " Bed_Position[ 9]:     "),
    ECAT_BED(404, " Bed_Position[10]:     "),
    ECAT_BED(408, " Bed_Position[11]:     "),
    ECAT_BED(412, " Bed_Position[12]:     "),
    ECAT_BED(416, " Bed_Position[13]:     "),
    ECAT_BED(420, " Bed_Position[14]:     "),
    ECAT_SET(424, FIELD_IEEE, " Plane_Separation:     ", " %f (cm)",
             ima->g1.inc.z = Millimetres(v.real)),
    FIELD_DUMP_AT(428, FIELD_I16, 0, " Lwr_Sctr_Thres:       ", " %02d (Kev)"),
    FIELD_SET_AT(430, FIELD_I16, 0, " Lwr_True_Thres:       ", " %02d (Kev)", Set_Lower_Window,
                 "ima->g4.nm.energy_window_lower_limit"),
    FIELD_SET_AT(432, FIELD_I16, 0, " Upr_True_Thres:       ", " %02d (Kev)", Set_Upper_Window,
                 "ima->g4.nm.energy_window_upper_limit"),
    FIELD_TEXT_DUMP_AT(434, 10, " User_Process_Code:    ", " %-10.10s"),
    FIELD_DUMP_AT(444, FIELD_I16, 0, " Acquisition_Mode:     ", " %02d"),
    FIELD_DUMP_AT(446, FIELD_IEEE, 0, " Bin_Size:             ", " %f (cm)"),
    FIELD_DUMP_AT(450, FIELD_IEEE, 0, " Branching_Fraction:   ", " %f"),
    FIELD_SET_AT(454, FIELD_I32, 0, nullptr, nullptr, Set_Dose_Start, nullptr),
    ECAT_SET(458, FIELD_IEEE, " Dosage:               ", " %f (mCi)",
             ima->g4.nm.total_dose = Util_Saturate_Float(37.0 * v.real)),  // MBq
    FIELD_DUMP_AT(462, FIELD_IEEE, 0, " Well_Counter_Fact:    ", " %f"),
    FIELD_TEXT_DUMP_AT(466, 32, " Data_Units:           ", " %-32.32s"),
};

// ---- subheader setters ---------------------------------------------------------------------

// Pixel layouts by Data_Type 1 to 7: bits allocated, sign, float kind and byte order.
struct Pixel_Layout {
  // Bits allocated for one pixel: 8, 16 or 32.
  uint16_t store;
  uint8_t sign;
  // 0 for integers, 1 for IEEE floats, 3 for VAX floats.
  uint8_t config;
  // 0 for single bytes and little-endian data, 1 for big-endian and VAX data.
  uint8_t swap;
};
// Indexed by Data_Type - 1, so the order is that of the codes. Data_Type 6 takes entry 5: 16 bits,
// signed, integer, swapped.
const Pixel_Layout Pixel_Layouts[] = {
    {8, 0, 0, 0},   // 1: unsigned bytes, in the order written (a swap would exchange pairs)
    {16, 1, 0, 0},  // 2: 16-bit little-endian
    {32, 1, 0, 0},  // 3: 32-bit little-endian
    {32, 1, 3, 1},  // 4: VAX F-floating
    {32, 1, 1, 1},  // 5: IEEE single, big-endian
    {16, 1, 0, 1},  // 6: 16-bit big-endian
    {32, 1, 0, 1},  // 7: 32-bit big-endian
};

// Works on the first row of each subheader, so every decoded matrix gets a layout of its own and
// two matrices of one file may differ.
int Set_Data_Type(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Image_G2& g2 = ima->g2;
  // Values that hold when the code below is not one of the seven: signed big-endian integers.
  // pix_store is not among them and is set from the table alone.
  g2.pix_plane = 1;
  g2.pix_sign = 1;
  g2.pix_config = 0;
  g2.pix_swap = 1;
  // The test guards the index below. An unknown code is reported as a warning and returns 1, so
  // the dimensions and the other fields of the subheader are still read.
  if (value.integer < 1 || value.integer > 7) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_STYLED "Invalid data type (=%d)",
                 static_cast<int>(value.integer));
    return 1;
  }
  const Pixel_Layout& layout = Pixel_Layouts[value.integer - 1];
  g2.pix_store = layout.store;
  g2.pix_sign = layout.sign;
  g2.pix_config = layout.config;
  g2.pix_swap = layout.swap;
  return 1;
}

// A decay correction above 1 is named once.
int Set_Decay(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Brin_Image_NM& nm = ima->g4.nm;
  // Written as a negation so that a NaN factor also ends here. A factor of exactly 1.0 means
  // nothing was corrected, and a record that already lists a correction gets no second one.
  if (!(value.real > 1.0) || nm.nb_image_corrections != 0)
    return 1;
  // Makes a vector of one entry and sets the count with it, which is what the test above finds on
  // a later call. The entry has to exist before its text can be set.
  if (!Brin_Image_Alloc_Vector(ctx, &nm.image_correction, &nm.nb_image_corrections, 1, row.var))
    return 0;
  return Brin_Image_Set_Text(ctx, &nm.image_correction[0], "DECY",
                             "ima->g4.nm.image_correction[0]");
}

// Read first: a subheader of more than three dimensions is not decoded further.
const Field_Row Subheader_Head_Rows[] = {
    FIELD_SET_AT(0, FIELD_I16, 0, " Data_Type:            ", " %d", Set_Data_Type, nullptr),
    ECAT_SET(2, FIELD_I16, " Num_Dimensions:            ", " %d",
             State.num_dimensions = static_cast<int16_t>(v.integer)),
};

// Read after the head rows have accepted the number of dimensions. The offsets are added to the
// origin the record already has, and z is subtracted because its axis runs against the file's: a
// bed position of 50 cm left org.z at -500, and a Z_Offset of 2 cm makes it -520. Reading the same
// subheader twice into one record would therefore shift its origin. Z_Pixel_Size is negated for
// the same reason, and replaces the inc.z that Plane_Separation gave.
const Field_Row Subheader_Rows[] = {
    FIELD_AT(4, FIELD_I16, " X_Dimension:            ", " %d", FIELD_OVERWRITE, x),
    FIELD_AT(6, FIELD_I16, " Y_Dimension:            ", " %d", FIELD_OVERWRITE, y),
    FIELD_AT(8, FIELD_I16, " Z_Dimension:            ", " %d", FIELD_OVERWRITE, z),
    ECAT_SET(10, FIELD_IEEE, " X_Offset:            ", " %f (cm)",
             ima->g1.org.x = Util_Saturate_Float(ima->g1.org.x + 10.0 * v.real)),
    ECAT_SET(14, FIELD_IEEE, " Y_Offset:            ", " %f (cm)",
             ima->g1.org.y = Util_Saturate_Float(ima->g1.org.y + 10.0 * v.real)),
    ECAT_SET(18, FIELD_IEEE, " Z_Offset:            ", " %f (cm)",
             ima->g1.org.z = Util_Saturate_Float(ima->g1.org.z - 10.0 * v.real)),
    FIELD_DUMP_AT(22, FIELD_IEEE, 0, " Recon_Zoom:            ", " %f"),
    FIELD_DUMP_AT(26, FIELD_IEEE, 0, " Scale_Factor:            ", " %f"),
    FIELD_AT(30, FIELD_I16, " Image_Min:            ", " %d", FIELD_OVERWRITE, g2.pix_min_image),
    FIELD_AT(32, FIELD_I16, " Image_Max:            ", " %d", FIELD_OVERWRITE, g2.pix_max_image),
    ECAT_SET(34, FIELD_IEEE, " X_Pixel_Size:            ", " %f (cm)",
             ima->g1.inc.x = Millimetres(v.real)),
    ECAT_SET(38, FIELD_IEEE, " Y_Pixel_Size:            ", " %f (cm)",
             ima->g1.inc.y = Millimetres(v.real)),
    ECAT_SET(42, FIELD_IEEE, " Z_Pixel_Size:            ", " %f (cm)",
             ima->g1.inc.z = -Millimetres(v.real)),
    ECAT_SET(46, FIELD_I32, " Frame_Duration:           ", " %d (ms)",
             ima->g4.scan_time = static_cast<float>(v.integer / 1000.0)),  // seconds
    FIELD_DUMP_AT(50, FIELD_I32, 0, " Frame_Start_Time:         ", " %d (ms)"),
    FIELD_DUMP_AT(54, FIELD_I16, 0, " Filter_Code:              ", " %d"),
    FIELD_DUMP_AT(56, FIELD_IEEE, 0, " X_Resolution:             ", " %f (cm)"),
    FIELD_DUMP_AT(60, FIELD_IEEE, 0, " Y_Resolution:             ", " %f (cm)"),
    FIELD_DUMP_AT(64, FIELD_IEEE, 0, " Z_Resolution:             ", " %f (cm)"),
    FIELD_DUMP_AT(68, FIELD_IEEE, 0, " X_Rotation_Angle:         ", " %f"),
    FIELD_DUMP_AT(72, FIELD_IEEE, 0, " Y_Rotation_Angle:         ", " %f"),
    FIELD_DUMP_AT(76, FIELD_IEEE, 0, " Z_Rotation_Angle:         ", " %f"),
    FIELD_SET_AT(80, FIELD_IEEE, 0, " Decay_Corr_Fctr:          ", " %f", Set_Decay,
                 "ima->g4.nm.image_correction"),
    FIELD_DUMP_AT(84, FIELD_I32, 0, " Corrections_Applied:      ", " %d"),
    FIELD_DUMP_AT(88, FIELD_I32, 0, " Gate_Duration:            ", " %d (ms)"),
    FIELD_DUMP_AT(92, FIELD_I32, 0, " R_Wave_Offset:            ", " %d (ms)"),
    FIELD_DUMP_AT(96, FIELD_I32, 0, " Num_Accepted_Beats:       ", " %d"),
    FIELD_DUMP_AT(100, FIELD_IEEE, 0, " Filter_Cutoff_Frequency:  ", " %f"),
    FIELD_DUMP_AT(104, FIELD_IEEE, 0, " Filter_Dc_Component:      ", " %f"),
    FIELD_DUMP_AT(108, FIELD_IEEE, 0, " Filter_Ramp_Slope:        ", " %f"),
    FIELD_DUMP_AT(112, FIELD_I16, 0, " Filter_Order:             ", " %d"),
    FIELD_DUMP_AT(114, FIELD_IEEE, 0, " Filter_Scatter_Fraction:  ", " %f"),
    FIELD_DUMP_AT(118, FIELD_IEEE, 0, " Filter_Scatter_Slope:     ", " %f"),
    FIELD_TEXT_AT(122, 40, " Annotation:               ", " %-40.40s",
                  FIELD_UNSET_ONLY | FIELD_TRIM, g1.series_comment),
    FIELD_DUMP_AT(162, FIELD_IEEE, 0, " Da_X_Rotation_Angle:      ", " %f"),
    FIELD_DUMP_AT(166, FIELD_IEEE, 0, " Da_Y_Rotation_Angle:      ", " %f"),
    FIELD_DUMP_AT(170, FIELD_IEEE, 0, " Da_Z_Rotation_Angle:      ", " %f"),
    FIELD_DUMP_AT(174, FIELD_IEEE, 0, " Da_X_Translation:         ", " %f"),
    FIELD_DUMP_AT(178, FIELD_IEEE, 0, " Da_Y_Translation:         ", " %f"),
    FIELD_DUMP_AT(182, FIELD_IEEE, 0, " Da_Z_Translation:         ", " %f"),
    FIELD_DUMP_AT(186, FIELD_IEEE, 0, " Da_X_Scale_Factor:        ", " %f"),
    FIELD_DUMP_AT(190, FIELD_IEEE, 0, " Da_Y_Scale_Factor:        ", " %f"),
    FIELD_DUMP_AT(194, FIELD_IEEE, 0, " Da_Z_Scale_Factor:        ", " %f"),
    FIELD_DUMP_AT(198, FIELD_IEEE, 0, " Rfilter_Cutoff:           ", " %f"),
    FIELD_DUMP_AT(202, FIELD_IEEE, 0, " Rfilter_Resolution:       ", " %f"),
    FIELD_DUMP_AT(206, FIELD_I16, 0, " Rfilter_Code:             ", " %d"),
    FIELD_DUMP_AT(208, FIELD_I16, 0, " Rfilter_Order:            ", " %d"),
    FIELD_DUMP_AT(210, FIELD_IEEE, 0, " Zfilter_Cutoff:           ", " %f"),
    FIELD_DUMP_AT(214, FIELD_IEEE, 0, " Zfilter_Resolution:       ", " %f"),
    FIELD_DUMP_AT(218, FIELD_I16, 0, " Zfilter_Code:             ", " %d"),
    FIELD_DUMP_AT(220, FIELD_I16, 0, " Zfilter_Order:            ", " %d"),
};

// ---- the walk ------------------------------------------------------------------------------

// A text of the first record that the format names when the file does not.
int Set_Default_Text(HWND owner, char** field, const char* text, const char* var)
{
  // An empty text counts as missing. A text the record already holds is kept and the call
  // succeeds.
  if (*field != nullptr && (*field)[0] != '\0')
    return 1;
  return Brin_Image_Set_Text(owner, field, text, var);
}

// A file named with exactly three underscores carries its series number in hexadecimal after
// the second one (A_B_1F_C: 31); without a digit there the number stays unset.
void Series_From_Name(HWND owner, Brin_Image* ima)
{
  // The record's name may be NULL, and then there is nothing to count.
  const char* name = ima->name;
  if (name == nullptr)
    return;
  int underscores = 0;
  for (const char* p = name; *p != '\0'; ++p)
    underscores += *p == '_';
  // Besides selecting the naming scheme, this count guarantees that both strchr calls below find
  // an underscore, so neither result needs a test.
  if (underscores != 3)
    return;
  // Points just past the second underscore. In A_B_1F_C that is the 1, and strtoul stops by itself
  // at the third underscore.
  const char* digits = strchr(strchr(name, '_') + 1, '_') + 1;
  // strtoul would skip blanks and accept a sign, and would return 0 for a text without digits.
  // This test keeps A_B_-1_C and A_B__C from setting a series number.
  if (!isxdigit(static_cast<unsigned char>(*digits)))
    return;
  ima->g1.series_num = static_cast<uint32_t>(strtoul(digits, nullptr, 16));
  Util_Message(owner, MSG_TRACE_2, "series = %d", static_cast<int>(ima->g1.series_num));
}

// Reads block number block_number (from 1) of the input.
int Read_Block(HWND owner, Conv_Input* in, uint64_t block_number, unsigned char* block)
{
  // Block 2 starts at byte 512. The number must be at least 1, since 0 would wrap in the unsigned
  // subtraction. A failed seek leaves the block unread.
  return Conv_Input_Seek(owner, in, (block_number - 1) * Block_Size) &&
         Conv_Input_Read(owner, in, block, Block_Size);
}

// Follows the directory chain from block 2 while each block names a later one and records are
// left without their matrix: the chain names its blocks by number, and a writer puts a new
// directory block after the matrices already written, so the blocks that follow block 2 are
// often subheaders. The rising numbers end the walk on any file. 0 after a failed read.
int Read_Directory_Chain(HWND owner, Conv_Input* in, uint32_t* first_block, int records,
                         int* filled)
{
  // The first directory block follows the main header directly.
  uint32_t block_number = 2;
  for (;;) {
    unsigned char block[Block_Size];
    if (!Read_Block(owner, in, block_number, block))
      return 0;
    // Appends this block's entries to first_block and advances filled. A block refused there
    // returns 0 as its next number, which ends the walk below with the entries gathered so far.
    const uint32_t next = Siemens_ECAT_Read_Directory(owner, block, first_block, records, filled);
    // A chain 2, 40, 2 ends at block 40, because 2 is not above it. Stopping early is a success
    // here: the caller compares filled with records and drops the rest.
    if (next <= block_number || *filled == records)
      return 1;
    block_number = next;
  }
}

// Reads the subheader of one matrix, whose first block is first_block, into its record: the
// pixels follow in the next block.
int Read_Matrix(HWND owner, Conv_Input* in, Brin_Image* ima, uint32_t first_block)
{
  // Signed 64-bit, so that a first block of 0 becomes -1 and can be tested; in 32 unsigned bits it
  // would turn into a very large block number.
  const int64_t entry = static_cast<int64_t>(first_block) - 1;
  const int64_t position = entry * static_cast<int64_t>(Block_Size);
  // Block 0 names no block; pixels past 4 GiB cannot be placed by the record's offset.
  if (entry < 0 || position + static_cast<int64_t>(Block_Size) > UINT32_MAX)
    return Conv_Input_Seek_Failed(owner, in, position);
  // First block 3 gives position 1024 for the subheader, and the pixels start at 1536.
  unsigned char block[Block_Size];
  if (!Conv_Input_Seek(owner, in, static_cast<uint64_t>(position)) ||
      !Conv_Input_Read(owner, in, block, sizeof block))
    return 0;
  // The cast loses nothing, because the test above has already refused sums beyond 32 bits. The
  // offset is set before the type is considered, so a matrix of an unknown type has one too.
  ima->file_offset = static_cast<uint32_t>(position + static_cast<int64_t>(Block_Size));
  const File_Type* type = File_Type_Of(State.file_type);
  // The subheader's result is not passed on: one with more than three dimensions is warned about
  // and leaves its size fields unread, while the list as a whole goes on.
  if (type != nullptr && type->use == TYPE_DECODED)
    Siemens_ECAT_Read_Subheader(owner, ima, block, in->name);  // a refused one keeps x and y 0
  return 1;
}

// A header block's title, then rows of it: 1, or the rows' 0.
int Read_Titled_Rows(HWND owner, Brin_Image* ima, const char* title, const Field_Block& fields,
                     const Field_Table& rows)
{
  // The title is passed as an argument and not as the format, so a percent sign in it would print
  // as it stands.
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "%s", title);
  return Field_Rows_Read(owner, ima, rows, fields, FIELD_DUMP_BLACK_LABEL_BLUE);
}

}  // namespace

// Fills the first record and State from block 1 and returns the number of matrices to expect, or 0
// when a row failed. State must have been cleared beforehand, as the setters write only the
// members they have a row for.
int Siemens_ECAT_Read_Main_Header(HWND owner, Brin_Image* ima, const unsigned char* block,
                                  const char* name)
{
  const Field_Block fields = {block, Block_Size, Big_Endian, name};
  if (!Read_Titled_Rows(owner, ima, "------ SIEMENS ECAT ------", fields, Main_Header_Rows))
    return 0;
  Header_Dump_Close(owner);
  // Set after the rows, whatever they held: the file describes one energy window, the pair of
  // thresholds stored above.
  ima->g4.nm.nb_energy_windows = 1;
  ima->g4.nm.nb_detectors = 1;
  // A count of 0 or less is taken as one, so the product is at least 1 and cannot be confused with
  // the 0 of a failure: 0 gates and 12 frames give 12 matrices.
  const int gates = State.nb_gates > 0 ? State.nb_gates : 1;
  const int frames = State.nb_frames > 0 ? State.nb_frames : 1;
  return gates * frames;  // at most 32767 x 32767
}

// Copies the first block number of each used entry behind those already in first_block, which has
// room for records numbers. It needs *filled between 0 and records, and returns the next directory
// block's number, or 0 for a refused block.
uint32_t Siemens_ECAT_Read_Directory(HWND owner, const unsigned char* block, uint32_t* first_block,
                                     int records, int* filled)
{
  const uint32_t next = static_cast<uint32_t>(Util_Get_Long(Big_Endian, block + Directory_Next));
  // Taken as unsigned, so a negative count becomes a large one and fails the test below.
  const uint32_t used = static_cast<uint32_t>(Util_Get_Long(Big_Endian, block + Directory_Used));
  // The first limit keeps the reads inside the block, the second keeps the writes inside
  // first_block. With 40 records and 31 filled, a second block may use 9 entries; with 10 it is
  // refused whole and filled stays at 31.
  if (used > Directory_Entries || used > static_cast<uint32_t>(records - *filled)) {
    Util_Message(owner, Msg_Level_Warning, MSG_WARNING_STYLED "Error creating header list");
    return 0;
  }
  for (uint32_t i = 0; i < used; ++i)
    first_block[*filled + static_cast<int>(i)] = static_cast<uint32_t>(
        Util_Get_Long(Big_Endian, block + Entry_First_Block + Entry_Size * i));
  *filled += static_cast<int>(used);
  // The number is returned unchecked; Read_Directory_Chain decides whether it leads further.
  return next;
}

// Reads one subheader block into its record in two passes, so that the number of dimensions is
// known before x, y and z are touched. Returns 0 when a row fails or there are more than three
// dimensions.
int Siemens_ECAT_Read_Subheader(HWND owner, Brin_Image* ima, const unsigned char* block,
                                const char* name)
{
  const Field_Block fields = {block, Block_Size, Big_Endian, name};
  if (!Read_Titled_Rows(owner, ima, "------ Ima Sub Header ------", fields, Subheader_Head_Rows))
    return 0;
  // By now the head rows have set the pixel layout, which stays in the record even when the
  // subheader is turned away here.
  if (State.num_dimensions > 3) {
    Util_Message(owner, Msg_Level_Warning, MSG_WARNING_STYLED "Not an image data set");
    return 0;
  }
  return Field_Rows_Read(owner, ima, Subheader_Rows, fields, FIELD_DUMP_BLACK_LABEL_BLUE);
}

// Turns an opened file into a list with one record for each matrix: main header, type check,
// directory chain, then the subheaders. The input must stand at the start of the file, and closing
// it is left to the caller. Every failure returns through Field_Refuse_List, so callers have to
// use the returned list in place of the one they passed.
Brin_Image** Siemens_ECAT_Read_Header_2(HWND owner, Brin_Image** list, Conv_Input* in)
{
  unsigned char block[Block_Size];
  if (!Conv_Input_Read(owner, in, block, sizeof block))
    return Field_Refuse_List(owner, list);
  // The six letters open the Magic_Number field at offset 0. The test comes before the header is
  // decoded, so a file of another layout leaves the record's fields and State alone.
  if (memcmp(block, "MATRIX", 6) != 0) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_STYLED "old ECAT format");
    Util_Message(owner, Msg_Level_Error,
                 STYLE_EMPH_ON "\t\t Please contact Brindlecor for assistance");
    return Field_Refuse_List(owner, list);
  }
  // At least 1 on success, so 0 can stand for a failed row.
  int records = Siemens_ECAT_Read_Main_Header(owner, list[0], block, in->name);
  if (records == 0)
    return Field_Refuse_List(owner, list);
  // State.file_type is valid from here on. A type outside the table gives NULL and passes: its
  // records get a pixel offset, but their subheaders are not read.
  const File_Type* type = File_Type_Of(State.file_type);
  if (type != nullptr && type->use == TYPE_REFUSED) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_STYLED "ECAT image type = %s", type->name);
    Util_Message(owner, Msg_Level_Error, "\t\t\t Please contact Brindlecor for assistance");
    return Field_Refuse_List(owner, list);
  }
  // Every matrix has a subheader block of its own: more matrices than blocks is no ECAT file.
  const uint64_t blocks = in->size / Block_Size;
  // Checked before the allocation, so the table of block numbers cannot grow beyond what the
  // file's size justifies. A file of 1 MiB has 2048 blocks, and a header claiming 100 gates of 100
  // frames is refused.
  if (static_cast<uint64_t>(records) > blocks) {
    Util_Message(owner, Msg_Level_Warning,
                 MSG_WARNING_STYLED "%d gates x %d frames do not fit in %llu blocks",
                 State.nb_gates, State.nb_frames, static_cast<unsigned long long>(blocks));
    return Field_Refuse_List(owner, list);
  }

  // calloc pairs with free, hence the deleter; the table is released on every return below. The
  // element type is a single uint32_t, so indexing goes through get().
  std::unique_ptr<uint32_t, decltype(&free)> first_block(
      static_cast<uint32_t*>(calloc(static_cast<size_t>(records), sizeof(uint32_t))), &free);
  if (first_block == nullptr) {
    BRIN_CALLOC_ERROR(owner, "header_offset", static_cast<size_t>(records), sizeof(uint32_t));
    return Field_Refuse_List(owner, list);
  }
  // Counts the entries stored so far across the whole chain, and so is also the index of the next
  // free one.
  int filled = 0;
  if (!Read_Directory_Chain(owner, in, first_block.get(), records, &filled))
    return Field_Refuse_List(owner, list);
  // A record without a directory entry has no subheader to read: it is left out.
  if (filled < records) {
    // Entries are stored from the front without gaps, so cutting records down to filled keeps
    // exactly those that have a block number.
    Util_Message(owner, Msg_Level_Warning,
                 MSG_WARNING_STYLED "%d of %d matrices are not in the directory",
                 records - filled, records);
    records = filled;
    // An empty directory, or a first block refused at once, leaves nothing to return.
    if (records == 0)
      return Field_Refuse_List(owner, list);
  }
  // Passed by address, because growing the list may move it; list must be used afresh afterwards.
  // It comes after the main header, which was read into list[0], and before the subheaders, which
  // need a record each.
  if (Brin_Image_Header_Adjust_NbSlices(&list, records) != records)
    return Field_Refuse_List(owner, list);
  // Record k takes the k-th matrix in directory order. One that cannot be read refuses the whole
  // list, including the records already filled.
  for (int k = 0; k < records; ++k)
    if (!Read_Matrix(owner, in, list[k], first_block.get()[k]))
      return Field_Refuse_List(owner, list);
  return list;
}

// Prepares the first record, opens its input and hands both to Siemens_ECAT_Read_Header_2. The
// defaults set here come first so that the headers can replace them.
Brin_Image** Siemens_ECAT_Read_Header(HWND owner, Brin_Image** list)
{
  Util_Message(owner, MSG_TRACE_2, "in Siemens_ECAT_Read_Header()");
  // Without this, gates, frames and the file type of the previous file would still stand if the
  // new main header ended early.
  State = ECAT_State{};
  Brin_Image* ima = list[0];
  // Added to the flags already present, which stay set.
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->t = 1;
  // A starting value: the Z_Dimension row of a decoded subheader overwrites it, and a matrix whose
  // subheader is not read keeps it.
  ima->z = 1;
  ima->modality = BRIN_MODALITY('N', 'M');
  // The main header table has no row that stores a manufacturer or a model, so these two texts
  // fill in for it, unless the record already has its own.
  if (!Set_Default_Text(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer") ||
      !Set_Default_Text(owner, &ima->g4.model, "ECAT", "ima->g4.model"))
    return Field_Refuse_List(owner, list);
  Series_From_Name(owner, ima);
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, nullptr, MSG_WARNING))
    return Field_Refuse_List(owner, list);
  Brin_Image** result = Siemens_ECAT_Read_Header_2(owner, list, &in);
  // Reached for a finished list and for a refused one alike, so the input is closed in both cases.
  Conv_Input_Close(&in);
  return result;
}

// Registered as a list reader, because one file yields as many records as it has matrices.
void Siemens_ECAT_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_SIEMENS_ECAT, Siemens_ECAT_Read_Header);
}
