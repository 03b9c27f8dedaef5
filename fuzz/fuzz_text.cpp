// libFuzzer target: the table-file reader and the date, time and name parsers over each input.
#include "text_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  fuzz_text::Silence();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  fuzz_text::Run_Text(data, size);
  return 0;
}
