// Bruker image series: the folder walk, the parameter-file lines, the frames of 2dseq, and the
// reco, d3proc and procs keys.
#include "local_Bruker.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_postproc.h"
#include "conv_header_read.h"
#include "conv_image_coherence.h"
#include "conv_image_read.h"
#include "conv_input.h"
#include "conv_matrix.h"
#include "conv_orientation.h"
#include "conv_register.h"
#include "conv_rules.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

char Bruker_Array_Text[BRUKER_ARRAY_TEXT_SIZE];
float Bruker_Float_List[BRUKER_FLOAT_LIST_SIZE];
uint64_t Bruker_Pixel_File_Size = 0;

namespace {

// A line holds at most 255 characters and its end (256 after an over-long line).
constexpr size_t Line_Size = 258;
// A dump line is built in 4,096 bytes.
constexpr size_t Dump_Line_Size = 4096;
// Records a resize may make while the frame size is not known.
constexpr int Records_Without_Frame_Size = 65535;

#define BRUKER_ERROR MSG_ERROR_HEAD

struct Parameter_File {
  const char* name;
  const char* up;     // the folders above the processed-data folder it stands in
  const char* title;  // its dump title
};

const Parameter_File Processed_Files[] = {
    {"reco", "", "----- ----- Bruker \"RECO\" Header ----- -----"},
    {"d3proc", "", "----- ----- Bruker \"D3PROC\" Header ----- -----"},
    {"procs", "", "----- ----- Bruker \"PROCS\" Header ----- -----"},
};
const Parameter_File Scan_Files[] = {
    {"imnd", "../../", "----- ----- Bruker \"IMND\" Header ----- -----"},
    {"acqp", "../../", "----- ----- Bruker \"ACQP\" Header ----- -----"},
    {"subject", "../../../", "----- ----- Bruker \"Subject\" Header ----- -----"},
};

enum File_Read { FILE_READ, FILE_MISSING, FILE_FAILED };

// One parameter file of the series: read when it is there. FILE_FAILED when it is there and
// cannot be opened.
File_Read Read_Parameter_File(HWND owner, const std::string& folder, const Parameter_File& file,
                              Brin_Image*** list)
{
  char found[MAX_PATH];
  if (!Brin_Find_Companion((folder + file.up).c_str(), file.name, found, sizeof found))
    return FILE_MISSING;
  Conv_Input in;
  if (!Conv_Input_Open_File(owner, &in, found, MSG_WARNING))
    return FILE_FAILED;
  (*list)[0]->file_size = in.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(in.size);
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "%s", file.title);
  Bruker_Read_Header_2(owner, &in, list);
  Conv_Input_Close(&in);
  return FILE_READ;
}

void Report_Same_Folder(HWND owner)
{
  Util_Message(owner, Msg_Level_Error, "    " STYLE_EMPH_ON "\t\t All files must be in the same directory");
}

Brin_Image** Refuse(HWND owner, Brin_Image** list)
{
  Bruker_Pixel_File_Size = 0;
  return Field_Refuse_List(owner, list);
}

uint64_t Frame_Size(const Brin_Image* ima)
{
  return static_cast<uint64_t>(ima->g2.pix_store / 8) * ima->y * ima->x;
}

