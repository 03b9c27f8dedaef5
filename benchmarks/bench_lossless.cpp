// Lossless JPEG decoding of a 512 x 512 16-bit image. The stream comes from the file named by
// BRIN_BENCH_LOSSLESS_STREAM (tools/jpeg_bench_compare.py makes it with dcmcjpeg and compares the
// time with dcmdjpeg's).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "local_JPEG_work.h"

namespace {

std::vector<unsigned char> Stream_From(const char* variable)
{
  const char* path = getenv(variable);
  if (path == nullptr)
    return {};
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_Lossless_512x512x16(benchmark::State& state)
{
  std::vector<unsigned char> stream = Stream_From("BRIN_BENCH_LOSSLESS_STREAM");
  if (stream.empty()) {
    state.SkipWithError("BRIN_BENCH_LOSSLESS_STREAM names no stream (tools/jpeg_bench_compare.py makes one)");
    return;
  }
  for (auto _ : state) {
    unsigned char* pixels = JPEG_Lossless_Image(stream.data(), stream.size());
    if (pixels == nullptr) {
      state.SkipWithError("the stream does not decode");
      return;
    }
    benchmark::DoNotOptimize(pixels);
    free(pixels);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512 * 512 * 2);
}

}  // namespace

BENCHMARK(BM_Lossless_512x512x16)->Unit(benchmark::kMillisecond);
