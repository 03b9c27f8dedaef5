// GE CT 9800 images: the directory of six blocks, the global, exam and image headers as field
// tables printed in their order, the image map kept with the record, and the pixel stream.
#include "local_Ge_CT9800.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_time_fct.h"
#include "local_Ge_Signa_5_header.h"
#include "local_Ge_Signa_5_image.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Everything read through the byte-order helpers uses this one mode: directory words, dates, table
// fields and the image map. Next_Pixel puts its two-byte codes together by hand, high byte first,
// to match.
constexpr Byte_Order_Mode Big_Endian = 1;
constexpr uint32_t Directory_Size = 512;
constexpr uint32_t Block_Unit = 512;
// The greatest difference between the pixel size and the field of view over the matrix, mm.
constexpr double Pixel_Size_Tolerance = 0.01;
// Must stay equal to the scout entry of File_Type_Codes, since Is_Scout compares the raw word and
// does not go through that table.
constexpr int16_t File_Type_Scout = 2;
// The same offset as the File Type row of Image_Rows; the two have to move together.
constexpr uint32_t File_Type_Offset = 434;

// The label padded to 22 characters, then the value; some units stand in the label's colour.
const Field_Dump CT9800_Dump = {STYLE_BLACK, STYLE_BLUE, 22};

// ---- the directory -----------------------------------------------------------------------------

enum Block_Index { GLOBAL, EXAM, IMAGE, IMAGE_2, MAP, DATA, BLOCK_COUNT };

// The labels of the trace lines ("global:    %06x (%d)") and of the refusals.
const char* const Block_Labels[BLOCK_COUNT] = {"global:",   "exam:",    "ima head:",
                                               "ima head2:", "ima map:", "ima data:"};
// Indexed by Block_Index like Block_Labels, so a change to the enumeration's order must be
// repeated in both arrays.
const char* const Block_Names[BLOCK_COUNT] = {"global", "exam", "ima head", "ima head2",
                                              "ima map", "ima data"};

// Both numbers are bytes, already converted from the directory's words. They are signed and 64
// bits wide so that a bad word stays visibly negative until Read_Block tests it.
struct Block_Place {
  int64_t start;
  int64_t size;  // 0 or less for a negative size value
};

// A block starts at 4 x (v / 2), the division truncating toward zero, and holds (v + 1) x 512
// bytes.
void Read_Directory(HWND ctx, const unsigned char* directory, Block_Place* places)
{
  for (int i = 0; i < BLOCK_COUNT; ++i) {
    // The six start words lie at 66 to 76 and the six size words at 78 to 88, both in Block_Index
    // order. A start word of 5 gives 5 / 2 = 2 and so byte 8; a word of -3 gives -1 and so byte
    // -4.
    const int16_t start = Util_Get_Short(Big_Endian, directory + 66 + 2 * i);
    const int16_t size = Util_Get_Short(Big_Endian, directory + 78 + 2 * i);
    // The size is widened before the multiplication because Block_Unit is unsigned: in 32 bits a
    // negative size would wrap to a huge positive one. A word of 3 gives 2048 bytes, -1 gives 0
    // and -2 gives -512.
    places[i] = {4 * static_cast<int64_t>(start / 2), (static_cast<int64_t>(size) + 1) * Block_Unit};
    Util_Message(ctx, MSG_TRACE, "%-11s%06x (%d)", Block_Labels[i], static_cast<unsigned>(places[i].start),
                 static_cast<int>(places[i].size));
  }
}

// Lets a unique_ptr release buffers with free instead of delete, so every early return of the
// readers gives its block back.
struct Freed {
  void operator()(unsigned char* bytes) const { free(bytes); }
};
using Block_Bytes = std::unique_ptr<unsigned char, Freed>;

// Reads `bytes` bytes at the block's start. A negative size is refused, and a block outside the
// input fails as a seek or a short read, before anything is allocated.
Block_Bytes Read_Block(HWND ctx, Conv_Input* in, int index, const Block_Place& place,
                       uint64_t bytes)
{
  // The test uses the directory's size and not the requested byte count, so callers may cast a
  // negative size to unsigned for that argument: it is refused here before the count is used. The
  // message turns the bytes back into the directory's word, 0 giving -1 and -512 giving -2.
  if (place.size <= 0) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "Invalid block size in GE CT 9800 directory: %s (" STYLE_BLUE
                                "%d" STYLE_BLACK ")",
                 Block_Names[index], static_cast<int>(place.size / Block_Unit - 1));
    return nullptr;
  }
  // Tested while still signed, because the cast below would turn a negative start into a very
  // large offset. A start word of -1 does not get here, as -1 / 2 is 0.
  if (place.start < 0) {
    Conv_Input_Seek_Failed(ctx, in, place.start);
    return nullptr;
  }
  if (!Conv_Input_Seek(ctx, in, static_cast<uint64_t>(place.start)))
    return nullptr;
  // The buffer passes straight into the owning pointer, which is null when the read fails, so
  // callers need only one null test.
  return Block_Bytes(Conv_Input_Read_Buffer(ctx, in, static_cast<size_t>(bytes), "buf"));
}

// ---- dates ----------------------------------------------------------------------------------

// Six numbers at a row's offset: month, day, year, hour, minute, second.
struct Six_Numbers {
  int month, day, year, hour, minute, second;
};