bool Same_XYZ(const Vect4& a, const Vect4& b)
{
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Record i of the list laid on 2dseq at offset, with its geometry completed.
void Lay_Record(HWND owner, Brin_Image** list, int i, uint64_t offset)
{
  Brin_Image* ima = list[i];
  ima->input_type = INPUT_FILE;
  ima->file_size = Bruker_Pixel_File_Size > UINT32_MAX ? UINT32_MAX
                                                       : static_cast<uint32_t>(Bruker_Pixel_File_Size);
  ima->file_offset = offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
  ima->g1.image_num = static_cast<uint32_t>(i + 1);
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED | FLAG_FLIP;
  Brin_Image_G1& g1 = ima->g1;
  if (g1.dir_d.x == 0.0f && g1.dir_d.y == 0.0f && g1.dir_d.z == 0.0f)
    Image_Orientation(owner, ima, &g1.dir_h, &g1.dir_v, &g1.dir_d);
  if (i == 0)
    return;
  // Origins inherited from the first record become a stack along the normal; origins the
  // parameter files set per slice stay.
  const Brin_Image* previous = list[i - 1];
  if (Same_XYZ(g1.dir_d, previous->g1.dir_d) && Same_XYZ(g1.org, list[0]->g1.org)) {
    Vect4 step;
    Vect4_Scale(step, g1.dir_d, previous->g1.inc.z);
    Vector_Add(g1.org, previous->g1.org, step);
  }
}

// Lays every record on 2dseq, then reads each record's pixels and the series' range.
// The records the 2dseq holds at the frame size the parameter files left: a slice count read
// before the last size, or beside a frame of no bytes, may have made more (one is kept, whose
// pixel read reports what is missing). 0 when the list cannot be cut.
int Cut_To_Pixel_File(Brin_Image*** list)
{
  const uint64_t frame = Frame_Size((*list)[0]);
  const uint64_t held = frame > 0 ? Bruker_Pixel_File_Size / frame : 0;
  const int count = Bruker_Count(*list);
  if (static_cast<uint64_t>(count) <= held || count == 1)
    return 1;
  return Brin_Image_Header_Adjust_NbSlices(list, held > 0 ? static_cast<int>(held) : 1) > 0;
}

int Read_Frames(HWND owner, Brin_Image*** list_ref, const char* pixel_file)
{
  if (!Cut_To_Pixel_File(list_ref))
    return 0;
  Brin_Image** list = *list_ref;
  uint64_t offset = 0;
  for (int i = 0; list[i] != nullptr; ++i) {
    char* copy = strdup(pixel_file);
    if (copy == nullptr) {
      BRIN_STRDUP_ERROR(owner, "ima_list[i]->file_data");
      return 0;
    }
    free(list[i]->file_data);
    list[i]->file_data = copy;
    Lay_Record(owner, list, i, offset);
    offset += Frame_Size(list[i]);
  }
  int32_t low = list[0]->g2.pix_min, high = list[0]->g2.pix_max;
  for (int i = 0; list[i] != nullptr; ++i) {
    Brin_Image* ima = list[i];
    Image_Header_PostProc(owner, ima);
    Brin_Image_Get_Image(owner, ima);
    Image_Image_Min_Max(owner, ima);
    Header_Read_Later_Record = 1;
    ima->flags |= FLAG_BYTE_ORDER_TRUSTED | FLAG_FLIP;
    if (i == 0 || ima->g2.pix_min < low)
      low = ima->g2.pix_min;
    if (i == 0 || ima->g2.pix_max > high)
      high = ima->g2.pix_max;
  }
  Util_Message(owner, MSG_TRACE, "Bruker pixel values: max=%d min=%d", high, low);
  for (int i = 0; list[i] != nullptr; ++i) {
    list[i]->g2.pix_min_series = low;
    list[i]->g2.pix_max_series = high;
  }
  return 1;
}

// The size of the pixel file, 0 when it is not there.
uint64_t Pixel_File_Size(const char* path)
{
  struct stat status;
  return stat(path, &status) == 0 && S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size)
                                                             : 0;
}

// ---- lines -----------------------------------------------------------------------------------

// The sizes of an array header, "%d, %d, %d" as scanf reads them from text: their product in 64
// bits, clamped to an int; *read gets the number of sizes read.
int Array_Count(const char* text, int* read)
{
  int64_t product = 1;
  *read = 0;
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*p != ',')
        break;
      ++p;
      while (*p == ' ' || *p == '\t' || *p == '\n')
        ++p;
    }
    char* end = nullptr;
    long long size = strtoll(p, &end, 10);
    if (end == p)
      break;
    if (size > INT_MAX)
      size = INT_MAX;
    if (size < INT_MIN)
      size = INT_MIN;
    product *= size;
    if (product > INT_MAX)
      product = INT_MAX;
    if (product < INT_MIN)
      product = INT_MIN;
    ++*read;
    p = end;
  }
  return static_cast<int>(product);
}

