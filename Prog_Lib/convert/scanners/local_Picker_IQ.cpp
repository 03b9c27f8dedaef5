// Picker IQ/PQ images: the text header's two area descriptors, the field directory walked over
// the value area, the named fields as one table keyed by name, and the plain or compressed
// pixels.
#include "local_Picker_IQ.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "conv_input.h"
#include "conv_orientation.h"
#include "local_Ge_Signa_5_image.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Reads a Picker image in two passes, the description first and the pixels later. The text header
// gives the sizes of the directory and the value area that follow it; a directory record names a
// field and points at its text, and the table row of that name stores it. Fields that depend on
// one another share the static Scan, which is cleared before the directory is walked and used
// after it to settle origin and tilt. The pixel pass relies on the matrix, offset, storage and
// compression left in the record, and either copies plain samples or expands a code stream.
constexpr Byte_Order_Mode Big_Endian = 1;
constexpr size_t Value_Max = 283;
// Taken by Set_Geometry when the fields leave the pixel offset at 0.
constexpr uint32_t Default_Pixel_Offset = 8192;
// The pixel value a run code repeats; it does not become the base of the next difference.
constexpr int16_t Run_Value = -1000;
// The largest count the 14 low bits of a run code can hold.
constexpr uint32_t Run_Max = 16383;

// What the fields of one header read share: the divisor of "COUCHIX" and "SCNTHKN", the pilot
// origin of scouts and the shift of the reconstruction centre.
struct Scan_State {
  // Starts at 1, so a field met before any divisor is stored undivided.
  int64_t divisor = 1;
  // Counted in pixels: Set_Geometry multiplies it by the column spacing.
  int64_t pilot_origin = 0;
  // Already negated by the Store functions, so Set_Geometry adds them along the row and column
  // directions.
  int64_t shift_x = 0, shift_y = 0;
};
// The Store functions have no parameter for this state, so it is one object that
// Picker_Read_Header_2 must clear before it walks a directory.
Scan_State Scan;

float Divided(int64_t value, int64_t divisor)
{
  return static_cast<float>(static_cast<double>(value) / static_cast<double>(divisor));
}

int Store_Contrast(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  // The text is copied when the record has none and the value is not empty. The route below is set
  // even for an empty value.
  if (ima->g4.contrast_str == nullptr && !value.empty && !Field_Copy_Text(ctx, &ima->g4.contrast_str, value.text, row))
    return 0;
  ima->g4.contrast_route = 1;
  return 1;
}

int Store_Couch(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Stored in hundredths: 12345 becomes 123.45. table_position keeps this number, while
  // Set_Geometry may still shift or negate org.z.
  ima->g1.org.z = Divided(value.integer, 100);
  ima->g4.table_position = ima->g1.org.z;
  return 1;
}

int Store_Couch_Height(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g4.table_height = Divided(value.integer, 10);
  return 1;
}

int Store_Divisor(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  // "COUCHIM" and "SCNTHKM" both land here and share one divisor, so the last one met before a
  // divided field counts. After a 10, a "SCNTHKN" of 50 gives 5.
  Scan.divisor = value.integer;
  return 1;
}

// A divided field; a divisor of 0 leaves it unset.
int Store_Spacing(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (Scan.divisor != 0)
    ima->g1.inc.z = Divided(value.integer, Scan.divisor);
  return 1;
}

int Store_Thickness(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Uses the divisor in force when this record is reached, so "SCNTHKM" has to come earlier in the
  // directory.
  if (Scan.divisor != 0)
    ima->g1.thick.z = Divided(value.integer, Scan.divisor);
  return 1;
}

int Store_Compression(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The file counts from 0 and the record from 1: 0 becomes 1, plain, and 1 becomes 2, which
  // Picker_Read_Image_2 takes as compressed.
  ima->g2.compression = static_cast<uint8_t>(value.integer + 1);
  return 1;
}

