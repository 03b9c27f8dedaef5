// Header post-processing and the pixel kind.
#include "conv_header_postproc.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_input.h"
#include "conv_matrix.h"
#include "conv_orientation.h"
#include "conv_rules.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

// Works through one Brin_Image in a fixed chain of steps that all read and rewrite the same
// record. The first steps settle which file, offset and size hold the pixels, then come vendor
// quirks, per-frame values, rules, geometry, bit layout, dates and nuclear-medicine vectors.
// Image_Header_PostProc holds the order, and later steps rely on it: the bit layout measures the
// size a companion step stored, and the matrix needs the completed spacings. Steps that can fail
// return 0 or false and end the chain, while a step that does not apply returns success and leaves
// the record to the next one.
int8_t Table_Position_Sign = 1;
int (*Header_PostProc_Hook)(HWND ctx, Brin_Image* ima) = nullptr;

namespace {

#define POSTPROC_ERROR "    " STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK " "
#define POSTPROC_WARNING "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK " "

constexpr uint16_t MODALITY_CT = BRIN_MODALITY('C', 'T');
constexpr uint16_t MODALITY_NM = BRIN_MODALITY('N', 'M');
constexpr uint16_t MODALITY_OT = BRIN_MODALITY('O', 'T');

// Small files of these sizes are the header parts of files whose pixels lie beside them.
constexpr uint32_t Companion_Header_Max = 6144;
constexpr uint32_t ISAC_Header_Max = 4096;

// The test is exact equality with the marker value, so 0 counts as a given value here.
bool Is_Set(float value) { return value != Not_Set_Value; }

// The high four bits select a file variant; the low two bits of the same byte hold the byte order,
// so code that clears the variant must keep the low half.
uint8_t Variant(const Brin_Image* ima) { return ima->NEMA_transfert & 0xF0; }

// A NULL text gives false, so optional fields such as the manufacturer can be passed unchecked.
bool Starts_With(const char* text, const char* prefix)
{
  return text != nullptr && strncmp(text, prefix, strlen(prefix)) == 0;
}

// An origin of exactly 0, 0, 0 is treated as not given, by the origin rule and by the SPI repair.
bool Org_Is_Zero(const Vect4& org) { return org.x == 0.0f && org.y == 0.0f && org.z == 0.0f; }

// Returns 0 so that a step can return this call directly and end the chain. The steps use it when
// the record has no name from which a companion's name could be built.
int Multi_Part_Failure(HWND ctx)
{
  Util_Message(ctx, Msg_Level_Warning, POSTPROC_WARNING "Multi-part file format");
  Util_Message(ctx, Msg_Level_Warning,
               "    " STYLE_EMPH_ON " All the files should first be saved in \"native\"");
  Util_Message(ctx, Msg_Level_Warning,
               "    " STYLE_EMPH_ON " format, then converted to DICOM.");
  return 0;
}

// Looks for the companion file folder + file_name (any case, as the writing systems found it):
// true with its path and size.
bool Find_File(const char* folder, const char* file_name, char* found, size_t size,
               uint64_t* file_size)
{
  if (!Brin_Find_Companion(folder != nullptr ? folder : "", file_name, found, size))
    return false;
  struct stat status;
  // Only a regular file counts, so a directory of the same name is refused.
  if (stat(found, &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  *file_size = static_cast<uint64_t>(status.st_size);
  return true;
}

// Saturates instead of wrapping: a file of 5000000000 bytes gives 4294967295, where a plain cast
// would give 705032704.
uint32_t Clamp_Size(uint64_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

// The record's pixels lie in the companion file found at path.
bool Use_Companion(HWND ctx, Brin_Image* ima, const char* path)
{
  // The copy is made before the old path is freed, so a failed allocation leaves the record with
  // its former file_data.
  char* copy = strdup(path);
  if (copy == nullptr) {
    BRIN_STRDUP_ERROR(ctx, "ima->file_data");
    return false;
  }
  free(ima->file_data);
  ima->file_data = copy;
  // The old offset belonged to the header file; in the companion the pixels are read from the
  // first byte.
  ima->file_offset = 0;
  return true;
}

// Name of a companion: base name (from offset skip, when it is that long) and suffix.
bool Companion_Name(char* out, size_t size, const char* prefix, const char* name, size_t skip,
                    const char* suffix)
{
  // With prefix "SD", skip 2 and suffix ".xil", the name "IM0012" gives "SD0012.xil". A name
  // shorter than skip gives an empty base instead of reading past its end.
  const char* base = strlen(name) >= skip ? name + skip : "";
  int n = snprintf(out, size, "%s%s%s", prefix, base, suffix);
  // snprintf returns the length it needed, so a result of size or more means the name was cut and
  // must not be looked up.
  return n >= 0 && static_cast<size_t>(n) < size;
}

// ---- steps of the post-processing ----------------------------------------------------------

bool Set_Basics(HWND ctx, Brin_Image* ima)
{
  // Counts of 0 become 1 here, before later steps multiply by them or use them as divisors.
  if (ima->z == 0)
    ima->z = 1;
  if (ima->t == 0)
    ima->t = 1;
  // A missing modality must be filled before the tests on it, here for CT and later for nuclear
  // medicine.
  if (ima->modality == 0)
    ima->modality = MODALITY_OT;
  if (ima->modality == MODALITY_CT && ima->g2.pix_units == nullptr) {
    // The text is duplicated rather than pointed at because the record owns its texts and frees
    // them.
    ima->g2.pix_units = strdup("HU");
    if (ima->g2.pix_units == nullptr) {
      BRIN_STRDUP_ERROR(ctx, "ima->g2.pix_units");
      return false;
    }
  }
  Util_Trim(ima->g3.patient_ID);
  return true;
}

// A small DICOM header whose JPEG-2000 pixels lie in "<name>.jp2" beside it.
int Companion_JP2(HWND ctx, Brin_Image* ima)
{
  if (ima->format != FORMAT_DICOM_FILE || Variant(ima) != 0x20)
    return 1;
  // A memory input or a file above the size limit is taken to hold its own pixels. The variant is
  // then cleared and the byte order kept, so 0x21 becomes 0x01 and later variant tests no longer
  // match.
  if (ima->input_type == INPUT_MEMORY || ima->file_size > Companion_Header_Max) {
    ima->NEMA_transfert &= 0x0F;
    return 1;
  }
  if (ima->name == nullptr)
    return Multi_Part_Failure(ctx);
  char file_name[UTIL_PATH_SIZE], found[UTIL_PATH_SIZE];
  uint64_t size = 0;
  // A companion that is not found is no failure: the record stays as it was and the chain goes on.
  if (!Companion_Name(file_name, sizeof file_name, "", ima->name, 0, ".jp2") ||
      !Find_File(ima->path, file_name, found, sizeof found, &size))
    return 1;
  if (!Use_Companion(ctx, ima, found))
    return 0;
  ima->g2.compression = 0x84;
  // The size must now describe the companion, since Bit_Layout may derive the bytes per pixel from
  // file_size less file_offset.
  ima->file_size = Clamp_Size(size);
  return 1;
}

// A small DICOM header whose pixels lie in "SD<name>.xil" or "FD<name>.xil", the name without
// its two-letter prefix.
int Companion_XIL(HWND ctx, Brin_Image* ima)
{
  if (ima->format != FORMAT_DICOM_FILE || ima->input_type != INPUT_FILE ||
      ima->file_size > Companion_Header_Max || Variant(ima) != 0x60)
    return 1;
  if (ima->name == nullptr)
    return Multi_Part_Failure(ctx);
  // "SD" is tried before "FD" and the first file found wins; when neither exists the record is
  // left unchanged.
  for (const char* prefix : {"SD", "FD"}) {
    char file_name[UTIL_PATH_SIZE], found[UTIL_PATH_SIZE];
    uint64_t size = 0;
    if (!Companion_Name(file_name, sizeof file_name, prefix, ima->name, 2, ".xil") ||
        !Find_File(ima->path, file_name, found, sizeof found, &size))
      continue;
    if (!Use_Companion(ctx, ima, found))
      return 0;
    ima->file_size = Clamp_Size(size);
    ima->g2.compression = 0x81;
    return 1;
  }
  return 1;
}

// ACR-NEMA 1 wrapped behind a 64-byte block whose words give the frame count and the pixel
// position in kilobytes.
int Wrapped_NEMA_1(HWND ctx, Brin_Image* ima)
{
  if (ima->format != FORMAT_NEMA_1 || ima->header_offset != 0x40)
    return 1;
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING))
    return 0;
  unsigned char block[32];
  int read = Conv_Input_Read(ctx, &in, block, sizeof block);
  // The input is closed before the read result is tested, so both paths release it.
  Conv_Input_Close(&in);
  if (!read)
    return 0;
  // The words are decoded in the record's own byte order, taken from the two low bits.
  const Byte_Order_Mode mode = ima->NEMA_transfert & 0x03;
  uint16_t word[16];
  for (int i = 0; i < 16; ++i)
    word[i] = static_cast<uint16_t>(Util_Get_Short(mode, block + 2 * i));
  ima->g2.compression = 0;
  ima->g2.pix_sign = 0;
  // When the block disagrees with the header, all frames are counted in t. With z 4, t 5 and a
  // word of 24, the record becomes z 1, t 24; with a word of 20 it keeps 4 by 5.
  if (word[8] != static_cast<uint32_t>(ima->z) * ima->t) {
    ima->t = word[8];
    ima->z = 1;
  }
  // The word may be 0, and every later step divides by the frame count.
  if (ima->t == 0)
    ima->t = 1;
  // A word of 3 gives offset 3072. The largest word, 65535, gives 67107840, so the product always
  // fits 32 bits.
  ima->file_offset = static_cast<uint32_t>(word[2]) * 1024;
  return 1;
}

// IS&C files in two parts: a header (".INF" or ".h...") with the image beside it.
int ISAC_Two_Parts(HWND ctx, Brin_Image* ima)
{
  const uint16_t f = ima->format;
  if ((f != FORMAT_NEMA_1 && f != FORMAT_NEMA_2 && f != FORMAT_DICOM && f != FORMAT_DICOM_FILE) ||
      ima->input_type != INPUT_FILE || ima->file_size > ISAC_Header_Max || ima->ext == nullptr)
    return 1;
  const bool inf = strcasecmp(ima->ext, ".INF") == 0;
  // ".INF" matches in any case, but the other form needs a lower-case ".h" at the start, so ".hdr"
  // matches and ".HDR" does not.
  if (!inf && strncmp(ima->ext, ".h", 2) != 0)
    return 1;
  Util_Message(ctx, MSG_TRACE_2, "--> 2 components ISAC file ");
  if (ima->name == nullptr)
    return Multi_Part_Failure(ctx);
  char file_name[UTIL_PATH_SIZE], found[UTIL_PATH_SIZE];
  uint64_t size = 0;
  Companion_Name(file_name, sizeof file_name, "", ima->name, 0, inf ? ".IMG" : ".i");
  // A missing image part is reported, as an error for ".INF" and as a warning for ".h", yet the
  // step returns 1 and the record keeps its format and file.
  if (!Find_File(ima->path, file_name, found, sizeof found, &size)) {
    char wanted[2 * UTIL_PATH_SIZE];
    snprintf(wanted, sizeof wanted, "%s%s", ima->path != nullptr ? ima->path : "", file_name);
    if (inf)
      Util_Message(ctx, Msg_Level_Error,
                   POSTPROC_ERROR "Unable to locate image part! (" STYLE_BLUE "%s" STYLE_BLACK ")",
                   wanted);
    else
      Util_Message(ctx, Msg_Level_Warning,
                   POSTPROC_WARNING "Unable to locate image part! (" STYLE_BLUE "%s" STYLE_BLACK
                                    ")",
                   wanted);
    return 1;
  }
  if (!Use_Companion(ctx, ima, found))
    return 0;
  // Vendor_Repairs tests for this format, so this step has to run before it.
  ima->format = FORMAT_ISAC;
  // The size the image would have uncompressed: 16 bits at 512 by 512 give 524288 bytes, and a
  // smaller ".IMG" is marked as compressed. Bit_Layout has not run yet, so pix_store may still be
  // 0; the plain size is then 0 and the image counts as uncompressed.
  const uint64_t plain = static_cast<uint64_t>(ima->g2.pix_store / 8) * ima->y * ima->x;
  ima->g2.compression = inf && size < plain ? 1 : 0;
  return 1;
}

// Corrects the record by variant, format and manufacturer. It runs before the first orientation
// pass and the rules, so both see the corrected dimensions, flags and scan type.
void Vendor_Repairs(HWND ctx, Brin_Image* ima)
{
  if (Variant(ima) == 0x40) {
    Util_Message(ctx, MSG_TRACE, "Header_PostProc: GE do not trust image byte swap");
    ima->flags &= ~FLAG_BYTE_ORDER_TRUSTED;
  } else if (Variant(ima) == 0x50) {
    Util_Message(ctx, MSG_TRACE, "Header_PostProc: LIBIDO swap x and y dimensions");
    uint16_t x = ima->x;
    ima->x = ima->y;
    ima->y = x;
  }
  // The z flag is added only when exactly one of the two in-plane axes is negated; with both or
  // neither the comparisons below fail.
  const uint32_t negate = ima->flags & (FLAG_NEGATE_X | FLAG_NEGATE_Y);
  if ((ima->format == FORMAT_NEMA_1 || ima->format == FORMAT_ISAC) &&
      Starts_With(ima->g4.manufacturer, "TOSHIB") &&
      (negate == FLAG_NEGATE_X || negate == FLAG_NEGATE_Y) && ima->scan_type == SCAN_AXIAL) {
    Util_Message(ctx, MSG_TRACE, "Header_PostProc: Toshiba flip the orientation axis");
    ima->flags |= FLAG_NEGATE_Z;
  }
  if (ima->format == FORMAT_TOSHIBA_NEMA_NM && ima->g2.pix_high_bit == 32) {
    Util_Message(ctx, MSG_REPORT, "Header_PostProc: Toshiba 32 bit IEEE float images");
    // Setting the kind here is final, since Image_Header_Pix_Type leaves a kind other than 0
    // alone. The high bit becomes 31 because Bit_Layout rejects a high bit that is not below the
    // bits stored.
    ima->g2.pix_type = PIX_FLOAT_IEEE;
    ima->g2.pix_high_bit = 31;
  }
  if (ima->format == FORMAT_SPI && Starts_With(ima->g4.manufacturer, "SIEMENS") &&
      Org_Is_Zero(ima->g1.org)) {
    // Axis codes: 1 and 2 the x axis, 3 and 4 the y axis, 5 the z axis.
    const uint8_t row = ima->g1.orient_row, col = ima->g1.orient_col;
    const bool row_x = row == 1 || row == 2, row_y = row == 3 || row == 4;
    // These bits are cleared together before the new corner is set, so no earlier placement mixes
    // with it; the other flags survive.
    const uint32_t corner = SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT | SLICE_ORG_BOT |
                            SLICE_ORG_RIGHT;
    // With columns along z, rows along y make a sagittal scout and rows along x a coronal one.
    // Rows along x with columns along y make an axial image, and other pairs leave the record
    // unchanged.
    if ((row_y || row_x) && col == 5) {
      ima->scan_type = row_y ? SCAN_SAGITTAL | SCAN_SCOUT : SCAN_CORONAL | SCAN_SCOUT;
      ima->flags = (ima->flags & ~corner) | SLICE_ORG_CENTER_HORIZ | SLICE_ORG_BOT;
    } else if (row_x && (col == 3 || col == 4)) {
      ima->scan_type = SCAN_AXIAL;
      ima->flags = (ima->flags & ~corner) | SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
    }
  }
}

// A single frame keeps its per-frame values as the record's own.
void Single_Frame(Brin_Image* ima)
{
  // The cast keeps the product unsigned: 65535 times 65535 is 4294836225, which fits uint32_t but
  // not a signed 32-bit int.
  if (static_cast<uint32_t>(ima->z) * ima->t >= 2)
    return;
  Brin_Image_G1& g1 = ima->g1;
  // The first entry of each vector replaces the record's own value, so this must run before the
  // geometry uses the origin and thickness. An empty or missing vector leaves that value alone.
  if (g1.org_vect != nullptr && g1.org_vect_len > 0)
    g1.org = g1.org_vect[0];
  if (g1.dim_vect != nullptr && g1.dim_vect_len > 0)
    g1.thick = g1.dim_vect[0];
  if (ima->ima_offset_vect != nullptr && ima->ima_offset_vect_len > 0)
    ima->file_offset = ima->ima_offset_vect[0];
  // The vectors go only after their first entries were taken. Pointer and length are cleared
  // together, so later code sees no vector and the record's free does not release it twice.
  free(g1.org_vect);
  g1.org_vect = nullptr;
  g1.org_vect_len = 0;
  free(g1.dim_vect);
  g1.dim_vect = nullptr;
  g1.dim_vect_len = 0;
  free(ima->ima_offset_vect);
  ima->ima_offset_vect = nullptr;
  ima->ima_offset_vect_len = 0;
}

// The origin of a record that gives none: along the normal at the projection, else the table
// position of an axial record, else the slice location.
void Origin_Rule(const Brin_Image* ima, const Vect4& normal, Vect4* org)
{
  // The first source that applies wins, and a projection of 0 counts as not given. With a sign of
  // -1, a table position of 120 gives the origin 0, 0, -120. If no source applies, org stays as it
  // was.
  if (ima->g1.pos_d != 0.0f) {
    Vect4_Scale(*org, normal, ima->g1.pos_d);
  } else if (ima->scan_type == SCAN_AXIAL && ima->g4.table_position < Not_Set_Value &&
             Table_Position_Sign != 0) {
    org->x = org->y = 0.0f;
    org->z = Table_Position_Sign < 0 ? -ima->g4.table_position : ima->g4.table_position;
  } else if (ima->g4.slice_location < Not_Set_Value) {
    Vect4_Scale(*org, normal, ima->g4.slice_location);
  }
}

// pos_d, when still 0: the origin's projection on the normal (none on a zero normal).
void Set_Projection(Brin_Image* ima, const Vect4& org, const Vect4& normal)
{
  const float nn = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
  if (ima->g1.pos_d == 0.0f && nn != 0.0f)
    ima->g1.pos_d = Vect4_Project_Ratio(org, normal);
}

// Finds the directions into h, v and d, then completes org and the projection when the result is
// above 0; otherwise both stay untouched. The projection is stored in the record even when the
// vectors are copies, so the rules can read it, and a later pass keeps it unless it is 0 again.
int Orientation_Pass(HWND ctx, Brin_Image* ima, Vect4* h, Vect4* v, Vect4* d, Vect4* org)
{
  int result = Image_Orientation(ctx, ima, h, v, d);
  if (result > 0) {
    if (Org_Is_Zero(*org))
      Origin_Rule(ima, *d, org);
    Set_Projection(ima, *org, *d);
  }
  return result;
}

// target := numerator / count, when target is not set, the source is and count is not 0.
void Complete(float* target, float numerator, uint32_t count)
{
  // The count test prevents a division by zero, and a target that already has a value is never
  // replaced, so the order of calls sets the priority of the sources.
  if (!Is_Set(*target) && Is_Set(numerator) && count != 0)
    *target = numerator / static_cast<float>(count);
}

void Complete_From(float* target, float source)
{
  if (!Is_Set(*target) && Is_Set(source))
    *target = source;
}

// A negative spacing is a direction the other way round.
void Flip_Negative(float* spacing, Vect4* direction)
{
  // A spacing of -0.5 along 1, 0, 0 becomes 0.5 along -1, 0, 0, which describes the same step in
  // space.
  if (Is_Set(*spacing) && *spacing < 0.0f) {
    *spacing = -*spacing;
    direction->x = -direction->x;
    direction->y = -direction->y;
    direction->z = -direction->z;
  }
}

// Fills spacing, thickness and extent from one another. The order is the priority: a spacing comes
// first from the extent, then in the plane from the reconstruction diameter, then from the
// thickness. An extent of 256 over 512 columns gives 0.5.
void Complete_Geometry(Brin_Image* ima)
{
  Brin_Image_G1& g1 = ima->g1;
  Complete(&g1.inc.x, g1.dim.x, ima->x);
  Complete(&g1.inc.y, g1.dim.y, ima->y);
  Complete(&g1.inc.z, g1.dim.z, ima->z);
  Complete(&g1.inc.w, g1.dim.w, ima->t);
  Complete(&g1.inc.x, ima->g4.recon_diameter, ima->x);
  Complete(&g1.inc.y, ima->g4.recon_diameter, ima->y);
  Complete_From(&g1.inc.x, g1.thick.x);
  Complete_From(&g1.inc.y, g1.thick.y);
  Complete_From(&g1.inc.z, g1.thick.z);
  // The frame time is divided by 1000 to give the spacing along t, so 500 becomes 0.5; a frame
  // time of 0 counts as not given.
  if (g1.frame_time != 0.0f)
    Complete_From(&g1.inc.w, g1.frame_time / 1000.0f);
  else
    Complete_From(&g1.inc.w, g1.thick.w);
  // The signs are turned before the thickness is copied from the spacing, so a thickness filled
  // from these two is not negative, and before the second orientation pass receives the
  // directions.
  Flip_Negative(&g1.inc.x, &g1.dir_h);
  Flip_Negative(&g1.inc.y, &g1.dir_v);
  Complete_From(&g1.thick.x, g1.inc.x);
  Complete_From(&g1.thick.y, g1.inc.y);
  Complete_From(&g1.thick.z, g1.inc.z);
  Complete_From(&g1.thick.w, g1.inc.w);
  const uint16_t count[4] = {ima->x, ima->y, ima->z, ima->t};
  float* dim[4] = {&g1.dim.x, &g1.dim.y, &g1.dim.z, &g1.dim.w};
  const float thick[4] = {g1.thick.x, g1.thick.y, g1.thick.z, g1.thick.w};
  // The extents come last because they were a source above; only missing ones are filled, so 30
  // slices of thickness 5 give 150.
  for (int i = 0; i < 4; ++i)
    if (!Is_Set(*dim[i]) && Is_Set(thick[i]))
      *dim[i] = static_cast<float>(count[i]) * thick[i];
}

// Needs the spacings from Complete_Geometry and the directions and origin from the second
// orientation pass. The inverse is taken last, from the finished matrix, so a later change to any
// of these inputs requires both to be rebuilt.
void Set_Matrix(Brin_Image* ima)
{
  Brin_Image_G1& g1 = ima->g1;
  Matrix4_Identity(g1.matrix);
  Matrix4_Set_Row(g1.matrix, 0, g1.dir_h, g1.inc.x);
  Matrix4_Set_Row(g1.matrix, 1, g1.dir_v, g1.inc.y);
  Matrix4_Set_Row(g1.matrix, 2, g1.dir_d, g1.inc.z);
  Matrix4_Translate(g1.matrix, g1.org.x, g1.org.y, g1.org.z, MATRIX4_AFTER);
  Matrix4_Inverse(g1.matrix, g1.matrix_inv);
}

void Bit_Layout(HWND ctx, Brin_Image* ima)
{
  Brin_Image_G2& g2 = ima->g2;
  // The data size is consulted only when the header gives neither the bits stored nor the bits
  // used.
  if (g2.pix_store == 0 && g2.pix_size == 0) {
    // Bytes per pixel from the data size; 64 bits, since four 16-bit counts overflow 32.
    const int64_t pixels = static_cast<int64_t>(ima->x) * ima->y * ima->z * ima->t;
    // With a file of 526336 bytes, an offset of 2048 and one frame of 512 by 512, 524288 bytes
    // over 262144 pixels give 2, hence 16 bits. The signed type lets an offset beyond the file
    // size give a negative result, which falls to 8 bits.
    const int64_t data = static_cast<int64_t>(ima->file_size) - ima->file_offset;
    const int64_t n = pixels > 0 ? data / pixels : 0;
    g2.pix_store = n > 2 ? 32 : n == 2 ? 16 : 8;
  }
  // Rounds up to whole bytes: 12 bits used give (12 + 7) / 8 = 2 bytes, so 16 bits stored.
  if (g2.pix_store < g2.pix_size)
    g2.pix_store = static_cast<uint16_t>((g2.pix_size + 7) / 8 * 8);
  if (g2.pix_size == 0)
    g2.pix_size = g2.pix_store;
  // A high bit of 0 counts as not given and becomes the top used bit, 11 for 12 bits.
  if (g2.pix_high_bit == 0)
    g2.pix_high_bit = static_cast<uint8_t>(g2.pix_size - 1);
  if (g2.pix_high_bit >= g2.pix_store) {
    Util_Message(ctx, Msg_Level_Warning,
                 POSTPROC_WARNING "High bit value out or range! (" STYLE_BLUE "%d" STYLE_BLACK
                                  " /vs/" STYLE_BLUE " 0 " STYLE_BLACK "to" STYLE_BLUE
                                  " %d" STYLE_BLACK ")",
                 g2.pix_high_bit, g2.pix_store - 1);
    g2.pix_high_bit = static_cast<uint8_t>(g2.pix_size - 1);
  }
}

// The dates and times checked, with the label of their warnings.
struct Date_Row {
  // Each row sets exactly one of date and time and leaves the other NULL; allow_old is passed on
  // for dates only.
  const char* label;
  Brin_Date* (*date)(Brin_Image*);
  Brin_Time* (*time)(Brin_Image*);
  int allow_old;
};

// The accessors capture nothing, so they convert to plain function pointers and the table can be
// constant and shared by all records. A new date or time needs only a new row; the birth date
// alone allows old dates.
const Date_Row Date_Rows[] = {
    {"Study Date: ", [](Brin_Image* i) { return &i->g1.study_date; }, nullptr, 0},
    {"Series Date: ", [](Brin_Image* i) { return &i->g1.series_date; }, nullptr, 0},
    {"Aqu. Date: ", [](Brin_Image* i) { return &i->g1.acquisition_date; }, nullptr, 0},
    {"Image Date: ", [](Brin_Image* i) { return &i->g1.image_date; }, nullptr, 0},
    {"Study Time: ", nullptr, [](Brin_Image* i) { return &i->g1.study_time; }, 0},
    {"Series Time: ", nullptr, [](Brin_Image* i) { return &i->g1.series_time; }, 0},
    {"Aqu. Time: ", nullptr, [](Brin_Image* i) { return &i->g1.acquisition_time; }, 0},
    {"Image Time: ", nullptr, [](Brin_Image* i) { return &i->g1.image_time; }, 0},
    {"DoB: ", [](Brin_Image* i) { return &i->g3.patient_birth_date; }, nullptr, 1},
    {"Contrast start: ", nullptr, [](Brin_Image* i) { return &i->g4.contrast_start_time; }, 0},
    {"Contrast end: ", nullptr, [](Brin_Image* i) { return &i->g4.contrast_stop_time; }, 0},
    {"start: ", nullptr,
     [](Brin_Image* i) { return &i->g4.nm.radiopharmaceutical_start_time; }, 0},
    {"stop: ", nullptr,
     [](Brin_Image* i) { return &i->g4.nm.radiopharmaceutical_stop_time; }, 0},
    {"Capture date: ", [](Brin_Image* i) { return &i->g4.sc.date; }, nullptr, 0},
    {"Capture time: ", nullptr, [](Brin_Image* i) { return &i->g4.sc.time; }, 0},
};

void Dates_And_Times(HWND ctx, Brin_Image* ima)
{
  for (const Date_Row& row : Date_Rows) {
    const char* error = row.date != nullptr ? Brin_Date_Validate(row.date(ima), row.allow_old)
                                            : Brin_Time_Normalise(row.time(ima));
    // A NULL result means there is nothing to report. A bad date or time gives only a warning, so
    // it never fails the record.
    if (error == nullptr)
      continue;
    Util_Message(ctx, Msg_Level_Warning, POSTPROC_WARNING "%s%s", row.label, error);
  }
}

// count entries numbered 1 to count.
bool Numbered(HWND ctx, uint16_t** vector, uint32_t* length, uint32_t count, const char* var)
{
  if (!Brin_Image_Alloc_Vector(ctx, vector, length, count, var))
    return false;
  // Entries are 16 bits wide; the callers pass z or t, which are 16-bit counts, so the last number
  // always fits.
  for (uint32_t i = 0; i < count; ++i)
    (*vector)[i] = static_cast<uint16_t>(i + 1);
  return true;
}

// count entries, the first 1.
bool First_One(HWND ctx, uint16_t** vector, uint32_t* length, uint32_t count, const char* var)
{
  if (!Brin_Image_Alloc_Vector(ctx, vector, length, count, var))
    return false;
  // The other entries stay 0 from the allocation, and a count of 0 leaves no vector to write to.
  if (count > 0)
    (*vector)[0] = 1;
  return true;
}

bool Set_Text(HWND ctx, char** text, const char* value, const char* var)
{
  // The old text is freed before value is copied, so value must not point into it. After a failure
  // the field is NULL and can still be freed.
  free(*text);
  *text = strdup(value);
  if (*text == nullptr) {
    BRIN_STRDUP_ERROR(ctx, var);
    return false;
  }
  return true;
}

// Acts only when the reader left no image type; a given type keeps its vectors and counts. Fewer
// than 2 frames in t make a reconstructed tomogram with numbered slices. Otherwise the record is
// dynamic: t numbers the time slices and z sizes the detector and phase vectors, so z 2 and t 60
// give time slices 1 to 60 and at least 2 phases.
bool NM_Image_Type(HWND ctx, Brin_Image* ima)
{
  Brin_Image_NM& nm = ima->g4.nm;
  if (nm.image_type_3 != nullptr && nm.image_type_3[0] != '\0')
    return true;
  const uint16_t z = ima->z, t = ima->t;
  if (t < 2) {
    if (!Set_Text(ctx, &nm.image_type_3, "RECON TOMO", "ima->g4.nm.image_type_3") ||
        !Numbered(ctx, &nm.slice_vector, &nm.slice_vector_len, z, "ima->g4.nm.slice_vector"))
      return false;
    if (nm.nb_slices < z)
      nm.nb_slices = z;
    return true;
  }
  if (!Set_Text(ctx, &nm.image_type_3, "DYNAMIC", "ima->g4.nm.image_type_3") ||
      !First_One(ctx, &nm.energy_window_vector, &nm.energy_window_vector_len, 1,
                 "ima->g4.nm.energy_window_vector") ||
      !First_One(ctx, &nm.detector_vector, &nm.detector_vector_len, z,
                 "ima->g4.nm.detector_vector") ||
      !First_One(ctx, &nm.phase_vector, &nm.phase_vector_len, z, "ima->g4.nm.phase_vector") ||
      !Numbered(ctx, &nm.time_slice_vector, &nm.time_slice_vector_len, t,
                "ima->g4.nm.time_slice_vector"))
    return false;
  if (nm.nb_energy_windows == 0)
    nm.nb_energy_windows = 1;
  if (nm.nb_detectors == 0)
    nm.nb_detectors = 1;
  // Counts are only raised to cover the dimensions; a larger count from the header is kept.
  if (nm.nb_phases < z)
    nm.nb_phases = z;
  if (nm.nb_time_slices < t)
    nm.nb_time_slices = t;
  return true;
}

// Truncation toward zero; 0 where a value has no 32-bit integer.
int32_t Truncate_Int32(double value)
{
  // The bounds are exclusive and one beyond the lowest integer, since truncation brings
  // -2147483648.9 back into range. The negated form also sends NaN to 0, as every comparison with
  // NaN is false.
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return 0;
  return static_cast<int32_t>(value);
}

// Duration of each phase's frames: from the temporal resolution of a single-frame phase, or from
// the first and last frame times of each phase. A frame-time vector shorter than the phases it
// would cover leaves those phases at 0.
void Frame_Durations(Brin_Image* ima)
{
  Brin_Image_NM& nm = ima->g4.nm;
  const Brin_Image_G1& g1 = ima->g1;
  // The position count is a divisor below; when it is 0 the durations keep the zeros they were
  // allocated with.
  if (g1.nb_temporal_pos == 0)
    return;
  // Held in 64 bits so that i * t cannot wrap before it is compared with the vector's length.
  const uint64_t t = ima->t;
  for (uint32_t i = 0; i < nm.frame_duration_len; ++i) {
    if (t == 1) {
      nm.frame_duration[i] = Truncate_Int32(g1.temporal_resolution / g1.nb_temporal_pos);
      continue;
    }
    // Phase i covers the entries i * t to i * t + t - 1. With t 10, phase 2 spans 20 to 29, and
    // its duration is the difference of those two times over 9 intervals.
    const uint64_t first = i * t, last = i * t + t - 1;
    if (t > 1 && g1.frame_time_vector != nullptr && last < g1.frame_time_vector_len)
      nm.frame_duration[i] = Truncate_Int32(
          (g1.frame_time_vector[last] - g1.frame_time_vector[first]) / static_cast<double>(t - 1));
  }
}

// Creates the per-phase vectors the reader did not supply and keeps those it did. Delays and
// pauses stay at the zeros of the allocation.
bool NM_Phase_Vectors(HWND ctx, Brin_Image* ima)
{
  Brin_Image_NM& nm = ima->g4.nm;
  const uint32_t phases = nm.nb_phases;
  if (phases == 0)
    return true;
  if (nm.nb_frame_in_phases == nullptr) {
    if (!Brin_Image_Alloc_Vector(ctx, &nm.nb_frame_in_phases, &nm.nb_frame_in_phases_len, phases,
                                 "ima->g4.nm.nb_frame_in_phases"))
      return false;
    for (uint32_t i = 0; i < phases; ++i)
      nm.nb_frame_in_phases[i] = ima->t;
  }
  if (nm.frame_duration == nullptr) {
    if (!Brin_Image_Alloc_Vector(ctx, &nm.frame_duration, &nm.frame_duration_len, phases,
                                 "ima->g4.nm.frame_duration"))
      return false;
    // Runs only for a vector just allocated here, so durations from the header are never
    // overwritten.
    Frame_Durations(ima);
  }
  if (nm.phase_delay == nullptr &&
      !Brin_Image_Alloc_Vector(ctx, &nm.phase_delay, &nm.phase_delay_len, phases,
                               "ima->g4.nm.phase_delay"))
    return false;
  if (nm.phase_pause == nullptr &&
      !Brin_Image_Alloc_Vector(ctx, &nm.phase_pause, &nm.phase_pause_len, phases,
                               "ima->g4.nm.phase_pause"))
    return false;
  return true;
}

bool Nuclear_Medicine(HWND ctx, Brin_Image* ima)
{
  if (ima->modality != MODALITY_NM)
    return true;
  // The image type comes first because it may raise nb_phases, which sizes the phase vectors.
  return NM_Image_Type(ctx, ima) && NM_Phase_Vectors(ctx, ima);
}

}  // namespace

// A kind already set is kept, so a reader, repair or rule can decide it beforehand. One or two
// planes go by the bits stored and the sign, with pix_config choosing integer or float at 32 bits;
// three or four planes give RGB or RGBA by the bits stored alone.
int Image_Header_Pix_Type(HWND ctx, Brin_Image* ima)
{
  (void)ctx;
  Brin_Image_G2& g2 = ima->g2;
  if (g2.pix_type != 0)
    return 1;
  const bool sign = g2.pix_sign != 0;
  switch (g2.pix_plane) {
    case 1:
    case 2:
      switch (g2.pix_store) {
        case 1: case 2: case 4: case 8: g2.pix_type = sign ? PIX_S8 : PIX_U8; break;
        case 12: case 16: g2.pix_type = sign ? PIX_S16 : PIX_U16; break;
        case 32:
          switch (g2.pix_config) {
            case 0: g2.pix_type = sign ? PIX_S32 : PIX_U32; break;
            case 1: g2.pix_type = PIX_FLOAT_IEEE; break;
            case 2: g2.pix_type = PIX_FLOAT_IBM; break;
            case 3: g2.pix_type = PIX_FLOAT_VAX; break;
            default: break;
          }
          break;
        default: break;
      }
      break;
    case 3:
    case 4: {
      const bool rgba = g2.pix_plane == 4;
      uint8_t type = 0;
      if (g2.pix_store == 8) type = rgba ? PIX_RGBA_8 : PIX_RGB_8;
      if (g2.pix_store == 16) type = rgba ? PIX_RGBA_16 : PIX_RGB_16;
      if (g2.pix_store == 32) type = rgba ? PIX_RGBA_32 : PIX_RGB_32;
      // The fill is reset only when a colour kind was found, so an unlisted depth leaves both
      // fields as they were.
      if (type != 0) {
        g2.pix_type = type;
        g2.pix_fill = 0;
      }
      break;
    }
    default: break;
  }
  return 1;
}

int Image_Header_PostProc(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Image_Header_PostProc()");
  // The chain stops at the first step that returns 0. These steps come first because they may
  // change the format, offset, size and frame counts that everything below reads.
  if (!Set_Basics(ctx, ima) || !Companion_JP2(ctx, ima) || !Companion_XIL(ctx, ima) ||
      !Wrapped_NEMA_1(ctx, ima) || !ISAC_Two_Parts(ctx, ima))
    return 0;
  Vendor_Repairs(ctx, ima);
  Single_Frame(ima);

  // The rules may read the directions and projection, so they are found once before them on
  // copies; the record's own directions are set after the rules changed what they come from.
  Brin_Image_G1& g1 = ima->g1;
  // Only these copies receive the first pass's directions and origin, so the second pass starts
  // from the record's own values as the rules left them.
  Vect4 h = g1.dir_h, v = g1.dir_v, d = g1.dir_d, org = g1.org;
  Orientation_Pass(ctx, ima, &h, &v, &d, &org);

  int applied = Rules_Apply(ctx, ima);
  Util_Message(ctx, MSG_TRACE, "%d rules where applied to this file", applied);
  // Only -1 is a failure; a count of 0 just means that no rule matched.
  if (applied == -1)
    return 0;

  Complete_Geometry(ima);
  // A result above 1 also withdraws both axis trust flags; a result of 1 leaves them set.
  if (Orientation_Pass(ctx, ima, &g1.dir_h, &g1.dir_v, &g1.dir_d, &g1.org) > 1)
    ima->flags &= ~(FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2);
  Set_Matrix(ima);
  // Must precede the pixel kind, which is chosen from the bits stored that this call completes.
  Bit_Layout(ctx, ima);
  Image_Header_Pix_Type(ctx, ima);
  Dates_And_Times(ctx, ima);
  if (!Nuclear_Medicine(ctx, ima))
    return 0;
  if (Header_PostProc_Hook != nullptr)
    return Header_PostProc_Hook(ctx, ima);
  return 1;
}
