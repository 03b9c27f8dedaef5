// The Interfile 3.3 header: lines of "key := value", read a byte at a time through one cursor.
// Keys set the first record (the file's description) or the record of the current frame group;
// "number of frame groups" makes the list hold one record per group.
#include "local_Interfile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_header_text.h"
#include "conv_image_reformat.h"
#include "conv_input.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_directory.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// A line holds at most 255 characters; the 256th refuses the header.
constexpr uint32_t Line_Limit = 256;
// The dump prints keys right-aligned in this many columns.
constexpr int Dump_Key_Width = 35;
// Frame group k > 1 is chosen by a line of its own, "frame group number:=k" and its line feed
// at the shortest: a count of groups that the rest of the header cannot hold lines for is no
// count (and would make that many records).
constexpr uint64_t Shortest_Group_Line = 22;
// A data file holds at most 4 GiB - 1 bytes before a record's pixels (file_offset is 32 bits).
constexpr int64_t Largest_Offset = UINT32_MAX;
constexpr int64_t Block_Bytes = 2048;
// Counts that size the energy-window arrays and the frame vectors (16-bit fields).
constexpr int64_t Largest_Count = 65535;

// The header read in progress: the list (which may move), the frame group whose keys are read,
// and the bracket index of the line. One header read runs at a time.
struct Interfile_Parse {
  HWND ctx;
  Brin_Image*** list;
  int current;      // index of the current frame group's record
  int64_t index;    // the last bracket index met
  bool ended;       // "end of interfile" was read
  const Header_Text* text;
  uint64_t input_size;
};
Interfile_Parse* Parse = nullptr;

Brin_Image* First() { return (*Parse->list)[0]; }

int List_Length()
{
  int count = 0;
  while ((*Parse->list)[count] != nullptr)
    ++count;
  return count;
}

int Clamp_Int(int64_t value)
{
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// A line that names something outside the header's records or arrays changes nothing.
void Ignore_Line(const char* what, const char* value)
{
  Util_Message(Parse->ctx, Msg_Level_Warning,
               MSG_WARNING_STYLED "%s (" STYLE_BLUE "%s" STYLE_BLACK
                                  ") ignored in Interfile header",
               what, value);
}

// The trace trio of a value that refuses the header: the source line, "Error: unsupported
// <what> (<value>) in Interfile header", the file.
void Refuse_Value(const char* what, const char* value, int line)
{
  Util_Message(Parse->ctx, MSG_TRACE_3, "File:%s line:%d", Util_Source_Name(__FILE__), line);
  Util_Message(Parse->ctx, MSG_TRACE_3, "Error: unsupported %s (%s) in Interfile header", what,
               value);
  if (First()->name != nullptr)
    Util_Message(Parse->ctx, MSG_TRACE_3, "file %s", First()->name);
}

// ---- keys of the first record ----------------------------------------------------------------

int Set_Data_Offset_At(HWND ctx, Brin_Image* ima, int64_t offset, const char* value)
{
  if (offset < 0 || offset > Largest_Offset) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_STYLED "data offset (" STYLE_BLUE "%s" STYLE_BLACK
                                  ") out of range in Interfile header",
                 value);
    return 0;
  }
  ima->file_offset = static_cast<uint32_t>(offset);
  return 1;
}

int Set_Data_Offset(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.empty)
    return 1;
  return Set_Data_Offset_At(ctx, ima, value.integer, value.text);
}

int Set_Data_Block(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.empty)
    return 1;
  // Past the range before the product is taken: it cannot overflow then.
  const int64_t offset = value.integer < 0 || value.integer > Largest_Offset / Block_Bytes + 1
                             ? -1
                             : value.integer * Block_Bytes;
  return Set_Data_Offset_At(ctx, ima, offset, value.text);
}

