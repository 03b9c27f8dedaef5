// GE Signa 5 pixels: plain rectangles, rows packed by the unpack map, and the difference-coded
// stream, whole or in packed rows.
#include "local_Ge_Signa_5_image.h"

#include <cstdlib>

#include "conv_image_bounds.h"
#include "conv_input.h"
#include "local_Ge_Signa_5.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

constexpr Byte_Order_Mode Big_Endian = 1;

uint64_t Pixel_Count(const Brin_Image* ima)
{
  return static_cast<uint64_t>(ima->x) * ima->y;
}

uint16_t Background(const Brin_Image* ima)
{
  return static_cast<uint16_t>(static_cast<uint32_t>(ima->g2.pix_fill));
}

// Stored big-endian values with g2.pix_swap set: the bytes of each pair exchanged.
void Swap_Pairs(const Brin_Image* ima, uint16_t* pixels, uint64_t count)
{
  if (ima->g2.pix_swap == 0)
    return;
  for (uint64_t i = 0; i < count; ++i)
    pixels[i] = static_cast<uint16_t>((pixels[i] >> 8) | (pixels[i] << 8));
}

void Fill(uint16_t* pixels, uint64_t count, uint16_t value)
{
  for (uint64_t i = 0; i < count; ++i)
    pixels[i] = value;
}

// Opens the record's input at file_offset.
int Open_At_Offset(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  if (!Conv_Input_Open_Record(ctx, in, ima, nullptr, MSG_WARNING))
    return 0;
  if (Conv_Input_Seek(ctx, in, ima->file_offset))
    return 1;
  Conv_Input_Close(in);
  return 0;
}

// ---- the unpack map --------------------------------------------------------------------------

struct Row_Run {
  int32_t left;   // background pixels at the left (none when not above 0)
  int32_t count;  // pixels stored for the row
};

Row_Run Run_Of(const GE_SIGNA_5_Comp* comp, uint32_t row)
{
  return {Util_Get_Short(Big_Endian, comp->unpack + 4 * row),
          Util_Get_Short(Big_Endian, comp->unpack + 4 * row + 2)};
}

uint64_t Left_Of(const Row_Run& run)
{
  return run.left > 0 ? static_cast<uint64_t>(run.left) : 0;
}

// The map must give each of the y rows a run that fits its x pixels; *stored counts the pixels
// the rows store. 1, or 0 after the refusal.
int Check_Map(HWND ctx, const Brin_Image* ima, uint64_t* stored)
{
  const GE_SIGNA_5_Comp* comp = ima->g2.storage_kind == STORAGE_GE_SIGNA_5
                                    ? static_cast<const GE_SIGNA_5_Comp*>(ima->g2.storage)
                                    : nullptr;
  if (comp == nullptr || comp->unpack == nullptr) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "No unpack map in GE SIGNA_5 header's");
    return 0;
  }
  if (comp->unpack_size / 4 < ima->y) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "Unpack map too short in GE SIGNA_5 header's: (" STYLE_BLUE
                                "%u" STYLE_BLACK " /vs/ " STYLE_BLUE "%u" STYLE_BLACK " rows)",
                 comp->unpack_size / 4, static_cast<unsigned>(ima->y));
    return 0;
  }
  *stored = 0;
  for (uint32_t row = 0; row < ima->y; ++row) {
    Row_Run run = Run_Of(comp, row);
    if (run.count < 0 || Left_Of(run) + static_cast<uint64_t>(run.count) > ima->x) {
      Util_Message(ctx, Msg_Level_Error,
                   MSG_ERROR_HEAD "Bad unpack map in GE SIGNA_5 header's: row " STYLE_BLUE
                                  "%u" STYLE_BLACK " (" STYLE_BLUE "%d" STYLE_BLACK ", " STYLE_BLUE
                                  "%d" STYLE_BLACK ") on " STYLE_BLUE "%u" STYLE_BLACK " pixels",
                   row, run.left, run.count, static_cast<unsigned>(ima->x));
      return 0;
    }
    *stored += static_cast<uint64_t>(run.count);
  }
  return 1;
}

const GE_SIGNA_5_Comp* Map_Of(const Brin_Image* ima)
{
  return static_cast<const GE_SIGNA_5_Comp*>(ima->g2.storage);
}

// ---- the difference-coded stream -------------------------------------------------------------