// Appends line to the array text, cut where the text is full.
void Append_Array_Text(const char* line)
{
  const size_t used = strlen(Bruker_Array_Text);
  const size_t room = sizeof Bruker_Array_Text - 1 - used;
  strncat(Bruker_Array_Text, line, room);
}

// Counts the items a line ends at depth 0; the depth carries over from line to line.
int Count_Items(const char* line, int* depth)
{
  int items = 0;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p == '(')
      ++*depth;
    else if (*p == ')')
      --*depth;
    if (*depth == 0 && *p != ' ' && (p[1] == ' ' || p[1] == '\0'))
      ++items;
  }
  return items;
}

// The lines of an array value until its items are counted, a string line, or the end.
void Gather_Array(Header_Text* text, int count)
{
  int depth = 0;
  int items = 0;
  while (items < count) {
    if (!Header_Text_Next_Line(text) || text->ended)
      return;  // a line without its line feed is not part of the array
    Append_Array_Text(text->line);
    if (depth == 0 && text->line[0] == '<')
      return;
    items += Count_Items(text->line, &depth);
  }
}

// The dump line of a parameter: the key right-aligned in 25 columns, the value after it.
void Dump_Parameter(HWND owner, const char* key, const char* value)
{
  const size_t length = strlen(key);
  std::string line = STYLE_BLACK;
  if (length < 25)
    line.append(25 - length, ' ');
  line += key;
  line += " = " STYLE_BLUE;
  line += value;
  if (line.size() >= Dump_Line_Size)
    line.resize(Dump_Line_Size - 1);
  Util_Message(owner, Header_Dump_Level, "%s", line.c_str());
}

// ---- reco, d3proc and procs keys -------------------------------------------------------------

void Set_Word_Type(Brin_Image* ima, uint16_t bits)
{
  ima->g2.pix_plane = 1;
  ima->g2.pix_size = bits;
  ima->g2.pix_store = bits;
  ima->g2.pix_sign = 1;
}

// The data types of "dattype": words on their first six characters, then integers.
struct Data_Type {
  const char* word;  // NULL: the integer code
  int code;
  uint16_t bits;
  uint8_t sign;
  bool swap_off;  // the bytes are as stored
};
const Data_Type Data_Types[] = {
    {"ip_byt", 0, 8, 0, true}, {"ip_cha", 0, 8, 0, true},     {"ip_sho", 0, 16, 1, false},
    {"ip_int", 0, 32, 1, false}, {nullptr, 2, 8, 0, false},   {nullptr, 3, 16, 1, false},
    {nullptr, 5, 32, 1, false},
};

const Data_Type* Find_Data_Type(const char* value, int* code)
{
  for (const Data_Type& type : Data_Types)
    if (type.word != nullptr && strncmp(value, type.word, 6) == 0)
      return &type;
  *code = Bruker_Int(value);
  for (const Data_Type& type : Data_Types)
    if (type.word == nullptr && type.code == *code)
      return &type;
  return nullptr;
}

int Set_Dattype(Brin_Image** list, const char* value)
{
  int code = 0;
  const Data_Type* type = Find_Data_Type(value, &code);
  if (type == nullptr) {
    Util_Message(Main_Hwnd, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Unrecognized value for DATTYPE (=" STYLE_BLUE "%d" STYLE_BLACK ") !",
                 code);
    return 0;
  }
  for (int i = 0; list[i] != nullptr; ++i) {
    Brin_Image_G2& g2 = list[i]->g2;
    g2.pix_store = g2.pix_size = type->bits;
    g2.pix_sign = type->sign;
    if (type->swap_off)
      g2.pix_swap = 0;
    g2.pix_plane = 1;
  }
  return 1;
}

