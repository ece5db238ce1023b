// The cascade face detector per frame at 1280 x 720, beside the skin detector (bench_tracking's
// BM_Detect). One thread, as the detector always runs.
#include <benchmark/benchmark.h>

#include <vector>

#include "image/canvas.hpp"
#include "photos.hpp"
#include "scenes.hpp"
#include "tracking/cascade_face_detector.hpp"
#include "tracking/face_detector.hpp"
#include "tracking/resample.hpp"

namespace {

using namespace cinlume;

// The documentation photograph of a footballer, decoded to RGB.
Frame photo() {
    return test::read_jpeg(test::PHOTOS / "messi5.jpg");
}

// 60 frames (one second) of a slow pan across the player's face, shown at 1280 x 720.
const std::vector<Frame>& clip() {
    static const std::vector<Frame> frames = [] {
        const Frame source = photo();
        std::vector<Frame> out;
        for (int i = 0; i < 60; ++i) {
            const float cx = 0.40f + 0.001f * static_cast<float>(i);
            out.push_back(render_window_reference(source, {cx - 0.2f, 0.15f, 0.4f, 0.4f},
                                                  CANVAS_WIDTH, CANVAS_HEIGHT));
        }
        return out;
    }();
    return frames;
}

// 60 frames of a slow zoom into the frontal portrait of the documentation pages (320 x 320), its
// proportions kept, the face about half the frame's height: eyes found on most frames.
const std::vector<Frame>& portrait_clip() {
    static const std::vector<Frame> frames = [] {
        const Frame source = test::read_jpeg(test::DOC_PICTURES / "face_swapped.jpg");
        std::vector<Frame> out;
        for (int i = 0; i < 60; ++i) {
            const float h = 0.9f - 0.002f * static_cast<float>(i);
            const float w = h * 16.0f / 9.0f;
            out.push_back(render_window_reference(source, {0.5f - 0.5f * w, 0.4f - 0.5f * h, w, h},
                                                  CANVAS_WIDTH, CANVAS_HEIGHT));
        }
        return out;
    }();
    return frames;
}

// Argument 0: the pan with a face (search near it on most frames, the whole frame every thirtieth);
// 1: the virtual presenter, where a cascade finds no face (a whole-frame search on every frame);
// 2: random bytes; 3: the zoom into the portrait. Model: range(1) 0 LBP, 1 Haar. Eyes:
// range(2) 1 searches each face found for eyes with the installed eye cascade, 0 takes them from
// the box.
void BM_CascadeDetect(benchmark::State& state) {
    std::vector<Frame> presenter;
    const std::vector<Frame>* frames = &clip();
    if (state.range(0) == 1) {
        presenter.push_back(test::presenter_frame());
        frames = &presenter;
    } else if (state.range(0) == 2) {
        presenter.push_back(test::random_frame(CANVAS_WIDTH, CANVAS_HEIGHT, 5));
        frames = &presenter;
    } else if (state.range(0) == 3) {
        frames = &portrait_clip();
    }
    auto detector = CascadeFaceDetector::load(
        face_model_path(state.range(1) == 0 ? "lbp" : "haar"),
        state.range(2) == 1 ? std::optional(default_eye_model()) : std::nullopt);
    if (!detector) {
        state.SkipWithError(detector.error().message().c_str());
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto d = detector->detect((*frames)[i++ % frames->size()]);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_CascadeDetect)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

// The skin detector on the same pan.
void BM_SkinDetectOnPhotograph(benchmark::State& state) {
    FaceDetector detector;
    std::size_t i = 0;
    for (auto _ : state) {
        auto d = detector.detect(clip()[i++ % clip().size()]);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_SkinDetectOnPhotograph)->Unit(benchmark::kMicrosecond);

}  // namespace
