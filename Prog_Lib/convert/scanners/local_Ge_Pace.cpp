// GE PACE images: the study and image blocks as field tables printed in their order (labels of
// 19 to 25 characters, continuation lines), the geometry from the field of view, the slice
// position and the directions turned by the patient's entry and attitude, and the pixel stream.
#include "local_Ge_Pace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_time_fct.h"
#include "local_Ge_Signa_5_header.h"
#include "local_Ge_Signa_5_image.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// Both header blocks and the stream length go by this mode; GE_PACE_Decompress takes no mode and
// puts its 16-bit values together high byte first itself.
constexpr Byte_Order_Mode Big_Endian = 1;
// The two blocks take 512 + 1024 = 1536 of these 2048 bytes, so Study_Last is 512 and the search
// for the study block tries the offsets 0 to 512.
constexpr uint32_t Area_Size = 2048;
constexpr uint32_t Study_Size = 512;
constexpr uint32_t Image_Size = 1024;
// The study block must start early enough for both blocks to lie in the area read.
constexpr uint32_t Study_Last = Area_Size - Study_Size - Image_Size;
// A set bit means plain pixels and a clear one a compressed stream, so a field of 0 counts as
// compressed.
constexpr uint8_t Compression_Plain_Bit = 0x20;
// Counted from the start of the image block, not from the start of the input.
constexpr uint32_t Length_Offset = 538;

// The number is the label width. Dump_21 is the default handed to Field_Rows_Read for every table;
// the other widths are put on single rows through Field_Row_With_Dump.
const Field_Dump Dump_21 = {STYLE_BLACK, STYLE_BLUE, 21};
const Field_Dump Dump_19 = {STYLE_BLACK, STYLE_BLUE, 19};
const Field_Dump Dump_22 = {STYLE_BLACK, STYLE_BLUE, 22};
const Field_Dump Dump_23 = {STYLE_BLACK, STYLE_BLUE, 23};
const Field_Dump Dump_25 = {STYLE_BLACK, STYLE_BLUE, 25};

// The text of width bytes at offset, ending earlier at a NUL.
std::string Text_At(const Field_Block& block, uint32_t offset, uint32_t width)
{
  // Fields may fill their whole width without a NUL, so the length is bounded by width. The caller
  // must keep offset + width inside the block, as nothing is checked here; the furthest use ends
  // at 636 + 7 = 643 of the image block's 1024 bytes.
  const char* at = reinterpret_cast<const char*>(block.bytes + offset);
  return std::string(at, strnlen(at, width));
}

// Strips blanks only, no tabs or line ends. In a text of blanks the first search finds nothing,
// npos + 1 wraps to 0 and the whole text is erased; the second erase then works on an empty
// string.
std::string Trimmed(std::string text)
{
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// A continuation line: 26 blanks, then the text in the value colour.
void Dump_Continuation(HWND ctx, const std::string& text)
{
  Util_Message(ctx, Header_Dump_Level, "%26s" STYLE_BLUE "%s", "", text.c_str());
}

// ---- the study block -------------------------------------------------------------------------

const char* const System_Names[] = {
    "CT8600",        "CT8800",       "CT9000",          "EMI",        "Image Max",
    "Resona (MRMAX)", "Quantec (CTPace)", "DC-X",        "HPS-1440",   "DELTASCAN-2000",
    "CT9800",        "CTVertex (Vj)", "Magniscan (CGR)", "Rj-D",       "Signa",
    "DRS",           "Lj",           "Zj",              "Sj",         "SLj",
    "Genesis IC",    "Cytec 4000",   "Rj-X",            "High Speed Advantage", "Qj",
    "Sj-Mini",       "SYj",          "UGW"};

// Needs ima->modality, which gives the prefix, so Set_Modality has to run before the table that
// holds this row. Codes count from 1: code 15 in an MR file takes entry 14 and prints "MR Signa".
int Dump_System(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const int64_t code = value.integer;
  // The upper bound follows the size of the array, so a name added at its end is accepted at once.
  // A code outside the range, 0 and negative ones included, prints the bare prefix and is no
  // failure.
  const bool named = code >= 1 && code <= static_cast<int64_t>(sizeof System_Names / sizeof System_Names[0]);
  std::string text = ima->modality == BRIN_MODALITY('C', 'T') ? "CT " : "MR ";
  if (named)
    text += System_Names[code - 1];
  GE_Dump_Text(ctx, row, value, text.c_str());
  return 1;
}

// "045;12": 45 years and 12 days; without ";" only the years.
int Set_Age(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g3.age_years = static_cast<uint16_t>(Field_Text_Integer(value.text));
  if (const char* days = strchr(value.text, ';'))
    ima->g3.age_days = static_cast<uint16_t>(Field_Text_Integer(days + 1));
  return 1;
}

// The text is read as a whole number in the kilograms the line prints, and becomes a float only
// for the record's field.
int Set_Weight(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g3.patient_weight = static_cast<float>(Field_Text_Integer(value.text));
  return 1;
}

// A table of its own, so that this line comes before the modality is judged: a file refused for
// its modality still shows its study number.
const Field_Row Study_Number_Rows[] = {
    FIELD_DUMP_AT(10, FIELD_TEXT, 6, "Study Number:", "%6.6s"),
};

// Offsets count from the start of the study block and need not rise, since the order of the rows
// is the order of the printed lines. The last row ends at 256 + 250 = 506, inside the 512 bytes; a
// new row must stay below that limit too.
const Field_Row Study_Rows[] = {
    FIELD_OWN_AT(7, FIELD_I8, 0, "Modality/Type:", "%s", Dump_System),
    FIELD_TEXT_ONCE_AT(144, 32, "Hospital:", "%32.32s", g3.hospital_name),
    FIELD_TEXT_AT(54, 26, "Patient Name:", "%26.26s", FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_ONCE_AT(38, 16, "Patient ID:", "%16.16s", g3.patient_ID),
    FIELD_SET_AT(92, FIELD_TEXT, 1, "Patient Sex:", "%1.1s", Field_Set_Sex, nullptr),
    FIELD_SET_AT(80, FIELD_TEXT, 6, "Patient Age:", "%6.6s", Set_Age, nullptr),
    FIELD_SET_AT(86, FIELD_TEXT, 6, "Patient Weight:", "%6.6s Kg", Set_Weight, nullptr),
    FIELD_DATE_AT(134, 10, "yyyy/mm/dd", "Patient Birth:", "%10.10s", FIELD_OVERWRITE,
                  g3.patient_birth_date),
    FIELD_DATE_AT(16, 10, "yyyy/mm/dd", "Date of study:", "%10.10s", FIELD_OVERWRITE,
                  g1.study_date),
    FIELD_DATE_AT(26, 12, "hh:mm:ss.fff", "Time of study:", "%12.12s", FIELD_OVERWRITE,
                  g1.study_time),
    FIELD_TEXT_ONCE_AT(96, 24, "Manufacturer:", "%24.24s", g4.manufacturer),
    FIELD_TEXT_ONCE_AT(120, 14, "Model:", "%14.14s", g4.model),
    FIELD_DUMP_AT(188, FIELD_TEXT, 4, "Contrast:", "%4.4s"),
    FIELD_TEXT_AT(256, 250, "Study Descript.:", "%s", FIELD_UNSET_ONLY | FIELD_TRIM,
                  g1.study_comment),
};

// Modality 1 is CT, 2 MR; every other value refuses the file.
int Set_Modality(HWND ctx, Brin_Image* ima, int8_t modality)
{
  if (modality == 1 || modality == 2) {
    // This choice steers the rest of the read: the prefix of the system name, then in Read_Image
    // the CT or MR table and the CT-only settings.
    ima->modality = modality == 1 ? BRIN_MODALITY('C', 'T') : BRIN_MODALITY('M', 'R');
    return 1;
  }
  // Value 16 has a message of its own but is refused like the rest. Other values are printed as an
  // unsigned byte, so -1 shows as ff and not as a sign-extended number.
  if (modality == 16)
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Unsupported Modality \"DC\" in PACE header");
  else
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "Unsupported Modality (" STYLE_BLUE "%02x" STYLE_BLACK
                                ") in PACE header",
                 static_cast<unsigned>(static_cast<uint8_t>(modality)));
  return 0;
}