int Store_Tilt(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Stored in tenths: 155 becomes about 15.5. Set_Geometry may change the sign afterwards.
  ima->g4.gantry_tilt = static_cast<float>(static_cast<double>(value.integer) * static_cast<double>(0.1f));
  return 1;
}

int Store_Image_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Four letters are compared, and another text leaves scan_type as it was. Store_Pilot_Size and
  // Set_Geometry test the result.
  if (strncmp(value.text, "PILO", 4) == 0)
    ima->scan_type = SCAN_SCOUT;
  else if (strncmp(value.text, "IMAG", 4) == 0 || strncmp(value.text, "SLIC", 4) == 0)
    ima->scan_type = SCAN_AXIAL;
  return 1;
}

int Store_Modality(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Whatever does not begin with "CT" is taken as MR, with 12 unsigned bits against 16 signed ones
  // for CT. Read_Plain sizes the pixels by pix_store, so a plain image whose record has none yet
  // depends on this field.
  const bool ct = strncmp(value.text, "CT", 2) == 0;
  ima->modality = ct ? BRIN_MODALITY('C', 'T') : BRIN_MODALITY('M', 'R');
  ima->g2.pix_size = ct ? 16 : 12;
  ima->g2.pix_high_bit = ct ? 15 : 11;
  ima->g2.pix_sign = ct ? 1 : 0;
  ima->g2.pix_store = 16;
  ima->g2.pix_plane = 1;
  return 1;
}

int Store_Pilot_Origin(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Scan.pilot_origin = value.integer;
  return 1;
}

int Store_Pilot_Size(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Acts when "IMTYPE" has already marked a scout, so that record must come first. It overwrites
  // the size while Store_Field_Size fills an unset one, so for a scout this size wins in either
  // order.
  if ((ima->scan_type & SCAN_SCOUT) != 0) {
    ima->g1.dim.x = static_cast<float>(value.integer);
    ima->g1.dim.y = static_cast<float>(value.integer);
  }
  return 1;
}

int Store_Entry(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // An exact match: a text other than "HEAD", an empty one included, gives 0x20.
  ima->g3.patient_orientation = strcmp(value.text, "HEAD") == 0 ? 0x10 : 0x20;
  return 1;
}

int Store_Position(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g3.patient_rotation = strcmp(value.text, "SUPI") == 0 ? 1 : 2;
  return 1;
}

int Store_Shift_X(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Scan.shift_x = -value.integer;
  return 1;
}

int Store_Shift_Y(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Scan.shift_y = -value.integer;
  return 1;
}

int Store_Field_Size(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Both sides are set together, so testing x is enough.
  if (ima->g1.dim.x == Not_Set_Value) {
    ima->g1.dim.x = static_cast<float>(value.integer);
    ima->g1.dim.y = static_cast<float>(value.integer);
  }
  return 1;
}

int Store_Exposure(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // Exposure over current gives the time, 200 over 100 being 2. It uses the current stored so far,
  // so "SCNMA" must precede this record, and the test keeps a current of 0 out of the division.
  ima->g4.exposure = Util_Saturate_Float(value.real);
  if (ima->g4.tube_current != 0.0f && ima->g4.exposure != 0.0f)
    ima->g4.scan_time = ima->g4.exposure / ima->g4.tube_current;
  return 1;
}

// The first four letters of a direction label.
const Field_Code Label_Codes[] = {{0, "POST", 3}, {0, "RIGH", 2}, {0, "LEFT", 1},
                                  {0, "ANTE", 4}, {0, "FEET", 6}, {0, "HEAD", 5}};
// With four letters compared, "POSTERIOR" gives 3. Opposite directions have neighbouring codes: 1
// and 2, 3 and 4, 5 and 6.
const Field_Codes Labels = Field_Codes_Of(Label_Codes, 4);

constexpr uint8_t Trimmed = FIELD_UNSET_ONLY | FIELD_TRIM;

