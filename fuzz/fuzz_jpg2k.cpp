// libFuzzer target: the decoder family's entry of decoder_harness.h over each input.
#include "decoder_harness.h"
#include "read_road.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  read_road::Setup();
  fuzz_decoders::Silence();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  fuzz_decoders::Run_JPG2K(data, size);
  return 0;
}
