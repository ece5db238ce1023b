#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "capture/virtual_camera.hpp"
#include "gaze/gaze_warp.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {
namespace {

using WarpKernel = void (*)(Frame&, const std::uint8_t*, const EyeWarp&, std::uint32_t,
                            std::uint32_t);

// Runs the reference and each fast kernel (the AVX2 one where the CPU has it) on copies of
// `canvas` with the same patch; true when every byte agrees. Reports the first differing byte
// otherwise.
testing::AssertionResult kernels_agree(const Frame& canvas, const EyeWarp& warp) {
    std::vector<std::uint8_t> patch(eye_patch_bytes(warp));
    copy_eye_patch(canvas, warp, patch.data());
    Frame reference = canvas.copy();
    warp_eye_rows(reference, patch.data(), warp, warp.y0, warp.y1 + 1u);
    const std::pair<const char*, WarpKernel> kernels[] = {{"fast", warp_eye_rows_fast},
                                                          {"avx2", warp_eye_rows_avx2}};
    for (const auto& [name, kernel] : kernels) {
        if (kernel == warp_eye_rows_avx2 && !warp_avx2_supported())
            continue;
        Frame fast = canvas.copy();
        kernel(fast, patch.data(), warp, warp.y0, warp.y1 + 1u);
        for (std::size_t i = 0; i < reference.data.size(); ++i)
            if (reference.data[i] != fast.data[i])
                return testing::AssertionFailure()
                       << "byte " << i << " (pixel " << (i / 3) % canvas.width << ","
                       << (i / 3) / canvas.width << "): reference " << int(reference.data[i])
                       << ", " << name << " " << int(fast.data[i]);
    }
    return testing::AssertionSuccess();
}

TEST(WarpKernels, SameBytesOnTheVirtualPresenter) {
    // Several seconds of the moving head, every eye at a fading-in, a steady and a limited
    // strength, with the regions the detector gives on each frame.
    FaceDetector detector;
    const float strengths[] = {0.2125f, 0.85f, 10.0f};
    int warps = 0;
    for (int i = 0; i < 24; ++i) {
        const float t = 0.3f * static_cast<float>(i);
        const Frame canvas = render_studio_subject(1280, 720, t);
        const std::optional<FaceDetection> face = detector.detect(canvas);
        ASSERT_TRUE(face) << "t " << t;
        const auto regions = IrisTracker::eye_regions(*face, canvas.width, canvas.height);
        GazeWarper warper(0.85f);
        warper.applied_strength = strengths[i % 3];
        for (int eye = 0; eye < 2; ++eye) {
            const auto warp = warper.plan_eye_warp(regions[eye], eye == 0, 1280, 720);
            ASSERT_TRUE(warp);
            EXPECT_TRUE(kernels_agree(canvas, *warp)) << "t " << t << " eye " << eye;
            ++warps;
        }
    }
    EXPECT_EQ(warps, 48);
}

TEST(WarpKernels, SameBytesOnRandomCanvasesAndRegions) {
    std::mt19937 rng(20240611u);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
    };
    int warps = 0;
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t w = pick(64, 160);
        const std::uint32_t h = pick(64, 120);
        Frame canvas = Frame::new_frame(w, h);
        for (std::uint8_t& b : canvas.data)
            b = static_cast<std::uint8_t>(pick(0, 255));

        // Centres reach past every edge; half of the regions have whole-number centres and
        // radii, so their rims fall exactly on pixels.
        float cx = uniform(-30.0f, static_cast<float>(w) + 30.0f);
        float cy = uniform(-30.0f, static_cast<float>(h) + 30.0f);
        float rx = uniform(1.5f, 90.0f);
        float ry = uniform(1.5f, 60.0f);
        if (i % 2 == 0) {
            cx = std::round(cx);
            cy = std::round(cy);
            rx = std::round(rx);
            ry = std::round(ry);
        }
        GazeWarper warper(0.85f);
        warper.applied_strength = i % 5 == 0 ? 1e30f : uniform(0.0f, 8.0f);
        const auto warp = warper.plan_eye_warp({cx, cy, rx, ry, 0, 0, false}, i % 3 != 0, w, h);
        if (!warp)
            continue;
        EXPECT_TRUE(kernels_agree(canvas, *warp))
            << "case " << i << ": " << w << "x" << h << " centre " << cx << "," << cy << " radii "
            << rx << "x" << ry;
        ++warps;
    }
    EXPECT_GT(warps, 200);
}

}  // namespace
}  // namespace cinlume