// The file's directory, not the order of these rows, decides when a field is stored. "IMFIOFS" and
// "IMFISIZ" feed the pixel readers. A new key can have at most eight characters, the length
// Apply_Directory takes from a record.
const Field_Row Field_Rows[] = {
    FIELD_KEY("COMNT_1", FIELD_TEXT, Trimmed, g3.comments[0]),
    FIELD_KEY("COMNT_2", FIELD_TEXT, Trimmed, g3.comments[1]),
    FIELD_KEY("COMNT_3", FIELD_TEXT, Trimmed, g3.comments[2]),
    FIELD_KEY("COMNT_4", FIELD_TEXT, Trimmed, g3.comments[3]),
    FIELD_KEY("COMNT_D", FIELD_TEXT, Trimmed, g1.image_comment),
    FIELD_KEY_SET("CONTR", Store_Contrast, "ima->g4.contrast_str"),
    FIELD_KEY_SET("COUCH", Store_Couch, nullptr),
    FIELD_KEY_SET("COUCHHT", Store_Couch_Height, nullptr),
    FIELD_KEY_SET("COUCHIM", Store_Divisor, nullptr),
    FIELD_KEY_SET("COUCHIX", Store_Spacing, nullptr),
    FIELD_KEY_SET("F_CMPRS", Store_Compression, nullptr),
    FIELD_KEY_SET("GTILT", Store_Tilt, nullptr),
    FIELD_KEY("IMFIOFS", FIELD_INT, FIELD_OVERWRITE, file_offset),
    FIELD_KEY("IMFISIZ", FIELD_INT, FIELD_OVERWRITE, file_size),
    FIELD_KEY_SET("IMFTYPE", nullptr, nullptr),
    FIELD_KEY("IMNUM", FIELD_INT, FIELD_OVERWRITE, g1.image_num),
    FIELD_KEY_SET("IMTYPE", Store_Image_Type, nullptr),
    FIELD_KEY_CODE("LABTOP", Labels, FIELD_OVERWRITE, g1.orient_col),
    FIELD_KEY_CODE("LABLEFT", Labels, FIELD_OVERWRITE, g1.orient_row),
    FIELD_KEY_SET("MODAL", Store_Modality, nullptr),
    FIELD_KEY_VALUE("OPERID", g3.operator_name),
    FIELD_KEY("PATAGYR", FIELD_INT, FIELD_OVERWRITE, g3.age_years),
    FIELD_KEY("PATID", FIELD_TEXT, Trimmed, g3.patient_ID),
    FIELD_KEY_VALUE("PATNAM", g3.patient_name),
    FIELD_KEY_SET("PATSEX", Field_Set_Sex, nullptr),
    FIELD_KEY_SET("PILTORG", Store_Pilot_Origin, nullptr),
    FIELD_KEY_SET("PILTFSZ", Store_Pilot_Size, nullptr),
    FIELD_KEY_SET("POSHF", Store_Entry, nullptr),
    FIELD_KEY_SET("POSPRN", Store_Position, nullptr),
    FIELD_KEY("PRTSCAN", FIELD_TEXT, Trimmed, g4.scan_protocol),
    FIELD_KEY_VALUE("REFPHY", g3.referring_physician),
    FIELD_KEY_VALUE("REFRAD", g3.radiologist),
    FIELD_KEY_SET("RCNCX", Store_Shift_X, nullptr),
    FIELD_KEY_SET("RCNCY", Store_Shift_Y, nullptr),
    FIELD_KEY_SET("RCNFSIZ", Store_Field_Size, nullptr),
    FIELD_KEY_SET("RCNMTRX", Field_Store_Square_Matrix, nullptr),
    FIELD_KEY("RCNREVL", FIELD_TEXT, Trimmed, g4.software_version),
    FIELD_KEY_DATE("SCNDATE", "yymmdd", FIELD_OVERWRITE, g1.image_date),
    FIELD_KEY("SCNHOSP", FIELD_TEXT, Trimmed, g3.hospital_name),
    FIELD_KEY_VALUE("SCNKV", g4.kvp),
    FIELD_KEY_VALUE("SCNMA", g4.tube_current),
    FIELD_KEY_SET("SCNMAS", Store_Exposure, nullptr),
    FIELD_KEY_DATE("SCNTIME", "hhmmssff", FIELD_OVERWRITE, g1.image_time),
    FIELD_KEY_SET("SCNTHKM", Store_Divisor, nullptr),
    FIELD_KEY_SET("SCNTHKN", Store_Thickness, nullptr),
    FIELD_KEY("STNUM", FIELD_INT, FIELD_OVERWRITE, g1.study_num),
    FIELD_KEY_SET("S_N_GNT", nullptr, nullptr),
    FIELD_KEY("TYP_GNT", FIELD_TEXT, Trimmed, g4.model),
    FIELD_KEY("LEVEL", FIELD_INT, FIELD_OVERWRITE, g2.window_center),
    FIELD_KEY("WINDOW", FIELD_INT, FIELD_OVERWRITE, g2.window_width),
};

