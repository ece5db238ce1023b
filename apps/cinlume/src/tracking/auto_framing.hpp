#pragma once

#include <cstdint>
#include <optional>

#include "capture/frame.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {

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
