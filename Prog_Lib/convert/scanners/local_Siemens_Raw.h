// What the readers of Siemens' own header blocks (NUMARIS 1 and 2, Somatom Plus, Plus 4, AR and
// Vision) share: the maker's name, their emphasised titles and the dump lines they make of
// values of their own, the bits stored from a largest pixel value, the study number a file name
// carries, and the code of a side letter.
#pragma once
#include <cstdint>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_image.h"
#include "win_types.h"

// Registers the header reader of one of these formats, whose compressed records have no decoder:
// they are refused as "SIEMENS NATIVE" images.
void Siemens_Native_Register(uint16_t format, Brin_Header_Reader_Fct reader);

// "SIEMENS" into g4.manufacturer when it is unset: 1, or 0 after the strdup pair.
int Siemens_Set_Manufacturer(HWND ctx, Brin_Image* ima);

// A title line in emphasis, after the normal colour.
void Siemens_Dump_Title(HWND ctx, const char* title);

// A section that is a title and a table of rows: the trace line of its reader ("in reader()"),
// the title, then the rows read from the section. 1, or the rows' 0.
int Siemens_Read_Titled_Rows(HWND ctx, Brin_Image* ima, const Field_Block& section,
                             const char* reader, const char* title, const Field_Table& rows,
                             const Field_Dump& dump);

// A dump line of a value the reader formatted itself (file text passes as text).
void Siemens_Dump_Text(HWND ctx, const Field_Dump& dump, const char* label, const char* text);

// Setters (FIELD_OWN_AT) of the dump line of three integers that follow each other from the
// row's offset on, 16-bit words or 32-bit longs, through the row's format, a format of the
// reader's own (its conversions may name their argument, "%3$d", to show the integers in another
// order).
int Siemens_Dump_Three_Words(HWND ctx, Brin_Image* ima, const Field_Row& row,
                             const Field_Value& value);
int Siemens_Dump_Three_Longs(HWND ctx, Brin_Image* ima, const Field_Row& row,
                             const Field_Value& value);

// A header block of length bytes that must hold size: 1, or 0 after the end-of-file text.
int Siemens_Block_Holds(HWND ctx, const Brin_Image* ima, const unsigned char* block,
                        uint32_t length, uint32_t size);

// The pixels of the Siemens CT headers: one plane of 16-bit unsigned samples, 12 bits stored,
// real value = stored value - 1024.
void Siemens_CT_Pixels(Brin_Image* ima);

// A dump line of a number in decimal.
void Siemens_Dump_Number(HWND ctx, const Field_Dump& dump, const char* label, int64_t number);

// The dump line "Entry[i]:" of a directory entry's two words ("%04x x %04x").
void Siemens_Dump_Entry(HWND ctx, const Field_Dump& dump, int i, uint16_t first, uint16_t second);

// A section of a header block that the block's directory places: its name (in the
// out-of-bounds text), its directory entry, the bytes its decoder reads from its start, and the
// decoder.
struct Siemens_Section {
  const char* name;
  int entry;
  uint32_t extent;
  int (*decode)(HWND ctx, Brin_Image* ima, const Field_Block& section);
};
// What a section's decoder is handed: the section's extent, or the rest of the block (for
// dump texts that run on to their NUL).
enum Siemens_Section_Span { SECTION_EXTENT, SECTION_TO_BLOCK_END };
// Decodes the section that starts offset bytes into the block. One that does not lie inside it
// (a negative offset, or an extent past the block's end) gets the error "Part of the header
// (=name) is out of bounds!" and is passed over. 1, or the decoder's 0.
int Siemens_Read_Section(HWND ctx, Brin_Image* ima, const Field_Block& block,
                         const Siemens_Section& section, int64_t offset, Siemens_Section_Span span);

// The text of width bytes at offset of the block, ending earlier at a NUL or at the block's end.
std::string Siemens_Text_At(const Field_Block& block, size_t offset, size_t width);

// Stores text through the row of the record field it names (its policy and its allocation
// message): 1, or 0 after the strdup pair.
int Siemens_Store_Text(HWND ctx, Brin_Image* ima, const Field_Row& row, const char* text);

// Setter of a largest pixel value v: g2.pix_size = the whole part of log2(v + 2) + 0.0001, v + 1
// formed in 16 bits as the scanners' software formed it; 0 where the logarithm is undefined.
int Siemens_Set_Bits_Stored(HWND ctx, Brin_Image* ima, const Field_Row& row,
                            const Field_Value& value);

// The study number a file name (without folder and extension) carries before its first '-':
// with DIGITS_ONLY the leading digits, none when another character comes first ("1234-5" gives
// 1234, "12A4-5" none); with DIGITS_AMONG_OTHERS every digit, the other characters skipped
// ("ab1c2-9" gives 12). At most Siemens_Study_Number_Max digits are kept; NULL gives none.
enum Siemens_Study_Digits { DIGITS_ONLY, DIGITS_AMONG_OTHERS };
constexpr size_t Siemens_Study_Number_Max = 79;
std::string Siemens_Study_Number(const char* name, Siemens_Study_Digits digits);

// A side letter and the axis code it gives, in a reader's table of letters.
struct Siemens_Side {
  char letter;
  uint8_t code;
};
// The code of letter in sides, or 0 when the letter is not there.
template <size_t N>
uint8_t Siemens_Side_Code(const Siemens_Side (&sides)[N], unsigned char letter)
{
  for (const Siemens_Side& side : sides)
    if (static_cast<unsigned char>(side.letter) == letter)
      return side.code;
  return 0;
}
