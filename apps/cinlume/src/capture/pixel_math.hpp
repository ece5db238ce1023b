#pragma once

#include <cmath>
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
inline std::uint8_t round_sat8(float v) {
    const float r = std::round(v);
    if (!(r > 0.0f))
        return 0;
    if (r >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(r);
}

}  // namespace cinlume
