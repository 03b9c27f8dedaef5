// The TIFF tag reader: the record's fields from the first directory's tags, the tag dump, and
// the DEFF and DSR mappings.
#include "local_TIFF_header.h"

#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_header_read.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// ---- fetching ---------------------------------------------------------------------------------

// What TIFFGetField gave for a tag: each of its outputs in a slot of its own, wide enough for
// any of the library's output types, so that a tag whose outputs differ from what a row reads
// can never write outside them.
struct Tag_Value {
  uint64_t slot[4];
  template <typename T>
  T as(int i) const
  {
    T value;
    memcpy(&value, &slot[i], sizeof value);
    return value;
  }
};

bool Fetch(TIFF* tif, uint16_t tag, Tag_Value* v)
{
  memset(v, 0, sizeof *v);
  return TIFFGetField(tif, tag, &v->slot[0], &v->slot[1], &v->slot[2], &v->slot[3]) != 0;
}

int Int_Of(uint64_t value) { return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value); }

// ---- the record fill --------------------------------------------------------------------------

constexpr int TIFF_DATE_TIME_COPY = 240;  // characters of DateTime worked on

// The unit factor of ResolutionUnit into millimetres: absent or inch 25.3998, centimetre 10,
// any other code none.
float Unit_Factor(TIFF* tif)
{
  Tag_Value v;
  if (!Fetch(tif, TIFFTAG_RESOLUTIONUNIT, &v))
    return 25.3998f;
  switch (v.as<uint16_t>(0)) {
    case RESUNIT_INCH:
      return 25.3998f;
    case RESUNIT_CENTIMETER:
      return 10.0f;
    default:
      return 1.0f;
  }
}

// DateTime "YYYY:MM:DD HH:MM:SS": the date from its start, the time from its twelfth
// character; a text too short for a time leaves the time unset.
void Set_Date_Time(Brin_Image* ima, const char* text)
{
  char copy[TIFF_DATE_TIME_COPY + 1];
  snprintf(copy, sizeof copy, "%s", text);
  Brin_Date_Set_From_Str(&ima->g1.image_date, copy, "yyyy:mm:dd");
  if (strlen(copy) > 11)
    Brin_Time_Set_From_Str(&ima->g1.image_time, copy + 11, "hh:mm:ss");
}

int Fill_Record(HWND owner, TIFF* tif, Brin_Image* ima)
{
  Tag_Value v;
  if (Fetch(tif, TIFFTAG_IMAGELENGTH, &v))
    ima->y = static_cast<uint16_t>(v.as<uint32_t>(0));
  if (Fetch(tif, TIFFTAG_IMAGEWIDTH, &v))
    ima->x = static_cast<uint16_t>(v.as<uint32_t>(0));
  if (Fetch(tif, TIFFTAG_SAMPLESPERPIXEL, &v))
    ima->g2.pix_plane = static_cast<uint8_t>(v.as<uint16_t>(0));
  if (Fetch(tif, TIFFTAG_BITSPERSAMPLE, &v))
    ima->g2.pix_size = v.as<uint16_t>(0);
  // Positions and spacings the directory gives, in millimetres. A spacing it does not give
  // keeps the not-set marker: multiplied by the unit it would become a spacing of 2.5e22 mm.
  const float unit = Unit_Factor(tif);
  if (Fetch(tif, TIFFTAG_XPOSITION, &v))
    ima->g1.org.x = v.as<float>(0) * unit;
  if (Fetch(tif, TIFFTAG_YPOSITION, &v))
    ima->g1.org.y = v.as<float>(0) * unit;
  // A resolution of 0 gives an infinite spacing, as 1 / 0 does in floating point.
  if (Fetch(tif, TIFFTAG_XRESOLUTION, &v))
    ima->g1.inc.x = (v.as<float>(0) != 0.0f ? 1.0f / v.as<float>(0) : INFINITY) * unit;
  if (Fetch(tif, TIFFTAG_YRESOLUTION, &v))
    ima->g1.inc.y = (v.as<float>(0) != 0.0f ? 1.0f / v.as<float>(0) : INFINITY) * unit;
  if (Fetch(tif, TIFFTAG_DOCUMENTNAME, &v))
    Make_Brin_Name_From_Str(&ima->g3.patient_name, v.as<const char*>(0), 0);
  if (Fetch(tif, TIFFTAG_IMAGEDESCRIPTION, &v) &&
      !TIFF_Replace_Text(owner, &ima->g3.comments[0], v.as<const char*>(0), "ima->g3.comments[0]"))
    return 0;
  if (Fetch(tif, TIFFTAG_MAKE, &v) &&
      !TIFF_Replace_Text(owner, &ima->g4.manufacturer, v.as<const char*>(0), "ima->g4.manufacturer"))
    return 0;
  if (Fetch(tif, TIFFTAG_MODEL, &v) &&
      !TIFF_Replace_Text(owner, &ima->g4.model, v.as<const char*>(0), "ima->g4.model"))
    return 0;
  if (Fetch(tif, TIFFTAG_DATETIME, &v))
    Set_Date_Time(ima, v.as<const char*>(0));
  return 1;
}

