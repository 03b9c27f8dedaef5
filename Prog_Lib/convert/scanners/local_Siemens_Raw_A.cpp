// The Vision header: rows printed in the order the dump shows them, then rows that fill the
// record, the MR sequence lines only for MR records, and the texts annotated on the image, from
// which CT records take their tube values. The matrix follows from the field of view and the
// pixel size.
#include "local_Siemens_Raw_A.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "local_Siemens_Raw.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// Integers and doubles are big-endian.
constexpr Byte_Order_Mode Block_Order = 1;

// The one layout for the row tables and for the lines formatted here, so that both kinds line up
// in the dump.
const Field_Dump Vision_Dump = {STYLE_BLACK, STYLE_BLUE " ", 24};

// The offset counts from the start of the block, not from the row, so setters add their row's
// offset themselves. Nothing is checked here: the block must reach four bytes past the offset,
// which holds once Siemens_Block_Holds has accepted the header.
int32_t Long_At(const Field_Value& value, uint32_t offset)
{
  return Util_Get_Long(value.block->mode, value.block->bytes + offset);
}

double Double_At(const Field_Value& value, uint32_t offset)
{
  return Util_Get_Double(value.block->mode, value.block->bytes + offset);
}

// ---- values of three fields ------------------------------------------------------------------

// Dates are three integers from the row's offset on, year, month and day; times hour, minute and
// second; directions three doubles.
int Dump_Direction(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  // The largest double prints as 316 characters with its sign and five decimals. Three of them and
  // the separators come to 955, so no value is cut.
  char text[1100];  // "%f" of a double may take more than 300 characters
  snprintf(text, sizeof text, "%-10.5f / %-10.5f / %-10.5f ", Double_At(value, row.offset),
           Double_At(value, row.offset + 8), Double_At(value, row.offset + 16));
  Siemens_Dump_Text(ctx, *value.dump, row.label, text);
  return 1;
}

int Set_Date(Brin_Date* date, const Field_Row& row, const Field_Value& value)
{
  return Brin_Date_Set(date, Long_At(value, row.offset), Long_At(value, row.offset + 4),
                       Long_At(value, row.offset + 8));
}

int Set_Time(Brin_Time* time, const Field_Row& row, const Field_Value& value)
{
  return Brin_Time_Set_Int(time, Long_At(value, row.offset), Long_At(value, row.offset + 4),
                           Long_At(value, row.offset + 8));
}

// A double beyond the range of float has no defined conversion, so each component is saturated
// instead of cast. Only x, y and z are written.
int Set_Direction(Vect4* direction, const Field_Value& value, uint32_t offset)
{
  direction->x = Util_Saturate_Float(Double_At(value, offset));
  direction->y = Util_Saturate_Float(Double_At(value, offset + 8));
  direction->z = Util_Saturate_Float(Double_At(value, offset + 16));
  return 1;
}

// Stores of three fields: 12 bytes of integers, 24 of doubles.
#define THREE_INTO(at, width, set)                                                           \
  FIELD_ROW(at, nullptr, FIELD_TEXT, width, FIELD_BLOCK_ORDER, FIELD_OVERWRITE, nullptr,  \
            nullptr, nullptr, nullptr,                                                        \
            [](HWND, Brin_Image* ima, const Field_Row& row, const Field_Value& value) -> int { \
              return set;                                                                     \
            },                                                                                \
            nullptr)
// The set expression is pasted into the lambda of THREE_INTO, so ima, row and value are that
// lambda's parameters and must keep these names. DATE_INTO(808, ...) reads the year at 808, the
// month at 812 and the day at 816.
#define DATE_INTO(at, member) THREE_INTO(at, 12, Set_Date(&ima->member, row, value))
#define TIME_INTO(at, member) THREE_INTO(at, 12, Set_Time(&ima->member, row, value))
// The width is 24 because three doubles are read: DIRECTION_INTO(3832, ...) takes x at 3832, y at
// 3840 and z at 3848.
#define DIRECTION_INTO(at, member) \
  THREE_INTO(at, 24, Set_Direction(&ima->member, value, row.offset))

