// The vertical blend of the framing render's fast kernels against the rounding it must equal.
// (Whole renders of every variant are checked against the reference in kernel_tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "image/kernel_variant.hpp"
#include "image/pixel_math.hpp"
#include "tracking/resample.hpp"

namespace cinlume {
namespace {

// The vertical blend rounds exactly like the reference around every half and whole value of
// the byte range, in the vector part and in the tail.
TEST(RenderKernel, BlendRoundsHalvesAwayFromZero) {
    std::vector<float> values;
    for (int k = 0; k <= 511; ++k) {
        float v = static_cast<float>(k) * 0.5f;
        for (int step = 0; step < 300; ++step)
            v = std::nextafter(v, 0.0f);
        for (int step = 0; step < 600 && v < 255.5f; ++step) {
            values.push_back(v);
            v = std::nextafter(v, 300.0f);
        }
    }
    values.push_back(0.49999997f);
    values.push_back(255.0001f);
    const std::vector<float> zeros(values.size(), 0.0f);
    using Blend = void (*)(const float*, const float*, float, float, std::uint32_t, std::uint8_t*);
    for (const auto& [name, blend] :
         {std::pair<const char*, Blend>{"sse2", blend_rows_sse2}, {"avx2", blend_rows_avx2}}) {
        if (blend == blend_rows_avx2 && !runs_here(KernelVariant::Avx2))
            continue;
        std::vector<std::uint8_t> out(values.size());
        // Weights (1, 0) pass each value through unchanged: v * 1 + 0 * 0 = v.
        blend(values.data(), zeros.data(), 1.0f, 0.0f, static_cast<std::uint32_t>(values.size()),
              out.data());
        std::uint32_t mismatches = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            mismatches += out[i] != round_sat8(values[i]);
        EXPECT_EQ(mismatches, 0u) << name;
    }
}

// Both blends against the formula on random rows and weights, at every length up to 100 (the
// vector parts and the tails) and with values in every position of a 32-value step.
TEST(RenderKernel, BlendKernelsMatchTheFormula) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> byte(0.0f, 255.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::uint32_t count = 0; count <= 100; ++count) {
        std::vector<float> top(count);
        std::vector<float> bottom(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            top[i] = byte(rng);
            bottom[i] = byte(rng);
        }
        const float fy = unit(rng);
        std::vector<std::uint8_t> expected(count);
        for (std::uint32_t i = 0; i < count; ++i)
            expected[i] = round_sat8(top[i] * (1.0f - fy) + bottom[i] * fy);
        std::vector<std::uint8_t> sse2(count + 1, 7);
        std::vector<std::uint8_t> avx2(count + 1, 7);
        blend_rows_sse2(top.data(), bottom.data(), 1.0f - fy, fy, count, sse2.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sse2.begin())) << count;
        EXPECT_EQ(sse2[count], 7) << count;  // nothing written past the row
        if (runs_here(KernelVariant::Avx2)) {
            blend_rows_avx2(top.data(), bottom.data(), 1.0f - fy, fy, count, avx2.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), avx2.begin())) << count;
            EXPECT_EQ(avx2[count], 7) << count;
        }
    }
}

}  // namespace
}  // namespace cinlume
