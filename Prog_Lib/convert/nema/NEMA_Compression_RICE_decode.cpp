/*
 * Turns a bit stream into an image by working up from a single pixel, roughly doubling width and
 * height at each level. Rice_Decode_Level first calls itself for the half-size parent, because the
 * coarser levels come earlier in the stream, then reads its own residues and differences and
 * combines them in Rice_Rebuild. The reading functions share the one static Rice state, so
 * RICE_Start has to run before them, and the order of their calls is the stream format itself.
 * Running out of data only sets a flag there; the remaining levels are still built and RICE_Decode
 * reports it.
 */
#include "NEMA_Compression_RICE_decode.h"

#include <cstdlib>

#include "NEMA_Compression_Vendor.h"
#include "conv_image_bounds.h"
#include "utility_message.h"

namespace {

// The process-wide bit reader. The buffer holds the unread bits left-aligned; it is 64 bits wide
// and filled a byte at a time, so that no shift ever reaches its width and no byte beyond the
// data is touched.
struct Rice_Bit_Reader {
  const unsigned char* start;
  const unsigned char* ptr;
  const unsigned char* end;
  uint64_t buffer;
  // Unread bits in buffer. It must be at most 56 when a byte is loaded, or the shift in
  // Rice_Load_Byte would be negative.
  int count;
  bool overrun;
  uint8_t leading_zeros[256];  // of each byte value, 8 for 0
  bool table_built;
};
Rice_Bit_Reader Rice;

void Rice_Build_Table(void)
{
  // Rice has static storage and starts zeroed, so the flag is false on the first call.
  if (Rice.table_built)
    return;
  for (int v = 0; v < 256; ++v) {
    int n = 0;
    while (n < 8 && (v & (0x80 >> n)) == 0)
      ++n;
    Rice.leading_zeros[v] = static_cast<uint8_t>(n);
  }
  Rice.table_built = true;
}

// Loads one more byte below the unread bits; false (and the overrun marked) past the data.
bool Rice_Load_Byte(void)
{
  if (Rice.ptr >= Rice.end) {
    Rice.overrun = true;
    return false;
  }
  Rice.buffer |= static_cast<uint64_t>(*Rice.ptr++) << (56 - Rice.count);
  Rice.count += 8;
  return true;
}

// The shift brings in zeros below the unread bits. Rice_Load_Byte, which ORs its byte in, and the
// zero test in RICE_Get_Unary both depend on that.
void Rice_Consume(int n)
{
  Rice.buffer = n >= 64 ? 0 : Rice.buffer << n;
  Rice.count -= n;
}

constexpr uint32_t RICE_ESCAPE_12 = 0xFFF;  // a single-pixel level: 12 bits, or FFF and 16 bits
constexpr int RICE_BLOCK = 16;
constexpr uint32_t RICE_K_UNARY = 0;
constexpr uint32_t RICE_K_ZERO = 15;

}  // namespace

void RICE_Start(const unsigned char* data, size_t size)
{
  Rice_Build_Table();
  Rice.start = Rice.ptr = data;
  Rice.end = data + size;
  Rice.buffer = 0;
  Rice.count = 0;
  Rice.overrun = false;
}

bool RICE_Overrun(void)
{
  return Rice.overrun;
}

size_t RICE_Consumed(void)
{
  // Counts whole bytes moved into the buffer, including one whose bits are not all used yet.
  return static_cast<size_t>(Rice.ptr - Rice.start);
}

uint32_t RICE_Get_Bits(int n)
{
  if (n <= 0)
    return 0;
  while (Rice.count < n)
    if (!Rice_Load_Byte()) {
      Rice.buffer = 0;  // what is left of the data ends here
      Rice.count = 0;
      return 0;
    }
  // With n from 1 to 32 the shift lies between 32 and 63.
  const uint32_t value = static_cast<uint32_t>(Rice.buffer >> (64 - n));
  Rice_Consume(n);
  return value;
}

uint32_t RICE_Get_Unary(void)
{
  uint32_t zeros = 0;
  for (;;) {
    if (Rice.count == 0 && !Rice_Load_Byte())
      return zeros;
    const unsigned top = static_cast<unsigned>(Rice.buffer >> 56);
    if (top == 0) {
      // Bits below count are zero too (the buffer is zero-filled), so all of them count.
      const int n = Rice.count < 8 ? Rice.count : 8;
      zeros += static_cast<uint32_t>(n);
      Rice_Consume(n);
      continue;
    }
    // The closing 1 is inside this byte: 00010110 adds 3 zeros and consumes 4 bits, leaving 0110.
    const int lz = Rice.leading_zeros[top];
    zeros += static_cast<uint32_t>(lz);
    Rice_Consume(lz + 1);
    return zeros;
  }
}

