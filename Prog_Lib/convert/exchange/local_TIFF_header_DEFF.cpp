// The DEFF mapping: the private record of a DEFF file onto the image record, its dump, and the
// acquisition system's archive database "ARCHIVEQ.DB" beside the image's folder.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_format_get.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_name_fct.h"
#include "local_TIFF_header.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// ---- code names -----------------------------------------------------------------------------

const Field_Code Subclass_Names[] = {{0, "None", 0},     {1, "Image", 0}, {2, "Research", 0},
                                     {3, "Analysis", 0}, {4, "Audio", 0}, {5, "Experimental", 0}};
// A code above 12 has no entry here; Dump then prints the number itself followed by "greater than
// 2.6".
const Field_Code Version_Names[] = {
    {0, "0", 0},   {1, "A1", 0},  {2, "A2", 0},  {3, "A3", 0},   {4, "A4", 0},
    {5, "A5", 0},  {6, "A6", 0},  {7, "B1", 0},  {8, "B2", 0},   {9, "B3", 0},
    {10, "2.0", 0}, {11, "2.1", 0}, {12, "2.2 to 2.6", 0}};
const Field_Code Image_Subclass_Names[] = {{0, "Archive", 0},
                                           {1, "Camera ready", 0},
                                           {2, "Import/Export", 0},
                                           {3, "Pictorial", 0},
                                           {4, "None", 0}};
// Only the dump uses these names. Region_Into copies the numeric code unchanged, so a code missing
// here still reaches the image record.
const Field_Code Spatial_Format_Names[] = {{0, "None", 0},     {1, "2D", 0},       {2, "M-mode", 0},
                                           {3, "Spectral", 0}, {4, "Waveform", 0}, {5, "Graphics", 0},
                                           {6, "Steered 2D", 0}};
// The value of each data type is its code among the DICOM region data types.
const Field_Code Data_Type_Names[] = {
    {0, "None", 0},           {1, "Echo", 1},
    {2, "Velocity", 2},       {3, "Variance", 9},
    {4, "Flow Intensity", 8}, {5, "Computed Border", 16},
    {6, "Doppler Mean", 5},   {7, "Doppler Mode", 6},
    {8, "Doppler Max", 7},    {9, "ECG", 10},
    {10, "Pulse", 11},        {11, "Phono", 12},
    {12, "Gray bar", 13},     {13, "Color bar", 14}};
// The third member stays 0 because unit codes are not translated: Region_Into copies units_x and
// units_y as they are, and the table only supplies names for the dump.
const Field_Code Unit_Names[] = {
    {0, "None", 0},        {1, "Percent", 0},  {2, "dB", 0},         {3, "cm", 0},
    {4, "seconds", 0},     {5, "hertz", 0},    {6, "dB/second", 0},  {7, "cm/second", 0},
    {8, "cm2", 0},         {9, "cm2/second", 0}, {10, "cm3", 0},     {11, "cm3/second", 0},
    {12, "degrees", 0}};

const Field_Codes Subclasses = Field_Codes_Of(Subclass_Names);
const Field_Codes Versions = Field_Codes_Of(Version_Names);
const Field_Codes Image_Subclasses = Field_Codes_Of(Image_Subclass_Names);
const Field_Codes Spatial_Formats = Field_Codes_Of(Spatial_Format_Names);
const Field_Codes Data_Types = Field_Codes_Of(Data_Type_Names);
const Field_Codes Units = Field_Codes_Of(Unit_Names);

#define INVALID_VALUE "INVALID VALUE"

// ---- the record fill ------------------------------------------------------------------------

// The texts of Exam Information, in their order.
enum Exam_Text {
  // The values index the rows of exam_information, and Exam_Labels follows the same order, so a
  // change here has to be made in both places. EXAM_VIEW has no place in the image record and is
  // only dumped.
  EXAM_ID, EXAM_LAST, EXAM_FIRST, EXAM_MIDDLE, EXAM_ACQUISITION, EXAM_STAGE, EXAM_VIEW
};