int Read_Study(HWND ctx, const Field_Block& block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_PACE_Read_Header_Study()");
  Header_Dump_Title(ctx, "GE PACE Study header");
  // The order of the three steps matters, and the first failure stops the chain. The modality is
  // the byte at offset 6; it must be stored before Study_Rows runs, because the row at offset 7
  // prints "CT" or "MR" from it.
  return Field_Rows_Read(ctx, ima, Study_Number_Rows, block, Dump_21) &&
         Set_Modality(ctx, ima, static_cast<int8_t>(block.bytes[6])) &&
         Field_Rows_Read(ctx, ima, Study_Rows, block, Dump_21);
}

// ---- the image block -------------------------------------------------------------------------

// The numbers the geometry takes, kept as the rows read them. One header read runs at a time.
enum Kept_Number {
  // KEPT_COUNT has to stay last, as it gives the size of Kept; a new number goes before it.
  SLICE_HF, SLICE_AP, SLICE_LR, H_X, H_Y, H_Z, V_X, V_Y, V_Z, CENTER_X, CENTER_Y, FOV,
  KEPT_COUNT
};
// Shared by the Keep rows, which fill it, and by Set_Geometry and Read_Image, which use it. Its
// values belong to one image block: Read_Image clears them before the rows run. They stay in the
// header's own units, so FOV is in centimetres while the positions are in millimetres.
double Kept[KEPT_COUNT];

// The slot is a template argument because a row's function gets no parameter that could name it;
// each number thus has its own function to put in the table.
template <Kept_Number N>
int Keep(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Kept[N] = value.real;
  return 1;
}

// A two-character number whose first character, when not a digit, stands for its code - 55
// ("A5" is 105, "C0" 120).
int Letter_Coded(const char* text)
{
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (isdigit(first))
    return static_cast<int>(Field_Text_Integer(text));
  char number[16];
  // The letter stands for the tens and the second character is appended as the units: "A5" gives
  // 65 - 55 = 10, then "105". The letters A to Z so reach from 100 to 359, while a text that
  // starts with a digit, such as "12", was already read as it stands.
  snprintf(number, sizeof number, "%2d%c", first - 55, text[1]);
  return static_cast<int>(Field_Text_Integer(number));
}

int Set_Acquisition(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.acquisition_num = static_cast<uint32_t>(Letter_Coded(value.text));
  return 1;
}

int Set_Image_Number(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.image_num = static_cast<uint32_t>(Letter_Coded(value.text));
  return 1;
}

// A continuation field: printed only when it holds more than blanks.
int Dump_Continued(HWND ctx, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  const std::string text = Trimmed(value.text);
  if (!text.empty())
    Dump_Continuation(ctx, text);
  return 1;
}

// Runs after the rows that print the three parts and reads them again from the whole block,
// whatever its own row's offset. The parts keep their fixed widths inside the joined text, 16 + 1
// + 14 + 1 + 12 = 44 characters, which fit the buffer with their NUL; only the ends are trimmed. A
// series comment already in the record is kept.
int Set_Series_Comment(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const Field_Block& b = *value.block;
  char joined[64];
  snprintf(joined, sizeof joined, "%16.16s %14.14s %12.12s", Text_At(b, 576, 16).c_str(),
           Text_At(b, 592, 14).c_str(), Text_At(b, 606, 12).c_str());
  Util_Trim(joined);
  if (ima->g1.series_comment != nullptr)
    return 1;
  return Field_Copy_Text(ctx, &ima->g1.series_comment, joined, row);
}

