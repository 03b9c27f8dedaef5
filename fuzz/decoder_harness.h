// One entry per decoder family over a fuzzer's byte block: the first bytes choose the decoder
// and its small parameters, the rest is the coded data. The fuzz targets and the regression test
// both run inputs through these, so that an input kept from a fuzz run replays the same call.
// The decoders bound what they allocate by their input and by the program's largest image; the
// fuzz runs keep the programs' settings, and the fuzzer's 512 MB memory limit finds what a
// decoder allocates beyond what its input can fill.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NEMA_Compression_ISAC.h"
#include "NEMA_Compression_PMSCT_RLE1.h"
#include "NEMA_Compression_RICE_decode.h"
#include "NEMA_Compression_RLE.h"
#include "NEMA_Compression_SIENET.h"
#include "NEMA_Image_photometric.h"
#include "conv_header_copy.h"
#include "conv_image_bounds.h"
#include "conv_image.h"
#include "jpeg.h"
#include "local_JPEG_Brin.h"
#include "local_JPEG_work.h"
#include "local_JPG2K_OpenJPEG.h"
#include "local_NEMA_SPI.h"
#include "utility_message.h"

namespace fuzz_decoders {

// Takes the parameters off the front of the input; what is left is the decoder's data.
struct Params {
  const uint8_t* data;
  size_t size;
  uint8_t U8()
  {
    if (size == 0)
      return 0;
    --size;
    return *data++;
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  // A dimension of 1 .. limit.
  uint16_t Dim(uint16_t limit) { return static_cast<uint16_t>(1 + U16() % limit); }
};

constexpr uint16_t MAX_SIDE = 1024;

// The decoder's bytes in a buffer of exactly their size, so that any read past them is seen.
inline std::vector<unsigned char> Exact(const Params& p)
{
  return std::vector<unsigned char>(p.data, p.data + p.size);
}

// A malloc'd copy, for the decoders that take the data over.
inline unsigned char* Malloc_Copy(const Params& p)
{
  unsigned char* copy = static_cast<unsigned char*>(malloc(p.size > 0 ? p.size : 1));
  if (p.size > 0)
    memcpy(copy, p.data, p.size);
  return copy;
}

inline void Quiet_Jpeg(const char*, va_list) {}

// The targets start as the road's harnesses do (read_road::Setup: the programs' settings, every
// message dropped). The codec is called here directly, not through
// the reader that gives it its message functions at each frame, so it gets silent ones of its own.
inline void Silence()
{
  jpeg_set_error_fct(Quiet_Jpeg);
  jpeg_set_warning_fct(Quiet_Jpeg);
  jpeg_set_trace_fct(nullptr);
}

// ---- JPEG: the codec, the lossless decoder, the marker analysis and the JP2 boxes -----------
// The selector's low two bits pick the decoder.
inline void Run_JPEG(const uint8_t* data, size_t size)
{
  Params p{data, size};
  const uint8_t which = p.U8();
  std::vector<unsigned char> bytes = Exact(p);
  switch (which % 4) {
    case 0: {
      // Bit 2 of the selector: the record says its pixels are stored as RGB, as a DICOM
      // record of that photometric tells the codec before the decode.
      jpeg_set_stored_rgb((which >> 2) & 1);
      int w = 0, h = 0, c = 0, bps = 0;
      free(jpeg_decode(bytes.data(), bytes.size(), &w, &h, &c, &bps, 0));
      break;
    }
    case 1: {
      // The lossless decoder runs after the analysis primed its tables, as the reader calls it.
      Brin_Image* ima = Brin_Image_New(nullptr, "ima");
      JPEG_Lossless_Reset();
      if (JPEG_Analyse_Header(bytes.data(), bytes.size(), ima) == JPEG_KIND_LOSSLESS) {
        int x = 0, y = 0, planes = 0, bits = 0;
        JPEG_Lossless_Frame(&x, &y, &planes, &bits);
        unsigned char* out = JPEG_Lossless_Image(bytes.data(), bytes.size());
        if (out != nullptr)
          JPEG_Lossless_Min_Max(x, y);
        free(out);
      }
      Brin_Image_Free_Header(nullptr, ima);
      break;
    }
    case 2: {
      Brin_Image* ima = Brin_Image_New(nullptr, "ima");
      JPEG_Analyse_Header(bytes.data(), bytes.size(), ima);
      Brin_Image_Free_Header(nullptr, ima);
      break;
    }
    default: {
      Brin_Image* ima = Brin_Image_New(nullptr, "ima");
      size_t offset = JPG2K_Box(bytes.data(), bytes.size(), ima);
      if (offset > 0 && offset < bytes.size())
        JPEG_Analyse_Header(bytes.data() + offset, bytes.size() - offset, ima);
      Brin_Image_Free_Header(nullptr, ima);
      break;
    }
  }
}

// ---- JPEG-2000 through the library adapter ---------------------------------------------------
inline void Run_JPG2K(const uint8_t* data, size_t size)
{
  Params p{data, size};
  std::vector<unsigned char> bytes = Exact(p);
  JPG2K_Stage stage = JPG2K_OK;
  JPG2K_Image* image = JPG2K_Decode(bytes.data(), bytes.size(), &stage);
  if (image == nullptr)
    return;
  const int w = JPG2K_Width(image), h = JPG2K_Height(image);
  JPG2K_Raw_Size(image);
  JPG2K_Colour_Family(image);
  // A few samples of every component, and some outside the image.
  for (int c = -1; c <= JPG2K_Components(image); ++c)
    for (int row = -1; row <= h && row < 4; ++row)
      for (int column = -1; column <= w && column < 4; ++column)
        JPG2K_Sample(image, c, column, row);
  JPG2K_Sample(image, 0, w - 1, h - 1);
  JPG2K_Sample(image, 0, w, h);
  JPG2K_Free(image);
}

// ---- DICOM RLE: one frame ---------------------------------------------------------------------
// A frame's header lists 1 to 15 segments: colour of 16 and 32 bits takes 6 and 12.
constexpr uint8_t RLE_SEGMENTS = 15;

inline void Run_RLE(const uint8_t* data, size_t size)
{
  Params p{data, size};
  const uint8_t mode = p.U8();
  const uint16_t x = p.Dim(MAX_SIDE), y = p.Dim(MAX_SIDE);
  const uint32_t segments = 1 + p.U8() % RLE_SEGMENTS;
  std::vector<unsigned char> bytes = Exact(p);
  std::vector<unsigned char> out(static_cast<size_t>(x) * y * segments);
  // Bit 1: the frame was cut short by the end of its file (its later segments may lie past it).
  NEMA_Decompress_RLE_2(nullptr, mode & 1, out.data(), bytes.data(), x, y, bytes.size(),
                        segments, (mode & 2) != 0);
}

// ---- the vendor decompressors ------------------------------------------------------------------
inline void Run_Vendor(const uint8_t* data, size_t size)
{
  Params p{data, size};
  const uint8_t which = p.U8();
  // Vendor images are small; 256 a side keeps each run quick.
  const uint16_t x = p.Dim(256), y = p.Dim(256);
  const uint64_t n = static_cast<uint64_t>(x) * y;
  switch (which % 7) {
    case 0: {
      std::vector<unsigned char> bytes = Exact(p);
      free(RICE_Decode(nullptr, bytes.data(), bytes.size(), x, y));
      break;
    }
    case 1:
      free(PMSCT_RLE1_Decode(nullptr, Malloc_Copy(p), p.size, x, y));
      break;
    case 2:
      free(PMSCT_RGB1_Decode(nullptr, Malloc_Copy(p), p.size, x, y));
      break;
    case 3: {
      std::vector<unsigned char> bytes = Exact(p);
      std::vector<uint16_t> out(n);
      SIENET_Decode(bytes.data(), bytes.size(), out.data(), n);
      break;
    }
    case 4: {
      std::vector<unsigned char> bytes = Exact(p);
      std::vector<uint16_t> out(n);
      ISAC_Uncompress(nullptr, bytes.data(), out.data(), bytes.size(), x, y);
      break;
    }
    case 5: {
      // The table comes first: a count of entries of three words each.
      const uint16_t entries = p.U8();
      std::vector<uint16_t> words(3u * entries);
      for (uint16_t& w : words)
        w = p.U16();
      SPI_Storage table = {};
      table.n = entries;
      table.Huffman = words.data();
      std::vector<unsigned char> bytes = Exact(p);
      std::vector<uint16_t> out(n);
      SPI_Huffman_Decode(nullptr, &table, bytes.data(), bytes.size(), out.data(), n);
      break;
    }
    default: {
      std::vector<uint16_t> codes(p.size / 2);
      for (uint16_t& c : codes)
        c = p.U16();
      std::vector<int16_t> residuals(n);
      std::vector<uint16_t> out(n);
      if (SPI_LZ_Decode(nullptr, codes.data(), codes.size(), residuals.data(), n) >= 0)
        SPI_LZ_Reconstruct(residuals.data(), out.data(), x, y);
      break;
    }
  }
}

// ---- photometric conversion: palettes (plain and segmented) and full-range YCbCr -------------
inline uint16_t* Words_Of(Params& p, uint32_t count)
{
  uint16_t* words = static_cast<uint16_t*>(malloc(2 * static_cast<size_t>(count) + 2));
  for (uint32_t i = 0; i < count; ++i)
    words[i] = p.U16();
  return words;
}

inline void Run_Photometric(const uint8_t* data, size_t size)
{
  Params p{data, size};
  const uint8_t which = p.U8();
  const uint16_t x = p.Dim(64), y = p.Dim(64);
  const uint16_t frames = 1 + p.U8() % 3;
  const uint8_t planes = 1 + p.U8() % 4;
  const uint16_t store = (p.U8() & 1) != 0 ? 16 : 8;
  if (which % 3 == 0) {
    const uint16_t count = p.U16();
    const uint32_t length = p.U8();
    uint16_t* segments = Words_Of(p, length);
    free(Photometric_Segmented_Palette(nullptr, segments, length, count));
    free(segments);
    return;
  }
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = strdup(which % 3 == 1 ? "PALETTE COLOR" : "YBR_FULL");
  ima->x = x;
  ima->y = y;
  ima->z = frames;
  ima->g2.pix_plane = planes;
  ima->g2.pix_store = store;
  ima->g2.pix_sign = p.U8() & 1;
  if (which % 3 == 1) {
    for (uint16_t& d : ima->g2.palette_desc)
      d = p.U16();
    // Each colour: a plain table, a segmented one, or none, of a length the input chooses.
    uint16_t** tables[3] = {&ima->g2.palette_red, &ima->g2.palette_grn, &ima->g2.palette_blu};
    uint32_t* lengths[3] = {&ima->g2.palette_red_len, &ima->g2.palette_grn_len,
                            &ima->g2.palette_blu_len};
    uint16_t** segs[3] = {&ima->g2.palette_seg_red, &ima->g2.palette_seg_grn,
                          &ima->g2.palette_seg_blu};
    uint16_t* seg_counts[3] = {&ima->g2.nb_palette_seg_red, &ima->g2.nb_palette_seg_grn,
                               &ima->g2.nb_palette_seg_blu};
    for (int c = 0; c < 3; ++c) {
      const uint8_t kind = p.U8();
      const uint32_t length = p.U8();
      if (kind % 3 == 1) {
        *tables[c] = Words_Of(p, length);
        *lengths[c] = length;
      } else if (kind % 3 == 2) {
        *segs[c] = Words_Of(p, length);
        *seg_counts[c] = static_cast<uint16_t>(length);
      }
    }
  }
  // The pixels: what is left, up to the frames' size (a short block is part of the test).
  const size_t want = static_cast<size_t>(x) * y * frames * planes * (store / 8);
  const size_t have = p.size < want ? p.size : want;
  void* pixels = malloc(have > 0 ? have : 1);
  if (have > 0)
    memcpy(pixels, p.data, have);
  Brin_Image_Set_Data(ima, pixels, have);
  NEMA_Image_photometric(nullptr, ima);
  Brin_Image_Free_Header(nullptr, ima);
}

}  // namespace fuzz_decoders
