// Footage in and streams out: the conversions, the y4m read, and the whole offline run against
// process_frame alone, over frame sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "capture/virtual_camera.hpp"
#include "footage/footage_source.hpp"
#include "pipeline/video_pipeline.hpp"
#include "scenes.hpp"
#include "streams/y4m_writer.hpp"

namespace {

using namespace cinlume;

constexpr int CLIP_FRAMES = 12;

// A y4m clip of the presenter at w x h in an anonymous temporary file, rewound.
std::FILE* make_clip(std::uint32_t w, std::uint32_t h) {
    std::FILE* file = std::tmpfile();
    (void)cinlume::test::write_y4m_clip(file, CLIP_FRAMES, 30, [&](int k) {
        return render_studio_subject(w, h, static_cast<float>(k) / 30.0f);
    });
    std::rewind(file);
    return file;
}

// The clip as a camera that starts over at its end (the file is rewound and read again).
class LoopedFootage final : public CameraSource {
  public:
    explicit LoopedFootage(std::FILE* file) : file_(file) { reopen(); }
    Result<void> start() override { return source_->start(); }
    Result<Frame> capture_frame() override {
        auto frame = source_->capture_frame();
        if (frame || !source_->at_end())
            return frame;
        reopen();
        (void)source_->start();
        return source_->capture_frame();
    }
    Result<void> stop() override { return source_->stop(); }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return source_->resolution();
    }
    bool is_running() const override { return source_->is_running(); }

  private:
    void reopen() {
        std::rewind(file_);
        source_ = std::make_unique<FootageSource>(file_, false, "clip", std::nullopt);
    }
    std::FILE* file_;
    std::unique_ptr<FootageSource> source_;
};

// Decoded frames of the clip handed out again and again: the chain without any reading.
class MemoryCamera final : public CameraSource {
  public:
    explicit MemoryCamera(std::vector<Frame> frames) : frames_(std::move(frames)) {}
    Result<void> start() override { return {}; }
    Result<Frame> capture_frame() override { return frames_[next_++ % frames_.size()].copy(); }
    Result<void> stop() override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {frames_[0].width, frames_[0].height};
    }
    bool is_running() const override { return true; }

  private:
    std::vector<Frame> frames_;
    std::size_t next_ = 0;
};

void BM_RgbToI420(benchmark::State& state) {
    const Frame canvas = test::presenter_frame(0.5f);
    std::vector<std::uint8_t> planes(
        plane_sizes(canvas.width, canvas.height, ChromaLayout::C420).total_bytes());
    ByteBuffer scratch;
    for (auto _ : state) {
        rgb_to_i420(canvas, planes, scratch);
        benchmark::DoNotOptimize(planes.data());
    }
}
BENCHMARK(BM_RgbToI420)->Unit(benchmark::kMillisecond);

// One 1280x720 4:2:0 frame read from the stream and decoded to RGB.
void BM_Y4mReadDecode(benchmark::State& state) {
    std::FILE* file = make_clip(1280, 720);
    LoopedFootage footage(file);
    (void)footage.start();
    for (auto _ : state) {
        auto frame = footage.capture_frame();
        benchmark::DoNotOptimize(frame->data.data());
    }
    std::fclose(file);
}
BENCHMARK(BM_Y4mReadDecode)->Unit(benchmark::kMillisecond);

// Arguments: width, height, framing (1) or not (0). Offline: read, process, write 4:2:0 to a
// discarded stream, per frame; Chain: process_frame on frames already decoded, per frame;
// Overlapped: Offline with frames overlapped as the program runs footage, not split in bands.
void run_offline(benchmark::State& state, bool with_io, bool overlap = false) {
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    PipelineSettings settings;
    settings.auto_framing = state.range(2) == 1;
    settings.overlap_frames = overlap;
    std::FILE* file = make_clip(w, h);
    std::unique_ptr<CameraSource> camera;
    if (with_io) {
        camera = std::make_unique<LoopedFootage>(file);
    } else {
        FootageSource source(file, false, "clip", std::nullopt);
        (void)source.start();
        std::vector<Frame> frames;
        for (auto frame = source.capture_frame(); frame; frame = source.capture_frame())
            frames.push_back(std::move(*frame));
        camera = std::make_unique<MemoryCamera>(std::move(frames));
    }
    VideoPipeline pipeline(settings, std::move(camera));
    (void)pipeline.start();
    std::FILE* sink = std::tmpfile();
    Y4mWriter writer(sink, true, "sink", ChromaLayout::C420, 30, 1);
    for (auto _ : state) {
        auto out = pipeline.process_frame();
        if (with_io) {
            std::rewind(sink);  // keeps the discarded stream small; the writes still happen
            (void)writer.write_frame(out->canvas);
        }
        benchmark::DoNotOptimize(out->canvas.data.data());
    }
    std::fclose(file);
}
void BM_Offline(benchmark::State& state) {
    run_offline(state, true);
}
void BM_Chain(benchmark::State& state) {
    run_offline(state, false);
}
void BM_OfflineOverlapped(benchmark::State& state) {
    run_offline(state, true, true);
}
void sizes(benchmark::internal::Benchmark* bench) {
    for (const auto& [w, h] : {std::pair{640, 360}, std::pair{1280, 720}, std::pair{1920, 1080},
                               std::pair{3840, 2160}}) {
        for (const int framing : {1, 0})
            bench->Args({w, h, framing});
    }
    bench->ArgNames({"w", "h", "framing"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Offline)->Apply(sizes);
BENCHMARK(BM_Chain)->Apply(sizes);
BENCHMARK(BM_OfflineOverlapped)->Apply(sizes);

}  // namespace
