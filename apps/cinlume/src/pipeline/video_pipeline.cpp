#include "pipeline/video_pipeline.hpp"

#include <algorithm>
#include <span>

namespace cinlume {

float fps_from_interval(float dt_s) {
    const float dt = dt_s < 0.0f ? 0.0f : dt_s;
    return dt > 0.0001f ? 1.0f / dt : 30.0f;
}

VideoPipeline::VideoPipeline(const StudioConfig& config, std::unique_ptr<CameraSource> camera)
    : camera(std::move(camera)),
      gaze_warper(config.gaze_strength),
      lut(Lut3d::build(config.lut_preset)),
      lut_preset(config.lut_preset),
      auto_framing(config.auto_framing),
      gaze_correction(config.gaze_correction),
      last_frame_time(MonotonicClock::now()) {
    if (std::thread::hardware_concurrency() > 1)
        band_worker = std::make_unique<BandWorker>();
}

void VideoPipeline::for_rows(std::uint32_t begin, std::uint32_t end, const RowJob& job) {
    if (band_worker) {
        band_worker->split(begin, end, job);
    } else {
        run_rows_here(begin, end, job);
    }
}

VideoPipeline::Rows VideoPipeline::row_runner() {
    return Rows{this};
}

Result<void> VideoPipeline::start() {
    auto started = camera->start();
    if (!started)
        return started;
    last_frame_time = MonotonicClock::now();
    return {};
}

Result<void> VideoPipeline::stop() {
    return camera->stop();
}

void VideoPipeline::process_canvas(Frame& canvas, const std::optional<FaceDetection>& canvas_face) {
    if (gaze_correction && canvas_face)
        gaze_warper.correct(canvas, *canvas_face, row_runner());
    skin_smoother.smooth_skin(canvas, canvas_face, row_runner());
    // Relighting and grading are both per pixel: grade each band of rows right after relighting
    // it, while it is still in cache, instead of two passes over the whole canvas.
    plan_relight(
        relight_plan,
        key_light(canvas.width, canvas.height, canvas_face, skin_smoother.relight_strength),
        canvas.width);
    for_rows(0, canvas.height, [&](std::uint32_t begin, std::uint32_t end, unsigned) {
        relight_and_grade_rows(canvas, relight_plan, begin, end);
    });
}

void VideoPipeline::relight_and_grade_rows(Frame& canvas, const RelightPlan& plan,
                                           std::uint32_t y_begin, std::uint32_t y_end) const {
    const std::size_t row_bytes = static_cast<std::size_t>(canvas.width) * 3;
    for (std::uint32_t y = y_begin; y < y_end; y += FUSED_BAND_ROWS) {
        const std::uint32_t band_end = std::min(y + FUSED_BAND_ROWS, y_end);
        relight_rows(canvas, plan, y, band_end);
        if (lut_preset == LutPreset::None)
            continue;
        lut.apply_bytes(std::span<std::uint8_t>(canvas.data.data() + y * row_bytes,
                                                (band_end - y) * row_bytes));
    }
}

Result<ProcessedFrame> VideoPipeline::process_frame() {
    const Instant t0 = MonotonicClock::now();
    Result<Frame> captured = camera->capture_frame();
    if (!captured)
        return std::unexpected(std::move(captured.error()));

    const std::optional<FaceDetection> captured_face = face_detector.detect(*captured);
    Frame canvas;
    if (auto_framing) {
        auto_framer.update(captured_face);
        canvas = auto_framer.render(*captured, canvas_width, canvas_height, row_runner());
    } else {
        canvas = std::move(*captured);  // the captured frame itself is the canvas
    }
    const std::optional<FaceDetection> canvas_face = face_detector.detect(canvas);
    process_canvas(canvas, canvas_face);

    const Instant t1 = MonotonicClock::now();
    const float latency_ms = seconds_f32(t0, t1) * 1000.0f;
    ++frame_count;
    const Instant t2 = MonotonicClock::now();
    const float fps = fps_from_interval(seconds_f32(last_frame_time, t2));
    last_frame_time = MonotonicClock::now();

    last_stats = FrameStats{
        .frame_number = frame_count,
        .fps = fps,
        .latency_ms = latency_ms,
        .face_tracked = captured_face.has_value(),
        .gaze_corrected = gaze_correction && captured_face.has_value(),
    };
    return ProcessedFrame{std::move(canvas), last_stats};
}

}  // namespace cinlume
