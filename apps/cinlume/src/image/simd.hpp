#pragma once

// What every kernel file needs to build its vector variants, in one place:
// - CINLUME_X86 is 1 on x86 builds, whose kernels may use SSE2 (baseline x86-64) and, in
//   functions marked CINLUME_AVX2, AVX2 and SSSE3; 0 elsewhere (the variants then fall back).
// - CINLUME_AVX2 enables AVX2 for one function only, so the rest of the program stays baseline
//   x86-64; it never enables FMA, so products and sums stay separately rounded. Whether the CPU
//   runs such a function is asked once, in kernel_variant.hpp. CINLUME_AVX512 adds AVX-512 F and
//   VL, for kernels that use its instructions on 256-bit registers (none use 512-bit ones: in
//   the whole chain, the later stages lost about what 512-bit ones saved).
// - CINLUME_INLINE inlines a shared kernel body into each build, so the AVX2 one is vectorised
//   for AVX2.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CINLUME_X86 1
#include <immintrin.h>
#define CINLUME_AVX2 __attribute__((target("avx2")))
#define CINLUME_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))
#else
#define CINLUME_X86 0
#define CINLUME_AVX2
#define CINLUME_AVX512
#endif

#define CINLUME_INLINE inline __attribute__((always_inline))