// "pr_sta": four reals a, b, c, d, eleven integers, then the byte-order integer e. A value that
// stops early leaves out what it lacks.
int Set_Pr_Sta(Brin_Image** list, char* value)
{
  std::vector<std::string> words;
  for (char* word = strtok(value, " \t"); word != nullptr && words.size() < 16;
       word = strtok(nullptr, " \t"))
    words.push_back(word);
  const size_t n = words.size();
  const double a = n > 0 ? Field_Text_Real(words[0].c_str()) : 0.0;
  const double b = n > 1 ? Field_Text_Real(words[1].c_str()) : 0.0;
  const double c = n > 2 ? Field_Text_Real(words[2].c_str()) : 0.0;
  const int64_t e = n > 15 ? Field_Text_Integer(words[15].c_str()) : 0;
  const uint16_t acquired = list[0]->g1.nb_images_acq;
  for (int i = 0; list[i] != nullptr; ++i) {
    Brin_Image* ima = list[i];
    if (n > 15)
      ima->g2.pix_swap = e != 0 && ima->g2.pix_size > 8 ? 1 : 0;
    if (n > 1) {
      ima->g1.dim.x = Util_Saturate_Float(a * 10.0);
      ima->g1.dim.y = Util_Saturate_Float(b * 10.0);
    }
    if (n > 2 && c != 0.0 && acquired != 0)
      ima->g1.inc.z = Util_Saturate_Float(c * 10.0 / acquired);
  }
  return 1;
}

}  // namespace

// ---- shared with the handlers ------------------------------------------------------------------

int32_t Bruker_Int(const char* value)
{
  const int64_t n = Field_Text_Integer(value);
  return n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n));
}

int Bruker_Count(Brin_Image** list)
{
  int n = 0;
  while (list[n] != nullptr)
    ++n;
  return n;
}

int Bruker_Resize(Brin_Image*** list, int n)
{
  if (n <= 0)
    return 0;
  const uint64_t frame = Frame_Size((*list)[0]);
  if (Bruker_Pixel_File_Size > 0) {
    // A frame not sized yet still takes a byte of the 2dseq at least.
    const uint64_t frames = Bruker_Pixel_File_Size / (frame > 0 ? frame : 1);
    if (static_cast<uint64_t>(n) > frames)
      n = frames > 0 ? static_cast<int>(frames) : 1;
  } else if (n > Records_Without_Frame_Size) {
    n = Records_Without_Frame_Size;
  }
  return Brin_Image_Header_Adjust_NbSlices(list, n) > 0;
}

int Bruker_Copy_Stripped(char** field, char* value, int strips, const char* var,
                         const char* source, int line)
{
  for (int k = 0; k < strips; ++k)
    Util_Strip_Brackets(value);
  if (value[0] == '\0')
    return 1;
  *field = strdup(value);
  if (*field == nullptr) {
    Util_Strdup_Error(Main_Hwnd, line, source, var);
    return 0;
  }
  return 1;
}

void Bruker_Slice_Offset(Brin_Image* ima, float offset)
{
  Vect4 normal = ima->g1.dir_d;
  if (Vect4_Length(normal) < 0.1f)
    normal = Vect4{0.0f, 0.0f, 1.0f, 0.0f};
  Vect4_Scale(ima->g1.org, normal, offset);
}

void Bruker_Per_Slice(const Brin_Image* ima, float* field, float value)
{
  if (ima->z != 0)
    *field = value / static_cast<float>(ima->z);
}

int Bruker_Copy_Text_Key(Brin_Image** list, const Bruker_Text_Key& text, char* value)
{
  for (int i = 0; list[i] != nullptr; ++i) {
    char** field = text.field(list[i]);
    if (*field == nullptr &&
        !Bruker_Copy_Stripped(field, value, 3, text.var, text.source, text.line))
      return 0;
  }
  return 1;
}

