// The Analyze 7.5 header: three parts of fixed fields read by rows, and the voxel file beside it.
#include "local_Analyze.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_name_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

constexpr uint32_t Dimension_Start = 40;
constexpr uint32_t History_Start = 148;

// The rows name the offsets of the published layout, counted from the start of the file; each
// part is read into a block of its own, which starts at the part's first byte.
constexpr uint32_t Dimension_At(uint32_t file_offset) { return file_offset - Dimension_Start; }
constexpr uint32_t History_At(uint32_t file_offset) { return file_offset - History_Start; }

// Every dump line: the label padded to 22 characters, the normal colour, two blanks, the value.
const Field_Dump Analyze_Dump = {"", STYLE_BLACK "  ", 22};

// A dimension or spacing is printed for each index up to dim[0], at most 7.
constexpr int Indexed_Lines = 7;

Field_Block Block_Of(const Brin_Image* ima, const unsigned char* bytes, size_t size)
{
  return {bytes, size, static_cast<Byte_Order_Mode>(ima->g2.pix_swap), nullptr};
}

// ---- header_key --------------------------------------------------------------------------------

const Field_Row Key_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_I32, 0, "header size:", "%d"),
    FIELD_DUMP_AT(4, FIELD_TEXT, 10, "data type:", "%10.10s"),
    FIELD_DUMP_AT(14, FIELD_TEXT, 18, "db name:", "%18.18s"),
    FIELD_DUMP_AT(32, FIELD_I32, 0, "extents:", "%d"),
    FIELD_DUMP_AT(36, FIELD_I16, 0, "session error:", "%d"),
};

// ---- image_dimension ---------------------------------------------------------------------------

struct Analyze_Datatype {
  int16_t code;          // the DT_ code of the header
  uint16_t pix_size;
  uint8_t pix_sign;
  uint8_t pix_plane;     // 0: left as it is
  bool ieee;             // IEEE single samples (g2.pix_config 1), so that they read as floats
  bool single_bytes;     // samples of one byte have no byte order: g2.pix_swap := 0
};

const Analyze_Datatype Datatypes[] = {
    {1, 8, 0, 0, false, true},     // binary
    {2, 8, 0, 0, false, true},     // unsigned char
    {4, 16, 1, 0, false, false},   // signed short
    {8, 32, 1, 0, false, false},   // signed int
    {16, 32, 0, 0, true, false},   // float
    {128, 8, 0, 3, false, true},   // RGB: three bytes, in this order in either file
};

int Set_Datatype(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  for (const Analyze_Datatype& type : Datatypes) {
    if (type.code != value.integer)
      continue;
    Brin_Image_G2& g2 = ima->g2;
    g2.pix_size = type.pix_size;
    g2.pix_sign = type.pix_sign;
    if (type.pix_plane != 0)
      g2.pix_plane = type.pix_plane;
    if (type.ieee)
      g2.pix_config = 1;
    if (type.single_bytes)
      g2.pix_swap = 0;
    return 1;
  }
  Util_Message(ctx, Msg_Level_Error,
               MSG_ERROR_HEAD "Unsupported pixel data type! (val=" STYLE_BLUE "%d" STYLE_BLACK ")",
               static_cast<int>(value.integer));
  return 0;
}

// A whole offset of the voxels in the voxel file; a negative one is kept as the image offset.
// NaN and values beyond 32 bits say nothing usable (their conversion would be undefined).
int Set_Voxel_Offset(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const double offset = value.real;
  if (!(std::fabs(offset) <= static_cast<double>(UINT32_MAX)))
    return 1;
  if (offset >= 0.0)
    ima->file_offset = static_cast<uint32_t>(offset);
  else
    ima->image_offset = static_cast<uint32_t>(-offset);
  return 1;
}

