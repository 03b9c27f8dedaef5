// The DSR mapping: the private record of a DSR file onto the image record and its dump, with
// the calibration block (the record's ultrasound regions) and the measurement block (printed).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "local_TIFF_header.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// Shown in the dump when the application, screen format, image map or data type code has no name
// in its table. It is text for the reader of the dump, and no field of the image record receives
// it.
#define INVALID_VALUE "INVALID VALUE"

// ---- code names -----------------------------------------------------------------------------

const Field_Code Application_Names[] = {
    {0, "DSR", 0}, {1, "Stress", 0}, {2, "Acoustic Densitometry", 0}, {3, "3D", 0}};
const Field_Code Screen_Format_Names[] = {{0, "Quad Screen", 0},
                                          {1, "Quarter Screen", 0},
                                          {2, "Vertical Split", 0},
                                          {3, "Horizontal Split", 0},
                                          {4, "Full Screen", 0}};
const Field_Code Image_Map_Names[] = {{0, "System B&W", 0},
                                      {1, "System Color Flow (5-bit velocity)", 0},
                                      {2, "System Color Flow (6-bit velocity)", 0},
                                      {3, "VCR Playback, B&W", 0},
                                      {4, "VCR Playback, Color (YBR)", 0},
                                      {5, "AQ Conventional Image", 0},
                                      {6, "AQ IBS Image", 0},
                                      {7, "Color Kinesis", 0},
                                      {8, "Color Velocity Imaging (Radiology color flow)", 0},
                                      {9, "Angio", 0},
                                      {10, "System Color Flow (8-bit velocity)", 0}};
const Field_Code Data_Type_Names[] = {{0, "Still frame", 0},
                                      {1, "CLR (loop) memory", 0},
                                      {2, "Analysis report (still frame)", 0},
                                      {3, "DSR Study", 0},
                                      {4, "3D rotate loop", 0},
                                      {5, "3D summary loop", 0}};
// Map codes with a name of their own; 0 to 25 and 100 to 125 are lettered (Map_Code_Name).
const Field_Code Map_Code_Names[] = {{26, "AQ Blood", 0},
                                     {27, "AQ Border", 0},
                                     {28, "CK Systole Dyskinesis", 0},
                                     {29, "CK Systole Map", 0},
                                     {30, "CK Expand Dyskinesis", 0},
                                     {31, "Cineloop Color VCR", 0},
                                     {32, "NULL System Color", 0},
                                     {33, "CK Expand", 0},
                                     {34, "CK Contract", 0},
                                     {35, "CK Contract Dyskinesis", 0},
                                     {36, "Color Flow Q-map", 0},
                                     {37, "NULL B&W", 0},
                                     {84, "AQ Blood", 0},
                                     {85, "AQ Border", 0},
                                     {86, "CK Systole Dyskinesis", 0},
                                     {87, "CK Systole", 0},
                                     {88, "CK Expand Dyskinesis", 0},
                                     {89, "CK Expand", 0},
                                     {90, "CK Contract", 0},
                                     {91, "CK Contract Dyskinesis", 0},
                                     {92, "AQ/CK Graphics without border", 0},
                                     {95, "Angio Contrast Y-map", 0},
                                     {96, "Angio Contrast Z-map", 0}};
// The codes jump from 0 to 0xCA and leave out 0xCD. Color_Map_Lines shows a code in such a gap as
// "Invalid".
const Field_Code Colorization_Names[] = {
    {0, "None", 0}, {0xCA, "Sepia", 0}, {0xCB, "Rainbow", 0}, {0xCC, "Thallium", 0},
    {0xCE, "Harvest Wheat", 0}};
const Field_Code Threshold_Names[] = {{0, "Radiology", 0},
                                      {1, "Cardiology", 0},
                                      {2, "Angio Write Priority", 0},
                                      {3, "Doppler Tissue Color", 0}};
const Field_Code Collection_Names[] = {{0, "None", 0},
                                       {1, "One Point", 0},
                                       {2, "Two point", 0},
                                       {3, "Multi points", 0},
                                       {4, "Trace snapped to baseline (single)", 0},
                                       {5, "Volume trace", 0},
                                       {6, "Trace snapped to baseline (multiple)", 0},
                                       {7, "Triple point (DopQ)", 0}};
const Field_Code Sub_Type_Names[] = {{0, "No components", 0}, {1, "Two point", 0},
                                     {2, "2D closed polygon", 0}, {3, "Open polygon", 0},
                                     {4, "Single point", 0},  {5, "Two point line", 0}};
const Field_Code Measurement_Names[] = {
    {0, "None", 0},
    {1, "M-Mode height", 0},
    {2, "Minimum frequency", 0},
    {3, "Minimum velocity", 0},
    {4, "Maximum frequency", 0},
    {5, "Velocity", 0},
    {6, "Frequency", 0},
    {7, "Acceleration/deceleration slope", 0},
    {8, "Time interval", 0},
    {9, "Slope", 0},
    {10, "Length", 0},
    {11, "Mean frequency", 0},
    {12, "Maximum velocity", 0},
    {13, "Mean velocity", 0},
    {14, "Velocity-time integral", 0},
    {15, "Mean pressure gradient", 0},
    {16, "Onset-to-peak time", 0},
    {17, "Onset-to-cessation time", 0},
    {18, "Peak-to-cessation time", 0},
    {19, "Circumference", 0},
    {20, "Area", 0},
    {21, "Time interval AQ waveform", 0},
    {22, "Volume (single-plane ellipse)", 0},
    {23, "Volume (method-of-disc)", 0},
    {24, "Systolic/Diastolic ratio", 0},
    {25, "Heart rate calculation", 0},
    {26, "Pressure half-time", 0},
    {27, "Maximum pressure gradient", 0},
    {28, "Minimum pressure gradient", 0},
    {29, "Pressure gradient", 0},
    {30, "Resistivity index", 0},
    {31, "Pulsatility index", 0},
    {32, "Max velocity/Min velocity ratio", 0},
    {33, "Acceleration slope", 0},
    {34, "Volume (AQ waveform, one-point)", 0},
    {35, "Height (AQ volume waveform)", 0},
    {36, "Slope (AQ volume waveform)", 0},
    {37, "Area (AQ waveform, one-point)", 0},
    {38, "Height (AQ area waveform)", 0},
    {39, "Slope (AQ area waveform)", 0},
    {40, "dArea/dt waveform (two-point)", 0},
    {41, "Height(dArea/dt waveform)", 0},
    {42, "Slope (dArea/dt waveform)", 0},
    {43, "dVolume/dt waveform (two-point)", 0},
    {44, "Height(dVolume/dt waveform)", 0},
    {45, "Slope (dVolume/dt waveform)", 0},
    {46, "Minimum velocity (DopQ)", 0},
    {47, "Maximum velocity (DopQ)", 0},
    {48, "Mean velocity (DopQ)", 0},
    {49, "Peak-to-peak time", 0},
    {50, "Acceleration time", 0},
    {51, "Area calculated from length", 0},
    {52, "Minimum frequency (DopQ)", 0},
    {53, "Maximum frequency (DopQ)", 0},
    {54, "D/S ration", 0},
    {55, "DopQ (Time-average velocity from the means)", 0},
    {56, "FAC waveform (one-point)", 0},
    {57, "Height (AQ FAC waveform)", 0},
    {58, "Slope (AQ FAC waveform)", 0}};