// ---- the dump ---------------------------------------------------------------------------------

// How a tag's value is fetched and shown.
enum Tag_Kind : uint8_t {
  TAG_U16,            // "%d"
  TAG_U32,            // "%d"
  TAG_U64,            // "%d"
  TAG_TEXT,           // "%s"
  TAG_POSITION,       // "%-.2f"
  TAG_RESOLUTION,     // "%-.2f" and the unit
  TAG_STRIPS,         // the strip list
  TAG_SAMPLE_U16,     // the first of the samples' values, " ..." for more samples
  TAG_SAMPLE_DOUBLE,  // the same from a double, as a whole number
  TAG_SAMPLE_LIST,    // a counted list of 16-bit values per sample
  TAG_TABLES,         // a count and a list of 64-bit offsets per sample
  TAG_PAGE,           // "%d of %d"
  TAG_PAIR,           // "%d %d"
  TAG_PAIR_FIRST,     // two values, the first shown
  TAG_FLOATS,         // n floats "%f"
  TAG_CHROMATICITIES, // six floats on two lines
  TAG_BITS,           // one line per set bit of the codes
  TAG_EXTRA,          // the first extra sample's code
  TAG_SUBIFD,         // the count and the first offset
  TAG_HOST,           // a text shown only beside Artist
};

// The form in which the library hands a tag's value out (TIFFGetField): whether a count comes
// first, the count its field definition reads (TIFF_VARIABLE, TIFF_SPP, TIFF_VARIABLE2 or a fixed
// number) and the type it keeps. A tag the library does not know gets a field of the file's own
// type with a count (an anonymous field): a row that reads a single value or a list of another
// type would take that count for its value, or for a pointer.
struct Tag_Form {
  bool counted;
  int read_count;  // Any_Count: any
  TIFFDataType type;
};
constexpr int Any_Count = -100;

// The form each kind reads, as the library defines the tags of the dump list.
constexpr Tag_Form Form_Of(uint8_t kind, uint8_t n)
{
  switch (kind) {
    case TAG_U16:
      return {false, 1, TIFF_SHORT};
    case TAG_U32:
    case TAG_BITS:
      return {false, 1, TIFF_LONG};
    case TAG_U64:
      return {false, 1, TIFF_LONG8};
    case TAG_TEXT:
    case TAG_HOST:
      return {false, Any_Count, TIFF_ASCII};
    case TAG_POSITION:
    case TAG_RESOLUTION:
      return {false, 1, TIFF_RATIONAL};
    case TAG_STRIPS:
      return {false, TIFF_VARIABLE, TIFF_LONG8};
    case TAG_SAMPLE_U16:
      return {false, TIFF_SPP, TIFF_SHORT};
    case TAG_SAMPLE_DOUBLE:
      return {false, TIFF_SPP, TIFF_NOTYPE};
    case TAG_SAMPLE_LIST:
      return {true, TIFF_VARIABLE2, TIFF_SHORT};
    case TAG_TABLES:
      return {true, TIFF_VARIABLE2, TIFF_LONG8};
    case TAG_PAGE:
    case TAG_PAIR:
    case TAG_PAIR_FIRST:
      return {false, 2, TIFF_SHORT};
    case TAG_FLOATS:
      return {false, n, TIFF_RATIONAL};
    case TAG_CHROMATICITIES:
      return {false, 6, TIFF_RATIONAL};
    case TAG_EXTRA:
      return {true, TIFF_VARIABLE, TIFF_SHORT};
    case TAG_SUBIFD:
      return {true, TIFF_VARIABLE, TIFF_IFD8};
  }
  return {false, 0, TIFF_NOTYPE};
}

