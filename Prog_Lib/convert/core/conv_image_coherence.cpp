// Pixel range, float mapping, checksum and byte-order coherence. The passes over the pixels
// decode the integer and colour kinds straight from the buffer, exactly as Brin_Image_Get_Pixel
// does, so that each pass runs at memory speed; the floats go through the accessor's element
// decoder.
#include "conv_image_coherence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "conv_image_reformat.h"
#include "conv_pixel.h"
#include "utility_byte_order.h"
#include "utility_cpu.h"
#include "utility_message.h"

int32_t Float_Range_Span = FLOAT_RANGE_SPAN_START;

namespace {

bool Is_Float_Kind(uint8_t pix_type)
{
  return pix_type < 128 && (pix_type & 0x30) != 0;
}

uint64_t Pixel_Count(const Brin_Image* ima)
{
  return static_cast<uint64_t>(ima->x) * ima->y * ima->z * ima->t;
}

template <typename T>
T Load(const unsigned char* bytes)
{
  T value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

// The accessor keeps its shift counts inside the width of a value; so does every fast path.
int Clamp_Shift(int count)
{
  return count < 0 ? 0 : (count > 31 ? 31 : count);
}

// What a pass over every pixel sees: `visited` values decoded from the buffer, then `rest`
// pixels that lie beyond it (or every pixel when there is no buffer), each reading rest_value.
struct Pixel_Pass {
  uint64_t visited;
  uint64_t rest;
  int32_t rest_value;
};

// How the accessor decodes the element of an integer kind, with its shift counts clamped.
struct Integer_Decoder {
  uint8_t kind;
  int32_t fill;
  uint32_t mask;
  int shift, up;

  explicit Integer_Decoder(const Brin_Image* ima)
      : kind(ima->g2.pix_type), fill(ima->g2.pix_fill), mask(0), shift(0), up(0)
  {
    int high_bit = Clamp_Shift(ima->g2.pix_high_bit);
    mask = high_bit >= 31 ? 0xFFFFFFFFu : (1u << (high_bit + 1)) - 1u;
    shift = Clamp_Shift(high_bit - ima->g2.pix_size + 1);
    up = 31 - high_bit;
  }

  // Decodes count elements from p into out; false for a kind decoded otherwise.
  bool decode(const unsigned char* p, size_t count, int32_t* out) const
  {
    switch (kind) {
      case PIX_U8:
      case PIX_HISTO_8:
        for (size_t i = 0; i < count; ++i)
          out[i] = p[i];
        return true;
      case PIX_S8:
        for (size_t i = 0; i < count; ++i)
          out[i] = static_cast<int8_t>(p[i]);
        return true;
      case PIX_U16:
        for (size_t i = 0; i < count; ++i) {
          int32_t v = Load<uint16_t>(p + 2 * i);
          int32_t decoded = static_cast<int32_t>((static_cast<uint32_t>(v) & mask) >> shift);
          out[i] = v == fill ? fill : decoded;
        }
        return true;
      case PIX_S16:
        for (size_t i = 0; i < count; ++i) {
          int32_t v = Load<int16_t>(p + 2 * i);
          int32_t extended = static_cast<int32_t>(static_cast<uint32_t>(v) << up) >> up;
          out[i] = v == fill ? fill : extended >> shift;
        }
        return true;
      case PIX_U32:
        for (size_t i = 0; i < count; ++i)
          out[i] = Brin_Image_U32_Value(Load<uint32_t>(p + 4 * i));
        return true;
      case PIX_S32:
        for (size_t i = 0; i < count; ++i)
          out[i] = Load<int32_t>(p + 4 * i);
        return true;
      case PIX_HISTO_16:
        for (size_t i = 0; i < count; ++i)
          out[i] = Load<uint16_t>(p + 2 * i);
        return true;
      case PIX_RGB_8:
        for (size_t i = 0; i < count; ++i)
          out[i] = Brin_Image_Colour_Value(PIX_RGB_8, p + 3 * i);
        return true;
      case PIX_RGB_16:
      case PIX_RGB_32:
      case PIX_RGBA_8:
      case PIX_RGBA_16:
      case PIX_RGBA_32: {
        size_t element = Brin_Image_Pixel_Element_Size(kind);
        for (size_t i = 0; i < count; ++i)
          out[i] = Brin_Image_Colour_Value(kind, p + element * i);
        return true;
      }
      default:
        return false;
    }
  }
};

// Hands every pixel held in the buffer, in raster order with t outermost, to
// visit(values, count) in chunks: the integer and colour kinds are decoded straight from the
// buffer (loops the compiler vectorises), the floats element by element as the accessor does.
template <typename Visit>
Pixel_Pass For_Each_Pixel(const Brin_Image* ima, Visit&& visit)
{
  uint64_t total = Pixel_Count(ima);
  if (ima->data == nullptr)
    return {0, total, 0};
  size_t element = Brin_Image_Pixel_Element_Size(ima->g2.pix_type);
  uint64_t held = element != 0 ? std::min<uint64_t>(total, ima->data_size / element) : 0;
  const unsigned char* p = static_cast<const unsigned char*>(ima->data);
  Integer_Decoder decoder(ima);
  constexpr size_t Chunk = 2048;
  int32_t values[Chunk];
  for (uint64_t first = 0; first < held; first += Chunk) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(Chunk, held - first));
    const unsigned char* chunk = p + first * element;
    if (!decoder.decode(chunk, count, values)) {
      for (size_t k = 0; k < count; ++k)
        values[k] = Brin_Image_Element_Value(ima, chunk + k * element);
    }
    visit(values, count);
  }
  return {held, total - held, ima->g2.pix_fill};
}

