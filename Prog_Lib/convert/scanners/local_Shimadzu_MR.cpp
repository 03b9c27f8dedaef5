// The Shimadzu MR reader: the main header as one table of rows in dump order, then the image
// records that place each slice's pixels and origin.
#include "local_Shimadzu_MR.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_orientation.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Fills one image record from a file that may hold many slices. The registered list reader opens
// the record's input and hands it to Shimadzu_MR_Read_Header_2, which runs the main header through
// a field table, settles the geometry and then finds where each slice's pixels begin. The order
// matters: the table stores the matrix and the axis codes, the axis codes must be there before the
// directions are worked out, and the slice origins are multiples of the depth direction. A
// single-slice file gets its offset from the header size alone, without reading an image record.
constexpr size_t Main_Header_Size = 1544;
constexpr uint64_t Records_At = 2048;
constexpr size_t Record_Size = 256;
constexpr Byte_Order_Mode Big_Endian = 1;

// An orientation label's word (its first three characters) and the axis codes it gives.
struct Orientation_Label {
  const char* word;
  uint8_t row;     // as "Label Left"
  uint8_t column;  // as "Label Bot"
};
// The two codes of an entry are opposite because the left label names the side where a row starts,
// while the bottom label names the side where a column ends. RIGHT at the left and LEFT at the
// bottom both give AXIS_PLUS_X.
const Orientation_Label Orientation_Labels[] = {
    {"RIGHT", AXIS_PLUS_X, AXIS_MINUS_X}, {"LEFT", AXIS_MINUS_X, AXIS_PLUS_X},
    {"HEAD", AXIS_MINUS_Z, AXIS_PLUS_Z},  {"FEET", AXIS_PLUS_Z, AXIS_MINUS_Z},
    {"ANTR", AXIS_PLUS_Y, AXIS_MINUS_Y},  {"POSTR", AXIS_MINUS_Y, AXIS_PLUS_Y},
};

const Orientation_Label* Label_Of(const char* text)
{
  // Three characters are enough to tell the six words apart, so "ANT" matches ANTR as well as any
  // longer spelling. Blank or unknown text gives nullptr, which both callers turn into code 0.
  for (const Orientation_Label& label : Orientation_Labels)
    if (strncmp(text, label.word, 3) == 0)
      return &label;
  return nullptr;
}

int Set_Row(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  const Orientation_Label* label = Label_Of(v.text);
  // An unknown label stores 0 over any earlier code, and that 0 later keeps
  // Set_Equipment_And_Geometry from setting its two flags.
  ima->g1.orient_row = label != nullptr ? label->row : 0;
  return 1;
}

int Set_Column(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  const Orientation_Label* label = Label_Of(v.text);
  ima->g1.orient_col = label != nullptr ? label->column : 0;
  return 1;
}

int Set_Acquisition(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v)
{
  // Text that matches none of the three prefixes leaves scan_type as it was; the header read still
  // goes on.
  if (strncmp(v.text, "TRN", 3) == 0)
    ima->scan_type = SCAN_AXIAL;
  else if (strncmp(v.text, "COR", 3) == 0)
    ima->scan_type = SCAN_CORONAL;
  else if (strncmp(v.text, "SAG", 3) == 0)
    ima->scan_type = SCAN_SAGITTAL;
  return 1;
}