// Replaces *field by text when text is not empty.
int Copy_Unless_Empty(HWND owner, char** field, const char* text, const char* var)
{
  // An empty text counts as success and leaves the earlier value of *field in place, whereas
  // TIFF_Replace_Text called directly would set it to NULL. A value already taken from the
  // ordinary tags thus survives a blank DEFF entry.
  return text[0] == '\0' || TIFF_Replace_Text(owner, field, text, var);
}

// Copies one region into the ultrasound region of the image record. The z members have no
// counterpart here and are left out; the first region's z origin and step are kept by Regions_Into
// instead.
void Region_Into(const DEFF_Region& from, US_Region* to)
{
  to->min_x0 = static_cast<uint32_t>(from.min_x0);
  to->min_y0 = static_cast<uint32_t>(from.min_y0);
  to->max_x1 = static_cast<uint32_t>(from.max_x1);
  to->max_y1 = static_cast<uint32_t>(from.max_y1);
  to->ref_x0 = from.ref_pixel_x0;
  to->ref_y0 = from.ref_pixel_y0;
  to->region_flags = from.flags;
  to->transducer_frequency = from.transducer_frequency;
  to->pulse_repetition_frequency = from.pulse_repetition_frequency;
  to->units_x = static_cast<uint16_t>(from.units_x);
  to->units_y = static_cast<uint16_t>(from.units_y);
  to->spatial_format = static_cast<uint16_t>(from.spatial_format);
  to->delta_x = from.delta_x;
  to->delta_y = from.delta_y;
  to->ref_phys_x = from.ref_value_x;
  to->ref_phys_y = from.ref_value_y;
  // The data type is the one code that is translated: Variance is 3 in DEFF and becomes 9, Flow
  // Intensity is 4 and becomes 8. A code without an entry becomes 0, the same as "None".
  const Field_Code* type = Field_Find_Code(Data_Types, from.data_type);
  to->data_type = type != nullptr ? static_cast<uint16_t>(type->value) : 0;
}

// The regions the record holds (its array's own length, whatever count the file stated).
int Regions_Into(HWND owner, Brin_Image* ima, const DEFF_Record* deff)
{
  // A record without regions is no failure; origin, spacing and region list then keep what they
  // had.
  if (deff->regions == nullptr || deff->regions_length == 0)
    return 1;
  // Region 0 alone gives the image its origin and spacing. They are set before the allocation, so
  // they stay even when it fails.
  const DEFF_Region& first = deff->regions[0];
  ima->g1.org.x = first.ref_value_x;
  ima->g1.org.y = first.ref_value_y;
  ima->g1.org.z = first.ref_value_z;
  ima->g1.inc.x = first.delta_x;
  ima->g1.inc.y = first.delta_y;
  ima->g1.inc.z = first.delta_z;
  if (!Brin_Image_Alloc_Vector(owner, &ima->g4.us.region, &ima->g4.us.nb_region,
                               deff->regions_length, "ima->g4.us.region"))
    return 0;
  // The bound is the length the vector was just allocated with, so both arrays are indexed within
  // their size. nb_region of the DEFF record plays no part here and is only printed.
  for (uint32_t i = 0; i < deff->regions_length; ++i)
    Region_Into(deff->regions[i], &ima->g4.us.region[i]);
  return 1;
}