const Field_Row Rank_Rows[] = {
    FIELD_DUMP_AT(Dimension_At(40), FIELD_I16, 0, "number of dimensions:", "%d"),
};
const Field_Row Dim_Rows[Indexed_Lines] = {
    FIELD_DUMP_AT(Dimension_At(42), FIELD_I16, 0, "image dim[1]:", "%d"),
    FIELD_DUMP_AT(Dimension_At(44), FIELD_I16, 0, "image dim[2]:", "%d"),
    FIELD_DUMP_AT(Dimension_At(46), FIELD_I16, 0, "image dim[3]:", "%d"),
    FIELD_DUMP_AT(Dimension_At(48), FIELD_I16, 0, "image dim[4]:", "%d"),
    FIELD_DUMP_AT(Dimension_At(50), FIELD_I16, 0, "image dim[5]:", "%d"),
    FIELD_DUMP_AT(Dimension_At(52), FIELD_I16, 0, "image dim[6]:", "%d"),
    FIELD_DUMP_AT(Dimension_At(54), FIELD_I16, 0, "image dim[7]:", "%d"),
};
const Field_Row Type_Rows[] = {
    FIELD_DUMP_AT(Dimension_At(70), FIELD_I16, 0, "data type:", "%d"),
    FIELD_DUMP_AT(Dimension_At(72), FIELD_I16, 0, "bits per pixel:", "%d"),
};
const Field_Row Pixdim_Rows[Indexed_Lines] = {
    FIELD_DUMP_AT(Dimension_At(80), FIELD_IEEE, 0, "pix dim[1]:", "%.2f"),
    FIELD_DUMP_AT(Dimension_At(84), FIELD_IEEE, 0, "pix dim[2]:", "%.2f"),
    FIELD_DUMP_AT(Dimension_At(88), FIELD_IEEE, 0, "pix dim[3]:", "%.2f"),
    FIELD_DUMP_AT(Dimension_At(92), FIELD_IEEE, 0, "pix dim[4]:", "%.2f"),
    FIELD_DUMP_AT(Dimension_At(96), FIELD_IEEE, 0, "pix dim[5]:", "%.2f"),
    FIELD_DUMP_AT(Dimension_At(100), FIELD_IEEE, 0, "pix dim[6]:", "%.2f"),
    FIELD_DUMP_AT(Dimension_At(104), FIELD_IEEE, 0, "pix dim[7]:", "%.2f"),
};
const Field_Row Range_Rows[] = {
    FIELD_DUMP_AT(Dimension_At(108), FIELD_IEEE, 0, "Voxel offset:", "%.0f"),
    FIELD_DUMP_AT(Dimension_At(124), FIELD_IEEE, 0, "calibrated max:", "%.2f"),
    FIELD_DUMP_AT(Dimension_At(128), FIELD_IEEE, 0, "calibrated min:", "%.2f"),
    FIELD_DUMP_AT(Dimension_At(140), FIELD_I32, 0, "max pixel value:", "%d"),
    FIELD_DUMP_AT(Dimension_At(144), FIELD_I32, 0, "min pixel value:", "%d"),
};

// What the part sets, in this order, once it is printed. The third and fourth dimensions, and
// their spacings, count only in a header of that many dimensions.
const Field_Row Plane_Rows[] = {
    FIELD_AT(Dimension_At(144), FIELD_I32, nullptr, nullptr, FIELD_OVERWRITE, g2.pix_min_image),
    FIELD_AT(Dimension_At(140), FIELD_I32, nullptr, nullptr, FIELD_OVERWRITE, g2.pix_max_image),
    FIELD_AT(Dimension_At(42), FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, x),
    FIELD_AT(Dimension_At(44), FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, y),
};
const Field_Row Depth_Rows[] = {
    FIELD_AT(Dimension_At(46), FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, z),
    FIELD_AT(Dimension_At(48), FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, t),
};
const Field_Row Plane_Spacing_Rows[] = {
    FIELD_AT(Dimension_At(80), FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.x),
    FIELD_AT(Dimension_At(84), FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.y),
};
const Field_Row Depth_Spacing_Rows[] = {
    FIELD_AT(Dimension_At(88), FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.z),
    FIELD_AT(Dimension_At(92), FIELD_IEEE, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.w),
};
// bitpix first, so that the datatype decides the bits.
const Field_Row Pixel_Rows[] = {
    FIELD_AT(Dimension_At(72), FIELD_I16, nullptr, nullptr, FIELD_OVERWRITE, g2.pix_size),
    FIELD_SET_AT(Dimension_At(70), FIELD_I16, 0, nullptr, nullptr, Set_Datatype, nullptr),
    FIELD_SET_AT(Dimension_At(108), FIELD_IEEE, 0, nullptr, nullptr, Set_Voxel_Offset, nullptr),
};

// dim[1] and dim[2], and dim[3] and dim[4] where the number of dimensions counts them, are
// signed: a negative one describes no image (the record's unsigned sizes would take it for up
// to 65535), and the header is refused, after the sizes were stored, as for the datatype.
bool Dimensions_Valid(HWND owner, const Field_Block& block, int rank)
{
  const int counted = rank >= 4 ? 4 : (rank == 3 ? 3 : 2);
  for (int i = 1; i <= counted; ++i) {
    const int value = Util_Get_Short(block.mode, block.bytes + Dimension_At(40 + 2 * static_cast<uint32_t>(i)));
    if (value >= 0)
      continue;
    Util_Message(owner, Msg_Level_Error,
                 MSG_ERROR_HEAD "Negative image dimension! (dim[" STYLE_BLUE "%d" STYLE_BLACK "]=" STYLE_BLUE
                                "%d" STYLE_BLACK ")",
                 i, value);
    return false;
  }
  return true;
}