// In dump order: a blank, the label and a colon in a 24-character column, then the value.
const Field_Row Main_Header_Rows[] = {
    FIELD_TEXT_DUMP_AT(0, 8, " Study ID:", " %-8.8s"),
    FIELD_TEXT_DUMP_AT(8, 28, " Study descr:", " %-28.28s"),
    FIELD_SET_AT(36, FIELD_TEXT, 1, " Patient sex:", " %1.1s", Field_Set_Sex, nullptr),
    FIELD_TEXT_DUMP_AT(38, 2, " Patient age:", " %-2.2s"),
    FIELD_TEXT_DUMP_AT(42, 20, " str 02A:", " %-20.20s"),
    FIELD_TEXT_AT(62, 18, " Hospital:", " %-18.18s", FIELD_UNSET_ONLY | FIELD_TRIM_STORED,
                  g3.hospital_name),
    FIELD_DATE_AT(80, 8, "yy-mm-dd", " Scan date:", " %-8.8s", FIELD_OVERWRITE, g1.image_date),
    FIELD_DATE_AT(88, 8, "hh:mm:ss", " Scan time:", " %-8.8s", FIELD_OVERWRITE, g1.image_time),
    FIELD_TEXT_DUMP_AT(112, 8, " TR:", " %-8.8s"),
    FIELD_TEXT_DUMP_AT(120, 8, " TE:", " %-8.8s"),
    FIELD_TEXT_DUMP_AT(128, 8, " TI:", " %-8.8s"),
    FIELD_AT(266, FIELD_U16, " x:", " %-d", FIELD_OVERWRITE, x),
    FIELD_AT(268, FIELD_U16, " y:", " %-d", FIELD_OVERWRITE, y),
    FIELD_AT(260, FIELD_U16, " z:", " %-d", FIELD_OVERWRITE, z),
    FIELD_TEXT_DUMP_AT(134, 4, " str 086:", " %-4.4s"),
    FIELD_TEXT_DUMP_AT(140, 4, " str 08C:", " %-4.4s"),
    FIELD_TEXT_DUMP_AT(144, 8, " str 090:", " %-8.8s"),
    FIELD_SET_AT(152, FIELD_TEXT, 6, " Label Left:", " %-6.6s", Set_Row, nullptr),
    FIELD_SET_AT(158, FIELD_TEXT, 6, " Label Bot:", " %-6.6s", Set_Column, nullptr),
    FIELD_SET_AT(164, FIELD_TEXT, 6, " Acquis:", " %-6.6s", Set_Acquisition, nullptr),
    FIELD_TEXT_DUMP_AT(170, 6, " str 0AA:", " %-6.6s"),
    FIELD_TEXT_DUMP_AT(176, 6, " str 0B0:", " %-6.6s"),
    FIELD_TEXT_DUMP_AT(182, 6, " str 0B6:", " %-6.6s"),
    FIELD_TEXT_DUMP_AT(190, 6, " str 0BE:", " %-6.6s"),
    FIELD_TEXT_DUMP_AT(196, 8, " str 0C4:", " %-8.8s"),
    FIELD_TEXT_DUMP_AT(204, 8, " str 0CC:", " %-8.8s"),
    FIELD_TEXT_DUMP_AT(212, 16, " str 0D4:", " %-16.16s"),
    FIELD_TEXT_DUMP_AT(228, 8, " str 0E4:", " %-8.8s"),
    FIELD_TEXT_DUMP_AT(236, 16, " str 0EC:", " %-16.16s"),
    FIELD_TEXT_DUMP_AT(340, 8, " str 154:", " %-8.8s"),
    FIELD_TEXT_DUMP_AT(352, 8, " str 160:", " %-8.8s"),
    FIELD_TEXT_DUMP_AT(464, 8, " str 1D0:", " %-8.8s"),
};
const Field_Dump Main_Header_Dump = {STYLE_BLACK, STYLE_BLUE, 24};

// The equipment, the directions from the labels or the scan type, and the pixels' form.
int Set_Equipment_And_Geometry(HWND ctx, Brin_Image* ima)
{
  // Texts already present in the record are kept; only a failure to store a missing one ends the
  // read.
  if ((ima->g4.manufacturer == nullptr &&
       !Brin_Image_Set_Text(ctx, &ima->g4.manufacturer, "Shimadzu", "ima->g4.manufacturer")) ||
      (ima->g4.model == nullptr &&
       !Brin_Image_Set_Text(ctx, &ima->g4.model, "Shimadzu MR", "ima->g4.model")))
    return 0;
  ima->modality = BRIN_MODALITY('M', 'R');
  Brin_Image_G1& g1 = ima->g1;
  // The directions start from zero, so one that Image_Orientation leaves alone holds no value from
  // before.
  g1.dir_h = g1.dir_v = g1.dir_d = Vect4{0.0f, 0.0f, 0.0f, 0.0f};
  Image_Orientation(ctx, ima, &g1.dir_h, &g1.dir_v, &g1.dir_d);
  // The flags need both labels: with one code at 0 the directions do not rest on a full pair of
  // labels.
  if (g1.orient_row != 0 && g1.orient_col != 0)
    ima->flags |= 0x1 | 0x2;
  Brin_Image_G2& g2 = ima->g2;
  // These describe the pixels, not the header: 16-bit signed values with the sign in bit 15 and no
  // swap, although the header and the image records are decoded as big-endian.
  g2.pix_store = g2.pix_size = 16;
  g2.pix_sign = 1;
  g2.pix_high_bit = 15;
  g2.pix_swap = 0;
  return 1;
}

// The values of an image record that the slice line traces, in its order.
const size_t Traced_At[] = {2, 8, 10, 12, 14, 16, 18, 22, 24, 40, 42, 128, 130};

void Trace_Record(HWND ctx, int slice, const unsigned char* record)
{
  int v[sizeof Traced_At / sizeof Traced_At[0]];
  for (size_t k = 0; k < sizeof Traced_At / sizeof Traced_At[0]; ++k)
    v[k] = Util_Get_Short(Big_Endian, record + Traced_At[k]);
  // The 28 characters in the record need not end in a NUL, so the copy has a byte of its own for
  // one.
  char text[29];
  memcpy(text, record + 52, 28);
  text[28] = '\0';
  Util_Message(ctx, MSG_REPORT,
               "[%-2d] %5d %5d %5d %5d %5d   %5d %5d %5d %5d   %5d %5d   %5d %5d  %s", slice, v[0],
               v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], text);
}

