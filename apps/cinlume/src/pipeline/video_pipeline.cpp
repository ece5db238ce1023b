#include "pipeline/video_pipeline.hpp"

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
      last_frame_time(MonotonicClock::now()) {}

Result<void> VideoPipeline::start() {
    auto started = camera->start();
    if (!started) return started;
    last_frame_time = MonotonicClock::now();
    return {};
}

Result<void> VideoPipeline::stop() { return camera->stop(); }

void VideoPipeline::process_canvas(Frame& canvas, const std::optional<FaceDetection>& canvas_face) {
    if (gaze_correction && canvas_face) gaze_warper.correct(canvas, *canvas_face);
    skin_smoother.smooth_skin(canvas, canvas_face);
    skin_smoother.relight(canvas, canvas_face);
    if (lut_preset != LutPreset::None) lut.apply(canvas);
}

Result<ProcessedFrame> VideoPipeline::process_frame() {
    const Instant t0 = MonotonicClock::now();
    Result<Frame> captured = camera->capture_frame();
    if (!captured) return std::unexpected(std::move(captured.error()));

    const std::optional<FaceDetection> captured_face = face_detector.detect(*captured);
    Frame canvas;
    if (auto_framing) {
        auto_framer.update(captured_face);
        canvas = auto_framer.render(*captured, canvas_width, canvas_height);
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