// The scan description of the codes in the image description.
std::string Scan_Description(const Field_Block& b)
{
  // Compares just the characters of the code, as the fields have no NUL after them. Codes tested
  // at one offset exclude each other, but codes at different offsets can match together, and their
  // phrases are then joined in the order of the tests.
  auto at = [&b](uint32_t offset, const char* code) {
    return memcmp(b.bytes + offset, code, strlen(code)) == 0;
  };
  // The angle is the four characters right after the three-character code at 618. "@RM" followed
  // by "45.0" gives "RM MIP Image (angle = 45.0)". It is built beforehand but used for the RM and
  // RT codes alone.
  const std::string angle = "(angle = " + Text_At(b, 621, 4) + ")";
  std::string text;
  if (at(618, "@DS")) text += "Dynamic Scan ";
  if (at(628, "@HS")) text += "Helical Scan ";
  if (at(625, "@MC")) text += "Motion Correction ON ";
  if (at(631, "@HC")) text += "Helical Scan & Correction ON ";
  if (at(631, "@CC")) text += "Cine Scan & Correction ON ";
  if (at(621, "@IBO")) text += "IBO Correction ON ";
  if (at(618, "@FI(Ga")) text += "Functional Image (Gamma) ";
  if (at(618, "@FI(Ex")) text += "Functional Image (Expnt) ";
  if (at(618, "@RM")) text += "RM MIP Image " + angle;
  if (at(618, "@RT")) text += "RT MIP Image " + angle;
  if (at(618, "@PJ")) text += "PJ MIP Image ";
  return text;
}

// After the image description's fields and its twenty lines: the scan description, always
// printed, and the image comment.
int Set_Image_Comment(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const Field_Block& b = *value.block;
  const std::string scan = Scan_Description(b);
  // Done before the test for an existing comment below, so the line is printed even when the
  // record's comment is kept, and also when no code matched and the text is empty.
  Dump_Continuation(ctx, scan);
  // The fixed parts need 10 + 1 + 8 + 1 + 7 + 1 characters and a NUL, 29 in all, so the extra 128
  // leaves ample room beside the scan description. After snprintf and the trim the string is used
  // as a C text through c_str(); its size() still counts the whole buffer.
  std::string joined(Text_At(b, 618, 10).size() + 128 + scan.size(), '\0');
  snprintf(&joined[0], joined.size(), "%10.10s %8.8s %7.7s %s", Text_At(b, 618, 10).c_str(),
           Text_At(b, 628, 8).c_str(), Text_At(b, 636, 7).c_str(), scan.c_str());
  Util_Trim(&joined[0]);
  if (ima->g1.image_comment != nullptr)
    return 1;
  return Field_Copy_Text(ctx, &ima->g1.image_comment, joined.c_str(), row);
}

// The words are padded with blanks to four characters, because the comparison takes the full field
// with its trailing blanks.
struct Type_Word {
  const char* word;
  uint16_t bits;
};
// The scout word must stay first: Add_Basic_Plane starts its search at entry 1 to leave it out.
// New plane words go after it.
const Type_Word Image_Types[] = {{"SC  ", SCAN_SCOUT},    {"AX  ", SCAN_AXIAL},
                                 {"SAG ", SCAN_SAGITTAL}, {"COR ", SCAN_CORONAL},
                                 {"OBK ", SCAN_OBLIQUE}};

// The bits of a four-character word, matched exactly; 0 for any other.
uint16_t Type_Bits(const char* text, size_t first)
{
  for (size_t i = first; i < sizeof Image_Types / sizeof Image_Types[0]; ++i)
    if (strcmp(text, Image_Types[i].word) == 0)
      return Image_Types[i].bits;
  return 0;
}

int Set_Image_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Assigns and so drops earlier bits, which is why this row must come before the basic plane's
  // row, which adds to the result. An image type "SC  " with a basic plane "AX  " ends as
  // SCAN_SCOUT | SCAN_AXIAL.
  ima->scan_type = Type_Bits(value.text, 0);
  return 1;
}

// The basic plane adds a plane bit (a scout word adds none).
int Add_Basic_Plane(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->scan_type = static_cast<uint16_t>(ima->scan_type | Type_Bits(value.text, 1));
  return 1;
}

int Set_Entry(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Any text that does not start with 'F', a blank one included, counts as head first. Turn_Of
  // picks its table by comparing with 0x20.
  ima->g3.patient_orientation = value.text[0] == 'F' ? 0x20 : 0x10;
  return 1;
}

int Set_Attitude(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The place in this string, counted from 1, is the index into the tables of Turn_Of: S is 1, P
  // 2, L 3 and R 4. Changing the order here means reordering both tables.
  const char* codes = "SPLR";
  // The test for an empty text is needed because strchr also finds the terminating NUL: it would
  // give 4 + 1 = 5, an attitude that does not exist. An unknown letter leaves the record's
  // rotation as it was.
  const char* at = value.text[0] != '\0' ? strchr(codes, value.text[0]) : nullptr;
  if (at != nullptr)
    ima->g3.patient_rotation = static_cast<uint8_t>(at - codes + 1);
  return 1;
}

int Dump_Orientations(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // Gathers four labels of three characters from one 12-character field. They are for the listing
  // only; the geometry works from the direction numbers at 360 to 380.
  const Field_Block& b = *value.block;
  char text[64];
  snprintf(text, sizeof text, "-x:%3.3s y:%3.3s x:%3.3s -y:%3.3s", Text_At(b, 336, 3).c_str(),
           Text_At(b, 339, 3).c_str(), Text_At(b, 342, 3).c_str(), Text_At(b, 345, 3).c_str());
  GE_Dump_Text(ctx, row, value, text);
  return 1;
}

int Dump_Negated(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // Works on a copy, so the sign is turned for the printed line alone. The image position is not
  // kept for the geometry, which computes the origin from the slice position instead.
  Field_Value negated = value;
  negated.real = -value.real;
  Field_Dump_Line(ctx, *value.dump, row.label, row.format, negated);
  return 1;
}

// The anatomical reference of the three trimmed parts, each with its heading.
int Set_Reference(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // Called from the row at 78 but reads all three parts, at 74, 76 and 78. With "S ", blanks and
  // "L " the result is "(H-F):S  (L-R):L". The trim after the loop removes the two blanks left
  // behind when the last part is empty.
  const Field_Block& b = *value.block;
  const char* const Headings[] = {"(H-F):", "(A-P):", "(L-R):"};
  std::string text;
  for (int i = 0; i < 3; ++i) {
    const std::string part = Trimmed(Text_At(b, 74 + 2 * i, 2));
    if (!part.empty())
      text += std::string(Headings[i]) + part + (i < 2 ? "  " : "");
  }
  text = Trimmed(text);
  if (text.empty() || ima->g4.anatomical_reference != nullptr)
    return 1;
  return Field_Copy_Text(ctx, &ima->g4.anatomical_reference, text.c_str(), row);
}

