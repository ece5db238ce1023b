#pragma once

#include <cstdint>
#include <optional>

#include "capture/frame.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {

// Where the canvas samples the source: canvas pixel (ox, oy) reads the source at
// (x0 + ox * step_x, y0 + oy * step_y), limited to 0..max_x and 0..max_y (source pixels).
struct ResampleGeometry {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float step_x = 0.0f;
    float step_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

// The geometry of rendering `window` of a W x H source (at least 2x2) onto a CW x CH canvas.
// A window narrower or shorter than 10 source pixels is sampled as if it were 10 pixels.
ResampleGeometry resample_geometry(const NormRect& window, std::uint32_t source_width,
                                   std::uint32_t source_height, std::uint32_t canvas_width,
                                   std::uint32_t canvas_height);

// Reference kernel: canvas rows [oy_begin, oy_end) sampled bilinearly, pixel by pixel, exactly
// as the formula reads. The source is at least 2x2.
void resample_rows_reference(const Frame& source, const ResampleGeometry& geometry, Frame& canvas,
                             std::uint32_t oy_begin, std::uint32_t oy_end);

// Reference render: a new canvas_width x canvas_height frame with `window` of `source`
// resampled by the reference kernel, carrying the source's timestamp. A source narrower or
// shorter than 2 pixels cannot be sampled and gives a black canvas.
Frame render_window_reference(const Frame& source, const NormRect& window,
                              std::uint32_t canvas_width, std::uint32_t canvas_height);

// The virtual cameraman: a crop window that follows the face with a dead zone and exponential
// smoothing, rendered bilinearly onto the canvas.
class AutoFramer {
  public:
    // Advances target, anchor and current from the captured frame's detection.
    void update(const std::optional<FaceDetection>& face);

    // `current` resampled from `source` onto a new canvas_width x canvas_height frame that
    // carries the source's timestamp.
    Frame render(const Frame& source, std::uint32_t canvas_width,
                 std::uint32_t canvas_height) const;

    std::optional<NormPoint> anchor;
    float dead_zone = 0.035f;
    float smoothing = 0.08f;
    float headroom = 0.18f;
    float zoom = 1.35f;
    float aspect = 16.0f / 9.0f;
    NormRect current{0.0f, 0.0f, 1.0f, 1.0f};
    NormRect target{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace cinlume
