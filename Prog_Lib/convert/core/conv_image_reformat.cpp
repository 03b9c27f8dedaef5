// Pixel unpacking (1, 2, 4 and 12 bits to whole bytes), byte order, plane merge, colour order
// and opaque alpha.
#include "conv_image_reformat.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "conv_format.h"
#include "utility_message.h"

namespace {

// A buffer that holds fewer bytes than the record describes is refused rather than read past.
bool Buffer_Holds(HWND owner, uint64_t held, uint64_t needed)
{
  if (held >= needed)
    return true;
  Util_Message(owner, Msg_Level_Error,
               IMAGE_ERROR_INDENT "Pixel buffer too short: (" STYLE_BLUE "%d" STYLE_BLACK
                                  " /vs/ " STYLE_BLUE "%d" STYLE_BLACK ")",
               Image_Message_Int(held), Image_Message_Int(needed));
  return false;
}

// ---- twelve-bit packings ---------------------------------------------------------------------
// Two 12-bit values p and q share three bytes; the four layouts found in files differ in which
// nibbles make up each value.

struct Twelve_Pair {
  uint16_t p, q;
};

Twelve_Pair Twelve_Unpack(int layout, const unsigned char* b)
{
  unsigned h0 = b[0] >> 4, l0 = b[0] & 0xF, h1 = b[1] >> 4, l1 = b[1] & 0xF, h2 = b[2] >> 4,
           l2 = b[2] & 0xF;
  switch (layout) {
    case 1:
      return {static_cast<uint16_t>(h1 << 8 | l0 << 4 | h0), static_cast<uint16_t>(l2 << 8 | h2 << 4 | l1)};
    case 2:
      return {static_cast<uint16_t>(l1 << 8 | h0 << 4 | l0), static_cast<uint16_t>(h2 << 8 | l2 << 4 | h1)};
    case 3:
      return {static_cast<uint16_t>(h0 << 8 | l0 << 4 | h1), static_cast<uint16_t>(l1 << 8 | h2 << 4 | l2)};
    default:
      return {static_cast<uint16_t>(l0 << 8 | h0 << 4 | l1), static_cast<uint16_t>(h1 << 8 | l2 << 4 | h2)};
  }
}

// Neighbouring pixels of a real image are close, so the layout under which the two values of a
// group differ least is the one the file was written in. Thirty groups spread over the data.
int Twelve_Choose_Layout(const unsigned char* packed, uint64_t packed_bytes)
{
  uint64_t step = 3 * (packed_bytes / 90);
  uint64_t sums[4] = {0, 0, 0, 0};
  for (uint64_t k = 0; k < 30; ++k) {
    uint64_t offset = k * step;
    if (offset + 3 > packed_bytes)
      break;
    for (int layout = 1; layout <= 4; ++layout) {
      Twelve_Pair pair = Twelve_Unpack(layout, packed + offset);
      sums[layout - 1] += pair.p > pair.q ? pair.p - pair.q : pair.q - pair.p;
    }
  }
  for (int layout = 1; layout <= 3; ++layout) {
    bool below_all = true;
    for (int other = 1; other <= 4; ++other)
      if (other != layout && !(sums[layout - 1] < sums[other - 1]))
        below_all = false;
    if (below_all)
      return layout;
  }
  return 4;
}

uint16_t Twelve_Sign(uint16_t value, bool sign)
{
  return sign && (value & 0x800) ? static_cast<uint16_t>(value | 0xF000) : value;
}

void Unpack_Twelve(const unsigned char* packed, uint64_t packed_bytes, uint16_t* out,
                   uint64_t count, bool sign)
{
  int layout = Twelve_Choose_Layout(packed, packed_bytes);
  uint64_t pairs = count / 2;
  for (uint64_t i = 0; i < pairs; ++i) {
    Twelve_Pair pair = Twelve_Unpack(layout, packed + 3 * i);
    out[2 * i] = Twelve_Sign(pair.p, sign);
    out[2 * i + 1] = Twelve_Sign(pair.q, sign);
  }
  if (count % 2 != 0) {
    // The last value has no partner: only its two bytes are in the buffer, and p never uses the
    // third byte of a group.
    unsigned char last[3] = {packed[3 * pairs], packed[3 * pairs + 1], 0};
    out[count - 1] = Twelve_Sign(Twelve_Unpack(layout, last).p, sign);
  }
}

// 1, 2 or 4 bits per sample, most significant bits first; or, for DICOM's 1-bit pixels, the
// first pixel of each byte in its least significant bit.
void Unpack_Small(const unsigned char* packed, unsigned char* out, uint64_t count, unsigned bits,
                  bool low_bit_first)
{
  unsigned per_byte = 8 / bits;
  unsigned mask = (1u << bits) - 1u;
  for (uint64_t i = 0; i < count; ++i) {
    unsigned position = static_cast<unsigned>(i % per_byte);
    unsigned shift = low_bit_first ? bits * position : 8 - bits * (position + 1);
    out[i] = static_cast<unsigned char>((packed[i / per_byte] >> shift) & mask);
  }
}

void* Unpack(HWND owner, Brin_Image* ima, void* buffer, size_t* size)
{
  unsigned store = ima->g2.pix_store;
  uint64_t count = Image_Size_Product(
      {ima->x, ima->y, ima->z, ima->t, ima->g2.pix_plane > 0 ? ima->g2.pix_plane : 1u});
  unsigned width = (store / 8 + 1) * 8;
  uint64_t packed_bytes = Image_Packed_Bytes(count, store);
  uint64_t unpacked_bytes = Image_Size_Product({count, width / 8});
  Util_Message(owner, MSG_TRACE_2, "--> unpacking pixels");
  Util_Message(owner, MSG_TRACE_2, "--> %d bytes at %d bits to %d bytes at %d bits",
               Image_Message_Int(packed_bytes), store, Image_Message_Int(unpacked_bytes), width);
  if (store != 1 && store != 2 && store != 4 && store != 12) {
    Image_Unsupported_Store(owner, ima);
    free(buffer);
    return nullptr;
  }
  if (!Buffer_Holds(owner, *size, packed_bytes)) {
    free(buffer);
    return nullptr;
  }
  void* out = malloc(unpacked_bytes > 0 ? unpacked_bytes : 1);
  if (out == nullptr) {
    BRIN_MALLOC_ERROR(owner, "buf3", unpacked_bytes, 1);
    free(buffer);
    return nullptr;
  }
  const unsigned char* packed = static_cast<const unsigned char*>(buffer);
  if (store == 12)
    Unpack_Twelve(packed, packed_bytes, static_cast<uint16_t*>(out), count, ima->g2.pix_sign != 0);
  else
    Unpack_Small(packed, static_cast<unsigned char*>(out), count, store,
                 store == 1 && Brin_Format_Is_NEMA_Family(ima->format));
  free(buffer);
  ima->g2.pix_store = static_cast<uint16_t>(width);
  *size = unpacked_bytes;
  return out;
}

// ---- planes and colour order ------------------------------------------------------------------

// Planes lie one after the other within each frame (a frame's R samples, then its G samples, ...),
// as a multi-frame data set stores them: every frame is merged on its own.
void* Merge_Planes(HWND owner, void* buffer, size_t* size, uint64_t frame_pixels, uint64_t frames,
                   unsigned planes, unsigned sample)
{
  uint64_t frame_bytes = Image_Size_Product({frame_pixels, planes, sample});
  uint64_t bytes = Image_Size_Product({frames, frame_bytes});
  if (!Buffer_Holds(owner, *size, bytes)) {
    free(buffer);
    return nullptr;
  }
  Util_Message(owner, MSG_TRACE_2, "--> merging pixel planes");
  unsigned char* out = static_cast<unsigned char*>(malloc(bytes > 0 ? bytes : 1));
  if (out == nullptr) {
    BRIN_MALLOC_ERROR(owner, "ret", bytes, 1);
    free(buffer);
    return nullptr;
  }
  for (uint64_t f = 0; f < frames; ++f) {
    const unsigned char* in = static_cast<const unsigned char*>(buffer) + f * frame_bytes;
    unsigned char* frame = out + f * frame_bytes;
    for (unsigned p = 0; p < planes; ++p)
      for (uint64_t j = 0; j < frame_pixels; ++j)
        memcpy(frame + (j * planes + p) * sample, in + (p * frame_pixels + j) * sample, sample);
  }
  free(buffer);
  *size = bytes;
  return out;
}

void Swap_Samples(unsigned char* pixel, unsigned a, unsigned b, unsigned sample)
{
  for (unsigned k = 0; k < sample; ++k)
    std::swap(pixel[a * sample + k], pixel[b * sample + k]);
}

// Reverses the bytes of each sample of the first bytes of the buffer (of span held), as a
// non-zero byte-order mode asks.
void Swap_Sample_Bytes(HWND owner, void* buffer, size_t held, uint64_t bytes, unsigned sample)
{
  size_t span = bytes < held ? static_cast<size_t>(bytes) : held;
  if (sample == 1 || sample == 2) {
    Util_Message(owner, MSG_TRACE_2, "--> Swapping %d image bytes", Image_Message_Int(bytes));
    Image_Reverse_Bytes(buffer, span, 2);
  } else if (sample == 4) {
    Util_Message(owner, MSG_TRACE_2, "--> Inversing words for %d image bytes", Image_Message_Int(bytes));
    Image_Reverse_Bytes(buffer, span, 4);
  }
}

// Bit 0 of the byte-order mode marks colour samples stored in reverse order (B, G, R[, A] or,
// for mode 1 with alpha, A, B, G, R) for the readers that set it so. A NEMA-family record's mode
// is the byte order of its data set, which says nothing of its sample order: DICOM stores R, G,
// B, and it is the bytes of each sample that the mode reverses.
void Reorder_Colour(HWND owner, const Brin_Image* ima, unsigned char* data, uint64_t pixels,
                    unsigned planes, unsigned sample)
{
  uint8_t mode = ima->g2.pix_swap;
  if (!(mode & 1) || (sample != 1 && sample != 2) || Brin_Format_Is_NEMA_Family(ima->format))
    return;
  unsigned stride = planes * sample;
  if (planes == 3) {
    Util_Message(owner, MSG_TRACE_2, "--> RGB re-ordering");
    for (uint64_t j = 0; j < pixels; ++j)
      Swap_Samples(data + j * stride, 0, 2, sample);
  } else if (planes == 4) {
    Util_Message(owner, MSG_TRACE_2, "--> RGBA re-ordering");
    for (uint64_t j = 0; j < pixels; ++j) {
      if (mode == 1) {
        Swap_Samples(data + j * stride, 0, 3, sample);
        Swap_Samples(data + j * stride, 1, 2, sample);
      } else {
        Swap_Samples(data + j * stride, 0, 2, sample);
      }
    }
  }
}

// Files that carry no alpha write it as 0: an image that would be fully transparent is opaque.
void Opaque_Alpha(unsigned char* data, uint64_t pixels)
{
  for (uint64_t j = 0; j < pixels; ++j)
    if (data[j * 4 + 3] != 0)
      return;
  for (uint64_t j = 0; j < pixels; ++j)
    data[j * 4 + 3] = 255;
}

}  // namespace