struct Range_Result {
  int32_t min, max;
  uint64_t count;
};

// The keys of 16-bit values, which order them by the signed minimum and maximum: for the
// unsigned reading (sign 0) an unsigned value with its top bit flipped, for the signed one the
// value itself.
inline int16_t Key(uint16_t w, int sign)
{
  return static_cast<int16_t>(sign == 0 ? w ^ 0x8000u : w);
}

// The value that key stands for in the reading of the given sign.
inline int32_t Key_Value(int16_t key, int sign)
{
  return sign == 0 ? static_cast<uint16_t>(key) ^ 0x8000 : key;
}

// Integer_Decoder's reading of the words of kind U16 or S16 in 16-bit arithmetic, so that a pass
// works on sixteen values a vector: the word that reads as the fill value (when some word does),
// the bits kept, and the shifts.
struct Word_Decoding {
  uint16_t fill_word, fill_mask;  // fill_mask 0xFFFF when fill_word reads as the fill value
  uint16_t mask;                  // U16: the bits up to the high bit
  int up;                         // S16: the bits above the high bit, 0 to 15
  int shift;                      // the bits below the low bit
};

// What a pass over the words finds: the keys of the lowest and highest value that is not the fill
// value, the words that are, and the wrapping sum of every value.
struct Word_Sums {
  int16_t low = INT16_MAX, high = INT16_MIN;
  uint64_t excluded = 0;
  uint32_t sum = 0;
};

// 0xFFFF when condition holds, else 0.
inline uint16_t All_Ones(bool condition)
{
  return static_cast<uint16_t>(-static_cast<uint16_t>(condition));
}

// One chunk of at most 65,535 words into sums; without branches, so that it vectorises.
template <bool Signed>
__attribute__((always_inline)) inline void Word_Chunk(const uint16_t* words, size_t n,
                                                     const Word_Decoding& d, Word_Sums* sums)
{
  int16_t low = INT16_MAX, high = INT16_MIN;
  uint16_t excluded = 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t w = words[i];
    uint16_t decoded;
    if (Signed) {
      int16_t extended = static_cast<int16_t>(static_cast<int16_t>(w << d.up) >> d.up);
      decoded = static_cast<uint16_t>(extended >> d.shift);
    } else {
      decoded = static_cast<uint16_t>((w & d.mask) >> d.shift);
    }
    // The stored fill value reads as itself; any value equal to the fill value is left out.
    uint16_t stored_fill = static_cast<uint16_t>(All_Ones(w == d.fill_word) & d.fill_mask);
    uint16_t value = static_cast<uint16_t>((w & stored_fill) | (decoded & ~stored_fill));
    uint16_t out = static_cast<uint16_t>(All_Ones(value == d.fill_word) & d.fill_mask);
    uint16_t key = static_cast<uint16_t>(Key(value, Signed ? 1 : 0));
    low = std::min(low, static_cast<int16_t>((key & ~out) | (0x7FFF & out)));
    high = std::max(high, static_cast<int16_t>((key & ~out) | (0x8000 & out)));
    excluded = static_cast<uint16_t>(excluded + (out & 1));
    sum += Signed ? static_cast<uint32_t>(static_cast<int16_t>(value)) : value;
  }
  sums->low = std::min(sums->low, low);
  sums->high = std::max(sums->high, high);
  sums->excluded += excluded;
  sums->sum += sum;
}

