/*
 * Exposes the eight-lane AVX2 cosine to callers compiled without AVX2.
 */
#include "gaze/warp_cosine.hpp"

#if CINLUME_X86
namespace cinlume {

CINLUME_AVX2 void warp_cos_avx2_lanes(const float* x, float* out) {
    _mm256_storeu_ps(out, warp_cos_avx2(_mm256_loadu_ps(x)));
}

}  // namespace cinlume
#endif
