#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "utility_memory.h"
#include "utility_state.h"

namespace {

constexpr size_t MB = size_t(1) << 20;

// A buffer of bytes given back, its bytes not zero.
void* Given_Back(size_t bytes)
{
  void* buffer = malloc(bytes);
  memset(buffer, 0x5A, bytes);
  Util_Free_Large(buffer);
  return buffer;
}

}  // namespace

// The next image of a series asks for what the last one held: it gets that buffer back, and so
// does a request of at least three quarters of it (as the allocator counts what it holds); a
// smaller or a larger one gets a buffer of its own, and the kept one waits for a request it fits.
TEST(LargeBuffers, AGivenBackBufferServesTheNextRequestOfAboutItsSize)
{
  const struct {
    const char* asked;
    size_t (*of)(size_t held);
    bool same;
  } cases[] = {{"all of it", [](size_t held) { return held; }, true},
               {"three quarters", [](size_t held) { return held - held / 4; }, true},
               {"less", [](size_t held) { return held - held / 4 - 1; }, false},
               {"more", [](size_t held) { return held + 1; }, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    void* kept = Given_Back(8 * MB);
    const size_t held = malloc_usable_size(kept);
    void* buffer = Util_Malloc_Large(c.of(held));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer == kept, c.same);
    free(buffer);
    if (!c.same) {
      void* again = Util_Malloc_Large(held);
      EXPECT_EQ(again, kept) << "the kept buffer waited";
      free(again);
    }
  }
}

// A kept buffer handed out as calloc memory is zero throughout, as a fresh one is.
TEST(LargeBuffers, AKeptBufferHandedOutAsCallocMemoryIsZero)
{
  void* kept = Given_Back(2 * MB);
  auto* buffer = static_cast<unsigned char*>(Util_Calloc_Large(MB, 2));
  ASSERT_EQ(static_cast<void*>(buffer), kept);
  size_t nonzero = 0;
  for (size_t i = 0; i < 2 * MB; ++i)
    nonzero += buffer[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  free(buffer);
}

// Small buffers cost no faults worth saving, and a very large one is not held for an image that
// may never come: both are freed at once.
TEST(LargeBuffers, BuffersOutsideTheKeptSizesAreNotKept)
{
  for (size_t bytes : {size_t(16) * 1024, 65 * MB}) {
    SCOPED_TRACE(bytes);
    Given_Back(bytes);
    EXPECT_EQ(Util_Shared.kept_large, nullptr);
  }
}
