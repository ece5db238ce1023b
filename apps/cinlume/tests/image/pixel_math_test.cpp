#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "image/pixel_math.hpp"

namespace cinlume {
namespace {

// Round half away from zero written out from the definition: the whole part, plus one step away
// from zero when the (exact) fraction is at least one half; then limited to 0..255.
std::uint8_t rounded_by_definition(float v) {
    const double whole = std::trunc(static_cast<double>(v));
    const double fraction = std::fabs(static_cast<double>(v) - whole);
    double r = whole + (fraction >= 0.5 ? (v < 0.0f ? -1.0 : 1.0) : 0.0);
    r = r < 0.0 ? 0.0 : (r > 255.0 ? 255.0 : r);
    return static_cast<std::uint8_t>(r);
}

// Every float within 300 steps of each half and whole value of the byte range (and below zero),
// so the same on every platform's C library.
TEST(PixelMath, RoundSat8RoundsHalvesAwayFromZeroNearEveryStep) {
    for (int k = -4; k <= 512; ++k) {
        float v = static_cast<float>(k) * 0.5f;
        for (int step = 0; step < 300; ++step)
            v = std::nextafter(v, -1000.0f);
        for (int step = 0; step < 600; ++step) {
            ASSERT_EQ(round_sat8(v), rounded_by_definition(v)) << v;
            v = std::nextafter(v, 1000.0f);
        }
    }
}

TEST(PixelMath, RoundSat8Cases) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        std::uint8_t want;
    } cases[] = {
        {0.49999997f, 0},
        {0.5f, 1},
        {1.5f, 2},
        {2.4999998f, 2},
        {254.49998f, 254},
        {254.5f, 255},
        {-0.5f, 0},
        {-0.49999997f, 0},
        {255.0001f, 255},
        {1e30f, 255},
        {inf, 255},
        {-inf, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_sat8(c.v), c.want) << c.v;
}

// The kernels' rounding without a library call equals the reference rounding on the values
// they feed it: 0, and every float from 0.5 to 300.
TEST(PixelMath, HalfUpRoundingMatchesTheReference) {
    EXPECT_EQ(round_half_up_sat8(0.0f), 0);
    for (float v = 0.5f; v <= 300.0f; v = std::nextafter(v, 1000.0f)) {
        if (round_half_up_sat8(v) != round_sat8(v)) {
            FAIL() << "differs at " << v;
        }
    }
}

}  // namespace
}  // namespace cinlume
