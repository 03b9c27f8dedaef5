// The encoder's side of lossless JPEG, for tests that write their own streams: the seven
// predictors over the neighbours a (left), b (above) and c (above left), and the big-endian
// 16-bit fields of the marker segments.
#pragma once
#include <cstdint>
#include <vector>

inline void Put_Big_Endian_16(std::vector<uint8_t>& out, unsigned v)
{
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Predictors 1 to 7; any other selection is taken as 7.
inline int32_t Lossless_Prediction(int selection, int32_t a, int32_t b, int32_t c)
{
  switch (selection) {
    case 1: return a;
    case 2: return b;
    case 3: return c;
    case 4: return a + b - c;
    case 5: return a + ((b - c) >> 1);
    case 6: return b + ((a - c) >> 1);
    default: return (a + b) >> 1;
  }
}