struct Tag_Row {
  uint16_t tag;
  const char* label;
  uint8_t kind;
  const Field_Codes* codes;  // words of the values; a value outside them prints no line
  uint8_t n;                 // TAG_FLOATS: the values
  bool colon = true;
  Tag_Form form = Form_Of(kind, n);
};

const Field_Code Compression_Words[] = {
    {1, "NONE", 0}, {2, "CCITT RLE", 0}, {3, "CCITT FAX3", 0}, {4, "CCITT FAX4", 0},
    {5, "LZW", 0}, {6, "OJPEG", 0}, {7, "JPEG", 0}, {32766, "NEXT", 0},
    {32771, "CCITT RLEW", 0}, {32773, "PACKBITS", 0}, {32809, "THUNDERSCAN", 0},
    {32908, "PIXARFILM", 0}, {32909, "PIXARLOG", 0}, {32947, "DCS", 0}, {34661, "JBIG", 0}};
const Field_Code Photometric_Words[] = {
    {0, "MIN IS WHITE", 0}, {1, "MIN IS BLACK", 0}, {2, "RGB", 0}, {3, "PALETTE", 0},
    {4, "MASK", 0}, {5, "SEPARATED", 0}, {6, "YCBCR", 0}, {8, "CIELAB", 0}};
const Field_Code Threshold_Words[] = {{1, "BI LEVEL", 0}, {2, "HALFTONE", 0}, {3, "ERROR DIFFUSE", 0}};
const Field_Code Fill_Order_Words[] = {{1, "MSB2LSB", 0}, {2, "LSB2MSB", 0}};
const Field_Code Orientation_Words[] = {
    {1, "Top Left", 0}, {2, "Top Right", 0}, {3, "Bottom Right", 0}, {4, "Bottom Left", 0},
    {5, "Left Top", 0}, {6, "Right Top", 0}, {7, "Right Bottom", 0}, {8, "Left Bottom", 0}};
const Field_Code Planar_Words[] = {{1, "Contiguous", 0}, {2, "Separate", 0}};
const Field_Code Response_Unit_Words[] = {
    {1, "1/10", 0}, {2, "1/100", 0}, {3, "1/1000", 0}, {4, "1/10000", 0}, {5, "1/100000", 0}};
const Field_Code T4_Bits[] = {{1, "2D Encoding", 0}, {2, "Uncompressed", 0}, {4, "Fill to byte boundary", 0}};
const Field_Code T6_Bits[] = {{2, "Uncompressed", 0}};
const Field_Code Resolution_Unit_Words[] = {{1, "None", 0}, {2, "Inches", 0}, {3, "Metric", 0}};
const Field_Code Regenerated_Words[] = {
    {0, "no errors detected", 0}, {1, "receiver regenerated lines", 0}, {2, "uncorrected errors exist", 0}};
const Field_Code Ink_Set_Words[] = {{1, "CMYK", 0}};
const Field_Code Extra_Sample_Words[] = {
    {0, "Unspecified data", 0}, {1, "Associated Alpha data", 0}, {2, "Unassociated Alpha data", 0}};
const Field_Code Sample_Format_Words[] = {
    {1, "Unsigned Integer data", 0}, {2, "Signed Integer data", 0},
    {3, "IEEE Floating point data", 0}, {4, "Untyped data", 0}};
