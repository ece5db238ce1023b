#pragma once

#include <optional>

#include "capture/frame.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {

// Edge-preserving skin smoothing inside the face box, and a radial key light over the canvas.
class SkinSmoother {
public:
    void smooth_skin(Frame& canvas, const std::optional<FaceDetection>& face) const;
    void relight(Frame& canvas, const std::optional<FaceDetection>& face) const;

    float smoothing_strength = 0.6f;
    float relight_strength = 0.25f;
};

}  // namespace cinlume