template <bool Signed>
void Word_Chunk_Portable(const uint16_t* words, size_t n, const Word_Decoding& d, Word_Sums* sums)
{
  Word_Chunk<Signed>(words, n, d, sums);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop, which the compiler vectorises for AVX2 here.
template <bool Signed>
BRIN_TARGET_AVX2 void Word_Chunk_Avx2(const uint16_t* words, size_t n, const Word_Decoding& d,
                                     Word_Sums* sums)
{
  Word_Chunk<Signed>(words, n, d, sums);
}
#endif

// The range and the sum of the pixels of a record of kind U16 or S16 with a buffer, in one pass
// over its words: false for other records, which For_Each_Pixel walks.
bool Word_Pass(const Brin_Image* ima, Range_Result* range, uint32_t* sum)
{
  const uint8_t kind = ima->g2.pix_type;
  if ((kind != PIX_U16 && kind != PIX_S16) || ima->data == nullptr)
    return false;
  const bool is_signed = kind == PIX_S16;
  const Integer_Decoder decoder(ima);
  const int32_t fill = ima->g2.pix_fill;
  const bool fill_is_word =
      is_signed ? fill >= INT16_MIN && fill <= INT16_MAX : fill >= 0 && fill <= UINT16_MAX;
  const Word_Decoding d = {static_cast<uint16_t>(fill),
                           static_cast<uint16_t>(fill_is_word ? 0xFFFF : 0),
                           static_cast<uint16_t>(decoder.mask), std::max(0, decoder.up - 16),
                           decoder.shift};
  using Chunk_Fn = void (*)(const uint16_t*, size_t, const Word_Decoding&, Word_Sums*);
  Chunk_Fn chunk = is_signed ? Word_Chunk_Portable<true> : Word_Chunk_Portable<false>;
#if defined(__x86_64__) || defined(__i386__)
  if (Util_Use_Avx2())
    chunk = is_signed ? Word_Chunk_Avx2<true> : Word_Chunk_Avx2<false>;
#endif
  const uint64_t total = Pixel_Count(ima);
  const uint64_t held = std::min<uint64_t>(total, ima->data_size / 2);
  const uint16_t* words = static_cast<const uint16_t*>(ima->data);
  Word_Sums sums;
  constexpr uint64_t Chunk = 32768;
  for (uint64_t first = 0; first < held; first += Chunk)
    chunk(words + first, static_cast<size_t>(std::min(Chunk, held - first)), d, &sums);
  // The pixels beyond the buffer read the fill value: never counted, added to the sum at once.
  uint64_t count = held - sums.excluded;
  const int sign = is_signed ? 1 : 0;
  *range = count == 0 ? Range_Result{0, 0, 0}
                      : Range_Result{Key_Value(sums.low, sign), Key_Value(sums.high, sign), count};
  *sum = sums.sum + static_cast<uint32_t>(fill) * static_cast<uint32_t>(total - held);
  return true;
}

Range_Result Valid_Range(const Brin_Image* ima)
{
  Range_Result words;
  uint32_t sum;
  if (Word_Pass(ima, &words, &sum))
    return words;
  const int32_t fill = ima->g2.pix_fill;
  int32_t low = INT32_MAX, high = INT32_MIN;
  uint64_t count = 0;
  Pixel_Pass pass = For_Each_Pixel(ima, [&](const int32_t* values, size_t n) {
    // Masks rather than branches or selects, so that the loop vectorises: m is all ones for a
    // counted value and turns a filler into the neutral element of min and max.
    int32_t chunk_low = INT32_MAX, chunk_high = INT32_MIN;
    uint32_t valid = 0;
    for (size_t i = 0; i < n; ++i) {
      uint32_t v = static_cast<uint32_t>(values[i]);
      uint32_t m = 0u - static_cast<uint32_t>(values[i] != fill);
      chunk_low = std::min(chunk_low, static_cast<int32_t>((v & m) | (0x7FFFFFFFu & ~m)));
      chunk_high = std::max(chunk_high, static_cast<int32_t>((v & m) | (0x80000000u & ~m)));
      valid -= m;
    }
    low = std::min(low, chunk_low);
    high = std::max(high, chunk_high);
    count += valid;
  });
  if (pass.rest > 0 && pass.rest_value != fill) {
    low = std::min(low, pass.rest_value);
    high = std::max(high, pass.rest_value);
    count += pass.rest;
  }
  if (count == 0)
    return {0, 0, 0};  // every pixel is filler: an empty range
  return {low, high, count};
}

// Keeps range as the record's pixel range, with the float values of its ends.
void Store_Range(HWND owner, Brin_Image* ima, const Range_Result& range)
{
  ima->g2.pix_min = range.min;
  ima->g2.pix_max = range.max;
  ima->g2.float_min =
      Brin_Image_Pixel_Float(range.min, ima->g2.pix_type, ima->g2.pix_offset, ima->g2.pix_scale);
  ima->g2.float_max =
      Brin_Image_Pixel_Float(range.max, ima->g2.pix_type, ima->g2.pix_offset, ima->g2.pix_scale);
  Util_Message(owner, MSG_TRACE_2, "--> min:%d max:%d with %d valid pixels", range.min,
               range.max, Image_Message_Int(range.count));
}

// Pixels stored with fewer bits than allocated leave the top bits empty: min and max for those
// of at most 8 bits follow from the bit counts alone.
void Small_Store_Range(Brin_Image* ima)
{
  if (ima->g2.pix_high_bit == 0 && ima->g2.pix_size > 0)
    ima->g2.pix_high_bit = static_cast<uint8_t>(ima->g2.pix_size - 1);
  int high_bit = std::min<int>(ima->g2.pix_high_bit, 7);
  if (ima->g2.pix_sign == 0) {
    ima->g2.pix_min = 0;
    ima->g2.pix_max = static_cast<uint8_t>((2u << high_bit) - 1u);
  } else {
    ima->g2.pix_min = static_cast<int8_t>(static_cast<uint8_t>(0xFFu << high_bit));
    ima->g2.pix_max = static_cast<int8_t>((1u << high_bit) - 1u);
  }
}

double Read_Float_Value(uint8_t pix_type, Byte_Order_Mode mode, const unsigned char* bytes)
{
  switch (pix_type) {
    case PIX_FLOAT_IBM:
      return Util_Get_IBM_Float(mode, bytes);
    case PIX_FLOAT_VAX:
      return Util_Get_VAX_Float(mode, bytes);
    case PIX_DOUBLE:
      return Util_Get_Double(mode, bytes);
    default:
      return Util_Get_Float(mode, bytes);
  }
}

// The ranges of the four readings of 16-bit values that the dynamic-range test compares:
// [reversed][sign], the stored bytes as they are or reversed, read unsigned (0) or signed (1).
struct Sixteen_Bit_Ranges {
  Range_Result of[2][2];
};

// What one reading excludes: a value equal to the fill value, which the kind's reading of a
// 16-bit word may or may not be able to give.
struct Word_Exclusion {
  uint16_t word;  // the word that reads as the fill value
  uint16_t mask;  // 0xFFFF when there is such a word, else 0
};

Word_Exclusion Excluded_Word(int32_t fill, bool is_signed)
{
  int32_t low = is_signed ? INT16_MIN : 0;
  int32_t high = is_signed ? INT16_MAX : UINT16_MAX;
  if (fill < low || fill > high)
    return {0, 0};
  return {static_cast<uint16_t>(fill), 0xFFFF};
}

// The low and high ends of the four readings over the words seen so far, kept as signed 16-bit
// keys (an unsigned value with its top bit flipped), with the counts of excluded words:
// [reversed][sign] as in Sixteen_Bit_Ranges.
struct Key_Ranges {
  int16_t low[2][2] = {{INT16_MAX, INT16_MAX}, {INT16_MAX, INT16_MAX}};
  int16_t high[2][2] = {{INT16_MIN, INT16_MIN}, {INT16_MIN, INT16_MIN}};
  uint64_t excluded[2][2] = {};
};

// One chunk of words (at most 65,535, so that the 16-bit counts cannot wrap) into the ranges of
// the four readings. Masks rather than branches, so that the loop vectorises: an excluded word
// becomes the neutral element of min and max. Without a word to exclude the masks are left out.
template <bool Exclude>
void Chunk_Key_Ranges(const uint16_t* words, size_t n, const Word_Exclusion* exclude,
                      Key_Ranges* ranges)
{
  int16_t low[2][2], high[2][2];
  uint16_t excluded[2][2] = {};
  for (int r = 0; r < 2; ++r)
    for (int sign = 0; sign < 2; ++sign) {
      low[r][sign] = INT16_MAX;
      high[r][sign] = INT16_MIN;
    }
  for (size_t i = 0; i < n; ++i) {
    const uint16_t as_stored = words[i];
    const uint16_t reversed = static_cast<uint16_t>((as_stored << 8) | (as_stored >> 8));
    for (int r = 0; r < 2; ++r) {
      uint16_t w = r == 0 ? as_stored : reversed;
      for (int sign = 0; sign < 2; ++sign) {
        int16_t key = Key(w, sign);
        if (Exclude) {
          uint16_t hit = static_cast<uint16_t>(-static_cast<uint16_t>(w == exclude[sign].word));
          uint16_t m = hit & exclude[sign].mask;
          uint16_t k = static_cast<uint16_t>(key);
          low[r][sign] = std::min(low[r][sign], static_cast<int16_t>((k & ~m) | (0x7FFF & m)));
          high[r][sign] = std::max(high[r][sign], static_cast<int16_t>((k & ~m) | (0x8000 & m)));
          excluded[r][sign] = static_cast<uint16_t>(excluded[r][sign] + (m & 1));
        } else {
          low[r][sign] = std::min(low[r][sign], key);
          high[r][sign] = std::max(high[r][sign], key);
        }
      }
    }
  }
  for (int r = 0; r < 2; ++r)
    for (int sign = 0; sign < 2; ++sign) {
      ranges->low[r][sign] = std::min(ranges->low[r][sign], low[r][sign]);
      ranges->high[r][sign] = std::max(ranges->high[r][sign], high[r][sign]);
      ranges->excluded[r][sign] += excluded[r][sign];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The ends of one reading of words over sixteen lanes, unsigned and signed, and the words it
// excludes, counted in 16-bit lanes (a chunk gives a lane at most 4,096).
struct Lane_Ends {
  __m256i unsigned_low, unsigned_high, signed_low, signed_high, excluded_unsigned, excluded_signed;
};

// The words the fill value excludes: [sign], the word that reads as the fill value and whether
// there is one (all ones or 0).
struct Lane_Exclusion {
  __m256i word[2], mask[2];
};

// Sixteen words w of one reading into ends. An excluded word is replaced by the neutral element
// of each minimum and maximum, and counted.
template <bool Exclude>
BRIN_TARGET_AVX2 __attribute__((always_inline)) inline void Take_Lanes(
    Lane_Ends* ends, const __m256i& w, const Lane_Exclusion& fill)
{
  if (!Exclude) {
    ends->unsigned_low = _mm256_min_epu16(ends->unsigned_low, w);
    ends->unsigned_high = _mm256_max_epu16(ends->unsigned_high, w);
    ends->signed_low = _mm256_min_epi16(ends->signed_low, w);
    ends->signed_high = _mm256_max_epi16(ends->signed_high, w);
    return;
  }
  const __m256i out_unsigned = _mm256_and_si256(_mm256_cmpeq_epi16(w, fill.word[0]), fill.mask[0]);
  const __m256i out_signed = _mm256_and_si256(_mm256_cmpeq_epi16(w, fill.word[1]), fill.mask[1]);
  ends->unsigned_low = _mm256_min_epu16(ends->unsigned_low, _mm256_or_si256(w, out_unsigned));
  ends->unsigned_high = _mm256_max_epu16(ends->unsigned_high, _mm256_andnot_si256(out_unsigned, w));
  ends->signed_low = _mm256_min_epi16(
      ends->signed_low, _mm256_blendv_epi8(w, _mm256_set1_epi16(INT16_MAX), out_signed));
  ends->signed_high = _mm256_max_epi16(
      ends->signed_high, _mm256_blendv_epi8(w, _mm256_set1_epi16(INT16_MIN), out_signed));
  ends->excluded_unsigned = _mm256_sub_epi16(ends->excluded_unsigned, out_unsigned);
  ends->excluded_signed = _mm256_sub_epi16(ends->excluded_signed, out_signed);
}

// The lanes of ends into the ranges of reading r (0 as stored, 1 reversed).
BRIN_TARGET_AVX2 void Fold_Lanes(const Lane_Ends& ends, int r, Key_Ranges* ranges)
{
  uint16_t lanes[6][16];
  const __m256i* parts[6] = {&ends.unsigned_low, &ends.unsigned_high, &ends.signed_low,
                             &ends.signed_high, &ends.excluded_unsigned, &ends.excluded_signed};
  for (int k = 0; k < 6; ++k)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[k]), *parts[k]);
  for (int k = 0; k < 16; ++k) {
    ranges->low[r][0] = std::min(ranges->low[r][0], Key(lanes[0][k], 0));
    ranges->high[r][0] = std::max(ranges->high[r][0], Key(lanes[1][k], 0));
    ranges->low[r][1] = std::min(ranges->low[r][1], Key(lanes[2][k], 1));
    ranges->high[r][1] = std::max(ranges->high[r][1], Key(lanes[3][k], 1));
    ranges->excluded[r][0] += lanes[4][k];
    ranges->excluded[r][1] += lanes[5][k];
  }
}

// Chunk_Key_Ranges on sixteen words at a time with AVX2, for the same ranges: each word as stored
// and with its bytes reversed (one shuffle), under the unsigned and the signed minimum and
// maximum, whose ends are those of the keys. The last words of the chunk (fewer than sixteen) go
// the portable way.
template <bool Exclude>
BRIN_TARGET_AVX2 void Chunk_Key_Ranges_Avx2(const uint16_t* words, size_t n,
                                           const Word_Exclusion* exclude, Key_Ranges* ranges)
{
  const __m256i reverse = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                           1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  Lane_Exclusion fill;
  for (int sign = 0; sign < 2; ++sign) {
    fill.word[sign] = _mm256_set1_epi16(static_cast<int16_t>(exclude[sign].word));
    fill.mask[sign] = _mm256_set1_epi16(static_cast<int16_t>(exclude[sign].mask));
  }
  const __m256i zero = _mm256_setzero_si256();
  const Lane_Ends start = {_mm256_set1_epi16(-1),        zero, _mm256_set1_epi16(INT16_MAX),
                           _mm256_set1_epi16(INT16_MIN), zero, zero};
  Lane_Ends as_stored = start, reversed = start;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
    Take_Lanes<Exclude>(&as_stored, w, fill);
    Take_Lanes<Exclude>(&reversed, _mm256_shuffle_epi8(w, reverse), fill);
  }
  Fold_Lanes(as_stored, 0, ranges);
  Fold_Lanes(reversed, 1, ranges);
  Chunk_Key_Ranges<Exclude>(words + i, n - i, exclude, ranges);
}
#endif