// Small u step around p in the order 0, -1, +1, -2, +2 until the nearer end of the 16-bit range is
// reached; beyond that, u alone gives the distance from that end. With p = 10, u = 19 gives 0, u =
// 20 gives 20 and u = 21 gives 21. With p = 65530, u = 10 gives 65535 and u = 11 gives 65524.
uint16_t RICE_Unmap(uint32_t u, uint16_t p)
{
  const int64_t unzigzag = (u % 2 == 0) ? static_cast<int64_t>(u / 2) : -(static_cast<int64_t>(u) + 1) / 2;
  const uint32_t near = static_cast<uint32_t>(p + unzigzag);
  if (p < 32768)
    return static_cast<uint16_t>(u <= 2u * p ? near : u);
  const uint32_t room = 65535u - p;
  return static_cast<uint16_t>(u > 2 * room ? 65535u - u : near);
}

void RICE_Decode_Block(int m, uint32_t* out)
{
  const uint32_t k = RICE_Get_Bits(4);
  for (int i = 0; i < m; ++i) {
    if (k == RICE_K_ZERO) {
      // A block of zeros costs only the 4 bits of k.
      out[i] = 0;
    } else if (k == RICE_K_UNARY) {
      out[i] = RICE_Get_Unary();
    } else {
      const uint32_t low = RICE_Get_Bits(static_cast<int>(k));
      // The low k bits precede the unary high part, so the two reads must keep this order. With k
      // = 2, the bits 01 001 give 1 + (2 << 2) = 9.
      out[i] = low + (RICE_Get_Unary() << k);
    }
  }
}

void RICE_Decode_Samples(uint64_t n, uint32_t* out)
{
  // Blocks after an overrun are not written, so the caller has to pass a zeroed array, as
  // Rice_Decode_Level does.
  for (uint64_t done = 0; done < n && !Rice.overrun; done += RICE_BLOCK) {
    const uint64_t left = n - done;
    RICE_Decode_Block(left < RICE_BLOCK ? static_cast<int>(left) : RICE_BLOCK, out + done);
  }
}