// ---- the text header -------------------------------------------------------------------------

void Header_Error(HWND ctx, const Brin_Image* ima, const char* text)
{
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "%s in IQ/PQ header of image", text);
  if (ima->name != nullptr)
    Util_Message(ctx, Msg_Level_Error, "\t\t file: %s", ima->name);
}

// The number of at most three characters at at ("%3d": blanks skipped first), inside the header.
int Descriptor_Number(const unsigned char* header, size_t at)
{
  while (at < Picker_Header_Size && header[at] == ' ')
    ++at;
  // Zero-filled, so the text is terminated after three characters. A shorter number takes in what
  // follows it and strtol stops there: "12 " gives 12, and a text without digits gives 0.
  char digits[4] = "";
  for (size_t n = 0; n < 3 && at + n < Picker_Header_Size; ++n)
    digits[n] = static_cast<char>(header[at + n]);
  return static_cast<int>(strtol(digits, nullptr, 10));
}

bool Text_At(const unsigned char* header, size_t at, const char* text)
{
  const size_t n = strlen(text);
  return at + n <= Picker_Header_Size && memcmp(header + at, text, n) == 0;
}

// The record size and count of the area named name. A descriptor whose numbers would run past
// the header does not match. False after the reported failure.
bool Find_Area(HWND ctx, const Brin_Image* ima, const unsigned char* header, const char* name,
               const char* missing, int* size, int* count)
{
  const unsigned char* end = header + Picker_Header_Size;
  // The first match is taken. The columns are fixed and counted from the name: "recsz:" at 6, the
  // size at 13, "nrecs:" at 17, the count at 24, with 27 characters in all.
  const unsigned char* at = std::search(header, end, name, name + strlen(name));
  if (at == end) {
    Header_Error(ctx, ima, missing);
    return false;
  }
  const size_t p = static_cast<size_t>(at - header);
  if (!Text_At(header, p + 6, "recsz:")) {
    Header_Error(ctx, ima, "Unable to match \"recsz:\"");
    return false;
  }
  // Both labels are checked before size and count are written, so a failure leaves them as they
  // were.
  if (!Text_At(header, p + 17, "nrecs:") || p + 27 > Picker_Header_Size) {
    Header_Error(ctx, ima, "Unable to match \"nrecs:\"");
    return false;
  }
  *size = Descriptor_Number(header, p + 13);
  *count = Descriptor_Number(header, p + 24);
  return true;
}

