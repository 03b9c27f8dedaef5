// The SMIS headers: the first a field table, the parameter text a table of keys whose values
// fill the record line by line, with the values that only the whole text settles (bandwidth,
// acquisition matrix and type) taken at its end.
#include "local_SMIS.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_matrix.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// Numbers of the first header are little-endian.
constexpr Byte_Order_Mode Block_Order = 0;
// A printed parameter line is cut to this many characters.
constexpr size_t Line_Print_Max = 487;
// The parts of ":EX_POSN" and ":SC_DURN": at most three of at most nine characters.
constexpr int Parts_Max = 3;
// The arrays in Parts are one character longer, and their zero fill ends a part of full width.
constexpr size_t Part_Width = 9;

const Field_Dump SMIS_Dump = {"", STYLE_BLACK "  ", 18};

// ---- the first header --------------------------------------------------------------------------

constexpr uint32_t Image_Code = 18;
// A byte offset in the first header, like Image_Code. The rows below print both numbers, and
// SMIS_Read_Header_2a reads them again for Set_Pixel_Kind.
constexpr uint32_t Bits_Per_Pixel = 109;

// x, y and z must be stored before Read_SMIS can work out where the parameter text begins. The
// FIELD_DUMP_AT rows name no field of the record.
const Field_Row Header_1_Rows[] = {
    FIELD_AT(0, FIELD_U32, "resolution x:", "%d", FIELD_OVERWRITE, x),
    FIELD_AT(4, FIELD_U32, "resolution y:", "%d", FIELD_OVERWRITE, y),
    FIELD_AT(8, FIELD_U32, "resolution z:", "%d", FIELD_OVERWRITE, z),
    FIELD_DUMP_AT(Image_Code, FIELD_I16, 0, "image code:", "%d"),
    FIELD_AT(48, FIELD_IEEE, "pixel scalling:", "%.2f", FIELD_OVERWRITE, g2.pix_scale),
    FIELD_AT(52, FIELD_IEEE, "pixel offset:", "%.2f", FIELD_OVERWRITE, g2.pix_offset),
    FIELD_DUMP_AT(Bits_Per_Pixel, FIELD_I8, 0, "bits_per_pix:", "%d"),
};

// The pixel description of an image code; another code leaves it as it was.
void Set_Pixel_Kind(Brin_Image_G2& g2, int16_t code, int8_t bits)
{
  // Set ahead of the switch, so it holds for an unknown code too.
  g2.pix_plane = 1;
  switch (code) {
    case 0:
    case 1:
      // Code 0 is unsigned and 1 is signed, so the code itself serves as the sign flag.
      g2.pix_store = g2.pix_size = 8;
      g2.pix_high_bit = 7;
      g2.pix_sign = static_cast<uint8_t>(code);
      break;
    case 2:
    case 3:
      // A pixel takes two bytes, while the header tells how many bits are used: 12 gives a size of
      // 12 and a high bit of 11.
      g2.pix_store = 16;
      g2.pix_size = static_cast<uint16_t>(bits);
      g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
      g2.pix_sign = 0;
      break;
    case 4:
      g2.pix_store = g2.pix_size = 32;
      g2.pix_high_bit = 31;
      g2.pix_sign = 1;
      break;
    case 5:
    case 6:
      // Code 5 is 32-bit and 6 is 64-bit floating point; pix_high_bit is left as it was.
      g2.pix_store = g2.pix_size = code == 5 ? 32 : 64;
      g2.pix_sign = 0;
      g2.pix_config = 1;  // IEEE
      g2.pix_type = code == 5 ? PIX_FLOAT_IEEE : PIX_DOUBLE;
      break;
    default:
      break;
  }
}

// ---- parameter lines ---------------------------------------------------------------------------

// A line's tokens; a token the line does not hold reads as empty.
struct Tokens {
  // Slot 0 is the line's key, the others its values, with their quotes still on.
  char slot[SMIS_Tokens_Max][SMIS_Token_Size];
  // At least 1 when a key's function runs, since a line without tokens is skipped before that.
  int count;

  // One Tokens serves the whole text, so a slot past count may still hold a value of an earlier
  // line; the test keeps it from being read as this line's.
  char* at(int i) { return i < count ? slot[i] : empty; }
  // Needs a count of at least 1. On a line that holds just a key, this is the key itself.
  char* last() { return slot[count - 1]; }
  // Token 1 without its enclosing double quotes.
  char* unquoted() { return count > 1 ? Util_Strip_Quotes(slot[1]) : empty; }
  // Writable storage for the empty result, as at() and unquoted() return a plain char pointer.
  char empty[1] = "";
};