// Unit codes come in two runs, 0 to 12 and 0x8000 to 0x800B, so a unit has to be looked up by its
// code and not used as an index into this array. TIFF_US_Unit_Name does the lookup for the
// measurement dump and for callers outside this file.
const Field_Code US_Unit_Names[] = {
    {0, "None", 0},          {1, "Percent", 0},        {2, "dB", 0},
    {3, "cm", 0},            {4, "Seconds", 0},        {5, "Hz", 0},
    {6, "dB/s", 0},          {7, "cm/s", 0},           {8, "cm2", 0},
    {9, "cm2/s", 0},         {10, "cm3", 0},           {11, "cm3/s", 0},
    {12, "Degrees (angle)", 0}, {0x8000, "cm2/s2", 0}, {0x8001, "cm3/s2", 0},
    {0x8002, "m/Second", 0}, {0x8003, "m", 0},         {0x8004, "mm of Mercury", 0},
    {0x8005, "Beats/Minute", 0}, {0x8006, "KHz", 0},   {0x8007, "Milliseconds", 0},
    {0x8008, "m/s2", 0},     {0x8009, "cm/s2", 0},     {0x800A, "Percent/s", 0},
    {0x800B, "dB/s2", 0}};

// The lookups below take these views rather than the arrays. Field_Codes_Of is handed the array
// itself, so a new table has to be declared above its view.
const Field_Codes Applications = Field_Codes_Of(Application_Names);
const Field_Codes Screen_Formats = Field_Codes_Of(Screen_Format_Names);
const Field_Codes Image_Maps = Field_Codes_Of(Image_Map_Names);
const Field_Codes Data_Types = Field_Codes_Of(Data_Type_Names);
const Field_Codes Map_Codes = Field_Codes_Of(Map_Code_Names);
const Field_Codes Colorizations = Field_Codes_Of(Colorization_Names);
const Field_Codes Thresholds = Field_Codes_Of(Threshold_Names);
const Field_Codes Collections = Field_Codes_Of(Collection_Names);
const Field_Codes Sub_Types = Field_Codes_Of(Sub_Type_Names);
const Field_Codes Measurements = Field_Codes_Of(Measurement_Names);
const Field_Codes US_Units = Field_Codes_Of(US_Unit_Names);

// A code's name, or the code as a number when its table has none.
std::string Name_Or_Number(const Field_Codes& codes, int64_t code)
{
  // Asking with a null default tells a missing code apart from a named one. In Sub_Types, code 1
  // gives "Two point" while code 9 gives "9", so an unknown code from a measurement block stays
  // readable in the dump.
  const char* name = TIFF_Code_Name(codes, code, nullptr);
  return name != nullptr ? name : std::to_string(code);
}

// Tries the two lettered ranges before the table, which holds just the codes with names of their
// own. Code 2 gives "Color Flow C", code 102 gives the inverted form with the same letter, and
// code 26 falls through to "AQ Blood". A code in none of them, such as 50, gives "Invalid".
std::string Map_Code_Name(uint8_t code)
{
  if (code <= 25)
    return TIFF_Format("Color Flow %c", 'A' + code);
  if (code >= 100 && code <= 125)
    return TIFF_Format("Inverted Clor Flow %c", 'A' + code - 100);
  return TIFF_Code_Name(Map_Codes, code, "Invalid");
}

// ---- small steps ----------------------------------------------------------------------------

bool All_Digits(const char* text)
{
  // Null and empty text count as not numeric. Protocol depends on this, because Replace_Trimmed
  // may have left the study comment NULL just before the test, and an empty text must not become a
  // study ID.
  if (text == nullptr || text[0] == '\0')
    return false;
  // Blanks and signs fail too, so text that still has spaces around its digits is refused.
  // Protocol therefore tests the trimmed comment, while TIFF_Read_DSR tests the description as it
  // was read.
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9')
      return false;
  return true;
}

// Replaces *field with a trimmed copy of text (NULL when nothing is left).
int Replace_Trimmed(HWND owner, char** field, const char* text, const char* var)
{
  // The text must not be null, since a std::string cannot be built from a null pointer; the
  // callers test for that first. The copy leaves the caller's text as it was, and the dump lines
  // in Protocol still show it untrimmed.
  std::string copy = text;
  // The trim works directly in the string's buffer and the string's own size is not updated. The
  // result is therefore passed on as c_str(), which is read up to its terminator; copy.size()
  // would still give the old length.
  Util_Trim(&copy[0]);
  return TIFF_Replace_Text(owner, field, copy.c_str(), var);
}

// The one-line form of a list whose values are all the same: "[0 to n]" with the count plus one.
std::string Range_Label(const char* name, uint32_t count)
{
  return TIFF_Format("%s[0 to %2u]:", name, count + 1);
}

// ---- frames ---------------------------------------------------------------------------------