// An area of size x count bytes at the cursor: its first Picker_Area_Size bytes into area
// (zero-filled), the rest skipped. False after the end-of-file text.
bool Read_Area(HWND ctx, Conv_Input* in, int size, int count, unsigned char* area)
{
  // A number of 0 or less makes the area empty, which is not a failure.
  const uint64_t bytes = size > 0 && count > 0 ? static_cast<uint64_t>(size) * static_cast<uint64_t>(count) : 0;
  const uint64_t kept = std::min<uint64_t>(bytes, Picker_Area_Size);
  memset(area, 0, Picker_Area_Size);
  // The whole area has to be present, with the part beyond Picker_Area_Size that is not kept.
  if (bytes > Conv_Input_Remaining(in)) {
    BRIN_FILE_ERROR(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                    Image_Message_Int(Conv_Input_Remaining(in)), Image_Message_Int(bytes), in->name);
    return false;
  }
  // Skipping the rest puts the cursor at the start of what follows: of 10,000 bytes, 8192 are kept
  // and 1808 skipped.
  return Conv_Input_Read(ctx, in, area, static_cast<size_t>(kept)) &&
         Conv_Input_Skip(ctx, in, static_cast<int64_t>(bytes - kept));
}

void Dump_Header_Text(HWND ctx, const unsigned char* header)
{
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "------ Picker IQ/PQ header ------");
  // Built with a length, so zero bytes stay in the string; c_str() later prints a line up to its
  // first zero.
  const std::string text(reinterpret_cast<const char*>(header), Picker_Header_Size);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] != '\0')
      Util_Message(ctx, Header_Dump_Level, "%s", line.c_str());
    // Steps over the newline; after a last line without one this passes the end and stops the
    // loop.
    start = end + 1;
  }
}

// The value of directory record k: the rdb bytes it names, cut to the area and to Value_Max.
std::string Value_Of(const unsigned char* record, const unsigned char* rdb)
{
  // Offset and length are signed 16-bit numbers. A negative offset starts the value at 0 but still
  // counts toward its end: offset -4 with length 10 gives bytes 0 to 5. Offset 8190 with length 10
  // gives the last 2 bytes of the area.
  const int64_t offset = static_cast<int16_t>(Util_Get_Short(Big_Endian, record + 8));
  const int64_t length = static_cast<int16_t>(Util_Get_Short(Big_Endian, record + 10));
  const int64_t start = std::max<int64_t>(offset, 0);
  int64_t end = std::min<int64_t>(offset + length, static_cast<int64_t>(Picker_Area_Size));
  end = std::min<int64_t>(end, start + static_cast<int64_t>(Value_Max));
  if (end <= start)
    return std::string();
  const char* value = reinterpret_cast<const char*>(rdb + start);
  // A zero byte ends the value before its stated length.
  return std::string(value, strnlen(value, static_cast<size_t>(end - start)));
}

// Each directory record in order: its line, then its field.
bool Apply_Directory(HWND ctx, Brin_Image* ima, const unsigned char* dbrec, int size, int count,
                     const unsigned char* rdb)
{
  const size_t step = size > 0 ? static_cast<size_t>(size) : 0;
  for (int k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(k) * step;
    // A record needs its first 12 bytes. With records of 12 bytes, 682 fit; the next would start
    // at 8184 and end at 8196.
    if (at + 12 > Picker_Area_Size)
      break;  // past the part of the area that is read
    const unsigned char* record = dbrec + at;
    const std::string name(reinterpret_cast<const char*>(record), strnlen(reinterpret_cast<const char*>(record), 8));
    const std::string value = Value_Of(record, rdb);
    Util_Message(ctx, Header_Dump_Level, "%s\t(%s)", name.c_str(), value.c_str());
    // A name without a row is printed and passed over. A failed store ends the walk, and the
    // fields before it stay in the record.
    const Field_Row* row = Field_Find_Key(Field_Rows, name.c_str());
    if (row != nullptr && !Field_Key_Store(ctx, ima, *row, value.c_str()))
      return false;
  }
  return true;
}

