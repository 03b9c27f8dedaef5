// The Signa 4.x block readers. The blocks are packed (fields at odd offsets, read byte by byte
// by the kit's loop), and each reader prints all its rows first (a table of dump rows) and then
// stores (a table of store rows in the order the scanner's software stored them). The exam
// block's CT and MR rows and the image block's MR part are the 5.x rows laid out as 4.x has them
// (GE_Layout), which print and store at once, their 16-bit codes read signed. Code texts and
// invalid lines are those of the 5.x tables (local_Ge_Signa_5_header.h): a code outside its
// table prints the invalid line with the code and is never looked up.
#include "local_Ge_Signa_4_header.h"

#include <cstdio>

#include "local_Ge_Signa_5.h"
#include "local_Ge_Signa_5_header.h"
#include "utility_byte_order.h"

namespace {

constexpr Byte_Order_Mode Big_Endian = 1;

// The image block's short rows: 21 characters and one blank.
const Field_Dump Image_Dump_21 = {STYLE_BLACK, STYLE_BLUE " ", 21};

// ---- dump setters --------------------------------------------------------------------------

// Age: the i16 value and the i16 unit after it, as one 32-bit row.
int Dump_Age(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  const uint32_t both = static_cast<uint32_t>(value.integer);
  GE_Dump_Age(ctx, row, value, static_cast<int16_t>(both >> 16), static_cast<int16_t>(both));
  return 1;
}

int Store_Age(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const uint32_t both = static_cast<uint32_t>(value.integer);
  GE_Store_Age(ima, static_cast<int16_t>(both >> 16), static_cast<int16_t>(both));
  return 1;
}

// The duration as it will be stored: seconds on CT, microseconds on MR.
int Dump_Duration(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Field_Value seconds = value;
  if (!GE_Is_CT(ima))
    seconds.real = value.real / 1000000.0;
  Field_Dump_Line(ctx, *value.dump, row.label, row.format, seconds);
  return 1;
}

// A float and the bits it was read from ("%-10.5f (0x%08x)" and "%8.2f, 0x%08x").
void Dump_Float_Bits(HWND ctx, const Field_Row& row, const Field_Value& value, bool corner)
{
  const uint32_t bits =
      static_cast<uint32_t>(Util_Get_Long(Big_Endian, value.block->bytes + row.offset));
  char text[96];
  if (corner)
    snprintf(text, sizeof text, "%8.2f, 0x%08x", value.real, bits);
  else
    snprintf(text, sizeof text, "%-10.5f (0x%08x)", value.real, bits);
  GE_Dump_Text(ctx, row, value, text);
}
int Dump_Pixel_Size(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  Dump_Float_Bits(ctx, row, value, false);
  return 1;
}
int Dump_Corner(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  Dump_Float_Bits(ctx, row, value, true);
  return 1;
}

int Dump_Plane(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  GE_Dump_Text(ctx, row, value, GE_Plane_Text(static_cast<int16_t>(value.integer)));
  return 1;
}
// ---- store setters -------------------------------------------------------------------------

int Store_Series_Date(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  GE_Set_Date_Time(&ima->g1.series_date, &ima->g1.series_time, value.integer);
  return 1;
}

int Store_Image_Date(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  GE_Set_Date_Time(&ima->g1.image_date, &ima->g1.image_time, value.integer);
  return 1;
}

// On CT, scan type 1 sets SCOUT and 2 AXIAL (others leave scan_type); other modalities clear it.
int Store_Scan_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (!GE_Is_CT(ima))
    ima->scan_type = 0;
  else if (value.integer == 1)
    ima->scan_type = SCAN_SCOUT;
  else if (value.integer == 2)
    ima->scan_type = SCAN_AXIAL;
  return 1;
}