// "+C  " sets the route and the start time (hour, minute, seconds), "NO_C" clears the route.
int Set_Contrast(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The start time has fixed columns from 164 on, with the separators at 166 and 169 skipped:
  // "10:15:30.500" gives 10, 15 and 30.5. Both words are compared with all four characters; any
  // other text changes neither the route nor the time.
  const Field_Block& b = *value.block;
  if (strcmp(value.text, "+C  ") == 0) {
    ima->g4.contrast_route = 1;
    Brin_Time_Set(&ima->g4.contrast_start_time,
                  static_cast<int>(Field_Text_Integer(Text_At(b, 164, 2).c_str())),
                  static_cast<int>(Field_Text_Integer(Text_At(b, 167, 2).c_str())),
                  static_cast<float>(Field_Text_Real(Text_At(b, 170, 6).c_str())));
  } else if (strcmp(value.text, "NO_C") == 0) {
    ima->g4.contrast_route = 0;
  }
  return 1;
}

int Set_Compression(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Sets 1 for a compressed stream, on which Read_Image then looks for the stream's length. That
  // check must therefore come after the rows of this block.
  ima->g2.compression = (value.integer & Compression_Plain_Bit) != 0 ? 0 : 1;
  return 1;
}

// A value kept for the geometry, on a line of a 19-character label.
#define KEEP(offset, label, format, number)                                                      \
  Field_Row_With_Dump(FIELD_SET_AT(offset, FIELD_IEEE, 0, label, format, Keep<number>, nullptr), \
                      Dump_19)

// A continuation line of a description.
constexpr Field_Row Continued(uint32_t offset, uint16_t width)
{
  // The label is empty and the printing is left to Dump_Continued, so that a blank field leaves no
  // line in the listing.
  return FIELD_OWN_AT(offset, FIELD_TEXT, width, "", "%s", Dump_Continued);
}

// The order is that of the listing, but some rows also depend on it: each row that joins parts
// stands after the rows printing them, and the basic plane after the image type. Rows without a
// label set a value silently. The description lines end at 644 + 20 * 17 = 984, inside the 1024
// bytes of the block.
const Field_Row Image_Rows[] = {
    FIELD_AT(416, FIELD_I16, "Nb. Pix Horiz.:", "%-d", FIELD_OVERWRITE, x),
    FIELD_AT(418, FIELD_I16, "Nb. Pix Vert.:", "%-d", FIELD_OVERWRITE, y),
    FIELD_DATE_AT(32, 10, "yyyy/mm/dd", "Date of scan:", "%10.10s", FIELD_OVERWRITE, g1.image_date),
    FIELD_DATE_AT(42, 12, "hh:mm:ss.fff", "Time of scan:", "%12.12s", FIELD_OVERWRITE,
                  g1.image_time),
    FIELD_TEXT_ONCE_AT(10, 6, "Study number:", "%6.6s", g1.study_ID),
    FIELD_TEXT_AT(16, 2, "Serie number:", "%2.2s", FIELD_OVERWRITE, g1.series_num),
    FIELD_SET_AT(18, FIELD_TEXT, 2, "Acquis. number:", "%2.2s", Set_Acquisition, nullptr),
    FIELD_SET_AT(20, FIELD_TEXT, 2, "Image number:", "%2.2s", Set_Image_Number, nullptr),
    Field_Row_With_Dump(FIELD_DUMP_AT(576, FIELD_TEXT, 16, "Serie Descript.:", "%16.16s"), Dump_23),
    Continued(592, 14),
    Continued(606, 12),
    FIELD_SET_AT(606, FIELD_TEXT, 12, nullptr, nullptr, Set_Series_Comment,
                 "ima->g1.series_comment"),
    Field_Row_With_Dump(FIELD_DUMP_AT(618, FIELD_TEXT, 10, "Image Descript.:", "%10.10s"), Dump_22),
    Continued(628, 8),
    Continued(636, 7),
    // The twenty further description lines of 17 characters from 644 on.
    Continued(644, 17), Continued(661, 17), Continued(678, 17), Continued(695, 17),
    Continued(712, 17), Continued(729, 17), Continued(746, 17), Continued(763, 17),
    Continued(780, 17), Continued(797, 17), Continued(814, 17), Continued(831, 17),
    Continued(848, 17), Continued(865, 17), Continued(882, 17), Continued(899, 17),
    Continued(916, 17), Continued(933, 17), Continued(950, 17), Continued(967, 17),
    FIELD_SET_AT(636, FIELD_TEXT, 7, nullptr, nullptr, Set_Image_Comment, "ima->g1.image_comment"),
    FIELD_DUMP_AT(420, FIELD_IEEE, 0, "Pixel Size:", "%-.2f mm"),
    FIELD_TEXT_AT(112, 4, "Scan Thickness:", "%4.4s mm", FIELD_OVERWRITE, g1.thick.z),
    FIELD_SET_AT(150, FIELD_TEXT, 4, "Image Type:", "%4.4s", Set_Image_Type, nullptr),
    KEEP(84, "Slice Pos. (H-F):", "%8.2f mm", SLICE_HF),
    KEEP(88, "Slice Pos. (A-P):", "%8.2f mm", SLICE_AP),
    KEEP(92, "Slice Pos. (L-R):", "%8.2f mm", SLICE_LR),
    FIELD_AT(424, FIELD_I16, "Window Level:", "%-d", FIELD_OVERWRITE, g2.window_center),
    FIELD_AT(426, FIELD_I16, "Window Width:", "%-d", FIELD_OVERWRITE, g2.window_width),
    FIELD_SET_AT(64, FIELD_TEXT, 2, "Patient Head/Feet:", "%2.2s", Set_Entry, nullptr),
    FIELD_SET_AT(66, FIELD_TEXT, 2, "Patient attitude:", "%2.2s", Set_Attitude, nullptr),
    FIELD_OWN_AT(336, FIELD_TEXT, 12, "Orientations:", "%s", Dump_Orientations),
    KEEP(360, "Horiz. Dir X:", "%8.2f", H_X),
    KEEP(364, "Horiz. Dir Y:", "%8.2f", H_Y),
    KEEP(368, "Horiz. Dir Z:", "%8.2f", H_Z),
    KEEP(372, "Vert. Dir X:", "%8.2f", V_X),
    KEEP(376, "Vert. Dir Y:", "%8.2f", V_Y),
    KEEP(380, "Vert. Dir Z:", "%8.2f", V_Z),
    Field_Row_With_Dump(FIELD_DUMP_AT(348, FIELD_IEEE, 0, "Image Pos X:", "%8.2f mm"), Dump_19),
    Field_Row_With_Dump(FIELD_OWN_AT(352, FIELD_IEEE, 0, "Image Pos Y:", "%8.2f mm", Dump_Negated),
                        Dump_19),
    Field_Row_With_Dump(FIELD_DUMP_AT(356, FIELD_IEEE, 0, "Image Pos Z:", "%8.2f mm"), Dump_19),
    FIELD_TEXT_ONCE_AT(68, 6, "Anat. location:", "%6.6s", g4.anatomical_location),
    FIELD_DUMP_AT(74, FIELD_TEXT, 2, "Anat. Ref. (H-F):", "%2.2s"),
    FIELD_DUMP_AT(76, FIELD_TEXT, 2, "Anat. Ref. (A-P):", "%2.2s"),
    FIELD_DUMP_AT(78, FIELD_TEXT, 2, "Anat. Ref. (L-R):", "%2.2s"),
    FIELD_SET_AT(78, FIELD_TEXT, 2, nullptr, nullptr, Set_Reference,
                 "ima->g4.anatomical_reference"),
    FIELD_SET_AT(80, FIELD_TEXT, 4, "Basic Plane:", "%4.4s", Add_Basic_Plane, nullptr),
    Field_Row_With_Dump(FIELD_DUMP_AT(386, FIELD_TEXT, 6, "Reconst. Mode:", "%6.6s"), Dump_19),
    KEEP(392, "Reconst. Center X:", "%8.2f mm", CENTER_X),
    KEEP(396, "Reconst. Center Y:", "%8.2f mm", CENTER_Y),
    Field_Row_With_Dump(
        FIELD_SET_AT(400, FIELD_TEXT, 4, "Reconst. FOV:", "%4.4s  cm", Keep<FOV>, nullptr),
        Dump_19),
    Field_Row_With_Dump(FIELD_DUMP_AT(432, FIELD_IEEE, 0, "Mag. Center X:", "%8.2f mm"), Dump_19),
    Field_Row_With_Dump(FIELD_DUMP_AT(436, FIELD_IEEE, 0, "Mag. Center Y:", "%8.2f mm"), Dump_19),
    Field_Row_With_Dump(FIELD_DUMP_AT(440, FIELD_IEEE, 0, "Mag. Factor:", "%8.2f"), Dump_19),
    Field_Row_With_Dump(
        FIELD_SET_AT(160, FIELD_TEXT, 4, "Contrast:", "%4.4s", Set_Contrast, nullptr), Dump_19),
    Field_Row_With_Dump(FIELD_DUMP_AT(164, FIELD_TEXT, 12, "Contrast start:", "%12.12s"), Dump_19),
    FIELD_SET_AT(428, FIELD_I16, 0, nullptr, nullptr, Set_Compression, nullptr),
    FIELD_AT(192, FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g4.table_height),
};