// A data file that the header's folder joined to the name does not hold, found beside the
// header by its last component in any case: headers copied from where they were written (a
// folder, or a drive, of the system that wrote them) name their data file so.
void Find_Beside_Header(const char* folder, const std::string& name, std::string* file)
{
  if (File_Exists(file->c_str()))
    return;
  const size_t slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  char found[PATH_MAX];
  if (!last.empty() && Brin_Find_Companion(folder, last.c_str(), found, sizeof found))
    *file = found;
}

// The data file: the header's folder followed by the value, with Windows' '\' made '/'.
int Set_Data_File(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (value.empty)
    return 1;
  std::string name(value.text);
  for (char& c : name)
    if (c == '\\')
      c = '/';
  const char* folder = ima->path != nullptr ? ima->path : "";
  std::string file = std::string(folder) + name;
  if (file.size() >= PATH_MAX) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_STYLED "data file name too long (max= " STYLE_BLUE "%d" STYLE_BLACK
                                  " char): " STYLE_BLUE "%s",
                 PATH_MAX - 1, file.c_str());
    return 0;
  }
  // A memory block's pixels are read from the block: its data file is only named.
  if (ima->input_type == INPUT_FILE)
    Find_Beside_Header(folder, name, &file);
  if (!Field_Copy_Text(ctx, &ima->file_data, file.c_str(), row))
    return 0;
  if (ima->list_file != nullptr)
    fprintf(ima->list_file, "%s\n", ima->file_data);
  return 1;
}

// "none" is the one coding whose pixels the generic read takes.
int Set_Compression(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  if (value.empty || strcmp(value.text, "none") == 0)
    return 1;
  Refuse_Value("compression", value.text, __LINE__);
  return 0;
}

int Set_Encoding(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  if (value.empty || strcmp(value.text, "none") == 0)
    return 1;
  Refuse_Value("encoding", value.text, __LINE__);
  return 0;
}

// The part of text from start of at most count characters; what the text lacks is no text.
int Time_Part(const std::string& text, size_t start, size_t count)
{
  if (start >= text.size())
    return 0;
  return Clamp_Int(Field_Text_Integer(text.substr(start, count).c_str()));
}

// "hh:mm:ss" when the sixth character is ':', else "h:mm:ss"; a part that the value is too short
// to hold counts as 0.
int Set_Study_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.empty)
    return 1;
  const std::string text(value.text);
  const size_t hour_digits = text.size() > 5 && text[5] == ':' ? 2 : 1;
  Brin_Time_Set_Int(&ima->g1.study_time, Time_Part(text, 0, hour_digits),
                    Time_Part(text, hour_digits + 1, 2), Time_Part(text, hour_digits + 4, SIZE_MAX));
  return 1;
}

// Any order but "LITTLEENDIAN", an empty one included, is big-endian.
int Set_Byte_Order(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g2.pix_swap = strcmp(value.text, "LITTLEENDIAN") == 0 ? 0 : 1;
  return 1;
}

const Field_Code Modality_Words[] = {{0, "nucmed", BRIN_MODALITY('N', 'M')}};
const Field_Codes Modalities = Field_Codes_Of(Modality_Words);
const Field_Code Orientation_Words[] = {{0, "head_in", 0x10}, {0, "feet_in", 0x20}};
const Field_Codes Orientations = Field_Codes_Of(Orientation_Words);
const Field_Code Rotation_Words[] = {{0, "prone", 2}, {0, "supine", 1}};
const Field_Codes Rotations = Field_Codes_Of(Rotation_Words);
const Field_Code Plane_Words[] = {
    {0, "Transverse", SCAN_AXIAL}, {0, "Coronal", SCAN_CORONAL}, {0, "Sagittal", SCAN_SAGITTAL}};
const Field_Codes Planes = Field_Codes_Of(Plane_Words);

