// The NUMARIS 2 header block: a directory of record numbers places five sections in the block;
// each section is a field table read inside its own extent, and the image text section is also
// drawn as the box the scanner printed on the image.
#include "local_Siemens_Raw_D.h"

#include <cstring>
#include <string>

#include "NEMA_Private.h"
#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_orientation.h"
#include "local_Siemens_Raw.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// ---- the directory -----------------------------------------------------------------------------

// More entries than this refuse the block.
constexpr int Entries_Max = 10;
// nb_entry, sz_entry and sz_record, then a word that is not read; entry i starts at
// 8 + 2 * sz_entry * i and holds two words.
constexpr uint32_t Directory_Words_Size = 6;
// The start is fixed, while the distance between entries comes from sz_entry: with an sz_entry of
// 2, entry 3 starts at 8 + 2 * 2 * 3 = 20.
constexpr uint32_t Entries_Start = 8;
// These four bytes are the two words that are read. An entry may be longer, and its remaining
// words are then skipped.
constexpr uint32_t Entry_Size = 4;
// Record numbers count from 5: a part starts (first word - 5) * record size bytes into the file.
constexpr int Record_Base = 5;
// The record size is halved while it is above this and a section would start past the block.
constexpr uint32_t Record_Size_Floor = 512;

// The values are positions in the directory. Entries 4 to 8 have no name because no section is
// decoded from them; they appear only in the listing of raw entries.
enum Entry_Index : int {
  ENTRY_INSTALLATION = 0,
  ENTRY_MEASUREMENT = 1,
  ENTRY_IMAGE_TEXT = 2,
  ENTRY_PIXELS = 3,
  ENTRY_PATIENT = 9,
  ENTRY_IMAGE = 10,
  ENTRY_COUNT = 11,  // the entries read, whatever nb_entry says
};

// Filled by Read_Directory, which may also reduce record_size. Offsets are therefore not stored:
// Part_Offset works them out on demand from the current record size.
struct Directory {
  // Every use of an entry has to test this first, since the words of an absent entry are set to 0.
  bool present[ENTRY_COUNT];  // the entry lies inside the block
  uint16_t first[ENTRY_COUNT], second[ENTRY_COUNT];
  uint32_t record_size;
};

// The byte offset of the part that entry i names: negative for a record number below 5, and
// -1 for an entry that the block does not hold (no part).
int64_t Part_Offset(const Directory& directory, int i)
{
  // The test can't be left to the arithmetic: an absent entry's word 0 gives a negative offset
  // only while the record size isn't 0. With a record size of 0 it would give offset 0, which
  // counts as a usable place.
  if (!directory.present[i])
    return -1;
  // The cast to 16 signed bits keeps low record numbers negative: with 512-byte records, word 6
  // gives 512, word 5 gives 0 and word 3 gives -1024. Words from 32773 on wrap to negative offsets
  // as well. The product is formed in 64 bits, so the unsigned record size doesn't turn a negative
  // number into a large one.
  return static_cast<int64_t>(static_cast<int16_t>(directory.first[i] - Record_Base)) *
         directory.record_size;
}

// ---- dump lines --------------------------------------------------------------------------------

const Field_Dump Directory_Dump = {STYLE_BLACK " ", STYLE_BLUE, 20};
const Field_Dump Section_Dump = {STYLE_BLACK " ", STYLE_BLUE " ", 24};

void Dump_Subtitle(HWND ctx, const char* title)
{
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK " %s", title);
}

// ---- installation ------------------------------------------------------------------------------

const Field_Row Installation_Rows[] = {
    FIELD_DUMP_AT(16, FIELD_TEXT, 8, "Soft version:", "%.8s"),
    FIELD_DUMP_AT(24, FIELD_TEXT, 8, "Soft Level:", "%.8s"),
    FIELD_DUMP_AT(32, FIELD_TEXT, 32, "Serial num:", "%.32s "),
};

// Joins two texts of the section into one line before the rows are printed. The rows end at byte
// 64, the extent given for this section in Sections, so a row added beyond that needs a larger
// extent there.
int NUMARIS_2_Installation(HWND ctx, Brin_Image* ima, const Field_Block& section)
{
  Util_Message(ctx, MSG_TRACE_3, "in NUMARIS_2_Installation()");
  Siemens_Dump_Title(ctx, "---- NUMARIS-2 Installation information ----");
  const std::string installation =
      Siemens_Text_At(section, 0, 4) + " " + Siemens_Text_At(section, 4, 20);
  Siemens_Dump_Text(ctx, Section_Dump, "installation:", installation.c_str());
  return Field_Rows_Read(ctx, ima, Installation_Rows, section, Section_Dump);
}

// ---- patient -----------------------------------------------------------------------------------