// Goes back to the raw bytes of the block and ignores the converted value, because the date rows
// are declared as 12 characters of text although they hold six binary 16-bit words.
Six_Numbers Six_At(HWND ctx, const Field_Row& row, const Field_Value& value)
{
  const unsigned char* at = value.block->bytes + row.offset;
  const Six_Numbers n = {Util_Get_Short(Big_Endian, at),     Util_Get_Short(Big_Endian, at + 2),
                         Util_Get_Short(Big_Endian, at + 4), Util_Get_Short(Big_Endian, at + 6),
                         Util_Get_Short(Big_Endian, at + 8), Util_Get_Short(Big_Endian, at + 10)};
  Util_Message(ctx, MSG_TRACE_2, "month:%d day:%d year:%d H:%d M:%d S:%d", n.month, n.day, n.year,
               n.hour, n.minute, n.second);
  return n;
}

// The date and time of the numbers as the C library's local time reads them; an empty text
// without a date or when the time cannot be converted.
void Calendar_Text(const Six_Numbers& n, char* text)
{
  text[0] = '\0';
  // Only an all-zero date counts as absent; a time of day standing beside it is then dropped as
  // well.
  if (n.month == 0 && n.day == 0 && n.year == 0)
    return;
  // The time is folded into fractional hours and split again below, so that an excess carries
  // upward: 10 hours 75 minutes becomes 11.25 and then 11:15.
  const double hours = n.hour + n.minute / 60.0 + n.second / 3600.0;
  struct tm when = {};
  // tm_year counts from 1900, so a full year such as 1986 is reduced to 86, while a two-digit 86
  // is taken as it stands.
  when.tm_year = n.year > 1000 ? n.year - 1900 : n.year;
  when.tm_mon = n.month - 1;
  when.tm_mday = n.day;
  when.tm_hour = static_cast<int>(hours);
  const double minutes = (hours - when.tm_hour) * 60.0;
  when.tm_min = static_cast<int>(minutes);
  // The added half second makes the truncation round, which absorbs the error of the fractions:
  // 13:45:30 leaves 45.5 minutes, then 30.5, and so 30 seconds. A result of 60 is carried into the
  // minute by mktime.
  when.tm_sec = static_cast<int>((minutes - when.tm_min) * 60.0 + 0.5);
  // A negative value leaves it to mktime to find out whether daylight saving time applied on that
  // date.
  when.tm_isdst = -1;
  const time_t seconds = mktime(&when);
  if (seconds != static_cast<time_t>(-1))
    GE_Dump_Date(static_cast<int64_t>(seconds), text);
}

// Prints the start or end of the exam and stores nothing, which is why the record has no name
// here.
int Dump_Calendar(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  char text[GE_DUMP_DATE_SIZE];
  Calendar_Text(Six_At(ctx, row, value), text);
  GE_Dump_Text(ctx, row, value, text);
  return 1;
}

// Shared by the study and image dates. The numbers go to the record without the calendar
// arithmetic of Calendar_Text, and the printed line is made from the stored date and time, so it
// shows what the record holds.
int Set_Date_Time(HWND ctx, Brin_Date* date, Brin_Time* time, const Field_Row& row,
                  const Field_Value& value)
{
  const Six_Numbers n = Six_At(ctx, row, value);
  Brin_Date_Set(date, n.year, n.month, n.day);
  Brin_Time_Set_Int(time, n.hour, n.minute, n.second);
  GE_Dump_Text(ctx, row, value, Brin_Date_Time_To_Str(date, time));
  return 1;
}

// Called from the global header's creation date row, the one row of that header that changes the
// record.
int Set_Study_Date(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  return Set_Date_Time(ctx, &ima->g1.study_date, &ima->g1.study_time, row, value);
}

// Called from the image header's creation date row, so each image keeps a date apart from that of
// its study.
int Set_Image_Date(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  return Set_Date_Time(ctx, &ima->g1.image_date, &ima->g1.image_time, row, value);
}

// ---- setters of the image header ---------------------------------------------------------------

// What the image header's rows leave for the header read. One header read runs at a time.
struct CT9800_Values {
  // Set by Keep_Map_Used and tested by GE_CT9800_Read_Header_2 once the image header has been
  // read.
  bool map_used;
};
// Shared state at file scope, because a row's setter receives only the record and the field. Two
// header reads at once would overwrite each other's flag.
CT9800_Values Values;

// Speaks at the level of the header dump and is silent when that level is 0. It does not end the
// read: the setters that call it still return 1.
void Warn_Invalid(HWND ctx, const char* field, int64_t code)
{
  if (Header_Dump_Level != 0)
    Util_Message(ctx, Header_Dump_Level, MSG_WARNING_HEAD "Invalid value for %s (val=%d)", field,
                 static_cast<int>(code));
}

// Looks ahead to the file type in the raw block, because the rows that set the image size come
// before the File Type row and scan_type is not yet filled in by then. A block that was accepted
// has at least 512 bytes, so the word at 434 lies inside it.
bool Is_Scout(const Field_Value& value)
{
  return Util_Get_Short(Big_Endian, value.block->bytes + File_Type_Offset) == File_Type_Scout;
}

// An image that is not a scout is square, and this one number gives both sides. For a scout the
// value is left alone and the two setters below supply width and height.
int Set_Image_Size(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (!Is_Scout(value))
    ima->x = ima->y = static_cast<uint16_t>(value.integer);
  return 1;
}

// A scout is as wide as the number of detectors per view; for other images the field leaves x as
// Set_Image_Size stored it.
int Set_Detectors(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (Is_Scout(value))
    ima->x = static_cast<uint16_t>(value.integer);
  return 1;
}

// A scout has one row for each view, so together with Set_Detectors this gives its usually unequal
// sides.
int Set_Views(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (Is_Scout(value))
    ima->y = static_cast<uint16_t>(value.integer);
  return 1;
}

