#include <benchmark/benchmark.h>

#include "capture/virtual_camera.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/face_detector.hpp"

namespace {

using namespace cinlume;

// The framer after it has settled on the presenter of the virtual camera's first frame: the
// window is 448 x 313 source pixels, stretched onto the 1280 x 720 canvas.
AutoFramer settled_framer(const Frame& frame) {
    FaceDetector detector;
    AutoFramer framer;
    for (int i = 0; i < 300; ++i)
        framer.update(detector.detect(frame));
    return framer;
}

void BM_Detect(benchmark::State& state) {
    const Frame frame = render_studio_subject(1280, 720, 0.0f);
    FaceDetector detector;
    for (auto _ : state) {
        auto d = detector.detect(frame);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_Detect)->Unit(benchmark::kMicrosecond);

void BM_Render(benchmark::State& state) {
    const Frame frame = render_studio_subject(1280, 720, 0.0f);
    const AutoFramer framer = settled_framer(frame);
    for (auto _ : state) {
        Frame canvas = framer.render(frame, 1280, 720);
        benchmark::DoNotOptimize(canvas.data.data());
    }
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

}  // namespace