const Field_Code JPEG_Algorithm_Words[] = {{1, "Baseline", 0}, {14, "Lossless", 0}};
const Field_Code Positioning_Words[] = {
    {1, "Centered (PostScript Level 2)", 0}, {2, "Cosited (CCIR 601-1)", 0}};

const Field_Codes Compressions = Field_Codes_Of(Compression_Words);
const Field_Codes Photometrics = Field_Codes_Of(Photometric_Words);
const Field_Codes Thresholds = Field_Codes_Of(Threshold_Words);
const Field_Codes Fill_Orders = Field_Codes_Of(Fill_Order_Words);
const Field_Codes Orientations = Field_Codes_Of(Orientation_Words);
const Field_Codes Planars = Field_Codes_Of(Planar_Words);
const Field_Codes Response_Units = Field_Codes_Of(Response_Unit_Words);
const Field_Codes T4_Options = Field_Codes_Of(T4_Bits);
const Field_Codes T6_Options = Field_Codes_Of(T6_Bits);
const Field_Codes Resolution_Units = Field_Codes_Of(Resolution_Unit_Words);
const Field_Codes Regenerated = Field_Codes_Of(Regenerated_Words);
const Field_Codes Ink_Sets = Field_Codes_Of(Ink_Set_Words);
const Field_Codes Extra_Samples = Field_Codes_Of(Extra_Sample_Words);
const Field_Codes Sample_Formats = Field_Codes_Of(Sample_Format_Words);
const Field_Codes JPEG_Algorithms = Field_Codes_Of(JPEG_Algorithm_Words);
const Field_Codes Positionings = Field_Codes_Of(Positioning_Words);