// Stores the table's translated value, 0x10 for code 1 and 0x20 for code 2, and not the file's own
// number. A code outside the table leaves the field as it was.
int Set_Entry(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.code != nullptr)
    ima->g3.patient_orientation = static_cast<uint8_t>(value.code->value);
  else
    Warn_Invalid(ctx, "Patient orient.", value.integer);
  return 1;
}

// Follows the same rule as Set_Entry: file code 1 is stored as 2 and code 2 as 1, and an unlisted
// code changes nothing but gives a warning.
int Set_Position(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.code != nullptr)
    ima->g3.patient_rotation = static_cast<uint8_t>(value.code->value);
  else
    Warn_Invalid(ctx, "AP orient.", value.integer);
  return 1;
}

// "yes" for 1, "no" for any other value.
void Dump_Yes_No(HWND ctx, const Field_Row& row, const Field_Value& value)
{
  GE_Dump_Text(ctx, row, value, value.integer == 1 ? "yes" : "no");
}

int Set_Contrast(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  Dump_Yes_No(ctx, row, value);
  // Any value other than 0 marks the record, a wider test than that of the printed word, which is
  // yes for 1 alone.
  ima->g4.contrast_route = value.integer != 0 ? 1 : 0;
  return 1;
}

// An odd value, positive or negative, asks for the image map.
int Keep_Map_Used(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  Dump_Yes_No(ctx, row, value);
  // The lowest bit is tested instead of a remainder compared with 1, because -1 % 2 is -1 in C++
  // while -1 & 1 is 1.
  Values.map_used = (value.integer & 1) != 0;
  return 1;
}

// The diameter goes to two places, as the reconstruction diameter and as the horizontal field of
// view. The second may be cleared again by Check_Pixel_Size, the first stays.
int Set_X_Diameter(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.recon_diameter = Util_Saturate_Float(value.real);
  ima->g1.dim.x = ima->g4.recon_diameter;
  return 1;
}

// A pixel size that the field of view over the matrix does not give takes the place of the
// field of view, side by side.
bool Size_Differs(float dim, uint16_t pixels, double pixel_size)
{
  // The zero test comes first and keeps the division from running without a matrix. With 250 mm
  // over 512 pixels, 0.4883 mm, a stated size of 0.49 agrees within the tolerance and one of 0.98
  // differs.
  return pixels == 0 || std::fabs(static_cast<double>(dim) / pixels - pixel_size) > Pixel_Size_Tolerance;
}

// Needs the matrix and both diameters, so its row has to follow theirs. Each side is judged alone:
// with 250 mm both ways, 512 x 400 pixels and a stated size of 0.49, x keeps its field of view,
// while y, at 0.625, gets dim.y 0 and thick.y 0.49.
int Check_Pixel_Size(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const float size = Util_Saturate_Float(value.real);
  if (Size_Differs(ima->g1.dim.x, ima->x, value.real)) {
    ima->g1.dim.x = 0.0f;
    ima->g1.thick.x = size;
  }
  if (Size_Differs(ima->g1.dim.y, ima->y, value.real)) {
    ima->g1.dim.y = 0.0f;
    ima->g1.thick.y = size;
  }
  return 1;
}

int Set_File_Type(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.code == nullptr) {
    Warn_Invalid(ctx, "File Type", value.integer);
    return 1;
  }
  // Assigned and not merged, so earlier bits of the scan type are lost; the scout's plane must
  // therefore be added after this row has run. An unlisted code never gets here and leaves the
  // scan type as it was.
  ima->scan_type = static_cast<uint16_t>(value.code->value);
  if (ima->scan_type == SCAN_AXIAL)
    ima->flags |= FLAG_AXIS_TRUST_1;
  return 1;
}

// Relies on Set_File_Type having run, since it adds a plane only where the scout bit is already
// set. Other images keep their scan type whatever this field holds.
int Add_Scout_Plane(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if ((ima->scan_type & SCAN_SCOUT) == 0)
    return 1;
  const int64_t code = GE_Code_Of(value);
  if (code == 1) {
    ima->scan_type |= SCAN_SAGITTAL;
    return 1;
  }
  // An unlisted code also ends with the coronal plane, so a scout leaves here with a plane in any
  // case; only the warning tells the two apart.
  ima->scan_type |= SCAN_CORONAL;
  if (code != 2)
    Warn_Invalid(ctx, "Scout Orient.", code);
  return 1;
}

// ---- the three headers -----------------------------------------------------------------------

// The codes are signed 16-bit values, so that a warning shows a negative code as the file holds
// it; the six numbers of a date take 12 bytes.
const Field_Row Global_Rows[] = {
    FIELD_DUMP_AT(6, FIELD_TEXT, 2, "Revision Code:", "%2.2s"),
    FIELD_DUMP_AT(32, FIELD_TEXT, 14, "File Name:", "%s"),
    FIELD_OWN_AT(12, FIELD_TEXT, 12, "Exam Creation date:", "%s", Set_Study_Date),
};

// The codes without a value serve the printed line only; nothing of them enters the record.
const Field_Code Exam_DAS_Codes[] = {{0, "CW", FIELD_NO_VALUE}, {1, "CCW", FIELD_NO_VALUE}};
const Field_Codes Exam_DAS = Field_Codes_Of(Exam_DAS_Codes, 0, false, "");