int Frames(HWND owner, Brin_Image* ima, const DSR_Record* dsr)
{
  // Prints each frame's timing and derives the mean frame time and the frame time vector. For
  // durations of 30, 40 and 50 msec the mean is (30 + 40) / 2 = 35, and entries 1 and 2 of the
  // vector become 30 and 40. The last duration appears in the dump alone.
  const uint32_t frames = dsr->frame_table_length;
  // A record without a frame table is not an error: the timing fields of the image keep what they
  // had and reading goes on. Zero is returned only when the vector cannot be allocated.
  if (dsr->frame_table == nullptr || frames == 0)
    return 1;
  for (uint32_t i = 0; i < frames; ++i) {
    const DSR_Frame_Entry& f = dsr->frame_table[i];
    TIFF_Dump_Line(owner, "(33783)", TIFF_Format("timings for frame[%u]:", i + 1).c_str(),
                   TIFF_Format("start:%-4d msec duration:%-4d msec (%08x %08x)", f.start,
                               f.duration, f.even_offset, f.odd_offset));
  }
  // The mean duration of all frames but the last; a single frame has none to average.
  ima->g1.frame_time = 0.0f;
  // With a single frame the divisor frames - 1 would be zero, so the mean stays at the 0 set
  // above.
  if (frames >= 2) {
    double sum = 0;
    for (uint32_t i = 0; i + 1 < frames; ++i)
      sum += dsr->frame_table[i].duration;
    ima->g1.frame_time = static_cast<float>(sum / (frames - 1));
  }
  if (!Brin_Image_Alloc_Vector(owner, &ima->g1.frame_time_vector, &ima->g1.frame_time_vector_len,
                               frames, "ima->g1.frame_time_vector"))
    return 0;
  // Entry k holds the time from frame k - 1 to frame k, which is the duration of the frame before
  // it. The loop starts at 1 because the first frame has no predecessor; entry 0 keeps the value
  // the allocation gave it.
  for (uint32_t k = 1; k < frames; ++k)
    ima->g1.frame_time_vector[k] = dsr->frame_table[k - 1].duration;
  return 1;
}

// ---- the colour map -------------------------------------------------------------------------

void Color_Map_Lines(TIFF_Dump_Group* group, const uint8_t* map)
{
  // Reads bytes 0 to 3 of the map, the part common to both ways a map can arrive, so TIFF_Read_DSR
  // calls this for tag 33789 and for tag 262 alike.
  group->line("Map Code:", Map_Code_Name(map[0]));
  group->line("Colorization:", TIFF_Code_Name(Colorizations, map[1], "Invalid"));
  // 0xFF marks a byte that was not given, so the line is left out; 0 is a real tag value and is
  // printed.
  if (map[2] != 0xFF)
    group->line("Green Tag:", TIFF_Format("%d", map[2]));
  // Unlike the map code and the colorization, a threshold code without a name drops its line
  // instead of showing "Invalid".
  const char* threshold = TIFF_Code_Name(Thresholds, map[3], nullptr);
  if (threshold != nullptr)
    group->line("Threshold:", threshold);
}

// The further bytes of a colour map given by the nested directory.
void Color_Map_Extra_Lines(TIFF_Dump_Group* group, const uint8_t* map)
{
  const char* const labels[] = {"Second Green Tag:", "Angio Background:", "Angio Threshold:",
                                "CK Start Frame:", "CK Duration:"};
  // Label i belongs to map byte 4 + i, so bytes 4 to 8 are read, each left out when it is 0xFF.
  // The last one, the CK duration, is the one shown with a unit. Both format strings take exactly
  // one integer, which lets them share the call.
  for (int i = 0; i < 5; ++i)
    if (map[4 + i] != 0xFF)
      group->line(labels[i], TIFF_Format(i == 4 ? "%d (frames)" : "%d", map[4 + i]));
}

// ---- patient --------------------------------------------------------------------------------

// A patient information line: the text it sets (a comment, a field of the record or both), the
// name or date parsed from it.
struct Patient_Line {
  const char* label;
  int comment;                    // index in g3.comments, or -1
  char* Brin_Image_G3::*text;     // or NULL
  const char* text_var;
  Brin_Name Brin_Image_G3::*name;  // parsed in free-text order 0, or NULL
  bool birth_date;                // "mm/dd/yyyy"
};
// The row number is also the index into the record's patient_info texts, so rows must not be
// reordered or removed. Rows 1 to 3 set nothing on their own, because Patient_Info builds the
// patient name from those three texts together. "Location:" is a row that fills two places,
// comment 7 and the hospital name.
const Patient_Line Patient_Lines[] = {
    {"ID:", -1, &Brin_Image_G3::patient_ID, "ima->g3.patient_ID", nullptr, false},
    {"Last Name:", -1, nullptr, nullptr, nullptr, false},
    {"Fisrt Name:", -1, nullptr, nullptr, nullptr, false},
    {"Middle Name:", -1, nullptr, nullptr, nullptr, false},
    {"Physician:", 3, nullptr, nullptr, &Brin_Image_G3::physician, false},
    {"Indication:", 4, nullptr, nullptr, nullptr, false},
    {"Location:", 7, &Brin_Image_G3::hospital_name, "ima->g3.hospital_name", nullptr, false},
    {"Misc:", 5, nullptr, nullptr, nullptr, false},
    {"Sonographer:", 8, nullptr, nullptr, &Brin_Image_G3::radiologist, false},
    {"Date Of Birth:", 6, nullptr, nullptr, nullptr, true}};
// Indexed by the comment number of a Patient_Lines row, and passed on as the name of the field
// being replaced. Rows use comments 3 to 8, hence the three null entries in front. A row with
// another comment number needs its entry here as well.
const char* const Comment_Vars[] = {nullptr,
                                    nullptr,
                                    nullptr,
                                    "ima->g3.comments[3]",
                                    "ima->g3.comments[4]",
                                    "ima->g3.comments[5]",
                                    "ima->g3.comments[6]",
                                    "ima->g3.comments[7]",
                                    "ima->g3.comments[8]"};

int Store_Patient_Line(HWND owner, Brin_Image_G3* g3, const Patient_Line& line, const char* text)
{
  // The targets of a row are independent, so one text may go to a comment, a text field and a
  // parsed name. Text must not be null here; Patient_Info skips absent lines before calling. A
  // failed replacement or name ends the read with 0.
  if (line.comment >= 0 &&
      !TIFF_Replace_Text(owner, &g3->comments[line.comment], text, Comment_Vars[line.comment]))
    return 0;
  if (line.text != nullptr && !TIFF_Replace_Text(owner, &(g3->*line.text), text, line.text_var))
    return 0;
  if (line.name != nullptr && !Make_Brin_Name_From_Str(&(g3->*line.name), text, 0))
    return 0;
  // The outcome of the date parse is not looked at, so a birth date in another form does not stop
  // the read. The text itself is still kept in comment 6.
  if (line.birth_date)
    Brin_Date_Set_From_Str(&g3->patient_birth_date, text, "mm/dd/yyyy");
  return 1;
}