// Texts kept once (FIELD_UNSET_ONLY): the first line wins. An empty value changes nothing under
// FIELD_EMPTY_SKIPS and reads as the number 0 under FIELD_OVERWRITE.
const Field_Row First_Keys[] = {
    FIELD_KEY_CODE("imaging modality", Modalities, FIELD_EMPTY_SKIPS, modality),
    FIELD_KEY_ONCE("originating system", g4.model),
    FIELD_KEY_ONCE("original institution", g3.hospital_name),
    FIELD_KEY("contact person", FIELD_TEXT, FIELD_EMPTY_SKIPS, g3.radiologist),
    FIELD_KEY_ONCE("data description", g3.comments[0]),
    FIELD_KEY_SET("data starting block", Set_Data_Block, nullptr),
    FIELD_KEY_SET("data offset in bytes", Set_Data_Offset, nullptr),
    FIELD_KEY_SET("name of data file", Set_Data_File, "ima->file_data"),
    FIELD_KEY("patient name", FIELD_TEXT, FIELD_EMPTY_SKIPS, g3.patient_name),
    FIELD_KEY_ONCE("patient id", g3.patient_ID),
    FIELD_KEY_DATE("patient dob", "yyyy-mm-dd", FIELD_EMPTY_SKIPS, g3.patient_birth_date),
    FIELD_KEY_SET_AS("patient sex", FIELD_TEXT, FIELD_EMPTY_SKIPS, Field_Set_Sex_Word, nullptr),
    FIELD_KEY_ONCE("study id", g1.study_ID),
    FIELD_KEY_ONCE("exam type", g1.study_comment),
    FIELD_KEY_SET("data compression", Set_Compression, nullptr),
    FIELD_KEY_SET("data encode", Set_Encoding, nullptr),
    FIELD_KEY("total number of images", FIELD_INT, FIELD_OVERWRITE, z),
    FIELD_KEY_DATE("study date", "yyyy-mm-dd", FIELD_EMPTY_SKIPS, g1.study_date),
    FIELD_KEY_SET("study time", Set_Study_Time, nullptr),
    FIELD_KEY_SET("imagedata byte order", Set_Byte_Order, nullptr),
    FIELD_KEY_VALUE("study duration (sec)", g4.scan_time),
    FIELD_KEY_CODE("patient orientation", Orientations, FIELD_EMPTY_SKIPS, g3.patient_orientation),
    FIELD_KEY_CODE("patient rotation", Rotations, FIELD_EMPTY_SKIPS, g3.patient_rotation),
    FIELD_KEY_ONCE("filter name", g4.filter),
    FIELD_KEY_CODE("slice orientation", Planes, FIELD_EMPTY_SKIPS, scan_type),
    // Pixel counts, stored as the file gives them.
    FIELD_KEY("slice thickness (pixels)", FIELD_INT, FIELD_OVERWRITE, g1.thick.z),
    FIELD_KEY("centre-centre slice separation (pixels)", FIELD_INT, FIELD_OVERWRITE, g1.inc.z),
    FIELD_KEY("center-center slice separation (pixels)", FIELD_INT, FIELD_OVERWRITE, g1.inc.z),
};

// ---- keys of the current frame group ---------------------------------------------------------

// The count of a line that sizes arrays and 16-bit fields, or -1 (reported) when it cannot.
int64_t Count_Of(const Field_Value& value, const char* what)
{
  if (value.integer < 0 || value.integer > Largest_Count) {
    Ignore_Line(what, value.text);
    return -1;
  }
  return value.integer;
}

int Set_Energy_Windows(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.empty)
    return 1;
  const int64_t n = Count_Of(value, "number of energy windows");
  if (n < 0)
    return 1;
  Brin_Image_NM& nm = ima->g4.nm;
  nm.nb_energy_windows = static_cast<uint16_t>(n);
  const uint32_t count = static_cast<uint32_t>(n);
  return Brin_Image_Alloc_Text_Vector(ctx, &nm.energy_window_name, &nm.energy_window_name_len,
                                      count, "ima_list[cur_ima]->g4.nm.energy_window_name") &&
         Brin_Image_Alloc_Vector(ctx, &nm.energy_window_lower_limit,
                                 &nm.energy_window_lower_limit_len, count,
                                 "ima_list[cur_ima]->g4.nm.energy_window_lower_limit") &&
         Brin_Image_Alloc_Vector(ctx, &nm.energy_window_upper_limit,
                                 &nm.energy_window_upper_limit_len, count,
                                 "ima_list[cur_ima]->g4.nm.energy_window_upper_limit");
}