// Mixes rows that only print with rows that name a field of the record. The furthest row ends at
// byte 300, well within the smallest block that Read_Block accepts.
const Field_Row Exam_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_TEXT, 2, "Revision Code:", "%2.2s"),
    FIELD_DUMP_AT(2, FIELD_I16, 0, "CT System Number:", "%-d"),
    FIELD_DUMP_AT(4, FIELD_I16, 0, "CT Station ID:", "%-d"),
    FIELD_AT(6, FIELD_I16, "Exam Number:", "%-d", FIELD_OVERWRITE, g1.study_num),
    FIELD_TEXT_ONCE_AT(22, 12, "Patient ID:", "%12.12s", g3.patient_ID),
    FIELD_TEXT_AT(34, 30, "Patient Name:", "%30.30s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_AT(64, 30, "Refering Physician:", "%30.30s", FIELD_OVERWRITE, g3.physician),
    FIELD_TEXT_ONCE_AT(94, 24, "Hospital:", "%24.24s", g3.hospital_name),
    FIELD_DUMP_AT(148, FIELD_TEXT, 4, "Operator Initials:", "%4.4s"),
    FIELD_TEXT_ONCE_AT(152, 80, "Exam Description:", "%80.80s", g1.study_comment),
    FIELD_DUMP_AT(232, FIELD_I16, 0, "Number of scouts:", "%d"),
    // The file gives the axials no place of their own: the line shows the scouts' number.
    FIELD_DUMP_AT(232, FIELD_I16, 0, "Number of axials:", "%d"),
    FIELD_OWN_AT(244, FIELD_TEXT, 12, "Exam Start:", "%s", Dump_Calendar),
    FIELD_OWN_AT(256, FIELD_TEXT, 12, "Exam End:", "%s", Dump_Calendar),
    FIELD_DUMP_AT(272, FIELD_I16, 0, "Detector Type:", "%-d"),
    FIELD_DUMP_AT(274, FIELD_I16, 0, "Number of Detectors:", "%-d"),
    FIELD_DUMP_AT(280, FIELD_IBM, 0, "Detector Spacing:", "%.3f mm"),
    FIELD_AT(284, FIELD_IBM, "Dist Source-Detector", "%.3f", FIELD_OVERWRITE,
             g4.dist_source_detector),
    FIELD_AT(288, FIELD_IBM, "Dist Source-Center:", "%.3f", FIELD_OVERWRITE,
             g4.dist_source_patient),
    FIELD_DUMP_AT(294, FIELD_TEXT, 4, "DAS Type:", "%4.4s"),
    FIELD_CODE_DUMP_AT(298, FIELD_I16, Exam_DAS, "DAS read dir. :"),
};

const Field_Code Group_Type_Codes[] = {
    {2, "scout", FIELD_NO_VALUE}, {3, "standard", FIELD_NO_VALUE}, {4, "dynamic", FIELD_NO_VALUE}};
const Field_Codes Group_Types = Field_Codes_Of(Group_Type_Codes, 0, false, "");
const Field_Code Recon_FOV_Codes[] = {{1, "head", FIELD_NO_VALUE},
                                      {2, "small", FIELD_NO_VALUE},
                                      {3, "med", FIELD_NO_VALUE},
                                      {4, "large", FIELD_NO_VALUE}};
const Field_Codes Recon_FOVs = Field_Codes_Of(Recon_FOV_Codes, 0, false, "");
// The third number is what Set_Entry stores in the record; the first is what the file holds.
const Field_Code Entry_Codes[] = {{1, "head first", 0x10}, {2, "feet first", 0x20}};
const Field_Codes Entries = Field_Codes_Of(Entry_Codes);
const Field_Code Position_Codes[] = {
    {1, "prone", 2}, {2, "supine", 1}, {3, "left lateral", 3}, {4, "right lateral", 4}};
const Field_Codes Positions = Field_Codes_Of(Position_Codes);
const Field_Code Bowtie_Codes[] = {{1, "body", FIELD_NO_VALUE}, {2, "head", FIELD_NO_VALUE}};
const Field_Codes Bowties = Field_Codes_Of(Bowtie_Codes, 0, false, "");
// The same two directions as in the exam header, but numbered from 1 instead of 0, so the two
// headers cannot share a table.
const Field_Code Image_DAS_Codes[] = {{1, "CW", FIELD_NO_VALUE}, {2, "CCW", FIELD_NO_VALUE}};
const Field_Codes Image_DAS = Field_Codes_Of(Image_DAS_Codes, 0, false, "");
// A value of 0 marks a known type without scan type bits: it clears the scan type and gives no
// warning, unlike a code missing from the table.
const Field_Code File_Type_Codes[] = {
    {1, "prospective", SCAN_AXIAL}, {2, "scout", SCAN_SCOUT}, {3, "retrospective", 0},
    {4, "segmented", 0},            {5, "screen save", SCAN_SCRN_SAVE}, {6, "plot", 0}};
const Field_Codes File_Types = Field_Codes_Of(File_Type_Codes);
const Field_Code Scout_Codes[] = {{1, "AP", FIELD_NO_VALUE}, {2, "Lateral", FIELD_NO_VALUE}};
const Field_Codes Scouts = Field_Codes_Of(Scout_Codes);

