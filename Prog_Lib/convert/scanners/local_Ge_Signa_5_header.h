// The block readers of GE Signa 5.x files: the suite, exam, series and image header blocks,
// each printed at the header-dump level and stored into the record. The suite reader also reads
// the suite block of Signa 5B files, whose readers (local_Ge_Signa_5B_header.h) read the other
// blocks through the 5.x rows laid out as 5B has them (GE_Layout), and share the code tables,
// the setters and the dump forms declared here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_field_table.h"
#include "conv_image.h"
#include "utility_message.h"
#include "win_types.h"

// Each reads one block handed over by the structure reader (local_Ge_Signa_5.h), which has
// checked that it holds every byte the reader reads: 1, or 0 after an allocation failure.
int GE_SIGNA_5_Header_Suite(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5_Header_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5_Header_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5_Header_Image(HWND ctx, const unsigned char* block, Brin_Image* ima);
// The modality parts of the image block (bytes 194 on), called by GE_SIGNA_5_Header_Image.
int GE_SIGNA_5_Header_Image_CT(HWND ctx, const unsigned char* block, Brin_Image* ima);
int GE_SIGNA_5_Header_Image_MR(HWND ctx, const unsigned char* block, Brin_Image* ima);

// The bytes each reader reads: the structure reader refuses a shorter block.
enum GE_SIGNA_5_Block_Bytes : uint32_t {
  GE_SIGNA_5_SUITE_BYTES = 24,
  GE_SIGNA_5_EXAM_BYTES = 438,
  GE_SIGNA_5_SERIES_BYTES = 117,
  GE_SIGNA_5_IMAGE_CT_BYTES = 796,
  GE_SIGNA_5_IMAGE_MR_BYTES = 746,
};

// ---- shared by the Signa block readers ---------------------------------------------------------

// The text of an invalid line ahead of the code's number: "Patient sex:  (invalid!)" + blue.
#define GE_INVALID(label) label STYLE_BLUE " "

// The dump lines: black label padded to its width, blue, one blank (two for the image block's
// rows), the value.
extern const Field_Dump GE_Dump_24;
extern const Field_Dump GE_Dump_23;
// The image block's rows: 29 characters and two blanks, and the forms of the rows that differ.
extern const Field_Dump GE_Image_Dump, GE_Image_Dump_23, GE_Image_Dump_28, GE_Image_Dump_30;

// The code tables of the blocks, with their invalid lines. A reader of another generation whose
// table is shorter takes the first entries through Field_Codes_First.
extern const Field_Codes GE_Detector_Types, GE_Tube_Types, GE_DAS_Types, GE_Patient_Sexes,
    GE_Trauma_Flags, GE_Exam_Formats, GE_Patient_Statuses, GE_Serie_Types, GE_Scan_Types,
    GE_Patient_Positions, GE_Patient_Entries, GE_Contrast_Modes, GE_Scout_Types,
    GE_Continuous_Flags;
extern const Field_Code GE_Age_Unit_Codes[4];

// The title line of a block: black, emphasis, the title.
void GE_Dump_Title(HWND ctx, const char* title);
// The image block's title by the record's compression code (none for codes other than 1 to 4).
void GE_Dump_Image_Title(HWND ctx, const Brin_Image* ima);

// A dump date: the local time of seconds as "%d %b %Y  %H:%M:%S" into text (60 bytes); an
// empty text for 0, a negative count or a time the C library cannot convert.
void GE_Dump_Date(int64_t seconds, char* text);
constexpr size_t GE_DUMP_DATE_SIZE = 60;

// Setters of rows that several generations share (their rows name the offsets).
// Age: a 32-bit row over the i16 value and the u16 unit after it; prints its own line. The
// line ("45 Years", or "3 (invalid!) 4" for a unit outside the table) and the store it makes
// (weeks into days; a unit outside stores nothing).
int GE_Set_Age(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
void GE_Dump_Age(HWND ctx, const Field_Row& row, const Field_Value& value, int age, int unit);
void GE_Store_Age(Brin_Image* ima, int age, int unit);
// The patient history: the label line, then a line of the text alone (the row's format).
int GE_Dump_History(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// modality 'CT' when the exam type starts with "CT", else 'MR'.
int GE_Set_Modality(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// A count of seconds shown as a dump date ("Last Change:"); prints its own line.
int GE_Dump_Date_Row(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// The series' scan type on CT: SCOUT, AXIAL or SCRN SAVE.
int GE_Add_Scan_Type(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// Patient position and entry by their tables; a code outside sets 0.
int GE_Set_Position(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
int GE_Set_Entry(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// The magnet strength in tesla (value / 10,000); prints its own line.
int GE_Set_Magnet(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// The image block's common steps: the duration by modality (own line), the contrast copies by
// mode (the agents stand 34 and 19 bytes before the mode), the plane type (own line), the
// spacing by modality and the scout type's plane bit.
int GE_Set_Scan_Time(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
int GE_Copy_Contrast(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
int GE_Add_Plane_Type(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
int GE_Set_Spacing(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
int GE_Add_Scout_Type(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// The date and time of the study or of the image from a count of seconds; prints its own line.
int GE_Set_Study_Date(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
int GE_Set_Image_Date(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
// The image geometry from the three corners (top left, top right, bottom right: nine floats
// from offset corners on) and the pixel spacing.
void GE_Set_Geometry(Brin_Image* ima, const unsigned char* block, uint32_t corners);
// Whether the record is a CT image ('CT'); every other modality counts as MR.
bool GE_Is_CT(const Brin_Image* ima);

// The number a row read: a code row's value holds its code's value, not the code.
int64_t GE_Code_Of(const Field_Value& value);

// Reads rows from a block of the bytes the structure reader vouched for (big-endian).
int GE_Read_Rows(HWND ctx, Brin_Image* ima, const Field_Row* rows, size_t count,
                 const unsigned char* block, uint32_t bytes, const Field_Dump& dump);
template <size_t N>
int GE_Read_Rows(HWND ctx, Brin_Image* ima, const Field_Row (&rows)[N], const unsigned char* block,
                 uint32_t bytes, const Field_Dump& dump)
{
  return GE_Read_Rows(ctx, ima, rows, N, block, bytes, dump);
}

// ---- the blocks of 5.x and of a generation that moved their fields -----------------------------

// Where a generation's fields stand against the 5.x rows of a table: a row at offset `from` or
// later stands `by` bytes further on (the shifts in rising order of from; the last one at or
// below a row's offset counts).
struct GE_Shift {
  uint32_t from;
  int32_t by;  // an older generation's fields may stand earlier
};
// A 5.x row, by its 5.x offset, that the generation serves with another setter (NULL: the row
// only prints), and, for a generation that stores its 16-bit codes signed, reads as another type
// (FIELD_NONE: the 5.x row's).
struct GE_Setter {
  uint32_t offset;
  Field_Store_Fct store;
  uint8_t type = FIELD_NONE;
};
// How a generation lays out the 5.x rows of a block: the shifts, the setters it swaps, and the
// last 5.x offset of a row it has (the rows after it are not in its block).
struct GE_Layout {
  const GE_Shift* shifts;
  size_t shift_count;
  const GE_Setter* setters;
  size_t setter_count;
  uint32_t last;
  // The first 5.x offset of a row it has, for a generation that has only a span of a table's
  // rows (the rows before it are not in its block).
  uint32_t first = 0;
};
constexpr uint32_t GE_ALL_ROWS = UINT32_MAX;
template <size_t S, size_t T>
constexpr GE_Layout GE_Layout_Of(const GE_Shift (&shifts)[S], const GE_Setter (&setters)[T],
                                 uint32_t last)
{
  return {shifts, S, setters, T, last};
}
template <size_t S>
constexpr GE_Layout GE_Layout_Of(const GE_Shift (&shifts)[S], uint32_t last)
{
  return {shifts, S, nullptr, 0, last};
}
// A layout of the rows from 5.x offset first to last.
template <size_t S, size_t T>
constexpr GE_Layout GE_Layout_Span(const GE_Shift (&shifts)[S], const GE_Setter (&setters)[T],
                                   uint32_t first, uint32_t last)
{
  return {shifts, S, setters, T, last, first};
}
template <size_t S>
constexpr GE_Layout GE_Layout_Span(const GE_Shift (&shifts)[S], uint32_t first, uint32_t last)
{
  return {shifts, S, nullptr, 0, last, first};
}
// Where a 5.x offset stands in the layout (NULL: the 5.x layout).
uint32_t GE_Moved(const GE_Layout* layout, uint32_t offset);
// The rows of a 5.x table as the layout has them, into out (room for count rows): each row
// moved and served by the layout's setter, those before its first or past its last left out.
// The number written.
size_t GE_Layout_Rows(const Field_Row* rows, size_t count, const GE_Layout& layout, Field_Row* out);

// The block readers of 5.x over a layout (NULL: 5.x's own): the titles and the rows of each
// block, read from a block of bytes (the structure reader vouched for them). The exam block:
// its head, the CT or the MR rows by the exam type, then the rest. The image block: the title,
// the common rows (the corners last, 36 bytes from the corners on, then a 4-byte text), the
// geometry, then the part reader of the modality; the modality parts follow the common rows.
typedef int (*GE_Image_Part_Fct)(HWND ctx, const unsigned char* block, Brin_Image* ima);
// The suite block's rows (its title the caller's).
int GE_Read_Suite(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                  const GE_Layout* layout);
int GE_Read_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                 const GE_Layout* layout);
// The exam block's CT rows (the detector) or its MR rows (the magnet) alone.
int GE_Read_Exam_Kind(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                      const GE_Layout* layout, bool ct);
int GE_Read_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                  const GE_Layout* layout);
int GE_Read_Image(HWND ctx, const unsigned char* block, Brin_Image* ima, const GE_Layout* layout,
                  GE_Image_Part_Fct ct, GE_Image_Part_Fct mr);
int GE_Read_Image_CT(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                     const GE_Layout* layout);
int GE_Read_Image_MR(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                     const GE_Layout* layout);
// The image block's common rows alone (without the geometry), over a layout of a span of them.
int GE_Read_Image_Rows(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                       const GE_Layout& layout);
// The MR part's rows without its title.
int GE_Read_Image_MR_Rows(HWND ctx, const unsigned char* block, Brin_Image* ima, uint32_t bytes,
                          const GE_Layout* layout);

// The date and time of a count of seconds (a negative count leaves both as they were).
void GE_Set_Date_Time(Brin_Date* date, Brin_Time* time, int64_t seconds);

// Rows only printed through the code texts of local_Ge_Signa_5.h, and the magnet strength in
// tesla (value / 10,000).
int GE_Dump_Scan_Mode(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
int GE_Dump_SFOV(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
int GE_Dump_Recon(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);
int GE_Dump_Magnet(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value);

// A row's dump line with text as its value, in the row's form.
void GE_Dump_Text(HWND ctx, const Field_Row& row, const Field_Value& value, const char* text);
