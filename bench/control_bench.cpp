// What an open control page costs the live chain on one core: the session's frame loop (changes
// taken, frame processed, figures reported, a preview picture copied when one is wanted) paced
// as a live session, while a page thread asks for a JPEG preview four times a second and for the
// figures twice a second, encoding on its own thread.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "control/control_platform.hpp"
#include "control/live_control.hpp"
#include "image/clock.hpp"
#include "main/writers.hpp"
#include "pipeline/video_pipeline.hpp"
#include "stepped_camera.hpp"

namespace {

constexpr auto SESSION_WAIT = std::chrono::milliseconds{16};
constexpr auto PREVIEW_EVERY = std::chrono::milliseconds{250};
constexpr auto FIGURES_EVERY = std::chrono::milliseconds{500};

// Argument 0: no page; 1: a page open. The whole process runs on one processor.
void BM_LiveFrameWithPage(benchmark::State& state) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof(one), &one);

    cinlume::PipelineSettings settings;
    settings.band_worker = false;
    cinlume::VideoPipeline pipeline(settings, std::make_unique<cinlume::SteppedCamera>());
    (void)pipeline.start();
    for (int i = 0; i < 120; ++i)
        (void)pipeline.process_frame();
    const cinlume::LiveState initial{.switches = pipeline.switches(), .recording = false};
    cinlume::ControlHub hub(initial, false);
    cinlume::LiveControl control(hub, initial, false);

    std::atomic<bool> quit{false};
    std::atomic<long> previews{0};
    std::thread page;
    if (state.range(0) == 1) {
        page = std::thread([&] {
            cinlume::yield_to_the_frame_loop();  // as the page's request threads do
            auto next_figures = std::chrono::steady_clock::now();
            while (!quit.load()) {
                const auto asked = std::chrono::steady_clock::now();
                if (auto picture = hub.preview_of(cinlume::PreviewView::After,
                                                  std::chrono::milliseconds{200})) {
                    auto jpeg = cinlume::encode_jpeg(picture->width, picture->height, picture->rgb);
                    benchmark::DoNotOptimize(jpeg);
                    ++previews;
                }
                if (asked >= next_figures) {
                    benchmark::DoNotOptimize(hub.figures());
                    next_figures = asked + FIGURES_EVERY;
                }
                std::this_thread::sleep_until(asked + PREVIEW_EVERY);
            }
        });
    }
    std::vector<double> frame_ms;
    for (auto _ : state) {
        std::this_thread::sleep_for(SESSION_WAIT);
        const cinlume::Instant t0 = cinlume::MonotonicClock::now();
        (void)control.before_frame(pipeline);
        auto out = pipeline.process_frame();
        control.after_frame(*out, pipeline, 0);
        frame_ms.push_back(cinlume::seconds_f32(t0, cinlume::MonotonicClock::now()) * 1000.0);
        benchmark::DoNotOptimize(out->canvas.data.data());
    }
    quit.store(true);
    if (page.joinable())
        page.join();
    std::sort(frame_ms.begin(), frame_ms.end());
    state.counters["mean_ms"] = std::accumulate(frame_ms.begin(), frame_ms.end(), 0.0) /
                                static_cast<double>(frame_ms.size());
    state.counters["median_ms"] = frame_ms[frame_ms.size() / 2];
    state.counters["p90_ms"] = frame_ms[frame_ms.size() * 9 / 10];
    state.counters["previews"] = static_cast<double>(previews.load());
}
BENCHMARK(BM_LiveFrameWithPage)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