// Every slice's pixels start (s + 8) x 512 bytes after those of the slice before, s its size
// code: an offset is summed in 64 bits and refused outside the 32 bits that hold it.
int Read_Image_Records(HWND ctx, Brin_Image* ima, Conv_Input* in, uint64_t header_size)
{
  // A shorter input has no first record: the read below reports it as a short one, as a read
  // past the end of a file does.
  if (!Conv_Input_Seek(ctx, in, std::min<uint64_t>(Records_At, in->size)))
    return 0;
  // The first slice starts where the header area ends; each record then moves p on to the slice
  // after its own.
  int64_t p = static_cast<int64_t>(header_size);
  for (int i = 0; i < ima->z; ++i) {
    unsigned char record[Record_Size];
    if (!Conv_Input_Read(ctx, in, record, sizeof record))
      return 0;
    Trace_Record(ctx, i, record);
    // The test comes before the store, so the cast below cannot cut the offset. The sum made after
    // the last slice is never stored and so never tested.
    if (p < 0 || p > static_cast<int64_t>(UINT32_MAX)) {
      Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Slice %d lies outside the file (%" PRId64
                   ")", i, p);
      return 0;
    }
    ima->ima_offset_vect[i] = static_cast<uint32_t>(p);
    // A size code of 248 gives (248 + 8) * 512 = 131072 bytes, the size of a 256 x 256 slice of
    // 16-bit pixels. With header_size 4096 the next slice then starts at 135168.
    p += (int64_t{Util_Get_Short(Big_Endian, record)} + 8) * 512;
    // The position is kept in tenths: a stored 125 becomes 12.5, and the origin lies that far
    // along dir_d, which must be set by now.
    const float position = Util_Get_Short(Big_Endian, record + 8) / 10.0f;
    const Vect4& d = ima->g1.dir_d;
    ima->g1.org_vect[i] = {d.x * position, d.y * position, d.z * position, d.w * position};
  }
  return 1;
}

int Read_Record_Input(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  // Wraps the single record in a NULL-terminated list, since the header reader takes a list and
  // works on its first entry.
  Brin_Image* list[] = {ima, nullptr};
  return Shimadzu_MR_Read_Header_2(ctx, in, list);
}

}  // namespace

int Shimadzu_MR_Read_Header_2(HWND ctx, Conv_Input* in, Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_3, "in Shimadzu_MR_Read_Header_2()");
  Brin_Image* ima = list[0];
  unsigned char header[Main_Header_Size];
  // Leaves the cursor at 1544, short of the first image record, which is why Read_Image_Records
  // seeks before it reads.
  if (!Conv_Input_Read(ctx, in, header, sizeof header))
    return 0;
  Header_Dump_Title(ctx, "Shimadzu MR header");
  const Field_Block block = {header, sizeof header, Big_Endian, in->name};
  if (!Field_Rows_Read(ctx, ima, Main_Header_Rows, block, Main_Header_Dump) ||
      !Set_Equipment_And_Geometry(ctx, ima))
    return 0;
  // Both vectors are sized by z, which the field table has just stored, so they cannot be
  // allocated any earlier.
  if (!Brin_Image_Alloc_Vector(ctx, &ima->ima_offset_vect, &ima->ima_offset_vect_len, ima->z,
                               "ima->ima_offset_vect") ||
      !Brin_Image_Alloc_Vector(ctx, &ima->g1.org_vect, &ima->g1.org_vect_len, ima->z,
                               "ima->g1.org_vect"))
    return 0;
  // 2048 + 256 x z rounded up to a multiple of 4096.
  const uint64_t header_size = ((uint64_t{ima->z} + 7) / 16 + 1) * 4096;
  Util_Message(ctx, MSG_REPORT, "head_size = %04" PRIX64, header_size);
  if (ima->z == 1) {
    ima->ima_offset_vect[0] = static_cast<uint32_t>(header_size);
    return 1;
  }
  return Read_Image_Records(ctx, ima, in, header_size);
}

Brin_Image** Shimadzu_MR_Read_Header(HWND ctx, Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_2, "in Shimadzu_MR_Read_Header()");
  Brin_Image* ima = list[0];
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->t = 1;
  // On failure the list is given up and the value of Field_Refuse_List is returned, so a caller
  // must not go on using its old list pointer.
  if (!Conv_Input_With_Record(ctx, ima, Read_Record_Input))
    return Field_Refuse_List(ctx, list);
  ima->g1.image_num = 1;
  return list;
}

void Shimadzu_MR_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_SHIMADZU_MR, Shimadzu_MR_Read_Header);
}