const Field_Row Patient_Rows[] = {
    FIELD_TEXT_AT(0, 26, "Name:", "%.26s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_AT(28, 12, "ID:", "%.12s", FIELD_UNSET_ONLY | FIELD_TRIM, g3.patient_ID),
    FIELD_DATE_AT(40, 10, "yyyy-mm-dd", "Birthday:", "%.10s", FIELD_OVERWRITE,
                  g3.patient_birth_date),
    FIELD_SET_AT(52, FIELD_TEXT, 2, "Sex:", "%.2s ", Field_Set_Sex, nullptr),
    FIELD_DUMP_AT(56, FIELD_TEXT, 26, "Maiden name:", "%.26s"),
    FIELD_TEXT_AT(84, 26, "Physician:", "%.26s", FIELD_OVERWRITE, g3.physician),
    FIELD_AT(112, FIELD_U32, "Study Num:", "%x", FIELD_OVERWRITE, g1.study_num),
    FIELD_TEXT_AT(116, 8, "Study Name:", "%.8s", FIELD_UNSET_ONLY | FIELD_TRIM, g1.study_comment),
};

// The last row ends at byte 116 + 8 = 124, the extent given in Sections. The name, birthday and
// physician replace what the record holds, while the ID and study name only fill gaps, so values
// set by an earlier step survive.
int NUMARIS_2_Patient(HWND ctx, Brin_Image* ima, const Field_Block& section)
{
  return Siemens_Read_Titled_Rows(ctx, ima, section, "NUMARIS_2_Patient",
                                  "---- NUMARIS-2 Patient information ----",
                                  Patient_Rows, Section_Dump);
}

// ---- measurement -------------------------------------------------------------------------------

const char* Measurement_Id_Text(int64_t id)
{
  // Indexed by id - 20, so the eight texts stand for ids 20 to 27 and their order matters: id 25
  // takes index 5, the transmitter adjustment marked "n.sel.". Ids 20 and 21 share one text.
  static const char* const Adjustments[] = {
      "Adjustments",
      "Adjustments",
      "Adjustments: Standard ref. measurement",
      "Adjustments: Phase ref. measurement",
      "Adjustments: ADJ/FREquency",
      "Adjustments: ADJ/TRAnsmitter n.sel.",
      "Adjustments: ADJ/TRAnsmitter sel.",
      "Adjustments: ADJ/RECeiver",
  };
  // Negative ids end here too, which keeps the index below from going under 0.
  if (id < 20)
    return "Test (service)";
  if (id <= 27)
    return Adjustments[id - 20];
  // Reached only by ids 28 to 39, as the smaller ones have returned already.
  if (id <= 39)
    return "Imaging";
  // Has to come before the wider test below, which would otherwise take 41 for plain spectroscopy.
  // Ids 40 and 42 to 49 do get that general text.
  if (id == 41)
    return "Spectroscopy: CSI sequence";
  if (id <= 49)
    return "Spectroscopy";
  // Ids from 50 on have no text, and the caller then prints no line.
  return nullptr;
}

// The row for this field has neither label nor format, so the line is printed here, as text
// instead of a number. An id without text isn't a failure, hence the constant 1.
int Dump_Measurement_Id(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  const char* text = Measurement_Id_Text(value.integer);
  if (text != nullptr)
    Siemens_Dump_Text(ctx, Section_Dump, "measur Id:", text);
  return 1;
}

// The measurement modes: the dump text, and the sequence code (by index) the record takes.
const char* const Sequence_Codes[] = {"SE", "IR", "FID", "SEM", "FW", "MRA"};
// The last number of each row is an index into Sequence_Codes, not a value for the record: mode
// 600 gives 3, which is "SEM". A new mode needs a valid index, and reordering Sequence_Codes means
// renumbering these rows.
const Field_Code Mode_Codes[] = {
    {100, "SE (Spin Echo)", 0},
    {200, "IR (Inversion Recovery)", 1},
    {500, "FID (Free Induction Decay)", 2},
    {600, "SEM (Spin Echo; Multi Echo; CPMG)", 3},
    {800, "FW (Lipid Separation)", 4},
    {850, "MRA (Angio Measurement)", 5},
};
// No fallback text is given here, unlike the other code tables, and Set_Sequence allows for a mode
// that has no matching code.
const Field_Codes Modes = Field_Codes_Of(Mode_Codes);

// Stores the short sequence name for the measurement mode. Mode 850 has index 5, so the record
// gets "MRA".
int Set_Sequence(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // The row is marked FIELD_OVERWRITE, but this test decides: a sequence name that is already set
  // stays. The null test on the code must come before the index is used below.
  if (value.code == nullptr || ima->g4.scanning_sequence != nullptr)
    return 1;
  // The result of the copy is handed back, so the row reader learns whether the text could be
  // stored.
  return Field_Copy_Text(ctx, &ima->g4.scanning_sequence, Sequence_Codes[value.code->value], row);
}

// The value is a set of bits, so one field can print several lines: 5 has bits 0 and 2 set and
// prints "Breath Gated" and "Breath Gate High". A value of 0 prints nothing, and bits above the
// fourth are ignored.
int Dump_Gating(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  static const char* const Modes_Of_Bits[] = {"Breath Gated", "ECG Gated", "Breath Gate High",
                                              "Breath Gate Threshold Remote"};
  for (unsigned bit = 0; bit < 4; ++bit)
    if ((value.integer & (1 << bit)) != 0)
      Siemens_Dump_Text(ctx, Section_Dump, "Gating Mode:", Modes_Of_Bits[bit]);
  return 1;
}

// The last number is 0 throughout because these codes are only printed and nothing is stored from
// them.
const Field_Code Filter_Codes[] = {{0, "No Filter", 0}, {1, "Symmetric", 0}, {2, "Asymmetric", 0}};
const Field_Codes Filters = Field_Codes_Of(Filter_Codes, 0, false, "Invalid");

// Offsets in this and the following groups count from the start of the measurement section, not
// from the start of the group. The measurement time is kept in seconds, whereas the sequence times
// further down are in milliseconds.
const Field_Row Administration_Rows[] = {
    FIELD_AT(12, FIELD_VAX, "measur. time:", "%-.2f sec", FIELD_OVERWRITE, g4.scan_time),
    FIELD_AT(16, FIELD_VAX, "patient weight:", "%-.2f", FIELD_OVERWRITE, g3.patient_weight),
    FIELD_SET_AT(40, FIELD_I32, 0, nullptr, nullptr, Dump_Measurement_Id, nullptr),
    FIELD_ROW(44, nullptr, FIELD_I32, 0, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, "measur mode:", "%s",
              &Modes, nullptr, Set_Sequence, "ima->g4.scanning_sequence"),
    FIELD_DUMP_AT(64, FIELD_I32, 0, "# fourier lines:", "%d"),
};
// These rows are only printed. The record's scanning sequence comes from the measurement mode at
// 44, not from the sequence name here.
const Field_Row Sequence_File_Rows[] = {
    FIELD_DUMP_AT(100, FIELD_TEXT, 64, "seq. name:", "%.64s"),
    FIELD_DUMP_AT(164, FIELD_TEXT, 8, "seq. orig:", "%.8s"),
    FIELD_DUMP_AT(172, FIELD_TEXT, 8, "seq. mode:", "%.8s"),
    FIELD_DUMP_AT(188, FIELD_I32, 0, "seq. code 1:", "%x"),
    FIELD_DUMP_AT(192, FIELD_I32, 0, "seq. code 2:", "%x"),
};
// TI and TR are stored in milliseconds, as read. The second echo's TR, the number of acquisitions
// and the flip angle go to the dump only.
const Field_Row Physical_Rows[] = {
    FIELD_AT(264, FIELD_VAX, "Inversion Time:", "%-.2f msec", FIELD_OVERWRITE, g4.mr.TI),
    FIELD_AT(268, FIELD_VAX, "Repetition Time:", "%-.2f msec", FIELD_OVERWRITE, g4.mr.TR),
    FIELD_DUMP_AT(272, FIELD_VAX, 0, "Second Echo TR:", "%-.2f msec"),
    FIELD_DUMP_AT(276, FIELD_I32, 0, "Num. Acquisition:", "%-d"),
    FIELD_DUMP_AT(284, FIELD_I32, 0, "Flip Angle:", "%-d deg"),
};
// Printed only: the echo count that the record keeps is the one at 512, among the echo parameters.
const Field_Row Phase_Correction_Rows[] = {
    FIELD_DUMP_AT(328, FIELD_I32, 0, "Num. of Echos:", "%-d"),
};
// Offset 400 is listed twice so that one stored value fills both dim.x and dim.y; the second row
// has no label, which keeps the value from being printed twice. The horizontal and vertical fields
// of view at 428 and 432 and the slice normals are only printed; the axis codes come from the side
// labels in the image text.
const Field_Row Slice_Rows[] = {
    FIELD_DUMP_AT(360, FIELD_I32, 0, "tot num of slices:", "%-d"),
    FIELD_AT(364, FIELD_I32, "actual slice num:", "%-d", FIELD_UNSET_ONLY, g1.image_num),
    FIELD_AT(368, FIELD_VAX, "slice pos sagittal:", "%-.2f mm", FIELD_OVERWRITE, g1.org.z),
    FIELD_AT(372, FIELD_VAX, "slice pos coronal:", "%-.2f mm", FIELD_OVERWRITE, g1.org.y),
    FIELD_AT(376, FIELD_VAX, "slice pos transvers:", "%-.2f mm", FIELD_OVERWRITE, g1.org.x),
    FIELD_DUMP_AT(380, FIELD_VAX, 0, "slice normal sag.:", "%-.2f mm"),
    FIELD_DUMP_AT(384, FIELD_VAX, 0, "slice normal cor.:", "%-.2f mm"),
    FIELD_DUMP_AT(388, FIELD_VAX, 0, "slice normal tran.:", "%-.2f mm"),
    FIELD_AT(392, FIELD_VAX, "slice thickness:", "%-.2f mm", FIELD_OVERWRITE, g1.thick.z),
    // The field of view fills the record's size only where nothing set it before.
    FIELD_AT(400, FIELD_VAX, "Fiel Of View:", "%-.2f mm", FIELD_UNSET_ONLY, g1.dim.x),
    FIELD_AT(400, FIELD_VAX, nullptr, nullptr, FIELD_UNSET_ONLY, g1.dim.y),
    FIELD_AT(404, FIELD_VAX, "slice posit:", "%-.2f mm", FIELD_OVERWRITE, g4.table_position),
    FIELD_DUMP_AT(408, FIELD_VAX, 0, "slice gap:", "%-.2f mm"),
    FIELD_DUMP_AT(424, FIELD_I32, 0, "num satur. pulses:", "%-d"),
    FIELD_DUMP_AT(428, FIELD_VAX, 0, "FOV Horiz:", "%-.2f mm"),
    FIELD_DUMP_AT(432, FIELD_VAX, 0, "FOV Vertical:", "%-.2f mm"),
    FIELD_DUMP_AT(440, FIELD_VAX, 0, "slice delay time:", "%-.2f msec"),
};
const Field_Row Echo_Rows[] = {
    FIELD_AT(512, FIELD_I32, "tot num. of echoes:", "%-d", FIELD_OVERWRITE, g4.mr.echo_train),
    FIELD_AT(520, FIELD_VAX, "echo time:", "%-.2f msec", FIELD_OVERWRITE, g4.mr.TE),
};
// The gating row has no label or format because Dump_Gating prints one line for each bit that is
// set.
const Field_Row Physiological_Rows[] = {
    FIELD_SET_AT(760, FIELD_I32, 0, nullptr, nullptr, Dump_Gating, nullptr),
    FIELD_DUMP_AT(764, FIELD_I32, 0, "ECG delay time:", "%-d"),
    FIELD_DUMP_AT(768, FIELD_VAX, 0, "Num. ECG trigger pulse:", "%-.2f msec"),
    FIELD_DUMP_AT(772, FIELD_I32, 0, "Breath Gate Thresh.:", "%-d"),
    FIELD_DUMP_AT(776, FIELD_I32, 0, "Num of Measur. Phases:", "%-d"),
};
const Field_Row Hardware_Rows[] = {
    FIELD_AT(884, FIELD_VAX, "Magnetic Field Strenght:", "%-.2f Tesla", FIELD_OVERWRITE,
             g4.mr.field_strength),
    FIELD_DUMP_AT(888, FIELD_VAX, 0, "Max. Voltage of ADC:", "%-.2f V"),
};
// Nucleus and coil names fill only empty fields, but the coil's field of view replaces the
// reconstruction diameter whatever it held.
const Field_Row Coil_Rows[] = {
    FIELD_TEXT_AT(980, 8, "Nucleus String:", "%-.8s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g4.mr.imaging_nucleus),
    FIELD_TEXT_AT(988, 32, "Coil String:", "%-.32s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g4.mr.receiving_coil),
    FIELD_AT(1020, FIELD_VAX, "Coil FOV:", "%-.2f mm", FIELD_OVERWRITE, g4.recon_diameter),
};
const Field_Row Receiver_Rows[] = {
    FIELD_DUMP_AT(1080, FIELD_VAX, 0, "Demodulator Gain:", "%-.2f db"),
    FIELD_DUMP_AT(1084, FIELD_VAX, 0, "Preamplifier Gain:", "%-.2f db"),
    FIELD_DUMP_AT(1088, FIELD_VAX, 0, "Intermediate Gain:", "%-.2f db"),
    FIELD_DUMP_AT(1092, FIELD_VAX, 0, "Cable Attenuation:", "%-.2f db"),
    FIELD_DUMP_AT(1096, FIELD_VAX, 0, "Reciever Total Gain:", "%-.2f db"),
    FIELD_DUMP_AT(1100, FIELD_I32, 0, "Low pass Filter Freq.:", "%-d Hz"),
    FIELD_DUMP_AT(1104, FIELD_VAX, 0, "Actual image scale fact:", "%-.2f"),
};
// The filter code at 1800 takes four bytes, so this group ends at 1804, the extent of the
// measurement section in Sections. It is the row that fixes that number.
const Field_Row K_Space_Rows[] = {
    FIELD_DUMP_AT(1264, FIELD_TEXT, 16, "image filter:", "%-.16s"),
    FIELD_CODE_DUMP_AT(1800, FIELD_I32, Filters, "Amplitude filter:"),
};

// The measurement fields by group, each printed after its sub-title.
struct Row_Group {
  const char* title;
  Field_Table rows;
};
// No record field is set by two of these groups, so their order shapes the dump and not the values
// kept.
const Row_Group Measurement_Groups[] = {
    {"---- Administration Parameters ----", Administration_Rows},
    {"---- Sequence File Parameters ----", Sequence_File_Rows},
    {"---- Sequence/Change Physical Parameters ----", Physical_Rows},
    {"---- Phase Correction Measur. & Calc. ----", Phase_Correction_Rows},
    {"---- Slice Parameters ----", Slice_Rows},
    {"---- Echo Parameters ----", Echo_Rows},
    {"---- Physiological Measurement ----", Physiological_Rows},
    {"---- Hardware Parameters ----", Hardware_Rows},
    {"---- Nucleus and Coil Parameters ----", Coil_Rows},
    {"---- Adjust Parameters: Receiver Channel ----", Receiver_Rows},
    {"---- Segmented K-Space Parameters ----", K_Space_Rows},
};

// Reads the groups one after another over the same section, with a sub-title before each, instead
// of one titled table as for the patient and image sections.
int NUMARIS_2_Measurement(HWND ctx, Brin_Image* ima, const Field_Block& section)
{
  Util_Message(ctx, MSG_TRACE_3, "in NUMARIS_2_Measurement()");
  Siemens_Dump_Title(ctx, "---- NUMARIS-2 Measurement information ----");
  for (const Row_Group& group : Measurement_Groups) {
    Dump_Subtitle(ctx, group.title);
    // A failed group ends the section at once. What earlier groups put into the record stays
    // there.
    if (!Field_Rows_Read(ctx, ima, group.rows, section, Section_Dump))
      return 0;
  }
  return 1;
}

// ---- image -------------------------------------------------------------------------------------

const Field_Code View_Codes[] = {{-1, "Caudal", 0}, {1, "Cranial", 0}};
const Field_Codes Views = Field_Codes_Of(View_Codes, 0, false, "Invalid");
// The stored value is the last number: code -1 gives 0x10 and code 1 gives 0x20. The sign runs the
// other way round from the Somatom Plus decoder, where a positive direction sign gives 0x10, so
// the two can't share a table.
const Field_Code Position_Codes[] = {{-1, "Head First", 0x10}, {1, "Feet First", 0x20}};
const Field_Codes Positions = Field_Codes_Of(Position_Codes, 0, false, "Invalid");
// The scanner's right and left lateral are the record's left and right decubitus.
const Field_Code Rotation_Codes[] = {
    {1, "Supine", 1}, {2, "Prone", 2}, {3, "Right Lateral", 4}, {4, "Left Lateral", 3}};
const Field_Codes Rotations = Field_Codes_Of(Rotation_Codes, 0, false, "Invalid");
// Only 0 is listed and the fallback text is "Yes", so a flip field with another value is printed
// as flipped. The flips are not applied to the record.
const Field_Code Flip_Codes[] = {{0, "No", 0}};
const Field_Codes Flips = Field_Codes_Of(Flip_Codes, 0, false, "Yes");

// A native file gets its matrix from the rows at 138 and 140, not from its size as the Somatom
// Plus reader does. They fill x and y only where these are unset, so dimensions known beforehand
// win. Window width and center follow the same rule, while the pixel minimum and maximum are
// overwritten.
const Field_Row Image_Rows[] = {
    FIELD_DUMP_AT(8, FIELD_I32, 0, "image mask:", "%-0x"),
    FIELD_DUMP_AT(128, FIELD_I16, 0, "image code:", "%-d"),
    FIELD_AT(138, FIELD_I16, "matrix X:", "%-d", FIELD_UNSET_ONLY, x),
    FIELD_AT(140, FIELD_I16, "matrix Y:", "%-d", FIELD_UNSET_ONLY, y),
    FIELD_SET_AT(148, FIELD_I16, 0, "nb bits/pix:", "%-d", Siemens_Set_Bits_Stored, nullptr),
    FIELD_DUMP_AT(154, FIELD_I16, 0, "Window upper value:", "%d"),
    FIELD_DUMP_AT(156, FIELD_I16, 0, "Window lower value:", "%d"),
    FIELD_AT(158, FIELD_I16, "Window width:", "%d", FIELD_UNSET_ONLY, g2.window_width),
    FIELD_AT(160, FIELD_I16, "Window center:", "%d", FIELD_UNSET_ONLY, g2.window_center),
    FIELD_DUMP_AT(172, FIELD_I16, 0, "Magnified Area X pos:", "%-d"),
    FIELD_DUMP_AT(174, FIELD_I16, 0, "Magnified Area Y pos:", "%-d"),
    FIELD_DUMP_AT(176, FIELD_I16, 0, "Magnified Area X dim:", "%-d"),
    FIELD_DUMP_AT(178, FIELD_I16, 0, "Magnified Area Y dim:", "%-d"),
    FIELD_AT(184, FIELD_I16, "Min Pixel Value:", "%-d", FIELD_OVERWRITE, g2.pix_min_image),
    FIELD_AT(186, FIELD_I16, "Max Pixel Value:", "%-d", FIELD_OVERWRITE, g2.pix_max_image),
    FIELD_CODE_DUMP_AT(194, FIELD_I16, Views, "View Direction:"),
    FIELD_CODE_AT(196, FIELD_I16, Positions, "Patient Position 1:", "%s", FIELD_OVERWRITE,
                  g3.patient_orientation),
    FIELD_CODE_AT(198, FIELD_I16, Rotations, "Patient Position 2:", "%s", FIELD_OVERWRITE,
                  g3.patient_rotation),
    FIELD_CODE_DUMP_AT(204, FIELD_I16, Flips, "Image Flip left/right:"),
    FIELD_CODE_DUMP_AT(206, FIELD_I16, Flips, "Image Flip up/down:"),
    FIELD_DUMP_AT(208, FIELD_I16, 0, "Image Rotation :", "%-d deg"),
};

// The rows reach byte 208 + 2 = 210, the extent set for this section in Sections; the two have to
// change together.
int NUMARIS_2_Image(HWND ctx, Brin_Image* ima, const Field_Block& section)
{
  return Siemens_Read_Titled_Rows(ctx, ima, section, "NUMARIS_2_Image",
                                  "---- NUMARIS-2 Image information ----",
                                  Image_Rows, Section_Dump);
}

// ---- image text --------------------------------------------------------------------------------

// Where the image text keeps its orientation labels (their second character is read) and the
// scanner family.
constexpr uint32_t Top_Label = 391;
// The label is four characters long in the dump, at 403 to 406, and the axis code is taken from
// the one at 404.
constexpr uint32_t Right_Label = 403;
constexpr uint32_t Family = 411;

// The axis codes of a side label's second character, as the right and the top label give them.
struct Side_Code {
  char letter;
  uint8_t row;     // right label
  uint8_t column;  // top label
};
// A row runs towards the right label, so its code is the direction of that letter; a column runs
// away from the top label, so its code is the opposite direction. With L on the right and A at the
// top, the row code is AXIS_PLUS_X and the column code AXIS_PLUS_Y.
const Side_Code Side_Codes[] = {
    {'R', AXIS_MINUS_X, AXIS_PLUS_X}, {'L', AXIS_PLUS_X, AXIS_MINUS_X},
    {'H', AXIS_PLUS_Z, AXIS_MINUS_Z}, {'F', AXIS_MINUS_Z, AXIS_PLUS_Z},
    {'A', AXIS_MINUS_Y, AXIS_PLUS_Y}, {'P', AXIS_PLUS_Y, AXIS_MINUS_Y}};

// Matches capital letters only. Null for a blank or another character tells the caller to leave
// the axis code as it is.
const Side_Code* Side_Of(unsigned char letter)
{
  for (const Side_Code& side : Side_Codes)
    if (side.letter == letter)
      return &side;
  return nullptr;
}

// Stands outside the tables because the text to store isn't copied from the block:
// NUMARIS_2_Image_Text passes a fixed name, and this row supplies the target field and the rule
// that a model already set is kept.
const Field_Row Model_Row = FIELD_TEXT_AT(Family, 9, nullptr, nullptr, FIELD_UNSET_ONLY, g4.model);

// Draws the box line by line. The blanks and text widths between the borders add up to 33 on each
// line, for example 2 + 11 + 7 + 11 + 2 for the paired columns, so changing a width means changing
// the blanks beside it.
void Dump_Box(HWND ctx, const Field_Block& section)
{
  // With the dump off, none of the strings below is built.
  if (Header_Dump_Level == 0)
    return;
  auto text = [&section](uint32_t offset, uint32_t width) {
    return Siemens_Text_At(section, offset, width);
  };
  auto line = [ctx](const std::string& text) {
    Util_Message(ctx, Header_Dump_Level, STYLE_BLACK " %s", text.c_str());
  };
  const std::string empty = "|                                 |";
  line("+----------" STYLE_EMPH_ON " NUMARIS-2 " STYLE_EMPH_OFF "------------+");
  line("|" STYLE_COLOUR3 + text(2, 14) + " " + text(20, 11) + " " STYLE_BLACK "      |");
  for (uint32_t offset : {35u, 68u, 101u, 135u, 168u, 192u})
    line("|" + text(offset, 33) + "|");
  // Two columns of five texts, each 11 characters wide. For k = 2 the left one comes from 255 and
  // the right one from 310; the left column's last text ends at 288, where the right column's
  // first begins.
  for (uint32_t k = 0; k < 5; ++k)
    line("|  " + text(233 + 11 * k, 11) + "       " + text(288 + 11 * k, 11) + "  |");
  line(empty);
  line("| label top:   " + text(Top_Label, 4) + "               |");
  line("| label right: " + text(Right_Label, 4) + "               |");
  line(empty);
  line("|   " + text(Family, 9) + "  " + text(420, 6) + "             |");
  line("|   " + text(426, 25) + "     |");
  line("+---------------------------------+");
}

int NUMARIS_2_Image_Text(HWND ctx, Brin_Image* ima, const Field_Block& section)
{
  Util_Message(ctx, MSG_TRACE_3, "in NUMARIS_2_Image_Text()");
  Dump_Box(ctx, section);
  // The + 1 picks the second character of the label. An unknown letter leaves the row code that
  // the record already had.
  if (const Side_Code* side = Side_Of(section.bytes[Right_Label + 1]))
    ima->g1.orient_row = side->row;
  if (const Side_Code* side = Side_Of(section.bytes[Top_Label + 1]))
    ima->g1.orient_col = side->column;
  // Both codes are needed, but either may have been set before this section was read. One known
  // axis alone doesn't set the flag.
  if (ima->g1.orient_row != 0 && ima->g1.orient_col != 0)
    ima->flags |= FLAG_AXIS_TRUST_1;
  const unsigned char* family = section.bytes + Family;
  // Six characters are compared, so "MAGNET" is enough to match, yet the full name is what gets
  // stored. The modality is set even when a model is already present.
  if (memcmp(family, "MAGNETOM", 6) == 0) {
    ima->modality = BRIN_MODALITY('M', 'R');
    return Siemens_Store_Text(ctx, ima, Model_Row, "MAGNETOM");
  }
  if (memcmp(family, "SOMATOM", 6) == 0) {
    ima->modality = BRIN_MODALITY('C', 'T');
    return Siemens_Store_Text(ctx, ima, Model_Row, "SOMATOM");
  }
  // A family that is neither of the two isn't an error: modality and model stay as they were.
  return 1;
}

// ---- the block ---------------------------------------------------------------------------------

// In the order they are decoded.
const Siemens_Section Sections[] = {
    {"Instalation", ENTRY_INSTALLATION, 64, NUMARIS_2_Installation},
    {"Patient", ENTRY_PATIENT, 124, NUMARIS_2_Patient},
    {"Image", ENTRY_IMAGE, 210, NUMARIS_2_Image},
    {"Measurement", ENTRY_MEASUREMENT, 1804, NUMARIS_2_Measurement},
    {"Image Text", ENTRY_IMAGE_TEXT, 451, NUMARIS_2_Image_Text},
};

// Reads the entries that lie inside the block and fits the record size.
void Read_Directory(const unsigned char* block, uint32_t size, Directory* directory)
{
  // Kept unsigned, so a large entry size moves the entries past the block instead of before it.
  // This word and the next are covered by the caller's check for six bytes.
  const uint16_t entry_words = static_cast<uint16_t>(Util_Get_Short(0, block + 2));
  directory->record_size = static_cast<uint16_t>(Util_Get_Short(0, block + 4));
  for (int i = 0; i < ENTRY_COUNT; ++i) {
    // The factor 2 turns the entry size from words into bytes. The sum is formed in 64 bits.
    const uint64_t start = Entries_Start + 2ull * entry_words * static_cast<uint64_t>(i);
    // Measured against the bytes actually held, so a short value loses its later entries: with an
    // sz_entry of 2, entry 10 starts at 48 and needs 52 bytes, and is absent from a value of 50.
    directory->present[i] = start + Entry_Size <= size;
    directory->first[i] = directory->present[i] ? Util_Get_Short(0, block + start) : 0;
    directory->second[i] = directory->present[i] ? Util_Get_Short(0, block + start + 2) : 0;
  }
  // Tests the five decoded sections and not the pixel entry, because pixels may well lie beyond
  // the block. The limit is the full block size even when fewer bytes are held, so a short value
  // doesn't by itself shrink the record size. Absent entries give -1 and never count.
  auto any_past_block = [directory]() {
    for (const Siemens_Section& section : Sections)
      if (Part_Offset(*directory, section.entry) > NUMARIS_2_Block_Size)
        return true;
    return false;
  };
  // Each pass works the offsets out anew from the halved size. The floor limits when halving goes
  // on, not its result: 2048 can go to 1024 and 512, and 1500 to 750 and then 375. The loop ends
  // at the floor even if a section still starts past the block.
  while (directory->record_size > Record_Size_Floor && any_past_block())
    directory->record_size /= 2;
}

// Prints the places after the record size has been fitted, then the raw entry words. It changes
// nothing in the record.
void Dump_Directory(HWND ctx, const Directory& directory, int entries, uint32_t pixel_offset)
{
  static const struct {
    const char* label;
    int entry;
  } Offsets[] = {{"offset_installation:", ENTRY_INSTALLATION},
                 {"offset_measurement:", ENTRY_MEASUREMENT},
                 {"offset_image_text:", ENTRY_IMAGE_TEXT},
                 {"offset_patient:", ENTRY_PATIENT},
                 {"offset_image:", ENTRY_IMAGE}};
  for (const auto& offset : Offsets)
    if (directory.present[offset.entry])
      Siemens_Dump_Number(ctx, Directory_Dump, offset.label, Part_Offset(directory, offset.entry));
  // This is the offset in force, which is the caller's own when entry 3 names no usable place.
  Siemens_Dump_Number(ctx, Directory_Dump, "ima->ima_offset:", pixel_offset);
  // nb_entry limits only this listing. As the caller refuses more than 10, entry 10 isn't listed
  // here, though its place is printed above as offset_image. A negative count lists nothing.
  for (int i = 0; i < entries && i < ENTRY_COUNT; ++i) {
    if (!directory.present[i])
      continue;
    Siemens_Dump_Entry(ctx, Directory_Dump, i, directory.first[i], directory.second[i]);
  }
}

// Shows the words as stored, so sz_record here can be larger than the record size that the offsets
// are worked out with.
const Field_Row Directory_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_I16, 0, "nb_entry:", "%d"),
    FIELD_DUMP_AT(2, FIELD_U16, 0, "sz_entry:", "%d"),
    FIELD_DUMP_AT(4, FIELD_U16, 0, "sz_record:", "%d"),
};

}  // namespace