// Position and entry: the whole 32-bit value; any other value sets 0 with a warning (silent at
// the programs' warning level), the position's text for both.
void Store_Coded(HWND ctx, uint8_t* field, int64_t code, const int64_t (&codes)[4],
                 const uint8_t (&values)[4], int count)
{
  for (int i = 0; i < count; ++i)
    if (codes[i] == code) {
      *field = values[i];
      return;
    }
  *field = 0;
  Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Bad patient position (%d)",
               static_cast<int>(code));
}
int Store_Position(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  static const int64_t Codes[4] = {1, 2, 4, 8};
  static const uint8_t Values[4] = {1, 2, 3, 4};
  Store_Coded(ctx, &ima->g3.patient_rotation, value.integer, Codes, Values, 4);
  return 1;
}
int Store_Entry(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  static const int64_t Codes[4] = {1, 2, 0, 0};
  static const uint8_t Values[4] = {0x10, 0x20, 0, 0};
  Store_Coded(ctx, &ima->g3.patient_orientation, value.integer, Codes, Values, 2);
  return 1;
}

// The plane type sets scan_type (0 for a type that names no plane); the scout type then adds
// its plane bit to a scout.
int Store_Plane(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  switch (static_cast<int16_t>(value.integer)) {
    case 1: ima->scan_type = SCAN_SCOUT; break;
    case 2: ima->scan_type = SCAN_AXIAL; break;
    case 4: ima->scan_type = SCAN_SAGITTAL; break;
    case 8: ima->scan_type = SCAN_CORONAL; break;
    case 16: case 18: case 20: case 24: ima->scan_type = SCAN_OBLIQUE; break;
    default: ima->scan_type = 0; break;
  }
  return 1;
}

int Store_Scan_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.scan_time = static_cast<float>(value.real);
  return 1;
}

// MR durations are microseconds.
int Store_MR_Scan_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.scan_time = static_cast<float>(value.real / 1000000.0);
  return 1;
}

// ---- rows ------------------------------------------------------------------------------------

// The suite block of 5.x with the Advantage versions a byte earlier.
constexpr GE_Shift Suite_Shifts[] = {{20, -1}};
const GE_Layout Suite_Layout = GE_Layout_Of(Suite_Shifts, GE_ALL_ROWS);

// The image block's rows that 5.x has too, between its own: the contrast agents and mode of 5.x
// three bytes earlier (the mode only printed), and the plane's centre, normal and top corners
// of 5.x four bytes earlier.
constexpr uint32_t IV_Contrast = 72, Contrast_Mode = 106;
constexpr GE_Shift Contrast_Shifts[] = {{0, -3}};
const GE_Setter Contrast_Setters[] = {{Contrast_Mode, nullptr}};
const GE_Layout Contrast_Layout =
    GE_Layout_Span(Contrast_Shifts, Contrast_Setters, IV_Contrast, Contrast_Mode);
constexpr uint32_t Plane_Centre = 130, Top_Right_Corner_S = 174;
constexpr GE_Shift Plane_Shifts[] = {{0, -4}};
const GE_Layout Plane_Layout = GE_Layout_Span(Plane_Shifts, Plane_Centre, Top_Right_Corner_S);

// The exam block's CT and MR rows of 5.x three bytes earlier, the detector type signed.
constexpr uint32_t Detector_Type = 44;
constexpr GE_Shift Exam_Shifts[] = {{0, -3}};
const GE_Setter Exam_Setters[] = {{Detector_Type, nullptr, FIELD_I16}};
const GE_Layout Exam_Layout = GE_Layout_Of(Exam_Shifts, Exam_Setters, GE_ALL_ROWS);

// The image block's MR part of 5.x five bytes earlier, up to the trigger window, the continuous
// slices flag signed; the number of echoes is only printed.
constexpr uint32_t Echo_Count = 210, Continuous_Flag = 222, Trigger_Window = 240;
constexpr GE_Shift Image_MR_Shifts[] = {{0, -5}};
const GE_Setter Image_MR_Setters[] = {{Echo_Count, nullptr},
                                      {Continuous_Flag, nullptr, FIELD_I16}};
const GE_Layout Image_MR_Layout = GE_Layout_Of(Image_MR_Shifts, Image_MR_Setters, Trigger_Window);

