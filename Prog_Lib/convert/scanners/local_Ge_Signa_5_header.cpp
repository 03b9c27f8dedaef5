// The Signa 5.x block readers: each block is a table of rows in dump order, read, printed and
// stored by the kit's one loop (conv_field_table.h); the setters below are the blocks' own
// rules. Every number is big-endian.
#include "local_Ge_Signa_5_header.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "conv_header_read.h"
#include "conv_matrix.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "local_Ge_Signa_5.h"
#include "utility_byte_order.h"

// Turns the suite, exam, series and image header blocks of GE Signa files into dump lines and
// Brin_Image fields. Code tables come first, then the setters that apply a row's value, then the
// row tables, and last the readers that run a table over a block. The exam rows store the
// modality, which series and image setters ask through GE_Is_CT, so the exam block must be read
// before those two. scan_type gathers its bits across series and image rows. A GE_Layout lets the
// same tables serve blocks whose fields lie elsewhere; a null layout reads them as written.
const Field_Dump GE_Dump_24 = {STYLE_BLACK, STYLE_BLUE " ", 24};
const Field_Dump GE_Dump_23 = {STYLE_BLACK, STYLE_BLUE " ", 23};
const Field_Dump GE_Image_Dump = {STYLE_BLACK, STYLE_BLUE "  ", 29};
const Field_Dump GE_Image_Dump_23 = {STYLE_BLACK, STYLE_BLUE " ", 23};
const Field_Dump GE_Image_Dump_28 = {STYLE_BLACK, STYLE_BLUE " ", 28};
const Field_Dump GE_Image_Dump_30 = {STYLE_BLACK, STYLE_BLUE " ", 30};

namespace {

// Used both for the row tables and for the floats that GE_Set_Geometry decodes itself, so the
// corners in the dump and the axes computed from them come from the same bytes read the same way.
constexpr Byte_Order_Mode Big_Endian = 1;

// References, not copies: the short names used in the row tables below and the GE_ names stay one
// object, so a changed width or style reaches both.
const Field_Dump& Image_Dump = GE_Image_Dump;
const Field_Dump& Image_Dump_23 = GE_Image_Dump_23;
const Field_Dump& Image_Dump_28 = GE_Image_Dump_28;
const Field_Dump& Image_Dump_30 = GE_Image_Dump_30;

// ---- code tables ---------------------------------------------------------------------------

constexpr int32_t NO = FIELD_NO_VALUE;

// In these tables the third entry is the number to store for a code, and NO marks a code that has
// a text but no number. A field whose table holds nothing but NO changes the image only when its
// row has a setter that acts on the code itself.
const Field_Code Detector_Codes[] = {{0, "?", NO}, {1, "Xenon Det", NO}, {2, "Hilight Det", NO}};
// Codes 10 and 11 have empty texts yet belong to the table, so they count as known codes; 15 is
// the first number above it that takes the "(invalid!)" message.
const Field_Code Tube_Codes[] = {
    {0, "MX100", NO},       {1, "MX125", NO},         {2, "TT9800", NO},
    {3, "TT9100", NO},      {4, "HPRI", NO},          {5, "HPRII", NO},
    {6, "ADV", NO},         {7, "ADV681", NO},        {8, "STC2000CT 6", NO},
    {9, "STC2000CT 10", NO}, {10, "", NO},            {11, "", NO},
    {12, "MX 135CT", NO},   {13, "MX 165CT", NO},     {14, "MX 165CT I", NO}};
const Field_Code DAS_Codes[] = {{0, "?", NO}, {1, "CDAS", NO}, {2, "EDAS", NO}};
// Sex code 0 ("?") stores 'F' like code 2.
const Field_Code Sex_Codes[] = {{0, "?", 'F'}, {1, "Male", 'M'}, {2, "Female", 'F'}};
const Field_Code Trauma_Codes[] = {{0, "Off", NO}, {1, "On", NO}};
const Field_Code Exam_Format_Codes[] = {
    {0, "Foreign", NO},          {1, "Genesis Image", NO},
    {2, "Technicare HPS1440", NO}, {3, "Technicare Delta Scan 2010", NO},
    {4, "Technicare Delta Scan 2020", NO}, {5, "Technicare Delta Scan 2060", NO},
    {6, "Signa", NO},            {7, "CT9800", NO},
    {8, "CT9800 Q", NO},         {9, "CT9800 QHL", NO},
    {10, "EMI_9800", NO},        {11, "CT_8800_9800", NO},
    {12, "CT9600", NO},          {13, "Jupiter", NO},
    {14, "Zeus", NO},            {15, "CT HiSpeed", NO},
    {16, "RESONA", NO},          {17, "VECTRA", NO},
    {18, "MRMAX", NO},           {19, "CTMAX", NO},
    {20, "CTPACE", NO},          {21, "CTSYTEC 2000", NO},
    {22, "CTSYTEC 3000", NO},    {23, "CTSYTEC 4000", NO},
    {24, "CTSYTEC 6000", NO},    {25, "CTSYTEC 8000", NO}};
// Shown by the exam row at offset 436, which the 5B exam layout leaves out because it ends at
// offset 354.
const Field_Code Status_Codes[] = {
    {0, "In Patient", NO}, {1, "Out Patient", NO}, {2, "Emergency", NO}, {3, "Referral", NO}};
// The numbers matter beyond their texts: Add_Serie_Type switches on them to choose scan_type bits,
// so renumbering an entry here means changing that switch too.
const Field_Code Serie_Type_Codes[] = {
    {0, "", NO},          {1, "Prospective", NO}, {2, "Retrospective", NO}, {3, "Scout Series", NO},
    {4, "Reformatted", NO}, {5, "Scrnsave", NO},  {6, "Xenon", NO},         {7, "Three", NO},
    {8, "Service", NO},   {9, "Projected", NO}};
// GE_Add_Scan_Type uses these codes as indexes into its four-entry Bits array, and the 5B setter
// compares them with 1 and 2. A code added here needs a place in both.
const Field_Code Scan_Type_Codes[] = {
    {0, "", NO}, {1, "Scout", NO}, {2, "Axial", NO}, {3, "Screen Save", NO}};
// The record's position: 1 supine, 2 prone, 3 decubitus left, 4 decubitus right.
const Field_Code Position_Codes[] = {
    {0, "?", NO}, {1, "Supine", 1}, {2, "Prone", 2}, {3, "", NO}, {4, "Decubitus Left", 3},
    {5, "", NO},  {6, "", NO},      {7, "", NO},     {8, "Decubitus Right", 4}};
// The record's entry: 0x10 head first, 0x20 feet first.
const Field_Code Entry_Codes[] = {{0, "?", NO}, {1, "Head First", 0x10}, {2, "Feet First", 0x20}};
// GE_Copy_Contrast decides by these numbers which agent names to copy: 1 the oral one, 2 the
// intravenous one, 3 both. With 0 it copies nothing.
const Field_Code Contrast_Codes[] = {
    {0, "No Contrast", NO}, {1, "oral", NO}, {2, "intravenous", NO}, {3, "oral and intravenous", NO}};
// GE_Add_Scout_Type turns 1 into the sagittal bit and 2 into the coronal bit, provided the image
// is already marked as a scout.
const Field_Code Scout_Codes[] = {{0, "Not a Scout", NO}, {1, "Vertical", NO}, {2, "Horizontal", NO}};

// CT part.
const Field_Code No_Yes_Codes[] = {{0, "No", NO}, {1, "Yes", NO}};
const Field_Code Compute_Codes[] = {{0, "?", NO},     {1, "Axial", NO},  {2, "calcheck", NO},
                                    {3, "scout", NO}, {4, "ppscan", NO}, {5, "view svs channels", NO}};
const Field_Code Processing_Codes[] = {
    {0, "?", NO}, {1, "Raw", NO}, {2, "oOffset Corrected", NO}, {3, "Normalized", NO}};
const Field_Code Spot_Size_Codes[] = {{0, "", NO}, {1, "small", NO}, {2, "large", NO}};
const Field_Code Spot_Position_Codes[] = {
    {0, "", NO}, {1, "left", NO}, {2, "center", NO}, {3, "right", NO}};
// The one table among the CT part's that holds numbers to store. Code 0 stores 0 instead of being
// left out, so each of the three codes writes g4.rotation_dir.
const Field_Code Rotation_Codes[] = {{0, "?", 0}, {1, "Clockwise", 1}, {2, "Conter Clockwise", 2}};
const Field_Code Rotor_Codes[] = {
    {0, "", NO}, {1, "Off", NO}, {2, "Low", NO}, {3, "Medium", NO}, {4, "High", NO}};
const Field_Code Trigger_Codes[] = {
    {0, "", NO}, {1, "Normal", NO}, {2, "Xrayoff", NO}, {3, "TXXT", NO}, {4, "XXTT", NO}};
const Field_Code Integrity_Codes[] = {{0, "GE Image", NO}, {1, "Imported Image", NO}};

// MR part.
const Field_Code Imaging_Mode_Codes[] = {
    {0, "?", NO},               {1, "Two D", NO},        {2, "Three D Volume", NO},
    {3, "Three D Fourier", NO}, {4, "CineAngiography", NO}, {5, "Spectroscopy", NO},
    {6, "Fluoroscopy", NO},     {7, "Research IMode", NO}};
const Field_Code Pulse_Codes[] = {
    {0, "SE", NO},      {1, "IR", NO},       {2, "RM", NO},        {3, "RMGE", NO},
    {4, "GRE", NO},     {5, "MPGR", NO},     {6, "MPIRS", NO},     {7, "MPIRI", NO},
    {8, "VOGRE", NO},   {9, "CINEGRE", NO},  {10, "SPGR", NO},     {11, "SSFP", NO},
    {12, "TF", NO},     {13, "PC", NO},      {14, "CINSPGR", NO},  {15, "TOFGR", NO},
    {16, "TOFSPGR", NO}, {17, "PCGR", NO},   {18, "PCSPGR", NO},   {19, "FSE", NO},
    {20, "FGR", NO},    {21, "FMPGR", NO},   {22, "FSPGR", NO},    {23, "FMPSPGR", NO},
    {24, "SPECT", NO},  {25, "PSEQ", NO},    {26, "FMPIR", NO},    {27, "SPECSTEAM", NO},
    {28, "SPECPRESS", NO}};
const Field_Code Pulse_Mode_Codes[] = {
    {0, "", NO}, {1, "Product", NO}, {2, "Research Mode", NO}, {3, "Research Mode GE", NO}};
const Field_Code Coil_Codes[] = {{0, "?", NO}, {1, "Head", NO}, {2, "Body", NO}, {3, "Surface", NO}};
const Field_Code SAT_Codes[] = {{0, "None", NO}, {1, "Fat", NO}, {2, "Water", NO}};
const Field_Code SAT_Selection_Codes[] = {
    {0, "S", NO},  {1, "I", NO},  {2, "R", NO},   {3, "L", NO},   {4, "A", NO},    {5, "P", NO},
    {6, "ES", NO}, {7, "EI", NO}, {8, "ER", NO},  {9, "EL", NO},  {10, "EA", NO},  {11, "EP", NO}};
const Field_Code Off_On_Codes[] = {{0, "Off", NO}, {1, "On", NO}};
// Codes 3, 5 and 6 carry empty texts to keep the run from 0 to 8 unbroken; they print as blank and
// not as invalid.
const Field_Code Flow_Codes[] = {
    {0, "FLAX", NO}, {1, "FLAXSI", NO}, {2, "FLAXAP", NO},  {3, "", NO},       {4, "FLAXRL", NO},
    {5, "", NO},     {6, "", NO},       {7, "FLAXALL", NO}, {8, "FLAXSLC", NO}};
const Field_Code Prescan_Codes[] = {{0, "None", NO}, {1, "AF", NO},  {2, "AS", NO},
                                    {3, "M", NO},    {4, "AFM", NO}, {5, "ASM", NO}};
const Field_Code Image_Type_Codes[] = {
    {0, "Magnitude", NO}, {1, "Phase", NO}, {2, "Imaginary", NO}, {3, "Real", NO}, {4, "Spectro", NO}};
const Field_Code VAS_Codes[] = {
    {0, "Off", NO},    {1, "On 1", NO},   {2, "On 2", NO},   {3, "On 3", NO},   {4, "On 4", NO},
    {5, "On 5", NO},   {6, "On 6", NO},   {7, "On 7", NO},   {8, "On 8", NO},   {9, "On 9", NO},
    {10, "On 10", NO}, {11, "On 11", NO}, {12, "On 12", NO}, {13, "On 13", NO}};
const Field_Code Projection_Codes[] = {
    {0, "None", NO}, {1, "Prototype", NO}, {2, "Min Pixel", NO}, {3, "Max Pixel", NO}};
const Field_Code Fractional_Codes[] = {
    {0, "Off", NO}, {1, "Fractional", NO}, {2, "Effective", NO}, {3, "Fract. Effective", NO}};
const Field_Code Preparatory_Codes[] = {{0, "None", NO}, {1, "IR", NO}, {2, "DE", NO}};
const Field_Code Frequency_Codes[] = {{0, "Unknown", NO}, {1, "Row", NO}, {2, "Column", NO}};
const Field_Code Vascular_Codes[] = {{0, "None", NO}, {1, "TOF", NO}, {2, "PC", NO}};

#undef NO

// The array length is deduced, so adding or removing a table entry needs no count kept in step.
// The invalid text is a separate argument because one table can serve several fields with
// different labels.
template <size_t N>
constexpr Field_Codes Codes(const Field_Code (&codes)[N], const char* invalid)
{
  return Field_Codes_First(codes, N, invalid);
}

// From here on each line pairs a table with the message shown for a code outside it. The padding
// inside the messages lines the text up in the dump, so keep it when a label changes.
const Field_Codes Peristaltic = Codes(No_Yes_Codes, GE_INVALID("Peristaltic Flag:   (invalid!)"));
const Field_Codes IterBone = Codes(No_Yes_Codes, GE_INVALID("IterBone Flag:      (invalid!)"));
const Field_Codes Compute = Codes(Compute_Codes, GE_INVALID("Compute Type:       (invalid!)"));
const Field_Codes Processing =
    Codes(Processing_Codes, GE_INVALID("Amount of processing to do: (invalid!)"));
const Field_Codes Spot_Size = Codes(Spot_Size_Codes, GE_INVALID("Tube focal spot size:  (invalid!)"));
const Field_Codes Spot_Position =
    Codes(Spot_Position_Codes, GE_INVALID("Tube focal spot position: (invalid!)"));
const Field_Codes Rotation = Codes(Rotation_Codes, GE_INVALID("Gantry Rotation Direction: (invalid!)"));
const Field_Codes Rotor = Codes(Rotor_Codes, GE_INVALID("Tube Rotor Speed:   (invalid!)"));
const Field_Codes Trigger = Codes(Trigger_Codes, GE_INVALID("TGGC Trigger Mode:  (invalid!)"));
// Used by both modality parts, by the CT row at offset 714 and the MR row at offset 736.
const Field_Codes Integrity = Codes(Integrity_Codes, GE_INVALID("GE Image Integrity: (invalid!)"));
const Field_Codes Imaging_Mode = Codes(Imaging_Mode_Codes, GE_INVALID("Imaging Mode:       (invalid!)"));
const Field_Codes Pulse = Codes(Pulse_Codes, GE_INVALID("Pulse Sequence:     (invalid!)"));
const Field_Codes Pulse_Mode = Codes(Pulse_Mode_Codes, GE_INVALID("Pulse Sequence Mode: (invalid!)"));
const Field_Codes Coil = Codes(Coil_Codes, GE_INVALID("Coil Type:          (invalid!)"));
const Field_Codes SAT = Codes(SAT_Codes, GE_INVALID("SAT fat/water/none: (invalid!)"));
const Field_Codes SAT_Selection =
    Codes(SAT_Selection_Codes, GE_INVALID("Bitmap of SAT selection: (invalid!)"));
const Field_Codes Surface_Correction =
    Codes(Off_On_Codes, GE_INVALID("Surface Coil Intens. Corr.: (invalid!)"));
const Field_Codes Flow = Codes(Flow_Codes, GE_INVALID("Phase contrast flow axis: (invalid!)"));
const Field_Codes Prescan = Codes(Prescan_Codes, GE_INVALID("Auto/Manual Prescan flag: (invalid!)"));
const Field_Codes Image_Type = Codes(Image_Type_Codes, GE_INVALID("Image Type:         (invalid!)"));
const Field_Codes VAS = Codes(VAS_Codes, GE_INVALID("VAS collapse Image: (invalid!)"));
const Field_Codes Projection = Codes(Projection_Codes, GE_INVALID("Projection Algorithm: (invalid!)"));
const Field_Codes Fractional = Codes(Fractional_Codes, GE_INVALID("Fractional Echo:    (invalid!)"));
const Field_Codes Preparatory =
    Codes(Preparatory_Codes, GE_INVALID("Preporatory Pulse Option: (invalid!)"));
const Field_Codes Variable_Echo = Codes(No_Yes_Codes, GE_INVALID("Variable Echo Flag: (invalid!)"));
const Field_Codes Frequency = Codes(Frequency_Codes, GE_INVALID("Frequency Direction: (invalid!)"));
const Field_Codes Vascular = Codes(Vascular_Codes, GE_INVALID("Vascular Mode:      (invalid!)"));

}  // namespace