// What the whole text settles at its end.
struct Text_State {
  // 0 stands for a value the text did not give, and Finish_Text tests for it.
  int64_t samples, sample_period, views_2;
  bool extension_next;  // after ":END"
};

int64_t Integer(const char* token) { return Field_Text_Integer(token); }
bool Starts_With_Digit(const char* token) { return token[0] >= '0' && token[0] <= '9'; }
float Real(const char* token) { return Util_Saturate_Float(Field_Text_Real(token)); }

int Store_Text(HWND ctx, Brin_Image* ima, const Field_Row& row, const char* text)
{
  // Sends a line's text through the same store function as a table field, so the row's flags
  // decide between overwriting and filling. The other members of value stay zero.
  Field_Value value{};
  value.text = text;
  return row.store(ctx, ima, row, value);
}

// The texts the keys set: "replaces" rows overwrite, the others fill an empty field only.
const Field_Row Nucleus_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_OVERWRITE, g4.mr.imaging_nucleus);
// The leading zeros in these rows are unused positions: the text comes from Store_Text and not
// from a block.
const Field_Row Phase_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g4.mr.phase_encoding_dir);
// Two rows serve pulse_seq. This one, for ":PPL", fills an empty field, and the next, for
// ":SC_TECH", overwrites, so the text of ":SC_TECH" wins whichever line comes first.
const Field_Row Sequence_Unset_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g4.mr.pulse_seq);
const Field_Row Sequence_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_OVERWRITE, g4.mr.pulse_seq);
const Field_Row Hospital_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_OVERWRITE, g3.hospital_name);
const Field_Row Station_Row = FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_OVERWRITE, g4.station);
const Field_Row Patient_ID_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_OVERWRITE, g3.patient_ID);
const Field_Row Study_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_OVERWRITE, g1.study_comment);
const Field_Row Coil_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g4.mr.receiving_coil);
// Finish_Text offers "2D" or "3D" through this row, which gives way to a type already in the
// record.
const Field_Row Acquisition_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY, g4.mr.acquisition_type);
const Field_Row Comment_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_OVERWRITE, g1.image_comment);

// The parts of a token separated by any of separators, each cut to nine characters; a part the
// token does not hold is empty.
struct Parts {
  char part[Parts_Max][Part_Width + 1];
};
Parts Split_Parts(const char* token, const char* separators)
{
  // The zero fill ends the parts and makes absent ones empty. With ":/" as separators,
  // "01:02:03.5" gives "01", "02" and "03.5".
  Parts parts{};
  int i = 0;
  size_t length = 0;
  // Stops after the third separator, so further parts are dropped. Two separators side by side
  // leave an empty part between them, unlike in SMIS_Split_Tokens.
  for (const char* c = token; *c != '\0' && i < Parts_Max; ++c) {
    if (strchr(separators, *c) != nullptr) {
      ++i;
      length = 0;
    } else if (length < Part_Width) {
      parts.part[i][length++] = *c;
    }
  }
  return parts;
}

// The row (x), column (y) and normal (z) directions of three angles in tenths of a degree:
// M = Rz(c) Ry(b) Rx(a); the column direction is M's second row negated.
void Set_Orientation(HWND ctx, Brin_Image* ima, Tokens& t)
{
  // Tenths of a degree to radians: 900 becomes about 1.5708.
  constexpr double Tenth_Degree = 0.1 * 0.017453292;
  Matrix4 m;
  // The 0 starts the matrix afresh, and the 1 of the next two calls multiplies onto it. The order
  // of the calls matters, because rotations about different axes do not commute.
  Matrix_Rotate_X(m, static_cast<float>(Integer(t.at(1)) * Tenth_Degree), 0);
  Matrix_Rotate_Y(m, static_cast<float>(Integer(t.at(2)) * Tenth_Degree), 1);
  Matrix_Rotate_Z(m, static_cast<float>(Integer(t.at(3)) * Tenth_Degree), 1);
  Util_Message(ctx, MSG_TRACE_3, "-->x: %.2f %.2f %.2f ", m.m[0], m.m[1], m.m[2]);
  Util_Message(ctx, MSG_TRACE_3, "-->y: %.2f %.2f %.2f ", m.m[4], m.m[5], m.m[6]);
  Util_Message(ctx, MSG_TRACE_3, "-->z: %.2f %.2f %.2f ", m.m[8], m.m[9], m.m[10]);
  Brin_Image_G1& g1 = ima->g1;
  // The rows of the 4 x 4 matrix begin at elements 0, 4 and 8. Three angles of 0 give the
  // directions (1, 0, 0), (0, -1, 0) and (0, 0, 1).
  g1.dir_h = Vect4{m.m[0], m.m[1], m.m[2], 0.0f};
  g1.dir_v = Vect4{-m.m[4], -m.m[5], -m.m[6], 0.0f};
  g1.dir_d = Vect4{m.m[8], m.m[9], m.m[10], 0.0f};
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2;
  g1.axis_syst = 2;  // y and z negated
}