size_t Bounded(int count, size_t most)
{
  return count <= 0 ? 0 : (static_cast<size_t>(count) < most ? static_cast<size_t>(count) : most);
}

// ---- data_history ------------------------------------------------------------------------------

struct Analyze_Orientation {
  uint16_t scan_type;
  uint8_t orient_row, orient_col;
};

// The unflipped orientations (codes 0 to 2) store their rows bottom first; the flipped ones
// (3 to 5) are the same planes stored top first.
const Analyze_Orientation Orientations[] = {
    {SCAN_AXIAL, 2, 4},
    {SCAN_CORONAL, 2, 5},
    {SCAN_SAGITTAL, 4, 5},
};

// A digit character stands for its value.
const Field_Code Orient_Codes[] = {
    {0, "Transverse", 0},           {1, "Coronal", 1},          {2, "Sagittal", 2},
    {3, "Transverse Flipped", 3},   {4, "Coronal Flipped", 4},  {5, "Sagittal Flipped", 5},
    {'0', "Transverse", 0},         {'1', "Coronal", 1},        {'2', "Sagittal", 2},
    {'3', "Transverse Flipped", 3}, {'4', "Coronal Flipped", 4}, {'5', "Sagittal Flipped", 5},
};
const Field_Codes Orient_Table = Field_Codes_Of(Orient_Codes, 0, false, "Unknown");

int Set_Orientation(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.code == nullptr)
    return 1;  // an unknown orientation changes nothing
  const int code = static_cast<int>(value.integer);
  const Analyze_Orientation& plane = Orientations[code % 3];
  ima->scan_type = plane.scan_type;
  ima->g1.orient_row = plane.orient_row;
  ima->g1.orient_col = plane.orient_col;
  if (code < 3)
    ima->flags |= FLAG_FLIP;
  return 1;
}

// SPM keeps its origin, three 16-bit voxel coordinates, where the originator's name would be:
// bytes that are no text (a control byte, or a byte after the zero that ends a text) are no
// name.
bool Holds_Text(const unsigned char* bytes, size_t width)
{
  size_t end = 0;
  while (end < width && bytes[end] != 0) {
    if (bytes[end] < 0x20 || bytes[end] == 0x7F)
      return false;
    ++end;
  }
  for (size_t i = end; i < width; ++i)
    if (bytes[i] != 0)
      return false;
  return true;
}

constexpr uint32_t Originator_Offset = 253;
constexpr size_t Originator_Width = 10;

const Field_Row History_Rows[] = {
    FIELD_ROW(History_At(252), nullptr, FIELD_U8, 0, FIELD_BLOCK_ORDER, FIELD_OVERWRITE,
              "orientation:", "%s", &Orient_Table, nullptr, Set_Orientation, nullptr),
    FIELD_TEXT_AT(History_At(148), 80, "description:", "%-.80s", FIELD_UNSET_ONLY,
                  g1.study_comment),
    FIELD_DUMP_AT(History_At(228), FIELD_TEXT, 24, "aux file:", "%-.24s"),
    FIELD_DUMP_AT(History_At(Originator_Offset), FIELD_TEXT, Originator_Width, "originator:",
                  "%-.10s"),
    FIELD_DUMP_AT(History_At(263), FIELD_TEXT, 10, "genrated:", "%-.10s"),
    FIELD_DUMP_AT(History_At(273), FIELD_TEXT, 10, "scan num:", "%-.10s"),
    FIELD_TEXT_AT(History_At(283), 10, "patient id:", "%-.10s", FIELD_UNSET_ONLY, g3.patient_ID),
    FIELD_DUMP_AT(History_At(293), FIELD_TEXT, 10, "exp date:", "%-.10s"),
    FIELD_DUMP_AT(History_At(303), FIELD_TEXT, 10, "exp time:", "%-.10s"),
};

// ---- the voxel file ----------------------------------------------------------------------------

// The header's folder and name with ".img", in whatever case the file beside it is spelled; a
// name that nothing answers keeps this spelling, for the pixel read to report.
int Set_Voxel_File(HWND ctx, Brin_Image* ima)
{
  const char* folder = ima->path != nullptr ? ima->path : "";
  const std::string wanted = std::string(ima->name != nullptr ? ima->name : "") + ".img";
  std::string path = folder + wanted;
  std::vector<char> found(path.size() + 1);
  if (Brin_Find_Companion(folder, wanted.c_str(), found.data(), found.size()))
    path = found.data();
  char* copy = strdup(path.c_str());
  if (copy == nullptr) {
    BRIN_STRDUP_ERROR(ctx, "ima->file_data");
    return 0;
  }
  free(ima->file_data);
  ima->file_data = copy;
  if (ima->list_file != nullptr)
    fprintf(ima->list_file, "%s\n", ima->file_data);
  return 1;
}

}  // namespace