// ---- patient -----------------------------------------------------------------------------------

// The age's number at 851 and its unit at 854.
constexpr uint32_t Age_Unit = 854;

// The number comes from the row's text but the unit from a fixed place in the block, so this
// setter fits only the row at 851.
int Dump_Age(HWND ctx, Brin_Image*, const Field_Row& row, const Field_Value& value)
{
  char text[16];
  snprintf(text, sizeof text, "%3.3s %c", value.text, value.block->bytes[Age_Unit]);
  Siemens_Dump_Text(ctx, *value.dump, row.label, text);
  return 1;
}

// Days, months or years by the unit; another unit sets nothing.
int Set_Age(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const char unit = static_cast<char>(value.block->bytes[Age_Unit]);
  // strchr also finds the terminating NUL of its list, so a NUL unit would count as a match
  // without the second test.
  if (strchr("DdMmYy", unit) == nullptr || unit == '\0')
    return 1;
  // The number and unit are joined into one text, "045" and 'Y' giving "045Y", in a local string
  // whose buffer the parser may write to.
  std::string age = std::string(value.text) + unit;
  Patient_Age_From_Str(ima, &age[0]);
  return 1;
}

// The dump rows come first and the storing rows after them, so the order of the entries is the
// order of the printed lines. The model must be stored by this table, as Decode takes the modality
// from it next; a model already in the record is kept and then decides instead. The date format
// picks its arguments by number: 1997, 3, 9 prints as 09/03/1997. The patient's name replaces an
// earlier one and is not trimmed, unlike the model, hospital and ID.
const Field_Row Patient_Rows[] = {
    FIELD_OWN_AT(24, FIELD_TEXT, 12, "Image Date:", "%3$02d/%2$02d/%1$04d", Siemens_Dump_Three_Longs),
    FIELD_OWN_AT(68, FIELD_TEXT, 12, "Image Time:", "%02dh%02d:%02d", Siemens_Dump_Three_Longs),
    FIELD_TEXT_DUMP_AT(96, 7, "Manufacturer:", "%7.7s"),
    FIELD_TEXT_DUMP_AT(105, 25, "Hospital Name:", "%25.25s"),
    FIELD_TEXT_DUMP_AT(186, 4, "Annotation:", "%4.4s"),
    FIELD_TEXT_DUMP_AT(281, 18, "Scanner Model:", "%18.18s"),
    FIELD_TEXT_DUMP_AT(768, 25, "Patient Name:", "%25.25s"),
    FIELD_TEXT_DUMP_AT(795, 12, "Patient ID:", "%12.12s"),
    FIELD_DUMP_AT(5517, FIELD_U8, 0, "Patient Sex:", "%c"),
    FIELD_OWN_AT(808, FIELD_TEXT, 12, "Patient Birth:", "%3$02d/%2$02d/%1$04d", Siemens_Dump_Three_Longs),
    FIELD_ROW(851, nullptr, FIELD_TEXT, 3, FIELD_BLOCK_ORDER, FIELD_OWN_LINE,
              "Patient Age:", nullptr, nullptr, nullptr, Dump_Age, nullptr),
    FIELD_TEXT_AT(281, 18, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g4.model),
    FIELD_TEXT_AT(105, 25, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.hospital_name),
    FIELD_TEXT_AT(768, 25, nullptr, nullptr, FIELD_OVERWRITE, g3.patient_name),
    FIELD_TEXT_AT(795, 12, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.patient_ID),
};

// ---- geometry ----------------------------------------------------------------------------------

const Field_Row Matrix_Rows[] = {
    FIELD_DUMP_AT(2864, FIELD_I32, 0, "Image matrix size:", "%d"),
};

