// The pixel pipeline visits every pixel through Brin_Image_Get_Pixel: the checksum of a frame
// measures that path for the common kinds.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "conv_header_copy.h"
#include "conv_pixel.h"

namespace {

// Makes a 512 x 512 record with its pixels set. element_size is the bytes per pixel and must fit
// pix_type, since it alone sizes the buffer.
Brin_Image* Frame(uint8_t pix_type, size_t element_size)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ima->x = 512;
  ima->y = 512;
  ima->g2.pix_type = pix_type;
  ima->g2.pix_high_bit = 11;
  ima->g2.pix_size = 12;
  ima->g2.float_scale = 1.0f;
  size_t size = 512u * 512u * element_size;
  unsigned char* data = static_cast<unsigned char*>(malloc(size));
  // The cast keeps the low 8 bits, so the pattern repeats every 256 bytes: byte 37 is 259 - 256 =
  // 3.
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<unsigned char>(i * 7);
  Brin_Image_Set_Data(ima, data, size);
  return ima;
}

// The frame is made once, outside the timed loop. Items are pixels, not bytes, so an RGB pixel of
// three bytes counts once.
void Checksum_Of(benchmark::State& state, uint8_t pix_type, size_t element_size)
{
  Brin_Image* ima = Frame(pix_type, element_size);
  for (auto _ : state)
    benchmark::DoNotOptimize(Brin_Image_Checksum(ima));
  state.SetItemsProcessed(state.iterations() * 512 * 512);
  Brin_Image_Free_Header(nullptr, ima);
}

void BM_Checksum_U16(benchmark::State& state) { Checksum_Of(state, 4, 2); }
void BM_Checksum_S16(benchmark::State& state) { Checksum_Of(state, 5, 2); }
void BM_Checksum_Float(benchmark::State& state) { Checksum_Of(state, 25, 4); }
void BM_Checksum_RGB(benchmark::State& state) { Checksum_Of(state, 130, 3); }

}  // namespace

BENCHMARK(BM_Checksum_U16);
BENCHMARK(BM_Checksum_S16);
BENCHMARK(BM_Checksum_Float);
BENCHMARK(BM_Checksum_RGB);