// The order carries meaning beyond the printout. The matrix rows (246, 262, 272) and the diameters
// (286, 290) must precede the pixel size at 430, which is compared with them, and the file type at
// 434 must precede the scout orientation at 470, which adds to it.
const Field_Row Image_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_TEXT, 2, "Revision Code:", "%2.2s"),
    FIELD_DUMP_AT(2, FIELD_I16, 0, "Scan station ID:", "%-d"),
    FIELD_DUMP_AT(4, FIELD_I16, 0, "Exam Number:", "%-d"),
    FIELD_DUMP_AT(20, FIELD_I16, 0, "Position number:", "%-d"),
    FIELD_CODE_DUMP_AT(24, FIELD_I16, Group_Types, "Group type:"),
    FIELD_AT(26, FIELD_I16, "Group number:", "%-d", FIELD_OVERWRITE, g1.series_num),
    FIELD_TEXT_ONCE_AT(28, 30, "Group Description:", "%30.30s", g1.series_comment),
    FIELD_AT(92, FIELD_I16, "Scan number:", "%-d", FIELD_OVERWRITE, g1.acquisition_num),
    FIELD_AT(94, FIELD_I16, "Image number:", "%-d", FIELD_OVERWRITE, g1.image_num),
    FIELD_CODE_DUMP_AT(96, FIELD_I16, Recon_FOVs, "Recon fiel of View:"),
    FIELD_CODE_SET_AT(98, FIELD_I16, Entries, "Patient orient.:", Set_Entry),
    FIELD_CODE_SET_AT(100, FIELD_I16, Positions, "AP orient.:", Set_Position),
    FIELD_DUMP_AT(102, FIELD_TEXT, 6, "Position Reference:", "%6.6s"),
    FIELD_OWN_AT(108, FIELD_I16, 0, "Contrast:", "%s", Set_Contrast),
    FIELD_TEXT_AT(110, 64, "Contrast Description:", "%s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g4.contrast_str),
    FIELD_CODE_DUMP_AT(174, FIELD_I16, Bowties, "Bowtie Filter:"),
    FIELD_AT(176, FIELD_IBM, "Aperture:", "%-.2f" STYLE_BLACK " mm", FIELD_OVERWRITE, g1.thick.z),
    FIELD_AT(180, FIELD_I16, "Generator Voltage:", "%-d" STYLE_BLACK " KVP", FIELD_OVERWRITE,
             g4.kvp),
    FIELD_AT(182, FIELD_I16, "Tube current:", "%-d" STYLE_BLACK " mA", FIELD_OVERWRITE,
             g4.tube_current),
    FIELD_AT(184, FIELD_IBM, "Gantry Tilt:", "%-.2f", FIELD_OVERWRITE, g4.gantry_tilt),
    FIELD_AT(188, FIELD_IBM, "Table height:", "%-.2f" STYLE_BLACK " mm", FIELD_OVERWRITE,
             g4.table_height),
    FIELD_AT(192, FIELD_IBM, "Table pos:", "%-.2f mm", FIELD_OVERWRITE, g1.org.z),
    FIELD_AT(196, FIELD_IBM, "Scan Time:", "%-.2f", FIELD_OVERWRITE, g4.scan_time),
    FIELD_CODE_DUMP_AT(242, FIELD_I16, Image_DAS, "DAS read dir. :"),
    FIELD_SET_AT(246, FIELD_I16, 0, "Image size:", "%-d", Set_Image_Size, nullptr),
    FIELD_SET_AT(262, FIELD_I16, 0, "Detectors/view:", "%-d", Set_Detectors, nullptr),
    FIELD_SET_AT(272, FIELD_I16, 0, "Views/scan:", "%-d", Set_Views, nullptr),
    FIELD_SET_AT(286, FIELD_IBM, 0, "X recon. diam.:", "%-.0f", Set_X_Diameter, nullptr),
    FIELD_AT(290, FIELD_IBM, "Y recon. diam.:", "%-.0f", FIELD_OVERWRITE, g1.dim.y),
    FIELD_DUMP_AT(308, FIELD_IBM, 0, "magnification fact.:", "%-.2f"),
    FIELD_AT(312, FIELD_IBM, "Image X Center:", "%-.2f", FIELD_OVERWRITE, g1.org.x),
    FIELD_AT(316, FIELD_IBM, "Image Y Center:", "%-.2f", FIELD_OVERWRITE, g1.org.y),
    FIELD_AT(320, FIELD_I16, "Window setting:", "%-d", FIELD_OVERWRITE, g2.window_width),
    FIELD_AT(322, FIELD_I16, "Level setting:", "%-d", FIELD_OVERWRITE, g2.window_center),
    FIELD_OWN_AT(330, FIELD_TEXT, 12, "Image Creation date:", "%s", Set_Image_Date),
    FIELD_OWN_AT(348, FIELD_I16, 0, "Image map used:", "%s", Keep_Map_Used),
    FIELD_SET_AT(430, FIELD_IBM, 0, "Image Pixel Size:", "%-.2f" STYLE_BLACK " mm",
                 Check_Pixel_Size, nullptr),
    FIELD_CODE_SET_AT(434, FIELD_I16, File_Types, "File Type:", Set_File_Type),
    FIELD_DUMP_AT(436, FIELD_I16, 0, "Data Range:", "%-d"),
    FIELD_DUMP_AT(444, FIELD_IBM, 0, "Recon. X Diameter:", "%-.2f"),
    FIELD_DUMP_AT(448, FIELD_IBM, 0, "Recon. Y Diameter:", "%-.2f"),
    FIELD_DUMP_AT(452, FIELD_IBM, 0, "Recon. X Center:", "%-.2f"),
    FIELD_DUMP_AT(456, FIELD_IBM, 0, "Recon. Y Center:", "%-.2f"),
    FIELD_DUMP_AT(460, FIELD_IBM, 0, "Target Mag. Factor:", "%-.2f"),
    FIELD_DUMP_AT(468, FIELD_I16, 0, "Compression Type:", "%-d"),
    FIELD_CODE_SET_AT(470, FIELD_I16, Scouts, "Scout Orient:", Add_Scout_Plane),
};