// The dump list, in print order, each label as the dump shows it. InkNames and SampleFormat are
// defined by the library with a count it does not hand out (the text alone, the first sample's
// value): their rows name that form.
const Tag_Row Tag_Rows[] = {
    {254, "Subfile Type", TAG_U32, nullptr, 0},
    {255, "Old Subfile Type", TAG_U16, nullptr, 0},
    {256, "Image Width", TAG_U32, nullptr, 0},
    {257, "Image Length", TAG_U32, nullptr, 0},
    {258, "Bits per Sample", TAG_U16, nullptr, 0},
    {259, "Compression", TAG_U16, &Compressions, 0},
    {262, "Photometric", TAG_U16, &Photometrics, 0},
    {263, "Thresholding", TAG_U16, &Thresholds, 0},
    {264, "Cell Width", TAG_U16, nullptr, 0},
    {265, "Cell Length", TAG_U16, nullptr, 0},
    {266, "Fill Order", TAG_U16, &Fill_Orders, 0},
    {269, "Docment Name", TAG_TEXT, nullptr, 0},
    {270, "Image Description", TAG_TEXT, nullptr, 0},
    {271, "Make", TAG_TEXT, nullptr, 0},
    {272, "Model", TAG_TEXT, nullptr, 0},
    {273, "Strip Offset[0]", TAG_STRIPS, nullptr, 0},
    {274, "Orientation", TAG_U16, &Orientations, 0},
    {277, "Samples per Pixel", TAG_U16, nullptr, 0},
    {278, "Rows per Strip", TAG_U32, nullptr, 0},
    {279, "Strip size [0]", TAG_STRIPS, nullptr, 0},
    {280, "Min Sample Value", TAG_SAMPLE_U16, nullptr, 0},
    {281, "Max Sample Value", TAG_SAMPLE_U16, nullptr, 0},
    {282, "X Resolution", TAG_RESOLUTION, nullptr, 0},
    {283, "Y Resolution", TAG_RESOLUTION, nullptr, 0},
    {284, "Planar Config.", TAG_U16, &Planars, 0},
    {285, "Page Name", TAG_TEXT, nullptr, 0},
    {286, "X Position", TAG_POSITION, nullptr, 0},
    {287, "Y Position", TAG_POSITION, nullptr, 0},
    {288, "Offset to free block", TAG_U32, nullptr, 0},
    {289, "Size of free block", TAG_U32, nullptr, 0},
    {290, "Gray Response Unit", TAG_U16, &Response_Units, 0},
    {292, "T4 Option", TAG_BITS, &T4_Options, 0},
    {293, "T6 Option", TAG_BITS, &T6_Options, 0},
    {296, "Resolution Unit", TAG_U16, &Resolution_Units, 0},
    {297, "Frame number", TAG_PAGE, nullptr, 0},
    {300, "Color Response Unit", TAG_U16, &Response_Units, 0},
    {305, "Software", TAG_TEXT, nullptr, 0},
    {306, "Date/Time", TAG_TEXT, nullptr, 0},
    {316, "Host Computer", TAG_HOST, nullptr, 0},
    {317, "Predictor", TAG_U16, nullptr, 0},
    {318, "Image White Point", TAG_FLOATS, nullptr, 2},
    {319, "Primary chromaticities", TAG_CHROMATICITIES, nullptr, 0},
    {321, "Halftone Hints", TAG_PAIR_FIRST, nullptr, 0},
    {322, "Tile Width", TAG_U32, nullptr, 0, false},
    {323, "Tile Length", TAG_U32, nullptr, 0, false},
    {326, "Bad FAX lines", TAG_U32, nullptr, 0},
    {327, "Regenerated Line", TAG_U16, &Regenerated, 0},
    {328, "max consecutive bad lines", TAG_U32, nullptr, 0},
    {330, "subimage descriptors", TAG_SUBIFD, nullptr, 0},
    {332, "Ink Set", TAG_U16, &Ink_Sets, 0},
    {333, "Ink Name", TAG_TEXT, nullptr, 0, true, {true, TIFF_VARIABLE, TIFF_ASCII}},
    {334, "Number of Inks", TAG_U16, nullptr, 0},
    {336, "Dot range", TAG_PAIR_FIRST, nullptr, 0},
    {337, "Target Printer", TAG_TEXT, nullptr, 0},
    {338, "Extra Sample Info", TAG_EXTRA, &Extra_Samples, 0},
    {339, "Sample Format", TAG_U16, &Sample_Formats, 0, true, {false, TIFF_VARIABLE, TIFF_SHORT}},
    {340, "S Min Sample Value", TAG_SAMPLE_DOUBLE, nullptr, 0},
    {341, "S Max Sample Value", TAG_SAMPLE_DOUBLE, nullptr, 0},
    {512, "JPEG Algorithm", TAG_U16, &JPEG_Algorithms, 0},
    {513, "JPEG Offset to SOI", TAG_U64, nullptr, 0},
    {514, "JFIF stream length", TAG_U64, nullptr, 0},
    {515, "JPEG restart interval", TAG_U16, nullptr, 0, false},
    {517, "JPEG Lossless predictor", TAG_SAMPLE_LIST, nullptr, 0},
    {518, "JPEG Lossless Point Transform", TAG_SAMPLE_LIST, nullptr, 0},
    {519, "JPEG Q Table Offset", TAG_TABLES, nullptr, 0},
    {520, "JPEG DCT Table Offset", TAG_TABLES, nullptr, 0},
    {521, "JPEG AC Coeff. Offset", TAG_TABLES, nullptr, 0},
    {529, "YCbCr Coeff", TAG_FLOATS, nullptr, 3},
    {530, "YCbCr SubSampling", TAG_PAIR, nullptr, 0},
    {531, "YCbCr Positioning", TAG_U16, &Positionings, 0},
    {32997, "SGI Image Depth", TAG_U32, nullptr, 0},
    {33432, "Copyright", TAG_TEXT, nullptr, 0},
};

// Width of the label column, colon included.
constexpr int TAG_LABEL_WIDTH = 31;

const Field_Dump Tag_Dump = {STYLE_BLUE, STYLE_BLUE " ", 0};
const Field_Dump Group_Dump = {"", STYLE_BLUE " ", 0};  // a line that continues a tag's group

// What the dump needs besides the tag: the sample count and the pieces (strips or tiles).
struct Dump_State {
  HWND owner;
  TIFF* tif;
  uint64_t samples;
  uint64_t pieces;
};