const Field_Row Exam_Dump_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Suite ID:", "%-4.4s"),
    FIELD_DUMP_AT(7, FIELD_I16, 0, "Exam number:", "%-hu"),
    FIELD_DUMP_AT(9, FIELD_TEXT, 32, "Hospital:", "%-32.32s"),
    FIELD_DUMP_AT(81, FIELD_TEXT, 12, "Patient ID:", "%-12.12s"),
    // The name's last byte is the age's first: a NUL there ends the name at 24 characters.
    FIELD_DUMP_AT(93, FIELD_TEXT, 25, "Patient Name:", "%-25.25s"),
    FIELD_OWN_AT(117, FIELD_U32, 0, "Patient age:", nullptr, Dump_Age),
    FIELD_CODE_DUMP_AT(121, FIELD_I16, GE_Patient_Sexes, "Patient sex:"),
    FIELD_DUMP_AT(123, FIELD_I32, 0, "Patient weight:", "%-d"),
    FIELD_CODE_DUMP_AT(127, FIELD_I16, GE_Trauma_Flags, "Trauma Flag:"),
    FIELD_OWN_AT(129, FIELD_TEXT, 61, "Patient History:", "           %-61.61s", GE_Dump_History),
    FIELD_OWN_AT(201, FIELD_I32, 0, "Exam date:", "%s", GE_Dump_Date_Row),
    FIELD_DUMP_AT(205, FIELD_TEXT, 32, "Referring Physician:", "%-32.32s"),
    FIELD_DUMP_AT(237, FIELD_TEXT, 32, "Diagnostic/Radiologist:", "%-32.32s"),
    FIELD_DUMP_AT(269, FIELD_TEXT, 3, "Operator:", "%-3.3s"),
    FIELD_DUMP_AT(272, FIELD_TEXT, 22, "Exam Description:", "%-22.22s"),
    FIELD_DUMP_AT(294, FIELD_TEXT, 2, "Exam Type:", "%-2.2s"),
    FIELD_CODE_DUMP_AT(296, FIELD_I16, GE_Exam_Formats, "Exam Format:"),
    FIELD_DUMP_AT(306, FIELD_TEXT, 7, "Creator Suite and Host:", "%-7.7s"),
    FIELD_OWN_AT(314, FIELD_I32, 0, "Last Change:", "%s", GE_Dump_Date_Row),
    FIELD_DUMP_AT(320, FIELD_TEXT, 13, "Memory allocated by:", "%-13.13s"),
    FIELD_DUMP_AT(338, FIELD_TEXT, 2, "Advantage Version (cre):", "%-2.2s"),
    FIELD_DUMP_AT(340, FIELD_TEXT, 2, "Advantage Version (cur):", "%-2.2s"),
};
const Field_Row Exam_Store_Rows[] = {
    FIELD_AT(7, FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, g1.study_num),
    FIELD_TEXT_ONCE_AT(9, 32, nullptr, nullptr, g3.hospital_name),
    FIELD_TEXT_AT(93, 25, nullptr, nullptr, FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_ONCE_AT(81, 12, nullptr, nullptr, g3.patient_ID),
    FIELD_TEXT_AT(205, 32, nullptr, nullptr, FIELD_OVERWRITE, g3.physician),
    FIELD_TEXT_AT(237, 32, nullptr, nullptr, FIELD_OVERWRITE, g3.radiologist),
    FIELD_SET_AT(117, FIELD_U32, 0, nullptr, nullptr, Store_Age, nullptr),
    FIELD_TEXT_ONCE_AT(272, 22, nullptr, nullptr, g1.study_comment),
    FIELD_SET_AT(121, FIELD_I16, 0, nullptr, nullptr, Field_Set_Sex_One_Male, nullptr),
    FIELD_SET_AT(294, FIELD_TEXT, 2, nullptr, nullptr, GE_Set_Modality, nullptr),
};

const Field_Row Serie_Dump_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Serie ID:", "%-4.4s"),
    FIELD_DUMP_AT(9, FIELD_I16, 0, "Serie number:", "%-d"),
    FIELD_OWN_AT(15, FIELD_I32, 0, "Serie date:", "%s", GE_Dump_Date_Row),
    FIELD_DUMP_AT(19, FIELD_TEXT, 29, "Serie descript:", "%-29.29s"),
    FIELD_DUMP_AT(48, FIELD_TEXT, 8, "Primary receiver host:", "%-8.8s"),
    FIELD_DUMP_AT(56, FIELD_TEXT, 8, "Archive host:", "%-8.8s"),
    FIELD_CODE_DUMP_AT(64, FIELD_I16, GE_Serie_Types, "Serie Type:"),
    FIELD_CODE_DUMP_AT(70, FIELD_I16, GE_Scan_Types, "Scan Type:"),
    FIELD_CODE_DUMP_AT(72, FIELD_I32, GE_Patient_Positions, "Patient Position:"),
    FIELD_CODE_DUMP_AT(76, FIELD_I32, GE_Patient_Entries, "Patient Entry:"),
    FIELD_DUMP_AT(80, FIELD_TEXT, 3, "Anatomical ref:", "%-3.3s"),
    FIELD_DUMP_AT(86, FIELD_TEXT, 25, "Scan protocol:", "%-25.25s"),
};
const Field_Row Serie_Store_Rows[] = {
    FIELD_AT(9, FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, g1.series_num),
    FIELD_TEXT_ONCE_AT(19, 29, nullptr, nullptr, g1.series_comment),
    FIELD_TEXT_ONCE_AT(86, 25, nullptr, nullptr, g3.comments[0]),
    FIELD_TEXT_ONCE_AT(80, 3, nullptr, nullptr, g4.anatomical_reference),
    FIELD_SET_AT(15, FIELD_I32, 0, nullptr, nullptr, Store_Series_Date, nullptr),
    FIELD_SET_AT(70, FIELD_I16, 0, nullptr, nullptr, Store_Scan_Type, nullptr),
    FIELD_SET_AT(72, FIELD_I32, 0, nullptr, nullptr, Store_Position, nullptr),
    FIELD_SET_AT(76, FIELD_I32, 0, nullptr, nullptr, Store_Entry, nullptr),
};