// Gives the three headers the same byte order and dump style, and passes the block's length along
// with its bytes.
int Read_Rows(HWND ctx, Brin_Image* ima, const Field_Row* rows, size_t count,
              const unsigned char* bytes, uint64_t size, const Conv_Input* in)
{
  const Field_Block block = {bytes, static_cast<size_t>(size), Big_Endian, in->name};
  return Field_Rows_Read(ctx, ima, rows, count, block, CT9800_Dump);
}

// Has the same signature as the exam and image readers, so that GE_CT9800_Read_Header_2 can run
// all three from one table.
int Read_Global_Header(HWND ctx, const unsigned char* bytes, uint64_t size, Brin_Image* ima,
                       const Conv_Input* in)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_CT9800_Read_Global_Header()");
  Header_Dump_Title(ctx, "GE CT 9800 Global header");
  return Read_Rows(ctx, ima, Global_Rows, sizeof Global_Rows / sizeof Global_Rows[0], bytes, size,
                   in);
}

int Read_Exam_Header(HWND ctx, const unsigned char* bytes, uint64_t size, Brin_Image* ima,
                     const Conv_Input* in)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_CT9800_Read_Exam_Header()");
  Header_Dump_Title(ctx, "GE CT 9800 Exam header");
  return Read_Rows(ctx, ima, Exam_Rows, sizeof Exam_Rows / sizeof Exam_Rows[0], bytes, size, in);
}

// The fixed pixel description closes the image header.
void Set_Pixel_Description(Brin_Image* ima)
{
  // These values are constants of the format and not read from the file. They are set after the
  // rows, so no field of the header can replace them.
  ima->g2.pix_offset = -1000.0f;
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  ima->g1.axis_syst = 0;
  Field_Pixels_12_In_16(ima, 0);
  // Decode_Rows writes this value on both sides of a mapped row.
  ima->g2.pix_fill = -32768;
  ima->g2.compression = 1;
}

int Read_Image_Header(HWND ctx, const unsigned char* bytes, uint64_t size, Brin_Image* ima,
                      const Conv_Input* in)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_CT9800_Read_Image_Header()");
  Header_Dump_Title(ctx, "GE Ct 9800 Image header");
  // Cleared before the rows run, so that a flag left by an earlier image cannot make this one look
  // for a map.
  Values = CT9800_Values{};
  if (!Read_Rows(ctx, ima, Image_Rows, sizeof Image_Rows / sizeof Image_Rows[0], bytes, size, in))
    return 0;
  Set_Pixel_Description(ima);
  // The image header is the last of the three, so the dump is closed here and not by the other two
  // readers.
  Header_Dump_Close(ctx);
  return 1;
}

// ---- the image map ---------------------------------------------------------------------------

// The storage of the y line sizes of the map's big-endian words.
int Alloc_Storage(HWND ctx, const unsigned char* map, Brin_Image* ima)
{
  // Zeroed memory matters: until the line sizes are in place the record holds a null pointer and a
  // count of 0, which GE_CT9800_Free_Header can release.
  GE_CT9800_Storage* storage =
      static_cast<GE_CT9800_Storage*>(calloc(1, sizeof(GE_CT9800_Storage)));
  if (storage == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "ima->g2.storage", 1, sizeof(GE_CT9800_Storage));
    return 0;
  }
  // Attached to the record before the second allocation, so that if that one fails the storage can
  // still be reached and freed through the record.
  ima->g2.storage = storage;
  ima->g2.storage_kind = STORAGE_GE_CT9800;
  // At least one element is requested, because calloc may return NULL for a count of 0 and that
  // would be taken for lack of memory.
  storage->line_size = static_cast<int16_t*>(calloc(ima->y > 0 ? ima->y : 1, sizeof(int16_t)));
  if (storage->line_size == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "ct9800->line_size", ima->y, 2);
    return 0;
  }
  // The row count at the time of reading is kept beside the sizes, so that Check_Map can later
  // compare it with the height the record has by then.
  storage->line_count = ima->y;
  // Reads 2 x y bytes of the map without a test of its own; the caller sees to it that the buffer
  // holds at least that many.
  for (uint32_t row = 0; row < ima->y; ++row)
    storage->line_size[row] = Util_Get_Short(Big_Endian, map + 2 * row);
  return 1;
}

// The kind is tested before the cast because the storage pointer is untyped and may belong to
// another format. Null means that there is no map and every row is stored in full.
const GE_CT9800_Storage* Storage_Of(const Brin_Image* ima)
{
  if (ima->g2.storage_kind != STORAGE_GE_CT9800)
    return nullptr;
  return static_cast<const GE_CT9800_Storage*>(ima->g2.storage);
}

// A map must give each row a line size of 0 to x / 2; *stored counts the pixels the rows store.
int Check_Map(HWND ctx, const Brin_Image* ima, const GE_CT9800_Storage* map, uint64_t* stored)
{
  // More line sizes than rows are accepted and the surplus is ignored; only a shortage would make
  // the loops read past the array.
  if (map->line_count < ima->y) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "Image map too short in GE CT 9800 header: (" STYLE_BLUE
                                "%u" STYLE_BLACK " /vs/ " STYLE_BLUE "%u" STYLE_BLACK " rows)",
                 map->line_count, static_cast<unsigned>(ima->y));
    return 0;
  }
  *stored = 0;
  for (uint32_t row = 0; row < ima->y; ++row) {
    const int size = map->line_size[row];
    // Decode_Rows subtracts the line size from x / 2 in unsigned arithmetic, so a larger size
    // would wrap and put pixels outside the row. A line size is half a row's stored pixels: 200
    // stands for 400 of them.
    if (size < 0 || size > ima->x / 2) {
      Util_Message(ctx, Msg_Level_Error,
                   MSG_ERROR_HEAD "Bad image map in GE CT 9800 header: row " STYLE_BLUE
                                  "%u" STYLE_BLACK " (line size " STYLE_BLUE "%d" STYLE_BLACK
                                  ") on " STYLE_BLUE "%u" STYLE_BLACK " pixels",
                   row, size, static_cast<unsigned>(ima->x));
      return 0;
    }
    *stored += 2 * static_cast<uint64_t>(size);
  }
  return 1;
}