int Analyze_Read_Header_Key(HWND owner, Brin_Image* ima, const unsigned char* bytes)
{
  Util_Message(owner, MSG_TRACE_3, "in Analyze_Read_Header_Key()");
  Header_Dump_Title(owner, "Analyze Header");
  Field_Rows_Read(owner, ima, Key_Rows, Block_Of(ima, bytes, ANALYZE_KEY_SIZE), Analyze_Dump);
  return 1;
}

int Analyze_Read_Header_Dimension(HWND owner, Brin_Image* ima, const unsigned char* bytes)
{
  Util_Message(owner, MSG_TRACE_3, "in Analyze_Read_Header_Dimension()");
  const Field_Block block = Block_Of(ima, bytes, ANALYZE_DIMENSION_SIZE);
  const int rank = Util_Get_Short(block.mode, bytes + Dimension_At(40));
  const size_t indexed = Bounded(rank, Indexed_Lines);
  const size_t depth = Bounded(rank - 2, 2);
  return Field_Rows_Read(owner, ima, Rank_Rows, block, Analyze_Dump) &&
         Field_Rows_Read(owner, ima, Dim_Rows, indexed, block, Analyze_Dump) &&
         Field_Rows_Read(owner, ima, Type_Rows, block, Analyze_Dump) &&
         Field_Rows_Read(owner, ima, Pixdim_Rows, indexed, block, Analyze_Dump) &&
         Field_Rows_Read(owner, ima, Range_Rows, block, Analyze_Dump) &&
         Field_Rows_Read(owner, ima, Plane_Rows, block, Analyze_Dump) &&
         Field_Rows_Read(owner, ima, Depth_Rows, depth, block, Analyze_Dump) &&
         Field_Rows_Read(owner, ima, Plane_Spacing_Rows, block, Analyze_Dump) &&
         Field_Rows_Read(owner, ima, Depth_Spacing_Rows, depth, block, Analyze_Dump) &&
         Field_Rows_Read(owner, ima, Pixel_Rows, block, Analyze_Dump) &&
         Dimensions_Valid(owner, block, rank);
}

int Analyze_Read_Header_History(HWND owner, Brin_Image* ima, const unsigned char* bytes)
{
  Util_Message(owner, MSG_TRACE_3, "in Analyze_Read_Header_History()");
  if (!Field_Rows_Read(owner, ima, History_Rows, Block_Of(ima, bytes, ANALYZE_HISTORY_SIZE),
                       Analyze_Dump))
    return 0;
  const unsigned char* originator = bytes + History_At(Originator_Offset);
  if (!Holds_Text(originator, Originator_Width))
    return 1;
  char name[Originator_Width + 1] = "";
  memcpy(name, originator, Originator_Width);
  return Make_Brin_Name_From_Format(&ima->g3.physician, "%10.10s", name, 0);
}

int Analyze_Read_Header_2(HWND owner, Brin_Image* ima, Conv_Input* in)
{
  unsigned char key[ANALYZE_KEY_SIZE];
  unsigned char dimension[ANALYZE_DIMENSION_SIZE];
  unsigned char history[ANALYZE_HISTORY_SIZE];
  if (!Conv_Input_Read(owner, in, key, sizeof key) || !Analyze_Read_Header_Key(owner, ima, key) ||
      !Conv_Input_Read(owner, in, dimension, sizeof dimension) ||
      !Analyze_Read_Header_Dimension(owner, ima, dimension) ||
      !Conv_Input_Read(owner, in, history, sizeof history) ||
      !Analyze_Read_Header_History(owner, ima, history) || !Set_Voxel_File(owner, ima))
    return 0;
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  return 1;
}

int Analyze_Read_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Analyze_Read_Header()");
  if (ima->input_type == INPUT_MEMORY) {
    Util_Message(owner, Msg_Level_Error,
                 MSG_ERROR_HEAD "Analyze header in a memory block: its voxels lie in the"
                                " \".img\" file beside the header file");
    return 0;
  }
  Field_One_Image(ima, ima->format == FORMAT_ANALYZE ? 1 : 0, BRIN_MODALITY('O', 'T'));
  if (ima->g4.manufacturer == nullptr) {
    ima->g4.manufacturer = strdup("Analyze");
    if (ima->g4.manufacturer == nullptr) {
      BRIN_STRDUP_ERROR(owner, "ima->g4.manufacturer");
      return 0;
    }
  }
  return Conv_Input_With_Record(owner, ima, Analyze_Read_Header_2);
}

void Analyze_Register(void)
{
  Brin_Format_Register_Header(FORMAT_ANALYZE, Analyze_Read_Header);
  Brin_Format_Register_Header(FORMAT_ANALYZE_SWAPPED, Analyze_Read_Header);
}
