#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/frame.hpp"
#include "image/row_runner.hpp"
#include "tracking/face_detector.hpp"
#include "tracking/resample.hpp"

namespace cinlume {

// The virtual cameraman: a crop window that follows the face with a dead zone and exponential
// smoothing, rendered bilinearly onto the canvas.
class AutoFramer {
  public:
    explicit AutoFramer(KernelVariant variant = fastest_variant(RESAMPLE_VARIANTS))
        : variant_(variant) {}

    // Advances target, anchor and current from the captured frame's detection.
    void update(const std::optional<FaceDetection>& face);

    // `current` resampled from `source` onto a new canvas_width x canvas_height frame that
    // carries the source's timestamp (same bytes as render_window_reference), the canvas rows
    // carried out by `rows` (possibly in bands on two threads).
    Frame render(const Frame& source, std::uint32_t canvas_width, std::uint32_t canvas_height,
                 const RowRunner& rows = run_rows_here) const;
    // The same render onto an existing canvas (its own size), overwriting every byte of it
    // whatever it held (black when the source is smaller than 2x2), and giving it the source's
    // timestamp. render() builds its canvas without zeroing and relies on this.
    void render_onto(const Frame& source, Frame& canvas, const RowRunner& rows) const;

    // Face centre of the last retarget; none before the first face.
    const std::optional<NormPoint>& anchor() const { return anchor_; }
    // The smoothed window the render shows, and the window it moves toward.
    const NormRect& current() const { return current_; }
    const NormRect& target() const { return target_; }
    KernelVariant variant() const { return variant_; }

  private:
    // Tuning: the face centre may drift this far (normalized) before the shot retargets; each
    // frame covers this share of the way to the target; headroom and zoom set the shot's size
    // and placement around the face; the window keeps the canvas aspect.
    float dead_zone_ = 0.035f;
    float smoothing_ = 0.08f;
    float headroom_ = 0.18f;
    float zoom_ = 1.35f;
    float aspect_ = 16.0f / 9.0f;
    std::optional<NormPoint> anchor_;
    NormRect current_{0.0f, 0.0f, 1.0f, 1.0f};
    NormRect target_{0.0f, 0.0f, 1.0f, 1.0f};
    KernelVariant variant_;
    // Scratch of the fast kernels, reused from frame to frame (no allocation beyond the canvas).
    mutable ColumnTable columns_;
    mutable RowCache rows_[MAX_ROW_BANDS];
};

}  // namespace cinlume
