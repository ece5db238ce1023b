#pragma once

#include <cstdint>
#include <memory>

#include "capture/camera_source.hpp"
#include "gaze/gaze_warp.hpp"
#include "grading/lut3d.hpp"
#include "grading/relight.hpp"
#include "grading/skin_smooth.hpp"
#include "image/canvas.hpp"
#include "image/clock.hpp"
#include "pipeline/band_worker.hpp"
#include "pipeline/frame_worker.hpp"
#include "pipeline/pipeline_settings.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {

// Milliseconds each part of a frame took: capture; detection and framing; gaze correction;
// smoothing, relighting and grading.
struct StageTimes {
    float capture_ms = 0.0f;
    float framing_ms = 0.0f;
    float gaze_ms = 0.0f;
    float finish_ms = 0.0f;
};

// Statistics of one processed frame, shown on the status line.
struct FrameStats {
    std::uint64_t frame_number = 0;
    float fps = 0.0f;
    float latency_ms = 0.0f;
    // The detection on the captured frame returned a face (fresh or held).
    bool face_tracked = false;
    // Gaze correction is on and face_tracked (with the cascade detector, also: the eyes of the
    // face on the canvas were seen on this frame).
    bool gaze_corrected = false;
    // Damaged frames the camera dropped since it started (a physical camera's MJPEG frames).
    std::uint64_t dropped_frames = 0;
    StageTimes stages{};
};

struct ProcessedFrame {
    Frame canvas;
    FrameStats stats;
};

// Instantaneous frame rate for an interval of `dt_s` seconds (negative counts as 0):
// 1 / dt above 0.0001 s, else 30.
float fps_from_interval(float dt_s);

// The per-frame stage chain. Owns the camera and one object of every stage.
class VideoPipeline {
  public:
    VideoPipeline(const PipelineSettings& settings, std::unique_ptr<CameraSource> camera);

    Result<void> start();
    // Takes new settings for the next frame on, keeping what the stages carry from frame to
    // frame (the cameraman's window, the gaze fade). Threads (band_worker, overlap_frames) stay
    // as constructed. An error when the cascade detector's model cannot be loaded: the settings
    // are then unchanged. Not while a frame is in flight (overlap_frames).
    Result<void> apply_settings(const PipelineSettings& settings);
    // One captured frame through the chain; the only errors are the camera's capture errors.
    // Wakes the band worker ahead of the next frame (a no-op without one), so that it is
    // running when the frame's first band is handed to it.
    void get_ready() {
        if (band_worker_)
            band_worker_->wake();
    }

    // With overlapping frames (see the settings) the next frame is captured and framed while
    // this one is finished on the frame worker, and an error met on the next frame is returned
    // by the call after this one.
    Result<ProcessedFrame> process_frame();
    Result<void> stop();

    // Changes the chain's switches for the frames captured from now on (a frame in flight on
    // the frame worker is finished first, as it was framed). The canvas keeps its size: a
    // session started with framing shows the whole captured frame on its canvas while framing
    // is off; one started without shows the cameraman's window at the footage's size. An error
    // (a face model that cannot be loaded) leaves the detector as it was; the rest is changed.
    Result<void> apply(const ChainSwitches& switches);
    const ChainSwitches& switches() const { return switches_; }

    // The next captured frame is kept as it came from the camera, for take_kept_capture().
    void keep_next_capture() { keep_capture_ = true; }
    std::optional<Frame> take_kept_capture() {
        std::optional<Frame> kept = std::move(kept_capture_);
        kept_capture_.reset();
        return kept;
    }

    // The stages after framing, on the canvas in place, with the canvas detection.
    void process_canvas(Frame& canvas, const std::optional<FaceDetection>& canvas_face);

    // The cameraman, as the last framed frame left it.
    const AutoFramer& auto_framer() const { return auto_framer_; }

    // Frames processed since construction.
    std::uint64_t frame_count() const { return frame_count_; }
    // Statistics of the last processed frame, and when it ended.
    const FrameStats& last_stats() const { return last_stats_; }
    Instant last_frame_time() const { return last_frame_time_; }

    // Rows per band of the fused relight and grading pass (a band of 1280 pixels stays in L1).
    static constexpr std::uint32_t FUSED_BAND_ROWS = 8;
    // Rows per chunk that the two threads take in turn when frames overlap: small enough that
    // they end within a few microseconds of each other.
    static constexpr std::uint32_t SHARED_CHUNK_ROWS = 2 * FUSED_BAND_ROWS;

