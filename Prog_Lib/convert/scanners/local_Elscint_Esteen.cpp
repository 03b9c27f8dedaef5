// Elscint Esteen MR images: the name rules, the six text files of the image and its folder, the
// "key = value" lines they hold and the keys taken into the record.
#include "local_Elscint_Esteen.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_matrix.h"
#include "conv_name_fct.h"
#include "conv_register.h"
#include "conv_time_fct.h"
#include "utility_message.h"
#include "utility_string.h"

uint8_t Esteen_Line_Warnings = 0;

namespace {

// ---- keys ----------------------------------------------------------------------------------

// A value of a key that loses its enclosing double quotes first.
std::string Unquoted(const char* text)
{
  std::string copy(text);
  Util_Strip_Quotes(&copy[0]);
  return copy.c_str();
}

int Store_Birth_Date(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Date_Set_From_Str(&ima->g3.patient_birth_date, Unquoted(value.text).c_str(), "dd/mm/yyyy");
  return 1;
}

int Store_Patient(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return Make_Brin_Name_From_Str(&ima->g3.patient_name, Unquoted(value.text).c_str(), 0);
}

int Store_Bits(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g2.pix_store = static_cast<uint8_t>(value.integer);
  ima->g2.pix_size = static_cast<uint8_t>(value.integer);
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  return 1;
}

// A factor of 0 would give an infinite slope: the slope is kept then.
int Store_Scale(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const double slope = 1.0 / value.real;
  if (value.real != 0.0 && std::isfinite(slope))
    ima->g2.pix_scale = static_cast<float>(slope);
  return 1;
}

int Store_Fov(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.dim.x = static_cast<float>(value.real);
  ima->g1.dim.y = static_cast<float>(value.real);
  return 1;
}

// A direction component, the value taken with its sign or with the opposite one.
#define ESTEEN_DIRECTION(member, sign)                                                     \
  [](HWND, Brin_Image* ima_, const Field_Row&, const Field_Value& value_) -> int {         \
    ima_->g1.member = static_cast<float>((sign) * value_.real);                            \
    return 1;                                                                              \
  }

// The first row of the rotation also says that the image carries its own orientation.
int Store_T11(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.dir_v.x = static_cast<float>(-value.real);
  ima->flags |= FLAG_AXIS_TRUST_1;
  return 1;
}

// The origin moves along a direction as the lines before have set it.
#define ESTEEN_ORIGIN(direction, sign)                                                     \
  [](HWND, Brin_Image* ima_, const Field_Row&, const Field_Value& value_) -> int {         \
    Vect4 step;                                                                            \
    Vect4_Scale(step, ima_->g1.direction, static_cast<float>((sign) * value_.real));       \
    Vect4_Add_Store(ima_->g1.org, ima_->g1.org, step);                                     \
    return 1;                                                                              \
  }

// A count that only a value above 0 sets.
#define ESTEEN_POSITIVE(member)                                                            \
  [](HWND, Brin_Image* ima_, const Field_Row&, const Field_Value& value_) -> int {         \
    if (value_.integer > 0)                                                                \
      ima_->member = static_cast<decltype(ima_->member)>(value_.integer);                  \
    return 1;                                                                              \
  }

const Field_Code Position_Codes[] = {{0, "supine", 1}, {0, "prone", 2}};
const Field_Codes Positions = Field_Codes_Of(Position_Codes);
const Field_Code Orientation_Codes[] = {{0, "head_first", 0x10}, {0, "feet_first", 0x20}};
const Field_Codes Orientations = Field_Codes_Of(Orientation_Codes);

// The keys that set the record, each row given its line's first value. A row keyed "<key> 2"
// takes the second value of the line of <key> (an empty text when the line has one value); no
// key of a file holds a blank, so such a row answers no line of its own.
const Field_Row Effect_Keys[] = {
    FIELD_KEY_VALUE("weight", g3.patient_weight),
    FIELD_KEY_SET("sex", Field_Set_Sex_Quoted, "ima->g3.patient_sex"),
    FIELD_KEY_SET("bdate", Store_Birth_Date, "ima->g3.patient_birth_date"),
    FIELD_KEY_SET("patient_id", Store_Patient, "ima->g3.patient_name"),
    FIELD_KEY("size", FIELD_INT, FIELD_OVERWRITE, x),
    FIELD_KEY("size 2", FIELD_INT, FIELD_OVERWRITE, y),
    FIELD_KEY_SET("bits", Store_Bits, "ima->g2.pix_store"),
    FIELD_KEY_SET("scale_factor", Store_Scale, "ima->g2.pix_scale"),
    FIELD_KEY_SET("t11", Store_T11, "ima->g1.dir_v"),
    FIELD_KEY_SET("t12", ESTEEN_DIRECTION(dir_v.y, -1), "ima->g1.dir_v"),
    FIELD_KEY_SET("t13", ESTEEN_DIRECTION(dir_v.z, -1), "ima->g1.dir_v"),
    FIELD_KEY_SET("t21", ESTEEN_DIRECTION(dir_h.x, 1), "ima->g1.dir_h"),
    FIELD_KEY_SET("t22", ESTEEN_DIRECTION(dir_h.y, 1), "ima->g1.dir_h"),
    FIELD_KEY_SET("t23", ESTEEN_DIRECTION(dir_h.z, 1), "ima->g1.dir_h"),
    FIELD_KEY_SET("t31", ESTEEN_DIRECTION(dir_d.x, -1), "ima->g1.dir_d"),
    FIELD_KEY_SET("t32", ESTEEN_DIRECTION(dir_d.y, -1), "ima->g1.dir_d"),
    FIELD_KEY_SET("t33", ESTEEN_DIRECTION(dir_d.z, -1), "ima->g1.dir_d"),
    FIELD_KEY_SET("read_fov", Store_Fov, "ima->g1.dim"),
    FIELD_KEY_SET("o14", ESTEEN_ORIGIN(dir_v, 1), "ima->g1.org"),
    FIELD_KEY_SET("o24", ESTEEN_ORIGIN(dir_h, -1), "ima->g1.org"),
    FIELD_KEY_SET("o34", ESTEEN_ORIGIN(dir_d, 1), "ima->g1.org"),
    FIELD_KEY_SET("slice_number", ESTEEN_POSITIVE(g1.image_num), "ima->g1.image_num"),
    FIELD_KEY_SET("slices_in_stack", ESTEEN_POSITIVE(g1.nb_images_acq), "ima->g1.nb_images_acq"),
    FIELD_KEY_SET("slices_per_stack", ESTEEN_POSITIVE(g1.nb_images_acq), "ima->g1.nb_images_acq"),
    FIELD_KEY_SET("def_window", ESTEEN_POSITIVE(g2.window_width), "ima->g2.window_width"),
    FIELD_KEY_SET("def_level", ESTEEN_POSITIVE(g2.window_center), "ima->g2.window_center"),
    FIELD_KEY("coil_name", FIELD_TEXT, FIELD_UNSET_ONLY, g4.mr.receiving_coil),
    FIELD_KEY_VALUE("slice_thickness", g1.thick.z),
    FIELD_KEY_VALUE("repetition_time", g4.mr.TR),
    FIELD_KEY_VALUE("echo_time", g4.mr.TE),
    FIELD_KEY_VALUE("echo_time1", g4.mr.TE),
    FIELD_KEY_CODE("patient_position", Positions, FIELD_OVERWRITE, g3.patient_rotation),
    FIELD_KEY_CODE("patient_orientation", Orientations, FIELD_OVERWRITE, g3.patient_orientation),
};

// The keys shown in the dump that set nothing.
const char* const Known_Keys[] = {
    "ncaarank", "type", "bands", "format", "max_pixel", "slice_offset", "phase_offset",
    "read_offset", "phase_fov", "stack_number", "total_stacks", "slice_num_in_stack",
    "total_slices", "left_label", "right_label", "bottom_label", "top_label", "slice_center",
    "swap", "dl1", "dl2", "min_data", "max_data", "invert", "aspect_policy", "rst_aspect_policy",
    "view_policy", "bottom", "top", "left", "right", "init_bottom", "init_top", "init_left",
    "init_right", "scale_x_view", "trans_x_view", "delta_x_view", "scale_y_view", "trans_y_view",
    "delta_y_view", "ruler_type", "filter", "disp_pixel", "pixel_x", "pixel_y", "mpr_image",
    "viewport_top", "viewport_left", "hide_img", "window", "level", "time_of_day", "x_axis_type",
    "y_axis_type", "scan_time", "stack_orientation", "scan_mode", "image_matrix",
    "flow_compensation", "nr_of_phase_encodes", "gating", "field_of_view", "phase_encode_dir",
    "foldover_supp", "fatsat", "slice_gap", "ap_offset", "echo_time2", "partial_nex", "lr_offset",
    "water_fat_shift", "cc_offset", "flip_angle", "coil_mode", "ap_angle", "presat_flip",
    "lr_angle", "averaging_mode", "ETL", "cc_angle", "nr_of_excitations", "aspect_ratio",
    "save_raw", "dummy_scans", "interleave", "macro1", "macro2", "im_rg", "ph_rg", "interEchoTE",
    "multislice", "fermi_flag", "fermi_weight", "fermi_radius", "excite_flip", "refocus_flip",
    "fse_prescan", "flip_angle180", "fatsat_freq", "fatsat_flip", "awinfactor", "awinmagic",
    "awinmodifier", "scan_repeat",
};

bool Known_Key(const char* key)
{
  for (const char* known : Known_Keys)
    if (strcmp(known, key) == 0)
      return true;
  return false;
}

// ---- lines ---------------------------------------------------------------------------------

constexpr size_t Max_Tokens = 10;

// Copies text into a buffer of size bytes, cut to fit.
void Copy_Cut(char* buffer, size_t size, const std::string& text)
{
  snprintf(buffer, size, "%s", text.c_str());
}

// The text of a bracketed token without its first and last character.
std::string Inner(const std::string& token)
{
  return token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string();
}

void Add_Token(std::vector<std::string>* tokens, const std::string& token)
{
  if (!token.empty() && tokens->size() < Max_Tokens)
    tokens->push_back(token.substr(0, ESTEEN_TOKEN_SIZE - 1));
}

std::vector<std::string> Split_On_White_Space(const char* text)
{
  std::vector<std::string> tokens;
  std::string token;
  for (const char* p = text;; ++p) {
    if (*p == '\0' || *p == ' ' || *p == '\t') {
      Add_Token(&tokens, token);
      token.clear();
      if (*p == '\0')
        break;
    } else {
      token += *p;
    }
  }
  return tokens;
}

// key=value without blanks: a blank ends a token, the first '=' ends one and is the next.
std::vector<std::string> Split_On_Characters(const char* text)
{
  std::vector<std::string> tokens;
  std::string token;
  bool equal_met = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ' ' || (*p == '=' && !equal_met)) {
      Add_Token(&tokens, token);
      token.clear();
      if (*p == '=') {
        Add_Token(&tokens, "=");
        equal_met = true;
      }
    } else {
      token += *p;
    }
  }
  Add_Token(&tokens, token);
  return tokens;
}

