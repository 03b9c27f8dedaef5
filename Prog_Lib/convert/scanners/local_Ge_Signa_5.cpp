// GE Signa 5 files: the IMGF header and its section table, the three block layouts, the
// generation of the file, the private storage of the packed and compressed forms, and the texts
// of the codes the block readers print.
#include "local_Ge_Signa_5.h"

#include <cstdlib>
#include <cstring>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_input.h"
#include "local_Ge_Signa_4_header.h"
#include "local_Ge_Signa_5B_header.h"
#include "local_Ge_Signa_5_header.h"
#include "local_Ge_Signa_5_image.h"
#include "utility_byte_order.h"
#include "utility_message.h"

// The blocks each generation's readers read: a block shorter than this is refused before its
// reader runs. Signa 4.x blocks always have their fixed lengths.
const GE_Signa_Generation GE_Signa_5x = {
    "Signa 5.x", GE_SIGNA_5_Header_Suite, GE_SIGNA_5_Header_Exam, GE_SIGNA_5_Header_Serie,
    GE_SIGNA_5_Header_Image, GE_SIGNA_5_SUITE_BYTES, GE_SIGNA_5_EXAM_BYTES,
    GE_SIGNA_5_SERIES_BYTES, GE_SIGNA_5_IMAGE_CT_BYTES, GE_SIGNA_5_IMAGE_MR_BYTES};
const GE_Signa_Generation GE_Signa_5B = {
    "Signa 5B", GE_SIGNA_5_Header_Suite, GE_SIGNA_5B_Header_Exam, GE_SIGNA_5B_Header_Serie,
    GE_SIGNA_5B_Header_Image, GE_SIGNA_5_SUITE_BYTES, GE_SIGNA_5B_EXAM_BYTES,
    GE_SIGNA_5B_SERIES_BYTES, GE_SIGNA_5B_IMAGE_CT_BYTES, GE_SIGNA_5B_IMAGE_MR_BYTES};
const GE_Signa_Generation GE_Signa_4x = {
    "Signa 4.x", GE_SIGNA_4_Header_Suite, GE_SIGNA_4_Header_Exam, GE_SIGNA_4_Header_Serie,
    GE_SIGNA_4_Header_Image, GE_SIGNA_4_SUITE_BYTES, GE_SIGNA_4_EXAM_BYTES,
    GE_SIGNA_4_SERIES_BYTES, GE_SIGNA_4_IMAGE_CT_BYTES, GE_SIGNA_4_IMAGE_MR_BYTES};

namespace {

constexpr Byte_Order_Mode Big_Endian = 1;

// Where "IMGF" may stand when the file does not begin with it: 0xC00 + 0 to 251.
constexpr uint64_t Scan_Start = 0xC00;
constexpr size_t Scan_Window = 256;
constexpr size_t Scan_Last = 251;
constexpr size_t Imgf_Size = 156;

constexpr int64_t Suite_Size = 114;
constexpr int64_t Exam_Size = 1024;
constexpr int64_t Series_Size = 1020;
constexpr int64_t Fixed_Image_Size = 1022;
constexpr int64_t Signa_4_Image_Size = 1024;
// The fixed direct layout: blocks one after another from a start below this.
constexpr int64_t Fixed_Start_Limit = 152;
// The data-base layout: the identifier section stands at or before this.
constexpr int64_t Data_Base_Last_Identifier = 124;
constexpr int64_t Prefix_Size = 16;
constexpr int64_t Signa_4_Suite_Start = 69;  // from the data-base section
constexpr int64_t Signa_4_Exam_Window = 1024;
constexpr int64_t Signa_4_Window = 10240;
// A moved block's ID stands at most this many bytes late.
constexpr size_t Move_Limit = 19;

#define SIGNA_HEADER "GE SIGNA_5 header's"
const char Bad_Magic_Scan[] = "    " STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_EMPH_OFF STYLE_BLACK
                              " Bad Magic Number in " SIGNA_HEADER;
const char Bad_Magic[] = MSG_ERROR_HEAD "Bad Magic Number in " SIGNA_HEADER;
const char Bad_Control[] = MSG_ERROR_HEAD "Bad control block in " SIGNA_HEADER;
const char Bad_Suite[] = MSG_ERROR_HEAD "Bad suite ID in " SIGNA_HEADER;
const char Bad_Block[] = MSG_ERROR_HEAD "Bad header block in " SIGNA_HEADER;

void Refuse(HWND ctx, const char* text)
{
  Util_Message(ctx, Msg_Level_Error, "%s", text);
}

int32_t Word(const unsigned char* header, uint32_t offset)
{
  return Util_Get_Long(Big_Endian, header + offset);
}

// ---- the IMGF header words -------------------------------------------------------------------

enum Word_Trace : uint8_t { WORD_DECIMAL, WORD_OFFSET, WORD_BYTE, WORD_WINDOW, WORD_SILENT };

struct Imgf_Word {
  uint32_t offset;
  const char* label;  // the trace's name of the word
  uint8_t trace;      // Word_Trace
  void (*set)(Brin_Image* ima, int64_t base, int32_t value);  // NULL: traced only
};

uint16_t Low_16(int32_t value)
{
  return static_cast<uint16_t>(static_cast<uint32_t>(value));
}

// The pixels' position counts from the base; one past what a record holds cannot be read.
void Set_File_Offset(Brin_Image* ima, int64_t base, int32_t value)
{
  uint64_t position = static_cast<uint64_t>(base) + static_cast<uint32_t>(value);
  ima->file_offset = position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position);
}