int Set_Position(Brin_Image* ima, Tokens& t)
{
  // "Hd/Prn" gives orientation 0x10 and rotation 2. A part that matches nothing leaves its field
  // as it was.
  const Parts parts = Split_Parts(t.unquoted(), "/");
  if (strcmp(parts.part[0], "Hd") == 0)
    ima->g3.patient_orientation = 0x10;
  else if (strcmp(parts.part[0], "Ft") == 0)
    ima->g3.patient_orientation = 0x20;
  // The stored code is the place in this list plus 1, so the order must stay: Sup 1, Prn 2, LDc 3,
  // RDc 4.
  static const char* const Rotations[] = {"Sup", "Prn", "LDc", "RDc"};
  for (int i = 0; i < 4; ++i)
    if (strcmp(parts.part[1], Rotations[i]) == 0)
      ima->g3.patient_rotation = static_cast<uint8_t>(i + 1);
  return 1;
}

int Set_Coil(HWND ctx, Brin_Image* ima, Tokens& t)
{
  static const struct {
    const char* code;
    const char* name;
  } Coils[] = {{"Hd", "Head"},    {"Bd", "Body"},    {"Jt", "Joint"},
               {"CS", "C-Spine"}, {"LS", "L-Spine"}, {"T", "TMJ"}};
  // A code outside the list is stored as it stands. The loop runs on after a match, which changes
  // nothing more, as no name in the list is also a code.
  const char* coil = t.unquoted();
  for (const auto& c : Coils)
    if (strcmp(coil, c.code) == 0)
      coil = c.name;
  return Store_Text(ctx, ima, Coil_Row, coil);
}

int Set_Scan_Time(HWND ctx, Brin_Image* ima, Tokens& t)
{
  // The parts are hours, minutes and seconds from left to right, the seconds with a fraction:
  // "0:04:12.5" gives 240 + 12.5 = 252.5.
  const Parts parts = Split_Parts(t.unquoted(), ":/");
  ima->g4.scan_time = Util_Saturate_Float(3600.0 * static_cast<double>(Integer(parts.part[0])) +
                                          60.0 * static_cast<double>(Integer(parts.part[1])) +
                                          Field_Text_Real(parts.part[2]));
  Util_Message(ctx, MSG_TRACE_3, "-->scan_time: %f (%s %s %s)",
               static_cast<double>(ima->g4.scan_time), parts.part[0], parts.part[1],
               parts.part[2]);
  return 1;
}

int Set_Post_Processing(Brin_Image* ima, Tokens& t)
{
  const char* text = t.unquoted();
  // Without a text the image keeps its type and pixel description.
  if (text[0] == '\0')
    return 1;
  ima->scan_type = SCAN_DERIVED;
  // A derived image described with 12 bits gets the full 16; other sizes stay. The size comes from
  // the first header, which therefore has to be read before this text.
  if (ima->g2.pix_size == 12) {
    ima->g2.pix_size = 16;
    ima->g2.pix_high_bit = 15;
  }
  // Finds the word anywhere in the text, in the three spellings given. MIP is tested first, so a
  // text that holds both words gives 3.
  auto holds = [text](const char* a, const char* b, const char* c) {
    return strstr(text, a) != nullptr || strstr(text, b) != nullptr || strstr(text, c) != nullptr;
  };
  if (holds("MIP", "Mip", "mip"))
    ima->g4.mr.post_processing = 3;
  else if (holds("REG", "Reg", "reg"))
    ima->g4.mr.post_processing = 10;
  return 1;
}