// The entry of the line's index in an energy-window array of length entries, or -1 (reported)
// when the index names none.
int64_t Window_Entry(const Brin_Image* ima, uint32_t length, const Field_Value& value)
{
  const int64_t index = Parse->index;
  if (index < 1 || index > ima->g4.nm.nb_energy_windows || index > length) {
    char what[64];
    snprintf(what, sizeof what, "energy window [%lld]", static_cast<long long>(index));
    Ignore_Line(what, value.text);
    return -1;
  }
  return index - 1;
}

int Set_Window_Name(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (value.empty)
    return 1;
  Brin_Image_NM& nm = ima->g4.nm;
  const int64_t entry = Window_Entry(ima, nm.energy_window_name_len, value);
  return entry < 0 || Field_Copy_Text(ctx, &nm.energy_window_name[entry], value.text, row);
}

// An energy window's lower or upper limit, as the integer of the value.
void Set_Window_Limit(const Brin_Image* ima, float* limits, uint32_t length,
                      const Field_Value& value)
{
  const int64_t entry = Window_Entry(ima, length, value);
  if (entry >= 0)
    limits[entry] = static_cast<float>(value.integer);
}

int Set_Window_Lower(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Image_NM& nm = ima->g4.nm;
  Set_Window_Limit(ima, nm.energy_window_lower_limit, nm.energy_window_lower_limit_len, value);
  return 1;
}

int Set_Window_Upper(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Brin_Image_NM& nm = ima->g4.nm;
  Set_Window_Limit(ima, nm.energy_window_upper_limit, nm.energy_window_upper_limit_len, value);
  return 1;
}

// Appends a correction's text to g4.nm.image_correction.
int Add_Correction(HWND ctx, Brin_Image* ima, const char* text)
{
  Brin_Image_NM& nm = ima->g4.nm;
  const uint32_t count = nm.nb_image_corrections;
  char** grown = static_cast<char**>(realloc(nm.image_correction, (count + 1) * sizeof(char*)));
  if (grown == nullptr) {
    BRIN_REALLOC_ERROR(ctx, "ima_list[cur_ima]->g4.nm.image_correction", count + 1,
                       sizeof(char*));
    return 0;
  }
  nm.image_correction = grown;
  grown[count] = strdup(text);
  if (grown[count] == nullptr) {
    BRIN_STRDUP_ERROR(ctx, "ima_list[cur_ima]->g4.nm.image_correction[ima_list[cur_ima]->g4.nm."
                           "nb_image_corrections]");
    return 0;
  }
  nm.nb_image_corrections = count + 1;
  return 1;
}

int Set_Flood_Corrected(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return value.text[0] != 'Y' || Add_Correction(ctx, ima, "UNIF");
}

int Set_Decay_Corrected(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  return value.text[0] != 'Y' || Add_Correction(ctx, ima, "DECY");
}

int Set_Frame_Groups(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  if (value.empty)
    return 1;
  const uint64_t rest = Parse->input_size - Header_Text_Tell(Parse->text);
  const uint64_t most = 1 + rest / Shortest_Group_Line;
  if (value.integer < 1 || static_cast<uint64_t>(value.integer) > most) {
    Ignore_Line("number of frame groups", value.text);
    return 1;
  }
  const int n = static_cast<int>(value.integer);
  if (Brin_Image_Header_Resize_List(Parse->list, n) != n)
    return 0;
  if (Parse->current >= n)
    Parse->current = 0;
  return 1;
}

int Set_Frame_Group_Number(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  if (value.integer < 1 || value.integer > List_Length()) {
    Ignore_Line("frame group number", value.text);
    return 1;
  }
  Parse->current = static_cast<int>(value.integer - 1);
  (*Parse->list)[Parse->current]->g1.series_num = static_cast<uint32_t>(value.integer);
  return 1;
}

