// Block transforms of the JPEG codec's DCT path: zig-zag to natural order, de-quantisation,
// the exact integer 8x8 inverse DCT, the level shift and the bounding of samples.
#include <cstdint>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "transform.h"
#include "utility_cpu.h"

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

#ifdef BRIN_TARGET_AVX2
// The 32-bit transform on eight lanes of AVX2: the same products, sums and shifts as
// inverse_dct<int32_t>, in the same order, so the results are the same bit for bit. The short
// cuts of the scalar form are left out: they give what the full transform gives (a column or row
// without AC terms comes out as its scaled DC term either way).

BRIN_TARGET_AVX2 inline __m256i times(int c, __m256i v) { return _mm256_mullo_epi32(_mm256_set1_epi32(c), v); }

BRIN_TARGET_AVX2 inline __m256i scaled(__m256i v) { return _mm256_srai_epi32(v, 9); }

// idct_1d on eight sets at once: lane i of x[k] is position k of set i.
BRIN_TARGET_AVX2 inline void idct_1d_x8(const __m256i* x, __m256i* out)
{
  __m256i a = scaled(_mm256_sub_epi32(times(C[3], x[5]), times(C[5], x[3])));
  __m256i b = scaled(_mm256_add_epi32(times(C[3], x[3]), times(C[5], x[5])));
  __m256i c = scaled(_mm256_add_epi32(times(C[1], x[1]), times(C[7], x[7])));
  __m256i h = scaled(_mm256_sub_epi32(times(C[7], x[1]), times(C[1], x[7])));
  __m256i d = scaled(times(C[4], _mm256_sub_epi32(x[0], x[4])));
  __m256i f = scaled(times(C[4], _mm256_add_epi32(x[0], x[4])));
  __m256i e = scaled(_mm256_add_epi32(times(C[2], x[2]), times(C[6], x[6])));
  __m256i g = scaled(_mm256_sub_epi32(times(C[6], x[2]), times(C[2], x[6])));
  __m256i p = _mm256_add_epi32(f, e), q = _mm256_add_epi32(g, d);
  __m256i r = _mm256_sub_epi32(d, g), s = _mm256_sub_epi32(f, e);
  __m256i t = _mm256_add_epi32(c, b), u = _mm256_sub_epi32(c, b);
  __m256i v = _mm256_sub_epi32(h, a), w = _mm256_add_epi32(h, a);
  __m256i m = scaled(times(C[4], _mm256_add_epi32(u, v)));
  __m256i n = scaled(times(C[4], _mm256_sub_epi32(u, v)));
  out[0] = _mm256_add_epi32(t, p);
  out[1] = _mm256_add_epi32(m, q);
  out[2] = _mm256_add_epi32(r, n);
  out[3] = _mm256_add_epi32(s, w);
  out[4] = _mm256_sub_epi32(s, w);
  out[5] = _mm256_sub_epi32(r, n);
  out[6] = _mm256_sub_epi32(q, m);
  out[7] = _mm256_sub_epi32(p, t);
}

// Rows become columns: lane j of out[i] is lane i of in[j].
BRIN_TARGET_AVX2 inline void transpose_8x8(const __m256i* in, __m256i* out)
{
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(in[k], in[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(in[k], in[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    out[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    out[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

// round_sixteenth and bound_sample of every lane.
BRIN_TARGET_AVX2 inline __m256i rounded_sample(__m256i v)
{
  __m256i sign = _mm256_srai_epi32(v, 31);
  __m256i magnitude = _mm256_sub_epi32(_mm256_xor_si256(v, sign), sign);
  __m256i sixteenths = _mm256_srli_epi32(_mm256_add_epi32(magnitude, _mm256_set1_epi32(8)), 4);
  __m256i rounded = _mm256_sub_epi32(_mm256_xor_si256(sixteenths, sign), sign);
  __m256i bound = _mm256_set1_epi32(static_cast<int32_t>(Sample_Bound));
  return _mm256_min_epi32(_mm256_max_epi32(rounded, _mm256_sub_epi32(_mm256_setzero_si256(), bound)), bound);
}

// The 32-bit transform of a block within Narrow_Bound; false, with nothing written, for another.
BRIN_TARGET_AVX2 bool inverse_dct_avx2(const Codec_Block in, Codec_Block out)
{
  __m256i x[8], work[8], columns[8], result[8];
  __m256i low = _mm256_set1_epi32(INT32_MAX), high = _mm256_set1_epi32(INT32_MIN);
  for (int k = 0; k < 8; ++k) {
    x[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * k));
    low = _mm256_min_epi32(low, x[k]);
    high = _mm256_max_epi32(high, x[k]);
  }
  __m256i bound = _mm256_set1_epi32(Narrow_Bound);
  __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(high, bound),
                                    _mm256_cmpgt_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), bound), low));
  if (!_mm256_testz_si256(outside, outside)) return false;
  // The column pass takes all eight columns at once: lane j of row k is column j's position k.
  for (int k = 0; k < 8; ++k) x[k] = _mm256_slli_epi32(x[k], 2);
  idct_1d_x8(x, work);
  transpose_8x8(work, columns);
  idct_1d_x8(columns, result);
  transpose_8x8(result, work);
  for (int k = 0; k < 8; ++k)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), rounded_sample(work[k]));
  return true;
}

// ShiftAndClampBlock on eight samples at a time: bounded to -value..max - value, then shifted.
BRIN_TARGET_AVX2 void shift_and_clamp_avx2(Codec_Block block, int value, int max)
{
  __m256i low = _mm256_set1_epi32(-value), high = _mm256_set1_epi32(max - value);
  __m256i shift = _mm256_set1_epi32(value);
  for (int k = 0; k < 8; ++k) {
    __m256i* row = reinterpret_cast<__m256i*>(block + 8 * k);
    __m256i v = _mm256_min_epi32(_mm256_max_epi32(_mm256_loadu_si256(row), low), high);
    _mm256_storeu_si256(row, _mm256_add_epi32(v, shift));
  }
}
#endif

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
  for (int n = 0; n < 64; ++n) block[n] = Dequantized(block[n], table[n]);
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
    natural[n] = Dequantized(zigzag[k], table[n]);
  }
  return true;
}

namespace {

bool Narrow_Block(const Codec_Block in)
{
  // Every coefficient is tested, without stopping at the first outside: a loop that vectorises.
  int outside = 0;
  for (int n = 0; n < 64; ++n) outside |= (in[n] < -Narrow_Bound) | (in[n] > Narrow_Bound);
  return !outside;
}

}  // namespace

void InverseDct8x8(const Codec_Block in, Codec_Block out)
{
#ifdef BRIN_TARGET_AVX2
  if (Util_Use_Avx2()) {
    if (!inverse_dct_avx2(in, out)) inverse_dct<int64_t>(in, out);
    return;
  }
#endif
  if (Narrow_Block(in)) inverse_dct<int32_t>(in, out);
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
#ifdef BRIN_TARGET_AVX2
  if (Util_Use_Avx2() && max >= 0) {
    shift_and_clamp_avx2(block, value, max);
    return;
  }
#endif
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
