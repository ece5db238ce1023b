#pragma once

#include "capture/frame.hpp"
#include "gaze/iris_tracker.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {

// Teleprompter eye contact: moves each eye's contents up and toward the face's middle, faded in
// and out by a smoothed applied strength.
class GazeWarper {
public:
    explicit GazeWarper(float strength) : strength(strength) {}

    // The per-frame gaze step on the canvas with the canvas detection.
    void correct(Frame& canvas, const FaceDetection& face);

    // Warps one eye region in place with the current applied strength.
    void warp_eye(Frame& canvas, const EyeRegion& region, bool is_left) const;

    float strength;
    float vertical_gain = 0.32f;
    float horizontal_gain = 0.04f;
    float pitch_offset = 12.0f;
    float applied_strength = 0.0f;
};

}  // namespace cinlume