const Imgf_Word Imgf_Words[] = {
    {4, "offset", WORD_OFFSET, Set_File_Offset},
    {8, "x", WORD_DECIMAL, [](Brin_Image* ima, int64_t, int32_t v) { ima->x = Low_16(v); }},
    {12, "y", WORD_DECIMAL, [](Brin_Image* ima, int64_t, int32_t v) { ima->y = Low_16(v); }},
    {16, "pix_store", WORD_DECIMAL,
     [](Brin_Image* ima, int64_t, int32_t v) { ima->g2.pix_store = Low_16(v); }},
    {20, "compression", WORD_BYTE,
     [](Brin_Image* ima, int64_t, int32_t v) {
       ima->g2.compression = static_cast<uint8_t>(static_cast<uint32_t>(v));
     }},
    // The display window's width comes before its level, as the format's header declares them.
    {24, "Window", WORD_WINDOW,
     [](Brin_Image* ima, int64_t, int32_t v) { ima->g2.window_width = v; }},
    {28, "level", WORD_SILENT,
     [](Brin_Image* ima, int64_t, int32_t v) { ima->g2.window_center = v; }},
    {32, "pix_fill", WORD_DECIMAL,
     [](Brin_Image* ima, int64_t, int32_t v) {
       ima->g2.pix_fill = static_cast<int16_t>(Low_16(v));
     }},
    {36, "img_ovrflow", WORD_DECIMAL, nullptr},
    {40, "img_undflow", WORD_DECIMAL, nullptr},
    {44, "img_top_offset", WORD_DECIMAL, nullptr},
    {48, "img_bot_offset", WORD_DECIMAL, nullptr},
};

void Read_Words(HWND ctx, Brin_Image* ima, const unsigned char* header, int64_t base)
{
  for (const Imgf_Word& word : Imgf_Words) {
    int32_t value = Word(header, word.offset);
    if (word.set != nullptr)
      word.set(ima, base, value);
    switch (word.trace) {
      case WORD_OFFSET:
        Util_Message(ctx, MSG_TRACE_2, "--> %s: %06x", word.label, ima->file_offset);
        break;
      case WORD_BYTE:
        Util_Message(ctx, MSG_TRACE_2, "--> %s: %d", word.label,
                     static_cast<int8_t>(ima->g2.compression));
        break;
      case WORD_WINDOW:
        Util_Message(ctx, MSG_TRACE_2, "--> Window: %d  / level: %d", value, Word(header, 28));
        break;
      case WORD_DECIMAL:
        Util_Message(ctx, MSG_TRACE_2, "--> %s: %d", word.label, value);
        break;
      default:
        break;
    }
  }
}