// Entry number and unit code must stay equal: GE_Dump_Age indexes this array directly with the
// unit, and GE_Store_Age keeps a parallel array of target fields in the same order. Both test for
// 0 to 3 before indexing, so a fifth unit would have to be added in all three places.
const Field_Code GE_Age_Unit_Codes[4] = {
    {0, "Years", FIELD_NO_VALUE}, {1, "Months", FIELD_NO_VALUE}, {2, "Days", FIELD_NO_VALUE},
    {3, "Weeks", FIELD_NO_VALUE}};

// The row tables further down name these objects, so they have to stay declared ahead of them.
const Field_Codes GE_Detector_Types = Codes(Detector_Codes, GE_INVALID("Detector Type: (invalid!)"));
const Field_Codes GE_Tube_Types = Codes(Tube_Codes, GE_INVALID("Tube Type:    (invalid!)"));
const Field_Codes GE_DAS_Types = Codes(DAS_Codes, GE_INVALID("DAS Type:     (invalid!)"));
// The exam row at 126 stores the matched entry's letter in g3.patient_sex with FIELD_OVERWRITE.
const Field_Codes GE_Patient_Sexes = Codes(Sex_Codes, GE_INVALID("Patient sex:  (invalid!)"));
const Field_Codes GE_Trauma_Flags = Codes(Trauma_Codes, GE_INVALID("Trauma Flag:  (invalid!)"));
const Field_Codes GE_Exam_Formats = Codes(Exam_Format_Codes, GE_INVALID("Exam Format:  (invalid!)"));
const Field_Codes GE_Patient_Statuses = Codes(Status_Codes, GE_INVALID("Patient Status: (invalid!)"));
const Field_Codes GE_Serie_Types = Codes(Serie_Type_Codes, GE_INVALID("Serie Type:  (invalid!)"));
const Field_Codes GE_Scan_Types = Codes(Scan_Type_Codes, GE_INVALID("Scan Type:   (invalid!)"));
const Field_Codes GE_Patient_Positions =
    Codes(Position_Codes, GE_INVALID("Patient Position: (invalid!)"));
const Field_Codes GE_Patient_Entries = Codes(Entry_Codes, GE_INVALID("Patient Entry: (invalid!)"));
const Field_Codes GE_Contrast_Modes =
    Codes(Contrast_Codes, GE_INVALID("Image Contrast Mode: (invalid!)"));
// Belongs to the MR row at offset 222, the last one the 5B layout of the MR part keeps.
const Field_Codes GE_Continuous_Flags =
    Codes(No_Yes_Codes, GE_INVALID("Continuous Slices Flag: (invalid!)"));
const Field_Codes GE_Scout_Types = Codes(Scout_Codes, GE_INVALID("Scout Type (AP/Lateral): (invalid!)"));

// ---- shared steps ------------------------------------------------------------------------------

void GE_Dump_Title(HWND ctx, const char* title)
{
  // Level 0 means that no header dump was asked for, and then the title is dropped. The title goes
  // in as an argument of "%s", so a percent sign in it could not be taken for a conversion.
  if (Header_Dump_Level != 0)
    Util_Message(ctx, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "%s", title);
}

// Chooses the title by the compression already stored in the image, so g2.compression has to be
// set before the image block is read.
void GE_Dump_Image_Title(HWND ctx, const Brin_Image* ima)
{
  // The order must follow the compression codes upward from GE_SIGNA_5_RECT to GE_SIGNA_5_COMPACK,
  // because the code minus the first one is the index.
  static const char* const Titles[] = {
      "------ GE Signa_5 Image header (Rectangluar) ------",
      "------ GE Signa_5 Image header (Packed) ------",
      "------ GE Signa_5 Image header (Compress) ------",
      "------ GE Signa_5 Image header (Compack) ------"};
  const int code = ima->g2.compression;
  // A compression outside the four known codes prints no title at all; the rows after it are still
  // read.
  if (code >= GE_SIGNA_5_RECT && code <= GE_SIGNA_5_COMPACK)
    GE_Dump_Title(ctx, Titles[code - GE_SIGNA_5_RECT]);
}

