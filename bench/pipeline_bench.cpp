#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "capture/camera_source.hpp"
#include "capture/rgb_decode.hpp"
#include "capture/virtual_camera.hpp"
#include "image/canvas.hpp"
#include "image/clock.hpp"
#include "image/frame.hpp"
#include "main/writers.hpp"
#include "page_faults.hpp"
#include "pipeline/video_pipeline.hpp"
#include "stepped_camera.hpp"
#include "streams/y4m_writer.hpp"

namespace {

// The pause a live session makes after every frame.
constexpr auto SESSION_WAIT = std::chrono::milliseconds{16};

cinlume::VideoPipeline settled_pipeline(bool band_worker) {
    cinlume::PipelineSettings settings;
    settings.band_worker = band_worker;
    cinlume::VideoPipeline pipeline(settings, std::make_unique<cinlume::SteppedCamera>());
    (void)pipeline.start();
    // Let the cameraman settle on the face first, as in a live session.
    for (int i = 0; i < 120; ++i)
        (void)pipeline.process_frame();
    return pipeline;
}

// The pipeline's own latency figure (capture and every stage, what the status line shows):
// median and 90th percentile over the run, and minor page faults per frame.
void report(benchmark::State& state, std::vector<float>& latencies_ms, long faults) {
    if (latencies_ms.empty())
        return;
    std::sort(latencies_ms.begin(), latencies_ms.end());
    state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
    state.counters["p90_ms"] = latencies_ms[latencies_ms.size() * 9 / 10];
    state.counters["faults/frame"] =
        static_cast<double>(faults) / static_cast<double>(latencies_ms.size());
}

// The whole default chain per frame, virtual camera capture included, on the moving presenter,
// frame after frame with no pause (steady state: warm caches, a busy worker).
// Argument 1: with the band worker (second core); 0: everything on the calling thread.
void BM_ProcessFrameDefault(benchmark::State& state) {
    cinlume::VideoPipeline pipeline = settled_pipeline(state.range(0) == 1);
    std::vector<float> latencies;
    const long faults_before = cinlume::test::minor_page_faults();
    for (auto _ : state) {
        auto out = pipeline.process_frame();
        benchmark::DoNotOptimize(out->canvas.data.data());
        latencies.push_back(out->stats.latency_ms);
    }
    report(state, latencies, cinlume::test::minor_page_faults() - faults_before);
}
BENCHMARK(BM_ProcessFrameDefault)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same chain paced as a live session runs it: one frame, then the session's pause. The
// figure to compare with the steady state above is median_ms; the timed iteration time includes
// the pause. Argument 0: one thread; 1: with the band worker, woken 2 ms before the pause ends
// as the session does; 2: with the band worker, not woken ahead (it sleeps through the pause).
void BM_ProcessFramePaced(benchmark::State& state) {
    cinlume::VideoPipeline pipeline = settled_pipeline(state.range(0) != 0);
    const auto lead = std::chrono::milliseconds{state.range(0) == 1 ? 2 : 0};
    std::vector<float> latencies;
    const long faults_before = cinlume::test::minor_page_faults();
    for (auto _ : state) {
        std::this_thread::sleep_for(SESSION_WAIT - lead);
        if (lead.count() != 0) {
            pipeline.get_ready();
            std::this_thread::sleep_for(lead);
        }
        auto out = pipeline.process_frame();
        benchmark::DoNotOptimize(out->canvas.data.data());
        latencies.push_back(out->stats.latency_ms);
    }
    report(state, latencies, cinlume::test::minor_page_faults() - faults_before);
}
BENCHMARK(BM_ProcessFramePaced)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A webcam that sends MJPEG: the moving presenter encoded at quality 90 (4:2:0, as webcams do),
// decoded on every capture the way the physical camera does it (decode, then into a Frame).
class MjpegCamera final : public cinlume::CameraSource {
  public:
    MjpegCamera() {
        for (int k = 0; k < FRAMES; ++k) {
            const cinlume::Frame frame = cinlume::render_studio_subject(
                cinlume::CANVAS_WIDTH, cinlume::CANVAS_HEIGHT, static_cast<float>(k) / 60.0f);
            jpegs_.push_back(cinlume::encode_jpeg(frame.width, frame.height, frame.data).value());
        }
    }
    cinlume::Result<void> start() override { return {}; }
    cinlume::Result<cinlume::Frame> capture_frame() override {
        const std::vector<std::uint8_t>& jpeg = jpegs_[next_++ % FRAMES];
        const cinlume::RawFrame raw{cinlume::PixelFormat::Mjpeg,
                                    cinlume::CANVAS_WIDTH,
                                    cinlume::CANVAS_HEIGHT,
                                    0,
                                    false,
                                    jpeg};
        auto rgb = cinlume::decode_to_rgb(raw);
        if (!rgb)
            return std::unexpected(rgb.error());
        return cinlume::Frame::from_rgb(cinlume::CANVAS_WIDTH, cinlume::CANVAS_HEIGHT, *rgb, 0);
    }
    cinlume::Result<void> stop() override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {cinlume::CANVAS_WIDTH, cinlume::CANVAS_HEIGHT};
    }
    bool is_running() const override { return true; }

  private:
    static constexpr int FRAMES = 120;  // two seconds of the presenter's movement
    std::vector<std::vector<std::uint8_t>> jpegs_;
    std::size_t next_ = 0;
};