// ---- the section table -----------------------------------------------------------------------

constexpr int32_t No_Limit = -1;

struct Section {
  const char* trace;    // "--> <label>: ", padded as the trace lines show it
  uint32_t position;    // the word of its position (from the base)
  uint32_t length;      // the word of its length
  int32_t limit;        // the longest length accepted, or No_Limit
  bool direct_only;     // the limit holds in the direct layouts only
  bool raw;             // traced at its position without the base
};

const Section Sections[] = {
    {"--> unique image identifier: ", 56, 60, 94, false, false},
    {"--> unpack header: ", 64, 68, 4106, false, false},
    {"--> compression: ", 72, 76, 4106, false, false},
    {"--> histo cntrl data: ", 80, 84, 2078, false, false},
    {"--> text plane data: ", 88, 92, No_Limit, false, false},
    {"--> graphic plane data: ", 96, 100, No_Limit, false, false},
    {"--> data base: ", 104, 108, 3280, true, false},
    {"--> user defined: ", 116, 120, No_Limit, false, false},
    {"--> suite header:  ", 124, 128, No_Limit, false, true},
    {"--> exam header:   ", 132, 136, No_Limit, false, true},
    {"--> series header: ", 140, 144, No_Limit, false, true},
    {"--> image header:  ", 148, 152, No_Limit, false, true},
};

// Traces and checks the section table; *data_base tells the layout. A limited length must also
// not be negative: the unpack and compression lengths are allocated and read as sizes.
int Check_Sections(HWND ctx, const unsigned char* header, int64_t base, bool* data_base)
{
  for (const Section& section : Sections) {
    int32_t length = Word(header, section.length);
    int64_t position = Word(header, section.position) + (section.raw ? 0 : base);
    Util_Message(ctx, MSG_TRACE_2, "%s%d bytes at 0x%04x", section.trace, length,
                 static_cast<unsigned>(position));
    if (section.position == 56)
      *data_base = position <= Data_Base_Last_Identifier;
    bool limited = section.limit != No_Limit && !(section.direct_only && *data_base);
    if (limited && (length < 0 || length > section.limit)) {
      Refuse(ctx, Bad_Control);
      return 0;
    }
  }
  return 1;
}

// ---- blocks ----------------------------------------------------------------------------------

// A block read from the input, owned.
struct Block {
  unsigned char* bytes = nullptr;
  uint64_t size = 0;
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { free(bytes); }
};

// Reads length bytes at position into block (replacing what it held). A negative length is
// refused as a bad section; a position or length outside the input by the cursor.
int Read_Block(HWND ctx, Conv_Input* in, int64_t position, int64_t length, const char* var,
               Block* block)
{
  if (length < 0) {
    Refuse(ctx, Bad_Control);
    return 0;
  }
  free(block->bytes);
  block->bytes = nullptr;
  block->size = 0;
  if (!Conv_Input_Seek(ctx, in, static_cast<uint64_t>(position)))
    return 0;
  block->bytes = Conv_Input_Read_Buffer(ctx, in, static_cast<size_t>(length), var);
  if (block->bytes == nullptr)
    return 0;
  block->size = static_cast<uint64_t>(length);
  return 1;
}

// The first position 0 to last of block where id stands, or -1.
int64_t Find_Id(const Block& block, const unsigned char* id, uint64_t last)
{
  for (uint64_t i = 0; i <= last && i + 4 <= block.size; ++i)
    if (memcmp(block.bytes + i, id, 4) == 0)
      return static_cast<int64_t>(i);
  return -1;
}

bool Suite_Id_Valid(const unsigned char* id)
{
  for (int i = 0; i < 4; ++i) {
    unsigned char c = id[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ' '))
      return false;
  }
  return true;
}

// The four blocks of a file, where they stand and what the reader found on the way.
struct Signa_Blocks {
  Block suite, exam, series, image;
  int64_t exam_at = 0, series_at = 0, image_at = 0;
  int64_t image_length = 0;
  bool exam_moved = false;
  bool signa_4 = false;
};

