// What the processor offers beyond the instruction set the programs are built for, for code that
// has a wider form beside its portable one.
#pragma once

// Builds a function for AVX2 (x86 only: elsewhere undefined, and so are the AVX2 forms).
#if defined(__x86_64__) || defined(__i386__)
#define BRIN_TARGET_AVX2 __attribute__((target("avx2")))
#endif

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

// Whether the AVX2 forms may run where the processor has them (true unless changed; Util_Reset
// sets it again). Tests clear it to run the portable forms, which give the same results.
extern bool Util_Avx2_Allowed;

// Whether a loop takes its AVX2 form: the processor runs AVX2 and the forms are allowed.
inline bool Util_Use_Avx2()
{
  return Util_Avx2_Allowed && Util_Has_Avx2();
}
