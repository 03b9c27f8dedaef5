// JPEG-2000 decoding of a 2048 x 2048 12-bit image through the file reader's decode. The stream
// comes from the file named by BRIN_BENCH_J2K_STREAM (tools/jpeg_bench_compare.py makes it with
// opj_compress and compares the time with opj_decompress's).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "local_JPEG.h"

namespace {

void BM_JPEG2000_2048x2048x12(benchmark::State& state)
{
  const char* path = getenv("BRIN_BENCH_J2K_STREAM");
  std::vector<unsigned char> stream;
  if (path != nullptr) {
    std::ifstream in(path, std::ios::binary);
    stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (stream.empty()) {
    state.SkipWithError("BRIN_BENCH_J2K_STREAM names no stream (tools/jpeg_bench_compare.py makes one)");
    return;
  }
  for (auto _ : state) {
    unsigned char* pixels = JPEG_JasPer_Image(nullptr, nullptr, stream.data(), stream.size());
    if (pixels == nullptr) {
      state.SkipWithError("the stream does not decode");
      return;
    }
    benchmark::DoNotOptimize(pixels);
    free(pixels);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048 * 2048 * 2);
}

}  // namespace

BENCHMARK(BM_JPEG2000_2048x2048x12)->Unit(benchmark::kMillisecond);
