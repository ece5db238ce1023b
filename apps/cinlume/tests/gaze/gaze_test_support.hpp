#pragma once

#include "image/frame.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume::gaze_test {

// A detection for a box with the detector's eye points: (cx -+ 0.18 w, cy - 0.15 h) around the
// box centre.
inline FaceDetection detection_for_box(NormRect box) {
    const float cx = box.x + 0.5f * box.width;
    const float cy = box.y + 0.5f * box.height;
    const float ex = 0.18f * box.width;
    const float ey = cy - 0.15f * box.height;
    return {box, {cx - ex, ey}, {cx + ex, ey}};
}

// What the detector reports on the virtual presenter's 1280x720 picture at time 0: skin
// percentiles x 532..748, y 272..448.
inline FaceDetection presenter_detection() {
    const NormRect box{532.0f / 1280.0f, 272.0f / 720.0f, (748.0f - 532.0f) / 1280.0f,
                       (448.0f - 272.0f) / 720.0f};
    return detection_for_box(box);
}

inline Frame filled_frame(std::uint32_t w, std::uint32_t h, Rgb colour) {
    Frame f = Frame::new_frame(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            f.set_pixel(x, y, colour);
    return f;
}

}  // namespace cinlume::gaze_test