void Bruker_Offer_Parameter(Brin_Image*** list, int count, const char* key, const char* value)
{
  typedef int (*Key_Handler)(Brin_Image***, int, const char*, char*);
  static const Key_Handler Handlers[] = {Bruker_Parse_Subject, Bruker_Parse_Imnd, Bruker_Parse_Acqp,
                                         Bruker_Parse_Reco, Bruker_Parse_D3proc};
  // Each handler gets the value as the file gave it: one that cuts its value into numbers must
  // not leave the next only the first of them.
  std::vector<char> copy;
  for (Key_Handler handler : Handlers) {
    copy.assign(value, value + strlen(value) + 1);
    handler(list, count, key, copy.data());
  }
}

bool Bruker_Table_Key(Brin_Image** list, const Bruker_Text_Key* texts, size_t text_count,
                      const char* const* ignored, size_t ignored_count, const char* key,
                      char* value, int* result)
{
  *result = 1;
  for (size_t i = 0; i < text_count; ++i)
    if (strcmp(key, texts[i].key) == 0) {
      *result = Bruker_Copy_Text_Key(list, texts[i], value);
      return true;
    }
  for (size_t i = 0; i < ignored_count; ++i)
    if (strcmp(key, ignored[i]) == 0)
      return true;
  return false;
}

float* Parse_Float_List(int n, char* text)
{
  if (n > BRUKER_FLOAT_LIST_SIZE)
    n = BRUKER_FLOAT_LIST_SIZE;
  for (int i = 0; i < n; ++i)
    Bruker_Float_List[i] = 0.0f;
  char* p = text;
  for (int i = 0; i < n && *p != '\0'; ++i) {
    char* blank = strchr(p, ' ');
    if (blank != nullptr)
      *blank = '\0';
    Bruker_Float_List[i] = Util_Saturate_Float(Field_Text_Real(p));
    p = blank != nullptr ? blank + 1 : p + strlen(p);
  }
  return Bruker_Float_List;
}

float Bruker_Float_At(int i, int n)
{
  const int held = n < BRUKER_FLOAT_LIST_SIZE ? n : BRUKER_FLOAT_LIST_SIZE;
  return held > 0 ? Bruker_Float_List[i % held] : 0.0f;
}

Vect4& Vector_Add(Vect4& out, const Vect4& a, const Vect4& b)
{
  out = Vect4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
  return out;
}

// ---- the reader --------------------------------------------------------------------------------

int Bruker_Parse_Line(HWND owner, Header_Text* text, char* line, char** name, char** value)
{
  *name = line;
  *value = nullptr;
  if (strncmp(line, "$$", 2) == 0) {
    Util_Message(owner, Header_Dump_Level, "%s", line + 2);
    return 0;
  }
  char* equals = strchr(line, '=');
  if (equals == nullptr || equals[1] == '\0')
    return 0;
  *equals = '\0';
  *value = equals + 1;
  if (strchr(*value, '(') == nullptr)
    return 1;
  int sizes = 0;
  const int count = Array_Count(*value + 1, &sizes);
  // A header without a size has no count: it carries nothing and gathers no line.
  if (sizes == 0)
    return 0;
  Bruker_Array_Text[0] = '\0';
  *value = Bruker_Array_Text;
  if (count <= 0)
    return count;
  Gather_Array(text, count);
  return count;
}

int Bruker_Read_Header_2(HWND owner, Conv_Input* in, Brin_Image*** list)
{
  Util_Message(owner, MSG_TRACE_3, "in Bruker_Read_Header_2()");
  Header_Text text;
  Header_Text_Start(&text, owner, in, Header_Text_Bruker());
  for (;;) {
    const bool line_feed = Header_Text_Next_Line(&text) && !text.ended;
    // The line is kept apart: an array's lines are read into the reader's buffer after it.
    char line[Line_Size];
    const size_t length = strnlen(text.line, sizeof line - 1);
    memcpy(line, text.line, length);
    line[length] = '\0';
    char* name = nullptr;
    char* value = nullptr;
    const int count = Bruker_Parse_Line(owner, &text, line, &name, &value);
    if (count != 0 && strncmp(name, "##$", 3) == 0) {
      std::string key(name + 3);
      Dump_Parameter(owner, key.c_str(), value);
      Util_Lower_Case(&key[0]);
      Bruker_Offer_Parameter(list, count, key.c_str(), value);
    }
    if (!line_feed)
      return 1;
  }
}

