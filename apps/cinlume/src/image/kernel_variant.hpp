#pragma once

#include <span>
#include <string_view>

// Every per-pixel kernel comes as a plain `_reference` (the formula as written, the readable
// truth) and one or more faster variants that give the same bytes: `_scalar` (restructured plain
// C++), `_sse2` (any x86-64), `_avx2` and `_avx512` (chosen at run time where the CPU has them;
// no FMA, so products and sums stay separately rounded). A stage picks its variant once, when it
// is built.
namespace cinlume {

enum class KernelVariant { Reference, Scalar, Sse2, Avx2, Avx512 };

// "reference", "scalar", "sse2", "avx2", "avx512".
std::string_view kernel_variant_name(KernelVariant variant);

// What this CPU and build run, detected once per process.
struct CpuFeatures {
    bool sse2 = false;    // x86-64 builds: always
    bool avx2 = false;    // the CPU and the OS run 256-bit AVX2 code
    bool avx512 = false;  // and AVX-512 F and VL (its instructions on 256-bit registers)
};
const CpuFeatures& cpu_features();

// Whether this machine runs `variant`: the reference and scalar variants run everywhere.
bool runs_here(KernelVariant variant);

// The fastest of a kernel's `offered` variants (listed slowest first) that this machine runs.
KernelVariant fastest_variant(std::span<const KernelVariant> offered);

}  // namespace cinlume
