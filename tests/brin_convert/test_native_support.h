// What the tests of the scanners' native readers share: lookups in the captured header dump, and
// the 16-bit gradient (7 x + 3 y) that their laid-out files carry as pixels.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "utility_message.h"

namespace native_test {

// Whether the header dump (captured at the trace level) holds line, or a line holding part.
inline bool Dumped(const std::string& line)
{
  const std::vector<std::string> texts = Captured_Texts(MSG_TRACE);
  return std::find(texts.begin(), texts.end(), line) != texts.end();
}

inline bool Dumped_Holding(const std::string& part)
{
  for (const std::string& text : Captured_Texts(MSG_TRACE))
    if (text.find(part) != std::string::npos)
      return true;
  return false;
}

// Writes width x height samples (7 x + 3 y) of 16 bits from offset on, in the builder's order.
inline void Put_Gradient(Byte_Builder& b, size_t offset, int width, int height)
{
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.u16(offset + 2 * static_cast<size_t>(width * y + x), static_cast<uint16_t>(7 * x + 3 * y));
}

// The samples of decoded pixels that differ from that gradient.
inline int Gradient_Mismatches(const void* data, int width, int height)
{
  const uint16_t* pixels = static_cast<const uint16_t*>(data);
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      wrong += pixels[width * y + x] != 7 * x + 3 * y;
  return wrong;
}

}  // namespace native_test