// ---- the pixel stream ------------------------------------------------------------------------

struct CT9800_Stream {
  // Borrowed from the caller's buffer, which must outlive the decoding.
  const unsigned char* bytes;
  uint64_t size;
  uint64_t at = 0;
  uint16_t value = 0;  // the running value, wrapping at 16 bits, never reset between rows
};

// The next pixel: an absolute value of two bytes, or a difference of one; false when the stream
// ends before or inside a code.
bool Next_Pixel(CT9800_Stream* s, uint16_t* pixel)
{
  // Both failures return before the position or the running value changes, so a partial code is
  // never consumed.
  if (s->at >= s->size)
    return false;
  const unsigned char first = s->bytes[s->at];
  // A clear top bit marks an absolute value of 15 bits, high byte first: 0x04 0x10 gives 1040.
  if (first < 0x80) {
    if (s->size - s->at < 2)
      return false;
    s->value = static_cast<uint16_t>(first << 8 | s->bytes[s->at + 1]);
    s->at += 2;
  } else {
    // Bytes 0x80 to 0xBF add 0 to 63, and 0xC0 to 0xFF add -64 to -1. After 1040, a byte 0x85
    // gives 1045 and then 0xFE gives 1043.
    s->value = static_cast<uint16_t>(s->value + (first < 0xC0 ? first - 0x80 : first - 256));
    s->at += 1;
  }
  *pixel = s->value;
  return true;
}

void Fill(uint16_t* pixels, uint64_t count, uint16_t value)
{
  for (uint64_t i = 0; i < count; ++i)
    pixels[i] = value;
}

// Decodes the rows in order; a row of the map keeps its stored pixels centred between fill
// pixels. A stream that ends early leaves the rest as it is, after one message.
void Decode_Rows(HWND ctx, const Brin_Image* ima, const GE_CT9800_Storage* map,
                 CT9800_Stream* stream, uint16_t* pixels)
{
  // The fill of -32768 becomes 0x8000 in 16 bits, a pattern that no absolute code can give, as
  // those end at 0x7FFF.
  const uint16_t fill = static_cast<uint16_t>(static_cast<uint32_t>(ima->g2.pix_fill));
  for (uint32_t row = 0; row < ima->y; ++row) {
    // The row is widened before the multiplication so that the offset is computed in 64 bits.
    uint16_t* line = pixels + static_cast<uint64_t>(row) * ima->x;
    uint64_t first = 0, count = ima->x;
    if (map != nullptr) {
      // Each line size lies in 0 .. x / 2 (Check_Map).
      count = 2 * static_cast<uint64_t>(map->line_size[row]);
      // With x = 512 and a line size of 200, 56 fill pixels stand left of the 400 stored ones and
      // 56 right of them. When x is odd the pixel left over falls to the right: 511 with a size of
      // 255 gives 0, 510 and 1.
      first = ima->x / 2 - map->line_size[row];
      Fill(line, first, fill);
      Fill(line + first + count, ima->x - first - count, fill);
    }
    // The running value carries on from one row to the next, so no row can be skipped or decoded
    // apart from those before it.
    for (uint64_t i = 0; i < count; ++i)
      if (!Next_Pixel(stream, &line[first + i])) {
        Util_Message(ctx, Msg_Level_Error,
                     MSG_ERROR_HEAD "GE CT 9800 pixel data end at row " STYLE_BLUE "%u" STYLE_BLACK
                                    " of " STYLE_BLUE "%u",
                     row, static_cast<unsigned>(ima->y));
        // Ends the decoding but not the image read, which still succeeds with the rows decoded so
        // far. The margins of the current row are already filled, those of later rows are not.
        return;
      }
  }
}

}  // namespace

// Reads the directory, then the global, exam and image headers, and last the map if the image
// header asks for one. Each step needs the one before: the directory places the blocks, and the
// image header gives the height that sizes the map. Any failure returns 0, with the record keeping
// what was set so far.
int GE_CT9800_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  unsigned char directory[Directory_Size] = {};
  if (!Conv_Input_Read(ctx, in, directory, sizeof directory))
    return 0;
  // The key is checked before any directory word is used, so bytes of another format are not taken
  // for block positions.
  if (memcmp(directory, "9800", 4) != 0) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Invalid Image: Misplaced key work \"9800\"");
    return 0;
  }
  Block_Place places[BLOCK_COUNT];
  Read_Directory(ctx, directory, places);

  typedef int (*Header_Fct)(HWND, const unsigned char*, uint64_t, Brin_Image*, const Conv_Input*);
  const struct {
    Block_Index index;
    Header_Fct read;
  } Headers[] = {{GLOBAL, Read_Global_Header}, {EXAM, Read_Exam_Header}, {IMAGE, Read_Image_Header}};
  // Each block is sought by its own start, so the blocks may lie in any order in the input. Its
  // buffer is freed at the end of each pass.
  for (const auto& header : Headers) {
    const Block_Place& place = places[header.index];
    Block_Bytes bytes = Read_Block(ctx, in, header.index, place, static_cast<uint64_t>(place.size));
    if (bytes == nullptr || !header.read(ctx, bytes.get(), static_cast<uint64_t>(place.size), ima, in))
      return 0;
  }
  if (Values.map_used) {
    // Takes the larger of the block's stated size and two bytes per row, so that Alloc_Storage
    // finds a line size for each row. A size word of 0 gives 512 bytes, but 512 rows need 1024,
    // and 1024 are then read.
    const uint64_t map_bytes = static_cast<uint64_t>(places[MAP].size) > 2u * ima->y
                                   ? static_cast<uint64_t>(places[MAP].size)
                                   : 2u * ima->y;
    Block_Bytes map = Read_Block(ctx, in, MAP, places[MAP], map_bytes);
    if (map == nullptr || !Alloc_Storage(ctx, map.get(), ima))
      return 0;
  }
  // Only the start of the pixel data is kept. Its stated size is traced but not used, as
  // GE_CT9800_Read_Image bounds the stream by the number of pixels.
  ima->file_offset = static_cast<uint32_t>(places[DATA].start);
  return 1;
}