// The image block's own dump rows, read around the spans of the 5.x rows (the layouts above):
// its head, the plane rows after the contrast, the bottom corner after the top ones.
const Field_Row Image_Head_Rows[] = {
    Field_Row_With_Dump(FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Image ID:", "%-4.4s"), Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(11, FIELD_I16, 0, "Image number:", "%-3d"), Image_Dump_21),
    Field_Row_With_Dump(FIELD_OWN_AT(17, FIELD_I32, 0, "Image date:", "%s", GE_Dump_Date_Row),
                        Image_Dump_21),
    FIELD_OWN_AT(21, FIELD_IEEE, 0, "Duration of scan:", "%-.2f (sec)", Dump_Duration),
    Field_Row_With_Dump(FIELD_DUMP_AT(25, FIELD_IEEE, 0, "Image thickness:", "%-10.2f"),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(29, FIELD_I16, 0, "Image mat size x:", "%-4d"),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(31, FIELD_I16, 0, "Image mat size y:", "%-4d"),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(33, FIELD_IEEE, 0, "FOV x (mm):", "%-10.2f"), Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(37, FIELD_IEEE, 0, "FOV y (if different):", "%-10.2f"),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(41, FIELD_IEEE, 0, "Image dim x:", "%-10.2f"), Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(45, FIELD_IEEE, 0, "Image dim y:", "%-10.2f"), Image_Dump_21),
    Field_Row_With_Dump(FIELD_OWN_AT(49, FIELD_IEEE, 0, "Pixel size x:", nullptr, Dump_Pixel_Size),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_OWN_AT(53, FIELD_IEEE, 0, "Pixel size y:", nullptr, Dump_Pixel_Size),
                        Image_Dump_21),
};
const Field_Row Image_Plane_Rows[] = {
    Field_Row_With_Dump(FIELD_OWN_AT(111, FIELD_I16, 0, "Plane Type:", "%s", Dump_Plane),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(113, FIELD_IEEE, 0, "Scan spacing (mm):", "%-10.2f"),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(117, FIELD_I16, 0, "Image compression:", "%-4d"),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_CODE_DUMP_AT(119, FIELD_I16, GE_Scout_Types, "Scout Type:"),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(121, FIELD_U8, 0, "RAS image location:", "%c"),
                        Image_Dump_21),
    Field_Row_With_Dump(FIELD_DUMP_AT(122, FIELD_IEEE, 0, "Image location:", "%-10.2f"),
                        Image_Dump_21),
};
// The bottom right corner shows the bits of its floats too.
const Field_Row Image_Corner_Rows[] = {
    FIELD_OWN_AT(174, FIELD_IEEE, 0, "R Coord of Bottom RH Corner:", nullptr, Dump_Corner),
    FIELD_OWN_AT(178, FIELD_IEEE, 0, "A Coord of Bottom RH Corner:", nullptr, Dump_Corner),
    FIELD_OWN_AT(182, FIELD_IEEE, 0, "S Coord of Bottom RH Corner:", nullptr, Dump_Corner),
    FIELD_DUMP_AT(186, FIELD_TEXT, 3, "Foreign image revision:", "%-3.3s"),
};
constexpr uint32_t Image_Corners = 150;

const Field_Row Image_CT_Dump_Rows[] = {
    FIELD_DUMP_AT(189, FIELD_IEEE, 0, "Scout start location:", "%8.2f"),
    FIELD_DUMP_AT(193, FIELD_IEEE, 0, "Scout end location:", "%8.2f"),
    FIELD_DUMP_AT(197, FIELD_IEEE, 0, "Table speed:", "%8.2f"),
    FIELD_DUMP_AT(201, FIELD_IEEE, 0, "Table Height:", "%8.2f"),
    FIELD_DUMP_AT(211, FIELD_I32, 0, "Generator setting:", "%-d (KVolt)"),
    FIELD_DUMP_AT(215, FIELD_I32, 0, "Generator setting:", "%-d (MAmp"),
    FIELD_DUMP_AT(219, FIELD_IEEE, 0, "Gantry Tilt:", "%-.2f (deg)"),
    FIELD_DUMP_AT(223, FIELD_I32, 0, "Azimuth:", "%-d (deg)"),
    // The scanner's software shows the tilt again here.
    FIELD_DUMP_AT(219, FIELD_IEEE, 0, "Gantry Velocity:", "%-.2f"),
    FIELD_OWN_AT(273, FIELD_I32, 0, "Scan Type:", "%s", GE_Dump_Scan_Mode),
    FIELD_OWN_AT(301, FIELD_I16, 0, "Axial Type:", "%s", GE_Dump_SFOV),
    FIELD_OWN_AT(309, FIELD_I16, 0, "Recon Algo:", "%s", GE_Dump_Recon),
};
// The image's stores before the geometry: the matrix sizes replace the IMGF header's.
const Field_Row Image_Store_Rows[] = {
    FIELD_AT(11, FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, g1.image_num),
    FIELD_AT(25, FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g1.thick.z),
    FIELD_AT(29, FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, x),
    FIELD_AT(31, FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, y),
    FIELD_AT(49, FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.x),
    FIELD_AT(53, FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.y),
    FIELD_SET_AT(113, FIELD_IEEE, 0, nullptr, nullptr, GE_Set_Spacing, nullptr),
    FIELD_SET_AT(17, FIELD_I32, 0, nullptr, nullptr, Store_Image_Date, nullptr),
    FIELD_SET_AT(21, FIELD_IEEE, 0, nullptr, nullptr, Store_Scan_Time, nullptr),
    FIELD_SET_AT(111, FIELD_I16, 0, nullptr, nullptr, Store_Plane, nullptr),
    FIELD_SET_AT(119, FIELD_I16, 0, nullptr, nullptr, GE_Add_Scout_Type, nullptr),
};
// MR only (the MR part stored its times and echo number as it printed them).
const Field_Row Image_MR_Store_Rows[] = {
    FIELD_SET_AT(21, FIELD_IEEE, 0, nullptr, nullptr, Store_MR_Scan_Time, nullptr),
};
// CT only: the contrast agents stand 34 and 19 bytes before the mode at 103.
const Field_Row Image_CT_Store_Rows[] = {
    FIELD_AT(201, FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g4.table_height),
    FIELD_AT(219, FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g4.gantry_tilt),
    FIELD_AT(211, FIELD_I32, nullptr, nullptr, FIELD_OVERWRITE, g4.kvp),
    FIELD_AT(215, FIELD_I32, nullptr, nullptr, FIELD_OVERWRITE, g4.tube_current),
    FIELD_SET_AT(103, FIELD_U16, 0, nullptr, nullptr, GE_Copy_Contrast, nullptr),
};

}  // namespace