// Formats a count of seconds since 1970 as local time, so the same file can show another hour on a
// machine set to another time zone. In UTC and with English month names, 86400 gives "02 Jan 1970
// 00:00:00". The caller's buffer must hold GE_DUMP_DATE_SIZE characters.
void GE_Dump_Date(int64_t seconds, char* text)
{
  // Emptied first so that the early return below hands back a valid empty string; callers print
  // the buffer without asking whether a date was found.
  text[0] = '\0';
  const time_t when = static_cast<time_t>(seconds);
  struct tm local;
  // Negative counts give no date: the readers' dates start in 1970.
  if (seconds <= 0 || localtime_r(&when, &local) == nullptr)
    return;
  // strftime returns 0 when the result doesn't fit and leaves the buffer's content unspecified, so
  // it is emptied again.
  if (strftime(text, GE_DUMP_DATE_SIZE, "%d %b %Y  %H:%M:%S", &local) == 0)
    text[0] = '\0';
}

// Prints a row's line with a text worked out by the caller instead of the field's own value. It
// uses "%s" and ignores row.format, which is why the patient age row can have a null format.
void GE_Dump_Text(HWND ctx, const Field_Row& row, const Field_Value& value, const char* text)
{
  // Works on a copy because the value is handed in as const; the style and column width still come
  // from the original value's dump.
  Field_Value shown = value;
  shown.text = text;
  Field_Dump_Line(ctx, *value.dump, row.label, "%s", shown);
}

int64_t GE_Code_Of(const Field_Value& value)
{
  // Gives the table's number for a known code and the raw number otherwise, so a setter can switch
  // on it without testing value.code for null.
  return value.code != nullptr ? value.code->code : value.integer;
}

// Depends on GE_Set_Modality having run while the exam block was read. Whatever isn't CT is
// handled as MR by the callers here, so an image with no modality set would take the MR branches.
bool GE_Is_CT(const Brin_Image* ima)
{
  return ima->modality == BRIN_MODALITY('C', 'T');
}

// Prints the age even when the unit is unknown, with the raw unit behind it: age 45 with unit 0
// gives "45 Years", with unit 7 "45 (invalid!) 7".
void GE_Dump_Age(HWND ctx, const Field_Row& row, const Field_Value& value, int age, int unit)
{
  char text[64];
  // The test guards the direct index into GE_Age_Unit_Codes on the next line.
  if (unit >= 0 && unit < 4)
    snprintf(text, sizeof text, "%-d %s", age, GE_Age_Unit_Codes[unit].text);
  else
    snprintf(text, sizeof text, "%-d (invalid!) %d", age, unit);
  GE_Dump_Text(ctx, row, value, text);
}

// Writes the one field that belongs to the unit and leaves the other age fields as they were.
void GE_Store_Age(Brin_Image* ima, int age, int unit)
{
  // An unknown unit stores nothing, since the number could not be assigned to years, months or
  // days; GE_Dump_Age has still shown it.
  if (unit < 0 || unit >= 4)
    return;
  // Indexed by the unit: years, months, days, weeks. Days appears twice because weeks have no
  // field of their own; 6 weeks are stored as 42 in age_days.
  uint16_t* const fields[] = {&ima->g3.age_years, &ima->g3.age_months, &ima->g3.age_days,
                              &ima->g3.age_days};
  // Weeks are counted in days, the product kept to 16 bits.
  *fields[unit] = static_cast<uint16_t>(unit == 3 ? age * 7 : age);
}

// One 32-bit row covers two neighbouring 16-bit fields, so that age and unit reach the setter
// together and make one dump line.
int GE_Set_Age(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // Read big-endian, the first two bytes (the age) are the high half and the next two (the unit)
  // the low half: 0x002D0000 gives age 45 and unit 0, and 0x00060003 gives 6 weeks.
  const uint32_t both = static_cast<uint32_t>(value.integer);
  const int16_t age = static_cast<int16_t>(both >> 16);
  // Taken as unsigned, so 0xFFFF becomes 65535 and fails the range test as an unknown unit; the
  // age above is signed.
  const uint16_t unit = static_cast<uint16_t>(both);
  GE_Dump_Age(ctx, row, value, age, unit);
  GE_Store_Age(ima, age, unit);
  return 1;
}

// Prints two lines: first the label with an empty text, then the history by itself. Nothing is
// stored in the image.
int GE_Dump_History(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  GE_Dump_Text(ctx, row, value, "");
  // The text on a line of its own, through the row's format.
  static const Field_Dump Text_Alone = {"", "", 0};
  // The row's format brings its own indent of ten spaces, so the label and the styles are empty
  // here.
  Field_Dump_Line(ctx, Text_Alone, "", row.format, value);
  return 1;
}

// Decides the modality for what follows: a text beginning with "CT" is CT, anything else, a null
// text included, is MR. Just two of the field's three bytes are compared, so trailing padding
// doesn't matter.
int GE_Set_Modality(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const bool ct = value.text != nullptr && strncmp(value.text, "CT", 2) == 0;
  ima->modality = ct ? BRIN_MODALITY('C', 'T') : BRIN_MODALITY('M', 'R');
  return 1;
}

// For dates that are shown but have no field in the image, such as the exam's last change. Setters
// that print their own line, like this one, are entered with FIELD_OWN_AT; those that leave the
// printing to the kit use the SET forms.
int GE_Dump_Date_Row(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  char text[GE_DUMP_DATE_SIZE];
  GE_Dump_Date(value.integer, text);
  GE_Dump_Text(ctx, row, value, text);
  return 1;
}

// Adds to scan_type the bit of the series' scan type, on CT only. Bits set before, such as those
// of the series type, stay: a scout series (3) with scan type 2 ends with both the scout and the
// axial bit.
int GE_Add_Scan_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Position is the scan type code. Code 0 adds nothing.
  static const uint16_t Bits[] = {0, SCAN_SCOUT, SCAN_AXIAL, SCAN_SCRN_SAVE};
  // The bound keeps the index inside Bits even if the code table should grow; a code outside the
  // table has no entry and adds nothing.
  if (GE_Is_CT(ima) && value.code != nullptr && value.code->code < 4)
    ima->scan_type = static_cast<uint16_t>(ima->scan_type | Bits[value.code->code]);
  return 1;
}

namespace {

// A code's number field from its table; a code outside the table sets 0.
void Set_Code_Or_Zero(uint8_t* field, const Field_Value& value)
{
  // Three outcomes: an unknown code clears the field, a known code marked FIELD_NO_VALUE leaves
  // what is there, and any other stores its number. For the patient position, raw 8 stores 4, raw
  // 3 changes nothing, and raw 9 sets 0.
  if (value.code == nullptr)
    *field = 0;
  else if (value.code->value != FIELD_NO_VALUE)
    *field = static_cast<uint8_t>(value.code->value);
}

}  // namespace

// The record's numbers run from 1 to 4 while the header's codes are 1, 2, 4 and 8, so the number
// has to come from Position_Codes and not from the raw value.
int GE_Set_Position(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Set_Code_Or_Zero(&ima->g3.patient_rotation, value);
  return 1;
}

// Works like GE_Set_Position, on another field: code 1 stores 0x10 and code 2 stores 0x20.
int GE_Set_Entry(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Set_Code_Or_Zero(&ima->g3.patient_orientation, value);
  return 1;
}

// The header counts in ten-thousandths of a tesla, so 15000 is shown as "1.50 Tesla". The scaled
// number is put into a copy of the value to go through the row's own format.
int GE_Dump_Magnet(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  Field_Value tesla = value;
  tesla.real = static_cast<double>(value.integer) / 10000.0;
  Field_Dump_Line(ctx, *value.dump, row.label, row.format, tesla);
  return 1;
}

// Prints through GE_Dump_Magnet and then stores the same quotient as a float. The row sits in
// Exam_MR_Rows, so a CT exam leaves field_strength alone.
int GE_Set_Magnet(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  GE_Dump_Magnet(ctx, ima, row, value);
  ima->g4.mr.field_strength = static_cast<float>(static_cast<double>(value.integer) / 10000.0);
  return 1;
}

// Brings the scan time to seconds for both modalities before it is stored and shown; the choice
// rests on the modality from the exam block.
int GE_Set_Scan_Time(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // CT gives seconds, MR microseconds.
  Field_Value seconds = value;
  // An MR value of 256000000 becomes 256 seconds, while a CT value of 2 stays 2.
  seconds.real = GE_Is_CT(ima) ? value.real : value.real / 1000000.0;
  ima->g4.scan_time = static_cast<float>(seconds.real);
  // Read back from the stored float, so the dump shows exactly the number the image keeps.
  seconds.real = ima->g4.scan_time;
  Field_Dump_Line(ctx, *value.dump, row.label, row.format, seconds);
  return 1;
}

namespace {

// The text-copy rule on a field of the block that the row's setter reads besides its own.
int Copy_Block_Text(HWND ctx, char** field, const Field_Row& row, const Field_Value& value,
                    uint32_t offset, uint16_t width, const char* var)
{
  // The macro wants an offset, a width and a member, so placeholders are given and overwritten
  // below; g4.contrast_IV isn't necessarily the target, which is the field pointer passed in. What
  // stays from the macro are the text type and the two flags: store only if unset, and trim.
  Field_Row agent = FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM_STORED,
                                  g4.contrast_IV);
  agent.offset = offset;
  agent.width = width;
  agent.var = var;
  // The made-up row takes over the source place of the row it works for, so it stays tied to the
  // table entry that caused the copy.
  agent.source = row.source;
  agent.line = row.line;
  // Holds the text while it is copied. Both callers pass a width of 17; a width near 32 would need
  // a larger buffer.
  char text[32];
  Field_Value agent_value;
  // Reads from the whole block that the value points to, since the agent's name lies outside the
  // bytes of the row being handled.
  Field_Read_Value(agent, *value.block, text, &agent_value);
  return Field_Store_Into(ctx, field, agent, agent_value);
}

}  // namespace

