#include "gaze/warp_cosine.hpp"

#include <algorithm>
#include <array>

namespace cinlume::warp_cos_detail {

namespace {

// Sorted by argument. Each entry's double result lies on the wrong side of a float midpoint;
// the exhaustive test lists every argument of the domain for which that happens.
constexpr std::array<CosException, 0> EXCEPTIONS = {};

}  // namespace

std::span<const CosException> exceptions() {
    return EXCEPTIONS;
}

float near_midpoint_result(float x, double c) {
    const auto it = std::lower_bound(EXCEPTIONS.begin(), EXCEPTIONS.end(), x,
                                     [](const CosException& e, float v) { return e.x < v; });
    if (it != EXCEPTIONS.end() && it->x == x)
        return it->cos;
    return static_cast<float>(c);
}

}  // namespace cinlume::warp_cos_detail

#if CINLUME_X86
namespace cinlume {

CINLUME_AVX2 void warp_cos_avx2_lanes(const float* x, float* out) {
    _mm256_storeu_ps(out, warp_cos_avx2(_mm256_loadu_ps(x)));
}

}  // namespace cinlume
#endif