struct Direct_Traces {
  const char* data;   // "--> exam header data: "
  const char* id;     // "--> exam header:    "
  const char* moved;  // "--> exam header moved: "
  const char* var;
};
const Direct_Traces Exam_Traces = {"--> exam header data: ", "--> exam header:    ",
                                   "--> exam header moved: ", "exam"};
const Direct_Traces Series_Traces = {"--> series header data: ", "--> series header:  ",
                                     "--> series header moved: ", "serie"};
const Direct_Traces Image_Traces = {"--> image header data: ", "--> image header:   ",
                                    "--> image header moved: ", "image"};

// Reads a block of a direct layout at *position; when the suite ID does not open it, finds the
// ID up to 19 bytes late, reads the block again there and gives the move (0 when none).
int Read_Direct_Block(HWND ctx, Conv_Input* in, const Direct_Traces& traces,
                      const unsigned char* id, int64_t* position, int64_t length, Block* block,
                      int64_t* moved)
{
  *moved = 0;
  Util_Message(ctx, MSG_TRACE_2, "%s%d bytes at 0x%04x", traces.data, static_cast<int>(length),
               static_cast<unsigned>(*position));
  if (!Read_Block(ctx, in, *position, length, traces.var, block))
    return 0;
  Util_Message(ctx, MSG_TRACE_2, "%s%4.4s", traces.id, reinterpret_cast<const char*>(block->bytes));
  int64_t at = Find_Id(*block, id, Move_Limit);
  if (at < 0) {
    Refuse(ctx, Bad_Block);
    return 0;
  }
  if (at == 0)
    return 1;
  *moved = at;
  *position += at;
  Util_Message(ctx, MSG_TRACE_2, "%s%d bytes at 0x%04x", traces.moved, static_cast<int>(at),
               static_cast<unsigned>(*position));
  return Read_Block(ctx, in, *position, length, traces.var, block);
}

// Layouts 1 and 2: the blocks at the table's positions, or one after another from a start.
int Read_Direct(HWND ctx, Brin_Image* ima, Conv_Input* in, const unsigned char* header,
                int64_t base, Signa_Blocks* blocks)
{
  int64_t suite_at = 0;
  bool standard = Word(header, 128) == Suite_Size && Word(header, 136) == Exam_Size &&
                  Word(header, 144) == Series_Size;
  if (standard) {
    suite_at = base + Word(header, 124);
    blocks->exam_at = base + Word(header, 132);
    blocks->series_at = base + Word(header, 140);
    blocks->image_at = base + Word(header, 148);
    blocks->image_length = Word(header, 152);
  } else {
    int64_t start = base + Word(header, 80);
    if (start != 0 && start < Fixed_Start_Limit)
      ima->g2.pix_sign = 1;
    else
      start = 0;
    suite_at = start;
    blocks->exam_at = start + Suite_Size;
    blocks->series_at = start + Suite_Size + Exam_Size;
    blocks->image_at = start + Suite_Size + Exam_Size + Series_Size;
    blocks->image_length = Fixed_Image_Size;
  }

  Util_Message(ctx, MSG_TRACE_2, "--> suite header data: %d bytes at 0x%04x",
               static_cast<int>(Suite_Size), static_cast<unsigned>(suite_at));
  if (!Read_Block(ctx, in, suite_at, Suite_Size, "suite", &blocks->suite))
    return 0;
  const unsigned char* id = blocks->suite.bytes;
  Util_Message(ctx, MSG_TRACE_2, "--> suite header:   %4.4s", reinterpret_cast<const char*>(id));
  if (!Suite_Id_Valid(id)) {
    Refuse(ctx, Bad_Suite);
    return 0;
  }

  int64_t moved = 0;
  if (!Read_Direct_Block(ctx, in, Exam_Traces, id, &blocks->exam_at, Exam_Size, &blocks->exam,
                         &moved))
    return 0;
  blocks->exam_moved = moved != 0;
  blocks->series_at += moved;
  blocks->image_at += moved;
  if (!Read_Direct_Block(ctx, in, Series_Traces, id, &blocks->series_at, Series_Size,
                         &blocks->series, &moved))
    return 0;
  blocks->image_at += moved;
  return Read_Direct_Block(ctx, in, Image_Traces, id, &blocks->image_at, blocks->image_length,
                           &blocks->image, &moved);
}