// A per-frame vector that the record lacks: t entries of 1, its count at least 1.
int Frame_Vector_Of_Ones(HWND ctx, uint16_t** vector, uint32_t* length, uint16_t* count,
                         uint16_t t, const char* var)
{
  if (*vector != nullptr)
    return 1;
  if (*count < 1)
    *count = 1;
  if (!Brin_Image_Alloc_Vector(ctx, vector, length, t, var))
    return 0;
  for (uint16_t i = 0; i < t; ++i)
    (*vector)[i] = 1;
  return 1;
}

int Set_Group_Images(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  const int64_t n = Count_Of(value, "number of images this frame group");
  if (n < 0)
    return 1;
  Brin_Image_NM& nm = ima->g4.nm;
  if (!Field_Copy_Text(ctx, &nm.image_type_3, "DYNAMIC", row))
    return 0;
  const uint16_t t = static_cast<uint16_t>(n);
  ima->z = 1;
  ima->t = t;
  ima->g1.nb_temporal_pos = t;
  if (!Frame_Vector_Of_Ones(ctx, &nm.energy_window_vector, &nm.energy_window_vector_len,
                            &nm.nb_energy_windows, t,
                            "ima_list[cur_ima]->g4.nm.energy_window_vector") ||
      !Frame_Vector_Of_Ones(ctx, &nm.detector_vector, &nm.detector_vector_len, &nm.nb_detectors,
                            t, "ima_list[cur_ima]->g4.nm.detector_vector") ||
      !Frame_Vector_Of_Ones(ctx, &nm.phase_vector, &nm.phase_vector_len, &nm.nb_phases, t,
                            "ima_list[cur_ima]->g4.nm.phase_vector"))
    return 0;
  if (nm.time_slice_vector != nullptr)
    return 1;
  if (!Brin_Image_Alloc_Vector(ctx, &nm.time_slice_vector, &nm.time_slice_vector_len, t,
                               "ima_list[cur_ima]->g4.nm.time_slice_vector"))
    return 0;
  for (uint16_t i = 0; i < t; ++i)
    nm.time_slice_vector[i] = static_cast<uint16_t>(i + 1);
  return 1;
}

int Set_Matrix_Size(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  uint16_t* sizes[] = {&ima->x, &ima->y, &ima->z};
  if (Parse->index >= 1 && Parse->index <= 3)
    *sizes[Parse->index - 1] = static_cast<uint16_t>(static_cast<uint64_t>(value.integer));
  return 1;
}

int Set_Scaling(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  float* spacings[] = {&ima->g1.inc.x, &ima->g1.inc.y, &ima->g1.inc.z};
  if (Parse->index >= 1 && Parse->index <= 3)
    *spacings[Parse->index - 1] = Util_Saturate_Float(value.real);
  return 1;
}

int Set_Number_Format(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.empty)
    return 1;
  if (strcmp(value.text, "unsigned integer") == 0 || strcmp(value.text, "signed integer") == 0) {
    ima->g2.pix_sign = value.text[0] == 's' ? 1 : 0;
    return 1;
  }
  Refuse_Value("pixel size", value.text, __LINE__);
  return 0;
}

int Set_Bytes_Per_Pixel(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const uint64_t bits = static_cast<uint64_t>(value.integer) * 8u;  // the low bits, as stored
  ima->g2.pix_store = ima->g2.pix_size = static_cast<uint16_t>(bits);
  ima->g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
  return 1;
}

int Set_Image_Duration(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  ima->g1.frame_time = Util_Saturate_Float(value.real * 1000.0);
  Brin_Image_NM& nm = ima->g4.nm;
  if (!Brin_Image_Alloc_Vector(ctx, &nm.frame_duration, &nm.frame_duration_len, 1,
                               "ima_list[cur_ima]->g4.nm.frame_duration"))
    return 0;
  // Whole seconds, as the header's integer gives them.
  nm.frame_duration[0] = Util_Saturate_Int32(static_cast<double>(value.integer) * 1000.0);
  return 1;
}

