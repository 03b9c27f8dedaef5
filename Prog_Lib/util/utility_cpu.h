// What the processor offers beyond the instruction set the programs are built for, for code that
// has a wider form beside its portable one.
#pragma once

// True when the processor runs AVX2 instructions (asked once); false on other architectures.
// Inline, so that the loops that ask it for every block pay no call.
inline bool Util_Has_Avx2()
{
#if defined(__x86_64__) || defined(__i386__)
  static const bool present = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return present;
#else
  return false;
#endif
}