int Set_Variable(Brin_Image* ima, Tokens& t)
{
  // ":VAR TE, 20" sets TE to 20. A name counts in upper or in lower case throughout; other
  // variables are passed over without a failure.
  const char* name = t.at(1);
  const float value = static_cast<float>(Integer(t.at(2)));
  if (strcmp(name, "TE") == 0 || strcmp(name, "te") == 0)
    ima->g4.mr.TE = value;
  else if (strcmp(name, "TR") == 0 || strcmp(name, "tr") == 0)
    ima->g4.mr.TR = value;
  else if (strcmp(name, "ALPHA") == 0 || strcmp(name, "alpha") == 0)
    ima->g4.mr.flip_angle = value;
  return 1;
}

int Set_Nucleus_Frequency(HWND ctx, Brin_Image* ima, Tokens& t)
{
  // Copied into a string so that it can be cut at the first blank. Without a blank, find returns
  // npos and the whole text stays.
  std::string nucleus = t.unquoted();
  nucleus = nucleus.substr(0, nucleus.find(' '));
  // Divided by ten million: 638700000 becomes 63.87.
  ima->g4.mr.frequency = static_cast<float>(static_cast<double>(Integer(t.at(2))) / 10000000.0);
  return Store_Text(ctx, ima, Nucleus_Row, nucleus.c_str());
}

int Set_Pulse_Sequence(HWND ctx, Brin_Image* ima, Tokens& t)
{
  // The token is a path of which just the name part is kept; the null arguments stand for the
  // parts not wanted.
  char name[UTIL_PATH_SIZE];
  Util_Split_Path(t.at(1), nullptr, name, nullptr);
  return Store_Text(ctx, ima, Sequence_Unset_Row, name);
}

int Set_Birth_Date(HWND ctx, Brin_Image* ima, Tokens& t)
{
  // The value of this key is read as a date and stored as the birth date; no age is worked out.
  Util_Message(ctx, Msg_Level_Retired, "PA_AGE -> (%s)", t.at(1));
  Brin_Date_Set_From_Str(&ima->g3.patient_birth_date, t.unquoted(), "mm/dd/yy");
  return 1;
}

// A key and what its line does: 1, or 0 after an allocation failure.
typedef int (*Key_Fct)(HWND ctx, Brin_Image* ima, Tokens& t, Text_State& state);
// KEY makes apply from a lambda without captures, which is what lets it convert to a plain
// function pointer, so whatever must outlast a line goes into state. The body is a macro argument,
// so its commas have to stand inside parentheses.
struct Key {
  // Compared whole with the line's first token, leading colon included.
  const char* key;
  Key_Fct apply;
};

// Each key's body sees the context, the record, the line's tokens and the text's state.
#define KEY(key, body)                                                                        \
  {                                                                                           \
    key, []([[maybe_unused]] HWND ctx, [[maybe_unused]] Brin_Image* ima,                      \
            [[maybe_unused]] Tokens& t, [[maybe_unused]] Text_State& state) -> int { body; } \
  }