// Sets the image record from the DEFF record, stopping with 0 at the first failed allocation;
// members set before that keep their new values. The patient name set here is what Same_Patient
// later compares with the database, so this has to run before the database is read.
int Fill_Record(HWND owner, Brin_Image* ima, const DEFF_Record* deff)
{
  ima->format = FORMAT_DEFF;
  ima->modality = BRIN_MODALITY('U', 'S');
  // Zero means the weight was not given, so a weight found earlier is not overwritten.
  if (deff->patient_weight != 0)
    ima->g3.patient_weight = static_cast<float>(deff->patient_weight);
  const char(*exam)[DEFF_EXAM_TEXT_SIZE] = deff->exam_information;
  if (!Copy_Unless_Empty(owner, &ima->g3.patient_ID, exam[EXAM_ID], "ima->g3.patient_ID"))
    return 0;
  Brin_Name_Set(&ima->g3.patient_name, exam[EXAM_LAST], exam[EXAM_FIRST], exam[EXAM_MIDDLE],
                nullptr, nullptr);
  if (exam[EXAM_ACQUISITION][0] != '\0' || exam[EXAM_STAGE][0] != '\0') {
    // Either part is enough to set the protocol. The space is put in whichever part is empty, so
    // "Stress" and "Rest" give "Stress Rest", and "Stress" alone gives "Stress " with the space at
    // its end.
    const std::string protocol = std::string(exam[EXAM_ACQUISITION]) + " " + exam[EXAM_STAGE];
    if (!TIFF_Replace_Text(owner, &ima->g4.scan_protocol, protocol.c_str(),
                           "ima->g4.scan_protocol"))
      return 0;
  }
  // Rows 0 and 1 of original_machine are the manufacturer and the model, as in Original_Labels.
  // Row 2 and the whole of source_machine appear only in the dump.
  if (!Copy_Unless_Empty(owner, &ima->g4.manufacturer, deff->original_machine[0],
                         "ima->g4.manufacturer") ||
      !Copy_Unless_Empty(owner, &ima->g4.model, deff->original_machine[1], "ima->g4.model"))
    return 0;
  return Regions_Into(owner, ima, deff);
}

// ---- the dump -------------------------------------------------------------------------------

const char* const Exam_Labels[DEFF_EXAM_TEXTS] = {
    "Patient ID:",           "Patient Last Name:", "Patient First Name:", "Patient Middle Name:",
    "Acquisition Protocol:", "Stage Protocol:",    "View Name:"};
// Indexed by the row of original_machine, so the order must match the one Fill_Record relies on
// for rows 0 and 1.
const char* const Original_Labels[DEFF_MACHINE_TEXTS] = {
    "Original Manufacturer.:", "Original Model:", "Original Software.:"};
const char* const Source_Labels[DEFF_MACHINE_TEXTS] = {
    "Source Manufacturer.:", "Source Model:", "Source Software.:"};

// A group of texts, each printed when not empty.
void Text_Group(HWND owner, const char* tag, const char* const* labels, const char* texts,
                size_t count, size_t size)
{
  // texts is a two-dimensional array passed as a pointer to its first character, so row i begins
  // at i * size. The group starts unprinted, which puts the tag on the first text that is not
  // empty, even when rows before it were skipped.
  TIFF_Dump_Group group = {owner, tag, false};
  for (size_t i = 0; i < count; ++i)
    if (texts[i * size] != '\0')
      group.line(labels[i], &texts[i * size]);
}

// A code with its unit name, or the code itself when the table has no name for it.
std::string Unit_Text(uint32_t unit)
{
  // The NULL default tells an unknown code apart from a named one. The test must come before the
  // conversion, since a std::string cannot be built from a NULL pointer.
  const char* name = TIFF_Code_Name(Units, unit, nullptr);
  return name != nullptr ? name : std::to_string(unit);
}

// The name of a code, or its hexadecimal value for one outside the table: a spatial format of 2
// gives "M-mode", while 0x8001 gives "0x8001 Vendor Specific".
std::string Vendor_Code(const Field_Codes& codes, uint32_t code)
{
  const char* name = TIFF_Code_Name(codes, code, nullptr);
  return name != nullptr ? name : TIFF_Format("0x%04x Vendor Specific", code);
}

// Both formats take three arguments in x, y, z order. The minimum width of 6, left-aligned, keeps
// the columns of successive lines under each other.
#define XYZ_INTEGERS "x:%-6d y:%-6d z:%-6d"
#define XYZ_REALS "x:%-6.3f y:%-6.3f z:%-6.3f"