// A live session with every new stage on, one thread, paced as the session runs: an MJPEG
// camera, the cascade face detector (LBP) and a 4:2:0 stream output. The latency is capture to
// the frame written to the stream (to /dev/null). Argument 0: the skin detector instead, for
// comparison.
void BM_LiveWithNewStages(benchmark::State& state) {
    cinlume::PipelineSettings settings;
    settings.band_worker = false;
    if (state.range(0) == 1)
        settings.face_detector = cinlume::FaceDetectorKind::Cascade;
    cinlume::VideoPipeline pipeline(settings, std::make_unique<MjpegCamera>());
    if (!pipeline.start()) {
        state.SkipWithError("start failed (no face model?)");
        return;
    }
    cinlume::Y4mWriter stream(std::fopen("/dev/null", "wb"), true, "stream",
                              cinlume::ChromaLayout::C420, 30, 1);
    for (int i = 0; i < 120; ++i)
        (void)pipeline.process_frame();
    std::vector<float> latencies;
    const long faults_before = cinlume::test::minor_page_faults();
    for (auto _ : state) {
        std::this_thread::sleep_for(SESSION_WAIT);
        const cinlume::Instant t0 = cinlume::MonotonicClock::now();
        auto out = pipeline.process_frame();
        (void)stream.write_frame(out->canvas);
        latencies.push_back(cinlume::seconds_f32(t0, cinlume::MonotonicClock::now()) * 1000.0f);
    }
    report(state, latencies, cinlume::test::minor_page_faults() - faults_before);
}
BENCHMARK(BM_LiveWithNewStages)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One read through `n` bytes, a byte per 64-byte line, in microseconds.
float timed_read_us(const std::uint8_t* bytes, std::size_t n) {
    const cinlume::Instant t0 = cinlume::MonotonicClock::now();
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; i += 64)
        sum += bytes[i];
    benchmark::DoNotOptimize(sum);
    return cinlume::seconds_f32(t0, cinlume::MonotonicClock::now()) * 1e6f;
}

float median_of(std::vector<float>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What the host leaves in the caches over a session's pause, none of it the program's doing: one
// read through 1 MB (the size of a look's red planes) after a pause of the given milliseconds,
// the same megabyte read just before it. 0 is the hot figure; a live frame starts after 16.
void BM_CacheAfterPause(benchmark::State& state) {
    const std::vector<std::uint8_t> buffer(std::size_t{1} << 20, 1);  // 1 MB
    const auto pause = std::chrono::milliseconds{state.range(0)};
    std::vector<float> reads_us;
    for (auto _ : state) {
        timed_read_us(buffer.data(), buffer.size());
        if (pause.count() != 0)
            std::this_thread::sleep_for(pause);
        reads_us.push_back(timed_read_us(buffer.data(), buffer.size()));
    }
    state.counters["read_us"] = median_of(reads_us);
}
BENCHMARK(BM_CacheAfterPause)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Why frames live on huge pages: one read through a canvas-sized frame (a byte per 64-byte line)
// after the session's pause, from a block of the system allocator (4 KB pages: 675 translations)
// and from a frame's own block (large_blocks.hpp: two 2 MB pages where the kernel grants them).
// The two alternate in every iteration, so both see the same host.
void BM_FrameReadAfterPause(benchmark::State& state) {
    const std::size_t size = std::size_t{cinlume::CANVAS_WIDTH} * cinlume::CANVAS_HEIGHT * 3;
    const std::vector<std::uint8_t> small_pages(size, 1);
    const cinlume::Frame frame =
        cinlume::Frame::new_frame(cinlume::CANVAS_WIDTH, cinlume::CANVAS_HEIGHT);
    std::vector<float> small_us;
    std::vector<float> frame_us;
    bool small_first = true;
    for (auto _ : state) {
        std::this_thread::sleep_for(SESSION_WAIT);
        if (small_first) {
            small_us.push_back(timed_read_us(small_pages.data(), size));
            frame_us.push_back(timed_read_us(frame.data.data(), size));
        } else {
            frame_us.push_back(timed_read_us(frame.data.data(), size));
            small_us.push_back(timed_read_us(small_pages.data(), size));
        }
        small_first = !small_first;
    }
    state.counters["small_pages_us"] = median_of(small_us);
    state.counters["frame_block_us"] = median_of(frame_us);
}
BENCHMARK(BM_FrameReadAfterPause)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: one copy of a canvas-sized frame into another, the least any pass over a frame
// costs; the chain is measured in these copies. Argument 0: the same two frames every time (in
// the caches when they are large enough, as the chain's frames mostly are); 1: from and to
// frames of a ring too large for any cache (memory bandwidth).
void BM_FrameCopy(benchmark::State& state) {
    const std::size_t frames = state.range(0) == 0 ? 2 : 96;  // 96 frames: 265 MB
    std::vector<cinlume::Frame> ring;
    for (std::size_t i = 0; i < frames; ++i)
        ring.push_back(cinlume::Frame::new_frame(cinlume::CANVAS_WIDTH, cinlume::CANVAS_HEIGHT));
    std::size_t at = 0;
    for (auto _ : state) {
        const cinlume::Frame& source = ring[at];
        cinlume::Frame& target = ring[at + 1];
        at = (at + 2) % frames;
        std::memcpy(target.data.data(), source.data.data(), source.data.size());
        benchmark::DoNotOptimize(target.data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
