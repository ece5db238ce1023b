#include "pipeline/video_pipeline.hpp"

#include <algorithm>
#include <span>

#include "image/processors.hpp"

namespace cinlume {

float fps_from_interval(float dt_s) {
    const float dt = dt_s < 0.0f ? 0.0f : dt_s;
    return dt > 0.0001f ? 1.0f / dt : 30.0f;
}

VideoPipeline::VideoPipeline(const PipelineSettings& settings, std::unique_ptr<CameraSource> camera)
    : camera_(std::move(camera)),
      use_cascade_(settings.face_detector == FaceDetectorKind::Cascade),
      face_model_(settings.face_model),
      auto_framer_(settings.framing),
      framing_at_start_(settings.auto_framing),
      switches_(switches_of(settings)),
      lut_table_(settings.lut_table),
      gaze_warper_(settings.gaze_strength),
      lut_(settings.lut_table ? Lut3d::from_table(*settings.lut_table)
                              : Lut3d::build(settings.lut_preset)),
      grading_(settings.lut_table || settings.lut_preset != LutPreset::None),
      auto_framing_(settings.auto_framing),
      gaze_correction_(settings.gaze_correction),
      skin_smoothing_(settings.skin_smoothing),
      relight_(settings.relight),
      last_frame_time_(MonotonicClock::now()) {
    // Pinned to one processor (taskset, a container's share) a second thread only takes turns.
    if (settings.band_worker && usable_processors() > 1) {
        if (settings.overlap_frames)
            frame_worker_ = std::make_unique<FrameWorker>();
        else
            band_worker_ = std::make_unique<BandWorker>();
    }
}

void VideoPipeline::for_rows(std::uint32_t begin, std::uint32_t end, const RowJob& job) {
    if (band_worker_) {
        band_worker_->split(begin, end, job);
    } else {
        run_rows_here(begin, end, job);
    }
}

Result<void> VideoPipeline::start() {
    if (use_cascade_ && !cascade_) {
        Result<CascadeFaceDetector> loaded = CascadeFaceDetector::load(face_model_);
        if (!loaded)
            return std::unexpected(std::move(loaded.error()));
        cascade_.emplace(std::move(*loaded));
    }
    auto started = camera_->start();
    if (!started)
        return started;
    last_frame_time_ = MonotonicClock::now();
    return {};
}

Result<void> VideoPipeline::apply(const ChainSwitches& next) {
    if (next == switches_)
        return {};
    // The finishing stages of a frame in flight read these switches.
    if (frame_worker_)
        frame_worker_->wait();
    Result<void> outcome;
    ChainSwitches applied = next;
    if (next.lut_preset != switches_.lut_preset || next.lut_file != switches_.lut_file) {
        const bool file = next.lut_file && lut_table_;
        lut_ = file ? Lut3d::from_table(*lut_table_) : Lut3d::build(next.lut_preset);
        grading_ = file || next.lut_preset != LutPreset::None;
        applied.lut_file = file;
    }
    if (next.framing_zoom != switches_.framing_zoom ||
        next.framing_smoothing != switches_.framing_smoothing ||
        next.framing_dead_zone != switches_.framing_dead_zone)
        auto_framer_.retune(next.framing_zoom, next.framing_smoothing, next.framing_dead_zone);
    if (next.face_detector == FaceDetectorKind::Cascade && !cascade_) {
        Result<CascadeFaceDetector> loaded = CascadeFaceDetector::load(face_model_);
        if (loaded) {
            cascade_.emplace(std::move(*loaded));
        } else {
            outcome = std::unexpected(std::move(loaded.error()));
            applied.face_detector = switches_.face_detector;
        }
    }
    use_cascade_ = applied.face_detector == FaceDetectorKind::Cascade;
    auto_framing_ = applied.auto_framing;
    gaze_correction_ = applied.gaze_correction;
    if (applied.gaze_strength != switches_.gaze_strength)
        gaze_warper_.set_strength(applied.gaze_strength);
    skin_smoothing_ = applied.skin_smoothing;
    relight_ = applied.relight;
    switches_ = applied;
    return outcome;
}

Result<void> VideoPipeline::apply_settings(const PipelineSettings& settings) {
    const bool cascade = settings.face_detector == FaceDetectorKind::Cascade;
    if (cascade && (!cascade_ || face_model_ != settings.face_model)) {
        Result<CascadeFaceDetector> loaded = CascadeFaceDetector::load(settings.face_model);
        if (!loaded)
            return std::unexpected(std::move(loaded.error()));
        cascade_.emplace(std::move(*loaded));
    } else if (!cascade) {
        cascade_.reset();
    }
    use_cascade_ = cascade;
    face_model_ = settings.face_model;
    auto_framer_.retune(settings.framing);
    gaze_warper_.set_strength(settings.gaze_strength);
    lut_ = settings.lut_table ? Lut3d::from_table(*settings.lut_table)
                              : Lut3d::build(settings.lut_preset);
    grading_ = settings.lut_table || settings.lut_preset != LutPreset::None;
    auto_framing_ = settings.auto_framing;
    gaze_correction_ = settings.gaze_correction;
    skin_smoothing_ = settings.skin_smoothing;
    relight_ = settings.relight;
    // A caller of apply_settings renegotiates its output size, so the canvas size follows the
    // framing switch here (apply() keeps the size a stream was opened with).
    framing_at_start_ = settings.auto_framing;
    // What a later apply() compares its switches with.
    switches_ = switches_of(settings);
    lut_table_ = settings.lut_table;
    return {};
}

Result<void> VideoPipeline::stop() {
    if (frame_worker_)
        frame_worker_->wait();
    return camera_->stop();
}

std::optional<FaceDetection> VideoPipeline::detect_captured(const Frame& captured) {
    return cascade_active() ? cascade_->detect(captured) : face_detector_.detect(captured);
}

std::optional<FaceDetection> VideoPipeline::detect_canvas(
    const Frame& canvas, const std::optional<FaceDetection>& captured_face) {
    if (!cascade_active())
        return face_detector_.detect(canvas);
    // The cascade runs once per frame: the canvas shows the cameraman's window of the captured
    // frame, so its face is the captured one seen through that window.
    if (!captured_face || (!auto_framing_ && !framing_at_start_))
        return captured_face;
    return face_in_window(*captured_face,
                          auto_framing_ ? auto_framer_.current() : wide_framer_.current());
}

bool VideoPipeline::eyes_trusted(const std::optional<FaceDetection>& canvas_face) const {
    // The skin rule's eye points are its box's proportions by design; a cascade's are a guess
    // unless the eye cascade saw the eyes of a face found on this very frame.
    return !cascade_active() || (canvas_face && canvas_face->eyes_seen && !canvas_face->held);
}

void VideoPipeline::correct_gaze(Frame& canvas, const std::optional<FaceDetection>& canvas_face,
                                 bool trusted) {
    if (!gaze_correction_ || !canvas_face)
        return;
    if (trusted)
        gaze_warper_.correct(canvas, *canvas_face, row_runner());
    else
        gaze_warper_.fade_out();
}

void VideoPipeline::process_canvas(Frame& canvas, const std::optional<FaceDetection>& canvas_face) {
    correct_gaze(canvas, canvas_face, eyes_trusted(canvas_face));
    finish_canvas(canvas, canvas_face, row_runner());
}

void VideoPipeline::finish_canvas(Frame& canvas, const std::optional<FaceDetection>& canvas_face,
                                  const RowRunner& rows) {
    if (skin_smoothing_)
        skin_smoother_.smooth_skin(canvas, canvas_face, rows);
    if (!relight_ && !grading_)
        return;
    // Relighting and grading are both per pixel: grade each band of rows right after relighting
    // it, while it is still in cache, instead of two passes over the whole canvas.
    if (relight_) {
        plan_relight(relight_plan_, relighter_.light_for(canvas.width, canvas.height, canvas_face),
                     canvas.width);
    }
    rows(0, canvas.height, [&](std::uint32_t begin, std::uint32_t end, unsigned) {
        relight_and_grade_rows(canvas, begin, end);
    });
}

void VideoPipeline::relight_and_grade_rows(Frame& canvas, std::uint32_t y_begin,
                                           std::uint32_t y_end) const {
    const std::size_t row_bytes = static_cast<std::size_t>(canvas.width) * 3;
    for (std::uint32_t y = y_begin; y < y_end; y += FUSED_BAND_ROWS) {
        const std::uint32_t band_end = std::min(y + FUSED_BAND_ROWS, y_end);
        if (relight_)
            relighter_.relight_rows(canvas, relight_plan_, y, band_end);
        if (!grading_)
            continue;
        lut_.apply_bytes(std::span<std::uint8_t>(canvas.data.data() + y * row_bytes,
                                                 (band_end - y) * row_bytes));
    }
}

Result<VideoPipeline::FramedCanvas> VideoPipeline::frame_next() {
    FramedCanvas framed;
    framed.started = MonotonicClock::now();
    Result<Frame> captured = camera_->capture_frame();
    if (!captured)
        return std::unexpected(std::move(captured.error()));

    framed.captured = MonotonicClock::now();
    if (keep_capture_) {
        keep_capture_ = false;
        Frame kept = Frame::new_frame(captured->width, captured->height);
        std::copy(captured->data.begin(), captured->data.end(), kept.data.begin());
        kept_capture_ = std::move(kept);
    }

    const std::optional<FaceDetection> captured_face = detect_captured(*captured);
    framed.face_tracked = captured_face.has_value();
    // The canvas keeps the size the session started with (see apply()).
    const std::uint32_t canvas_width = framing_at_start_ ? CANVAS_WIDTH : captured->width;
    const std::uint32_t canvas_height = framing_at_start_ ? CANVAS_HEIGHT : captured->height;
    if (auto_framing_) {
        auto_framer_.update(captured_face, SourceInfo::of(*captured));
        framed.canvas = auto_framer_.render(*captured, canvas_width, canvas_height, row_runner());
    } else if (framing_at_start_) {
        framed.canvas = wide_framer_.render(*captured, canvas_width, canvas_height, row_runner());
    } else {
        framed.canvas = std::move(*captured);  // the captured frame itself is the canvas
    }
    framed.canvas_face = detect_canvas(framed.canvas, captured_face);
    framed.eyes_trusted = eyes_trusted(framed.canvas_face);
    framed.framed = MonotonicClock::now();
    correct_gaze(framed.canvas, framed.canvas_face, framed.eyes_trusted);
    framed.gazed = MonotonicClock::now();
    return framed;
}

ProcessedFrame VideoPipeline::account(FramedCanvas&& framed) {
    // Three clock reads, each where its figure is defined: latency is capture plus every stage
    // (started to finished); the frame interval ends at t2, after the count; the next interval
    // starts at a read of its own.
    const float latency_ms = seconds_f32(framed.started, framed.finished) * 1000.0f;
    ++frame_count_;
    const Instant t2 = MonotonicClock::now();
    const float fps = fps_from_interval(seconds_f32(last_frame_time_, t2));
    last_frame_time_ = MonotonicClock::now();

    last_stats_ = FrameStats{
        .frame_number = frame_count_,
        .fps = fps,
        .latency_ms = latency_ms,
        .face_tracked = framed.face_tracked,
        .gaze_corrected = gaze_correction_ && framed.face_tracked && framed.eyes_trusted,
        .dropped_frames = camera_->dropped_frames(),
        .stages = StageTimes{.capture_ms = seconds_f32(framed.started, framed.captured) * 1000.0f,
                             .framing_ms = seconds_f32(framed.captured, framed.framed) * 1000.0f,
                             .gaze_ms = seconds_f32(framed.framed, framed.gazed) * 1000.0f,
                             .finish_ms = seconds_f32(framed.gazed, framed.finished) * 1000.0f},
    };
    return ProcessedFrame{std::move(framed.canvas), last_stats_};
}

Result<ProcessedFrame> VideoPipeline::process_frame() {
    if (frame_worker_)
        return process_overlapped();
    Result<FramedCanvas> framed = frame_next();
    if (!framed)
        return std::unexpected(std::move(framed.error()));
    finish_canvas(framed->canvas, framed->canvas_face, row_runner());
    framed->finished = MonotonicClock::now();
    return account(std::move(*framed));
}

void VideoPipeline::finish_in_flight() {
    FramedCanvas& framed = *in_flight_;
    FrameWorker& worker = *frame_worker_;
    // The caller, once it has framed the next frame, takes a share of these rows.
    auto shared = [&worker](std::uint32_t begin, std::uint32_t end, const RowJob& job) {
        worker.share_rows(begin, end, SHARED_CHUNK_ROWS, job);
    };
    finish_canvas(framed.canvas, framed.canvas_face, shared);
    framed.finished = MonotonicClock::now();
}

void VideoPipeline::post_in_flight() {
    frame_worker_->post([this] { finish_in_flight(); });
}

Result<ProcessedFrame> VideoPipeline::process_overlapped() {
    if (!in_flight_) {
        if (deferred_error_) {
            Error error = std::move(*deferred_error_);
            deferred_error_.reset();
            return std::unexpected(std::move(error));
        }
        Result<FramedCanvas> first = frame_next();
        if (!first)
            return std::unexpected(std::move(first.error()));
        in_flight_ = std::move(*first);
        post_in_flight();
    }
    // The next frame is framed here while the worker finishes this one: the stages that carry
    // state see the frames in order on this thread, the others keep nothing between frames.
    Result<FramedCanvas> next = frame_next();
    frame_worker_->wait();
    FramedCanvas done = std::move(*in_flight_);
    in_flight_.reset();
    if (next) {
        in_flight_ = std::move(*next);
        post_in_flight();
    } else {
        deferred_error_ = std::move(next.error());
    }
    return account(std::move(done));
}

}  // namespace cinlume
