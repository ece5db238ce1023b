#pragma once

#include <optional>

namespace cinlume {

// Following speed and dead zone of a named way of moving.
struct FramingMotion {
    float smoothing;
    float dead_zone;
};
// The standard shot's movement: half of a move in about 8 frames, 95 % in 36.
inline constexpr FramingMotion STANDARD_MOTION{0.08f, 0.035f};
// Calm: twice the dead zone, half the speed (half a move in 17 frames, 95 % in 73).
inline constexpr FramingMotion STEADY_MOTION{0.04f, 0.07f};
// Quick: a smaller dead zone, twice the speed (half a move in 4 frames, 95 % in 17).
inline constexpr FramingMotion RESPONSIVE_MOTION{0.16f, 0.02f};

// The face-derived window height is face height * FACE_TO_WINDOW / zoom, so before the window's
// size limits the face fills zoom / FACE_TO_WINDOW of the window (and canvas) height.
inline constexpr float FACE_TO_WINDOW = 2.4f;
// Zoom range the command line accepts: from a wide shot (face 21 % of the height) to a face
// that fills the window height.
inline constexpr float MIN_FRAMING_ZOOM = 0.5f;
inline constexpr float MAX_FRAMING_ZOOM = FACE_TO_WINDOW;

// Ranges the command line holds the following speed, dead zone and face share to.
inline constexpr float MIN_FRAMING_SMOOTHING = 0.01f;
inline constexpr float MAX_FRAMING_SMOOTHING = 1.0f;
inline constexpr float MAX_FRAMING_DEAD_ZONE = 1.0f;

// How the cameraman frames and moves; the defaults are the standard shot.
struct FramingSettings {
    // Divisor of the face-derived window height (see FACE_TO_WINDOW); positive and finite.
    float zoom = 1.35f;
    // Share of the remaining way to the target the window covers per frame, 0 < s <= 1 (so the
    // window always lies between its last place and the target, inside the frame).
    float smoothing = STANDARD_MOTION.smoothing;
    // Normalized distance (x and y as they are) the face centre may drift from the anchor
    // before the window retargets.
    float dead_zone = STANDARD_MOTION.dead_zone;
    // The window keeps the canvas proportions in source pixels, so the canvas is a true zoom;
    // off, it is the square source region of the standard shot, stretched onto the canvas.
    bool undistorted = false;
    // After this many seconds without a fresh face (counted from the first frame without one)
    // the window eases back to the wide shot, and until then a held box does not move it; none
    // frames the detector's held box for ever.
    std::optional<float> wide_after_s;
};

}  // namespace cinlume
