#pragma once

#include <algorithm>
#include <cstdint>

// Conversions shared by every stage. Pixel arithmetic is f32; a computed colour is rounded to the
// nearest integer (halves away from zero) and limited to 0..255; a float turned into an unsigned
// coordinate is truncated toward zero and saturated (negative and NaN give 0).
namespace cinlume {

// Clamp to 0..255, then truncate toward zero. NaN gives 0.
inline std::uint8_t sat8(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(v);
}

// Truncate toward zero to u32, saturating: negative and NaN give 0, too large gives the maximum.
inline std::uint32_t sat32(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 4294967296.0f)
        return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// Round halves away from zero, then limit to 0..255. NaN gives 0. This is the readable
// reference; kernels may use faster forms proven identical on their input range.
// Not std::round: MinGW-w64's adds 0.5 and floors, which gives 1 for 0.49999997f. Below 254.5 the
// fraction v - trunc(v) is exact, so comparing it with 0.5 rounds exactly on every platform.
inline std::uint8_t round_sat8(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 254.5f)
        return 255;
    const int whole = static_cast<int>(v);
    return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// Round half up and limit to 255 without a library call: (int)(v + 0.5f). Equals round_sat8(v)
// for v = 0 and every v in [0.5, 300] (not just below 0.5, where v + 0.5f rounds up to 1). Only
// for kernels whose values provably stay in that set (smoothed skin channels are at least 12,
// relit channels are 0 or at least 0.95).
inline std::uint8_t round_half_up_sat8(float v) {
    return static_cast<std::uint8_t>(static_cast<int>(std::min(v + 0.5f, 255.0f)));
}

}  // namespace cinlume