// The geometry the fields give together: pixel spacing, a scout's origin, the head-first and
// prone signs, and the shift of the reconstruction centre along the image's directions.
void Set_Geometry(HWND ctx, Brin_Image* ima)
{
  Brin_Image_G1& g1 = ima->g1;
  // Size over pixel count: 480 across 512 columns gives 0.9375. An unknown size or a count of 0
  // leaves the spacing as it was.
  if (ima->x != 0 && g1.dim.x != Not_Set_Value) {
    g1.inc.x = g1.dim.x / static_cast<float>(ima->x);
    g1.thick.x = g1.inc.x;
  }
  if (ima->y != 0 && g1.dim.y != Not_Set_Value) {
    g1.inc.y = g1.dim.y / static_cast<float>(ima->y);
    g1.thick.y = g1.inc.y;
  }
  const bool scout = (ima->scan_type & SCAN_SCOUT) != 0;
  // With 512 columns, a pilot origin of 300 and a spacing of 0.5, (256 - 512 + 300) x 0.5 = 22 is
  // subtracted. The signed 64-bit term lets the sum go below 0. This comes before the sign change
  // below, so the shift turns with the origin.
  if (scout && g1.inc.x != Not_Set_Value)
    g1.org.z -= static_cast<float>(ima->x / 2 - static_cast<int64_t>(ima->x) + Scan.pilot_origin) * g1.inc.x;
  if (ima->file_offset == 0)
    ima->file_offset = Default_Pixel_Offset;
  // Head first turns both signs and prone turns the tilt, so a head-first prone image keeps its
  // tilt sign.
  if (ima->g3.patient_orientation == 0x10) {
    g1.org.z = -g1.org.z;
    ima->g4.gantry_tilt = -ima->g4.gantry_tilt;
  }
  if (ima->g3.patient_rotation == 2)
    ima->g4.gantry_tilt = -ima->g4.gantry_tilt;
  if (!scout) {
    // Image_Orientation works on copies of the directions, of which h and v carry the shift. This
    // follows the sign change, so the shift is added to the final z and is not turned itself.
    Vect4 h = g1.dir_h, v = g1.dir_v, d = g1.dir_d;
    Image_Orientation(ctx, ima, &h, &v, &d);
    const float sx = static_cast<float>(Scan.shift_x), sy = static_cast<float>(Scan.shift_y);
    g1.org.x += sx * h.x + sy * v.x;
    g1.org.y += sx * h.y + sy * v.y;
    g1.org.z += sx * h.z + sy * v.z;
    g1.org.w += sx * h.w + sy * v.w;
  }
}

int Picker_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  // The cursor runs on without a seek: header, directory, values. The directory's length therefore
  // decides where the values start.
  unsigned char header[Picker_Header_Size];
  if (!Conv_Input_Read(ctx, in, header, sizeof header))
    return 0;
  Dump_Header_Text(ctx, header);
  int db_size = 0, db_count = 0, rdb_size = 0, rdb_count = 0;
  if (!Find_Area(ctx, ima, header, "dbrec", "Unable to find \"dbrec\"", &db_size, &db_count) ||
      !Find_Area(ctx, ima, header, "rdb  ", "Unable to find \"rdb\"", &rdb_size, &rdb_count))
    return 0;
  unsigned char dbrec[Picker_Area_Size], rdb[Picker_Area_Size];
  // Both areas are in memory before the walk, because the directory's records point into the
  // second.
  if (!Read_Area(ctx, in, db_size, db_count, dbrec) || !Read_Area(ctx, in, rdb_size, rdb_count, rdb))
    return 0;
  // Drops the divisor, pilot origin and shifts of an earlier image, which would otherwise apply
  // where this header lacks those fields.
  Scan = Scan_State{};
  if (!Apply_Directory(ctx, ima, dbrec, db_size, db_count, rdb))
    return 0;
  Header_Dump_Close(ctx);
  // Runs after the last field, since it combines matrix, size, type and patient position.
  Set_Geometry(ctx, ima);
  // The compressed pixels are 16-bit values whatever "MODAL" says.
  if (ima->g2.compression > 1 && ima->g2.pix_store == 0)
    ima->g2.pix_store = 16;
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2 | FLAG_BYTE_ORDER_TRUSTED;
  ima->g1.axis_syst = 0;
  return 1;
}

