/*
 * Keeps one random seed and one banner buffer in Util_Shared, neither guarded by a lock;
 * Util_Version returns that buffer, which each successful call fills again.
 */
#include <cstdio>
#include <cstring>

#include "utility_state.h"
#include "utility_string.h"

int Util_Random(void)
{
  // Schrage's form of seed * 16807 mod (2^31 - 1): no intermediate leaves 32 bits.
  const uint32_t q = 127773, r = 2836;
  const int32_t a = 16807, m = 2147483647;
  uint32_t hi = Util_Shared.random_seed / q;
  uint32_t lo = Util_Shared.random_seed % q;
  int32_t t = a * static_cast<int32_t>(lo) - static_cast<int32_t>(r * hi);
  // The seed must stay in 1 to m - 1: a 0 would become m here, and m leads back to t = 0, so each
  // later call would return 32767.
  Util_Shared.random_seed = static_cast<uint32_t>(t > 0 ? t : t + m);
  return static_cast<int>(Util_Shared.random_seed >> 16);
}

const char* Util_Banner(char* buffer, size_t size, const char* library, const char* version,
                        const char* revision, const char* requested)
{
  if (requested && std::strcmp(requested, version) != 0) return nullptr;
  std::snprintf(buffer, size, "%s (Static) %s (rev-%s)", library, version, revision);
  return buffer;
}

const char* Util_Version(const char* requested)
{
  return Util_Banner(Util_Shared.banner, sizeof Util_Shared.banner, "Brindlecor_Util", "21.6", "a",
                     requested);
}