uint64_t Image_Size_Product(std::initializer_list<uint64_t> factors)
{
  uint64_t product = 1;
  for (uint64_t factor : factors) {
    if (factor == 0)
      return 0;
    if (product > UINT64_MAX / factor)
      product = UINT64_MAX;
    else
      product *= factor;
  }
  return product;
}

uint64_t Image_Size_Sum(std::initializer_list<uint64_t> terms)
{
  uint64_t sum = 0;
  for (uint64_t term : terms)
    sum = sum > UINT64_MAX - term ? UINT64_MAX : sum + term;
  return sum;
}

uint64_t Image_Packed_Bytes(uint64_t count, unsigned bits)
{
  uint64_t bit_count = Image_Size_Product({count, bits});
  return bit_count > UINT64_MAX - 7 ? UINT64_MAX : (bit_count + 7) / 8;
}

uint64_t Image_Sample_Count(const Brin_Image* ima)
{
  unsigned planes = ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1;
  return Image_Size_Product({ima->x, ima->y, ima->z, ima->t, planes});
}

void Image_Reverse_Bytes(void* data, size_t size, size_t width)
{
  unsigned char* bytes = static_cast<unsigned char*>(data);
  size_t values = width > 1 ? size / width : 0;
  if (width == 2) {
    for (size_t i = 0; i < values; ++i)
      std::swap(bytes[2 * i], bytes[2 * i + 1]);
    return;
  }
  for (size_t i = 0; i < values; ++i) {
    unsigned char* value = bytes + i * width;
    for (size_t k = 0; k < width / 2; ++k)
      std::swap(value[k], value[width - 1 - k]);
  }
}