// In the order the lines' first tokens are compared with them.
const Key Keys[] = {
    KEY(":END", state.extension_next = true; return 1),
    KEY(":NO_AVERAGES",
        ima->g4.mr.nb_averages = static_cast<float>(Integer(t.last())); return 1),
    KEY(":OBSERVE_FREQUENCY", return Set_Nucleus_Frequency(ctx, ima, t)),
    KEY(":NO_VIEWS",
        ima->g4.mr.nb_phase_steps = static_cast<uint16_t>(Integer(t.last())); return 1),
    KEY(":NO_SAMPLES", state.samples = Integer(t.last()); return 1),
    KEY(":SAMPLE_PERIOD", state.sample_period = Integer(Starts_With_Digit(t.at(1)) ? t.at(1)
                                                                                   : t.at(2));
        return 1),
    KEY(":PHASE_ORIENTATION",
        return Store_Text(ctx, ima, Phase_Row, Integer(t.last()) == 1 ? "ROW" : "COL")),
    KEY(":IM_TOTAL_SLICES",
        ima->g1.nb_images_acq = static_cast<uint16_t>(Integer(t.last())); return 1),
    KEY(":NO_VIEWS_2", state.views_2 = Integer(t.last()); return 1),
    KEY(":PPL", return Set_Pulse_Sequence(ctx, ima, t)),
    KEY(":EXPERIMENT_ARRAY",
        ima->g1.nb_temporal_pos = static_cast<uint16_t>(Integer(t.last())); return 1),
    KEY(":SLICE_THICKNESS", ima->g1.thick.z = Real(t.at(2)); return 1),
    KEY(":IM_SLICE", ima->g1.image_num = static_cast<uint32_t>(Integer(t.at(1))); return 1),
    KEY(":IM_FOV", ima->g1.dim.x = Real(t.at(1)); ima->g1.dim.y = Real(t.at(2));
        ima->g1.thick.z = Real(t.at(3)); return 1),
    KEY(":IM_OFFSETS", ima->g1.org.x = Real(t.at(1)); ima->g1.org.y = Real(t.at(2));
        ima->g1.org.z = Real(t.at(3)); return 1),
    KEY(":IM_ORIENTATION", Set_Orientation(ctx, ima, t); return 1),
    KEY(":VAR", return Set_Variable(ima, t)),
    KEY(":SY_NAME", return Store_Text(ctx, ima, Hospital_Row, t.unquoted())),
    KEY(":SY_ID", return Store_Text(ctx, ima, Station_Row, t.unquoted())),
    KEY(":PA_NAME", Make_Brin_Name_From_Str(&ima->g3.patient_name, t.unquoted(), 0); return 1),
    KEY(":PA_ID", return Store_Text(ctx, ima, Patient_ID_Row, t.unquoted())),
    KEY(":PA_AGE", return Set_Birth_Date(ctx, ima, t)),
    KEY(":PA_WEIGHT", ima->g3.patient_weight = Real(t.unquoted()); return 1),
    KEY(":EX_DATE",
        Brin_Date_Set_From_Str(&ima->g1.study_date, t.unquoted(), "mm/dd/yy"); return 1),
    KEY(":EX_NUM", ima->g1.study_num = static_cast<uint32_t>(Integer(t.unquoted())); return 1),
    KEY(":EX_BODY", return Store_Text(ctx, ima, Study_Row, t.unquoted())),
    KEY(":EX_POSN", return Set_Position(ima, t)),
    KEY(":EX_COIL", return Set_Coil(ctx, ima, t)),
    KEY(":SC_NUM", ima->g1.series_num = static_cast<uint32_t>(Integer(t.unquoted())); return 1),
    KEY(":SC_DURN", return Set_Scan_Time(ctx, ima, t)),
    KEY(":SC_TECH", return Store_Text(ctx, ima, Sequence_Row, t.unquoted())),
    KEY(":CA", if (t.unquoted()[0] == 'C') ima->g4.contrast_route = 1; return 1),
    KEY(":IM_ECHO",
        ima->g4.mr.echo_num = static_cast<uint16_t>(Integer(t.unquoted())); return 1),
    KEY(":IM_EXPERIMENT",
        ima->g1.temporal_pos = static_cast<uint16_t>(Integer(t.unquoted())); return 1),
    KEY(":IM_PPROC", return Set_Post_Processing(ima, t)),
};

// The line as the dump shows it: the key, ": ", every further token and a blank, cut to the
// printed line's limit.
void Dump_Line(HWND ctx, Tokens& t)
{
  // Runs before the key is looked up, so lines with unknown keys are printed too. ":IM_FOV 250,
  // 250, 5" prints as ":IM_FOV: 250 250 5 ".
  std::string line = std::string(t.slot[0]) + ": ";
  for (int i = 1; i < t.count; ++i)
    line += std::string(t.slot[i]) + " ";
  if (line.size() > Line_Print_Max)
    line.resize(Line_Print_Max);
  Util_Message(ctx, Header_Dump_Level, "%s", line.c_str());
}

// What only the whole text settles; the sample period times the count in 64 bits.
int Finish_Text(HWND ctx, Brin_Image* ima, const Text_State& state)
{
  Brin_Image_G4& g4 = ima->g4;
  // A period of 200 and 256 samples give 100000000 / 51200 = 1953.125. The tests keep 0 out of the
  // divisor.
  if (state.samples != 0 && state.sample_period != 0)
    g4.mr.pixel_bandwidth =
        Util_Saturate_Float(100000000.0 / (static_cast<double>(state.sample_period) *
                                           static_cast<double>(state.samples)));
  // Samples fill the first pair and phase steps the second, and only when both are known, so a
  // half-known matrix is not stored.
  if (state.samples != 0 && g4.mr.nb_phase_steps != 0) {
    g4.mr.acquisition_matrix[0] = g4.mr.acquisition_matrix[1] =
        static_cast<uint32_t>(state.samples);
    g4.mr.acquisition_matrix[2] = g4.mr.acquisition_matrix[3] = g4.mr.nb_phase_steps;
  }
  // Without a ":NO_VIEWS_2" line views_2 is 0, which counts as "2D" just as 1 does.
  return Store_Text(ctx, ima, Acquisition_Row, state.views_2 > 1 ? "3D" : "2D");
}