using Chunk_Pass = void (*)(const uint16_t* words, size_t n, const Word_Exclusion* exclude,
                            Key_Ranges* ranges);

// The pass for the chunks: AVX2 where the processor has it and it is allowed.
Chunk_Pass Chunk_Pass_For(bool exclude)
{
#if defined(__x86_64__) || defined(__i386__)
  if (Util_Use_Avx2())
    return exclude ? Chunk_Key_Ranges_Avx2<true> : Chunk_Key_Ranges_Avx2<false>;
#endif
  return exclude ? Chunk_Key_Ranges<true> : Chunk_Key_Ranges<false>;
}

// The four ranges in one pass over the data, without changing them: false where the kind's
// reading is not the plain 16-bit value (other kinds, masked or shifted bits), which the trials
// then find by changing the record and the data.
bool Sixteen_Bit_Readings(const Brin_Image* ima, Sixteen_Bit_Ranges* out)
{
  uint8_t kind = ima->g2.pix_type;
  if ((kind != PIX_U16 && kind != PIX_S16) || ima->g2.pix_size != 16 || ima->g2.pix_high_bit != 15)
    return false;
  uint64_t held = std::min<uint64_t>(Pixel_Count(ima), ima->data_size / 2);
  const Word_Exclusion exclude[2] = {Excluded_Word(ima->g2.pix_fill, false),
                                     Excluded_Word(ima->g2.pix_fill, true)};
  const uint16_t* words = static_cast<const uint16_t*>(ima->data);
  Key_Ranges ranges;
  bool any_excluded = exclude[0].mask != 0 || exclude[1].mask != 0;
  const Chunk_Pass pass = Chunk_Pass_For(any_excluded);
  constexpr uint64_t Chunk = 32768;
  for (uint64_t first = 0; first < held; first += Chunk)
    pass(words + first, static_cast<size_t>(std::min(Chunk, held - first)), exclude, &ranges);
  for (int r = 0; r < 2; ++r)
    for (int sign = 0; sign < 2; ++sign) {
      uint64_t count = held - ranges.excluded[r][sign];
      int32_t low = Key_Value(ranges.low[r][sign], sign);
      int32_t high = Key_Value(ranges.high[r][sign], sign);
      // The pixels beyond the buffer read the fill value and are never counted.
      out->of[r][sign] = count == 0 ? Range_Result{0, 0, 0} : Range_Result{low, high, count};
    }
  return true;
}