// Prints one region as the file states it, before any translation: the data type is shown under
// its DEFF code, not the value Region_Into stores. The group comes in by pointer because its
// started flag must carry over from one region to the next.
void Region_Lines(TIFF_Dump_Group* group, const DEFF_Region& r, int index)
{
  group->line("Spatial Calibration:", TIFF_Format("------ region %d ------", index));
  group->line("Spatial Format:", Vendor_Code(Spatial_Formats, r.spatial_format));
  group->line("Data Type:", Vendor_Code(Data_Types, r.data_type));
  group->line("Flags:", TIFF_Format("0x%04x", r.flags));
  group->line("Region Location Min:", TIFF_Format(XYZ_INTEGERS, r.min_x0, r.min_y0, r.min_z0));
  group->line("Region Location Max:", TIFF_Format(XYZ_INTEGERS, r.max_x1, r.max_y1, r.max_z1));
  group->line("Ref. Pixel Location:",
              TIFF_Format(XYZ_INTEGERS, r.ref_pixel_x0, r.ref_pixel_y0, r.ref_pixel_z0));
  group->line("Physical Units:",
              TIFF_Format("x:%-6s y:%-6s z:%-6s", Unit_Text(r.units_x).c_str(),
                          Unit_Text(r.units_y).c_str(), Unit_Text(r.units_z).c_str()));
  group->line("Ref. Pixel Physical:",
              TIFF_Format(XYZ_REALS, static_cast<double>(r.ref_value_x),
                          static_cast<double>(r.ref_value_y), static_cast<double>(r.ref_value_z)));
  group->line("Physical Delta:",
              TIFF_Format(XYZ_REALS, static_cast<double>(r.delta_x), static_cast<double>(r.delta_y),
                          static_cast<double>(r.delta_z)));
  group->line("Transducer Frequency:", TIFF_Format("%u KHertz", r.transducer_frequency));
  group->line("Pulse Repetition Freq.:", TIFF_Format("%u Hertz", r.pulse_repetition_frequency));
  group->line("Region Specific Data:", TIFF_Format("%-.3f", static_cast<double>(r.region_data)));
}

void Dump(HWND owner, const DEFF_Record* deff)
{
  // With the dump switched off, none of the lines below is formatted.
  if (Header_Dump_Level == 0)
    return;
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK "------ ------ DEFF header ------ ------" STYLE_BLUE);
  TIFF_Dump_Line(owner, "(0x401E)", "DEFF Subclass:",
                 TIFF_Code_Name(Subclasses, deff->deff_subclass, INVALID_VALUE));
  // Looked up with a NULL default because the fallback text contains the number: version 12 prints
  // "2.2 to 2.6", and version 13 prints "13 -> greater than 2.6".
  const char* version = TIFF_Code_Name(Versions, deff->deff_version, nullptr);
  TIFF_Dump_Line(owner, "(0x401C)", "DEFF Version:",
                 version != nullptr ? version
                                    : TIFF_Format("%u -> greater than 2.6", deff->deff_version));
  TIFF_Dump_Group patient = {owner, "(0x401F)", false};
  // Zero stands for a value that was not given and is skipped. The order must match stat_labels.
  const uint32_t stats[] = {deff->patient_age, deff->patient_weight, deff->patient_height};
  const char* const stat_labels[] = {"Patient Age:", "Patient Weight:", "Patient Height:"};
  for (size_t i = 0; i < 3; ++i)
    if (stats[i] != 0)
      patient.line(stat_labels[i], TIFF_Format("%d", static_cast<int>(stats[i])));
  Text_Group(owner, "(0x400A)", Exam_Labels, deff->exam_information[0], DEFF_EXAM_TEXTS,
             DEFF_EXAM_TEXT_SIZE);
  Text_Group(owner, "(0x400E)", Original_Labels, deff->original_machine[0], DEFF_MACHINE_TEXTS,
             DEFF_MACHINE_TEXT_SIZE);
  Text_Group(owner, "(0x6002)", Source_Labels, deff->source_machine[0], DEFF_MACHINE_TEXTS,
             DEFF_MACHINE_TEXT_SIZE);
  if (deff->interlaced != 0)
    Util_Message(owner, Header_Dump_Level,
                 STYLE_BLUE "(0x9101) " STYLE_BLACK "Image is interlaced");
  TIFF_Dump_Line(owner, "(0x401D)", "Image Subclass:",
                 TIFF_Code_Name(Image_Subclasses, deff->image_subclass, INVALID_VALUE));
  // This is the count stated by the file; the loop below follows the length of the array, so the
  // number of regions printed can differ from it.
  if (deff->nb_region != 0)
    TIFF_Dump_Line(owner, "(0x400C)", "Number of regions:", TIFF_Format("%d", deff->nb_region));
  // One group serves all regions, so the tag appears once, on the first line of region 0; the
  // "region" heading separates the later ones.
  TIFF_Dump_Group regions = {owner, "(0x9002)", false};
  for (uint32_t i = 0; deff->regions != nullptr && i < deff->regions_length; ++i)
    Region_Lines(&regions, deff->regions[i], static_cast<int>(i));
}

