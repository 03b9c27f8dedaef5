#include "utility_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utility_state.h"

namespace {

// The size of a large page on x86-64 and most other 64-bit systems.
constexpr uintptr_t Large_Page = uintptr_t{2} << 20;
constexpr uintptr_t Small_Page = 4096;
// The heap grows by at least this much once it is watched, so that each growth holds whole large
// pages.
constexpr int Heap_Step = int(8 * Large_Page);
// A buffer above this is given back to the system at once rather than kept for the next image:
// what a whole study of frames takes is not held for a thumbnail that may never come.
constexpr size_t Kept_Maximum = size_t(64) << 20;
// Below this a buffer's few pages are left to their faults: the call would cost about as much.
constexpr size_t Populated_Minimum = 64 * 1024;

// Whether the page at address is in memory already: then the buffer is a freed one served
// again, whose pages are all there, and walking them would only cost time.
bool Page_Present(uintptr_t address)
{
  unsigned char present = 0;
  return mincore(reinterpret_cast<void*>(address), Small_Page, &present) == 0 && (present & 1) != 0;
}

// Asks for large pages on the whole large pages inside the buffer, then has every whole page of
// it made present in one call: the buffer is about to be written through, and a page fault for
// each 4 KB costs several times what the kernel's one pass over them does. Advice only: where
// large pages are off or short, or the call is unknown, the pages come one fault at a time as
// before; pages that are there already (a freed image's memory serving the next one) stay as
// they are (the first whole page tells). The buffer itself is an ordinary one, so that free() takes it back as any other.
void Advise_Large_Pages(void* buffer, size_t bytes)
{
  if (buffer == nullptr || bytes < Populated_Minimum) return;
  uintptr_t first = reinterpret_cast<uintptr_t>(buffer);
  uintptr_t start = (first + Large_Page - 1) & ~(Large_Page - 1);
  uintptr_t end = (first + bytes) & ~(Large_Page - 1);
  if (bytes >= 2 * Large_Page && end > start)
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  uintptr_t page_start = (first + Small_Page - 1) & ~(Small_Page - 1);
  uintptr_t page_end = (first + bytes) & ~(Small_Page - 1);
  if (page_end > page_start && !Page_Present(page_start))
    madvise(reinterpret_cast<void*>(page_start), page_end - page_start, MADV_POPULATE_WRITE);
#endif
}

// The kept buffer when it holds bytes without leaving more than a quarter of itself unused (the
// next image of a series has the size of the last one), taken out of the keeping; else NULL.
void* Take_Kept(size_t bytes)
{
  void* kept = Util_Shared.kept_large;
  const size_t held = Util_Shared.kept_large_bytes;
  if (kept == nullptr || bytes > held || bytes < held - held / 4)
    return nullptr;
  Util_Shared.kept_large = nullptr;
  Util_Shared.kept_large_bytes = 0;
  return kept;
}

}  // namespace

void* Util_Malloc_Large(size_t bytes)
{
  if (void* kept = Take_Kept(bytes))
    return kept;
  void* buffer = malloc(bytes);
  Advise_Large_Pages(buffer, bytes);
  return buffer;
}

void* Util_Calloc_Large(size_t count, size_t size)
{
  size_t bytes = 0;
  if (!__builtin_mul_overflow(count, size, &bytes))
    if (void* kept = Take_Kept(bytes))
      return memset(kept, 0, bytes);
  void* buffer = calloc(count, size);
  if (buffer != nullptr) Advise_Large_Pages(buffer, bytes);
  return buffer;
}

void Util_Free_Large(void* buffer)
{
  if (buffer == nullptr)
    return;
  // What the allocator holds for it, whatever its holder counted in it.
  const size_t bytes = malloc_usable_size(buffer);
  if (bytes < Populated_Minimum || bytes > Kept_Maximum) {
    free(buffer);
    return;
  }
  free(Util_Shared.kept_large);
  Util_Shared.kept_large = buffer;
  Util_Shared.kept_large_bytes = bytes;
}

void Util_Heap_Large_Pages(void)
{
  // The main heap's end; where malloc does not grow it (another allocator, an mmap fallback) it
  // never moves and nothing is advised.
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  uintptr_t& seen = Util_Shared.heap_seen_end;
  if (seen == 0) {
    mallopt(M_TOP_PAD, Heap_Step);
  } else if (end > seen) {
    const uintptr_t start = (seen + Small_Page - 1) & ~(Small_Page - 1);
    if (end > start)
      madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  seen = end;
}