// The strips or tiles the directory holds, as the library counts them: its piece tables
// (StripOffsets and StripByteCounts give the tile tables of a tiled file) hold that many
// entries, whatever RowsPerStrip a tiled file also states.
uint64_t Pieces_Of(TIFF* tif)
{
  return TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
}

// One dump line of a row; a continuation line without a tag (no row) keeps the label's column
// blank.
void Tag_Line(HWND owner, const Tag_Row* row, const std::string& value)
{
  if (row != nullptr) {
    const std::string tag = TIFF_Format("(%d)", row->tag);
    const std::string label = TIFF_Format("%s%s", row->label, row->colon ? ":" : "");
    TIFF_Dump_Line(owner, tag.c_str(), label.c_str(), value);
    return;
  }
  char label[96];
  snprintf(label, sizeof label, "%*s", TAG_LABEL_WIDTH + 8, "");
  Field_Value v = {};
  v.text = value.c_str();
  Field_Dump_Line(owner, Tag_Dump, label, "%s", v);
}

// A coded value as its word; false (no line) for a code outside the row's words.
bool Word_Of(const Tag_Row& row, int64_t code, std::string* text)
{
  if (row.codes == nullptr) {
    *text = TIFF_Format("%d", static_cast<int>(code));
    return true;
  }
  const Field_Code* word = Field_Find_Code(*row.codes, code);
  if (word == nullptr)
    return false;
  *text = word->text;
  return true;
}

// The piece list: entry 0 on the tag's line, entries up to 15 below it, then "[...]" and the
// last entry when there are 16 or more.
void Strip_Lines(const Dump_State& s, const Tag_Row& row, const uint64_t* values)
{
  if (values == nullptr || s.pieces == 0)
    return;
  Tag_Line(s.owner, &row, TIFF_Format("%d", Int_Of(values[0])));
  const uint64_t shown = s.pieces < 16 ? s.pieces : 16;
  for (uint64_t i = 1; i < shown; ++i)
    Util_Message(s.owner, Header_Dump_Level, "\t\t\t\t[%d]: %d", Int_Of(i), Int_Of(values[i]));
  if (s.pieces >= 16) {
    Util_Message(s.owner, Header_Dump_Level, "\t\t\t\t[...]: ...");
    Util_Message(s.owner, Header_Dump_Level, "\t\t\t\t[%d]: %d", Int_Of(s.pieces - 1),
                 Int_Of(values[s.pieces - 1]));
  }
}

std::string Per_Sample(const Dump_State& s, int64_t first)
{
  return TIFF_Format("%d%s", static_cast<int>(first), s.samples > 1 ? " ..." : "");
}

// The resolution with the unit of ResolutionUnit; no line for another unit.
bool Resolution_Text(TIFF* tif, float value, std::string* text)
{
  Tag_Value unit;
  uint16_t code = Fetch(tif, TIFFTAG_RESOLUTIONUNIT, &unit) ? unit.as<uint16_t>(0) : RESUNIT_INCH;
  const char* name = code == RESUNIT_NONE   ? "(no units)"
                     : code == RESUNIT_INCH ? "(pixel/inch)"
                     : code == RESUNIT_CENTIMETER ? "(pixel/cm)" : nullptr;
  if (name == nullptr)
    return false;
  *text = TIFF_Format("%-.2f %s", static_cast<double>(value), name);
  return true;
}

// Whether the library hands the row's tag out in the form the row reads. (TIFFFindField is the
// lookup of TIFFFieldWithTag without its error message for a tag the directory does not hold.)
bool Form_Expected(TIFF* tif, const Tag_Row& row)
{
  const TIFFField* field = TIFFFindField(tif, row.tag, TIFF_ANY);
  if (field == nullptr)
    return false;
  const Tag_Form& form = row.form;
  return (TIFFFieldPassCount(field) != 0) == form.counted && TIFFFieldDataType(field) == form.type &&
         (form.read_count == Any_Count || TIFFFieldReadCount(field) == form.read_count);
}

// The count of a counted form: 32 bits for TIFF_VARIABLE2, else 16.
uint32_t Count_Of(const Tag_Row& row, const Tag_Value& v)
{
  return row.form.read_count == TIFF_VARIABLE2 ? v.as<uint32_t>(0) : v.as<uint16_t>(0);
}

