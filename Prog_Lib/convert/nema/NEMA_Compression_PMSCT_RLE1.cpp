#include "NEMA_Compression_PMSCT_RLE1.h"

#include <cstdlib>
#include <cstring>

#include "NEMA_Compression_Vendor.h"
#include "conv_image_bounds.h"
#include "conv_image_reformat.h"
#include "utility_message.h"

// ---- PMSCT_RLE1 ----------------------------------------------------------------------------

namespace {

constexpr unsigned char RLE1_RUN = 0xA5;    // A5 c v: c + 1 copies of v
constexpr unsigned char RLE1_VALUE = 0x5A;  // 'Z' lo hi: the pixel value lo + 256 * hi

// Bytes the run expansion of data yields. Only the first `cap` matter: every pixel takes one
// expanded byte or three, so the delta pass never reads more than 3 * pixels of them.
uint64_t RLE1_Expanded_Size(const unsigned char* data, size_t size, uint64_t cap)
{
  uint64_t total = 0;
  for (size_t i = 0; i < size && total < cap;) {
    if (data[i] == RLE1_RUN) {
      if (size - i < 3)
        break;  // a run cut off by the end of the data yields nothing
      total += static_cast<uint64_t>(data[i + 1]) + 1;
      i += 3;
    } else {
      total += 1;
      i += 1;
    }
  }
  return total < cap ? total : cap;
}

// Expands the runs of data into out, which holds `room` bytes; never writes past it.
void RLE1_Expand(const unsigned char* data, size_t size, unsigned char* out, size_t room)
{
  size_t k = 0;
  for (size_t i = 0; i < size && k < room;) {
    if (data[i] == RLE1_RUN) {
      if (size - i < 3)
        break;
      size_t count = static_cast<size_t>(data[i + 1]) + 1;
      if (count > room - k)
        count = room - k;
      memset(out + k, data[i + 2], count);
      k += count;
      i += 3;
    } else {
      out[k++] = data[i++];
    }
  }
}

// Byte deltas of the expanded stream into n pixels of out (zeroed beforehand).
void RLE1_Deltas(const unsigned char* bytes, size_t size, uint16_t* out, uint64_t n)
{
  uint16_t value = 0;
  uint64_t pixel = 0;
  for (size_t i = 0; i < size && pixel < n;) {
    if (bytes[i] == RLE1_VALUE) {
      if (size - i < 3)
        break;
      value = static_cast<uint16_t>(bytes[i + 1] | (bytes[i + 2] << 8));
      i += 3;
    } else {
      value = static_cast<uint16_t>(value + static_cast<int8_t>(bytes[i]));
      i += 1;
    }
    out[pixel++] = value;
  }
}

}  // namespace

uint16_t* PMSCT_RLE1_Decode(HWND owner, unsigned char* data, size_t size, uint16_t x, uint16_t y)
{
  const uint64_t n = static_cast<uint64_t>(x) * y;
  if (size == 2 * n)
    return reinterpret_cast<uint16_t*>(data);
  // A run (A5 c v) gives at most 256 pixels for 3 bytes: no more pixels are made than that.
  const uint64_t least = (Image_Size_Product({n, 3}) + 255) / 256;
  uint16_t* data_out = static_cast<uint16_t*>(
      Image_Output_Buffer(owner, n, sizeof(uint16_t), least, size, "data_out"));
  if (data_out == nullptr) {
    free(data);
    return nullptr;
  }
  // The work buffer is sized by what the runs expand to (up to what the pixels can use), so that
  // long runs cannot write past it.
  const uint64_t expanded = RLE1_Expanded_Size(data, size, 3 * n);
  unsigned char* new_stream =
      static_cast<unsigned char*>(Image_Output_Buffer(owner, expanded, 1, least, size, "new_stream"));
  if (new_stream == nullptr) {
    free(data_out);
    free(data);
    return nullptr;
  }
  RLE1_Expand(data, size, new_stream, expanded);
  free(data);
  RLE1_Deltas(new_stream, expanded, data_out, n);
  free(new_stream);
  return data_out;
}

// ---- PMSCT_RGB1 ----------------------------------------------------------------------------

namespace {

constexpr unsigned char RGB1_TOGGLE = 0x81;  // switch grey / colour and set the current pixel
constexpr unsigned char RGB1_ESCAPE = 0x82;  // the next byte is a value, not a code
constexpr unsigned char RGB1_REPEAT = 0x83;  // 83 count: the current pixel count more times
constexpr size_t RGB1_SPARE = 1000;

bool RGB1_Is_Code(unsigned char b)
{
  return b == RGB1_TOGGLE || b == RGB1_ESCAPE || b == RGB1_REPEAT;
}

// The decoder's state: the input cursor, the output and the current values.
struct RGB1_State {
  const unsigned char* in;
  size_t size;
  size_t i;
  unsigned char* out;
  uint64_t room;  // 3 * pixels: bytes the output may receive
  uint64_t k;
  bool colour;
  unsigned char c[3];  // grey mode: all three hold the grey value
};

void RGB1_Put_Pixel(RGB1_State* s)
{
  for (int j = 0; j < 3 && s->k < s->room; ++j)
    s->out[s->k++] = s->c[j];
}

void RGB1_Delta(RGB1_State* s, unsigned char b)
{
  if (!s->colour) {
    const unsigned char g = static_cast<unsigned char>(s->c[0] + b);
    s->c[0] = s->c[1] = s->c[2] = g;
    RGB1_Put_Pixel(s);
  } else {
    unsigned char& v = s->c[s->k % 3];
    v = static_cast<unsigned char>(v + b);
    s->out[s->k++] = v;
  }
}

// 81 at a pixel boundary; false when the data end before its values.
bool RGB1_Toggle(RGB1_State* s)
{
  s->colour = !s->colour;
  if (s->i < s->size && s->in[s->i] == RGB1_ESCAPE)
    ++s->i;
  const size_t values = s->colour ? 3 : 1;
  if (s->size - s->i < values)
    return false;
  for (size_t j = 0; j < 3; ++j)
    s->c[j] = s->in[s->i + (s->colour ? j : 0)];
  s->i += values;
  RGB1_Put_Pixel(s);
  return true;
}

}  // namespace