// ---- the CT and MR parts ---------------------------------------------------------------------

int Set_Exposure_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The header gives milliseconds and the record takes seconds: 2000 becomes 2.0. For CT the scan
  // time comes from this exposure field; the "Scan Time" text at 144 is only printed.
  ima->g4.scan_time = Util_Saturate_Float(value.real / 1000.0);
  return 1;
}

int Set_Pixel_Minimum(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // A 0 is taken as not given, and the record keeps the minimum it had; the maximum below follows
  // the same rule.
  if (value.integer != 0)
    ima->g2.pix_min_image = static_cast<int32_t>(value.integer);
  return 1;
}

int Set_Pixel_Maximum(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.integer != 0)
    ima->g2.pix_max_image = static_cast<int32_t>(value.integer);
  return 1;
}

int Set_Gain(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // A gain of 0 is replaced by 1, since scaling by 0 would make all pixels equal.
  ima->g2.pix_scale = value.real != 0.0 ? Util_Saturate_Float(value.real) : 1.0f;
  return 1;
}

int Set_Rotation(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Only the exact text "CW" gives 1; everything else, a blank field included, gives 2.
  ima->g4.rotation_dir = strcmp(value.text, "CW") == 0 ? 1 : 2;
  return 1;
}

// Read after Set_Geometry has run, like MR_Rows, so a field the geometry needs belongs in
// Image_Rows and not here.
const Field_Row CT_Rows[] = {
    Field_Row_With_Dump(FIELD_DUMP_AT(144, FIELD_TEXT, 5, "Scan Time:", "%5.5s"), Dump_22),
    Field_Row_With_Dump(
        FIELD_SET_AT(224, FIELD_TEXT, 5, "Exposure Time:", "%5.5s ms", Set_Exposure_Time, nullptr),
        Dump_22),
    Field_Row_With_Dump(
        FIELD_SET_AT(404, FIELD_I16, 0, "Min. pixel Value:", "%-d", Set_Pixel_Minimum, nullptr),
        Dump_19),
    Field_Row_With_Dump(
        FIELD_SET_AT(406, FIELD_I16, 0, "Max. pixel Value:", "%-d", Set_Pixel_Maximum, nullptr),
        Dump_19),
    Field_Row_With_Dump(FIELD_SET_AT(408, FIELD_IEEE, 0, "Gain Value:", "%8.2f", Set_Gain, nullptr),
                        Dump_19),
    Field_Row_With_Dump(
        FIELD_AT(412, FIELD_IEEE, "Offset value:", "%8.2f", FIELD_OVERWRITE, g2.pix_offset),
        Dump_19),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(200, 5, "Gantry Tilt:", "%5.5s deg", FIELD_OVERWRITE, g4.gantry_tilt),
        Dump_22),
    // The line is printed twice, as the scanner's own listing shows it.
    Field_Row_With_Dump(FIELD_DUMP_AT(224, FIELD_TEXT, 5, "Exposure Time:", "%5.5s ms"), Dump_22),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(230, 3, "Tube Current:", "  %3.3s ma", FIELD_OVERWRITE, g4.tube_current),
        Dump_22),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(240, 3, "Generator Output:", "  %3.3s kV", FIELD_OVERWRITE, g4.kvp), Dump_22),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(234, 5, "Exposure:", "%5.5s mAS", FIELD_OVERWRITE, g4.exposure), Dump_22),
    Field_Row_With_Dump(
        FIELD_SET_AT(244, FIELD_TEXT, 2, "Rotation dir.:", "%2.2s", Set_Rotation, nullptr),
        Dump_25),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(108, 4, "Scan FOV:", "%4.4s cm", FIELD_OVERWRITE, g4.scan_diameter), Dump_23),
};