int GE_SIGNA_4_Header_Suite(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_4_Header_Suite()");
  GE_Dump_Title(ctx, "------ GE Signa_4 Suite header ------");
  return GE_Read_Suite(ctx, block, ima, GE_SIGNA_4_SUITE_BYTES, &Suite_Layout);
}

int GE_SIGNA_4_Header_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_4_Header_Exam()");
  GE_Dump_Title(ctx, "------ GE Signa_4 Exam header ------");
  const uint32_t bytes = GE_SIGNA_4_EXAM_BYTES;
  const bool ct = block[294] == 'C' && block[295] == 'T';
  // The CT rows or the magnet row come last.
  if (!GE_Read_Rows(ctx, ima, Exam_Dump_Rows, block, bytes, GE_Dump_24) ||
      !GE_Read_Exam_Kind(ctx, block, ima, bytes, &Exam_Layout, ct))
    return 0;
  return GE_Read_Rows(ctx, ima, Exam_Store_Rows, block, bytes, GE_Dump_24);
}

int GE_SIGNA_4_Header_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_4_Header_Serie()");
  GE_Dump_Title(ctx, "------ GE Signa_4 Serie header ------");
  const uint32_t bytes = GE_SIGNA_4_SERIES_BYTES;
  return GE_Read_Rows(ctx, ima, Serie_Dump_Rows, block, bytes, GE_Dump_23) &&
         GE_Read_Rows(ctx, ima, Serie_Store_Rows, block, bytes, GE_Dump_23);
}