// Copies the contrast agents' names that the mode says were used. The names have rows of their own
// in Image_Rows, but those only print; storing waits for this row because the mode comes after the
// names.
int GE_Copy_Contrast(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const int16_t mode = static_cast<int16_t>(GE_Code_Of(value));
  // Offsets relative to this row, not absolute, so they follow when a layout moves the block: 106
  // gives 72 and 87, and in 5B, where the three lie two bytes further on, 108 gives 74 and 89. A
  // layout must move the three rows by the same amount.
  const uint32_t iv = row.offset - 34, oral = row.offset - 19;
  // A failed copy ends the setter with 0 at once, so in mode 3 the oral name isn't tried after the
  // intravenous one has failed.
  if ((mode == 2 || mode == 3) &&
      !Copy_Block_Text(ctx, &ima->g4.contrast_IV, row, value, iv, 17, "ima->g4.contrast_IV"))
    return 0;
  if ((mode == 1 || mode == 3) &&
      !Copy_Block_Text(ctx, &ima->g4.contrast_oral, row, value, oral, 17, "ima->g4.contrast_oral"))
    return 0;
  return 1;
}

// Adds the plane's bit to those gathered from the series rows. The 5B setter clears scan_type and
// then calls this, so there the plane type alone decides.
int GE_Add_Plane_Type(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const int16_t plane = static_cast<int16_t>(value.integer);
  GE_Dump_Text(ctx, row, value, GE_Plane_Text(plane));
  uint16_t bits = 0;
  // The codes are single bits, with 16 for oblique, alone or together with 2, 4 or 8. A combined
  // code such as 18 (16 + 2) sets the oblique bit only and not the axial one.
  switch (plane) {
    case 1: bits = SCAN_SCOUT; break;
    case 2: bits = SCAN_AXIAL; break;
    case 4: bits = SCAN_SAGITTAL; break;
    case 8: bits = SCAN_CORONAL; break;
    case 16: case 18: case 20: case 24: bits = SCAN_OBLIQUE; break;
    // Any other code is printed but adds no bit.
    default: break;
  }
  ima->scan_type = static_cast<uint16_t>(ima->scan_type | bits);
  return 1;
}

// Brings both modalities to one meaning: inc.z is the distance between slice centres.
int GE_Set_Spacing(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // MR gives the gap between slices, CT the distance of their centres.
  const float spacing = static_cast<float>(value.real);
  // For MR the thickness must already be in the image, which holds because its row (26) stands
  // before the spacing row (116) in Image_Rows. An MR gap of 1.5 with a thickness of 5 gives 6.5;
  // a CT value of 10 stays 10.
  ima->g1.inc.z = GE_Is_CT(ima) ? spacing : spacing + ima->g1.thick.z;
  return 1;
}

// Refines an image already known to be a scout with the direction it was taken in.
int GE_Add_Scout_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The scout bit comes from earlier rows, the plane type's among them, so this row has to stay
  // after those. In 5B the plane type has just replaced the series' bits, so there only a plane
  // type of 1 lets this setter act.
  if ((ima->scan_type & SCAN_SCOUT) == 0)
    return 1;
  const int64_t scout = GE_Code_Of(value);
  if (scout == 1)
    ima->scan_type = static_cast<uint16_t>(ima->scan_type | SCAN_SAGITTAL);
  else if (scout == 2)
    ima->scan_type = static_cast<uint16_t>(ima->scan_type | SCAN_CORONAL);
  // Scout code 0, or a code outside the table, leaves the image a scout without a direction.
  return 1;
}

// The one rule for storing a count of seconds as a separate date and time, also used by the 5B
// exam date.
void GE_Set_Date_Time(Brin_Date* date, Brin_Time* time, int64_t seconds)
{
  Brin_Date_Set_From_Time(date, seconds);
  // The time is taken from a 32-bit count while the date gets the full 64 bits; the header's date
  // rows are 32-bit signed, so nothing is cut off for them.
  Brin_Time_Set_From_Time32(time, static_cast<int32_t>(seconds));
}

namespace {

// Stores first and prints afterwards from what was stored, so the dump shows the image's own date.
// GE_Dump_Date, in contrast, formats the raw count by the local clock, and the two can differ.
int Set_Date(HWND ctx, Brin_Date* date, Brin_Time* time, const Field_Row& row,
             const Field_Value& value)
{
  GE_Set_Date_Time(date, time, value.integer);
  const char* text = Brin_Date_Time_To_Str(date, time);
  // The conversion can give null, which is shown as an empty text and doesn't fail the row.
  GE_Dump_Text(ctx, row, value, text != nullptr ? text : "");
  return 1;
}

}  // namespace

// This and the next two setters turn a number into a text through a lookup function instead of a
// Field_Codes table; they only print.
int GE_Dump_Scan_Mode(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  GE_Dump_Text(ctx, row, value, GE_Scan_Mode_Text(static_cast<int>(value.integer)));
  return 1;
}

int GE_Dump_SFOV(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  GE_Dump_Text(ctx, row, value, GE_SFOV_Text(static_cast<int>(value.integer)));
  return 1;
}

int GE_Dump_Recon(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  GE_Dump_Text(ctx, row, value, GE_Recon_Algorithm_Text(static_cast<int>(value.integer)));
  return 1;
}

// The 5B exam layout puts its own setter in the place of this one, keyed by the row's offset 208.
int GE_Set_Study_Date(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  return Set_Date(ctx, &ima->g1.study_date, &ima->g1.study_time, row, value);
}

// Fills the image's own date and time, apart from those of the study.
int GE_Set_Image_Date(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  return Set_Date(ctx, &ima->g1.image_date, &ima->g1.image_time, row, value);
}

// Works out origin, directions and size of the image plane from three corners stored one after
// another, starting at the given offset. It reads 36 bytes of the block and needs x, y and the
// pixel sizes in the image already, so it has to run after Image_Rows.
void GE_Set_Geometry(Brin_Image* ima, const unsigned char* block, uint32_t corners)
{
  Vect4 corner[3];
  for (int i = 0; i < 3; ++i) {
    // Each corner is three 4-byte floats, hence the step of 12: in the 5.x block the corners start
    // at 154, 166 and 178.
    const unsigned char* at = block + corners + 12 * i;
    corner[i] = {Util_Get_Float(Big_Endian, at), Util_Get_Float(Big_Endian, at + 4),
                 Util_Get_Float(Big_Endian, at + 8), 0.0f};
  }
  const Vect4& top_left = corner[0];
  const Vect4& top_right = corner[1];
  const Vect4& bottom_right = corner[2];
  ima->g1.org = top_left;
  // The row direction runs from the top left to the top right corner, the column direction from
  // the top right to the bottom right. Corners (-120,-120,0), (120,-120,0) and (120,120,0) give
  // (240,0,0) and (0,240,0), which normalise to (1,0,0) and (0,1,0).
  const Vect4 row = {top_right.x - top_left.x, top_right.y - top_left.y, top_right.z - top_left.z,
                     0.0f};
  const Vect4 column = {bottom_right.x - top_right.x, bottom_right.y - top_right.y,
                        bottom_right.z - top_right.z, 0.0f};
  Vect4_Normalize(row, ima->g1.dir_h);
  Vect4_Normalize(column, ima->g1.dir_v);
  // Or-ed in, so flags set by earlier steps survive.
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2 | FLAG_BYTE_ORDER_TRUSTED;
  // The orientation step negates x and y of this right, anterior, superior frame.
  ima->g1.axis_syst = 1;
  // The size comes from the pixel count and the pixel size, not from the "Image dim" rows, which
  // are only printed: 512 pixels of 0.46875 mm make 240 mm.
  ima->g1.dim.x = static_cast<float>(ima->x) * ima->g1.inc.x;
  ima->g1.dim.y = static_cast<float>(ima->y) * ima->g1.inc.y;
}

// ---- the readers -------------------------------------------------------------------------------

namespace {

// These rows are printed only. Suite ID and disk ID come again at the start of the exam block,
// where they are printed once more.
const Field_Row Suite_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Suite ID:", "%-4.4s"),
    FIELD_DUMP_AT(6, FIELD_I8, 0, "Disk ID:", "%d"),
    FIELD_DUMP_AT(7, FIELD_TEXT, 13, "Product ID:", "%-13.13s"),
    FIELD_DUMP_AT(20, FIELD_TEXT, 2, "Advantage Version (cre):", "%-2.2s"),
    FIELD_DUMP_AT(22, FIELD_TEXT, 2, "Advantage Version (cur):", "%-2.2s"),
};

