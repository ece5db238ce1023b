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

using Blend = void (*)(const float*, const float*, float, float, std::uint32_t, std::uint8_t*);

struct BlendKernel {
    const char* name;
    KernelVariant variant;
    Blend blend;
};

constexpr BlendKernel BLENDS[] = {{"sse2", KernelVariant::Sse2, blend_rows_sse2},
                                  {"avx2", KernelVariant::Avx2, blend_rows_avx2}};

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
    for (const auto& [name, variant, blend] : BLENDS) {
        if (!runs_here(variant))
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

// The blends against the formula on random rows and weights, at every length up to 100 (the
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
        for (const auto& [name, variant, blend] : BLENDS) {
            if (!runs_here(variant))
                continue;
            std::vector<std::uint8_t> out(count + 1, 7);
            blend(top.data(), bottom.data(), 1.0f - fy, fy, count, out.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
                << name << ", " << count;
            EXPECT_EQ(out[count], 7) << name << ", " << count;  // nothing written past the row
        }
    }
}

// The interpolation by groups gives interpolate_row's floats wherever the column table has
// groups, and the table has them up to about 1.3 source pixels per canvas pixel (a 720p source
// zoomed in or shown whole on a 720p canvas, 1080p zoomed in by a quarter).
TEST(RenderKernel, InterpolationByGroupsMatchesThePlainOne) {
    if (!runs_here(KernelVariant::Avx512))
        GTEST_SKIP() << "this CPU does not run avx512";
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> byte(0.0f, 255.0f);
    struct Case {
        float x0;
        float step;
        std::uint32_t canvas_width;
        bool grouped;
    };
    for (const Case c :
         {Case{0.0f, 1.0f, 1280, true}, Case{311.7f, 0.43f, 1280, true},
          Case{0.0f, 1.25f, 1280, true}, Case{2.25f, 0.77f, 7, true}, Case{-40.0f, 0.9f, 101, true},
          Case{0.5f, 1.7f, 640, false}, Case{5.0f, 3.0f, 160, false}}) {
        ResampleGeometry g;
        g.x0 = c.x0;
        g.step_x = c.step;
        g.max_x = 1918.0f;
        ColumnTable table;
        build_column_table(g, c.canvas_width, table, true);
        ASSERT_EQ(!table.group_starts.empty(), c.grouped) << c.step;
        if (!c.grouped)
            continue;
        std::vector<float> row(table.span_bytes + 2 * ColumnTable::FLOAT_GROUP);
        for (float& v : row)
            v = byte(rng);
        const std::size_t floats = static_cast<std::size_t>(c.canvas_width) * 3;
        std::vector<float> plain(floats + 1);
        std::vector<float> grouped(floats + ColumnTable::FLOAT_GROUP);
        interpolate_row(row.data(), table.offsets.data(), table.left_weights.data(),
                        table.right_weights.data(), c.canvas_width, plain.data());
        interpolate_row_avx512(row.data(), table, c.canvas_width, grouped.data());
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + floats, grouped.begin()))
            << c.step << ", " << c.canvas_width;
    }
}

}  // namespace
}  // namespace cinlume
