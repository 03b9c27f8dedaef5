// The largest single allocation a piece of code makes, libraries included, for the tests that
// show a small damaged file gets no buffer larger than the limits grant it:
//
//   const uint64_t largest = Largest_Allocation_Of([&] { Decode(stream); });
//
// and the most bytes it holds at once, for those that show it gets no more buffers in all than
// that, however many it asks for one after the other:
//
//   const uint64_t peak = Peak_Allocation_Of([&] { Decode(stream); });
//
// and every byte it allocates, freed or not (what an allocator that holds freed blocks back, as
// the sanitizer's does, keeps of it, its padding aside), for those that show a count of what the
// code takes in such a build covers it:
//
//   const uint64_t total = Total_Allocation_Of([&] { Decode(stream); });
//
// All are counted by the address sanitizer's allocation hooks, so only in a sanitizer build (the
// build the tests run in); elsewhere Largest_Allocation_Counted() is false and the counts 0.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "utility_sanitizer.h"

#ifdef BRIN_ADDRESS_SANITIZED
#define LARGEST_ALLOCATION_COUNTED 1
#endif

#ifdef LARGEST_ALLOCATION_COUNTED
// The sanitizer's own entries; gcc ships no header of them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace largest_allocation {

inline std::atomic<bool> counting{false};
inline std::atomic<uint64_t> largest{0};
// Bytes allocated less bytes freed since counting began, and the most of them.
inline std::atomic<int64_t> held{0};
inline std::atomic<int64_t> peak{0};
inline std::atomic<uint64_t> total{0};

template <typename Value>
void Raise_To(std::atomic<Value>& most, Value value)
{
  Value seen = most.load(std::memory_order_relaxed);
  while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

// Called inside the allocator, on any thread: they must not allocate.
inline void On_Malloc(const volatile void*, size_t size)
{
  if (!counting.load(std::memory_order_relaxed))
    return;
  Raise_To<uint64_t>(largest, size);
  total.fetch_add(size, std::memory_order_relaxed);
  const int64_t bytes = static_cast<int64_t>(size);
  Raise_To<int64_t>(peak, held.fetch_add(bytes, std::memory_order_relaxed) + bytes);
}

// The hook runs while the block is still allocated, so that its size can be asked. A block from
// before the count that is freed during it lowers the count below its start: the peak is then
// the least the code held, never more.
inline void On_Free(const volatile void* p)
{
#ifdef LARGEST_ALLOCATION_COUNTED
  if (p != nullptr && counting.load(std::memory_order_relaxed))
    held.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
#else
  (void)p;
#endif
}

// Once for the process, whatever calls count: hooks installed twice would count each block twice.
inline void Install()
{
#ifdef LARGEST_ALLOCATION_COUNTED
  static const int installed = __sanitizer_install_malloc_and_free_hooks(On_Malloc, On_Free);
  (void)installed;
#endif
}

template <typename Run>
void Count(Run&& run)
{
  Install();
  largest = 0;
  held = 0;
  peak = 0;
  total = 0;
  counting = true;
  run();
  counting = false;
}

}  // namespace largest_allocation

constexpr bool Largest_Allocation_Counted()
{
#ifdef LARGEST_ALLOCATION_COUNTED
  return true;
#else
  return false;
#endif
}

// The hooks stay for the process; they count only while `counting` is set.
template <typename Run>
uint64_t Largest_Allocation_Of(Run&& run)
{
  largest_allocation::Count(run);
  return largest_allocation::largest;
}

template <typename Run>
uint64_t Peak_Allocation_Of(Run&& run)
{
  largest_allocation::Count(run);
  return static_cast<uint64_t>(largest_allocation::peak.load());
}

template <typename Run>
uint64_t Total_Allocation_Of(Run&& run)
{
  largest_allocation::Count(run);
  return largest_allocation::total;
}