Brin_Image** Bruker_Read_Header(HWND owner, Brin_Image** head_list)
{
  Util_Message(owner, MSG_TRACE_2, "in Bruker_Read_Header()");
  Brin_Image** list = head_list;
  Brin_Image* first = list[0];
  first->t = first->z = 1;
  first->g2.pix_swap = 1;
  first->modality = BRIN_MODALITY('M', 'R');
  first->scan_type = SCAN_AXIAL;
  first->file_offset = 0;
  if (first->g4.manufacturer == nullptr) {
    first->g4.manufacturer = strdup("Bruker");
    if (first->g4.manufacturer == nullptr) {
      BRIN_STRDUP_ERROR(owner, "ima->g4.manufacturer");
      return Refuse(owner, list);
    }
  }
  if (first->input_type != INPUT_FILE) {
    Util_Message(owner, Msg_Level_Error,
                 BRUKER_ERROR "a Bruker series is read from its folder, not from a memory block");
    return Refuse(owner, list);
  }
  const std::string folder = first->path != nullptr ? first->path : "";
  char pixel_file[MAX_PATH];
  const bool has_pixels = Brin_Find_Companion(folder.c_str(), "2dseq", pixel_file, sizeof pixel_file);
  // While the parameter files are read, the 2dseq's size bounds every slice count; a missing or
  // empty one counts as a byte, which holds one record (0 would leave the counts unbounded).
  const uint64_t pixel_file_size = has_pixels ? Pixel_File_Size(pixel_file) : 0;
  Bruker_Pixel_File_Size = pixel_file_size > 0 ? pixel_file_size : 1;

  int found = 0;
  for (const Parameter_File& file : Processed_Files) {
    const File_Read read = Read_Parameter_File(owner, folder, file, &list);
    if (read == FILE_FAILED)
      return Refuse(owner, list);
    found += read == FILE_READ;
  }
  if (found == 0) {
    Util_Message(owner, Msg_Level_Error,
                 BRUKER_ERROR "missing files \"d3proc\", \"procs\", \"reco\" or \"acq\"");
    Report_Same_Folder(owner);
    return Refuse(owner, list);
  }
  for (const Parameter_File& file : Scan_Files)
    if (Read_Parameter_File(owner, folder, file, &list) == FILE_FAILED)
      return Refuse(owner, list);
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "----- ----- ----- -----");

  if (!has_pixels) {
    Util_Message(owner, Msg_Level_Error, BRUKER_ERROR "missing file \"2dseq\"");
    Report_Same_Folder(owner);
    return Refuse(owner, list);
  }
  Bruker_Pixel_File_Size = pixel_file_size;
  if (!Read_Frames(owner, &list, pixel_file))
    return Refuse(owner, list);
  Bruker_Pixel_File_Size = 0;
  return list;
}

int Bruker_Read_Image(HWND owner, Brin_Image*)
{
  Util_Message(owner, MSG_TRACE_2, "in Bruker_Read_Image()");
  return 1;
}