// Decodes the block in a fixed order: the directory first, since it gives every offset, then the
// place of the pixels, then the sections. It serves both the native reader and the hook, so the
// record may already hold values when it starts. A return of 0 can leave the record partly filled.
int Siemens_NUMARIS_2_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                    uint32_t length)
{
  Util_Message(ctx, MSG_REPORT, "in Siemens_NUMARIS_2_Read_Header_2(SWAB=%04x)",
               ima->NEMA_transfert);
  Util_Message(ctx, MSG_TRACE_3, "in Siemens_NUMARIS_2_Read_Header_2()");
  // A DICOM value may be shorter than the block, or longer: only the block's bytes that it
  // holds are read.
  const uint32_t size = length < NUMARIS_2_Block_Size ? length : NUMARIS_2_Block_Size;
  // Only the three leading words are required here; entries and sections are each checked against
  // the held size later.
  if (!Siemens_Block_Holds(ctx, ima, block, size, Directory_Words_Size))
    return 0;
  // The count is used for this refusal and for the listing. It doesn't decide which entries are
  // read, so 0 or a negative number passes.
  const int entries = Util_Get_Short(0, block);
  if (entries > Entries_Max)
    return 0;
  const Field_Block whole = {block, size, 0, Conv_Input_Record_Name(ima)};
  Siemens_Dump_Title(ctx, "------ SIEMENS NUMARIS-2 Raw ------");
  Field_Rows_Read(ctx, ima, Directory_Rows, whole, Directory_Dump);

  // Not initialised here because Read_Directory sets each member, including the words of absent
  // entries.
  Directory directory;
  Read_Directory(block, size, &directory);
  // The pixels start where entry 3 says; without a usable entry they stay where the caller
  // put them (after the block for a file of this format).
  const int64_t pixels = Part_Offset(directory, ENTRY_PIXELS);
  // Offset 0 counts as usable; only negative ones are passed over. Since the record size has been
  // fitted by now, halving it moves the pixels too: word 13 means 4096 with 512-byte records and
  // 8192 with 1024-byte ones.
  if (pixels >= 0)
    ima->file_offset = static_cast<uint32_t>(pixels);
  Dump_Directory(ctx, directory, entries, ima->file_offset);
  Siemens_Dump_Title(ctx, "---- Original NUMARIS-2 Header ----");

  // Each section gets its offset from the directory, negative ones included. The first section
  // that reports failure ends the decoding.
  for (const Siemens_Section& section : Sections)
    if (!Siemens_Read_Section(ctx, ima, whole, section, Part_Offset(directory, section.entry),
                              SECTION_EXTENT))
      return 0;
  return 1;
}

// Prepares the record for a native file and then has the header block read and handed to the
// decoder above. No modality is given to Field_One_Image, as the Somatom Plus reader does, because
// here the family name in the image text decides between MR and CT.
int Siemens_NUMARIS_2_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Siemens_NUMARIS_2_Read_Header()");
  Field_One_Image(ima, 0);
  // The pixel layout is set here and not in the decoder, so a call through the hook doesn't pass
  // these two lines.
  ima->g2.pix_store = 16;
  ima->g2.pix_sign = 0;
  if (!Siemens_Set_Manufacturer(ctx, ima))
    return 0;
  return Conv_Input_With_Header_Block(ctx, ima, NUMARIS_2_Block_Size,
                                      Siemens_NUMARIS_2_Read_Header_2);
}

// Makes the decoder reachable in two ways: through the format table for native files and through
// the hook for header blocks found elsewhere. Both have to be in place before such data is read.
void Siemens_NUMARIS_2_Register(void)
{
  Siemens_Native_Register(FORMAT_SIEMENS_NUMARIS_2, Siemens_NUMARIS_2_Read_Header);
  Siemens_NUMARIS_2_Read_Header_2_Hook = Siemens_NUMARIS_2_Read_Header_2;
}