// A Signa 4.x block: the first place in the window read at *position where the suite ID
// stands; the block is read there and *position moves past it.
int Find_Signa_4_Block(HWND ctx, Conv_Input* in, const unsigned char* id, int64_t window,
                       int64_t length, const char* trace, const char* missing, const char* var,
                       int64_t* position, Block* block)
{
  Block search;
  if (!Read_Block(ctx, in, *position, window, "mom", &search))
    return 0;
  // The ID is looked for up to five bytes before the window's end.
  int64_t at = Find_Id(search, id, static_cast<uint64_t>(window - 5));
  if (at < 0) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "%s", missing);
    return 0;
  }
  *position += at;
  Util_Message(ctx, MSG_TRACE_2, "%s%d bytes at 0x%04x", trace, static_cast<int>(length),
               static_cast<unsigned>(*position));
  if (!Read_Block(ctx, in, *position, length, var, block))
    return 0;
  *position += length;
  return 1;
}

// A block of the data-base section read with its prefix length at *position, which moves past it.
int Read_Data_Base_Block(HWND ctx, Conv_Input* in, const char* trace, int32_t length,
                         const char* var, int64_t* position, Block* block)
{
  Util_Message(ctx, MSG_TRACE_2, "%s%d bytes at 0x%04x", trace, length,
               static_cast<unsigned>(*position));
  if (!Read_Block(ctx, in, *position, length, var, block))
    return 0;
  *position += length;
  return 1;
}

// Layout 3: a prefix of four lengths, then the blocks; a suite length other than 114 is a
// Signa 4.x file, whose blocks are found by their ID.
int Read_Data_Base(HWND ctx, Conv_Input* in, const unsigned char* header, int64_t base,
                   Signa_Blocks* blocks)
{
  const int64_t start = base + Word(header, 104);
  Block prefix;
  if (!Read_Block(ctx, in, start, Prefix_Size, "db", &prefix))
    return 0;
  const int32_t suite_length = Word(prefix.bytes, 0);
  Util_Message(ctx, MSG_TRACE_2, "--> suite header data (in DataBase): %d bytes at 0x%04x",
               suite_length, static_cast<unsigned>(start + Prefix_Size));
  blocks->signa_4 = suite_length != Suite_Size;
  int64_t position = blocks->signa_4 ? start + Signa_4_Suite_Start : start + Prefix_Size;
  if (!Read_Block(ctx, in, position, blocks->signa_4 ? Suite_Size : suite_length, "suite",
                  &blocks->suite))
    return 0;
  position += static_cast<int64_t>(blocks->suite.size);
  const unsigned char* id = blocks->suite.bytes;

  if (blocks->signa_4) {
    return Find_Signa_4_Block(ctx, in, id, Signa_4_Exam_Window, Exam_Size,
                              "--> exam header data (in DataBase): ", "Unable to locate Exam header",
                              "exam", &position, &blocks->exam) &&
           Find_Signa_4_Block(ctx, in, id, Signa_4_Window, Series_Size,
                              "--> serie header data (in DataBase): ",
                              "Unable to locate Serie header", "serie", &position, &blocks->series) &&
           Find_Signa_4_Block(ctx, in, id, Signa_4_Window, Signa_4_Image_Size,
                              "--> image header data (in DataBase): ",
                              "Unable to locate Image header", "image", &position, &blocks->image);
  }
  return Read_Data_Base_Block(ctx, in, "--> exam header data (in DataBase): ",
                              Word(prefix.bytes, 4), "exam", &position, &blocks->exam) &&
         Read_Data_Base_Block(ctx, in, "--> serie header data (in DataBase): ",
                              Word(prefix.bytes, 8), "serie", &position, &blocks->series) &&
         Read_Data_Base_Block(ctx, in, "--> image header data (in DataBase): ",
                              Word(prefix.bytes, 12), "image", &position, &blocks->image);
}