// ---- coherence ---------------------------------------------------------------------------------

void Toggle_Sign(Brin_Image* ima)
{
  if (ima->g2.pix_sign == 0) {
    ima->g2.pix_sign = 1;
    ima->g2.pix_type = static_cast<uint8_t>(ima->g2.pix_type | 1);
  } else {
    ima->g2.pix_sign = 0;
    ima->g2.pix_type = static_cast<uint8_t>(ima->g2.pix_type & ~1);
  }
}

void Toggle_Swap(Brin_Image* ima)
{
  ima->g2.pix_swap = ima->g2.pix_swap == 0 ? 1 : 0;
}

// The bytes of every stored value reversed: the repair of data read in the wrong byte order.
void Swap_Data(Brin_Image* ima)
{
  Image_Reverse_Bytes(ima->data, ima->data_size, ima->g2.pix_store / 8);
}

int64_t Range_Of(const Brin_Image* ima)
{
  return static_cast<int64_t>(ima->g2.pix_max) - ima->g2.pix_min;
}

// The bit mask with the bytes of each stored value reversed, as they would read swapped.
uint32_t Reversed_Mask(uint32_t mask, unsigned bytes)
{
  if (bytes == 2)
    return (mask & 0xFFFF0000u) | ((mask & 0xFF) << 8) | ((mask >> 8) & 0xFF);
  return ((mask & 0xFF) << 24) | ((mask & 0xFF00) << 8) | ((mask >> 8) & 0xFF00) | (mask >> 24);
}

