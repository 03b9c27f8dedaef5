// JPEG codec: zig-zag order, de-quantisation, inverse DCT, level shift and bounds.
#ifndef BRIN_JPEG_TRANSFORM_H
#define BRIN_JPEG_TRANSFORM_H

#include <cstdint>

#include "jpeg_internal.h"

// Transforms (transform).
void ZigzagToNatural(const Codec_Block in, Codec_Block out);
void IQuantize(Codec_Block block, const int* table);
// ZigzagToNatural and IQuantize in one pass, into natural; false (and IQuantize's error) without
// a table.
bool DequantizeNatural(const Codec_Block zigzag, const int* table, Codec_Block natural);
// One coefficient times its quantisation step, saturated to 32 bits: IQuantize's product.
inline int32_t Dequantized(int32_t coefficient, int step)
{
  int64_t v = static_cast<int64_t>(coefficient) * step;
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}
// With AVX2 where Util_Use_Avx2 allows it; the portable form gives the same results.
void InverseDct8x8(const Codec_Block in, Codec_Block out);
void ForwardDct8x8(const Codec_Block in, Codec_Block out);
void AddLevelShift(Codec_Block block, int value);
void ClampBlock(Codec_Block block, int max);
// AddLevelShift and ClampBlock (to 0..max) in one pass.
void ShiftAndClampBlock(Codec_Block block, int value, int max);
void ZeroBlock(Codec_Block block);
void TraceBlock(const int32_t* block);
extern const int Jpeg_Luminance_Quant[64];
// The natural (row-major) index of each zig-zag position.
extern const int Natural_Of_Zigzag[64];
extern const int Jpeg_Chrominance_Quant[64];

#endif