// Walks the texts and the rows of Patient_Lines in step, storing each present text before printing
// it. A failure to store stops at once, and the lines handled before it stay in the image record.
int Patient_Info(HWND owner, Brin_Image* ima, const DSR_Record* dsr)
{
  Brin_Image_G3& g3 = ima->g3;
  char* const* lines = dsr->patient_info;
  TIFF_Dump_Group group = {owner, "(256)", false};
  const size_t count = sizeof Patient_Lines / sizeof Patient_Lines[0];
  for (size_t i = 0; i < count; ++i) {
    // The name comes from lines 1 to 3 together, present or not.
    if (i == 1)
      Brin_Name_Set(&g3.patient_name, lines[1], lines[2], lines[3], nullptr, nullptr);
    // This test has to follow the name step above. If it came first, a record with a first name
    // but no last name would skip row 1 and lose the whole patient name.
    if (lines[i] == nullptr)
      continue;
    if (!Store_Patient_Line(owner, &g3, Patient_Lines[i], lines[i]))
      return 0;
    group.line(TIFF_Format("Patient Info: %s", Patient_Lines[i].label).c_str(), lines[i]);
  }
  return 1;
}

// These are positions in the record's patient_stats array, so their order is the layout of the
// data. Each measure is directly followed by its unit code, and the array must hold at least eight
// values.
enum Patient_Stat { AGE, AGE_UNIT, HEIGHT, HEIGHT_UNIT, WEIGHT, WEIGHT_UNIT, HEART_RATE, GENDER };

// A patient value by its unit code (0 to 3): the factor into the record's unit, and how the
// dump shows it: the value and the unit's word, or the value times shown_factor, as a real
// ("%.2f") or a whole number.
struct Stat_Unit {
  // Heights are brought to metres and weights to kilograms, as the factors of the "cm" and "Kg"
  // rows show: 180 cm times 0.01 is 1.8, and 70 Kg times 1 is 70.
  double factor;
  const char* word;
  double shown_factor;  // 0: the value itself
  bool real;
};
// The index is the unit code from the record. Code 3 counts tenths of a millimetre: a value of
// 17805 is stored as 1.7805 and shown as "1780.50 mm".
const Stat_Unit Height_Units[] = {{0.0254, "inches", 0, false},
                                  {0.01, "cm", 0, false},
                                  {0.001, "mm", 0, false},
                                  {0.0001, "mm", 0.1, true}};
// Code 2 counts tenths of a kilogram, so 725 is stored as 72.5 and shown as "72.50 Kg". Code 3
// counts steps of ten grams, so 350 is stored as 3.5 and shown as "3500 g".
const Stat_Unit Weight_Units[] = {{0.45359236, "pounds", 0, false},
                                  {1, "Kg", 0, false},
                                  {0.1, "Kg", 0.1, true},
                                  {0.01, "g", 10, false}};
const char* const Age_Units[] = {"years", "months", "days", "hours"};

std::string Stat_Text(const Stat_Unit& unit, int value)
{
  // The real form is tested first and multiplies by shown_factor without checking it for 0. A row
  // marked real therefore needs a factor of its own, or the dump would show 0.00.
  if (unit.real)
    return TIFF_Format("%-.2f %s", value * unit.shown_factor, unit.word);
  if (unit.shown_factor != 0)
    return TIFF_Format("%d %s", static_cast<int>(value * unit.shown_factor), unit.word);
  return TIFF_Format("%d %s", value, unit.word);
}

// A value of 0 means not given: its field is left untouched and no line is printed. Unit codes
// come straight from the record and are range checked before they index a table.
void Patient_Stats(HWND owner, Brin_Image* ima, const int16_t* stats)
{
  Brin_Image_G3& g3 = ima->g3;
  TIFF_Dump_Group group = {owner, "(257)", false};
  const int age_unit = stats[AGE_UNIT];
  if (stats[AGE] != 0 && age_unit >= 0 && age_unit <= 3) {
    // The unit code picks the one age field to set, so an age of 6 with unit 1 sets age_months to
    // 6 and leaves years and days as they were. Hours have no field in the record; the null entry
    // makes such an age appear in the dump alone.
    uint16_t* const ages[] = {&g3.age_years, &g3.age_months, &g3.age_days, nullptr};
    if (ages[age_unit] != nullptr)
      *ages[age_unit] = static_cast<uint16_t>(stats[AGE]);
    group.line("Age:", TIFF_Format("%d %s", stats[AGE], Age_Units[age_unit]));
  }
  const int height_unit = stats[HEIGHT_UNIT];
  if (stats[HEIGHT] != 0 && height_unit >= 0 && height_unit <= 3) {
    g3.patient_height = static_cast<float>(stats[HEIGHT] * Height_Units[height_unit].factor);
    group.line("Height:", Stat_Text(Height_Units[height_unit], stats[HEIGHT]));
  }
  if (stats[WEIGHT] != 0) {
    // A weight with an unknown unit code clears the field, so no earlier weight survives beside a
    // value that cannot be converted. Height differs: an unknown unit there leaves the field as it
    // was.
    g3.patient_weight = 0.0f;
    const int weight_unit = stats[WEIGHT_UNIT];
    if (weight_unit >= 0 && weight_unit <= 3) {
      g3.patient_weight = static_cast<float>(stats[WEIGHT] * Weight_Units[weight_unit].factor);
      group.line("Weight:", Stat_Text(Weight_Units[weight_unit], stats[WEIGHT]));
    }
  }
  if (stats[HEART_RATE] != 0) {
    g3.heart_rate = static_cast<uint16_t>(stats[HEART_RATE]);
    group.line("Heart rate:", TIFF_Format("%d beats/min", stats[HEART_RATE]));
  }
  if (stats[GENDER] != 0) {
    const char* const genders[] = {"male", "female", "other"};
    const int gender = stats[GENDER];
    // A nonzero code outside 1 to 3 is stored as '?', and the range test below keeps it from
    // indexing genders, so it gets no dump line.
    g3.patient_sex = gender == 1 ? 'M' : gender == 2 ? 'F' : gender == 3 ? 'O' : '?';
    if (gender >= 1 && gender <= 3)
      group.line("Gender:", genders[gender - 1]);
  }
}

// ---- timers, protocol, angles ---------------------------------------------------------------

// Whether the present texts of a list differ.
bool Texts_Differ(char* const* texts, uint32_t count)
{
  // The first present text is the reference and the others are compared with it, which is enough
  // to find a difference. Absent entries are passed over, so a list with one present text, or
  // none, does not differ.
  const char* first = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (texts[i] == nullptr)
      continue;
    if (first == nullptr)
      first = texts[i];
    else if (strcmp(first, texts[i]) != 0)
      return true;
  }
  return false;
}