const char* Token_Or_Dash(const std::vector<std::string>& tokens, size_t i)
{
  return i < tokens.size() ? tokens[i].c_str() : "--";
}

bool Starts_With(const std::string& token, const char* any)
{
  return !token.empty() && strchr(any, token[0]) != nullptr;
}

// " Error parsing line: <line>" with what was wrong.
int Refuse(HWND ctx, const char* text, const std::string& why)
{
  if (Esteen_Line_Warnings)
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Error parsing line: " STYLE_BLUE "%s" STYLE_BLACK "%s",
                 text, why.c_str());
  return 0;
}

// ---- the files -----------------------------------------------------------------------------

// The characters after the first occurrence of mark in name, at most four and before stop.
void Number_After(const char* name, const char* mark, char stop, uint32_t* number)
{
  const char* found = strstr(name, mark);
  if (found == nullptr)
    return;
  std::string digits(found + strlen(mark));
  digits = digits.substr(0, digits.find(stop)).substr(0, 4);
  if (!digits.empty())
    *number = static_cast<uint32_t>(Field_Text_Integer(digits.c_str()));
}

// The "_disp" cut, the image and series numbers and the study ID.
bool Apply_Name_Rules(HWND ctx, Brin_Image* ima)
{
  const size_t length = strlen(ima->name);
  if (strstr(ima->name, "_disp") != nullptr && length >= 5)
    ima->name[length - 5] = '\0';
  Number_After(ima->name, "sl", '_', &ima->g1.image_num);
  Number_After(ima->name, "ec", '\0', &ima->g1.series_num);
  const char* scan = ima->path != nullptr ? strstr(ima->path, "scan_") : nullptr;
  if (scan == nullptr || ima->g1.study_ID != nullptr)
    return true;
  // The folder's name without its closing separator.
  std::string id(scan + 5);
  if (!id.empty())
    id.pop_back();
  id = id.substr(0, 39);
  return id.empty() || Brin_Image_Set_Text(ctx, &ima->g1.study_ID, id.c_str(), "ima->g1.study_ID");
}