// These rows only print. Store_Rows reads the same offsets again for the record, so an offset that
// changes must be changed in both tables.
const Field_Row Geometry_Rows[] = {
    FIELD_TEXT_DUMP_AT(5944, 1, "Serie num:", "%1.1s"),
    FIELD_TEXT_DUMP_AT(5546, 3, "Slice num:", "%3.3s"),
    FIELD_DUMP_AT(3768, FIELD_DOUBLE, 0, "Slice Origin x:", "%-10.5f"),
    FIELD_DUMP_AT(3776, FIELD_DOUBLE, 0, "y:", "%-10.5f"),
    FIELD_DUMP_AT(3784, FIELD_DOUBLE, 0, "z:", "%-10.5f"),
    FIELD_DUMP_AT(3744, FIELD_DOUBLE, 0, "Field Of View x:", "%-10.5f"),
    FIELD_DUMP_AT(3752, FIELD_DOUBLE, 0, "Field Of View y:", "%-10.5f"),
    FIELD_DUMP_AT(5000, FIELD_DOUBLE, 0, "Pixel Dimention x:", "%-10.5f"),
    FIELD_DUMP_AT(5008, FIELD_DOUBLE, 0, "Pixel Dimention y:", "%-10.5f"),
    FIELD_DUMP_AT(1544, FIELD_DOUBLE, 0, "Slice Thicknes:", "%-10.5f"),
    FIELD_OWN_AT(3832, FIELD_TEXT, 24, "Image Orient. horiz.:", nullptr, Dump_Direction),
    FIELD_OWN_AT(3856, FIELD_TEXT, 24, "Image Orient. vert.:", nullptr, Dump_Direction),
    FIELD_OWN_AT(3792, FIELD_TEXT, 24, "Image Normal:", nullptr, Dump_Direction),
    FIELD_TEXT_DUMP_AT(3880, 3, "Orientation Set1 Top:", "%3.3s"),
    FIELD_TEXT_DUMP_AT(3884, 3, "Orientation Set1 Left:", "%3.3s"),
    FIELD_TEXT_DUMP_AT(3888, 3, "Orientation Set1 Back:", "%3.3s"),
    FIELD_TEXT_DUMP_AT(3892, 3, "Orientation Set2 Down:", "%3.3s"),
    FIELD_TEXT_DUMP_AT(3896, 3, "Orientation Set2 Right:", "%3.3s"),
    FIELD_TEXT_DUMP_AT(3900, 3, "Orientation Set2 Front:", "%3.3s"),
    FIELD_TEXT_DUMP_AT(5814, 3, "Text Angle Flag 1:", "%3.3s"),
};

// ---- MR sequence -------------------------------------------------------------------------------

int Set_Echo(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  // The field is a character, not a number: '2' is 50 and gives echo 2.
  ima->g4.mr.echo_num = static_cast<uint16_t>(value.integer - '0');
  return 1;
}

// Prints first, then stores from the same offsets. Decode runs the table for MR records alone, so
// a CT record keeps its g4.mr fields as they were.
const Field_Row MR_Rows[] = {
    FIELD_DUMP_AT(1560, FIELD_DOUBLE, 0, "TR:", "%-10.5f"),
    FIELD_DUMP_AT(1568, FIELD_DOUBLE, 0, "TE:", "%-10.5f"),
    FIELD_DUMP_AT(5752, FIELD_U8, 0, "Echo Number:", "%c"),
    FIELD_DUMP_AT(1592, FIELD_DOUBLE, 0, "Imagin Freq:", "%-10.5f Mhz"),
    FIELD_TEXT_DUMP_AT(1767, 16, "Coil Type:", "%16.16s"),
    FIELD_TEXT_DUMP_AT(1828, 4, "Imaging Nucleus:", "%4.4s"),
    FIELD_DUMP_AT(2560, FIELD_DOUBLE, 0, "Field Strength:", "%-10.5f"),
    FIELD_TEXT_DUMP_AT(1639, 5, "Station:", "%5.5s"),
    FIELD_TEXT_DUMP_AT(1767, 16, "Receiving Coil:", "%16.16s"),
    FIELD_DUMP_AT(2112, FIELD_DOUBLE, 0, "Flip Angle:", "%-10.5f"),
    FIELD_TEXT_DUMP_AT(2944, 65, "Sequence Prg Name:", "%65.65s"),
    FIELD_TEXT_DUMP_AT(3009, 65, "Sequence Wkc Name:", "%65.65s"),
    FIELD_TEXT_DUMP_AT(3074, 9, "Sequence Author:", "%9.9s"),
    FIELD_TEXT_DUMP_AT(3083, 8, "Sequence Type:", "%8.8s"),
    FIELD_TEXT_DUMP_AT(3904, 32, "Sequence Name:", "%32.32s"),
    FIELD_AT(1560, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g4.mr.TR),
    FIELD_AT(1568, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g4.mr.TE),
    FIELD_AT(1592, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g4.mr.frequency),
    FIELD_TEXT_AT(1767, 16, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g4.mr.receiving_coil),
    FIELD_TEXT_AT(1828, 4, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g4.mr.imaging_nucleus),
    FIELD_AT(2560, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g4.mr.field_strength),
    FIELD_SET_AT(5752, FIELD_U8, 0, nullptr, nullptr, Set_Echo, nullptr),
};

