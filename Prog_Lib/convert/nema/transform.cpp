// Block transforms of the JPEG codec's DCT path: zig-zag to natural order, de-quantisation,
// the exact integer 8x8 inverse DCT, the level shift and the bounding of samples.
#include <cstdint>
#include <cstdio>

#include "transform.h"

// Natural (row-major) index of each zig-zag position.
const int Natural_Of_Zigzag[64] = {
  0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
  41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
  30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

const char* const Source = "transform";

// cos(k*pi/16) x 512 for k = 0 to 8.
const int C[9] = {512, 502, 473, 426, 362, 284, 196, 100, 0};

// Natural index n -> zig-zag index of that position.
const int Zigzag_Of_Natural[64] = {
  0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
  41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
  46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// One eight-point inverse transform in the arithmetic of T: 64 bits keep any de-quantised
// coefficients (saturated to 32 bits) exact; 32 bits do for blocks within Narrow_Bound.
template <typename T>
void idct_1d(const T* x, T* out)
{
  const T c1 = C[1], c2 = C[2], c3 = C[3], c4 = C[4], c5 = C[5], c6 = C[6], c7 = C[7];
  T a = (c3 * x[5] - c5 * x[3]) >> 9;
  T b = (c3 * x[3] + c5 * x[5]) >> 9;
  T c = (c1 * x[1] + c7 * x[7]) >> 9;
  T h = (c7 * x[1] - c1 * x[7]) >> 9;
  T d = (c4 * (x[0] - x[4])) >> 9;
  T f = (c4 * (x[0] + x[4])) >> 9;
  T e = (c2 * x[2] + c6 * x[6]) >> 9;
  T g = (c6 * x[2] - c2 * x[6]) >> 9;
  T p = f + e, q = g + d, r = d - g, s = f - e;
  T t = c + b, u = c - b, v = h - a, w = h + a;
  T m = (c4 * (u + v)) >> 9;
  T n = (c4 * (u - v)) >> 9;
  out[0] = t + p;
  out[1] = m + q;
  out[2] = r + n;
  out[3] = s + w;
  out[4] = s - w;
  out[5] = r - n;
  out[6] = q - m;
  out[7] = p - t;
}

// Transform results beyond +-2^30 are far outside every sample range, and bounding them there
// leaves room for the level shift in 32 bits.
const int64_t Sample_Bound = 1 << 30;

int32_t bound_sample(int64_t v)
{
  return static_cast<int32_t>(v > Sample_Bound ? Sample_Bound : v < -Sample_Bound ? -Sample_Bound : v);
}

int32_t saturate(int64_t v)
{
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

template <typename T>
T round_sixteenth(T v) { return v >= 0 ? (v + 8) / 16 : (v - 8) / 16; }

// Coefficients of at most this magnitude keep every product and sum of both passes inside 32
// bits: with |in| <= B the column pass's inputs are 4B, its largest product c4 (u + v) stays
// below 7422 B and its results below 25.4 B; the row pass's products then stay below 47120 B,
// which is below 2^31 for B up to 45612. Data of 8 and 12 bits give coefficients of about
// 2^11 and 2^15 (times the rounding of their quantisation); larger ones take 64 bits.
const int32_t Narrow_Bound = 45000;

template <typename T>
void inverse_dct(const Codec_Block in, Codec_Block out)
{
  T work[64];
  T column[8], result[8];
  for (int j = 0; j < 8; ++j) {
    bool ac_zero = true;
    for (int k = 1; k < 8; ++k) ac_zero = ac_zero && in[8 * k + j] == 0;
    if (ac_zero) {
      // Every row of such a column comes out as the scaled DC term.
      T dc = (C[4] * (4 * static_cast<T>(in[j]))) >> 9;
      for (int k = 0; k < 8; ++k) work[8 * k + j] = dc;
      continue;
    }
    for (int k = 0; k < 8; ++k) column[k] = 4 * static_cast<T>(in[8 * k + j]);
    idct_1d(column, result);
    for (int k = 0; k < 8; ++k) work[8 * k + j] = result[k];
  }
  for (int i = 0; i < 8; ++i) {
    const T* row = work + 8 * i;
    if (!(row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7])) {
      int32_t flat = bound_sample(round_sixteenth<T>((C[4] * row[0]) >> 9));
      for (int k = 0; k < 8; ++k) out[8 * i + k] = flat;
      continue;
    }
    idct_1d(row, result);
    for (int k = 0; k < 8; ++k) out[8 * i + k] = bound_sample(round_sixteenth(result[k]));
  }
}

void no_table_error()
{
  printf("F>%s:R>%s:L>%d: ", Source, "IQuantize", __LINE__);
  jpeg_error("No quantization matrix specified!");
  jpeg_fail(JPEG_ERR_PARAM);
}

// 512 x cos((2x+1) u pi / 16).
int cosine(int u, int x)
{
  int a = ((2 * x + 1) * u) % 32;
  if (a > 16) a = 32 - a;
  return a > 8 ? -C[16 - a] : C[a];
}

}  // namespace

const int Jpeg_Luminance_Quant[64] = {
  16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
  14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
  18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
  49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const int Jpeg_Chrominance_Quant[64] = {
  17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
  99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

void ZigzagToNatural(const Codec_Block in, Codec_Block out)
{
  for (int n = 0; n < 64; ++n) out[n] = in[Zigzag_Of_Natural[n]];
}

void IQuantize(Codec_Block block, const int* table)
{
  if (!table) {
    no_table_error();
    return;
  }
  for (int n = 0; n < 64; ++n) block[n] = saturate(static_cast<int64_t>(block[n]) * table[n]);
}

namespace {

bool Run_Is_Zero(const int32_t* run)
{
  int32_t any = 0;
  for (int k = 0; k < 8; ++k) any |= run[k];
  return any == 0;
}

}  // namespace

bool DequantizeNatural(const Codec_Block zigzag, const int* table, Codec_Block natural)
{
  if (!table) {
    no_table_error();
    return false;
  }
  // Most coefficients are zero, the last of the zig-zag order above all: the runs of eight after
  // the last that holds one stay zero without being looked up.
  int runs = 8;
  while (runs > 0 && Run_Is_Zero(zigzag + 8 * (runs - 1))) --runs;
  for (int n = 0; n < 64; ++n) natural[n] = 0;
  for (int k = 0; k < 8 * runs; ++k) {
    int n = Natural_Of_Zigzag[k];
    natural[n] = saturate(static_cast<int64_t>(zigzag[k]) * table[n]);
  }
  return true;
}

void InverseDct8x8(const Codec_Block in, Codec_Block out)
{
  // Every coefficient is tested, without stopping at the first outside: a loop that vectorises.
  int outside = 0;
  for (int n = 0; n < 64; ++n) outside |= (in[n] < -Narrow_Bound) | (in[n] > Narrow_Bound);
  if (!outside) inverse_dct<int32_t>(in, out);
  else inverse_dct<int64_t>(in, out);
}

void ForwardDct8x8(const Codec_Block in, Codec_Block out)
{
  int64_t rows[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      int64_t sum = 0;
      for (int x = 0; x < 8; ++x) sum += static_cast<int64_t>(in[8 * y + x]) * (u ? cosine(u, x) : C[4]);
      rows[8 * y + u] = sum;
    }
  const int64_t scale = 1024LL * 1024LL;
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      int64_t sum = 0;
      for (int y = 0; y < 8; ++y) sum += rows[8 * y + u] * (v ? cosine(v, y) : C[4]);
      out[8 * v + u] = saturate(sum >= 0 ? (sum + scale / 2) / scale : (sum - scale / 2) / scale);
    }
}

void AddLevelShift(Codec_Block block, int value)
{
  for (int n = 0; n < 64; ++n) block[n] = bound_sample(static_cast<int64_t>(block[n]) + value);
}

void ShiftAndClampBlock(Codec_Block block, int value, int max)
{
  // In 32 bits without an overflow: the bounds are moved by value instead of the sample.
  for (int n = 0; n < 64; ++n) {
    int32_t v = block[n];
    block[n] = v < -value ? 0 : v > max - value ? max : v + value;
  }
}

void ClampBlock(Codec_Block block, int max)
{
  for (int n = 0; n < 64; ++n) {
    if (block[n] < 0) block[n] = 0;
    else if (block[n] > max) block[n] = max;
  }
}

void ZeroBlock(Codec_Block block)
{
  for (int n = 0; n < 64; ++n) block[n] = 0;
}

void TraceBlock(const int32_t* block)
{
  if (!block) {
    jpeg_trace("Null\n");
    return;
  }
  for (int r = 0; r < 8; ++r) {
    char line[80];
    int n = 0;
    for (int c = 0; c < 8; ++c) n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%6d ", block[8 * r + c]);
    jpeg_trace("%s", line);
  }
}