// "mm:ss" when the third character is ':', else seconds.
int Set_MR_Scan_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // "04:30" gives 4 * 60 + 30 = 270 seconds. The first two characters are tested before the third
  // is looked at, so a shorter text is not read past its end.
  const char* text = value.text;
  double seconds = Field_Text_Real(text);
  if (text[0] != '\0' && text[1] != '\0' && text[2] == ':')
    seconds = static_cast<double>(Field_Text_Integer(text)) * 60 +
              static_cast<double>(Field_Text_Integer(text + 3));
  ima->g4.scan_time = Util_Saturate_Float(seconds);
  return 1;
}

int Set_Averages(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The field has two characters, too few for 0.75 or 1.5, hence ".8" and "1H". A text that is not
  // in this list takes the number read by the row.
  const struct {
    const char* text;
    float averages;
  } Coded[] = {{".5", 0.5f}, {".8", 0.75f}, {"1H", 1.5f}};
  for (const auto& coded : Coded)
    if (strcmp(value.text, coded.text) == 0) {
      ima->g4.mr.nb_averages = coded.averages;
      return 1;
    }
  ima->g4.mr.nb_averages = Util_Saturate_Float(value.real);
  return 1;
}

// The scan time at 144 is stored here, while the CT table only prints the same field.
const Field_Row MR_Rows[] = {
    Field_Row_With_Dump(
        FIELD_SET_AT(144, FIELD_TEXT, 5, "Scan Time:", "%5.5s", Set_MR_Scan_Time, nullptr),
        Dump_22),
    Field_Row_With_Dump(FIELD_DUMP_AT(192, FIELD_TEXT, 5, "Tilt (Axis+/-Angle):", "%5.5s deg"),
                        Dump_23),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(256, 2, "Echo number:", "%2.2s", FIELD_OVERWRITE, g4.mr.echo_num), Dump_23),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(258, 2, "Number of echoes:", "%2.2s", FIELD_OVERWRITE, g4.mr.echo_train),
        Dump_23),
    Field_Row_With_Dump(FIELD_DUMP_AT(260, FIELD_TEXT, 2, "Slice number:", "%2.2s"), Dump_23),
    Field_Row_With_Dump(FIELD_DUMP_AT(262, FIELD_TEXT, 2, "Number of slices:", "%2.2s"), Dump_23),
    Field_Row_With_Dump(
        FIELD_SET_AT(264, FIELD_TEXT, 2, "Number of excitations:", "%2.2s", Set_Averages, nullptr),
        Dump_23),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(266, 5, "TR Repetition time:", "%5.5s ms", FIELD_OVERWRITE, g4.mr.TR),
        Dump_23),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(272, 5, "TI Inversion time:", "%5.5s ms", FIELD_OVERWRITE, g4.mr.TI),
        Dump_23),
    Field_Row_With_Dump(
        FIELD_TEXT_AT(277, 5, "TE Echo time:", "%5.5s ms", FIELD_OVERWRITE, g4.mr.TE), Dump_23),
    Field_Row_With_Dump(FIELD_TEXT_AT(304, 4, "Magnetic flux density:", "%4.4s Tesla",
                                      FIELD_OVERWRITE, g4.mr.field_strength),
                        Dump_23),
    Field_Row_With_Dump(FIELD_DUMP_AT(284, FIELD_TEXT, 4, "Matrix (Horizontal):", "%4.4s"),
                        Dump_23),
    Field_Row_With_Dump(FIELD_DUMP_AT(288, FIELD_TEXT, 4, "Matrix (Vertical):", "%4.4s"), Dump_23),
    Field_Row_With_Dump(FIELD_DUMP_AT(292, FIELD_TEXT, 4, "Matrix (Depth):", "%4.4s"), Dump_23),
    Field_Row_With_Dump(
        FIELD_TEXT_ONCE_AT(296, 3, "Receiving Coil:", "%3.3s", g4.mr.receiving_coil), Dump_23),
    Field_Row_With_Dump(
        FIELD_TEXT_ONCE_AT(300, 3, "Transmitting Coil:", "%3.3s", g4.mr.transmitting_coil),
        Dump_23),
};

// ---- geometry --------------------------------------------------------------------------------

// The turn of the x and y components (x' = a x + b y, y' = c x + d y) and the sign of z, by
// the patient's entry and attitude.
struct Turn {
  float a, b, c, d, s;
};

Turn Turn_Of(const Brin_Image* ima)
{
  // Entry 0 is for an unset attitude, entries 1 to 4 follow the letters S, P, L and R of
  // Set_Attitude. Head first with P turns (1, 2, 3) into (-1, 2, 3); feet first with L turns it
  // into (-2, 1, -3).
  static const Turn Head_First[] = {
      {1, 0, 0, 1, 1}, {1, 0, 0, -1, 1}, {-1, 0, 0, 1, 1}, {0, -1, -1, 0, 1}, {0, 1, 1, 0, 1}};
  static const Turn Feet_First[] = {
      {1, 0, 0, 1, -1}, {-1, 0, 0, -1, -1}, {1, 0, 0, 1, -1}, {0, -1, 1, 0, -1}, {0, 1, -1, 0, -1}};
  // A rotation above 4 falls back to entry 0, which keeps the index inside the five entries of
  // either table.
  const uint8_t attitude = ima->g3.patient_rotation <= 4 ? ima->g3.patient_rotation : 0;
  return ima->g3.patient_orientation == 0x20 ? Feet_First[attitude] : Head_First[attitude];
}

