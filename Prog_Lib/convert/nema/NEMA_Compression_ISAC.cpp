#include "NEMA_Compression_ISAC.h"

#include <cstdlib>

#include "NEMA_Compression_Vendor.h"
#include "conv_image_bounds.h"
#include "conv_input.h"
#include "utility_message.h"

namespace {

// The decoder's state: the input cursor, the output and the current value.
struct ISAC_State {
  const unsigned char* in;
  size_t size;
  size_t i;
  uint16_t* out;
  uint64_t n;     // values the output holds
  uint64_t done;  // values written
  uint16_t v;
};

// Every update goes through here: the value 8000 is never written, 7FFF stands for it.
void ISAC_Set(ISAC_State* s, uint32_t value)
{
  s->v = static_cast<uint16_t>(value);
  if (s->v == 0x8000)
    s->v = 0x7FFF;
}

void ISAC_Write(ISAC_State* s, uint64_t times)
{
  for (; times > 0 && s->done < s->n; --times)
    s->out[s->done++] = s->v;
}

// value of `bits` bits, sign-extended from its top bit, as a 16-bit word
uint32_t ISAC_Sign_Extend(uint32_t value, int bits)
{
  const uint32_t sign = 1u << (bits - 1);
  return (value ^ sign) - sign;
}

// One code at the cursor; false when the data end inside it.
bool ISAC_Step(ISAC_State* s)
{
  const unsigned b = s->in[s->i];
  const size_t length = (b < 0x80 || (b >= 0xC0 && b < 0xE0)) ? 1 : (b == 0xF0 ? 3 : 2);
  if (s->size - s->i < length)
    return false;
  const unsigned next = length > 1 ? s->in[s->i + 1] : 0;
  s->i += length;
  if (b < 0x80) {
    ISAC_Set(s, s->v + ISAC_Sign_Extend(b, 7));
    ISAC_Write(s, 1);
  } else if (b < 0xC0) {
    ISAC_Set(s, ISAC_Sign_Extend(((b & 0x3F) << 8) | next, 14));
    ISAC_Write(s, 1);
  } else if (b < 0xE0) {
    ISAC_Write(s, b - 0xC0);
  } else if (b < 0xF0) {
    ISAC_Write(s, ((b & 0x0F) << 8) | next);
  } else if (b == 0xF0) {
    ISAC_Set(s, (next << 8) | s->in[s->i - 1]);
    ISAC_Write(s, 1);
  } else {
    ISAC_Set(s, ISAC_Sign_Extend(((b & 0x0F) << 8) | next, 12));
  }
  return true;
}

}  // namespace

uint32_t ISAC_Uncompress(HWND owner, const unsigned char* data, uint16_t* output, size_t size,
                         uint16_t x, uint16_t y)
{
  ISAC_State s = {data, size, 0, output, static_cast<uint64_t>(x) * y, 0, 0};
  while (s.done < s.n) {
    if (s.i >= s.size || !ISAC_Step(&s)) {
      Util_Message(owner, Msg_Level_Error,
                   MSG_WARNING_HEAD "Reach end of data while uncompressing ISAC (x:" STYLE_BLUE
                                  "%d" STYLE_BLACK ", y:" STYLE_BLUE "%d" STYLE_BLACK ")",
                   static_cast<int>(s.done % x), static_cast<int>(s.done / x));
      break;
    }
  }
  return static_cast<uint32_t>(s.done);
}

namespace {

// The compressed bytes: the whole data file, or (without one) the record's input from the data
// offset on. NULL after a reported failure.
unsigned char* ISAC_Read_Data(HWND owner, Brin_Image* ima, size_t* size)
{
  Conv_Input in;
  const bool data_file = ima->file_data != nullptr;
  const int opened = data_file ? Conv_Input_Open_File(owner, &in, ima->file_data, MSG_WARNING)
                               : Conv_Input_Open_Record(owner, &in, ima, nullptr, MSG_WARNING);
  if (!opened)
    return nullptr;
  unsigned char* buffer = nullptr;
  if (data_file || Conv_Input_Seek(owner, &in, ima->file_offset)) {
    *size = static_cast<size_t>(Conv_Input_Remaining(&in));
    buffer = Conv_Input_Read_Buffer(owner, &in, *size, "buffer");
  }
  Conv_Input_Close(&in);
  return buffer;
}

}  // namespace

int ISAC_Read_Image(HWND owner, Brin_Image* ima)
{
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED;
  Util_Message(owner, MSG_TRACE_2, "in ISAC_Read_Image()");
  if (ima->x == 0 || ima->y == 0)
    return 0;

  size_t size = 0;
  unsigned char* buffer = ISAC_Read_Data(owner, ima, &size);
  if (buffer == nullptr)
    return 0;
  // The code yields 16-bit values whatever the header says of the bits allocated, so the
  // buffer is sized for them and the record says 16.
  const size_t pixels = static_cast<size_t>(ima->x) * ima->y;
  // A run (E0-EF) writes at most 4095 values for 2 bytes: no more pixels are made than that.
  uint16_t* data = static_cast<uint16_t*>(Image_Output_Buffer(
      owner, pixels, sizeof(uint16_t), (2 * static_cast<uint64_t>(pixels) + 4094) / 4095, size,
      "ima->data"));
  if (data == nullptr) {
    free(buffer);
    return 0;
  }
  const uint32_t written = ISAC_Uncompress(owner, buffer, data, size, ima->x, ima->y);
  free(buffer);
  Vendor_Set_Pixels16(ima, data);
  return static_cast<int>(written > INT32_MAX ? INT32_MAX : written);
}