// The exam block: its head, the CT or the MR rows by the exam type, then the rest.
const Field_Row Exam_Head_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Suite ID:", "%-4.4s"),
    FIELD_DUMP_AT(6, FIELD_I8, 0, "Disk ID:", "%d"),
    // Printed unsigned, stored sign-extended.
    FIELD_AT(8, FIELD_I16, "Exam number:", "%-hu", FIELD_OVERWRITE, g1.study_num),
    FIELD_TEXT_ONCE_AT(10, 33, "Hospital:", "%-33.33s", g3.hospital_name),
};
// Detector geometry, printed without being stored. The tube and DAS types that lie after it in the
// block are shown for both modalities and so belong to Exam_Rows.
const Field_Row Exam_CT_Rows[] = {
    FIELD_CODE_DUMP_AT(44, FIELD_U16, GE_Detector_Types, "Detector Type:"),
    FIELD_DUMP_AT(46, FIELD_I32, 0, "Number of cells in det:", "%-d"),
    FIELD_DUMP_AT(50, FIELD_IEEE, 0, "Cell number at Theta:", "%.2f"),
    FIELD_DUMP_AT(54, FIELD_IEEE, 0, "Cell spacing:", "%.2f"),
    FIELD_DUMP_AT(58, FIELD_IEEE, 0, "Distance source-detect.:", "%.2f"),
    FIELD_DUMP_AT(62, FIELD_IEEE, 0, "Distance source-iso:", "%.2f"),
};
// A single row, but kept as a table so that GE_Read_Exam_Kind can treat CT and MR alike.
const Field_Row Exam_MR_Rows[] = {
    FIELD_OWN_AT(80, FIELD_I32, 0, "Magnet Strength:", "%.2f Tesla", GE_Set_Magnet),
};
// The offsets are also the keys by which a layout finds the rows to move, drop or give another
// setter; the 5B tables name 208, for example. Changing an offset here changes what those layouts
// catch. The exam type at 305 sets the modality, so a row above it can't rely on GE_Is_CT.
const Field_Row Exam_Rows[] = {
    FIELD_CODE_DUMP_AT(66, FIELD_U16, GE_Tube_Types, "Tube Type:"),
    FIELD_CODE_DUMP_AT(68, FIELD_U16, GE_DAS_Types, "DAS Type:"),
    FIELD_TEXT_ONCE_AT(84, 13, "Patient ID:", "%-13.13s", g3.patient_ID),
    FIELD_TEXT_AT(97, 25, "Patient Name:", "%-25.25s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_OWN_AT(122, FIELD_U32, 0, "Patient age:", nullptr, GE_Set_Age),
    FIELD_CODE_AT(126, FIELD_U16, GE_Patient_Sexes, "Patient sex:", "%s", FIELD_OVERWRITE,
                  g3.patient_sex),
    FIELD_AT(128, FIELD_IEEE, "Patient weight:", "%.2f", FIELD_OVERWRITE, g3.patient_weight),
    FIELD_CODE_DUMP_AT(132, FIELD_U16, GE_Trauma_Flags, "Trauma Flag:"),
    FIELD_OWN_AT(134, FIELD_TEXT, 61, "Patient History:", "          %-61.61s", GE_Dump_History),
    FIELD_DUMP_AT(195, FIELD_TEXT, 13, "Requisition Number:", "%-13.13s"),
    FIELD_OWN_AT(208, FIELD_I32, 0, "Exam date:", "%s", GE_Set_Study_Date),
    FIELD_TEXT_AT(212, 33, "Referring Physician:", "%-33.33s", FIELD_OVERWRITE, g3.physician),
    FIELD_TEXT_AT(245, 33, "Diagnostic/Radiologist:", "%-33.33s", FIELD_OVERWRITE, g3.radiologist),
    FIELD_TEXT_AT(278, 4, "Operator:", "%-4.4s", FIELD_OVERWRITE, g3.operator_name),
    FIELD_TEXT_ONCE_AT(282, 23, "Exam Description:", "%-23.23s", g1.study_comment),
    FIELD_SET_AT(305, FIELD_TEXT, 3, "Exam Type:", "%-3.3s", GE_Set_Modality, nullptr),
    FIELD_CODE_DUMP_AT(308, FIELD_U16, GE_Exam_Formats, "Exam Format:"),
    FIELD_DUMP_AT(318, FIELD_TEXT, 9, "Creator Suite and Host:", "%-9.9s"),
    FIELD_OWN_AT(328, FIELD_I32, 0, "Last Change:", "%s", GE_Dump_Date_Row),
    FIELD_DUMP_AT(352, FIELD_TEXT, 2, "Advantage Version (cre):", "%-2.2s"),
    FIELD_DUMP_AT(354, FIELD_TEXT, 2, "Advantage Version (cur):", "%-2.2s"),
    FIELD_CODE_DUMP_AT(436, FIELD_U16, GE_Patient_Statuses, "Patient Status:"),
};

// The series type adds its bits whatever the modality, inside its table or not.
int Add_Serie_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  uint16_t bits = 0;
  // Types 3 and 5 have bits of their own, and 4 and 6 to 9 count as derived. Types 0 to 2 add
  // nothing, and neither does a number outside the table.
  switch (GE_Code_Of(value)) {
    case 3: bits = SCAN_SCOUT; break;
    case 5: bits = SCAN_SCRN_SAVE; break;
    case 4: case 6: case 7: case 8: case 9: bits = SCAN_DERIVED; break;
    default: break;
  }
  // Or-ed in, not assigned, so bits already in scan_type remain; the 5.x scan type and plane type
  // rows add theirs the same way.
  ima->scan_type = static_cast<uint16_t>(ima->scan_type | bits);
  return 1;
}

// The order is that of the dump, not of the block: the type at 68 comes before the suites at 50
// and 59. Nothing here needs sorted offsets, since each row is read and moved by its own. In 5B
// the last row moves from 92 to 94 and ends at byte 119, the length given for that block.
const Field_Row Serie_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Serie ID:", "%-4.4s"),
    FIELD_AT(10, FIELD_I16, "Serie number:", "%-d", FIELD_OVERWRITE, g1.series_num),
    FIELD_TEXT_ONCE_AT(20, 30, "Serie descript:", "%-30.30s", g1.series_comment),
    FIELD_CODE_SET_AT(68, FIELD_U16, GE_Serie_Types, "Serie Type:", Add_Serie_Type),
    FIELD_DUMP_AT(50, FIELD_TEXT, 9, "Primary Receiver Suite:", "%-9.9s"),
    FIELD_DUMP_AT(59, FIELD_TEXT, 9, "Archive Suite:", "%-9.9s"),
    FIELD_CODE_SET_AT(74, FIELD_U16, GE_Scan_Types, "Scan Type:", GE_Add_Scan_Type),
    // The codes are the low halves of 32-bit fields.
    FIELD_CODE_SET_AT(78, FIELD_U16, GE_Patient_Positions, "Patient Position:", GE_Set_Position),
    FIELD_CODE_SET_AT(82, FIELD_U16, GE_Patient_Entries, "Patient Entry:", GE_Set_Entry),
    FIELD_TEXT_ONCE_AT(84, 3, "Anatomical ref:", "%-3.3s", g4.anatomical_reference),
    FIELD_TEXT_ONCE_AT(92, 25, "Scan protocol:", "%-25.25s", g3.comments[0]),
};