// The OR of the raw stored values (read as the accessor reads them with all allocated bits in
// use) under each of two masks, in one pass.
template <typename Stored>
void Or_Under_Masks(const unsigned char* p, uint64_t count, uint32_t mask_1, uint32_t mask_2,
                    uint32_t* test_1, uint32_t* test_2)
{
  uint32_t or_1 = 0, or_2 = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(Load<Stored>(p + i * sizeof(Stored))));
    or_1 |= v & mask_1;
    or_2 |= v & mask_2;
  }
  *test_1 = or_1;
  *test_2 = or_2;
}

enum Empty_Bits_Verdict { EMPTY_BITS_SWAPPED, EMPTY_BITS_IN_ORDER, EMPTY_BITS_INCONCLUSIVE };

// A correctly ordered sample never uses the bits above its high bit and below its low bit; the
// byte-reversed form of a sample would. Which of the two masks the data hit tells the order.
Empty_Bits_Verdict Empty_Bits_Test(HWND owner, Brin_Image* ima)
{
  unsigned bytes = ima->g2.pix_store / 8;
  int size = ima->g2.pix_size;
  int shift = Clamp_Shift(ima->g2.pix_high_bit - size + 1);
  uint32_t used = size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1u;
  uint32_t mask_1 = ~(used << shift);
  uint32_t mask_2 = Reversed_Mask(mask_1, bytes);
  Util_Message(owner, MSG_TRACE_2, "--> compare bit emplacement in data stream");
  Util_Message(owner, MSG_TRACE_2, "--> pixel_store:%d, pixel_size:%d high_bit:%d",
               ima->g2.pix_store, ima->g2.pix_size, ima->g2.pix_high_bit);
  Util_Message(owner, MSG_TRACE_2, "--> mask for empty bits (maks_1: 0x%08x, mask_2: 0x%08x)",
               mask_1, mask_2);

  uint32_t test_1 = 0, test_2 = 0;
  uint64_t held = std::min<uint64_t>(Pixel_Count(ima), ima->data_size / bytes);
  const unsigned char* p = static_cast<const unsigned char*>(ima->data);
  if (ima->g2.pix_type == PIX_U16)
    Or_Under_Masks<uint16_t>(p, held, mask_1, mask_2, &test_1, &test_2);
  else if (ima->g2.pix_type == PIX_S16)
    Or_Under_Masks<int16_t>(p, held, mask_1, mask_2, &test_1, &test_2);
  else
    Or_Under_Masks<int32_t>(p, held, mask_1, mask_2, &test_1, &test_2);
  Util_Message(owner, MSG_TRACE_2,
               "--> \"and\" with data     (test_1: 0x%08x, test_2: 0x%08x)", test_1, test_2);
  if (test_2 == 0 && test_1 != 0)
    return EMPTY_BITS_SWAPPED;
  if (test_2 != 0 && test_1 == 0)
    return EMPTY_BITS_IN_ORDER;
  return EMPTY_BITS_INCONCLUSIVE;
}

// The range the header announces, in stored units, or 2^pix_size; never above 60000 for data of
// fewer than 32 bits.
int64_t Expected_Limit(const Brin_Image* ima)
{
  int64_t expected = static_cast<int64_t>(ima->g2.pix_max_image) - ima->g2.pix_min_image;
  float scale = ima->g2.pix_scale;
  if (scale != 0.0f && scale != 1.0f) {
    double unscaled = static_cast<double>(expected) / scale;
    expected = std::isfinite(unscaled) && std::fabs(unscaled) < 9.0e18
                   ? static_cast<int64_t>(unscaled)
                   : 0;
  }
  int64_t limit = int64_t{1} << std::min<int>(ima->g2.pix_size, 62);
  if (expected > 0)
    limit = expected;
  if (ima->g2.pix_store < 32 && limit > 60000)
    limit = 60000;
  return limit;
}

// What Image_Image_Min_Max does, with the range of the data taken from known where it is not
// nullptr.
void Min_Max_Known(HWND owner, Brin_Image* ima, const Range_Result* known)
{
  if (known == nullptr || ima->g2.pix_max > ima->g2.pix_min) {
    Image_Image_Min_Max(owner, ima);
    return;
  }
  Util_Message(owner, MSG_TRACE_2, "in Image_Image_Min_Max()");
  Store_Range(owner, ima, *known);
}

// What Image_Image_Range_Reset does, with the range taken from known where it is not nullptr.
void Range_Reset_Known(HWND owner, Brin_Image* ima, const Range_Result* known)
{
  ima->g2.pix_min = 0;
  ima->g2.pix_max = 0;
  Min_Max_Known(owner, ima, known);
}

// The range of one reading of the pixels, computed afresh (or taken from known, the range the
// data give for it) and traced with its number.
int64_t Trial_Range(HWND owner, Brin_Image* ima, int number, const Range_Result* known)
{
  Range_Reset_Known(owner, ima, known);
  int64_t range = Range_Of(ima);
  Util_Message(owner, MSG_TRACE_1, "--> %d Pixel min:%d max:%d range:%d", number, ima->g2.pix_min,
               ima->g2.pix_max, Image_Message_Int(range));
  return range;
}

