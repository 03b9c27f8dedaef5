#include "utility_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

// The size of a large page on x86-64 and most other 64-bit systems.
constexpr uintptr_t Large_Page = uintptr_t{2} << 20;

// Asks for large pages on the whole large pages inside the buffer. Advice only: where they are
// off or short, or the buffer was used before (its pages are there already), nothing changes. The
// buffer itself is an ordinary one, so that a freed image's memory serves the next one as before.
void Advise_Large_Pages(void* buffer, size_t bytes)
{
  if (buffer == nullptr || bytes < 2 * Large_Page) return;
  uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + Large_Page - 1) & ~(Large_Page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(Large_Page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

void* Util_Malloc_Large(size_t bytes)
{
  void* buffer = malloc(bytes);
  Advise_Large_Pages(buffer, bytes);
  return buffer;
}

void* Util_Calloc_Large(size_t count, size_t size)
{
  void* buffer = calloc(count, size);
  if (buffer != nullptr) Advise_Large_Pages(buffer, count * size);
  return buffer;
}
