// libFuzzer target over a memory block: format detection, the header list, the pixels of the
// first records and the free, as the image browser reads a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "read_road.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // Messages that would open a box go to standard error instead.
  setenv("BRINDLECOR_MESSAGEBOX", "log", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  read_road::Run_Block(data, size);
  return 0;
}