// Tries the pixels with the other sign, with their bytes reversed, and both, and keeps the
// narrowest reading when the range as read reaches the expected limit. For plain 16-bit values
// the four ranges are found in one pass beforehand and the data are reversed only when a
// reversed reading is kept; otherwise each trial changes the record and the data in turn.
void Dynamic_Range_Test(HWND owner, Brin_Image* ima)
{
  int64_t limit = Expected_Limit(ima);
  Sixteen_Bit_Ranges known;
  bool found = Sixteen_Bit_Readings(ima, &known);
  // The known range of the reading the record's flags describe now.
  uint8_t swap_before = ima->g2.pix_swap;
  auto known_now = [&]() -> const Range_Result* {
    if (!found)
      return nullptr;
    return &known.of[ima->g2.pix_swap != swap_before][ima->g2.pix_type == PIX_S16];
  };
  bool data_reversed = false;
  auto reverse_data = [&](bool wanted) {
    if (wanted != data_reversed) {
      Swap_Data(ima);
      data_reversed = wanted;
    }
  };

  Min_Max_Known(owner, ima, known_now());
  int64_t r0 = Range_Of(ima);
  if (r0 == 0)
    return;
  Util_Message(owner, MSG_TRACE_1, "--> 0 Pixel min:%d max:%d range:%d", ima->g2.pix_min,
               ima->g2.pix_max, Image_Message_Int(r0));
  Toggle_Sign(ima);
  int64_t r1 = Trial_Range(owner, ima, 1, known_now());
  // The reversed reading is tried in place (unless its range is known) and undone when it is not
  // kept.
  if (!found)
    reverse_data(true);
  Toggle_Swap(ima);
  int64_t r2 = Trial_Range(owner, ima, 2, known_now());
  Toggle_Sign(ima);
  int64_t r3 = Trial_Range(owner, ima, 3, known_now());

  // The narrowest reading wins; on equal ranges the earlier in this order.
  enum Reading { AS_IS, SWAP, SIGN, SWAP_SIGN };
  const struct {
    Reading reading;
    int64_t range;
  } readings[] = {{AS_IS, r0}, {SWAP, r3}, {SIGN, r1}, {SWAP_SIGN, r2}};
  Reading choice = AS_IS;
  if (r0 >= limit) {
    int64_t best = r0;
    for (const auto& candidate : readings)
      if (candidate.range < best) {
        choice = candidate.reading;
        best = candidate.range;
      }
  }
  reverse_data(choice == SWAP || choice == SWAP_SIGN);
  if (choice == SWAP) {
    Util_Message(owner, MSG_TRACE_2, "--> Swap bytes (range %d < max %d)", Image_Message_Int(r3),
                 Image_Message_Int(limit));
    return;  // the range of the swapped reading stays
  }
  if (choice == SWAP_SIGN) {
    Util_Message(owner, MSG_TRACE_1, "--> Swap bytes & sign (range %d < max %d)", Image_Message_Int(r2),
                 Image_Message_Int(limit));
  } else {
    ima->g2.pix_swap = swap_before;
    if (choice == SIGN)
      Util_Message(owner, MSG_TRACE_1, "--> Change pixel sign (range %d < max %d)",
                   Image_Message_Int(r1), Image_Message_Int(limit));
    else
      Util_Message(owner, MSG_TRACE_1, "--> NO pixel Swap (range %d < max %d)", Image_Message_Int(r0),
                   Image_Message_Int(limit));
  }
  if (choice != AS_IS)
    Toggle_Sign(ima);
  Range_Reset_Known(owner, ima, known_now());
}

}  // namespace

void Image_Image_Range_Reset(HWND owner, Brin_Image* ima)
{
  ima->g2.pix_min = 0;
  ima->g2.pix_max = 0;
  Image_Image_Min_Max(owner, ima);
}

int Image_Image_Min_Max(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Image_Image_Min_Max()");
  if (ima->g2.pix_plane > 2) {
    ima->g2.pix_min = 0;
    ima->g2.pix_max = 255;
    return 1;
  }
  if (ima->g2.pix_max > ima->g2.pix_min)
    return 1;
  if (ima->g2.pix_store <= 8) {
    Small_Store_Range(ima);
    return 1;
  }
  if (Is_Float_Kind(ima->g2.pix_type)) {
    Image_Image_Float_Range(owner, ima, ima->data, ima->data_size);
    ima->g2.pix_min = 0;
    ima->g2.pix_max = Float_Range_Span;
    return 1;
  }
  Store_Range(owner, ima, Valid_Range(ima));
  return 1;
}