// ---- ARCHIVEQ.DB ----------------------------------------------------------------------------

#define DB_NAME "ARCHIVEQ.DB"
// Read_Header compares this as text, all eight characters, so a different padding is refused too.
// The fields of Header_Fields with their end bytes take 10 + 10 + 6 + 6 + 2 = 34 bytes, which is
// 22 in hexadecimal.
#define DB_HEADER_SIZE "00000022"
// Sizes both the read buffer and DB_Text. A field wider than this in either table would overrun
// them, so this must grow along with the widest width.
constexpr int DB_TEXT_MAX = 120;  // the widest field

// A field of the database: width characters, then the bytes that end it.
struct DB_Field {
  size_t width;
  const char* end;
  // Stored apart because the header ends in a form feed and a NUL, and a string function would
  // stop before that NUL.
  size_t end_size;
  const char* name;  // in the warning "Reading DB file (%s)"
};
// Fills two members of DB_Field at once, end and end_size, which is why the table rows seem to
// have one initializer too few.
#define CR_LF "\r\n", 2

// Fields are found by position alone, so widths and order are the file layout. The last row has no
// characters of its own and only checks the bytes that close the header. The enum below indexes
// this table and must keep its order.
const DB_Field Header_Fields[] = {
    {8, CR_LF, "header size"},   {8, CR_LF, "free area size"}, {4, CR_LF, "in user count"},
    {4, CR_LF, "deleted count"}, {0, "\f\0", 2, "FF/NULL"}};
enum { HEADER_SIZE, HEADER_FREE, HEADER_IN_USE, HEADER_DELETED, HEADER_END, HEADER_FIELDS };

// One record is the sum of these widths and ends, 266 bytes. The stated record length is dumped
// but never used to move through the file, so a wrong width here would shift every later field and
// fail at the next end check. The enum below must keep the same order.
const DB_Field Record_Fields[] = {
    {4, CR_LF, "record lenght"}, {8, CR_LF, "sw version"},     {11, CR_LF, "filename"},
    {61, CR_LF, "patient info"}, {19, CR_LF, "datetime"},      {120, CR_LF, "application info"},
    {4, CR_LF, "vendor 1"},      {4, CR_LF, "vendor 2"},       {4, CR_LF, "vendor 3"},
    {4, CR_LF, "Grau color flag"}, {4, CR_LF, "number of frames"}, {0, "\f", 1, "FF"}};
enum {
  RECORD_LENGTH, RECORD_VERSION, RECORD_FILENAME, RECORD_PATIENT, RECORD_DATETIME,
  RECORD_APPLICATION, RECORD_VENDOR_1, RECORD_VENDOR_2, RECORD_VENDOR_3, RECORD_COLOR,
  RECORD_FRAMES, RECORD_END, RECORD_FIELDS
};

// The record's own dump lines, in order, with the field each shows (numbers as numbers).
struct DB_Dump_Row {
  int field;
  const char* label;
  bool number;
};
// The vendor fields and the colour flag are read, to keep the position right, but not listed here.
const DB_Dump_Row Record_Dump[] = {
    {RECORD_LENGTH, "Record Lenght", true},      {RECORD_VERSION, "Soft. Version", false},
    {RECORD_FILENAME, "filename", false},        {RECORD_PATIENT, "patient info", false},
    {RECORD_DATETIME, "datetime", false},        {RECORD_APPLICATION, "application info", false},
    {RECORD_FRAMES, "number of frames", true}};