void Timers(HWND owner, const DSR_Record* dsr)
{
  if (dsr->nb_timers != 0)
    TIFF_Dump_Line(owner, "(258)", "Number of app. timers:", TIFF_Format("%d", dsr->nb_timers));
  // A null list is treated as length 0, which keeps both branches below from touching it whatever
  // length the record states.
  const uint32_t count = dsr->timers != nullptr ? dsr->timers_length : 0;
  // Timers with different texts get a line each, numbered from 1, while equal ones share one line
  // with a range label. Nothing here goes into the image record.
  if (count >= 2 && Texts_Differ(dsr->timers, count)) {
    for (uint32_t i = 0; i < count; ++i)
      if (dsr->timers[i] != nullptr)
        TIFF_Dump_Line(owner, "(259)", TIFF_Format("timer[%u]:", i + 1).c_str(), dsr->timers[i]);
  } else if (count >= 1 && dsr->timers[0] != nullptr) {
    TIFF_Dump_Line(owner, "(259)", Range_Label("timer", count).c_str(), dsr->timers[0]);
  }
}

int Protocol(HWND owner, Brin_Image* ima, const DSR_Record* dsr)
{
  // The three names are study, stage and view, and any of them may be null. Study and stage
  // together form the scan protocol: "Stress" and "Rest" give "Stress Rest". Each name also goes,
  // trimmed, into the comment of its own level: study, series or image.
  const char* study = dsr->protocol_names[0];
  const char* stage = dsr->protocol_names[1];
  const char* view = dsr->protocol_names[2];
  if (study != nullptr || stage != nullptr) {
    const std::string protocol = std::string(study != nullptr ? study : "") + " " +
                                 (stage != nullptr ? stage : "");
    if (!TIFF_Replace_Text(owner, &ima->g4.scan_protocol, protocol.c_str(),
                           "ima->g4.scan_protocol"))
      return 0;
  }
  Brin_Image_G1& g1 = ima->g1;
  if (study != nullptr) {
    if (!Replace_Trimmed(owner, &g1.study_comment, study, "ima->g1.study_comment"))
      return 0;
    // A numeric study name serves as study ID only if none is set yet. TIFF_Read_DSR tries the
    // application description before it calls this method, so that source wins when both are
    // numeric. The trimmed comment is tested, and All_Digits copes with it being NULL.
    if (g1.study_ID == nullptr && All_Digits(g1.study_comment) &&
        !TIFF_Replace_Text(owner, &g1.study_ID, g1.study_comment, "ima->g1.study_ID"))
      return 0;
    TIFF_Dump_Line(owner, "(260)", "Study Name:", study);
  }
  if (stage != nullptr) {
    if (!Replace_Trimmed(owner, &g1.series_comment, stage, "ima->g1.series_comment"))
      return 0;
    TIFF_Dump_Line(owner, "(260)", "Stage Name:", stage);
  }
  if (view != nullptr) {
    if (!Replace_Trimmed(owner, &g1.image_comment, view, "ima->g1.image_comment"))
      return 0;
    TIFF_Dump_Line(owner, "(260)", "View Name:", view);
  }
  const char* const labels[] = {"Num. of Stages:", "Stage Number:", "Num. of Views:",
                                "View Number:"};
  // A number of 0 counts as not given. The labels run parallel to protocol_numbers, so a larger
  // DSR_PROTOCOL_NUMBERS needs more labels.
  for (int i = 0; i < DSR_PROTOCOL_NUMBERS; ++i)
    if (dsr->protocol_numbers[i] != 0)
      TIFF_Dump_Line(owner, "(261)", labels[i], TIFF_Format("%d", dsr->protocol_numbers[i]));
  return 1;
}

// Prints the frame angles, which are held in sixteenths: 724 times 0.0625 is shown as 45.25. Like
// the timers, they are not copied into the image record.
void Frame_Angles(HWND owner, const DSR_Record* dsr)
{
  const uint32_t count = dsr->frame_angles != nullptr ? dsr->frame_angles_length : 0;
  if (count == 0)
    return;
  const int16_t* angles = dsr->frame_angles;
  bool differ = false;
  // Comparing with the first angle is enough to learn whether all are equal, and a list of one
  // never differs.
  for (uint32_t i = 1; i < count; ++i)
    differ = differ || angles[i] != angles[0];
  if (differ) {
    for (uint32_t i = 0; i < count; ++i)
      if (angles[i] != 0)
        TIFF_Dump_Line(owner, "(265)", TIFF_Format("Angle for frame[%u]:", i + 1).c_str(),
                       TIFF_Format("%-.2f", angles[i] * 0.0625));
  } else if (angles[0] != 0) {
    TIFF_Dump_Line(owner, "(265)", Range_Label("Angle for frame", count).c_str(),
                   TIFF_Format("%-.2f", angles[0] * 0.0625));
  }
}

// ---- the blocks -----------------------------------------------------------------------------

// A cursor over a block of the record (little-endian); the first read past its end says so
// once, naming the block, and every later read fails.
struct Block_Cursor {
  Conv_Input in;
  Block_Cursor(const uint8_t* block, uint32_t length, const char* name)
  {
    // The cursor is bounded by the block's length, and the methods below report a failed read as
    // false. That lets the parsers chain reads with || and give up at the first failure, without
    // checking lengths themselves.
    Conv_Input_Open_Memory(&in, block, length, 0);
    in.name = name;
  }
  bool u16(uint16_t* v) { return Conv_Input_Read_U16(Main_Hwnd, &in, 0, v) != 0; }
  bool u32(uint32_t* v) { return Conv_Input_Read_U32(Main_Hwnd, &in, 0, v) != 0; }
  bool i16(int16_t* v)
  {
    // Reads the two bytes as unsigned and reinterprets them, so FE FF becomes 0xFFFE and then -2.
    // Starting from 0 gives the conversion a defined value even when the read fails.
    uint16_t u = 0;
    bool ok = u16(&u);
    *v = static_cast<int16_t>(u);
    return ok;
  }
  bool i32(int32_t* v)
  {
    uint32_t u = 0;
    bool ok = u32(&u);
    *v = static_cast<int32_t>(u);
    return ok;
  }
  // The bytes not yet read. The calibration code uses this to bound counts taken from the block
  // before it allocates or skips by them.
  uint64_t left() const { return Conv_Input_Remaining(&in); }
  bool skip(uint64_t n) { return Conv_Input_Skip(Main_Hwnd, &in, static_cast<int64_t>(n)) != 0; }
};

