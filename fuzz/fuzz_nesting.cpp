// libFuzzer target over a memory block: element reading, the nesting rebuild, the byte-order
// conversion and the VR validation of the tree, as a header read runs them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "test_nesting_loop.h"
#include "utility_message.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // Messages that would open a box go to standard error instead.
  setenv("BRINDLECOR_MESSAGEBOX", "log", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  nesting_test::Run_Block(data, size);
  return 0;
}