// A pause p after each image: frame i starts i periods of (duration + p) after the group's
// first, in milliseconds as g1.frame_time; the group lasts t periods, in seconds as g4.scan_time.
int Set_Image_Pause(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.empty)
    return 1;
  const double period = static_cast<double>(ima->g1.frame_time) + value.real * 1000.0;
  if (value.real != 0.0 && ima->t >= 1) {
    if (!Brin_Image_Alloc_Vector(ctx, &ima->g1.frame_time_vector, &ima->g1.frame_time_vector_len,
                                 ima->t, "ima_list[cur_ima]->g1.frame_time_vector"))
      return 0;
    for (uint16_t i = 0; i < ima->t; ++i)
      ima->g1.frame_time_vector[i] = Util_Saturate_Float(i * period);
  }
  ima->g4.scan_time = Util_Saturate_Float(ima->t * period / 1000.0);
  return 1;
}

int Set_Group_Pause(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (!value.empty)
    ima->g4.scan_time = Util_Saturate_Float(ima->g4.scan_time + value.real);
  return 1;
}

int Set_End(HWND, Brin_Image*, const Field_Row&, const Field_Value&)
{
  Parse->ended = true;
  return 1;
}

// Keys of the current frame group's record, and those of the list.
const Field_Row Group_Keys[] = {
    FIELD_KEY_SET("number of energy windows", Set_Energy_Windows, nullptr),
    FIELD_KEY_SET("energy window []", Set_Window_Name,
                  "ima_list[cur_ima]->g4.nm.energy_window_name[index-1]"),
    FIELD_KEY_SET("energy window lower level []", Set_Window_Lower, nullptr),
    FIELD_KEY_SET("energy window upper level []", Set_Window_Upper, nullptr),
    FIELD_KEY_SET("flood corrected", Set_Flood_Corrected, nullptr),
    FIELD_KEY_SET("decay corrected", Set_Decay_Corrected, nullptr),
    FIELD_KEY_SET("number of frame groups", Set_Frame_Groups, nullptr),
    FIELD_KEY_SET("frame group number", Set_Frame_Group_Number, nullptr),
    FIELD_KEY_SET("matrix size []", Set_Matrix_Size, nullptr),
    FIELD_KEY_SET("number format", Set_Number_Format, nullptr),
    FIELD_KEY_SET("number of bytes per pixel", Set_Bytes_Per_Pixel, nullptr),
    FIELD_KEY_SET("scaling factor (mm/pixel) []", Set_Scaling, nullptr),
    FIELD_KEY_SET("number of images this frame group", Set_Group_Images,
                  "ima_list[cur_ima]->g4.nm.image_type_3"),
    FIELD_KEY_SET("image duration (sec)", Set_Image_Duration, nullptr),
    FIELD_KEY_SET("pause between images (sec)", Set_Image_Pause, nullptr),
    FIELD_KEY_SET("pause between frame groups (sec)", Set_Group_Pause, nullptr),
    FIELD_KEY_SET("end of interfile", Set_End, nullptr),
};

// ---- one line --------------------------------------------------------------------------------

// Removes blanks (not tabs) at both ends of text.
char* Trim_Blanks(char* text)
{
  while (*text == ' ')
    ++text;
  size_t end = strlen(text);
  while (end > 0 && text[end - 1] == ' ')
    text[--end] = '\0';
  return text;
}

// Takes the digits that directly follow each '[' of key out of it; the last such number, or 0
// for a '[' without digits, becomes the line's index. Digits beyond any index the header can
// use are held at a bound, so that no count overflows.
void Take_Index(char* key)
{
  constexpr int64_t Bound = INT32_MAX;
  for (char* open = strchr(key, '['); open != nullptr; open = strchr(open + 1, '[')) {
    char* digit = open + 1;
    int64_t index = 0;
    while (*digit >= '0' && *digit <= '9') {
      index = index < Bound ? index * 10 + (*digit - '0') : Bound;
      ++digit;
    }
    Parse->index = index < Bound ? index : Bound;
    memmove(open + 1, digit, strlen(digit) + 1);
  }
}