struct Code_Stream {
  const unsigned char* bytes;
  uint64_t size;
  uint64_t at = 0;
  uint16_t value = 0;  // the running value, wrapping at 16 bits
};

// The next pixel; false when the stream ends before or inside a code.
bool Next_Pixel(Code_Stream* s, uint16_t* pixel)
{
  if (s->at >= s->size)
    return false;
  const unsigned char first = s->bytes[s->at];
  if (first < 0x80) {
    // 7 bits, two's complement: -64 to 63.
    int delta = (first & 0x40) != 0 ? static_cast<int>(first) - 0x80 : first;
    s->value = static_cast<uint16_t>(s->value + delta);
    s->at += 1;
  } else if (first < 0xC0) {
    if (s->size - s->at < 2)
      return false;
    // 14 bits, two's complement: -8192 to 8191.
    int delta = ((first & 0x3F) << 8) | s->bytes[s->at + 1];
    if ((delta & 0x2000) != 0)
      delta -= 0x4000;
    s->value = static_cast<uint16_t>(s->value + delta);
    s->at += 2;
  } else {
    if (s->size - s->at < 3)
      return false;
    s->value = static_cast<uint16_t>((s->bytes[s->at + 1] << 8) | s->bytes[s->at + 2]);
    s->at += 3;
  }
  *pixel = s->value;
  return true;
}

// The stream at file_offset: after a length word n when n + 4 lies within one byte of what the
// input holds from there, else the whole rest, the word included. NULL after the refusal.
unsigned char* Read_Stream(HWND ctx, Conv_Input* in, const Brin_Image* ima, uint64_t* length)
{
  uint32_t word = 0;
  if (!Conv_Input_Read_U32(ctx, in, Big_Endian, &word))
    return nullptr;  // less than 4 bytes from file_offset
  const int64_t rest = static_cast<int64_t>(in->size - ima->file_offset);
  const int64_t n = word;
  int64_t d = n - rest + 4;
  if (d <= 0)
    d = rest - n - 4;
  if (d > 1) {
    if (!Conv_Input_Seek(ctx, in, ima->file_offset))
      return nullptr;
    *length = static_cast<uint64_t>(rest);
  } else {
    *length = static_cast<uint64_t>(n);
  }
  return Conv_Input_Read_Buffer(ctx, in, *length, "buffer");
}

// What the compressed readers share: the stream read, and the pixels allowed for it.
struct Coded_Image {
  unsigned char* stream = nullptr;
  uint64_t length = 0;
  uint16_t* pixels = nullptr;
  Coded_Image() = default;
  Coded_Image(const Coded_Image&) = delete;
  Coded_Image& operator=(const Coded_Image&) = delete;
  ~Coded_Image() { free(stream); }
};

// Reads the stream and allocates the pixels when `codes` codes of at least a byte each may
// fill them.
int Start_Coded(HWND ctx, Brin_Image* ima, uint64_t codes, Coded_Image* coded)
{
  Conv_Input in;
  if (!Open_At_Offset(ctx, ima, &in))
    return 0;
  coded->stream = Read_Stream(ctx, &in, ima, &coded->length);
  Conv_Input_Close(&in);
  if (coded->stream == nullptr)
    return 0;
  coded->pixels = Scanner_Pixels_16(ctx, ima, codes, coded->length);
  return coded->pixels != nullptr;
}

}  // namespace

uint16_t* Scanner_Pixels_16(HWND ctx, Brin_Image* ima, uint64_t least_input, uint64_t input_bytes)
{
  const uint64_t bytes = Pixel_Count(ima) * 2;
  if (bytes == 0 || !Image_Output_Allowed(ctx, bytes, least_input, input_bytes))
    return nullptr;
  void* pixels = calloc(1, static_cast<size_t>(bytes));
  if (pixels == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "ima->data", Pixel_Count(ima), 2);
    return nullptr;
  }
  Brin_Image_Set_Data(ima, pixels, static_cast<size_t>(bytes));
  return static_cast<uint16_t*>(pixels);
}