// ---- private storage -------------------------------------------------------------------------

// Reads size bytes at position into a new buffer for the storage (NULL and 1 for size 0).
int Read_Section(HWND ctx, Conv_Input* in, int64_t position, uint32_t size, const char* var,
                 unsigned char** buffer)
{
  if (size == 0)
    return 1;
  if (!Conv_Input_Seek(ctx, in, static_cast<uint64_t>(position)))
    return 0;
  *buffer = Conv_Input_Read_Buffer(ctx, in, size, var);
  return *buffer != nullptr;
}

// The unpack and compression sections of the packed and compressed forms, hung on the record.
// Their lengths were checked against their limits.
int Build_Storage(HWND ctx, Brin_Image* ima, Conv_Input* in, const unsigned char* header,
                  int64_t base)
{
  int8_t code = static_cast<int8_t>(ima->g2.compression);
  if (code != GE_SIGNA_5_PACKED && code != GE_SIGNA_5_COMPRESS && code != GE_SIGNA_5_COMPACK)
    return 1;
  GE_SIGNA_5_Comp* comp = static_cast<GE_SIGNA_5_Comp*>(calloc(1, sizeof(GE_SIGNA_5_Comp)));
  if (comp == nullptr) {
    BRIN_CALLOC_ERROR(ctx, "comp", 1, sizeof(GE_SIGNA_5_Comp));
    return 0;
  }
  ima->g2.storage = comp;
  ima->g2.storage_kind = STORAGE_GE_SIGNA_5;
  comp->unpack_size = static_cast<uint32_t>(Word(header, 68));
  if (!Read_Section(ctx, in, base + Word(header, 64), comp->unpack_size, "comp->unpack",
                    &comp->unpack))
    return 0;
  // The address's low 32 bits, as the trace always showed it.
  Util_Message(ctx, MSG_TRACE_2, "--> unpack: %x (size=%d)",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(comp->unpack)),
               static_cast<int>(comp->unpack_size));
  comp->compress_size = static_cast<uint32_t>(Word(header, 76));
  if (!Read_Section(ctx, in, base + Word(header, 72), comp->compress_size, "comp->compress",
                    &comp->compress))
    return 0;
  Util_Message(ctx, MSG_TRACE_2, "--> compress: %x (size=%d)",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(comp->compress)),
               static_cast<int>(comp->compress_size));
  return 1;
}

// ---- the generation's readers ----------------------------------------------------------------

int Run_Reader(HWND ctx, GE_Signa_Block_Fct reader, const Block& block, uint32_t least,
               Brin_Image* ima)
{
  if (block.size < least) {
    Refuse(ctx, Bad_Block);
    return 0;
  }
  return reader(ctx, block.bytes, ima);
}

int Run_Readers(HWND ctx, const GE_Signa_Generation& generation, const Signa_Blocks& blocks,
                Brin_Image* ima)
{
  if (!Run_Reader(ctx, generation.suite, blocks.suite, generation.least_suite, ima) ||
      !Run_Reader(ctx, generation.exam, blocks.exam, generation.least_exam, ima) ||
      !Run_Reader(ctx, generation.series, blocks.series, generation.least_series, ima))
    return 0;
  // The exam reader has set the modality, which chooses the image block's part.
  uint32_t least = ima->modality == BRIN_MODALITY('M', 'R') ? generation.least_image_mr
                                                            : generation.least_image_ct;
  return Run_Reader(ctx, generation.image, blocks.image, least, ima);
}

// The position of "IMGF": 0, or 0xC00 + the first place 0 to 251 where it stands; -1 after the
// refusal.
int64_t Find_Base(HWND ctx, Conv_Input* in)
{
  unsigned char magic[4];
  if (!Conv_Input_Read(ctx, in, magic, sizeof magic))
    return -1;
  if (memcmp(magic, "IMGF", 4) == 0)
    return 0;
  Block window;
  if (!Read_Block(ctx, in, Scan_Start, Scan_Window, "window", &window))
    return -1;
  int64_t at = Find_Id(window, reinterpret_cast<const unsigned char*>("IMGF"), Scan_Last);
  if (at < 0) {
    Util_Message(ctx, MSG_TRACE, "file:%s line:%d", __FILE__, __LINE__);
    Refuse(ctx, Bad_Magic_Scan);
    return -1;
  }
  return static_cast<int64_t>(Scan_Start) + at;
}