// ---- the file ----------------------------------------------------------------------------------

int Read_SMIS(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  // The input holds the first header, a comment block of the same size, the pixels from
  // SMIS_Pixels_Start on, the sample file name and the parameter text. Where the last two lie
  // follows from the matrix and pixel width, so SMIS_Read_Header_2a has to run before the seek.
  Util_Message(ctx, MSG_TRACE_2, "-> header 1 is %d bytes starting at %d",
               static_cast<int>(SMIS_Header_1_Size), 0);
  unsigned char header[SMIS_Header_1_Size];
  // One byte longer than the block read into it and zero-filled, so a comment that fills the block
  // is still terminated.
  char comment[SMIS_Header_1_Size + 1] = "";
  if (!Conv_Input_Read(ctx, in, header, sizeof header))
    return 0;
  SMIS_Read_Header_2a(ctx, ima, header);
  if (!Conv_Input_Read(ctx, in, comment, SMIS_Header_1_Size))
    return 0;
  Field_Value shown{};
  // "<None>" is for the dump; the record gets the comment as it was read.
  shown.text = comment[0] != '\0' ? comment : "<None>";
  Field_Dump_Line(ctx, SMIS_Dump, "comments:", "%s", shown);
  if (!Store_Text(ctx, ima, Comment_Row, comment))
    return 0;

  // In 64 bits: a matrix of 65535 x 65535 x 65535 puts the parameters far past any input.
  const uint64_t parameters =
      SMIS_Pixels_Start + static_cast<uint64_t>(ima->x) * ima->y * ima->z * (ima->g2.pix_store / 8);
  // Used for the trace message alone. A matrix larger than the input gives 0 here instead of a
  // wrapped difference, while the seek below uses parameters itself.
  const uint64_t length = in->size > parameters ? in->size - parameters : 0;
  Util_Message(ctx, MSG_TRACE_2, "-> header 2 is %d bytes starting at %d",
               length > INT32_MAX ? INT32_MAX : static_cast<int>(length),
               parameters > INT32_MAX ? INT32_MAX : static_cast<int>(parameters));
  ima->file_offset = SMIS_Pixels_Start;
  char sample[SMIS_Sample_Name_Size + 1] = "";
  if (!Conv_Input_Seek(ctx, in, parameters) ||
      !Conv_Input_Read(ctx, in, sample, SMIS_Sample_Name_Size))
    return 0;
  shown.text = sample;
  Field_Dump_Line(ctx, SMIS_Dump, "Sample file name:", "%s", shown);
  // The rest of the input is the parameter text. SMIS_Read_Header_2b cuts it up in place but
  // copies its tokens out, so the buffer can be freed right after.
  unsigned char* text = Conv_Input_Read_Buffer(ctx, in, Conv_Input_Remaining(in), "head2");
  if (text == nullptr)
    return 0;
  SMIS_Read_Header_2b(ctx, ima, reinterpret_cast<char*>(text));
  free(text);
  Header_Dump_Close(ctx);
  return 1;
}

}  // namespace

// line must be writable and end with a zero; the separator after a token is overwritten with a
// zero. Blanks and commas in a row count as one separator, so no token is empty. A line of
// :SC_TECH and "SE, T1" gives two tokens, the second with its quotes.
int SMIS_Split_Tokens(char* line, char tokens[SMIS_Tokens_Max][SMIS_Token_Size])
{
  auto separator = [](char c) { return c == ',' || c == ' '; };
  int count = 0;
  char* p = line;
  while (*p != '\0') {
    while (*p != '\0' && separator(*p))
      ++p;
    if (*p == '\0')
      break;
    const char* start = p;
    bool quoted = false;
    while (*p != '\0' && (quoted || !separator(*p))) {
      // Within quotes, blanks and commas are text. A quote that is not closed takes in the rest of
      // the line.
      if (*p == '"')
        quoted = !quoted;
      ++p;
    }
    // At the line's end p must stay on the zero, which is what stops the outer loop; it steps on
    // only past a separator.
    if (*p != '\0')
      *p++ = '\0';
    // A longer token is cut and tokens past the slots are dropped: nothing is written past them.
    if (count < SMIS_Tokens_Max) {
      const size_t length = strnlen(start, SMIS_Token_Size - 1);
      memcpy(tokens[count], start, length);
      tokens[count][length] = '\0';
      ++count;
    }
  }
  return count;
}