int Bruker_Parse_Reco(Brin_Image*** list_ref, int count, const char* key, char* value)
{
  Brin_Image** list = *list_ref;
  if (strcmp(key, "reco_wordtype") == 0) {
    const uint16_t bits = strcmp(value, "_32BIT_SGN_INT") == 0   ? 32
                          : strcmp(value, "16BIT_SGN_INT") == 0 ? 16
                                                                : 0;
    for (int i = 0; bits != 0 && list[i] != nullptr; ++i)
      Set_Word_Type(list[i], bits);
  } else if (strcmp(key, "reco_size") == 0) {
    const float* n = Parse_Float_List(count, value);
    for (int i = 0; count > 0 && list[i] != nullptr; ++i) {
      list[i]->x = Util_Saturate_To<uint16_t>(n[0]);
      if (count > 1)
        list[i]->y = Util_Saturate_To<uint16_t>(n[1]);
      if (count > 2)
        list[i]->z = Util_Saturate_To<uint16_t>(n[2]);
    }
  } else if (strcmp(key, "reco_fov") == 0) {
    const float* n = Parse_Float_List(count, value);
    for (int i = 0; count > 0 && list[i] != nullptr; ++i) {
      Vect4& dim = list[i]->g1.dim;
      dim.x = Util_Saturate_Float(n[0] * 10.0);
      if (count > 1)
        dim.y = Util_Saturate_Float(n[1] * 10.0);
      if (count > 2)
        dim.z = Util_Saturate_Float(n[2] * 10.0);
    }
  } else if (strcmp(key, "reco_byte_order") == 0) {
    for (int i = 0; list[i] != nullptr; ++i)
      list[i]->g2.pix_swap = strcmp(value, "bigEndian") == 0 ? 1 : 0;
  } else if (strcmp(key, "reco_abs_time") == 0) {
    const int32_t seconds = Bruker_Int(value);
    for (int i = 0; list[i] != nullptr; ++i) {
      Brin_Image_G1& g1 = list[i]->g1;
      Brin_Date_Set_From_Time(&g1.series_date, seconds);
      Brin_Date_Set_From_Time(&g1.image_date, seconds);
      Brin_Time_Set_From_Time32(&g1.series_time, seconds);
      Brin_Time_Set_From_Time32(&g1.image_time, seconds);
    }
  }
  return 1;
}

int Bruker_Parse_D3proc(Brin_Image*** list_ref, int, const char* key, char* value)
{
  Brin_Image** list = *list_ref;
  if (strcmp(key, "im_six") == 0) {
    for (int i = 0; list[i] != nullptr; ++i)
      list[i]->x = Util_Saturate_To<uint16_t>(Bruker_Int(value));
  } else if (strcmp(key, "im_siy") == 0) {
    for (int i = 0; list[i] != nullptr; ++i)
      list[i]->y = Util_Saturate_To<uint16_t>(Bruker_Int(value));
  } else if (strcmp(key, "im_siz") == 0) {
    const int32_t n = Bruker_Int(value);
    list[0]->g1.nb_images_acq = Util_Saturate_To<uint16_t>(n);
    Bruker_Resize(list_ref, n);
  } else if (strcmp(key, "im_sit") == 0) {
    for (int i = 0; list[i] != nullptr; ++i)
      list[i]->t = Util_Saturate_To<uint16_t>(Bruker_Int(value));
  } else if (strcmp(key, "dattype") == 0) {
    return Set_Dattype(list, value);
  } else if (strcmp(key, "pr_sta") == 0) {
    return Set_Pr_Sta(list, value);
  } else if (strcmp(key, "nc_proc") == 0) {
    // 2 to the power n as a 32-bit signed integer of n's low five bits: 31 gives -2^31.
    const uint32_t power = 1u << (static_cast<uint32_t>(Bruker_Int(value)) & 31u);
    const float scale = static_cast<float>(static_cast<int32_t>(power));
    for (int i = 0; list[i] != nullptr; ++i)
      list[i]->g2.pix_scale = scale;
  }
  return 1;
}

void Bruker_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_BRUKER, Bruker_Read_Header);
  Brin_Format_Register_Image(FORMAT_BRUKER, Bruker_Read_Image);
  Brin_Convert_Register_Reset(Bruker_Reset);
}

void Bruker_Reset(void)
{
  Bruker_Slice_Angle = 0.0f;
  Bruker_Pixel_File_Size = 0;
  Bruker_Array_Text[0] = '\0';
}
