// Toshiba Flexart and Excelart VF files (format 67): a file of blocks without a table of contents.
// The block scan finds the "VF" header blocks and the "AA" allocation tables by their markers,
// records the sub-blocks the tables name and takes everything in between for gaps, of which the
// long ones hold raw pixels; the blocks are kept sorted by offset for the walk of the header
// blocks. The patient database beside the file gives the examination's patient and study texts.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "utility_byte_order.h"
#include "utility_input.h"
#include "win_types.h"

// What a block of the scan is; the name (Toshiba_VF_Kind_Name) comes from the upper 16 bits.
enum VF_Block_Kind : uint32_t {
  VF_KIND_GAP = 0,         // "--"
  VF_KIND_VF = 0x10000,    // "VF", a header block
  VF_KIND_AA = 0x20000,    // "AA", an allocation table
  VF_KIND_II = 0x30000,    // "II", a gap long enough to hold raw pixels
  VF_KIND_BB = 0x40000,    // "BB", a sub-block an allocation table names
};

// Gaps longer than this many bytes hold raw image data.
constexpr uint32_t VF_Raw_Gap_Bytes = 32768;

// One block found by the scan.
struct VF_Block {
  uint8_t use_count;  // a header block: 1 once walked; an image block: the links that found it
  uint32_t kind;      // VF_Block_Kind
  uint32_t offset;    // in the file
  uint32_t size;      // bytes
  uint32_t link;         // printed by the block dump; always 0
  uint32_t child_count;  // printed by the block dump; always 0
};

// The working state of one file of the family: the whole file, its blocks in offset order once
// the scan ends, and what the first header block says of the pixel data. Reset per file.
struct Toshiba_VF_Family {
  const unsigned char* buffer;  // the whole file (the reader's, not owned here)
  uint32_t size;                // bytes in buffer
  VF_Block* blocks;             // malloc array of count blocks, sorted by offset after the scan
  uint32_t count;
  uint32_t room;                // blocks the array holds
  uint8_t full;                 // a block record could not be allocated: the scan ends
  uint8_t embedded;             // the pixel data are in the file (parameter code 5 of 0)
  uint32_t type_count[256];     // header blocks found per type byte (for the trace)
};
extern Toshiba_VF_Family Toshiba_VF;

// Whether n bytes from at lie inside the buffer, and the values there once checked.
inline bool Toshiba_VF_Fits(uint64_t at, uint64_t n)
{
  return at <= Toshiba_VF.size && n <= Toshiba_VF.size - at;
}
inline uint32_t Toshiba_VF_U32(Byte_Order_Mode mode, uint64_t at)
{
  return static_cast<uint32_t>(Util_Get_Long(mode, Toshiba_VF.buffer + at));
}
inline uint16_t Toshiba_VF_U16(Byte_Order_Mode mode, uint64_t at)
{
  return static_cast<uint16_t>(Util_Get_Short(mode, Toshiba_VF.buffer + at));
}

// A title of the reader's traces between two lines of '=' and empty lines (level 12).
void Toshiba_VF_Trace_Title(HWND owner, const char* title);

// A text of the record set only while it is still empty: 1, or 0 after the strdup pair.
int Toshiba_VF_Set_Text_Once(HWND owner, char** field, const char* text, const char* var);

// Frees the block list and starts a new file: no buffer, no block, the data embedded.
void Toshiba_VF_Family_Reset(void);

// The scan of the whole file held in Toshiba_VF.buffer (file_size bytes at most are looked at):
// the number of blocks in the list, which is sorted by offset.
uint32_t Step_1_Analyse_VF(HWND owner, Byte_Order_Mode mode, uint32_t file_size);

// Records the header block at pos; the end of the block (after its link chain), never past the
// buffer.
uint64_t Toshiba_VF_Add_VF_Block(HWND owner, Byte_Order_Mode mode, uint64_t pos);

// Records the allocation table at pos with the sub-blocks of its used chain: the end of the
// table, or -1 when pos holds no allocation table (or one that passes the buffer's end).
int64_t Toshiba_VF_Add_AA_Block(HWND owner, Byte_Order_Mode mode, uint64_t pos);

// Records a gap of end - start bytes at start; end.
uint64_t Toshiba_VF_Add_Gap_Block(HWND owner, uint64_t start, uint64_t end);

// The block that starts exactly at offset, or NULL (offset 0, an offset past the first record's
// file_size, or one that starts no block; the last two traced).
VF_Block* Toshiba_VF_Find_Block(HWND owner, uint32_t offset, Brin_Image** list);

// The name of a block kind: "--", "VF", "AA", "II" or "BB" ("??" for another).
const char* Toshiba_VF_Kind_Name(uint32_t kind);

// One trace line per block at level: "%s[%04d] %s [%08X] size:%08X".
void Toshiba_VF_Print_Blocks(HWND owner, const char* prefix, int level);

// Reads the Flexart patient database open in db for the VF file of ima (its name keys the
// entry, its g2.pix_swap is the byte order): the matching entry's patient and study items go
// into ima. 1 when the entry was found, else 0.
int Toshiba_VF_Read_db_A(HWND owner, Conv_Input* db, Brin_Image* ima);

// ---- the reader of format 67 -----------------------------------------------------------------

// List reader of format 67: the patient databases in the parent folder, the block scan, the
// walk of every top-level header block and one record per image (or stack of raw slices). The
// grown list, or NULL after the reported refusal (the list is then freed). Files only.
Brin_Image** Toshiba_VF_Read_Header(HWND owner, Brin_Image** list);

// Walks the header block and, through its child links, the blocks below it, at depth: values
// into the reader's state, one record per image link. 1, or 0 when the walk failed (a block
// walked twice, a value outside the file, an entry table past it, a memory failure, a tree
// deeper than the reader follows).
int Step_3_Analyse_VF(HWND owner, Byte_Order_Mode mode, Brin_Image*** list, VF_Block* block,
                      int depth);

// The record of an image of size bytes at offset (in the VF file or in its separate data file):
// 1, or 0 when the image passes the end of its file or no record could be made.
int Toshiba_VF_Add_Image(HWND owner, Byte_Order_Mode mode, Brin_Image*** list, uint32_t offset,
                         uint32_t size);

// The record of a stretch of raw pixels no link used: the number of slices of a stack in the
// first record, 1 for a single image, 0 when no record was made.
int Toshiba_VF_Add_Raw_Image(HWND owner, Byte_Order_Mode mode, Brin_Image*** list,
                             uint32_t offset, uint32_t size);

// The row length in pixels that makes bytes of 16-bit pixels vary least from row to row, or 0
// when no width stands out or the stretch is over 8 MB (too long to search).
int Toshiba_VF_Guess_Width(HWND owner, Byte_Order_Mode mode, const unsigned char* data,
                           uint32_t bytes);

// Trace dump of one header block at level.
void Plumet_VF(HWND owner, Byte_Order_Mode mode, const VF_Block* block, const char* prefix,
               int level);

// Puts the list reader of format 67 into the format table.
void Toshiba_VF_Register(void);
