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
// The natural profile's: the steady dead zone, a little quicker than steady (half a move in 14
// frames), and with its end in a bounded number of frames (NATURAL_MIN_STEP_PX).
inline constexpr FramingMotion NATURAL_MOTION{0.05f, 0.07f};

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
    // Where the face sits in the window: its box centre lies (headroom + drop) window heights
    // below the window's top, computed as (c.y - headroom h) - drop h.
    float headroom = 0.18f;
    float drop = 0.4f;
    // The window never creeps: a move per frame smaller than this many source pixels becomes
    // this many (or the whole rest of the way), so a glide ends on its target in a bounded
    // number of frames instead of approaching it for ever. 0 glides exponentially to the end.
    float min_step_px = 0.0f;
    // With several faces, frame them all (with margins) when they fit in the widest window,
    // else the detector's chosen face; the window also retargets when the shot's size changes
    // by more than RESIZE_TOLERANCE, not only when the subject's centre moves.
    bool frames_group = false;
};

// How much the height of the shot for the same subject may change before the window follows,
// with group framing (a share of the current target's height).
inline constexpr float RESIZE_TOLERANCE = 0.1f;
// Margin kept around a group, in face widths (sideways) and face heights (above and below).
inline constexpr float GROUP_MARGIN = 0.6f;

// The natural profile, the defaults with the cascade detector: what a camera operator does with
// a head-and-shoulders shot. A true zoom; the cascade's face box about a quarter of the picture
// height (the head, hair to chin, a third to two fifths of it); the eyes on the upper third line;
// steady movement that ends on its mark; back to the wide shot three seconds after the face is
// gone; a group framed together.
inline constexpr float NATURAL_ZOOM = 0.55f;
inline constexpr float NATURAL_DROP = 0.383f;
inline constexpr float NATURAL_WIDE_AFTER_S = 3.0f;
inline constexpr float NATURAL_MIN_STEP_PX = 0.5f;

inline FramingSettings natural_framing() {
    FramingSettings s;
    s.zoom = NATURAL_ZOOM;
    s.smoothing = NATURAL_MOTION.smoothing;
    s.dead_zone = NATURAL_MOTION.dead_zone;
    s.undistorted = true;
    s.wide_after_s = NATURAL_WIDE_AFTER_S;
    s.headroom = 0.0f;
    s.drop = NATURAL_DROP;
    s.min_step_px = NATURAL_MIN_STEP_PX;
    s.frames_group = true;
    return s;
}

// The framing options' values as given, each over a profile's default (the standard shot, or
// with the cascade detector the natural one: see framing_profile). A motion preset sets speed and
// dead zone; an explicit speed or dead zone wins over it, whatever the order.
struct FramingChoices {
    std::optional<float> zoom;
    std::optional<FramingMotion> motion;
    std::optional<float> smoothing;
    std::optional<float> dead_zone;
    std::optional<bool> undistorted;
    // Given: seconds, or none to hold the face.
    std::optional<std::optional<float>> wide_after_s;

    FramingSettings over(FramingSettings f) const {
        if (zoom)
            f.zoom = *zoom;
        const FramingMotion m = motion.value_or(FramingMotion{f.smoothing, f.dead_zone});
        f.smoothing = smoothing.value_or(m.smoothing);
        f.dead_zone = dead_zone.value_or(m.dead_zone);
        if (undistorted)
            f.undistorted = *undistorted;
        if (wide_after_s)
            f.wide_after_s = *wide_after_s;
        return f;
    }
};

// The profile the framing options apply over: the cascade detector sees real faces, and frames
// them as a camera operator would.
inline FramingSettings framing_profile(bool cascade_detector) {
    return cascade_detector ? natural_framing() : FramingSettings{};
}

// The zoom that makes the face fill `share` of the picture height (the face fills
// zoom / FACE_TO_WINDOW of the window height).
inline float zoom_for_face_share(float share) {
    return share * FACE_TO_WINDOW;
}

}  // namespace cinlume
