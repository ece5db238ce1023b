#pragma once

#include "image/simd.hpp"

// The eye warp's cosine, ours rather than the C library's: the library's float cosine is not
// the same code everywhere (glibc picks an FMA or a non-FMA build at run time, MinGW has its
// own), and its last bit differs between them. This one returns the correctly rounded float of
// cos(x) for every float of the warp's domain, so every machine and build gets the same bytes
// by construction; an exhaustive test proves it over the whole domain.
//
// Domain: the warp passes x = sqrt(e) * PI with e in [+0, 1) (e = nx*nx + ny*ny, and the pixel
// is inside the ellipse only when e < 1). The float square root of the largest float below 1 is
// again below 1, so x lies in [+0, WARP_COS_MAX]: 1 078 530 012 floats. Outside it the result is
// some float, computed without a fault.
//
// Method: x is exact in double. x = k pi/2 + r with k = 0, 1 or 2 and |r| <= pi/4 (pi/2 in two
// parts, so r carries about 2^-53 relative error even next to pi/2 and pi), then Taylor series
// of sin r (to r^17) and cos r (to r^16) in double, about 2^-52 relative error in all, and one
// rounding to float. That rounding could go wrong only where cos(x) lies within a few double
// units of the middle between two floats; the exhaustive test shows it goes right for every
// argument of the domain, so there is no fallback. Every operation is a separately rounded IEEE
// double operation (no FMA), the same in the scalar and the vector code, so both give the same
// floats on every machine.

namespace cinlume {

// The largest argument of the domain: the float PI of the warp.
inline constexpr float WARP_COS_MAX = 3.1415927f;

namespace warp_cos_detail {

// pi/2 = PIO2_HI + PIO2_LO to about 2^-107.
inline constexpr double PIO2_HI = 1.5707963267948966;      // 0x3FF921FB54442D18
inline constexpr double PIO2_LO = 6.123233995736766e-17;   // 0x3C91A62633145C07
inline constexpr double TWO_OVER_PI = 0.6366197723675814;  // 0x3FE45F306DC9C883

// Taylor coefficients (exact quotients, rounded once at compile time).
inline constexpr double S3 = -1.0 / 6.0;
inline constexpr double S5 = 1.0 / 120.0;
inline constexpr double S7 = -1.0 / 5040.0;
inline constexpr double S9 = 1.0 / 362880.0;
inline constexpr double S11 = -1.0 / 39916800.0;
inline constexpr double S13 = 1.0 / 6227020800.0;
inline constexpr double S15 = -1.0 / 1307674368000.0;
inline constexpr double S17 = 1.0 / 355687428096000.0;
inline constexpr double C2 = -1.0 / 2.0;
inline constexpr double C4 = 1.0 / 24.0;
inline constexpr double C6 = -1.0 / 720.0;
inline constexpr double C8 = 1.0 / 40320.0;
inline constexpr double C10 = -1.0 / 3628800.0;
inline constexpr double C12 = 1.0 / 479001600.0;
inline constexpr double C14 = -1.0 / 87178291200.0;
inline constexpr double C16 = 1.0 / 20922789888000.0;

// cos(x) in double for x in the domain, as the vector code computes it lane by lane.
inline double evaluate(float x) {
    const double xd = x;
    double q = xd * TWO_OVER_PI;
    // Limited to 0..2.5 (NaN to 0) so that k is 0, 1 or 2 whatever x is.
    q = q > 0.0 ? (q < 2.5 ? q : 2.5) : 0.0;
    const double k = static_cast<double>(static_cast<int>(q + 0.5));
    const double r = (xd - k * PIO2_HI) - k * PIO2_LO;
    const double r2 = r * r;
    double s = S17;
    s = s * r2 + S15;
    s = s * r2 + S13;
    s = s * r2 + S11;
    s = s * r2 + S9;
    s = s * r2 + S7;
    s = s * r2 + S5;
    s = s * r2 + S3;
    s = r + (r * r2) * s;
    double c = C16;
    c = c * r2 + C14;
    c = c * r2 + C12;
    c = c * r2 + C10;
    c = c * r2 + C8;
    c = c * r2 + C6;
    c = c * r2 + C4;
    c = c * r2 + C2;
    c = 1.0 + r2 * c;
    return k == 1.0 ? -s : (k == 0.0 ? c : -c);
}

}  // namespace warp_cos_detail

// The correctly rounded float of cos(x), for x in [+0, WARP_COS_MAX].
inline float warp_cos(float x) {
    return static_cast<float>(warp_cos_detail::evaluate(x));
}

#if CINLUME_X86

namespace warp_cos_detail {

// One Horner step: p * r2 + coefficient.
CINLUME_AVX2 CINLUME_INLINE __m256d step_avx2(__m256d p, __m256d r2, double coefficient) {
    return _mm256_add_pd(_mm256_mul_pd(p, r2), _mm256_set1_pd(coefficient));
}

// evaluate() on four lanes.
CINLUME_AVX2 CINLUME_INLINE __m256d evaluate_avx2(__m128 x) {
    const __m256d xd = _mm256_cvtps_pd(x);
    __m256d q = _mm256_mul_pd(xd, _mm256_set1_pd(TWO_OVER_PI));
    // max_pd gives its second operand for a NaN: q > 0 ? ... : 0 as in evaluate().
    q = _mm256_min_pd(_mm256_max_pd(q, _mm256_setzero_pd()), _mm256_set1_pd(2.5));
    const __m256d k = _mm256_round_pd(_mm256_add_pd(q, _mm256_set1_pd(0.5)),
                                      _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(xd, _mm256_mul_pd(k, _mm256_set1_pd(PIO2_HI))),
                                    _mm256_mul_pd(k, _mm256_set1_pd(PIO2_LO)));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d s = _mm256_set1_pd(S17);
    s = step_avx2(s, r2, S15);
    s = step_avx2(s, r2, S13);
    s = step_avx2(s, r2, S11);
    s = step_avx2(s, r2, S9);
    s = step_avx2(s, r2, S7);
    s = step_avx2(s, r2, S5);
    s = step_avx2(s, r2, S3);
    s = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, r2), s));
    __m256d c = _mm256_set1_pd(C16);
    c = step_avx2(c, r2, C14);
    c = step_avx2(c, r2, C12);
    c = step_avx2(c, r2, C10);
    c = step_avx2(c, r2, C8);
    c = step_avx2(c, r2, C6);
    c = step_avx2(c, r2, C4);
    c = step_avx2(c, r2, C2);
    c = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(r2, c));
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d is_one = _mm256_cmp_pd(k, _mm256_set1_pd(1.0), _CMP_EQ_OQ);
    const __m256d is_zero = _mm256_cmp_pd(k, _mm256_setzero_pd(), _CMP_EQ_OQ);
    const __m256d cos_part = _mm256_blendv_pd(_mm256_xor_pd(c, sign), c, is_zero);
    return _mm256_blendv_pd(cos_part, _mm256_xor_pd(s, sign), is_one);
}

}  // namespace warp_cos_detail

// warp_cos_avx2 of out[i] = cos(x[i]) for eight floats in memory, for code built without AVX2
// (the caller checks that the CPU runs it).
void warp_cos_avx2_lanes(const float* x, float* out);

// warp_cos of eight lanes (the same floats lane by lane).
CINLUME_AVX2 CINLUME_INLINE __m256 warp_cos_avx2(__m256 x) {
    using namespace warp_cos_detail;
    const __m256d lo = evaluate_avx2(_mm256_castps256_ps128(x));
    const __m256d hi = evaluate_avx2(_mm256_extractf128_ps(x, 1));
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

#endif

}  // namespace cinlume