// ---- annotations -------------------------------------------------------------------------------

// NUL-terminated texts one after another; a text still running at Annotations_End is not one.
constexpr uint32_t Annotations_Start = 5632;
// Exclusive end, which leaves 511 bytes for the list. The fields at 5752, 5814 and 5944 that the
// row tables read by offset lie inside this range, so the walk over the annotations passes through
// their bytes too.
constexpr uint32_t Annotations_End = 6143;

// A CT tube value: the real number after the two letters of its tag.
void Take_Tube_Value(Brin_Image* ima, const char* text)
{
  // The tags are matched with their case and only as a prefix: "kV120" puts 120 into kvp, and a
  // text with another start is ignored. A text shorter than two characters cannot match, so text +
  // 2 stays inside it. When a tag occurs twice, the later text wins.
  float* field = strncmp(text, "mA", 2) == 0   ? &ima->g4.tube_current
                 : strncmp(text, "kV", 2) == 0 ? &ima->g4.kvp
                 : strncmp(text, "GT", 2) == 0 ? &ima->g4.gantry_tilt
                                               : nullptr;
  if (field != nullptr)
    *field = Util_Saturate_Float(Field_Text_Real(text + 2));
}

// Walks the list text by text, printing each with its offset in the block. The modality must be
// set before the call, since only CT records take values from the texts.
void Read_Annotations(HWND ctx, Brin_Image* ima, const unsigned char* block)
{
  Siemens_Dump_Title(ctx, "---- VISION  text ----");
  const bool ct = ima->modality == BRIN_MODALITY('C', 'T');
  for (uint32_t at = Annotations_Start; at < Annotations_End;) {
    const char* text = reinterpret_cast<const char*>(block + at);
    const size_t length = strnlen(text, Annotations_End - at);
    // strnlen returns the whole remaining room only when it met no NUL. Going on would let "%s"
    // and the number parser run past the end of the list.
    if (length == Annotations_End - at)
      break;  // no end inside the list
    if (length > 0) {
      Util_Message(ctx, Header_Dump_Level, STYLE_BLACK " %04x  " STYLE_BLUE " \"%s\"", at, text);
      if (ct)
        Take_Tube_Value(ima, text);
    }
    // The step covers the text and its NUL: "kV120" at 5632 has length 5, so the next text starts
    // at 5638. An empty text has length 0 and moves on by one byte, so runs of NUL padding are
    // passed without output.
    at += static_cast<uint32_t>(length) + 1;
  }
  Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "-----------------------------------------");
}

// ---- the record --------------------------------------------------------------------------------