Vect4 Turned(const Turn& t, float x, float y, float z)
{
  return {t.a * x + t.b * y, t.c * x + t.d * y, t.s * z, 0.0f};
}

float Kept_Float(Kept_Number n)
{
  return Util_Saturate_Float(Kept[n]);
}

void Set_Geometry(Brin_Image* ima)
{
  Brin_Image_G1& g1 = ima->g1;
  // The field of view is in centimetres and the record's lengths are in millimetres. One number
  // serves both axes: 25 cm with 512 columns gives a dim.x of 250 and an inc.x of about 0.488. An
  // axis of no pixels is left without a step, which avoids a division by 0.
  const float fov = Util_Saturate_Float(Kept[FOV] * 10.0);
  g1.dim.x = g1.dim.y = fov;
  if (ima->x > 0)
    g1.inc.x = g1.thick.x = fov / ima->x;
  if (ima->y > 0)
    g1.inc.y = g1.thick.y = fov / ima->y;
  // For now this is the centre of the slice, with the sign of the A-P position reversed. Unlike
  // the directions it is not turned by entry and attitude.
  g1.org = {Kept_Float(SLICE_LR), -Kept_Float(SLICE_AP), Kept_Float(SLICE_HF), 0.0f};
  const Turn t = Turn_Of(ima);
  g1.dir_h = Turned(t, Kept_Float(H_X), Kept_Float(H_Y), Kept_Float(H_Z));
  // The stored vertical direction is reversed in all three components before the turn. The step to
  // the corner below uses the result, so both directions must be set first.
  g1.dir_v = Turned(t, -Kept_Float(V_X), -Kept_Float(V_Y), -Kept_Float(V_Z));
  const float half_x = g1.dim.x / 2, half_y = g1.dim.y / 2;
  // Moves from the centre to the corner by half the field along each direction. With a field of
  // 250, directions (1, 0, 0) and (0, 1, 0) and a centre of (0, 0, 50), the origin becomes (-125,
  // -125, 50).
  g1.org = {g1.org.x - half_x * g1.dir_h.x - half_y * g1.dir_v.x,
            g1.org.y - half_x * g1.dir_h.y - half_y * g1.dir_v.y,
            g1.org.z - half_x * g1.dir_h.z - half_y * g1.dir_v.z,
            g1.org.w - half_x * g1.dir_h.w - half_y * g1.dir_v.w};
  const float p = Kept_Float(CENTER_X), q = Kept_Float(CENTER_Y);
  // The reconstruction centre shifts the origin within the x and y axes, turned by the same
  // coefficients as the directions; z is not touched.
  g1.org.x += t.a * p + t.b * q;
  g1.org.y += t.c * p + t.d * q;
  // The last position that is not 0 gives the slice location.
  for (Kept_Number n : {SLICE_HF, SLICE_AP, SLICE_LR})
    if (Kept[n] != 0.0)
      ima->g4.slice_location = Kept_Float(n);
}

void Set_Pixel_Description(Brin_Image* ima)
{
  // None of the header rows describes how the pixels are stored, so these values are fixed for the
  // format: 16 bits used of 16, the highest being bit 15.
  ima->g2.pix_plane = 1;
  ima->g2.pix_store = 16;
  ima->g2.pix_size = 16;
  ima->g2.pix_high_bit = 15;
  ima->g2.pix_sign = 1;
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2 | FLAG_BYTE_ORDER_TRUSTED;
  ima->g1.axis_syst = 0;
}

// The compressed stream's length at 538: the pixel data end there. A negative length, or one
// beyond the input, is refused.
int Set_Stream_End(HWND ctx, Brin_Image* ima, const Field_Block& block, const Conv_Input* in)
{
  const int32_t length = Util_Get_Long(Big_Endian, block.bytes + Length_Offset);
  // Relies on file_offset, which GE_PACE_Read_Header_2 sets before the blocks are read; it is at
  // most 512 + 1536 = 2048.
  const uint64_t available = in->size - ima->file_offset;
  // Tested before the comparison below, whose cast to an unsigned type would turn a negative
  // length into a huge one.
  if (length < 0) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "Invalid pixel data length in PACE header: (" STYLE_BLUE
                                "%d" STYLE_BLACK ")",
                 length);
    return 0;
  }
  if (static_cast<uint64_t>(length) > available) {
    BRIN_FILE_ERROR(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                    static_cast<int>(available), length, in->name);
    return 0;
  }
  // GE_PACE_Read_Image takes the difference of file_size and file_offset as the stream's length,
  // so bytes after the stream are left out. With an offset of 1536 and a length of 100000 the end
  // is 101536.
  ima->file_size = ima->file_offset + static_cast<uint32_t>(length);
  return 1;
}

int Read_Image(HWND ctx, const Field_Block& block, Brin_Image* ima, const Conv_Input* in)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_PACE_Read_Header_Image()");
  Header_Dump_Title(ctx, "GE PACE Image header");
  // Kept outlives the call, so without this a number from the image before could enter the
  // geometry of this one.
  for (double& kept : Kept)
    kept = 0.0;
  if (!Field_Rows_Read(ctx, ima, Image_Rows, block, Dump_21))
    return 0;
  // Needs the image size, the kept numbers, the entry and the attitude, all set by the rows above.
  Set_Geometry(ima);
  Set_Pixel_Description(ima);
  const bool ct = ima->modality == BRIN_MODALITY('C', 'T');
  if (ct) {
    // Takes the number as stored, in centimetres like the "Scan FOV" line, whereas Set_Geometry
    // scales it by 10 for dim.
    ima->g4.recon_diameter = Kept_Float(FOV);
    ima->g2.pix_fill = -1500;
  }
  if (!(ct ? Field_Rows_Read(ctx, ima, CT_Rows, block, Dump_21)
           : Field_Rows_Read(ctx, ima, MR_Rows, block, Dump_21)))
    return 0;
  // The compression was decided by a row of Image_Rows. For plain pixels the length field is not
  // looked at and file_size stays as it was.
  if (ima->g2.compression == 1 && !Set_Stream_End(ctx, ima, block, in))
    return 0;
  Header_Dump_Close(ctx);
  return 1;
}