unsigned char* Scanner_Read_Stream(HWND ctx, Brin_Image* ima, uint64_t most, uint64_t* length)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING))
    return nullptr;
  unsigned char* stream = nullptr;
  if (in.size <= ima->file_offset) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "No pixel data after the header: (" STYLE_BLUE "%llu" STYLE_BLACK
                                " bytes /vs/ offset " STYLE_BLUE "%u" STYLE_BLACK ") (%s)",
                 static_cast<unsigned long long>(in.size), ima->file_offset, in.name);
  } else if (Conv_Input_Seek(ctx, &in, ima->file_offset)) {
    const uint64_t rest = in.size - ima->file_offset;
    *length = rest < most ? rest : most;
    if (Image_Size_Allowed(ctx, *length))
      stream = Conv_Input_Read_Buffer(ctx, &in, static_cast<size_t>(*length), "buffer");
  }
  Conv_Input_Close(&in);
  return stream;
}

int GE_SIGNA_5_Read_Image_Rect(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_4, "in GE_SIGNA_5_Read_Image_Rect()");
  Conv_Input in;
  if (!Open_At_Offset(ctx, ima, &in))
    return 0;
  const uint64_t bytes = Pixel_Count(ima) * 2;
  uint16_t* pixels = Scanner_Pixels_16(ctx, ima, bytes, Conv_Input_Remaining(&in));
  int read = pixels != nullptr && Conv_Input_Read(ctx, &in, pixels, static_cast<size_t>(bytes));
  Conv_Input_Close(&in);
  if (read)
    Swap_Pairs(ima, pixels, Pixel_Count(ima));
  return read;
}

int GE_SIGNA_5_Read_Image_Packed(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_4, "in GE_SIGNA_5_Read_Image_Packed()");
  uint64_t stored = 0;
  if (!Check_Map(ctx, ima, &stored))
    return 0;
  Conv_Input in;
  if (!Open_At_Offset(ctx, ima, &in))
    return 0;
  uint16_t* pixels = Scanner_Pixels_16(ctx, ima, stored * 2, Conv_Input_Remaining(&in));
  int read = pixels != nullptr;
  const uint16_t background = Background(ima);
  for (uint32_t row = 0; read && row < ima->y; ++row) {
    // Each row's run fits it (Check_Map).
    const Row_Run run = Run_Of(Map_Of(ima), row);
    uint16_t* line = pixels + static_cast<uint64_t>(row) * ima->x;
    const uint64_t left = Left_Of(run), count = static_cast<uint64_t>(run.count);
    Fill(line, left, background);
    read = Conv_Input_Read(ctx, &in, line + left, static_cast<size_t>(count * 2));
    Swap_Pairs(ima, line + left, count);
    Fill(line + left + count, ima->x - left - count, background);
  }
  Conv_Input_Close(&in);
  return read;
}

int GE_SIGNA_5_Read_Image_Compress(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_4, "in GE_SIGNA_5_Read_Image_Compress()");
  Coded_Image coded;
  if (!Start_Coded(ctx, ima, Pixel_Count(ima), &coded))
    return 0;
  Code_Stream stream = {coded.stream, coded.length};
  for (uint64_t i = 0; i < Pixel_Count(ima); ++i)
    if (!Next_Pixel(&stream, &coded.pixels[i])) {
      Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Decoding \"Compress\" pixel data!");
      return 1;
    }
  return 1;
}

int GE_SIGNA_5_Read_Image_Compack(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_4, "in GE_SIGNA_5_Read_Image_Compack()");
  uint64_t stored = 0;
  Coded_Image coded;
  if (!Check_Map(ctx, ima, &stored) || !Start_Coded(ctx, ima, stored, &coded))
    return 0;
  const uint16_t background = Background(ima);
  // The stream position and the running value run on from row to row.
  Code_Stream stream = {coded.stream, coded.length};
  for (uint32_t row = 0; row < ima->y; ++row) {
    const Row_Run run = Run_Of(Map_Of(ima), row);
    uint16_t* line = coded.pixels + static_cast<uint64_t>(row) * ima->x;
    const uint64_t left = Left_Of(run), count = static_cast<uint64_t>(run.count);
    Fill(line, left, background);
    for (uint64_t i = 0; i < count; ++i)
      if (!Next_Pixel(&stream, &line[left + i])) {
        Util_Message(ctx, Msg_Level_Error,
                     STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK " Decoding \"Compress\" pixel data!");
        return 1;
      }
    Fill(line + left + count, ima->x - left - count, background);
  }
  return 1;
}