int GE_CT9800_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_CT9800_Read_Header()");
  Field_One_Image(ima, 1);
  // A manufacturer or model already in the record is kept; the format's own names fill only empty
  // fields.
  if ((ima->g4.manufacturer == nullptr &&
       !Brin_Image_Set_Text(ctx, &ima->g4.manufacturer, "GE", "ima->g4.manufacturer")) ||
      (ima->g4.model == nullptr && !Brin_Image_Set_Text(ctx, &ima->g4.model, "9800", "ima->g4.model")))
    return 0;
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT | FLAG_ORIENT_0800;
  ima->modality = BRIN_MODALITY('C', 'T');
  return Conv_Input_With_Record(ctx, ima, GE_CT9800_Read_Header_2);
}

int GE_CT9800_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_CT9800_Read_Image()");
  const GE_CT9800_Storage* map = Storage_Of(ima);
  // The count for an image without a map, where each pixel has a code. Check_Map replaces it with
  // the smaller sum of the mapped rows.
  uint64_t stored = static_cast<uint64_t>(ima->x) * ima->y;
  if (map != nullptr && !Check_Map(ctx, ima, map, &stored))
    return 0;
  // A code takes one or two bytes: the stream is read no further than the pixels can use.
  uint64_t length = 0;
  // An upper limit, reached only if every code is absolute: 512 x 512 pixels allow up to 524288
  // bytes. What was really read comes back in length, and the decoder stops there.
  Block_Bytes stream(Scanner_Read_Stream(ctx, ima, 2 * stored, &length));
  if (stream == nullptr)
    return 0;
  Util_Message(ctx, MSG_TRACE_2, "--> compressed: %d bytes image:%dx%d", static_cast<int>(length),
               ima->x, ima->y);
  uint16_t* pixels = Scanner_Pixels_16(ctx, ima, stored, length);
  if (pixels == nullptr)
    return 0;
  // The position and the running value start at 0 through their default initialisers, so a
  // difference at the very start of the stream counts from 0.
  CT9800_Stream codes = {stream.get(), length};
  Decode_Rows(ctx, ima, map, &codes, pixels);
  return 1;
}

// Makes a deep copy, so that each record can free its own line sizes. A source without a map
// counts as success and leaves the target's storage untouched.
int GE_CT9800_Copy_Header(HWND ctx, Brin_Image* target, Brin_Image* source)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_CT9800_Copy_Header()");
  const GE_CT9800_Storage* from = Storage_Of(source);
  if (from == nullptr)
    return 1;
  GE_CT9800_Storage* to = static_cast<GE_CT9800_Storage*>(calloc(1, sizeof(GE_CT9800_Storage)));
  if (to == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "target->g2.storage", 1, sizeof(GE_CT9800_Storage));
    return 0;
  }
  // Attached before the line sizes are allocated, as in Alloc_Storage, so that a failure below
  // leaves nothing that the target cannot release.
  target->g2.storage = to;
  target->g2.storage_kind = STORAGE_GE_CT9800;
  const uint32_t count = from->line_count;
  // One element stands in for none, because malloc may return NULL for 0 bytes, which would be
  // reported as an error.
  to->line_size = static_cast<int16_t*>(malloc((count > 0 ? count : 1) * sizeof(int16_t)));
  if (to->line_size == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "t_comp->line_size", count, 2);
    return 0;
  }
  if (count > 0)
    memcpy(to->line_size, from->line_size, count * sizeof(int16_t));
  // Set last, so that the count never promises sizes which have not been copied.
  to->line_count = count;
  return 1;
}

// Does not check the storage kind itself: it is registered for this kind alone and takes the
// pointer to be of that type.
void GE_CT9800_Free_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_CT9800_Free_Header()");
  GE_CT9800_Storage* storage = static_cast<GE_CT9800_Storage*>(ima->g2.storage);
  if (storage != nullptr) {
    // May still be null after a failed allocation, which free accepts.
    free(storage->line_size);
    free(storage);
  }
  // Clearing the pointer and the kind makes a second call harmless and lets Storage_Of report that
  // there is no map.
  ima->g2.storage = nullptr;
  ima->g2.storage_kind = STORAGE_NONE;
}

// The readers are filed under the format but the copy and free functions under the storage kind,
// so the latter are tied to the kind of storage a record holds and not to its format.
void GE_CT9800_Register(void)
{
  Brin_Format_Register_Header(FORMAT_GE_9800, GE_CT9800_Read_Header);
  Brin_Format_Register_Image(FORMAT_GE_9800, GE_CT9800_Read_Image);
  Brin_Storage_Register(STORAGE_GE_CT9800, GE_CT9800_Copy_Header, GE_CT9800_Free_Header);
}
