// The MRH1 chunk walk, which skips every payload by seeking past it, and the decoder of the
// pixel chunk.
#include "local_Philips_MRH1.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "local_Ge_Signa_5_image.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

constexpr Byte_Order_Mode Little_Endian = 0;
constexpr uint32_t Key_Size = 4;
constexpr uint32_t Chunk_Head_Size = 8;
// The bytes of an IMG1 payload before its pixel codes.
constexpr uint64_t Skipped_Bytes = 2048;
constexpr int Value_Low = -1024;
constexpr int Value_High = 4096;

int Clamp_Int(uint64_t value)
{
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// A chunk's key and payload length; false after the cursor's end-of-file text.
bool Read_Chunk_Head(HWND ctx, Conv_Input* in, char key[Key_Size + 1], uint32_t* length)
{
  key[Key_Size] = '\0';
  return Conv_Input_Read(ctx, in, key, Key_Size) &&
         Conv_Input_Read_U32(ctx, in, Little_Endian, length);
}

// A payload the input cannot hold is refused as the short read of a file would be, before
// anything is read or allocated for it.
bool Payload_Fits(HWND ctx, const Conv_Input* in, uint32_t length)
{
  if (length <= Conv_Input_Remaining(in))
    return true;
  BRIN_FILE_ERROR(ctx, MSG_WARNING, "End of File while reading: (%d /vs/ %d) (%s)",
                  Clamp_Int(Conv_Input_Remaining(in)), Clamp_Int(length), in->name);
  return false;
}

int Read_Chunks(HWND ctx, Brin_Image* ima, Conv_Input* in)
{
  for (;;) {
    const uint64_t key_at = Conv_Input_Tell(in);
    char key[Key_Size + 1];
    uint32_t length = 0;
    if (!Read_Chunk_Head(ctx, in, key, &length) || !Payload_Fits(ctx, in, length) ||
        !Conv_Input_Skip(ctx, in, length))
      return 0;
    Util_Message(ctx, MSG_TRACE_2, "-->key:\"%4.4s\" length:%d", key, Clamp_Int(length));
    if (memcmp(key, "IMG1", Key_Size) == 0)
      ima->file_offset = static_cast<uint32_t>(key_at);
    if (memcmp(key, "EOF1", Key_Size) == 0) {
      Header_Dump_Close(ctx);
      return 1;
    }
  }
}

// The IMG1 payload at file_offset; NULL after the reported failure.
unsigned char* Read_Payload(HWND ctx, Brin_Image* ima, uint32_t* length)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING))
    return nullptr;
  unsigned char* payload = nullptr;
  char key[Key_Size + 1];
  if (Conv_Input_Seek(ctx, &in, ima->file_offset) && Read_Chunk_Head(ctx, &in, key, length)) {
    if (memcmp(key, "IMG1", Key_Size) != 0)
      Util_Message(ctx, Msg_Level_Error,
                   MSG_ERROR_HEAD "Invalid key:\"%4.4s\" (should be \"IMG1\")", key);
    else if (Payload_Fits(ctx, &in, *length))
      payload = Conv_Input_Read_Buffer(ctx, &in, *length, "data");
  }
  Conv_Input_Close(&in);
  return payload;
}

// The difference of a code byte: 0x00 to 0x7F as seven bits of two's complement, 0x80 to 0xFF
// as a signed byte.
int Difference(unsigned char code)
{
  if (code >= 0x80)
    return static_cast<int8_t>(code);
  return (code & 0x40) != 0 ? code - 0x80 : code;
}

int16_t Stored(int16_t value)
{
  return static_cast<int16_t>(value <= Value_Low ? Value_Low : value >= Value_High ? Value_High
                                                                                   : value);
}

}  // namespace

int Philips_MRH1_Decode(Brin_Image* ima, const unsigned char* payload, uint64_t length)
{
  int16_t* pixels = static_cast<int16_t*>(ima->data);
  uint64_t at = Skipped_Bytes, p = 0;
  for (uint32_t row = 0; row < ima->y && at < length; ++row) {
    int16_t value = 0;  // the running sum goes on unclamped
    for (uint32_t column = 0; column < ima->x && at < length; ++column, ++p) {
      value = static_cast<int16_t>(value + Difference(payload[at++]));
      pixels[p] = Stored(value);
    }
  }
  return 1;
}

int Philips_MRH1_Read_Header(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Philips_MRH1_Read_Header()");
  ima->flags |= SLICE_ORG_BOT | FLAG_BYTE_ORDER_TRUSTED;
  ima->x = ima->y = 256;
  Field_One_Image(ima, 0);
  ima->g1.axis_syst = 0;
  Field_Pixels_12_In_16(ima, 1);
  ima->g2.compression = 1;
  if (ima->g4.manufacturer == nullptr) {
    ima->g4.manufacturer = strdup("Philips");
    if (ima->g4.manufacturer == nullptr) {
      BRIN_STRDUP_ERROR(ctx, "ima->g4.manufacturer");
      return 0;
    }
  }
  return Conv_Input_With_Record(ctx, ima, Read_Chunks);
}

int Philips_MRH1_Read_Image(HWND ctx, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_2, "in Philips_MRH1_Read_Image()");
  uint32_t length = 0;
  unsigned char* payload = Read_Payload(ctx, ima, &length);
  if (payload == nullptr)
    return 0;
  // A code byte per pixel.
  const int16_t* pixels = reinterpret_cast<int16_t*>(
      Scanner_Pixels_16(ctx, ima, static_cast<uint64_t>(ima->x) * ima->y, length));
  if (pixels != nullptr) {
    Philips_MRH1_Decode(ima, payload, length);
    ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  }
  free(payload);
  return pixels != nullptr;
}

void Philips_MRH1_Register(void)
{
  Brin_Format_Register_Header(FORMAT_PHILIPS_MRH1, Philips_MRH1_Read_Header);
  Brin_Format_Register_Image(FORMAT_PHILIPS_MRH1, Philips_MRH1_Read_Image);
}