struct Companion {
  const char* stem;    // NULL: the record's name
  const char* suffix;
  bool warnings;
  bool listed;
  const char* title;
};

const Companion Companions[] = {
    {"m1log", ".txt", false, false, "m1log.txt"},
    {"scan", ".pv", true, false, "scan.pv"},
    {"scan", ".acq", true, false, "scan.acq"},
    {nullptr, "_disp", true, true, "_disp"},
    {nullptr, ".rot", true, true, ".rot"},
    {nullptr, ".vff", true, true, "vff"},
};

constexpr unsigned char Form_Feed = 0x0C;

// The ".vff" file is the data file: its header text ends at the form feed, whose next byte is a
// blank; the pixels follow. False after the form-feed error.
bool Take_Data_File(HWND ctx, Brin_Image* ima, const char* name, char* text, size_t size)
{
  ima->file_size = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
  free(ima->file_data);
  ima->file_data = nullptr;
  if (!Brin_Image_Set_Text(ctx, &ima->file_data, name, "ima->file_data"))
    return false;
  char* form_feed = static_cast<char*>(memchr(text, Form_Feed, size));
  if (form_feed == nullptr) {
    ima->file_offset = ima->file_size;
    // The text ends two bytes before the file does; a file of fewer bytes holds no text.
    text[size >= 2 ? size - 2 : 0] = '\0';
    return true;
  }
  // The text is followed by the NUL of the whole-file read, so the byte after is always there.
  const unsigned char after = static_cast<unsigned char>(form_feed[1]);
  if (after != ' ') {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "reading " STYLE_BLUE "%s.  Expecting 0x%02X but got" STYLE_BLUE " 0x%02X", name,
                 0x20, after);
    return false;
  }
  ima->file_offset = static_cast<uint32_t>(form_feed - text + 2);
  *form_feed = '\0';
  return true;
}