int Image_Image_Float_Range(HWND owner, Brin_Image* ima, const void* buffer, size_t size)
{
  Util_Message(owner, MSG_TRACE_2, "in Image_Image_Float_Range()");
  if ((ima->g2.pix_type & 0x30) == 0)
    return 1;
  if (ima->g2.float_scale == 0.0f) {
    if (ima->g2.float_min == 0.0f && ima->g2.float_max == 0.0f && buffer != nullptr) {
      size_t width = ima->g2.pix_type == PIX_DOUBLE ? 8 : 4;
      uint64_t count = std::min<uint64_t>(Pixel_Count(ima), size / width);
      const unsigned char* p = static_cast<const unsigned char*>(buffer);
      double low = 1.0e10, high = -1.0e10;
      for (uint64_t i = 0; i < count; ++i) {
        double value = Read_Float_Value(ima->g2.pix_type, ima->g2.pix_swap, p + i * width);
        if (!std::isfinite(value))
          continue;  // a NaN or infinity has no place on the integer scale
        low = std::min(low, value);
        high = std::max(high, value);
      }
      if (low > high)
        low = high = 0.0;  // no finite value at all
      ima->g2.float_min = static_cast<float>(low);
      ima->g2.float_max = static_cast<float>(high);
    }
    ima->g2.float_offset = ima->g2.float_min;
    double span = static_cast<double>(ima->g2.float_max) - ima->g2.float_min;
    double scale = static_cast<double>(Float_Range_Span) / span;
    // A uniform image has no span to spread: every value maps to 0.
    ima->g2.float_scale = span != 0.0 && std::isfinite(scale) && std::fabs(scale) < 3.0e38
                              ? static_cast<float>(scale)
                              : 1.0f;
  }
  ima->g2.pix_sign = 0;
  ima->g2.pix_offset = ima->g2.float_offset * ima->g2.pix_scale;
  ima->g2.pix_scale = 1.0f / ima->g2.float_scale;
  Util_Message(owner, MSG_TRACE, "min: %f  max: %f", static_cast<double>(ima->g2.float_min),
               static_cast<double>(ima->g2.float_max));
  Util_Message(owner, MSG_TRACE, "scale: %g  offset: %g", static_cast<double>(ima->g2.float_scale),
               static_cast<double>(ima->g2.float_offset));
  return 1;
}

namespace {

// The sum of the values of count RGB_8 pixels at p. A value holds red, green and blue in its low
// three bytes and 255 above them, so the sum (modulo 2^32, as the checksum adds) is each
// channel's sum at its byte: byte sums instead of a value built for every pixel. The bytes are
// summed by their place in runs of 48 (sixteen pixels), a loop the compiler vectorises; place j
// holds channel j % 3.
uint32_t Rgb8_Sum(const unsigned char* p, uint64_t count)
{
  constexpr size_t Run = 48;
  constexpr uint64_t Runs_Per_Round = 1 << 16;  // 255 x 2^16 stays within 32 bits
  uint64_t channel[3] = {0, 0, 0};
  uint64_t runs = count / 16;
  for (uint64_t first = 0; first < runs; first += Runs_Per_Round) {
    uint64_t end = std::min(runs, first + Runs_Per_Round);
    uint32_t place[Run] = {};
    for (uint64_t r = first; r < end; ++r)
      for (size_t j = 0; j < Run; ++j)
        place[j] += p[r * Run + j];
    for (size_t j = 0; j < Run; ++j)
      channel[j % 3] += place[j];
  }
  for (uint64_t i = runs * 16; i < count; ++i)
    for (size_t c = 0; c < 3; ++c)
      channel[c] += p[3 * i + c];
  return static_cast<uint32_t>(channel[0]) + (static_cast<uint32_t>(channel[1]) << 8) +
         (static_cast<uint32_t>(channel[2]) << 16) + static_cast<uint32_t>(count * (255u << 24));
}

}  // namespace

uint32_t Image_Image_Checksum(const Brin_Image* ima)
{
  if (ima == nullptr)
    return 0;
  if (ima->g2.pix_type == PIX_RGB_8 && ima->data != nullptr) {
    // As For_Each_Pixel hands them: the pixels the buffer holds, then the fill for the rest.
    uint64_t total = Pixel_Count(ima);
    uint64_t held = std::min<uint64_t>(total, ima->data_size / 3);
    return Rgb8_Sum(static_cast<const unsigned char*>(ima->data), held) +
           static_cast<uint32_t>(ima->g2.pix_fill) * static_cast<uint32_t>(total - held);
  }
  uint32_t sum = 0;
  Range_Result range;
  if (Word_Pass(ima, &range, &sum))
    return sum;
  Pixel_Pass pass = For_Each_Pixel(ima, [&](const int32_t* values, size_t n) {
    uint32_t chunk_sum = 0;
    for (size_t i = 0; i < n; ++i)
      chunk_sum += static_cast<uint32_t>(values[i]);
    sum += chunk_sum;
  });
  // The pixels beyond the buffer all read the same value: add them at once.
  sum += static_cast<uint32_t>(pass.rest_value) * static_cast<uint32_t>(pass.rest);
  return sum;
}

int Image_Image_Coherence(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Image_Image_Coherence()");
  if ((ima->flags & FLAG_BYTE_ORDER_TRUSTED) || ima->g2.pix_plane > 2 || ima->g2.pix_store <= 8 ||
      (ima->g2.pix_type & 0x30) != 0 || ima->data == nullptr)
    return 1;
  // Only the 16- and 32-bit integer kinds have a byte order to test and a sign to change.
  uint8_t kind = ima->g2.pix_type;
  if (kind != PIX_U16 && kind != PIX_S16 && kind != PIX_U32 && kind != PIX_S32)
    return 1;
  if (Brin_Image_Pixel_Element_Size(kind) != ima->g2.pix_store / 8u)
    return 1;

  if (ima->g2.pix_size < ima->g2.pix_store) {
    switch (Empty_Bits_Test(owner, ima)) {
      case EMPTY_BITS_SWAPPED:
        Toggle_Swap(ima);
        Swap_Data(ima);
        Util_Message(owner, MSG_TRACE_2, "--> Image data has been swapped");
        Image_Image_Range_Reset(owner, ima);
        return 1;
      case EMPTY_BITS_IN_ORDER:
        Util_Message(owner, MSG_TRACE_2, "--> NO pixel Swap ");
        return 1;
      case EMPTY_BITS_INCONCLUSIVE:
        Util_Message(owner, MSG_TRACE_2,
                     "--> Results are inconclusive, test with dynamic range...");
        break;
    }
  }
  Dynamic_Range_Test(owner, ima);
  return 1;
}