// ---- pixels ----------------------------------------------------------------------------------

int Read_Plain(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  // Widened before multiplying: 512 x 512 at 16 bits gives 524,288 bytes. A matrix or pix_store of
  // 0 returns 0 here.
  const uint64_t bytes = static_cast<uint64_t>(ima->x) * ima->y * (ima->g2.pix_store / 8);
  if (bytes == 0 || !Image_Size_Allowed(ctx, bytes))
    return 0;
  unsigned char* pixels = Conv_Input_Seek(ctx, in, ima->file_offset)
                              ? Conv_Input_Read_Buffer(ctx, in, static_cast<size_t>(bytes), "ima->data")
                              : nullptr;
  if (pixels == nullptr)
    return 0;
  if (ima->g2.pix_swap != 0)
    Image_Reverse_Bytes(pixels, static_cast<size_t>(bytes), 2);  // a last odd byte stays
  // The record takes the buffer here, so this function does not free it.
  Brin_Image_Set_Data(ima, pixels, static_cast<size_t>(bytes));
  return 1;
}

// The compressed stream at file_offset: its word count, cut to the data present, then the codes.
int Read_Compressed(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  Util_Message(ctx, MSG_TRACE_2, "in Picker_Read_Compressed()");
  // The header's file size, no larger than the input, must hold the word count.
  const uint64_t size = std::min<uint64_t>(ima->file_size, in->size);
  if (size < static_cast<uint64_t>(ima->file_offset) + 4) {
    BRIN_FILE_ERROR(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                    Image_Message_Int(size > ima->file_offset ? size - ima->file_offset : 0), 4, in->name);
    return 0;
  }
  uint32_t words = 0;
  if (!Conv_Input_Seek(ctx, in, ima->file_offset) || !Conv_Input_Read_U32(ctx, in, Big_Endian, &words))
    return 0;
  // Cannot wrap, as the test above has shown that size holds the offset and the 4-byte count.
  const uint64_t available = size - ima->file_offset - 4;
  // A code is 2 bytes. If 91,804 bytes are available, 50,000 words ask for 100,000 and are cut to
  // 91,804.
  uint64_t length = 2 * static_cast<uint64_t>(words);
  if (length > available) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Data stream is truncated!");
    length = available;
  }
  Util_Message(ctx, MSG_TRACE, "data lenght: %d /vs/ %d", Image_Message_Int(length), Image_Message_Int(available));
  const uint64_t count = static_cast<uint64_t>(ima->x) * ima->y;
  // A run code gives the most pixels: 16,383.
  const uint64_t least = (count + Run_Max - 1) / Run_Max * 2;
  // least is the shortest stream that could fill the image, one run code for 16,383 pixels: 512 x
  // 512 pixels take 17 codes, 34 bytes. The decoder later writes into the record's own ima->data.
  if (Scanner_Pixels_16(ctx, ima, least, length) == nullptr)
    return 0;
  unsigned char* codes = Conv_Input_Read_Buffer(ctx, in, static_cast<size_t>(length), "buffer");
  if (codes == nullptr)
    return 0;
  Picker_Decode(ctx, codes, static_cast<size_t>(length), static_cast<int16_t*>(ima->data), count);
  free(codes);
  return 1;
}

int Picker_Read_Image_2(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  // Compression 0 takes the plain path as 1 does.
  return ima->g2.compression > 1 ? Read_Compressed(ctx, ima, in) : Read_Plain(ctx, ima, in);
}