// Applies one line: its comment cut, split into key and value, dumped, then stored through the
// key's row. 1, or 0 when the line refuses the header.
int Parse_Line(HWND ctx, char* line)
{
  char* comment = strchr(line, ';');
  if (comment != nullptr)
    *comment = '\0';
  char* colon = strchr(line, ':');
  if (colon == nullptr)
    return 1;
  *colon = '\0';
  // The value starts two characters on, past the '=' of ":=".
  char* value = Trim_Blanks(colon[1] != '\0' ? colon + 2 : colon + 1);
  char* key = Trim_Blanks(line[0] == '!' ? line + 1 : line);
  const bool has_bracket = strchr(key, '[') != nullptr;
  if (has_bracket)
    Take_Index(key);
  Header_Dump_Key(ctx, Dump_Key_Width, key, " :=" STYLE_BLUE " ", value, 0);
  Util_Lower_Case(key);
  if (const Field_Row* row = Field_Find_Key(First_Keys, key))
    return Field_Key_Store(ctx, First(), *row, value);
  if (const Field_Row* row = Field_Find_Key(Group_Keys, key))
    return Field_Key_Store(ctx, (*Parse->list)[Parse->current], *row, value);
  return 1;
}

int Parse_Header(HWND ctx, Conv_Input* in)
{
  Header_Text text;
  Header_Text_Start(&text, ctx, in, Header_Text_Key_Words(Line_Limit));
  Parse->text = &text;
  do {
    if (!Header_Text_Next_Line(&text) || !Parse_Line(ctx, text.line))
      return 0;
  } while (!text.ended && !Parse->ended);
  return 1;
}

// The frame groups lie one after another from the header's data offset: each record's pixels
// start where those of the record before end. 1, or 0 (reported) when one starts past what a
// 32-bit offset reaches.
int Place_Frame_Groups(HWND ctx, Brin_Image** list)
{
  uint64_t offset = list[0]->file_offset;
  for (int i = 0; list[i] != nullptr; ++i) {
    Brin_Image* ima = list[i];
    if (offset > static_cast<uint64_t>(Largest_Offset)) {
      Util_Message(ctx, Msg_Level_Error,
                   MSG_ERROR_STYLED "frame group " STYLE_BLUE "%d" STYLE_BLACK
                                    " starts past 4 GiB in its data file (%s)",
                   i + 1, ima->file_data != nullptr ? ima->file_data : "");
      return 0;
    }
    ima->file_offset = static_cast<uint32_t>(offset);
    const uint64_t size = Image_Size_Product({static_cast<uint64_t>(ima->g2.pix_store / 8), ima->t,
                                              ima->z, ima->y, ima->x});
    offset = size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
  }
  return 1;
}

}  // namespace

Brin_Image** Interfile_Read_Header_2(HWND ctx, Conv_Input* in, Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_3, "in Interfile_Read_Header_2()");
  Header_Dump_Title(ctx, "Interfile Header");
  Interfile_Parse parse = {ctx, &list, 0, 0, false, nullptr, in->size};
  Parse = &parse;
  const int parsed = Parse_Header(ctx, in);
  Parse = nullptr;
  if (!parsed)
    return Field_Refuse_List(ctx, list);
  Header_Dump_Close(ctx);
  return list;
}

Brin_Image** Interfile_Read_Header(HWND ctx, Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_2, "in Interfile_Read_Header()");
  list[0]->z = 1;
  list[0]->t = 1;
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, list[0], nullptr, MSG_WARNING))
    return Field_Refuse_List(ctx, list);
  list = Interfile_Read_Header_2(ctx, &in, list);
  Conv_Input_Close(&in);
  if (list != nullptr && !Place_Frame_Groups(ctx, list))
    return Field_Refuse_List(ctx, list);
  return list;
}

void Interfile_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_INTERFILE_3_3, Interfile_Read_Header);
  Brin_Format_Register_PreProc_Policy(FORMAT_INTERFILE_3_3, PREPROC_REFUSE, "Interfile");
}