// A rational as a real; a zero denominator gives 0.
double Ratio(double numerator, double denominator)
{
  return denominator != 0 ? numerator / denominator : 0.0;
}

// ---- calibration ----------------------------------------------------------------------------

// An attribute's first value, as an integer or as a real by its type.
struct Attribute_Value {
  // One member is filled according to the data type and the other stays 0. A calibration row reads
  // the member matching its own kind, so the type in the file has to agree with the row for the
  // value to arrive.
  int64_t integer;
  double real;
};

// Bytes of one value of a type; the types outside the list have no data.
uint32_t Type_Size(uint16_t type)
{
  // These sizes decide how far Attribute moves on, so a wrong one would misplace the attributes
  // that follow. A type outside the list counts as 0 bytes, and the next attribute is then
  // expected directly after the header.
  switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
      return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
      return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
      return 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// Reads the first value of the attribute's data (count > 0, the data inside the block).
Attribute_Value First_Value(Block_Cursor* c, uint16_t type)
{
  Attribute_Value v = {0, 0.0};
  unsigned char bytes[8] = {};
  // Single byte, text and unknown types yield zeros without reading anything; the closing skip in
  // Attribute steps over their data. The largest size listed in Type_Size is 8, which is what the
  // buffer holds.
  if (Type_Size(type) < 2 || !Conv_Input_Read(Main_Hwnd, &c->in, bytes, Type_Size(type)))
    return v;
  switch (type) {
    // Util_Get_Short gives a signed result, so the unsigned types need the cast before widening.
    // Without it a stored 40000 would arrive as -25536.
    case TIFF_SHORT: v.integer = static_cast<uint16_t>(Util_Get_Short(0, bytes)); break;
    case TIFF_SSHORT: v.integer = Util_Get_Short(0, bytes); break;
    case TIFF_LONG: v.integer = static_cast<uint32_t>(Util_Get_Long(0, bytes)); break;
    case TIFF_SLONG: v.integer = Util_Get_Long(0, bytes); break;
    case TIFF_RATIONAL:
      // The numerator is in the first four bytes and the denominator in the next four: 3 and 80
      // give 0.0375. The unsigned casts are what separates this case from the signed rational
      // below.
      v.real = Ratio(static_cast<uint32_t>(Util_Get_Long(0, bytes)),
                     static_cast<uint32_t>(Util_Get_Long(0, bytes + 4)));
      break;
    case TIFF_SRATIONAL:
      v.real = Ratio(Util_Get_Long(0, bytes), Util_Get_Long(0, bytes + 4));
      break;
    case TIFF_FLOAT: v.real = Util_Get_Float(0, bytes); break;
    case TIFF_DOUBLE: v.real = Util_Get_Double(0, bytes); break;
  }
  return v;
}

// The region field each attribute id sets.
struct Calibration_Row {
  const char* label;
  bool real;
  void (*set)(US_Region* r, const Attribute_Value& v);
};
// Builds a setter for one region field. The lambda captures nothing, which is what allows it to
// convert to the plain function pointer in Calibration_Row. The cast narrows the 64-bit value to
// the width of the field.
#define SET_INT(member, type) \
  [](US_Region* r, const Attribute_Value& v) { r->member = static_cast<type>(v.integer); }
// The same for real fields. The value is read as a double and is brought into the range of a float
// before it is stored.
#define SET_REAL(member) \
  [](US_Region* r, const Attribute_Value& v) { r->member = Util_Saturate_Float(v.real); }
// The position of a row is the attribute id in the block, so id 6 is Physical_Delta_X. Rows can be
// appended but not reordered. The bool must match the macro used, since it chooses which member
// the dump prints.
const Calibration_Row Calibration_Rows[] = {
    {"Region_Min_X", false, SET_INT(min_x0, uint32_t)},
    {"Region_Min_Y", false, SET_INT(min_y0, uint32_t)},
    {"Region_Max_X", false, SET_INT(max_x1, uint32_t)},
    {"Region_Max_Y", false, SET_INT(max_y1, uint32_t)},
    {"Physical_Units_X", false, SET_INT(units_x, uint16_t)},
    {"Physical_Units_Y", false, SET_INT(units_y, uint16_t)},
    {"Physical_Delta_X", true, SET_REAL(delta_x)},
    {"Physical_Delta_Y", true, SET_REAL(delta_y)},
    {"X_ref_Pixel", false, SET_INT(ref_x0, int32_t)},
    {"Y_ref_Pixel", false, SET_INT(ref_y0, int32_t)},
    {"X_ref_Value", true, SET_REAL(ref_phys_x)},
    {"Y_ref_Value", true, SET_REAL(ref_phys_y)},
    {"Spatial Format", false, SET_INT(spatial_format, uint16_t)},
    {"Region Data Type", false, SET_INT(data_type, uint16_t)}};

// Lets an unsigned count be printed with %d: 0xFFFFFFFF is shown as 2147483647 and not as -1.
int Clamp_Int(uint64_t value) { return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value); }

// One attribute into region r; false when the block ends inside it.
bool Attribute(Block_Cursor* c, US_Region* r, uint32_t number)
{
  // An attribute is an id, a type and a count, followed by its data padded to a multiple of four
  // bytes. However much of the data is understood, the cursor ends at the start of the next
  // attribute, so unknown ids and types do not disturb the rest.
  uint16_t id = 0, type = 0;
  uint32_t count = 0;
  if (!c->u16(&id) || !c->u16(&type) || !c->u32(&count))
    return false;
  // Multiplying in 64 bits matters because the count comes from the file: 0x20000000 values of 8
  // bytes would wrap to 0 in 32 bits and pass the length check below.
  const uint64_t data = static_cast<uint64_t>(count) * Type_Size(type);
  // Rounds up to the next multiple of four. Three shorts take 6 bytes, and (6 + 3) / 4 * 4 gives
  // 8; data of 8 bytes stays at 8.
  const uint64_t padded = (data + 3) / 4 * 4;
  if (padded > c->left())
    return c->skip(padded);  // says where the block ends
  // More than one value is unexpected but not fatal: the first is used and the closing skip passes
  // over the others.
  if (count > 1)
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 MSG_WARNING_HEAD "unexpected value in DSR region calibration! (nb data = %u)",
                 count);
  // Taken before the value is read, because First_Value consumes a varying number of bytes,
  // possibly none. The final skip is worked out from this position.
  const uint64_t start = Conv_Input_Tell(&c->in);
  // First_Value requires at least one value inside the block; the length check above ensures the
  // second part and this test the first. An attribute with a count of 0 still reaches its setter
  // and sets the field to 0.
  const Attribute_Value v = count > 0 ? First_Value(c, type) : Attribute_Value{0, 0.0};
  // This narrowed copy serves the trace and the dump. The setter gets the full 64-bit value.
  const int integer = Util_Saturate_Int32(static_cast<double>(v.integer));
  Util_Message(Main_Hwnd, MSG_TRACE_1, "attrib[%u] id=%d type=%d, nb=%d, index=%d, value=%f",
               number, id, type, Clamp_Int(count), integer, v.real);
  // Ids beyond the table are traced and then passed over without changing the region.
  if (id < sizeof Calibration_Rows / sizeof Calibration_Rows[0]) {
    const Calibration_Row& row = Calibration_Rows[id];
    row.set(r, v);
    const std::string value = row.real ? TIFF_Format("%-f", v.real) : TIFF_Format("%-d", integer);
    Util_Message(Main_Hwnd, Header_Dump_Level,
                 "\t\t\t" STYLE_BLACK "attribute[" STYLE_BLUE "%u" STYLE_BLACK "] " STYLE_BLUE
                 "%16s" STYLE_BLACK " = " STYLE_BLUE "%s",
                 number, row.label, value.c_str());
  }
  // Skips what is left of the data and its padding. For one short, padded is 4 and 2 bytes were
  // read, so 2 remain. The difference cannot drop below zero, since First_Value reads no more than
  // one value and padded covers all of them.
  return c->skip(start + padded - Conv_Input_Tell(&c->in));
}