int Set_Manufacturer(HWND ctx, Brin_Image* ima)
{
  free(ima->g4.manufacturer);
  ima->g4.manufacturer = strdup("GE");
  if (ima->g4.manufacturer != nullptr)
    return 1;
  BRIN_STRDUP_ERROR(ctx, "ima->g4.manufacturer");
  return 0;
}

// ---- code texts ------------------------------------------------------------------------------

struct Code_Text {
  int code;
  const char* text;
};

template <size_t N>
const char* Text_Of(const Code_Text (&table)[N], int code)
{
  for (const Code_Text& entry : table)
    if (entry.code == code)
      return entry.text;
  return "Unknow";
}

const Code_Text Plane_Texts[] = {
    {1, "Scout"},          {2, "Axial"},           {4, "Sagittal"},
    {8, "Coronal"},        {16, "Oblique"},        {18, "Oblique Axial"},
    {20, "Oblique Sagittal"}, {24, "Oblique Coronal"}, {32, "ParAxial"},
    {64, "Reformated"},    {128, "Projected"},     {256, "Mixed"},
};
const Code_Text Scan_Mode_Texts[] = {
    {1, "Axial mode"},         {2, "Dynamic mode"},      {4, "Scout mode"},
    {8, "Axial Xron mode"},    {16, "Axial Xroff mode"}, {32, "Static Xroff mode"},
    {64, "Static Xron mode"},  {128, "Tube Heat mode"},  {256, "Das mode"},
    {512, "Tube Cal mode"},    {1024, "Biopsy mode"},    {2048, "Cine mode"},
    {4096, "Helical mode"},    {8192, "Rotgencal mode"},
};
const Code_Text SFOV_Texts[] = {
    {1, "Ped Head"}, {2, "Adult Head"}, {4, "Small"}, {8, "Medium"}, {16, "Large"}, {32, "No SfovType"},
};
const Code_Text Recon_Texts[] = {
    {1, "Smooth"}, {2, "Soft"}, {4, "Stand"}, {8, "Detail"},
    {16, "Bone"}, {32, "Edge"}, {64, "Sharp"}, {128, "Experimental"},
};

}  // namespace

int GE_SIGNA_5_Read_Header_2(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  const int64_t base = Find_Base(ctx, in);
  if (base < 0)
    return 0;
  unsigned char header[Imgf_Size];
  if (!Conv_Input_Seek(ctx, in, static_cast<uint64_t>(base)) ||
      !Conv_Input_Read(ctx, in, header, sizeof header))
    return 0;
  if (memcmp(header, "IMGF", 4) != 0) {
    Refuse(ctx, Bad_Magic);
    return 0;
  }
  ima->scan_type = 0;
  if (!Set_Manufacturer(ctx, ima))
    return 0;
  Read_Words(ctx, ima, header, base);
  bool data_base = false;
  if (!Check_Sections(ctx, header, base, &data_base))
    return 0;
  ima->g2.pix_offset = static_cast<float>(Word(header, 112));

  Signa_Blocks blocks;
  // The storage comes before the blocks in the data-base layout and after them otherwise.
  bool read = data_base ? Build_Storage(ctx, ima, in, header, base) &&
                              Read_Data_Base(ctx, in, header, base, &blocks)
                        : Read_Direct(ctx, ima, in, header, base, &blocks) &&
                              Build_Storage(ctx, ima, in, header, base);
  if (!read)
    return 0;
  const GE_Signa_Generation& generation =
      blocks.signa_4 ? GE_Signa_4x : blocks.exam_moved ? GE_Signa_5B : GE_Signa_5x;
  if (!Run_Readers(ctx, generation, blocks, ima))
    return 0;
  Header_Dump_Close(ctx);
  Util_Message(ctx, MSG_TRACE, "--> pix_fill: %d", ima->g2.pix_fill);
  return 1;
}