void Dump_Tag(const Dump_State& s, const Tag_Row& row)
{
  Tag_Value v;
  if (!Form_Expected(s.tif, row) || !Fetch(s.tif, row.tag, &v))
    return;
  std::string text;
  switch (row.kind) {
    case TAG_U16:
      if (!Word_Of(row, v.as<uint16_t>(0), &text))
        return;
      break;
    case TAG_U32:
      text = TIFF_Format("%d", Int_Of(v.as<uint32_t>(0)));
      break;
    case TAG_U64:
      text = TIFF_Format("%d", Int_Of(v.as<uint64_t>(0)));
      break;
    case TAG_TEXT:
      text = v.as<const char*>(0) != nullptr ? v.as<const char*>(0) : "";
      break;
    case TAG_HOST: {
      Tag_Value artist;
      if (!Fetch(s.tif, TIFFTAG_ARTIST, &artist))
        return;
      text = v.as<const char*>(0) != nullptr ? v.as<const char*>(0) : "";
      break;
    }
    case TAG_POSITION:
      text = TIFF_Format("%-.2f", static_cast<double>(v.as<float>(0)));
      break;
    case TAG_RESOLUTION:
      if (!Resolution_Text(s.tif, v.as<float>(0), &text))
        return;
      break;
    case TAG_STRIPS:
      Strip_Lines(s, row, v.as<const uint64_t*>(0));
      return;
    case TAG_SAMPLE_U16:
      text = Per_Sample(s, v.as<uint16_t>(0));
      break;
    case TAG_SAMPLE_DOUBLE:
      text = Per_Sample(s, Util_Saturate_Int32(v.as<double>(0)));
      break;
    case TAG_SAMPLE_LIST:
      if (Count_Of(row, v) == 0 || v.as<const uint16_t*>(1) == nullptr)
        return;
      text = Per_Sample(s, v.as<const uint16_t*>(1)[0]);
      break;
    case TAG_TABLES:
      if (Count_Of(row, v) == 0 || v.as<const uint64_t*>(1) == nullptr)
        return;
      text = Per_Sample(s, Int_Of(v.as<const uint64_t*>(1)[0]));
      break;
    case TAG_PAGE:
      text = TIFF_Format("%d of %d", v.as<uint16_t>(0), v.as<uint16_t>(1));
      break;
    case TAG_PAIR:
      text = TIFF_Format("%d %d", v.as<uint16_t>(0), v.as<uint16_t>(1));
      break;
    case TAG_PAIR_FIRST:
      text = TIFF_Format("%d", v.as<uint16_t>(0));
      break;
    case TAG_FLOATS: {
      const float* f = v.as<const float*>(0);
      if (f == nullptr)
        return;
      for (uint8_t i = 0; i < row.n; ++i)
        text += TIFF_Format(i == 0 ? "%f" : " %f", static_cast<double>(f[i]));
      break;
    }
    case TAG_CHROMATICITIES: {
      const float* f = v.as<const float*>(0);
      if (f == nullptr)
        return;
      Tag_Line(s.owner, &row, TIFF_Format("%f %f %f", static_cast<double>(f[0]),
                                     static_cast<double>(f[1]), static_cast<double>(f[2])));
      Tag_Line(s.owner, nullptr, TIFF_Format("%f %f %f", static_cast<double>(f[3]),
                                        static_cast<double>(f[4]), static_cast<double>(f[5])));
      return;
    }
    case TAG_BITS:
      for (size_t i = 0; i < row.codes->count; ++i)
        if ((v.as<uint32_t>(0) & static_cast<uint32_t>(row.codes->codes[i].code)) != 0)
          Tag_Line(s.owner, &row, row.codes->codes[i].text);
      return;
    case TAG_EXTRA:
      if (Count_Of(row, v) == 0 || v.as<const uint16_t*>(1) == nullptr ||
          !Word_Of(row, v.as<const uint16_t*>(1)[0], &text))
        return;
      break;
    case TAG_SUBIFD:
      if (Count_Of(row, v) == 0 || v.as<const uint64_t*>(1) == nullptr)
        return;
      text = TIFF_Format("%d at %d", Int_Of(Count_Of(row, v)), Int_Of(v.as<const uint64_t*>(1)[0]));
      break;
  }
  Tag_Line(s.owner, &row, text);
}