// ---- measurements ---------------------------------------------------------------------------

bool Sub_Type(Block_Cursor* c)
{
  // A sub type is a code and a point count, then an x and y pair of signed 16-bit numbers per
  // point. Returning false means the block ended early, and the callers pass that up so the whole
  // measurement dump stops.
  uint16_t type = 0, points = 0;
  if (!c->u16(&type) || !c->u16(&points))
    return false;
  const std::string name = Name_Or_Number(Sub_Types, type);
  Util_Message(Main_Hwnd, MSG_TRACE_1, "sub type %d = %s, %d points", type, name.c_str(), points);
  for (uint16_t p = 0; p < points; ++p) {
    int16_t x = 0, y = 0;
    if (!c->i16(&x) || !c->i16(&y))
      return false;
    Util_Message(Main_Hwnd, Header_Dump_Level,
                 "\t\t\t" STYLE_BLACK "%s point[%d]:" STYLE_BLUE " (%d,%d)", name.c_str(), p + 1, x, y);
  }
  return true;
}

bool Value(Block_Cursor* c)
{
  // The stated byte size is traced but not used to move the cursor; the position follows from the
  // fields read, with 8 bytes for each item.
  uint32_t bytes = 0;
  uint16_t uid = 0, type = 0, unit = 0, items = 0;
  if (!c->u32(&bytes) || !c->u16(&uid) || !c->u16(&type) || !c->u16(&unit) || !c->u16(&items))
    return false;
  const std::string type_name = Name_Or_Number(Measurements, type);
  // TIFF_US_Unit_Name returns null for an unknown code, which must not reach std::string or a %s,
  // so the number stands in for the name.
  const char* unit_name = TIFF_US_Unit_Name(unit);
  const std::string unit_text = unit_name != nullptr ? unit_name : std::to_string(unit);
  Util_Message(Main_Hwnd, MSG_TRACE_1, "value of %u bytes, UID %d, type %s, unit %s, %d items",
               bytes, uid, type_name.c_str(), unit_text.c_str(), items);
  for (uint16_t i = 0; i < items; ++i) {
    int32_t numerator = 0, denominator = 0;
    if (!c->i32(&numerator) || !c->i32(&denominator))
      return false;
    // Each item is a signed fraction: 1234 over 100 prints as 12.3400. Ratio turns a zero
    // denominator into 0.0000.
    Util_Message(Main_Hwnd, Header_Dump_Level, "\t\t\t" STYLE_BLACK "%s[%d]:" STYLE_BLUE " %.4f %s",
                 type_name.c_str(), i + 1, Ratio(numerator, denominator), unit_text.c_str());
  }
  return true;
}

bool Graphic_Block(Block_Cursor* c, uint32_t number)
{
  uint32_t bytes = 0;
  // The header states the number of values before the number of sub types, but the data follow in
  // the opposite order.
  uint16_t values = 0, frame = 0, collection = 0, sub_types = 0;
  if (!c->u32(&bytes) || !c->u16(&values) || !c->u16(&frame) || !c->u16(&collection) ||
      !c->u16(&sub_types))
    return false;
  const std::string collection_name = Name_Or_Number(Collections, collection);
  Util_Message(Main_Hwnd, MSG_TRACE_1, "Block[%u] has %u bytes", number, bytes);
  Util_Message(Main_Hwnd, MSG_TRACE_1, "Block[%u] has %d values", number, values);
  Util_Message(Main_Hwnd, MSG_TRACE_1, "Block[%u] applies to frame %d", number, frame);
  Util_Message(Main_Hwnd, MSG_TRACE_1, "Block[%u] collection code %d = %s", number, collection,
               collection_name.c_str());
  Util_Message(Main_Hwnd, MSG_TRACE_1, "Block[%u] has %d sub types", number, sub_types);
  Util_Message(Main_Hwnd, Header_Dump_Level,
               "\t\t" STYLE_BLACK "Measurement[" STYLE_BLUE "%u" STYLE_BLACK "]:" STYLE_BLUE
               " frame %d, %s",
               number, frame, collection_name.c_str());
  // Sub types must be read before values, because nothing in the block marks where one kind ends
  // and the other starts. Swapping the loops would read points as values.
  for (uint16_t s = 0; s < sub_types; ++s)
    if (!Sub_Type(c))
      return false;
  for (uint16_t v = 0; v < values; ++v)
    if (!Value(c))
      return false;
  return true;
}

}  // namespace

// Null means the code is unknown, and callers have to allow for it.
const char* TIFF_US_Unit_Name(uint16_t unit)
{
  return TIFF_Code_Name(US_Units, unit, nullptr);
}

