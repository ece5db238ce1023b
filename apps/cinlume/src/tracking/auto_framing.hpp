#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/canvas.hpp"
#include "image/frame.hpp"
#include "image/row_runner.hpp"
#include "tracking/face_detector.hpp"
#include "tracking/framing_settings.hpp"
#include "tracking/resample.hpp"

namespace cinlume {

// What the window update needs of the captured frame: its size and capture time.
struct SourceInfo {
    std::uint32_t width = CANVAS_WIDTH;
    std::uint32_t height = CANVAS_HEIGHT;
    std::uint64_t timestamp_ms = 0;

    static SourceInfo of(const Frame& frame) {
        return {frame.width, frame.height, frame.timestamp_ms};
    }
};

// The virtual cameraman: a crop window that follows the face with a dead zone and exponential
// smoothing, rendered bilinearly onto the canvas.
class AutoFramer {
  public:
    explicit AutoFramer(const FramingSettings& settings = {},
                        KernelVariant variant = fastest_variant(RESAMPLE_VARIANTS));

    // New tuning from the next update on, keeping where the window is and where it is going
    // (a setting changed while the studio runs does not jump the shot).
    void retune(const FramingSettings& settings);
    // Advances target, anchor and current from the detection on the captured frame `source`.
    void update(const std::optional<FaceDetection>& face, const SourceInfo& source = {});

    // `current` resampled from `source` onto a new canvas_width x canvas_height frame that
    // carries the source's timestamp (same bytes as render_window_reference), the canvas rows
    // carried out by `rows` (possibly in bands on two threads).
    Frame render(const Frame& source, std::uint32_t canvas_width, std::uint32_t canvas_height,
                 const RowRunner& rows = run_rows_here) const;
    // The same render onto an existing canvas (its own size), overwriting every byte of it
    // whatever it held (black when the source is smaller than 2x2), and giving it the source's
    // timestamp. render() builds its canvas without zeroing and relies on this.
    void render_onto(const Frame& source, Frame& canvas, const RowRunner& rows) const;

    // New closeness, following speed and dead zone (ranges as in FramingSettings) from the next
    // update on; the window glides from where it is.
    void retune(float zoom, float smoothing, float dead_zone) {
        zoom_ = zoom;
        smoothing_ = smoothing;
        dead_zone_ = dead_zone;
    }

    // Face centre of the last retarget; none before the first face.
    const std::optional<NormPoint>& anchor() const { return anchor_; }
    // The smoothed window the render shows, and the window it moves toward. Both start as the
    // whole frame; with undistorted framing the first update puts both on the widest window.
    const NormRect& current() const { return current_; }
    const NormRect& target() const { return target_; }
    KernelVariant variant() const { return variant_; }
    // The window was sent back to the wide shot for want of a face, and no fresh face came yet.
    bool gone_wide() const { return gone_wide_; }

    // The window for a face box on a `source_width` x `source_height` frame; with `min_height`
    // the window is at least that high (before its size limits).
    NormRect window_for(const NormRect& face, std::uint32_t source_width,
                        std::uint32_t source_height, float min_height = 0.0f) const;
    // With group framing: the window is framing the whole group, not one face.
    bool framing_group() const { return framing_group_; }
    // The widest window: the whole frame, or with undistorted framing the largest centred window
    // of the canvas proportions.
    NormRect wide_window(std::uint32_t source_width, std::uint32_t source_height) const;

  private:
    // The window that shows `face`: its group when group framing is on and the group fits in
    // the widest window, else the face itself. Updates framing_group_.
    NormRect subject_window(const FaceDetection& face, const SourceInfo& source);
    // One frame's glide of a window component toward its target; `size_px` is the source size
    // along it.
    float glide(float current, float target, std::uint32_t size_px) const;

    // Tuning: the face centre may drift this far (normalized) before the shot retargets; each
    // frame covers this share of the way to the target; headroom and zoom set the shot's size
    // and placement around the face; aspect is the canvas's, the window's width divisor.
    float dead_zone_;
    float smoothing_;
    float headroom_;
    float drop_;
    float zoom_;
    float aspect_ = 16.0f / 9.0f;
    bool undistorted_;
    float min_step_px_;
    bool frames_group_;
    bool framing_group_ = false;
    std::optional<std::uint64_t> wide_after_ms_;
    std::optional<NormPoint> anchor_;
    // Capture time of the first frame of the current run without a fresh face.
    std::optional<std::uint64_t> lost_since_ms_;
    bool gone_wide_ = false;
    // The first update, which learns the source's size, has been made.
    bool started_ = false;
    NormRect current_{0.0f, 0.0f, 1.0f, 1.0f};
    NormRect target_{0.0f, 0.0f, 1.0f, 1.0f};
    KernelVariant variant_;
    // Scratch of the fast kernels, reused from frame to frame (no allocation beyond the canvas).
    mutable ColumnTable columns_;
    mutable RowCache rows_[MAX_ROW_BANDS];
};

}  // namespace cinlume
