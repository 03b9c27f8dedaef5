// The road of every pixel read: a 512 x 512 x 64 volume of 16-bit pixels, and the same volume
// packed at 12 bits, read from a memory block through the whole pipeline (generic read,
// unpacking, range, coherence, post-processing, checksum), and the range and checksum passes
// alone beside the per-pixel accessor's checksum.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_image_coherence.h"
#include "conv_image_read.h"
#include "conv_pixel.h"

namespace {

constexpr uint16_t Side = 512;
constexpr uint16_t Slices = 64;
constexpr size_t Pixels = static_cast<size_t>(Side) * Side * Slices;

// A CT-like volume: 12-bit values that vary smoothly.
uint16_t Value_At(size_t i)
{
  size_t x = i % Side, y = (i / Side) % Side, z = i / Side / Side;
  return static_cast<uint16_t>((x * 3 + y * 5 + z * 7) % 4096);
}

const std::vector<unsigned char>& Volume_16()
{
  static std::vector<unsigned char> block = [] {
    std::vector<unsigned char> bytes(Pixels * 2);
    for (size_t i = 0; i < Pixels; ++i) {
      uint16_t v = Value_At(i);
      memcpy(&bytes[2 * i], &v, 2);
    }
    return bytes;
  }();
  return block;
}

// The same values in the big-endian 12-bit packing.
const std::vector<unsigned char>& Volume_12()
{
  static std::vector<unsigned char> block = [] {
    std::vector<unsigned char> bytes(Pixels * 3 / 2);
    for (size_t i = 0; i < Pixels; i += 2) {
      uint16_t p = Value_At(i), q = Value_At(i + 1);
      unsigned char* group = &bytes[3 * (i / 2)];
      group[0] = static_cast<unsigned char>(p >> 4);
      group[1] = static_cast<unsigned char>((p & 0xF) << 4 | q >> 8);
      group[2] = static_cast<unsigned char>(q & 0xFF);
    }
    return bytes;
  }();
  return block;
}

Brin_Image* Volume_Record(const std::vector<unsigned char>& block, uint16_t store)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ima->x = Side;
  ima->y = Side;
  ima->z = Slices;
  ima->g2.pix_type = PIX_U16;
  ima->g2.pix_store = store;
  ima->g2.pix_size = 12;
  ima->g2.pix_high_bit = 11;
  ima->input_type = INPUT_MEMORY;
  ima->input = reinterpret_cast<char*>(const_cast<unsigned char*>(block.data()));
  ima->file_size = static_cast<uint32_t>(block.size());
  return ima;
}

void Read_Volume(benchmark::State& state, const std::vector<unsigned char>& block, uint16_t store)
{
  Brin_Image* ima = Volume_Record(block, store);
  for (auto _ : state) {
    ima->g2.pix_store = store;
    ima->g2.pix_min = ima->g2.pix_max = 0;
    ima->checksum = 0;
    if (Brin_Image_Get_Image(nullptr, ima) <= 0)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(ima->checksum);
    Brin_Image_Free_Data(nullptr, ima);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Pixels) * 2);
  Brin_Image_Free_Header(nullptr, ima);
}

void BM_Read_16_Bit_Volume(benchmark::State& state)
{
  Read_Volume(state, Volume_16(), 16);
}
BENCHMARK(BM_Read_16_Bit_Volume)->Unit(benchmark::kMillisecond);

void BM_Read_12_Bit_Packed_Volume(benchmark::State& state)
{
  Read_Volume(state, Volume_12(), 12);
}
BENCHMARK(BM_Read_12_Bit_Packed_Volume)->Unit(benchmark::kMillisecond);

// A record holding the 16-bit volume's pixels.
Brin_Image* Loaded_Volume()
{
  Brin_Image* ima = Volume_Record(Volume_16(), 16);
  void* pixels = malloc(Volume_16().size());
  memcpy(pixels, Volume_16().data(), Volume_16().size());
  Brin_Image_Set_Data(ima, pixels, Volume_16().size());
  return ima;
}

// Runs pass over a record holding the 16-bit volume's pixels, once per iteration.
template <typename Pass>
void Pass_Over_Volume(benchmark::State& state, Pass pass)
{
  Brin_Image* ima = Loaded_Volume();
  for (auto _ : state)
    benchmark::DoNotOptimize(pass(ima));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Pixels) * 2);
  Brin_Image_Free_Header(nullptr, ima);
}

void BM_Min_Max_16_Bit(benchmark::State& state)
{
  Pass_Over_Volume(state, [](Brin_Image* ima) {
    Image_Image_Range_Reset(nullptr, ima);
    return ima->g2.pix_max;
  });
}
BENCHMARK(BM_Min_Max_16_Bit)->Unit(benchmark::kMillisecond);

void BM_Checksum_16_Bit(benchmark::State& state)
{
  Pass_Over_Volume(state, [](Brin_Image* ima) { return Image_Image_Checksum(ima); });
}
BENCHMARK(BM_Checksum_16_Bit)->Unit(benchmark::kMillisecond);

// The accessor walks one pixel per call: the yardstick the passes above are measured against.
void BM_Checksum_16_Bit_Through_Accessor(benchmark::State& state)
{
  Pass_Over_Volume(state, [](Brin_Image* ima) { return Brin_Image_Checksum(ima); });
}
BENCHMARK(BM_Checksum_16_Bit_Through_Accessor)->Unit(benchmark::kMillisecond);

}  // namespace