int GE_SIGNA_4_Header_Image(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_4_Header_Image()");
  GE_Dump_Title(ctx, "------ GE Signa_4 Image header ------");
  const bool ct = GE_Is_CT(ima);
  const uint32_t bytes = ct ? GE_SIGNA_4_IMAGE_CT_BYTES : GE_SIGNA_4_IMAGE_MR_BYTES;
  if (!GE_Read_Rows(ctx, ima, Image_Head_Rows, block, bytes, GE_Image_Dump) ||
      !GE_Read_Image_Rows(ctx, block, ima, bytes, Contrast_Layout) ||
      !GE_Read_Rows(ctx, ima, Image_Plane_Rows, block, bytes, GE_Image_Dump) ||
      !GE_Read_Image_Rows(ctx, block, ima, bytes, Plane_Layout) ||
      !GE_Read_Rows(ctx, ima, Image_Corner_Rows, block, bytes, GE_Image_Dump) ||
      !(ct ? GE_Read_Rows(ctx, ima, Image_CT_Dump_Rows, block, bytes, GE_Image_Dump)
           : GE_Read_Image_MR_Rows(ctx, block, ima, bytes, &Image_MR_Layout)) ||
      !GE_Read_Rows(ctx, ima, Image_Store_Rows, block, bytes, GE_Image_Dump))
    return 0;
  GE_Set_Geometry(ima, block, Image_Corners);
  return ct ? GE_Read_Rows(ctx, ima, Image_CT_Store_Rows, block, bytes, GE_Image_Dump)
            : GE_Read_Rows(ctx, ima, Image_MR_Store_Rows, block, bytes, GE_Image_Dump);
}