// header must hold SMIS_Header_1_Size bytes. The matrix, scale and offset come through the field
// table, the pixel description through Set_Pixel_Kind. The result is 1 on every path, and
// Read_SMIS does not test it.
int SMIS_Read_Header_2a(HWND ctx, Brin_Image* ima, const unsigned char* header)
{
  Util_Message(ctx, MSG_TRACE_3, "in SMIS_Read_Header_2a()");
  Header_Dump_Title(ctx, "Header SMIS/MRSS/AVT");
  const Field_Block block = {header, SMIS_Header_1_Size, Block_Order,
                             Conv_Input_Record_Name(ima)};
  Field_Rows_Read(ctx, ima, Header_1_Rows, block, SMIS_Dump);
  ima->modality = BRIN_MODALITY('M', 'R');
  Set_Pixel_Kind(ima->g2, Util_Get_Short(Block_Order, header + Image_Code),
                 static_cast<int8_t>(header[Bits_Per_Pixel]));
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  // The pixels are described as uncompressed, and Read_SMIS counts on the same when it computes
  // their length.
  ima->g2.compression = 0;
  return 1;
}

// text is cut up in place, so it must be writable and end with a zero; null is accepted. Lines
// take effect in file order, so a repeated key that overwrites leaves its last value.
int SMIS_Read_Header_2b(HWND ctx, Brin_Image* ima, char* text)
{
  Util_Message(ctx, MSG_TRACE_3, "in SMIS_Read_Header_2b()");
  // A text that does not start with a colon is ignored, and the header still counts as read.
  if (text == nullptr || text[0] != ':')
    return 1;
  Header_Dump_Title(ctx, "Parameters File SMIS/MRSS/AVT");
  Text_State state{};
  Tokens tokens;
  for (char* line = text; line != nullptr;) {
    // Lines end at a carriage return. A newline after it then stands at the start of the next line
    // and is dropped there.
    char* end = strchr(line, '\r');
    if (end != nullptr)
      *end = '\0';
    if (*line == '\n')
      ++line;
    tokens.count = SMIS_Split_Tokens(line, tokens.slot);
    // Moved on before the test for an empty line, so that continue does not repeat the same line.
    // A last line without a carriage return ends the loop.
    line = end != nullptr ? end + 1 : nullptr;
    if (tokens.count == 0)
      continue;
    // Waits for a line that has tokens, so a text that ends with ":END" prints no title without
    // content.
    if (state.extension_next) {
      Header_Dump_Title(ctx, "Clinical Extension SMIS/MRSS/AVT");
      state.extension_next = false;
    }
    Dump_Line(ctx, tokens);
    for (const Key& key : Keys) {
      // Whole keys are compared, so ":NO_VIEWS" does not catch ":NO_VIEWS_2". The first match ends
      // the search.
      if (strcmp(tokens.slot[0], key.key) != 0)
        continue;
      // This return also passes over Finish_Text, so the bandwidth, acquisition matrix and
      // acquisition type are not settled.
      if (!key.apply(ctx, ima, tokens, state))
        return 1;  // the rest of the text is skipped; the record stands
      break;
    }
  }
  Finish_Text(ctx, ima, state);
  return 1;
}

// Sets the flags and one-image values that do not depend on the input, then has
// Conv_Input_With_Record run Read_SMIS on it.
int SMIS_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in SMIS_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  Field_One_Image(ima, 0);
  return Conv_Input_With_Record(ctx, ima, Read_SMIS);
}

// Registers a header reader alone; the file_offset, pixel description and compression of 0 it
// leaves in the record describe plain pixels.
void SMIS_Register(void)
{
  Brin_Format_Register_Header(FORMAT_SMIS, SMIS_Read_Header);
}