int TIFF_DSR_Calibration_Regions(Brin_Image* ima, const uint8_t* block, uint32_t length)
{
  // Fills the image's ultrasound regions from the block. A block that ends early still returns 1
  // and keeps the regions read so far; 0 is returned only when the region vector cannot be
  // allocated.
  Block_Cursor c(block, length, "DSR calibration block");
  uint32_t stated = 0;
  if (!c.u32(&stated))
    return 1;
  // Every region takes at least its attribute count: the block bounds how many there can be.
  const uint64_t held = c.left() / 4;
  // The stated count is not used for the allocation as it stands. A block of 104 bytes has 100
  // left after the count, so it can hold at most 25 regions, and a stated million becomes 25. The
  // dump line below still shows the stated number.
  const uint32_t regions = stated < held ? stated : static_cast<uint32_t>(held);
  if (!Brin_Image_Alloc_Vector(Main_Hwnd, &ima->g4.us.region, &ima->g4.us.nb_region, regions,
                               "ima->g4.us.region"))
    return 0;
  Util_Message(Main_Hwnd, Header_Dump_Level,
               STYLE_BLUE "(266) " STYLE_BLACK "Calibration data for " STYLE_BLUE "%u" STYLE_BLACK
               " regions",
               stated);
  for (uint32_t i = 0; i < regions; ++i) {
    uint32_t attributes = 0;
    if (!c.u32(&attributes)) {
      ima->g4.us.nb_region = i;  // the regions the block describes
      break;
    }
    Util_Message(Main_Hwnd, Header_Dump_Level,
                 "\t\t" STYLE_BLACK "Region[" STYLE_BLUE "%u" STYLE_BLACK "] has " STYLE_BLUE
                 "%u" STYLE_BLACK " attributes",
                 i + 1, attributes);
    bool whole = true;
    for (uint32_t a = 0; a < attributes && whole; ++a)
      whole = Attribute(&c, &ima->g4.us.region[i], a);
    if (!whole) {
      // The block ended inside this region's attributes. The region is kept with the attributes
      // read up to there, hence i + 1, whereas a region without even its attribute count is
      // dropped above.
      ima->g4.us.nb_region = i + 1;
      break;
    }
  }
  return 1;
}

void TIFF_DSR_Print_Measurements(const uint8_t* block, uint32_t length)
{
  Block_Cursor c(block, length, "DSR measurement block");
  uint32_t blocks = 0;
  if (!c.u32(&blocks))
    return;
  Util_Message(Main_Hwnd, Header_Dump_Level,
               STYLE_BLUE "(264) " STYLE_BLACK "Measurement data for " STYLE_BLUE "%u" STYLE_BLACK
               " graphic blocks",
               blocks);
  // The block count needs no upper bound here, since nothing is allocated from it and the first
  // failed read ends the loop. Blocks are numbered from 1 in the dump.
  for (uint32_t b = 0; b < blocks; ++b)
    if (!Graphic_Block(&c, b + 1))
      return;
}

// Drives the whole mapping: it sets format and modality, then takes the record group by group,
// printing each and storing what the image has a field for. Frames, the study ID, Patient_Info and
// Protocol can end it with 0, leaving the image partly filled. The helpers check for absent parts,
// so a sparse record simply gives a shorter dump.
int TIFF_Read_DSR(HWND owner, Brin_Image* ima, DSR_Record* dsr)
{
  Util_Message(owner, MSG_TRACE_2, "in TIFF_Read_DSR()");
  ima->format = FORMAT_DSR;
  ima->modality = BRIN_MODALITY('U', 'S');
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK "------ ------ DSR header ------ ------" STYLE_BLUE);
  TIFF_Dump_Line(owner, "(33781)", "Application ID:",
                 TIFF_Code_Name(Applications, dsr->application_id, INVALID_VALUE));
  TIFF_Dump_Line(owner, "(33782)", "Number of Frames in File:", TIFF_Format("%d", dsr->nb_frames));
  if (!Frames(owner, ima, dsr))
    return 0;
  TIFF_Dump_Line(owner, "(33784)", "Screen Format:",
                 TIFF_Code_Name(Screen_Formats, dsr->screen_format, INVALID_VALUE));
  TIFF_Dump_Line(owner, "(33786)", "Image Map Type:",
                 TIFF_Code_Name(Image_Maps, dsr->image_map_type, INVALID_VALUE));
  if (dsr->application_description != nullptr) {
    TIFF_Dump_Line(owner, "(33787)", "Application Description:", dsr->application_description);
    // An all-digit description becomes the study ID if none is set. This has to run before
    // Protocol, which offers the study name for the same field and respects one already there.
    if (ima->g1.study_ID == nullptr && All_Digits(dsr->application_description) &&
        !Replace_Trimmed(owner, &ima->g1.study_ID, dsr->application_description,
                         "ima->g1.study_ID"))
      return 0;
  }
  const uint8_t* map = dsr->color_map;
  // Byte 5 being set selects the tag 33789 form of the map, and byte 10 being 0xFF selects the tag
  // 262 form further down. The two tests are independent, and the map must have at least 11 bytes
  // for them.
  if (map[5] != 0xFF) {
    TIFF_Dump_Group group = {owner, "(33789)", false};
    Color_Map_Lines(&group, map);
  }
  if (dsr->color_baseline != 0)
    TIFF_Dump_Line(owner, "(33790)", "Color Baseline:", TIFF_Format("%u", dsr->color_baseline));
  TIFF_Dump_Line(owner, "(33791)", "Data Type:",
                 TIFF_Code_Name(Data_Types, dsr->data_type, INVALID_VALUE));
  if (!Patient_Info(owner, ima, dsr))
    return 0;
  Patient_Stats(owner, ima, dsr->patient_stats);
  Timers(owner, dsr);
  if (!Protocol(owner, ima, dsr))
    return 0;
  // A map whose last byte is unset came from the nested directory, with its further bytes.
  if (map[10] == 0xFF) {
    TIFF_Dump_Group group = {owner, "(262)", false};
    Color_Map_Lines(&group, map);
    Color_Map_Extra_Lines(&group, map);
  }
  if (dsr->study_id != nullptr)
    TIFF_Dump_Line(owner, "(263)", "EnConcert Study ID:", dsr->study_id);
  // The measurement block is printed and nothing from it is stored, whereas the calibration block
  // below fills the image's regions.
  if (dsr->measurement_block != nullptr) {
    Util_Message(owner, MSG_TRACE_1, "Measurements data present!");
    TIFF_DSR_Print_Measurements(dsr->measurement_block, dsr->measurement_length);
  }
  Frame_Angles(owner, dsr);
  if (dsr->calibration_block != nullptr) {
    Util_Message(owner, MSG_TRACE_1, "Calibration data present!");
    TIFF_DSR_Calibration_Regions(ima, dsr->calibration_block, dsr->calibration_length);
  }
  return 1;
}