// Reads one companion when it exists: 1 read, 0 absent, -1 refused.
int Read_Companion(HWND ctx, Brin_Image* ima, const Companion& file)
{
  const std::string wanted = std::string(file.stem != nullptr ? file.stem : ima->name) + file.suffix;
  char name[UTIL_PATH_SIZE];
  size_t size = 0;
  char* text = nullptr;
  if (Brin_Find_Companion(ima->path != nullptr ? ima->path : "", wanted.c_str(), name, sizeof name))
    text = Conv_Get_File(ctx, name, &size);
  if (text == nullptr)
    return 0;
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "----- ----- Esteen \"%s\" Header ----- -----",
               file.title);
  Esteen_Line_Warnings = file.warnings ? 1 : 0;
  bool read = strcmp(file.suffix, ".vff") != 0 || Take_Data_File(ctx, ima, name, text, size);
  if (read)
    Esteen_Read_Lines(ctx, ima, text);
  if (read && file.listed && ima->list_file != nullptr)
    fprintf(ima->list_file, "%s\n", name);
  Conv_Free_File(text);
  return read ? 1 : -1;
}

bool Set_Fixed_Values(HWND ctx, Brin_Image* ima)
{
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->modality = BRIN_MODALITY('M', 'R');
  ima->scan_type = SCAN_AXIAL;
  ima->z = 1;
  ima->t = 1;
  ima->file_offset = 0;
  ima->g2.pix_plane = 1;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 1;
  return (ima->g4.manufacturer != nullptr ||
          Brin_Image_Set_Text(ctx, &ima->g4.manufacturer, "Elscint", "ima->g4.manufacturer")) &&
         (ima->g4.model != nullptr || Brin_Image_Set_Text(ctx, &ima->g4.model, "Esteen", "ima->g4.model"));
}

}  // namespace

