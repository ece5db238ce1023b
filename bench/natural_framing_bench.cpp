// The cascade detector with the natural framing profile on the measured photograph clips
// (test::measured_clips, 150 frames of 1280 x 720 at 30 per second each), one thread:
//   - time per frame of what the profile adds to the chain: detection on the captured frame, the
//     cameraman's update and its render of the canvas;
//   - counters of what a viewer sees: the frame of the first detection (first_face), the
//     followed face's cascade box height (face_share) and centre (face_x, face_y) as shares of
//     the last picture, frames with gaze correction (gaze_frames), and from the whole chain's
//     output the last frame that differed from the one before (last_change) and the mean
//     absolute byte difference of consecutive frames over the last 30 (flicker).
// Argument 0: the clip's index; argument 1: 0 LBP, 1 Haar.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "capture/camera_source.hpp"
#include "photo_clips.hpp"
#include "pipeline/video_pipeline.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/cascade_face_detector.hpp"

namespace {

using namespace cinlume;

const std::vector<test::PhotoClip>& clips() {
    static const std::vector<test::PhotoClip> all = test::measured_clips();
    return all;
}

// A clip as a camera at 30 frames per second.
class ClipCamera final : public CameraSource {
  public:
    explicit ClipCamera(const test::PhotoClip& clip) : clip_(clip) {}
    Result<void> start() override { return {}; }
    Result<Frame> capture_frame() override {
        Frame frame = clip_.frame(std::min(next_, clip_.count - 1));
        frame.timestamp_ms = std::uint64_t{next_++} * 1000 / 30;
        return frame;
    }
    Result<void> stop() override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {CANVAS_WIDTH, CANVAS_HEIGHT};
    }
    bool is_running() const override { return true; }

  private:
    const test::PhotoClip& clip_;
    std::uint32_t next_ = 0;
};

double mean_difference(const Frame& a, const Frame& b) {
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < a.data.size(); ++k)
        sum += static_cast<std::uint64_t>(std::abs(int{a.data[k]} - int{b.data[k]}));
    return static_cast<double>(sum) / static_cast<double>(a.data.size());
}

const char* model_word(std::int64_t model) {
    return model == 0 ? "lbp" : "haar";
}

void BM_NaturalFraming(benchmark::State& state) {
    const test::PhotoClip& clip = clips()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(clip.name + " " + model_word(state.range(1)));
    Result<CascadeFaceDetector> detector =
        CascadeFaceDetector::load(face_model_path(model_word(state.range(1))));
    if (!detector) {
        state.SkipWithError(detector.error().message().c_str());
        return;
    }
    AutoFramer framer(natural_framing());
    std::uint32_t i = 0;
    double first_face = -1.0;
    std::optional<FaceDetection> face;
    for (auto _ : state) {
        state.PauseTiming();
        Frame frame = clip.frame(i % clip.count);
        frame.timestamp_ms = std::uint64_t{i} * 1000 / 30;
        state.ResumeTiming();
        face = detector->detect(frame);
        framer.update(face, SourceInfo::of(frame));
        Frame canvas = framer.render(frame, CANVAS_WIDTH, CANVAS_HEIGHT);
        benchmark::DoNotOptimize(canvas.data.data());
        if (face && !face->held && first_face < 0.0)
            first_face = i;
        ++i;
    }
    state.counters["first_face"] = first_face;
    if (face) {
        // The skin convention's box is 0.859 of the cascade's box high.
        const FaceDetection shown = face_in_window(*face, framer.current());
        state.counters["face_share"] = shown.bbox.height / (0.687 * 1.25);
        state.counters["face_x"] = shown.bbox.x + 0.5 * shown.bbox.width;
        state.counters["face_y"] = shown.bbox.y + 0.5 * shown.bbox.height;
    }

    // The whole chain, as --input runs it on one thread.
    PipelineSettings settings;
    settings.face_detector = FaceDetectorKind::Cascade;
    settings.face_model = face_model_path(model_word(state.range(1)));
    settings.framing = natural_framing();
    settings.band_worker = false;
    VideoPipeline pipeline(settings, std::make_unique<ClipCamera>(clip));
    if (!pipeline.start())
        return;
    Frame previous;
    double last_change = 0.0;
    double flicker = 0.0;
    double gaze_frames = 0.0;
    for (std::uint32_t n = 0; n < clip.count; ++n) {
        Result<ProcessedFrame> out = pipeline.process_frame();
        if (!out)
            return;
        gaze_frames += out->stats.gaze_corrected ? 1.0 : 0.0;
        if (n > 0) {
            const double d = mean_difference(previous, out->canvas);
            if (d > 0.0)
                last_change = n;
            if (n + 30 >= clip.count)
                flicker += d / 30.0;
        }
        previous = std::move(out->canvas);
    }
    state.counters["last_change"] = last_change;
    state.counters["flicker"] = flicker;
    state.counters["gaze_frames"] = gaze_frames;
}
BENCHMARK(BM_NaturalFraming)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond);

}  // namespace