void Image_Unsupported_Store(HWND owner, const Brin_Image* ima)
{
  Util_Message(owner, Msg_Level_Error,
               IMAGE_ERROR_INDENT "unsupported \"pixel store\" value (=" STYLE_BLUE "%d" STYLE_BLACK
                                  ") !",
               ima->g2.pix_store);
  if (ima->name != nullptr)
    Util_Message(owner, Msg_Level_Error, "    \xF1\t\t file: " STYLE_BLUE "%s ", ima->name);
}

void* Image_Read_Process(HWND owner, Brin_Image* ima, void* buffer, size_t* size)
{
  Util_Message(owner, MSG_TRACE_2, "in Image_Read_Process()");
  if (buffer == nullptr)
    return nullptr;
  // Floating-point samples keep their stored order: the pixel accessors read them in it.
  // Palette indices share the kind bit but are read as native words, so they are brought to the
  // host's order like any other integer samples.
  const uint8_t kind = ima->g2.pix_type;
  if ((kind & 0x10) != 0 && kind != PIX_HISTO_8 && kind != PIX_HISTO_16)
    return buffer;

  bool unpacked = false;
  if (ima->g2.pix_store % 8 != 0) {
    buffer = Unpack(owner, ima, buffer, size);
    if (buffer == nullptr)
      return nullptr;
    unpacked = true;
  }

  uint64_t pixels = Image_Size_Product({ima->x, ima->y, ima->z, ima->t});
  unsigned sample = ima->g2.pix_store / 8;
  unsigned planes = ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1;

  if (ima->g2.pix_plane <= 2) {
    // Unpacked values were built as native numbers: there is no stored order left to repair.
    if (ima->g2.pix_swap == 0 || unpacked)
      return buffer;
    if (sample == 1 || sample == 2 || sample == 4) {
      Swap_Sample_Bytes(owner, buffer, *size, Image_Size_Product({pixels, sample}), sample);
      return buffer;
    }
  } else if (ima->g2.pix_swap != 0 && Brin_Format_Is_NEMA_Family(ima->format)) {
    // Colour samples of a big-endian data set: their bytes (one-byte samples in words),
    // wherever the planes lie.
    Swap_Sample_Bytes(owner, buffer, *size, Image_Size_Product({pixels, planes, sample}), sample);
  }

  if (planes >= 3 && ima->g2.pix_config != 0) {
    buffer = Merge_Planes(owner, buffer, size, Image_Size_Product({ima->x, ima->y}),
                          Image_Size_Product({ima->z, ima->t}), planes, sample);
    if (buffer == nullptr)
      return nullptr;
    ima->g2.pix_config = 0;
  }
  if (planes == 3 || planes == 4) {
    if (!Buffer_Holds(owner, *size, Image_Size_Product({pixels, planes, sample}))) {
      free(buffer);
      return nullptr;
    }
    unsigned char* data = static_cast<unsigned char*>(buffer);
    Reorder_Colour(owner, ima, data, pixels, planes, sample);
    if (planes == 4 && sample == 1)
      Opaque_Alpha(data, pixels);
  }
  return buffer;
}
