// The byte-order readers run once per pixel in some readers' loops: one pass over a frame of
// 16-bit and 32-bit values in each mode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "utility_byte_order.h"

namespace {

// Times the byte-order readers over a buffer of 512 * 512 * 4 = 1,048,576 bytes, so one pass makes
// 524,288 16-bit reads or 262,144 four-byte reads. Each benchmark fills its buffer before the
// timed loop and reports throughput from passes times buffer size.
const size_t Frame_Bytes = 512 * 512 * 4;

void BM_Get_Short(benchmark::State& state)
{
  std::vector<unsigned char> frame(Frame_Bytes, 0x5A);
  Byte_Order_Mode mode = static_cast<Byte_Order_Mode>(state.range(0));
  for (auto _ : state) {
    int32_t sum = 0;
    for (size_t i = 0; i + 2 <= frame.size(); i += 2) sum += Util_Get_Short(mode, frame.data() + i);
    // Marks the sum as used; otherwise the optimizer could drop the reads being timed.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Frame_Bytes));
}

void BM_Get_Long(benchmark::State& state)
{
  std::vector<unsigned char> frame(Frame_Bytes, 0x5A);
  Byte_Order_Mode mode = static_cast<Byte_Order_Mode>(state.range(0));
  for (auto _ : state) {
    uint32_t sum = 0;
    // Summed as unsigned, so the total wraps modulo 2^32 instead of overflowing a signed value.
    for (size_t i = 0; i + 4 <= frame.size(); i += 4)
      sum += static_cast<uint32_t>(Util_Get_Long(mode, frame.data() + i));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Frame_Bytes));
}

void BM_Get_IBM_Float(benchmark::State& state)
{
  std::vector<unsigned char> frame(Frame_Bytes, 0x42);
  for (auto _ : state) {
    float sum = 0;
    for (size_t i = 0; i + 4 <= frame.size(); i += 4) sum += Util_Get_IBM_Float(1, frame.data() + i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Frame_Bytes));
}

}  // namespace

// Runs once for each mode 0, 1, 2 and 3, which arrives as state.range(0).
BENCHMARK(BM_Get_Short)->DenseRange(0, 3);
BENCHMARK(BM_Get_Long)->DenseRange(0, 3);
BENCHMARK(BM_Get_IBM_Float);
