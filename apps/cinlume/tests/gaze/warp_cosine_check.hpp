#pragma once

// The proof that warp_cos is correctly rounded, shared by the sampled test (default run) and the
// exhaustive one (label "exhaustive"). For an argument x and the float f = warp_cos(x):
// - the reference cosine of x is evaluated in double (glibc's cos, documented error at most 1
//   unit in the last place; the check allows REFERENCE_ULPS = 4 units, a relative 2^-51);
// - f is correctly rounded when that reference lies inside f's rounding interval (between the
//   midpoints to f's float neighbours, exact in double) by more than the allowed error;
// - a reference within the error of a midpoint (a hard case) is evaluated again in binary128
//   (libquadmath's cosq, error a few units of 2^-113; the check allows a relative 2^-100), where
//   it must clear the midpoint by that margin or the check fails as undecided.
// Where the C library is not glibc (MinGW), every argument takes the binary128 evaluation.

#include <quadmath.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "gaze/warp_cosine.hpp"

namespace cinlume::test {

enum class CosVerdict { Correct, Wrong, Undecided };

struct CosCheck {
    CosVerdict verdict = CosVerdict::Correct;
    bool hard = false;  // decided by the binary128 evaluation
};

inline constexpr double REFERENCE_RELATIVE_ERROR = 0x1p-51;
inline constexpr double QUAD_RELATIVE_ERROR = 0x1p-100;

// Whether `f` is the correctly rounded float of the real value `c` known to within `err`.
template <typename Real>
CosVerdict rounding_verdict(float f, Real c, Real err) {
    const float below = std::nextafter(f, -std::numeric_limits<float>::infinity());
    const float above = std::nextafter(f, std::numeric_limits<float>::infinity());
    // Midpoints of two adjacent floats: exact in double (25 significant bits at most).
    const Real low = static_cast<Real>((static_cast<double>(f) + static_cast<double>(below)) / 2);
    const Real high = static_cast<Real>((static_cast<double>(f) + static_cast<double>(above)) / 2);
    if (c - err > low && c + err < high)
        return CosVerdict::Correct;
    if (c + err < low || c - err > high)
        return CosVerdict::Wrong;
    return CosVerdict::Undecided;
}

inline CosCheck check_cos(float x, float f) {
    CosCheck check;
#if defined(__GLIBC__)
    const double c = std::cos(static_cast<double>(x));
    check.verdict = rounding_verdict(f, c, std::fabs(c) * REFERENCE_RELATIVE_ERROR);
    if (check.verdict != CosVerdict::Undecided)
        return check;
#endif
    check.hard = true;
    const __float128 q = cosq(static_cast<__float128>(x));
    const __float128 err = fabsq(q) * static_cast<__float128>(QUAD_RELATIVE_ERROR);
    check.verdict = rounding_verdict<__float128>(f, q, err);
    return check;
}

}  // namespace cinlume::test