const Field_Row Store_Rows[] = {
    DATE_INTO(808, g3.patient_birth_date),
    DATE_INTO(0, g1.study_date),
    DATE_INTO(12, g1.acquisition_date),
    DATE_INTO(24, g1.image_date),
    TIME_INTO(36, g1.study_time),
    TIME_INTO(52, g1.acquisition_time),
    TIME_INTO(68, g1.image_time),
    FIELD_SET_AT(851, FIELD_TEXT, 3, nullptr, nullptr, Set_Age, nullptr),
    FIELD_AT(5517, FIELD_U8, nullptr, nullptr, FIELD_OVERWRITE, g3.patient_sex),
    FIELD_TEXT_AT(3904, 32, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g3.comments[0]),
    FIELD_TEXT_AT(5546, 6, nullptr, nullptr, FIELD_OVERWRITE, g1.image_num),
    FIELD_TEXT_AT(5944, 6, nullptr, nullptr, FIELD_OVERWRITE, g1.series_num),
    FIELD_AT(3768, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g1.org.x),
    FIELD_AT(3776, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g1.org.y),
    FIELD_AT(3784, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g1.org.z),
    FIELD_AT(3744, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g1.dim.x),
    FIELD_AT(3752, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g1.dim.y),
    FIELD_AT(5000, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.x),
    FIELD_AT(5008, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g1.inc.y),
    FIELD_AT(1544, FIELD_DOUBLE, nullptr, nullptr, FIELD_OVERWRITE, g1.thick.z),
    DIRECTION_INTO(3832, g1.dir_h),
    DIRECTION_INTO(3856, g1.dir_v),
    DIRECTION_INTO(3792, g1.dir_d),
};

// Offset and width are 0 because the text comes from the file name and not from the header;
// Siemens_Store_Text uses only the row's store.
const Field_Row Study_ID_Row =
    FIELD_TEXT_AT(0, 0, nullptr, nullptr, FIELD_UNSET_ONLY | FIELD_TRIM, g1.study_ID);

// The pixels across a field of view: its whole part, in single precision, cut toward zero. A
// quotient that is no number of columns (a pixel size of 0, a negative or huge one) gives none,
// which the dispatcher refuses.
uint16_t Matrix_Size(float field_of_view, float pixel_size)
{
  // A field of 256 with pixels of 0.5 gives 512 columns; 250 with 0.9 gives 277.7 and so 277.
  const float pixels = std::trunc(field_of_view / pixel_size);
  // The test must come before the cast, because converting a float outside the range of uint16_t
  // is undefined. A pixel size of 0 gives infinity, or NaN when the field of view is 0 too, and
  // both fail isfinite.
  if (!std::isfinite(pixels) || pixels < 1.0f || pixels > 65535.0f)
    return 0;
  return static_cast<uint16_t>(pixels);
}

// The order of the steps matters. The patient rows store the model, the model gives the modality,
// and the modality decides whether the MR rows run and whether annotations fill the tube values.
// The storing rows must run before the matrix is computed from g1.dim and g1.inc. After a 0, what
// earlier steps stored stays in the record.
int Decode(HWND ctx, Brin_Image* ima, const Field_Block& header)
{
  if (!Field_Rows_Read(ctx, ima, Patient_Rows, header, Vision_Dump))
    return 0;
  // Taken once from the record's name, printed further down and stored as the study ID at the end.
  // It is empty when the name has anything but digits before its first '-'.
  const std::string study = Siemens_Study_Number(ima->name, DIGITS_ONLY);
  // The model's text alone tells the modality: one that contains "SOMATOM" makes the record CT,
  // another or none makes it MR. The format number is not consulted.
  ima->modality = ima->g4.model != nullptr && strstr(ima->g4.model, "SOMATOM") != nullptr
                      ? BRIN_MODALITY('C', 'T')
                      : BRIN_MODALITY('M', 'R');
  // The result is not tested, as this table holds only a dump row and stores nothing. The matrix
  // size printed here does not reach the record, which gets its size from Matrix_Size.
  Field_Rows_Read(ctx, ima, Matrix_Rows, header, Vision_Dump);
  if (!study.empty())
    Siemens_Dump_Text(ctx, Vision_Dump, "Study num:", study.c_str());
  Field_Rows_Read(ctx, ima, Geometry_Rows, header, Vision_Dump);
  if (ima->modality == BRIN_MODALITY('M', 'R') &&
      !Field_Rows_Read(ctx, ima, MR_Rows, header, Vision_Dump))
    return 0;
  Read_Annotations(ctx, ima, header.bytes);

  Brin_Image_G2& g2 = ima->g2;
  // Samples of 12 bits in 16-bit words, occupying bits 0 to 11. Siemens_Vision_Read_Header relies
  // on pix_store for the length of the pixel data, at 16 / 8 = 2 bytes a pixel.
  g2.pix_size = 12;
  g2.pix_plane = 1;
  g2.pix_store = 16;
  g2.pix_high_bit = 11;
  // The study ID is stored even when no number was found, as an empty text through its row's
  // policy.
  if (!Field_Rows_Read(ctx, ima, Store_Rows, header, Vision_Dump) ||
      !Siemens_Store_Text(ctx, ima, Study_ID_Row, study.c_str()))
    return 0;
  // Reads what Store_Rows has just put into g1, so it cannot move above that call.
  ima->x = Matrix_Size(ima->g1.dim.x, ima->g1.inc.x);
  ima->y = Matrix_Size(ima->g1.dim.y, ima->g1.inc.y);
  // Added to the flags and not assigned, so the slice origin flags that Siemens_Vision_Read_Header
  // set before the decoding survive.
  ima->flags |= FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2 | FLAG_BYTE_ORDER_TRUSTED;
  ima->g1.axis_syst = 2;  // y and z negated
  Header_Dump_Close(ctx);
  return 1;
}

}  // namespace