void Dump_Tags(HWND owner, TIFF* tif)
{
  if (Header_Dump_Level == 0)
    return;
  Dump_State s = {owner, tif, 1, Pieces_Of(tif)};
  Tag_Value v;
  if (Fetch(tif, TIFFTAG_SAMPLESPERPIXEL, &v))
    s.samples = v.as<uint16_t>(0);
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK "------ ------ TIFF header ------ ------" STYLE_BLUE);
  for (const Tag_Row& row : Tag_Rows)
    Dump_Tag(s, row);
}

// The tags decide the pixel description, after the vendor mappings.
void Final_Pixel_Step(TIFF* tif, Brin_Image* ima)
{
  Tag_Value v;
  if (Fetch(tif, TIFFTAG_SAMPLESPERPIXEL, &v))
    ima->g2.pix_plane = static_cast<uint8_t>(v.as<uint16_t>(0));
  if (Fetch(tif, TIFFTAG_BITSPERSAMPLE, &v))
    ima->g2.pix_size = v.as<uint16_t>(0);
  if (ima->g2.pix_size == 0)
    ima->g2.pix_size = 8;
  ima->g2.pix_store = static_cast<uint8_t>(ima->g2.pix_size);
  ima->g2.pix_high_bit = static_cast<uint8_t>(ima->g2.pix_size - 1);
  ima->g2.pix_sign = 0;
}

}  // namespace

int TIFF_Read_Header_2(HWND owner, int descriptor, Brin_Image* ima)
{
  (void)descriptor;
  Util_Message(owner, MSG_TRACE_3, "in TIFF_Read_Header_2()");
  ima->g2.pix_sign = 0;
  if (ima->g2.storage_kind != STORAGE_TIFF || ima->g2.storage == nullptr)
    return 0;
  Brin_TIFF* handle = static_cast<Brin_TIFF*>(ima->g2.storage);
  if (!Fill_Record(owner, handle->tif, ima))
    return 0;
  Dump_Tags(owner, handle->tif);
  if (handle->tif_dsr != nullptr)
    TIFF_Read_DSR(owner, ima, handle->tif_dsr);
  if (handle->tif_deff != nullptr)
    TIFF_Read_DEFF(owner, ima, handle->tif_deff);
  Final_Pixel_Step(handle->tif, ima);
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK "------ ------ ------ ------ ------" STYLE_BLUE);
  return 1;
}

// ---- the dump lines of the tag reader and the mappings -----------------------------------------

void TIFF_Dump_Line(HWND owner, const char* tag, const char* label, const std::string& value)
{
  char head[128];
  if (tag != nullptr)
    snprintf(head, sizeof head, "%s " STYLE_BLACK "%-*s", tag, TAG_LABEL_WIDTH, label);
  else
    snprintf(head, sizeof head, "\t\t" STYLE_BLACK "%-*s", TAG_LABEL_WIDTH, label);
  Field_Value v = {};
  v.text = value.c_str();
  Field_Dump_Line(owner, tag != nullptr ? Tag_Dump : Group_Dump, head, "%s", v);
}

std::string TIFF_Format(const char* format, ...)
{
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

const char* TIFF_Code_Name(const Field_Codes& codes, int64_t code, const char* other)
{
  const Field_Code* found = Field_Find_Code(codes, code);
  return found != nullptr ? found->text : other;
}

int TIFF_Replace_Text(HWND owner, char** field, const char* text, const char* var)
{
  free(*field);
  *field = nullptr;
  if (text == nullptr || text[0] == '\0')
    return 1;
  *field = strdup(text);
  if (*field != nullptr)
    return 1;
  BRIN_STRDUP_ERROR(owner, var);
  return 0;
}
