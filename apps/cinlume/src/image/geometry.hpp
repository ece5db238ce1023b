#pragma once

#include <cstdint>
#include <optional>

// The geometry every stage shares. Pixel rectangles are half-open: a PixelRect covers columns
// [x, x + width) and rows [y, y + height), and is empty when either size is 0. Normalized
// rectangles and points are fractions of a frame's width (x) and height (y).
namespace cinlume {

// A box in whole pixels of one particular frame.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool empty() const { return width == 0 || height == 0; }
    // One past the last column and row (computed in 64 bits, so it never wraps).
    std::uint64_t right() const { return std::uint64_t{x} + width; }
    std::uint64_t bottom() const { return std::uint64_t{y} + height; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A rectangle in normalized frame coordinates: (0, 0, 1, 1) is the whole frame.
struct NormRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    // The box in whole pixels of a W x H frame, never reaching past its right or bottom edge.
    PixelRect to_pixel_rect(std::uint32_t frame_width, std::uint32_t frame_height) const;
    friend bool operator==(const NormRect&, const NormRect&) = default;
};

struct NormPoint {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const NormPoint&, const NormPoint&) = default;
};

// A face box with its two eye points (normalized); "left" is the eye with the smaller image x.
struct FaceDetection {
    NormRect bbox;
    NormPoint left_eye;
    NormPoint right_eye;
    // The detector found no face in this frame and reports the last box it found instead.
    bool held = false;
    // The eye points come from the eyes themselves (a pair an eye detector found), not from the
    // box's proportions.
    bool eyes_seen = false;
    // With several faces in view, the union of all their boxes; the box above is the face the
    // detector follows among them. Absent with one face.
    std::optional<NormRect> group;

    // The detection for a box, eye points derived by the fixed proportions: (cx -+ 0.18 w,
    // cy - 0.15 h) around the box centre.
    static FaceDetection from_box(const NormRect& box);
};

// The bounding box of the ellipse (cx, cy, rx, ry) clipped to a W x H frame: each bound
// truncated and saturated to u32 (negative and NaN give 0), the far bounds limited to W - 1 and
// H - 1, and the far edge pixel included. Empty when the ellipse misses the frame. The frame
// must not be empty (W, H >= 1).
PixelRect clipped_ellipse_rect(float center_x, float center_y, float radius_x, float radius_y,
                               std::uint32_t width, std::uint32_t height);

}  // namespace cinlume