// Decodes a header already in memory; a longer block is cut to Vision_Header_Size. It leaves the
// maker, the slice origin flags and the file offset alone: those belong to
// Siemens_Vision_Read_Header, which passes this function on as its block decoder.
int Siemens_Vision_Read_Header_2(HWND ctx, Brin_Image* ima, const unsigned char* block,
                                 uint32_t length)
{
  if (!Siemens_Block_Holds(ctx, ima, block, length, Vision_Header_Size))
    return 0;
  Siemens_Dump_Title(ctx, "------ SIEMENS VISION Raw ------");
  const Field_Block header = {block, Vision_Header_Size, Block_Order,
                              Conv_Input_Record_Name(ima)};
  return Decode(ctx, ima, header);
}

// Sets up a single image and the maker, has the header block read and decoded, then places the
// pixels by counting back from the end of the input. That last step needs the matrix and
// pix_store, so it must follow the decoding.
int Siemens_Vision_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Siemens_Vision_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  Field_One_Image(ima, 1);
  if (!Siemens_Set_Manufacturer(ctx, ima) ||
      !Conv_Input_With_Header_Block(ctx, ima, Vision_Header_Size, Siemens_Vision_Read_Header_2))
    return 0;
  // The pixels end the input: a shorter one than the header and the matrix is refused, as a
  // pixel offset inside the header (or below the input's start) would read header bytes.
  const uint64_t pixel_bytes = static_cast<uint64_t>(ima->g2.pix_store / 8) * ima->y * ima->x;
  // The product is formed in 64 bits because the largest matrix, 65535 by 65535 at 2 bytes, is
  // over 8 billion bytes and would wrap in 32. A matrix of 256 by 256 needs 131072 bytes after the
  // header.
  if (ima->file_size < Vision_Header_Size + pixel_bytes) {
    const uint64_t needed = Vision_Header_Size + pixel_bytes;
    // The needed size is capped at INT32_MAX because the message prints it as an int.
    BRIN_FILE_ERROR(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                    static_cast<int>(ima->file_size),
                    needed > INT32_MAX ? INT32_MAX : static_cast<int>(needed),
                    Conv_Input_Record_Name(ima));
    return 0;
  }
  // Bytes beyond the header and the matrix are taken to lie between the two: with 100 extra bytes
  // the pixels start 100 bytes after the header's end.
  ima->file_offset = static_cast<uint32_t>(ima->file_size - pixel_bytes);
  return 1;
}

// Both formats share one reader, since the layout is the same and Decode tells CT from MR by the
// model text.
void Siemens_Vision_Register(void)
{
  Siemens_Native_Register(FORMAT_SIEMENS_VISION, Siemens_Vision_Read_Header);
  Siemens_Native_Register(FORMAT_SIEMENS_SOMATOM_AR, Siemens_Vision_Read_Header);
}