int Esteen_Split_Line(HWND ctx, const char* text, Esteen_Line* line)
{
  *line = Esteen_Line{};
  if (text[0] == '\0' || text[0] == '#' || text[0] == '$')
    return 0;
  std::vector<std::string> tokens = Split_On_White_Space(text);
  const bool by_white_space = tokens.size() >= 3;
  if (!by_white_space)
    tokens = Split_On_Characters(text);
  Util_Message(ctx, MSG_TRACE_2, "nb:%d %s %s %s %s %s %s", static_cast<int>(tokens.size()),
               Token_Or_Dash(tokens, 0), Token_Or_Dash(tokens, 1), Token_Or_Dash(tokens, 2),
               Token_Or_Dash(tokens, 3), Token_Or_Dash(tokens, 4), Token_Or_Dash(tokens, 5));
  if (tokens.size() < 3 || (by_white_space && !Starts_With(tokens[1], "(=")))
    return 0;
  size_t end = tokens.size();
  if (Starts_With(tokens[end - 1], "(")) {
    line->has_remark = true;
    Copy_Cut(line->remark, sizeof line->remark, Inner(tokens[end - 1]));
    --end;
  }
  size_t at = end - 1;  // the token before the values
  while (at >= 1 && !Starts_With(tokens[at], "[="))
    --at;
  const size_t first_value = at + 1;
  if (at >= 1 && Starts_With(tokens[at], "[")) {
    line->has_units = true;
    Copy_Cut(line->units, sizeof line->units, Inner(tokens[at]));
    --at;
  }
  if (!Starts_With(tokens[at], "="))
    return Refuse(ctx, text, " (" STYLE_BLUE + tokens[at] + STYLE_BLACK "!=\"=\")");
  size_t key_end = at;
  if (at >= 1 && Starts_With(tokens[at - 1], "(")) {
    line->has_comment = true;
    Copy_Cut(line->comment, sizeof line->comment, Inner(tokens[at - 1]));
    --key_end;
  }
  if (key_end != 1)
    return Refuse(ctx, text, " (" + std::to_string(static_cast<int>(key_end) - 1) + "!=0)");
  const size_t count = end > first_value ? end - first_value : 0;
  if (count < 1 || count > ESTEEN_VALUES)
    return Refuse(ctx, text, " ");
  Copy_Cut(line->key, sizeof line->key, tokens[0]);
  line->count = static_cast<int>(count);
  for (size_t i = 0; i < count; ++i)
    Copy_Cut(line->values[i], sizeof line->values[i], tokens[first_value + i]);
  Util_Message(ctx, MSG_TRACE, "%s (%s) = [%s] %s %s %s (%s)", line->key,
               line->has_comment ? line->comment : "--", line->has_units ? line->units : "--",
               line->values[0], count > 1 ? line->values[1] : "--", count > 2 ? line->values[2] : "--",
               line->has_remark ? line->remark : "--");
  return line->count;
}

