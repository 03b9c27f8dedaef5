// libFuzzer target over Halcyra's reading road: the input's files (read_road.h) are listed,
// shown and thumbnailed as the program does with its settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "read_road.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // Messages that would open a box go to standard error instead.
  setenv("BRINDLECOR_MESSAGEBOX", "log", 0);
  read_road::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  read_road::Run_Block(data, size);
  return 0;
}
