/*
 * Detects once which SIMD kernel variants this CPU and build can run, and picks the fastest one a
 * kernel offers. cpu_features caches the detection in a function-local static, and runs_here and
 * fastest_variant both read it.
 */
#include "image/kernel_variant.hpp"

namespace cinlume {

namespace {

CpuFeatures detect() {
    CpuFeatures f;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Prepares the CPU model data that __builtin_cpu_supports reads, so detection also works when
    // first called during static initialisation.
    __builtin_cpu_init();
    f.sse2 = __builtin_cpu_supports("sse2") != 0;
    f.avx2 = __builtin_cpu_supports("avx2") != 0;
    // The AVX-512 kernels also use AVX2; the checks include the OS saving the mask registers.
    f.avx512 =
        f.avx2 && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
#endif
#if !defined(__SSE2__)
    f.sse2 = false;  // the SSE2 kernels are compiled only into builds that have it
#endif
    return f;
}

}  // namespace

std::string_view kernel_variant_name(KernelVariant variant) {
    switch (variant) {
        case KernelVariant::Reference:
            return "reference";
        case KernelVariant::Scalar:
            return "scalar";
        case KernelVariant::Sse2:
            return "sse2";
        case KernelVariant::Avx2:
            return "avx2";
        case KernelVariant::Avx512:
            return "avx512";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to KernelVariant.
    return "reference";
}

const CpuFeatures& cpu_features() {
    // Initialised once, thread-safely, on first call; later calls return the cached result.
    static const CpuFeatures features = detect();
    return features;
}

bool runs_here(KernelVariant variant) {
    switch (variant) {
        case KernelVariant::Reference:
        case KernelVariant::Scalar:
            return true;
        case KernelVariant::Sse2:
            return cpu_features().sse2;
        case KernelVariant::Avx2:
            return cpu_features().avx2;
        case KernelVariant::Avx512:
            return cpu_features().avx512;
    }
    return false;
}

// The last runnable entry wins, so the list's order matters. For example, offered {Scalar, Sse2,
// Avx2} on a machine without AVX2 gives Sse2, and an empty span gives Reference.
KernelVariant fastest_variant(std::span<const KernelVariant> offered) {
    KernelVariant best = KernelVariant::Reference;
    for (KernelVariant v : offered)
        if (runs_here(v))
            best = v;
    return best;
}

}  // namespace cinlume