// Room for the widest field and its NUL. Being an array type, it makes texts[i] one whole field
// and texts + 1 the next one.
typedef char DB_Text[DB_TEXT_MAX + 1];

void DB_Warning(HWND owner, const char* name)
{
  Util_Message(owner, Msg_Level_Warning, MSG_WARNING_STYLED "Reading DB file (%s)", name);
}

// Reads one field into text (NUL-terminated); false after the cursor's read error or the
// warning of a missing end.
bool Read_Field(HWND owner, Conv_Input* in, const DB_Field& field, char* text)
{
  // The 2 extra bytes hold the longest end, CR LF or form feed and NUL. Text and end are read in
  // one call, so the 4-character field of a record takes 6 bytes.
  unsigned char bytes[DB_TEXT_MAX + 2];
  if (!Conv_Input_Read(owner, in, bytes, field.width + field.end_size))
    return false;
  memcpy(text, bytes, field.width);
  text[field.width] = '\0';
  // Checking the end of each field catches a shifted or damaged file at the first field out of
  // place. The text is already filled in by then, but callers drop it on false.
  if (memcmp(bytes + field.width, field.end, field.end_size) == 0)
    return true;
  DB_Warning(owner, field.name);
  return false;
}

// Stops at the first field that fails, leaving the later entries of texts unset; they may be used
// only after true.
bool Read_Fields(HWND owner, Conv_Input* in, const DB_Field* fields, size_t count, DB_Text* texts)
{
  for (size_t i = 0; i < count; ++i)
    if (!Read_Field(owner, in, fields[i], texts[i]))
      return false;
  return true;
}

// The value is limited to the 32-bit range before the cast, so an oversized number in the file
// cannot overflow the int.
int Number_Of(const char* text)
{
  return static_cast<int>(Util_Saturate_Int32(static_cast<double>(Field_Text_Integer(text))));
}

// Whether the record's patient info names the image's patient: family (piece 2) and given
// name (piece 3) equal to the record's, letter case counting.
bool Same_Patient(const Brin_Image* ima, const char* info)
{
  const Brin_Name& name = ima->g3.patient_name;
  // For "id|FAMILY|GIVEN" the pieces compared are FAMILY and GIVEN; the first is ignored. An image
  // lacking either name matches no record, so nothing is taken from the database for it.
  std::vector<std::string> pieces = TIFF_Pieces(info, '|');
  return pieces.size() >= 3 && name.family != nullptr && name.given != nullptr &&
         pieces[1] == name.family && pieces[2] == name.given;
}

// Whether the record's file name (its first 8 characters, or the second piece of them between
// vertical bars) is the image's file name without extension.
bool Same_File(const Brin_Image* ima, const char* filename)
{
  // strnlen keeps the copy inside the text when fewer than 8 characters are present. The bars are
  // looked for only within these 8, so "a|IMG1|x" yields "IMG1".
  std::string name(filename, strnlen(filename, 8));
  if (name.find('|') != std::string::npos) {
    std::vector<std::string> pieces = TIFF_Pieces(name, '|');
    if (pieces.size() < 2)
      return false;
    name = pieces[1];
  }
  // The comparison is exact, letter case and blanks included.
  return ima->name != nullptr && name == ima->name;
}

// The coded fields of the application info: the code, its content characters, and for the two
// taken the field they set with the characters used.
struct App_Code {
  // The code includes its bar and is 3 characters long, a length that Find_App_Code and
  // Application_Info both assume.
  const char* code;
  size_t content;
  // A pointer to a member of g1, so the table can name the target without an image at hand; NULL
  // marks a code that is only stepped over.
  char* Brin_Image_G1::*field;
  size_t used;
  const char* var;
};
// Codes whose content is ignored still need their exact length, because the next code is found by
// adding it. A missing entry ends the walk and loses all that follows.
const App_Code App_Codes[] = {
    {"La|", 20, nullptr, 0, nullptr},
    {"L2|", 31, &Brin_Image_G1::series_comment, 29, "ima->g1.series_comment"},
    {"AP|", 3, nullptr, 0, nullptr},  {"Vi|", 3, nullptr, 0, nullptr},
    {"NV|", 3, nullptr, 0, nullptr},  {"AE|", 3, nullptr, 0, nullptr},
    {"CE|", 3, nullptr, 0, nullptr},  {"PE|", 3, nullptr, 0, nullptr},
    {"RE|", 3, nullptr, 0, nullptr},  {"UE|", 3, nullptr, 0, nullptr},
    {"AC|", 3, nullptr, 0, nullptr},  {"PN|", 21, nullptr, 0, nullptr},
    {"EX|", 21, &Brin_Image_G1::study_ID, 19, "ima->g1.study_ID"},
    {"VF|", 7, nullptr, 0, nullptr}};