size_t PMSCT_RGB1_Size(uint16_t x, uint16_t y)
{
  return 3 * static_cast<size_t>(x) * y + RGB1_SPARE;
}

unsigned char* PMSCT_RGB1_Decode(HWND owner, unsigned char* data, size_t size, uint16_t x,
                                 uint16_t y)
{
  const size_t bytes = PMSCT_RGB1_Size(x, y);
  // A repeat (83 count) gives at most 256 pixels for 2 bytes: no more pixels are made than that.
  const uint64_t n = static_cast<uint64_t>(x) * y;
  unsigned char* out = static_cast<unsigned char*>(Image_Output_Buffer(
      owner, bytes, 1, (Image_Size_Product({n, 2}) + 255) / 256, size, "data_out"));
  if (out == nullptr) {
    free(data);
    return nullptr;
  }
  RGB1_State s = {data, size, 0, out, bytes - RGB1_SPARE, 0, false, {0, 0, 0}};
  while (s.i < s.size && s.k < s.room) {
    const unsigned char b = s.in[s.i++];
    if (s.k % 3 != 0 || !RGB1_Is_Code(b)) {
      RGB1_Delta(&s, b);
    } else if (b == RGB1_TOGGLE) {
      if (!RGB1_Toggle(&s))
        break;
    } else if (b == RGB1_REPEAT) {
      if (s.i >= s.size)
        break;
      for (unsigned count = s.in[s.i++]; count > 0 && s.k < s.room; --count)
        RGB1_Put_Pixel(&s);
    } else if (s.i < s.size && RGB1_Is_Code(s.in[s.i])) {
      RGB1_Delta(&s, s.in[s.i++]);  // 82 escapes a code byte into a delta
    } else {
      RGB1_Delta(&s, b);  // a lone 82 is an ordinary delta
    }
  }
  free(data);
  return out;
}

// ---- the reader ----------------------------------------------------------------------------

namespace {

unsigned char Clamp_Byte(double value)
{
  const int v = static_cast<int>(value);  // truncated, as the stored colours were
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void PMSCT_From_YCbCr(unsigned char* rgb, size_t pixels)
{
  for (size_t i = 0; i < pixels; ++i, rgb += 3) {
    const double Y = rgb[0];
    const double Cb = rgb[1] - 128.0;
    const double Cr = rgb[2] - 128.0;
    rgb[0] = Clamp_Byte(Y + 1.402 * Cr);
    rgb[1] = Clamp_Byte(Y - 0.34414 * Cb - 0.71414 * Cr);
    rgb[2] = Clamp_Byte(Y + 1.772 * Cb);
  }
}

// The first bytes of the scheme name (up to nine) against one of the names.
bool PMSCT_Is_Scheme(const Vendor_07A1_Walk& walk, const char* name)
{
  return walk.scheme_length > 0 && memcmp(walk.scheme, name, walk.scheme_length) == 0;
}

// Decodes the gathered bytes (taken over) into the record's data by the scheme; 1 or 0.
int PMSCT_Decode(HWND owner, Brin_Image* ima, Vendor_07A1_Walk* walk)
{
  const size_t pixels = static_cast<size_t>(ima->x) * ima->y;
  if (PMSCT_Is_Scheme(*walk, "PMSCT_RGB1")) {
    unsigned char* rgb = PMSCT_RGB1_Decode(owner, walk->comp.data, walk->comp.size, ima->x, ima->y);
    if (rgb == nullptr)
      return 0;
    if (ima->g2.pix_config == 0)
      PMSCT_From_YCbCr(rgb, pixels);
    Brin_Image_Set_Data(ima, rgb, PMSCT_RGB1_Size(ima->x, ima->y));
    return 1;
  }
  if (PMSCT_Is_Scheme(*walk, "PMSCT_RLE1")) {
    uint16_t* data = PMSCT_RLE1_Decode(owner, walk->comp.data, walk->comp.size, ima->x, ima->y);
    if (data == nullptr)
      return 0;
    Vendor_Set_Pixels16(ima, data);
    return 1;
  }
  free(walk->comp.data);
  return 0;
}

}  // namespace

int PMSCT_RLE1_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in PMSCT_RLE1_Read_Image()");
  Vendor_07A1_Walk walk = {};
  const int gathered = Vendor_Gather_07A1(owner, ima, true, &walk, __FILE__);
  if (!gathered) {
    free(walk.comp.data);
    return 0;
  }
  return PMSCT_Decode(owner, ima, &walk);
}
