#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "image/pixel_math.hpp"
#include "capture/virtual_camera.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/face_detector.hpp"

// The production render (row cache and column table) must give exactly the bytes of the
// pixel-by-pixel reference.
namespace cinlume {
namespace {

// Random bytes; with `extremes` only 0 and 255, which put every mix at the ends of the range.
Frame random_frame(std::uint32_t w, std::uint32_t h, std::mt19937& rng, bool extremes = false) {
    Frame f = Frame::new_frame(w, h);
    for (auto& b : f.data)
        b = extremes ? static_cast<std::uint8_t>((rng() & 1) * 255)
                     : static_cast<std::uint8_t>(rng());
    f.timestamp_ms = rng();
    return f;
}

void expect_same_render(const Frame& source, const NormRect& window, std::uint32_t cw,
                        std::uint32_t ch) {
    AutoFramer framer;
    framer.current = window;
    const Frame fast = framer.render(source, cw, ch);
    const Frame reference = render_window_reference(source, window, cw, ch);
    ASSERT_EQ(fast.width, reference.width);
    ASSERT_EQ(fast.height, reference.height);
    EXPECT_EQ(fast.timestamp_ms, reference.timestamp_ms);
    EXPECT_TRUE(fast.data == reference.data)
        << "source " << source.width << "x" << source.height << ", canvas " << cw << "x" << ch
        << ", window " << window.x << " " << window.y << " " << window.width << " "
        << window.height;
    // render() does not zero its canvas: rendered onto the byte-wise complement of the
    // reference (every byte wrong), the render must still give the reference's bytes.
    Frame over = reference.copy();
    for (auto& b : over.data)
        b = static_cast<std::uint8_t>(~b);
    over.timestamp_ms = ~reference.timestamp_ms;
    framer.render_onto(source, over, run_rows_here);
    EXPECT_EQ(over.timestamp_ms, reference.timestamp_ms);
    EXPECT_TRUE(over.data == reference.data)
        << "rendered onto a filled canvas: source " << source.width << "x" << source.height
        << ", canvas " << cw << "x" << ch;
}

TEST(RenderKernel, MatchesTheReferenceOnTheMovingPresenter) {
    FaceDetector detector;
    AutoFramer framer;
    for (int i = 0; i < 180; ++i) {
        const Frame captured = render_studio_subject(1280, 720, static_cast<float>(i) / 60.0f);
        framer.update(detector.detect(captured));
        // The framer zooms in from the whole frame and then follows the head; a sample of the
        // windows it produces over 3 s is rendered both ways.
        if (i % 45 == 5)
            expect_same_render(captured, framer.current, 1280, 720);
    }
}

TEST(RenderKernel, MatchesTheReferenceOnRandomFramesAndWindows) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 150; ++i) {
        const std::uint32_t w = 2 + rng() % 300;
        const std::uint32_t h = 2 + rng() % 200;
        const Frame source = random_frame(w, h, rng, i % 5 == 4);
        NormRect window;
        switch (i % 4) {
            case 0:  // any window inside the frame
                window.width = unit(rng);
                window.height = unit(rng);
                window.x = unit(rng) * (1.0f - window.width);
                window.y = unit(rng) * (1.0f - window.height);
                break;
            case 1:  // touching the right and bottom edges
                window.width = unit(rng);
                window.height = unit(rng);
                window.x = 1.0f - window.width;
                window.y = 1.0f - window.height;
                break;
            case 2:  // narrower than 10 source pixels
                window = {unit(rng), unit(rng), unit(rng) * 0.05f, unit(rng) * 0.05f};
                break;
            default:  // reaching past the frame: every position is limited
                window = {unit(rng) * 2.0f - 0.5f, unit(rng) * 2.0f - 0.5f, unit(rng) * 2.0f,
                          unit(rng) * 2.0f};
                break;
        }
        // Canvas widths that are not a multiple of any vector width.
        const std::uint32_t cw = 1 + rng() % 257;
        const std::uint32_t ch = 1 + rng() % 150;
        expect_same_render(source, window, cw, ch);
    }
}

TEST(RenderKernel, MatchesTheReferenceOnTinyAndOddSources) {
    std::mt19937 rng(7);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {2, 2}, {3, 5}, {5, 3}, {2, 720}, {1281, 3}, {641, 359}, {1279, 721}};
    const NormRect windows[] = {{0.0f, 0.0f, 1.0f, 1.0f},
                                {0.65f, 0.6f, 0.35f, 0.4f},
                                {0.0f, 0.5f, 0.35f, 0.5f},
                                {0.325f, 0.247950613f, 0.349999994f, 0.434567928f}};
    for (const auto& [w, h] : sizes) {
        const Frame source = random_frame(w, h, rng);
        for (const NormRect& window : windows) {
            expect_same_render(source, window, 131, 77);
            expect_same_render(source, window, 67, 13);
        }
    }
    // The full canvas from the smallest and an odd-sized source.
    expect_same_render(random_frame(3, 5, rng), windows[3], 1280, 720);
    expect_same_render(random_frame(1279, 721, rng), windows[3], 1280, 720);
}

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
         {std::pair<const char*, Blend>{"sse2", blend_rows}, {"avx2", blend_rows_avx2}}) {
        if (blend == blend_rows_avx2 && !render_avx2_supported())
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
        blend_rows(top.data(), bottom.data(), 1.0f - fy, fy, count, sse2.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sse2.begin())) << count;
        EXPECT_EQ(sse2[count], 7) << count;  // nothing written past the row
        if (render_avx2_supported()) {
            blend_rows_avx2(top.data(), bottom.data(), 1.0f - fy, fy, count, avx2.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), avx2.begin())) << count;
            EXPECT_EQ(avx2[count], 7) << count;
        }
    }
}

// Splitting the canvas into row bands (as threads would) gives the same bytes as one pass.
TEST(RenderKernel, RowBandsMatchOnePass) {
    std::mt19937 rng(11);
    const Frame source = random_frame(640, 360, rng);
    const NormRect window{0.2f, 0.1f, 0.35f, 0.43f};
    const ResampleGeometry g = resample_geometry(window, 640, 360, 1280, 720);
    ColumnTable columns;
    build_column_table(g, 1280, columns);
    RowCache cache;
    Frame banded = Frame::new_frame(1280, 720);
    for (const auto& [begin, end] : {std::pair{0u, 1u}, std::pair{1u, 333u}, std::pair{333u, 720u}})
        resample_rows(source, g, columns, cache, banded, begin, end);
    Frame reference = Frame::new_frame(1280, 720);
    resample_rows_reference(source, g, reference, 0, 720);
    EXPECT_TRUE(banded.data == reference.data);
}

}  // namespace
}  // namespace cinlume
