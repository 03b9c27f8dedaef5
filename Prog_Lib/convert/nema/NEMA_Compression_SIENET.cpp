#include "NEMA_Compression_SIENET.h"

#include <cstdlib>

#include "NEMA_Compression_Vendor.h"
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