  private:
    // A frame between its framing and the stages that finish it.
    struct FramedCanvas {
        Frame canvas;
        std::optional<FaceDetection> canvas_face;
        // The detection on the captured frame returned a face.
        bool face_tracked = false;
        // The gaze step may warp this frame's eyes: always with the skin detector; with the
        // cascade only where its eye points come from eyes seen on this frame's face.
        bool eyes_trusted = true;
        // Before the capture, after it, after framing, after the gaze step, after the last stage.
        Instant started;
        Instant captured;
        Instant framed;
        Instant gazed;
        Instant finished;
    };
    // Captures a frame, detects, frames and corrects the gaze: every stage that carries state
    // from frame to frame.
    Result<FramedCanvas> frame_next();
    // Smoothing, relighting and grading: stages that keep nothing between frames.
    void finish_canvas(Frame& canvas, const std::optional<FaceDetection>& canvas_face,
                       const RowRunner& rows);
    // Counts a finished frame and makes its statistics.
    ProcessedFrame account(FramedCanvas&& framed);
    Result<ProcessedFrame> process_overlapped();
    // Hands in_flight_ to the frame worker, whose job is finish_in_flight.
    void post_in_flight();
    void finish_in_flight();
    // Gaze correction, when it is on and the canvas shows a face whose eyes are trusted (else
    // the correction fades out).
    void correct_gaze(Frame& canvas, const std::optional<FaceDetection>& canvas_face,
                      bool eyes_trusted = true);
    // Whether the gaze step may warp the eyes of `canvas_face`.
    bool eyes_trusted(const std::optional<FaceDetection>& canvas_face) const;
    // The cascade detector is chosen and loaded.
    bool cascade_active() const { return use_cascade_ && cascade_.has_value(); }

    // Carries out a row range: split across the band worker when there is one, else here.
    void for_rows(std::uint32_t begin, std::uint32_t end, const RowJob& job);
    // for_rows as a callable for the stages that take a RowRunner; pass it straight to the call.
    struct Rows {
        VideoPipeline* pipeline;
        void operator()(std::uint32_t begin, std::uint32_t end, const RowJob& job) const {
            pipeline->for_rows(begin, end, job);
        }
    };
    Rows row_runner() { return Rows{this}; }

    // Relights rows [y_begin, y_end) and grades them, band by band.
    void relight_and_grade_rows(Frame& canvas, std::uint32_t y_begin, std::uint32_t y_end) const;

    // The face on the captured frame and on the canvas, by the chosen detector.
    std::optional<FaceDetection> detect_captured(const Frame& captured);
    std::optional<FaceDetection> detect_canvas(const Frame& canvas,
                                               const std::optional<FaceDetection>& captured_face);

    std::unique_ptr<CameraSource> camera_;
    FaceDetector face_detector_;
    // Asked for by the settings; loaded by start(), and then used in place of face_detector_.
    bool use_cascade_;
    std::filesystem::path face_model_;
    std::optional<CascadeFaceDetector> cascade_;
    AutoFramer auto_framer_;
    // Never updated: its window is the whole frame, shown while framing is switched off in a
    // session that started with it.
    AutoFramer wide_framer_;
    // The session started with framing (or apply_settings last switched it on): the canvas is
    // CANVAS_WIDTH x CANVAS_HEIGHT, else the captured frame's size.
    bool framing_at_start_;
    ChainSwitches switches_;
    // Kept to switch back to the file's look after a preset.
    std::shared_ptr<const LutTable> lut_table_;
    bool keep_capture_ = false;
    std::optional<Frame> kept_capture_;
    GazeWarper gaze_warper_;
    SkinSmoother skin_smoother_;
    Relighter relighter_;
    Lut3d lut_;
    // False for the preset None without a file table: the stage is skipped.
    bool grading_;
    bool auto_framing_;
    bool gaze_correction_;
    bool skin_smoothing_;
    bool relight_;
    std::uint64_t frame_count_ = 0;
    Instant last_frame_time_;
    FrameStats last_stats_;
    // The key light's column table, remade in place each frame.
    RelightPlan relight_plan_;
    // Second thread for the per-pixel passes; absent on a single-processor machine or when the
    // settings ask for one thread.
    std::unique_ptr<BandWorker> band_worker_;
    // Overlapping frames: the frame being finished on the worker, and an error met while the
    // worker had it, to be returned by the next call. While a frame is in flight the worker
    // holds this pipeline's address: it is not moved then.
    std::optional<FramedCanvas> in_flight_;
    std::optional<Error> deferred_error_;
    // Declared last, so it ends (finishing a frame in flight) before the stages it uses.
    std::unique_ptr<FrameWorker> frame_worker_;
};

}  // namespace cinlume