int Esteen_Set_Key(HWND ctx, Brin_Image* ima, const Esteen_Line& line)
{
  std::string values = line.values[0];
  for (int i = 1; i < line.count && i < 3; ++i)
    values += std::string(" ") + line.values[i];
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "%20.20s: " STYLE_BLUE "%s " STYLE_BLACK "%s%s%s", line.key,
               values.c_str(), line.has_comment ? "(" : "", line.has_comment ? line.comment : "",
               line.has_comment ? ")" : "");
  const Field_Row* row = Field_Find_Key(Effect_Keys, line.key);
  if (row != nullptr) {
    int stored = Field_Key_Store(ctx, ima, *row, line.values[0]);
    const Field_Row* second = Field_Find_Key(Effect_Keys, (std::string(line.key) + " 2").c_str());
    if (second != nullptr)
      stored = Field_Key_Store(ctx, ima, *second, line.count > 1 ? line.values[1] : "") && stored;
    return stored;
  }
  if (Known_Key(line.key))
    return 1;
  if (Esteen_Line_Warnings)
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Unknown argument: " STYLE_BLUE "%s", line.key);
  return 0;
}

int Esteen_Read_Lines(HWND ctx, Brin_Image* ima, char* text)
{
  // Carriage returns end lines too, for files that came with CR LF line ends.
  for (char* piece = text; *piece != '\0';) {
    const size_t length = strcspn(piece, ";\n\r");
    char* next = piece[length] != '\0' ? piece + length + 1 : piece + length;
    piece[length] = '\0';
    Esteen_Line line;
    if (length > 0) {
      Util_Trim(piece);
      Util_Message(ctx, MSG_TRACE_2, "line (%s)", piece);
      if (Esteen_Split_Line(ctx, piece, &line) > 0)
        Esteen_Set_Key(ctx, ima, line);
    }
    piece = next;
  }
  return 1;
}

int Elscint_Esteen_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Elscint_Esteen_Read_Header()");
  if (!Set_Fixed_Values(ctx, ima))
    return 0;
  // The list names the image's own files only: what the dispatcher wrote is emptied.
  if (ima->list_file != nullptr && fflush(ima->list_file) == 0 && ftruncate(fileno(ima->list_file), 0) == 0)
    rewind(ima->list_file);
  if (ima->name == nullptr) {
    Brin_Multi_Part_Note(ctx, FORMAT_ELSCINT_ESTEEN);
    return 0;
  }
  if (!Apply_Name_Rules(ctx, ima))
    return 0;
  int count = 0;
  for (const Companion& file : Companions) {
    const int read = Read_Companion(ctx, ima, file);
    if (read < 0)
      return 0;
    count += read;
  }
  if (count == 0) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "missing files \".rot\", \".vff\", or \"_disp\"");
    Util_Message(ctx, Msg_Level_Error, "    " STYLE_EMPH_ON "\t\t All files must be in the same directory");
    return 0;
  }
  return 1;
}

namespace {

// What the reader keeps from file to file starts again after the library's reset.
void Esteen_Reset(void)
{
  Esteen_Line_Warnings = 0;
}

}  // namespace

void Elscint_Esteen_Register(void)
{
  Brin_Format_Register_Header(FORMAT_ELSCINT_ESTEEN, Elscint_Esteen_Read_Header);
  Brin_Convert_Register_Reset(Esteen_Reset);
}
