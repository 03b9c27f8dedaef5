// Callers trace freely because a trace above the mode costs one comparison: the filtered call
// against a text that is formatted and handed to a hook.
#include <benchmark/benchmark.h>

#include "utility_message.h"

namespace {

int Drop_Hook(HWND, int, const char* text)
{
  benchmark::DoNotOptimize(text);
  return 1;
}

void BM_Trace_Filtered(benchmark::State& state)
{
  Util_Message_Reset();
  TRACE_MODE = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(Util_Message(nullptr, MSG_TRACE_3, "in %s(%d, %f)", "Reader", 3, 1.5));
}

void BM_Trace_To_Hook(benchmark::State& state)
{
  Util_Message_Reset();
  TRACE_MODE = 5;
  Util_Message_Hook = Drop_Hook;
  for (auto _ : state)
    benchmark::DoNotOptimize(Util_Message(nullptr, MSG_TRACE_3, "in %s(%d, %f)", "Reader", 3, 1.5));
  Util_Message_Reset();
}

BENCHMARK(BM_Trace_Filtered);
BENCHMARK(BM_Trace_To_Hook);

}  // namespace