// A signed value of the low bits bits of word.
int Signed_Bits(unsigned word, int bits)
{
  // Higher bits are masked off, so callers can pass the whole shifted word. For 4 bits the range
  // is -8 to 7: 7 stays 7, and 15 becomes 15 - 15 - 1 = -1.
  const unsigned mask = (1u << bits) - 1, sign = 1u << (bits - 1);
  const unsigned v = word & mask;
  return (v & sign) != 0 ? static_cast<int>(v) - static_cast<int>(mask) - 1 : static_cast<int>(v);
}

}  // namespace

// The top two bits of a code select its kind: 2 is an absolute value, 3 a run, 0 holds one to
// three 4-bit differences and 1 holds one or two 6-bit ones, their number in the next two bits.
// Differences add to the last value v. From 100, code 0x31F2 holds 1, -1 and 2 and writes 101,
// 100, 102.
void Picker_Decode(HWND ctx, const unsigned char* codes, size_t length, int16_t* pixels,
                   uint64_t count)
{
  uint64_t p = 0;
  // Unsigned, so sums wrap modulo 65536; the stored pixel is the same 16 bits read as signed.
  uint16_t v = 0;
  bool reported = false;
  auto put = [&](int difference) {
    // The bound below matters when the last code holds more differences than there are pixels
    // left.
    v = static_cast<uint16_t>(v + difference);
    if (p < count)
      pixels[p++] = static_cast<int16_t>(v);
  };
  // A last odd byte is not a code and is ignored.
  for (size_t i = 0; i + 1 < length; i += 2) {
    // Tested at the start of a code, so a stream that ends exactly with the image is not reported.
    if (p >= count) {
      Util_Message(ctx, MSG_REPORT, MSG_ERROR_HEAD "in data stream!");
      return;
    }
    const unsigned b0 = codes[i], b1 = codes[i + 1];
    const unsigned selector = b0 >> 6, n = (b0 >> 4) & 3, w = ((b0 & 0x3F) << 8) | b1;
    if (selector == 2) {
      // 0x83E8 sets v to 1000, and put(0) writes it unchanged.
      v = static_cast<uint16_t>(Signed_Bits(w, 14));
      put(0);
    } else if (selector == 3) {
      // v is left alone, so the next difference continues from the value before the run. 0xC00A
      // writes ten pixels.
      for (uint64_t k = 0; k < w && p < count; ++k)
        pixels[p++] = Run_Value;
    } else if (selector == 0 && n != 0) {
      // The first pixel's difference sits in the highest group, so k counts down.
      for (int k = static_cast<int>(n) - 1; k >= 0; --k)
        put(Signed_Bits(w >> (4 * k), 4));
    } else if (selector == 1 && (n == 1 || n == 2)) {
      // 0x607F holds two differences, 1 and then -1.
      for (int k = static_cast<int>(n) - 1; k >= 0; --k)
        put(Signed_Bits(w >> (6 * k), 6));
    } else if (!reported) {
      // Such a code writes no pixel and leaves v as it was; decoding goes on with the next one.
      reported = true;
      Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "in data stream!");
    }
  }
}

// Sets what holds for the format as a whole, then has Conv_Input_With_Record run
// Picker_Read_Header_2 on the input. A manufacturer already in the record is kept.
int Picker_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Picker_Read_Header()");
  Field_One_Image(ima, 1);
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  if (ima->g4.manufacturer == nullptr &&
      !Brin_Image_Set_Text(ctx, &ima->g4.manufacturer, "Picker", "ima->g4.manufacturer"))
    return 0;
  return Conv_Input_With_Record(ctx, ima, Picker_Read_Header_2);
}

int Picker_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Picker_Read_Image()");
  return Conv_Input_With_Record(ctx, ima, Picker_Read_Image_2);
}

void Picker_Register(void)
{
  Brin_Format_Register_Header(FORMAT_PICKER_IQ_PQ, Picker_Read_Header);
  Brin_Format_Register_Image(FORMAT_PICKER_IQ_PQ, Picker_Read_Image);
}