namespace {

uint16_t* Rice_Single_Pixel(HWND owner)
{
  uint16_t* res_pixel = static_cast<uint16_t*>(malloc(sizeof(uint16_t)));
  if (res_pixel == nullptr) {
    BRIN_MALLOC_ERROR(owner, "res_pixel", 1, sizeof(uint16_t));
    return nullptr;
  }
  // The short form holds 0 to 4094; 4095 is the escape itself and needs the 16-bit form.
  uint32_t value = RICE_Get_Bits(12);
  if (value == RICE_ESCAPE_12)
    value = RICE_Get_Bits(16);
  res_pixel[0] = static_cast<uint16_t>(value);
  return res_pixel;
}

// Where the differences of a level are taken from, in order.
struct Rice_Diffs {
  const uint32_t* d;
  uint64_t next;
  uint32_t take() { return d[next++]; }
};

// Rebuilds the x * y pixels of a level from its parent level (px * py values), the residues
// and the differences.
void Rice_Rebuild(uint16_t* out, uint16_t x, uint16_t y, const uint16_t* parent,
                  const uint8_t* residue, const uint32_t* diff)
{
  const int px = (x + 1) / 2;
  const int py = (y + 1) / 2;
  Rice_Diffs d = {diff, 0};
  for (int by = 0; by < py; ++by) {
    for (int bx = 0; bx < px; ++bx) {
      const uint16_t p = parent[by * px + bx];
      const uint32_t r = residue[by * px + bx];
      const size_t top = static_cast<size_t>(2 * by) * x + 2 * bx;
      // An odd width or height leaves blocks one pixel wide or high at the right or bottom edge.
      const bool two_columns = 2 * bx + 1 < x;
      const bool two_rows = 2 * by + 1 < y;
      if (two_columns && two_rows) {
        const uint16_t a = RICE_Unmap(d.take(), p);
        const uint16_t b = RICE_Unmap(d.take(), p);
        const uint16_t c = RICE_Unmap(d.take(), p);
        out[top] = a;
        out[top + 1] = b;
        out[top + x] = c;
        // The block sums to 4 * p + r, so the fourth pixel needs no difference. With p = 10, r = 2
        // and 9, 11, 10 for the others, it is 42 - 30 = 12.
        out[top + x + 1] = static_cast<uint16_t>(4u * p - a - b - c + r);
      } else if (two_rows) {
        const uint16_t t = RICE_Unmap(d.take(), p);
        out[top] = t;
        out[top + x] = static_cast<uint16_t>(2u * p - t + r);
      } else if (two_columns) {
        const uint16_t left = RICE_Unmap(d.take(), p);
        out[top] = left;
        out[top + 1] = static_cast<uint16_t>(2u * p - left + r);
      } else {
        // The parent value is exact for a lone corner pixel. Its residue bits were still read, but
        // are not used.
        out[top] = p;
      }
    }
  }
}

uint16_t* Rice_Decode_Level(HWND owner, uint16_t x, uint16_t y)
{
  if (x == 1 && y == 1)
    return Rice_Single_Pixel(owner);

  const uint16_t px = static_cast<uint16_t>((x + 1) / 2);
  const uint16_t py = static_cast<uint16_t>((y + 1) / 2);
  // Halving rounds up and ends at one pixel: 5 x 3, 3 x 2, 2 x 1, 1 x 1.
  uint16_t* parent = Rice_Decode_Level(owner, px, py);
  if (parent == nullptr)
    return nullptr;

  const size_t pixels = static_cast<size_t>(x) * y;
  const size_t parents = static_cast<size_t>(px) * py;
  uint16_t* res_pixel = static_cast<uint16_t*>(calloc(pixels, sizeof(uint16_t)));
  uint8_t* residue = static_cast<uint8_t*>(calloc(parents, 1));
  // A block of w pixels takes w - 1 differences, which makes pixels - parents for the level: 15 -
  // 6 = 9 for 5 x 3.
  uint32_t* diff_pixel = static_cast<uint32_t*>(calloc(pixels - parents + 1, sizeof(uint32_t)));
  if (res_pixel == nullptr || residue == nullptr || diff_pixel == nullptr) {
    if (res_pixel == nullptr)
      BRIN_CALLOC_ERROR(owner, "res_pixel", pixels, sizeof(uint16_t));
    else if (residue == nullptr)
      BRIN_CALLOC_ERROR(owner, "residue", parents, 1);
    else
      BRIN_CALLOC_ERROR(owner, "diff_pixel", pixels - parents + 1, sizeof(uint32_t));
    free(res_pixel);
    free(residue);
    free(diff_pixel);
    free(parent);
    return nullptr;
  }
  // The residues of the whole level come before its differences. A level reached after an overrun
  // keeps zeros in both, so each of its blocks repeats its parent value.
  for (size_t i = 0; i < parents && !Rice.overrun; ++i)
    residue[i] = static_cast<uint8_t>(RICE_Get_Bits(2));
  RICE_Decode_Samples(pixels - parents, diff_pixel);
  Rice_Rebuild(res_pixel, x, y, parent, residue, diff_pixel);
  free(parent);
  free(residue);
  free(diff_pixel);
  return res_pixel;
}


}  // namespace

uint16_t* RICE_Decode(HWND owner, const unsigned char* data, size_t size, uint16_t x, uint16_t y)
{
  if (x == 0 || y == 0)
    return nullptr;
  // The top level alone takes 2 residue bits for every 4 pixels and 4 bits for every 16 coded
  // differences: at least one byte for every 16 pixels.
  const uint64_t pixels = static_cast<uint64_t>(x) * y;
  // For 512 x 512 this asks for 524288 output bytes against a least input of 16384.
  if (size != 0 && !Image_Output_Allowed(owner, 2 * pixels, pixels / 16, size))
    return nullptr;
  // Done once, before the recursion: the levels read on from one another's position.
  RICE_Start(data, size);
  uint16_t* image = Rice_Decode_Level(owner, x, y);
  if (image == nullptr) {
    Util_Message(owner, Msg_Level_Error,
                 MSG_ERROR_HEAD "Failed in decoding Lossless-RICE stream after " STYLE_BLUE
                              "%d" STYLE_BLACK " bytes",
                 Vendor_Int(RICE_Consumed()));
    return nullptr;
  }
  Util_Message(owner, MSG_TRACE, "Decode %d bytes in Lossless-RICE stream",
               Vendor_Int(RICE_Consumed()));
  if (Rice.overrun)
    Util_Message(owner, Msg_Level_Error,
                 MSG_ERROR_HEAD "In decoding Lossless-RICE stream. Image may be damaged");
  return image;
}