// The first "!STD" of the area, at most at Study_Last; -1 when there is none there.
int64_t Study_Start(const unsigned char* area)
{
  // The first match decides: if "!IMG" does not stand 512 bytes after it, the caller refuses the
  // file, and no later "!STD" is tried.
  for (uint32_t at = 0; at <= Study_Last; ++at)
    if (memcmp(area + at, "!STD", 4) == 0)
      return at;
  return -1;
}

}  // namespace

// The first two bytes are a pixel; after it come two-byte values or one-byte signed differences,
// with 0x80 switching between the two and 0x81 repeating the last value. The bytes 01 00 80 05 FE
// 81 03 give 256, then 261, 259 and three more 259. The caller provides room for pixel_count
// pixels; the result is the number written, smaller when the stream ends early.
uint64_t GE_PACE_Decompress(const unsigned char* bytes, uint16_t* pixels, uint64_t count,
                            uint64_t pixel_count)
{
  if (count < 2 || pixel_count == 0)
    return 0;
  uint16_t value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  pixels[0] = value;
  uint64_t written = 1, at = 2;
  bool absolute = true;
  while (at < count && written < pixel_count) {
    const unsigned char code = bytes[at];
    if (code == 0x80) {
      // Switches the mode without writing a pixel. As 0x80 and 0x81 are taken as codes in both
      // modes, a difference can only lie between -126 and 127, and no two-byte value can start
      // with either byte.
      absolute = !absolute;
      at += 1;
      continue;
    }
    // A run and a two-byte value both need a second byte, so one test covers them; a difference
    // needs just its own.
    if (code == 0x81 || absolute) {
      if (count - at < 2)
        break;  // the stream ends inside the code
      if (code == 0x81) {
        const uint64_t left = pixel_count - written;
        // The run is cut to the pixels still missing, which keeps the writes inside the buffer. A
        // run of 0 writes nothing but still uses up its two bytes.
        const uint64_t run = bytes[at + 1] < left ? bytes[at + 1] : left;
        for (uint64_t i = 0; i < run; ++i)
          pixels[written++] = value;
        at += 2;
        continue;
      }
      value = static_cast<uint16_t>(code << 8 | bytes[at + 1]);
      at += 2;
    } else {
      // The sum wraps at 16 bits: 0 with a difference of -1 becomes 65535, which is -1 when the
      // pixel is read as signed.
      value = static_cast<uint16_t>(value + static_cast<int8_t>(code));
      at += 1;
    }
    pixels[written++] = value;
  }
  return written;
}

int GE_PACE_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  unsigned char area[Area_Size] = {};
  if (!Conv_Input_Read(ctx, in, area, sizeof area))
    return 0;
  const int64_t study = Study_Start(area);
  // The negative start is tested first, as it must not be used to form a position in the area. A
  // missing study block and a misplaced image block share one message.
  if (study < 0 || memcmp(area + study + Study_Size, "!IMG", 4) != 0) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Invalid Image: Misplaced key work \"!IMG\"");
    return 0;
  }
  // The pixels follow directly after the two blocks: a study block at 0 puts them at 1536.
  ima->file_offset = static_cast<uint32_t>(study + Study_Size + Image_Size);
  // The first four bytes of the input have no NUL after them, so they are copied into a string
  // before being printed as text.
  const std::string head(reinterpret_cast<const char*>(area), 4);
  Util_Message(ctx, MSG_TRACE_2, "--> header:%4.4s", head.c_str());
  // Both blocks point into the local area, so nothing may hold on to them after this function
  // returns.
  const Field_Block study_block = {area + study, Study_Size, Big_Endian, in->name};
  const Field_Block image_block = {area + study + Study_Size, Image_Size, Big_Endian, in->name};
  // The study block goes first because the image block needs the modality it sets; a refusal there
  // leaves the image block unread.
  return Read_Study(ctx, study_block, ima) && Read_Image(ctx, image_block, ima, in);
}

int GE_PACE_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_PACE_Read_Header()");
  Field_One_Image(ima, 1);
  return Conv_Input_With_Record(ctx, ima, GE_PACE_Read_Header_2);
}

int GE_PACE_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_PACE_Read_Image()");
  // The test keeps the unsigned subtraction from wrapping when file_size is not beyond
  // file_offset; the wanted length is then 0.
  const uint64_t wanted = ima->file_size > ima->file_offset ? ima->file_size - ima->file_offset : 0;
  uint64_t length = 0;
  // The stream is owned here and released with free on every way out of the function.
  std::unique_ptr<unsigned char, decltype(&free)> stream(
      Scanner_Read_Stream(ctx, ima, wanted, &length), &free);
  if (stream == nullptr)
    return 0;
  Util_Message(ctx, MSG_TRACE_2, "--> compressed: %d bytes image:%dx%d", static_cast<int>(length),
               ima->x, ima->y);
  // Widened before the multiplication, so the product is formed in 64 bits. A 512 x 512 image has
  // 262144 pixels, which take at least 1029 runs, or 2058 bytes.
  const uint64_t count = static_cast<uint64_t>(ima->x) * ima->y;
  // A run of two bytes gives at most 255 pixels.
  uint16_t* pixels = Scanner_Pixels_16(ctx, ima, 2 * ((count + 254) / 255), length);
  if (pixels == nullptr)
    return 0;
  // A stream that ends before the last pixel is a failure, even though the pixels decoded up to
  // there have been written.
  return GE_PACE_Decompress(stream.get(), pixels, length, count) == count ? 1 : 0;
}

// The two readers belong together: the image reader works from the offset, end and image size that
// the header reader left in the record.
void GE_PACE_Register(void)
{
  Brin_Format_Register_Header(FORMAT_GE_PACE, GE_PACE_Read_Header);
  Brin_Format_Register_Image(FORMAT_GE_PACE, GE_PACE_Read_Image);
}