// Needs three characters to compare at the given position, which the loop condition in
// Application_Info provides. NULL for an unknown code.
const App_Code* Find_App_Code(const char* at)
{
  for (const App_Code& c : App_Codes)
    if (strncmp(at, c.code, 3) == 0)
      return &c;
  return nullptr;
}

// Walks the coded fields up to the first unknown code or the end of the text; false after an
// allocation failure.
bool Application_Info(HWND owner, Brin_Image* ima, const char* info)
{
  const size_t length = strnlen(info, DB_TEXT_MAX);
  size_t at = 0;
  // Runs only while a full code fits. With "La|" at 0, its 20 characters end at 23; "L2|" there
  // has its content from 26 and the next code is looked for at 57. A last content reaching past
  // the text simply ends the loop.
  while (at + 3 <= length) {
    const App_Code* code = Find_App_Code(info + at);
    if (code == nullptr)
      break;
    const size_t start = at + 3;
    char** field = code->field != nullptr ? &(ima->g1.*code->field) : nullptr;
    // A field that already has a value is kept, whether it came from the tags or from an earlier
    // matching record.
    if (field != nullptr && *field == nullptr) {
      // Content cut off by the end of the text is taken as far as it goes: with a length of 120
      // and "EX|" at 105, the content starts at 108 and 12 characters are used instead of 19.
      // start never exceeds length, so the subtraction cannot wrap.
      const size_t used = code->used < length - start ? code->used : length - start;
      std::string text(info + start, used);
      Util_Trim(&text[0]);
      if (!TIFF_Replace_Text(owner, field, text.c_str(), code->var))
        return false;
    }
    at = start + code->content;
  }
  return true;
}

// Prints a matched record with its position in the database and its position among the patient's
// records.
void Record_Lines(HWND owner, const DB_Text* texts, int number, uint32_t series)
{
  Util_Message(owner, Header_Dump_Level,
               "\t\t" STYLE_BLACK "----- ----- ----- Record #%d (series:%u) ----- ----- ----- ",
               number, series);
  for (const DB_Dump_Row& row : Record_Dump) {
    if (row.number)
      Util_Message(owner, Header_Dump_Level, "\t\t" STYLE_BLACK "%s:" STYLE_BLUE "%d", row.label,
                   Number_Of(texts[row.field]));
    else
      Util_Message(owner, Header_Dump_Level, "\t\t" STYLE_BLACK "%s:" STYLE_BLUE "%s", row.label,
                   texts[row.field]);
  }
  Util_Message(owner, Header_Dump_Level, "\t\t" STYLE_BLACK "----- ----- ----- ----- ----- ----- ");
}

bool Read_Header(HWND owner, Conv_Input* in, int* in_use)
{
  DB_Text texts[HEADER_FIELDS];
  // The size is read and checked by itself, so a file of another layout is refused before the
  // remaining fields are taken apart.
  if (!Read_Field(owner, in, Header_Fields[HEADER_SIZE], texts[HEADER_SIZE]))
    return false;
  if (strcmp(texts[HEADER_SIZE], DB_HEADER_SIZE) != 0) {
    Util_Message(owner, Msg_Level_Warning,
                 MSG_WARNING_STYLED "Reading DB file: Expecting \"" DB_HEADER_SIZE
                                    "\" but got: %8.8s",
                 texts[HEADER_SIZE]);
    return false;
  }
  // Both pointers skip the size already read, which keeps the HEADER_ indices valid for texts.
  if (!Read_Fields(owner, in, Header_Fields + 1, HEADER_FIELDS - 1, texts + 1))
    return false;
  *in_use = Number_Of(texts[HEADER_IN_USE]);
  Util_Message(owner, Header_Dump_Level, "\t\t" STYLE_BLACK "Nb Records:" STYLE_BLUE "%d", *in_use);
  return true;
}