// Some rows depend on earlier ones: the spacing (116) needs the thickness (26) for MR, and the
// scout type (122) needs the bits left by the plane type (114). The corner rows only print;
// GE_Set_Geometry reads the same bytes again afterwards. Rows wrapped in Field_Row_With_Dump have
// a column width of their own in place of the table's.
const Field_Row Image_Rows[] = {
    Field_Row_With_Dump(FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Image ID:", "%-4.4s"), Image_Dump_23),
    Field_Row_With_Dump(
        FIELD_AT(12, FIELD_I16, "Image number:", "%-3d", FIELD_OVERWRITE, g1.image_num),
        Image_Dump_23),
    Field_Row_With_Dump(FIELD_OWN_AT(18, FIELD_I32, 0, "Image date:", "%s", GE_Set_Image_Date),
                        Image_Dump_28),
    FIELD_OWN_AT(22, FIELD_IEEE, 0, "Duration of scan:", "%-.2f (sec)", GE_Set_Scan_Time),
    FIELD_AT(26, FIELD_IEEE, "Image thickness:", "%-.2f (mm)", FIELD_OVERWRITE, g1.thick.z),
    // The IMGF header's sizes come first.
    FIELD_AT(30, FIELD_I16, "Image mat size x:", "%-4d", FIELD_UNSET_ONLY, x),
    FIELD_AT(32, FIELD_I16, "Image mat size y:", "%-4d", FIELD_UNSET_ONLY, y),
    FIELD_DUMP_AT(34, FIELD_IEEE, 0, "Display FOV X:", "%-10.2f (mm)"),
    FIELD_DUMP_AT(38, FIELD_IEEE, 0, "Display FOV Y (if different):", "%-10.2f (mm)"),
    FIELD_DUMP_AT(42, FIELD_IEEE, 0, "Image dim x:", "%-10.2f (mm)"),
    FIELD_DUMP_AT(46, FIELD_IEEE, 0, "Image dim y:", "%-10.2f (mm)"),
    FIELD_AT(50, FIELD_IEEE, "Pixel size x:", "%-10.5f (mm)", FIELD_OVERWRITE, g1.inc.x),
    FIELD_AT(54, FIELD_IEEE, "Pixel size y:", "%-10.5f (mm)", FIELD_OVERWRITE, g1.inc.y),
    FIELD_DUMP_AT(58, FIELD_TEXT, 14, "Pixel Data ID:", "%-14.14s"),
    FIELD_DUMP_AT(72, FIELD_TEXT, 17, "IV Contrast Agent:", "%-17.17s"),
    FIELD_DUMP_AT(87, FIELD_TEXT, 17, "Oral Contrast Agent:", "%-17.17s"),
    Field_Row_With_Dump(FIELD_CODE_SET_AT(106, FIELD_U16, GE_Contrast_Modes,
                                          "Image Contrast Mode:", GE_Copy_Contrast),
                        Image_Dump_30),
    FIELD_DUMP_AT(108, FIELD_I16, 0, "Series from wich prescribed:", "%-d"),
    FIELD_DUMP_AT(110, FIELD_I16, 0, "Image from which prescribed:", "%-d"),
    FIELD_DUMP_AT(112, FIELD_I16, 0, "Screen Format (8/16 bit):", "%-d (bits)"),
    FIELD_OWN_AT(114, FIELD_I16, 0, "Plane Type:", "%s", GE_Add_Plane_Type),
    FIELD_SET_AT(116, FIELD_IEEE, 0, "Spacing between scans:", "%-.2f (mm?)", GE_Set_Spacing,
                 nullptr),
    FIELD_CODE_SET_AT(122, FIELD_U16, GE_Scout_Types,
                      "Scout Type (AP/Lateral):", GE_Add_Scout_Type),
    FIELD_DUMP_AT(124, FIELD_U8, 0, "RAS letter of image location:", "%c"),
    FIELD_AT(126, FIELD_IEEE, "Image location:", "%-.2f", FIELD_OVERWRITE, g4.table_position),
    Field_Row_With_Dump(
        FIELD_DUMP_AT(130, FIELD_IEEE, 0, "Center R coord of plane image:", "%8.2f"),
        Image_Dump_30),
    Field_Row_With_Dump(
        FIELD_DUMP_AT(134, FIELD_IEEE, 0, "Center A coord of plane image:", "%8.2f"),
        Image_Dump_30),
    Field_Row_With_Dump(
        FIELD_DUMP_AT(138, FIELD_IEEE, 0, "Center S coord of plane image:", "%8.2f"),
        Image_Dump_30),
    FIELD_DUMP_AT(142, FIELD_IEEE, 0, "Normal R coord:", "%-.2f"),
    FIELD_DUMP_AT(146, FIELD_IEEE, 0, "Normal A coord:", "%-.2f"),
    FIELD_DUMP_AT(150, FIELD_IEEE, 0, "Normal S coord:", "%-.2f"),
    FIELD_DUMP_AT(154, FIELD_IEEE, 0, "R Coord of Top LH Corner:", "%8.2f"),
    FIELD_DUMP_AT(158, FIELD_IEEE, 0, "A Coord of Top LH Corner:", "%8.2f"),
    FIELD_DUMP_AT(162, FIELD_IEEE, 0, "S Coord of Top LH Corner:", "%8.2f"),
    FIELD_DUMP_AT(166, FIELD_IEEE, 0, "R Coord of Top RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(170, FIELD_IEEE, 0, "A Coord of Top RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(174, FIELD_IEEE, 0, "S Coord of Top RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(178, FIELD_IEEE, 0, "R Coord of Bottom RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(182, FIELD_IEEE, 0, "A Coord of Bottom RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(186, FIELD_IEEE, 0, "S Coord of Bottom RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(190, FIELD_TEXT, 4, "S Foreign Image Revision:", "%-4.4s"),
};
// Must equal the offset of the "R Coord of Top LH Corner:" row, as GE_Read_Image takes both the
// geometry and the length of the common part from it.
constexpr uint32_t Image_Corners = 154;

// Six rows store a value: table height, the two generator settings, gantry tilt, scan field of
// view and rotation direction. The rest are shown in the dump only. The 5B layout stops after the
// azimuth at 228, which it moves by 8 to 236, so it ends at byte 240.
const Field_Row Image_CT_Rows[] = {
    FIELD_DUMP_AT(194, FIELD_IEEE, 0, "Scout start:", "%-10.2f"),
    FIELD_DUMP_AT(198, FIELD_IEEE, 0, "Scout end:", "%-10.2f"),
    FIELD_DUMP_AT(202, FIELD_IEEE, 0, "Table speed:", "%-10.2f"),
    FIELD_AT(206, FIELD_IEEE, "Table height:", "%-10.2f", FIELD_OVERWRITE, g4.table_height),
    FIELD_AT(216, FIELD_I32, "Generator setting:", "%-d (KVolt)", FIELD_OVERWRITE, g4.kvp),
    FIELD_AT(220, FIELD_I32, "Generator setting:", "%-d (MAmp)", FIELD_OVERWRITE, g4.tube_current),
    FIELD_AT(224, FIELD_IEEE, "Gantry Tilt:", "%-.2f (deg)", FIELD_OVERWRITE, g4.gantry_tilt),
    FIELD_DUMP_AT(228, FIELD_I32, 0, "Azimuth:", "%-d (deg)"),
    FIELD_DUMP_AT(240, FIELD_IEEE, 0, "Trigger on Position:", "%-.2f"),
    FIELD_DUMP_AT(244, FIELD_IEEE, 0, "Degrees of rotation:", "%-.2f"),
    FIELD_DUMP_AT(248, FIELD_IEEE, 0, "X-Ray On Position:", "%-.2f"),
    FIELD_DUMP_AT(252, FIELD_IEEE, 0, "X-Ray Off Position:", "%-.2f"),
    FIELD_DUMP_AT(256, FIELD_I32, 0, "Number of Triggers:", "%-d"),
    FIELD_DUMP_AT(260, FIELD_I16, 0, "Total input views:", "%-d"),
    FIELD_DUMP_AT(262, FIELD_IEEE, 0, "Angle of first view:", "%-.2f"),
    FIELD_DUMP_AT(266, FIELD_IEEE, 0, "Trigger Frequency:", "%-.2f"),
    FIELD_OWN_AT(278, FIELD_I32, 0, "Scan Type:", "%s", GE_Dump_Scan_Mode),
    FIELD_OWN_AT(306, FIELD_I16, 0, "Axial Type:", "%s", GE_Dump_SFOV),
    FIELD_OWN_AT(314, FIELD_I16, 0, "Recon Algo:", "%s", GE_Dump_Recon),
    FIELD_CODE_DUMP_AT(316, FIELD_U16, Peristaltic, "Peristaltic Flag:"),
    FIELD_CODE_DUMP_AT(318, FIELD_U16, IterBone, "IterBone Flag:"),
    FIELD_CODE_DUMP_AT(322, FIELD_U16, Compute, "Compute Type:"),
    FIELD_DUMP_AT(324, FIELD_I16, 0, "Segment Number:", "%-d"),
    FIELD_DUMP_AT(326, FIELD_I16, 0, "Total number of Segment Req.:", "%-d"),
    FIELD_DUMP_AT(328, FIELD_IEEE, 0, "Inter scan delay:", "%-.2f (secs)"),
    FIELD_AT(332, FIELD_IEEE, "Scan field of view:", "%-.2f (mm)", FIELD_OVERWRITE,
             g4.scan_diameter),
    FIELD_DUMP_AT(336, FIELD_I16, 0, "Scan Number:", "%-d"),
    FIELD_DUMP_AT(342, FIELD_I16, 0, "Total Output Views:", "%-d"),
    FIELD_DUMP_AT(344, FIELD_I16, 0, "Number of Overranges:", "%-d"),
    FIELD_DUMP_AT(374, FIELD_IEEE, 0, "IBH Image scale factor:", "%-.2f"),
    FIELD_DUMP_AT(378, FIELD_I16, 0, "CT Water Number:", "%-d"),
    FIELD_DUMP_AT(380, FIELD_I16, 0, "CT Bone Number:", "%-d"),
    FIELD_DUMP_AT(382, FIELD_IEEE, 0, "BBH Coefficient 1:", "%-.2f"),
    FIELD_DUMP_AT(386, FIELD_IEEE, 0, "BBH Coefficient 2:", "%-.2f"),
    FIELD_DUMP_AT(390, FIELD_IEEE, 0, "BBH Coefficient 3:", "%-.2f"),
    FIELD_DUMP_AT(394, FIELD_I16, 0, "Number of BBH channels blend:", "%-d"),
    FIELD_DUMP_AT(396, FIELD_I32, 0, "Starting channel:", "%-d"),
    FIELD_DUMP_AT(400, FIELD_I32, 0, "Number of channels:", "%-d"),
    FIELD_DUMP_AT(404, FIELD_I32, 0, "Increment between Channels:", "%-d"),
    FIELD_DUMP_AT(408, FIELD_I32, 0, "Starting view:", "%-d"),
    FIELD_DUMP_AT(412, FIELD_I32, 0, "Number of views:", "%-d"),
    FIELD_DUMP_AT(416, FIELD_I32, 0, "Increment between views:", "%-d"),
    FIELD_DUMP_AT(420, FIELD_I32, 0, "Window Range:", "%-d"),
    FIELD_DUMP_AT(424, FIELD_IEEE, 0, "Min Scaling of image data:", "%-.2f"),
    FIELD_DUMP_AT(428, FIELD_IEEE, 0, "Max Scaling of image data:", "%-.2f"),
    FIELD_CODE_DUMP_AT(432, FIELD_U16, Processing, "Amount of processing to do:"),
    FIELD_DUMP_AT(436, FIELD_TEXT, 13, "Source of the qcal vector:", "%-13.13s"),
    FIELD_DUMP_AT(449, FIELD_TEXT, 13, "Source of the cal vector:", "%-13.13s"),
    FIELD_CODE_DUMP_AT(482, FIELD_U16, Spot_Size, "Tube focal spot size:"),
    FIELD_CODE_DUMP_AT(484, FIELD_U16, Spot_Position, "Tube focal spot position:"),
    FIELD_CODE_AT(498, FIELD_U16, Rotation, "Gantry Rotation Direction:", "%s", FIELD_OVERWRITE,
                  g4.rotation_dir),
    FIELD_CODE_DUMP_AT(500, FIELD_U16, Rotor, "Tube Rotor Speed:"),
    FIELD_CODE_DUMP_AT(502, FIELD_U16, Trigger, "TGGC Trigger Mode:"),
    FIELD_DUMP_AT(508, FIELD_IEEE, 0, "R/L coord for target recon:", "%-.2f"),
    FIELD_DUMP_AT(512, FIELD_IEEE, 0, "A/P coord for target recon:", "%-.2f"),
    FIELD_DUMP_AT(612, FIELD_I16, 0, "Window Value:", "%-d"),
    FIELD_DUMP_AT(614, FIELD_I16, 0, "Level Value:", "%-d"),
    FIELD_DUMP_AT(616, FIELD_I32, 0, "Interger Slop Field 1:", "%-d"),
    FIELD_DUMP_AT(620, FIELD_I32, 0, "Interger Slop Field 2:", "%-d"),
    FIELD_DUMP_AT(624, FIELD_I32, 0, "Interger Slop Field 3:", "%-d"),
    FIELD_DUMP_AT(628, FIELD_I32, 0, "Interger Slop Field 4:", "%-d"),
    FIELD_DUMP_AT(632, FIELD_I32, 0, "Interger Slop Field 5:", "%-d"),
    FIELD_DUMP_AT(636, FIELD_IEEE, 0, "Float Slop Field 1:", "%-.2f"),
    FIELD_DUMP_AT(640, FIELD_IEEE, 0, "Float Slop Field 2:", "%-.2f"),
    FIELD_DUMP_AT(644, FIELD_IEEE, 0, "Float Slop Field 3:", "%-.2f"),
    FIELD_DUMP_AT(648, FIELD_IEEE, 0, "Float Slop Field 4:", "%-.2f"),
    FIELD_DUMP_AT(652, FIELD_IEEE, 0, "Float Slop Field 5:", "%-.2f"),
    FIELD_DUMP_AT(656, FIELD_TEXT, 16, "String Slop Field 1:", "%-16.16s"),
    FIELD_DUMP_AT(672, FIELD_TEXT, 16, "String Slop Field 2:", "%-16.16s"),
    FIELD_CODE_DUMP_AT(714, FIELD_U16, Integrity, "GE Image Integrity:"),
    FIELD_DUMP_AT(716, FIELD_TEXT, 8, "Scan Pitch Ration:", "%-8.8s"),
    FIELD_DUMP_AT(788, FIELD_IEEE, 0, "Start Scan To Xray On:", "%-.2f"),
    FIELD_DUMP_AT(792, FIELD_IEEE, 0, "Duration of Xray On:", "%-.2f"),
};

// A time given in microseconds stored in milliseconds.
#define GE_MILLI(member)                                                                    \
  [](HWND, Brin_Image* ima_, const Field_Row&, const Field_Value& value_) -> int {         \
    ima_->member = static_cast<float>(static_cast<double>(value_.integer) / 1000.0);       \
    return 1;                                                                              \
  }

// Values shown scaled: a tenth (by the single-precision constant 0.1, as the scanner's software
// does) or ten times the value.
int Dump_Tenth(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // The float constant is slightly above a tenth, and large values show it: a raw center frequency
  // of 638000000 prints as 63800000.95, where the double 0.1 would give 63800000.00. Small gains
  // look the same either way, 123 giving 12.30.
  Field_Value shown = value;
  shown.real = static_cast<double>(value.integer) * static_cast<double>(0.1f);
  Field_Dump_Line(ctx, *value.dump, row.label, row.format, shown);
  return 1;
}
// Scales the integer, not the real, because its row prints with "%-d": a raw 1500 is shown as
// 15000.
int Dump_Ten_Times(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  Field_Value shown = value;
  shown.integer = value.integer * 10;
  Field_Dump_Line(ctx, *value.dump, row.label, row.format, shown);
  return 1;
}

// Only TR, TI, TE, the number of echoes and the echo number are stored. The three times are
// printed in microseconds as read, while GE_MILLI keeps milliseconds: a TR of 500000 is stored as
// 500. In 5B the table ends with the row at 222, moved to 228, which makes 230 bytes.
const Field_Row Image_MR_Rows[] = {
    FIELD_SET_AT(194, FIELD_I32, 0, "Repetition time:  (TR)", "%-d (usec)", GE_MILLI(g4.mr.TR),
                 nullptr),
    FIELD_SET_AT(198, FIELD_I32, 0, "Invertion time:   (TI)", "%-d (usec)", GE_MILLI(g4.mr.TI),
                 nullptr),
    FIELD_SET_AT(202, FIELD_I32, 0, "Echo time:        (TE)", "%-d (usec)", GE_MILLI(g4.mr.TE),
                 nullptr),
    FIELD_DUMP_AT(206, FIELD_I32, 0, "Second Echo time: (TE2)", "%-d (usec)"),
    FIELD_AT(210, FIELD_I16, "number of echos:", "%-d", FIELD_OVERWRITE, g4.mr.echo_train),
    FIELD_AT(212, FIELD_I16, "Echo number:", "%-d", FIELD_OVERWRITE, g4.mr.echo_num),
    FIELD_DUMP_AT(214, FIELD_IEEE, 0, "Table Delta:", "%-.2f"),
    FIELD_DUMP_AT(218, FIELD_IEEE, 0, "Number of Excitations:", "%-.2f"),
    FIELD_CODE_DUMP_AT(222, FIELD_U16, GE_Continuous_Flags, "Continuous Slices Flag:"),
    FIELD_DUMP_AT(224, FIELD_I16, 0, "Cardiac Heart Rate:", "%-d (bpm)"),
    FIELD_DUMP_AT(230, FIELD_IEEE, 0, "Average SAR:", "%-.2f"),
    FIELD_DUMP_AT(234, FIELD_IEEE, 0, "Peak SAR:", "%-.2f"),
    FIELD_DUMP_AT(238, FIELD_I16, 0, "Monitor SAR Flag:", "%-d"),
    FIELD_DUMP_AT(240, FIELD_I16, 0, "Trigger win:", "%-d (of R-R interval)"),
    FIELD_DUMP_AT(242, FIELD_IEEE, 0, "Cardiac repetition time:", "%-.2f"),
    FIELD_DUMP_AT(246, FIELD_I16, 0, "Images per cardiac cycle:", "%-d"),
    FIELD_OWN_AT(248, FIELD_I16, 0, "Actual Transmit Gain:", "%-.2f (db)", Dump_Tenth),
    FIELD_OWN_AT(250, FIELD_I16, 0, "Actual Receive Gain Analog:", "%-.2f (db)", Dump_Tenth),
    FIELD_OWN_AT(252, FIELD_I16, 0, "Actual Receive Gain Digital:", "%-.2f (db)", Dump_Tenth),
    FIELD_DUMP_AT(254, FIELD_I16, 0, "Flip Angle for GRASS scans:", "%-d (deg)"),
    FIELD_DUMP_AT(256, FIELD_I32, 0, "Min. Delay after Trigger:", "%-d (usec)"),
    FIELD_DUMP_AT(260, FIELD_I16, 0, "Total Cardiac Phase presc.:", "%-d"),
    FIELD_DUMP_AT(262, FIELD_I16, 0, "Swap Phase/Frequency Axis:", "%-d"),
    FIELD_DUMP_AT(264, FIELD_I16, 0, "Pause Interval:", "%-d (slices)"),
    FIELD_DUMP_AT(266, FIELD_IEEE, 0, "Pause Time:", "%-.2f"),
    FIELD_DUMP_AT(270, FIELD_I32, 0, "Oblique Plane:", "%-d"),
    FIELD_DUMP_AT(274, FIELD_I32, 0, "Slice Offsets on Freq. axis:", "%-d"),
    FIELD_OWN_AT(278, FIELD_I32, 0, "Center Frequency:", "%-.2f (Hz)", Dump_Tenth),
    FIELD_OWN_AT(282, FIELD_I32, 0, "Auto Center Frequency:", "%-.2f (Hz)", Dump_Tenth),
    FIELD_OWN_AT(286, FIELD_I16, 0, "Auto Transmit Gain:", "%-.2f (db)", Dump_Tenth),
    FIELD_DUMP_AT(288, FIELD_I16, 0, "PreScan R1 - Analog:", "%-d"),
    FIELD_DUMP_AT(290, FIELD_I16, 0, "PreScan R1 - Digital:", "%-d"),
    FIELD_CODE_DUMP_AT(298, FIELD_U16, Imaging_Mode, "Imaging Mode:"),
    FIELD_CODE_DUMP_AT(304, FIELD_U16, Pulse, "Pulse Sequence:"),
    FIELD_CODE_DUMP_AT(306, FIELD_U16, Pulse_Mode, "Pulse Sequence Mode:"),
    FIELD_DUMP_AT(308, FIELD_TEXT, 33, "Pulse Sequence Name:", "%-33.33s"),
    FIELD_DUMP_AT(345, FIELD_TEXT, 13, "PSD name from inside PSD:", "%-13.13s"),
    FIELD_CODE_DUMP_AT(360, FIELD_U16, Coil, "Coil Type:"),
    FIELD_DUMP_AT(362, FIELD_TEXT, 17, "Coil Name:", "%-17.17s"),
    FIELD_DUMP_AT(379, FIELD_I16, 0, "Surface Coil Type:", "%-d"),
    FIELD_DUMP_AT(381, FIELD_I16, 0, "Extremity Coil Flag:", "%-d"),
    FIELD_OWN_AT(387, FIELD_I32, 0, "Cal. Field Strenght:", "%-d (uGauss)", Dump_Ten_Times),
    FIELD_CODE_DUMP_AT(391, FIELD_U16, SAT, "SAT fat/water/none:"),
    FIELD_DUMP_AT(393, FIELD_IEEE, 0, "Variable Bandwidth:", "%-.2f (Hz)"),
    FIELD_DUMP_AT(397, FIELD_I16, 0, "Number of slices in group:", "%-d"),
    FIELD_DUMP_AT(401, FIELD_I32, 0, "Interimage/interloc delay:", "%-d (uSec)"),
    FIELD_CODE_DUMP_AT(552, FIELD_U16, SAT_Selection, "Bitmap of SAT selection:"),
    FIELD_CODE_DUMP_AT(554, FIELD_U16, Surface_Correction, "Surface Coil Intens. Corr.:"),
    FIELD_DUMP_AT(556, FIELD_I16, 0, "R side SAT pulse loc. (x):", "%-d"),
    FIELD_DUMP_AT(558, FIELD_I16, 0, "L side SAT pulse loc. (x):", "%-d"),
    FIELD_DUMP_AT(560, FIELD_I16, 0, "A side SAT pulse loc. (y):", "%-d"),
    FIELD_DUMP_AT(562, FIELD_I16, 0, "P side SAT pulse loc. (y):", "%-d"),
    FIELD_DUMP_AT(564, FIELD_I16, 0, "S side SAT pulse loc. (z):", "%-d"),
    FIELD_DUMP_AT(566, FIELD_I16, 0, "I side SAT pulse loc. (z):", "%-d"),
    Field_Row_With_Dump(FIELD_DUMP_AT(568, FIELD_I16, 0, "Thickness of X axis SAT pulse:", "%-d"),
                        Image_Dump_30),
    Field_Row_With_Dump(FIELD_DUMP_AT(570, FIELD_I16, 0, "Thickness of Y axis SAT pulse:", "%-d"),
                        Image_Dump_30),
    Field_Row_With_Dump(FIELD_DUMP_AT(572, FIELD_I16, 0, "Thickness of Z axis SAT pulse:", "%-d"),
                        Image_Dump_30),
    Field_Row_With_Dump(FIELD_CODE_DUMP_AT(574, FIELD_U16, Flow, "Phase contrast flow axis:"),
                        Image_Dump_30),
    Field_Row_With_Dump(FIELD_DUMP_AT(576, FIELD_I16, 0, "Phase contrast velocity:", "%d"),
                        Image_Dump_30),
    Field_Row_With_Dump(FIELD_CODE_DUMP_AT(580, FIELD_U16, Prescan, "Auto/Manual Prescan flag:"),
                        Image_Dump_30),
    Field_Row_With_Dump(FIELD_CODE_DUMP_AT(584, FIELD_U16, Image_Type, "Image Type:"),
                        Image_Dump_30),
    Field_Row_With_Dump(FIELD_CODE_DUMP_AT(586, FIELD_U16, VAS, "VAS collapse Image:"),
                        Image_Dump_30),
    Field_Row_With_Dump(FIELD_CODE_DUMP_AT(596, FIELD_U16, Projection, "Projection Algorithm:"),
                        Image_Dump_30),
    Field_Row_With_Dump(
        FIELD_DUMP_AT(598, FIELD_TEXT, 13, "Projection Algorithm Name:", "%-13.13s"),
        Image_Dump_30),
    FIELD_DUMP_AT(612, FIELD_IEEE, 0, "X Axis Rotation:", "%-.2f"),
    FIELD_DUMP_AT(616, FIELD_IEEE, 0, "Y Axis Rotation:", "%-.2f"),
    FIELD_DUMP_AT(620, FIELD_IEEE, 0, "Z Axis Rotation:", "%-.2f"),
    FIELD_DUMP_AT(624, FIELD_I32, 0, "Lower Range of Pixels:", "%-d"),
    FIELD_DUMP_AT(628, FIELD_I32, 0, "Upper Range of Pixels:", "%-d"),
    FIELD_DUMP_AT(640, FIELD_I16, 0, "Echo Train Lnght:", "%d"),
    FIELD_CODE_DUMP_AT(642, FIELD_U16, Fractional, "Fractional Echo:"),
    FIELD_CODE_DUMP_AT(644, FIELD_U16, Preparatory, "Preporatory Pulse Option:"),
    FIELD_CODE_DUMP_AT(648, FIELD_U16, Variable_Echo, "Variable Echo Flag:"),
    FIELD_DUMP_AT(652, FIELD_I16, 0, "Window Value:", "%-d"),
    FIELD_DUMP_AT(654, FIELD_I16, 0, "Level Value:", "%-d"),
    FIELD_DUMP_AT(656, FIELD_I32, 0, "Interger Slop Field 1:", "%-d"),
    FIELD_DUMP_AT(660, FIELD_I32, 0, "Interger Slop Field 2:", "%-d"),
    FIELD_DUMP_AT(664, FIELD_I32, 0, "Interger Slop Field 3:", "%-d"),
    FIELD_DUMP_AT(668, FIELD_I32, 0, "Interger Slop Field 4:", "%-d"),
    FIELD_DUMP_AT(672, FIELD_I32, 0, "Interger Slop Field 5:", "%-d"),
    FIELD_DUMP_AT(676, FIELD_IEEE, 0, "Float Slop Field 1:", "%-.2f"),
    FIELD_DUMP_AT(680, FIELD_IEEE, 0, "Float Slop Field 2:", "%-.2f"),
    FIELD_DUMP_AT(684, FIELD_IEEE, 0, "Float Slop Field 3:", "%-.2f"),
    FIELD_DUMP_AT(688, FIELD_IEEE, 0, "Float Slop Field 4:", "%-.2f"),
    FIELD_DUMP_AT(692, FIELD_IEEE, 0, "Float Slop Field 5:", "%-.2f"),
    FIELD_DUMP_AT(696, FIELD_TEXT, 16, "String Slop Field 1:", "%-16.16s"),
    FIELD_DUMP_AT(712, FIELD_TEXT, 16, "String Slop Field 2:", "%-16.16s"),
    FIELD_CODE_DUMP_AT(736, FIELD_U16, Integrity, "GE Image Integrity:"),
    FIELD_DUMP_AT(738, FIELD_I32, 0, "Number of Phases:", "%-d"),
    FIELD_CODE_DUMP_AT(742, FIELD_U16, Frequency, "Frequency Direction:"),
    FIELD_CODE_DUMP_AT(744, FIELD_U16, Vascular, "Vascular Mode:"),
};

// The offset of the exam type.
constexpr uint32_t Exam_Type = 305;

// A table read as the layout has it (NULL: as it stands).
template <size_t N>
int Read_Rows_As(HWND ctx, Brin_Image* ima, const Field_Row (&rows)[N], const GE_Layout* layout,
                 const unsigned char* block, uint32_t bytes, const Field_Dump& dump)
{
  // Without a layout the constant table is used directly and no copy is made.
  if (layout == nullptr)
    return GE_Read_Rows(ctx, ima, rows, block, bytes, dump);
  // Room for N rows is enough, since a layout can drop or change rows but not add any. Only the
  // first count entries are filled, so the count and not N goes to the reader.
  Field_Row moved[N];
  const size_t count = GE_Layout_Rows(rows, N, *layout, moved);
  return GE_Read_Rows(ctx, ima, moved, count, block, bytes, dump);
}

}  // namespace

// The way from here into the kit: it joins the block with its length and byte order. The result is
// handed on unchanged, and the readers take 0 as the sign to stop.
int GE_Read_Rows(HWND ctx, Brin_Image* ima, const Field_Row* rows, size_t count,
                 const unsigned char* block, uint32_t bytes, const Field_Dump& dump)
{
  const Field_Block fields = {block, bytes, Big_Endian, nullptr};
  return Field_Rows_Read(ctx, ima, rows, count, fields, dump);
}

// Gives the place of a 5.x offset in the layout's block; with a null layout the offset comes back
// as it was.
uint32_t GE_Moved(const GE_Layout* layout, uint32_t offset)
{
  int64_t by = 0;
  // The last shift that starts at or before the offset wins, and shifts don't add up, so the list
  // must be sorted by from and each entry must give the full distance. With the 5B exam shifts, 10
  // stays 10, 208 becomes 212, 328 becomes 338 and 354 becomes 366.
  for (size_t i = 0; layout != nullptr && i < layout->shift_count; ++i)
    if (layout->shifts[i].from <= offset)
      by = layout->shifts[i].by;
  return static_cast<uint32_t>(offset + by);
}

// Writes to out the rows as the layout has them, in their old order, and returns how many there
// are. The caller provides room for count rows.
size_t GE_Layout_Rows(const Field_Row* rows, size_t count, const GE_Layout& layout, Field_Row* out)
{
  size_t written = 0;
  for (size_t i = 0; i < count; ++i) {
    // Both limits are inclusive and are compared with the 5.x offset, before any shift. The 5B
    // exam layout with its limit of 354 keeps the row at 354 and drops the one at 436.
    if (rows[i].offset < layout.first || rows[i].offset > layout.last)
      continue;
    Field_Row row = rows[i];
    row.offset = GE_Moved(&layout, rows[i].offset);
    // Setters are matched by the original offset too, so a layout can be written from the 5.x
    // tables without working out the moved places. The loop doesn't stop at a match: were an
    // offset listed twice, the later entry would hold.
    for (size_t k = 0; k < layout.setter_count; ++k)
      if (layout.setters[k].offset == rows[i].offset) {
        // Assigned even when null, which is how a layout takes a setter away: the 5B series type
        // at 68 keeps its line in the dump but no longer touches scan_type.
        row.store = layout.setters[k].store;
        // FIELD_NONE means that the row keeps its own type; any other value makes the bytes be
        // read differently.
        if (layout.setters[k].type != FIELD_NONE)
          row.type = layout.setters[k].type;
      }
    out[written++] = row;
  }
  return written;
}

// Prints no title; GE_SIGNA_5_Header_Suite does that before calling it.
int GE_Read_Suite(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                  const GE_Layout* layout)
{
  return Read_Rows_As(ctx, ima, Suite_Rows, layout, block, bytes, GE_Dump_24);
}

// Reads the block in three steps, head, modality rows and the rest, to keep the order of the dump.
// A step that returns 0 ends the reading, and what was stored until then stays in the image.
int GE_Read_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                 const GE_Layout* layout)
{
  GE_Dump_Title(ctx, "------ GE Signa_5 Exam header ------");
  if (!Read_Rows_As(ctx, ima, Exam_Head_Rows, layout, block, bytes, GE_Dump_24))
    return 0;
  // The exam type (read again below) says which rows follow the hospital.
  const bool ct = memcmp(block + GE_Moved(layout, Exam_Type), "CT", 2) == 0;
  return GE_Read_Exam_Kind(ctx, block, ima, bytes, layout, ct) &&
         Read_Rows_As(ctx, ima, Exam_Rows, layout, block, bytes, GE_Dump_24);
}

// Takes the modality as an argument instead of asking the image, which doesn't hold it yet when
// GE_Read_Exam calls this.
int GE_Read_Exam_Kind(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                      const GE_Layout* layout, bool ct)
{
  return ct ? Read_Rows_As(ctx, ima, Exam_CT_Rows, layout, block, bytes, GE_Dump_24)
            : Read_Rows_As(ctx, ima, Exam_MR_Rows, layout, block, bytes, GE_Dump_24);
}

// The scan type rows build on the modality stored from the exam block, so this has to come after
// GE_Read_Exam.
int GE_Read_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                  const GE_Layout* layout)
{
  GE_Dump_Title(ctx, "------ GE Signa_5 Serie header ------");
  return Read_Rows_As(ctx, ima, Serie_Rows, layout, block, bytes, GE_Dump_23);
}

// Reads the part common to both modalities, works out the geometry, then hands the block to the
// part reader passed in for the modality. With function pointers each format can bring part
// readers that have their own lengths and layouts.
int GE_Read_Image(HWND ctx, const unsigned char* block, Brin_Image* ima, const GE_Layout* layout,
                  GE_Image_Part_Fct ct, GE_Image_Part_Fct mr)
{
  GE_Dump_Image_Title(ctx, ima);
  // Moved once and used twice, for the length below and for the geometry, so the two can't
  // disagree about where the corners are.
  const uint32_t corners = GE_Moved(layout, Image_Corners);
  // The 40 bytes are the three corners (36) and the four of the revision text after them: the
  // common part ends at 194 in the 5.x block and at 200 in 5B.
  if (!Read_Rows_As(ctx, ima, Image_Rows, layout, block, corners + 40, GE_Image_Dump))
    return 0;
  // After the rows, because the size needs the pixel counts and pixel sizes they store; the block
  // is passed again since the corners aren't kept in the image.
  GE_Set_Geometry(ima, block, corners);
  return GE_Is_CT(ima) ? ct(ctx, block, ima) : mr(ctx, block, ima);
}

// The common rows alone, with no title, no geometry and no modality part; a caller that needs
// those has to see to them. The layout is a reference, so here it can't be left out.
int GE_Read_Image_Rows(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                       const GE_Layout& layout)
{
  return Read_Rows_As(ctx, ima, Image_Rows, &layout, block, bytes, GE_Image_Dump);
}

// Expects the whole image block and not a pointer to its CT part, as the rows' offsets count from
// the start of the image block.
int GE_Read_Image_CT(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                     const GE_Layout* layout)
{
  GE_Dump_Title(ctx, "------ GE Signa_5 Image header (CT data) ------");
  return Read_Rows_As(ctx, ima, Image_CT_Rows, layout, block, bytes, Image_Dump);
}

// Title and rows are separate functions, so the MR rows can also be read under another title or
// under none.
int GE_Read_Image_MR(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                     const GE_Layout* layout)
{
  GE_Dump_Title(ctx, "------ GE Signa_5 Image header (MR data) ------");
  return GE_Read_Image_MR_Rows(ctx, block, ima, bytes, layout);
}

int GE_Read_Image_MR_Rows(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                          const GE_Layout* layout)
{
  return Read_Rows_As(ctx, ima, Image_MR_Rows, layout, block, bytes, Image_Dump);
}

// The 5.x entry points from here on pass a null layout, as the tables hold the 5.x offsets
// themselves. Each gives the length of its own block; checking that the block really has that many
// bytes is left to the caller.
int GE_SIGNA_5_Header_Suite(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Suite()");
  GE_Dump_Title(ctx, "------ GE Signa_5 Suite header ------");
  return GE_Read_Suite(ctx, block, ima, GE_SIGNA_5_SUITE_BYTES, nullptr);
}

// Has to run before the series and image readers for the same image, since they branch on the
// modality it stores.
int GE_SIGNA_5_Header_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Exam()");
  return GE_Read_Exam(ctx, block, ima, GE_SIGNA_5_EXAM_BYTES, nullptr);
}

int GE_SIGNA_5_Header_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Serie()");
  return GE_Read_Serie(ctx, block, ima, GE_SIGNA_5_SERIES_BYTES, nullptr);
}

// Passes no length, unlike its neighbours: GE_Read_Image derives that of the common part from the
// corners, and the two part readers handed over here bring their own.
int GE_SIGNA_5_Header_Image(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Image()");
  return GE_Read_Image(ctx, block, ima, nullptr, GE_SIGNA_5_Header_Image_CT,
                       GE_SIGNA_5_Header_Image_MR);
}

// Reached through the pointer given to GE_Read_Image, so its signature has to stay that of
// GE_Image_Part_Fct; the same goes for the MR reader below.
int GE_SIGNA_5_Header_Image_CT(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Image_CT()");
  return GE_Read_Image_CT(ctx, block, ima, GE_SIGNA_5_IMAGE_CT_BYTES, nullptr);
}

int GE_SIGNA_5_Header_Image_MR(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5_Header_Image_MR()");
  return GE_Read_Image_MR(ctx, block, ima, GE_SIGNA_5_IMAGE_MR_BYTES, nullptr);
}
