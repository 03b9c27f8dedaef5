// Decoding time of the JPEG codec on 2048 x 2048 images: a baseline colour one (4:2:2) and a
// 12-bit grey one. The inputs come from tools/jpeg_codec_fixtures.py --bench, made once into
// $BRIN_JPEG_BENCH_DIR (default: a folder under /tmp). tools/jpeg_codec_compare.sh sets the
// times beside djpeg and dcmdjpeg.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg.h"

namespace {

std::string bench_dir()
{
  const char* dir = getenv("BRIN_JPEG_BENCH_DIR");
  return dir && *dir ? dir : "/tmp/brin_jpeg_bench";
}

std::vector<unsigned char> input(const char* name)
{
  std::string path = bench_dir() + "/" + name + ".jpg";
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    std::string source = __FILE__;
    std::string root = source.substr(0, source.rfind("/benchmarks/"));
    std::string make = "/usr/bin/python3 " + root + "/tools/jpeg_codec_fixtures.py --bench " + bench_dir();
    if (system(make.c_str()) != 0) return {};
  }
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Decode(benchmark::State& state, const char* name)
{
  std::vector<unsigned char> stream = input(name);
  if (stream.empty()) {
    state.SkipWithError("no input stream");
    return;
  }
  jpeg_set_error_fct(nullptr);
  jpeg_set_warning_fct(nullptr);
  jpeg_set_trace_fct(nullptr);
  for (auto _ : state) {
    int w, h, c, b;
    unsigned char* out = jpeg_decode(stream.data(), stream.size(), &w, &h, &c, &b, 0);
    if (!out) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(out);
    free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}

BENCHMARK_CAPTURE(Decode, rgb8_baseline_2048, "bench_rgb8_baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, grey12_extended_2048, "bench_grey12_extended")->Unit(benchmark::kMillisecond);

}  // namespace