// The path of the database beside the image's folder, or "" when there is none.
std::string Database_Path(const Brin_Image* ima)
{
  // The path plus "../" names the parent folder only because path is expected to end in a
  // separator: "/data/exam1/" becomes "/data/exam1/../".
  char found[UTIL_PATH_SIZE];
  if (ima->path == nullptr ||
      !Brin_Find_Companion((std::string(ima->path) + "../").c_str(), DB_NAME, found, sizeof found))
    return "";
  return found;
}

}  // namespace

// Leaves the input open, since the caller owns it, and returns no status: a fault part way through
// keeps what earlier records gave.
void TIFF_Read_DEFF_DB(Conv_Input* in, Brin_Image* ima, HWND owner)
{
  Util_Message(owner, MSG_TRACE, "In TIFF_Read_DEFF_DB()");
  int in_use = 0;
  if (!Read_Header(owner, in, &in_use))
    return;
  // Counts the patient's records, not those of the file. If records 1 and 3 belong to the patient
  // and the image is in record 3, its series number is 2.
  uint32_t series = 0;
  // Each record is read whole before it is used; the reading ends at the input's end.
  for (int number = 1; number <= in_use; ++number) {
    DB_Text texts[RECORD_FIELDS];
    // A count in the header larger than the file holds ends here, at the first read that fails.
    if (!Read_Fields(owner, in, Record_Fields, RECORD_FIELDS, texts))
      return;
    if (!Same_Patient(ima, texts[RECORD_PATIENT]))
      continue;
    // Raised before the file name is compared, so the patient's other images are counted as well.
    ++series;
    if (!Same_File(ima, texts[RECORD_FILENAME]))
      continue;
    if (!Application_Info(owner, ima, texts[RECORD_APPLICATION]))
      return;
    // The scan goes on after a match. Should the file name occur again for this patient, the later
    // number replaces this one, while the comment and study ID already set stay.
    ima->g1.series_num = series;
    Record_Lines(owner, texts, number, series);
  }
}

// Fills the image record, dumps the DEFF record, then looks for the database. The order matters: a
// failed fill skips the rest, and the database search needs the patient name from the fill.
int TIFF_Read_DEFF(HWND owner, Brin_Image* ima, DEFF_Record* deff)
{
  Util_Message(owner, MSG_TRACE_3, "in TIFF_Read_DEFF()");
  if (!Fill_Record(owner, ima, deff))
    return 0;
  Dump(owner, deff);
  const std::string path = Database_Path(ima);
  if (path.empty())
    return 1;
  // Zeroed beforehand because the result of stat is not checked; the size serves the trace message
  // alone.
  struct stat status = {};
  stat(path.c_str(), &status);
  Util_Message(owner, MSG_TRACE, "found: %s (%d bytes)", path.c_str(),
               Util_Saturate_Int32(static_cast<double>(status.st_size)));
  Util_Message(owner, Header_Dump_Level,
               STYLE_BLACK STYLE_EMPH_ON "----- ----- DEFF \"" DB_NAME "\" Header ----- -----");
  Conv_Input in;
  if (!Conv_Input_Open_File(owner, &in, path.c_str(), MSG_WARNING))
    return 0;
  // Read errors name the image's file, the input of the record being read.
  if (ima->input_type == INPUT_FILE && ima->input != nullptr)
    in.name = ima->input;
  // Its outcome does not alter the result: a damaged database still gives 1, and only one that
  // cannot be opened gives 0.
  TIFF_Read_DEFF_DB(&in, ima, owner);
  Conv_Input_Close(&in);
  return 1;
}
