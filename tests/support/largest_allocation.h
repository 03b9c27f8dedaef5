// The largest single allocation a piece of code makes, libraries included, for the tests that
// show a small damaged file gets no buffer larger than the limits grant it:
//
//   const uint64_t largest = Largest_Allocation_Of([&] { Decode(stream); });
//
// It is counted by the address sanitizer's allocation hooks, so only in a sanitizer build (the
// build the tests run in); elsewhere Largest_Allocation_Counted() is false and the count 0.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define LARGEST_ALLOCATION_COUNTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARGEST_ALLOCATION_COUNTED 1
#endif
#endif

#ifdef LARGEST_ALLOCATION_COUNTED
// The sanitizer's own entry; gcc ships no header of it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace largest_allocation {

inline std::atomic<bool> counting{false};
inline std::atomic<uint64_t> largest{0};

// Called inside the allocator, on any thread: it must not allocate.
inline void On_Malloc(const volatile void*, size_t size)
{
  if (!counting.load(std::memory_order_relaxed))
    return;
  uint64_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

inline void On_Free(const volatile void*) {}

}  // namespace largest_allocation

constexpr bool Largest_Allocation_Counted()
{
#ifdef LARGEST_ALLOCATION_COUNTED
  return true;
#else
  return false;
#endif
}

template <typename Run>
uint64_t Largest_Allocation_Of(Run&& run)
{
#ifdef LARGEST_ALLOCATION_COUNTED
  // The hooks stay for the process; they count only while `counting` is set.
  static const int installed =
      __sanitizer_install_malloc_and_free_hooks(largest_allocation::On_Malloc, largest_allocation::On_Free);
  (void)installed;
#endif
  largest_allocation::largest = 0;
  largest_allocation::counting = true;
  run();
  largest_allocation::counting = false;
  return largest_allocation::largest;
}