int GE_SIGNA_5_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_SIGNA_5_Read_Header()");
  Field_One_Image(ima, 1);
  ima->g2.pix_size = 12;
  ima->g2.pix_sign = 0;
  ima->g2.pix_high_bit = 11;
  return Conv_Input_With_Record(ctx, ima, GE_SIGNA_5_Read_Header_2);
}

int GE_SIGNA_5_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_SIGNA_5_Read_Image()");
  switch (static_cast<int8_t>(ima->g2.compression)) {
    case GE_SIGNA_5_RECT:
      return GE_SIGNA_5_Read_Image_Rect(ctx, ima);
    case GE_SIGNA_5_PACKED:
      return GE_SIGNA_5_Read_Image_Packed(ctx, ima);
    case GE_SIGNA_5_COMPRESS:
      return GE_SIGNA_5_Read_Image_Compress(ctx, ima);
    case GE_SIGNA_5_COMPACK:
      return GE_SIGNA_5_Read_Image_Compack(ctx, ima);
    default:
      return 0;
  }
}

namespace {

// A fresh copy of size bytes of from into *to (nothing for a NULL source).
int Copy_Buffer(HWND ctx, unsigned char** to, const unsigned char* from, uint32_t size,
                const char* var)
{
  if (from == nullptr)
    return 1;
  *to = static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  if (*to == nullptr) {
    BRIN_MALLOC_ERROR(ctx, var, size, 1);
    return 0;
  }
  memcpy(*to, from, size);
  return 1;
}

}  // namespace

int GE_SIGNA_5_Copy_Header(HWND ctx, Brin_Image* target, Brin_Image* source)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_SIGNA_5_Copy_Header()");
  const GE_SIGNA_5_Comp* from = static_cast<const GE_SIGNA_5_Comp*>(source->g2.storage);
  if (from == nullptr)
    return 1;
  GE_SIGNA_5_Comp* to = static_cast<GE_SIGNA_5_Comp*>(malloc(sizeof(GE_SIGNA_5_Comp)));
  if (to == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "target->g2.storage", 1, sizeof(GE_SIGNA_5_Comp));
    return 0;
  }
  *to = GE_SIGNA_5_Comp{from->unpack_size, nullptr, from->compress_size, nullptr};
  target->g2.storage = to;
  target->g2.storage_kind = STORAGE_GE_SIGNA_5;
  return Copy_Buffer(ctx, &to->compress, from->compress, from->compress_size, "t_comp->compress") &&
         Copy_Buffer(ctx, &to->unpack, from->unpack, from->unpack_size, "t_comp->unpack");
}

void GE_SIGNA_5_Free(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_SIGNA_5_Free()");
  GE_SIGNA_5_Comp* comp = static_cast<GE_SIGNA_5_Comp*>(ima->g2.storage);
  if (comp == nullptr)
    return;
  free(comp->unpack);
  comp->unpack = nullptr;
  free(comp->compress);
  comp->compress = nullptr;
  free(comp);
  ima->g2.storage = nullptr;
  ima->g2.storage_kind = STORAGE_NONE;
}

const char* GE_Plane_Text(int code)
{
  return Text_Of(Plane_Texts, code);
}

const char* GE_Scan_Mode_Text(int code)
{
  return Text_Of(Scan_Mode_Texts, code);
}

const char* GE_SFOV_Text(int code)
{
  return Text_Of(SFOV_Texts, code);
}

const char* GE_Recon_Algorithm_Text(int code)
{
  return Text_Of(Recon_Texts, code);
}

void GE_SIGNA_5_Register(void)
{
  Brin_Format_Register_Header(FORMAT_GE_SIGNA_5, GE_SIGNA_5_Read_Header);
  Brin_Format_Register_Image(FORMAT_GE_SIGNA_5, GE_SIGNA_5_Read_Image);
  Brin_Storage_Register(STORAGE_GE_SIGNA_5, GE_SIGNA_5_Copy_Header, GE_SIGNA_5_Free);
}
