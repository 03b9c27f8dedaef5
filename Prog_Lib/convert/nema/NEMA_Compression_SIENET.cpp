#include "NEMA_Compression_SIENET.h"

#include <cstdlib>

#include "NEMA_Compression_Vendor.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "conv_input.h"
#include "utility_message.h"

uint64_t SIENET_Decode(const unsigned char* data, size_t size, uint16_t* out, uint64_t n)
{
  uint16_t value = 0;
  uint64_t pixel = 0;
  for (size_t i = 0; i < size && pixel < n;) {
    const unsigned char b = data[i];
    if ((b & 0xF0) == 0xB0) {
      if (size - i < 2)
        break;  // an absolute value cut off by the end of the data
      value = static_cast<uint16_t>(((b & 0x0F) << 8) | data[i + 1]);
      i += 2;
    } else {
      value = static_cast<uint16_t>(value + static_cast<int8_t>(b));
      i += 1;
    }
    out[pixel++] = value;
  }
  return pixel;
}


namespace {

// The x * y * b coded bytes, from one byte past the data offset of the data file (a file input)
// or of the record's block. NULL after a reported failure.
unsigned char* SIENET_Read_Coded(HWND owner, Brin_Image* ima, size_t bytes)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, ima->file_data, MSG_WARNING))
    return nullptr;
  unsigned char* buffer = nullptr;
  if (Conv_Input_Seek(owner, &in, static_cast<uint64_t>(ima->file_offset) + 1))
    buffer = Conv_Input_Read_Buffer(owner, &in, bytes, "buffer");
  Conv_Input_Close(&in);
  return buffer;
}

}  // namespace

int SIENET_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, Msg_Level_Retired, "in SIENET_Read_Image()");
  const size_t b = ima->g2.pix_store / 8;
  const size_t pixels = static_cast<size_t>(ima->x) * ima->y;
  const size_t planes = ima->g2.pix_plane >= 3 ? ima->g2.pix_plane : 1;
  const size_t samples = planes * ima->t * ima->z * pixels;
  if (pixels == 0 || samples == 0)
    return 0;

  Util_Message(owner, MSG_TRACE_1, "--> reading frame[%d] %dx%d x %d bytes at offset %08X from %s",
               1, ima->x, ima->y, static_cast<int>(b), ima->file_offset,
               ima->file_data != nullptr ? ima->file_data : "");
  unsigned char* buffer = SIENET_Read_Coded(owner, ima, pixels * b);
  if (buffer == nullptr)
    return 0;
  // The decoded pixels are 16-bit whatever the header says of the bits allocated: the buffer
  // holds 16-bit samples and the record says 16, so that the reformat reads what is there.
  // One coded byte or two give a pixel, and only the first frame is coded: the other samples are
  // zero padding, bound as padding is.
  size_t size = samples * sizeof(uint16_t);
  if (!Image_Size_Allowed(owner, size) ||
      !Image_Padding_Allowed(owner, ima->file_size, pixels * sizeof(uint16_t), size)) {
    free(buffer);
    return 0;
  }
  uint16_t* data = static_cast<uint16_t*>(
      Image_Output_Buffer(owner, samples, sizeof(uint16_t), pixels, pixels * b, "data"));
  if (data == nullptr) {
    free(buffer);
    return 0;
  }
  SIENET_Decode(buffer, pixels * b, data, pixels);
  free(buffer);
  ima->g2.pix_store = 16;
  void* ready = Image_Read_Process(owner, ima, data, &size);
  Brin_Image_Set_Data(ima, ready, ready != nullptr ? size : 0);
  return ready != nullptr ? 1 : 0;
}
